// The command tool window "命令编辑" on the active window's tree: every row of
// its table, the copy of a node into it, completion and hints, the save
// indicator; and the find and replace dialogs on a memo.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QKeyEvent>

#include "platform/files/atomic_file.h"
#include "platform/text/gbk.h"
#include "platform/text/gbk_qt.h"
#include "platform/ui/menus.h"
#include "platform/ui/radio_group.h"
#include "platform/ui/splitter.h"
#include "platform/ui/status_bar.h"
#include "platform/ui/std_ctrls.h"
#include "platform/ui/syn_memo.h"
#include "platform/ui/timer.h"
#include "script/ui/cmd_edit_tool.h"
#include "tests/script/editor_window.h"
#include "tests/support/temp_home.h"

namespace {

using plat::U;
using script::CommandNode;
using script::TnData;
using script::ui::TfmCmdEdtTool;
using scripttest::EditorTestWindow;
using scripttest::EditorTestWindows;

const QStringList kPrototypes = {
    QStringLiteral("int GetGuiWindow(int type)  //获取GUI窗口"),
    QString(),
    QStringLiteral("  void SendByte(unsigned char data) //发送一个字节"),
    QStringLiteral("int SendHexString(unsigned char *s)//发送HEX格式字符串"),
};

class CmdToolTest : public ::testing::Test {
 public:
  void SetUp() override {
    windows.prototypes = kPrototypes;
    windows.active = &win;
    script::SetEditorWindows(&windows);
    win.file = home.path() + "/Command.xml";
    tool = std::make_unique<TfmCmdEdtTool>();
  }
  void TearDown() override {
    tool.reset();
    script::SetEditorWindows(nullptr);
  }
  CommandNode Add(CommandNode parent, const char* name, char type = 'S', const char* cmd = "x") {
    CommandNode n = win.tree.AddChild(parent);
    win.tree.Data(n) = {U(cmd), QChar(type), U(name)};
    return n;
  }
  // a, b (with b1, b2), c at the top.
  void Fill() {
    a = Add(nullptr, "a");
    b = Add(nullptr, "b", 'M');
    b1 = Add(b, "b1");
    b2 = Add(b, "b2", 'P', "int main(){}");
    c = Add(nullptr, "c", 'T', "\\r\\n");
  }
  void Select(CommandNode n) {
    win.selected = n;
    tool->CopySelectedNode(win);
  }

