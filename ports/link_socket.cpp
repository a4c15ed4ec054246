#include "ports/link_socket.h"

#include <arpa/inet.h>

#include <cstring>
#include <mutex>

#include "ports/link_codes.h"
#include "ports/link_str_map.h"

namespace ports {

SocketEntryPoints SocketFuncs;

namespace {
std::string g_library_name = "WSOCK32";
uint16_t g_requested_version = 0x0101;

// Fetches one entry by name into its typed slot; false when the name is missing.
template <class F>
bool fetch(F& slot, const char* name) {
  slot = reinterpret_cast<F>(plat::net::socket_library_symbol(SocketFuncs.Library, name));
  return slot != nullptr;
}

std::string format_with(const std::string& pattern, const std::string& arg) {
  std::string out = pattern;
  auto pos = out.find("%s");
  if (pos != std::string::npos) out.replace(pos, 2, arg);
  return out;
}
}  // namespace

void SetSocketLibraryName(const std::string& name) { g_library_name = name; }
void SetRequestedSocketVersion(uint16_t version) { g_requested_version = version; }

bool LoadSocketEntryPoints() {
  if (!SocketFuncs.Library) SocketFuncs.Library = plat::net::load_socket_library(g_library_name.c_str());
  if (!SocketFuncs.Library) return false;
  auto& f = SocketFuncs;
  return fetch(f.accept, "accept") && fetch(f.bind, "bind") &&
         fetch(f.closesocket, "closesocket") && fetch(f.connect, "connect") &&
         fetch(f.getpeername, "getpeername") && fetch(f.getsockname, "getsockname") &&
         fetch(f.getsockopt, "getsockopt") && fetch(f.htonl, "htonl") &&
         fetch(f.htons, "htons") && fetch(f.inet_addr, "inet_addr") &&
         fetch(f.inet_ntoa, "inet_ntoa") && fetch(f.ioctlsocket, "ioctlsocket") &&
         fetch(f.listen, "listen") && fetch(f.ntohl, "ntohl") && fetch(f.ntohs, "ntohs") &&
         fetch(f.recv, "recv") && fetch(f.recvfrom, "recvfrom") && fetch(f.select, "select") &&
         fetch(f.send, "send") && fetch(f.sendto, "sendto") &&
         fetch(f.setsockopt, "setsockopt") && fetch(f.shutdown, "shutdown") &&
         fetch(f.socket, "socket") && fetch(f.gethostbyaddr, "gethostbyaddr") &&
         fetch(f.gethostbyname, "gethostbyname") && fetch(f.gethostname, "gethostname") &&
         fetch(f.getservbyport, "getservbyport") && fetch(f.getservbyname, "getservbyname") &&
         fetch(f.getprotobynumber, "getprotobynumber") &&
         fetch(f.getprotobyname, "getprotobyname") && fetch(f.WSAStartup, "WSAStartup") &&
         fetch(f.WSACleanup, "WSACleanup") && fetch(f.WSASetLastError, "WSASetLastError") &&
         fetch(f.WSAGetLastError, "WSAGetLastError") && fetch(f.WSAIsBlocking, "WSAIsBlocking") &&
         fetch(f.WSAUnhookBlockingHook, "WSAUnhookBlockingHook") &&
         fetch(f.WSASetBlockingHook, "WSASetBlockingHook") &&
         fetch(f.WSACancelBlockingCall, "WSACancelBlockingCall") &&
         fetch(f.WSAAsyncGetServByName, "WSAAsyncGetServByName") &&
         fetch(f.WSAAsyncGetServByPort, "WSAAsyncGetServByPort") &&
         fetch(f.WSAAsyncGetProtoByName, "WSAAsyncGetProtoByName") &&
         fetch(f.WSAAsyncGetProtoByNumber, "WSAAsyncGetProtoByNumber") &&
         fetch(f.WSAAsyncGetHostByName, "WSAAsyncGetHostByName") &&
         fetch(f.WSAAsyncGetHostByAddr, "WSAAsyncGetHostByAddr") &&
         fetch(f.WSACancelAsyncRequest, "WSACancelAsyncRequest") &&
         fetch(f.WSAAsyncSelect, "WSAAsyncSelect");
}

void UnloadSocketEntryPoints() {
  if (SocketFuncs.Library) plat::net::free_socket_library(SocketFuncs.Library);
  SocketFuncs = SocketEntryPoints{};
}

ELinkSocketException ELinkSocketException::CreateNotStarted(int32_t code) {
  return ELinkSocketException(
      format_with(LookupErrorText(ecWsNotStarted), LookupErrorText(code)), code);
}

ELinkSocketException ELinkSocketException::CreateCode(int32_t code) {
  return ELinkSocketException(LookupErrorText(code), code);
}

TLinkSocket::TLinkSocket(plat::Component* owner) : plat::Component(owner) {
  if (!LoadSocketEntryPoints()) {
    StartupError = ecWsLoadError;
    StartupFailed(ecWsLoadError);
    return;
  }
  loaded_ = true;
  int r = SocketFuncs.WSAStartup(g_requested_version, &wsa_data_);
  if (r != 0) {
    StartupError = r;
    StartupFailed(r);
    return;
  }
  if (wsa_data_.wVersion != 0x0101) {
    StartupError = ecWsVersionError;
    StartupFailed(ecWsVersionError);
  }
  notify_ = std::make_unique<plat::MessageTarget>(
      [this](uint32_t m, uintptr_t w, intptr_t l) { return NotifyWndProc(m, w, l); });
}

TLinkSocket::~TLinkSocket() {
  if (loaded_ && SocketFuncs.WSACancelBlockingCall) {
    SocketFuncs.WSACancelBlockingCall();
    SocketFuncs.WSACleanup();
  }
  notify_.reset();
}

void TLinkSocket::StartupFailed(int32_t) {}

void TLinkSocket::RequireStarted() const {
  if (StartupError != 0) throw ELinkSocketException::CreateNotStarted(StartupError);
}

int TLinkSocket::LastSocketError() const {
  RequireStarted();
  return SocketFuncs.WSAGetLastError();
}

uint16_t TLinkSocket::PortToNetwork(uint16_t port) const {
  RequireStarted();
  return (SocketFuncs.htons)(port);
}

uint16_t TLinkSocket::PortFromNetwork(uint16_t port) const {
  RequireStarted();
  return (SocketFuncs.ntohs)(port);
}

uint32_t TLinkSocket::ParseDottedAddress(const std::string& text) const {
  RequireStarted();
  // Only four decimal parts make a dotted address; anything else is a name.
  int parts = 0;
  unsigned value = 0;
  bool digit = false;
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      value = value * 10 + unsigned(c - '0');
      if (value > 255) return 0xFFFFFFFFu;
      digit = true;
    } else if (c == '.' && digit && parts < 3) {
      ++parts;
      value = 0;
      digit = false;
    } else {
      return 0xFFFFFFFFu;
    }
  }
  if (parts != 3 || !digit) return 0xFFFFFFFFu;
  return SocketFuncs.inet_addr(text.c_str());
}

