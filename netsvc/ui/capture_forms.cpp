#include "netsvc/ui/capture_forms.h"

#include <QFileInfo>

#include "netsvc/globals.h"
#include "netsvc/sniffer.h"
#include "platform/text/gbk_qt.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/ext_ctrls.h"
#include "platform/ui/file_dialogs.h"
#include "platform/ui/list_view.h"
#include "platform/ui/page_control.h"
#include "platform/ui/std_ctrls.h"
#include "platform/ui/timer.h"

namespace netsvc {

using plat::U;

TOpenForm* OpenForm = nullptr;
TCapturingForm* CapturingForm = nullptr;
TRemoteAdapterForm* RemoteAdapterForm = nullptr;
TOptionForm* OptionForm = nullptr;
TPacketFieldForm* PacketFieldForm = nullptr;

namespace {
CaptureWindows* g_windows = nullptr;

template <class T>
T* make(plat::Component* owner, plat::Control* parent, const char* name, int l, int t, int w, int h) {
  T* c = new T(owner);
  c->Name = name;
  c->SetParent(parent);
  c->SetBounds(l, t, w, h);
  return c;
}

plat::Label* label(plat::Component* owner, plat::Control* parent, const char* name,
                   const char* caption, int l, int t, int w = 90) {
  auto* c = make<plat::Label>(owner, parent, name, l, t + 3, w, 18);
  c->SetCaption(U(caption));
  return c;
}

plat::Button* button(plat::Component* owner, plat::Control* parent, const char* name,
                     const char* caption, int l, int t, int result) {
  auto* b = make<plat::Button>(owner, parent, name, l, t, 80, 25);
  b->SetCaption(U(caption));
  b->SetModalResult(result);
  return b;
}

TSniffer* active_sniffer() { return g_windows ? g_windows->ActiveSniffer() : nullptr; }

TGlobal* settings() { return Global ? Global : CreateGlobal(); }

QString Q(const std::string& s) { return QString::fromStdString(s); }
std::string S(const QString& s) { return s.toStdString(); }
}  // namespace

void SetCaptureWindows(CaptureWindows* windows) { g_windows = windows; }
CaptureWindows* GetCaptureWindows() { return g_windows; }

bool ParseInteger(const QString& text, int* value) {
  QString t = text.trimmed();
  bool negative = false;
  if (t.startsWith(QLatin1Char('-')) || t.startsWith(QLatin1Char('+'))) {
    negative = t[0] == QLatin1Char('-');
    t.remove(0, 1);
  }
  int base = 10;
  if (t.startsWith(QLatin1Char('$'))) {
    base = 16;
    t.remove(0, 1);
  } else if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
    base = 16;
    t.remove(0, 2);
  }
  if (t.isEmpty() || t[0] == QLatin1Char('+') || t[0] == QLatin1Char('-') || t[0].isSpace()) return false;
  bool ok = false;
  const qlonglong v = t.toLongLong(&ok, base);
  if (!ok) return false;
  const qlonglong signed_v = negative ? -v : v;
  // Hexadecimal texts may give the bit pattern of a negative number.
  if (base == 16 && !negative && v <= 0xFFFFFFFFLL) {
    *value = static_cast<int>(static_cast<uint32_t>(v));
    return true;
  }
  if (signed_v < INT32_MIN || signed_v > INT32_MAX) return false;
  *value = static_cast<int>(signed_v);
  return true;
}

// ---------------------------------------------------------------------------
// TOpenForm

