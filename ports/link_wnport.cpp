#include "ports/link_wnport.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <cstdio>

#include "ports/link_except.h"
#include "ports/link_wnsock.h"

namespace ports {

namespace {

std::string trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return std::string();
  size_t e = s.find_last_not_of(" \t");
  return s.substr(b, e - b + 1);
}

}  // namespace

uint16_t ParsePortNumber(const std::string& text) {
  if (text.empty() || text.size() > 10) return 0;
  uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
    v = v * 10 + uint64_t(c - '0');
  }
  return v >= 1 && v <= 65535 ? uint16_t(v) : 0;
}

TLinkCustomWinsockPort::TLinkCustomWinsockPort(plat::Component* owner)
    : TLinkCustomComPort(owner) {
  AddSupportedLayer(dlWinsock);
  ListLocalAddresses();
}

TLinkCustomWinsockPort::~TLinkCustomWinsockPort() {
  // Close while the virtual overrides are still ours.
  try {
    if (Open()) SetOpen(false);
  } catch (const std::exception& e) {
    plat::show_error(e.what());
  }
}

void TLinkCustomWinsockPort::RequireClosed() const {
  if (PortState() != psClosed) throw ELinkSocketException::CreateCode(ecWsCantChangeWhileConnected);
}

void TLinkCustomWinsockPort::SetWsAddress(const std::string& address) {
  std::string v = trim(address);
  if (v == ws_address_) return;
  RequireClosed();
  ws_address_ = v;
}

void TLinkCustomWinsockPort::SetWsPort(const std::string& port) {
  std::string v = trim(port);
  if (v == ws_port_) return;
  RequireClosed();
  ws_port_ = v;
}

void TLinkCustomWinsockPort::SetWsMode(TWsMode mode) {
  if (mode == ws_mode_) return;
  RequireClosed();
  ws_mode_ = mode;
}

const std::vector<std::string>& TLinkCustomWinsockPort::WsLocalAddresses() {
  ListLocalAddresses();
  return local_addresses_;
}

void TLinkCustomWinsockPort::ListLocalAddresses() {
  // From the interfaces, not from the host name (which often resolves to
  // 127.0.1.1 only).
  local_addresses_.clear();
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return;
  for (ifaddrs* p = list; p && local_addresses_.size() < 256; p = p->ifa_next) {
    if (!p->ifa_addr || p->ifa_addr->sa_family != AF_INET || !(p->ifa_flags & IFF_UP)) continue;
    const auto* b =
        reinterpret_cast<const uint8_t*>(&reinterpret_cast<sockaddr_in*>(p->ifa_addr)->sin_addr);
    char text[16];
    std::snprintf(text, sizeof text, "%d.%d.%d.%d", b[0], b[1], b[2], b[3]);
    local_addresses_.emplace_back(text);
  }
  freeifaddrs(list);
}

void TLinkCustomWinsockPort::SetUseMSRShadow(bool on) {
  TLinkCustomComPort::SetUseMSRShadow(on);
  if (DeviceLayer() == dlWinsock) TLinkCustomComPort::SetUseMSRShadow(false);
}

std::unique_ptr<TLinkBaseDispatcher> TLinkCustomWinsockPort::MakeDispatcher() {
  if (DeviceLayer() == dlWinsock) return std::make_unique<TLinkWinsockDispatcher>(this);
  return TLinkCustomComPort::MakeDispatcher();
}

void TLinkCustomWinsockPort::LayerChanged() {
  if (DeviceLayer() == dlWinsock) {
    SetTapiMode(tmOff);
    SetUseMSRShadow(false);
  } else {
    SetTapiMode(tmAuto);
  }
}

void TLinkCustomWinsockPort::ValidatePortNumber() {
  if (DeviceLayer() != dlWinsock) TLinkCustomComPort::ValidatePortNumber();
}

