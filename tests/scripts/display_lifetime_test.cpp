// How the display scripts end: stopped while main waits, their form closed
// and another script run at once, their window closed; and two windows with a
// display each, every one drawing into its own panel.
#include <gtest/gtest.h>

#include <QWidget>
#include <string>
#include <vector>

#include "tests/scripts/script_driver.h"
#include "tests/support/pump.h"

namespace scripttest {
namespace {

struct Display {
  const char* name;
  std::vector<const char*> stopLines;  // the lines a stop prints, in order
};
// A stopped script's window lets go of its host at once: what its main prints
// on its way out (its "close" and "exit") reaches no window.

class DisplayLifetimeTest : public DisplayScriptTest, public testing::WithParamInterface<Display> {
 protected:
  void SetUp() override {
    DisplayScriptTest::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    text = BuiltScript(GetParam().name);
    ASSERT_FALSE(text.empty()) << "Script/" << GetParam().name << ".c was not built";
    Start();
  }
  static int Count(const QStringList& lines, const char* line) {
    return int(lines.count(QString::fromUtf8(line)));
  }
  // Every line of want in lines, in this order.
  static bool InOrder(const QStringList& lines, const std::vector<const char*>& want) {
    qsizetype at = 0;
    for (const char* w : want) {
      at = lines.indexOf(QString::fromUtf8(w), at);
      if (at < 0) return false;
      ++at;
    }
    return true;
  }
  std::string text;
};

TEST_P(DisplayLifetimeTest, StopWhileMainWaitsEndsMain) {
  commwin::Tmainfm* w = app::mainfm();
  ScriptSteps steps;
  steps.Add("ready", Ready(w));
  QWidget* form = nullptr;
  steps.Add("form", [&] { return (form = FormOf(w)) != nullptr; });
  // The frame's stop command on the active window.
  steps.Run(w, text, [&] { frame->N6Click(); });
  EXPECT_TRUE(steps.AllDone());
  const QStringList out = OutputOf(w);
  EXPECT_TRUE(InOrder(out, GetParam().stopLines)) << out.join('|').toStdString();
  EXPECT_EQ(0, Count(out, "exit")) << out.join('|').toStdString();
  EXPECT_EQ(nullptr, w->MainScript);
  // The form is closed, and nothing it posts reaches the freed code.
  testsupport::PumpFor(200);
  EXPECT_FALSE(FormOf(w));
  bool shown = false;
  for (QWidget* t : QApplication::topLevelWidgets())
    shown = shown || (t->isVisible() && t->windowTitle() == U("示波器"));
  EXPECT_FALSE(shown);
}

TEST_P(DisplayLifetimeTest, FormClosedThenAnotherScriptAtOnce) {
  commwin::Tmainfm* w = app::mainfm();
  ScriptSteps steps;
  steps.Add("ready", Ready(w));
  // The form's close button: its close event ends the loop.
  steps.Add("close the form", [&] {
    QWidget* form = FormOf(w);
    if (!form) return false;
    form->close();
    return true;
  });
  steps.Run(w, text, [] {});
  EXPECT_TRUE(steps.AllDone());
  // main has returned; its close request to the form is still posted. The
  // next script replaces the host at once.
  w->RunScriptText("int printf(const char *f, ...);\nint main(){ printf(\"second\"); return 0; }\n");
  testsupport::PumpFor(300);
  const QStringList out = OutputOf(w);
  EXPECT_EQ(1, Count(out, "second")) << out.join('|').toStdString();
  EXPECT_EQ(1, Count(out, "destroy")) << out.join('|').toStdString();
  EXPECT_TRUE(messages.empty()) << messages.front().toStdString();
}

TEST_P(DisplayLifetimeTest, ClosingTheWindowEndsMain) {
  OpenUpTo(2);
  commwin::Tmainfm* second = Win(1);
  ASSERT_NE(second, nullptr);
  const uint64_t id = second->Id();
  ScriptSteps steps;
  steps.Add("ready", Ready(second));
  steps.Run(second, text, [&] { second->CloseWindow(); });
  EXPECT_TRUE(steps.AllDone());
  // main has returned (Run is back) inside the window's close; the window's
  // output pane is closed with it, so its last lines show nowhere.
  EXPECT_TRUE(messages.empty()) << messages.front().toStdString();
  EXPECT_TRUE(apptest::wait_for([&] { return !plat::Component::Alive(id); }));
  testsupport::PumpFor(200);
  EXPECT_EQ(1, frame->CommWindowCount());
}

INSTANTIATE_TEST_SUITE_P(Scripts, DisplayLifetimeTest,
                         testing::Values(Display{"scope_dashboard", {"terminate", "destroy"}},
                                         Display{"scope_monitor", {"destroy"}}),
                         [](const testing::TestParamInfo<Display>& i) {
                           return std::string(i.param.name);
                         });

// Two windows with a dashboard each: the first one's immediate redraw while
// the second one's main runs goes into the first panel, the second one's
// frames into its own.
class TwoDashboardsTest : public DisplayScriptTest {};

TEST_F(TwoDashboardsTest, EachDrawsIntoItsOwnPanel) {
  const std::string text = BuiltScript("scope_dashboard");
  ASSERT_FALSE(text.empty());
  Start();
  OpenUpTo(2);
  commwin::Tmainfm* a = Win(0);
  commwin::Tmainfm* b = Win(1);
  struct Seen {
    QSize size;
    QImage image;
  };
  std::vector<Seen> seen;
  QSize bSize;
  ScriptSteps inner;
  inner.Add("ready", Ready(b));
  inner.Add("larger", [&] {
    FormOf(b)->resize(1000, 500);
    return true;
  });
  inner.Add("own size", [&] {
    if (last.size() == QSize(800, 380) || last.isNull()) return false;
    bSize = last.size();
    on_frame = [&](const QImage& f) { seen.push_back({f.size(), f}); };
    return true;
  });
  // The first dashboard's dial view draws at once, from its own handler.
  inner.Add("dial in the first", [&] { return Click("仪表盘", FormOf(a)); });
  inner.Add("frames", [&] {
    *Global<unsigned char>(b, "NeedRedraw") = 1;
    bool first = false, second = false;
    for (const Seen& s : seen) {
      first = first || s.size == QSize(800, 380);
      second = second || s.size == bSize;
    }
    return first && second;
  });
  ScriptSteps outer;
  outer.Add("ready", Ready(a));
  outer.Add("second dashboard", [&] {
    inner.Run(b, text, [&] { b->MainScript->MainFormClose(); });
    on_frame = nullptr;
    return true;
  });
  outer.Run(a, text, [&] { a->MainScript->MainFormClose(); });
  EXPECT_TRUE(inner.AllDone());
  EXPECT_TRUE(outer.AllDone());
  ASSERT_FALSE(bSize.isEmpty());
  EXPECT_NE(bSize, QSize(800, 380));
  // The right dial (white, at x 10 of the 800 x 380 scene) shows in the
  // first panel's frames and never in the second's wave view.
  auto dialFace = [](const QImage& f) {
    // Points of the face in the box -21.05..21.05 by -10..10, two of three
    // clear of the needle wherever it points.
    int bright = 0;
    for (QPointF q : {QPointF(12.5, 0), QPointF(7.5, 0), QPointF(10, -2)}) {
      const QPoint p(int((q.x() + 21.05) / 42.1 * f.width()), int((10 - q.y()) / 20 * f.height()));
      bright += qRed(f.pixel(p)) > 80;
    }
    return bright >= 2;
  };
  int firstDial = 0, secondDial = 0, firstFrames = 0, secondFrames = 0;
  for (const Seen& s : seen) {
    if (s.size == QSize(800, 380)) {
      ++firstFrames;
      firstDial += dialFace(s.image);
    } else if (s.size == bSize) {
      ++secondFrames;
      secondDial += dialFace(s.image);
    }
  }
  EXPECT_GT(firstFrames, 0);
  EXPECT_GT(secondFrames, 0);
  EXPECT_EQ(firstFrames, firstDial);
  EXPECT_EQ(0, secondDial);
  const QStringList outA = OutputOf(a), outB = OutputOf(b);
  EXPECT_TRUE(outA.contains(QStringLiteral("exit"))) << outA.join('|').toStdString();
  EXPECT_TRUE(outB.contains(QStringLiteral("exit"))) << outB.join('|').toStdString();
}

}  // namespace
}  // namespace scripttest
