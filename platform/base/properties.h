#pragma once
// Published properties: each kind of component lists its properties by name with
// a type, a getter and a setter, so that properties can be read and written by
// name (the script control factory does so). Names compare regardless of case.
//
// Values are ordinals (integers, Booleans 0/1, enumeration ordinals, set masks,
// colours), texts (UTF-8), objects or event handlers. Every kind can also be
// read and written as text: enumerations by enumerator name, sets as
// "[akTop,akRight]", Booleans as "True"/"False" (or 1/0), integers in decimal,
// colours in decimal or by name ("clRed").
#include <QString>
#include <any>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/component.h"

namespace plat {

enum class PropKind { Integer, Boolean, Enumeration, Set, String, Char, Float, Int64, Object, Method };

// Signature of an event property; the handler passed to SetPropEvent must hold
// the matching std::function type (control.h defines them).
enum class EventSig {
  Notify,      // NotifyEvent
  KeyPress,    // KeyPressEvent
  Key,         // KeyEvent
  MouseMove,   // MouseMoveEvent
  Mouse,       // MouseEvent
  MouseWheel,  // MouseWheelEvent
  Close,       // CloseEvent
  CloseQuery,  // CloseQueryEvent
  Other,       // see the property's documentation
};

struct PropInfo {
  std::string name;
  PropKind kind = PropKind::Integer;
  bool is_color = false;           // an Integer that holds a colour
  std::vector<std::string> names;  // enumerators in ordinal order, or set members in bit order
  std::function<int64_t(const Component&)> get_ord;
  std::function<void(Component&, int64_t)> set_ord;
  std::function<std::string(const Component&)> get_str;
  std::function<void(Component&, const std::string&)> set_str;
  std::function<Component*(const Component&)> get_obj;
  std::function<bool(Component&, Component*)> set_obj;  // false: refused
  EventSig sig = EventSig::Notify;
  std::function<void(Component&, const std::any&)> set_event;
  std::function<bool(const Component&)> has_event;
};

const PropInfo* FindProp(const Component& c, const std::string& name);
bool HasProp(const Component& c, const std::string& name);

// Ordinal access: Integer, Boolean, Enumeration (ordinal), Set (mask), Char,
// Float (rounded on reading), Int64. False / nothing for other kinds, unknown
// names or values out of range (an enumeration ordinal that has no name).
bool SetPropOrd(Component& c, const std::string& name, int64_t value);
std::optional<int64_t> GetPropOrd(const Component& c, const std::string& name);

// Text access for every kind except Object and Method. A text the kind rejects
// (an unknown enumerator, a malformed set) leaves the property unchanged and
// gives false.
bool SetPropText(Component& c, const std::string& name, const std::string& value);
std::optional<std::string> GetPropText(const Component& c, const std::string& name);

bool SetPropObject(Component& c, const std::string& name, Component* value);
std::optional<Component*> GetPropObject(const Component& c, const std::string& name);

// Binds an event property; false when the name is no event or the handler's
// type does not fit the event's signature. An empty std::any unbinds.
bool SetPropEvent(Component& c, const std::string& name, const std::any& handler);
std::optional<EventSig> PropEventSig(const Component& c, const std::string& name);

// Enumerations and sets as text.
std::optional<int64_t> EnumFromText(const std::vector<std::string>& names, const std::string& text);
std::optional<int64_t> SetFromText(const std::vector<std::string>& names, const std::string& text);
std::string SetToText(const std::vector<std::string>& names, int64_t mask);

// Appends the entries of `more` to the entries of `base` (a kind's table starts
// with the table of the kind it derives from; a later entry of the same name
// replaces the earlier one).
PropList Inherit(const PropList& base, PropList more);

// Builders. C is the class the accessors work on; accessors are member function
// pointers or callables taking (const C&) and (C&, value).
template <class C, class G, class S>
PropInfo IntProp(const char* name, G get, S set) {
  PropInfo p;
  p.name = name;
  p.kind = PropKind::Integer;
  p.get_ord = [get](const Component& c) -> int64_t {
    auto* o = dynamic_cast<const C*>(&c);
    return o ? int64_t(std::invoke(get, *o)) : 0;
  };
  p.set_ord = [set](Component& c, int64_t v) {
    if (auto* o = dynamic_cast<C*>(&c)) std::invoke(set, *o, int(v));
  };
  return p;
}

template <class C, class G, class S>
PropInfo ColorProp(const char* name, G get, S set) {
  PropInfo p = IntProp<C>(name, get, set);
  p.is_color = true;
  return p;
}

template <class C, class G, class S>
PropInfo BoolProp(const char* name, G get, S set) {
  PropInfo p;
  p.name = name;
  p.kind = PropKind::Boolean;
  p.names = {"False", "True"};
  p.get_ord = [get](const Component& c) -> int64_t {
    auto* o = dynamic_cast<const C*>(&c);
    return o && std::invoke(get, *o) ? 1 : 0;
  };
  p.set_ord = [set](Component& c, int64_t v) {
    if (auto* o = dynamic_cast<C*>(&c)) std::invoke(set, *o, v != 0);
  };
  return p;
}

template <class C, class E, class G, class S>
PropInfo EnumProp(const char* name, std::vector<std::string> names, G get, S set) {
  PropInfo p;
  p.name = name;
  p.kind = PropKind::Enumeration;
  p.names = std::move(names);
  p.get_ord = [get](const Component& c) -> int64_t {
    auto* o = dynamic_cast<const C*>(&c);
    return o ? int64_t(std::invoke(get, *o)) : 0;
  };
  p.set_ord = [set](Component& c, int64_t v) {
    if (auto* o = dynamic_cast<C*>(&c)) std::invoke(set, *o, static_cast<E>(v));
  };
  return p;
}

template <class C, class G, class S>
PropInfo SetProp(const char* name, std::vector<std::string> names, G get, S set) {
  PropInfo p;
  p.name = name;
  p.kind = PropKind::Set;
  p.names = std::move(names);
  p.get_ord = [get](const Component& c) -> int64_t {
    auto* o = dynamic_cast<const C*>(&c);
    return o ? int64_t(std::invoke(get, *o)) : 0;
  };
  p.set_ord = [set](Component& c, int64_t v) {
    if (auto* o = dynamic_cast<C*>(&c)) std::invoke(set, *o, uint32_t(v));
  };
  return p;
}

// Strings are UTF-8 std::string in the table; G/S may work on QString or std::string.
template <class C, class G, class S>
PropInfo StringProp(const char* name, G get, S set);

template <class C, class T, class G, class S>
PropInfo ObjectProp(const char* name, G get, S set) {
  PropInfo p;
  p.name = name;
  p.kind = PropKind::Object;
  p.get_obj = [get](const Component& c) -> Component* {
    auto* o = dynamic_cast<const C*>(&c);
    return o ? static_cast<Component*>(std::invoke(get, *o)) : nullptr;
  };
  p.set_obj = [set](Component& c, Component* v) {
    auto* o = dynamic_cast<C*>(&c);
    if (!o) return false;
    T* t = v ? dynamic_cast<T*>(v) : nullptr;
    if (v && !t) return false;  // an object of another kind is refused
    std::invoke(set, *o, t);
    return true;
  };
  return p;
}

// An event property bound to a std::function member M of C (of type F).
template <class C, class F>
PropInfo EventProp(const char* name, EventSig sig, F C::*member) {
  PropInfo p;
  p.name = name;
  p.kind = PropKind::Method;
  p.sig = sig;
  p.set_event = [member](Component& c, const std::any& h) {
    auto* o = dynamic_cast<C*>(&c);
    if (!o) return;
    if (!h.has_value()) {
      o->*member = nullptr;
    } else if (const F* f = std::any_cast<F>(&h)) {
      o->*member = *f;
    } else {
      throw std::bad_any_cast();
    }
  };
  p.has_event = [member](const Component& c) {
    auto* o = dynamic_cast<const C*>(&c);
    return o && bool(o->*member);
  };
  return p;
}

namespace detail {
inline std::string to_utf8(const std::string& s) { return s; }
inline std::string to_utf8(const QString& s) { return s.toStdString(); }
template <class T>
T from_utf8(const std::string& s);
template <>
inline std::string from_utf8<std::string>(const std::string& s) {
  return s;
}
template <>
inline QString from_utf8<QString>(const std::string& s) {
  return QString::fromStdString(s);
}
}  // namespace detail

template <class C, class G, class S>
PropInfo StringProp(const char* name, G get, S set) {
  PropInfo p;
  p.name = name;
  p.kind = PropKind::String;
  p.get_str = [get](const Component& c) -> std::string {
    auto* o = dynamic_cast<const C*>(&c);
    return o ? detail::to_utf8(std::invoke(get, *o)) : std::string();
  };
  p.set_str = [set](Component& c, const std::string& v) {
    auto* o = dynamic_cast<C*>(&c);
    if (!o) return;
    using R = std::decay_t<decltype(std::invoke(std::declval<G>(), std::declval<const C&>()))>;
    std::invoke(set, *o, detail::from_utf8<R>(v));
  };
  return p;
}

}  // namespace plat
