#include "platform/ui/text_view.h"

#include <QPlainTextDocumentLayout>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <tuple>
#include <vector>

namespace plat {

namespace {

// The view follows the document at most this often while data stream in.
constexpr int kCatchUpMs = 20;
// However long the view takes, it follows at least this often.
constexpr int kMaxCatchUpGapMs = 250;

QString normalise_breaks(const QString& text) {
  QString t = text;
  t.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  t.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return t;
}

// One edit block: the cursor does not lay the line out again to place itself.
void Insert(QTextCursor& c, const QString& text, const QTextCharFormat* format) {
  c.beginEditBlock();
  if (format) c.insertText(text, *format);
  else c.insertText(text);
  c.endEditBlock();
}

// Removes the document's first end characters in one edit block: the cursor
// does not lay out the new first line to place itself afterwards.
void RemoveHead(QTextDocument* d, int end) {
  if (end <= 0) return;
  QTextCursor c(d);
  c.beginEditBlock();
  c.setPosition(end, QTextCursor::KeepAnchor);
  c.removeSelectedText();
  c.endEditBlock();
}

}  // namespace

// The layout of the data views. It hears of every edit at once but passes the
// edits on to the plain-text layout (which then lays out the changed lines,
// the view measures its scroll range, scrolls and repaints) only when the view
// catches up, at most every kCatchUpMs: a stream of appends costs its text,
// not a layout of the open line, a scroll and a paint per append. Until then
// the changed lines are only marked to be laid out when next drawn or measured.
class TextView::Layout : public QPlainTextDocumentLayout {
 public:
  explicit Layout(QTextDocument* d) : QPlainTextDocumentLayout(d) {}
  std::function<void()> OnEdit;
  // Called for a line before it is measured or drawn.
  std::function<void(const QTextBlock&)> BeforeShow;

  QRectF blockBoundingRect(const QTextBlock& block) const override {
    if (BeforeShow && block.isValid()) BeforeShow(block);
    return QPlainTextDocumentLayout::blockBoundingRect(block);
  }

  bool Pending() const { return from_ >= 0; }
  void CatchUp() {
    if (from_ < 0) return;
    const int end = document()->characterCount();
    const int from = std::min(from_, end - 1);
    from_ = -1;
    // Everything from the first changed position to the end changed.
    QPlainTextDocumentLayout::documentChanged(from, 0, end - from);
  }

 protected:
  void documentChanged(int from, int, int added) override {
    QTextDocument* d = document();
    from_ = from_ < 0 ? from : std::min(from_, from);
    for (QTextBlock b = d->findBlock(from); b.isValid() && b.position() <= from + added;
         b = b.next())
      b.clearLayout();
    if (OnEdit) OnEdit();
  }

