// The screen state driven headless by byte streams, as scripts of cases: what
// tput emits for real terminal types, pushed through the VT100 screen whole,
// in blocks of three and byte by byte, checked against the screen text, the
// cursor and the cells' attributes and character sets; modes, line
// attributes and blink runs after a series of pushes; the replies to the
// host and the other requests of the screen; the command list of
// OnProcessChar on the TTY screen.
#include "terminal/vt100_screen.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "terminal/terminal_screen.h"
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
  // The same bytes in one block, in blocks of three and one by one give the same screen.
  for (size_t chunk : {bytes.size(), size_t(3), size_t(1)}) {
    SCOPED_TRACE("in blocks of " + std::to_string(chunk) + " bytes");
    TLinkVT100Screen screen;
    screen.DisplayUpperASCII = c.upperAscii;
    for (size_t at = 0; at < bytes.size(); at += chunk) screen.Process(std::string_view(bytes).substr(at, chunk));
    const TLinkTerminalBuffer& b = screen.Buffer();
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

std::string TestName(const char* name) {
  std::string n;
  for (const char* p = name; *p; ++p) n += std::isalnum(uint8_t(*p)) ? *p : '_';
  return n;
}

INSTANTIATE_TEST_SUITE_P(Tput, ScreenScript, testing::ValuesIn(Cases()),
                         [](const testing::TestParamInfo<ScreenCase>& info) { return TestName(info.param.name); });

// ---------------------------------------------------------------------------
// Series of pushes, each followed by what must hold then.

struct Step {
  std::string bytes;
  std::function<void(TLinkVT100Screen&)> check;
};

struct StepCase {
  const char* name;
  std::vector<Step> steps;
  bool upperAscii = false;
};

const std::vector<StepCase>& StepCases() {
  static const std::vector<StepCase> cases = {
      {"GBK pair split across blocks is one character",
       {{"\033[1;80H" + termtest::Gbk("串口").substr(0, 3),  // the second character's lead byte ends the block
         [](TLinkVT100Screen& s) {
           EXPECT_EQ(3, s.Buffer().GetCursorCol()) << "both halves of the first character moved to row 2";
         }},
        {termtest::Gbk("串口").substr(3),
         [](TLinkVT100Screen& s) {
           EXPECT_EQ(termtest::Gbk("串口"), Row(s.Buffer(), 2));
           EXPECT_EQ("", Row(s.Buffer(), 1));
         }}},
       true},
      {"modes follow set and reset",
       {{"\033[?1h\033=\033[?8l\033[?5h\033[4h\033[20h\033[?7l",
         [](TLinkVT100Screen& s) {
           EXPECT_TRUE(s.CursorKeyMode());
           EXPECT_TRUE(s.KeypadMode());
           EXPECT_FALSE(s.AutoRepeat());
           EXPECT_TRUE(s.ReverseScreen());
           EXPECT_TRUE(s.InsertMode());
           EXPECT_TRUE(s.Buffer().UseInsertMode());
           EXPECT_TRUE(s.NewLineMode());
           EXPECT_FALSE(s.AutoWrap());
           EXPECT_FALSE(s.Buffer().UseAutoWrap());
         }},
        {"\033[?3h",  // without OnColumns the screen sets its own buffer
         [](TLinkVT100Screen& s) {
           EXPECT_TRUE(s.Columns132());
           EXPECT_EQ(132, s.Buffer().ColCount());
           EXPECT_EQ(1, s.Buffer().GetCursorRow());
         }},
        {"\033[1;2;4q", [](TLinkVT100Screen& s) { EXPECT_TRUE(s.Led(0) && s.Led(1) && !s.Led(2) && s.Led(3)); }},
        {"\033c",  // all modes back, 80 columns; the LEDs stay
         [](TLinkVT100Screen& s) {
           EXPECT_FALSE(s.CursorKeyMode());
           EXPECT_FALSE(s.KeypadMode());
           EXPECT_TRUE(s.AutoRepeat());
           EXPECT_FALSE(s.ReverseScreen());
           EXPECT_FALSE(s.InsertMode());
           EXPECT_TRUE(s.AutoWrap());
           EXPECT_TRUE(s.Buffer().UseAutoWrap());
           EXPECT_FALSE(s.Columns132());
           EXPECT_EQ(80, s.Buffer().ColCount());
           EXPECT_TRUE(s.Led(0));
         }},
        {"\033[0q\033[2l\033[?99h",  // unknown modes are ignored
         [](TLinkVT100Screen& s) {
           EXPECT_FALSE(s.Led(0));
           EXPECT_TRUE(s.AnsiMode());
         }}}},
      {"smooth scroll, origin, interlace and VT52 modes",
       {{"\033[?4h\033[?6h\033[?9h",
         [](TLinkVT100Screen& s) {
           EXPECT_TRUE(s.SmoothScroll());
           EXPECT_TRUE(s.OriginMode());
           EXPECT_FALSE(s.Buffer().UseAbsAddress());
           EXPECT_TRUE(s.Interlace());
         }},
        {"\033[?4l\033[?6l\033[?9l\033[?2l",
         [](TLinkVT100Screen& s) {
           EXPECT_FALSE(s.SmoothScroll());
           EXPECT_FALSE(s.OriginMode());
           EXPECT_TRUE(s.Buffer().UseAbsAddress());
           EXPECT_FALSE(s.Interlace());
           EXPECT_FALSE(s.AnsiMode());
           EXPECT_TRUE(s.Parser().InVT52Mode());
         }},
        {"\033<", [](TLinkVT100Screen& s) { EXPECT_TRUE(s.AnsiMode()); }}}},
      {"character sets G0 and G1 and the shift state",
       {{"\033)0\033(A",
         [](TLinkVT100Screen& s) {
           EXPECT_EQ(1, s.G0());
           EXPECT_EQ(2, s.G1());
           EXPECT_FALSE(s.ShiftOut());
           EXPECT_EQ(1, s.Buffer().GetCharSet());
         }},
        {"\016",
         [](TLinkVT100Screen& s) {
           EXPECT_TRUE(s.ShiftOut());
           EXPECT_EQ(2, s.Buffer().GetCharSet());
         }},
        {"\033)1\033(B",  // G1 while shifted out takes effect at once, G0 waits
         [](TLinkVT100Screen& s) {
           EXPECT_EQ(3, s.Buffer().GetCharSet());
           EXPECT_EQ(0, s.G0());
         }},
        {"\017\033c",
         [](TLinkVT100Screen& s) {
           EXPECT_FALSE(s.ShiftOut());
           EXPECT_EQ(0, s.G0());
           EXPECT_EQ(0, s.G1());
           EXPECT_EQ(0, s.Buffer().GetCharSet());
         }}}},
      {"line attributes follow scrolling",
       {{"\033[3;1H\033#6\033[4;1H\033#3\033[5;1H\033#4",
         [](TLinkVT100Screen& s) {
           EXPECT_EQ(laDoubleWidth, s.LineAttr(3));
           EXPECT_EQ(laDoubleHeightTop, s.LineAttr(4));
           EXPECT_EQ(laDoubleHeightBottom, s.LineAttr(5));
         }},
        {"\033[24;1H\n\n",  // two rows up, into the scroll-back
         [](TLinkVT100Screen& s) {
           EXPECT_EQ(laDoubleWidth, s.LineAttr(1));
           EXPECT_EQ(laDoubleHeightTop, s.LineAttr(2));
           EXPECT_EQ(laNormal, s.LineAttr(24));
         }},
        {"\033[1;1H\033M",  // reverse index at the top: the screen moves down
         [](TLinkVT100Screen& s) {
           EXPECT_EQ(laNormal, s.LineAttr(1));
           EXPECT_EQ(laDoubleWidth, s.LineAttr(2));
         }},
        {"\033[2;1H\033#5", [](TLinkVT100Screen& s) { EXPECT_EQ(laNormal, s.LineAttr(2)); }},
        {"\033[3;1H\033#6\033c", [](TLinkVT100Screen& s) { EXPECT_EQ(laNormal, s.LineAttr(3)); }}}},
      {"blink runs cover every row of a blinking run",
       {{"\033[1;78H\033[5mabcdef\033[0mx\033[3;2H\033[5mz",
         [](TLinkVT100Screen& s) {
           ASSERT_EQ(3u, s.BlinkRuns().size());
           EXPECT_EQ(1, s.BlinkRuns()[0].row);
           EXPECT_EQ(78, s.BlinkRuns()[0].first);
           EXPECT_EQ(80, s.BlinkRuns()[0].last);
           EXPECT_EQ(2, s.BlinkRuns()[1].row);
           EXPECT_EQ(1, s.BlinkRuns()[1].first);
           EXPECT_EQ(3, s.BlinkRuns()[1].last);
           EXPECT_EQ(3, s.BlinkRuns()[2].row);
           EXPECT_TRUE(s.HasBlinkingText());
         }},
        {"\033[0m\033[2J", [](TLinkVT100Screen& s) { EXPECT_FALSE(s.HasBlinkingText()); }}}},
      {"blink runs are kept for the rows from the first visible one",
       {{"\033[5m\033[1;1Ha\033[24;1Hb\033[0m\n",  // a to the scroll-back, b to row 23
         [](TLinkVT100Screen& s) {
           ASSERT_EQ(1u, s.BlinkRuns().size());
           EXPECT_EQ(23, s.BlinkRuns()[0].row);
           s.FirstVisibleRow = [] { return 0; };
         }},
        {"\033[1;1H\033[K",  // a new look of the display rebuilds the runs from row 0
         [](TLinkVT100Screen& s) {
           ASSERT_EQ(2u, s.BlinkRuns().size());
           EXPECT_EQ(0, s.BlinkRuns()[0].row);
           EXPECT_EQ(23, s.BlinkRuns()[1].row);
         }}}},
      {"saved cursor keeps the position and the look",
       {{"\033[5;6H\033[1;33m\033)0\016\0337",
         [](TLinkVT100Screen& s) {
           const TLinkSavedCursor& c = s.SavedCursor();
           EXPECT_EQ(5, c.row);
           EXPECT_EQ(6, c.col);
           EXPECT_EQ(caBold, c.attrs);
           EXPECT_EQ(0x008080u, c.fore);
           EXPECT_EQ(2, c.charSet);
         }},
        {"\017\033[0m\033[H\0338",
         [](TLinkVT100Screen& s) {
           EXPECT_EQ(5, s.Buffer().GetCursorRow());
           EXPECT_EQ(6, s.Buffer().GetCursorCol());
           EXPECT_EQ(caBold, s.Buffer().GetCharAttrs());
           EXPECT_EQ(2, s.Buffer().GetCharSet());
         }}}},
  };
  return cases;
}

class ScreenSteps : public testing::TestWithParam<StepCase> {};

TEST_P(ScreenSteps, HoldAfterEveryPush) {
  const StepCase& c = GetParam();
  TLinkVT100Screen screen;
  screen.DisplayUpperASCII = c.upperAscii;
  for (size_t i = 0; i < c.steps.size(); ++i) {
    SCOPED_TRACE("push " + std::to_string(i + 1));
    screen.Process(c.steps[i].bytes);
    c.steps[i].check(screen);
  }
}

INSTANTIATE_TEST_SUITE_P(Pushes, ScreenSteps, testing::ValuesIn(StepCases()),
                         [](const testing::TestParamInfo<StepCase>& info) { return TestName(info.param.name); });

// ---------------------------------------------------------------------------
// What the screen asks of whoever shows it, written down as it is asked.

std::string Hex(uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "%X", v);
  return text;
}

