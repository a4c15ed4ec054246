// The shape bytes mkdat writes for strokes: the bytes chosen, and the lines
// they draw read back by the reader's rules.
#include "tools/mkdat/shx_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <tuple>
#include <vector>

namespace {

using namespace std::string_literals;
using mkdat::Point;
using mkdat::Polyline;

struct Segment {
  int x0, y0, x1, y1;
  bool operator==(const Segment&) const = default;
};

// Lines drawn in shape units, and the pen's end, by the reader's rules for
// codes 1, 2, 8, 9 and vectors.
std::vector<Segment> Draw(const std::vector<uint8_t>& b, Point* end) {
  static const int dirs[16][2] = {{2, 0},  {2, 1},   {2, 2},   {1, 2},   {0, 2},  {-1, 2},
                                  {-2, 2}, {-2, 1},  {-2, 0},  {-2, -1}, {-2, -2}, {-1, -2},
                                  {0, -2}, {1, -2},  {2, -2},  {2, -1}};
  std::vector<Segment> out;
  int x = 0, y = 0;  // half shape units
  bool down = true;
  auto move = [&](int dx, int dy) {
    if (down) out.push_back({x / 2, y / 2, (x + dx) / 2, (y + dy) / 2});
    x += dx;
    y += dy;
  };
  auto sb = [](uint8_t v) { return v > 127 ? v - 256 : int(v); };
  for (size_t i = 0; i < b.size();) {
    const uint8_t c = b[i++];
    if (c >= 16) {
      move(dirs[c & 15][0] * (c >> 4), dirs[c & 15][1] * (c >> 4));
    } else if (c == 1 || c == 2) {
      down = c == 1;
    } else if (c == 8) {
      move(2 * sb(b.at(i)), 2 * sb(b.at(i + 1)));
      i += 2;
    } else if (c == 9) {
      while (b.at(i) || b.at(i + 1)) {
        move(2 * sb(b[i]), 2 * sb(b[i + 1]));
        i += 2;
      }
      i += 2;
    } else {
      ADD_FAILURE() << "code " << int(c);
      break;
    }
  }
  *end = {x / 2, y / 2};
  return out;
}

std::vector<Segment> SegmentsOf(const std::vector<Polyline>& lines) {
  std::vector<Segment> out;
  for (const Polyline& l : lines)
    for (size_t i = 1; i < l.size(); ++i) out.push_back({l[i - 1].x, l[i - 1].y, l[i].x, l[i].y});
  return out;
}

struct Case {
  const char* what;
  std::vector<Polyline> lines;
  Point end;
  std::vector<uint8_t> bytes;  // empty: only drawn back
};

const Case kCases[] = {
    {"on a vector direction: one byte", {{{0, 0}, {3, 0}}}, {5, 0}, {1, 0x30, 2, 0x20}},
    {"diagonal down-left", {{{3, 3}, {0, 0}}}, {0, 0}, {2, 0x32, 1, 0x3a}},
    {"half slope", {{{0, 0}, {4, 2}, {6, 6}}}, {6, 6}, {1, 0x41, 0x43}},
    {"off the directions: code 8", {{{0, 0}, {3, 1}}}, {3, 1}, {1, 8, 3, 1}},
    {"a run of four: code 9",
     {{{0, 0}, {3, 1}, {6, 3}, {5, 6}, {0, 0}}},
     {0, 0},
     {1, 9, 3, 1, 3, 2, 0xff, 3, 0xfb, 0xfa, 0, 0}},
    {"longer than a byte: equal parts",
     {{{0, 0}, {200, -6}}},
     {0, 0},
     {1, 8, 100, 0xfd, 8, 100, 0xfd, 2, 8, 0x9c, 3, 8, 0x9c, 3}},
    {"long and slanted", {{{0, 0}, {-300, 101}}}, {0, 0}, {}},
    {"two contours with a pen-up move between",
     {{{1, 1}, {1, 9}, {7, 9}, {7, 1}, {1, 1}}, {{3, 3}, {5, 4}, {4, 6}, {3, 3}}},
     {22, 0},
     {}},
    {"a contour starting where the last ended", {{{0, 0}, {5, 0}}, {{5, 0}, {5, 7}}}, {9, 0}, {}},
    {"a single point draws nothing", {{{4, 4}}}, {10, 0}, {2, 0xa0}},
};

TEST(ShxWriterTest, StrokesDrawBackAsGiven) {
  for (const Case& c : kCases) {
    const std::vector<uint8_t> bytes = mkdat::EncodeStrokes(c.lines, c.end);
    if (!c.bytes.empty()) {
      EXPECT_EQ(bytes, c.bytes) << c.what;
    }
    Point end;
    std::vector<Segment> drawn = Draw(bytes, &end);
    std::vector<Segment> want = SegmentsOf(c.lines);
    // Each segment comes back whole, or in parts chained from its start to
    // its end whose joints lie on it within the half unit of rounding.
    size_t at = 0;
    for (const Segment& w : want) {
      int x = w.x0, y = w.y0;
      while (at < drawn.size() && drawn[at].x0 == x && drawn[at].y0 == y && !(x == w.x1 && y == w.y1)) {
        x = drawn[at].x1;
        y = drawn[at].y1;
        ++at;
        const double ux = w.x1 - w.x0, uy = w.y1 - w.y0;
        EXPECT_LE(std::abs(ux * (y - w.y0) - uy * (x - w.x0)) / std::hypot(ux, uy), 0.5) << c.what;
      }
      EXPECT_TRUE(x == w.x1 && y == w.y1) << c.what << ": segment to " << w.x1 << "," << w.y1;
    }
    EXPECT_EQ(at, drawn.size()) << c.what << ": more lines than given";
    EXPECT_EQ(end, c.end) << c.what;
  }
}

TEST(ShxWriterTest, TheFileKindsLayTheirIndexAsRead) {
  const std::vector<mkdat::Shape> shapes = {{'A', {1, 0x30}}, {'B', {}}};
  const mkdat::FontInfo info{"n", 9, 3, 0};
  const std::string shx = mkdat::ShapeFontFile("x shapes 1.0", info, shapes);
  // Header, first and last number, count 3, three entries, then the data.
  const std::string head = "x shapes 1.0\r\n\x1a"s + "A\0B\0\3\0"s + "\0\0\5\0"s + "A\0\4\0"s + "B\0\2\0"s;
  ASSERT_EQ(shx.substr(0, head.size()), head);
  EXPECT_EQ(shx.substr(head.size()), "n\0\t\3\0"s + "\0\1\x30\0"s + "\0\0"s);

  const std::string big = mkdat::BigFontFile("x bigfont 1.0", info, 0x81, 0xfe, {{0xb0a1, {0x14}}});
  const std::string bhead = "x bigfont 1.0\r\n\x1a"s + "\2\0\2\0\1\0\x81\0\xfe\0"s;
  ASSERT_EQ(big.substr(0, bhead.size()), bhead);
  const size_t data = bhead.size() + 16;
  auto u32 = [&](size_t at) {
    return uint32_t(uint8_t(big[at])) | uint32_t(uint8_t(big[at + 1])) << 8 |
           uint32_t(uint8_t(big[at + 2])) << 16 | uint32_t(uint8_t(big[at + 3])) << 24;
  };
  EXPECT_EQ(big.substr(bhead.size(), 4), "\0\0\5\0"s);
  EXPECT_EQ(u32(bhead.size() + 4), data);
  EXPECT_EQ(big.substr(bhead.size() + 8, 4), "\xa1\xb0\3\0"s);
  EXPECT_EQ(u32(bhead.size() + 12), data + 5);
  EXPECT_EQ(big.substr(data), "n\0\t\3\0"s + "\0\x14\0"s);
}

}  // namespace
