// The window's terminal and ZModem against real peers: a socat pty pair is
// the serial line (the window's COM number on one end, lrzsz's sz or rz or
// the test on the other), socat serving sz behind a TCP port for Telnet.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <algorithm>
#include <QClipboard>
#include <QKeyEvent>
#include <filesystem>
#include <map>
#include <random>

#include "commwin/window_terminal.h"
#include "platform/files/app_dir.h"
#include "platform/ui/control.h"
#include "platform/ui/ext_ctrls.h"
#include "platform/ui/menus.h"
#include "platform/ui/page_control.h"
#include "platform/ui/std_ctrls.h"
#include "platform/ui/term_canvas.h"
#include "platform/ui/text_view.h"
#include "ports/link_port.h"
#include "ports/link_wnport.h"
#include "terminal/terminal_buffer.h"
#include "terminal/ui/link_terminal.h"
#include "tests/commwin/quiet_script_host.h"
#include "tests/commwin/window_fixture.h"
#include "tests/support/files.h"
#include "tests/support/process.h"
#include "tests/support/pty_pair.h"
#include "tests/support/scoped.h"
#include "tests/support/temp_home.h"
#include "zmodem/link_protocol.h"
#include "zmodem/ui/link_p_stat.h"

namespace {

using commwin::Tmainfm;
using namespace wintest;
namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

constexpr int kCom = 41;
constexpr int kLong = 120000;

#define REQUIRE_LRZSZ()                                                                \
  do {                                                                                 \
    if (!testsupport::HaveProgram("sz") || !testsupport::HaveProgram("rz") ||          \
        !testsupport::HaveProgram("socat"))                                            \
      GTEST_SKIP() << "needs sz and rz (lrzsz) and socat";                             \
  } while (0)

Bytes RandomBytes(size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  Bytes b(n);
  for (auto& x : b) x = uint8_t(gen());
  return b;
}

// sz on the far end of the line. sz flushes its terminal right after its
// closing "OO", which on a pty drops what the other side has not read yet
// (the receiver then waits FinishWait for it); through socat's pipes it goes.
std::vector<std::string> SzOn(const std::string& tty, const std::vector<std::string>& args) {
  std::string cmd = "EXEC:sz";
  for (const auto& a : args) cmd += " " + a;
  return {"socat", cmd, tty + ",raw,echo=0"};
}

// A peer program on a terminal, ended when the test is done with it.
class PeerProgram {
 public:
  PeerProgram(const std::vector<std::string>& argv, const std::string& cwd,
              const std::string& tty)
      : pid_(testsupport::Spawn(argv, cwd, tty)) {}
  ~PeerProgram() {
    if (!reaped_) testsupport::StopProcess(pid_);
  }
  bool started() const { return pid_ > 0; }
  // Waits for the exit while serving the window.
  bool Wait(int limit_ms = kLong) {
    return wait_for(
        [this] {
          if (reaped_) return true;
          int st = 0;
          if (waitpid(pid_, &st, WNOHANG) == pid_) {
            reaped_ = true;
            status_ = st;
          }
          return reaped_;
        },
        limit_ms);
  }
  bool exited_ok() const { return reaped_ && WIFEXITED(status_) && WEXITSTATUS(status_) == 0; }
  void Stop() {
    if (!reaped_) testsupport::StopProcess(pid_);
    reaped_ = true;
  }
  // Gone at once, without a word to its peer.
  void Kill() {
    if (reaped_) return;
    ::kill(pid_, SIGKILL);
    waitpid(pid_, &status_, 0);
    reaped_ = true;
  }

 private:
  pid_t pid_ = -1;
  bool reaped_ = false;
  int status_ = 0;
};

// A script host that records the window's events for it.
class RecordingHost : public QuietScriptHost {
 public:
  void CommWinDbClick() override { ++double_clicks; }
  void MenuItemClick(int idx) override { menu_clicks.push_back(idx); }
  int double_clicks = 0;
  std::vector<int> menu_clicks;
};

std::string InFile() { return plat::AppDir() + "/infile"; }

std::map<std::string, Bytes> FilesIn(const std::string& dir) {
  std::map<std::string, Bytes> all;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.is_regular_file()) all[e.path().filename().string()] = testsupport::ReadFile(e.path());
  return all;
}

class ZmodemWindowTest : public WindowFixture {
 protected:
  void SetUp() override {
    WindowFixture::SetUp();
    std::error_code ec;
    fs::remove_all(InFile(), ec);
    ASSERT_TRUE(pair.ok());
    env.emplace("TALVERO_COM" + std::to_string(kCom), pair.a());
    w = std::make_unique<WindowHolder>();
    ASSERT_FALSE(w->window->CreationFailed());
    win = w->window;
    term = commwin::WindowTerminalControl(win->LinkTerminal1());
    ASSERT_NE(term, nullptr);
  }
  void TearDown() override {
    w.reset();
    env.reset();
    WindowFixture::TearDown();
  }

