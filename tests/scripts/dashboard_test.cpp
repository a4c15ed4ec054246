// The dashboard script in the program's window under Xvfb: its output lines,
// the sample rings and the controls that change them, the projection with
// zoom and pan, and pixels of its views where the scene's geometry puts them.
#include <QAbstractButton>
#include <QColor>
#include <QCoreApplication>
#include <QMouseEvent>
#include <QWheelEvent>
#include <cmath>
#include <numeric>

#include "platform/ui/ext_ctrls.h"
#include "platform/ui/std_ctrls.h"
#include "tests/scripts/dashboard_fixture.h"

namespace scripttest {
namespace {

using plat::U;

constexpr double kPi = 3.14159265358979;

// A user's click on a check box or radio button of the form.
void Click(plat::Control* c) {
  ASSERT_NE(c, nullptr);
  auto* b = qobject_cast<QAbstractButton*>(c->Widget());
  ASSERT_NE(b, nullptr);
  b->click();
}

// The highest green of the pixel of a scene point and its neighbours above and below.
int GreenNear(const QImage& f, const QPoint& p) {
  int g = 0;
  for (int dy = -1; dy <= 1; ++dy)
    if (f.valid(p.x(), p.y() + dy)) g = std::max(g, f.pixelColor(p.x(), p.y() + dy).green());
  return g;
}

void SetPosition(plat::Control* c, int position) {
  auto* t = dynamic_cast<plat::TrackBar*>(c);
  ASSERT_NE(t, nullptr);
  t->SetPosition(position);
}

TEST_F(DashboardTest, RunsInTheWindowAndPrintsItsLines) {
  WriteDataFiles();
  QStringList during;
  ASSERT_TRUE(RunDashboard([&] {
    during = Output();
    EXPECT_GT(frames, 0);
    EXPECT_EQ(frame.width(), Global<int>("winwidth"));
    EXPECT_EQ(frame.height(), Global<int>("winheight"));
    EXPECT_EQ(Global<int>("maxWaveCount"), 240);
    EXPECT_EQ(Global<int>("dispWave"), 1);
  }));
  EXPECT_TRUE(messages.empty()) << messages.front().toStdString();
  const QString text = during.join('\n');
  ASSERT_FALSE(during.isEmpty());
  EXPECT_TRUE(during[0].startsWith(U("ShxFile:dat/HZTXT.SHX len:"))) << text.toStdString();
  EXPECT_TRUE(text.contains(U("File TAG:AutoCAD-86 bigfont 1.0"))) << text.toStdString();
  EXPECT_TRUE(text.contains(U("font info:hz\nbaseline up,down:16,2\ndisplay mode:0\nFont num:3\n"
                              "Font Height:14\nShxFile:dat/txt.SHX len:")))
      << text.toStdString();
  EXPECT_TRUE(text.contains(U("font info:test\nbaseline up,down:8,2\ndisplay mode:0\nFont num:95\n"
                              "Font Height:6")))
      << text.toStdString();
  EXPECT_FALSE(during.contains(U("LoadGLTextures error!")));
  const QStringList after = Output();
  ASSERT_GE(after.size(), 2);
  EXPECT_EQ(after.mid(after.size() - 2), QStringList({U("close"), U("exit")}));
}

TEST_F(DashboardTest, MainBuildsTheFormsControlsInTheirPlaces) {
  WriteDataFiles();
  ASSERT_TRUE(RunDashboard([&] {
    struct ControlCase {
      const char* global;  // null: a label, found by its caption
      const char* caption;
      int left, top, width, height;
      int state;  // checked, or a track bar's position
    };
    const ControlCase cases[] = {
        {"cbDisp1", "通道1", 820, 5, 60, 20, 1},       {"cbDisp2", "通道2", 820, 25, 60, 20, 0},
        {"cbSimDat", "模拟数据", 820, 45, 60, 20, 1},  {nullptr, "X轴比例：", 820, 80, 80, 20, 0},
        {"tbxscale", "", 810, 95, 80, 20, 0},          {nullptr, "Y轴比例：", 820, 125, 80, 20, 0},
        {"tbyscale", "", 810, 140, 80, 20, 0},         {nullptr, "背景亮度：", 820, 170, 80, 20, 0},
        {"tbbkclr", "", 810, 185, 80, 20, 0},          {"cbWave", "波形图", 820, 215, 60, 20, 1},
        {"cbHisto", "柱状图", 820, 235, 60, 20, 0},    {"cbClock", "仪表盘", 820, 255, 60, 20, 0},
        {"cbDigit", "数值显示", 820, 275, 80, 20, 0},
    };
    auto* form = ControlOf("pfm0");
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->Caption(), U("示波器"));
    for (const ControlCase& c : cases) {
      plat::Control* ctl = nullptr;
      if (c.global) {
        ctl = ControlOf(c.global);
      } else {
        for (plat::Component* o : form->Components())
          if (auto* l = dynamic_cast<plat::Label*>(o); l && l->Caption() == U(c.caption)) ctl = l;
      }
      ASSERT_NE(ctl, nullptr) << c.caption;
      EXPECT_EQ(ctl->BoundsRect(), QRect(c.left, c.top, c.width, c.height)) << c.caption;
      EXPECT_EQ(ctl->Anchors(), plat::akTop | plat::akRight) << c.caption;
      if (auto* t = dynamic_cast<plat::TrackBar*>(ctl)) {
        EXPECT_EQ(t->Max(), 50) << c.global;
        EXPECT_EQ(t->Position(), c.state) << c.global;
        continue;
      }
      EXPECT_EQ(ctl->Caption(), U(c.caption));
      if (auto* b = dynamic_cast<plat::CheckBox*>(ctl)) {
        EXPECT_EQ(b->Checked(), c.state == 1) << c.caption;
      } else if (auto* r = dynamic_cast<plat::RadioButton*>(ctl)) {
        EXPECT_EQ(r->Checked(), c.state == 1) << c.caption;
      } else {
        EXPECT_NE(dynamic_cast<plat::Label*>(ctl), nullptr) << c.caption;
      }
    }
    auto* panel = ControlOf("pfm");
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->Anchors(), plat::akLeft | plat::akTop | plat::akRight | plat::akBottom);
    EXPECT_EQ(Global<int>("wd"), panel->Width());
    EXPECT_EQ(Global<int>("ht"), panel->Height());
  }));
}

