#pragma once
// The TFTP client: downloads (Get) and uploads (Put) one file on the calling
// thread, asking for the block-size option. The first answer must come from
// the server's address; the transfer is then locked to that address and port.
#include <cstdint>
#include <functional>
#include <string>

#include "netsvc/net_socket.h"
#include "netsvc/net_trivial_ftp_base.h"
#include "netsvc/stream.h"
#include "platform/base/component.h"

namespace netsvc {

enum TWorkMode { wmRead, wmWrite };

class TNetTrivialFTP;
using TWorkBeginEvent =
    std::function<void(TNetTrivialFTP* Sender, TWorkMode AWorkMode, int64_t AWorkCountMax)>;
using TWorkEvent =
    std::function<void(TNetTrivialFTP* Sender, TWorkMode AWorkMode, int64_t AWorkCount)>;
using TWorkEndEvent = std::function<void(TNetTrivialFTP* Sender, TWorkMode AWorkMode)>;

class TNetTrivialFTP : public plat::Component {
 public:
  // How many times Put sends one packet before it gives up.
  static constexpr int kMaxSends = 3;

  explicit TNetTrivialFTP(plat::Component* owner = nullptr) : plat::Component(owner) {}

  TTransferMode TransferMode = tfOctet;
  // 0 asks for no option; values above 65464 ask for 65464.
  int RequestedBlockSize = 1500;
  std::string Host;
  int Port = 69;
  int ReceiveTimeout = 4000;
  // Block size + 4 of the current or last transfer (516 until an OACK says otherwise).
  int BufferSize = 516;

  TWorkBeginEvent OnWorkBegin;
  TWorkEvent OnWork;
  TWorkEndEvent OnWorkEnd;

  // Writes the server's file into the stream from its position on. Throws
  // ENetTFTPException "Timeout" when nothing arrives for ReceiveTimeout ms, the
  // class of the code of an ERROR packet, ENetSocketError.
  void Get(const std::string& ServerFile, TStream& DestinationStream);
  // Creates (or empties) the local file; it stays behind when the download fails.
  void Get(const std::string& ServerFile, const std::string& LocalFile);
  // Sends the stream from its position to its end. A packet without an answer
  // within ReceiveTimeout is sent again, at most kMaxSends times in all.
  void Put(TStream& SourceStream, const std::string& ServerFile);
  void Put(const std::string& LocalFile, const std::string& ServerFile);

  // The server's transfer socket of the current or last transfer.
  std::string PeerAddress() const { return peer_.address_text(); }
  int PeerPort() const { return peer_.port; }

 private:
  class Session;
  int RequestBlockSize() const;
  Ipv4Endpoint peer_;
};

}  // namespace netsvc