  void OpenPort() {
    OpenSerial(win, kCom);
  }
  // The far end of the line, opened by the test itself.
  int OpenFarEnd() {
    far_fd = ::open(pair.b().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    testsupport::SetRaw(far_fd);
    return far_fd;
  }
  void CloseFarEnd() {
    if (far_fd >= 0) ::close(far_fd);
    far_fd = -1;
  }
  // What the far end reads until marker has arrived (marker included).
  std::string FarReadUntil(const std::string& marker) {
    std::string got;
    wait_for([&] {
      char buf[256];
      ssize_t n;
      while ((n = ::read(far_fd, buf, sizeof buf)) > 0) got.append(buf, size_t(n));
      return got.find(marker) != std::string::npos;
    });
    return got;
  }
  std::string Screen() const {
    std::string all;
    for (int r = 1; r <= term->Rows(); ++r) all += term->GetRowText(r) + "\n";
    return all;
  }
  // The engine has stopped and the window's finish handler has run (a receive
  // leaves the busy marker 0 throughout; the port is released in the handler).
  bool Finished() const {
    return !win->LinkProtocol1->IsRunning() && win->LinkProtocol1->Tag == 0 &&
           !win->ZmodemOwnsPort(win->com1) && !win->ZmodemOwnsPort(win->LinkWinsockPort1);
  }

  testsupport::SocatPair pair;
  std::optional<testsupport::ScopedEnv> env;
  std::unique_ptr<WindowHolder> w;
  Tmainfm* win = nullptr;
  TLinkTerminal* term = nullptr;
  int far_fd = -1;
};

// ---- controls ----

TEST_F(ZmodemWindowTest, ControlsFollowThePortAndThePopupHasItsItems) {
  EXPECT_FALSE(win->cxCbZmdmRecv->Enabled());
  EXPECT_FALSE(win->cxBtnZmSend->Enabled());
  EXPECT_FALSE(win->cbZmodemRecvSkt->Enabled());
  EXPECT_EQ(win->btn1->Caption(), U("打开接收目录"));
  EXPECT_EQ(win->OpenDialog2Filter, U("*(*.*)|*.*"));
  EXPECT_EQ(win->LinkProtocol1->Tag, 0);
  EXPECT_EQ(win->ZmodemTrigger, -1);
  EXPECT_EQ(win->ZmodemTriggerSkt, -1);
  ASSERT_NO_FATAL_FAILURE(OpenPort());
  EXPECT_TRUE(win->cxCbZmdmRecv->Enabled());
  EXPECT_TRUE(win->cxBtnZmSend->Enabled());
  // The box arms the trigger while the port is open.
  win->cxCbZmdmRecv->SetChecked(true);
  EXPECT_GT(win->ZmodemTrigger, 0);
  win->cxCbZmdmRecv->SetChecked(false);
  EXPECT_EQ(win->ZmodemTrigger, -1);
  // Checked at the open: armed by the open.
  win->cxBtnCloseSerialClick();
  EXPECT_FALSE(win->cxCbZmdmRecv->Enabled());
  win->cxCbZmdmRecv->SetChecked(true);
  EXPECT_EQ(win->ZmodemTrigger, -1);
  ASSERT_NO_FATAL_FAILURE(OpenPort());
  EXPECT_GT(win->ZmodemTrigger, 0);

  plat::MenuItem* root = win->ppmTerminal->Items();
  const std::vector<QString> own = {U("执行该命令"), QStringLiteral("-"), U("复制"), U("粘贴"),
                                    U("清空"),       U("命令记录"),       QStringLiteral("-")};
  ASSERT_EQ(root->Count(), int(own.size()) + 20);
  for (size_t i = 0; i < own.size(); ++i) EXPECT_EQ(root->Items(int(i))->Caption(), own[i]) << i;
  EXPECT_FALSE(root->Items(0)->Visible());
  EXPECT_EQ(root->Items(5), win->cmd1);
  // The terminal's command records: 12 menu each, hidden while no line is kept.
  for (plat::MenuItem* menu : {win->cmd1, win->ppmCmd->Items()}) {
    ASSERT_EQ(menu->Count(), 12);
    for (int i = 0; i < 12; ++i) EXPECT_FALSE(menu->Items(i)->Visible()) << i;
  }
  EXPECT_FALSE(win->cmd1->Visible());
  const auto items = win->TerminalScriptItems();
  ASSERT_EQ(items.size(), 20u);
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(items[size_t(i)]->Caption(), QString::number(i));
    EXPECT_EQ(items[size_t(i)]->Tag, 10000 + i);
    EXPECT_FALSE(items[size_t(i)]->Visible());
  }
  EXPECT_EQ(win->ScriptMenuStart, 7);
  EXPECT_EQ(win->LinkTerminal1()->View()->GetPopupMenu(), win->ppmTerminal);
}

