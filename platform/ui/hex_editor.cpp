#include "platform/ui/hex_editor.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QSaveFile>
#include <QScrollBar>
#include <QStaticText>
#include <algorithm>

namespace plat {

namespace {

constexpr uint8_t kChanged = 1;

class HexView : public QAbstractScrollArea {
 public:
  HexEditor* owner = nullptr;

 protected:
  void paintEvent(QPaintEvent* e) override {
    if (!owner) return;
    QPainter p(viewport());
    owner->PaintView(p, e->rect());
  }
  void resizeEvent(QResizeEvent* e) override {
    QAbstractScrollArea::resizeEvent(e);
    if (owner) owner->UpdateScrollBars();
  }
  void keyPressEvent(QKeyEvent* e) override {
    if (owner && owner->KeyPress(e)) {
      e->accept();
      return;
    }
    QAbstractScrollArea::keyPressEvent(e);
  }
  void mousePressEvent(QMouseEvent* e) override {
    if (owner) owner->MousePress(e);
  }
  void mouseMoveEvent(QMouseEvent* e) override {
    if (owner) owner->MouseMove(e);
  }
  void scrollContentsBy(int, int) override { viewport()->update(); }
  bool focusNextPrevChild(bool) override { return false; }  // Tab switches columns
};

int hex_digit(QChar c) {
  const char16_t u = c.unicode();
  if (u >= '0' && u <= '9') return u - '0';
  if (u >= 'a' && u <= 'f') return u - 'a' + 10;
  if (u >= 'A' && u <= 'F') return u - 'A' + 10;
  return -1;
}

}  // namespace

// Laid-out texts of every byte value, drawn cell by cell without new layouts.
struct HexEditor::CellTexts {
  QFont font;
  QStaticText hex[256], chars[256];
  void Prepare(const QFont& f) {
    if (f == font && !hex[0].text().isEmpty()) return;
    font = f;
    static const char kHex[] = "0123456789ABCDEF";
    for (int b = 0; b < 256; ++b) {
      hex[b].setText(QString(QLatin1Char(kHex[b >> 4])) + QLatin1Char(kHex[b & 15]));
      chars[b].setText((b >= 0x20 && b < 0x7F) ? QString(QLatin1Char(char(b))) : QStringLiteral("."));
      hex[b].setTextFormat(Qt::PlainText);
      chars[b].setTextFormat(Qt::PlainText);
      hex[b].prepare(QTransform(), f);
      chars[b].prepare(QTransform(), f);
    }
  }
};

namespace {

QByteArray latin1_bytes(const QString& text) {
  QByteArray out;
  out.reserve(text.size());
  for (QChar c : text) out.append(char(c.unicode() <= 0xFF ? c.unicode() : '?'));
  return out;
}

}  // namespace

HexEditor::HexEditor(Component* owner) : Control(owner, new HexView) {
  auto* v = static_cast<HexView*>(Widget());
  v->owner = this;
  SetDefaultColor(clWindow);
  v->setFont(MonospaceFont());
  v->viewport()->setFont(MonospaceFont());
  v->setFocusPolicy(Qt::StrongFocus);
  v->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  v->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  v->viewport()->setCursor(Qt::IBeamCursor);
  AddInputWidget(v->viewport());
  Widget()->resize(400, 200);
  UpdateScrollBars();
}

HexEditor::~HexEditor() {
  if (Widget()) static_cast<HexView*>(Widget())->owner = nullptr;
}

QAbstractScrollArea* HexEditor::View() const { return static_cast<QAbstractScrollArea*>(Widget()); }

// ---- content ----

void HexEditor::ContentChanged(bool edit) {
  ClampState();
  UpdateScrollBars();
  Invalidate();
  const uint64_t id = Id();
  if (OnDataChanged) OnDataChanged(this);
  if (edit && Alive(id) && OnChange) OnChange(this);
}

void HexEditor::SelectionChanged() {
  View()->viewport()->update();
  if (OnSelectionChanged) OnSelectionChanged(this);
}

void HexEditor::ClampState() {
  const int n = DataSize();
  caret_ = std::clamp(caret_, 0, n);
  if (has_sel_) {
    if (n == 0) {
      has_sel_ = false;
    } else {
      sel_a_ = std::clamp(sel_a_, 0, n - 1);
      sel_b_ = std::clamp(sel_b_, 0, n - 1);
    }
  }
}

void HexEditor::MarkChanged(int index, int count) {
  for (int i = index; i < index + count && i < int(attr_.size()); ++i) attr_[size_t(i)] |= kChanged;
}

void HexEditor::SetData(const QByteArray& bytes) {
  data_ = bytes;
  attr_.assign(size_t(data_.size()), 0);
  caret_ = 0;
  low_nibble_ = false;
  has_sel_ = false;
  ContentChanged(false);
  SelectionChanged();
}

void HexEditor::SetDataSize(int n) {
  n = std::max(0, n);
  data_.resize(n, '\0');
  attr_.resize(size_t(n), 0);
  ContentChanged(false);
}

uint8_t HexEditor::Byte(int index) const {
  return index >= 0 && index < DataSize() ? uint8_t(data_.at(index)) : 0;
}

void HexEditor::SetByte(int index, uint8_t value) {
  if (index < 0) return;
  if (index >= DataSize()) {
    data_.resize(index + 1, '\0');
    attr_.resize(size_t(index) + 1, 0);
  }
  data_[index] = char(value);
  MarkChanged(index, 1);
  ContentChanged(true);
}

void HexEditor::WriteBytes(int index, const QByteArray& bytes) {
  if (index < 0) return;
  const int end = index + int(bytes.size());
  if (end > DataSize()) {
    data_.resize(end, '\0');
    attr_.resize(size_t(end), 0);
  }
  std::copy(bytes.begin(), bytes.end(), data_.begin() + index);
  MarkChanged(index, int(bytes.size()));
  ContentChanged(true);
}

void HexEditor::InsertBytes(int index, const QByteArray& bytes) {
  index = std::clamp(index, 0, DataSize());
  data_.insert(index, bytes);
  attr_.insert(attr_.begin() + index, size_t(bytes.size()), kChanged);
  if (caret_ >= index) caret_ += int(bytes.size());
  ContentChanged(true);
}

void HexEditor::AppendBytes(const QByteArray& bytes, int run) {
  if (bytes.isEmpty()) return;
  data_.append(bytes);
  attr_.insert(attr_.end(), size_t(bytes.size()), uint8_t((std::clamp(run, 0, 7)) << 1));
  ContentChanged(false);
}

void HexEditor::DeleteRange(int start, int count) {
  const int n = DataSize();
  start = std::clamp(start, 0, n);
  count = std::clamp(count, 0, n - start);
  if (count == 0) return;
  data_.remove(start, count);
  attr_.erase(attr_.begin() + start, attr_.begin() + start + count);
  auto shift = [&](int p) { return p >= start + count ? p - count : std::min(p, start); };
  caret_ = shift(caret_);
  if (has_sel_) {
    const int lo = std::min(sel_a_, sel_b_), hi = std::max(sel_a_, sel_b_);
    if (lo >= start && hi < start + count) {
      has_sel_ = false;
    } else {
      sel_a_ = shift(sel_a_);
      sel_b_ = shift(sel_b_);
    }
  }
  ContentChanged(false);
  SelectionChanged();
}

void HexEditor::DeleteFromHead(int count) {
  const int rows_gone = std::clamp(count, 0, DataSize()) / bytes_per_row_;
  const int top = TopRow();
  DeleteRange(0, count);
  SetTopRow(top - rows_gone);
}

void HexEditor::Clear() {
  data_.clear();
  attr_.clear();
  caret_ = 0;
  low_nibble_ = false;
  has_sel_ = false;
  ContentChanged(false);
  SelectionChanged();
}

bool HexEditor::LoadFromFile(const QString& path, QString* error) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) {
    if (error) *error = f.errorString();
    return false;
  }
  const QByteArray bytes = f.readAll();
  if (f.error() != QFileDevice::NoError) {
    if (error) *error = f.errorString();
    return false;
  }
  SetData(bytes);
  file_name_ = path;
  return true;
}

