#pragma once
// Read-only text views for data: TextView appends at the end of its document
// (never rebuilding it), breaks over-long lines and keeps its size bounded by
// lines and by characters, dropping the oldest lines from the top; EscapeView
// adds runs with their own colours (marked bytes, time lines). Both are memos
// (Lines, Text, selection, clipboard) and show a fixed-pitch font. Typing into
// them reaches OnKeyPress but changes nothing while they are read-only.
#include <QColor>
#include <QElapsedTimer>
#include <QTextCharFormat>
#include <functional>
#include <tuple>
#include <vector>

#include "platform/ui/std_ctrls.h"

class QTextBlock;
class QTextCursor;
class QTimer;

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
  // Its length, without copying it.
  int LastLineLength() const;
  // Characters held, line breaks included.
  int CharCount() const;
  bool Empty() const;

  // Adds text as a new line at the end (line breaks in it start further lines).
  void AddLine(const QString& text);
  // Appends text at the very end; its line breaks (CR LF, LF or CR) break lines,
  // also a CR LF split between two appends.
  void AppendText(const QString& text);
  void DeleteFirstLines(int n);
  // When more than max_lines lines are held, deletes lines from the top until
  // keep remain.
  void TrimLines(int max_lines, int keep);
  // A limit on the number of lines kept (0: none); the oldest go first.
  void SetMaxLines(int n);
  // Lines longer than this are broken while appending (0: never). Very long
  // lines are slow to lay out and draw, so data views set a limit.
  int MaxLineLength() const { return max_line_length_; }
  void SetMaxLineLength(int n) { max_line_length_ = std::max(0, n); }
  // A limit on the characters held, line breaks included (0: none). When an
  // append passes it, whole lines are dropped from the top until at most three
  // quarters of it remain; a last line longer than that loses its head. What
  // stays is always the newest text.
  int MaxChars() const { return max_chars_; }
  void SetMaxChars(int n);

  // The view (scroll range, caret, scrolling, painting) follows the document
  // a little later: at the next pass of the event loop, but 20 ms at least
  // after its last catch-up and no sooner than twice what that one took (at
  // most 500 ms), so that a stream of appends costs one catch-up per pass and
  // the view never takes more than about a third of the time; the paint
  // comes at the pass after, so one pass holds the loop for half of it. These
  // two are done then; TopLine and SetTopLine catch up first.
  void ScrollToEnd();
  void CaretToEnd();
  int TopLine() const;
  void SetTopLine(int line);
  int VisibleLineCount() const;
  // Brings the view up to date with the document now.
  void CatchUp();
  // Stops and resumes repainting (nested).
  void BeginUpdate();
  void EndUpdate();
  // Makes the edits between them one edit of the document (nested): each
  // append then costs the insertion of its text alone, the document and the
  // view hear of all of them at EndBatch. The text can be read meanwhile.
  // Open and close a batch within one handler (say, per received chunk).
  void BeginBatch();
  void EndBatch();

 protected:
  const char* DefaultClassName() const override { return "TMemo"; }
  QTextCursor& EndCursor();
  // Inserts at the end, breaking long lines, in the given format or in the
  // format of the text before, then keeps the character limit. The cost is
  // that of the text inserted (and of laying out the last line, which the line
  // length limit bounds).
  // Returns the length inserted (line breaks added included) and how many of
  // those characters the document holds at its end afterwards. marks:
  // positions in text, ascending, moved to the same characters of what was
  // inserted.
  struct Inserted {
    int length = 0;
    int kept = 0;
  };
  virtual Inserted InsertAtEnd(const QString& text, const QTextCharFormat* format = nullptr,
                               std::vector<int>* marks = nullptr);
  // Line breaks of appended text as the document holds them.
  QString StreamBreaks(const QString& text);
  // Called for a line before it is measured or drawn (nullptr: nothing).
  void SetBeforeShow(std::function<void(const QTextBlock&)> f);

 private:
  class Layout;
  void TrimChars();
  int InsertBounded(const QString& text, const QTextCharFormat* format);
  void ScheduleCatchUp();
  // The layout, caret and scroll range follow the document: false when
  // nothing was to follow.
  bool FollowDocument();
  void Paint();

  Layout* layout_ = nullptr;  // owned by the document
  std::unique_ptr<QTextCursor> end_;
  int max_line_length_ = 4096;
  int max_chars_ = 1 << 20;
  int updating_ = 0;
  int batch_ = 0;
  std::unique_ptr<QTextCursor> batch_cursor_;
  bool cr_open_ = false;  // the last append ended with a CR
  std::unique_ptr<QTimer> catch_up_timer_;
  std::unique_ptr<QTimer> paint_timer_;  // the paint after a timed catch-up
  QElapsedTimer last_catch_up_;
  qint64 catch_up_cost_ms_ = 0;
  qint64 follow_cost_ms_ = 0;  // of the catch-up whose paint is due
  bool updates_held_ = false;  // until that paint
  bool caret_to_end_ = false;
  bool scroll_to_end_ = false;
};

// The colours are kept per line beside the text and applied when a line is
// laid out, so a run costs the insertion of its characters, not a format
// fragment of the document.
class EscapeView : public TextView {
 public:
  explicit EscapeView(Component* owner = nullptr);
  ~EscapeView() override;
  // Appends text with these colours (an invalid colour keeps the one in use).
  void AppendRun(const QString& text, const QColor& foreground, const QColor& background);
  // A new line that starts with text, in these colours.
  void AddRun(const QString& text, const QColor& foreground, const QColor& background);
  // Appends several runs as one insertion.
  struct Run {
    QString text;
    QColor foreground, background;
  };
  void AppendRuns(const std::vector<Run>& runs);
  // The same for runs given by where each ends in all.
  struct Segment {
    int end = 0;
    QColor foreground, background;
  };
  void AppendSegments(const QString& all, const std::vector<Segment>& segments);
  // The colours of the character at (line, column), for inspection.
  QColor BackgroundAt(int line, int column) const;
  QColor ForegroundAt(int line, int column) const;

  // A run of colours on a line: columns start to start + length.
  struct Colours {
    int start = 0;
    int length = 0;
    QColor foreground, background;
  };

 protected:
  // Every insertion takes the colours in use.
  Inserted InsertAtEnd(const QString& text, const QTextCharFormat* format = nullptr,
                       std::vector<int>* marks = nullptr) override;

 private:

  // Characters from..to of the document in these colours; spans in order.
  struct Span {
    int from = 0, to = 0;
    QColor foreground, background;
  };
  void ColourSpans(const std::vector<Span>& spans);
  const Colours* ColoursAt(int line, int column) const;

  // Hands the runs of a line to its layout unless it has them.
  void ApplyColours(const QTextBlock& b);
  const QTextCharFormat& FormatOf(const QColor& foreground, const QColor& background);

  QColor foreground_, background_;  // in use
  std::vector<std::tuple<QColor, QColor, QTextCharFormat>> formats_;
};

}  // namespace plat
