// Host functions that act on a communication window: output, sends, layout,
// send-box texts, controls, the extension tree, the hexadecimal editor and
// the utilities that need the desktop. A function of the calling window (W)
// does nothing and returns 0 when no script's code called it; a numbered one
// (I) ignores a number outside the windows; an active-window one (A) needs a
// calling script and acts on the frame's active window. A function whose
// window routine this build lacks says so in the output pane and returns 0.
#include "commwin/host_functions.h"

#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QWidget>
#include <algorithm>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "commwin/mainfrm.h"
#include "platform/files/app_dir.h"
#include "platform/files/shell.h"
#include "platform/msg/message.h"
#include "platform/net/udp_components.h"
#include "platform/text/gbk.h"
#include "platform/text/gbk_qt.h"
#include "platform/ui/desktop.h"
#include "platform/ui/ext_ctrls.h"
#include "platform/ui/hex_editor.h"
#include "platform/ui/list_view.h"
#include "platform/ui/menus.h"
#include "platform/ui/page_control.h"
#include "platform/ui/splitter.h"
#include "platform/ui/std_ctrls.h"
#include "platform/ui/syn_memo.h"
#include "platform/ui/text_view.h"
#include "script/handles.h"
#include "script/host_entry.h"
#include "script/host_table.h"
#include "script/host_utils.h"
#include "script/ui/control_factory.h"

using commwin::Tmainfm;
using plat::U;
using script::Boundary;
using script::CopyRuleA;

namespace commwin {
namespace hostfn {

constexpr int kFormatBytes = 1001;  // 1000 characters and the terminator

Tmainfm* caller(uintptr_t ra) {
  return dynamic_cast<Tmainfm*>(script::WindowCalls().ScriptOwnerWindow(ra));
}

// Calls fn(window) for the calling window; failure without one.
template <class R, class F>
R with_window(uintptr_t ra, R failure, F&& fn) {
  return Boundary<R>(failure, [&]() -> R {
    Tmainfm* w = caller(ra);
    return w ? R(fn(*w)) : failure;
  });
}

// The window numbered n; null outside 0 .. count - 1.
Tmainfm* numbered(int n) {
  if (FrameHost* f = Services().frame) {
    if (n < 0 || n >= f->CommWindowCount()) return nullptr;
    return f->CommWindowByTag(n);
  }
  const auto& all = CommWindows();
  return n >= 0 && n < int(all.size()) ? all[size_t(n)] : nullptr;
}

Tmainfm* active_window(Tmainfm& calling) {
  if (FrameHost* f = Services().frame)
    if (Tmainfm* a = f->ActiveCommWindow()) return a;
  return &calling;
}

int unavailable(Tmainfm& w, const char* feature) {
  if (w.mmoLuaOutput) w.mmoLuaOutput->Lines()->Add(NotAvailableText(U(feature)));
  return 0;
}

std::string text_of(const char* s) { return s ? std::string(s) : std::string(); }
QString qtext(const char* gbk) { return gbk ? plat::gbk_to_qstring(gbk) : QString(); }

plat::Component* component(uint32_t h) { return script::HandleComponent(h); }

std::string format_text(const char* format, va_list ap) {
  if (!format) return {};
  char buf[kFormatBytes];
  const int n = vsnprintf(buf, sizeof buf, format, ap);
  if (n < 0) return {};
  return std::string(buf, strnlen(buf, kFormatBytes - 1));
}

void print_to_comm_win(Tmainfm& w, const std::string& gbk) {
  const QString text = plat::gbk_to_qstring(gbk);
  w.DisplayLine(text);
  if (w.TerminalVisible() && w.LinkTerminal1()) w.LinkTerminal1()->WriteBytes("\r\n" + gbk);
}

QByteArray bytes(const char* s) { return s ? QByteArray(s) : QByteArray(); }

// "desc|pattern|desc|pattern" as the file dialog's filter.
QString dialog_filter(const QString& filter) {
  const QStringList parts = filter.split(QLatin1Char('|'));
  QStringList out;
  for (int i = 0; i + 1 < parts.size(); i += 2)
    out << parts[i] + QStringLiteral(" (") + QString(parts[i + 1]).replace(QLatin1Char(';'), QLatin1Char(' ')) +
               QStringLiteral(")");
  return out.join(QStringLiteral(";;"));
}

// Controls that have no window of their own.
bool windowless(const plat::Component* c) {
  return dynamic_cast<const plat::Label*>(c) || dynamic_cast<const plat::SpeedButton*>(c) ||
         dynamic_cast<const plat::PaintBox*>(c) || dynamic_cast<const plat::Image*>(c);
}

}  // namespace hostfn
}  // namespace commwin

namespace h = commwin::hostfn;

#define RA uintptr_t(__builtin_return_address(0))

// ---- output and messages ----

// Formats the arguments, hands the text to the caller's window and returns its length.
// The formatted text goes to sink in the calling script's window; its length.
// The variadic host function takes the return address and starts ap.
template <class Sink>
int printf_to_window(uintptr_t ra, const char* format, va_list ap, Sink sink) {
  const std::string text = h::format_text(format, ap);
  return h::with_window(ra, 0, [&](Tmainfm& w) {
    sink(w, text);
    return int(text.size());
  });
}

