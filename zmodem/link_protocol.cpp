#include "zmodem/link_protocol.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/time/clock.h"
#include "ports/link_except.h"
#include "zmodem/link_zmodem.h"

namespace zmodem {

namespace {

// Private message of the window: end a run whose port went away.
constexpr uint32_t kFinishDeferred = WM_PROTOCOL_ERROR + 0x100;

// The process-wide list of message windows and their components.
struct WindowList {
  std::mutex lock;
  std::vector<std::pair<plat::MsgHandle, TLinkCustomProtocol*>> list;
};

WindowList& window_list() {
  static auto* l = new WindowList;
  return *l;
}

TLinkCustomProtocol* component_of(plat::MsgHandle window) {
  WindowList& l = window_list();
  std::lock_guard<std::mutex> g(l.lock);
  for (auto& p : l.list)
    if (p.first == window) return p.second;
  return nullptr;
}

}  // namespace

// ---------------------------------------------------------------- creation

TLinkCustomProtocol::TLinkCustomProtocol(plat::Component* owner)
    : TLinkBaseComponent(owner), data_(NewProtocolData(nullptr, 0)) {
  TProtocolData& d = *data_;
  d.HandshakeWait = 182;
  d.HandshakeRetry = 10;
  d.TransmitTimeout = 1092;
  d.FinishWait = 364;
  d.TurnDelay = 0;
  d.Overhead = 0;
  d.UpcaseFileNames = true;
  d.Flags = 0;

  SetComPort(ports::FindComPort(owner));
  if (owner) {
    for (plat::Component* c : owner->Components()) {
      auto* s = dynamic_cast<TLinkAbstractStatus*>(c);
      if (s && !s->Protocol()) {
        SetStatusDisplay(s);
        break;
      }
    }
  }

  auto handle = std::make_shared<plat::MsgHandle>(0);
  window_ = std::make_unique<plat::MessageTarget>(
      [handle](uint32_t msg, uintptr_t w, intptr_t l) {
        return MsgHandlerProc(*handle, msg, w, l);
      });
  *handle = window_->handle();
  {
    WindowList& l = window_list();
    std::lock_guard<std::mutex> g(l.lock);
    l.list.emplace_back(window_->handle(), this);
  }
  SetMsgWindow(d, window_->handle());
  protocol_type_ = ptNoProtocol;
  d.ProtocolType = ptNoProtocol;
}

TLinkCustomProtocol::~TLinkCustomProtocol() {
  destroying_ = true;
  // End a running transfer first: the handler is detached and slot 1 of the
  // dispatcher cleared under the lock, so no handler call reaches the record
  // once it is freed. A machine that cannot be stopped (the component is
  // destroyed from inside one of its own signals) keeps its record.
  bool ended = end_run_from_outside(false, 5000);
  detach_port_callback();
  if (TLinkAbstractStatus* s = StatusDisplay())
    if (s->Protocol() == this) s->SetProtocol(nullptr);
  {
    WindowList& l = window_list();
    std::lock_guard<std::mutex> g(l.lock);
    l.list.erase(std::remove_if(l.list.begin(), l.list.end(),
                                [this](const auto& p) { return p.second == this; }),
                 l.list.end());
  }
  window_.reset();
  if (!ended) {
    data_->MsgWindow = 0;
    data_.release();
    return;
  }
  FreeZmodemData(*data_);
}

// ---------------------------------------------------------------- binding

bool TLinkCustomProtocol::port_alive() const {
  return port_ && plat::Component::FromId(port_id_) == port_;
}

ports::TLinkCustomComPort* TLinkCustomProtocol::ComPort() const {
  return port_alive() ? port_ : nullptr;
}

void TLinkCustomProtocol::SetComPort(ports::TLinkCustomComPort* port) {
  port_ = port;
  port_id_ = port ? port->Id() : 0;
}

TLinkAbstractStatus* TLinkCustomProtocol::StatusDisplay() const {
  if (!status_ || plat::Component::FromId(status_id_) != status_) return nullptr;
  return status_;
}

void TLinkCustomProtocol::SetStatusDisplay(TLinkAbstractStatus* display) {
  status_ = display;
  status_id_ = display ? display->Id() : 0;
  if (display) display->SetProtocol(this);
}

void TLinkCustomProtocol::Notification(plat::Component* component, bool inserted) {
  TLinkBaseComponent::Notification(component, inserted);
  if (!inserted) {
    if (component == port_) SetComPort(nullptr);
    if (component == status_) {
      status_ = nullptr;
      status_id_ = 0;
    }
    return;
  }
  if (!ComPort())
    if (auto* p = dynamic_cast<ports::TLinkCustomComPort*>(component)) SetComPort(p);
  if (!StatusDisplay())
    if (auto* s = dynamic_cast<TLinkAbstractStatus*>(component)) SetStatusDisplay(s);
}

void TLinkCustomProtocol::attach_port_callback() {
  ports::TLinkCustomComPort* port = ComPort();
  if (!port) return;
  detach_port_callback();
  port->AttachUserCallback(
      ports::PortUserCallback<&TLinkCustomProtocol::HandlePortEvent>(this));
  callback_port_ = port;
  callback_port_id_ = port->Id();
}

void TLinkCustomProtocol::detach_port_callback() {
  if (callback_port_ && plat::Component::FromId(callback_port_id_) == callback_port_)
    callback_port_->DetachUserCallback(
        ports::PortUserCallback<&TLinkCustomProtocol::HandlePortEvent>(this));
  callback_port_ = nullptr;
  callback_port_id_ = 0;
}

// ---------------------------------------------------------------- protocol type

void TLinkCustomProtocol::apply_zmodem_values() {
  TProtocolData& d = *data_;
  d.OptionOverride = z_option_override_;
  d.FileOption = uint8_t(z_file_option_ | (z_skip_no_file_ ? 0x80 : 0));
  d.RecoverOption = z_recover_;
  d.EscControlOption = z_esc_control_;
  ports::CheckResultCode(this, zmodem::SetZmodem8K(d, z_8k_));
  ports::CheckResultCode(this, zmodem::SetZmodemFinishRetry(d, 0, z_finish_retry_));
}

void TLinkCustomProtocol::SetProtocolType(TProtocolType type) {
  if (type == protocol_type_ && !Loading()) return;
  // Its buffers are in use while a transfer runs.
  if (IsRunning() || data_->Running.load()) return;
  TProtocolData& d = *data_;
  if (protocol_type_ == ptZmodem) FreeZmodemData(d);
  if (type == ptZmodem) {
    d.Use8K = z_8k_;
    int r = InitZmodemData(d);
    if (r < 0) {
      // The old type stays selected; its data are set up again.
      if (protocol_type_ == ptZmodem) InitZmodemData(d);
      ports::CheckResultCode(this, r);
      return;
    }
    apply_zmodem_values();
  } else {
    d.ProtocolType = uint8_t(type);
  }
  protocol_type_ = type;
}

// ---------------------------------------------------------------- settings

void TLinkCustomProtocol::SetDestinationDirectory(const std::string& dir) {
  data_->DestinationDir = dir;
}

void TLinkCustomProtocol::SetFileMask(const std::string& mask) { data_->SearchMask = mask; }

void TLinkCustomProtocol::SetFileName(const std::string& name) {
  if (data_->FileOpen) return;
  SetReceiveFileName(*data_, name);
}

void TLinkCustomProtocol::SetBlockCheckMethod(TBlockCheckMethod method) {
  if (IsRunning()) return;
  if (protocol_type_ == ptZmodem && method != bcmCrc16 && method != bcmCrc32) return;
  data_->BlockCheckMethod = method;
}

void TLinkCustomProtocol::SetZmodemOptionOverride(bool v) {
  z_option_override_ = v;
  if (protocol_type_ == ptZmodem) data_->OptionOverride = v;
}

void TLinkCustomProtocol::SetZmodemSkipNoFile(bool v) {
  z_skip_no_file_ = v;
  if (protocol_type_ == ptZmodem)
    data_->FileOption = uint8_t((data_->FileOption & 0x7F) | (v ? 0x80 : 0));
}

void TLinkCustomProtocol::SetZmodemFileOption(TZmodemFileOptions v) {
  if (v == zfoWriteCrc) return;
  z_file_option_ = v;
  if (protocol_type_ == ptZmodem)
    data_->FileOption = uint8_t((data_->FileOption & 0x80) | uint8_t(v));
}

void TLinkCustomProtocol::SetZmodemRecover(bool v) {
  z_recover_ = v;
  if (protocol_type_ == ptZmodem) data_->RecoverOption = v;
}

void TLinkCustomProtocol::SetZmodem8K(bool v) {
  // Its buffers are in use while a transfer runs.
  if (IsRunning() || data_->Running.load()) return;
  if (protocol_type_ == ptZmodem) ports::CheckResultCode(this, zmodem::SetZmodem8K(*data_, v));
  z_8k_ = v;
  data_->Use8K = v;
}

void TLinkCustomProtocol::SetZmodemFinishRetry(uint32_t v) {
  z_finish_retry_ = v;
  if (protocol_type_ == ptZmodem)
    ports::CheckResultCode(this, zmodem::SetZmodemFinishRetry(*data_, 0, v));
}

void TLinkCustomProtocol::SetZmodemEscControl(bool v) {
  z_esc_control_ = v;
  if (protocol_type_ == ptZmodem) data_->EscControlOption = v;
}

uint32_t TLinkCustomProtocol::BlockLength() const {
  if (IsRunning() && data_->LastBlockSize != 0) return data_->LastBlockSize;
  return data_->BlockLength;
}

void TLinkCustomProtocol::Assign(const TLinkCustomProtocol& source) {
  const TProtocolData& s = source.Data();
  TProtocolData& d = *data_;
  SetProtocolType(source.ProtocolType());
  d.DestinationDir = s.DestinationDir;
  d.SearchMask = s.SearchMask;
  d.HandshakeRetry = s.HandshakeRetry;
  d.HandshakeWait = s.HandshakeWait;
  d.TransmitTimeout = s.TransmitTimeout;
  d.FinishWait = s.FinishWait;
  d.TurnDelay = s.TurnDelay;
  d.Overhead = s.Overhead;
  d.WriteFailAction = s.WriteFailAction;
  d.StatusInterval = s.StatusInterval;
  d.UpcaseFileNames = s.UpcaseFileNames;
  d.Flags = s.Flags;
  SetBlockCheckMethod(source.BlockCheckMethod());
  SetZmodemOptionOverride(source.ZmodemOptionOverride());
  SetZmodemSkipNoFile(source.ZmodemSkipNoFile());
  SetZmodemFileOption(source.ZmodemFileOption());
  SetZmodemRecover(source.ZmodemRecover());
  SetZmodem8K(source.Zmodem8K());
  SetZmodemFinishRetry(source.ZmodemFinishRetry());
  SetZmodemEscControl(source.ZmodemEscControl());
}

// ---------------------------------------------------------------- transfers

void TLinkCustomProtocol::begin(bool transmit) {
  if (protocol_type_ != ptZmodem) return;
  if (IsRunning() || data_->Running.load()) return;
  ports::TLinkCustomComPort* port = ComPort();
  if (!port) ports::CheckResultCode(this, ecPortNotAssigned);
  TProtocolData& d = *data_;
  SetProtocolPort(d, port);
  attach_port_callback();
  // The line speed is taken at every start: the port or its baud rate may have
  // changed since the last one.
  SetCharsPerSecond(d, port->Baud());
  speed_pending_ = false;
  handler_ = transmit ? ZmodemTransmitHandler : ZmodemReceiveHandler;
  BeginProtocolRun(d, ptZmodem, handler_,
                   transmit ? PrepareZmodemTransmit : PrepareZmodemReceive);
}

void TLinkCustomProtocol::BeginTransmit() { begin(true); }
void TLinkCustomProtocol::BeginReceive() { begin(false); }

void TLinkCustomProtocol::AbortTransfer() {
  TProtocolData& d = *data_;
  if (!handler_ || !d.Running.load()) return;
  // The request stays with the record: a machine that is busy right now
  // (possibly waiting for a signal this thread is serving) cancels as soon
  // as it goes on, so nothing here waits for it.
  d.CancelRequested = true;
  if (!d.Lock.try_lock()) return;
  struct Unlock {
    TProtocolData& d;
    ~Unlock() { d.Lock.unlock(); }
  } unlock{d};
  if (d.HandlerDepth > 0 || !d.Running.load()) return;
  ports::TLinkCustomComPort* port = ComPort();
  ports::TLinkBaseDispatcher* disp = port && port->Open() ? port->Dispatcher() : nullptr;
  if (disp && disp->Handle() == d.DispatcherHandle) {
    handler_(WM_PROTOCOL_CANCEL, 0, int32_t(uint32_t(disp->Handle()) << 16));
  } else {
    // No dispatcher left to run the machine on: the run ends here.
    ForceProtocolFinish(d, psCancelRequested, ecCancelRequested, true);
  }
}

bool TLinkCustomProtocol::end_run_from_outside(bool signal, int wait_ms) {
  TProtocolData& d = *data_;
  if (!d.Running.load()) return true;
  const uint64_t start = plat::now_ms();
  while (!d.Lock.try_lock()) {
    if (wait_ms >= 0 && plat::now_ms() - start >= uint64_t(wait_ms)) return false;
    plat::serve_pending_sends();
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  if (d.HandlerDepth > 0) {
    // Inside the machine's own call on this thread: it ends the run itself.
    d.CancelRequested = true;
    d.Lock.unlock();
    return false;
  }
  if (d.Running.load()) {
    ports::TLinkCustomComPort* port = ComPort();
    ports::TLinkBaseDispatcher* disp = port && port->Open() ? port->Dispatcher() : nullptr;
    ports::TLinkBaseDispatcher* prev = d.Disp;
    d.Disp = disp && disp->Handle() == d.DispatcherHandle ? disp : nullptr;
    ForceProtocolFinish(d, psCancelRequested, ecCancelRequested, signal);
    d.Disp = prev;
  }
  d.Lock.unlock();
  return true;
}

void TLinkCustomProtocol::HandlePortEvent(ports::TLinkCustomComPort* CP, int Kind) {
  (void)CP;
  if (Kind != 1 && Kind != 2) return;
  if (!data_->Running.load()) return;
  AbortTransfer();
  // A machine that still waits (for its cancel to drain) ends now: the port
  // that would wake it is going away. When the machine is busy, the end is
  // retried from the message window once it has let go.
  if (!end_run_from_outside(true, 0) && data_->Running.load())
    plat::post_message(MsgWindow(), kFinishDeferred);
}

// ---------------------------------------------------------------- events

void TLinkCustomProtocol::DoProtocolAccept(bool& Accept, std::string& FName) {
  Accept = true;
  if (OnProtocolAccept) OnProtocolAccept(this, Accept, FName);
}

void TLinkCustomProtocol::DoProtocolError(int ErrorCode) {
  if (OnProtocolError) OnProtocolError(this, ErrorCode);
}

void TLinkCustomProtocol::DoProtocolFinish(int ErrorCode) {
  detach_port_callback();
  if (OnProtocolFinish) OnProtocolFinish(this, ErrorCode);
}

void TLinkCustomProtocol::DoProtocolLog(uint16_t Log) {
  if (OnProtocolLog) OnProtocolLog(this, Log);
}

void TLinkCustomProtocol::DoProtocolNextFile(std::string& FName) {
  if (OnProtocolNextFile) {
    OnProtocolNextFile(this, FName);
    return;
  }
  std::string name;
  FName = NextMatchingFile(*data_, name) ? name : std::string();
}

void TLinkCustomProtocol::DoProtocolResume(TWriteFailAction& Resume) {
  if (OnProtocolResume) OnProtocolResume(this, Resume);
}

void TLinkCustomProtocol::DoProtocolStatus(uint16_t Options) {
  if (TLinkAbstractStatus* s = StatusDisplay())
    s->UpdateDisplay((Options & soFirst) != 0, (Options & soLast) != 0);
  if (OnProtocolStatus) OnProtocolStatus(this, Options);
}

// ---------------------------------------------------------------- window

plat::MsgResult TLinkCustomProtocol::MsgHandlerProc(plat::MsgHandle window, uint32_t msg,
                                                    uintptr_t wparam, intptr_t lparam) {
  TLinkCustomProtocol* c = component_of(window);
  if (!c) return 0;
  return c->WindowProc(msg, wparam, lparam);
}

plat::MsgResult TLinkCustomProtocol::WindowProc(uint32_t msg, uintptr_t wparam, intptr_t lparam) {
  if (destroying_) return 0;
  if (msg == kFinishDeferred) {
    if (data_->Running.load() && !end_run_from_outside(true, 0) && data_->Running.load())
      plat::post_message(MsgWindow(), kFinishDeferred);
    return 0;
  }
  const int low16 = int(int16_t(uint16_t(wparam & 0xFFFF)));
  switch (msg) {
    case WM_PROTOCOL_STATUS:
      DoProtocolStatus(uint16_t(wparam));
      return 0;
    case WM_PROTOCOL_LOG:
      DoProtocolLog(uint16_t(wparam));
      return 0;
    case WM_PROTOCOL_NEXTFILE: {
      auto* request = reinterpret_cast<TSignalName*>(lparam);
      std::string name;
      DoProtocolNextFile(name);
      if (name.empty() || !request) return 0;
      request->Name = name;
      return 1;
    }
    case WM_PROTOCOL_ACCEPTFILE: {
      auto* request = reinterpret_cast<TSignalName*>(lparam);
      if (!request) return 0;
      std::string name = request->Name;
      bool accept = true;
      DoProtocolAccept(accept, name);
      if (!accept) return 0;
      if (!data_->PathName.empty()) request->Name = name;
      return 1;
    }
    case WM_PROTOCOL_FINISH:
      DoProtocolFinish(low16);
      return 0;
    case WM_PROTOCOL_RESUME: {
      TWriteFailAction resume = TWriteFailAction(wparam);
      DoProtocolResume(resume);
      return plat::MsgResult(wparam);
    }
    case WM_PROTOCOL_ERROR:
      DoProtocolError(low16);
      return 0;
    default:
      return 0;
  }
}

}  // namespace zmodem
