#pragma once
// The command tool window "命令编辑": a modeless companion of the
// communication windows that edits the selected node of the active window's
// command tree (name, type, command text), adds, moves, runs and saves nodes.
// It keeps no node of its own: every action looks the active window up anew.
#include <QString>

#include "platform/ui/forms.h"
#include "script/ui/editor_common.h"

namespace plat {
class Button;
class Edit;
class MenuItem;
class Panel;
class PopupMenu;
class RadioGroup;
class Splitter;
class StatusBar;
class SynMemo;
class Timer;
class TreeView;
}  // namespace plat

namespace script {
class EditorWindow;
struct TnData;
}  // namespace script

namespace script::ui {

class SyntFindDialog;
class SyntReplaceDialog;

class TfmCmdEdtTool : public plat::Form {
 public:
  explicit TfmCmdEdtTool(plat::Component* owner = nullptr);
  ~TfmCmdEdtTool() override;

  // Set by the window while it copies a node in.
  bool Updating = false;

  plat::Panel* pnlTop = nullptr;
  plat::Edit* edtCmdName = nullptr;
  plat::RadioGroup* RadioGroup1 = nullptr;
  plat::SynMemo* seCmdEdit = nullptr;
  plat::TreeView* tvSyntax = nullptr;
  plat::Splitter* cxSplitter1 = nullptr;
  plat::Panel* pnlButtons = nullptr;
  plat::Button *btnAddSib = nullptr, *btnAddSub = nullptr, *btnMoveUp = nullptr,
               *btnMoveDown = nullptr, *btnExecCmd = nullptr, *btnSave = nullptr;
  plat::StatusBar* stat1 = nullptr;
  plat::Timer* Timer1 = nullptr;
  plat::PopupMenu* ppmCmdEdit = nullptr;
  plat::MenuItem* miFormat = nullptr;
  SyntFindDialog* SyntFindDialog1 = nullptr;
  SyntReplaceDialog* SyntReplaceDialog1 = nullptr;
  ApiCompletion AutoCompletePopup1;

  void BuildApiCompletion();
  // The parameter hint of a function name (ParamCompletion1).
  QString ParamCompletion1GetParams(const QString& name) const;

  // The window's "命令编辑": C in the memo, the tool shown, the tree in edit
  // mode, the selected node copied in.
  void EditCommands(script::EditorWindow& window);
  // The window's selection changed: its selected node copied in.
  void CopySelectedNode(script::EditorWindow& window);
  // The frame shows another tab: before it, the edits committed and the tool
  // hidden; after it, the then active tree out of edit mode.
  void HideForTabChange();
  void TabChanged();

  void edtCmdNameExit();
  void seCmdEditExit();
  void FormDeactivate();
  void RadioGroup1Click();
  void seCmdEditChange();
  void btnAddSibClick();
  void btnAddSubClick();
  void btnMoveUpClick();
  void btnMoveDownClick();
  void btnExecCmdClick();
  void btnSaveClick();
  void Timer1Timer();
  void FormatClick();
  void FormClose();

  // The type letters by RadioGroup1 index.
  static constexpr const char* kTypeLetters = "SHTPR";

 private:
  void AddNode(bool sub);
  void MoveNode(bool up);
  void ApplyTypeView(int index);
};

// The one tool window, made at start-up (null before).
extern TfmCmdEdtTool* fmCmdEdtTool;

}  // namespace script::ui
