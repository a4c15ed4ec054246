// The channel modes of the window against real peers on loopback: socat as
// TCP and UDP client and server and as a shell behind a TCP port, a pty pair
// as the serial device of the proxy.
#include <poll.h>

#include <QApplication>
#include <QFile>
#include <QFontMetrics>
#include <thread>

#include "commwin/daily_record.h"
#include "platform/net/socket_components.h"
#include "platform/net/udp_components.h"
#include "platform/text/gbk.h"
#include "platform/ui/ext_ctrls.h"
#include "platform/ui/list_view.h"
#include "platform/ui/page_control.h"
#include "platform/ui/splitter.h"
#include "platform/ui/status_bar.h"
#include "platform/ui/std_ctrls.h"
#include "platform/ui/syn_memo.h"
#include "platform/ui/text_view.h"
#include "platform/ui/timer.h"
#include "ports/link_port.h"
#include "ports/link_wnport.h"
#include "terminal/ui/link_terminal.h"
#include "commwin/window_terminal.h"
#include "tests/commwin/window_fixture.h"
#include "tests/support/files.h"
#include "tests/support/pty_pair.h"

namespace {

using namespace wintest;
using commwin::Tmainfm;

class ChannelTest : public WindowFixture {
 protected:
  void SetUp() override {
    WindowFixture::SetUp();
    w = std::make_unique<WindowHolder>();
    ASSERT_FALSE(w->window->CreationFailed());
    win = w->window;
    win->cbNewLine1->SetChecked(false);
    win->cbAutoNewLine->SetChecked(true);
  }
  void TearDown() override {
    w.reset();
    WindowFixture::TearDown();
  }
  void Send(const QString& text) {
    win->cmbSendMode->SetItemIndex(0);
    win->combSendData->SetText(text);
    win->btnSendClick();
  }
  // The TCP server mode listening on a free port; returns the port.
  int StartTcpServer() {
    SwitchMode(win, "Socket服务器");
    const int port = FreePort();
    win->combSktSrvPort->SetText(QString::number(port));
    win->cxBtnStartListenClick();
    return port;
  }
  QString ViewText() const { return win->mmoData->Lines()->Text(); }
  bool ViewHas(const QString& s) const { return ViewText().contains(s); }

