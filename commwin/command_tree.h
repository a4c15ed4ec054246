#pragma once
// The window's command tree as the command store sees it: a CommandTreeModel
// over the tree list cxtlCmd (column 0 the caption, 1 the type letter, 2 the
// command text as shown), each node owning its TnData; and the hook by which
// the command tool window, when one is built, takes part in edit mode.
#include <QColor>
#include <QIcon>
#include <functional>

#include "script/command_store.h"

namespace plat {
class TreeList;
class TreeListNode;
}  // namespace plat

namespace commwin {

class Tmainfm;

// Columns of cxtlCmd.
constexpr int kCmdColCaption = 0;
constexpr int kCmdColType = 1;
constexpr int kCmdColContent = 2;

class CmdTreeModel : public script::CommandTreeModel {
 public:
  // refreshing: the window's TreeRefreshing flag.
  CmdTreeModel(plat::TreeList& tree, bool& refreshing) : tree_(tree), refreshing_(refreshing) {}
  static plat::TreeListNode* NodeOf(script::CommandNode n) {
    return reinterpret_cast<plat::TreeListNode*>(n);
  }
  static script::CommandNode HandleOf(plat::TreeListNode* n) {
    return reinterpret_cast<script::CommandNode>(n);
  }
  // A new TnData on a node of the tree (in front of sibling when given).
  plat::TreeListNode* NewNode(plat::TreeListNode* parent, plat::TreeListNode* before = nullptr);
  static script::TnData* DataOf(const plat::TreeListNode* n);

  int ChildCount(script::CommandNode parent) const override;
  script::CommandNode Child(script::CommandNode parent, int index) const override;
  script::CommandNode Parent(script::CommandNode node) const override;
  script::CommandNode AddChild(script::CommandNode parent) override;
  void Clear() override;
  script::TnData& Data(script::CommandNode node) override;
  const script::TnData& Data(script::CommandNode node) const override;
  QString Caption(script::CommandNode node) const override;
  void SetCaption(script::CommandNode node, const QString& caption) override;
  int Icon(script::CommandNode node) const override;
  void SetIcon(script::CommandNode node, int icon) override;
  bool Expanded(script::CommandNode node) const override;
  void SetContent(script::CommandNode node, const QString& content) override;
  void SetRefreshing(bool on) override { refreshing_ = on; }
  bool Refreshing() const override { return refreshing_; }

 private:
  plat::TreeList& tree_;
  bool& refreshing_;
};

// A command image: the letter in white on a rounded square of colour.
QIcon CommandLetterIcon(QColor colour, char letter);

// The command tool window as the tree reaches it. Unset members: there is no
// tool window in this build, so the tree has no edit mode.
struct CommandToolHooks {
  // Shows the tool window for the window (edit mode starts).
  std::function<void(Tmainfm&)> show;
  // The tool window is visible.
  std::function<bool()> visible;
  // Fills the tool window from the selected node (the selection changed).
  std::function<void(Tmainfm&, plat::TreeListNode*)> fill;
};
CommandToolHooks& CommandTool();

}  // namespace commwin
