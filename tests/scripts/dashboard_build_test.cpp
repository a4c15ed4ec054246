// The dashboard script in the host's object mode: it compiles, leaves every
// host, window-system and GLU name to the linker and knows it was built so.
#include <gtest/gtest.h>

#include <QProcess>
#include <QString>
#include <vector>

#include "script/tcc_host.h"
#include "tests/scripts/script_source.h"
#include "tests/support/message_box.h"
#include "tests/support/temp_home.h"

namespace scripttest {
namespace {

TEST(DashboardBuild, CompilesToAnObjectWithTheImportedNamesUndefined) {
  testsupport::TempHome home;
  std::vector<QString> boxes;
  testsupport::MessageBoxRecorder recorder(boxes);
  const std::string source = ScriptSource("scope_dashboard.c");
  ASSERT_FALSE(source.empty());
  const std::string file = home.path() + "/scope-dashboard.o";
  {
    script::Ttcc host;
    host.RunScript(source, true, file);
    EXPECT_EQ(host.CodeBlock, nullptr) << "nothing is relocated";
  }
  ASSERT_TRUE(boxes.empty()) << boxes.front().toStdString();
  QProcess nm;
  nm.start(QStringLiteral("nm"), {QString::fromStdString(file)});
  ASSERT_TRUE(nm.waitForFinished(10000));
  const QString symbols = QString::fromUtf8(nm.readAllStandardOutput());
  const std::vector<const char*> expected = {
      // host functions
      "U CreateComponentEx", "U SetProperty", "U GetProperty", "U GetFormHandle", "U CloseForm",
      "U ClearVclControls", "U Wait", "U printf", "U ShowMessage", "U GetTickCount",
      // window system, bitmaps
      "U GetDC", "U ReleaseDC", "U ChoosePixelFormat", "U SetPixelFormat", "U wglCreateContext",
      "U wglMakeCurrent", "U wglDeleteContext", "U SwapBuffers", "U auxDIBImageLoadA",
      // OpenGL and GLU
      "U glBegin", "U glOrtho", "U gluNewQuadric", "U gluQuadricDrawStyle", "U gluDisk",
      "U gluDeleteQuadric", "U gluUnProject",
      // the script's own
      "T main", "T MainFormClose", "T OnTerminate", "T DrawGLScene", "T CreateShxFont",
      "T glShxPrint", "T AddWaveDataByte", "T AddWaveDataBuf", "D ScopeDashboardBuild"};
  for (const char* s : expected)
    EXPECT_TRUE(symbols.contains(QString::fromUtf8(s))) << s << "\n" << symbols.toStdString();
}

}  // namespace
}  // namespace scripttest