  std::unique_ptr<WindowHolder> w;
  Tmainfm* win = nullptr;
};

// ---- the mode switch ----

struct ModeCase {
  const char* caption;
  const char* radio;         // checked afterwards; "" keeps the one before
  const char* param_page;    // active page of the parameter area
  const char* ctrls_page;    // active button page
  const char* data_page;     // active data view page
  bool loopback_enabled;
  bool send_panel;
};

TEST_F(ChannelTest, ModeSwitchShowsEachModesPagesAndControls) {
  // The parameter area is 416 wide, more when its texts need more room.
  const int param_width = win->cxPcParam->Width();
  EXPECT_GE(param_width, 416);
  const ModeCase cases[] = {
      {"Socket客户端", "cxRbSktClient", "pnlSktClient", "tsCtrlsSktClient", "tsText", false, true},
      {"串口代理", "cxRbSktClient", "pnlCom1", "tsCtrlsProxy", "tsProxy", false, false},
      {"Socket服务器", "cxRbSktServer", "pnlSktServer", "tsCtrlsSktServer", "tsText", false, true},
      {"UDP客户端", "cxRbUdpClient", "pnlUdpClient", "tsCtrlsUdpClient", "tsText", false, true},
      {"UDP服务器", "cxRbUdpServer", "pnlUdpServer", "tsCtrlsUdpServer", "tsText", false, true},
      {"Telnet客户端", "cxRbTelnetClient", "pnlTelnetClient", "tsCtrlsTelnet", "tsTerminal",
       false, true},
      {"Ping", "cxRbPing", "pnlPing", "tsCtrlsPing", "tsText", false, false},
      {"TFTP客户端", "cxRbTftpClt", "Panel29", "tsCtrlsTftpClt", "pnlTftpClt", false, false},
      {"以太网嗅探器", "cxRbTftpClt", "pnlSnifferParam", "tsCtrlsSniffer", "tsSnifferData", false,
       false},
      {"串口监视", "cxRbTftpClt", "pnlMonitorParam", "tsCtrlsMonitor", "tsMonitorData", false,
       false},
      {"串口通讯", "cxRbSerial", "pnlCom1", "tsCtrlsSerial", "tsText", true, true},
  };
  for (const ModeCase& c : cases) {
    SCOPED_TRACE(c.caption);
    // Each switch resets the display mode to text.
    win->cxCombDispMode->SetItemIndex(commwin::dmHex);
    SwitchMode(win, c.caption);
    EXPECT_EQ(frame.captions.back(), c.caption == std::string("TFTP客户端") ? U("TFtp客户端")
                                                                           : U(c.caption));
    EXPECT_EQ(win->cxPcParam->ActivePage()->Name, c.param_page);
    EXPECT_EQ(win->cxPcCtrls->ActivePage()->Name, c.ctrls_page);
    EXPECT_EQ(win->cxPc->ActivePage()->Name, c.data_page);
    EXPECT_EQ(win->cbLoopback->Enabled(), c.loopback_enabled);
    EXPECT_EQ(win->Panel3->Visible(), c.send_panel);
    EXPECT_EQ(win->cxSplitter8->Visible(), c.send_panel);
    EXPECT_EQ(win->DispMode(), commwin::dmText);
    for (plat::RadioButton* r : {win->cxRbSerial, win->cxRbSktClient, win->cxRbSktServer,
                                 win->cxRbUdpClient, win->cxRbUdpServer, win->cxRbTelnetClient,
                                 win->cxRbPing, win->cxRbTftpSrv, win->cxRbTftpClt})
      EXPECT_EQ(r->Checked(), r->Name == c.radio) << r->Name;
  }
  // The proxy shows its port page; Telnet hides the display options and
  // "显示发送".
  SwitchMode(win, "串口代理");
  EXPECT_EQ(win->cxPcParam1->ActivePage(), win->tsProxyParam);
  win->cbDispSend->SetChecked(true);
  SwitchMode(win, "Telnet客户端");
  EXPECT_FALSE(win->cbDispSend->Checked());
  EXPECT_FALSE(win->pnlDispOptions->Visible());
  SwitchMode(win, "以太网嗅探器");
  EXPECT_FALSE(win->cxPcParam1->Visible());
  EXPECT_EQ(win->cxPcParam->Align(), plat::alClient);
  SwitchMode(win, "串口通讯");
  EXPECT_TRUE(win->pnlDispOptions->Visible());
  EXPECT_TRUE(win->cxPcParam1->Visible());
  EXPECT_EQ(win->cxPcParam->Width(), param_width);
}

TEST_F(ChannelTest, LeavingSerialModeReopensThePortAndSerialModeDisconnectsTheClient) {
  testsupport::PtyPeer peer(11);
  win->cbComnum->SetText(QStringLiteral("COM11"));
  win->cbComBaud->SetText(QStringLiteral("57600"));
  win->btnOpenClick();
  ASSERT_TRUE(win->com1->Open());
  auto open_lines = [this] {
    const std::string rec = RecordText();
    int n = 0;
    for (size_t at = rec.find(":打开串口－COM11－57600!"); at != std::string::npos;
         at = rec.find(":打开串口－COM11－57600!", at + 1))
      ++n;
    return n;
  };
  const int before = open_lines();
  SwitchMode(win, "Socket客户端");
  EXPECT_TRUE(win->com1->Open());
  EXPECT_EQ(open_lines(), before + 1);
  // Serial data keep showing in the other mode.
  ASSERT_TRUE(peer.Write("still-here\n"));
  ASSERT_TRUE(wait_for([&] { return ViewHas(U("still-here")); }));

  if (!have_socat()) GTEST_SKIP() << "socat is not installed";
  SocatTcpServer server;
  ASSERT_NO_FATAL_FAILURE(ConnectClientTo(win, server));
  ASSERT_TRUE(wait_for([&] { return win->lblSktCltState->Caption() == U("状态：已连接"); }));
  SwitchMode(win, "串口通讯");
  EXPECT_FALSE(win->cs1->Active());
  EXPECT_TRUE(wait_for([&] { return win->lblSktCltState->Caption() == U("状态：未连接"); }));
  // Serial mode reopens nothing.
  EXPECT_EQ(open_lines(), before + 1);
}

TEST_F(ChannelTest, AddressBoxesKeepEightDistinctEntries) {
  plat::ComboBox* b = win->combUdpCltIP;
  for (int i = 1; i <= 9; ++i) {
    b->SetText(QStringLiteral("10.0.0.%1").arg(i));
    win->combSktCltIPExit(b);
  }
  ASSERT_EQ(b->Items()->Count(), 8);
  EXPECT_EQ(b->Items()->Get(0), U("10.0.0.9"));
  EXPECT_EQ(b->Items()->Get(7), U("10.0.0.2"));
  // A text that is an item already, or blank, adds nothing.
  for (const char* t : {"10.0.0.5", "   ", ""}) {
    b->SetText(U(t));
    win->combSktCltIPExit(b);
    EXPECT_EQ(b->Items()->Count(), 8);
    EXPECT_EQ(b->Items()->Get(0), U("10.0.0.9"));
  }
}

TEST_F(ChannelTest, SerialTerminalModeTakesThePortsData) {
  testsupport::PtyPeer peer(13);
  win->cbComnum->SetText(QStringLiteral("COM13"));
  win->btnOpenClick();
  ASSERT_TRUE(win->com1->Open());
  TLinkTerminal* term = commwin::WindowTerminalControl(win->LinkTerminal1());
  ASSERT_NE(term, nullptr);
  ASSERT_TRUE(win->cbTerminal->Enabled());
  win->cbTerminal->SetChecked(true);
  EXPECT_EQ(term->ComPort(), win->com1);
  EXPECT_EQ(win->cxPc->ActivePage(), win->tsTerminal);
  // The terminal joins the port's handlers on the port's own thread.
  ASSERT_TRUE(wait_for([&] { return term->HandlerAttached(); }));
  ASSERT_TRUE(peer.Write("on-the-terminal"));
  auto screen = [term] {
    std::string all;
    for (int r = 1; r <= term->Rows(); ++r) all += term->GetRowText(r) + "\n";
    return all;
  };
  ASSERT_TRUE(wait_for([&] { return screen().find("on-the-terminal") != std::string::npos; }));
  // The window still counts what arrives.
  EXPECT_EQ(win->RecvCount, 15);
  win->cbTerminal->SetChecked(false);
  EXPECT_EQ(term->ComPort(), nullptr);
  EXPECT_EQ(win->cxPc->ActivePage(), win->tsText);
}

// ---- TCP client ----

TEST_F(ChannelTest, TcpClientTalksToASocatListener) {
  if (!have_socat()) GTEST_SKIP() << "socat is not installed";
  SwitchMode(win, "Socket客户端");
  SocatTcpServer server;
  ASSERT_NO_FATAL_FAILURE(ConnectClientTo(win, server));
  ASSERT_TRUE(wait_for([&] { return win->lblSktCltState->Caption() == U("状态：已连接"); }));
  EXPECT_EQ(win->shpSktClt->BrushColor(), plat::clLime);
  EXPECT_EQ(win->mmoLuaOutput->Lines()->Get(win->mmoLuaOutput->Lines()->Count() - 1),
            U("connected"));

  win->btnClearClick();
  Send(U("hello 你好"));
  ASSERT_TRUE(server.WaitOutput(10));
  EXPECT_EQ(server.Output(), QByteArray("hello \xC4\xE3\xBA\xC3"));
  EXPECT_EQ(win->SentCount, 10);

  // Received data are counted and shown; auto-reply sends them back.
  win->cxCbSktCltAutoRet->SetChecked(true);
  server.Output().clear();
  server.Write("echo\n");
  ASSERT_TRUE(server.WaitOutput(5));
  EXPECT_EQ(server.Output(), QByteArray("echo\n"));
  ASSERT_TRUE(wait_for([&] { return ViewHas(U("echo")); }));
  EXPECT_EQ(win->RecvCount, 5);
  EXPECT_EQ(win->SentCount, 15);

  // The peer goes away.
  server.CloseInput();
  ASSERT_TRUE(wait_for([&] { return win->lblSktCltState->Caption() == U("状态：未连接"); }));
  EXPECT_EQ(win->mmoLuaOutput->Lines()->Get(win->mmoLuaOutput->Lines()->Count() - 1),
            U("disconnected"));
  EXPECT_EQ(win->shpSktClt->BrushColor(), plat::clBtnFace);
}

TEST_F(ChannelTest, RefusedConnectAndBadPortsAreReported) {
  SwitchMode(win, "Socket客户端");
  win->combSktCltIP->SetText(QStringLiteral("127.0.0.1"));
  win->combSktCltPort->SetText(QString::number(FreePort()));
  win->cxBtnSktCltConnect->Click();
  ASSERT_TRUE(wait_for([&] { return !messages.empty(); }));
  EXPECT_EQ(messages.back(),
            U("Socket error! eror code:10061\nNo connection could be made because the target "
              "machine actively refused it."));
  EXPECT_EQ(win->lblSktCltState->Caption(), U("状态：未连接"));
}

// ---- numbers the user types ----

// Every bad number of every box is refused with a message that names the
// field and its range; nothing opens, and neither config.ini nor the box's
// history keeps it.
TEST_F(ChannelTest, BadNumbersAreRefusedNamedAndNotKept) {
  struct Box {
    const char* mode;
    plat::ComboBox* box;
    plat::Button* button;
    const char* field;
    const char* range;
    std::vector<const char*> texts;
    bool history;  // the box keeps a history of its texts
  };
  const std::vector<const char*> ports = {"", "abc", "0", "-5", "70000", "65536",
                                          "-1", "port", "99999", "1 2"};
  const char* port_range = "请输入1到65535之间的整数";
  const Box boxes[] = {
      {"串口通讯", win->cbComBaud, win->cxBtnOpenSerial, "波特率", "请输入不小于1的整数",
       {"", "abc", "0", "-5", "-9600", "96 00"}, false},
      {"串口通讯", win->cbComnum, win->cxBtnOpenSerial, "串口号", "请输入COM1到COM256之间的整数",
       {"", "abc", "COM", "COMx", "COM0", "COM257", "COM-5"}, false},
      {"Socket客户端", win->combSktCltPort, win->cxBtnSktCltConnect, "端口", port_range, ports,
       true},
      {"Socket服务器", win->combSktSrvPort, win->cxBtnStartListen, "端口", port_range, ports,
       true},
      {"UDP客户端", win->combUdpCltPort, win->cxBtnUdpCltConnect, "端口", port_range, ports, true},
      {"UDP服务器", win->combUdpSrvPort, win->cxBtnStartListen1, "端口", port_range, ports, true},
      {"串口代理", win->combSerialProxyPort, win->cxBtnOpenProxy, "端口", port_range, ports, false},
      {"Telnet客户端", win->combTelnetCltPort, win->cxBtnTelnetConnect, "端口", port_range,
       {"", "0", "-5", "70000", "65536"}, true},
  };
  for (const Box& b : boxes) {
    SCOPED_TRACE(b.mode);
    // What leaving the mode saves, once with the box's own value.
    SwitchMode(win, b.mode);
    const QString good = b.box->Text();
    SwitchMode(win, b.mode == std::string("串口通讯") ? "Ping" : "串口通讯");
    SwitchMode(win, b.mode);
    const std::string saved = testsupport::ReadText(config_ini());
    const QStringList history = b.box->Items()->List();
    for (const char* t : b.texts) {
      SCOPED_TRACE(t);
      messages.clear();
      b.box->SetText(U(t));
      b.button->Click();
      ASSERT_EQ(messages.size(), 1u);
      const QString& m = messages[0];
      EXPECT_TRUE(m.startsWith(U(b.field))) << m.toStdString();
      EXPECT_TRUE(m.contains(U(b.range))) << m.toStdString();
      if (*t) {
        EXPECT_TRUE(m.contains(U("“") + U(t) + U("”"))) << m.toStdString();
      }
      EXPECT_FALSE(m.contains(QStringLiteral("valid integer")));
      if (b.box->OnExit) b.box->OnExit(b.box);
      EXPECT_EQ(b.box->Items()->List(), history);
    }
    EXPECT_FALSE(win->cs1->Active());
    EXPECT_FALSE(win->ss1->Active());
    EXPECT_FALSE(win->NetAsyncUDPClient1->Active());
    EXPECT_FALSE(win->UDPServer->Active());
    EXPECT_FALSE(win->ss2->Active());
    EXPECT_FALSE(win->com1->Open());
    EXPECT_FALSE(win->LinkWinsockPort1->Open());
    EXPECT_TRUE(win->cxBtnStartListen->Enabled());
    EXPECT_TRUE(win->cxBtnOpenSerial->Enabled());
    SwitchMode(win, b.mode == std::string("串口通讯") ? "Ping" : "串口通讯");
    EXPECT_EQ(testsupport::ReadText(config_ini()), saved);
    b.box->SetText(good);
  }
}

// ---- TCP server ----

TEST_F(ChannelTest, TcpServerReachesEveryClientAndRepliesOnlyToTheSender) {
  if (!have_socat()) GTEST_SKIP() << "socat is not installed";
  const int port = StartTcpServer();
  EXPECT_EQ(win->lblSktSrvState->Caption(), U("Socket状态：已监听"));
  EXPECT_FALSE(win->cxBtnStartListen->Enabled());
  EXPECT_EQ(win->shpSktSrv->BrushColor(), plat::clLime);
  win->btnClearClick();

  std::vector<std::unique_ptr<Socat>> clients;
  for (int i = 0; i < 3; ++i) {
    clients.push_back(std::make_unique<Socat>(
        QStringList{QStringLiteral("STDIO"), QStringLiteral("TCP:127.0.0.1:%1").arg(port)}));
    ASSERT_TRUE(clients.back()->Started());
    ASSERT_TRUE(wait_for([&] { return win->ss1->Socket()->ActiveConnections() == i + 1; }));
  }
  EXPECT_EQ(ViewText().count(U(" accepted")), 3);
  EXPECT_EQ(ViewText().count(U(" connected")), 3);
  EXPECT_TRUE(ViewHas(U("127.0.0.1 connected")));

  // A send reaches all three.
  Send(U("to-all"));
  for (auto& c : clients) {
    ASSERT_TRUE(c->WaitOutput(6));
    EXPECT_EQ(c->Output(), QByteArray("to-all"));
    c->Output().clear();
  }
  EXPECT_EQ(win->SentCount, 6);

  // Auto-reply goes back to the sender only; "显示IP地址" puts the peer first.
  win->cxCbSktSrvAutoRet->SetChecked(true);
  win->cxCbDispIP->SetChecked(true);
  clients[1]->Write("ping\n");
  ASSERT_TRUE(clients[1]->WaitOutput(5));
  EXPECT_EQ(clients[1]->Output(), QByteArray("ping\n"));
  ASSERT_TRUE(wait_for([&] { return ViewHas(U(">ping")); }));
  EXPECT_TRUE(ViewHas(U("127.0.0.1:")));
  EXPECT_EQ(win->RecvCount, 5);
  // The others got nothing: the next send is the first thing they see.
  win->cxCbSktSrvAutoRet->SetChecked(false);
  Send(U("#"));
  for (int i : {0, 2}) {
    ASSERT_TRUE(clients[size_t(i)]->WaitOutput(1));
    EXPECT_EQ(clients[size_t(i)]->Output(), QByteArray("#"));
  }

  // A client that leaves is announced and no longer served.
  clients[0]->CloseInput();
  ASSERT_TRUE(wait_for([&] { return ViewHas(U(" disconnected")); }));
  ASSERT_TRUE(wait_for([&] { return win->ss1->Socket()->ActiveConnections() == 2; }));
  win->cxBtnStopListenClick();
  EXPECT_EQ(win->lblSktSrvState->Caption(), U("Socket状态：未监听"));
  EXPECT_TRUE(win->cxBtnStartListen->Enabled());
  EXPECT_FALSE(win->ss1->Active());
  // A server that no longer listens refuses the send: nothing counted.
  const int sent = win->SentCount;
  Send(U("nobody"));
  EXPECT_EQ(win->SentCount, sent);
  EXPECT_TRUE(ViewHas(U("发送错误:Socket服务器没有监听")));
  EXPECT_FALSE(ViewHas(U("nobody")));
}

TEST_F(ChannelTest, ServerPeerPrefixFollowsWhatWasPendingAndIsNotCounted) {
  if (!have_socat()) GTEST_SKIP() << "socat is not installed";
  const int port = StartTcpServer();
  ASSERT_TRUE(win->ss1->Active());
  // Listening without a client: nobody to send to.
  win->btnClearClick();
  Send(U("void"));
  EXPECT_EQ(win->SentCount, 0);
  EXPECT_TRUE(ViewHas(U("发送错误:没有客户端连接")));
  win->btnClearClick();

  Socat client({QStringLiteral("STDIO"), QStringLiteral("TCP:127.0.0.1:%1").arg(port)});
  ASSERT_TRUE(client.Started());
  ASSERT_TRUE(wait_for([&] { return win->ss1->Socket()->ActiveConnections() == 1; }));
  win->mmoData->Clear();
  // A read without the prefix stays pending (its flush held back) ...
  client.Write("abc");
  ASSERT_TRUE(wait_for([&] { return win->RecvCount == 3; }));
  win->tmNextLine1->SetEnabled(false);
  ASSERT_EQ(win->PendingRecvLine, QByteArray("abc"));
  // ... and is shown on its own line before the next read's prefix.
  win->cxCbDispIP->SetChecked(true);
  client.Write("def");
  ASSERT_TRUE(wait_for([&] { return win->RecvCount == 6; }));
  ASSERT_EQ(win->mmoData->LineCount(), 2);
  EXPECT_EQ(win->mmoData->Line(0), U("abc"));
  EXPECT_TRUE(win->mmoData->Line(1).startsWith(U("127.0.0.1:")));
  EXPECT_TRUE(win->mmoData->Line(1).endsWith(U(">def")));

  // With time stamps the byte count leaves the prefix out, in both modes.
  win->cbDispTime->SetChecked(true);
  client.Write("ghij");
  ASSERT_TRUE(wait_for([&] { return win->RecvCount == 10; }));
  EXPECT_TRUE(win->mmoData->Line(2).contains(U("<-[S04]: 127.0.0.1:")))
      << win->mmoData->Line(2).toStdString();
  win->cxCombDispMode->SetItemIndex(commwin::dmHex);
  client.Write("xyz");
  ASSERT_TRUE(wait_for([&] { return win->RecvCount == 13; }));
  EXPECT_TRUE(win->mmoData->Line(3).contains(U("<-[H03]: 127.0.0.1:")))
      << win->mmoData->Line(3).toStdString();
  EXPECT_TRUE(win->mmoData->Line(3).endsWith(U(">78 79 7A "))) << win->mmoData->Line(3).toStdString();
}

// ---- UDP server ----

TEST_F(ChannelTest, UdpServerAnswersTheLastSender) {
  if (!have_socat()) GTEST_SKIP() << "socat is not installed";
  SwitchMode(win, "UDP服务器");
  const int port = FreePort(SOCK_DGRAM);
  win->combUdpSrvPort->SetText(QString::number(port));
  win->cxBtnStartListen1Click();
  EXPECT_EQ(win->lblUdpSrvState->Caption(), U("UDP状态：已监听"));
  // Before any datagram there is nobody to answer: refused, not counted.
  Send(U("early"));
  EXPECT_EQ(win->SentCount, 0);
  EXPECT_TRUE(ViewHas(U("发送错误:UDP服务器还没有收到数据，没有发送对象")));

  Socat a({QStringLiteral("STDIO"), QStringLiteral("UDP:127.0.0.1:%1").arg(port)});
  Socat b({QStringLiteral("STDIO"), QStringLiteral("UDP:127.0.0.1:%1").arg(port)});
  ASSERT_TRUE(a.Started());
  ASSERT_TRUE(b.Started());
  a.Write("from-a\n");
  ASSERT_TRUE(wait_for([&] { return win->RecvCount == 7; }));
  const int port_a = win->UdpPeerPort;
  b.Write("from-b\n");
  ASSERT_TRUE(wait_for([&] { return win->RecvCount == 14; }));
  EXPECT_NE(win->UdpPeerPort, port_a);
  EXPECT_EQ(win->UdpPeerIP, "127.0.0.1");
  Send(U("to-last"));
  ASSERT_TRUE(b.WaitOutput(7));
  EXPECT_EQ(b.Output(), QByteArray("to-last"));
  // A speaks again and becomes the target.
  a.Write("again\n");
  ASSERT_TRUE(wait_for([&] { return win->RecvCount == 20; }));
  Send(U("to-a"));
  ASSERT_TRUE(a.WaitOutput(4));
  EXPECT_EQ(a.Output(), QByteArray("to-a"));
  // Auto-reply answers each datagram to its own sender.
  a.Output().clear();
  b.Output().clear();
  win->cxCbUdpSrvAutoRet->SetChecked(true);
  b.Write("bb\n");
  ASSERT_TRUE(b.WaitOutput(3));
  EXPECT_EQ(b.Output(), QByteArray("bb\n"));
  EXPECT_TRUE(a.Output().isEmpty());
  ASSERT_TRUE(wait_for([&] { return ViewHas(U("from-b")); }));
}

// ---- UDP client ----

TEST_F(ChannelTest, UdpClientSendsWhatOneDatagramCarriesAndRefusesMore) {
  // The peer: a plain datagram socket on loopback with room for the largest.
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  ASSERT_GE(fd, 0);
  const int room = 1 << 20;
  ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &room, sizeof room);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  // The size of the next datagram, or -1 when none comes.
  auto next_size = [fd] {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 5000) != 1) return -1;
    static char buf[70000];
    return int(::recv(fd, buf, sizeof buf, MSG_TRUNC));
  };

  SwitchMode(win, "UDP客户端");
  win->combUdpCltIP->SetText(QStringLiteral("127.0.0.1"));
  win->combUdpCltPort->SetText(QString::number(ntohs(a.sin_port)));
  win->cxBtnUdpCltConnectClick();
  ASSERT_TRUE(win->NetAsyncUDPClient1->Active());
  win->btnClearClick();

  win->DoSendString(QByteArray(65507, 'u'));
  EXPECT_EQ(next_size(), 65507);
  EXPECT_EQ(win->SentCount, 65507);
  // One byte more cannot go as one datagram: refused and not counted, on the
  // script path and from the send box alike.
  win->DoSendString(QByteArray(200000, 'v'));
  Send(QString(65508, QLatin1Char('w')));
  EXPECT_EQ(win->SentCount, 65507);
  EXPECT_EQ(ViewText().count(U("发送错误:数据超过一个UDP数据报能容纳的65507字节")), 2);
  Send(U("small"));
  EXPECT_EQ(next_size(), 5);
  EXPECT_EQ(win->SentCount, 65512);
  ::close(fd);
}

