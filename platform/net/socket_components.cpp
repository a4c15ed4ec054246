#include "platform/net/socket_components.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QAbstractSocket>
#include <QCoreApplication>
#include <QHostAddress>
#include <QHostInfo>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <algorithm>
#include <cerrno>

#include "platform/files/errors.h"
#include "platform/msg/message.h"

namespace plat {

namespace {

// A closed connection keeps writing what is queued while its peer reads; it is
// dropped when nothing could be written for this long.
constexpr int kStallMs = 120000;

std::string message_for(int code, const std::string& api) {
  std::string text = system_message_text(code);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  while (!text.empty() && text.back() == '.') text.pop_back();
  std::string m = "Socket error: " + text + " (" + std::to_string(code) + ")";
  if (!api.empty()) m += ", on API '" + api + "'";
  return m;
}

std::string to_std(const QString& s) { return s.toStdString(); }

// Lets a closed connection write what is still queued, then frees it.
void linger(QTcpSocket* s) {
  s->setParent(QCoreApplication::instance());
  if (s->state() == QAbstractSocket::UnconnectedState) {
    s->deleteLater();
    return;
  }
  auto give_up = [s] {
    s->abort();
    s->deleteLater();
  };
  QObject::connect(s, &QAbstractSocket::disconnected, s, &QObject::deleteLater);
  QObject::connect(s, &QAbstractSocket::errorOccurred, s, give_up);
  // A peer that stops reading altogether is given up after a while.
  auto* stall = new QTimer(s);
  stall->setSingleShot(true);
  stall->setInterval(kStallMs);
  QObject::connect(stall, &QTimer::timeout, s, give_up);
  QObject::connect(s, &QIODevice::bytesWritten, stall, [stall] { stall->start(); });
  stall->start();
  s->disconnectFromHost();  // waits until the write buffer is empty
}

// Whether the peer reset the connection. Qt reports a reset like an orderly
// close and has closed its descriptor by then; a duplicate of it keeps the
// kernel's state readable: closed after a reset, close-wait after the peer's
// orderly close.
bool was_reset(int fd) {
  if (fd < 0) return false;
  tcp_info info{};
  socklen_t len = sizeof info;
  if (getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &len) != 0) return false;
  return info.tcpi_state == TCP_CLOSE;
}

}  // namespace

// ---- errors ----

ESocketError::ESocketError(int error_code, const std::string& api)
    : Exception(message_for(error_code, api)), error_code_(error_code) {}

void ShowSocketError(const ESocketError& e) { show_error(e.Message()); }

int platform_socket_error_from_qt(int qt_socket_error) {
  switch (QAbstractSocket::SocketError(qt_socket_error)) {
    case QAbstractSocket::ConnectionRefusedError: return 10061;
    case QAbstractSocket::RemoteHostClosedError: return 10054;
    case QAbstractSocket::HostNotFoundError: return 11001;
    case QAbstractSocket::SocketAccessError: return 10013;
    case QAbstractSocket::SocketResourceError: return 10055;
    case QAbstractSocket::SocketTimeoutError: return 10060;
    case QAbstractSocket::DatagramTooLargeError: return 10040;
    case QAbstractSocket::NetworkError: return 10050;
    case QAbstractSocket::AddressInUseError: return 10048;
    case QAbstractSocket::SocketAddressNotAvailableError: return 10049;
    case QAbstractSocket::UnsupportedSocketOperationError: return 10045;
    case QAbstractSocket::UnfinishedSocketOperationError: return 10036;
    case QAbstractSocket::TemporaryError: return 10035;
    case QAbstractSocket::OperationError: return 10022;
    default: return 10022;
  }
}

// ---- connection ----

CustomWinSocket::CustomWinSocket() : context_(std::make_unique<QObject>()) {}

CustomWinSocket::~CustomWinSocket() {
  close_watch();
  if (socket_) {
    QObject::disconnect(socket_, nullptr, context_.get(), nullptr);
    linger(socket_);
  }
}

