#pragma once
// Helpers for the TFTP tests: peer programs run as child processes, a
// scripted UDP peer that sends and expects single packets, and file helpers.
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "netsvc/net_socket.h"

#include "tests/support/files.h"

namespace nettest {

using Bytes = std::vector<uint8_t>;

Bytes random_bytes(size_t n, uint32_t seed);
using testsupport::ReadFile;
using testsupport::WriteFile;
bool program_exists(const std::string& path);

// A child process; its output goes to a log file shown by log().
class Child {
 public:
  Child() = default;
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  Child(Child&& o) noexcept { *this = std::move(o); }
  Child& operator=(Child&& o) noexcept;

  bool start(const std::vector<std::string>& argv, const std::string& log_path);
  // Waits for the exit while serving the thread's messages; false on time-out.
  bool wait(int timeout_ms);
  bool finished();
  int exit_code() const { return exit_code_; }
  void kill_and_wait();
  std::string log() const;
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int exit_code_ = -1;
  std::string log_path_;
};

// A free UDP port on 127.0.0.1 (bound and released; the race is harmless here).
int free_udp_port();

// in.tftpd in the foreground on 127.0.0.1:<port>, serving (and creating in) dir.
class TftpdServer {
 public:
  ~TftpdServer() { child_.kill_and_wait(); }
  // Empty on success, else why it could not run.
  std::string start(const std::string& dir, const std::string& log_path,
                    const std::vector<std::string>& extra = {});
  int port() const { return port_; }

 private:
  Child child_;
  int port_ = 0;
};

// A UDP socket for scripting one side of a TFTP exchange.
class ScriptedPeer {
 public:
  explicit ScriptedPeer(const std::string& address = "127.0.0.1");
  void send(const netsvc::Ipv4Endpoint& to, const Bytes& packet);
  // The next datagram within the time-out, from anyone; serves the calling
  // thread's messages while it waits.
  std::optional<Bytes> receive(int timeout_ms, netsvc::Ipv4Endpoint* from = nullptr);
  netsvc::Ipv4Endpoint endpoint() const { return socket_.local_endpoint(); }

 private:
  netsvc::UdpSocket socket_;
};

netsvc::Ipv4Endpoint loopback(int port);

// Packet builders for scripts.
Bytes request(uint16_t opcode, const std::string& name, const std::string& mode,
              const std::vector<std::string>& options = {});
Bytes data_packet(uint16_t block, const Bytes& data);
Bytes ack_packet(uint16_t block);
Bytes error_packet(uint16_t code, const std::string& text);
uint16_t opcode_of(const Bytes& p);
uint16_t block_of(const Bytes& p);
std::string error_text_of(const Bytes& p);
std::string describe(const Bytes& p);

}  // namespace nettest
