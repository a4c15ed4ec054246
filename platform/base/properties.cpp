#include "platform/base/properties.h"

#include <cctype>
#include <cmath>

#include "platform/base/color.h"

namespace plat {

namespace {

std::string trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return s.substr(b, e - b);
}

// Decimal, "$hex" or "0xhex", optionally negative.
std::optional<int64_t> parse_int(const std::string& text) {
  std::string t = trim(text);
  if (t.empty()) return std::nullopt;
  bool neg = false;
  size_t i = 0;
  if (t[0] == '-' || t[0] == '+') {
    neg = t[0] == '-';
    i = 1;
  }
  int base = 10;
  if (i < t.size() && t[i] == '$') {
    base = 16;
    ++i;
  } else if (i + 1 < t.size() && t[i] == '0' && (t[i + 1] == 'x' || t[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  if (i >= t.size()) return std::nullopt;
  uint64_t v = 0;
  for (; i < t.size(); ++i) {
    int d;
    char ch = t[i];
    if (ch >= '0' && ch <= '9') d = ch - '0';
    else if (base == 16 && ch >= 'a' && ch <= 'f') d = ch - 'a' + 10;
    else if (base == 16 && ch >= 'A' && ch <= 'F') d = ch - 'A' + 10;
    else return std::nullopt;
    v = v * uint64_t(base) + uint64_t(d);
    if (v > (uint64_t(1) << 62)) return std::nullopt;
  }
  return neg ? -int64_t(v) : int64_t(v);
}

}  // namespace

PropList Inherit(const PropList& base, PropList more) {
  PropList out = base;
  for (PropInfo& p : more) {
    bool replaced = false;
    for (PropInfo& q : out)
      if (SameText(q.name, p.name)) {
        q = std::move(p);
        replaced = true;
        break;
      }
    if (!replaced) out.push_back(std::move(p));
  }
  return out;
}

const PropInfo* FindProp(const Component& c, const std::string& name) {
  for (const PropInfo& p : c.Published())
    if (SameText(p.name, name)) return &p;
  return nullptr;
}

bool HasProp(const Component& c, const std::string& name) { return FindProp(c, name) != nullptr; }

std::optional<int64_t> EnumFromText(const std::vector<std::string>& names, const std::string& text) {
  const std::string t = trim(text);
  for (size_t i = 0; i < names.size(); ++i)
    if (SameText(names[i], t)) return int64_t(i);
  return std::nullopt;
}

std::optional<int64_t> SetFromText(const std::vector<std::string>& names, const std::string& text) {
  std::string t = trim(text);
  if (t.size() < 2 || t.front() != '[' || t.back() != ']') return std::nullopt;
  t = t.substr(1, t.size() - 2);
  int64_t mask = 0;
  size_t pos = 0;
  while (pos <= t.size()) {
    size_t comma = t.find(',', pos);
    if (comma == std::string::npos) comma = t.size();
    const std::string member = trim(t.substr(pos, comma - pos));
    if (!member.empty()) {
      auto bit = EnumFromText(names, member);
      if (!bit) return std::nullopt;
      mask |= int64_t(1) << *bit;
    } else if (comma < t.size()) {
      return std::nullopt;  // an empty member between commas
    }
    pos = comma + 1;
  }
  return mask;
}

std::string SetToText(const std::vector<std::string>& names, int64_t mask) {
  std::string out = "[";
  bool first = true;
  for (size_t i = 0; i < names.size() && i < 63; ++i)
    if (mask & (int64_t(1) << i)) {
      if (!first) out += ",";
      out += names[i];
      first = false;
    }
  return out + "]";
}

bool SetPropOrd(Component& c, const std::string& name, int64_t value) {
  const PropInfo* p = FindProp(c, name);
  if (!p || !p->set_ord) return false;
  switch (p->kind) {
    case PropKind::Enumeration:
    case PropKind::Boolean:
      if (p->kind == PropKind::Enumeration && (value < 0 || value >= int64_t(p->names.size())))
        return false;
      break;
    case PropKind::Set:
      if (value < 0 || (p->names.size() < 63 && value >= (int64_t(1) << p->names.size())))
        return false;
      break;
    case PropKind::Integer:
    case PropKind::Char:
    case PropKind::Float:
    case PropKind::Int64:
      break;
    default:
      return false;
  }
  p->set_ord(c, value);
  return true;
}

std::optional<int64_t> GetPropOrd(const Component& c, const std::string& name) {
  const PropInfo* p = FindProp(c, name);
  if (!p || !p->get_ord) return std::nullopt;
  return p->get_ord(c);
}

bool SetPropText(Component& c, const std::string& name, const std::string& value) {
  const PropInfo* p = FindProp(c, name);
  if (!p) return false;
  switch (p->kind) {
    case PropKind::String:
      if (!p->set_str) return false;
      p->set_str(c, value);
      return true;
    case PropKind::Integer: {
      std::optional<int64_t> v;
      if (p->is_color) {
        if (auto col = IdentToColor(trim(value))) v = *col;
      }
      if (!v) v = parse_int(value);
      if (!v) return false;
      return SetPropOrd(c, name, *v);
    }
    case PropKind::Boolean: {
      auto v = EnumFromText(p->names, value);
      if (!v) v = parse_int(value);
      if (!v) return false;
      return SetPropOrd(c, name, *v != 0);
    }
    case PropKind::Enumeration: {
      auto v = EnumFromText(p->names, value);
      if (!v) v = parse_int(value);
      if (!v) return false;
      return SetPropOrd(c, name, *v);
    }
    case PropKind::Set: {
      auto v = SetFromText(p->names, value);
      if (!v) return false;
      return SetPropOrd(c, name, *v);
    }
    case PropKind::Char: {
      QString s = QString::fromStdString(value);
      if (s.isEmpty()) return false;
      return SetPropOrd(c, name, s.at(0).unicode());
    }
    case PropKind::Float:
    case PropKind::Int64: {
      auto v = parse_int(value);
      if (!v) return false;
      return SetPropOrd(c, name, *v);
    }
    default:
      return false;
  }
}

std::optional<std::string> GetPropText(const Component& c, const std::string& name) {
  const PropInfo* p = FindProp(c, name);
  if (!p) return std::nullopt;
  switch (p->kind) {
    case PropKind::String:
      if (!p->get_str) return std::nullopt;
      return p->get_str(c);
    case PropKind::Integer:
      if (!p->get_ord) return std::nullopt;
      if (p->is_color) return ColorToString(TColor(p->get_ord(c)));
      return std::to_string(p->get_ord(c));
    case PropKind::Boolean:
    case PropKind::Enumeration: {
      if (!p->get_ord) return std::nullopt;
      int64_t v = p->get_ord(c);
      if (v >= 0 && v < int64_t(p->names.size())) return p->names[size_t(v)];
      return std::to_string(v);
    }
    case PropKind::Set:
      if (!p->get_ord) return std::nullopt;
      return SetToText(p->names, p->get_ord(c));
    case PropKind::Char:
      if (!p->get_ord) return std::nullopt;
      return QString(QChar(char16_t(p->get_ord(c)))).toStdString();
    case PropKind::Float:
    case PropKind::Int64:
      if (!p->get_ord) return std::nullopt;
      return std::to_string(p->get_ord(c));
    default:
      return std::nullopt;
  }
}

bool SetPropObject(Component& c, const std::string& name, Component* value) {
  const PropInfo* p = FindProp(c, name);
  if (!p || p->kind != PropKind::Object || !p->set_obj) return false;
  return p->set_obj(c, value);
}

std::optional<Component*> GetPropObject(const Component& c, const std::string& name) {
  const PropInfo* p = FindProp(c, name);
  if (!p || p->kind != PropKind::Object || !p->get_obj) return std::nullopt;
  return p->get_obj(c);
}

bool SetPropEvent(Component& c, const std::string& name, const std::any& handler) {
  const PropInfo* p = FindProp(c, name);
  if (!p || p->kind != PropKind::Method || !p->set_event) return false;
  try {
    p->set_event(c, handler);
  } catch (const std::bad_any_cast&) {
    return false;
  }
  return true;
}

std::optional<EventSig> PropEventSig(const Component& c, const std::string& name) {
  const PropInfo* p = FindProp(c, name);
  if (!p || p->kind != PropKind::Method) return std::nullopt;
  return p->sig;
}

}  // namespace plat
