// Script functions bound to control events: the argument lists, timers, the
// generic events, the slot limit, re-binding, and what a release undoes.
#include <QTimer>

#include "tests/script/script_fixture.h"

namespace scripttest {
namespace {

const char* kDecl =
    "void TestNote(long long v); void TestPump(int ms); void TestClose(int form);"
    "void TestRelease(void);\n"
    "int CreateComponent(int parent, char *kind);\n"
    "int SetProperty(int c, char *name, void *value);\n";

std::string with(const std::string& body) { return std::string(kDecl) + body; }

TEST_F(ScriptTest, KeyAndMouseHandlersGetTheirArgumentLists) {
  Ttcc* h = Run(win[0], with(
      "int e;\n"
      "void down(int s, int *key, int shift){ TestNote(s == e); TestNote(*key); TestNote(shift & 0xff); *key = 0; }\n"
      "void press(int s, int *ch){ TestNote(*ch); *ch = 'Z'; }\n"
      "void mdown(int s, int button, int shift, int x, int y){ TestNote(button & 0xff); TestNote(shift & 0xff); TestNote(x); TestNote(y); }\n"
      "void mmove(int s, int shift, int x, int y){ TestNote(shift & 0xff); TestNote(x * 1000 + y); }\n"
      "void wheel(int s, int shift, int delta, int *pos, int *handled){ TestNote(delta); TestNote(pos[0]); TestNote(pos[1]); *handled = 1; }\n"
      "int main(){ e = CreateComponent(0, \"edit\"); SetProperty(e, \"OnKeyDown\", down);"
      " SetProperty(e, \"onkeypress\", press); SetProperty(e, \"OnMouseDown\", mdown);"
      " SetProperty(e, \"OnMouseMove\", mmove); SetProperty(e, \"OnMouseWheel\", wheel);"
      " TestNote(e); return 0; }"));
  ASSERT_NE(h, nullptr);
  auto* edit = dynamic_cast<plat::Edit*>(Noted(0));
  ASSERT_NE(edit, nullptr);
  EXPECT_EQ(h->BindingsInUse(), 5);
  seen() = Seen();
  uint16_t key = 65;
  edit->OnKeyDown(edit, key, plat::ssShift | plat::ssCtrl);
  EXPECT_EQ(key, 0) << "the cell is read back";
  char16_t ch = u'a';
  edit->OnKeyPress(edit, ch);
  EXPECT_EQ(ch, u'Z');
  edit->OnMouseDown(edit, plat::mbRight, plat::ssLeft, 7, 9);
  edit->OnMouseMove(edit, plat::ssAlt, 3, 4);
  bool handled = false;
  edit->OnMouseWheel(edit, 0, -120, QPoint(5, 6), handled);
  EXPECT_TRUE(handled);
  EXPECT_EQ(seen().notes, (std::vector<long long>{1, 65, plat::ssShift | plat::ssCtrl, 'a', 1,
                                                   plat::ssLeft, 7, 9, plat::ssAlt, 3004, -120, 5,
                                                   6}));
  delete edit;
}

TEST_F(ScriptTest, TwoTimersBothFireAndTagChangesNothing) {
  Ttcc* h = Run(win[0], with(
      "int a, b;\n"
      "void tick(int s){ TestNote(s == a ? 1 : s == b ? 2 : 0); }\n"
      "int main(){ a = CreateComponent(0, \"timer\"); b = CreateComponent(0, \"timer\");"
      " SetProperty(a, \"Interval\", 5); SetProperty(b, \"Interval\", 5);"
      " SetProperty(a, \"OnTimer\", tick); SetProperty(b, \"OnTimer\", tick);"
      " SetProperty(a, \"Tag\", 12345); TestNote(a); TestNote(b); return 0; }"));
  ASSERT_NE(h, nullptr);
  plat::Component* a = Noted(0);
  plat::Component* b = Noted(1);
  seen() = Seen();
  auto has = [](long long v) {
    for (long long n : seen().notes)
      if (n == v) return true;
    return false;
  };
  EXPECT_TRUE(testsupport::PumpUntil([&] { return has(1) && has(2); }, 5000));
  EXPECT_FALSE(has(0));
  EXPECT_EQ(a->Tag, 12345) << "the function is kept by its binding, not in Tag";
  delete a;
  delete b;
}

TEST_F(ScriptTest, OneGenericHandlerPerComponentTheLastWins) {
  Ttcc* h = Run(win[0], with(
      "void resized(int s){ TestNote(1); } void painted(int s){ TestNote(2); }\n"
      "int main(){ int p = CreateComponent(0, \"paintbox\"); SetProperty(p, \"OnResize\", resized);"
      " SetProperty(p, \"OnPaint\", painted); TestNote(p); return 0; }"));
  ASSERT_NE(h, nullptr);
  auto* p = dynamic_cast<plat::PaintBox*>(Noted(0));
  ASSERT_NE(p, nullptr);
  seen() = Seen();
  EXPECT_FALSE(p->OnResize) << "the earlier generic event was unbound";
  ASSERT_TRUE(p->OnPaint);
  p->OnPaint(p);
  EXPECT_EQ(seen().notes, (std::vector<long long>{2}));
  EXPECT_EQ(h->BindingsInUse(), 1);
  delete p;
}

TEST_F(ScriptTest, SlotsAreLimitedAndComeBack) {
  Ttcc* h = Run(win[0], with(
      "void click(int s){ TestNote(s); }\n"
      "int main(){ int i, b = CreateComponent(0, \"button\"); SetProperty(b, \"OnClick\", click);"
      " SetProperty(b, \"OnClick\", click); TestNote(b);\n"
      " for (i = 0; i < 1024; i++) { int c = CreateComponent(0, \"button\");"
      " SetProperty(c, \"OnClick\", click); TestNote(c); } return 0; }"));
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(seen().notes.size(), 1025u);
  EXPECT_EQ(boxes, (std::vector<QString>{QStringLiteral("Get code memory error!")}))
      << "binding the 1025th";
  EXPECT_EQ(h->BindingsInUse(), 1024) << "binding an event twice keeps one slot";
  auto* last = dynamic_cast<plat::Button*>(Noted(1024));
  EXPECT_FALSE(last->OnClick) << "left unbound";
  // A destroyed component's slot comes back at once.
  delete Noted(1);
  EXPECT_EQ(h->BindingsInUse(), 1023);
  for (size_t i = 0; i < seen().notes.size(); ++i) delete Noted(i);
}

TEST_F(ScriptTest, RebindingInsideItsOwnHandlerKeepsItRunning) {
  Ttcc* h = Run(win[0], with(
      "void second(int s){ TestNote(2); }\n"
      "void first(int s){ int i; SetProperty(s, \"OnClick\", second); for (i = 0; i < 3; i++) TestNote(10 + i); }\n"
      "int main(){ int b = CreateComponent(0, \"button\"); SetProperty(b, \"OnClick\", first);"
      " TestNote(b); return 0; }"));
  ASSERT_NE(h, nullptr);
  auto* b = dynamic_cast<plat::Button*>(Noted(0));
  seen() = Seen();
  b->Click();
  b->Click();
  EXPECT_EQ(seen().notes, (std::vector<long long>{10, 11, 12, 2}));
  EXPECT_EQ(h->BindingsInUse(), 1);
  delete b;
}

TEST_F(ScriptTest, AReleasedScriptsControlsCallNothing) {
  Ttcc* h = Run(win[0], with(
      "void click(int s){ TestNote(1); }\n"
      "int main(){ int b = CreateComponent(0, \"button\"); SetProperty(b, \"OnClick\", click);"
      " TestNote(b); return 0; }"));
  ASSERT_NE(h, nullptr);
  auto* b = dynamic_cast<plat::Button*>(Noted(0));
  // Run again in the window: the old host goes, its bindings with it.
  ASSERT_NE(Run(win[0], with("int main(){ return 0; }")), nullptr);
  EXPECT_FALSE(b->OnClick);
  seen() = Seen();
  b->Click();
  EXPECT_TRUE(seen().notes.empty());
  delete b;
}

TEST_F(ScriptTest, StopWhileMainRunsANestedLoop) {
  Ttcc* h = NewHost(win[0]);
  QTimer::singleShot(20, [&] {
    h->DoOnTerminate();
    Ttcc* host = win[0].main;
    win[0].main = nullptr;
    script::ReleaseScriptHost(host);
  });
  h->RunScript(with("int stop;\nvoid OnTerminate(void){ stop = 1; TestNote(1); }\n"
                    "int main(){ int n = 0; while (!stop && n < 500) { TestPump(5); n++; }"
                    " TestNote(2); return 0; }"),
               false, "");
  EXPECT_EQ(seen().notes, (std::vector<long long>{1, 2}));
  EXPECT_FALSE(script::HostAlive(h)) << "freed once main returned";
}

TEST_F(ScriptTest, AFormClosedFromItsOwnTimerGoesAfterTheCall) {
  Ttcc* h = Run(win[0], with(
      "int f, t, n;\n"
      "void tick(int s){ n++; if (n == 1) { TestClose(f); TestPump(5); TestNote(s == t); } }\n"
      "int main(){ f = CreateComponent(0, \"form\"); t = CreateComponent(f, \"timer\");"
      " SetProperty(t, \"Interval\", 5); SetProperty(t, \"OnTimer\", tick); TestNote(f); TestNote(t);"
      " return 0; }"));
  ASSERT_NE(h, nullptr);
  const uint64_t form = Noted(0)->Id(), timer = Noted(1)->Id();
  EXPECT_TRUE(testsupport::PumpUntil([&] { return !plat::Component::Alive(form); }, 5000));
  EXPECT_FALSE(plat::Component::Alive(timer));
  EXPECT_EQ(seen().notes.size(), 3u);
  EXPECT_EQ(seen().notes.back(), 1) << "the handler finished with its timer alive";
}

}  // namespace
}  // namespace scripttest
