// The control factory: kinds, owners and parents, forms of the calling window,
// the property encodings, list-like controls.
#include <cstring>

#include "tests/script/script_fixture.h"

namespace scripttest {
namespace {

const char* kDecl =
    "void TestNote(long long v); void TestClose(int form);\n"
    "int CreateComponent(int parent, char *kind);\n"
    "int CreateComponentEx(int parent, char *kind, ...);\n"
    "int SetPropertyList(int c, ...);\n"
    "int SetProperty(int c, char *name, void *value);\n"
    "long long GetProperty(int c, char *name, char *buf, int len);\n"
    "int CloseForm(int fm);\n";

uint64_t W(const char* text) { return uint64_t(uintptr_t(text)); }

TEST_F(ScriptTest, EveryKindHasItsClassOwnerAndParent) {
  struct Case {
    const char* kind;
    const char* class_name;
    bool placed;  // put into the parent control
  };
  const Case cases[] = {
      {"form", "TForm", true},          {"button", "TcxButton", true},
      {"trackbar", "TTrackBar", true},  {"speedbutton", "TSpeedButton", true},
      {"popupmenu", "TPopupMenu", false}, {"menuitem", "TMenuItem", false},
      {"label", "TcxLabel", true},      {"edit", "TcxTextEdit", true},
      {"panel", "TPanel", true},        {"memo", "TMemo", true},
      {"scrollbox", "TScrollBox", true}, {"paintbox", "TPaintBox", true},
      {"checkbox", "TcxCheckBox", true}, {"radiobutton", "TcxRadioButton", true},
      {"listbox", "TListBox", true},    {"spinedit", "TcxSpinEdit", true},
      {"image", "TImage", true},        {"pagecontrol", "TPageControl", true},
      {"tabsheet", "TTabSheet", true},  {"listview", "TListView", true},
      {"progressbar", "TProgressBar", true}, {"combobox", "TcxComboBox", true},
      {"timer", "TTimer", false},
  };
  plat::Panel* parent = win[0].ext;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    plat::Component* made = script::ui::CreateByKind(&win[0].form, parent, c.kind);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->ClassName(), c.class_name);
    EXPECT_EQ(made->Owner(), parent);
    auto* ctl = dynamic_cast<plat::Control*>(made);
    EXPECT_EQ(ctl != nullptr && ctl->Parent() == parent, c.placed);
    // Reading "classname" gives the same text, with its zero, at buf.
    char buf[64];
    memset(buf, 'x', sizeof buf);
    EXPECT_EQ(script_GetProperty(script::ui::HandleOf(made), "classname", buf, 64),
              int64_t(uintptr_t(buf)));
    EXPECT_STREQ(buf, c.class_name);
  }
  auto* label = dynamic_cast<plat::Label*>(script::ui::CreateByKind(nullptr, parent, "label"));
  EXPECT_FALSE(label->AutoSize());
  EXPECT_EQ(label->Layout(), plat::tlCenter);
  // A form without a parent belongs to the application and stands alone.
  plat::Component* form = script::ui::CreateByKind(nullptr, nullptr, "form");
  EXPECT_EQ(form->Owner(), nullptr);
  EXPECT_EQ(dynamic_cast<plat::Control*>(form)->Parent(), nullptr);
  delete form;
  EXPECT_EQ(script::ui::CreateByKind(nullptr, parent, "treeview"), nullptr);
}

