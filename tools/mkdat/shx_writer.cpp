#include "tools/mkdat/shx_writer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <stdexcept>

namespace mkdat {
namespace {

constexpr uint8_t kPenDown = 1;
constexpr uint8_t kPenUp = 2;
constexpr uint8_t kMove = 8;
constexpr uint8_t kMoves = 9;

// The sixteen vector directions in half shape units.
constexpr int kDirs[16][2] = {{2, 0},  {2, 1},   {2, 2},   {1, 2},  {0, 2},  {-1, 2},
                              {-2, 2}, {-2, 1},  {-2, 0},  {-2, -1}, {-2, -2}, {-1, -2},
                              {0, -2}, {1, -2},  {2, -2},  {2, -1}};

// The vector byte for a displacement, or 0 when none fits.
uint8_t VectorByte(int dx, int dy) {
  const int hx = 2 * dx, hy = 2 * dy;
  for (int d = 0; d < 16; ++d) {
    const int vx = kDirs[d][0], vy = kDirs[d][1];
    const int l = vx != 0 ? hx / vx : hy / vy;
    if (l >= 1 && l <= 15 && l * vx == hx && l * vy == hy) return uint8_t(l << 4 | d);
  }
  return 0;
}

// Splits a displacement into equal steps that fit signed bytes.
std::vector<Point> Steps(int dx, int dy) {
  std::vector<Point> out;
  const int longest = std::max(std::abs(dx), std::abs(dy));
  if (longest == 0) return out;
  const int n = (longest + 126) / 127;
  Point at{0, 0};
  for (int i = 1; i <= n; ++i) {
    const Point next{int(std::lround(double(dx) * i / n)), int(std::lround(double(dy) * i / n))};
    out.push_back({next.x - at.x, next.y - at.y});
    at = next;
  }
  return out;
}

// Writes displacements with the pen in its current state.
void PutMoves(std::vector<uint8_t>& out, const std::vector<Point>& moves) {
  size_t i = 0;
  while (i < moves.size()) {
    if (uint8_t v = VectorByte(moves[i].x, moves[i].y)) {
      out.push_back(v);
      ++i;
      continue;
    }
    size_t j = i;
    while (j < moves.size() && !VectorByte(moves[j].x, moves[j].y)) ++j;
    if (j - i >= 4) {
      out.push_back(kMoves);
      for (size_t k = i; k < j; ++k) {
        out.push_back(uint8_t(int8_t(moves[k].x)));
        out.push_back(uint8_t(int8_t(moves[k].y)));
      }
      out.push_back(0);
      out.push_back(0);
    } else {
      for (size_t k = i; k < j; ++k) {
        out.push_back(kMove);
        out.push_back(uint8_t(int8_t(moves[k].x)));
        out.push_back(uint8_t(int8_t(moves[k].y)));
      }
    }
    i = j;
  }
}

std::string InfoBytes(const FontInfo& info) {
  std::string s = info.name;
  s.push_back('\0');
  s.push_back(char(info.above));
  s.push_back(char(info.below));
  s.push_back(char(info.mode));
  return s;
}

// A shape's data: empty name, its bytes, the end byte.
std::string ShapeData(const Shape& shape) {
  std::string s(1, '\0');
  s.append(shape.bytes.begin(), shape.bytes.end());
  s.push_back('\0');
  return s;
}

// The entries of a file: the font information (number 0), then the shapes.
struct Entries {
  std::vector<std::string> data;
  std::vector<uint16_t> codes;
};

Entries EntriesOf(const FontInfo& info, const std::vector<Shape>& shapes) {
  Entries e{{InfoBytes(info)}, {0}};
  for (const Shape& s : shapes) {
    e.data.push_back(ShapeData(s));
    e.codes.push_back(s.code);
  }
  if (e.data.size() > 0xffff) throw std::runtime_error("too many shapes");
  for (const std::string& d : e.data)
    if (d.size() > 0xffff) throw std::runtime_error("shape longer than 65535 bytes");
  return e;
}

}  // namespace

void Put16(std::string& s, unsigned v) {
  s.push_back(char(v & 0xff));
  s.push_back(char(v >> 8 & 0xff));
}

void Put32(std::string& s, uint32_t v) {
  Put16(s, v & 0xffff);
  Put16(s, v >> 16);
}

std::vector<uint8_t> EncodeStrokes(const std::vector<Polyline>& lines, Point end_at) {
  std::vector<uint8_t> out;
  Point pen{0, 0};
  auto move_up = [&](Point to) {
    std::vector<Point> steps = Steps(to.x - pen.x, to.y - pen.y);
    if (!steps.empty()) {
      out.push_back(kPenUp);
      PutMoves(out, steps);
    }
    pen = to;
  };
  for (const Polyline& line : lines) {
    if (line.size() < 2) continue;
    move_up(line.front());
    out.push_back(kPenDown);
    std::vector<Point> moves;
    for (size_t i = 1; i < line.size(); ++i) {
      for (const Point& p : Steps(line[i].x - line[i - 1].x, line[i].y - line[i - 1].y))
        moves.push_back(p);
    }
    PutMoves(out, moves);
    pen = line.back();
  }
  move_up(end_at);
  return out;
}

std::string ShapeFontFile(const std::string& header, const FontInfo& info,
                          const std::vector<Shape>& shapes) {
  const auto [data, codes] = EntriesOf(info, shapes);
  std::string f = header + "\r\n\x1a";
  Put16(f, shapes.empty() ? 0 : shapes.front().code);
  Put16(f, shapes.empty() ? 0 : shapes.back().code);
  Put16(f, unsigned(data.size()));
  for (size_t i = 0; i < data.size(); ++i) {
    Put16(f, codes[i]);
    Put16(f, unsigned(data[i].size()));
  }
  for (const std::string& d : data) f += d;
  return f;
}

std::string BigFontFile(const std::string& header, const FontInfo& info, uint8_t escape_first,
                        uint8_t escape_last, const std::vector<Shape>& shapes) {
  const auto [data, codes] = EntriesOf(info, shapes);
  std::string f = header + "\r\n\x1a";
  Put16(f, unsigned(data.size()));  // index size
  Put16(f, unsigned(data.size()));  // shape count
  Put16(f, 1);                      // escape ranges
  Put16(f, escape_first);
  Put16(f, escape_last);
  uint32_t offset = uint32_t(f.size() + 8 * data.size());
  for (size_t i = 0; i < data.size(); ++i) {
    Put16(f, codes[i]);
    Put16(f, unsigned(data[i].size()));
    Put32(f, offset);
    offset += uint32_t(data[i].size());
  }
  for (const std::string& d : data) f += d;
  return f;
}

}  // namespace mkdat
