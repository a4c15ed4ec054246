// Page controls, menus, status bar, list view, forms, keys and message boxes.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QPushButton>
#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QTabBar>
#include <QTableView>
#include <QTimer>
#include <vector>

#include "platform/ui/controls.h"
#include "tests/support/scoped.h"

using namespace plat;

namespace {

TEST(UiControls, PageWithHiddenTabIsStillSelectable) {
  Form form;
  auto* pc = new PageControl(&form);
  pc->SetParent(&form);
  pc->SetBounds(0, 0, 300, 200);
  TabSheet* sheets[3];
  for (int i = 0; i < 3; ++i) {
    sheets[i] = new TabSheet(&form);
    sheets[i]->SetCaption(QString("page %1").arg(i));
    sheets[i]->SetPageControl(pc);
  }
  auto* memo = new Memo(&form);
  memo->SetParent(sheets[1]);
  memo->SetAlign(alClient);
  int changes = 0;
  pc->OnChange = [&](Component*) { ++changes; };

  EXPECT_EQ(pc->ActivePage(), sheets[0]);
  sheets[1]->SetTabVisible(false);
  EXPECT_EQ(pc->Bar()->count(), 2);
  EXPECT_EQ(sheets[1]->TabIndex(), -1);
  EXPECT_EQ(sheets[2]->TabIndex(), 1);

  pc->SetActivePage(sheets[1]);
  EXPECT_EQ(pc->ActivePage(), sheets[1]);
  EXPECT_EQ(pc->ActivePageIndex(), 1);
  EXPECT_EQ(pc->TabIndex(), -1);
  EXPECT_EQ(changes, 1);
  EXPECT_FALSE(sheets[1]->Widget()->isHidden());
  EXPECT_TRUE(sheets[0]->Widget()->isHidden());
  EXPECT_EQ(pc->PageHolding(memo), sheets[1]);

  // Every page fills the page area, with or without the tab row.
  pc->SetHideTabs(true);
  for (TabSheet* s : sheets) EXPECT_EQ(s->BoundsRect(), QRect(0, 0, 300, 200));
  EXPECT_EQ(memo->BoundsRect(), QRect(0, 0, 300, 200));
  pc->SetHideTabs(false);
  EXPECT_LT(sheets[0]->Height(), 200);

  // The user picks a tab: OnChanging may refuse.
  bool allow = false;
  pc->OnChanging = [&](Component*, bool& a) { a = allow; };
  pc->Bar()->setCurrentIndex(1);
  EXPECT_EQ(pc->ActivePage(), sheets[1]);
  allow = true;
  pc->Bar()->setCurrentIndex(1);
  EXPECT_EQ(pc->ActivePage(), sheets[2]);

  // A coloured tab paints in its colour.
  sheets[0]->SetTabColor(clLime);
  QImage img(pc->Bar()->size(), QImage::Format_ARGB32);
  pc->Bar()->render(&img);
  EXPECT_EQ(img.pixelColor(pc->Bar()->tabRect(0).topLeft() + QPoint(4, 4)), QColor(0, 255, 0));

  // Freeing the active page activates a neighbour with a visible tab.
  delete sheets[2];
  EXPECT_EQ(pc->ActivePage(), sheets[0]);
  EXPECT_EQ(pc->PageCount(), 2);
}

TEST(UiControls, CopiedMenuItemSharesClickHandlerAndTag) {
  auto* source = new PopupMenu;
  auto* item = new MenuItem(source);
  item->SetCaption("清除内容");
  item->Tag = 7;
  item->SetShortCutText("F9");
  auto* sub = new MenuItem(source);
  sub->SetCaption("子项");
  item->Add(sub);
  source->Items()->Add(item);
  std::vector<Component*> senders;
  item->OnClick = [&](Component* s) { senders.push_back(s); };

  PopupMenu target;
  auto* fixed = new MenuItem(&target);
  fixed->SetCaption("fixed");
  target.Items()->Add(fixed);
  MenuItem* copy = item->Copy(&target);
  copy->Tag = -1234;
  target.Items()->Insert(0, copy);

  EXPECT_EQ(target.Items()->Count(), 2);
  EXPECT_EQ(target.Items()->Items(0), copy);
  EXPECT_EQ(target.QtMenu()->actions().at(0), copy->Action());
  EXPECT_EQ(copy->Caption(), item->Caption());
  EXPECT_EQ(copy->ShortCutText(), "F9");
  EXPECT_EQ(copy->Count(), 1);
  EXPECT_EQ(copy->Items(0)->Caption(), sub->Caption());

  copy->Action()->trigger();
  item->Action()->trigger();
  ASSERT_EQ(senders.size(), 2u);
  EXPECT_EQ(senders[0], copy);
  EXPECT_EQ(senders[1], item);
  // The copy lives on without its original.
  delete source;
  copy->Action()->trigger();
  EXPECT_EQ(senders.size(), 3u);
  EXPECT_EQ(target.Items()->Find("&Fixed"), fixed);

  // Check marks are the item's own; AutoCheck toggles before OnClick.
  fixed->SetAutoCheck(true);
  bool seen = false;
  fixed->OnClick = [&](Component*) { seen = fixed->Checked(); };
  fixed->Action()->trigger();
  EXPECT_TRUE(seen);
  fixed->Action()->trigger();
  EXPECT_FALSE(fixed->Checked());
  EXPECT_FALSE(copy->Checked());
}

TEST(UiControls, OwnerDrawnPopupMenuMeasuresAndPaintsItsItems) {
  PopupMenu menu;
  menu.SetOwnerDraw(true);
  std::vector<std::pair<QString, QRect>> drawn;
  for (const char* caption : {"[S]abc", "-", "[H]0102"}) {
    auto* m = new MenuItem(&menu);
    m->SetCaption(caption);
    m->OnMeasureItem = [](Component*, int&, int& h) { h = 25; };
    m->OnDrawItem = [&drawn, m](Component*, QPainter& p, const QRect& r, bool) {
      p.fillRect(r, QColor(255, 251, 247));
      drawn.emplace_back(m->Caption(), r);
    };
    menu.Items()->Add(m);
  }
  QMenu* q = menu.QtMenu();
  q->ensurePolished();
  q->resize(q->sizeHint());
  EXPECT_EQ(q->actionGeometry(menu.Items()->Items(0)->Action()).height(), 25);
  EXPECT_EQ(q->actionGeometry(menu.Items()->Items(2)->Action()).height(), 25);
  QImage img(q->size(), QImage::Format_ARGB32);
  img.fill(Qt::black);
  q->render(&img);
  ASSERT_EQ(drawn.size(), 3u);
  EXPECT_EQ(drawn[0].first, "[S]abc");
  const QPoint inside = drawn[2].second.center();
  EXPECT_EQ(img.pixelColor(inside), QColor(255, 251, 247));
}

TEST(UiControls, MenuLineIsAPlainSeparator) {
  PopupMenu menu;
  for (const char* caption : {"清空", "-", "载入文件"}) {
    auto* m = new MenuItem(&menu);
    m->SetCaption(caption);
    menu.Items()->Add(m);
  }
  QMenu* q = menu.QtMenu();
  q->ensurePolished();
  q->resize(q->sizeHint());
  // A line takes a thin row of its own, not a row with a "-" in it.
  const int item = q->actionGeometry(menu.Items()->Items(0)->Action()).height();
  const int line = q->actionGeometry(menu.Items()->Items(1)->Action()).height();
  EXPECT_LT(line, item);
  // It looks like a plain separator: no "-" of its caption in front of it.
  const auto separator_row = [](QMenu* m, QAction* a) {
    m->ensurePolished();
    m->resize(m->sizeHint());
    QImage img(m->size(), QImage::Format_ARGB32);
    img.fill(Qt::white);
    m->render(&img);
    return img.copy(m->actionGeometry(a));
  };
  QMenu plain;
  plain.setStyle(q->style());
  plain.addAction(QString::fromUtf8("清空"));
  QAction* sep = plain.addSeparator();
  plain.addAction(QString::fromUtf8("载入文件"));
  EXPECT_EQ(separator_row(q, menu.Items()->Items(1)->Action()), separator_row(&plain, sep));
  EXPECT_EQ(menu.Items()->Items(1)->Caption(), "-");
  EXPECT_TRUE(menu.Items()->Items(1)->IsLine());
}

TEST(UiControls, StatusBarOwnerDrawnPanelPaints) {
  StatusBar bar;
  bar.SetBounds(0, 0, 600, 22);
  const int widths[] = {200, 100, 50};
  for (int w : widths) bar.AddPanel()->SetWidth(w);
  bar.Panels(0)->SetText("发送预处理：无");
  bar.Panels(2)->SetStyle(psOwnerDraw);
  QRect given;
  StatusPanel* asked = nullptr;
  bar.OnDrawPanel = [&](StatusBar*, StatusPanel* panel, QPainter& p, const QRect& r) {
    asked = panel;
    given = r;
    p.fillRect(r, Qt::red);
  };
  // The last panel reaches the right edge (before the size grip).
  EXPECT_EQ(bar.PanelRect(1), QRect(200, 0, 100, 22));
  EXPECT_EQ(bar.PanelRect(2).left(), 300);
  EXPECT_GT(bar.PanelRect(2).width(), 250);
  EXPECT_EQ(bar.PanelAt(QPoint(250, 5)), 1);

  QImage img(bar.Widget()->size(), QImage::Format_ARGB32);
  img.fill(Qt::white);
  bar.Widget()->render(&img);
  EXPECT_EQ(asked, bar.Panels(2));
  EXPECT_TRUE(bar.PanelRect(2).contains(given));
  EXPECT_EQ(img.pixelColor(given.center()), QColor(Qt::red));
  EXPECT_NE(img.pixelColor(QPoint(250, 11)), QColor(Qt::red));
}

TEST(UiControls, ListViewChangeFollowsTextsAndTheCurrentItem) {
  ListView lv;
  lv.AddColumn("a", 40);
  std::vector<int> changed;
  lv.OnChange = [&](Component*, ListItem* item) { changed.push_back(item ? item->Index() : -1); };
  ListItem* first = lv.AddItem();
  first->SetCaption("one");
  lv.AddItem()->SetSubItems({"x"});
  EXPECT_EQ(changed, (std::vector<int>{0, 1}));
  changed.clear();
  lv.SetItemIndex(0);
  lv.SetItemIndex(1);
  lv.SetItemIndex(1);
  EXPECT_EQ(changed, (std::vector<int>{0, 1})) << "a change of the current item only";
}

TEST(UiControls, ListViewReportAndVirtualMode) {
  ListView lv;
  lv.AddColumn("序号", 40);
  lv.AddColumn("IP", 100);
  lv.AddColumn("端口", 60, taRightJustify);
  QAbstractItemModel* model = lv.View()->model();
  for (int i = 0; i < 3; ++i) {
    ListItem* it = lv.AddItem();
    it->SetCaption(QString::number(i + 1));
    it->SetSubItem(0, QString("10.0.0.%1").arg(i));
    it->SetSubItem(1, QString::number(5000 + i));
  }
  EXPECT_EQ(model->rowCount(), 3);
  EXPECT_EQ(model->columnCount(), 3);
  EXPECT_EQ(model->index(1, 1).data().toString(), "10.0.0.1");
  EXPECT_EQ(model->headerData(2, Qt::Horizontal).toString(), QString::fromUtf8("端口"));
  lv.DeleteItem(0);
  EXPECT_EQ(lv.Items(0)->Index(), 0);
  EXPECT_EQ(lv.Items(1)->SubItem(1), "5002");
  lv.Items(1)->SetSubItem(1, "6000");
  EXPECT_EQ(model->index(1, 2).data().toString(), "6000");
  lv.SetItemIndex(1);
  EXPECT_EQ(lv.ItemIndex(), 1);
  EXPECT_EQ(lv.Selected(), lv.Items(1));

  // Virtual mode: a count and OnData for what is asked.
  lv.SetOwnerData(true);
  int asked = 0;
  lv.OnData = [&](Component*, ListItem* item) {
    ++asked;
    item->SetCaption(QString::number(item->Index()));
    item->SetSubItem(0, QString("sub %1").arg(item->Index()));
  };
  lv.SetItemCount(1000000);
  EXPECT_EQ(model->rowCount(), 1000000);
  asked = 0;
  EXPECT_EQ(model->index(999999, 1).data().toString(), "sub 999999");
  EXPECT_EQ(model->index(999999, 0).data().toString(), "999999");
  EXPECT_EQ(asked, 1);  // both columns from one call
  EXPECT_EQ(lv.Items(42)->Caption(), "42");
  lv.SetItemCount(10);
  EXPECT_EQ(model->rowCount(), 10);
  EXPECT_EQ(lv.AddItem(), nullptr);
}

TEST(UiControls, FormCloseAndShowModal) {
  Form form;
  form.SetCaption("参数设置");
  bool can_close = false;
  TCloseAction action = caHide;
  int closes = 0;
  form.OnCloseQuery = [&](Component*, bool& c) { c = can_close; };
  form.OnClose = [&](Component*, TCloseAction& a) {
    ++closes;
    a = action;
  };
  form.Show();
  form.Close();
  EXPECT_TRUE(form.Widget()->isVisible());
  EXPECT_EQ(closes, 0);
  can_close = true;
  form.Widget()->close();  // as the window's close box
  EXPECT_EQ(closes, 1);
  EXPECT_FALSE(form.Widget()->isVisible());

  // ShowModal ends with the modal result of a button.
  auto* ok = new Button(&form);
  ok->SetParent(&form);
  ok->SetModalResult(mrOk);
  QTimer::singleShot(0, ok->View(), [ok] { ok->View()->click(); });
  EXPECT_EQ(form.ShowModal(), mrOk);
  EXPECT_FALSE(form.Widget()->isVisible());
  EXPECT_EQ(closes, 2);
  // Closing a modal form gives mrCancel.
  QTimer::singleShot(0, form.Widget(), [&form] { form.Close(); });
  EXPECT_EQ(form.ShowModal(), mrCancel);

  // caFree frees the form from the event loop.
  auto* temp = new Form;
  const uint64_t id = temp->Id();
  temp->OnClose = [](Component*, TCloseAction& a) { a = caFree; };
  temp->Show();
  temp->Close();
  EXPECT_TRUE(Component::Alive(id));
  QApplication::processEvents();
  EXPECT_FALSE(Component::Alive(id));
}

// Key events reach the control with the focus only; OnKeyPress may drop or
// replace the character; OnEnter/OnExit follow the focus along the parents.
TEST(UiControls, KeysAndFocusReachTheFocusedControl) {
  Form form;
  auto* panel = new Panel(&form);
  auto* a = new Edit(&form);
  auto* b = new Edit(&form);
  auto* outside = new Edit(&form);
  panel->SetParent(&form);
  panel->SetBounds(0, 0, 200, 100);
  a->SetParent(panel);
  b->SetParent(panel);
  b->SetTop(30);
  outside->SetParent(&form);
  outside->SetTop(120);
  std::vector<std::string> log;
  for (auto [c, name] : {std::pair<Control*, const char*>{panel, "panel"}, {a, "a"}, {b, "b"},
                         {outside, "outside"}}) {
    c->OnEnter = [&log, n = std::string(name)](Component*) { log.push_back("enter " + n); };
    c->OnExit = [&log, n = std::string(name)](Component*) { log.push_back("exit " + n); };
    c->OnKeyDown = [&log, n = std::string(name)](Component*, uint16_t& k, ShiftState) {
      log.push_back("down " + n + " " + std::to_string(k));
    };
  }
  form.Show();
  QApplication::setActiveWindow(form.Widget());
  a->SetFocus();
  QApplication::processEvents();
  if (QApplication::focusWidget() != a->View()) GTEST_SKIP() << "no keyboard focus on this platform";
  b->SetFocus();
  outside->SetFocus();
  const std::vector<std::string> focus_log(log.begin(), log.end());
  EXPECT_EQ(focus_log, (std::vector<std::string>{"enter panel", "enter a", "exit a", "enter b",
                                                 "exit b", "exit panel", "enter outside"}));
  log.clear();

  a->SetFocus();
  log.clear();
  a->OnKeyPress = [](Component*, char16_t& k) {
    if (k == 'x') k = 0;
    if (k == 'a') k = 'b';
  };
  auto type = [](QWidget* w, int key, const QString& text) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(w, &press);
  };
  type(a->View(), Qt::Key_A, "a");
  type(a->View(), Qt::Key_X, "x");
  type(a->View(), Qt::Key_C, "c");
  EXPECT_EQ(a->Text(), "bc");
  EXPECT_EQ(log, (std::vector<std::string>{"down a 65", "down a 88", "down a 67"}));

