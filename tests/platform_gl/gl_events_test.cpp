// The surface of a device context inside its control: mouse events become the
// control's, the wheel the form's, the control's pointer is the surface's, an
// expose raises the form's OnPaint.
#include <QCoreApplication>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QWindow>

#include "platform/ui/forms.h"
#include "tests/platform_gl/gl_fixture.h"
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
  Mouse(QEvent::MouseButtonPress, QPointF(12, 34), Qt::LeftButton, Qt::LeftButton);
  Mouse(QEvent::MouseMove, QPointF(20, 40), Qt::NoButton, Qt::LeftButton);
  Mouse(QEvent::MouseButtonRelease, QPointF(21, 41), Qt::LeftButton, Qt::NoButton);
  Mouse(QEvent::MouseButtonPress, QPointF(150, 110), Qt::RightButton, Qt::RightButton);
  EXPECT_EQ(seen.events, (std::vector<std::string>{"down left 12,34", "move 20,40", "up 21,41",
                                                   "down other 150,110"}));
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
