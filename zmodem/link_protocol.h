#pragma once
// The file-transfer component: it owns the engine record, selects ZModem, binds
// a port, starts a transfer in either direction, cancels it, and turns the
// engine's signals into its events on the main thread through a hidden message
// window ("lkMsgHandler"). Status reports also go to a bound status component.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/msg/message.h"
#include "ports/link_port.h"
#include "zmodem/link_abstract_status.h"
#include "zmodem/link_prot.h"

namespace zmodem {

class TLinkCustomProtocol;

using TProtocolAcceptEvent =
    std::function<void(TLinkCustomProtocol* CP, bool& Accept, std::string& FName)>;
using TProtocolErrorEvent = std::function<void(TLinkCustomProtocol* CP, int ErrorCode)>;
using TProtocolFinishEvent = std::function<void(TLinkCustomProtocol* CP, int ErrorCode)>;
using TProtocolLogEvent = std::function<void(TLinkCustomProtocol* CP, uint16_t Log)>;
using TProtocolNextFileEvent = std::function<void(TLinkCustomProtocol* CP, std::string& FName)>;
using TProtocolResumeEvent =
    std::function<void(TLinkCustomProtocol* CP, TWriteFailAction& Resume)>;
using TProtocolStatusEvent = std::function<void(TLinkCustomProtocol* CP, uint16_t Options)>;

class TLinkCustomProtocol : public ports::TLinkBaseComponent {
 public:
  explicit TLinkCustomProtocol(plat::Component* owner = nullptr);
  ~TLinkCustomProtocol() override;

  // ---- operations ----
  void BeginTransmit();
  void BeginReceive();
  void AbortTransfer();
  bool IsRunning() const { return data_->InProgress.load() != 0; }

  virtual void DoProtocolAccept(bool& Accept, std::string& FName);
  virtual void DoProtocolError(int ErrorCode);
  virtual void DoProtocolFinish(int ErrorCode);
  virtual void DoProtocolLog(uint16_t Log);
  virtual void DoProtocolNextFile(std::string& FName);
  virtual void DoProtocolResume(TWriteFailAction& Resume);
  virtual void DoProtocolStatus(uint16_t Options);
  virtual void Assign(const TLinkCustomProtocol& source);
  void Notification(plat::Component* component, bool inserted) override;

  // ---- properties ----
  ports::TLinkCustomComPort* ComPort() const;
  void SetComPort(ports::TLinkCustomComPort* port);
  TProtocolType ProtocolType() const { return protocol_type_; }
  void SetProtocolType(TProtocolType type);
  const std::string& DestinationDirectory() const { return data_->DestinationDir; }
  void SetDestinationDirectory(const std::string& dir);
  const std::string& FileMask() const { return data_->SearchMask; }
  void SetFileMask(const std::string& mask);
  const std::string& FileName() const { return data_->PathName; }
  void SetFileName(const std::string& name);
  TBlockCheckMethod BlockCheckMethod() const {
    return TBlockCheckMethod(data_->BlockCheckMethod);
  }
  void SetBlockCheckMethod(TBlockCheckMethod method);
  int32_t HandshakeRetry() const { return data_->HandshakeRetry; }
  void SetHandshakeRetry(int32_t v) { data_->HandshakeRetry = v; }
  int32_t HandshakeWait() const { return data_->HandshakeWait; }
  void SetHandshakeWait(int32_t v) { data_->HandshakeWait = v; }
  int32_t TransmitTimeout() const { return data_->TransmitTimeout; }
  void SetTransmitTimeout(int32_t v) { data_->TransmitTimeout = v; }
  int32_t FinishWait() const { return data_->FinishWait; }
  void SetFinishWait(int32_t v) { data_->FinishWait = v; }
  uint32_t TurnDelay() const { return data_->TurnDelay; }
  void SetTurnDelay(uint32_t v) { data_->TurnDelay = v; }
  uint32_t Overhead() const { return data_->Overhead; }
  void SetOverhead(uint32_t v) { data_->Overhead = v; }
  TWriteFailAction WriteFailAction() const { return TWriteFailAction(data_->WriteFailAction); }
  void SetWriteFailAction(TWriteFailAction v) { data_->WriteFailAction = v; }
  int32_t StatusInterval() const { return data_->StatusInterval; }
  void SetStatusInterval(int32_t v) { data_->StatusInterval = v; }
  bool UpcaseFileNames() const { return data_->UpcaseFileNames; }
  void SetUpcaseFileNames(bool v) { data_->UpcaseFileNames = v; }
  bool HonorDirectory() const { return flag(apHonorDirectory); }
  void SetHonorDirectory(bool v) { set_flag(apHonorDirectory, v); }
  bool IncludeDirectory() const { return flag(apIncludeDirectory); }
  void SetIncludeDirectory(bool v) { set_flag(apIncludeDirectory, v); }
  bool RTSLowForWrite() const { return flag(apRTSLowForWrite); }
  void SetRTSLowForWrite(bool v) { set_flag(apRTSLowForWrite, v); }
  bool AbortNoCarrier() const { return flag(apAbortNoCarrier); }
  void SetAbortNoCarrier(bool v) { set_flag(apAbortNoCarrier, v); }
  TLinkAbstractStatus* StatusDisplay() const;
  void SetStatusDisplay(TLinkAbstractStatus* display);