TEST_F(ZmodemWindowTest, TerminalModeOnlyInTheSerialMode) {
  win->TerminalModeOn();
  EXPECT_TRUE(win->cbTerminal->Checked());
  EXPECT_EQ(win->cxPc->ActivePage(), win->tsTerminal);
  win->TerminalModeOff();
  EXPECT_FALSE(win->cbTerminal->Checked());
  EXPECT_EQ(win->cxPc->ActivePage(), win->tsText);
  // The mixed view gives way to the text view under the terminal.
  win->cxCombDispMode->SetItemIndex(commwin::dmMixed);
  win->TerminalModeOn();
  EXPECT_EQ(win->DispMode(), commwin::dmText);
  EXPECT_EQ(win->cxPc->ActivePage(), win->tsTerminal);
  win->TerminalModeOff();
  SwitchMode(win, "Socket客户端");
  const auto* page = win->cxPc->ActivePage();
  win->TerminalModeOn();
  EXPECT_FALSE(win->cbTerminal->Checked());
  EXPECT_EQ(win->cxPc->ActivePage(), page);
}

TEST_F(ZmodemWindowTest, ScriptItemsAndDoubleClickReachTheMainScript) {
  auto host = std::make_unique<RecordingHost>();
  RecordingHost* rec = host.get();
  win->MainScript = std::move(host);
  auto items = win->TerminalScriptItems();
  items[3]->Click();
  items[19]->Click();
  // Items before the script items raise nothing.
  win->N18->Click();
  EXPECT_EQ(rec->menu_clicks, (std::vector<int>{3, 19}));
  win->LinkTerminal1DblClick();
  EXPECT_EQ(rec->double_clicks, 1);
}

// ---- the terminal on the line ----

struct HookCase {
  const char* name;
  int disp_mode;
  bool paused;
  bool cr_to_crlf;
  std::string bytes;
  std::vector<std::string> rows;  // the first rows of the screen afterwards
};

TEST_F(ZmodemWindowTest, EmulatorHookTable) {
  const std::vector<HookCase> cases = {
      {"hex", commwin::dmHex, false, false, "A\r", {"41  0D"}},
      {"paused", commwin::dmText, true, false, "hidden", {""}},
      {"cr to cr lf", commwin::dmText, false, true, "ab\rc", {"ab", "c"}},
      {"cr alone", commwin::dmText, false, false, "ab\rc", {"cb"}},
  };
  win->cbTerminal->SetChecked(true);
  const bool crlf_before = Tmainfm::TerminalCrToCrLf;
  for (const HookCase& c : cases) {
    SCOPED_TRACE(c.name);
    win->N20Click();
    term->Buffer()->SetCursorPosition(1, 1);
    win->cxCombDispMode->SetItemIndex(c.disp_mode);
    win->DisplayPaused = c.paused;
    Tmainfm::TerminalCrToCrLf = c.cr_to_crlf;
    // The bytes take the queue of the line's bytes; handling its message now
    // shows them.
    win->LinkTerminal1()->WriteBytes(c.bytes);
    plat::send_message(term->Handle(), TermQueuedDataMsg, csWriteChar, 0);
    for (size_t r = 0; r < c.rows.size(); ++r) {
      std::string row = term->GetRowText(int(r) + 1);
      row.erase(row.find_last_not_of(' ') + 1);
      EXPECT_EQ(row, c.rows[r]) << "row " << r + 1;
    }
    if (c.disp_mode == commwin::dmHex) {
      EXPECT_EQ(term->GetRowText(1).substr(0, 8), "41  0D  ");
    }
  }
  win->DisplayPaused = false;
  Tmainfm::TerminalCrToCrLf = crlf_before;
}

void Key(QWidget* w, QEvent::Type type, int key, Qt::KeyboardModifiers mods, const QString& text) {
  QKeyEvent e(type, key, mods, text);
  QCoreApplication::sendEvent(w, &e);
}

void CtrlKey(QWidget* w, int key, char letter) {
  const QString typed(QChar(char16_t(letter & 0x1F)));
  Key(w, QEvent::KeyPress, key, Qt::ControlModifier, typed);
  Key(w, QEvent::KeyRelease, key, Qt::ControlModifier, typed);
}