bool HexEditor::SaveToFile(const QString& path, QString* error) {
  QSaveFile f(path);
  if (!f.open(QIODevice::WriteOnly) || f.write(data_) != data_.size() || !f.commit()) {
    if (error) *error = f.errorString();
    return false;
  }
  ClearChanges();
  return true;
}

bool HexEditor::ByteChanged(int index) const {
  return index >= 0 && index < int(attr_.size()) && (attr_[size_t(index)] & kChanged);
}

bool HexEditor::Modified() const {
  return std::any_of(attr_.begin(), attr_.end(), [](uint8_t a) { return a & kChanged; });
}

void HexEditor::ClearChanges() {
  for (uint8_t& a : attr_) a &= uint8_t(~kChanged);
  Invalidate();
}

// ---- caret and selection ----

void HexEditor::SetCaretPos(int pos) { MoveCaret(pos, false); }

void HexEditor::SetInCharPart(bool v) {
  char_part_ = v;
  low_nibble_ = false;
  View()->viewport()->update();
}

int HexEditor::SelCount() const { return has_sel_ ? std::abs(sel_b_ - sel_a_) + 1 : 0; }

void HexEditor::SetSelection(int start, int count) {
  const int n = DataSize();
  start = std::clamp(start, 0, n);
  low_nibble_ = false;
  if (count <= 0 || start >= n) {
    has_sel_ = false;
    caret_ = start;
  } else {
    has_sel_ = true;
    sel_a_ = start;
    sel_b_ = std::min(n - 1, start + count - 1);
    caret_ = sel_b_;
  }
  ScrollToCaret();
  SelectionChanged();
}

