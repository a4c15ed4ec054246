#pragma once
// UDP client and server components over Qt Network: properties, Open/Close and
// events named OnUDPRead, OnError, ...
// Datagrams are read on the GUI thread and raise OnUDPRead there, one call per
// datagram, with the binding that received it: its local address and port and
// the sender's address and port.
//
// UdpServer: Bindings (empty: one binding on DefaultPort, every local IPv4
// address); Open() binds them all or throws ESocketError (10048 for a port in
// use) and binds none. SendBuffer sends one datagram from the first binding
// to any address, as when answering the last sender.
//
// UdpClient: Host and Port name the peer; Open() binds a port of the system's
// choice on every local address (the peer's answers arrive there). SendBuffer
// sends one datagram to the peer, or to any address and port.
//
// Sends throw ESocketError on failure (10040 for a datagram too large, 10039
// without a target address, 11001 for an unknown host name).
#include <QByteArray>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/net/socket_components.h"
#include "platform/base/component.h"

class QObject;
class QUdpSocket;

namespace plat {

// One bound datagram socket.
class UdpBinding {
 public:
  UdpBinding(const UdpBinding&) = delete;
  UdpBinding& operator=(const UdpBinding&) = delete;
  ~UdpBinding();

  std::string IP() const { return ip_; }  // "0.0.0.0" for every local address
  int Port() const;                       // the port bound
  // The sender of the datagram being handled.
  std::string PeerIP() const { return peer_ip_; }
  int PeerPort() const { return peer_port_; }

  void SendTo(const std::string& host, int port, const void* data, int count);

 private:
  friend class UdpBindingFactory;
  UdpBinding() = default;
  QUdpSocket* socket_ = nullptr;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  std::string ip_;
  std::string peer_ip_;
  int peer_port_ = 0;
};

using UDPReadEvent =
    std::function<void(Component* Sender, const QByteArray& AData, UdpBinding* ABinding)>;

struct UdpBindingSpec {
  std::string IP;  // empty or "0.0.0.0": every local address
  int Port = 0;
};

class UdpServer : public Component {
 public:
  explicit UdpServer(Component* owner = nullptr);
  ~UdpServer() override;

  std::vector<UdpBindingSpec> Bindings;
  int DefaultPort = 0;

  bool Active() const { return !bindings_.empty(); }
  void SetActive(bool active);
  void Open();
  void Close();

  int BindingCount() const { return int(bindings_.size()); }
  UdpBinding* Binding(int index) const;  // null out of range

  void SendBuffer(const std::string& host, int port, const void* data, int count);
  void Send(const std::string& host, int port, const std::string& text);  // GBK bytes

  UDPReadEvent OnUDPRead;

 protected:
  const char* DefaultClassName() const override { return "TUDPServer"; }

 private:
  std::vector<std::unique_ptr<UdpBinding>> bindings_;
  std::unique_ptr<QObject> context_;
};

class UdpClient : public Component {
 public:
  explicit UdpClient(Component* owner = nullptr);
  ~UdpClient() override;

  std::string Host;  // the peer
  int Port = 0;

  bool Active() const { return binding_ != nullptr; }
  void SetActive(bool active);
  void Open();
  void Close();

  UdpBinding* Binding() const { return binding_.get(); }  // null while inactive

  void SendBuffer(const void* data, int count);  // to Host:Port
  void SendBuffer(const std::string& host, int port, const void* data, int count);
  void Send(const std::string& text);  // GBK bytes, to Host:Port

  UDPReadEvent OnUDPRead;

 protected:
  const char* DefaultClassName() const override { return "TUDPClient"; }

 private:
  std::unique_ptr<UdpBinding> binding_;
  std::unique_ptr<QObject> context_;
};

}  // namespace plat
