// The communication window: components, controls, creation, messages, closing,
// page helpers and the basic functions of the tool panel.
#include "commwin/mainfrm.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QDateTime>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QPainter>
#include <QRect>
#include <QSoundEffect>
#include <QUrl>
#include <algorithm>
#include <filesystem>

#include "commwin/daily_record.h"
#include "commwin/escape_batch.h"
#include "commwin/fit_layout.h"
#include "platform/ui/form_build.h"
#include "commwin/send_box.h"
#include "commwin/send_text.h"
#include "commwin/window_terminal.h"
#include "platform/files/app_dir.h"
#include "platform/net/socket_components.h"
#include "platform/net/udp_components.h"
#include "platform/serial/com_registry.h"
#include "platform/text/gbk_qt.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/ext_ctrls.h"
#include "platform/ui/hex_editor.h"
#include "platform/ui/menus.h"
#include "platform/ui/page_control.h"
#include "platform/ui/splitter.h"
#include "platform/ui/status_bar.h"
#include "platform/ui/std_ctrls.h"
#include "platform/ui/syn_memo.h"
#include "platform/ui/text_view.h"
#include "platform/ui/timer.h"
#include "ports/link_port.h"
#include "ports/link_wnport.h"

namespace commwin {

uint8_t Tmainfm::NewLineChar0 = 13;
uint8_t Tmainfm::NewLineChar1 = 10;
bool Tmainfm::ShowLeftToolSetting = false;

// Minutes east of UTC, for the time columns of the capture view.
int g_TimeZoneBias = 0;

namespace {

std::vector<Tmainfm*>& windows() {
  static std::vector<Tmainfm*> list;
  return list;
}

using plat::U;

constexpr int kMirroredTag = -1234;

const char* const kModeItems[] = {
    "串口通讯", "串口代理", "Socket客户端", "Socket服务器", "UDP客户端",
    "UDP服务器", "Telnet客户端", "Ping", "TFTP客户端", "TFTP服务器",
    "以太网嗅探器", "串口监视", "虚拟串口"};

const char* const kWelcomeLines[] = {
    "========== 数据接收区=========",
    "1.[Pause][F9]键暂停显示。",
    "2.双击左侧工具栏中命令树节点执行该命令操作。",
    "3.右键单击左侧工具栏中命令树节点进行编辑。",
};

using plat::build::make;
using plat::build::page;

plat::Button* button(plat::Component* owner, plat::Control* parent, const char* name,
                     const char* caption, int left, int top, int width = 96, int height = 25) {
  return plat::build::button(owner, parent, name, caption, left, top, width, height);
}

plat::CheckBox* check(plat::Component* owner, plat::Control* parent, const char* name,
                      const char* caption, int left, int top, int width = 90) {
  return plat::build::check(owner, parent, name, caption, left, top, width);
}

plat::Label* label(plat::Component* owner, plat::Control* parent, const char* caption, int left,
                   int top) {
  return plat::build::label(owner, parent, "", U(caption), left, top);
}

plat::Timer* timer(plat::Component* owner, const char* name, int interval) {
  auto* t = new plat::Timer(owner);
  t->Name = name;
  t->SetEnabled(false);
  t->SetInterval(interval);
  return t;
}

}  // namespace

const std::vector<Tmainfm*>& CommWindows() { return windows(); }

// ---------------------------------------------------------------------------
// Construction

Tmainfm::Tmainfm(plat::Component* owner, QWidget* host) : plat::Form(owner), host_(host) {
  Name = "mainfm";
  SetCaption(U("串口通讯"));
  windows().push_back(this);
  target_ = std::make_unique<plat::MessageTarget>(
      [this](uint32_t msg, uintptr_t w, intptr_t l) { return WindowProc(msg, w, l); });
  SetFormStyle(plat::fsMDIChild);
  if (host_) {
    SetParentWidget(host_);
    SetAlign(plat::alClient);
  }
  BuildComponents();
  BuildControls();
  BindEvents();
  OnCloseQuery = [this](plat::Component*, bool& can) { FormCloseQuery(can); };
  OnClose = [this](plat::Component*, plat::TCloseAction& a) { FormClose(a); };
  OnShow = [this](plat::Component*) { FormShow(); };
  OnActivate = [this](plat::Component*) { FormActivate(); };
  FormCreate();
}

Tmainfm::~Tmainfm() {
  // Freed without a close: the ports and timers still stop first.
  if (!closed_) {
    plat::TCloseAction a = plat::caNone;
    try {
      FormClose(a);
    } catch (const std::exception& e) {
      plat::show_error(e.what());  // a destructor must not throw; the window goes anyway
    } catch (...) {
      plat::show_error("unknown error while closing the window");
    }
  }
  if (port_listener_) plat::ComRegistry::instance().remove_listener(port_listener_);
  if (Services().frame) Services().frame->WindowDestroyed(this);
  auto& list = windows();
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
  parts_.clear();
  MainScript.reset();
  PreScript.reset();
  terminal_.reset();
  target_.reset();
}

plat::MsgHandle Tmainfm::Handle() const { return target_ ? target_->handle() : 0; }

void Tmainfm::BuildComponents() {
  com1 = new ports::TLinkComPort(this);
  com1->Name = "com1";
  com1->SetComNumber(1);
  com1->SetInSize(65000);
  com1->SetOutSize(48000);
  com1->SetBufferFull(40960);
  com1->SetBufferResume(4096);
  com1->SetAutoOpen(false);
  com1->SetPromptForPort(false);
  com1->SetDTR(false);

  LinkWinsockPort1 = new ports::TLinkWinsockPort(this);
  LinkWinsockPort1->Name = "LinkWinsockPort1";
  LinkWinsockPort1->SetWsPort("telnet");
  LinkWinsockPort1->SetWsTelnet(false);
  LinkWinsockPort1->SetAutoOpen(false);

  cs1 = new plat::ClientSocket(this);
  cs1->Name = "cs1";
  cs1->ClientType = plat::ctNonBlocking;
  ss1 = new plat::ServerSocket(this);
  ss1->Name = "ss1";
  ss1->ServerType = plat::stNonBlocking;
  ss1->ThreadCacheSize = 100;
  ss2 = new plat::ServerSocket(this);
  ss2->Name = "ss2";
  ss2->ServerType = plat::stNonBlocking;
  ss2->ThreadCacheSize = 100;
  NetAsyncUDPClient1 = new plat::UdpClient(this);
  NetAsyncUDPClient1->Name = "NetAsyncUDPClient1";
  UDPServer = new plat::UdpServer(this);
  UDPServer->Name = "UDPServer";

  Timer1 = timer(this, "Timer1", 50);
  tmNextLine1 = timer(this, "tmNextLine1", 50);
  tmNextLine2 = timer(this, "tmNextLine2", 50);
  tmrScroll = timer(this, "tmrScroll", 50);
  tmrErrCheck = timer(this, "tmrErrCheck", 100);
  tmSaveDisp = timer(this, "tmSaveDisp", 10);
}

void Tmainfm::BuildControls() {
  DisableAlign();
  stb = make<plat::StatusBar>(this, this, "stb");
  stb->SetAlign(plat::alBottom);
  const int widths[] = {200, 100, 100, 300, 50};
  for (int w : widths) stb->AddPanel()->SetWidth(w);
  stb->Panels(0)->SetText(U("发送预处理：无"));
  stb->Panels(3)->SetText(U("命令：无"));
  stb->Panels(4)->SetText(U("运行脚本：无"));
  stb->Panels(4)->SetStyle(plat::psOwnerDraw);

  BuildRightPanel();
  BuildLeftPanel();

  // The centre: parameter strip on top, data views, send panel and script
  // panel below them.
  auto* centre = make<plat::Panel>(this, this, "pnlCentre");
  centre->SetBevelOuter(plat::bvNone);
  centre->SetAlign(plat::alClient);
  centre->DisableAlign();
  pnlParamStrip = make<plat::Panel>(this, centre, "pnlParamStrip");
  pnlParamStrip->SetBevelOuter(plat::bvNone);
  pnlParamStrip->SetBounds(0, 0, 600, 104);
  pnlParamStrip->SetAlign(plat::alTop);
  BuildParamStrip();

  pnlScript = make<plat::Panel>(this, centre, "pnlScript");
  pnlScript->SetBevelOuter(plat::bvNone);
  pnlScript->SetBounds(0, 900, 600, 120);
  pnlScript->SetAlign(plat::alBottom);
  cxSplitter2 = make<plat::Splitter>(this, centre, "cxSplitter2");
  cxSplitter2->SetBounds(0, 895, 600, 4);
  cxSplitter2->SetAlign(plat::alBottom);
  cxSplitter2->SetCollapseButton(true);
  cxSplitter2->SetHint(U("脚本面板：单击箭头打开或关闭"));
  BuildScriptPanel();

  Panel3 = make<plat::Panel>(this, centre, "Panel3");
  Panel3->SetBevelOuter(plat::bvNone);
  Panel3->SetBounds(0, 700, 600, 118);
  Panel3->SetAlign(plat::alBottom);
  cxSplitter8 = make<plat::Splitter>(this, centre, "cxSplitter8");
  cxSplitter8->SetBounds(0, 695, 600, 4);
  cxSplitter8->SetAlign(plat::alBottom);
  BuildSendPanel();
  BuildScriptEditor();

  cxPc = make<plat::PageControl>(this, centre, "cxPc");
  cxPc->SetAlign(plat::alClient);
  BuildDataViews();
  BuildModePages();
  BuildCommandTree();
  BuildZmodemControls();
  centre->EnableAlign();
  EnableAlign();
  FitToFonts();
}

void Tmainfm::FitParamStrip() {
  if (!fit_) return;
  SetAlignedSize(pnlParamStrip, pnlParamStrip->Width(), fit_->Fit(pnlParamStrip).height());
  param_width_ = cxPcParam->Width();
}

// The parameter strip, the right tool panel, the send options and the status
// bar take the room their texts need at the fonts in use.
void Tmainfm::FitToFonts() {
  if (!fit_) fit_ = std::make_unique<FitLayout>();
  FitParamStrip();
  // Sized while collapsed, the panel opens at its fitted width.
  const bool collapsed = cxSplitter3->Closed();
  if (collapsed) cxSplitter3->OpenSplitter();
  SetAlignedSize(Panel1, fit_->Fit(Panel1).width(), Panel1->Height());
  if (collapsed) cxSplitter3->CloseSplitter();
  if (plat::Control* opts = pnlSendOpts) {
    const QSize need = fit_->Fit(opts);
    SetAlignedSize(opts, need.width(), opts->Height());
    SetAlignedSize(Panel3, Panel3->Width(), std::max(Panel3->Height(), need.height()));
  }
  const QFontMetrics fm(stb->Widget()->font());
  SetAlignedSize(stb, stb->Width(), std::max(19, fm.height() + 8));
  for (int i = 0; i < stb->PanelCount(); ++i) WidenPanelToText(stb->Panels(i));
}

void Tmainfm::WidenPanelToText(plat::StatusPanel* p) {
  // Never narrower: a count that loses digits does not make the bar jump.
  const int need = QFontMetrics(stb->Widget()->font()).horizontalAdvance(p->Text()) + 12;
  if (need > p->Width()) p->SetWidth(need);
}

void Tmainfm::BuildRightPanel() {
  Panel1 = make<plat::Panel>(this, this, "Panel1");
  Panel1->SetBevelOuter(plat::bvNone);
  Panel1->SetBounds(900, 0, 128, 600);
  Panel1->SetAlign(plat::alRight);
  cxSplitter3 = make<plat::Splitter>(this, this, "cxSplitter3");
  cxSplitter3->SetBounds(895, 0, 4, 600);
  cxSplitter3->SetAlign(plat::alRight);
  cxSplitter3->SetCollapseButton(true);
  cxSplitter3->SetHint(U("右侧工具栏（通讯选择与打开、关闭按钮）：单击箭头打开或关闭"));

  auto* mode_group = make<plat::GroupBox>(this, Panel1, "nbgMode");
  mode_group->SetCaption(U("通讯选择"));
  mode_group->SetBounds(2, 2, 124, 200);
  cxCombMode = make<plat::ComboBox>(this, mode_group, "cxCombMode");
  cxCombMode->SetStyle(plat::csDropDownList);
  for (const char* m : kModeItems) cxCombMode->Items()->Add(U(m));
  cxCombMode->SetDropDownCount(12);
  cxCombMode->SetItemIndex(0);
  cxCombMode->SetBounds(6, 20, 112, 24);

  // Hidden channel selection for the send path.
  auto* radios = make<plat::Panel>(this, Panel1, "pnlChannels");
  radios->SetVisible(false);
  auto radio = [&](const char* name) {
    auto* r = make<plat::RadioButton>(this, radios, name);
    return r;
  };
  cxRbSerial = radio("cxRbSerial");
  cxRbSktClient = radio("cxRbSktClient");
  cxRbSktServer = radio("cxRbSktServer");
  cxRbUdpClient = radio("cxRbUdpClient");
  cxRbUdpServer = radio("cxRbUdpServer");
  cxRbTelnetClient = radio("cxRbTelnetClient");
  cxRbPing = radio("cxRbPing");
  cxRbTftpSrv = radio("cxRbTftpSrv");
  cxRbTftpClt = radio("cxRbTftpClt");
  cxRbSerial->SetChecked(true);

  cxPcCtrls = make<plat::PageControl>(this, mode_group, "cxPcCtrls");
  cxPcCtrls->SetBounds(4, 48, 116, 148);
  tsCtrlsSerial = page(this, cxPcCtrls, "tsCtrlsSerial", "串口通讯");
  cxBtnOpenSerial = button(this, tsCtrlsSerial, "cxBtnOpenSerial", "打开串口", 8, 2, 98, 25);
  cxBtnCloseSerial = button(this, tsCtrlsSerial, "cxBtnCloseSerial", "关闭串口", 8, 30, 98, 25);
  cxBtnCloseSerial->SetEnabled(false);

  auto* basic = make<plat::GroupBox>(this, Panel1, "nbgBasic");
  basic->SetCaption(U("基本功能"));
  basic->SetBounds(2, 206, 124, 300);
  int y = 20;
  auto next = [&y] {
    const int t = y;
    y += 30;
    return t;
  };
  btnClear = button(this, basic, "btnClear", "清除内容", 12, next());
  btnViewRec = button(this, basic, "btnViewRec", "查看记录", 12, next());
  btnHelp = button(this, basic, "btnHelp", "帮助提示", 12, next());
  btnExit = button(this, basic, "btnExit", "退出程序", 12, next());
  cxBtnSetup = button(this, basic, "cxBtnSetup", "参数设置", 12, next());
  cxBtnPauseDisp = button(this, basic, "cxBtnPauseDisp", "暂停显示", 12, next());
  cxButton11 = button(this, basic, "cxButton11", "命令编辑", 12, next());
  cxBtnCalc = button(this, basic, "cxBtnCalc", "转存记录", 12, next());
  btn2 = button(this, basic, "btn2", "打开记录目录", 12, next());
}

void Tmainfm::BuildLeftPanel() {
  Panel6 = make<plat::Panel>(this, this, "Panel6");
  Panel6->SetBevelOuter(plat::bvNone);
  Panel6->SetBounds(0, 0, 200, 600);
  Panel6->SetAlign(plat::alLeft);
  cxSplitter1 = make<plat::Splitter>(this, this, "cxSplitter1");
  cxSplitter1->SetBounds(200, 0, 4, 600);
  cxSplitter1->SetAlign(plat::alLeft);
  cxSplitter1->SetCollapseButton(true);
  cxSplitter1->SetHint(U("左侧工具栏（命令树、扩展、脚本、记录）：单击箭头打开或关闭"));
  cxPageControl1 = make<plat::PageControl>(this, Panel6, "cxPageControl1");
  cxPageControl1->SetAlign(plat::alClient);
  tsBasic = page(this, cxPageControl1, "tsBasic", "基本");
  tsExtension = page(this, cxPageControl1, "tsExtension", "扩展");
  tsScript = page(this, cxPageControl1, "tsScript", "脚本");
  tsRecord = page(this, cxPageControl1, "tsRecord", "记录");
  tsProtocol = page(this, cxPageControl1, "tsProtocol", "协议分析");
  BuildProtocolPage();
  lbNormalCmd = make<plat::ListBox>(this, tsRecord, "lbNormalCmd");
  lbNormalCmd->SetBounds(0, 400, 200, 150);
  lbNormalCmd->SetAlign(plat::alBottom);
  lbCmdRec = make<plat::ListBox>(this, tsRecord, "lbCmdRec");
  lbCmdRec->SetAlign(plat::alClient);
}

void Tmainfm::BuildParamStrip() {
  cxPcParam = make<plat::PageControl>(this, pnlParamStrip, "cxPcParam");
  cxPcParam->SetBounds(0, 0, 416, 104);
  cxPcParam->SetAlign(plat::alLeft);
  pnlCom1 = page(this, cxPcParam, "pnlCom1", "串口通讯");
  lblComnum = label(this, pnlCom1, "串口号：", 8, 10);
  lblComnum->Name = "lblComnum";
  cbComnum = make<plat::ComboBox>(this, pnlCom1, "cbComnum");
  cbComnum->SetBounds(62, 6, 90, 24);
  cbComnum->SetDropDownCount(16);
  SetupPortListView(cbComnum->View());
  label(this, pnlCom1, "波特率：", 8, 40);
  cbComBaud = make<plat::ComboBox>(this, pnlCom1, "cbComBaud");
  cbComBaud->SetBounds(62, 36, 90, 24);
  for (const char* b : {"1200", "2400", "4800", "9600", "19200", "38400", "57600", "115200"})
    cbComBaud->Items()->Add(U(b));
  cbComBaud->SetText(U("9600"));
  label(this, pnlCom1, "校验位：", 8, 70);
  cbComparity = make<plat::ComboBox>(this, pnlCom1, "cbComparity");
  cbComparity->SetBounds(62, 66, 90, 24);
  for (const char* p : {"无", "奇", "偶", "标记", "空格"}) cbComparity->Items()->Add(U(p));
  cbComparity->SetText(U("无"));
  label(this, pnlCom1, "数据位：", 160, 10);
  cbComDataBits = make<plat::ComboBox>(this, pnlCom1, "cbComDataBits");
  cbComDataBits->SetStyle(plat::csDropDownList);
  cbComDataBits->SetBounds(214, 6, 50, 24);
  for (const char* d : {"5", "6", "7", "8"}) cbComDataBits->Items()->Add(U(d));
  cbComDataBits->SetItemIndex(3);
  label(this, pnlCom1, "停止位：", 160, 40);
  cbComStopBits = make<plat::ComboBox>(this, pnlCom1, "cbComStopBits");
  cbComStopBits->SetStyle(plat::csDropDownList);
  cbComStopBits->SetBounds(214, 36, 50, 24);
  for (const char* s : {"1", "2"}) cbComStopBits->Items()->Add(U(s));
  cbComStopBits->SetItemIndex(0);
  shpSerial = make<plat::Shape>(this, pnlCom1, "shpSerial");
  shpSerial->SetShapeType(plat::stCircle);
  shpSerial->SetBrushColor(plat::clBtnFace);
  shpSerial->SetBounds(164, 69, 16, 16);
  lblComName = label(this, pnlCom1, "", 184, 70);
  lblComName->Name = "lblComName";
  lblComName->SetAutoSize(false);
  lblComName->SetBounds(184, 70, 110, 18);
  cxCbRts = check(this, pnlCom1, "cxCbRts", "RTS", 300, 4, 52);
  cxCbDTR = check(this, pnlCom1, "cxCbDTR", "DTR", 354, 4, 56);
  cxCbComAutoRet = check(this, pnlCom1, "cxCbComAutoRet", "自动应答", 300, 26, 110);
  cbLoopback = check(this, pnlCom1, "cbLoopback", "环回模式", 300, 48, 110);
  cbTerminal = check(this, pnlCom1, "cbTerminal", "终端模式", 300, 70, 110);

  cxPcParam1 = make<plat::PageControl>(this, pnlParamStrip, "cxPcParam1");
  cxPcParam1->SetAlign(plat::alClient);
  tsParam1 = page(this, cxPcParam1, "tsParam1", "参数1");
  pnlDispOptions = make<plat::Panel>(this, tsParam1, "pnlDispOptions");
  pnlDispOptions->SetBevelOuter(plat::bvNone);
  pnlDispOptions->SetAlign(plat::alClient);
  plat::Panel* disp = pnlDispOptions;
  label(this, disp, "显示：", 8, 10);
  cxCombDispMode = make<plat::ComboBox>(this, disp, "cxCombDispMode");
  cxCombDispMode->SetStyle(plat::csDropDownList);
  for (const char* m : {"文本显示", "HEX 显示", "混合显示", "转义显示"})
    cxCombDispMode->Items()->Add(U(m));
  cxCombDispMode->SetItemIndex(0);
  cxCombDispMode->SetBounds(48, 6, 100, 24);
  cbDispTime = check(this, disp, "cbDispTime", "显示时间", 160, 8, 90);
  cbAutoNewLine = check(this, disp, "cbAutoNewLine", "自动换行", 160, 30, 90);
  cbDispSend = check(this, disp, "cbDispSend", "显示发送", 160, 52, 90);
  lblDispDelay = label(this, disp, "换行速度", 8, 44);
  tbDispDelay1 = make<plat::TrackBar>(this, disp, "tbDispDelay1");
  tbDispDelay1->SetMin(1);
  tbDispDelay1->SetMax(250);
  tbDispDelay1->SetPosition(200);
  // A tick every 25 steps: a scale, not a solid bar of 250 ticks.
  tbDispDelay1->SetFrequency(25);
  tbDispDelay1->SetBounds(4, 62, 150, 24);
}

void Tmainfm::BuildSendPanel() {
  auto* opts = make<plat::Panel>(this, Panel3, "pnlSendOpts");
  pnlSendOpts = opts;
  opts->SetBevelOuter(plat::bvNone);
  opts->SetBounds(450, 0, 230, 118);
  opts->SetAlign(plat::alRight);
  cmbSendMode = make<plat::ComboBox>(this, opts, "cmbSendMode");
  cmbSendMode->SetStyle(plat::csDropDownList);
  for (int m = 0; m < kSendModeCount; ++m)
    cmbSendMode->Items()->Add(U(SendModeItem(m).item_text));
  cmbSendMode->SetItemIndex(0);
  cmbSendMode->SetBounds(4, 4, 130, 24);
  cbNoSpace = check(this, opts, "cbNoSpace", "忽略空格", 140, 4, 88);
  cbNewLine1 = check(this, opts, "cbNewLine1", "发送新行", 140, 26, 88);
  cbNewLine1->SetChecked(true);
  cbFrameSend = check(this, opts, "cbFrameSend", "预处理", 140, 48, 88);
  btnHisCmd = button(this, opts, "btnHisCmd", "历史命令", 4, 34, 130, 25);
  btnSend = button(this, opts, "btnSend", "发送数据 ", 4, 70, 216, 36);

  combSendData = make<plat::SynMemo>(this, Panel3, "combSendData");
  combSendData->SetAlign(plat::alClient);
  send_box_ = std::make_unique<SendBox>(combSendData);

  ppmHisCmd = new plat::PopupMenu(this);
  ppmHisCmd->Name = "ppmHisCmd";

  // The send box's popup.
  ppmLuaEdit = new plat::PopupMenu(this);
  ppmLuaEdit->Name = "ppmLuaEdit";
  auto item = [this](const char* name, const char* caption, std::function<void()> fn) {
    auto* mi = new plat::MenuItem(ppmLuaEdit);
    mi->Name = name;
    mi->SetCaption(U(caption));
    if (fn) mi->OnClick = [fn](plat::Component*) { fn(); };
    ppmLuaEdit->Items()->Add(mi);
    return mi;
  };
  auto when_focused = [this](std::function<void()> fn) {
    return [this, fn] {
      if (combSendData->Focused()) fn();
    };
  };
  item("miUndo", "撤消(&U)", when_focused([this] { combSendData->Undo(); }));
  item("miRedo", "重做(&R)", when_focused([this] { combSendData->Redo(); }));
  item("miCut", "剪切(&X)", when_focused([this] { combSendData->CutToClipboard(); }));
  item("miCopy", "复制(&C)", when_focused([this] { combSendData->CopyToClipboard(); }));
  item("miPaste", "粘贴(&P)", when_focused([this] { combSendData->PasteFromClipboard(); }));
  item("miDelete", "删除(&D)", when_focused([this] { combSendData->ClearSelection(); }));
  item("miSelectAll", "全选(&A)", when_focused([this] { combSendData->SelectAll(); }));
  item("", "-", {});
  item("miClearSend", "清空", when_focused([this] { combSendData->SetText(QString()); }));
  miLoadFile = item("miLoadFile", "载入文件", [this] {
    const QString name = QFileDialog::getOpenFileName(Widget(), QString(), QString(),
                                                      QStringLiteral("*(*.*) (*)"));
    if (name.isEmpty()) return;
    QFile f(name);
    if (!f.open(QIODevice::ReadOnly)) {
      plat::ShowMessage(name + U(": 无法读取"));
      return;
    }
    combSendData->SetText(plat::gbk_bytes_to_qstring(f.readAll()));
  });
  ppmLuaEdit->OnPopup = [this](plat::Component*) {
    miLoadFile->SetVisible(combSendData->Focused());
  };
  combSendData->SetPopupMenu(ppmLuaEdit);
}

void Tmainfm::BuildDataViews() {
  cxPc->SetHideTabs(true);
  tsText = page(this, cxPc, "tsText", "文本");
  mmoData = make<plat::TextView>(this, tsText, "mmoData");
  mmoData->SetAlign(plat::alClient);
  tsTerminal = page(this, cxPc, "tsTerminal", "终端");
  tsHex = page(this, cxPc, "tsHex", "混合");
  MPHexEditor = make<plat::HexEditor>(this, tsHex, "MPHexEditor");
  MPHexEditor->SetBytesPerRow(16);
  MPHexEditor->SetAlign(plat::alClient);
  BuildHexViews();
  tsEscape = page(this, cxPc, "tsEscape", "转义");
  plusMmo = make<plat::EscapeView>(this, tsEscape, "plusMmo");
  escape_ = std::make_unique<EscapeBatch>(plusMmo);
  plusMmo->SetAlign(plat::alClient);

  ppmData = new plat::PopupMenu(this);
  ppmData->Name = "ppmData";
  auto item = [this](const char* caption, std::function<void()> fn) {
    auto* mi = new plat::MenuItem(ppmData);
    mi->SetCaption(U(caption));
    if (fn) mi->OnClick = [fn](plat::Component*) { fn(); };
    ppmData->Items()->Add(mi);
    return mi;
  };
  auto focused = [this]() -> plat::TextView* {
    if (plusMmo->Focused()) return plusMmo;
    return mmoData;
  };
  item("撤消(&U)", [focused] { focused()->Undo(); });
  item("-", {});
  item("剪切(&X)", [focused] { focused()->CutToClipboard(); });
  item("复制(&C)", [focused] { focused()->CopyToClipboard(); });
  item("粘贴(&P)", [focused] { focused()->PasteFromClipboard(); });
  item("删除(&D)", [focused] { focused()->SetSelText(QString()); });
  item("全选(&A)", [focused] { focused()->SelectAll(); });
  item("-", {});
  item("清空", [this, focused] {
    plat::TextView* v = focused();
    v->Clear();
    if (v == mmoData) text_tail_is_line_ = false;
    SentCount = 0;
    RecvCount = 0;
    UpdateSentPanel();
    UpdateRecvPanel();
  });
  miDispHz = item("显示汉字", [this] { miDispHzClick(); });
  miDispHz->Name = "miDispHz";
  miDispHz->SetChecked(true);
  ppmData->OnPopup = [this](plat::Component*) {
    MirrorQuickMenu(ppmData);
    miDispHz->SetVisible(plusMmo->Focused());
  };
  mmoData->SetPopupMenu(ppmData);
  plusMmo->SetPopupMenu(ppmData);
}

void Tmainfm::BindEvents() {
  auto click = [](plat::Control* c, std::function<void()> fn) {
    c->OnClick = [fn](plat::Component*) { fn(); };
  };
  click(btnClear, [this] { btnClearClick(); });
  click(btnViewRec, [this] { btnViewRecClick(); });
  click(btnHelp, [this] { btnHelpClick(); });
  click(btnExit, [this] { btnExitClick(); });
  click(cxBtnSetup, [this] { cxBtnSetupClick(); });
  click(cxBtnPauseDisp, [this] { cxBtnPauseDispClick(); });
  click(cxButton11, [this] { cxButton11Click(); });
  click(cxBtnCalc, [this] { cxBtnCalcClick(); });
  click(btn2, [this] { btn2Click(); });
  click(cxBtnOpenSerial, [this] { btnOpenClick(); });
  click(cxBtnCloseSerial, [this] { cxBtnCloseSerialClick(); });
  click(btnSend, [this] { btnSendClick(); });
  click(btnHisCmd, [this] {
    const QPoint p = btnHisCmd->ClientToScreen(QPoint(0, btnHisCmd->Height()));
    ppmHisCmd->Popup(p.x(), p.y());
  });
  click(cxCbRts, [this] { cxCbRtsClick(); });
  click(cxCbDTR, [this] { cxCbDTRClick(); });
  click(cbDispTime, [this] { cbDispTimeClick(); });
  click(cbLoopback, [this] {
    com1->LoopbackMode = cbLoopback->Checked();
    if (cbLoopback->Checked()) cxCbComAutoRet->SetChecked(false);
  });
  click(cxCbComAutoRet, [this] {
    if (cxCbComAutoRet->Checked()) cbLoopback->SetChecked(false);
  });
  click(cbTerminal, [this] { cbDualComClick(); });
  ApplyWhenEditDone(cbComnum, &Tmainfm::cbComnumChange);
  cbComnum->OnDropDown = [this](plat::Component*) { cbComnumMouseDown(); };
  ApplyWhenEditDone(cbComBaud, &Tmainfm::cbComBaudChange);
  ApplyWhenEditDone(cbComparity, &Tmainfm::cbComparityChange);
  cxCombDispMode->OnChange = [this](plat::Component*) { cxCombDispModeChange(); };
  tbDispDelay1->OnChange = [this](plat::Component*) { tbDispDelay1Change(); };
  cmbSendMode->OnChange = [this](plat::Component*) { cmbSendModePropertiesChange(); };
  combSendData->OnChange = [this](plat::Component*) {
    if (cmbSendMode->ItemIndex() == smEscape) send_box_->MarkEscapes();
    if (cmbSendMode->ItemIndex() == smScript) RebuildSyntaxTree();
  };
  combSendData->OnKeyDown = [this](plat::Component*, uint16_t& key, plat::ShiftState shift) {
    if (key == plat::vk::Return && (shift & plat::ssCtrl)) {
      key = 0;
      btnSendClick();
    }
  };
  mmoData->OnKeyPress = [this](plat::Component*, char16_t& key) {
    // Typed characters go to the line at once, without display or count.
    QByteArray bytes = plat::qstring_to_gbk_bytes(QString(QChar(key)));
    if (bytes == "\n") bytes = "\r";
    WriteOrReport([&] { com1_SendBuf(bytes.constData(), int(bytes.size())); }, true);
    key = 0;
  };
  for (plat::Control* c : {static_cast<plat::Control*>(combSendData),
                           static_cast<plat::Control*>(mmoData),
                           static_cast<plat::Control*>(mmoLuaOutput)}) {
    c->OnMouseDown = [c](plat::Component*, plat::MouseButton, plat::ShiftState, int, int) {
      c->SetFocus();
    };
  }
  com1->OnTriggerAvail = [this](ports::TLinkCustomComPort* cp, uint16_t n) {
    com1TriggerAvail(cp, n);
  };
  com1->OnTriggerLineError = [this](ports::TLinkCustomComPort* cp, uint16_t e, bool brk) {
    com1TriggerLineError(cp, e, brk);
  };
  LinkWinsockPort1->OnTriggerAvail = [this](ports::TLinkCustomComPort* cp, uint16_t n) {
    LinkWinsockPort1TriggerAvail(cp, n);
  };
  Timer1->OnTimer = [this](plat::Component*) { Timer1Timer(); };
  tmNextLine1->OnTimer = [this](plat::Component*) { tmNextLine1Timer(); };
  tmNextLine2->OnTimer = [this](plat::Component*) { tmNextLine2Timer(); };
  tmrScroll->OnTimer = [this](plat::Component*) { tmrScrollTimer(); };
  tmrErrCheck->OnTimer = [this](plat::Component*) {
    tmrErrCheck->SetEnabled(false);
    FormShow();
  };
  tmSaveDisp->OnTimer = [this](plat::Component*) {
    plat::StatusPanel* p = stb->Panels(4);
    p->SetText(p->Text() + QLatin1Char('|'));
    if (plat::gbk_length(p->Text().toStdString()) > 18) {
      p->SetText(ScriptFileName);
      tmSaveDisp->SetEnabled(false);
    }
  };
  stb->OnDrawPanel = [this](plat::StatusBar* bar, plat::StatusPanel* panel, QPainter& canvas,
                            const QRect& rect) { stbDrawPanel(bar, panel, canvas, rect); };
  BindModeEvents();
}

// ---------------------------------------------------------------------------
// Creation

void Tmainfm::RunParts(PartStep step) {
  for (const auto& f : Services().parts) {
    if (f.step != step || !f.make) continue;
    std::unique_ptr<WindowPart> part = f.make(*this);
    if (!part) continue;
    part->Create(*this);
    parts_.push_back(std::move(part));
  }
}

// The send box: completion list and parameter hints from the prototype list,
// the plain look; the extension page hidden.
void Tmainfm::CreateSendBox() {
  FrameHost* frame = Services().frame;
  if (frame) combSendData->SetApiPrototypes(frame->PrototypeLines());
  tsExtension->SetTabVisible(false);
  combSendData->SetSyntax(plat::SynLanguage::None);
  combSendData->SetGutterWidth(20);
}

// The receive and send state of an empty window; the time-zone bias of the
// capture columns.
void Tmainfm::ResetDisplayState() {
  g_TimeZoneBias = QDateTime::currentDateTime().offsetFromUtc() / 60;
  SentCount = RecvCount = 0;
  DisplayPaused = false;
  PendingRecvLine.clear();
  PendingSentLine.clear();
  LastWasSent = LineEndPending = false;
  LastRecvChar = PendingLeadByte = 0;
  ModeCaption = U("串口通讯");
  ScriptLines.clear();
  ShowChinese = miDispHz->Checked();
  cmbSendMode->SetItemIndex(smText);
}

// The terminal on its page, or a note in its place when there is none.
void Tmainfm::CreateTerminal() {
  terminal_ = Services().make_terminal ? Services().make_terminal(*this)
                                       : MakeWindowTerminal(*this);
  if (terminal_ && terminal_->View()) {
    terminal_->View()->SetParent(tsTerminal);
    terminal_->View()->SetAlign(plat::alClient);
    terminal_->View()->SetVisible(false);
  } else {
    auto* l = label(this, tsTerminal, "", 10, 10);
    l->SetCaption(NotAvailableText(U("终端")));
    cbTerminal->SetEnabled(false);
  }
  terminal_binds_ = terminal_ && terminal_->View() && terminal_->BindPort(nullptr);
  BindTerminal();
}

// A borderless child filling its tab page, whose application messages go to
// the frame.
void Tmainfm::JoinFrame() {
  if (FrameHost* frame = Services().frame) frame->HookApplicationMessages();
  SetBorderStyle(plat::bsNone);
}

// The serial port list, kept up to date while adapters come and go.
void Tmainfm::CreatePortList() {
  PortPresent.fill(0);
  PortState.fill(0);
  PortName.fill(QString());
  PortListOpen = false;
  RefreshPortList();
  cbComnum->SetText(U("COM1"));
  // Adapters plugged in or out while the window is open (listeners may run
  // on any thread; the list is rebuilt on the main thread).
  plat::ComRegistry::instance().enable_hotplug();
  port_listener_ = plat::ComRegistry::instance().add_listener([id = Id()] {
    QMetaObject::invokeMethod(
        qApp, [id] {
          if (auto* w = dynamic_cast<Tmainfm*>(plat::Component::FromId(id)))
            w->RefreshPortList();
        },
        Qt::QueuedConnection);
  });
  UpdateSerialControls();
}

// Settings, and the working folders under the program folder.
void Tmainfm::LoadSettingsAndFolders() {
  LoadConfig();
  const std::string app = plat::AppDir();
  for (const char* sub : {"Rec", "Cap", "Script", "infile"}) plat::ensure_dir(app + "/" + sub);
  tmNextLine2->SetInterval(tbDispDelay1->Position());
}

// The start line of the day's record; record failures show in every window.
void Tmainfm::StartRecord() {
  SharedRecord().SetErrorHandler([](const RecordStatus& s) {
    const std::string text = s.text;
    QMetaObject::invokeMethod(
        qApp, [text] {
          for (Tmainfm* w : CommWindows()) w->ReportRecordFailure(text);
        },
        Qt::QueuedConnection);
  });
  SharedRecord().WriteStartLine();
}

// The script panel and the right tool panel collapse, the left one as its
// setting says; the handles of their splitters open them with a click.
void Tmainfm::CollapsePanels() {
  cxSplitter2->CloseSplitter();
  cxSplitter3->CloseSplitter();
  if (!ShowLeftToolSetting) cxSplitter1->CloseSplitter();
}

// Empty counters and terminal.
void Tmainfm::ResetCounters() {
  PreScriptText.clear();
  UpdateSentPanel();
  UpdateRecvPanel();
  if (terminal_) terminal_->Clear();
}

// Network pages: the server address boxes list this machine.
void Tmainfm::CreateNetworkPages() {
  FillServerAddressBoxes();
  RunParts(PartStep::NetworkPages);
}

// The hint of the command records.
void Tmainfm::SetCommandRecordHint() {
  lbCmdRec->SetHint(
      U("在终端窗口中发送的命令在本列表框中记录，双击左键或按回车键发送，") + QChar('\r') +
      U("如果不需要一并发送回车符，在发送时可按下Ctrl键。"));
}

// Every page control on its first page, tabs hidden.
void Tmainfm::ShowFirstPages() {
  for (plat::PageControl* pc : {cxPcParam, cxPcParam1, cxPc, cxPcCtrls}) {
    pc->SetHideTabs(true);
    pc->SetActivePageIndex(0);
  }
  cxPageControl1->SetActivePageIndex(0);
}

// A script named on the command line, in the first window only. It runs from
// the message loop, once the frame and this window are shown, so a main that
// stays in Wait never keeps them from appearing.
void Tmainfm::RunCommandLineScript() {
  FrameHost* frame = Services().frame;
  if (!frame || !frame->IsFirstWindow(this)) return;
  const QStringList args = frame->CommandLineArguments();
  if (args.isEmpty() || args.first().isEmpty()) return;
  const std::string app = plat::AppDir();
  const std::string arg = plat::to_slashes(args.first().toStdString());
  const std::string script_dir = app + "/Script";
  for (const std::string& path : {script_dir + "/" + arg, arg, app + "/" + arg}) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) continue;
    QMetaObject::invokeMethod(
        qApp, [id = Id(), file = QString::fromStdString(path)] {
          auto* w = dynamic_cast<Tmainfm*>(plat::Component::FromId(id));
          if (!w) return;
          w->RunScriptFile(file);
          if (plat::Component::Alive(id)) w->tmrErrCheck->SetEnabled(true);
        },
        Qt::QueuedConnection);
    break;
  }
}

