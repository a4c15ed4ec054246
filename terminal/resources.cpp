#include "terminal/resources.h"

namespace {

bool equal_nocase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x >= 'a' && x <= 'z') x = static_cast<unsigned char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<unsigned char>(y - 32);
    if (x != y) return false;
  }
  return true;
}

}  // namespace

std::optional<std::span<const uint8_t>> find_resource(std::string_view name) {
  for (const ResourceBlob& blob : builtin_resources())
    if (equal_nocase(blob.name, name)) return std::span<const uint8_t>(blob.data, blob.size);
  return std::nullopt;
}