 private:
  int from_ = -1;  // the first position changed since the last catch-up
};

TextView::TextView(Component* owner) : Memo(owner) {
  QPlainTextEdit* v = View();
  auto* doc = new QTextDocument(v);
  layout_ = new Layout(doc);
  doc->setDocumentLayout(layout_);
  v->setDocument(doc);
  layout_->OnEdit = [this] { ScheduleCatchUp(); };
  catch_up_timer_ = std::make_unique<QTimer>();
  catch_up_timer_->setSingleShot(true);
  // Driven by the timer, the view follows the document in one pass of the
  // event loop and paints in the next, so neither holds the loop for both.
  QObject::connect(catch_up_timer_.get(), &QTimer::timeout, [this] {
    QWidget* port = View()->viewport();
    // Held until the paint, so the window does not paint the view meanwhile.
    const bool hold = !paint_timer_->isActive() && updating_ == 0 && port->updatesEnabled();
    if (hold) port->setUpdatesEnabled(false);
    if (FollowDocument()) {
      updates_held_ = updates_held_ || hold;
      paint_timer_->start(0);
    } else if (hold) {
      port->setUpdatesEnabled(true);
    }
  });
  paint_timer_ = std::make_unique<QTimer>();
  paint_timer_->setSingleShot(true);
  QObject::connect(paint_timer_.get(), &QTimer::timeout, [this] { Paint(); });
  v->setReadOnly(true);
  v->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  v->setUndoRedoEnabled(false);
  // Unhinted glyphs: hinting the outlines of every new CJK glyph is most of
  // what drawing a screen of arbitrary received bytes costs.
  QFont font = MonospaceFont();
  font.setHintingPreference(QFont::PreferNoHinting);
  v->setFont(font);
  v->document()->setUndoRedoEnabled(false);
  SetWordWrap(false);
  SetScrollBars(ssBoth);
  v->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  v->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  end_ = std::make_unique<QTextCursor>(v->document());
}

TextView::~TextView() {
  if (batch_cursor_) batch_cursor_->endEditBlock();
  batch_cursor_.reset();
  layout_->OnEdit = nullptr;
  layout_->BeforeShow = nullptr;
  catch_up_timer_.reset();
  paint_timer_.reset();
  end_.reset();
}

void TextView::SetBeforeShow(std::function<void(const QTextBlock&)> f) {
  layout_->BeforeShow = std::move(f);
}

void TextView::ScheduleCatchUp() {
  // A paint that is due schedules the next catch-up itself.
  if (catch_up_timer_->isActive() || paint_timer_->isActive()) return;
  // Leave the data at least twice the time the view took last time.
  const qint64 gap = std::max<qint64>(kCatchUpMs, 2 * catch_up_cost_ms_);
  const qint64 since = last_catch_up_.isValid() ? last_catch_up_.elapsed() : gap;
  catch_up_timer_->start(int(std::clamp<qint64>(gap - since, 0, gap)));
}

void TextView::CatchUp() {
  catch_up_timer_->stop();
  const bool followed = FollowDocument();
  if (followed || paint_timer_->isActive()) Paint();
}

bool TextView::FollowDocument() {
  catch_up_timer_->stop();
  if (!layout_->Pending() && !caret_to_end_ && !scroll_to_end_) return false;
  QElapsedTimer cost;
  cost.start();
  layout_->CatchUp();
  QPlainTextEdit* v = View();
  if (caret_to_end_) {
    caret_to_end_ = false;
    QTextCursor c = v->textCursor();
    c.movePosition(QTextCursor::End);
    v->setTextCursor(c);
  }
  if (scroll_to_end_) {
    scroll_to_end_ = false;
    QScrollBar* b = v->verticalScrollBar();
    b->setValue(b->maximum());
  }
  follow_cost_ms_ += cost.elapsed();
  return true;
}

void TextView::Paint() {
  paint_timer_->stop();
  QElapsedTimer cost;
  cost.start();
  if (updates_held_) {
    updates_held_ = false;
    if (updating_ == 0) View()->viewport()->setUpdatesEnabled(true);
  }
  // Painting is part of the cost: it is done here, not left to the window.
  View()->viewport()->repaint();
  catch_up_cost_ms_ = std::min<qint64>(follow_cost_ms_ + cost.elapsed(), kMaxCatchUpGapMs);
  follow_cost_ms_ = 0;
  last_catch_up_.start();
  if (layout_->Pending() || caret_to_end_ || scroll_to_end_) ScheduleCatchUp();
}

QTextCursor& TextView::EndCursor() {
  // Appends keep the cursor at the end; moving it would lay the last line out.
  if (!end_->atEnd()) end_->movePosition(QTextCursor::End);
  return *end_;
}

bool TextView::Empty() const { return View()->document()->isEmpty(); }

QString TextView::LastLine() const { return View()->document()->lastBlock().text(); }

int TextView::LastLineLength() const { return View()->document()->lastBlock().length() - 1; }

int TextView::CharCount() const { return View()->document()->characterCount() - 1; }

void TextView::SetMaxChars(int n) {
  max_chars_ = std::max(0, n);
  TrimChars();
}

void TextView::TrimChars() {
  if (max_chars_ <= 0) return;
  QTextDocument* d = View()->document();
  const int total = d->characterCount() - 1;
  if (total <= max_chars_) return;
  // Keep at most three quarters of the limit, from the start of a line.
  const int cut = total - (max_chars_ - max_chars_ / 4);
  const QTextBlock b = d->findBlock(cut);
  int keep_from = cut;
  if (b.position() != cut) {
    const QTextBlock next = b.next();
    if (next.isValid()) keep_from = next.position();
    else if (d->characterAt(keep_from).isLowSurrogate()) ++keep_from;  // head of the last line
  }
  RemoveHead(d, keep_from);
}

int TextView::InsertBounded(const QString& text, const QTextCharFormat* format) {
  QTextCursor& c = EndCursor();
  const int keep = max_chars_ - max_chars_ / 4;
  if (max_chars_ <= 0 || text.size() <= max_chars_) {
    Insert(c, text, format);
    TrimChars();
    return std::min(int(text.size()), CharCount());
  }
  // The text alone passes the limit: what the trim would keep of it replaces
  // everything, without inserting the rest first.
  qsizetype from = text.size() - keep;
  if (text.at(from - 1) != QLatin1Char('\n')) {
    const qsizetype next = text.indexOf(QLatin1Char('\n'), from);
    if (next >= 0) from = next + 1;
    else if (text.at(from).isLowSurrogate()) ++from;  // head of the last line
  }
  c.beginEditBlock();
  c.movePosition(QTextCursor::Start, QTextCursor::KeepAnchor);
  c.removeSelectedText();
  if (format) c.insertText(text.mid(from), *format);
  else c.insertText(text.mid(from));
  c.endEditBlock();
  return int(text.size() - from);
}

TextView::Inserted TextView::InsertAtEnd(const QString& text, const QTextCharFormat* format,
                                         std::vector<int>* marks) {
  if (text.isEmpty()) return {};
  if (max_line_length_ <= 0) {
    const int kept = InsertBounded(text, format);
    return {int(text.size()), kept};
  }
  // Break lines that would pass the limit; marks move with their characters.
  int line_len = LastLineLength();
  {
    // Most appends break no line: the text goes in as it is.
    int len = line_len;
    bool breaks = false;
    for (const QChar ch : text) {
      if (ch == QLatin1Char('\n')) {
        len = 0;
      } else if (len >= max_line_length_) {
        breaks = true;
        break;
      } else {
        ++len;
      }
    }
    if (!breaks) {
      const int kept = InsertBounded(text, format);
      return {int(text.size()), kept};
    }
  }
  QString out;
  out.reserve(text.size() + text.size() / max_line_length_ + 1);
  size_t next_mark = 0;
  const auto place_marks = [&](qsizetype i) {
    if (!marks) return;
    while (next_mark < marks->size() && (*marks)[next_mark] <= i)
      (*marks)[next_mark++] = int(out.size());
  };
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar ch = text.at(i);
    place_marks(i);
    if (ch == '\n') {
      line_len = 0;
    } else if (line_len >= max_line_length_) {
      out += QLatin1Char('\n');
      line_len = 1;
    } else {
      ++line_len;
    }
    out += ch;
  }
  place_marks(text.size());
  const int kept = InsertBounded(out, format);
  return {int(out.size()), kept};
}