struct Recorder {
  std::vector<std::string> log;

  void Attach(TLinkTerminalScreen& s) {
    s.OnBell = [this] { log.push_back("bell"); };
    s.OnReply = [this](TLinkReplyKind kind, const std::string& text) {
      static const char* const names[] = {"answerback", "ENQ", "DA", "DSR", "DECREQTPARM"};
      log.push_back(std::string(names[kind]) + " " + text);
    };
    s.OnFontColor = [this](uint32_t c) { log.push_back("font colour " + Hex(c)); };
    s.OnBackColor = [this](uint32_t c) { log.push_back("colour " + Hex(c)); };
    s.OnCursorType = [this](TLinkCursorType t) { log.push_back("cursor " + std::to_string(int(t))); };
  }
  void Attach(TLinkVT100Screen& s, bool columns) {
    Attach(static_cast<TLinkTerminalScreen&>(s));
    s.OnLineAttrChanged = [this](int row) { log.push_back("strip " + std::to_string(row)); };
    if (columns) s.OnColumns = [this](int n) { log.push_back("columns " + std::to_string(n)); };
  }
  // After every push: whether the screen asks for every row.
  void Taken(TLinkTerminalScreen& s) {
    if (s.TakeFullRepaint()) log.push_back("every row");
  }
};

