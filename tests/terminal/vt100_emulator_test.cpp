// The emulators driven by byte streams: what tput emits for real terminal
// types, pushed through the VT100 emulator, checked against the screen text,
// the cursor and the cells' attributes and character sets; the command list
// of OnProcessChar on the TTY emulator.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "terminal/link_emulator.h"
#include "terminal/vt100_emulator.h"
#include "tests/terminal/term_fixture.h"

using termtest::Expand;
using termtest::Row;

namespace {

// "Line01" … "Line24" on the 24 rows.
std::string Lines() {
  std::string s = "{clear}";
  for (int r = 0; r < 24; ++r) {
    char text[32];
    std::snprintf(text, sizeof text, "{cup %d 0}Line%02d", r, r + 1);
    s += text;
  }
  return s;
}

struct Cell {
  int row, col;
  char ch;
  int attrs = -1;    // -1: not checked
  int charSet = -1;
  int64_t fore = -1;
};

struct ScreenCase {
  const char* name;
  const char* term;
  std::string script;
  std::vector<std::pair<int, std::string>> rows = {};  // display row → text without trailing blanks
  int cursorRow = 0, cursorCol = 0;               // 0: not checked
  std::vector<Cell> cells = {};
  bool upperAscii = false;
};

std::string Xs(int n, char c = 'x') { return std::string(size_t(n), c); }

const std::vector<ScreenCase>& Cases() {
  static const std::vector<ScreenCase> cases = {
      {"cup addresses rows and columns", "vt100", "{clear}{cup 4 9}X{cup 0 0}A{cup 23 78}Z{home}H",
       {{1, "H"}, {5, Xs(9, ' ') + "X"}, {24, Xs(78, ' ') + "Z"}}, 1, 2},
      {"counted moves take their counts", "vt100", "{clear}{cup 10 10}{cuu 3}a{cud 5}b{cuf 4}c{cub 10}d",
       {{8, Xs(10, ' ') + "a"}, {13, "       d   b    c"}}, 13, 9},
      {"moves stop at the screen edges", "vt100", "{clear}{cup 2 2}{cuu 50}{cub 50}e{cup 22 78}{cud 50}{cuf 50}f",
       {{1, "e"}, {24, Xs(79, ' ') + "f"}}, 24, 80},
      {"line feed at the bottom moves the top row into the scroll-back", "vt100", Lines() + "{cup 23 0}\n",
       {{0, "Line01"}, {1, "Line02"}, {23, "Line24"}, {24, ""}}},
      {"index and reverse index scroll only the region", "vt100",
       Lines() + "{csr 4 9}{cup 9 0}\n{cup 4 0}{ri}{csr 0 23}",
       {{0, ""}, {4, "Line04"}, {5, ""}, {6, "Line06"}, {9, "Line09"}, {10, "Line10"}, {11, "Line11"}}},
      {"erase in line to the end and from the start", "vt100",
       "{clear}{cup 2 0}abcdefghij{cup 2 4}{el}{cup 3 0}abcdefghij{cup 3 4}{el1}",
       {{3, "abcd"}, {4, "     fghij"}}},
      {"erase to the end of the screen", "vt100", Lines() + "{cup 5 3}{ed}",
       {{5, "Line05"}, {6, "Lin"}, {7, ""}, {24, ""}}},
      {"erase from the start of the screen", "vt100", Lines() + "{cup 5 3}\033[1J",
       {{1, ""}, {5, ""}, {6, "    06"}, {7, "Line07"}}},
      {"clear moves the screen into the scroll-back", "vt100", Lines() + "\033[2J",
       {{1, ""}, {24, ""}, {0, "Line24"}, {-23, "Line01"}}, 24, 7},
      {"insert mode, delete character, insert and delete line", "vt102",
       "{clear}{cup 0 0}abcdef{cup 0 2}{dch1}{smir}XY{rmir}"
       "{cup 1 0}one{cup 2 0}two{cup 3 0}three{cup 2 0}{il1}{cup 4 0}{dl1}",
       {{1, "abXYdef"}, {2, "one"}, {3, ""}, {4, "two"}, {5, ""}}},
      {"counted insert, delete and erase of characters", "vt220",
       "{clear}{cup 0 0}0123456789{cup 0 2}{ich 3}{cup 1 0}0123456789{cup 1 2}{dch 2}"
       "{cup 2 0}0123456789{cup 2 2}{ech 3}",
       {{1, "01   23456789"}, {2, "01456789"}, {3, "01   56789"}}, 3, 3},
      {"counted insert and delete of lines", "vt220",
       "{clear}{cup 4 0}a{cup 5 0}b{cup 6 0}c{cup 7 0}d{cup 5 0}{il 2}{cup 7 0}{dl 2}",
       {{5, "a"}, {6, ""}, {7, ""}, {8, "d"}, {9, ""}, {10, ""}}},
      {"auto-wrap waits in the last column", "vt100", "{clear}" + Xs(80) + "y",
       {{1, Xs(80)}, {2, "y"}}, 2, 2},
      {"without auto-wrap the last column is overwritten", "vt100", "{clear}{rmam}{cup 4 0}" + Xs(84) + "z{smam}",
       {{5, Xs(79) + "z"}, {6, ""}}},
      {"tab stops: defaults, cleared, set", "vt100", "{clear}\tA\tB{tbc}{cup 1 4}{hts}{cup 1 0}\tC\tD",
       {{1, Xs(8, ' ') + "A" + Xs(7, ' ') + "B"}, {2, "    C" + Xs(74, ' ') + "D"}}},
      {"line drawing through G1 and G0", "vt100", "{clear}{enacs}{smacs}lqk{rmacs}a\033(0x\033(Bb",
       {{1, "lqkaxb"}}, 1, 7,
       {{1, 1, 'l', -1, 2}, {1, 2, 'q', -1, 2}, {1, 3, 'k', -1, 2}, {1, 4, 'a', -1, 0}, {1, 5, 'x', -1, 2},
        {1, 6, 'b', -1, 0}}},
      {"upper half bytes become line drawing unless shown as they are", "vt100",
       "{clear}\xC4\xB3\x80" "A",
       {{1, "qxA"}}, 1, 4, {{1, 1, 'q', -1, 2}, {1, 2, 'x', -1, 2}, {1, 3, 'A', -1, 0}}},
      {"upper half bytes stored as they are", "vt100", "{clear}\xC4\x80", {}, 1, 3,
       {{1, 1, char(0xC4), -1, 0}, {1, 2, char(0x80), -1, 0}}, true},
      {"attributes from the terminfo strings", "vt100",
       "{clear}{bold}B{sgr0}{rev}R{sgr0}{blink}K{sgr0}{smul}U{rmul}N\033[8mI\033[0m\033[1;31mC\033[22mD\033[0mE",
       {{1, "BRKUNICDE"}}, 0, 0,
       {{1, 1, 'B', caBold}, {1, 2, 'R', caReverse}, {1, 3, 'K', caBlink}, {1, 4, 'U', caUnderline},
        {1, 5, 'N', 0}, {1, 6, 'I', caInvisible}, {1, 7, 'C', caBold, -1, 0x000080},
        {1, 8, 'D', 0, -1, 0x000080}, {1, 9, 'E', 0, -1, 0xC0C0C0}}},
      {"screen alignment fills the screen with E", "vt100", "{clear}\033#8", {{1, Xs(80, 'E')}, {24, Xs(80, 'E')}}},
      {"VT52 mode addresses and moves, ESC < returns", "vt100",
       "{clear}\033[?2l\033H\033Y$)V\033A\033DW\033<\033[1;1HX",
       {{1, "X"}, {4, Xs(9, ' ') + "W"}, {5, Xs(9, ' ') + "V"}}},
      {"save and restore the cursor with its attributes", "vt100", "{clear}{cup 3 3}\033[1m{sc}{cup 10 10}\033[0m{rc}S",
       {{4, "   S"}}, 4, 5, {{4, 4, 'S', caBold}}},
      {"origin mode counts rows from the region", "vt100", "{clear}{csr 4 9}\033[?6h\033[1;1HO\033[99;1HP\033[?6l",
       {{5, "O"}, {10, "P"}}},
      {"new-line mode makes LF return the carriage", "vt100", "{clear}\033[20hab\ncd\033[20l\nef",
       {{1, "ab"}, {2, "cd"}, {3, "  ef"}}},
      {"next line and index", "vt100", "{clear}ab\033Ecd\033Dx", {{1, "ab"}, {2, "cd"}, {3, "  x"}}},
      {"reset clears everything", "vt100", Lines() + "\033[1m\033(0\033c" + "q",
       {{1, "q"}, {2, ""}, {0, ""}}, 1, 2, {{1, 1, 'q', 0, 0}}},
      {"GBK characters stay whole at the row end", "vt100",
       "{clear}" + Xs(79, 'a') + termtest::Gbk("中文"), {{1, Xs(79, 'a')}, {2, termtest::Gbk("中文")}}, 2, 5, {}, true},
      {"reports change nothing on the screen", "vt100", "{clear}ab\033[5n\033[6n\033[c\033[x\005\033Zcd",
       {{1, "abcd"}}, 1, 5},
  };
  return cases;
}

class ScreenScript : public testing::TestWithParam<ScreenCase> {};

TEST_P(ScreenScript, ProducesTheScreen) {
  if (!termtest::HaveTput()) GTEST_SKIP() << "tput (ncurses-bin) is not installed";
  const ScreenCase& c = GetParam();
  const std::string bytes = Expand(c.term, c.script);
  ASSERT_FALSE(bytes.empty());
  // The same bytes in one block and split into blocks of three give the same screen.
  for (size_t chunk : {bytes.size(), size_t(3)}) {
    SCOPED_TRACE(chunk == 3 ? "in blocks of three bytes" : "in one block");
    TLinkVT100Emulator emu;
    emu.DisplayUpperASCII = c.upperAscii;
    for (size_t at = 0; at < bytes.size(); at += chunk)
      emu.ProcessBlock(reinterpret_cast<const uint8_t*>(bytes.data()) + at, int(std::min(chunk, bytes.size() - at)),
                       csPort);
    TLinkTerminalBuffer& b = *emu.Buffer();
    for (const auto& [row, text] : c.rows) EXPECT_EQ(text, Row(b, row)) << "row " << row;
    if (c.cursorRow) {
      EXPECT_EQ(c.cursorRow, b.GetCursorRow());
      EXPECT_EQ(c.cursorCol, b.GetCursorCol());
    }
    for (const Cell& cell : c.cells) {
      SCOPED_TRACE("cell " + std::to_string(cell.row) + "," + std::to_string(cell.col));
      const auto* chars = static_cast<const uint8_t*>(b.GetLineCharPtr(cell.row));
      ASSERT_NE(chars, nullptr);
      EXPECT_EQ(uint8_t(cell.ch), chars[cell.col - 1]);
      if (cell.attrs >= 0) {
        EXPECT_EQ(cell.attrs, b.GetLineAttrPtr(cell.row)[cell.col - 1]);
      }
      if (cell.charSet >= 0) {
        EXPECT_EQ(cell.charSet, b.GetLineCharSetPtr(cell.row)[cell.col - 1]);
      }
      if (cell.fore >= 0) {
        EXPECT_EQ(uint32_t(cell.fore), b.GetLineForeColorPtr(cell.row)[cell.col - 1]);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Tput, ScreenScript, testing::ValuesIn(Cases()),
                         [](const testing::TestParamInfo<ScreenCase>& info) {
                           std::string n;
                           for (const char* p = info.param.name; *p; ++p)
                             n += std::isalnum(uint8_t(*p)) ? *p : '_';
                           return n;
                         });

void Feed(TLinkTerminalEmulator& emu, const std::string& bytes) {
  emu.ProcessBlock(reinterpret_cast<const uint8_t*>(bytes.data()), int(bytes.size()), csPort);
}

TEST(VT100Emulator, GbkPairSplitAcrossBlocksIsOneCharacter) {
  TLinkVT100Emulator emu;
  emu.DisplayUpperASCII = true;
  const std::string text = termtest::Gbk("串口");
  Feed(emu, "\033[1;80H" + text.substr(0, 3));  // the second character's lead byte ends the block
  EXPECT_EQ(3, emu.Buffer()->GetCursorCol()) << "both halves of the first character moved to row 2";
  Feed(emu, text.substr(3));
  EXPECT_EQ(text, termtest::Row(*emu.Buffer(), 2));
  EXPECT_EQ("", termtest::Row(*emu.Buffer(), 1));
}

TEST(VT100Emulator, ModesFollowSetAndReset) {
  TLinkVT100Emulator emu;
  Feed(emu, "\033[?1h\033=\033[?8l\033[?5h\033[4h\033[20h\033[?7l");
  EXPECT_TRUE(emu.CursorKeyMode());
  EXPECT_TRUE(emu.KeypadMode());
  EXPECT_FALSE(emu.AutoRepeat());
  EXPECT_TRUE(emu.ReverseScreen());
  EXPECT_TRUE(emu.InsertMode());
  EXPECT_TRUE(emu.Buffer()->UseInsertMode());
  EXPECT_TRUE(emu.NewLineMode());
  EXPECT_FALSE(emu.Buffer()->UseAutoWrap());
  Feed(emu, "\033[?3h");
  EXPECT_EQ(132, emu.Buffer()->ColCount());
  EXPECT_EQ(1, emu.Buffer()->GetCursorRow());
  Feed(emu, "\033[1;2;4q");
  EXPECT_TRUE(emu.Led(0) && emu.Led(1) && !emu.Led(2) && emu.Led(3));
  Feed(emu, "\033c");  // all modes back, 80 columns; the LEDs stay
  EXPECT_FALSE(emu.CursorKeyMode());
  EXPECT_FALSE(emu.KeypadMode());
  EXPECT_TRUE(emu.AutoRepeat());
  EXPECT_FALSE(emu.ReverseScreen());
  EXPECT_FALSE(emu.InsertMode());
  EXPECT_TRUE(emu.Buffer()->UseAutoWrap());
  EXPECT_EQ(80, emu.Buffer()->ColCount());
  EXPECT_TRUE(emu.Led(0));
  Feed(emu, "\033[0q\033[2l\033[?99h");  // unknown modes are ignored
  EXPECT_FALSE(emu.Led(0));
}

TEST(VT100Emulator, LineAttributesFollowScrolling) {
  TLinkVT100Emulator emu;
  Feed(emu, "\033[3;1H\033#6\033[4;1H\033#3\033[5;1H\033#4");
  EXPECT_EQ(laDoubleWidth, emu.LineAttr(3));
  EXPECT_EQ(laDoubleHeightTop, emu.LineAttr(4));
  EXPECT_EQ(laDoubleHeightBottom, emu.LineAttr(5));
  Feed(emu, "\033[24;1H\n\n");  // two rows up, into the scroll-back
  EXPECT_EQ(laDoubleWidth, emu.LineAttr(1));
  EXPECT_EQ(laDoubleHeightTop, emu.LineAttr(2));
  EXPECT_EQ(laNormal, emu.LineAttr(24));
  Feed(emu, "\033[1;1H\033M");  // reverse index at the top: the screen moves down
  EXPECT_EQ(laNormal, emu.LineAttr(1));
  EXPECT_EQ(laDoubleWidth, emu.LineAttr(2));
  Feed(emu, "\033[2;1H\033#5");
  EXPECT_EQ(laNormal, emu.LineAttr(2));
}

TEST(VT100Emulator, BlinkRunsCoverEveryRowOfABlinkingRun) {
  TLinkVT100Emulator emu;
  Feed(emu, "\033[1;78H\033[5mabcdef\033[0mx\033[3;2H\033[5mz");
  ASSERT_EQ(3u, emu.BlinkRuns().size());
  EXPECT_EQ(1, emu.BlinkRuns()[0].row);
  EXPECT_EQ(78, emu.BlinkRuns()[0].first);
  EXPECT_EQ(80, emu.BlinkRuns()[0].last);
  EXPECT_EQ(2, emu.BlinkRuns()[1].row);
  EXPECT_EQ(1, emu.BlinkRuns()[1].first);
  EXPECT_EQ(3, emu.BlinkRuns()[1].last);
  EXPECT_EQ(3, emu.BlinkRuns()[2].row);
  EXPECT_TRUE(emu.HasBlinkingText());
}

// ---------------------------------------------------------------------------
// OnProcessChar and the command list, on the TTY emulator.

struct HookCase {
  const char* name;
  std::function<void(uint8_t, std::string&, TLinkEmuCommandList&)> hook;
  std::string input;
  std::vector<std::pair<int, std::string>> rows;
  int cursorRow, cursorCol;
  int attrs;  // -1: not checked
};

TEST(TTYEmulator, OnProcessCharReplacesAndCommands) {
  auto param = [](TLinkEmuCommandListItem& item, const char* name, const char* value) {
    item.Params.Add(name, value);
  };
  const std::vector<HookCase> cases = {
      {"an empty replacement drops the byte",
       [](uint8_t c, std::string& r, TLinkEmuCommandList&) { if (c == 'b') r.clear(); }, "abc", {{1, "ac"}}, 1, 3, -1},
      {"CR becomes CR LF",
       [](uint8_t c, std::string& r, TLinkEmuCommandList&) { if (c == '\r') r = "\r\n"; }, "ab\rcd", {{1, "ab"}, {2, "cd"}}, 2, 3, -1},
      {"the command runs before the byte is shown",
       [&](uint8_t c, std::string&, TLinkEmuCommandList& l) {
         if (c != 'X') return;
         auto& item = l.Add(ecCursorPos);
         param(item, "Row", "5");
         param(item, "Col", "10");
       },
       "aX", {{1, "a"}, {5, Xs(9, ' ') + "X"}}, 5, 11, -1},
      {"a name in other letter case is not found: the position counts",
       [&](uint8_t c, std::string&, TLinkEmuCommandList& l) {
         if (c != 'X') return;
         auto& item = l.Add(ecCursorPos);
         param(item, "Row", "3");
         param(item, "col", "7");  // not "Col": the item at Col's position is used
       },
       "X", {{3, Xs(6, ' ') + "X"}}, 3, 8, -1},
      {"invert blink toggles only blink",
       [](uint8_t c, std::string&, TLinkEmuCommandList& l) {
         if (c == 'a') l.Add(ecAddBold);
         if (c == 'b' || c == 'c') l.Add(ecInvertBlink);
       },
       "abc", {{1, "abc"}}, 1, 4, caBold},
      {"remove-selected leaves the selected flag alone",
       [](uint8_t c, std::string&, TLinkEmuCommandList& l) {
         if (c == 'a') { l.Add(ecAddBold); l.Add(ecAddUnderLine); l.Add(ecRemoveSelected); }
       },
       "a", {{1, "a"}}, 1, 2, caSelected},
      {"selected-only removes the selected flag",
       [](uint8_t c, std::string&, TLinkEmuCommandList& l) {
         if (c == 'a') { l.Add(ecAddBold); l.Add(ecAddSelected); l.Add(ecSelectedOnly); }
       },
       "a", {{1, "a"}}, 1, 2, caBold},
      {"boolean yes is true, other words give the default",
       [&](uint8_t c, std::string&, TLinkEmuCommandList& l) {
         if (c != 'a') return;
         auto& item = l.Add(ecSetCharAttr);
         param(item, "Bold", "yes");
         param(item, "Underline", "maybe");
         param(item, "Strikethrough", "ON");
       },
       "a", {{1, "a"}}, 1, 2, caBold | caStrikethrough},
      {"form feed and other control bytes are ignored",
       nullptr, "a\x0c\x1b\x0e" "b\tc\bd", {{1, "ab      d"}}, 1, 10, -1},
      {"write string and save and restore the cursor",
       [&](uint8_t c, std::string& r, TLinkEmuCommandList& l) {
         if (c == 's') { l.Add(ecSaveCursorPos); r.clear(); }
         if (c == 'r') { l.Add(ecRestoreCursorPos); r.clear(); }
         if (c == 'w') { param(l.Add(ecWriteString), "String", "hello"); r.clear(); }
       },
       "ab s\r\nw r!", {{1, "ab !"}, {2, "hello"}}, 1, 5, -1},
  };
  for (const HookCase& c : cases) {
    SCOPED_TRACE(c.name);
    TLinkTTYEmulator tty;
    if (c.hook)
      tty.OnProcessChar = [&c](plat::Component*, uint8_t ch, std::string& replace, TLinkEmuCommandList& list,
                               TLinkCharSource source) {
        EXPECT_EQ(csPort, source);
        c.hook(ch, replace, list);
      };
    Feed(tty, c.input);
    TLinkTerminalBuffer& b = *tty.Buffer();
    for (const auto& [row, text] : c.rows) EXPECT_EQ(text, Row(b, row)) << "row " << row;
    EXPECT_EQ(c.cursorRow, b.GetCursorRow());
    EXPECT_EQ(c.cursorCol, b.GetCursorCol());
    if (c.attrs >= 0) {
      EXPECT_EQ(c.attrs, b.GetCharAttrs());
    }
  }
}

}  // namespace