void HexEditor::SelectAll() {
  if (DataSize() > 0) SetSelection(0, DataSize());
}

void HexEditor::ClearSelection() {
  if (!has_sel_) return;
  has_sel_ = false;
  SelectionChanged();
}

void HexEditor::MoveCaret(int pos, bool extend) {
  const int n = DataSize();
  pos = std::clamp(pos, 0, n);
  if (extend && n > 0) {
    if (!has_sel_) {
      has_sel_ = true;
      sel_a_ = std::min(caret_, n - 1);
    }
    sel_b_ = std::min(pos, n - 1);
  } else {
    has_sel_ = false;
  }
  caret_ = pos;
  low_nibble_ = false;
  ScrollToCaret();
  SelectionChanged();
}

HexSelStats HexEditor::SelectionStats() const {
  HexSelStats s;
  s.count = SelCount();
  if (s.count <= 0 || DataSize() <= 0) return s;
  const int lo = std::min(sel_a_, sel_b_), hi = std::min(std::max(sel_a_, sel_b_), DataSize() - 1);
  for (int i = lo; i <= hi; ++i) {
    const uint8_t b = uint8_t(data_.at(i));
    s.sum += b;
    s.xor_ ^= b;
  }
  return s;
}

QByteArray HexEditor::SelectedBytes() const {
  if (!has_sel_ || DataSize() == 0) return QByteArray();
  const int lo = std::min(sel_a_, sel_b_), hi = std::max(sel_a_, sel_b_);
  return data_.mid(lo, hi - lo + 1);
}

QString HexEditor::SelectionAsHex() const {
  return QString::fromLatin1(SelectedBytes().toHex().toUpper());
}

QString HexEditor::SelectionAsText() const {
  QByteArray b = SelectedBytes();
  const int zero = int(b.indexOf('\0'));
  if (zero >= 0) b.truncate(zero);
  return QString::fromLatin1(b);
}

void HexEditor::CopyHexToClipboard() { QApplication::clipboard()->setText(SelectionAsHex()); }
void HexEditor::CopyTextToClipboard() { QApplication::clipboard()->setText(SelectionAsText()); }

bool HexEditor::Paste(const QString& text) {
  if (read_only_) return false;
  const QByteArray bytes = latin1_bytes(text);
  int at = caret_;
  if (has_sel_) {
    at = std::min(sel_a_, sel_b_);
    const int n = SelCount();
    data_.remove(at, n);
    attr_.erase(attr_.begin() + at, attr_.begin() + at + n);
  }
  at = std::clamp(at, 0, DataSize());
  data_.insert(at, bytes);
  attr_.insert(attr_.begin() + at, size_t(bytes.size()), kChanged);
  if (bytes.isEmpty()) {
    has_sel_ = false;
    caret_ = at;
  } else {
    has_sel_ = true;
    sel_a_ = at;
    sel_b_ = at + int(bytes.size()) - 1;
    caret_ = at + int(bytes.size());
  }
  low_nibble_ = false;
  ContentChanged(true);
  ScrollToCaret();
  SelectionChanged();
  return true;
}