SCRIPT_HOST int script_printf(const char* format, ...) {
  const auto ra = RA;
  va_list ap;
  va_start(ap, format);
  const int n = printf_to_window(ra, format, ap, [](Tmainfm& w, const std::string& text) {
    if (w.mmoLuaOutput) w.mmoLuaOutput->Lines()->Add(plat::gbk_to_qstring(text));
  });
  va_end(ap);
  return n;
}

SCRIPT_HOST int script_PrintfToCommWin(const char* format, ...) {
  const auto ra = RA;
  va_list ap;
  va_start(ap, format);
  const int n = printf_to_window(ra, format, ap, h::print_to_comm_win);
  va_end(ap);
  return n;
}

SCRIPT_HOST int script_PrintToCommWin(const char* text) {
  const auto ra = RA;
  return h::with_window(ra, 0, [&](Tmainfm& w) {
    const std::string t = h::text_of(text);
    h::print_to_comm_win(w, t);
    return int(t.size());
  });
}

SCRIPT_HOST int script_ClearOutputWin() {
  const auto ra = RA;
  return h::with_window(ra, 0, [&](Tmainfm& w) {
    w.mmoLuaOutput->Lines()->Clear();
    return 1;
  });
}

SCRIPT_HOST int script_ClearCommWin() {
  const auto ra = RA;
  return h::with_window(ra, 0, [&](Tmainfm& w) {
    w.btnClearClick();
    return 1;
  });
}

SCRIPT_HOST int script_SetFocusToCommWin() {
  const auto ra = RA;
  return h::with_window(ra, 0, [&](Tmainfm& w) {
    plat::Control* target = w.mmoData;
    if (w.cbTerminal->Checked() && w.LinkTerminal1()) target = w.LinkTerminal1()->View();
    if (!target || !target->Widget() || !target->Widget()->isVisible()) return 0;
    target->SetFocus();
    return 1;
  });
}

SCRIPT_HOST int script_ShowMessage(const char* text) {
  return Boundary(0, [&] {
    script::WindowCalls().ShowMessage(h::qtext(text));
    return 0;
  });
}

// ---- sending ----

namespace commwin::hostfn {
int send_byte(Tmainfm& w, int b) {
  w.DoSendByte(uint8_t(b));
  return 1;
}
int send_string(Tmainfm& w, const char* s) {
  w.DoSendString(bytes(s));
  return 1;
}
int send_buffer(Tmainfm& w, const uint8_t* data, int count) {
  if (!data || count <= 0) return 0;
  std::vector<uint8_t> copy(data, data + count);
  w.DoSendBuffer(copy.data(), count);
  return 1;
}
int send_hex(Tmainfm& w, const char* s) {
  w.SendText(bytes(s), true, std::string());
  return 1;
}
}  // namespace commwin::hostfn

SCRIPT_HOST void script_SendByte(int b) {
  const auto ra = RA;
  h::with_window(ra, 0, [&](Tmainfm& w) { return h::send_byte(w, b); });
}
SCRIPT_HOST int script_SendString(const char* s) {
  const auto ra = RA;
  return h::with_window(ra, 0, [&](Tmainfm& w) { return h::send_string(w, s); });
}
SCRIPT_HOST int script_SendBuffer(const uint8_t* data, int count) {
  const auto ra = RA;
  return h::with_window(ra, 0, [&](Tmainfm& w) { return h::send_buffer(w, data, count); });
}
SCRIPT_HOST int script_SendHexString(const char* s) {
  const auto ra = RA;
  h::with_window(ra, 0, [&](Tmainfm& w) { return h::send_hex(w, s); });
  return 1;
}
SCRIPT_HOST int script_SendByteThrougWin(int b, int n) {
  return Boundary(0, [&] {
    Tmainfm* w = h::numbered(n);
    return w ? h::send_byte(*w, b) : 0;
  });
}
SCRIPT_HOST int script_SendStringThrougWin(const char* s, int n) {
  return Boundary(0, [&] {
    Tmainfm* w = h::numbered(n);
    return w ? h::send_string(*w, s) : 0;
  });
}
SCRIPT_HOST int script_SendBufferThrougWin(const uint8_t* data, int count, int n) {
  return Boundary(0, [&] {
    Tmainfm* w = h::numbered(n);
    return w ? h::send_buffer(*w, data, count) : 0;
  });
}
SCRIPT_HOST int script_SendHexStringThrougWin(const char* s, int n) {
  return Boundary(0, [&] {
    Tmainfm* w = h::numbered(n);
    return w ? h::send_hex(*w, s) : 0;
  });
}

SCRIPT_HOST int script_SendUdpBuffer(const char* host, int port, const char* buf, int len) {
  const auto ra = RA;
  return h::with_window(ra, 0, [&](Tmainfm& w) {
    if (!host || !buf || len <= 0) return 0;
    // The component binds on its first send, as a UDP client does.
    if (!w.NetAsyncUDPClient1->Active()) w.NetAsyncUDPClient1->Open();
    w.NetAsyncUDPClient1->SendBuffer(std::string(host), port, buf, len);
    return 1;
  });
}

SCRIPT_HOST int script_SetParity(int value) {
  const auto ra = RA;
  return h::with_window(ra, 0, [&](Tmainfm& w) { return w.SetParityIndex(value); });
}

SCRIPT_HOST int script_ReopenComPort() {
  const auto ra = RA;
  return h::with_window(ra, 0, [&](Tmainfm& w) {
    w.ReopenPort();
    return 1;
  });
}