void CustomWinSocket::attach(QTcpSocket* s, std::function<void()> on_read, EndHandler on_end) {
  socket_ = s;
  s->setParent(nullptr);
  connected_ = true;
  ++generation_;
  local_address_ = to_std(s->localAddress().toString());
  local_port_ = s->localPort();
  remote_address_ = to_std(s->peerAddress().toString());
  remote_port_ = s->peerPort();
  host_looked_up_ = false;
  remote_host_.clear();
  watch_fd_ = fcntl(int(s->socketDescriptor()), F_DUPFD_CLOEXEC, 0);
  on_read_ = std::move(on_read);
  on_end_ = std::move(on_end);
  QObject* ctx = context_.get();
  QObject::connect(s, &QIODevice::readyRead, ctx, [this] { on_read_(); });
  QObject::connect(s, &QAbstractSocket::disconnected, ctx, [this] { ended_by_itself(0); });
  QObject::connect(s, &QAbstractSocket::errorOccurred, ctx,
                   [this](QAbstractSocket::SocketError e) {
                     if (e != QAbstractSocket::RemoteHostClosedError)
                       ended_by_itself(platform_socket_error_from_qt(e));
                     else
                       ended_by_itself(was_reset(watch_fd_) ? 10054 : 0);
                   });
}

void CustomWinSocket::ended_by_itself(int code) {
  if (!connected_) return;
  if (sending_) {
    // Not inside a send: the caller may be walking the connections.
    QTimer::singleShot(0, context_.get(), [this, code, gen = generation_] {
      if (gen == generation_) ended_by_itself(code);
    });
    return;
  }
  // Bytes that came with the end are handed over first.
  if (socket_ && socket_->bytesAvailable() > 0) on_read_();
  if (connected_) on_end_(code);
}

void CustomWinSocket::close_watch() {
  if (watch_fd_ >= 0) ::close(watch_fd_);
  watch_fd_ = -1;
}

bool CustomWinSocket::detach() {
  if (!connected_) return false;
  connected_ = false;
  close_watch();  // before the socket itself, so its close takes effect
  if (socket_) {
    QObject::disconnect(socket_, nullptr, context_.get(), nullptr);
    linger(socket_);
    socket_ = nullptr;
  }
  return true;
}

std::string CustomWinSocket::LocalHost() const { return to_std(QHostInfo::localHostName()); }

std::string CustomWinSocket::RemoteHost() const {
  if (!host_looked_up_ && !remote_address_.empty()) {
    host_looked_up_ = true;
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    if (inet_pton(AF_INET, remote_address_.c_str(), &sa.sin_addr) == 1) {
      char host[NI_MAXHOST];
      if (getnameinfo(reinterpret_cast<sockaddr*>(&sa), sizeof sa, host, sizeof host, nullptr, 0,
                      NI_NAMEREQD) == 0)
        remote_host_ = host;
    }
  }
  return remote_host_;
}

int CustomWinSocket::SendBuf(const void* buf, int count) {
  if (count <= 0 || !buf) return 0;
  const char* data = static_cast<const char*>(buf);
  if (!socket_) return send_unattached(data, count);
  // QTcpSocket queues what the kernel does not take at once.
  int64_t taken = 0;
  while (taken < count) {
    const qint64 n = socket_->write(data + taken, count - taken);
    if (n <= 0) break;
    taken += n;
  }
  if (taken < count)
    throw ESocketError(platform_socket_error_from_qt(socket_->error()), "send");
  // Hands to the kernel at once what it takes without blocking, as a send does.
  sending_ = true;
  socket_->flush();
  sending_ = false;
  return count;
}

int CustomWinSocket::SendText(const std::string& text) {
  return SendBuf(text.data(), int(text.size()));
}

int CustomWinSocket::SendBytes(const QByteArray& bytes) {
  return SendBuf(bytes.constData(), int(bytes.size()));
}

