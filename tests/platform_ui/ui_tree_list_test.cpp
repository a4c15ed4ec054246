// The tree list: columns with hidden ones, texts per column, data kept by
// moves, node and selected images, grid lines, drops of its own nodes, and the
// data of dying nodes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDropEvent>
#include <QImage>
#include <QMimeData>
#include <QPixmap>
#include <QTreeWidget>

#include "platform/ui/tree_list.h"

namespace {

using plat::TreeList;
using plat::TreeListAttach;
using plat::TreeListNode;

QStringList captions(const TreeList& t) {
  QStringList out;
  for (TreeListNode* n : t.AllNodes()) out << QString(n->Level(), '.') + n->Caption();
  return out;
}

TreeListNode* add(TreeList& t, TreeListNode* parent, const char* text) {
  TreeListNode* n = t.AddChild(parent);
  n->SetCaption(QString::fromUtf8(text));
  return n;
}

QIcon solid(QColor c) {
  QPixmap p(16, 16);
  p.fill(c);
  return QIcon(p);
}

TEST(TreeList, ColumnsHoldTextsAndHiddenOnesStayHidden) {
  TreeList t;
  EXPECT_EQ(t.AddColumn(QStringLiteral("命令")), 0);
  EXPECT_EQ(t.AddColumn(QStringLiteral("类型")), 1);
  EXPECT_EQ(t.AddColumn(QStringLiteral("内容")), 2);
  t.SetColumnVisible(1, false);
  t.SetColumnVisible(2, false);
  EXPECT_EQ(t.ColumnCount(), 3);
  EXPECT_EQ(t.ColumnCaption(2), QStringLiteral("内容"));
  EXPECT_TRUE(t.ColumnVisible(0));
  EXPECT_FALSE(t.ColumnVisible(1));
  t.SetColumnVisible(2, true);
  EXPECT_TRUE(t.ColumnVisible(2));
  TreeListNode* n = t.AddChild(nullptr);
  n->SetText(0, "ping");
  n->SetText(1, "S");
  n->SetText(2, "ping 127.0.0.1");
  EXPECT_EQ(n->Text(1), "S");
  EXPECT_EQ(t.View()->topLevelItem(0)->text(2), QStringLiteral("ping 127.0.0.1"));
}

TEST(TreeList, InsertMoveAndDeleteKeepOrderAndData) {
  TreeList t;
  t.AddColumn("c");
  int data[4] = {0, 1, 2, 3};
  TreeListNode* a = add(t, nullptr, "a");
  TreeListNode* b = add(t, nullptr, "b");
  TreeListNode* b1 = add(t, b, "b1");
  TreeListNode* b2 = add(t, b1, "b2");
  a->SetData(&data[0]);
  b1->SetData(&data[1]);
  TreeListNode* front = t.InsertBefore(b);
  front->SetCaption("x");
  EXPECT_EQ(captions(t), (QStringList{"a", "x", "b", ".b1", "..b2"}));
  EXPECT_EQ(b->Index(), 2);
  EXPECT_EQ(b2->Level(), 2);

  b1->SetExpanded(true);
  EXPECT_TRUE(t.MoveNode(b1, a, TreeListAttach::AddChild));
  EXPECT_EQ(captions(t), (QStringList{"a", ".b1", "..b2", "x", "b"}));
  EXPECT_EQ(b1->Data(), &data[1]) << "a move keeps the data";
  EXPECT_EQ(b1->Parent(), a);
  EXPECT_TRUE(b1->Expanded()) << "a move keeps the expansion";
  EXPECT_TRUE(t.MoveNode(b1, a, TreeListAttach::Before));
  EXPECT_EQ(captions(t), (QStringList{"b1", ".b2", "a", "x", "b"}));
  EXPECT_FALSE(t.MoveNode(b1, b2, TreeListAttach::AddChild)) << "not into itself";
  EXPECT_FALSE(t.MoveNode(b1, b1, TreeListAttach::Before));
  EXPECT_TRUE(t.MoveNode(a, nullptr, TreeListAttach::AddTop));
  EXPECT_EQ(captions(t), (QStringList{"b1", ".b2", "x", "b", "a"}));

  std::vector<void*> freed;
  std::vector<TreeListNode*> told;
  t.DataDeleter = [&](void* d) { freed.push_back(d); };
  t.OnDeletion = [&](plat::Component*, TreeListNode* n) { told.push_back(n); };
  t.Delete(b1);
  EXPECT_EQ(captions(t), (QStringList{"x", "b", "a"}));
  EXPECT_EQ(freed, (std::vector<void*>{&data[1]}));
  EXPECT_EQ(told, (std::vector<TreeListNode*>{b1, b2}));
  EXPECT_FALSE(t.Contains(b1));
  EXPECT_FALSE(t.Contains(b2));
  EXPECT_TRUE(t.Contains(a));
  t.Clear();
  EXPECT_EQ(freed, (std::vector<void*>{&data[1], &data[0]}));
  EXPECT_EQ(t.Count(), 0);
  EXPECT_FALSE(t.Contains(a));
}

TEST(TreeList, DataOfEveryNodeIsFreedWithTheTree) {
  int freed = 0;
  {
    TreeList t;
    t.AddColumn("c");
    t.DataDeleter = [&](void* d) {
      ++freed;
      delete static_cast<int*>(d);
    };
    TreeListNode* a = add(t, nullptr, "a");
    a->SetData(new int(1));
    add(t, a, "a1")->SetData(new int(2));
    add(t, nullptr, "b");
  }
  EXPECT_EQ(freed, 2);
}

TEST(TreeList, SelectionShowsTheSelectedImageAndRaisesOnChange) {
  TreeList t;
  t.AddColumn("c");
  t.SetImages({solid(Qt::red), solid(Qt::green)});
  TreeListNode* a = add(t, nullptr, "a");
  TreeListNode* b = add(t, nullptr, "b");
  for (TreeListNode* n : {a, b}) {
    n->SetImageIndex(0);
    n->SetSelectedIndex(1);
  }
  int changes = 0;
  t.OnChange = [&](plat::Component*) { ++changes; };
  auto colour = [](TreeListNode* n) {
    return n->ViewItem()->icon(0).pixmap(16, 16).toImage().pixelColor(8, 8);
  };
  EXPECT_EQ(colour(a), QColor(Qt::red));
  t.SetSelected(a);
  EXPECT_EQ(t.Selected(), a);
  EXPECT_EQ(colour(a), QColor(Qt::green));
  t.SetSelected(b);
  EXPECT_EQ(colour(a), QColor(Qt::red));
  EXPECT_EQ(colour(b), QColor(Qt::green));
  EXPECT_EQ(changes, 2);
  t.Delete(b);
  EXPECT_NE(t.Selected(), b);
}

TEST(TreeList, GridLinesAreDrawnInTheirColour) {
  for (bool on : {false, true}) {
    TreeList t;
    t.AddColumn("c", 200);
    t.SetBounds(0, 0, 200, 120);
    add(t, nullptr, "a");
    add(t, nullptr, "b");
    t.SetGridLines(on);
    t.SetGridLineColor(plat::clFuchsia);
    t.Widget()->show();
    QApplication::processEvents();
    const QImage img = t.View()->viewport()->grab().toImage();
    const QRect r = t.View()->visualItemRect(t.View()->topLevelItem(0));
    EXPECT_EQ(img.pixelColor(r.center().x(), r.bottom()) == QColor(255, 0, 255), on)
        << "grid lines " << on;
  }
}

// A drag of the tree's own node ends in a drop event on its viewport.
void drop_own(TreeList& t, QPoint at) {
  QMimeData mime;
  mime.setData("application/x-talvero-control", QByteArray::number(qulonglong(t.Id())));
  QDragEnterEvent enter(at, Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(t.View()->viewport(), &enter);
  QDropEvent ev(QPointF(at), Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(t.View()->viewport(), &ev);
}

TEST(TreeList, DropsOfItsOwnNodesMoveThemWhenAccepted) {
  struct Case {
    const char* target;  // node dropped on; "" below the last node
    bool accept;
    QStringList after;
  };
  const Case cases[] = {
      {"c", true, {"b", "a", "c", "f", ".f1"}},  // in front of a leaf
      {"f", true, {"b", "c", "f", ".f1", ".a"}},  // into a folder
      {"", true, {"b", "c", "f", ".f1", "a"}},   // below the last node
      {"c", false, {"a", "b", "c", "f", ".f1"}},  // refused
  };
  for (const Case& k : cases) {
    TreeList t;
    t.AddColumn("c", 200);
    t.SetBounds(0, 0, 200, 300);
    t.SetDragMode(plat::dmAutomatic);
    t.SetFocusOnDrag(true);
    TreeListNode* a = add(t, nullptr, "a");
    int payload = 5;
    a->SetData(&payload);
    add(t, nullptr, "b");
    add(t, nullptr, "c");
    add(t, add(t, nullptr, "f"), "f1");
    t.Widget()->show();
    QApplication::processEvents();
    TreeListNode* target = nullptr;
    for (TreeListNode* n : t.AllNodes())
      if (n->Caption() == QString::fromUtf8(k.target)) target = n;
    QPoint at = target ? t.View()->visualItemRect(target->ViewItem()).center() : QPoint(20, 280);
    // The press that starts the drag picks the node and focuses it.
    QPoint press = t.View()->visualItemRect(a->ViewItem()).center();
    QMouseEvent down(QEvent::MouseButtonPress, QPointF(press), QPointF(t.View()->viewport()->mapToGlobal(press)),
                     Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(t.View()->viewport(), &down);
    EXPECT_EQ(t.Selected(), a);
    EXPECT_EQ(t.DragNode(), a);
    TreeListNode* ended_on = reinterpret_cast<TreeListNode*>(1);
    t.OnDragOver = [&](plat::Component*, plat::Component* src, int, int, plat::TDragState,
                       bool& accept) { accept = k.accept && src == &t; };
    t.OnEndDrag = [&](plat::Component*, TreeListNode* on, int, int) { ended_on = on; };
    drop_own(t, at);
    EXPECT_EQ(captions(t), k.after) << k.target;
    EXPECT_EQ(a->Data(), &payload);
    if (k.accept) EXPECT_EQ(ended_on, target) << k.target;
    else EXPECT_EQ(ended_on, reinterpret_cast<TreeListNode*>(1));
    EXPECT_EQ(t.DragNode(), nullptr);
  }
}

}  // namespace