// An empty send box, the welcome lines, the script panel hidden.
void Tmainfm::ShowWelcome() {
  combSendData->SetText(QString());
  mmoData->Clear();
  for (const char* line : kWelcomeLines) mmoData->AddLine(U(line));
  text_tail_is_line_ = true;
  pnlScript->SetVisible(false);
  cxSplitter2->SetVisible(false);
  ApplyDispModeView();
}

void Tmainfm::FormCreate() {
  try {
    CreateSendBox();
    ResetDisplayState();
    CreateTerminal();
    RunParts(PartStep::Early);
    JoinFrame();
    CreatePortList();
    LoadSettingsAndFolders();
    GetCmdItemsXml();
    BindCommandRecords();
    RunParts(PartStep::CommandTree);
    StartRecord();
    RunParts(PartStep::ScriptTree);
    CollapsePanels();
    ResetCounters();
    CreateNetworkPages();
    SetCommandRecordHint();
    if (FrameHost* frame = Services().frame) frame->RegisterWindow(this);
    ShowFirstPages();
    RunCommandLineScript();
    ShowWelcome();
  } catch (const std::exception& e) {
    creation_failed_ = true;
    plat::ShowMessage(QString::fromUtf8(e.what()));
    QMetaObject::invokeMethod(
        qApp, [id = Id()] {
          if (auto* w = dynamic_cast<Tmainfm*>(plat::Component::FromId(id))) w->CloseWindow();
        },
        Qt::QueuedConnection);
  }
}

