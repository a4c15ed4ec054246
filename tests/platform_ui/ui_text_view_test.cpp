// The data text views: appending, trimming and coloured runs.
#include <gtest/gtest.h>

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QElapsedTimer>
#include <QFontMetricsF>
#include <QImage>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>
#include <functional>

#include "platform/ui/text_view.h"
#include "tests/support/paint_counter.h"

using namespace plat;

namespace {

TEST(UiTextView, TrimKeepsTheLastLines) {
  TextView v;
  for (int i = 0; i < 450; ++i) v.AddLine(QString("line %1").arg(i));
  EXPECT_EQ(v.LineCount(), 450);
  v.TrimLines(400, 200);
  EXPECT_EQ(v.LineCount(), 200);
  EXPECT_EQ(v.Line(0), "line 250");
  EXPECT_EQ(v.Line(199), "line 449");
  v.TrimLines(400, 200);  // under the limit: unchanged
  EXPECT_EQ(v.LineCount(), 200);
  v.SetMaxLines(50);
  v.AddLine("last");
  EXPECT_LE(v.LineCount(), 50);
  EXPECT_EQ(v.LastLine(), "last");
}

TEST(UiTextView, AppendBreaksLinesAtEveryKindOfLineEnd) {
  TextView v;
  v.AddLine("first");  // no empty line before the first
  v.AppendText(" tail\r\nA\nB\rC");
  v.AppendText("D\r\n");
  EXPECT_EQ(v.Text(), "first tail\r\nA\r\nB\r\nCD\r\n");
  EXPECT_EQ(v.LineCount(), 4);
  EXPECT_EQ(v.LastLine(), "");
  v.AddLine("E");
  EXPECT_EQ(v.Line(5), "E");  // after the empty line the CR LF left open
  // A CR LF split between two appends is one break; a later LF is a line.
  TextView w;
  w.AppendText("a\r");
  w.AppendText("\nb\r");
  w.AppendText("c\n");
  w.AppendText("\n");
  EXPECT_EQ(w.Text(), "a\r\nb\r\nc\r\n\r\n");
}

// The document as one string, line breaks as LF.
QString plain(const TextView& v) { return v.View()->toPlainText(); }

TEST(UiTextView, LongTextsAreAppendedWholeAndLongLinesBroken) {
  TextView v;
  v.SetMaxLineLength(1000);
  v.SetMaxChars(0);
  const QString chunk(4096, QLatin1Char('x'));
  for (int i = 0; i < 256; ++i) v.AppendText(chunk);  // 1 MB without a line end
  int total = 0;
  for (int i = 0; i < v.LineCount(); ++i) {
    EXPECT_LE(v.Line(i).size(), 1000);
    total += int(v.Line(i).size());
  }
  EXPECT_EQ(total, 4096 * 256);
  EXPECT_EQ(v.LineCount(), (4096 * 256 + 999) / 1000);
  EXPECT_EQ(v.LastLineLength(), 4096 * 256 % 1000);
  v.TrimLines(400, 200);
  EXPECT_EQ(v.LineCount(), 200);
}

// A stream without line breaks, as a device that never sends one: the view
// stays within its character limit, and what it holds is the newest text, cut
// at the start of a line.
TEST(UiTextView, EndlessLineStreamKeepsTheNewestTextWithinTheLimit) {
  TextView v;
  ASSERT_GT(v.MaxChars(), 0);
  ASSERT_GT(v.MaxLineLength(), 0);
  const int total = 4 << 20, chunk = 1024;
  // Every character tells its place in the stream.
  QString stream(total, Qt::Uninitialized);
  for (int i = 0; i < total; ++i) stream[i] = QChar(0x4E00 + (i * 7 + i / 4093) % 20000);
  int peak = 0;
  for (int at = 0; at < total; at += chunk) {
    v.AppendText(stream.mid(at, chunk));
    peak = std::max(peak, v.CharCount());
  }
  EXPECT_LE(peak, v.MaxChars());
  QString held = plain(v);
  EXPECT_EQ(held.size(), v.CharCount());
  // Lines of the full length, the last one open.
  for (int i = 0; i + 1 < v.LineCount(); ++i) ASSERT_EQ(v.Line(i).size(), v.MaxLineLength()) << i;
  EXPECT_EQ(v.LastLineLength(), (total - 1) % v.MaxLineLength() + 1);
  held.remove(QLatin1Char('\n'));
  EXPECT_GE(held.size(), v.MaxChars() * 3 / 4 - v.MaxLineLength());
  EXPECT_EQ(held, stream.right(held.size()));
  EXPECT_EQ((total - held.size()) % v.MaxLineLength(), 0);  // whole lines went
}

// Appends under small limits, against the same appends without a character
// limit: the limited view holds the end of the unlimited one, from a line
// start unless a single line is longer than the limit.
TEST(UiTextView, CharacterLimitDropsWholeLinesFromTheTop) {
  struct Case {
    const char* name;
    int max_chars, max_line;
    QStringList appends;
  };
  const QString ten = QStringLiteral("0123456789");
  QStringList lines, endless, mixed;
  for (int i = 0; i < 40; ++i) lines << QStringLiteral("line %1\r\n").arg(i);
  for (int i = 0; i < 40; ++i) endless << ten;
  for (int i = 0; i < 30; ++i) mixed << ten.left(i % 10) << QStringLiteral("\r") << ten;
  const std::vector<Case> cases = {
      {"short lines", 100, 4096, lines},
      {"broken long line", 100, 16, endless},
      {"one unbroken line", 100, 0, endless},
      {"mixed", 64, 12, mixed},
      {"one append over the limit", 50, 0, {ten.repeated(30)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TextView v, all;
    v.SetMaxChars(c.max_chars);
    all.SetMaxChars(0);
    v.SetMaxLineLength(c.max_line);
    all.SetMaxLineLength(c.max_line);
    for (const QString& a : c.appends) {
      v.AppendText(a);
      all.AppendText(a);
      ASSERT_LE(v.CharCount(), c.max_chars);
      const QString held = plain(v), full = plain(all);
      ASSERT_TRUE(full.endsWith(held)) << held.toStdString();
      const qsizetype from = full.size() - held.size();
      if (from > 0 && held.contains(QLatin1Char('\n'))) {
        EXPECT_EQ(full[from - 1], QLatin1Char('\n')) << held.toStdString();
      }
      // Trimming keeps three quarters of the limit less at most one closed line.
      qsizetype longest = 0;
      const QStringList closed = full.split(QLatin1Char('\n'));
      for (qsizetype i = 0; i + 1 < closed.size(); ++i)
        longest = std::max(longest, closed[i].size() + 1);
      EXPECT_GE(held.size(), std::min(full.size(), c.max_chars * 3 / 4 - longest));
    }
  }
}

// Appends to the open line are laid out when the view needs them: the width
// the view scrolls over follows the line as it grows.
TEST(UiTextView, OpenLineGrowsInTheShownView) {
  TextView v;
  v.View()->resize(300, 200);
  v.View()->show();
  v.AppendText(QString(20, QLatin1Char('a')));
  QApplication::processEvents();
  QScrollBar* h = v.View()->horizontalScrollBar();
  const int before = h->maximum();
  const qreal char_width = QFontMetricsF(v.View()->font()).horizontalAdvance(QLatin1Char('b'));
  ASSERT_GT(char_width, 0);
  for (int i = 0; i < 10; ++i) v.AppendText(QString(100, QLatin1Char('b')));
  // The view catches up on its own a little later.
  QElapsedTimer waited;
  waited.start();
  while (h->maximum() - before < 900 * char_width && waited.elapsed() < 10000)
    QApplication::processEvents(QEventLoop::AllEvents, 5);
  EXPECT_GE(h->maximum() - before, 900 * char_width);
  EXPECT_EQ(v.LineCount(), 1);
  // A line break ends the line; the next one starts narrow again.
  v.AppendText("\nc");
  v.CatchUp();
  const QTextBlock last = v.View()->document()->lastBlock();
  v.View()->document()->documentLayout()->blockBoundingRect(last);  // lays it out
  ASSERT_EQ(last.layout()->lineCount(), 1);
  EXPECT_LT(last.layout()->lineAt(0).naturalTextWidth(), 10 * char_width);
  const QTextBlock first = v.View()->document()->firstBlock();
  v.View()->document()->documentLayout()->blockBoundingRect(first);
  EXPECT_GE(first.layout()->lineAt(0).naturalTextWidth(), 1000 * char_width);
}

// Edits inside a batch give the same text and colours as the same edits one
// by one, and can be read while the batch is open.
TEST(UiTextView, BatchedEditsMatchSingleEdits) {
  const QColor white(Qt::white), lime(0, 255, 0), red(255, 0, 0);
  EscapeView batched, single;
  for (EscapeView* v : {&batched, &single}) {
    v->SetMaxLineLength(20);
    v->SetMaxChars(120);
  }
  auto edit = [&](EscapeView& v, int i) {
    switch (i % 5) {
      case 0: v.AppendRun(QStringLiteral("ab%1").arg(i), QColor(), white); break;
      case 1: v.AppendRun(QStringLiteral("[0D]"), QColor(), lime); break;
      case 2: v.AppendText(QStringLiteral("\r")); break;
      case 3: v.AddRun(QStringLiteral("12:00:%1:").arg(i % 60), QColor(), red); break;
      default: if (v.LineCount() > 12) v.DeleteFirstLines(5); break;
    }
  };
  for (int round = 0; round < 6; ++round) {
    batched.BeginBatch();
    batched.BeginBatch();  // nested
    for (int i = round * 40; i < round * 40 + 40; ++i) {
      edit(batched, i);
      edit(single, i);
      ASSERT_EQ(batched.LineCount(), single.LineCount()) << i;
      ASSERT_EQ(batched.LastLine(), single.LastLine()) << i;
    }
    batched.EndBatch();
    EXPECT_EQ(batched.Text(), single.Text());
    batched.EndBatch();
    ASSERT_EQ(batched.Text(), single.Text());
    EXPECT_LE(batched.CharCount(), 120);
    for (int line = 0; line < single.LineCount(); ++line)
      for (int col = 0; col < single.Line(line).size(); ++col) {
        ASSERT_EQ(batched.BackgroundAt(line, col), single.BackgroundAt(line, col))
            << line << ":" << col;
      }
  }
}

TEST(UiTextView, EscapeViewRunsKeepTheirColours) {
  EscapeView v;
  const QColor white(Qt::white), lime(0, 255, 0), red(255, 0, 0);
  v.AppendRun("ab", QColor(), white);
  v.AppendRun("[0D]", QColor(), lime);
  v.AppendText("c");  // continues in the colours in use
  v.AddRun("12:30:05:", QColor(), red);
  EXPECT_EQ(v.Line(0), "ab[0D]c");
  EXPECT_EQ(v.BackgroundAt(0, 1), white);
  EXPECT_EQ(v.BackgroundAt(0, 2), lime);
  EXPECT_EQ(v.BackgroundAt(0, 6), lime);
  EXPECT_EQ(v.Line(1), "12:30:05:");
  EXPECT_EQ(v.BackgroundAt(1, 0), red);
  EXPECT_FALSE(v.BackgroundAt(5, 0).isValid());
}

TEST(UiTextView, EscapeViewRunsAppendedTogetherKeepTheirPlaces) {
  const QColor lime(0, 255, 0), red(255, 0, 0);
  {
    // Broken lines: each character keeps the colour of its run.
    EscapeView v;
    v.SetMaxLineLength(10);
    v.AppendRuns({{"aaaaaaa", QColor(), lime}, {"bbbbbbb", QColor(), red}});
    ASSERT_EQ(v.LineCount(), 2);
    EXPECT_EQ(v.Line(0), "aaaaaaabbb");
    EXPECT_EQ(v.BackgroundAt(0, 6), lime);
    EXPECT_EQ(v.BackgroundAt(0, 7), red);
    EXPECT_EQ(v.BackgroundAt(1, 3), red);
    // A run without colours continues the one in use.
    v.AppendRuns({{"c", QColor(), QColor()}});
    EXPECT_EQ(v.BackgroundAt(1, 4), red);
  }
  {
    // More than the view holds: only the newest characters, still in place.
    EscapeView v;
    v.SetMaxChars(20);
    v.AppendRuns({{QString(12, 'a'), QColor(), lime}, {QString(13, 'b'), QColor(), red}});
    EXPECT_EQ(v.Line(0), "aa" + QString(13, 'b'));
    EXPECT_EQ(v.BackgroundAt(0, 1), lime);
    EXPECT_EQ(v.BackgroundAt(0, 2), red);
    EXPECT_EQ(v.BackgroundAt(0, 14), red);
  }
}

// A catch-up of its own follows the document in one pass of the event loop
// and paints in a later one; the view is held from painting in between and
// then given back, also when a stop of repainting began meanwhile.
TEST(UiTextView, TimedCatchUpPaintsInALaterPassAndGivesUpdatesBack) {
  TextView v;
  v.View()->resize(300, 200);
  v.View()->show();
  QWidget* port = v.View()->viewport();
  testsupport::PaintCounter count;
  port->installEventFilter(&count);
  QApplication::processEvents();
  const auto pass_until = [](const std::function<bool()>& done) {
    QElapsedTimer waited;
    waited.start();
    while (!done() && waited.elapsed() < 10000) QApplication::processEvents();
    return done();
  };
  for (bool stop_between : {false, true}) {
    v.AppendText(QStringLiteral("line\n"));
    v.ScrollToEnd();
    // The catch-up has run; its paint has not.
    ASSERT_TRUE(pass_until([&] { return !port->updatesEnabled(); })) << stop_between;
    const int before = count.paints;
    if (stop_between) v.BeginUpdate();
    ASSERT_TRUE(pass_until([&] { return stop_between || port->updatesEnabled(); }));
    if (stop_between) {
      for (int i = 0; i < 20; ++i) QApplication::processEvents();
      EXPECT_FALSE(port->updatesEnabled());
      v.EndUpdate();
      EXPECT_TRUE(port->updatesEnabled());
      EXPECT_TRUE(pass_until([&] { return count.paints > before; }));
    } else {
      EXPECT_GT(count.paints, before);
    }
  }
  port->removeEventFilter(&count);
}

// Counts pixels of one colour in a row band of the drawn view.
int count_pixels(QWidget* w, const QColor& c, int y0, int y1) {
  const QImage img = w->grab().toImage();
  int n = 0;
  for (int y = std::max(0, y0); y < std::min(img.height(), y1); ++y)
    for (int x = 0; x < img.width(); ++x) n += QColor(img.pixel(x, y)) == c;
  return n;
}

TEST(UiTextView, EscapeViewDrawsItsRunsAndDropsThemWithTheirLines) {
  EscapeView v;
  v.SetBounds(0, 0, 400, 200);
  v.Widget()->show();
  const QColor lime(0, 255, 0), red(255, 0, 0);
  v.AppendRun(QString(20, 'x'), QColor(), lime);
  v.AddRun("time:", QColor(), red);
  v.CatchUp();
  QWidget* port = v.View()->viewport();
  const int h = v.View()->fontMetrics().lineSpacing();
  EXPECT_GT(count_pixels(port, lime, 0, h + 4), 20);
  EXPECT_EQ(count_pixels(port, red, 0, h - 2), 0);
  EXPECT_GT(count_pixels(port, red, h + 4, 2 * h + 4), 5);
  // The first line goes; what was the second keeps its colour on top.
  v.DeleteFirstLines(1);
  v.CatchUp();
  EXPECT_EQ(v.BackgroundAt(0, 0), red);
  EXPECT_EQ(count_pixels(port, lime, 0, 3 * h), 0);
  EXPECT_GT(count_pixels(port, red, 0, h + 4), 5);
}

// A line takes its colours when it is shown: lines first shown long after
// they were added, and a shown line that grows by a run of another colour,
// are drawn in their colours.
TEST(UiTextView, EscapeViewLinesShownLaterOrGrownDrawTheirColours) {
  EscapeView v;
  v.SetBounds(0, 0, 400, 200);
  v.Widget()->show();
  const QColor lime(0, 255, 0), red(255, 0, 0), white(255, 255, 255);
  QWidget* port = v.View()->viewport();
  const int h = v.View()->fontMetrics().lineSpacing();
  v.AppendRun(QString(20, 'x'), QColor(), lime);
  for (int i = 0; i < 200; ++i) v.AddRun(QString(10, 'p'), QColor(), white);
  v.AddRun("yyyyyy", QColor(), red);
  v.ScrollToEnd();
  v.CatchUp();
  EXPECT_GT(count_pixels(port, red, 0, port->height()), 5);
  EXPECT_EQ(count_pixels(port, lime, 0, port->height()), 0);
  // The shown last line grows.
  v.AppendRun(QString(10, 'z'), QColor(), lime);
  v.ScrollToEnd();
  v.CatchUp();
  EXPECT_GT(count_pixels(port, lime, 0, port->height()), 20);
  EXPECT_GT(count_pixels(port, red, 0, port->height()), 5);
  EXPECT_EQ(v.BackgroundAt(201, 7), lime);
  // The first line was never shown until now.
  v.SetTopLine(0);
  v.CatchUp();
  EXPECT_GT(count_pixels(port, lime, 0, h + 4), 20);
  EXPECT_EQ(count_pixels(port, red, 0, port->height()), 0);
}

}  // namespace
