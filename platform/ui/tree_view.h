#pragma once
// A tree of text nodes with image indexes and a number of data per node;
// nodes live until they or their tree are deleted.
#include <QString>
#include <functional>
#include <vector>

#include "platform/ui/control.h"

class QTreeWidget;
class QTreeWidgetItem;

namespace plat {

class TreeView;

class TreeNode {
 public:
  QString Text() const;
  void SetText(const QString& s);
  int ImageIndex() const { return image_index_; }
  void SetImageIndex(int i) { image_index_ = i; }
  intptr_t Data() const { return data_; }
  void SetData(intptr_t d) { data_ = d; }
  TreeNode* Parent() const { return parent_; }
  int Count() const { return int(children_.size()); }
  TreeNode* Item(int i) const { return children_.at(size_t(i)); }
  bool Expanded() const;
  void SetExpanded(bool v);
  QTreeWidgetItem* ViewItem() const { return item_; }

 private:
  friend class TreeView;
  TreeView* tree_ = nullptr;
  TreeNode* parent_ = nullptr;
  QTreeWidgetItem* item_ = nullptr;
  std::vector<TreeNode*> children_;
  int image_index_ = -1;
  intptr_t data_ = 0;
};

using TreeNodeEvent = std::function<void(Component* Sender, TreeNode* Node)>;

class TreeView : public Control {
 public:
  explicit TreeView(Component* owner = nullptr);
  ~TreeView() override;
  QTreeWidget* View() const;

  // A node at the end of parent's children (null: top level).
  TreeNode* AddChild(TreeNode* parent, const QString& text);
  void Clear();
  int Count() const { return int(top_.size()); }
  TreeNode* Item(int i) const { return top_.at(size_t(i)); }
  // Every node in tree order.
  std::vector<TreeNode*> AllNodes() const;
  TreeNode* Selected() const;
  void SetSelected(TreeNode* n);
  TreeNode* NodeAt(int x, int y) const;
  void BeginUpdate();
  void EndUpdate();
  // Sorted by text while set; clearing it keeps the order until the next fill.
  bool SortByText() const { return sorted_; }
  void SetSortByText(bool v);
  bool ReadOnly() const { return read_only_; }
  void SetReadOnly(bool v) { read_only_ = v; }

  TreeNodeEvent OnExpanded, OnCollapsed;

 protected:
  const char* DefaultClassName() const override { return "TTreeView"; }

 private:
  TreeNode* node_of(QTreeWidgetItem* item) const;
  void collect(TreeNode* n, std::vector<TreeNode*>& out) const;
  std::vector<TreeNode*> top_;
  std::vector<TreeNode*> all_;
  bool sorted_ = false;
  bool read_only_ = true;
  int updating_ = 0;
};

}  // namespace plat
