#include "netsvc/net_socket.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include "platform/files/errors.h"

namespace netsvc {

using plat::net::WSAECONNREFUSED;
using plat::net::WSAEHOSTUNREACH;
using plat::net::WSAENETUNREACH;
using plat::net::WSAENOBUFS;
using plat::net::WSAEWOULDBLOCK;

std::string socket_error_text(int number) {
  std::string text = plat::system_message_text(number);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return "Socket Error # " + std::to_string(number) + "\n" + text;
}

void raise_socket_error(int number) { throw ENetSocketError(number, socket_error_text(number)); }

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
  uint32_t address = 0;
  if (int e = plat::net::resolve_ipv4(host, address)) raise_socket_error(e);
  return Ipv4Endpoint{address, port};
}

WaitResult wait_readable(int fd, int timeout_ms, plat::Event* abort) {
  WaitResult result = WaitResult::TimedOut;
  if (int e = plat::net::wait_readable(fd, timeout_ms, abort, result)) raise_socket_error(e);
  return result;
}

void UdpSocket::open(const Ipv4Endpoint& local) {
  if (int e = socket_.open(AF_INET, SOCK_DGRAM, IPPROTO_UDP)) raise_socket_error(e);
  if (int e = socket_.bind(local.sockaddr())) {
    socket_.close();
    raise_socket_error(e);
  }
}

Ipv4Endpoint UdpSocket::local_endpoint() const {
  sockaddr_in sa{};
  if (int e = socket_.local_address(sa)) raise_socket_error(e);
  return Ipv4Endpoint::from(sa);
}

void UdpSocket::enable_packet_info() {
  if (int e = socket_.set_option(IPPROTO_IP, IP_PKTINFO, 1)) raise_socket_error(e);
}

void UdpSocket::send_to(const Ipv4Endpoint& to, const void* data, size_t len) {
  const int e = socket_.send_to(data, len, to.sockaddr());
  // A lost datagram is what a datagram protocol recovers from: no buffer
  // space, or the ICMP error of an earlier datagram reported here.
  if (e == 0 || e == WSAENOBUFS || e == WSAEWOULDBLOCK || e == WSAECONNREFUSED ||
      e == WSAEHOSTUNREACH || e == WSAENETUNREACH)
    return;
  raise_socket_error(e);
}

int UdpSocket::read_one(void* buf, size_t cap, Ipv4Endpoint* from, uint32_t* dest_address,
                        long& size) {
  sockaddr_in sa{};
  size_t stored = 0, n = 0;
  if (int e = socket_.receive_from(buf, cap, stored, &n, &sa, dest_address)) {
    if (e == WSAEWOULDBLOCK || e == WSAECONNREFUSED || e == WSAEHOSTUNREACH ||
        e == WSAENETUNREACH)
      return e;
    raise_socket_error(e);
  }
  if (from) *from = Ipv4Endpoint::from(sa);
  size = long(n);
  return 0;
}

long UdpSocket::receive(void* buf, size_t cap, Ipv4Endpoint* from, int timeout_ms,
                        plat::Event* abort, WaitResult* result, uint32_t* dest_address) {
  for (;;) {
    WaitResult w = wait_readable(fd(), timeout_ms, abort);
    if (result) *result = w;
    if (w != WaitResult::Ready) return -1;
    // An ICMP error of an earlier send, or a datagram another reader took:
    // the next one.
    long size = 0;
    if (read_one(buf, cap, from, dest_address, size) == 0) return size;
  }
}

long UdpSocket::receive_now(void* buf, size_t cap, Ipv4Endpoint* from) {
  for (;;) {
    long size = 0;
    const int e = read_one(buf, cap, from, nullptr, size);
    if (e == 0) return size;
    if (e == WSAEWOULDBLOCK) return -1;
    // An ICMP error of an earlier send: the next datagram, if any.
  }
}

}  // namespace netsvc
