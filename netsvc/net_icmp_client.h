#pragma once
// ICMP echo (RFC 792) over a raw socket: one 40-byte echo request per Ping and
// a wait for the answer that carries this process's identifier and the
// request's sequence number, be it the echo reply or an ICMP error quoting the
// request. Other ICMP messages are passed over while the time lasts.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "netsvc/net_raw_base.h"
#include "platform/base/exception.h"

namespace netsvc {

class ENetIcmpException : public plat::Exception {
 public:
  using plat::Exception::Exception;
};

enum TReplyKind : uint8_t {
  rkEcho = 0,         // echo reply (or the request itself, seen on the local machine)
  rkError = 1,        // another ICMP error about the request (source quench, redirect, parameter)
  rkTimeOut = 2,
  rkUnreachable = 3,  // destination unreachable
  rkTtlExceeded = 4,  // time to live exceeded
};

struct TReplyStatus {
  uint32_t ByteCount = 0;  // bytes of the IP datagram received
  std::string FromAddress;
  uint8_t IcmpType = 0;
  uint16_t SeqNo = 0;
  uint32_t RoundTripMs = 0;
  uint8_t Ttl = 0;
  TReplyKind Kind = rkTimeOut;
};

constexpr size_t kEchoRequestSize = 40;
constexpr size_t kEchoDataSize = 20;
constexpr size_t kReplyBufferSize = 1024;
constexpr uint16_t kFirstSequence = 3489;

// RFC 1071 over the bytes as 16-bit words in memory order; the result is
// stored in memory order as well.
uint16_t IcmpChecksum(const uint8_t* data, size_t len);

// The echo request: type 8, code 0, checksum, identifier, sequence and the
// tick count in machine order, eight zero bytes, then the data text (GBK, at
// most 20 bytes) padded with 'E' to 20 bytes.
std::vector<uint8_t> BuildEchoRequest(std::string_view data_text, uint16_t identifier,
                                      uint16_t sequence, uint32_t ticks);

// Decodes one received IP datagram of n bytes. True when it answers the
// request (identifier and sequence): status is filled in, and for an echo the
// text after the request's header goes to reply_text. n = 0 stands for
// nothing received: a time-out status, true. False for an answer to some other
// request and for an ICMP error quoting something else or quoting too little
// to tell. Throws ENetIcmpException "Not enough bytes received" for a datagram
// too short for its headers, "Non-echo type response received" for an ICMP
// type that neither answers nor reports on a request.
bool DecodeReply(const uint8_t* data, size_t n, uint16_t identifier, uint16_t sequence,
                 TReplyStatus& status, std::string* reply_text = nullptr);

class TNetIcmpClient;
using TOnReplyEvent =
    std::function<void(TNetIcmpClient* ASender, const TReplyStatus& AReplyStatus)>;

class TNetIcmpClient : public TNetRawClient {
 public:
  explicit TNetIcmpClient(plat::Component* owner = nullptr);

  // Sends one request to Host and waits up to ReceiveTimeout ms, counted from
  // the send, for its answer; raises OnReply once on the calling thread, then
  // advances NextSeq. A nonzero sequence replaces NextSeq first. Throws
  // ENetSocketError (no raw socket, unknown host, send or receive failure).
  void Ping(const std::string& data_text = std::string(), uint16_t sequence = 0);

  uint16_t NextSeq = kFirstSequence;
  TOnReplyEvent OnReply;

  const TReplyStatus& ReplyStatus() const { return reply_status_; }
  const std::string& ReplyText() const { return reply_text_; }
  // The low 16 bits of the process id.
  static uint16_t Identifier();
  // The identifier of this client's requests: Identifier(), or the kernel's
  // on a datagram socket.
  uint16_t EchoIdentifier() const;

 private:
  void ReceiveReply(uint64_t sent_ms, TReplyStatus& status);

  std::vector<uint8_t> reply_;
  TReplyStatus reply_status_;
  std::string reply_text_;
};

}  // namespace netsvc