TEST_F(DashboardTest, TheBarViewShowsTheNewestSamplesAsBars) {
  WriteDataFiles();
  ASSERT_TRUE(RunDashboard([&] {
    Click(ControlOf("cbSimDat"));
    Click(ControlOf("cbHisto"));
    EXPECT_EQ(Global<int>("dispHisto"), 1);
    auto* data = static_cast<uint8_t(*)[1024]>(Symbol("waveData"));
    auto* count = static_cast<int*>(Symbol("waveDataCount"));
    data[0][count[0]] = 200;  // 0.015 x 200 x 2 = 6 units high
    data[1][count[1]] = 100;  // 3 units
    const QImage f = Draw();
    // Inside and above the green bar of channel 0 (x -14 to -6).
    EXPECT_GT(At(f, -10.3, -7.5).green(), 200);
    EXPECT_LT(At(f, -10.3, -1.5).green(), 80);
    // The red bar of channel 1 (x 0 to 8).
    EXPECT_GT(At(f, 4.3, -7.5).red(), 150);  // alpha 0.8 at the bottom, 0.2 at the top
    EXPECT_LT(At(f, 4.3, -4.5).red(), 40);
    EXPECT_LT(At(f, -10.3, -7.5).red(), 40) << "no wave view under the bars";
  }));
}

