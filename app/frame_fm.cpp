// The frame window: tabs and window table, new-window menu, control menu, hot
// keys, dropped files, stop-script command and record flush.
#include "app/frame_fm.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QDropEvent>
#include <QFile>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QPixmap>
#include <QTabBar>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <stdexcept>

#include "app/formhelp.h"
#include "app/host_prototypes.h"
#include "app/loadsys.h"
#include "app/window_calls.h"
#include "commwin/daily_record.h"
#include "commwin/mainfrm.h"
#include "platform/text/gbk_qt.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/menus.h"
#include "platform/ui/page_control.h"
#include "platform/ui/splitter.h"
#include "platform/ui/std_ctrls.h"
#include "platform/ui/syn_memo.h"
#include "platform/ui/hex_editor.h"
#include "platform/ui/timer.h"
#include "script/ui/cmd_edit_tool.h"
#include "script/ui/editor_common.h"
#include "script/ui/lua_editer.h"

namespace app {

TframeForm* frameForm = nullptr;

namespace {

using commwin::Tmainfm;

using plat::U;

Tmainfm* window_of(uint64_t id) { return dynamic_cast<Tmainfm*>(plat::Component::FromId(id)); }

// Items of the control menu that mirror a button of the active window.
struct Mirror {
  const char* item;
  const char* caption;
  const char* button;  // null: the terminal-mode item
};
const Mirror kMirrors[] = {
    {"miOpenSerial", "打开串口", "cxBtnOpenSerial"},
    {"miCloseSerial", "关闭串口", "cxBtnCloseSerial"},
    {"miTerminalMode", "终端模式", nullptr},
    {"miOpenSerial1", "打开串口", "cxBtnOpenSerial1"},
    {"miCloseSerial1", "关闭串口", "cxBtnCloseSerial1"},
    {"miOpenProxy", "启动代理", "cxBtnOpenProxy"},
    {"miCloseProxy", "停止代理", "cxBtnCloseProxy"},
    {"miSktCltConnect", "连接", "cxBtnSktCltConnect"},
    {"miSktCltClose", "断开", "cxBtnSktCltClose"},
    {"miStartListen", "开始监听", "cxBtnStartListen"},
    {"miStopListen", "停止监听", "cxBtnStopListen"},
    {"miUdpCltConnect", "连接", "cxBtnUdpCltConnect"},
    {"miUdpCltClose", "断开", "cxBtnUdpCltClose"},
    {"miStartListen1", "开始监听", "cxBtnStartListen1"},
    {"miStopListen1", "停止监听", "cxBtnStopListen1"},
    {"miTelnetConnect", "连接", "cxBtnTelnetConnect"},
    {"miTelnetClose", "断开", "cxBtnTelnetClose"},
    {"miStartPing", "启动Ping", "cxBtnStartPing"},
    {"miStopPing", "停止Ping", "cxBtnStopPing"},
    {"miStartTftp", "启动TFTP", "cxBtnStartTftp"},
    {"miStopTFtp", "停止TFTP", "cxBtnStopTftp"},
    {"miUpload", "上传", "cxBtnUpload"},
    {"miDownload", "下载", "cxBtnDownload"},
};

// The channel modes of the new-window menu (Tag = index in the mode list).
const char* const kModes[] = {"串口通讯",   "串口代理",    "Socket客户端", "Socket服务器", "UDP客户端",
                              "UDP服务器",  "Telnet客户端", "Ping",         "TFTP客户端",  "TFTP服务器",
                              "以太网嗅探器", "串口监视",    "虚拟串口"};
constexpr int kDisabledMode = 12;

constexpr int kModeSerial = 0, kModeTelnet = 6, kModeTftpServer = 9;

// The button of a window by name, null when the window has none.
plat::Button* button_of(Tmainfm& w, const char* name) {
  return dynamic_cast<plat::Button*>(w.FindComponent(name));
}

// The page of pc that holds c (at any depth), null when none.
plat::TabSheet* page_holding(plat::PageControl* pc, const plat::Control* c) {
  for (const plat::Control* p = c; p; p = p->Parent()) {
    if (auto* t = dynamic_cast<const plat::TabSheet*>(p); t && t->GetPageControl() == pc)
      return const_cast<plat::TabSheet*>(t);
  }
  return nullptr;
}

// Local files of a drag.
QStringList dropped_files(const QMimeData* m) {
  QStringList files;
  if (!m || !m->hasUrls()) return files;
  for (const QUrl& u : m->urls())
    if (u.isLocalFile()) files << u.toLocalFile();
  return files;
}

// Frees the tab once the window on its page is gone.
void release_tab_after(uint64_t tab_id, uint64_t window_id, int delay_ms) {
  QTimer::singleShot(delay_ms, qApp, [tab_id, window_id] {
    if (plat::Component::Alive(window_id)) {
      release_tab_after(tab_id, window_id, 10);
      return;
    }
    delete plat::Component::FromId(tab_id);
  });
}

// The image of the tabs: a small serial-connector glyph.
QIcon tab_icon() {
  QPixmap pm(16, 16);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(0, 70, 140), 1.2));
  p.setBrush(QColor(90, 160, 230));
  p.drawRoundedRect(QRectF(1.5, 4.5, 13, 7), 2, 2);
  p.setBrush(Qt::white);
  for (int i = 0; i < 4; ++i) p.drawEllipse(QPointF(4.0 + i * 2.7, 8.0), 0.9, 0.9);
  return QIcon(pm);
}

}  // namespace

