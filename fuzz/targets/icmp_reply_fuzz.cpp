// The ICMP echo client's decoder on any datagram the raw socket hands over.
// Holds for any input: it throws only ENetIcmpException with one of its two
// texts; a datagram it rejects leaves the status and text alone; one it takes
// answers our identifier and sequence, and the status is what the datagram's
// IP and ICMP headers say, the text the bytes after the request's header.
// Besides, the request this program sends, with the input as its text, reads
// back as an echo of that text when returned, and as unreachable when quoted.
#include <algorithm>
#include <cstring>
#include <string_view>

#include "fuzz/targets/fuzz_targets.h"
#include "netsvc/net_icmp_client.h"
#include "platform/text/gbk.h"

namespace fuzz {
namespace {

constexpr uint16_t kId = 0x4321;
constexpr uint16_t kSeq = 3490;

uint16_t load16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}

std::string dotted(const uint8_t* p) {
  return std::to_string(p[0]) + "." + std::to_string(p[1]) + "." + std::to_string(p[2]) + "." +
         std::to_string(p[3]);
}

std::vector<uint8_t> with_ip_header(const std::vector<uint8_t>& payload, uint8_t ttl,
                                    const uint8_t* source) {
  std::vector<uint8_t> b(20, 0);
  b[0] = 0x45;
  b[2] = uint8_t((20 + payload.size()) >> 8);
  b[3] = uint8_t(20 + payload.size());
  b[8] = ttl;
  b[9] = 1;
  std::memcpy(&b[12], source, 4);
  b.insert(b.end(), payload.begin(), payload.end());
  return b;
}

netsvc::TReplyKind kind_of(uint8_t type) {
  switch (type) {
    case 0:
    case 8: return netsvc::rkEcho;
    case 3: return netsvc::rkUnreachable;
    case 11: return netsvc::rkTtlExceeded;
    default: return netsvc::rkError;
  }
}

// A datagram of ours sent back: decoded, it must be taken.
void round_trip(std::string_view text_bytes, uint8_t ttl, const uint8_t* source) {
  const std::string text = plat::gbk_decode(text_bytes);
  std::vector<uint8_t> request = netsvc::BuildEchoRequest(text, kId, kSeq, 0x01020304);
  FUZZ_CHECK(request.size() == netsvc::kEchoRequestSize);
  FUZZ_CHECK(netsvc::IcmpChecksum(request.data(), request.size()) == 0);
  // The data carries as much of the text as fits whole, padded with 'E'.
  const std::string gbk = plat::gbk_encode(text);
  const std::string_view kept = plat::gbk_cut(gbk, netsvc::kEchoDataSize);
  std::string data(kept);
  data.resize(netsvc::kEchoDataSize, 'E');
  FUZZ_CHECK(std::string_view(reinterpret_cast<const char*>(request.data()) + 20, 20) == data);

  std::vector<uint8_t> reply = request;
  reply[0] = 0;
  const std::vector<uint8_t> echoed = with_ip_header(reply, ttl, source);
  const ExactBytes in(echoed.data(), echoed.size());
  netsvc::TReplyStatus st;
  std::string got;
  FUZZ_CHECK(netsvc::DecodeReply(in.data(), in.size(), kId, kSeq, st, &got));
  FUZZ_CHECK(st.Kind == netsvc::rkEcho && st.SeqNo == kSeq && st.Ttl == ttl);
  FUZZ_CHECK(st.FromAddress == dotted(source) && st.ByteCount == echoed.size());
  FUZZ_CHECK(got == plat::gbk_decode(data));

  std::vector<uint8_t> error = {3, 1, 0, 0, 0, 0, 0, 0};
  const std::vector<uint8_t> quoted = with_ip_header(request, 64, source);
  error.insert(error.end(), quoted.begin(), quoted.end());
  const std::vector<uint8_t> unreachable = with_ip_header(error, ttl, source);
  const ExactBytes in2(unreachable.data(), unreachable.size());
  FUZZ_CHECK(netsvc::DecodeReply(in2.data(), in2.size(), kId, kSeq, st, &got));
  FUZZ_CHECK(st.Kind == netsvc::rkUnreachable && st.IcmpType == 3 && got.empty());
}

}  // namespace

