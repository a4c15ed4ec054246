#pragma once
// Collects what one pass of the escape display adds to the escape view and
// writes it as one edit: text of one background in one run, however many
// markers and characters it came from. The line count and the length of the
// last line are known without writing, so the view's limits are applied as
// if every piece had been written at once.
#include <QColor>
#include <QString>
#include <vector>

#include "platform/ui/text_view.h"

namespace commwin {

class EscapeBatch {
 public:
  explicit EscapeBatch(plat::EscapeView* view) : view_(view) {}

  // Appends text (no line breaks) on this background; an invalid colour keeps
  // the one in use.
  void Append(const QString& text, const QColor& background);
  // The same for Latin-1 text (markers, ASCII), without a QString of its own.
  void Append(QLatin1String text, const QColor& background);
  // A new line that starts with text (as EscapeView::AddRun).
  void NewLine(const QString& text, const QColor& background);
  // As the view will count them once written.
  int LineCount();
  int LastLineLength();
  // Writes what is held, then deletes lines from the top.
  void DeleteFirstLines(int n);
  // Writes what is held to the view.
  void Commit();

 private:
  void Sync();
  template <class Text>
  void AppendText(const Text& text, const QColor& background);

  plat::EscapeView* view_;
  QString text_;                                  // of all runs held
  std::vector<plat::EscapeView::Segment> runs_;  // where each ends in it
  bool synced_ = false;
  bool empty_ = true;  // the view with what is held
  int blocks_ = 1;     // lines of the document, a last empty one included
  int line_len_ = 0;   // characters of the last one
};

}  // namespace commwin
