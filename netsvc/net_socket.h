#pragma once
// The little socket layer under the ICMP and TFTP code, over platform/net:
// IPv4 endpoints, name resolution, the socket exception with the platform's
// error numbers, and a datagram socket whose waits can be cut short by an event.
//
// Errors: every failed socket call throws ENetSocketError. Its LastError is the
// platform's socket error number (platform/files/errors.h: 10013 no right to a
// raw socket, 10048 port in use, 10049 address not on this machine, 11001
// unknown host, ...), its text "Socket Error # <number>", a line break and the
// platform's message. A datagram lost on the way is no error (no buffer space
// 10055, would block 10035, and the ICMP errors of earlier datagrams 10051,
// 10061, 10065): the protocols above send again.
#include <netinet/in.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/base/exception.h"
#include "platform/net/socket.h"

namespace netsvc {

// A failed socket call. LastError is the platform's socket error number.
class ENetSocketError : public plat::Exception {
 public:
  ENetSocketError(int last_error, const std::string& message)
      : plat::Exception(message), LastError(last_error) {}
  int LastError;
};

// Throws ENetSocketError for a platform socket error number.
[[noreturn]] void raise_socket_error(int number);
// The exception's text for a platform socket error number.
std::string socket_error_text(int number);

struct Ipv4Endpoint {
  uint32_t address = 0;  // network byte order
  uint16_t port = 0;     // host byte order

  std::string address_text() const;
  sockaddr_in sockaddr() const;
  static Ipv4Endpoint from(const sockaddr_in& sa);
  bool operator==(const Ipv4Endpoint&) const = default;
};

// Dotted text or a host name; throws ENetSocketError (kHostNotFound) when the
// name does not resolve to an IPv4 address.
Ipv4Endpoint resolve_ipv4(const std::string& host, uint16_t port);

// What a wait ended with.
using WaitResult = plat::net::WaitResult;

// Waits for readability of fd, up to timeout_ms (negative: no limit); an abort
// event that is set ends the wait first. Throws ENetSocketError when the wait fails.
WaitResult wait_readable(int fd, int timeout_ms, plat::Event* abort);

// A UDP socket, closed by its destructor.
class UdpSocket {
 public:
  UdpSocket() = default;
  UdpSocket(UdpSocket&&) noexcept = default;
  UdpSocket& operator=(UdpSocket&&) noexcept = default;

  // Creates the socket and binds it (port 0: any free port). Throws ENetSocketError.
  void open(const Ipv4Endpoint& local = {});
  // Errors of a close are not reported: nothing is lost with a datagram socket.
  void close() { socket_.close(); }
  bool is_open() const { return socket_.is_open(); }
  int fd() const { return socket_.fd(); }
  Ipv4Endpoint local_endpoint() const;
  // Asks for the destination address of each datagram (receive_with_dest).
  void enable_packet_info();

  // One datagram; throws ENetSocketError except for the errors a datagram
  // send may meet on a live socket (no buffer space, an earlier ICMP error).
  void send_to(const Ipv4Endpoint& to, const void* data, size_t len);
  // One datagram of up to cap bytes after a wait of up to timeout_ms: its size
  // (the datagram's real size when longer than cap), or -1 when the wait timed
  // out or was aborted (result says which). Throws ENetSocketError.
  long receive(void* buf, size_t cap, Ipv4Endpoint* from, int timeout_ms,
               plat::Event* abort = nullptr, WaitResult* result = nullptr,
               uint32_t* dest_address = nullptr);  // local address the datagram came in on
  // A datagram that is waiting now, without a wait: its size as receive gives
  // it, or -1 when none is. Throws ENetSocketError.
  long receive_now(void* buf, size_t cap, Ipv4Endpoint* from);

 private:
  // One datagram read without a wait: 0 with its size, WSAEWOULDBLOCK when
  // none is waiting, or the ICMP error of an earlier send. Throws on others.
  int read_one(void* buf, size_t cap, Ipv4Endpoint* from, uint32_t* dest_address, long& size);

  plat::net::Socket socket_;
};

}  // namespace netsvc
