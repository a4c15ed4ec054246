// Script events raised by the window's handlers: network data with their
// addresses as stored words and ports in host order, the send events, the
// close event, the capture events' addresses.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>

#include "commwin/script_adapter.h"
#include "platform/net/socket_components.h"
#include "platform/net/udp_components.h"
#include "platform/ui/std_ctrls.h"
#include "platform/ui/syn_memo.h"
#include "tests/app/script_fixture.h"
#include "tests/commwin/window_fixture.h"
#include "tests/support/loopback.h"

namespace apptest {
namespace {

using commwin::Tmainfm;
using wintest::Socat;
using wintest::SocatTcpServer;
using wintest::ConnectClientTo;

// Each network event prints its words: low byte and high byte of each address,
// the ports, the data.
const char* kNetEvents =
    "int printf(char *f, ...);\n"
    "void RecvTcpData(unsigned li, int lp, unsigned pi, int pp, char *d, int n){\n"
    "  printf(\"tcp %u.%u:%d %u.%u:%d %.*s\", li & 255, li >> 24, lp, pi & 255, pi >> 24, pp, n, d); }\n"
    "void RecvUdpData(unsigned li, int lp, unsigned pi, int pp, char *d, int n){\n"
    "  printf(\"udp %u.%u:%d %u.%u:%d %.*s\", li & 255, li >> 24, lp, pi & 255, pi >> 24, pp, n, d); }\n"
    "void CapTcpData(unsigned si, int sp, unsigned di, int dp, char *d, int n){\n"
    "  printf(\"cap %u.%u:%d %u.%u:%d %.*s\", si & 255, si >> 24, sp, di & 255, di >> 24, dp, n, d); }\n"
    "void BeforeSend(void){ printf(\"before\"); }\n"
    "void AfterSend(void){ printf(\"after\"); }\n"
    "int main(){ return 0; }\n";

class ScriptEventsTest : public ScriptAppTest {
 protected:
  void SetUp() override {
    ScriptAppTest::SetUp();
    if (HasFatalFailure()) return;
    w->RunScriptText(kNetEvents);
    w->mmoLuaOutput->Lines()->Clear();
  }
  void Mode(const char* caption) {
    w->cxCombMode->SetItemIndex(w->cxCombMode->Items()->IndexOf(U(caption)));
    ASSERT_EQ(w->ModeCaption, U(caption));
  }
  bool OutHas(const QString& s) {
    return wait_for([&] { return Output().contains(s); });
  }
};

TEST_F(ScriptEventsTest, TcpDataAsClientAndAsServer) {
  if (!wintest::have_socat()) GTEST_SKIP() << "socat is not installed";
  // Client: local address first, then the peer's.
  Mode("Socket客户端");
  SocatTcpServer server;
  ASSERT_NO_FATAL_FAILURE(ConnectClientTo(w, server));
  ASSERT_TRUE(wait_for([&] { return w->cs1->Socket() && w->cs1->Socket()->Connected(); }));
  const int local = w->cs1->Socket()->LocalPort();
  w->mmoLuaOutput->Lines()->Clear();
  server.Write("abc");
  EXPECT_TRUE(OutHas(QStringLiteral("tcp 127.1:%1 127.1:%2 abc").arg(local).arg(server.port)))
      << Output().join('|').toStdString();

  // Server: the same order, the client as peer.
  w->cxBtnSktCltCloseClick();
  Mode("Socket服务器");
  const int sport = testsupport::FreePort();
  w->combSktSrvPort->SetText(QString::number(sport));
  w->cxBtnStartListenClick();
  Socat client({QStringLiteral("STDIO"), QStringLiteral("TCP:127.0.0.1:%1").arg(sport)});
  ASSERT_TRUE(client.Started());
  ASSERT_TRUE(wait_for([&] { return w->ss1->Socket()->ActiveConnections() == 1; }));
  const int peer = w->ss1->Socket()->Connections(0)->RemotePort();
  w->mmoLuaOutput->Lines()->Clear();
  client.Write("xyz");
  EXPECT_TRUE(OutHas(QStringLiteral("tcp 127.1:%1 127.1:%2 xyz").arg(sport).arg(peer)))
      << Output().join('|').toStdString();
}

TEST_F(ScriptEventsTest, UdpDataAndSendUdpBuffer) {
  Mode("UDP服务器");
  const int port = testsupport::FreePort(SOCK_DGRAM);
  w->combUdpSrvPort->SetText(QString::number(port));
  w->cxBtnStartListen1Click();
  // The peer: a datagram socket on loopback.
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  const int peer = ntohs(a.sin_port);
  sockaddr_in to = a;
  to.sin_port = htons(uint16_t(port));
  ASSERT_EQ(::sendto(fd, "dgram", 5, 0, reinterpret_cast<sockaddr*>(&to), sizeof to), 5);
  EXPECT_TRUE(OutHas(QStringLiteral("udp 0.0:%1 127.1:%2 dgram").arg(port).arg(peer)) ||
              Output().contains(QStringLiteral("udp 127.1:%1 127.1:%2 dgram").arg(port).arg(peer)))
      << Output().join('|').toStdString();

  // SendUdpBuffer: one datagram through the window's UDP client component.
  w->RunScriptText(
      "void SendUdpBuffer(char *h, int p, char *b, int n);\n"
      "int main(){ SendUdpBuffer(\"127.0.0.1\", " + std::to_string(peer) +
      ", \"hello!\", 5); return 0; }\n");
  pollfd p{fd, POLLIN, 0};
  ASSERT_EQ(::poll(&p, 1, 5000), 1);
  char buf[16] = {};
  EXPECT_EQ(::recv(fd, buf, sizeof buf, 0), 5);
  EXPECT_EQ(std::string(buf), "hello");
  ::close(fd);
}

TEST_F(ScriptEventsTest, CaptureAddressesAreStoredWordsWithTheFirstOctetLowest) {
  w->MainScript->CapTcpData("192.168.1.2", 1000, "192.168.1.3", 80, "xy");
  EXPECT_EQ(Output(), QStringList({QStringLiteral("cap 192.2:1000 192.3:80 xy")}));
}

TEST_F(ScriptEventsTest, SendEventsSurroundTheSend) {
  w->combSendData->SetText(QStringLiteral("x"));
  w->btnSendClick();
  const QStringList out = Output();
  ASSERT_EQ(out.size(), 2) << out.join('|').toStdString();
  EXPECT_EQ(out[0], QStringLiteral("before"));
  EXPECT_EQ(out[1], QStringLiteral("after"));
}

TEST_F(ScriptEventsTest, MainFormCloseWhenTheWindowCloses) {
  OpenUpTo(2);
  Tmainfm* second = Win(1);
  second->RunScriptText(
      "#include <stdio.h>\n"
      "void MainFormClose(void){ fclose(fopen(\"closed.txt\", \"w\")); }\n"
      "int main(){ return 0; }\n");
  const uint64_t id = second->Id();
  second->CloseWindow();
  EXPECT_TRUE(wait_for([&] { return !plat::Component::Alive(id); }));
  EXPECT_TRUE(std::filesystem::exists(Home() + "/closed.txt"));
}

}  // namespace
}  // namespace apptest
