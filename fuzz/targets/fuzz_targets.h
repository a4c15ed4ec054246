#pragma once
// Fuzz targets for the parsers of outside input. Each target takes one input,
// runs it through its parser and checks what must hold for every input; a
// broken rule aborts with the place and the rule, so both libFuzzer and the
// replay runners report it as a crash.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace fuzz {

struct Target {
  const char* name;
  void (*run)(const uint8_t* data, size_t size);
  // A few inputs built in code (besides the files of the corpus folder).
  std::vector<std::string> (*seeds)();
};

std::span<const Target> targets();
const Target* find_target(std::string_view name);

inline void run(const Target& t, std::string_view input) {
  t.run(reinterpret_cast<const uint8_t*>(input.data()), input.size());
}

// A string literal with its embedded NULs.
template <size_t N>
std::string bytes(const char (&literal)[N]) {
  return std::string(literal, N - 1);
}

[[noreturn]] void fail(const char* file, int line, const char* rule);

// What an INI value reads back as after it was written: CR, LF and NUL
// removed, the bytes encoded and decoded again (removing them can pair a lone
// GBK lead byte with the byte after it), blanks at the ends trimmed.
std::string ini_kept(std::string_view utf8);

// Runs the target on every file under a folder (sorted by name); the count.
size_t replay_folder(const Target& t, const std::string& folder);

void vt100_screen(const uint8_t* data, size_t size);
std::vector<std::string> vt100_screen_seeds();
void gbk_stream(const uint8_t* data, size_t size);
std::vector<std::string> gbk_stream_seeds();
void ini_reader(const uint8_t* data, size_t size);
std::vector<std::string> ini_reader_seeds();
void vt100_maps(const uint8_t* data, size_t size);
std::vector<std::string> vt100_maps_seeds();
void capture_settings(const uint8_t* data, size_t size);
std::vector<std::string> capture_settings_seeds();

}  // namespace fuzz

#define FUZZ_CHECK(rule) ((rule) ? void(0) : ::fuzz::fail(__FILE__, __LINE__, #rule))
