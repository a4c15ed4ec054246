// Host functions of the desktop and of script-built controls, called from
// script code in the program's window: the open-file dialog, popup menus and
// their items, list views, invalidating part of a windowless control, and
// accepting dropped files.
#include <QAbstractScrollArea>
#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPaintEvent>
#include <QTimer>
#include <QUrl>
#include <fstream>
#include <functional>

#include "commwin/script_adapter.h"
#include "platform/text/gbk.h"
#include "platform/ui/control.h"
#include "platform/ui/list_view.h"
#include "platform/ui/menus.h"
#include "platform/ui/syn_memo.h"
#include "script/handles.h"
#include "tests/app/script_fixture.h"

namespace apptest {
namespace {

using commwin::Tmainfm;

const char* kPrologue =
    "int printf(char *f, ...);\n"
    "int Wait(int ms);\n"
    "int CreateComponent(int p, char *k);\n"
    "int SetProperty(int c, char *name, long v);\n"
    "int GetWinHandle(int c);\n"
    "int StringsAdd(int c, char *s);\n"
    "int GetFileName(char *buf, int size, char *filter);\n"
    "int PopupMenu(int ppm, int x, int y);\n"
    "void AddMenuItem(int ppm, int mi);\n"
    "void AddListViewColumn(int obj, char *s, int wd);\n"
    "void SetListViewItem(int obj, int idx, int idx1, char *s);\n"
    "int GetListViewItem(int obj, int idx, int idx1, char *buf, int size);\n"
    "int GetListViewItemCount(int obj);\n"
    "int GetListViewItemIndex(int obj);\n"
    "int DelListViewItem(int obj, int idx);\n"
    "int InvalidateImgRect(int img, int *pRect, int imm);\n"
    "int DragAcceptFiles(int handle, int accept);\n";

class HostUiTest : public ScriptAppTest {
 protected:
  // Runs main's body (GBK source) in the window; the lines of its output pane.
  QStringList Run(const std::string& body, const std::string& globals = {}) {
    return RunMain(kPrologue, body, globals);
  }
  // The component of a handle a script printed.
  template <typename T>
  T* Object(const QString& handle) {
    return dynamic_cast<T*>(script::HandleComponent(handle.toUInt()));
  }
};

std::string gbk(const char* utf8) { return plat::gbk_encode(utf8); }

// Acts on the modal file dialog once it is up: keeps its name filters, then
// chooses path (cancels when empty).
class DialogAnswer {
 public:
  explicit DialogAnswer(QString path) : path_(std::move(path)) { Arm(); }
  QStringList filters;
  bool seen = false;

