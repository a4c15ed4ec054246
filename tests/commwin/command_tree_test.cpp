// The window's command tree: built from Command.xml in the four display
// modes, executed on a real serial line (a pty pair) with real libtcc
// pre-processing scripts, edited through its popup and the send box, dragged
// in edit mode and saved.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QTreeWidget>
#include <filesystem>
#include <fstream>

#include "commwin/command_tree.h"
#include "commwin/mainfrm.h"
#include "commwin/script_adapter.h"
#include "commwin/send_text.h"
#include "platform/files/app_dir.h"
#include "platform/text/gbk_qt.h"
#include "platform/ui/menus.h"
#include "platform/ui/status_bar.h"
#include "platform/ui/std_ctrls.h"
#include "platform/ui/syn_memo.h"
#include "platform/ui/text_view.h"
#include "platform/ui/timer.h"
#include "platform/ui/tree_list.h"
#include "ports/link_port.h"
#include "tests/commwin/window_fixture.h"
#include "tests/support/pty_pair.h"

namespace {

using commwin::Tmainfm;
using plat::TreeListNode;
using script::TnData;
using namespace wintest;

constexpr int kCom = 21;

std::string xml_path() { return plat::AppDir() + "/Command.xml"; }

// A command file in GBK, declared GB2312, holding body inside root.
void write_file(const QString& body) {
  const QString text = QStringLiteral("<?xml version=\"1.0\" encoding=\"GB2312\"?>\n") +
                       U("<root cmdName=\"通讯工具命令表\">\n") + body + QStringLiteral("</root>\n");
  std::ofstream(xml_path(), std::ios::binary) << plat::qstring_to_gbk(text);
}

std::string read_file() {
  std::ifstream f(xml_path(), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

const TnData& data(TreeListNode* n) { return *static_cast<TnData*>(n->Data()); }

// Captions in tree order, one dot per level.
QStringList captions(Tmainfm* w) {
  QStringList out;
  for (TreeListNode* n : w->cxtlCmd->AllNodes()) out << QString(n->Level(), '.') + n->Caption();
  return out;
}

TreeListNode* find(Tmainfm* w, const QString& name) {
  for (TreeListNode* n : w->cxtlCmd->AllNodes())
    if (data(n).CmdName == name) return n;
  return nullptr;
}

QString panel(Tmainfm* w, int i) { return w->stb->Panels(i)->Text(); }

const char* kSample =
    "  <Command cmdname=\"a\" cmdType=\"S\" cmd=\"[S]AT\"/>\n"
    "  <Command cmdname=\"abc\" cmdType=\"H\" cmd=\"[H]41 42\"/>\n"
    "  <Command cmdname=\"ab\" cmdType=\"T\" cmd=\"[T]x\\x41\"/>\n"
    "  <Command cmdname=\"目录\" cmdType=\"S\" cmd=\"[S]dir\">\n"
    "    <Command cmdname=\"m\" cmdType=\"M\" cmd=\"[M]note\"/>\n"
    "    <Command cmdname=\"深\" cmdType=\"S\" cmd=\"[S]deep\"/>\n"
    "  </Command>\n";

class CommandTreeTest : public WindowFixture {
 protected:
  void SetUp() override {
    WindowFixture::SetUp();
    Tmainfm::NewLineChar0 = 13;
    Tmainfm::NewLineChar1 = 10;
    Tmainfm::UpdateNewLineStr();
  }
  void TearDown() override {
    win.reset();
    commwin::CommandTool() = {};
    std::error_code ec;
    std::filesystem::remove(xml_path(), ec);
    std::filesystem::remove(xml_path() + ".bak", ec);
    WindowFixture::TearDown();
  }
  Tmainfm* Open(const char* body = kSample) {
    if (body) write_file(U(body));
    win = std::make_unique<WindowHolder>();
    EXPECT_FALSE(win->window->CreationFailed());
    return win->window;
  }
  void OpenPort(Tmainfm* w) {
    OpenSerial(w, kCom);
  }
  std::string PeerRead(size_t n) {
    auto v = peer.Read(n, kWaitMs);
    return std::string(v.begin(), v.end());
  }
  // Selects the node named name and executes it as a double click does.
  void DoubleClick(Tmainfm* w, const char* name) {
    TreeListNode* n = find(w, U(name));
    ASSERT_NE(n, nullptr) << name;
    w->cxtlCmd->SetSelected(n);
    w->cxtlCmdDblClick();
  }

  testsupport::PtyPeer peer{kCom};
  std::unique_ptr<WindowHolder> win;
};

// ---- building ----

TEST_F(CommandTreeTest, EachDisplayModeShowsItsCaptions) {
  struct Case {
    plat::MenuItem* Tmainfm::*mode;
    QStringList expect;
    bool content_column;
  };
  const Case cases[] = {
      {&Tmainfm::miDispMode2,
       {U("【a】---[S]AT"), U("【abc】-[H]41 42"), U("【ab】--[T]x\\x41"), U("目录"),
        U(".【m】--[M]note"), U(".【深】-[S]deep")},
       false},
      {&Tmainfm::miDispMode1,
       {"[S]AT", "[H]41 42", "[T]x\\x41", "[S]dir", ".[M]note", ".[S]deep"},
       false},
      {&Tmainfm::miDispMode0, {"a", "abc", "ab", U("目录"), ".m", U(".深")}, false},
      {&Tmainfm::miDispMode3, {"a", "abc", "ab", U("目录"), ".m", U(".深")}, true},
  };
  Tmainfm* w = Open();
  EXPECT_TRUE(messages.empty());
  for (const Case& c : cases) {
    plat::MenuItem* item = w->*c.mode;
    SCOPED_TRACE(item->Caption().toStdString());
    item->Click();
    EXPECT_TRUE(item->Checked());
    EXPECT_EQ(captions(w), c.expect);
    EXPECT_EQ(w->cxtlCmd->ColumnVisible(commwin::kCmdColContent), c.content_column);
    EXPECT_FALSE(w->cxtlCmd->ColumnVisible(commwin::kCmdColType));
    EXPECT_EQ(w->cxtlCmd->Item(1)->Text(commwin::kCmdColContent), "[H]41 42");
    EXPECT_EQ(w->cxtlCmd->Item(1)->Text(commwin::kCmdColType), "H");
  }
  int checked = 0;
  for (plat::MenuItem* mi : {w->miDispMode0, w->miDispMode1, w->miDispMode2, w->miDispMode3})
    checked += mi->Checked();
  EXPECT_EQ(checked, 1) << "a radio group";
}

TEST_F(CommandTreeTest, IconsFollowTypesAndFolders) {
  Tmainfm* w = Open(
      "  <Command cmdname=\"s\" cmd=\"[S]a\"/>\n"
      "  <Command cmdname=\"h\" cmd=\"[H]00\"/>\n"
      "  <Command cmdname=\"t\" cmd=\"[T]a\"/>\n"
      "  <Command cmdname=\"p\" cmd=\"[P]int main(){return 0;}\"/>\n"
      "  <Command cmdname=\"r\" cmd=\"[R]x\"/>\n"
      "  <Command cmdname=\"m\" cmd=\"[M]x\"/>\n"
      "  <Command cmdname=\"bad\" cmd=\"[Q]x\"/>\n"
      "  <Command cmdname=\"empty\" cmd=\"[S]\"/>\n"
      "  <Command cmdname=\"f\" cmd=\"[S]\"><Command cmdname=\"x\" cmd=\"[S]x\"/></Command>\n"
      "  <Command cmdname=\"rf\" cmd=\"[R]y\"><Command cmdname=\"y\" cmd=\"[S]y\"/></Command>\n");
  struct Case {
    const char* name;
    int icon;
  };
  const Case cases[] = {{"s", 1}, {"h", 2}, {"t", 6}, {"p", 7}, {"r", 11},
                        {"m", 9}, {"bad", 3}, {"empty", 1}, {"f", 0}, {"rf", 8}};
  for (const Case& c : cases) {
    TreeListNode* n = find(w, U(c.name));
    ASSERT_NE(n, nullptr) << c.name;
    EXPECT_EQ(n->ImageIndex(), c.icon) << c.name;
    EXPECT_EQ(n->SelectedIndex(), c.icon) << c.name;
  }
  EXPECT_EQ(data(find(w, "empty")).Cmd, QString()) << "a prefix alone is an empty command";
  EXPECT_EQ(data(find(w, "empty")).CmdType, QChar('S'));
  // Opening and closing folders.
  TreeListNode* f = find(w, "f");
  TreeListNode* rf = find(w, "rf");
  f->SetExpanded(true);
  rf->SetExpanded(true);
  EXPECT_EQ(f->ImageIndex(), 4);
  EXPECT_EQ(rf->ImageIndex(), 9);
  f->SetExpanded(false);
  rf->SetExpanded(false);
  EXPECT_EQ(f->ImageIndex(), 0);
  EXPECT_EQ(rf->SelectedIndex(), 8);
}

TEST_F(CommandTreeTest, AMalformedFileKeepsWhatWasReadAndTheFirstSaveKeepsABackup) {
  Tmainfm* w = Open(
      "  <Command cmdname=\"one\" cmd=\"[S]1\"/>\n"
      "  <Command cmdname=\"two\" cmd=\"[S]2\"/>\n"
      "  <Command cmdname=\"three\" cmd=\"[S]3\"\n");
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_TRUE(messages[0].startsWith(QString::fromStdString(xml_path()) + QChar('\r') +
                                     U("数据格式错误：")))
      << messages[0].toStdString();
  EXPECT_EQ(captions(w).mid(0, 2), (QStringList{U("【one】-[S]1"), U("【two】-[S]2")}));
  const std::string broken = read_file();
  w->miSaveModiClick();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_TRUE(messages[1].contains("Command.xml.bak")) << messages[1].toStdString();
  std::ifstream bak(xml_path() + ".bak", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(bak), {}), broken);
  EXPECT_NE(read_file(), broken);
}

TEST_F(CommandTreeTest, AMissingFileGivesAnEmptyTree) {
  std::error_code ec;
  std::filesystem::remove(xml_path(), ec);
  Tmainfm* w = Open(nullptr);
  EXPECT_EQ(w->cxtlCmd->Count(), 0);
  EXPECT_TRUE(messages.empty());
}

// ---- executing on a serial line ----

TEST_F(CommandTreeTest, CommandsGoOutByTheirTypeLetter) {
  Tmainfm* w = Open();
  OpenPort(w);
  struct Case {
    const char* name;
    bool newline;
    std::string sent;
    const char* panel3;
  };
  const Case cases[] = {
      {"a", true, "AT\r\n", "发送:AT"},
      {"a", false, "AT", "发送:AT"},
      {"abc", true, "AB", "发送:41 42"},  // never a newline
      {"ab", true, "xA", "发送:x\\x41"},  // escapes expanded, no newline
      {"深", true, "deep\r\n", "发送:deep"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    w->miNewLine->SetChecked(c.newline);
    DoubleClick(w, c.name);
    EXPECT_EQ(PeerRead(c.sent.size()), c.sent);
    EXPECT_EQ(panel(w, 3), U(c.panel3));
  }
  EXPECT_EQ(peer.Pending(), 0);
  // M: nothing sent, the user is told.
  DoubleClick(w, "m");
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages.back(), U("命令格式错误：note"));
  // A folder is not run by a double click.
  const int sent = w->SentCount;
  DoubleClick(w, "目录");
  EXPECT_EQ(w->SentCount, sent) << "nothing went out";
  EXPECT_EQ(sent, 4 + 2 + 2 + 2 + 6);
}

TEST_F(CommandTreeTest, EnterInTheTreeSendsLikeADoubleClick) {
  Tmainfm* w = Open();
  OpenPort(w);
  w->cxtlCmd->SetSelected(find(w, "a"));
  uint16_t key = 13;
  w->cxtlCmd->OnKeyDown(w->cxtlCmd, key, 0);
  EXPECT_EQ(PeerRead(4), "AT\r\n");
}

// Pre-processing scripts that frame the data with a head byte.
QString framing(int head) {
  return QStringLiteral(
             "int PreProcess(unsigned char *in, int n, unsigned char *out, int *len){"
             " int i; out[0] = %1; for (i = 0; i < n; i++) out[1 + i] = in[i];"
             " *len = n + 1; return 0; }")
      .arg(head);
}

TEST_F(CommandTreeTest, ACommandUnderNestedPreProcessingFoldersUsesTheInnerScriptOnly) {
  commwin::InstallScriptHost();
  const QString body = QStringLiteral(
                           "  <Command cmdname=\"outer\" cmd=\"[R]%1\">\n"
                           "    <Command cmdname=\"inner\" cmd=\"[R]%2\">\n"
                           "      <Command cmdname=\"go\" cmd=\"[S]go\"/>\n"
                           "    </Command>\n"
                           "    <Command cmdname=\"near\" cmd=\"[H]01\"/>\n"
                           "  </Command>\n")
                           .arg(framing(0xAA).toHtmlEscaped(), framing(0xBB).toHtmlEscaped());
  write_file(body);
  Tmainfm* w = Open(nullptr);
  OpenPort(w);
  w->miNewLine->SetChecked(false);
  DoubleClick(w, "go");
  EXPECT_EQ(PeerRead(3), "\xBBgo");
  DoubleClick(w, "near");
  EXPECT_EQ(PeerRead(2), "\xAA\x01");
  EXPECT_TRUE(w->PreScriptText.empty()) << "sending through a folder does not store it";
  // The folder itself runs only by the tool window's execute.
  w->cxtlCmd->SetSelected(find(w, "inner"));
  w->ExecuteCmdNode(false);
  EXPECT_TRUE(w->PreScriptText.empty());
  w->ExecuteCmdNode(true);
  EXPECT_EQ(w->PreScriptText, plat::qstring_to_gbk(framing(0xBB)));
  EXPECT_EQ(panel(w, 3), U("预处理:") + framing(0xBB));
  EXPECT_EQ(peer.Pending(), 0);
}

TEST_F(CommandTreeTest, EnablingAPreProcessingNodeRoutesTheSendBox) {
  commwin::InstallScriptHost();
  write_file(QStringLiteral("  <Command cmdname=\"pre\" cmd=\"[R]%1\"/>\n"
                            "  <Command cmdname=\"s\" cmd=\"[S]s\"/>\n")
                 .arg(framing(0xCC).toHtmlEscaped()));
  Tmainfm* w = Open(nullptr);
  OpenPort(w);
  w->cxtlCmd->SetSelected(find(w, "s"));
  w->ppmCmdTreePopup();
  EXPECT_FALSE(w->N54->Enabled());
  w->cxtlCmd->SetSelected(find(w, "pre"));
  w->ppmCmdTreePopup();
  ASSERT_TRUE(w->N54->Enabled());
  w->N54->Click();
  EXPECT_EQ(panel(w, 0), U("预处理：") + find(w, "pre")->Caption());
  EXPECT_TRUE(w->cbFrameSend->Checked());
  w->cbNewLine1->SetChecked(false);
  w->cmbSendMode->SetItemIndex(commwin::smText);
  w->combSendData->SetText("hi");
  w->btnSendClick();
  EXPECT_EQ(PeerRead(3), "\xCChi");
}

// ---- selection and the send box ----

TEST_F(CommandTreeTest, SelectingShowsTheCommandAndCopiesItOnRequest) {
  Tmainfm* w = Open(
      "  <Command cmdname=\"s\" cmd=\"[S]s1\"/>\n"
      "  <Command cmdname=\"h\" cmd=\"[H]0A\"/>\n"
      "  <Command cmdname=\"t\" cmd=\"[T]\\r\"/>\n"
      "  <Command cmdname=\"p\" cmd=\"[P]int main(){return 0;}\"/>\n"
      "  <Command cmdname=\"r\" cmd=\"[R]r\"/>\n"
      "  <Command cmdname=\"m\" cmd=\"[M]m\"/>\n"
      "  <Command cmdname=\"bad\" cmd=\"junk\"/>\n");
  struct Case {
    const char* name;
    const char* panel3;
    int mode;
  };
  const Case cases[] = {
      {"s", "命令[S]:s1", 0}, {"h", "命令[H]:0A", 1}, {"t", "命令[T]:\\r", 2},
      {"p", "命令[P]:int main(){return 0;}", 3}, {"r", "命令[R]:r", 3}, {"m", "命令[M]:m", 3},
      {"bad", "命令[S]:ERROR", 0},
  };
  w->combSendData->SetText("untouched");
  w->cxtlCmd->SetSelected(find(w, "s"));
  EXPECT_EQ(w->combSendData->Text(), "untouched") << "not copied unless asked";
  EXPECT_EQ(w->SendBoxNode, nullptr);
  w->miCopyToSendBox->Click();
  ASSERT_TRUE(w->miCopyToSendBox->Checked());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    w->cxtlCmd->SetSelected(nullptr);
    w->cmbSendMode->SetItemIndex(c.mode == 0 ? 1 : 0);
    TreeListNode* n = find(w, U(c.name));
    w->cxtlCmd->SetSelected(n);
    EXPECT_EQ(panel(w, 3), U(c.panel3));
    EXPECT_EQ(w->combSendData->Text(), data(n).Cmd);
    EXPECT_EQ(w->cmbSendMode->ItemIndex(), c.mode);
    EXPECT_EQ(w->SendBoxNode, n);
  }
}

TEST_F(CommandTreeTest, SavingTheSendBoxWritesBackIntoItsNodeAndTheFile) {
  Tmainfm* w = Open(
      "  <Command cmdname=\"f\" cmd=\"[S]\">\n"
      "    <Command cmdname=\"g\" cmd=\"[S]\">\n"
      "      <Command cmdname=\"deep\" cmd=\"[S]old\"/>\n"
      "      <Command cmdname=\"rr\" cmd=\"[R]r\"/>\n"
      "      <Command cmdname=\"mm\" cmd=\"[M]m\"/>\n"
      "    </Command>\n"
      "  </Command>\n");
  w->miCopyToSendBox->SetChecked(true);
  struct Case {
    const char* name;
    int mode;
    const char* text;
    QChar type;
  };
  const Case cases[] = {
      {"deep", 1, "41 42", 'H'}, {"deep", 2, "a\\n", 'T'}, {"deep", 0, "new", 'S'},
      {"deep", 3, "int main(){return 0;}", 'P'},
      {"rr", 3, "r2", 'R'},  // script mode keeps pre-processing folders and remarks
      {"mm", 3, "m2", 'M'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TreeListNode* n = find(w, U(c.name));
    w->cxtlCmd->SetSelected(n);
    ASSERT_EQ(w->SendBoxNode, n);
    w->cmbSendMode->SetItemIndex(c.mode);
    w->combSendData->SetText(U(c.text));
    w->N44Click();
    EXPECT_EQ(data(n).CmdType, c.type);
    EXPECT_EQ(data(n).Cmd, U(c.text));
    EXPECT_EQ(panel(w, 4), U("保存 "));
    EXPECT_TRUE(w->tmSaveDisp->Enabled());
    const QString line = QStringLiteral("[%1]%2").arg(c.type).arg(U(c.text)).toHtmlEscaped();
    EXPECT_NE(plat::gbk_to_qstring(read_file()).indexOf(line), -1) << read_file();
  }
  // After a rebuild the node is gone: nothing happens.
  w->miDispMode0->Click();
  EXPECT_EQ(w->SendBoxNode, nullptr);
  w->ppmLuaEdit->OnPopup(w->ppmLuaEdit);
  EXPECT_FALSE(w->N44->Visible()) << "the popup hides \"保存\" without a node";
  const std::string before = read_file();
  w->combSendData->SetText("lost");
  w->cxtlCmd->SetSelected(w->cxtlCmd->Item(0));
  w->N44Click();
  EXPECT_EQ(read_file(), before);
}

// ---- editing ----

TEST_F(CommandTreeTest, CopyPasteAndDelete) {
  Tmainfm* w = Open();
  w->cxtlCmd->SetSelected(find(w, "abc"));
  w->miCopyCmdClick();
  EXPECT_EQ(QApplication::clipboard()->text(), "41 42");
  w->cxtlCmd->SetSelected(find(w, "深"));
  w->miPasteCmdClick();
  TreeListNode* folder = find(w, U("目录"));
  ASSERT_EQ(folder->Count(), 3);
  EXPECT_EQ(data(folder->Item(1)), data(find(w, "abc")));
  EXPECT_NE(folder->Item(1)->Data(), find(w, "abc")->Data()) << "a record of its own";
  EXPECT_EQ(folder->Item(1)->Caption(), U("【abc】-[H]41 42"));
  w->cxtlCmd->SetSelected(folder);
  w->SendBoxNode = folder->Item(0);
  w->miDelCmdClick();
  EXPECT_EQ(captions(w).size(), 3);
  EXPECT_EQ(w->SendBoxNode, nullptr) << "cleared with its node";
}

TEST_F(CommandTreeTest, AddingNodesAlsoIntoAnEmptyTree) {
  Tmainfm* w = Open("");
  ASSERT_EQ(w->cxtlCmd->Count(), 0);
  w->cmbSendMode->SetItemIndex(commwin::smHex);
  w->combSendData->SetText("01 02");
  w->N42Click();
  ASSERT_EQ(w->cxtlCmd->Count(), 1);
  TreeListNode* n = w->cxtlCmd->Item(0);
  EXPECT_EQ(w->cxtlCmd->Selected(), n);
  EXPECT_EQ(data(n).CmdType, QChar('H'));
  EXPECT_EQ(data(n).Cmd, "01 02");
  EXPECT_EQ(data(n).CmdName, "NEW");
  EXPECT_EQ(n->Caption(), U("【NEW】-[H]01 02"));
  w->N43Click();
  ASSERT_EQ(n->Count(), 1);
  EXPECT_TRUE(n->Expanded());
  EXPECT_EQ(data(n->Item(0)).Cmd, "new command");
  EXPECT_EQ(n->ImageIndex(), 4) << "now an open folder";
  // Other send modes keep S.
  w->cxtlCmd->SetSelected(n);
  w->cmbSendMode->SetItemIndex(commwin::smScript);
  w->N42Click();
  EXPECT_EQ(data(w->cxtlCmd->Item(1)).CmdType, QChar('P'));
}

TEST_F(CommandTreeTest, MovingUpAndDownStopsAtTheEnds) {
  struct Case {
    const char* pick;
    bool up;
    QStringList names;
  };
  const Case cases[] = {
      {"a", true, {"a", "b", "c", "d"}},   {"b", true, {"b", "a", "c", "d"}},
      {"a", false, {"b", "a", "c", "d"}},  {"b", false, {"a", "c", "b", "d"}},
      {"c", false, {"a", "b", "d", "c"}},  {"d", false, {"a", "b", "c", "d"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.pick) + (c.up ? " up" : " down"));
    Tmainfm* w = Open(
        "  <Command cmdname=\"a\" cmd=\"[S]a\"/>\n  <Command cmdname=\"b\" cmd=\"[S]b\"/>\n"
        "  <Command cmdname=\"c\" cmd=\"[S]c\"/>\n  <Command cmdname=\"d\" cmd=\"[S]d\"/>\n");
    w->cxtlCmd->SetSelected(find(w, c.pick));
    if (c.up) w->MoveCmdNodeUp();
    else w->MoveCmdNodeDown();
    QStringList names;
    for (TreeListNode* n : w->cxtlCmd->AllNodes()) names << data(n).CmdName;
    EXPECT_EQ(names, c.names);
    EXPECT_EQ(data(w->cxtlCmd->Selected()).CmdName, c.pick);
    win.reset();
  }
}

// Edit mode as the tool window gives it.
void ActAsToolWindow(bool& visible) {
  commwin::CommandTool().show = [&visible](Tmainfm&) { visible = true; };
  commwin::CommandTool().visible = [&visible] { return visible; };
}

TEST_F(CommandTreeTest, NodesMoveByDragOnlyInEditModeAndKeepTheirData) {
  Tmainfm* w = Open(
      "  <Command cmdname=\"x\" cmd=\"[S]x\"/>\n"
      "  <Command cmdname=\"f\" cmd=\"[S]\">\n"
      "    <Command cmdname=\"longname\" cmd=\"[S]l\"/>\n"
      "  </Command>\n");
  w->Widget()->resize(800, 600);
  QApplication::processEvents();
  TreeListNode* x = find(w, "x");
  TreeListNode* f = find(w, "f");
  const void* record = x->Data();
  auto at = [&](TreeListNode* n) {
    return w->cxtlCmd->View()->viewport()->mapTo(
        w->cxtlCmd->View(), w->cxtlCmd->View()->visualItemRect(n->ViewItem()).center());
  };
  w->cxtlCmd->SetSelected(x);
  QPoint p = at(f);
  EXPECT_FALSE(w->cxtlCmd->DropOwnNode(x, p.x(), p.y())) << "no edit mode without the tool window";
  w->miEditCmdClick();
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages.back(), commwin::NotAvailableText(U("命令编辑工具窗口")));
  bool tool = false;
  ActAsToolWindow(tool);
  w->miEditCmdClick();
  ASSERT_TRUE(tool);
  EXPECT_EQ(w->cxtlCmd->GridLineColor(), plat::clFuchsia);
  EXPECT_TRUE(w->cxtlCmd->FocusOnDrag());
  f->SetExpanded(true);
  QApplication::processEvents();
  p = at(f);
  ASSERT_TRUE(w->cxtlCmd->DropOwnNode(x, p.x(), p.y()));
  EXPECT_EQ(x->Parent(), f);
  EXPECT_EQ(x->Data(), record);
  EXPECT_EQ(w->DragOriginParent, nullptr);
  // Both levels show the new widths.
  EXPECT_EQ(captions(w), (QStringList{"f", U(".【longname】-[S]l"), U(".【x】--------[S]x")}));
  // A drop outside a node is refused.
  EXPECT_FALSE(w->cxtlCmd->DropOwnNode(x, 5, 590));
  w->EndCmdEditMode();
  EXPECT_FALSE(w->cxtlCmd->FocusOnDrag());
}

TEST_F(CommandTreeTest, DroppedTextBecomesATopLevelCommandAlsoInAnEmptyTree) {
  Tmainfm* w = Open("");
  w->mmoData->Clear();
  w->mmoData->AddLine("ping 1.2.3.4");
  w->mmoData->SelectAll();
  bool accept = false;
  w->cxtlCmdDragOver(w->mmoData, 1, 1, accept);
  EXPECT_TRUE(accept);
  w->cxtlCmdDragDrop(w->mmoData, 1, 1);
  ASSERT_EQ(w->cxtlCmd->Count(), 1);
  const TnData& d = data(w->cxtlCmd->Item(0));
  EXPECT_EQ(d.CmdType, QChar('S'));
  EXPECT_TRUE(d.Cmd.startsWith("ping 1.2.3.4")) << d.Cmd.toStdString();
  EXPECT_EQ(d.CmdName, d.Cmd);
  w->cxtlCmdDragOver(w->lbCmdRec, 1, 1, accept);
  EXPECT_FALSE(accept) << "other sources only in edit mode, and only nodes";
}

// ---- two windows ----

TEST_F(CommandTreeTest, SavingOverAnotherWindowsSaveAsksFirst) {
  Tmainfm* a = Open();
  WindowHolder other;
  Tmainfm* b = other.window;
  a->cxtlCmd->SetSelected(find(a, "a"));
  a->miDelCmdClick();
  a->miSaveModiClick();
  const std::string saved = read_file();
  ASSERT_EQ(plat::gbk_to_qstring(saved).indexOf("[S]AT"), -1);
  messages.clear();
  b->miSaveModiClick();  // the recorder answers OK: not a yes
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_TRUE(messages[0].contains(U("是否覆盖"))) << messages[0].toStdString();
  EXPECT_EQ(read_file(), saved) << "the other window's save is kept";
  // Answered yes, it overwrites.
  plat::MessageBoxHook before = plat::SetMessageBoxHook(
      [](const QString&, const QString&, int) { return plat::IDYES; });
  b->miSaveModiClick();
  plat::SetMessageBoxHook(before);
  EXPECT_NE(plat::gbk_to_qstring(read_file()).indexOf("[S]AT"), -1);
}

}  // namespace
