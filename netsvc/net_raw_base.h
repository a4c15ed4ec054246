#pragma once
// A raw IPv4 socket: allocated on first use with the current protocol and a
// time-to-live of 128, receives with a time-out, sends one datagram to a host.
// For ICMP without the right to raw sockets it falls back to an ICMP datagram
// socket (the kernel's echo identifier, replies without their IP header,
// which RawReceive puts back with the TTL the kernel reports).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/component.h"
#include "platform/base/exception.h"
#include "platform/net/socket.h"

namespace netsvc {

// Neither a raw socket nor (for ICMP) a datagram socket was allowed: the
// process lacks root or CAP_NET_RAW, and net.ipv4.ping_group_range leaves out
// its groups.
class ENetRawNoRights : public plat::Exception {
 public:
  using plat::Exception::Exception;
};

class TNetRawBase : public plat::Component {
 public:
  explicit TNetRawBase(plat::Component* owner = nullptr);
  ~TNetRawBase() override;

  // Allocates the socket when needed (ENetSocketError when the system refuses
  // it, e.g. without the right to open raw sockets) and sets its TTL.
  void RawBinding();
  // One datagram of up to length bytes within the time-out (negative: the
  // ReceiveTimeout); 0 when nothing came, when length is 0 or less or there
  // is no buffer. Throws ENetSocketError.
  int RawReceive(uint8_t* buffer, int length, int timeout_ms);
  // Resolves the host and sends one datagram; throws ENetSocketError.
  void RawSendTo(const std::string& host, int port, int length, const uint8_t* buffer);
  void CloseSocket();
  bool Allocated() const { return socket_.is_open(); }
  // The socket is an ICMP datagram socket.
  bool Datagram() const { return datagram_; }
  // The echo identifier the kernel puts in a datagram socket's requests.
  uint16_t DatagramIdentifier() const;
  // Tests: never try the raw socket.
  bool PreferDatagram = false;

  // Settings; Protocol takes effect when the socket is next allocated.
  std::string Host;
  int Port = 0;
  int Protocol = 255;
  int ReceiveTimeout = 0;  // ms
  int TTL = 128;

 protected:
  std::vector<uint8_t> buffer_;  // 8192 bytes

 private:
  plat::net::Socket socket_;
  bool datagram_ = false;
};

// The raw client the ICMP client builds on (its settings are public above).
class TNetRawClient : public TNetRawBase {
 public:
  using TNetRawBase::TNetRawBase;
};

}  // namespace netsvc