void Tmainfm::ReportRecordFailure(const std::string& text) {
  stb->Panels(3)->SetText(U("记录文件错误：") + QString::fromStdString(text));
}

// ---------------------------------------------------------------------------
// Showing, activation, closing

void Tmainfm::FormShow() {
  for (auto& p : parts_) p->Show(*this);
}

void Tmainfm::FormActivate() {
  if (FrameHost* frame = Services().frame) frame->AcceptDroppedFiles(this, combSendData);
  if (FrameHost* frame = Services().frame) frame->AcceptDroppedFiles(this, cxBtnZmSend);
}

void Tmainfm::FormCloseQuery(bool& can_close) {
  can_close = true;
  if (CaptureReplaying()) {
    // The replay ends first; the window closes after it.
    can_close = false;
    close_after_replay_ = true;
    return;
  }
  if (closing_) return;
  closing_ = true;
  // Ping thread and the other pages' workers.
  for (auto& p : parts_) p->CloseQuery(*this);
  try {
    LinkWinsockPort1->SetOpen(false);
  } catch (const std::exception&) {
  }
  // The settings of the current mode.
  try {
    SaveConfig(cxCombMode->Text());
  } catch (const std::exception& e) {
    plat::ShowMessage(QString::fromUtf8(e.what()));
  }
  StopSerialMonitor();
  if (MainScript) MainScript->MainFormClose();
}

