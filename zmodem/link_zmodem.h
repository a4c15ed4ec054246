#pragma once
// ZModem: the frame codec (headers, data subpackets, escaping, cancel and
// attention sequences), the common run of a handler on a trigger event, and
// the sender's and receiver's state machines, all working on TProtocolData.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "zmodem/link_prot.h"

namespace zmodem {

// ---- frame types ----
constexpr uint8_t ZRQINIT = 0, ZRINIT = 1, ZSINIT = 2, ZACK = 3, ZFILE = 4, ZSKIP = 5, ZNAK = 6,
                  ZABORT = 7, ZFIN = 8, ZRPOS = 9, ZDATA = 10, ZEOF = 11, ZFERR = 12, ZCRC = 13,
                  ZCHALLENGE = 14, ZCOMPL = 15, ZCAN = 16, ZFREECNT = 17, ZCOMMAND = 18,
                  ZSTDERR = 19;

// ---- special bytes ----
constexpr uint8_t ZPAD = '*', ZDLE = 0x18, ZBIN = 'A', ZHEX = 'B', ZBIN32 = 'C';
constexpr uint8_t ZCRCE = 'h', ZCRCG = 'i', ZCRCQ = 'j', ZCRCW = 'k', ZRUB0 = 'l', ZRUB1 = 'm';
constexpr uint8_t cXON = 0x11, cXOFF = 0x13, cCAN = 0x18, cBS = 0x08;

// ZRINIT capability bits (ZF0).
constexpr uint8_t CANFDX = 0x01, CANOVIO = 0x02, CANBRK = 0x04, CANFC32 = 0x20, ESCCTL = 0x40;
// The ZRINIT flags this receiver sends.
constexpr uint8_t kReceiverFlags = CANFDX | CANOVIO | CANBRK | CANFC32;
// Skip files that do not exist locally (bit 7 of the management option).
constexpr uint8_t kSkipNoFile = 0x80;
// Conversion option that asks for a resume.
constexpr uint8_t ZCRESUM = 3;

// ---- header reader phases ----
constexpr uint8_t hpWaitPad = 0, hpWaitDle = 1, hpWaitKind = 2, hpBin16 = 3, hpBin32 = 4,
                  hpHex = 5, hpComplete = 6;

// ---- sender states ----
enum : uint8_t {
  tzInitial = 0,
  tzHandshake,
  tzGetFile,
  tzSendFile,
  tzCheckFile,
  tzStartData,
  tzEscapeData,
  tzSendData,
  tzWaitAck,
  tzSendEof,
  tzDrainEof,
  tzCheckEof,
  tzSendFinish,
  tzChkFinish,
  tzError,
  tzCleanup,
  tzDone,
  tzSendInit,     // sends ZSINIT to ask for escaped control bytes
  tzWaitInitAck,  // waits for its ZACK
};

// ---- receiver states ----
enum : uint8_t {
  rzRqstFile = 19,
  rzDelay,
  rzWaitFile,
  rzCollFile,
  rzSendInit,
  rzSndBlkPrp,
  rzSendBlock,
  rzSync,
  rzStartFile,
  rzStartData,
  rzCollData,
  rzGotData,
  rzWaitEof,
  rzEndOfFile,
  rzSendFinish,
  rzCollFin,
  rzError,
  rzWaitCancel,
  rzCleanup,
  rzDone,
};

// The name a state has in the display.
const char* ZStateName(uint8_t state);

// The longest escaped data subpacket of n data bytes: every byte escaped, the
// end, four escaped check bytes and an XON.
constexpr uint32_t WorstCaseSubpacket(uint32_t n) { return 2 * n + 2 + 8 + 1; }
// Room beyond a subpacket that the output buffer must have for the header that
// may follow it.
constexpr uint32_t kHeaderRoom = 60;
// The output buffer a sender needs with n-byte blocks.
constexpr uint32_t RequiredOutputBuffer(uint32_t n) {
  return WorstCaseSubpacket(n) + kHeaderRoom > 2 * n + 30 ? WorstCaseSubpacket(n) + kHeaderRoom
                                                           : 2 * n + 30;
}
// The longest file information the sender puts in a subpacket.
constexpr size_t kMaxSentName = 1024 - 64;
// The longest name the receiver takes from a file information subpacket.
constexpr size_t kMaxReceivedName = 255;

// ---- record set-up ----
int InitZmodemData(TProtocolData& d);
void FreeZmodemData(TProtocolData& d);
int SetZmodem8K(TProtocolData& d, bool on);
int SetZmodemFinishRetry(TProtocolData& d, int32_t finish_wait, uint32_t retries);
// Clears the reader and escaper state of the codec.
void ResetZmodemCodec(TProtocolData& d);

// ---- codec ----
enum class ZUnescaped { None, Byte, End };
// One byte through the unescaper: None when it was swallowed (a ZDLE waiting
// for its partner, XON/XOFF, a cancel), Byte with out set, End with out the
// subpacket end letter (the status tells which).
ZUnescaped Unescape(TProtocolData& d, uint8_t raw, uint8_t& out);

// Reads header bytes; returns how many it took. It stops at a complete header
// (HeaderPhase hpComplete, status psHeaderComplete), a bad check
// (psBlockCheckError), a cancel (psCancelRequested) or the end of the bytes.
size_t ReadHeader(TProtocolData& d, const uint8_t* p, size_t n);
// Starts reading a data subpacket (after its header).
void StartSubpacket(TProtocolData& d);
// Reads subpacket bytes into DataBuffer; finished tells whether it ended
// (well: status psGotCrcE..psGotCrcQ; badly: psBlockCheckError or
// psLongPacket). A cancel leaves psCancelRequested.
size_t ReadSubpacket(TProtocolData& d, const uint8_t* p, size_t n, bool& finished);

// Whether a byte is escaped after prev (the byte put on the line before it).
bool NeedsEscape(const TProtocolData& d, uint8_t b, uint8_t prev);
// The frames as bytes; they follow LastSent and update it.
uint32_t BuildHexHeader(TProtocolData& d, uint8_t type, uint8_t* out);
uint32_t BuildBinaryHeader(TProtocolData& d, uint8_t type, uint8_t* out);
// Escapes data, the end and the check into out (WorstCaseSubpacket(n) bytes).
uint32_t BuildSubpacket(TProtocolData& d, const uint8_t* data, uint32_t n, uint8_t end,
                        bool crc32, uint8_t* out);

int SendHexHeader(TProtocolData& d, uint8_t type);
int SendBinaryHeader(TProtocolData& d, uint8_t type);
// Escapes DataBuffer (DataLength bytes) with FrameEnd into WorkBuffer.
void EscapeData(TProtocolData& d);
int SendSubpacket(TProtocolData& d);
void CancelTransfer(TProtocolData& d);
void SendAttention(TProtocolData& d);
// Counts an error; true while retrying (ZState := retry), false past the limit
// (cancelled, ecTooManyErrors signalled, ZState := fail).
bool CountRetry(TProtocolData& d, uint8_t retry, uint8_t fail, uint32_t limit);

void SetTxPosition(TProtocolData& d, uint32_t pos);
uint32_t RxPosition(const TProtocolData& d);

// ---- file information ----
// Builds the sender's file information into DataBuffer; false when it does not fit.
bool BuildFileInfo(TProtocolData& d);
struct TFileInfo {
  std::string Name;                // as sent, up to its zero byte
  std::vector<std::string> Parts;  // its components
  int64_t Size = 0;
  bool HasDate = false;
  int64_t Date = 0;  // seconds since 1970, UTC
};
// Parses DataBuffer (DataLength bytes). 0, or ecNameTooLong.
int ParseFileInfo(const TProtocolData& d, TFileInfo& info);
// The components kept of a received name: the last one, or all of them with
// HonorDirectory; false when the name is refused (empty, "." or "..").
bool SafeNameParts(const std::vector<std::string>& parts, bool honor_directory,
                   std::vector<std::string>& kept);

// ---- the machines ----
void PrepareZmodemTransmit(TProtocolData& d);
void PrepareZmodemReceive(TProtocolData& d);
void ZmodemTransmitHandler(uint32_t msg, uint32_t wparam, int32_t lparam);
void ZmodemReceiveHandler(uint32_t msg, uint32_t wparam, int32_t lparam);
void ZmodemPrepareWriting(TProtocolData& d);
void ZmodemFinishWriting(TProtocolData& d);

// ---- inside the machines ----
enum class ZEventKind { Data, Timer, Status, Cancel };
struct ZEvent {
  ZEventKind Kind = ZEventKind::Data;
  uint32_t Handle = 0;
};
enum class ZNext { Wait, Input, AtOnce, Continue };
using ZStateProc = ZNext (*)(TProtocolData& d, ZEvent& ev, uint32_t start_ms);

// Whether ev is the event of the trigger handle (none when handle is 0).
inline bool IsEvent(const ZEvent& ev, ZEventKind kind, int32_t handle) {
  return ev.Kind == kind && handle > 0 && ev.Handle == uint32_t(handle);
}
// What a handler call brings the state it runs, taken before the state acts.
struct ZSeen {
  bool got = false;      // a whole header is in RxHeader
  bool timeout = false;  // the time-out trigger fired
  bool error = false;    // a time-out or a damaged header
  bool data = false;     // bytes came in
  uint8_t type = 0;      // the type of the header in RxHeader
};
inline ZSeen SeenBy(const TProtocolData& d, const ZEvent& ev) {
  ZSeen s;
  s.got = d.HeaderPhase == hpComplete && d.ProtocolStatus == psHeaderComplete;
  s.timeout = IsEvent(ev, ZEventKind::Timer, d.TimeoutTrigger);
  s.error = d.ProtocolStatus == psTimeout || d.ProtocolStatus == psBlockCheckError;
  s.data = ev.Kind == ZEventKind::Data;
  s.type = d.RxHeader[0];
  return s;
}
// One state of a machine: what it does with one event.
using ZStateHandler = ZNext (*)(TProtocolData& d, ZEvent& ev, const ZSeen& seen);
// The start of a state that waits for a header: a time-out or a damaged header
// counts a retry (CountRetry with retry, fail and limit) and, while retrying,
// runs again when given. True when a header arrived to act on.
bool AwaitHeader(TProtocolData& d, const ZSeen& seen, uint8_t retry, uint8_t fail,
                 uint32_t limit, void (*again)(TProtocolData& d) = nullptr);
// A hexadecimal header with four zero bytes, or with FilePos.
void SendZeroHeader(TProtocolData& d, uint8_t type);
void SendPositionHeader(TProtocolData& d, uint8_t type);
// Runs one handler call of the machine given by step (the skeleton shared by
// both sides).
void RunZmodemMachine(TProtocolData& d, ZEvent ev, bool sender, ZStateProc step);
// A handler call: finds the record of the dispatcher named by lparam, takes
// its lock and runs the machine.
void RunZmodemHandler(uint32_t msg, uint32_t wparam, int32_t lparam, bool sender);
// Reads a header from what the port holds.
void PullHeader(TProtocolData& d);
// Reads subpacket bytes from what the port holds; true when it finished.
bool PullSubpacket(TProtocolData& d);
// Arms the time-out trigger.
void ArmTimeout(TProtocolData& d, int32_t ticks);
ZNext SenderStep(TProtocolData& d, ZEvent& ev, uint32_t start_ms);
ZNext ReceiverStep(TProtocolData& d, ZEvent& ev, uint32_t start_ms);

}  // namespace zmodem
