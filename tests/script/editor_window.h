#pragma once
// A communication window as the editors see it, for the editors' tests: a
// tree of its own (the window's tree control is not part of this build) with
// moves, selection and expansion, the real command file save, and the script
// text and file the window keeps. What the editors asked it is recorded.
#include <QStringList>
#include <memory>
#include <string>
#include <vector>

#include "script/command_store.h"
#include "script/editor_link.h"

namespace scripttest {

class MovableTree : public script::CommandTreeModel {
 public:
  struct Item {
    script::TnData data;
    QString caption;
    int icon = 0;
    bool expanded = false;
    Item* parent = nullptr;
    std::vector<std::unique_ptr<Item>> kids;
  };
  int ChildCount(script::CommandNode p) const override { return int(item(p)->kids.size()); }
  script::CommandNode Child(script::CommandNode p, int i) const override {
    return node(item(p)->kids.at(size_t(i)).get());
  }
  script::CommandNode Parent(script::CommandNode n) const override {
    Item* p = item(n)->parent;
    return p == &root_ ? nullptr : node(p);
  }
  script::CommandNode AddChild(script::CommandNode p) override {
    auto it = std::make_unique<Item>();
    it->parent = item(p);
    item(p)->kids.push_back(std::move(it));
    return node(item(p)->kids.back().get());
  }
  void Clear() override { root_.kids.clear(); }
  script::TnData& Data(script::CommandNode n) override { return item(n)->data; }
  const script::TnData& Data(script::CommandNode n) const override { return item(n)->data; }
  QString Caption(script::CommandNode n) const override { return item(n)->caption; }
  void SetCaption(script::CommandNode n, const QString& c) override { item(n)->caption = c; }
  int Icon(script::CommandNode n) const override { return item(n)->icon; }
  void SetIcon(script::CommandNode n, int i) override { item(n)->icon = i; }
  bool Expanded(script::CommandNode n) const override { return item(n)->expanded; }
  void SetExpanded(script::CommandNode n, bool e) { item(n)->expanded = e; }
  // Moves n in front of its sibling before.
  void Move(script::CommandNode n, script::CommandNode before) {
    auto& kids = item(n)->parent->kids;
    auto from = std::find_if(kids.begin(), kids.end(), [&](auto& k) { return k.get() == item(n); });
    std::unique_ptr<Item> moved = std::move(*from);
    kids.erase(from);
    auto to = std::find_if(kids.begin(), kids.end(), [&](auto& k) { return k.get() == item(before); });
    kids.insert(to, std::move(moved));
  }
  // Names of the children of p, in order.
  QStringList Names(script::CommandNode p = nullptr) const {
    QStringList out;
    for (int i = 0; i < ChildCount(p); ++i) out << Data(Child(p, i)).CmdName;
    return out;
  }

 private:
  Item* item(script::CommandNode n) const {
    return n ? reinterpret_cast<Item*>(n) : const_cast<Item*>(&root_);
  }
  static script::CommandNode node(Item* i) { return reinterpret_cast<script::CommandNode>(i); }
  Item root_;
};

class EditorTestWindow : public script::EditorWindow {
 public:
  MovableTree tree;
  bool has_tree = true;
  script::CommandNode selected = nullptr;
  bool can_execute = true;
  bool edit_mode = false;
  std::vector<std::pair<script::CommandNode, bool>> executed;
  std::string file;  // the command file saves go to
  script::CommandFileState file_state;
  int saves = 0, reloads = 0, marks = 0;
  QStringList script_lines;
  QString script_file, status, open_answer, save_answer, save_folder, save_suffix;
  bool indicator = false;
  int runs = 0, stops = 0;

  script::CommandTreeModel* CommandTree() override { return has_tree ? &tree : nullptr; }
  script::CommandNode SelectedCommandNode() override { return selected; }
  void FocusCommandNode(script::CommandNode n) override { selected = n; }
  void ExpandCommandNode(script::CommandNode n) override { tree.SetExpanded(n, true); }
  void MoveCommandNode(script::CommandNode n, script::CommandNode before) override {
    tree.Move(n, before);
  }
  bool CanExecuteCmdNode() const override { return can_execute; }
  void ExecuteCmdNode(script::CommandNode n, bool pre) override { executed.emplace_back(n, pre); }
  void SaveCommandTree() override {
    ++saves;
    script::SaveCommandTree(tree, file, file_state);
  }
  void SetCommandEditMode(bool on) override { edit_mode = on; }
  void ReloadCommandTree() override { ++reloads; }
  void MarkEscapes(plat::SynMemo&) override { ++marks; }
  QStringList ScriptLines() const override { return script_lines; }
  void SetScriptLines(const QStringList& l) override { script_lines = l; }
  QString ScriptFileName() const override { return script_file; }
  void SetScriptFileName(const QString& n) override { script_file = n; }
  void SetScriptStatus(const QString& t) override { status = t; }
  void StartSaveIndicator() override { indicator = true; }
  QString ChooseScriptToOpen(const QString&) override { return open_answer; }
  QString ChooseScriptToSave(const QString& folder, const QString&, const QString& suffix) override {
    save_folder = folder;
    save_suffix = suffix;
    return save_answer;
  }
  bool CanRunScript() const override { return true; }
  void RunScript() override { ++runs; }
  void StopScript() override { ++stops; }
  std::string FormatCSource(const std::string& t) override { return t; }
};

class EditorTestWindows : public script::EditorWindows {
 public:
  EditorTestWindow* active = nullptr;
  QStringList prototypes;
  script::EditorWindow* ActiveEditorWindow() override { return active; }
  QStringList PrototypeLines() const override { return prototypes; }
};

}  // namespace scripttest
