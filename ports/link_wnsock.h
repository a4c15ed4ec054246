#pragma once
// The TCP device layer: TWsConnection (one TCP connection with an input ring
// and an output ring, and the Telnet processing of its stream), the process'
// TLinkDeviceSocket that routes socket notifications to connections,
// dispatchers and ports, and TLinkWinsockDispatcher, the dispatcher whose
// device is a connection. No threads: a 50 ms timer and socket notifications
// drive it on the main thread.
#include <netinet/in.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/msg/message.h"
#include "platform/base/component.h"
#include "ports/link_socket.h"
#include "ports/link_user.h"

class QTimer;

namespace ports {

class TLinkWinsockDispatcher;
class TLinkDeviceSocket;

// Telnet commands and options.
constexpr uint8_t TELNET_IAC = 255, TELNET_DONT = 254, TELNET_DO = 253, TELNET_WONT = 252,
                  TELNET_WILL = 251, TELNET_SB = 250, TELNET_SE = 240;
constexpr uint8_t TELOPT_BINARY = 0, TELOPT_ECHO = 1, TELOPT_SGA = 3, TELOPT_TTYPE = 24;

class TWsConnection : public plat::Component {
 public:
  TWsConnection(TLinkDeviceSocket* owner, uint32_t in_size, uint32_t out_size);
  ~TWsConnection() override;

  uint32_t OutCount = 0;
  TSocket DataSocket = -1;
  TLinkWinsockDispatcher* Dispatcher = nullptr;
  uint8_t ConnState = 0;
  bool IsClient = false;
  bool TelnetMode = false;
  TSocket OwnSocket = -1;
  // Option states: 0 off, 1 asked for, 2 on.
  uint8_t OptBinary = 0, OptSuppressGoAhead = 0, OptEcho = 0;

  uint32_t ConnInputCount();
  uint32_t ConnOutputCount();
  // Refills the input ring from the data socket, then copies at most count
  // received bytes (through the Telnet filter when TelnetMode is on).
  uint32_t ReadData(uint8_t* buffer, uint32_t count);
  // Takes what fits of the data into the output ring and sends what it can;
  // returns the number of source bytes taken.
  uint32_t WriteData(const uint8_t* data, uint32_t length);
  void SetState(uint8_t state);
  void CloseSockets();
  void ResetInput();
  void ResetOutput();
  void SendOptionCommand(uint8_t command, uint8_t option);
  void SendTerminalType();
  void AnswerOption(uint8_t command, uint8_t option);

  uint32_t InSize() const { return uint32_t(in_.size()); }
  uint32_t OutSize() const { return uint32_t(out_.size()); }

 private:
  TLinkDeviceSocket* socket_;
  // Input ring: read, write and scan positions; equal read and write mean
  // empty unless in_full_ is set.
  std::vector<uint8_t> in_;
  uint32_t in_read_ = 0, in_write_ = 0, in_scan_ = 0;
  bool in_full_ = false;
  bool skip_nul_ = false;  // a CR ended the last copy; a NUL after it goes
  // Output ring: send and write positions.
  std::vector<uint8_t> out_;
  uint32_t out_send_ = 0, out_write_ = 0;
  bool out_full_ = false;

  uint32_t in_held() const;
  uint8_t in_at(uint32_t offset) const { return in_[(in_read_ + offset) % in_.size()]; }
  void in_consume(uint32_t n);
  void refill();
  uint32_t copy_plain(uint8_t* buffer, uint32_t count);
  uint32_t copy_telnet(uint8_t* buffer, uint32_t count);
  uint32_t out_free() const;
  void out_put(uint8_t b);
  void send_pending();
  void send_raw(const uint8_t* bytes, int length);
};

class TLinkDeviceSocket : public TLinkSocket {
 public:
  TLinkDeviceSocket();
  ~TLinkDeviceSocket() override;

  std::string TerminalType = "vt100";

  void LockConnections() { lock_.lock(); }
  void UnlockConnections() { lock_.unlock(); }
  void lock() { LockConnections(); }
  void unlock() { UnlockConnections(); }

  TWsConnection* FindConnection(TSocket socket);
  TSocket ListeningSocketOf(TSocket socket);
  plat::MsgResult ForwardToDispatcher(TSocket socket, intptr_t lparam);
  plat::MsgResult ForwardToPort(TSocket socket, uintptr_t code, intptr_t lparam);
  void ConnectionFreed(TWsConnection* connection);

 protected:
  void NotifyAccept(TSocket socket) override;
  void NotifyConnect(TSocket socket) override;
  void NotifyClose(TSocket socket) override;
  void NotifyError(TSocket socket, int error) override;
  void NotifyRead(TSocket socket) override;
  void NotifyWrite(TSocket socket) override;

 private:
  TLinkWinsockDispatcher* dispatcher_of(TSocket own_socket);
  std::recursive_mutex lock_;
  TSocket cache_socket_ = -1;
  TWsConnection* cache_conn_ = nullptr;
};

// The process' device socket, made on first use on the main thread.
TLinkDeviceSocket& DeviceSocket();
void FreeDeviceSocket();

class TLinkWinsockDispatcher : public TLinkBaseDispatcher {
 public:
  explicit TLinkWinsockDispatcher(TLinkCustomComPort* owner);
  ~TLinkWinsockDispatcher() override;

  int EscapeFunction(int func) override;
  int FlushDevice(int what) override;
  int32_t ReadDeviceErrors(TComStat& stat) override;
  int ReadFailed(int code) override;
  int GetDeviceState(TDeviceState& state) override;
  int ReadDevice(uint8_t* buf, uint32_t count) override;
  int SetDeviceState(const TDeviceState& state) override;
  int WriteDevice(const uint8_t* bytes, uint32_t count) override;
  bool ReadEventMask(uint32_t& mask) override;
  bool SetupDevice(uint32_t in_size, uint32_t out_size) override;
  void LaunchDispatcher() override;
  void HaltDispatcher() override;
  uint32_t OutputQueued() override;
  uint32_t InputQueued() override;
  intptr_t OpenDeviceHandle(const std::string& name, uint32_t in_size, uint32_t out_size) override;
  int CloseDeviceHandle() override;
  int ServiceDevice() override;

  void SetSocketParams(bool is_client, bool telnet_mode, uint32_t address_net, uint16_t port_net);
  // One pass: refill, then (unless a service pass or a port notification is
  // running) the trigger scans.
  void ProcessCommunications(bool service_pass = false);

  // A pass or a forwarded socket event is on the stack: a close waits for it.
  bool ThreadsRunning() const override { return PassRunning || forwarding_ > 0; }
  bool WaitThreads(int timeout_ms) override;
  int forwarding_ = 0;

  TWsConnection* Connection() const { return conn_; }
  sockaddr_in RemoteAddress{};
  sockaddr_in LocalAddress{};
  bool IsClient = true;
  bool TelnetMode = false;
  bool PassRunning = false;
  void SetCarrier(bool on);

 private:
  TWsConnection* conn_ = nullptr;
  bool started_ = false;
  std::unique_ptr<QTimer> timer_;
  std::unique_ptr<plat::MessageTarget> window_;
};

}  // namespace ports
