#include "terminal/vt100_screen.h"

#include <algorithm>
#include <cstdio>

namespace {

// Bytes 176 to 218 drawn as line-drawing characters when upper ASCII is not shown.
constexpr char kUpperLineDraw[] = "aaaxuuukkuxkjjjkmvwtqnttmlvwtqnvvwwmmllnnjl";
static_assert(sizeof(kUpperLineDraw) - 1 == 218 - 176 + 1);

// SGR colours 30 + i and 40 + i (red in the low byte).
constexpr uint32_t rgb(uint32_t r, uint32_t g, uint32_t b) { return r | g << 8 | b << 16; }
constexpr uint32_t kSgrColors[8] = {rgb(0, 0, 0),   rgb(128, 0, 0),   rgb(0, 128, 0),   rgb(128, 128, 0),
                                    rgb(0, 0, 128), rgb(128, 0, 128), rgb(0, 128, 128), rgb(192, 192, 192)};

int speed_code(uint32_t baud) {
  switch (baud) {
    case 150: return 32;
    case 300: return 48;
    case 600: return 56;
    case 1200: return 64;
    case 2400: return 88;
    case 4800: return 104;
    case 9600: return 112;
    default: return 120;
  }
}

}  // namespace

TLinkVT100Screen::TLinkVT100Screen() : parser_(false) {
  Buffer().OnScrollRows = [this](TLinkTerminalBuffer*, int count, int first, int last) {
    scrollLineAttrs(count, first, last);
  };
  syncLineAttrs();
}

TLinkVT100Screen::~TLinkVT100Screen() { Buffer().OnScrollRows = nullptr; }

// --- line attributes -------------------------------------------------------------

void TLinkVT100Screen::syncLineAttrs() {
  // One column per buffer row; a new height keeps the rows counted from the bottom.
  lineAttrs_.SetColCount(1);
  lineAttrs_.SetRowCount(Buffer().SVRowCount());
}

void TLinkVT100Screen::scrollLineAttrs(int count, int firstRow, int lastRow) {
  syncLineAttrs();
  TLinkTerminalBuffer& b = Buffer();
  lineAttrs_.ScrollRows(count, b.DisplayToBufferRow(firstRow), b.DisplayToBufferRow(lastRow));
}

uint8_t TLinkVT100Screen::LineAttr(int row) {
  syncLineAttrs();
  int r = Buffer().DisplayToBufferRow(row);
  return r >= 0 && r < lineAttrs_.RowCount() ? uint8_t(lineAttrs_.GetItem(r, 0)) : uint8_t(laNormal);
}

void TLinkVT100Screen::setLineAttr(uint8_t attr) {
  syncLineAttrs();
  TLinkTerminalBuffer& b = Buffer();
  const int row = b.GetCursorRow();
  const int r = b.DisplayToBufferRow(row);
  if (r < 0 || r >= lineAttrs_.RowCount()) return;
  lineAttrs_.SetItem(r, 0, attr);
  if (OnLineAttrChanged) OnLineAttrChanged(row);
}

// --- receiving -----------------------------------------------------------------

void TLinkVT100Screen::Process(const uint8_t* bytes, size_t count, TLinkCharSource source) {
  forEachByte(bytes, count, source, [this](uint8_t ch) {
    switch (parser_.ProcessChar(ch)) {
      case prDisplay: writeDisplay(ch, false); break;
      case prDisplayHigh: writeDisplay(ch, true); break;
      case prCommand:
        gbk_.Flush(Buffer());
        execute();
        if (OnCommand) OnCommand();
        break;
      default: break;
    }
  });
  if (Buffer().HasDisplayChanged()) rebuildBlinks();
}

void TLinkVT100Screen::writeDisplay(uint8_t b, bool high) {
  TLinkTerminalBuffer& buf = Buffer();
  if (!high || DisplayUpperASCII) {
    // GBK text lives in the default set.
    if (buf.GetCharSet() == 0) {
      gbk_.Write(buf, b);
    } else {
      gbk_.Flush(buf);
      buf.WriteChar(b);
    }
    return;
  }
  gbk_.Flush(buf);
  if (b >= 176 && b <= 218) {
    const uint8_t previous = buf.GetCharSet();
    buf.SetCharSet(2);
    buf.WriteChar(uint8_t(kUpperLineDraw[b - 176]));
    buf.SetCharSet(previous);
  }
  // Other bytes from 127 up are dropped.
}

void TLinkVT100Screen::setColumns(int n) {
  if (OnColumns)
    OnColumns(n);
  else
    Buffer().tbSetColCount(n);
}

