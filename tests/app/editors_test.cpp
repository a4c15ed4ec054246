// The command editors and the script editor in the running program: made at
// start-up in their order, opened by the window's buttons, the raw editor's
// save, the script editor's commands on the window's script (real script
// host, real formatter, the window's file dialogs).
#include <QApplication>
#include <QFileDialog>
#include <QKeyEvent>
#include <QTimer>
#include <Qsci/qsciscintilla.h>
#include <filesystem>
#include <fstream>

#include "commwin/editor_link.h"
#include "commwin/script_adapter.h"
#include "commwin/send_text.h"
#include "platform/files/app_dir.h"
#include "platform/files/atomic_file.h"
#include "platform/text/gbk.h"
#include "platform/ui/ext_ctrls.h"
#include "platform/ui/page_control.h"
#include "platform/ui/splitter.h"
#include "platform/ui/status_bar.h"
#include "platform/ui/std_ctrls.h"
#include "platform/ui/syn_memo.h"
#include "platform/ui/timer.h"
#include "platform/ui/tree_view.h"
#include "script/command_store.h"
#include "script/ui/cmd_edit_tool.h"
#include "script/ui/cmd_editer.h"
#include "script/ui/lua_editer.h"
#include "tests/app/app_fixture.h"

namespace apptest {
namespace {

using commwin::Tmainfm;
using script::ui::fmCmdEditer;
using script::ui::fmCmdEdtTool;
using script::ui::fmLuaEditer;
using script::ui::fmTreeCmdEdit;

std::string read_bytes(const std::string& path) {
  std::string s;
  plat::read_file(path, s);
  return s;
}

// Runs fn once the event loop turns (inside a modal loop that is about to run).
void Later(std::function<void()> fn) { QTimer::singleShot(0, qApp, std::move(fn)); }

// Answers the next file dialog with path (empty: cancel) once it shows, after
// letting check see it.
void AnswerFileDialog(const QString& path, std::function<void(QFileDialog&)> check = {}) {
  auto* poll = new QTimer(qApp);
  QObject::connect(poll, &QTimer::timeout, qApp, [poll, path, check] {
    auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (!d) return;
    poll->stop();
    poll->deleteLater();
    if (check) check(*d);
    if (path.isEmpty()) {
      d->reject();
      return;
    }
    d->selectFile(path);
    static_cast<QDialog*>(d)->accept();
  });
  poll->start(5);
}

class EditorsTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    commwin::InstallScriptHost();
  }
  void StartWindow() {
    Start();
    w = app::mainfm();
    ASSERT_NE(fmLuaEditer, nullptr);
    fmLuaEditer->TargetWin = &commwin::EditorLinkOf(*w);
  }
  QString Output() const { return w->mmoLuaOutput->Lines()->Text(); }
  Tmainfm* w = nullptr;
};

TEST_F(EditorsTest, StartUpMakesTheEditorsInTheirOrder) {
  StartWindow();
  ASSERT_TRUE(fmCmdEditer && fmCmdEdtTool && fmTreeCmdEdit);
  EXPECT_EQ(fmLuaEditer->Caption(), U("脚本编辑"));
  EXPECT_EQ(fmCmdEditer->Caption(), U("基本命令编辑[Command.xml]"));
  EXPECT_EQ(fmCmdEdtTool->Caption(), U("命令编辑"));
  EXPECT_EQ(fmTreeCmdEdit->Caption(), U("基本命令编辑"));
  // Ids grow with each component made.
  EXPECT_LT(w->Id(), fmLuaEditer->Id());
  EXPECT_LT(fmLuaEditer->Id(), fmCmdEditer->Id());
  EXPECT_LT(fmCmdEditer->Id(), fmCmdEdtTool->Id());
  EXPECT_LT(fmCmdEdtTool->Id(), fmTreeCmdEdit->Id());
  for (plat::Form* f : std::initializer_list<plat::Form*>{fmLuaEditer, fmCmdEditer, fmCmdEdtTool, fmTreeCmdEdit})
    EXPECT_FALSE(f->Visible()) << f->Name;
  // Completion from the frame's prototype list.
  EXPECT_TRUE(fmLuaEditer->AutoCompletePopup1.items.contains(QStringLiteral("SendByte")));
  EXPECT_TRUE(fmCmdEdtTool->AutoCompletePopup1.items.contains(QStringLiteral("SendByte")));
  Stop();
  EXPECT_EQ(fmLuaEditer, nullptr);
  EXPECT_EQ(fmCmdEdtTool, nullptr);
}

