#include <gtest/gtest.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/files/app_dir.h"
#include "platform/files/atomic_file.h"
#include "platform/files/errors.h"
#include "platform/files/file.h"
#include "platform/files/shell.h"
#include "tests/support/temp_home.h"
#include "tests/support/scoped.h"

namespace {

namespace fs = std::filesystem;

using testsupport::ScopedEnv;

std::string slurp(const std::string& path) {
  std::string out;
  EXPECT_TRUE(plat::read_file(path, out)) << path;
  return out;
}

void write_plain(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary);
  f << bytes;
  ASSERT_TRUE(f.good()) << path;
}

std::vector<std::string> names_in(const std::string& dir) {
  std::vector<std::string> out;
  for (auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// Waits, without a time assertion, for a file that another process makes.
bool wait_for_file(const std::string& path) {
  for (int i = 0; i < 600; ++i) {
    if (fs::exists(path)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

std::string executable_dir() {
  return fs::read_symlink("/proc/self/exe").parent_path().lexically_normal().generic_string();
}

TEST(AppDir, FollowsTalveroHomeAtEveryCall) {
  testsupport::TempDir dir;
  const std::string first = dir.path() + "/one/two";
  {
    ScopedEnv env("TALVERO_HOME", (first + "//").c_str());
    EXPECT_EQ(plat::AppDir(), first);
    EXPECT_TRUE(fs::is_directory(first)) << "created when missing";
    EXPECT_EQ(plat::app_path("config.ini"), first + "/config.ini");
    EXPECT_EQ(plat::app_path("help\\C语言函数速查.chm"), first + "/help/C语言函数速查.chm");
    EXPECT_EQ(plat::app_path("/Rec"), first + "/Rec");
  }
  {
    ScopedEnv env("TALVERO_HOME", dir.path().c_str());
    EXPECT_EQ(plat::AppDir(), dir.path());
  }
  {
    // Without it, the test executable's own folder (the build tree, writable).
    ScopedEnv env("TALVERO_HOME", nullptr);
    ASSERT_EQ(access(executable_dir().c_str(), W_OK), 0);
    EXPECT_EQ(plat::AppDir(), executable_dir());
    ScopedEnv empty("TALVERO_HOME", "");
    EXPECT_EQ(plat::AppDir(), executable_dir());
  }
}

TEST(AppDir, EnsureDirMakesParentsAndReportsFiles) {
  testsupport::TempDir dir;
  EXPECT_TRUE(plat::ensure_dir(dir.path() + "/a/b/c"));
  EXPECT_TRUE(fs::is_directory(dir.path() + "/a/b/c"));
  EXPECT_TRUE(plat::ensure_dir(dir.path() + "/a"));  // already there
  write_plain(dir.file("f"), "x");
  EXPECT_FALSE(plat::ensure_dir(dir.file("f")));
  EXPECT_FALSE(plat::ensure_dir(dir.file("f") + "/sub"));
  EXPECT_FALSE(plat::ensure_dir(""));
}

TEST(AtomicFile, WritesReplacesAndKeepsMode) {
  testsupport::TempDir dir;
  const std::string path = dir.file("config.bin");
  std::string bytes("\x00\x01\xFF\r\n\x1A", 6);
  ASSERT_TRUE(plat::atomic_write_file(path, bytes));
  EXPECT_EQ(slurp(path), bytes);

  ASSERT_EQ(chmod(path.c_str(), 0640), 0);
  std::string bigger(200000, 'z');
  ASSERT_TRUE(plat::atomic_write_file(path, bigger));
  EXPECT_EQ(slurp(path), bigger);
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);

  ASSERT_TRUE(plat::atomic_write_file(path, ""));
  EXPECT_EQ(slurp(path), "");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"config.bin"});
}

TEST(AtomicFile, ReplacesTheTargetOfASymbolicLink) {
  testsupport::TempDir dir;
  const std::string real = dir.file("real.ini");
  const std::string link = dir.file("link.ini");
  write_plain(real, "old");
  fs::create_symlink(real, link);
  ASSERT_TRUE(plat::atomic_write_file(link, "new"));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(slurp(real), "new");
}

TEST(AtomicFile, FailuresLeaveTheOldFileWhole) {
  testsupport::TempDir dir;
  struct Case {
    const char* what;
    std::string path;
    int errno_value;
  };
  const std::string long_name = dir.file(std::string(252, 'n'));
  write_plain(long_name, "old contents");
  ASSERT_EQ(mkdir(dir.file("folder").c_str(), 0755), 0);
  write_plain(dir.file("folder/inner"), "inside");
  const std::vector<Case> cases = {
      {"no room for a temporary name", long_name, ENAMETOOLONG},
      {"the path is a folder", dir.file("folder"), EISDIR},
      {"the folder is missing", dir.file("missing/x.ini"), ENOENT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int err = 0;
    EXPECT_FALSE(plat::atomic_write_file(c.path, "new contents", &err));
    EXPECT_EQ(err, plat::platform_error_from_errno(c.errno_value));
  }
  EXPECT_EQ(slurp(long_name), "old contents");
  EXPECT_EQ(slurp(dir.file("folder/inner")), "inside");
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"folder", std::string(252, 'n')}));
}

