// The surface of a device context inside its control: mouse events become the
// control's, the wheel the form's, the control's pointer is the surface's, an
// expose raises the form's OnPaint.
#include <QCoreApplication>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QWindow>

#include "platform/ui/forms.h"
#include "script/handles.h"
#include "script/ui/control_factory.h"
#include "tests/platform_gl/gl_fixture.h"
#include "tests/support/process.h"
#include "tests/support/pump.h"

namespace gltest {
namespace {

struct Seen {
  std::vector<std::string> events;
};

class GlEvents : public GlTest {
 protected:
  void SetUp() override {
    GlTest::SetUp();
    if (IsSkipped()) return;
    p = std::make_unique<Panel>(160, 120);
    auto note = [this](const char* what, int x, int y) {
      seen.events.push_back(std::string(what) + " " + std::to_string(x) + "," + std::to_string(y));
    };
    p->panel->OnMouseDown = [note](plat::Component*, plat::MouseButton b, plat::ShiftState, int x, int y) {
      note(b == plat::mbLeft ? "down left" : "down other", x, y);
    };
    p->panel->OnMouseUp = [note](plat::Component*, plat::MouseButton, plat::ShiftState, int x, int y) {
      note("up", x, y);
    };
    p->panel->OnMouseMove = [note](plat::Component*, plat::ShiftState, int x, int y) { note("move", x, y); };
    p->form.OnMouseWheel = [this](plat::Component* s, plat::ShiftState, int delta, QPoint, bool& handled) {
      seen.events.push_back("wheel " + std::to_string(delta) + (s == &p->form ? " form" : " other"));
      handled = true;
    };
    dc = plat::gl::GetDC(0, p->handle());
    ASSERT_NE(dc, 0u);
    plat::gl::PixelFormatDescriptor pfd{};
    pfd.cDepthBits = 16;
    ASSERT_EQ(plat::gl::SetPixelFormat(0, dc, plat::gl::ChoosePixelFormat(0, dc, &pfd), &pfd), 1);
    surface = plat::gl::SurfaceOf(dc);
    ASSERT_NE(surface, nullptr);
  }
  void TearDown() override {
    plat::gl::ReleaseOwner(0);
    p.reset();
    GlTest::TearDown();
  }
  void Mouse(QEvent::Type t, QPointF at, Qt::MouseButton b, Qt::MouseButtons held) {
    QMouseEvent e(t, at, surface->mapToGlobal(at), b, held, Qt::NoModifier);
    QCoreApplication::sendEvent(surface, &e);
  }

  std::unique_ptr<Panel> p;
  uint32_t dc = 0;
  QWindow* surface = nullptr;
  Seen seen;
};

TEST_F(GlEvents, MouseOnTheSurfaceIsTheControlsInControlCoordinates) {
  // A move with no button held too: the scene draws its own pointer there.
  Mouse(QEvent::MouseMove, QPointF(5, 6), Qt::NoButton, Qt::NoButton);
  Mouse(QEvent::MouseButtonPress, QPointF(12, 34), Qt::LeftButton, Qt::LeftButton);
  Mouse(QEvent::MouseMove, QPointF(20, 40), Qt::NoButton, Qt::LeftButton);
  Mouse(QEvent::MouseButtonRelease, QPointF(21, 41), Qt::LeftButton, Qt::NoButton);
  Mouse(QEvent::MouseButtonPress, QPointF(150, 110), Qt::RightButton, Qt::RightButton);
  EXPECT_EQ(seen.events, (std::vector<std::string>{"move 5,6", "down left 12,34", "move 20,40",
                                                   "up 21,41", "down other 150,110"}));
}

// A real click of the X server on the surface (xdotool on the test's Xvfb).
TEST_F(GlEvents, AnXClickOnTheSurfaceIsTheControlsMouseDown) {
  if (!testsupport::HaveProgram("xdotool")) GTEST_SKIP() << "xdotool is not installed";
  ASSERT_TRUE(testsupport::PumpUntil([&] { return surface->isExposed(); }, 5000));
  const QPoint at = surface->mapToGlobal(QPoint(25, 35));
  const pid_t pid = testsupport::Spawn({"xdotool", "mousemove", std::to_string(at.x()),
                                        std::to_string(at.y()), "click", "1"},
                                       "", "");
  ASSERT_GT(pid, 0);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(testsupport::PumpUntil(
      [&] {
        for (const std::string& e : seen.events)
          if (e.rfind("down left", 0) == 0) return true;
        return false;
      },
      5000));
  ASSERT_FALSE(seen.events.empty());
  const auto down = std::find_if(seen.events.begin(), seen.events.end(),
                                 [](const std::string& e) { return e.rfind("down left", 0) == 0; });
  ASSERT_NE(down, seen.events.end());
  EXPECT_EQ(*down, "down left 25,35");
}

TEST_F(GlEvents, TheWheelGoesToTheForm) {
  QWheelEvent e(QPointF(5, 5), surface->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, -120),
                Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  QCoreApplication::sendEvent(surface, &e);
  EXPECT_EQ(seen.events, std::vector<std::string>{"wheel -120 form"});
}

TEST_F(GlEvents, CursorMinusOneBlanksThePointerOverTheSurface) {
  EXPECT_NE(surface->cursor().shape(), Qt::BlankCursor);
  p->panel->SetCursor(-1);
  EXPECT_EQ(surface->cursor().shape(), Qt::BlankCursor);
  p->panel->SetCursor(-3);
  EXPECT_EQ(surface->cursor().shape(), Qt::CrossCursor);
  p->panel->SetCursor(0);
  EXPECT_EQ(surface->cursor().shape(), Qt::ArrowCursor);
}

TEST_F(GlEvents, AnExposeRaisesTheFormsOnPaint) {
  int paints = 0;
  p->form.OnPaint = [&](plat::Component* s) { paints += s == &p->form; };
  p->form.Hide();
  testsupport::PumpUntil([&] { return !surface->isExposed(); }, 5000);
  paints = 0;
  p->form.Show();
  EXPECT_TRUE(testsupport::PumpUntil([&] { return paints > 0; }, 5000));
}

TEST_F(GlEvents, ADeviceContextWhoseControlWentDrawsNothing) {
  const uint32_t window = p->handle();
  delete p->panel;
  p->panel = nullptr;
  testsupport::PumpFor(10);
  EXPECT_EQ(plat::gl::SurfaceOf(dc), nullptr);
  EXPECT_EQ(plat::gl::CreateContext(0, dc), 0u);
  EXPECT_EQ(plat::gl::SwapBuffers(0, dc), 0);
  EXPECT_EQ(plat::gl::GetDC(0, window), 0u);
  EXPECT_EQ(plat::gl::ReleaseDC(0, window, dc), 1) << "it is still released";
  EXPECT_EQ(plat::gl::ReleaseDC(0, window, dc), 0);
}

}  // namespace
}  // namespace gltest