TEST_F(EditorsTest, EditOpensTheScriptAndTakesTheTextBack) {
  StartWindow();
  w->ScriptLines = {QStringLiteral("int main(){"), QStringLiteral("return 0;}")};
  QString shown;
  bool syntax_c = false;
  Later([&] {
    shown = fmLuaEditer->seLuaMulti->Text();
    syntax_c = fmLuaEditer->seLuaMulti->Syntax() == plat::SynLanguage::C;
    fmLuaEditer->seLuaMulti->SetText(U("int main(){\r\n/* 改 */return 1;}"));
    fmLuaEditer->Close();
  });
  w->SpeedButton5Click();
  EXPECT_EQ(shown, QStringLiteral("int main(){\r\nreturn 0;}"));
  EXPECT_TRUE(syntax_c);
  EXPECT_EQ(w->ScriptLines, QStringList({QStringLiteral("int main(){"), U("/* 改 */return 1;}")}));
  EXPECT_EQ(fmLuaEditer->seLuaMulti->TabWidth(), 4);
}

TEST_F(EditorsTest, RunAndStopUseTheWindowsCommands) {
  StartWindow();
  fmLuaEditer->seLuaMulti->SetText(
      QStringLiteral("int printf(char *f, ...);\r\nint main(){ printf(\"one\\n\"); return 0; }"));
  fmLuaEditer->sbtnExecLuaClick();
  EXPECT_TRUE(Output().contains(QStringLiteral("one")));
  EXPECT_FALSE(fmLuaEditer->sbtnExecLua->Enabled());
  EXPECT_TRUE(fmLuaEditer->sbtnStopLua->Enabled());
  EXPECT_EQ(w->ScriptLines.first(), QStringLiteral("int printf(char *f, ...);"));
  ASSERT_TRUE(w->MainScript);
  // Twice without a stop: the text runs again in a new host.
  fmLuaEditer->seLuaMulti->SetText(
      QStringLiteral("int printf(char *f, ...);\r\nint main(){ printf(\"two\\n\"); return 0; }"));
  fmLuaEditer->sbtnExecLua->SetEnabled(true);
  fmLuaEditer->sbtnExecLuaClick();
  EXPECT_TRUE(Output().contains(QStringLiteral("two")));
  fmLuaEditer->sbtnStopLuaClick();
  EXPECT_TRUE(fmLuaEditer->sbtnExecLua->Enabled());
  EXPECT_FALSE(fmLuaEditer->sbtnStopLua->Enabled());
  EXPECT_TRUE(w->SpeedButton4->Enabled());
  EXPECT_FALSE(w->SpeedButton3->Enabled());
}

TEST_F(EditorsTest, F5InTheMemoRunsItsScriptNotTheFramesHotKey) {
  StartWindow();
  frame->AppActivate();
  w->combSendData->SetText(QStringLiteral("from the send box"));
  const int sent_before = w->SentCount;
  fmLuaEditer->seLuaMulti->SetText(
      QStringLiteral("int printf(char *f, ...);\r\nint main(){ printf(\"by F5\\n\"); return 0; }"));
  QKeyEvent press(QEvent::KeyPress, Qt::Key_F5, Qt::NoModifier);
  QApplication::sendEvent(fmLuaEditer->seLuaMulti->View(), &press);
  EXPECT_TRUE(Output().contains(QStringLiteral("by F5")));
  EXPECT_FALSE(fmLuaEditer->sbtnExecLua->Enabled());
  EXPECT_EQ(w->SentCount, sent_before);
  // Disabled "执行": F5 does nothing.
  w->mmoLuaOutput->Lines()->Clear();
  QApplication::sendEvent(fmLuaEditer->seLuaMulti->View(), &press);
  EXPECT_FALSE(Output().contains(QStringLiteral("by F5")));
}

