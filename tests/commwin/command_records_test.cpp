// Command records, favourites across windows, the terminal's command menu,
// sending list entries on a real serial line (a pty pair), drops of commands
// and the painted history menu.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QMenu>
#include <filesystem>
#include <fstream>

#include "commwin/mainfrm.h"
#include "commwin/send_text.h"
#include "commwin/window_terminal.h"
#include "terminal/ui/link_terminal.h"
#include "platform/files/app_dir.h"
#include "platform/text/gbk_qt.h"
#include "platform/ui/menus.h"
#include "platform/ui/std_ctrls.h"
#include "platform/ui/syn_memo.h"
#include "platform/ui/text_view.h"
#include "platform/ui/tree_list.h"
#include "ports/link_port.h"
#include "script/command_store.h"
#include "tests/commwin/window_fixture.h"
#include "tests/support/pty_pair.h"

namespace {

using commwin::Tmainfm;
using namespace wintest;

constexpr int kCom = 22;

class CommandRecordsTest : public WindowFixture {
 protected:
  void SetUp() override {
    WindowFixture::SetUp();
    Tmainfm::NewLineChar0 = 13;
    Tmainfm::NewLineChar1 = 10;
    Tmainfm::UpdateNewLineStr();
    win = std::make_unique<WindowHolder>();
    w = win->window;
    ASSERT_FALSE(w->CreationFailed());
  }
  void TearDown() override {
    win.reset();
    std::error_code ec;
    std::filesystem::remove(plat::AppDir() + "/Command.xml", ec);
    WindowFixture::TearDown();
  }
  void OpenPort() {
    OpenSerial(w, kCom);
  }
  std::string PeerRead(size_t n) {
    auto v = peer.Read(n, kWaitMs);
    return std::string(v.begin(), v.end());
  }
  static void Select(plat::ListBox* list, const QString& entry) {
    list->ClearSelection();
    // Exact: the list's own search ignores letter case.
    for (int i = 0; i < list->Items()->Count(); ++i)
      if (list->Items()->Get(i) == entry) list->SetSelected(i, true);
  }