TEST_F(ZmodemWindowTest, ControlKeysPutOneByteEach) {
  ASSERT_NO_FATAL_FAILURE(OpenPort());
  win->cbTerminal->SetChecked(true);
  ASSERT_TRUE(wait_for([&] { return term->HandlerAttached(); }));
  ASSERT_GE(OpenFarEnd(), 0);
  QWidget* widget = term->Widget();
  ASSERT_TRUE(testsupport::WriteAll(far_fd, "select-me", 9, 5000));
  ASSERT_TRUE(wait_for([&] { return Screen().find("select-me") != std::string::npos; }));

  // Without a selection, then with one: one 3 each time; the copy happens.
  CtrlKey(widget, Qt::Key_C, 'C');
  win->DoSendByte('.');
  EXPECT_EQ(FarReadUntil("."), "\x03.");
  int row = 1;
  while (row < term->Rows() && term->GetRowText(row).rfind("select-me", 0) != 0) ++row;
  term->SelectCells(1, row, 6, row);
  ASSERT_TRUE(term->HasSelection());
  QGuiApplication::clipboard()->clear();
  CtrlKey(widget, Qt::Key_C, 'C');
  win->DoSendByte('.');
  EXPECT_EQ(FarReadUntil("."), "\x03.");
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("select"));
  CtrlKey(widget, Qt::Key_Z, 'Z');
  win->DoSendByte('.');
  EXPECT_EQ(FarReadUntil("."), "\x1a.");
  QGuiApplication::clipboard()->setText(U("ls 你好"));
  CtrlKey(widget, Qt::Key_V, 'V');
  win->DoSendByte('.');
  EXPECT_EQ(FarReadUntil("."), "ls \xC4\xE3\xBA\xC3.");
  // Ctrl+Up opens the command popup.
  int popups = 0;
  win->ppmCmd->OnPopup = [&](plat::Component*) { ++popups; };
  Key(widget, QEvent::KeyPress, Qt::Key_Up, Qt::ControlModifier, QString());
  EXPECT_EQ(popups, 1);
  win->DoSendByte('.');
  EXPECT_EQ(FarReadUntil("."), ".");
}

TEST_F(ZmodemWindowTest, ScrollKeysMouseAndPopupCommands) {
  ASSERT_NO_FATAL_FAILURE(OpenPort());
  win->cbTerminal->SetChecked(true);
  ASSERT_TRUE(wait_for([&] { return term->HandlerAttached(); }));
  QWidget* widget = term->Widget();
  // Room to scroll: the view starts at the top of the 64 rows.
  term->SetFirstVisibleRow(1);
  struct {
    int key;
    int moved;
  } const scrolls[] = {{Qt::Key_Down, 1}, {Qt::Key_PageDown, 8}, {Qt::Key_PageUp, -8}};
  for (const auto& c : scrolls) {
    const int before = term->FirstVisibleRow();
    Key(widget, QEvent::KeyPress, c.key, Qt::ControlModifier, QString());
    EXPECT_EQ(term->FirstVisibleRow(), before + c.moved) << c.key;
  }
  // A press of a mouse button brings the terminal's page to the front.
  win->cxPc->SetActivePage(win->tsText);
  win->LinkTerminal1MouseDown(0, 0, 1, 1);
  EXPECT_EQ(win->cxPc->ActivePage(), win->tsTerminal);

  // "粘贴" sends the clipboard once while the port is open; "清空" empties.
  ASSERT_GE(OpenFarEnd(), 0);
  QGuiApplication::clipboard()->setText(QStringLiteral("pasted"));
  win->N23Click();
  win->DoSendByte('.');
  EXPECT_EQ(FarReadUntil("."), "pasted.");
  win->LinkTerminal1()->WriteBytes("to-clear");
  plat::send_message(term->Handle(), TermQueuedDataMsg, csWriteChar, 0);
  ASSERT_NE(Screen().find("to-clear"), std::string::npos);
  win->N20Click();
  EXPECT_EQ(Screen().find("to-clear"), std::string::npos);
  win->cxBtnCloseSerialClick();
  win->N23Click();
  EXPECT_TRUE(messages.empty());
}

// ---- receiving ----

