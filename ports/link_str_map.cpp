#include "ports/link_str_map.h"

#include <algorithm>
#include <cstring>

#include "platform/files/errors.h"
#include "ports/link_codes.h"

namespace ports {
namespace {

#define PORTS_LINK_STR_ROW(Name, Number, Text) {Name, Text},
#define PORTS_LINK_STR_NO_ROW(Name, Number)
constexpr LinkStrEntry kTable[] = {PORTS_LINK_CODES(PORTS_LINK_STR_ROW, PORTS_LINK_STR_NO_ROW)};
#undef PORTS_LINK_STR_ROW
#undef PORTS_LINK_STR_NO_ROW

constexpr int64_t abs64(int32_t v) { return v < 0 ? -int64_t(v) : int64_t(v); }

constexpr bool strictly_ascending() {
  for (size_t i = 1; i < std::size(kTable); ++i)
    if (abs64(kTable[i - 1].Number) >= abs64(kTable[i].Number)) return false;
  return true;
}

static_assert(std::size(kTable) == kLinkStrCount);
static_assert(strictly_ascending());

const LinkStrEntry* find_entry(int64_t key) {
  int64_t low = 0;
  int64_t high = int64_t(std::size(kTable)) - 1;
  while (low <= high) {
    // The middle rounded to the nearest integer, halves to even.
    int64_t sum = low + high;
    int64_t middle = sum / 2;
    if (sum % 2 != 0 && middle % 2 != 0) ++middle;
    int64_t value = abs64(kTable[middle].Number);
    if (key == value) return &kTable[middle];
    if (key < value)
      high = middle - 1;
    else
      low = middle + 1;
  }
  return nullptr;
}

// Control characters become blanks, then runs of blanks shrink to one.
std::string tidy_system_text(const std::string& raw) {
  std::string text = raw.substr(0, kMaxErrorText);
  for (char& c : text)
    if (static_cast<unsigned char>(c) < 32) c = ' ';
  std::string out;
  out.reserve(text.size());
  for (char c : text)
    if (!(c == ' ' && !out.empty() && out.back() == ' ')) out.push_back(c);
  return out;
}

}  // namespace

std::span<const LinkStrEntry> LinkStrTable() { return kTable; }

std::string LookupErrorText(int32_t code) {
  const int64_t key = abs64(code);
  const LinkStrEntry* entry = find_entry(key);
  if (entry && entry->Text[0] != '\0') return entry->Text;
  if (key > INT32_MAX) return {};
  return tidy_system_text(plat::system_message_text(int(key)));
}

char* FormatErrorText(char* buffer, size_t size, int32_t code) {
  if (!buffer || size == 0) return buffer;
  const std::string text = LookupErrorText(code);
  const size_t n = std::min(text.size(), size - 1);
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
  return buffer;
}

}  // namespace ports
