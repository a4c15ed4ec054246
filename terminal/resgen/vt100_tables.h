#pragma once
// The VT100 key map and character-set map as tables, and their serialisation
// into the "AHT3" resource format.
#include <cstdint>
#include <string>
#include <vector>

namespace resgen {

struct KeyRecord {
  std::string key;
  std::string value;
};

struct CharSetRecord {
  std::string charset;
  std::string font;
  uint8_t ch;
  uint8_t glyph;
};

std::vector<KeyRecord> key_map_records();
std::vector<CharSetRecord> charset_records();

// AHT3: signature, record count, records (short strings and bytes), signature.
std::vector<uint8_t> serialise(const std::vector<KeyRecord>& records);
std::vector<uint8_t> serialise(const std::vector<CharSetRecord>& records);

}  // namespace resgen