TOpenForm::TOpenForm(plat::Component* owner) : plat::Form(owner) {
  Name = "OpenForm";
  SetCaption(U("打开监听"));
  SetBorderStyle(plat::bsDialog);
  SetBorderIcons(plat::biSystemMenu);
  SetPosition(plat::poScreenCenter);
  SetBounds(0, 0, 380, 300);
  pcOpen = make<plat::PageControl>(this, this, "pcOpen", 8, 8, 364, 80);
  auto page = [this](const char* name, const char* caption) {
    auto* t = new plat::TabSheet(this);
    t->Name = name;
    t->SetPageControl(pcOpen);
    t->SetCaption(U(caption));
    return t;
  };
  tsAdapter = page("tsAdapter", "网卡");
  label(this, tsAdapter, "", "网卡名称：", 8, 12, 80);
  cbxAdapter = make<plat::ComboBox>(this, tsAdapter, "cbxAdapter", 90, 12, 260, 24);
  cbxAdapter->SetStyle(plat::csDropDownList);
  tsRemote = page("tsRemote", "远程");
  tsRemote->SetTabVisible(false);
  label(this, tsRemote, "", "主机：", 8, 2, 60);
  edHost = make<plat::Edit>(this, tsRemote, "edHost", 70, 2, 120, 22);
  label(this, tsRemote, "", "用户名：", 196, 2, 60);
  edUserName = make<plat::Edit>(this, tsRemote, "edUserName", 256, 2, 96, 22);
  label(this, tsRemote, "", "密码：", 196, 28, 60);
  edPassword = make<plat::Edit>(this, tsRemote, "edPassword", 256, 28, 96, 22);
  edPassword->SetPasswordChar(QStringLiteral("*"));
  tsFile = page("tsFile", "文件");
  label(this, tsFile, "", "文件名称：", 8, 12, 80);
  edFileName = make<plat::Edit>(this, tsFile, "edFileName", 90, 12, 228, 22);
  sbtFileName = make<plat::SpeedButton>(this, tsFile, "sbtFileName", 322, 11, 28, 24);
  sbtFileName->SetCaption(QStringLiteral("..."));
  sbtFileName->OnClick = [this](plat::Component*) { sbtFileNameClick(); };

  label(this, this, "", "过滤条件：", 16, 100);
  cbxFilter = make<plat::ComboBox>(this, this, "cbxFilter", 110, 100, 254, 24);
  label(this, this, "", "标志：", 16, 130);
  edFlags = make<plat::Edit>(this, this, "edFlags", 110, 130, 80, 22);
  label(this, this, "", "超时时间：", 16, 160);
  edReadTimeout = make<plat::Edit>(this, this, "edReadTimeout", 110, 160, 80, 22);
  label(this, this, "", "抓包长度(B)：", 16, 190);
  edSnapLen = make<plat::Edit>(this, this, "edSnapLen", 110, 190, 80, 22);
  chkThreadSafe = make<plat::CheckBox>(this, this, "chkThreadSafe", 210, 130, 120, 20);
  chkThreadSafe->SetCaption(U("线程安全"));
  btnOK = button(this, this, "btnOK", "确定", 196, 240, plat::mrNone);
  btnOK->SetDefault(true);
  btnOK->OnClick = [this](plat::Component*) {
    if (StoreSettings()) SetModalResult(plat::mrOk);
  };
  btnCancel = button(this, this, "btnCancel", "取消", 284, 240, plat::mrCancel);
  btnCancel->SetCancel(true);
  pcOpen->OnChange = [this](plat::Component*) { UpdateControls(); };
}

int TOpenForm::Execute(int page, TSniffer* sniffer) {
  LoadControls(sniffer ? sniffer : active_sniffer());
  pcOpen->SetActivePageIndex(page);
  UpdateControls();
  return ShowModal();
}

void TOpenForm::LoadControls(TSniffer* sniffer) {
  TGlobal* g = settings();
  g->Load();
  cbxAdapter->Items()->Clear();
  if (sniffer)
    for (const QString& d : sniffer->AdapterDescriptions()) cbxAdapter->Items()->Add(d);
  const int count = cbxAdapter->Items()->Count();
  cbxAdapter->SetItemIndex(g->AdapterIndex >= 0 && g->AdapterIndex < count ? g->AdapterIndex
                                                                           : (count > 0 ? 0 : -1));
  edHost->SetText(Q(g->Host));
  edUserName->SetText(Q(g->UserName));
  edPassword->SetText(Q(g->Password));
  edFileName->SetText(Q(g->FileName));
  cbxFilter->Items()->Clear();
  for (const std::string& f : g->FilterList) cbxFilter->Items()->Add(Q(f));
  cbxFilter->SetText(Q(g->Filter));
  edFlags->SetText(QString::number(g->Flags));
  edReadTimeout->SetText(QString::number(g->ReadTimeout));
  edSnapLen->SetText(QString::number(g->SnapLen));
  chkThreadSafe->SetChecked(g->ThreadSafe);
  UpdateControls();
}

void TOpenForm::UpdateControls() {
  const bool file = pcOpen->ActivePage() == tsFile;
  edReadTimeout->SetEnabled(!file);
  edSnapLen->SetEnabled(!file);
  chkThreadSafe->SetEnabled(!file);
}

void TOpenForm::sbtFileNameClick() {
  plat::FileDialogRequest r;
  r.Filter = QStringLiteral("Capture File (*.cap)|*.cap|Any File (*.*)|*.*");
  r.DefaultExt = QStringLiteral("cap");
  const QString current = edFileName->Text();
  if (!current.isEmpty()) r.InitialDir = QFileInfo(current).absolutePath();
  const QString name = plat::OpenFileDialog(Widget(), r);
  if (!name.isEmpty()) edFileName->SetText(name);
}