// ---- serial proxy ----

QString Cell(Tmainfm* w, int row, int sub) { return w->lvSerialProxy->Items(row)->SubItem(sub); }

TEST_F(ChannelTest, SerialProxyRelaysBetweenThePortAndItsClients) {
  if (!have_socat()) GTEST_SKIP() << "socat is not installed";
  testsupport::PtyPeer peer(12);
  SwitchMode(win, "串口代理");
  win->cbComnum->SetText(QStringLiteral("COM12"));
  win->cbComBaud->SetText(QStringLiteral("115200"));
  win->cxBtnOpenSerial1Click();
  ASSERT_TRUE(win->com1->Open());
  EXPECT_FALSE(win->cxBtnOpenSerial1->Enabled());
  EXPECT_TRUE(win->cxBtnCloseSerial1->Enabled());

  // Before the proxy runs, serial bytes wait in the port. Their trigger is
  // handled (the tab shows the activity) before the proxy starts, or it would
  // hand them to the first client alone.
  const int before = frame.colour_calls;
  ASSERT_TRUE(peer.Write("early"));
  ASSERT_TRUE(wait_for([&] { return win->com1->InputCount() == 5; }));
  ASSERT_TRUE(wait_for([&] { return frame.colour_calls > before; }));
  EXPECT_EQ(win->com1->InputCount(), 5u);

  const int port = FreePort();
  win->combSerialProxyPort->SetText(QString::number(port));
  win->cxBtnOpenProxyClick();
  EXPECT_EQ(win->lblSerialProxyState->Caption(), U("代理状态：已启动"));
  std::vector<std::unique_ptr<Socat>> clients;
  for (int i = 0; i < 3; ++i) {
    clients.push_back(std::make_unique<Socat>(
        QStringList{QStringLiteral("STDIO"), QStringLiteral("TCP:127.0.0.1:%1").arg(port)}));
    ASSERT_TRUE(clients.back()->Started());
    ASSERT_TRUE(wait_for([&] { return win->lvSerialProxy->ItemCount() == i + 1; }));
  }
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(win->lvSerialProxy->Items(i)->Caption(), QString::number(i + 1));
    EXPECT_EQ(Cell(win, i, 0), U("127.0.0.1"));
    EXPECT_EQ(Cell(win, i, 3), U("0"));
    EXPECT_EQ(Cell(win, i, 4), U("0"));
  }
  EXPECT_TRUE(win->mmoSerialProxy->Lines()->Text().contains(U("127.0.0.1 accepted")));
  EXPECT_TRUE(win->mmoSerialProxy->Lines()->Text().contains(U("127.0.0.1 connected")));

  // Serial to every client (the waiting bytes first), counted per client.
  ASSERT_TRUE(peer.Write("0123456789"));
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(clients[size_t(i)]->WaitOutput(15));
    EXPECT_EQ(clients[size_t(i)]->Output(), QByteArray("early0123456789"));
    ASSERT_TRUE(wait_for([&] { return Cell(win, i, 3) == U("15"); }));
  }
  // Nothing of it is shown or counted by the window.
  EXPECT_EQ(win->RecvCount, 0);
  EXPECT_FALSE(ViewHas(U("0123456789")));

  // A client to the serial port.
  clients[1]->Write("abc");
  ASSERT_TRUE(wait_for([&] { return peer.Pending() >= 3; }));
  auto got = peer.Read(3, kWaitMs);
  EXPECT_EQ(std::string(got.begin(), got.end()), "abc");
  ASSERT_TRUE(wait_for([&] { return Cell(win, 1, 4) == U("3"); }));
  EXPECT_EQ(Cell(win, 0, 4), U("0"));

  // With the port closed nothing is written, so nothing is counted.
  win->cxBtnCloseSerial1Click();
  ASSERT_FALSE(win->com1->Open());
  const int activity = frame.colour_calls;
  clients[1]->Write("lost");
  // The window took them (its tab shows the activity) and counted none.
  ASSERT_TRUE(wait_for([&] { return frame.colour_calls > activity; }));
  EXPECT_EQ(Cell(win, 1, 4), U("3"));

  // A client leaves: its row goes and the others are renumbered.
  const QString port_of_first = Cell(win, 0, 1);
  clients[0]->CloseInput();
  ASSERT_TRUE(wait_for([&] { return win->lvSerialProxy->ItemCount() == 2; }));
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(win->lvSerialProxy->Items(i)->Caption(), QString::number(i + 1));
    EXPECT_NE(Cell(win, i, 1), port_of_first);
  }
  EXPECT_TRUE(win->mmoSerialProxy->Lines()->Text().contains(U("127.0.0.1 disconnected")));

  win->cxBtnCloseProxyClick();
  EXPECT_EQ(win->lblSerialProxyState->Caption(), U("代理状态：未启动"));
  EXPECT_EQ(win->lvSerialProxy->ItemCount(), 0);
  EXPECT_TRUE(win->cxBtnOpenProxy->Enabled());
}