class ZmodemReceive : public ZmodemWindowTest {
 protected:
  void SetUp() override {
    ZmodemWindowTest::SetUp();
    files["empty.bin"] = {};
    files["three.txt"] = RandomBytes(3000, 3);
    files["mega.bin"] = RandomBytes(1 << 20, 7);
    files["\xC4\xE3\xBA\xC3.txt"] = RandomBytes(100, 9);  // a GBK name
    for (const auto& [name, data] : files) testsupport::WriteFile(src.file(name), data);
  }
  std::vector<std::string> SzArgs() const {
    std::vector<std::string> argv;
    for (const auto& [name, data] : files) argv.push_back(name);
    return SzOn(pair.b(), argv);
  }
  void ReceiveOnce() {
    PeerProgram sz(SzArgs(), src.path(), "");
    ASSERT_TRUE(sz.started());
    ASSERT_TRUE(sz.Wait());
    EXPECT_TRUE(sz.exited_ok());
    ASSERT_TRUE(wait_for([&] { return Finished(); }));
    // Ended by the sender's "OO".
    EXPECT_EQ(win->LinkProtocol1->Data().FinishOs, 2u);
    EXPECT_EQ(FilesIn(InFile()), files);
  }
  testsupport::TempDir src;
  std::map<std::string, Bytes> files;
};

TEST_F(ZmodemReceive, SzLandsInInfileTwiceRunning) {
  REQUIRE_LRZSZ();
  ASSERT_NO_FATAL_FAILURE(OpenPort());
  win->cbTerminal->SetChecked(true);
  win->cxCbZmdmRecv->SetChecked(true);
  ASSERT_GT(win->ZmodemTrigger, 0);
  ASSERT_NO_FATAL_FAILURE(ReceiveOnce());
  // Armed again; the terminal takes the line again with its cursor back.
  EXPECT_GT(win->ZmodemTrigger, 0);
  EXPECT_TRUE(term->Active());
  EXPECT_EQ(win->LinkProtocolStatus1->Caption().rfind("接收文件:", 0), 0u);
  std::error_code ec;
  fs::remove_all(InFile(), ec);
  fs::create_directories(InFile());
  ASSERT_NO_FATAL_FAILURE(ReceiveOnce());
  EXPECT_TRUE(messages.empty()) << messages.front().toStdString();
}

// While the transfer owns the serial port the window's data handler is not
// assigned (the engine then does not wait for the window at every piece); it
// is back when the transfer ends.
TEST_F(ZmodemReceive, TheDataHandlerStepsAsideForTheTransfer) {
  REQUIRE_LRZSZ();
  ASSERT_NO_FATAL_FAILURE(OpenPort());
  win->cxCbZmdmRecv->SetChecked(true);
  ASSERT_TRUE(bool(win->com1->OnTriggerAvail));
  PeerProgram sz(SzArgs(), src.path(), "");
  ASSERT_TRUE(sz.started());
  ASSERT_TRUE(wait_for([&] { return win->LinkProtocol1->IsRunning(); }));
  EXPECT_FALSE(bool(win->com1->OnTriggerAvail));
  ASSERT_TRUE(sz.Wait());
  ASSERT_TRUE(wait_for([&] { return Finished(); }));
  EXPECT_TRUE(bool(win->com1->OnTriggerAvail));
  EXPECT_EQ(FilesIn(InFile()), files);
}

TEST_F(ZmodemReceive, AutoReplyLeavesTheTransferAlone) {
  REQUIRE_LRZSZ();
  ASSERT_NO_FATAL_FAILURE(OpenPort());
  win->cxCbComAutoRet->SetChecked(true);
  win->cxCbZmdmRecv->SetChecked(true);
  ASSERT_NO_FATAL_FAILURE(ReceiveOnce());
}

TEST_F(ZmodemReceive, WithoutTheBoxTheBytesAreText) {
  REQUIRE_LRZSZ();
  ASSERT_NO_FATAL_FAILURE(OpenPort());
  PeerProgram sz({"sz", "three.txt"}, src.path(), pair.b());
  ASSERT_TRUE(sz.started());
  ASSERT_TRUE(wait_for([&] { return win->mmoData->Lines()->Text().contains(QStringLiteral("rz")); }));
  EXPECT_FALSE(win->LinkProtocol1->IsRunning());
  sz.Stop();
  EXPECT_FALSE(fs::exists(InFile() + "/three.txt"));
}

