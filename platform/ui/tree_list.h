#pragma once
// A tree list: a tree of nodes with one text per column, columns that can be
// hidden, a node image and a selected-state image from the tree's image list,
// horizontal grid lines in a colour, a data pointer per node, and automatic
// dragging of its own nodes (a drop the OnDragOver handler accepts moves the
// dragged node, data and children included, then raises OnEndDrag).
//
// A dropped node goes in front of the node it is dropped on; dropped on a node
// that has children it becomes that node's last child; dropped below the last
// node it becomes the last top-level node. A node never moves into itself.
//
// Nodes live until they or their tree are deleted; DataDeleter, when set, is
// called with the data of every node that dies (also when the tree dies), and
// OnDeletion tells about each node before it goes while the tree is alive.
#include <QIcon>
#include <QString>
#include <functional>
#include <unordered_set>
#include <vector>

#include "platform/ui/control.h"

class QTreeWidget;
class QTreeWidgetItem;

namespace plat {

class TreeList;

class TreeListNode {
 public:
  QString Text(int column) const;
  void SetText(int column, const QString& s);
  // Column 0.
  QString Caption() const { return Text(0); }
  void SetCaption(const QString& s) { SetText(0, s); }
  void* Data() const { return data_; }
  void SetData(void* d) { data_ = d; }
  int ImageIndex() const { return image_index_; }
  void SetImageIndex(int i);
  int SelectedIndex() const { return selected_index_; }
  void SetSelectedIndex(int i);
  TreeListNode* Parent() const;
  int Count() const;
  TreeListNode* Item(int i) const;
  bool HasChildren() const { return Count() > 0; }
  // Position among its siblings.
  int Index() const;
  // 0 for a top-level node.
  int Level() const;
  bool Expanded() const;
  void SetExpanded(bool v);
  bool Selected() const;
  TreeList* Tree() const { return tree_; }
  QTreeWidgetItem* ViewItem() const { return item_; }

 private:
  friend class TreeList;
  TreeList* tree_ = nullptr;
  QTreeWidgetItem* item_ = nullptr;
  void* data_ = nullptr;
  int image_index_ = -1;
  int selected_index_ = -1;
};

using TreeListNodeEvent = std::function<void(Component* Sender, TreeListNode* Node)>;
// Target: the node the dragged node was dropped on (null: below the last node).
using TreeListEndDragEvent =
    std::function<void(Component* Sender, TreeListNode* Target, int X, int Y)>;

enum class TreeListAttach { Before, AddChild, AddTop };

class TreeList : public Control {
 public:
  explicit TreeList(Component* owner = nullptr);
  ~TreeList() override;
  QTreeWidget* View() const;

  // Columns; a new tree list has none (add at least one).
  int AddColumn(const QString& caption, int width = 100);
  int ColumnCount() const;
  QString ColumnCaption(int column) const;
  void SetColumnCaption(int column, const QString& caption);
  bool ColumnVisible(int column) const;
  void SetColumnVisible(int column, bool visible);
  int ColumnWidth(int column) const;
  void SetColumnWidth(int column, int width);
  bool ShowHeader() const;
  void SetShowHeader(bool v);

  // A new last child of parent (null: the top level).
  TreeListNode* AddChild(TreeListNode* parent);
  // A new node in front of sibling, on its level.
  TreeListNode* InsertBefore(TreeListNode* sibling);
  // The node and everything below it.
  void Delete(TreeListNode* node);
  void Clear();
  // Moves node (and its subtree, data kept) next to or under target; false
  // when target is the node itself or lies below it.
  bool MoveNode(TreeListNode* node, TreeListNode* target, TreeListAttach attach);
  int Count() const;
  TreeListNode* Item(int i) const;
  // Every node in tree order.
  std::vector<TreeListNode*> AllNodes() const;
  // Whether n is a live node of this tree.
  bool Contains(const TreeListNode* n) const;
  void FullExpand();
  void FullCollapse();

  TreeListNode* Selected() const;
  void SetSelected(TreeListNode* n);
  TreeListNode* NodeAt(int x, int y) const;
  // The node a drag of this tree started from, while it runs.
  TreeListNode* DragNode() const { return drag_node_; }

  void BeginUpdate();
  void EndUpdate();
  bool Updating() const { return updating_ > 0; }

  void SetImages(std::vector<QIcon> images);
  const std::vector<QIcon>& Images() const { return images_; }

  bool GridLines() const { return grid_lines_; }
  void SetGridLines(bool v);
  TColor GridLineColor() const { return grid_color_; }
  void SetGridLineColor(TColor c);
  // Pressing on a node to drag it focuses that node first.
  bool FocusOnDrag() const { return focus_on_drag_; }
  void SetFocusOnDrag(bool v) { focus_on_drag_ = v; }

  // Drops a drag of this tree's own node at (X, Y) of the tree as the mouse
  // would: asks OnDragOver, moves the node, raises OnEndDrag. True when moved.
  bool DropOwnNode(TreeListNode* node, int x, int y);

  NotifyEvent OnChange;
  TreeListNodeEvent OnExpanded, OnCollapsed, OnDeletion;
  TreeListEndDragEvent OnEndDrag;
  std::function<void(void* data)> DataDeleter;

 protected:
  const char* DefaultClassName() const override { return "TcxTreeList"; }
  bool WidgetEvent(QObject* obj, QEvent* e) override;

 private:
  friend class TreeListNode;
  TreeListNode* node_of(QTreeWidgetItem* item) const;
  TreeListNode* make_node(QTreeWidgetItem* item);
  void collect(TreeListNode* n, std::vector<TreeListNode*>& out) const;
  void apply_icon(TreeListNode* n);
  void destroy_nodes(const std::vector<TreeListNode*>& nodes, bool raise);
  std::vector<QIcon> images_;
  std::unordered_set<const TreeListNode*> live_;
  TreeListNode* current_ = nullptr;
  TreeListNode* drag_node_ = nullptr;
  bool grid_lines_ = false;
  TColor grid_color_ = clBtnFace;
  bool focus_on_drag_ = false;
  int updating_ = 0;
  bool dying_ = false;
};

}  // namespace plat
