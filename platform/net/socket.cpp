#include "platform/net/socket.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <span>

#include "platform/files/errors.h"
#include "platform/threads/sync.h"

namespace plat::net {
namespace {

int socket_error() { return platform_socket_error_from_errno(errno); }

}  // namespace

int wait_readable(int fd, int timeout_ms, Event* abort, WaitResult& result) {
  pollfd p{fd, POLLIN, 0};
  if (!abort) {
    int r;
    do {
      r = ::poll(&p, 1, timeout_ms < 0 ? -1 : timeout_ms);
    } while (r < 0 && errno == EINTR);
    if (r < 0) {
      result = WaitResult::TimedOut;
      return socket_error();
    }
    result = r == 0 ? WaitResult::TimedOut : WaitResult::Ready;
    return 0;
  }
  Event* events[1] = {abort};
  const int r = poll_with_events(std::span<pollfd>(&p, 1), std::span<Event* const>(events, 1),
                                 timeout_ms < 0 ? kInfinite : timeout_ms);
  if (r == 0) {
    abort->set();  // an auto-reset event was consumed by the wait
    result = WaitResult::Aborted;
  } else {
    result = r == 1 ? WaitResult::Ready : WaitResult::TimedOut;
  }
  return 0;
}

int resolve_ipv4(const std::string& host, uint32_t& address) {
  address = 0;
  in_addr a{};
  if (::inet_pton(AF_INET, host.c_str(), &a) == 1) {
    address = a.s_addr;
    return 0;
  }
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* res = nullptr;
  const int rc = host.empty() ? EAI_NONAME : ::getaddrinfo(host.c_str(), nullptr, &hints, &res);
  if (rc != 0 || !res) {
    if (res) ::freeaddrinfo(res);
    return platform_error_from_gai(rc ? rc : EAI_NONAME);
  }
  address = reinterpret_cast<sockaddr_in*>(res->ai_addr)->sin_addr.s_addr;
  ::freeaddrinfo(res);
  return 0;
}

Socket::~Socket() { close(); }

Socket& Socket::operator=(Socket&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

int Socket::open(int family, int type, int protocol) {
  close();
  fd_ = ::socket(family, type | SOCK_CLOEXEC, protocol);
  return fd_ < 0 ? socket_error() : 0;
}

int Socket::close() {
  if (fd_ < 0) return 0;
  const int r = ::close(fd_);
  fd_ = -1;
  return r == 0 ? 0 : socket_error();
}

int Socket::bind(const sockaddr_in& local) {
  return ::bind(fd_, reinterpret_cast<const sockaddr*>(&local), sizeof local) == 0 ? 0
                                                                                  : socket_error();
}

int Socket::local_address(sockaddr_in& local) const {
  local = {};
  socklen_t len = sizeof local;
  return ::getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &len) == 0 ? 0 : socket_error();
}

int Socket::set_option(int level, int name, int value) {
  return ::setsockopt(fd_, level, name, &value, sizeof value) == 0 ? 0 : socket_error();
}

int Socket::send_to(const void* data, size_t length, const sockaddr_in& to) {
  for (;;) {
    const ssize_t n = ::sendto(fd_, data, length, MSG_NOSIGNAL,
                               reinterpret_cast<const sockaddr*>(&to), sizeof to);
    if (n >= 0) return 0;
    if (errno != EINTR) return socket_error();
  }
}

int Socket::receive_from(void* buffer, size_t capacity, size_t& stored, size_t* size,
                         sockaddr_in* from, uint32_t* dest_address, int* ttl) {
  stored = 0;
  if (size) *size = 0;
  if (dest_address) *dest_address = 0;
  if (ttl) *ttl = 0;
  sockaddr_in sa{};
  iovec iov{buffer, capacity};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo)) + CMSG_SPACE(sizeof(int))];
  msghdr mh{};
  mh.msg_name = &sa;
  mh.msg_namelen = sizeof sa;
  mh.msg_iov = &iov;
  mh.msg_iovlen = 1;
  mh.msg_control = control;
  mh.msg_controllen = sizeof control;
  ssize_t n;
  do {
    n = ::recvmsg(fd_, &mh, MSG_DONTWAIT | MSG_TRUNC);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return socket_error();
  stored = size_t(n) < capacity ? size_t(n) : capacity;
  if (size) *size = size_t(n);
  if (from) *from = sa;
  for (cmsghdr* c = CMSG_FIRSTHDR(&mh); c; c = CMSG_NXTHDR(&mh, c)) {
    if (c->cmsg_level != IPPROTO_IP) continue;
    if (dest_address && c->cmsg_type == IP_PKTINFO)
      *dest_address = reinterpret_cast<in_pktinfo*>(CMSG_DATA(c))->ipi_spec_dst.s_addr;
    if (ttl && c->cmsg_type == IP_TTL) std::memcpy(ttl, CMSG_DATA(c), sizeof *ttl);
  }
  return 0;
}

}  // namespace plat::net
