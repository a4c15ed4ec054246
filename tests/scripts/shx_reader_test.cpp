// The SHX reader of the dashboard script, compiled alone by the C compiler
// with a DrawLine that records segments: the three file kinds, the trace
// lines, the shape commands, and files that end too early.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/text/gbk.h"
#include "tests/scripts/shx_files.h"
#include "tests/scripts/shx_reader_harness.h"
#include "tests/support/files.h"
#include "tests/support/temp_home.h"

namespace scripttest {
namespace {

using Seg = ShxSegment;

class ShxReaderTest : public testing::Test {
 protected:
  void SetUp() override { shx_record_reset(); }
  void TearDown() override {
    for (ShxFont* f : fonts_) FreeShxFont(f);
  }
  // Writes the bytes to a file and loads it.
  ShxFont* Load(const Bytes& bytes, const std::string& name = "font.shx") {
    path_ = dir_.file(name);
    testsupport::WriteFile(path_, bytes);
    ShxFont* f = CreateShxFont(path_.data());
    if (f) fonts_.push_back(f);
    return f;
  }
  std::vector<Seg> Draw(ShxFont* f, int number, int override = 0) {
    shx_record_reset();
    ReadAShape(f, number, override);
    std::vector<Seg> out;
    for (int i = 0; i < shx_segment_count(); ++i) out.push_back(shx_segment(i));
    return out;
  }
  std::string path_;
  testsupport::TempDir dir_;
  std::vector<ShxFont*> fonts_;
};

std::string Str(const std::vector<Seg>& segs) {
  std::string s;
  char buf[128];
  for (const Seg& g : segs) {
    snprintf(buf, sizeof buf, "(%.3f,%.3f)-(%.3f,%.3f) ", g.x0, g.y0, g.x1, g.y1);
    s += buf;
  }
  return s;
}

void ExpectSegments(const std::vector<Seg>& got, const std::vector<Seg>& want, const char* what) {
  ASSERT_EQ(got.size(), want.size()) << what << ": " << Str(got);
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_NEAR(got[i].x0, want[i].x0, 1e-3) << what << " #" << i << ": " << Str(got);
    EXPECT_NEAR(got[i].y0, want[i].y0, 1e-3) << what << " #" << i << ": " << Str(got);
    EXPECT_NEAR(got[i].x1, want[i].x1, 1e-3) << what << " #" << i << ": " << Str(got);
    EXPECT_NEAR(got[i].y1, want[i].y1, 1e-3) << what << " #" << i << ": " << Str(got);
  }
}

// Ten pushes at x = 2, 4, ..., 20 (pen up), then ten times: pop, draw one
// unit to the right, pen up.
Bytes TenPushesTenPops() {
  Bytes b = {2};
  for (int i = 0; i < 10; ++i) append(b, {8, 1, 0, 5});
  for (int i = 0; i < 10; ++i) append(b, {6, 1, 0x10, 2});
  return b;
}
std::vector<Seg> TenPopLines() {
  std::vector<Seg> v;
  for (int x = 18; x >= 2; x -= 2) v.push_back({double(x), 0, double(x) + 2, 0});
  v.push_back({4, 0, 6, 0});  // the tenth pop found nothing: the pen stayed
  return v;
}

struct ShapeCase {
  const char* name;
  Bytes commands;
  std::vector<Seg> lines;
  bool bigFont = false;
};

const std::vector<ShapeCase>& ShapeCases() {
  static const std::vector<ShapeCase> cases = {
      // The Part's cases.
      {"vector 0x14 draws two units up", {0x14}, {{0, 0, 0, 2}}},
      {"pen up, displacement (5,0) moves ten units",
       {2, 8, 5, 0, 1, 0x10},
       {{10, 0, 12, 0}}},
      {"14 consumes 8 3 4, the vector starts at the origin", {14, 8, 3, 4, 0x10}, {{0, 0, 2, 0}}},
      {"3 2 halves, 4 2 restores", {3, 2, 0x10, 4, 2, 0x10}, {{0, 0, 1, 0}, {1, 0, 3, 0}}},
      {"octant arc of count 0 leaves the pen", {10, 5, 0x20, 0x10}, {{0, 0, 2, 0}}},
      {"ten pushes keep nine, the tenth pop is ignored", TenPushesTenPops(), TenPopLines()},
      // Every direction of length 1, then the other commands.
      {"sixteen directions",
       {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E,
        0x1F},
       {{0, 0, 2, 0},   {2, 0, 4, 1},   {4, 1, 6, 3},   {6, 3, 7, 5},   {7, 5, 7, 7},
        {7, 7, 6, 9},   {6, 9, 4, 11},  {4, 11, 2, 12}, {2, 12, 0, 12}, {0, 12, -2, 11},
        {-2, 11, -4, 9}, {-4, 9, -5, 7}, {-5, 7, -5, 5}, {-5, 5, -4, 3}, {-4, 3, -2, 1},
        {-2, 1, 0, 0}}},
      {"length 3 times factor 4", {4, 4, 0x30}, {{0, 0, 24, 0}}},
      {"3 with operand 0 is ignored", {3, 0, 0x10}, {{0, 0, 2, 0}}},
      {"signed displacements", {8, 0xFE, 3}, {{0, 0, -4, 6}}},
      {"9 draws pairs up to (0,0)", {9, 1, 1, 0xFF, 0, 0, 0, 0x10}, {{0, 0, 2, 2}, {2, 2, 0, 2}, {0, 2, 2, 2}}},
      {"12 moves by its displacement without drawing", {12, 2, 0, 40, 0x10}, {{4, 0, 6, 0}}},
      {"13: bulge 0 draws, another bulge only moves",
       {13, 1, 0, 0, 0, 1, 50, 0, 0, 0x10},
       {{0, 0, 2, 0}, {2, 2, 4, 2}}},
      {"octant arc: a quarter circle counter-clockwise",
       {10, 1, 0x02, 0x10},
       {{-2, 2, 0, 2}}},
      {"octant arc: a quarter circle clockwise from 90 degrees",
       {10, 1, 0x82 | 0x20, 0x10},
       {{2, -2, 4, -2}}},
      {"fractional arc with offsets 0 is an octant arc", {11, 0, 0, 0, 1, 0x02, 0x10}, {{-2, 2, 0, 2}}},
      {"7 with a one-byte number draws nothing", {7, 65, 0x10}, {{0, 0, 2, 0}}},
      {"7 with a two-byte number in a big font", {7, 0xB0, 0xA1, 0x10}, {{0, 0, 2, 0}}, true},
      {"15 is skipped", {15, 0x10}, {{0, 0, 2, 0}}},
      {"0 ends the shape", {0x10, 0, 0x10}, {{0, 0, 2, 0}}},
      {"14 before a vector skips it", {14, 0x14, 0x10}, {{0, 0, 2, 0}}},
      // Operands cut by the end of the shape's data end it.
      {"cut 8", {0x10, 8, 1}, {{0, 0, 2, 0}}},
      {"cut 9", {0x10, 9, 1, 1, 1}, {{0, 0, 2, 0}, {2, 0, 4, 2}}},
      {"cut 10", {0x10, 10, 1}, {{0, 0, 2, 0}}},
      {"cut 11", {0x10, 11, 0, 0, 0, 1}, {{0, 0, 2, 0}}},
      {"cut 12", {0x10, 12, 1, 1}, {{0, 0, 2, 0}}},
      {"cut 13", {0x10, 13, 1, 0, 0, 1, 1}, {{0, 0, 2, 0}, {2, 0, 4, 0}}},
      {"cut 3", {0x10, 3}, {{0, 0, 2, 0}}},
      {"cut 7 of a big font", {0x10, 7, 1}, {{0, 0, 2, 0}}, true},
  };
  return cases;
}

// The commands without the end byte, so a cut operand is the data's last byte.
Bytes RawShape(const Bytes& commands) {
  Bytes b = {'s', 0};
  append(b, commands);
  return b;
}

TEST_F(ShxReaderTest, ShapeCommandsDrawTheirSegments) {
  for (const ShapeCase& c : ShapeCases()) {
    const std::vector<Shape> shapes = {{0, font_info("t", 8, 2)}, {65, RawShape(c.commands)}};
    ShxFont* f = Load(c.bigFont ? big_font(shapes) : shape_font(shapes));
    ASSERT_NE(f, nullptr) << c.name;
    ExpectSegments(Draw(f, 65), c.lines, c.name);
  }
}

TEST_F(ShxReaderTest, ShapesAreFoundByNumberOrByPosition) {
  ShxFont* f = Load(shape_font({{0, font_info("t", 8, 2)},
                                {65, shape_data({0x10})},
                                {66, shape_data({0x14})},
                                {65, shape_data({0x1C})}}));
  ASSERT_NE(f, nullptr);
  ExpectSegments(Draw(f, 65), {{0, 0, 2, 0}}, "the first entry of the number");
  ExpectSegments(Draw(f, 66), {{0, 0, 0, 2}}, "by number");
  ExpectSegments(Draw(f, 999, 3), {{0, 0, 0, -2}}, "an override takes the position");
  EXPECT_TRUE(Draw(f, 0).empty()) << "number 0";
  EXPECT_TRUE(Draw(f, 67).empty()) << "a number the font lacks";
  EXPECT_TRUE(Draw(f, 65, 4).empty()) << "a position past the index";
  EXPECT_TRUE(Draw(nullptr, 65).empty()) << "no font";
}

TEST_F(ShxReaderTest, TheThreeKindsAndTheirTraceLines) {
  struct KindCase {
    const char* name;
    Bytes file;
    int kind, count, up, down;
  };
  const Bytes info = font_info("Talvero", 21, 7, 2);
  const std::vector<Shape> shapes = {{0, info}, {65, shape_data({0x14})}};
  const std::vector<KindCase> cases = {
      {"shape", shape_font(shapes), 1, 2, 21, 7},
      {"shape in mixed case wins over bigfont", shape_font(shapes, "BigFont ShApEs"), 1, 2, 21, 7},
      {"big font", big_font(shapes), 2, 2, 21, 7},
      {"Unicode font", uni_font(info, {{65, shape_data({0x14})}}), 3, 1, 21, 7},
  };
  for (const KindCase& c : cases) {
    shx_record_reset();
    ShxFont* f = Load(c.file);
    ASSERT_NE(f, nullptr) << c.name;
    EXPECT_EQ(shx_loaded(f), 1) << c.name;
    EXPECT_EQ(shx_kind(f), c.kind) << c.name;
    EXPECT_EQ(shx_shape_count(f), c.count) << c.name;
    EXPECT_EQ(shx_up_line(f), c.up) << c.name;
    EXPECT_EQ(shx_down_line(f), c.down) << c.name;
    EXPECT_EQ(GetShxFontHeight(f), c.up - c.down) << c.name;
    EXPECT_EQ(shx_scale(f), 1.0) << c.name;
    std::string tag(c.file.begin(), c.file.begin() + int(c.file.size()));
    tag = tag.substr(0, tag.find('\x1a'));
    const std::string want = "ShxFile:" + path_ + " len:" + std::to_string(c.file.size()) +
                             "\nFile TAG:" + tag +
                             "\nfont info:Talvero\nbaseline up,down:21,7\ndisplay mode:2\n"
                             "Font num:" + std::to_string(c.count) + "\nFont Height:14\n";
    EXPECT_EQ(shx_trace(), want) << c.name;
    ExpectSegments(Draw(f, 65), {{0, 0, 0, 2}}, c.name);
  }
  EXPECT_STREQ(shx_messages(), "");
}

TEST_F(ShxReaderTest, FilesThatAreNoFontGiveNone) {
  struct BadCase {
    const char* name;
    Bytes file;
    const char* traceStart;  // the trace begins so, and has no line of a loaded font
  };
  const std::vector<BadCase> cases = {
      {"no header end", {'s', 'h', 'a', 'p', 'e', 13, 10, 25, 0, 0}, "ShxFile:"},
      {"header end cut", {'s', 'h', 'a', 'p', 'e', 13, 10}, "ShxFile:"},
      {"empty", {}, "ShxFile:"},
      {"unknown tag", header("AutoCAD-86 text 1.0"), "ShxFile:"},
      {"shape font without its counts", header("shapes"), "ShxFile:"},
      {"Unicode font without its counts", header("unifont"), "ShxFile:"},
  };
  for (const BadCase& c : cases) {
    shx_record_reset();
    EXPECT_EQ(Load(c.file), nullptr) << c.name;
    const std::string trace = shx_trace();
    EXPECT_EQ(trace.rfind(c.traceStart, 0), 0u) << c.name << ": " << trace;
    EXPECT_EQ(trace.find("Font num"), std::string::npos) << c.name;
  }
  // Only an unknown tag gets as far as its tag line.
  shx_record_reset();
  Load(header("AutoCAD-86 text 1.0"));
  EXPECT_NE(std::string(shx_trace()).find("File TAG:AutoCAD-86 text 1.0\r\n"), std::string::npos);
  EXPECT_STREQ(shx_messages(), "") << "none of these shows a box";
}

TEST_F(ShxReaderTest, AMissingFileShowsItsBox) {
  std::string missing = dir_.file("none.shx");
  EXPECT_EQ(CreateShxFont(missing.data()), nullptr);
  EXPECT_STREQ(shx_messages(), "File not found!\n");
  EXPECT_STREQ(shx_trace(), "");
}

TEST_F(ShxReaderTest, EntriesWhoseDataLiesOutsideTheFileAreAbsent) {
  // Shape font: the last entry claims more bytes than follow.
  Bytes shape = shape_font({{0, font_info("t", 8, 2)}, {65, shape_data({0x10})}, {66, shape_data({0x14})}});
  const size_t shapeHead = std::string("AutoCAD-86 shapes 1.0").size() + 3;
  const size_t index66 = shapeHead + 6 + 2 * 4;  // the counts, two entries before it
  ASSERT_EQ(shape[index66], 66);
  shape[index66 + 2] = 200;
  ShxFont* f = Load(shape);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(shx_shape_count(f), 3);
  EXPECT_TRUE(shx_entry_present(f, 1));
  EXPECT_FALSE(shx_entry_present(f, 2));
  ExpectSegments(Draw(f, 65), {{0, 0, 2, 0}}, "the entry within the file");
  EXPECT_TRUE(Draw(f, 66).empty());

  // Big font: an offset past the end, and one whose length runs past it.
  Bytes big = big_font({{0, font_info("t", 8, 2)}, {0xB0A1, shape_data({0x10})}, {0xB0A2, shape_data({0x10})}});
  const size_t entries = std::string("AutoCAD-86 bigfont 1.0").size() + 3 + 10;
  big[entries + 8 + 4] = 0xF0;  // entry 1: offset 0x..F0 plus high bytes
  big[entries + 8 + 5] = 0xFF;
  big[entries + 16 + 2] = 0xFF;  // entry 2: length 0x..FF
  f = Load(big, "big.shx");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(shx_kind(f), 2);
  EXPECT_FALSE(shx_entry_present(f, 1));
  EXPECT_FALSE(shx_entry_present(f, 2));
  EXPECT_TRUE(Draw(f, 0xB0A1).empty());
  EXPECT_TRUE(Draw(f, 0xB0A2).empty());

  // An index longer than the file: only the entries that fit are read.
  Bytes cut = shape_font({{0, font_info("t", 8, 2)}, {65, shape_data({0x10})}});
  cut[shapeHead + 4] = 200;  // the count
  cut.resize(shapeHead + 6 + 4 * 3);
  f = Load(cut, "cut.shx");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(shx_shape_count(f), 3);
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(shx_entry_present(f, i)) << i;

  // A Unicode font whose last shape runs past the end.
  Bytes uni = uni_font(font_info("u", 8, 2), {{65, shape_data({0x10})}, {66, shape_data({0x14})}});
  uni.resize(uni.size() - 2);
  f = Load(uni, "uni.shx");
  ASSERT_NE(f, nullptr);
  ExpectSegments(Draw(f, 65), {{0, 0, 2, 0}}, "Unicode");
  EXPECT_TRUE(Draw(f, 66).empty());
}

TEST_F(ShxReaderTest, FontInformationWithoutItsZeroByteGivesHeightZero) {
  // The name runs to the entry's end: the trace shows the entry's bytes only.
  Bytes info = {'A', 'B', 'C', 'D'};
  ShxFont* f = Load(shape_font({{0, info}, {65, shape_data({0x10}, "XYZW")}}));
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(GetShxFontHeight(f), 0);
  EXPECT_EQ(shx_up_line(f), 0);
  EXPECT_EQ(shx_down_line(f), 0);
  const std::string trace = shx_trace();
  EXPECT_NE(trace.find("\nfont info:ABCD\nFont num:2\nFont Height:0\n"), std::string::npos)
      << trace;
  EXPECT_EQ(trace.find("baseline"), std::string::npos);
  // The same as the file's last bytes.
  f = Load(shape_font({{0, info}}), "last.shx");
  ASSERT_NE(f, nullptr);
  EXPECT_NE(std::string(shx_trace()).find("\nfont info:ABCD\n"), std::string::npos);
}

TEST_F(ShxReaderTest, TheBuildsFontsLoadAndDrawTheTitle) {
  struct FontCase {
    const char* file;
    int kind;
    const char* text;  // UTF-8
  };
  const FontCase cases[] = {{"HZTXT.SHX", 2, "示波器软件"}, {"txt.SHX", 1, "OSCILLOSCOPE 0123456789"}};
  for (const FontCase& c : cases) {
    std::string path = std::string(TALVERO_BUILD_DIR) + "/dat/" + c.file;
    ShxFont* f = CreateShxFont(path.data());
    ASSERT_NE(f, nullptr) << path;
    fonts_.push_back(f);
    EXPECT_EQ(shx_kind(f), c.kind) << c.file;
    EXPECT_GT(GetShxFontHeight(f), 0) << c.file;
    const std::string gbk = plat::gbk_encode(c.text);
    for (size_t i = 0; i < gbk.size(); ++i) {
      const int b = uint8_t(gbk[i]);
      const int code = b < 0x80 ? b : b * 256 + uint8_t(gbk[++i]);
      if (code == ' ') continue;
      EXPECT_FALSE(Draw(f, code).empty()) << c.file << " character " << std::hex << code;
    }
  }
  EXPECT_STREQ(shx_messages(), "");
}

}  // namespace
}  // namespace scripttest
