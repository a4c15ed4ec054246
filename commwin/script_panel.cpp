// The script panel: the script tree of "脚本" with its buttons and popup, the
// output pane and the extension areas, the extension inspector of "扩展", the
// layout routines the host functions call, and the send box as C editor
// ("格式化", "编译为库文件", "编程布局", the syntax tree).
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTreeWidget>
#include <cstdlib>
#include <cstring>
#include <set>
#include <utility>

#include "platform/ui/form_build.h"
#include "commwin/mainfrm.h"
#include "platform/files/app_dir.h"
#include "platform/text/gbk_qt.h"
#include "platform/ui/desktop.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/ext_ctrls.h"
#include "platform/ui/inspector.h"
#include "platform/ui/keys.h"
#include "platform/ui/menus.h"
#include "platform/ui/page_control.h"
#include "platform/ui/splitter.h"
#include "platform/ui/status_bar.h"
#include "platform/ui/std_ctrls.h"
#include "platform/ui/syn_memo.h"
#include "platform/ui/timer.h"
#include "platform/ui/tree_view.h"
#include "script/handles.h"
#include "script/tcc_host.h"
#include "script/ui/c_outline.h"

extern "C" char* AStyleMain(const char* source, const char* options,
                            void (*error_handler)(int, const char*),
                            char* (*allocator)(unsigned long));

