#include "zmodem/link_prot.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <cstring>
#include <ctime>

#include "platform/base/component.h"
#include "ports/link_codes.h"
#include "ports/link_port.h"
#include "ports/link_str_map.h"

namespace zmodem {

namespace {

constexpr size_t kInBufSize = 65536;

bool is_separator(char c) { return c == '/' || c == '\\'; }

// The table of CRC-16/XMODEM, polynomial 0x1021, for the byte-at-the-bottom form.
struct Crc16Table {
  uint16_t t[256];
  constexpr Crc16Table() : t() {
    for (int i = 0; i < 256; ++i) {
      uint16_t c = uint16_t(i << 8);
      for (int k = 0; k < 8; ++k) c = uint16_t((c & 0x8000) ? (c << 1) ^ 0x1021 : c << 1);
      t[i] = c;
    }
  }
};
constexpr Crc16Table kCrc16;

// The table of CRC-32 (reflected, 0xEDB88320) and seven more for eight bytes
// a step: s[k][b] is the CRC of b followed by k zero bytes.
struct Crc32Table {
  uint32_t t[256];
  uint32_t s[8][256];
  constexpr Crc32Table() : t(), s() {
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
      t[i] = c;
      s[0][i] = c;
    }
    for (int k = 1; k < 8; ++k)
      for (int i = 0; i < 256; ++i) s[k][i] = (s[k - 1][i] >> 8) ^ t[s[k - 1][i] & 0xFF];
  }
};
constexpr Crc32Table kCrc32;

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
int64_t days_from_civil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = unsigned(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + int64_t(doe) - 719468;
}

void civil_from_days(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = unsigned(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = int64_t(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y += m <= 2;
}

unsigned days_in_month(int64_t y, unsigned m) {
  static const unsigned k[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (m == 2 && ((y % 4 == 0 && y % 100 != 0) || y % 400 == 0)) return 29;
  return k[m - 1];
}

bool port_alive(const TProtocolData& d) {
  return d.Port && d.PortId && plat::Component::FromId(d.PortId) == d.Port;
}

// The dispatcher whose output the estimates look at: the run's, else the
// bound port's while it is open (main thread).
ports::TLinkBaseDispatcher* estimate_dispatcher(TProtocolData& d) {
  if (d.Disp) return d.Disp;
  if (!port_alive(d) || !d.Port->Open()) return nullptr;
  return d.Port->Dispatcher();
}

// Matches a name against a mask of "*" and "?"; "*.*" matches every name.
bool mask_match(const char* m, const char* n) {
  for (;;) {
    if (*m == '\0') return *n == '\0';
    if (*m == '*') {
      while (*m == '*') ++m;
      if (*m == '\0') return true;
      for (const char* p = n;; ++p) {
        if (mask_match(m, p)) return true;
        if (*p == '\0') return false;
      }
    }
    if (*n == '\0') {
      // A trailing ".*" also matches a name without an extension.
      return std::strcmp(m, ".*") == 0 || std::strcmp(m, ".") == 0;
    }
    if (*m != '?' && *m != *n) return false;
    ++m;
    ++n;
  }
}

void close_search(TProtocolData& d) {
  d.SearchNames.clear();
  d.SearchIndex = 0;
  d.SearchOpen = false;
}

void release_window(TProtocolData& d) { d.FileBuffer.reset(); }

bool ensure_window(TProtocolData& d) {
  if (d.FileBuffer) return true;
  d.FileBuffer.reset(new (std::nothrow) uint8_t[kFileBufferSize]);
  return bool(d.FileBuffer);
}

int32_t write_error_code(int e) { return e == kErrShortWrite ? ecDiskFull : -e; }

}  // namespace

// ---------------------------------------------------------------- record

TProtocolData::TProtocolData() : InBuf(kInBufSize) {}
TProtocolData::~TProtocolData() = default;

void InstallDefaultHooks(TProtocolData& d) {
  d.ShowStatus = DefaultShowStatus;
  d.LogFile = DefaultLogFile;
  d.NextFile = DefaultNextFile;
  d.AcceptFile = DefaultAcceptFile;
  d.PrepareReading = DefaultPrepareReading;
  d.ReadBlock = DefaultReadBlock;
  d.FinishReading = DefaultFinishReading;
  d.PrepareWriting = DefaultPrepareWriting;
  d.WriteBlock = DefaultWriteBlock;
  d.FinishWriting = DefaultFinishWriting;
}

std::unique_ptr<TProtocolData> NewProtocolData(ports::TLinkCustomComPort* port, uint32_t flags) {
  auto d = std::make_unique<TProtocolData>();
  SetProtocolPort(*d, port);
  d->Flags = flags;
  InstallDefaultHooks(*d);
  if (port && port->Open()) d->CharsPerSecond = port->Baud() / 10;
  return d;
}

void SetProtocolPort(TProtocolData& d, ports::TLinkCustomComPort* port) {
  d.Port = port;
  d.PortId = port ? port->Id() : 0;
}

void SetMsgWindow(TProtocolData& d, plat::MsgHandle window) { d.MsgWindow = window; }

void SetReceiveFileName(TProtocolData& d, const std::string& name) {
  if (name.find_first_of("/\\") != std::string::npos) {
    d.PathName = name;
    return;
  }
  std::string path = d.DestinationDir;
  if (!path.empty() && !is_separator(path.back())) path += '/';
  d.PathName = path + name;
}

void SetCharsPerSecond(TProtocolData& d, uint32_t baud) {
  uint32_t bits = 10;
  if (port_alive(d) && d.Port->Open()) {
    if (ports::TLinkBaseDispatcher* disp = d.Port->Dispatcher()) {
      uint32_t line_baud = 0;
      int parity = 0, stop = 1, data = 8;
      disp->ReadLineSettings(line_baud, parity, stop, data);
      if (baud == 0) baud = line_baud;
      bits = uint32_t(data + 2 + (parity != 0 ? 1 : 0));
    }
  }
  d.CharsPerSecond = bits ? baud / bits : 0;
}

// ---------------------------------------------------------------- locking

bool LockForRun(TProtocolData& d, uint32_t gen) {
  for (;;) {
    if (d.RunGeneration.load() != gen || !d.Running.load()) return false;
    if (d.Lock.try_lock()) {
      if (d.RunGeneration.load() != gen || !d.Running.load()) {
        d.Lock.unlock();
        return false;
      }
      return true;
    }
    plat::serve_pending_sends();
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
}

void LockRecord(TProtocolData& d) {
  while (!d.Lock.try_lock()) {
    plat::serve_pending_sends();
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
}

void UnlockRecord(TProtocolData& d) { d.Lock.unlock(); }

// ---------------------------------------------------------------- run control

void BeginProtocolRun(TProtocolData& d, uint8_t type, ports::TTriggerHandlerProc handler,
                      TProtocolPrepare prepare) {
  LockRecord(d);
  d.ProtocolType = type;
  d.HandlerProc = handler;
  d.FileTaken = false;
  d.FindFirstPending = true;
  d.CancelRequested = false;
  d.PortLost = false;
  d.ErrorCode = 0;
  d.InHead = d.InTail = 0;
  d.RunGeneration.fetch_add(1);
  d.Running = true;

  ports::TLinkBaseDispatcher* disp =
      port_alive(d) && d.Port->Open() ? d.Port->Dispatcher() : nullptr;
  if (!disp) {
    d.ErrorCode = ecNotOpen;
    SignalProtocolFinish(d);
    UnlockRecord(d);
    return;
  }
  d.Disp = disp;
  d.DispatcherHandle = disp->Handle();
  d.SavedThreshold = disp->AvailThreshold();
  disp->SetAvailThreshold(1);
  auto handle_or_zero = [](int h) { return h > 0 ? h : 0; };
  d.TimeoutTrigger = handle_or_zero(disp->CreateTimerTrigger());
  d.StatusTrigger = handle_or_zero(disp->CreateTimerTrigger());
  d.OutFreeTrigger = handle_or_zero(disp->CreateStatusTrigger(ports::stOutBuffFree));
  d.OutUsedTrigger = handle_or_zero(disp->CreateStatusTrigger(ports::stOutBuffUsed));
  d.CarrierTrigger = handle_or_zero(disp->CreateStatusTrigger(ports::stModem));
  if (!d.TimeoutTrigger || !d.StatusTrigger || !d.OutFreeTrigger || !d.OutUsedTrigger) {
    d.ErrorCode = ecNoMoreTriggers;
    SignalProtocolFinish(d);
    d.Disp = nullptr;
    UnlockRecord(d);
    return;
  }
  disp->SetUserPointer(&d, 1);

  prepare(d);
  if (d.ErrorCode != 0) {
    SignalProtocolFinish(d);
    d.Disp = nullptr;
    UnlockRecord(d);
    return;
  }
  d.Disp = nullptr;
  handler(0, 0, int32_t(uint32_t(d.DispatcherHandle) << 16));
  if (!d.Running.load()) {
    UnlockRecord(d);
    return;
  }
  d.Disp = disp;
  disp->StartTimerTrigger(uint32_t(d.StatusTrigger), d.StatusInterval, true);
  if (d.Flags & apAbortNoCarrier) {
    if (!disp->CarrierPresent()) {
      d.ErrorCode = ecAbortNoCarrier;
      SignalProtocolFinish(d);
      d.Disp = nullptr;
      UnlockRecord(d);
      return;
    }
    if (d.CarrierTrigger) disp->ArmStatusTrigger(uint32_t(d.CarrierTrigger), ports::msDCD, true);
  }
  disp->AttachProcHandler(handler);
  d.Disp = nullptr;
  UnlockRecord(d);
}

void EndProtocolRun(TProtocolData& d) {
  d.Running = false;
  if (ports::TLinkBaseDispatcher* disp = d.Disp) {
    for (int32_t* h : {&d.TimeoutTrigger, &d.StatusTrigger, &d.OutFreeTrigger, &d.OutUsedTrigger,
                       &d.CarrierTrigger})
      if (*h > 0) disp->DeleteTrigger(uint32_t(*h));
    if (d.HandlerProc) disp->DetachProcHandler(d.HandlerProc);
    void* p = nullptr;
    if (disp->GetUserPointer(p, 1) == 0 && p == &d) disp->SetUserPointer(nullptr, 1);
    disp->SetAvailThreshold(d.SavedThreshold);
  }
  d.TimeoutTrigger = d.StatusTrigger = d.OutFreeTrigger = d.OutUsedTrigger = d.CarrierTrigger = 0;
  close_search(d);
  CloseWorkFile(d);
}

void SignalProtocolFinish(TProtocolData& d) {
  // The final code is known before the file is closed, so a run ended by a
  // cancel or an error never gives the received file the sender's date.
  if (d.ErrorCode == 0) {
    switch (d.ProtocolStatus) {
      case psFileRejected: d.ErrorCode = ecFileRejected; break;
      case psCantWriteFile: d.ErrorCode = ecCantWriteFile; break;
      case psTimeout: d.ErrorCode = ecTimeout; break;
      case psProtocolError: d.ErrorCode = ecProtocolError; break;
      case psCancelRequested: d.ErrorCode = ecCancelRequested; break;
      case psSequenceError: d.ErrorCode = ecSequenceError; break;
      case psAbortNoCarrier: d.ErrorCode = ecAbortNoCarrier; break;
      case psAbort: d.ErrorCode = ecProtocolAborted; break;
      default: break;
    }
  }
  EndProtocolRun(d);
  // A bracket left open (a run ended from outside the machine) is closed, so
  // the status display sees its last report.
  if (d.InProgress.load() > 0) {
    d.InProgress = 1;
    ShowLastStatus(d);
  }
  if (d.MsgWindow)
    plat::post_message(d.MsgWindow, WM_PROTOCOL_FINISH, uintptr_t(uint32_t(d.ErrorCode)),
                       reinterpret_cast<intptr_t>(&d));
}

void ForceProtocolFinish(TProtocolData& d, int32_t status, int32_t code, bool signal) {
  if (!d.Running.load()) return;
  if (d.ProtocolStatus != psCancelRequested && d.ProtocolStatus != psAbortNoCarrier)
    d.ProtocolStatus = status;
  if (d.ErrorCode == 0) d.ErrorCode = code;
  if (signal) {
    SignalProtocolFinish(d);
  } else {
    EndProtocolRun(d);
    d.InProgress = 0;
  }
}

void SignalProtocolError(TProtocolData& d, int32_t code) {
  if (d.MsgWindow)
    plat::send_message_timeout(d.MsgWindow, WM_PROTOCOL_ERROR, uintptr_t(uint32_t(code)), 0,
                               kSignalTimeoutMs);
  d.ErrorCode = code;
}

void ShowFirstStatus(TProtocolData& d) {
  uint32_t options = d.InProgress.load() == 0 ? soFirst : 0;
  d.InProgress.fetch_add(1);
  if (d.ShowStatus) d.ShowStatus(d, options);
}

void ShowLastStatus(TProtocolData& d) {
  if (d.InProgress.load() <= 0) return;
  int32_t left = d.InProgress.fetch_sub(1) - 1;
  if (d.ShowStatus) d.ShowStatus(d, left == 0 ? soLast : 0);
}

void ResetProtocolCounters(TProtocolData& d) {
  d.BytesTransferred = 0;
  d.BlockErrors = 0;
  d.TotalErrors = 0;
  d.ElapsedTicks = 0;
  d.BlockNum = 0;
  d.ErrorCode = 0;
  d.ProtocolStatus = psOK;
  if (d.InProgress.load() == 0) {
    d.FileSize = 0;
    d.BytesRemaining = 0;
  }
}

bool NextMatchingFile(TProtocolData& d, std::string& name) {
  name.clear();
  if (d.SearchMask.empty()) {
    SignalProtocolError(d, ecNoSearchMask);
    return false;
  }
  if (d.FindFirstPending) {
    d.FindFirstPending = false;
    close_search(d);
    size_t cut = d.SearchMask.find_last_of("/\\");
    const std::string folder = cut == std::string::npos ? std::string()
                               : cut == 0                ? std::string(1, '/')
                                                         : d.SearchMask.substr(0, cut);
    std::string mask = cut == std::string::npos ? d.SearchMask : d.SearchMask.substr(cut + 1);
    FolderRef dir;
    int e = dir.Open(folder);
    if (e != 0) {
      const int32_t code = -e;
      const bool missing = code == ecFileNotFound || code == ports::ecPathNotFound;
      SignalProtocolError(d, missing ? ecDirNotFound : code);
      return false;
    }
    std::vector<std::string> names;
    if (DIR* dp = fdopendir(dup(dir.fd()))) {
      while (dirent* ent = readdir(dp)) {
        std::string n = ent->d_name;
        if (n == "." || n == "..") continue;
        if (!mask_match(mask == "*.*" ? "*" : mask.c_str(), n.c_str())) continue;
        // Regular files only (a link to one counts as the file).
        struct stat st {};
        if (fstatat(dir.fd(), n.c_str(), &st, 0) != 0 || !S_ISREG(st.st_mode)) continue;
        names.push_back(std::move(n));
      }
      closedir(dp);
    }
    std::sort(names.begin(), names.end());
    d.SearchNames = std::move(names);
    d.SearchIndex = 0;
    d.SearchFolder = cut == std::string::npos ? std::string() : d.SearchMask.substr(0, cut + 1);
    d.SearchOpen = true;
    if (d.SearchNames.empty()) {
      SignalProtocolError(d, ecNoMatchingFiles);
      close_search(d);
      return false;
    }
  }
  if (!d.SearchOpen || d.SearchIndex >= d.SearchNames.size()) {
    close_search(d);
    return false;
  }
  std::string folder = d.SearchFolder;
  if (!folder.empty() && folder.back() == '\\') folder.back() = '/';
  name = folder + d.SearchNames[d.SearchIndex++];
  return true;
}

// ---------------------------------------------------------------- signals

void DefaultShowStatus(TProtocolData& d, uint32_t options) {
  if (d.MsgWindow)
    plat::send_message_timeout(d.MsgWindow, WM_PROTOCOL_STATUS, options,
                               reinterpret_cast<intptr_t>(&d), kSignalTimeoutMs);
}

void DefaultLogFile(TProtocolData& d, uint32_t code) {
  if (d.MsgWindow)
    plat::send_message_timeout(d.MsgWindow, WM_PROTOCOL_LOG, code,
                               reinterpret_cast<intptr_t>(&d), kSignalTimeoutMs);
}

bool DefaultNextFile(TProtocolData& d, std::string& name) {
  if (!d.MsgWindow) return false;
  TSignalName request;
  std::optional<plat::MsgResult> r =
      plat::send_message_timeout(d.MsgWindow, WM_PROTOCOL_NEXTFILE, 0,
                                 reinterpret_cast<intptr_t>(&request), kSignalTimeoutMs);
  if (!r || *r == 0 || request.Name.empty()) return false;
  name = request.Name;
  return true;
}

bool DefaultAcceptFile(TProtocolData& d, std::string& name) {
  if (!d.MsgWindow) return false;
  TSignalName request;
  request.Name = name;
  std::optional<plat::MsgResult> r =
      plat::send_message_timeout(d.MsgWindow, WM_PROTOCOL_ACCEPTFILE, 0,
                                 reinterpret_cast<intptr_t>(&request), kSignalTimeoutMs);
  if (!r || *r != 1) return false;
  name = request.Name;
  return true;
}

// ---------------------------------------------------------------- file hooks

void DefaultPrepareReading(TProtocolData& d) {
  d.ErrorCode = 0;
  if (d.FileOpen) return;
  if (d.PathName.empty()) {
    SignalProtocolError(d, ecFileNotFound);
    return;
  }
  if (int e = d.WorkFile.OpenRead(d.PathName)) {
    SignalProtocolError(d, -e);
    return;
  }
  int64_t size = 0;
  if (d.WorkFile.Size(size) != 0) size = 0;
  if (size > kMaxTransferSize) {
    // Positions on the line are 32 bits: such a file cannot be carried.
    d.WorkFile.Close();
    SignalProtocolError(d, ecFileTooLarge);
    return;
  }
  if (!ensure_window(d)) {
    d.WorkFile.Close();
    SignalProtocolError(d, ecOutOfMemory);
    return;
  }
  d.FileSize = size;
  d.BytesRemaining = size;
  if (d.ShowStatus) d.ShowStatus(d, 0);
  int64_t mtime = 0;
  d.HasFileDate = d.WorkFile.ModifiedTime(mtime) == 0;
  d.FileDate = d.HasFileDate ? mtime : 0;
  d.BufferStart = d.BufferEnd = d.LastPosition = d.FilePos = 0;
  d.DataEnd = INT64_MAX;
  d.FileOpen = true;
  d.WritingFile = false;
}

bool DefaultReadBlock(TProtocolData& d, uint8_t* buf, uint32_t& count) {
  if (!d.FileOpen || !d.FileBuffer) {
    SignalProtocolError(d, ecNotOpen);
    count = 0;
    return true;
  }
  count = std::min(count, kFileBufferSize);
  const int64_t end = std::min(d.FileSize, d.DataEnd);
  if (d.FilePos >= end) {
    count = 0;
    return true;
  }
  const int64_t pos = d.FilePos;
  const bool inside = d.BufferEnd > d.BufferStart && pos >= d.BufferStart &&
                      pos + int64_t(count) <= d.BufferEnd;
  if (!inside) {
    // Reload the window at pos, keeping what of it is still valid; a position
    // outside the window (before it, after a reposition) reads everything anew.
    uint8_t* w = d.FileBuffer.get();
    size_t keep = 0;
    if (d.BufferEnd > d.BufferStart && pos >= d.BufferStart && pos < d.BufferEnd) {
      keep = size_t(d.BufferEnd - pos);
      std::memmove(w, w + (pos - d.BufferStart), keep);
    }
    size_t got = 0;
    int e = d.WorkFile.ReadAt(pos + int64_t(keep), w + keep, kFileBufferSize - keep, got);
    if (e != 0) {
      d.BufferStart = d.BufferEnd = 0;
      SignalProtocolError(d, -e);
      count = 0;
      return true;
    }
    if (keep + got < kFileBufferSize) {
      d.DataEnd = pos + int64_t(keep + got);
      std::memset(w + keep + got, 26, kFileBufferSize - keep - got);
    }
    d.BufferStart = pos;
    d.BufferEnd = pos + int64_t(kFileBufferSize);
  }
  std::memcpy(buf, d.FileBuffer.get() + (pos - d.BufferStart), count);
  d.LastPosition = pos;
  const int64_t data_end = std::min(d.FileSize, d.DataEnd);
  if (pos + int64_t(count) >= data_end) {
    count = uint32_t(std::max<int64_t>(0, data_end - pos));
    return true;
  }
  return false;
}

void DefaultFinishReading(TProtocolData& d) {
  d.WorkFile.Close();
  release_window(d);
  d.FileOpen = false;
  d.WritingFile = false;
}

void DefaultPrepareWriting(TProtocolData& d) {
  d.ErrorCode = 0;
  size_t cut = d.PathName.find_last_of("/\\");
  const std::string folder = cut == std::string::npos ? std::string()
                             : cut == 0                ? std::string(1, '/')
                                                       : d.PathName.substr(0, cut);
  std::string name = cut == std::string::npos ? d.PathName : d.PathName.substr(cut + 1);
  if (name.empty()) {
    SignalProtocolError(d, ecFileNotFound);
    return;
  }
  FolderRef dir;
  if (int e = dir.Open(folder)) {
    SignalProtocolError(d, -e);
    return;
  }
  bool exists = false;
  int64_t size = 0, mtime = 0;
  if (int e = dir.Probe(name, exists, size, mtime)) {
    SignalProtocolError(d, -e);
    return;
  }
  if (exists && d.WriteFailAction == wfWriteFail) {
    d.ProtocolStatus = psCantWriteFile;
    return;
  }
  if (exists && d.WriteFailAction == wfWriteRename) {
    name[0] = '$';
    d.PathName = (cut == std::string::npos ? std::string() : d.PathName.substr(0, cut + 1)) + name;
  }
  if (d.ShowStatus) d.ShowStatus(d, 0);
  if (!ensure_window(d)) {
    SignalProtocolError(d, ecOutOfMemory);
    return;
  }
  if (int e = d.WorkFile.OpenWriteAt(dir.fd(), name, TransferFile::WriteMode::Create)) {
    release_window(d);
    SignalProtocolError(d, -e);
    return;
  }
  d.WorkFolder = std::move(dir);
  d.WorkName = name;
  d.FileOffsetBase = 0;
  d.BufferStart = d.BufferEnd = d.LastPosition = d.FilePos = 0;
  d.FileOpen = true;
  d.WritingFile = true;
}

bool FlushWriteWindow(TProtocolData& d) {
  if (!d.FileOpen || !d.WritingFile || !d.FileBuffer) return true;
  const int64_t n = d.BufferEnd - d.BufferStart;
  if (n <= 0) return true;
  ports::TLinkBaseDispatcher* disp = d.Disp;
  const bool rts = (d.Flags & apRTSLowForWrite) && disp;
  if (rts) disp->DriveRTS(false);
  int e = d.WorkFile.WriteAt(d.FileOffsetBase + d.BufferStart, d.FileBuffer.get(), size_t(n));
  if (rts) disp->DriveRTS(true);
  d.BufferStart = d.BufferEnd;
  if (e != 0) {
    SignalProtocolError(d, write_error_code(e));
    return false;
  }
  return true;
}

bool DefaultWriteBlock(TProtocolData& d, const uint8_t* buf, uint32_t count) {
  d.ErrorCode = 0;
  if (!d.FileOpen || !d.WritingFile || !d.FileBuffer) {
    SignalProtocolError(d, ecNotOpen);
    return true;
  }
  // The window holds BufferStart up to BufferEnd; a write elsewhere, or one
  // it cannot take, writes it out first.
  if (d.FilePos != d.BufferEnd || (d.BufferEnd - d.BufferStart) + int64_t(count) >
                                      int64_t(kFileBufferSize)) {
    if (!FlushWriteWindow(d)) return true;
    d.BufferStart = d.BufferEnd = d.FilePos;
  }
  if (count > kFileBufferSize) {
    int e = d.WorkFile.WriteAt(d.FileOffsetBase + d.FilePos, buf, count);
    if (e != 0) {
      SignalProtocolError(d, write_error_code(e));
      return true;
    }
    d.BufferStart = d.BufferEnd = d.FilePos + count;
  } else {
    std::memcpy(d.FileBuffer.get() + (d.BufferEnd - d.BufferStart), buf, count);
    d.BufferEnd += count;
  }
  d.LastPosition = d.FilePos + count;
  return false;
}

void DefaultFinishWriting(TProtocolData& d) {
  if (d.FileOpen) {
    FlushWriteWindow(d);
    int64_t size = 0, mtime = 0;
    if (d.WorkFile.Size(size) == 0) d.FileSize = size;
    if (d.WorkFile.ModifiedTime(mtime) == 0) {
      d.FileDate = mtime;
      d.HasFileDate = true;
    }
    d.WorkFile.Close();
  }
  release_window(d);
  d.FileOpen = false;
  d.WritingFile = false;
}

void CloseWorkFile(TProtocolData& d) {
  if (d.FileOpen && d.WritingFile) FlushWriteWindow(d);
  d.WorkFile.Close();
  release_window(d);
  d.FileOpen = false;
  d.WritingFile = false;
}

// ---------------------------------------------------------------- checks

uint16_t UpdateCrc16(uint8_t byte, uint16_t crc) {
  return uint16_t(kCrc16.t[crc >> 8] ^ uint16_t(crc << 8) ^ byte);
}

uint32_t UpdateCrc32(uint8_t byte, uint32_t crc) {
  return kCrc32.t[(crc ^ byte) & 0xFF] ^ (crc >> 8);
}

uint16_t Crc16Of(const void* data, size_t n, uint16_t crc) {
  const auto* p = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < n; ++i) crc = UpdateCrc16(p[i], crc);
  crc = UpdateCrc16(0, crc);
  return UpdateCrc16(0, crc);
}

uint32_t Crc32Of(const void* data, size_t n, uint32_t crc) {
  const auto* p = static_cast<const uint8_t*>(data);
  const auto& s = kCrc32.s;
  for (; n >= 8; n -= 8, p += 8) {
    const uint32_t lo = crc ^ (uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 |
                               uint32_t(p[3]) << 24);
    crc = s[7][lo & 0xFF] ^ s[6][(lo >> 8) & 0xFF] ^ s[5][(lo >> 16) & 0xFF] ^ s[4][lo >> 24] ^
          s[3][p[4]] ^ s[2][p[5]] ^ s[1][p[6]] ^ s[0][p[7]];
  }
  for (; n > 0; --n) crc = UpdateCrc32(*p++, crc);
  return crc;
}

uint32_t FileCrc32(TProtocolData& d, const std::string& name, int64_t limit) {
  TransferFile f;
  if (int e = f.OpenRead(name)) {
    SignalProtocolError(d, -e);
    return 0;
  }
  uint32_t crc = 0xFFFFFFFFu;
  std::vector<uint8_t> piece(kFileBufferSize);
  int64_t pos = 0;
  for (;;) {
    size_t want = kFileBufferSize;
    if (limit > 0) want = size_t(std::min<int64_t>(int64_t(want), limit - pos));
    if (want == 0) break;
    size_t got = 0;
    if (f.ReadAt(pos, piece.data(), want, got) != 0 || got == 0) break;
    crc = Crc32Of(piece.data(), got, crc);
    pos += int64_t(got);
  }
  return crc;
}

// ---------------------------------------------------------------- time and numbers

int64_t DosDateToUnix(uint32_t packed) {
  const unsigned date = packed >> 16, time = packed & 0xFFFF;
  const int64_t year = 1980 + int64_t(date >> 9);
  const unsigned month = (date >> 5) & 15, day = date & 31;
  const unsigned hour = time >> 11, minute = (time >> 5) & 63, second = (time & 31) * 2;
  if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month)) return 0;
  if (hour > 23 || minute > 59 || second > 59) return 0;
  return days_from_civil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
}

uint32_t UnixToDosDate(int64_t seconds) {
  int64_t days = seconds >= 0 ? seconds / 86400 : -((-seconds + 86399) / 86400);
  int64_t rest = seconds - days * 86400;
  int64_t y;
  unsigned m, d;
  civil_from_days(days, y, m, d);
  if (y < 1980 || y > 2107) return 0;
  const unsigned hour = unsigned(rest / 3600), minute = unsigned(rest / 60 % 60),
                 second = unsigned(rest % 60);
  const uint32_t date = uint32_t(((y - 1980) << 9) | (m << 5) | d);
  const uint32_t time = (hour << 11) | (minute << 5) | (second / 2);
  return (date << 16) | time;
}

int64_t CurrentUnixTime() { return int64_t(std::time(nullptr)); }

std::string OctalText12(uint64_t value) {
  std::string s(12, '0');
  for (int i = 11; i >= 0; --i) {
    s[size_t(i)] = char('0' + (value & 7));
    value >>= 3;
  }
  return s;
}

uint64_t ParseOctal(const std::string& text) {
  size_t end = text.size();
  while (end > 0 && uint8_t(text[end - 1]) < 33) --end;
  size_t begin = 0;
  while (begin < end && uint8_t(text[begin]) < 33) ++begin;
  while (begin + 1 < end && text[begin] == '0') ++begin;
  if (end - begin > 11 || begin >= end) return 0;
  uint64_t v = 0;
  for (size_t i = begin; i < end; ++i) {
    if (text[i] < '0' || text[i] > '7') return 0;
    v = v * 8 + uint64_t(text[i] - '0');
  }
  return v;
}

// ---------------------------------------------------------------- estimates

int64_t BytesActuallySent(TProtocolData& d) {
  if (!d.Port) return 0;
  ports::TLinkBaseDispatcher* disp = estimate_dispatcher(d);
  const int64_t waiting = disp ? int64_t(disp->OutputUsed()) : 0;
  if (d.BlockLength == 0 || waiting < int64_t(d.BlockLength)) return d.BytesTransferred;
  int64_t v = d.BytesTransferred + (waiting / int64_t(d.BlockLength)) * int64_t(d.Overhead) -
              waiting;
  return std::max<int64_t>(0, v);
}

int64_t BytesStillToSend(TProtocolData& d) {
  return std::max<int64_t>(0, d.FileSize - BytesActuallySent(d));
}

int64_t EstimateSeconds(const TProtocolData& d, int64_t bytes) {
  const int64_t cps = d.CharsPerSecond;
  const int64_t denom = int64_t(d.TurnDelay) * cps / 1000 + int64_t(d.BlockLength) +
                        int64_t(d.Overhead);
  if (denom == 0) return 0;
  const int64_t e = (int64_t(d.BlockLength) * 100 / denom) * cps / 100;
  if (bytes == 0 || e == 0) return 0;
  return bytes / e;
}

std::string StatusText(int32_t code) {
  if ((code >= psOK && code <= ports::psHostResume) || code == psAbort)
    return ports::LookupErrorText(code);
  return std::string();
}

// ---------------------------------------------------------------- the line

ports::TLinkBaseDispatcher* RunDispatcher(TProtocolData& d) { return d.Disp; }

int PutBytes(TProtocolData& d, const void* bytes, uint32_t count) {
  if (count == 0) return 0;
  d.LastSent = static_cast<const uint8_t*>(bytes)[count - 1];
  if (d.Disp) return d.Disp->WriteBytes(bytes, count);
  if (d.CaptureOut) {
    const auto* p = static_cast<const uint8_t*>(bytes);
    d.CaptureOut->insert(d.CaptureOut->end(), p, p + count);
    return 0;
  }
  return ecNotOpen;
}

uint32_t OutputWaiting(TProtocolData& d) { return d.Disp ? d.Disp->OutputUsed() : 0; }

uint32_t OutputRoom(TProtocolData& d) { return d.Disp ? d.Disp->OutputFree() : 0xFFFFFFFFu; }

bool FillInput(TProtocolData& d) {
  if (d.InTail >= d.InHead) d.InTail = d.InHead = 0;
  if (d.Disp && !d.InputPurged) {
    uint32_t n = d.Disp->InputCount();
    if (n > 0) {
      if (d.InBuf.size() - d.InHead < n && d.InTail > 0) {
        std::memmove(d.InBuf.data(), d.InBuf.data() + d.InTail, d.InHead - d.InTail);
        d.InHead -= d.InTail;
        d.InTail = 0;
      }
      uint32_t take = uint32_t(std::min<size_t>(n, d.InBuf.size() - d.InHead));
      if (take > 0 && d.Disp->ReadBytes(d.InBuf.data() + d.InHead, take) == int(take)) {
        d.InHead += take;
        d.TimeoutCount = 0;
      }
    }
  }
  return d.InTail < d.InHead;
}

bool InputWaiting(TProtocolData& d) {
  if (d.InTail < d.InHead) return true;
  return d.Disp && !d.InputPurged && d.Disp->InputCount() > 0;
}

void DiscardInput(TProtocolData& d) {
  d.InHead = d.InTail = 0;
  if (d.Disp) {
    d.Disp->PurgeInput();
    // Inside a notification the purge takes effect when it ends: what the
    // port still shows until then is gone already.
    d.InputPurged = true;
  }
}

void DiscardOutput(TProtocolData& d) {
  if (d.Disp) d.Disp->PurgeOutput();
}

void FeedInput(TProtocolData& d, const void* bytes, size_t count) {
  if (d.InTail >= d.InHead) d.InTail = d.InHead = 0;
  if (d.InHead + count > d.InBuf.size()) {
    std::memmove(d.InBuf.data(), d.InBuf.data() + d.InTail, d.InHead - d.InTail);
    d.InHead -= d.InTail;
    d.InTail = 0;
    if (d.InHead + count > d.InBuf.size()) d.InBuf.resize(d.InHead + count);
  }
  std::memcpy(d.InBuf.data() + d.InHead, bytes, count);
  d.InHead += count;
}

}  // namespace zmodem
