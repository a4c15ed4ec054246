// The host functions in the program's windows: the tables, script code calling
// them, the sends at a pty peer, the copy rules, the utilities.
#include <sys/stat.h>
#include <utime.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <QClipboard>
#include <QGuiApplication>
#include <QProcess>
#include <set>

#include "commwin/host_functions.h"
#include "commwin/script_adapter.h"
#include "platform/files/ini.h"
#include "platform/text/gbk.h"
#include "platform/ui/hex_editor.h"
#include "platform/ui/splitter.h"
#include "platform/ui/std_ctrls.h"
#include "platform/ui/text_view.h"
#include "platform/ui/syn_memo.h"
#include "ports/link_port.h"
#include "script/host_table.h"
#include "script/host_utils.h"
#include "script/tcc_host.h"
#include "tests/app/app_fixture.h"
#include "tests/support/files.h"
#include "tests/support/pty_pair.h"
#include "tests/support/scoped.h"

namespace apptest {
namespace {

using commwin::Tmainfm;

// The prototypes the test scripts use.
const char* kPrologue =
    "int printf(char *f, ...);\n"
    "int PrintfToCommWin(char *f, ...);\n"
    "int GetDateStr(char *buf, int size);\n"
    "int IntToStr(int v, char *buf, int size);\n"
    "int StrToInt(char *s);\n"
    "int HexStrToInt(char *s);\n"
    "int GetFileWriteTime(char *fn, char *buf, int size);\n"
    "int Wait(int ms);\n"
    "int Sleep(int ms);\n"
    "int WinExec(char *s);\n"
    "int GetExeDir(char *buf, int size);\n"
    "int GetIniString(char *s, char *k, char *buf, int size);\n"
    "int SaveIniString(char *s, char *k, char *v);\n"
    "int SendByte(int b);\n"
    "int SendString(char *s);\n"
    "int SendBuffer(char *d, int n);\n"
    "int SendHexString(char *s);\n"
    "int SendStringThrougWin(char *s, int n);\n"
    "int SetParity(int v);\n"
    "int ShowDispMode(int i);\n"
    "int SetCommType(int t);\n"
    "int ZModemSendFile(char *s, int wait);\n"
    "int ShowProtocolWin();\n"
    "int SetMenuItemText(int i, char *s);\n"
    "int ShowCodeWin();\n"
    "int CloseCodeWin();\n"
    "int GetFlashMovieWidth(int c);\n"
    "int CreateComponent(int p, char *k);\n"
    "int GetWinHandle(int c);\n"
    "int GetFormHandle(int c);\n"
    "int StringsAdd(int c, char *s);\n"
    "int GetLineCount(int c);\n"
    "int SetHexEditorDataList(int idx, char *d, int n);\n"
    "int GetHexEditorDat(int idx);\n"
    "int GetInputWinText(char *buf, int size);\n"
    "int GetInputWinLineStr(char *buf, int size, int i);\n"
    "int GetInputWinLineCount();\n"
    "int ClearOutputWin();\n"
    "int GetClipboardText(char *b, int n);\n";

class HostFunctionsTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    commwin::InstallScriptHost();
  }
  // Runs main's body in the window; the lines of its output pane.
  QStringList Run(Tmainfm* w, const std::string& body, const std::string& globals = {}) {
    w->mmoLuaOutput->Lines()->Clear();
    w->RunScriptText(std::string(kPrologue) + globals + "int main(){" + body + " return 0; }\n");
    QStringList out;
    for (int i = 0; i < w->mmoLuaOutput->Lines()->Count(); ++i)
      out << w->mmoLuaOutput->Lines()->Get(i);
    return out;
  }
  std::string Line(Tmainfm* w, const std::string& body) {
    const QStringList l = Run(w, body);
    return l.isEmpty() ? std::string("<none>") : l.join(QStringLiteral("|")).toStdString();
  }
  const void* Address(const char* name) {
    for (const auto& s : script::HostTable(false))
      if (std::string(s.name) == name) return s.address;
    return nullptr;
  }
};

