#include "terminal/resgen/vt100_tables.h"

#include <cstdio>
#include <stdexcept>

namespace resgen {
namespace {

std::string hex_key(unsigned code) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "\\x%02X", code);
  return buf;
}

// Virtual-key codes and their names, without the "VK_" prefix.
struct VirtualKey {
  unsigned code;
  const char* name;
};

constexpr VirtualKey kNamedKeys[] = {
    {0x08, "BACK"},    {0x09, "TAB"},      {0x0C, "CLEAR"},  {0x0D, "RETURN"},  {0x13, "PAUSE"},
    {0x14, "CAPITAL"}, {0x1B, "ESCAPE"},   {0x20, "SPACE"},  {0x21, "PRIOR"},   {0x22, "NEXT"},
    {0x23, "END"},     {0x24, "HOME"},     {0x25, "LEFT"},   {0x26, "UP"},      {0x27, "RIGHT"},
    {0x28, "DOWN"},    {0x29, "SELECT"},   {0x2B, "EXECUTE"}, {0x2C, "SNAPSHOT"}, {0x2D, "INSERT"},
    {0x2E, "DELETE"},  {0x2F, "HELP"},
};

constexpr VirtualKey kOperatorKeys[] = {
    {0x6A, "MULTIPLY"}, {0x6B, "ADD"},     {0x6C, "SEPARATOR"},
    {0x6D, "SUBTRACT"}, {0x6E, "DECIMAL"}, {0x6F, "DIVIDE"},
};

// Key names (with modifiers) to DEC key names; "c" ends a cursor key, "k" a
// keypad key.
constexpr const char* kDecNames[][2] = {
    {"VK_UP", "DEC_UPc"},           {"VK_DOWN", "DEC_DOWNc"},
    {"VK_LEFT", "DEC_LEFTc"},       {"VK_RIGHT", "DEC_RIGHTc"},
    {"VK_DECIMAL", "DEC_KP.k"},     {"ctrl+VK_DECIMAL", "DEC_KP,k"},
    {"VK_ADD", "DEC_KP-k"},         {"VK_EXECUTE", "DEC_KPEk"},
    {"VK_F1", "DEC_PF1k"},          {"VK_NUMLOCK", "DEC_PF1k"},
    {"VK_F2", "DEC_PF2k"},          {"VK_DIVIDE", "DEC_PF2k"},
    {"VK_F3", "DEC_PF3k"},          {"VK_MULTIPLY", "DEC_PF3k"},
    {"VK_F4", "DEC_PF4k"},          {"VK_SUBTRACT", "DEC_PF4k"},
    {"VK_BACK", "DEC_DEL"},         {"shift+VK_BACK", "DEC_BS"},
    {"VK_F11", "DEC_BS"},           {"shift+VK_RETURN", "DEC_LF"},
    {"shift+VK_EXECUTE", "DEC_LF"}, {"VK_F12", "DEC_LF"},
    {"ctrl+VK_SPACE", "DEC_NULL"},
};

// Cursor keys: texts for mode 0 (VT52), 1 (ANSI), 2 (ANSI, application).
struct CursorKey {
  const char* name;
  const char* text[3];
};
constexpr CursorKey kCursorKeys[] = {
    {"DEC_UP", {"\\eA", "\\e[A", "\\eOA"}},
    {"DEC_DOWN", {"\\eB", "\\e[B", "\\eOB"}},
    {"DEC_RIGHT", {"\\eC", "\\e[C", "\\eOC"}},
    {"DEC_LEFT", {"\\eD", "\\e[D", "\\eOD"}},
};

// Keypad keys: texts for mode 3 (VT52 numeric), 4 (VT52 application),
// 5 (ANSI numeric), 6 (ANSI application).
struct KeypadKey {
  std::string name;
  std::string text[4];
};

std::vector<KeypadKey> keypad_keys() {
  std::vector<KeypadKey> keys;
  for (int d = 0; d <= 9; ++d) {
    std::string digit(1, char('0' + d));
    char final = char('p' + d);
    keys.push_back({"DEC_KP" + digit,
                    {digit, std::string("\\e?") + final, digit, std::string("\\eO") + final}});
  }
  keys.push_back({"DEC_KP-", {"-", "\\e?m", "-", "\\eOm"}});
  keys.push_back({"DEC_KP,", {",", "\\e?l", ",", "\\eOl"}});
  keys.push_back({"DEC_KP.", {".", "\\e?n", ".", "\\eOn"}});
  keys.push_back({"DEC_KPE", {"\\x0D", "\\e?M", "\\x0D", "\\eOM"}});
  const char pf_final[] = "PQRS";
  for (int i = 0; i < 4; ++i) {
    std::string esc = std::string("\\e") + pf_final[i];
    std::string ss3 = std::string("\\eO") + pf_final[i];
    keys.push_back({"DEC_PF" + std::to_string(i + 1), {esc, esc, ss3, ss3}});
  }
  return keys;
}