// ---- Telnet ----

TEST_F(ChannelTest, TelnetModeTalksToAShell) {
  if (!have_socat()) GTEST_SKIP() << "socat is not installed";
  const int port = FreePort();
  Socat shell({QStringLiteral("TCP-LISTEN:%1,bind=127.0.0.1,reuseaddr").arg(port),
               QStringLiteral("EXEC:/bin/sh,pty,stderr")});
  ASSERT_TRUE(shell.Started());
  ASSERT_TRUE(shell.WaitListening());
  SwitchMode(win, "Telnet客户端");
  win->combTelnetCltIP->SetText(QStringLiteral("127.0.0.1"));
  win->combTelnetCltPort->SetText(QString::number(port));
  win->cxBtnTelnetConnectClick();
  ASSERT_TRUE(wait_for([&] { return win->lblTelnetCltState->Caption() == U("Telnet状态：已连接"); }));
  EXPECT_EQ(win->shpTelnet->BrushColor(), plat::clLime);
  // The session runs in the terminal, which shows what the shell answers.
  ASSERT_TRUE(win->TelnetOnTerminal());
  TLinkTerminal* term = commwin::WindowTerminalControl(win->LinkTerminal1());
  ASSERT_NE(term, nullptr);
  EXPECT_EQ(term->ComPort(), win->LinkWinsockPort1);
  EXPECT_EQ(win->cxPc->ActivePage(), win->tsTerminal);
  ASSERT_TRUE(wait_for([&] { return term->HandlerAttached(); }));
  auto screen = [term] {
    std::string all;
    for (int r = 1; r <= term->Rows(); ++r) all += term->GetRowText(r) + "\n";
    return all;
  };
  win->DoSendString(QByteArray("echo telnet-$((40+2))\r"));
  ASSERT_TRUE(wait_for([&] { return screen().find("telnet-42\n") != std::string::npos ||
                                    screen().find("telnet-42 ") != std::string::npos; }))
      << screen();
  // The data view stays out of it.
  EXPECT_FALSE(ViewHas(U("telnet-42")));
  win->cxBtnTelnetCloseClick();
  ASSERT_TRUE(wait_for([&] { return win->lblTelnetCltState->Caption() == U("Telnet状态：未连接"); }));
  EXPECT_FALSE(win->LinkWinsockPort1->Open());
}

}  // namespace

