// The VT100 parser driving a screen buffer, as the emulator does: displayable
// bytes are written, commands executed with the arguments the parser reports.
// The first bytes choose the buffer's sizes and modes; a DECTST sequence
// resizes the buffer with its own arguments, so resizing happens mid-stream.
#include <algorithm>
#include <stdexcept>

#include "fuzz/targets/fuzz_targets.h"
#include "terminal/terminal_buffer.h"
#include "terminal/vt100_parser.h"

namespace fuzz {
namespace {

// Counts and positions of a missing argument.
int32_t arg_or(const TLinkVT100Parser& p, int index, int32_t def) {
  int32_t v = p.GetArgument(index);
  return v == kArgMissing ? def : v;
}

void check_cursor(const TLinkTerminalBuffer& b) {
  FUZZ_CHECK(b.CursorBufferCol() >= 0 && b.CursorBufferCol() < b.ColCount());
  FUZZ_CHECK(b.CursorBufferRow() >= b.SVRowCount() - b.RowCount() &&
             b.CursorBufferRow() < b.SVRowCount());
  FUZZ_CHECK(b.RowCount() >= 2 && b.RowCount() <= b.SVRowCount() && b.ColCount() >= 2);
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

struct Saved {
  int row = 1, col = 1;
  uint8_t attrs = 0;
};

void set_mode(TLinkTerminalBuffer& b, const TLinkVT100Parser& p, bool on) {
  const bool priv = p.ArgumentCount() > 0 && p.GetArgument(0) == kArgPrivate;
  for (int i = priv ? 1 : 0; i < p.ArgumentCount(); ++i) {
    const int32_t m = p.GetArgument(i);
    if (priv) {
      if (m == 6) b.SetUseAbsAddress(!on);
      if (m == 7) b.SetUseAutoWrap(on);
    } else {
      if (m == 4) b.SetUseInsertMode(on);
      if (m == 20) b.SetUseNewLineMode(on);
    }
  }
}

void sgr(TLinkTerminalBuffer& b, const TLinkVT100Parser& p) {
  static const uint32_t colors[8] = {0x000000, 0x0000C0, 0x00C000, 0x00C0C0,
                                     0xC00000, 0xC000C0, 0xC0C000, 0xC0C0C0};
  for (int i = 0; i < std::max(1, p.ArgumentCount()); ++i) {
    const int32_t a = arg_or(p, i, 0);
    uint8_t attrs = b.GetCharAttrs();
    if (a == 0) {
      attrs = 0;
      b.SetForeColor(b.GetDefForeColor());
      b.SetBackColor(b.GetDefBackColor());
    } else if (a == 1) attrs |= caBold;
    else if (a == 4) attrs |= caUnderline;
    else if (a == 5) attrs |= caBlink;
    else if (a == 7) attrs |= caReverse;
    else if (a == 8) attrs |= caInvisible;
    else if (a >= 30 && a <= 37) b.SetForeColor(colors[a - 30]);
    else if (a >= 40 && a <= 47) b.SetBackColor(colors[a - 40]);
    b.SetCharAttrs(attrs);
  }
}

void execute(TLinkTerminalBuffer& b, const TLinkVT100Parser& p, Saved& saved) {
  const int32_t n = arg_or(p, 0, 1);
  switch (p.Command()) {
    case vcCUP: b.SetCursorPosition(arg_or(p, 0, 1), arg_or(p, 1, 1)); break;
    case vcCUU: b.MoveCursorUpBy(n); break;
    case vcCUD: b.MoveCursorDownBy(n); break;
    case vcCUF: b.MoveCursorRightBy(n); break;
    case vcCUB: b.MoveCursorLeftBy(n); break;
    case vcSM: set_mode(b, p, true); break;
    case vcRM: set_mode(b, p, false); break;
    case vcSGR: sgr(b, p); break;
    case vcDECSC: saved = {b.GetCursorRow(), b.GetCursorCol(), b.GetCharAttrs()}; break;
    case vcDECRC:
      b.SetCursorPosition(saved.row, saved.col);
      b.SetCharAttrs(saved.attrs);
      break;
    case vcHT: b.DoHorzTabs(n); break;
    case vcVT: b.DoVertTabs(n); break;
    case vcDCH: b.DeleteChars(n); break;
    case vcDL: b.DeleteLines(n); break;
    case vcECH: b.EraseChars(n); break;
    case vcED:
      switch (arg_or(p, 0, 0)) {
        case 0: b.EraseToEOW(); break;
        case 1: b.EraseFromBOW(); break;
        case 2: b.ClearScreen(); break;
        default: b.ClearAllRows(); break;
      }
      break;
    case vcEL:
      switch (arg_or(p, 0, 0)) {
        case 0: b.EraseToEOL(); break;
        case 1: b.EraseFromBOL(); break;
        default: b.EraseLine(); break;
      }
      break;
    case vcHTS: b.SetHorzTabStop(); break;
    case vcICH: b.InsertChars(n); break;
    case vcIL: b.InsertLines(n); break;
    case vcNEL:
      b.DoCarriageReturn();
      b.DoLineFeed();
      break;
    case vcRI: b.MoveCursorUp(true); break;
    case vcRIS: b.Reset(); break;
    case vcTBC:
      if (arg_or(p, 0, 0) == 3)
        b.ClearAllHorzTabStops();
      else
        b.ClearHorzTabStop();
      break;
    case vcDECSTBM:
      b.SetScrollRegion(arg_or(p, 0, 1), arg_or(p, 1, b.RowCount()));
      b.SetUseScrollRegion(true);
      break;
    case vcBS: b.DoBackspace(); break;
    case vcLF: b.DoLineFeed(); break;
    case vcCR: b.DoCarriageReturn(); break;
    case vcIND: b.MoveCursorDown(true); break;
    case vcDECALN:
      b.SetCursorPosition(1, 1);
      for (int i = 0; i < b.RowCount() * b.ColCount(); ++i) b.WriteChar('E');
      break;
    case vcSCS: b.SetCharSet(uint8_t(p.GetArgument(1))); break;
    case vcDECTST:
      if (p.ArgumentCount() >= 3)
        resize(b, p.GetArgument(0), p.GetArgument(1), p.GetArgument(2));
      break;
    default: break;
  }
}

}  // namespace

void vt100_screen(const uint8_t* data, size_t size) {
  if (size < 3) return;
  const bool wide = data[0] & 0x80;
  TLinkVT100Parser parser(wide);
  TLinkTerminalBuffer buffer(wide);
  resize(buffer, 2 + data[0] % 120, 2 + data[1] % 40, 2 + data[1] % 40 + data[2] % 100);
  buffer.SetUseAutoWrapDelay(data[2] & 0x80);
  buffer.OnCursorMoved = [](TLinkTerminalBuffer* b, int, int) { check_cursor(*b); };
  buffer.OnScrollRows = [](TLinkTerminalBuffer* b, int, int first, int last) {
    FUZZ_CHECK(first <= last);
    FUZZ_CHECK(first >= b->FirstRowNumber() && last <= b->RowCount());
  };
  Saved saved;
  data += 3;
  size -= 3;

  for (size_t i = 0; i < size; ++i) {
    TLinkParserResult r;
    char16_t ch = data[i];
    if (wide && data[i] >= 0x80 && i + 1 < size) {
      ch = char16_t(data[i] << 8 | data[i + 1]);
      ++i;
      r = parser.ProcessWideChar(ch);
    } else {
      r = wide ? parser.ProcessWideChar(ch) : parser.ProcessChar(uint8_t(ch));
    }
    switch (r) {
      case prDisplay:
      case prDisplayHigh:
        buffer.WriteChar(wide ? uint16_t(ch) : uint16_t(ch & 0xFF));
        break;
      case prCommand:
        FUZZ_CHECK(parser.GetSequence().size() <= TLinkVT100Parser::kMaxSequence);
        for (int a = -1; a <= parser.ArgumentCount(); ++a) (void)parser.GetArgument(a);
        execute(buffer, parser, saved);
        break;
      default: break;
    }
    check_cursor(buffer);
  }

  // What the painter reads afterwards.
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

std::vector<std::string> vt100_screen_seeds() {
  const std::string head("\x50\x18\x40", 3);  // 82 columns, 26 rows, scroll-back
  return {
      head + "Hello\r\n\x1b[1;31mred\x1b[0m\x1b[2J\x1b[H",
      head + "\x1b[5;20r\x1b[?6h\x1b[3;4H\x1b[2L\x1b[3M\x1b[4@\x1b[2P\x1b[5X\x1b[K\x1b[1J",
      head + "\x1b#8\x1b[10A\x1b[99B\x1b[C\x1b[D\x1b" "7\x1b" "8\x1bM\x1b" "D\x1b" "E\x1bH\x1b[3g",
      head + "\x1b[2;1;300;50y" "after resize\x1b[2;0;1;1y\x1b" "c",
      head + "\x1b[?2l\x1b" "A\x1b" "Y%%\x1b" "J\x1b<\x1b(0lqk\x1b(B",
      std::string("\xD0\x18\x40", 3) + "\xD6\xD0\xCE\xC4 \x1b[7mwide\x1b[m",
  };
}

}  // namespace fuzz