void TLinkVT100Screen::resetModes() {
  ansi_ = true;
  cursorKeys_ = false;
  keypadApp_ = false;
  autoRepeat_ = true;
  if (col132_) {
    col132_ = false;
    setColumns(80);
  }
  smoothScroll_ = false;
  if (reverseScreen_) RequestFullRepaint();
  reverseScreen_ = false;
  originMode_ = false;
  autoWrap_ = true;
  interlace_ = false;
  insertMode_ = false;
  newLineMode_ = false;
  shiftOut_ = false;
  g0_ = g1_ = 0;
}

void TLinkVT100Screen::setPrivateMode(int mode, bool on) {
  TLinkTerminalBuffer& b = Buffer();
  switch (mode) {
    case 1: cursorKeys_ = on; break;
    case 2: ansi_ = on; break;
    case 3:
      if (col132_ != on) {
        col132_ = on;
        setColumns(on ? 132 : 80);
      }
      break;
    case 4: smoothScroll_ = on; break;
    case 5:
      if (reverseScreen_ != on) {
        reverseScreen_ = on;
        RequestFullRepaint();
      }
      break;
    case 6:
      if (originMode_ != on) {
        originMode_ = on;
        b.SetUseAbsAddress(!on);
      }
      break;
    case 7:
      autoWrap_ = on;
      b.SetUseAutoWrap(on);
      break;
    case 8: autoRepeat_ = on; break;
    case 9: interlace_ = on; break;
    case kArgKeypadMode: keypadApp_ = on; break;
    default: break;
  }
}

void TLinkVT100Screen::setMode(bool on) {
  const int n = parser_.ArgumentCount();
  if (n == 1) {
    switch (parser_.GetArgument(0)) {
      case 4:
        insertMode_ = on;
        Buffer().SetUseInsertMode(on);
        break;
      case 20:
        newLineMode_ = on;
        Buffer().SetUseNewLineMode(on);
        break;
      default: break;
    }
  } else if (n == 2 && parser_.GetArgument(0) == kArgPrivate) {
    setPrivateMode(parser_.GetArgument(1), on);
  }
}

void TLinkVT100Screen::selectGraphicRendition() {
  TLinkTerminalBuffer& b = Buffer();
  for (int i = 0; i < parser_.ArgumentCount(); ++i) {
    const int a = parser_.GetArgument(i);
    const uint8_t attrs = b.GetCharAttrs();
    switch (a) {
      case 0:
        b.SetCharAttrs(0);
        b.SetForeColor(b.GetDefForeColor());
        b.SetBackColor(b.GetDefBackColor());
        break;
      case 1: b.SetCharAttrs(attrs | caBold); break;
      case 4: b.SetCharAttrs(attrs | caUnderline); break;
      case 5: b.SetCharAttrs(attrs | caBlink); break;
      case 7: b.SetCharAttrs(attrs | caReverse); break;
      case 8: b.SetCharAttrs(attrs | caInvisible); break;
      case 22: b.SetCharAttrs(attrs & ~caBold); break;
      case 24: b.SetCharAttrs(attrs & ~caUnderline); break;
      case 25: b.SetCharAttrs(attrs & ~caBlink); break;
      case 27: b.SetCharAttrs(attrs & ~caReverse); break;
      case 28: b.SetCharAttrs(attrs & ~caInvisible); break;
      default:
        if (a >= 30 && a <= 37) b.SetForeColor(kSgrColors[a - 30]);
        else if (a >= 40 && a <= 47) b.SetBackColor(kSgrColors[a - 40]);
        break;
    }
  }
}

std::string TLinkVT100Screen::TerminalParameters(int argument) const {
  int sol = argument < 0 ? 0 : argument > 1 ? 1 : argument;
  TLinkLineSettings line;
  if (OnLineSettings) OnLineSettings(line);
  const int parity = line.parity == TLinkLineSettings::Odd ? 4 : line.parity == TLinkLineSettings::Even ? 5 : 1;
  const int bits = line.dataBits == 8 ? 1 : 2;
  const int speed = speed_code(line.baud);
  char text[96];
  std::snprintf(text, sizeof text, "\033[%d;%d;%d;%d;%d;%d;%dx", sol + 2, parity, bits, speed, speed, 1, 0);
  return text;
}

