// The config.bin decoder on a list file as found on disk. Holds for any file:
// every entry read is a non-empty slice of the file, read in order; what was
// read encodes to a file that reads back the same; a file that reads in full
// encodes back to its own bytes (a count below 0 reads as an empty list).
#include "commwin/window_settings.h"
#include "fuzz/targets/fuzz_targets.h"

namespace fuzz {
namespace {

std::string le32(uint32_t v) {
  std::string s;
  for (int i = 0; i < 4; ++i) s.push_back(char((v >> (8 * i)) & 0xFF));
  return s;
}

std::string list(std::initializer_list<std::string> entries) {
  std::string s = le32(uint32_t(entries.size()));
  for (const std::string& e : entries) s += le32(uint32_t(e.size())) + e;
  return s;
}

}  // namespace

void config_bin(const uint8_t* data, size_t size) {
  const ExactBytes exact(data, size);
  const std::string_view file(reinterpret_cast<const char*>(exact.data()), exact.size());
  const commwin::ConfigBinLists lists = commwin::DecodeConfigBin(file);

  // Each list is a 4-byte count and its entries, each entry a 4-byte length
  // and that many bytes of the file.
  size_t pos = 0;
  bool in_full = true;  // three lists, each with as many entries as its count
  bool negative_count = false;  // reads as an empty list
  for (const auto* l : {&lists.records, &lists.favourites, &lists.history}) {
    if (pos + 4 > size) {
      FUZZ_CHECK(l->empty());
      in_full = false;
      continue;
    }
    uint32_t count = 0;
    for (int i = 0; i < 4; ++i) count |= uint32_t(uint8_t(file[pos + size_t(i)])) << (8 * i);
    negative_count |= int32_t(count) < 0;
    in_full = in_full && (int32_t(count) < 0 ? 0u : count) == l->size();
    pos += 4;
    for (const std::string& e : *l) {
      FUZZ_CHECK(!e.empty());
      FUZZ_CHECK(pos + 4 + e.size() <= size);
      FUZZ_CHECK(file.substr(pos + 4, e.size()) == e);
      pos += 4 + e.size();
    }
  }

  const std::string again = commwin::EncodeConfigBin(lists);
  const commwin::ConfigBinLists back = commwin::DecodeConfigBin(again);
  FUZZ_CHECK(back.records == lists.records);
  FUZZ_CHECK(back.favourites == lists.favourites);
  FUZZ_CHECK(back.history == lists.history);
  // Read in full (three lists and nothing after them, no count below 0): the
  // same bytes again.
  if (in_full && pos == size && !negative_count) FUZZ_CHECK(again == file);
}

std::vector<std::string> config_bin_seeds() {
  return {
      list({"[S]hello", "[H]41 42"}) + list({"[T]a\\r\\n"}) + list({"[S]hello", "[P]int main"}),
      list({}) + list({}) + list({}),
      "",
      list({"[S]x"}) + le32(2) + le32(3) + "abc" + le32(0),            // a zero length
      list({"[S]x"}) + le32(1) + le32(0xFFFFFFFFu),                    // a negative length
      list({"[S]x"}) + le32(1) + le32(100) + "short",                  // past the end
      le32(0x7FFFFFFF) + le32(1) + "a",                                // a count far too big
      list({"\xD6\xD0\xCE\xC4"}) + list({}) + list({"[H]0d0a"}) + "trailing",
  };
}

}  // namespace fuzz