TEST(AtomicFile, WriteCutShortLeavesTheOldFileWhole) {
  // A file-size limit stops the write half-way, as a full disk would; unlike
  // permission bits it holds for root too.
  testsupport::TempDir dir;
  const std::string path = dir.file("config.bin");
  const std::string old(1000, 'o');
  ASSERT_TRUE(plat::atomic_write_file(path, old));

  struct rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  auto previous = signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  small.rlim_cur = 4096;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  int err = 0;
  bool ok = plat::atomic_write_file(path, std::string(100000, 'n'), &err);
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, previous);

  EXPECT_FALSE(ok);
  EXPECT_EQ(err, plat::platform_error_from_errno(EFBIG));
  EXPECT_EQ(slurp(path), old);
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"config.bin"});
}

TEST(ReadFile, ReadsBytesAndReportsErrors) {
  testsupport::TempDir dir;
  std::string bytes;
  for (int i = 0; i < 300000; ++i) bytes.push_back(char(i * 7));
  write_plain(dir.file("b"), bytes);
  std::string out = "junk";
  ASSERT_TRUE(plat::read_file(dir.file("b"), out));
  EXPECT_EQ(out, bytes);

  int err = 0;
  EXPECT_FALSE(plat::read_file(dir.file("none"), out, &err));
  EXPECT_EQ(err, plat::platform_error_from_errno(ENOENT));
  EXPECT_TRUE(out.empty());
  EXPECT_FALSE(plat::read_file(dir.path(), out, &err));
  EXPECT_EQ(err, plat::platform_error_from_errno(EISDIR));
}

using plat::File;

struct OpenCase {
  const char* what;
  File::Access access;
  File::Share share;
  unsigned options;
  int expected;
};

// A lock that is refused leaves the holder's file as it was, truncation and
// appending included; readers share, nobody shares with a writer.
TEST(File, RefusedLocksLeaveTheHoldersFileWhole) {
  struct Case {
    File::Share holder;
    OpenCase second;
  };
  const std::vector<Case> cases = {
      {File::Share::Exclusive, {"reader", File::Access::Read, File::Share::Read, 0, 32}},
      {File::Share::Exclusive,
       {"truncating writer", File::Access::Write, File::Share::Exclusive, File::kTruncate, 32}},
      {File::Share::Exclusive,
       {"creating writer", File::Access::ReadWrite, File::Share::Exclusive,
        File::kCreate | File::kTruncate, 32}},
      {File::Share::Exclusive,
       {"appender", File::Access::Write, File::Share::Exclusive, File::kAppend, 32}},
      {File::Share::Exclusive, {"unlocked reader", File::Access::Read, File::Share::Any, 0, 0}},
      {File::Share::Read, {"second reader", File::Access::Read, File::Share::Read, 0, 0}},
      {File::Share::Read,
       {"writer after a reader", File::Access::Write, File::Share::Exclusive, File::kTruncate,
        32}},
  };
  testsupport::TempDir dir;
  const std::string path = dir.file("Rec.txt");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.second.what);
    write_plain(path, "held");
    File holder;
    ASSERT_EQ(holder.open(path, File::Access::Read, c.holder), 0);
    File second;
    EXPECT_EQ(second.open(path, c.second.access, c.second.share, c.second.options),
              c.second.expected);
    EXPECT_EQ(second.is_open(), c.second.expected == 0);
    EXPECT_EQ(slurp(path), "held");
  }
}

