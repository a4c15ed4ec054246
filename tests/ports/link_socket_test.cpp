#include <gtest/gtest.h>

#include <QCoreApplication>

#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/msg/message.h"
#include "ports/link_socket.h"
#include "tests/support/loopback.h"
#include "tests/support/pump.h"
#include "tests/support/scoped.h"

using namespace ports;

namespace {

struct Seen {
  std::string what;
  TSocket socket;
  int error;
};

// Records every notification through the component's events.
struct Recorder {
  TLinkSocket sock{nullptr};
  std::vector<Seen> seen;
  Recorder() {
    auto rec = [this](const char* w) {
      return [this, w](TLinkSocket*, TSocket s) { seen.push_back({w, s, 0}); };
    };
    sock.OnSockAccept = rec("accept");
    sock.OnSockConnect = rec("connect");
    sock.OnSockClose = rec("close");
    sock.OnSockRead = rec("read");
    sock.OnSockWrite = rec("write");
    sock.OnSockError = [this](TLinkSocket*, TSocket s, int e) { seen.push_back({"error", s, e}); };
  }
  bool wait_for(const std::string& what, TSocket s) {
    return testsupport::PumpUntil([&] { return has(what, s); }, 5000);
  }
  bool has(const std::string& what, TSocket s) const {
    for (auto& e : seen)
      if (e.what == what && e.socket == s) return true;
    return false;
  }
};

using testsupport::LocalPort;
using testsupport::Loopback;

TEST(SocketLayer, StartsVersionOneOneAndLoadsEveryEntry) {
  TLinkSocket s(nullptr);
  EXPECT_EQ(s.StartupError, 0);
  EXPECT_NE(s.NotifyWindow(), 0u);
  EXPECT_NE(SocketFuncs.WSAAsyncSelect, nullptr);
  EXPECT_NE(SocketFuncs.WSAAsyncGetHostByAddr, nullptr);
}

TEST(SocketLayer, MissingLibraryFailsEveryOperationWithItsReason) {
  UnloadSocketEntryPoints();
  SetSocketLibraryName("NOSUCHLIB");
  {
    TLinkSocket s(nullptr);
    EXPECT_EQ(s.StartupError, 9002);
    try {
      s.SockCreate();
      FAIL() << "no exception";
    } catch (const ELinkSocketException& e) {
      EXPECT_EQ(e.ErrorCode, 9002);
      EXPECT_EQ(e.Message(), "Winsock not initialized - Error loading Winsock DLL");
    }
  }
  SetSocketLibraryName("WSOCK32");
  UnloadSocketEntryPoints();
  TLinkSocket again(nullptr);
  EXPECT_EQ(again.StartupError, 0);
}

TEST(SocketLayer, AnotherVersionFailsWithItsCodeButKeepsTheWindow) {
  SetRequestedSocketVersion(0x0202);
  TLinkSocket s(nullptr);
  SetRequestedSocketVersion(0x0101);
  EXPECT_EQ(s.StartupError, 9003);
  EXPECT_NE(s.NotifyWindow(), 0u);
  try {
    s.LastSocketError();
    FAIL() << "no exception";
  } catch (const ELinkSocketException& e) {
    EXPECT_EQ(e.Message(), "Winsock not initialized - Incorrect version of Winsock");
  }
}

TEST(SocketLayer, AddressesAndServices) {
  TLinkSocket s(nullptr);
  struct Case {
    const char* text;
    uint32_t expect;
  } cases[] = {
      {"127.0.0.1", htonl(0x7F000001)},
      {"192.168.100.100", htonl(0xC0A86464)},
      {"192.168.100.1001", 0xFFFFFFFFu},  // not a 15-character prefix
      {"localhost", 0xFFFFFFFFu},
      {"1.2.3", 0xFFFFFFFFu},
      {"1.2.3.4.", 0xFFFFFFFFu},
      {"", 0xFFFFFFFFu},
  };
  for (const auto& c : cases) EXPECT_EQ(s.ParseDottedAddress(c.text), c.expect) << c.text;
  EXPECT_EQ(s.ResolveHostName("localhost"), htonl(0x7F000001));
  EXPECT_EQ(s.ResolveHostName("no-such-host.invalid"), 0u);
  EXPECT_EQ(s.ResolveServicePort("telnet"), 23);
  EXPECT_EQ(s.ResolveServicePort("no-such-service"), 0);
}

TEST(SocketLayer, ConnectAcceptReadAndCloseArriveAsNotifications) {
  Recorder server, client;
  TSocket listener = server.sock.SockCreate();
  int on = -1;
  ASSERT_EQ(server.sock.SockSetOption(listener, 0xFFFF, 4, &on, 4), 0);
  ASSERT_EQ(server.sock.SockBind(listener, Loopback(0)), 0);
  ASSERT_EQ(server.sock.SockSelectEvents(listener, 59), 0);
  ASSERT_EQ(server.sock.SockListen(listener, 5), 0);

  TSocket c = client.sock.SockCreate();
  ASSERT_EQ(client.sock.SockSelectEvents(c, 59), 0);
  int r = client.sock.SockConnect(c, Loopback(LocalPort(listener)));
  EXPECT_TRUE(r == 0 || client.sock.LastSocketError() == 10035);
  EXPECT_FALSE(client.has("error", c));  // would-block is silent

  ASSERT_TRUE(client.wait_for("connect", c));
  ASSERT_TRUE(server.wait_for("accept", listener));
  sockaddr_in peer{};
  TSocket a = server.sock.SockAccept(listener, peer);
  ASSERT_GE(a, 0);
  EXPECT_EQ(peer.sin_addr.s_addr, htonl(INADDR_LOOPBACK));

  // The accepted socket inherits the listener's selection.
  ASSERT_EQ(client.sock.SockSend(c, "hello", 5, 0), 5);
  ASSERT_TRUE(server.wait_for("read", a));
  char buf[16];
  ASSERT_EQ(server.sock.SockReceive(a, buf, sizeof buf, 0), 5);
  EXPECT_EQ(std::string(buf, 5), "hello");

  // Read is reported once until a receive re-arms it.
  size_t reads = 0;
  ASSERT_EQ(client.sock.SockSend(c, "ab", 2, 0), 2);
  plat::pump_while([] { return true; }, 200);
  for (auto& e : server.seen) reads += e.what == "read";
  EXPECT_EQ(reads, 2u);

  // The close comes after the data that preceded it has been read.
  client.sock.SockClose(c);
  plat::pump_while([] { return true; }, 100);
  EXPECT_FALSE(server.has("close", a));
  EXPECT_EQ(server.sock.SockReceive(a, buf, sizeof buf, 0), 2);
  ASSERT_TRUE(server.wait_for("close", a));
  EXPECT_EQ(server.sock.SockReceive(a, buf, sizeof buf, 0), 0);
  server.sock.SockClose(a);
  server.sock.SockClose(listener);
}

TEST(SocketLayer, RefusedConnectReportsTheErrorOnly) {
  Recorder client;
  // A port that nobody listens on: bind one, close it.
  TSocket probe = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a = Loopback(0);
  ::bind(probe, reinterpret_cast<sockaddr*>(&a), sizeof a);
  uint16_t port = LocalPort(probe);
  ::close(probe);

  TSocket c = client.sock.SockCreate();
  ASSERT_EQ(client.sock.SockSelectEvents(c, 59), 0);
  client.sock.SockConnect(c, Loopback(port));
  ASSERT_TRUE(client.wait_for("error", c));
  EXPECT_EQ(client.seen.back().error, 10061);
  EXPECT_FALSE(client.has("connect", c));
  client.sock.SockClose(c);
}

TEST(SocketLayer, EventsOfAClosedSocketAreDropped) {
  Recorder server;
  TSocket listener = server.sock.SockCreate();
  server.sock.SockBind(listener, Loopback(0));
  server.sock.SockSelectEvents(listener, 59);
  server.sock.SockListen(listener, 5);
  TSocket c = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a = Loopback(LocalPort(listener));
  ASSERT_EQ(::connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  // Let the accept event be queued, then close before it is delivered.
  QCoreApplication::processEvents();
  server.sock.SockClose(listener);
  plat::pump_while([] { return true; }, 200);
  for (auto& e : server.seen) EXPECT_NE(e.socket, listener) << e.what;
  ::close(c);
}

TEST(SocketLayer, AnErrorWithAnEventBitReachesOnlyNotifyErrorAndBaseRaises) {
  Recorder r;
  plat::send_message(r.sock.NotifyWindow(), WM_SOCKET_EVENT, 7, (10054 << 16) | 1);
  ASSERT_EQ(r.seen.size(), 1u);
  EXPECT_EQ(r.seen[0].what, "error");
  EXPECT_EQ(r.seen[0].error, 10054);

  TLinkSocket bare(nullptr);
  testsupport::ShownErrors shown;
  plat::send_message(bare.NotifyWindow(), WM_SOCKET_EVENT, 7, 10061 << 16);
  plat::pump_while([&] { return shown.texts.empty(); }, 2000);
  ASSERT_EQ(shown.texts.size(), 1u);
  EXPECT_EQ(shown.texts[0], "The attempt to connect was forcibly refused");
  EXPECT_EQ(plat::send_message(bare.NotifyWindow(), WM_QUERYENDSESSION), 1);
}

}  // namespace