struct EventCase {
  const char* name;
  std::vector<std::string> pushes;
  std::vector<std::string> log;
  std::optional<TLinkLineSettings> line = std::nullopt;
  bool columns = true;  // OnColumns set
  std::function<void(TLinkVT100Screen&)> check = nullptr;
};

const std::vector<EventCase>& EventCases() {
  using L = TLinkLineSettings;
  static const std::vector<EventCase> cases = {
      {"device status", {"\033[5n"}, {"DSR \033[0n"}},
      {"cursor position report", {"\033[3;7H\033[6n"}, {"DSR \033[3;7R"}},
      {"cursor position report split across pushes", {"\033[12;40H\033", "[", "6", "n"}, {"DSR \033[12;40R"}},
      {"cursor position in origin mode counts from the region", {"\033[5;10r\033[?6h\033[2;3H\033[6n"},
       {"DSR \033[2;3R"}},
      {"other status requests are not answered", {"\033[7n\033[5;6n"}, {}},
      {"device attributes", {"\033[c\033[0c\033Z"}, {"DA \033[?1;0c", "DA \033[?1;0c", "DA \033[?1;0c"}},
      {"other attribute requests are not answered", {"\033[1c"}, {}},
      {"VT52 identify", {"\033[?2l\033Z"}, {"DA \033/Z"}},
      {"terminal parameters without a line", {"\033[x", "\033[1x", "\033[5x"},
       {"DECREQTPARM \033[2;1;1;120;120;1;0x", "DECREQTPARM \033[3;1;1;120;120;1;0x",
        "DECREQTPARM \033[3;1;1;120;120;1;0x"}},
      {"terminal parameters of an even 7-bit line at 9600", {"\033[0x"}, {"DECREQTPARM \033[2;5;2;112;112;1;0x"},
       L{L::Even, 7, 9600}},
      {"terminal parameters of an odd 8-bit line at 150", {"\033[1x"}, {"DECREQTPARM \033[3;4;1;32;32;1;0x"},
       L{L::Odd, 8, 150}},
      {"mark parity and an unlisted speed", {"\033[x"}, {"DECREQTPARM \033[2;1;1;120;120;1;0x"},
       L{L::Mark, 8, 115200}},
      {"enquiry", {"ab\005"}, {"ENQ LINKterm"}},
      {"bell, also inside a sequence", {"\007\033[5\007n"}, {"bell", "bell", "DSR \033[0n"}},
      {"line attributes ask for their rows' strips", {"\033[3;1H\033#6\033[1;1H\033#3\033#5"},
       {"strip 3", "strip 1", "strip 1"}},
      {"132 columns through OnColumns", {"\033[?3h", "\033[?3h", "\033c"}, {"columns 132", "columns 80"}, {}, true,
       [](TLinkVT100Screen& s) { EXPECT_EQ(80, s.Buffer().ColCount()) << "the screen leaves it to OnColumns"; }},
      {"reverse screen asks for every row when it changes", {"\033[?5h", "\033[?5h", "\033[?5l", "\033[?5l"},
       {"every row", "every row"}},
      {"reset from reverse screen asks for every row", {"\033[?5h", "\033c", "\033c"}, {"every row", "every row"}},
  };
  return cases;
}

