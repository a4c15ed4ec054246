#pragma once
// Settings a test changes for its own length: each guard puts back what was
// there before, also when an ASSERT ends the test early.
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/msg/message.h"

namespace testsupport {

// Runs a function when the scope ends.
class ScopeExit {
 public:
  explicit ScopeExit(std::function<void()> f) : f_(std::move(f)) {}
  ~ScopeExit() {
    if (f_) f_();
  }
  ScopeExit(const ScopeExit&) = delete;
  ScopeExit& operator=(const ScopeExit&) = delete;

 private:
  std::function<void()> f_;
};

// Sets (or, with nullptr, clears) an environment variable.
class ScopedEnv {
 public:
  ScopedEnv(const std::string& name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name.c_str())) old_ = std::string(old);
    if (value)
      ::setenv(name.c_str(), value, 1);
    else
      ::unsetenv(name.c_str());
  }
  ScopedEnv(const std::string& name, const std::string& value) : ScopedEnv(name, value.c_str()) {}
  ~ScopedEnv() {
    if (old_)
      ::setenv(name_.c_str(), old_->c_str(), 1);
    else
      ::unsetenv(name_.c_str());
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// Takes the error display (plat::show_error) and keeps what it shows; the
// display is unset again at the end.
class ShownErrors {
 public:
  explicit ShownErrors(std::function<void(const std::string&)> also = {}) {
    plat::set_error_display([this, also = std::move(also)](const std::string& text) {
      texts.push_back(text);
      if (also) also(text);
    });
  }
  ~ShownErrors() { plat::set_error_display(nullptr); }
  ShownErrors(const ShownErrors&) = delete;
  ShownErrors& operator=(const ShownErrors&) = delete;

  std::vector<std::string> texts;
};

}  // namespace testsupport
