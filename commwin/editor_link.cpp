// The editors' view of a communication window, and the window's commands that
// open them: "编辑"/"编辑脚本" (the script editor), the "命令编辑" button (the
// raw command editor) and the tree's "命令编辑" (the command tool window).
#include "commwin/editor_link.h"

#include <QFileDialog>
#include <QStringList>
#include <map>
#include <memory>

#include "commwin/command_tree.h"
#include "commwin/mainfrm.h"
#include "commwin/send_box.h"
#include "platform/text/gbk_qt.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/status_bar.h"
#include "platform/ui/timer.h"
#include "platform/ui/tree_list.h"
#include "script/ui/cmd_edit_tool.h"
#include "script/ui/cmd_editer.h"
#include "script/ui/lua_editer.h"

namespace commwin {

namespace {

// "desc|pattern|desc|pattern" as a Qt file-dialog filter.
QString qt_filter(const QString& filter) {
  const QStringList parts = filter.split(QLatin1Char('|'));
  QStringList out;
  for (int i = 0; i + 1 < parts.size(); i += 2)
    out << parts[i] + QStringLiteral(" (") + QString(parts[i + 1]).replace(';', ' ') + ')';
  return out.join(QStringLiteral(";;"));
}

class WindowLink : public script::EditorWindow {
 public:
  explicit WindowLink(Tmainfm& w) : id_(w.Id()) {}

  Tmainfm* window() const { return dynamic_cast<Tmainfm*>(plat::Component::FromId(id_)); }

  script::CommandTreeModel* CommandTree() override {
    Tmainfm* w = window();
    return w && w->cxtlCmd ? &w->CommandModel() : nullptr;
  }
  script::CommandNode SelectedCommandNode() override {
    Tmainfm* w = window();
    return w && w->cxtlCmd ? CmdTreeModel::HandleOf(w->cxtlCmd->Selected()) : nullptr;
  }
  void FocusCommandNode(script::CommandNode node) override {
    if (Tmainfm* w = tree_of(node)) w->cxtlCmd->SetSelected(CmdTreeModel::NodeOf(node));
  }
  void ExpandCommandNode(script::CommandNode node) override {
    if (tree_of(node)) CmdTreeModel::NodeOf(node)->SetExpanded(true);
  }
  void MoveCommandNode(script::CommandNode node, script::CommandNode before) override {
    Tmainfm* w = tree_of(node);
    if (!w || !tree_of(before)) return;
    plat::TreeListNode* n = CmdTreeModel::NodeOf(node);
    if (!w->cxtlCmd->MoveNode(n, CmdTreeModel::NodeOf(before), plat::TreeListAttach::Before))
      return;
    w->RefreshCmdLevel(n->Parent());
  }
  bool CanExecuteCmdNode() const override {
    Tmainfm* w = window();
    return w && w->cxtlCmd;
  }
  void ExecuteCmdNode(script::CommandNode node, bool pre_scripts) override {
    Tmainfm* w = tree_of(node);
    if (!w) return;
    plat::TreeListNode* n = CmdTreeModel::NodeOf(node);
    if (w->cxtlCmd->Selected() != n) w->cxtlCmd->SetSelected(n);
    w->ExecuteCmdNode(pre_scripts);
  }
  void SaveCommandTree() override {
    if (Tmainfm* w = window(); w && w->cxtlCmd) w->SaveCmdTree();
  }
  void SetCommandEditMode(bool on) override {
    Tmainfm* w = window();
    if (!w || !w->cxtlCmd) return;
    if (on) w->BeginCmdEditMode();
    else w->EndCmdEditMode();
  }
  void ReloadCommandTree() override {
    if (Tmainfm* w = window(); w && w->cxtlCmd) w->GetCmdItemsXml();
  }

  void MarkEscapes(plat::SynMemo& memo) override {
    SendBox box(&memo);
    box.MarkEscapes();
  }

