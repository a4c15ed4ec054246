// The command tree of the page "基本": built from Command.xml, executed by
// double click or Enter, edited through its popup, the send box's "保存" and
// drag and drop, and saved through the command store.
#include "commwin/command_tree.h"

#include <QApplication>
#include <QClipboard>
#include <QFileInfo>
#include <QPainter>
#include <QPixmap>

#include "platform/ui/form_build.h"
#include "commwin/mainfrm.h"
#include "commwin/send_text.h"
#include "platform/text/gbk_qt.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/menus.h"
#include "platform/ui/status_bar.h"
#include "platform/ui/std_ctrls.h"
#include "platform/ui/syn_memo.h"
#include "platform/ui/text_view.h"
#include "platform/ui/timer.h"
#include "platform/ui/tree_list.h"

namespace commwin {

using plat::TreeListNode;
using plat::U;
using script::TnData;

// ---- the model over cxtlCmd ----

TnData* CmdTreeModel::DataOf(const TreeListNode* n) {
  return n ? static_cast<TnData*>(n->Data()) : nullptr;
}

TreeListNode* CmdTreeModel::NewNode(TreeListNode* parent, TreeListNode* before) {
  TreeListNode* n = before ? tree_.InsertBefore(before) : tree_.AddChild(parent);
  n->SetData(new TnData);
  return n;
}

int CmdTreeModel::ChildCount(script::CommandNode parent) const {
  return parent ? NodeOf(parent)->Count() : tree_.Count();
}
script::CommandNode CmdTreeModel::Child(script::CommandNode parent, int index) const {
  return HandleOf(parent ? NodeOf(parent)->Item(index) : tree_.Item(index));
}
script::CommandNode CmdTreeModel::Parent(script::CommandNode node) const {
  return HandleOf(NodeOf(node)->Parent());
}
script::CommandNode CmdTreeModel::AddChild(script::CommandNode parent) {
  return HandleOf(NewNode(NodeOf(parent)));
}
void CmdTreeModel::Clear() { tree_.Clear(); }
TnData& CmdTreeModel::Data(script::CommandNode node) { return *DataOf(NodeOf(node)); }
const TnData& CmdTreeModel::Data(script::CommandNode node) const {
  return *DataOf(NodeOf(node));
}
QString CmdTreeModel::Caption(script::CommandNode node) const { return NodeOf(node)->Caption(); }
void CmdTreeModel::SetCaption(script::CommandNode node, const QString& caption) {
  TreeListNode* n = NodeOf(node);
  n->SetCaption(caption);
  n->SetText(kCmdColType, QString(DataOf(n)->CmdType));
}
int CmdTreeModel::Icon(script::CommandNode node) const { return NodeOf(node)->ImageIndex(); }
void CmdTreeModel::SetIcon(script::CommandNode node, int icon) {
  NodeOf(node)->SetImageIndex(icon);
  NodeOf(node)->SetSelectedIndex(icon);
}
bool CmdTreeModel::Expanded(script::CommandNode node) const { return NodeOf(node)->Expanded(); }
void CmdTreeModel::SetContent(script::CommandNode node, const QString& content) {
  NodeOf(node)->SetText(kCmdColContent, content);
}

QIcon CommandLetterIcon(QColor colour, char letter) {
  QPixmap p(16, 16);
  p.fill(Qt::transparent);
  QPainter g(&p);
  g.setPen(colour.darker());
  g.setBrush(colour);
  g.drawRoundedRect(1, 1, 13, 13, 3, 3);
  g.setPen(Qt::white);
  QFont f = g.font();
  f.setPixelSize(10);
  f.setBold(true);
  g.setFont(f);
  g.drawText(QRect(1, 1, 13, 13), Qt::AlignCenter, QString(QChar(letter)));
  return QIcon(p);
}

CommandToolHooks& CommandTool() {
  static CommandToolHooks hooks;
  return hooks;
}

namespace {
// The visible tool window shows the node anew.
void fill_tool(Tmainfm& w, TreeListNode* node) {
  const CommandToolHooks& tool = CommandTool();
  if (tool.fill && tool.visible && tool.visible()) tool.fill(w, node);
}
}  // namespace

namespace {

using plat::build::make;

// The image list of the tree: folders 0/4 (closed/open), pre-processing
// folders 8/9, commands S 1, H 2, T 6, P 7, R 11, M 9, unreadable 3.
std::vector<QIcon> command_icons() {
  auto folder = [](QColor c, bool open) {
    QPixmap p(16, 16);
    p.fill(Qt::transparent);
    QPainter g(&p);
    g.setPen(c.darker());
    g.setBrush(c);
    g.drawRect(1, 3, 6, 2);
    g.drawRect(1, 5, 13, 9);
    if (open) {
      g.setBrush(c.lighter(130));
      g.drawPolygon(QPolygon({QPoint(3, 8), QPoint(15, 8), QPoint(13, 14), QPoint(1, 14)}));
    }
    return QIcon(p);
  };
  auto letter = CommandLetterIcon;
  std::vector<QIcon> icons(12);
  icons[0] = folder(QColor(240, 200, 80), false);
  icons[1] = letter(QColor(40, 120, 220), 'S');
  icons[2] = letter(QColor(30, 150, 60), 'H');
  icons[3] = letter(QColor(200, 30, 30), '!');
  icons[4] = folder(QColor(240, 200, 80), true);
  icons[5] = icons[1];
  icons[6] = letter(QColor(130, 60, 180), 'T');
  icons[7] = letter(QColor(220, 120, 20), 'P');
  icons[8] = folder(QColor(230, 120, 120), false);
  icons[9] = folder(QColor(230, 120, 120), true);
  icons[10] = icons[1];
  icons[11] = letter(QColor(190, 60, 60), 'R');
  return icons;
}

// The send mode for a type letter as the send box takes it.
int send_mode_of(QChar letter) {
  switch (letter.unicode()) {
    case 'H': return smHex;
    case 'T': return smEscape;
    case 'P': case 'R': case 'M': return smScript;
    default: return smText;
  }
}

// The type letter for a send mode; other modes keep the old letter.
QChar letter_of_mode(int mode, QChar old) {
  switch (mode) {
    case smText: return QChar('S');
    case smHex: return QChar('H');
    case smEscape: return QChar('T');
    case smScript:
      // A script node stays a pre-processing folder or a remark.
      return old == QChar('R') || old == QChar('M') ? old : QChar('P');
    default: return old;
  }
}

QByteArray gbk(const QString& s) { return plat::qstring_to_gbk_bytes(s); }

}  // namespace

script::CommandTreeModel& Tmainfm::CommandModel() { return *cmd_model_; }

void Tmainfm::BuildCommandTree() {
  cxtlCmd = make<plat::TreeList>(this, tsBasic, "cxtlCmd");
  cxtlCmd->SetAlign(plat::alClient);
  cxtlCmd->AddColumn(U("命令"), 180);
  cxtlCmd->AddColumn(U("类型"), 30);
  cxtlCmd->AddColumn(U("内容"), 200);
  cxtlCmd->SetColumnVisible(kCmdColType, false);
  cxtlCmd->SetColumnVisible(kCmdColContent, false);
  cxtlCmd->SetImages(command_icons());
  cxtlCmd->SetGridLines(true);
  cxtlCmd->SetDragMode(plat::dmAutomatic);
  cxtlCmd->DataDeleter = [](void* d) { delete static_cast<TnData*>(d); };
  cxtlCmd->OnDeletion = [this](plat::Component*, TreeListNode* n) {
    if (n == SendBoxNode) SendBoxNode = nullptr;
    if (n == DragOriginParent) DragOriginParent = nullptr;
  };
  cmd_model_ = std::make_unique<CmdTreeModel>(*cxtlCmd, TreeRefreshing);
  CommandClipboard = std::make_unique<TnData>();

  ppmCmdTree = new plat::PopupMenu(this);
  ppmCmdTree->Name = "ppmCmdTree";
  auto item = [this](plat::MenuItem* parent, const char* name, const char* caption,
                     std::function<void()> fn) {
    auto* mi = new plat::MenuItem(ppmCmdTree);
    mi->Name = name;
    mi->SetCaption(U(caption));
    if (fn) mi->OnClick = [fn](plat::Component*) { fn(); };
    (parent ? parent : ppmCmdTree->Items())->Add(mi);
    return mi;
  };
  miEditCmd = item(nullptr, "miEditCmd", "命令编辑", [this] { miEditCmdClick(); });
  miSaveModi = item(nullptr, "miSaveModi", "保存修改", [this] { miSaveModiClick(); });
  item(nullptr, "", "-", {});
  N54 = item(nullptr, "N54", "启用该预处理", [this] { N54Click(); });
  N54->SetEnabled(false);
  item(nullptr, "", "-", {});
  miNewLine = item(nullptr, "miNewLine", "同时发送新行", {});
  miNewLine->SetAutoCheck(true);
  miNewLine->SetChecked(true);
  miCopyToSendBox = item(nullptr, "miCopyToSendBox", "显示到命令栏", {});
  miCopyToSendBox->SetAutoCheck(true);
  item(nullptr, "", "-", {});
  miCopyCmd = item(nullptr, "miCopyCmd", "复制命令", [this] { miCopyCmdClick(); });
  miPasteCmd = item(nullptr, "miPasteCmd", "粘贴命令", [this] { miPasteCmdClick(); });
  miDelCmd = item(nullptr, "miDelCmd", "删除命令", [this] { miDelCmdClick(); });
  item(nullptr, "", "-", {});
  N42 = item(nullptr, "N42", "增加同级节点", [this] { N42Click(); });
  N43 = item(nullptr, "N43", "增加下级节点", [this] { N43Click(); });
  item(nullptr, "", "-", {});
  miDispMode = item(nullptr, "miDispMode", "显示模式", {});
  miDispMode2 = item(miDispMode, "miDispMode2", "显示名称与内容", {});
  miDispMode1 = item(miDispMode, "miDispMode1", "显示命令内容", {});
  miDispMode0 = item(miDispMode, "miDispMode0", "显示命令名称", {});
  miDispMode3 = item(miDispMode, "miDispMode3", "分栏显示", {});
  for (plat::MenuItem* mi : {miDispMode2, miDispMode1, miDispMode0, miDispMode3}) {
    mi->SetRadioItem(true);
    mi->SetGroupIndex(1);
    mi->OnClick = [this, mi](plat::Component*) { cbDispModeChange(mi); };
  }
  miDispMode2->SetChecked(true);
  ppmCmdTree->OnPopup = [this](plat::Component*) { ppmCmdTreePopup(); };
  cxtlCmd->SetPopupMenu(ppmCmdTree);

  cxtlCmd->OnDblClick = [this](plat::Component*) { cxtlCmdDblClick(); };
  cxtlCmd->OnKeyDown = [this](plat::Component*, uint16_t& key, plat::ShiftState) {
    cxtlCmdKeyDown(key);
  };
  cxtlCmd->OnChange = [this](plat::Component*) { cxtlCmdChange(); };
  cxtlCmd->OnDragOver = [this](plat::Component*, plat::Component* src, int x, int y,
                               plat::TDragState, bool& accept) {
    cxtlCmdDragOver(src, x, y, accept);
  };
  cxtlCmd->OnDragDrop = [this](plat::Component*, plat::Component* src, int x, int y) {
    cxtlCmdDragDrop(src, x, y);
  };
  cxtlCmd->OnEndDrag = [this](plat::Component*, TreeListNode*, int, int) { cxtlCmdEndDrag(); };
  cxtlCmd->OnExpanded = [this](plat::Component*, TreeListNode* n) { cxtlCmdExpanded(n); };
  cxtlCmd->OnCollapsed = [this](plat::Component*, TreeListNode* n) { cxtlCmdCollapsed(n); };

  // "保存" of the send box: visible while the send box has the focus and its
  // node is still in the tree.
  N44 = new plat::MenuItem(ppmLuaEdit);
  N44->Name = "N44";
  N44->SetCaption(U("保存"));
  N44->OnClick = [this](plat::Component*) { N44Click(); };
  ppmLuaEdit->Items()->Add(N44);
  auto before = ppmLuaEdit->OnPopup;
  ppmLuaEdit->OnPopup = [this, before](plat::Component* c) {
    if (before) before(c);
    N44->SetVisible(combSendData->Focused() && cxtlCmd->Contains(SendBoxNode));
  };
}

script::DisplayMode Tmainfm::CmdDisplayMode() const {
  if (miDispMode1->Checked()) return script::DisplayMode::Content;
  if (miDispMode0->Checked()) return script::DisplayMode::Name;
  if (miDispMode3->Checked()) return script::DisplayMode::Columns;
  return script::DisplayMode::NameAndContent;
}

bool Tmainfm::CommandEditMode() const {
  const CommandToolHooks& tool = CommandTool();
  return tool.visible && tool.visible() && cxtlCmd->FocusOnDrag();
}

// ---- building ----

void Tmainfm::GetCmdItemsXml() {
  cxtlCmd->BeginUpdate();
  cxtlCmd->SetColumnVisible(kCmdColContent, miDispMode3->Checked());
  cxtlCmd->SetShowHeader(miDispMode3->Checked());
  QString message;
  const std::string path = script::CommandFilePath();
  // A first start has no command file yet: an empty tree, no complaint.
  const bool missing = !QFileInfo::exists(QString::fromStdString(path));
  const bool ok =
      script::ReadCommandFile(path, CmdDisplayMode(), *cmd_model_, CommandFile, &message);
  cxtlCmd->EndUpdate();
  if (!ok && !missing) plat::ShowMessage(message);
}

// ---- executing ----

void Tmainfm::ExecuteCmdNode(bool allowFolder) {
  TreeListNode* node = cxtlCmd->Selected();
  TnData* d = CmdTreeModel::DataOf(node);
  if (!d) return;
  if (node->HasChildren() && !(d->CmdType == QChar('R') && allowFolder)) return;
  std::string pre;
  for (TreeListNode* p = node->Parent(); p; p = p->Parent()) {
    const TnData* pd = CmdTreeModel::DataOf(p);
    if (pd && pd->CmdType == QChar('R')) {
      pre = plat::qstring_to_gbk(pd->Cmd);
      break;
    }
  }
  const QString cmd = d->Cmd;
  plat::StatusPanel* panel = stb->Panels(3);
  auto send = [&](const QByteArray& bytes, bool hex) {
    if (MainScript) MainScript->BeforeSend();
    try {
      SendText(bytes, hex, pre);
    } catch (const std::exception& e) {
      ShowSendError(e);
    }
    if (MainScript) MainScript->AfterSend();
    panel->SetText(U("发送:") + cmd);
  };
  switch (d->CmdType.unicode()) {
    case 'S': {
      QByteArray bytes = gbk(cmd);
      if (miNewLine->Checked()) bytes += gbk(NewLineStr);
      send(bytes, false);
      break;
    }
    case 'H':
      send(gbk(cmd), true);
      break;
    case 'T': {
      const std::string expanded = ExpandEscapes(nullptr, plat::qstring_to_gbk(cmd));
      send(QByteArray(expanded.data(), qsizetype(expanded.size())), false);
      break;
    }
    case 'P':
      RunScriptText(plat::qstring_to_gbk(cmd));
      panel->SetText(U("发送:") + cmd);
      break;
    case 'R':
      PreScriptText = plat::qstring_to_gbk(cmd);
      RunScriptText(PreScriptText);
      panel->SetText(U("预处理:") + cmd);
      break;
    default:
      plat::ShowMessage(U("命令格式错误：") + cmd);
      break;
  }
}

void Tmainfm::cxtlCmdDblClick() {
  ExecuteCmdNode(false);
  if (cbTerminal->Checked() && terminal_ && terminal_->View() && terminal_->View()->CanFocus())
    terminal_->View()->SetFocus();
}

void Tmainfm::cxtlCmdKeyDown(uint16_t& key) {
  if (key == 13) cxtlCmdDblClick();
}

void Tmainfm::cxtlCmdChange() {
  if (TreeRefreshing) return;
  TreeListNode* node = cxtlCmd->Selected();
  if (!node) return;
  TnData* d = CmdTreeModel::DataOf(node);
  if (d && !node->HasChildren()) {
    if (script::IsCommandLetter(d->CmdType))
      stb->Panels(3)->SetText(U("命令[") + d->CmdType + U("]:") + d->Cmd);
    else
      stb->Panels(3)->SetText(U("错误命令:") + d->Cmd);
    if (miCopyToSendBox->Checked()) {
      combSendData->SetText(d->Cmd);
      cmbSendMode->SetItemIndex(send_mode_of(d->CmdType));
      SendBoxNode = node;
    }
  }
  fill_tool(*this, node);
}

// ---- popup ----

void Tmainfm::ppmCmdTreePopup() {
  const TnData* d = CmdTreeModel::DataOf(cxtlCmd->Selected());
  N54->SetEnabled(d && d->CmdType == QChar('R'));
}

void Tmainfm::N54Click() {
  TreeListNode* node = cxtlCmd->Selected();
  const TnData* d = CmdTreeModel::DataOf(node);
  if (!d || d->CmdType != QChar('R')) return;
  stb->Panels(0)->SetText(U("预处理：") + node->Caption());
  PreScriptText = plat::qstring_to_gbk(d->Cmd);
  cbFrameSend->SetChecked(true);
}

void Tmainfm::miEditCmdClick() {
  const CommandToolHooks& tool = CommandTool();
  if (!tool.show) {
    plat::ShowMessage(NotAvailableText(U("命令编辑工具窗口")));
    return;
  }
  BeginCmdEditMode();
  tool.show(*this);
  cxtlCmdChange();
}

void Tmainfm::BeginCmdEditMode() {
  cxtlCmd->SetDragMode(plat::dmAutomatic);
  cxtlCmd->SetGridLineColor(plat::clFuchsia);
  cxtlCmd->SetFocusOnDrag(true);
}

void Tmainfm::EndCmdEditMode() {
  cxtlCmd->SetDragMode(plat::dmAutomatic);
  cxtlCmd->SetFocusOnDrag(false);
  cxtlCmd->SetGridLineColor(plat::clBtnFace);
  DragOriginParent = nullptr;
}

bool Tmainfm::SaveCmdTree() {
  script::SaveResult r =
      script::SaveCommandTree(*cmd_model_, script::CommandFilePath(), CommandFile);
  if (r.status == script::SaveStatus::NewerOnDisk) {
    if (plat::MessageBox(r.message, plat::ApplicationTitle(),
                         plat::MB_YESNO | plat::MB_ICONQUESTION) != plat::IDYES)
      return false;
    r = script::SaveCommandTree(*cmd_model_, script::CommandFilePath(), CommandFile, true);
  }
  if (r.status != script::SaveStatus::Saved) {
    plat::MessageBox(r.message, plat::ApplicationTitle(), plat::MB_OK | plat::MB_ICONERROR);
    return false;
  }
  if (!r.message.isEmpty()) plat::ShowMessage(r.message);
  return true;
}

void Tmainfm::miSaveModiClick() { SaveCmdTree(); }

void Tmainfm::miCopyCmdClick() {
  const TnData* d = CmdTreeModel::DataOf(cxtlCmd->Selected());
  if (!d) return;
  *CommandClipboard = *d;
  QApplication::clipboard()->setText(d->Cmd);
}

void Tmainfm::miPasteCmdClick() {
  TreeListNode* sel = cxtlCmd->Selected();
  if (!sel) return;
  auto* model = static_cast<CmdTreeModel*>(cmd_model_.get());
  TreeListNode* n = model->NewNode(nullptr, sel);
  *CmdTreeModel::DataOf(n) = *CommandClipboard;
  RefreshCmdLevel(sel->Parent());
}

void Tmainfm::miDelCmdClick() {
  if (TreeListNode* sel = cxtlCmd->Selected()) cxtlCmd->Delete(sel);
}

void Tmainfm::RefreshCmdLevel(TreeListNode* parent) {
  script::RefreshCommandCaptions(*cmd_model_, CmdTreeModel::HandleOf(parent), false);
}

TreeListNode* Tmainfm::AddSiblingCmdNode() {
  TreeListNode* sel = cxtlCmd->Selected();
  TreeListNode* parent = sel ? sel->Parent() : nullptr;
  TreeListNode* n =
      CmdTreeModel::NodeOf(script::AddNewCommand(*cmd_model_, CmdTreeModel::HandleOf(parent)));
  cxtlCmd->SetSelected(n);
  RefreshCmdLevel(parent);
  return n;
}

TreeListNode* Tmainfm::AddChildCmdNode() {
  TreeListNode* sel = cxtlCmd->Selected();
  if (!sel) return AddSiblingCmdNode();
  TreeListNode* n =
      CmdTreeModel::NodeOf(script::AddNewCommand(*cmd_model_, CmdTreeModel::HandleOf(sel)));
  sel->SetExpanded(true);
  cxtlCmd->SetSelected(n);
  RefreshCmdLevel(sel);
  return n;
}

void Tmainfm::MoveCmdNodeUp() { MoveCmdNode(true); }
void Tmainfm::MoveCmdNodeDown() { MoveCmdNode(false); }

void Tmainfm::MoveCmdNode(bool up) {
  TreeListNode* sel = cxtlCmd->Selected();
  script::CommandNode first = nullptr, second = nullptr;
  if (!sel ||
      !script::CommandMoveStep(*cmd_model_, CmdTreeModel::HandleOf(sel), up, first, second))
    return;
  cxtlCmd->MoveNode(CmdTreeModel::NodeOf(first), CmdTreeModel::NodeOf(second),
                    plat::TreeListAttach::Before);
  RefreshCmdLevel(sel->Parent());
}

void Tmainfm::N42Click() {
  TreeListNode* n = AddSiblingCmdNode();
  TnData* d = CmdTreeModel::DataOf(n);
  d->CmdType = letter_of_mode(cmbSendMode->ItemIndex(), QChar('S'));
  d->Cmd = combSendData->Text();
  RefreshCmdLevel(n->Parent());
  // The tool window was filled with the new node before it took the send box.
  fill_tool(*this, n);
}

void Tmainfm::N43Click() { AddChildCmdNode(); }

void Tmainfm::cbDispModeChange(plat::MenuItem* item) {
  for (plat::MenuItem* mi : {miDispMode0, miDispMode1, miDispMode2, miDispMode3})
    mi->SetChecked(mi == item);
  GetCmdItemsXml();
}

void Tmainfm::N44Click() {
  if (!cxtlCmd->Contains(SendBoxNode) || !cxtlCmd->Selected()) return;
  TnData* d = CmdTreeModel::DataOf(SendBoxNode);
  d->CmdType = letter_of_mode(cmbSendMode->ItemIndex(), d->CmdType);
  const QString text = combSendData->Text();
  if (d->Cmd != text) d->Cmd = text;
  RefreshCmdLevel(SendBoxNode->Parent());
  if (!SaveCmdTree()) return;
  stb->Panels(4)->SetText(U("保存 "));
  tmSaveDisp->SetEnabled(true);
}

// ---- drag and drop ----

namespace {
bool is_text_source(Tmainfm& w, plat::Component* source) {
  if (!source) return false;
  if (source == w.mmoData) return true;
  TerminalPane* t = w.LinkTerminal1();
  return t && t->View() && source == t->View();
}
}  // namespace

void Tmainfm::cxtlCmdDragOver(plat::Component* source, int x, int y, bool& accept) {
  if (is_text_source(*this, source)) {
    accept = true;
    return;
  }
  accept = false;
  if (source != cxtlCmd || !CommandEditMode()) return;
  if (!cxtlCmd->NodeAt(x, y)) return;
  accept = true;
  TreeListNode* dragged = cxtlCmd->DragNode() ? cxtlCmd->DragNode() : cxtlCmd->Selected();
  if (!DragOriginParent && dragged) DragOriginParent = dragged->Parent();
}

void Tmainfm::cxtlCmdEndDrag() {
  TreeListNode* moved = cxtlCmd->Selected();
  TreeListNode* origin = DragOriginParent;
  DragOriginParent = nullptr;
  if (!moved || !CommandEditMode()) return;
  TreeListNode* now = moved->Parent();
  TreeListNode* refreshed = nullptr;
  bool any = false;
  if (now != origin) {
    // The origin's level, and the origin itself through its parent's refresh.
    refreshed = origin ? (origin->Parent() ? origin->Parent() : origin) : nullptr;
    RefreshCmdLevel(refreshed);
    any = true;
  }
  TreeListNode* grand = now ? now->Parent() : nullptr;
  if (grand && (!any || grand != refreshed)) RefreshCmdLevel(grand);
  // The moved node's own level shows it in the level's form.
  RefreshCmdLevel(now);
}

void Tmainfm::AddDroppedCommand(const QString& text) {
  if (cxtlCmd->Count() > 0) cxtlCmd->SetSelected(cxtlCmd->Item(0));
  else cxtlCmd->SetSelected(nullptr);
  TreeListNode* n = AddSiblingCmdNode();
  TnData* d = CmdTreeModel::DataOf(n);
  d->CmdType = QChar('S');
  d->Cmd = text;
  d->CmdName = text;
  RefreshCmdLevel(n->Parent());
  fill_tool(*this, n);
}

void Tmainfm::cxtlCmdDragDrop(plat::Component* source, int, int) {
  if (!is_text_source(*this, source)) return;
  QString text;
  if (source == mmoData) text = mmoData->SelText();
  else text = plat::gbk_to_qstring(LinkTerminal1()->SelectionText());
  if (text.isEmpty()) return;
  AddDroppedCommand(text);
}

void Tmainfm::cxtlCmdExpanded(TreeListNode* node) {
  if (const TnData* d = CmdTreeModel::DataOf(node))
    cmd_model_->SetIcon(CmdTreeModel::HandleOf(node), script::FolderIcon(d->CmdType, true));
}

void Tmainfm::cxtlCmdCollapsed(TreeListNode* node) {
  if (const TnData* d = CmdTreeModel::DataOf(node))
    cmd_model_->SetIcon(CmdTreeModel::HandleOf(node), script::FolderIcon(d->CmdType, false));
}

}  // namespace commwin