int64_t CustomWinSocket::PendingSendLength() const {
  return socket_ ? socket_->bytesToWrite() : 0;
}

int CustomWinSocket::ReceiveLength() const {
  return socket_ ? int(std::min<qint64>(socket_->bytesAvailable(), INT32_MAX)) : 0;
}

int CustomWinSocket::ReceiveBuf(void* buf, int count) {
  if (!socket_ || count <= 0 || !buf) return 0;
  const qint64 n = socket_->read(static_cast<char*>(buf), count);
  return n > 0 ? int(n) : 0;
}

std::string CustomWinSocket::ReceiveText() {
  const QByteArray b = ReceiveBytes();
  return std::string(b.constData(), size_t(b.size()));
}

QByteArray CustomWinSocket::ReceiveBytes() { return socket_ ? socket_->readAll() : QByteArray(); }

int CustomWinSocket::SocketHandle() const {
  return socket_ ? int(socket_->socketDescriptor()) : -1;
}

// ---- client ----

void ClientWinSocket::Close() { owner_->Close(); }

int ClientWinSocket::send_unattached(const char* data, int count) {
  // Bytes sent while the connect is in progress follow it.
  if (owner_->state_ != ClientSocket::State::kLookup &&
      owner_->state_ != ClientSocket::State::kConnecting)
    return 0;
  owner_->pending_.append(data, count);
  return count;
}

ClientSocket::ClientSocket(Component* owner)
    : Component(owner), socket_(this), context_(std::make_unique<QObject>()) {}

ClientSocket::~ClientSocket() {
  OnConnect = nullptr;
  OnDisconnect = nullptr;
  OnRead = nullptr;
  OnError = nullptr;
  Close();
}

void ClientSocket::SetActive(bool active) {
  if (active)
    Open();
  else
    Close();
}

void ClientSocket::Open() {
  if (state_ != State::kIdle) return;
  if (Port < 0 || Port > 65535) throw ESocketError(10049, "connect");
  const uint64_t attempt = ++attempt_;
  const QString target = QString::fromStdString(Address.empty() ? Host : Address).trimmed();
  QHostAddress address;
  if (address.setAddress(target) && address.protocol() == QAbstractSocket::IPv4Protocol) {
    start_connect(address.toIPv4Address());
    return;
  }
  state_ = State::kLookup;
  if (target.isEmpty()) {
    QTimer::singleShot(0, context_.get(), [this, attempt] {
      if (attempt == attempt_ && state_ == State::kLookup) fail(eeLookup, 11001);
    });
    return;
  }
  lookup_id_ =
      QHostInfo::lookupHost(target, context_.get(), [this, attempt](const QHostInfo& info) {
        if (attempt != attempt_ || state_ != State::kLookup) return;
        lookup_id_ = -1;
        for (const QHostAddress& a : info.addresses()) {
          if (a.protocol() == QAbstractSocket::IPv4Protocol) {
            start_connect(a.toIPv4Address());
            return;
          }
        }
        int code = 11004;  // a name without an IPv4 address
        if (info.error() == QHostInfo::HostNotFound) code = 11001;
        else if (info.error() != QHostInfo::NoError) code = 11003;
        fail(eeLookup, code);
      });
}

void ClientSocket::start_connect(uint32_t ipv4) {
  state_ = State::kConnecting;
  const uint64_t attempt = attempt_;
  auto fail_later = [this, attempt](int err) {
    const int code = platform_socket_error_from_errno(err);
    QTimer::singleShot(0, context_.get(), [this, attempt, code] {
      if (attempt == attempt_ && state_ == State::kConnecting) fail(eeConnect, code);
    });
  };
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    fail_later(errno);
    return;
  }
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(uint16_t(Port));
  sa.sin_addr.s_addr = htonl(ipv4);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) < 0 && errno != EINPROGRESS) {
    const int err = errno;
    ::close(fd);
    fail_later(err);
    return;
  }
  // Writable means the connect has finished, one way or the other.
  connect_fd_ = fd;
  notifier_ = new QSocketNotifier(fd, QSocketNotifier::Write, context_.get());
  QObject::connect(notifier_, &QSocketNotifier::activated, context_.get(), [this, attempt] {
    if (attempt == attempt_ && state_ == State::kConnecting) connect_done();
  });
}