bool TOpenForm::StoreSettings() {
  // The numbers first: a bad one stores nothing.
  struct Field {
    plat::Edit* edit;
    const char* caption;
    int value;
  } fields[] = {{edFlags, "标志", 0}, {edReadTimeout, "超时时间", 0}, {edSnapLen, "抓包长度(B)", 0}};
  for (Field& f : fields) {
    if (!ParseInteger(f.edit->Text(), &f.value)) {
      plat::MessageBox(U(f.caption) + U("：“") + f.edit->Text() + U("”不是有效的整数。"),
                       U("Error"), plat::MB_ICONERROR);
      f.edit->SetFocus();
      return false;
    }
  }
  TGlobal* g = settings();
  g->OpenType = pcOpen->ActivePageIndex();
  g->AdapterIndex = cbxAdapter->ItemIndex();
  g->Host = S(edHost->Text());
  g->UserName = S(edUserName->Text());
  g->Password = S(edPassword->Text());
  g->FileName = S(edFileName->Text());
  g->Filter = S(cbxFilter->Text());
  g->Flags = fields[0].value;
  g->ReadTimeout = fields[1].value;
  g->SnapLen = fields[2].value;
  g->ThreadSafe = chkThreadSafe->Checked();
  const QString filter = cbxFilter->Text();
  auto& list = g->FilterList;
  for (auto it = list.begin(); it != list.end();)
    it = Q(*it).compare(filter, Qt::CaseInsensitive) == 0 ? list.erase(it) : it + 1;
  list.insert(list.begin(), S(filter));
  g->Save();
  return true;
}

// ---------------------------------------------------------------------------
// TCapturingForm

TCapturingForm::TCapturingForm(plat::Component* owner) : plat::Form(owner) {
  Name = "CapturingForm";
  SetCaption(U("抓包中..."));
  SetBorderStyle(plat::bsDialog);
  SetBorderIcons(plat::biSystemMenu | plat::biMinimize | plat::biMaximize);
  SetFormStyle(plat::fsStayOnTop);
  SetPosition(plat::poScreenCenter);
  SetBounds(0, 0, 220, 250);
  static const char* const captions[] = {"ETH", "IP", "ARP", "ICMP", "TCP", "UDP", "TCPData", "UDPData"};
  static const char* const names[] = {"lblETH", "lblIP", "lblARP", "lblICMP",
                                      "lblTCP", "lblUDP", "lblTCPData", "lblUDPData"};
  for (int i = 0; i < kCounters; ++i) {
    label(this, this, "", captions[i], 16, 8 + 22 * i, 70);
    Labels[size_t(i)] = label(this, this, names[i], "0", 96, 8 + 22 * i, 100);
  }
  lblETH = Labels[cETH];
  lblIP = Labels[cIP];
  lblARP = Labels[cARP];
  lblICMP = Labels[cICMP];
  lblTCP = Labels[cTCP];
  lblUDP = Labels[cUDP];
  lblTCPData = Labels[cTCPData];
  lblUDPData = Labels[cUDPData];
  btnStop = button(this, this, "btnStop", "停止", 70, 190, plat::mrNone);
  btnStop->SetDefault(true);
  btnStop->OnClick = [this](plat::Component*) { btnStopClick(); };
  tmrView = new plat::Timer(this);
  tmrView->Name = "tmrView";
  tmrView->SetEnabled(false);
  tmrView->SetInterval(1000);
  tmrView->OnTimer = [this](plat::Component*) { ShowCounters(); };
  OnShow = [this](plat::Component*) {
    ShowCounters();
    tmrView->SetEnabled(true);
  };
  OnClose = [this](plat::Component*, plat::TCloseAction&) { tmrView->SetEnabled(false); };
  OnHide = [this](plat::Component*) { tmrView->SetEnabled(false); };
}

void TCapturingForm::ResetCounters() { counters_.fill(0); }

void TCapturingForm::ShowCounters() {
  for (int i = 0; i < kCounters; ++i) Labels[size_t(i)]->SetCaption(QString::number(counters_[size_t(i)]));
}

void TCapturingForm::CountPacket(const pcap_pkthdr* header, const uint8_t* data) {
  const Frame f{data, header->caplen};
  ++counters_[cETH];
  int ip = 0, sub = 0, payload = 0, len = 0;
  if (IsIP(f, &ip)) {
    ++counters_[cIP];
    if (IsTCP(f, ip, &sub)) {
      ++counters_[cTCP];
      if (GetTCPData(f, ip, sub, &payload, &len)) ++counters_[cTCPData];
    } else if (IsUDP(f, ip, &sub)) {
      ++counters_[cUDP];
      if (GetUDPData(f, ip, sub, &payload, &len)) ++counters_[cUDPData];
    } else if (IsICMP(f, ip, &sub)) {
      ++counters_[cICMP];
    }
  } else if (IsARP(f, &sub)) {
    ++counters_[cARP];
  }
}