void icmp_reply(const uint8_t* data, size_t size) {
  static const uint8_t loopback[4] = {127, 0, 0, 1};
  round_trip(std::string_view(reinterpret_cast<const char*>(data), std::min<size_t>(size, 40)),
             size > 8 ? data[8] : 64, size >= 16 ? data + 12 : loopback);

  const ExactBytes in(data, size);
  netsvc::TReplyStatus st;
  st.FromAddress = "untouched";
  st.Ttl = 7;
  st.Kind = netsvc::rkTimeOut;
  std::string text = "untouched";
  bool taken = false;
  try {
    taken = netsvc::DecodeReply(in.data(), in.size(), kId, kSeq, st, &text);
  } catch (const netsvc::ENetIcmpException& e) {
    const std::string_view what = e.what();
    FUZZ_CHECK(what == "Not enough bytes received" || what == "Non-echo type response received");
    FUZZ_CHECK(size > 0);
    if (size < 20) FUZZ_CHECK(what == "Not enough bytes received");
    FUZZ_CHECK(st.FromAddress == "untouched" && text == "untouched");
    return;
  }
  if (size == 0) {
    FUZZ_CHECK(taken && st.Kind == netsvc::rkTimeOut && st.SeqNo == kSeq && st.ByteCount == 0);
    return;
  }
  FUZZ_CHECK(size >= 28);
  const size_t h = size_t(4 * (data[0] & 0x0F));
  FUZZ_CHECK(h >= 20 && h + 8 <= size);
  if (!taken) {
    FUZZ_CHECK(st.FromAddress == "untouched" && st.Ttl == 7 && st.Kind == netsvc::rkTimeOut);
    FUZZ_CHECK(text == "untouched");
  } else {
    const uint8_t* icmp = data + h;
    FUZZ_CHECK(st.ByteCount == size && st.FromAddress == dotted(data + 12) && st.Ttl == data[8]);
    FUZZ_CHECK(st.IcmpType == icmp[0] && st.Kind == kind_of(icmp[0]) && st.SeqNo == kSeq);
    if (st.Kind == netsvc::rkEcho) {
      FUZZ_CHECK(load16(icmp + 4) == kId && load16(icmp + 6) == kSeq);
      const size_t len = size - h;
      FUZZ_CHECK(text == (len > netsvc::kEchoDataSize
                              ? plat::gbk_decode(icmp + netsvc::kEchoDataSize,
                                                 len - netsvc::kEchoDataSize)
                              : std::string()));
    } else {
      FUZZ_CHECK(text.empty());
    }
  }

}

std::vector<std::string> icmp_reply_seeds() {
  auto ip = [](const std::vector<uint8_t>& payload, uint8_t ihl = 5) {
    const uint8_t source[4] = {127, 0, 0, 1};
    std::vector<uint8_t> b = with_ip_header(payload, 64, source);
    b.insert(b.begin() + 20, size_t(ihl - 5) * 4, 0);
    b[0] = uint8_t(0x40 | ihl);
    return std::string(b.begin(), b.end());
  };
  auto echo = [](uint8_t type, uint16_t seq, const char* text) {
    std::vector<uint8_t> p = netsvc::BuildEchoRequest(text, kId, seq, 77);
    p[0] = type;
    return p;
  };
  auto error = [&](uint8_t type, const std::string& quoted) {
    std::vector<uint8_t> p = {type, 0, 0, 0, 0, 0, 0, 0};
    p.insert(p.end(), quoted.begin(), quoted.end());
    return p;
  };
  const std::string request = ip(echo(8, kSeq, "ping"));
  return {
      ip(echo(0, kSeq, "ping")),
      ip(echo(0, kSeq, "\xE4\xB8\xAD\xE6\x96\x87"), 7),
      request,
      ip(echo(0, kSeq + 1, "late")),
      ip(error(3, request)),
      ip(error(11, request), 6),
      ip(error(12, request.substr(0, 27))),
      ip(std::vector<uint8_t>{13, 0, 0, 0, 0, 0, 0, 0}),
      ip(echo(0, kSeq, "")).substr(0, 27),
      std::string("\x4F") + std::string(39, '\0'),
  };
}

}  // namespace fuzz
