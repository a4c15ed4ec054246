#include "netsvc/net_raw_base.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

#include "netsvc/net_socket.h"

namespace netsvc {
namespace {

// Socket error numbers: not permitted (EACCES, EPERM), connection reset.
constexpr int kNotPermitted = 10013, kConnectionReset = 10054;

}  // namespace


TNetRawBase::TNetRawBase(plat::Component* owner) : plat::Component(owner), buffer_(8192) {}

TNetRawBase::~TNetRawBase() { CloseSocket(); }

void TNetRawBase::RawBinding() {
  if (!socket_.is_open()) {
    datagram_ = false;
    int e = PreferDatagram && Protocol == IPPROTO_ICMP ? kNotPermitted
                                                       : socket_.open(AF_INET, SOCK_RAW, Protocol);
    if (e == kNotPermitted && Protocol == IPPROTO_ICMP) {
      const int d = socket_.open(AF_INET, SOCK_DGRAM, IPPROTO_ICMP);
      if (d == kNotPermitted)
        throw ENetRawNoRights("ICMP needs root or CAP_NET_RAW (or net.ipv4.ping_group_range "
                              "including the user's group)");
      if (d) raise_socket_error(d);
      datagram_ = true;
      if (int r = socket_.set_option(IPPROTO_IP, IP_RECVTTL, 1)) raise_socket_error(r);
      sockaddr_in any{};
      any.sin_family = AF_INET;
      if (int b = socket_.bind(any)) raise_socket_error(b);
    } else if (e) {
      raise_socket_error(e);
    }
  }
  if (int e = socket_.set_option(IPPROTO_IP, IP_TTL, TTL)) raise_socket_error(e);
}

uint16_t TNetRawBase::DatagramIdentifier() const {
  sockaddr_in sa{};
  if (!datagram_ || socket_.local_address(sa) != 0) return 0;
  // The kernel writes the port's bytes into the identifier field as they
  // stand; identifiers are compared in memory order.
  return sa.sin_port;
}

int TNetRawBase::RawReceive(uint8_t* buffer, int length, int timeout_ms) {
  if (length <= 0 || !buffer) return 0;
  RawBinding();
  if (timeout_ms < 0) timeout_ms = ReceiveTimeout;
  if (wait_readable(socket_.fd(), timeout_ms, nullptr) != WaitResult::Ready) return 0;
  if (datagram_) {
    // The ICMP message alone: an IP header goes before it as a raw socket
    // would deliver it (source, protocol, TTL from the kernel).
    constexpr int kIpHeader = 20;
    if (length <= kIpHeader) return 0;
    sockaddr_in from{};
    size_t got = 0;
    int ttl = 0;
    if (int e = socket_.receive_from(buffer + kIpHeader, size_t(length - kIpHeader), got, nullptr,
                                     &from, nullptr, &ttl)) {
      if (e == plat::net::WSAEWOULDBLOCK) return 0;  // another reader took it
      raise_socket_error(e);
    }
    const int total = kIpHeader + int(got);
    std::memset(buffer, 0, kIpHeader);
    buffer[0] = 0x45;
    buffer[2] = uint8_t(total >> 8);
    buffer[3] = uint8_t(total);
    buffer[8] = uint8_t(ttl);
    buffer[9] = IPPROTO_ICMP;
    std::memcpy(buffer + 12, &from.sin_addr, 4);
    return total;
  }
  size_t stored = 0;
  if (int e = socket_.receive_from(buffer, size_t(length), stored)) {
    if (e == plat::net::WSAEWOULDBLOCK) return 0;  // another reader took it
    raise_socket_error(e);
  }
  return int(stored);
}

void TNetRawBase::RawSendTo(const std::string& host, int port, int length,
                            const uint8_t* buffer) {
  Ipv4Endpoint to = resolve_ipv4(host, uint16_t(port));
  RawBinding();
  if (int e = socket_.send_to(buffer, size_t(length), to.sockaddr())) raise_socket_error(e);
}

void TNetRawBase::CloseSocket() { socket_.close(); }

}  // namespace netsvc
