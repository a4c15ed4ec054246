#include "tests/zmodem/zm_support.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/time/clock.h"

namespace zmtest {

std::map<std::string, Bytes> SampleFiles() {
  Bytes all;
  for (int r = 0; r < 16; ++r)
    for (int b = 0; b < 256; ++b) all.push_back(uint8_t(b));
  return {
      {"empty.bin", {}},
      {"one.bin", {0x18}},
      {"three.txt", RandomBytes(3000, 3)},
      {"random.bin", RandomBytes(1 << 20, 4)},
      {"allbytes.bin", all},
  };
}

int MapComNumber(const std::string& path) {
  static int next = 180;
  const int n = next++;
  setenv(("TALVERO_COM" + std::to_string(n)).c_str(), path.c_str(), 1);
  return n;
}

// ---------------------------------------------------------------- Peer

Peer::Peer(const std::vector<std::string>& argv, const std::string& tty, const std::string& cwd) {
  log_ = cwd + "/../" + argv[0] + "-" + std::to_string(getpid()) + "-" +
         std::to_string(plat::now_ms()) + ".log";
  pid_ = testsupport::Spawn(argv, cwd, tty, log_);
}

Peer::~Peer() {
  Kill();
  unlink(log_.c_str());
}

bool Peer::Wait(int limit_ms) {
  if (pid_ <= 0) return false;
  if (reaped_) return true;
  return PumpUntil(
      [&] {
        int st = 0;
        pid_t r = waitpid(pid_, &st, WNOHANG);
        if (r == pid_) {
          status_ = st;
          reaped_ = true;
        }
        return reaped_;
      },
      limit_ms);
}

bool Peer::exited_ok() const { return reaped_ && WIFEXITED(status_) && WEXITSTATUS(status_) == 0; }

void Peer::Kill() {
  if (pid_ <= 0 || reaped_) return;
  kill(pid_, SIGKILL);
  int st = 0;
  waitpid(pid_, &st, 0);
  status_ = st;
  reaped_ = true;
}

std::string Peer::Log() const {
  std::ifstream f(log_);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// ---------------------------------------------------------------- Relay

Relay::Relay(const std::string& a, const std::string& b, int64_t flip_ab, int64_t flip_ba)
    : flip_ab_(flip_ab), flip_ba_(flip_ba) {
  fa_ = ::open(a.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  fb_ = ::open(b.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (fa_ < 0 || fb_ < 0) return;
  testsupport::SetRaw(fa_);
  testsupport::SetRaw(fb_);
  ok_ = true;
  thread_ = std::thread([this] { Run(); });
}

Relay::~Relay() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  if (fa_ >= 0) ::close(fa_);
  if (fb_ >= 0) ::close(fb_);
}

void Relay::Run() {
  int64_t ab = 0, ba = 0;
  uint8_t buf[4096];
  while (!stop_) {
    pollfd pf[2] = {{fa_, POLLIN, 0}, {fb_, POLLIN, 0}};
    if (::poll(pf, 2, 20) <= 0) continue;
    for (int side = 0; side < 2; ++side) {
      if (!(pf[side].revents & POLLIN)) continue;
      const int from = side == 0 ? fa_ : fb_;
      const int to = side == 0 ? fb_ : fa_;
      ssize_t k = ::read(from, buf, sizeof buf);
      if (k <= 0) continue;
      int64_t& count = side == 0 ? ab : ba;
      const int64_t flip = side == 0 ? flip_ab_ : flip_ba_;
      if (flip >= count && flip < count + k) {
        buf[flip - count] ^= 0xFF;
        ++flips_;
      }
      count += k;
      testsupport::WriteAll(to, buf, size_t(k), 2000);
    }
  }
}

// ---------------------------------------------------------------- frames

FrameReader::FrameReader() {
  d_.Use8K = true;
  zmodem::InitZmodemData(d_);
  d_.ShowStatus = nullptr;
  d_.LogFile = nullptr;
}

bool FrameReader::Feed(uint8_t b, Frame& out) {
  using namespace zmodem;
  if (!in_data_) {
    const uint8_t phase = d_.HeaderPhase;
    d_.LastFrame = 0;
    header_bytes_.push_back(b);
    ReadHeader(d_, &b, 1);
    if (d_.ProtocolStatus == psCancelRequested) {
      out = Frame();
      out.header = true;
      out.type = 0xFF;
      d_.ProtocolStatus = psOK;
      d_.CanCount = 0;
      d_.HeaderPhase = hpWaitPad;
      header_bytes_.clear();
      return true;
    }
    if (d_.HeaderPhase == hpComplete) {
      out = Frame();
      out.header = true;
      out.type = d_.RxHeader[0];
      std::memcpy(out.zp, d_.RxHeader + 1, 4);
      out.pos = RxPosition(d_);
      out.hex = d_.HexHeader;
      out.crc32 = d_.UseCrc32;
      d_.HeaderPhase = hpWaitPad;
      d_.ProtocolStatus = psOK;
      header_bytes_.clear();
      if (out.type == ZFILE || out.type == ZDATA || out.type == ZSINIT) {
        in_data_ = true;
        StartSubpacket(d_);
        d_.SkipCount = out.hex ? 0 : 2;
      }
      return true;
    }
    if (d_.ProtocolStatus == psBlockCheckError) {
      d_.ProtocolStatus = psOK;
      header_bytes_.clear();
    } else if (phase == hpWaitPad && d_.HeaderPhase == hpWaitPad) {
      loose_.insert(loose_.end(), header_bytes_.begin(), header_bytes_.end());
      header_bytes_.clear();
    }
    return false;
  }
  // The CR and LF after a hexadecimal header come before its data.
  if (d_.SkipCount < 2 && d_.DataLength == 0 && d_.DataPhase == 0) {
    const uint8_t c = b & 0x7F;
    if (c == 0x0D || c == 0x0A) {
      ++d_.SkipCount;
      return false;
    }
    if (c == 0x11) return false;
    d_.SkipCount = 2;
  }
  bool finished = false;
  ReadSubpacket(d_, &b, 1, finished);
  if (d_.ProtocolStatus == psCancelRequested) {
    in_data_ = false;
    out = Frame();
    out.header = true;
    out.type = 0xFF;
    d_.ProtocolStatus = psOK;
    d_.CanCount = 0;
    return true;
  }
  if (!finished) return false;
  out = Frame();
  out.data.assign(d_.DataBuffer.get(), d_.DataBuffer.get() + d_.DataLength);
  out.end = d_.SubpacketEnd;
  out.good = d_.ProtocolStatus >= psGotCrcE && d_.ProtocolStatus <= psGotCrcQ;
  if (!out.good || out.end == ZCRCE || out.end == ZCRCW) in_data_ = false;
  StartSubpacket(d_);
  d_.ProtocolStatus = psOK;
  return true;
}

std::optional<Frame> FrameReader::Next(int fd, int timeout_ms) {
  if (!backlog_.empty()) {
    Frame f = backlog_.front();
    backlog_.erase(backlog_.begin());
    return f;
  }
  const uint64_t start = plat::now_ms();
  Frame f;
  for (;;) {
    while (at_ < pending_.size()) {
      if (Feed(pending_[at_++], f)) return f;
    }
    pending_.clear();
    at_ = 0;
    const uint64_t spent = plat::now_ms() - start;
    if (spent >= uint64_t(timeout_ms)) return std::nullopt;
    pollfd pf{fd, POLLIN, 0};
    if (::poll(&pf, 1, int(std::min<uint64_t>(50, uint64_t(timeout_ms) - spent))) <= 0) continue;
    uint8_t buf[4096];
    ssize_t k = ::read(fd, buf, sizeof buf);
    if (k > 0) pending_.assign(buf, buf + k);
  }
}

bool FrameReader::WaitText(int fd, const std::string& text, int timeout_ms) {
  const uint64_t start = plat::now_ms();
  for (;;) {
    std::string seen(loose_.begin(), loose_.end());
    if (seen.find(text) != std::string::npos) return true;
    const uint64_t spent = plat::now_ms() - start;
    if (spent >= uint64_t(timeout_ms)) return false;
    std::vector<Frame> kept;
    kept.swap(backlog_);
    if (auto f = Next(fd, int(std::min<uint64_t>(50, uint64_t(timeout_ms) - spent))))
      kept.push_back(*f);
    backlog_ = std::move(kept);
  }
}

namespace {

void SetTxHeader(zmodem::TProtocolData& d, uint8_t zp0, uint8_t zp1, uint8_t zp2, uint8_t zp3) {
  d.TxHeader[0] = zp0;
  d.TxHeader[1] = zp1;
  d.TxHeader[2] = zp2;
  d.TxHeader[3] = zp3;
}

}  // namespace

Bytes HexFrameFlags(uint8_t type, uint8_t zp0, uint8_t zp1, uint8_t zp2, uint8_t zp3) {
  zmodem::TProtocolData d;
  SetTxHeader(d, zp0, zp1, zp2, zp3);
  uint8_t buf[64];
  uint32_t n = zmodem::BuildHexHeader(d, type, buf);
  return Bytes(buf, buf + n);
}

Bytes HexFrame(uint8_t type, uint32_t pos) {
  return HexFrameFlags(type, uint8_t(pos), uint8_t(pos >> 8), uint8_t(pos >> 16),
                       uint8_t(pos >> 24));
}

Bytes BinFrameFlags(uint8_t type, uint8_t zp0, uint8_t zp1, uint8_t zp2, uint8_t zp3,
                    bool crc32) {
  zmodem::TProtocolData d;
  d.PeerCrc32 = crc32;
  SetTxHeader(d, zp0, zp1, zp2, zp3);
  uint8_t buf[64];
  uint32_t n = zmodem::BuildBinaryHeader(d, type, buf);
  return Bytes(buf, buf + n);
}

Bytes BinFrame(uint8_t type, uint32_t pos, bool crc32) {
  return BinFrameFlags(type, uint8_t(pos), uint8_t(pos >> 8), uint8_t(pos >> 16),
                       uint8_t(pos >> 24), crc32);
}

Bytes DataFrame(const Bytes& data, uint8_t end, bool crc32, bool break_check) {
  zmodem::TProtocolData d;
  Bytes a(zmodem::WorstCaseSubpacket(uint32_t(data.size())));
  uint32_t n = zmodem::BuildSubpacket(d, data.data(), uint32_t(data.size()), end, crc32, a.data());
  a.resize(n);
  if (!break_check) return a;
  // The same subpacket with the check of another end letter.
  const uint8_t other = end == zmodem::ZCRCE ? zmodem::ZCRCG : zmodem::ZCRCE;
  zmodem::TProtocolData d2;
  Bytes b(zmodem::WorstCaseSubpacket(uint32_t(data.size())));
  n = zmodem::BuildSubpacket(d2, data.data(), uint32_t(data.size()), other, crc32, b.data());
  b.resize(n);
  size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
  Bytes out(a.begin(), a.begin() + long(i) + 1);
  out.insert(out.end(), b.begin() + long(i) + 1, b.end());
  return out;
}

}  // namespace zmtest
