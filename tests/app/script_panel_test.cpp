// The script panel of a window: the script tree, the extension areas and
// their sizes, the inspector rows and their events, "停止", formatting and
// compiling to an object file.
#include <unistd.h>

#include <QProcess>
#include <QTreeWidget>
#include <filesystem>
#include <fstream>

#include "commwin/script_adapter.h"
#include "commwin/send_text.h"
#include "platform/files/app_dir.h"
#include "platform/text/gbk.h"
#include "platform/ui/ext_ctrls.h"
#include "platform/ui/inspector.h"
#include "platform/ui/menus.h"
#include "platform/ui/page_control.h"
#include "platform/ui/splitter.h"
#include "platform/ui/std_ctrls.h"
#include "platform/ui/syn_memo.h"
#include "platform/ui/text_view.h"
#include "platform/ui/tree_view.h"
#include "script/tcc_host.h"
#include "tests/app/app_fixture.h"
#include "tests/support/files.h"

namespace apptest {
namespace {

using commwin::Tmainfm;
namespace fs = std::filesystem;

class ScriptPanelTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    commwin::InstallScriptHost();
  }
  void StartWindow() {
    Start();
    w = app::mainfm();
  }
  QStringList Run(const std::string& body, const std::string& globals = {}) {
    w->mmoLuaOutput->Lines()->Clear();
    w->RunScriptText(std::string(kPrologue) + globals + "int main(){" + body + " return 0; }\n");
    QStringList out;
    for (int i = 0; i < w->mmoLuaOutput->Lines()->Count(); ++i) out << w->mmoLuaOutput->Lines()->Get(i);
    return out;
  }
  // The tree as "name[children]" texts.
  static QString Shape(plat::TreeNode* n) {
    QString s = n->Text();
    if (n->Count()) {
      QStringList kids;
      for (int i = 0; i < n->Count(); ++i) kids << Shape(n->Item(i));
      s += "[" + kids.join(',') + "]";
    }
    return s;
  }
  QString TreeShape() const {
    QStringList top;
    for (int i = 0; i < w->tvLua->Count(); ++i) top << Shape(w->tvLua->Item(i));
    return top.join(',');
  }
  static constexpr const char* kPrologue =
      "int printf(char *f, ...);\n"
      "int CreateComponent(int p, char *k);\n"
      "int SetProperty(int c, char *n, long v);\n"
      "int GetGuiWin(int type);\n"
      "int AutoSetVclWinHeight();\n"
      "int ClearVclControls();\n"
      "int AddButtonTreeNode(int p, char *t, int f);\n"
      "int AddSpinTreeNode(int p, char *t, int v, int lo, int hi);\n"
      "int AddCheckTreeNode(int p, char *t, int v);\n"
      "int AddTextTreeNode(int p, char *t, char *v);\n"
      "int AddPickTreeNode(int p, char *t, char *v, ...);\n"
      "int GetTreeNodeCaption(int n, char *buf, int len);\n"
      "int GetTreeNodeValue(int n, char *buf, int len);\n"
      "int GetNextSibing(int n);\n"
      "int GetPrevSibling(int n);\n"
      "int GetNextNode(int n);\n"
      "int GetFirstChild(int n);\n"
      "int GetNodeParent(int n);\n";
  Tmainfm* w = nullptr;
};

TEST_F(ScriptPanelTest, TheScriptTreeListsCFilesAndFoldersAndSkipsLinkLoops) {
  const std::string dir = Home() + "/Script";
  fs::create_directories(dir + "/sub/deeper");
  fs::create_directories(dir + "/.hidden");
  for (const char* f : {"a.c", "B.C", "c.cpp", "d.x", ".e.c", "f.cx", "sub/g.c", "sub/deeper/h.c",
                        ".hidden/i.c"})
    std::ofstream(dir + "/" + f) << "int main(){return 0;}\n";
  fs::create_directory_symlink(dir, dir + "/sub/loop");
  fs::create_directory_symlink(dir + "/sub", dir + "/sub/deeper/up");
  StartWindow();
  EXPECT_EQ(TreeShape(), QStringLiteral("B.C,a.c,sub[g.c,deeper[h.c]]"));
  // Files carry the mark and icon 7, folders icon 0.
  plat::TreeNode* sub = w->tvLua->Item(2);
  EXPECT_EQ(sub->ImageIndex(), 0);
  EXPECT_EQ(sub->Item(0)->ImageIndex(), 7);
  EXPECT_EQ(w->ScriptNodePath(sub->Item(1)->Item(0)), QStringLiteral("sub/deeper/h.c"));
  EXPECT_EQ(w->ScriptNodePath(sub), QString());
  // "刷新" sees files added since.
  std::ofstream(dir + "/z.c") << "";
  w->SpeedButton6Click();
  EXPECT_EQ(w->tvLua->Count(), 4);
}

