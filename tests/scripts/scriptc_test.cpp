// The object tool and the build's script outputs: a good script becomes an
// object with the host's names left undefined, a bad one fails with the
// compiler's message and leaves no object; the build converts every script
// to GBK and writes its object.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <QProcess>
#include <QString>
#include <QStringList>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/text/gbk.h"
#include "tests/support/files.h"
#include "tests/support/process.h"
#include "tests/support/temp_home.h"

namespace {

struct ToolRun {
  int status = -1;  // exit code, -1 when it did not exit normally
  std::string err;
};

ToolRun RunTool(const std::string& source, const std::string& object,
                const testsupport::TempDir& dir) {
  ToolRun run;
  const std::string errPath = dir.file("scriptc.err");
  const pid_t pid = testsupport::Spawn({TALVERO_SCRIPTC, source, object}, "", "", errPath);
  if (pid <= 0) return run;
  int st = 0;
  if (waitpid(pid, &st, 0) == pid && WIFEXITED(st)) run.status = WEXITSTATUS(st);
  run.err = testsupport::ReadText(errPath);
  return run;
}

// Symbol name -> nm's type letter (U undefined, T text, ...).
std::map<std::string, char> Symbols(const std::string& object) {
  std::map<std::string, char> out;
  QProcess nm;
  nm.setWorkingDirectory(QStringLiteral("/"));
  nm.start(QStringLiteral("nm"), {QStringLiteral("-P"), QString::fromStdString(object)});
  if (!nm.waitForFinished(10000)) return out;
  for (const QString& line : QString::fromUtf8(nm.readAllStandardOutput()).split('\n')) {
    const QStringList f = line.split(' ', Qt::SkipEmptyParts);
    if (f.size() >= 2 && f[1].size() == 1) out[f[0].toStdString()] = f[1][0].toLatin1();
  }
  return out;
}

TEST(ScriptC, GoodScriptBecomesAnObjectWithHostNamesUndefined) {
  testsupport::TempDir dir;
  const std::string src = dir.file("good.c");
  // The host's object mode defines COMPILETOLIB.
  testsupport::WriteText(src,
                         "int Wait(int ms);\n"
                         "#ifdef COMPILETOLIB\nint object_mode = 1;\n#endif\n"
                         "int main(void) { Wait(1); return 0; }\n");
  const std::string obj = dir.file("out/good.o");
  std::filesystem::create_directories(dir.file("out"));
  const ToolRun run = RunTool(src, obj, dir);
  EXPECT_EQ(0, run.status) << run.err;
  auto syms = Symbols(obj);
  EXPECT_EQ('T', syms["main"]);
  EXPECT_EQ('U', syms["Wait"]);
  EXPECT_NE(0, syms.count("object_mode"));
  EXPECT_FALSE(testsupport::FileExists(obj + ".part"));
}

TEST(ScriptC, BadScriptFailsWithTheCompilersMessageAndKeepsTheOldObject) {
  testsupport::TempDir dir;
  const std::string src = dir.file("bad.c");
  testsupport::WriteText(src, "int main(void) {\n  return undeclared_name;\n}\n");
  const std::string obj = dir.file("bad.o");
  testsupport::WriteText(obj, "earlier object");
  const ToolRun run = RunTool(src, obj, dir);
  EXPECT_EQ(1, run.status);
  EXPECT_NE(std::string::npos, run.err.find("undeclared_name")) << run.err;
  EXPECT_NE(std::string::npos, run.err.find("程序编译错误")) << run.err;
  EXPECT_EQ("earlier object", testsupport::ReadText(obj));
  EXPECT_FALSE(testsupport::FileExists(obj + ".part"));
}

TEST(ScriptC, MissingSourceOrArgumentsFail) {
  testsupport::TempDir dir;
  EXPECT_EQ(1, RunTool(dir.file("none.c"), dir.file("none.o"), dir).status);
  EXPECT_FALSE(testsupport::FileExists(dir.file("none.o")));
}

// The build's outputs for the display scripts: each script's own functions
// defined, the host's, the window system's, OpenGL's and GLU's left undefined.
struct Built {
  const char* name;
  std::vector<const char*> defined;
};

class BuiltScript : public testing::TestWithParam<Built> {};

TEST_P(BuiltScript, IsConvertedToGbkAndCompiledToItsObject) {
  const std::string name = GetParam().name;
  const std::string source = testsupport::ReadText(std::string(TALVERO_SOURCE_DIR) + "/scripts/" + name + ".c");
  if (source.empty()) GTEST_SKIP() << "scripts/" << name << ".c is not in this tree";
  const std::string gbk = testsupport::ReadText(std::string(TALVERO_BUILD_DIR) + "/Script/" + name + ".c");
  EXPECT_EQ(plat::gbk_encode(source), gbk);
  EXPECT_NE(gbk, source) << "the script holds Chinese texts, so the bytes differ";
  std::string obj = name;
  for (char& c : obj)
    if (c == '_') c = '-';
  const auto syms = Symbols(std::string(TALVERO_BUILD_DIR) + "/lib/" + obj + ".o");
  ASSERT_FALSE(syms.empty());
  for (const char* own : GetParam().defined) {
    ASSERT_NE(0, syms.count(own)) << own;
    EXPECT_EQ('T', syms.at(own)) << own;
  }
  for (const char* host : {"CreateComponentEx", "GetProperty", "Wait", "ClearVclControls", "GetDC",
                           "wglCreateContext", "wglMakeCurrent", "SwapBuffers", "auxDIBImageLoadA",
                           "glBegin", "glOrtho", "gluUnProject"}) {
    ASSERT_NE(0, syms.count(host)) << host;
    EXPECT_EQ('U', syms.at(host)) << host;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, BuiltScript,
    testing::Values(Built{"scope_monitor",
                          {"main", "MainFormClose", "OnTerminate", "RecvSerialData", "CapUdpData",
                           "CapTcpData", "AddWaveDataByte", "AddWaveDataBuf", "BuildFont", "KillFont",
                           "glPrint", "DrawGLScene", "DrawRectangDataWave", "DrawCube", "glDrawCube",
                           "DrawMouseCursor", "DrawFpsInfo"}},
                    Built{"scope_dashboard", {"main", "MainFormClose", "OnTerminate", "DrawGLScene"}}),
    [](const testing::TestParamInfo<Built>& i) { return std::string(i.param.name); });

}  // namespace
