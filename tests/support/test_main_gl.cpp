// Test entry point of the OpenGL tests: a QApplication on the xcb platform of
// an Xvfb the process starts for itself, with a temporary TALVERO_HOME. Without
// Xvfb the platform is offscreen and every test that needs X skips with the
// reason (SKIP_WITHOUT_XVFB); listing the tests needs none.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>
#include <memory>

#include "tests/support/temp_home.h"
#include "tests/support/xvfb.h"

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
    testsupport::TempHome home;
    rc = RUN_ALL_TESTS();
  }
  return rc;
}
