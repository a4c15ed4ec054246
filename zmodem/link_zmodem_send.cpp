// The ZModem sender's state machine.
#include <algorithm>
#include <array>
#include <cstring>

#include "ports/link_misc.h"
#include "zmodem/link_zmodem.h"

namespace zmodem {

namespace {

uint32_t full_block(const TProtocolData& d) { return d.Use8K ? 8192 : 1024; }

// The position a ZRPOS asks for, within the file.
void take_position(TProtocolData& d) {
  d.FilePos = std::min<int64_t>(RxPosition(d), d.FileSize);
  d.BytesTransferred = d.FilePos;
  d.BytesRemaining = d.FileSize - d.FilePos;
}

// A ZRPOS while data is under way: back to the asked position with smaller
// blocks for a while.
void reposition(TProtocolData& d) {
  ++d.BlockErrors;
  ++d.TotalErrors;
  take_position(d);
  if (d.BlockLength > 256) d.BlockLength /= 2;
  d.LastBlockSize = d.BlockLength;
  d.ShrinkPending = true;
  d.GoodBlocks = 0;
  DiscardOutput(d);
  d.ZState = tzStartData;
}

void send_file_frame(TProtocolData& d) {
  SendBinaryHeader(d, ZFILE);
  d.FrameEnd = ZCRCW;
  EscapeData(d);
  SendSubpacket(d);
}

void finish_file(TProtocolData& d, uint32_t log) {
  if (d.FinishReading) d.FinishReading(d);
  if (d.LogFile) d.LogFile(d, log);
  d.ZState = tzGetFile;
}

// The answers shared by the states that wait for the end of the data.
void data_answer(TProtocolData& d, uint8_t type) {
  switch (type) {
    case ZACK:
      d.ZState = tzStartData;
      break;
    case ZABORT:
    case ZCAN:
      d.ProtocolStatus = psCancelRequested;
      d.ForceStatus = true;
      d.ZState = tzError;
      break;
    case ZRPOS:
      reposition(d);
      break;
    default:
      SendZeroHeader(d, ZNAK);
      break;
  }
}

// Gives the run up: the cancel sequence goes out and the run ends in tzError.
void cancel_run(TProtocolData& d) {
  CancelTransfer(d);
  d.ZState = tzError;
}

void fail_timeout(TProtocolData& d) {
  SignalProtocolError(d, ecTimeout);
  d.ZState = tzError;
}

// The header fields of ZFILE: management and resume options.
void file_options(TProtocolData& d) {
  std::memset(d.TxHeader, 0, 4);
  d.TxHeader[2] = d.FileOption;
  if (d.RecoverOption) d.TxHeader[3] = ZCRESUM;
}

void resend_zrqinit(TProtocolData& d) {
  SendZeroHeader(d, ZRQINIT);
  ArmTimeout(d, d.HandshakeWait);
}

// The information keeps its header fields; escaped anew.
void resend_file_frame(TProtocolData& d) {
  file_options(d);
  send_file_frame(d);
  ArmTimeout(d, d.HandshakeWait);
}

// A header answering ZEOF: the file is done with ZRINIT or ZSKIP.
void eof_answer(TProtocolData& d, uint8_t type) {
  if (type == ZRINIT || type == ZSKIP)
    finish_file(d, lfTransmitOk);
  else if (type != ZACK)
    data_answer(d, type);
}

void take_zrinit(TProtocolData& d) {
  d.RxBufferSize = uint16_t(d.RxHeader[1] | (d.RxHeader[2] << 8));
  d.PeerFlags = d.RxHeader[4];
  d.PeerCrc32 = (d.PeerFlags & CANFC32) != 0;
  d.BlockCheckMethod = d.PeerCrc32 ? bcmCrc32 : bcmCrc16;
  d.EscapeAll = (d.PeerFlags & ESCCTL) != 0;
  d.ZState = (d.EscControlOption && !(d.PeerFlags & ESCCTL)) ? tzSendInit : tzGetFile;
}

// The end of the next block and the output level to wait for before it goes.
void frame_block(TProtocolData& d) {
  if (d.RxBufferSize) d.BytesSinceWait += d.DataLength;
  if (d.LastBlockFlag)
    d.FrameEnd = ZCRCE;
  else if (d.RxBufferSize)
    d.FrameEnd = d.BytesSinceWait < d.RxBufferSize ? ZCRCG : ZCRCW;
  else
    d.FrameEnd = ZCRCG;
  EscapeData(d);
  ArmTimeout(d, d.TransmitTimeout);
  uint32_t in_size = 0, out_size = 0;
  if (d.Disp) d.Disp->BufferSizes(in_size, out_size);
  uint32_t level = d.EscapedLength + kHeaderRoom;
  // Waits for half the output buffer at least, so that each wake-up queues
  // several blocks.
  if (out_size) level = std::min(std::max(level, out_size / 2), out_size);
  level = std::min<uint32_t>(level, 0xFFFF);
  if (d.Disp && d.OutFreeTrigger > 0)
    d.Disp->ArmStatusTrigger(uint32_t(d.OutFreeTrigger), uint16_t(level), true);
}

// The block went out: on to the next one, the acknowledgement or the end.
void block_sent(TProtocolData& d) {
  d.LastBlockSize = d.DataLength;
  d.FilePos += d.DataLength;
  d.BytesTransferred += d.DataLength;
  d.BytesRemaining -= d.DataLength;
  d.ForceStatus = true;
  if (d.LastBlockFlag) {
    d.BlockErrors = 0;
    d.ZState = tzSendEof;
  } else if (d.FrameEnd == ZCRCW) {
    ArmTimeout(d, d.TransmitTimeout);
    d.ZState = tzWaitAck;
  } else {
    d.ZState = tzEscapeData;
  }
}

}  // namespace

void PrepareZmodemTransmit(TProtocolData& d) {
  uint32_t in_size = 0, out_size = 0;
  if (d.Disp) d.Disp->BufferSizes(in_size, out_size);
  if (d.Disp && out_size < RequiredOutputBuffer(full_block(d))) {
    d.ErrorCode = ecBufferTooSmall;
    return;
  }
  ResetProtocolCounters(d);
  ShowFirstStatus(d);
  ports::StartEventTimer(d.StatusTimer, d.StatusInterval);
  d.TimingOn = false;
  ResetZmodemCodec(d);
  d.ForceStatus = false;
  d.BlockLength = full_block(d);
  d.LastBlockSize = 0;
  d.ShrinkPending = false;
  d.GoodBlocks = 0;
  d.PeerCrc32 = true;
  d.EscapeAll = false;
  d.RxBufferSize = 0;
  d.ZState = tzInitial;
  d.ErrorCode = 0;
}

// ---------------------------------------------------------------- the states

namespace {

ZNext initial(TProtocolData& d, ZEvent&, const ZSeen&) {
  d.CanCount = 0;
  std::memcpy(d.Attention, "rz\r", 4);
  SendAttention(d);
  std::memset(d.Attention, 0, sizeof d.Attention);
  SendZeroHeader(d, ZRQINIT);
  d.BlockErrors = d.TotalErrors = 0;
  ArmTimeout(d, d.HandshakeWait);
  d.HeaderPhase = hpWaitPad;
  d.ZState = tzHandshake;
  return ZNext::AtOnce;
}

ZNext handshake(TProtocolData& d, ZEvent&, const ZSeen& s) {
  if (!AwaitHeader(d, s, tzHandshake, tzError, uint32_t(d.HandshakeRetry), resend_zrqinit))
    return ZNext::AtOnce;
  switch (s.type) {
    case ZRINIT:
      take_zrinit(d);
      break;
    case ZCHALLENGE:
      std::memcpy(d.TxHeader, d.RxHeader + 1, 4);
      SendHexHeader(d, ZACK);
      break;
    case ZRQINIT:
      break;
    default:
      SendZeroHeader(d, ZNAK);
      break;
  }
  return ZNext::AtOnce;
}

ZNext get_file(TProtocolData& d, ZEvent&, const ZSeen&) {
  std::string name;
  if (!d.NextFile || !d.NextFile(d, name)) {
    d.ZState = tzSendFinish;
    return ZNext::AtOnce;
  }
  d.PathName = name;
  d.FileTaken = true;
  d.BytesTransferred = d.BytesRemaining = 0;
  if (d.LogFile) d.LogFile(d, lfTransmitStart);
  if (d.PrepareReading) d.PrepareReading(d);
  if (d.ErrorCode == 0 && !BuildFileInfo(d)) SignalProtocolError(d, ecNameTooLong);
  if (d.ErrorCode != 0) {
    cancel_run(d);
    return ZNext::AtOnce;
  }
  ports::StartEventTimer(d.ElapsedTimer, 0);
  d.TimingOn = true;
  file_options(d);
  d.InitialPosition = 0;
  d.ForceStatus = true;
  d.ZState = tzSendFile;
  return ZNext::AtOnce;
}

ZNext send_file(TProtocolData& d, ZEvent&, const ZSeen&) {
  send_file_frame(d);
  d.BytesTransferred = d.BytesRemaining = 0;
  d.BlockErrors = 0;
  ArmTimeout(d, d.HandshakeWait);
  d.HeaderPhase = hpWaitPad;
  d.ZState = tzCheckFile;
  return ZNext::AtOnce;
}

ZNext check_file(TProtocolData& d, ZEvent&, const ZSeen& s) {
  // A ZNAK means the file information arrived damaged: sent again at once
  // rather than after the time-out.
  if (s.error || (s.got && s.type == ZNAK)) {
    if (CountRetry(d, tzCheckFile, tzError, uint32_t(d.HandshakeRetry))) resend_file_frame(d);
    return ZNext::AtOnce;
  }
  if (!s.got) return ZNext::AtOnce;
  if (s.type == ZSKIP) {
    d.ProtocolStatus = psSkipFile;
    if (d.ShowStatus) d.ShowStatus(d, 0);
    finish_file(d, lfTransmitSkip);
  } else if (s.type == ZRPOS) {
    take_position(d);
    d.InitialPosition = d.FilePos;
    d.ZState = tzStartData;
  } else if (s.type == ZCRC) {
    const uint32_t crc = FileCrc32(d, d.PathName, 0);
    if (d.ErrorCode != 0) {
      cancel_run(d);
      return ZNext::AtOnce;
    }
    SetTxPosition(d, crc);
    SendHexHeader(d, ZCRC);
  }
  return ZNext::AtOnce;
}

ZNext start_data(TProtocolData& d, ZEvent&, const ZSeen&) {
  DiscardInput(d);
  DiscardOutput(d);
  d.BytesSinceWait = 0;
  d.BlockErrors = 0;
  SetTxPosition(d, uint32_t(d.FilePos));
  SendBinaryHeader(d, ZDATA);
  d.ZState = tzEscapeData;
  return ZNext::AtOnce;
}

ZNext escape_data(TProtocolData& d, ZEvent&, const ZSeen&) {
  if (d.ShrinkPending && ++d.GoodBlocks > 4) {
    d.ShrinkPending = false;
    if (d.BlockLength < full_block(d)) d.BlockLength = full_block(d);
  }
  d.DataLength = std::min(d.BlockLength, d.DataBufferSize);
  d.LastBlockFlag = d.ReadBlock ? d.ReadBlock(d, d.DataBuffer.get(), d.DataLength) : true;
  if (d.ErrorCode != 0) {
    cancel_run(d);
    return ZNext::AtOnce;
  }
  frame_block(d);
  d.BlockErrors = 0;
  d.ZState = tzSendData;
  return ZNext::AtOnce;
}

ZNext send_data(TProtocolData& d, ZEvent& ev, const ZSeen& s) {
  if (IsEvent(ev, ZEventKind::Status, d.OutFreeTrigger)) {
    if (SendSubpacket(d) == ecBufferTooSmall) {
      // Not room yet after all: wait for the trigger again.
      uint32_t level = std::min<uint32_t>(d.EscapedLength, 0xFFFF);
      if (d.Disp) d.Disp->ArmStatusTrigger(uint32_t(d.OutFreeTrigger), uint16_t(level), true);
      return ZNext::AtOnce;
    }
    block_sent(d);
  } else if (s.timeout) {
    fail_timeout(d);
  } else if (s.got) {
    data_answer(d, s.type);
  } else if (d.ProtocolStatus == psBlockCheckError) {
    CountRetry(d, tzStartData, tzError, 20);
  }
  return ZNext::AtOnce;
}

ZNext wait_ack(TProtocolData& d, ZEvent&, const ZSeen& s) {
  if (AwaitHeader(d, s, tzStartData, tzError, 20)) data_answer(d, s.type);
  return ZNext::AtOnce;
}

ZNext send_eof(TProtocolData& d, ZEvent&, const ZSeen&) {
  SetTxPosition(d, uint32_t(d.FilePos));
  SendBinaryHeader(d, ZEOF);
  if (d.Disp) {
    d.Disp->ArmStatusTrigger(uint32_t(d.OutUsedTrigger), 0, true);
    d.Disp->StartTimerTrigger(uint32_t(d.StatusTrigger), 18, true);
  }
  // Long enough for what is still queued to drain at the line's speed.
  const uint32_t waiting = OutputWaiting(d);
  int32_t ticks = d.TransmitTimeout;
  if (d.CharsPerSecond != 0) {
    int64_t seconds = std::max<int64_t>(10, 2 * int64_t(waiting / d.CharsPerSecond));
    ticks = ports::TicksFromSeconds(int32_t(std::min<int64_t>(seconds, 2000000)));
  }
  ArmTimeout(d, ticks);
  d.ZState = tzDrainEof;
  return ZNext::AtOnce;
}

ZNext drain_eof(TProtocolData& d, ZEvent& ev, const ZSeen& s) {
  if (IsEvent(ev, ZEventKind::Status, d.OutUsedTrigger)) {
    d.HeaderPhase = hpWaitPad;
    ArmTimeout(d, d.FinishWait);
    d.ZState = tzCheckEof;
    ev = ZEvent{};
    return ZNext::Continue;
  }
  if (s.timeout)
    fail_timeout(d);
  else if (AwaitHeader(d, s, tzStartData, tzError, 20))
    eof_answer(d, s.type);
  return ZNext::AtOnce;
}

ZNext check_eof(TProtocolData& d, ZEvent&, const ZSeen& s) {
  if (AwaitHeader(d, s, tzSendEof, tzError, 20)) eof_answer(d, s.type);
  return ZNext::AtOnce;
}

ZNext send_finish(TProtocolData& d, ZEvent&, const ZSeen&) {
  SendPositionHeader(d, ZFIN);
  ArmTimeout(d, d.FinishWait);
  d.BlockErrors = 0;
  d.HeaderPhase = hpWaitPad;
  d.ZState = tzChkFinish;
  return ZNext::AtOnce;
}

ZNext chk_finish(TProtocolData& d, ZEvent&, const ZSeen& s) {
  if (s.got && s.type == ZFIN) {
    PutBytes(d, "OO", 2);
    d.ZState = tzCleanup;
  } else if (s.got || s.error) {
    // A receiver that stays silent or answers otherwise still took the
    // files: the run ends well.
    d.ErrorCode = 0;
    d.ProtocolStatus = psOK;
    d.ZState = tzCleanup;
  }
  return ZNext::AtOnce;
}

ZNext error(TProtocolData& d, ZEvent&, const ZSeen&) {
  if (d.FileTaken) {
    if (d.FinishReading) d.FinishReading(d);
    if (d.LogFile) d.LogFile(d, lfTransmitFail);
  }
  if (d.ProtocolStatus != psCancelRequested) DiscardOutput(d);
  d.ZState = tzCleanup;
  return ZNext::AtOnce;
}

ZNext cleanup(TProtocolData& d, ZEvent&, const ZSeen&) {
  DiscardInput(d);
  SendAttention(d);
  ShowLastStatus(d);
  d.ZState = tzDone;
  // No file taken and no other ending: nothing matched. A cancel or a lost
  // carrier keeps its own code.
  if (!d.FileTaken && d.ErrorCode == 0 && d.ProtocolStatus != psCancelRequested &&
      d.ProtocolStatus != psAbortNoCarrier)
    d.ErrorCode = ecNoMatchingFiles;
  SignalProtocolFinish(d);
  return ZNext::AtOnce;
}

ZNext done(TProtocolData&, ZEvent&, const ZSeen&) { return ZNext::AtOnce; }

ZNext send_init(TProtocolData& d, ZEvent&, const ZSeen&) {
  std::memset(d.TxHeader, 0, 4);
  if (!(d.PeerFlags & ESCCTL)) d.TxHeader[3] = ESCCTL;
  SendHexHeader(d, ZSINIT);
  d.EscapeAll = d.EscControlOption;
  d.DataBuffer[0] = 0;
  d.DataLength = 1;
  d.FrameEnd = ZCRCW;
  const bool crc32 = d.PeerCrc32;
  d.PeerCrc32 = false;  // the data of a hexadecimal header carries a CRC-16
  EscapeData(d);
  d.PeerCrc32 = crc32;
  SendSubpacket(d);
  ArmTimeout(d, d.HandshakeWait);
  d.HeaderPhase = hpWaitPad;
  d.ZState = tzWaitInitAck;
  return ZNext::AtOnce;
}

ZNext wait_init_ack(TProtocolData& d, ZEvent&, const ZSeen& s) {
  if (s.error)
    d.ZState = tzInitial;
  else if (s.got && s.type == ZACK)
    d.ZState = tzGetFile;
  return ZNext::AtOnce;
}

constexpr std::array<ZStateHandler, tzWaitInitAck + 1> kSenderStates = [] {
  std::array<ZStateHandler, tzWaitInitAck + 1> t{};
  t[tzInitial] = initial;
  t[tzHandshake] = handshake;
  t[tzGetFile] = get_file;
  t[tzSendFile] = send_file;
  t[tzCheckFile] = check_file;
  t[tzStartData] = start_data;
  t[tzEscapeData] = escape_data;
  t[tzSendData] = send_data;
  t[tzWaitAck] = wait_ack;
  t[tzSendEof] = send_eof;
  t[tzDrainEof] = drain_eof;
  t[tzCheckEof] = check_eof;
  t[tzSendFinish] = send_finish;
  t[tzChkFinish] = chk_finish;
  t[tzError] = error;
  t[tzCleanup] = cleanup;
  t[tzDone] = done;
  t[tzSendInit] = send_init;
  t[tzWaitInitAck] = wait_init_ack;
  return t;
}();
// The sender's states are the ones before the receiver's, each with its handler.
static_assert(kSenderStates.size() == rzRqstFile);
static_assert(std::ranges::none_of(kSenderStates, [](ZStateHandler h) { return h == nullptr; }));

}  // namespace

ZNext SenderStep(TProtocolData& d, ZEvent& ev, uint32_t start_ms) {
  (void)start_ms;
  if (d.ZState >= kSenderStates.size()) return ZNext::AtOnce;
  return kSenderStates[d.ZState](d, ev, SeenBy(d, ev));
}

}  // namespace zmodem
