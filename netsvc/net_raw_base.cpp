#include "netsvc/net_raw_base.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "netsvc/net_socket.h"

namespace netsvc {

TNetRawBase::TNetRawBase(plat::Component* owner) : plat::Component(owner), buffer_(8192) {}

TNetRawBase::~TNetRawBase() { CloseSocket(); }

void TNetRawBase::RawBinding() {
  if (fd_ < 0) {
    fd_ = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, Protocol);
    if (fd_ < 0) raise_socket_error(errno);
  }
  int ttl = TTL;
  if (::setsockopt(fd_, IPPROTO_IP, IP_TTL, &ttl, sizeof ttl) < 0) raise_socket_error(errno);
}

int TNetRawBase::RawReceive(uint8_t* buffer, int length, int timeout_ms) {
  if (length <= 0 || !buffer) return 0;
  RawBinding();
  if (timeout_ms < 0) timeout_ms = ReceiveTimeout;
  if (wait_readable(fd_, timeout_ms, nullptr) != WaitResult::Ready) return 0;
  for (;;) {
    ssize_t n = ::recv(fd_, buffer, size_t(length), MSG_DONTWAIT);
    if (n >= 0) return int(n);
    if (errno == EINTR) continue;
    if (errno == EAGAIN) return 0;
    raise_socket_error(errno);
  }
}

void TNetRawBase::RawSendTo(const std::string& host, int port, int length,
                            const uint8_t* buffer) {
  Ipv4Endpoint to = resolve_ipv4(host, uint16_t(port));
  RawBinding();
  sockaddr_in sa = to.sockaddr();
  for (;;) {
    ssize_t n = ::sendto(fd_, buffer, size_t(length), MSG_NOSIGNAL,
                         reinterpret_cast<const sockaddr*>(&sa), sizeof sa);
    if (n >= 0) return;
    if (errno == EINTR) continue;
    raise_socket_error(errno);
  }
}

void TNetRawBase::CloseSocket() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

}  // namespace netsvc
