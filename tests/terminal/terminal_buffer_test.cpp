#include "terminal/terminal_buffer.h"

#include <gtest/gtest.h>

#include <cctype>
#include <climits>
#include <cstring>
#include <functional>
#include <ostream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/msg/message.h"
#include "terminal/vt100_screen.h"

namespace {

// A small buffer: 10 columns, 4 display rows, 4 scroll-back rows above them.
void make_small(TLinkTerminalBuffer& b) {
  b.tbSetRowCount(4);
  b.tbSetSVRowCount(8);
  b.tbSetColCount(10);
  TLinkTerminalRect r;
  while (b.GetInvalidRect(r)) {
  }
}

std::string trimmed(std::string s) {
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

// Display rows first … last, trailing blanks cut.
std::vector<std::string> rows(const TLinkTerminalBuffer& b, int first, int last) {
  std::vector<std::string> out;
  for (int r = first; r <= last; ++r) out.push_back(trimmed(b.GetRowText(r)));
  return out;
}

// Text with "\n" as carriage return plus line feed.
void type(TLinkTerminalBuffer& b, const std::string& text) {
  for (char c : text) {
    if (c == '\n') {
      b.DoCarriageReturn();
      b.DoLineFeed();
    } else {
      b.WriteChar(uint8_t(c));
    }
  }
}

struct Scenario {
  const char* name;
  std::function<void(TLinkTerminalBuffer&)> act;
  int firstRow;                    // display row number of the first expected row
  std::vector<std::string> expect;  // through the bottom display row (4)
  int cursorRow, cursorCol;        // user coordinates
};

const Scenario kScenarios[] = {
    // Wrapping.
    {"delay keeps the cursor on the last column",
     [](auto& b) { type(b, "abcdefghij"); }, 1, {"abcdefghij", "", "", ""}, 1, 10},
    {"the next character wraps after a delay",
     [](auto& b) { type(b, "abcdefghijk"); }, 1, {"abcdefghij", "k", "", ""}, 2, 2},
    {"without delay the cursor wraps at once",
     [](auto& b) { b.SetUseAutoWrapDelay(false); type(b, "abcdefghij"); }, 1,
     {"abcdefghij", "", "", ""}, 2, 1},
    {"without auto-wrap the last column is overwritten",
     [](auto& b) { b.SetUseAutoWrap(false); type(b, "abcdefghijXYZ"); }, 1,
     {"abcdefghiZ", "", "", ""}, 1, 10},
    {"without auto-wrap or delay the last column is overwritten",
     [](auto& b) { b.SetUseAutoWrap(false); b.SetUseAutoWrapDelay(false); type(b, "abcdefghijXYZ"); },
     1, {"abcdefghiZ", "", "", ""}, 1, 10},
    {"a wrap at the bottom scrolls into the scroll-back",
     [](auto& b) { b.SetCursorRow(4); type(b, "0123456789z"); }, 0,
     {"", "", "", "0123456789", "z"}, 4, 2},
    {"a cursor move cancels the pending wrap",
     [](auto& b) { type(b, "abcdefghij"); b.DoBackspace(); type(b, "X"); }, 1,
     {"abcdefghXj", "", "", ""}, 1, 10},
    {"insert mode shifts the row",
     [](auto& b) { type(b, "abc"); b.SetCursorCol(1); b.SetUseInsertMode(true); type(b, "XY"); }, 1,
     {"XYabc", "", "", ""}, 1, 3},

    // Scroll-back: the top display row is pushed, the oldest row is dropped.
    {"line feeds push rows into the scroll-back and drop the oldest",
     [](auto& b) { type(b, "L1\nL2\nL3\nL4\nL5\nL6\nL7\nL8\nL9"); }, -3,
     {"L2", "L3", "L4", "L5", "L6", "L7", "L8", "L9"}, 4, 3},
    {"ClearScreen moves the display into the scroll-back",
     [](auto& b) { type(b, "A\nB"); b.ClearScreen(); }, -3, {"A", "B", "", "", "", "", "", ""}, 2, 2},
    {"ClearAllRows clears the scroll-back too",
     [](auto& b) { type(b, "A\nB\nC\nD\nE"); b.ClearAllRows(); }, -3,
     {"", "", "", "", "", "", "", ""}, 1, 1},

    // Scroll regions: only the region's rows move, the scroll-back stays.
    {"a line feed at the region's bottom scrolls the region only",
     [](auto& b) {
       type(b, "A\nB\nC\nD");
       b.SetScrollRegion(2, 3);
       b.SetCursorRow(3);
       b.DoLineFeed();
       b.WriteChar('x');
     }, -3, {"", "", "", "", "A", "C", "x", "D"}, 3, 2},
    {"a reverse index at the region's top scrolls it down",
     [](auto& b) {
       type(b, "A\nB\nC\nD");
       b.SetScrollRegion(2, 3);
       b.MoveCursorUp(true);
     }, 1, {"A", "", "B", "D"}, 2, 1},
    {"insert and delete lines stay inside the region",
     [](auto& b) {
       type(b, "A\nB\nC\nD");
       b.SetScrollRegion(1, 3);
       b.SetCursorRow(2);
       b.InsertLines(1);
       b.SetCursorRow(1);
       b.DeleteLines(INT_MAX);
     }, 1, {"", "", "", "D"}, 1, 1},
    {"lines are not inserted below the region",
     [](auto& b) {
       type(b, "A\nB\nC\nD");
       b.SetScrollRegion(1, 2);
       b.SetCursorRow(4);
       b.InsertLines(1);
     }, 1, {"A", "B", "C", "D"}, 4, 1},
    {"a one-row region is ignored",
     [](auto& b) { type(b, "A\nB\nC\nD"); b.SetScrollRegion(3, 3); b.DoLineFeed(); }, 0,
     {"A", "B", "C", "D", ""}, 4, 2},
    {"a region that is one row after clamping is ignored",
     [](auto& b) { type(b, "A\nB\nC\nD"); b.SetScrollRegion(4, 9); b.DoLineFeed(); }, 0,
     {"A", "B", "C", "D", ""}, 4, 2},

    // Erasing and editing.
    {"EraseFromBOW blanks the rows above and the start of the cursor row",
     [](auto& b) {
       type(b, "aaaa\nbbbb\ncccc\ndddd");
       b.SetCursorPosition(3, 2);
       b.EraseFromBOW();
     }, 1, {"", "", "  cc", "dddd"}, 3, 2},
    {"EraseToEOW blanks the rest of the screen",
     [](auto& b) {
       type(b, "aaaa\nbbbb\ncccc\ndddd");
       b.SetCursorPosition(2, 3);
       b.EraseToEOW();
     }, 1, {"aaaa", "bb", "", ""}, 2, 3},
    {"EraseChars continues on the next row",
     [](auto& b) {
       type(b, "0123456789\n0123456789\n0123456789");
       b.SetCursorPosition(1, 8);
       b.EraseChars(5);
     }, 1, {"0123456", "  23456789", "0123456789", ""}, 1, 8},
    {"EraseChars stops at the region's last row",
     [](auto& b) {
       type(b, "0123456789\n0123456789\n0123456789\n0123456789");
       b.SetScrollRegion(1, 3);
       b.SetCursorPosition(3, 5);
       b.EraseChars(INT_MAX);
     }, 1, {"0123456789", "0123456789", "0123", "0123456789"}, 3, 5},
    {"DeleteChars shifts the row left",
     [](auto& b) { type(b, "0123456789"); b.SetCursorCol(3); b.DeleteChars(INT_MAX - 1); }, 1,
     {"01", "", "", ""}, 1, 3},
    {"EraseFromBOL and EraseToEOL",
     [](auto& b) {
       type(b, "0123456789\n0123456789");
       b.SetCursorPosition(1, 4);
       b.EraseFromBOL();
       b.SetCursorPosition(2, 4);
       b.EraseToEOL();
     }, 1, {"    456789", "012", "", ""}, 2, 4},
};

void PrintTo(const Scenario& c, std::ostream* os) { *os << c.name; }

// A table case's name as a test name.
template <typename Case>
std::string CaseName(const testing::TestParamInfo<Case>& info) {
  std::string n;
  for (const char* p = info.param.name; *p; ++p) n += std::isalnum(uint8_t(*p)) ? *p : '_';
  return n;
}

class BufferScenario : public testing::TestWithParam<Scenario> {};

TEST_P(BufferScenario, ScreenAndCursor) {
  const Scenario& s = GetParam();
  TLinkTerminalBuffer b;
  make_small(b);
  s.act(b);
  EXPECT_EQ(rows(b, s.firstRow, 4), s.expect);
  EXPECT_EQ(b.GetCursorRow(), s.cursorRow);
  EXPECT_EQ(b.GetCursorCol(), s.cursorCol);
}

INSTANTIATE_TEST_SUITE_P(Table, BufferScenario, testing::ValuesIn(kScenarios),
                         CaseName<Scenario>);

TEST(TerminalBuffer, InitialState) {
  TLinkTerminalBuffer b;
  EXPECT_EQ(b.ColCount(), 80);
  EXPECT_EQ(b.RowCount(), 24);
  EXPECT_EQ(b.SVRowCount(), 200);
  EXPECT_EQ(b.CursorBufferRow(), 176);
  EXPECT_EQ(b.GetCursorRow(), 1);
  EXPECT_EQ(b.GetCursorCol(), 1);
  EXPECT_TRUE(b.HasCursorMoved());
  EXPECT_FALSE(b.HasCursorMoved());
  for (int c = 1; c <= 80; ++c) EXPECT_EQ(b.HasHorzTabStop(c), c % 8 == 1) << c;
  TLinkTerminalRect r;
  ASSERT_TRUE(b.GetInvalidRect(r));
  EXPECT_EQ(r, (TLinkTerminalRect{1, 1, 80, 24}));
  EXPECT_EQ(*b.GetLineForeColorPtr(1), 0xC0C0C0u);
}

TEST(TerminalBuffer, CoordinateConversions) {
  TLinkTerminalBuffer b;
  make_small(b);
  EXPECT_EQ(b.DisplayToBufferRow(1), 4);
  EXPECT_EQ(b.BufferToDisplayRow(7), 4);
  EXPECT_EQ(b.FirstRowNumber(), -3);

  // Absolute addressing: user rows are display rows.
  b.SetScrollRegion(2, 3);
  EXPECT_EQ(b.GetOriginRow(), 2);
  EXPECT_EQ(b.GetCursorRow(), 2);  // the region homes the cursor
  b.SetCursorPosition(4, 5);
  EXPECT_EQ(b.CursorBufferRow(), 7);
  EXPECT_EQ(b.CursorBufferCol(), 4);

  // Origin mode: rows count from the region and stay inside it.
  b.SetUseAbsAddress(false);
  EXPECT_EQ(b.GetCursorRow(), 3);
  b.SetCursorPosition(1, 1);
  EXPECT_EQ(b.CursorBufferRow(), 5);
  b.SetCursorPosition(100, 100);
  EXPECT_EQ(b.CursorBufferRow(), 6);
  EXPECT_EQ(b.GetCursorRow(), 2);
  EXPECT_EQ(b.GetCursorCol(), 10);
  b.SetCursorRow(0);
  EXPECT_EQ(b.CursorBufferRow(), 5);

  // Positions 0 and beyond the screen never reach the scroll-back.
  b.SetUseAbsAddress(true);
  b.SetUseScrollRegion(false);
  for (int row : {0, -5, INT_MIN}) {
    b.SetCursorPosition(row, INT_MIN);
    EXPECT_EQ(b.GetCursorRow(), 1) << row;
    EXPECT_EQ(b.GetCursorCol(), 1);
  }
  b.SetCursorPosition(INT_MAX, INT_MAX);
  EXPECT_EQ(b.GetCursorRow(), 4);
  EXPECT_EQ(b.GetCursorCol(), 10);
}

TEST(TerminalBuffer, RowReadsCheckTheirBounds) {
  TLinkTerminalBuffer b;
  make_small(b);
  for (int row : {-3, 0, 1, 4}) {
    EXPECT_NE(b.GetLineCharPtr(row), nullptr) << row;
    EXPECT_NE(b.GetLineAttrPtr(row), nullptr) << row;
    EXPECT_EQ(b.GetRowText(row).size(), 10u) << row;
  }
  for (int row : {-4, 5, INT_MIN, INT_MAX}) {
    EXPECT_EQ(b.GetLineCharPtr(row), nullptr) << row;
    EXPECT_EQ(b.GetLineCharSetPtr(row), nullptr) << row;
    EXPECT_EQ(b.GetLineAttrPtr(row), nullptr) << row;
    EXPECT_EQ(b.GetLineForeColorPtr(row), nullptr) << row;
    EXPECT_EQ(b.GetLineBackColorPtr(row), nullptr) << row;
    EXPECT_EQ(b.GetRowText(row), "") << row;
    EXPECT_FALSE(b.ChangeAttrFlags(row, 1, 10, caSelected, true)) << row;
  }
  EXPECT_TRUE(b.ChangeAttrFlags(2, -5, 50, caSelected, true));
  EXPECT_EQ(b.GetLineAttrPtr(2)[9], caSelected);
}

TEST(TerminalBuffer, InvalidRectanglesMergeIntoOneBoundingBox) {
  TLinkTerminalBuffer b;
  make_small(b);
  EXPECT_FALSE(b.HasDisplayChanged());
  b.SetCursorPosition(2, 3);
  b.WriteChar('a');
  b.SetCursorPosition(4, 7);
  b.WriteChar('b');
  b.WriteChar('c');
  b.SetCursorPosition(3, 2);
  b.WriteChar('d');
  EXPECT_TRUE(b.HasDisplayChanged());
  TLinkTerminalRect r;
  ASSERT_TRUE(b.GetInvalidRect(r));
  EXPECT_EQ(r, (TLinkTerminalRect{2, 2, 8, 4}));
  EXPECT_FALSE(b.HasDisplayChanged());
  EXPECT_FALSE(b.GetInvalidRect(r));

  // Many writes recycle the nodes and still merge into one rectangle.
  for (int i = 0; i < 1000; ++i) b.WriteChar('x');
  ASSERT_TRUE(b.GetInvalidRect(r));
  EXPECT_EQ(r.Left, 1);
  EXPECT_EQ(r.Right, 10);
  EXPECT_FALSE(b.GetInvalidRect(r));
}

// A flood of changes with no paint in between keeps one merged rectangle, and
// the rectangle the painter takes is the box of every change.
TEST(TerminalBuffer, FloodWithoutRepaintKeepsTheListBounded) {
  struct Case {
    const char* name;
    std::function<void(TLinkVT100Screen&)> flood;
    TLinkTerminalRect expected;
  };
  const std::vector<Case> cases = {
      {"one cell many times",
       [](TLinkVT100Screen& s) {
         for (int i = 0; i < 200000; ++i) s.Process("\033[3;4Hx");
       },
       {4, 3, 4, 3}},
      {"two far cells",
       [](TLinkVT100Screen& s) {
         for (int i = 0; i < 100000; ++i) s.Process("\033[2;2Ha\033[20;70Hb");
       },
       {2, 2, 70, 20}},
      {"scrolling text",
       [](TLinkVT100Screen& s) {
         const std::string line(79, 'z');
         for (int i = 0; i < 20000; ++i) s.Process(line + "\r\n");
       },
       {1, 1, 80, 24}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TLinkVT100Screen screen;
    TLinkTerminalBuffer& b = screen.Buffer();
    TLinkTerminalRect r;
    while (b.GetInvalidRect(r)) {
    }
    c.flood(screen);
    EXPECT_EQ(b.InvalidRectCount(), 1);
    ASSERT_TRUE(b.GetInvalidRect(r));
    EXPECT_EQ(r, c.expected);
    EXPECT_EQ(b.InvalidRectCount(), 0);
    EXPECT_FALSE(b.GetInvalidRect(r));
  }
}

TEST(TerminalBuffer, PostsOneMessageUntilTheWindowTakesIt) {
  int received = 0;
  TLinkTerminalBuffer* buffer = nullptr;
  plat::MessageTarget target([&](uint32_t msg, uintptr_t w, intptr_t l) -> plat::MsgResult {
    if (msg == TermBufferChangedMsg && w == 0 && l == 0) ++received;
    buffer->ChangesNotified();
    return 0;
  });
  TLinkTerminalBuffer b;
  buffer = &b;
  make_small(b);
  b.SetNotifyWindow(target.handle());
  b.WriteString("abc");  // three rectangles, one message on its way
  while (plat::yield_to_messages() != 0) {
  }
  EXPECT_EQ(received, 1);
  b.WriteString("de");  // taken: the next change posts again
  while (plat::yield_to_messages() != 0) {
  }
  EXPECT_EQ(received, 2);
  b.ClearNotifyWindow();
  b.WriteString("f");
  while (plat::yield_to_messages() != 0) {
  }
  EXPECT_EQ(received, 2);
  TLinkTerminalRect r;
  ASSERT_TRUE(b.GetInvalidRect(r));  // the rectangles are all kept
  EXPECT_EQ(r.Left, 1);
  EXPECT_EQ(r.Right, 6);
}

TEST(TerminalBuffer, ScrollsAreCountedAndReported) {
  TLinkTerminalBuffer b;
  make_small(b);
  std::vector<std::vector<int>> calls;
  b.OnScrollRows = [&](TLinkTerminalBuffer*, int count, int first, int last) {
    calls.push_back({count, first, last});
  };
  type(b, "a\nb\nc\nd\ne");  // one scroll of the whole buffer
  b.SetCursorRow(3);
  b.EraseFromBOW();  // rows 1 and 2
  b.SetScrollRegion(2, 4);
  b.InsertLines(INT_MAX);  // clamped to the region's 3 rows
  EXPECT_EQ(calls, (std::vector<std::vector<int>>{{1, -3, 4}, {2, 1, 2}, {-3, 2, 4}}));
  EXPECT_EQ(b.ScrolledRows(), 0);

  // The counter saturates instead of wrapping.
  b.SetScrolledRows(INT_MAX - 1);
  b.ClearScreen();
  EXPECT_EQ(b.ScrolledRows(), INT_MAX);
  b.SetScrolledRows(INT_MIN + 1);
  b.InsertLines(3);
  EXPECT_EQ(b.ScrolledRows(), INT_MIN);
}

TEST(TerminalBuffer, HugeCountsAreClamped) {
  TLinkTerminalBuffer b;
  make_small(b);
  int moves = 0;
  b.OnCursorMoved = [&](TLinkTerminalBuffer*, int, int) { ++moves; };
  b.MoveCursorDownBy(INT_MAX);
  EXPECT_EQ(b.GetCursorRow(), 4);
  b.MoveCursorRightBy(INT_MAX);
  EXPECT_EQ(b.GetCursorCol(), 10);
  b.MoveCursorUpBy(INT_MAX);
  EXPECT_EQ(b.GetCursorRow(), 1);
  b.MoveCursorLeftBy(INT_MAX);
  EXPECT_EQ(b.GetCursorCol(), 1);
  EXPECT_EQ(moves, 4);  // one report per move, not per step
  b.MoveCursorRightBy(0);  // a count of 0 is one step
  EXPECT_EQ(b.GetCursorCol(), 2);
  b.DoHorzTabs(INT_MAX);
  EXPECT_EQ(b.GetCursorCol(), 10);
  b.DoHorzTabs(1);
  EXPECT_EQ(b.GetCursorCol(), 10);
  b.SetCursorCol(1);
  b.DoHorzTabs(1);
  EXPECT_EQ(b.GetCursorCol(), 9);
  b.DoVertTabs(INT_MAX);
  EXPECT_EQ(b.GetCursorRow(), 4);

  // Counted moves stop at the region like single steps do.
  b.SetScrollRegion(2, 3);
  b.MoveCursorDownBy(INT_MAX);
  EXPECT_EQ(b.GetCursorRow(), 3);
  b.SetCursorRow(4);
  b.MoveCursorUpBy(INT_MAX);
  EXPECT_EQ(b.GetCursorRow(), 2);
}

TEST(TerminalBuffer, InsertCharsShiftsEveryMatrix) {
  TLinkTerminalBuffer b;
  make_small(b);
  b.SetForeColor(0x0000FF);
  b.SetBackColor(0x00FF00);
  b.SetCharAttrs(caBold);
  b.SetCharSet(2);
  b.WriteString("ab");
  b.SetCursorCol(1);
  b.InsertChars(2);
  EXPECT_EQ(trimmed(b.GetRowText(1)), "  ab");
  for (int c : {2, 3}) {
    EXPECT_EQ(b.GetLineForeColorPtr(1)[c], 0x0000FFu);
    EXPECT_EQ(b.GetLineBackColorPtr(1)[c], 0x00FF00u);
    EXPECT_EQ(b.GetLineAttrPtr(1)[c], caBold);
    EXPECT_EQ(b.GetLineCharSetPtr(1)[c], 2);
  }
  // Inserted cells take the current look, as cleared cells do.
  EXPECT_EQ(b.GetLineBackColorPtr(1)[0], 0x00FF00u);
  // Recolouring the default touches only cells of the old default colour.
  b.SetDefBackColor(0x123456);
  EXPECT_EQ(b.GetLineBackColorPtr(2)[0], 0x123456u);
  EXPECT_EQ(b.GetLineBackColorPtr(1)[2], 0x00FF00u);
}

TEST(TerminalBuffer, SizeSetters) {
  TLinkTerminalBuffer b;
  make_small(b);
  type(b, "A\nB\nC\nD");

  EXPECT_THROW(b.tbSetColCount(1), std::invalid_argument);
  EXPECT_THROW(b.tbSetRowCount(1), std::invalid_argument);
  EXPECT_THROW(b.tbSetSVRowCount(1), std::invalid_argument);
  EXPECT_THROW(b.tbSetSVRowCount(INT_MAX), std::invalid_argument);
  EXPECT_EQ(b.ColCount(), 10);
  b.tbSetRowCount(9);  // more than the buffer holds: ignored
  EXPECT_EQ(b.RowCount(), 4);
  EXPECT_EQ(rows(b, 1, 4), (std::vector<std::string>{"A", "B", "C", "D"}));

  // More scroll-back keeps the screen at the bottom.
  b.tbSetSVRowCount(20);
  EXPECT_EQ(rows(b, -15, 4).size(), 20u);
  EXPECT_EQ(rows(b, 1, 4), (std::vector<std::string>{"A", "B", "C", "D"}));
  EXPECT_EQ(b.GetCursorRow(), 4);

  // Fewer display rows: the top rows join the scroll-back.
  b.tbSetRowCount(2);
  EXPECT_EQ(rows(b, -1, 2), (std::vector<std::string>{"A", "B", "C", "D"}));
  EXPECT_EQ(b.GetCursorRow(), 2);

  // Wider rows keep their text and get tab stops in the new columns.
  b.tbSetColCount(20);
  EXPECT_EQ(rows(b, 1, 2), (std::vector<std::string>{"C", "D"}));
  EXPECT_TRUE(b.HasHorzTabStop(17));
  EXPECT_EQ(b.GetCursorRow(), 1);  // homed
  b.SetCursorPosition(1, 20);
  b.WriteChar('Z');
  b.tbSetColCount(18);
  b.tbSetColCount(20);  // columns that come back are blank
  EXPECT_EQ(b.GetRowText(1), std::string("C") + std::string(19, ' '));
}

TEST(TerminalBuffer, ResetRestoresEverything) {
  TLinkTerminalBuffer b;
  make_small(b);
  b.SetForeColor(1);
  b.SetCharAttrs(caBlink);
  type(b, "x\ny\nz\nw\nv");
  b.SetScrollRegion(2, 3);
  b.SetUseAutoWrap(false);
  b.SetUseInsertMode(true);
  b.ClearAllHorzTabStops();
  b.Reset();
  EXPECT_EQ(rows(b, -3, 4), std::vector<std::string>(8, ""));
  EXPECT_FALSE(b.UseScrollRegion());
  EXPECT_TRUE(b.UseAutoWrap());
  EXPECT_FALSE(b.UseInsertMode());
  EXPECT_EQ(b.GetForeColor(), 0xC0C0C0u);
  EXPECT_EQ(b.GetCharAttrs(), 0);
  EXPECT_TRUE(b.HasHorzTabStop(9));
  EXPECT_EQ(b.GetCursorRow(), 1);
  EXPECT_EQ(b.GetCursorCol(), 1);
}

TEST(TerminalArray, ResizeKeepsTheBottomRows) {
  for (int size : {1, 2, 4}) {
    TLinkTerminalArray a(size);
    a.SetDefaultItem(7);
    a.SetColCount(3);
    a.SetRowCount(3);
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) a.SetItem(r, c, uint32_t(10 * r + c));
    a.SetRowCount(2);  // the oldest row goes
    EXPECT_EQ(a.GetItem(0, 0), 10u) << size;
    a.SetRowCount(4);  // default rows come in at the top
    EXPECT_EQ(a.GetItem(0, 0), 7u) << size;
    EXPECT_EQ(a.GetItem(2, 2), 12u) << size;
    a.InsertItems(5, 3, 1);
    EXPECT_EQ(a.GetItem(3, 0), 20u) << size;
    EXPECT_EQ(a.GetItem(3, 2), 7u) << size;
    EXPECT_EQ(a.GetItemPtr(4, 0), nullptr) << size;
    EXPECT_EQ(a.GetItemPtr(0, 3), nullptr) << size;
  }
  EXPECT_EQ(TLinkTerminalArray(3).ItemSize(), 1);
}

// --- rows kept as a ring --------------------------------------------------------
// make_small's buffer holds 8 rows; after "L1" … "L14" the ring has turned ten
// times, so the display rows (the ring's rows 4 to 7) lie across the end of the
// stored block.

std::string numbered(int first, int last) {
  std::string s;
  for (int k = first; k <= last; ++k) s += (k > first ? "\nL" : "L") + std::to_string(k);
  return s;
}

struct RingCase {
  const char* name;
  std::function<void(TLinkTerminalBuffer&)> act;
  std::vector<std::string> expect;  // every buffer row, the oldest first
  int cursorRow, cursorCol;
};

const RingCase kRingCases[] = {
    {"more line feeds than the buffer holds keep the newest rows in order",
     [](auto& b) { type(b, numbered(1, 21) + "\n"); },
     {"L15", "L16", "L17", "L18", "L19", "L20", "L21", ""}, 4, 1},
    {"a region scroll moves only the region, later line feeds the whole buffer",
     [](auto& b) {
       type(b, numbered(1, 14));
       b.SetScrollRegion(2, 3);
       b.SetCursorRow(3);
       b.DoLineFeed();
       b.WriteChar('x');
       b.SetUseScrollRegion(false);
       b.SetCursorRow(4);
       type(b, "\nA\nB");
     },
     {"L9", "L10", "L11", "L13", "x", "L14", "A", "B"}, 4, 2},
    {"a region of the whole screen scrolls into the scroll-back",
     [](auto& b) {
       type(b, numbered(1, 14));
       b.SetScrollRegion(2, 3);
       b.SetScrollRegion(1, 4);
       b.SetCursorRow(4);
       type(b, "\nX");
     },
     {"L8", "L9", "L10", "L11", "L12", "L13", "L14", "X"}, 4, 2},
    {"a reverse index at the top moves the display down, not the scroll-back",
     [](auto& b) {
       type(b, numbered(1, 14));
       b.SetCursorPosition(1, 1);
       b.MoveCursorUp(true);
       type(b, "T");
     },
     {"L7", "L8", "L9", "L10", "T", "L11", "L12", "L13"}, 1, 2},
    {"inserted and deleted lines",
     [](auto& b) {
       type(b, numbered(1, 14));
       b.SetCursorRow(2);
       b.InsertLines(1);
       b.SetCursorRow(1);
       b.DeleteLines(2);
     },
     {"L7", "L8", "L9", "L10", "L12", "L13", "", ""}, 1, 4},
    {"ClearScreen pushes the display into the scroll-back",
     [](auto& b) { type(b, numbered(1, 14)); b.ClearScreen(); },
     {"L11", "L12", "L13", "L14", "", "", "", ""}, 4, 4},
    {"erasing below and above the cursor",
     [](auto& b) {
       type(b, numbered(1, 14));
       b.SetCursorPosition(3, 2);
       b.EraseToEOW();
       b.SetCursorPosition(2, 2);
       b.EraseFromBOW();
     },
     {"L7", "L8", "L9", "L10", "", "  2", "L", ""}, 2, 2},
    {"more scroll-back keeps the rows in order and fills from the top",
     [](auto& b) {
       type(b, numbered(1, 14));
       b.tbSetSVRowCount(12);
       type(b, "\nX\nY\nZ\nW\nV");
     },
     {"L8", "L9", "L10", "L11", "L12", "L13", "L14", "X", "Y", "Z", "W", "V"}, 4, 2},
    {"less scroll-back keeps the newest rows",
     [](auto& b) {
       type(b, numbered(1, 14));
       b.tbSetSVRowCount(6);
       type(b, "\nX\nY");
     },
     {"L11", "L12", "L13", "L14", "X", "Y"}, 4, 2},
    {"fewer display rows move the top ones into the scroll-back",
     [](auto& b) {
       type(b, numbered(1, 14));
       b.tbSetRowCount(2);
       type(b, "\nX");
     },
     {"L8", "L9", "L10", "L11", "L12", "L13", "L14", "X"}, 2, 2},
    {"wider rows keep their text",
     [](auto& b) {
       type(b, numbered(1, 14));
       b.tbSetColCount(12);
       b.SetCursorPosition(4, 1);
       type(b, "0123456789ab\nX");
     },
     {"L8", "L9", "L10", "L11", "L12", "L13", "0123456789ab", "X"}, 4, 2},
    {"ClearAllRows empties every row and the ring fills again",
     [](auto& b) {
       type(b, numbered(1, 14));
       b.ClearAllRows();
       type(b, numbered(1, 5));
     },
     {"", "", "", "L1", "L2", "L3", "L4", "L5"}, 4, 3},
};

void PrintTo(const RingCase& c, std::ostream* os) { *os << c.name; }

class RingScenario : public testing::TestWithParam<RingCase> {};

TEST_P(RingScenario, EveryRowInOrder) {
  const RingCase& s = GetParam();
  TLinkTerminalBuffer b;
  make_small(b);
  s.act(b);
  EXPECT_EQ(rows(b, b.FirstRowNumber(), b.RowCount()), s.expect);
  EXPECT_EQ(b.GetCursorRow(), s.cursorRow);
  EXPECT_EQ(b.GetCursorCol(), s.cursorCol);
  // Each row pointer gives the row's own cells.
  for (int r = b.FirstRowNumber(); r <= b.RowCount(); ++r)
    EXPECT_EQ(std::string(static_cast<const char*>(b.GetLineCharPtr(r)), size_t(b.ColCount())),
              b.GetRowText(r))
        << r;
}

INSTANTIATE_TEST_SUITE_P(Table, RingScenario, testing::ValuesIn(kRingCases),
                         CaseName<RingCase>);

// Line k is written with a look of its own; the rows that scroll in take the
// look current at the time.
void expect_line(const TLinkTerminalBuffer& b, int row, int k) {
  SCOPED_TRACE("display row " + std::to_string(row) + ", line " + std::to_string(k));
  ASSERT_EQ(trimmed(b.GetRowText(row)), "L" + std::to_string(k));
  for (int c = 0; c < 2; ++c) {
    EXPECT_EQ(b.GetLineForeColorPtr(row)[c], uint32_t(k));
    EXPECT_EQ(b.GetLineBackColorPtr(row)[c], uint32_t(0x100 + k));
    EXPECT_EQ(b.GetLineAttrPtr(row)[c], uint8_t(k & (caBold | caUnderline | caReverse)));
    EXPECT_EQ(b.GetLineCharSetPtr(row)[c], uint8_t(k % 5));
  }
}

TEST(TerminalBuffer, EveryCellMatrixTurnsWithTheRows) {
  TLinkTerminalBuffer b;
  make_small(b);
  for (int k = 1; k <= 14; ++k) {
    b.SetForeColor(uint32_t(k));
    b.SetBackColor(uint32_t(0x100 + k));
    b.SetCharAttrs(uint8_t(k & (caBold | caUnderline | caReverse)));
    b.SetCharSet(uint8_t(k % 5));
    type(b, "L" + std::to_string(k) + "\n");
  }
  for (int r = -3; r <= 3; ++r) expect_line(b, r, r + 11);
  // The bottom row came in after line 14, with its look and no stale cells.
  EXPECT_EQ(b.GetRowText(4), std::string(10, ' '));
  EXPECT_EQ(b.GetLineForeColorPtr(4)[9], 14u);
  EXPECT_EQ(b.GetLineBackColorPtr(4)[0], 0x10Eu);

  // A selection mark on a scroll-back row stays with it.
  ASSERT_TRUE(b.ChangeAttrFlags(-2, 1, 10, caSelected, true));
  b.SetCursorRow(4);
  b.DoLineFeed();
  for (int c = 0; c < 10; ++c) EXPECT_TRUE(b.GetLineAttrPtr(-3)[c] & caSelected) << c;
  for (int r = -2; r <= 4; ++r) EXPECT_FALSE(b.GetLineAttrPtr(r)[0] & caSelected) << r;
  ASSERT_TRUE(b.ChangeAttrFlags(-3, 1, 10, caSelected, false));

  // A region scroll, then new sizes: every row keeps its cells.
  b.SetScrollRegion(1, 3);
  b.SetCursorRow(3);
  b.DoLineFeed();  // line 12 leaves the region, the rest moves up by one
  b.SetUseScrollRegion(false);
  for (int r = -3; r <= 0; ++r) expect_line(b, r, r + 12);
  expect_line(b, 1, 14);
  b.tbSetSVRowCount(11);
  for (int r = -6; r <= -4; ++r) EXPECT_EQ(trimmed(b.GetRowText(r)), "") << r;
  for (int r = -3; r <= 0; ++r) expect_line(b, r, r + 12);
  expect_line(b, 1, 14);
  b.tbSetColCount(13);
  for (int r = -3; r <= 0; ++r) expect_line(b, r, r + 12);
  expect_line(b, 1, 14);
}

TEST(TerminalBuffer, LineAttributesTurnWithTheRows) {
  TLinkVT100Screen screen;
  make_small(screen.Buffer());
  std::string text;
  for (int k = 1; k <= 14; ++k) text += (k > 1 ? "\r\nL" : "L") + std::to_string(k) + (k == 9 ? "\033#6" : "");
  screen.Process(text);
  auto double_rows = [&] {
    std::vector<int> found;
    for (int r = screen.Buffer().FirstRowNumber(); r <= screen.Buffer().RowCount(); ++r)
      if (screen.LineAttr(r) != laNormal) found.push_back(r);
    return found;
  };
  EXPECT_EQ(double_rows(), std::vector<int>{-1});  // line 9
  screen.Process("\033[2;3r\033[3;1H\n\033[r");  // a region scroll leaves the scroll-back alone
  EXPECT_EQ(double_rows(), std::vector<int>{-1});
  screen.Buffer().tbSetSVRowCount(10);
  EXPECT_EQ(double_rows(), std::vector<int>{-1});
  screen.Process("\033[4;1H\r\n\r\n");
  EXPECT_EQ(double_rows(), std::vector<int>{-3});
  screen.Process("\033[4;1H\033#3\r\n\r\n\r\n\r\n");  // line 9 leaves the buffer; no row keeps its mark
  EXPECT_EQ(double_rows(), std::vector<int>{0});
  EXPECT_EQ(screen.LineAttr(0), laDoubleHeightTop);
}

// The array against a plain model under random operations, whole-ring scrolls
// weighted in.
struct ArrayModel {
  int itemSize = 1;
  uint32_t def = 0;
  std::vector<std::vector<uint32_t>> cells;  // [row][col]
  int cols = 0;

  uint32_t mask() const { return itemSize == 4 ? 0xFFFFFFFFu : (1u << (8 * itemSize)) - 1; }
  int rows() const { return int(cells.size()); }
  void resize(int newCols, int newRows) {
    std::vector<std::vector<uint32_t>> grid(size_t(newRows), std::vector<uint32_t>(size_t(newCols), def & mask()));
    int keep = std::min(rows(), newRows);
    for (int i = 0; i < keep; ++i)
      for (int c = 0; c < std::min(cols, newCols); ++c)
        grid[size_t(newRows - keep + i)][size_t(c)] = cells[size_t(rows() - keep + i)][size_t(c)];
    cells.swap(grid);
    cols = newCols;
  }
  void scroll(int count, int first, int last) {
    if (count == 0) return;
    if (first > last) std::swap(first, last);
    first = std::max(first, 0);
    last = std::min(last, rows() - 1);
    if (first > last) return;
    std::vector<std::vector<uint32_t>> old(cells);
    for (int r = first; r <= last; ++r) {
      int64_t from = int64_t(r) + count;
      cells[size_t(r)] = from >= first && from <= last ? old[size_t(from)]
                                                       : std::vector<uint32_t>(size_t(cols), def & mask());
    }
  }
};

TEST(TerminalArray, MatchesAPlainModelUnderRandomOperations) {
  for (int size : {1, 2, 4}) {
    SCOPED_TRACE("item size " + std::to_string(size));
    std::mt19937 rng(uint32_t(size) * 7919u);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    TLinkTerminalArray a(size);
    ArrayModel m;
    m.itemSize = size;
    a.SetColCount(5);
    a.SetRowCount(7);
    m.resize(5, 7);
    std::string last;
    for (int step = 0; step < 4000; ++step) {
      const int rows = m.rows(), cols = m.cols;
      const int op = pick(0, 99);
      char what[96];
      if (op < 30) {  // the whole ring, as a line feed at the bottom does
        int n = pick(1, 3) * (pick(0, 3) == 0 ? -1 : 1);
        if (pick(0, 19) == 0) n = pick(-rows - 2, rows + 2);
        bool swapped = pick(0, 4) == 0;
        std::snprintf(what, sizeof what, "ScrollRows(%d, all%s)", n, swapped ? " swapped" : "");
        a.ScrollRows(n, swapped ? rows - 1 : 0, swapped ? 0 : rows - 1);
        m.scroll(n, 0, rows - 1);
      } else if (op < 45) {
        int n = pick(-rows - 1, rows + 1), f = pick(-2, rows + 1), l = pick(-2, rows + 1);
        std::snprintf(what, sizeof what, "ScrollRows(%d, %d, %d)", n, f, l);
        a.ScrollRows(n, f, l);
        m.scroll(n, f, l);
      } else if (op < 65) {
        int r = pick(-1, rows), c = pick(-1, cols);
        uint32_t v = rng();
        if (pick(0, 1)) v %= 4;
        std::snprintf(what, sizeof what, "SetItem(%d, %d, %u)", r, c, v);
        a.SetItem(r, c, v);
        if (r >= 0 && r < rows && c >= 0 && c < cols) m.cells[size_t(r)][size_t(c)] = v & m.mask();
      } else if (op < 70) {
        int n = pick(1, 12);
        std::snprintf(what, sizeof what, "SetRowCount(%d)", n);
        a.SetRowCount(n);
        m.resize(cols, n);
      } else if (op < 75) {
        int n = pick(1, 9);
        std::snprintf(what, sizeof what, "SetColCount(%d)", n);
        a.SetColCount(n);
        m.resize(n, rows);
      } else if (op < 80) {
        uint32_t v = uint32_t(pick(0, 5));
        std::snprintf(what, sizeof what, "SetDefaultItem(%u)", v);
        a.SetDefaultItem(v);
        m.def = v;
      } else if (op < 85) {
        int n = pick(-1, cols + 1), r = pick(-1, rows), c = pick(-1, cols);
        bool insert = pick(0, 1);
        std::snprintf(what, sizeof what, "%sItems(%d, %d, %d)", insert ? "Insert" : "Delete", n, r, c);
        if (insert)
          a.InsertItems(n, r, c);
        else
          a.DeleteItems(n, r, c);
        if (n >= 1 && r >= 0 && r < rows && c >= 0 && c < cols) {
          n = std::min(n, cols - c);
          auto& row = m.cells[size_t(r)];
          if (insert) {
            row.insert(row.begin() + c, size_t(n), m.def & m.mask());
            row.resize(size_t(cols));
          } else {
            row.erase(row.begin() + c, row.begin() + c + n);
            row.resize(size_t(cols), m.def & m.mask());
          }
        }
      } else if (op < 90) {
        int r = pick(-1, rows), f = pick(-2, cols), l = pick(-2, cols + 1);
        std::snprintf(what, sizeof what, "ClearItems(%d, %d, %d)", r, f, l);
        a.ClearItems(r, f, l);
        if (r >= 0 && r < rows)
          for (int c = std::max(f, 0); c <= std::min(l, cols - 1); ++c) m.cells[size_t(r)][size_t(c)] = m.def & m.mask();
      } else if (op < 95) {
        int n = pick(0, cols + 1), r = pick(-1, rows), c = pick(-1, cols);
        std::vector<uint8_t> source(size_t(cols + 1) * size_t(size));
        for (auto& byte : source) byte = uint8_t(rng());
        std::snprintf(what, sizeof what, "WriteItems(%d, %d, %d)", n, c, r);
        a.WriteItems(source.data(), n, c, r);
        if (n >= 1 && r >= 0 && r < rows && c >= 0 && c < cols)
          for (int i = 0; i < std::min(n, cols - c); ++i) {
            uint32_t v = 0;
            std::memcpy(&v, source.data() + size_t(i) * size_t(size), size_t(size));  // little-endian host
            m.cells[size_t(r)][size_t(c + i)] = v;
          }
      } else if (op < 98) {
        uint32_t from = uint32_t(pick(0, 5)), to = uint32_t(pick(0, 5));
        std::snprintf(what, sizeof what, "ReplaceItems(%u, %u)", from, to);
        a.ReplaceItems(from, to);
        for (auto& row : m.cells)
          for (auto& v : row)
            if (v == from) v = to;
      } else {
        std::snprintf(what, sizeof what, "Clear()");
        a.Clear();
        for (auto& row : m.cells) std::fill(row.begin(), row.end(), m.def & m.mask());
      }

      ASSERT_EQ(a.RowCount(), m.rows()) << what;
      ASSERT_EQ(a.ColCount(), m.cols) << what;
      for (int r = 0; r < m.rows(); ++r) {
        const auto* p = static_cast<const uint8_t*>(a.GetItemPtr(r, 0));
        ASSERT_NE(p, nullptr) << what;
        for (int c = 0; c < m.cols; ++c) {
          uint32_t v = 0;
          std::memcpy(&v, p + size_t(c) * size_t(size), size_t(size));
          ASSERT_EQ(v, m.cells[size_t(r)][size_t(c)])
              << "row " << r << " col " << c << " after step " << step << " " << what << ", before it " << last;
          ASSERT_EQ(a.GetItem(r, c), v) << what;
        }
      }
      last = what;
    }
  }
}

}  // namespace