TEST_F(EditorsTest, TheFramesStopCommandResetsTheEditorsButtons) {
  StartWindow();
  fmLuaEditer->seLuaMulti->SetText(QStringLiteral("int main(){ return 0; }"));
  fmLuaEditer->sbtnExecLuaClick();
  ASSERT_FALSE(fmLuaEditer->sbtnExecLua->Enabled());
  frame->N6Click();
  EXPECT_TRUE(fmLuaEditer->sbtnExecLua->Enabled());
  EXPECT_FALSE(fmLuaEditer->sbtnStopLua->Enabled());
}

TEST_F(EditorsTest, SaveWritesTheWindowsFileAndStartsTheIndicator) {
  StartWindow();
  const QString file = QString::fromStdString(plat::AppDir()) + QStringLiteral("/Script/s.c");
  w->ScriptFileName = file;
  fmLuaEditer->seLuaMulti->SetText(U("// 中文\r\nint main(){return 0;}"));
  fmLuaEditer->sbtnSaveLuaClick();
  EXPECT_EQ(read_bytes(file.toStdString()), plat::gbk_encode("// 中文\r\nint main(){return 0;}"));
  EXPECT_EQ(w->stb->Panels(4)->Text(), U("保存 "));
  EXPECT_TRUE(w->tmSaveDisp->Enabled());
  // The indicator ends with the file name.
  ASSERT_TRUE(wait_for([&] { return !w->tmSaveDisp->Enabled(); }));
  EXPECT_EQ(w->stb->Panels(4)->Text(), file);
}

TEST_F(EditorsTest, SaveFailuresShowTheErrorAndKeepTheText) {
  StartWindow();
  struct Case {
    const char* what;
    QString file;
  };
  const Case cases[] = {
      {"no file name", QString()},
      {"a folder that is missing", QString::fromStdString(plat::AppDir()) + "/none/x.c"},
      {"a character GBK lacks", QString::fromStdString(plat::AppDir()) + "/Script/e.c"},
  };
  for (const Case& c : cases) {
    messages.clear();
    w->ScriptFileName = c.file;
    w->tmSaveDisp->SetEnabled(false);
    const QString text = std::string(c.what) == "a character GBK lacks"
                             ? QString::fromUtf8("int x; /* \xF0\x9F\x98\x80 */")
                             : QStringLiteral("int y;");
    fmLuaEditer->seLuaMulti->SetText(text);
    fmLuaEditer->sbtnSaveLuaClick();
    ASSERT_TRUE(wait_for([&] { return !messages.empty(); })) << c.what;
    EXPECT_EQ(fmLuaEditer->seLuaMulti->Text(), text) << c.what;
    EXPECT_FALSE(w->tmSaveDisp->Enabled()) << c.what;
    EXPECT_FALSE(std::filesystem::exists(c.file.toStdString()) && !c.file.isEmpty()) << c.what;
  }
}

TEST_F(EditorsTest, SaveAsOffersCFilesInTheScriptFolder) {
  StartWindow();
  const QString folder = QString::fromStdString(plat::AppDir()) + QStringLiteral("/Script");
  const QString chosen = folder + QStringLiteral("/new_one");
  QString suffix, directory;
  QStringList filters;
  AnswerFileDialog(chosen, [&](QFileDialog& d) {
    suffix = d.defaultSuffix();
    directory = d.directory().absolutePath();
    filters = d.nameFilters();
  });
  fmLuaEditer->seLuaMulti->SetText(QStringLiteral("int z;"));
  fmLuaEditer->SpeedButton2Click();
  EXPECT_EQ(suffix, QStringLiteral("c"));
  EXPECT_EQ(directory, QDir(folder).absolutePath());
  EXPECT_EQ(filters, QStringList({U("c脚本(*.c) (*.c)"), U("*(*.*) (*.*)")}));
  EXPECT_EQ(w->ScriptFileName, chosen + QStringLiteral(".c"));
  EXPECT_EQ(w->stb->Panels(4)->Text(), chosen + QStringLiteral(".c"));
  EXPECT_EQ(read_bytes((chosen + ".c").toStdString()), "int z;");
  // The script tree lists it.
  w->SpeedButton6Click();
  bool listed = false;
  for (int i = 0; i < w->tvLua->Count(); ++i) listed |= w->tvLua->Item(i)->Text() == "new_one.c";
  EXPECT_TRUE(listed);
}

