#pragma once
// Trace sink of the capture engine: each line is one UDP datagram to
// 127.0.0.1:8908, "%08X " (the calling thread's id) followed by the text.
#include <cstdarg>

namespace netsvc {

constexpr int kTracePort = 8908;

class TWorkTrace {
 public:
  static TWorkTrace& Instance();
  void TraceLineV(const char* fmt, va_list ap);

 private:
  TWorkTrace();
  ~TWorkTrace();
  int fd_ = -1;
};

void TraceLine(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

}  // namespace netsvc
