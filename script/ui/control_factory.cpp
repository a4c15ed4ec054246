#include "script/ui/control_factory.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <any>
#include <cctype>
#include <cmath>
#include <cstdarg>
#include <functional>
#include <map>
#include <memory>

#include "platform/text/gbk.h"
#include "platform/text/gbk_qt.h"
#include "platform/ui/controls.h"
#include "script/handles.h"
#include "script/host_entry.h"
#include "script/host_table.h"
#include "script/script_calls.h"
#include "script/tcc_host.h"

namespace script::ui {

const char* const kNoFlashFeature = "Flash 播放器控件";

namespace {

using plat::Component;
using plat::Control;

std::string lower(std::string s) {
  for (char& c : s) c = char(tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string utf8_of(const char* gbk) { return gbk ? plat::gbk_decode(gbk) : std::string(); }
QString qtext_of(const char* gbk) { return gbk ? plat::gbk_to_qstring(gbk) : QString(); }

const char* text_word(uint64_t w) {
  return IsNumberWord(w) ? nullptr : reinterpret_cast<const char*>(uintptr_t(w));
}

// The components a script may act on (a window's handle names no control).
constexpr uint32_t kComponentKinds =
    KindBit(HandleKind::Form) | KindBit(HandleKind::Control) | KindBit(HandleKind::Menu) |
    KindBit(HandleKind::Timer) | KindBit(HandleKind::Other);
Component* component_of(uint32_t handle) { return HandleComponent(handle, kComponentKinds); }

// A text result: into buf with its terminating zero when shorter than buflen,
// else its first buflen bytes; nothing for a null buf or buflen <= 0. The
// result is buf's address.
int64_t text_result(const std::string& utf8, char* buf, int buflen) {
  const std::string gbk = plat::gbk_encode(utf8);
  if (buf && buflen > 0) {
    const size_t n = std::min(gbk.size() + 1, size_t(buflen));
    memcpy(buf, gbk.c_str(), n);
  }
  return int64_t(uintptr_t(buf));
}

// ---- kinds ----

struct Kind {
  const char* name;
  const char* class_name;
  std::function<Component*(Component* owner)> make;
};

template <class T>
std::function<Component*(Component*)> maker() {
  return [](Component* owner) -> Component* { return new T(owner); };
}

const std::vector<Kind>& kinds() {
  static const std::vector<Kind> table = {
      {"form", "TForm", maker<plat::Form>()},
      {"button", "TcxButton", maker<plat::Button>()},
      {"trackbar", "TTrackBar", maker<plat::TrackBar>()},
      {"speedbutton", "TSpeedButton", maker<plat::SpeedButton>()},
      {"popupmenu", "TPopupMenu", maker<plat::PopupMenu>()},
      {"menuitem", "TMenuItem", maker<plat::MenuItem>()},
      {"label", "TcxLabel",
       [](Component* owner) -> Component* {
         auto* l = new plat::Label(owner);
         l->SetAutoSize(false);
         l->SetLayout(plat::tlCenter);
         return l;
       }},
      {"edit", "TcxTextEdit", maker<plat::Edit>()},
      {"panel", "TPanel", maker<plat::Panel>()},
      {"memo", "TMemo", maker<plat::Memo>()},
      {"scrollbox", "TScrollBox", maker<plat::ScrollBox>()},
      {"paintbox", "TPaintBox", maker<plat::PaintBox>()},
      {"checkbox", "TcxCheckBox", maker<plat::CheckBox>()},
      {"radiobutton", "TcxRadioButton", maker<plat::RadioButton>()},
      {"listbox", "TListBox", maker<plat::ListBox>()},
      {"spinedit", "TcxSpinEdit", maker<plat::SpinEdit>()},
      {"image", "TImage", maker<plat::Image>()},
      {"pagecontrol", "TPageControl", maker<plat::PageControl>()},
      {"tabsheet", "TTabSheet", maker<plat::TabSheet>()},
      {"listview", "TListView",
       [](Component* owner) -> Component* {
         auto* v = new plat::ListView(owner);
         v->SetRowSelect(true);
         return v;
       }},
      {"progressbar", "TProgressBar", maker<plat::ProgressBar>()},
      {"combobox", "TcxComboBox", maker<plat::ComboBox>()},
      {"timer", "TTimer", maker<plat::Timer>()},
  };
  return table;
}

const Kind* find_kind(const std::string& name) {
  const std::string n = lower(name);
  for (const Kind& k : kinds())
    if (n == k.name) return &k;
  return nullptr;
}

// ---- bindings ----

// One per bound (component, event): the control's handler reaches the
// binding through it, so binding the event again swaps the binding and keeps
// the handler that may be running.
struct Cell {
  std::shared_ptr<Binding> current;
};
std::map<std::pair<uint64_t, std::string>, std::weak_ptr<Cell>>& cells() {
  static std::map<std::pair<uint64_t, std::string>, std::weak_ptr<Cell>> m;
  return m;
}
// The one generic binding of a component (last bound wins).
std::map<uint64_t, std::weak_ptr<Binding>>& generic_bindings() {
  static std::map<uint64_t, std::weak_ptr<Binding>> m;
  return m;
}

// Calls the binding's function; the cell is copied first, so the handler
// that calls may be replaced while the script runs.
bool call_binding(const std::shared_ptr<Cell>& cell_ref, uint64_t a0, uint64_t a1 = 0,
                  uint64_t a2 = 0, uint64_t a3 = 0, uint64_t a4 = 0, uint64_t a5 = 0) {
  const std::shared_ptr<Cell> cell = cell_ref;
  const std::shared_ptr<Binding> b = cell->current;
  if (!b || !b->live || !HostAlive(b->host)) return false;
  return b->host->Call(b->fn, a0, a1, a2, a3, a4, a5, true);
}

uint64_t P(const void* p) { return uint64_t(uintptr_t(p)); }

enum class Template { Notify, KeyPress, Key, MouseMove, Mouse, Wheel, Close, Generic, None };

Template template_of(const std::string& lname, plat::EventSig sig) {
  if (lname == "onclick" || lname == "ondblclick") return Template::Notify;
  if (lname == "onkeypress") return Template::KeyPress;
  if (lname == "onkeydown" || lname == "onkeyup") return Template::Key;
  if (lname == "onmousemove") return Template::MouseMove;
  if (lname == "onmousedown" || lname == "onmouseup") return Template::Mouse;
  if (lname == "onmousewheel") return Template::Wheel;
  if (lname == "onclose") return Template::Close;
  // Other events are called as fn(Sender): only those that pass Sender alone.
  return sig == plat::EventSig::Notify ? Template::Generic : Template::None;
}

std::any handler_for(Template t, const std::shared_ptr<Cell>& cell) {
  switch (t) {
    case Template::Notify:
    case Template::Generic:
      return plat::NotifyEvent([cell](Component* s) { call_binding(cell, HandleOf(s)); });
    case Template::KeyPress:
      return plat::KeyPressEvent([cell](Component* s, char16_t& key) {
        int32_t v = int32_t(key);
        if (call_binding(cell, HandleOf(s), P(&v))) key = char16_t(v);
      });
    case Template::Key:
      return plat::KeyEvent([cell](Component* s, uint16_t& key, plat::ShiftState shift) {
        int32_t v = int32_t(key);
        if (call_binding(cell, HandleOf(s), P(&v), uint32_t(shift))) key = uint16_t(v);
      });
    case Template::MouseMove:
      return plat::MouseMoveEvent([cell](Component* s, plat::ShiftState shift, int x, int y) {
        call_binding(cell, HandleOf(s), uint32_t(shift), uint32_t(x), uint32_t(y));
      });
    case Template::Mouse:
      return plat::MouseEvent(
          [cell](Component* s, plat::MouseButton b, plat::ShiftState shift, int x, int y) {
            call_binding(cell, HandleOf(s), uint32_t(b), uint32_t(shift), uint32_t(x),
                         uint32_t(y));
          });
    case Template::Wheel:
      return plat::MouseWheelEvent([cell](Component* s, plat::ShiftState shift, int delta,
                                          QPoint pos, bool& handled) {
        int32_t xy[2] = {pos.x(), pos.y()};
        int32_t h = handled ? 1 : 0;
        if (call_binding(cell, HandleOf(s), uint32_t(shift), uint32_t(delta), P(xy), P(&h)))
          handled = h != 0;
      });
    case Template::Close:
      return plat::CloseEvent([cell](Component* s, plat::TCloseAction& action) {
        int32_t a = int32_t(action);
        if (call_binding(cell, 0, HandleOf(s), P(&a)) && a >= plat::caNone && a <= plat::caMinimize)
          action = plat::TCloseAction(a);
      });
    default: return std::any();
  }
}

void show_box(const char* utf8) { WindowCalls().ShowMessage(QString::fromUtf8(utf8)); }

// ---- properties ----

Ttcc* host_of_window(Component* window) { return window ? WindowCalls().MainHost(window) : nullptr; }

bool inside_code(const Ttcc* host, uint64_t fn) {
  if (!host || !host->CodeBlock || IsNumberWord(fn)) return false;
  const auto start = uintptr_t(host->CodeBlock);
  return start <= fn && fn - start < uintptr_t(host->CodeSize);
}

bool is_font_prop(const plat::PropInfo& p) { return lower(p.name) == "font"; }

void set_published(Component* c, const plat::PropInfo& p, uint64_t value, Ttcc* caller) {
  const char* text = text_word(value);
  switch (p.kind) {
    case plat::PropKind::Integer:
      plat::SetPropOrd(*c, p.name, WordNumber(value));
      break;
    case plat::PropKind::Boolean:
      if (!text) plat::SetPropOrd(*c, p.name, WordNumber(value) != 0 ? 1 : 0);
      break;
    case plat::PropKind::Enumeration:
      // An address names the enumerator (any case); a number is the ordinal.
      if (text) plat::SetPropText(*c, p.name, utf8_of(text));
      else plat::SetPropOrd(*c, p.name, WordNumber(value));
      break;
    case plat::PropKind::Set:
      if (text) plat::SetPropText(*c, p.name, utf8_of(text));
      break;
    case plat::PropKind::String:
      if (text) plat::SetPropText(*c, p.name, utf8_of(text));
      break;
    case plat::PropKind::Object:
      if (IsNumberWord(value)) {
        Component* o = component_of(uint32_t(value));
        if (o || uint32_t(value) == 0) plat::SetPropObject(*c, p.name, o);
      }
      break;
    case plat::PropKind::Method:
      // The function must lie in the calling script's code.
      if (inside_code(caller, value))
        BindScriptEvent(caller, *c, p.name, reinterpret_cast<void*>(uintptr_t(value)));
      break;
    default:  // character, float, 64-bit: not set
      break;
  }
}

// Names that are not published but understood.
void set_understood(Component* c, const std::string& lname, uint64_t value, bool pairList) {
  const char* text = text_word(value);
  if (lname == "text") {
    if (auto* m = dynamic_cast<plat::Memo*>(c); m && text) m->Lines()->SetText(qtext_of(text));
  } else if (lname == "pagecontrol") {
    if (auto* t = dynamic_cast<plat::TabSheet*>(c); t && IsNumberWord(value))
      if (auto* pc = dynamic_cast<plat::PageControl*>(component_of(uint32_t(value))))
        t->SetPageControl(pc);
  } else if (lname == "color") {
    if (auto* l = dynamic_cast<plat::Label*>(c)) l->SetColor(plat::TColor(WordNumber(value)));
  } else if (lname == "font") {
    if (auto* l = dynamic_cast<plat::Label*>(c); l && text) {
      plat::FontSpec f = l->Font();
      f.Name = qtext_of(text);
      l->SetFont(f);
    }
  } else if (lname == "itemindex") {
    if (auto* cb = dynamic_cast<plat::ComboBox*>(c)) cb->SetItemIndex(WordNumber(value));
  } else if (lname == "style" && pairList) {
    if (auto* cb = dynamic_cast<plat::ComboBox*>(c); cb && text && lower(text) == "csdropdownlist")
      cb->SetStyle(plat::csDropDownList);
  }
}

// ---- pair lists ----

// A name whose first 51 bytes (up to its zero) are all between 32 and 128.
bool plain_name(const char* name) {
  for (int i = 0; i < 51 && name[i]; ++i) {
    const auto b = static_cast<unsigned char>(name[i]);
    if (b < 32 || b > 128) return false;
  }
  return true;
}

// Applies pairs up to a NULL name; false when a name ended the list.
bool apply_pairs(Component* c, va_list ap, Component* window, Ttcc* caller) {
  for (;;) {
    const auto name_word = va_arg(ap, uint64_t);
    if (name_word == 0) return true;
    const char* name = text_word(name_word);
    if (!name || !plain_name(name)) return false;
    const auto value = va_arg(ap, uint64_t);
    if (c) SetComponentProperty(c, name, value, window, caller, true);
  }
}

Component* window_of_caller(uintptr_t ra) { return WindowCalls().ScriptOwnerWindow(ra); }

void placeholder_step(Component* window) {
  if (!window) return;
  Component* area = WindowCalls().ExtensionArea(window);
  WindowCalls().ShowExtensionPlaceholder(window, !area || area->ComponentCount() == 0);
}

uint32_t create_component(Component* window, uint32_t parent, const char* kind, bool steps) {
  // 1. The window: the caller's, else the one of the property list.
  if (!window) window = Component::FromId(g_property_list_window);
  Component* p = component_of(parent);
  if (parent != 0 && !p) return 0;  // a dead parent or one of another kind
  // 2. The second script area brings its page to the front.
  if (steps && window && p && p == WindowCalls().UserGuiArea(window))
    WindowCalls().ShowUserGuiPage(window);
  // 3, 4.
  Component* c = CreateByKind(window, p, kind ? std::string(kind) : std::string());
  // 5.
  if (steps) placeholder_step(window);
  return HandleOf(c);
}

}  // namespace

void SetPropertyListWindow(Component* window) {
  g_property_list_window = window ? window->Id() : 0;
}

uint32_t HandleOf(const Component* c) {
  if (!c) return 0;
  HandleKind k = HandleKind::Other;
  if (dynamic_cast<const plat::Form*>(c)) k = HandleKind::Form;
  else if (dynamic_cast<const Control*>(c)) k = HandleKind::Control;
  else if (dynamic_cast<const plat::Timer*>(c)) k = HandleKind::Timer;
  else if (dynamic_cast<const plat::MenuItem*>(c) || dynamic_cast<const plat::Menu*>(c))
    k = HandleKind::Menu;
  return MakeHandle(k, c->Id());
}

uint32_t WindowHandle(const Component* window) {
  return window ? MakeHandle(HandleKind::Window, window->Id()) : 0;
}

Component* CreateByKind(Component* window, Component* parent, const std::string& kind) {
  const std::string k = lower(kind);
  if (k == "shockwaveflash") {
    // No Flash runtime here.
    WindowCalls().FeatureUnavailable(window, QString::fromUtf8(kNoFlashFeature));
    return nullptr;
  }
  const Kind* kd = find_kind(k);
  if (!kd) return nullptr;
  Component* c = kd->make(parent);
  c->SetClassName(kd->class_name);
  auto* ctl = dynamic_cast<Control*>(c);
  auto* parent_ctl = dynamic_cast<Control*>(parent);
  // Placed into the parent unless it is a timer or a menu, or the parent is
  // the application.
  if (ctl && parent_ctl) ctl->SetParent(parent_ctl);
  if (auto* f = dynamic_cast<plat::Form*>(c)) {
    f->OnClose = [](Component* s, plat::TCloseAction& action) {
      int a = int(action);
      CloseScriptForm(s, a);
      action = plat::TCloseAction(a);
    };
    if (Ttcc* main = host_of_window(window)) main->AddForm(f->Id());
  }
  return c;
}

void SetComponentProperty(Component* c, const std::string& name, uint64_t value, Component*,
                          Ttcc* caller, bool pairList) {
  if (!c) return;
  try {
    if (const plat::PropInfo* p = plat::FindProp(*c, name)) {
      if (!is_font_prop(*p)) set_published(c, *p, value, caller);
      return;
    }
    set_understood(c, lower(name), value, pairList);
  } catch (...) {
    // Conversion errors leave the property as it was.
  }
}

int64_t GetComponentProperty(Component* c, const std::string& name, char* buf, int buflen) {
  if (!c) return 0;
  const std::string lname = lower(name);
  if (auto* s = dynamic_cast<plat::SpinEdit*>(c); s && lname == "value") return s->Value();
  if (const plat::PropInfo* p = plat::FindProp(*c, name)) {
    switch (p->kind) {
      case plat::PropKind::Integer:
      case plat::PropKind::Char:
      case plat::PropKind::Boolean:
        return int64_t(int32_t(plat::GetPropOrd(*c, p->name).value_or(0)));
      case plat::PropKind::Float:
        return int64_t(int32_t(plat::GetPropOrd(*c, p->name).value_or(0)));
      case plat::PropKind::Int64:
        return int64_t(uint32_t(plat::GetPropOrd(*c, p->name).value_or(0)));
      case plat::PropKind::Enumeration:
      case plat::PropKind::Set:
      case plat::PropKind::String:
        return text_result(plat::GetPropText(*c, p->name).value_or(std::string()), buf, buflen);
      case plat::PropKind::Object:
        return HandleOf(plat::GetPropObject(*c, p->name).value_or(nullptr));
      case plat::PropKind::Method: {
        const plat::PropInfo* fp = plat::FindProp(*c, p->name + "_FunctionName");
        if (fp && fp->kind == plat::PropKind::String)
          return text_result(plat::GetPropText(*c, fp->name).value_or(std::string()), buf, buflen);
        return 0;
      }
    }
    return 0;
  }
  if (lname == "text") {
    if (auto* m = dynamic_cast<plat::Memo*>(c))
      return text_result(m->Lines()->Text().toStdString(), buf, buflen);
  } else if (lname == "itemindex") {
    if (auto* cb = dynamic_cast<plat::ComboBox*>(c)) return cb->ItemIndex();
  } else if (lname == "parent") {
    if (auto* ctl = dynamic_cast<Control*>(c)) return HandleOf(ctl->Parent());
    return 0;
  } else if (lname == "classname") {
    return text_result(c->ClassName(), buf, buflen);
  }
  // "font" (no font objects), "dc" (until the display-script library), others.
  return 0;
}

bool BindScriptEvent(Ttcc* caller, Component& c, const std::string& event, void* fn) {
  if (!HostAlive(caller)) return false;
  const plat::PropInfo* p = plat::FindProp(c, event);
  if (!p || p->kind != plat::PropKind::Method) return false;
  const std::string lname = lower(p->name);
  const Template t = template_of(lname, p->sig);
  if (t == Template::None) return false;
  const auto key = std::make_pair(c.Id(), lname);
  std::shared_ptr<Cell> cell = cells()[key].lock();
  if (cell && (!cell->current || !cell->current->live)) cell.reset();  // unbound since
  // A re-bound event gives its slot back first.
  if (cell) {
    std::shared_ptr<Binding> old = cell->current;
    old->live = false;
    if (HostAlive(old->host)) {
      auto& slot = old->host->Bindings[size_t(std::max(old->slot, 0))];
      if (old->slot >= 0 && slot == old) slot.reset();
    }
    old->slot = -1;
  }
  const int slot = caller->FreeBindingSlot();
  if (slot < 0) {
    show_box("Get code memory error!");
    return false;
  }
  auto b = std::make_shared<Binding>();
  b->host = caller;
  b->component = c.Id();
  b->event = p->name;
  b->fn = fn;
  b->generic = t == Template::Generic;
  b->slot = slot;
  // One generic handler per component: the last bound wins.
  if (b->generic) {
    if (auto prev = generic_bindings()[c.Id()].lock(); prev && prev->live && prev != b &&
                                                       lower(prev->event) != lname) {
      if (HostAlive(prev->host)) prev->host->Unbind(prev);
      else prev->live = false;
    }
    generic_bindings()[c.Id()] = b;
  }
  caller->Bindings[size_t(slot)] = b;
  if (cell) {
    cell->current = b;  // the handler in place stays
    return true;
  }
  cell = std::make_shared<Cell>();
  cell->current = b;
  cells()[key] = cell;
  try {
    plat::SetPropEvent(c, p->name, handler_for(t, cell));
  } catch (...) {
    caller->Unbind(b);
    return false;
  }
  return true;
}

void CloseScriptForm(Component* Sender, int& action) {
  auto* form = dynamic_cast<plat::Form*>(Sender);
  if (!form) return;
  // Timers stop and controls go out of sight now; the form and all it owns
  // are freed once no script call is on the stack (one of them may be the
  // caller).
  for (Component* c : form->Components()) {
    if (auto* t = dynamic_cast<plat::Timer*>(c)) t->SetEnabled(false);
    if (auto* ctl = dynamic_cast<Control*>(c)) ctl->SetVisible(false);
  }
  action = plat::caHide;
  DeleteWhenNoScriptRuns(form->Id());
}

}  // namespace script::ui

// ---- host functions ----

using script::Boundary;
using script::ui::HandleOf;

namespace sui = script::ui;

// CreateComponent(parent, kind): a control or form of the kind, or 0.
SCRIPT_HOST uint32_t script_CreateComponent(uint32_t parent, const char* kind) {
  const auto ra = uintptr_t(__builtin_return_address(0));
  return Boundary<uint32_t>(0, [&] {
    return sui::create_component(sui::window_of_caller(ra), parent, kind, true);
  });
}

// CreateComponentEx(parent, kind, name1, value1, ..., NULL): from a window's
// script only.
SCRIPT_HOST uint32_t script_CreateComponentEx(uint32_t parent, const char* kind, ...) {
  const auto ra = uintptr_t(__builtin_return_address(0));
  va_list ap;
  va_start(ap, kind);
  const uint32_t r = Boundary<uint32_t>(0, [&]() -> uint32_t {
    plat::Component* window = sui::window_of_caller(ra);
    if (!window) return 0;
    script::Ttcc* caller = script::HostOfAddress(ra);
    plat::Component* p = sui::component_of(parent);
    if (p && p == script::WindowCalls().UserGuiArea(window))
      script::WindowCalls().ShowUserGuiPage(window);
    sui::SetPropertyListWindow(window);
    const uint32_t h = sui::create_component(nullptr, parent, kind, false);
    sui::SetPropertyListWindow(nullptr);
    if (!sui::apply_pairs(sui::component_of(h), ap, window, caller)) return h;
    sui::placeholder_step(window);
    return h;
  });
  va_end(ap);
  return r;
}

// SetPropertyList(component, name1, value1, ..., NULL).
SCRIPT_HOST int script_SetPropertyList(uint32_t component, ...) {
  const auto ra = uintptr_t(__builtin_return_address(0));
  va_list ap;
  va_start(ap, component);
  const int r = Boundary(0, [&] {
    plat::Component* window = sui::window_of_caller(ra);
    if (window) sui::apply_pairs(sui::component_of(component), ap, window, script::HostOfAddress(ra));
    return 0;
  });
  va_end(ap);
  return r;
}

// SetProperty(component, name, value) -> 0.
SCRIPT_HOST int script_SetProperty(uint32_t component, const char* name, uint64_t value) {
  const auto ra = uintptr_t(__builtin_return_address(0));
  return Boundary(0, [&] {
    plat::Component* c = sui::component_of(component);
    if (!c || !name) return 0;
    if (auto* s = dynamic_cast<plat::SpinEdit*>(c); s && sui::lower(name) == "value") {
      s->SetValue(script::WordNumber(value));
      return 0;
    }
    sui::SetComponentProperty(c, name, value, sui::window_of_caller(ra), script::HostOfAddress(ra),
                              false);
    return 0;
  });
}

// GetProperty(component, name, buf, buflen): 64 bits; buf's address for texts.
SCRIPT_HOST int64_t script_GetProperty(uint32_t component, const char* name, char* buf,
                                       int buflen) {
  return Boundary<int64_t>(0, [&]() -> int64_t {
    if (!name) return 0;
    return sui::GetComponentProperty(sui::component_of(component), name, buf, buflen);
  });
}

// CreateButton(parent), CreateLabel(parent).
SCRIPT_HOST uint32_t script_CreateButton(uint32_t parent) {
  return Boundary<uint32_t>(0, [&]() -> uint32_t {
    plat::Component* p = sui::component_of(parent);
    return parent != 0 && !p ? 0 : HandleOf(sui::CreateByKind(nullptr, p, "button"));
  });
}
SCRIPT_HOST uint32_t script_CreateLabel(uint32_t parent) {
  return Boundary<uint32_t>(0, [&]() -> uint32_t {
    plat::Component* p = sui::component_of(parent);
    return parent != 0 && !p ? 0 : HandleOf(sui::CreateByKind(nullptr, p, "label"));
  });
}

// StringsAdd(control, text) = AddLineText: 1 when added.
SCRIPT_HOST int script_StringsAdd(uint32_t control, const char* text) {
  return Boundary(0, [&] {
    plat::Component* c = sui::component_of(control);
    const QString t = sui::qtext_of(text);
    if (auto* m = dynamic_cast<plat::Memo*>(c)) m->Lines()->Add(t);
    else if (auto* cb = dynamic_cast<plat::ComboBox*>(c)) cb->Items()->Add(t);
    else if (auto* lb = dynamic_cast<plat::ListBox*>(c)) lb->Items()->Add(t);
    else if (auto* lv = dynamic_cast<plat::ListView*>(c)) {
      plat::ListItem* item = lv->AddItem();
      item->SetCaption(t);
      for (int i = 0; i < lv->ColumnCount(); ++i) item->AddSubItem(QString());
    } else {
      return 0;
    }
    return 1;
  });
}

namespace script::ui {
namespace {
plat::Strings* lines_of(plat::Component* c) {
  if (auto* m = dynamic_cast<plat::Memo*>(c)) return m->Lines();
  if (auto* cb = dynamic_cast<plat::ComboBox*>(c)) return cb->Items();
  if (auto* lb = dynamic_cast<plat::ListBox*>(c)) return lb->Items();
  return nullptr;
}
}  // namespace
}  // namespace script::ui

SCRIPT_HOST int script_GetLineCount(uint32_t control) {
  return Boundary(0, [&] {
    plat::Component* c = sui::component_of(control);
    if (plat::Strings* s = sui::lines_of(c)) return s->Count();
    if (auto* lv = dynamic_cast<plat::ListView*>(c)) return lv->ItemCount();
    return 0;
  });
}

SCRIPT_HOST int script_GetLineText(uint32_t control, int index, char* buf, int size) {
  return Boundary(0, [&] {
    plat::Component* c = sui::component_of(control);
    QString text;
    if (plat::Strings* s = sui::lines_of(c)) {
      if (index < 0 || index >= s->Count()) return 0;
      text = s->Get(index);
    } else if (auto* lv = dynamic_cast<plat::ListView*>(c)) {
      if (index < 0 || index >= lv->ItemCount()) return 0;
      text = lv->Items(index)->Caption();
    } else {
      return 0;
    }
    return script::CopyRuleA(plat::qstring_to_gbk(text), buf, size);
  });
}

// CloseForm(form): CloseForm(0) gives the calling window; else the form leaves
// the window's Forms and gets a close request.
SCRIPT_HOST uint32_t script_CloseForm(uint32_t form) {
  const auto ra = uintptr_t(__builtin_return_address(0));
  return Boundary<uint32_t>(0, [&]() -> uint32_t {
    plat::Component* window = sui::window_of_caller(ra);
    if (!window) return 0;
    if (form == 0) return sui::WindowHandle(window);
    auto* f = dynamic_cast<plat::Form*>(sui::component_of(form));
    if (!f) return 0;
    if (script::Ttcc* main = sui::host_of_window(window)) main->RemoveForm(f->Id());
    QMetaObject::invokeMethod(
        qApp, [id = f->Id()] {
          if (auto* ff = dynamic_cast<plat::Form*>(plat::Component::FromId(id))) ff->Close();
        },
        Qt::QueuedConnection);
    return 1;
  });
}

namespace script::ui {

void RegisterControlFactory() {
  static bool done = false;
  if (done) return;
  done = true;
  auto A = [](auto f) { return reinterpret_cast<const void*>(f); };
  RegisterHostSymbols({
      {"CreateComponent", A(&script_CreateComponent), false},
      {"CreateComponentEx", A(&script_CreateComponentEx), false},
      {"CreateButton", A(&script_CreateButton), false},
      {"CreateLabel", A(&script_CreateLabel), false},
      {"SetProperty", A(&script_SetProperty), false},
      {"SetPropertyList", A(&script_SetPropertyList), false},
      {"GetProperty", A(&script_GetProperty), false},
      {"StringsAdd", A(&script_StringsAdd), false},
      {"AddLineText", A(&script_StringsAdd), true},
      {"GetLineText", A(&script_GetLineText), true},
      {"GetLineCount", A(&script_GetLineCount), true},
      {"CloseForm", A(&script_CloseForm), false},
  });
}

}  // namespace script::ui