SCRIPT_HOST int script_ZModemSendFile(const char* name, int wait) {
  const auto ra = RA;
  return h::with_window(ra, 0, [&](auto& w) -> int {
    if constexpr (requires { w.ZmodemSendFile(QString(), bool(wait)); }) {
      w.ZmodemSendFile(h::qtext(name), wait != 0);
      return 1;
    } else {
      return h::unavailable(w, "ZMODEM");
    }
  });
}

// ---- layout and script areas ----

SCRIPT_HOST uint32_t script_GetGuiWin(int type) {
  const auto ra = RA;
  return h::with_window(ra, 0u, [&](auto& w) -> uint32_t {
    if constexpr (requires { w.pnlUserGui0; w.panel7; }) {
      if (type == 1) {
        w.ShowUserGuiTabs();
        return script::ui::HandleOf(w.pnlUserGui0);
      }
      return script::ui::HandleOf(w.panel7);
    } else {
      return uint32_t(h::unavailable(w, "扩展界面"));
    }
  });
}

#define LAYOUT_CALL(name, expr, feature)                                      \
  SCRIPT_HOST int script_##name(int arg) {                                    \
    const auto ra = RA;                                                       \
    (void)arg;                                                                \
    return h::with_window(ra, 0, [&](auto& w) -> int {                        \
      if constexpr (requires { expr; }) {                                     \
        expr;                                                                 \
        return 1;                                                             \
      } else {                                                                \
        return h::unavailable(w, feature);                                    \
      }                                                                       \
    });                                                                       \
  }

LAYOUT_CALL(ShowVclWin, w.ShowExtensionPanel(arg), "扩展界面")
LAYOUT_CALL(ShowOutputWin, w.ShowOutputPane(arg), "扩展界面")
LAYOUT_CALL(HideVclWin, w.HideExtensionPanel(), "扩展界面")
LAYOUT_CALL(HideOutputWin, w.HideOutputPane(), "扩展界面")
LAYOUT_CALL(AutoSetVclWinWidth, w.FitExtensionWidth(), "扩展界面")
// AutoSetVclWinHeight() -> the height used.
SCRIPT_HOST int script_AutoSetVclWinHeight() {
  const auto ra = RA;
  return h::with_window(ra, 0, [&](auto& w) -> int {
    if constexpr (requires { w.FitExtensionHeight(); }) return w.FitExtensionHeight();
    else return h::unavailable(w, "扩展界面");
  });
}
LAYOUT_CALL(AutoSetVclWinSize, w.FitExtensionPanel(), "扩展界面")
LAYOUT_CALL(ShowProtocolWin, w.ShowProtocolPage(), "协议分析")
LAYOUT_CALL(ShowLeftTools, w.ShowLeftToolPanel(), "工具栏")
LAYOUT_CALL(HideLeftTools, w.HideLeftToolPanel(), "工具栏")
LAYOUT_CALL(ShowRightTools, w.ShowRightToolPanel(), "工具栏")
LAYOUT_CALL(HideRightTools, w.HideRightToolPanel(), "工具栏")
LAYOUT_CALL(ShowTerminalWin, w.TerminalModeOn(), "终端")
LAYOUT_CALL(HideTerminalWin, w.TerminalModeOff(), "终端")

SCRIPT_HOST int script_CloseVclWin() {
  const auto ra = RA;
  return h::with_window(ra, 0, [&](Tmainfm& w) {
    return plat::post_message(w.Handle(), Tmainfm::CloseVclWinMsg) ? 1 : 0;
  });
}

SCRIPT_HOST int script_ClearVclControls() {
  const auto ra = RA;
  return h::with_window(ra, 0, [&](auto& w) -> int {
    if constexpr (requires { w.ClearExtensionPanel(); }) {
      try {
        w.ClearExtensionPanel();
      } catch (const std::exception&) {
        w.mmoLuaOutput->Lines()->Add(QStringLiteral("ClearVclControls function error!"));
      }
    } else {
      h::unavailable(w, "扩展界面");
    }
    w.DestroyScriptForms();
    return 1;
  });
}

SCRIPT_HOST int script_ShowCodeWin() { return 0; }
SCRIPT_HOST int script_CloseCodeWin() { return 0; }

SCRIPT_HOST int script_OpenInputWin() {
  const auto ra = RA;
  return h::with_window(ra, 0, [&](Tmainfm& w) {
    w.cxSplitter8->OpenSplitter();
    return 1;
  });
}
SCRIPT_HOST int script_CloseInputWin() {
  const auto ra = RA;
  return h::with_window(ra, 0, [&](Tmainfm& w) {
    w.cxSplitter8->CloseSplitter();
    return 1;
  });
}

SCRIPT_HOST int script_ShowLeftToolPage(int idx) {
  const auto ra = RA;
  return h::with_window(ra, 0, [&](Tmainfm& w) {
    if (idx < 0 || idx >= w.cxPageControl1->PageCount()) return 0;
    w.cxPageControl1->SetActivePageIndex(idx);
    return 1;
  });
}

SCRIPT_HOST int script_ShowDispMode(int idx) {
  const auto ra = RA;
  return h::with_window(ra, 0, [&](Tmainfm& w) {
    if (idx < 0 || idx >= w.cxCombDispMode->Items()->Count()) return 0;
    w.cxCombDispMode->SetItemIndex(idx);
    return 1;
  });
}

