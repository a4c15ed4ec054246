#include "terminal/vt100_maps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "terminal/resources.h"

namespace {

std::vector<uint8_t> blob(const char* name) {
  auto r = find_resource(name);
  if (!r) return {};
  return std::vector<uint8_t>(r->begin(), r->end());
}

// An "AHT3" blob of key-map records.
std::vector<uint8_t> key_blob(const std::vector<std::pair<std::string, std::string>>& records) {
  std::vector<uint8_t> out{'A', 'H', 'T', '3'};
  uint32_t n = uint32_t(records.size());
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(n >> (8 * i)));
  for (const auto& [k, v] : records) {
    out.push_back(uint8_t(k.size()));
    out.insert(out.end(), k.begin(), k.end());
    out.push_back(uint8_t(v.size()));
    out.insert(out.end(), v.begin(), v.end());
  }
  out.insert(out.end(), {'A', 'H', 'T', '3'});
  return out;
}

TEST(VT100Maps, BuiltInResources) {
  // Names match without regard to case.
  EXPECT_EQ(blob("LKVT100KeyMap").size(), 3017u);
  EXPECT_EQ(blob("lkvt100keymap").size(), 3017u);
  EXPECT_EQ(blob("LKVT100CharSet").size(), 14422u);
  EXPECT_FALSE(find_resource("LKVT100Missing"));

  TLinkKeyboardMapping keys;
  EXPECT_TRUE(keys.LoadFromRes(kVT100KeyMapResource));
  EXPECT_EQ(keys.Count(), 221);
  TLinkCharSetMapping sets;
  EXPECT_TRUE(sets.LoadFromRes(kVT100CharSetResource));
  EXPECT_EQ(sets.Count(), 603);

  EXPECT_EQ(keys.Get("\\x25"), "VK_LEFT");
  EXPECT_EQ(keys.Get("\\x87"), "VK_F24");
  EXPECT_EQ(keys.Get("\\x60"), "VK_NUMPAD0");
  EXPECT_EQ(keys.Get("vk_left"), "");  // keys compare exactly

  EXPECT_FALSE(keys.LoadFromRes("nothing such"));
  EXPECT_EQ(keys.Count(), 0);
}

struct KeyCase {
  const char* name;
  unsigned key;
  bool shift, ctrl, alt;
  bool vt52, cursorApp, keypadApp;
  const char* text;  // as stored in the map; "" when not translated
};

const KeyCase kKeys[] = {
    // Cursor keys: mode digits 0, 1, 2.
    {"up VT52", 0x26, false, false, false, true, false, false, "\\eA"},
    {"up ANSI", 0x26, false, false, false, false, false, false, "\\e[A"},
    {"up application", 0x26, false, false, false, false, true, false, "\\eOA"},
    {"left application in VT52", 0x25, false, false, false, true, true, false, "\\eD"},
    // Keypad keys: mode digits 3, 4, 5, 6.
    {"keypad 5 VT52 numeric", 0x65, false, false, false, true, false, false, "5"},
    {"keypad 5 VT52 application", 0x65, false, false, false, true, false, true, "\\e?u"},
    {"keypad 5 ANSI numeric", 0x65, false, false, false, false, false, false, "5"},
    {"keypad 5 ANSI application", 0x65, false, false, false, false, false, true, "\\eOu"},
    {"keypad enter", 0x2B, false, false, false, false, false, false, "\\x0D"},
    {"ctrl keypad point", 0x6E, false, true, false, false, false, true, "\\eOl"},
    {"keypad plus is minus", 0x6B, false, false, false, true, false, true, "\\e?m"},
    {"F1 VT52", 0x70, false, false, false, true, false, false, "\\eP"},
    {"NumLock ANSI", 0x90, false, false, false, false, false, false, "\\eOP"},
    {"F4 ANSI", 0x73, false, false, false, false, false, true, "\\eOS"},
    // Fixed keys.
    {"backspace", 0x08, false, false, false, false, false, false, "\\x7F"},
    {"shift backspace", 0x08, true, false, false, false, false, false, "\\x08"},
    {"F12", 0x7B, false, false, false, false, false, false, "\\x0A"},
    {"shift return", 0x0D, true, false, false, false, false, false, "\\x0A"},
    {"ctrl space", 0x20, false, true, false, false, false, false, "\\x00"},
    // Not translated: no fallback to the bare key name.
    {"shift up", 0x26, true, false, false, false, false, false, ""},
    {"ctrl alt keypad point", 0x6E, false, true, true, false, false, false, ""},
    {"letter", 0x41, false, false, false, false, false, false, ""},
    {"unknown code", 0xFF, false, false, false, false, false, false, ""},
};

TEST(VT100Maps, KeyTranslation) {
  TLinkKeyboardMapping keys;
  ASSERT_TRUE(keys.LoadFromRes(kVT100KeyMapResource));
  for (const KeyCase& c : kKeys)
    EXPECT_EQ(keys.TranslateKey(c.key, c.shift, c.ctrl, c.alt, c.vt52, c.cursorApp, c.keypadApp),
              c.text)
        << c.name;
}

TEST(VT100Maps, KeyTextDecoding) {
  EXPECT_EQ(TLinkKeyboardMapping::DecodeText("\\eOA"), "\x1bOA");
  EXPECT_EQ(TLinkKeyboardMapping::DecodeText("\\x0D\\x7f"), "\r\x7f");
  EXPECT_EQ(TLinkKeyboardMapping::DecodeText("\\x00"), std::string(1, '\0'));
  EXPECT_EQ(TLinkKeyboardMapping::DecodeText("\\xG1a"), "?a");
  EXPECT_EQ(TLinkKeyboardMapping::DecodeText("\\x4"), "?");
  EXPECT_EQ(TLinkKeyboardMapping::DecodeText("\\q\\"), "\\q\\");
  EXPECT_EQ(TLinkKeyboardMapping::KeyCodeName(0x0C), "\\x0C");
  EXPECT_EQ(TLinkKeyboardMapping::ModifierPrefix(true, true, true), "shift+ctrl+alt+");
}

