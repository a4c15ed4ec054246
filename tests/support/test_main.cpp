// Test entry point of the engine libraries: every test executable runs inside a
// QCoreApplication, with a temporary TALVERO_HOME.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "tests/support/temp_home.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  QCoreApplication application(argc, argv);
  testsupport::TempHome home;
  return RUN_ALL_TESTS();
}