namespace commwin {

using namespace plat::build;

namespace {

constexpr int kFileImage = 7, kFolderImage = 0, kFolderOpenImage = 4;
constexpr intptr_t kFileMark = 1;
constexpr int kCaptionWidth = 10;

QString padded(const QString& caption) {
  return caption.size() >= kCaptionWidth ? caption
                                         : caption + QString(kCaptionWidth - caption.size(), ' ');
}

plat::SpeedButton* speed(Tmainfm* owner, plat::Control* parent, const char* name,
                         const char* caption, int left, int top, int width) {
  auto* b = make<plat::SpeedButton>(owner, parent, name);
  b->SetCaption(U(caption));
  b->SetBounds(left, top, width, 22);
  return b;
}

plat::MenuItem* menu_item(plat::Menu* menu, const char* name, const char* caption,
                          std::function<void()> fn) {
  auto* mi = new plat::MenuItem(menu);
  mi->Name = name;
  mi->SetCaption(U(caption));
  if (fn) mi->OnClick = [fn](plat::Component*) { fn(); };
  menu->Items()->Add(mi);
  return mi;
}

uint64_t row_of(uint32_t node) {
  return script::HandleKindOf(node) == script::HandleKind::Row ? script::HandleId(node) : 0;
}
uint32_t node_of(uint64_t row) {
  return row ? script::MakeHandle(script::HandleKind::Row, row) : 0;
}

// Zero-filled memory for Artistic Style's result.
char* astyle_alloc(unsigned long size) { return static_cast<char*>(calloc(1, size ? size : 1)); }
void astyle_error(int, const char*) {}

}  // namespace

// ---- building ----

void Tmainfm::BuildScriptPanel() {
  // pnlScript: page 0 the output pane and panel7, page 1 "数据分析".
  cxPageControl2 = make<plat::PageControl>(this, pnlScript, "cxPageControl2");
  cxPageControl2->SetAlign(plat::alClient);
  tsLuaOutput = page(this, cxPageControl2, "tsLuaOutput", "脚本输出");
  tsUserGui = page(this, cxPageControl2, "tsUserGui", "数据分析");
  pnlUserGui0 = make<plat::Panel>(this, tsUserGui, "pnlUserGui0");
  pnlUserGui0->SetBevelOuter(plat::bvNone);
  pnlUserGui0->SetAlign(plat::alClient);
  cxPageControl2->SetHideTabs(true);
  cxPageControl2->SetActivePageIndex(0);

  panel7 = make<plat::ScrollBox>(this, tsLuaOutput, "panel7");
  panel7->SetBounds(300, 0, 300, 120);
  panel7->SetAlign(plat::alRight);
  label7 = make<plat::Label>(this, panel7, "label7");
  label7->SetCaption(U("扩展界面"));
  label7->SetBounds(8, 8, 80, 16);
  cxSplitter4 = make<plat::Splitter>(this, tsLuaOutput, "cxSplitter4");
  cxSplitter4->SetBounds(296, 0, 4, 120);
  cxSplitter4->SetAlign(plat::alRight);
  cxSplitter4->SetResizeControl(panel7);

  pnlLuaOutput = make<plat::Panel>(this, tsLuaOutput, "pnlLuaOutput");
  pnlLuaOutput->SetBevelOuter(plat::bvNone);
  pnlLuaOutput->SetAlign(plat::alClient);
  auto* bar = make<plat::Panel>(this, pnlLuaOutput, "pnlLuaOutputBar");
  bar->SetBevelOuter(plat::bvNone);
  bar->SetBounds(0, 0, 300, 24);
  bar->SetAlign(plat::alTop);
  SpeedButton1 = speed(this, bar, "SpeedButton1", "清空输出", 2, 1, 72);
  SpeedButton1->OnClick = [this](plat::Component*) { SpeedButton1Click(); };
  mmoLuaOutput = make<plat::Memo>(this, pnlLuaOutput, "mmoLuaOutput");
  mmoLuaOutput->SetAlign(plat::alClient);
  mmoLuaOutput->SetReadOnly(true);
  cxSplitter2->SetResizeControl(pnlScript);

  // The page "脚本": buttons above the tree.
  auto* tools = make<plat::Panel>(this, tsScript, "pnlLuaTools");
  tools->SetBevelOuter(plat::bvNone);
  tools->SetBounds(0, 0, 180, 50);
  tools->SetAlign(plat::alTop);
  SpeedButton3 = speed(this, tools, "SpeedButton3", "停止", 2, 2, 42);
  SpeedButton4 = speed(this, tools, "SpeedButton4", "执行", 46, 2, 42);
  SpeedButton5 = speed(this, tools, "SpeedButton5", "编辑", 90, 2, 42);
  SpeedButton6 = speed(this, tools, "SpeedButton6", "刷新", 2, 26, 42);
  btn3 = button(this, tools, "btn3", "目录", 46, 26, 42, 22);
  SpeedButton3->SetEnabled(false);
  SpeedButton3->OnClick = [this](plat::Component*) { sbtnStopLuaClick(); };
  SpeedButton4->OnClick = [this](plat::Component*) { SpeedButton4Click(); };
  SpeedButton5->OnClick = [this](plat::Component*) { SpeedButton5Click(); };
  SpeedButton6->OnClick = [this](plat::Component*) { SpeedButton6Click(); };
  btn3->OnClick = [this](plat::Component*) { btn3Click(); };
  tvLua = make<plat::TreeView>(this, tsScript, "tvLua");
  tvLua->SetAlign(plat::alClient);
  tvLua->OnDblClick = [this](plat::Component*) { flbLuaDblClick(); };
  tvLua->OnMouseDown = [this](plat::Component*, plat::MouseButton b, plat::ShiftState, int x,
                              int y) {
    if (b == plat::mbRight)
      if (plat::TreeNode* n = tvLua->NodeAt(x, y)) tvLua->SetSelected(n);
  };
  tvLua->OnExpanded = [](plat::Component*, plat::TreeNode* n) {
    if (n && n->Data() != kFileMark) n->SetImageIndex(kFolderOpenImage);
  };
  tvLua->OnCollapsed = [](plat::Component*, plat::TreeNode* n) {
    if (n && n->Data() != kFileMark) n->SetImageIndex(kFolderImage);
  };
  ppmlua = new plat::PopupMenu(this);
  ppmlua->Name = "ppmlua";
  menu_item(ppmlua, "N12", "执行脚本", [this] { SpeedButton4Click(); });
  menu_item(ppmlua, "N13", "编辑脚本", [this] { SpeedButton5Click(); });
  menu_item(ppmlua, "", "-", {});
  miDbRun = menu_item(ppmlua, "miDbRun", "双击即执行", [this] { miDbRunClick(); });
  miDbRun->SetChecked(true);
  menu_item(ppmlua, "", "-", {});
  menu_item(ppmlua, "N14", "外部编辑", [this] { N14Click(); });
  menu_item(ppmlua, "N46", "打开目录", [this] { N46Click(); });
  tvLua->SetPopupMenu(ppmlua);

  // The page "扩展".
  dxInspector1 = make<plat::Inspector>(this, tsExtension, "dxInspector1");
  dxInspector1->SetAlign(plat::alClient);
  dxInspector1->OnChangeNode = [this](plat::Component*, uint64_t row) { dxInspector1ChangeNode(row); };
  dxInspector1->OnEdited = [this](plat::Component*, uint64_t row) { dxInspector1Edited(row); };
  dxInspector1->OnDblClick = [this](plat::Component*) { dxInspector1DblClick(); };
  dxInspector1->OnKeyDown = [this](plat::Component*, uint16_t& key, plat::ShiftState) {
    if (key != plat::vk::Return) return;
    const plat::InspectorRow* r = dxInspector1->Row(InspectorCurrentRow);
    if (r && r->kind == plat::RowKind::Category) dxInspector1DblClick();
  };
}

// The send box's C-editor parts: the syntax tree beside it and the popup items.
void Tmainfm::BuildScriptEditor() {
  tv1 = make<plat::TreeView>(this, Panel3, "tv1");
  tv1->SetBounds(0, 0, 120, 118);
  tv1->SetAlign(plat::alLeft);
  cxSplitter9 = make<plat::Splitter>(this, Panel3, "cxSplitter9");
  cxSplitter9->SetBounds(120, 0, 4, 118);
  cxSplitter9->SetAlign(plat::alLeft);
  cxSplitter9->SetResizeControl(tv1);
  cxSplitter9->CloseSplitter();
  // Shown with the send box's script mode (cmbSendModePropertiesChange).
  tv1->SetVisible(false);
  cxSplitter9->SetVisible(false);
  ppmTv1 = new plat::PopupMenu(this);
  ppmTv1->Name = "ppmTv1";
  N55 = menu_item(ppmTv1, "N55", "排序", [this] { N55Click(); });
  tv1->SetPopupMenu(ppmTv1);
  tv1->OnDblClick = [this](plat::Component*) {
    plat::TreeNode* n = tv1->Selected();
    if (n) combSendData->SetCaret(int(n->Data()), 0);
  };

  menu_item(ppmLuaEdit, "", "-", {});
  miFormat = menu_item(ppmLuaEdit, "miFormat", "格式化", [this] { miFormatClick(); });
  miCompileToObj =
      menu_item(ppmLuaEdit, "miCompileToObj", "编译为库文件", [this] { miCompileToObjClick(); });
  niLayoutMode = menu_item(ppmLuaEdit, "niLayoutMode", "编程布局", [this] { niLayoutModeClick(); });
}

// ---- script tree ----

QString Tmainfm::ScriptDir() const { return QString::fromStdString(plat::AppDir()) + "/Script"; }

namespace {

struct FolderKey {
  dev_t dev;
  ino_t ino;
  bool operator<(const FolderKey& o) const { return std::tie(dev, ino) < std::tie(o.dev, o.ino); }
};

bool folder_key(const QString& folder, FolderKey& key) {
  struct stat st {};
  if (stat(QFile::encodeName(folder).constData(), &st) != 0) return false;
  key = {st.st_dev, st.st_ino};
  return true;
}

// path: the folders from the top down to this one.
void scan(plat::TreeView* tree, const QString& folder, plat::TreeNode* parent, bool files,
          std::set<FolderKey>& path) {
  QDir dir(folder);
  if (files) {
    for (const QFileInfo& f :
         dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name)) {
      const QString name = f.fileName();
      if (name.startsWith('.')) continue;
      const int dot = name.lastIndexOf('.');
      if (dot < 0 || name.mid(dot).toLower() != QStringLiteral(".c")) continue;
      plat::TreeNode* n = tree->AddChild(parent, name);
      n->SetData(kFileMark);
      n->SetImageIndex(kFileImage);
    }
  }
  for (const QFileInfo& d : dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden,
                                              QDir::Name)) {
    FolderKey key{};
    if (d.fileName().startsWith('.') || !folder_key(d.filePath(), key)) continue;
    if (!path.insert(key).second) continue;  // a link back to a folder on the path
    plat::TreeNode* n = tree->AddChild(parent, d.fileName());
    n->SetImageIndex(kFolderImage);
    scan(tree, d.filePath(), n, files, path);
    path.erase(key);
  }
}

}  // namespace