namespace gltest {
namespace {

// The same through a script: its controls made by the factory, its handlers
// bound by SetProperty, "cursor" -1 on its panel.
TEST_F(GlTest, AScriptsPanelGetsTheSurfacesEventsAndItsFormTheWheelAndPaint) {
  script::ui::RegisterControlFactory();
  Ttcc* h = Run(
      "int CreateComponent(int parent, char *kind); int SetProperty(int c, char *name, void *value);\n"
      "int form, pnl, painted;\n"
      "void down(int s, int b, int shift, int x, int y) { TestNote(s == pnl ? 1000000 + x * 1000 + y : -1); }\n"
      "void wheel(int s, int shift, int delta, int *pos, int *handled) { TestNote(s == form ? delta : -2); *handled = 1; }\n"
      "void paint(int s) { painted += s == form; }\n"
      "int main() { form = CreateComponent(0, \"form\"); SetProperty(form, \"Width\", (void *)300);\n"
      "  SetProperty(form, \"Height\", (void *)200); pnl = CreateComponent(form, \"panel\");\n"
      "  SetProperty(pnl, \"Left\", (void *)10); SetProperty(pnl, \"Top\", (void *)10);\n"
      "  SetProperty(pnl, \"Width\", (void *)200); SetProperty(pnl, \"Height\", (void *)150);\n"
      "  SetProperty(pnl, \"cursor\", (void *)-1); SetProperty(pnl, \"OnMouseDown\", down);\n"
      "  SetProperty(form, \"OnMouseWheel\", wheel); SetProperty(form, \"OnPaint\", paint);\n"
      "  SetProperty(form, \"Visible\", (void *)1); TestNote(Setup(pnl)); return 0; }\n");
  ASSERT_TRUE(h);
  ASSERT_EQ(notes(), std::vector<long long>{1});
  QWindow* s = plat::gl::SurfaceOf(Global(h, "dc"));
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->size(), QSize(200, 150));
  EXPECT_EQ(s->cursor().shape(), Qt::BlankCursor);
  EXPECT_TRUE(testsupport::PumpUntil([&] { return Global(h, "painted") > 0; }, 5000))
      << "the first expose raised the form's OnPaint";
  notes().clear();
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(33, 44), s->mapToGlobal(QPointF(33, 44)),
                    Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(s, &press);
  QWheelEvent turn(QPointF(5, 5), s->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, 120),
                   Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  QCoreApplication::sendEvent(s, &turn);
  EXPECT_EQ(notes(), (std::vector<long long>{1033044, 120}));
  if (auto* form = script::HandleComponent(Global(h, "form"))) delete form;
}

}  // namespace
}  // namespace gltest