SCRIPT_HOST int script_SetLayoutMode(int mode) {
  const auto ra = RA;
  return h::with_window(ra, 0, [&](auto& w) -> int {
    auto* a = h::active_window(w);
    if constexpr (requires { a->ApplyLayoutMode(mode); }) {
      a->ApplyLayoutMode(mode);
      return 1;
    } else {
      return h::unavailable(w, "编程布局");
    }
  });
}

SCRIPT_HOST int script_SetCommType(int type) {
  const auto ra = RA;
  return h::with_window(ra, 0, [&](Tmainfm& w) {
    h::active_window(w)->cxCombMode->SetItemIndex(type);
    return 1;
  });
}

SCRIPT_HOST int script_NewCommWin(int type) {
  const auto ra = RA;
  return h::with_window(ra, 0, [&](Tmainfm& w) {
    if (commwin::FrameHost* f = commwin::Services().frame) f->NewCommWindow();
    Tmainfm* a = h::active_window(w);
    a->cxCombMode->SetItemIndex(type);
    return int(a->Tag);
  });
}

SCRIPT_HOST int script_Update() {
  const auto ra = RA;
  return h::with_window(ra, 0, [&](Tmainfm& w) {
    if (w.LinkTerminal1()) w.LinkTerminal1()->RedrawAll();
    w.Repaint();
    return 1;
  });
}

SCRIPT_HOST int script_Invalidate(uint32_t control) {
  return Boundary(0, [&] {
    if (auto* c = dynamic_cast<plat::Control*>(h::component(control))) c->Invalidate();
    return 0;
  });
}

SCRIPT_HOST int script_InvalidateImgRect(uint32_t img, const int32_t* rect, int imm) {
  return Boundary(0, [&] {
    auto* c = dynamic_cast<plat::Control*>(h::component(img));
    if (!c || !rect || !c->Parent() || !c->Parent()->Widget()) return 0;
    QRect r(QPoint(rect[0], rect[1]), QPoint(rect[2] - 1, rect[3] - 1));
    r.translate(c->Left(), c->Top());
    QWidget* pw = c->Parent()->Widget();
    if (imm) pw->repaint(r);
    else pw->update(r);
    return 0;
  });
}

// ---- send box and selections (copy rule A) ----

SCRIPT_HOST int script_GetInputWinText(char* buf, int size) {
  const auto ra = RA;
  return h::with_window(ra, 0, [&](Tmainfm& w) {
    return CopyRuleA(plat::qstring_to_gbk(w.combSendData->Text()), buf, size);
  });
}
SCRIPT_HOST int script_GetInputWinSelText(char* buf, int size) {
  const auto ra = RA;
  return h::with_window(ra, 0, [&](Tmainfm& w) {
    return CopyRuleA(plat::qstring_to_gbk(w.combSendData->SelText()), buf, size);
  });
}
SCRIPT_HOST int script_GetInputWinLineCount() {
  const auto ra = RA;
  return h::with_window(ra, 0, [&](Tmainfm& w) { return w.combSendData->Lines()->Count(); });
}
SCRIPT_HOST int script_GetInputWinLineStr(char* buf, int size, int index) {
  const auto ra = RA;
  return h::with_window(ra, 0, [&](Tmainfm& w) {
    plat::Strings* lines = w.combSendData->Lines();
    const QString line = index >= 0 && index < lines->Count() ? lines->Get(index) : QString();
    return CopyRuleA(plat::qstring_to_gbk(line), buf, size);
  });
}
SCRIPT_HOST int script_GetCommWinSelText(char* buf, int size) {
  const auto ra = RA;
  return h::with_window(ra, 0, [&](Tmainfm& w) {
    return CopyRuleA(w.LinkTerminal1() ? w.LinkTerminal1()->SelectionText() : std::string(), buf,
                     size);
  });
}
SCRIPT_HOST int script_GetClipboardText(char* buf, int size) {
  return Boundary(0, [&] {
    return CopyRuleA(plat::qstring_to_gbk(QGuiApplication::clipboard()->text()), buf, size);
  });
}

// ---- handles, menus, list views ----

