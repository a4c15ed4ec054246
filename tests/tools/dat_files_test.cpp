// The files tools/mkdat writes: both fonts read back by a small reader of the
// shape-file formats, the texture's header, the README, and the same bytes
// from every run.
#include <gtest/gtest.h>
#include <iconv.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/text/gbk.h"
#include "tests/support/files.h"
#include "tests/support/process.h"
#include "tests/support/scoped.h"
#include "tests/support/temp_home.h"

namespace {

using testsupport::ReadText;

const std::string kDat = std::string(TALVERO_BUILD_DIR) + "/dat";

unsigned U16(const std::string& b, size_t at) {
  return unsigned(uint8_t(b[at])) | unsigned(uint8_t(b[at + 1])) << 8;
}
uint32_t U32(const std::string& b, size_t at) { return U16(b, at) | uint32_t(U16(b, at + 2)) << 16; }

struct Entry {
  unsigned code = 0;
  size_t offset = 0;
  size_t length = 0;
};

struct Font {
  std::string bytes;
  std::string tag;
  int kind = 0;  // 1 shape font, 2 big font
  std::vector<Entry> index;
  std::map<unsigned, Entry> by_code;  // first entry of each number
  int above = 0, below = 0;
  std::string name;
};

// Reads a file and checks its layout; failures are reported against what.
Font Load(const std::string& path) {
  Font f;
  f.bytes = ReadText(path);
  const std::string& b = f.bytes;
  const size_t end = b.find("\r\n\x1a");
  EXPECT_NE(end, std::string::npos) << path << ": no header end";
  if (end == std::string::npos) return f;
  f.tag = b.substr(0, end);
  std::string lower = f.tag;
  std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
  size_t p = end + 3;
  if (lower.find("shape") != std::string::npos) {
    f.kind = 1;
    if (p + 6 > b.size()) return ADD_FAILURE() << path, f;
    const unsigned n = U16(b, p + 4);
    p += 6;
    size_t data = p + 4 * size_t(n);
    for (unsigned i = 0; i < n && p + 4 <= b.size(); ++i, p += 4) {
      f.index.push_back({U16(b, p), data, U16(b, p + 2)});
      data += U16(b, p + 2);
    }
  } else if (lower.find("bigfont") != std::string::npos) {
    f.kind = 2;
    if (p + 10 > b.size()) return ADD_FAILURE() << path, f;
    const unsigned n = U16(b, p + 2);
    EXPECT_EQ(U16(b, p + 4), 1u) << "one escape range";
    EXPECT_EQ(U16(b, p + 6), 0x81u);
    EXPECT_EQ(U16(b, p + 8), 0xfeu);
    p += 10;
    for (unsigned i = 0; i < n && p + 8 <= b.size(); ++i, p += 8)
      f.index.push_back({U16(b, p), U32(b, p + 4), U16(b, p + 2)});
  }
  for (const Entry& e : f.index) {
    EXPECT_LE(e.offset + e.length, b.size()) << path << ": shape " << e.code << " past the file";
    f.by_code.emplace(e.code, e);
  }
  // The font information: the first entry, name, 0, above, below, mode.
  if (!f.index.empty()) {
    const Entry& info = f.index.front();
    const std::string d = b.substr(info.offset, info.length);
    const size_t z = d.find('\0');
    EXPECT_NE(z, std::string::npos) << path;
    EXPECT_GE(d.size(), z + 4) << path;
    if (z != std::string::npos && d.size() >= z + 4) {
      f.name = d.substr(0, z);
      f.above = uint8_t(d[z + 1]);
      f.below = uint8_t(d[z + 2]);
    }
  }
  return f;
}

struct Drawn {
  bool ok = true;
  std::string why;
  int lines = 0;
  int min_x = 0, max_x = 0, min_y = 0, max_y = 0;  // of drawn ends, in shape units x 2
};

int Signed(uint8_t v) { return v > 127 ? v - 256 : v; }

// Interprets a shape's commands: every operand inside the data, the data
// ending with the end byte.
Drawn Interpret(const Font& f, const Entry& e) {
  Drawn r;
  const std::string d = f.bytes.substr(e.offset, e.length);
  auto fail = [&](const std::string& why) {
    r.ok = false;
    r.why = why;
    return r;
  };
  size_t i = d.find('\0');
  if (i == std::string::npos) return fail("no end of the name");
  ++i;
  static const int dirs[16][2] = {{2, 0},  {2, 1},   {2, 2},   {1, 2},   {0, 2},  {-1, 2},
                                  {-2, 2}, {-2, 1},  {-2, 0},  {-2, -1}, {-2, -2}, {-1, -2},
                                  {0, -2}, {1, -2},  {2, -2},  {2, -1}};
  int x = 0, y = 0;
  bool down = true, first = true;
  auto move = [&](int dx, int dy) {
    if (down) {
      for (int k = 0; k < 2; ++k) {
        const int px = k ? x + dx : x, py = k ? y + dy : y;
        if (first) r.min_x = r.max_x = px, r.min_y = r.max_y = py, first = false;
        r.min_x = std::min(r.min_x, px), r.max_x = std::max(r.max_x, px);
        r.min_y = std::min(r.min_y, py), r.max_y = std::max(r.max_y, py);
      }
      ++r.lines;
    }
    x += dx;
    y += dy;
  };
  auto need = [&](size_t n) { return i + n <= d.size(); };
  while (true) {
    if (i >= d.size()) return fail("no end byte");
    const uint8_t c = uint8_t(d[i++]);
    if (c == 0) break;
    if (c >= 16) {
      const int l = c >> 4;
      move(dirs[c & 15][0] * l, dirs[c & 15][1] * l);
    } else if (c == 1) {
      down = true;
    } else if (c == 2) {
      down = false;
    } else if (c == 8) {
      if (!need(2)) return fail("cut code 8");
      move(2 * Signed(uint8_t(d[i])), 2 * Signed(uint8_t(d[i + 1])));
      i += 2;
    } else if (c == 9) {
      while (true) {
        if (!need(2)) return fail("cut code 9");
        const int dx = Signed(uint8_t(d[i])), dy = Signed(uint8_t(d[i + 1]));
        i += 2;
        if (dx == 0 && dy == 0) break;
        move(2 * dx, 2 * dy);
      }
    } else {
      return fail("unexpected code " + std::to_string(c));
    }
  }
  if (i != d.size()) return fail("bytes after the end byte");
  return r;
}

// Every code GB2312 has in the given rows, by glibc's own table.
std::vector<unsigned> Gb2312Codes() {
  std::vector<unsigned> out;
  iconv_t cd = iconv_open("UTF-8", "GB2312");
  if (cd == iconv_t(-1)) return out;
  auto row = [&](unsigned lead) {
    for (unsigned trail = 0xa1; trail <= 0xfe; ++trail) {
      char in[2] = {char(lead), char(trail)}, buf[8];
      char* ip = in;
      char* op = buf;
      size_t il = 2, ol = sizeof buf;
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
      if (iconv(cd, &ip, &il, &op, &ol) != size_t(-1) && il == 0) out.push_back(lead << 8 | trail);
    }
  };
  for (unsigned lead = 0xa1; lead <= 0xa9; ++lead) row(lead);
  for (unsigned lead = 0xb0; lead <= 0xf7; ++lead) row(lead);
  iconv_close(cd);
  return out;
}

TEST(DatFilesTest, TheShapeFontHoldsPrintableAsciiInItsCells) {
  const Font f = Load(kDat + "/txt.SHX");
  ASSERT_EQ(f.kind, 1) << f.tag;
  EXPECT_NE(f.tag.find("Talvero shapes 1.0"), std::string::npos) << f.tag;
  ASSERT_GT(f.above, f.below);
  const int height = f.above - f.below;
  ASSERT_FALSE(f.index.empty());
  EXPECT_EQ(f.index.front().code, 0u) << "the font information is shape 0";
  for (size_t i = 1; i < f.index.size(); ++i) {
    const Drawn d = Interpret(f, f.index[i]);
    EXPECT_TRUE(d.ok) << "shape " << f.index[i].code << ": " << d.why;
  }
  // Glyphs stay in the 14-unit cell the text routine advances by (the reader
  // doubles, then scales by 5 / height), and stand on the base line.
  const double k = 5.0 / height;
  for (unsigned c = 32; c <= 126; ++c) {
    ASSERT_TRUE(f.by_code.count(c)) << "character " << c;
    const Drawn d = Interpret(f, f.by_code.at(c));
    if (c == ' ') {
      EXPECT_EQ(d.lines, 0);
      continue;
    }
    EXPECT_GT(d.lines, 0) << char(c);
    EXPECT_GE(d.min_x * k, 0.0) << char(c);
    EXPECT_LE(d.max_x * k, 14.0) << char(c);
  }
  const Drawn h = Interpret(f, f.by_code.at('H'));
  EXPECT_EQ(h.min_y, 0) << "H stands on the base line";
  EXPECT_NEAR(h.max_y * k, 14.0, 1.0) << "capitals about as high as the cell is wide";
  EXPECT_EQ(h.lines, 3);
  const Drawn g = Interpret(f, f.by_code.at('g'));
  EXPECT_LT(g.min_y, 0) << "a descender";
}

TEST(DatFilesTest, TheBigFontHoldsEveryGb2312Character) {
  const Font f = Load(kDat + "/HZTXT.SHX");
  ASSERT_EQ(f.kind, 2) << f.tag;
  EXPECT_NE(f.tag.find("Talvero bigfont 1.0"), std::string::npos) << f.tag;
  ASSERT_GT(f.above, f.below);
  ASSERT_FALSE(f.index.empty());
  EXPECT_EQ(f.index.front().code, 0u);
  for (size_t i = 1; i < f.index.size(); ++i) {
    const Drawn d = Interpret(f, f.index[i]);
    EXPECT_TRUE(d.ok) << "shape " << std::hex << f.index[i].code << ": " << d.why;
  }
  const std::vector<unsigned> codes = Gb2312Codes();
  ASSERT_EQ(codes.size(), 7445u) << "GB2312's 682 symbols and 6763 characters";
  EXPECT_EQ(f.index.size(), codes.size() + 1);
  // 22 units per character after the big font's scale 1.5 and 5 / height.
  const double k = 1.5 * 5.0 / (f.above - f.below);
  int blank_hanzi = 0;
  for (unsigned c : codes) {
    ASSERT_TRUE(f.by_code.count(c)) << std::hex << c;
    const Drawn d = Interpret(f, f.by_code.at(c));
    if (c >= 0xb0a1) {
      blank_hanzi += d.lines == 0;
      if (d.lines == 0) continue;
      EXPECT_GE(d.min_x * k, -1.0) << std::hex << c;
      EXPECT_LE(d.max_x * k, 23.0) << std::hex << c;
    }
  }
  EXPECT_EQ(blank_hanzi, 0);
  for (const char* word : {"示波器软件", "模拟数据"}) {
    const std::string gbk = plat::gbk_encode(word);
    ASSERT_EQ(gbk.size() % 2, 0u);
    for (size_t i = 0; i < gbk.size(); i += 2) {
      const unsigned code = unsigned(uint8_t(gbk[i])) << 8 | uint8_t(gbk[i + 1]);
      ASSERT_TRUE(f.by_code.count(code)) << std::hex << code;
      const Drawn d = Interpret(f, f.by_code.at(code));
      EXPECT_GT(d.lines, 10) << word << " " << std::hex << code;
      // The character fills most of its cell.
      EXPECT_GT((d.max_x - d.min_x) * k, 15.0) << std::hex << code;
      EXPECT_GT((d.max_y - d.min_y) * k, 15.0) << std::hex << code;
    }
  }
}

TEST(DatFilesTest, TheTextureIsA64By64TrueColourBitmap) {
  const std::string b = ReadText(kDat + "/mf.bmp");
  ASSERT_GE(b.size(), 54u);
  EXPECT_EQ(b.substr(0, 2), "BM");
  EXPECT_EQ(U32(b, 2), b.size());
  const uint32_t data = U32(b, 10);
  EXPECT_EQ(U32(b, 14), 40u);
  EXPECT_EQ(int32_t(U32(b, 18)), 64);
  EXPECT_EQ(int32_t(U32(b, 22)), 64) << "positive: rows bottom first";
  EXPECT_EQ(U16(b, 26), 1u);
  EXPECT_EQ(U16(b, 28), 24u);
  EXPECT_EQ(U32(b, 30), 0u) << "uncompressed";
  ASSERT_EQ(b.size(), data + 64 * 64 * 3);
  // A pattern, not one colour.
  std::map<uint32_t, int> colours;
  for (size_t p = data; p + 3 <= b.size(); p += 3)
    ++colours[uint32_t(uint8_t(b[p])) | uint32_t(uint8_t(b[p + 1])) << 8 | uint32_t(uint8_t(b[p + 2])) << 16];
  EXPECT_GE(colours.size(), 8u);
}

TEST(DatFilesTest, TheReadmeCarriesBothLicences) {
  const std::string readme = ReadText(kDat + "/README");
  for (const char* text :
       {"generated by tools/mkdat", "Dr. A. V. Hershey", "James Hurt", "hershey-license",
        "WenQuanYi", "Font embedding exception"})
    EXPECT_NE(readme.find(text), std::string::npos) << text;
}

TEST(DatFilesTest, EveryRunWritesTheSameBytes) {
  testsupport::TempDir a, b;
  testsupport::ScopedEnv qpa("QT_QPA_PLATFORM", "offscreen");
  for (const testsupport::TempDir* dir : {&a, &b}) {
    const pid_t pid = testsupport::Spawn({TALVERO_MKDAT, dir->path() + "/dat", TALVERO_HERSHEY_JHF,
                                          TALVERO_WQY_TTC, TALVERO_HERSHEY_COPYRIGHT,
                                          TALVERO_WQY_COPYRIGHT},
                                         dir->path(), "", dir->file("err"));
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ReadText(dir->file("err"));
  }
  for (const char* name : {"txt.SHX", "HZTXT.SHX", "mf.bmp", "README"}) {
    const std::string first = ReadText(a.path() + "/dat/" + name);
    EXPECT_FALSE(first.empty()) << name;
    EXPECT_TRUE(first == ReadText(b.path() + "/dat/" + name)) << name;
    EXPECT_TRUE(first == ReadText(kDat + "/" + name)) << name << " as the build wrote it";
  }
}

}  // namespace