void TextView::AddLine(const QString& text) {
  const QString t = normalise_breaks(text);
  cr_open_ = false;
  if (Empty()) InsertAtEnd(t);
  else InsertAtEnd(QStringLiteral("\n") + t);
}

QString TextView::StreamBreaks(const QString& text) {
  QString t = normalise_breaks(text);
  // A CR LF split between two appends is one line break.
  if (cr_open_ && text.startsWith(QLatin1Char('\n')) && !Empty() && LastLineLength() == 0)
    t.remove(0, 1);
  if (!text.isEmpty()) cr_open_ = text.endsWith(QLatin1Char('\r'));
  return t;
}

void TextView::AppendText(const QString& text) { InsertAtEnd(StreamBreaks(text)); }

void TextView::DeleteFirstLines(int n) {
  if (n <= 0) return;
  QTextDocument* d = View()->document();
  RemoveHead(d, n >= d->blockCount() ? d->characterCount() - 1
                                     : d->findBlockByNumber(n).position());
}

void TextView::TrimLines(int max_lines, int keep) {
  const int n = LineCount();
  if (n > max_lines) DeleteFirstLines(n - std::max(0, keep));
}

void TextView::SetMaxLines(int n) { View()->document()->setMaximumBlockCount(std::max(0, n)); }