TEST_F(DashboardTest, SamplesEnterTheRingsAfterTheirNewestIndex) {
  WriteDataFiles();
  ASSERT_TRUE(RunDashboard([&] {
    auto* data = static_cast<uint8_t(*)[1024]>(Symbol("waveData"));
    auto* count = static_cast<int*>(Symbol("waveDataCount"));
    ASSERT_NE(data, nullptr);
    ASSERT_NE(count, nullptr);
    EXPECT_EQ(count[5], 0);
    Global<uint8_t>("NeedRedraw") = 0;
    Call("AddWaveDataByte", 5, 77);
    EXPECT_EQ(count[5], 1) << "advanced before the write";
    EXPECT_EQ(data[5][1], 77);
    EXPECT_EQ(data[5][0], 0);
    EXPECT_EQ(Global<uint8_t>("NeedRedraw"), 1);
    // Channels outside 0 to 15 are dropped.
    const std::vector<uint8_t> before(&data[0][0], &data[0][0] + 16 * 1024);
    Call("AddWaveDataByte", 16, 1);
    Call("AddWaveDataByte", uint32_t(-1), 1);
    EXPECT_EQ(std::vector<uint8_t>(&data[0][0], &data[0][0] + 16 * 1024).size(), before.size());
    EXPECT_EQ(count[5], 1);
    // A buffer enters byte by byte.
    const uint8_t bytes[3] = {1, 2, 3};
    Call("AddWaveDataBuf", 5, uint64_t(uintptr_t(bytes)), 3);
    EXPECT_EQ(count[5], 4);
    EXPECT_EQ(data[5][4], 3);
    // The X scale at 50: 40 samples; an index beyond them wraps on the next.
    count[5] = 100;
    SetPosition(ControlOf("tbxscale"), 50);
    EXPECT_EQ(Global<int>("xscale"), 50);
    EXPECT_EQ(Global<int>("maxWaveCount"), 40);
    Call("AddWaveDataByte", 5, 9);
    EXPECT_EQ(count[5], 101 % 40);
    SetPosition(ControlOf("tbxscale"), 0);
    EXPECT_EQ(Global<int>("maxWaveCount"), 240);
  }));
}

TEST_F(DashboardTest, SimulatedDataOffZeroesChannelsZeroAndOne) {
  WriteDataFiles();
  ASSERT_TRUE(RunDashboard([&] {
    auto* data = static_cast<uint8_t(*)[1024]>(Symbol("waveData"));
    auto* count = static_cast<int*>(Symbol("waveDataCount"));
    ASSERT_TRUE(testsupport::PumpUntil([&] { return count[0] > 5; }, 10000))
        << "the generator fills channel 0";
    const int c0 = count[0], c1 = count[1];
    Click(ControlOf("cbSimDat"));
    EXPECT_EQ(count[0], (c0 + 1024) % 240);
    EXPECT_EQ(count[1], (c1 + 1024) % 240);
    for (int c = 0; c < 2; ++c)
      for (int i = 0; i < 240; ++i) ASSERT_EQ(data[c][i], 0) << c << " " << i;
    testsupport::PumpFor(100);
    EXPECT_EQ(count[0], (c0 + 1024) % 240) << "the timer stopped";
    Click(ControlOf("cbSimDat"));
    ASSERT_TRUE(testsupport::PumpUntil([&] { return count[0] != (c0 + 1024) % 240; }, 10000))
        << "and runs again";
  }));
}

TEST_F(DashboardTest, TheBackgroundFollowsTheBrightnessTrackBar) {
  WriteDataFiles();
  ASSERT_TRUE(RunDashboard([&] {
    Click(ControlOf("cbSimDat"));  // no generator: fixed data
    Global<uint8_t>("DispChannel") = 0;
    // An empty cell (column 1 of row 6) and a filled one (column 0).
    const double W = 40.0 / 24, H = 1.6;
    const double ex = -20 + 1.5 * W, fx = -20 + 0.5 * W, y = -8 + 6.5 * H;
    QImage f = Draw();
    EXPECT_EQ(Global<int>("bkColor"), 0);
    QColor c = At(f, ex, y);
    EXPECT_NEAR(c.red(), 0, 3);
    EXPECT_NEAR(c.green(), 26, 3);  // 0.1
    EXPECT_NEAR(c.blue(), 26, 3);
    EXPECT_NEAR(At(f, fx, y).green(), 26 + 23, 4) << "the checkerboard adds 0.3 x 0.3";
    // Selecting the dial moves the track bar to 30 and draws at once.
    const int before = frames;
    Click(ControlOf("cbClock"));
    EXPECT_GT(frames, before);
    EXPECT_EQ(Global<int>("bkColor"), 30);
    EXPECT_EQ(Global<int>("dispClock"), 1);
    c = At(frame, ex, y);
    EXPECT_NEAR(c.red(), 0, 3);
    EXPECT_NEAR(c.green(), 121, 3);  // 0.1 + 30 / 80
    EXPECT_NEAR(c.blue(), 121, 3);
    // Any other view moves it to 1.
    Click(ControlOf("cbWave"));
    EXPECT_EQ(Global<int>("bkColor"), 1);
    EXPECT_NEAR(At(frame, ex, y).green(), 29, 3);
    // Outside the plot: the frame's cover.
    c = At(frame, -20.5, 0.16);  // between two ticks of the Y axis
    EXPECT_NEAR(c.green(), 13, 3);
    EXPECT_NEAR(c.blue(), 13, 3);
  }));
}