void Tmainfm::FormClose(plat::TCloseAction& action) {
  if (closed_) return;
  closed_ = true;
  CloseZmodem();
  CloseTftpAndPing();
  StopCaptureOnClose();
  StopSerialMonitor();
  for (plat::Timer* t : {Timer1, tmNextLine1, tmNextLine2, tmrScroll, tmrErrCheck, tmSaveDisp})
    t->SetEnabled(false);
  try {
    if (com1->Open()) com1->SetOpen(false);
  } catch (const std::exception&) {
  }
  try {
    LinkWinsockPort1->SetOpen(false);
  } catch (const std::exception&) {
  }
  if (MediaPlayer1) MediaPlayer1->stop();
  CloseSockets();
  for (auto& p : parts_) p->Close(*this);
  action = plat::caFree;
}

void Tmainfm::CloseWindow() {
  if (closed_) {
    ReleaseLater();
    return;
  }
  Close();
}

// ---------------------------------------------------------------------------
// Messages

plat::MsgResult Tmainfm::WindowProc(uint32_t msg, uintptr_t, intptr_t lparam) {
  switch (msg) {
    case plat::monitor::WM_COPYDATA:
      return lparam ? WMCopyData(*reinterpret_cast<const plat::monitor::CopyDataStruct*>(lparam)) : 0;
    case PlayWavMsg:
      PlayWav();
      return 0;
    case SetBorderMsg:
      SetBorder();
      return 0;
    case FlashTitleMsg:
      FlashTitle();
      return 0;
    case ClearSomeDataMsg:
      ClearSomeData();
      return 0;
    case CloseVclWinMsg:
      CloseVclWin();
      return 0;
    default:
      return 0;
  }
}