  // With KeyPreview the form sees them first and may take them.
  log.clear();
  form.SetKeyPreview(true);
  form.OnKeyDown = [&log](Component*, uint16_t& k, ShiftState s) {
    log.push_back("form " + std::to_string(k) + " " + std::to_string(s));
    if (k == vk::F1 + 8) k = 0;
  };
  QKeyEvent f9(QEvent::KeyPress, Qt::Key_F9, Qt::NoModifier);
  QApplication::sendEvent(a->View(), &f9);
  QKeyEvent ctrl_d(QEvent::KeyPress, Qt::Key_D, Qt::ControlModifier, QString(QChar(4)));
  QApplication::sendEvent(a->View(), &ctrl_d);
  EXPECT_EQ(log, (std::vector<std::string>{"form 120 0", "form 68 4", "down a 68"}));
}

TEST(UiControls, MessageBoxesAnswerThroughTheHook) {
  std::vector<QString> shown;
  auto old = SetMessageBoxHook([&](const QString& text, const QString& caption, int flags) {
    shown.push_back(caption + "|" + text);
    return (flags & 0xF) == MB_YESNO ? IDNO : IDOK;
  });
  testsupport::ScopeExit restore([&] { SetMessageBoxHook(old); });
  SetApplicationTitle("TALVERO通讯调试工具");
  EXPECT_EQ(MessageBox("覆盖文件?", "提示", MB_YESNO | MB_ICONQUESTION), IDNO);
  ShowMessage("没有记录!");
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[1], QString::fromUtf8("TALVERO通讯调试工具|没有记录!"));
}