 private:
  // Polls until the dialog is up, then answers it; again while it stays up
  // (it may still be reading the folder).
  void Arm() {
    QTimer::singleShot(20, &context_, [this] {
      QFileDialog* dlg = nullptr;
      for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<QFileDialog*>(top); d && d->isVisible()) dlg = d;
      if (!dlg) {
        if (!seen) Arm();
        return;
      }
      seen = true;
      filters = dlg->nameFilters();
      if (path_.isEmpty()) {
        dlg->reject();
      } else {
        // The whole path typed into the name box, then "Open".
        if (auto* edit = dlg->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) edit->setText(path_);
        static_cast<QDialog*>(dlg)->accept();
      }
      Arm();
    });
  }
  QString path_;
  QObject context_;  // pending polls end with the object
};

TEST_F(HostUiTest, GetFileNameShowsTheOpenDialogAndCopiesThePath) {
  const std::string file = Home() + "/choose.txt";
  std::ofstream(file) << "x";
  const std::string filter = gbk("文本文件|*.txt|所有文件|*.*");
  struct Case {
    QString answer;
    int size;
    QString printed;
  };
  const QString path = QString::fromStdString(file);
  const Case cases[] = {
      {path, 300, QString::number(path.size()) + " [" + path + "] 0"},
      // Copy rule A: cut to the size, no terminator (the byte after is kept).
      {path, 4, "4 [" + path.left(4) + "] 88"},
      {QString(), 300, "0 [] 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.printed.toStdString());
    DialogAnswer answer(c.answer);
    const QStringList out =
        Run("char b[301]; int i; for (i = 0; i < 301; ++i) b[i] = 'X';"
            "int n = GetFileName(b, " + std::to_string(c.size) + ", \"" + filter + "\");"
            "printf(\"%d [%.*s] %d\", n, n, b, n < 301 ? b[n] : 0);");
    EXPECT_TRUE(answer.seen);
    EXPECT_EQ(answer.filters, QStringList({U("文本文件 (*.txt)"), U("所有文件 (*.*)")}));
    EXPECT_EQ(out, QStringList({c.printed}));
  }
}

TEST_F(HostUiTest, MenuItemsJoinMenusAndThePopupShowsAtThePoint) {
  const QStringList out =
      Run("int f = CreateComponent(0, \"form\");"
          "int pm = CreateComponent(f, \"popupmenu\");"
          "int a = CreateComponent(f, \"menuitem\"); int b = CreateComponent(f, \"menuitem\");"
          "int c = CreateComponent(f, \"menuitem\");"
          "AddMenuItem(pm, a); AddMenuItem(pm, b); AddMenuItem(a, c);"
          "AddMenuItem(f, c); AddMenuItem(pm, f); AddMenuItem(0, a);"  // not menus: nothing
          "printf(\"%d %d %d %d\", pm, a, b, c);"
          "printf(\"%d\", PopupMenu(pm, 120, 80));"
          "printf(\"%d\", PopupMenu(f, 10, 10));");
  ASSERT_EQ(out.size(), 3) << out.join("|").toStdString();
  const QStringList h = out[0].split(' ');
  auto* pm = Object<plat::PopupMenu>(h[0]);
  auto* a = Object<plat::MenuItem>(h[1]);
  auto* b = Object<plat::MenuItem>(h[2]);
  auto* c = Object<plat::MenuItem>(h[3]);
  ASSERT_TRUE(pm && a && b && c);
  ASSERT_EQ(pm->Items()->Count(), 2);
  EXPECT_EQ(pm->Items()->Items(0), a);
  EXPECT_EQ(pm->Items()->Items(1), b);
  ASSERT_EQ(a->Count(), 1);
  EXPECT_EQ(a->Items(0), c);
  EXPECT_EQ(b->Count(), 0);
  // Shown at the screen point, returning 0 at once.
  EXPECT_EQ(out[1], QStringLiteral("0"));
  EXPECT_EQ(out[2], QStringLiteral("0"));
  QMenu* menu = pm->QtMenu();
  ASSERT_TRUE(wait_for([&] { return menu->isVisible(); }));
  EXPECT_EQ(menu->pos(), QPoint(120, 80));
  menu->hide();
}

TEST_F(HostUiTest, ListViewCellsRowsAndSelection) {
  const QStringList out = Run(
      "int f = CreateComponent(0, \"form\"); int lv = CreateComponent(f, \"listview\");"
      "char b[20];"
      "AddListViewColumn(lv, \"" + gbk("名称") + "\", 80); AddListViewColumn(lv, \"v\", 40);"
      "StringsAdd(lv, \"r0\"); StringsAdd(lv, \"r1\"); StringsAdd(lv, \"r2\");"
      "printf(\"%d %d %d\", lv, GetListViewItemCount(lv), GetListViewItemIndex(lv));"
      "SetListViewItem(lv, 1, -1, \"" + gbk("行一") + "\");"
      "SetListViewItem(lv, 0, 0, \"sub0\"); SetListViewItem(lv, 0, 1, \"sub1\");"
      "SetListViewItem(lv, 3, -1, \"no\"); SetListViewItem(lv, -1, 0, \"no\");"
      "int n = GetListViewItem(lv, 1, -1, b, 20); printf(\"%d %s\", n, b);"
      "n = GetListViewItem(lv, 0, 0, b, 20); printf(\"%d %s\", n, b);"
      "n = GetListViewItem(lv, 0, 1, b, 3); printf(\"%d %.3s\", n, b);"
      "b[0] = 'Q'; n = GetListViewItem(lv, 3, 0, b, 20); printf(\"%d %d\", n, b[0]);"
      "b[0] = 'Q'; n = GetListViewItem(lv, 2, 0, b, 20); printf(\"%d %d\", n, b[0]);"
      "SetProperty(lv, \"ItemIndex\", 2); printf(\"%d\", GetListViewItemIndex(lv));"
      "printf(\"%d %d %d\", DelListViewItem(lv, 0), DelListViewItem(lv, 7), GetListViewItemCount(lv));"
      "n = GetListViewItem(lv, 0, -1, b, 20); printf(\"%s\", b);"
      "printf(\"%d %d\", GetListViewItemCount(f), GetListViewItemIndex(f));");
  ASSERT_EQ(out.size(), 10) << out.join("|").toStdString();
  const QString handle = out[0].section(' ', 0, 0);
  EXPECT_EQ(out[0].section(' ', 1), QStringLiteral("3 -1"));
  EXPECT_EQ(out[1], U("4 行一"));
  EXPECT_EQ(out[2], QStringLiteral("4 sub0"));
  EXPECT_EQ(out[3], QStringLiteral("3 sub"));
  EXPECT_EQ(out[4], QStringLiteral("0 0")) << "outside the rows: an empty text";
  EXPECT_EQ(out[5], QStringLiteral("0 0")) << "an empty cell";
  EXPECT_EQ(out[6], QStringLiteral("2"));
  EXPECT_EQ(out[7], QStringLiteral("0 0 2"));
  EXPECT_EQ(out[8], U("行一"));
  EXPECT_EQ(out[9], QStringLiteral("0 -1"));
  auto* lv = Object<plat::ListView>(handle);
  ASSERT_NE(lv, nullptr);
  ASSERT_EQ(lv->ColumnCount(), 2);
  EXPECT_EQ(lv->ItemCount(), 2);
  EXPECT_EQ(lv->Items(0)->Caption(), U("行一"));
}

// Paints of a form, with the number of output lines at the time.
class PaintLog : public QObject {
 public:
  explicit PaintLog(const Tmainfm* w) : w_(w) {}
  struct Paint {
    QRect rect;
    int lines;
  };
  std::vector<Paint> paints;

 protected:
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint)
      paints.push_back({static_cast<QPaintEvent*>(e)->rect(), w_->mmoLuaOutput->Lines()->Count()});
    return false;
  }

