// Test entry point of the OpenGL tests: a QApplication on the xcb platform of
// an Xvfb the process starts for itself, with a temporary TALVERO_HOME. Without
// Xvfb the platform is offscreen and every test that needs X skips with the
// reason (SKIP_WITHOUT_XVFB); listing the tests needs none.
#include <gtest/gtest.h>

#include <QApplication>
#include <QOpenGLContext>
#include <QWindow>
#include <cstdlib>
#include <memory>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "tests/support/temp_home.h"
#include "tests/support/xvfb.h"

namespace {

// Mesa sets up its driver and GLX screen once per process and never frees
// them; a first context with fixed-function drawing does that here, out of
// the leak checker's sight, so the tests' own leaks are still reported.
void warm_up_gl() {
#if defined(__SANITIZE_ADDRESS__)
  __lsan_disable();
#endif
  {
    QSurfaceFormat f;
    f.setProfile(QSurfaceFormat::CompatibilityProfile);
    f.setDepthBufferSize(24);
    f.setStencilBufferSize(8);
    f.setAlphaBufferSize(8);
    QWindow w;
    w.setSurfaceType(QSurface::OpenGLSurface);
    w.setFormat(f);
    w.resize(16, 16);
    w.create();
    QOpenGLContext c;
    c.setFormat(f);
    if (c.create() && c.makeCurrent(&w)) {
      glMatrixMode(GL_PROJECTION);
      glLoadIdentity();
      glOrtho(0, 16, 0, 16, -1, 1);
      glBegin(GL_QUADS);
      glVertex2f(0, 0);
      glVertex2f(8, 0);
      glVertex2f(8, 8);
      glVertex2f(0, 8);
      glEnd();
      glFinish();
      c.doneCurrent();
    }
  }
#if defined(__SANITIZE_ADDRESS__)
  __lsan_enable();
#endif
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  std::unique_ptr<testsupport::Xvfb> x;
  // TALVERO_GL_TEST_OFFSCREEN: a run on the offscreen platform, without X.
  const bool offscreen = getenv("TALVERO_GL_TEST_OFFSCREEN") != nullptr;
  if (!GTEST_FLAG_GET(list_tests) && !offscreen) x = std::make_unique<testsupport::Xvfb>();
  if (x && x->ok()) {
    setenv("DISPLAY", x->display().c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
  } else {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    if (offscreen) unsetenv("DISPLAY");  // Qt's offscreen platform would use its GLX
    testsupport::XvfbMissing() = x ? x->error() : offscreen ? "an offscreen run" : "not started while listing";
  }
  int rc = 0;
  {
    QApplication application(argc, argv);
    if (x && x->ok()) warm_up_gl();
    testsupport::TempHome home;
    rc = RUN_ALL_TESTS();
  }
  return rc;
}
