// The capture view of the window: file replays fill the packet lists, live
// capture on lo (as root) counts, records and saves, the day change at
// midnight by an injected clock, capture file names, the script's events.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QDir>
#include <QMouseEvent>
#include <QTableView>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>
#include <filesystem>

#include "netsvc/globals.h"
#include "netsvc/ui/capture_forms.h"
#include "platform/ui/file_dialogs.h"
#include "platform/ui/hex_editor.h"
#include "platform/ui/list_view.h"
#include "platform/ui/menus.h"
#include "platform/ui/page_control.h"
#include "platform/ui/splitter.h"
#include "platform/ui/std_ctrls.h"
#include "platform/ui/timer.h"
#include "tests/commwin/quiet_script_host.h"
#include "tests/commwin/window_fixture.h"
#include "tests/support/capture_frames.h"

using namespace wintest;
namespace fr = testsupport::frames;

namespace {

struct CapEvent {
  bool tcp;
  std::string src, dst, bytes;
  int sport, dport;
};

class CaptureScript : public QuietScriptHost {
 public:
  explicit CaptureScript(std::vector<CapEvent>& events) : events_(events) {}
  void CapTcpData(const std::string& s, int sp, const std::string& d, int dp, const std::string& b) override {
    events_.push_back({true, s, d, b, sp, dp});
  }
  void CapUdpData(const std::string& s, int sp, const std::string& d, int dp, const std::string& b) override {
    events_.push_back({false, s, d, b, sp, dp});
  }

