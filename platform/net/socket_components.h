#pragma once
// TCP client and server socket components over Qt Network, on the GUI thread.
//
// A connection is a CustomWinSocket: its addresses and ports (kept after it
// closes, so disconnect handlers can still read them), SendBuf/SendText, which
// take every byte they are given (what the kernel does not take at once is
// queued and written as the peer reads, never dropped, and still written after
// Close), ReceiveLength/ReceiveBuf/ReceiveText, Close and Connected.
//
// ClientSocket: Host or Address and Port; Open() starts a non-blocking
// connect, and OnConnect, OnRead, OnDisconnect and OnError follow from the
// event loop (bytes sent while the connect is in progress go out once it is
// made). Close() raises OnDisconnect when a connection was open. ServerSocket: Port; Open() listens on every local IPv4 address
// (OnListen inside Open); each incoming connection raises OnAccept and then
// OnClientConnect, and later OnClientRead, OnClientDisconnect and
// OnClientError. Socket()->Connections(i) and ActiveConnections() list the
// open connections; a connection object stays valid until the event loop runs
// after its disconnect event.
//
// Errors carry the platform's socket error numbers (10061 refused, 10060
// timed out, 11001 host not found, ...). An error event's handler may set
// ErrorCode to 0; otherwise the error is shown through the platform's error
// display (a message box with the ESocketError text). A failed connect leaves
// the client inactive; an error on an open connection closes it and its
// disconnect event follows; a peer's reset is error 10054, an orderly close no
// error. End events never run inside SendBuf: they follow from the event loop.
// Failures of Open() itself (a port in use, ...) throw ESocketError.
#include <QByteArray>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/exception.h"
#include "platform/base/component.h"

class QObject;
class QTcpServer;
class QTcpSocket;
class QSocketNotifier;

namespace plat {

// A socket failure with its platform error number.
class ESocketError : public Exception {
 public:
  ESocketError(int error_code, const std::string& api);
  int ErrorCode() const noexcept { return error_code_; }

 private:
  int error_code_;
};

// Raises the platform's error display for a socket error nobody handled.
void ShowSocketError(const ESocketError& e);

// The platform's error number for a QAbstractSocket::SocketError value.
int platform_socket_error_from_qt(int qt_socket_error);

enum TErrorEvent { eeGeneral, eeSend, eeReceive, eeConnect, eeDisconnect, eeAccept, eeLookup };
enum TClientType { ctNonBlocking, ctBlocking };
enum TServerType { stNonBlocking, stThreadBlocking };

class CustomWinSocket;
class ServerWinSocket;

using SocketNotifyEvent = std::function<void(Component* Sender, CustomWinSocket* Socket)>;
using SocketErrorEvent = std::function<void(Component* Sender, CustomWinSocket* Socket,
                                            TErrorEvent ErrorEvent, int& ErrorCode)>;
using ServerNotifyEvent = std::function<void(Component* Sender, ServerWinSocket* Socket)>;

// One TCP connection.
class CustomWinSocket {
 public:
  CustomWinSocket();
  virtual ~CustomWinSocket();
  CustomWinSocket(const CustomWinSocket&) = delete;
  CustomWinSocket& operator=(const CustomWinSocket&) = delete;

  bool Connected() const { return connected_; }
  std::string LocalAddress() const { return local_address_; }
  int LocalPort() const { return local_port_; }
  std::string LocalHost() const;  // this machine's host name
  std::string RemoteAddress() const { return remote_address_; }
  int RemotePort() const { return remote_port_; }
  // The peer's host name by reverse look-up (it waits for the resolver), or
  // empty when it has none.
  std::string RemoteHost() const;

  // Bytes taken: all of count on an open connection, 0 otherwise.
  int SendBuf(const void* buf, int count);
  int SendText(const std::string& text);  // GBK bytes
  int SendBytes(const QByteArray& bytes);
  // Bytes queued but not yet handed to the kernel.
  int64_t PendingSendLength() const;

  int ReceiveLength() const;
  int ReceiveBuf(void* buf, int count);  // bytes read, at most count
  std::string ReceiveText();             // every byte available
  QByteArray ReceiveBytes();

  // Closes the connection and raises its disconnect event; queued bytes are
  // still written before the connection ends.
  virtual void Close() = 0;

  // Descriptor of the connection, -1 when closed.
  int SocketHandle() const;

  // The caller's own value (the platform's Data pointer).
  void* Data = nullptr;

 protected:
  using EndHandler = std::function<void(int error_code)>;
  // Takes over a connected QTcpSocket; on_read runs for arriving bytes, on_end
  // once when the connection ends by itself (0 for an orderly close, else the
  // error number).
  void attach(QTcpSocket* socket, std::function<void()> on_read, EndHandler on_end);
  // Stops the events of the connection and lets it finish writing what is
  // queued, then end. Returns whether it was connected.
  bool detach();
  // Where bytes go that are sent while no connection is attached.
  virtual int send_unattached(const char*, int) { return 0; }