class ScreenEvents : public testing::TestWithParam<EventCase> {};

TEST_P(ScreenEvents, AreAskedInOrder) {
  const EventCase& c = GetParam();
  TLinkVT100Screen screen;
  Recorder rec;
  rec.Attach(screen, c.columns);
  if (c.line) screen.OnLineSettings = [&c](TLinkLineSettings& line) { line = *c.line; };
  for (const std::string& bytes : c.pushes) {
    screen.Process(bytes);
    rec.Taken(screen);
  }
  EXPECT_EQ(c.log, rec.log);
  if (c.check) c.check(screen);
}

INSTANTIATE_TEST_SUITE_P(Pushes, ScreenEvents, testing::ValuesIn(EventCases()),
                         [](const testing::TestParamInfo<EventCase>& info) { return TestName(info.param.name); });

TEST(VT100Screen, OnCommandFollowsEveryCommandWithItsCode) {
  TLinkVT100Screen screen;
  std::vector<int> codes;
  screen.OnCommand = [&] { codes.push_back(screen.Parser().Command()); };
  for (std::string_view piece : {"a\033[2", "J\033[1;", "2Hb\r", "\n\033", "#8"}) screen.Process(piece);
  EXPECT_EQ((std::vector<int>{vcED, vcCUP, vcCR, vcLF, vcDECALN}), codes);
}

