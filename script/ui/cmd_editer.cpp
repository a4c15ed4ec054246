#include "script/ui/cmd_editer.h"

#include <cerrno>

#include "platform/files/atomic_file.h"
#include "platform/text/gbk_qt.h"
#include "platform/ui/ext_ctrls.h"
#include "platform/ui/menus.h"
#include "platform/ui/std_ctrls.h"
#include "platform/ui/syn_memo.h"
#include "platform/ui/tree_view.h"
#include "script/command_store.h"
#include "script/editor_link.h"
#include "script/ui/editor_common.h"
#include "platform/ui/form_build.h"

namespace script::ui {

using namespace plat::build;

TfmCmdEditer* fmCmdEditer = nullptr;
TfmTreeCmdEdit* fmTreeCmdEdit = nullptr;

TfmCmdEditer::TfmCmdEditer(plat::Component* owner) : plat::Form(owner) {
  Name = "fmCmdEditer";
  SetCaption(U("基本命令编辑[Command.xml]"));
  SetPosition(plat::poMainFormCenter);
  SetClientWidth(720);
  SetClientHeight(520);
  pnlTools = make<plat::Panel>(this, this, "pnlTools");
  pnlTools->SetBevelOuter(plat::bvNone);
  pnlTools->SetBounds(0, 0, 720, 28);
  pnlTools->SetAlign(plat::alTop);
  sbtnSaveLua = placed<plat::SpeedButton>(this, pnlTools, "sbtnSaveLua", "保存", 2, 2, 56, 24);
  seCmdEdit = make<plat::SynMemo>(this, this, "seCmdEdit");
  seCmdEdit->SetAlign(plat::alClient);
  seCmdEdit->SetSyntax(plat::SynLanguage::Xml);
  seCmdEdit->SetLineNumbers(true);

  ppmLuaEdit = new plat::PopupMenu(this);
  ppmLuaEdit->Name = "ppmLuaEdit";
  plat::SynMemo* m = seCmdEdit;
  menu_item(ppmLuaEdit, "N1", "撤消(&U)", "Ctrl+U", [m] { m->Undo(); });
  menu_item(ppmLuaEdit, "N2", "重做(&R)", "Ctrl+Y", [m] { m->Redo(); });
  menu_item(ppmLuaEdit, "N3", "剪切(&X)", "Ctrl+X", [m] { m->CutToClipboard(); });
  menu_item(ppmLuaEdit, "N4", "复制(&C)", "Ctrl+C", [m] { m->CopyToClipboard(); });
  menu_item(ppmLuaEdit, "N5", "粘贴(&P)", "Ctrl+V", [m] { m->PasteFromClipboard(); });
  menu_item(ppmLuaEdit, "N6", "删除(&D)", "Shift+Del", [m] { m->ClearSelection(); });
  menu_item(ppmLuaEdit, "N7", "全选(&A)", "Ctrl+A", [m] { m->SelectAll(); });
  seCmdEdit->SetPopupMenu(ppmLuaEdit);
  sbtnSaveLua->OnClick = [this](plat::Component*) { sbtnSaveLuaClick(); };
}

TfmCmdEditer::~TfmCmdEditer() {
  if (fmCmdEditer == this) fmCmdEditer = nullptr;
  DestroyChildren();
}

void TfmCmdEditer::LoadFile() {
  if (FileName.empty()) FileName = CommandFilePath();
  loaded_bytes_.clear();
  int err = 0;
  if (!plat::read_file(FileName, loaded_bytes_, &err)) loaded_bytes_.clear();
  const QString text = plat::gbk_to_qstring(loaded_bytes_);
  crlf_ = text.contains(QStringLiteral("\r\n"));
  seCmdEdit->SetText(text);
  loaded_text_ = seCmdEdit->Text();
  seCmdEdit->SetModified(false);
}

bool TfmCmdEditer::sbtnSaveLuaClick() {
  if (FileName.empty()) FileName = CommandFilePath();
  const QString text = seCmdEdit->Text();
  if (text == loaded_text_) {
    int err = 0;
    if (plat::atomic_write_file(FileName, loaded_bytes_, &err)) return true;
    // The same report as for edited text.
  }
  // The memo breaks lines with CR LF; the file keeps its own line breaks.
  QString out = text;
  if (!crlf_) out.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  if (!WriteGbkFile(QString::fromStdString(FileName), out)) return false;
  loaded_bytes_ = plat::qstring_to_gbk(out);
  loaded_text_ = text;
  return true;
}

int TfmCmdEditer::EditFile(EditorWindow& window) {
  FileName = CommandFilePath();
  LoadFile();
  const int r = ShowModal();
  // Unsaved text is dropped: the tree comes from the file.
  window.ReloadCommandTree();
  return r;
}

TfmTreeCmdEdit::TfmTreeCmdEdit(plat::Component* owner) : plat::Form(owner) {
  Name = "fmTreeCmdEdit";
  SetCaption(U("基本命令编辑"));
  SetClientWidth(480);
  SetClientHeight(400);
  tvCmd = make<plat::TreeView>(this, this, "tvCmd");
  tvCmd->SetAlign(plat::alClient);
}

TfmTreeCmdEdit::~TfmTreeCmdEdit() {
  if (fmTreeCmdEdit == this) fmTreeCmdEdit = nullptr;
  DestroyChildren();
}

}  // namespace script::ui
