#include "platform/ui/tree_view.h"

#include <QHeaderView>
#include <QTreeWidget>
#include <algorithm>

#include "platform/ui/tree_walk.h"

namespace plat {

namespace {
constexpr int kNodeRole = Qt::UserRole + 1;
}

QString TreeNode::Text() const { return item_->text(0); }
void TreeNode::SetText(const QString& s) { item_->setText(0, s); }
bool TreeNode::Expanded() const { return item_->isExpanded(); }
void TreeNode::SetExpanded(bool v) { item_->setExpanded(v); }

TreeView::TreeView(Component* owner) : Control(owner, new QTreeWidget) {
  SetDefaultColor(clWindow);
  QTreeWidget* t = View();
  t->setHeaderHidden(true);
  t->setColumnCount(1);
  t->setEditTriggers(QAbstractItemView::NoEditTriggers);
  t->setSelectionMode(QAbstractItemView::SingleSelection);
  Widget()->resize(150, 200);
  AddInputWidget(t->viewport());
  QObject::connect(t, &QTreeWidget::itemExpanded, Ctx(), [this](QTreeWidgetItem* i) {
    if (OnExpanded) OnExpanded(this, node_of(i));
  });
  QObject::connect(t, &QTreeWidget::itemCollapsed, Ctx(), [this](QTreeWidgetItem* i) {
    if (OnCollapsed) OnCollapsed(this, node_of(i));
  });
}

TreeView::~TreeView() {
  for (TreeNode* n : all_) delete n;
}

QTreeWidget* TreeView::View() const { return static_cast<QTreeWidget*>(Widget()); }

TreeNode* TreeView::node_of(QTreeWidgetItem* item) const {
  if (!item) return nullptr;
  return reinterpret_cast<TreeNode*>(item->data(0, kNodeRole).value<quintptr>());
}

TreeNode* TreeView::AddChild(TreeNode* parent, const QString& text) {
  auto* n = new TreeNode;
  n->tree_ = this;
  n->parent_ = parent;
  n->item_ = parent ? new QTreeWidgetItem(parent->item_) : new QTreeWidgetItem(View());
  n->item_->setText(0, text);
  n->item_->setData(0, kNodeRole, QVariant::fromValue(quintptr(n)));
  (parent ? parent->children_ : top_).push_back(n);
  all_.push_back(n);
  return n;
}

void TreeView::Clear() {
  View()->clear();
  for (TreeNode* n : all_) delete n;
  all_.clear();
  top_.clear();
}

void TreeView::collect(TreeNode* n, std::vector<TreeNode*>& out) const {
  CollectTreeNodes(n->item_, [this](QTreeWidgetItem* i) { return node_of(i); }, out);
}

std::vector<TreeNode*> TreeView::AllNodes() const {
  return AllTreeNodes<TreeNode>(View(), [this](QTreeWidgetItem* i) { return node_of(i); });
}

TreeNode* TreeView::Selected() const { return node_of(View()->currentItem()); }
void TreeView::SetSelected(TreeNode* n) { View()->setCurrentItem(n ? n->item_ : nullptr); }

TreeNode* TreeView::NodeAt(int x, int y) const { return node_of(View()->itemAt(x, y)); }

void TreeView::BeginUpdate() {
  if (updating_++ == 0) View()->setUpdatesEnabled(false);
}
void TreeView::EndUpdate() {
  if (updating_ > 0 && --updating_ == 0) View()->setUpdatesEnabled(true);
}

void TreeView::SetSortByText(bool v) {
  sorted_ = v;
  View()->setSortingEnabled(v);
  if (v) View()->sortItems(0, Qt::AscendingOrder);
}

}  // namespace plat