void ClientSocket::connect_done() {
  const int fd = connect_fd_;
  connect_fd_ = -1;
  notifier_->setEnabled(false);
  notifier_->deleteLater();
  notifier_ = nullptr;
  int err = 0;
  socklen_t len = sizeof err;
  if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) < 0) err = errno;
  // A reset here came after the connection was made: it is reported as the
  // end of that connection.
  if (err != 0 && err != ECONNRESET) {
    ::close(fd);
    fail(eeConnect, platform_socket_error_from_errno(err));
    return;
  }
  auto* s = new QTcpSocket;
  if (!s->setSocketDescriptor(fd, QAbstractSocket::ConnectedState)) {
    const int code = platform_socket_error_from_qt(s->error());
    delete s;
    ::close(fd);
    fail(eeConnect, code);
    return;
  }
  state_ = State::kConnected;
  socket_.attach(
      s, [this] { if (OnRead) OnRead(this, &socket_); },
      [this](int code) { ended(code); });
  send_pending();
  if (OnConnect) OnConnect(this, &socket_);
}

void ClientSocket::send_pending() {
  if (pending_.isEmpty()) return;
  const QByteArray bytes = std::move(pending_);
  pending_.clear();
  try {
    socket_.SendBytes(bytes);
  } catch (const ESocketError&) {
    // The connection reports its own failure through its events.
  }
}

void ClientSocket::fail(TErrorEvent event, int error_code) {
  cancel_connect();
  state_ = State::kIdle;
  pending_.clear();
  const uint64_t id = Id();
  int code = error_code;
  if (OnError) OnError(this, &socket_, event, code);
  if (!Alive(id)) return;
  if (code != 0) ShowSocketError(ESocketError(code, event == eeLookup ? "lookup" : "connect"));
}

void ClientSocket::ended(int error_code) {
  socket_.detach();
  state_ = State::kIdle;
  const uint64_t id = Id();
  const uint64_t attempt = attempt_;
  if (error_code != 0) {
    int code = error_code;
    if (OnError) OnError(this, &socket_, eeGeneral, code);
    if (!Alive(id)) return;
    if (code != 0) ShowSocketError(ESocketError(code, "recv"));
    if (!Alive(id) || attempt != attempt_) return;  // reopened meanwhile
  }
  if (OnDisconnect) OnDisconnect(this, &socket_);
}

void ClientSocket::cancel_connect() {
  ++attempt_;
  if (lookup_id_ >= 0) {
    QHostInfo::abortHostLookup(lookup_id_);
    lookup_id_ = -1;
  }
  if (notifier_) {
    notifier_->setEnabled(false);
    notifier_->deleteLater();
    notifier_ = nullptr;
  }
  if (connect_fd_ >= 0) {
    ::close(connect_fd_);
    connect_fd_ = -1;
  }
}

void ClientSocket::Close() {
  switch (state_) {
    case State::kIdle:
      return;
    case State::kLookup:
    case State::kConnecting:
      cancel_connect();
      pending_.clear();
      state_ = State::kIdle;
      return;
    case State::kConnected:
      ++attempt_;
      socket_.detach();
      state_ = State::kIdle;
      if (OnDisconnect) OnDisconnect(this, &socket_);
      return;
  }
}

// ---- server ----

bool ServerWinSocket::Listening() const { return server_ && server_->isListening(); }

int ServerWinSocket::LocalPort() const { return Listening() ? server_->serverPort() : 0; }

std::string ServerWinSocket::LocalAddress() const {
  return Listening() ? to_std(server_->serverAddress().toString()) : std::string();
}

