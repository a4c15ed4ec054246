// scope_monitor.c in a window of the program: data from a pty, captured
// packets, the bars, the selection rectangle and the bitmap font, seen in its
// globals and in the frames it presents.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <QMouseEvent>
#include <QRegularExpression>
#include <QWindow>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/ui/std_ctrls.h"
#include "ports/link_port.h"
#include "tests/scripts/script_driver.h"
#include "tests/support/pty_pair.h"
#include "tests/support/scoped.h"

namespace scripttest {
namespace {

constexpr int kRing = 190;

class ScopeMonitorTest : public DisplayScriptTest {
 protected:
  void SetUp() override {
    DisplayScriptTest::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    text = BuiltScript("scope_monitor");
    ASSERT_FALSE(text.empty()) << "Script/scope_monitor.c was not built";
  }

  // Runs the monitor in the first window with the steps, then closes it as
  // the window does when it closes.
  void RunMonitor(ScriptSteps& steps) {
    w = app::mainfm();
    ASSERT_NE(w, nullptr);
    steps.Run(w, text, [this] {
      if (w->MainScript) w->MainScript->MainFormClose();
    });
    EXPECT_TRUE(steps.AllDone());
  }

  // Ready once the form shows and has presented a frame since.
  bool Ready() {
    if (!Global<int>(w, "waveDataCount")) return false;
    if (*Global<unsigned char>(w, "closing")) return false;
    if (frames < 2) return false;
    float* wave = Global<float>(w, "waveData");
    ring = [wave](int c) { return wave + c * 1024; };
    count = Global<int>(w, "waveDataCount");
    redraw = Global<unsigned char>(w, "NeedRedraw");
    return true;
  }

  // A new frame after now.
  ScriptSteps::Step NextFrame() {
    auto seen = std::make_shared<int>(-1);
    return [this, seen] {
      if (*seen < 0) {
        *seen = frames;
        *redraw = 1;
        return false;
      }
      return frames > *seen;
    };
  }

  // Scene point to frame pixel, by the build's projection for the frame size.
  static QPoint Pixel(const QImage& f, double x, double y) {
    const double w = f.width(), h = f.height();
    double xr = 20.5, yr = 20.5 * h / w;
    if (f.width() / 2 > f.height()) {
      xr = 10.5 * w / h;
      yr = 10.5;
    }
    return QPoint(int((x + xr) / (2 * xr) * w), int((yr - y) / (2 * yr) * h));
  }
  // The brightest value of one colour component within r pixels.
  static int MaxOf(const QImage& f, QPoint p, int component, int r = 2) {
    int best = 0;
    for (int dy = -r; dy <= r; ++dy)
      for (int dx = -r; dx <= r; ++dx) {
        const QPoint q(p.x() + dx, p.y() + dy);
        if (!f.rect().contains(q)) continue;
        const QRgb c = f.pixel(q);
        const int v = component == 0 ? qRed(c) : component == 1 ? qGreen(c) : qBlue(c);
        best = std::max(best, v);
      }
    return best;
  }

  // Hides both waves (and their sweep bars) and stops the simulated data.
  ScriptSteps::Step Quiet() {
    return [this] {
      return Click("通道1") && Click("通道2") && Click("模拟数据");
    };
  }