  QStringList ScriptLines() const override {
    Tmainfm* w = window();
    return w ? w->ScriptLines : QStringList();
  }
  void SetScriptLines(const QStringList& lines) override {
    if (Tmainfm* w = window()) w->ScriptLines = lines;
  }
  QString ScriptFileName() const override {
    Tmainfm* w = window();
    return w ? w->ScriptFileName : QString();
  }
  void SetScriptFileName(const QString& name) override {
    if (Tmainfm* w = window()) w->ScriptFileName = name;
  }
  void SetScriptStatus(const QString& text) override {
    if (Tmainfm* w = window()) w->stb->Panels(4)->SetText(text);
  }
  void StartSaveIndicator() override {
    if (Tmainfm* w = window()) w->tmSaveDisp->SetEnabled(true);
  }
  QString ChooseScriptToOpen(const QString& filter) override {
    Tmainfm* w = window();
    if (!w) return {};
    return QFileDialog::getOpenFileName(w->Widget(), QString(), w->ScriptDir(), qt_filter(filter));
  }
  QString ChooseScriptToSave(const QString& folder, const QString& filter,
                             const QString& default_suffix) override {
    Tmainfm* w = window();
    if (!w) return {};
    QFileDialog dialog(w->Widget(), QString(), folder, qt_filter(filter));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(QString(default_suffix).remove(0, default_suffix.startsWith('.') ? 1 : 0));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().first();
  }
  bool CanRunScript() const override { return window() != nullptr; }
  void RunScript() override {
    if (Tmainfm* w = window()) w->sbtnExecLuaClick();
  }
  void StopScript() override {
    if (Tmainfm* w = window()) w->sbtnStopLuaClick();
  }
  std::string FormatCSource(const std::string& text) override {
    return Tmainfm::FormatCSource(text);
  }

 private:
  // The window when node is a live node of its tree.
  Tmainfm* tree_of(script::CommandNode node) const {
    Tmainfm* w = window();
    if (!w || !w->cxtlCmd || !w->cxtlCmd->Contains(CmdTreeModel::NodeOf(node))) return nullptr;
    return w;
  }

  uint64_t id_;
};

// A window's link outlives it (an editor may hold it) and then does nothing.
std::map<uint64_t, std::unique_ptr<WindowLink>>& links() {
  static std::map<uint64_t, std::unique_ptr<WindowLink>> m;
  return m;
}

class Windows : public script::EditorWindows {
 public:
  script::EditorWindow* ActiveEditorWindow() override {
    Tmainfm* w = nullptr;
    if (FrameHost* f = Services().frame) w = f->ActiveCommWindow();
    else if (!CommWindows().empty()) w = CommWindows().front();
    return w ? &EditorLinkOf(*w) : nullptr;
  }
  QStringList PrototypeLines() const override {
    FrameHost* f = Services().frame;
    return f ? f->PrototypeLines() : QStringList();
  }
};

}  // namespace

script::EditorWindow& EditorLinkOf(Tmainfm& window) {
  std::unique_ptr<WindowLink>& link = links()[window.Id()];
  if (!link) link = std::make_unique<WindowLink>(window);
  return *link;
}

void InstallEditorLink() {
  static Windows windows;
  script::SetEditorWindows(&windows);
  // The tree's edit mode runs through the command tool window.
  CommandToolHooks& tool = CommandTool();
  tool.show = [](Tmainfm& w) {
    if (script::ui::fmCmdEdtTool) script::ui::fmCmdEdtTool->EditCommands(EditorLinkOf(w));
  };
  tool.visible = [] { return script::ui::fmCmdEdtTool && script::ui::fmCmdEdtTool->Visible(); };
  tool.fill = [](Tmainfm& w, plat::TreeListNode*) {
    if (script::ui::fmCmdEdtTool) script::ui::fmCmdEdtTool->CopySelectedNode(EditorLinkOf(w));
  };
}

void Tmainfm::SpeedButton5Click() {
  if (!script::ui::fmLuaEditer) {
    DisplayLine(NotAvailableText(plat::U("脚本编辑")));
    return;
  }
  script::ui::fmLuaEditer->EditScript(EditorLinkOf(*this));
}

void Tmainfm::cxButton11Click() {
  if (!script::ui::fmCmdEditer) {
    plat::ShowMessage(NotAvailableText(plat::U("命令编辑")));
    return;
  }
  script::ui::fmCmdEditer->EditFile(EditorLinkOf(*this));
}


}  // namespace commwin