TEST_F(ScriptTest, ScriptsMakeControlsByKindNameInAnyCase) {
  Ttcc* h = Run(win[0], std::string(kDecl) +
      "int main(){ int p = CreateComponent(0, \"FORM\");\n"
      " TestNote(p); TestNote(CreateComponent(p, \"BuTTon\")); TestNote(CreateComponent(p, \"nope\"));\n"
      " TestNote(CreateComponent(p, \"shockwaveflash\")); TestNote(CreateComponent(0, \"form\"));\n"
      " TestNote(CloseForm(0)); return 0; }");
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(seen().notes.size(), 6u);
  auto* form = dynamic_cast<plat::Form*>(Noted(0));
  ASSERT_NE(form, nullptr);
  auto* button = dynamic_cast<plat::Button*>(Noted(1));
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->Parent(), form);
  EXPECT_EQ(seen().notes[2], 0);
  EXPECT_EQ(seen().notes[3], 0) << "no Flash runtime here";
  EXPECT_EQ(win[0].unavailable.size(), 1u);
  // Forms go to the first free slots of the window's main host.
  EXPECT_EQ(h->Forms[1], form->Id());
  EXPECT_EQ(h->Forms[2], Noted(4)->Id());
  // CloseForm(0) gives the calling window.
  EXPECT_EQ(seen().notes[5], int64_t(script::ui::WindowHandle(&win[0].form)));
  EXPECT_EQ(script::HandleKindOf(uint32_t(seen().notes[5])), script::HandleKind::Window);
  // A dead parent, or a window's handle as parent: nothing.
  const uint32_t window = script::ui::WindowHandle(&win[0].form);
  auto* gone = new plat::Panel;
  const uint32_t dead = script::ui::HandleOf(gone);
  delete gone;
  EXPECT_EQ(script_CreateComponent(dead, "button"), 0u);
  EXPECT_EQ(script_CreateComponent(window, "button"), 0u);
  EXPECT_EQ(script_SetProperty(window, "Left", 5), 0);
  EXPECT_EQ(win[0].form.Left(), 0) << "a window handle names no control";
  // Step 5: the placeholder follows the extension area.
  ASSERT_FALSE(win[0].placeholder.empty());
  EXPECT_TRUE(win[0].placeholder.back());
  const uint64_t second_form = h->Forms[2];
  // The second script area brings its page up.
  seen() = Seen();
  const uint32_t gui = script::ui::HandleOf(win[0].gui);
  ASSERT_NE(Run(win[0], std::string(kDecl) + "int main(){ TestNote(CreateComponent(" +
                            std::to_string(gui) + ", \"label\")); return 0; }"),
            nullptr);
  EXPECT_EQ(win[0].gui_page_shown, 1);
  delete Noted(0);
  delete form;
  delete plat::Component::FromId(second_form);
}

TEST_F(ScriptTest, FormsBeyondAHundredAreNotRecordedAndClosingClearsTheSlot) {
  Ttcc* h = Run(win[0], std::string(kDecl) +
      "int main(){ int i, first = CreateComponent(0, \"form\"), f;\n"
      " for (i = 1; i < 101; i++) f = CreateComponent(0, \"form\");\n"
      " TestNote(first); TestNote(f); TestNote(CloseForm(first)); return 0; }");
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(seen().notes.size(), 3u);
  const uint64_t first = Noted(0)->Id(), last = Noted(1)->Id();
  for (int i = 1; i <= 100; ++i) EXPECT_NE(h->Forms[size_t(i)], last) << "the 101st is not kept";
  EXPECT_EQ(h->Forms[1], 0u) << "CloseForm cleared its slot";
  EXPECT_EQ(seen().notes[2], 1);
  // The close request arrives from the message loop; the form's OnClose frees it.
  EXPECT_TRUE(testsupport::PumpUntil([&] { return !plat::Component::Alive(first); }, 5000));
  for (uint64_t id : h->Forms) delete plat::Component::FromId(id);
  delete plat::Component::FromId(last);
}

