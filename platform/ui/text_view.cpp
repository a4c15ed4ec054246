#include "platform/ui/text_view.h"

#include <QPlainTextDocumentLayout>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <algorithm>
#include <functional>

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
  QObject::connect(catch_up_timer_.get(), &QTimer::timeout, [this] { CatchUp(); });
  v->setReadOnly(true);
  v->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  v->setUndoRedoEnabled(false);
  v->setFont(MonospaceFont());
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
  catch_up_timer_.reset();
  end_.reset();
}

void TextView::ScheduleCatchUp() {
  if (catch_up_timer_->isActive()) return;
  // Leave the data at least as much time as the view took last time.
  const qint64 gap = std::max<qint64>(kCatchUpMs, catch_up_cost_ms_);
  const qint64 since = last_catch_up_.isValid() ? last_catch_up_.elapsed() : gap;
  catch_up_timer_->start(int(std::clamp<qint64>(gap - since, 0, gap)));
}

void TextView::CatchUp() {
  catch_up_timer_->stop();
  if (!layout_->Pending() && !caret_to_end_ && !scroll_to_end_) return;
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
  // Painting is part of the cost: do it now.
  v->viewport()->repaint();
  catch_up_cost_ms_ = std::min<qint64>(cost.elapsed(), kMaxCatchUpGapMs);
  last_catch_up_.start();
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
  QTextCursor c(d);
  c.setPosition(keep_from, QTextCursor::KeepAnchor);
  c.removeSelectedText();
}

void TextView::InsertAtEnd(const QString& text, const QTextCharFormat* format) {
  if (text.isEmpty()) return;
  QTextCursor& c = EndCursor();
  if (max_line_length_ <= 0) {
    Insert(c, text, format);
    TrimChars();
    return;
  }
  // Break lines that would pass the limit.
  int line_len = LastLineLength();
  QString out;
  out.reserve(text.size() + text.size() / max_line_length_ + 1);
  for (const QChar ch : text) {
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
  Insert(c, out, format);
  TrimChars();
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
  QTextCursor c(d);
  if (n >= d->blockCount()) c.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
  else c.setPosition(d->findBlockByNumber(n).position(), QTextCursor::KeepAnchor);
  c.removeSelectedText();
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
  if (updating_++ == 0) View()->viewport()->setUpdatesEnabled(false);
}

void TextView::EndUpdate() {
  if (updating_ > 0 && --updating_ == 0) {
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

EscapeView::EscapeView(Component* owner) : TextView(owner) {}

void EscapeView::AppendRun(const QString& text, const QColor& fg, const QColor& bg) {
  QTextCharFormat f = EndCursor().charFormat();
  if (fg.isValid()) f.setForeground(fg);
  if (bg.isValid()) f.setBackground(bg);
  InsertAtEnd(StreamBreaks(text), &f);
}

void EscapeView::AddRun(const QString& text, const QColor& fg, const QColor& bg) {
  if (!Empty()) AppendText(QStringLiteral("\n"));
  AppendRun(text, fg, bg);
}

QColor EscapeView::BackgroundAt(int line, int column) const {
  QTextBlock b = View()->document()->findBlockByNumber(line);
  if (!b.isValid() || column < 0 || column >= b.length() - 1) return QColor();
  QTextCursor c(b);
  c.setPosition(b.position() + column + 1);
  const QBrush br = c.charFormat().background();
  return br.style() == Qt::NoBrush ? QColor() : br.color();
}

QColor EscapeView::ForegroundAt(int line, int column) const {
  QTextBlock b = View()->document()->findBlockByNumber(line);
  if (!b.isValid() || column < 0 || column >= b.length() - 1) return QColor();
  QTextCursor c(b);
  c.setPosition(b.position() + column + 1);
  const QBrush br = c.charFormat().foreground();
  return br.style() == Qt::NoBrush ? QColor() : br.color();
}

}  // namespace plat