// The closing "OO" ends the receive (no wait for FinishWait) and, like the
// rest of the exchange, is neither shown nor counted; what the peer sends
// after the transfer is shown.
TEST_F(ZmodemReceive, TheClosingExchangeIsNotShownAndTextAfterItIs) {
  REQUIRE_LRZSZ();
  ASSERT_NO_FATAL_FAILURE(OpenPort());
  win->cxCbZmdmRecv->SetChecked(true);
  ASSERT_GT(win->ZmodemTrigger, 0);
  ASSERT_EQ(win->LinkProtocol1->FinishWait(), 364);
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    std::error_code ec;
    fs::remove_all(InFile(), ec);
    fs::create_directories(InFile());
    win->mmoData->Clear();
    const int received = win->RecvCount;
    {
      PeerProgram sz(SzOn(pair.b(), {"-b", "three.txt"}), src.path(), "");
      ASSERT_TRUE(sz.started());
      ASSERT_TRUE(sz.Wait());
      EXPECT_TRUE(sz.exited_ok());
    }
    // Well below the 20 s of the stored FinishWait.
    ASSERT_TRUE(wait_for([&] { return Finished(); }, 15000));
    // The engine's finish came from the "OO", not from its time-out.
    EXPECT_EQ(win->LinkProtocol1->Data().FinishOs, 2u);
    EXPECT_EQ(win->LinkProtocol1->Data().ErrorCode, 0);
    EXPECT_EQ(testsupport::ReadFile(InFile() + "/three.txt"), files["three.txt"]);
    EXPECT_GT(win->ZmodemTrigger, 0);
    ASSERT_GE(OpenFarEnd(), 0);
    const std::string after = "after" + std::to_string(round);
    ASSERT_EQ(::write(far_fd, after.data(), after.size()), ssize_t(after.size()));
    ASSERT_TRUE(wait_for([&] {
      return win->mmoData->Lines()->Text().contains(QString::fromStdString(after));
    }));
    CloseFarEnd();
    const QString shown = win->mmoData->Lines()->Text();
    EXPECT_FALSE(shown.contains(QStringLiteral("OO"))) << shown.toStdString();
    EXPECT_FALSE(shown.contains(QStringLiteral("rz"))) << shown.toStdString();
    EXPECT_EQ(win->RecvCount - received, int(after.size())) << shown.toStdString();
  }
  EXPECT_TRUE(messages.empty()) << messages.front().toStdString();
}

TEST_F(ZmodemReceive, OverTelnetFromSocatServingSz) {
  REQUIRE_LRZSZ();
  const int port = FreePort();
  Socat server({QStringLiteral("TCP-LISTEN:%1,bind=127.0.0.1,reuseaddr,fork").arg(port),
                QStringLiteral("EXEC:sz %1 %2")
                    .arg(QString::fromStdString(src.file("three.txt")),
                         QString::fromStdString(src.file("mega.bin")))});
  ASSERT_TRUE(server.Started());
  ASSERT_TRUE(server.WaitListening());
  SwitchMode(win, "Telnet客户端");
  win->combTelnetCltIP->SetText(QStringLiteral("127.0.0.1"));
  win->combTelnetCltPort->SetText(QString::number(port));
  // Checked before the connection: armed when it is up.
  win->cbZmodemRecvSkt->SetChecked(true);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    std::error_code ec;
    fs::remove_all(InFile(), ec);
    fs::create_directories(InFile());
    win->cxBtnTelnetConnectClick();
    ASSERT_TRUE(wait_for([&] { return fs::exists(InFile() + "/mega.bin") && Finished() &&
                                      fs::file_size(InFile() + "/mega.bin") == (1u << 20); }))
        << server.Errors().toStdString();
    EXPECT_EQ(testsupport::ReadFile(InFile() + "/three.txt"), files["three.txt"]);
    EXPECT_EQ(testsupport::ReadFile(InFile() + "/mega.bin"), files["mega.bin"]);
    // Armed again while the session lasts (sz ends it when done).
    EXPECT_TRUE(win->ZmodemTriggerSkt > 0 ||
                win->lblTelnetCltState->Caption() == U("Telnet状态：未连接"));
    win->cxBtnTelnetCloseClick();
    ASSERT_TRUE(wait_for([&] { return !win->LinkWinsockPort1->Open(); }));
    EXPECT_EQ(win->ZmodemTriggerSkt, -1);
  }
}

// ---- sending ----

class ZmodemSend : public ZmodemWindowTest {
 protected:
  testsupport::TempDir src, dst;
};

TEST_F(ZmodemSend, SendFileWaitsForTheFinish) {
  REQUIRE_LRZSZ();
  ASSERT_NO_FATAL_FAILURE(OpenPort());
  const Bytes data = RandomBytes(200000, 11);
  testsupport::WriteFile(src.file("sent.bin"), data);
  PeerProgram rz({"rz"}, dst.path(), pair.b());
  ASSERT_TRUE(rz.started());
  win->ZmodemSendFile(QString::fromStdString(src.file("sent.bin")), true);
  EXPECT_TRUE(Finished());
  EXPECT_EQ(win->LinkProtocolStatus1->Caption(), "发送文件:" + src.file("sent.bin"));
  ASSERT_TRUE(rz.Wait());
  EXPECT_TRUE(rz.exited_ok());
  EXPECT_EQ(testsupport::ReadFile(dst.file("sent.bin")), data);
  EXPECT_TRUE(term->Active());

  // With the box off, "rz" + CR from the peer afterwards starts nothing.
  EXPECT_EQ(win->ZmodemTrigger, -1);
  ASSERT_GE(OpenFarEnd(), 0);
  // (A line break first: rz's last bytes may end in half a GBK pair.)
  ASSERT_TRUE(testsupport::WriteAll(far_fd, "\r\nrz\r\n", 6, 5000));
  ASSERT_TRUE(wait_for([&] { return win->mmoData->Lines()->Text().contains(QStringLiteral("rz")); }));
  EXPECT_FALSE(win->LinkProtocol1->IsRunning());

  // A closed port: back at once, nothing started.
  win->cxBtnCloseSerialClick();
  win->ZmodemSendFile(QString::fromStdString(src.file("sent.bin")), true);
  EXPECT_TRUE(Finished());
  EXPECT_FALSE(win->com1->Open());
}

