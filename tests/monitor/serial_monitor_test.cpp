// The serial monitor page against real monitored programs (preloaded with the
// hook library, on socat pseudo-terminals), hand-made shared blocks, and
// holders and peers that misbehave.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QTimer>
#include <climits>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "platform/monitor/nivrel_channel.h"
#include "platform/ui/hex_editor.h"
#include "platform/ui/list_view.h"
#include "platform/ui/std_ctrls.h"
#include "platform/ui/timer.h"
#include "tests/commwin/quiet_script_host.h"
#include "tests/commwin/window_fixture.h"
#include "tests/support/process.h"
#include "tests/support/scoped.h"

extern char** environ;

namespace {

using plat::U;
using wintest::wait_for;
using wintest::WindowHolder;

struct Row {
  QString event, port, length, data;
  bool operator==(const Row&) const = default;
};

void PrintTo(const Row& r, std::ostream* os) {
  *os << "{" << r.event.toStdString() << ", " << r.port.toStdString() << ", "
      << r.length.toStdString() << ", " << r.data.left(60).toStdString() << "}";
}

std::vector<Row> rows(commwin::Tmainfm* w, bool data_only = false) {
  std::vector<Row> out;
  for (int i = 0; i < w->lvSerialSniffer->ItemCount(); ++i) {
    plat::ListItem* it = w->lvSerialSniffer->Items(i);
    Row r{it->Caption(), it->SubItem(0), it->SubItem(1), it->SubItem(2)};
    if (data_only && r.event != U("发送数据") && r.event != U("接收数据")) continue;
    out.push_back(r);
  }
  return out;
}

bool has_row(commwin::Tmainfm* w, const char* event, const QString& data = QString()) {
  for (const Row& r : rows(w))
    if (r.event == U(event) && (data.isEmpty() || r.data.contains(data))) return true;
  return false;
}

// The script's CapSerialData calls.
struct Capture {
  int com, dir;
  std::string bytes;
  bool operator==(const Capture&) const = default;
};

class CapturingHost : public wintest::QuietScriptHost {
 public:
  explicit CapturingHost(std::vector<Capture>& out) : out_(out) {}
  void CapSerialData(int com, int dir, const std::string& bytes) override {
    out_.push_back({com, dir, bytes});
  }

 private:
  std::vector<Capture>& out_;
};

void remove_channel() {
  char name[64];
  nivrel_block_name(geteuid(), name, sizeof name);
  shm_unlink(name);
  nivrel_mutex_name(geteuid(), name, sizeof name);
  shm_unlink(name);
}

// Starts argv with the hook preloaded (or not), standard input and output on
// tty (or /dev/null).
pid_t spawn(const std::vector<std::string>& argv, const std::string& tty = {}, bool preload = true) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, "LD_PRELOAD=", 11) != 0) env.emplace_back(*e);
  if (preload) env.push_back(std::string("LD_PRELOAD=") + NIVREL_LIBRARY);
  return testsupport::Spawn(argv, "", tty, "", env);
}

