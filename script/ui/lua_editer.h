#pragma once
// The script editor "脚本编辑": a modal window in which the C script of one
// communication window is written, opened, saved, formatted and run.
#include <QString>
#include <QStringList>

#include "platform/ui/forms.h"
#include "script/ui/editor_common.h"

namespace plat {
class MenuItem;
class Panel;
class PopupMenu;
class SpeedButton;
class Splitter;
class StatusBar;
class SynMemo;
class TreeView;
}  // namespace plat

namespace script {
class EditorWindow;
}

namespace script::ui {

class SyntFindDialog;
class SyntReplaceDialog;

class TfmLuaEditer : public plat::Form {
 public:
  explicit TfmLuaEditer(plat::Component* owner = nullptr);
  ~TfmLuaEditer() override;

  // The window whose script is edited.
  script::EditorWindow* TargetWin = nullptr;

  plat::Panel* pnlTools = nullptr;
  plat::SpeedButton *sbtnOpenLua = nullptr, *sbtnSaveLua = nullptr, *SpeedButton2 = nullptr,
                    *sbtnExecLua = nullptr, *sbtnStopLua = nullptr;
  plat::SynMemo* seLuaMulti = nullptr;
  plat::TreeView* tv1 = nullptr;
  plat::Splitter* cxSplitter1 = nullptr;
  plat::StatusBar* stat1 = nullptr;
  plat::PopupMenu* ppmLuaEdit = nullptr;
  plat::MenuItem *miFind = nullptr, *miFindNext = nullptr, *miReplace = nullptr;
  SyntFindDialog* SyntFindDialog1 = nullptr;
  SyntReplaceDialog* SyntReplaceDialog1 = nullptr;
  // The completion list (AutoCompletePopup1), built once at creation.
  ApiCompletion AutoCompletePopup1;

  void BuildApiCompletion();
  // What the window does to edit its script: the memo gets the script text in
  // C, the editor is shown modally, and the window takes the text back.
  int EditScript(script::EditorWindow& window);

  void sbtnOpenLuaClick();
  void sbtnSaveLuaClick();
  void SpeedButton2Click();
  void sbtnExecLuaClick();
  void sbtnStopLuaClick();
  void FormatClick();
  // The frame's stop command: "执行" enabled, "停止" disabled.
  void N6Click();
  // The memo's text as the window's script lines.
  QStringList MemoLines() const;
  void RefreshOutline();

  static constexpr const char* kFilter = "c脚本(*.c)|*.c|*(*.*)|*.*";
};

// The one script editor, made at start-up (null before).
extern TfmLuaEditer* fmLuaEditer;

}  // namespace script::ui
