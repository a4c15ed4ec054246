// The tree view and the inspector: nodes and rows in tree order, row kinds and
// their value editors, the focused row and finished edits as events.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QSpinBox>
#include <QStyleOptionViewItem>
#include <QTreeWidget>

#include "platform/ui/inspector.h"
#include "platform/ui/tree_view.h"

namespace {

using plat::Inspector;
using plat::InspectorRow;
using plat::RowKind;

InspectorRow row(RowKind k, const char* caption, const char* value = "") {
  InspectorRow r;
  r.kind = k;
  r.caption = QString::fromUtf8(caption);
  r.value = QString::fromUtf8(value);
  return r;
}

TEST(TreeView, NodesInTreeOrderAndSorting) {
  plat::TreeView t;
  plat::TreeNode* b = t.AddChild(nullptr, "b");
  t.AddChild(b, "b1");
  plat::TreeNode* a = t.AddChild(nullptr, "a");
  a->SetData(7);
  std::vector<QString> order;
  for (plat::TreeNode* n : t.AllNodes()) order.push_back(n->Text());
  EXPECT_EQ(order, (std::vector<QString>{"b", "b1", "a"}));
  EXPECT_EQ(b->Item(0)->Parent(), b);
  t.SetSortByText(true);
  EXPECT_EQ(t.View()->topLevelItem(0)->text(0), QStringLiteral("a"));
  t.SetSelected(a);
  EXPECT_EQ(t.Selected(), a);
  EXPECT_EQ(t.Selected()->Data(), 7);
  t.Clear();
  EXPECT_EQ(t.Count(), 0);
  EXPECT_TRUE(t.AllNodes().empty());
}

TEST(Inspector, RowsWalkInTreeOrder) {
  Inspector in;
  const uint64_t cat = in.AddRow(0, row(RowKind::Category, "cat"));
  const uint64_t first = in.AddRow(cat, row(RowKind::Text, "first", "v"));
  const uint64_t sub = in.AddRow(first, row(RowKind::Check, "sub", "True"));
  const uint64_t second = in.AddRow(cat, row(RowKind::Spin, "second", "3"));
  EXPECT_EQ(in.AddRow(999999, row(RowKind::Text, "lost")), 0u) << "an unknown parent";
  EXPECT_EQ(in.NextRow(cat), first);
  EXPECT_EQ(in.NextRow(first), sub);
  EXPECT_EQ(in.NextRow(sub), second);
  EXPECT_EQ(in.NextRow(second), 0u);
  EXPECT_EQ(in.PrevRow(second), sub);
  EXPECT_EQ(in.FirstChild(cat), first);
  EXPECT_EQ(in.FirstChild(second), 0u);
  EXPECT_EQ(in.Parent(sub), first);
  EXPECT_EQ(in.Parent(cat), 0u);
  in.SetValue(second, "4");
  in.SetCaption(second, "2nd");
  EXPECT_EQ(in.Row(second)->value, QStringLiteral("4"));
  EXPECT_EQ(in.View()->topLevelItem(0)->child(1)->text(0), QStringLiteral("2nd"));
  EXPECT_EQ(in.View()->topLevelItem(0)->text(1), QString()) << "categories show no value";
  in.Clear();
  EXPECT_EQ(in.Row(first), nullptr);
  EXPECT_EQ(in.RowCount(), 0);
}

TEST(Inspector, EditorsByKindAndEvents) {
  Inspector in;
  InspectorRow pick = row(RowKind::Pick, "pick", "y");
  pick.choices = {"x", "y", "z"};
  InspectorRow spin = row(RowKind::Spin, "spin", "5");
  spin.min_value = 1;
  spin.max_value = 9;
  const uint64_t p = in.AddRow(0, pick);
  const uint64_t s = in.AddRow(0, spin);
  const uint64_t c = in.AddRow(0, row(RowKind::Check, "check", "False"));
  const uint64_t t = in.AddRow(0, row(RowKind::Text, "text", "v"));
  QAbstractItemDelegate* d = in.View()->itemDelegateForColumn(1);
  ASSERT_NE(d, nullptr);
  QWidget parent;
  auto editor = [&](int i) {
    return d->createEditor(&parent, QStyleOptionViewItem(),
                           in.View()->model()->index(i, 1));
  };
  auto* box = qobject_cast<QComboBox*>(editor(0));
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->count(), 3);
  EXPECT_EQ(box->maxVisibleItems(), 10);
  auto* sb = qobject_cast<QSpinBox*>(editor(1));
  ASSERT_NE(sb, nullptr);
  EXPECT_EQ(sb->minimum(), 1);
  EXPECT_EQ(sb->maximum(), 9);
  auto* check = qobject_cast<QComboBox*>(editor(2));
  ASSERT_NE(check, nullptr);
  EXPECT_EQ(check->itemText(0), QStringLiteral("True"));
  EXPECT_EQ(qobject_cast<QComboBox*>(editor(3)), nullptr);
  (void)p, (void)s, (void)c;

  std::vector<uint64_t> focused, edited;
  in.OnChangeNode = [&](plat::Component*, uint64_t r) { focused.push_back(r); };
  in.OnEdited = [&](plat::Component*, uint64_t r) { edited.push_back(r); };
  in.SetFocusedRow(t);
  EXPECT_EQ(in.FocusedRow(), t);
  in.View()->topLevelItem(3)->setText(1, "typed");
  in.SetValue(t, "set");  // a set value is no edit
  EXPECT_EQ(focused, std::vector<uint64_t>{t});
  EXPECT_EQ(edited, std::vector<uint64_t>{t});
  EXPECT_EQ(in.Row(t)->value, QStringLiteral("set"));
}

}  // namespace
