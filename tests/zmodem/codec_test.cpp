// The ZModem codec as scripts of bytes: headers and subpackets read whole, byte
// by byte and in random splits; the checks against published check values;
// escaping, including CR after "@" and EscapeAll.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "zmodem/link_zmodem.h"

using namespace zmodem;

namespace {

using Bytes = std::vector<uint8_t>;

Bytes B(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Reference checks computed bit by bit, independent of the engine's tables.
uint16_t RefCrc16(const Bytes& data) {
  uint16_t crc = 0;
  for (uint8_t b : data) {
    crc ^= uint16_t(b << 8);
    for (int k = 0; k < 8; ++k) crc = uint16_t((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
  }
  return crc;
}

uint32_t RefCrc32(const Bytes& data) {
  uint32_t crc = 0xFFFFFFFFu;
  for (uint8_t b : data) {
    crc ^= b;
    for (int k = 0; k < 8; ++k) crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
  }
  return ~crc;
}

// The minimal escaping every ZModem sender applies.
void PutEsc(Bytes& out, uint8_t b) {
  if (b == 0x18 || b == 0x10 || b == 0x11 || b == 0x13 || b == 0x90 || b == 0x91 || b == 0x93) {
    out.push_back(0x18);
    out.push_back(b ^ 0x40);
  } else {
    out.push_back(b);
  }
}

std::string Hex2(uint8_t b) {
  static const char* d = "0123456789abcdef";
  return std::string{d[b >> 4], d[b & 15]};
}

Bytes HexHeader(uint8_t type, uint32_t pos, bool break_crc = false) {
  Bytes body = {type, uint8_t(pos), uint8_t(pos >> 8), uint8_t(pos >> 16), uint8_t(pos >> 24)};
  uint16_t crc = RefCrc16(body);
  if (break_crc) crc ^= 1;
  std::string s = "**\x18" "B";
  for (uint8_t b : body) s += Hex2(b);
  s += Hex2(uint8_t(crc >> 8)) + Hex2(uint8_t(crc));
  s += "\r\x8a\x11";
  return B(s);
}

Bytes BinHeader(uint8_t type, uint32_t pos, bool crc32, bool break_crc = false) {
  Bytes body = {type, uint8_t(pos), uint8_t(pos >> 8), uint8_t(pos >> 16), uint8_t(pos >> 24)};
  Bytes out = {'*', 0x18, uint8_t(crc32 ? 'C' : 'A')};
  for (uint8_t b : body) PutEsc(out, b);
  if (crc32) {
    uint32_t crc = RefCrc32(body);
    if (break_crc) crc ^= 0x100;
    for (int i = 0; i < 4; ++i) PutEsc(out, uint8_t(crc >> (8 * i)));
  } else {
    uint16_t crc = RefCrc16(body);
    if (break_crc) crc ^= 0x100;
    PutEsc(out, uint8_t(crc >> 8));
    PutEsc(out, uint8_t(crc));
  }
  return out;
}

Bytes Subpacket(const Bytes& data, uint8_t end, bool crc32, bool break_crc = false) {
  Bytes out;
  for (uint8_t b : data) PutEsc(out, b);
  out.push_back(0x18);
  out.push_back(end);
  Bytes covered = data;
  covered.push_back(end);
  if (crc32) {
    uint32_t crc = RefCrc32(covered);
    if (break_crc) crc ^= 1;
    for (int i = 0; i < 4; ++i) PutEsc(out, uint8_t(crc >> (8 * i)));
  } else {
    uint16_t crc = RefCrc16(covered);
    if (break_crc) crc ^= 1;
    PutEsc(out, uint8_t(crc >> 8));
    PutEsc(out, uint8_t(crc));
  }
  return out;
}

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

struct Record {
  Record() {
    EXPECT_EQ(0, InitZmodemData(d));
    d.MsgWindow = 0;
  }
  TProtocolData d;
};

// What the header reader reports after a script, fed in the given pieces.
struct HeaderOutcome {
  int32_t status = 0;
  uint8_t type = 0;
  uint32_t pos = 0;
  bool hex = false;
  bool crc32 = false;
  uint32_t total_errors = 0;
  size_t consumed = 0;
  bool operator==(const HeaderOutcome&) const = default;
};

HeaderOutcome ReadHeaderIn(const Bytes& script, const std::vector<size_t>& pieces,
                           uint8_t last_frame = 0) {
  Record r;
  r.d.LastFrame = last_frame;
  HeaderOutcome o;
  size_t at = 0;
  for (size_t len : pieces) {
    size_t n = std::min(len, script.size() - at);
    size_t used = ReadHeader(r.d, script.data() + at, n);
    at += used;
    o.consumed = at;
    if (r.d.HeaderPhase == hpComplete || r.d.ProtocolStatus == psCancelRequested ||
        r.d.ProtocolStatus == psBlockCheckError)
      break;
    if (used < n) break;
  }
  o.status = r.d.ProtocolStatus;
  o.total_errors = r.d.TotalErrors;
  if (r.d.HeaderPhase == hpComplete) {
    o.type = r.d.RxHeader[0];
    o.pos = RxPosition(r.d);
    o.hex = r.d.HexHeader;
    o.crc32 = r.d.UseCrc32;
  }
  return o;
}

std::vector<size_t> Whole(const Bytes& s) { return {s.size()}; }
std::vector<size_t> OneByOne(const Bytes& s) { return std::vector<size_t>(s.size(), 1); }
std::vector<size_t> RandomSplit(const Bytes& s, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<size_t> v;
  size_t left = s.size();
  while (left > 0) {
    size_t n = std::min<size_t>(left, 1 + rng() % 5);
    v.push_back(n);
    left -= n;
  }
  return v;
}

}  // namespace

TEST(ZmodemChecks, PublishedCheckValues) {
  const Bytes nine = B("123456789");
  // Two zero bytes fed after the data give the CRC-16/XMODEM value.
  EXPECT_EQ(0x31C3, Crc16Of(nine.data(), nine.size()));
  uint16_t crc16 = 0;
  for (uint8_t b : nine) crc16 = UpdateCrc16(b, crc16);
  crc16 = UpdateCrc16(0, UpdateCrc16(0, crc16));
  EXPECT_EQ(0x31C3, crc16);
  EXPECT_EQ(0xCBF43926u, ~Crc32Of(nine.data(), nine.size()));
  // The receiver's view: data followed by its check leaves 0 (CRC-16) or the
  // residue (CRC-32).
  Bytes with16 = nine;
  with16.push_back(0x31);
  with16.push_back(0xC3);
  uint16_t r16 = 0;
  for (uint8_t b : with16) r16 = UpdateCrc16(b, r16);
  EXPECT_EQ(0, r16);
  Bytes with32 = nine;
  for (int i = 0; i < 4; ++i) with32.push_back(uint8_t(0xCBF43926u >> (8 * i)));
  EXPECT_EQ(0xDEBB20E3u, Crc32Of(with32.data(), with32.size()));
}

TEST(ZmodemHeaderReader, ScriptsGiveTheSameOutcomeInAnySplit) {
  struct Case {
    const char* name;
    Bytes script;
    HeaderOutcome want;
    uint8_t last_frame = 0;
  };
  const Bytes zrqinit = B(std::string("**\x18" "B00000000000000\r\x8a\x11", 21));
  const std::vector<Case> cases = {
      {"ZRQINIT as every sender sends it", zrqinit,
       {psHeaderComplete, ZRQINIT, 0, true, false, 0, 18}},
      {"hex ZRPOS after noise, XON and a doubled pad",
       Cat({B("rz\r\x11garbage*"), HexHeader(ZRPOS, 0x12345678)}),
       {psHeaderComplete, ZRPOS, 0x12345678, true, false, 0, 0}},
      {"hex header with a broken check", HexHeader(ZRINIT, 0x23000000, true),
       {psBlockCheckError, 0, 0, false, false, 1, 18}},
      {"binary CRC-16 header whose position needs escaping", BinHeader(ZDATA, 0x18131011, false),
       {psHeaderComplete, ZDATA, 0x18131011, false, false, 0, 0}},
      {"binary CRC-32 header", BinHeader(ZFILE, 0x03000000, true),
       {psHeaderComplete, ZFILE, 0x03000000, false, true, 0, 0}},
      {"binary CRC-32 header with a broken check", BinHeader(ZEOF, 3000, true, true),
       {psBlockCheckError, 0, 0, false, false, 1, 0}},
      {"an unknown kind letter is ignored", Cat({B("*\x18Z"), HexHeader(ZACK, 7)}),
       {psHeaderComplete, ZACK, 7, true, false, 0, 0}},
      {"five CAN cancel while waiting", B("**\x18\x18\x18\x18\x18"),
       {psCancelRequested, 0, 0, false, false, 0, 7}},
      {"four CAN and a byte do not", Cat({B("\x18\x18\x18\x18x"), HexHeader(ZFIN, 0)}),
       {psHeaderComplete, ZFIN, 0, true, false, 0, 0}},
      {"ZEOF right after our ZRPOS is dropped",
       Cat({BinHeader(ZEOF, 100, true), HexHeader(ZRPOS, 50)}),
       {psHeaderComplete, ZRPOS, 50, true, false, 0, 0}, ZRPOS},
  };
  for (const Case& c : cases) {
    HeaderOutcome want = c.want;
    HeaderOutcome whole = ReadHeaderIn(c.script, Whole(c.script), c.last_frame);
    if (want.consumed == 0) want.consumed = c.script.size();
    // A complete hexadecimal header leaves its CR, LF and XON unread.
    if (want.status == psHeaderComplete && want.hex && c.script.size() >= 3 &&
        c.want.consumed == 0)
      want.consumed = c.script.size() - 3;
    EXPECT_EQ(want, whole) << c.name;
    EXPECT_EQ(want, ReadHeaderIn(c.script, OneByOne(c.script), c.last_frame)) << c.name;
    for (uint32_t seed = 1; seed <= 20; ++seed)
      EXPECT_EQ(want, ReadHeaderIn(c.script, RandomSplit(c.script, seed), c.last_frame))
          << c.name << " seed " << seed;
  }
}

TEST(ZmodemHeaderReader, OurOwnHeadersReadBack) {
  Record w;
  for (bool crc32 : {false, true}) {
    for (uint8_t type : {ZRINIT, ZFILE, ZDATA, ZEOF, ZRPOS, ZACK, ZFIN}) {
      for (uint32_t pos : {0u, 1u, 0x0D400D40u, 0x18181818u, 0xFFFFFFFFu}) {
        w.d.PeerCrc32 = crc32;
        SetTxPosition(w.d, pos);
        uint8_t buf[64];
        for (bool hex : {false, true}) {
          uint32_t n = hex ? BuildHexHeader(w.d, type, buf) : BuildBinaryHeader(w.d, type, buf);
          Bytes frame(buf, buf + n);
          HeaderOutcome o = ReadHeaderIn(frame, OneByOne(frame));
          EXPECT_EQ(psHeaderComplete, o.status);
          EXPECT_EQ(type, o.type);
          EXPECT_EQ(pos, o.pos);
          EXPECT_EQ(hex, o.hex);
          if (!hex) {
            EXPECT_EQ(crc32, o.crc32);
          }
        }
      }
    }
  }
}

TEST(ZmodemHeaderWriter, HexHeadersHaveTheStandardForm) {
  Record w;
  uint8_t buf[64];
  std::memset(w.d.TxHeader, 0, 4);
  uint32_t n = BuildHexHeader(w.d, ZRQINIT, buf);
  EXPECT_EQ(Bytes(B(std::string("**\x18" "B00000000000000\r\x8a\x11", 21))), Bytes(buf, buf + n));
  // ZFIN and ZACK end without XON.
  n = BuildHexHeader(w.d, ZFIN, buf);
  EXPECT_EQ(20u, n);
  EXPECT_EQ(0x8A, buf[n - 1]);
  SetTxPosition(w.d, 0x23);
  n = BuildHexHeader(w.d, ZRINIT, buf);
  Bytes want = HexHeader(ZRINIT, 0x23);
  EXPECT_EQ(want, Bytes(buf, buf + n));
}

TEST(ZmodemSubpacketReader, ScriptsOfSubpackets) {
  struct Case {
    const char* name;
    bool crc32;
    Bytes data;    // what the sender meant
    Bytes script;  // what reaches the reader
    int32_t status;
    bool finished;
  };
  Bytes all(256);
  for (int i = 0; i < 256; ++i) all[size_t(i)] = uint8_t(i);
  Bytes k1024(1024, 0x5A), k1025(1025, 0x5A);
  const Bytes rub = Subpacket(Bytes{0x7F, 0xFF, 'x'}, ZCRCE, true);
  const Bytes rub_tail(rub.begin() + 3, rub.end());  // after the three plain data bytes
  const std::vector<Case> cases = {
      {"ZCRCG, CRC-32, every byte value", true, all, Subpacket(all, ZCRCG, true), psGotCrcG, true},
      {"ZCRCE, CRC-16", false, all, Subpacket(all, ZCRCE, false), psGotCrcE, true},
      {"ZCRCW empty", true, {}, Subpacket({}, ZCRCW, true), psGotCrcW, true},
      {"ZCRCQ", true, B("abc"), Subpacket(B("abc"), ZCRCQ, true), psGotCrcQ, true},
      {"broken check", true, all, Subpacket(all, ZCRCG, true, true), psBlockCheckError, true},
      {"a full 1024-byte block", true, k1024, Subpacket(k1024, ZCRCG, true), psGotCrcG, true},
      {"1025 bytes is too long", true, {}, Subpacket(k1025, ZCRCG, true), psLongPacket, true},
      {"ZRUB0 and ZRUB1 and flow bytes skipped", true, Bytes{0x7F, 0xFF, 'x'},
       Cat({Bytes{0x18, 'l', 0x11, 0x18, 0x13, 'm', 0x91, 'x'}, rub_tail}),
       psGotCrcE, true},
      {"five CAN inside the data", true, {}, Cat({B("abc"), Bytes(5, 0x18)}), psCancelRequested,
       false},
  };
  for (const Case& c : cases) {
    for (int mode = 0; mode < 3; ++mode) {
      Record r;
      r.d.UseCrc32 = c.crc32;
      r.d.ProtocolStatus = psOK;
      StartSubpacket(r.d);
      std::vector<size_t> pieces =
          mode == 0 ? Whole(c.script) : mode == 1 ? OneByOne(c.script) : RandomSplit(c.script, 7);
      bool finished = false;
      size_t at = 0;
      for (size_t len : pieces) {
        at += ReadSubpacket(r.d, c.script.data() + at, len, finished);
        if (finished || r.d.ProtocolStatus == psCancelRequested) break;
      }
      EXPECT_EQ(c.status, r.d.ProtocolStatus) << c.name << " mode " << mode;
      EXPECT_EQ(c.finished, finished) << c.name << " mode " << mode;
      if (c.status >= psGotCrcE && c.status <= psGotCrcQ) {
        EXPECT_EQ(c.data, Bytes(r.d.DataBuffer.get(), r.d.DataBuffer.get() + r.d.DataLength))
            << c.name;
        EXPECT_EQ(0u, r.d.BlockErrors);
      }
      if (c.status == psBlockCheckError || c.status == psLongPacket) {
        EXPECT_EQ(1u, r.d.BlockErrors) << c.name;
        EXPECT_EQ(1u, r.d.TotalErrors) << c.name;
      }
    }
  }
}

TEST(ZmodemEscaping, TheRulesByteByByte) {
  struct Case {
    bool escape_all;
    uint8_t prev;
    uint8_t b;
    bool escaped;
  };
  const std::vector<Case> cases = {
      {false, 'A', 0x0D, false}, {false, '@', 0x0D, true},  {false, 0xC0, 0x8D, true},
      {false, '@', 0x8D, true},  {false, 'x', 0x8D, false}, {false, 0, 0x10, true},
      {false, 0, 0x11, true},    {false, 0, 0x13, true},    {false, 0, 0x18, true},
      {false, 0, 0x90, true},    {false, 0, 0x91, true},    {false, 0, 0x93, true},
      {false, 0, 0x00, false},   {false, 0, 0x12, false},   {false, 0, 0x7F, false},
      {false, 0, 0xFF, false},   {false, 0, '*', false},
  };
  Record r;
  for (const Case& c : cases) {
    r.d.EscapeAll = c.escape_all;
    EXPECT_EQ(c.escaped, NeedsEscape(r.d, c.b, c.prev))
        << int(c.b) << " after " << int(c.prev);
  }
  r.d.EscapeAll = true;
  for (int b = 0; b < 256; ++b) {
    bool control = (b & 0x60) == 0;
    bool always = b == 0x10 || b == 0x11 || b == 0x13 || b == 0x18 || b == 0x90 || b == 0x91 ||
                  b == 0x93;
    EXPECT_EQ(control || always, NeedsEscape(r.d, uint8_t(b), 'x')) << b;
  }
}

TEST(ZmodemEscaping, SubpacketsFollowTheLastByteOnTheLine) {
  Record r;
  std::vector<uint8_t> work(WorstCaseSubpacket(16));
  // "@" then CR: the CR is escaped; "A" then CR is not.
  r.d.LastSent = 0;
  Bytes data = {'@', 0x0D, 'A', 0x0D};
  uint32_t n = BuildSubpacket(r.d, data.data(), uint32_t(data.size()), ZCRCG, true, work.data());
  EXPECT_EQ((Bytes{'@', 0x18, 0x4D, 'A', 0x0D, 0x18, 'i'}), Bytes(work.begin(), work.begin() + 7));
  // The rule looks across frames: a CR first in a subpacket after an "@" that
  // ended the bytes before it is escaped.
  r.d.LastSent = '@';
  data = {0x0D};
  n = BuildSubpacket(r.d, data.data(), 1, ZCRCE, true, work.data());
  EXPECT_EQ(0x18, work[0]);
  (void)n;
}

TEST(ZmodemChecks, Crc32OfAnyLengthAndStartMatchesTheBitwiseCheck) {
  std::mt19937 rng(11);
  Bytes data(9000);
  for (auto& b : data) b = uint8_t(rng());
  for (size_t start : {size_t(0), size_t(1), size_t(3), size_t(7)}) {
    for (size_t n : {size_t(0), size_t(1), size_t(7), size_t(8), size_t(9), size_t(15),
                     size_t(16), size_t(17), size_t(1024), size_t(8191)}) {
      const Bytes part(data.begin() + long(start), data.begin() + long(start + n));
      EXPECT_EQ(RefCrc32(part), ~Crc32Of(part.data(), part.size())) << start << " " << n;
      // In two pieces, the register carried over.
      const size_t cut = n / 3;
      const uint32_t first = Crc32Of(part.data(), cut);
      EXPECT_EQ(RefCrc32(part), ~Crc32Of(part.data() + cut, n - cut, first)) << start << " " << n;
    }
  }
}

TEST(ZmodemEscaping, SubpacketsEscapeAsTheRulesSayByteByByte) {
  // Random data with many bytes that need escaping and "@" before CRs, in
  // both escape modes and after either kind of last byte: each byte is
  // escaped exactly when NeedsEscape says so, after the byte last put out.
  std::mt19937 rng(5);
  const Bytes specials = {0x10, 0x11, 0x13, 0x18, 0x90, 0x91, 0x93, 0x0D, 0x8D, '@', 0xC0, 0x00};
  for (bool all : {false, true}) {
    for (uint8_t last : {uint8_t('x'), uint8_t('@')}) {
      for (uint32_t n : {1u, 2u, 17u, 1024u, 8192u}) {
        Bytes data(n);
        for (auto& b : data) b = rng() % 3 == 0 ? specials[rng() % specials.size()] : uint8_t(rng());
        Record r;
        r.d.EscapeAll = all;
        r.d.LastSent = last;
        Bytes want;
        uint8_t prev = last;
        for (uint8_t b : data) {
          if (NeedsEscape(r.d, b, prev)) {
            want.push_back(ZDLE);
            b ^= 0x40;
          }
          want.push_back(b);
          prev = b;
        }
        std::vector<uint8_t> work(WorstCaseSubpacket(n));
        const uint32_t got = BuildSubpacket(r.d, data.data(), n, ZCRCG, true, work.data());
        ASSERT_GE(got, want.size() + 2);
        EXPECT_EQ(want, Bytes(work.begin(), work.begin() + long(want.size())))
            << all << " " << int(last) << " " << n;
        EXPECT_EQ(ZDLE, work[want.size()]);
        EXPECT_EQ(ZCRCG, work[want.size() + 1]);
        // The check covers the data and the end letter.
        Bytes covered = data;
        covered.push_back(ZCRCG);
        const uint32_t crc = RefCrc32(covered);
        Bytes check;
        prev = ZCRCG;
        for (int i = 0; i < 4; ++i) {
          uint8_t b = uint8_t(crc >> (8 * i));
          if (NeedsEscape(r.d, b, prev)) {
            check.push_back(ZDLE);
            b ^= 0x40;
          }
          check.push_back(b);
          prev = b;
        }
        EXPECT_EQ(check, Bytes(work.begin() + long(want.size()) + 2, work.begin() + got));
        EXPECT_EQ(work[got - 1], r.d.LastSent);
      }
    }
  }
}

TEST(ZmodemEscaping, WorstCaseSubpacketFitsTheWorkBuffer) {
  Record r;
  r.d.EscapeAll = true;
  // Every data byte escaped and every check byte too: the buffer holds it.
  Bytes data(1024, 0x18);
  r.d.DataLength = 1024;
  std::memcpy(r.d.DataBuffer.get(), data.data(), data.size());
  r.d.FrameEnd = ZCRCW;
  EscapeData(r.d);
  EXPECT_LE(r.d.EscapedLength, r.d.WorkBufferSize);
  EXPECT_EQ(WorstCaseSubpacket(1024), r.d.WorkBufferSize);
  EXPECT_GE(RequiredOutputBuffer(1024), WorstCaseSubpacket(1024) + kHeaderRoom);
  EXPECT_GE(RequiredOutputBuffer(8192), WorstCaseSubpacket(8192) + kHeaderRoom);
  // What the reader gets back is the data.
  Record rd;
  rd.d.UseCrc32 = true;
  StartSubpacket(rd.d);
  bool finished = false;
  ReadSubpacket(rd.d, r.d.WorkBuffer.get(), r.d.EscapedLength, finished);
  EXPECT_TRUE(finished);
  EXPECT_EQ(psGotCrcW, rd.d.ProtocolStatus);
  EXPECT_EQ(data, Bytes(rd.d.DataBuffer.get(), rd.d.DataBuffer.get() + rd.d.DataLength));
}