TEST_F(EditorsTest, OpenLoadsAFileAsTheWindowsScript) {
  StartWindow();
  const std::string file = plat::AppDir() + "/Script/o.c";
  ASSERT_TRUE(plat::atomic_write_file(file, plat::gbk_encode("// 打开\r\nint main(){}")));
  AnswerFileDialog(QString::fromStdString(file));
  fmLuaEditer->sbtnOpenLuaClick();
  EXPECT_EQ(fmLuaEditer->seLuaMulti->Text(), U("// 打开\r\nint main(){}"));
  EXPECT_EQ(w->ScriptFileName, QString::fromStdString(file));
  EXPECT_EQ(w->stb->Panels(4)->Text(), QString::fromStdString(file));
  // Cancelled: nothing changes.
  AnswerFileDialog(QString());
  fmLuaEditer->seLuaMulti->SetText(QStringLiteral("kept"));
  fmLuaEditer->sbtnOpenLuaClick();
  EXPECT_EQ(fmLuaEditer->seLuaMulti->Text(), QStringLiteral("kept"));
}

TEST_F(EditorsTest, FormatKeepsTheTopLine) {
  StartWindow();
  QString text;
  for (int i = 0; i < 80; ++i) text += QStringLiteral("int f%1(){return %1;}\r\n").arg(i);
  fmLuaEditer->seLuaMulti->SetText(text);
  fmLuaEditer->seLuaMulti->SetTopLine(20);
  const int top = fmLuaEditer->seLuaMulti->TopLine();
  fmLuaEditer->FormatClick();
  const QString formatted = fmLuaEditer->seLuaMulti->Text();
  EXPECT_EQ(plat::qstring_to_gbk(formatted), Tmainfm::FormatCSource(plat::qstring_to_gbk(text)));
  EXPECT_NE(formatted, text);
  EXPECT_EQ(fmLuaEditer->seLuaMulti->TopLine(), top);
}

TEST_F(EditorsTest, RawEditorUneditedSaveIsByteIdentical) {
  StartWindow();
  const std::string path = script::CommandFilePath();
  // Line breaks of both kinds, a lone CR, "丂", "·", "镕" and a byte GBK does
  // not decode.
  const std::string bytes = std::string("<?xml version=\"1.0\" encoding=\"GB2312\"?>\n<root cmdName=\"") +
                            plat::gbk_encode("通讯工具命令表") + "\">\r\n  <Command cmdname=\"" +
                            plat::gbk_encode("丂·镕") + "\" cmdType=\"S\" cmd=\"[S]a\x80\"/>\r" +
                            "</root>\n";
  ASSERT_TRUE(plat::atomic_write_file(path, bytes));
  QString shown;
  Later([&] {
    shown = fmCmdEditer->seCmdEdit->Text();
    fmCmdEditer->sbtnSaveLua->Click();
    fmCmdEditer->Close();
  });
  w->cxButton11Click();
  EXPECT_TRUE(shown.contains(U("丂·镕")));
  EXPECT_EQ(fmCmdEditer->seCmdEdit->Syntax(), plat::SynLanguage::Xml);
  EXPECT_EQ(read_bytes(path), bytes);
}

