#pragma once
// Read-only text views for data: TextView appends long texts fast and trims
// lines from the top; EscapeView adds runs with their own colours (marked
// bytes, time lines). Both are memos (Lines, Text, selection, clipboard) and
// show a fixed-pitch font. Typing into them reaches OnKeyPress but changes
// nothing while they are read-only.
#include <QColor>

#include "platform/ui/std_ctrls.h"

class QTextCharFormat;
class QTextCursor;

namespace plat {

class TextView : public Memo {
 public:
  explicit TextView(Component* owner = nullptr);
  ~TextView() override;

  // Lines as the memo counts them (a last empty line does not count).
  int LineCount() const { return Lines()->Count(); }
  QString Line(int i) const { return Lines()->Get(i); }
  // The text of the last line of the document, also when it is empty.
  QString LastLine() const;
  int LastLineLength() const { return int(LastLine().size()); }
  bool Empty() const;

  // Adds text as a new line at the end (line breaks in it start further lines).
  void AddLine(const QString& text);
  // Appends text at the very end; its line breaks (CR LF, LF or CR) break lines.
  void AppendText(const QString& text);
  void DeleteFirstLines(int n);
  // When more than max_lines lines are held, deletes lines from the top until
  // keep remain.
  void TrimLines(int max_lines, int keep);
  // A limit on the number of lines kept (0: none); the oldest go first.
  void SetMaxLines(int n);
  // Lines longer than this are broken while appending (0: never). Very long
  // lines make every append slow, so data views set a limit.
  int MaxLineLength() const { return max_line_length_; }
  void SetMaxLineLength(int n) { max_line_length_ = std::max(0, n); }

  void ScrollToEnd();
  int TopLine() const;
  void SetTopLine(int line);
  int VisibleLineCount() const;
  void CaretToEnd();
  // Stops and resumes repainting (nested).
  void BeginUpdate();
  void EndUpdate();

 protected:
  const char* DefaultClassName() const override { return "TMemo"; }
  QTextCursor& EndCursor();
  // Inserts at the end, breaking long lines, in the given format or in the
  // format of the text before.
  void InsertAtEnd(const QString& text, const QTextCharFormat* format = nullptr);

 private:
  std::unique_ptr<QTextCursor> end_;
  int max_line_length_ = 4096;
  int updating_ = 0;
};

class EscapeView : public TextView {
 public:
  explicit EscapeView(Component* owner = nullptr);
  // Appends text with these colours (an invalid colour keeps the one in use).
  void AppendRun(const QString& text, const QColor& foreground, const QColor& background);
  // A new line that starts with text, in these colours.
  void AddRun(const QString& text, const QColor& foreground, const QColor& background);
  // The colours of the character at (line, column), for inspection.
  QColor BackgroundAt(int line, int column) const;
  QColor ForegroundAt(int line, int column) const;
};

}  // namespace plat
