// The VT100 screen state, headless: the stream is pushed into a TLinkVT100Screen
// in pieces of varying length, and after every piece the screen is read as a
// painter or a tool would read it (cursor, rows, line attributes, blink runs,
// changes, replies). The first bytes choose the buffer's sizes and modes; a
// DECTST sequence resizes the buffer with its own arguments, so resizing
// happens mid-stream. With the first byte's high bit set the stream goes to a
// parser and a buffer with wide characters instead.
#include <algorithm>
#include <stdexcept>

#include "fuzz/targets/fuzz_targets.h"
#include "terminal/terminal_buffer.h"
#include "terminal/vt100_parser.h"
#include "terminal/vt100_screen.h"

namespace fuzz {
namespace {

void check_cursor(const TLinkTerminalBuffer& b) {
  FUZZ_CHECK(b.CursorBufferCol() >= 0 && b.CursorBufferCol() < b.ColCount());
  FUZZ_CHECK(b.CursorBufferRow() >= b.SVRowCount() - b.RowCount() &&
             b.CursorBufferRow() < b.SVRowCount());
  FUZZ_CHECK(b.RowCount() >= 2 && b.RowCount() <= b.SVRowCount() && b.ColCount() >= 2);
}

void check_scroll(const TLinkTerminalBuffer& b, int first, int last) {
  FUZZ_CHECK(first <= last);
  FUZZ_CHECK(first >= b.FirstRowNumber() && last <= b.RowCount());
}

// Bounded sizes so that one input cannot ask for gigabytes; values below 2
// are passed on to see them refused.
void resize(TLinkTerminalBuffer& b, int32_t cols, int32_t rows, int32_t sv) {
  auto bound = [](int32_t v, int32_t max) { return v > max ? 2 + v % (max - 1) : v; };
  auto apply = [&](void (TLinkTerminalBuffer::*set)(int), int32_t v) {
    try {
      (b.*set)(v);
      FUZZ_CHECK(v >= 2);
    } catch (const std::invalid_argument&) {
      FUZZ_CHECK(v < 2);
    }
  };
  if (sv != kArgMissing) apply(&TLinkTerminalBuffer::tbSetSVRowCount, bound(sv, 600));
  if (rows != kArgMissing) apply(&TLinkTerminalBuffer::tbSetRowCount, bound(rows, 120));
  if (cols != kArgMissing) apply(&TLinkTerminalBuffer::tbSetColCount, bound(cols, 300));
}

// What the painter reads afterwards.
void read_rows(TLinkTerminalBuffer& buffer) {
  TLinkTerminalRect rect;
  while (buffer.GetInvalidRect(rect)) {
    FUZZ_CHECK(rect.Left <= rect.Right && rect.Top <= rect.Bottom);
  }
  for (int row = buffer.FirstRowNumber() - 1; row <= buffer.RowCount() + 1; ++row) {
    const bool inside = row >= buffer.FirstRowNumber() && row <= buffer.RowCount();
    FUZZ_CHECK((buffer.GetLineCharPtr(row) != nullptr) == inside);
    FUZZ_CHECK(buffer.GetRowText(row).size() == (inside ? size_t(buffer.ColCount()) : 0));
    (void)buffer.GetLineAttrPtr(row);
    (void)buffer.GetLineForeColorPtr(row);
  }
}

void read_screen(TLinkVT100Screen& screen) {
  TLinkTerminalBuffer& b = screen.Buffer();
  check_cursor(b);
  for (const TLinkVT100Screen::BlinkRun& run : screen.BlinkRuns()) {
    FUZZ_CHECK(run.row >= 1 && run.row <= b.RowCount());
    FUZZ_CHECK(run.first >= 1 && run.first <= run.last && run.last <= b.ColCount());
  }
  for (int row = b.FirstRowNumber() - 1; row <= b.RowCount() + 1; ++row)
    FUZZ_CHECK(screen.LineAttr(row) <= laDoubleWidth);
  FUZZ_CHECK(screen.G0() <= 4 && screen.G1() <= 4);
  FUZZ_CHECK(b.GetCharSet() <= 4);
  (void)screen.NeedsRepaint();
  (void)screen.TakeFullRepaint();
}

void screen_stream(const uint8_t* head, const uint8_t* data, size_t size) {
  TLinkVT100Screen screen;
  TLinkTerminalBuffer& buffer = screen.Buffer();
  resize(buffer, 2 + head[0] % 120, 2 + head[1] % 40, 2 + head[1] % 40 + head[2] % 100);
  buffer.SetUseAutoWrapDelay(head[2] & 0x80);
  screen.DisplayUpperASCII = head[2] & 0x40;
  buffer.OnCursorMoved = [](TLinkTerminalBuffer* b, int, int) { check_cursor(*b); };
  // The screen turns its line attributes with the rows; the check goes first.
  auto turn = buffer.OnScrollRows;
  buffer.OnScrollRows = [turn](TLinkTerminalBuffer* b, int count, int first, int last) {
    check_scroll(*b, first, last);
    turn(b, count, first, last);
  };
  screen.OnReply = [&](TLinkReplyKind kind, const std::string& text) {
    FUZZ_CHECK(kind == rkEnquiry ? text == screen.Answerback : text.size() >= 3 && text[0] == '\033');
  };
  screen.OnLineAttrChanged = [&](int row) { FUZZ_CHECK(row >= 1 && row <= buffer.RowCount()); };
  screen.OnCommand = [&] {
    const TLinkVT100Parser& p = screen.Parser();
    FUZZ_CHECK(p.Command() != vcChar);  // ESC 1 and ESC 2 are commands of code vcNone
    FUZZ_CHECK(p.GetSequence().size() <= TLinkVT100Parser::kMaxSequence);
    for (int a = -1; a <= p.ArgumentCount(); ++a) (void)p.GetArgument(a);
    if (p.Command() == vcDECTST && p.ArgumentCount() >= 3)
      resize(buffer, p.GetArgument(0), p.GetArgument(1), p.GetArgument(2));
  };

  // Pieces of 1 to 16 bytes, the length taken from the piece's first byte.
  for (size_t at = 0; at < size;) {
    const size_t n = std::min<size_t>(size - at, 1 + data[at] % 16);
    screen.Process(data + at, n);
    read_screen(screen);
    at += n;
  }
  read_rows(buffer);
}

// The parser has no wide-character commands: a wide stream only shows.
void wide_stream(const uint8_t* head, const uint8_t* data, size_t size) {
  TLinkVT100Parser parser(true);
  TLinkTerminalBuffer buffer(true);
  resize(buffer, 2 + head[0] % 120, 2 + head[1] % 40, 2 + head[1] % 40 + head[2] % 100);
  buffer.SetUseAutoWrapDelay(head[2] & 0x80);
  buffer.OnCursorMoved = [](TLinkTerminalBuffer* b, int, int) { check_cursor(*b); };
  buffer.OnScrollRows = [](TLinkTerminalBuffer* b, int, int first, int last) { check_scroll(*b, first, last); };
  for (size_t i = 0; i < size; ++i) {
    char16_t ch = data[i];
    if (data[i] >= 0x80 && i + 1 < size) {
      ch = char16_t(data[i] << 8 | data[i + 1]);
      ++i;
    }
    switch (parser.ProcessWideChar(ch)) {
      case prDisplay:
      case prDisplayHigh: buffer.WriteChar(uint16_t(ch)); break;
      default: break;
    }
    check_cursor(buffer);
  }
  read_rows(buffer);
}

}  // namespace

void vt100_screen(const uint8_t* data, size_t size) {
  if (size < 3) return;
  if (data[0] & 0x80)
    wide_stream(data, data + 3, size - 3);
  else
    screen_stream(data, data + 3, size - 3);
}

std::vector<std::string> vt100_screen_seeds() {
  const std::string head("\x50\x18\x40", 3);  // 82 columns, 26 rows, scroll-back
  return {
      head + "Hello\r\n\x1b[1;31mred\x1b[0m\x1b[2J\x1b[H",
      head + "\x1b[5;20r\x1b[?6h\x1b[3;4H\x1b[2L\x1b[3M\x1b[4@\x1b[2P\x1b[5X\x1b[K\x1b[1J",
      head + "\x1b#8\x1b[10A\x1b[99B\x1b[C\x1b[D\x1b" "7\x1b" "8\x1bM\x1b" "D\x1b" "E\x1bH\x1b[3g",
      head + "\x1b[2;1;300;50y" "after resize\x1b[2;0;1;1y\x1b" "c",
      head + "\x1b[?2l\x1b" "A\x1b" "Y%%\x1b" "J\x1b<\x1b(0lqk\x1b(B",
      head + "\x1b" "1\x1b" "2\x1b[?2l\x1b" "1\x1b<ok",
      head + "\x1b#6\x1b[5mblink\x1b[0m\x1b[?5h\x1b[?3h\x1b[6n\x1b[c\x1b[x\x05\x1bZ\x1b[?5l\x1b[?3l\xC4\xB3",
      std::string("\xD0\x18\x40", 3) + "\xD6\xD0\xCE\xC4 \x1b[7mwide\x1b[m",
  };
}

}  // namespace fuzz
