#include "ports/link_port.h"

#include <algorithm>

#include "ports/link_except.h"
#include "ports/link_win32.h"

namespace ports {

namespace {

// Private message of the port window: a close requested off the main thread.
constexpr uint32_t kPortCloseRequest = WM_PORT_CLOSING + 0x100;
// Private message of the reaper: finish and free a dispatcher whose port is gone.
constexpr uint32_t kReapDispatcher = WM_PORT_CLOSING + 0x101;

void reap(TLinkBaseDispatcher* d);

plat::MessageTarget& reaper() {
  static auto* target = new plat::MessageTarget([](uint32_t msg, uintptr_t, intptr_t lparam) {
    if (msg == kReapDispatcher) reap(reinterpret_cast<TLinkBaseDispatcher*>(lparam));
    return plat::MsgResult(0);
  });
  return *target;
}

// A dispatcher whose port was destroyed during its own notification: finished
// and freed later, once its threads have ended.
void reap(TLinkBaseDispatcher* d) {
  if (d->FinishClose(50))
    delete d;
  else
    plat::post_message(reaper().handle(), kReapDispatcher, 0, reinterpret_cast<intptr_t>(d));
}

std::string device_name(int number) { return "\\\\.\\COM" + std::to_string(number); }

}  // namespace

TLinkCustomComPort::TLinkCustomComPort(plat::Component* owner)
    : TLinkBaseComponent(owner), owner_thread_(std::this_thread::get_id()) {}

TLinkCustomComPort::~TLinkCustomComPort() {
  destroying_ = true;
  try {
    if (state_ == psOpen) ClosePort();
  } catch (const std::exception& e) {
    plat::show_error(e.what());
  }
  if (dispatcher_) {
    TLinkBaseDispatcher* d = dispatcher_.release();
    if (d->PortNotifying.load() && !d->FinishClose(0)) {
      // Destroyed from inside a notification of its own port: the dispatcher
      // finishes later without it.
      d->ClosePort();
      d->DetachOwner();
      if (com_window_) {
        d->DetachWindowHandler(com_window_->handle());
        com_window_.reset();
      }
      plat::post_message(reaper().handle(), kReapDispatcher, 0, reinterpret_cast<intptr_t>(d));
    } else {
      if (com_window_) {
        d->DetachWindowHandler(com_window_->handle());
        com_window_.reset();
      }
      d->FinishClose(plat::kInfinite);
      delete d;
    }
  }
  com_window_.reset();
  users_.clear();
  TLinkBaseDispatcher::FreeSavedTriggers(saved_);
}

int32_t TLinkCustomComPort::Check(int32_t code) { return CheckResultCode(this, code); }

bool TLinkCustomComPort::IsSupportedLayer(TDeviceLayer layer) const {
  return (supported_layers_ >> layer) & 1u;
}

// ---------------------------------------------------------------- opening

void TLinkCustomComPort::SetOpen(bool open) {
  if (open == open_) return;
  if (Loading()) {
    open_ = open;
    if (open) ForceOpen = true;
    return;
  }
  if (!open) {
    if (!OnOwnerThread()) {
      // A handler on the dispatcher thread: stop the dispatcher at once and
      // leave the rest to the main thread.
      if (dispatcher_) dispatcher_->ClosePort();
      if (com_window_) plat::post_message(com_window_->handle(), kPortCloseRequest);
      return;
    }
    ClosePort();
    return;
  }
  if (state_ == psClosed)
    OpenPort();
  else
    OpenPending = true;
}

void TLinkCustomComPort::Loaded() {
  SetLoading(false);
  if (ForceOpen || open_) {
    ForceOpen = false;
    open_ = false;
    try {
      SetOpen(true);
    } catch (const std::exception& e) {
      open_ = false;
      plat::show_error(e.what());
    }
  }
}

std::unique_ptr<TLinkBaseDispatcher> TLinkCustomComPort::MakeDispatcher() {
  if (device_layer_ != dlWin32) RaiseLinkException(ecNullApi);
  return std::make_unique<TLinkWin32Dispatcher>(this);
}

int TLinkCustomComPort::OpenDeviceLayer() {
  int options = 0;
  if (dtr_) options |= ooDTROn;
  if (rts_) options |= ooRTSOn;
  if (hw_flow_.Contains(hwfUseDTR)) options |= ooDTRFlow;
  if (hw_flow_.Contains(hwfUseRTS)) options |= ooRTSFlow;
  return dispatcher_->OpenPort(device_name(com_number_), baud_, options, out_size_, in_size_,
                               stop_bits_, data_bits_, int(parity_));
}

namespace {
PortPicker& port_picker() {
  static PortPicker picker;
  return picker;
}
}  // namespace

void SetPortPicker(PortPicker picker) { port_picker() = std::move(picker); }

void TLinkCustomComPort::ValidatePortNumber() {
  if (com_number_ != 0) return;
  if (!prompt_for_port_) RaiseLinkException(ecNoPortSelected);
  int chosen = port_picker() ? port_picker()() : 0;
  if (chosen <= 0) RaiseLinkException(ecNoPortSelected);
  com_number_ = chosen;
}

void TLinkCustomComPort::OpenPort() {
  if (tapi_mode_ != tmOn) ValidatePortNumber();
  dispatcher_ = MakeDispatcher();
  dispatcher_->DeviceName = device_name(com_number_);
  try {
    int r = OpenDeviceLayer();
    if (r == ecAccessDenied)
      r = ecAlreadyOpen;
    else if (r == ecFileNotFound || r == ecPathNotFound)
      r = ecBadId;
    if (r != 0) {
      Check(r);
      // While loading the code comes back instead of an exception.
      dispatcher_.reset();
      state_ = psClosed;
      open_ = false;
      return;
    }
    state_ = psOpen;
    RefreshEventInterest();
    ApplySettings();
    Force = false;
    open_ = true;
    SetupComWindow(true);
    if (CopyTriggers) {
      CopyTriggers = false;
      if (saved_.Valid) dispatcher_->ReloadTriggers(saved_);
    }
    NotifyPortOpened();
  } catch (...) {
    open_ = false;
    state_ = psClosed;
    if (com_window_) SetupComWindow(false);
    dispatcher_.reset();
    throw;
  }
}

void TLinkCustomComPort::ApplySettings() {
  TLinkBaseDispatcher* d = dispatcher_.get();
  // Settings reach the dispatcher at every open, not only when forced.
  d->ApplyRS485Mode(rs485_);
  ApplyHWFlow();
  ApplySWFlow();
  Check(d->SetFlowChars(xon_, xoff_));
  d->SetAvailThreshold(trigger_length_);
  if (!hw_flow_.Contains(hwfUseDTR)) Check(d->DriveDTR(dtr_));
  if (!hw_flow_.Contains(hwfUseRTS) && !rs485_) Check(d->DriveRTS(rts_));
  if (use_event_word_)
    d->Flags |= 4u;
  else
    d->Flags &= ~4u;
  d->ApplyThreadBoost(thread_boost_);
}

void TLinkCustomComPort::ApplyHWFlow() {
  if (!hw_flow_.Empty()) {
    if (buffer_full_ == 0 || buffer_full_ > in_size_) buffer_full_ = uint16_t(in_size_ * 9 / 10);
    if (buffer_resume_ == 0 || buffer_resume_ > buffer_full_)
      buffer_resume_ = uint16_t(in_size_ / 10);
  }
  if (state_ == psOpen && dispatcher_)
    Check(dispatcher_->ConfigureHardwareFlow(buffer_full_, buffer_resume_, hw_flow_.Bits()));
}

void TLinkCustomComPort::ApplySWFlow() {
  if (sw_flow_ == swfNone) {
    if (state_ == psOpen && dispatcher_) Check(dispatcher_->DisableSoftwareFlow());
    return;
  }
  int bits = sw_flow_ == swfReceive ? 0x02 : sw_flow_ == swfTransmit ? 0x01 : 0x03;
  if (buffer_full_ == 0 || buffer_full_ > in_size_) buffer_full_ = uint16_t(in_size_ * 3 / 4);
  if (buffer_resume_ == 0 || buffer_resume_ > buffer_full_)
    buffer_resume_ = uint16_t(in_size_ / 4);
  if (state_ == psOpen && dispatcher_)
    Check(dispatcher_->ConfigureSoftwareFlow(buffer_full_, buffer_resume_, bits));
}

// ---------------------------------------------------------------- closing

void TLinkCustomComPort::ClosePort() {
  if (state_ != psOpen) return;
  if (!OnOwnerThread()) {
    SetOpen(false);
    return;
  }
  state_ = psShuttingDown;
  NotifyPortClosing();
  TLinkBaseDispatcher* d = dispatcher_.get();
  d->SnapshotTriggers(saved_);
  CopyTriggers = true;
  d->ClosePort();
  // A close marked during a notification finishes here when this thread is not
  // inside one of this port's deliveries and the notification runs on the
  // dispatcher's own threads (a bounded wait: the dispatcher thread might be
  // waiting for this very thread); otherwise the posted closing message
  // finishes it once the threads have ended.
  bool finished = !d->ClosePending.load();
  if (!finished && *delivery_depth_ == 0 && d->HasOwnThreads()) finished = d->FinishClose(250);
  if (!finished) {
    if (com_window_)
      plat::post_message(com_window_->handle(), WM_PORT_CLOSING, 0,
                         intptr_t(uint32_t(d->Handle()) << 16));
  } else {
    FinishClose();
  }
  NotifyPortClosed();
}

void TLinkCustomComPort::FinishClose() {
  if (com_window_) SetupComWindow(false);
  dispatcher_.reset();
  state_ = psClosed;
  open_ = false;
}

plat::MsgResult TLinkCustomComPort::HandleClosing(uintptr_t, intptr_t lparam) {
  if (!dispatcher_ || state_ != psShuttingDown) return 0;
  if (!dispatcher_->FinishClose(50)) {
    plat::post_message(com_window_->handle(), WM_PORT_CLOSING, 0, lparam);
    return 0;
  }
  FinishClose();
  if (OpenPending) {
    OpenPending = false;
    try {
      SetOpen(true);
    } catch (const std::exception& e) {
      plat::show_error(e.what());
    }
  }
  return 0;
}

void TLinkCustomComPort::ServicePort() {
  if (state_ == psShuttingDown || !dispatcher_) return;
  Check(dispatcher_->ServiceDevice());
}

// ---------------------------------------------------------------- window

void TLinkCustomComPort::SetupComWindow(bool create) {
  if (create) {
    if (!com_window_)
      com_window_ = std::make_unique<plat::MessageTarget>(
          [this](uint32_t msg, uintptr_t w, intptr_t l) { return PortWindowProc(msg, w, l); });
    if (dispatcher_) dispatcher_->AttachWindowHandler(com_window_->handle());
  } else {
    if (com_window_ && dispatcher_) dispatcher_->DetachWindowHandler(com_window_->handle());
    com_window_.reset();
  }
  SharePortWindow();
}

void TLinkCustomComPort::SharePortWindow() {
  if (dispatcher_)
    dispatcher_->SetPortWindow(com_window_ ? com_window_->handle() : 0, OnTrigger || OnTriggerAvail);
}

plat::MsgResult TLinkCustomComPort::PortWindowProc(uint32_t msg, uintptr_t wparam,
                                                   intptr_t lparam) {
  if (msg == kPortCloseRequest) {
    if (state_ == psOpen) ClosePort();
    return 0;
  }
  if (!(msg >= WM_TRIGGER_AVAIL && msg <= WM_TRIGGER_STATUS) && msg != WM_PORT_CLOSING) return 0;
  // Dispatchers are freed on this thread only, so no lock is held around the
  // events (a handler may wait for another port's dispatcher thread).
  TLinkBaseDispatcher* d = DispatcherByHandle(int((uint32_t(lparam) >> 16) & 0xFFFF));
  if (!d || d->Owner() != this || d != dispatcher_.get()) return 0;
  const uint16_t data = uint16_t(msg == WM_TRIGGER_AVAIL ? wparam : (uint32_t(lparam) & 0xFFFF));
  try {
    if (msg == WM_PORT_CLOSING) {
      DoTrigger(msg, uint16_t(wparam), data);
      return HandleClosing(wparam, lparam);
    }
    // Trigger messages that arrive while the port closes are answered only.
    if (state_ != psOpen) return 0;
    // The counter outlives a port that a handler destroys.
    struct Depth {
      std::shared_ptr<int> d;
      ~Depth() { --*d; }
    } depth{delivery_depth_};
    ++*depth.d;
    DoTrigger(msg, uint16_t(wparam), data);
    switch (msg) {
      case WM_TRIGGER_AVAIL:
        DoTriggerAvail(uint16_t(wparam));
        break;
      case WM_TRIGGER_DATA:
        DoTriggerData(uint16_t(wparam));
        break;
      case WM_TRIGGER_TIMER:
        DoTriggerTimer(uint16_t(wparam));
        break;
      case WM_TRIGGER_STATUS: {
        if (wparam >= 8) DoTriggerStatus(uint16_t(wparam));
        switch (wparam & 7) {
          case stModem:
            DoTriggerModemStatus();
            break;
          case stLine: {
            bool brk = false;
            int err = 0;
            if (state_ == psOpen && dispatcher_) {
              brk = dispatcher_->ReadBreak();
              err = dispatcher_->ReadLineError();
            }
            DoTriggerLineError(uint16_t(err), brk);
            break;
          }
          case stOutBuffFree:
            DoTriggerOutbuffFree();
            break;
          case stOutBuffUsed:
            DoTriggerOutbuffUsed();
            break;
          case stOutSent:
            DoTriggerOutSent();
            break;
        }
        break;
      }
    }
  } catch (const std::exception& e) {
    plat::show_error(e.what());
  }
  return 0;
}

void TLinkCustomComPort::RefreshEventInterest() {
  if (state_ != psOpen || !dispatcher_) return;
  bool any = OnTrigger || OnTriggerAvail || OnTriggerData || OnTriggerStatus || OnTriggerTimer ||
             OnTriggerLineError || OnTriggerModemStatus || OnTriggerOutbuffFree ||
             OnTriggerOutbuffUsed || OnTriggerOutSent;
  dispatcher_->SetNotifyMode(any ? 1 : 2);
  SharePortWindow();
}

void TLinkCustomComPort::DoTrigger(uint32_t msg, uint16_t trigger_handle, uint16_t data) {
  OnTrigger(this, uint16_t(msg), trigger_handle, data);
}
void TLinkCustomComPort::DoTriggerAvail(uint16_t count) { OnTriggerAvail(this, count); }
void TLinkCustomComPort::DoTriggerData(uint16_t h) { OnTriggerData(this, h); }
void TLinkCustomComPort::DoTriggerStatus(uint16_t h) { OnTriggerStatus(this, h); }
void TLinkCustomComPort::DoTriggerTimer(uint16_t h) { OnTriggerTimer(this, h); }
void TLinkCustomComPort::DoTriggerLineError(uint16_t error, bool line_break) {
  OnTriggerLineError(this, error, line_break);
}
void TLinkCustomComPort::DoTriggerModemStatus() { OnTriggerModemStatus(this); }
void TLinkCustomComPort::DoTriggerOutbuffFree() { OnTriggerOutbuffFree(this); }
void TLinkCustomComPort::DoTriggerOutbuffUsed() { OnTriggerOutbuffUsed(this); }
void TLinkCustomComPort::DoTriggerOutSent() { OnTriggerOutSent(this); }
void TLinkCustomComPort::DoWaitChar(char c) {
  if (OnWaitChar) OnWaitChar(this, c);
}

// ---------------------------------------------------------------- users

void TLinkCustomComPort::NotifyUsers(uint32_t msg, int kind) {
  intptr_t lparam = dispatcher_ ? intptr_t(uint32_t(dispatcher_->Handle()) << 16) : 0;
  std::vector<UserRec> users = users_;
  for (size_t i = users.size(); i-- > 0;) {
    const UserRec& u = users[i];
    if (u.Window)
      plat::send_message(u.Window, msg, 0, lparam);
    else if (u.Callback.Code)
      u.Callback.Code(u.Callback.Self, this, kind);
  }
}

void TLinkCustomComPort::NotifyPortOpened() {
  NotifyUsers(WM_PORT_OPENED, 0);
  if (OnPortOpen) OnPortOpen(this);
}

void TLinkCustomComPort::NotifyPortClosing() { NotifyUsers(WM_PORT_CLOSING, 1); }

void TLinkCustomComPort::NotifyPortClosed() {
  NotifyUsers(WM_PORT_CLOSED, 2);
  if (OnPortClose) OnPortClose(this);
}

int TLinkCustomComPort::AttachUserWindow(plat::MsgHandle window) {
  UserRec r;
  r.Window = window;
  users_.push_back(r);
  return int(users_.size() - 1);
}

void TLinkCustomComPort::DetachUserWindow(plat::MsgHandle window) {
  if (destroying_) return;
  users_.erase(std::remove_if(users_.begin(), users_.end(),
                              [&](const UserRec& r) { return r.Window == window; }),
               users_.end());
}

int TLinkCustomComPort::AttachUserCallback(TPortUserCallback callback) {
  UserRec r;
  r.Callback = callback;
  users_.push_back(r);
  return int(users_.size() - 1);
}

void TLinkCustomComPort::DetachUserCallback(TPortUserCallback callback) {
  if (destroying_) return;
  users_.erase(std::remove_if(users_.begin(), users_.end(),
                              [&](const UserRec& r) {
                                return !r.Window && r.Callback.Code == callback.Code &&
                                       r.Callback.Self == callback.Self;
                              }),
               users_.end());
}

// ---------------------------------------------------------------- dispatcher

TLinkBaseDispatcher* TLinkCustomComPort::CurrentDispatcher() {
  if (!dispatcher_ && !Loading() && state_ == psClosed && auto_open_) SetOpen(true);
  return dispatcher_.get();
}

TLinkBaseDispatcher* TLinkCustomComPort::RequireDispatcher() {
  TLinkBaseDispatcher* d = CurrentDispatcher();
  if (!d) Check(ecCommNotOpen);
  return d;
}

// ---------------------------------------------------------------- reading

uint32_t TLinkCustomComPort::InputCount() {
  if (state_ != psOpen || !dispatcher_) return 0;
  return dispatcher_->InputCount();
}

bool TLinkCustomComPort::InputReady() {
  if (state_ == psShuttingDown) return false;
  TLinkBaseDispatcher* d = RequireDispatcher();
  return d && d->HasInput();
}

char TLinkCustomComPort::ReadChar() {
  if (state_ == psShuttingDown) return 0;
  TLinkBaseDispatcher* d = RequireDispatcher();
  if (!d) return 0;
  uint8_t c = 0;
  Check(d->ReadChar(c));
  return char(c);
}

void TLinkCustomComPort::ReadBytes(void* buf, uint32_t count) {
  if (state_ == psShuttingDown) return;
  TLinkBaseDispatcher* d = RequireDispatcher();
  if (!d) return;
  int r = d->ReadBytes(buf, count);
  if (r >= 0 && uint32_t(r) < count) r = ecBufferIsEmpty;
  Check(r < 0 ? r : 0);
}

void TLinkCustomComPort::PurgeInput() {
  if (state_ == psShuttingDown) return;
  if (TLinkBaseDispatcher* d = RequireDispatcher()) d->PurgeInput();
}

void TLinkCustomComPort::PurgeOutput() {
  if (state_ == psShuttingDown) return;
  if (TLinkBaseDispatcher* d = RequireDispatcher()) d->PurgeOutput();
}

// ---------------------------------------------------------------- writing

int TLinkCustomComPort::WriteBytes(const void* buf, uint32_t count) {
  if (state_ == psShuttingDown) return 0;
  if (LoopbackMode) {
    if (state_ != psOpen || !dispatcher_) {
      Check(ecCommNotOpen);
      return 0;
    }
    Check(dispatcher_->InjectInput(buf, count));
    return 0;
  }
  TLinkBaseDispatcher* d = RequireDispatcher();
  if (!d) return 0;
  Check(d->WriteBytes(buf, count));
  return 0;
}

void TLinkCustomComPort::WriteChar(char c) { WriteBytes(&c, 1); }

void TLinkCustomComPort::WriteString(const std::string& bytes) {
  WriteBytes(bytes.data(), uint32_t(bytes.size()));
}

void TLinkCustomComPort::WriteReply(const std::string&) {}

uint32_t TLinkCustomComPort::OutputUsed() {
  if (state_ != psOpen || !dispatcher_) return 0;
  return dispatcher_->OutputUsed();
}

uint32_t TLinkCustomComPort::OutputFree() {
  if (state_ != psOpen || !dispatcher_) return out_size_;
  return dispatcher_->OutputFree();
}

void TLinkCustomComPort::HoldBreak(int32_t ticks, bool pump) {
  if (state_ == psShuttingDown) return;
  if (TLinkBaseDispatcher* d = RequireDispatcher()) d->SendLineBreak(ticks, pump);
}

// ---------------------------------------------------------------- triggers

int TLinkCustomComPort::CreateMatchTrigger(const std::string& pattern, bool ignore_case) {
  if (state_ == psShuttingDown) return 0;
  TLinkBaseDispatcher* d = RequireDispatcher();
  if (!d) return 0;
  std::string p = pattern.substr(0, 255);
  return Check(d->CreateMatchTrigger(p.data(), uint32_t(p.size()), ignore_case));
}

int TLinkCustomComPort::CreateTimerTrigger() {
  if (state_ == psShuttingDown) return 0;
  TLinkBaseDispatcher* d = RequireDispatcher();
  return d ? Check(d->CreateTimerTrigger()) : 0;
}

int TLinkCustomComPort::CreateStatusTrigger(int type) {
  if (state_ == psShuttingDown) return 0;
  TLinkBaseDispatcher* d = RequireDispatcher();
  return d ? Check(d->CreateStatusTrigger(type)) : 0;
}

void TLinkCustomComPort::DeleteTrigger(uint16_t handle) {
  if (state_ != psOpen || !dispatcher_) return;
  Check(dispatcher_->DeleteTrigger(handle));
}

void TLinkCustomComPort::StartTimerTrigger(uint16_t handle, int32_t ticks, bool activate) {
  if (state_ == psShuttingDown) return;
  if (TLinkBaseDispatcher* d = RequireDispatcher()) Check(d->StartTimerTrigger(handle, ticks, activate));
}

void TLinkCustomComPort::ArmStatusTrigger(uint16_t handle, uint16_t value, bool activate) {
  if (state_ == psShuttingDown) return;
  if (TLinkBaseDispatcher* d = RequireDispatcher()) Check(d->ArmStatusTrigger(handle, value, activate));
}

// ---------------------------------------------------------------- setters

void TLinkCustomComPort::SetDeviceLayer(TDeviceLayer layer) {
  if (layer == device_layer_ || state_ != psClosed || !IsSupportedLayer(layer)) return;
  device_layer_ = layer;
  LayerChanged();
}

void TLinkCustomComPort::SetComNumber(int number) {
  if (number == com_number_) return;
  if (Loading() || state_ != psOpen) {
    com_number_ = number;
    return;
  }
  dispatcher_->SnapshotTriggers(saved_);
  TTraceLogState tracing = Tracing;
  TTraceLogState logging = Logging;
  SetOpen(false);
  com_number_ = number;
  Tracing = tracing;
  Logging = logging;
  // Reopened with the triggers of the old number (reloaded by the open, or by
  // the deferred reopen when the close is still finishing).
  CopyTriggers = true;
  if (state_ == psClosed)
    SetOpen(true);
  else
    OpenPending = true;
}

void TLinkCustomComPort::ReapplyLineSettings() {
  if (!Loading() && state_ == psOpen)
    Check(dispatcher_->ApplyLineSettings(baud_, int(parity_), stop_bits_, data_bits_));
}

void TLinkCustomComPort::SetBaud(uint32_t baud) {
  if (baud == baud_) return;
  baud_ = baud;
  ReapplyLineSettings();
}

void TLinkCustomComPort::SetParity(TParity parity) {
  if (parity == parity_) return;
  parity_ = parity;
  ReapplyLineSettings();
}

void TLinkCustomComPort::SetDataBits(int bits) {
  if (bits == data_bits_) return;
  data_bits_ = bits;
  ReapplyLineSettings();
}

void TLinkCustomComPort::SetStopBits(int bits) {
  if (bits == stop_bits_) return;
  stop_bits_ = bits;
  ReapplyLineSettings();
}

void TLinkCustomComPort::SetInSize(uint16_t size) {
  if (size == in_size_) return;
  in_size_ = size;
  if (!Loading() && state_ == psOpen) Check(dispatcher_->SetupBuffers(in_size_, out_size_));
}

void TLinkCustomComPort::SetOutSize(uint16_t size) {
  if (size == out_size_) return;
  out_size_ = size;
  if (!Loading() && state_ == psOpen) Check(dispatcher_->SetupBuffers(in_size_, out_size_));
}

void TLinkCustomComPort::SetDTR(bool on) {
  if (on == dtr_ && !Force) return;
  if (!Loading() && state_ == psOpen) {
    if (Check(dispatcher_->DriveDTR(on)) == 0) dtr_ = on;
  } else {
    dtr_ = on;
  }
}

void TLinkCustomComPort::SetRTS(bool on) {
  if (on == rts_ && !Force) return;
  if (!Loading() && state_ == psOpen) {
    if (Check(dispatcher_->DriveRTS(on)) == 0) rts_ = on;
  } else {
    rts_ = on;
  }
}

void TLinkCustomComPort::SetHWFlowOptions(THWFlowOptionSet options) {
  if (options == hw_flow_ && !Force) return;
  THWFlowOptionSet old = hw_flow_;
  hw_flow_ = options;
  if (!Loading()) {
    try {
      ApplyHWFlow();
    } catch (...) {
      hw_flow_ = old;
      throw;
    }
  }
  if (options.Contains(hwfUseRTS) || options.Contains(hwfRequireCTS)) {
    rs485_ = false;
    if (!Loading() && state_ == psOpen) dispatcher_->ApplyRS485Mode(false);
  }
}

void TLinkCustomComPort::SetSWFlowOptions(TSWFlowOptions options) {
  if (options == sw_flow_ && !Force) return;
  TSWFlowOptions old = sw_flow_;
  sw_flow_ = options;
  if (!Loading()) {
    try {
      ApplySWFlow();
    } catch (...) {
      sw_flow_ = old;
      throw;
    }
  }
}

void TLinkCustomComPort::SetXOnChar(char c) {
  xon_ = uint8_t(c);
  if (!Loading() && state_ == psOpen) Check(dispatcher_->SetFlowChars(xon_, xoff_));
}

void TLinkCustomComPort::SetXOffChar(char c) {
  xoff_ = uint8_t(c);
  if (!Loading() && state_ == psOpen) Check(dispatcher_->SetFlowChars(xon_, xoff_));
}

void TLinkCustomComPort::SetBufferFull(uint16_t value) {
  buffer_full_ = value > in_size_ ? uint16_t(uint32_t(value) * 9 / 10) : value;
  if (Loading()) return;
  bool f = Force;
  Force = true;
  try {
    SetHWFlowOptions(hw_flow_);
    SetSWFlowOptions(sw_flow_);
  } catch (...) {
    Force = f;
    throw;
  }
  Force = f;
}

void TLinkCustomComPort::SetBufferResume(uint16_t value) {
  buffer_resume_ = value > buffer_full_ ? uint16_t(uint32_t(buffer_full_) / 10) : value;
  if (Loading()) return;
  bool f = Force;
  Force = true;
  try {
    SetHWFlowOptions(hw_flow_);
    SetSWFlowOptions(sw_flow_);
  } catch (...) {
    Force = f;
    throw;
  }
  Force = f;
}

void TLinkCustomComPort::SetRS485Mode(bool on) {
  rs485_ = on;
  const bool open = !Loading() && state_ == psOpen;
  if (open) dispatcher_->ApplyRS485Mode(on);
  THWFlowOptionSet h = hw_flow_;
  if (on) {
    h.Exclude(hwfUseRTS);
    h.Exclude(hwfRequireCTS);
  }
  // The flow settings carry the RTS toggle control of RS-485 mode.
  bool f = Force;
  Force = open;
  try {
    SetHWFlowOptions(h);
  } catch (...) {
    Force = f;
    throw;
  }
  Force = f;
  rs485_ = on;
  if (on) SetRTS(false);
}

void TLinkCustomComPort::SetUseEventWord(bool on) {
  use_event_word_ = on;
  if (!Loading() && state_ == psOpen) {
    if (on)
      dispatcher_->Flags |= 4u;
    else
      dispatcher_->Flags &= ~4u;
  }
}

void TLinkCustomComPort::SetUseMSRShadow(bool on) { use_msr_shadow_ = on; }

void TLinkCustomComPort::SetTriggerLength(uint16_t length) {
  trigger_length_ = length;
  if (!Loading() && state_ == psOpen) dispatcher_->SetAvailThreshold(length);
}

void TLinkCustomComPort::SetThreadBoost(uint8_t boost) {
  thread_boost_ = boost;
  if (!Loading() && state_ == psOpen) dispatcher_->ApplyThreadBoost(boost);
}

// ---------------------------------------------------------------- assign

void TLinkCustomComPort::Assign(const TLinkCustomComPort& s) {
  users_ = s.users_;
  if (s.state_ == psOpen && s.dispatcher_) {
    s.dispatcher_->SnapshotTriggers(saved_);
    CopyTriggers = true;
  }
  Force = s.Force;
  device_layer_ = s.device_layer_;
  com_number_ = s.com_number_;
  baud_ = s.baud_;
  parity_ = s.parity_;
  data_bits_ = s.data_bits_;
  stop_bits_ = s.stop_bits_;
  in_size_ = s.in_size_;
  out_size_ = s.out_size_;
  auto_open_ = s.auto_open_;
  prompt_for_port_ = s.prompt_for_port_;
  rs485_ = s.rs485_;
  thread_boost_ = s.thread_boost_;
  dtr_ = s.dtr_;
  rts_ = s.rts_;
  buffer_full_ = s.buffer_full_;
  buffer_resume_ = s.buffer_resume_;
  hw_flow_ = s.hw_flow_;
  sw_flow_ = s.sw_flow_;
  xon_ = s.xon_;
  xoff_ = s.xoff_;
  Tracing = s.Tracing;
  TraceSize = s.TraceSize;
  TraceName = s.TraceName;
  TraceHex = s.TraceHex;
  TraceAllHex = s.TraceAllHex;
  Logging = s.Logging;
  LogSize = s.LogSize;
  LogName = s.LogName;
  LogHex = s.LogHex;
  LogAllHex = s.LogAllHex;
  trigger_length_ = s.trigger_length_;
  OnTrigger = s.OnTrigger;
  OnTriggerAvail = s.OnTriggerAvail;
  OnTriggerData = s.OnTriggerData;
  OnTriggerStatus = s.OnTriggerStatus;
  OnTriggerTimer = s.OnTriggerTimer;
  OnPortOpen = s.OnPortOpen;
  OnPortClose = s.OnPortClose;
  tapi_mode_ = s.tapi_mode_;
  if (state_ == psOpen) ClosePort();
  open_ = false;
}

// ---------------------------------------------------------------- search

TLinkCustomComPort* FindComPort(plat::Component* owner) {
  if (!owner) return nullptr;
  for (plat::Component* c : owner->Components()) {
    if (auto* p = dynamic_cast<TLinkCustomComPort*>(c)) return p;
    if (TLinkCustomComPort* p = FindComPort(c)) return p;
  }
  return nullptr;
}

}  // namespace ports