// ---- tables ----

const std::set<std::string> kMainOnly = {
    "SendByteThrougWin", "SendStringThrougWin", "SendBufferThrougWin", "SendHexStringThrougWin",
    "SetParity", "ReopenComPort", "AutoSetVclWinWidth", "AutoSetVclWinHeight",
    "AutoSetVclWinSize", "GetInputWinLineCount", "GetInputWinLineStr", "AddLineText",
    "GetLineText", "GetLineCount", "GetFlashMovieWidth", "GetFlashMovieHeight", "ShellExecute"};

// The OpenGL binding's names, for main scripts only.
const std::set<std::string> kGlNames = {
    "GetDC", "ReleaseDC", "ChoosePixelFormat", "SetPixelFormat", "wglCreateContext",
    "wglMakeCurrent", "wglDeleteContext", "SwapBuffers", "CreateFontA", "SelectObject",
    "DeleteObject", "wglUseFontBitmapsA", "auxDIBImageLoadA"};

TEST_F(HostFunctionsTest, TheTablesHoldEveryNameOnce) {
  const auto main = commwin::HostFunctionNames(false);
  const auto pre = commwin::HostFunctionNames(true);
  EXPECT_EQ(script::HostTable(false).size(), 16u + 125u + kGlNames.size());
  EXPECT_EQ(main.size(), 125u + kGlNames.size());
  EXPECT_EQ(pre.size(), 108u);
  EXPECT_EQ(std::set<std::string>(main.begin(), main.end()).size(), main.size()) << "no name twice";
  std::set<std::string> missing(main.begin(), main.end());
  for (const auto& n : pre) missing.erase(n);
  for (const auto& n : kGlNames) EXPECT_EQ(missing.erase(n), 1u) << n;
  EXPECT_EQ(missing, kMainOnly);
  for (const auto& s : script::HostTable(false)) EXPECT_NE(s.address, nullptr) << s.name;
  // The registered spellings bind, not those of the prototype list.
  for (const char* name : {"GetGuiWin", "ShowMessage", "WinExec", "GetNodeParent", "Update",
                           "SendUdpBuffer", "AddPrtclDetailNode", "AddPrtclDataNode",
                           "ShowProtocolWin", "GetPathName", "GetNextSibing", "ExplandAllTreeNode"})
    EXPECT_NE(Address(name), nullptr) << name;
  for (const char* name : {"GetGuiWindow", "tccShowMessage", "Win_Exec", "GetParent", "tccUpdate",
                           "SendUdpData", "AddPrtclNodeDetail", "AddPrtclNodeData",
                           "ShowProtocolWindow", "tccGetPathName"})
    EXPECT_EQ(Address(name), nullptr) << name;
  EXPECT_EQ(Address("StringsAdd"), Address("AddLineText"));
  EXPECT_EQ(Address("CloseInputWin"), Address("CloseOutputWin"));
}

TEST_F(HostFunctionsTest, WithoutACallingScriptWindowFunctionsDoNothing) {
  Start();
  Tmainfm* w = app::mainfm();
  w->mmoLuaOutput->Lines()->Clear();
  auto printf_fn = reinterpret_cast<int (*)(const char*, ...)>(Address("printf"));
  auto hex_fn = reinterpret_cast<int (*)(const char*)>(Address("SendHexString"));
  auto clear_fn = reinterpret_cast<int (*)()>(Address("ClearCommWin"));
  EXPECT_EQ(printf_fn("x"), 0);
  EXPECT_EQ(hex_fn("41"), 1);
  EXPECT_EQ(clear_fn(), 0);
  EXPECT_EQ(w->mmoLuaOutput->Lines()->Count(), 0);
}

// ---- script code in a window ----