TEST_F(ZmodemSend, TheButtonAsksForAFileWhileThePortIsOpen) {
  REQUIRE_LRZSZ();
  int asked = 0;
  QString answer;
  win->OpenDialog2 = [&] {
    ++asked;
    return answer;
  };
  win->btnZmdmSendClick();
  EXPECT_EQ(asked, 0) << "closed port: no dialog";
  ASSERT_NO_FATAL_FAILURE(OpenPort());
  win->btnZmdmSendClick();  // nothing chosen
  EXPECT_EQ(asked, 1);
  EXPECT_FALSE(win->LinkProtocol1->IsRunning());
  const Bytes data = RandomBytes(7000, 13);
  testsupport::WriteFile(src.file("chosen.bin"), data);
  PeerProgram rz({"rz"}, dst.path(), pair.b());
  answer = QString::fromStdString(src.file("chosen.bin"));
  win->btnZmdmSendClick();
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(win->LinkProtocol1->Tag, 255) << "sent without waiting";
  ASSERT_TRUE(rz.Wait());
  ASSERT_TRUE(wait_for([&] { return Finished(); }));
  EXPECT_EQ(testsupport::ReadFile(dst.file("chosen.bin")), data);
}

TEST_F(ZmodemSend, OverTelnetToSocatServingRz) {
  REQUIRE_LRZSZ();
  const int port = FreePort();
  Socat server({QStringLiteral("TCP-LISTEN:%1,bind=127.0.0.1,reuseaddr").arg(port),
                QStringLiteral("SYSTEM:cd %1 && exec rz").arg(QString::fromStdString(dst.path()))});
  ASSERT_TRUE(server.Started());
  ASSERT_TRUE(server.WaitListening());
  SwitchMode(win, "Telnet客户端");
  win->combTelnetCltIP->SetText(QStringLiteral("127.0.0.1"));
  win->combTelnetCltPort->SetText(QString::number(port));
  win->cxBtnTelnetConnectClick();
  ASSERT_TRUE(wait_for([&] { return win->btnZmodemSend1->Enabled(); }));
  const Bytes data = RandomBytes(300000, 14);
  testsupport::WriteFile(src.file("net.bin"), data);
  win->ZmodemSendFileSkt(QString::fromStdString(src.file("net.bin")), true);
  EXPECT_TRUE(Finished());
  EXPECT_EQ(win->LinkProtocol1->ComPort(), win->LinkWinsockPort1);
  ASSERT_TRUE(wait_for([&] { return testsupport::ReadFile(dst.file("net.bin")) == data; }));
  EXPECT_TRUE(term->Active());
}

TEST_F(ZmodemSend, OnlyTheNamedFileGoes) {
  REQUIRE_LRZSZ();
  ASSERT_NO_FATAL_FAILURE(OpenPort());
  testsupport::WriteFile(src.file("a*"), RandomBytes(500, 1));
  testsupport::WriteFile(src.file("ab"), RandomBytes(600, 2));
  PeerProgram rz({"rz"}, dst.path(), pair.b());
  ASSERT_TRUE(rz.started());
  win->ZmodemSendFile(QString::fromStdString(src.file("a*")), true);
  ASSERT_TRUE(rz.Wait());
  const auto got = FilesIn(dst.path());
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got.begin()->first, "a*");
  EXPECT_EQ(got.begin()->second, testsupport::ReadFile(src.file("a*")));
}

