// The command tool window and the raw editor on the running program's own
// command tree, built from a Command.xml in the program folder.
#include <QTimer>
#include <functional>
#include <string>

#include "commwin/command_tree.h"
#include "commwin/editor_link.h"
#include "commwin/send_text.h"
#include "platform/files/atomic_file.h"
#include "platform/ui/ext_ctrls.h"
#include "platform/ui/menus.h"
#include "platform/ui/radio_group.h"
#include "platform/ui/status_bar.h"
#include "platform/ui/std_ctrls.h"
#include "platform/ui/syn_memo.h"
#include "platform/ui/tree_list.h"
#include "script/command_store.h"
#include "script/ui/cmd_edit_tool.h"
#include "script/ui/cmd_editer.h"
#include "tests/app/app_fixture.h"

namespace apptest {
namespace {

using commwin::CmdTreeModel;
using commwin::Tmainfm;
using plat::TreeListNode;
using script::ui::fmCmdEditer;
using script::ui::fmCmdEdtTool;

const char kFile[] =
    "<?xml version=\"1.0\" encoding=\"GB2312\"?>\n"
    "<root cmdName=\"通讯工具命令表\">\n"
    "  <Command cmdname=\"a\" cmdType=\"S\" cmd=\"[S]AT\"/>\n"
    "  <Command cmdname=\"b\" cmdType=\"H\" cmd=\"[H]01 02\"/>\n"
    "  <Command cmdname=\"c\" cmdType=\"S\" cmd=\"[S]ATI\"/>\n"
    "  <Command cmdname=\"pre\" cmdType=\"R\" cmd=\"[R]int x;\">\n"
    "    <Command cmdname=\"inner\" cmdType=\"S\" cmd=\"[S]in\"/>\n"
    "  </Command>\n"
    "</root>\n";

class CommandToolTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    log = std::make_shared<HostLog>();
    commwin::Services().make_script_host = [l = log](Tmainfm&, bool) {
      return std::make_unique<TestScriptHost>(l);
    };
    ASSERT_TRUE(plat::atomic_write_file(script::CommandFilePath(), plat::gbk_encode(kFile)));
    Start();
    w = app::mainfm();
    ASSERT_NE(w, nullptr);
    ASSERT_NE(fmCmdEdtTool, nullptr);
  }
  TreeListNode* Find(const QString& name) {
    for (TreeListNode* n : w->cxtlCmd->AllNodes())
      if (Data(n).CmdName == name) return n;
    return nullptr;
  }
  static script::TnData& Data(TreeListNode* n) { return *CmdTreeModel::DataOf(n); }
  QStringList Names(TreeListNode* parent = nullptr) {
    QStringList out;
    const int count = parent ? parent->Count() : w->cxtlCmd->Count();
    for (int i = 0; i < count; ++i)
      out << Data(parent ? parent->Item(i) : w->cxtlCmd->Item(i)).CmdName;
    return out;
  }
  // Edit mode on the node called name.
  void EditAt(const QString& name) {
    TreeListNode* n = Find(name);
    ASSERT_NE(n, nullptr) << name.toStdString();
    w->cxtlCmd->SetSelected(n);
    w->miEditCmdClick();
    ASSERT_TRUE(fmCmdEdtTool->Visible());
  }
  std::string FileText() {
    std::string s;
    plat::read_file(script::CommandFilePath(), s);
    return plat::gbk_to_qstring(s).toStdString();
  }

  std::shared_ptr<HostLog> log;
  Tmainfm* w = nullptr;
};

TEST_F(CommandToolTest, EditModeShowsTheSelectedNodeAndClosingEndsIt) {
  EditAt(QStringLiteral("b"));
  EXPECT_EQ(w->cxtlCmd->GridLineColor(), plat::clFuchsia);
  EXPECT_TRUE(w->cxtlCmd->FocusOnDrag());
  EXPECT_TRUE(w->CommandEditMode());
  EXPECT_EQ(fmCmdEdtTool->edtCmdName->Text(), QStringLiteral("b"));
  EXPECT_EQ(fmCmdEdtTool->RadioGroup1->ItemIndex(), 1);
  EXPECT_EQ(fmCmdEdtTool->seCmdEdit->Text(), QStringLiteral("01 02"));
  EXPECT_EQ(fmCmdEdtTool->seCmdEdit->Syntax(), plat::SynLanguage::None);
  EXPECT_TRUE(fmCmdEdtTool->btnExecCmd->Enabled());
  // A new selection fills the tool again.
  w->cxtlCmd->SetSelected(Find(QStringLiteral("pre")));
  EXPECT_EQ(fmCmdEdtTool->edtCmdName->Text(), QStringLiteral("pre"));
  EXPECT_EQ(fmCmdEdtTool->RadioGroup1->ItemIndex(), 4);
  EXPECT_EQ(fmCmdEdtTool->seCmdEdit->Syntax(), plat::SynLanguage::C);
  fmCmdEdtTool->Close();
  EXPECT_FALSE(fmCmdEdtTool->Visible());
  EXPECT_FALSE(w->cxtlCmd->FocusOnDrag());
  EXPECT_EQ(w->cxtlCmd->GridLineColor(), plat::clBtnFace);
  EXPECT_FALSE(w->CommandEditMode());
}