TEST_F(HostFunctionsTest, PrintfFormatsRealArgumentsAndCutsAtAThousand) {
  Start();
  Tmainfm* w = app::mainfm();
  EXPECT_EQ(Line(w, "printf(\"%d %s\", 5, \"x\");"), "5 x");
  EXPECT_EQ(Line(w, "printf(\"%.2f|%c|%x|%lld\", 1.5, 65, 255, 1234567890123LL);"),
            "1.50|A|ff|1234567890123");
  const QStringList l = Run(w, "printf(\"%1500d\", 7);");
  ASSERT_EQ(l.size(), 1);
  EXPECT_EQ(l[0].size(), 1000);
  EXPECT_EQ(Line(w, "char b[4] = {'a', 0, 'b', 0}; printf(\"%s%c%s\", b, 0, \"zz\");"), "a");
  // PrintfToCommWin goes to the data view.
  Run(w, "PrintfToCommWin(\"v=%d\", 42);");
  w->tmNextLine1Timer();
  EXPECT_TRUE(w->mmoData->Text().contains(QStringLiteral("v=42"))) << w->mmoData->Text().toStdString();
}

struct CopyCase {
  const char* body;
  const char* expected;
};

TEST_F(HostFunctionsTest, CopyRulesCutAndTerminateAsSized) {
  Start();
  Tmainfm* w = app::mainfm();
  // Each body prints the result, then the buffer's bytes as numbers up to 12.
  const std::string dump =
      "printf(\"%d:%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d\", r, b[0]!='#', b[1]!='#', b[2]!='#', "
      "b[3]!='#', b[4]!='#', b[5]=='#'?1:b[5]==0?0:2, b[6]!='#', b[7]!='#', b[8]!='#', b[9]!='#', "
      "b[10]=='#'?1:b[10]==0?0:2, b[11]=='#');";
  const CopyCase cases[] = {
      // Rule A: five characters, no terminator.
      {"r = GetDateStr(b, 5);", "5:1,1,1,1,1,1,0,0,0,0,1,1"},
      // Rule A: ten characters and a terminator.
      {"r = GetDateStr(b, 11);", "10:1,1,1,1,1,2,1,1,1,1,0,1"},
      {"r = GetDateStr(b, 0);", "0:0,0,0,0,0,1,0,0,0,0,1,1"},
      {"r = GetDateStr(b, -1);", "0:0,0,0,0,0,1,0,0,0,0,1,1"},
      {"r = IntToStr(-12, b, 3);", "3:1,1,1,0,0,1,0,0,0,0,1,1"},
  };
  for (const CopyCase& c : cases) {
    const std::string body =
        std::string("char b[12]; int r; int i; for (i = 0; i < 12; ++i) b[i] = '#'; ") + c.body +
        dump;
    EXPECT_EQ(Line(w, body), c.expected) << c.body;
  }
  EXPECT_EQ(Line(w, "printf(\"%d\", GetDateStr(0, 5));"), "0") << "a null buffer";
  EXPECT_EQ(Line(w, "char b[12]; GetDateStr(b, 11); printf(\"%s\", b);").size(), 10u);
}

TEST_F(HostFunctionsTest, NumbersFromTexts) {
  struct Case {
    const char* text;
    bool hex;
    int value;
    bool ok;
  } cases[] = {{" 0x1f ", false, 31, true}, {"1f", true, 31, true}, {"1f", false, 0, false},
               {"-12", false, -12, true},   {"$FF", false, 255, true}, {"0xFFFFFFFF", false, -1, true},
               {"", false, 0, false},       {"2147483648", false, 0, false}, {"0X1F", true, 31, true}};
  for (const Case& c : cases) {
    try {
      EXPECT_EQ(script::ScriptStrToInt(c.text, c.hex), c.value) << c.text;
      EXPECT_TRUE(c.ok) << c.text;
    } catch (const std::exception&) {
      EXPECT_FALSE(c.ok) << c.text;
    }
  }
  Start();
  Tmainfm* w = app::mainfm();
  EXPECT_EQ(Line(w, "printf(\"%d %d\", StrToInt(\" 0x1f \"), HexStrToInt(\"1f\"));"), "31 31");
  messages.clear();
  EXPECT_EQ(Line(w, "printf(\"%d\", StrToInt(\"1f\"));"), "0");
  ASSERT_EQ(messages.size(), 1u) << "the conversion error in a box";
  EXPECT_TRUE(messages[0].contains(QStringLiteral("1f")));
}