SCRIPT_HOST uint32_t script_GetWinHandle(uint32_t obj) {
  return Boundary(0u, [&]() -> uint32_t {
    plat::Component* c = h::component(obj);
    if (!dynamic_cast<plat::Control*>(c) || h::windowless(c)) return 0;
    return script::ui::HandleOf(c);
  });
}
SCRIPT_HOST uint32_t script_GetFormHandle(uint32_t obj) {
  return Boundary(0u, [&]() -> uint32_t {
    plat::Component* c = h::component(obj);
    return dynamic_cast<plat::Control*>(c) ? script::ui::HandleOf(c) : 0;
  });
}
SCRIPT_HOST uint32_t script_GetAppHandle() {
  return Boundary(0u, [&]() -> uint32_t {
    // The frame window; without one, the first window.
    if (auto* frame = dynamic_cast<plat::Component*>(commwin::Services().frame))
      return script::ui::HandleOf(frame);
    const auto& all = commwin::CommWindows();
    return all.empty() ? 0 : script::ui::HandleOf(all.front());
  });
}
SCRIPT_HOST int script_DragAcceptFiles(uint32_t handle, int accept) {
  return Boundary(0, [&] {
    auto* c = dynamic_cast<plat::Control*>(h::component(handle));
    commwin::FrameHost* f = commwin::Services().frame;
    if (c && f) f->DragAcceptFiles(c, accept != 0);
    return 0;
  });
}
SCRIPT_HOST int script_PopupMenu(uint32_t ppm, int x, int y) {
  return Boundary(0, [&] {
    if (auto* m = dynamic_cast<plat::PopupMenu*>(h::component(ppm))) m->Popup(x, y);
    return 0;
  });
}
SCRIPT_HOST int script_AddMenuItem(uint32_t ppm, uint32_t mi) {
  return Boundary(0, [&] {
    auto* item = dynamic_cast<plat::MenuItem*>(h::component(mi));
    if (!item) return 0;
    if (auto* m = dynamic_cast<plat::Menu*>(h::component(ppm))) m->Items()->Add(item);
    else if (auto* parent = dynamic_cast<plat::MenuItem*>(h::component(ppm))) parent->Add(item);
    return 0;
  });
}
SCRIPT_HOST int script_SetMenuItemText(int idx, const char* text) {
  const auto ra = RA;
  return h::with_window(ra, 0, [&](auto& w) -> int {
    if constexpr (requires { w.ppmTerminal; }) {
      int n = 0;
      for (plat::MenuItem* item : w.TerminalScriptItems())
        if (item->Tag == idx + 10000) {
          item->SetCaption(h::qtext(text));
          item->SetVisible(true);
          ++n;
        }
      return n ? 1 : 0;
    } else {
      return h::unavailable(w, "终端菜单");
    }
  });
}

namespace commwin::hostfn {
plat::ListView* list_view(uint32_t obj) { return dynamic_cast<plat::ListView*>(component(obj)); }
QString cell(plat::ListItem* item, int column) {
  return column < 0 ? item->Caption() : item->SubItem(column);
}
}  // namespace commwin::hostfn

SCRIPT_HOST int script_AddListViewColumn(uint32_t obj, const char* s, int wd) {
  return Boundary(0, [&] {
    if (auto* lv = h::list_view(obj)) lv->AddColumn(h::qtext(s), wd);
    return 0;
  });
}
SCRIPT_HOST int script_SetListViewItem(uint32_t obj, int idx, int idx1, const char* s) {
  return Boundary(0, [&] {
    plat::ListView* lv = h::list_view(obj);
    if (!lv || idx < 0 || idx >= lv->ItemCount()) return 0;
    plat::ListItem* item = lv->Items(idx);
    if (idx1 < 0) item->SetCaption(h::qtext(s));
    else item->SetSubItem(idx1, h::qtext(s));
    return 0;
  });
}
SCRIPT_HOST int script_GetListViewItem(uint32_t obj, int idx, int idx1, char* buf, int size) {
  return Boundary(0, [&] {
    plat::ListView* lv = h::list_view(obj);
    QString t;
    if (lv && idx >= 0 && idx < lv->ItemCount()) t = h::cell(lv->Items(idx), idx1);
    return CopyRuleA(plat::qstring_to_gbk(t), buf, size);
  });
}
SCRIPT_HOST int script_GetListViewItemCount(uint32_t obj) {
  return Boundary(0, [&] {
    plat::ListView* lv = h::list_view(obj);
    return lv ? lv->ItemCount() : 0;
  });
}
SCRIPT_HOST int script_GetListViewItemIndex(uint32_t obj) {
  return Boundary(-1, [&] {
    plat::ListView* lv = h::list_view(obj);
    return lv ? lv->ItemIndex() : -1;
  });
}
SCRIPT_HOST int script_DelListViewItem(uint32_t obj, int idx) {
  return Boundary(0, [&] {
    plat::ListView* lv = h::list_view(obj);
    if (lv && idx >= 0 && idx < lv->ItemCount()) lv->DeleteItem(idx);
    return 0;
  });
}
// No Flash control exists here: its movie has no size.
SCRIPT_HOST int script_GetFlashMovieWidth(uint32_t) { return 0; }
SCRIPT_HOST int script_GetFlashMovieHeight(uint32_t) { return 0; }

// ---- extension tree ----

#define TREE_CALL(ret, name, params, expr)                                    \
  SCRIPT_HOST ret script_##name params {                                      \
    const auto ra = RA;                                                       \
    return h::with_window(ra, ret(0), [&](auto& w) -> ret {                   \
      if constexpr (requires { w.dxInspector1; }) {                           \
        return ret(expr);                                                     \
      } else {                                                                \
        return ret(h::unavailable(w, "扩展"));                                \
      }                                                                       \
    });                                                                       \
  }

TREE_CALL(int, ClearTreeNode, (), (w.ClearInspectorRows(), 1))
TREE_CALL(uint32_t, AddButtonTreeNode, (uint32_t parent, const char* text, int),
          w.AddInspectorCategory(parent, h::qtext(text)))
TREE_CALL(uint32_t, AddSpinTreeNode, (uint32_t parent, const char* text, int v, int lo, int hi),
          w.AddInspectorSpin(parent, h::qtext(text), v, lo, hi))
TREE_CALL(uint32_t, AddCheckTreeNode, (uint32_t parent, const char* text, int v),
          w.AddInspectorCheck(parent, h::qtext(text), v))
TREE_CALL(uint32_t, AddTextTreeNode, (uint32_t parent, const char* text, const char* v),
          w.AddInspectorText(parent, h::qtext(text), h::qtext(v)))
