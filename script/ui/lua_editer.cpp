#include "script/ui/lua_editer.h"

#include "platform/files/app_dir.h"
#include "platform/text/gbk_qt.h"
#include "platform/ui/ext_ctrls.h"
#include "platform/ui/menus.h"
#include "platform/ui/splitter.h"
#include "platform/ui/status_bar.h"
#include "platform/ui/std_ctrls.h"
#include "platform/ui/syn_memo.h"
#include "platform/ui/tree_view.h"
#include "script/editor_link.h"
#include "script/ui/c_outline.h"
#include "script/ui/find_dialogs.h"
#include "platform/ui/form_build.h"

namespace script::ui {

using namespace plat::build;

TfmLuaEditer* fmLuaEditer = nullptr;

namespace {
constexpr uint16_t kF5 = 0x74;
}

TfmLuaEditer::TfmLuaEditer(plat::Component* owner) : plat::Form(owner) {
  Name = "fmLuaEditer";
  SetCaption(U("脚本编辑"));
  SetPosition(plat::poMainFormCenter);
  SetClientWidth(760);
  SetClientHeight(540);

  pnlTools = make<plat::Panel>(this, this, "pnlTools");
  pnlTools->SetBevelOuter(plat::bvNone);
  pnlTools->SetBounds(0, 0, 760, 28);
  pnlTools->SetAlign(plat::alTop);
  sbtnOpenLua = placed<plat::SpeedButton>(this, pnlTools, "sbtnOpenLua", "打开", 2, 2, 56, 24);
  sbtnSaveLua = placed<plat::SpeedButton>(this, pnlTools, "sbtnSaveLua", "保存", 60, 2, 56, 24);
  SpeedButton2 = placed<plat::SpeedButton>(this, pnlTools, "SpeedButton2", "另存", 118, 2, 56, 24);
  sbtnExecLua = placed<plat::SpeedButton>(this, pnlTools, "sbtnExecLua", "执行", 186, 2, 56, 24);
  sbtnStopLua = placed<plat::SpeedButton>(this, pnlTools, "sbtnStopLua", "停止", 244, 2, 56, 24);
  sbtnStopLua->SetEnabled(false);

  stat1 = make<plat::StatusBar>(this, this, "stat1");
  stat1->SetAlign(plat::alBottom);
  for (int i = 0; i < 3; ++i) stat1->AddPanel()->SetWidth(i < 2 ? 120 : 400);

  tv1 = make<plat::TreeView>(this, this, "tv1");
  tv1->SetBounds(0, 28, 140, 480);
  tv1->SetAlign(plat::alLeft);
  cxSplitter1 = make<plat::Splitter>(this, this, "cxSplitter1");
  cxSplitter1->SetBounds(140, 28, 4, 480);
  cxSplitter1->SetAlign(plat::alLeft);
  cxSplitter1->SetResizeControl(tv1);
  cxSplitter1->CloseSplitter();

  seLuaMulti = make<plat::SynMemo>(this, this, "seLuaMulti");
  seLuaMulti->SetAlign(plat::alClient);
  seLuaMulti->SetSyntax(plat::SynLanguage::C);
  seLuaMulti->SetTabWidth(4);
  seLuaMulti->SetLineNumbers(true);
  // Completion without parameter hints.
  seLuaMulti->SetAutoCallTips(false);
  TakeF5(seLuaMulti);

  SyntFindDialog1 = new SyntFindDialog(this);
  SyntFindDialog1->Name = "SyntFindDialog1";
  SyntFindDialog1->Memo = seLuaMulti;
  SyntReplaceDialog1 = new SyntReplaceDialog(this);
  SyntReplaceDialog1->Name = "SyntReplaceDialog1";
  SyntReplaceDialog1->Memo = seLuaMulti;

  ppmLuaEdit = new plat::PopupMenu(this);
  ppmLuaEdit->Name = "ppmLuaEdit";
  plat::SynMemo* m = seLuaMulti;
  menu_item(ppmLuaEdit, "N1", "撤消(&U)", nullptr, [m] { m->Undo(); });
  menu_item(ppmLuaEdit, "N2", "重做(&R)", nullptr, [m] { m->Redo(); });
  menu_item(ppmLuaEdit, "N3", "剪切(&X)", nullptr, [m] { m->CutToClipboard(); });
  menu_item(ppmLuaEdit, "N4", "复制(&C)", nullptr, [m] { m->CopyToClipboard(); });
  menu_item(ppmLuaEdit, "N5", "粘贴(&P)", nullptr, [m] { m->PasteFromClipboard(); });
  menu_item(ppmLuaEdit, "N7", "删除(&D)", nullptr, [m] { m->ClearSelection(); });
  menu_item(ppmLuaEdit, "N8", "全选(&A)", nullptr, [m] { m->SelectAll(); });
  menu_item(ppmLuaEdit, "miFormat", "格式化", nullptr, [this] { FormatClick(); });
  miFind = menu_item(ppmLuaEdit, "miFind", "查找", "Ctrl+F", [this] { SyntFindDialog1->Execute(); });
  miFindNext =
      menu_item(ppmLuaEdit, "miFindNext", "查找下一个", "F3", [this] { SyntFindDialog1->FindNext(); });
  // The editor's own replace, on its memo.
  miReplace =
      menu_item(ppmLuaEdit, "miReplace", "替换", "Ctrl+R", [this] { SyntReplaceDialog1->Execute(); });
  seLuaMulti->SetPopupMenu(ppmLuaEdit);

  sbtnOpenLua->OnClick = [this](plat::Component*) { sbtnOpenLuaClick(); };
  sbtnSaveLua->OnClick = [this](plat::Component*) { sbtnSaveLuaClick(); };
  SpeedButton2->OnClick = [this](plat::Component*) { SpeedButton2Click(); };
  sbtnExecLua->OnClick = [this](plat::Component*) { sbtnExecLuaClick(); };
  sbtnStopLua->OnClick = [this](plat::Component*) { sbtnStopLuaClick(); };
  seLuaMulti->OnKeyDown = [this](plat::Component*, uint16_t& key, plat::ShiftState shift) {
    if (key == kF5 && !(shift & (plat::ssShift | plat::ssCtrl | plat::ssAlt)) &&
        sbtnExecLua->Enabled()) {
      key = 0;
      sbtnExecLuaClick();
    }
  };
  seLuaMulti->OnChange = [this](plat::Component*) { RefreshOutline(); };
  tv1->OnDblClick = [this](plat::Component*) {
    if (plat::TreeNode* n = tv1->Selected()) seLuaMulti->SetCaret(int(n->Data()), 0);
  };
  BuildApiCompletion();
}

TfmLuaEditer::~TfmLuaEditer() {
  if (fmLuaEditer == this) fmLuaEditer = nullptr;
  DestroyChildren();
}

void TfmLuaEditer::BuildApiCompletion() { AutoCompletePopup1 = ui::InstallApiCompletion(seLuaMulti); }

int TfmLuaEditer::EditScript(script::EditorWindow& window) {
  seLuaMulti->SetText(window.ScriptLines().join(QStringLiteral("\r\n")));
  seLuaMulti->SetSyntax(plat::SynLanguage::C);
  TargetWin = &window;
  const int r = ShowModal();
  // A link whose window has gone does nothing.
  window.SetScriptLines(MemoLines());
  return r;
}

QStringList TfmLuaEditer::MemoLines() const {
  QStringList lines = seLuaMulti->Text().split(QLatin1Char('\n'));
  for (QString& l : lines)
    if (l.endsWith(QLatin1Char('\r'))) l.chop(1);
  return lines;
}

void TfmLuaEditer::RefreshOutline() { FillCOutline(tv1, seLuaMulti->Text()); }

void TfmLuaEditer::sbtnOpenLuaClick() {
  if (!TargetWin) return;
  const QString name = TargetWin->ChooseScriptToOpen(U(kFilter));
  if (name.isEmpty()) return;
  QString text;
  if (!ReadGbkFile(name, text)) return;
  seLuaMulti->SetText(text);
  TargetWin->SetScriptFileName(name);
  TargetWin->SetScriptStatus(name);
}

void TfmLuaEditer::sbtnSaveLuaClick() {
  if (!TargetWin) return;
  // The indicator only for a save that happened.
  if (!WriteGbkFile(TargetWin->ScriptFileName(), seLuaMulti->Text())) return;
  TargetWin->SetScriptStatus(U("保存 "));
  TargetWin->StartSaveIndicator();
}

void TfmLuaEditer::SpeedButton2Click() {
  if (!TargetWin) return;
  const QString folder = QString::fromStdString(plat::AppDir()) + QStringLiteral("/Script");
  const QString name = TargetWin->ChooseScriptToSave(folder, U(kFilter), QStringLiteral(".c"));
  if (name.isEmpty()) return;
  if (!WriteGbkFile(name, seLuaMulti->Text())) return;
  TargetWin->SetScriptFileName(name);
  TargetWin->SetScriptStatus(name);
}

void TfmLuaEditer::sbtnExecLuaClick() {
  if (!TargetWin || !TargetWin->CanRunScript()) return;
  TargetWin->SetScriptLines(MemoLines());
  sbtnExecLua->SetEnabled(false);
  sbtnStopLua->SetEnabled(true);
  TargetWin->RunScript();
}

void TfmLuaEditer::sbtnStopLuaClick() {
  sbtnExecLua->SetEnabled(true);
  sbtnStopLua->SetEnabled(false);
  if (TargetWin) TargetWin->StopScript();
}

void TfmLuaEditer::FormatClick() {
  if (!TargetWin) return;
  const int top = seLuaMulti->TopLine();
  const std::string out = TargetWin->FormatCSource(plat::qstring_to_gbk(seLuaMulti->Text()));
  if (out.empty() && !seLuaMulti->Text().isEmpty()) return;  // the formatter failed
  seLuaMulti->SetText(plat::gbk_to_qstring(out));
  seLuaMulti->SetTopLine(top);
}

void TfmLuaEditer::N6Click() {
  sbtnExecLua->SetEnabled(true);
  sbtnStopLua->SetEnabled(false);
}

}  // namespace script::ui
