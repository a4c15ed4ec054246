#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "platform/msg/message.h"
#include "ports/link_wnport.h"
#include "ports/link_wnsock.h"
#include "tests/support/loopback.h"
#include "tests/support/pump.h"

using namespace ports;

namespace {

using testsupport::FreePort;
using testsupport::Listener;
using testsupport::TcpConnect;

// Everything runs on loopback: waits are short.
bool pump_until(const std::function<bool()>& done, int ms = 5000) {
  return testsupport::PumpUntil(done, ms);
}

// Reads from a peer descriptor while serving messages, until n bytes came.
std::string read_peer(int fd, size_t n, int ms = 5000) {
  std::string got;
  pump_until(
      [&] {
        char buf[65536];
        pollfd p{fd, POLLIN, 0};
        while (::poll(&p, 1, 0) > 0) {
          ssize_t r = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
          if (r <= 0) break;
          got.append(buf, size_t(r));
        }
        return got.size() >= n;
      },
      ms);
  return got;
}

// A TCP port that collects what arrives through OnTriggerAvail.
struct Port {
  TLinkWinsockPort port{nullptr};
  std::string received;
  int connects = 0, disconnects = 0;
  std::vector<int> errors;
  std::vector<uint32_t> accepted;
  bool accept_answer = true;
  Port() {
    port.SetDeviceLayer(dlWinsock);
    port.SetWsTelnet(false);
    port.SetAutoOpen(false);
    port.OnTriggerAvail = [this](TLinkCustomComPort* cp, uint16_t count) {
      std::string buf(count, '\0');
      cp->ReadBytes(buf.data(), count);
      received += buf;
    };
    port.OnWsConnect = [this](plat::Component*) { ++connects; };
    port.OnWsDisconnect = [this](plat::Component*) { ++disconnects; };
    port.OnWsError = [this](TLinkCustomWinsockPort*, int e) { errors.push_back(e); };
    port.OnWsAccept = [this](TLinkCustomWinsockPort*, uint32_t addr, bool& ok) {
      accepted.push_back(addr);
      ok = accept_answer;
    };
  }
};

std::string random_bytes(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = char(rng());
  return s;
}

TEST(TcpPort, ClientCarriesBytesBothWaysWithoutLoss) {
  Listener server;
  Port p;
  p.port.SetWsAddress(" 127.0.0.1 ");
  EXPECT_EQ(p.port.WsAddress(), "127.0.0.1");
  p.port.SetWsPort(std::to_string(server.port));
  p.port.SetOpen(true);
  int peer = server.AcceptOne();
  ASSERT_GE(peer, 0);
  ASSERT_TRUE(pump_until([&] { return p.connects == 1; }));
  EXPECT_TRUE(p.port.WsConnected());

  const std::string in = random_bytes(300000, 1);
  size_t sent = 0;
  ASSERT_TRUE(pump_until(
      [&] {
        if (sent < in.size()) {
          ssize_t r = ::send(peer, in.data() + sent, in.size() - sent, MSG_DONTWAIT);
          if (r > 0) sent += size_t(r);
        }
        return p.received.size() >= in.size();
      },
      20000));
  EXPECT_TRUE(p.received == in);

  const std::string out = random_bytes(100000, 2);
  size_t written = 0;
  std::string echoed;
  ASSERT_TRUE(pump_until(
      [&] {
        while (written < out.size()) {
          uint32_t n = std::min<uint32_t>(p.port.OutputFree(), uint32_t(out.size() - written));
          if (!n || p.port.WriteBytes(out.data() + written, n) != 0) break;
          written += n;
        }
        char buf[65536];
        ssize_t r = ::recv(peer, buf, sizeof buf, MSG_DONTWAIT);
        if (r > 0) echoed.append(buf, size_t(r));
        return echoed.size() >= out.size();
      },
      20000));
  EXPECT_TRUE(echoed == out);

  // The peer closing closes a client port.
  ::close(peer);
  ASSERT_TRUE(pump_until([&] { return !p.port.Open(); }));
  EXPECT_EQ(p.disconnects, 1);
}

TEST(TcpPort, DataAndTimerTriggersFireOnTcp) {
  Listener server;
  Port p;
  p.port.SetWsAddress("localhost");
  p.port.SetWsPort(std::to_string(server.port));
  std::vector<uint16_t> fired, timers;
  p.port.OnTriggerData = [&](TLinkCustomComPort*, uint16_t h) { fired.push_back(h); };
  p.port.OnTriggerTimer = [&](TLinkCustomComPort*, uint16_t h) { timers.push_back(h); };
  p.port.SetOpen(true);
  int rz = p.port.CreateMatchTrigger("rz\r", false);
  int timer = p.port.CreateTimerTrigger();
  p.port.StartTimerTrigger(uint16_t(timer), 2, true);
  int peer = server.AcceptOne();
  ASSERT_TRUE(pump_until([&] { return p.connects == 1; }));
  ASSERT_EQ(::send(peer, "abc r", 5, 0), 5);
  ASSERT_TRUE(pump_until([&] { return p.received.size() == 5; }));
  ASSERT_EQ(::send(peer, "z\rzz", 4, 0), 4);
  ASSERT_TRUE(pump_until([&] { return !fired.empty() && !timers.empty(); }));
  EXPECT_EQ(fired, std::vector<uint16_t>{uint16_t(rz)});
  EXPECT_EQ(timers, std::vector<uint16_t>{uint16_t(timer)});
  ::close(peer);
}

TEST(TcpPort, ServerTakesOneClientAtATimeAndSurvivesDisconnectsAndResets) {
  Port p;
  uint16_t port = FreePort();
  p.port.SetWsMode(wsServer);
  p.port.SetWsPort(std::to_string(port));
  p.port.SetOpen(true);

  int a = TcpConnect(port);
  ASSERT_GE(a, 0);
  ASSERT_TRUE(pump_until([&] { return p.accepted.size() == 1; }));
  EXPECT_EQ(p.accepted[0], htonl(INADDR_LOOPBACK));

  // A second client is accepted and closed at once; the first is unaffected.
  int b = TcpConnect(port);
  ASSERT_GE(b, 0);
  char c;
  pump_until([&] { return ::recv(b, &c, 1, MSG_DONTWAIT) == 0; });
  EXPECT_EQ(::recv(b, &c, 1, MSG_DONTWAIT), 0);
  ::close(b);
  ASSERT_EQ(::send(a, "hi", 2, 0), 2);
  ASSERT_TRUE(pump_until([&] { return p.received == "hi"; }));
  ASSERT_EQ(p.port.WriteBytes("yo", 2), 0);
  EXPECT_EQ(read_peer(a, 2), "yo");

  // A client that goes away: the port stays open and listening.
  ::close(a);
  ASSERT_TRUE(pump_until([&] { return p.disconnects == 1; }));
  EXPECT_TRUE(p.port.Open());

  // A client that resets: handled like a close.
  int r = TcpConnect(port);
  ASSERT_TRUE(pump_until([&] { return p.accepted.size() == 2; }));
  ASSERT_EQ(::send(r, "x", 1, 0), 1);
  ASSERT_TRUE(pump_until([&] { return p.received == "hix"; }));
  linger lg{1, 0};
  setsockopt(r, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
  ::close(r);
  ASSERT_TRUE(pump_until([&] { return p.disconnects == 2; }));
  EXPECT_TRUE(p.port.Open());

  // Later clients are accepted normally.
  int d = TcpConnect(port);
  ASSERT_TRUE(pump_until([&] { return p.accepted.size() == 3; }));
  ASSERT_EQ(::send(d, "ok", 2, 0), 2);
  ASSERT_TRUE(pump_until([&] { return p.received == "hixok"; }));
  ::close(d);
  ASSERT_TRUE(pump_until([&] { return p.disconnects == 3; }));

  p.port.SetOpen(false);
  EXPECT_EQ(p.disconnects, 4);  // the client, then the close with none connected
}

TEST(TcpPort, RefusedAcceptClosesTheClientAndKeepsListening) {
  Port p;
  p.accept_answer = false;
  uint16_t port = FreePort();
  p.port.SetWsMode(wsServer);
  p.port.SetWsPort(std::to_string(port));
  p.port.SetOpen(true);
  int a = TcpConnect(port);
  char c;
  ASSERT_TRUE(pump_until([&] { return ::recv(a, &c, 1, MSG_DONTWAIT) == 0; }));
  ::close(a);
  p.accept_answer = true;
  int b = TcpConnect(port);
  ASSERT_EQ(::send(b, "z", 1, 0), 1);
  ASSERT_TRUE(pump_until([&] { return p.received == "z"; }));
  ::close(b);
}

TEST(TcpPort, RefusedConnectClosesThePortWithoutException) {
  Port p;
  p.port.SetWsAddress("127.0.0.1");
  p.port.SetWsPort(std::to_string(FreePort()));
  p.port.SetOpen(true);
  ASSERT_TRUE(pump_until([&] { return !p.port.Open(); }));
  ASSERT_FALSE(p.errors.empty());
  EXPECT_EQ(p.errors[0], 10061);
}

TEST(TcpPort, SettingsAndOpenFailures) {
  Port p;
  struct Case {
    const char* address;
    const char* port;
    int code;
  } cases[] = {
      {"127.0.0.1", "0", 9005},
      {"127.0.0.1", "70000", 9005},
      {"127.0.0.1", "no-such-service", 9005},
      {"", "23", 10039},
      {"192.168.100.1001", "23", 9007},
  };
  p.port.OnWsError = nullptr;
  for (const auto& c : cases) {
    p.port.SetWsAddress(c.address);
    p.port.SetWsPort(c.port);
    try {
      p.port.SetOpen(true);
      ADD_FAILURE() << c.address << ":" << c.port << " opened";
    } catch (const ELinkSocketException& e) {
      EXPECT_EQ(e.ErrorCode, c.code) << c.address << ":" << c.port;
    }
    EXPECT_FALSE(p.port.Open());
  }
  // With an error handler the unresolvable address goes to it instead.
  std::vector<int> errs;
  p.port.OnWsError = [&](TLinkCustomWinsockPort*, int e) { errs.push_back(e); };
  p.port.SetWsAddress("no-such-host.invalid");
  p.port.SetWsPort("telnet");
  EXPECT_NO_THROW(p.port.SetOpen(true));
  EXPECT_FALSE(p.port.Open());
  EXPECT_EQ(errs, std::vector<int>{9007});

  const auto& locals = p.port.WsLocalAddresses();
  EXPECT_NE(std::find(locals.begin(), locals.end(), "127.0.0.1"), locals.end());
}

TEST(TcpPort, SettersRefuseWhileOpen) {
  Port p;
  p.port.SetWsMode(wsServer);
  p.port.SetWsPort(std::to_string(FreePort()));
  p.port.SetOpen(true);
  ASSERT_TRUE(p.port.Open());
  for (auto set : std::vector<std::function<void()>>{
           [&] { p.port.SetWsPort("24"); }, [&] { p.port.SetWsAddress("x"); },
           [&] { p.port.SetWsMode(wsClient); }}) {
    try {
      set();
      ADD_FAILURE() << "changed while open";
    } catch (const ELinkSocketException& e) {
      EXPECT_EQ(e.ErrorCode, 9006);
      EXPECT_EQ(e.Message(), "Cannot change parameter while socket is connected");
    }
  }
  p.port.SetOpen(false);
}

TEST(TcpPort, TelnetModeAnswersOptionsAndFiltersTheStream) {
  Listener server;
  Port p;
  p.port.SetWsTelnet(true);
  p.port.SetWsAddress("127.0.0.1");
  p.port.SetWsPort(std::to_string(server.port));
  p.port.SetOpen(true);
  int peer = server.AcceptOne();
  ASSERT_TRUE(pump_until([&] { return p.connects == 1; }));

  const std::string in = std::string("a\xFF\xFF") + "\xFF\xFD\x01" + std::string("b\r\0c", 4) +
                         "\xFF\xFA\x18\x01\xFF\xF0" + "\xFF\xFB\x03" + "d";
  ASSERT_EQ(::send(peer, in.data(), in.size(), 0), ssize_t(in.size()));
  ASSERT_TRUE(pump_until([&] { return p.received.size() >= 6; }));
  EXPECT_EQ(p.received, std::string("a\xFF") + "b\rcd");
  const std::string answers = std::string("\xFF\xFC\x01") + "\xFF\xFA\x18" + std::string(1, '\0') +
                              "vt100\xFF\xF0" + "\xFF\xFD\x03";
  EXPECT_EQ(read_peer(peer, answers.size()), answers);

  ASSERT_EQ(p.port.WriteBytes("x\xFFy\rz\r\n", 7), 0);
  const std::string expect = std::string("x\xFF\xFFy\r") + std::string(1, '\0') + "z\r\n";
  EXPECT_EQ(read_peer(peer, expect.size()), expect);
  ::close(peer);
}

TEST(TcpPort, ClosingFromInsideItsOwnHandlersIsSafe) {
  Listener server;
  Port p;
  p.port.SetWsAddress("127.0.0.1");
  p.port.SetWsPort(std::to_string(server.port));
  int avail_calls = 0;
  p.port.OnTriggerAvail = [&](TLinkCustomComPort* cp, uint16_t) {
    ++avail_calls;
    cp->SetOpen(false);
  };
  p.port.SetOpen(true);
  int peer = server.AcceptOne();
  ASSERT_TRUE(pump_until([&] { return p.connects == 1; }));
  std::string flood(200000, 'x');
  ::send(peer, flood.data(), flood.size(), MSG_DONTWAIT);
  ASSERT_TRUE(pump_until([&] { return !p.port.Open() && p.port.PortState() == psClosed; }));
  EXPECT_EQ(avail_calls, 1);
  plat::pump_while([] { return true; }, 100);
  ::close(peer);

  // And from the disconnect event of a server port.
  Port s;
  uint16_t port = FreePort();
  s.port.SetWsMode(wsServer);
  s.port.SetWsPort(std::to_string(port));
  s.port.OnWsDisconnect = [&](plat::Component*) { s.port.SetOpen(false); };
  s.port.SetOpen(true);
  int c = TcpConnect(port);
  ASSERT_TRUE(pump_until([&] { return s.accepted.size() == 1; }));
  ::close(c);
  ASSERT_TRUE(pump_until([&] { return s.port.PortState() == psClosed; }));
}

}  // namespace