bool HexEditor::DeleteSelection() {
  if (read_only_ || !has_sel_) return false;
  const int lo = std::min(sel_a_, sel_b_), n = SelCount();
  data_.remove(lo, n);
  attr_.erase(attr_.begin() + lo, attr_.begin() + lo + n);
  has_sel_ = false;
  caret_ = lo;
  low_nibble_ = false;
  ContentChanged(true);
  SelectionChanged();
  return true;
}

bool HexEditor::TypeChar(QChar c) {
  if (read_only_) return false;
  if (char_part_) {
    if (c.unicode() > 0xFF || c.unicode() < 0x20) return false;
    if (caret_ >= DataSize()) {
      data_.append('\0');
      attr_.push_back(0);
    }
    data_[caret_] = char(c.unicode());
    MarkChanged(caret_, 1);
    ++caret_;
  } else {
    const int d = hex_digit(c);
    if (d < 0) return false;
    if (caret_ >= DataSize()) {
      data_.append('\0');
      attr_.push_back(0);
    }
    const uint8_t b = uint8_t(data_.at(caret_));
    data_[caret_] = char(low_nibble_ ? (b & 0xF0) | d : (d << 4) | (b & 0x0F));
    MarkChanged(caret_, 1);
    if (low_nibble_) {
      ++caret_;
      low_nibble_ = false;
    } else {
      low_nibble_ = true;
    }
  }
  has_sel_ = false;
  const bool low = low_nibble_;
  ContentChanged(true);
  low_nibble_ = low;
  ScrollToCaret();
  SelectionChanged();
  return true;
}

// ---- appearance ----

void HexEditor::SetBytesPerRow(int n) {
  bytes_per_row_ = std::clamp(n, 1, 256);
  UpdateScrollBars();
  Invalidate();
}

void HexEditor::SetOffsetPrefix(const QString& p) {
  offset_prefix_ = p;
  UpdateScrollBars();
  Invalidate();
}

void HexEditor::SetGutterWidth(int px) {
  gutter_width_ = std::max(0, px);
  UpdateScrollBars();
  Invalidate();
}

void HexEditor::SetGridLines(bool v) {
  grid_lines_ = v;
  Invalidate();
}

void HexEditor::SetRuler(bool v) {
  ruler_ = v;
  UpdateScrollBars();
  Invalidate();
}

void HexEditor::SetRunColor(int run, const QColor& c) {
  if (run >= 0 && run < 8) run_colors_[run] = c;
  Invalidate();
}

QColor HexEditor::RunColor(int run) const {
  return run >= 0 && run < 8 ? run_colors_[run] : QColor();
}

int HexEditor::OffsetDigits() const {
  uint32_t last = uint32_t(std::max(0, Rows() - 1)) * uint32_t(bytes_per_row_);
  int digits = 1;
  while (last >>= 4) ++digits;
  return digits;
}

HexEditor::Metrics HexEditor::Measure() const {
  const QFontMetrics fm(View()->viewport()->font());
  Metrics m;
  m.cw = std::max(1, fm.horizontalAdvance(QLatin1Char('0')));
  m.lh = fm.height() + 2;
  m.ruler_h = ruler_ ? m.lh : 0;
  m.gutter = gutter_width_ > 0 ? gutter_width_
                               : (int(offset_prefix_.size()) + OffsetDigits() + 1) * m.cw;
  m.hex_x = m.gutter + m.cw / 2 + m.cw / 2;
  m.char_x = 0;
  m.char_x = HexX(m, bytes_per_row_) + m.cw;
  m.width = m.char_x + bytes_per_row_ * m.cw + m.cw;
  return m;
}

int HexEditor::HexX(const Metrics& m, int col) const { return m.hex_x + col * 3 * m.cw + (col / 8) * m.cw; }

int HexEditor::Rows() const { return DataSize() / bytes_per_row_ + 1; }

