#pragma once
// Compiled shape files: shape fonts and big fonts with one escape range.
#include <cstdint>
#include <string>
#include <vector>

namespace mkdat {

struct Point {
  int x = 0;
  int y = 0;
  bool operator==(const Point&) const = default;
};

// One stroke or closed contour, in shape units.
using Polyline = std::vector<Point>;

// The shape bytes that draw the polylines (pen up to each start, pen down
// along it), ending with a pen-up move to end_at. Displacements that lie on
// one of the sixteen vector directions take one byte, the rest code 8 or,
// in runs, code 9.
std::vector<uint8_t> EncodeStrokes(const std::vector<Polyline>& lines, Point end_at);

struct Shape {
  uint16_t code = 0;
  std::vector<uint8_t> bytes;  // shape bytes without the name and the final 0
};

struct FontInfo {
  std::string name;
  uint8_t above = 0;
  uint8_t below = 0;
  uint8_t mode = 0;
};

// Little-endian numbers as the file formats write them.
void Put16(std::string& s, unsigned v);
void Put32(std::string& s, uint32_t v);

// The whole file. Shape numbers go in the given order after the font
// information entry (number 0). Throws std::runtime_error when a shape
// exceeds the format's 16-bit length or count.
std::string ShapeFontFile(const std::string& header, const FontInfo& info,
                          const std::vector<Shape>& shapes);
std::string BigFontFile(const std::string& header, const FontInfo& info, uint8_t escape_first,
                        uint8_t escape_last, const std::vector<Shape>& shapes);

}  // namespace mkdat