TEST_F(EditorsTest, RawEditorSavesEditsWithTheFilesLineBreaks) {
  StartWindow();
  const std::string path = script::CommandFilePath();
  script::CommandTree tree;
  script::CommandNode n = tree.AddChild(nullptr);
  tree.Data(n) = {QStringLiteral("AT"), QChar('S'), U("测试")};
  script::CommandFileState state;
  ASSERT_EQ(script::SaveCommandTree(tree, path, state).status, script::SaveStatus::Saved);
  const std::string before = read_bytes(path);
  ASSERT_EQ(before.find('\r'), std::string::npos);
  Later([&] {
    plat::SynMemo* m = fmCmdEditer->seCmdEdit;
    m->SetText(m->Text().replace(QStringLiteral("[S]AT"), QStringLiteral("[S]ATI")));
    fmCmdEditer->sbtnSaveLua->Click();
    m->SetText(QStringLiteral("not saved"));
    fmCmdEditer->Close();
  });
  w->cxButton11Click();
  std::string expected = before;
  expected.replace(expected.find("[S]AT"), 5, "[S]ATI");
  EXPECT_EQ(read_bytes(path), expected);
  script::CommandTree back;
  script::CommandFileState st;
  QString message;
  ASSERT_TRUE(script::ReadCommandFile(path, script::DisplayMode::Name, back, st, &message));
  EXPECT_EQ(back.Data(back.Child(nullptr, 0)).Cmd, QStringLiteral("ATI"));
}

TEST_F(EditorsTest, RawEditorSaveFailuresKeepTheFileAndTheText) {
  StartWindow();
  const std::string path = script::CommandFilePath();
  ASSERT_TRUE(plat::atomic_write_file(path, "<root/>\n"));
  struct Case {
    const char* what;
    std::string file;
    QString text;
  } cases[] = {
      {"a folder that is missing", plat::AppDir() + "/none/Command.xml", QStringLiteral("<root/>")},
      {"a character GBK lacks", path, QString::fromUtf8("<root cmdName=\"\xF0\x9F\x98\x80\"/>")},
  };
  for (const Case& c : cases) {
    messages.clear();
    fmCmdEditer->FileName = path;
    fmCmdEditer->LoadFile();
    fmCmdEditer->FileName = c.file;
    fmCmdEditer->seCmdEdit->SetText(c.text);
    EXPECT_FALSE(fmCmdEditer->sbtnSaveLuaClick()) << c.what;
    ASSERT_TRUE(wait_for([&] { return !messages.empty(); })) << c.what;
    EXPECT_TRUE(messages[0].startsWith(QString::fromStdString(c.file))) << c.what;
    EXPECT_EQ(fmCmdEditer->seCmdEdit->Text(), c.text) << c.what;
    EXPECT_EQ(read_bytes(path), "<root/>\n") << c.what;
  }
}

TEST_F(EditorsTest, EscapesOfTheToolMemoAreColouredAsTheSendBoxDoes) {
  StartWindow();
  plat::SynMemo* m = fmCmdEdtTool->seCmdEdit;
  m->SetText(QStringLiteral("ab\\r\\n"));
  commwin::EditorLinkOf(*w).MarkEscapes(*m);
  EXPECT_EQ(m->RangeColorAt(0), QColor::fromRgb(QRgb(commwin::kEscapePlainColour)));
  EXPECT_EQ(m->RangeColorAt(2), QColor::fromRgb(QRgb(commwin::kEscapeValidColour)));
  EXPECT_EQ(m->RangeColorAt(4), QColor::fromRgb(QRgb(commwin::kEscapeValidColour)));
}

TEST_F(EditorsTest, ATabChangeHidesTheToolWindow) {
  StartWindow();
  OpenUpTo(2);
  fmCmdEdtTool->Show();
  ASSERT_TRUE(fmCmdEdtTool->Visible());
  frame->cxPageControl1->SetActivePageIndex(0);
  frame->cxPageControl1->SetActivePageIndex(1);
  EXPECT_FALSE(fmCmdEdtTool->Visible());
}

}  // namespace
}  // namespace apptest