TEST_F(ScriptPanelTest, DoubleClickLoadsAndRunsAFileNode) {
  fs::create_directories(Home() + "/Script");
  std::ofstream(Home() + "/Script/run.c")
      << "int printf(char *f, ...);\nint main(){ printf(\"ran\"); return 0; }\n";
  StartWindow();
  w->tvLua->SetSelected(w->tvLua->Item(0));
  w->flbLuaDblClick();
  EXPECT_EQ(w->ScriptFileName, QString::fromStdString(Home() + "/Script/run.c"));
  ASSERT_GT(w->mmoLuaOutput->Lines()->Count(), 0);
  EXPECT_EQ(w->mmoLuaOutput->Lines()->Get(0), QStringLiteral("ran"));
  EXPECT_FALSE(w->SpeedButton4->Enabled());
  EXPECT_TRUE(w->SpeedButton3->Enabled());
}

TEST_F(ScriptPanelTest, ExtensionSizes) {
  StartWindow();
  struct Case {
    int before, arg, after;
  } cases[] = {{60, 5, 60}, {60, 0, 120}, {150, 0, 150}, {60, 200, 200}};
  for (const Case& c : cases) {
    w->ShowExtensionPanel(c.before);
    ASSERT_EQ(w->pnlScript->Height(), c.before);
    w->ShowExtensionPanel(c.arg);
    EXPECT_TRUE(w->pnlScript->Visible());
    EXPECT_EQ(w->pnlScript->Height(), c.after) << c.before << " " << c.arg;
  }
  EXPECT_EQ(w->FitExtensionHeight(), 110) << "no controls";
  EXPECT_EQ(w->pnlScript->Height(), 110);
  const QStringList out = Run(
      "int b = CreateComponent(GetGuiWin(0), \"button\"); SetProperty(b, \"Top\", 150);"
      "SetProperty(b, \"Height\", 50); printf(\"%d\", AutoSetVclWinHeight());");
  EXPECT_EQ(w->pnlScript->Height(), 210) << out.join('|').toStdString();
  EXPECT_EQ(out, QStringList({QStringLiteral("210")}));
  EXPECT_FALSE(w->label7->Visible());
  ASSERT_EQ(w->panel7->ComponentCount(), 1);
  const uint64_t button = w->panel7->Components()[0]->Id();
  // "停止" empties the area and leaves the script's host.
  w->sbtnStopLuaClick();
  EXPECT_NE(w->MainScript, nullptr);
  EXPECT_TRUE(w->label7->Visible());
  EXPECT_EQ(w->FitExtensionHeight(), 110);
  EXPECT_TRUE(wait_for([&] { return !plat::Component::Alive(button); }));
  w->HideExtensionPanel();
  EXPECT_FALSE(w->pnlScript->Visible());
}