void Tmainfm::ScanScriptDir(plat::TreeView* tree, const QString& folder, plat::TreeNode* parent,
                            bool include_files) {
  std::set<FolderKey> path;
  FolderKey top{};
  if (folder_key(folder, top)) path.insert(top);
  tree->BeginUpdate();
  scan(tree, folder, parent, include_files, path);
  tree->EndUpdate();
}

QString Tmainfm::ScriptNodePath(plat::TreeNode* node) const {
  if (!node || node->Data() != kFileMark) return {};
  QStringList parts;
  for (plat::TreeNode* n = node; n; n = n->Parent()) parts.prepend(n->Text());
  return parts.join('/');
}

void Tmainfm::RunScriptFile(const QString& given) {
  QString name = given;
  if (!QFileInfo::exists(name)) name = ScriptDir() + "/" + given;
  QFile f(name);
  if (!f.open(QIODevice::ReadOnly)) {
    plat::ShowMessage(name + U(": 无法读取"));
    return;
  }
  ScriptLines = plat::gbk_bytes_to_qstring(f.readAll()).split(QLatin1Char('\n'));
  for (QString& l : ScriptLines)
    if (l.endsWith(QLatin1Char('\r'))) l.chop(1);
  ScriptFileName = name;
  stb->Panels(4)->SetText(name);
  sbtnStopLuaClick();
  sbtnExecLuaClick();
}