namespace {

using wintest::WindowFixture;
using wintest::WindowHolder;

// Every control under root that shows a text has at least the size its text
// needs, lies inside its container, and overlaps none of its placed siblings.
void ExpectTextsWhole(plat::Control* root, const std::string& path) {
  std::vector<plat::Control*> placed;
  for (plat::Control* c : root->Controls()) {
    const std::string here = path + "/" + (c->Name.empty() ? "?" : c->Name);
    const bool text = dynamic_cast<plat::Label*>(c) || dynamic_cast<plat::Button*>(c) ||
                      dynamic_cast<plat::CheckBox*>(c) || dynamic_cast<plat::RadioButton*>(c);
    const QSize hint = c->Widget()->sizeHint();
    if (text) {
      EXPECT_GE(c->Width(), hint.width()) << here;
      EXPECT_GE(c->Height(), hint.height()) << here;
    }
    if (dynamic_cast<plat::ComboBox*>(c)) {
      EXPECT_GE(c->Height(), hint.height()) << here;
    }
    if (!c->Visible() && !dynamic_cast<plat::TabSheet*>(c)) continue;  // hidden by design
    if (c->Align() == plat::alNone && !dynamic_cast<plat::TabSheet*>(c)) {
      const QRect r(c->Left(), c->Top(), c->Width(), c->Height());
      EXPECT_TRUE(QRect(0, 0, root->Width(), root->Height()).contains(r))
          << here << " in " << root->Width() << "x" << root->Height();
      for (plat::Control* o : placed)
        EXPECT_FALSE(r.intersects(QRect(o->Left(), o->Top(), o->Width(), o->Height())))
            << here << " overlaps " << o->Name;
      placed.push_back(c);
    }
    ExpectTextsWhole(c, here);
  }
}

class FontTest : public WindowFixture {};

TEST_F(FontTest, ControlsShowTheirTextsWholeAtLargerFonts) {
  const QFont normal = QApplication::font();
  struct Case {
    const char* what;
    QFont font;
  };
  QFont larger = normal;
  larger.setPixelSize(17);
  QFont smaller = normal;
  smaller.setPixelSize(10);
  for (const Case& k : {Case{"as set", normal}, Case{"larger", larger}, Case{"smaller", smaller}}) {
    SCOPED_TRACE(k.what);
    QApplication::setFont(k.font);
    {
      WindowHolder w;  // as wide as a 1280-pixel screen leaves it
      ASSERT_FALSE(w->CreationFailed());
      w.host.resize(1240, 800);
      w.window->Widget()->resize(1240, 800);
      // The parameter strip as the window opens (the tool panels collapsed),
      // then the right tool panel opened.
      ExpectTextsWhole(w->pnlParamStrip, "strip");
      w->cxSplitter3->OpenSplitter();
      ExpectTextsWhole(w->Panel1, "right");
      // ...and no wider than what it holds.
      int right = 0;
      for (plat::Control* c : w->Panel1->Controls())
        if (c->Visible()) right = std::max(right, c->Left() + c->Width());
      EXPECT_LE(w->Panel1->Width(), right + 12);
      ExpectTextsWhole(w->Panel3, "send");
      // The status bar's panels and the owner-drawn one's text, 3 pixels down.
      const QFontMetrics fm(w->stb->Widget()->font());
      EXPECT_GE(w->stb->Height(), fm.height() + 3 + 2);
      for (int i = 0; i < w->stb->PanelCount(); ++i)
        EXPECT_GE(w->stb->Panels(i)->Width(), fm.horizontalAdvance(w->stb->Panels(i)->Text()))
            << i;
    }
    QApplication::setFont(normal);
  }
}

}  // namespace