TEST_F(ScriptPanelTest, InspectorRowsByParentAndCopyRuleB) {
  StartWindow();
  const QStringList out = Run(
      "char b[12]; int i;"
      "int top = AddSpinTreeNode(0, \"abc\", 5, 0, 9);"
      "int cat = AddButtonTreeNode(0, \"cat\", 0);"
      "int first = AddTextTreeNode(cat, \"first\", \"v1\");"
      "int sub = AddCheckTreeNode(first, \"sub\", 1);"
      "int second = AddPickTreeNode(cat, \"second\", \"x\", \"x\", \"y\", 0);"
      "for (i = 0; i < 12; ++i) b[i] = '#';"
      "printf(\"%d %d\", GetTreeNodeValue(top, b, 10), b[0] == '#');"
      "printf(\"%d [%s]\", GetTreeNodeCaption(top, b, 20), b);"
      "for (i = 0; i < 12; ++i) b[i] = '#';"
      "printf(\"%d %d\", GetTreeNodeCaption(top, b, 3), b[3] == '#');"
      "printf(\"%d %d %d\", GetTreeNodeCaption(top, 0, 3), GetTreeNodeCaption(top, b, 0),"
      " GetTreeNodeCaption(top, b, -1));"
      "GetTreeNodeValue(sub, b, 12); printf(\"%s\", b);"
      "printf(\"%d %d\", GetPrevSibling(second) == first, GetNextSibing(first) == second);"
      "printf(\"%d %d %d\", GetFirstChild(cat) == first, GetNodeParent(sub) == first,"
      " GetNextNode(first) == sub);");
  EXPECT_EQ(out, QStringList({"0 1", "11 [abc       ]", "3 1", "0 0 0", "True", "1 1", "1 1 1"}));
  // The top-level spin row shows only its caption; the parent of a row is a
  // category; every row made "扩展" visible.
  ASSERT_EQ(w->dxInspector1->RowCount(), 5);
  EXPECT_TRUE(w->tsExtension->TabVisible());
  // Copy rule B on a three-letter caption: len 10 gives it and its zero (4),
  // len 3 the letters alone (3).
  EXPECT_EQ(Run("char b[12]; int i; int n = AddTextTreeNode(0, \"x\", \"\");"
                "SetTreeNodeCaption(n, \"abc\"); for (i = 0; i < 12; ++i) b[i] = '#';"
                "printf(\"%d %d\", GetTreeNodeCaption(n, b, 10), b[3] == 0);"
                "for (i = 0; i < 12; ++i) b[i] = '#';"
                "printf(\"%d %d\", GetTreeNodeCaption(n, b, 3), b[3] == '#');",
                "int SetTreeNodeCaption(int n, char *s);\n"),
            QStringList({"4 1", "3 1"}));
}

TEST_F(ScriptPanelTest, InspectorEventsReachTheScript) {
  StartWindow();
  Run("int n = AddTextTreeNode(0, \"row\", \"v\"); printf(\"%d\", n != 0);",
      "int GetTreeNodeValue(int n, char *buf, int len);\n"
      "void TreeNodeDbClick(int n){ printf(\"dbl %d\", n != 0); }\n"
      "void TreeNodeEdited(int n){ char b[20]; GetTreeNodeValue(n, b, 20); printf(\"edited %s\", b); }\n");
  ASSERT_EQ(w->dxInspector1->RowCount(), 1);
  QTreeWidget* view = w->dxInspector1->View();
  view->setCurrentItem(view->topLevelItem(0));
  EXPECT_NE(w->InspectorCurrentRow, 0u);
  w->dxInspector1DblClick();
  view->topLevelItem(0)->setText(1, QStringLiteral("new"));
  const int n = w->mmoLuaOutput->Lines()->Count();
  ASSERT_GE(n, 3);
  EXPECT_EQ(w->mmoLuaOutput->Lines()->Get(n - 2), QStringLiteral("dbl 1"));
  EXPECT_EQ(w->mmoLuaOutput->Lines()->Get(n - 1), QStringLiteral("edited new"));
}

TEST_F(ScriptPanelTest, FormatCSourceKeepsGbkText) {
  const std::string gbk = plat::gbk_encode("// 注释\nint main(){if(1){return 0;}}\n");
  const std::string out = Tmainfm::FormatCSource(gbk);
  EXPECT_EQ(plat::gbk_decode(out),
            "// 注释\nint main()\n{\n    if(1)\n    {\n        return 0;\n    }\n}\n");
  StartWindow();
  w->combSendData->SetText(plat::gbk_to_qstring(gbk));
  w->miFormatClick();
  EXPECT_TRUE(w->combSendData->Text().startsWith(QStringLiteral("// ") + U("注释")));
  EXPECT_TRUE(w->combSendData->Text().contains(QStringLiteral("    if(1)")));
}

TEST_F(ScriptPanelTest, CompileToLibWritesAnObjectFile) {
  if (::access("/usr/bin/nm", X_OK) != 0) GTEST_SKIP() << "nm is not installed";
  StartWindow();
  const QString obj = QString::fromStdString(Home() + "/lib/part.o");
  fs::create_directories(Home() + "/lib");
  w->cmbSendMode->SetItemIndex(3);
  w->combSendData->SetText(QStringLiteral("int twice(int x){ return 2 * x; }"));
  w->CompileToLib = true;
  w->LibFileName = obj;
  w->btnSendClick();
  w->CompileToLib = false;
  ASSERT_TRUE(fs::exists(obj.toStdString())) << w->mmoLuaOutput->Lines()->Text().toStdString();
  QProcess nm;
  nm.start(QStringLiteral("/usr/bin/nm"), {obj});
  ASSERT_TRUE(nm.waitForFinished(10000));
  EXPECT_TRUE(nm.readAllStandardOutput().contains(" T twice"));
}

