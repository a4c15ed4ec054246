#include "commwin/send_text.h"

#include <gtest/gtest.h>

#include <QList>

#include <string>
#include <vector>

#include "platform/text/gbk.h"

namespace {

using namespace commwin;
using namespace std::string_literals;

struct ExpandCase {
  std::string in;
  std::string out;
};

// Inputs are ASCII, so both expanders must agree on them.
const std::vector<ExpandCase> kExpandCases = {
    {"", ""},
    {"plain", "plain"},
    {"abc\\", "abc"},            // a lone backslash at the end is dropped
    {"A\\\\B", "A\\B"},
    {"\\r\\n\\R\\N", "\r\n\r\n"},
    {"\\x41\\x4", "\x41\x04"},
    {"\\X41", "A"},
    {"\\x4G", "\x04G"},
    {"\\x414", "A4"},            // at most two hexadecimal digits
    {"\\xg1", "g1"},             // "\x" dropped, the walk goes on at g
    {"\\x 1", " 1"},
    {"\\x\\n", "\n"},          // the character after "\x" may start an escape
    {"\\x", ""},
    {"a\\x", "a"},
    {"\\255", "\xFF"},
    {"\\2555", "\xFF" "5"},
    {"\\256", "\x19" "6"},
    {"\\300", "\x1E" "0"},
    {"\\0", "\0"s},
    {"\\0099", "\x09" "9"},
    {"\\12a", "\x0C" "a"},
    {"\\q", "q"},
    {"\\\\x41", "\\x41"},
    {"\\\\\\", "\\"},
    {"\\\r", "\r"},
};

TEST(ExpandEscapes, CasesAgreeForBothVariants) {
  for (const ExpandCase& c : kExpandCases) {
    EXPECT_EQ(ExpandEscapes(nullptr, c.in), c.out) << "input: " << c.in;
    EXPECT_EQ(ExpandEscapesWide(nullptr, QString::fromLatin1(c.in.data(), qsizetype(c.in.size()))),
              c.out)
        << "input: " << c.in;
  }
}

TEST(ExpandEscapes, ChineseTextAndEscapedBytesStayWhole) {
  const std::string zhong = plat::gbk_encode("中"), wen = plat::gbk_encode("文");
  EXPECT_EQ(ExpandEscapesWide(nullptr, QString::fromUtf8("中\\x41文\\r")), zhong + "A" + wen + "\r");
  EXPECT_EQ(ExpandEscapes(nullptr, zhong + "\\x41" + wen), zhong + "A" + wen);
  // Escaped bytes that form a GBK character are not lost by the character variant.
  EXPECT_EQ(ExpandEscapesWide(nullptr, QString::fromUtf8("\\xC4\\xE3")), "\xC4\xE3");
  // "\" before a Chinese character leaves the character.
  EXPECT_EQ(ExpandEscapesWide(nullptr, QString::fromUtf8("\\中")), zhong);
  EXPECT_EQ(ExpandEscapes(nullptr, "\\" + zhong), zhong);
}

TEST(ExpandEscapes, SecondByteOfCharacterIsNoEscape) {
  // 0x95 0x5C is one GBK character whose second byte is a backslash.
  const std::string ch = "\x95\x5C";
  const std::string utf8 = plat::gbk_decode(ch);
  ASSERT_EQ(plat::gbk_encode(utf8), ch);
  EXPECT_EQ(ExpandEscapes(nullptr, ch + "n"), ch + "n");
  EXPECT_EQ(ExpandEscapes(nullptr, ch + "\\n"), ch + "\n");
  EXPECT_EQ(ExpandEscapesWide(nullptr, QString::fromUtf8(utf8.data()) + "n"), ch + "n");
}

// An editor that keeps one colour per position.
class ColourEditor : public EscapeMarkTarget {
 public:
  explicit ColourEditor(int length, char initial = '.') : colours(size_t(length), initial) {}
  int TextLength() const override { return int(colours.size()); }
  int CaretPosition() const override { return caret; }
  void SetCaretPosition(int pos) override { caret = pos; }
  void SetBackground(int start, int end, uint32_t rgb) override {
    ASSERT_LE(0, start);
    ASSERT_LE(start, end);
    ASSERT_LE(end, TextLength());
    const char c = rgb == kEscapeValidColour     ? 'g'
                   : rgb == kEscapeInvalidColour ? 'r'
                   : rgb == kEscapePlainColour   ? 'w'
                                                 : '?';
    for (int i = start; i < end; ++i) colours[size_t(i)] = c;
  }
  std::string colours;
  int caret = 0;
};

struct MarkCase {
  QString text;  // marked by the character variant
  std::string colours;
};

TEST(MarkEscapeRange, ColoursEachEscape) {
  const std::vector<MarkCase> cases = {
      {"a\\nb", "wggw"},
      {"\\x 1", "rrww"},
      {"\\q", "rr"},
      {"\\256", "gggw"},
      {"\\x4G", "gggw"},
      {"\\\\\\q", "ggrr"},
      {"ab\\", "wwr"},
      {"ab\\x", "wwrr"},
      {"abc", "www"},  // old marks are cleared
      {QString::fromUtf8("中\\x41文"), "wggggw"},
  };
  for (const MarkCase& c : cases) {
    ColourEditor editor(int(c.text.toUcs4().size()), 'r');
    editor.caret = 1;
    editor.PreviousMarkEnd = 7;
    const std::string with = ExpandEscapesWide(&editor, c.text);
    EXPECT_EQ(editor.colours, c.colours) << c.text.toStdString();
    EXPECT_EQ(editor.caret, 1);
    EXPECT_EQ(with, ExpandEscapesWide(nullptr, c.text));
  }
}

TEST(MarkEscapeRange, ByteVariantMarksBytePositions) {
  const std::string text = plat::gbk_encode("中") + "\\n\\z";
  ColourEditor editor(int(text.size()));
  EXPECT_EQ(ExpandEscapes(&editor, text), plat::gbk_encode("中") + "\nz");
  EXPECT_EQ(editor.colours, "wwggrr");
}

TEST(MarkEscapeRange, NoEditorNoMark) {
  MarkEscapeRange(nullptr, true, 0, 2);  // must not crash
  ColourEditor editor(6);
  editor.caret = 4;
  editor.PreviousMarkEnd = 1;
  MarkEscapeRange(&editor, false, 2, 4);
  EXPECT_EQ(editor.colours, ".wggww");
  EXPECT_EQ(editor.PreviousMarkEnd, 4);
  EXPECT_EQ(editor.caret, 4);
}

struct HexCase {
  std::string in;
  std::string bytes;
  std::string display;
  bool ok;
  std::string bad_pair = {};  // when !ok: the pair, its number and where it starts
  int bad_number = 0;
  int bad_position = 0;
};

TEST(ParseHexText, Cases) {
  const std::vector<HexCase> cases = {
      {"0D 0A", "\r\n", "0D 0A ", true},
      {"0d0a", "\r\n", "0d 0a ", true},
      {"0d\r\n0A", "\r\n", "0d 0A ", true},
      {"0D0", "\r", "0D ", true},
      {"41G", "A", "41 ", true},  // a final odd character is ignored
      {"", "", "", true},
      {"0G", "", "", false, "0G", 1, 1},
      {"41 4G 42", "A", "41 ", false, "4G", 2, 4},
      {"41 42 GG", "AB", "41 42 ", false, "GG", 3, 7},
      {"4\t1", "", "", false, "4\t", 1, 1},    // tabs stay
      {"41中", "A", "41 ", true},
      {"中41", "", "", false, "中4", 1, 1},
      {"41 4 x", "A", "41 ", false, "4x", 2, 4},  // a pair may span a blank
      {"ff00", "\xFF"s + '\0', "ff 00 ", true},
  };
  for (const HexCase& c : cases) {
    const HexParseResult r = ParseHexText(c.in);
    EXPECT_EQ(r.bytes, c.bytes) << c.in;
    EXPECT_EQ(r.display, c.display) << c.in;
    EXPECT_EQ(r.ok, c.ok) << c.in;
    EXPECT_EQ(r.bad_pair, c.bad_pair) << c.in;
    EXPECT_EQ(r.bad_pair_number, c.bad_number) << c.in;
    EXPECT_EQ(r.bad_position, c.bad_position) << c.in;
    if (c.ok) {
      EXPECT_EQ(r.error, "") << c.in;
    } else {
      EXPECT_EQ(r.error, "十六进制数据格式错误！第" + std::to_string(c.bad_number) + "组“" +
                             c.bad_pair + "”（从第" + std::to_string(c.bad_position) +
                             "个字符起）不是两位十六进制数字。")
          << c.in;
    }
  }
  EXPECT_EQ(HexPairs("\x0d\xab"), "0D AB ");
}

TEST(SendModeOfPrefix, Cases) {
  const std::vector<std::pair<std::string, int>> cases = {
      {"[S]abc", 0}, {"[H]414243", 1}, {"[T]a\\n", 2}, {"[P]int main", 3}, {"[H]", 1},
      {"[h]41", 1},  {"[R]x", 0},      {"[M]x", 0},    {"abc", 0},          {"", 0},
      {"[H", 0},     {"H]41", 0},      {"中文", 0},
  };
  for (const auto& [text, mode] : cases) EXPECT_EQ(SendModeOfPrefix(text), mode) << text;
  for (int m = 0; m < kSendModeCount; ++m)
    EXPECT_EQ(SendModeOfPrefix(MakeCommandString(m, "x")), m);
  EXPECT_STREQ(SendModeItem(2).item_text, "转义发送模式");
  EXPECT_EQ(CommandContent("[H]414243"), "414243");
  EXPECT_EQ(CommandContent("[H"), "");
}

TEST(ReadTreeCommand, Cases) {
  struct Case {
    std::string in;
    bool children;
    std::string cmd;
    char kind;
    int image;
  };
  const std::vector<Case> cases = {
      {"[H]", false, "ERROR", 'S', 3},
      {"[h]414243", false, "414243", 'H', 2},
      {"[S]hi", false, "hi", 'S', 1},
      {"[T]a\\n", false, "a\\n", 'T', 6},
      {"[P]p", false, "p", 'P', 7},
      {"[M]m", false, "m", 'M', 9},
      {"[r]x", false, "x", 'R', 11},
      {"[R]x", true, "x", 'R', 8},
      {"[S]x", true, "x", 'S', 0},
      {"[X]abc", false, "ERROR", 'S', 3},
      {"abcd", true, "ERROR", 'S', 0},
      {"[S]a\nb\r\nc\n", false, "a\r\nb\r\nc\r\n", 'S', 1},
  };
  for (const Case& c : cases) {
    const TreeCommand t = ReadTreeCommand(c.in, c.children);
    EXPECT_EQ(t.cmd, c.cmd) << c.in;
    EXPECT_EQ(t.kind, c.kind) << c.in;
    EXPECT_EQ(t.image, c.image) << c.in;
  }
}

}  // namespace