// Local centres of the seven segments of a digit 4 wide, thickness 0.6.
const double kSegment[7][2] = {{2, 0.3}, {2, 9.7}, {0.3, 2.5}, {3.7, 2.5},
                               {0.3, 7.5}, {3.7, 7.5}, {2, 5}};
const char* const kLit[10] = {"012345", "35", "01256", "01356", "3456",
                              "01346", "012346", "135", "0123456", "013456"};

TEST_F(DashboardTest, TheDigitViewLightsTheSegmentsOfEachDigit) {
  WriteDataFiles();
  ASSERT_TRUE(RunDashboard([&] {
    Click(ControlOf("cbSimDat"));
    // The same background without the digits: the wave view with no channel.
    Global<uint8_t>("DispChannel") = 0;
    const QImage plain = Draw();
    Click(ControlOf("cbDigit"));
    EXPECT_EQ(Global<int>("bkColor"), 1);
    auto* data = static_cast<uint8_t(*)[1024]>(Symbol("waveData"));
    auto* count = static_cast<int*>(Symbol("waveDataCount"));
    data[0][count[0]] = 7;
    data[1][count[1]] = 248;
    const QImage f = Draw();
    struct DigitCase {
      int channel;
      double x;
      int digit;
    };
    const DigitCase cases[] = {{0, -19, 0}, {0, -13, 0}, {0, -7, 7},
                               {1, 1, 2},   {1, 7, 4},   {1, 13, 8}};
    for (const DigitCase& d : cases) {
      for (int s = 0; s < 7; ++s) {
        const double lx = kSegment[s][0] + 0.1 * kSegment[s][1], ly = kSegment[s][1];
        const QPoint p = PixelOf(d.x + 1.35 * lx, -6.8 + 1.35 * ly);
        const bool lit = std::string(kLit[d.digit]).find(char('0' + s)) != std::string::npos;
        auto level = [&](const QImage& image) {
          const QColor c = image.pixelColor(p);
          return d.channel == 0 ? c.green() : c.red();
        };
        const int added = level(f) - level(plain);
        if (lit)
          EXPECT_GT(added, 60) << "digit " << d.digit << " at " << d.x << " segment " << s;
        else
          EXPECT_LT(added, 8) << "digit " << d.digit << " at " << d.x << " segment " << s;
      }
    }
  }));
}

TEST_F(DashboardTest, TheNeedlePointsAtTheValuesMark) {
  WriteDataFiles();
  ASSERT_TRUE(RunDashboard([&] {
    Click(ControlOf("cbSimDat"));
    Click(ControlOf("cbClock"));
    auto* data = static_cast<uint8_t(*)[1024]>(Symbol("waveData"));
    auto* count = static_cast<int*>(Symbol("waveDataCount"));
    const struct {
      int value;
      double degrees;
    } cases[] = {{0, 210}, {120, 90}, {240, -30}, {255, -45}};
    for (const auto& c : cases) {
      data[0][count[0]] = uint8_t(c.value);
      const QImage f = Draw();
      // The grey of the needle on a circle of radius 3 round the first dial:
      // nothing else there has red in it (the dial is cyan, its text black).
      double sx = 0, sy = 0;
      int n = 0;
      for (int a = 0; a < 720; ++a) {
        const double t = a * kPi / 360;
        const QColor p = At(f, -8 + 3 * std::cos(t), 0.01 + 3 * std::sin(t));
        if (p.red() >= 30 && p.red() <= 75 && std::abs(p.red() - p.green()) < 25) {
          sx += std::cos(t);
          sy += std::sin(t);
          ++n;
        }
      }
      ASSERT_GT(n, 0) << "value " << c.value;
      double got = std::atan2(sy, sx) * 180 / kPi;
      double diff = std::remainder(got - c.degrees, 360.0);
      EXPECT_LT(std::abs(diff), 3) << "value " << c.value << " points at " << got;
    }
  }));
}