// Every kind of damage leaves the map empty, even after a good load.
TEST(VT100Maps, DamagedResourcesLoadNothing) {
  const std::vector<uint8_t> good_keys = blob("LKVT100KeyMap");
  const std::vector<uint8_t> good_sets = blob("LKVT100CharSet");
  ASSERT_FALSE(good_keys.empty());
  ASSERT_FALSE(good_sets.empty());

  using Damage = std::function<void(std::vector<uint8_t>&)>;
  const std::pair<const char*, Damage> damages[] = {
      {"trailing signature missing", [](auto& b) { b.resize(b.size() - 4); }},
      {"trailing signature wrong", [](auto& b) { b.back() = '4'; }},
      {"leading signature wrong", [](auto& b) { b[0] = 'X'; }},
      {"count too large", [](auto& b) { b[4] = uint8_t(b[4] + 1); }},
      {"count too small", [](auto& b) { b[4] = uint8_t(b[4] - 1); }},
      {"huge count", [](auto& b) { b[7] = 0xFF; }},
      {"cut in the middle", [](auto& b) { b.resize(b.size() / 2); }},
      {"first string length wrong", [](auto& b) { b[8] = 0xFF; }},
      {"empty", [](auto& b) { b.clear(); }},
  };
  for (const auto& [name, damage] : damages) {
    TLinkKeyboardMapping keys;
    ASSERT_TRUE(keys.LoadFromBytes(good_keys.data(), good_keys.size()));
    std::vector<uint8_t> bad = good_keys;
    damage(bad);
    EXPECT_FALSE(keys.LoadFromBytes(bad.data(), bad.size())) << name;
    EXPECT_EQ(keys.Count(), 0) << name;
    EXPECT_EQ(keys.Get("\\x25"), "") << name;

    TLinkCharSetMapping sets;
    ASSERT_TRUE(sets.LoadFromBytes(good_sets.data(), good_sets.size()));
    bad = good_sets;
    damage(bad);
    EXPECT_FALSE(sets.LoadFromBytes(bad.data(), bad.size())) << name;
    EXPECT_EQ(sets.Count(), 0) << name;
  }
  TLinkKeyboardMapping keys;
  EXPECT_FALSE(keys.LoadFromBytes(nullptr, 0));
}

TEST(VT100Maps, FirstEntryForAKeyWins) {
  auto b = key_blob({{"k", "first"}, {"k", "second"}, {"long" + std::string(70, 'x'), "v"}});
  TLinkKeyboardMapping keys;
  ASSERT_TRUE(keys.LoadFromBytes(b.data(), b.size()));
  EXPECT_EQ(keys.Count(), 2);
  EXPECT_EQ(keys.Get("k"), "first");
  EXPECT_FALSE(keys.Add("k", "third"));
  // Keys are cut to 63 characters.
  EXPECT_EQ(keys.Get("long" + std::string(59, 'x')), "v");
  EXPECT_EQ(keys.Get("long" + std::string(90, 'x')), "v");
}

TEST(VT100Maps, CharSetRuns) {
  TLinkCharSetMapping sets;
  ASSERT_TRUE(sets.LoadFromRes(kVT100CharSetResource));
  struct RunCase {
    const char* set;
    std::string text;
    std::vector<std::pair<std::string, std::string>> runs;
  };
  const RunCase cases[] = {
      {"VT100-linedraw", "aq", {{"Terminal", "\xb1\xc4"}}},
      {"VT100-USASCII", "ab", {{"<Default>", "ab"}}},
      {"VT100-USASCII", "a\xc4\xb3z", {{"<Default>", "a"}, {"Terminal", "\xc4\xb3"}, {"<Default>", "z"}}},
      {"VT100-UK", "#1", {{"<Default>", "\xa3" "1"}}},
      {"VT100-ROM2", "x_", {{"Terminal", "\xb3 "}}},
      {"VT100-USASCII", "\x7f" "a", {{"<Default>", "\x7f" "a"}}},  // unmapped keeps its code
      {"no such set", "x", {{"<Default>", "x"}}},
      {"VT100-linedraw", "", {}},
  };
  for (const RunCase& c : cases) {
    sets.BuildRuns(c.set, c.text);
    std::vector<std::pair<std::string, std::string>> got;
    std::string font, chars;
    while (sets.GetNextRun(font, chars)) got.emplace_back(font, chars);
    EXPECT_EQ(got, c.runs) << c.set << " " << c.text;
  }

  std::vector<std::string> fonts;
  sets.GetFontNames(fonts);
  std::sort(fonts.begin(), fonts.end());
  EXPECT_EQ(fonts, (std::vector<std::string>{"<Default>", "Terminal"}));

  EXPECT_FALSE(sets.Add("VT100-UK", 30, 32, "Other", 1));  // 32 is mapped already
  std::string font;
  uint8_t glyph = 0;
  EXPECT_FALSE(sets.Find("VT100-UK", 30, &font, &glyph));
  EXPECT_TRUE(sets.Add("VT100-UK", 28, 31, "Other", 254));  // glyphs count up (and wrap)
  EXPECT_TRUE(sets.Find("VT100-UK", 31, &font, &glyph));
  EXPECT_EQ(font, "Other");
  EXPECT_EQ(glyph, 1);
}

}  // namespace