 private:
  const Tmainfm* w_;
};

TEST_F(HostUiTest, InvalidateImgRectRepaintsThatPartOfTheParent) {
  PaintLog log(w);
  QWidget* watched = nullptr;
  // Once the script has shown its form and printed the handles, the paints of
  // the form are logged.
  std::function<void()> watch = [&] {
    const QStringList out = Output();
    auto* pb = out.isEmpty() ? nullptr : Object<plat::Control>(out[0].section(' ', 1, 1));
    if (!pb || !pb->Parent() || !pb->Parent()->Widget()) {
      QTimer::singleShot(10, qApp, watch);
      return;
    }
    watched = pb->Parent()->Widget();
    watched->installEventFilter(&log);
  };
  QTimer::singleShot(10, qApp, watch);
  const QStringList out =
      Run("int f = CreateComponent(0, \"form\"); int pb = CreateComponent(f, \"paintbox\");"
          "SetProperty(f, \"Width\", 300); SetProperty(f, \"Height\", 200);"
          "SetProperty(pb, \"Left\", 30); SetProperty(pb, \"Top\", 20);"
          "SetProperty(pb, \"Width\", 100); SetProperty(pb, \"Height\", 80);"
          "SetProperty(f, \"Visible\", 1);"
          "printf(\"%d %d\", f, pb); Wait(300);"
          "int r[4] = {5, 6, 25, 16};"
          "int a = InvalidateImgRect(pb, r, 1); printf(\"now %d\", a);"
          "int q[4] = {40, 50, 60, 70};"
          "a = InvalidateImgRect(pb, q, 0); printf(\"later %d\", a); Wait(300); printf(\"end\");"
          "printf(\"%d\", InvalidateImgRect(f, r, 1));");
  ASSERT_NE(watched, nullptr);
  ASSERT_EQ(out.size(), 5) << out.join("|").toStdString();
  EXPECT_EQ(out[1], QStringLiteral("now 0"));
  EXPECT_EQ(out[2], QStringLiteral("later 0"));
  const QRect now(35, 26, 20, 10), later(70, 70, 20, 20);
  auto painted = [&](const QRect& r, int lines) {
    for (const auto& p : log.paints)
      if (p.rect.contains(r) && p.lines == lines) return true;
    return false;
  };
  // At once: before the script went on; the other only from the event loop.
  EXPECT_TRUE(painted(now, 1));
  EXPECT_FALSE(painted(later, 2));
  EXPECT_TRUE(painted(later, 3));
  watched->removeEventFilter(&log);
}

TEST_F(HostUiTest, DragAcceptFilesMakesAScriptControlADropTarget) {
  const std::string file = Home() + "/dropped.txt";
  std::ofstream(file) << "x";
  const QStringList out =
      Run("int f = CreateComponent(0, \"form\"); int m = CreateComponent(f, \"memo\");"
          "printf(\"%d %d\", m, DragAcceptFiles(GetWinHandle(m), 1));"
          "SetProperty(f, \"Visible\", 1);",
          "void DropFile(int h, char *name) {"
          " printf(\"drop %d %s\", h, name); printf(\"%d\", DragAcceptFiles(h, 0)); }\n");
  ASSERT_EQ(out.size(), 1) << out.join("|").toStdString();
  EXPECT_EQ(out[0].section(' ', 1), QStringLiteral("0"));
  auto* m = Object<plat::Control>(out[0].section(' ', 0, 0));
  ASSERT_NE(m, nullptr);
  EXPECT_TRUE(frame->AcceptsFiles(m));
  // A drop on it reaches the script's DropFile with the control's handle.
  // A drag enters first (it makes the drop target), then the drop.
  auto drop = [&] {
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(file))});
    QWidget* target = m->Widget();
    if (auto* area = qobject_cast<QAbstractScrollArea*>(target)) target = area->viewport();
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    if (!enter.isAccepted()) return false;
    QDropEvent e(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &e);
    return e.isAccepted();
  };
  w->mmoLuaOutput->Lines()->Clear();
  EXPECT_TRUE(drop());
  ASSERT_TRUE(wait_for([&] { return Output().size() >= 2; }));
  EXPECT_EQ(Output(), QStringList({QStringLiteral("drop %1 %2").arg(out[0].section(' ', 0, 0),
                                                                    QString::fromStdString(file)),
                                   QStringLiteral("0")}));
  // Accepting no more (from the script's own handler): the frame lets the
  // control go, and a drop there is not taken.
  EXPECT_FALSE(frame->AcceptsFiles(m));
  EXPECT_FALSE(drop());
  EXPECT_FALSE(m->Widget()->acceptDrops());
}

}  // namespace
}  // namespace apptest
