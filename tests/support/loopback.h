#pragma once
// Plain BSD sockets on 127.0.0.1 as the far end of network tests.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

#include "tests/support/pump.h"

namespace testsupport {

inline sockaddr_in Loopback(int port) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(uint16_t(port));
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return sa;
}

// The local port a socket is bound to.
inline int LocalPort(int fd) {
  sockaddr_in sa{};
  socklen_t len = sizeof sa;
  getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
  return ntohs(sa.sin_port);
}

// A socket bound to 127.0.0.1 on a port of the system's choice; -1 on failure.
inline int BoundSocket(int type, int* port) {
  const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
  sockaddr_in sa = Loopback(0);
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
    if (fd >= 0) ::close(fd);
    return -1;
  }
  *port = LocalPort(fd);
  return fd;
}

// A loopback port nobody listens on at the moment.
inline int FreePort(int type = SOCK_STREAM) {
  int port = 0;
  const int fd = BoundSocket(type, &port);
  if (fd >= 0) ::close(fd);
  return port;
}

// A connected TCP socket to 127.0.0.1:port; -1 when refused.
inline int TcpConnect(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in sa = Loopback(port);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// A TCP listener on a free loopback port, closed with the object.
struct Listener {
  int fd = -1;
  uint16_t port = 0;
  explicit Listener(int backlog = 5) : fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in sa = Loopback(0);
    ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    ::listen(fd, backlog);
    port = uint16_t(LocalPort(fd));
  }
  ~Listener() {
    if (fd >= 0) ::close(fd);
  }
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  // A waiting connection, accepted; -1 when none waits.
  int TryAccept() {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0 ? ::accept(fd, nullptr, nullptr) : -1;
  }
  // Serves messages until a connection comes; -1 after limit_ms.
  int AcceptOne(int limit_ms = 5000) {
    int c = -1;
    PumpUntil([&] { return (c = TryAccept()) >= 0; }, limit_ms);
    return c;
  }
};

}  // namespace testsupport
