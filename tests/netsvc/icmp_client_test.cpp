// The ICMP echo client: the request's bytes, the decoder fed with datagrams,
// and a live echo of 127.0.0.1 when raw sockets are allowed.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "netsvc/net_icmp_client.h"
#include "netsvc/net_socket.h"

using namespace netsvc;

namespace {

using Bytes = std::vector<uint8_t>;

uint16_t load16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}

TEST(IcmpEchoRequest, LayoutAndChecksum) {
  struct Case {
    const char* text;
    const char* data;  // bytes 20..39
  };
  const Case cases[] = {
      {"", "EEEEEEEEEEEEEEEEEEEE"},
      {"abc", "abcEEEEEEEEEEEEEEEEE"},
      {"0123456789abcdefghijKLMN", "0123456789abcdefghij"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Bytes p = BuildEchoRequest(c.text, 0x1234, 3489, 0xA1B2C3D4);
    ASSERT_EQ(p.size(), 40u);
    EXPECT_EQ(p[0], 8);
    EXPECT_EQ(p[1], 0);
    EXPECT_EQ(load16(&p[4]), 0x1234);  // machine order
    EXPECT_EQ(load16(&p[6]), 3489);
    uint32_t ticks;
    std::memcpy(&ticks, &p[8], 4);
    EXPECT_EQ(ticks, 0xA1B2C3D4u);
    EXPECT_EQ(Bytes(p.begin() + 12, p.begin() + 20), Bytes(8, 0));
    EXPECT_EQ(std::string(p.begin() + 20, p.end()), c.data);
    // A correct checksum makes the sum over the whole message come to zero.
    EXPECT_EQ(IcmpChecksum(p.data(), p.size()), 0);
    Bytes zeroed = p;
    zeroed[2] = zeroed[3] = 0;
    EXPECT_EQ(IcmpChecksum(zeroed.data(), zeroed.size()), load16(&p[2]));
  }
  // RFC 1071's example words, odd length taken as padded with a zero byte.
  const uint8_t rfc[] = {0x00, 0x01, 0xf2, 0x03, 0xf4, 0xf5, 0xf6, 0xf7};
  uint16_t sum = IcmpChecksum(rfc, sizeof rfc);
  const uint8_t be[2] = {uint8_t(~0xddf2 >> 8 & 0xFF), uint8_t(~0xddf2 & 0xFF)};
  EXPECT_EQ(sum, load16(be));
  const uint8_t odd[] = {0x12, 0x34, 0x56};
  const uint8_t padded[] = {0x12, 0x34, 0x56, 0x00};
  EXPECT_EQ(IcmpChecksum(odd, 3), IcmpChecksum(padded, 4));
}

// IP header (ihl words, TTL, protocol, source) followed by the payload.
Bytes ip(const Bytes& payload, uint8_t ttl = 64, const uint8_t (&src)[4] = {10, 0, 0, 1},
         uint8_t ihl = 5, uint8_t protocol = 1) {
  Bytes b(size_t(ihl) * 4, 0);
  b[0] = uint8_t(0x40 | ihl);
  size_t total = b.size() + payload.size();
  b[2] = uint8_t(total >> 8);
  b[3] = uint8_t(total);
  b[8] = ttl;
  b[9] = protocol;
  std::memcpy(&b[12], src, 4);
  b.insert(b.end(), payload.begin(), payload.end());
  return b;
}

constexpr uint16_t kId = 0x4321;
constexpr uint16_t kSeq = 3490;

Bytes echo(uint8_t type, uint16_t id, uint16_t seq, const char* text = "EEEEEEEEEEEEEEEEEEEE") {
  Bytes p = BuildEchoRequest(text, id, seq, 77);
  p[0] = type;
  return p;
}

// An ICMP error of the type quoting the datagram (its IP header and 8 bytes or more).
Bytes icmp_error(uint8_t type, uint8_t code, const Bytes& quoted) {
  Bytes p = {type, code, 0, 0, 0, 0, 0, 0};
  p.insert(p.end(), quoted.begin(), quoted.end());
  return p;
}

Bytes cut(Bytes b, size_t n) {
  b.resize(n);
  return b;
}

TEST(IcmpDecodeReply, Cases) {
  const uint8_t router[4] = {192, 168, 7, 1};
  const uint8_t self[4] = {127, 0, 0, 1};
  const Bytes our_request = ip(echo(8, kId, kSeq), 128, self);
  const Bytes quoted_with_options = ip(echo(8, kId, kSeq), 128, self, 7);
  enum Outcome { Accepted, Skipped, Throws };
  struct Case {
    const char* label;
    Bytes datagram;
    Outcome outcome;
    TReplyKind kind = rkEcho;
    const char* from = "";
    uint8_t ttl = 0;
    const char* error = "";
  };
  const Case cases[] = {
      {"echo reply", ip(echo(0, kId, kSeq), 57), Accepted, rkEcho, "10.0.0.1", 57},
      {"own request seen on lo", ip(echo(8, kId, kSeq), 128, self), Accepted, rkEcho, "127.0.0.1", 128},
      {"reply with IP options", ip(echo(0, kId, kSeq), 60, router, 6), Accepted, rkEcho, "192.168.7.1", 60},
      {"another program's reply", ip(echo(0, kId + 1, kSeq)), Skipped},
      {"a late reply", ip(echo(0, kId, kSeq - 1)), Skipped},
      {"unreachable", ip(icmp_error(3, 1, our_request), 250, router), Accepted, rkUnreachable, "192.168.7.1", 250},
      {"TTL exceeded", ip(icmp_error(11, 0, our_request), 249, router), Accepted, rkTtlExceeded, "192.168.7.1", 249},
      {"quoted header with options", ip(icmp_error(11, 0, quoted_with_options), 5, router), Accepted,
       rkTtlExceeded, "192.168.7.1", 5},
      {"source quench", ip(icmp_error(4, 0, our_request), 9, router), Accepted, rkError, "192.168.7.1", 9},
      {"parameter problem", ip(icmp_error(12, 0, our_request), 9, router), Accepted, rkError, "192.168.7.1", 9},
      {"unreachable for another sequence", ip(icmp_error(3, 1, ip(echo(8, kId, 1)))), Skipped},
      {"unreachable for another program", ip(icmp_error(3, 1, ip(echo(8, 7, kSeq)))), Skipped},
      {"unreachable quoting a UDP datagram", ip(icmp_error(3, 3, ip(echo(8, kId, kSeq), 64, self, 5, 17))), Skipped},
      {"unreachable quoting a reply", ip(icmp_error(3, 1, ip(echo(0, kId, kSeq)))), Skipped},
      {"quote cut inside its IP header", ip(icmp_error(3, 1, cut(our_request, 19))), Skipped},
      {"quote cut before the sequence", ip(icmp_error(3, 1, cut(our_request, 27))), Skipped},
      {"quote whose header length runs past the end",
       ip(icmp_error(3, 1, cut(quoted_with_options, 30))), Skipped},
      {"quoted header length below 20", [&] {
         Bytes q = our_request;
         q[0] = 0x44;
         return ip(icmp_error(3, 1, q));
       }(), Skipped},
      {"timestamp request", ip(Bytes{13, 0, 0, 0, 0, 0, 0, 0}), Throws, rkEcho, "", 0,
       "Non-echo type response received"},
      {"router advertisement", ip(Bytes{9, 0, 0, 0, 0, 0, 0, 0}), Throws, rkEcho, "", 0,
       "Non-echo type response received"},
      {"shorter than an IP header", cut(ip(echo(0, kId, kSeq)), 19), Throws, rkEcho, "", 0,
       "Not enough bytes received"},
      {"shorter than the ICMP header", cut(ip(echo(0, kId, kSeq)), 27), Throws, rkEcho, "", 0,
       "Not enough bytes received"},
      {"header length beyond the datagram", cut(ip(echo(0, kId, kSeq), 1, router, 15), 40), Throws,
       rkEcho, "", 0, "Not enough bytes received"},
      {"header length below 20", [&] {
         Bytes b = ip(echo(0, kId, kSeq));
         b[0] = 0x44;
         return b;
       }(), Throws, rkEcho, "", 0, "Not enough bytes received"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TReplyStatus st;
    st.Kind = rkTimeOut;
    std::string text = "unchanged";
    if (c.outcome == Throws) {
      try {
        DecodeReply(c.datagram.data(), c.datagram.size(), kId, kSeq, st, &text);
        ADD_FAILURE() << "no exception";
      } catch (const ENetIcmpException& e) {
        EXPECT_STREQ(e.what(), c.error);
      }
      continue;
    }
    bool ok = DecodeReply(c.datagram.data(), c.datagram.size(), kId, kSeq, st, &text);
    EXPECT_EQ(ok, c.outcome == Accepted);
    if (!ok) {
      EXPECT_EQ(st.Kind, rkTimeOut);  // left alone
      continue;
    }
    EXPECT_EQ(st.Kind, c.kind);
    EXPECT_EQ(st.FromAddress, c.from);
    EXPECT_EQ(st.Ttl, c.ttl);
    EXPECT_EQ(st.SeqNo, kSeq);
    EXPECT_EQ(st.ByteCount, c.datagram.size());
    EXPECT_EQ(st.IcmpType, c.datagram[size_t(4 * (c.datagram[0] & 15))]);
    if (c.kind == rkEcho)
      EXPECT_EQ(text, "EEEEEEEEEEEEEEEEEEEE");  // only what was received
    else
      EXPECT_EQ(text, "");
  }
}

TEST(IcmpDecodeReply, NothingReceivedIsATimeOut) {
  TReplyStatus st;
  st.Kind = rkEcho;
  st.FromAddress = "1.2.3.4";
  st.Ttl = 9;
  EXPECT_TRUE(DecodeReply(nullptr, 0, kId, kSeq, st));
  EXPECT_EQ(st.Kind, rkTimeOut);
  EXPECT_EQ(st.FromAddress, "0.0.0.0");
  EXPECT_EQ(st.ByteCount, 0u);
  EXPECT_EQ(st.Ttl, 0);
  EXPECT_EQ(st.SeqNo, kSeq);
}

TEST(IcmpClient, EchoOfLoopback) {
  TNetIcmpClient client;
  EXPECT_EQ(client.Protocol, 1);
  EXPECT_EQ(client.ReceiveTimeout, 5000);
  client.Host = "127.0.0.1";
  std::vector<TReplyStatus> replies;
  client.OnReply = [&](TNetIcmpClient* sender, const TReplyStatus& st) {
    EXPECT_EQ(sender, &client);
    replies.push_back(st);
  };
  try {
    client.Ping();
  } catch (const ENetSocketError& e) {
    if (e.LastError == 10013) GTEST_SKIP() << "raw ICMP sockets are not permitted here (needs root or CAP_NET_RAW)";
    throw;
  }
  client.Ping("hello");
  client.Ping();
  client.Ping("", 9000);
  ASSERT_EQ(replies.size(), 4u);
  const uint16_t seqs[] = {3489, 3490, 3491, 9000};
  for (size_t i = 0; i < replies.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(replies[i].Kind, rkEcho);
    EXPECT_EQ(replies[i].FromAddress, "127.0.0.1");
    EXPECT_EQ(replies[i].SeqNo, seqs[i]);
    EXPECT_EQ(replies[i].ByteCount, 60u);
    EXPECT_TRUE(replies[i].IcmpType == 0 || replies[i].IcmpType == 8);
    EXPECT_GT(replies[i].Ttl, 0);
  }
  EXPECT_EQ(client.NextSeq, 9001);
  EXPECT_EQ(client.ReplyText(), "EEEEEEEEEEEEEEEEEEEE");
  EXPECT_FALSE(client.Allocated());  // closed after every ping
}

TEST(IcmpClient, UnknownHostRaisesSocketError) {
  TNetIcmpClient client;
  client.Host = "";  // fails without asking a name server
  try {
    client.Ping();
    FAIL() << "no exception";
  } catch (const ENetSocketError& e) {
    EXPECT_GE(e.LastError, 11001);
    EXPECT_LE(e.LastError, 11004);
  }
}

}  // namespace