TREE_CALL(int, SetTreeNodeValue, (uint32_t node, const char* s),
          (w.SetInspectorRowValue(node, h::qtext(s)), 1))
TREE_CALL(int, SetTreeNodeCaption, (uint32_t node, const char* s),
          (w.SetInspectorRowCaption(node, h::qtext(s)), 1))
TREE_CALL(int, SetTreeNodeBkColor, (uint32_t node, int cl), (w.SetInspectorRowColor(node, cl), 0))
TREE_CALL(int, ExplandAllTreeNode, (), (w.ExpandInspectorRows(), 1))
TREE_CALL(uint32_t, GetNextNode, (uint32_t node), w.InspectorNextRow(node))
TREE_CALL(uint32_t, GetNextSibing, (uint32_t node), w.InspectorNextSibling(node))
TREE_CALL(uint32_t, GetPrevSibling, (uint32_t node), w.InspectorPrevSibling(node))
TREE_CALL(uint32_t, GetFirstChild, (uint32_t node), w.InspectorFirstChild(node))
TREE_CALL(uint32_t, GetNodeParent, (uint32_t node), w.InspectorParent(node))

// AddPickTreeNode(parent, caption, value, choice1, ..., NULL).
SCRIPT_HOST uint32_t script_AddPickTreeNode(uint32_t parent, const char* text, const char* val,
                                            ...) {
  const auto ra = RA;
  QStringList choices;
  va_list ap;
  va_start(ap, val);
  for (int i = 0; i < 256; ++i) {
    const char* s = va_arg(ap, const char*);
    if (!s) break;
    choices << h::qtext(s);
  }
  va_end(ap);
  return h::with_window(ra, 0u, [&](auto& w) -> uint32_t {
    if constexpr (requires { w.dxInspector1; }) {
      return w.AddInspectorPick(parent, h::qtext(text), h::qtext(val), choices);
    } else {
      return uint32_t(h::unavailable(w, "扩展"));
    }
  });
}

namespace commwin::hostfn {
// Copy rule B: shorter than size: the text and its zero, length + 1; else size
// bytes without a zero; nothing for an empty text, a null buffer or size <= 0.
int copy_rule_b(const std::string& text, char* buf, int size) {
  if (!buf || size <= 0 || text.empty()) return 0;
  if (text.size() < size_t(size)) {
    memcpy(buf, text.c_str(), text.size() + 1);
    return int(text.size()) + 1;
  }
  memcpy(buf, text.data(), size_t(size));
  return size;
}
}  // namespace commwin::hostfn

TREE_CALL(int, GetTreeNodeValue, (uint32_t node, char* buf, int len),
          h::copy_rule_b(plat::qstring_to_gbk(w.GetInspectorRowValue(node)), buf, len))
TREE_CALL(int, GetTreeNodeCaption, (uint32_t node, char* buf, int len),
          h::copy_rule_b(plat::qstring_to_gbk(w.GetInspectorRowCaption(node)), buf, len))

// ---- protocol trees ----

#define PROTOCOL_CALL(ret, name, params, expr)                                \
  SCRIPT_HOST ret script_##name params {                                      \
    const auto ra = RA;                                                       \
    return h::with_window(ra, ret(0), [&](auto& w) -> ret {                   \
      if constexpr (requires { w.ShowProtocolPage(); }) {                     \
        return ret(expr);                                                     \
      } else {                                                                \
        return ret(h::unavailable(w, "协议分析"));                            \
      }                                                                       \
    });                                                                       \
  }

PROTOCOL_CALL(uint32_t, AddPrtclDetailNode, (uint32_t node, const char* text, int start, int len),
              w.AddProtocolDetailNode(node, h::qtext(text), start, len))
PROTOCOL_CALL(uint32_t, AddPrtclDataNode,
              (uint32_t node, const char* text, const uint8_t* data, int len, int),
              w.AddProtocolDataNode(node, h::qtext(text), data, len))
PROTOCOL_CALL(int, ClearProtocolTree, (), (w.ClearProtocolTrees(), 1))

// ---- hexadecimal editor ----

namespace commwin::hostfn {
// The editor holds at most INT_MAX bytes; a growth past it is refused.
bool fits(int64_t end) { return end >= 0 && end <= int64_t(INT_MAX); }
}  // namespace commwin::hostfn

SCRIPT_HOST int script_HexEditorLoadFromFile(const char* name) {
  const auto ra = RA;
  return h::with_window(ra, 0, [&](Tmainfm& w) {
    return w.MPHexEditor->LoadFromFile(h::qtext(name)) ? 1 : 0;
  });
}
SCRIPT_HOST int script_SetHexEditorDat(int idx, int dat) {
  const auto ra = RA;
  return h::with_window(ra, 0, [&](Tmainfm& w) {
    if (idx < 0 || !h::fits(int64_t(idx) + 1)) return 0;
    w.MPHexEditor->SetByte(idx, uint8_t(dat));
    w.MPHexEditor->Invalidate();
    return 0;
  });
}
SCRIPT_HOST int script_SetHexEditorDataList(int idx, const uint8_t* dat, int count) {
  const auto ra = RA;
  return h::with_window(ra, 0, [&](Tmainfm& w) {
    if (idx < 0 || count < 0 || !dat || !h::fits(int64_t(idx) + int64_t(count))) return 0;
    w.MPHexEditor->WriteBytes(idx, QByteArray(reinterpret_cast<const char*>(dat), count));
    w.MPHexEditor->Invalidate();
    return 0;
  });
}
SCRIPT_HOST int script_SetHexEditorSelection(int start, int count) {
  const auto ra = RA;
  return h::with_window(ra, 0, [&](Tmainfm& w) {
    if (start < 0 || start > w.MPHexEditor->DataSize()) return 0;
    w.MPHexEditor->SetSelection(start, count);
    return 0;
  });
}
SCRIPT_HOST int script_GetHexEditorDat(int idx) {
  const auto ra = RA;
  return h::with_window(ra, 0, [&](Tmainfm& w) {
    if (idx < 0 || idx >= w.MPHexEditor->DataSize()) return 0;
    return int(w.MPHexEditor->Byte(idx));
  });
}

