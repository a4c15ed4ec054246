// A fault inside script code ends that call, shows its kind and offset, stops
// the script, and the program goes on: from main, from an event and from a
// control's handler.
#include "tests/script/script_fixture.h"

namespace scripttest {
namespace {

const char* kDecl =
    "void TestNote(long long v); int CreateButton(int parent);"
    "int SetProperty(int c, char *name, void *value);\n"
    "int zero; int *nowhere;\n";

TEST_F(ScriptTest, AFaultInScriptCodeEndsTheCallAndStopsTheScript) {
  script::InstallFaultHandlers();
  if (!script::FaultHandlersActive())
    GTEST_SKIP() << "the sanitizer keeps the fault signals; script faults are not caught here";
  struct Fault {
    const char* name;
    const char* statement;
    const char* signal;
  };
  const Fault faults[] = {
      {"null write", "*nowhere = 1;", "SIGSEGV"},
      {"divide by zero", "TestNote(10 / zero);", "SIGFPE"},
  };
  enum From { kMain, kEvent, kHandler };
  for (const Fault& f : faults) {
    for (From from : {kMain, kEvent, kHandler}) {
      SCOPED_TRACE(std::string(f.name) + " from " + std::to_string(int(from)));
      boxes.clear();
      seen() = Seen();
      win[0].stops_after_fault = 0;
      const std::string bad = std::string("{ TestNote(1); ") + f.statement + " TestNote(2); }";
      std::string source = kDecl;
      if (from == kMain) {
        source += "int main()" + bad.substr(0, bad.size() - 1) + " return 0; }";
      } else if (from == kEvent) {
        source += "void BeforeSend(void)" + bad + "\nint main(){ return 0; }";
      } else {
        source += "void click(int sender)" + bad +
                  "\nint main(){ int b = CreateButton(0); SetProperty(b, \"OnClick\", click);"
                  " TestNote(b); return 0; }";
      }
      Ttcc* h = Run(win[0], source);
      ASSERT_NE(h, nullptr);
      plat::Button* button = nullptr;
      if (from == kEvent) {
        h->DoBeforeSend();
      } else if (from == kHandler) {
        ASSERT_EQ(seen().notes.size(), 1u);
        button = dynamic_cast<plat::Button*>(Noted(0));
        ASSERT_NE(button, nullptr);
        seen().notes.clear();
        button->Click();
      }
      EXPECT_EQ(seen().notes, (std::vector<long long>{1})) << "the call ended at the fault";
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_TRUE(boxes[0].contains(QString::fromLatin1(f.signal))) << boxes[0].toStdString();
      EXPECT_TRUE(boxes[0].contains(QStringLiteral("0x"))) << boxes[0].toStdString();
      EXPECT_EQ(win[0].stops_after_fault, 1);
      EXPECT_TRUE(h->Faulted());
      EXPECT_EQ(h->ActiveCalls, 0);
      // No further calls into a faulted script.
      h->DoBeforeSend();
      if (button) button->Click();
      EXPECT_EQ(seen().notes.size(), 1u);
      EXPECT_EQ(boxes.size(), 1u);
      delete button;
      // The window still runs scripts.
      seen() = Seen();
      ASSERT_NE(Run(win[0], std::string(kDecl) + "int main(){ TestNote(7); return 0; }"), nullptr);
      EXPECT_EQ(seen().notes, (std::vector<long long>{7}));
    }
  }
}

TEST_F(ScriptTest, APreProcessEndedByAFaultGivesNothingToSend) {
  script::InstallFaultHandlers();
  if (!script::FaultHandlersActive())
    GTEST_SKIP() << "the sanitizer keeps the fault signals; script faults are not caught here";
  Ttcc* h = NewHost(win[1], true);
  char out[300];
  int32_t len = 300;
  EXPECT_FALSE(h->RunPreProcessScript(
      std::string(kDecl) + "int PreProcess(char *i, int n, char *o, int *l){ *l = 2; return 10 / zero; }",
      "ab", 2, out, len));
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_TRUE(boxes[0].contains(QStringLiteral("SIGFPE")));
  EXPECT_EQ(win[1].stops_after_fault, 1);
}

TEST_F(ScriptTest, TheFaultOffsetIsTheInstructionsPlaceInTheCode) {
  script::InstallFaultHandlers();
  if (!script::FaultHandlersActive())
    GTEST_SKIP() << "the sanitizer keeps the fault signals; script faults are not caught here";
  Ttcc* h = Run(win[0], std::string(kDecl) + "int main(){ *nowhere = 5; return 0; }");
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(boxes.size(), 1u);
  const QString box = boxes[0];
  const qsizetype at = box.indexOf(QStringLiteral("0x"));
  ASSERT_GE(at, 0);
  bool ok = false;
  const qulonglong offset = box.mid(at + 2).toULongLong(&ok, 16);
  EXPECT_TRUE(ok) << box.toStdString();
  EXPECT_GT(offset, 0u);
  EXPECT_LT(offset, qulonglong(h->CodeSize));
}

}  // namespace
}  // namespace scripttest
