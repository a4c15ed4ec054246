#include "tests/netsvc/tftp_peers.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <sstream>

#include "netsvc/net_trivial_ftp_base.h"
#include "platform/msg/message.h"

extern char** environ;

namespace nettest {

Bytes random_bytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes b(n);
  size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    uint32_t v = rng();
    b[i] = uint8_t(v);
    b[i + 1] = uint8_t(v >> 8);
    b[i + 2] = uint8_t(v >> 16);
    b[i + 3] = uint8_t(v >> 24);
  }
  for (; i < n; ++i) b[i] = uint8_t(rng());
  return b;
}

bool program_exists(const std::string& path) { return ::access(path.c_str(), X_OK) == 0; }

Child::~Child() { kill_and_wait(); }

Child& Child::operator=(Child&& o) noexcept {
  if (this != &o) {
    kill_and_wait();
    pid_ = o.pid_;
    exit_code_ = o.exit_code_;
    log_path_ = std::move(o.log_path_);
    o.pid_ = -1;
  }
  return *this;
}

bool Child::start(const std::vector<std::string>& argv, const std::string& log_path) {
  log_path_ = log_path;
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, log_path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  posix_spawn_file_actions_adddup2(&fa, 1, 2);
  int rc = posix_spawn(&pid_, args[0], &fa, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) pid_ = -1;
  exit_code_ = -1;
  return rc == 0;
}

bool Child::finished() {
  if (pid_ < 0) return true;
  int st = 0;
  pid_t r = ::waitpid(pid_, &st, WNOHANG);
  if (r == 0) return false;
  exit_code_ = r == pid_ && WIFEXITED(st) ? WEXITSTATUS(st) : 128;
  pid_ = -1;
  return true;
}

bool Child::wait(int timeout_ms) {
  return plat::pump_while([this] { return !finished(); }, timeout_ms);
}

void Child::kill_and_wait() {
  if (pid_ < 0) return;
  ::kill(pid_, SIGKILL);
  int st = 0;
  ::waitpid(pid_, &st, 0);
  pid_ = -1;
}

std::string Child::log() const {
  std::ifstream f(log_path_);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

int free_udp_port() {
  netsvc::UdpSocket s;
  s.open(loopback(0));
  return s.local_endpoint().port;
}

std::string TftpdServer::start(const std::string& dir, const std::string& log_path,
                               const std::vector<std::string>& extra) {
  const std::string prog = "/usr/sbin/in.tftpd";
  if (!program_exists(prog)) return "in.tftpd (tftpd-hpa) is not installed";
  if (::geteuid() != 0) return "in.tftpd needs root to change to its user";
  for (int attempt = 0; attempt < 5; ++attempt) {
    port_ = free_udp_port();
    std::vector<std::string> argv = {prog, "-L", "-4", "-u", "root", "-p", "-c",
                                     "-a", "127.0.0.1:" + std::to_string(port_)};
    argv.insert(argv.end(), extra.begin(), extra.end());
    argv.push_back("-s");
    argv.push_back(dir);
    if (!child_.start(argv, log_path)) return "cannot start in.tftpd";
    // Ready once it answers a request for a file that is not there.
    ScriptedPeer probe;
    for (int i = 0; i < 50; ++i) {
      probe.send(loopback(port_), request(netsvc::TFTP_RRQ, "no-such-probe-file", "octet"));
      if (auto p = probe.receive(100)) {
        if (opcode_of(*p) == netsvc::TFTP_ERROR) return {};
      }
      if (child_.finished()) break;
    }
    child_.kill_and_wait();
  }
  return "in.tftpd did not come up: " + child_.log();
}

ScriptedPeer::ScriptedPeer(const std::string& address) {
  socket_.open(netsvc::resolve_ipv4(address, 0));
}

void ScriptedPeer::send(const netsvc::Ipv4Endpoint& to, const Bytes& packet) {
  socket_.send_to(to, packet.data(), packet.size());
}

std::optional<Bytes> ScriptedPeer::receive(int timeout_ms, netsvc::Ipv4Endpoint* from) {
  // The server under test hands its requests to this thread: serve them meanwhile.
  plat::pump_while(
      [&] { return netsvc::wait_readable(socket_.fd(), 0, nullptr) != netsvc::WaitResult::Ready; },
      timeout_ms);
  Bytes buf(70000);
  long n = socket_.receive(buf.data(), buf.size(), from, 0);
  if (n < 0) return std::nullopt;
  buf.resize(size_t(n));
  return buf;
}

netsvc::Ipv4Endpoint loopback(int port) { return netsvc::resolve_ipv4("127.0.0.1", uint16_t(port)); }

namespace {
void put16(Bytes& b, uint16_t v) {
  b.push_back(uint8_t(v >> 8));
  b.push_back(uint8_t(v));
}
void put_text(Bytes& b, const std::string& s) {
  b.insert(b.end(), s.begin(), s.end());
  b.push_back(0);
}
}  // namespace

Bytes request(uint16_t opcode, const std::string& name, const std::string& mode,
              const std::vector<std::string>& options) {
  Bytes b;
  put16(b, opcode);
  put_text(b, name);
  put_text(b, mode);
  for (const std::string& o : options) put_text(b, o);
  return b;
}

Bytes data_packet(uint16_t block, const Bytes& data) {
  Bytes b;
  put16(b, netsvc::TFTP_DATA);
  put16(b, block);
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

Bytes ack_packet(uint16_t block) {
  Bytes b;
  put16(b, netsvc::TFTP_ACK);
  put16(b, block);
  return b;
}

Bytes error_packet(uint16_t code, const std::string& text) {
  Bytes b;
  put16(b, netsvc::TFTP_ERROR);
  put16(b, code);
  put_text(b, text);
  return b;
}

uint16_t opcode_of(const Bytes& p) { return p.size() < 2 ? 0 : uint16_t(p[0] << 8 | p[1]); }
uint16_t block_of(const Bytes& p) { return p.size() < 4 ? 0 : uint16_t(p[2] << 8 | p[3]); }

std::string error_text_of(const Bytes& p) {
  if (p.size() <= 4) return {};
  std::string s(p.begin() + 4, p.end());
  if (size_t z = s.find('\0'); z != std::string::npos) s.resize(z);
  return s;
}

std::string describe(const Bytes& p) {
  std::ostringstream s;
  switch (opcode_of(p)) {
    case netsvc::TFTP_DATA: s << "DATA " << block_of(p) << " (" << p.size() - 4 << " bytes)"; break;
    case netsvc::TFTP_ACK: s << "ACK " << block_of(p); break;
    case netsvc::TFTP_ERROR: s << "ERROR " << block_of(p) << " \"" << error_text_of(p) << "\""; break;
    case netsvc::TFTP_OACK: {
      s << "OACK";
      for (size_t i = 2; i < p.size(); ++i) s << (p[i] ? char(p[i]) : '|');
      break;
    }
    default: s << "opcode " << opcode_of(p) << " (" << p.size() << " bytes)";
  }
  return s.str();
}

}  // namespace nettest
