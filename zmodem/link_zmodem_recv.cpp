// The ZModem receiver's state machine and its file hooks.
#include <algorithm>
#include <array>
#include <cstring>

#include "ports/link_misc.h"
#include "zmodem/link_zmodem.h"

namespace zmodem {

namespace {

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

// Gives the run up: the cancel sequence goes out and the run ends in rzError.
void cancel_run(TProtocolData& d) {
  CancelTransfer(d);
  d.ZState = rzError;
}

// Counts a lost or broken block; the block errors so far.
uint32_t count_error(TProtocolData& d) {
  ++d.TotalErrors;
  return ++d.BlockErrors;
}

// Asks the sender for the data again from FilePos, interrupting it first with
// the attention sequence.
void resync(TProtocolData& d, bool attention) {
  if (attention) SendAttention(d);
  d.ZState = rzSync;
}

// Too many errors to go on: cancelled, with ecTooManyErrors when signal.
void give_up(TProtocolData& d, bool signal) {
  CancelTransfer(d);
  if (signal) SignalProtocolError(d, ecTooManyErrors);
  d.ZState = rzError;
}

// Too many errors before the data: the run ends without a cancel.
void give_up_quietly(TProtocolData& d) {
  SignalProtocolError(d, ecTooManyErrors);
  d.ZState = rzCleanup;
}

// A header other than the one the state waits for, or a ZDATA at the wrong
// position: up to 20 resynchronise, the 21st gives up.
void wrong_header(TProtocolData& d, bool attention) {
  if (count_error(d) <= 20)
    resync(d, attention);
  else
    give_up(d, true);
}

void refuse_file(TProtocolData& d) {
  d.ReplyFrame = ZSKIP;
  d.ProtocolStatus = psSkipFile;
  if (d.LogFile) d.LogFile(d, lfReceiveSkip);
  d.ForceStatus = true;
  d.ZState = rzRqstFile;
}

// Takes the offered file's information and its name's components; false when
// the file is refused or the run ends here.
bool take_offer(TProtocolData& d, std::vector<std::string>& parts) {
  TFileInfo info;
  if (ParseFileInfo(d, info) != 0) {
    // A name longer than any file name: an error, not a silent cut.
    SignalProtocolError(d, ecNameTooLong);
    cancel_run(d);
    return false;
  }
  parts = info.Parts;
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
  if (!safe) refuse_file(d);
  return safe;
}

// Where the file goes: the accept event may rename or refuse it. False when
// it is refused or the run ends here.
bool place_file(TProtocolData& d, const std::vector<std::string>& parts) {
  std::string name = d.PathName;
  const bool accepted = d.AcceptFile ? d.AcceptFile(d, name) : true;
  if (!accepted || name.empty()) {
    refuse_file(d);
    return false;
  }
  const int r = name == d.PathName ? resolve_target(d, parts) : resolve_renamed(d, name);
  d.PathName = name;
  if (r == kNameRefused) {
    refuse_file(d);
    return false;
  }
  if (r != 0) {
    SignalProtocolError(d, -r);
    cancel_run(d);
    return false;
  }
  return true;
}

// The header of a hexadecimal ZSINIT or a ZFILE: the subpacket that follows
// is read next.
void take_zsinit(TProtocolData& d) {
  d.SInitFlags = d.RxHeader[4];
  d.BlockErrors = 0;
  StartSubpacket(d);
  d.SkipCount = 0;
  d.ZState = d.HexHeader ? rzSndBlkPrp : rzSendBlock;
}

void take_zfile(TProtocolData& d) {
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
}

// rzCollFile and rzSendBlock: the subpacket of a ZFILE or a ZSINIT, then
// next. Silence asks for it again with ZNAK; after a ZSINIT the header too.
void collect_info(TProtocolData& d, const ZSeen& s, uint8_t next, bool header_again) {
  if (s.data) {
    const bool finished = PullSubpacket(d);
    if (d.ProtocolStatus == psCancelRequested)
      d.ZState = rzError;
    else if (finished)
      d.ZState = good_end(d.ProtocolStatus) ? next : uint8_t(rzRqstFile);
  } else if (s.timeout) {
    if (count_error(d) >= uint32_t(d.HandshakeRetry)) {
      give_up_quietly(d);
      return;
    }
    SendZeroHeader(d, ZNAK);
    ArmTimeout(d, d.HandshakeWait);
    if (header_again) {
      d.HeaderPhase = hpWaitPad;
      d.ZState = rzWaitFile;
    }
  }
}

// What follows a good data subpacket, by its end.
void block_end(TProtocolData& d, int32_t end) {
  if (end == psGotCrcE) {
    d.HeaderPhase = hpWaitPad;
    d.BlockErrors = 0;
    d.ZState = rzWaitEof;
  } else if (end == psGotCrcW) {
    SendPositionHeader(d, ZACK);
    d.HeaderPhase = hpWaitPad;
    d.ZState = rzStartData;
  } else if (end == psGotCrcQ) {
    SendPositionHeader(d, ZACK);
  }
}

// Data bytes in rzCollData: a finished subpacket is written and answered, a
// broken one asks for the data again.
void collect_data(TProtocolData& d) {
  ArmTimeout(d, d.HandshakeWait);
  const bool finished = PullSubpacket(d);
  if (d.ProtocolStatus == psCancelRequested) {
    d.ZState = rzError;
    return;
  }
  if (!finished) return;
  if (!good_end(d.ProtocolStatus)) {
    if (d.BlockErrors >= 20)
      give_up(d, true);
    else
      resync(d, true);
    return;
  }
  const int32_t end = d.ProtocolStatus;
  if (!write_data(d)) {
    cancel_run(d);
    return;
  }
  block_end(d, end);
  d.ForceStatus = true;
  StartSubpacket(d);
}

// What the management option makes of the offered file against what lies in
// its place.
enum class WriteAct { Create, Append, Resume, Skip, SkipMissing };

WriteAct write_act(const TProtocolData& d, bool exists, int64_t local_size, int64_t local_time) {
  const int64_t remote_size = d.FileSize;
  const int64_t remote_time = d.FileDate;
  const bool newer = remote_time - local_time >= 2;
  const bool same_time = std::llabs(remote_time - local_time) <= 1;
  if (d.ConversionOption == ZCRESUM && exists && local_size < remote_size) return WriteAct::Resume;
  if (!exists) return (d.RxFileOption & kSkipNoFile) ? WriteAct::SkipMissing : WriteAct::Create;
  switch (d.RxFileOption & 0x1F) {
    case zfoNoOption:
    case zfoWriteClobber: return WriteAct::Create;
    case zfoWriteNewerLonger:
      return (newer || remote_size > local_size) ? WriteAct::Create : WriteAct::Skip;
    case zfoWriteCrc:
    case zfoWriteNewer: return newer ? WriteAct::Create : WriteAct::Skip;
    case zfoWriteAppend: return WriteAct::Append;
    case zfoWriteDifferent:
      return (same_time && remote_size == local_size) ? WriteAct::Skip : WriteAct::Create;
    default: return WriteAct::Skip;
  }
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
  const WriteAct act = write_act(d, exists, local_size, local_time);
  if (act == WriteAct::Skip || act == WriteAct::SkipMissing) {
    d.ProtocolStatus = act == WriteAct::Skip ? psCantWriteFile : psFileDoesntExist;
    d.FileBuffer.reset();
    return;
  }
  const auto mode = act == WriteAct::Create ? TransferFile::WriteMode::Create
                                            : TransferFile::WriteMode::Append;
  if (int e = d.WorkFile.OpenWriteAt(d.WorkFolder.fd(), d.WorkName, mode)) {
    d.FileBuffer.reset();
    SignalProtocolError(d, -e);
    return;
  }
  int64_t pos = 0;
  d.FileOffsetBase = 0;
  if (act == WriteAct::Resume) pos = local_size;
  if (act == WriteAct::Append) d.FileOffsetBase = local_size;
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

// ---------------------------------------------------------------- the states

namespace {

ZNext rqst_file(TProtocolData& d, ZEvent&, const ZSeen&) {
  d.CanCount = 0;
  std::memset(d.TxHeader, 0, 4);
  d.TxHeader[3] = uint8_t(kReceiverFlags | (d.EscControlOption ? ESCCTL : 0));
  d.EscapeAll = d.EscControlOption;
  ArmTimeout(d, 9);
  d.ZState = rzDelay;
  return ZNext::AtOnce;
}

ZNext delay(TProtocolData& d, ZEvent&, const ZSeen& s) {
  if (s.timeout || s.data) {
    if (d.ReplyFrame != ZRINIT) std::memset(d.TxHeader, 0, 4);
    SendHexHeader(d, d.ReplyFrame);
    d.HeaderPhase = hpWaitPad;
    ArmTimeout(d, d.HandshakeWait);
    d.ZState = rzWaitFile;
  }
  return ZNext::AtOnce;
}

ZNext wait_file(TProtocolData& d, ZEvent&, const ZSeen& s) {
  if (!AwaitHeader(d, s, rzRqstFile, rzCleanup, uint32_t(d.HandshakeRetry)))
    return ZNext::AtOnce;
  switch (s.type) {
    case ZRQINIT: d.ZState = rzRqstFile; break;
    case ZSINIT: take_zsinit(d); break;
    case ZFILE: take_zfile(d); break;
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
    case ZCOMMAND: SendZeroHeader(d, ZNAK); break;
    default: break;
  }
  ArmTimeout(d, d.HandshakeWait);
  return ZNext::AtOnce;
}

ZNext coll_file(TProtocolData& d, ZEvent&, const ZSeen& s) {
  collect_info(d, s, rzStartFile, false);
  return ZNext::AtOnce;
}

ZNext send_init(TProtocolData& d, ZEvent&, const ZSeen&) {
  std::memset(d.Attention, 0, sizeof d.Attention);
  std::memcpy(d.Attention, d.DataBuffer.get(), std::min<size_t>(d.DataLength, sizeof d.Attention));
  d.EscapeAll = (d.SInitFlags & ESCCTL) != 0;
  SetTxPosition(d, 1);
  SendHexHeader(d, ZACK);
  d.HeaderPhase = hpWaitPad;
  ArmTimeout(d, d.HandshakeWait);
  d.ZState = rzWaitFile;
  return ZNext::AtOnce;
}

ZNext snd_blk_prp(TProtocolData& d, ZEvent&, const ZSeen& s) {
  if (s.data) {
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
  } else if (s.timeout) {
    count_error(d);
    if (d.TotalErrors < uint32_t(d.HandshakeRetry))
      d.ZState = rzRqstFile;
    else
      give_up_quietly(d);
  }
  return ZNext::AtOnce;
}

ZNext send_block(TProtocolData& d, ZEvent&, const ZSeen& s) {
  collect_info(d, s, rzSendInit, true);
  return ZNext::AtOnce;
}

ZNext sync(TProtocolData& d, ZEvent&, const ZSeen&) {
  DiscardInput(d);
  SendPositionHeader(d, ZRPOS);
  d.BytesRemaining = d.FileSize - d.FilePos;
  d.BytesTransferred = d.FilePos;
  d.HeaderPhase = hpWaitPad;
  d.BlockErrors = 0;
  ArmTimeout(d, d.HandshakeWait);
  d.ZState = rzStartData;
  return ZNext::AtOnce;
}

ZNext start_file(TProtocolData& d, ZEvent&, const ZSeen&) {
  std::vector<std::string> parts;
  if (!take_offer(d, parts) || !place_file(d, parts)) return ZNext::AtOnce;
  if (d.PrepareWriting) d.PrepareWriting(d);
  if (d.ErrorCode != 0) {
    cancel_run(d);
    return ZNext::AtOnce;
  }
  if (d.ProtocolStatus == psFileDoesntExist || d.ProtocolStatus == psCantWriteFile) {
    refuse_file(d);
    return ZNext::AtOnce;
  }
  ports::StartEventTimer(d.ElapsedTimer, 0);
  d.TimingOn = true;
  d.ForceStatus = true;
  d.ZState = rzSync;
  return ZNext::AtOnce;
}

ZNext start_data(TProtocolData& d, ZEvent&, const ZSeen& s) {
  if (!AwaitHeader(d, s, rzSync, rzError, uint32_t(d.HandshakeRetry))) return ZNext::AtOnce;
  switch (s.type) {
    case ZFILE:
      d.ZState = rzSync;
      break;
    case ZNAK:
      wrong_header(d, false);
      break;
    case ZDATA:
      if (d.FramePos != uint32_t(d.FilePos)) {
        wrong_header(d, true);
        break;
      }
      StartSubpacket(d);
      ArmTimeout(d, d.HandshakeWait);
      d.ZState = rzCollData;
      break;
    case ZEOF:
      d.ProtocolStatus = psEndFile;
      d.ZState = rzEndOfFile;
      break;
    default:
      wrong_header(d, true);
      break;
  }
  return ZNext::AtOnce;
}

ZNext coll_data(TProtocolData& d, ZEvent&, const ZSeen& s) {
  if (s.data) {
    collect_data(d);
  } else if (s.timeout) {
    if (count_error(d) >= 20)
      give_up(d, false);
    else
      resync(d, true);
  }
  return ZNext::AtOnce;
}

// A state no event leads to.
ZNext unused(TProtocolData&, ZEvent&, const ZSeen&) { return ZNext::AtOnce; }

ZNext wait_eof(TProtocolData& d, ZEvent&, const ZSeen& s) {
  if (!AwaitHeader(d, s, rzSync, rzError, uint32_t(d.HandshakeRetry))) return ZNext::AtOnce;
  if (s.type == ZEOF) {
    d.ProtocolStatus = psEndFile;
    d.ZState = rzEndOfFile;
  } else {
    wrong_header(d, true);
  }
  return ZNext::AtOnce;
}

ZNext end_of_file(TProtocolData& d, ZEvent&, const ZSeen&) {
  if (uint32_t(d.FilePos) != d.FramePos) {
    d.ZState = rzSync;
    return ZNext::AtOnce;
  }
  if (d.ShowStatus) d.ShowStatus(d, 0);
  finish_file(d);
  return ZNext::AtOnce;
}

ZNext send_finish(TProtocolData& d, ZEvent&, const ZSeen&) {
  SendPositionHeader(d, ZFIN);
  ArmTimeout(d, d.FinishWait);
  d.FinishOs = 0;
  d.ZState = rzCollFin;
  return ZNext::AtOnce;
}

ZNext coll_fin(TProtocolData& d, ZEvent&, const ZSeen& s) {
  if (s.data) {
    while (d.InTail < d.InHead || FillInput(d)) {
      const uint8_t b = d.InBuf[d.InTail++];
      if (b == 'O' && ++d.FinishOs >= 2) {
        d.ZState = rzCleanup;
        break;
      }
    }
  } else if (s.timeout) {
    d.ZState = count_error(d) < d.FinishRetry ? rzSendFinish : rzCleanup;
  }
  return ZNext::AtOnce;
}

ZNext error(TProtocolData& d, ZEvent&, const ZSeen&) {
  if (d.FileOpen) {
    // What arrived stays in the file; its date is not set.
    CloseWorkFile(d);
    if (d.LogFile) d.LogFile(d, lfReceiveFail);
  }
  // The cancel sequence is let out before the run ends.
  if (OutputWaiting(d) > 0 && d.Disp && d.OutUsedTrigger > 0) {
    ArmTimeout(d, d.TransmitTimeout);
    d.Disp->ArmStatusTrigger(uint32_t(d.OutUsedTrigger), 0, true);
    d.ZState = rzWaitCancel;
  } else {
    d.ZState = rzCleanup;
  }
  return ZNext::AtOnce;
}

ZNext wait_cancel(TProtocolData& d, ZEvent& ev, const ZSeen& s) {
  if (s.timeout || IsEvent(ev, ZEventKind::Status, d.OutUsedTrigger)) d.ZState = rzCleanup;
  return ZNext::AtOnce;
}

ZNext cleanup(TProtocolData& d, ZEvent&, const ZSeen&) {
  ShowLastStatus(d);
  DiscardInput(d);
  d.ZState = rzDone;
  SignalProtocolFinish(d);
  return ZNext::AtOnce;
}

constexpr size_t kReceiverStateCount = rzDone - rzRqstFile + 1;

constexpr std::array<ZStateHandler, kReceiverStateCount> kReceiverStates = [] {
  std::array<ZStateHandler, kReceiverStateCount> t{};
  auto at = [&t](uint8_t state) -> ZStateHandler& { return t[state - rzRqstFile]; };
  at(rzRqstFile) = rqst_file;
  at(rzDelay) = delay;
  at(rzWaitFile) = wait_file;
  at(rzCollFile) = coll_file;
  at(rzSendInit) = send_init;
  at(rzSndBlkPrp) = snd_blk_prp;
  at(rzSendBlock) = send_block;
  at(rzSync) = sync;
  at(rzStartFile) = start_file;
  at(rzStartData) = start_data;
  at(rzCollData) = coll_data;
  at(rzGotData) = unused;
  at(rzWaitEof) = wait_eof;
  at(rzEndOfFile) = end_of_file;
  at(rzSendFinish) = send_finish;
  at(rzCollFin) = coll_fin;
  at(rzError) = error;
  at(rzWaitCancel) = wait_cancel;
  at(rzCleanup) = cleanup;
  at(rzDone) = unused;
  return t;
}();
// Every receiver state has its handler.
static_assert(std::ranges::none_of(kReceiverStates, [](ZStateHandler h) { return h == nullptr; }));

}  // namespace

ZNext ReceiverStep(TProtocolData& d, ZEvent& ev, uint32_t start_ms) {
  (void)start_ms;
  if (d.ZState < rzRqstFile || d.ZState - rzRqstFile >= int(kReceiverStates.size()))
    return ZNext::AtOnce;
  return kReceiverStates[d.ZState - rzRqstFile](d, ev, SeenBy(d, ev));
}

}  // namespace zmodem