void Tmainfm::sbtnExecLuaClick() {
  ClearInspectorRows();
  for (plat::MenuItem* item : TerminalScriptItems()) item->SetVisible(false);
  SpeedButton4->SetEnabled(false);
  SpeedButton3->SetEnabled(true);
  const bool to_lib = std::exchange(CompileToLib, false);
  const uint64_t id = Id();
  RunScriptText(plat::qstring_to_gbk(ScriptLines.join(QStringLiteral("\r\n"))));
  if (plat::Component::Alive(id)) CompileToLib = to_lib;
}

void Tmainfm::sbtnStopLuaClick() {
  SpeedButton4->SetEnabled(true);
  SpeedButton3->SetEnabled(false);
  tsExtension->SetTabVisible(false);
  ClearExtensionPanel();
}

void Tmainfm::flbLuaDblClick() {
  const QString path = ScriptNodePath(tvLua->Selected());
  if (path.isEmpty()) return;  // folders only open and close
  QFile f(ScriptDir() + "/" + path);
  if (!f.open(QIODevice::ReadOnly)) {
    plat::ShowMessage(f.fileName() + U(": 无法读取"));
    return;
  }
  ScriptLines = plat::gbk_bytes_to_qstring(f.readAll()).split(QLatin1Char('\n'));
  for (QString& l : ScriptLines)
    if (l.endsWith(QLatin1Char('\r'))) l.chop(1);
  ScriptFileName = f.fileName();
  stb->Panels(4)->SetText(path);
  if (miDbRun->Checked()) {
    sbtnStopLuaClick();
    sbtnExecLuaClick();
  }
}

void Tmainfm::SpeedButton4Click() {
  const QString path = ScriptNodePath(tvLua->Selected());
  if (!path.isEmpty()) RunScriptFile(ScriptDir() + "/" + path);
}

void Tmainfm::SpeedButton6Click() {
  tvLua->Clear();
  ScanScriptDir(tvLua, ScriptDir(), nullptr, true);
}

void Tmainfm::btn3Click() {
  const std::string dir = plat::AppDir() + "/script/";
  plat::ensure_dir(dir);
  plat::open_with_associated(dir);
}

void Tmainfm::N14Click() {
  const QString path = ScriptNodePath(tvLua->Selected());
  if (!path.isEmpty()) plat::open_with_associated((ScriptDir() + "/" + path).toStdString());
}