void Tmainfm::PlayWav() {
  // Every failure (no file, no sound device, not a wave file) is ignored.
  if (!MediaPlayer1) {
    MediaPlayer1 = new QSoundEffect(Widget());
  }
  MediaPlayer1->stop();
  QString name = WavFileName;
  if (!QFileInfo::exists(name))
    name = QString::fromStdString(plat::AppDir()) + QStringLiteral("/wav/") + WavFileName;
  if (!QFileInfo::exists(name)) return;
  MediaPlayer1->setSource(QUrl::fromLocalFile(QFileInfo(name).absoluteFilePath()));
  MediaPlayer1->play();
}

void Tmainfm::SetBorder() { SetBorderStyle(plat::bsNone); }

void Tmainfm::CloseVclWin() { ClearExtensionPanel(); }

void Tmainfm::FlashTitle() { ColourTab(true); }

void Tmainfm::ClearSomeData() { mmoData->TrimLines(400, 200); }

void Tmainfm::ColourTab(bool activity) {
  FrameHost* frame = Services().frame;
  if (activity) {
    if (frame) frame->SetTabColor(this, DisplayPaused ? plat::clRed : plat::clLime);
    Timer1->SetEnabled(true);
  } else if (frame) {
    frame->SetTabColor(this, DisplayPaused ? plat::clYellow : plat::clBtnFace);
  }
}

