#include "netsvc/net_socket.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/files/errors.h"
#include "platform/threads/sync.h"

namespace netsvc {

std::string socket_error_text(int number) {
  std::string text = plat::system_message_text(number);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return "Socket Error # " + std::to_string(number) + "\n" + text;
}

void raise_socket_error(int err) {
  int number = plat::platform_socket_error_from_errno(err);
  throw ENetSocketError(number, socket_error_text(number));
}

std::string Ipv4Endpoint::address_text() const {
  char buf[INET_ADDRSTRLEN] = {};
  in_addr a{};
  a.s_addr = address;
  ::inet_ntop(AF_INET, &a, buf, sizeof buf);
  return buf;
}

sockaddr_in Ipv4Endpoint::sockaddr() const {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = address;
  sa.sin_port = htons(port);
  return sa;
}

Ipv4Endpoint Ipv4Endpoint::from(const sockaddr_in& sa) {
  return Ipv4Endpoint{sa.sin_addr.s_addr, ntohs(sa.sin_port)};
}

Ipv4Endpoint resolve_ipv4(const std::string& host, uint16_t port) {
  in_addr a{};
  if (::inet_pton(AF_INET, host.c_str(), &a) == 1) return Ipv4Endpoint{a.s_addr, port};
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* res = nullptr;
  int rc = host.empty() ? EAI_NONAME : ::getaddrinfo(host.c_str(), nullptr, &hints, &res);
  if (rc != 0 || !res) {
    if (res) ::freeaddrinfo(res);
    int number = plat::platform_error_from_gai(rc ? rc : EAI_NONAME);
    throw ENetSocketError(number, socket_error_text(number));
  }
  Ipv4Endpoint ep{reinterpret_cast<sockaddr_in*>(res->ai_addr)->sin_addr.s_addr, port};
  ::freeaddrinfo(res);
  return ep;
}

WaitResult wait_readable(int fd, int timeout_ms, plat::Event* abort) {
  pollfd p{fd, POLLIN, 0};
  if (!abort) {
    int r;
    do {
      r = ::poll(&p, 1, timeout_ms < 0 ? -1 : timeout_ms);
    } while (r < 0 && errno == EINTR);
    if (r < 0) raise_socket_error(errno);
    return r == 0 ? WaitResult::TimedOut : WaitResult::Ready;
  }
  plat::Event* events[1] = {abort};
  int r = plat::poll_with_events(std::span<pollfd>(&p, 1), std::span<plat::Event* const>(events, 1),
                                 timeout_ms < 0 ? plat::kInfinite : timeout_ms);
  if (r == 0) {
    abort->set();  // keep it set for the caller's later checks
    return WaitResult::Aborted;
  }
  return r == 1 ? WaitResult::Ready : WaitResult::TimedOut;
}

UdpSocket& UdpSocket::operator=(UdpSocket&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

void UdpSocket::open(const Ipv4Endpoint& local) {
  close();
  fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
  if (fd_ < 0) raise_socket_error(errno);
  sockaddr_in sa = local.sockaddr();
  if (::bind(fd_, reinterpret_cast<const ::sockaddr*>(&sa), sizeof sa) < 0) {
    int err = errno;
    close();
    raise_socket_error(err);
  }
}

void UdpSocket::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

Ipv4Endpoint UdpSocket::local_endpoint() const {
  sockaddr_in sa{};
  socklen_t len = sizeof sa;
  if (::getsockname(fd_, reinterpret_cast<::sockaddr*>(&sa), &len) < 0) raise_socket_error(errno);
  return Ipv4Endpoint::from(sa);
}

void UdpSocket::enable_packet_info() {
  int on = 1;
  if (::setsockopt(fd_, IPPROTO_IP, IP_PKTINFO, &on, sizeof on) < 0) raise_socket_error(errno);
}

void UdpSocket::send_to(const Ipv4Endpoint& to, const void* data, size_t len) {
  sockaddr_in sa = to.sockaddr();
  for (;;) {
    ssize_t n = ::sendto(fd_, data, len, MSG_NOSIGNAL, reinterpret_cast<const ::sockaddr*>(&sa),
                         sizeof sa);
    if (n >= 0) return;
    if (errno == EINTR) continue;
    // A lost datagram is what a datagram protocol recovers from.
    if (errno == ENOBUFS || errno == EAGAIN || errno == ECONNREFUSED || errno == EHOSTUNREACH ||
        errno == ENETUNREACH)
      return;
    raise_socket_error(errno);
  }
}

long UdpSocket::receive(void* buf, size_t cap, Ipv4Endpoint* from, int timeout_ms,
                        plat::Event* abort, WaitResult* result, uint32_t* dest_address) {
  for (;;) {
    WaitResult w = wait_readable(fd_, timeout_ms, abort);
    if (result) *result = w;
    if (w != WaitResult::Ready) return -1;
    sockaddr_in sa{};
    iovec iov{buf, cap};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))];
    msghdr mh{};
    mh.msg_name = &sa;
    mh.msg_namelen = sizeof sa;
    mh.msg_iov = &iov;
    mh.msg_iovlen = 1;
    mh.msg_control = control;
    mh.msg_controllen = sizeof control;
    ssize_t n = ::recvmsg(fd_, &mh, MSG_DONTWAIT | MSG_TRUNC);
    if (n < 0) {
      // An ICMP error of an earlier send, or a datagram another reader took.
      if (errno == EINTR || errno == EAGAIN || errno == ECONNREFUSED || errno == EHOSTUNREACH ||
          errno == ENETUNREACH)
        continue;
      raise_socket_error(errno);
    }
    if (from) *from = Ipv4Endpoint::from(sa);
    if (dest_address) {
      *dest_address = 0;
      for (cmsghdr* c = CMSG_FIRSTHDR(&mh); c; c = CMSG_NXTHDR(&mh, c))
        if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO)
          *dest_address = reinterpret_cast<in_pktinfo*>(CMSG_DATA(c))->ipi_spec_dst.s_addr;
    }
    return long(n);
  }
}

}  // namespace netsvc