 private:
  void close_watch();
  void ended_by_itself(int error_code);

  QTcpSocket* socket_ = nullptr;
  int watch_fd_ = -1;  // a duplicate descriptor, to tell a reset from a close
  std::unique_ptr<QObject> context_;  // receiver of the connection's signals
  std::function<void()> on_read_;
  EndHandler on_end_;
  bool connected_ = false;
  bool sending_ = false;
  uint64_t generation_ = 0;  // one number per connection attached
  std::string local_address_, remote_address_;
  int local_port_ = 0, remote_port_ = 0;
  mutable bool host_looked_up_ = false;
  mutable std::string remote_host_;
};

class ClientSocket;

// The persistent connection object of a client component.
class ClientWinSocket : public CustomWinSocket {
 public:
  explicit ClientWinSocket(ClientSocket* owner) : owner_(owner) {}
  void Close() override;

 protected:
  int send_unattached(const char* data, int count) override;

 private:
  friend class ClientSocket;
  ClientSocket* owner_;
};

class ClientSocket : public Component {
 public:
  explicit ClientSocket(Component* owner = nullptr);
  ~ClientSocket() override;

  std::string Host;     // a name or an address; used when Address is empty
  std::string Address;  // a numeric address
  int Port = 0;
  TClientType ClientType = ctNonBlocking;

  bool Active() const { return state_ != State::kIdle; }
  void SetActive(bool active);
  void Open();   // nothing when already active
  void Close();  // nothing when inactive

  ClientWinSocket* Socket() { return &socket_; }

  SocketNotifyEvent OnConnect, OnDisconnect, OnRead;
  SocketErrorEvent OnError;

 protected:
  const char* DefaultClassName() const override { return "TClientSocket"; }

 private:
  friend class ClientWinSocket;
  enum class State { kIdle, kLookup, kConnecting, kConnected };
  void start_connect(uint32_t ipv4_host_order);
  void connect_done();
  void fail(TErrorEvent event, int error_code);
  void ended(int error_code);
  void cancel_connect();
  void send_pending();

  ClientWinSocket socket_;
  State state_ = State::kIdle;
  uint64_t attempt_ = 0;  // one number per Open, so stale callbacks are dropped
  int lookup_id_ = -1;
  int connect_fd_ = -1;
  std::unique_ptr<QObject> context_;
  QSocketNotifier* notifier_ = nullptr;
  QByteArray pending_;  // bytes sent while the connect is in progress
};

class ServerSocket;

// A connection accepted by a server component.
class ServerClientWinSocket : public CustomWinSocket {
 public:
  explicit ServerClientWinSocket(ServerSocket* server) : server_(server) {}
  void Close() override;

 private:
  friend class ServerSocket;
  ServerSocket* server_;
};

// The listening side of a server component.
class ServerWinSocket {
 public:
  bool Listening() const;
  int LocalPort() const;
  std::string LocalAddress() const;
  int ActiveConnections() const { return int(connections_.size()); }
  // Null for an index out of range.
  CustomWinSocket* Connections(int index) const;

 private:
  friend class ServerSocket;
  QTcpServer* server_ = nullptr;
  std::vector<ServerClientWinSocket*> connections_;
};

class ServerSocket : public Component {
 public:
  explicit ServerSocket(Component* owner = nullptr);
  ~ServerSocket() override;

  int Port = 0;  // 0: a port the system picks (Socket()->LocalPort() tells)
  TServerType ServerType = stNonBlocking;
  int ThreadCacheSize = 10;  // kept for the stored settings; connections need no threads

  bool Active() const;
  void SetActive(bool active);
  void Open();   // throws ESocketError when it cannot listen
  void Close();  // closes every connection (each raises OnClientDisconnect)

  ServerWinSocket* Socket() { return &socket_; }

  ServerNotifyEvent OnListen;
  SocketNotifyEvent OnAccept, OnClientConnect, OnClientDisconnect, OnClientRead;
  SocketErrorEvent OnClientError;

 protected:
  const char* DefaultClassName() const override { return "TServerSocket"; }

 private:
  friend class ServerClientWinSocket;
  void accept_pending();
  void client_closed(ServerClientWinSocket* client, int error_code);
  void bury(ServerClientWinSocket* client);
  void free_buried();

  ServerWinSocket socket_;
  std::unique_ptr<QObject> context_;
  std::vector<std::unique_ptr<ServerClientWinSocket>> owned_;
  std::vector<std::unique_ptr<ServerClientWinSocket>> buried_;
  bool burial_scheduled_ = false;
};

}  // namespace plat