void Tmainfm::Timer1Timer() {
  ColourTab(false);
  Timer1->SetEnabled(false);
}

void Tmainfm::stbDrawPanel(plat::StatusBar*, plat::StatusPanel* panel, QPainter& canvas,
                           const QRect& rect) {
  if (panel->Index() != 4) return;
  canvas.save();
  canvas.setPen(tmSaveDisp->Enabled() ? Qt::blue : Qt::black);
  canvas.drawRect(rect.adjusted(0, 0, -1, -1));
  const QRect text_rect = rect.adjusted(2, 3, 0, 0);
  canvas.drawText(text_rect, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, panel->Text());
  canvas.restore();
}

// ---------------------------------------------------------------------------
// Page helpers

namespace {
void show_page_of(plat::PageControl* pc, plat::Control* c) {
  if (!pc || !c) return;
  if (plat::TabSheet* t = pc->PageHolding(c)) pc->SetActivePage(t);
}
}  // namespace

void Tmainfm::ShowDataPageOf(plat::Control* c) { show_page_of(cxPc, c); }
void Tmainfm::ShowParamPageOf(plat::Control* c) { show_page_of(cxPcParam, c); }
void Tmainfm::ShowCtrlsPageOf(plat::Control* c) { show_page_of(cxPcCtrls, c); }

