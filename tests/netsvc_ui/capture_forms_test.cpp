// The capture dialogs: the open dialog's settings and filter history, its
// checks of the numbers, the capturing window's counters and its stop button.
#include <gtest/gtest.h>

#include <QTimer>
#include <filesystem>
#include <string>
#include <vector>

#include "netsvc/globals.h"
#include "netsvc/sniffer.h"
#include "netsvc/ui/capture_forms.h"
#include "platform/files/app_dir.h"
#include "platform/text/gbk_qt.h"
#include "platform/ui/forms.h"
#include "platform/ui/page_control.h"
#include "platform/ui/std_ctrls.h"
#include "platform/ui/timer.h"
#include "tests/support/capture_frames.h"
#include "tests/support/message_box.h"

using namespace netsvc;
using plat::U;
namespace fr = testsupport::frames;

namespace {

class CaptureForms : public testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::remove(plat::app_path("config.ini"));
    CreateGlobal()->Load();
  }
  void TearDown() override { FreeCaptureDialogs(); }
};

// Presses OK once the dialog runs, after set-up of its controls.
int RunOpenDialog(TOpenForm* f, int page, std::function<void()> fill, TSniffer* sniffer = nullptr) {
  QTimer::singleShot(0, f->Widget(), [f, fill] {
    if (fill) fill();
    f->btnOK->Click();
    // A refused OK leaves the dialog open: cancel it.
    if (f->ModalResult() == plat::mrNone) f->btnCancel->Click();
  });
  return f->Execute(page, sniffer);
}

}  // namespace

TEST_F(CaptureForms, OpenDialogLooksAsDesigned) {
  TOpenForm* f = CreateOpenForm();
  EXPECT_EQ(CreateOpenForm(), f);
  EXPECT_EQ(f->Caption(), U("打开监听"));
  EXPECT_FALSE(f->tsRemote->TabVisible());
  EXPECT_EQ(f->edPassword->PasswordChar(), QStringLiteral("*"));
  // The file page disables what a replay does not use.
  f->LoadControls(nullptr);
  for (int page : {0, 2}) {
    f->pcOpen->SetActivePageIndex(page);
    f->UpdateControls();
    EXPECT_EQ(f->edReadTimeout->Enabled(), page == 0);
    EXPECT_EQ(f->edSnapLen->Enabled(), page == 0);
    EXPECT_EQ(f->chkThreadSafe->Enabled(), page == 0);
    EXPECT_TRUE(f->edFlags->Enabled());
  }
}

TEST_F(CaptureForms, FilterHistoryIsMostRecentFirstWithoutDuplicates) {
  struct Step {
    const char* filter;
    std::vector<std::string> history;
  } steps[] = {
      {"udp", {"udp"}},
      {"tcp port 80", {"tcp port 80", "udp"}},
      {"UDP", {"UDP", "tcp port 80"}},
      {"", {"", "UDP", "tcp port 80"}},
      {"tcp PORT 80", {"tcp PORT 80", "", "UDP"}},
  };
  TOpenForm* f = CreateOpenForm();
  for (const Step& s : steps) {
    ASSERT_EQ(RunOpenDialog(f, 2, [&] { f->cbxFilter->SetText(QString::fromUtf8(s.filter)); }), plat::mrOk);
    // What the file holds, read back.
    TGlobal fresh(plat::app_path("config.ini"));
    EXPECT_EQ(fresh.FilterList, s.history) << s.filter;
    EXPECT_EQ(fresh.Filter, s.filter);
    EXPECT_EQ(fresh.OpenType, 2);
  }
  // The next showing offers the history.
  f->LoadControls(nullptr);
  EXPECT_EQ(f->cbxFilter->Items()->Count(), 3);
  EXPECT_EQ(f->cbxFilter->Items()->Get(0), QStringLiteral("tcp PORT 80"));
}

