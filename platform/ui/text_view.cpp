#include "platform/ui/text_view.h"

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace plat {

namespace {

QString normalise_breaks(const QString& text) {
  QString t = text;
  t.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  t.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return t;
}

}  // namespace

TextView::TextView(Component* owner) : Memo(owner) {
  QPlainTextEdit* v = View();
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

TextView::~TextView() { end_.reset(); }

QTextCursor& TextView::EndCursor() {
  end_->movePosition(QTextCursor::End);
  return *end_;
}

bool TextView::Empty() const { return View()->document()->isEmpty(); }

QString TextView::LastLine() const { return View()->document()->lastBlock().text(); }

void TextView::InsertAtEnd(const QString& text, const QTextCharFormat* format) {
  if (text.isEmpty()) return;
  QTextCursor& c = EndCursor();
  if (max_line_length_ <= 0) {
    if (format) c.insertText(text, *format);
    else c.insertText(text);
    return;
  }
  // Break lines that would pass the limit.
  int line_len = int(View()->document()->lastBlock().length()) - 1;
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
  if (format) c.insertText(out, *format);
  else c.insertText(out);
}

void TextView::AddLine(const QString& text) {
  const QString t = normalise_breaks(text);
  if (Empty()) InsertAtEnd(t);
  else InsertAtEnd(QStringLiteral("\n") + t);
}

void TextView::AppendText(const QString& text) { InsertAtEnd(normalise_breaks(text)); }

void TextView::DeleteFirstLines(int n) {
  if (n <= 0) return;
  QTextDocument* d = View()->document();
  if (n >= d->blockCount()) {
    View()->clear();
    return;
  }
  QTextCursor c(d);
  c.setPosition(d->findBlockByNumber(n).position(), QTextCursor::KeepAnchor);
  c.removeSelectedText();
}

void TextView::TrimLines(int max_lines, int keep) {
  const int n = LineCount();
  if (n > max_lines) DeleteFirstLines(n - std::max(0, keep));
}

void TextView::SetMaxLines(int n) { View()->document()->setMaximumBlockCount(std::max(0, n)); }

void TextView::ScrollToEnd() {
  QScrollBar* b = View()->verticalScrollBar();
  b->setValue(b->maximum());
}

int TextView::TopLine() const { return View()->verticalScrollBar()->value(); }

void TextView::SetTopLine(int line) { View()->verticalScrollBar()->setValue(std::max(0, line)); }

int TextView::VisibleLineCount() const {
  const int h = View()->fontMetrics().lineSpacing();
  return h > 0 ? View()->viewport()->height() / h : 0;
}

void TextView::CaretToEnd() {
  QTextCursor c = View()->textCursor();
  c.movePosition(QTextCursor::End);
  View()->setTextCursor(c);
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

// ---- EscapeView ----

EscapeView::EscapeView(Component* owner) : TextView(owner) {}

void EscapeView::AppendRun(const QString& text, const QColor& fg, const QColor& bg) {
  QTextCharFormat f = EndCursor().charFormat();
  if (fg.isValid()) f.setForeground(fg);
  if (bg.isValid()) f.setBackground(bg);
  QString t = text;
  t.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  t.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  InsertAtEnd(t, &f);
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
