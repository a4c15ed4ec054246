// The real script host in the program's windows: the window of calling code,
// compiler lines in the output pane, a fault stopping the script, the stop
// command, and the script of the command line.
#include <QProcess>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "commwin/script_adapter.h"
#include "platform/ui/std_ctrls.h"
#include "script/tcc_host.h"
#include "tests/app/app_fixture.h"
#include "tests/support/files.h"

namespace apptest {
namespace {

using commwin::Tmainfm;

const char* kMem = "{4D36E978-E325-11CE-BFC1-08002BE10318}";

// bar.c of the program's check: the device path of a class and a form.
std::string BarScript() {
  return std::string(
             "#include <stdio.h>\n"
             "int GetPathName(char *s, char *buf, int size);\n"
             "int CreateComponent(int parent, char *kind);\n"
             "int main(){ char b[100]; FILE *f = fopen(\"bar.txt\", \"w\");\n"
             "  GetPathName(\"") +
         kMem +
         "\", b, 100);\n"
         "  fprintf(f, \"path=%s\\nform=%d\\n\", b, CreateComponent(0, \"FORM\") != 0);\n"
         "  fclose(f); return 0; }\n";
}

using testsupport::ReadText;

class ScriptHostTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    commwin::InstallScriptHost();
  }
  script::Ttcc* Tcc(Tmainfm* w) { return commwin::TccOf(w->MainScript.get()); }
};

TEST_F(ScriptHostTest, TheCommandLineScriptRunsAfterTheFrameIsShown) {
  std::ofstream(Home() + "/devclass.ini") << "[" << kMem << "]\nsubsystem=mem\n";
  std::ofstream(Home() + "/bar.c") << BarScript();
  Start({QStringLiteral("bar.c")});
  EXPECT_FALSE(std::filesystem::exists(Home() + "/bar.txt")) << "not before the loop runs";
  ASSERT_TRUE(wait_for([&] { return !ReadText(Home() + "/bar.txt").empty(); }));
  EXPECT_EQ(ReadText(Home() + "/bar.txt"), "path=/dev/zero\nform=1\n");
  EXPECT_TRUE(messages.empty()) << messages.front().toStdString();
  // The form is the window's.
  script::Ttcc* t = Tcc(app::mainfm());
  ASSERT_NE(t, nullptr);
  EXPECT_NE(t->Forms[1], 0u);
}

// OnTerminate leaves a file behind, so its call can be seen.
const char* kTerminateWrites =
    "#include <stdio.h>\n"
    "int CreateComponent(int p, char *k);\n"
    "void OnTerminate(void){ FILE *f = fopen(\"stop.txt\", \"w\"); fclose(f); }\n"
    "int main(){ CreateComponent(0, \"form\"); return 0; }\n";

TEST_F(ScriptHostTest, CallingCodeActsOnItsOwnWindowAndTheStopCommandEndsIt) {
  Start();
  OpenUpTo(3);
  Win(2)->RunScriptText(kTerminateWrites);
  script::Ttcc* t = Tcc(Win(2));
  ASSERT_NE(t, nullptr);
  const uint64_t form = t->Forms[1];
  EXPECT_NE(form, 0u) << "the form went to the calling window's host";
  EXPECT_EQ(Win(0)->MainScript, nullptr);
  EXPECT_EQ(frame->ScriptOwnerWindow(uintptr_t(t->CodeBlock) + 1), Win(2));
  // Running again replaces the host without its OnTerminate.
  Win(2)->RunScriptText(kTerminateWrites);
  EXPECT_FALSE(std::filesystem::exists(Home() + "/stop.txt"));
  const uint64_t second = Tcc(Win(2))->Forms[1];
  ASSERT_NE(second, 0u);
  // The stop command: OnTerminate, its forms closed, the host released.
  frame->ShowCommWindow(2);
  ASSERT_EQ(frame->ActiveCommWindow(), Win(2));
  frame->N6Click();
  EXPECT_TRUE(std::filesystem::exists(Home() + "/stop.txt"));
  EXPECT_EQ(Win(2)->MainScript, nullptr);
  EXPECT_TRUE(wait_for([&] { return !plat::Component::Alive(second); }, 5000));
  EXPECT_TRUE(messages.empty());
  delete plat::Component::FromId(form);
}

TEST_F(ScriptHostTest, CompilerLinesStandInTheOutputPane) {
  Start();
  Tmainfm* w = app::mainfm();
  w->RunScriptText("int main( { }");
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_TRUE(messages[0].startsWith(U("程序编译错误：\r\n")));
  ASSERT_GT(w->mmoLuaOutput->Lines()->Count(), 0);
  EXPECT_TRUE(messages[0].contains(w->mmoLuaOutput->Lines()->Get(0)));
  EXPECT_EQ(frame->ScriptOwnerWindow(0), nullptr);
  EXPECT_EQ(w->MainScript->Code().block, 0u) << "no code kept";
}

TEST_F(ScriptHostTest, AFaultStopsTheScriptAndTheWindowGoesOn) {
  Start();
  Tmainfm* w = app::mainfm();
  w->RunScriptText("#include <stdio.h>\nint CreateComponent(int p, char *k); int *nowhere;\n"
                   "void OnTerminate(void){ fclose(fopen(\"stop.txt\", \"w\")); }\n"
                   "int main(){ CreateComponent(0, \"form\"); *nowhere = 1; return 0; }");
  if (messages.empty()) GTEST_SKIP() << "the sanitizer keeps the fault signals";
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_TRUE(messages[0].contains(QStringLiteral("SIGSEGV"))) << messages[0].toStdString();
  ASSERT_NE(Tcc(w), nullptr);
  const uint64_t form = Tcc(w)->Forms[1];
  ASSERT_NE(form, 0u);
  // Stopped as the stop command does, without calling into the script again.
  EXPECT_TRUE(wait_for([&] { return w->MainScript == nullptr && !plat::Component::Alive(form); },
                       5000));
  EXPECT_FALSE(std::filesystem::exists(Home() + "/stop.txt"));
  std::filesystem::remove(Home() + "/ok.txt");
  w->RunScriptText("#include <stdio.h>\nint main(){ fclose(fopen(\"ok.txt\", \"w\")); return 0; }");
  EXPECT_TRUE(std::filesystem::exists(Home() + "/ok.txt"));
  EXPECT_EQ(messages.size(), 1u);
}

#ifdef TALVERO_EXE
// The program itself with a script on its command line.
TEST_F(ScriptHostTest, TheProgramRunsTheScriptOfItsCommandLine) {
  std::ofstream(Home() + "/devclass.ini") << "[" << kMem << "]\nsubsystem=mem\n";
  std::ofstream(Home() + "/bar.c") << BarScript();
  QProcess program;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("TALVERO_HOME"), QString::fromStdString(Home()));
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  program.setProcessEnvironment(env);
  program.start(QStringLiteral(TALVERO_EXE), {QStringLiteral("bar.c")});
  ASSERT_TRUE(program.waitForStarted(10000));
  const bool done = wait_for(
      [&] { return ReadText(Home() + "/bar.txt") == "path=/dev/zero\nform=1\n"; }, 30000);
  program.terminate();
  if (!program.waitForFinished(5000)) program.kill();
  program.waitForFinished(5000);
  EXPECT_TRUE(done) << ReadText(Home() + "/bar.txt") << program.readAllStandardError().toStdString();
}
#endif

}  // namespace
}  // namespace apptest