TEST_F(CaptureForms, ValuesAreStoredAndNoAdapterGivesMinusOne) {
  TOpenForm* f = CreateOpenForm();
  ASSERT_EQ(RunOpenDialog(f, 0, [&] {
              f->edFlags->SetText(QStringLiteral("9"));
              f->edReadTimeout->SetText(QStringLiteral(" 250 "));
              f->edSnapLen->SetText(QStringLiteral("$44"));
              f->chkThreadSafe->SetChecked(false);
              f->edFileName->SetText(QStringLiteral("/tmp/a.cap"));
            }),
            plat::mrOk);
  EXPECT_EQ(f->cbxAdapter->Items()->Count(), 0);
  TGlobal fresh(plat::app_path("config.ini"));
  EXPECT_EQ(fresh.OpenType, 0);
  EXPECT_EQ(fresh.AdapterIndex, -1);
  EXPECT_EQ(fresh.Flags, 9);
  EXPECT_EQ(fresh.ReadTimeout, 250);
  EXPECT_EQ(fresh.SnapLen, 0x44);
  EXPECT_FALSE(fresh.ThreadSafe);
  EXPECT_EQ(fresh.FileName, "/tmp/a.cap");
}

TEST_F(CaptureForms, AdaptersOfTheSnifferAreOffered) {
  TSniffer sniffer;
  if (sniffer.AdapterDescriptions().isEmpty()) GTEST_SKIP() << "no capture device is listed here";
  TOpenForm* f = CreateOpenForm();
  Global->AdapterIndex = static_cast<int>(sniffer.AdapterDescriptions().size()) - 1;
  Global->Save();
  f->LoadControls(&sniffer);
  EXPECT_EQ(f->cbxAdapter->Items()->List(), sniffer.AdapterDescriptions());
  EXPECT_EQ(f->cbxAdapter->ItemIndex(), Global->AdapterIndex);
  // An index beyond the list selects the first entry.
  Global->AdapterIndex = 1000;
  Global->Save();
  f->LoadControls(&sniffer);
  EXPECT_EQ(f->cbxAdapter->ItemIndex(), 0);
}

TEST_F(CaptureForms, ABadNumberStoresNothing) {
  struct Case {
    const char* flags;
    const char* timeout;
    const char* snap;
  } cases[] = {{"x1", "1", "68"}, {"1", "", "68"}, {"1", "1", "9999999999"}, {"1", "1", "6 8"}};
  TOpenForm* f = CreateOpenForm();
  for (const Case& c : cases) {
    std::filesystem::remove(plat::app_path("config.ini"));
    Global->Load();
    std::vector<QString> shown;
    testsupport::MessageBoxRecorder boxes(shown);
    const int r = RunOpenDialog(f, 0, [&] {
      f->cbxFilter->SetText(QStringLiteral("udp"));
      f->edFlags->SetText(QString::fromUtf8(c.flags));
      f->edReadTimeout->SetText(QString::fromUtf8(c.timeout));
      f->edSnapLen->SetText(QString::fromUtf8(c.snap));
    });
    EXPECT_EQ(r, plat::mrCancel) << c.flags << c.timeout << c.snap;
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_TRUE(shown[0].contains(U("不是有效的整数"))) << shown[0].toStdString();
    EXPECT_FALSE(std::filesystem::exists(plat::app_path("config.ini")));
    EXPECT_TRUE(Global->FilterList.empty());
    EXPECT_EQ(Global->Filter, "");
  }
}