  bool ZmodemOptionOverride() const { return z_option_override_; }
  void SetZmodemOptionOverride(bool v);
  bool ZmodemSkipNoFile() const { return z_skip_no_file_; }
  void SetZmodemSkipNoFile(bool v);
  TZmodemFileOptions ZmodemFileOption() const { return z_file_option_; }
  void SetZmodemFileOption(TZmodemFileOptions v);
  bool ZmodemRecover() const { return z_recover_; }
  void SetZmodemRecover(bool v);
  bool Zmodem8K() const { return z_8k_; }
  void SetZmodem8K(bool v);
  uint32_t ZmodemFinishRetry() const { return z_finish_retry_; }
  void SetZmodemFinishRetry(uint32_t v);
  bool ZmodemEscControl() const { return z_esc_control_; }
  void SetZmodemEscControl(bool v);

  // ---- values for the status display ----
  int32_t ProtocolStatus() const { return data_->ProtocolStatus; }
  int64_t FileSize() const { return data_->FileSize; }
  int64_t InitialPosition() const { return data_->InitialPosition; }
  uint32_t BlockErrors() const { return data_->BlockErrors; }
  uint32_t TotalErrors() const { return data_->TotalErrors; }
  int32_t ElapsedTicks() const { return data_->ElapsedTicks; }
  int64_t BytesTransferred() const { return zmodem::BytesActuallySent(*data_); }
  int64_t BytesRemaining() const { return zmodem::BytesStillToSend(*data_); }
  int64_t EstimateTransferSecs(int64_t bytes) const {
    return zmodem::EstimateSeconds(*data_, bytes);
  }
  // The block size in use.
  uint32_t BlockLength() const;
  uint32_t ActualBPS() const { return data_->CharsPerSecond * 10; }
  std::string StatusMsg(int32_t code) const { return StatusText(code); }

  // ---- events ----
  TProtocolAcceptEvent OnProtocolAccept;
  TProtocolErrorEvent OnProtocolError;
  TProtocolFinishEvent OnProtocolFinish;
  TProtocolLogEvent OnProtocolLog;
  TProtocolNextFileEvent OnProtocolNextFile;
  TProtocolResumeEvent OnProtocolResume;
  TProtocolStatusEvent OnProtocolStatus;

  // The hidden message window and the engine record (for the status display
  // and tests).
  plat::MsgHandle MsgWindow() const { return window_ ? window_->handle() : 0; }
  TProtocolData& Data() { return *data_; }
  const TProtocolData& Data() const { return *data_; }

  // The window procedure of "lkMsgHandler" windows: the component of the
  // window is looked up in the process-wide list; unknown windows get the
  // default procedure.
  static plat::MsgResult MsgHandlerProc(plat::MsgHandle window, uint32_t msg, uintptr_t wparam,
                                        intptr_t lparam);

 protected:
  virtual plat::MsgResult WindowProc(uint32_t msg, uintptr_t wparam, intptr_t lparam);
  void HandlePortEvent(ports::TLinkCustomComPort* CP, int Kind);

 private:
  bool flag(uint32_t bit) const { return (data_->Flags & bit) != 0; }
  void set_flag(uint32_t bit, bool on) {
    if (on)
      data_->Flags |= bit;
    else
      data_->Flags &= ~bit;
  }
  bool port_alive() const;
  void begin(bool transmit);
  void attach_port_callback();
  void detach_port_callback();
  void apply_zmodem_values();
  // Ends a run from outside the machine (the port went away, the component
  // is destroyed), waiting at most wait_ms for the lock (-1: no limit); false
  // when it could not.
  bool end_run_from_outside(bool signal, int wait_ms);

  std::unique_ptr<TProtocolData> data_;
  std::unique_ptr<plat::MessageTarget> window_;
  TProtocolType protocol_type_ = ptNoProtocol;
  ports::TLinkCustomComPort* port_ = nullptr;
  uint64_t port_id_ = 0;
  TLinkAbstractStatus* status_ = nullptr;
  uint64_t status_id_ = 0;
  ports::TLinkCustomComPort* callback_port_ = nullptr;  // where HandlePortEvent is attached
  uint64_t callback_port_id_ = 0;
  ports::TTriggerHandlerProc handler_ = nullptr;
  bool speed_pending_ = true;
  bool destroying_ = false;

  bool z_option_override_ = false;
  bool z_skip_no_file_ = false;
  TZmodemFileOptions z_file_option_ = zfoWriteNewer;
  bool z_recover_ = false;
  bool z_8k_ = false;
  uint32_t z_finish_retry_ = 0;
  bool z_esc_control_ = false;
};

class TLinkProtocol : public TLinkCustomProtocol {
 public:
  using TLinkCustomProtocol::TLinkCustomProtocol;

 protected:
  const char* DefaultClassName() const override { return "TLinkProtocol"; }
};

}  // namespace zmodem