CustomWinSocket* ServerWinSocket::Connections(int index) const {
  if (index < 0 || index >= int(connections_.size())) return nullptr;
  return connections_[size_t(index)];
}

void ServerClientWinSocket::Close() { server_->client_closed(this, 0); }

ServerSocket::ServerSocket(Component* owner)
    : Component(owner), context_(std::make_unique<QObject>()) {}

ServerSocket::~ServerSocket() {
  OnListen = nullptr;
  OnAccept = nullptr;
  OnClientConnect = nullptr;
  OnClientDisconnect = nullptr;
  OnClientRead = nullptr;
  OnClientError = nullptr;
  Close();
}

bool ServerSocket::Active() const { return socket_.Listening(); }

void ServerSocket::SetActive(bool active) {
  if (active)
    Open();
  else
    Close();
}

void ServerSocket::Open() {
  if (Active()) return;
  if (Port < 0 || Port > 65535) throw ESocketError(10049, "bind");
  auto* server = new QTcpServer(context_.get());
  if (!server->listen(QHostAddress::AnyIPv4, quint16(Port))) {
    const int code = platform_socket_error_from_qt(server->serverError());
    delete server;
    throw ESocketError(code, "bind");
  }
  QObject::connect(server, &QTcpServer::newConnection, context_.get(),
                   [this] { accept_pending(); });
  socket_.server_ = server;
  if (OnListen) OnListen(this, &socket_);
}

void ServerSocket::accept_pending() {
  const uint64_t id = Id();
  while (socket_.server_ && socket_.server_->hasPendingConnections()) {
    QTcpSocket* s = socket_.server_->nextPendingConnection();
    if (!s) break;
    owned_.push_back(std::make_unique<ServerClientWinSocket>(this));
    ServerClientWinSocket* c = owned_.back().get();
    c->attach(
        s, [this, c] { if (OnClientRead) OnClientRead(this, c); },
        [this, c](int code) { client_closed(c, code); });
    socket_.connections_.push_back(c);
    if (OnAccept) OnAccept(this, c);
    if (!Alive(id)) return;
    if (c->Connected() && OnClientConnect) OnClientConnect(this, c);
    if (!Alive(id)) return;
  }
}

void ServerSocket::client_closed(ServerClientWinSocket* c, int error_code) {
  if (!c->detach()) return;
  auto& list = socket_.connections_;
  list.erase(std::remove(list.begin(), list.end(), c), list.end());
  const uint64_t id = Id();
  if (error_code != 0) {
    int code = error_code;
    if (OnClientError) OnClientError(this, c, eeGeneral, code);
    if (!Alive(id)) return;
    if (code != 0) ShowSocketError(ESocketError(code, "recv"));
    if (!Alive(id)) return;
  }
  if (OnClientDisconnect) OnClientDisconnect(this, c);
  if (!Alive(id)) return;
  bury(c);
}

void ServerSocket::bury(ServerClientWinSocket* c) {
  auto it = std::find_if(owned_.begin(), owned_.end(),
                         [c](const std::unique_ptr<ServerClientWinSocket>& p) {
                           return p.get() == c;
                         });
  if (it == owned_.end()) return;
  buried_.push_back(std::move(*it));
  owned_.erase(it);
  if (!burial_scheduled_) {
    burial_scheduled_ = true;
    QTimer::singleShot(0, context_.get(), [this] { free_buried(); });
  }
}

void ServerSocket::free_buried() {
  burial_scheduled_ = false;
  buried_.clear();
}

void ServerSocket::Close() {
  if (!socket_.server_) return;
  // The listener goes first, so no connection slips in while the others close.
  QTcpServer* server = socket_.server_;
  socket_.server_ = nullptr;
  server->close();
  server->deleteLater();
  const uint64_t id = Id();
  const std::vector<ServerClientWinSocket*> open = socket_.connections_;
  for (ServerClientWinSocket* c : open) {
    client_closed(c, 0);
    if (!Alive(id)) return;
  }
}

}  // namespace plat
