#include "netsvc/work_trace.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>

namespace netsvc {

TWorkTrace& TWorkTrace::Instance() {
  static TWorkTrace trace;
  return trace;
}

TWorkTrace::TWorkTrace() { fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0); }

TWorkTrace::~TWorkTrace() {
  if (fd_ >= 0) ::close(fd_);
}

void TWorkTrace::TraceLineV(const char* fmt, va_list ap) {
  if (fd_ < 0) return;
  char line[2048];
  int n = snprintf(line, sizeof line, "%08X ", static_cast<unsigned>(gettid()));
  int m = vsnprintf(line + n, sizeof line - static_cast<size_t>(n), fmt, ap);
  if (m < 0) return;
  size_t len = static_cast<size_t>(n) + static_cast<size_t>(m);
  if (len >= sizeof line) len = sizeof line - 1;
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(kTracePort);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  (void)::sendto(fd_, line, len, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&to), sizeof to);
}

void TraceLine(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  TWorkTrace::Instance().TraceLineV(fmt, ap);
  va_end(ap);
}

}  // namespace netsvc
