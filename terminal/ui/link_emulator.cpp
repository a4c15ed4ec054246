#include "terminal/ui/link_emulator.h"

#include <QFontMetrics>
#include <QPainter>
#include <algorithm>
#include <cstdlib>

#include "platform/text/gbk_qt.h"
#include "platform/ui/term_canvas.h"
#include "terminal/ui/link_terminal.h"

namespace {

// One pair per terminal; main thread only.
struct Pair {
  TLinkCustomTerminal* terminal;
  TLinkTerminalEmulator* emulator;
};
std::vector<Pair>& pairs() {
  static std::vector<Pair> list;
  return list;
}

// Box-drawing characters of the IBM PC set as the weights of their four arms
// (up, down, left, right; 0 none, 1 single, 2 double), two bits each.
constexpr uint8_t arms(int u, int d, int l, int r) { return uint8_t(u | d << 2 | l << 4 | r << 6); }
uint8_t box_arms(char16_t ch) {
  switch (ch) {
    case 0x2500: return arms(0, 0, 1, 1);
    case 0x2502: return arms(1, 1, 0, 0);
    case 0x250C: return arms(0, 1, 0, 1);
    case 0x2510: return arms(0, 1, 1, 0);
    case 0x2514: return arms(1, 0, 0, 1);
    case 0x2518: return arms(1, 0, 1, 0);
    case 0x251C: return arms(1, 1, 0, 1);
    case 0x2524: return arms(1, 1, 1, 0);
    case 0x252C: return arms(0, 1, 1, 1);
    case 0x2534: return arms(1, 0, 1, 1);
    case 0x253C: return arms(1, 1, 1, 1);
    case 0x2550: return arms(0, 0, 2, 2);
    case 0x2551: return arms(2, 2, 0, 0);
    case 0x2552: return arms(0, 1, 0, 2);
    case 0x2553: return arms(0, 2, 0, 1);
    case 0x2554: return arms(0, 2, 0, 2);
    case 0x2555: return arms(0, 1, 2, 0);
    case 0x2556: return arms(0, 2, 1, 0);
    case 0x2557: return arms(0, 2, 2, 0);
    case 0x2558: return arms(1, 0, 0, 2);
    case 0x2559: return arms(2, 0, 0, 1);
    case 0x255A: return arms(2, 0, 0, 2);
    case 0x255B: return arms(1, 0, 2, 0);
    case 0x255C: return arms(2, 0, 1, 0);
    case 0x255D: return arms(2, 0, 2, 0);
    case 0x255E: return arms(1, 1, 0, 2);
    case 0x255F: return arms(2, 2, 0, 1);
    case 0x2560: return arms(2, 2, 0, 2);
    case 0x2561: return arms(1, 1, 2, 0);
    case 0x2562: return arms(2, 2, 1, 0);
    case 0x2563: return arms(2, 2, 2, 0);
    case 0x2564: return arms(0, 1, 2, 2);
    case 0x2565: return arms(0, 2, 1, 1);
    case 0x2566: return arms(0, 2, 2, 2);
    case 0x2567: return arms(1, 0, 2, 2);
    case 0x2568: return arms(2, 0, 1, 1);
    case 0x2569: return arms(2, 0, 2, 2);
    case 0x256A: return arms(1, 1, 2, 2);
    case 0x256B: return arms(2, 2, 1, 1);
    case 0x256C: return arms(2, 2, 2, 2);
    default: return 0;
  }
}

// Draws line and block characters so that they join the neighbouring cells
// exactly; false for any other character.
bool draw_box(QPainter& p, const QRect& cell, char16_t ch, const QColor& color) {
  const int x = cell.left(), y = cell.top(), w = cell.width(), h = cell.height();
  switch (ch) {
    case 0x2588: p.fillRect(cell, color); return true;                         // full block
    case 0x2580: p.fillRect(QRect(x, y, w, h / 2), color); return true;         // upper half
    case 0x2584: p.fillRect(QRect(x, y + h / 2, w, h - h / 2), color); return true;
    case 0x258C: p.fillRect(QRect(x, y, w / 2, h), color); return true;         // left half
    case 0x2590: p.fillRect(QRect(x + w / 2, y, w - w / 2, h), color); return true;
    case 0x2591: p.fillRect(cell, QBrush(color, Qt::Dense6Pattern)); return true;  // shades
    case 0x2592: p.fillRect(cell, QBrush(color, Qt::Dense4Pattern)); return true;
    case 0x2593: p.fillRect(cell, QBrush(color, Qt::Dense2Pattern)); return true;
    default: break;
  }
  const uint8_t a = box_arms(ch);
  if (!a) return false;
  const int cx = x + (w - 1) / 2, cy = y + (h - 1) / 2;
  auto hline = [&](int x1, int x2, int yy) { p.fillRect(QRect(std::min(x1, x2), yy, std::abs(x2 - x1) + 1, 1), color); };
  auto vline = [&](int y1, int y2, int xx) { p.fillRect(QRect(xx, std::min(y1, y2), 1, std::abs(y2 - y1) + 1), color); };
  const int up = a & 3, down = (a >> 2) & 3, left = (a >> 4) & 3, right = (a >> 6) & 3;
  // Single arms run along the centre lines; double arms one pixel either side.
  auto vertical = [&](int weight, int y1, int y2) {
    if (weight == 1) vline(y1, y2, cx);
    if (weight == 2) {
      vline(y1, y2, cx - 1);
      vline(y1, y2, cx + 1);
    }
  };
  auto horizontal = [&](int weight, int x1, int x2) {
    if (weight == 1) hline(x1, x2, cy);
    if (weight == 2) {
      hline(x1, x2, cy - 1);
      hline(x1, x2, cy + 1);
    }
  };
  vertical(up, y, cy);
  vertical(down, cy, y + h - 1);
  horizontal(left, x, cx);
  horizontal(right, cx, x + w - 1);
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// TLinkTerminalEmulator

TLinkTerminalEmulator::TLinkTerminalEmulator(plat::Component* owner,
                                             std::unique_ptr<TLinkTerminalScreen> screen, bool builtIn)
    : ports::TLinkBaseComponent(owner),
      Answerback(screen->Answerback),
      OnProcessChar(screen->OnProcessChar),
      Commands(screen->Commands),
      screen_(std::move(screen)),
      builtIn_(builtIn) {
  TLinkTerminalScreen& s = *screen_;
  s.Sender = this;
  s.OnBell = [this] { Bell(); };
  s.OnReply = [this](TLinkReplyKind kind, const std::string& text) {
    // ENQ is answered only while the port is open.
    if (kind == rkEnquiry && !(terminal_ && terminal_->ComPort() && terminal_->ComPort()->Open())) return;
    WriteReply(text);
  };
  s.OnFontColor = [this](uint32_t color) {
    if (terminal_) terminal_->SetFontColor(color);
  };
  s.OnBackColor = [this](uint32_t color) {
    if (terminal_) terminal_->SetColor(color);
  };
  s.OnCursorType = [this](TLinkCursorType type) {
    if (terminal_) terminal_->SetCursorType(type);
  };
  s.Buffer().OnCursorMoved = [this](TLinkTerminalBuffer* b, int row, int col) { CursorMoved(b, row, col); };
}

TLinkTerminalEmulator::~TLinkTerminalEmulator() {
  if (!builtIn_ && terminal_ && plat::Component::Alive(terminalId_)) SetTerminal(nullptr);
  if (terminal_) unpairRaw();
  screen_->Buffer().OnCursorMoved = nullptr;
}

TLinkTerminalEmulator* TLinkTerminalEmulator::PairedWith(const TLinkCustomTerminal* terminal) {
  for (const Pair& p : pairs())
    if (p.terminal == terminal) return p.emulator;
  return nullptr;
}

void TLinkTerminalEmulator::pairRaw(TLinkCustomTerminal* terminal) {
  terminal_ = terminal;
  terminalId_ = terminal ? terminal->Id() : 0;
  if (terminal && !builtIn_) {
    auto& list = pairs();
    list.erase(std::remove_if(list.begin(), list.end(), [&](const Pair& p) { return p.terminal == terminal; }),
               list.end());
    list.push_back({terminal, this});
  }
  TerminalChanged();
}

void TLinkTerminalEmulator::unpairRaw() {
  auto& list = pairs();
  list.erase(std::remove_if(list.begin(), list.end(), [&](const Pair& p) { return p.emulator == this; }),
             list.end());
  terminal_ = nullptr;
  terminalId_ = 0;
  TerminalChanged();
}

void TLinkTerminalEmulator::SetTerminal(TLinkCustomTerminal* terminal) {
  if (terminal == terminal_) return;
  if (builtIn_) {
    pairRaw(terminal);
    return;
  }
  if (terminal_) {
    TLinkCustomTerminal* old = terminal_;
    if (plat::Component::Alive(terminalId_) && old->Emulator() == this)
      old->SetEmulator(nullptr);  // the old terminal goes back to its own TTY emulator
    if (terminal_) unpairRaw();
  }
  if (terminal) terminal->SetEmulator(this);  // pairs through pairRaw
}

bool TLinkTerminalEmulator::NeedsRepaint() { return screen_->NeedsRepaint(); }

void TLinkTerminalEmulator::ProcessBlock(const uint8_t* bytes, int count, TLinkCharSource source) {
  if (count > 0) screen_->Process(bytes, size_t(count), source);
}

void TLinkTerminalEmulator::SendChar(uint8_t c, bool echo, TLinkCharSource source) {
  if (!terminal_) return;
  if (echo && terminal_->HalfDuplex) ProcessBlock(&c, 1, source);
  ports::TLinkCustomComPort* port = terminal_->ComPort();
  if (port && port->Open()) port->WriteChar(char(c));
}

bool TLinkTerminalEmulator::IsPrimaryTerminal() const {
  if (!terminal_) return false;
  ports::TLinkCustomComPort* port = terminal_->ComPort();
  return port && port->PrimaryTerminal == terminal_;
}

void TLinkTerminalEmulator::WriteReply(const std::string& text) {
  if (IsPrimaryTerminal()) terminal_->ComPort()->WriteReply(text);
}

void TLinkTerminalEmulator::Bell() { plat::TermBeep(); }

void TLinkTerminalEmulator::CursorMoved(TLinkTerminalBuffer* sender, int row, int col) {
  if (terminal_) terminal_->CursorMovedNotify(sender, row, col);
}


// --- painting helpers ----------------------------------------------------------

bool TLinkTerminalEmulator::GetRowCells(int row, RowCells& cells) const {
  const TLinkTerminalBuffer& b = screen_->Buffer();
  cells.chars = static_cast<const uint8_t*>(b.GetLineCharPtr(row));
  cells.sets = b.GetLineCharSetPtr(row);
  cells.attrs = b.GetLineAttrPtr(row);
  cells.fores = b.GetLineForeColorPtr(row);
  cells.backs = b.GetLineBackColorPtr(row);
  cells.count = b.ColCount();
  return cells.chars && cells.sets && cells.attrs && cells.fores && cells.backs;
}

void TLinkTerminalEmulator::MarkPairs(const RowCells& cells, uint8_t gbkSet, std::vector<uint8_t>& marks) const {
  marks.assign(size_t(cells.count), 0);
  for (int i = 0; i + 1 < cells.count; ++i) {
    uint8_t c = cells.chars[i];
    if (c < 0x81) continue;
    if (cells.sets[i] == gbkSet && cells.sets[i + 1] == gbkSet && TLinkGbkWriter::IsPair(c, cells.chars[i + 1])) {
      marks[size_t(i)] = 1;
      marks[size_t(i + 1)] = 2;
      ++i;
    }
  }
}

uint32_t TLinkTerminalEmulator::Brighten(uint32_t color) {
  auto up = [](uint32_t v) { return std::min<uint32_t>(v + 128, 255); };
  return up(color & 0xFF) | up((color >> 8) & 0xFF) << 8 | up((color >> 16) & 0xFF) << 16;
}

void TLinkTerminalEmulator::AdjustForScrollBack(TLinkTerminalRect& r) const {
  if (!terminal_ || terminal_->FreezeScrollBack) return;
  const int pos = terminal_->VertScrollPos();
  r.Top += pos;
  r.Bottom += pos + 1;
}

bool TLinkTerminalEmulator::ClipCells(TLinkTerminalRect& r) const {
  const TLinkCustomTerminal* t = terminal_;
  if (!t || t->CellWidth() < 1 || t->CellHeight() < 1) return false;
  const QRect clip = t->CanvasClip();
  if (clip.isEmpty()) return false;
  r.Left = clip.left() / t->CellWidth() + t->FirstVisibleCol();
  r.Right = clip.right() / t->CellWidth() + t->FirstVisibleCol();
  r.Top = clip.top() / t->CellHeight() + t->FirstVisibleRow();
  r.Bottom = clip.bottom() / t->CellHeight() + t->FirstVisibleRow();
  AdjustForScrollBack(r);
  return true;
}

void TLinkTerminalEmulator::DrawCells(QPainter& p, const QRect& rect, const QFont& font, const QString& text,
                                      const std::vector<int>& cellsPerChar, int cellWidth, uint32_t textColor,
                                      uint32_t fillColor) const {
  p.fillRect(rect, plat::TermColor(fillColor));
  if (text.isEmpty()) return;
  p.save();
  p.setClipRect(rect, Qt::IntersectClip);
  p.setFont(font);
  p.setPen(plat::TermColor(textColor));
  QFontMetrics fm(font);
  const int cellHeight = terminal_ ? terminal_->CellHeight() : rect.height();
  const int fontHeight = fm.height() + std::max(0, fm.leading());
  // The cell is lower than the font: cut the space above the glyphs before the
  // descenders.
  const int cut = std::clamp((fontHeight - cellHeight + 1) / 2, 0, std::max(0, fontHeight - cellHeight));
  const int baseline = rect.top() + fm.ascent() - cut;
  int x = rect.left();
  for (int i = 0; i < text.size(); ++i) {
    const int w = cellsPerChar[size_t(i)] * cellWidth;
    const QChar ch = text[i];
    if (draw_box(p, QRect(x, rect.top(), w, rect.height()), ch.unicode(), plat::TermColor(textColor))) {
      x += w;
      continue;
    }
    if (ch != QLatin1Char(' ')) {
      // A character two cells wide keeps its own width.
      const bool wide = cellsPerChar[size_t(i)] > 1 && font.stretch() != QFont::Unstretched;
      if (wide) {
        QFont f(font);
        f.setStretch(QFont::Unstretched);
        p.setFont(f);
      }
      const QFontMetrics m = wide ? QFontMetrics(p.font()) : fm;
      int adv = m.horizontalAdvance(ch);
      int dx = adv < w ? (w - adv) / 2 : 0;
      p.drawText(QPoint(x + dx, baseline), QString(ch));
      if (wide) p.setFont(font);
    }
    x += w;
  }
  p.restore();
}

// ---------------------------------------------------------------------------
// TLinkTTYEmulator

TLinkTTYEmulator::TLinkTTYEmulator(plat::Component* owner, bool builtIn)
    : TLinkTerminalEmulator(owner, std::make_unique<TLinkTTYScreen>(), builtIn) {}

TLinkTTYEmulator::~TLinkTTYEmulator() = default;

void TLinkTTYEmulator::HandleKeyPress(uint8_t& key) {
  if (key == 8) key = 127;
  SendChar(key, true, csKeyboard);
}

void TLinkTTYEmulator::checkColors() {
  TLinkCustomTerminal* t = Terminal();
  if (!t) return;
  TLinkTerminalBuffer& b = *Buffer();
  if (t->Color() == b.GetBackColor() && t->FontColor() == b.GetForeColor()) return;
  b.SetDefBackColor(t->Color());
  b.SetDefForeColor(t->FontColor());
  b.SetBackColor(t->Color());
  b.SetForeColor(t->FontColor());
  Screen().RequestFullRepaint();
}

void TLinkTTYEmulator::PaintChangedRows() {
  TLinkTerminalBuffer& b = *Buffer();
  checkColors();
  TLinkTerminalRect r;
  if (Screen().TakeFullRepaint()) {
    while (b.GetInvalidRect(r)) {
    }
    for (int row = 1; row <= b.RowCount(); ++row) paintRow(row, 1, b.ColCount());
    return;
  }
  while (b.GetInvalidRect(r)) {
    AdjustForScrollBack(r);
    for (int row = r.Top; row <= r.Bottom; ++row) paintRow(row, r.Left, r.Right);
  }
}

void TLinkTTYEmulator::PaintClipRect() {
  TLinkCustomTerminal* t = Terminal();
  if (!t || t->CellWidth() < 1 || t->CellHeight() < 1) return;
  checkColors();
  TLinkTerminalRect r;
  if (!ClipCells(r)) return;
  for (int row = r.Top; row <= r.Bottom; ++row) paintRow(row, r.Left, r.Right);
}

void TLinkTTYEmulator::paintRow(int row, int firstCol, int lastCol) {
  TLinkCustomTerminal* t = Terminal();
  QPainter* p = t ? t->CanvasPainter() : nullptr;
  if (!p) return;
  if (row < t->FirstVisibleRow() || row >= t->FirstVisibleRow() + t->VisibleRows()) return;
  RowCells cells;
  if (!GetRowCells(row, cells)) return;
  firstCol = std::max({firstCol, t->FirstVisibleCol(), 1});
  lastCol = std::min({lastCol, t->FirstVisibleCol() + t->VisibleCols() - 1, cells.count});
  if (firstCol > lastCol) return;
  MarkPairs(cells, 0, pairMarks_);
  if (pairMarks_[size_t(firstCol - 1)] == 2) --firstCol;
  if (pairMarks_[size_t(lastCol - 1)] == 1 && lastCol < cells.count) ++lastCol;
  const int cw = t->CellWidth(), ch = t->CellHeight();
  const int top = (row - t->FirstVisibleRow()) * ch;
  int c = firstCol - 1;
  while (c < lastCol) {
    const int start = c;
    const uint32_t fore = cells.fores[c], back = cells.backs[c];
    const uint8_t attr = cells.attrs[c];
    QString text;
    std::vector<int> widths;
    while (c < lastCol && (c == start || pairMarks_[size_t(c)] == 2 ||
                           (cells.fores[c] == fore && cells.backs[c] == back && cells.attrs[c] == attr))) {
      uint8_t byte = cells.chars[c];
      if (pairMarks_[size_t(c)] == 1 && c + 1 < cells.count) {
        text += plat::gbk_to_qstring(std::string{char(byte), char(cells.chars[c + 1])});
        widths.push_back(2);
        c += 2;
        continue;
      }
      text += QChar(byte < 0x80 ? char16_t(byte) : plat::Cp437ToUnicode(byte));
      widths.push_back(1);
      ++c;
    }
    const bool reversed = ((attr & caReverse) != 0) != ((attr & caSelected) != 0);
    const uint32_t f = (attr & caBold) ? Brighten(fore) : fore;
    uint32_t textColor = reversed ? back : f;
    const uint32_t fillColor = reversed ? f : back;
    if (attr & caInvisible) textColor = fillColor;
    const int left = (start + 1 - t->FirstVisibleCol()) * cw;
    const QRect rect(left, top, (c - start) * cw, ch);
    DrawCells(*p, rect, t->DrawFont(), text, widths, cw, textColor, fillColor);
    if (attr & (caUnderline | caStrikethrough)) {
      p->setPen(plat::TermColor(textColor));
      if (attr & caUnderline) p->drawLine(rect.left(), top + ch - 2, rect.left() + rect.width() - 1, top + ch - 2);
      if (attr & caStrikethrough) p->drawLine(rect.left(), top + ch / 2, rect.left() + rect.width() - 1, top + ch / 2);
    }
  }
}