void TextView::ScrollToEnd() {
  scroll_to_end_ = true;
  ScheduleCatchUp();
}

int TextView::TopLine() const {
  const_cast<TextView*>(this)->CatchUp();
  return View()->verticalScrollBar()->value();
}

void TextView::SetTopLine(int line) {
  CatchUp();
  View()->verticalScrollBar()->setValue(std::max(0, line));
}

int TextView::VisibleLineCount() const {
  const int h = View()->fontMetrics().lineSpacing();
  return h > 0 ? View()->viewport()->height() / h : 0;
}

void TextView::CaretToEnd() {
  caret_to_end_ = true;
  ScheduleCatchUp();
}

void TextView::BeginUpdate() {
  if (updating_++ == 0 && !updates_held_) View()->viewport()->setUpdatesEnabled(false);
}

void TextView::EndUpdate() {
  if (updating_ > 0 && --updating_ == 0 && !updates_held_) {
    View()->viewport()->setUpdatesEnabled(true);
    View()->viewport()->update();
  }
}

void TextView::BeginBatch() {
  if (batch_++ == 0) {
    batch_cursor_ = std::make_unique<QTextCursor>(View()->document());
    batch_cursor_->beginEditBlock();
  }
}

void TextView::EndBatch() {
  if (batch_ > 0 && --batch_ == 0) {
    batch_cursor_->endEditBlock();
    batch_cursor_.reset();
  }
}

// ---- EscapeView ----

namespace {

// The colour runs of one line, in column order; applied: its layout has them.
struct LineColours : QTextBlockUserData {
  std::vector<EscapeView::Colours> runs;
  bool applied = false;
};

}  // namespace

EscapeView::EscapeView(Component* owner) : TextView(owner) {
  // A line gets its formats when it is shown: most lines of a fast stream
  // never are.
  SetBeforeShow([this](const QTextBlock& b) { ApplyColours(b); });
}

EscapeView::~EscapeView() { SetBeforeShow(nullptr); }

const QTextCharFormat& EscapeView::FormatOf(const QColor& fg, const QColor& bg) {
  // A view uses a handful of colour pairs: their formats are made once.
  for (const auto& [f_fg, f_bg, f] : formats_)
    if (f_fg == fg && f_bg == bg) return f;
  QTextCharFormat f;
  if (fg.isValid()) f.setForeground(fg);
  if (bg.isValid()) f.setBackground(bg);
  if (formats_.size() >= 64) formats_.clear();
  formats_.emplace_back(fg, bg, f);
  return std::get<2>(formats_.back());
}

void EscapeView::ApplyColours(const QTextBlock& b) {
  // The layout of a line keeps its formats when its text grows or its layout
  // is redone; a line whose runs changed gets them again.
  auto* data = static_cast<LineColours*>(b.userData());
  if (!data || data->applied) return;
  data->applied = true;
  QList<QTextLayout::FormatRange> ranges;
  ranges.reserve(qsizetype(data->runs.size()));
  for (const Colours& r : data->runs)
    ranges.append({r.start, r.length, FormatOf(r.foreground, r.background)});
  b.layout()->setFormats(ranges);
}

void EscapeView::ColourSpans(const std::vector<Span>& spans) {
  if (spans.empty()) return;
  // One walk over the lines for all spans, in order.
  QTextBlock b = View()->document()->findBlock(std::max(0, spans.front().from));
  int pos = b.position();
  for (const Span& sp : spans) {
    const int from = std::max(0, sp.from);
    while (b.isValid() && pos + b.length() <= from) {
      pos += b.length();
      b = b.next();
    }
    int at = pos;
    for (QTextBlock c = b; c.isValid() && at < sp.to; at += c.length(), c = c.next()) {
      const int begin = std::max(from, at) - at;
      const int length = std::min(sp.to - at, c.length() - 1) - begin;
      auto* data = static_cast<LineColours*>(c.userData());
      if (!data) {
        if (!sp.foreground.isValid() && !sp.background.isValid()) continue;
        data = new LineColours;
        c.setUserData(data);
      }
      data->applied = false;
      // Runs of text that is no longer there (a line that lost its head).
      std::vector<Colours>& runs = data->runs;
      while (!runs.empty() && runs.back().start >= begin) runs.pop_back();
      if (!runs.empty() && runs.back().start + runs.back().length > begin)
        runs.back().length = begin - runs.back().start;
      if (length <= 0 || (!sp.foreground.isValid() && !sp.background.isValid())) continue;
      if (!runs.empty() && runs.back().start + runs.back().length == begin &&
          runs.back().foreground == sp.foreground && runs.back().background == sp.background)
        runs.back().length += length;
      else
        runs.push_back({begin, length, sp.foreground, sp.background});
    }
  }
}

