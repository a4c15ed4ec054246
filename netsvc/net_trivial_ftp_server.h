#pragma once
// The TFTP server: listens on a UDP port (69 by default), hands each read or
// write request to the owning thread (OnReadFile / OnWriteFile run there), and
// runs every granted transfer in a thread of its own, with its own socket,
// locked to the requesting peer's address and port. Each granted transfer ends
// in exactly one OnTransferComplete on the owning thread, which gets the
// stream back unless the server freed it. The server owns its transfers: one
// that has finished is joined and freed on the owning thread, and the
// destructor stops and joins those still running.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "netsvc/net_socket.h"
#include "netsvc/net_trivial_ftp_base.h"
#include "netsvc/stream.h"
#include "platform/msg/message.h"
#include "platform/threads/sync.h"
#include "platform/base/component.h"

namespace netsvc {

struct TPeerInfo {
  std::string PeerAddress;  // dotted IPv4 text
  int PeerPort = 0;
};

class TNetTrivialFTPServer;

// FileName arrives as the peer named it (GBK decoded to UTF-8) and may be
// changed; GrantAccess starts true; a handler may supply AStream, else the
// server opens FileName itself. FreeStreamOnComplete starts true.
using TAccessFileEvent =
    std::function<void(TNetTrivialFTPServer* Sender, std::string& FileName,
                       const TPeerInfo& PeerInfo, bool& GrantAccess, TStream*& AStream,
                       bool& FreeStreamOnComplete)>;
// AStream is null when the server owned and freed it; otherwise the handler
// now owns it.
using TTransferCompleteEvent =
    std::function<void(TNetTrivialFTPServer* Sender, bool Success, const TPeerInfo& PeerInfo,
                       TStream* AStream, bool WriteOperation)>;
using TServerExceptionEvent =
    std::function<void(TNetTrivialFTPServer* Sender, const std::exception& E)>;
// A line about the server's own state (a refused burst, a lost completion).
using TServerLogEvent = std::function<void(TNetTrivialFTPServer* Sender, const std::string& Line)>;

class TNetTrivialFTPServer : public plat::Component {
 public:
  // How long a transfer waits for the peer's answer to one packet, and how
  // many times it sends a packet before it gives up.
  static constexpr int kTransferWaitMs = 1500;
  static constexpr int kMaxSends = 3;

  explicit TNetTrivialFTPServer(plat::Component* owner = nullptr);
  // Stops listening, aborts the running transfers and waits for them; their
  // completions are delivered (unsuccessful) before it returns. Never call it,
  // or SetActive(false), from inside one of the server's events.
  ~TNetTrivialFTPServer() override;

  int DefaultPort = 69;
  // Transfers running at once; a request beyond it gets ERROR 0 and is logged.
  static constexpr int kDefaultMaxTransfers = 64;
  int MaxTransfers = kDefaultMaxTransfers;
  std::string BindAddress = "0.0.0.0";

  // Binds the port and starts listening; throws ENetSocketError.
  void SetActive(bool active);
  bool Active() const { return socket_.is_open(); }
  // The port actually bound (DefaultPort 0 picks a free one).
  int BoundPort() const;
  int TransferCount() const;

  TAccessFileEvent OnReadFile;
  TAccessFileEvent OnWriteFile;
  TTransferCompleteEvent OnTransferComplete;
  // Failures that are not TFTP errors (after the peer got its ERROR packet);
  // unassigned, they go to the application's error display.
  TServerExceptionEvent OnException;
  TServerLogEvent OnLog;

 protected:
  // On the owning thread, one request at a time.
  virtual void HandleRequest(const uint8_t* data, size_t len, const Ipv4Endpoint& peer,
                             uint32_t local_address);
  // Without the matching event handler the request is refused.
  virtual void DoReadFile(const std::string& FileName, bool Binary, int BlockSize,
                          const TPeerInfo& PeerInfo);
  virtual void DoWriteFile(const std::string& FileName, bool Binary, int BlockSize,
                           const TPeerInfo& PeerInfo);
  virtual void DoTransferComplete(bool Success, const TPeerInfo& PeerInfo, TStream* AStream,
                                  bool WriteOperation);

 private:
  struct Transfer;

  // A read or write request through its event handler: refused, or the
  // transfer started on the handler's stream or the file opened here.
  void ServeRequest(bool write, const TAccessFileEvent& handler, const std::string& FileName,
                    int BlockSize, const TPeerInfo& PeerInfo);
  // Starts the transfer on the stream (freed with the transfer when owned is
  // set); a transfer that cannot start still completes, unsuccessfully.
  void StartTransfer(bool write, int block_size, TStream* stream, std::unique_ptr<TStream> owned);
  void Launch(Transfer& t);
  // The listener thread's loop: each request handed to the owning thread.
  void Listen(plat::Worker& w, plat::MsgHandle target);
  // Joins and frees the transfers whose threads are done (owning thread).
  void Reap();
  void ReportException(const std::exception& e);
  void Log(const std::string& line);
  // A transfer with this peer is running: its request again starts nothing.
  bool IsDuplicate(const Ipv4Endpoint& peer) const;
  plat::MsgResult HandleMessage(uint32_t msg, uintptr_t wparam, intptr_t lparam);

  std::unique_ptr<plat::MessageTarget> target_;
  std::vector<std::unique_ptr<Transfer>> transfers_;  // owning thread only
  std::atomic<int> running_{0};                       // transfers before their completion returned
  plat::Worker listener_;
  UdpSocket socket_;
  Ipv4Endpoint bound_;
  // The request being handled (owning thread only).
  Ipv4Endpoint request_peer_;
  uint32_t request_local_ = 0;
};

}  // namespace netsvc
