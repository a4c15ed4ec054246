// The ZModem data subpacket reader on any bytes from the line, one subpacket
// after another as the receiver reads them. The first byte sets up the
// record: bit 0 CRC-32, bits 1-2 the block length (as set up, 37, 1, or
// 9000, more than 1K buffers hold), bit 3 8K buffers. Holds for any input: a
// call takes at most the bytes it is given and all of them unless a
// subpacket ends or a cancel comes; no more data is kept than the block
// length and the buffer allow; a subpacket ends well (ZCRCE/G/Q/W, agreeing with the end
// letter read), with a bad check or as too long; the outcome is the same
// whether the bytes come at once, one by one or in random pieces (up to a
// cancel, where the receiver stops reading); and every good subpacket,
// escaped again by this program's encoder, reads back the same.
#include <algorithm>
#include <random>

#include "fuzz/targets/fuzz_targets.h"
#include "zmodem/link_zmodem.h"

namespace fuzz {
namespace {

using namespace zmodem;

struct Setup {
  bool crc32 = false;
  uint32_t block = 0;  // 0: as set up (1024, or 8192 with 8K buffers)
  bool use8k = false;
};

Setup setup_of(uint8_t b) {
  static const uint32_t blocks[4] = {0, 37, 1, 9000};
  return Setup{(b & 1) != 0, blocks[(b >> 1) & 3], (b & 8) != 0};
}

void prepare(TProtocolData& d, const Setup& s) {
  d.Use8K = s.use8k;
  FUZZ_CHECK(InitZmodemData(d) == 0);
  if (s.block) d.BlockLength = s.block;
  d.UseCrc32 = s.crc32;
  StartSubpacket(d);
}

struct Ended {
  int32_t status = 0;
  std::string data;
  size_t at = 0;
  bool operator==(const Ended&) const = default;
};

bool good(int32_t status) { return status >= psGotCrcE && status <= psGotCrcQ; }

uint8_t end_letter(int32_t status) {
  switch (status) {
    case psGotCrcE: return ZCRCE;
    case psGotCrcG: return ZCRCG;
    case psGotCrcQ: return ZCRCQ;
    default: return ZCRCW;
  }
}

template <typename Piece>
std::vector<Ended> read_all(const uint8_t* p, size_t n, const Setup& s, Piece piece) {
  TProtocolData d;
  prepare(d, s);
  const uint32_t limit = std::min(d.BlockLength, d.DataBufferSize);
  std::vector<Ended> ended;
  size_t at = 0;
  while (at < n) {
    const size_t len = std::min(piece(), n - at);
    const ExactBytes chunk(p + at, len);
    bool finished = true;
    const size_t used = ReadSubpacket(d, chunk.data(), chunk.size(), finished);
    FUZZ_CHECK(used <= len);
    FUZZ_CHECK(d.DataLength <= limit);
    at += used;
    if (finished) {
      const int32_t st = d.ProtocolStatus;
      FUZZ_CHECK(good(st) || st == psBlockCheckError || st == psLongPacket);
      if (good(st)) FUZZ_CHECK(d.SubpacketEnd == end_letter(st));
      ended.push_back({st, std::string(reinterpret_cast<const char*>(d.DataBuffer.get()),
                                       d.DataLength),
                       at});
      StartSubpacket(d);
    } else if (d.ProtocolStatus == psCancelRequested) {
      // The receiver stops reading here.
      ended.push_back({psCancelRequested, std::string(), at});
      break;
    } else {
      FUZZ_CHECK(used == len);
    }
  }
  return ended;
}

void check_rebuilt(const Ended& e, const Setup& s) {
  TProtocolData d;
  prepare(d, s);
  const uint32_t n = uint32_t(e.data.size());
  std::vector<uint8_t> out(WorstCaseSubpacket(n) + 1);
  out.back() = 0xA5;
  const uint32_t len = BuildSubpacket(d, reinterpret_cast<const uint8_t*>(e.data.data()), n,
                                      end_letter(e.status), s.crc32, out.data());
  FUZZ_CHECK(len <= WorstCaseSubpacket(n) && out.back() == 0xA5);
  const std::vector<Ended> back = read_all(out.data(), len, s, [&] { return size_t(len); });
  FUZZ_CHECK(!back.empty());
  FUZZ_CHECK(back.front().status == e.status && back.front().data == e.data);
}

}  // namespace

void zmodem_subpacket(const uint8_t* data, size_t size) {
  if (size < 1) return;
  const Setup s = setup_of(data[0]);
  const uint8_t* p = data + 1;
  const size_t n = size - 1;

  const std::vector<Ended> whole = read_all(p, n, s, [&] { return n; });
  FUZZ_CHECK(read_all(p, n, s, [] { return size_t(1); }) == whole);
  std::minstd_rand rng{uint32_t(size)};
  FUZZ_CHECK(read_all(p, n, s, [&] { return size_t(1 + rng() % 9); }) == whole);

  for (const Ended& e : whole)
    if (good(e.status)) check_rebuilt(e, s);
}

std::vector<std::string> zmodem_subpacket_seeds() {
  auto sub = [](uint8_t setup, const std::string& data, uint8_t end) {
    TProtocolData d;
    InitZmodemData(d);
    std::vector<uint8_t> out(WorstCaseSubpacket(uint32_t(data.size())));
    const uint32_t n = BuildSubpacket(d, reinterpret_cast<const uint8_t*>(data.data()),
                                      uint32_t(data.size()), end, setup & 1, out.data());
    return std::string(reinterpret_cast<const char*>(out.data()), n);
  };
  const std::string line = "hello, world\r\n";
  const std::string escaped = bytes("\x18\x10\x11\x13\x90\x91\x93\x7f\xff@\r\0");
  std::string bad = sub(1, line, ZCRCW);
  bad[3] ^= 0x01;
  return {
      "\x01" + sub(1, line, ZCRCG) + sub(1, escaped, ZCRCE),
      std::string(1, '\0') + sub(0, line, ZCRCW),
      "\x01" + sub(1, std::string(), ZCRCQ),
      "\x01" + bad + sub(1, line, ZCRCG),
      "\x03" + sub(1, std::string(40, 'x'), ZCRCG),  // longer than a 37-byte block
      "\x09" + sub(1, std::string(1500, 'y'), ZCRCW),  // fits only 8K buffers
      // An end letter among the check bytes.
      std::string(1, '\0') + sub(0, line, ZCRCG).substr(0, 16) + "\x18h\x18i",
      "\x01" + line + std::string(5, '\x18'),  // a cancel
      "\x01" + sub(1, escaped, ZCRCW).substr(0, 7),  // cut short
  };
}

}  // namespace fuzz