TEST_F(DashboardTest, ZoomAndPanMoveTheProjection) {
  WriteDataFiles();
  ASSERT_TRUE(RunDashboard([&] {
    Call("ReSizeGLScene", 800, 380);
    QPointF tl = SceneAt(0, 0), br = SceneAt(800, 380);
    EXPECT_NEAR(tl.x(), -21.05, 0.01);
    EXPECT_NEAR(br.x(), 21.05, 0.01);
    EXPECT_NEAR(tl.y(), 10, 0.01);
    EXPECT_NEAR(br.y(), -10, 0.01);
    // A notch towards the user widens the box by 4 %.
    Call("OnMouseWheel", 0, 0, uint32_t(-120), 0, 0);
    EXPECT_NEAR(Global<double>("zoom"), 1.04, 1e-9);
    EXPECT_NEAR(SceneAt(0, 0).x(), -21.05 * 1.04, 0.01);
    EXPECT_NEAR(SceneAt(0, 0).y(), 10.4, 0.01);
    for (int i = 0; i < 40; ++i) Call("OnMouseWheel", 0, 0, 120, 0, 0);
    EXPECT_DOUBLE_EQ(Global<double>("zoom"), 0.1) << "the view stops shrinking";
    Global<double>("zoom") = 1;
    // A drag of 100 pixels to the right moves the scene 6.534 units, while
    // the button is held and after; a second drag adds to it.
    Call("OnMouseDown", 0, 1, 0, 300, 200);
    Call("OnMouseMove", 0, 0, 400, 200);
    EXPECT_NEAR(SceneAt(400, 190).x(), -6.534, 0.01);
    EXPECT_NEAR(SceneAt(400, 190).y(), 0, 0.01);
    Call("OnMouseUp", 0, 1, 0, 400, 200);
    EXPECT_EQ(Global<double>("offsetx"), 100);
    EXPECT_NEAR(SceneAt(400, 190).x(), -6.534, 0.01);
    Call("OnMouseDown", 0, 1, 0, 100, 100);
    Call("OnMouseMove", 0, 0, 200, 150);
    Call("OnMouseUp", 0, 1, 0, 200, 150);
    EXPECT_NEAR(SceneAt(400, 190).x(), -13.068, 0.01);
    EXPECT_NEAR(SceneAt(400, 190).y(), 50 * 0.066, 0.01) << "the scene went 50 pixels down";
    // The panel's real size again.
    Call("OnResize", 0);
  }));
}