TEST_F(CommandToolTest, EditsGoIntoTheTreesNodes) {
  EditAt(QStringLiteral("a"));
  TreeListNode* a = Find(QStringLiteral("a"));
  fmCmdEdtTool->edtCmdName->SetText(QStringLiteral("alpha"));
  fmCmdEdtTool->edtCmdNameExit();
  fmCmdEdtTool->seCmdEdit->SetText(QStringLiteral("AT+CSQ"));
  fmCmdEdtTool->seCmdEditExit();
  fmCmdEdtTool->RadioGroup1->SetItemIndex(2);
  fmCmdEdtTool->RadioGroup1Click();
  EXPECT_EQ(Data(a).CmdName, QStringLiteral("alpha"));
  EXPECT_EQ(Data(a).Cmd, QStringLiteral("AT+CSQ"));
  EXPECT_EQ(Data(a).CmdType, QChar('T'));
  // The level's captions show the edit.
  EXPECT_TRUE(a->Caption().contains(QStringLiteral("alpha"))) << a->Caption().toStdString();
  EXPECT_TRUE(a->Caption().contains(QStringLiteral("[T]AT+CSQ"))) << a->Caption().toStdString();
}

TEST_F(CommandToolTest, AddsSiblingsAndChildrenToTheTree) {
  EditAt(QStringLiteral("b"));
  fmCmdEdtTool->btnAddSib->Click();
  EXPECT_EQ(Names(), (QStringList{"a", "b", "c", "pre", "NEW"}));
  TreeListNode* added = w->cxtlCmd->Selected();
  ASSERT_NE(added, nullptr);
  EXPECT_EQ(Data(added).Cmd, QStringLiteral("new command"));
  EXPECT_EQ(Data(added).CmdType, QChar('S'));
  EXPECT_EQ(fmCmdEdtTool->edtCmdName->Text(), QStringLiteral("NEW"));
  TreeListNode* pre = Find(QStringLiteral("pre"));
  w->cxtlCmd->SetSelected(pre);
  fmCmdEdtTool->btnAddSub->Click();
  EXPECT_EQ(Names(pre), (QStringList{"inner", "NEW"}));
  EXPECT_TRUE(pre->Expanded());
  EXPECT_EQ(w->cxtlCmd->Selected(), pre->Item(1));
}

TEST_F(CommandToolTest, TheTreesAddSiblingTakesTheSendBoxAndTheToolShowsIt) {
  EditAt(QStringLiteral("a"));
  w->combSendData->SetText(QStringLiteral("hello"));
  w->cmbSendMode->SetItemIndex(commwin::smHex);
  w->N42Click();
  TreeListNode* added = w->cxtlCmd->Selected();
  ASSERT_NE(added, nullptr);
  EXPECT_EQ(Data(added).CmdName, QStringLiteral("NEW"));
  EXPECT_EQ(Data(added).CmdType, QChar('H'));
  EXPECT_EQ(Data(added).Cmd, QStringLiteral("hello"));
  EXPECT_EQ(fmCmdEdtTool->seCmdEdit->Text(), QStringLiteral("hello"));
  EXPECT_EQ(fmCmdEdtTool->RadioGroup1->ItemIndex(), 1);
  // Leaving the tool keeps the node as it is.
  fmCmdEdtTool->FormDeactivate();
  EXPECT_EQ(Data(added).Cmd, QStringLiteral("hello"));
  EXPECT_EQ(Data(added).CmdType, QChar('H'));
}

