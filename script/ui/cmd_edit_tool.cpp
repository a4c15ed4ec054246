#include "script/ui/cmd_edit_tool.h"

#include "platform/text/gbk.h"
#include "platform/text/gbk_qt.h"
#include "platform/ui/ext_ctrls.h"
#include "platform/ui/menus.h"
#include "platform/ui/radio_group.h"
#include "platform/ui/splitter.h"
#include "platform/ui/status_bar.h"
#include "platform/ui/std_ctrls.h"
#include "platform/ui/syn_memo.h"
#include "platform/ui/timer.h"
#include "platform/ui/tree_view.h"
#include "script/command_store.h"
#include "script/editor_link.h"
#include "script/ui/c_outline.h"
#include "script/ui/find_dialogs.h"
#include "platform/ui/form_build.h"

namespace script::ui {

using namespace plat::build;

TfmCmdEdtTool* fmCmdEdtTool = nullptr;

namespace {

constexpr uint16_t kF5 = 0x74;
constexpr int kSavePanel = 2;
constexpr int kIndicatorBytes = 18;

// The active window with its tree and selected node; null members when any
// is missing.
struct Target {
  EditorWindow* window = nullptr;
  CommandTreeModel* tree = nullptr;
  CommandNode node = nullptr;
  explicit operator bool() const { return window && tree && node; }
};

Target active_target() {
  Target t;
  t.window = ActiveEditorWindow();
  if (!t.window) return t;
  t.tree = t.window->CommandTree();
  if (t.tree) t.node = t.window->SelectedCommandNode();
  return t;
}

int type_index(QChar letter) {
  const int i = int(QByteArray(TfmCmdEdtTool::kTypeLetters).indexOf(char(letter.unicode())));
  return letter.unicode() < 128 ? i : -1;
}

}  // namespace

TfmCmdEdtTool::TfmCmdEdtTool(plat::Component* owner) : plat::Form(owner) {
  Name = "fmCmdEdtTool";
  SetCaption(U("命令编辑"));
  SetBorderStyle(plat::bsSizeToolWin);
  SetFormStyle(plat::fsStayOnTop);
  SetPosition(plat::poMainFormCenter);
  SetClientWidth(520);
  SetClientHeight(420);

  pnlTop = make<plat::Panel>(this, this, "pnlTop");
  pnlTop->SetBevelOuter(plat::bvNone);
  pnlTop->SetBounds(0, 0, 520, 96);
  pnlTop->SetAlign(plat::alTop);
  placed<plat::Label>(this, pnlTop, "Label1", "命令名称:", 8, 10, 64, 16);
  edtCmdName = placed<plat::Edit>(this, pnlTop, "edtCmdName", nullptr, 76, 6, 436, 22);
  edtCmdName->SetAnchors(plat::akLeft | plat::akTop | plat::akRight);
  RadioGroup1 = make<plat::RadioGroup>(this, pnlTop, "RadioGroup1");
  RadioGroup1->SetCaption(U("命令类型"));
  RadioGroup1->SetBounds(8, 34, 504, 56);
  RadioGroup1->SetColumns(5);
  RadioGroup1->SetItems({U("文本命令"), U("HEX命令"), U("转义命令"), U("脚本代码"), U("预处理脚本")});
  RadioGroup1->SetAnchors(plat::akLeft | plat::akTop | plat::akRight);

  pnlButtons = make<plat::Panel>(this, this, "pnlButtons");
  pnlButtons->SetBevelOuter(plat::bvNone);
  pnlButtons->SetBounds(0, 340, 520, 34);
  pnlButtons->SetAlign(plat::alBottom);
  btnAddSib = placed<plat::Button>(this, pnlButtons, "btnAddSib", "增加同级节点", 4, 4, 88, 25);
  btnAddSub = placed<plat::Button>(this, pnlButtons, "btnAddSub", "增加下级节点", 94, 4, 88, 25);
  btnMoveUp = placed<plat::Button>(this, pnlButtons, "btnMoveUp", "节点上移", 184, 4, 72, 25);
  btnMoveDown = placed<plat::Button>(this, pnlButtons, "btnMoveDown", "节点下移", 258, 4, 72, 25);
  btnExecCmd = placed<plat::Button>(this, pnlButtons, "btnExecCmd", "执行命令", 332, 4, 88, 25);
  btnSave = placed<plat::Button>(this, pnlButtons, "btnSave", "保存修改", 422, 4, 88, 25);

  stat1 = make<plat::StatusBar>(this, this, "stat1");
  stat1->SetAlign(plat::alBottom);
  for (int i = 0; i < 3; ++i) stat1->AddPanel()->SetWidth(i < 2 ? 120 : 200);

  tvSyntax = make<plat::TreeView>(this, this, "tvSyntax");
  tvSyntax->SetBounds(0, 96, 120, 240);
  tvSyntax->SetAlign(plat::alLeft);
  cxSplitter1 = make<plat::Splitter>(this, this, "cxSplitter1");
  cxSplitter1->SetBounds(120, 96, 4, 240);
  cxSplitter1->SetAlign(plat::alLeft);
  cxSplitter1->SetResizeControl(tvSyntax);

  seCmdEdit = make<plat::SynMemo>(this, this, "seCmdEdit");
  seCmdEdit->SetAlign(plat::alClient);
  TakeF5(seCmdEdit);

  Timer1 = new plat::Timer(this);
  Timer1->Name = "Timer1";
  Timer1->SetEnabled(false);
  Timer1->SetInterval(10);

  SyntFindDialog1 = new SyntFindDialog(this);
  SyntFindDialog1->Name = "SyntFindDialog1";
  SyntFindDialog1->Memo = seCmdEdit;
  SyntReplaceDialog1 = new SyntReplaceDialog(this);
  SyntReplaceDialog1->Name = "SyntReplaceDialog1";
  SyntReplaceDialog1->Memo = seCmdEdit;

  ppmCmdEdit = new plat::PopupMenu(this);
  ppmCmdEdit->Name = "ppmCmdEdit";
  plat::SynMemo* m = seCmdEdit;
  menu_item(ppmCmdEdit, "N1", "撤消(&U)", nullptr, [m] { m->Undo(); });
  menu_item(ppmCmdEdit, "N2", "重做(&R)", nullptr, [m] { m->Redo(); });
  menu_item(ppmCmdEdit, "N3", "剪切(&X)", nullptr, [m] { m->CutToClipboard(); });
  menu_item(ppmCmdEdit, "N4", "复制(&C)", nullptr, [m] { m->CopyToClipboard(); });
  menu_item(ppmCmdEdit, "N5", "粘贴(&P)", nullptr, [m] { m->PasteFromClipboard(); });
  menu_item(ppmCmdEdit, "N6", "删除(&D)", nullptr, [m] { m->ClearSelection(); });
  menu_item(ppmCmdEdit, "N7", "保存", nullptr, [this] { btnSaveClick(); });
  menu_item(ppmCmdEdit, "N8", "全选(&A)", nullptr, [m] { m->SelectAll(); });
  miFormat = menu_item(ppmCmdEdit, "miFormat", "格式化", nullptr, [this] { FormatClick(); });
  menu_item(ppmCmdEdit, "N9", "查找", nullptr, [this] { SyntFindDialog1->Execute(); });
  menu_item(ppmCmdEdit, "N10", "查找下一个", nullptr, [this] { SyntFindDialog1->FindNext(); });
  seCmdEdit->SetPopupMenu(ppmCmdEdit);

  edtCmdName->OnExit = [this](plat::Component*) { edtCmdNameExit(); };
  edtCmdName->OnKeyDown = [this](plat::Component*, uint16_t& key, plat::ShiftState) {
    if (key == plat::vk::Return) edtCmdNameExit();
  };
  seCmdEdit->OnExit = [this](plat::Component*) { seCmdEditExit(); };
  seCmdEdit->OnChange = [this](plat::Component*) { seCmdEditChange(); };
  seCmdEdit->OnKeyDown = [this](plat::Component*, uint16_t& key, plat::ShiftState shift) {
    if (key == kF5 && !(shift & (plat::ssShift | plat::ssCtrl | plat::ssAlt)) &&
        btnExecCmd->Enabled()) {
      key = 0;
      btnExecCmdClick();
    }
  };
  RadioGroup1->OnClick = [this](plat::Component*) { RadioGroup1Click(); };
  btnAddSib->OnClick = [this](plat::Component*) { btnAddSibClick(); };
  btnAddSub->OnClick = [this](plat::Component*) { btnAddSubClick(); };
  btnMoveUp->OnClick = [this](plat::Component*) { btnMoveUpClick(); };
  btnMoveDown->OnClick = [this](plat::Component*) { btnMoveDownClick(); };
  btnExecCmd->OnClick = [this](plat::Component*) { btnExecCmdClick(); };
  btnSave->OnClick = [this](plat::Component*) { btnSaveClick(); };
  Timer1->OnTimer = [this](plat::Component*) { Timer1Timer(); };
  OnDeactivate = [this](plat::Component*) { FormDeactivate(); };
  OnClose = [this](plat::Component*, plat::TCloseAction&) { FormClose(); };

  // Creation.
  Updating = false;
  cxSplitter1->CloseSplitter();
  BuildApiCompletion();
}

TfmCmdEdtTool::~TfmCmdEdtTool() {
  if (fmCmdEdtTool == this) fmCmdEdtTool = nullptr;
  DestroyChildren();
}

void TfmCmdEdtTool::BuildApiCompletion() { AutoCompletePopup1 = ui::InstallApiCompletion(seCmdEdit); }

QString TfmCmdEdtTool::ParamCompletion1GetParams(const QString& name) const {
  return seCmdEdit->CallTipFor(name);
}

void TfmCmdEdtTool::EditCommands(EditorWindow& window) {
  seCmdEdit->SetSyntax(plat::SynLanguage::C);
  Show();
  window.SetCommandEditMode(true);
  CopySelectedNode(window);
}

void TfmCmdEdtTool::CopySelectedNode(EditorWindow& window) {
  CommandTreeModel* tree = window.CommandTree();
  const CommandNode node = tree ? window.SelectedCommandNode() : nullptr;
  btnExecCmd->SetEnabled(window.CanExecuteCmdNode());
  if (!node) return;
  const TnData data = tree->Data(node);
  const QChar t = data.CmdType;
  Updating = true;
  edtCmdName->SetText(data.CmdName);
  // C colouring for scripts and escape commands, none for the others.
  const bool c = t == QChar('P') || t == QChar('R') || t == QChar('T');
  seCmdEdit->SetSyntax(c ? plat::SynLanguage::C : plat::SynLanguage::None);
  if (seCmdEdit->Text() != data.Cmd) seCmdEdit->SetText(data.Cmd);
  if (t == QChar('T')) window.MarkEscapes(*seCmdEdit);
  else seCmdEdit->ClearColors();
  RadioGroup1->SetItemIndex(type_index(t));
  Updating = false;
  miFormat->SetEnabled(data.CmdType == QChar('P') || data.CmdType == QChar('R'));
}

void TfmCmdEdtTool::HideForTabChange() {
  if (!Visible()) return;
  FormDeactivate();
  Hide();
}

void TfmCmdEdtTool::TabChanged() {
  Hide();
  if (EditorWindow* w = ActiveEditorWindow()) w->SetCommandEditMode(false);
}

void TfmCmdEdtTool::edtCmdNameExit() {
  const Target t = active_target();
  if (!t) return;
  TnData& d = t.tree->Data(t.node);
  if (edtCmdName->Text() == d.CmdName) return;
  d.CmdName = edtCmdName->Text();
  RefreshCommandCaptions(*t.tree, t.tree->Parent(t.node), false);
}

void TfmCmdEdtTool::seCmdEditExit() {
  const Target t = active_target();
  if (!t) return;
  TnData& d = t.tree->Data(t.node);
  const QString text = seCmdEdit->Text();
  if (text == d.Cmd) return;
  d.Cmd = text;
  RefreshCommandCaptions(*t.tree, t.tree->Parent(t.node), false);
}

void TfmCmdEdtTool::FormDeactivate() {
  // A hidden tool has committed already; the active window may be another.
  if (!Visible()) return;
  seCmdEditExit();
  edtCmdNameExit();
}

void TfmCmdEdtTool::RadioGroup1Click() {
  if (Updating) return;
  const int index = RadioGroup1->ItemIndex();
  const Target t = active_target();
  if (!t || index < 0 || index > 4) return;
  t.tree->Data(t.node).CmdType = QChar(kTypeLetters[index]);
  RefreshCommandCaptions(*t.tree, t.tree->Parent(t.node), false);
  ApplyTypeView(index);
}

void TfmCmdEdtTool::ApplyTypeView(int index) {
  const bool script = index == 3 || index == 4;
  miFormat->SetEnabled(script);
  seCmdEdit->SetSyntax(script ? plat::SynLanguage::C : plat::SynLanguage::None);
  // Set again so that it is drawn anew.
  const int top = seCmdEdit->TopLine();
  seCmdEdit->SetText(seCmdEdit->Text());
  seCmdEdit->SetTopLine(top);
  if (index != 2) seCmdEdit->ClearColors();
}

void TfmCmdEdtTool::seCmdEditChange() {
  if (RadioGroup1->ItemIndex() == 2) {
    if (EditorWindow* w = ActiveEditorWindow()) w->MarkEscapes(*seCmdEdit);
  }
  if (RadioGroup1->ItemIndex() == 3 || RadioGroup1->ItemIndex() == 4)
    FillCOutline(tvSyntax, seCmdEdit->Text());
}

void TfmCmdEdtTool::AddNode(bool sub) {
  EditorWindow* w = ActiveEditorWindow();
  CommandTreeModel* tree = w ? w->CommandTree() : nullptr;
  if (!tree) return;
  CommandNode node = w->SelectedCommandNode();
  // An empty tree gains its first node as a sibling of nothing.
  if (!node && (sub || tree->ChildCount(nullptr) > 0)) return;
  const CommandNode parent = sub ? node : (node ? tree->Parent(node) : nullptr);
  const CommandNode added = AddNewCommand(*tree, parent);
  if (sub) w->ExpandCommandNode(node);
  RefreshCommandCaptions(*tree, parent, false);
  w->FocusCommandNode(added);
}

void TfmCmdEdtTool::btnAddSibClick() { AddNode(false); }
void TfmCmdEdtTool::btnAddSubClick() { AddNode(true); }

void TfmCmdEdtTool::btnMoveUpClick() { MoveNode(true); }
void TfmCmdEdtTool::btnMoveDownClick() { MoveNode(false); }

void TfmCmdEdtTool::MoveNode(bool up) {
  const Target t = active_target();
  CommandNode first = nullptr, second = nullptr;
  if (!t || !CommandMoveStep(*t.tree, t.node, up, first, second)) return;
  t.window->MoveCommandNode(first, second);
}

void TfmCmdEdtTool::btnExecCmdClick() {
  const Target t = active_target();
  if (!t || !t.window->CanExecuteCmdNode()) return;
  t.window->ExecuteCmdNode(t.node, true);
}

void TfmCmdEdtTool::btnSaveClick() {
  EditorWindow* w = ActiveEditorWindow();
  if (!w || !w->CommandTree()) return;
  // What the tool shows goes into the node before the file is written.
  seCmdEditExit();
  edtCmdNameExit();
  stat1->Panels(kSavePanel)->SetText(U("保存"));
  Timer1->SetEnabled(true);
  w->SaveCommandTree();
}

void TfmCmdEdtTool::Timer1Timer() {
  plat::StatusPanel* p = stat1->Panels(kSavePanel);
  p->SetText(p->Text() + QLatin1Char('|'));
  if (plat::qstring_to_gbk(p->Text()).size() > size_t(kIndicatorBytes)) {
    p->SetText(QString());
    Timer1->SetEnabled(false);
  }
}

void TfmCmdEdtTool::FormatClick() {
  const int index = RadioGroup1->ItemIndex();
  if (index != 3 && index != 4) return;
  EditorWindow* w = ActiveEditorWindow();
  if (!w) return;
  const int top = seCmdEdit->TopLine();
  const std::string out = w->FormatCSource(plat::qstring_to_gbk(seCmdEdit->Text()));
  if (out.empty() && !seCmdEdit->Text().isEmpty()) return;  // the formatter failed
  seCmdEdit->SetText(plat::gbk_to_qstring(out));
  seCmdEdit->SetTopLine(top);
}

void TfmCmdEdtTool::FormClose() {
  FormDeactivate();
  if (EditorWindow* w = ActiveEditorWindow()) w->SetCommandEditMode(false);
}

}  // namespace script::ui