// Serves the window's messages (the hook's messages wait for them) until the
// child ends; its exit status, or -1.
int wait_exit(pid_t pid) {
  int st = 0;
  bool done = false;
  wait_for([&] {
    done = waitpid(pid, &st, WNOHANG) == pid;
    return done;
  });
  if (!done) {
    testsupport::StopProcess(pid);
    return -1;
  }
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

std::string real_path(const std::string& p) {
  char buf[PATH_MAX];
  return realpath(p.c_str(), buf) ? std::string(buf) : p;
}

std::string write_file(const std::string& name, const std::string& text) {
  const std::string path = plat::AppDir() + "/" + name;
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

class SerialMonitorTest : public wintest::WindowFixture {
 protected:
  void SetUp() override {
    WindowFixture::SetUp();
    remove_channel();
    commwin::Tmainfm::MonitorLibraryPath = NIVREL_LIBRARY;
  }
  void TearDown() override {
    commwin::Tmainfm::MonitorLibraryPath.clear();
    remove_channel();
    WindowFixture::TearDown();
  }
  // The window monitors; the test drives the polls itself.
  void Start(commwin::Tmainfm* w) {
    SwitchMode(w, "串口监视");
    w->btnStartScMonitorClick();
    ASSERT_TRUE(w->SerialMonitorRunning());
    ASSERT_TRUE(w->tmrGetSerialMonitorData->Enabled());
    w->tmrGetSerialMonitorData->SetEnabled(false);
  }  // The helper in mode on the pair's first end; once its open is listed the
  // peer writes "DDDD"; after the helper's exit, one poll.
  void RunWithPeerWrite(commwin::Tmainfm* w, const char* mode, const testsupport::SocatPair& pair,
                        pid_t* helper = nullptr) {
    const pid_t pid = spawn({NIVREL_HELPER, mode, pair.a()});
    ASSERT_GT(pid, 0);
    if (helper) *helper = pid;
    ASSERT_TRUE(wait_for([&] { return has_row(w, "打开串口"); }));
    const int peer = open(pair.b().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(peer, 0);
    testsupport::ScopeExit close_peer([peer] { close(peer); });
    ASSERT_EQ(write(peer, "DDDD", 4), 4);
    ASSERT_EQ(wait_exit(pid), 0);
    w->tmrGetSerialMonitorDataTimer();
  }

};

// ---------------------------------------------------------------------------
// Monitored programs

// A socat pair whose first end is COM7 (skipped without socat).
class SerialMonitorOnCom7Test : public SerialMonitorTest {
 protected:
  void SetUp() override {
    SerialMonitorTest::SetUp();
    if (!pair.ok()) GTEST_SKIP() << "socat is needed";
    com7 = std::make_unique<testsupport::ScopedEnv>("TALVERO_COM7", pair.a());
  }
  void TearDown() override {
    com7.reset();
    SerialMonitorTest::TearDown();
  }
  testsupport::SocatPair pair;
  std::unique_ptr<testsupport::ScopedEnv> com7;
};

TEST_F(SerialMonitorOnCom7Test, PreloadedHelperWritesThreeAndReadsOneRecordInTwoGroups) {
  WindowHolder w;
  std::vector<Capture> caps;
  w->MainScript = std::make_unique<CapturingHost>(caps);
  Start(w.window);
  pid_t pid = 0;
  ASSERT_NO_FATAL_FAILURE(RunWithPeerWrite(w.window, "io", pair, &pid));
  EXPECT_EQ(rows(w.window, true),
            (std::vector<Row>{{U("发送数据"), "COM7", "13", "AAAAABBBBBBBC"},
                              {U("接收数据"), "COM7", "4", "DDDD"}}));
  EXPECT_EQ(caps, (std::vector<Capture>{{7, 0, "AAAAABBBBBBBC"}, {7, 1, "DDDD"}}));
  // Who was monitored, which port it opened and closed.
  const std::vector<Row> all = rows(w.window);
  ASSERT_GE(all.size(), 5u);
  EXPECT_EQ(all[0].event, U("监视进程"));
  EXPECT_TRUE(all[0].data.startsWith(QString::number(pid) + " ")) << all[0].data.toStdString();
  EXPECT_EQ(all[1], (Row{U("打开串口"), QString::fromStdString(real_path(pair.a())), "-", "-"}));
  EXPECT_NE(all[2].event, U("打开串口")) << "one open, one announcement";
  EXPECT_TRUE(has_row(w.window, "关闭串口"));
  // The connection's end is reported once the program is gone.
  EXPECT_TRUE(wait_for([&] { return has_row(w.window, "取消监视"); }));
}

TEST_F(SerialMonitorOnCom7Test, ReadsByEachCallAreSeen) {
  WindowHolder w;
  Start(w.window);
  ASSERT_NO_FATAL_FAILURE(RunWithPeerWrite(w.window, "reads", pair));
  EXPECT_EQ(rows(w.window, true), (std::vector<Row>{{U("接收数据"), "COM7", "4", "DDDD"}}));
}

struct ProgramCase {
  const char* name;
  std::vector<std::string> (*argv)(const std::string& pty, const std::string& file);
  bool stdio_on_pty;
};

TEST_F(SerialMonitorOnCom7Test, CommonProgramsAreSeenWritingToAMappedPort) {
  const ProgramCase cases[] = {
      {"python3",
       [](const std::string& pty, const std::string&) {
         return std::vector<std::string>{
             "/usr/bin/python3", "-c",
             "import os\nf=os.open('" + pty + "',os.O_WRONLY|os.O_NOCTTY)\nos.write(f,b'123456')\nos.close(f)"};
       },
       false},
      // dd opens the output and moves it onto its standard output (dup2).
      {"dd",
       [](const std::string& pty, const std::string& file) {
         return std::vector<std::string>{"dd", "if=" + file, "of=" + pty, "bs=6", "count=1",
                                         "status=none"};
       },
       false},
      // cat writes to the terminal it inherited as standard output.
      {"cat",
       [](const std::string&, const std::string& file) {
         return std::vector<std::string>{"cat", file};
       },
       true},
  };
  const std::string file = write_file("six.txt", "123456");
  for (const ProgramCase& c : cases) {
    SCOPED_TRACE(c.name);
    if (!testsupport::HaveProgram(c.name) && ::access(c.argv("", "")[0].c_str(), X_OK) != 0) {
      std::cout << "[ SKIPPED ] " << c.name << " is not installed\n";
      continue;
    }
    WindowHolder w;
    Start(w.window);
    const pid_t pid = spawn(c.argv(pair.a(), file), c.stdio_on_pty ? pair.a() : std::string());
    ASSERT_GT(pid, 0);
    ASSERT_EQ(wait_exit(pid), 0);
    w->tmrGetSerialMonitorDataTimer();
    EXPECT_EQ(rows(w.window, true), (std::vector<Row>{{U("发送数据"), "COM7", "6", "123456"}}));
    EXPECT_TRUE(has_row(w.window, "打开串口"));
  }
}

TEST_F(SerialMonitorTest, UnmappedPortReportsItsDataAsMessagesWithThePath) {
  testsupport::SocatPair pair;
  if (!pair.ok()) GTEST_SKIP() << "socat is needed";
  WindowHolder w;
  std::vector<Capture> caps;
  w->MainScript = std::make_unique<CapturingHost>(caps);
  Start(w.window);
  ASSERT_NO_FATAL_FAILURE(RunWithPeerWrite(w.window, "io", pair));
  const QString port = QString::fromStdString(real_path(pair.a()));
  EXPECT_EQ(rows(w.window, true), (std::vector<Row>{{U("发送数据"), port, "5", "41 41 41 41 41 "},
                                                    {U("发送数据"), port, "7", "42 42 42 42 42 42 42 "},
                                                    {U("发送数据"), port, "1", "43 "},
                                                    {U("接收数据"), port, "4", "44 44 44 44 "}}));
  EXPECT_TRUE(caps.empty()) << "only the block's records raise the script event";
}

TEST_F(SerialMonitorOnCom7Test, StaticProgramIsNotSeen) {
  WindowHolder w;
  Start(w.window);
  // The same helper, dynamic, is seen: the static one is not.
  ASSERT_EQ(wait_exit(spawn({NIVREL_HELPER, "write", pair.a(), "3"})), 0);
  w->tmrGetSerialMonitorDataTimer();
  ASSERT_EQ(rows(w.window, true), (std::vector<Row>{{U("发送数据"), "COM7", "3", "xxx"}}));
  // Its connection's end comes on its own time: it is awaited before the list is cleared.
  ASSERT_TRUE(wait_for([&] { return has_row(w.window, "取消监视"); }));
  w->btnClearClick();
  ASSERT_EQ(wait_exit(spawn({NIVREL_HELPER_STATIC, "write", pair.a(), "3"})), 0);
  w->tmrGetSerialMonitorDataTimer();
  EXPECT_TRUE(rows(w.window).empty());
}

TEST_F(SerialMonitorOnCom7Test, WritesWhileStoppedAreNotReported) {
  WindowHolder w;
  Start(w.window);
  ASSERT_EQ(wait_exit(spawn({NIVREL_HELPER, "write", pair.a(), "3"})), 0);
  w->tmrGetSerialMonitorDataTimer();
  ASSERT_EQ(rows(w.window, true).size(), 1u);
  w->btnStopScMonitorClick();
  ASSERT_FALSE(w->SerialMonitorRunning());
  EXPECT_FALSE(w->tmrGetSerialMonitorData->Enabled());
  EXPECT_EQ(w->MonitorLibrary, nullptr);
  ASSERT_EQ(wait_exit(spawn({NIVREL_HELPER, "write", pair.a(), "4"})), 0);
  Start(w.window);
  EXPECT_TRUE(rows(w.window).empty()) << "starting empties the list";
  ASSERT_EQ(wait_exit(spawn({NIVREL_HELPER, "write", pair.a(), "5"})), 0);
  w->tmrGetSerialMonitorDataTimer();
  EXPECT_EQ(rows(w.window, true), (std::vector<Row>{{U("发送数据"), "COM7", "5", "xxxxx"}}));
}

TEST_F(SerialMonitorOnCom7Test, DescriptorsFollowTheDupFamiliesThreadsAndForks) {
  WindowHolder w;
  Start(w.window);
  const pid_t pid = spawn({NIVREL_HELPER, "families", pair.a()});
  ASSERT_EQ(wait_exit(pid), 0) << "a wrapped call changed a result or errno";
  w->tmrGetSerialMonitorDataTimer();
  EXPECT_EQ(rows(w.window, true), (std::vector<Row>{{U("发送数据"), "COM7", "8", "abcdefgh"}}));
  // The child spoke for itself; the device's last close came once, at the end.
  int processes = 0, closes = 0;
  for (const Row& r : rows(w.window)) {
    processes += r.event == U("监视进程");
    closes += r.event == U("关闭串口");
  }
  EXPECT_EQ(processes, 2);
  EXPECT_EQ(closes, 1);
}

TEST_F(SerialMonitorOnCom7Test, AFullBlockDropsAfterItsWaitAndSaysSo) {
  // The far end drains what is written.
  const int peer = open(pair.b().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(peer, 0);
  testsupport::ScopeExit close_peer([peer] { close(peer); });
  QTimer drain;
  QObject::connect(&drain, &QTimer::timeout, [peer] {
    char buf[65536];
    while (read(peer, buf, sizeof buf) > 0) {
    }
  });
  drain.start(1);
  WindowHolder w;
  Start(w.window);  // and no poll empties the block meanwhile
  const int total = NIVREL_BLOCK_SIZE + 200000;
  ASSERT_EQ(wait_exit(spawn({NIVREL_HELPER, "write", pair.a(), std::to_string(total)})), 0);
  w->tmrGetSerialMonitorDataTimer();
  const std::vector<Row> data = rows(w.window, true);
  ASSERT_EQ(data.size(), 1u);
  EXPECT_GT(data[0].length.toInt(), 0);
  EXPECT_LT(data[0].length.toInt(), total);
  EXPECT_TRUE(has_row(w.window, "监视进程", U("丢弃"))) << "the drop is reported";
}

TEST_F(SerialMonitorOnCom7Test, LauncherPreloadsTheLibrary) {
  WindowHolder w;
  Start(w.window);
  ASSERT_EQ(wait_exit(spawn({NIVREL_RUN, NIVREL_HELPER, "write", pair.a(), "2"}, {}, false)), 0);
  w->tmrGetSerialMonitorDataTimer();
  EXPECT_EQ(rows(w.window, true), (std::vector<Row>{{U("发送数据"), "COM7", "2", "xx"}}));
}

// ---------------------------------------------------------------------------
// Start, stop, close

TEST_F(SerialMonitorTest, MissingLibraryShowsTheBoxAndStartsNothing) {
  commwin::Tmainfm::MonitorLibraryPath = "/nonexistent/libnivrel.so";
  WindowHolder w;
  SwitchMode(w.window, "串口监视");
  w->btnStartScMonitorClick();
  EXPECT_EQ(messages, (std::vector<QString>{U("串口监视失败，libnivrel.so不存在!")}));
  EXPECT_TRUE(w->btnStartScMonitor->Enabled());
  EXPECT_TRUE(w->cxButton5->Enabled());
  EXPECT_FALSE(w->cxButton4->Enabled());
  EXPECT_FALSE(w->tmrGetSerialMonitorData->Enabled());
}

TEST_F(SerialMonitorTest, SecondWindowIsRefusedWhileTheFirstMonitors) {
  WindowHolder first, second;
  Start(first.window);
  SwitchMode(second.window, "串口监视");
  second->btnStartScMonitorClick();
  EXPECT_EQ(messages, (std::vector<QString>{U("串口监视失败，可能其他程序启用了该功能(code:0)!"),
                                           U("串口监视失败，可能其他程序启用了该功能(code:1)!")}));
  EXPECT_FALSE(second->SerialMonitorRunning());
  EXPECT_TRUE(second->btnStartScMonitor->Enabled());
  EXPECT_TRUE(first->SerialMonitorRunning()) << "the second window's stop leaves the first alone";
  // Once the first window is closed the channel is free again.
  first.Close();
  messages.clear();
  second->btnStartScMonitorClick();
  EXPECT_TRUE(second->SerialMonitorRunning());
  EXPECT_TRUE(messages.empty());
}

TEST_F(SerialMonitorTest, AStaleSocketOfAnEndedProgramIsTakenOver) {
  char path[108];
  ASSERT_EQ(nivrel_socket_path(getuid(), path, sizeof path), NIVREL_OK);
  unlink(path);
  // Bound and left behind without a listener, as by a program that crashed.
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  nivrel_copy_text(a.sun_path, sizeof a.sun_path, path);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  close(fd);
  struct stat st;
  ASSERT_EQ(stat(path, &st), 0);
  WindowHolder w;
  Start(w.window);
  EXPECT_TRUE(messages.empty());
  // The folder is this user's alone.
  std::string dir(path);
  dir.resize(dir.rfind('/'));
  ASSERT_EQ(stat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(st.st_uid, geteuid());
}

TEST_F(SerialMonitorTest, ClearEmptiesTheListAndTheView) {
  WindowHolder w;
  SwitchMode(w.window, "串口监视");
  const char text[] = "1234 /usr/bin/prog";
  w->WMCopyData({NIVREL_PROCESS, sizeof text, text});
  ASSERT_EQ(rows(w.window).size(), 1u);
  EXPECT_EQ(w->mpheSerialMonitor->DataSize(), int(std::strlen(text)));
  w->btnClearClick();
  EXPECT_TRUE(rows(w.window).empty());
  EXPECT_EQ(w->mpheSerialMonitor->DataSize(), 0);
}

// ---------------------------------------------------------------------------
// Messages as they arrive

std::vector<uint8_t> event_record(int32_t n, const std::string& port, size_t data_bytes) {
  std::vector<uint8_t> r(NIVREL_RECORD_HEAD + data_bytes, 0);
  std::memcpy(r.data() + 4, &n, 4);
  std::memcpy(r.data() + 8, port.data(), std::min<size_t>(port.size(), 255));
  for (size_t i = 0; i < data_bytes; ++i) r[NIVREL_RECORD_HEAD + i] = uint8_t(i);
  return r;
}

TEST_F(SerialMonitorTest, CopyDataRecordsAreCutToTheBytesTheyHold) {
  struct Case {
    const char* name;
    int32_t n;
    size_t held;
    uint32_t count_cut;  // cbData made smaller than the record (0: whole)
    int listed_bytes;
    int viewed_bytes;
  };
  const Case cases[] = {
      {"n = 300: 256 listed, 300 viewed", 300, 300, 0, 256, 300},
      {"n beyond the block", 50, 10, 0, 10, 10},
      {"negative n", -5, 10, 0, 0, 0},
      {"block shorter than the head", 10, 10, 100, 0, 0},
  };
  WindowHolder w;
  SwitchMode(w.window, "串口监视");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    w->btnClearClick();
    const auto rec = event_record(c.n, "/dev/ttyUSB0", c.held);
    const uint32_t size = c.count_cut ? c.count_cut : uint32_t(rec.size());
    w->WMCopyData({NIVREL_WRITTEN, size, rec.data()});
    ASSERT_EQ(rows(w.window).size(), 1u);
    const Row r = rows(w.window)[0];
    EXPECT_EQ(r.event, U("发送数据"));
    EXPECT_EQ(r.port, c.count_cut ? QString("/dev/ttyUSB0").left(int(c.count_cut) - 8) : "/dev/ttyUSB0");
    EXPECT_EQ(r.length, QString::number(c.viewed_bytes));
    EXPECT_EQ(r.data.size(), 3 * c.listed_bytes);
    EXPECT_EQ(w->mpheSerialMonitor->DataSize(), c.viewed_bytes);
  }
}

TEST_F(SerialMonitorTest, EachKindMakesItsRow) {
  WindowHolder w;
  SwitchMode(w.window, "串口监视");
  const std::string name = "/dev/ttyS0";
  const auto closed = event_record(0, name, 0);
  std::vector<uint8_t> cancelled(8 + 12, 0);
  std::memcpy(cancelled.data(), "42", 2);
  std::memcpy(cancelled.data() + 8, "42 /bin/prog", 12);
  const char unknown[] = "x";
  EXPECT_EQ(w->WMCopyData({NIVREL_OPEN, uint32_t(name.size() + 1), name.c_str()}), 1)
      << "/dev/ttyS0 is COM1";
  w->WMCopyData({NIVREL_CLOSED, uint32_t(closed.size()), closed.data()});
  w->WMCopyData({NIVREL_CANCELLED, uint32_t(cancelled.size()), cancelled.data()});
  w->WMCopyData({6, sizeof unknown, unknown});
  EXPECT_EQ(rows(w.window), (std::vector<Row>{{U("打开串口"), "/dev/ttyS0", "-", "-"},
                                             {U("关闭串口"), "/dev/ttyS0", "", ""},
                                             {U("取消监视"), "-", "-", "42"}}));
  EXPECT_EQ(w->SerialMonitorRowBytes(2), QByteArray("42 /bin/prog"));
  // Selecting a row shows its bytes.
  w->lvSerialSniffer->SetItemIndex(0);
  EXPECT_EQ(w->mpheSerialMonitor->Data(), QByteArray("/dev/ttyS0"));
}

// ---------------------------------------------------------------------------
// Hand-made shared blocks

class SharedBlock {
 public:
  SharedBlock() {
    ok_ = nivrel_mutex_open(&mutex_) == NIVREL_OK && nivrel_block_open(&block_, 1) == NIVREL_OK;
  }
  ~SharedBlock() {
    nivrel_block_close(&block_);
    nivrel_mutex_close(&mutex_);
  }
  bool ok() const { return ok_; }
  // Appends a record after what the block holds now.
  void Record(uint8_t tag, const std::string& bytes, int64_t claimed = -1) {
    used_ = std::max<uint32_t>(Used(), 4);
    block_.base[used_] = tag;
    const uint32_t n = claimed < 0 ? uint32_t(bytes.size()) : uint32_t(claimed);
    std::memcpy(block_.base + used_ + 1, &n, 4);
    std::memcpy(block_.base + used_ + 5, bytes.data(), bytes.size());
    used_ += 5 + uint32_t(bytes.size());
    nivrel_block_set_used(&block_, used_);
  }
  void SetUsed(uint32_t used) {
    used_ = used;
    nivrel_block_set_used(&block_, used);
  }
  uint32_t Used() const { return nivrel_block_used(&block_); }

 private:
  nivrel_mutex mutex_{};
  nivrel_block block_{};
  uint32_t used_ = 4;
  bool ok_ = false;
};

constexpr uint8_t tag(int com, bool read) { return uint8_t(com << 2 | (read ? 1 : 0)); }

TEST_F(SerialMonitorTest, BlockRecordsFormGroups) {
  struct Case {
    const char* name;
    void (*fill)(SharedBlock&);
    int display;
    std::vector<Row> want;
    bool colours;
  };
  const Case cases[] = {
      {"used 0", [](SharedBlock& b) { b.SetUsed(0); }, 0, {}, false},
      {"used 4", [](SharedBlock& b) { b.SetUsed(4); }, 0, {}, false},
      {"three written, one read",
       [](SharedBlock& b) {
         b.Record(tag(3, false), "AAAAA");
         b.Record(tag(3, false), "BBBBBBB");
         b.Record(tag(3, false), "C");
         b.Record(tag(3, true), "DDDD");
       },
       0,
       {{U("发送数据"), "COM3", "13", "AAAAABBBBBBBC"}, {U("接收数据"), "COM3", "4", "DDDD"}},
       true},
      {"hexadecimal display",
       [](SharedBlock& b) {
         b.Record(tag(5, true), "\x01\xAB");
         b.Record(tag(5, false), "\xFF");
       },
       1,
       {{U("接收数据"), "COM5", "2", " 01 AB"}, {U("发送数据"), "COM5", "1", " FF"}},
       true},
      {"a length past the end is cut",
       [](SharedBlock& b) { b.Record(tag(2, false), "xyz", 1000); }, 0,
       {{U("发送数据"), "COM2", "3", "xyz"}}, true},
      {"direction bits other than 1 read too",
       [](SharedBlock& b) { b.Record(uint8_t(tag(4, false) | 2), "r"); }, 0,
       {{U("接收数据"), "COM4", "1", "r"}}, true},
  };
  SharedBlock block;
  ASSERT_TRUE(block.ok());
  WindowHolder w;
  SwitchMode(w.window, "串口监视");
  std::vector<Capture> caps;
  w->MainScript = std::make_unique<CapturingHost>(caps);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    w->btnClearClick();
    caps.clear();
    w->combComSnifDisp->SetItemIndex(c.display);
    block.SetUsed(4);
    c.fill(block);
    const int colour_calls = frame.colour_calls;
    w->tmrGetSerialMonitorDataTimer();
    EXPECT_EQ(rows(w.window), c.want);
    EXPECT_EQ(caps.size(), c.want.size());
    EXPECT_EQ(frame.colour_calls > colour_calls, c.colours);
    EXPECT_LE(block.Used(), 4u);
  }
}

TEST_F(SerialMonitorTest, EveryUsedByteIsTakenEvenPastTheOldWorkBuffer) {
  SharedBlock block;
  ASSERT_TRUE(block.ok());
  WindowHolder w;
  SwitchMode(w.window, "串口监视");
  const std::string chunk(50000, 'q');
  for (int i = 0; i < 3; ++i) block.Record(tag(1, false), chunk);
  w->tmrGetSerialMonitorDataTimer();
  ASSERT_EQ(rows(w.window).size(), 1u);
  EXPECT_EQ(rows(w.window)[0].length, "150000");
  EXPECT_EQ(rows(w.window)[0].data, QString(256, 'q')) << "the list shows the first 256 bytes";
  EXPECT_EQ(w->mpheSerialMonitor->DataSize(), 150000);
  EXPECT_EQ(block.Used(), 4u);
}

TEST_F(SerialMonitorTest, MoreThan400RowsLoseTheirFirst300AtTheNextData) {
  SharedBlock block;
  ASSERT_TRUE(block.ok());
  WindowHolder w;
  SwitchMode(w.window, "串口监视");
  for (int i = 0; i < 401; ++i) {
    const std::string text = std::to_string(i);
    w->WMCopyData({NIVREL_PROCESS, uint32_t(text.size() + 1), text.c_str()});
  }
  w->tmrGetSerialMonitorDataTimer();
  EXPECT_EQ(w->lvSerialSniffer->ItemCount(), 401) << "no data: no trim";
  block.Record(tag(1, false), "new");
  w->tmrGetSerialMonitorDataTimer();
  ASSERT_EQ(w->lvSerialSniffer->ItemCount(), 102);
  EXPECT_EQ(rows(w.window)[0].data, "300");
  EXPECT_EQ(w->SerialMonitorRowBytes(0), QByteArray("300"));
  EXPECT_EQ(rows(w.window)[101].data, "new");
  EXPECT_EQ(w->SerialMonitorRowBytes(101), QByteArray("new"));
}

TEST_F(SerialMonitorTest, AHolderThatDiedOrStoppedDoesNotFreezeThePoll) {
  SharedBlock block;
  ASSERT_TRUE(block.ok());
  WindowHolder w;
  SwitchMode(w.window, "串口监视");
  // Died holding the mutex: its lock is recovered.
  ASSERT_EQ(wait_exit(spawn({NIVREL_HELPER, "lock", "die"}, {}, false)), 0);
  block.Record(tag(1, false), "after death");
  w->tmrGetSerialMonitorDataTimer();
  ASSERT_EQ(rows(w.window).size(), 1u);
  // Stopped holding it: the poll gives up for this tick and reads once it is let go.
  const pid_t pid = spawn({NIVREL_HELPER, "lock", "stop"}, {}, false);
  int st = 0;
  ASSERT_EQ(waitpid(pid, &st, WUNTRACED), pid);
  ASSERT_TRUE(WIFSTOPPED(st));
  block.Record(tag(1, false), "held");
  w->tmrGetSerialMonitorDataTimer();
  EXPECT_EQ(rows(w.window).size(), 1u);
  kill(pid, SIGCONT);
  ASSERT_EQ(wait_exit(pid), 0);
  w->tmrGetSerialMonitorDataTimer();
  ASSERT_EQ(rows(w.window).size(), 2u);
  EXPECT_EQ(rows(w.window)[1].data, "held");
}

TEST_F(SerialMonitorTest, BlocksOpenToOthersOrOwnedByOthersAreRefused) {
  struct Case {
    const char* name;
    mode_t mode;
    bool foreign;
  };
  const Case cases[] = {{"mode 0644", 0644, false}, {"another user's", 0600, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.foreign && geteuid() != 0) {
      std::cout << "[ SKIPPED ] " << c.name << ": making another user's object needs root\n";
      continue;
    }
    remove_channel();
    char name[64];
    nivrel_block_name(geteuid(), name, sizeof name);
    const int fd = shm_open(name, O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, NIVREL_BLOCK_SIZE), 0);
    ASSERT_EQ(fchmod(fd, c.mode), 0);
    if (c.foreign) {
      ASSERT_EQ(fchown(fd, 65534, 65534), 0);
    }
    // Data in it as an intruder would leave them.
    uint8_t head[10] = {14, 0, 0, 0, tag(1, false), 5, 0, 0, 0, 'f'};
    ASSERT_EQ(pwrite(fd, head, sizeof head, 0), ssize_t(sizeof head));
    close(fd);
    messages.clear();
    WindowHolder w;
    SwitchMode(w.window, "串口监视");
    w->tmrGetSerialMonitorDataTimer();
    w->tmrGetSerialMonitorDataTimer();
    EXPECT_TRUE(rows(w.window).empty());
    ASSERT_EQ(messages.size(), 1u) << "said once";
    EXPECT_TRUE(messages[0].contains(c.foreign ? U("其他用户") : U("0600"))) << messages[0].toStdString();
  }
}

TEST_F(SerialMonitorTest, PeersOfAnotherUserAreNotHeard) {
  if (geteuid() != 0) GTEST_SKIP() << "running a peer as another user needs root";
  if (!testsupport::HaveProgram("setpriv")) GTEST_SKIP() << "setpriv is needed";
  WindowHolder w;
  Start(w.window);
  // A peer of this user is heard (the check can fail) ...
  ASSERT_EQ(wait_exit(spawn({NIVREL_HELPER, "connect"}, {}, false)), 0);
  ASSERT_TRUE(has_row(w.window, "监视进程", "intruder"));
  w->btnClearClick();
  // ... one of another user is not.
  ASSERT_EQ(wait_exit(spawn({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                             NIVREL_HELPER, "connect"},
                            {}, false)),
            0);
  wintest::wait_for([] { return false; }, 200);  // a wrongly heard message would arrive meanwhile
  EXPECT_FALSE(has_row(w.window, "监视进程", "intruder"));
}

}  // namespace
