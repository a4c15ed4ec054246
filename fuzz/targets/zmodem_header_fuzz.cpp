// The ZModem header reader on any bytes from the line, read as the machines
// read them: call after call, each resuming where the last one stopped. The
// first byte is the frame sent last (ZRPOS makes the reader drop a ZEOF).
// Holds for any input: a call takes at most the bytes it is given and all of
// them unless it stops at a header, a bad check or a cancel; the header
// buffer is never overrun; the headers and errors found are the same whether
// the bytes come at once, one by one or in random pieces; and every header
// found, built again by this program's encoder (hex or binary, CRC-16 or
// CRC-32 as it came), reads back the same from at most 32 bytes.
#include <algorithm>
#include <cstring>
#include <random>

#include "fuzz/targets/fuzz_targets.h"
#include "zmodem/link_zmodem.h"

namespace fuzz {
namespace {

using namespace zmodem;

struct Found {
  int32_t status = 0;
  uint8_t type = 0;
  uint32_t pos = 0;
  bool hex = false, crc32 = false;
  size_t at = 0;  // bytes taken when it was found
  bool operator==(const Found&) const = default;
};

// Reads all the bytes in pieces of the sizes piece() gives.
template <typename Piece>
std::vector<Found> read_all(const uint8_t* p, size_t n, uint8_t last_frame, Piece piece) {
  TProtocolData d;
  FUZZ_CHECK(InitZmodemData(d) == 0);
  d.LastFrame = last_frame;
  std::vector<Found> found;
  uint32_t bad = 0;
  size_t at = 0;
  while (at < n) {
    const size_t len = std::min(piece(), n - at);
    const ExactBytes chunk(p + at, len);
    const size_t used = ReadHeader(d, chunk.data(), chunk.size());
    FUZZ_CHECK(used > 0 && used <= len);
    FUZZ_CHECK(d.HeaderIndex <= sizeof d.HdrBuf);
    FUZZ_CHECK(d.HeaderPhase <= hpComplete);
    at += used;
    if (d.HeaderPhase == hpComplete) {
      FUZZ_CHECK(d.ProtocolStatus == psHeaderComplete);
      FUZZ_CHECK(std::memcmp(d.RxHeader, d.HdrBuf, 5) == 0);
      FUZZ_CHECK(d.FramePos == RxPosition(d) && d.LastFrame == d.RxHeader[0]);
      found.push_back({psHeaderComplete, d.RxHeader[0], d.FramePos, d.HexHeader, d.UseCrc32, at});
      d.HeaderPhase = hpWaitPad;  // as the machine does before it reads on
    } else if (d.ProtocolStatus == psBlockCheckError || d.ProtocolStatus == psCancelRequested) {
      if (d.ProtocolStatus == psBlockCheckError) ++bad;
      FUZZ_CHECK(d.HeaderPhase == hpWaitPad || d.ProtocolStatus == psCancelRequested);
      found.push_back({d.ProtocolStatus, 0, 0, false, false, at});
    } else {
      FUZZ_CHECK(d.ProtocolStatus == psHeaderPartial && used == len);
    }
  }
  FUZZ_CHECK(d.TotalErrors == bad);
  return found;
}

void check_rebuilt(const Found& f) {
  TProtocolData d;
  FUZZ_CHECK(InitZmodemData(d) == 0);
  d.PeerCrc32 = f.crc32;
  SetTxPosition(d, f.pos);
  uint8_t out[64];
  const uint32_t n = f.hex ? BuildHexHeader(d, f.type, out) : BuildBinaryHeader(d, f.type, out);
  FUZZ_CHECK(n <= 32);  // what the senders' buffers hold
  const std::vector<Found> back = read_all(out, n, 0, [&] { return size_t(n); });
  FUZZ_CHECK(!back.empty());
  const Found& b = back.front();
  FUZZ_CHECK(b.status == psHeaderComplete && b.type == f.type && b.pos == f.pos);
  FUZZ_CHECK(b.hex == f.hex && b.crc32 == f.crc32);
}

}  // namespace

void zmodem_header(const uint8_t* data, size_t size) {
  if (size < 1) return;
  const uint8_t last_frame = data[0] % 20;
  const uint8_t* p = data + 1;
  const size_t n = size - 1;

  const std::vector<Found> whole = read_all(p, n, last_frame, [&] { return n; });
  FUZZ_CHECK(read_all(p, n, last_frame, [] { return size_t(1); }) == whole);
  std::minstd_rand rng{uint32_t(size)};
  FUZZ_CHECK(read_all(p, n, last_frame, [&] { return size_t(1 + rng() % 7); }) == whole);

  for (const Found& f : whole)
    if (f.status == psHeaderComplete) check_rebuilt(f);
}

std::vector<std::string> zmodem_header_seeds() {
  // The frame sent last, then the line.
  auto header = [](bool hex, bool crc32, uint8_t type, uint32_t pos) {
    TProtocolData d;
    InitZmodemData(d);
    d.PeerCrc32 = crc32;
    SetTxPosition(d, pos);
    uint8_t out[64];
    const uint32_t n = hex ? BuildHexHeader(d, type, out) : BuildBinaryHeader(d, type, out);
    return std::string(reinterpret_cast<const char*>(out), n);
  };
  const std::string none(1, '\0');
  std::string bad_hex = header(true, false, ZRPOS, 0);
  bad_hex[bad_hex.size() - 4] ^= 1;  // a digit of the check
  std::string bad_bin = header(false, true, ZDATA, 0x11181390);
  bad_bin.back() ^= 0x20;
  return {
      none + header(true, false, ZRINIT, 0x23000000),
      none + header(false, false, ZDATA, 256),
      none + header(false, true, ZFILE, 0),
      none + header(false, true, ZDATA, 0x11181390),  // bytes that are escaped
      none + bad_hex + header(true, false, ZRPOS, 4096),
      none + bad_bin,
      std::string(1, char(ZRPOS)) + header(true, false, ZEOF, 0) + header(true, false, ZACK, 1),
      none + "noise *" + header(true, false, ZFIN, 0).substr(0, 12) + "\x11\x13" +
          header(true, false, ZFIN, 0).substr(12),
      none + "**\x18Z**\x18" + std::string(5, '\x18'),  // unknown kind, then a cancel
      none + header(false, false, ZDATA, 7).substr(0, 6) + "\x18h",  // an end letter inside
  };
}

}  // namespace fuzz
