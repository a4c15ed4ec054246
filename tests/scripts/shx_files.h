#pragma once
// Small SHX font files built byte by byte: shape fonts, big fonts and Unicode
// fonts in the layout the display script reads.
#include <cstdint>
#include <string>
#include <vector>

namespace scripttest {

using Bytes = std::vector<uint8_t>;

struct Shape {
  int code;
  Bytes data;  // name, zero byte, shape bytes
};

inline void put16(Bytes& b, int v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
inline void put32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}
inline void append(Bytes& b, const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); }

inline Bytes header(const std::string& tag) {
  Bytes b(tag.begin(), tag.end());
  append(b, {13, 10, 26});
  return b;
}

// Font information: name, zero, above, below, mode.
inline Bytes font_info(const std::string& name, int above, int below, int mode = 0) {
  Bytes b(name.begin(), name.end());
  append(b, {0, uint8_t(above), uint8_t(below), uint8_t(mode)});
  return b;
}

// A shape's data: its name, a zero byte, the commands and the end byte.
inline Bytes shape_data(const Bytes& commands, const std::string& name = "s") {
  Bytes b(name.begin(), name.end());
  b.push_back(0);
  append(b, commands);
  b.push_back(0);
  return b;
}

// Shape font: index {number, length}, data in index order after it.
inline Bytes shape_font(const std::vector<Shape>& shapes,
                        const std::string& tag = "AutoCAD-86 shapes 1.0") {
  Bytes b = header(tag);
  put16(b, 0);
  put16(b, shapes.empty() ? 0 : shapes.back().code);
  put16(b, int(shapes.size()));
  for (const Shape& s : shapes) {
    put16(b, s.code);
    put16(b, int(s.data.size()));
  }
  for (const Shape& s : shapes) append(b, s.data);
  return b;
}

// Big font: one escape range, index {number, length, offset from the start}.
inline Bytes big_font(const std::vector<Shape>& shapes,
                      const std::string& tag = "AutoCAD-86 bigfont 1.0") {
  Bytes b = header(tag);
  put16(b, 8 * int(shapes.size()));
  put16(b, int(shapes.size()));
  put16(b, 1);
  append(b, {0x81, 0, 0xFE, 0});
  size_t at = b.size() + 8 * shapes.size();
  for (const Shape& s : shapes) {
    put16(b, s.code);
    put16(b, int(s.data.size()));
    put32(b, uint32_t(at));
    at += s.data.size();
  }
  for (const Shape& s : shapes) append(b, s.data);
  return b;
}

// Unicode font: count, information block, then {number, length, data} each.
inline Bytes uni_font(const Bytes& info, const std::vector<Shape>& shapes,
                      const std::string& tag = "AutoCAD-86 unifont 1.0") {
  Bytes b = header(tag);
  put32(b, uint32_t(shapes.size()));
  put16(b, int(info.size()));
  append(b, info);
  for (const Shape& s : shapes) {
    put16(b, s.code);
    put16(b, int(s.data.size()));
    append(b, s.data);
  }
  return b;
}

}  // namespace scripttest
