#include "terminal/vt100_maps.h"

#include <algorithm>
#include <cstdio>

#include "terminal/resources.h"

namespace {

// Reads an "AHT3" blob; every read checks that the bytes are there.
class BlobReader {
 public:
  BlobReader(const uint8_t* data, size_t size) : data_(data), size_(data ? size : 0) {}

  bool signature() {
    if (size_ - pos_ < 4 || std::string_view(reinterpret_cast<const char*>(data_ + pos_), 4) != "AHT3")
      return false;
    pos_ += 4;
    return true;
  }
  bool u32(uint32_t& v) {
    if (size_ - pos_ < 4) return false;
    v = uint32_t(data_[pos_]) | uint32_t(data_[pos_ + 1]) << 8 | uint32_t(data_[pos_ + 2]) << 16 |
        uint32_t(data_[pos_ + 3]) << 24;
    pos_ += 4;
    return true;
  }
  bool byte(uint8_t& b) {
    if (pos_ >= size_) return false;
    b = data_[pos_++];
    return true;
  }
  bool shortString(std::string& s) {
    uint8_t len;
    if (!byte(len) || size_ - pos_ < len) return false;
    s.assign(reinterpret_cast<const char*>(data_ + pos_), len);
    pos_ += len;
    return true;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

std::string_view cut(std::string_view s, size_t max) { return s.substr(0, std::min(s.size(), max)); }

bool equal_nocase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto up = [](char c) { return c >= 'a' && c <= 'z' ? char(c - 32) : c; };
           return up(x) == up(y);
         });
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

uint32_t elf_hash(std::string_view bytes, uint32_t h) {
  for (char c : bytes) {
    h = (h << 4) + uint8_t(c);
    uint32_t g = h & 0xF0000000u;
    if (g) h ^= g >> 24;
    h &= ~g;
  }
  return h;
}

// ---------------------------------------------------------------------------
// TLinkKeyboardMapping

const TLinkKeyboardMapping::Entry* TLinkKeyboardMapping::find(std::string_view key) const {
  key = cut(key, kMaxLength);
  for (const Entry& e : buckets_[elf_hash(key) % kBucketCount])
    if (e.key == key) return &e;
  return nullptr;
}

bool TLinkKeyboardMapping::Add(std::string_view key, std::string_view value) {
  key = cut(key, kMaxLength);
  if (find(key)) return false;
  buckets_[elf_hash(key) % kBucketCount].push_front({std::string(key), std::string(cut(value, kMaxLength))});
  ++count_;
  return true;
}

std::string TLinkKeyboardMapping::Get(std::string_view key) const {
  const Entry* e = find(key);
  return e ? e->value : std::string();
}

void TLinkKeyboardMapping::Clear() {
  for (auto& b : buckets_) b.clear();
  count_ = 0;
}

bool TLinkKeyboardMapping::LoadFromRes(std::string_view resourceName) {
  Clear();
  auto blob = find_resource(resourceName);
  return blob && LoadFromBytes(blob->data(), blob->size());
}

bool TLinkKeyboardMapping::LoadFromBytes(const uint8_t* data, size_t size) {
  Clear();
  BlobReader r(data, size);
  uint32_t count;
  if (!r.signature() || !r.u32(count)) return false;
  for (uint32_t i = 0; i < count; ++i) {
    std::string key, value;
    if (!r.shortString(key) || !r.shortString(value)) {
      Clear();
      return false;
    }
    Add(key, value);  // a repeated key keeps its first value
  }
  if (!r.signature()) {
    Clear();
    return false;
  }
  return true;
}

std::string TLinkKeyboardMapping::KeyCodeName(unsigned keyCode) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "\\x%02X", keyCode & 0xFFu);
  return buf;
}

std::string TLinkKeyboardMapping::ModifierPrefix(bool shift, bool ctrl, bool alt) {
  std::string p;
  if (shift) p += "shift+";
  if (ctrl) p += "ctrl+";
  if (alt) p += "alt+";
  return p;
}

char TLinkKeyboardMapping::CursorModeDigit(bool vt52, bool cursorKeyApplication) {
  return vt52 ? '0' : cursorKeyApplication ? '2' : '1';
}

char TLinkKeyboardMapping::KeypadModeDigit(bool vt52, bool keypadApplication) {
  if (vt52) return keypadApplication ? '4' : '3';
  return keypadApplication ? '6' : '5';
}

std::string TLinkKeyboardMapping::TranslateKey(unsigned keyCode, bool shift, bool ctrl, bool alt,
                                               bool vt52, bool cursorKeyApplication,
                                               bool keypadApplication) const {
  std::string name = Get(KeyCodeName(keyCode));
  if (name.empty()) return {};
  std::string dec = Get(ModifierPrefix(shift, ctrl, alt) + name);
  if (dec.empty()) return {};
  if (dec.back() == 'c')
    dec.back() = CursorModeDigit(vt52, cursorKeyApplication);
  else if (dec.back() == 'k')
    dec.back() = KeypadModeDigit(vt52, keypadApplication);
  return Get(dec);
}

