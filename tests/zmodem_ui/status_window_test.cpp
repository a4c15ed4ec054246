// The status window: its rows and their first texts, the values it shows of a
// transfer component's record, the meter's layout and painting, and the
// window over a real transfer (shown at the first report, hidden at the last,
// Cancel ends the transfer).
#include <gtest/gtest.h>

#include <QImage>
#include <QWidget>
#include <string>
#include <vector>

#include "platform/ui/graphics.h"
#include "platform/ui/std_ctrls.h"
#include "ports/link_codes.h"
#include "tests/support/temp_home.h"
#include "tests/zmodem/zm_support.h"
#include "tests/zmodem/zm_transfer.h"
#include "zmodem/ui/link_meter.h"
#include "zmodem/ui/link_p_stat.h"

using namespace zmtest;
using namespace zmodem;

namespace {

std::string Text(plat::Control* c) { return c->Caption().toStdString(); }

}  // namespace

TEST(ZmodemStatus, WindowRowsAndFirstTexts) {
  plat::Component owner;
  auto* status = new TLinkProtocolStatus(&owner);
  TStandardDisplay* w = status->DisplayForm();
  ASSERT_NE(nullptr, w);
  EXPECT_EQ("Protocol Status", status->Caption());
  EXPECT_EQ("Protocol Status", Text(w));
  EXPECT_EQ(0, status->Position());
  EXPECT_TRUE(status->Ctl3D());
  EXPECT_FALSE(status->Visible());
  EXPECT_FALSE(w->Visible());
  struct Row {
    plat::Label* value;
    const char* initial;
  };
  for (const Row& r : std::vector<Row>{{w->psProtocol, "NoProtocol"},
                                       {w->psBlockCheck, "NoBlockCheck"},
                                       {w->psFileName, "NoName"},
                                       {w->psFileSize, "999,999,999,999"},
                                       {w->psBlockSize, "1024"},
                                       {w->psTotalBlocks, "999,999,999,999"},
                                       {w->psBytesTransferred, ""},
                                       {w->psBytesRemaining, ""},
                                       {w->psBlocksTransferred, ""},
                                       {w->psBlocksRemaining, ""},
                                       {w->psBlockErrors, "999,999"},
                                       {w->psTotalErrors, "999,999"},
                                       {w->psEstimatedTime, "9999:99"},
                                       {w->psElapsedTime, "9999:99"},
                                       {w->psRemainingTime, "9999:99"},
                                       {w->psThroughput, "99999 CPS"},
                                       {w->psEfficiency, "100 %"},
                                       {w->psKermitWindows, "99/99"},
                                       {w->psStatusMsg, "OK"}}) {
    ASSERT_NE(nullptr, r.value);
    EXPECT_EQ(r.initial, Text(r.value));
  }
  EXPECT_EQ("Cancel", Text(w->psCancel));
  ASSERT_NE(nullptr, w->Meter);
  EXPECT_EQ(QRect(64, 7, 377, 20), w->Meter->BoundsRect());
  EXPECT_EQ(10, w->Meter->Step());
  EXPECT_EQ(0, w->Meter->Position());
  EXPECT_EQ(w->Panels[5], w->Meter->Parent());
  // The setters reach the window; Ctl3D is stored only.
  status->SetCaption("receive: a.txt");
  EXPECT_EQ("receive: a.txt", Text(w));
  status->SetPosition(plat::poScreenCenter);
  EXPECT_EQ(plat::poScreenCenter, w->Position());
  status->SetCtl3D(false);
  EXPECT_FALSE(status->Ctl3D());
  status->SetVisible(true);
  EXPECT_TRUE(w->Visible());
  status->SetVisible(false);
  EXPECT_FALSE(w->Visible());
}

TEST(ZmodemStatus, ARemovedProtocolIsForgotten) {
  plat::Component owner;
  auto* status = new TLinkProtocolStatus(&owner);
  auto* p = new TLinkProtocol(&owner);
  ASSERT_EQ(p, status->Protocol());
  p->SetProtocolType(ptZmodem);
  status->UpdateDisplay(true, false);
  TStandardDisplay* w = status->DisplayForm();
  EXPECT_TRUE(w->Visible());
  EXPECT_EQ(p, w->Protocol());
  EXPECT_EQ("Zmodem", Text(w->psProtocol));
  delete p;
  EXPECT_EQ(nullptr, status->Protocol());
  EXPECT_EQ(nullptr, w->Protocol());
  // Reports and Cancel without a protocol change nothing.
  status->UpdateDisplay(false, false);
  EXPECT_EQ("Zmodem", Text(w->psProtocol));
  w->psCancel->Click();
  status->UpdateDisplay(false, true);
  EXPECT_FALSE(w->Visible());
}