void TCapturingForm::ShowFor(uint64_t window_id) {
  owner_id_ = window_id;
  Show();
  if (Widget()) Widget()->raise();
}

void TCapturingForm::btnStopClick() {
  const uint64_t owner = owner_id_;
  if (g_windows && owner) g_windows->StopCapture(owner);
  // The window may be gone already: the dialog goes in any case.
  if (Visible()) Close();
}

// ---------------------------------------------------------------------------
// Dialogs no control opens

TRemoteAdapterForm::TRemoteAdapterForm(plat::Component* owner) : plat::Form(owner) {
  Name = "RemoteAdapterForm";
  SetCaption(QStringLiteral("Select Remote Adapter"));
  SetBorderStyle(plat::bsDialog);
  SetPosition(plat::poScreenCenter);
  SetBounds(0, 0, 400, 260);
  lbRemoteAdapter = make<plat::ListBox>(this, this, "lbRemoteAdapter", 8, 8, 384, 170);
  btnOK = button(this, this, "btnOK", "OK", 312, 190, plat::mrOk);
  btnOK->SetCaption(QStringLiteral("OK"));
  btnOK->SetDefault(true);
  chkDontShowJustOne = make<plat::CheckBox>(this, this, "chkDontShowJustOne", 8, 192, 300, 20);
  chkDontShowJustOne->SetCaption(QStringLiteral("Don't show if count of remote adapter is just one"));
}

TOptionForm::TOptionForm(plat::Component* owner) : plat::Form(owner) {
  Name = "OptionForm";
  SetCaption(QStringLiteral("Option"));
  SetBorderStyle(plat::bsDialog);
  SetPosition(plat::poScreenCenter);
  SetBounds(0, 0, 260, 140);
  label(this, this, "", "TCPDataOffset", 8, 8, 110);
  edTCPDataOffset = make<plat::Edit>(this, this, "edTCPDataOffset", 120, 8, 80, 22);
  label(this, this, "", "UDPDataOffset", 8, 38, 110);
  edUDPDataOffset = make<plat::Edit>(this, this, "edUDPDataOffset", 120, 38, 80, 22);
  btnOK = button(this, this, "btnOK", "OK", 80, 80, plat::mrOk);
  btnOK->SetDefault(true);
  btnCancel = button(this, this, "btnCancel", "Cancel", 168, 80, plat::mrCancel);
}

TPacketFieldForm::TPacketFieldForm(plat::Component* owner) : plat::Form(owner) {
  Name = "PacketFieldForm";
  SetCaption(QStringLiteral("Packet Field"));
  SetBorderStyle(plat::bsDialog);
  SetPosition(plat::poScreenCenter);
  SetBounds(0, 0, 420, 320);
  pnlMain = make<plat::Panel>(this, this, "pnlMain", 0, 0, 420, 270);
  btnOK = button(this, this, "btnOK", "OK", 240, 280, plat::mrOk);
  btnCancel = button(this, this, "btnCancel", "Cancel", 328, 280, plat::mrCancel);
}

// ---------------------------------------------------------------------------
// The instances

TCapturingForm* CreateCapturingForm() {
  if (!CapturingForm) CapturingForm = new TCapturingForm;
  return CapturingForm;
}
TRemoteAdapterForm* CreateRemoteAdapterForm() {
  if (!RemoteAdapterForm) RemoteAdapterForm = new TRemoteAdapterForm;
  return RemoteAdapterForm;
}
TOpenForm* CreateOpenForm() {
  if (!OpenForm) OpenForm = new TOpenForm;
  return OpenForm;
}
TOptionForm* CreateOptionForm() {
  if (!OptionForm) OptionForm = new TOptionForm;
  return OptionForm;
}
TPacketFieldForm* CreatePacketFieldForm() {
  if (!PacketFieldForm) PacketFieldForm = new TPacketFieldForm;
  return PacketFieldForm;
}

void FreeCaptureDialogs() {
  delete PacketFieldForm;
  delete OptionForm;
  delete OpenForm;
  delete RemoteAdapterForm;
  delete CapturingForm;
  PacketFieldForm = nullptr;
  OptionForm = nullptr;
  OpenForm = nullptr;
  RemoteAdapterForm = nullptr;
  CapturingForm = nullptr;
}

}  // namespace netsvc