// ---- utilities of the desktop ----

SCRIPT_HOST int script_GetFileName(char* buf, int size, const char* filter) {
  const auto ra = RA;
  return h::with_window(ra, 0, [&](Tmainfm& w) {
    const QString name = QFileDialog::getOpenFileName(w.Widget(), QString(), QString(),
                                                      h::dialog_filter(h::qtext(filter)));
    return CopyRuleA(plat::qstring_to_gbk(name), buf, size);
  });
}

SCRIPT_HOST int script_PlayWave(const char* name) {
  const auto ra = RA;
  return h::with_window(ra, 0, [&](Tmainfm& w) {
    w.RequestPlayWav(h::qtext(name));
    return 1;
  });
}

// ShellExecute(window, verb, file, parameters, folder, show): a program with
// its parameters as an argument vector, any other file or a folder with its
// associated program; > 32 when started, else the error number.
SCRIPT_HOST int script_ShellExecute(uint32_t, const char* verb, const char* file,
                                    const char* params, const char* dir, int) {
  return Boundary(2, [&] {
    const std::string f = plat::to_slashes(plat::gbk_decode(h::text_of(file)));
    const std::string d = plat::to_slashes(plat::gbk_decode(h::text_of(dir)));
    if (f.empty()) return 2;
    const std::string v = h::text_of(verb);
    std::string path = f;
    if (!d.empty() && f[0] != '/') path = d + "/" + f;
    plat::ShellResult r;
    const bool program = access(path.c_str(), X_OK) == 0 && !QFileInfo(QString::fromStdString(path)).isDir();
    if ((v.empty() || v == "open") && (program || f.find('/') == std::string::npos) &&
        (program || !QFileInfo::exists(QString::fromStdString(path)))) {
      r = plat::start_program(program ? path : f,
                              plat::split_command_line(plat::gbk_decode(h::text_of(params))), d);
    } else {
      r = plat::open_with_associated(path);
    }
    if (r) return 33;
    return r.error > 0 && r.error <= 32 ? r.error : 2;
  });
}

// ---- the table ----

