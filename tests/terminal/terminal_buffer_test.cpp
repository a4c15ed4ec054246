#include "terminal/terminal_buffer.h"

#include <gtest/gtest.h>

#include <cctype>
#include <climits>
#include <functional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/msg/message.h"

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
                         [](const testing::TestParamInfo<Scenario>& info) {
                           std::string n;
                           for (const char* p = info.param.name; *p; ++p)
                             n += std::isalnum(uint8_t(*p)) ? *p : '_';
                           return n;
                         });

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

}  // namespace
