// The script editor "脚本编辑" on a window: its buttons, popup, completion
// without hints, its own find and replace, and the commands on the window's
// script text and file (the window's side of them is tested in tests/app).
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QTimer>
#include <Qsci/qsciscintilla.h>

#include "platform/files/app_dir.h"
#include "platform/files/atomic_file.h"
#include "platform/text/gbk.h"
#include "platform/text/gbk_qt.h"
#include "platform/ui/ext_ctrls.h"
#include "platform/ui/menus.h"
#include "platform/ui/splitter.h"
#include "platform/ui/std_ctrls.h"
#include "platform/ui/syn_memo.h"
#include "platform/ui/tree_view.h"
#include "platform/ui/radio_group.h"
#include "script/ui/find_dialogs.h"
#include "script/ui/lua_editer.h"
#include "tests/script/editor_window.h"
#include "tests/support/temp_home.h"

namespace {

using plat::U;
using script::ui::TfmLuaEditer;

class LuaEditerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    windows.prototypes = {QStringLiteral("void SendByte(unsigned char data) //发送一个字节"),
                          QStringLiteral("int SendString(char *s)")};
    windows.active = &win;
    script::SetEditorWindows(&windows);
    ed = std::make_unique<TfmLuaEditer>();
    ed->TargetWin = &win;
  }
  void TearDown() override {
    ed.reset();
    script::SetEditorWindows(nullptr);
  }
  testsupport::TempHome home;
  scripttest::EditorTestWindow win;
  scripttest::EditorTestWindows windows;
  std::unique_ptr<TfmLuaEditer> ed;
};

TEST_F(LuaEditerTest, PartsAtCreation) {
  EXPECT_EQ(ed->Caption(), U("脚本编辑"));
  const std::pair<plat::SpeedButton*, const char*> buttons[] = {
      {ed->sbtnOpenLua, "打开"}, {ed->sbtnSaveLua, "保存"}, {ed->SpeedButton2, "另存"},
      {ed->sbtnExecLua, "执行"}, {ed->sbtnStopLua, "停止"}};
  for (const auto& b : buttons) EXPECT_EQ(b.first->Caption(), U(b.second));
  EXPECT_TRUE(ed->sbtnExecLua->Enabled());
  EXPECT_FALSE(ed->sbtnStopLua->Enabled());
  EXPECT_EQ(ed->seLuaMulti->Syntax(), plat::SynLanguage::C);
  EXPECT_EQ(ed->seLuaMulti->TabWidth(), 4);
  EXPECT_TRUE(ed->cxSplitter1->Closed());
  QStringList captions, keys;
  for (int i = 0; i < ed->ppmLuaEdit->Items()->Count(); ++i) {
    captions << ed->ppmLuaEdit->Items()->Items(i)->Caption();
    keys << ed->ppmLuaEdit->Items()->Items(i)->ShortCutText();
  }
  EXPECT_EQ(captions, QStringList({U("撤消(&U)"), U("重做(&R)"), U("剪切(&X)"), U("复制(&C)"),
                                   U("粘贴(&P)"), U("删除(&D)"), U("全选(&A)"), U("格式化"),
                                   U("查找"), U("查找下一个"), U("替换")}));
  EXPECT_EQ(keys.mid(8), QStringList({"Ctrl+F", "F3", "Ctrl+R"}));
  // Its own find and replace, on its memo.
  EXPECT_EQ(ed->SyntFindDialog1->Memo, ed->seLuaMulti);
  EXPECT_EQ(ed->SyntReplaceDialog1->Memo, ed->seLuaMulti);
  EXPECT_EQ(ed->SyntFindDialog1->NotFoundText, U("查找 '%s' 未发现。"));
  EXPECT_EQ(ed->SyntReplaceDialog1->NotFoundText, U("未发现查找内容 '%s' ."));
  EXPECT_EQ(ed->SyntReplaceDialog1->PromptText, U("替换当前内容 '%s'?"));
}

TEST_F(LuaEditerTest, CompletionWithoutHints) {
  EXPECT_EQ(ed->AutoCompletePopup1.items, QStringList({"SendByte", "SendString"}));
  EXPECT_EQ(ed->AutoCompletePopup1.display.at(1),
            QStringLiteral("\\s0\\int \\t\\\\s1\\SendString\\s0\\\\t\\(char *s)"));
  plat::SynMemo* m = ed->seLuaMulti;
  EXPECT_EQ(m->CompletionEntries("send"),
            QStringList({"SendByte  void (unsigned char data)", "SendString  int (char *s)"}));
  m->SetText("Se");
  m->SetCaret(0, 2);
  ASSERT_TRUE(m->ShowCompletion());
  m->AcceptCompletion("SendString");
  EXPECT_EQ(m->Text(), QStringLiteral("SendString"));
  m->SetCaret(0, 10);
  QKeyEvent open(QEvent::KeyPress, Qt::Key_ParenLeft, Qt::NoModifier, QStringLiteral("("));
  QCoreApplication::sendEvent(m->View(), &open);
  EXPECT_FALSE(m->CallTipShown());
  QKeyEvent hint(QEvent::KeyPress, Qt::Key_Space, Qt::ControlModifier | Qt::ShiftModifier);
  QCoreApplication::sendEvent(m->View(), &hint);
  EXPECT_FALSE(m->CallTipShown());
}

