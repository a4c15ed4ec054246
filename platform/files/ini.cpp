#include "platform/files/ini.h"

#include <errno.h>
#include <unistd.h>

#include <QString>
#include <cstdint>

#include "platform/files/atomic_file.h"
#include "platform/files/errors.h"
#include "platform/text/gbk.h"

namespace plat {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
  return s;
}

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

bool same_name(std::string_view a, std::string_view b) {
  bool ascii = true;
  for (char c : a) ascii = ascii && uint8_t(c) < 0x80;
  for (char c : b) ascii = ascii && uint8_t(c) < 0x80;
  if (ascii) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
      if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    return true;
  }
  return QString::fromUtf8(a.data(), qsizetype(a.size()))
             .compare(QString::fromUtf8(b.data(), qsizetype(b.size())), Qt::CaseInsensitive) == 0;
}

// CR, LF and NUL would end the line or the value early.
std::string strip_breaks(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s)
    if (c != '\r' && c != '\n' && c != '\0') out.push_back(c);
  return out;
}

}  // namespace

IniFile::IniFile(const std::string& path) { Load(path); }

bool IniFile::Load(const std::string& path, int* err) {
  path_ = path;
  sections_.clear();
  modified_ = false;
  load_error_ = 0;
  if (::access(path.c_str(), F_OK) != 0 && errno == ENOENT) {
    SetBytes({});
    modified_ = false;
    if (err) *err = 0;
    return true;
  }
  std::string bytes;
  int e = 0;
  if (!read_file(path, bytes, &e)) {
    SetBytes({});
    modified_ = false;
    load_error_ = e;
    if (err) *err = e;
    return false;
  }
  SetBytes(bytes);
  modified_ = false;
  if (err) *err = 0;
  return true;
}

void IniFile::SetBytes(std::string_view gbk) {
  sections_.clear();
  sections_.push_back(Section{});
  modified_ = true;
  const std::string text = gbk_decode(gbk);
  const std::string_view all(text);

  // Keep the file's own line ends; a new file gets the platform's CR LF.
  eol_ = "\r\n";
  if (size_t lf = all.find_first_of("\r\n"); lf != std::string_view::npos)
    eol_ = (all[lf] == '\r' && lf + 1 < all.size() && all[lf + 1] == '\n') ? "\r\n"
           : all[lf] == '\r'                                          ? "\r"
                                                                      : "\n";

  size_t pos = 0;
  while (pos < all.size()) {
    size_t end = all.find_first_of("\r\n", pos);
    std::string_view raw = all.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
    if (end == std::string_view::npos) {
      pos = all.size();
    } else {
      pos = end + ((all[end] == '\r' && end + 1 < all.size() && all[end + 1] == '\n') ? 2 : 1);
    }

    std::string_view t = trim(raw);
    if (!t.empty() && t.front() == '[') {
      if (size_t close = t.find(']'); close != std::string_view::npos) {
        Section s;
        s.has_header = true;
        s.name = std::string(trim(t.substr(1, close - 1)));
        s.header = std::string(raw);
        sections_.push_back(std::move(s));
        continue;
      }
    }
    Line line;
    line.text = std::string(raw);
    if (!t.empty() && t.front() != ';') {
      if (size_t eq = t.find('='); eq != std::string_view::npos) {
        std::string_view key = trim(t.substr(0, eq));
        if (!key.empty()) {
          line.is_key = true;
          line.key = std::string(key);
          line.value = std::string(trim(t.substr(eq + 1)));
        }
      }
    }
    sections_.back().lines.push_back(std::move(line));
  }
}

std::string IniFile::Bytes() const {
  std::string text;
  auto put = [&](std::string_view s) {
    text.append(s);
    text.append(eol_);
  };
  for (const Section& s : sections_) {
    if (s.has_header) put(s.header.empty() ? "[" + s.name + "]" : s.header);
    for (const Line& l : s.lines) put(l.changed ? l.key + "=" + l.value : l.text);
  }
  return gbk_encode(text);
}

bool IniFile::UpdateFile(int* err) {
  if (path_.empty()) {
    if (err) *err = platform_error_from_errno(ENOENT);
    return false;
  }
  if (load_error_ != 0) {
    if (err) *err = load_error_;
    return false;
  }
  if (!atomic_write_file(path_, Bytes(), err)) return false;
  modified_ = false;
  return true;
}

const IniFile::Section* IniFile::find_section(std::string_view name) const {
  name = trim(name);
  if (name.empty()) return nullptr;
  for (const Section& s : sections_)
    if (s.has_header && same_name(s.name, name)) return &s;
  return nullptr;
}

IniFile::Section* IniFile::find_section(std::string_view name) {
  return const_cast<Section*>(std::as_const(*this).find_section(name));
}

const IniFile::Line* IniFile::find_key(const Section& s, std::string_view key) {
  key = trim(key);
  if (key.empty()) return nullptr;
  for (const Line& l : s.lines)
    if (l.is_key && same_name(l.key, key)) return &l;
  return nullptr;
}

std::string IniFile::ReadString(std::string_view section, std::string_view key,
                                std::string_view def) const {
  if (const Section* s = find_section(section))
    if (const Line* l = find_key(*s, key)) return l->value;
  return std::string(def);
}

