#pragma once
// Fixtures of the transfer tests: peer programs started on a terminal, a
// relay between two pairs that can flip a byte, a ZModem frame reader for
// scripted peers; pty pairs, socat and file helpers come from tests/support.
#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/bytes.h"
#include "tests/support/files.h"
#include "tests/support/process.h"
#include "tests/support/pty_pair.h"
#include "tests/support/pump.h"
#include "zmodem/link_zmodem.h"

namespace zmtest {

using Bytes = std::vector<uint8_t>;

using testsupport::FileExists;
using testsupport::HaveProgram;
using testsupport::Mtime;
using testsupport::PtyPair;
using testsupport::PumpFor;
using testsupport::PumpUntil;
using testsupport::RandomBytes;
using testsupport::ReadFile;
using testsupport::SetMtime;
using testsupport::SocatPair;
using testsupport::WriteFile;

// Files of every kind a transfer has to carry whole, by name: empty, a lone
// control byte, text, a megabyte at random, every byte value.
std::map<std::string, Bytes> SampleFiles();

// A COM number no other test of this run uses, pointed at path.
int MapComNumber(const std::string& path);

// A program run with its standard input and output on a terminal.
class Peer {
 public:
  Peer(const std::vector<std::string>& argv, const std::string& tty, const std::string& cwd);
  ~Peer();
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;
  bool started() const { return pid_ > 0; }
  // Waits for the exit while serving messages; false on time-out.
  bool Wait(int limit_ms);
  int exit_status() const { return status_; }
  bool exited_ok() const;
  void Kill();
  std::string Log() const;

 private:
  pid_t pid_ = -1;
  int status_ = -1;
  bool reaped_ = false;
  std::string log_;
};

// Copies bytes between two terminals; the byte at offset flip_at of the
// a-to-b direction is inverted once.
class Relay {
 public:
  Relay(const std::string& a, const std::string& b, int64_t flip_at_a_to_b,
        int64_t flip_at_b_to_a);
  ~Relay();
  bool ok() const { return ok_; }
  int flips() const { return flips_.load(); }

 private:
  void Run();
  int fa_ = -1, fb_ = -1;
  int64_t flip_ab_, flip_ba_;
  std::atomic<bool> stop_{false};
  std::atomic<int> flips_{0};
  bool ok_ = false;
  std::thread thread_;
};

// ZModem frames as a scripted peer sees them.
struct Frame {
  bool header = false;
  uint8_t type = 0;  // header type
  uint32_t pos = 0;  // header position (flags as ZP0..ZP3)
  uint8_t zp[4] = {};
  bool hex = false;
  bool crc32 = false;
  Bytes data;       // subpacket data
  uint8_t end = 0;  // subpacket end
  bool good = true;  // subpacket check
};

class FrameReader {
 public:
  FrameReader();
  // The next frame from fd, or nothing after timeout_ms without one. Raw
  // bytes that are no part of a frame are collected in Loose().
  std::optional<Frame> Next(int fd, int timeout_ms);
  // Waits for the given raw text (outside frames).
  bool WaitText(int fd, const std::string& text, int timeout_ms);
  Bytes& Loose() { return loose_; }

 private:
  bool Feed(uint8_t b, Frame& out);
  std::vector<Frame> backlog_;  // frames met while waiting for text
  zmodem::TProtocolData d_;
  bool in_data_ = false;
  Bytes pending_;
  size_t at_ = 0;
  Bytes loose_;
  Bytes header_bytes_;
};

// Frames a scripted peer sends.
Bytes HexFrame(uint8_t type, uint32_t pos_or_flags);
Bytes HexFrameFlags(uint8_t type, uint8_t zp0, uint8_t zp1, uint8_t zp2, uint8_t zp3);
Bytes BinFrame(uint8_t type, uint32_t pos, bool crc32);
Bytes BinFrameFlags(uint8_t type, uint8_t zp0, uint8_t zp1, uint8_t zp2, uint8_t zp3, bool crc32);
Bytes DataFrame(const Bytes& data, uint8_t end, bool crc32, bool break_check = false);

}  // namespace zmtest