// ---------------------------------------------------------------------------
// Application hooks: hot keys while a window of the program is active, and the
// files dropped onto the program's drop targets.

class HotKeyFilter : public QObject {
 public:
  explicit HotKeyFilter(TframeForm* frame) : frame_(frame) {}

 protected:
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() != QEvent::KeyPress || !o->isWidgetType()) return false;
    auto* k = static_cast<QKeyEvent*>(e);
    const uint16_t key = plat::VirtualKeyOf(*k);
    // The editors' memos run their own command on F5.
    if (key == kHotKeyF5)
      for (QObject* w = o; w; w = w->parent())
        if (w->property(script::ui::kOwnF5Property).toBool()) return false;
    switch (key) {
      case kHotKeyF4: case kHotKeyF5: case kHotKeyF8: case kHotKeyF9: case kHotKeyF11:
      case kHotKeyPause:
        break;
      default:
        return false;
    }
    return frame_->WMHotKey(key, plat::ShiftOf(k->modifiers()));
  }

 private:
  TframeForm* frame_;
};

class DropFilter : public QObject {
 public:
  explicit DropFilter(TframeForm* frame) : frame_(frame) {}

 protected:
  bool eventFilter(QObject* o, QEvent* e) override {
    const QEvent::Type t = e->type();
    if (t != QEvent::DragEnter && t != QEvent::DragMove && t != QEvent::Drop) return false;
    auto* w = qobject_cast<QWidget*>(o);
    if (!w) return false;
    auto* d = static_cast<QDropEvent*>(e);
    const QStringList files = dropped_files(d->mimeData());
    if (files.isEmpty()) return false;
    plat::Control* target = nullptr;
    for (plat::Control* c = plat::Control::ControlOf(w); c && !target; c = c->Parent())
      if (frame_->AcceptsFiles(c)) target = c;
    if (!target) return false;
    d->setDropAction(Qt::CopyAction);
    d->accept();
    if (t == QEvent::Drop) {
      const uint64_t id = target->Id();
      const uint64_t frame_id = frame_->Id();
      // Handled from the event loop, outside the drag machinery.
      QTimer::singleShot(0, qApp, [frame_id, id, files] {
        auto* frame = dynamic_cast<TframeForm*>(plat::Component::FromId(frame_id));
        auto* c = dynamic_cast<plat::Control*>(plat::Component::FromId(id));
        if (frame && c) frame->AppMessageDropFiles(c, files);
      });
    }
    return true;
  }

 private:
  TframeForm* frame_;
};

// ---------------------------------------------------------------------------
// Construction

TframeForm::TframeForm(QStringList arguments, plat::Component* owner)
    : plat::Form(owner), arguments_(std::move(arguments)), ctx_(std::make_unique<QObject>()) {
  Name = "frameForm";
  frameForm = this;
  commwin::Services().frame = this;
  SetCaption(U("TALVERO通讯调试工具-V") + U(kVersionNumber));
  SetFormStyle(plat::fsMDIForm);
  SetPosition(plat::poScreenCenter);
  SetBounds(0, 0, 1020, 719);
  OnShow = [this](plat::Component*) { FormShow(); };
  OnClose = [this](plat::Component*, plat::TCloseAction&) { FormClose(); };
  BuildControls();
  FormCreate();
}

TframeForm::~TframeForm() {
  closing_ = true;
  AppDeactivate();
  drop_filter_.reset();
  // The windows go first: each lives on a tab page of this frame.
  for (uint64_t id : std::vector<uint64_t>(children_)) delete window_of(id);
  for (plat::Component* c : std::vector<plat::Component*>(Components()))
    if (auto* w = dynamic_cast<Tmainfm*>(c)) delete w;
  if (Tmainfm* first = window_of(first_window_id_)) delete first;
  children_.clear();
  ctx_.reset();
  if (commwin::Services().frame == this) commwin::Services().frame = nullptr;
  if (frameForm == this) frameForm = nullptr;
}

