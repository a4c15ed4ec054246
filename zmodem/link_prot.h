#pragma once
// The protocol engine's base: the record of one transfer component, its
// defaults, the buffered file hooks, the search for files to send, the start
// and end of a run on a port, the signals to the component's message window and
// the checks, dates, octal numbers and estimates every protocol uses.
//
// The engine runs wherever the port delivers its triggers: on the dispatcher
// thread of a serial port, on the main thread for the TCP port. It reaches its
// component only through messages to the component's message window.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/msg/message.h"
#include "platform/threads/sync.h"
#include "ports/link_codes.h"
#include "ports/link_misc.h"
#include "ports/link_user.h"
#include "zmodem/protocol_file.h"

namespace ports {
class TLinkCustomComPort;
}

namespace zmodem {

// ---- messages of the protocol component's window ----
constexpr uint32_t WM_PROTOCOL_CANCEL = 32276;  // a direct call of the handler
constexpr uint32_t WM_PROTOCOL_STATUS = 32277;
constexpr uint32_t WM_PROTOCOL_LOG = 32278;
constexpr uint32_t WM_PROTOCOL_NEXTFILE = 32279;
constexpr uint32_t WM_PROTOCOL_ACCEPTFILE = 32280;
constexpr uint32_t WM_PROTOCOL_FINISH = 32281;
constexpr uint32_t WM_PROTOCOL_RESUME = 32282;
constexpr uint32_t WM_PROTOCOL_ERROR = 32283;

// Limit of the synchronous signals.
constexpr uint32_t kSignalTimeoutMs = 1000;

enum TProtocolType : uint8_t {
  ptNoProtocol = 0,
  ptXmodem,
  ptXmodemCRC,
  ptXmodem1K,
  ptXmodem1KG,
  ptYmodem,
  ptYmodemG,
  ptZmodem,
  ptKermit,
  ptAscii
};

enum TBlockCheckMethod : uint8_t {
  bcmNone = 0,
  bcmChecksum,
  bcmChecksum2,
  bcmCrc16,
  bcmCrc32,
  bcmCrcK
};

enum TWriteFailAction : uint8_t {
  wfWriteNone = 0,
  wfWriteFail,
  wfWriteRename,
  wfWriteAnyway,
  wfWriteResume
};

enum TZmodemFileOptions : uint8_t {
  zfoNoOption = 0,
  zfoWriteNewerLonger,
  zfoWriteCrc,
  zfoWriteAppend,
  zfoWriteClobber,
  zfoWriteNewer,
  zfoWriteDifferent,
  zfoWriteProtect
};

// Option bits of TProtocolData::Flags.
constexpr uint32_t apIncludeDirectory = 0x01;
constexpr uint32_t apHonorDirectory = 0x02;
constexpr uint32_t apRTSLowForWrite = 0x04;
constexpr uint32_t apAbortNoCarrier = 0x08;
constexpr uint32_t apZmodem8K = 0x40;

// Status, final and error codes: the port engine's, with their texts in its
// message table (ports/link_codes.h).
using ports::psOK;
using ports::psProtocolHandshake;
using ports::psInvalidDate;
using ports::psFileRejected;
using ports::psFileRenamed;
using ports::psSkipFile;
using ports::psFileDoesntExist;
using ports::psCantWriteFile;
using ports::psTimeout;
using ports::psBlockCheckError;
using ports::psLongPacket;
using ports::psDuplicateBlock;
using ports::psProtocolError;
using ports::psCancelRequested;
using ports::psEndFile;
using ports::psResumeBad;
using ports::psSequenceError;
using ports::psAbortNoCarrier;
using ports::psGotCrcE;
using ports::psGotCrcG;
using ports::psGotCrcW;
using ports::psGotCrcQ;
using ports::psHeaderPartial;
using ports::psHeaderComplete;
using ports::psAbort;
using ports::ecOK;
using ports::ecFileNotFound;
using ports::ecOutOfMemory;
using ports::ecDiskFull;
using ports::ecNotOpen;
using ports::ecNameTooLong;
using ports::ecFileTooLarge;
using ports::ecPortNotAssigned;
using ports::ecInternal;
using ports::ecBufferTooSmall;
using ports::ecNoMoreTriggers;
using ports::ecNoSearchMask;
using ports::ecNoMatchingFiles;
using ports::ecDirNotFound;
using ports::ecCancelRequested;
using ports::ecTimeout;
using ports::ecProtocolError;
using ports::ecTooManyErrors;
using ports::ecSequenceError;
using ports::ecFileRejected;
using ports::ecCantWriteFile;
using ports::ecAbortNoCarrier;
using ports::ecBadProtocolFunction;
using ports::ecProtocolAborted;

// Log codes.
constexpr uint32_t lfReceiveStart = 0, lfReceiveOk = 1, lfReceiveFail = 2, lfReceiveSkip = 3,
                   lfTransmitStart = 4, lfTransmitOk = 5, lfTransmitFail = 6,
                   lfTransmitSkip = 7;

// Status options.
constexpr uint32_t soFirst = 1, soLast = 2;

// The size of the window the file hooks keep on a file.
constexpr uint32_t kFileBufferSize = 8192;
// The largest file position the protocol can carry.
constexpr int64_t kMaxTransferSize = 0xFFFFFFFFll;

struct TProtocolData;

using TShowStatusProc = void (*)(TProtocolData& d, uint32_t options);
using TLogFileProc = void (*)(TProtocolData& d, uint32_t code);
using TNextFileProc = bool (*)(TProtocolData& d, std::string& name);
using TAcceptFileProc = bool (*)(TProtocolData& d, std::string& name);
using TPrepareProc = void (*)(TProtocolData& d);
using TReadBlockProc = bool (*)(TProtocolData& d, uint8_t* buf, uint32_t& count);
using TWriteBlockProc = bool (*)(TProtocolData& d, const uint8_t* buf, uint32_t count);

// The name exchanged with the component window by the next-file and accept
// signals: the window works on this copy, the engine takes it back only from
// a signal that was answered.
struct TSignalName {
  std::string Name;
};

struct TProtocolData {
  TProtocolData();
  ~TProtocolData();
  TProtocolData(const TProtocolData&) = delete;
  TProtocolData& operator=(const TProtocolData&) = delete;

