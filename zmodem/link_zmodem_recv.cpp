// The ZModem receiver's state machine and its file hooks.
#include <algorithm>
#include <cstring>

#include "ports/link_misc.h"
#include "zmodem/link_zmodem.h"

namespace zmodem {

namespace {

bool is_event(const ZEvent& ev, ZEventKind kind, int32_t handle) {
  return ev.Kind == kind && handle > 0 && ev.Handle == uint32_t(handle);
}

bool good_end(int32_t status) { return status >= psGotCrcE && status <= psGotCrcQ; }

std::string join_path(const std::string& folder, const std::vector<std::string>& parts) {
  std::string path = folder;
  for (const std::string& p : parts) {
    if (!path.empty() && path.back() != '/') path += '/';
    path += p;
  }
  return path;
}

void upcase(std::string& s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
}

// What resolve_target and resolve_renamed give for a name that is refused.
constexpr int kNameRefused = -1;

// Where a received file goes: the folder (opened, sub-folders created with
// HonorDirectory) and the name inside it. 0, or a platform error number;
// kNameRefused when the name is refused.
int resolve_target(TProtocolData& d, const std::vector<std::string>& parts) {
  std::vector<std::string> kept;
  if (!SafeNameParts(parts, (d.Flags & apHonorDirectory) != 0, kept)) return kNameRefused;
  FolderRef folder;
  if (int e = folder.Open(d.DestinationDir)) return e;
  for (size_t i = 0; i + 1 < kept.size(); ++i)
    if (int e = folder.Descend(kept[i], true)) return e == kErrCantResolve ? kNameRefused : e;
  d.WorkFolder = std::move(folder);
  d.WorkName = kept.back();
  return 0;
}

// A name the accept event gave back in place of the offered one.
int resolve_renamed(TProtocolData& d, const std::string& name) {
  std::string dest = d.DestinationDir;
  if (!dest.empty() && dest.back() != '/') dest += '/';
  if (!dest.empty() && name.size() > dest.size() && name.compare(0, dest.size(), dest) == 0) {
    std::vector<std::string> parts;
    std::string part;
    for (char c : name.substr(dest.size())) {
      if (c == '/' || c == '\\') {
        parts.push_back(part);
        part.clear();
      } else {
        part.push_back(c);
      }
    }
    parts.push_back(part);
    return resolve_target(d, parts);
  }
  // Elsewhere: the application chose the place; only the last component is
  // guarded against links.
  size_t cut = name.find_last_of("/\\");
  const std::string folder = cut == std::string::npos ? std::string()
                             : cut == 0                ? std::string(1, '/')
                                                       : name.substr(0, cut);
  std::string leaf = cut == std::string::npos ? name : name.substr(cut + 1);
  if (leaf.empty() || leaf == "." || leaf == "..") return kNameRefused;
  FolderRef ref;
  if (int e = ref.Open(folder)) return e;
  d.WorkFolder = std::move(ref);
  d.WorkName = leaf;
  return 0;
}

// Writes the subpacket just read at FilePos; false when it failed.
bool write_data(TProtocolData& d) {
  if (d.WriteBlock && d.WriteBlock(d, d.DataBuffer.get(), d.DataLength)) return false;
  d.FilePos += d.DataLength;
  d.BytesTransferred += d.DataLength;
  d.BytesRemaining -= d.DataLength;
  return true;
}

void finish_file(TProtocolData& d) {
  if (d.FinishWriting) d.FinishWriting(d);
  if (d.LogFile) d.LogFile(d, d.ErrorCode != 0 ? lfReceiveFail : lfReceiveOk);
  d.ZState = rzRqstFile;
}

// A header other than the one the state waits for, or a ZDATA at the wrong
// position: up to 20 resynchronise, the 21st gives up.
void wrong_header(TProtocolData& d, bool attention) {
  ++d.BlockErrors;
  ++d.TotalErrors;
  if (d.BlockErrors <= 20) {
    if (attention) SendAttention(d);
    d.ZState = rzSync;
    return;
  }
  CancelTransfer(d);
  SignalProtocolError(d, ecTooManyErrors);
  d.ZState = rzError;
}

void refuse_file(TProtocolData& d) {
  d.ReplyFrame = ZSKIP;
  d.ProtocolStatus = psSkipFile;
  if (d.LogFile) d.LogFile(d, lfReceiveSkip);
  d.ForceStatus = true;
  d.ZState = rzRqstFile;
}

void start_file(TProtocolData& d) {
  TFileInfo info;
  if (ParseFileInfo(d, info) != 0) {
    // A name longer than any file name: an error, not a silent cut.
    SignalProtocolError(d, ecNameTooLong);
    CancelTransfer(d);
    d.ZState = rzError;
    return;
  }
  std::vector<std::string> parts = info.Parts;
  if (d.UpcaseFileNames)
    for (std::string& p : parts) upcase(p);
  std::vector<std::string> kept;
  const bool safe = SafeNameParts(parts, (d.Flags & apHonorDirectory) != 0, kept);
  d.FileSize = info.Size;
  d.BytesRemaining = info.Size;
  d.BytesTransferred = 0;
  d.FileDate = info.Date;
  d.HasFileDate = info.HasDate;
  d.InitialPosition = 0;
  d.PathName = safe ? join_path(d.DestinationDir, kept) : info.Name;
  d.ProtocolStatus = psOK;
  if (d.LogFile) d.LogFile(d, lfReceiveStart);
  if (!safe) {
    refuse_file(d);
    return;
  }
  std::string name = d.PathName;
  const bool accepted = d.AcceptFile ? d.AcceptFile(d, name) : true;
  if (!accepted || name.empty()) {
    refuse_file(d);
    return;
  }
  int r = name == d.PathName ? resolve_target(d, parts) : resolve_renamed(d, name);
  d.PathName = name;
  if (r == kNameRefused) {
    refuse_file(d);
    return;
  }
  if (r != 0) {
    SignalProtocolError(d, -r);
    CancelTransfer(d);
    d.ZState = rzError;
    return;
  }
  if (d.PrepareWriting) d.PrepareWriting(d);
  if (d.ErrorCode != 0) {
    CancelTransfer(d);
    d.ZState = rzError;
    return;
  }
  if (d.ProtocolStatus == psFileDoesntExist || d.ProtocolStatus == psCantWriteFile) {
    refuse_file(d);
    return;
  }
  ports::StartEventTimer(d.ElapsedTimer, 0);
  d.TimingOn = true;
  d.ForceStatus = true;
  d.ZState = rzSync;
}

}  // namespace

void PrepareZmodemReceive(TProtocolData& d) {
  ResetProtocolCounters(d);
  ShowFirstStatus(d);
  ports::StartEventTimer(d.StatusTimer, d.StatusInterval);
  d.TimingOn = false;
  ResetZmodemCodec(d);
  DiscardInput(d);
  d.InputPurged = false;
  d.ReplyFrame = ZRINIT;
  std::memset(d.Attention, 0, sizeof d.Attention);
  d.ZState = rzRqstFile;
  d.ErrorCode = 0;
}

void ZmodemPrepareWriting(TProtocolData& d) {
  d.ErrorCode = 0;
  if (!d.FileBuffer) d.FileBuffer.reset(new (std::nothrow) uint8_t[kFileBufferSize]);
  if (!d.FileBuffer) {
    SignalProtocolError(d, ecOutOfMemory);
    return;
  }
  if (d.RecoverOption) d.ConversionOption = ZCRESUM;
  bool exists = false;
  int64_t local_size = 0, local_time = 0;
  if (int e = d.WorkFolder.Probe(d.WorkName, exists, local_size, local_time)) {
    d.FileBuffer.reset();
    if (e == kErrCantResolve || e == kErrAccessDenied) {
      // A link or a folder in the file's place is never written through.
      d.ProtocolStatus = psCantWriteFile;
      return;
    }
    SignalProtocolError(d, -e);
    return;
  }
  const int64_t remote_size = d.FileSize;
  const int64_t remote_time = d.FileDate;
  const bool newer = remote_time - local_time >= 2;
  const bool same_time = std::llabs(remote_time - local_time) <= 1;

  enum class Act { Create, Append, Resume, Skip, SkipMissing } act = Act::Create;
  if (d.ConversionOption == ZCRESUM && exists && local_size < remote_size) {
    act = Act::Resume;
  } else if (!exists) {
    act = (d.RxFileOption & kSkipNoFile) ? Act::SkipMissing : Act::Create;
  } else {
    switch (d.RxFileOption & 0x1F) {
      case zfoNoOption:
      case zfoWriteClobber: act = Act::Create; break;
      case zfoWriteNewerLonger:
        act = (newer || remote_size > local_size) ? Act::Create : Act::Skip;
        break;
      case zfoWriteCrc:
      case zfoWriteNewer: act = newer ? Act::Create : Act::Skip; break;
      case zfoWriteAppend: act = Act::Append; break;
      case zfoWriteDifferent:
        act = (same_time && remote_size == local_size) ? Act::Skip : Act::Create;
        break;
      default: act = Act::Skip; break;
    }
  }
  if (act == Act::Skip || act == Act::SkipMissing) {
    d.ProtocolStatus = act == Act::Skip ? psCantWriteFile : psFileDoesntExist;
    d.FileBuffer.reset();
    return;
  }
  const auto mode = act == Act::Create ? TransferFile::WriteMode::Create
                                       : TransferFile::WriteMode::Append;
  if (int e = d.WorkFile.OpenWriteAt(d.WorkFolder.fd(), d.WorkName, mode)) {
    d.FileBuffer.reset();
    SignalProtocolError(d, -e);
    return;
  }
  int64_t pos = 0;
  d.FileOffsetBase = 0;
  if (act == Act::Resume) pos = local_size;
  if (act == Act::Append) d.FileOffsetBase = local_size;
  d.FilePos = d.BufferStart = d.BufferEnd = d.LastPosition = pos;
  d.InitialPosition = pos;
  d.FileOpen = true;
  d.WritingFile = true;
}

void ZmodemFinishWriting(TProtocolData& d) {
  if (d.FileOpen) {
    FlushWriteWindow(d);
    if (d.ErrorCode == 0 && d.HasFileDate) d.WorkFile.SetModifiedTime(d.FileDate);
    d.WorkFile.Close();
  }
  d.FileBuffer.reset();
  d.FileOpen = false;
  d.WritingFile = false;
}

ZNext ReceiverStep(TProtocolData& d, ZEvent& ev, uint32_t start_ms) {
  (void)start_ms;
  const bool got = d.HeaderPhase == hpComplete && d.ProtocolStatus == psHeaderComplete;
  const bool timeout = is_event(ev, ZEventKind::Timer, d.TimeoutTrigger);
  const bool error = d.ProtocolStatus == psTimeout || d.ProtocolStatus == psBlockCheckError;
  const bool data = ev.Kind == ZEventKind::Data;
  const uint8_t type = d.RxHeader[0];

  switch (d.ZState) {
    case rzRqstFile:
      d.CanCount = 0;
      std::memset(d.TxHeader, 0, 4);
      d.TxHeader[3] = uint8_t(kReceiverFlags | (d.EscControlOption ? ESCCTL : 0));
      d.EscapeAll = d.EscControlOption;
      ArmTimeout(d, 9);
      d.ZState = rzDelay;
      break;

    case rzDelay:
      if (timeout || data) {
        if (d.ReplyFrame != ZRINIT) std::memset(d.TxHeader, 0, 4);
        SendHexHeader(d, d.ReplyFrame);
        d.HeaderPhase = hpWaitPad;
        ArmTimeout(d, d.HandshakeWait);
        d.ZState = rzWaitFile;
      }
      break;

    case rzWaitFile:
      if (error) {
        CountRetry(d, rzRqstFile, rzCleanup, uint32_t(d.HandshakeRetry));
        break;
      }
      if (!got) break;
      switch (type) {
        case ZRQINIT:
          d.ZState = rzRqstFile;
          break;
        case ZSINIT:
          d.SInitFlags = d.RxHeader[4];
          d.BlockErrors = 0;
          StartSubpacket(d);
          d.SkipCount = 0;
          d.ZState = d.HexHeader ? rzSndBlkPrp : rzSendBlock;
          break;
        case ZFILE: {
          d.ReplyFrame = ZRINIT;
          d.ConversionOption = d.RxHeader[4];
          d.TransportOption = d.RxHeader[2];
          const uint8_t asked = d.OptionOverride ? d.FileOption : d.RxHeader[3];
          uint8_t option = asked & 0x1F;
          if (option == zfoNoOption || option > zfoWriteProtect) option = zfoWriteProtect;
          d.RxFileOption = uint8_t((asked & kSkipNoFile) | option);
          d.BlockErrors = d.TotalErrors = 0;
          StartSubpacket(d);
          d.ZState = rzCollFile;
          break;
        }
        case ZFIN:
        case ZCOMPL:
          d.BlockErrors = 0;
          d.ZState = rzSendFinish;
          break;
        case ZFREECNT: {
          const int64_t free = FreeBytesOfCurrentFolder();
          SetTxPosition(d, uint32_t(std::clamp<int64_t>(free, 0, 0xFFFFFFFFll)));
          SendHexHeader(d, ZACK);
          break;
        }
        case ZCOMMAND:
          std::memset(d.TxHeader, 0, 4);
          SendHexHeader(d, ZNAK);
          break;
        default:
          break;
      }
      ArmTimeout(d, d.HandshakeWait);
      break;

    case rzCollFile:
    case rzSendBlock:
      if (data) {
        const bool finished = PullSubpacket(d);
        if (d.ProtocolStatus == psCancelRequested) {
          d.ZState = rzError;
        } else if (finished) {
          if (good_end(d.ProtocolStatus))
            d.ZState = d.ZState == rzCollFile ? rzStartFile : rzSendInit;
          else
            d.ZState = rzRqstFile;
        }
      } else if (timeout) {
        ++d.BlockErrors;
        ++d.TotalErrors;
        if (d.BlockErrors < uint32_t(d.HandshakeRetry)) {
          std::memset(d.TxHeader, 0, 4);
          SendHexHeader(d, ZNAK);
          ArmTimeout(d, d.HandshakeWait);
          if (d.ZState == rzSendBlock) {
            d.HeaderPhase = hpWaitPad;
            d.ZState = rzWaitFile;
          }
        } else {
          SignalProtocolError(d, ecTooManyErrors);
          d.ZState = rzCleanup;
        }
      }
      break;

    case rzSendInit: {
      std::memset(d.Attention, 0, sizeof d.Attention);
      std::memcpy(d.Attention, d.DataBuffer.get(),
                  std::min<size_t>(d.DataLength, sizeof d.Attention));
      d.EscapeAll = (d.SInitFlags & ESCCTL) != 0;
      SetTxPosition(d, 1);
      SendHexHeader(d, ZACK);
      d.HeaderPhase = hpWaitPad;
      ArmTimeout(d, d.HandshakeWait);
      d.ZState = rzWaitFile;
      break;
    }

    case rzSndBlkPrp:
      if (data) {
        // The CR and LF that end a hexadecimal header come before its data.
        while (d.SkipCount < 2) {
          if (d.InTail >= d.InHead && !FillInput(d)) break;
          const uint8_t b = d.InBuf[d.InTail] & 0x7F;
          if (b != 0x0D && b != 0x0A && b != cXON) {
            d.SkipCount = 2;
            break;
          }
          ++d.InTail;
          if (b != cXON) ++d.SkipCount;
        }
        if (d.SkipCount >= 2) d.ZState = rzSendBlock;
      } else if (timeout) {
        ++d.BlockErrors;
        ++d.TotalErrors;
        if (d.TotalErrors < uint32_t(d.HandshakeRetry)) {
          d.ZState = rzRqstFile;
        } else {
          SignalProtocolError(d, ecTooManyErrors);
          d.ZState = rzCleanup;
        }
      }
      break;

    case rzSync:
      DiscardInput(d);
      SetTxPosition(d, uint32_t(d.FilePos));
      SendHexHeader(d, ZRPOS);
      d.BytesRemaining = d.FileSize - d.FilePos;
      d.BytesTransferred = d.FilePos;
      d.HeaderPhase = hpWaitPad;
      d.BlockErrors = 0;
      ArmTimeout(d, d.HandshakeWait);
      d.ZState = rzStartData;
      break;

    case rzStartFile:
      start_file(d);
      break;

    case rzStartData:
      if (error) {
        CountRetry(d, rzSync, rzError, uint32_t(d.HandshakeRetry));
        break;
      }
      if (!got) break;
      switch (type) {
        case ZFILE:
          d.ZState = rzSync;
          break;
        case ZNAK:
          wrong_header(d, false);
          break;
        case ZDATA:
          if (d.FramePos == uint32_t(d.FilePos)) {
            StartSubpacket(d);
            ArmTimeout(d, d.HandshakeWait);
            d.ZState = rzCollData;
          } else {
            wrong_header(d, true);
          }
          break;
        case ZEOF:
          d.ProtocolStatus = psEndFile;
          d.ZState = rzEndOfFile;
          break;
        default:
          wrong_header(d, true);
          break;
      }
      break;

    case rzCollData:
      if (data) {
        ArmTimeout(d, d.HandshakeWait);
        const bool finished = PullSubpacket(d);
        if (d.ProtocolStatus == psCancelRequested) {
          d.ZState = rzError;
          break;
        }
        if (!finished) break;
        if (good_end(d.ProtocolStatus)) {
          const int32_t end = d.ProtocolStatus;
          if (!write_data(d)) {
            CancelTransfer(d);
            d.ZState = rzError;
            break;
          }
          if (end == psGotCrcE) {
            d.HeaderPhase = hpWaitPad;
            d.BlockErrors = 0;
            d.ZState = rzWaitEof;
          } else if (end == psGotCrcW) {
            SetTxPosition(d, uint32_t(d.FilePos));
            SendHexHeader(d, ZACK);
            d.HeaderPhase = hpWaitPad;
            d.ZState = rzStartData;
          } else if (end == psGotCrcQ) {
            SetTxPosition(d, uint32_t(d.FilePos));
            SendHexHeader(d, ZACK);
          }
          d.ForceStatus = true;
          StartSubpacket(d);
        } else if (d.BlockErrors >= 20) {
          CancelTransfer(d);
          SignalProtocolError(d, ecTooManyErrors);
          d.ZState = rzError;
        } else {
          SendAttention(d);
          d.ZState = rzSync;
        }
      } else if (timeout) {
        ++d.BlockErrors;
        ++d.TotalErrors;
        if (d.BlockErrors >= 20) {
          CancelTransfer(d);
          d.ZState = rzError;
        } else {
          SendAttention(d);
          d.ZState = rzSync;
        }
      }
      break;

    case rzWaitEof:
      if (error) {
        CountRetry(d, rzSync, rzError, uint32_t(d.HandshakeRetry));
        break;
      }
      if (!got) break;
      if (type == ZEOF) {
        d.ProtocolStatus = psEndFile;
        d.ZState = rzEndOfFile;
      } else {
        wrong_header(d, true);
      }
      break;

    case rzEndOfFile:
      if (uint32_t(d.FilePos) == d.FramePos) {
        if (d.ShowStatus) d.ShowStatus(d, 0);
        finish_file(d);
      } else {
        d.ZState = rzSync;
      }
      break;

    case rzSendFinish:
      SetTxPosition(d, uint32_t(d.FilePos));
      SendHexHeader(d, ZFIN);
      ArmTimeout(d, d.FinishWait);
      d.FinishOs = 0;
      d.ZState = rzCollFin;
      break;

    case rzCollFin:
      if (data) {
        while (d.InTail < d.InHead || FillInput(d)) {
          const uint8_t b = d.InBuf[d.InTail++];
          if (b == 'O' && ++d.FinishOs >= 2) {
            d.ZState = rzCleanup;
            break;
          }
        }
      } else if (timeout) {
        ++d.BlockErrors;
        ++d.TotalErrors;
        d.ZState = d.BlockErrors < d.FinishRetry ? rzSendFinish : rzCleanup;
      }
      break;

    case rzError:
      if (d.FileOpen) {
        // What arrived stays in the file; its date is not set.
        CloseWorkFile(d);
        if (d.LogFile) d.LogFile(d, lfReceiveFail);
      }
      if (OutputWaiting(d) > 0 && d.Disp && d.OutUsedTrigger > 0) {
        ArmTimeout(d, d.TransmitTimeout);
        d.Disp->ArmStatusTrigger(uint32_t(d.OutUsedTrigger), 0, true);
        d.ZState = rzWaitCancel;
      } else {
        d.ZState = rzCleanup;
      }
      break;

    case rzWaitCancel:
      if (timeout || is_event(ev, ZEventKind::Status, d.OutUsedTrigger)) d.ZState = rzCleanup;
      break;

    case rzCleanup:
      ShowLastStatus(d);
      DiscardInput(d);
      d.ZState = rzDone;
      SignalProtocolFinish(d);
      break;

    default:
      break;
  }
  return ZNext::AtOnce;
}

}  // namespace zmodem