bool IniFile::ParseInteger(std::string_view text, int& value) {
  std::string_view t = trim(text);
  bool negative = false;
  if (!t.empty() && (t.front() == '+' || t.front() == '-')) {
    negative = t.front() == '-';
    t.remove_prefix(1);
  }
  int base = 10;
  if (!t.empty() && t.front() == '$') {
    base = 16;
    t.remove_prefix(1);
  } else if (t.size() >= 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
    base = 16;
    t.remove_prefix(2);
  }
  if (t.empty()) return false;
  uint64_t v = 0;
  for (char c : t) {
    int d;
    if (c >= '0' && c <= '9')
      d = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f')
      d = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F')
      d = c - 'A' + 10;
    else
      return false;
    v = v * uint64_t(base) + uint64_t(d);
    if (v > 0xFFFFFFFFull) return false;
  }
  int64_t r;
  if (base == 16) {
    // Eight hexadecimal digits fill the 32 bits, the top one being the sign.
    r = int64_t(int32_t(uint32_t(v)));
  } else {
    r = int64_t(v);
    if (r > (negative ? 2147483648LL : 2147483647LL)) return false;
  }
  if (negative) r = -r;
  if (r < INT32_MIN || r > INT32_MAX) return false;
  value = int(r);
  return true;
}

int IniFile::ReadInteger(std::string_view section, std::string_view key, int def) const {
  int v;
  if (const Section* s = find_section(section))
    if (const Line* l = find_key(*s, key))
      if (ParseInteger(l->value, v)) return v;
  return def;
}

bool IniFile::ReadBool(std::string_view section, std::string_view key, bool def) const {
  return ReadInteger(section, key, def ? 1 : 0) != 0;
}

bool IniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
  const std::string sec(trim(strip_breaks(section)));
  const std::string k(trim(strip_breaks(key)));
  const std::string v = strip_breaks(value);
  if (sec.empty() || sec.find(']') != std::string::npos) return false;
  if (k.empty() || k.find('=') != std::string::npos || k.front() == ';' || k.front() == '[')
    return false;

  Section* s = find_section(sec);
  if (!s) {
    Section n;
    n.has_header = true;
    n.name = sec;
    sections_.push_back(std::move(n));
    s = &sections_.back();
  }
  if (Line* l = const_cast<Line*>(find_key(*s, k))) {
    if (l->value != v) {
      l->value = v;
      l->changed = true;
      modified_ = true;
    }
    return true;
  }
  Line line;
  line.is_key = true;
  line.changed = true;
  line.key = k;
  line.value = v;
  // After the last key; in a section without keys, after its last non-blank
  // line, so that blank lines keep separating it from the next section.
  size_t at = 0;
  for (size_t i = 0; i < s->lines.size(); ++i)
    if (s->lines[i].is_key) at = i + 1;
  if (at == 0)
    for (size_t i = 0; i < s->lines.size(); ++i)
      if (!trim(s->lines[i].text).empty()) at = i + 1;
  s->lines.insert(s->lines.begin() + std::ptrdiff_t(at), std::move(line));
  modified_ = true;
  return true;
}

bool IniFile::WriteInteger(std::string_view section, std::string_view key, int value) {
  return WriteString(section, key, std::to_string(value));
}

bool IniFile::WriteBool(std::string_view section, std::string_view key, bool value) {
  return WriteString(section, key, value ? "1" : "0");
}

void IniFile::EraseSection(std::string_view section) {
  section = trim(section);
  if (section.empty()) return;
  for (size_t i = sections_.size(); i-- > 0;) {
    if (sections_[i].has_header && same_name(sections_[i].name, section)) {
      sections_.erase(sections_.begin() + std::ptrdiff_t(i));
      modified_ = true;
    }
  }
}

void IniFile::DeleteKey(std::string_view section, std::string_view key) {
  Section* s = find_section(section);
  key = trim(key);
  if (!s || key.empty()) return;
  for (size_t i = s->lines.size(); i-- > 0;) {
    if (s->lines[i].is_key && same_name(s->lines[i].key, key)) {
      s->lines.erase(s->lines.begin() + std::ptrdiff_t(i));
      modified_ = true;
    }
  }
}

bool IniFile::SectionExists(std::string_view section) const { return find_section(section) != nullptr; }

bool IniFile::ValueExists(std::string_view section, std::string_view key) const {
  const Section* s = find_section(section);
  return s && find_key(*s, key);
}

std::vector<std::pair<std::string, std::string>> IniFile::ReadSectionValues(
    std::string_view section) const {
  std::vector<std::pair<std::string, std::string>> out;
  const Section* s = find_section(section);
  if (!s) return out;
  for (const Line& l : s->lines) {
    if (!l.is_key || find_key(*s, l.key) != &l) continue;  // a repeated key is hidden by the first
    out.emplace_back(l.key, l.value);
  }
  return out;
}

std::vector<std::string> IniFile::ReadSection(std::string_view section) const {
  std::vector<std::string> out;
  for (auto& kv : ReadSectionValues(section)) out.push_back(std::move(kv.first));
  return out;
}

std::vector<std::string> IniFile::ReadSections() const {
  std::vector<std::string> out;
  for (const Section& s : sections_)
    if (s.has_header && find_section(s.name) == &s) out.push_back(s.name);
  return out;
}

}  // namespace plat