  // ---- binding and run state ----
  ports::TLinkCustomComPort* Port = nullptr;
  uint64_t PortId = 0;  // component id of Port, to see whether it still lives
  plat::MsgHandle MsgWindow = 0;
  plat::RecursiveLock Lock;
  uint8_t ProtocolType = ptNoProtocol;
  ports::TTriggerHandlerProc HandlerProc = nullptr;
  int32_t StatusTrigger = 0, TimeoutTrigger = 0, OutFreeTrigger = 0, OutUsedTrigger = 0,
          CarrierTrigger = 0;
  std::atomic<int32_t> InProgress{0};
  bool ForceStatus = false;
  bool TimingOn = false;
  ports::TEventTimer ElapsedTimer{};
  ports::TEventTimer StatusTimer{};
  int32_t ElapsedTicks = 0;
  bool FileTaken = false;

  // The dispatcher of the run (its handle) and, inside a handler call, the
  // dispatcher itself.
  int DispatcherHandle = -1;
  ports::TLinkBaseDispatcher* Disp = nullptr;
  uint32_t SavedThreshold = 1;
  // A run is open from its start to its finish signal.
  std::atomic<bool> Running{false};
  // Counts runs, so a handler call that waited for the lock across the end of
  // a run gives up.
  std::atomic<uint32_t> RunGeneration{0};
  // A cancel asked for while the handler was busy on the same thread.
  std::atomic<bool> CancelRequested{false};
  // The port closed under the run.
  bool PortLost = false;
  std::thread::id HandlerThread{};
  int HandlerDepth = 0;

  // ---- settings ----
  int32_t HandshakeWait = 182;
  int32_t HandshakeRetry = 10;
  uint32_t BlockLength = 128;
  int32_t TransmitTimeout = 1092;
  int32_t FinishWait = 0;
  int32_t StatusInterval = 10;
  uint32_t Overhead = 0;
  uint32_t TurnDelay = 0;
  uint8_t WriteFailAction = wfWriteRename;
  bool UpcaseFileNames = true;
  uint32_t Flags = 0;
  uint8_t BlockCheckMethod = bcmNone;
  uint32_t CharsPerSecond = 0;

  // ---- progress and result ----
  int32_t ProtocolStatus = psOK;
  int32_t ErrorCode = 0;
  int64_t FileSize = 0;
  int64_t BytesTransferred = 0;
  int64_t BytesRemaining = 0;
  // The file's modification time in seconds since 1970 (UTC); HasFileDate
  // tells whether there is one.
  int64_t FileDate = 0;
  bool HasFileDate = false;
  int64_t InitialPosition = 0;
  uint32_t LastBlockSize = 0;
  uint32_t BlockErrors = 0, TotalErrors = 0;
  uint32_t BlockCheck = 0;
  uint32_t BlockNum = 0;

