// The ZModem sender's state machine.
#include <algorithm>
#include <cstring>

#include "ports/link_misc.h"
#include "zmodem/link_zmodem.h"

namespace zmodem {

namespace {

uint32_t full_block(const TProtocolData& d) { return d.Use8K ? 8192 : 1024; }

bool is_event(const ZEvent& ev, ZEventKind kind, int32_t handle) {
  return ev.Kind == kind && handle > 0 && ev.Handle == uint32_t(handle);
}

// A ZRPOS while data is under way: back to the asked position with smaller
// blocks for a while.
void reposition(TProtocolData& d) {
  ++d.BlockErrors;
  ++d.TotalErrors;
  d.FilePos = std::min<int64_t>(RxPosition(d), d.FileSize);
  d.BytesTransferred = d.FilePos;
  d.BytesRemaining = d.FileSize - d.FilePos;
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
      std::memset(d.TxHeader, 0, 4);
      SendHexHeader(d, ZNAK);
      break;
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

ZNext SenderStep(TProtocolData& d, ZEvent& ev, uint32_t start_ms) {
  (void)start_ms;
  const bool got = d.HeaderPhase == hpComplete && d.ProtocolStatus == psHeaderComplete;
  const bool timeout = is_event(ev, ZEventKind::Timer, d.TimeoutTrigger);
  const bool error = d.ProtocolStatus == psTimeout || d.ProtocolStatus == psBlockCheckError;
  const uint8_t type = d.RxHeader[0];

  switch (d.ZState) {
    case tzInitial: {
      d.CanCount = 0;
      std::memcpy(d.Attention, "rz\r", 4);
      SendAttention(d);
      std::memset(d.Attention, 0, sizeof d.Attention);
      std::memset(d.TxHeader, 0, 4);
      SendHexHeader(d, ZRQINIT);
      d.BlockErrors = d.TotalErrors = 0;
      ArmTimeout(d, d.HandshakeWait);
      d.HeaderPhase = hpWaitPad;
      d.ZState = tzHandshake;
      break;
    }

    case tzHandshake:
      if (error) {
        if (CountRetry(d, tzHandshake, tzError, uint32_t(d.HandshakeRetry))) {
          std::memset(d.TxHeader, 0, 4);
          SendHexHeader(d, ZRQINIT);
          ArmTimeout(d, d.HandshakeWait);
        }
        break;
      }
      if (!got) break;
      switch (type) {
        case ZRINIT: {
          d.RxBufferSize = uint16_t(d.RxHeader[1] | (d.RxHeader[2] << 8));
          d.PeerFlags = d.RxHeader[4];
          d.PeerCrc32 = (d.PeerFlags & CANFC32) != 0;
          d.BlockCheckMethod = d.PeerCrc32 ? bcmCrc32 : bcmCrc16;
          d.EscapeAll = (d.PeerFlags & ESCCTL) != 0;
          d.ZState = (d.EscControlOption && !(d.PeerFlags & ESCCTL)) ? tzSendInit : tzGetFile;
          break;
        }
        case ZCHALLENGE:
          std::memcpy(d.TxHeader, d.RxHeader + 1, 4);
          SendHexHeader(d, ZACK);
          break;
        case ZRQINIT:
          break;
        default:
          std::memset(d.TxHeader, 0, 4);
          SendHexHeader(d, ZNAK);
          break;
      }
      break;

    case tzGetFile: {
      std::string name;
      if (!d.NextFile || !d.NextFile(d, name)) {
        d.ZState = tzSendFinish;
        break;
      }
      d.PathName = name;
      d.FileTaken = true;
      d.BytesTransferred = d.BytesRemaining = 0;
      if (d.LogFile) d.LogFile(d, lfTransmitStart);
      if (d.PrepareReading) d.PrepareReading(d);
      if (d.ErrorCode == 0 && !BuildFileInfo(d)) SignalProtocolError(d, ecNameTooLong);
      if (d.ErrorCode != 0) {
        CancelTransfer(d);
        d.ZState = tzError;
        break;
      }
      ports::StartEventTimer(d.ElapsedTimer, 0);
      d.TimingOn = true;
      std::memset(d.TxHeader, 0, 4);
      d.TxHeader[2] = d.FileOption;
      if (d.RecoverOption) d.TxHeader[3] = ZCRESUM;
      d.InitialPosition = 0;
      d.ForceStatus = true;
      d.ZState = tzSendFile;
      break;
    }

    case tzSendFile:
      send_file_frame(d);
      d.BytesTransferred = d.BytesRemaining = 0;
      d.BlockErrors = 0;
      ArmTimeout(d, d.HandshakeWait);
      d.HeaderPhase = hpWaitPad;
      d.ZState = tzCheckFile;
      break;

    case tzCheckFile:
      // A ZNAK means the file information arrived damaged: sent again at
      // once rather than after the time-out.
      if (error || (got && type == ZNAK)) {
        if (CountRetry(d, tzCheckFile, tzError, uint32_t(d.HandshakeRetry))) {
          // The information keeps its header fields; escaped anew.
          std::memset(d.TxHeader, 0, 4);
          d.TxHeader[2] = d.FileOption;
          if (d.RecoverOption) d.TxHeader[3] = ZCRESUM;
          send_file_frame(d);
          ArmTimeout(d, d.HandshakeWait);
        }
        break;
      }
      if (!got) break;
      switch (type) {
        case ZSKIP:
          d.ProtocolStatus = psSkipFile;
          if (d.ShowStatus) d.ShowStatus(d, 0);
          finish_file(d, lfTransmitSkip);
          break;
        case ZRPOS:
          d.FilePos = std::min<int64_t>(RxPosition(d), d.FileSize);
          d.BytesTransferred = d.InitialPosition = d.FilePos;
          d.BytesRemaining = d.FileSize - d.FilePos;
          d.ZState = tzStartData;
          break;
        case ZCRC: {
          uint32_t crc = FileCrc32(d, d.PathName, 0);
          if (d.ErrorCode != 0) {
            CancelTransfer(d);
            d.ZState = tzError;
            break;
          }
          SetTxPosition(d, crc);
          SendHexHeader(d, ZCRC);
          break;
        }
        default:
          break;
      }
      break;

    case tzStartData:
      DiscardInput(d);
      DiscardOutput(d);
      d.BytesSinceWait = 0;
      d.BlockErrors = 0;
      SetTxPosition(d, uint32_t(d.FilePos));
      SendBinaryHeader(d, ZDATA);
      d.ZState = tzEscapeData;
      break;

    case tzEscapeData: {
      if (d.ShrinkPending && ++d.GoodBlocks > 4) {
        d.ShrinkPending = false;
        if (d.BlockLength < full_block(d)) d.BlockLength = full_block(d);
      }
      d.DataLength = std::min(d.BlockLength, d.DataBufferSize);
      d.LastBlockFlag = d.ReadBlock ? d.ReadBlock(d, d.DataBuffer.get(), d.DataLength) : true;
      if (d.ErrorCode != 0) {
        CancelTransfer(d);
        d.ZState = tzError;
        break;
      }
      if (d.RxBufferSize) d.BytesSinceWait += d.DataLength;
      if (d.LastBlockFlag)
        d.FrameEnd = ZCRCE;
      else if (d.RxBufferSize)
        d.FrameEnd = d.BytesSinceWait < d.RxBufferSize ? ZCRCG : ZCRCW;
      else
        d.FrameEnd = ZCRCG;
      EscapeData(d);
      ArmTimeout(d, d.TransmitTimeout);
      {
        uint32_t in_size = 0, out_size = 0;
        if (d.Disp) d.Disp->BufferSizes(in_size, out_size);
        uint32_t level = d.EscapedLength + kHeaderRoom;
        if (out_size) level = std::min(level, out_size);
        level = std::min<uint32_t>(level, 0xFFFF);
        if (d.Disp && d.OutFreeTrigger > 0)
          d.Disp->ArmStatusTrigger(uint32_t(d.OutFreeTrigger), uint16_t(level), true);
      }
      d.BlockErrors = 0;
      d.ZState = tzSendData;
      break;
    }

    case tzSendData:
      if (is_event(ev, ZEventKind::Status, d.OutFreeTrigger)) {
        if (SendSubpacket(d) == ecBufferTooSmall) {
          // Not room yet after all: wait for the trigger again.
          uint32_t level = std::min<uint32_t>(d.EscapedLength, 0xFFFF);
          if (d.Disp) d.Disp->ArmStatusTrigger(uint32_t(d.OutFreeTrigger), uint16_t(level), true);
          break;
        }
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
        break;
      }
      if (timeout) {
        SignalProtocolError(d, ecTimeout);
        d.ZState = tzError;
        break;
      }
      if (got)
        data_answer(d, type);
      else if (d.ProtocolStatus == psBlockCheckError)
        CountRetry(d, tzStartData, tzError, 20);
      break;

    case tzWaitAck:
      if (got) {
        data_answer(d, type);
        break;
      }
      if (error) CountRetry(d, tzStartData, tzError, 20);
      break;

    case tzSendEof: {
      SetTxPosition(d, uint32_t(d.FilePos));
      SendBinaryHeader(d, ZEOF);
      if (d.Disp) {
        d.Disp->ArmStatusTrigger(uint32_t(d.OutUsedTrigger), 0, true);
        d.Disp->StartTimerTrigger(uint32_t(d.StatusTrigger), 18, true);
      }
      const uint32_t waiting = OutputWaiting(d);
      int32_t ticks = d.TransmitTimeout;
      if (d.CharsPerSecond != 0) {
        int64_t seconds = std::max<int64_t>(10, 2 * int64_t(waiting / d.CharsPerSecond));
        ticks = ports::TicksFromSeconds(int32_t(std::min<int64_t>(seconds, 2000000)));
      }
      ArmTimeout(d, ticks);
      d.ZState = tzDrainEof;
      break;
    }

    case tzDrainEof:
      if (is_event(ev, ZEventKind::Status, d.OutUsedTrigger)) {
        d.HeaderPhase = hpWaitPad;
        ArmTimeout(d, d.FinishWait);
        d.ZState = tzCheckEof;
        ev = ZEvent{};
        return ZNext::Continue;
      }
      if (timeout) {
        SignalProtocolError(d, ecTimeout);
        d.ZState = tzError;
        break;
      }
      if (got) {
        if (type == ZRINIT || type == ZSKIP)
          finish_file(d, lfTransmitOk);
        else if (type != ZACK)
          data_answer(d, type);
      } else if (error) {
        CountRetry(d, tzStartData, tzError, 20);
      }
      break;

    case tzCheckEof:
      if (error) {
        CountRetry(d, tzSendEof, tzError, 20);
        break;
      }
      if (!got) break;
      if (type == ZRINIT || type == ZSKIP)
        finish_file(d, lfTransmitOk);
      else if (type != ZACK)
        data_answer(d, type);
      break;

    case tzSendFinish:
      SetTxPosition(d, uint32_t(d.FilePos));
      SendHexHeader(d, ZFIN);
      ArmTimeout(d, d.FinishWait);
      d.BlockErrors = 0;
      d.HeaderPhase = hpWaitPad;
      d.ZState = tzChkFinish;
      break;

    case tzChkFinish:
      if (got && type == ZFIN) {
        PutBytes(d, "OO", 2);
        d.ZState = tzCleanup;
      } else if (got || error) {
        // A receiver that stays silent or answers otherwise still took the
        // files: the run ends well.
        d.ErrorCode = 0;
        d.ProtocolStatus = psOK;
        d.ZState = tzCleanup;
      }
      break;

    case tzError:
      if (d.FileTaken) {
        if (d.FinishReading) d.FinishReading(d);
        if (d.LogFile) d.LogFile(d, lfTransmitFail);
      }
      if (d.ProtocolStatus != psCancelRequested) DiscardOutput(d);
      d.ZState = tzCleanup;
      break;

    case tzCleanup:
      DiscardInput(d);
      SendAttention(d);
      ShowLastStatus(d);
      d.ZState = tzDone;
      if (!d.FileTaken && d.ErrorCode == 0) d.ErrorCode = ecNoMatchingFiles;
      SignalProtocolFinish(d);
      break;

    case tzDone:
      break;

    case tzSendInit: {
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
      break;
    }

    case tzWaitInitAck:
      if (error) {
        d.ZState = tzInitial;
        break;
      }
      if (got && type == ZACK) d.ZState = tzGetFile;
      break;

    default:
      break;
  }
  return ZNext::AtOnce;
}

}  // namespace zmodem
