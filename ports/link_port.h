#pragma once
// The port component: the settings of a port as properties, opening and
// closing through a dispatcher of its device layer, the trigger messages turned
// into events on the main thread through a hidden port window, and the
// reading, writing and trigger operations the rest of the system uses.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/msg/message.h"
#include "platform/base/component.h"
#include "ports/link_user.h"

namespace ports {

// Port messages, sent to user windows; WM_PORT_CLOSING is also posted by the
// port to its own window to finish a deferred close.
constexpr uint32_t WM_PORT_OPENED = 32264;
constexpr uint32_t WM_PORT_CLOSED = 32265;
constexpr uint32_t WM_PORT_CLOSING = 32266;

// Components of the port engine carry a Version that reads "v1.00".
class TLinkBaseComponent : public plat::Component {
 public:
  using plat::Component::Component;
  std::string Version() const { return "v1.00"; }
  void SetVersion(const std::string&) {}
};

enum TParity { pNone = 0, pOdd, pEven, pMark, pSpace };
enum TDeviceLayer { dlWin32 = 0, dlWinsock };
enum TTapiMode { tmNone = 0, tmAuto, tmOn, tmOff };
enum THWFlowOptions { hwfUseDTR = 0, hwfUseRTS, hwfRequireDSR, hwfRequireCTS };
enum TSWFlowOptions { swfNone = 0, swfReceive, swfTransmit, swfBoth };
enum TTraceLogState { tlOff = 0, tlOn, tlDump, tlAppend, tlClear, tlPause, tlAppendAndContinue };
enum TPortState { psClosed = 0, psShuttingDown, psOpen };

// A set of THWFlowOptions; Bits() are the flow option bits 0x01 (DTR), 0x02
// (RTS), 0x04 (require DSR), 0x08 (require CTS).
class THWFlowOptionSet {
 public:
  constexpr THWFlowOptionSet() = default;
  constexpr THWFlowOptionSet(std::initializer_list<THWFlowOptions> options) {
    for (THWFlowOptions o : options) bits_ |= uint8_t(1u << o);
  }
  static constexpr THWFlowOptionSet FromBits(uint8_t bits) {
    THWFlowOptionSet s;
    s.bits_ = uint8_t(bits & 0x0F);
    return s;
  }
  constexpr bool Contains(THWFlowOptions o) const { return bits_ & (1u << o); }
  constexpr void Include(THWFlowOptions o) { bits_ |= uint8_t(1u << o); }
  constexpr void Exclude(THWFlowOptions o) { bits_ &= uint8_t(~(1u << o)); }
  constexpr bool Empty() const { return bits_ == 0; }
  constexpr uint8_t Bits() const { return bits_; }
  constexpr bool operator==(const THWFlowOptionSet&) const = default;

 private:
  uint8_t bits_ = 0;
};

class TLinkCustomComPort;

using TNotifyEvent = std::function<void(plat::Component* Sender)>;
using TTriggerEvent =
    std::function<void(TLinkCustomComPort* CP, uint16_t Msg, uint16_t TriggerHandle, uint16_t Data)>;
using TTriggerAvailEvent = std::function<void(TLinkCustomComPort* CP, uint16_t Count)>;
using TTriggerDataEvent = std::function<void(TLinkCustomComPort* CP, uint16_t TriggerHandle)>;
using TTriggerStatusEvent = TTriggerDataEvent;
using TTriggerTimerEvent = TTriggerDataEvent;
using TTriggerLineErrorEvent =
    std::function<void(TLinkCustomComPort* CP, uint16_t Error, bool LineBreak)>;
using TWaitCharEvent = std::function<void(TLinkCustomComPort* CP, char C)>;

// A trigger event slot: assigning a handler tells the port, which then asks its
// dispatcher for notifications or stops asking.
template <class F>
class TPortEvent {
 public:
  explicit TPortEvent(TLinkCustomComPort* port) : port_(port) {}
  TPortEvent(const TPortEvent&) = delete;
  TPortEvent& operator=(const TPortEvent& other) { return *this = other.fn_; }
  TPortEvent& operator=(F fn);
  TPortEvent& operator=(std::nullptr_t) { return *this = F(); }
  explicit operator bool() const { return bool(fn_); }
  const F& Handler() const { return fn_; }
  template <class... A>
  void operator()(A&&... args) const {
    if (fn_) fn_(std::forward<A>(args)...);
  }

