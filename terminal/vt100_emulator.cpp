#include "terminal/vt100_emulator.h"

#include <QPainter>
#include <algorithm>
#include <cstdio>

#include "platform/text/gbk_qt.h"
#include "platform/ui/term_canvas.h"
#include "terminal/link_terminal.h"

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

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

TLinkVT100Emulator::TLinkVT100Emulator(plat::Component* owner)
    : TLinkTerminalEmulator(owner, std::make_unique<TLinkTerminalBuffer>(false), false), parser_(false) {
  keyMap_.LoadFromRes(kVT100KeyMapResource);
  charSetMap_.LoadFromRes(kVT100CharSetResource);
  Buffer()->OnScrollRows = [this](TLinkTerminalBuffer*, int count, int first, int last) {
    scrollLineAttrs(count, first, last);
  };
  syncLineAttrs();
}

TLinkVT100Emulator::~TLinkVT100Emulator() {
  if (Terminal() && plat::Component::Alive(Terminal()->Id())) SetTerminal(nullptr);
  Buffer()->OnScrollRows = nullptr;
}

void TLinkVT100Emulator::TerminalChanged() {
  if (Terminal()) font_ = Terminal()->Font();
}

bool TLinkVT100Emulator::NeedsRepaint() { return fullRepaint_ || TLinkTerminalEmulator::NeedsRepaint(); }

void TLinkVT100Emulator::ClearScreen() { Buffer()->ClearScreen(); }

void TLinkVT100Emulator::ClearScreenAndHistory() { Buffer()->ClearAllRows(); }

// --- line attributes -------------------------------------------------------------

void TLinkVT100Emulator::syncLineAttrs() {
  // One column per buffer row; a new height keeps the rows counted from the bottom.
  lineAttrs_.SetColCount(1);
  lineAttrs_.SetRowCount(Buffer()->SVRowCount());
}

void TLinkVT100Emulator::scrollLineAttrs(int count, int firstRow, int lastRow) {
  syncLineAttrs();
  TLinkTerminalBuffer& b = *Buffer();
  lineAttrs_.ScrollRows(count, b.DisplayToBufferRow(firstRow), b.DisplayToBufferRow(lastRow));
}

uint8_t TLinkVT100Emulator::LineAttr(int row) {
  syncLineAttrs();
  int r = Buffer()->DisplayToBufferRow(row);
  return r >= 0 && r < lineAttrs_.RowCount() ? uint8_t(lineAttrs_.GetItem(r, 0)) : uint8_t(laNormal);
}

void TLinkVT100Emulator::invalidateRowStrip(int row) {
  if (Terminal()) Terminal()->InvalidateRowStrip(row);
}

void TLinkVT100Emulator::setLineAttr(uint8_t attr) {
  syncLineAttrs();
  TLinkTerminalBuffer& b = *Buffer();
  const int row = b.GetCursorRow();
  const int r = b.DisplayToBufferRow(row);
  if (r < 0 || r >= lineAttrs_.RowCount()) return;
  lineAttrs_.SetItem(r, 0, attr);
  invalidateRowStrip(row);
}

// --- receiving -----------------------------------------------------------------

void TLinkVT100Emulator::ProcessBlock(const uint8_t* bytes, int count, TLinkCharSource source) {
  for (int i = 0; i < count; ++i) {
    std::string replace = ProcessCharHook(bytes[i], source);
    for (char ch : replace) {
      switch (parser_.ProcessChar(uint8_t(ch))) {
        case prDisplay: writeDisplay(uint8_t(ch), false); break;
        case prDisplayHigh: writeDisplay(uint8_t(ch), true); break;
        case prCommand:
          gbk_.Flush(*Buffer());
          execute();
          break;
        default: break;
      }
    }
  }
  if (Buffer()->HasDisplayChanged()) rebuildBlinks();
}