TextView::Inserted EscapeView::InsertAtEnd(const QString& text, const QTextCharFormat* format,
                                           std::vector<int>* marks) {
  // The colours are recorded before the document reports the change; a line
  // takes them when it is first shown.
  BeginBatch();
  const Inserted r = TextView::InsertAtEnd(text, format, marks);
  const int end = CharCount();
  ColourSpans({{end - r.kept, end, foreground_, background_}});
  EndBatch();
  return r;
}

void EscapeView::AppendRun(const QString& text, const QColor& fg, const QColor& bg) {
  if (fg.isValid()) foreground_ = fg;
  if (bg.isValid()) background_ = bg;
  InsertAtEnd(StreamBreaks(text));
}

void EscapeView::AppendRuns(const std::vector<Run>& runs) {
  QString all;
  std::vector<Segment> segments;
  segments.reserve(runs.size());
  for (const Run& r : runs) {
    all += r.text;
    segments.push_back({int(all.size()), r.foreground, r.background});
  }
  AppendSegments(all, segments);
}

void EscapeView::AppendSegments(const QString& all, const std::vector<Segment>& segments) {
  if (all.contains(QLatin1Char('\r'))) {
    // Line ends that may join across runs: one run at a time.
    int from = 0;
    for (const Segment& sg : segments) {
      AppendRun(all.mid(from, sg.end - from), sg.foreground, sg.background);
      from = sg.end;
    }
    return;
  }
  // Where each run ends in all, and its colours.
  std::vector<int> ends;
  std::vector<Span> spans;
  ends.reserve(segments.size());
  spans.reserve(segments.size());
  for (const Segment& sg : segments) {
    if (sg.foreground.isValid()) foreground_ = sg.foreground;
    if (sg.background.isValid()) background_ = sg.background;
    ends.push_back(sg.end);
    spans.push_back({0, 0, foreground_, background_});
  }
  const QString text = StreamBreaks(all);
  const int dropped = int(all.size() - text.size());  // a line feed that closed a CR
  for (int& e : ends) e = std::max(0, e - dropped);
  BeginBatch();
  const Inserted r = TextView::InsertAtEnd(text, nullptr, &ends);
  // What the document holds of the insertion: its last r.kept characters.
  const int end = CharCount();
  const int first = r.length - r.kept;
  int start = 0;
  for (size_t k = 0; k < ends.size(); ++k) {
    spans[k].from = end - (r.length - std::max(start, first));
    spans[k].to = end - (r.length - std::max(ends[k], first));
    start = ends[k];
  }
  ColourSpans(spans);
  EndBatch();
}

void EscapeView::AddRun(const QString& text, const QColor& fg, const QColor& bg) {
  if (!Empty()) AppendRun(QStringLiteral("\n"), QColor(), QColor());
  AppendRun(text, fg, bg);
}

const EscapeView::Colours* EscapeView::ColoursAt(int line, int column) const {
  const QTextBlock b = View()->document()->findBlockByNumber(line);
  if (!b.isValid() || column < 0 || column >= b.length() - 1) return nullptr;
  const auto* data = static_cast<const LineColours*>(b.userData());
  if (!data) return nullptr;
  for (const Colours& r : data->runs)
    if (column >= r.start && column < r.start + r.length) return &r;
  return nullptr;
}

QColor EscapeView::BackgroundAt(int line, int column) const {
  const Colours* c = ColoursAt(line, column);
  return c ? c->background : QColor();
}

QColor EscapeView::ForegroundAt(int line, int column) const {
  const Colours* c = ColoursAt(line, column);
  return c ? c->foreground : QColor();
}

}  // namespace plat
