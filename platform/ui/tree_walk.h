#pragma once
// The walk shared by the tree controls: the nodes of an item and everything
// below it, or of a whole QTreeWidget, in tree order, as node_of maps items.
#include <QTreeWidget>
#include <QTreeWidgetItem>
#include <vector>

namespace plat {

template <class Node, class NodeOf>
void CollectTreeNodes(QTreeWidgetItem* item, const NodeOf& node_of, std::vector<Node*>& out) {
  out.push_back(node_of(item));
  for (int i = 0; i < item->childCount(); ++i) CollectTreeNodes(item->child(i), node_of, out);
}

template <class Node, class NodeOf>
std::vector<Node*> AllTreeNodes(const QTreeWidget* view, const NodeOf& node_of) {
  std::vector<Node*> out;
  for (int i = 0; i < view->topLevelItemCount(); ++i)
    CollectTreeNodes(view->topLevelItem(i), node_of, out);
  return out;
}

}  // namespace plat
