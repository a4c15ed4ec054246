#include "netsvc/net_raw_base.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include "netsvc/net_socket.h"

namespace netsvc {

TNetRawBase::TNetRawBase(plat::Component* owner) : plat::Component(owner), buffer_(8192) {}

TNetRawBase::~TNetRawBase() { CloseSocket(); }

void TNetRawBase::RawBinding() {
  if (!socket_.is_open()) {
    if (int e = socket_.open(AF_INET, SOCK_RAW, Protocol)) raise_socket_error(e);
  }
  if (int e = socket_.set_option(IPPROTO_IP, IP_TTL, TTL)) raise_socket_error(e);
}

int TNetRawBase::RawReceive(uint8_t* buffer, int length, int timeout_ms) {
  if (length <= 0 || !buffer) return 0;
  RawBinding();
  if (timeout_ms < 0) timeout_ms = ReceiveTimeout;
  if (wait_readable(socket_.fd(), timeout_ms, nullptr) != WaitResult::Ready) return 0;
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