void Tmainfm::N46Click() {
  const QString path = ScriptNodePath(tvLua->Selected());
  if (!path.isEmpty()) plat::show_in_folder((ScriptDir() + "/" + path).toStdString());
}

void Tmainfm::miDbRunClick() { miDbRun->SetChecked(!miDbRun->Checked()); }

void Tmainfm::SpeedButton1Click() { mmoLuaOutput->Lines()->Clear(); }

// ---- extension areas and layout ----

void Tmainfm::ClearExtensionPanel() {
  // Components of the areas may run the handler that called this: they are
  // hidden and detached now and deleted once no script code runs.
  for (plat::Control* area : {static_cast<plat::Control*>(panel7), static_cast<plat::Control*>(pnlUserGui0)}) {
    const std::vector<plat::Component*> owned = area->Components();
    for (plat::Component* c : owned) {
      if (auto* t = dynamic_cast<plat::Timer*>(c)) t->SetEnabled(false);
      if (auto* ctl = dynamic_cast<plat::Control*>(c)) {
        ctl->SetVisible(false);
        ctl->SetParent(nullptr);
      }
      script::DeleteWhenNoScriptRuns(c->Id());
    }
  }
  cxPageControl2->SetActivePageIndex(0);
  cxPageControl2->SetHideTabs(true);
  label7->SetVisible(true);
  ClearInspectorRows();
}

void Tmainfm::ShowExtensionPanel(int height) {
  cxSplitter2->SetVisible(true);
  pnlScript->SetVisible(true);
  cxSplitter2->OpenSplitter();
  if (height > 10) pnlScript->SetHeight(height);
  else if (height == 0 && pnlScript->Height() < 120) pnlScript->SetHeight(120);
  cxSplitter4->OpenSplitter();
}

void Tmainfm::HideExtensionPanel() {
  cxSplitter2->CloseSplitter();
  cxSplitter4->CloseSplitter();
  cxSplitter2->SetVisible(false);
  pnlScript->SetVisible(false);
}

void Tmainfm::ShowOutputPane(int width) {
  ShowExtensionPanel(0);
  if (width <= 0) {
    cxSplitter4->CloseSplitter();
    return;
  }
  cxSplitter4->OpenSplitter();
  panel7->SetWidth(std::max(0, pnlScript->Width() - width));
}

void Tmainfm::HideOutputPane() { cxSplitter4->CloseSplitter(); }

namespace {
// The greatest bottom or right edge of the controls an area owns (cleared
// ones, detached until their deletion, left out); -1 for none.
int greatest_edge(plat::Control* area, bool bottom) {
  int edge = -1;
  for (plat::Component* c : area->Components())
    if (auto* ctl = dynamic_cast<plat::Control*>(c); ctl && ctl->Parent())
      edge = std::max(edge, bottom ? ctl->Top() + ctl->Height() : ctl->Left() + ctl->Width());
  return edge;
}
}  // namespace

int Tmainfm::FitExtensionHeight() {
  const int h = greatest_edge(panel7, true);
  const int used = h < 0 ? 110 : h + 10;
  ShowExtensionPanel(used);
  return used;
}

void Tmainfm::FitExtensionWidth() {
  const int r = greatest_edge(panel7, false);
  ShowOutputPane(r < 0 ? -1 : pnlScript->Width() - r - 10);
}

void Tmainfm::FitExtensionPanel() {
  FitExtensionHeight();
  Repaint();
  FitExtensionWidth();
}

void Tmainfm::ShowUserGuiTabs() { cxPageControl2->SetHideTabs(false); }

void Tmainfm::ShowUserGuiPage() {
  cxPageControl2->SetActivePageIndex(1);
  cxSplitter4->CloseSplitter();
}