TEST(UiControls, CheckBoxAndComboBoxRaiseTheirEventsOnEveryChange) {
  CheckBox check;
  int clicks = 0;
  check.OnClick = [&](Component*) { ++clicks; };
  check.SetChecked(true);
  check.SetChecked(true);
  check.View()->click();
  EXPECT_EQ(clicks, 2);
  EXPECT_FALSE(check.Checked());

  ComboBox combo;
  std::vector<QString> seen;
  combo.OnChange = [&](Component*) { seen.push_back(combo.Text()); };
  combo.Items()->Add("串口通讯");
  combo.Items()->Add("Ping");
  EXPECT_EQ(combo.ItemIndex(), -1);  // adding items selects nothing
  combo.SetItemIndex(1);
  combo.SetText("COM3");
  EXPECT_EQ(combo.ItemIndex(), -1);
  EXPECT_EQ(seen, (std::vector<QString>{"Ping", "COM3"}));
  combo.SetStyle(csDropDownList);
  combo.SetText("ping");  // a list box picks the item, ignoring case
  EXPECT_EQ(combo.ItemIndex(), 1);

  RadioButton r1, r2;
  int r_clicks = 0;
  r1.OnClick = [&](Component*) { ++r_clicks; };
  r1.SetChecked(true);
  r1.SetChecked(false);
  EXPECT_FALSE(r1.Checked());
  EXPECT_EQ(r_clicks, 1);
}

}  // namespace