  // ---- files ----
  std::string PathName;
  std::string SearchMask = "*.*";
  std::string DestinationDir;
  // The open search: the names found at its start and the next one.
  std::vector<std::string> SearchNames;
  size_t SearchIndex = 0;
  std::string SearchFolder;
  bool SearchOpen = false;
  bool FindFirstPending = false;
  TransferFile WorkFile;
  bool FileOpen = false;
  bool WritingFile = false;  // the open work file is being written
  std::unique_ptr<uint8_t[]> FileBuffer;
  int64_t BufferStart = 0, BufferEnd = 0, LastPosition = 0, FilePos = 0, DataEnd = 0;
  // Offset in the file of position 0 (an appended file starts at its old end).
  int64_t FileOffsetBase = 0;
  // Received files: the destination folder and the name inside it.
  FolderRef WorkFolder;
  std::string WorkName;

  // ---- hooks ----
  TShowStatusProc ShowStatus = nullptr;
  TLogFileProc LogFile = nullptr;
  TNextFileProc NextFile = nullptr;
  TAcceptFileProc AcceptFile = nullptr;
  TPrepareProc PrepareReading = nullptr;
  TReadBlockProc ReadBlock = nullptr;
  TPrepareProc FinishReading = nullptr;
  TPrepareProc PrepareWriting = nullptr;
  TWriteBlockProc WriteBlock = nullptr;
  TPrepareProc FinishWriting = nullptr;

  // ---- ZModem ----
  uint8_t ZState = 0;
  uint8_t HeaderPhase = 0;
  uint8_t HeaderIndex = 0;
  uint8_t DataPhase = 0;
  bool HexHeader = false;
  bool ZdlePending = false;
  bool HexNibblePending = false;
  uint8_t HexNibble = 0;
  bool IgnoredByte = false;
  bool UseCrc32 = true;
  bool PeerCrc32 = true;
  bool EscapeAll = false;
  bool EscControlOption = false;
  bool Use8K = false;
  bool RecoverOption = false;
  bool OptionOverride = false;
  uint8_t FileOption = zfoWriteNewer;
  uint8_t RxFileOption = zfoWriteProtect;  // management option of the file being received
  uint8_t ConversionOption = 0;
  uint8_t TransportOption = 0;
  uint32_t FinishRetry = 3;
  uint8_t LastFrame = 0;
  uint8_t ReplyFrame = 1;
  uint8_t FrameEnd = 0;
  uint8_t RxHeader[5] = {};
  uint8_t TxHeader[4] = {};
  uint32_t FramePos = 0;
  uint8_t Attention[32] = {};
  uint16_t RxBufferSize = 0;
  uint32_t BytesSinceWait = 0;
  uint32_t CanCount = 0;
  uint8_t LastSent = 0;
  std::unique_ptr<uint8_t[]> DataBuffer;  // BlockLength bytes
  std::unique_ptr<uint8_t[]> WorkBuffer;  // the worst-case escaped subpacket
  uint32_t DataBufferSize = 0, WorkBufferSize = 0;
  uint32_t DataLength = 0, EscapedLength = 0;
  bool LastBlockFlag = false;
  bool ShrinkPending = false;
  uint32_t GoodBlocks = 0;
  uint32_t FinishOs = 0;
  uint32_t SkipCount = 0;
  uint32_t CheckIndex = 0;   // check bytes of a subpacket read so far
  uint8_t HdrBuf[9] = {};    // the header being read: type, four bytes, check
  uint8_t PeerFlags = 0;     // ZF0 of the receiver's ZRINIT
  uint8_t SInitFlags = 0;    // ZF0 of a received ZSINIT
  uint8_t SubpacketEnd = 0;  // end letter of the subpacket being read
  bool ZmodemReady = false;  // InitZmodemData ran

