#pragma once
// Peer programs for tests and benchmarks: finding them, starting them on a
// terminal, and socat joining two pseudo-terminals.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/files.h"

extern char** environ;

namespace testsupport {

// True when name is an executable somewhere on PATH.
inline bool HaveProgram(const char* name) {
  const char* path = std::getenv("PATH");
  std::stringstream ss(path ? path : "/usr/bin:/bin");
  std::string dir;
  while (std::getline(ss, dir, ':'))
    if (access((dir + "/" + name).c_str(), X_OK) == 0) return true;
  return false;
}

namespace detail {

// Starts argv (looked up on PATH) in cwd with the standard input and output
// that stdio sets up, its standard error into err_path (or /dev/null), in env
// ("NAME=value" entries; empty: this process's environment). The child's id,
// or -1.
template <typename Stdio>
pid_t SpawnWith(const std::vector<std::string>& argv, const std::string& cwd, Stdio stdio,
                const std::string& err_path, const std::vector<std::string>& env) {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
  stdio(fa);
  posix_spawn_file_actions_addopen(&fa, 2, err_path.empty() ? "/dev/null" : err_path.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<char*> envp;
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), env.empty() ? environ : envp.data()) != 0)
    pid = -1;
  posix_spawn_file_actions_destroy(&fa);
  return pid;
}

}  // namespace detail

// Starts argv (looked up on PATH) in cwd, its standard input and output on the
// terminal tty (or /dev/null without one), its standard error into err_path
// (or /dev/null), in env ("NAME=value" entries; empty: this process's
// environment). The child's id, or -1.
inline pid_t Spawn(const std::vector<std::string>& argv, const std::string& cwd,
                   const std::string& tty, const std::string& err_path = std::string(),
                   const std::vector<std::string>& env = {}) {
  return detail::SpawnWith(
      argv, cwd,
      [&tty](posix_spawn_file_actions_t& fa) {
        if (!tty.empty()) {
          posix_spawn_file_actions_addopen(&fa, 0, tty.c_str(), O_RDWR | O_NOCTTY, 0);
          posix_spawn_file_actions_adddup2(&fa, 0, 1);
        } else {
          posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
          posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
        }
      },
      err_path, env);
}

// As Spawn, with the standard input and output on the open descriptor fd (a
// pseudo-terminal's master, which has no path to open).
inline pid_t SpawnOnDescriptor(const std::vector<std::string>& argv, const std::string& cwd,
                               int fd, const std::string& err_path = std::string()) {
  return detail::SpawnWith(
      argv, cwd,
      [fd](posix_spawn_file_actions_t& fa) {
        posix_spawn_file_actions_adddup2(&fa, fd, 0);
        posix_spawn_file_actions_adddup2(&fa, fd, 1);
      },
      err_path, {});
}

// Ends a child: SIGTERM, then SIGKILL after two seconds (a runner may start
// the tests with SIGTERM blocked or ignored, and children inherit that).
inline void StopProcess(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  int st = 0;
  for (int i = 0; i < 200 && waitpid(pid, &st, WNOHANG) == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (waitpid(pid, &st, WNOHANG) == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &st, 0);
  }
}

// socat joining two pseudo-terminals that appear as links a and b.
class SocatPair {
 public:
  SocatPair() {
    std::string tmpl = "/tmp/talvero-socat-XXXXXX";
    if (!mkdtemp(tmpl.data())) return;
    dir_ = tmpl;
    a_ = dir_ + "/a";
    b_ = dir_ + "/b";
    pid_ = Spawn({"socat", "pty,raw,echo=0,link=" + a_, "pty,raw,echo=0,link=" + b_}, "", "",
                 dir_ + "/socat.log");
    if (pid_ <= 0) return;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < until) {
      if (FileExists(a_) && FileExists(b_)) {
        ok_ = true;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  ~SocatPair() {
    StopProcess(pid_);
    if (!dir_.empty()) {
      unlink(a_.c_str());
      unlink(b_.c_str());
      unlink((dir_ + "/socat.log").c_str());
      rmdir(dir_.c_str());
    }
  }
  SocatPair(const SocatPair&) = delete;
  SocatPair& operator=(const SocatPair&) = delete;

  bool ok() const { return ok_; }
  const std::string& a() const { return a_; }
  const std::string& b() const { return b_; }

 private:
  std::string dir_;
  std::string a_, b_;
  pid_t pid_ = -1;
  bool ok_ = false;
};

}  // namespace testsupport