TEST_F(LuaEditerTest, ReplaceIsTheEditorsOwn) {
  ed->seLuaMulti->SetText("a b a");
  script::ui::TReplaceTextDlg& d = *ed->SyntReplaceDialog1->Dialog();
  QTimer::singleShot(0, [&] {
    d.SetSearchText("a");
    d.SetReplaceText("c");
    d.rgOrigin->SetItemIndex(1);
    d.btnAll->Click();
  });
  ed->miReplace->Click();
  EXPECT_EQ(ed->seLuaMulti->Text(), QStringLiteral("c b c"));
}

TEST_F(LuaEditerTest, FileCommandsOnTheWindow) {
  const QString file = QString::fromStdString(home.path()) + "/a.c";
  ASSERT_TRUE(plat::atomic_write_file(file.toStdString(), plat::gbk_encode("// 甲\r\n")));
  struct Case {
    const char* what;
    std::function<void()> act;
    QString memo, script_file, status;
    bool indicator;
  } cases[] = {
      {"打开 cancelled", [&] { win.open_answer.clear(); ed->sbtnOpenLuaClick(); }, "old", "", "",
       false},
      {"打开", [&] { win.open_answer = file; ed->sbtnOpenLuaClick(); }, U("// 甲\r\n"), file, file,
       false},
      {"保存", [&] { win.script_file = file; ed->sbtnSaveLuaClick(); }, "old", file, U("保存 "),
       true},
      {"另存", [&] { win.save_answer = file + "2"; ed->SpeedButton2Click(); }, "old", file + "2",
       file + "2", false},
      {"另存 cancelled", [&] { win.save_answer.clear(); ed->SpeedButton2Click(); }, "old", "", "",
       false},
  };
  for (const Case& c : cases) {
    win.script_file.clear();
    win.status.clear();
    win.indicator = false;
    ed->seLuaMulti->SetText("old");
    c.act();
    EXPECT_EQ(ed->seLuaMulti->Text(), c.memo) << c.what;
    EXPECT_EQ(win.script_file, c.script_file) << c.what;
    EXPECT_EQ(win.status, c.status) << c.what;
    EXPECT_EQ(win.indicator, c.indicator) << c.what;
  }
  std::string bytes;
  ASSERT_TRUE(plat::read_file((file + "2").toStdString(), bytes));
  EXPECT_EQ(bytes, "old");
  EXPECT_EQ(win.save_folder, QString::fromStdString(plat::AppDir()) + "/Script");
  EXPECT_EQ(win.save_suffix, QStringLiteral(".c"));
}

TEST_F(LuaEditerTest, RunStopAndTheFramesStop) {
  ed->seLuaMulti->SetText("int a;\r\nint b;");
  ed->sbtnExecLuaClick();
  EXPECT_EQ(win.script_lines, QStringList({"int a;", "int b;"}));
  EXPECT_EQ(win.runs, 1);
  EXPECT_FALSE(ed->sbtnExecLua->Enabled());
  EXPECT_TRUE(ed->sbtnStopLua->Enabled());
  // F5 only while "执行" is enabled.
  QKeyEvent f5(QEvent::KeyPress, Qt::Key_F5, Qt::NoModifier);
  QCoreApplication::sendEvent(ed->seLuaMulti->View(), &f5);
  EXPECT_EQ(win.runs, 1);
  ed->sbtnStopLuaClick();
  EXPECT_EQ(win.stops, 1);
  EXPECT_TRUE(ed->sbtnExecLua->Enabled());
  QCoreApplication::sendEvent(ed->seLuaMulti->View(), &f5);
  EXPECT_EQ(win.runs, 2);
  ed->N6Click();
  EXPECT_TRUE(ed->sbtnExecLua->Enabled());
  EXPECT_FALSE(ed->sbtnStopLua->Enabled());
  EXPECT_EQ(win.stops, 1);
}

TEST_F(LuaEditerTest, OutlineFollowsTheText) {
  ed->seLuaMulti->SetText("int f(int a)\r\n{\r\n  if (a) return 1;\r\n}\r\nvoid g(void) {\r\n}\r\n");
  ASSERT_EQ(ed->tv1->Count(), 2);
  EXPECT_EQ(ed->tv1->Item(0)->Text(), QStringLiteral("f"));
  EXPECT_EQ(ed->tv1->Item(1)->Text(), QStringLiteral("g"));
  EXPECT_EQ(ed->tv1->Item(1)->Data(), 4);
}

}  // namespace