  // Bytes taken from the port and not yet consumed by the machine.
  std::vector<uint8_t> InBuf;
  size_t InHead = 0, InTail = 0;
  // Time-outs in a row without a byte from the peer.
  uint32_t TimeoutCount = 0;
  // The port's input was discarded during this handler call.
  bool InputPurged = false;
  // Without a port (tests of the codec), bytes meant for the line go here.
  std::vector<uint8_t>* CaptureOut = nullptr;
};

// ---- record management ----
// A fresh record with the defaults, the default hooks and the four signals.
std::unique_ptr<TProtocolData> NewProtocolData(ports::TLinkCustomComPort* port, uint32_t flags);
void SetProtocolPort(TProtocolData& d, ports::TLinkCustomComPort* port);
void SetMsgWindow(TProtocolData& d, plat::MsgHandle window);
// A name with a folder is stored as it is; a bare name goes into DestinationDir.
void SetReceiveFileName(TProtocolData& d, const std::string& name);
// From the open port's line settings: baud / (data bits + 2, + 1 with parity);
// a closed port counts 10 bits per character.
void SetCharsPerSecond(TProtocolData& d, uint32_t baud);
void InstallDefaultHooks(TProtocolData& d);

// ---- run control ----
using TProtocolPrepare = void (*)(TProtocolData& d);
void BeginProtocolRun(TProtocolData& d, uint8_t type, ports::TTriggerHandlerProc handler,
                      TProtocolPrepare prepare);
void EndProtocolRun(TProtocolData& d);
void SignalProtocolFinish(TProtocolData& d);
void SignalProtocolError(TProtocolData& d, int32_t code);
void ShowFirstStatus(TProtocolData& d);
void ShowLastStatus(TProtocolData& d);
void ResetProtocolCounters(TProtocolData& d);
bool NextMatchingFile(TProtocolData& d, std::string& name);
// Ends an open run at once from outside the machine (its port closed or the
// component goes away): the file is closed with what it holds, the status
// bracket is closed and, with signal, the finish is posted with code unless
// the run already failed. Call under the record's lock.
void ForceProtocolFinish(TProtocolData& d, int32_t status, int32_t code, bool signal);

// Takes the record's lock for a handler call of run generation gen: false
// when the run ended while waiting. A caller on a thread that owns message
// targets keeps serving the signals sent to it while it waits.
bool LockForRun(TProtocolData& d, uint32_t gen);
// Takes the lock for a call from outside the machine (serving sent messages
// while it waits).
void LockRecord(TProtocolData& d);
void UnlockRecord(TProtocolData& d);

// ---- signals (default hook targets) ----
void DefaultShowStatus(TProtocolData& d, uint32_t options);
void DefaultLogFile(TProtocolData& d, uint32_t code);
bool DefaultNextFile(TProtocolData& d, std::string& name);
bool DefaultAcceptFile(TProtocolData& d, std::string& name);

// ---- file hooks ----
void DefaultPrepareReading(TProtocolData& d);
bool DefaultReadBlock(TProtocolData& d, uint8_t* buf, uint32_t& count);
void DefaultFinishReading(TProtocolData& d);
void DefaultPrepareWriting(TProtocolData& d);
bool DefaultWriteBlock(TProtocolData& d, const uint8_t* buf, uint32_t count);
void DefaultFinishWriting(TProtocolData& d);
// Writes out the write window (BufferStart up to FilePos); false on failure
// (signalled).
bool FlushWriteWindow(TProtocolData& d);
// Closes the work file of a run that ends abnormally: a file being written
// keeps the bytes already received (its date is not set).
void CloseWorkFile(TProtocolData& d);

// ---- checks ----
uint16_t UpdateCrc16(uint8_t byte, uint16_t crc);
uint32_t UpdateCrc32(uint8_t byte, uint32_t crc);
uint16_t Crc16Of(const void* data, size_t n, uint16_t crc = 0);  // with the two zero bytes
uint32_t Crc32Of(const void* data, size_t n, uint32_t crc = 0xFFFFFFFFu);  // register only
uint32_t FileCrc32(TProtocolData& d, const std::string& name, int64_t limit);

// ---- time and numbers ----
// Packed dates of the platform: date in the high word (year - 1980, month,
// day), time in the low word (hours, minutes, seconds / 2); read as a wall
// clock without a time zone.
int64_t DosDateToUnix(uint32_t packed);
uint32_t UnixToDosDate(int64_t seconds);
// Seconds since 1970 (UTC) now.
int64_t CurrentUnixTime();
std::string OctalText12(uint64_t value);
uint64_t ParseOctal(const std::string& text);

// ---- estimates ----
int64_t BytesActuallySent(TProtocolData& d);
int64_t BytesStillToSend(TProtocolData& d);
int64_t EstimateSeconds(const TProtocolData& d, int64_t bytes);
std::string StatusText(int32_t code);

// ---- the line (used by the protocols) ----
// The dispatcher of the run while it is still there (nullptr otherwise).
ports::TLinkBaseDispatcher* RunDispatcher(TProtocolData& d);
// Puts bytes on the line; 0 or a negative code.
int PutBytes(TProtocolData& d, const void* bytes, uint32_t count);
uint32_t OutputWaiting(TProtocolData& d);
uint32_t OutputRoom(TProtocolData& d);
// Moves what the port holds into InBuf; true when InBuf has unread bytes.
bool FillInput(TProtocolData& d);
bool InputWaiting(TProtocolData& d);
void DiscardInput(TProtocolData& d);
void DiscardOutput(TProtocolData& d);
// Appends bytes to InBuf as if the port had received them (tests).
void FeedInput(TProtocolData& d, const void* bytes, size_t count);

}  // namespace zmodem