void Tmainfm::ApplyLayoutMode(int mode) {
  if (mode == 0) {
    cxPc->SetAlign(plat::alNone);
    Panel3->SetAlign(plat::alBottom);
    cxSplitter8->SetAlign(plat::alBottom);
    cxSplitter8->SetTop(Panel3->Top() - cxSplitter8->Height());
    cxSplitter8->SetResizeControl(Panel3);
    cxPc->SetAlign(plat::alClient);
    LayoutMode = 0;
  } else if (mode == 1 && cxSplitter8->Visible()) {
    Panel3->SetAlign(plat::alNone);
    cxPc->SetAlign(plat::alTop);
    cxPc->SetTop(pnlParamStrip->Top() + pnlParamStrip->Height());
    cxSplitter8->SetAlign(plat::alTop);
    cxSplitter8->SetTop(cxPc->Top() + cxPc->Height());
    cxSplitter8->SetResizeControl(cxPc);
    Panel3->SetAlign(plat::alClient);
    LayoutMode = 1;
  }
  cxSplitter8->Invalidate();
}

void Tmainfm::niLayoutModeClick() {
  if (LayoutMode == 1) {
    ApplyLayoutMode(0);
    cxSplitter8->OpenSplitter();
  } else {
    ApplyLayoutMode(1);
    if (LayoutMode == 1) cxSplitter8->CloseSplitter();
  }
  niLayoutMode->SetChecked(LayoutMode == 1);
}

// ---- extension inspector ----

namespace {
plat::InspectorRow plain_row(const QString& caption) {
  plat::InspectorRow r;
  r.caption = padded(caption);
  return r;
}
}  // namespace

uint32_t Tmainfm::AddInspectorCategory(uint32_t parent, const QString& caption) {
  plat::InspectorRow r = plain_row(caption);
  r.kind = plat::RowKind::Category;
  const uint64_t p = row_of(parent);
  if (p) dxInspector1->SetKind(p, plat::RowKind::Category);
  tsExtension->SetTabVisible(true);
  return node_of(dxInspector1->AddRow(p, r));
}

namespace {
// A row of a kind: under a parent as asked (the parent becomes a category);
// at the top level a plain text row with the caption only.
uint32_t add_row(Tmainfm& w, uint32_t parent, plat::InspectorRow r, bool keep_value_on_top) {
  const uint64_t p = row_of(parent);
  if (!p) {
    plat::InspectorRow top;
    top.caption = r.caption;
    if (keep_value_on_top) top.value = r.value;
    r = top;
  } else {
    w.dxInspector1->SetKind(p, plat::RowKind::Category);
  }
  w.tsExtension->SetTabVisible(true);
  return node_of(w.dxInspector1->AddRow(p, r));
}
}  // namespace

uint32_t Tmainfm::AddInspectorText(uint32_t parent, const QString& caption, const QString& value) {
  plat::InspectorRow r = plain_row(caption);
  r.value = value;
  return add_row(*this, parent, r, true);
}

uint32_t Tmainfm::AddInspectorPick(uint32_t parent, const QString& caption, const QString& value,
                                   const QStringList& choices) {
  plat::InspectorRow r = plain_row(caption);
  r.kind = plat::RowKind::Pick;
  r.value = value;
  r.choices = choices;
  r.drop_down_rows = 10;
  return add_row(*this, parent, r, false);
}

uint32_t Tmainfm::AddInspectorSpin(uint32_t parent, const QString& caption, int value, int min,
                                   int max) {
  plat::InspectorRow r = plain_row(caption);
  r.kind = plat::RowKind::Spin;
  r.value = QString::number(value);
  r.min_value = min;
  r.max_value = max;
  return add_row(*this, parent, r, false);
}

uint32_t Tmainfm::AddInspectorCheck(uint32_t parent, const QString& caption, int value) {
  plat::InspectorRow r = plain_row(caption);
  r.kind = plat::RowKind::Check;
  r.value = value == 1 ? QStringLiteral("True") : QStringLiteral("False");
  return add_row(*this, parent, r, false);
}

QString Tmainfm::GetInspectorRowValue(uint32_t node) const {
  const plat::InspectorRow* r = dxInspector1->Row(row_of(node));
  return r ? r->value : QString();
}
QString Tmainfm::GetInspectorRowCaption(uint32_t node) const {
  const plat::InspectorRow* r = dxInspector1->Row(row_of(node));
  return r ? r->caption : QString();
}
void Tmainfm::SetInspectorRowValue(uint32_t node, const QString& text) {
  dxInspector1->SetValue(row_of(node), text);
}
void Tmainfm::SetInspectorRowCaption(uint32_t node, const QString& text) {
  dxInspector1->SetCaption(row_of(node), text);
}
void Tmainfm::SetInspectorRowColor(uint32_t node, int color) {
  dxInspector1->SetColor(row_of(node), color);
}
void Tmainfm::ClearInspectorRows() {
  dxInspector1->Clear();
  InspectorCurrentRow = 0;
}
void Tmainfm::ExpandInspectorRows() { dxInspector1->ExpandAll(); }