TEST_F(CaptureForms, CountersCountByClass) {
  struct Case {
    const char* name;
    fr::Bytes frame;
    uint32_t caplen;
    std::vector<int> counts;  // ETH IP ARP ICMP TCP UDP TCPData UDPData
  } cases[] = {
      {"arp", fr::Arp(), 0, {1, 0, 1, 0, 0, 0, 0, 0}},
      {"udp length 8", fr::IPFrame(17, fr::Udp("")), 0, {1, 1, 0, 0, 0, 1, 0, 0}},
      {"udp payload", fr::IPFrame(17, fr::Udp("ab")), 0, {1, 1, 0, 0, 0, 1, 0, 1}},
      {"tcp syn", fr::IPFrame(6, fr::Tcp(0x02, "")), 0, {1, 1, 0, 0, 1, 0, 0, 0}},
      {"tcp payload", fr::IPFrame(6, fr::Tcp(0x18, "abc")), 0, {1, 1, 0, 0, 1, 0, 1, 0}},
      {"icmp", fr::Icmp(), 0, {1, 1, 0, 1, 0, 0, 0, 0}},
      {"ipv6", fr::Eth(0x86DD), 0, {1, 0, 0, 0, 0, 0, 0, 0}},
      {"ip cut at 16 bytes", fr::IPFrame(6, fr::Tcp(0x18, "abc")), 16, {1, 0, 0, 0, 0, 0, 0, 0}},
  };
  TCapturingForm* f = CreateCapturingForm();
  EXPECT_EQ(f->Caption(), U("抓包中..."));
  EXPECT_EQ(f->FormStyle(), plat::fsStayOnTop);
  EXPECT_EQ(f->tmrView->Interval(), 1000);
  for (const Case& c : cases) {
    f->ResetCounters();
    pcap_pkthdr h{};
    h.len = static_cast<bpf_u_int32>(c.frame.size());
    h.caplen = c.caplen ? c.caplen : h.len;
    f->CountPacket(&h, c.frame.data());
    f->CountPacket(&h, c.frame.data());
    f->ShowCounters();
    for (int i = 0; i < TCapturingForm::kCounters; ++i) {
      EXPECT_EQ(f->Count(TCapturingForm::Counter(i)), uint32_t(2 * c.counts[size_t(i)])) << c.name << " counter " << i;
      EXPECT_EQ(f->Labels[size_t(i)]->Caption(), QString::number(2 * c.counts[size_t(i)])) << c.name;
    }
  }
}

TEST_F(CaptureForms, StopStopsTheWindowThatStartedTheCapture) {
  struct Windows : CaptureWindows {
    std::vector<uint64_t> stopped;
    TSniffer* ActiveSniffer() override { return nullptr; }
    void StopCapture(uint64_t id) override { stopped.push_back(id); }
  } windows;
  SetCaptureWindows(&windows);
  TCapturingForm* f = CreateCapturingForm();
  f->ShowFor(42);
  EXPECT_TRUE(f->Visible());
  EXPECT_TRUE(f->tmrView->Enabled());
  f->btnStop->Click();
  EXPECT_EQ(windows.stopped, std::vector<uint64_t>{42});
  EXPECT_FALSE(f->Visible());
  EXPECT_FALSE(f->tmrView->Enabled());
  SetCaptureWindows(nullptr);
}

TEST_F(CaptureForms, TheOtherDialogsExistAsDesigned) {
  EXPECT_EQ(CreateRemoteAdapterForm()->Caption(), QStringLiteral("Select Remote Adapter"));
  EXPECT_EQ(CreateRemoteAdapterForm()->chkDontShowJustOne->Caption(),
            QStringLiteral("Don't show if count of remote adapter is just one"));
  EXPECT_EQ(CreateOptionForm()->Caption(), QStringLiteral("Option"));
  EXPECT_EQ(CreatePacketFieldForm()->Caption(), QStringLiteral("Packet Field"));
  EXPECT_FALSE(CreatePacketFieldForm()->Visible());
}

TEST(CaptureNumbers, PlatformIntegerTexts) {
  struct Case {
    const char* text;
    bool ok;
    int value;
  } cases[] = {{"12", true, 12},   {" -3 ", true, -3},      {"$FF", true, 255}, {"0x10", true, 16},
               {"", false, 0},     {"1.5", false, 0},       {"- 1", false, 0},  {"2147483648", false, 0},
               {"$FFFFFFFF", true, -1}, {"abc", false, 0}};
  for (const Case& c : cases) {
    int v = 0;
    EXPECT_EQ(ParseInteger(QString::fromUtf8(c.text), &v), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(v, c.value) << c.text;
    }
  }
}