uint32_t TLinkSocket::ResolveHostName(const std::string& name) const {
  RequireStarted();
  hostent* h = SocketFuncs.gethostbyname(name.c_str());
  if (!h || !h->h_addr_list || !h->h_addr_list[0]) return 0;
  uint32_t a;
  std::memcpy(&a, h->h_addr_list[0], 4);
  return a;
}

uint16_t TLinkSocket::ResolveServicePort(const std::string& name) const {
  RequireStarted();
  servent* s = SocketFuncs.getservbyname(name.c_str(), "tcp");
  return s ? PortFromNetwork(uint16_t(s->s_port)) : 0;
}

int TLinkSocket::failed_result(TSocket socket, int result, bool would_block_silent) {
  if (result == -1) {
    int err = SocketFuncs.WSAGetLastError();
    if (!(would_block_silent && err == plat::net::WSAEWOULDBLOCK)) NotifyError(socket, err);
  }
  return result;
}

TSocket TLinkSocket::SockCreate() {
  RequireStarted();
  TSocket s = SocketFuncs.socket(AF_INET, SOCK_STREAM, 0);
  if (s == plat::net::kInvalidSocket) throw ELinkSocketException::CreateCode(LastSocketError());
  return s;
}

TSocket TLinkSocket::SockAccept(TSocket listener, sockaddr_in& address) {
  RequireStarted();
  int len = sizeof address;
  TSocket s = SocketFuncs.accept(listener, reinterpret_cast<sockaddr*>(&address), &len);
  failed_result(listener, s == plat::net::kInvalidSocket ? -1 : 0, false);
  return s;
}

