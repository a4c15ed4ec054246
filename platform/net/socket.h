#pragma once
// Sockets for the engines that call the system directly (ICMP echo, TFTP): a
// move-only socket, closed with the object, whose every call returns 0 or the
// platform's socket error number (errors.h: 10013 not permitted, 10035 would
// block, 10048 address in use, 10061 refused, 11001 host not found, ...); an
// interrupted system call is repeated, never reported. Sends never raise
// SIGPIPE. Waits for readability can be cut short by an event.
#include <netinet/in.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace plat {
class Event;
}

namespace plat::net {

// Error numbers of the socket library.
constexpr int WSAEWOULDBLOCK = 10035, WSAEINPROGRESS = 10036, WSAENOTSOCK = 10038,
              WSAEINVAL = 10022, WSAHOST_NOT_FOUND = 11001, WSANO_DATA = 11004,
              WSAVERNOTSUPPORTED = 10092, WSANOTINITIALISED = 10093, WSAEFAULT = 10014,
              WSAENETUNREACH = 10051, WSAENOBUFS = 10055, WSAECONNREFUSED = 10061,
              WSAEHOSTUNREACH = 10065;

// What a wait for readability ended with.
enum class WaitResult { Ready, TimedOut, Aborted };

// Waits up to timeout_ms (negative: no limit) until fd can be read. An abort
// event that is set ends the wait first, and stays set. 0, or the error number
// of a failed wait.
int wait_readable(int fd, int timeout_ms, Event* abort, WaitResult& result);

// Dotted IPv4 text or a host name to an IPv4 address (network byte order).
// 0, or the resolver's error number (11001 for an empty or unknown name).
int resolve_ipv4(const std::string& host, uint32_t& address);

class Socket {
 public:
  Socket() = default;
  ~Socket();  // closes; a close error is lost
  Socket(Socket&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  Socket& operator=(Socket&& other) noexcept;
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;

  // A new socket (an open one is closed first), close-on-exec: SOCK_DGRAM
  // for UDP, SOCK_RAW with a protocol number for raw IPv4 (10013 without the
  // right to open one).
  int open(int family, int type, int protocol);
  int close();
  bool is_open() const { return fd_ >= 0; }
  int fd() const { return fd_; }

  int bind(const sockaddr_in& local);
  int local_address(sockaddr_in& local) const;
  // An integer option at the system's level and name (IPPROTO_IP, IP_TTL, ...).
  int set_option(int level, int name, int value);

  // One datagram to the address.
  int send_to(const void* data, size_t length, const sockaddr_in& to);
  int wait_readable(int timeout_ms, Event* abort, WaitResult& result) const {
    return plat::net::wait_readable(fd_, timeout_ms, abort, result);
  }
  // One datagram without waiting (10035 when none is queued). stored receives
  // the bytes put in buffer (at most capacity); size, when given, the
  // datagram's own size (larger when it did not fit); from its sender;
  // dest_address the local address it came to (0 unless IP_PKTINFO is on);
  // ttl its time-to-live (0 unless IP_RECVTTL is on).
  int receive_from(void* buffer, size_t capacity, size_t& stored, size_t* size = nullptr,
                   sockaddr_in* from = nullptr, uint32_t* dest_address = nullptr,
                   int* ttl = nullptr);

 private:
  int fd_ = -1;
};

}  // namespace plat::net