 private:
  TLinkCustomComPort* port_;
  F fn_;
};

// A user of the port told about opening (Kind 0), closing (1) and closed (2).
struct TPortUserCallback {
  void (*Code)(void* Self, TLinkCustomComPort* CP, int Kind) = nullptr;
  void* Self = nullptr;
  bool operator==(const TPortUserCallback&) const = default;
};
template <auto Method, class T>
TPortUserCallback PortUserCallback(T* obj) {
  TPortUserCallback c;
  c.Code = [](void* self, TLinkCustomComPort* cp, int kind) {
    (static_cast<T*>(self)->*Method)(cp, kind);
  };
  c.Self = obj;
  return c;
}

// Asks the user for a port when a port without a number opens; the UI installs
// the picker (ports/ui). Without one such an open fails as a cancelled pick does.
using PortPicker = std::function<int()>;
void SetPortPicker(PortPicker picker);

class TLinkCustomComPort : public TLinkBaseComponent {
 public:
  explicit TLinkCustomComPort(plat::Component* owner = nullptr);
  ~TLinkCustomComPort() override;

  // ---- properties ----
  TDeviceLayer DeviceLayer() const { return device_layer_; }
  void SetDeviceLayer(TDeviceLayer layer);
  int ComNumber() const { return com_number_; }
  void SetComNumber(int number);
  uint32_t Baud() const { return baud_; }
  void SetBaud(uint32_t baud);
  bool PromptForPort() const { return prompt_for_port_; }
  void SetPromptForPort(bool v) { prompt_for_port_ = v; }
  TParity Parity() const { return parity_; }
  void SetParity(TParity parity);
  int DataBits() const { return data_bits_; }
  void SetDataBits(int bits);
  int StopBits() const { return stop_bits_; }
  void SetStopBits(int bits);
  uint16_t InSize() const { return in_size_; }
  void SetInSize(uint16_t size);
  uint16_t OutSize() const { return out_size_; }
  void SetOutSize(uint16_t size);
  bool AutoOpen() const { return auto_open_; }
  void SetAutoOpen(bool v) { auto_open_ = v; }
  bool Open() const { return open_; }
  void SetOpen(bool open);
  bool DTR() const { return dtr_; }
  void SetDTR(bool on);
  bool RTS() const { return rts_; }
  void SetRTS(bool on);
  THWFlowOptionSet HWFlowOptions() const { return hw_flow_; }
  void SetHWFlowOptions(THWFlowOptionSet options);
  TSWFlowOptions SWFlowOptions() const { return sw_flow_; }
  void SetSWFlowOptions(TSWFlowOptions options);
  char XOnChar() const { return char(xon_); }
  void SetXOnChar(char c);
  char XOffChar() const { return char(xoff_); }
  void SetXOffChar(char c);
  uint16_t BufferFull() const { return buffer_full_; }
  void SetBufferFull(uint16_t value);
  uint16_t BufferResume() const { return buffer_resume_; }
  void SetBufferResume(uint16_t value);
  bool RS485Mode() const { return rs485_; }
  void SetRS485Mode(bool on);
  bool UseEventWord() const { return use_event_word_; }
  void SetUseEventWord(bool on);
  bool UseMSRShadow() const { return use_msr_shadow_; }
  virtual void SetUseMSRShadow(bool on);
  uint16_t CommNotificationLevel() const { return comm_notification_level_; }
  void SetCommNotificationLevel(uint16_t v) { comm_notification_level_ = v; }
  TTapiMode TapiMode() const { return tapi_mode_; }
  void SetTapiMode(TTapiMode mode) { tapi_mode_ = mode; }

  // Trace ring and dispatch log: kept as settings; never recorded here.
  TTraceLogState Tracing = tlOff;
  uint32_t TraceSize = 10000;
  std::string TraceName = "LINK.TRC";
  bool TraceHex = true;
  bool TraceAllHex = false;
  TTraceLogState Logging = tlOff;
  uint32_t LogSize = 10000;
  std::string LogName = "LINK.LOG";
  bool LogHex = true;
  bool LogAllHex = false;