// ---------------------------------------------------------------------------
// Basic functions

void Tmainfm::btnClearClick() {
  mmoData->Clear();
  text_tail_is_line_ = false;
  if (terminal_) {
    terminal_->Clear();
    terminal_->RedrawAll();
  }
  if (MPHexEditor->DataSize() > 0) MPHexEditor->Clear();
  LastHexSelCount = LastHexDataSize = LastHexSelStart = -1;
  ClearSerialMonitor();
  for (auto& p : parts_) p->ClearContents(*this);
  RecvCount = 0;
  SentCount = 0;
  UpdateSentPanel();
  UpdateRecvPanel();
}

void Tmainfm::btnExitClick() {
  if (FrameHost* frame = Services().frame) frame->CloseFrame();
  else if (QWidget* top = Widget()->window()) top->close();
}

void Tmainfm::btnHelpClick() {
  if (FrameHost* frame = Services().frame) frame->ShowHelp();
  else plat::ShowMessage(NotAvailableText(U("帮助提示")));
}

void Tmainfm::cxBtnPauseDispClick() {
  DisplayPaused = !DisplayPaused;
  FrameHost* frame = Services().frame;
  if (DisplayPaused) {
    cxBtnPauseDisp->SetCaption(U("继续显示"));
    cxBtnPauseDisp->SetColor(plat::clYellow);
    if (frame) frame->SetTabColor(this, plat::clYellow);
  } else {
    cxBtnPauseDisp->SetCaption(U("暂停显示"));
    cxBtnPauseDisp->SetColor(plat::clBtnFace);
    if (frame) frame->SetTabColor(this, plat::clBtnFace);
  }
}

