#include "platform/ui/tree_list.h"

#include <QDropEvent>
#include <QHeaderView>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTreeWidget>

#include "platform/ui/tree_walk.h"

namespace plat {

namespace {
constexpr int kNodeRole = Qt::UserRole + 1;
// The drag format of controls with automatic dragging (the dragging control's id).
const char kControlDragMime[] = "application/x-talvero-control";

class GridDelegate : public QStyledItemDelegate {
 public:
  GridDelegate(const TreeList* tree, QObject* parent) : QStyledItemDelegate(parent), tree_(tree) {}
  void paint(QPainter* p, const QStyleOptionViewItem& opt, const QModelIndex& index) const override {
    QStyledItemDelegate::paint(p, opt, index);
    if (!tree_->GridLines()) return;
    p->save();
    p->setPen(ToQColor(tree_->GridLineColor()));
    p->drawLine(opt.rect.bottomLeft(), opt.rect.bottomRight());
    p->restore();
  }

 private:
  const TreeList* tree_;
};

// Expansion of a subtree, kept across a take and insert.
void save_expanded(QTreeWidgetItem* i, std::vector<std::pair<QTreeWidgetItem*, bool>>& out) {
  out.emplace_back(i, i->isExpanded());
  for (int k = 0; k < i->childCount(); ++k) save_expanded(i->child(k), out);
}
}  // namespace

QString TreeListNode::Text(int column) const { return item_->text(column); }
void TreeListNode::SetText(int column, const QString& s) { item_->setText(column, s); }
void TreeListNode::SetImageIndex(int i) {
  image_index_ = i;
  tree_->apply_icon(this);
}
void TreeListNode::SetSelectedIndex(int i) {
  selected_index_ = i;
  tree_->apply_icon(this);
}
TreeListNode* TreeListNode::Parent() const { return tree_->node_of(item_->parent()); }
int TreeListNode::Count() const { return item_->childCount(); }
TreeListNode* TreeListNode::Item(int i) const { return tree_->node_of(item_->child(i)); }
int TreeListNode::Index() const {
  QTreeWidgetItem* p = item_->parent();
  return p ? p->indexOfChild(item_) : item_->treeWidget()->indexOfTopLevelItem(item_);
}
int TreeListNode::Level() const {
  int level = 0;
  for (QTreeWidgetItem* p = item_->parent(); p; p = p->parent()) ++level;
  return level;
}
bool TreeListNode::Expanded() const { return item_->isExpanded(); }
void TreeListNode::SetExpanded(bool v) { item_->setExpanded(v); }
bool TreeListNode::Selected() const { return tree_->Selected() == this; }

TreeList::TreeList(Component* owner) : Control(owner, new QTreeWidget) {
  SetDefaultColor(clWindow);
  QTreeWidget* t = View();
  t->setColumnCount(0);
  t->setHeaderHidden(true);
  t->setEditTriggers(QAbstractItemView::NoEditTriggers);
  t->setSelectionMode(QAbstractItemView::SingleSelection);
  t->setDragEnabled(false);
  t->setExpandsOnDoubleClick(false);
  t->setItemDelegate(new GridDelegate(this, t));
  Widget()->resize(150, 200);
  AddInputWidget(t->viewport());
  QObject::connect(t, &QTreeWidget::itemExpanded, Ctx(), [this](QTreeWidgetItem* i) {
    if (OnExpanded) OnExpanded(this, node_of(i));
  });
  QObject::connect(t, &QTreeWidget::itemCollapsed, Ctx(), [this](QTreeWidgetItem* i) {
    if (OnCollapsed) OnCollapsed(this, node_of(i));
  });
  QObject::connect(t, &QTreeWidget::currentItemChanged, Ctx(),
                   [this](QTreeWidgetItem* now, QTreeWidgetItem*) {
                     TreeListNode* old = current_;
                     current_ = node_of(now);
                     if (old && Contains(old)) apply_icon(old);
                     if (current_) apply_icon(current_);
                     if (!dying_ && OnChange) OnChange(this);
                   });
}

TreeList::~TreeList() {
  dying_ = true;
  std::vector<TreeListNode*> all = AllNodes();
  View()->blockSignals(true);
  View()->clear();
  destroy_nodes(all, false);
}

QTreeWidget* TreeList::View() const { return static_cast<QTreeWidget*>(Widget()); }

int TreeList::AddColumn(const QString& caption, int width) {
  QTreeWidget* t = View();
  const int n = t->columnCount();
  t->setColumnCount(n + 1);
  QTreeWidgetItem* h = t->headerItem();
  h->setText(n, caption);
  t->setColumnWidth(n, width);
  return n;
}
int TreeList::ColumnCount() const { return View()->columnCount(); }
QString TreeList::ColumnCaption(int column) const { return View()->headerItem()->text(column); }
void TreeList::SetColumnCaption(int column, const QString& caption) {
  View()->headerItem()->setText(column, caption);
}
bool TreeList::ColumnVisible(int column) const { return !View()->isColumnHidden(column); }
void TreeList::SetColumnVisible(int column, bool visible) {
  View()->setColumnHidden(column, !visible);
}
int TreeList::ColumnWidth(int column) const { return View()->columnWidth(column); }
void TreeList::SetColumnWidth(int column, int width) { View()->setColumnWidth(column, width); }
bool TreeList::ShowHeader() const { return !View()->isHeaderHidden(); }
void TreeList::SetShowHeader(bool v) { View()->setHeaderHidden(!v); }

TreeListNode* TreeList::node_of(QTreeWidgetItem* item) const {
  if (!item) return nullptr;
  return reinterpret_cast<TreeListNode*>(item->data(0, kNodeRole).value<quintptr>());
}

TreeListNode* TreeList::make_node(QTreeWidgetItem* item) {
  auto* n = new TreeListNode;
  n->tree_ = this;
  n->item_ = item;
  item->setData(0, kNodeRole, QVariant::fromValue(quintptr(n)));
  live_.insert(n);
  return n;
}

TreeListNode* TreeList::AddChild(TreeListNode* parent) {
  if (parent && !Contains(parent)) return nullptr;
  auto* item = new QTreeWidgetItem;
  TreeListNode* n = make_node(item);
  if (parent) parent->item_->addChild(item);
  else View()->addTopLevelItem(item);
  return n;
}

TreeListNode* TreeList::InsertBefore(TreeListNode* sibling) {
  if (!sibling || !Contains(sibling)) return AddChild(nullptr);
  auto* item = new QTreeWidgetItem;
  TreeListNode* n = make_node(item);
  const int at = sibling->Index();
  if (QTreeWidgetItem* p = sibling->item_->parent()) p->insertChild(at, item);
  else View()->insertTopLevelItem(at, item);
  return n;
}

void TreeList::collect(TreeListNode* n, std::vector<TreeListNode*>& out) const {
  CollectTreeNodes(n->item_, [this](QTreeWidgetItem* i) { return node_of(i); }, out);
}

std::vector<TreeListNode*> TreeList::AllNodes() const {
  return AllTreeNodes<TreeListNode>(View(), [this](QTreeWidgetItem* i) { return node_of(i); });
}

bool TreeList::Contains(const TreeListNode* n) const { return n && live_.count(n) != 0; }

void TreeList::destroy_nodes(const std::vector<TreeListNode*>& nodes, bool raise) {
  for (TreeListNode* n : nodes) {
    if (raise && OnDeletion) OnDeletion(this, n);
    live_.erase(n);
    if (n == current_) current_ = nullptr;
    if (n == drag_node_) drag_node_ = nullptr;
    if (DataDeleter && n->data_) DataDeleter(n->data_);
    delete n;
  }
}

void TreeList::Delete(TreeListNode* node) {
  if (!Contains(node)) return;
  std::vector<TreeListNode*> sub;
  collect(node, sub);
  if (OnDeletion)
    for (TreeListNode* n : sub) OnDeletion(this, n);
  QTreeWidgetItem* item = node->item_;
  for (TreeListNode* n : sub) live_.erase(n);
  if (std::find(sub.begin(), sub.end(), current_) != sub.end()) current_ = nullptr;
  delete item;  // moves the current item; the handler sees only live nodes
  for (TreeListNode* n : sub) live_.insert(n);
  destroy_nodes(sub, false);
}

void TreeList::Clear() {
  std::vector<TreeListNode*> all = AllNodes();
  if (OnDeletion)
    for (TreeListNode* n : all) OnDeletion(this, n);
  live_.clear();
  current_ = nullptr;
  View()->clear();
  for (TreeListNode* n : all) live_.insert(n);
  destroy_nodes(all, false);
}

bool TreeList::MoveNode(TreeListNode* node, TreeListNode* target, TreeListAttach attach) {
  if (!Contains(node) || (target && !Contains(target))) return false;
  if (attach != TreeListAttach::AddTop) {
    if (!target) return false;
    for (TreeListNode* p = target; p; p = p->Parent())
      if (p == node) return false;
  }
  std::vector<std::pair<QTreeWidgetItem*, bool>> expanded;
  save_expanded(node->item_, expanded);
  QTreeWidget* t = View();
  const bool was_current = current_ == node;
  const QSignalBlocker block(t);
  QTreeWidgetItem* item = node->item_;
  if (QTreeWidgetItem* p = item->parent()) p->takeChild(p->indexOfChild(item));
  else t->takeTopLevelItem(t->indexOfTopLevelItem(item));
  switch (attach) {
    case TreeListAttach::Before:
      if (QTreeWidgetItem* p = target->item_->parent()) p->insertChild(target->Index(), item);
      else t->insertTopLevelItem(target->Index(), item);
      break;
    case TreeListAttach::AddChild:
      target->item_->addChild(item);
      break;
    case TreeListAttach::AddTop:
      t->addTopLevelItem(item);
      break;
  }
  for (auto& [i, e] : expanded) i->setExpanded(e);
  if (was_current) {
    t->setCurrentItem(item);
    current_ = node;
  }
  return true;
}

int TreeList::Count() const { return View()->topLevelItemCount(); }
TreeListNode* TreeList::Item(int i) const { return node_of(View()->topLevelItem(i)); }
void TreeList::FullExpand() { View()->expandAll(); }
void TreeList::FullCollapse() { View()->collapseAll(); }

TreeListNode* TreeList::Selected() const { return node_of(View()->currentItem()); }
void TreeList::SetSelected(TreeListNode* n) {
  if (n && !Contains(n)) return;
  View()->setCurrentItem(n ? n->item_ : nullptr);
}

TreeListNode* TreeList::NodeAt(int x, int y) const {
  QWidget* vp = View()->viewport();
  const QPoint p = vp->mapFrom(View(), QPoint(x, y));
  return node_of(View()->itemAt(p));
}

void TreeList::BeginUpdate() {
  if (updating_++ == 0) View()->setUpdatesEnabled(false);
}
void TreeList::EndUpdate() {
  if (updating_ > 0 && --updating_ == 0) View()->setUpdatesEnabled(true);
}

void TreeList::SetImages(std::vector<QIcon> images) {
  images_ = std::move(images);
  for (TreeListNode* n : AllNodes()) apply_icon(n);
}

void TreeList::apply_icon(TreeListNode* n) {
  const int i = n == current_ ? n->selected_index_ : n->image_index_;
  n->item_->setIcon(0, i >= 0 && size_t(i) < images_.size() ? images_[size_t(i)] : QIcon());
}

void TreeList::SetGridLines(bool v) {
  grid_lines_ = v;
  View()->viewport()->update();
}
void TreeList::SetGridLineColor(TColor c) {
  grid_color_ = c;
  View()->viewport()->update();
}

bool TreeList::DropOwnNode(TreeListNode* node, int x, int y) {
  if (!Contains(node)) return false;
  bool accept = OnDragOver != nullptr;
  const uint64_t id = Id();
  if (OnDragOver) {
    OnDragOver(this, this, x, y, dsDragMove, accept);
    if (!Alive(id)) return false;
  }
  if (!accept || !Contains(node)) return false;
  TreeListNode* target = NodeAt(x, y);
  bool moved;
  if (!target) moved = MoveNode(node, nullptr, TreeListAttach::AddTop);
  else if (target->HasChildren()) moved = MoveNode(node, target, TreeListAttach::AddChild);
  else moved = MoveNode(node, target, TreeListAttach::Before);
  if (OnEndDrag) {
    OnEndDrag(this, target, x, y);
    if (!Alive(id)) return moved;
  }
  return moved;
}

bool TreeList::WidgetEvent(QObject* obj, QEvent* e) {
  QWidget* vp = View()->viewport();
  if (obj != vp) return Control::WidgetEvent(obj, e);
  if (e->type() == QEvent::MouseButtonPress) {
    auto* me = static_cast<QMouseEvent*>(e);
    if (me->button() == Qt::LeftButton && DragMode() == dmAutomatic) {
      drag_node_ = node_of(View()->itemAt(me->position().toPoint()));
      if (focus_on_drag_ && drag_node_) View()->setCurrentItem(drag_node_->item_);
    }
    return false;
  }
  if (e->type() == QEvent::Drop) {
    auto* de = static_cast<QDropEvent*>(e);
    const QMimeData* md = de->mimeData();
    if (md && md->hasFormat(kControlDragMime) &&
        md->data(kControlDragMime).toULongLong() == Id()) {
      TreeListNode* node = drag_node_;
      drag_node_ = nullptr;
      const QPoint p = vp->mapTo(View(), de->position().toPoint());
      if (DropOwnNode(node, p.x(), p.y())) de->acceptProposedAction();
      else de->ignore();
      return true;
    }
  }
  return Control::WidgetEvent(obj, e);
}

}  // namespace plat