  testsupport::TempHome home;
  EditorTestWindow win;
  EditorTestWindows windows;
  std::unique_ptr<TfmCmdEdtTool> tool;
  CommandNode a{}, b{}, b1{}, b2{}, c{};
};

TEST_F(CmdToolTest, CreationAndCompletion) {
  EXPECT_EQ(tool->Caption(), U("命令编辑"));
  EXPECT_FALSE(tool->Updating);
  EXPECT_TRUE(tool->cxSplitter1->Closed());
  EXPECT_FALSE(tool->Timer1->Enabled());
  EXPECT_EQ(tool->Timer1->Interval(), 10);
  EXPECT_EQ(tool->RadioGroup1->Caption(), U("命令类型"));
  EXPECT_EQ(tool->RadioGroup1->Items(), QStringList({U("文本命令"), U("HEX命令"), U("转义命令"),
                                                     U("脚本代码"), U("预处理脚本")}));
  EXPECT_EQ(tool->AutoCompletePopup1.items,
            QStringList({"GetGuiWindow", "SendByte", "SendHexString"}));
  EXPECT_EQ(tool->AutoCompletePopup1.display.at(1),
            QStringLiteral("\\s0\\void \\t\\\\s1\\SendByte\\s0\\\\t\\(unsigned char data)"));
  // The list shows name, type and parameters; choosing inserts the name.
  EXPECT_EQ(tool->seCmdEdit->CompletionEntries("sendh"),
            QStringList({"SendHexString  int (unsigned char *s)"}));
  struct Hint {
    const char* name;
    const char* params;
  } hints[] = {{"SendByte", "unsigned char data"}, {"SendHexString", "unsigned char *s"},
               {"sendbyte", ""}, {"Send", ""}, {"GetGuiWindow", "int type"}};
  for (const Hint& h : hints)
    EXPECT_EQ(tool->ParamCompletion1GetParams(h.name), QString::fromUtf8(h.params)) << h.name;
  QStringList captions;
  for (int i = 0; i < tool->ppmCmdEdit->Items()->Count(); ++i)
    captions << tool->ppmCmdEdit->Items()->Items(i)->Caption();
  EXPECT_EQ(captions, QStringList({U("撤消(&U)"), U("重做(&R)"), U("剪切(&X)"), U("复制(&C)"),
                                   U("粘贴(&P)"), U("删除(&D)"), U("保存"), U("全选(&A)"),
                                   U("格式化"), U("查找"), U("查找下一个")}));
}

TEST_F(CmdToolTest, EditCommandsShowsAndCopiesTheSelectedNode) {
  Fill();
  win.selected = b2;
  tool->EditCommands(win);
  EXPECT_TRUE(tool->Visible());
  EXPECT_TRUE(win.edit_mode);
  EXPECT_EQ(tool->seCmdEdit->Syntax(), plat::SynLanguage::C);
  EXPECT_EQ(tool->edtCmdName->Text(), QStringLiteral("b2"));
  EXPECT_EQ(tool->RadioGroup1->ItemIndex(), 3);
  EXPECT_EQ(tool->seCmdEdit->Text(), QStringLiteral("int main(){}"));
  EXPECT_FALSE(tool->Updating);
  // The copy did not touch the node.
  EXPECT_EQ(win.tree.Data(b2).CmdType, QChar('P'));
  // Each type's index; M has none.
  const struct {
    CommandNode* node;
    int index;
  } cases[] = {{&a, 0}, {&b, -1}, {&c, 2}, {&b2, 3}};
  for (const auto& k : cases) {
    Select(*k.node);
    EXPECT_EQ(tool->RadioGroup1->ItemIndex(), k.index) << win.tree.Data(*k.node).CmdName.toStdString();
  }
  // The tool closes: the tree leaves edit mode.
  tool->Close();
  EXPECT_FALSE(win.edit_mode);
}

TEST_F(CmdToolTest, NameAndMemoCommitWhenLeftOrOnDeactivation) {
  Fill();
  tool->Show();
  struct Case {
    const char* what;
    std::function<void(TfmCmdEdtTool&)> edit, commit;
    QString name, cmd;
  } cases[] = {
      {"name left", [](TfmCmdEdtTool& t) { t.edtCmdName->SetText("n1"); },
       [](TfmCmdEdtTool& t) { t.edtCmdNameExit(); }, "n1", "x"},
      {"Enter in the name",
       [](TfmCmdEdtTool& t) { t.edtCmdName->SetText("n2"); },
       [](TfmCmdEdtTool& t) {
         uint16_t key = plat::vk::Return;
         t.edtCmdName->OnKeyDown(t.edtCmdName, key, 0);
       },
       "n2", "x"},
      {"memo left", [](TfmCmdEdtTool& t) { t.seCmdEdit->SetText("m1"); },
       [](TfmCmdEdtTool& t) { t.seCmdEditExit(); }, "a", "m1"},
      {"deactivated",
       [](TfmCmdEdtTool& t) {
         t.seCmdEdit->SetText("m2\r\nl2");
         t.edtCmdName->SetText("n3");
       },
       [](TfmCmdEdtTool& t) { t.FormDeactivate(); }, "n3", "m2\r\nl2"},
  };
  for (const Case& k : cases) {
    win.tree.Data(a) = {QStringLiteral("x"), QChar('S'), QStringLiteral("a")};
    Select(a);
    k.edit(*tool);
    EXPECT_EQ(win.tree.Data(a).CmdName, QStringLiteral("a")) << k.what;
    k.commit(*tool);
    EXPECT_EQ(win.tree.Data(a).CmdName, k.name) << k.what;
    EXPECT_EQ(win.tree.Data(a).Cmd, k.cmd) << k.what;
    EXPECT_TRUE(win.tree.Caption(a).contains(k.name)) << k.what;
  }
  // No selection: nothing is stored anywhere.
  win.selected = nullptr;
  tool->edtCmdName->SetText("lost");
  tool->FormDeactivate();
  EXPECT_EQ(win.tree.Names(), QStringList({"n3", "b", "c"}));
}

TEST_F(CmdToolTest, TypeChangesSetTheLetterIconAndHighlighting) {
  Fill();
  Select(a);
  struct Case {
    int index;
    char letter;
    plat::SynLanguage syntax;
    bool format;
  } cases[] = {{4, 'R', plat::SynLanguage::C, true},  {1, 'H', plat::SynLanguage::None, false},
               {2, 'T', plat::SynLanguage::None, false}, {3, 'P', plat::SynLanguage::C, true},
               {0, 'S', plat::SynLanguage::None, false}};
  for (const Case& k : cases) {
    tool->RadioGroup1->SetItemIndex(k.index);
    EXPECT_EQ(win.tree.Data(a).CmdType, QChar(k.letter)) << k.index;
    EXPECT_EQ(win.tree.Icon(a), script::CommandIcon(QChar(k.letter))) << k.index;
    EXPECT_EQ(tool->seCmdEdit->Syntax(), k.syntax) << k.index;
    EXPECT_EQ(tool->miFormat->Enabled(), k.format) << k.index;
  }
  // A click on the group's button does the same.
  tool->RadioGroup1->Button(4)->Click();
  EXPECT_EQ(win.tree.Data(a).CmdType, QChar('R'));
  EXPECT_EQ(win.tree.Icon(a), script::CommandIcon(QChar('R')));
  // While the window copies a node in, a change is ignored.
  tool->Updating = true;
  tool->RadioGroup1->SetItemIndex(1);
  tool->Updating = false;
  EXPECT_EQ(win.tree.Data(a).CmdType, QChar('R'));
}

TEST_F(CmdToolTest, EscapeTextIsColouredWhileTheTypeIsT) {
  Fill();
  Select(c);
  const int after_copy = win.marks;
  EXPECT_GT(after_copy, 0);
  tool->seCmdEdit->SetText("\\x41");
  EXPECT_GT(win.marks, after_copy);
  Select(a);
  const int plain = win.marks;
  tool->seCmdEdit->SetText("\\x42");
  EXPECT_EQ(win.marks, plain);
}

TEST_F(CmdToolTest, AddingNodes) {
  struct Case {
    const char* what;
    bool fill;
    CommandNode CmdToolTest::*select;
    bool sub;
    QStringList top, under_b;
  } cases[] = {
      {"sibling of a child", true, &CmdToolTest::b1, false, {"a", "b", "c"}, {"b1", "b2", "NEW"}},
      {"sibling of a top-level node", true, &CmdToolTest::a, false, {"a", "b", "c", "NEW"},
       {"b1", "b2"}},
      {"child", true, &CmdToolTest::b, true, {"a", "b", "c"}, {"b1", "b2", "NEW"}},
      {"nothing selected", true, nullptr, false, {"a", "b", "c"}, {"b1", "b2"}},
      {"child with nothing selected", true, nullptr, true, {"a", "b", "c"}, {"b1", "b2"}},
      {"sibling in an empty tree", false, nullptr, false, {"NEW"}, {}},
      {"child in an empty tree", false, nullptr, true, {}, {}},
  };
  for (const Case& k : cases) {
    win.tree.Clear();
    a = b = b1 = b2 = c = nullptr;
    if (k.fill) Fill();
    win.selected = k.select ? this->*k.select : nullptr;
    if (k.sub) tool->btnAddSubClick();
    else tool->btnAddSibClick();
    EXPECT_EQ(win.tree.Names(), k.top) << k.what;
    if (b) {
      EXPECT_EQ(win.tree.Names(b), k.under_b) << k.what;
    }
    const bool added = k.top.contains("NEW") || k.under_b.contains("NEW");
    if (!added) continue;
    ASSERT_NE(win.selected, nullptr) << k.what;
    EXPECT_EQ(win.tree.Data(win.selected), (TnData{"new command", QChar('S'), "NEW"})) << k.what;
    EXPECT_TRUE(win.tree.Caption(win.selected).contains("NEW")) << k.what;
    if (k.sub) {
      EXPECT_TRUE(win.tree.Expanded(b)) << k.what;
    }
  }
}

TEST_F(CmdToolTest, MovingNodesUpAndDown) {
  struct Case {
    const char* what;
    int at;  // the selected top-level node's index
    bool down;
    QStringList after;
  } cases[] = {
      {"up from the first", 0, false, {"a", "b", "c", "d"}},
      {"up from the second", 1, false, {"b", "a", "c", "d"}},
      {"up from the last", 3, false, {"a", "b", "d", "c"}},
      {"down from the first", 0, true, {"b", "a", "c", "d"}},
      {"down with the last next", 2, true, {"a", "b", "d", "c"}},
      {"down from the last", 3, true, {"a", "b", "c", "d"}},
  };
  for (const Case& k : cases) {
    win.tree.Clear();
    for (const char* n : {"a", "b", "c", "d"}) Add(nullptr, n);
    win.selected = win.tree.Child(nullptr, k.at);
    const TnData data = win.tree.Data(win.selected);
    if (k.down) tool->btnMoveDownClick();
    else tool->btnMoveUpClick();
    EXPECT_EQ(win.tree.Names(), k.after) << k.what;
    EXPECT_EQ(win.tree.Data(win.selected), data) << k.what;
  }
  // Inside a folder.
  win.tree.Clear();
  Fill();
  win.selected = b2;
  tool->btnMoveUpClick();
  EXPECT_EQ(win.tree.Names(b), QStringList({"b2", "b1"}));
  // Nothing selected.
  win.selected = nullptr;
  tool->btnMoveDownClick();
  EXPECT_EQ(win.tree.Names(b), QStringList({"b2", "b1"}));
}

TEST_F(CmdToolTest, ExecuteByButtonAndF5) {
  Fill();
  Select(b1);
  tool->btnExecCmdClick();
  QKeyEvent f5(QEvent::KeyPress, Qt::Key_F5, Qt::NoModifier);
  QCoreApplication::sendEvent(tool->seCmdEdit->Widget(), &f5);
  ASSERT_EQ(win.executed.size(), 2u);
  for (const auto& e : win.executed) {
    EXPECT_EQ(e.first, b1);
    EXPECT_TRUE(e.second);
  }
  // A window that cannot run nodes: the button is disabled and F5 does nothing.
  win.can_execute = false;
  Select(b1);
  EXPECT_FALSE(tool->btnExecCmd->Enabled());
  QCoreApplication::sendEvent(tool->seCmdEdit->Widget(), &f5);
  tool->btnExecCmdClick();
  EXPECT_EQ(win.executed.size(), 2u);
}

TEST_F(CmdToolTest, SaveWritesTheFileAndAnimatesPanel2) {
  Fill();
  Select(a);
  tool->seCmdEdit->SetText("typed, not left");
  tool->btnSaveClick();
  EXPECT_EQ(win.saves, 1);
  EXPECT_EQ(win.tree.Data(a).Cmd, QStringLiteral("typed, not left"));
  std::string bytes;
  ASSERT_TRUE(plat::read_file(win.file, bytes));
  EXPECT_NE(bytes.find("typed, not left"), std::string::npos);
  plat::StatusPanel* p = tool->stat1->Panels(2);
  EXPECT_EQ(p->Text(), U("保存"));
  EXPECT_TRUE(tool->Timer1->Enabled());
  // "保存" is 4 bytes: 14 ticks make 18, the 15th passes the limit.
  for (int i = 1; i <= 14; ++i) {
    tool->Timer1Timer();
    EXPECT_EQ(p->Text(), U("保存") + QString(i, '|')) << i;
    EXPECT_TRUE(tool->Timer1->Enabled()) << i;
  }
  tool->Timer1Timer();
  EXPECT_EQ(p->Text(), QString());
  EXPECT_FALSE(tool->Timer1->Enabled());
  // The memo menu's "保存" is the same.
  tool->ppmCmdEdit->Items()->Items(6)->Click();
  EXPECT_EQ(win.saves, 2);
}

TEST_F(CmdToolTest, NoTreeOrNoNodeDoesNothing) {
  win.has_tree = false;
  tool->btnAddSibClick();
  tool->btnSaveClick();
  tool->btnExecCmdClick();
  tool->RadioGroup1->SetItemIndex(2);
  EXPECT_EQ(win.saves, 0);
  EXPECT_TRUE(win.executed.empty());
  EXPECT_EQ(tool->stat1->Panels(2)->Text(), QString());
  windows.active = nullptr;
  tool->btnAddSibClick();
  tool->FormDeactivate();
  tool->TabChanged();
  EXPECT_FALSE(tool->Visible());
}

TEST_F(CmdToolTest, FormatOnlyForScripts) {
  Fill();
  Select(a);
  tool->seCmdEdit->SetText("keep");
  tool->FormatClick();
  EXPECT_EQ(tool->seCmdEdit->Text(), QStringLiteral("keep"));
}

TEST_F(CmdToolTest, TabChangeHidesAndEndsEditMode) {
  Fill();
  win.selected = a;
  tool->EditCommands(win);
  tool->edtCmdName->SetText("edited before the switch");
  tool->HideForTabChange();
  EXPECT_FALSE(tool->Visible());
  EXPECT_EQ(win.tree.Data(a).CmdName, QStringLiteral("edited before the switch"));
  // Another window is active now: a late deactivation stores nothing there.
  EditorTestWindow other;
  CommandNode o = other.tree.AddChild(nullptr);
  other.tree.Data(o).CmdName = "o";
  other.selected = o;
  other.edit_mode = true;
  windows.active = &other;
  tool->FormDeactivate();
  tool->TabChanged();
  EXPECT_EQ(other.tree.Data(o).CmdName, QStringLiteral("o"));
  EXPECT_FALSE(other.edit_mode);
}

}  // namespace