TEST_F(HostFunctionsTest, FileWriteTimeIsLocalWithEvenSeconds) {
  const std::string f = Home() + "/t.txt";
  std::ofstream(f) << "x";
  struct tm tm {};
  tm.tm_year = 2021 - 1900;
  tm.tm_mon = 2;
  tm.tm_mday = 4;
  tm.tm_hour = 5;
  tm.tm_min = 6;
  tm.tm_sec = 7;
  tm.tm_isdst = -1;
  utimbuf times{mktime(&tm), mktime(&tm)};
  ASSERT_EQ(utime(f.c_str(), &times), 0);
  EXPECT_EQ(script::FileWriteTimeText(f), "2021-03-04 05:06:06");
  EXPECT_EQ(script::FileWriteTimeText(f + ".missing"), "1899-12-30 00:00:00");
  Start();
  EXPECT_EQ(Line(app::mainfm(), "char b[40]; GetFileWriteTime(\"nofile\", b, 40); printf(\"%s\", b);"),
            "1899-12-30 00:00:00");
}

TEST_F(HostFunctionsTest, UserParamIniKeepsGbkAndRefusesBadNames) {
  Start();
  Tmainfm* w = app::mainfm();
  const std::string gbk = plat::gbk_encode("值");
  EXPECT_EQ(Line(w, "char b[20]; SaveIniString(\"s\", \"k\", \"" + gbk +
                        "\"); printf(\"%d:%s\", GetIniString(\"s\", \"k\", b, 20), b);"),
            "2:" + std::string("值"));
  plat::IniFile ini(script::UserParamPath());
  EXPECT_EQ(ini.ReadString("s", "k"), "值");
  EXPECT_NE(testsupport::ReadText(script::UserParamPath()).find(gbk), std::string::npos);
  messages.clear();
  Run(w, "SaveIniString(\"s\", \"a=b\", \"1\");");
  EXPECT_EQ(messages.size(), 1u) << "a key with '=' is refused";
  EXPECT_FALSE(plat::IniFile(script::UserParamPath()).ValueExists("s", "a=b"));
  messages.clear();
  EXPECT_EQ(Line(w, "printf(\"%d\", GetIniString(\"s\", \"k\", 0, 20));"), "0");
  EXPECT_EQ(messages.size(), 2u) << "a bad buffer: two boxes";
}

TEST_F(HostFunctionsTest, WinExecStartsArgumentVectorsInTheProgramFolder) {
  Start();
  Tmainfm* w = app::mainfm();
  EXPECT_EQ(Line(w, "printf(\"%d\", WinExec(\"touch \\\"a b\\\" c;touch\"));"), "1");
  EXPECT_TRUE(wait_for([&] { return std::filesystem::exists(Home() + "/a b"); }));
  EXPECT_TRUE(wait_for([&] { return std::filesystem::exists(Home() + "/c;touch"); }))
      << "no shell reads the line";
  EXPECT_FALSE(std::filesystem::exists(Home() + "/c"));
  const QStringList l = Run(w, "printf(\"%d\", WinExec(\"/no/such/program\"));");
  ASSERT_EQ(l.size(), 2);
  EXPECT_TRUE(l[0].startsWith(QStringLiteral("WinExec:")));
  EXPECT_EQ(l[1], QStringLiteral("0"));
}

