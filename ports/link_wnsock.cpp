#include "ports/link_wnsock.h"

#include <QTimer>

#include "ports/link_except.h"
#include "ports/link_port.h"

#include <algorithm>
#include <cstring>

namespace ports {

// ---- TWsConnection ----------------------------------------------------------

TWsConnection::TWsConnection(TLinkDeviceSocket* owner, uint32_t in_size, uint32_t out_size)
    : plat::Component(owner), socket_(owner), in_(std::max<uint32_t>(in_size, 1)),
      out_(std::max<uint32_t>(out_size, 1)) {
  OwnSocket = socket_->SockCreate();
}

TWsConnection::~TWsConnection() { socket_->ConnectionFreed(this); }

uint32_t TWsConnection::in_held() const {
  if (in_full_) return uint32_t(in_.size());
  return (in_write_ + uint32_t(in_.size()) - in_read_) % uint32_t(in_.size());
}

void TWsConnection::in_consume(uint32_t n) {
  if (!n) return;
  in_read_ = (in_read_ + n) % uint32_t(in_.size());
  in_scan_ = in_read_;
  in_full_ = false;
}

void TWsConnection::refill() {
  if (in_full_ || DataSocket < 0) return;
  const uint32_t size = uint32_t(in_.size());
  auto receive = [&](uint32_t from, uint32_t to) -> int {
    int n = socket_->SockReceive(DataSocket, in_.data() + from, int(to - from), 0);
    if (n <= 0) return 0;
    in_write_ = (in_write_ + uint32_t(n)) % size;
    if (in_write_ == in_read_) in_full_ = true;
    return n;
  };
  if (in_write_ < in_read_) {
    receive(in_write_, in_read_);
    return;
  }
  uint32_t first = size - in_write_;
  if (receive(in_write_, size) == int(first) && in_read_ > 0 && !in_full_) receive(0, in_read_);
}

uint32_t TWsConnection::copy_plain(uint8_t* buffer, uint32_t count) {
  uint32_t n = std::min(count, in_held());
  const uint32_t size = uint32_t(in_.size());
  uint32_t first = std::min(n, size - in_read_);
  std::memcpy(buffer, in_.data() + in_read_, first);
  std::memcpy(buffer + first, in_.data(), n - first);
  in_consume(n);
  return n;
}

uint32_t TWsConnection::copy_telnet(uint8_t* buffer, uint32_t count) {
  uint32_t out = 0;
  while (out < count) {
    const uint32_t held = in_held();
    if (!held) break;
    uint8_t b = in_at(0);
    if (b == TELNET_IAC) {
      if (held < 2) break;  // the rest has not arrived yet
      uint8_t c = in_at(1);
      if (c == TELNET_IAC) {
        buffer[out++] = TELNET_IAC;
        in_consume(2);
      } else if (c >= TELNET_WILL && c <= TELNET_DONT) {
        if (held < 3) break;
        uint8_t option = in_at(2);
        in_consume(3);
        AnswerOption(c, option);
      } else if (c == TELNET_SB) {
        uint32_t end = 0;
        for (uint32_t i = 2; i + 1 < held; ++i)
          if (in_at(i) == TELNET_IAC && in_at(i + 1) == TELNET_SE) {
            end = i + 2;
            break;
          }
        if (!end) {
          // A subnegotiation that fills the whole ring can never end; drop it.
          if (in_full_) in_consume(held);
          break;
        }
        bool ttype = held > 2 && in_at(2) == TELOPT_TTYPE;
        in_consume(end);
        if (ttype) SendTerminalType();
      } else {
        in_consume(2);
      }
      continue;
    }
    if (b == '\r' && OptBinary != 2) {
      // CR NUL stands for CR alone.
      if (held < 2 && !in_full_) {
        buffer[out++] = b;
        in_consume(1);
        skip_nul_ = true;
        continue;
      }
      buffer[out++] = b;
      in_consume(held >= 2 && in_at(1) == 0 ? 2 : 1);
      continue;
    }
    if (skip_nul_ && b == 0) {
      skip_nul_ = false;
      in_consume(1);
      continue;
    }
    skip_nul_ = false;
    buffer[out++] = b;
    in_consume(1);
  }
  return out;
}

uint32_t TWsConnection::ReadData(uint8_t* buffer, uint32_t count) {
  refill();
  if (count == 0) return 0;
  return TelnetMode ? copy_telnet(buffer, count) : copy_plain(buffer, count);
}

uint32_t TWsConnection::ConnInputCount() {
  if (in_full_) return uint32_t(in_.size());
  if (ConnState == 1) refill();
  return in_held();
}

uint32_t TWsConnection::out_free() const {
  if (out_full_) return 0;
  return uint32_t(out_.size()) - (out_write_ + uint32_t(out_.size()) - out_send_) % uint32_t(out_.size());
}

void TWsConnection::out_put(uint8_t b) {
  out_[out_write_] = b;
  out_write_ = (out_write_ + 1) % uint32_t(out_.size());
  if (out_write_ == out_send_) out_full_ = true;
}

void TWsConnection::send_pending() {
  if (DataSocket < 0 || ConnState != 1) return;
  const uint32_t size = uint32_t(out_.size());
  auto send = [&](uint32_t from, uint32_t to) -> int {
    int n = socket_->SockSend(DataSocket, out_.data() + from, int(to - from), 0);
    if (n <= 0) return 0;
    out_send_ = (out_send_ + uint32_t(n)) % size;
    out_full_ = false;
    return n;
  };
  bool empty = !out_full_ && out_send_ == out_write_;
  if (empty) return;
  if (out_send_ < out_write_) {
    send(out_send_, out_write_);
    return;
  }
  uint32_t first = size - out_send_;
  if (send(out_send_, size) == int(first) && out_write_ > 0) send(0, out_write_);
}

uint32_t TWsConnection::WriteData(const uint8_t* data, uint32_t length) {
  OutCount += length;
  uint32_t taken = 0;
  if (length > 0 && !out_full_) {
    bool process = TelnetMode;
    if (process) {
      bool special = std::memchr(data, TELNET_IAC, length) != nullptr;
      if (!special && OptBinary != 2) special = std::memchr(data, '\r', length) != nullptr;
      process = special;
    }
    if (!process) {
      taken = std::min(length, out_free());
      for (uint32_t i = 0; i < taken; ++i) out_put(data[i]);
    } else {
      while (taken < length) {
        uint8_t b = data[taken];
        bool cr_nul = b == '\r' && OptBinary != 2 && !(taken + 1 < length && data[taken + 1] == '\n');
        uint32_t need = (b == TELNET_IAC || cr_nul) ? 2 : 1;
        if (out_free() < need) break;
        out_put(b);
        if (b == TELNET_IAC) out_put(TELNET_IAC);
        if (cr_nul) out_put(0);
        ++taken;
      }
    }
  }
  send_pending();
  return taken;
}

uint32_t TWsConnection::ConnOutputCount() {
  if (ConnState == 1) {
    if (out_full_ || out_send_ != out_write_)
      WriteData(nullptr, 0);
    else
      OutCount = 0;
  }
  return OutCount;
}

void TWsConnection::SetState(uint8_t state) {
  if (state == ConnState) return;
  ConnState = state;
  if (Dispatcher) Dispatcher->SetCarrier(state == 1);
}

void TWsConnection::CloseSockets() {
  if (!IsClient && DataSocket >= 0 && DataSocket != OwnSocket) socket_->SockClose(DataSocket);
  DataSocket = -1;
  if (OwnSocket >= 0) socket_->SockClose(OwnSocket);
  OwnSocket = -1;
}

void TWsConnection::ResetInput() {
  in_read_ = in_write_ = in_scan_ = 0;
  in_full_ = false;
  skip_nul_ = false;
}

void TWsConnection::ResetOutput() {
  out_send_ = out_write_ = 0;
  out_full_ = false;
}

void TWsConnection::send_raw(const uint8_t* bytes, int length) {
  for (int i = 0; i < length && out_free() > 0; ++i) out_put(bytes[i]);
  send_pending();
}

void TWsConnection::SendOptionCommand(uint8_t command, uint8_t option) {
  const uint8_t cmd[3] = {TELNET_IAC, command, option};
  send_raw(cmd, 3);
}

void TWsConnection::SendTerminalType() {
  std::vector<uint8_t> b = {TELNET_IAC, TELNET_SB, TELOPT_TTYPE, 0};
  b.insert(b.end(), socket_->TerminalType.begin(), socket_->TerminalType.end());
  b.push_back(TELNET_IAC);
  b.push_back(TELNET_SE);
  send_raw(b.data(), int(b.size()));
}

void TWsConnection::AnswerOption(uint8_t command, uint8_t option) {
  uint8_t* state = option == TELOPT_BINARY ? &OptBinary
                   : option == TELOPT_SGA  ? &OptSuppressGoAhead
                   : option == TELOPT_ECHO ? &OptEcho
                                           : nullptr;
  const bool asked = state && *state == 1;
  switch (command) {
    case TELNET_WILL:
      if (option == TELOPT_BINARY) {
        if (!asked) SendOptionCommand(TELNET_DO, option);
        *state = 2;
      } else if (option == TELOPT_SGA || option == TELOPT_ECHO) {
        if (!asked) SendOptionCommand(TELNET_DO, option);
        *state = 2;
      } else {
        SendOptionCommand(TELNET_DONT, option);
      }
      break;
    case TELNET_WONT:
      if (state) {
        if (!asked) SendOptionCommand(TELNET_DONT, option);
        *state = 0;
      } else {
        SendOptionCommand(TELNET_DONT, option);
      }
      break;
    case TELNET_DO:
      if (option == TELOPT_BINARY) {
        if (!asked) SendOptionCommand(TELNET_WILL, option);
        *state = 2;
      } else if (option == TELOPT_SGA) {
        if (asked)
          *state = 2;
        else
          SendOptionCommand(*state == 2 ? TELNET_WILL : TELNET_WONT, option);
      } else if (option == TELOPT_TTYPE) {
        SendOptionCommand(TELNET_WILL, option);
      } else {
        SendOptionCommand(TELNET_WONT, option);
      }
      break;
    case TELNET_DONT:
      if (option == TELOPT_BINARY || option == TELOPT_SGA) {
        if (!asked) SendOptionCommand(TELNET_WONT, option);
        *state = 0;
      } else {
        SendOptionCommand(TELNET_WONT, option);
      }
      break;
    default:
      break;
  }
}

}  // namespace ports

