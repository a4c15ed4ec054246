// The TCP and UDP socket components against plain BSD sockets on loopback.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/msg/message.h"
#include "platform/net/socket_components.h"
#include "platform/net/udp_components.h"
#include "tests/support/loopback.h"
#include "tests/support/pump.h"
#include "tests/support/scoped.h"

namespace {

using plat::Component;
using plat::CustomWinSocket;

constexpr int kWaitMs = 30000;

bool pump_until(const std::function<bool()>& done) { return testsupport::PumpUntil(done, kWaitMs); }

using testsupport::BoundSocket;
using testsupport::LocalPort;
using testsupport::Loopback;
using testsupport::TcpConnect;

int tcp_listener(int* port) {
  const int fd = BoundSocket(SOCK_STREAM, port);
  if (fd >= 0) listen(fd, 8);
  return fd;
}

bool readable(int fd) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, kWaitMs) == 1;
}

int accept_one(int listener) {
  return readable(listener) ? accept(listener, nullptr, nullptr) : -1;
}

std::vector<uint8_t> pattern(size_t n, uint32_t seed) {
  std::vector<uint8_t> v(n);
  uint32_t x = seed * 2654435761u + 1;
  for (auto& b : v) {
    x = x * 1103515245u + 12345u;
    b = uint8_t(x >> 16);
  }
  return v;
}

bool write_all(int fd, const uint8_t* p, size_t n) {
  while (n > 0) {
    const ssize_t w = send(fd, p, n, MSG_NOSIGNAL);
    if (w <= 0) return false;
    p += w;
    n -= size_t(w);
  }
  return true;
}

// Reads until n bytes or the end of the stream (n = SIZE_MAX), in chunks of
// at most chunk bytes, pausing pause_us between reads.
std::vector<uint8_t> read_stream(int fd, size_t n, size_t chunk = 65536, int pause_us = 0) {
  std::vector<uint8_t> out;
  std::vector<uint8_t> buf(chunk);
  while (out.size() < n && readable(fd)) {
    const ssize_t r = recv(fd, buf.data(), std::min(chunk, n - out.size()), 0);
    if (r <= 0) break;
    out.insert(out.end(), buf.begin(), buf.begin() + r);
    if (pause_us) usleep(useconds_t(pause_us));
  }
  return out;
}