uint32_t Tmainfm::InspectorNextRow(uint32_t node) const {
  return node_of(dxInspector1->NextRow(row_of(node)));
}
uint32_t Tmainfm::InspectorNextSibling(uint32_t node) const {
  const uint64_t id = row_of(node);
  if (!dxInspector1->Row(id)) return 0;
  const uint64_t parent = dxInspector1->Parent(id);
  for (uint64_t r = dxInspector1->NextRow(id); r; r = dxInspector1->NextRow(r))
    if (dxInspector1->Parent(r) == parent) return node_of(r);
  return 0;
}
// The previous row with the same parent, also when it has rows of its own.
uint32_t Tmainfm::InspectorPrevSibling(uint32_t node) const {
  const uint64_t id = row_of(node);
  if (!dxInspector1->Row(id)) return 0;
  const uint64_t parent = dxInspector1->Parent(id);
  for (uint64_t r = dxInspector1->PrevRow(id); r && r != parent; r = dxInspector1->PrevRow(r))
    if (dxInspector1->Parent(r) == parent) return node_of(r);
  return 0;
}
uint32_t Tmainfm::InspectorFirstChild(uint32_t node) const {
  return node_of(dxInspector1->FirstChild(row_of(node)));
}
uint32_t Tmainfm::InspectorParent(uint32_t node) const {
  return node_of(dxInspector1->Parent(row_of(node)));
}

void Tmainfm::dxInspector1ChangeNode(uint64_t row) {
  InspectorCurrentRow = dxInspector1->Row(row) ? row : 0;
}

void Tmainfm::dxInspector1DblClick() {
  if (InspectorCurrentRow && MainScript) {
    const uint64_t id = Id();
    MainScript->TreeNodeDbClick(node_of(InspectorCurrentRow));
    if (!plat::Component::Alive(id)) return;
  }
  if (cbTerminal->Checked() && LinkTerminal1()) LinkTerminal1()->View()->SetFocus();
}

void Tmainfm::dxInspector1Edited(uint64_t) {
  if (InspectorCurrentRow && MainScript) MainScript->TreeNodeEdited(node_of(InspectorCurrentRow));
}

// ---- the send box as C editor ----

std::string Tmainfm::FormatCSource(const std::string& text) {
  char* out = AStyleMain(text.c_str(), "--indent-col1-comments --style=ansi", &astyle_error,
                         &astyle_alloc);
  if (!out) return {};
  std::string result(out);
  free(out);
  return result;
}

void Tmainfm::miFormatClick() {
  const int top = combSendData->TopLine();
  combSendData->SetText(plat::gbk_to_qstring(FormatCSource(plat::qstring_to_gbk(combSendData->Text()))));
  combSendData->SetTopLine(top);
}

void Tmainfm::miCompileToObjClick() {
  const QString dir = QString::fromStdString(plat::AppDir()) + "/lib";
  plat::ensure_dir(dir.toStdString());
  const QString name = QFileDialog::getSaveFileName(Widget(), QString(), dir,
                                                    U("库文件(*.o) (*.o);;*(*.*) (*)"));
  if (name.isEmpty()) return;
  CompileToLib = true;
  LibFileName = name;
  const uint64_t id = Id();
  btnSendClick();
  if (plat::Component::Alive(id)) CompileToLib = false;
}

void Tmainfm::RebuildSyntaxTree() { script::ui::FillCOutline(tv1, combSendData->Text()); }

void Tmainfm::N55Click() {
  N55->SetChecked(!N55->Checked());
  tv1->SetSortByText(N55->Checked());
  if (!N55->Checked()) RebuildSyntaxTree();
}

}  // namespace commwin