  bool LoopbackMode = false;
  plat::Component* PrimaryTerminal = nullptr;
  uint16_t TriggerLength() const { return trigger_length_; }
  void SetTriggerLength(uint16_t length);
  uint8_t ThreadBoost() const { return thread_boost_; }
  void SetThreadBoost(uint8_t boost);

  TPortState PortState() const { return state_; }

  // ---- events ----
  TNotifyEvent OnPortClose;
  TNotifyEvent OnPortOpen;
  TPortEvent<TTriggerEvent> OnTrigger{this};
  TPortEvent<TTriggerAvailEvent> OnTriggerAvail{this};
  TPortEvent<TTriggerDataEvent> OnTriggerData{this};
  TPortEvent<TTriggerStatusEvent> OnTriggerStatus{this};
  TPortEvent<TTriggerTimerEvent> OnTriggerTimer{this};
  TPortEvent<TTriggerLineErrorEvent> OnTriggerLineError{this};
  TPortEvent<TNotifyEvent> OnTriggerModemStatus{this};
  TPortEvent<TNotifyEvent> OnTriggerOutbuffFree{this};
  TPortEvent<TNotifyEvent> OnTriggerOutbuffUsed{this};
  TPortEvent<TNotifyEvent> OnTriggerOutSent{this};
  TWaitCharEvent OnWaitChar;

  // ---- dispatcher access ----
  // The dispatcher, opening the port first when AutoOpen allows; nullptr when none.
  TLinkBaseDispatcher* CurrentDispatcher();
  // CurrentDispatcher; none raises ECommNotOpen.
  TLinkBaseDispatcher* RequireDispatcher();
  // The dispatcher as it is, without opening (nullptr while closed).
  TLinkBaseDispatcher* Dispatcher() const { return dispatcher_.get(); }

  // ---- reading ----
  uint32_t InputCount();
  bool InputReady();
  char ReadChar();
  void ReadBytes(void* buf, uint32_t count);
  void PurgeInput();
  void PurgeOutput();

  // ---- writing ----
  void WriteChar(char c);
  void WriteString(const std::string& bytes);
  int WriteBytes(const void* buf, uint32_t count);
  void WriteReply(const std::string& text);  // transmits nothing
  uint32_t OutputUsed();
  uint32_t OutputFree();
  void HoldBreak(int32_t ticks, bool pump);

  // ---- triggers (handles are 16-bit here) ----
  int CreateMatchTrigger(const std::string& pattern, bool ignore_case);
  int CreateTimerTrigger();
  int CreateStatusTrigger(int type);
  void DeleteTrigger(uint16_t handle);
  void StartTimerTrigger(uint16_t handle, int32_t ticks, bool activate);
  void ArmStatusTrigger(uint16_t handle, uint16_t value, bool activate);

  // ---- users ----
  int AttachUserWindow(plat::MsgHandle window);
  void DetachUserWindow(plat::MsgHandle window);
  int AttachUserCallback(TPortUserCallback callback);
  void DetachUserCallback(TPortUserCallback callback);

  // The hidden port window (0 while closed) and its own procedure, which a
  // replaced procedure may pass messages on to.
  plat::MsgHandle ComWindow() const { return com_window_ ? com_window_->handle() : 0; }
  plat::MessageTarget* ComWindowTarget() const { return com_window_.get(); }
  plat::MsgResult PortWindowProc(uint32_t msg, uintptr_t wparam, intptr_t lparam);

  virtual void Assign(const TLinkCustomComPort& source);
  // After loading from a stored form: opens when Open was stored True.
  virtual void Loaded();