std::string TLinkKeyboardMapping::DecodeText(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size()) {
      if (text[i + 1] == 'e') {
        out.push_back('\x1b');
        ++i;
        continue;
      }
      if (text[i + 1] == 'x') {
        int hi = i + 2 < text.size() ? hex_digit(text[i + 2]) : -1;
        int lo = i + 3 < text.size() ? hex_digit(text[i + 3]) : -1;
        out.push_back(hi >= 0 && lo >= 0 ? char(hi * 16 + lo) : '?');
        i = std::min(i + 3, text.size() - 1);
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

// ---------------------------------------------------------------------------
// TLinkCharSetMapping

int TLinkCharSetMapping::bucketOf(std::string_view charSet, uint8_t ch) {
  return int(elf_hash(cut(charSet, kMaxLength), ch) % kBucketCount);
}

const TLinkCharSetMapping::Entry* TLinkCharSetMapping::find(std::string_view charSet, uint8_t ch) const {
  charSet = cut(charSet, kMaxLength);
  for (const Entry& e : buckets_[bucketOf(charSet, ch)])
    if (e.ch == ch && e.charSet == charSet) return &e;
  return nullptr;
}

bool TLinkCharSetMapping::Add(std::string_view charSet, uint8_t firstChar, uint8_t lastChar,
                              std::string_view font, uint8_t firstGlyph) {
  charSet = cut(charSet, kMaxLength);
  for (int c = firstChar; c <= lastChar; ++c)
    if (find(charSet, uint8_t(c))) return false;
  uint8_t glyph = firstGlyph;
  for (int c = firstChar; c <= lastChar; ++c, ++glyph) {
    buckets_[bucketOf(charSet, uint8_t(c))].push_front(
        {std::string(charSet), std::string(cut(font, kMaxLength)), uint8_t(c), glyph});
    ++count_;
  }
  return true;
}

bool TLinkCharSetMapping::Find(std::string_view charSet, uint8_t ch, std::string* font,
                               uint8_t* glyph) const {
  const Entry* e = find(charSet, ch);
  if (!e) return false;
  if (font) *font = e->font;
  if (glyph) *glyph = e->glyph;
  return true;
}

void TLinkCharSetMapping::Clear() {
  runs_.clear();
  for (auto& b : buckets_) b.clear();
  count_ = 0;
}

bool TLinkCharSetMapping::LoadFromRes(std::string_view resourceName) {
  Clear();
  auto blob = find_resource(resourceName);
  return blob && LoadFromBytes(blob->data(), blob->size());
}

bool TLinkCharSetMapping::LoadFromBytes(const uint8_t* data, size_t size) {
  Clear();
  BlobReader r(data, size);
  uint32_t count;
  if (!r.signature() || !r.u32(count)) return false;
  for (uint32_t i = 0; i < count; ++i) {
    std::string set, font;
    uint8_t ch, glyph;
    if (!r.shortString(set) || !r.shortString(font) || !r.byte(ch) || !r.byte(glyph)) {
      Clear();
      return false;
    }
    Add(set, ch, ch, font, glyph);
  }
  if (!r.signature()) {
    Clear();
    return false;
  }
  return true;
}

void TLinkCharSetMapping::GetFontNames(std::vector<std::string>& list) const {
  std::string last;
  bool haveLast = false;
  for (const auto& bucket : buckets_)
    for (const Entry& e : bucket) {
      if (haveLast && equal_nocase(e.font, last)) continue;
      last = e.font;
      haveLast = true;
      bool held = std::any_of(list.begin(), list.end(),
                              [&](const std::string& s) { return equal_nocase(s, e.font); });
      if (!held) list.push_back(e.font);
    }
}

void TLinkCharSetMapping::BuildRuns(std::string_view charSet, std::string_view text) {
  runs_.clear();
  TCharQueue chars;
  std::string runFont;
  std::string font;
  for (char c : text) {
    uint8_t glyph = uint8_t(c);
    const Entry* e = find(charSet, uint8_t(c));
    if (e) glyph = e->glyph;
    const std::string& f = e ? e->font : (font = kDefaultFontName);
    if (chars.Length() > 0 && f != runFont) {
      runs_.push_back({runFont, chars.Copy()});
      chars.Clear();
    }
    if (chars.Length() == 0) runFont = f;
    chars.Add(char(glyph));
  }
  if (chars.Length() > 0) runs_.push_back({runFont, chars.Copy()});
}

bool TLinkCharSetMapping::GetNextRun(std::string& font, std::string& chars) {
  if (runs_.empty()) return false;
  font = std::move(runs_.front().font);
  chars = std::move(runs_.front().chars);
  runs_.pop_front();
  return true;
}