int TLinkCustomWinsockPort::OpenDeviceLayer() {
  if (DeviceLayer() != dlWinsock) return TLinkCustomComPort::OpenDeviceLayer();
  auto* d = static_cast<TLinkWinsockDispatcher*>(Dispatcher());
  TLinkDeviceSocket& ds = DeviceSocket();
  ds.RequireStarted();
  uint32_t address = 0;
  if (ws_mode_ == wsServer) {
    d->DeviceName = "Winsock server on port " + ws_port_;
  } else {
    d->DeviceName = "Winsock client, connect to " + ws_address_ + " on port " + ws_port_;
    if (ws_address_.empty()) throw ELinkSocketException::CreateCode(ecWsDestAddressRequired);
    address = ds.ParseDottedAddress(ws_address_);
    if (address == 0xFFFFFFFFu) address = ds.ResolveHostName(ws_address_);
    if (address == 0) {
      if (!OnWsError) throw ELinkSocketException::CreateCode(ecWsCantResolveAddress);
      OnWsError(this, ecWsCantResolveAddress);
      reported_to_handler_ = true;
      return -ecWsCantResolveAddress;
    }
  }
  // A decimal text must be a port number 1..65535; any other text is a
  // service name.
  bool decimal = !ws_port_.empty() && ws_port_.find_first_not_of("0123456789") == std::string::npos;
  uint16_t port = decimal ? ParsePortNumber(ws_port_) : ds.ResolveServicePort(ws_port_);
  if (port == 0) throw ELinkSocketException::CreateCode(ecWsInvalidPort);
  d->SetSocketParams(ws_mode_ == wsClient, ws_telnet_, address, ds.PortToNetwork(port));
  int r = d->OpenSocketPort(InSize(), OutSize());
  if (r < 0) throw ELinkSocketException::CreateCode(-r);
  return r;
}

void TLinkCustomWinsockPort::OpenPort() {
  reported_to_handler_ = false;
  try {
    TLinkCustomComPort::OpenPort();
  } catch (const ELinkException&) {
    // A failure the error handler has taken stays closed without an exception.
    if (!reported_to_handler_) throw;
    reported_to_handler_ = false;
  }
}

void TLinkCustomWinsockPort::NotifyPortOpened() {
  if (DeviceLayer() == dlWinsock) {
    if (plat::MessageTarget* w = ComWindowTarget())
      previous_proc_ = w->set_handler(
          [this](uint32_t m, uintptr_t wp, intptr_t lp) { return SocketWindowProc(m, wp, lp); });
  }
  TLinkCustomComPort::NotifyPortOpened();
}

void TLinkCustomWinsockPort::NotifyPortClosed() {
  TLinkCustomComPort::NotifyPortClosed();
  if (DeviceLayer() == dlWinsock) DoWsDisconnect();
}

plat::MsgResult TLinkCustomWinsockPort::SocketWindowProc(uint32_t msg, uintptr_t wparam,
                                                        intptr_t lparam) {
  if (msg == WM_SOCKET_EVENT) {
    switch (wparam) {
      case 8: return DoWsAccept(uint32_t(lparam)) ? 1 : 0;
      case 16: DoWsConnect(); return 0;
      case 32: plat::post_message(ComWindow(), WM_SOCKET_CLOSE); return 0;
      case 48: DoWsDisconnect(); return 0;
      default: DoWsError(int(wparam)); return 0;
    }
  }
  if (msg == WM_SOCKET_CLOSE) {
    if (Open()) SetOpen(false);
    return 0;
  }
  return previous_proc_ ? previous_proc_(msg, wparam, lparam) : PortWindowProc(msg, wparam, lparam);
}

bool TLinkCustomWinsockPort::DoWsAccept(uint32_t addr) {
  bool accept = true;
  if (OnWsAccept) OnWsAccept(this, addr, accept);
  return accept;
}

void TLinkCustomWinsockPort::DoWsConnect() {
  ws_connected_ = true;
  if (OnWsConnect) OnWsConnect(this);
}

void TLinkCustomWinsockPort::DoWsDisconnect() {
  if ((ws_connected_ || ws_mode_ == wsServer) && OnWsDisconnect) OnWsDisconnect(this);
  ws_connected_ = false;
}

void TLinkCustomWinsockPort::DoWsError(int code) {
  bool ends = code == ecWsNetworkReset || code == ecWsConnectionAborted ||
              code == ecWsConnectionReset || code == ecWsConnectionRefused;
  // A client whose connect fails, with whatever error, closes as well.
  if (ws_mode_ == wsClient && !ws_connected_) ends = true;
  if (ends) {
    if (ws_mode_ == wsServer)
      DoWsDisconnect();
    else
      plat::post_message(ComWindow(), WM_SOCKET_CLOSE);
  }
  if (OnWsError) OnWsError(this, code);
}

}  // namespace ports
