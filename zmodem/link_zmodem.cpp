#include "zmodem/link_zmodem.h"

#include <algorithm>
#include <cstring>

#include "ports/link_misc.h"
#include "ports/link_user.h"

namespace zmodem {

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

int hex_value(uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool is_flow_byte(uint8_t b) { return b == cXON || b == cXOFF || b == 0x91 || b == 0x93; }

// Counts consecutive CAN bytes; the fifth is a cancel. True when it cancelled.
bool count_can(TProtocolData& d, uint8_t raw) {
  if (raw != cCAN) {
    d.CanCount = 0;
    return false;
  }
  if (++d.CanCount >= 5) {
    d.ProtocolStatus = psCancelRequested;
    d.ForceStatus = true;
    d.ZdlePending = false;
    return true;
  }
  return false;
}

void bad_header(TProtocolData& d) {
  d.ProtocolStatus = psBlockCheckError;
  ++d.TotalErrors;
  d.HeaderPhase = hpWaitPad;
  d.HeaderIndex = 0;
  d.ZdlePending = false;
  d.HexNibblePending = false;
}

void complete_header(TProtocolData& d) {
  const uint8_t type = d.HdrBuf[0];
  if (type == ZEOF && d.LastFrame == ZRPOS) {
    // A ZEOF of the stream we just asked to reposition: dropped.
    d.HeaderPhase = hpWaitPad;
    d.HeaderIndex = 0;
    return;
  }
  std::memcpy(d.RxHeader, d.HdrBuf, 5);
  d.ProtocolStatus = psHeaderComplete;
  d.HeaderPhase = hpComplete;
  d.FramePos = RxPosition(d);
  d.LastFrame = type;
}

uint32_t put_escaped(TProtocolData& d, uint8_t b, uint8_t* out, uint32_t at) {
  if (NeedsEscape(d, b, d.LastSent)) {
    out[at++] = ZDLE;
    b ^= 0x40;
  }
  out[at++] = b;
  d.LastSent = b;
  return at;
}

uint32_t put_raw(TProtocolData& d, uint8_t b, uint8_t* out, uint32_t at) {
  out[at++] = b;
  d.LastSent = b;
  return at;
}

uint32_t put_hex(TProtocolData& d, uint8_t b, uint8_t* out, uint32_t at) {
  at = put_raw(d, uint8_t(kHexDigits[b >> 4]), out, at);
  return put_raw(d, uint8_t(kHexDigits[b & 15]), out, at);
}

// Appends the check of a binary header or subpacket, escaped.
uint32_t put_check(TProtocolData& d, const uint8_t* data, uint32_t n, const uint8_t* tail,
                   uint32_t tail_n, bool crc32, uint8_t* out, uint32_t at) {
  if (crc32) {
    uint32_t crc = Crc32Of(data, n);
    crc = Crc32Of(tail, tail_n, crc);
    crc = ~crc;
    for (int i = 0; i < 4; ++i) at = put_escaped(d, uint8_t(crc >> (8 * i)), out, at);
  } else {
    uint16_t crc = 0;
    for (uint32_t i = 0; i < n; ++i) crc = UpdateCrc16(data[i], crc);
    for (uint32_t i = 0; i < tail_n; ++i) crc = UpdateCrc16(tail[i], crc);
    crc = UpdateCrc16(0, UpdateCrc16(0, crc));
    at = put_escaped(d, uint8_t(crc >> 8), out, at);
    at = put_escaped(d, uint8_t(crc), out, at);
  }
  return at;
}

const char* const kStateNames[] = {
    "tzInitial",  "tzHandshake",  "tzGetFile",     "tzSendFile",  "tzCheckFile",
    "tzStartData", "tzEscapeData", "tzSendData",   "tzWaitAck",   "tzSendEof",
    "tzDrainEof", "tzCheckEof",   "tzSendFinish",  "tzChkFinish", "tzError",
    "tzCleanup",  "tzDone",       "tzSendInit",    "tzWaitInitAck", "rzRqstFile",
    "rzDelay",    "rzWaitFile",   "rzCollFile",    "rzSendInit",  "rzSndBlkPrp",
    "rzSendBlock", "rzSync",      "rzStartFile",   "rzStartData", "rzCollData",
    "rzGotData",  "rzWaitEof",    "rzEndOfFile",   "rzSendFinish", "rzCollFin",
    "rzError",    "rzWaitCancel", "rzCleanup",     "rzDone",
};

bool alloc_buffers(TProtocolData& d, uint32_t block) {
  std::unique_ptr<uint8_t[]> data(new (std::nothrow) uint8_t[block]);
  std::unique_ptr<uint8_t[]> work(new (std::nothrow) uint8_t[WorstCaseSubpacket(block)]);
  if (!data || !work) return false;
  d.DataBuffer = std::move(data);
  d.WorkBuffer = std::move(work);
  d.DataBufferSize = block;
  d.WorkBufferSize = WorstCaseSubpacket(block);
  return true;
}

}  // namespace

const char* ZStateName(uint8_t state) {
  return state < sizeof kStateNames / sizeof kStateNames[0] ? kStateNames[state] : "";
}

// ---------------------------------------------------------------- set-up

void ResetZmodemCodec(TProtocolData& d) {
  d.HeaderPhase = hpWaitPad;
  d.HeaderIndex = 0;
  d.DataPhase = 0;
  d.HexHeader = false;
  d.ZdlePending = false;
  d.HexNibblePending = false;
  d.IgnoredByte = false;
  d.CanCount = 0;
  d.CheckIndex = 0;
  d.LastFrame = 0;
  d.LastSent = 0;
  d.DataLength = 0;
  d.EscapedLength = 0;
  d.TimeoutCount = 0;
  d.InHead = d.InTail = 0;
}

int InitZmodemData(TProtocolData& d) {
  const uint32_t block = d.Use8K ? 8192 : 1024;
  if (!alloc_buffers(d, block)) return ecOutOfMemory;
  d.ProtocolType = ptZmodem;
  d.ZState = tzInitial;
  ResetZmodemCodec(d);
  d.UseCrc32 = true;
  d.PeerCrc32 = true;
  d.EscapeAll = false;
  d.FileOption = zfoWriteNewer;
  d.ConversionOption = 0;
  d.TransportOption = 0;
  d.FinishRetry = 3;
  d.ReplyFrame = ZRINIT;
  d.FramePos = 0;
  std::memset(d.Attention, 0, sizeof d.Attention);
  d.ShrinkPending = false;
  d.GoodBlocks = 0;
  d.FinishOs = 0;
  d.SkipCount = 0;
  d.BlockCheckMethod = bcmCrc32;
  d.BlockLength = block;
  d.Overhead = 20;
  d.TurnDelay = 0;
  d.FinishWait = 364;
  d.HandshakeWait = 1092;
  if (d.Use8K)
    d.Flags |= apZmodem8K;
  else
    d.Flags &= ~apZmodem8K;
  InstallDefaultHooks(d);
  d.PrepareWriting = ZmodemPrepareWriting;
  d.FinishWriting = ZmodemFinishWriting;
  d.ZmodemReady = true;
  return 0;
}

void FreeZmodemData(TProtocolData& d) {
  d.DataBuffer.reset();
  d.WorkBuffer.reset();
  d.DataBufferSize = d.WorkBufferSize = 0;
  d.ZmodemReady = false;
}

int SetZmodem8K(TProtocolData& d, bool on) {
  if (d.ProtocolType != ptZmodem) return ecBadProtocolFunction;
  const uint32_t block = on ? 8192 : 1024;
  if (!alloc_buffers(d, block)) return ecOutOfMemory;
  d.Use8K = on;
  d.BlockLength = block;
  if (on)
    d.Flags |= apZmodem8K;
  else
    d.Flags &= ~apZmodem8K;
  return 0;
}

int SetZmodemFinishRetry(TProtocolData& d, int32_t finish_wait, uint32_t retries) {
  if (d.ProtocolType != ptZmodem) return ecBadProtocolFunction;
  if (finish_wait != 0) d.FinishWait = finish_wait;
  d.FinishRetry = retries;
  return 0;
}

// ---------------------------------------------------------------- reading

ZUnescaped Unescape(TProtocolData& d, uint8_t raw, uint8_t& out) {
  if (count_can(d, raw)) return ZUnescaped::None;
  if (d.ZdlePending) {
    if (is_flow_byte(raw)) return ZUnescaped::None;
    d.ZdlePending = false;
    switch (raw) {
      case ZCRCE: d.ProtocolStatus = psGotCrcE; out = raw; return ZUnescaped::End;
      case ZCRCG: d.ProtocolStatus = psGotCrcG; out = raw; return ZUnescaped::End;
      case ZCRCQ: d.ProtocolStatus = psGotCrcQ; out = raw; return ZUnescaped::End;
      case ZCRCW: d.ProtocolStatus = psGotCrcW; out = raw; return ZUnescaped::End;
      case ZRUB0: out = 0x7F; return ZUnescaped::Byte;
      case ZRUB1: out = 0xFF; return ZUnescaped::Byte;
      default: out = uint8_t(raw ^ 0x40); return ZUnescaped::Byte;
    }
  }
  if (raw == ZDLE) {
    d.ZdlePending = true;
    return ZUnescaped::None;
  }
  if (is_flow_byte(raw)) return ZUnescaped::None;
  out = raw;
  return ZUnescaped::Byte;
}

size_t ReadHeader(TProtocolData& d, const uint8_t* p, size_t n) {
  d.ProtocolStatus = psHeaderPartial;
  size_t i = 0;
  while (i < n) {
    if (d.HeaderPhase == hpComplete) break;
    const uint8_t raw = p[i++];
    switch (d.HeaderPhase) {
      case hpWaitPad:
      case hpWaitDle:
      case hpWaitKind: {
        if (count_can(d, raw)) return i;
        const uint8_t b = raw & 0x7F;
        if (b == cXON || b == cXOFF) break;
        if (d.HeaderPhase == hpWaitPad) {
          if (b == ZPAD) d.HeaderPhase = hpWaitDle;
        } else if (d.HeaderPhase == hpWaitDle) {
          if (b == ZDLE)
            d.HeaderPhase = hpWaitKind;
          else if (b != ZPAD)
            d.HeaderPhase = hpWaitPad;
        } else {
          d.HeaderIndex = 0;
          d.ZdlePending = false;
          d.HexNibblePending = false;
          if (b == ZBIN) {
            d.HeaderPhase = hpBin16;
            d.HexHeader = false;
          } else if (b == ZBIN32) {
            d.HeaderPhase = hpBin32;
            d.HexHeader = false;
          } else if (b == ZHEX) {
            d.HeaderPhase = hpHex;
            d.HexHeader = true;
          } else {
            d.HeaderPhase = hpWaitPad;
          }
        }
        break;
      }
      case hpHex: {
        if (count_can(d, raw)) return i;
        const uint8_t b = raw & 0x7F;
        if (b == cXON || b == cXOFF) break;
        const int v = hex_value(b);
        if (v < 0) {
          bad_header(d);
          return i;
        }
        if (!d.HexNibblePending) {
          d.HexNibble = uint8_t(v);
          d.HexNibblePending = true;
          break;
        }
        d.HexNibblePending = false;
        d.HdrBuf[d.HeaderIndex++] = uint8_t((d.HexNibble << 4) | v);
        if (d.HeaderIndex == 7) {
          uint16_t crc = 0;
          for (int k = 0; k < 7; ++k) crc = UpdateCrc16(d.HdrBuf[k], crc);
          if (crc != 0) {
            bad_header(d);
            return i;
          }
          d.UseCrc32 = false;
          complete_header(d);
          if (d.HeaderPhase == hpComplete) return i;
        }
        break;
      }
      case hpBin16:
      case hpBin32: {
        uint8_t b = 0;
        ZUnescaped r = Unescape(d, raw, b);
        if (d.ProtocolStatus == psCancelRequested) return i;
        if (r == ZUnescaped::None) break;
        if (r == ZUnescaped::End) {
          bad_header(d);
          return i;
        }
        const bool is32 = d.HeaderPhase == hpBin32;
        d.HdrBuf[d.HeaderIndex++] = b;
        const uint8_t total = is32 ? 9 : 7;
        if (d.HeaderIndex == total) {
          bool good;
          if (is32) {
            good = Crc32Of(d.HdrBuf, 9) == 0xDEBB20E3u;
          } else {
            uint16_t crc = 0;
            for (int k = 0; k < 7; ++k) crc = UpdateCrc16(d.HdrBuf[k], crc);
            good = crc == 0;
          }
          if (!good) {
            bad_header(d);
            return i;
          }
          d.UseCrc32 = is32;
          complete_header(d);
          if (d.HeaderPhase == hpComplete) return i;
        }
        break;
      }
      default:
        break;
    }
  }
  return i;
}

void StartSubpacket(TProtocolData& d) {
  d.DataLength = 0;
  d.DataPhase = 0;
  d.CheckIndex = 0;
}

size_t ReadSubpacket(TProtocolData& d, const uint8_t* p, size_t n, bool& finished) {
  finished = false;
  const uint32_t check_len = d.UseCrc32 ? 4 : 2;
  size_t i = 0;
  const uint32_t limit = std::min(d.BlockLength, d.DataBufferSize);
  while (i < n) {
    if (d.DataPhase == 0 && d.DataLength == 0) d.BlockCheck = d.UseCrc32 ? 0xFFFFFFFFu : 0;
    // Plain data bytes go straight in; the unescaper takes everything else.
    if (d.DataPhase == 0 && !d.ZdlePending) {
      uint32_t crc = d.BlockCheck;
      uint32_t len = d.DataLength;
      uint8_t* out = d.DataBuffer.get();
      const bool crc32 = d.UseCrc32;
      const uint32_t first = len;
      while (i < n && len < limit) {
        const uint8_t b = p[i];
        if (b == ZDLE || is_flow_byte(b)) break;
        out[len++] = b;
        ++i;
      }
      if (len > first) {
        d.CanCount = 0;
        if (crc32) {
          crc = Crc32Of(out + first, len - first, crc);
        } else {
          for (uint32_t k = first; k < len; ++k) crc = UpdateCrc16(out[k], uint16_t(crc));
        }
      }
      d.BlockCheck = crc;
      d.DataLength = len;
      if (i >= n) break;
    }
    const uint8_t raw = p[i++];
    uint8_t b = 0;
    ZUnescaped r = Unescape(d, raw, b);
    if (d.ProtocolStatus == psCancelRequested) return i;
    if (r == ZUnescaped::None) continue;
    if (d.DataPhase == 0) {
      if (r == ZUnescaped::End) {
        d.BlockCheck = d.UseCrc32 ? UpdateCrc32(b, d.BlockCheck)
                                  : UpdateCrc16(b, uint16_t(d.BlockCheck));
        d.SubpacketEnd = b;
        d.DataPhase = 1;
        d.CheckIndex = 0;
        continue;
      }
      if (d.DataLength >= d.BlockLength || d.DataLength >= d.DataBufferSize) {
        d.ProtocolStatus = psLongPacket;
        ++d.BlockErrors;
        ++d.TotalErrors;
        finished = true;
        return i;
      }
      d.DataBuffer[d.DataLength++] = b;
      d.BlockCheck =
          d.UseCrc32 ? UpdateCrc32(b, d.BlockCheck) : UpdateCrc16(b, uint16_t(d.BlockCheck));
      continue;
    }
    // Check bytes; an end letter among them is a broken subpacket.
    if (r == ZUnescaped::End) {
      d.ProtocolStatus = psBlockCheckError;
      ++d.BlockErrors;
      ++d.TotalErrors;
      finished = true;
      return i;
    }
    d.BlockCheck =
        d.UseCrc32 ? UpdateCrc32(b, d.BlockCheck) : UpdateCrc16(b, uint16_t(d.BlockCheck));
    if (++d.CheckIndex < check_len) continue;
    const bool good = d.UseCrc32 ? d.BlockCheck == 0xDEBB20E3u : (d.BlockCheck & 0xFFFF) == 0;
    if (good) {
      d.ProtocolStatus = d.SubpacketEnd == ZCRCE   ? psGotCrcE
                         : d.SubpacketEnd == ZCRCG ? psGotCrcG
                         : d.SubpacketEnd == ZCRCQ ? psGotCrcQ
                                                   : psGotCrcW;
    } else {
      d.ProtocolStatus = psBlockCheckError;
      ++d.BlockErrors;
      ++d.TotalErrors;
    }
    finished = true;
    return i;
  }
  return i;
}

// ---------------------------------------------------------------- writing

bool NeedsEscape(const TProtocolData& d, uint8_t b, uint8_t prev) {
  if (d.EscapeAll && (b & 0x60) == 0) return true;
  switch (b) {
    case 0x10:
    case 0x11:
    case 0x13:
    case 0x18:
    case 0x90:
    case 0x91:
    case 0x93:
      return true;
    case 0x0D:
    case 0x8D:
      return (prev & 0x7F) == 0x40;
    default:
      return false;
  }
}

uint32_t BuildHexHeader(TProtocolData& d, uint8_t type, uint8_t* out) {
  uint32_t at = 0;
  at = put_raw(d, ZPAD, out, at);
  at = put_raw(d, ZPAD, out, at);
  at = put_raw(d, ZDLE, out, at);
  at = put_raw(d, ZHEX, out, at);
  uint8_t body[5] = {type, d.TxHeader[0], d.TxHeader[1], d.TxHeader[2], d.TxHeader[3]};
  for (uint8_t b : body) at = put_hex(d, b, out, at);
  const uint16_t crc = Crc16Of(body, 5);
  at = put_hex(d, uint8_t(crc >> 8), out, at);
  at = put_hex(d, uint8_t(crc), out, at);
  at = put_raw(d, 0x0D, out, at);
  at = put_raw(d, 0x8A, out, at);
  if (type != ZFIN && type != ZACK) at = put_raw(d, cXON, out, at);
  return at;
}

uint32_t BuildBinaryHeader(TProtocolData& d, uint8_t type, uint8_t* out) {
  uint32_t at = 0;
  at = put_raw(d, ZPAD, out, at);
  at = put_raw(d, ZDLE, out, at);
  at = put_raw(d, d.PeerCrc32 ? ZBIN32 : ZBIN, out, at);
  uint8_t body[5] = {type, d.TxHeader[0], d.TxHeader[1], d.TxHeader[2], d.TxHeader[3]};
  for (uint8_t b : body) at = put_escaped(d, b, out, at);
  return put_check(d, body, 5, nullptr, 0, d.PeerCrc32, out, at);
}

namespace {

// What escaping a byte takes, as NeedsEscape decides: 0 never, 1 always, 2
// after '@' (0x40 or 0xC0) only.
struct EscapeTable {
  uint8_t k[256];
  constexpr explicit EscapeTable(bool all) : k() {
    for (int b = 0; b < 256; ++b) {
      if (all && (b & 0x60) == 0) k[b] = 1;
      else if (b == 0x10 || b == 0x11 || b == 0x13 || b == 0x18 || b == 0x90 || b == 0x91 ||
               b == 0x93)
        k[b] = 1;
      else if (b == 0x0D || b == 0x8D) k[b] = 2;
    }
  }
};
constexpr EscapeTable kEscape(false);
constexpr EscapeTable kEscapeAll(true);

}  // namespace

uint32_t BuildSubpacket(TProtocolData& d, const uint8_t* data, uint32_t n, uint8_t end,
                        bool crc32, uint8_t* out) {
  uint32_t at = 0;
  const uint8_t* table = d.EscapeAll ? kEscapeAll.k : kEscape.k;
  uint8_t prev = d.LastSent;
  for (uint32_t i = 0; i < n; ++i) {
    uint8_t b = data[i];
    const uint8_t k = table[b];
    if (k == 1 || (k == 2 && (prev & 0x7F) == 0x40)) {
      out[at++] = ZDLE;
      b ^= 0x40;
    }
    out[at++] = b;
    prev = b;
  }
  d.LastSent = prev;
  at = put_raw(d, ZDLE, out, at);
  at = put_raw(d, end, out, at);
  at = put_check(d, data, n, &end, 1, crc32, out, at);
  if (end == ZCRCW) at = put_raw(d, cXON, out, at);
  return at;
}

int SendHexHeader(TProtocolData& d, uint8_t type) {
  uint8_t buf[32];
  uint32_t n = BuildHexHeader(d, type, buf);
  d.LastFrame = type;
  return PutBytes(d, buf, n);
}

int SendBinaryHeader(TProtocolData& d, uint8_t type) {
  uint8_t buf[32];
  uint32_t n = BuildBinaryHeader(d, type, buf);
  d.LastFrame = type;
  return PutBytes(d, buf, n);
}

void EscapeData(TProtocolData& d) {
  d.EscapedLength =
      BuildSubpacket(d, d.DataBuffer.get(), d.DataLength, d.FrameEnd, d.PeerCrc32,
                     d.WorkBuffer.get());
}

int SendSubpacket(TProtocolData& d) { return PutBytes(d, d.WorkBuffer.get(), d.EscapedLength); }

void CancelTransfer(TProtocolData& d) {
  if (d.Disp) {
    d.BytesTransferred = BytesActuallySent(d);
    DiscardOutput(d);
    static const uint8_t seq[16] = {cCAN, cCAN, cCAN, cCAN, cCAN, cCAN, cCAN, cCAN,
                                    cBS,  cBS,  cBS,  cBS,  cBS,  cBS,  cBS,  cBS};
    PutBytes(d, seq, sizeof seq);
  } else if (d.CaptureOut) {
    static const uint8_t seq[16] = {cCAN, cCAN, cCAN, cCAN, cCAN, cCAN, cCAN, cCAN,
                                    cBS,  cBS,  cBS,  cBS,  cBS,  cBS,  cBS,  cBS};
    PutBytes(d, seq, sizeof seq);
  }
  d.ProtocolStatus = psCancelRequested;
  d.ForceStatus = true;
}

void SendAttention(TProtocolData& d) {
  for (size_t i = 0; i < sizeof d.Attention && d.Attention[i] != 0; ++i) {
    const uint8_t b = d.Attention[i];
    if (b == 0xDD) {
      if (d.Disp) d.Disp->SendLineBreak(1, false);
    } else if (b == 0xDE) {
      ports::WaitTicks(18, false);
    } else {
      PutBytes(d, &b, 1);
    }
  }
}

bool CountRetry(TProtocolData& d, uint8_t retry, uint8_t fail, uint32_t limit) {
  ++d.BlockErrors;
  ++d.TotalErrors;
  if (d.BlockErrors <= limit) {
    d.ZState = retry;
    return true;
  }
  CancelTransfer(d);
  SignalProtocolError(d, ecTooManyErrors);
  d.ZState = fail;
  return false;
}

bool AwaitHeader(TProtocolData& d, const ZSeen& seen, uint8_t retry, uint8_t fail,
                 uint32_t limit, void (*again)(TProtocolData& d)) {
  if (seen.error) {
    if (CountRetry(d, retry, fail, limit) && again) again(d);
    return false;
  }
  return seen.got;
}

void SendZeroHeader(TProtocolData& d, uint8_t type) {
  std::memset(d.TxHeader, 0, 4);
  SendHexHeader(d, type);
}

void SendPositionHeader(TProtocolData& d, uint8_t type) {
  SetTxPosition(d, uint32_t(d.FilePos));
  SendHexHeader(d, type);
}

void SetTxPosition(TProtocolData& d, uint32_t pos) {
  for (int i = 0; i < 4; ++i) d.TxHeader[i] = uint8_t(pos >> (8 * i));
}

uint32_t RxPosition(const TProtocolData& d) {
  return uint32_t(d.HdrBuf[1]) | (uint32_t(d.HdrBuf[2]) << 8) | (uint32_t(d.HdrBuf[3]) << 16) |
         (uint32_t(d.HdrBuf[4]) << 24);
}

// ---------------------------------------------------------------- file information

bool BuildFileInfo(TProtocolData& d) {
  std::string name = d.PathName;
  if (!(d.Flags & apIncludeDirectory)) {
    size_t cut = name.find_last_of("/\\");
    if (cut != std::string::npos) name = name.substr(cut + 1);
  }
  for (char& c : name) {
    if (c == '\\') c = '/';
    if (d.UpcaseFileNames && c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  }
  std::string info = name;
  info.push_back('\0');
  info += std::to_string(d.FileSize);
  if (d.HasFileDate && d.FileDate >= 0) {
    info.push_back(' ');
    info += OctalText12(uint64_t(d.FileDate));
    info.push_back('\0');
  }
  if (name.empty() || name.size() > kMaxSentName || info.size() > d.DataBufferSize) return false;
  std::memcpy(d.DataBuffer.get(), info.data(), info.size());
  d.DataLength = uint32_t(info.size());
  return true;
}

int ParseFileInfo(const TProtocolData& d, TFileInfo& info) {
  info = TFileInfo();
  const char* p = reinterpret_cast<const char*>(d.DataBuffer.get());
  const size_t n = std::min<size_t>(d.DataLength, d.DataBufferSize);
  size_t i = 0;
  while (i < n && p[i] != '\0') ++i;
  if (i > kMaxReceivedName) return ecNameTooLong;
  info.Name.assign(p, i);
  // Components, split on both separators; empty ones (doubled or leading
  // separators) carry nothing.
  std::string part;
  for (char c : info.Name) {
    if (c == '/' || c == '\\') {
      info.Parts.push_back(part);
      part.clear();
    } else {
      part.push_back(c);
    }
  }
  info.Parts.push_back(part);
  if (i < n) ++i;  // the zero byte
  auto field = [&](size_t limit) {
    std::string f;
    while (i < n && p[i] != ' ' && p[i] != '\0' && f.size() < limit) f.push_back(p[i++]);
    while (i < n && p[i] != ' ' && p[i] != '\0') ++i;
    if (i < n && p[i] == ' ') ++i;
    return f;
  };
  const std::string size_text = field(255);
  int64_t size = 0;
  bool valid = !size_text.empty();
  for (char c : size_text) {
    if (c < '0' || c > '9' || size > (INT64_MAX - 9) / 10) {
      valid = false;
      break;
    }
    size = size * 10 + (c - '0');
  }
  info.Size = valid ? size : 0;
  std::string date_text = field(255);
  uint64_t date = ParseOctal(date_text);
  if (date != 0 && date < uint64_t(INT64_MAX)) {
    info.HasDate = true;
    info.Date = int64_t(date);
  } else {
    info.HasDate = false;
    info.Date = CurrentUnixTime();
  }
  return 0;
}

bool SafeNameParts(const std::vector<std::string>& parts, bool honor_directory,
                   std::vector<std::string>& kept) {
  kept.clear();
  if (parts.empty()) return false;
  const std::string& last = parts.back();
  if (last.empty() || last == "." || last == "..") return false;
  if (!honor_directory) {
    kept.push_back(last);
    return true;
  }
  for (const std::string& p : parts) {
    if (p.empty()) continue;
    if (p == "." || p == "..") return false;
    kept.push_back(p);
  }
  return !kept.empty();
}

// ---------------------------------------------------------------- the run

void ArmTimeout(TProtocolData& d, int32_t ticks) {
  if (d.Disp && d.TimeoutTrigger > 0)
    d.Disp->StartTimerTrigger(uint32_t(d.TimeoutTrigger), std::max<int32_t>(ticks, 1), true);
}

void PullHeader(TProtocolData& d) {
  d.ProtocolStatus = psHeaderPartial;
  for (;;) {
    if (d.InTail >= d.InHead && !FillInput(d)) return;
    d.InTail += ReadHeader(d, d.InBuf.data() + d.InTail, d.InHead - d.InTail);
    if (d.HeaderPhase == hpComplete || d.ProtocolStatus == psCancelRequested ||
        d.ProtocolStatus == psBlockCheckError)
      return;
  }
}

bool PullSubpacket(TProtocolData& d) {
  bool finished = false;
  for (;;) {
    if (d.InTail >= d.InHead && !FillInput(d)) return false;
    d.InTail += ReadSubpacket(d, d.InBuf.data() + d.InTail, d.InHead - d.InTail, finished);
    if (finished || d.ProtocolStatus == psCancelRequested) return finished;
  }
}

namespace {

bool sender_waits_for_header(uint8_t s) {
  return s == tzHandshake || s == tzCheckFile || s == tzSendData || s == tzWaitAck ||
         s == tzDrainEof || s == tzCheckEof || s == tzChkFinish || s == tzWaitInitAck;
}

bool receiver_waits_for_header(uint8_t s) {
  return s == rzWaitFile || s == rzStartData || s == rzWaitEof;
}

bool reads_input(uint8_t s, bool sender) {
  if (sender) return sender_waits_for_header(s);
  return receiver_waits_for_header(s) || s == rzCollFile || s == rzSndBlkPrp ||
         s == rzSendBlock || s == rzCollData || s == rzCollFin;
}

bool silence_counted(uint8_t s, bool sender) {
  if (sender) return s == tzWaitAck || s == tzCheckEof;
  return s == rzStartData || s == rzCollData || s == rzWaitEof;
}

enum class Col { Wait, Input, AtOnce, Pacing };

Col next_of(uint8_t s) {
  switch (s) {
    case tzHandshake:
    case tzWaitAck:
    case tzDrainEof:
    case tzDone:
    case tzWaitInitAck:
    case rzDelay:
    case rzWaitCancel:
    case rzDone:
      return Col::Wait;
    case tzSendData:
      return Col::Pacing;
    case tzCheckFile:
    case tzCheckEof:
    case tzChkFinish:
    case rzWaitFile:
    case rzCollFile:
    case rzSndBlkPrp:
    case rzSendBlock:
    case rzStartData:
    case rzCollData:
    case rzWaitEof:
    case rzCollFin:
      return Col::Input;
    default:
      return Col::AtOnce;
  }
}

}  // namespace

void RunZmodemMachine(TProtocolData& d, ZEvent ev, bool sender, ZStateProc step) {
  const uint8_t done = sender ? uint8_t(tzDone) : uint8_t(rzDone);
  const uint8_t error_state = sender ? uint8_t(tzError) : uint8_t(rzError);
  const uint32_t start_ms = ports::CurrentMs();
  for (;;) {
    if (d.ZState == done || !d.Running.load()) return;
    // Carrier loss, a lost device and cancels.
    if (d.ProtocolStatus != psCancelRequested) {
      const bool carrier =
          ev.Kind == ZEventKind::Status &&
          ((d.CarrierTrigger > 0 && ev.Handle == uint32_t(d.CarrierTrigger)) ||
           ev.Handle == ports::kDeviceLostStatusHandle);
      if (carrier && d.ProtocolStatus != psAbortNoCarrier) {
        d.ProtocolStatus = psAbortNoCarrier;
        d.ForceStatus = true;
        d.ZState = error_state;
      } else if (ev.Kind == ZEventKind::Cancel || d.CancelRequested.exchange(false)) {
        CancelTransfer(d);
        d.ZState = error_state;
      }
    } else {
      d.CancelRequested = false;
    }
    // Status reports.
    const bool status_event = ev.Kind == ZEventKind::Timer && d.StatusTrigger > 0 &&
                              ev.Handle == uint32_t(d.StatusTrigger);
    if (d.ForceStatus || status_event) {
      if (d.TimingOn) d.ElapsedTicks = ports::EventTimerElapsed(d.ElapsedTimer);
      int32_t left = 0;
      const bool known = d.Disp && d.StatusTrigger > 0 &&
                         d.Disp->TimerTicksLeft(uint32_t(d.StatusTrigger), left) == 0;
      if (!known || left <= 0) {
        if (d.ShowStatus) d.ShowStatus(d, 0);
        const int32_t ticks = (sender && d.ZState == tzDrainEof) ? 18 : d.StatusInterval;
        if (d.Disp && d.StatusTrigger > 0)
          d.Disp->StartTimerTrigger(uint32_t(d.StatusTrigger), std::max<int32_t>(ticks, 1),
                                    true);
        d.ForceStatus = false;
      }
      if (status_event) return;
    }
    // States that wait for a header.
    const bool header_state =
        sender ? sender_waits_for_header(d.ZState) : receiver_waits_for_header(d.ZState);
    if (header_state) {
      if (ev.Kind == ZEventKind::Timer || ev.Kind == ZEventKind::Status) {
        d.ProtocolStatus = (ev.Kind == ZEventKind::Timer && d.TimeoutTrigger > 0 &&
                            ev.Handle == uint32_t(d.TimeoutTrigger))
                               ? psTimeout
                               : psHeaderPartial;
      } else if (ev.Kind == ZEventKind::Data) {
        PullHeader(d);
        if (d.ProtocolStatus == psCancelRequested) d.ZState = error_state;
      }
    }
    // A peer that has gone silent: the states of the data phase resynchronise
    // on every time-out, which clears their error counts, so silence is
    // counted on its own.
    if (ev.Kind == ZEventKind::Timer && d.TimeoutTrigger > 0 &&
        ev.Handle == uint32_t(d.TimeoutTrigger) && silence_counted(d.ZState, sender) &&
        ++d.TimeoutCount > uint32_t(std::max<int32_t>(1, d.HandshakeRetry))) {
      CancelTransfer(d);
      SignalProtocolError(d, ecTimeout);
      d.ZState = error_state;
    }
    ZNext nx = step(d, ev, start_ms);
    if (d.ZState == done || !d.Running.load()) return;
    bool again = false;
    bool pace = false;
    switch (nx) {
      case ZNext::Continue:
        again = true;
        break;
      default: {
        switch (next_of(d.ZState)) {
          case Col::Wait: again = false; break;
          case Col::Input: again = InputWaiting(d); break;
          case Col::AtOnce: again = true; break;
          case Col::Pacing:
            // Keep streaming within this call while the output has room,
            // nothing came in and the clock has not moved on.
            pace = !InputWaiting(d) && ports::CurrentMs() == start_ms &&
                   OutputRoom(d) >= std::min<uint32_t>(d.EscapedLength + kHeaderRoom, 0xFFFF);
            again = pace;
            break;
        }
        break;
      }
    }
    // Bytes left over in a state that reads them are read now rather than
    // waiting for more to arrive.
    if (!again && reads_input(d.ZState, sender) && InputWaiting(d)) again = true;
    if (!again) return;
    if (d.ProtocolStatus == psHeaderPartial || d.ProtocolStatus == psHeaderComplete)
      d.ProtocolStatus = psOK;
    if (d.HeaderPhase == hpComplete) d.HeaderPhase = hpWaitPad;
    if (pace)
      ev = ZEvent{ZEventKind::Status, uint32_t(d.OutFreeTrigger)};
    else if (nx != ZNext::Continue)
      ev = ZEvent{};
  }
}

}  // namespace zmodem

namespace zmodem {

void RunZmodemHandler(uint32_t msg, uint32_t wparam, int32_t lparam, bool sender) {
  const int handle = int((uint32_t(lparam) >> 16) & 0xFFFF);
  ports::TLinkBaseDispatcher* disp = ports::DispatcherByHandle(handle);
  if (!disp) return;
  void* p = nullptr;
  if (disp->GetUserPointer(p, 1) != 0 || !p) return;
  TProtocolData& d = *static_cast<TProtocolData*>(p);
  const uint32_t gen = d.RunGeneration.load();
  if (!LockForRun(d, gen)) return;

  ZEvent ev;
  switch (msg) {
    case ports::WM_TRIGGER_TIMER: ev = ZEvent{ZEventKind::Timer, wparam}; break;
    case ports::WM_TRIGGER_STATUS: ev = ZEvent{ZEventKind::Status, wparam}; break;
    case WM_PROTOCOL_CANCEL: ev = ZEvent{ZEventKind::Cancel, 0}; break;
    default: ev = ZEvent{ZEventKind::Data, 0}; break;
  }

  struct CallScope {
    TProtocolData& d;
    ports::TLinkBaseDispatcher* prev;
    bool prev_purged;
    CallScope(TProtocolData& rec, ports::TLinkBaseDispatcher* disp)
        : d(rec), prev(rec.Disp), prev_purged(rec.InputPurged) {
      ++d.HandlerDepth;
      d.HandlerThread = std::this_thread::get_id();
      d.Disp = disp;
      d.InputPurged = false;
    }
    ~CallScope() {
      d.Disp = prev;
      d.InputPurged = prev_purged;
      --d.HandlerDepth;
      d.Lock.unlock();
    }
  } scope(d, disp);
  RunZmodemMachine(d, ev, sender, sender ? SenderStep : ReceiverStep);
}

void ZmodemTransmitHandler(uint32_t msg, uint32_t wparam, int32_t lparam) {
  RunZmodemHandler(msg, wparam, lparam, true);
}

void ZmodemReceiveHandler(uint32_t msg, uint32_t wparam, int32_t lparam) {
  RunZmodemHandler(msg, wparam, lparam, false);
}

}  // namespace zmodem
