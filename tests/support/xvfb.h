#pragma once
// An X server of the test process's own: Xvfb on a display it picks itself
// (-displayfd), so test processes running side by side never collide.
#include <sys/types.h>

#include <string>

namespace testsupport {

class Xvfb {
 public:
  Xvfb();  // starts it and waits for its display number
  ~Xvfb();
  Xvfb(const Xvfb&) = delete;
  Xvfb& operator=(const Xvfb&) = delete;

  bool ok() const { return !display_.empty(); }
  // ":N" once it runs.
  const std::string& display() const { return display_; }
  // Why it does not run.
  const std::string& error() const { return error_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
  std::string error_;
};

// Why the GL entry point has no X server; empty while it has one.
std::string& XvfbMissing();

}  // namespace testsupport

// Skips the test with the reason when there is no X server.
#define SKIP_WITHOUT_XVFB()                                          \
  if (!testsupport::XvfbMissing().empty())                          \
  GTEST_SKIP() << "no X server for OpenGL: " << testsupport::XvfbMissing()
