// The SHX shape-font reader of the dashboard script on a font file as found
// on disk: it loads or refuses any file without reading past it, every index
// entry it keeps lies within the file, and every shape can be drawn.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "fuzz/targets/fuzz_targets.h"

extern "C" int shx_reader_fuzz_file(char* path);

namespace fuzz {
namespace {

std::string u16(int v) { return std::string{char(v & 0xFF), char((v >> 8) & 0xFF)}; }

std::string shape_font(const std::vector<std::pair<int, std::string>>& shapes) {
  std::string b = bytes("AutoCAD-86 shapes 1.0\r\n\x1a") + u16(0) + u16(0) + u16(int(shapes.size()));
  for (const auto& [code, data] : shapes) b += u16(code) + u16(int(data.size()));
  for (const auto& s : shapes) b += s.second;
  return b;
}

}  // namespace

void shx_reader(const uint8_t* data, size_t size) {
  static const std::string path = (std::filesystem::temp_directory_path() /
                                   ("talvero_shx_fuzz_" + std::to_string(getpid()) + ".shx"))
                                      .string();
  {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(data), std::streamsize(size));
  }
  std::string name = path;
  const int broken = shx_reader_fuzz_file(name.data());
  std::remove(path.c_str());
  FUZZ_CHECK(broken == 0);
}

std::vector<std::string> shx_reader_seeds() {
  const std::string info = bytes("seed\0\x15\x07\x00");
  const std::string letter = bytes("A\0\x02\x08\x05\x00\x01\x14\x09\x01\x01\x00\x00\x0a\x01\x12\x0b\x00\x00\x00\x01\x02\x0d\x01\x00\x00\x00\x00\x05\x06\x0e\x10\x00");
  std::string big = bytes("AutoCAD-86 bigfont 1.0\r\n\x1a") + u16(16) + u16(2) + u16(1) +
                    bytes("\x81\x00\xfe\x00");
  const int first = int(big.size()) + 16;
  big += u16(0) + u16(int(info.size())) + u16(first) + u16(0);
  big += u16(0xB0A1) + u16(int(letter.size())) + u16(first + int(info.size())) + u16(0);
  big += info + letter;
  std::string uni = bytes("AutoCAD-86 unifont 1.0\r\n\x1a") + u16(1) + u16(0) + u16(int(info.size())) +
                    info + u16(65) + u16(int(letter.size())) + letter;
  return {
      shape_font({{0, info}, {65, letter}}),
      big,
      uni,
      shape_font({{0, bytes("no zero")}, {65, bytes("A\0\x07")}}),
      bytes("shape\r\n"),
  };
}

}  // namespace fuzz
