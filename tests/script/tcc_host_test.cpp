// Compilation and run over real libtcc: the failures, main and events, the
// pre-processing entry, object files, the owner of calling code, release while
// the script runs.
#include <QProcess>
#include <filesystem>
#include <fstream>

#include "platform/files/app_dir.h"
#include "tests/script/script_fixture.h"
#include "tests/support/temp_home.h"

namespace scripttest {
namespace {

const char* kDecl =
    "void TestNote(long long v); void TestText(char *s); void TestOwner(void);"
    "void TestRelease(void);\n";

std::string src(const std::string& body) { return std::string(kDecl) + body; }

TEST_F(ScriptTest, FailuresShowTheirBoxAndLeaveNoCode) {
  struct Case {
    const char* name;
    bool pre;
    std::string source;
    const char* box;    // the whole box, or its first line when the compiler's follow
    bool compiler_lines;
  };
  const Case cases[] = {
      {"syntax", false, src("int main( { return 0; }"), "程序编译错误：", true},
      {"undefined function", false, src("int nothere(int); int main(){ return nothere(1); }"),
       "程序链接错误：", true},
      {"no main", false, src("void RecvSerialData(char *d, int n){ TestNote(n); }"),
       "C程序错误：没有main()函数!", false},
      {"pre syntax", true, src("int PreProcess(char *i, int n, char *o, int *m) { return }"),
       "预处理程序编译错误：", true},
      {"pre undefined", true,
       src("int nothere(int); int PreProcess(char *i,int n,char *o,int *m){ return nothere(n); }"),
       "预处理程序链接错误：", true},
      {"no PreProcess", true, src("void BeforeSend(void){ TestNote(1); }"),
       "C程序错误：没有PreProcess()预处理函数!", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    boxes.clear();
    win[0].lines.clear();
    Ttcc* h = NewHost(win[0], c.pre);
    char in[4] = "abc", out[260] = {};
    int32_t out_len = 259;
    if (c.pre) EXPECT_FALSE(h->RunPreProcessScript(c.source, in, 3, out, out_len));
    else h->RunScript(c.source, false, std::string());
    ASSERT_EQ(boxes.size(), 1u);
    if (c.compiler_lines) {
      EXPECT_TRUE(boxes[0].startsWith(U(c.box) + QStringLiteral("\r\n"))) << boxes[0].toStdString();
      EXPECT_FALSE(win[0].lines.empty()) << "the compiler's lines stand in the output pane";
      EXPECT_TRUE(boxes[0].endsWith(plat::gbk_to_qstring(h->ErrorText)));
      EXPECT_FALSE(h->ErrorText.empty());
    } else {
      EXPECT_EQ(boxes[0], U(c.box));
    }
    EXPECT_EQ(h->CodeBlock, nullptr);
    EXPECT_EQ(h->CodeSize, 0);
    EXPECT_EQ(h->CompilerState, nullptr);
    for (void* e : h->EventProcs) EXPECT_EQ(e, nullptr);
    // Its events are not called even when it defines them.
    h->DoRecvSerialData("x", 1);
    h->DoBeforeSend();
    EXPECT_TRUE(seen().notes.empty());
  }
}

TEST_F(ScriptTest, MainRunsOnceAndEventsArriveAfterItReturned) {
  Ttcc* h = Run(win[0], src(
      "int count;\n"
      "void RecvSerialData(unsigned char *d, int n){ TestNote(n); TestNote(d[0]); }\n"
      "void MenuItemClicked(int i){ TestNote(-1); }\n"
      "void MenuItemClick(int i){ TestNote(1000 + i); }\n"
      "void RecvTcpData(unsigned lip, int lp, unsigned pip, int pp, char *d, int n)"
      "{ TestNote(lip & 0xff); TestNote(lip >> 24); TestNote(lp); TestNote(pp); TestNote(n); }\n"
      "int main(){ TestNote(++count); return 0; }\n"));
  ASSERT_NE(h, nullptr);
  EXPECT_TRUE(boxes.empty());
  EXPECT_EQ(seen().notes, (std::vector<long long>{1}));
  EXPECT_NE(h->CodeBlock, nullptr);
  EXPECT_NE(h->CompilerState, nullptr);
  EXPECT_EQ(h->ActiveCalls, 0);
  h->DoRecvSerialData("Z!", 2);
  h->DoMenuItemClick(7);
  // 192.168.1.2 as stored: the first octet is the lowest byte.
  h->DoRecvTcpData(0x0201A8C0u, 1000, 0x0301A8C0u, 80, "abc", 3);
  EXPECT_EQ(seen().notes, (std::vector<long long>{1, 2, 'Z', 1007, 192, 2, 1000, 80, 3}));
  // Stopping raises no event and leaves no code.
  h->StopScript();
  EXPECT_EQ(h->CodeBlock, nullptr);
  EXPECT_EQ(h->CodeSize, 0);
  h->DoRecvSerialData("Z", 1);
  EXPECT_EQ(seen().notes.size(), 9u);
}

TEST_F(ScriptTest, PreProcessFramesTheDataWithinItsCapacity) {
  Ttcc* h = NewHost(win[0], true);
  const std::string text = src(
      "void RecvSerialData(char *d, int n){ TestNote(99); }\n"
      "int PreProcess(unsigned char *in, int n, unsigned char *out, int *len){\n"
      "  int i, sum = 0; TestNote(*len);\n"
      "  out[0] = 0xAA; out[1] = n;\n"
      "  for (i = 0; i < n; i++) { out[2 + i] = in[i]; sum += in[i]; }\n"
      "  out[2 + n] = sum & 0xff; *len = n + 3; return 0; }\n");
  const unsigned char in[] = {1, 2, 3, 250};
  std::vector<unsigned char> out(4 + 256, 0);
  int32_t len = 4 + 256;
  ASSERT_TRUE(h->RunPreProcessScript(text, in, 4, out.data(), len));
  EXPECT_EQ(len, 7);
  EXPECT_EQ(std::vector<unsigned char>(out.begin(), out.begin() + 7),
            (std::vector<unsigned char>{0xAA, 4, 1, 2, 3, 250, 0}));
  EXPECT_EQ(seen().notes, (std::vector<long long>{260})) << "outLen tells the capacity";
  EXPECT_NE(h->EventProcs[script::evRecvSerialData], nullptr) << "filled, never raised here";
}

TEST_F(ScriptTest, CallingCodeFindsItsWindowAndHost) {
  Ttcc* m = Run(win[0], src("void BeforeSend(void){ TestOwner(); } int main(){ TestOwner(); return 0; }"));
  ASSERT_NE(m, nullptr);
  Ttcc* p = NewHost(win[1], true);
  char out[300];
  int32_t len = 300;
  ASSERT_TRUE(p->RunPreProcessScript(
      src("int PreProcess(char *i, int n, char *o, int *l){ TestOwner(); return 0; }"), "ab", 2, out,
      len));
  m->DoBeforeSend();
  ASSERT_EQ(seen().owners.size(), 3u);
  EXPECT_EQ(seen().owners[0], &win[0].form);
  EXPECT_EQ(seen().owners[1], &win[1].form);
  EXPECT_EQ(seen().owners[2], &win[0].form);
  EXPECT_EQ(seen().hosts, (std::vector<Ttcc*>{m, p, m}));
  // Code of a stopped host belongs to nobody.
  const uintptr_t inside = uintptr_t(m->CodeBlock) + 1;
  EXPECT_EQ(script::HostOfAddress(inside), m);
  EXPECT_EQ(script::HostOfAddress(uintptr_t(m->CodeBlock)), nullptr) << "the block's start is out";
  m->StopScript();
  EXPECT_EQ(script::HostOfAddress(inside), nullptr);
  EXPECT_EQ(calls.ScriptOwnerWindow(inside), nullptr);
  // Called from the host's own code: no window.
  TestOwner();
  EXPECT_EQ(seen().owners.back(), nullptr);
}

TEST_F(ScriptTest, ReleaseWhileMainRunsWaitsForItsReturn) {
  Ttcc* h = NewHost(win[0]);
  win[0].main = nullptr;  // the owner dropped it: TestRelease is the release
  h->RunScript(src("int main(){ TestRelease(); TestNote(1); TestNote(2); return 0; }"), false, "");
  EXPECT_EQ(seen().notes, (std::vector<long long>{1, 2})) << "main ran to its end in its code";
  EXPECT_FALSE(script::HostAlive(h)) << "freed when main returned";
  // Released with nothing running: at once.
  Ttcc* g = new Ttcc;
  script::ReleaseScriptHost(g);
  EXPECT_FALSE(script::HostAlive(g));
}

TEST_F(ScriptTest, ObjectModeWritesAnObjectWithHostNamesUndefined) {
  testsupport::TempDir dir;
  const std::string file = dir.file("lib.o");
  Ttcc* h = NewHost(win[0]);
  h->RunScript(src("#ifdef COMPILETOLIB\nint compiled_to_lib;\n#endif\n"
                   "int main(){ int c = CreateComponent(0, \"form\"); TestNote(c); return 0; }"),
               true, file);
  EXPECT_TRUE(boxes.empty()) << (boxes.empty() ? "" : boxes[0].toStdString());
  EXPECT_TRUE(seen().notes.empty()) << "nothing runs";
  EXPECT_EQ(h->CodeBlock, nullptr);
  EXPECT_EQ(h->CompilerState, nullptr);
  QProcess nm;
  nm.start(QStringLiteral("nm"), {QString::fromStdString(file)});
  ASSERT_TRUE(nm.waitForFinished(10000));
  const QString symbols = QString::fromUtf8(nm.readAllStandardOutput());
  for (const char* s : {"U CreateComponent", "U TestNote", "T main", "compiled_to_lib"})
    EXPECT_TRUE(symbols.contains(QString::fromUtf8(s))) << s << "\n" << symbols.toStdString();
  // A folder that is not there: the write fails with the link box.
  Ttcc* g = NewHost(win[0]);
  g->RunScript(src("int main(){ return 0; }"), true, dir.file("missing/lib.o"));
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_TRUE(boxes[0].startsWith(U("程序链接错误：\r\n"))) << boxes[0].toStdString();
}

TEST_F(ScriptTest, ScriptsRunInTheProgramFolderWithLibcAndLibm) {
  Ttcc* h = Run(win[0], src(
      "#include <stdio.h>\n#include <math.h>\n"
      "int main(){ FILE *f = fopen(\"here.txt\", \"w\"); fputs(\"ok\", f); fclose(f);"
      " TestNote((long long)(sqrt(2.0) * 1000)); return 0; }"));
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(seen().notes, (std::vector<long long>{1414}));
  std::ifstream f(plat::AppDir() + "/here.txt");
  std::string s;
  f >> s;
  EXPECT_EQ(s, "ok");
}

TEST_F(ScriptTest, HandlesArePositiveNeverReusedAndChecked) {
  auto* a = new plat::Button;
  auto* t = new plat::Timer;
  const uint32_t ha = script::ui::HandleOf(a), ht = script::ui::HandleOf(t);
  EXPECT_GT(int32_t(ha), 0);
  EXPECT_NE(ha, ht);
  EXPECT_EQ(script::ui::HandleOf(a), ha) << "one handle per object";
  EXPECT_EQ(script::HandleComponent(ha), a);
  EXPECT_EQ(script::HandleComponent(ha, script::KindBit(script::HandleKind::Control)), a);
  EXPECT_EQ(script::HandleComponent(ha, script::KindBit(script::HandleKind::Timer)), nullptr);
  EXPECT_EQ(script::HandleComponent(0), nullptr);
  EXPECT_EQ(script::HandleComponent(0x7FFFFFF0u), nullptr);
  delete a;
  EXPECT_EQ(script::HandleComponent(ha), nullptr) << "dead";
  auto* b = new plat::Button;
  EXPECT_GT(script::ui::HandleOf(b), ht) << "a new object, a new number";
  delete b;
  delete t;
  // The 64-bit word rule.
  struct W {
    uint64_t word;
    bool number;
  };
  for (const W& w : {W{5, true}, W{0xFFFFFFFFu, true}, W{0xFFFFFFFFFFFFFFFFull, true},
                     W{0x00007F0000001000ull, false}, W{0x0000000100000000ull, false}})
    EXPECT_EQ(script::IsNumberWord(w.word), w.number) << std::hex << w.word;
  EXPECT_EQ(script::WordNumber(0xFFFFFFFFu), -1);
}

}  // namespace
}  // namespace scripttest

namespace scripttest {
namespace {

TEST_F(ScriptTest, TheTablesHoldCaptureNamesForMainScriptsOnly) {
  const std::vector<script::HostSymbol> main = script::HostTable(false);
  const std::vector<script::HostSymbol> pre = script::HostTable(true);
  const char* capture[] = {"pcap_findalldevs", "pcap_freealldevs", "pcap_open_live", "pcap_open",
                           "pcap_close",       "pcap_loop",        "pcap_next_ex",   "pcap_lookupnet",
                           "pcap_compile",     "pcap_setfilter",   "pcap_geterr",    "pcap_dump_open",
                           "pcap_dump",        "pcap_sendpacket",  "pcap_setmode",   "pcap_datalink"};
  ASSERT_GE(main.size(), 16u);
  for (size_t i = 0; i < 16; ++i) EXPECT_STREQ(main[i].name, capture[i]);
  auto has = [](const std::vector<script::HostSymbol>& t, const char* n) {
    for (const auto& s : t)
      if (std::string(s.name) == n) return true;
    return false;
  };
  for (const char* n : capture) EXPECT_FALSE(has(pre, n)) << n;
  for (const char* n : {"AddLineText", "GetLineText", "GetLineCount"}) {
    EXPECT_TRUE(has(main, n)) << n;
    EXPECT_FALSE(has(pre, n)) << n;
  }
  for (const char* n : {"CreateComponent", "CreateComponentEx", "SetProperty", "SetPropertyList",
                        "GetProperty", "CreateButton", "CreateLabel", "StringsAdd", "CloseForm",
                        "GetPathName"})
    EXPECT_TRUE(has(pre, n) && has(main, n)) << n;
  // The capture names bind: the Linux library's own and the two shims.
  ASSERT_NE(Run(win[0], src("void *pcap_open(char*, int, int, int, void*, char*);\n"
                            "int pcap_setmode(void *p, int mode);\n"
                            "int main(){ char err[256]; TestNote(pcap_setmode(0, 0));"
                            " TestNote(pcap_open(\"file:///nonexistent.cap\", 65536, 1, 10, 0, err) == 0);"
                            " return 0; }")),
            nullptr);
  EXPECT_EQ(seen().notes, (std::vector<long long>{-1, 1}));
  EXPECT_TRUE(boxes.empty());
}

}  // namespace
}  // namespace scripttest
