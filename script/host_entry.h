#pragma once
// Host functions are extern "C" and noinline, and nothing thrown inside one
// leaves it: the boundary shows the error's text in a message box and returns
// the failure value, since no C++ exception may pass through script frames.
#include <QString>
#include <cstdint>
#include <algorithm>
#include <exception>

#include "script/script_calls.h"

#define SCRIPT_HOST extern "C" __attribute__((noinline, used))

namespace script {

template <class R, class F>
R Boundary(R failure, F&& body) noexcept {
  try {
    return body();
  } catch (const std::exception& e) {
    try {
      WindowCalls().ShowMessage(QString::fromUtf8(e.what()));
    } catch (...) {
    }
  } catch (...) {
    try {
      WindowCalls().ShowMessage(QStringLiteral("Unknown error"));
    } catch (...) {
    }
  }
  return failure;
}

// A word of a script's variadic list or property value: a 32-bit number when
// its upper half is all 0 or all 1 (tcc zero-extends int varargs, so -1 comes
// as 0xFFFFFFFF), else an address.
inline bool IsNumberWord(uint64_t w) {
  const uint32_t hi = uint32_t(w >> 32);
  return hi == 0 || hi == 0xFFFFFFFFu;
}
inline int32_t WordNumber(uint64_t w) { return int32_t(uint32_t(w)); }

}  // namespace script

#include <cstring>
#include <string>

namespace script {

// Copy rule A: n = min(length, size) bytes, a zero after them when n < size;
// returns n. Nothing for a null buffer or a size <= 0.
inline int CopyRuleA(const std::string& text, char* buf, int size) {
  if (!buf || size <= 0) return 0;
  const int n = int(std::min<size_t>(text.size(), size_t(size)));
  memcpy(buf, text.data(), size_t(n));
  if (n < size) buf[n] = 0;
  return n;
}

}  // namespace script