namespace commwin {

namespace {

#define HOST(name, fn, main_only) {name, reinterpret_cast<const void*>(&fn), main_only}

// The window-bound names, in the table's order of the interface.
std::vector<script::HostSymbol> window_functions() {
  return {
      HOST("printf", script_printf, false),
      HOST("PrintfToCommWin", script_PrintfToCommWin, false),
      HOST("PrintToCommWin", script_PrintToCommWin, false),
      HOST("ClearOutputWin", script_ClearOutputWin, false),
      HOST("ClearCommWin", script_ClearCommWin, false),
      HOST("SetFocusToCommWin", script_SetFocusToCommWin, false),
      HOST("ShowMessage", script_ShowMessage, false),
      HOST("SendByte", script_SendByte, false),
      HOST("SendByteThrougWin", script_SendByteThrougWin, true),
      HOST("SendString", script_SendString, false),
      HOST("SendStringThrougWin", script_SendStringThrougWin, true),
      HOST("SendBuffer", script_SendBuffer, false),
      HOST("SendBufferThrougWin", script_SendBufferThrougWin, true),
      HOST("SendHexString", script_SendHexString, false),
      HOST("SendHexStringThrougWin", script_SendHexStringThrougWin, true),
      HOST("SendUdpBuffer", script_SendUdpBuffer, false),
      HOST("SetParity", script_SetParity, true),
      HOST("ReopenComPort", script_ReopenComPort, true),
      HOST("ZModemSendFile", script_ZModemSendFile, false),
      HOST("GetGuiWin", script_GetGuiWin, false),
      HOST("ShowVclWin", script_ShowVclWin, false),
      HOST("ShowOutputWin", script_ShowOutputWin, false),
      HOST("HideVclWin", script_HideVclWin, false),
      HOST("HideOutputWin", script_HideOutputWin, false),
      HOST("CloseVclWin", script_CloseVclWin, false),
      HOST("ClearVclControls", script_ClearVclControls, false),
      HOST("AutoSetVclWinWidth", script_AutoSetVclWinWidth, true),
      HOST("AutoSetVclWinHeight", script_AutoSetVclWinHeight, true),
      HOST("AutoSetVclWinSize", script_AutoSetVclWinSize, true),
      HOST("ShowProtocolWin", script_ShowProtocolWin, false),
      HOST("ShowCodeWin", script_ShowCodeWin, false),
      HOST("CloseCodeWin", script_CloseCodeWin, false),
      HOST("OpenInputWin", script_OpenInputWin, false),
      HOST("CloseInputWin", script_CloseInputWin, false),
      HOST("CloseOutputWin", script_CloseInputWin, false),
      HOST("ShowLeftTools", script_ShowLeftTools, false),
      HOST("HideLeftTools", script_HideLeftTools, false),
      HOST("ShowLeftToolPage", script_ShowLeftToolPage, false),
      HOST("ShowRightTools", script_ShowRightTools, false),
      HOST("HideRightTools", script_HideRightTools, false),
      HOST("ShowTerminalWin", script_ShowTerminalWin, false),
      HOST("HideTerminalWin", script_HideTerminalWin, false),
      HOST("ShowDispMode", script_ShowDispMode, false),
      HOST("SetLayoutMode", script_SetLayoutMode, false),
      HOST("NewCommWin", script_NewCommWin, false),
      HOST("SetCommType", script_SetCommType, false),
      HOST("Update", script_Update, false),
      HOST("Invalidate", script_Invalidate, false),
      HOST("InvalidateImgRect", script_InvalidateImgRect, false),
      HOST("GetInputWinText", script_GetInputWinText, false),
      HOST("GetInputWinSelText", script_GetInputWinSelText, false),
      HOST("GetInputWinLineCount", script_GetInputWinLineCount, true),
      HOST("GetInputWinLineStr", script_GetInputWinLineStr, true),
      HOST("GetCommWinSelText", script_GetCommWinSelText, false),
      HOST("GetClipboardText", script_GetClipboardText, false),
      HOST("GetWinHandle", script_GetWinHandle, false),
      HOST("GetFormHandle", script_GetFormHandle, false),
      HOST("GetAppHandle", script_GetAppHandle, false),
      HOST("DragAcceptFiles", script_DragAcceptFiles, false),
      HOST("PopupMenu", script_PopupMenu, false),
      HOST("AddMenuItem", script_AddMenuItem, false),
      HOST("SetMenuItemText", script_SetMenuItemText, false),
      HOST("AddListViewColumn", script_AddListViewColumn, false),
      HOST("SetListViewItem", script_SetListViewItem, false),
      HOST("GetListViewItem", script_GetListViewItem, false),
      HOST("GetListViewItemCount", script_GetListViewItemCount, false),
      HOST("GetListViewItemIndex", script_GetListViewItemIndex, false),
      HOST("DelListViewItem", script_DelListViewItem, false),
      HOST("GetFlashMovieWidth", script_GetFlashMovieWidth, true),
      HOST("GetFlashMovieHeight", script_GetFlashMovieHeight, true),
      HOST("ClearTreeNode", script_ClearTreeNode, false),
      HOST("AddButtonTreeNode", script_AddButtonTreeNode, false),
      HOST("AddSpinTreeNode", script_AddSpinTreeNode, false),
      HOST("AddCheckTreeNode", script_AddCheckTreeNode, false),
      HOST("AddTextTreeNode", script_AddTextTreeNode, false),
      HOST("AddPickTreeNode", script_AddPickTreeNode, false),
      HOST("GetTreeNodeValue", script_GetTreeNodeValue, false),
      HOST("GetTreeNodeCaption", script_GetTreeNodeCaption, false),
      HOST("SetTreeNodeValue", script_SetTreeNodeValue, false),
      HOST("SetTreeNodeCaption", script_SetTreeNodeCaption, false),
      HOST("SetTreeNodeBkColor", script_SetTreeNodeBkColor, false),
      HOST("ExplandAllTreeNode", script_ExplandAllTreeNode, false),
      HOST("GetNextNode", script_GetNextNode, false),
      HOST("GetNextSibing", script_GetNextSibing, false),
      HOST("GetPrevSibling", script_GetPrevSibling, false),
      HOST("GetFirstChild", script_GetFirstChild, false),
      HOST("GetNodeParent", script_GetNodeParent, false),
      HOST("AddPrtclDetailNode", script_AddPrtclDetailNode, false),
      HOST("AddPrtclDataNode", script_AddPrtclDataNode, false),
      HOST("ClearProtocolTree", script_ClearProtocolTree, false),
      HOST("HexEditorLoadFromFile", script_HexEditorLoadFromFile, false),
      HOST("SetHexEditorDat", script_SetHexEditorDat, false),
      HOST("SetHexEditorDataList", script_SetHexEditorDataList, false),
      HOST("SetHexEditorSelection", script_SetHexEditorSelection, false),
      HOST("GetHexEditorDat", script_GetHexEditorDat, false),
      HOST("ShellExecute", script_ShellExecute, true),
      HOST("GetFileName", script_GetFileName, false),
      HOST("PlayWave", script_PlayWave, false),
  };
}

}  // namespace

void RegisterHostFunctions() {
  static bool done = false;
  if (done) return;
  done = true;
  script::ui::RegisterControlFactory();
  script::RegisterHostUtilities();
  script::RegisterHostSymbols(window_functions());
}

std::vector<std::string> HostFunctionNames(bool pre) {
  const size_t captures = pre ? 0 : script::CaptureSymbols().size();
  std::vector<std::string> out;
  const auto table = script::HostTable(pre);
  for (size_t i = captures; i < table.size(); ++i) out.push_back(table[i].name);
  return out;
}

}  // namespace commwin