void TLinkVT100Emulator::writeDisplay(uint8_t b, bool high) {
  TLinkTerminalBuffer& buf = *Buffer();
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

void TLinkVT100Emulator::setColumns(int n) {
  if (Terminal())
    Terminal()->SetColumns(n);
  else
    Buffer()->tbSetColCount(n);
}

void TLinkVT100Emulator::resetModes() {
  ansi_ = true;
  cursorKeys_ = false;
  keypadApp_ = false;
  autoRepeat_ = true;
  if (col132_) {
    col132_ = false;
    setColumns(80);
  }
  smoothScroll_ = false;
  if (reverseScreen_) fullRepaint_ = true;
  reverseScreen_ = false;
  originMode_ = false;
  autoWrap_ = true;
  interlace_ = false;
  insertMode_ = false;
  newLineMode_ = false;
  shiftOut_ = false;
  g0_ = g1_ = 0;
}

void TLinkVT100Emulator::setPrivateMode(int mode, bool on) {
  TLinkTerminalBuffer& b = *Buffer();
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
        fullRepaint_ = true;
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

void TLinkVT100Emulator::setMode(bool on) {
  const int n = parser_.ArgumentCount();
  if (n == 1) {
    switch (parser_.GetArgument(0)) {
      case 4:
        insertMode_ = on;
        Buffer()->SetUseInsertMode(on);
        break;
      case 20:
        newLineMode_ = on;
        Buffer()->SetUseNewLineMode(on);
        break;
      default: break;
    }
  } else if (n == 2 && parser_.GetArgument(0) == kArgPrivate) {
    setPrivateMode(parser_.GetArgument(1), on);
  }
}

void TLinkVT100Emulator::selectGraphicRendition() {
  TLinkTerminalBuffer& b = *Buffer();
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

std::string TLinkVT100Emulator::TerminalParameters(int argument) const {
  int sol = argument < 0 ? 0 : argument > 1 ? 1 : argument;
  int parity = 1, bits = 1, speed = 120;
  if (Terminal() && Terminal()->ComPort()) {
    ports::TLinkCustomComPort* port = Terminal()->ComPort();
    parity = port->Parity() == ports::pOdd ? 4 : port->Parity() == ports::pEven ? 5 : 1;
    bits = port->DataBits() == 8 ? 1 : 2;
    speed = speed_code(port->Baud());
  }
  char text[96];
  std::snprintf(text, sizeof text, "\033[%d;%d;%d;%d;%d;%d;%dx", sol + 2, parity, bits, speed, speed, 1, 0);
  return text;
}

void TLinkVT100Emulator::execute() {
  TLinkTerminalBuffer& b = *Buffer();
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
      if (n == 1 && arg(0) == 5) {
        WriteReply("\033[0n");
      } else if (n == 1 && arg(0) == 6) {
        char text[48];
        std::snprintf(text, sizeof text, "\033[%d;%dR", b.GetCursorRow(), b.GetCursorCol());
        WriteReply(text);
      }
      break;
    case vcHT: b.DoHorzTabs(n > 0 ? arg(0) : 1); break;
    case vcVT: b.DoVertTabs(n > 0 ? arg(0) : 1); break;
    case vcDA:
      if (n == 1 && arg(0) == 0) WriteReply("\033[?1;0c");
      else if (n == 1 && arg(0) == kArgVT52Identify) WriteReply("\033/Z");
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
    case vcENQ:
      if (Terminal() && Terminal()->ComPort() && Terminal()->ComPort()->Open()) WriteReply(Answerback);
      break;
    case vcBEL: Bell(); break;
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
    case vcDECREQTPARM: WriteReply(TerminalParameters(n > 0 ? arg(0) : -1)); break;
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

// --- keys ------------------------------------------------------------------------

void TLinkVT100Emulator::HandleKeyDown(uint16_t& key, uint8_t shift) {
  if (key & 0x8000) {
    if (!autoRepeat_) {
      key = 0;
      return;
    }
    key &= 0x7FFF;
  }
  std::string text = keyMap_.TranslateKey(key, shift & plat::term::kShift, shift & plat::term::kCtrl,
                                          shift & plat::term::kAlt, !ansi_, cursorKeys_, keypadApp_);
  if (text.empty()) return;  // left to the ordinary key handling
  sendKeyText(text);
  key = 0;
}

void TLinkVT100Emulator::sendKeyText(const std::string& text) {
  bool afterEsc = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\\' && i + 1 < text.size()) {
      const char next = text[i + 1];
      if (next == 'e') {
        SendChar(27, false, csKeyboard);
        afterEsc = true;
        ++i;
        continue;
      }
      if (next == 'x') {
        int hi = i + 2 < text.size() ? hex_value(text[i + 2]) : -1;
        int lo = i + 3 < text.size() ? hex_value(text[i + 3]) : -1;
        uint8_t byte = hi >= 0 && lo >= 0 ? uint8_t(hi * 16 + lo) : uint8_t('?');
        i = std::min(i + 3, text.size() - 1);
        if (byte == 13) {
          SendChar(13, true, csKeyboard);
          if (newLineMode_) SendChar(10, true, csKeyboard);
        } else if (byte == 27) {
          SendChar(27, false, csKeyboard);
          afterEsc = true;
        } else {
          SendChar(byte, !afterEsc, csKeyboard);
        }
        continue;
      }
      SendChar('\\', true, csKeyboard);
      SendChar(uint8_t(next), true, csKeyboard);
      ++i;
      continue;
    }
    SendChar(uint8_t(c), !afterEsc, csKeyboard);
  }
}

void TLinkVT100Emulator::HandleKeyPress(uint8_t& key) {
  SendChar(key, true, csKeyboard);
  if (key == 13 && newLineMode_) SendChar(10, true, csKeyboard);
}

// --- blinking --------------------------------------------------------------------

void TLinkVT100Emulator::rebuildBlinks() {
  blinks_.clear();
  TLinkTerminalBuffer& b = *Buffer();
  const int first = Terminal() ? Terminal()->FirstVisibleRow() : 1;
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

void TLinkVT100Emulator::PaintBlink(bool phase) {
  for (const BlinkRun& run : blinks_) paintRow(run.row, run.first, run.last, true, phase);
}

// --- painting --------------------------------------------------------------------

void TLinkVT100Emulator::PaintChangedRows() {
  TLinkTerminalBuffer& b = *Buffer();
  TLinkTerminalRect r;
  if (fullRepaint_) {
    fullRepaint_ = false;
    while (b.GetInvalidRect(r)) {
    }
    for (int row = 1; row <= b.RowCount(); ++row) paintRow(row, 1, b.ColCount(), true, true);
    return;
  }
  // The buffer's rectangles count buffer columns, also on double-width rows.
  while (b.GetInvalidRect(r)) {
    AdjustForScrollBack(r);
    for (int row = r.Top; row <= r.Bottom; ++row) paintRow(row, r.Left, r.Right, true, true);
  }
}

void TLinkVT100Emulator::PaintClipRect() {
  TLinkCustomTerminal* t = Terminal();
  if (!t || t->CellWidth() < 1 || t->CellHeight() < 1) return;
  QRect clip = t->CanvasClip();
  if (clip.isEmpty()) return;
  TLinkTerminalRect r;
  r.Left = clip.left() / t->CellWidth() + t->FirstVisibleCol();
  r.Right = clip.right() / t->CellWidth() + t->FirstVisibleCol();
  r.Top = clip.top() / t->CellHeight() + t->FirstVisibleRow();
  r.Bottom = clip.bottom() / t->CellHeight() + t->FirstVisibleRow();
  AdjustForScrollBack(r);
  for (int row = r.Top; row <= r.Bottom; ++row) paintRow(row, r.Left, r.Right, false, true);
}

void TLinkVT100Emulator::paintRow(int row, int firstCol, int lastCol, bool bufferCols, bool drawText) {
  TLinkCustomTerminal* t = Terminal();
  QPainter* p = t ? t->CanvasPainter() : nullptr;
  if (!p) return;
  const int fvr = t->FirstVisibleRow(), fvc = t->FirstVisibleCol();
  if (row < fvr || row >= fvr + t->VisibleRows()) return;
  TLinkTerminalBuffer& b = *Buffer();
  const uint8_t la = LineAttr(row);
  int vfirst, vlast;
  if (la != laNormal) {
    if (!bufferCols) {
      firstCol = (std::max(firstCol, 1) - 1) / 2 + 1;
      lastCol = (std::max(lastCol, 1) - 1) / 2 + 1;
    }
    vfirst = (fvc - 1) / 2 + 1;
    vlast = (fvc + t->VisibleCols() - 1) / 2 + 1;
  } else {
    vfirst = fvc;
    vlast = fvc + t->VisibleCols();
  }
  firstCol = std::max({firstCol, vfirst, 1});
  lastCol = std::min({lastCol, vlast, b.ColCount()});
  if (firstCol > lastCol) return;
  // The bottom half of a double-height line shows the row above it.
  const int source = la == laDoubleHeightBottom ? row - 1 : row;
  RowCells cells;
  if (!GetRowCells(source, cells)) return;
  MarkPairs(cells, 0, pairMarks_);
  if (pairMarks_[size_t(firstCol - 1)] == 2) --firstCol;
  if (pairMarks_[size_t(lastCol - 1)] == 1 && lastCol < cells.count) ++lastCol;

  const int cw = t->CellWidth(), ch = t->CellHeight();
  const int top = (row - fvr) * ch;
  const int unit = la != laNormal ? 2 * cw : cw;
  const int xShift = la != laNormal && fvc % 2 == 0 ? -cw : 0;
  const int colOrigin = la != laNormal ? vfirst : fvc;
  auto xOf = [&](int col) { return xShift + (col - colOrigin) * unit; };  // col: 1-based
  const QRect strip(xOf(firstCol), top, (lastCol - firstCol + 1) * unit, ch);

  if (!drawText) {
    // The hidden phase of blinking text: only the background.
    int c = firstCol - 1;
    while (c < lastCol) {
      const int start = c;
      const uint32_t color = reverseScreen_ ? cells.fores[c] : cells.backs[c];
      while (c < lastCol && (reverseScreen_ ? cells.fores[c] : cells.backs[c]) == color) ++c;
      p->fillRect(QRect(xOf(start + 1), top, (c - start) * unit, ch), plat::TermColor(color));
    }
    return;
  }

  p->save();
  p->setClipRect(strip, Qt::IntersectClip);
  int c = firstCol - 1;
  while (c < lastCol) {
    const int start = c;
    const uint32_t fore = cells.fores[c], back = cells.backs[c];
    const uint8_t attr = cells.attrs[c], set = cells.sets[c];
    while (c < lastCol && (c == start || pairMarks_[size_t(c)] == 2 ||
                           (cells.fores[c] == fore && cells.backs[c] == back && cells.attrs[c] == attr &&
                            cells.sets[c] == set)))
      ++c;
    const bool reversed = (((attr & caReverse) != 0) != reverseScreen_) != ((attr & caSelected) != 0);
    const uint32_t f = (attr & caBold) ? Brighten(fore) : fore;
    uint32_t textColor = reversed ? back : f;
    const uint32_t fillColor = reversed ? f : back;
    if (attr & caInvisible) textColor = fillColor;

    // The run in cell units; double lines are drawn scaled.
    p->save();
    p->translate(xOf(start + 1), la == laDoubleHeightBottom ? top - ch : top);
    if (la == laDoubleHeightTop || la == laDoubleHeightBottom)
      p->scale(2, 2);
    else if (la == laDoubleWidth)
      p->scale(2, 1);
    const char* setName = set < 5 ? kVT100CharSetNames[set] : kVT100CharSetNames[0];
    int x = 0;  // in cells
    auto drawPiece = [&](const QFont& font, const QString& text, const std::vector<int>& widths, int cellCount) {
      DrawCells(*p, QRect(x * cw, 0, cellCount * cw, ch), font, text, widths, cw, textColor, fillColor);
      x += cellCount;
    };
    auto flushBytes = [&](int from, int to) {  // cells [from, to) through the character-set map
      if (from >= to) return;
      std::string bytes(reinterpret_cast<const char*>(cells.chars + from), size_t(to - from));
      charSetMap_.BuildRuns(setName, bytes);
      std::string fontName, chars;
      while (charSetMap_.GetNextRun(fontName, chars)) {
        const bool own = fontName == kDefaultFontName;
        QFont font = t->DrawFont();
        if (!own) {
          QFont named = font_;
          named.setFamily(QString::fromStdString(fontName));
          font = t->FitFont(plat::ResolveTermFont(named));
        }
        QString text;
        for (char g : chars) {
          const uint8_t u = uint8_t(g);
          text += QChar(own ? char16_t(u) : plat::Cp437ToUnicode(u));
        }
        std::vector<int> widths(chars.size(), 1);
        drawPiece(font, text, widths, int(chars.size()));
      }
    };
    int segment = start;
    for (int k = start; k < c;) {
      if (pairMarks_[size_t(k)] == 1 && k + 1 < cells.count) {
        flushBytes(segment, k);
        const std::string pair{char(cells.chars[k]), char(cells.chars[k + 1])};
        drawPiece(t->DrawFont(), plat::gbk_to_qstring(pair), {2}, 2);
        k += 2;
        segment = k;
      } else {
        ++k;
      }
    }
    flushBytes(segment, c);
    if (attr & (caUnderline | caStrikethrough)) {
      p->setPen(plat::TermColor(textColor));
      const int w = (c - start) * cw;
      if (attr & caUnderline) p->drawLine(0, ch - 2, w - 1, ch - 2);
      if (attr & caStrikethrough) p->drawLine(0, ch / 2, w - 1, ch / 2);
    }
    p->restore();
  }
  p->restore();
}