TEST_F(CommandToolTest, MovesTheSelectedNodeWithinItsLevel) {
  struct Case {
    const char* pick;
    bool up;
    QStringList names;
  };
  const Case cases[] = {
      {"a", true, {"a", "b", "c", "pre"}},  {"c", true, {"a", "c", "b", "pre"}},
      {"a", false, {"b", "a", "c", "pre"}}, {"c", false, {"a", "b", "pre", "c"}},
      {"pre", false, {"a", "b", "c", "pre"}},
  };
  EditAt(QStringLiteral("a"));
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.pick) + (c.up ? " up" : " down"));
    w->GetCmdItemsXml();
    TreeListNode* n = Find(QString::fromLatin1(c.pick));
    w->cxtlCmd->SetSelected(n);
    if (c.up) fmCmdEdtTool->btnMoveUp->Click();
    else fmCmdEdtTool->btnMoveDown->Click();
    EXPECT_EQ(Names(), c.names);
    EXPECT_EQ(w->cxtlCmd->Selected(), n);
  }
  // A moved folder keeps its children.
  EXPECT_EQ(Names(Find(QStringLiteral("pre"))), QStringList{"inner"});
}

TEST_F(CommandToolTest, SaveWritesTheTreeWithWhatTheToolShows) {
  EditAt(QStringLiteral("c"));
  fmCmdEdtTool->btnAddSib->Click();
  w->cxtlCmd->SetSelected(Find(QStringLiteral("c")));
  fmCmdEdtTool->seCmdEdit->SetText(QStringLiteral("ATZ"));
  fmCmdEdtTool->btnSave->Click();
  EXPECT_EQ(fmCmdEdtTool->stat1->Panels(2)->Text(), U("保存"));
  EXPECT_TRUE(messages.empty()) << messages.front().toStdString();
  script::CommandTree back;
  script::CommandFileState state;
  QString message;
  ASSERT_TRUE(script::ReadCommandFile(script::CommandFilePath(), script::DisplayMode::Name, back,
                                      state, &message))
      << message.toStdString();
  ASSERT_EQ(back.ChildCount(nullptr), 5);
  EXPECT_EQ(back.Data(back.Child(nullptr, 2)).Cmd, QStringLiteral("ATZ"));
  EXPECT_EQ(back.Data(back.Child(nullptr, 4)).CmdName, QStringLiteral("NEW"));
  EXPECT_EQ(back.ChildCount(back.Child(nullptr, 3)), 1);
}

TEST_F(CommandToolTest, ExecuteRunsTheNodeAlsoAPreProcessingFolder) {
  EditAt(QStringLiteral("a"));
  fmCmdEdtTool->btnExecCmd->Click();
  EXPECT_EQ(w->stb->Panels(3)->Text(), U("发送:AT"));
  // A double click leaves a folder alone; the tool runs an R folder.
  w->cxtlCmd->SetSelected(Find(QStringLiteral("pre")));
  w->cxtlCmdDblClick();
  EXPECT_EQ(log->Count("Run:int x;"), 0);
  fmCmdEdtTool->btnExecCmd->Click();
  EXPECT_EQ(log->Count("Run:int x;"), 1);
  EXPECT_EQ(w->PreScriptText, "int x;");
  EXPECT_EQ(w->stb->Panels(3)->Text(), U("预处理:int x;"));
}

// Runs fn once the raw editor's modal loop turns.
void Later(std::function<void()> fn) { QTimer::singleShot(0, qApp, std::move(fn)); }

TEST_F(CommandToolTest, RawEditorsSaveRebuildsTheTreeOnClose) {
  Later([] {
    plat::SynMemo* m = fmCmdEditer->seCmdEdit;
    m->SetText(m->Text().replace(QStringLiteral("cmdname=\"b\""), QStringLiteral("cmdname=\"bee\"")));
    fmCmdEditer->sbtnSaveLua->Click();
    fmCmdEditer->Close();
  });
  w->cxButton11Click();
  EXPECT_EQ(Names(), (QStringList{"a", "bee", "c", "pre"}));
  EXPECT_TRUE(messages.empty());
}

TEST_F(CommandToolTest, ABrokenRawSaveShowsTheReadersMessage) {
  Later([] {
    plat::SynMemo* m = fmCmdEditer->seCmdEdit;
    m->SetText(m->Text().replace(QStringLiteral("</root>"), QString()));
    fmCmdEditer->sbtnSaveLua->Click();
    fmCmdEditer->Close();
  });
  w->cxButton11Click();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_TRUE(messages[0].startsWith(QString::fromStdString(script::CommandFilePath()) + QChar('\r') +
                                     U("数据格式错误：")))
      << messages[0].toStdString();
}

}  // namespace
}  // namespace apptest
