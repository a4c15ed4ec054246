#include <gtest/gtest.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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
#include "platform/files/exclusive.h"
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

TEST(Exclusive, SecondOpenIsASharingViolation) {
  testsupport::TempDir dir;
  const std::string path = dir.file("Rec.txt");
  int err = -1;
  int fd = plat::open_exclusive(path, O_RDWR | O_CREAT, 0644, &err);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(err, 0);
  ASSERT_EQ(write(fd, "held", 4), 4);

  for (int flags : {O_RDONLY, O_RDWR | O_TRUNC, O_WRONLY | O_CREAT | O_TRUNC}) {
    SCOPED_TRACE(flags);
    err = 0;
    EXPECT_EQ(plat::open_exclusive(path, flags, 0644, &err), -1);
    EXPECT_EQ(err, plat::kErrorSharingViolation);
  }
  EXPECT_EQ(slurp(path), "held") << "a refused open must not truncate";

  close(fd);
  fd = plat::open_exclusive(path, O_RDWR | O_TRUNC, 0, &err);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(slurp(path), "") << "O_TRUNC applies once the lock is held";
  EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
  close(fd);

  EXPECT_EQ(plat::open_exclusive(dir.file("none"), O_RDONLY, 0, &err), -1);
  EXPECT_EQ(err, plat::platform_error_from_errno(ENOENT));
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
