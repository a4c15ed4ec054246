#include "platform/net/udp_components.h"

#include <QHostAddress>
#include <QHostInfo>
#include <QNetworkDatagram>
#include <QPointer>
#include <QUdpSocket>

namespace plat {

namespace {

QHostAddress resolve(const std::string& host) {
  const QString name = QString::fromStdString(host).trimmed();
  if (name.isEmpty()) throw ESocketError(10039, "sendto");
  QHostAddress a;
  if (a.setAddress(name) && a.protocol() == QAbstractSocket::IPv4Protocol) return a;
  // A name: the platform resolves it in the call.
  const QHostInfo info = QHostInfo::fromName(name);
  for (const QHostAddress& r : info.addresses())
    if (r.protocol() == QAbstractSocket::IPv4Protocol) return r;
  throw ESocketError(info.error() == QHostInfo::HostNotFound ? 11001 : 11004, "sendto");
}

}  // namespace

// Binds a datagram socket and raises the component's read event for each
// datagram it receives.
class UdpBindingFactory {
 public:
  static std::unique_ptr<UdpBinding> make(Component* owner, QObject* context,
                                          const UDPReadEvent* event, const std::string& ip,
                                          int port) {
    if (port < 0 || port > 65535) throw ESocketError(10049, "bind");
    QHostAddress address(QHostAddress::AnyIPv4);
    const QString text = QString::fromStdString(ip).trimmed();
    if (!text.isEmpty() && !address.setAddress(text)) throw ESocketError(10049, "bind");
    std::unique_ptr<UdpBinding> b(new UdpBinding);
    auto* s = new QUdpSocket(context);
    if (!s->bind(address, quint16(port), QAbstractSocket::DontShareAddress)) {
      const int code = platform_socket_error_from_qt(s->error());
      delete s;
      throw ESocketError(code, "bind");
    }
    b->socket_ = s;
    b->ip_ = address.toString().toStdString();
    UdpBinding* raw = b.get();
    std::shared_ptr<bool> alive = b->alive_;
    const uint64_t owner_id = owner->Id();
    QObject::connect(s, &QIODevice::readyRead, s, [raw, alive, owner_id, event, s] {
      QPointer<QUdpSocket> guard(s);
      while (*alive && guard && s->hasPendingDatagrams()) {
        const QNetworkDatagram d = s->receiveDatagram();
        if (!d.isValid()) break;
        QHostAddress from = d.senderAddress();
        bool v4 = false;
        const quint32 v4addr = from.toIPv4Address(&v4);
        raw->peer_ip_ = (v4 ? QHostAddress(v4addr) : from).toString().toStdString();
        raw->peer_port_ = d.senderPort();
        Component* owner = Component::FromId(owner_id);
        if (!owner) return;
        if (*event) (*event)(owner, d.data(), raw);
        if (!Component::Alive(owner_id)) return;
      }
    });
    return b;
  }
};

// ---- binding ----

UdpBinding::~UdpBinding() {
  *alive_ = false;
  if (socket_) {
    socket_->close();
    socket_->deleteLater();  // its read handler may be running
  }
}

int UdpBinding::Port() const { return socket_ ? socket_->localPort() : 0; }

void UdpBinding::SendTo(const std::string& host, int port, const void* data, int count) {
  if (!socket_) throw ESocketError(10057, "sendto");
  const QHostAddress to = resolve(host);
  if (port <= 0 || port > 65535) throw ESocketError(10049, "sendto");
  const qint64 size = count < 0 ? 0 : count;
  const qint64 n =
      socket_->writeDatagram(static_cast<const char*>(data), size, to, quint16(port));
  if (n < 0) throw ESocketError(platform_socket_error_from_qt(socket_->error()), "sendto");
}

// ---- server ----

UdpServer::UdpServer(Component* owner) : Component(owner), context_(std::make_unique<QObject>()) {}

UdpServer::~UdpServer() {
  OnUDPRead = nullptr;
  bindings_.clear();
}

void UdpServer::SetActive(bool active) {
  if (active)
    Open();
  else
    Close();
}

void UdpServer::Open() {
  if (Active()) return;
  std::vector<std::unique_ptr<UdpBinding>> made;
  if (Bindings.empty()) {
    made.push_back(UdpBindingFactory::make(this, context_.get(), &OnUDPRead, "", DefaultPort));
  } else {
    for (const UdpBindingSpec& spec : Bindings)
      made.push_back(UdpBindingFactory::make(this, context_.get(), &OnUDPRead, spec.IP, spec.Port));
  }
  bindings_ = std::move(made);
}

void UdpServer::Close() { bindings_.clear(); }

UdpBinding* UdpServer::Binding(int index) const {
  if (index < 0 || index >= int(bindings_.size())) return nullptr;
  return bindings_[size_t(index)].get();
}

void UdpServer::SendBuffer(const std::string& host, int port, const void* data, int count) {
  if (bindings_.empty()) throw ESocketError(10057, "sendto");
  bindings_.front()->SendTo(host, port, data, count);
}

void UdpServer::Send(const std::string& host, int port, const std::string& text) {
  SendBuffer(host, port, text.data(), int(text.size()));
}

// ---- client ----

UdpClient::UdpClient(Component* owner) : Component(owner), context_(std::make_unique<QObject>()) {}

UdpClient::~UdpClient() {
  OnUDPRead = nullptr;
  binding_.reset();
}

void UdpClient::SetActive(bool active) {
  if (active)
    Open();
  else
    Close();
}

void UdpClient::Open() {
  if (Active()) return;
  binding_ = UdpBindingFactory::make(this, context_.get(), &OnUDPRead, "", 0);
}

void UdpClient::Close() { binding_.reset(); }

void UdpClient::SendBuffer(const void* data, int count) { SendBuffer(Host, Port, data, count); }

void UdpClient::SendBuffer(const std::string& host, int port, const void* data, int count) {
  if (!binding_) throw ESocketError(10057, "sendto");
  binding_->SendTo(host, port, data, count);
}

void UdpClient::Send(const std::string& text) { SendBuffer(text.data(), int(text.size())); }

}  // namespace plat
