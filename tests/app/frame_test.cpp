// The frame window with real communication windows: the window set and its
// numbers, tabs, hot keys, dropped files, the control menu, the script-owner
// look-up and the record flush.
#include <QAbstractScrollArea>
#include <QDropEvent>
#include <QFile>
#include <QKeyEvent>
#include <QMimeData>
#include <QTabBar>
#include <QUrl>
#include <filesystem>
#include <fstream>

#include "commwin/daily_record.h"
#include "platform/text/gbk_qt.h"
#include "platform/ui/menus.h"
#include "platform/ui/page_control.h"
#include "platform/ui/std_ctrls.h"
#include "platform/ui/syn_memo.h"
#include "platform/ui/text_view.h"
#include "ports/link_port.h"
#include "tests/app/app_fixture.h"
#include "tests/support/pty_pair.h"

namespace apptest {
namespace {

using commwin::Tmainfm;

class FrameTest : public AppTest {
 protected:
  plat::MenuItem* QuickItem(const char* name) {
    plat::MenuItem* root = frame->ppmQuick->Items();
    for (int i = 0; i < root->Count(); ++i)
      if (root->Items(i)->Name == name) return root->Items(i);
    ADD_FAILURE() << "no item " << name;
    return root;
  }
  // A key pressed while w has the focus.
  void Key(Tmainfm* w, int qt_key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QKeyEvent ev(QEvent::KeyPress, qt_key, mods);
    QApplication::sendEvent(w->mmoData->Widget(), &ev);
  }
  void SetActive(bool active) {
    emit qApp->applicationStateChanged(active ? Qt::ApplicationActive : Qt::ApplicationInactive);
  }
};

// The widget a drag over c meets (the viewport of a scrolling view).
QWidget* drop_widget(plat::Control* c) {
  if (auto* area = qobject_cast<QAbstractScrollArea*>(c->Widget())) return area->viewport();
  return c->Widget();
}

// What a file manager drags: the files as local URLs.
void set_files(QMimeData& mime, const QStringList& files) {
  QList<QUrl> urls;
  for (const QString& f : files) urls << QUrl::fromLocalFile(f);
  mime.setUrls(urls);
}

bool drag_enter(QWidget* w, const QStringList& files) {
  QMimeData mime;
  set_files(mime, files);
  QDragEnterEvent ev(QPoint(4, 4), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(w, &ev);
  return ev.isAccepted();
}

void drop(QWidget* w, const QStringList& files) {
  QMimeData mime;
  set_files(mime, files);
  QDropEvent ev(QPointF(4, 4), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(w, &ev);
}

TEST_F(FrameTest, EightWindowsOpenTheNinthIsRefused) {
  Start();
  EXPECT_FALSE(frame->cxPageControl1->Bar()->tabsClosable()) << "no close button with one window";
  OpenUpTo(8);
  ASSERT_EQ(frame->cxPageControl1->PageCount(), 8);
  for (int n = 0; n < 8; ++n) {
    Tmainfm* w = Win(n);
    ASSERT_NE(w, nullptr) << n;
    EXPECT_EQ(frame->TabOf(w)->PageIndex(), n) << "number = tab index";
    EXPECT_EQ(frame->TabOf(w)->Caption(), U("串口通讯"));
    EXPECT_EQ(frame->CommWindowTable()[size_t(n)] != nullptr, true);
  }
  EXPECT_TRUE(frame->cxPageControl1->Bar()->tabsClosable());
  EXPECT_EQ(frame->ActiveCommWindow(), Win(7)) << "a new window comes to the front";
  EXPECT_EQ(frame->cxPageControl1->ActivePageIndex(), 7);

  frame->NewCommWindow();
  EXPECT_EQ(frame->CommWindowCount(), 8);
  EXPECT_EQ(frame->cxPageControl1->PageCount(), 8);

  // "新建窗口" with a mode: no window is added, the active one changes its mode.
  plat::MenuItem* modes = frame->ppmNewWin->Items();
  ASSERT_EQ(modes->Count(), 13);
  EXPECT_FALSE(modes->Items(12)->Enabled()) << "虚拟串口";
  frame->NewWindowFromMenu = true;
  frame->N14Click(modes->Items(7));
  EXPECT_EQ(frame->CommWindowCount(), 8);
  EXPECT_EQ(Win(7)->cxCombMode->ItemIndex(), 7);
}

TEST_F(FrameTest, NewWindowMenuOpensAWindowInTheMode) {
  Start();
  plat::MenuItem* modes = frame->ppmNewWin->Items();
  frame->NewWindowFromMenu = true;
  frame->N14Click(modes->Items(2));
  ASSERT_EQ(frame->CommWindowCount(), 2);
  EXPECT_EQ(frame->ActiveCommWindow(), Win(1));
  EXPECT_EQ(Win(1)->cxCombMode->ItemIndex(), 2);
  EXPECT_EQ(Win(0)->cxCombMode->ItemIndex(), 0);
  // "通讯类型": the active window changes its mode, no window is added.
  frame->NewWindowFromMenu = false;
  frame->N14Click(modes->Items(0));
  EXPECT_EQ(frame->CommWindowCount(), 2);
  EXPECT_EQ(Win(1)->cxCombMode->ItemIndex(), 0);
}

TEST_F(FrameTest, ClosingATabRenumbersTheWindows) {
  struct Case {
    int open, close;
    std::vector<int> remaining;  // former numbers, in their new order
    int shown;                   // former number of the window shown afterwards
  };
  const Case cases[] = {
      {3, 1, {0, 2}, 0},
      {3, 0, {1, 2}, 1},
      {5, 2, {0, 1, 3, 4}, 1},
      {2, 1, {0}, 0},
      {8, 7, {0, 1, 2, 3, 4, 5, 6}, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.open << " open, close " << c.close);
    Start();
    OpenUpTo(c.open);
    std::vector<uint64_t> ids;
    for (int n = 0; n < c.open; ++n) ids.push_back(Win(n)->Id());
    // The user picks the tab and presses its close button.
    frame->cxPageControl1->SetActivePageIndex(c.close);
    ASSERT_EQ(frame->ActiveCommWindow()->Id(), ids[size_t(c.close)]);
    frame->cxPageControl1CanClose();

    auto* closed = dynamic_cast<Tmainfm*>(plat::Component::FromId(ids[size_t(c.close)]));
    ASSERT_NE(closed, nullptr) << "freed later, from the event loop";
    EXPECT_FALSE(closed->Visible());
    ASSERT_EQ(frame->CommWindowCount(), int(c.remaining.size()));
    ASSERT_EQ(frame->cxPageControl1->PageCount(), int(c.remaining.size()));
    for (size_t n = 0; n < c.remaining.size(); ++n) {
      Tmainfm* w = Win(int(n));
      ASSERT_NE(w, nullptr);
      EXPECT_EQ(w->Id(), ids[size_t(c.remaining[n])]);
      EXPECT_EQ(frame->TabOf(w)->PageIndex(), int(n));
    }
    EXPECT_EQ(frame->ActiveCommWindow()->Id(), ids[size_t(c.shown)]);
    EXPECT_EQ(frame->cxPageControl1->ActivePageIndex(), frame->ActiveCommWindow()->Tag);
    EXPECT_EQ(frame->cxPageControl1->Bar()->tabsClosable(), c.remaining.size() > 1);
    EXPECT_TRUE(wait_for([&] { return !plat::Component::Alive(ids[size_t(c.close)]); }));
    Stop();
  }
}

TEST_F(FrameTest, TheLastWindowIsNotClosed) {
  Start();
  frame->cxPageControl1CanClose();
  EXPECT_EQ(frame->CommWindowCount(), 1);
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages.back(), QStringLiteral("canot"));
}

TEST_F(FrameTest, AWindowClosedFromItsOwnHandlerOutlivesTheHandler) {
  Start();
  OpenUpTo(3);
  Tmainfm* w = Win(1);
  const uint64_t id = w->Id();
  bool ran_to_end = false;
  w->btnClear->OnClick = [&, w](plat::Component*) {
    frame->CloseCommWindow(int(w->Tag));
    // Still ours until the handler has returned.
    w->btnClearClick();
    ran_to_end = w->RecvCount == 0;
  };
  w->btnClear->Click();
  EXPECT_TRUE(ran_to_end);
  EXPECT_EQ(frame->CommWindowCount(), 2);
  EXPECT_TRUE(wait_for([&] { return !plat::Component::Alive(id); }));
  EXPECT_EQ(Win(1)->Tag, 1);
}

TEST_F(FrameTest, TabsShowEachWindowsCaptionColourAndImage) {
  Start();
  OpenUpTo(2);
  Tmainfm* w = Win(0);
  plat::TabSheet* tab = frame->TabOf(w);
  w->cxBtnPauseDispClick();
  EXPECT_EQ(tab->TabColor(), plat::clYellow);
  w->cxBtnPauseDispClick();
  EXPECT_EQ(tab->TabColor(), plat::clNone) << "button face: the style's own colour";
  frame->SetTabCaption(w, U("Ping"));
  EXPECT_EQ(tab->Caption(), U("Ping"));
  QTabBar* bar = frame->cxPageControl1->Bar();
  for (int i = 0; i < bar->count(); ++i) EXPECT_FALSE(bar->tabIcon(i).isNull()) << i;
  // Picking a tab brings its window to the front.
  frame->cxPageControl1->SetTabIndex(0);
  EXPECT_EQ(frame->ActiveCommWindow(), w);
  frame->ShowCommWindow(1);
  EXPECT_EQ(frame->cxPageControl1->ActivePageIndex(), 1);
  EXPECT_EQ(frame->CommWindowByTag(2), nullptr);
  EXPECT_EQ(frame->CommWindowByTag(-1), nullptr);
}

TEST_F(FrameTest, ATftpFileDraggedOntoATabGoesToThatWindowsScript) {
  Start();
  OpenUpTo(3);
  // The dragging window's file list on its TFTP server page.
  Tmainfm* server = Win(2);
  plat::ListBox* list = server->cxflbTftp;
  ASSERT_EQ(server->FindComponent("cxflbTftp"), list);
  list->Items()->Clear();
  list->Items()->Add(QStringLiteral("boot.bin"));
  list->SetItemIndex(0);
  bool accept = false;
  frame->cxPageControl1DragOver(list, accept);
  EXPECT_TRUE(accept);
  frame->cxPageControl1DragOver(server->btnClear, accept);
  EXPECT_FALSE(accept);

  auto log0 = std::make_shared<HostLog>();
  auto log1 = std::make_shared<HostLog>();
  Win(0)->MainScript = std::make_unique<TestScriptHost>(log0);
  Win(1)->MainScript = std::make_unique<TestScriptHost>(log1);
  QTabBar* bar = frame->cxPageControl1->Bar();
  // A window in the mode "TFTP客户端" takes nothing.
  Win(1)->cxCombMode->SetItemIndex(8);
  frame->cxPageControl1DragDrop(list, bar->tabRect(1).center());
  EXPECT_EQ(frame->ActiveCommWindow(), server);
  EXPECT_TRUE(log1->calls.empty());
  // One in "串口通讯" comes to the front and its script gets the file.
  frame->cxPageControl1DragDrop(list, bar->tabRect(0).center());
  EXPECT_EQ(frame->ActiveCommWindow(), Win(0));
  EXPECT_EQ(frame->cxPageControl1->ActivePageIndex(), 0);
  EXPECT_EQ(log0->calls, (std::vector<std::string>{"FromTftp:boot.bin"}));
  EXPECT_TRUE(log1->calls.empty());
}

TEST_F(FrameTest, StayOnTopKeepsThePlace) {
  Start();
  const QRect before = frame->Widget()->geometry();
  frame->cxCbTopmost->SetChecked(true);
  EXPECT_EQ(frame->FormStyle(), plat::fsStayOnTop);
  EXPECT_TRUE(frame->Widget()->windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_EQ(frame->Widget()->geometry(), before);
  frame->cxCbTopmost->SetChecked(false);
  EXPECT_FALSE(frame->Widget()->windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_EQ(frame->Widget()->geometry(), before);
}

TEST_F(FrameTest, HotKeysActOnTheActiveWindowWhileTheProgramIsActive) {
  Start();
  OpenUpTo(2);
  Tmainfm* a = Win(0);
  Tmainfm* w = Win(1);
  ASSERT_EQ(frame->ActiveCommWindow(), w);
  // Activation and deactivation, many times over, leave one registration.
  for (int i = 0; i < 5; ++i) {
    SetActive(true);
    SetActive(true);
    SetActive(false);
    EXPECT_FALSE(frame->HotKeysRegistered());
  }
  SetActive(true);
  ASSERT_TRUE(frame->HotKeysRegistered());

  // No channel is open: each send the key makes is refused with a line.
  const auto refusals = [](Tmainfm* t) {
    return t->mmoData->Lines()->Text().count(QString::fromUtf8("发送错误:"));
  };
  w->combSendData->SetText(QStringLiteral("abc"));
  Key(w, Qt::Key_F5);
  EXPECT_EQ(refusals(w), 1) << "F5 sends the send box";
  EXPECT_EQ(refusals(a), 0);
  EXPECT_EQ(w->SentCount, 0);
  Key(w, Qt::Key_F5, Qt::ControlModifier);
  EXPECT_EQ(refusals(w), 1) << "Ctrl+F5 is no hot key";

  Key(w, Qt::Key_F9);
  EXPECT_TRUE(w->DisplayPaused) << "exactly one toggle per key";
  Key(w, Qt::Key_Pause);
  EXPECT_FALSE(w->DisplayPaused);
  EXPECT_FALSE(a->DisplayPaused);

  auto log = std::make_shared<HostLog>();
  w->MainScript = std::make_unique<TestScriptHost>(log);
  Key(w, Qt::Key_F4);
  EXPECT_EQ(w->MainScript, nullptr);
  EXPECT_EQ(log->calls, (std::vector<std::string>{"OnTerminate", "CloseForms", "Released"}));

  // Another program is active: the keys are the focused control's again.
  SetActive(false);
  Key(w, Qt::Key_F5);
  Key(w, Qt::Key_F9);
  EXPECT_EQ(refusals(w), 1);
  EXPECT_FALSE(w->DisplayPaused);
}

TEST_F(FrameTest, DroppedFilesReachTheRightWindowWithWholeNames) {
  Start();
  OpenUpTo(3);
  // Names longer than 256 characters arrive whole.
  const std::string dir = Home() + "/" + std::string(120, 'd') + "/" + std::string(120, 'e');
  std::filesystem::create_directories(dir);
  QStringList files;
  const char* contents[] = {"alpha", "beta", "gamma"};
  for (int i = 0; i < 3; ++i) {
    const std::string path = dir + "/file" + std::to_string(i) + ".txt";
    std::ofstream(path) << contents[i];
    files << QString::fromStdString(path);
  }
  ASSERT_GT(files[0].size(), 256);

  Tmainfm* a = frame->ActiveCommWindow();
  ASSERT_EQ(a, Win(2));
  // The send box takes only the first file.
  QWidget* send_box = drop_widget(a->combSendData);
  EXPECT_TRUE(drag_enter(send_box, files));
  drop(send_box, files);
  EXPECT_TRUE(wait_for([&] { return a->combSendData->Text() == U("alpha"); }));

  // A panel a script made: every window that runs a script gets every file.
  auto log0 = std::make_shared<HostLog>();
  auto log2 = std::make_shared<HostLog>();
  Win(0)->MainScript = std::make_unique<TestScriptHost>(log0);
  Win(2)->MainScript = std::make_unique<TestScriptHost>(log2);
  auto* panel = new plat::Panel(a);
  panel->SetParent(a->Panel3);
  auto* inner = new plat::Label(a);
  inner->SetParent(panel);
  EXPECT_FALSE(drag_enter(panel->Widget(), files)) << "not a drop target yet";
  frame->DragAcceptFiles(panel, true);
  EXPECT_TRUE(drag_enter(inner->Widget(), files)) << "its children drop onto it";
  drop(inner->Widget(), files);
  ASSERT_TRUE(wait_for([&] { return log0->drops.size() == 3 && log2->drops.size() == 3; }));
  for (int i = 0; i < 3; ++i) {
    for (const auto& log : {log0, log2}) {
      EXPECT_EQ(log->drops[size_t(i)].first, panel);
      EXPECT_EQ(log->drops[size_t(i)].second, plat::qstring_to_gbk(files[i]));
    }
  }
  EXPECT_EQ(a->combSendData->Text(), U("alpha"));

  // Controls that take no files see no drag.
  EXPECT_FALSE(drag_enter(a->btnClear->Widget(), files));
  frame->DragAcceptFiles(panel, false);
  EXPECT_FALSE(drag_enter(inner->Widget(), files));
}

TEST_F(FrameTest, ControlMenuFollowsTheActiveWindow) {
  testsupport::PtyPeer peer(7);
  Start();
  OpenUpTo(2);
  Tmainfm* a = Win(0);
  Tmainfm* b = Win(1);
  b->cbComnum->SetText(QStringLiteral("COM7"));
  b->cbComBaud->SetText(QStringLiteral("115200"));
  b->btnOpenClick();
  ASSERT_TRUE(b->com1->Open());

  frame->ppmQuickPopup();
  EXPECT_TRUE(QuickItem("miOpenSerial")->Visible());
  EXPECT_FALSE(QuickItem("miOpenSerial")->Enabled());
  EXPECT_TRUE(QuickItem("miCloseSerial")->Enabled());
  EXPECT_TRUE(QuickItem("miTerminalMode")->Visible());

  frame->ShowCommWindow(0);
  frame->ppmQuickPopup();
  EXPECT_TRUE(QuickItem("miOpenSerial")->Enabled());
  EXPECT_FALSE(QuickItem("miCloseSerial")->Enabled());

  // A mirrored item runs the button of the window that is active now.
  frame->ShowCommWindow(1);
  frame->ppmQuickPopup();
  QuickItem("miCloseSerial")->Click();
  EXPECT_FALSE(b->com1->Open());
  EXPECT_FALSE(a->com1->Open());

  // The second group calls the active window's handlers.
  QuickItem("N3")->Click();
  EXPECT_TRUE(b->DisplayPaused);
  EXPECT_FALSE(a->DisplayPaused);

  // The window's own popups copy the visible items of the first group.
  b->ppmData->OnPopup(b->ppmData);
  std::vector<QString> copied;
  plat::MenuItem* items = b->ppmData->Items();
  for (int i = 0; i < items->Count(); ++i)
    if (items->Items(i)->Tag == -1234) copied.push_back(items->Items(i)->Caption());
  EXPECT_EQ(copied, (std::vector<QString>{U("打开串口"), U("关闭串口"), U("终端模式"), U("-")}));
}

TEST_F(FrameTest, ControlMenuShowsTheButtonsOfTheWindowsMode) {
  Start();
  OpenUpTo(2);
  Tmainfm* w = Win(1);
  if (!w->FindComponent("cxBtnSktCltConnect")) GTEST_SKIP() << "the window has no TCP client page";
  w->cxCombMode->SetItemIndex(2);  // "Socket客户端"
  frame->ppmQuickPopup();
  EXPECT_TRUE(QuickItem("miSktCltConnect")->Visible());
  EXPECT_TRUE(QuickItem("miSktCltClose")->Visible());
  EXPECT_FALSE(QuickItem("miOpenSerial")->Visible());
  EXPECT_FALSE(QuickItem("miTerminalMode")->Visible()) << "only beside the serial buttons";
  EXPECT_FALSE(QuickItem("miStartListen")->Visible());
  // The other window still shows its serial buttons.
  frame->ShowCommWindow(0);
  frame->ppmQuickPopup();
  EXPECT_TRUE(QuickItem("miOpenSerial")->Visible());
  EXPECT_FALSE(QuickItem("miSktCltConnect")->Visible());
}

TEST_F(FrameTest, ScriptOwnerIsTheWindowWhoseCodeHoldsTheAddress) {
  Start();
  OpenUpTo(3);
  auto log = std::make_shared<HostLog>();
  auto* pre1 = new TestScriptHost(log, 64);
  auto* main2 = new TestScriptHost(log, 64);
  Win(1)->PreScript.reset(pre1);
  Win(2)->MainScript.reset(main2);
  Win(0)->MainScript = std::make_unique<TestScriptHost>(log);  // no code
  struct Case {
    uintptr_t address;
    Tmainfm* owner;
  };
  const Case cases[] = {
      {pre1->CodeStart() + 1, Win(1)},  {pre1->CodeStart() + 63, Win(1)},
      {pre1->CodeStart(), nullptr},     {pre1->CodeStart() + 64, nullptr},
      {main2->CodeStart() + 10, Win(2)}, {0, nullptr},
  };
  for (const Case& c : cases)
    EXPECT_EQ(frame->ScriptOwnerWindow(c.address), c.owner) << std::hex << c.address;
  // A closed window owns nothing any more.
  const uintptr_t in_pre = pre1->CodeStart() + 8;
  frame->CloseCommWindow(1);
  EXPECT_EQ(frame->ScriptOwnerWindow(in_pre), nullptr);
  EXPECT_EQ(frame->ScriptOwnerWindow(main2->CodeStart() + 1), Win(1));
}

TEST_F(FrameTest, AFailingRecordFlushIsReportedOnceAndRetried) {
  Start();
  int reports = 0;
  frame->OnRecordFailure = [&](const QString&) { ++reports; };
  commwin::SharedRecord().Close();
  const std::string rec = Home() + "/Rec";
  std::filesystem::remove_all(rec);
  std::ofstream(rec) << "not a folder";
  commwin::AppendRecordText("line one");
  ASSERT_TRUE(commwin::RecordsPending());
  for (int i = 0; i < 4; ++i) frame->Timer1Timer();
  EXPECT_EQ(reports, 1);
  EXPECT_TRUE(commwin::RecordsPending());

  std::filesystem::remove(rec);
  std::filesystem::create_directory(rec);
  frame->Timer1Timer();
  EXPECT_FALSE(commwin::RecordsPending());
  QFile f(QString::fromStdString(commwin::SharedRecord().RecordPath()));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_TRUE(f.readAll().contains("line one"));

  // A new run of failures is reported again.
  commwin::SharedRecord().Close();
  std::filesystem::remove_all(rec);
  std::ofstream(rec) << "again";
  commwin::AppendRecordText("line two");
  frame->Timer1Timer();
  frame->Timer1Timer();
  EXPECT_EQ(reports, 2);
  std::filesystem::remove(rec);
  std::filesystem::create_directory(rec);
}

}  // namespace
}  // namespace apptest