constexpr const char* kFixedKeys[][2] = {
    {"DEC_BS", "\\x08"}, {"DEC_DEL", "\\x7F"}, {"DEC_LF", "\\x0A"}, {"DEC_NULL", "\\x00"},
};

// Line-drawing glyphs in the "Terminal" font (IBM PC positions) for 95 to 126.
constexpr uint8_t kLineDrawGlyphs[32] = {
    32,  4,   177, 16,  23,  17,  31,  248, 241, 27,  25,  217, 191, 218, 192, 197,
    196, 196, 196, 196, 196, 195, 180, 193, 194, 179, 243, 242, 227, 216, 156, 250,
};

void put_short_string(std::vector<uint8_t>& out, const std::string& s) {
  if (s.size() > 255) throw std::length_error("short string too long: " + s);
  out.push_back(uint8_t(s.size()));
  out.insert(out.end(), s.begin(), s.end());
}

void put_u32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

void put_signature(std::vector<uint8_t>& out) {
  for (char c : {'A', 'H', 'T', '3'}) out.push_back(uint8_t(c));
}

}  // namespace

std::vector<KeyRecord> key_map_records() {
  std::vector<KeyRecord> r;
  auto vk = [&r](unsigned code, const std::string& name) {
    r.push_back({hex_key(code), "VK_" + name});
  };
  for (const auto& k : kNamedKeys) vk(k.code, k.name);
  for (unsigned i = 0; i <= 9; ++i) vk(0x30 + i, std::string(1, char('0' + i)));
  for (unsigned i = 0; i < 26; ++i) vk(0x41 + i, std::string(1, char('A' + i)));
  for (unsigned i = 0; i <= 9; ++i) vk(0x60 + i, "NUMPAD" + std::to_string(i));
  for (const auto& k : kOperatorKeys) vk(k.code, k.name);
  for (unsigned i = 0; i < 24; ++i) vk(0x70 + i, "F" + std::to_string(i + 1));
  vk(0x90, "NUMLOCK");
  vk(0x91, "SCROLL");

  for (const auto& d : kDecNames) r.push_back({d[0], d[1]});
  for (int i = 0; i <= 9; ++i)
    r.push_back({"VK_NUMPAD" + std::to_string(i), "DEC_KP" + std::to_string(i) + "k"});

  for (const auto& k : kCursorKeys)
    for (int mode = 0; mode < 3; ++mode)
      r.push_back({std::string(k.name) + char('0' + mode), k.text[mode]});
  for (const auto& k : keypad_keys())
    for (int mode = 0; mode < 4; ++mode) r.push_back({k.name + char('3' + mode), k.text[mode]});
  for (const auto& f : kFixedKeys) r.push_back({f[0], f[1]});
  return r;
}

std::vector<CharSetRecord> charset_records() {
  std::vector<CharSetRecord> r;
  auto range = [&r](const char* set, const char* font, int first, int last, auto glyph_of) {
    for (int c = first; c <= last; ++c) r.push_back({set, font, uint8_t(c), uint8_t(glyph_of(c))});
  };
  auto same = [](int c) { return c; };
  auto line_draw = [](int c) { return c < 95 ? c : kLineDrawGlyphs[c - 95]; };
  range("VT100-USASCII", "<Default>", 32, 126, same);
  range("VT100-USASCII", "Terminal", 128, 255, same);
  range("VT100-UK", "<Default>", 32, 126, [](int c) { return c == '#' ? 163 : c; });
  range("VT100-linedraw", "Terminal", 32, 126, line_draw);
  range("VT100-ROM1", "<Default>", 32, 126, same);
  range("VT100-ROM2", "Terminal", 32, 126, line_draw);
  return r;
}

std::vector<uint8_t> serialise(const std::vector<KeyRecord>& records) {
  std::vector<uint8_t> out;
  put_signature(out);
  put_u32(out, uint32_t(records.size()));
  for (const auto& rec : records) {
    put_short_string(out, rec.key);
    put_short_string(out, rec.value);
  }
  put_signature(out);
  return out;
}

std::vector<uint8_t> serialise(const std::vector<CharSetRecord>& records) {
  std::vector<uint8_t> out;
  put_signature(out);
  put_u32(out, uint32_t(records.size()));
  for (const auto& rec : records) {
    put_short_string(out, rec.charset);
    put_short_string(out, rec.font);
    out.push_back(rec.ch);
    out.push_back(rec.glyph);
  }
  put_signature(out);
  return out;
}

}  // namespace resgen