TEST(VT100Screen, ChangedRowsAreReportedUntilTaken) {
  TLinkVT100Screen screen;
  TLinkTerminalBuffer& b = screen.Buffer();
  TLinkTerminalRect r;
  while (b.GetInvalidRect(r)) {
  }
  (void)b.HasCursorMoved();
  EXPECT_FALSE(screen.NeedsRepaint());
  screen.Process("\033[3;5Hxy\033[7;1Hz");
  EXPECT_TRUE(screen.NeedsRepaint());
  ASSERT_TRUE(b.GetInvalidRect(r));
  EXPECT_EQ(3, r.Top);
  EXPECT_EQ(7, r.Bottom);
  EXPECT_FALSE(b.GetInvalidRect(r));
  EXPECT_FALSE(screen.NeedsRepaint()) << "the cursor-moved flag was taken by the first question";
  screen.Process("\033[H");
  EXPECT_TRUE(screen.NeedsRepaint()) << "a cursor move alone";
  EXPECT_FALSE(b.HasDisplayChanged());
  screen.Process("\033[?5h");
  EXPECT_TRUE(screen.FullRepaintPending());
  EXPECT_TRUE(screen.NeedsRepaint());
  EXPECT_TRUE(screen.NeedsRepaint()) << "every row stays asked for until taken";
  EXPECT_TRUE(screen.TakeFullRepaint());
  EXPECT_FALSE(screen.NeedsRepaint());
}

// ---------------------------------------------------------------------------
// OnProcessChar and the command list, on the TTY screen.

using ParamList = std::vector<std::pair<std::string, std::string>>;
ParamList Params(std::initializer_list<std::pair<std::string, std::string>> l) { return l; }

struct HookCase {
  const char* name;
  std::function<void(uint8_t, std::string&, TLinkEmuCommandList&)> hook;
  std::string input;
  std::vector<std::pair<int, std::string>> rows;
  int cursorRow, cursorCol;
  int attrs;  // -1: not checked
  std::vector<std::string> log = {};
};

// A hook that adds one command with its parameters for the byte at.
std::function<void(uint8_t, std::string&, TLinkEmuCommandList&)> On(char at, TLinkEmuCommand command,
                                                                    ParamList params = {}) {
  return [=](uint8_t c, std::string&, TLinkEmuCommandList& l) {
    if (c != uint8_t(at)) return;
    auto& item = l.Add(command);
    for (const auto& [name, value] : params) item.Params.Add(name, value);
  };
}