int HexEditor::TopRow() const { return View()->verticalScrollBar()->value(); }

void HexEditor::SetTopRow(int row) {
  View()->verticalScrollBar()->setValue(std::max(0, row));
  View()->viewport()->update();
}

int HexEditor::VisibleRows() const {
  const Metrics m = Measure();
  return std::max(1, (View()->viewport()->height() - m.ruler_h) / m.lh);
}

void HexEditor::UpdateScrollBars() {
  const Metrics m = Measure();
  QScrollBar* v = View()->verticalScrollBar();
  const int vis = VisibleRows();
  v->setRange(0, std::max(0, Rows() - vis));
  v->setPageStep(vis);
  v->setSingleStep(1);
  QScrollBar* h = View()->horizontalScrollBar();
  h->setRange(0, std::max(0, m.width - View()->viewport()->width()));
  h->setPageStep(View()->viewport()->width());
  h->setSingleStep(m.cw);
}

void HexEditor::ScrollToCaret() {
  const int row = caret_ / bytes_per_row_;
  const int top = TopRow(), vis = VisibleRows();
  if (row < top) SetTopRow(row);
  else if (row >= top + vis) SetTopRow(row - vis + 1);
}

void HexEditor::ScrollToEnd() { SetTopRow(Rows() - VisibleRows()); }

QRect HexEditor::CellRect(int index, bool char_part) const {
  const Metrics m = Measure();
  const int row = index / bytes_per_row_, col = index % bytes_per_row_;
  const int y = m.ruler_h + (row - TopRow()) * m.lh;
  const int hs = View()->horizontalScrollBar()->value();
  if (char_part) return QRect(m.char_x + col * m.cw - hs, y, m.cw, m.lh);
  return QRect(HexX(m, col) - hs, y, 2 * m.cw, m.lh);
}

int HexEditor::ByteAt(QPoint pos, bool* char_part) const {
  const Metrics m = Measure();
  if (pos.y() < m.ruler_h) return -1;
  const int row = TopRow() + (pos.y() - m.ruler_h) / m.lh;
  const int x = pos.x() + View()->horizontalScrollBar()->value();
  int col = -1;
  bool in_char = false;
  if (x >= m.char_x && x < m.char_x + bytes_per_row_ * m.cw) {
    col = (x - m.char_x) / m.cw;
    in_char = true;
  } else if (x >= m.hex_x - m.cw / 2 && x < HexX(m, bytes_per_row_)) {
    for (int c = bytes_per_row_ - 1; c >= 0; --c)
      if (x >= HexX(m, c) - m.cw / 2) {
        col = c;
        break;
      }
  }
  if (col < 0) return -1;
  const int index = row * bytes_per_row_ + col;
  if (index > DataSize()) return -1;
  if (char_part) *char_part = in_char;
  return index;
}

// ---- painting and input ----

