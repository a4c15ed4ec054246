#include "terminal/ui/vt100_emulator.h"

#include <QPainter>
#include <algorithm>

#include "platform/text/gbk_qt.h"
#include "platform/ui/term_canvas.h"
#include "terminal/ui/link_terminal.h"

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

TLinkVT100Screen& vt100_screen(TLinkTerminalEmulator& emulator) {
  return static_cast<TLinkVT100Screen&>(emulator.Screen());
}

}  // namespace

TLinkVT100Emulator::TLinkVT100Emulator(plat::Component* owner)
    : TLinkTerminalEmulator(owner, std::make_unique<TLinkVT100Screen>(), false),
      DisplayUpperASCII(vt100_screen(*this).DisplayUpperASCII),
      screen_(vt100_screen(*this)) {
  keyMap_.LoadFromRes(kVT100KeyMapResource);
  charSetMap_.LoadFromRes(kVT100CharSetResource);
  screen_.OnColumns = [this](int n) {
    if (Terminal())
      Terminal()->SetColumns(n);
    else
      Buffer()->tbSetColCount(n);
  };
  screen_.OnLineAttrChanged = [this](int row) {
    if (Terminal()) Terminal()->InvalidateRowStrip(row);
  };
  screen_.OnLineSettings = [this](TLinkLineSettings& line) {
    ports::TLinkCustomComPort* port = Terminal() ? Terminal()->ComPort() : nullptr;
    if (!port) return;
    switch (port->Parity()) {
      case ports::pOdd: line.parity = TLinkLineSettings::Odd; break;
      case ports::pEven: line.parity = TLinkLineSettings::Even; break;
      case ports::pMark: line.parity = TLinkLineSettings::Mark; break;
      case ports::pSpace: line.parity = TLinkLineSettings::Space; break;
      default: line.parity = TLinkLineSettings::None; break;
    }
    line.dataBits = port->DataBits();
    line.baud = port->Baud();
  };
  screen_.FirstVisibleRow = [this] { return Terminal() ? Terminal()->FirstVisibleRow() : 1; };
}

TLinkVT100Emulator::~TLinkVT100Emulator() {
  if (Terminal() && plat::Component::Alive(Terminal()->Id())) SetTerminal(nullptr);
}

void TLinkVT100Emulator::TerminalChanged() {
  if (Terminal()) font_ = Terminal()->Font();
}

// --- keys ------------------------------------------------------------------------

void TLinkVT100Emulator::HandleKeyDown(uint16_t& key, uint8_t shift) {
  if (key & 0x8000) {
    if (!screen_.AutoRepeat()) {
      key = 0;
      return;
    }
    key &= 0x7FFF;
  }
  std::string text = keyMap_.TranslateKey(key, shift & plat::term::kShift, shift & plat::term::kCtrl,
                                          shift & plat::term::kAlt, !screen_.AnsiMode(), screen_.CursorKeyMode(),
                                          screen_.KeypadMode());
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
          if (screen_.NewLineMode()) SendChar(10, true, csKeyboard);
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
  if (key == 13 && screen_.NewLineMode()) SendChar(10, true, csKeyboard);
}

// --- blinking --------------------------------------------------------------------

void TLinkVT100Emulator::PaintBlink(bool phase) {
  for (const BlinkRun& run : screen_.BlinkRuns()) paintRow(run.row, run.first, run.last, true, phase);
}

// --- painting --------------------------------------------------------------------

void TLinkVT100Emulator::PaintChangedRows() {
  TLinkTerminalBuffer& b = *Buffer();
  TLinkTerminalRect r;
  if (screen_.TakeFullRepaint()) {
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
  TLinkTerminalRect r;
  if (!ClipCells(r)) return;
  for (int row = r.Top; row <= r.Bottom; ++row) paintRow(row, r.Left, r.Right, false, true);
}

void TLinkVT100Emulator::paintRow(int row, int firstCol, int lastCol, bool bufferCols, bool drawText) {
  TLinkCustomTerminal* t = Terminal();
  QPainter* p = t ? t->CanvasPainter() : nullptr;
  if (!p) return;
  const int fvr = t->FirstVisibleRow(), fvc = t->FirstVisibleCol();
  if (row < fvr || row >= fvr + t->VisibleRows()) return;
  TLinkTerminalBuffer& b = *Buffer();
  const uint8_t la = screen_.LineAttr(row);
  const bool reverseScreen = screen_.ReverseScreen();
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
      const uint32_t color = reverseScreen ? cells.fores[c] : cells.backs[c];
      while (c < lastCol && (reverseScreen ? cells.fores[c] : cells.backs[c]) == color) ++c;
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
    const bool reversed = (((attr & caReverse) != 0) != reverseScreen) != ((attr & caSelected) != 0);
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
