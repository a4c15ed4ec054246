#include "commwin/escape_batch.h"

#include <algorithm>

#include "platform/ui/text_view.h"

namespace commwin {

void EscapeBatch::Sync() {
  if (synced_) return;
  synced_ = true;
  empty_ = view_->Empty();
  line_len_ = view_->LastLineLength();
  blocks_ = view_->LineCount() + (line_len_ == 0 ? 1 : 0);
}

template <class Text>
void EscapeBatch::AppendText(const Text& text, const QColor& background) {
  if (text.isEmpty()) return;
  Sync();
  for (const auto c : text) {
    if (c == QLatin1Char('\n')) {
      ++blocks_;
      line_len_ = 0;
    } else {
      ++line_len_;
    }
  }
  empty_ = false;
  text_ += text;
  // A run without a colour of its own continues the one before.
  if (!runs_.empty() && (!background.isValid() || background == runs_.back().background))
    runs_.back().end = int(text_.size());
  else
    runs_.push_back({int(text_.size()), QColor(), background});
}

void EscapeBatch::Append(const QString& text, const QColor& background) {
  AppendText(text, background);
}

void EscapeBatch::Append(QLatin1String text, const QColor& background) {
  AppendText(text, background);
}

void EscapeBatch::NewLine(const QString& text, const QColor& background) {
  Sync();
  if (!empty_) Append(QStringLiteral("\n"), QColor());
  Append(text, background);
}

int EscapeBatch::LineCount() {
  Sync();
  return std::max(0, blocks_ - (line_len_ == 0 ? 1 : 0));
}

int EscapeBatch::LastLineLength() {
  Sync();
  return line_len_;
}

void EscapeBatch::DeleteFirstLines(int n) {
  Commit();
  view_->DeleteFirstLines(n);
  synced_ = false;
}

void EscapeBatch::Commit() {
  if (runs_.empty()) return;
  view_->AppendSegments(text_, runs_);
  runs_.clear();
  text_.resize(0);  // keeps its room
  // The view may break long lines: count again from what it holds.
  synced_ = false;
}

}  // namespace commwin