  testsupport::PtyPeer peer{kCom};
  std::unique_ptr<WindowHolder> win;
  Tmainfm* w = nullptr;
};

QStringList entries(plat::ListBox* list) { return list->Items()->List(); }

TEST_F(CommandRecordsTest, RecordsKeepAHundredAndOneDistinctEntries) {
  w->lbCmdRec->Items()->Clear();
  for (int i = 0; i < 102; ++i) w->AddCmdRecord("[S]c" + std::to_string(i));
  ASSERT_EQ(w->lbCmdRec->Items()->Count(), 101);
  EXPECT_EQ(w->lbCmdRec->Items()->Get(0), "[S]c1") << "the oldest went";
  EXPECT_EQ(w->lbCmdRec->Items()->Get(100), "[S]c101");
  w->AddCmdRecord("[S]c50");
  EXPECT_EQ(w->lbCmdRec->Items()->Count(), 101);
  EXPECT_EQ(w->lbCmdRec->Items()->Get(100), "[S]c50") << "moved to the end";
  EXPECT_EQ(w->lbCmdRec->Items()->Get(49), "[S]c51");
}

TEST_F(CommandRecordsTest, AFavouriteDroppedInOneWindowJoinsEveryWindowOnce) {
  WindowHolder second, third;
  w->lbCmdRec->Items()->Clear();
  for (Tmainfm* x : {w, second.window, third.window}) x->lbNormalCmd->Items()->Clear();
  third.window->lbNormalCmd->Items()->Add("[S]ls");
  w->AddCmdRecord("[S]ls");
  w->AddCmdRecord("[S]LS");
  bool accept = false;
  w->lbNormalCmd->OnDragOver(w->lbNormalCmd, w->lbCmdRec, 1, 1, plat::dsDragEnter, accept);
  EXPECT_TRUE(accept);
  w->lbNormalCmd->OnDragOver(w->lbNormalCmd, w->mmoData, 1, 1, plat::dsDragEnter, accept);
  EXPECT_FALSE(accept) << "only from the record list";
  for (const char* entry : {"[S]ls", "[S]LS", "[S]ls"}) {
    Select(w->lbCmdRec, entry);
    w->lbNormalCmd->OnDragDrop(w->lbNormalCmd, w->lbCmdRec, 1, 1);
  }
  EXPECT_EQ(entries(w->lbNormalCmd), (QStringList{"[S]ls", "[S]LS"}));
  EXPECT_EQ(entries(second.window->lbNormalCmd), (QStringList{"[S]ls", "[S]LS"}));
  EXPECT_EQ(entries(third.window->lbNormalCmd), (QStringList{"[S]ls", "[S]LS"}));
}

TEST_F(CommandRecordsTest, TerminalLinesFillTwelveSlotsInBothMenus) {
  plat::PopupMenu terminal_popup, ppmCmd;
  auto* cmd1 = new plat::MenuItem(&terminal_popup);
  cmd1->SetCaption(U("命令记录"));
  terminal_popup.Items()->Add(cmd1);
  w->CmdMenuItems.fill(QString());
  w->FillTerminalCmdMenus(cmd1, &ppmCmd);
  ASSERT_EQ(cmd1->Count(), 12);
  ASSERT_EQ(ppmCmd.Items()->Count(), 12);
  EXPECT_FALSE(cmd1->Visible()) << "hidden until its first entry";
  EXPECT_EQ(w->TerminalCmdCount, 0);

  struct Case {
    const char* row;
    const char* record;  // "" for none
  };
  const Case cases[] = {
      {"root@box:~# ls -l", "[S]ls -l"},
      {"user@box:~$   make all  ", "[S]make all"},
      {"a#b$c", "[S]b$c"},  // "#" first
      {"no prompt here", ""},
      {"prompt#   ", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    w->lbCmdRec->Items()->Clear();
    w->RecordTerminalLine(U(c.row));
    EXPECT_EQ(entries(w->lbCmdRec), *c.record ? QStringList{U(c.record)} : QStringList{});
  }
  EXPECT_TRUE(cmd1->Visible());
  EXPECT_EQ(w->TerminalCmdCount, 3);
  for (int i = 0; i < 13; ++i) w->AddTerminalCmdMenu(QStringLiteral("line%1").arg(i));
  EXPECT_EQ(w->TerminalCmdCount, 12);
  for (int i = 0; i < 12; ++i) {
    EXPECT_EQ(cmd1->Items(i)->Hint(), QStringLiteral("line%1").arg(i + 1)) << i;
    EXPECT_EQ(ppmCmd.Items()->Items(i)->Caption(), QStringLiteral("line%1").arg(i + 1)) << i;
    EXPECT_TRUE(cmd1->Items(i)->Visible());
    EXPECT_TRUE(ppmCmd.Items()->Items(i)->Visible());
  }
  // A line already there moves to the last slot.
  w->AddTerminalCmdMenu("line5");
  EXPECT_EQ(w->TerminalCmdCount, 12);
  EXPECT_EQ(cmd1->Items(11)->Hint(), "line5");
  EXPECT_EQ(cmd1->Items(4)->Hint(), "line6");
  EXPECT_EQ(ppmCmd.Items()->Items(11)->Hint(), "line5");
  EXPECT_EQ(w->CmdMenuItems[11], "line5") << "the settings see the menu";
}

TEST_F(CommandRecordsTest, EnterInTheTerminalRecordsTheCursorsRow) {
  TLinkTerminal* t = commwin::WindowTerminalControl(w->LinkTerminal1());
  if (!t) GTEST_SKIP() << "the window has no terminal of its own here";
  plat::MenuItem cmd1;
  w->CmdMenuItems.fill(QString());
  w->FillTerminalCmdMenus(&cmd1, nullptr);
  w->lbCmdRec->Items()->Clear();
  w->LinkTerminal1()->WriteBytes("login ok\r\nroot@box:~# ls -l");
  QApplication::processEvents();
  ASSERT_EQ(plat::gbk_to_qstring(t->GetRowText(w->TerminalCursorRow)).trimmed(),
            QStringLiteral("root@box:~# ls -l"))
      << "the cursor's row came with the cursor event";
  ASSERT_TRUE(t->OnKeyPress);
  char key = 'x';
  t->OnKeyPress(t, key);
  EXPECT_TRUE(entries(w->lbCmdRec).isEmpty()) << "only Enter records";
  key = 13;
  t->OnKeyPress(t, key);
  EXPECT_EQ(key, 13) << "the key still goes to the terminal";
  EXPECT_EQ(entries(w->lbCmdRec), QStringList{"[S]ls -l"});
  EXPECT_EQ(cmd1.Items(0)->Hint(), "ls -l");
  EXPECT_TRUE(cmd1.Visible());
}

TEST_F(CommandRecordsTest, RestoredTerminalMenuCountsItsItems) {
  plat::MenuItem cmd1;
  w->CmdMenuItems.fill(QString());
  w->CmdMenuItems[0] = "a";
  w->CmdMenuItems[1] = "b";
  w->FillTerminalCmdMenus(&cmd1, nullptr);
  EXPECT_EQ(w->TerminalCmdCount, 2);
  EXPECT_TRUE(cmd1.Visible());
  EXPECT_TRUE(cmd1.Items(1)->Visible());
  EXPECT_FALSE(cmd1.Items(2)->Visible());
  w->AddTerminalCmdMenu("c");
  EXPECT_EQ(cmd1.Items(2)->Hint(), "c");
}

TEST_F(CommandRecordsTest, ATerminalMenuItemSendsItsLineAndACarriageReturn) {
  OpenPort();
  plat::MenuItem cmd1;
  w->CmdMenuItems.fill(QString());
  w->FillTerminalCmdMenus(&cmd1, nullptr);
  w->AddTerminalCmdMenu("reboot");
  cmd1.Items(0)->Click();
  EXPECT_EQ(PeerRead(7), "reboot\r") << "the newline setting is CR LF, one CR goes";
}

TEST_F(CommandRecordsTest, ListEntriesGoOutByTheirPrefix) {
  OpenPort();
  struct Case {
    const char* entry;
    bool newline;
    std::string sent;
    const char* box;
    int mode;
  };
  const Case cases[] = {
      {"[S]AT", true, "AT\r\n", "AT", 0},
      {"[S]AT", false, "AT", "AT", 0},
      {"[H]41 42", true, "AB", "41 42", 1},
      {"[T]a\\x42", true, "aB", "a\\x42", 2},
      {"[S]", true, "", "[S]", 0},
      {"[X]zz", true, "", "[X]zz", 0},
  };
  w->N25->SetChecked(true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    w->lbNormalCmd->Items()->Clear();
    w->lbNormalCmd->Items()->Add(U(c.entry));
    Select(w->lbNormalCmd, U(c.entry));
    w->miNewLine->SetChecked(c.newline);
    const int before = w->SentCount;
    w->cmbSendMode->SetItemIndex(3);
    w->lbNormalCmdDblClick();
    EXPECT_EQ(w->SentCount - before, int(c.sent.size()));
    if (!c.sent.empty()) {
      EXPECT_EQ(PeerRead(c.sent.size()), c.sent);
    }
    EXPECT_EQ(w->combSendData->Text(), U(c.box));
    EXPECT_EQ(w->cmbSendMode->ItemIndex(), c.mode);
  }
}

TEST_F(CommandRecordsTest, SelectingAnEntryFillsTheSendBoxOnlyWhenAsked) {
  w->lbCmdRec->Items()->Clear();
  w->AddCmdRecord("[H]0D 0A");
  Select(w->lbCmdRec, "[H]0D 0A");
  w->combSendData->SetText("keep");
  w->lbCmdRecMouseDown();
  EXPECT_EQ(w->combSendData->Text(), "keep");
  w->N25->Click();
  ASSERT_TRUE(w->N25->Checked());
  w->lbCmdRecMouseDown();
  EXPECT_EQ(w->combSendData->Text(), "0D 0A");
  EXPECT_EQ(w->cmbSendMode->ItemIndex(), 1);
  // Without the focus on the records the popup works on the favourites.
  w->lbNormalCmd->Items()->Add("[S]fav");
  w->lbNormalCmd->Items()->Add("[S]two");
  Select(w->lbNormalCmd, "[S]fav");
  ASSERT_FALSE(w->lbCmdRec->Focused());
  w->N29Click();
  EXPECT_EQ(QApplication::clipboard()->text(), "[S]fav");
  w->N27Click();
  EXPECT_EQ(entries(w->lbNormalCmd), QStringList{"[S]two"});
  w->N24Click();
  EXPECT_TRUE(entries(w->lbNormalCmd).isEmpty());
  EXPECT_EQ(entries(w->lbCmdRec), QStringList{"[H]0D 0A"});
}

TEST_F(CommandRecordsTest, DropsOnTheDataViewSendWithoutNewlineAndRestoreTheMarks) {
  OpenPort();
  w->lbNormalCmd->Items()->Clear();
  w->lbNormalCmd->Items()->Add("[S]ls");
  Select(w->lbNormalCmd, "[S]ls");
  w->miNewLine->SetChecked(true);
  w->miCopyToSendBox->SetChecked(true);
  w->N25->SetChecked(true);
  w->combSendData->SetText("box");
  bool accept = false;
  w->mmoData->OnDragOver(w->mmoData, w->lbNormalCmd, 1, 1, plat::dsDragMove, accept);
  EXPECT_TRUE(accept);
  w->mmoData->OnDragDrop(w->mmoData, w->lbNormalCmd, 1, 1);
  EXPECT_EQ(PeerRead(2), "ls");
  EXPECT_EQ(w->SentCount, 2) << "no newline";
  EXPECT_EQ(w->combSendData->Text(), "box") << "not shown in the send box";
  EXPECT_TRUE(w->miNewLine->Checked());
  EXPECT_TRUE(w->miCopyToSendBox->Checked());
  EXPECT_TRUE(w->N25->Checked());
}

TEST_F(CommandRecordsTest, DropsOnTheSendBoxCopyTreeNodesAndEntries) {
  std::ofstream(plat::AppDir() + "/Command.xml", std::ios::binary)
      << "<?xml version=\"1.0\" encoding=\"GB2312\"?>\n<root>\n"
         "  <Command cmdname=\"h\" cmd=\"[H]01 02\"/>\n</root>\n";
  w->GetCmdItemsXml();
  ASSERT_EQ(w->cxtlCmd->Count(), 1);
  w->cxtlCmd->SetSelected(w->cxtlCmd->Item(0));
  w->combSendData->OnDragDrop(w->combSendData, w->cxtlCmd, 1, 1);
  EXPECT_EQ(w->combSendData->Text(), "01 02");
  EXPECT_EQ(w->cmbSendMode->ItemIndex(), 1);
  EXPECT_EQ(w->SendBoxNode, w->cxtlCmd->Item(0));
  EXPECT_FALSE(w->miCopyToSendBox->Checked()) << "unchecked again";
  w->lbCmdRec->Items()->Clear();
  w->AddCmdRecord("[T]\\r");
  Select(w->lbCmdRec, "[T]\\r");
  w->combSendData->OnDragDrop(w->combSendData, w->lbCmdRec, 1, 1);
  EXPECT_EQ(w->combSendData->Text(), "\\r");
  EXPECT_EQ(w->cmbSendMode->ItemIndex(), 2);
  EXPECT_EQ(w->SendBoxNode, nullptr) << "another source lets the node go";
  EXPECT_FALSE(w->N25->Checked());
}

TEST_F(CommandRecordsTest, TheHistoryMenuIsPaintedAndHoverFillsTheSendBox) {
  w->ppmHisCmd->Items()->Clear();
  w->AddHistoryCmd("[S]first");
  w->AddHistoryCmd("[H]AA BB");
  w->AddHistoryCmd("[T]x\\n");
  QMenu* q = w->ppmHisCmd->QtMenu();
  q->ensurePolished();
  q->resize(q->sizeHint());
  struct Case {
    int index;
    const char* box;
    int mode;
  };
  const Case cases[] = {{0, "x\\n", 2}, {1, "AA BB", 1}, {2, "first", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.box);
    QAction* a = w->ppmHisCmd->Items()->Items(c.index)->Action();
    EXPECT_EQ(q->actionGeometry(a).height(), 25);
    w->combSendData->SetText("");
    q->setActiveAction(a);
    QImage img(q->size(), QImage::Format_ARGB32);
    q->render(&img);
    EXPECT_EQ(w->combSendData->Text(), U(c.box)) << "hovering is enough";
    EXPECT_EQ(w->cmbSendMode->ItemIndex(), c.mode);
    const QRect r = q->actionGeometry(a);
    EXPECT_EQ(img.pixelColor(r.right() - 10, r.top() + 5), QColor(175, 183, 207))
        << "the highlighted item's box";
    // Another item shows the plain background and the strip.
    const QRect o = q->actionGeometry(w->ppmHisCmd->Items()->Items((c.index + 1) % 3)->Action());
    EXPECT_EQ(img.pixelColor(o.right() - 3, o.top() + 2), QColor(255, 251, 247));
    EXPECT_EQ(img.pixelColor(12, o.top() + 1), QColor(223, 215, 207));
  }
}

}  // namespace
