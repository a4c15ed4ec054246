// The key-map and character-set map loaders on a damaged or hostile "AHT3"
// blob (the first byte picks the map). Loading is all or nothing, and what a
// loaded map answers stays within its limits.
#include <algorithm>

#include "fuzz/targets/fuzz_targets.h"
#include "terminal/resources.h"
#include "terminal/vt100_maps.h"

namespace fuzz {
namespace {

void key_map(const uint8_t* data, size_t size) {
  TLinkKeyboardMapping map;
  const bool loaded = map.LoadFromBytes(data, size);
  FUZZ_CHECK(loaded || map.Count() == 0);
  if (!loaded) return;
  for (unsigned code = 0; code < 256; ++code)
    for (int mods = 0; mods < 64; mods += 7) {
      const std::string text = map.TranslateKey(code, mods & 1, mods & 2, mods & 4, mods & 8,
                                                mods & 16, mods & 32);
      FUZZ_CHECK(text.size() <= TLinkKeyboardMapping::kMaxLength);
      FUZZ_CHECK(TLinkKeyboardMapping::DecodeText(text).size() <= text.size());
    }
  // Lookups by slices of the blob itself.
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  for (size_t i = 0; i + 1 < bytes.size() && i < 64; ++i) {
    const std::string v = map.Get(bytes.substr(i, 1 + bytes[i] % 70));
    FUZZ_CHECK(v.size() <= TLinkKeyboardMapping::kMaxLength);
  }
}

void charset_map(const uint8_t* data, size_t size) {
  TLinkCharSetMapping map;
  const bool loaded = map.LoadFromBytes(data, size);
  FUZZ_CHECK(loaded || map.Count() == 0);
  if (!loaded) return;
  std::vector<std::string> fonts;
  map.GetFontNames(fonts);
  FUZZ_CHECK(fonts.size() <= size_t(map.Count()));
  std::string all(256, '\0');
  for (int c = 0; c < 256; ++c) all[size_t(c)] = char(c);
  std::vector<std::string> sets(std::begin(kVT100CharSetNames), std::end(kVT100CharSetNames));
  if (size > 9) sets.emplace_back(reinterpret_cast<const char*>(data) + 9, std::min<size_t>(data[8], size - 9));
  for (const std::string& set : sets) {
    map.BuildRuns(set, all);
    std::string font, chars, joined;
    size_t runs = 0;
    while (map.GetNextRun(font, chars)) {
      FUZZ_CHECK(!chars.empty());
      joined += chars;
      ++runs;
    }
    FUZZ_CHECK(joined.size() == all.size() && runs <= all.size());
  }
}

}  // namespace

void vt100_maps(const uint8_t* data, size_t size) {
  if (size < 1) return;
  if (data[0] & 1)
    charset_map(data + 1, size - 1);
  else
    key_map(data + 1, size - 1);
}

std::vector<std::string> vt100_maps_seeds() {
  std::vector<std::string> seeds;
  auto add = [&](char which, const char* resource, size_t cut) {
    auto blob = find_resource(resource);
    if (!blob) return;
    const std::string blobBytes(reinterpret_cast<const char*>(blob->data()),
                                std::min(cut, blob->size()));
    seeds.push_back(which + blobBytes);
  };
  add('\0', kVT100KeyMapResource, size_t(-1));  // the built-in maps whole
  add('\1', kVT100CharSetResource, size_t(-1));
  add('\0', kVT100KeyMapResource, 200);  // and cut short
  add('\1', kVT100CharSetResource, 200);
  seeds.push_back(bytes("\0AHT3\x01\0\0\0\x02k1\x02v1" "AHT3"));
  seeds.push_back(bytes("\1AHT3\x02\0\0\0\x01s\x01" "f\x41\x42\x01s\x01" "f\x41\x43" "AHT3"));
  return seeds;
}

}  // namespace fuzz