std::string recv_datagram(int fd, int* from_port = nullptr) {
  if (!readable(fd)) return "<nothing>";
  char buf[2048];
  sockaddr_in from{};
  socklen_t len = sizeof from;
  const ssize_t r = recvfrom(fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
  if (from_port) *from_port = ntohs(from.sin_port);
  return r < 0 ? "<error>" : std::string(buf, size_t(r));
}

void send_datagram(int fd, int port, const std::string& s) {
  sockaddr_in to = Loopback(port);
  sendto(fd, s.data(), s.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
}

bool has(const std::vector<std::string>& v, const std::string& s) {
  return std::find(v.begin(), v.end(), s) != v.end();
}

TEST(ClientSocketTest, ExchangesAMegabyteEachWayAndReportsTheEnd) {
  int port = 0;
  const int lfd = tcp_listener(&port);
  ASSERT_GE(lfd, 0);
  const auto to_client = pattern(1 << 20, 1), to_peer = pattern(1 << 20, 2);
  std::vector<uint8_t> peer_got;
  std::atomic<int> peer_seen_port{0};
  std::atomic<bool> peer_done{false};
  std::thread peer([&] {
    const int c = accept_one(lfd);
    if (c >= 0) {
      sockaddr_in sa{};
      socklen_t len = sizeof sa;
      getpeername(c, reinterpret_cast<sockaddr*>(&sa), &len);
      peer_seen_port = ntohs(sa.sin_port);
      write_all(c, to_client.data(), to_client.size());
      peer_got = read_stream(c, to_peer.size());
      close(c);
    }
    peer_done = true;
  });

  plat::ClientSocket cs;
  std::vector<std::string> events;
  QByteArray got;
  int local = -1;
  cs.OnConnect = [&](Component* sender, CustomWinSocket* s) {
    events.push_back("connect");
    EXPECT_EQ(sender, &cs);
    EXPECT_TRUE(s->Connected());
    EXPECT_EQ(s->RemoteAddress(), "127.0.0.1");
    EXPECT_EQ(s->RemotePort(), port);
    local = s->LocalPort();
    EXPECT_EQ(s->SendBuf(to_peer.data(), int(to_peer.size())), int(to_peer.size()));
  };
  cs.OnRead = [&](Component*, CustomWinSocket* s) {
    std::vector<char> buf(size_t(s->ReceiveLength()));
    const int n = s->ReceiveBuf(buf.data(), int(buf.size()));
    got.append(buf.data(), n);
  };
  cs.OnDisconnect = [&](Component*, CustomWinSocket* s) {
    events.push_back("disconnect");
    EXPECT_FALSE(s->Connected());
    EXPECT_EQ(s->RemotePort(), port);  // still known after the end
  };
  cs.OnError = [&](Component*, CustomWinSocket*, plat::TErrorEvent, int& code) {
    events.push_back("error " + std::to_string(code));
  };
  cs.Address = "127.0.0.1";
  cs.Port = port;
  cs.Open();
  EXPECT_TRUE(cs.Active());
  EXPECT_TRUE(pump_until([&] { return peer_done && has(events, "disconnect"); }));
  peer.join();
  close(lfd);

  EXPECT_EQ(events, (std::vector<std::string>{"connect", "disconnect"}));
  EXPECT_FALSE(cs.Active());
  EXPECT_EQ(local, peer_seen_port.load());
  EXPECT_TRUE(got == QByteArray(reinterpret_cast<const char*>(to_client.data()),
                                qsizetype(to_client.size())));
  EXPECT_TRUE(peer_got == to_peer);
}

TEST(ClientSocketTest, FailedConnectRaisesOnErrorAndTheDefaultDisplayUnlessCleared) {
  int port = 0;
  const int closed = BoundSocket(SOCK_STREAM, &port);  // bound, never listening
  ASSERT_GE(closed, 0);
  struct Case {
    std::string address, host;
    bool clear;
    plat::TErrorEvent event;
    int code;
  };
  const Case cases[] = {
      {"127.0.0.1", "", true, plat::eeConnect, 10061},
      {"", "127.0.0.1", false, plat::eeConnect, 10061},
      {"", "localhost", true, plat::eeConnect, 10061},  // through the resolver
      {"", "", false, plat::eeLookup, 11001},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address + "/" + c.host);
    testsupport::ShownErrors shown;
    plat::ClientSocket cs;
    std::vector<std::string> events;
    cs.OnConnect = [&](Component*, CustomWinSocket*) { events.push_back("connect"); };
    cs.OnDisconnect = [&](Component*, CustomWinSocket*) { events.push_back("disconnect"); };
    cs.OnError = [&](Component*, CustomWinSocket*, plat::TErrorEvent e, int& code) {
      events.push_back("error " + std::to_string(int(e)) + " " + std::to_string(code));
      if (c.clear) code = 0;
    };
    cs.Address = c.address;
    cs.Host = c.host;
    cs.Port = port;
    cs.Open();
    EXPECT_TRUE(pump_until([&] { return !events.empty(); }));
    testsupport::PumpFor(50);
    EXPECT_EQ(events, std::vector<std::string>{"error " + std::to_string(int(c.event)) + " " +
                                               std::to_string(c.code)});
    EXPECT_FALSE(cs.Active());
    if (c.clear) {
      EXPECT_TRUE(shown.texts.empty());
    } else {
      ASSERT_EQ(shown.texts.size(), 1u);
      EXPECT_NE(shown.texts[0].find("(" + std::to_string(c.code) + ")"), std::string::npos)
          << shown.texts[0];
    }
  }
  close(closed);
}

TEST(ServerSocketTest, AcceptsClientsSendsToEachAndReportsTheirEnd) {
  plat::ServerSocket ss;
  std::vector<std::string> events;
  auto tagged = [&](const char* what) {
    return [&events, what](Component*, CustomWinSocket* s) {
      events.push_back(std::string(what) + " " + std::to_string(s->RemotePort()));
    };
  };
  ss.OnListen = [&](Component*, plat::ServerWinSocket*) { events.push_back("listen"); };
  ss.OnAccept = tagged("accept");
  ss.OnClientConnect = tagged("connect");
  ss.OnClientDisconnect = tagged("disconnect");
  ss.OnClientRead = [&](Component*, CustomWinSocket* s) {
    events.push_back("read " + std::to_string(s->RemotePort()) + " " + s->ReceiveText());
  };
  ss.Port = 0;
  ss.Open();
  ASSERT_TRUE(ss.Active());
  const int port = ss.Socket()->LocalPort();
  ASSERT_GT(port, 0);

  const int a = TcpConnect(port);
  ASSERT_GE(a, 0);
  const std::string pa = std::to_string(LocalPort(a));
  ASSERT_TRUE(pump_until([&] { return has(events, "connect " + pa); }));
  const int b = TcpConnect(port);
  ASSERT_GE(b, 0);
  const std::string pb = std::to_string(LocalPort(b));
  ASSERT_TRUE(pump_until([&] { return has(events, "connect " + pb); }));
  EXPECT_EQ(events, (std::vector<std::string>{"listen", "accept " + pa, "connect " + pa,
                                              "accept " + pb, "connect " + pb}));
  ASSERT_EQ(ss.Socket()->ActiveConnections(), 2);

  for (int i = 0; i < ss.Socket()->ActiveConnections(); ++i)
    EXPECT_EQ(ss.Socket()->Connections(i)->SendText("to all"), 6);
  for (int fd : {a, b}) {
    const auto r = read_stream(fd, 6);
    EXPECT_EQ(std::string(r.begin(), r.end()), "to all");
  }

  ASSERT_TRUE(write_all(a, reinterpret_cast<const uint8_t*>("from a"), 6));
  EXPECT_TRUE(pump_until([&] { return has(events, "read " + pa + " from a"); }));

  close(a);
  ASSERT_TRUE(pump_until([&] { return has(events, "disconnect " + pa); }));
  ASSERT_EQ(ss.Socket()->ActiveConnections(), 1);
  EXPECT_EQ(std::to_string(ss.Socket()->Connections(0)->RemotePort()), pb);

  plat::ServerSocket other;
  other.Port = port;
  try {
    other.Open();
    ADD_FAILURE() << "a second listener on the port";
  } catch (const plat::ESocketError& e) {
    EXPECT_EQ(e.ErrorCode(), 10048);
  }
  EXPECT_FALSE(other.Active());

  // Closing the server ends the remaining connection.
  ss.Close();
  EXPECT_FALSE(ss.Active());
  EXPECT_EQ(events.back(), "disconnect " + pb);
  EXPECT_EQ(ss.Socket()->ActiveConnections(), 0);
  std::atomic<bool> eof{false};
  std::thread reader([&] { eof = read_stream(b, SIZE_MAX).empty(); });
  pump_until([&] { return eof.load(); });
  reader.join();
  EXPECT_TRUE(eof);
  close(b);
}

TEST(SocketSendTest, MultiMegabyteSendToASlowReaderArrivesWholeDespiteClose) {
  const auto data = pattern(8u << 20, 7);
  // Each case sends the data on its fresh connection and closes it at once.
  enum Side { kClientComponent, kServerConnection };
  for (Side side : {kClientComponent, kServerConnection}) {
    SCOPED_TRACE(side == kClientComponent ? "client" : "server connection");
    std::vector<uint8_t> got;
    std::atomic<bool> peer_done{false};
    auto slow_reader = [&](int fd) {
      usleep(200000);  // let the sender's buffers fill
      got = read_stream(fd, SIZE_MAX, 4096, 100);
      close(fd);
      peer_done = true;
    };
    int disconnects = 0;
    auto send_and_close = [&](Component*, CustomWinSocket* s) {
      EXPECT_EQ(s->SendBuf(data.data(), int(data.size())), int(data.size()));
      s->Close();
    };
    auto count_disconnect = [&](Component*, CustomWinSocket*) { ++disconnects; };
    std::thread peer;
    plat::ClientSocket cs;
    plat::ServerSocket ss;
    int lfd = -1;
    if (side == kClientComponent) {
      int port = 0;
      lfd = tcp_listener(&port);
      peer = std::thread([&, lfd] { slow_reader(accept_one(lfd)); });
      cs.OnConnect = send_and_close;
      cs.OnDisconnect = count_disconnect;
      cs.Address = "127.0.0.1";
      cs.Port = port;
      cs.Open();
    } else {
      ss.OnClientConnect = send_and_close;
      ss.OnClientDisconnect = count_disconnect;
      ss.Open();
      const int port = ss.Socket()->LocalPort();
      peer = std::thread([&, port] { slow_reader(TcpConnect(port)); });
    }
    EXPECT_TRUE(pump_until([&] { return peer_done.load(); }));
    peer.join();
    if (lfd >= 0) close(lfd);
    EXPECT_EQ(disconnects, 1);
    EXPECT_EQ(got.size(), data.size());
    EXPECT_TRUE(got == data);
  }
}

TEST(SocketEndTest, APeersResetIsAnErrorBeforeTheDisconnect) {
  // The peer sends three bytes and resets; each side shows the bytes, the
  // error 10054 and then the end of the connection.
  auto reset = [](int fd) {
    linger l{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    write_all(fd, reinterpret_cast<const uint8_t*>("abc"), 3);
    close(fd);
  };
  std::vector<std::string> events;
  auto on_read = [&](Component*, CustomWinSocket* s) {
    events.push_back("read " + s->ReceiveText());
  };
  auto on_end = [&](Component*, CustomWinSocket* s) {
    events.push_back("disconnect");
    EXPECT_FALSE(s->Connected());
  };
  auto on_error = [&](Component*, CustomWinSocket*, plat::TErrorEvent, int& code) {
    events.push_back("error " + std::to_string(code));
    code = 0;
  };
  const std::vector<std::string> expected = {"read abc", "error 10054", "disconnect"};
  {
    SCOPED_TRACE("client");
    int port = 0;
    const int lfd = tcp_listener(&port);
    plat::ClientSocket cs;
    cs.OnRead = on_read;
    cs.OnDisconnect = on_end;
    cs.OnError = on_error;
    cs.Address = "127.0.0.1";
    cs.Port = port;
    cs.Open();
    reset(accept_one(lfd));
    EXPECT_TRUE(pump_until([&] { return has(events, "disconnect"); }));
    EXPECT_EQ(events, expected);
    EXPECT_FALSE(cs.Active());
    close(lfd);
  }
  events.clear();
  {
    SCOPED_TRACE("server connection");
    plat::ServerSocket ss;
    bool connected = false;
    ss.OnClientConnect = [&](Component*, CustomWinSocket*) { connected = true; };
    ss.OnClientRead = on_read;
    ss.OnClientDisconnect = on_end;
    ss.OnClientError = on_error;
    ss.Open();
    const int fd = TcpConnect(ss.Socket()->LocalPort());
    ASSERT_TRUE(pump_until([&] { return connected; }));
    reset(fd);
    EXPECT_TRUE(pump_until([&] { return has(events, "disconnect"); }));
    EXPECT_EQ(events, expected);
    EXPECT_EQ(ss.Socket()->ActiveConnections(), 0);
  }
}

TEST(UdpClientTest, SendsToItsPeerAndReceivesFromAnySender) {
  int pport = 0, qport = 0;
  const int p = BoundSocket(SOCK_DGRAM, &pport);
  const int q = BoundSocket(SOCK_DGRAM, &qport);
  ASSERT_GE(p, 0);
  ASSERT_GE(q, 0);

  plat::UdpClient c;
  struct Read {
    std::string data, peer_ip, ip;
    int peer_port, port;
  };
  std::vector<Read> reads;
  c.OnUDPRead = [&](Component* sender, const QByteArray& d, plat::UdpBinding* b) {
    EXPECT_EQ(sender, &c);
    reads.push_back({d.toStdString(), b->PeerIP(), b->IP(), b->PeerPort(), b->Port()});
    // Answer the sender, as the window's auto-reply does.
    b->SendTo(b->PeerIP(), b->PeerPort(), d.constData(), int(d.size()));
  };
  c.Host = "127.0.0.1";
  c.Port = pport;
  c.Open();
  ASSERT_TRUE(c.Active());
  const int cport = c.Binding()->Port();

  c.Send("ping");
  int from = 0;
  EXPECT_EQ(recv_datagram(p, &from), "ping");
  EXPECT_EQ(from, cport);

  send_datagram(p, cport, "pong");
  send_datagram(q, cport, "other");
  ASSERT_TRUE(pump_until([&] { return reads.size() == 2; }));
  EXPECT_EQ(reads[0].data, "pong");
  EXPECT_EQ(reads[0].peer_ip, "127.0.0.1");
  EXPECT_EQ(reads[0].peer_port, pport);
  EXPECT_EQ(reads[0].ip, "0.0.0.0");
  EXPECT_EQ(reads[0].port, cport);
  EXPECT_EQ(reads[1].data, "other");
  EXPECT_EQ(reads[1].peer_port, qport);
  EXPECT_EQ(recv_datagram(p), "pong");
  EXPECT_EQ(recv_datagram(q), "other");

  // Too large for one datagram.
  const std::vector<char> big(102400, 'x');
  try {
    c.SendBuffer(big.data(), int(big.size()));
    ADD_FAILURE() << "an oversized datagram went out";
  } catch (const plat::ESocketError& e) {
    EXPECT_EQ(e.ErrorCode(), 10040);
  }
  c.Close();
  EXPECT_FALSE(c.Active());
  EXPECT_THROW(c.Send("x"), plat::ESocketError);
  close(p);
  close(q);
}

TEST(UdpServerTest, AnswersTheLastSender) {
  plat::UdpServer srv;
  srv.Bindings = {{"", 0}};
  std::string last_ip;
  int last_port = 0;
  std::vector<std::string> got;
  srv.OnUDPRead = [&](Component*, const QByteArray& d, plat::UdpBinding* b) {
    last_ip = b->PeerIP();
    last_port = b->PeerPort();
    got.push_back(d.toStdString());
  };
  srv.Open();
  ASSERT_EQ(srv.BindingCount(), 1);
  const int port = srv.Binding(0)->Port();
  ASSERT_GT(port, 0);

  // Nobody has sent yet: no target.
  try {
    srv.Send(last_ip, last_port, "x");
    ADD_FAILURE() << "a datagram without a target";
  } catch (const plat::ESocketError& e) {
    EXPECT_EQ(e.ErrorCode(), 10039);
  }

  int aport = 0, bport = 0;
  const int a = BoundSocket(SOCK_DGRAM, &aport);
  const int b = BoundSocket(SOCK_DGRAM, &bport);
  send_datagram(a, port, "from a");
  ASSERT_TRUE(pump_until([&] { return got.size() == 1; }));
  send_datagram(b, port, "from b");
  ASSERT_TRUE(pump_until([&] { return got.size() == 2; }));
  EXPECT_EQ(got, (std::vector<std::string>{"from a", "from b"}));
  EXPECT_EQ(last_port, bport);

  srv.Send(last_ip, last_port, "answer");
  EXPECT_EQ(recv_datagram(b), "answer");
  char buf[16];
  EXPECT_LT(recv(a, buf, sizeof buf, MSG_DONTWAIT), 0);  // loopback delivers at once

  plat::UdpServer other;
  other.DefaultPort = port;
  try {
    other.Open();
    ADD_FAILURE() << "a second binding on the port";
  } catch (const plat::ESocketError& e) {
    EXPECT_EQ(e.ErrorCode(), 10048);
  }
  EXPECT_FALSE(other.Active());
  close(a);
  close(b);
}

}  // namespace