TEST(File, TruncatesOnceTheLockIsHeld) {
  testsupport::TempDir dir;
  const std::string path = dir.file("day.txt");
  write_plain(path, "old contents");
  {
    File reader;
    ASSERT_EQ(reader.open(path, File::Access::Read, File::Share::Read, File::kTruncate), 0);
    EXPECT_EQ(slurp(path), "old contents") << "a reader never empties the file";
  }
  File f;
  ASSERT_EQ(f.open(path, File::Access::ReadWrite, File::Share::Exclusive, File::kTruncate), 0);
  EXPECT_EQ(slurp(path), "");
  EXPECT_NE(fcntl(f.fd(), F_GETFD) & FD_CLOEXEC, 0);
  ASSERT_EQ(f.write_all("new", 3), 0);
  File moved = std::move(f);
  EXPECT_FALSE(f.is_open());
  File other;
  EXPECT_EQ(other.open(path, File::Access::Read, File::Share::Read), 32) << "the lock moved along";
  EXPECT_EQ(moved.close(), 0);
  EXPECT_EQ(other.open(path, File::Access::Read, File::Share::Read), 0);
  EXPECT_EQ(slurp(path), "new");
}

// Runs the open as an unprivileged user when this process is root, for whom
// permission bits do not apply.
int open_unprivileged(const std::string& path, File::Access access) {
  if (geteuid() != 0) return File().open(path, access, File::Share::Any);
  const pid_t pid = fork();
  if (pid == 0) {
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(255);
    _exit(File().open(path, access, File::Share::Any));
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

TEST(File, OpenErrorsAreThePlatformsNumbers) {
  testsupport::TempDir dir;
  write_plain(dir.file("file"), "x");
  ASSERT_EQ(mkdir(dir.file("folder").c_str(), 0755), 0);
  fs::create_symlink(dir.file("file"), dir.file("link"));
  ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
  struct Case {
    OpenCase open;
    std::string name;  // relative to the folder
  };
  const std::vector<Case> cases = {
      {{"missing file", File::Access::Read, File::Share::Read, 0, 2}, "none"},
      {{"missing folder", File::Access::Write, File::Share::Exclusive, File::kCreate, 2},
       "nowhere/x"},
      {{"a file as a folder", File::Access::Read, File::Share::Any, 0, 3}, "file/x"},
      {{"a file where a folder must be", File::Access::Read, File::Share::Any, File::kFolder, 3},
       "file"},
      {{"a folder for writing", File::Access::Write, File::Share::Exclusive, 0, 5}, "folder"},
      {{"a folder refused", File::Access::Read, File::Share::Read, File::kNoFolder, 5}, "folder"},
      {{"a FIFO where a file must be", File::Access::Read, File::Share::Read, File::kRegularOnly,
        5},
       "fifo"},
      {{"a link not followed", File::Access::Write, File::Share::Exclusive,
        File::kNoFollow | File::kCreate, 1921},
       "link"},
      {{"a link followed", File::Access::Read, File::Share::Read, File::kRegularOnly, 0}, "link"},
      {{"an existing file as a new one", File::Access::Write, File::Share::Exclusive,
        File::kCreateNew, 80},
       "file"},
  };
  File folder;
  ASSERT_EQ(folder.open(dir.path(), File::Access::Read, File::Share::Any, File::kFolder), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.open.what);
    File by_path, by_folder;
    EXPECT_EQ(by_path.open(dir.file(c.name), c.open.access, c.open.share, c.open.options),
              c.open.expected);
    EXPECT_EQ(by_folder.open_at(folder.fd(), c.name, c.open.access, c.open.share, c.open.options),
              c.open.expected);
    EXPECT_EQ(by_path.is_open(), c.open.expected == 0);
  }

  write_plain(dir.file("locked"), "x");
  ASSERT_EQ(chmod(dir.file("locked").c_str(), 0), 0);
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  EXPECT_EQ(open_unprivileged(dir.file("locked"), File::Access::Read), 5);
  EXPECT_EQ(open_unprivileged(dir.file("locked"), File::Access::Write), 5);
}

std::atomic<int> g_signals{0};

// The scheduler state of a thread of this process ('S' while it sleeps in a call).
char thread_state(pid_t tid) {
  std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t paren = stat.rfind(')');
  return paren == std::string::npos || paren + 2 >= stat.size() ? '?' : stat[paren + 2];
}

// A signal handled without SA_RESTART makes a blocking open or read fail with
// EINTR; the file calls repeat them.
TEST(File, SignalsDoNotCutOpensAndReadsShort) {
  testsupport::TempDir dir;
  const std::string path = dir.file("fifo");
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  struct sigaction sa {}, old {};
  sa.sa_handler = [](int) { g_signals.fetch_add(1); };
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;
  ASSERT_EQ(sigaction(SIGUSR1, &sa, &old), 0);

  std::atomic<int> stage{0};
  std::atomic<pid_t> tid{0};
  int open_result = -1, read_result = -1;
  size_t got = 0;
  char buf[16] = {};
  std::thread reader([&] {
    tid = gettid();
    File f;
    stage = 1;
    open_result = f.open(path, File::Access::Read, File::Share::Read);  // waits for a writer
    stage = 2;
    if (open_result == 0) read_result = f.read(buf, sizeof buf, got);  // waits for data
  });
  // Signals the reader three times while it sleeps in the call of the stage.
  auto interrupt = [&](int in_stage) {
    for (int i = 0; i < 3; ++i) {
      bool asleep = false;
      for (int k = 0; k < 20000 && !asleep; ++k) {
        asleep = stage == in_stage && thread_state(tid) == 'S';
        if (!asleep) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      ASSERT_TRUE(asleep) << "stage " << in_stage;
      const int before = g_signals;
      ASSERT_EQ(pthread_kill(reader.native_handle(), SIGUSR1), 0);
      while (g_signals == before) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  };
  interrupt(1);
  // Read and write: never waits itself, even when the reader has gone.
  const int writer = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  EXPECT_GE(writer, 0);
  interrupt(2);
  EXPECT_EQ(::write(writer, "data", 4), 4);
  reader.join();
  ::close(writer);
  sigaction(SIGUSR1, &old, nullptr);

  EXPECT_EQ(g_signals, 6);
  EXPECT_EQ(open_result, 0);
  EXPECT_EQ(read_result, 0);
  EXPECT_EQ(std::string(buf, got), "data");
}

TEST(Shell, StartProgramPassesArgumentsWithoutAShell) {
  testsupport::TempDir dir;
  // Shell syntax in an argument stays part of the file name.
  const std::string name = dir.file("a b; touch injected $(x) `y`");
  plat::ShellResult r = plat::start_program("touch", {name});
  ASSERT_TRUE(r.ok) << r.text;
  ASSERT_TRUE(wait_for_file(name));
  EXPECT_FALSE(fs::exists(dir.file("injected")));

  ASSERT_EQ(mkdir(dir.file("work").c_str(), 0755), 0);
  r = plat::start_program("/usr/bin/touch", {"relative"}, dir.file("work"));
  ASSERT_TRUE(r.ok) << r.text;
  EXPECT_TRUE(wait_for_file(dir.file("work/relative")));
}

TEST(Shell, StartProgramFailuresAreReported) {
  testsupport::TempDir dir;
  write_plain(dir.file("not-executable"), "#!/bin/sh\n");
  ASSERT_EQ(chmod(dir.file("not-executable").c_str(), 0644), 0);
  struct Case {
    const char* what;
    std::string program;
    std::string working_dir;
    int errno_value;
  };
  const std::vector<Case> cases = {
      {"not on PATH", "talvero-no-such-program", "", ENOENT},
      {"missing path", dir.file("missing/prog"), "", ENOENT},
      {"empty name", "", "", ENOENT},
      {"a folder", dir.path(), "", EACCES},
      {"not executable", dir.file("not-executable"), "", EACCES},
      {"missing working folder", "touch", dir.file("nowhere"), ENOENT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    plat::ShellResult r = plat::start_program(c.program, {"x"}, c.working_dir);
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(bool(r));
    EXPECT_EQ(r.error, plat::platform_error_from_errno(c.errno_value));
    EXPECT_FALSE(r.text.empty());
  }
}

TEST(Shell, SplitCommandLine) {
  struct Case {
    std::string line;
    std::vector<std::string> args;
  };
  const std::vector<Case> cases = {
      {"", {}},
      {"   ", {}},
      {"notepad.exe", {"notepad.exe"}},
      {"  prog  a   b ", {"prog", "a", "b"}},
      {"\"C:\\Program Files\\x.exe\" \"two words\" c", {"C:\\Program Files\\x.exe", "two words", "c"}},
      {"C:\\dir\\a.exe C:\\dir\\", {"C:\\dir\\a.exe", "C:\\dir\\"}},
      {"p a\\\"b", {"p", "a\"b"}},             // 1 backslash + quote: literal quote
      {"p a\\\\\"b c\"", {"p", "a\\b c"}},     // 2 backslashes + quote: one backslash, quote groups
      {"p a\\\\\\\"b", {"p", "a\\\"b"}},       // 3: one backslash and a literal quote
      {"p \"a \"\"quoted\"\" b\"", {"p", "a \"quoted\" b"}},
      {"p \"\"", {"p", ""}},
      {"p ab\"c d\"e", {"p", "abc de"}},
      {"p\ta\tb", {"p", "a", "b"}},
      {"p \"unterminated arg", {"p", "unterminated arg"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(plat::split_command_line(c.line), c.args);
  }
}

}  // namespace