void HexEditor::PaintView(QPainter& p, const QRect& area) {
  QWidget* vp = View()->viewport();
  const Metrics m = Measure();
  const QPalette& pal = vp->palette();
  const int hs = View()->horizontalScrollBar()->value();
  const int top = TopRow();
  const int n = DataSize();
  p.fillRect(area, Color() == clWindow ? pal.color(QPalette::Base) : ToQColor(Color()));
  p.setFont(vp->font());
  const QColor grid = pal.color(QPalette::Mid).lighter(130);
  const QColor gutter_bg = pal.color(QPalette::AlternateBase);
  const QColor text = pal.color(QPalette::Text);
  const QColor changed_bg(255, 244, 214), changed_fg(128, 0, 0);
  const QColor sel_bg = pal.color(QPalette::Highlight), sel_fg = pal.color(QPalette::HighlightedText);
  const int lo = has_sel_ ? std::min(sel_a_, sel_b_) : -1;
  const int hi = has_sel_ ? std::max(sel_a_, sel_b_) : -2;
  const int digits = OffsetDigits();

  // Offset column.
  p.fillRect(QRect(0, m.ruler_h, m.gutter - hs, vp->height()), gutter_bg);
  const int rows_vis = (vp->height() - m.ruler_h) / m.lh + 1;
  if (!cells_) cells_ = std::make_unique<CellTexts>();
  CellTexts& cells = *cells_;
  cells.Prepare(vp->font());
  const int ascent_pad = (m.lh - QFontMetrics(vp->font()).height()) / 2;
  for (int r = top; r < top + rows_vis && r < Rows(); ++r) {
    const int y = m.ruler_h + (r - top) * m.lh;
    const int text_y = y + ascent_pad;
    const int first = r * bytes_per_row_;
    if (first > n || (first == n && n > 0 && caret_ < n)) break;
    p.setPen(pal.color(QPalette::Dark));
    p.drawText(QRect(m.cw / 2 - hs, y, m.gutter, m.lh), Qt::AlignVCenter | Qt::AlignLeft,
               offset_prefix_ + QString::number(first, 16).toUpper().rightJustified(digits, '0'));
    for (int col = 0; col < bytes_per_row_; ++col) {
      const int i = first + col;
      if (i >= n) break;
      const QRect hr(HexX(m, col) - hs, y, 2 * m.cw, m.lh);
      const QRect cr(m.char_x + col * m.cw - hs, y, m.cw, m.lh);
      if (OnDrawCell) {
        OnDrawCell(this, p, i, hr, false);
        OnDrawCell(this, p, i, cr, true);
      }
      const uint8_t a = attr_[size_t(i)];
      const bool sel = i >= lo && i <= hi;
      QColor fg = text;
      if (sel) {
        p.fillRect(hr.adjusted(0, 0, col + 1 < bytes_per_row_ && i < hi ? m.cw : 0, 0), sel_bg);
        p.fillRect(cr, sel_bg);
        fg = sel_fg;
      } else if (a & kChanged) {
        p.fillRect(hr, changed_bg);
        p.fillRect(cr, changed_bg);
        fg = changed_fg;
      } else if (const QColor& rc = run_colors_[(a >> 1) & 7]; rc.isValid()) {
        fg = rc;
      }
      p.setPen(fg);
      const uint8_t b = uint8_t(data_.at(i));
      p.drawStaticText(hr.x(), text_y, cells.hex[b]);
      p.drawStaticText(cr.x(), text_y + 0, cells.chars[b]);
    }
    if (grid_lines_) {
      p.setPen(grid);
      p.drawLine(m.gutter - hs, y + m.lh - 1, m.width - hs, y + m.lh - 1);
    }
  }
  if (grid_lines_) {
    p.setPen(grid);
    for (int col = 8; col < bytes_per_row_; col += 8) {
      const int x = HexX(m, col) - m.cw - hs;
      p.drawLine(x, m.ruler_h, x, vp->height());
    }
    p.drawLine(m.char_x - m.cw / 2 - hs, m.ruler_h, m.char_x - m.cw / 2 - hs, vp->height());
  }
  // Ruler.
  if (ruler_) {
    p.fillRect(QRect(0, 0, vp->width(), m.ruler_h), pal.color(QPalette::Button));
    p.setPen(pal.color(QPalette::ButtonText));
    for (int col = 0; col < bytes_per_row_; ++col) {
      p.drawText(QRect(HexX(m, col) - hs, 0, 2 * m.cw, m.lh), Qt::AlignCenter,
                 QString::number(col, 16).toUpper().rightJustified(2, '0'));
      p.drawText(QRect(m.char_x + col * m.cw - hs, 0, m.cw, m.lh), Qt::AlignCenter,
                 QString::number(col % 16, 16).toUpper());
    }
  }
  // Caret: a block in the active column, a frame in the other.
  const int crow = caret_ / bytes_per_row_;
  if (crow >= top && crow < top + rows_vis) {
    const QRect hr = CellRect(caret_, false), cr = CellRect(caret_, true);
    const QRect nib(hr.x() + (low_nibble_ ? m.cw : 0), hr.y(), m.cw, hr.height());
    p.setPen(QPen(text, 1));
    p.setBrush(Qt::NoBrush);
    if (char_part_) {
      p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
      p.fillRect(cr, Qt::white);
      p.setCompositionMode(QPainter::CompositionMode_SourceOver);
      p.drawRect(hr.adjusted(0, 0, -1, -1));
    } else {
      p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
      p.fillRect(nib, Qt::white);
      p.setCompositionMode(QPainter::CompositionMode_SourceOver);
      p.drawRect(cr.adjusted(0, 0, -1, -1));
    }
  }
}