TEST_F(HostFunctionsTest, WaitServesMessagesAndSleepBlocks) {
  Start();
  Tmainfm* w = app::mainfm();
  bool served = false;
  QMetaObject::invokeMethod(qApp, [&] { served = true; }, Qt::QueuedConnection);
  EXPECT_EQ(Line(w, "printf(\"%d %d %d\", Wait(0), Sleep(0), Sleep(-5));"), "0 1 1");
  EXPECT_TRUE(served) << "Wait(0) serves what is pending";
}

// The stop command while main waits: the host's release waits for main to
// return; main goes on without a window (its printf shows nothing).
TEST_F(HostFunctionsTest, TheStopCommandInsideWait) {
  Start();
  Tmainfm* w = app::mainfm();
  QMetaObject::invokeMethod(qApp, [this] { frame->N6Click(); }, Qt::QueuedConnection);
  const QStringList l = Run(w, "printf(\"before\"); Wait(100); printf(\"after\");");
  EXPECT_EQ(l, QStringList({QStringLiteral("before")}));
  EXPECT_EQ(w->MainScript, nullptr);
  EXPECT_TRUE(messages.empty());
}

// The code pane and Flash functions have nothing to act on: 0.
TEST_F(HostFunctionsTest, CodePaneAndFlashFunctionsGiveZero) {
  Start();
  Tmainfm* w = app::mainfm();
  EXPECT_EQ(Line(w, "printf(\"%d %d %d\", ShowCodeWin(), CloseCodeWin(), GetFlashMovieWidth(5));"),
            "0 0 0");
}

TEST_F(HostFunctionsTest, ControlsHandlesAndTheHexEditor) {
  Start();
  Tmainfm* w = app::mainfm();
  EXPECT_EQ(Line(w, "int c = CreateComponent(0, \"form\"); int b = CreateComponent(c, \"combobox\");"
                    "int l = CreateComponent(c, \"label\"); StringsAdd(b, \"a\"); StringsAdd(b, \"b\");"
                    "printf(\"%d %d %d %d\", GetLineCount(b), GetWinHandle(b) == b, GetWinHandle(l),"
                    " GetFormHandle(l) == l);"),
            "2 1 0 1");
  w->MPHexEditor->SetData(QByteArray("12345"));
  EXPECT_EQ(Line(w, "char d[4] = {9, 8, 7, 6}; SetHexEditorDataList(10, d, 4);"
                    "printf(\"%d %d %d\", GetHexEditorDat(13), GetHexEditorDat(14), GetHexEditorDat(-1));"),
            "6 0 0");
  EXPECT_EQ(w->MPHexEditor->DataSize(), 14);
  Run(w, "char d[1]; SetHexEditorDataList(2147483647, d, 4);");
  EXPECT_EQ(w->MPHexEditor->DataSize(), 14) << "growth past the editor's limit is refused";
}