namespace ports {

// ---- TLinkDeviceSocket ------------------------------------------------------

namespace {
TLinkDeviceSocket* g_device_socket = nullptr;
}

TLinkDeviceSocket& DeviceSocket() {
  if (!g_device_socket) g_device_socket = new TLinkDeviceSocket();
  return *g_device_socket;
}

void FreeDeviceSocket() {
  delete g_device_socket;
  g_device_socket = nullptr;
}

TLinkDeviceSocket::TLinkDeviceSocket() : TLinkSocket(nullptr) {}

TLinkDeviceSocket::~TLinkDeviceSocket() {
  // Connections are owned components; they go with the base destructor.
  cache_socket_ = -1;
  cache_conn_ = nullptr;
}

void TLinkDeviceSocket::ConnectionFreed(TWsConnection* connection) {
  std::lock_guard lock(lock_);
  if (cache_conn_ == connection) {
    cache_conn_ = nullptr;
    cache_socket_ = -1;
  }
}

TWsConnection* TLinkDeviceSocket::FindConnection(TSocket socket) {
  if (socket < 0) return nullptr;
  std::lock_guard lock(lock_);
  if (socket == cache_socket_ && cache_conn_) return cache_conn_;
  for (plat::Component* c : Components()) {
    auto* conn = dynamic_cast<TWsConnection*>(c);
    if (conn && (conn->DataSocket == socket || conn->OwnSocket == socket)) {
      cache_socket_ = socket;
      cache_conn_ = conn;
      return conn;
    }
  }
  return nullptr;
}

TSocket TLinkDeviceSocket::ListeningSocketOf(TSocket socket) {
  TWsConnection* c = FindConnection(socket);
  return c ? c->OwnSocket : -1;
}

TLinkWinsockDispatcher* TLinkDeviceSocket::dispatcher_of(TSocket own_socket) {
  return static_cast<TLinkWinsockDispatcher*>(
      FindDispatcher(intptr_t(own_socket), typeid(TLinkWinsockDispatcher)));
}

plat::MsgResult TLinkDeviceSocket::ForwardToDispatcher(TSocket socket, intptr_t lparam) {
  TLinkWinsockDispatcher* d = dispatcher_of(socket);
  if (!d) return 0;
  (void)lparam;
  d->ProcessCommunications();
  return 0;
}

plat::MsgResult TLinkDeviceSocket::ForwardToPort(TSocket socket, uintptr_t code, intptr_t lparam) {
  TLinkWinsockDispatcher* d = dispatcher_of(socket);
  if (!d || !d->Owner()) return 0;
  plat::MsgHandle window = d->Owner()->ComWindow();
  if (!window) return 0;
  bool was = d->PortNotifying.exchange(true);
  ++d->forwarding_;
  plat::MsgResult r = plat::send_message(window, WM_SOCKET_EVENT, code, lparam);
  --d->forwarding_;
  d->PortNotifying = was;
  return r;
}

void TLinkDeviceSocket::NotifyAccept(TSocket socket) {
  TWsConnection* c = FindConnection(socket);
  if (c && c->Dispatcher) {
    TLinkWinsockDispatcher* d = c->Dispatcher;
    if (c->DataSocket >= 0) {
      // One client at a time: the newcomer is accepted and closed at once.
      sockaddr_in peer{};
      TSocket extra = SockAccept(socket, peer);
      if (extra >= 0) SockClose(extra);
    } else {
      TSocket s = SockAccept(socket, d->RemoteAddress);
      if (s < 0) {
        d->RemoteAddress = sockaddr_in{};
      } else {
        c->DataSocket = s;
        intptr_t addr = intptr_t(d->RemoteAddress.sin_addr.s_addr);
        plat::MsgResult r = ForwardToPort(socket, 8, addr);
        if (r == 1) {
          c->SetState(1);
        } else {
          SockClose(s);
          d->RemoteAddress = sockaddr_in{};
          c->DataSocket = -1;
        }
      }
    }
  }
  TLinkSocket::NotifyAccept(socket);
}

void TLinkDeviceSocket::NotifyConnect(TSocket socket) {
  if (TWsConnection* c = FindConnection(socket)) {
    c->SetState(1);
    if (c->IsClient) c->DataSocket = socket;
    ForwardToPort(c->OwnSocket, 16, 0);
  }
  TLinkSocket::NotifyConnect(socket);
}

void TLinkDeviceSocket::NotifyClose(TSocket socket) {
  TWsConnection* c = FindConnection(socket);
  if (c && c->Dispatcher) {
    TLinkWinsockDispatcher* d = c->Dispatcher;
    TSocket own = c->OwnSocket;
    d->RemoteAddress = sockaddr_in{};
    c->DataSocket = -1;
    c->SetState(0);
    if (socket == own) {
      ForwardToPort(own, 32, 0);
    } else {
      ForwardToPort(own, 48, 0);
      SockClose(socket);
    }
  }
  TLinkSocket::NotifyClose(socket);
}

void TLinkDeviceSocket::NotifyError(TSocket socket, int error) {
  TWsConnection* c = FindConnection(socket);
  if (c) {
    TSocket own = c->OwnSocket;
    // A reset or abort on an accepted client ends that client like a close,
    // so the server goes on accepting.
    if (!c->IsClient && socket == c->DataSocket && socket != own &&
        (error == ecWsNetworkReset || error == ecWsConnectionAborted ||
         error == ecWsConnectionReset)) {
      if (c->Dispatcher) c->Dispatcher->RemoteAddress = sockaddr_in{};
      c->DataSocket = -1;
      c->SetState(0);
      SockClose(socket);
      ForwardToPort(own, 48, 0);
      if (OnSockError) OnSockError(this, socket, error);
      return;
    }
    ForwardToPort(own, uintptr_t(error), 0);
  }
  if (OnSockError) OnSockError(this, socket, error);
}

void TLinkDeviceSocket::NotifyRead(TSocket socket) {
  if (TWsConnection* c = FindConnection(socket)) ForwardToDispatcher(c->OwnSocket, 0);
  TLinkSocket::NotifyRead(socket);
}

void TLinkDeviceSocket::NotifyWrite(TSocket socket) { TLinkSocket::NotifyWrite(socket); }

// ---- TLinkWinsockDispatcher ------------------------------------------------

TLinkWinsockDispatcher::TLinkWinsockDispatcher(TLinkCustomComPort* owner)
    : TLinkBaseDispatcher(owner) {}

TLinkWinsockDispatcher::~TLinkWinsockDispatcher() {
  ShutDown();
  HaltDispatcher();
  if (conn_) CloseDeviceHandle();
}

int TLinkWinsockDispatcher::EscapeFunction(int) { return 0; }

int TLinkWinsockDispatcher::FlushDevice(int what) {
  if (conn_) {
    if (what == 0)
      conn_->ResetOutput();
    else
      conn_->ResetInput();
  }
  return 0;
}

int32_t TLinkWinsockDispatcher::ReadDeviceErrors(TComStat& stat) {
  stat.InQueue = conn_ ? conn_->ConnInputCount() : 0;
  stat.OutQueue = conn_ ? conn_->ConnOutputCount() : 0;
  // Socket errors are not line errors.
  return 0;
}

int TLinkWinsockDispatcher::ReadFailed(int) { return 0; }

int TLinkWinsockDispatcher::GetDeviceState(TDeviceState& state) {
  state.baud_rate = 19200;
  state.byte_size = 8;
  state.parity = plat::kParityNone;
  state.stop_bits = plat::kStopOne;
  return 0;
}

int TLinkWinsockDispatcher::ReadDevice(uint8_t* buf, uint32_t count) {
  // Bytes still in the ring after a disconnect are delivered too.
  if (!conn_) return 0;
  return int(conn_->ReadData(buf, count));
}

int TLinkWinsockDispatcher::SetDeviceState(const TDeviceState&) { return 0; }

int TLinkWinsockDispatcher::WriteDevice(const uint8_t* bytes, uint32_t count) {
  return conn_ ? int(conn_->WriteData(bytes, count)) : 0;
}

bool TLinkWinsockDispatcher::ReadEventMask(uint32_t& mask) {
  mask = 0;
  return true;
}

bool TLinkWinsockDispatcher::SetupDevice(uint32_t, uint32_t) {
  TLinkDeviceSocket& ds = DeviceSocket();
  TSocket own = conn_->OwnSocket;
  int on = -1;
  auto failed = [&](int r) { return r == -1 && ds.LastSocketError() != plat::net::WSAEWOULDBLOCK; };
  if (failed(ds.SockSetOption(own, plat::net::SOL_SOCKET_W, plat::net::SO_REUSEADDR_W, &on, 4)))
    return false;
  if (failed(ds.SockBind(own, LocalAddress))) return false;
  if (failed(ds.SockSelectEvents(own, 59))) return false;
  if (IsClient) {
    if (failed(ds.SockConnect(own, RemoteAddress))) return false;
  } else {
    if (failed(ds.SockListen(own, 5))) return false;
  }
  conn_->IsClient = IsClient;
  conn_->TelnetMode = TelnetMode;
  conn_->Dispatcher = this;
  return true;
}

void TLinkWinsockDispatcher::LaunchDispatcher() {
  if (started_) throw ELinkException::CreateWithText("Dispatcher already started");
  started_ = true;
  running_ = true;
  timer_ = std::make_unique<QTimer>();
  timer_->setInterval(50);
  QObject::connect(timer_.get(), &QTimer::timeout, [this] { ProcessCommunications(); });
  timer_->start();
  window_ = std::make_unique<plat::MessageTarget>([this](uint32_t msg, uintptr_t, intptr_t) {
    if (msg == WM_SOCKET_EVENT) ProcessCommunications();
    return plat::MsgResult(0);
  });
}

void TLinkWinsockDispatcher::HaltDispatcher() {
  if (!started_) return;
  timer_.reset();
  window_.reset();
  started_ = false;
  running_ = false;
}

bool TLinkWinsockDispatcher::WaitThreads(int timeout_ms) {
  if (!ThreadsRunning()) return true;
  return plat::pump_while([this] { return ThreadsRunning(); }, timeout_ms);
}

uint32_t TLinkWinsockDispatcher::OutputQueued() { return conn_ ? conn_->ConnOutputCount() : 0; }

uint32_t TLinkWinsockDispatcher::InputQueued() { return conn_ ? conn_->ConnInputCount() : 0; }

intptr_t TLinkWinsockDispatcher::OpenDeviceHandle(const std::string&, uint32_t in_size,
                                                  uint32_t out_size) {
  TLinkDeviceSocket& ds = DeviceSocket();
  std::lock_guard<TLinkDeviceSocket> lock(ds);
  try {
    conn_ = new TWsConnection(&ds, in_size, out_size + 4096);
  } catch (const ELinkSocketException& e) {
    SetLastError(e.ErrorCode);
    return -intptr_t(e.ErrorCode);
  }
  SetDeviceHandle(conn_->OwnSocket);
  return conn_->OwnSocket;
}

int TLinkWinsockDispatcher::CloseDeviceHandle() {
  TLinkDeviceSocket& ds = DeviceSocket();
  std::lock_guard<TLinkDeviceSocket> lock(ds);
  if (!conn_) return -1;
  TWsConnection* c = conn_;
  conn_ = nullptr;
  c->CloseSockets();
  delete c;
  SetDeviceHandle(-1);
  return 0;
}

int TLinkWinsockDispatcher::ServiceDevice() {
  ProcessCommunications(true);
  return 0;
}

void TLinkWinsockDispatcher::SetSocketParams(bool is_client, bool telnet_mode, uint32_t address_net,
                                             uint16_t port_net) {
  IsClient = is_client;
  TelnetMode = telnet_mode;
  RemoteAddress = sockaddr_in{};
  RemoteAddress.sin_family = AF_INET;
  RemoteAddress.sin_port = port_net;
  RemoteAddress.sin_addr.s_addr = address_net;
  LocalAddress = sockaddr_in{};
  LocalAddress.sin_family = AF_INET;
  LocalAddress.sin_port = is_client ? 0 : port_net;
  LocalAddress.sin_addr.s_addr = 0;
}

void TLinkWinsockDispatcher::SetCarrier(bool on) {
  uint8_t v = modem_status_.load();
  modem_status_ = on ? uint8_t(v | msDCD) : uint8_t(v & ~msDCD);
}

void TLinkWinsockDispatcher::ProcessCommunications(bool service_pass) {
  if (PassRunning) return;
  PassRunning = true;
  if (ClosePending.load() || !conn_) {
    PassRunning = false;
    return;
  }
  RefreshLineErrors();
  FillDispatchBuffer();
  if (!service_pass && !PortNotifying.load()) {
    ClearStatusHit();
    while (!ClosePending.load() && ScanAllTriggers()) {
    }
    if (StatusHit()) ResetStatusHits();
  }
  PassRunning = false;
}

}  // namespace ports