TEST(ZmodemStatus, TimeTexts) {
  struct Case {
    int64_t seconds;
    const char* text;
  };
  for (const Case& c : std::vector<Case>{
           {0, "  0:00"}, {9, "  0:09"}, {75, "  1:15"}, {3600, " 60:00"}, {600000, "10000:00"}})
    EXPECT_EQ(c.text, StatusTimeText(c.seconds).toStdString()) << c.seconds;
}

TEST(ZmodemStatus, UpdateValuesFromTheRecord) {
  struct Case {
    const char* what;
    TProtocolType type;
    uint8_t check;
    std::string file;
    int64_t size, sent, initial;
    uint32_t block;
    int32_t ticks;
    uint32_t cps;
    int32_t status;
    // protocol, check, name, size, block, total, sent, remaining, blocks
    // sent, blocks remaining, estimated, elapsed, remaining time, throughput,
    // efficiency, status, meter
    std::vector<std::string> texts;
    int meter;
  };
  const std::vector<Case> cases = {
      {"a long name",
       ptZmodem, bcmCrc16, "/in/ABCDEFGHIJKLMNOPQRSTUVWXYZ.txt", 10000, 4096, 0, 1024, 182, 960,
       ports::psOK,
       {"Zmodem", "Crc16", "ABCDEFGHIJKLMNOPQR...", "10000", "1024", "9", "4096", "5904", "4",
        "6", "  0:10", "  0:10", "  0:06", "  410 CPS", " 43%", "OK"},
       41},
      {"a name of 18 characters and a resumed transfer",
       ptZmodem, bcmCrc32, "ABCDEFGHIJKLMNOPQR", 2048, 2048, 1024, 1024, 1357, 0,
       ports::psCancelRequested,
       {"Zmodem", "Crc32", "ABCDEFGHIJKLMNOPQR", "2048", "1024", "2", "2048", "0", "2", "0",
        "  0:00", "  1:15", "  0:00", "   14 CPS", "  0%", "Cancel requested"},
       100},
      {"block size 0",
       ptZmodem, bcmChecksum, "x.bin", 3000, 1000, 0, 0, 65535, 960, 0,
       {"Zmodem", "Checksum", "x.bin", "3000", "0", "0", "1000", "2000", "0", "0", "  0:00",
        " 60:00", "  0:00", "    0 CPS", "  0%", ""},
       33},
      {"a file of size 0, no protocol",
       ptNoProtocol, bcmNone, "", 0, 0, 0, 128, 0, 0, ports::psAbort,
       {"None", "No check", "", "0", "128", "0", "0", "0", "0", "0", "  0:00", "  0:00",
        "  0:00", "    0 CPS", "  0%", ""},
       0},
      {"check names above Crc32",
       ptZmodem, bcmCrcK, "a", 5, 0, 0, 1024, 0, 0, ports::ecCancelRequested,
       {"Zmodem", "CrcKermit", "a", "5", "1024", "0", "0", "5", "0", "1", "  0:00", "  0:00",
        "  0:00", "    0 CPS", "  0%", ""},
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    plat::Component owner;
    auto* port = new ports::TLinkComPort(&owner);
    auto* status = new TLinkProtocolStatus(&owner);
    auto* p = new TLinkProtocol(&owner);
    ASSERT_EQ(status, p->StatusDisplay());
    if (c.type == ptZmodem) p->SetProtocolType(ptZmodem);
    TProtocolData& d = p->Data();
    d.Port = port;
    d.PortId = port->Id();
    d.BlockCheckMethod = c.check;
    d.PathName = c.file;
    d.FileSize = c.size;
    d.BytesTransferred = c.sent;
    d.InitialPosition = c.initial;
    d.BlockLength = c.block;
    d.LastBlockSize = 0;
    d.ElapsedTicks = c.ticks;
    d.CharsPerSecond = c.cps;
    d.ProtocolStatus = c.status;
    d.BlockErrors = 2;
    d.TotalErrors = 7;
    TStandardDisplay* w = status->DisplayForm();
    w->UpdateValues(p);
    const std::vector<plat::Label*> labels = {
        w->psProtocol,          w->psBlockCheck,      w->psFileName,      w->psFileSize,
        w->psBlockSize,         w->psTotalBlocks,     w->psBytesTransferred,
        w->psBytesRemaining,    w->psBlocksTransferred, w->psBlocksRemaining,
        w->psEstimatedTime,     w->psElapsedTime,     w->psRemainingTime, w->psThroughput,
        w->psEfficiency,        w->psStatusMsg};
    ASSERT_EQ(labels.size(), c.texts.size());
    for (size_t i = 0; i < labels.size(); ++i) EXPECT_EQ(c.texts[i], Text(labels[i])) << i;
    EXPECT_EQ("2", Text(w->psBlockErrors));
    EXPECT_EQ("7", Text(w->psTotalErrors));
    EXPECT_EQ("0", Text(w->psKermitWindows));
    EXPECT_EQ(0, w->Meter->Min());
    EXPECT_EQ(100, w->Meter->Max());
    EXPECT_EQ(c.meter, w->Meter->Position());
  }
}

TEST(ZmodemStatus, MeterLayout) {
  struct Case {
    int width, step, min, max, position;
    int blocks;
    bool partial;
    int partial_width;
  };
  for (const Case& c : std::vector<Case>{
           {377, 10, 0, 100, 0, 0, false, 0},
           {377, 10, 0, 100, 1, 1, false, 0},
           {377, 10, 0, 100, 50, 19, false, 0},
           {377, 10, 0, 100, 99, 37, false, 0},
           {377, 10, 0, 100, 100, 37, true, 3},
           {377, 10, 0, 100, 150, 37, true, 3},
           {150, 8, 0, 100, 100, 18, true, 2},
           {377, 10, 20, 40, 30, 19, false, 0},
           {377, 10, 20, 40, 20, 0, false, 0},
           // A step of 0 and an empty range show no blocks.
           {377, 0, 0, 100, 50, 0, false, 0},
           {377, 10, 0, 0, 50, 0, false, 0},
           {377, 10, 50, 50, 60, 0, false, 0},
       }) {
    SCOPED_TRACE(testing::Message() << c.width << "/" << c.step << " " << c.min << ".." << c.max
                                    << " at " << c.position);
    TLinkMeter m;
    m.SetBounds(0, 0, c.width, 20);
    m.SetStep(c.step);
    m.SetMin(c.min);
    m.SetMax(c.max);
    m.SetPosition(c.position);
    EXPECT_EQ(c.blocks, m.Blocks());
    EXPECT_EQ(c.partial, m.HasPartial());
    EXPECT_EQ(c.partial_width, m.PartialWidth());
  }
}

TEST(ZmodemStatus, MeterDefaultsAndPosChange) {
  TLinkMeter m;
  EXPECT_EQ(150, m.Width());
  EXPECT_EQ(16, m.Height());
  EXPECT_EQ(8, m.Step());
  EXPECT_EQ(0, m.Min());
  EXPECT_EQ(100, m.Max());
  EXPECT_EQ(plat::clHighlight, m.BarColor());
  EXPECT_EQ(plat::clBtnHighlight, m.BevelColor1());
  EXPECT_EQ(plat::clBtnShadow, m.BevelColor2());
  EXPECT_EQ(bsLowered, m.BevelStyle());
  int changes = 0;
  m.OnPosChange = [&](plat::Component*) { ++changes; };
  m.SetPosition(50);
  EXPECT_EQ(1, changes);
  m.SetPosition(51);  // the same blocks
  EXPECT_EQ(1, changes);
  m.SetPosition(100);
  EXPECT_EQ(2, changes);
  m.SetPosition(0);
  EXPECT_EQ(3, changes);
}

TEST(ZmodemStatus, MeterPixels) {
  // Colours compared as 32-bit RGB values.
  const QRgb bar = plat::ToQColor(plat::clHighlight).rgb();
  const QRgb light = plat::ToQColor(plat::clBtnHighlight).rgb();
  const QRgb shadow = plat::ToQColor(plat::clBtnShadow).rgb();
  ASSERT_NE(light, shadow);
  ASSERT_NE(bar, shadow);
  ASSERT_NE(bar, light);
  struct Case {
    TMeterBevelStyle style;
    QRgb top_left, bottom_right;
  };
  for (const Case& c : std::vector<Case>{{bsLowered, shadow, light}, {bsRaised, light, shadow}}) {
    SCOPED_TRACE(int(c.style));
    TLinkMeter m;
    m.SetBounds(0, 0, 377, 20);
    m.SetStep(10);
    m.SetBevelStyle(c.style);
    m.SetPosition(100);
    const QImage img = m.Widget()->grab().toImage();
    ASSERT_EQ(377, img.width());
    ASSERT_EQ(20, img.height());
    auto at = [&](int x, int y) { return img.pixel(x, y) | 0xFF000000u; };
    EXPECT_EQ(c.top_left, at(100, 0));
    EXPECT_EQ(c.top_left, at(0, 10));
    EXPECT_EQ(c.bottom_right, at(100, 19));
    EXPECT_EQ(c.bottom_right, at(376, 10));
    // Block 1 fills 2..9 by 2..17; the gap before block 2 stays clear.
    EXPECT_EQ(bar, at(2, 2));
    EXPECT_EQ(bar, at(9, 17));
    EXPECT_NE(bar, at(10, 10));
    EXPECT_NE(bar, at(11, 10));
    EXPECT_NE(bar, at(5, 1));
    EXPECT_NE(bar, at(5, 18));
    // Block 37 at 362..369, the partial block of 3 at 372..374.
    EXPECT_EQ(bar, at(369, 10));
    EXPECT_NE(bar, at(370, 10));
    EXPECT_EQ(bar, at(372, 10));
    EXPECT_EQ(bar, at(374, 10));
    EXPECT_NE(bar, at(375, 10));
  }
  // Any other style draws no bevel.
  TLinkMeter m;
  m.SetBounds(0, 0, 377, 20);
  m.SetBevelStyle(bsNoBevel);
  const QImage img = m.Widget()->grab().toImage();
  for (QRgb c : {img.pixel(100, 0) | 0xFF000000u, img.pixel(376, 10) | 0xFF000000u}) {
    EXPECT_NE(light, c);
    EXPECT_NE(shadow, c);
  }
}

TEST(ZmodemStatus, ShownAtTheFirstReportHiddenAtTheLastCancelEndsTheTransfer) {
  if (!HaveProgram("rz") || !HaveProgram("socat")) GTEST_SKIP() << "needs rz (lrzsz) and socat";
  SocatPair pair;
  ASSERT_TRUE(pair.ok());
  Transfer t(pair.a());
  auto* status = new TLinkProtocolStatus(&t.owner());
  t.proto().SetStatusDisplay(status);
  ASSERT_EQ(&t.proto(), status->Protocol());
  TStandardDisplay* w = status->DisplayForm();
  ASSERT_TRUE(t.Open());
  testsupport::TempDir src, dst;
  WriteFile(src.file("big.bin"), RandomBytes(16 << 20, 7));
  Peer rz({"rz"}, pair.b(), dst.path());
  std::vector<std::pair<uint16_t, bool>> seen;  // options, window shown
  t.proto().OnProtocolStatus = [&](TLinkCustomProtocol*, uint16_t options) {
    seen.emplace_back(options, w->Visible());
  };
  t.proto().SetFileMask(src.file("big.bin"));
  t.proto().BeginTransmit();
  ASSERT_TRUE(PumpUntil([&] { return t.proto().BytesTransferred() > 65536; }, 60000));
  ASSERT_TRUE(PumpUntil([&] { return Text(w->psFileName) == "big.bin"; }, 10000));
  ASSERT_FALSE(t.finished);
  EXPECT_EQ(soFirst, seen.front().first);
  EXPECT_TRUE(seen.front().second);
  EXPECT_TRUE(w->Visible());
  EXPECT_TRUE(status->Visible());
  EXPECT_EQ(&t.proto(), w->Protocol());
  EXPECT_EQ("Zmodem", Text(w->psProtocol));
  EXPECT_EQ(std::to_string(16 << 20), Text(w->psFileSize));
  w->psCancel->Click();
  ASSERT_TRUE(t.WaitFinish(20000));
  EXPECT_EQ(ports::ecCancelRequested, t.final_code);
  EXPECT_EQ(1, t.finishes);
  EXPECT_EQ(soLast, seen.back().first);
  EXPECT_FALSE(seen.back().second);
  for (size_t i = 1; i + 1 < seen.size(); ++i) EXPECT_TRUE(seen[i].second) << i;
  EXPECT_FALSE(w->Visible());
  EXPECT_FALSE(status->Visible());
  rz.Kill();
  // Without a protocol, Cancel does nothing.
  t.proto().SetStatusDisplay(nullptr);
  w->SetProtocol(nullptr);
  w->psCancel->Click();
}