// Functions of the window checked by what they change.
TEST_F(HostFunctionsTest, WindowFunctionsAct) {
  Start();
  Tmainfm* w = app::mainfm();
  struct Case {
    const char* call;
    std::function<void()> before;
    std::function<bool()> acted;
  } cases[] = {
      {"ClearCommWin()", [&] { w->DisplayLine(QStringLiteral("old")); },
       [&] { return !w->mmoData->Lines()->Text().contains(QStringLiteral("old")); }},
      {"CloseInputWin()", {}, [&] { return w->cxSplitter8->Closed(); }},
      {"OpenInputWin()", {}, [&] { return !w->cxSplitter8->Closed(); }},
      {"CloseOutputWin()", {}, [&] { return w->cxSplitter8->Closed(); }},
      {"ShowLeftTools()", {}, [&] { return !w->cxSplitter1->Closed(); }},
      {"HideLeftTools()", {}, [&] { return w->cxSplitter1->Closed(); }},
      {"ShowRightTools()", {}, [&] { return !w->cxSplitter3->Closed(); }},
      {"HideRightTools()", {}, [&] { return w->cxSplitter3->Closed(); }},
      {"ShowVclWin(150)", {}, [&] { return w->pnlScript->Visible() && w->pnlScript->Height() == 150; }},
      {"HideVclWin()", {}, [&] { return !w->pnlScript->Visible(); }},
      {"ShowOutputWin(0)", {}, [&] { return w->pnlScript->Visible() && w->cxSplitter4->Closed(); }},
      {"PlayWave(\"none.wav\")", {}, [&] { return w->WavFileName == QStringLiteral("none.wav"); }},
      {"SetCommType(1)", {}, [&] { return w->cxCombMode->ItemIndex() == 1; }},
      {"GetAppHandle() == GetFormHandle(GetAppHandle())", {}, [] { return true; }},
  };
  for (const Case& c : cases) {
    if (c.before) c.before();
    const QStringList l = Run(w, std::string("printf(\"%d\", ") + c.call + ");",
                              "int ClearCommWin(); int OpenInputWin(); int CloseInputWin();"
                              "int CloseOutputWin(); int ShowLeftTools(); int HideLeftTools();"
                              "int ShowRightTools(); int HideRightTools(); int ShowVclWin(int h);"
                              "int HideVclWin(); int ShowOutputWin(int w); int PlayWave(char *s);"
                              "int GetAppHandle(); int GetFormHandle(int f);\n");
    EXPECT_EQ(l, QStringList({QStringLiteral("1")})) << c.call;
    EXPECT_TRUE(c.acted()) << c.call;
  }
  // The clipboard's text, copy rule A.
  QGuiApplication::clipboard()->setText(QStringLiteral("clip"));
  EXPECT_EQ(Line(w, "char b[3]; printf(\"%d %.2s\", GetClipboardText(b, 2), b);"), "2 cl");
}

TEST_F(HostFunctionsTest, SendBoxTexts) {
  Start();
  Tmainfm* w = app::mainfm();
  w->combSendData->SetText(QStringLiteral("ab\r\ncd"));
  EXPECT_EQ(Line(w, "char b[20]; int n = GetInputWinText(b, 20);"
                    "printf(\"%d %d\", n, GetInputWinLineCount());"),
            "6 2");
  EXPECT_EQ(Line(w, "char b[20]; GetInputWinLineStr(b, 20, 1); printf(\"%s\", b);"), "cd");
  EXPECT_EQ(Line(w, "char b[20]; printf(\"%d\", GetInputWinLineStr(b, 20, 5));"), "0");
}

// ---- sends at a pty peer ----

class HostSendTest : public HostFunctionsTest {
 protected:
  void OpenPort(Tmainfm* w, int com) {
    w->cbComnum->SetText(QStringLiteral("COM%1").arg(com));
    w->cbComBaud->SetText(QStringLiteral("115200"));
    w->btnOpenClick();
    ASSERT_TRUE(w->com1->Open()) << (messages.empty() ? "" : messages.back().toStdString());
  }
  std::string ReadPeer(testsupport::PtyPair& p, size_t n) {
    std::string out;
    wait_for([&] {
      const auto b = p.Read(n - out.size(), 10);
      out.append(b.begin(), b.end());
      return out.size() >= n;
    });
    return out;
  }
};

TEST_F(HostSendTest, TheFourSendsReachThePeer) {
  testsupport::PtyPair pty;
  testsupport::ScopedEnv env("TALVERO_COM3", pty.slave_path());
  Start();
  Tmainfm* w = app::mainfm();
  OpenPort(w, 3);
  Run(w, "SendByte(0x41); SendString(\"bc\"); char d[3] = {'d', 0, 'e'}; SendBuffer(d, 3);"
         "printf(\"%d\", SendHexString(\"46 47\\r\\n48\"));");
  EXPECT_EQ(ReadPeer(pty, 9), std::string("Abcd\0eFGH", 9));
}

