// The channel modes: their parameter, button and data pages, the mode switch,
// and the links of the network modes: TCP client and server, UDP client and
// server, the Telnet port and the serial proxy.
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <unistd.h>

#include <QDateTime>
#include <QHostInfo>
#include <QTime>
#include <algorithm>

#include "platform/ui/form_build.h"
#include "commwin/mainfrm.h"
#include "commwin/send_text.h"
#include "commwin/str_convert.h"
#include "platform/files/errors.h"
#include "platform/net/socket_components.h"
#include "platform/net/udp_components.h"
#include "platform/text/gbk_qt.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/ext_ctrls.h"
#include "platform/ui/hex_editor.h"
#include "platform/ui/list_view.h"
#include "platform/ui/page_control.h"
#include "platform/ui/splitter.h"
#include "platform/ui/status_bar.h"
#include "platform/ui/std_ctrls.h"
#include "platform/ui/text_view.h"
#include "platform/ui/timer.h"
#include "ports/link_port.h"
#include "ports/link_wnport.h"

namespace commwin {
namespace {

using plat::U;

using plat::build::label;
using plat::build::make;
using plat::build::page;

plat::Button* button(plat::Component* owner, plat::Control* parent, const char* name,
                     const char* caption, int left, int top) {
  return plat::build::button(owner, parent, name, caption, left, top, 98, 25);
}

plat::ComboBox* box(plat::Component* owner, plat::Control* parent, const char* name,
                    const char* text, int left, int top, int width) {
  auto* c = make<plat::ComboBox>(owner, parent, name);
  c->SetBounds(left, top, width, 24);
  c->SetText(U(text));
  return c;
}

plat::CheckBox* check(plat::Component* owner, plat::Control* parent, const char* name,
                      const char* caption, int left, int top) {
  return plat::build::check(owner, parent, name, caption, left, top, 100);
}

plat::Shape* shape(plat::Component* owner, plat::Control* parent, const char* name, int left,
                   int top) {
  auto* s = make<plat::Shape>(owner, parent, name);
  s->SetShapeType(plat::stCircle);
  s->SetBrushColor(plat::clBtnFace);
  s->SetBounds(left, top, 16, 16);
  return s;
}

// A page whose engine is not part of this build yet says so.
void not_available(plat::Component* owner, plat::Control* parent, const char* feature) {
  label(owner, parent, "", NotAvailableText(U(feature)), 8, 8);
}

// The IPv4 addresses of this machine's host name, in the resolver's order.
std::vector<std::string> local_ipv4_addresses() {
  std::vector<std::string> out;
  char host[65] = {};
  if (gethostname(host, 64) != 0) return out;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  if (getaddrinfo(host, nullptr, &hints, &list) != 0) return out;
  for (addrinfo* a = list; a; a = a->ai_next) {
    char text[INET_ADDRSTRLEN] = {};
    const auto* sin = reinterpret_cast<const sockaddr_in*>(a->ai_addr);
    if (inet_ntop(AF_INET, &sin->sin_addr, text, sizeof text)) out.emplace_back(text);
  }
  freeaddrinfo(list);
  return out;
}

QString peer_text(plat::CustomWinSocket* s) {
  return s ? QString::fromStdString(s->RemoteAddress()) : QString();
}

// Columns of the proxy's client list after the row number.
enum ProxyColumn { pcIP = 0, pcPort, pcTime, pcSent, pcRecv, pcHost };

constexpr int kProxyLogMax = 500;
constexpr int kProxyLogDrop = 201;
constexpr int kBoxHistoryMax = 8;

}  // namespace

// ---------------------------------------------------------------------------
// Pages

void Tmainfm::BuildModePages() {
  // Button pages, in the order of the mode list (the serial page exists).
  tsCtrlsProxy = page(this, cxPcCtrls, "tsCtrlsProxy", "串口代理");
  cxBtnOpenProxy = button(this, tsCtrlsProxy, "cxBtnOpenProxy", "启动代理", 8, 2);
  cxBtnCloseProxy = button(this, tsCtrlsProxy, "cxBtnCloseProxy", "停止代理", 8, 30);
  cxBtnOpenSerial1 = button(this, tsCtrlsProxy, "cxBtnOpenSerial1", "打开串口", 8, 58);
  cxBtnCloseSerial1 = button(this, tsCtrlsProxy, "cxBtnCloseSerial1", "关闭串口", 8, 86);
  cxBtnCloseSerial1->SetEnabled(false);
  tsCtrlsSktClient = page(this, cxPcCtrls, "tsCtrlsSktClient", "Socket客户端");
  cxBtnSktCltConnect = button(this, tsCtrlsSktClient, "cxBtnSktCltConnect", "连接", 8, 2);
  cxBtnSktCltClose = button(this, tsCtrlsSktClient, "cxBtnSktCltClose", "断开", 8, 30);
  tsCtrlsSktServer = page(this, cxPcCtrls, "tsCtrlsSktServer", "Socket服务器");
  cxBtnStartListen = button(this, tsCtrlsSktServer, "cxBtnStartListen", "开始监听", 8, 2);
  cxBtnStopListen = button(this, tsCtrlsSktServer, "cxBtnStopListen", "停止监听", 8, 30);
  tsCtrlsUdpClient = page(this, cxPcCtrls, "tsCtrlsUdpClient", "UDP客户端");
  cxBtnUdpCltConnect = button(this, tsCtrlsUdpClient, "cxBtnUdpCltConnect", "连接", 8, 2);
  cxBtnUdpCltClose = button(this, tsCtrlsUdpClient, "cxBtnUdpCltClose", "断开", 8, 30);
  tsCtrlsUdpServer = page(this, cxPcCtrls, "tsCtrlsUdpServer", "UDP服务器");
  cxBtnStartListen1 = button(this, tsCtrlsUdpServer, "cxBtnStartListen1", "开始监听", 8, 2);
  cxBtnStopListen1 = button(this, tsCtrlsUdpServer, "cxBtnStopListen1", "停止监听", 8, 30);
  tsCtrlsTelnet = page(this, cxPcCtrls, "tsCtrlsTelnet", "Telnet客户端");
  cxBtnTelnetConnect = button(this, tsCtrlsTelnet, "cxBtnTelnetConnect", "连接", 8, 2);
  cxBtnTelnetClose = button(this, tsCtrlsTelnet, "cxBtnTelnetClose", "断开", 8, 30);
  tsCtrlsPing = page(this, cxPcCtrls, "tsCtrlsPing", "Ping");
  cxBtnStartPing = button(this, tsCtrlsPing, "cxBtnStartPing", "启动 Ping", 8, 2);
  cxBtnStopPing = button(this, tsCtrlsPing, "cxBtnStopPing", "停止 Ping", 8, 30);
  BuildPingPage();
  tsCtrlsTftpClt = page(this, cxPcCtrls, "tsCtrlsTftpClt", "TFTP客户端");
  tsCtrlsTftpSrv = page(this, cxPcCtrls, "tsCtrlsTftpSrv", "TFTP服务器");
  tsCtrlsSniffer = page(this, cxPcCtrls, "tsCtrlsSniffer", "以太网嗅探器");
  tsCtrlsMonitor = page(this, cxPcCtrls, "tsCtrlsMonitor", "串口监视");
  tsCtrlsVirtual = page(this, cxPcCtrls, "tsCtrlsVirtual", "虚拟串口");

  // Parameter pages (the serial page exists).
  pnlSktClient = page(this, cxPcParam, "pnlSktClient", "Socket客户端");
  label(this, pnlSktClient, "", U("服务器IP："), 8, 10);
  combSktCltIP = box(this, pnlSktClient, "combSktCltIP", "192.168.1.1", 80, 6, 150);
  label(this, pnlSktClient, "", U("端口："), 8, 40);
  combSktCltPort = box(this, pnlSktClient, "combSktCltPort", "60000", 80, 36, 90);
  shpSktClt = shape(this, pnlSktClient, "shpSktClt", 244, 9);
  lblSktCltState = label(this, pnlSktClient, "lblSktCltState", U("状态：未连接"), 264, 10);
  cxCbSktCltAutoRet = check(this, pnlSktClient, "cxCbSktCltAutoRet", "自动应答", 244, 38);

  pnlSktServer = page(this, cxPcParam, "pnlSktServer", "Socket服务器");
  label(this, pnlSktServer, "", U("本机IP："), 8, 10);
  combSktSrvIP = box(this, pnlSktServer, "combSktSrvIP", "127.0.0.1", 80, 6, 150);
  label(this, pnlSktServer, "", U("端口："), 8, 40);
  combSktSrvPort = box(this, pnlSktServer, "combSktSrvPort", "60000", 80, 36, 90);
  shpSktSrv = shape(this, pnlSktServer, "shpSktSrv", 244, 9);
  lblSktSrvState = label(this, pnlSktServer, "lblSktSrvState", U("Socket状态：未监听"), 264, 10);
  cxCbSktSrvAutoRet = check(this, pnlSktServer, "cxCbSktSrvAutoRet", "自动应答", 244, 38);
  cxCbDispIP = check(this, pnlSktServer, "cxCbDispIP", "显示IP地址", 244, 62);

  pnlUdpClient = page(this, cxPcParam, "pnlUdpClient", "UDP客户端");
  label(this, pnlUdpClient, "", U("远程IP："), 8, 10);
  combUdpCltIP = box(this, pnlUdpClient, "combUdpCltIP", "192.168.1.1", 80, 6, 150);
  label(this, pnlUdpClient, "", U("端口："), 8, 40);
  combUdpCltPort = box(this, pnlUdpClient, "combUdpCltPort", "60000", 80, 36, 90);
  shpUdpClt = shape(this, pnlUdpClient, "shpUdpClt", 244, 9);
  lblUdpCltState = label(this, pnlUdpClient, "lblUdpCltState", U("UDP状态：未连接"), 264, 10);
  cxCbUdpCltAutoRet = check(this, pnlUdpClient, "cxCbUdpCltAutoRet", "自动应答", 244, 38);

  pnlUdpServer = page(this, cxPcParam, "pnlUdpServer", "UDP服务器");
  label(this, pnlUdpServer, "", U("本机IP："), 8, 10);
  combUdpSrvIP = box(this, pnlUdpServer, "combUdpSrvIP", "127.0.0.1", 80, 6, 150);
  label(this, pnlUdpServer, "", U("端口："), 8, 40);
  combUdpSrvPort = box(this, pnlUdpServer, "combUdpSrvPort", "60000", 80, 36, 90);
  shpUdpSrv = shape(this, pnlUdpServer, "shpUdpSrv", 244, 9);
  lblUdpSrvState = label(this, pnlUdpServer, "lblUdpSrvState", U("UDP状态：未监听"), 264, 10);
  cxCbUdpSrvAutoRet = check(this, pnlUdpServer, "cxCbUdpSrvAutoRet", "自动应答", 244, 38);
  cxCbDispIP1 = check(this, pnlUdpServer, "cxCbDispIP1", "显示IP地址", 244, 62);

  pnlTelnetClient = page(this, cxPcParam, "pnlTelnetClient", "Telnet客户端");
  label(this, pnlTelnetClient, "", U("服务器IP："), 8, 10);
  combTelnetCltIP = box(this, pnlTelnetClient, "combTelnetCltIP", "192.168.1.1", 80, 6, 150);
  label(this, pnlTelnetClient, "", U("端口："), 8, 40);
  combTelnetCltPort = box(this, pnlTelnetClient, "combTelnetCltPort", "23", 80, 36, 90);
  shpTelnet = shape(this, pnlTelnetClient, "shpTelnet", 244, 9);
  lblTelnetCltState =
      label(this, pnlTelnetClient, "lblTelnetCltState", U("Telnet状态：未连接"), 264, 10);

  pnlPing = page(this, cxPcParam, "pnlPing", "Ping");
  label(this, pnlPing, "", U("目标IP："), 8, 10);
  combPingIP = box(this, pnlPing, "combPingIP", "192.168.1.1", 80, 6, 150);
  label(this, pnlPing, "", U("次数："), 8, 40);
  combPingCount = box(this, pnlPing, "combPingCount", "", 80, 36, 90);
  for (const char* c : {"无限", "1", "3", "10", "20", "100", "1000", "10000"})
    combPingCount->Items()->Add(U(c));
  combPingCount->SetText(U("无限"));
  lblPingState = label(this, pnlPing, "lblPingState", U("失败/总数：[0/0]"), 244, 10);

  pnlTftpParam = page(this, cxPcParam, "Panel29", "TFTP客户端");
  pnlSnifferParam = page(this, cxPcParam, "pnlSnifferParam", "以太网嗅探器");
  pnlMonitorParam = page(this, cxPcParam, "pnlMonitorParam", "串口监视");
  pnlVirtualParam = page(this, cxPcParam, "pnlVirtualParam", "虚拟串口");
  not_available(this, pnlVirtualParam, "虚拟串口");

  // "代理参数".
  tsProxyParam = page(this, cxPcParam1, "tsProxyParam", "代理参数");
  label(this, tsProxyParam, "", U("代理端口："), 8, 10);
  combSerialProxyPort = box(this, tsProxyParam, "combSerialProxyPort", "8088", 80, 6, 90);
  shpSerialProxy = shape(this, tsProxyParam, "shpSerialProxy", 8, 41);
  lblSerialProxyState =
      label(this, tsProxyParam, "lblSerialProxyState", U("代理状态：未启动"), 30, 42);

  // Data pages.
  tsProxy = page(this, cxPc, "tsProxy", "代理");
  mmoSerialProxy = make<plat::Memo>(this, tsProxy, "mmoSerialProxy");
  mmoSerialProxy->SetBounds(0, 300, 400, 140);
  mmoSerialProxy->SetAlign(plat::alBottom);
  mmoSerialProxy->SetReadOnly(true);
  mmoSerialProxy->SetScrollBars(plat::ssVertical);
  mmoSerialProxy->Lines()->Add(
      U("启动代理后可以通过socket客户端、telnet等方式通过与指定的网络端口通讯，"));
  mmoSerialProxy->Lines()->Add(U("以该方式间接访问计算机串口，可实现远端调试。"));
  lvSerialProxy = make<plat::ListView>(this, tsProxy, "lvSerialProxy");
  lvSerialProxy->SetAlign(plat::alClient);
  lvSerialProxy->SetGridLines(true);
  lvSerialProxy->SetRowSelect(true);
  lvSerialProxy->AddColumn(U("序号"), 40);
  lvSerialProxy->AddColumn(U("IP"), 110);
  lvSerialProxy->AddColumn(U("端口"), 60);
  lvSerialProxy->AddColumn(U("连接时间"), 80);
  lvSerialProxy->AddColumn(U("发送字节"), 80);
  lvSerialProxy->AddColumn(U("接收字节"), 80);
  lvSerialProxy->AddColumn(U("计算机名称"), 140);
  tsTftpSrvData = page(this, cxPc, "pnlTftpSrv", "TFTP服务器");
  tsTftpCltData = page(this, cxPc, "pnlTftpClt", "TFTP客户端");
  BuildTftpPages();
  tsSnifferData = page(this, cxPc, "tsSnifferData", "以太网嗅探器");
  BuildCapturePages();
  tsMonitorData = page(this, cxPc, "tsMonitorData", "串口监视");
  BuildMonitorPages();
  tsVirtualData = page(this, cxPc, "tsVirtualData", "虚拟串口");
  not_available(this, tsVirtualData, "虚拟串口");
}

void Tmainfm::BindModeEvents() {
  auto click = [](plat::Control* c, std::function<void()> fn) {
    c->OnClick = [fn](plat::Component*) { fn(); };
  };
  cxCombMode->OnChange = [this](plat::Component*) { cxComboBox1PropertiesChange(); };
  BindTftpEvents();
  BindPingEvents();
  BindMonitorEvents();
  // A failure of a button's action reaches the platform's error display.
  auto guarded = [this](std::function<void()> fn) {
    return [this, fn] {
      try {
        fn();
      } catch (const std::exception& e) {
        ShowSendError(e);
      }
    };
  };
  click(cxBtnSktCltConnect, guarded([this] { cxBtnSktCltConnectClick(); }));
  click(cxBtnSktCltClose, guarded([this] { cxBtnSktCltCloseClick(); }));
  click(cxBtnStartListen, guarded([this] { cxBtnStartListenClick(); }));
  click(cxBtnStopListen, guarded([this] { cxBtnStopListenClick(); }));
  click(cxBtnUdpCltConnect, guarded([this] { cxBtnUdpCltConnectClick(); }));
  click(cxBtnUdpCltClose, guarded([this] { cxBtnUdpCltCloseClick(); }));
  click(cxBtnStartListen1, guarded([this] { cxBtnStartListen1Click(); }));
  click(cxBtnStopListen1, guarded([this] { cxBtnStopListen1Click(); }));
  click(cxBtnTelnetConnect, guarded([this] { cxBtnTelnetConnectClick(); }));
  click(cxBtnTelnetClose, guarded([this] { cxBtnTelnetCloseClick(); }));
  click(cxBtnOpenProxy, guarded([this] { cxBtnOpenProxyClick(); }));
  click(cxBtnCloseProxy, guarded([this] { cxBtnCloseProxyClick(); }));
  click(cxBtnOpenSerial1, [this] { cxBtnOpenSerial1Click(); });
  click(cxBtnCloseSerial1, [this] { cxBtnCloseSerial1Click(); });

  cs1->OnConnect = [this](plat::Component*, plat::CustomWinSocket* s) { cs1Connect(s); };
  cs1->OnDisconnect = [this](plat::Component*, plat::CustomWinSocket* s) { cs1Disconnect(s); };
  cs1->OnRead = [this](plat::Component*, plat::CustomWinSocket* s) { cs1Read(s); };
  cs1->OnError = [this](plat::Component*, plat::CustomWinSocket* s, plat::TErrorEvent, int& code) {
    cs1Error(s, code);
  };
  ss1->OnListen = [this](plat::Component*, plat::ServerWinSocket*) { ss1Listen(); };
  ss1->OnAccept = [this](plat::Component*, plat::CustomWinSocket* s) { ss1Accept(s); };
  ss1->OnClientConnect = [this](plat::Component*, plat::CustomWinSocket* s) {
    ss1ClientConnect(s);
  };
  ss1->OnClientDisconnect = [this](plat::Component*, plat::CustomWinSocket* s) {
    ss1ClientDisconnect(s);
  };
  ss1->OnClientRead = [this](plat::Component*, plat::CustomWinSocket* s) { ss1ClientRead(s); };
  ss1->OnClientError = [this](plat::Component*, plat::CustomWinSocket* s, plat::TErrorEvent,
                              int& code) { ss1ClientError(s, code); };
  ss2->OnListen = [this](plat::Component*, plat::ServerWinSocket*) { ss2Listen(); };
  ss2->OnAccept = [this](plat::Component*, plat::CustomWinSocket* s) { ss2Accept(s); };
  ss2->OnClientConnect = [this](plat::Component*, plat::CustomWinSocket* s) {
    ss2ClientConnect(s);
  };
  ss2->OnClientDisconnect = [this](plat::Component*, plat::CustomWinSocket* s) {
    ss2ClientDisconnect(s);
  };
  ss2->OnClientRead = [this](plat::Component*, plat::CustomWinSocket* s) { ss2ClientRead(s); };
  ss2->OnClientError = [this](plat::Component*, plat::CustomWinSocket* s, plat::TErrorEvent,
                              int& code) { ss2ClientError(s, code); };
  NetAsyncUDPClient1->OnUDPRead = [this](plat::Component*, const QByteArray& d,
                                         plat::UdpBinding* b) { NetAsyncUDPClient1UDPRead(d, b); };
  UDPServer->OnUDPRead = [this](plat::Component*, const QByteArray& d, plat::UdpBinding* b) {
    NetUDPServer1UDPRead(d, b);
  };
  LinkWinsockPort1->OnWsConnect = [this](plat::Component*) { LinkWinsockPort1WsConnect(); };
  LinkWinsockPort1->OnWsDisconnect = [this](plat::Component*) { LinkWinsockPort1WsDisconnect(); };

  // The history of the twelve address and port boxes.
  for (plat::ComboBox* b : {combSktCltIP, combSktCltPort, combSktSrvIP, combSktSrvPort,
                            combUdpCltIP, combUdpCltPort, combUdpSrvIP, combUdpSrvPort,
                            combTelnetCltIP, combTelnetCltPort, combPingIP, combPingCount})
    b->OnExit = [this, b](plat::Component*) { combSktCltIPExit(b); };
}

void Tmainfm::CloseSockets() {
  // The window is going: no event of a socket reaches it any more.
  cs1->OnConnect = cs1->OnDisconnect = cs1->OnRead = nullptr;
  cs1->OnError = nullptr;
  for (plat::ServerSocket* s : {ss1, ss2}) {
    s->OnListen = nullptr;
    s->OnAccept = s->OnClientConnect = s->OnClientDisconnect = s->OnClientRead = nullptr;
    s->OnClientError = nullptr;
  }
  NetAsyncUDPClient1->OnUDPRead = nullptr;
  UDPServer->OnUDPRead = nullptr;
  LinkWinsockPort1->OnWsConnect = nullptr;
  LinkWinsockPort1->OnWsDisconnect = nullptr;
  cs1->Close();
  ss1->Close();
  ss2->Close();
  NetAsyncUDPClient1->Close();
  UDPServer->Close();
}

void Tmainfm::SetLinkState(plat::Label* l, plat::Shape* s, const QString& text, bool up) {
  if (l) l->SetCaption(text);
  if (s) s->SetBrushColor(up ? plat::clLime : plat::clBtnFace);
}

void Tmainfm::FillServerAddressBoxes() {
  QStringList items{QStringLiteral("127.0.0.1")};
  for (const std::string& a : local_ipv4_addresses()) items << QString::fromStdString(a);
  for (plat::ComboBox* b : {combSktSrvIP, combUdpSrvIP}) {
    b->Items()->Assign(items);
    b->SetText(QStringLiteral("127.0.0.1"));
  }
}

// ---------------------------------------------------------------------------
// The mode switch

void Tmainfm::ResetModeLayout() {
  pnlDispOptions->SetVisible(true);
  cxPcParam->SetAlign(plat::alLeft);
  cxPcParam->SetWidth(param_width_);  // 416 unless the fonts need more
  cxPcParam1->SetVisible(true);
  cxPcParam1->SetActivePage(tsParam1);
  Panel3->SetVisible(true);
  pnlParamStrip->SetVisible(true);
  Panel6->SetVisible(true);
  pnlScript->SetVisible(true);
  cxBtnStopPingClick();
  cxCombDispMode->SetItemIndex(dmText);
  cxSplitter8->SetVisible(true);
}

void Tmainfm::ShowLaterModePages(plat::TabSheet* param, plat::TabSheet* ctrls,
                                 plat::TabSheet* data) {
  if (param) cxPcParam->SetActivePage(param);
  if (ctrls) cxPcCtrls->SetActivePage(ctrls);
  if (data) cxPc->SetActivePage(data);
}

void Tmainfm::ApplyMode(const QString& caption) {
  const bool terminal_ok = terminal_ && terminal_->View();
  auto hide_terminal = [this] {
    if (terminal_ && terminal_->View()) terminal_->View()->SetVisible(false);
  };
  auto link_mode = [&](plat::RadioButton* rb, plat::TabSheet* param, plat::TabSheet* ctrls) {
    rb->SetChecked(true);
    cxPcParam->SetActivePage(param);
    cxPcCtrls->SetActivePage(ctrls);
    cbLoopback->SetEnabled(false);
    cbTerminal->SetEnabled(false);
    if (com1->Open()) btnOpenClick();
  };
  if (caption == U("串口通讯")) {
    cxRbSerial->SetChecked(true);
    cxPcParam->SetActivePage(pnlCom1);
    cxPcCtrls->SetActivePage(tsCtrlsSerial);
    if (cs1->Active()) cs1->Close();
    cbLoopback->SetEnabled(true);
    cbTerminal->SetEnabled(terminal_ok);
    ApplyDispModeView();
  } else if (caption == U("串口代理")) {
    cxPcParam->SetActivePage(pnlCom1);
    cxPcParam1->SetActivePage(tsProxyParam);
    cxPcCtrls->SetActivePage(tsCtrlsProxy);
    cbLoopback->SetEnabled(false);
    cbTerminal->SetEnabled(false);
    if (com1->Open()) btnOpenClick();
    hide_terminal();
    Panel3->SetVisible(false);
    pnlScript->SetVisible(false);
    cxPc->SetActivePage(tsProxy);
  } else if (caption == U("Socket客户端")) {
    link_mode(cxRbSktClient, pnlSktClient, tsCtrlsSktClient);
    hide_terminal();
    cxPc->SetActivePage(tsText);
  } else if (caption == U("Socket服务器")) {
    link_mode(cxRbSktServer, pnlSktServer, tsCtrlsSktServer);
    hide_terminal();
    cxPc->SetActivePage(tsText);
  } else if (caption == U("UDP客户端")) {
    link_mode(cxRbUdpClient, pnlUdpClient, tsCtrlsUdpClient);
    hide_terminal();
    cxPc->SetActivePage(tsText);
  } else if (caption == U("UDP服务器")) {
    link_mode(cxRbUdpServer, pnlUdpServer, tsCtrlsUdpServer);
    hide_terminal();
    cxPc->SetActivePage(tsText);
  } else if (caption == U("Telnet客户端")) {
    cbDispSend->SetChecked(false);
    pnlDispOptions->SetVisible(false);
    link_mode(cxRbTelnetClient, pnlTelnetClient, tsCtrlsTelnet);
    if (terminal_binds_) {
      terminal_->View()->SetVisible(true);
      cxPc->SetActivePage(tsTerminal);
    } else {
      cxPc->SetActivePage(tsText);
    }
  } else if (caption == U("Ping")) {
    pnlDispOptions->SetVisible(false);
    link_mode(cxRbPing, pnlPing, tsCtrlsPing);
    Panel3->SetVisible(false);
    pnlScript->SetVisible(false);
    hide_terminal();
    cxPc->SetActivePage(tsText);
  } else if (caption == U("TFTP客户端") || caption == U("TFTP服务器")) {
    const bool server = caption == U("TFTP服务器");
    SetTransferTabCaption(server ? U("TFtp服务器") : U("TFtp客户端"));
    pnlDispOptions->SetVisible(false);
    cxPcParam1->SetActivePage(tsParam1);
    if (com1->Open()) cxBtnCloseSerialClick();
    (server ? cxRbTftpSrv : cxRbTftpClt)->SetChecked(true);
    cbLoopback->SetEnabled(false);
    cbTerminal->SetEnabled(false);
    hide_terminal();
    Panel3->SetVisible(false);
    pnlScript->SetVisible(false);
    if (server) {
      pnlParamStrip->SetVisible(false);
      ShowLaterModePages(nullptr, tsCtrlsTftpSrv, tsTftpSrvData);
    } else {
      ShowLaterModePages(pnlTftpParam, tsCtrlsTftpClt, tsTftpCltData);
    }
  } else if (caption == U("以太网嗅探器")) {
    pnlDispOptions->SetVisible(false);
    cxPcParam1->SetVisible(false);
    cxPcParam->SetAlign(plat::alClient);
    Panel3->SetVisible(false);
    hide_terminal();
    ShowLaterModePages(pnlSnifferParam, tsCtrlsSniffer, tsSnifferData);
  } else if (caption == U("串口监视") || caption == U("虚拟串口")) {
    const bool monitor = caption == U("串口监视");
    cxPcParam1->SetVisible(false);
    cxPcParam->SetAlign(plat::alClient);
    Panel3->SetVisible(false);
    hide_terminal();
    if (monitor) ShowLaterModePages(pnlMonitorParam, tsCtrlsMonitor, tsMonitorData);
    else ShowLaterModePages(pnlVirtualParam, tsCtrlsVirtual, tsVirtualData);
  }
}

void Tmainfm::cxComboBox1PropertiesChange() {
  if (mode_switching_) return;
  const QString caption = cxCombMode->Text();
  if (caption.isEmpty()) return;
  mode_switching_ = true;
  struct Done {
    bool& flag;
    ~Done() { flag = false; }
  } done{mode_switching_};
  // 1. The mode being left keeps its settings.
  SaveConfig(ModeCaption);
  ModeCaption = caption;
  SetCaption(caption);
  if (FrameHost* frame = Services().frame) frame->SetTabCaption(this, caption);
  // 2. Reset.
  ResetModeLayout();
  // 3. The new mode.
  ApplyMode(caption);
  // 4. Splitters follow their panels.
  cxSplitter8->SetVisible(Panel3->Visible());
  cxSplitter2->SetVisible(pnlScript->Visible());
  if (!Panel3->Visible()) LayoutMode = 0;
}

// ---------------------------------------------------------------------------
// TCP client

void Tmainfm::cxBtnSktCltConnectClick() {
  // A port that is not one changes nothing.
  const int port = StrToSocketPort(combSktCltPort->Text().trimmed());
  cs1->Close();
  cs1->Address.clear();
  cs1->Host = combSktCltIP->Text().trimmed().toStdString();
  cs1->Port = port;
  cs1->Open();
}

void Tmainfm::cxBtnSktCltCloseClick() { cs1->Close(); }

void Tmainfm::cs1Connect(plat::CustomWinSocket*) {
  mmoLuaOutput->Lines()->Add(QStringLiteral("connected"));
  SetLinkState(lblSktCltState, shpSktClt, U("状态：已连接"), true);
}

void Tmainfm::cs1Disconnect(plat::CustomWinSocket*) {
  mmoLuaOutput->Lines()->Add(QStringLiteral("disconnected"));
  SetLinkState(lblSktCltState, shpSktClt, U("状态：未连接"), false);
}

void Tmainfm::cs1Error(plat::CustomWinSocket*, int& error_code) {
  // The code, then the reason as the platform's error table words it.
  QString text = U("Socket error! eror code:") + QString::number(error_code);
  const QString reason = QString::fromStdString(plat::system_message_text(error_code)).trimmed();
  if (!reason.isEmpty()) text += QLatin1Char('\n') + reason;
  plat::ShowMessage(text);
  error_code = 0;
}

void Tmainfm::cs1Read(plat::CustomWinSocket* socket) {
  const QByteArray bytes = socket->ReceiveBytes();
  ReceiveNet(NetChannel::TcpClient, bytes, socket->LocalAddress(), socket->LocalPort(),
             socket->RemoteAddress(), socket->RemotePort(),
             [socket](const QByteArray& b) { socket->SendBytes(b); });
}

// ---------------------------------------------------------------------------
// TCP server

void Tmainfm::cxBtnStartListenClick() {
  const int port = StrToSocketPort(combSktSrvPort->Text().trimmed());
  ss1->Close();
  ss1->Port = port;
  ss1->Open();
  shpSktSrv->SetBrushColor(plat::clLime);
  cxBtnStartListen->SetEnabled(false);
}

void Tmainfm::cxBtnStopListenClick() {
  ss1->Close();
  SetLinkState(lblSktSrvState, shpSktSrv, U("Socket状态：未监听"), false);
  cxBtnStartListen->SetEnabled(true);
}

void Tmainfm::ss1Listen() { lblSktSrvState->SetCaption(U("Socket状态：已监听")); }

void Tmainfm::ss1Accept(plat::CustomWinSocket* s) { DisplayLine(peer_text(s) + U(" accepted")); }

void Tmainfm::ss1ClientConnect(plat::CustomWinSocket* s) {
  DisplayLine(peer_text(s) + U(" connected"));
}

void Tmainfm::ss1ClientDisconnect(plat::CustomWinSocket* s) {
  DisplayLine(peer_text(s) + U(" disconnected"));
}

void Tmainfm::ss1ClientError(plat::CustomWinSocket* s, int& error_code) {
  DisplayLine(peer_text(s) + U(" error!"));
  error_code = 0;
}

void Tmainfm::ss1ClientRead(plat::CustomWinSocket* socket) {
  const QByteArray bytes = socket->ReceiveBytes();
  ReceiveNet(NetChannel::TcpServer, bytes, socket->LocalAddress(), socket->LocalPort(),
             socket->RemoteAddress(), socket->RemotePort(),
             [socket](const QByteArray& b) { socket->SendBytes(b); });
}

// ---------------------------------------------------------------------------
// UDP

void Tmainfm::cxBtnUdpCltConnectClick() {
  const int port = StrToSocketPort(combUdpCltPort->Text().trimmed());
  NetAsyncUDPClient1->Close();
  NetAsyncUDPClient1->Host = combUdpCltIP->Text().trimmed().toStdString();
  NetAsyncUDPClient1->Port = port;
  NetAsyncUDPClient1->Open();
  SetLinkState(lblUdpCltState, shpUdpClt, U("UDP状态：已连接"), true);
}

void Tmainfm::cxBtnUdpCltCloseClick() {
  NetAsyncUDPClient1->Close();
  SetLinkState(lblUdpCltState, shpUdpClt, U("UDP状态：未连接"), false);
}

void Tmainfm::cxBtnStartListen1Click() {
  const int port = StrToSocketPort(combUdpSrvPort->Text().trimmed());
  UDPServer->Close();
  // Every local address: remote peers are what the server is for.
  UDPServer->Bindings = {plat::UdpBindingSpec{std::string(), port}};
  UDPServer->Open();
  SetLinkState(lblUdpSrvState, shpUdpSrv, U("UDP状态：已监听"), true);
  cxBtnStartListen1->SetEnabled(false);
}

void Tmainfm::cxBtnStopListen1Click() {
  UDPServer->Close();
  SetLinkState(lblUdpSrvState, shpUdpSrv, U("UDP状态：未监听"), false);
  cxBtnStartListen1->SetEnabled(true);
}

void Tmainfm::NetAsyncUDPClient1UDPRead(const QByteArray& data, plat::UdpBinding* b) {
  const std::string peer = b->PeerIP();
  const int peer_port = b->PeerPort();
  ReceiveNet(NetChannel::UdpClient, data, b->IP(), b->Port(), peer, peer_port,
             [this, peer, peer_port](const QByteArray& bytes) {
               NetAsyncUDPClient1->SendBuffer(peer, peer_port, bytes.constData(),
                                              int(bytes.size()));
             });
}

void Tmainfm::NetUDPServer1UDPRead(const QByteArray& data, plat::UdpBinding* b) {
  const std::string peer = b->PeerIP();
  const int peer_port = b->PeerPort();
  ReceiveNet(NetChannel::UdpServer, data, b->IP(), b->Port(), peer, peer_port,
             [this, peer, peer_port](const QByteArray& bytes) {
               UDPServer->SendBuffer(peer, peer_port, bytes.constData(), int(bytes.size()));
             });
}

// ---------------------------------------------------------------------------
// Socket data

void Tmainfm::ShowReplied(const QByteArray& bytes) {
  if (DispMode() == dmHex)
    DisplayData(QByteArray::fromStdString(HexPairs(bytes.toStdString())), true, true);
  else
    DisplayData(bytes, true, false);
}

void Tmainfm::ReceiveNet(NetChannel channel, const QByteArray& bytes, const std::string& local_ip,
                         int local_port, const std::string& peer_ip, int peer_port,
                         const std::function<void(const QByteArray&)>& reply) {
  ColourTab(true);
  // A TCP read without bytes ends here; a datagram may be empty.
  const bool tcp = channel == NetChannel::TcpClient || channel == NetChannel::TcpServer;
  if (tcp && bytes.isEmpty()) return;
  if (channel == NetChannel::UdpServer) {
    // The server answers the last peer that sent to it.
    UdpPeerIP = peer_ip;
    UdpPeerPort = peer_port;
  }
  RecvCount += int(bytes.size());
  UpdateRecvPanel();
  const bool server = channel == NetChannel::TcpServer || channel == NetChannel::UdpServer;
  const bool show_ip =
      server && (channel == NetChannel::TcpServer ? cxCbDispIP : cxCbDispIP1)->Checked();
  if (show_ip && !DisplayPaused) {
    // What an earlier read left pending is shown first, on a line of its own.
    tmNextLine1Timer();
    LastRecvChar = 0;
    PendingRecvLine = QByteArray::fromStdString(peer_ip) + ':' + QByteArray::number(peer_port) +
                      '>';
    pending_prefix_len_ = int(PendingRecvLine.size());
  }
  const int mode = DispMode();
  if (mode == dmMixed && !DisplayPaused) {
    MPHexEditor->AppendBytes(bytes);
    if (MPHexEditor->DataSize() > 20480) MPHexEditor->DeleteFromHead(10240);
  }
  if (mode != dmMixed && !DisplayPaused) {
    escape_plain_background_ = true;
    ByteLoop(bytes);
    escape_plain_background_ = false;
  }
  if (show_ip) tmNextLine1Timer();
  else StartFlushTimer(tmNextLine1);
  if (MainScript) {
    const std::string data = bytes.toStdString();
    if (tcp)
      MainScript->RecvTcpData(local_ip, local_port, peer_ip, peer_port, data);
    else
      MainScript->RecvUdpData(local_ip, local_port, peer_ip, peer_port, data);
  }
  plat::CheckBox* auto_reply = channel == NetChannel::TcpClient   ? cxCbSktCltAutoRet
                               : channel == NetChannel::TcpServer ? cxCbSktSrvAutoRet
                               : channel == NetChannel::UdpClient ? cxCbUdpCltAutoRet
                                                                  : cxCbUdpSrvAutoRet;
  if (!auto_reply->Checked()) return;
  try {
    if (channel == NetChannel::UdpClient) {
      ShowReplied(bytes);
      reply(bytes);
    } else {
      reply(bytes);
      ShowReplied(bytes);
    }
  } catch (const std::exception& e) {
    DisplayLine(U("发送错误:") + QString::fromUtf8(e.what()));
  }
  SentCount += int(bytes.size());
  UpdateSentPanel();
}

// ---------------------------------------------------------------------------
// Telnet

void Tmainfm::cxBtnTelnetConnectClick() {
  if (!PortTextValid(combTelnetCltPort)) StrToSocketPort(combTelnetCltPort->Text());
  if (LinkWinsockPort1->Open()) LinkWinsockPort1->SetOpen(false);
  telnet_on_terminal_ = false;
  if (terminal_binds_) {
    terminal_->Clear();
    telnet_on_terminal_ = terminal_->BindPort(LinkWinsockPort1);
  }
  if (telnet_on_terminal_) {
    terminal_->View()->SetVisible(true);
    cxPc->SetActivePage(tsTerminal);
  } else {
    // Without a terminal the data view shows what the host sends.
    cxPc->SetActivePage(tsText);
    DisplayLine(NotAvailableText(U("终端")) + U("，Telnet数据显示在数据接收区"));
  }
  LinkWinsockPort1->SetDeviceLayer(ports::dlWinsock);
  LinkWinsockPort1->SetWsMode(ports::wsClient);
  LinkWinsockPort1->SetWsAddress(combTelnetCltIP->Text().trimmed().toStdString());
  LinkWinsockPort1->SetWsPort(combTelnetCltPort->Text().trimmed().toStdString());
  LinkWinsockPort1->SetOpen(true);
}

void Tmainfm::cxBtnTelnetCloseClick() {
  if (LinkWinsockPort1->Open()) LinkWinsockPort1->SetOpen(false);
}

void Tmainfm::LinkWinsockPort1WsConnect() {
  SetLinkState(lblTelnetCltState, shpTelnet, U("Telnet状态：已连接"), true);
  ZmodemTelnetConnected(true);
}

void Tmainfm::LinkWinsockPort1WsDisconnect() {
  SetLinkState(lblTelnetCltState, shpTelnet, U("Telnet状态：未连接"), false);
  ZmodemTelnetConnected(false);
}

void Tmainfm::TelnetToDataView() {
  const uint32_t n = LinkWinsockPort1->InputCount();
  if (n == 0) return;
  QByteArray bytes(qsizetype(n), '\0');
  LinkWinsockPort1->ReadBytes(bytes.data(), n);
  if (DisplayPaused) return;
  ByteLoop(bytes);
  StartFlushTimer(tmNextLine1);
}

// ---------------------------------------------------------------------------
// Serial proxy

void Tmainfm::ProxyOpenButtons(bool open) {
  if (!cxBtnOpenSerial1) return;
  cxBtnOpenSerial1->SetEnabled(!open);
  cxBtnCloseSerial1->SetEnabled(open);
}

void Tmainfm::cxBtnOpenSerial1Click() {
  // The serial open without the ZModem controls.
  btnOpenClick();
  ProxyOpenButtons(com1->Open());
}

void Tmainfm::cxBtnCloseSerial1Click() { cxBtnCloseSerialClick(); }

void Tmainfm::cxBtnOpenProxyClick() {
  const int port = StrToSocketPort(combSerialProxyPort->Text().trimmed());
  lvSerialProxy->ClearItems();
  ss2->Close();
  // Every local address: reaching the port from elsewhere is the proxy's job.
  ss2->Port = port;
  ss2->Open();
  shpSerialProxy->SetBrushColor(plat::clLime);
  cxBtnOpenProxy->SetEnabled(false);
}

void Tmainfm::cxBtnCloseProxyClick() {
  ss2->Close();
  SetLinkState(lblSerialProxyState, shpSerialProxy, U("代理状态：未启动"), false);
  cxBtnOpenProxy->SetEnabled(true);
  lvSerialProxy->ClearItems();
}

void Tmainfm::ss2Listen() { lblSerialProxyState->SetCaption(U("代理状态：已启动")); }

void Tmainfm::AppendProxyLog(const QString& line) { mmoSerialProxy->Lines()->Add(line); }

void Tmainfm::ss2Accept(plat::CustomWinSocket* s) { AppendProxyLog(peer_text(s) + U(" accepted")); }

void Tmainfm::ss2ClientConnect(plat::CustomWinSocket* s) {
  plat::ListItem* item = lvSerialProxy->AddItem();
  item->SetCaption(QString::number(lvSerialProxy->ItemCount()));
  const QString ip = peer_text(s);
  const int port = s->RemotePort();
  item->SetSubItems({ip, QString::number(port),
                     QTime::currentTime().toString(QStringLiteral("hh:mm:ss")),
                     QStringLiteral("0"), QStringLiteral("0"), QString()});
  AppendProxyLog(ip + U(" connected"));
  // The peer's host name arrives later; the window's widget ends the look-up
  // with the window.
  const std::string ip_s = s->RemoteAddress();
  QHostInfo::lookupHost(ip, Widget(), [this, ip_s, port](const QHostInfo& info) {
    if (info.error() != QHostInfo::NoError || info.hostName() == QString::fromStdString(ip_s))
      return;
    const int row = ProxyRowOf(ip_s, port);
    if (row >= 0) lvSerialProxy->Items(row)->SetSubItem(pcHost, info.hostName());
  });
}

int Tmainfm::ProxyRowOf(const std::string& ip, int port) {
  const QString a = QString::fromStdString(ip), p = QString::number(port);
  for (int i = 0; i < lvSerialProxy->ItemCount(); ++i) {
    plat::ListItem* it = lvSerialProxy->Items(i);
    if (it->SubItem(pcIP) == a && it->SubItem(pcPort) == p) return i;
  }
  return -1;
}

void Tmainfm::AddProxyCount(int row, int column, int64_t n) {
  if (row < 0 || n <= 0) return;
  plat::ListItem* it = lvSerialProxy->Items(row);
  it->SetSubItem(column, QString::number(it->SubItem(column).toLongLong() + n));
}

void Tmainfm::ss2ClientDisconnect(plat::CustomWinSocket* s) {
  const int row = ProxyRowOf(s->RemoteAddress(), s->RemotePort());
  if (row >= 0) {
    lvSerialProxy->DeleteItem(row);
    for (int i = 0; i < lvSerialProxy->ItemCount(); ++i)
      lvSerialProxy->Items(i)->SetCaption(QString::number(i + 1));
  }
  AppendProxyLog(peer_text(s) + U(" disconnected"));
}

void Tmainfm::ss2ClientError(plat::CustomWinSocket* s, int& error_code) {
  DisplayLine(peer_text(s) + U(" error!"));
  error_code = 0;
}

void Tmainfm::ss2ClientRead(plat::CustomWinSocket* s) {
  ColourTab(true);
  const QByteArray bytes = s->ReceiveBytes();
  if (bytes.isEmpty() || !com1->Open()) return;
  // Only what the port's output buffer took counts.
  int64_t written = 0;
  try {
    while (written < bytes.size()) {
      const uint32_t room = com1->OutputFree();
      if (room == 0) break;
      const uint32_t n = uint32_t(std::min<int64_t>(room, bytes.size() - written));
      com1->WriteBytes(bytes.constData() + written, n);
      written += n;
    }
  } catch (const std::exception&) {
  }
  AddProxyCount(ProxyRowOf(s->RemoteAddress(), s->RemotePort()), pcRecv, written);
}

void Tmainfm::ProxySerialData() {
  if (mmoSerialProxy->Lines()->Count() > kProxyLogMax) {
    plat::Strings* lines = mmoSerialProxy->Lines();
    lines->BeginUpdate();
    for (int i = 0; i < kProxyLogDrop && lines->Count() > 0; ++i) lines->Delete(0);
    lines->EndUpdate();
  }
  // Without clients the bytes wait in the port for the proxy to start.
  if (!ss2->Active()) return;
  const uint32_t n = com1->InputCount();
  if (n == 0) return;
  QByteArray bytes(qsizetype(n), '\0');
  com1->ReadBytes(bytes.data(), n);
  plat::ServerWinSocket* server = ss2->Socket();
  std::vector<plat::CustomWinSocket*> clients;
  for (int i = 0; i < server->ActiveConnections(); ++i)
    if (plat::CustomWinSocket* c = server->Connections(i)) clients.push_back(c);
  for (plat::CustomWinSocket* c : clients) {
    const int sent = c->SendBytes(bytes);
    AddProxyCount(ProxyRowOf(c->RemoteAddress(), c->RemotePort()), pcSent, sent);
  }
}

// ---------------------------------------------------------------------------
// History of the address and port boxes

bool Tmainfm::PortTextValid(const plat::ComboBox* box) const {
  const QString text = box->Text().trimmed();
  if (box == combTelnetCltPort) {
    // A service name ("telnet") is looked up when connecting.
    bool number = false;
    text.toLongLong(&number);
    if (!number && !text.isEmpty() && !text.startsWith(QLatin1Char('-'))) return true;
  }
  return IsValidNumber(text, kSocketPortField);
}

void Tmainfm::combSktCltIPExit(plat::ComboBox* b) {
  const QString text = b->Text();
  const bool port_box = b == combSktCltPort || b == combSktSrvPort || b == combUdpCltPort ||
                        b == combUdpSrvPort || b == combTelnetCltPort;
  if (port_box && !PortTextValid(b)) return;
  plat::Strings* items = b->Items();
  for (int i = 0; i < items->Count(); ++i)
    if (items->Get(i) == text) return;
  if (text.trimmed().isEmpty()) return;
  items->Insert(0, text);
  while (items->Count() > kBoxHistoryMax) items->Delete(items->Count() - 1);
  b->SetText(text);
}

}  // namespace commwin