void TLinkVT100Screen::execute() {
  TLinkTerminalBuffer& b = Buffer();
  const int n = parser_.ArgumentCount();
  auto arg = [&](int i) { return parser_.GetArgument(i); };
  switch (parser_.Command()) {
    case vcCUP:
      if (n == 2) b.SetCursorPosition(arg(0), arg(1));
      break;
    // Counted moves cost one step whatever the count.
    case vcCUU: if (n == 1) b.MoveCursorUpBy(arg(0)); break;
    case vcCUD: if (n == 1) b.MoveCursorDownBy(arg(0)); break;
    case vcCUF: if (n == 1) b.MoveCursorRightBy(arg(0)); break;
    case vcCUB: if (n == 1) b.MoveCursorLeftBy(arg(0)); break;
    case vcSM: setMode(true); break;
    case vcRM: setMode(false); break;
    case vcSGR: selectGraphicRendition(); break;
    case vcDECSC: SaveCursor(); break;
    case vcDECRC: RestoreCursor(); break;
    case vcDSR:
      if (n == 1) deviceStatus(arg(0));
      break;
    case vcHT: b.DoHorzTabs(n > 0 ? arg(0) : 1); break;
    case vcVT: b.DoVertTabs(n > 0 ? arg(0) : 1); break;
    case vcDA:
      if (n == 1) deviceAttributes(arg(0));  // 0, or kArgVT52Identify in VT52 mode
      break;
    case vcDCH: b.DeleteChars(arg(0)); break;
    case vcDL: b.DeleteLines(arg(0)); break;
    case vcECH: b.EraseChars(arg(0)); break;
    case vcED:
      switch (arg(0)) {
        case 0: b.EraseToEOW(); break;
        case 1: b.EraseFromBOW(); break;
        case 2: b.ClearScreen(); break;
        default: break;
      }
      break;
    case vcEL:
      switch (arg(0)) {
        case 0: b.EraseToEOL(); break;
        case 1: b.EraseFromBOL(); break;
        case 2: b.EraseLine(); break;
        default: break;
      }
      break;
    case vcHTS: b.SetHorzTabStop(); break;
    case vcICH: b.InsertChars(arg(0)); break;
    case vcIL: b.InsertLines(arg(0)); break;
    case vcNEL:
      b.DoLineFeed();
      if (!newLineMode_) b.DoCarriageReturn();
      break;
    case vcRI: b.MoveCursorUp(true); break;
    case vcIND: b.MoveCursorDown(true); break;
    case vcRIS:
      b.Reset();
      resetModes();
      lineAttrs_.Clear();
      break;
    case vcTBC:
      if (arg(0) == 0) b.ClearHorzTabStop();
      else if (arg(0) == 3) b.ClearAllHorzTabStops();
      break;
    case vcDECSTBM: {
      int top = n > 0 ? arg(0) : -1;
      int bottom = n > 1 ? arg(1) : -1;
      if (top <= 0) top = 1;
      if (bottom <= 0) bottom = b.RowCount();
      b.SetScrollRegion(top, bottom);
      break;
    }
    case vcENQ: reply(rkEnquiry, Answerback); break;
    case vcBEL: bell(); break;
    case vcBS: b.DoBackspace(); break;
    case vcLF: b.DoLineFeed(); break;
    case vcCR: b.DoCarriageReturn(); break;
    case vcSO:
      b.SetCharSet(ansi_ ? g1_ : 2);
      shiftOut_ = true;
      break;
    case vcSI:
      b.SetCharSet(ansi_ ? g0_ : 0);
      shiftOut_ = false;
      break;
    case vcDECALN: FillScreenWithE(); break;
    case vcDECDHL: setLineAttr(arg(0) == 1 ? laDoubleHeightBottom : laDoubleHeightTop); break;
    case vcDECDWL: setLineAttr(laDoubleWidth); break;
    case vcDECSWL: setLineAttr(laNormal); break;
    case vcDECLL:
      for (int i = 0; i < n; ++i) {
        int a = arg(i);
        if (a == 0) std::fill(std::begin(leds_), std::end(leds_), false);
        else if (a >= 1 && a <= 4) leds_[a - 1] = true;
      }
      break;
    case vcDECREQTPARM: reply(rkTerminalParameters, TerminalParameters(n > 0 ? arg(0) : -1)); break;
    case vcSCS: {
      if (n != 2) break;
      int set;
      switch (arg(1)) {
        case 66: set = 0; break;
        case 65: set = 1; break;
        case 0: set = 2; break;
        case 1: set = 3; break;
        case 2: set = 4; break;
        default: return;
      }
      if (arg(0) == 0) {
        g0_ = uint8_t(set);
        if (!shiftOut_) b.SetCharSet(g0_);
      } else if (arg(0) == 1) {
        g1_ = uint8_t(set);
        if (shiftOut_) b.SetCharSet(g1_);
      }
      break;
    }
    default: break;  // DECTST and none do nothing
  }
}

// --- blinking --------------------------------------------------------------------

void TLinkVT100Screen::rebuildBlinks() {
  blinks_.clear();
  TLinkTerminalBuffer& b = Buffer();
  const int first = FirstVisibleRow ? FirstVisibleRow() : 1;
  for (int row = first; row < first + b.RowCount(); ++row) {
    const uint8_t* attrs = b.GetLineAttrPtr(row);
    if (!attrs) continue;
    for (int c = 0; c < b.ColCount(); ++c) {
      if (!(attrs[c] & caBlink)) continue;
      int start = c;
      while (c < b.ColCount() && (attrs[c] & caBlink)) ++c;
      blinks_.push_back({row, start + 1, c});
    }
  }
}
