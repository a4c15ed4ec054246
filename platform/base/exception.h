#pragma once
// The platform's exception classes: a base with a message text, the
// out-of-memory error and the input/output error with its error number.
#include <cstdint>
#include <exception>
#include <string>
#include <utility>

namespace plat {

class Exception : public std::exception {
 public:
  explicit Exception(std::string message) : message_(std::move(message)) {}

  const std::string& Message() const noexcept { return message_; }
  void SetMessage(std::string message) { message_ = std::move(message); }
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

class EOutOfMemory : public Exception {
 public:
  EOutOfMemory() : Exception("Out of memory") {}
};

// An input/output failure; ErrorCode is the platform error number.
class EInOutError : public Exception {
 public:
  EInOutError(std::string message, int32_t error_code)
      : Exception(std::move(message)), error_code_(error_code) {}
  int32_t ErrorCode() const noexcept { return error_code_; }

 private:
  int32_t error_code_;
};

}  // namespace plat
