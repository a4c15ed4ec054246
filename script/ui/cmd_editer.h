#pragma once
// The raw command editor "基本命令编辑[Command.xml]": the command file as XML
// text for free editing; and the older tree editor "基本命令编辑", which is
// only created.
#include <QString>
#include <string>

#include "platform/ui/forms.h"

namespace plat {
class Panel;
class PopupMenu;
class SpeedButton;
class SynMemo;
class TreeView;
}  // namespace plat

namespace script {
class EditorWindow;
}

namespace script::ui {

class TfmCmdEditer : public plat::Form {
 public:
  explicit TfmCmdEditer(plat::Component* owner = nullptr);
  ~TfmCmdEditer() override;

  plat::Panel* pnlTools = nullptr;
  plat::SpeedButton* sbtnSaveLua = nullptr;
  plat::SynMemo* seCmdEdit = nullptr;
  plat::PopupMenu* ppmLuaEdit = nullptr;

  // The file edited (AppDir/Command.xml unless set).
  std::string FileName;
  // Loads the file into the memo (empty when it does not exist).
  void LoadFile();
  // "保存": the memo into the file, replacing it; the editor stays open. An
  // unedited memo writes the bytes it was loaded from.
  bool sbtnSaveLuaClick();
  // What the window's "命令编辑" button does: the file loaded, the editor
  // shown modally, the window's tree rebuilt from the file.
  int EditFile(script::EditorWindow& window);

 private:
  std::string loaded_bytes_;
  QString loaded_text_;
  bool crlf_ = false;
};

class TfmTreeCmdEdit : public plat::Form {
 public:
  explicit TfmTreeCmdEdit(plat::Component* owner = nullptr);
  ~TfmTreeCmdEdit() override;
  plat::TreeView* tvCmd = nullptr;
};

extern TfmCmdEditer* fmCmdEditer;
extern TfmTreeCmdEdit* fmTreeCmdEdit;

}  // namespace script::ui