void TframeForm::BuildControls() {
  DisableAlign();
  Panel1 = new plat::Panel(this);
  Panel1->Name = "Panel1";
  Panel1->SetParent(this);
  Panel1->SetBevelOuter(plat::bvNone);
  Panel1->SetBounds(0, 0, 1020, 28);
  Panel1->SetAlign(plat::alTop);
  auto button = [this](const char* name, const char* caption, int left, int width) {
    auto* b = new plat::Button(this);
    b->Name = name;
    b->SetParent(Panel1);
    b->SetCaption(U(caption));
    b->SetBounds(left, 2, width, 24);
    return b;
  };
  cxButton20 = button("cxButton20", "控制菜单", 4, 80);
  cxButton1 = button("cxButton1", "新建窗口", 88, 80);
  cxButton2 = button("cxButton2", "通讯类型", 172, 80);
  btn1 = button("btn1", "终止脚本", 256, 80);
  cxCbTopmost = new plat::CheckBox(this);
  cxCbTopmost->Name = "cxCbTopmost";
  cxCbTopmost->SetParent(Panel1);
  cxCbTopmost->SetCaption(U("总在最前"));
  cxCbTopmost->SetBounds(344, 4, 90, 20);

  cxPageControl1 = new plat::PageControl(this);
  cxPageControl1->Name = "cxPageControl1";
  cxPageControl1->SetParent(this);
  cxPageControl1->SetAlign(plat::alClient);
  cxPageControl1->Bar()->setTabsClosable(false);
  ImageList1 << tab_icon();
  cxTabSheet1 = NewTab();
  cxTabSheet1->Name = "cxTabSheet1";
  cxTabSheet1->SetPageControl(cxPageControl1);

  Memo1 = new plat::Memo(this);
  Memo1->Name = "Memo1";
  Memo1->SetParent(this);
  Memo1->SetVisible(false);
  Memo1->SetReadOnly(true);
  QStringList lines;
  for (const char* l : HostPrototypeLines()) lines << U(l);
  Memo1->Lines()->SetText(lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"));

  Timer1 = new plat::Timer(this);
  Timer1->Name = "Timer1";
  Timer1->SetInterval(1000);
  Timer1->OnTimer = [this](plat::Component*) { Timer1Timer(); };

  BuildQuickMenu();
  BuildNewWindowMenu();

  cxButton20->OnClick = [this](plat::Component*) { cxButton20Click(); };
  cxButton1->OnClick = [this](plat::Component*) { cxButton1Click(); };
  cxButton2->OnClick = [this](plat::Component*) { cxButton2Click(); };
  btn1->OnClick = [this](plat::Component*) { btn1Click(); };
  cxCbTopmost->OnClick = [this](plat::Component*) { cxCbTopmostClick(); };
  QObject::connect(cxPageControl1->Bar(), &QTabBar::tabCloseRequested, ctx_.get(), [this](int i) {
    // The close button of a tab closes that tab's window: make it the active
    // one, then close the active tab from the event loop.
    cxPageControl1->SetTabIndex(i);
    QTimer::singleShot(0, ctx_.get(), [this] { cxPageControl1CanClose(); });
  });
  cxPageControl1->OnChange = [this](plat::Component*) { ApplyTabImages(); };
  cxPageControl1->OnDragOver = [this](plat::Component*, plat::Component* source, int, int,
                                      plat::TDragState, bool& accept) {
    cxPageControl1DragOver(source, accept);
  };
  cxPageControl1->OnDragDrop = [this](plat::Component*, plat::Component* source, int x, int y) {
    cxPageControl1DragDrop(source, QPoint(x, y));
  };
  EnableAlign();
}

void TframeForm::BuildQuickMenu() {
  ppmQuick = new plat::PopupMenu(this);
  ppmQuick->Name = "ppmQuick";
  plat::MenuItem* root = ppmQuick->Items();
  auto add = [&](const char* name, const char* caption, std::function<void()> fn) {
    auto* mi = new plat::MenuItem(this);
    mi->Name = name ? name : "";
    mi->SetCaption(U(caption));
    if (fn) mi->OnClick = [fn](plat::Component*) { fn(); };
    root->Add(mi);
    return mi;
  };
  for (const Mirror& m : kMirrors) {
    plat::MenuItem* mi = add(m.item, m.caption, {});
    mi->SetVisible(false);
    if (!m.button) miTerminalMode = mi;
  }
  miTerminalMode->OnClick = [this](plat::Component*) { miTerminalModeClick(); };
  add(nullptr, "-", {});
  add("N2", "清除内容", [this] { OnActive([](Tmainfm& w) { w.btnClearClick(); }); });
  add("N3", "暂停显示", [this] { OnActive([](Tmainfm& w) { w.cxBtnPauseDispClick(); }); });
  add(nullptr, "-", {});
  // "参数设置" and "命令编辑" run the window's own buttons.
  auto press = [this](const char* name) {
    OnActive([name](Tmainfm& w) {
      if (plat::Button* b = button_of(w, name); b && b->OnClick) b->OnClick(b);
    });
  };
  add("N4", "参数设置", [press] { press("cxBtnSetup"); });
  add("N5", "命令编辑", [press] { press("cxButton11"); });
  add("N8", "查看记录", [this] { OnActive([](Tmainfm& w) { w.btnViewRecClick(); }); });
  add(nullptr, "-", {});
  mniN18 = add("mniN18", "显示输出栏", [this] { mniN18Click(); });
  miLayoutMode = add("miLayoutMode", "显示模式切换", [this] { miLayoutModeClick(); });
  if (!later::kOutputPane<Tmainfm>) {
    mniN18->SetEnabled(false);
    mniN18->SetHint(commwin::NotAvailableText(mniN18->Caption()));
  }
  if (!later::kLayoutMode<Tmainfm>) {
    miLayoutMode->SetEnabled(false);
    miLayoutMode->SetHint(commwin::NotAvailableText(miLayoutMode->Caption()));
  }
  add(nullptr, "-", {});
  add("N9", "帮助提示", [this] { OnActive([](Tmainfm& w) { w.btnHelpClick(); }); });
  add(nullptr, "-", {});
  add("N13", "退出程序", [this] { OnActive([](Tmainfm& w) { w.btnExitClick(); }); });
  ppmQuick->OnPopup = [this](plat::Component*) { ppmQuickPopup(); };
}

void TframeForm::BuildNewWindowMenu() {
  ppmNewWin = new plat::PopupMenu(this);
  ppmNewWin->Name = "ppmNewWin";
  for (int i = 0; i < int(std::size(kModes)); ++i) {
    auto* mi = new plat::MenuItem(this);
    mi->SetCaption(U(kModes[i]));
    mi->Tag = i;
    mi->SetEnabled(i != kDisabledMode);
    const uint64_t id = mi->Id();
    mi->OnClick = [this, id](plat::Component*) {
      if (auto* item = dynamic_cast<plat::MenuItem*>(plat::Component::FromId(id))) N14Click(item);
    };
    ppmNewWin->Items()->Add(mi);
  }
}

plat::TabSheet* TframeForm::NewTab() {
  auto* t = new plat::TabSheet(this);
  t->SetCaption(U("串口通讯"));
  t->SetImageIndex(0);
  const uint64_t id = t->Id();
  t->OnShow = [this, id](plat::Component*) {
    if (auto* s = dynamic_cast<plat::TabSheet*>(plat::Component::FromId(id))) cxTabSheet1Show(s);
  };
  return t;
}

void TframeForm::FormCreate() {
  // The first window puts itself into slot 0 when it is created.
  table_.fill(nullptr);
  // Capture driver: none to copy or load on this platform.
  driver_text_ = InstallCaptureDriver().text;
  HookApplicationMessages();
  QObject::connect(qApp, &QGuiApplication::applicationStateChanged, ctx_.get(),
                   [this](Qt::ApplicationState s) {
                     if (s == Qt::ApplicationActive) AppActivate();
                     else AppDeactivate();
                   });
  if (QGuiApplication::applicationState() == Qt::ApplicationActive) AppActivate();
  Timer1->SetEnabled(true);
  ApplyTabImages();
}

void TframeForm::FormShow() {
  if (!table_[0]) table_[0] = window_of(first_window_id_);
}

void TframeForm::FormClose() {
  if (closing_) return;
  closing_ = true;
  AppDeactivate();
  Timer1->SetEnabled(false);
  // The windows close as the frame's children: each saves its settings.
  for (uint64_t id : std::vector<uint64_t>(children_))
    if (Tmainfm* w = window_of(id)) w->CloseWindow();
  commwin::FlushRecords();
  if (OnFrameClosed) OnFrameClosed();
}

QWidget* TframeForm::FirstWindowHost() const {
  return cxTabSheet1 ? cxTabSheet1->Widget() : nullptr;
}

Tmainfm* TframeForm::CreateFirstWindow() {
  if (!cxTabSheet1 || first_window_id_) return nullptr;
  creating_first_ = true;
  auto* w = new Tmainfm(nullptr, cxTabSheet1->Widget());
  creating_first_ = false;
  first_window_id_ = w->Id();
  if (w->CreationFailed()) {
    // It closes itself; its tab goes with it.
    RemoveChild(w);
    DropTab(cxTabSheet1, w->Id());
    cxTabSheet1 = nullptr;
    RebuildTable();
    return nullptr;
  }
  w->Tag = 0;
  RebuildTable();
  w->Show();
  BringToFront(w);
  return w;
}

// ---------------------------------------------------------------------------
// Window set

Tmainfm* TframeForm::Child(size_t i) const {
  return i < children_.size() ? window_of(children_[i]) : nullptr;
}

void TframeForm::RebuildTable() {
  table_.fill(nullptr);
  for (size_t i = 0; i < children_.size() && i < table_.size(); ++i) table_[i] = Child(i);
}

void TframeForm::RemoveChild(Tmainfm* w) {
  std::erase(children_, w->Id());
  for (auto& slot : table_)
    if (slot == w) slot = nullptr;
}

void TframeForm::DropTab(plat::TabSheet* tab, uint64_t window_id) {
  if (!tab) return;
  if (tab == cxTabSheet1) cxTabSheet1 = nullptr;
  if (tab->GetPageControl()) tab->SetParent(nullptr);
  // The window lives on the tab's page: the tab is freed only after it.
  release_tab_after(tab->Id(), window_id, 0);
}

void TframeForm::NewCommWindow() {
  if (CommWindowCount() > kMaxCommWindows - 1) return;
  plat::TabSheet* tab = NewTab();
  auto* w = new Tmainfm(this, tab->Widget());
  if (w->CreationFailed()) {
    RemoveChild(w);
    DropTab(tab, w->Id());
    RebuildTable();
    return;
  }
  if (std::find(children_.begin(), children_.end(), w->Id()) == children_.end())
    children_.insert(children_.begin(), w->Id());
  w->Tag = CommWindowCount() - 1;
  if (!table_[0]) table_[0] = window_of(first_window_id_);
  RebuildTable();
  UpdateCloseButton();
  tab->SetPageControl(cxPageControl1);
  w->Show();
  cxPageControl1->SetActivePage(tab);
  ApplyTabImages();
}

void TframeForm::CloseCommWindow(int n) {
  Tmainfm* w = nullptr;
  for (uint64_t id : children_)
    if (Tmainfm* c = window_of(id); c && c->Tag == n) w = c;
  if (!w) return;
  const uint64_t id = w->Id();
  plat::TabSheet* tab = TabOf(w);
  RemoveChild(w);
  // Closed now (it saves its settings), freed from the event loop once its
  // handlers have returned.
  w->CloseWindow();
  // The neighbour comes to the front before the numbers change.
  ShowCommWindow(n > 0 ? n - 1 : 1);
  DropTab(tab, id);
  for (uint64_t cid : children_)
    if (Tmainfm* c = window_of(cid); c && c->Tag > n) --c->Tag;
  RebuildTable();
  cxPageControl1->SetActivePageIndex(n > 0 ? n - 1 : 0);
  UpdateCloseButton();
  ApplyTabImages();
}

void TframeForm::ShowCommWindow(int n) {
  for (uint64_t id : children_) {
    Tmainfm* w = window_of(id);
    if (!w || w->Tag != n) continue;
    BringToFront(w);
    return;
  }
}

void TframeForm::BringToFront(Tmainfm* w) {
  auto it = std::find(children_.begin(), children_.end(), w->Id());
  if (it == children_.end()) return;
  std::rotate(children_.begin(), it, it + 1);
  if (plat::TabSheet* tab = TabOf(w); tab && tab->GetPageControl() == cxPageControl1)
    cxPageControl1->SetActivePage(tab);
  if (activated_ != w->Id()) {
    activated_ = w->Id();
    w->FormActivate();
  }
}

Tmainfm* TframeForm::CommWindowByTag(int n) {
  for (size_t i = 0; i < children_.size() && i < table_.size(); ++i) {
    Tmainfm* w = table_[i];
    if (w && plat::Component::Alive(w->Id()) && w->Tag == n) return w;
  }
  return nullptr;
}

Tmainfm* TframeForm::ActiveCommWindow() { return Child(0); }

Tmainfm* TframeForm::ScriptOwnerWindow(uintptr_t address) {
  auto inside = [address](const commwin::ScriptHost* h) {
    if (!h) return false;
    const commwin::ScriptHost::CodeRange r = h->Code();
    return r.block != 0 && r.block < address && address - r.block < r.size;
  };
  const size_t n = std::min(children_.size(), table_.size());
  for (size_t i = 0; i < n; ++i)
    if (Tmainfm* w = table_[i]; w && inside(w->MainScript.get())) return w;
  for (size_t i = 0; i < n; ++i)
    if (Tmainfm* w = table_[i]; w && inside(w->PreScript.get())) return w;
  return nullptr;
}

plat::TabSheet* TframeForm::TabOf(const Tmainfm* window) const {
  if (!window || !window->Widget()) return nullptr;
  for (plat::Component* c : Components()) {
    auto* t = dynamic_cast<plat::TabSheet*>(c);
    if (t && t->Widget() && t->Widget()->isAncestorOf(window->Widget())) return t;
  }
  return nullptr;
}

void TframeForm::UpdateCloseButton() {
  cxPageControl1->Bar()->setTabsClosable(CommWindowCount() > 1);
}

void TframeForm::ApplyTabImages() {
  QTabBar* bar = cxPageControl1->Bar();
  for (int i = 0; i < bar->count(); ++i) {
    auto* t = dynamic_cast<plat::TabSheet*>(plat::Component::FromId(bar->tabData(i).toULongLong()));
    const int image = t ? t->ImageIndex() : -1;
    bar->setTabIcon(i, image >= 0 && image < ImageList1.size() ? ImageList1[image] : QIcon());
  }
}

void TframeForm::OnActive(const std::function<void(Tmainfm&)>& fn) {
  if (Tmainfm* w = ActiveCommWindow()) fn(*w);
}

// ---------------------------------------------------------------------------
// FrameHost

void TframeForm::SetTabColor(Tmainfm* window, plat::TColor color) {
  if (plat::TabSheet* t = TabOf(window)) t->SetTabColor(color == plat::clBtnFace ? plat::clNone : color);
}

void TframeForm::SetTabCaption(Tmainfm* window, const QString& caption) {
  if (plat::TabSheet* t = TabOf(window)) {
    t->SetCaption(caption);
    ApplyTabImages();
  }
}

QStringList TframeForm::PrototypeLines() const { return Memo1->Lines()->List(); }

void TframeForm::RegisterWindow(Tmainfm* window) {
  if (std::find(children_.begin(), children_.end(), window->Id()) == children_.end())
    children_.insert(children_.begin(), window->Id());
  table_[0] = window;
}

void TframeForm::WindowDestroyed(Tmainfm* window) {
  drop_targets_.erase(window->Id());
  const bool child =
      std::find(children_.begin(), children_.end(), window->Id()) != children_.end();
  if (!child) return;
  if (closing_) {
    RemoveChild(window);
    return;
  }
  // Gone without the close command: the rest is renumbered as after a close.
  const int n = int(window->Tag);
  plat::TabSheet* tab = TabOf(window);
  RemoveChild(window);
  DropTab(tab, window->Id());
  for (uint64_t cid : children_)
    if (Tmainfm* c = window_of(cid); c && c->Tag > n) --c->Tag;
  RebuildTable();
  UpdateCloseButton();
}

void TframeForm::HookApplicationMessages() {
  if (drop_filter_) return;
  drop_filter_ = std::make_unique<DropFilter>(this);
  qApp->installEventFilter(drop_filter_.get());
}

plat::PopupMenu* TframeForm::QuickMenu(Tmainfm* window) {
  RefreshQuickMenu(window);
  return ppmQuick;
}

void TframeForm::CloseFrame() {
  // From the window's own handler: the frame closes from the event loop.
  QTimer::singleShot(0, ctx_.get(), [this] { Close(); });
}

void TframeForm::ShowHelp() {
  if (fmHelp) fmHelp->Show();
  else plat::ShowMessage(commwin::NotAvailableText(U("帮助提示")));
}

bool TframeForm::IsFirstWindow(const Tmainfm* window) const {
  return creating_first_ || (window && first_window_id_ && window->Id() == first_window_id_);
}

void TframeForm::AcceptDroppedFiles(Tmainfm*, plat::Control* target) {
  DragAcceptFiles(target, true);
}

// ---------------------------------------------------------------------------
// Dropped files

void TframeForm::DragAcceptFiles(plat::Control* c, bool accept) {
  if (!c || !c->Widget()) return;
  if (accept) drop_targets_.insert(c->Id());
  else drop_targets_.erase(c->Id());
  c->Widget()->setAcceptDrops(accept);
  if (auto* area = qobject_cast<QAbstractScrollArea*>(c->Widget()))
    area->viewport()->setAcceptDrops(accept);
}

bool TframeForm::AcceptsFiles(const plat::Control* c) const {
  return c && drop_targets_.count(c->Id()) != 0;
}

void TframeForm::AppMessageDropFiles(plat::Control* target, const QStringList& files) {
  if (!target) return;
  const uint64_t target_id = target->Id();
  try {
    for (int k = 0; k < files.size(); ++k) {
      if (!plat::Component::Alive(target_id)) return;
      const QString& name = files[k];
      Tmainfm* a = ActiveCommWindow();
      if (a && target == a->MPHexEditor) {
        if (k > 0) continue;
        QString error;
        if (!a->MPHexEditor->LoadFromFile(name, &error))
          throw std::runtime_error((name + U(": ") + error).toStdString());
      } else if (a && target == a->combSendData) {
        if (k > 0) continue;
        QFile f(name);
        if (!f.open(QIODevice::ReadOnly))
          throw std::runtime_error((name + U(": 无法读取")).toStdString());
        a->combSendData->SetText(plat::gbk_bytes_to_qstring(f.readAll()));
      } else if (a && target == a->FindComponent("cxBtnZmSend")) {
        if (k == 0) later::ZmodemSendFile(*a, name);
      } else {
        const std::string gbk = plat::qstring_to_gbk(name);
        std::vector<uint64_t> ids;
        for (size_t i = 0; i < children_.size() && i < table_.size(); ++i)
          if (table_[i]) ids.push_back(table_[i]->Id());
        for (uint64_t id : ids) {
          Tmainfm* w = window_of(id);
          if (w && w->MainScript && plat::Component::Alive(target_id))
            w->MainScript->DropFile(target, gbk);
        }
      }
    }
  } catch (const std::exception& e) {
    plat::ShowMessage(QString::fromUtf8(e.what()));
  }
}

// ---------------------------------------------------------------------------
// Control menu

void TframeForm::ppmQuickPopup() { RefreshQuickMenu(ActiveCommWindow()); }

void TframeForm::RefreshQuickMenu(Tmainfm* w) {
  plat::MenuItem* root = ppmQuick->Items();
  for (const Mirror& m : kMirrors) {
    if (!m.button) continue;
    plat::MenuItem* mi = nullptr;
    for (int i = 0; i < root->Count(); ++i)
      if (root->Items(i)->Name == m.item) mi = root->Items(i);
    plat::Button* b = w ? button_of(*w, m.button) : nullptr;
    if (!b) {
      mi->SetVisible(false);
      mi->SetEnabled(false);
      mi->OnClick = nullptr;
      continue;
    }
    mi->SetEnabled(b->Enabled());
    mi->SetVisible(page_holding(w->cxPcCtrls, b) == w->cxPcCtrls->ActivePage());
    // The button's own handler, as long as the button lives.
    const uint64_t bid = b->Id();
    mi->OnClick = [bid](plat::Component*) {
      auto* btn = dynamic_cast<plat::Button*>(plat::Component::FromId(bid));
      if (btn && btn->OnClick) btn->OnClick(btn);
    };
  }
  plat::MenuItem* open = nullptr;
  for (int i = 0; i < root->Count(); ++i)
    if (root->Items(i)->Name == "miOpenSerial") open = root->Items(i);
  miTerminalMode->SetVisible(open && open->Visible());
  miTerminalMode->SetChecked(w && w->cbTerminal->Checked());
  miTerminalMode->SetEnabled(w && w->cbTerminal->Enabled());
  mniN18->SetChecked(w && !w->cxSplitter2->Closed() && w->cxSplitter2->Visible());
  miLayoutMode->SetChecked(w && w->LayoutMode == 1);
}

void TframeForm::miTerminalModeClick() {
  OnActive([this](Tmainfm& w) {
    // The check box applies its new state through its own handler.
    w.cbTerminal->SetChecked(!w.cbTerminal->Checked());
    miTerminalMode->SetChecked(w.cbTerminal->Checked());
    if (w.cbTerminal->Checked()) w.cxSplitter8->CloseSplitter();
  });
}

void TframeForm::mniN18Click() {
  if (!later::kOutputPane<Tmainfm>) return;
  mniN18->SetChecked(!mniN18->Checked());
  OnActive([this](Tmainfm& w) { later::ShowOutputPane(w, mniN18->Checked()); });
}

void TframeForm::miLayoutModeClick() {
  OnActive([](Tmainfm& w) { later::ToggleLayoutMode(w); });
}

void TframeForm::PopupBelow(plat::Button* b) {
  plat::PopupMenu* menu = b == cxButton20 ? ppmQuick : ppmNewWin;
  const QPoint p = b->ClientToScreen(QPoint(0, b->Height()));
  menu->Popup(p.x(), p.y());
}

void TframeForm::cxButton20Click() { PopupBelow(cxButton20); }

void TframeForm::cxButton1Click() {
  NewWindowFromMenu = true;
  PopupBelow(cxButton1);
}

void TframeForm::cxButton2Click() {
  NewWindowFromMenu = false;
  PopupBelow(cxButton2);
}

void TframeForm::N14Click(plat::MenuItem* item) {
  if (!item) return;
  const int mode = int(item->Tag);
  if (NewWindowFromMenu) NewCommWindow();
  OnActive([mode](Tmainfm& w) { w.cxCombMode->SetItemIndex(mode); });
}

// ---------------------------------------------------------------------------
// Tabs

void TframeForm::cxTabSheet1Show(plat::TabSheet* sheet) {
  if (!sheet) return;
  if (script::ui::fmCmdEdtTool) script::ui::fmCmdEdtTool->HideForTabChange();
  ShowCommWindow(sheet->PageIndex());
  if (script::ui::fmCmdEdtTool) script::ui::fmCmdEdtTool->TabChanged();
}

void TframeForm::cxPageControl1CanClose() {
  if (CommWindowCount() <= 1) {
    plat::ShowMessage(QStringLiteral("canot"));
    return;
  }
  // The number is taken before anything is freed.
  const int n = cxPageControl1->ActivePageIndex();
  if (n < 0) return;
  CloseCommWindow(n);
}

void TframeForm::cxPageControl1DragOver(plat::Component* source, bool& accept) {
  accept = false;
  Tmainfm* a = ActiveCommWindow();
  if (!a || !source) return;
  if (source == a->FindComponent("cxflbTftp")) accept = true;
  if (a->LinkTerminal1() && source == a->LinkTerminal1()->View()) accept = true;
}

void TframeForm::cxPageControl1DragDrop(plat::Component* source, QPoint point) {
  Tmainfm* a = ActiveCommWindow();
  if (!a || !source) return;
  QTabBar* bar = cxPageControl1->Bar();
  int index = -1;
  for (int i = 0; i < bar->count() && index < 0; ++i)
    if (bar->tabRect(i).adjusted(0, 0, 1, 1).contains(bar->mapFrom(cxPageControl1->Widget(), point)))
      index = i;
  if (index < 0) return;
  Tmainfm* target = nullptr;
  for (uint64_t id : children_)
    if (Tmainfm* w = window_of(id); w && w->Tag == index) target = w;
  if (!target) return;
  const int mode = target->cxCombMode->ItemIndex();
  if (source == a->FindComponent("cxflbTftp")) {
    if (mode != kModeSerial && mode != kModeTelnet) return;
    QString caption;
    if (auto* list = dynamic_cast<plat::ListBox*>(source); list && list->ItemIndex() >= 0)
      caption = list->Items()->Get(list->ItemIndex());
    cxPageControl1->SetActivePageIndex(index);
    if (Tmainfm* now = ActiveCommWindow(); now && now->MainScript)
      now->MainScript->DropFileFromTFtpServer(plat::qstring_to_gbk(caption));
  } else if (a->LinkTerminal1() && source == a->LinkTerminal1()->View()) {
    if (mode != kModeTftpServer) return;
    const std::string text = a->LinkTerminal1()->SelectionText();
    if (a->MainScript) a->MainScript->DropFileToTFtpServer(text);
  }
}

// ---------------------------------------------------------------------------
// Hot keys

void TframeForm::AppActivate() {
  if (hot_keys_ || closing_) return;
  hot_keys_ = std::make_unique<HotKeyFilter>(this);
  qApp->installEventFilter(hot_keys_.get());
}

void TframeForm::AppDeactivate() {
  if (!hot_keys_) return;
  qApp->removeEventFilter(hot_keys_.get());
  hot_keys_.reset();
}

bool TframeForm::WMHotKey(uint16_t key, uint8_t modifiers) {
  const uint8_t held = modifiers & (plat::ssShift | plat::ssCtrl | plat::ssAlt);
  if (held != 0 || !HotKeysRegistered()) return false;
  switch (key) {
    case kHotKeyF5: OnActive([](Tmainfm& w) { w.btnSendClick(); }); return true;
    case kHotKeyF4: N6Click(); return true;
    case kHotKeyF8: mniN18Click(); return true;
    case kHotKeyF9:
    case kHotKeyPause: OnActive([](Tmainfm& w) { w.cxBtnPauseDispClick(); }); return true;
    case kHotKeyF11: miLayoutModeClick(); return true;
    default: return false;
  }
}

// ---------------------------------------------------------------------------
// Stop script, topmost, record flush

void TframeForm::N6Click() {
  StopScript(ActiveCommWindow(), true);
  if (script::ui::fmLuaEditer) script::ui::fmLuaEditer->N6Click();
}

bool TframeForm::StopScriptAfterFault(Tmainfm* window) {
  StopScript(window, false);
  return true;
}

void TframeForm::StopScript(Tmainfm* w, bool terminate) {
  if (!w) return;
  const uint64_t id = w->Id();
  if (w->MainScript) {
    if (terminate) w->MainScript->OnTerminate();
    if (!plat::Component::Alive(id)) return;
    if (w->MainScript) w->MainScript->CloseForms();
  }
  if (!plat::Component::Alive(id)) return;
  later::ClearExtensionPanel(*w);
  // The host keeps its code while a call into it is still on the stack.
  w->MainScript.reset();
  later::AfterScriptStopped(*w);
}

void TframeForm::cxCbTopmostClick() {
  QWidget* wd = Widget();
  const QRect g = wd ? wd->geometry() : QRect();
  SetFormStyle(cxCbTopmost->Checked() ? plat::fsStayOnTop : plat::fsMDIForm);
  if (wd && g.isValid()) wd->setGeometry(g);
}

void TframeForm::Timer1Timer() {
  if (!commwin::RecordsPending()) return;
  const commwin::RecordStatus s = commwin::FlushRecords();
  if (s) {
    record_failing_ = false;
    return;
  }
  // Reported once; the lines stay pending and later ticks retry quietly.
  if (record_failing_) return;
  record_failing_ = true;
  const QString text = U("记录文件写入失败：") + QString::fromStdString(s.text);
  if (OnRecordFailure) OnRecordFailure(text);
  else plat::ShowMessage(text);
}

}  // namespace app
