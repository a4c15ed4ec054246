// The data text views: appending, trimming and coloured runs.
#include <gtest/gtest.h>

#include <QPlainTextEdit>

#include "platform/ui/text_view.h"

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
}

TEST(UiTextView, LongTextsAreAppendedWholeAndLongLinesBroken) {
  TextView v;
  v.SetMaxLineLength(1000);
  const QString chunk(4096, QLatin1Char('x'));
  for (int i = 0; i < 256; ++i) v.AppendText(chunk);  // 1 MB without a line end
  int total = 0;
  for (int i = 0; i < v.LineCount(); ++i) {
    EXPECT_LE(v.Line(i).size(), 1000);
    total += int(v.Line(i).size());
  }
  EXPECT_EQ(total, 4096 * 256);
  EXPECT_EQ(v.LineCount(), (4096 * 256 + 999) / 1000);
  v.TrimLines(400, 200);
  EXPECT_EQ(v.LineCount(), 200);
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

}  // namespace