TEST_F(ZmodemSend, RefusedWhileReceiving) {
  REQUIRE_LRZSZ();
  ASSERT_NO_FATAL_FAILURE(OpenPort());
  win->cxCbZmdmRecv->SetChecked(true);
  const Bytes data = RandomBytes(1 << 20, 5);
  testsupport::WriteFile(src.file("big.bin"), data);
  testsupport::WriteFile(src.file("other.bin"), RandomBytes(10, 6));
  PeerProgram sz(SzOn(pair.b(), {"big.bin"}), src.path(), "");
  ASSERT_TRUE(wait_for([&] { return win->LinkProtocol1->IsRunning(); }));
  win->ZmodemSendFile(QString::fromStdString(src.file("other.bin")), true);
  EXPECT_TRUE(win->LinkProtocol1->IsRunning());
  EXPECT_EQ(win->LinkProtocol1->ComPort(), win->com1);
  EXPECT_EQ(win->LinkProtocol1->Tag, 0);
  ASSERT_TRUE(sz.Wait());
  ASSERT_TRUE(wait_for([&] { return Finished(); }));
  EXPECT_EQ(testsupport::ReadFile(InFile() + "/big.bin"), data);
}

TEST_F(ZmodemSend, PortClosedMidTransferRestoresTheWindow) {
  REQUIRE_LRZSZ();
  ASSERT_NO_FATAL_FAILURE(OpenPort());
  win->cxCbZmdmRecv->SetChecked(true);
  win->cbTerminal->SetChecked(true);
  testsupport::WriteFile(src.file("big.bin"), RandomBytes(4 << 20, 8));
  PeerProgram rz({"rz"}, dst.path(), pair.b());
  win->ZmodemSendFile(QString::fromStdString(src.file("big.bin")), false);
  ASSERT_EQ(win->LinkProtocol1->Tag, 255);
  EXPECT_FALSE(term->Active());
  ASSERT_TRUE(wait_for([&] { return win->LinkProtocol1->BytesTransferred() > 0; }));
  win->cxBtnCloseSerialClick();
  ASSERT_TRUE(wait_for([&] { return Finished(); }));
  EXPECT_TRUE(term->Active());
  EXPECT_FALSE(win->com1->Open());
  EXPECT_EQ(win->ZmodemTrigger, -1);
}

TEST_F(ZmodemSend, OnlyTheFinishEndsTheWait) {
  REQUIRE_LRZSZ();
  ASSERT_NO_FATAL_FAILURE(OpenPort());
  testsupport::WriteFile(src.file("big.bin"), RandomBytes(4 << 20, 12));
  auto rz = std::make_unique<PeerProgram>(std::vector<std::string>{"rz"}, dst.path(), pair.b());
  // Once the data flow, rz goes: the sender's waits time out (kept short
  // here), each a report, until it gives up.
  win->LinkProtocol1->SetTransmitTimeout(18);
  win->LinkProtocol1->SetHandshakeWait(18);
  win->LinkProtocol1->SetHandshakeRetry(3);
  bool asked = false;
  win->LinkProtocol1->OnProtocolStatus = [&](zmodem::TLinkCustomProtocol*, uint16_t) {
    if (std::exchange(asked, true)) return;
    QMetaObject::invokeMethod(
        qApp,
        [&] { rz->Kill(); },
        Qt::QueuedConnection);
  };
  int errors = 0;
  auto shown = win->LinkProtocol1->OnProtocolError;
  win->LinkProtocol1->OnProtocolError = [&](zmodem::TLinkCustomProtocol* cp, int code) {
    ++errors;
    EXPECT_EQ(win->LinkProtocol1->Tag, 255) << "an error leaves the send running";
    shown(cp, code);
  };
  win->ZmodemSendFile(QString::fromStdString(src.file("big.bin")), true);
  EXPECT_TRUE(asked);
  EXPECT_FALSE(win->LinkProtocol1->IsRunning());
  EXPECT_EQ(win->LinkProtocol1->Tag, 0);
  EXPECT_GE(errors, 1);
  // A box per report.
  EXPECT_TRUE(wait_for([&] {
    return std::count(messages.begin(), messages.end(), U("ZModem error!")) == errors;
  }));
  EXPECT_TRUE(term->Active());
}

TEST_F(ZmodemSend, WindowClosedDuringTheWait) {
  REQUIRE_LRZSZ();
  ASSERT_NO_FATAL_FAILURE(OpenPort());
  testsupport::WriteFile(src.file("big.bin"), RandomBytes(4 << 20, 4));
  PeerProgram rz({"rz"}, dst.path(), pair.b());
  // The first report closes the window while the send waits.
  bool asked = false;
  win->LinkProtocol1->OnProtocolStatus = [&asked, id = win->Id()](zmodem::TLinkCustomProtocol*,
                                                                    uint16_t) {
    if (std::exchange(asked, true)) return;
    QMetaObject::invokeMethod(
        qApp,
        [id] {
          if (auto* f = dynamic_cast<Tmainfm*>(plat::Component::FromId(id))) f->Close();
        },
        Qt::QueuedConnection);
  };
  win->ZmodemSendFile(QString::fromStdString(src.file("big.bin")), true);
  ASSERT_TRUE(wait_for([&] { return !w->Alive(); }));
}

}  // namespace
