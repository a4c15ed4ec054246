#include "netsvc/net_icmp_client.h"

#include <unistd.h>

#include <cstring>

#include "platform/text/gbk.h"
#include "platform/time/clock.h"

namespace netsvc {
namespace {

uint16_t load16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}

void store16(uint8_t* p, uint16_t v) { std::memcpy(p, &v, 2); }

std::string dotted(const uint8_t* p) {
  return std::to_string(p[0]) + "." + std::to_string(p[1]) + "." + std::to_string(p[2]) + "." +
         std::to_string(p[3]);
}

// Does the ICMP error at icmp (len bytes from there on) quote our request?
bool quotes_request(const uint8_t* icmp, size_t len, uint16_t identifier, uint16_t sequence,
                    uint16_t* seq_out) {
  const uint8_t* q = icmp + 8;
  if (len < 8 + 20) return false;
  const size_t qh = size_t(4 * (q[0] & 0x0F));
  if ((q[0] >> 4) != 4 || qh < 20 || len < 8 + qh + 8) return false;
  if (q[9] != 1) return false;  // not ICMP
  const uint8_t* qi = q + qh;
  if (qi[0] != 8) return false;  // not an echo request
  *seq_out = load16(qi + 6);
  return load16(qi + 4) == identifier && *seq_out == sequence;
}

}  // namespace

uint16_t IcmpChecksum(const uint8_t* data, size_t len) {
  uint32_t sum = 0;
  size_t i = 0;
  for (; i + 1 < len; i += 2) sum += load16(data + i);
  if (i < len) {
    uint8_t last[2] = {data[i], 0};
    sum += load16(last);
  }
  sum = (sum >> 16) + (sum & 0xFFFF);
  sum += sum >> 16;
  return uint16_t(~sum & 0xFFFF);
}

std::vector<uint8_t> BuildEchoRequest(std::string_view data_text, uint16_t identifier,
                                      uint16_t sequence, uint32_t ticks) {
  std::vector<uint8_t> p(kEchoRequestSize, 0);
  p[0] = 8;
  p[1] = 0;
  store16(&p[4], identifier);
  store16(&p[6], sequence);
  std::memcpy(&p[8], &ticks, 4);
  std::string bytes = plat::gbk_encode(data_text);
  std::string_view cut = plat::gbk_cut(bytes, kEchoDataSize);
  std::memset(&p[20], 'E', kEchoDataSize);
  std::memcpy(&p[20], cut.data(), cut.size());
  store16(&p[2], IcmpChecksum(p.data(), p.size()));
  return p;
}

bool DecodeReply(const uint8_t* data, size_t n, uint16_t identifier, uint16_t sequence,
                 TReplyStatus& status, std::string* reply_text) {
  if (n == 0) {
    status.ByteCount = 0;
    status.FromAddress = "0.0.0.0";
    status.IcmpType = 0;
    status.SeqNo = sequence;
    status.Ttl = 0;
    status.Kind = rkTimeOut;
    return true;
  }
  if (n < 20) throw ENetIcmpException("Not enough bytes received");
  const size_t h = size_t(4 * (data[0] & 0x0F));
  if (h < 20 || n < h + 8) throw ENetIcmpException("Not enough bytes received");
  const uint8_t* icmp = data + h;
  const size_t len = n - h;
  const uint8_t type = icmp[0];
  uint16_t seq = 0;
  TReplyKind kind;
  switch (type) {
    case 0:
    case 8:
      seq = load16(icmp + 6);
      if (load16(icmp + 4) != identifier || seq != sequence) return false;
      kind = rkEcho;
      break;
    case 3:
    case 11:
    case 4:
    case 5:
    case 12:
      if (!quotes_request(icmp, len, identifier, sequence, &seq)) return false;
      kind = type == 3 ? rkUnreachable : type == 11 ? rkTtlExceeded : rkError;
      break;
    default:
      throw ENetIcmpException("Non-echo type response received");
  }
  status.ByteCount = uint32_t(n);
  status.FromAddress = dotted(data + 12);
  status.IcmpType = type;
  status.SeqNo = seq;
  status.Ttl = data[8];
  status.Kind = kind;
  if (reply_text) {
    reply_text->clear();
    if (kind == rkEcho && len > kEchoDataSize)
      *reply_text = plat::gbk_decode(icmp + kEchoDataSize, len - kEchoDataSize);
  }
  return true;
}

TNetIcmpClient::TNetIcmpClient(plat::Component* owner)
    : TNetRawClient(owner), reply_(kReplyBufferSize) {
  Protocol = 1;
  ReceiveTimeout = 5000;
}

uint16_t TNetIcmpClient::Identifier() { return uint16_t(::getpid() & 0xFFFF); }

uint16_t TNetIcmpClient::EchoIdentifier() const {
  return Datagram() ? DatagramIdentifier() : Identifier();
}

void TNetIcmpClient::Ping(const std::string& data_text, uint16_t sequence) {
  if (sequence != 0) NextSeq = sequence;
  RawBinding();  // the kind of socket decides the identifier
  std::vector<uint8_t> request =
      BuildEchoRequest(data_text, EchoIdentifier(), NextSeq, plat::now_ms32());
  TReplyStatus status;
  const uint64_t sent = plat::now_ms();
  try {
    RawSendTo(Host, Port, int(request.size()), request.data());
    ReceiveReply(sent, status);
  } catch (...) {
    CloseSocket();
    throw;
  }
  status.RoundTripMs = uint32_t(plat::now_ms() - sent);
  CloseSocket();
  reply_status_ = status;
  if (OnReply) OnReply(this, reply_status_);
  ++NextSeq;
}

void TNetIcmpClient::ReceiveReply(uint64_t sent_ms, TReplyStatus& status) {
  reply_text_.clear();
  for (;;) {
    const uint64_t spent = plat::now_ms() - sent_ms;
    const int left = spent >= uint64_t(ReceiveTimeout) ? 0 : int(uint64_t(ReceiveTimeout) - spent);
    std::memset(reply_.data(), 0, reply_.size());
    const int n = left > 0 ? RawReceive(reply_.data(), int(reply_.size()), left) : 0;
    try {
      if (DecodeReply(reply_.data(), size_t(n), EchoIdentifier(), NextSeq, status, &reply_text_))
        return;
    } catch (const ENetIcmpException&) {
      // Some other host's or program's ICMP traffic: not an answer.
    }
  }
}

}  // namespace netsvc