TEST_F(ScriptTest, PropertyValuesTravelAsOneWordEach) {
  plat::Component* form = script::ui::CreateByKind(nullptr, nullptr, "form");
  const uint32_t f = script::ui::HandleOf(form);
  const uint32_t b = script::ui::HandleOf(script::ui::CreateByKind(nullptr, form, "button"));
  const uint32_t m = script::ui::HandleOf(script::ui::CreateByKind(nullptr, form, "memo"));
  const uint32_t s = script::ui::HandleOf(script::ui::CreateByKind(nullptr, form, "spinedit"));
  const uint32_t cb = script::ui::HandleOf(script::ui::CreateByKind(nullptr, form, "combobox"));
  const uint32_t l = script::ui::HandleOf(script::ui::CreateByKind(nullptr, form, "label"));
  const uint32_t pc = script::ui::HandleOf(script::ui::CreateByKind(nullptr, form, "pagecontrol"));
  const uint32_t ts = script::ui::HandleOf(script::ui::CreateByKind(nullptr, form, "tabsheet"));
  const std::string caption = plat::qstring_to_gbk(U("按钮"));
  struct Set {
    uint32_t c;
    const char* name;
    uint64_t value;
  };
  for (const Set& x : {
           Set{b, "Anchors", W("[akTop,akRight]")}, Set{b, "left", 17}, Set{b, "Visible", 0},
           Set{b, "Tag", 0xFFFFFFFFu}, Set{b, "Caption", W(caption.c_str())},
           Set{f, "position", W("poMainFormCenter")}, Set{f, "formstyle", W("fsstayontop")},
           Set{f, "BorderIcons", W("[biSystemMenu,biMaximize]")}, Set{f, "Anchors", W("[akBogus]")},
           Set{m, "text", W("12345")}, Set{s, "value", 42}, Set{cb, "itemindex", 5},
           Set{l, "color", 255}, Set{l, "font", W("Courier")}, Set{ts, "pagecontrol", pc},
           Set{0, "Left", 1}, Set{b, "nosuchname", 3}})
    EXPECT_EQ(script_SetProperty(x.c, x.name, x.value), 0) << x.name;
  auto* button = dynamic_cast<plat::Button*>(script::HandleComponent(b));
  auto* fm = dynamic_cast<plat::Form*>(form);
  EXPECT_EQ(button->Anchors(), plat::akTop | plat::akRight);
  EXPECT_EQ(button->Left(), 17);
  EXPECT_FALSE(button->Visible());
  EXPECT_EQ(button->Tag, -1) << "-1 arrives as 0xFFFFFFFF";
  EXPECT_EQ(button->Caption(), U("按钮"));
  EXPECT_EQ(fm->Position(), plat::poMainFormCenter);
  EXPECT_EQ(fm->FormStyle(), plat::fsStayOnTop);
  EXPECT_EQ(fm->BorderIcons(), plat::biSystemMenu | plat::biMaximize);
  EXPECT_EQ(fm->Anchors(), plat::akLeft | plat::akTop) << "a rejected set leaves it";
  EXPECT_EQ(dynamic_cast<plat::SpinEdit*>(script::HandleComponent(s))->Value(), 42);
  EXPECT_EQ(dynamic_cast<plat::Label*>(script::HandleComponent(l))->Color(), plat::TColor(255));
  EXPECT_EQ(dynamic_cast<plat::Label*>(script::HandleComponent(l))->Font().Name, U("Courier"));
  EXPECT_EQ(dynamic_cast<plat::TabSheet*>(script::HandleComponent(ts))->GetPageControl(),
            script::HandleComponent(pc));
  script_SetProperty(f, "position", 4);
  EXPECT_EQ(fm->Position(), plat::poScreenCenter) << "a number is the ordinal";

  struct Get {
    uint32_t c;
    const char* name;
    int buflen;
    int64_t number;      // when text is null
    const char* text;    // expected bytes at buf (with the terminator when it fit)
    size_t text_bytes;
  };
  const Get gets[] = {
      {b, "Anchors", 64, 0, "[akTop,akRight]", 16},
      {b, "left", 0, 17, nullptr, 0},
      {b, "visible", 0, 0, nullptr, 0},
      {b, "Tag", 0, -1, nullptr, 0},
      {f, "Position", 64, 0, "poScreenCenter", 15},
      {m, "text", 4, 0, "1234", 4},
      {s, "value", 0, 42, nullptr, 0},
      {b, "OnClick", 0, 0, nullptr, 0},
      {b, "parent", 0, f, nullptr, 0},
      {f, "dc", 0, 0, nullptr, 0},
      {0, "Left", 0, 0, nullptr, 0},
      {b, "nosuchname", 0, 0, nullptr, 0},
  };
  for (const Get& g : gets) {
    SCOPED_TRACE(g.name);
    char buf[64];
    memset(buf, 'x', sizeof buf);
    const int64_t r = script_GetProperty(g.c, g.name, buf, g.buflen);
    if (!g.text) {
      EXPECT_EQ(r, g.number);
      continue;
    }
    EXPECT_EQ(r, int64_t(uintptr_t(buf)));
    EXPECT_EQ(std::string(buf, g.text_bytes), std::string(g.text, g.text_bytes));
    EXPECT_EQ(buf[g.text_bytes], 'x') << "nothing beyond";
  }
  // A text read with no room writes nothing.
  char buf[4] = {'x', 'x', 'x', 'x'};
  EXPECT_EQ(script_GetProperty(b, "Caption", buf, 0), int64_t(uintptr_t(buf)));
  EXPECT_EQ(buf[0], 'x');
  EXPECT_EQ(script_GetProperty(b, "Caption", nullptr, 10), 0);
  char text[16];
  script_GetProperty(b, "Caption", text, 16);
  EXPECT_EQ(std::string(text), caption) << "texts come back in GBK";
  delete form;
}