TEST_F(ScriptPanelTest, LayoutModeSwapsTheSendPanelAndTheDataViews) {
  StartWindow();
  EXPECT_EQ(w->LayoutMode, 0);
  w->niLayoutModeClick();
  EXPECT_EQ(w->LayoutMode, 1);
  EXPECT_TRUE(w->niLayoutMode->Checked());
  EXPECT_TRUE(w->cxSplitter8->Closed());
  w->niLayoutModeClick();
  EXPECT_EQ(w->LayoutMode, 0);
  EXPECT_FALSE(w->cxSplitter8->Closed());
  // Without the send panel there is no mode 1.
  w->cxSplitter8->SetVisible(false);
  w->ApplyLayoutMode(1);
  EXPECT_EQ(w->LayoutMode, 0);
}

}  // namespace
}  // namespace apptest

namespace apptest {
namespace {

TEST_F(ScriptPanelTest, TheSecondAreaAndTheFormsOfClearVclControls) {
  StartWindow();
  const QStringList out = Run(
      "int g = GetGuiWin(1); int p = GetGuiWin(0); CreateComponent(0, \"form\");"
      "printf(\"%d %d %d\", g != 0, p != 0, g != p);",
      "void AfterSend(void){ ClearVclControls(); }\n");
  EXPECT_EQ(out, QStringList({QStringLiteral("1 1 1")}));
  EXPECT_FALSE(w->cxPageControl2->HideTabs()) << "GetGuiWin(1) shows the tabs";
  script::Ttcc* t = commwin::TccOf(w->MainScript.get());
  ASSERT_NE(t, nullptr);
  const uint64_t form = t->Forms[1];
  ASSERT_NE(form, 0u);
  // From an event of the script: the forms go, the areas are cleared.
  w->btnSendClick();
  for (uint64_t id : t->Forms) EXPECT_EQ(id, 0u);
  EXPECT_TRUE(w->cxPageControl2->HideTabs()) << "cleared: page 0, tabs hidden";
  EXPECT_EQ(w->cxPageControl2->ActivePageIndex(), 0);
  EXPECT_TRUE(wait_for([&] { return !plat::Component::Alive(form); }));
}

TEST_F(ScriptPanelTest, IndexChecksOfTheLayoutFunctions) {
  StartWindow();
  const QStringList out = Run(
      "printf(\"%d %d %d %d\", ShowDispMode(1), ShowDispMode(4), ShowLeftToolPage(2),"
      " ShowLeftToolPage(9));",
      "int ShowDispMode(int i); int ShowLeftToolPage(int i);\n");
  EXPECT_EQ(out, QStringList({QStringLiteral("1 0 1 0")}));
  EXPECT_EQ(w->DispMode(), 1);
  EXPECT_EQ(w->cxPageControl1->ActivePageIndex(), 2);
}

TEST_F(ScriptPanelTest, SyntaxTreeListsTheSendBoxFunctionsAndSorts) {
  StartWindow();
  EXPECT_FALSE(w->tv1->Visible());
  w->cmbSendMode->SetItemIndex(commwin::smScript);
  EXPECT_TRUE(w->tv1->Visible());
  EXPECT_TRUE(w->cxSplitter9->Visible());
  // Typing in script mode keeps the tree up to date.
  w->combSendData->SetText(QStringLiteral("int zeta(int a)\r\n{ return a; }\r\nvoid alpha(void){\r\n}\r\n"
                                          "  if (x) {\r\n"));
  ASSERT_EQ(w->tv1->Count(), 2);
  EXPECT_EQ(w->tv1->Item(0)->Text(), QStringLiteral("zeta"));
  w->N55Click();
  EXPECT_TRUE(w->N55->Checked());
  EXPECT_EQ(w->tv1->View()->topLevelItem(0)->text(0), QStringLiteral("alpha"));
  w->N55Click();
  EXPECT_FALSE(w->N55->Checked());
  EXPECT_EQ(w->tv1->View()->topLevelItem(0)->text(0), QStringLiteral("zeta"));
  w->cmbSendMode->SetItemIndex(commwin::smText);
  EXPECT_FALSE(w->tv1->Visible());
}

}  // namespace
}  // namespace apptest