  std::string text;
  commwin::Tmainfm* w = nullptr;
  std::function<float*(int)> ring;
  int* count = nullptr;
  unsigned char* redraw = nullptr;
};

TEST_F(ScopeMonitorTest, SerialBlockLeavesItsLast190BytesNewestAtPreviousPlus300) {
  testsupport::PtyPair pty;
  testsupport::ScopedEnv env("TALVERO_COM3", pty.slave_path());
  Start();
  commwin::Tmainfm* win = app::mainfm();
  win->cbComnum->SetText(QStringLiteral("COM3"));
  win->cbComBaud->SetText(QStringLiteral("115200"));
  win->btnOpenClick();
  ASSERT_TRUE(win->com1->Open()) << (messages.empty() ? "" : messages.back().toStdString());

  std::string block;
  for (int i = 0; i < 300; ++i) block.push_back(char((i * 7 + 3) & 0xFF));
  int previous = -1;
  bool matched = false;
  ScriptSteps steps;
  steps.Add("ready", [&] { return Ready(); });
  steps.Add("quiet", Quiet());
  steps.Add("send", [&] {
    previous = count[0];
    return pty.Write(block);
  });
  steps.Add("received", [&] {
    if (count[0] != (previous + 300) % kRing) return false;
    for (int j = 0; j < kRing; ++j) {
      const int slot = ((previous + 300 - j) % kRing + kRing) % kRing;
      if (ring(0)[slot] != 0.015f * uint8_t(block[size_t(299 - j)])) return false;
    }
    matched = true;
    return true;
  });
  RunMonitor(steps);
  EXPECT_TRUE(matched);
  EXPECT_GE(previous, 0);
  EXPECT_TRUE(OutputOf(w).contains(QStringLiteral("aa")));
  EXPECT_TRUE(OutputOf(w).contains(QStringLiteral("exit"))) << OutputOf(w).join('|').toStdString();
}

TEST_F(ScopeMonitorTest, CapturedPayloadsGoToChannelZeroAndAlwaysAskForARedraw) {
  Start();
  struct Case {
    bool udp;
    std::string payload;
  };
  const std::vector<Case> cases = {{true, ""}, {true, "abc"}, {false, ""}, {false, std::string("\x00\xff", 2)}};
  ScriptSteps steps;
  steps.Add("ready", [&] { return Ready(); });
  steps.Add("packets", [&] {
    for (const Case& c : cases) {
      std::vector<float> before(ring(0), ring(0) + kRing);
      const int index = count[0];
      *redraw = 0;
      if (c.udp) w->MainScript->CapUdpData("10.0.0.1", 5000, "10.0.0.2", 6000, c.payload);
      else w->MainScript->CapTcpData("10.0.0.1", 5000, "10.0.0.2", 80, c.payload);
      const int n = int(c.payload.size());
      EXPECT_EQ(1, *redraw) << c.udp << " " << n;
      EXPECT_EQ((index + n) % kRing, count[0]) << c.udp << " " << n;
      for (int i = 0; i < n; ++i) before[size_t((index + 1 + i) % kRing)] = 0.015f * uint8_t(c.payload[size_t(i)]);
      EXPECT_EQ(before, std::vector<float>(ring(0), ring(0) + kRing)) << c.udp << " " << n;
    }
    return true;
  });
  RunMonitor(steps);
}

TEST_F(ScopeMonitorTest, BarViewDrawsThreeBars) {
  Start();
  QImage without, with;
  ScriptSteps steps;
  steps.Add("ready", [&] { return Ready(); });
  steps.Add("quiet", Quiet());
  steps.Add("samples", [&] {
    for (int c = 0; c < 3; ++c) ring(c)[count[c]] = 3.0f;  // bars 6 units high
    return true;
  });
  steps.Add("frame without bars", NextFrame());
  steps.Add("bars on", [&] {
    without = last;
    return Click("柱状图");
  });
  steps.Add("frame with bars", NextFrame());
  steps.Add("done", [&] {
    with = last;
    return true;
  });
  RunMonitor(steps);
  ASSERT_FALSE(with.isNull());
  ASSERT_EQ(with.size(), without.size());
  EXPECT_TRUE(OutputOf(w).contains(QStringLiteral("xscale:0")));
  // Bars of channels 0, 1, 2 at x -18, -14, -10 (width 2), colours (0,1,0),
  // (0,1,1), (1,0,1); between them the plot stays as it was.
  struct Bar {
    double x;
    int r, g, b;
  };
  for (const Bar& bar : {Bar{-17, 0, 1, 0}, Bar{-13, 0, 1, 1}, Bar{-9, 1, 0, 1}}) {
    for (double y : {-7.5, -5.0, -3.0}) {
      const QPoint p = Pixel(with, bar.x, y);
      const int lit[3] = {bar.r, bar.g, bar.b};
      for (int k = 0; k < 3; ++k) {
        const int gain = MaxOf(with, p, k, 0) - MaxOf(without, p, k, 0);
        if (lit[k]) EXPECT_GT(gain, 40) << "bar at " << bar.x << " y " << y << " component " << k;
        else EXPECT_LE(std::abs(gain), 3) << "bar at " << bar.x << " y " << y << " component " << k;
      }
    }
  }
  for (double x : {-15.0, -11.0, -7.0}) {
    const QPoint p = Pixel(with, x, -5.0);
    EXPECT_EQ(with.pixel(p), without.pixel(p)) << "gap at " << x;
  }
  // Above the bars' tops (y -2) nothing changes either.
  EXPECT_EQ(with.pixel(Pixel(with, -17, -1)), without.pixel(Pixel(with, -17, -1)));
}

// Drags from press to release (panel pixels).
struct Drag {
  QPoint from, to;
  bool brackets;
};

class SelectionTest : public ScopeMonitorTest, public testing::WithParamInterface<Drag> {};

TEST_P(SelectionTest, OutlineUnderTwoUnitsElseCornerBrackets) {
  const Drag d = GetParam();
  Start();
  QWindow* surface = nullptr;
  auto send = [&](QEvent::Type type, QPoint at, Qt::MouseButtons held) {
    QMouseEvent e(type, QPointF(at), QPointF(surface->mapToGlobal(at)),
                  type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, held,
                  Qt::NoModifier);
    QCoreApplication::sendEvent(surface, &e);
  };
  QImage frame;
  ScriptSteps steps;
  steps.Add("ready", [&] { return Ready(); });
  steps.Add("quiet", Quiet());
  steps.Add("drag", [&] {
    surface = plat::gl::SurfaceOf(uint32_t(*Global<int>(w, "hdc")));
    if (!surface) return false;
    send(QEvent::MouseButtonPress, d.from, Qt::LeftButton);
    send(QEvent::MouseMove, (d.from + d.to) / 2, Qt::LeftButton);
    send(QEvent::MouseMove, d.to, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, d.to, Qt::NoButton);
    return true;
  });
  steps.Add("frame", NextFrame());
  steps.Add("done", [&] {
    frame = last;
    return true;
  });
  RunMonitor(steps);
  ASSERT_FALSE(frame.isNull());
  EXPECT_EQ(d.from.x(), *Global<int>(w, "mdx"));
  EXPECT_EQ(d.to.x(), *Global<int>(w, "mux"));
  EXPECT_EQ(0, *Global<int>(w, "md"));
  EXPECT_EQ(d.to.x(), *Global<int>(w, "mx"));
  // The frame is the panel's size, so panel pixels are frame pixels. The
  // pointer (the cursor) stays at the release point: the checks are on the
  // two edges through the press point.
  const double unit = frame.width() / 2.0 / (frame.width() / 2 > frame.height()
                                                  ? 10.5 * frame.width() / frame.height()
                                                  : 20.5);  // pixels per scene unit
  auto red = [&](QPoint p) { return MaxOf(frame, p, 0) > 150; };
  const int q = int(unit / 4);  // a quarter unit
  const QPoint in((d.to.x() > d.from.x() ? 1 : -1), (d.to.y() > d.from.y() ? 1 : -1));
  // By the press corner the lines are always there.
  EXPECT_TRUE(red(d.from + QPoint(in.x() * q, 0))) << "horizontal edge by the corner";
  EXPECT_TRUE(red(d.from + QPoint(0, in.y() * q))) << "vertical edge by the corner";
  // The middles of these edges: an outline there, no bracket.
  EXPECT_EQ(!d.brackets, red(QPoint((d.from.x() + d.to.x()) / 2, d.from.y()))) << "horizontal middle";
  EXPECT_EQ(!d.brackets, red(QPoint(d.from.x(), (d.from.y() + d.to.y()) / 2))) << "vertical middle";
  // Inside: the green fill, no red.
  const QPoint centre = (d.from + d.to) / 2;
  if (d.brackets) {
    const QRgb inside = frame.pixel(centre);
    EXPECT_LT(qRed(inside), 100);
    EXPECT_GT(qGreen(inside), 100);
  }
}

INSTANTIATE_TEST_SUITE_P(Drags, SelectionTest,
                         testing::Values(Drag{{300, 150}, {320, 170}, false},   // about 1.1 units
                                         Drag{{420, 260}, {300, 240}, false},   // 6.6 by 1.1 units
                                         Drag{{200, 100}, {400, 250}, true},    // 11 x 8.3 units
                                         Drag{{520, 300}, {300, 120}, true}));  // dragged up-left

TEST_F(ScopeMonitorTest, BitmapFontHasListsForCharacters32To127AndDrawsTheTitle) {
  Start();
  int listed = -1, beyond = -1;
  on_frame = [&](const QImage&) {
    // The script's context is current while it presents.
    auto* base = Global<GLuint>(w, "base");
    if (!base || *base == 0 || listed >= 0) return;
    listed = 0;
    for (GLuint c = 32; c <= 127; ++c) listed += glIsList(*base + c - 32) ? 1 : 0;
    beyond = glIsList(*base + 96) ? 1 : 0;
  };
  QImage frame;
  ScriptSteps steps;
  steps.Add("ready", [&] { return Ready(); });
  steps.Add("frame", NextFrame());
  steps.Add("done", [&] {
    frame = last;
    return true;
  });
  RunMonitor(steps);
  on_frame = nullptr;
  EXPECT_EQ(96, listed);
  EXPECT_EQ(0, beyond);
  EXPECT_TRUE(OutputOf(w).filter(QRegularExpression("^font:[0-9a-f]+$")).size() == 1)
      << OutputOf(w).join('|').toStdString();
  // The title line "OSCILLOSCOPE ..." from (-12, 9): cyan pixels above the plot.
  ASSERT_FALSE(frame.isNull());
  const QPoint a = Pixel(frame, -12, 10.3), b = Pixel(frame, 0, 8.6);
  int cyan = 0;
  for (int y = a.y(); y <= b.y(); ++y)
    for (int x = a.x(); x <= b.x(); ++x) {
      const QRgb c = frame.pixel(x, y);
      cyan += qGreen(c) > 150 && qBlue(c) > 150 && qRed(c) < 100;
    }
  EXPECT_GT(cyan, 40);
}

TEST_F(ScopeMonitorTest, MissingTextureLeavesTheFontUndoneAndStillDraws) {
  std::filesystem::remove(Home() + "/dat/mf.bmp");
  Start();
  ScriptSteps steps;
  steps.Add("ready", [&] { return Ready(); });
  steps.Add("frame", NextFrame());
  RunMonitor(steps);
  const QStringList out = OutputOf(w);
  EXPECT_EQ(1, out.count(QStringLiteral("LoadGLTextures error!"))) << out.join('|').toStdString();
  EXPECT_TRUE(out.filter(QRegularExpression("^font:")).isEmpty()) << out.join('|').toStdString();
  EXPECT_TRUE(out.contains(QStringLiteral("exit")));
  EXPECT_TRUE(messages.empty());
}

// The gain 1 / (1 - yscale / 50) keeps its divisor at 0.02 or more: at the
// track bar's end the wave is drawn as one step before it, finite.
TEST_F(ScopeMonitorTest, FullGainDrawsAsTheStepBefore) {
  Start();
  QImage at49, at50;
  ScriptSteps steps;
  steps.Add("ready", [&] { return Ready(); });
  steps.Add("quiet", [&] { return Click("通道2") && Click("模拟数据"); });
  steps.Add("flat low wave", [&] {
    for (int i = 0; i < kRing; ++i) ring(0)[i] = 0.015f * 2;  // 1.5 units up at full gain
    *Global<int>(w, "yscale") = 49;
    return true;
  });
  steps.Add("frame at 49", NextFrame());
  steps.Add("to 50", [&] {
    at49 = last;
    *Global<int>(w, "yscale") = 50;
    return true;
  });
  steps.Add("frame at 50", NextFrame());
  steps.Add("done", [&] {
    at50 = last;
    return true;
  });
  RunMonitor(steps);
  ASSERT_FALSE(at49.isNull());
  ASSERT_EQ(at49.size(), at50.size());
  // The plot (its title line and cubes above it change with every frame).
  const QPoint tl = Pixel(at49, -19.5, 7.5), br = Pixel(at49, 19.5, -7.5);
  int differ = 0, wave = 0;
  for (int y = tl.y(); y <= br.y(); ++y)
    for (int x = tl.x(); x <= br.x(); ++x) {
      differ += at49.pixel(x, y) != at50.pixel(x, y);
      wave += qGreen(at50.pixel(x, y)) > 200 && qRed(at50.pixel(x, y)) < 60;
    }
  EXPECT_EQ(0, differ);
  EXPECT_GT(wave, 100) << "the wave of channel 0 is drawn";
}

TEST_F(ScopeMonitorTest, ZeroWidthPanelKeepsTheProjectionFinite) {
  Start();
  std::vector<double> projection;
  ScriptSteps steps;
  steps.Add("ready", [&] { return Ready(); });
  steps.Add("collapse", [&] {
    // The panel's resize as a collapsed panel reports it; full gain as well.
    script::Ttcc* t = commwin::TccOf(w->MainScript.get());
    EXPECT_TRUE(t->Call(tcc_get_symbol(t->CompilerState, "ReSizeGLScene"), 0, 0));
    *Global<int>(w, "yscale") = 50;
    on_frame = [&](const QImage&) {
      GLdouble m[16] = {};
      glGetDoublev(GL_PROJECTION_MATRIX, m);
      projection.assign(m, m + 16);
    };
    return true;
  });
  steps.Add("frame", NextFrame());
  RunMonitor(steps);
  on_frame = nullptr;
  ASSERT_EQ(16u, projection.size());
  for (double v : projection) EXPECT_TRUE(std::isfinite(v)) << v;
  // Width 0 counts as 1: the box across is -20.5 to 20.5 (scale 2 / 41).
  EXPECT_NEAR(2.0 / 41.0, projection[0], 1e-6);
}

}  // namespace
}  // namespace scripttest