  // ---- replaceable operations (the TCP port overrides them) ----
  virtual std::unique_ptr<TLinkBaseDispatcher> MakeDispatcher();
  virtual void LayerChanged() {}
  virtual int OpenDeviceLayer();
  virtual void SetupComWindow(bool create);
  virtual void ValidatePortNumber();
  virtual void DoTrigger(uint32_t msg, uint16_t trigger_handle, uint16_t data);
  // Reached only while OnTrigger or OnTriggerAvail is assigned: without them
  // the dispatcher does not send the port the data notification.
  virtual void DoTriggerAvail(uint16_t count);
  virtual void DoTriggerData(uint16_t trigger_handle);
  virtual void DoTriggerStatus(uint16_t trigger_handle);
  virtual void DoTriggerTimer(uint16_t trigger_handle);
  virtual void RefreshEventInterest();
  virtual void DoTriggerLineError(uint16_t error, bool line_break);
  virtual void DoTriggerModemStatus();
  virtual void DoTriggerOutbuffFree();
  virtual void DoTriggerOutbuffUsed();
  virtual void DoTriggerOutSent();
  virtual void DoWaitChar(char c);
  virtual void ClosePort();
  virtual void ServicePort();
  virtual void NotifyPortOpened();
  virtual void NotifyPortClosed();
  virtual void NotifyPortClosing();
  virtual void OpenPort();

 protected:
  bool IsSupportedLayer(TDeviceLayer layer) const;
  void AddSupportedLayer(TDeviceLayer layer) { supported_layers_ |= 1u << layer; }
  // Hands the line settings to an open port's dispatcher.
  void ReapplyLineSettings();
  // Applies every setting to the freshly opened dispatcher.
  void ApplySettings();
  void ApplyHWFlow();
  void ApplySWFlow();
  int32_t Check(int32_t code);
  // Completes a close: window gone, dispatcher freed, state closed.
  void FinishClose();
  bool OnOwnerThread() const { return std::this_thread::get_id() == owner_thread_; }

  bool Force = false;
  bool OpenPending = false;
  bool ForceOpen = false;
  bool CopyTriggers = false;

 private:
  struct UserRec {
    plat::MsgHandle Window = 0;
    TPortUserCallback Callback{};
  };
  void NotifyUsers(uint32_t msg, int kind);
  plat::MsgResult HandleClosing(uintptr_t wparam, intptr_t lparam);
  // Tells the dispatcher the port's own window and whether it takes the data
  // notification.
  void SharePortWindow();

  TDeviceLayer device_layer_ = dlWin32;
  uint32_t supported_layers_ = 1u << dlWin32;
  int com_number_ = 0;
  uint32_t baud_ = 19200;
  bool prompt_for_port_ = true;
  TParity parity_ = pNone;
  int data_bits_ = 8;
  int stop_bits_ = 1;
  uint16_t in_size_ = 4096;
  uint16_t out_size_ = 4096;
  bool auto_open_ = true;
  bool open_ = false;
  bool dtr_ = true;
  bool rts_ = true;
  THWFlowOptionSet hw_flow_{};
  TSWFlowOptions sw_flow_ = swfNone;
  uint8_t xon_ = 17;
  uint8_t xoff_ = 19;
  uint16_t buffer_full_ = 0;
  uint16_t buffer_resume_ = 0;
  bool rs485_ = false;
  bool use_event_word_ = true;
  bool use_msr_shadow_ = true;
  uint16_t comm_notification_level_ = 10;
  TTapiMode tapi_mode_ = tmAuto;
  uint16_t trigger_length_ = 1;
  uint8_t thread_boost_ = 0;

  TPortState state_ = psClosed;
  std::unique_ptr<TLinkBaseDispatcher> dispatcher_;
  std::unique_ptr<plat::MessageTarget> com_window_;
  std::vector<UserRec> users_;
  TSavedTriggers saved_;
  std::thread::id owner_thread_;
  bool destroying_ = false;
  // Trigger events of this port running on this thread now.
  std::shared_ptr<int> delivery_depth_ = std::make_shared<int>(0);
};

class TLinkComPort : public TLinkCustomComPort {
 public:
  using TLinkCustomComPort::TLinkCustomComPort;
};

// The first port component in a depth-first walk of the owner's components.
TLinkCustomComPort* FindComPort(plat::Component* owner);

template <class F>
TPortEvent<F>& TPortEvent<F>::operator=(F fn) {
  fn_ = std::move(fn);
  if (port_) port_->RefreshEventInterest();
  return *this;
}

}  // namespace ports
