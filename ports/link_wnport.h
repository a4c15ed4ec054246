#pragma once
// The TCP port: a port component that runs either as the serial port it
// inherits or, with the device layer dlWinsock, as a TCP client or server
// through the TCP device layer; every reading, writing and trigger operation of
// the serial port works unchanged on it.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ports/link_port.h"
#include "ports/link_socket.h"

namespace ports {

// The TCP port's close request, posted to its own window.
constexpr uint32_t WM_SOCKET_CLOSE = 2834;

// Proxy settings: carried, never used.
struct TWsSocksServerInfo {
  std::string Address;
  uint16_t Port = 0;
  int SocksVersion = 0;  // none
  std::string UserCode;
  std::string Password;
};

class TLinkCustomWinsockPort;
using TWsAcceptEvent =
    std::function<void(TLinkCustomWinsockPort* Sender, uint32_t Addr, bool& Accept)>;
using TWsErrorEvent = std::function<void(TLinkCustomWinsockPort* Sender, int ErrCode)>;

class TLinkCustomWinsockPort : public TLinkCustomComPort {
 public:
  explicit TLinkCustomWinsockPort(plat::Component* owner = nullptr);
  ~TLinkCustomWinsockPort() override;

  const std::string& WsAddress() const { return ws_address_; }
  void SetWsAddress(const std::string& address);
  const std::string& WsPort() const { return ws_port_; }
  void SetWsPort(const std::string& port);
  TWsMode WsMode() const { return ws_mode_; }
  void SetWsMode(TWsMode mode);
  bool WsTelnet() const { return ws_telnet_; }
  void SetWsTelnet(bool on) { ws_telnet_ = on; }
  // This machine's IPv4 addresses, refilled on every read.
  const std::vector<std::string>& WsLocalAddresses();
  void SetWsLocalAddresses(const std::vector<std::string>& list) { local_addresses_ = list; }
  int WsLocalAddressIndex() const { return local_address_index_; }
  void SetWsLocalAddressIndex(int index) { local_address_index_ = index; }
  TWsSocksServerInfo WsSocksServerInfo;
  bool WsConnected() const { return ws_connected_; }

  TWsAcceptEvent OnWsAccept;
  TNotifyEvent OnWsConnect;
  TNotifyEvent OnWsDisconnect;
  TWsErrorEvent OnWsError;

  void SetUseMSRShadow(bool on) override;
  void ListLocalAddresses();

 protected:
  std::unique_ptr<TLinkBaseDispatcher> MakeDispatcher() override;
  void LayerChanged() override;
  int OpenDeviceLayer() override;
  void ValidatePortNumber() override;
  void NotifyPortOpened() override;
  void NotifyPortClosed() override;
  void OpenPort() override;

  virtual bool DoWsAccept(uint32_t addr);
  virtual void DoWsConnect();
  virtual void DoWsDisconnect();
  virtual void DoWsError(int code);

 private:
  plat::MsgResult SocketWindowProc(uint32_t msg, uintptr_t wparam, intptr_t lparam);
  void RequireClosed() const;

  std::string ws_address_;
  std::string ws_port_ = "telnet";
  TWsMode ws_mode_ = wsClient;
  bool ws_telnet_ = true;
  std::vector<std::string> local_addresses_;
  int local_address_index_ = 0;
  bool ws_connected_ = false;
  bool reported_to_handler_ = false;  // the open failure went to OnWsError
  plat::MsgHandler previous_proc_;
};

class TLinkWinsockPort : public TLinkCustomWinsockPort {
 public:
  using TLinkCustomWinsockPort::TLinkCustomWinsockPort;
};

// Parses a decimal port number 1..65535; 0 when the text is not one.
uint16_t ParsePortNumber(const std::string& text);

}  // namespace ports
