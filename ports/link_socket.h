#pragma once
// The socket layer: a process-wide table of socket entry points loaded by name
// from the socket library, and TLinkSocket, which starts the library, owns the
// hidden notification window and turns the library's asynchronous notifications
// into virtual operations. Everything runs on the main thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/base/exception.h"
#include "platform/msg/message.h"
#include "platform/net/wsock.h"
#include "platform/base/component.h"

namespace ports {

using TSocket = plat::net::TSocket;

// The message the socket library posts for every registered socket: wParam the
// socket, low word of lParam the event bit, high word the error (0 for none).
constexpr uint32_t WM_SOCKET_EVENT = 2833;
constexpr uint32_t WM_QUERYENDSESSION = 0x0011;

enum TWsMode { wsClient = 0, wsServer = 1 };

struct SocketEntryPoints {
  plat::net::LibraryHandle Library = nullptr;
  plat::net::fn::accept accept = nullptr;
  plat::net::fn::bind bind = nullptr;
  plat::net::fn::closesocket closesocket = nullptr;
  plat::net::fn::connect connect = nullptr;
  plat::net::fn::getpeername getpeername = nullptr;
  plat::net::fn::getsockname getsockname = nullptr;
  plat::net::fn::getsockopt getsockopt = nullptr;
  plat::net::fn::htonl htonl = nullptr;
  plat::net::fn::htons htons = nullptr;
  plat::net::fn::inet_addr inet_addr = nullptr;
  plat::net::fn::inet_ntoa inet_ntoa = nullptr;
  plat::net::fn::ioctlsocket ioctlsocket = nullptr;
  plat::net::fn::listen listen = nullptr;
  plat::net::fn::ntohl ntohl = nullptr;
  plat::net::fn::ntohs ntohs = nullptr;
  plat::net::fn::recv recv = nullptr;
  plat::net::fn::recvfrom recvfrom = nullptr;
  plat::net::fn::select select = nullptr;
  plat::net::fn::send send = nullptr;
  plat::net::fn::sendto sendto = nullptr;
  plat::net::fn::setsockopt setsockopt = nullptr;
  plat::net::fn::shutdown shutdown = nullptr;
  plat::net::fn::socket socket = nullptr;
  plat::net::fn::gethostbyaddr gethostbyaddr = nullptr;
  plat::net::fn::gethostbyname gethostbyname = nullptr;
  plat::net::fn::gethostname gethostname = nullptr;
  plat::net::fn::getservbyport getservbyport = nullptr;
  plat::net::fn::getservbyname getservbyname = nullptr;
  plat::net::fn::getprotobynumber getprotobynumber = nullptr;
  plat::net::fn::getprotobyname getprotobyname = nullptr;
  plat::net::fn::WSAStartup WSAStartup = nullptr;
  plat::net::fn::WSACleanup WSACleanup = nullptr;
  plat::net::fn::WSASetLastError WSASetLastError = nullptr;
  plat::net::fn::WSAGetLastError WSAGetLastError = nullptr;
  plat::net::fn::WSAIsBlocking WSAIsBlocking = nullptr;
  plat::net::fn::WSAUnhookBlockingHook WSAUnhookBlockingHook = nullptr;
  plat::net::fn::WSASetBlockingHook WSASetBlockingHook = nullptr;
  plat::net::fn::WSACancelBlockingCall WSACancelBlockingCall = nullptr;
  plat::net::fn::WSAAsyncGetServByName WSAAsyncGetServByName = nullptr;
  plat::net::fn::WSAAsyncGetServByPort WSAAsyncGetServByPort = nullptr;
  plat::net::fn::WSAAsyncGetProtoByName WSAAsyncGetProtoByName = nullptr;
  plat::net::fn::WSAAsyncGetProtoByNumber WSAAsyncGetProtoByNumber = nullptr;
  plat::net::fn::WSAAsyncGetHostByName WSAAsyncGetHostByName = nullptr;
  plat::net::fn::WSAAsyncGetHostByAddr WSAAsyncGetHostByAddr = nullptr;
  plat::net::fn::WSACancelAsyncRequest WSACancelAsyncRequest = nullptr;
  plat::net::fn::WSAAsyncSelect WSAAsyncSelect = nullptr;
};

extern SocketEntryPoints SocketFuncs;

// Loads the library the first time and fetches the 46 entry points in order;
// false when the library is missing or a name is (earlier entries stay filled).
bool LoadSocketEntryPoints();
void UnloadSocketEntryPoints();
// The library to load; tests point it elsewhere to see a failed load.
void SetSocketLibraryName(const std::string& name);
// The version start-up asks for (0x0101); tests ask for another to see 9003.
void SetRequestedSocketVersion(uint16_t version);

class ELinkSocketException : public plat::Exception {
 public:
  ELinkSocketException(std::string message, int32_t code)
      : plat::Exception(std::move(message)), ErrorCode(code) {}
  // "Winsock not initialized - " and the text of the reason.
  static ELinkSocketException CreateNotStarted(int32_t code);
  static ELinkSocketException CreateCode(int32_t code);
  int32_t ErrorCode;
};

class TLinkSocket : public plat::Component {
 public:
  using TSockEvent = std::function<void(TLinkSocket* sender, TSocket socket)>;
  using TSockErrorEvent = std::function<void(TLinkSocket* sender, TSocket socket, int error)>;

  explicit TLinkSocket(plat::Component* owner);
  ~TLinkSocket() override;

  int32_t StartupError = 0;
  plat::MsgHandle NotifyWindow() const { return notify_ ? notify_->handle() : 0; }

  TSockEvent OnSockAccept, OnSockConnect, OnSockClose, OnSockRead, OnSockWrite;
  TSockErrorEvent OnSockError;

  void RequireStarted() const;
  int LastSocketError() const;
  uint16_t PortToNetwork(uint16_t port) const;
  uint16_t PortFromNetwork(uint16_t port) const;
  // The whole text as a dotted address in network order; all bits set when it
  // is not one (the caller then resolves it as a name).
  uint32_t ParseDottedAddress(const std::string& text) const;
  uint32_t ResolveHostName(const std::string& name) const;
  uint16_t ResolveServicePort(const std::string& name) const;

  TSocket SockCreate();
  TSocket SockAccept(TSocket listener, sockaddr_in& address);
  int SockBind(TSocket socket, const sockaddr_in& address);
  int SockClose(TSocket socket);
  int SockSetOption(TSocket socket, int level, int option, const void* value, int length);
  int SockSelectEvents(TSocket socket, long events);
  int SockConnect(TSocket socket, const sockaddr_in& address);
  int SockListen(TSocket socket, int backlog);
  int SockReceive(TSocket socket, void* buffer, int length, int flags);
  int SockSend(TSocket socket, const void* buffer, int length, int flags);

  // The notification window's procedure.
  plat::MsgResult NotifyWndProc(uint32_t msg, uintptr_t wparam, intptr_t lparam);

 protected:
  virtual void StartupFailed(int32_t code);
  virtual void NotifyAccept(TSocket socket);
  virtual void NotifyConnect(TSocket socket);
  virtual void NotifyClose(TSocket socket);
  virtual void NotifyError(TSocket socket, int error);
  virtual void NotifyRead(TSocket socket);
  virtual void NotifyWrite(TSocket socket);
  void HandleSocketMessage(uintptr_t wparam, intptr_t lparam);

 private:
  bool loaded_ = false;
  plat::net::WsaData wsa_data_{};
  std::unique_ptr<plat::MessageTarget> notify_;
  int failed_result(TSocket socket, int result, bool would_block_silent);
};

}  // namespace ports
