// The window's terminal and ZModem: "终端模式", the keys, mouse and popup of
// the terminal, the per-character hook on its emulator, and ZModem file
// transfer over the serial and the Telnet port (a send started here, a
// receive started by "rz" + CR from the peer).
#include <QClipboard>
#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <algorithm>
#include <cstdio>
#include <utility>

#include "platform/ui/form_build.h"
#include "commwin/mainfrm.h"
#include "commwin/window_terminal.h"
#include "platform/files/app_dir.h"
#include "platform/msg/message.h"
#include "platform/text/gbk_qt.h"
#include "platform/threads/sync.h"
#include "platform/ui/control.h"
#include "platform/ui/desktop.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/keys.h"
#include "platform/ui/menus.h"
#include "platform/ui/page_control.h"
#include "platform/ui/std_ctrls.h"
#include "platform/ui/text_view.h"
#include "ports/link_port.h"
#include "ports/link_user.h"
#include "ports/link_wnport.h"
#include "terminal/terminal_buffer.h"
#include "terminal/ui/link_terminal.h"
#include "zmodem/link_protocol.h"
#include "zmodem/ui/link_p_stat.h"

namespace commwin {
namespace {

using plat::build::button;
using plat::build::check;
using plat::U;

constexpr int kBusy = 255;
constexpr int kScriptItems = 20;
constexpr int kScriptItemTag = 10000;
// Items of the terminal popup before its script items (after the mirrored
// control menu).
constexpr int kOwnItemsBeforeScript = 7;
const char kZmodemTrigger[] = "rz\r";

std::string in_file_dir() { return plat::AppDir() + "/infile"; }

QByteArray clipboard_bytes() {
  return plat::qstring_to_gbk_bytes(QGuiApplication::clipboard()->text());
}

}  // namespace

// ---------------------------------------------------------------------------
// Building

void Tmainfm::BuildZmodemControls() {
  LinkProtocolStatus1 = new zmodem::TLinkProtocolStatus(this);
  LinkProtocolStatus1->Name = "LinkProtocolStatus1";
  LinkProtocol1 = new zmodem::TLinkProtocol(this);
  LinkProtocol1->Name = "LinkProtocol1";
  LinkProtocol1->SetProtocolType(zmodem::ptZmodem);
  LinkProtocol1->SetDestinationDirectory(in_file_dir());
  LinkProtocol1->SetFileMask("*.*");
  LinkProtocol1->SetBlockCheckMethod(zmodem::bcmCrc16);
  LinkProtocol1->SetHandshakeWait(1092);
  LinkProtocol1->SetOverhead(20);
  LinkProtocol1->SetStatusInterval(10);
  LinkProtocol1->SetUpcaseFileNames(false);
  LinkProtocol1->SetStatusDisplay(LinkProtocolStatus1);
  LinkProtocol1->Tag = 0;
  LinkProtocol1->OnProtocolAccept = [this](zmodem::TLinkCustomProtocol* cp, bool& accept,
                                           std::string& name) {
    LinkProtocol1ProtocolAccept(cp, accept, name);
  };
  LinkProtocol1->OnProtocolError = [this](zmodem::TLinkCustomProtocol* cp, int code) {
    LinkProtocol1ProtocolError(cp, code);
  };
  LinkProtocol1->OnProtocolFinish = [this](zmodem::TLinkCustomProtocol* cp, int code) {
    LinkProtocol1ProtocolFinish(cp, code);
  };

  // Serial page: below the open and close buttons.
  cxCbZmdmRecv = check(this, tsCtrlsSerial, "cxCbZmdmRecv", "ZMODEM接收", 8, 60, 100);
  cxBtnZmSend = button(this, tsCtrlsSerial, "cxBtnZmSend", "ZMODEM发送", 8, 82, 98, 25);
  btn1 = button(this, tsCtrlsSerial, "btn1", "打开接收目录", 8, 110, 98, 25);
  // Telnet page.
  cbZmodemRecvSkt = check(this, tsCtrlsTelnet, "cbZmodemRecvSkt", "ZMODEM接收", 8, 60, 100);
  btnZmodemSend1 = button(this, tsCtrlsTelnet, "btnZmodemSend1", "ZMODEM发送", 8, 82, 98, 25);
  for (plat::Control* c : {static_cast<plat::Control*>(cxCbZmdmRecv),
                           static_cast<plat::Control*>(cxBtnZmSend),
                           static_cast<plat::Control*>(cbZmodemRecvSkt),
                           static_cast<plat::Control*>(btnZmodemSend1)})
    c->SetEnabled(false);
  cxCbZmdmRecv->OnClick = [this](plat::Component*) { cbZmodemClick(); };
  cbZmodemRecvSkt->OnClick = [this](plat::Component*) { cbZmodemRecvSktClick(); };
  cxBtnZmSend->OnClick = [this](plat::Component*) { btnZmdmSendClick(); };
  btnZmodemSend1->OnClick = [this](plat::Component*) { btnZmodemSend1Click(); };
  btn1->OnClick = [this](plat::Component*) { btn1Click(); };
  OpenDialog2Filter = U("*(*.*)|*.*");

  com1->OnTriggerData = [this](ports::TLinkCustomComPort* cp, uint16_t h) {
    com1TriggerData(cp, h);
  };
  LinkWinsockPort1->OnTriggerData = [this](ports::TLinkCustomComPort* cp, uint16_t h) {
    LinkWinsockPort1TriggerData(cp, h);
  };

  // The terminal popup.
  ppmTerminal = new plat::PopupMenu(this);
  ppmTerminal->Name = "ppmTerminal";
  auto item = [this](plat::MenuItem* parent, const QString& caption,
                     std::function<void()> fn) {
    auto* mi = new plat::MenuItem(ppmTerminal);
    mi->SetCaption(caption);
    if (fn) mi->OnClick = [fn](plat::Component*) { fn(); };
    parent->Add(mi);
    return mi;
  };
  plat::MenuItem* root = ppmTerminal->Items();
  N18 = item(root, U("执行该命令"), {});
  N18->SetVisible(false);
  item(root, QStringLiteral("-"), {});
  N19 = item(root, U("复制"), [this] { N19Click(); });
  N23 = item(root, U("粘贴"), [this] { N23Click(); });
  N20 = item(root, U("清空"), [this] { N20Click(); });
  cmd1 = item(root, U("命令记录"), {});
  cmd1->Name = "cmd1";
  item(root, QStringLiteral("-"), {});
  for (int i = 0; i < kScriptItems; ++i) {
    plat::MenuItem* mi = item(root, QString::number(i), {});
    mi->Tag = kScriptItemTag + i;
    mi->SetVisible(false);
    mi->OnClick = [this, mi](plat::Component*) { TerminalMenuItemClick(mi); };
  }
  ppmTerminal->OnPopup = [this](plat::Component*) { MirrorQuickMenu(ppmTerminal); };
  ppmCmd = new plat::PopupMenu(this);
  ppmCmd->Name = "ppmCmd";
}

TLinkTerminal* Tmainfm::TerminalControl() const { return WindowTerminalControl(terminal_.get()); }

void Tmainfm::BindTerminal() {
  if (terminal_ && terminal_->View()) terminal_->View()->SetPopupMenu(ppmTerminal);
  TLinkTerminal* t = TerminalControl();
  if (!t) return;
  t->OnKeyUp = [this](plat::Component*, uint16_t& key, uint8_t shift) {
    LinkBpTerminal1KeyUp(key, shift);
  };
  t->OnKeyDown = [this](plat::Component*, uint16_t& key, uint8_t shift) {
    LinkTerminal1KeyDown(key, shift);
  };
  t->OnMouseDown = [this](plat::Component*, int button, uint8_t shift, int x, int y) {
    LinkTerminal1MouseDown(button, shift, x, y);
  };
  t->OnDblClick = [this](plat::Component*) { LinkTerminal1DblClick(); };
  if (TLinkTerminalEmulator* e = t->Emulator()) {
    e->OnProcessChar = [this](plat::Component*, uint8_t c, std::string& replace,
                              TLinkEmuCommandList&, TLinkCharSource) {
      LinkVT100Emulator1ProcessChar(c, replace);
    };
  }
}

// ---------------------------------------------------------------------------
// Terminal mode

void Tmainfm::cbDualComClick() {
  if (cbTerminal->Checked()) {
    // The terminal takes the place of the data view; the mixed view has none.
    if (DispMode() == dmMixed) cxCombDispMode->SetItemIndex(dmText);
    ApplyDispModeView();
    return;
  }
  ApplyDispModeView();
  if (DispMode() != dmMixed && mmoData->CanFocus()) mmoData->SetFocus();
}

void Tmainfm::TerminalModeOn() {
  if (ModeCaption != U("串口通讯") || cbTerminal->Checked() || !cbTerminal->Enabled()) return;
  cbTerminal->SetChecked(true);  // its click handler applies it
}

void Tmainfm::TerminalModeOff() {
  if (ModeCaption != U("串口通讯") || !cbTerminal->Checked()) return;
  cbTerminal->SetChecked(false);
}

// ---------------------------------------------------------------------------
// Keys, mouse, popup

void Tmainfm::LinkTerminal1KeyDown(uint16_t& key, uint8_t shift) {
  if (!(shift & plat::ssCtrl)) return;
  TLinkTerminal* t = TerminalControl();
  switch (key) {
    case 'C':
    case 'Z':
    case 'V':
      // Sent once, on the key's release.
      key = 0;
      return;
    case plat::vk::Up:
      if (terminal_ && terminal_->View()) {
        plat::Control* v = terminal_->View();
        const QPoint p = v->ClientToScreen(QPoint(v->Width() / 2, v->Height() / 2));
        ppmCmd->Popup(p.x(), p.y());
      }
      key = 0;
      return;
    case plat::vk::Left:
      if (lbCmdRec && lbCmdRec->Items()->Count() > 0 && lbCmdRec->Showing() &&
          lbCmdRec->Enabled() && lbCmdRec->CanFocus()) {
        lbCmdRec->SetFocus();
        lbCmdRec->SetItemIndex(lbCmdRec->Items()->Count() - 1);
      }
      key = 0;
      return;
    case plat::vk::Down:
      if (t) t->SetFirstVisibleRow(t->FirstVisibleRow() + 1);
      key = 0;
      return;
    case plat::vk::Prior:
      if (t) t->SetFirstVisibleRow(t->FirstVisibleRow() - 8);
      key = 0;
      return;
    case plat::vk::Next:
      if (t) t->SetFirstVisibleRow(t->FirstVisibleRow() + 8);
      key = 0;
      return;
    default:
      return;
  }
}

void Tmainfm::LinkBpTerminal1KeyUp(uint16_t& key, uint8_t shift) {
  if (!(shift & plat::ssCtrl)) return;
  TLinkTerminal* t = TerminalControl();
  switch (key) {
    case 'C':
      if (t && t->HasSelection()) t->CopySelection();
      WriteOrReport([this] { com1_PutChar(3); }, true);
      break;
    case 'Z':
      WriteOrReport([this] { com1_PutChar(26); }, true);
      break;
    case 'V': {
      const QByteArray text = clipboard_bytes();
      if (!text.isEmpty()) WriteOrReport([&] { com1_PutString(text); }, true);
      break;
    }
    default:
      break;
  }
}

void Tmainfm::LinkTerminal1MouseDown(int, uint8_t, int, int) {
  cxPc->SetActivePage(tsTerminal);
  if (terminal_ && terminal_->View() && terminal_->View()->CanFocus())
    terminal_->View()->SetFocus();
}

void Tmainfm::LinkTerminal1DblClick() {
  if (MainScript) MainScript->CommWinDbClick();
}

void Tmainfm::LinkVT100Emulator1ProcessChar(uint8_t c, std::string& replace) {
  if (DisplayPaused) {
    replace.clear();
  } else if (DispMode() == dmHex) {
    char text[8];
    std::snprintf(text, sizeof text, "%02X  ", unsigned(c));
    replace = text;
  } else if (c == '\r' && TerminalCrToCrLf) {
    replace = "\r\n";
  }
}

void Tmainfm::N19Click() {
  if (TLinkTerminal* t = TerminalControl()) t->CopySelection();
}

void Tmainfm::N23Click() {
  if (!com1->Open()) return;
  const QByteArray text = clipboard_bytes();
  if (!text.isEmpty()) WriteOrReport([&] { com1_PutString(text); }, true);
}

void Tmainfm::N20Click() {
  if (TLinkTerminal* t = TerminalControl()) t->ClearScreenAndHistory();
  if (terminal_) terminal_->RedrawAll();
}

std::vector<plat::MenuItem*> Tmainfm::TerminalScriptItems() const {
  std::vector<plat::MenuItem*> items;
  if (!ppmTerminal) return items;
  plat::MenuItem* root = ppmTerminal->Items();
  // The script items follow the popup's own items, after the mirrored
  // control menu (ScriptMenuStart once the popup has opened).
  const int start = root->IndexOf(N18) + kOwnItemsBeforeScript;
  for (int i = std::max(start, 0); i < root->Count(); ++i) items.push_back(root->Items(i));
  return items;
}

void Tmainfm::TerminalMenuItemClick(plat::MenuItem* item) {
  for (plat::MenuItem* mi : TerminalScriptItems()) {
    if (mi != item) continue;
    if (MainScript) MainScript->MenuItemClick(mi->Tag - kScriptItemTag);
    return;
  }
}

// ---------------------------------------------------------------------------
// ZModem controls

void Tmainfm::ZmodemSerialOpened(bool open) {
  cxCbZmdmRecv->SetEnabled(open);
  cxBtnZmSend->SetEnabled(open);
  // The port's triggers go with it; a new open starts without one.
  ZmodemTrigger = -1;
  if (zmodem_end_port_ == com1) zmodem_end_port_ = nullptr;
  if (open) cbZmodemClick();
}

void Tmainfm::ZmodemTelnetConnected(bool connected) {
  cbZmodemRecvSkt->SetEnabled(connected);
  btnZmodemSend1->SetEnabled(connected);
  ZmodemTriggerSkt = -1;
  if (connected) cbZmodemRecvSktClick();
}

void Tmainfm::ArmZmodemTrigger(ports::TLinkCustomComPort* port, int& handle) {
  DisarmZmodemTrigger(port, handle);
  try {
    const int h = port->CreateMatchTrigger(kZmodemTrigger, false);
    handle = h > 0 ? h : -1;
  } catch (const std::exception& e) {
    handle = -1;
    DisplayLine(U("ZMODEM接收：") + QString::fromUtf8(e.what()));
  }
}

void Tmainfm::DisarmZmodemTrigger(ports::TLinkCustomComPort* port, int& handle) {
  if (handle < 0) return;
  const int h = handle;
  handle = -1;
  try {
    if (port->Open()) port->DeleteTrigger(uint16_t(h));
  } catch (const std::exception&) {
    // The trigger went with its port.
  }
}

void Tmainfm::cbZmodemClick() {
  if (!cxCbZmdmRecv->Checked()) {
    DisarmZmodemTrigger(com1, ZmodemTrigger);
    return;
  }
  if (com1->Open()) ArmZmodemTrigger(com1, ZmodemTrigger);
}

void Tmainfm::cbZmodemRecvSktClick() {
  if (!cbZmodemRecvSkt->Checked()) {
    DisarmZmodemTrigger(LinkWinsockPort1, ZmodemTriggerSkt);
    return;
  }
  if (LinkWinsockPort1->Open()) ArmZmodemTrigger(LinkWinsockPort1, ZmodemTriggerSkt);
}

void Tmainfm::btn1Click() {
  const std::string dir = in_file_dir();
  plat::ensure_dir(dir);
  const plat::ShellResult r = plat::open_with_associated(dir);
  if (!r) plat::ShowMessage(QString::fromStdString(dir + ": " + r.text));
}

namespace {
QString choose_file(Tmainfm& w) {
  if (w.OpenDialog2) return w.OpenDialog2();
  // "*(*.*)" in the dialog's terms: every file, with or without a dot.
  return QFileDialog::getOpenFileName(w.Widget(), QString(), QString(), QStringLiteral("* (*)"));
}
}  // namespace

void Tmainfm::btnZmdmSendClick() {
  if (!com1->Open()) return;
  const uint64_t id = Id();
  const QString name = choose_file(*this);
  if (!plat::Component::Alive(id) || name.isEmpty()) return;
  ZmodemSendFile(name, false);
}

void Tmainfm::btnZmodemSend1Click() {
  if (!LinkWinsockPort1->Open()) return;
  const uint64_t id = Id();
  const QString name = choose_file(*this);
  if (!plat::Component::Alive(id) || name.isEmpty()) return;
  ZmodemSendFileSkt(name, false);
}

// ---------------------------------------------------------------------------
// Transfers

void Tmainfm::SetZmodemPort(ports::TLinkCustomComPort* port) {
  // While a transfer owns the serial port its data notification has nothing
  // to do here (com1TriggerAvail returns at once); unassigned, the engine does
  // not wait for this thread at every piece of the transfer.
  if (zmodem_port_ == com1 && port != com1) com1->OnTriggerAvail = std::move(com1_avail_);
  if (port == com1 && zmodem_port_ != com1) {
    com1_avail_ = com1->OnTriggerAvail.Handler();
    com1->OnTriggerAvail = nullptr;
  }
  zmodem_port_ = port;
}

bool Tmainfm::ZmodemOwnsPort(const ports::TLinkCustomComPort* port) const {
  return port && zmodem_port_ == port;
}

uint32_t Tmainfm::ZmodemEndBytes(ports::TLinkCustomComPort* port) {
  if (!port || port != zmodem_end_port_) return 0;
  zmodem_end_port_ = nullptr;
  ports::TLinkBaseDispatcher* d = port->Open() ? port->Dispatcher() : nullptr;
  if (!d) return 0;
  // The purge takes effect when that notification ends: until then the
  // buffer still shows what the engine took.
  const uint64_t consumed = d->BytesConsumed();
  return zmodem_end_mark_ > consumed ? uint32_t(zmodem_end_mark_ - consumed) : 0;
}

void Tmainfm::MarkZmodemEnd(ports::TLinkCustomComPort* port) {
  zmodem_end_port_ = nullptr;
  ports::TLinkBaseDispatcher* d = port && port->Open() ? port->Dispatcher() : nullptr;
  // The engine ends inside a notification of the port's dispatcher and
  // purges what it stored so far; the finish can be handled here before
  // that notification reaches the window.
  if (!d || !d->PortNotifying.load()) return;
  zmodem_end_port_ = port;
  zmodem_end_mark_ = d->BytesStored();
}

void Tmainfm::SaveTerminalForTransfer() {
  TLinkTerminal* t = TerminalControl();
  if (!t) return;
  if (TLinkTerminalBuffer* b = t->Buffer()) {
    ZmodemCursorRow = b->GetCursorRow();
    ZmodemCursorCol = b->GetCursorCol();
  }
  t->SetActive(false);
}

void Tmainfm::ZmodemSendFile(const QString& path, bool wait) {
  StartZmodemSend(com1, path, wait, false);
}

void Tmainfm::ZmodemSendFileSkt(const QString& path, bool wait) {
  StartZmodemSend(LinkWinsockPort1, path, wait, true);
}

void Tmainfm::StartZmodemSend(ports::TLinkCustomComPort* port, const QString& path, bool wait,
                              bool telnet) {
  if (closed_ || !port->Open() || path.isEmpty() || !QFileInfo(path).isFile()) return;
  if (LinkProtocol1->IsRunning()) {
    // The running transfer keeps its port and its file.
    DisplayLine(U("ZMODEM发送：正在传输文件，请等传输结束后再发送"));
    return;
  }
  const std::string file = path.toStdString();
  LinkProtocol1->SetComPort(port);
  if (telnet) {
    LinkProtocol1->OnProtocolFinish = [this](zmodem::TLinkCustomProtocol* cp, int code) {
      LinkProtocol1ProtocolFinishSkt(cp, code);
    };
  } else {
    LinkProtocol1->OnProtocolFinish = [this](zmodem::TLinkCustomProtocol* cp, int code) {
      LinkProtocol1ProtocolFinish(cp, code);
    };
  }
  LinkProtocol1->SetFileName(file);
  LinkProtocol1->SetDestinationDirectory(in_file_dir());
  LinkProtocol1->SetProtocolType(zmodem::ptZmodem);
  LinkProtocol1->SetFileMask(file);
  // Exactly this file goes, whatever its name holds ("*", "?").
  zmodem_next_file_ = file;
  LinkProtocol1->OnProtocolNextFile = [this](zmodem::TLinkCustomProtocol*, std::string& name) {
    name = std::exchange(zmodem_next_file_, std::string());
  };
  SaveTerminalForTransfer();
  SetZmodemPort(port);
  LinkProtocol1->Tag = kBusy;
  try {
    LinkProtocol1->BeginTransmit();
  } catch (const std::exception& e) {
    LinkProtocol1->OnProtocolNextFile = nullptr;
    ZmodemFinished(nullptr);
    DisplayLine(U("ZMODEM发送：") + QString::fromUtf8(e.what()));
    return;
  }
  LinkProtocolStatus1->SetCaption((U("发送文件:") + path).toStdString());
  if (zmodem::TStandardDisplay* form = LinkProtocolStatus1->DisplayForm())
    form->SetFormStyle(plat::fsStayOnTop);
  if (!wait) return;
  // Ends with the send, or with the window.
  const uint64_t id = Id();
  plat::pump_while(
      [this, id] {
        return plat::Component::Alive(id) && !closed_ && LinkProtocol1->Tag == kBusy;
      },
      plat::kInfinite);
}

void Tmainfm::StartZmodemReceive(ports::TLinkCustomComPort* port) {
  SaveTerminalForTransfer();
  LinkProtocol1->SetComPort(port);
  LinkProtocol1->OnProtocolFinish = [this](zmodem::TLinkCustomProtocol* cp, int code) {
    LinkProtocol1ProtocolFinish(cp, code);
  };
  LinkProtocol1->OnProtocolAccept = [this](zmodem::TLinkCustomProtocol* cp, bool& accept,
                                           std::string& name) {
    LinkProtocol1ProtocolAccept(cp, accept, name);
  };
  LinkProtocol1->OnProtocolNextFile = nullptr;
  LinkProtocol1->SetDestinationDirectory(in_file_dir());
  LinkProtocol1->SetProtocolType(zmodem::ptZmodem);
  SetZmodemPort(port);
  try {
    LinkProtocol1->BeginReceive();
  } catch (const std::exception& e) {
    ZmodemFinished(port);
    DisplayLine(U("ZMODEM接收：") + QString::fromUtf8(e.what()));
    return;
  }
  if (zmodem::TStandardDisplay* form = LinkProtocolStatus1->DisplayForm())
    form->SetFormStyle(plat::fsStayOnTop);
}

void Tmainfm::com1TriggerData(ports::TLinkCustomComPort*, uint16_t handle) {
  if (ZmodemTrigger < 0 || handle != ZmodemTrigger) return;
  if (LinkProtocol1->IsRunning() || !cxCbZmdmRecv->Checked()) return;
  DisarmZmodemTrigger(com1, ZmodemTrigger);
  StartZmodemReceive(com1);
}

void Tmainfm::LinkWinsockPort1TriggerData(ports::TLinkCustomComPort*, uint16_t handle) {
  if (ZmodemTriggerSkt < 0 || handle != ZmodemTriggerSkt) return;
  if (LinkProtocol1->IsRunning() || !cbZmodemRecvSkt->Checked()) return;
  DisarmZmodemTrigger(LinkWinsockPort1, ZmodemTriggerSkt);
  StartZmodemReceive(LinkWinsockPort1);
}

void Tmainfm::LinkProtocol1ProtocolAccept(zmodem::TLinkCustomProtocol*, bool&,
                                          std::string& name) {
  LinkProtocolStatus1->SetCaption((U("接收文件:") + QString::fromStdString(name)).toStdString());
}

void Tmainfm::LinkProtocol1ProtocolError(zmodem::TLinkCustomProtocol*, int) {
  // Only the finish ends a send: errors before it may be several. The box
  // comes once the engine's report has returned, so the transfer does not
  // wait for the user.
  if (closed_) return;
  QMetaObject::invokeMethod(
      qApp,
      [id = Id()] {
        auto* w = dynamic_cast<Tmainfm*>(plat::Component::FromId(id));
        if (w && !w->closed_) plat::ShowMessage(U("ZModem error!"));
      },
      Qt::QueuedConnection);
}

void Tmainfm::LinkProtocol1ProtocolFinish(zmodem::TLinkCustomProtocol*, int) {
  ZmodemFinished(zmodem_port_ ? zmodem_port_ : com1);
}

void Tmainfm::LinkProtocol1ProtocolFinishSkt(zmodem::TLinkCustomProtocol*, int) {
  ZmodemFinished(LinkWinsockPort1);
}

void Tmainfm::ZmodemFinished(ports::TLinkCustomComPort* port) {
  if (zmodem_port_) MarkZmodemEnd(zmodem_port_);
  SetZmodemPort(nullptr);
  zmodem_next_file_.clear();
  if (closed_) {
    LinkProtocol1->Tag = 0;
    return;
  }
  // Armed again on the transfer's port, while it is open and its box checked.
  if (port == LinkWinsockPort1) {
    if (LinkWinsockPort1->Open() && cbZmodemRecvSkt->Checked())
      ArmZmodemTrigger(LinkWinsockPort1, ZmodemTriggerSkt);
  } else if (port == com1) {
    if (com1->Open() && cxCbZmdmRecv->Checked()) ArmZmodemTrigger(com1, ZmodemTrigger);
  }
  if (TLinkTerminal* t = TerminalControl()) {
    t->SetActive(true);
    if (TLinkTerminalBuffer* b = t->Buffer())
      b->SetCursorPosition(ZmodemCursorRow, ZmodemCursorCol);
    if (terminal_->View() && terminal_->View()->Showing() && terminal_->View()->CanFocus())
      terminal_->View()->SetFocus();
  }
  LinkProtocol1->Tag = 0;
}

void Tmainfm::CloseZmodem() {
  SetZmodemPort(nullptr);
  if (!LinkProtocol1) return;
  try {
    if (LinkProtocol1->IsRunning()) LinkProtocol1->AbortTransfer();
  } catch (const std::exception&) {
    // The window goes either way.
  }
  LinkProtocol1->Tag = 0;
}

}  // namespace commwin