 private:
  std::vector<CapEvent>& events_;
};

QString CapDir() { return QString::fromStdString(plat::app_path("Cap")); }

QStringList CapFiles() {
  return QDir(CapDir()).entryList({QStringLiteral("*.cap")}, QDir::Files, QDir::Name);
}

QByteArray FileBytes(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class CaptureView : public WindowFixture {
 protected:
  void SetUp() override {
    WindowFixture::SetUp();
    std::filesystem::remove_all(CapDir().toStdString());
    netsvc::CreateGlobal()->Load();
    commwin::InstallCaptureWindows();
    previous_hook_ = plat::SetFileDialogHook([this](const plat::FileDialogRequest& r) {
      dialog_requests.push_back(r);
      return dialog_answer;
    });
  }
  void TearDown() override {
    plat::SetFileDialogHook(previous_hook_);
    commwin::Tmainfm::CaptureClock = nullptr;
    netsvc::FreeCaptureDialogs();
    netsvc::SetCaptureWindows(nullptr);
    WindowFixture::TearDown();
  }

  // "开始侦听" (file: "打开记录") with the open dialog filled by fill and
  // answered with OK.
  void Start(WindowHolder& w, bool file, std::function<void(netsvc::TOpenForm*)> fill) {
    netsvc::TOpenForm* f = netsvc::CreateOpenForm();
    QTimer::singleShot(0, f->Widget(), [f, fill] {
      fill(f);
      f->btnOK->Click();
    });
    w->tbOpenClick(file);
  }

  void Replay(WindowHolder& w, const std::string& path, const QString& filter = {}) {
    Start(w, true, [&](netsvc::TOpenForm* f) {
      f->edFileName->SetText(QString::fromStdString(path));
      f->cbxFilter->SetText(filter);
    });
  }

  std::string Fixture(const std::vector<fr::Packet>& packets) {
    const std::string path = plat::app_path("replay.cap");
    EXPECT_TRUE(fr::WriteCapture(path, packets));
    return path;
  }

  std::vector<plat::FileDialogRequest> dialog_requests;
  QString dialog_answer;

 private:
  plat::FileDialogHook previous_hook_;
};

std::vector<fr::Packet> MixedPackets() {
  return {{fr::Arp()},
          {fr::IPFrame(17, fr::Udp(""))},
          {fr::IPFrame(17, fr::Udp("hello"))},
          {fr::IPFrame(6, fr::Tcp(0x02, ""))},
          {fr::IPFrame(6, fr::Tcp(0x18, "0123456789"))},
          {fr::Icmp()},
          {fr::Eth(0x86DD)}};
}

// A socket pair on lo: datagrams to the receiver's port.
struct UdpPeer {
  UdpPeer() {
    rx = socket(AF_INET, SOCK_DGRAM, 0);
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(rx, reinterpret_cast<sockaddr*>(&to), sizeof to);
    socklen_t len = sizeof to;
    getsockname(rx, reinterpret_cast<sockaddr*>(&to), &len);
    port = ntohs(to.sin_port);
    tx = socket(AF_INET, SOCK_DGRAM, 0);
  }
  ~UdpPeer() {
    close(rx);
    close(tx);
  }
  void Send(const std::string& text) {
    sendto(tx, text.data(), text.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  }
  int rx, tx, port;
  sockaddr_in to{};
};

}  // namespace

TEST_F(CaptureView, PagesReplaceThePlaceholders) {
  // Column widths of the settings file win; -1 keeps the default.
  {
    QFile ini(QString::fromStdString(config_ini()));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write("[lvTCP]\r\nWidth0=77\r\nWidth1=-1\r\n");
  }
  WindowHolder w;
  SwitchMode(w.window, "以太网嗅探器");
  EXPECT_EQ(w->pcView->PageCount(), 8);
  const char* captions[] = {"ETH", "IP", "ARP", "ICMP", "TCP", "UDP", "TCP数据", "UDP数据"};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(w->pcView->Pages(i)->Caption(), U(captions[i]));
  EXPECT_EQ(w->lvTCPData->Name, "lvTCPData");
  EXPECT_EQ(w->lvETH->ColumnCount(), 7);
  EXPECT_EQ(w->lvTCPData->ColumnCount(), 28);
  // Hidden columns cannot be dragged open.
  plat::ListColumn hidden = w->lvTCPData->Column(1);
  EXPECT_EQ(hidden.Width, 0);
  EXPECT_EQ(hidden.MaxWidth, 1);
  EXPECT_EQ(hidden.Tag, 100);
  EXPECT_EQ(w->mpheEthdata->OffsetPrefix(), QStringLiteral("0x"));
  EXPECT_EQ(w->mpheEthdata->GutterWidth(), 40);
  EXPECT_TRUE(w->Button3->Enabled());
  EXPECT_FALSE(w->Button4->Enabled());
  EXPECT_FALSE(w->btnSaveSnif->Enabled());
  EXPECT_EQ(w->cxButton2->Enabled(), w->Button3->Enabled());
  EXPECT_EQ(w->cxButton3->Enabled(), w->Button4->Enabled());
  EXPECT_EQ(w->tmrSnifDisp->Interval(), 100);
  EXPECT_EQ(w->lvTCP->Column(0).Width, 77);
  EXPECT_EQ(w->lvTCP->Column(1).Width, 100);
  EXPECT_EQ(w->lvUDP->Column(0).Width, 50);
  // The payload view, its splitter and the lists fill the page from the top.
  EXPECT_EQ(w->cxSplitter5->Top(), w->mpheEthdata->Top() + w->mpheEthdata->Height());
  EXPECT_EQ(w->pcView->Top(), w->cxSplitter5->Top() + w->cxSplitter5->Height());
  EXPECT_LE(w->cxSplitter5->Height(), 6);
}

TEST_F(CaptureView, PayloadPopupActsOnThePayloadView) {
  WindowHolder w;
  plat::MenuItem* items = w->ppmEthHexEdit->Items();
  ASSERT_EQ(items->Count(), 4);
  EXPECT_FALSE(w->mpheEthdata->ReadOnly());
  EXPECT_TRUE(w->mpheEthdata->GridLines());
  auto click = [&](const char* caption) {
    for (int i = 0; i < items->Count(); ++i)
      if (items->Items(i)->Caption() == U(caption)) return items->Items(i)->Click();
    ADD_FAILURE() << caption;
  };
  // An empty view selects nothing and copies empty text.
  QApplication::clipboard()->setText(QStringLiteral("old"));
  click("全选");
  EXPECT_EQ(w->mpheEthdata->SelCount(), 0);
  click("复制-HEX");
  EXPECT_EQ(QApplication::clipboard()->text(), QString());
  w->mpheEthdata->SetData(QByteArray("AB\x01", 3));
  click("全选");
  EXPECT_EQ(w->mpheEthdata->SelCount(), 3);
  click("复制-HEX");
  EXPECT_EQ(QApplication::clipboard()->text(), w->mpheEthdata->SelectionAsHex());
  EXPECT_FALSE(QApplication::clipboard()->text().isEmpty());
  click("复制-TXT");
  EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("AB\x01"));
  click("每行32字节");
  EXPECT_TRUE(w->miEthHex32->Checked());
  EXPECT_EQ(w->mpheEthdata->BytesPerRow(), 32);
  click("每行32字节");
  EXPECT_FALSE(w->miEthHex32->Checked());
  EXPECT_EQ(w->mpheEthdata->BytesPerRow(), 16);
}

TEST_F(CaptureView, ClosingDuringAReplayWaitsForItsEnd) {
  std::vector<fr::Packet> packets;
  for (int i = 0; i < 300; ++i) packets.push_back({fr::IPFrame(17, fr::Udp("x" + std::to_string(i)))});
  const std::string path = Fixture(packets);
  WindowHolder w;
  SwitchMode(w.window, "以太网嗅探器");
  bool closed_during = false;
  Start(w, true, [&](netsvc::TOpenForm* f) {
    f->edFileName->SetText(QString::fromStdString(path));
    // Runs inside the replay, when it lets the window breathe.
    QTimer::singleShot(0, [&] {
      EXPECT_TRUE(w->CaptureReplaying());
      EXPECT_FALSE(w->Button3->Enabled());
      EXPECT_FALSE(w->Button13->Enabled());
      w->Close();
      closed_during = true;
    });
  });
  EXPECT_TRUE(closed_during);
  ASSERT_TRUE(w.Alive());
  EXPECT_EQ(w->CaptureLists[0].size(), 300u);
  EXPECT_TRUE(wait_for([&] { return !w.Alive(); }, 5000));
}

TEST_F(CaptureView, ReplayFillsTheListsWithoutCountersOrCaptureFile) {
  WindowHolder w;
  SwitchMode(w.window, "以太网嗅探器");
  std::vector<CapEvent> events;
  w->MainScript = std::make_unique<CaptureScript>(events);
  w->cxcbRtAna->SetChecked(true);
  const std::string path = Fixture(MixedPackets());
  Replay(w, path);
  EXPECT_TRUE(messages.empty()) << messages.front().toStdString();
  const std::array<size_t, 8> counts = {7, 5, 1, 1, 2, 2, 1, 1};
  for (size_t i = 0; i < 8; ++i) {
    EXPECT_EQ(w->CaptureLists[i].size(), counts[i]) << i;
    EXPECT_EQ(w->CaptureViews[i]->ItemCount(), int(counts[i])) << i;
  }
  // Rows: the TCP segment with payload is packet 4.
  const QStringList row = w->CaptureRow(6, 0);
  ASSERT_FALSE(row.isEmpty());
  EXPECT_EQ(row.first(), QStringLiteral("4"));
  EXPECT_EQ(row.last(), QStringLiteral("0123456789"));
  EXPECT_EQ(w->lvTCPData->Items(0)->Caption(), QStringLiteral("4"));
  // No counters, no capture file, nothing to save.
  netsvc::TCapturingForm* counters = netsvc::CreateCapturingForm();
  EXPECT_EQ(counters->Count(netsvc::TCapturingForm::cETH), 0u);
  EXPECT_FALSE(counters->Visible());
  EXPECT_TRUE(CapFiles().isEmpty());
  EXPECT_FALSE(w->btnSaveSnif->Enabled());
  EXPECT_EQ(w->DumpFileName, QString::fromStdString(path));
  EXPECT_EQ(w->SaveTarget, QString::fromStdString(path));
  EXPECT_TRUE(w->Button3->Enabled());
  EXPECT_TRUE(w->Button13->Enabled());
  // Every TCP and UDP packet reached the script, with or without payload.
  ASSERT_EQ(events.size(), 4u);
  EXPECT_FALSE(events[0].tcp);
  EXPECT_EQ(events[0].bytes, "");
  EXPECT_EQ(events[1].bytes, "hello");
  EXPECT_TRUE(events[2].tcp);
  EXPECT_EQ(events[2].bytes, "");
  EXPECT_EQ(events[3].bytes, "0123456789");
  EXPECT_EQ(events[3].src, "10.0.0.1");
  EXPECT_EQ(events[3].dst, "10.0.0.2");
  EXPECT_EQ(events[3].sport, 1234);
  EXPECT_EQ(events[3].dport, 80);
  // A second replay starts from an empty view.
  Replay(w, path, QStringLiteral("udp"));
  EXPECT_EQ(w->CaptureLists[0].size(), 2u);
  EXPECT_EQ(w->lvETH->ItemCount(), 2);
  // "清除显示" empties everything.
  w->Button5->Click();
  for (size_t i = 0; i < 8; ++i) EXPECT_EQ(w->CaptureViews[i]->ItemCount(), 0);
  EXPECT_EQ(w->PacketMemory->Count(), 0);
}

TEST_F(CaptureView, OffsetAppliesToTheSelectionAndTheDoubleClick) {
  netsvc::Global->TCPDataOffset = 4;
  netsvc::Global->Save();
  WindowHolder w;
  SwitchMode(w.window, "以太网嗅探器");
  std::vector<CapEvent> events;
  w->MainScript = std::make_unique<CaptureScript>(events);
  Replay(w, Fixture(MixedPackets()));
  ASSERT_EQ(w->lvTCPData->ItemCount(), 1);
  EXPECT_EQ(w->CaptureRow(6, 0).last(), QStringLiteral("456789"));
  w->pcView->SetActivePageIndex(6);
  w->lvTCPData->SetItemIndex(0);
  EXPECT_EQ(w->mpheEthdata->Data(), QByteArray("456789"));
  // A double click on the row, as the mouse gives it.
  QTableView* table = w->lvTCPData->View();
  const QPoint at = table->visualRect(table->model()->index(0, 0)).center();
  QMouseEvent dbl(QEvent::MouseButtonDblClick, at, table->viewport()->mapToGlobal(at), Qt::LeftButton,
                  Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(table->viewport(), &dbl);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_TRUE(events[0].tcp);
  EXPECT_EQ(events[0].bytes, "456789");
  EXPECT_EQ(events[0].sport, 1234);
  // A row without payload (TCP list, the SYN) empties the payload view; an
  // ARP row leaves it.
  w->lvTCP->SetItemIndex(0);
  EXPECT_EQ(w->mpheEthdata->DataSize(), 0);
  w->lvTCP->SetItemIndex(1);
  EXPECT_EQ(w->mpheEthdata->DataSize(), 6);
  w->lvARP->SetItemIndex(0);
  EXPECT_EQ(w->mpheEthdata->DataSize(), 6);
  netsvc::Global->TCPDataOffset = 0;
  netsvc::Global->Save();
}

TEST_F(CaptureView, ReplayFailuresShowTheirText) {
  WindowHolder w;
  // A filter that does not compile.
  Replay(w, Fixture(MixedPackets()), QStringLiteral("nonsense ((("));
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_FALSE(messages[0].isEmpty());
  EXPECT_TRUE(w->Button3->Enabled());
  // A file cut inside its last packet: the packets read stay.
  messages.clear();
  const std::string path = Fixture(MixedPackets());
  std::filesystem::resize_file(path, std::filesystem::file_size(path) - 5);
  Replay(w, path);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_TRUE(messages[0].contains(QStringLiteral("pcap_next_ex"))) << messages[0].toStdString();
  EXPECT_EQ(w->CaptureLists[0].size(), 6u);
  // A missing file.
  messages.clear();
  Replay(w, plat::app_path("missing.cap"));
  EXPECT_EQ(messages.size(), 1u);
}

TEST_F(CaptureView, CaptureFilesOfTheSameSecondGetNumbers) {
  commwin::Tmainfm::CaptureClock = [] {
    return QDateTime(QDate(2026, 12, 27), QTime(23, 59, 59));
  };
  WindowHolder w;
  QStringList names;
  for (int i = 0; i < 3; ++i) {
    const QString name = w->NewCaptureFileName();
    names << QFileInfo(name).fileName();
    QFile f(name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  }
  EXPECT_EQ(names, (QStringList{QStringLiteral("20261227-235959.cap"), QStringLiteral("20261227-235959-1.cap"),
                                QStringLiteral("20261227-235959-2.cap")}));
}

TEST_F(CaptureView, AnAdapterThatCannotBeOpenedLeavesStartEnabled) {
  WindowHolder w;
  SwitchMode(w.window, "以太网嗅探器");
  Start(w, false, [](netsvc::TOpenForm* f) { f->cbxAdapter->SetItemIndex(-1); });
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], QStringLiteral("Sniffer Error: Invalid AdapterName"));
  EXPECT_TRUE(w->Button3->Enabled());
  EXPECT_FALSE(w->Button4->Enabled());
  EXPECT_FALSE(w->Sniffer1->CaptureActive());
  EXPECT_FALSE(netsvc::CreateCapturingForm()->Visible());
  EXPECT_TRUE(CapFiles().isEmpty());
}

class LiveCaptureView : public CaptureView {
 protected:
  void SetUp() override {
    CaptureView::SetUp();
    if (geteuid() != 0) GTEST_SKIP() << "live capture on lo needs root (or CAP_NET_RAW)";
  }
  // A live start on lo for the peer's port.
  void StartLo(WindowHolder& w, int port) {
    const int lo = int(w->Sniffer1->AdapterNames().indexOf(QStringLiteral("lo")));
    ASSERT_GE(lo, 0);
    Start(w, false, [&](netsvc::TOpenForm* f) {
      f->cbxAdapter->SetItemIndex(lo);
      f->cbxFilter->SetText(QStringLiteral("udp port %1").arg(port));
      f->edReadTimeout->SetText(QStringLiteral("0"));
      f->edSnapLen->SetText(QStringLiteral("65535"));
    });
    ASSERT_TRUE(w->Sniffer1->CaptureActive()) << (messages.empty() ? "" : messages[0].toStdString());
  }
};

TEST_F(LiveCaptureView, SaveAfterALiveCaptureEqualsTheCaptureFile) {
  WindowHolder w;
  SwitchMode(w.window, "以太网嗅探器");
  w->cxcbRtRec->SetChecked(true);
  UdpPeer peer;
  StartLo(w, peer.port);
  EXPECT_FALSE(w->Button3->Enabled());
  EXPECT_TRUE(w->Button4->Enabled());
  EXPECT_FALSE(w->cxButton2->Enabled());
  EXPECT_TRUE(w->btnSaveSnif->Enabled());
  netsvc::TCapturingForm* counters = netsvc::CreateCapturingForm();
  EXPECT_TRUE(counters->Visible());
  EXPECT_EQ(counters->CaptureOwner(), w->Id());
  const int N = 5;
  for (int i = 0; i < N; ++i) peer.Send("pkt" + std::to_string(i));
  ASSERT_TRUE(wait_for([&] { return w->CaptureLists[7].size() >= size_t(N); }));
  EXPECT_EQ(counters->Count(netsvc::TCapturingForm::cUDPData), uint32_t(N));
  EXPECT_EQ(w->CaptureRow(7, 2).last(), QStringLiteral("pkt2"));
  EXPECT_EQ(w->lvUDPData->ItemCount(), 0);  // only the visible view gains rows
  w->pcView->SetActivePageIndex(7);
  EXPECT_EQ(w->lvUDPData->ItemCount(), N);

  // "保存" asks for the target, copies the flushed capture file, and asks
  // again next time.
  dialog_answer = QString::fromStdString(plat::app_path("saved.cap"));
  w->btnSaveSnif->Click();
  ASSERT_EQ(dialog_requests.size(), 1u);
  EXPECT_EQ(dialog_requests[0].Kind, plat::FileDialogKind::Save);
  EXPECT_TRUE(messages.empty());
  EXPECT_EQ(FileBytes(dialog_answer), FileBytes(w->DumpFileName));
  EXPECT_EQ(fr::CountPackets(dialog_answer.toStdString()), N);
  EXPECT_TRUE(w->SaveTarget.isEmpty());
  const QString tcpdump = QStandardPaths::findExecutable(QStringLiteral("tcpdump"));
  if (!tcpdump.isEmpty()) {
    QProcess p;
    p.start(tcpdump, {QStringLiteral("-nr"), dialog_answer});
    ASSERT_TRUE(p.waitForFinished(20000));
    EXPECT_EQ(p.readAllStandardOutput().count('\n'), N);
  }
  w->btnSaveSnif->Click();
  EXPECT_EQ(dialog_requests.size(), 2u);
  // A failed copy keeps its target: the next "保存" tries it without asking.
  dialog_answer = QString::fromStdString(plat::app_path("no/such/dir/x.cap"));
  w->btnSaveSnif->Click();
  w->btnSaveSnif->Click();
  EXPECT_EQ(dialog_requests.size(), 3u);
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_TRUE(messages[0].startsWith(QStringLiteral("Error $")));
  EXPECT_EQ(messages[0].size(), 11);

  // "停止" of the capturing window stops this window's capture.
  counters->btnStop->Click();
  EXPECT_FALSE(w->Sniffer1->CaptureActive());
  EXPECT_FALSE(counters->Visible());
  EXPECT_TRUE(w->Button3->Enabled());
  EXPECT_FALSE(w->Button4->Enabled());
  EXPECT_EQ(CapFiles().size(), 1);
}

TEST_F(LiveCaptureView, WithoutThreadSafeTheViewsCatchUpAtTheStop) {
  WindowHolder w;
  SwitchMode(w.window, "以太网嗅探器");
  UdpPeer peer;
  const int lo = int(w->Sniffer1->AdapterNames().indexOf(QStringLiteral("lo")));
  ASSERT_GE(lo, 0);
  Start(w, false, [&](netsvc::TOpenForm* f) {
    f->cbxAdapter->SetItemIndex(lo);
    f->cbxFilter->SetText(QStringLiteral("udp port %1").arg(peer.port));
    f->chkThreadSafe->SetChecked(false);
  });
  ASSERT_TRUE(w->Sniffer1->CaptureActive());
  EXPECT_FALSE(w->Sniffer1->ThreadSafe);
  const int N = 4;
  for (int i = 0; i < N; ++i) peer.Send("u" + std::to_string(i));
  ASSERT_TRUE(wait_for([&] { return !w->CaptureRow(5, N - 1).isEmpty(); }));
  EXPECT_EQ(w->lvETH->ItemCount(), 0);
  w->Button4->Click();
  EXPECT_FALSE(w->Sniffer1->CaptureActive());
  EXPECT_EQ(w->lvETH->ItemCount(), N);
  EXPECT_EQ(w->lvUDPData->ItemCount(), N);
  EXPECT_EQ(w->CaptureRow(7, 3).last(), QStringLiteral("u3"));
}

TEST_F(LiveCaptureView, MidnightClearsOnceAndStartsANewFile) {
  for (bool record : {true, false}) {
    SCOPED_TRACE(record ? "recording" : "not recording");
    std::filesystem::remove_all(CapDir().toStdString());
    QDateTime now(QDate(2026, 12, 27), QTime(23, 59, 58));
    commwin::Tmainfm::CaptureClock = [&now] { return now; };
    WindowHolder w;
    SwitchMode(w.window, "以太网嗅探器");
    w->cxcbRtRec->SetChecked(record);
    UdpPeer peer;
    StartLo(w, peer.port);
    const QString first = w->DumpFileName;
    EXPECT_TRUE(first.endsWith(QStringLiteral("20261227-235958.cap")));
    peer.Send("before");
    ASSERT_TRUE(wait_for([&] { return w->CaptureLists[0].size() >= 1; }));
    now = QDateTime(QDate(2026, 12, 28), QTime(0, 0, 1));
    for (int i = 0; i < 3; ++i) peer.Send("after" + std::to_string(i));
    ASSERT_TRUE(wait_for([&] { return w->PacketMemory->Count() >= 3; }));
    testsupport::PumpFor(100);
    // One clear, at the first packet of the new day.
    EXPECT_EQ(w->PacketMemory->Count(), 3);
    EXPECT_EQ(w->lvETH->ItemCount(), 3);
    EXPECT_EQ(w->CaptureDay, 28);
    w->tbCloseClick();
    if (record) {
      EXPECT_TRUE(w->DumpFileName.endsWith(QStringLiteral("20261228-000001.cap")));
      ASSERT_TRUE(w->CaptureDump->Flush());
      EXPECT_EQ(fr::CountPackets(first.toStdString()), 1);
      EXPECT_EQ(fr::CountPackets(w->DumpFileName.toStdString()), 3);
    } else {
      EXPECT_EQ(w->DumpFileName, first);
      EXPECT_EQ(CapFiles().size(), 1);
    }
    commwin::Tmainfm::CaptureClock = nullptr;
  }
}