TEST_F(DashboardTest, TheMouseOnThePanelDragsAndTheWheelZooms) {
  WriteDataFiles();
  ASSERT_TRUE(RunDashboard([&] {
    QWindow* surface = plat::gl::SurfaceOf(uint32_t(Global<int>("hdc")));
    ASSERT_NE(surface, nullptr);
    EXPECT_EQ(surface->cursor().shape(), Qt::BlankCursor) << "the scene draws its own cursor";
    auto mouse = [&](QEvent::Type t, QPointF at, Qt::MouseButton b, Qt::MouseButtons held) {
      QMouseEvent e(t, at, surface->mapToGlobal(at), b, held, Qt::NoModifier);
      QCoreApplication::sendEvent(surface, &e);
    };
    mouse(QEvent::MouseButtonPress, QPointF(300, 200), Qt::LeftButton, Qt::LeftButton);
    mouse(QEvent::MouseMove, QPointF(400, 200), Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(Global<int>("md"), 1);
    EXPECT_EQ(Global<int>("mx"), 400);
    EXPECT_EQ(Global<int>("mux"), 400);
    mouse(QEvent::MouseButtonRelease, QPointF(400, 200), Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(Global<int>("md"), 0);
    EXPECT_EQ(Global<double>("offsetx"), 100);
    EXPECT_EQ(Global<double>("offsety"), 0);
    const double w = Global<int>("winwidth");
    EXPECT_NEAR(SceneAt(int(w / 2), Global<int>("winheight") / 2).x(), -792 * 100 / w * 0.066, 0.01);
    QWheelEvent e(QPointF(5, 5), surface->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, -120),
                  Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(surface, &e);
    EXPECT_NEAR(Global<double>("zoom"), 1.04, 1e-9);
    EXPECT_EQ(Global<uint8_t>("NeedRedraw"), 1);
  }));
}

TEST_F(DashboardTest, NoWidthAndTheLastYScaleStayFinite) {
  WriteDataFiles();
  ASSERT_TRUE(RunDashboard([&] {
    Click(ControlOf("cbSimDat"));  // channel 0 all zero
    Call("ReSizeGLScene", 0, 0);
    EXPECT_EQ(Global<int>("winwidth"), 1);
    EXPECT_EQ(Global<int>("winheight"), 1);
    const QPointF p = SceneAt(0, 0);
    EXPECT_TRUE(std::isfinite(p.x()) && std::isfinite(p.y())) << p.x() << "," << p.y();
    Draw();
    Call("OnResize", 0);
    // At the track bar's end the flat wave still lies on its base line.
    SetPosition(ControlOf("tbyscale"), 50);
    EXPECT_EQ(Global<int>("yscale"), 50);
    const QImage f = Draw();
    const double x = -20 + 200 / 6.0;  // away from the sweep bar at the newest index
    const int n = Global<int>("waveDataCount");
    ASSERT_TRUE(n + 5 < 198 || n > 201) << "the sweep bar lies on the probe";
    EXPECT_GT(GreenNear(f, PixelOf(x, -5)), 120) << "the line y = -5 of channel 0";
  }));
}

// Bright green pixels where the title's Chinese characters stand.
int TitlePixels(const QImage& f, const std::function<QPoint(double, double)>& pixel) {
  const QPoint a = pixel(-15.2, 9.0), b = pixel(-10.4, 8.2);
  int n = 0;
  for (int y = a.y(); y <= b.y(); ++y)
    for (int x = a.x(); x <= b.x(); ++x) {
      const QColor c = f.pixelColor(x, y);
      n += c.green() > 150 && c.red() < 100;
    }
  return n;
}

TEST_F(DashboardTest, TheBuildsFontsDrawTheTitle) {
  std::filesystem::create_directories(Home() + "/dat");
  for (const char* file : {"txt.SHX", "HZTXT.SHX", "mf.bmp"})
    std::filesystem::copy_file(std::string(TALVERO_BUILD_DIR) + "/dat/" + file,
                               Home() + "/dat/" + file);
  ASSERT_TRUE(RunDashboard([&] {
    const QImage f = Draw();
    EXPECT_GT(TitlePixels(f, [&](double x, double y) { return PixelOf(x, y); }), 30);
  }));
  EXPECT_TRUE(messages.empty());
}

TEST_F(DashboardTest, MissingFilesAreReportedAndTheSceneStillDraws) {
  ASSERT_TRUE(RunDashboard([&] {
    EXPECT_GT(frames, 0);
    const QImage f = Draw();
    EXPECT_EQ(TitlePixels(f, [&](double x, double y) { return PixelOf(x, y); }), 0);
  }));
  EXPECT_EQ(messages, std::vector<QString>({U("File not found!"), U("File not found!")}));
  const QStringList out = Output();
  EXPECT_TRUE(out.contains(U("LoadGLTextures error!"))) << out.join('\n').toStdString();
  EXPECT_FALSE(out.join('\n').contains(U("ShxFile:")));
  EXPECT_EQ(out.mid(out.size() - 2), QStringList({U("close"), U("exit")}));
}

}  // namespace
}  // namespace scripttest
