// The capture view: starting and stopping a live capture or a file replay,
// the packet handler, the eight packet lists, the payload view, saving the
// capture file, and the script's capture events.
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMetaObject>
#include <new>

#include "platform/ui/form_build.h"
#include "commwin/hex_views.h"
#include "commwin/mainfrm.h"
#include "netsvc/globals.h"
#include "netsvc/packet_columns.h"
#include "netsvc/ui/capture_forms.h"
#include "platform/files/app_dir.h"
#include "platform/files/atomic_file.h"
#include "platform/files/errors.h"
#include "platform/text/gbk_qt.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/file_dialogs.h"
#include "platform/ui/hex_editor.h"
#include "platform/ui/list_view.h"
#include "platform/ui/menus.h"
#include "platform/ui/page_control.h"
#include "platform/ui/splitter.h"
#include "platform/ui/std_ctrls.h"
#include "platform/ui/timer.h"

namespace commwin {

std::function<QDateTime()> Tmainfm::CaptureClock;

namespace {

using plat::build::make;
using plat::build::page;
using plat::U;

constexpr const char* kCaptureFilter = "Capture File (*.cap)|*.cap|Any File (*.*)|*.*";
// The list kinds of the decoders, in list order.
constexpr int kListKind[8] = {netsvc::lvETH, netsvc::lvIP,  netsvc::lvARP,     netsvc::lvICMP,
                              netsvc::lvTCP, netsvc::lvUDP, netsvc::lvTCPData, netsvc::lvUDPData};
constexpr int kYieldEvery = 50;

QDateTime Now() { return Tmainfm::CaptureClock ? Tmainfm::CaptureClock() : QDateTime::currentDateTime(); }

netsvc::TGlobal* Settings() { return netsvc::Global ? netsvc::Global : netsvc::CreateGlobal(); }

bool IsPayloadList(int list) { return list >= 4 && list <= 7; }
bool IsTcpList(int list) { return list == 4 || list == 6; }

void ShowError(const QString& text) { plat::MessageBox(text, U("Error"), plat::MB_ICONERROR); }

// The capture dialogs' way to the windows.
class WindowsForCapture : public netsvc::CaptureWindows {
 public:
  netsvc::TSniffer* ActiveSniffer() override {
    Tmainfm* w = Services().frame ? Services().frame->ActiveCommWindow() : nullptr;
    if (!w && !CommWindows().empty()) w = CommWindows().front();
    return w ? w->Sniffer1.get() : nullptr;
  }
  void StopCapture(uint64_t window_id) override {
    if (auto* w = dynamic_cast<Tmainfm*>(plat::Component::FromId(window_id))) w->tbCloseClick();
  }
};

}  // namespace

void InstallCaptureWindows() {
  static WindowsForCapture windows;
  netsvc::SetCaptureWindows(&windows);
}

// ---------------------------------------------------------------------------
// Pages

void Tmainfm::BuildCapturePages() {
  Sniffer1 = std::make_unique<netsvc::TSniffer>();
  Sniffer1->SetAdapterIndex(-1);
  Sniffer1->CaptureEnabled = true;
  Sniffer1->ThreadSafe = true;
  Sniffer1->SnapLen = 68;
  Sniffer1->Flags = 1;
  Sniffer1->ReadTimeout = 100;
  Sniffer1->OnCapture = [this](const pcap_pkthdr* h, const uint8_t* d) { Sniffer1Capture(h, d); };

  // Parameter page.
  auto btn = [this](plat::Control* parent, const char* name, const char* caption, int l, int t) {
    return plat::build::button(this, parent, name, caption, l, t, 90, 25);
  };
  Button3 = btn(pnlSnifferParam, "Button3", "开始侦听", 8, 4);
  Button4 = btn(pnlSnifferParam, "Button4", "停止侦听", 8, 32);
  Button5 = btn(pnlSnifferParam, "Button5", "清除显示", 104, 4);
  btnSaveSnif = btn(pnlSnifferParam, "btnSaveSnif", "保存", 104, 32);
  Button13 = btn(pnlSnifferParam, "Button13", "打开记录", 200, 4);
  cxcbSnifHex = plat::build::check(this, pnlSnifferParam, "cxcbSnifHex", "HEX显示", 296, 4, 100);
  cxcbRtAna = plat::build::check(this, pnlSnifferParam, "cxcbRtAna", "实时分析", 296, 26, 100);
  cxcbRtAna->SetHint(U("对数据进行实时脚本程序分析，对性能影响较大"));
  cbSnifPauseUpdate = plat::build::check(this, pnlSnifferParam, "cbSnifPauseUpdate", "暂停刷新", 200, 32, 90);
  cxcbRtRec = plat::build::check(this, pnlSnifferParam, "cxcbRtRec", "实时记录", 296, 48, 100);
  // Control page of the navigation bar.
  cxButton2 = btn(tsCtrlsSniffer, "cxButton2", "开始侦听", 8, 2);
  cxButton3 = btn(tsCtrlsSniffer, "cxButton3", "停止侦听", 8, 30);

  Button3->OnClick = [this](plat::Component*) { tbOpenClick(false); };
  cxButton2->OnClick = [this](plat::Component*) { tbOpenClick(false); };
  Button13->OnClick = [this](plat::Component*) { tbOpenClick(true); };
  Button4->OnClick = [this](plat::Component*) { tbCloseClick(); };
  cxButton3->OnClick = [this](plat::Component*) { tbCloseClick(); };
  Button5->OnClick = [this](plat::Component*) { tbClearClick(); };
  btnSaveSnif->OnClick = [this](plat::Component*) { btnSaveSnifClick(); };
  cbSnifPauseUpdate->OnClick = [this](plat::Component*) { cbSnifPauseUpdateClick(); };
  cxcbRtRec->OnChange = [this](plat::Component*) { capture_record_ = cxcbRtRec->Checked(); };
  cxcbSnifHex->OnClick = [this](plat::Component*) {
    if (plat::ListView* v = CurrentCaptureListView()) v->UpdateItems(0, v->ItemCount() - 1);
  };
  SetCaptureButtons(false);
  btnSaveSnif->SetEnabled(false);

  // Data page: the payload view above the eight lists.
  mpheEthdata = make<plat::HexEditor>(this, tsSnifferData, "mpheEthdata");
  mpheEthdata->SetBounds(0, 0, 400, 120);
  mpheEthdata->SetAlign(plat::alTop);
  SetupHexView(mpheEthdata, HexViewKind::Capture);
  cxSplitter5 = make<plat::Splitter>(this, tsSnifferData, "cxSplitter5");
  cxSplitter5->SetAlign(plat::alTop);
  cxSplitter5->SetBounds(0, 120, 400, 4);
  cxSplitter5->SetResizeControl(mpheEthdata);
  ppmEthHexEdit = new plat::PopupMenu(this);
  ppmEthHexEdit->Name = "ppmEthHexEdit";
  auto item = [this](const char* caption, std::function<void()> fn) {
    auto* mi = new plat::MenuItem(this);
    mi->SetCaption(U(caption));
    mi->OnClick = [fn](plat::Component*) { fn(); };
    ppmEthHexEdit->Items()->Add(mi);
    return mi;
  };
  item("复制-HEX", [this] { HexCopyHex(mpheEthdata); });
  item("复制-TXT", [this] { HexCopyText(mpheEthdata); });
  item("全选", [this] { HexSelectAll(mpheEthdata); });
  miEthHex32 = item("每行32字节", [this] { HexToggleRowWidth(mpheEthdata, miEthHex32); });
  mpheEthdata->SetPopupMenu(ppmEthHexEdit);

  pcView = make<plat::PageControl>(this, tsSnifferData, "pcView");
  pcView->SetAlign(plat::alClient);
  static const char* const captions[8] = {"ETH", "IP", "ARP", "ICMP", "TCP", "UDP", "TCP数据", "UDP数据"};
  static const char* const pages[8] = {"tsETH", "tsIP", "tsARP", "tsICMP",
                                       "tsTCP", "tsUDP", "tsTCPData", "tsUDPData"};
  for (int i = 0; i < 8; ++i) {
    CapturePages[size_t(i)] = page(this, pcView, pages[i], captions[i]);
    auto* v = make<plat::ListView>(this, CapturePages[size_t(i)], netsvc::PacketListName(kListKind[i]));
    v->SetAlign(plat::alClient);
    v->SetOwnerData(true);
    v->SetRowSelect(true);
    v->SetGridLines(true);
    v->OnData = [this, i](plat::Component*, plat::ListItem* it) {
      const QStringList row = CaptureRow(i, it->Index());
      if (row.isEmpty()) return;
      it->SetCaption(row.first());
      it->SetSubItems(row.mid(1));
    };
    v->OnSelectItem = [this, i](plat::Component*, plat::ListItem* it, bool selected) {
      if (selected && it) lvDataChange(i, it->Index());
    };
    if (IsPayloadList(i)) v->OnDblClick = [this, i](plat::Component*) { lvUDPDataDblClick(i); };
    CaptureViews[size_t(i)] = v;
  }
  lvETH = CaptureViews[0];
  lvIP = CaptureViews[1];
  lvARP = CaptureViews[2];
  lvICMP = CaptureViews[3];
  lvTCP = CaptureViews[4];
  lvUDP = CaptureViews[5];
  lvTCPData = CaptureViews[6];
  lvUDPData = CaptureViews[7];
  pcView->OnChange = [this](plat::Component*) { pcViewChange(); };
  tsSnifferData->OnShow = [this](plat::Component*) { cxTabSheet17Show(); };

  tmrSnifDisp = new plat::Timer(this);
  tmrSnifDisp->Name = "tmrSnifDisp";
  tmrSnifDisp->SetEnabled(false);
  tmrSnifDisp->SetInterval(100);
  tmrSnifDisp->OnTimer = [this](plat::Component*) { tmrSnifDispTimer(); };

  ClearCaptureLists();
  BuildCaptureColumns();
}

void Tmainfm::BuildCaptureColumns() {
  for (int i = 0; i < 8; ++i) {
    plat::ListView* v = CaptureViews[size_t(i)];
    v->ClearColumns();
    for (const netsvc::PacketColumn& c : netsvc::PacketColumns(kListKind[i])) {
      const int n = v->AddColumn(c.Caption, c.Width);
      plat::ListColumn col = v->Column(n);
      col.Tag = c.Tag;
      col.MinWidth = c.MinWidth;
      col.MaxWidth = c.MaxWidth;
      v->SetColumn(n, col);
    }
  }
}

void Tmainfm::SetCaptureButtons(bool capturing) {
  Button3->SetEnabled(!capturing);
  Button4->SetEnabled(capturing);
  cxButton2->SetEnabled(Button3->Enabled());
  cxButton3->SetEnabled(Button4->Enabled());
}

// ---------------------------------------------------------------------------
// Lists

void Tmainfm::ClearCaptureLists() {
  for (auto& l : CaptureLists) l.clear();
}

void Tmainfm::SetCaptureListCounts() {
  std::array<int, 8> counts{};
  {
    std::lock_guard lock(*capture_mu_);
    for (size_t i = 0; i < 8; ++i) counts[i] = int(CaptureLists[i].size());
  }
  for (size_t i = 0; i < 8; ++i) CaptureViews[i]->SetItemCount(counts[i]);
}

void Tmainfm::AddNewCaptureRows() {
  plat::ListView* v = CurrentCaptureListView();
  int n = 0;
  {
    std::lock_guard lock(*capture_mu_);
    n = int(CurrentCaptureList().size());
  }
  if (v && v->ItemCount() < n) v->SetItemCount(n);
}

plat::ListView* Tmainfm::CurrentCaptureListView() const {
  return CaptureViews[size_t(std::clamp(CaptureViewIndex, 0, 7))];
}

const std::vector<int>& Tmainfm::CurrentCaptureList() const {
  return CaptureLists[size_t(std::clamp(CaptureViewIndex, 0, 7))];
}

void Tmainfm::SelectCaptureView() {
  Settings()->Load();
  CaptureViewIndex = std::max(0, pcView->ActivePageIndex());
}

QStringList Tmainfm::CaptureRow(int list, int row) {
  std::lock_guard lock(*capture_mu_);
  if (!PacketMemory || list < 0 || list > 7) return {};
  const auto& l = CaptureLists[size_t(list)];
  if (row < 0 || row >= int(l.size())) return {};
  const netsvc::TGlobal* g = Settings();
  return netsvc::PacketRow(PacketMemory->Item(l[size_t(row)]), kListKind[list], cxcbSnifHex->Checked(),
                           g->TCPDataOffset, g->UDPDataOffset);
}

bool Tmainfm::CapturePayload(int list, int row, QByteArray* bytes, std::string* src, int* sport,
                             std::string* dst, int* dport, bool* tcp) {
  std::lock_guard lock(*capture_mu_);
  if (!PacketMemory || !IsPayloadList(list)) return false;
  const auto& l = CaptureLists[size_t(list)];
  if (row < 0 || row >= int(l.size())) return false;
  const netsvc::TSnifferMemoryItem& item = PacketMemory->Item(l[size_t(row)]);
  const netsvc::Frame f = item.frame();
  int ip = 0, sub = 0, payload = 0, len = 0;
  if (!netsvc::IsIP(f, &ip)) return false;
  *tcp = IsTcpList(list);
  if (*tcp ? !netsvc::IsTCP(f, ip, &sub) : !netsvc::IsUDP(f, ip, &sub)) return false;
  if (*tcp) netsvc::GetTCPData(f, ip, sub, &payload, &len);
  else netsvc::GetUDPData(f, ip, sub, &payload, &len);
  const netsvc::TGlobal* g = Settings();
  const int offset = std::max(0, *tcp ? g->TCPDataOffset : g->UDPDataOffset);
  bytes->clear();
  if (len > offset) bytes->append(reinterpret_cast<const char*>(f.data + payload + offset), len - offset);
  *src = netsvc::IPToStr(netsvc::Get32(f.data + ip + 12)).toStdString();
  *dst = netsvc::IPToStr(netsvc::Get32(f.data + ip + 16)).toStdString();
  *sport = netsvc::Get16(f.data + sub);
  *dport = netsvc::Get16(f.data + sub + 2);
  return true;
}

void Tmainfm::ShowSelectedPayload(int list, int row) {
  if (!IsPayloadList(list)) return;
  QByteArray bytes;
  std::string src, dst;
  int sport = 0, dport = 0;
  bool tcp = false;
  if (CapturePayload(list, row, &bytes, &src, &sport, &dst, &dport, &tcp) && !bytes.isEmpty())
    mpheEthdata->SetData(bytes);
  else
    mpheEthdata->Clear();
}

void Tmainfm::lvDataChange(int list, int row) { ShowSelectedPayload(list, row); }

void Tmainfm::lvUDPDataDblClick(int list) {
  if (!MainScript || !IsPayloadList(list)) return;
  const int row = CaptureViews[size_t(list)]->ItemIndex();
  QByteArray bytes;
  std::string src, dst;
  int sport = 0, dport = 0;
  bool tcp = false;
  if (!CapturePayload(list, row, &bytes, &src, &sport, &dst, &dport, &tcp)) return;
  const std::string data(bytes.constData(), size_t(bytes.size()));
  if (tcp) MainScript->CapTcpData(src, sport, dst, dport, data);
  else MainScript->CapUdpData(src, sport, dst, dport, data);
}

void Tmainfm::pcViewChange() {
  CaptureViewIndex = std::max(0, pcView->ActivePageIndex());
  SetCaptureListCounts();
}

void Tmainfm::tmrSnifDispTimer() {
  tmrSnifDisp->SetEnabled(false);
  plat::ListView* v = CurrentCaptureListView();
  if (v && v->ItemCount() > 0) v->ScrollToItem(v->ItemCount() - 1);
}

void Tmainfm::cbSnifPauseUpdateClick() {
  if (cbSnifPauseUpdate->Checked()) {
    cbSnifPauseUpdate->SetFontColor(plat::clRed);
  } else {
    cbSnifPauseUpdate->SetFontColor(plat::clWindowText);
    SetCaptureListCounts();
  }
}

void Tmainfm::cxTabSheet17Show() {
  const std::string ini = plat::app_path("config.ini");
  for (int i = 0; i < 8; ++i) {
    plat::ListView* v = CaptureViews[size_t(i)];
    std::vector<netsvc::PacketColumn> cols(size_t(v->ColumnCount()));
    for (int c = 0; c < v->ColumnCount(); ++c) cols[size_t(c)].Width = v->Column(c).Width;
    netsvc::LoadListViewWidths(ini, v->Name, cols);
    for (int c = 0; c < v->ColumnCount(); ++c) {
      plat::ListColumn col = v->Column(c);
      if (col.Width == cols[size_t(c)].Width) continue;
      col.Width = cols[size_t(c)].Width;
      v->SetColumn(c, col);
    }
  }
  SelectCaptureView();
}

// ---------------------------------------------------------------------------
// Start, stop, clear

QString Tmainfm::NewCaptureFileName() const {
  const QString dir = QString::fromStdString(plat::app_path("Cap"));
  QDir().mkpath(dir);
  const QString base = dir + QLatin1Char('/') + Now().toString(QStringLiteral("yyyyMMdd-HHmmss"));
  QString name = base + QStringLiteral(".cap");
  for (int n = 1; QFileInfo::exists(name); ++n) name = base + QStringLiteral("-%1.cap").arg(n);
  return name;
}

void Tmainfm::tbOpenClick(bool file) {
  if (capture_replaying_ || (Sniffer1 && Sniffer1->CaptureActive())) return;
  netsvc::TOpenForm* dialog = netsvc::CreateOpenForm();
  if (dialog->Execute(file ? 2 : 0, Sniffer1.get()) != plat::mrOk) return;
  netsvc::TGlobal* g = Settings();
  const bool replay = g->OpenType == 2;
  if (replay) tbClearClick();
  Sniffer1->Filter = QString::fromStdString(g->Filter);
  Sniffer1->Flags = g->Flags;
  Sniffer1->ReadTimeout = g->ReadTimeout;
  Sniffer1->SnapLen = g->SnapLen;
  Sniffer1->ThreadSafe = g->ThreadSafe;
  if (!PacketMemory) PacketMemory = std::make_unique<netsvc::TSnifferMemory>();

  if (replay) {
    const QString path = QString::fromStdString(g->FileName);
    const bool save_enabled = btnSaveSnif->Enabled();
    capture_replaying_ = true;
    CaptureTick = 0;
    for (plat::Button* b : {Button3, Button4, Button5, btnSaveSnif, Button13, cxButton2, cxButton3})
      b->SetEnabled(false);
    const bool ok = Sniffer1->LoadFromFile(path);
    capture_replaying_ = false;
    for (plat::Button* b : {Button5, Button13}) b->SetEnabled(true);
    SetCaptureButtons(false);
    SetCaptureListCounts();
    if (ok) {
      DumpFileName = SaveTarget = path;
      btnSaveSnif->SetEnabled(false);
    } else {
      btnSaveSnif->SetEnabled(save_enabled);
      ShowError(Sniffer1->ErrorText);
    }
    if (close_after_replay_) CloseWindow();
    return;
  }

  netsvc::TCapturingForm* counters = netsvc::CreateCapturingForm();
  if (g->OpenType == 0) {
    Sniffer1->SetAdapterIndex(g->AdapterIndex);
    Sniffer1->Open(true);
  } else {
    Sniffer1->OpenRemote(QString::fromStdString(g->Host), QString::fromStdString(g->UserName),
                         QString::fromStdString(g->Password));
  }
  if (!Sniffer1->CaptureActive()) {
    if (counters->Visible() && counters->CaptureOwner() == Id()) counters->Close();
    ShowError(Sniffer1->ErrorText);
    return;
  }
  counters->ResetCounters();
  counters->ShowFor(Id());
  if (!CaptureDump) CaptureDump = std::make_unique<netsvc::TSnifferDump>();
  {
    std::lock_guard lock(*capture_mu_);
    CaptureDump->Close();
    DumpFileName = NewCaptureFileName();
    CaptureDay = Now().date().day();
    SaveTarget.clear();
    if (!CaptureDump->Open(Sniffer1->CaptureHandle(), DumpFileName)) {
      DumpFileName.clear();
    }
  }
  if (!CaptureDump->DumpActive()) {
    // Without its file the capture does not go on.
    Sniffer1->Close();
    counters->Close();
    ShowError(CaptureDump->ErrorText);
    return;
  }
  capture_record_ = cxcbRtRec->Checked();
  SetCaptureButtons(true);
  btnSaveSnif->SetEnabled(true);
}

void Tmainfm::tbCloseClick() {
  if (Sniffer1) Sniffer1->Close();
  if (netsvc::CapturingForm && netsvc::CapturingForm->Visible() &&
      netsvc::CapturingForm->CaptureOwner() == Id())
    netsvc::CapturingForm->Close();
  if (Sniffer1 && !Sniffer1->ThreadSafe) SetCaptureListCounts();
  SetCaptureButtons(false);
}

void Tmainfm::StopCaptureOnClose() {
  if (!Sniffer1) return;
  Sniffer1->Close();
  if (netsvc::CapturingForm && netsvc::CapturingForm->CaptureOwner() == Id() &&
      netsvc::CapturingForm->Visible())
    netsvc::CapturingForm->Close();
  std::lock_guard lock(*capture_mu_);
  if (CaptureDump) CaptureDump->Close();
}

void Tmainfm::tbClearClick() {
  if (!PacketMemory || capture_replaying_) return;
  {
    std::lock_guard lock(*capture_mu_);
    PacketMemory->Clear();
    ClearCaptureLists();
  }
  netsvc::TCapturingForm* counters = netsvc::CreateCapturingForm();
  if (!counters->CaptureOwner() || counters->CaptureOwner() == Id()) {
    counters->ResetCounters();
    counters->ShowCounters();
  }
  for (plat::ListView* v : CaptureViews) v->SetItemCount(0);
  if (plat::ListView* v = CurrentCaptureListView()) v->Widget()->update();
  mpheEthdata->Clear();
}

// ---------------------------------------------------------------------------
// The packet handler

void Tmainfm::Sniffer1Capture(const pcap_pkthdr* h, const uint8_t* data) {
  const bool replay = capture_replaying_;
  const bool safe = replay || Sniffer1->ThreadSafe;
  bool day_change = false;
  int today = 0;
  if (!replay) {
    today = Now().date().day();
    day_change = today != CaptureDay;
    if (day_change && safe) tbClearClick();
    if (safe && netsvc::CapturingForm && netsvc::CapturingForm->CaptureOwner() == Id())
      netsvc::CapturingForm->CountPacket(h, data);
  }
  bool dump_failed = false;
  int index = -1;
  {
    std::lock_guard lock(*capture_mu_);
    if (!PacketMemory) PacketMemory = std::make_unique<netsvc::TSnifferMemory>();
    try {
      PacketMemory->Add(h, data);
      index = PacketMemory->Count() - 1;
    } catch (const std::bad_alloc&) {
      index = -1;
    }
    if (!replay && capture_record_ && CaptureDump) {
      if (day_change) {
        CaptureDump->Close();
        DumpFileName = NewCaptureFileName();
        SaveTarget.clear();
        dump_failed = !CaptureDump->Open(Sniffer1->CaptureHandle(), DumpFileName);
      }
      CaptureDump->Dump(h, data);
    }
    // Every day change, recorded or not, is handled once.
    if (day_change) CaptureDay = today;
    if (index >= 0) {
      const netsvc::Frame f = PacketMemory->Item(index).frame();
      for (int kind : netsvc::PacketLists(f)) CaptureLists[size_t(kind - netsvc::lvETH)].push_back(index);
    }
  }
  if (dump_failed) {
    const QString text = CaptureDump->ErrorText;
    if (safe) ShowError(text);
    else QMetaObject::invokeMethod(Widget(), [text] { ShowError(text); }, Qt::QueuedConnection);
  }
  if (index < 0 || !safe) return;

  // The script's analysis of every TCP and UDP packet.
  if (cxcbRtAna->Checked() && MainScript) {
    const netsvc::Frame f{data, h->caplen};
    int ip = 0, sub = 0, payload = 0, len = 0;
    if (netsvc::IsIP(f, &ip)) {
      const bool tcp = netsvc::IsTCP(f, ip, &sub);
      if (tcp || netsvc::IsUDP(f, ip, &sub)) {
        if (tcp) netsvc::GetTCPData(f, ip, sub, &payload, &len);
        else netsvc::GetUDPData(f, ip, sub, &payload, &len);
        const std::string bytes(reinterpret_cast<const char*>(f.data + payload), size_t(std::max(0, len)));
        const std::string src = netsvc::IPToStr(netsvc::Get32(f.data + ip + 12)).toStdString();
        const std::string dst = netsvc::IPToStr(netsvc::Get32(f.data + ip + 16)).toStdString();
        const int sport = netsvc::Get16(f.data + sub), dport = netsvc::Get16(f.data + sub + 2);
        if (tcp) MainScript->CapTcpData(src, sport, dst, dport, bytes);
        else MainScript->CapUdpData(src, sport, dst, dport, bytes);
      }
    }
  }
  if (cbSnifPauseUpdate->Checked()) return;
  AddNewCaptureRows();
  tmrSnifDisp->SetEnabled(true);
  if (++CaptureTick > kYieldEvery) {
    CaptureTick = 0;
    // A replay lets the window breathe; live packets arrive in batches anyway.
    if (replay) QCoreApplication::processEvents();
  }
}

// ---------------------------------------------------------------------------
// Saving

void Tmainfm::btnSaveSnifClick() {
  if (!CaptureDump || capture_replaying_) return;
  if (SaveTarget.isEmpty()) {
    plat::FileDialogRequest r;
    r.Filter = U(kCaptureFilter);
    r.DefaultExt = QStringLiteral("cap");
    r.InitialDir = QString::fromStdString(plat::app_path("Cap"));
    const QString name = plat::SaveFileDialog(Widget(), r);
    if (name.isEmpty()) return;
    SaveTarget = name;
  }
  {
    std::lock_guard lock(*capture_mu_);
    CaptureDump->Flush();
  }
  int err = 0;
  bool ok = false;
  const QFileInfo from(DumpFileName), to(SaveTarget);
  if (to.exists() && from.exists() && from.canonicalFilePath() == to.canonicalFilePath()) {
    err = 32;  // the file is the capture file itself
  } else {
    std::string bytes;
    ok = plat::read_file(DumpFileName.toStdString(), bytes, &err) &&
         plat::atomic_write_file(SaveTarget.toStdString(), bytes, &err);
  }
  if (ok) {
    SaveTarget.clear();
    return;
  }
  ShowError(QStringLiteral("Error $") + QString::number(err, 16).toUpper().rightJustified(4, QLatin1Char('0')));
}

}  // namespace commwin
