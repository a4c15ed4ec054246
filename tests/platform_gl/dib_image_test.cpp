// The BMP loader of auxDIBImageLoadA: 24-bit uncompressed files in both row
// orders with padded rows; everything else gives nothing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/gl/dib_image.h"
#include "tests/support/files.h"
#include "tests/support/temp_home.h"

extern "C" plat::gl::AuxImage* script_auxDIBImageLoadA(const char* fileName);

namespace gltest {
namespace {

void put32(std::string& s, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + size_t(i)] = char(v >> (8 * i));
}
void put16(std::string& s, size_t at, uint16_t v) {
  s[at] = char(v);
  s[at + 1] = char(v >> 8);
}

// A w x |h| file whose pixel in file row r, column c is (B, G, R) = (c, r, 7).
std::string bmp(int w, int h, int bits = 24, uint32_t compression = 0) {
  const int rows = h < 0 ? -h : h;
  const size_t stride = (size_t(w) * 3 + 3) & ~size_t(3);
  std::string s(54 + stride * size_t(rows), '\0');
  s[0] = 'B';
  s[1] = 'M';
  put32(s, 2, uint32_t(s.size()));
  put32(s, 10, 54);
  put32(s, 14, 40);
  put32(s, 18, uint32_t(w));
  put32(s, 22, uint32_t(h));
  put16(s, 26, 1);
  put16(s, 28, uint16_t(bits));
  put32(s, 30, compression);
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < w; ++c) {
      char* p = &s[54 + size_t(r) * stride + size_t(c) * 3];
      p[0] = char(c);
      p[1] = char(r);
      p[2] = 7;
    }
  return s;
}

struct Case {
  const char* name;
  std::string file;
  bool ok;
  int w, h;
  bool topDown;
};

TEST(DibImage, TableOfFiles) {
  std::string truncated = bmp(5, 3);
  truncated.resize(truncated.size() - 1);
  std::string badMagic = bmp(2, 2);
  badMagic[0] = 'X';
  std::string hugeHeader = bmp(2, 2);
  put32(hugeHeader, 14, 0x7FFFFFFF);
  std::string offsetPast = bmp(2, 2);
  put32(offsetPast, 10, 0xFFFFFFF0u);
  const Case cases[] = {
      {"bottom-up", bmp(4, 3), true, 4, 3, false},
      {"top-down", bmp(4, -3), true, 4, 3, true},
      {"padded width", bmp(5, 2), true, 5, 2, false},
      {"padded top-down", bmp(3, -4), true, 3, 4, true},
      {"8-bit", bmp(4, 4, 8), false, 0, 0, false},
      {"32-bit", bmp(4, 4, 32), false, 0, 0, false},
      {"RLE compressed", bmp(4, 4, 24, 1), false, 0, 0, false},
      {"truncated", truncated, false, 0, 0, false},
      {"header only", bmp(4, 3).substr(0, 54), false, 0, 0, false},
      {"too short for a header", std::string("BM\0\0", 4), false, 0, 0, false},
      {"wider than 8192", bmp(8193, 1), false, 0, 0, false},
      {"taller than 8192", bmp(1, 8193), false, 0, 0, false},
      {"taller than 8192 top-down", bmp(1, -8193), false, 0, 0, false},
      {"8192 wide", bmp(8192, 1), true, 8192, 1, false},
      {"width 0", bmp(0, 2), false, 0, 0, false},
      {"height 0", bmp(2, 0), false, 0, 0, false},
      {"not BM", badMagic, false, 0, 0, false},
      {"header past the file", hugeHeader, false, 0, 0, false},
      {"pixels past the file", offsetPast, false, 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    plat::gl::DibImage img;
    const bool ok = plat::gl::DecodeDib24(reinterpret_cast<const uint8_t*>(c.file.data()),
                                          c.file.size(), img);
    ASSERT_EQ(ok, c.ok);
    if (!ok) continue;
    ASSERT_EQ(img.width, c.w);
    ASSERT_EQ(img.height, c.h);
    ASSERT_EQ(img.rgb.size(), size_t(c.w * c.h * 3));
    // Row y of the result is the y-th row from the bottom of the picture.
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x) {
        const uint8_t* p = &img.rgb[size_t((y * c.w + x) * 3)];
        const int fileRow = c.topDown ? c.h - 1 - y : y;
        ASSERT_EQ(p[0], 7) << x << "," << y;
        ASSERT_EQ(p[1], uint8_t(fileRow)) << x << "," << y;
        ASSERT_EQ(p[2], uint8_t(x)) << x << "," << y;
      }
  }
}

TEST(DibImage, TheScriptGetsMallocedRecordAndPixels) {
  testsupport::TempDir dir;
  const std::string good = dir.path() + "/ok.bmp";
  const std::string bad = dir.path() + "/bad.bmp";
  testsupport::WriteText(good, bmp(5, 2));
  testsupport::WriteText(bad, bmp(5, 2, 8));
  plat::gl::AuxImage* img = script_auxDIBImageLoadA(good.c_str());
  ASSERT_NE(img, nullptr);
  EXPECT_EQ(img->sizeX, 5);
  EXPECT_EQ(img->sizeY, 2);
  EXPECT_EQ(img->data[0], 7);
  EXPECT_EQ(img->data[5 * 3 + 1], 1) << "second row from the bottom";
  std::free(img->data);
  std::free(img);
  EXPECT_EQ(script_auxDIBImageLoadA(bad.c_str()), nullptr);
  EXPECT_EQ(script_auxDIBImageLoadA((dir.path() + "/missing.bmp").c_str()), nullptr);
  EXPECT_EQ(script_auxDIBImageLoadA(nullptr), nullptr);
}

}  // namespace
}  // namespace gltest