TEST_F(HostSendTest, NumberedWindowsSendThroughTheirOwnLine) {
  testsupport::PtyPair a, b;
  testsupport::ScopedEnv ea("TALVERO_COM3", a.slave_path());
  testsupport::ScopedEnv eb("TALVERO_COM4", b.slave_path());
  Start();
  OpenUpTo(3);
  OpenPort(Win(0), 3);
  OpenPort(Win(1), 4);
  Run(Win(2), "SendStringThrougWin(\"one\", 0); SendStringThrougWin(\"two\", 1);"
              "SendStringThrougWin(\"x\", 8); SendStringThrougWin(\"x\", -1);");
  EXPECT_EQ(ReadPeer(a, 3), "one");
  EXPECT_EQ(ReadPeer(b, 3), "two");
  testsupport::PumpFor(100);
  EXPECT_EQ(a.Pending(), 0);
  EXPECT_EQ(b.Pending(), 0);
}

TEST_F(HostSendTest, RecvSerialDataEchoesThroughTheScript) {
  testsupport::PtyPair pty;
  testsupport::ScopedEnv env("TALVERO_COM3", pty.slave_path());
  Start();
  Tmainfm* w = app::mainfm();
  OpenPort(w, 3);
  Run(w, "", "int SendBuffer(char *d, int n);\n"
             "void RecvSerialData(char *d, int n){ SendBuffer(d, n); }\n");
  ASSERT_TRUE(pty.Write(std::string("ping")));
  EXPECT_EQ(ReadPeer(pty, 4), "ping");
}

#ifdef TALVERO_EXE
// The program with a script on its command line that sets the window up,
// keeps values in UserParam.ini and starts a program.
TEST_F(HostFunctionsTest, TheProgramRunsASetUpScript) {
  std::ofstream(Home() + "/bar.c")
      << "int SetParity(int v); int ShowDispMode(int i); int SetCommType(int t);\n"
         "int SaveIniString(char *s, char *k, char *v); int GetExeDir(char *b, int n);\n"
         "int IntToStr(int v, char *b, int n); int StrToInt(char *s);\n"
         "int GetDateStr(char *b, int n); int WinExec(char *s);\n"
         "int main(){ char b[400]; char n[20]; char d[8];\n"
         "  SetParity(2); ShowDispMode(1); SetCommType(2);\n"
         "  GetExeDir(b, 400); SaveIniString(\"t\", \"dir\", b);\n"
         "  IntToStr(StrToInt(\" 0x1f \"), n, 20); SaveIniString(\"t\", \"num\", n);\n"
         "  GetDateStr(d, 5); d[5] = 0; SaveIniString(\"t\", \"date\", d);\n"
         "  WinExec(\"touch done\"); return 0; }\n";
  QProcess program;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("TALVERO_HOME"), QString::fromStdString(Home()));
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  program.setProcessEnvironment(env);
  program.start(QStringLiteral(TALVERO_EXE), {QStringLiteral("bar.c")});
  ASSERT_TRUE(program.waitForStarted(10000));
  const bool done = wait_for([&] { return std::filesystem::exists(Home() + "/done"); }, 30000);
  program.terminate();
  if (!program.waitForFinished(5000)) program.kill();
  program.waitForFinished(5000);
  ASSERT_TRUE(done) << program.readAllStandardError().toStdString();
  const std::string config = plat::gbk_decode(testsupport::ReadText(Home() + "/config.ini"));
  EXPECT_NE(config.find("parity=偶"), std::string::npos) << config;
  EXPECT_NE(config.find("HexRecv=1"), std::string::npos) << config;
  plat::IniFile params(Home() + "/UserParam.ini");
  EXPECT_EQ(params.ReadString("t", "dir"), Home());
  EXPECT_EQ(params.ReadString("t", "num"), "31");
  const std::string date = params.ReadString("t", "date");
  ASSERT_EQ(date.size(), 5u);
  EXPECT_EQ(date[4], '-');
  EXPECT_TRUE(std::all_of(date.begin(), date.begin() + 4, ::isdigit));
}
#endif

}  // namespace
}  // namespace apptest
