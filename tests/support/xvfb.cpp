#include "tests/support/xvfb.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <unistd.h>

#include <chrono>
#include <vector>

#include "tests/support/process.h"

namespace testsupport {

namespace {
constexpr int kChildFd = 3;  // where Xvfb writes its display number
constexpr int kStartLimitMs = 20000;
}  // namespace

Xvfb::Xvfb() {
  if (!HaveProgram("Xvfb")) {
    error_ = "Xvfb is not installed (Debian package xvfb)";
    return;
  }
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    error_ = "no pipe for Xvfb";
    return;
  }
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&fa, fds[1], kChildFd);  // dup2 clears close-on-exec
  const std::vector<std::string> argv = {"Xvfb", "-displayfd", std::to_string(kChildFd), "-screen",
                                         "0", "1600x1000x24", "-nolisten", "tcp", "-noreset"};
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  if (posix_spawnp(&pid_, "Xvfb", &fa, nullptr, args.data(), environ) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&fa);
  close(fds[1]);
  if (pid_ <= 0) {
    close(fds[0]);
    error_ = "Xvfb did not start";
    return;
  }
  std::string got;
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartLimitMs);
  while (got.find('\n') == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{fds[0], POLLIN, 0};
    if (poll(&p, 1, int(left.count())) <= 0) continue;
    char buf[32];
    const ssize_t n = read(fds[0], buf, sizeof buf);
    if (n <= 0) break;  // it ended
    got.append(buf, size_t(n));
  }
  close(fds[0]);
  const size_t nl = got.find('\n');
  if (nl == std::string::npos || nl == 0) {
    error_ = "Xvfb gave no display number";
    StopProcess(pid_);
    pid_ = -1;
    return;
  }
  display_ = ":" + got.substr(0, nl);
}

Xvfb::~Xvfb() { StopProcess(pid_); }

std::string& XvfbMissing() {
  static std::string why;
  return why;
}

}  // namespace testsupport