bool HexEditor::KeyPress(QKeyEvent* e) {
  const bool shift = e->modifiers() & Qt::ShiftModifier;
  const bool ctrl = e->modifiers() & Qt::ControlModifier;
  const int bpr = bytes_per_row_;
  switch (e->key()) {
    case Qt::Key_Left: MoveCaret(caret_ - 1, shift); return true;
    case Qt::Key_Right: MoveCaret(caret_ + 1, shift); return true;
    case Qt::Key_Up: MoveCaret(caret_ - bpr, shift); return true;
    case Qt::Key_Down: MoveCaret(caret_ + bpr, shift); return true;
    case Qt::Key_PageUp: MoveCaret(caret_ - bpr * VisibleRows(), shift); return true;
    case Qt::Key_PageDown: MoveCaret(caret_ + bpr * VisibleRows(), shift); return true;
    case Qt::Key_Home: MoveCaret(ctrl ? 0 : caret_ - caret_ % bpr, shift); return true;
    case Qt::Key_End:
      MoveCaret(ctrl ? DataSize() : std::min(DataSize(), caret_ - caret_ % bpr + bpr - 1), shift);
      return true;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: SetInCharPart(!char_part_); return true;
    case Qt::Key_Delete:
    case Qt::Key_Backspace: DeleteSelection(); return true;
    default: break;
  }
  if (ctrl) {
    switch (e->key()) {
      case Qt::Key_A: SelectAll(); return true;
      case Qt::Key_C:
      case Qt::Key_Insert: CopyHexToClipboard(); return true;
      case Qt::Key_V: Paste(QApplication::clipboard()->text()); return true;
      default: return false;
    }
  }
  const QString t = e->text();
  if (t.isEmpty() || t.at(0).unicode() < 0x20) return false;
  TypeChar(t.at(0));
  return true;
}

void HexEditor::MousePress(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  bool in_char = false;
  const int i = ByteAt(e->position().toPoint(), &in_char);
  if (i < 0) return;
  char_part_ = in_char;
  const bool extend = e->modifiers() & Qt::ShiftModifier;
  MoveCaret(i, extend);
  mouse_selecting_ = true;
  mouse_anchor_ = extend && has_sel_ ? sel_a_ : i;
}

void HexEditor::MouseMove(QMouseEvent* e) {
  if (!mouse_selecting_ || !(e->buttons() & Qt::LeftButton)) {
    mouse_selecting_ = false;
    return;
  }
  const int i = ByteAt(e->position().toPoint());
  const int n = DataSize();
  if (i < 0 || n == 0) return;
  const int b = std::min(i, n - 1);
  const int a = std::min(mouse_anchor_, n - 1);
  if (has_sel_ && sel_a_ == a && sel_b_ == b) return;
  has_sel_ = a != b || caret_ != i;
  sel_a_ = a;
  sel_b_ = b;
  caret_ = i;
  low_nibble_ = false;
  ScrollToCaret();
  SelectionChanged();
}

const PropList& HexEditor::HexEditorProps() {
  static const PropList props = Inherit(
      Control::ControlProps(),
      {
          IntProp<HexEditor>("BytesPerRow", &HexEditor::BytesPerRow, &HexEditor::SetBytesPerRow),
          BoolProp<HexEditor>("ReadOnlyView", &HexEditor::ReadOnly, &HexEditor::SetReadOnly),
          BoolProp<HexEditor>("GridLines", &HexEditor::GridLines, &HexEditor::SetGridLines),
          BoolProp<HexEditor>("Ruler", &HexEditor::Ruler, &HexEditor::SetRuler),
          StringProp<HexEditor>("OffsetPrefix", &HexEditor::OffsetPrefix,
                                &HexEditor::SetOffsetPrefix),
          IntProp<HexEditor>("GutterWidth", &HexEditor::GutterWidth, &HexEditor::SetGutterWidth),
          IntProp<HexEditor>("DataSize", &HexEditor::DataSize, &HexEditor::SetDataSize),
          EventProp<HexEditor>("OnChange", EventSig::Notify, &HexEditor::OnChange),
      });
  return props;
}

}  // namespace plat