TEST_F(ScriptTest, PairListsStopAtANameThatIsNotPlainText) {
  const std::string chinese = plat::qstring_to_gbk(U("宽度"));
  Ttcc* h = Run(win[0], std::string(kDecl) +
      "int main(){ int f = CreateComponent(0, \"form\");\n"
      " int b = CreateComponentEx(f, \"button\", \"Left\", 11, \"Top\", 12, \"Width\", 100, 0);\n"
      " int c = CreateComponentEx(f, \"button\", \"Left\", 21, \"" + chinese + "\", 5, \"Top\", 22, 0);\n"
      " int e = CreateComponentEx(f, \"combobox\", \"style\", \"csDropDownList\", 0);\n"
      " SetPropertyList(b, \"Height\", 33, \"Caption\", \"ok\", 0);\n"
      " TestNote(f); TestNote(b); TestNote(c); TestNote(e); return 0; }");
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(seen().notes.size(), 4u);
  auto* b = dynamic_cast<plat::Control*>(Noted(1));
  auto* c = dynamic_cast<plat::Control*>(Noted(2));
  ASSERT_TRUE(b && c);
  EXPECT_EQ(b->BoundsRect(), QRect(11, 12, 100, 33));
  EXPECT_EQ(b->Caption(), QStringLiteral("ok"));
  EXPECT_EQ(c->Left(), 21);
  EXPECT_NE(c->Top(), 22) << "the list ended at the Chinese name";
  EXPECT_EQ(dynamic_cast<plat::ComboBox*>(Noted(3))->Style(), plat::csDropDownList);
  delete Noted(0);
}

TEST_F(ScriptTest, ListLikeControlsTakeAndGiveLines) {
  plat::Component* form = script::ui::CreateByKind(nullptr, nullptr, "form");
  auto handle = [&](const char* kind) {
    return script::ui::HandleOf(script::ui::CreateByKind(nullptr, form, kind));
  };
  const uint32_t memo = handle("memo"), combo = handle("combobox"), list = handle("listbox"),
                 view = handle("listview"), button = handle("button");
  dynamic_cast<plat::ListView*>(script::HandleComponent(view))->AddColumn(QStringLiteral("a"));
  dynamic_cast<plat::ListView*>(script::HandleComponent(view))->AddColumn(QStringLiteral("b"));
  for (uint32_t c : {memo, combo, list, view}) {
    SCOPED_TRACE(c);
    EXPECT_EQ(script_StringsAdd(c, "one"), 1);
    EXPECT_EQ(script_StringsAdd(c, "two"), 1);
    EXPECT_EQ(script_GetLineCount(c), 2);
    char buf[8];
    memset(buf, 'x', sizeof buf);
    EXPECT_EQ(script_GetLineText(c, 1, buf, 8), 3);
    EXPECT_STREQ(buf, "two");
    EXPECT_EQ(script_GetLineText(c, 1, buf, 2), 2) << "cut without a terminator";
    EXPECT_EQ(script_GetLineText(c, 2, buf, 8), 0);
    EXPECT_EQ(script_GetLineText(c, -1, buf, 8), 0);
  }
  EXPECT_EQ(dynamic_cast<plat::ListView*>(script::HandleComponent(view))->Items(0)->SubItemCount(), 2);
  EXPECT_EQ(script_StringsAdd(button, "x"), 0);
  EXPECT_EQ(script_GetLineCount(button), 0);
  EXPECT_EQ(script_StringsAdd(0, "x"), 0);
  EXPECT_EQ(script_GetLineCount(0), 0);
  delete form;
}

}  // namespace
}  // namespace scripttest
