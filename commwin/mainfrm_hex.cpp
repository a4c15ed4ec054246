// The data area's hexadecimal editor: its popup, the selection statistics in
// the status bar and the script's HexEditorChanged.
#include <QFileDialog>

#include "commwin/hex_views.h"
#include "commwin/mainfrm.h"
#include "platform/msg/message.h"
#include "platform/text/gbk_qt.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/hex_editor.h"
#include "platform/ui/menus.h"
#include "platform/ui/status_bar.h"

namespace commwin {

using plat::U;

void Tmainfm::BuildHexViews() {
  SetupHexView(MPHexEditor, HexViewKind::Editor);
  ppmHexEdit = new plat::PopupMenu(this);
  ppmHexEdit->Name = "ppmHexEdit";
  auto item = [this](const char* name, const char* caption, void (Tmainfm::*fn)()) {
    auto* mi = new plat::MenuItem(ppmHexEdit);
    mi->Name = name;
    mi->SetCaption(U(caption));
    if (fn) mi->OnClick = [this, fn](plat::Component*) { (this->*fn)(); };
    ppmHexEdit->Items()->Add(mi);
    return mi;
  };
  N34 = item("N34", "复制-HEX", &Tmainfm::N34Click);
  text1 = item("text1", "复制-TXT", &Tmainfm::text1Click);
  N35 = item("N35", "粘贴", &Tmainfm::N35Click);
  mniN54 = item("mniN54", "全选", &Tmainfm::mniN54Click);
  item("N38", "-", nullptr);
  N37 = item("N37", "载入文件", &Tmainfm::N37Click);
  mniN52 = item("mniN52", "保存文件", &Tmainfm::mniN52Click);
  N321 = item("N321", "每行32字节", &Tmainfm::N321Click);
  item("N39", "-", nullptr);
  N36 = item("N36", "清空", &Tmainfm::N36Click);
  MPHexEditor->SetPopupMenu(ppmHexEdit);
  MPHexEditor->OnDrawCell = [this](plat::Component*, QPainter&, int, const QRect&, bool) {
    MPHexEditorDrawCell();
  };
  MPHexEditor->OnChange = [this](plat::Component*) { MPHexEditorChange(); };
}

void Tmainfm::N34Click() { HexCopyHex(MPHexEditor); }
void Tmainfm::text1Click() { HexCopyText(MPHexEditor); }
void Tmainfm::N35Click() { HexPaste(MPHexEditor); }
void Tmainfm::mniN54Click() { HexSelectAll(MPHexEditor); }
void Tmainfm::N321Click() { HexToggleRowWidth(MPHexEditor, N321); }
void Tmainfm::N36Click() { HexClearView(MPHexEditor); }

void Tmainfm::N37Click() {
  QFileDialog od(Widget());
  od.setObjectName(QStringLiteral("odLuaForScript"));
  od.setFileMode(QFileDialog::ExistingFile);
  od.setAcceptMode(QFileDialog::AcceptOpen);
  if (od.exec() != QDialog::Accepted || od.selectedFiles().isEmpty()) return;
  const QString path = od.selectedFiles().first();
  QString error;
  if (!HexLoadFile(MPHexEditor, path, &error))
    plat::show_error((U("无法打开文件 ") + path + U(": ") + error).toStdString());
}

void Tmainfm::mniN52Click() {
  QString error;
  if (!HexSaveFile(MPHexEditor, &error))
    plat::ShowMessage(U("无法保存文件 ") + MPHexEditor->FileName() + U(": ") + error);
}

void Tmainfm::MPHexEditorDrawCell() {
  const int c = MPHexEditor->SelCount(), s = MPHexEditor->DataSize(),
            p = MPHexEditor->SelStart();
  if (c == LastHexSelCount && s == LastHexDataSize && p == LastHexSelStart) return;
  LastHexSelCount = c;
  LastHexDataSize = s;
  LastHexSelStart = p;
  plat::HexSelStats st;
  if (c > 0 && s > 0) st = MPHexEditor->SelectionStats();
  if (stb && stb->PanelCount() > 3) stb->Panels(3)->SetText(HexStatsText(c, st.sum, st.xor_));
}

void Tmainfm::MPHexEditorChange() {
  if (!MainScript || hex_change_running_) return;
  const uint64_t id = Id();
  hex_change_running_ = true;
  MainScript->HexEditorChanged(MPHexEditor);
  if (plat::Component::Alive(id)) hex_change_running_ = false;
}

}  // namespace commwin
