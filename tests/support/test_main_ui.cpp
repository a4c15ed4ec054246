// Test entry point of the UI libraries: every test executable runs inside a
// QApplication on the offscreen platform, with a temporary TALVERO_HOME.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

#include "tests/support/temp_home.h"

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  testing::InitGoogleTest(&argc, argv);
  QApplication application(argc, argv);
  testsupport::TempHome home;
  return RUN_ALL_TESTS();
}