int TLinkSocket::SockBind(TSocket socket, const sockaddr_in& address) {
  RequireStarted();
  return failed_result(
      socket, SocketFuncs.bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address),
      false);
}

int TLinkSocket::SockClose(TSocket socket) {
  RequireStarted();
  return failed_result(socket, SocketFuncs.closesocket(socket), false);
}

int TLinkSocket::SockSetOption(TSocket socket, int level, int option, const void* value, int length) {
  RequireStarted();
  return failed_result(
      socket, SocketFuncs.setsockopt(socket, level, option, static_cast<const char*>(value), length),
      false);
}

int TLinkSocket::SockSelectEvents(TSocket socket, long events) {
  RequireStarted();
  return failed_result(socket,
                       SocketFuncs.WSAAsyncSelect(socket, NotifyWindow(), WM_SOCKET_EVENT, events),
                       false);
}

int TLinkSocket::SockConnect(TSocket socket, const sockaddr_in& address) {
  RequireStarted();
  return failed_result(
      socket,
      SocketFuncs.connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address),
      true);
}

int TLinkSocket::SockListen(TSocket socket, int backlog) {
  RequireStarted();
  return failed_result(socket, SocketFuncs.listen(socket, backlog), true);
}

int TLinkSocket::SockReceive(TSocket socket, void* buffer, int length, int flags) {
  RequireStarted();
  return failed_result(socket, SocketFuncs.recv(socket, static_cast<char*>(buffer), length, flags),
                       true);
}

int TLinkSocket::SockSend(TSocket socket, const void* buffer, int length, int flags) {
  RequireStarted();
  return failed_result(
      socket, SocketFuncs.send(socket, static_cast<const char*>(buffer), length, flags), true);
}

plat::MsgResult TLinkSocket::NotifyWndProc(uint32_t msg, uintptr_t wparam, intptr_t lparam) {
  try {
    if (msg == WM_SOCKET_EVENT) HandleSocketMessage(wparam, lparam);
  } catch (const std::exception& e) {
    plat::show_error(e.what());
  }
  return msg == WM_QUERYENDSESSION ? 1 : 0;
}

void TLinkSocket::HandleSocketMessage(uintptr_t wparam, intptr_t lparam) {
  TSocket s = TSocket(wparam);
  int error = int((uint32_t(lparam) >> 16) & 0xFFFFu);
  if (error) {
    NotifyError(s, error);
    return;
  }
  switch (uint32_t(lparam) & 0xFFFFu) {
    case 1: NotifyRead(s); break;
    case 2: NotifyWrite(s); break;
    case 8: NotifyAccept(s); break;
    case 16: NotifyConnect(s); break;
    case 32: NotifyClose(s); break;
    default: break;
  }
}

void TLinkSocket::NotifyAccept(TSocket s) {
  if (OnSockAccept) OnSockAccept(this, s);
}
void TLinkSocket::NotifyConnect(TSocket s) {
  if (OnSockConnect) OnSockConnect(this, s);
}
void TLinkSocket::NotifyClose(TSocket s) {
  if (OnSockClose) OnSockClose(this, s);
}
void TLinkSocket::NotifyRead(TSocket s) {
  if (OnSockRead) OnSockRead(this, s);
}
void TLinkSocket::NotifyWrite(TSocket s) {
  if (OnSockWrite) OnSockWrite(this, s);
}
void TLinkSocket::NotifyError(TSocket s, int error) {
  if (!OnSockError) throw ELinkSocketException::CreateCode(error);
  OnSockError(this, s, error);
}

}  // namespace ports
