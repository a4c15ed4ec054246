#pragma once
// The VT100 keyboard map (key names → DEC key names → texts to send) and the
// character-set map (character set and character → font and glyph), both
// loaded from built-in resources in the "AHT3" format:
//   "AHT3", record count (u32, little-endian), records, "AHT3".
// Keyboard record: key and value as short strings (a length byte, then the
// bytes). Character-set record: set name, font name, character, glyph.
// Loading is all or nothing: a missing or damaged resource leaves the map empty.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <forward_list>
#include <string>
#include <string_view>
#include <vector>

// Resource names the VT100 emulator loads.
constexpr const char* kVT100KeyMapResource = "LKVT100KeyMap";
constexpr const char* kVT100CharSetResource = "LKVT100CharSet";

// Character sets by the number the emulator gives them.
constexpr const char* kVT100CharSetNames[] = {
    "VT100-USASCII", "VT100-UK", "VT100-linedraw", "VT100-ROM1", "VT100-ROM2",
};

// The font name that means the terminal's own font.
constexpr const char* kDefaultFontName = "<Default>";

// ELF hash of the bytes, starting from h.
uint32_t elf_hash(std::string_view bytes, uint32_t h = 0);

class TLinkKeyboardMapping {
 public:
  static constexpr int kBucketCount = 57;
  static constexpr size_t kMaxLength = 63;  // keys and values are cut to this

  bool Add(std::string_view key, std::string_view value);  // false when present
  std::string Get(std::string_view key) const;             // empty when absent
  void Clear();
  int Count() const { return count_; }

  // Clears the map, then loads the built-in resource of that name (case does
  // not matter). False, with an empty map, when it is missing or damaged.
  bool LoadFromRes(std::string_view resourceName);
  bool LoadFromBytes(const uint8_t* data, size_t size);

  // Key translation: "\x" and two upper-case hexadecimal digits.
  static std::string KeyCodeName(unsigned keyCode);
  // "shift+", "ctrl+", "alt+", in this order, each when pressed.
  static std::string ModifierPrefix(bool shift, bool ctrl, bool alt);
  // Mode digits replacing the final "c" of a cursor key and "k" of a keypad key.
  static char CursorModeDigit(bool vt52, bool cursorKeyApplication);
  static char KeypadModeDigit(bool vt52, bool keypadApplication);
  // The three lookups: key code → key name, modifiers and name → DEC key name,
  // DEC key name with its mode digit → text. Empty when the key is not
  // translated (there is no fallback to the bare key name).
  std::string TranslateKey(unsigned keyCode, bool shift, bool ctrl, bool alt, bool vt52,
                           bool cursorKeyApplication, bool keypadApplication) const;
  // A key text as bytes: "\e" is ESC, "\x" and two hexadecimal digits that
  // byte ("?" when they are not hexadecimal); anything else stands for itself.
  static std::string DecodeText(std::string_view text);

 private:
  struct Entry {
    std::string key;
    std::string value;
  };
  const Entry* find(std::string_view key) const;

  std::forward_list<Entry> buckets_[kBucketCount];
  int count_ = 0;
};

// A growable zero-terminated byte buffer.
class TCharQueue {
 public:
  TCharQueue() { data_.reserve(32); }
  void Add(char c) { data_.push_back(c); }
  void Clear() { data_.clear(); }
  size_t Length() const { return data_.size(); }
  const char* Data() const { return data_.c_str(); }
  std::string Copy() const { return data_; }

 private:
  std::string data_;
};

class TLinkCharSetMapping {
 public:
  static constexpr int kBucketCount = 199;
  static constexpr size_t kMaxLength = 63;

  // One entry per character of first … last, the glyph counting up from
  // firstGlyph; false and no change when any of them is already mapped.
  bool Add(std::string_view charSet, uint8_t firstChar, uint8_t lastChar, std::string_view font,
           uint8_t firstGlyph);
  // The font and glyph of a character; false when unmapped.
  bool Find(std::string_view charSet, uint8_t ch, std::string* font, uint8_t* glyph) const;
  void Clear();
  int Count() const { return count_; }

  bool LoadFromRes(std::string_view resourceName);
  bool LoadFromBytes(const uint8_t* data, size_t size);

  // Appends every font name the map holds, each once (case does not matter).
  void GetFontNames(std::vector<std::string>& list) const;

  // Splits a text into runs of one font: mapped characters become their
  // glyphs, unmapped ones keep their code and take "<Default>".
  void BuildRuns(std::string_view charSet, std::string_view text);
  bool GetNextRun(std::string& font, std::string& chars);  // false when none is left

 private:
  struct Entry {
    std::string charSet;
    std::string font;
    uint8_t ch;
    uint8_t glyph;
  };
  struct Run {
    std::string font;
    std::string chars;
  };
  static int bucketOf(std::string_view charSet, uint8_t ch);
  const Entry* find(std::string_view charSet, uint8_t ch) const;

  std::forward_list<Entry> buckets_[kBucketCount];
  int count_ = 0;
  std::deque<Run> runs_;
};