void Tmainfm::btnViewRecClick() {
  RecordStatus s = SharedRecord().View();
  if (!s) plat::ShowMessage(QString::fromStdString(s.text));
}

void Tmainfm::cxBtnCalcClick() {
  RecordStatus s = SharedRecord().Rotate();
  if (!s) plat::ShowMessage(QString::fromStdString(s.text));
}

void Tmainfm::btn2Click() {
  RecordStatus s = SharedRecord().OpenFolder();
  if (!s) plat::ShowMessage(QString::fromStdString(s.text));
}

void Tmainfm::MirrorQuickMenu(plat::PopupMenu* popup) {
  plat::MenuItem* root = popup->Items();
  for (int i = root->Count() - 1; i >= 0; --i)
    if (root->Items(i)->Tag == kMirroredTag) root->Delete(i);
  FrameHost* frame = Services().frame;
  plat::PopupMenu* quick = frame ? frame->QuickMenu(this) : nullptr;
  int copied = 0;
  if (quick) {
    plat::MenuItem* src = quick->Items();
    for (int i = 0; i < src->Count(); ++i) {
      plat::MenuItem* it = src->Items(i);
      if (it->Visible()) {
        plat::MenuItem* c = it->Copy(popup);
        c->Tag = kMirroredTag;
        root->Insert(copied++, c);
      }
      if (it->IsLine()) break;
    }
  }
  ScriptMenuStart = copied + 7;
}

}  // namespace commwin