TEST(TTYScreen, OnProcessCharReplacesAndCommands) {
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
      {"BEL rings, from the byte and from the command", On('b', ecBell), "a\007b", {{1, "ab"}}, 1, 3, -1,
       {"bell", "bell"}},
      {"a persistent text colour is the terminal's too", On('b', ecForeColor, Params({{"Color", "255"}})), "ab",
       {{1, "ab"}}, 1, 3, -1, {"font colour FF"}},
      {"a colour that is not persistent stays on the screen",
       On('b', ecBackColor, Params({{"Color", "65280"}, {"Persistent", "no"}})), "ab", {{1, "ab"}}, 1, 3, -1, {}},
      {"both colours, text first", On('b', ecColor, Params({{"Fore", "1"}, {"Back", "2"}})), "ab", {{1, "ab"}}, 1, 3, -1,
       {"font colour 1", "colour 2"}},
      {"both colours, not persistent", On('b', ecColor, Params({{"Fore", "1"}, {"Back", "2"}, {"Persistent", "f"}})), "ab",
       {{1, "ab"}}, 1, 3, -1, {}},
      {"cursor shapes",
       [](uint8_t c, std::string&, TLinkEmuCommandList& l) {
         if (c == 'a') l.Add(ecCursorOff);
         if (c == 'b') l.Add(ecCursorUnderline);
         if (c == 'c') l.Add(ecCursorBlock);
       },
       "abc", {{1, "abc"}}, 1, 4, -1, {"cursor 0", "cursor 1", "cursor 2"}},
      {"answerback and reports from the command list",
       [](uint8_t c, std::string&, TLinkEmuCommandList& l) {
         if (c == 'a') l.Add(ecAnswerback);
         if (c == 'b') l.Add(ecDeviceAttributesReport);
         if (c == 'c') l.Add(ecDeviceAttributesReport).Params.Add("Type", "52");
         if (c == 'd') l.Add(ecDeviceAttributesReport).Params.Add("Type", "1");
         if (c == 'e') l.Add(ecDeviceStatusReport);
         if (c == 'f') l.Add(ecDeviceStatusReport).Params.Add("Type", "6");
         if (c == 'g') l.Add(ecDeviceStatusReport).Params.Add("Type", "7");
       },
       "abcdefg", {{1, "abcdefg"}}, 1, 8, -1,
       {"answerback LINKterm", "DA \033[?1;0c", "DA \033/Z", "DSR \033[0n", "DSR \033[1;6R"}},
  };
  for (const HookCase& c : cases) {
    SCOPED_TRACE(c.name);
    TLinkTTYScreen tty;
    Recorder rec;
    rec.Attach(tty);
    if (c.hook)
      tty.OnProcessChar = [&c](plat::Component* sender, uint8_t ch, std::string& replace, TLinkEmuCommandList& list,
                               TLinkCharSource source) {
        EXPECT_EQ(nullptr, sender);
        EXPECT_EQ(csPort, source);
        c.hook(ch, replace, list);
      };
    tty.Process(c.input);
    const TLinkTerminalBuffer& b = tty.Buffer();
    for (const auto& [row, text] : c.rows) EXPECT_EQ(text, Row(b, row)) << "row " << row;
    EXPECT_EQ(c.cursorRow, b.GetCursorRow());
    EXPECT_EQ(c.cursorCol, b.GetCursorCol());
    if (c.attrs >= 0) {
      EXPECT_EQ(c.attrs, b.GetCharAttrs());
    }
    EXPECT_EQ(c.log, rec.log);
  }
}

TEST(TTYScreen, ColourCommandsSetTheBufferLook) {
  TLinkTTYScreen tty;
  auto hook = On('b', ecColor, Params({{"Fore", "16"}, {"Back", "32"}, {"Persistent", "0"}}));
  tty.OnProcessChar = [&](plat::Component*, uint8_t c, std::string& r, TLinkEmuCommandList& l, TLinkCharSource) {
    hook(c, r, l);
  };
  tty.Process("ab");
  EXPECT_EQ(16u, tty.Buffer().GetForeColor());
  EXPECT_EQ(32u, tty.Buffer().GetBackColor());
  EXPECT_EQ(16u, tty.Buffer().GetLineForeColorPtr(1)[1]);
  EXPECT_EQ(0xC0C0C0u, tty.Buffer().GetLineForeColorPtr(1)[0]);
}

TEST(TTYScreen, HookSourceAndCommandsClearedPerByte) {
  TLinkTTYScreen tty;
  std::vector<TLinkCharSource> sources;
  int listSizes = 0;
  tty.OnProcessChar = [&](plat::Component*, uint8_t, std::string&, TLinkEmuCommandList& l, TLinkCharSource src) {
    sources.push_back(src);
    listSizes += l.Count();
    l.Add(ecNone);
  };
  tty.Process("ab", csKeyboard);
  tty.Process("c", csWriteChar);
  EXPECT_EQ((std::vector<TLinkCharSource>{csKeyboard, csKeyboard, csWriteChar}), sources);
  EXPECT_EQ(0, listSizes) << "every byte starts with an empty list";
  tty.OnProcessChar = nullptr;
  tty.Commands.Add(ecLF);
  tty.Process("d");
  EXPECT_EQ(0, tty.Commands.Count()) << "without a hook the list is cleared and not run";
  EXPECT_EQ(1, tty.Buffer().GetCursorRow());
}

}  // namespace
