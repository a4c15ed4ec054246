// The hexadecimal editor: content, selection statistics, edits and read-only mode.
#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QFile>
#include <QImage>
#include <QKeyEvent>

#include "platform/ui/hex_editor.h"
#include "tests/support/temp_home.h"

using namespace plat;

namespace {

QByteArray bytes(std::initializer_list<int> v) {
  QByteArray out;
  for (int b : v) out.append(char(b));
  return out;
}

void type_key(HexEditor& h, int key, const QString& text) {
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
  QApplication::sendEvent(h.Widget(), &press);
}

TEST(UiHexEditor, AppendAndDeleteFromHeadKeepTheSelectionOnItsBytes) {
  HexEditor h;
  int data_changes = 0, edits = 0;
  h.OnDataChanged = [&](Component*) { ++data_changes; };
  h.OnChange = [&](Component*) { ++edits; };
  QByteArray all;
  for (int chunk = 0; chunk < 3; ++chunk) {
    QByteArray b;
    for (int i = 0; i < 10; ++i) b.append(char(chunk * 10 + i));
    h.AppendBytes(b, chunk % 2);
    all += b;
  }
  EXPECT_EQ(h.Data(), all);
  EXPECT_EQ(data_changes, 3);
  EXPECT_EQ(edits, 0);  // appending is no edit
  h.SetSelection(12, 3);
  const HexSelStats before = h.SelectionStats();
  h.DeleteFromHead(8);
  EXPECT_EQ(h.Data(), all.mid(8));
  EXPECT_EQ(h.SelStart(), 4);
  EXPECT_EQ(h.SelCount(), 3);
  EXPECT_EQ(h.SelectionStats().sum, before.sum);
  h.DeleteFromHead(100);
  EXPECT_EQ(h.DataSize(), 0);
  EXPECT_EQ(h.SelCount(), 0);
}

TEST(UiHexEditor, SelectionStatistics) {
  HexEditor h;
  QByteArray big(301, char(0xFF));
  const struct {
    QByteArray data;
    int start, count;
    int want_count;
    uint32_t want_sum;
    uint8_t want_xor;
  } cases[] = {
      {bytes({0x00, 0x01, 0x02, 0xFF, 0x10}), 1, 3, 3, 0x0102, 0xFC},
      {bytes({0x01, 0x02, 0xFF}), 0, 0, 0, 0, 0},       // nothing selected
      {big, 0, 301, 301, 301 * 0xFF, 0xFF},              // passes 0xFFFF
      {bytes({0x01, 0x02}), 1, 50, 1, 0x02, 0x02},      // cut at the end of the data
  };
  for (const auto& c : cases) {
    h.SetData(c.data);
    h.SetSelection(c.start, c.count);
    const HexSelStats s = h.SelectionStats();
    EXPECT_EQ(s.count, c.want_count);
    EXPECT_EQ(s.sum, c.want_sum);
    EXPECT_EQ(s.xor_, c.want_xor);
  }
  // A selection made backwards (the caret byte is part of it) counts the same.
  h.SetData(bytes({1, 2, 3, 4, 5}));
  h.SetCaretPos(4);
  h.SetInCharPart(false);
  QKeyEvent left(QEvent::KeyPress, Qt::Key_Left, Qt::ShiftModifier);
  QApplication::sendEvent(h.Widget(), &left);
  QApplication::sendEvent(h.Widget(), &left);
  EXPECT_EQ(h.SelStart(), 4);
  EXPECT_EQ(h.SelEnd(), 2);
  EXPECT_EQ(h.SelCount(), 3);
  EXPECT_EQ(h.SelectionStats().sum, 3u + 4u + 5u);
  EXPECT_EQ(h.SelectionAsHex(), "030405");
  h.SetData(bytes({'A', 'B', 0, 'C'}));
  h.SelectAll();
  EXPECT_EQ(h.SelectionAsHex(), "41420043");
  EXPECT_EQ(h.SelectionAsText(), "AB");
}

TEST(UiHexEditor, EditsAndReadOnlyRefusal) {
  HexEditor h;
  int edits = 0;
  h.OnChange = [&](Component*) { ++edits; };
  h.SetData(bytes({0x00, 0x11, 0x22}));
  h.SetCaretPos(1);
  type_key(h, Qt::Key_4, "4");
  type_key(h, Qt::Key_A, "a");
  EXPECT_EQ(h.Data(), bytes({0x00, 0x4A, 0x22}));
  EXPECT_TRUE(h.ByteChanged(1));
  EXPECT_FALSE(h.ByteChanged(0));
  EXPECT_EQ(h.CaretPos(), 2);
  h.SetInCharPart(true);
  type_key(h, Qt::Key_Z, "z");
  EXPECT_EQ(h.Data(), bytes({0x00, 0x4A, 'z'}));
  EXPECT_EQ(edits, 3);

  h.SetSelection(1, 1);
  EXPECT_TRUE(h.Paste("xy"));
  EXPECT_EQ(h.Data(), bytes({0x00, 'x', 'y', 'z'}));
  EXPECT_EQ(h.SelStart(), 1);
  EXPECT_EQ(h.SelCount(), 2);
  EXPECT_EQ(h.CaretPos(), 3);

  h.SetReadOnly(true);
  const QByteArray kept = h.Data();
  h.SetInCharPart(false);
  h.SetCaretPos(0);
  type_key(h, Qt::Key_5, "5");
  EXPECT_FALSE(h.TypeChar('7'));
  EXPECT_FALSE(h.Paste("q"));
  h.SelectAll();
  EXPECT_FALSE(h.DeleteSelection());
  type_key(h, Qt::Key_Delete, QString());
  EXPECT_EQ(h.Data(), kept);
  // The program still fills a read-only view.
  h.SetData(bytes({9, 8}));
  EXPECT_EQ(h.DataSize(), 2);

  h.SetReadOnly(false);
  h.SelectAll();
  EXPECT_TRUE(h.DeleteSelection());
  EXPECT_EQ(h.DataSize(), 0);
  // Writing beyond the end grows the data.
  h.WriteBytes(10, bytes({1, 2, 3, 4}));
  EXPECT_EQ(h.DataSize(), 14);
  h.SetByte(20, 0xAB);
  EXPECT_EQ(h.DataSize(), 21);
  EXPECT_EQ(h.Byte(20), 0xAB);
  EXPECT_EQ(h.Byte(99), 0);
}

TEST(UiHexEditor, CellsMapBackToTheirBytesAndAreDrawn) {
  HexEditor h;
  h.SetBounds(0, 0, 700, 400);
  QByteArray data(100, 'a');
  h.SetData(data);
  h.SetSelection(3, 40);
  h.SetByte(60, 0x7F);
  h.SetOffsetPrefix("0x");
  std::vector<int> drawn;
  h.OnDrawCell = [&](Component*, QPainter&, int index, const QRect&, bool char_part) {
    if (!char_part) drawn.push_back(index);
  };
  QImage img(h.Widget()->size(), QImage::Format_ARGB32);
  h.Widget()->render(&img);
  ASSERT_FALSE(drawn.empty());
  EXPECT_EQ(drawn.front(), 0);
  EXPECT_EQ(drawn.back(), 99);
  // The selected cells are drawn in the highlight colour.
  const QColor sel = h.View()->viewport()->palette().color(QPalette::Highlight);
  const QPoint in_sel = h.CellRect(10, true).topLeft() + QPoint(1, 1);
  EXPECT_EQ(img.pixelColor(h.View()->viewport()->mapTo(h.Widget(), in_sel)), sel);
  for (int bpr : {16, 32}) {
    h.SetBytesPerRow(bpr);
    for (int i : {0, 7, 8, 15, 17, 40, 99})
      for (bool part : {false, true}) {
        bool got_part = !part;
        EXPECT_EQ(h.ByteAt(h.CellRect(i, part).center(), &got_part), i) << bpr << " " << i;
        EXPECT_EQ(got_part, part);
      }
  }
}

TEST(UiHexEditor, FilesAndChangeMarks) {
  testsupport::TempDir dir;
  const QString path = QString::fromStdString(dir.file("data.bin"));
  HexEditor h;
  EXPECT_EQ(h.FileName(), "Untitled");
  EXPECT_FALSE(h.LoadFromFile(QString::fromStdString(dir.file("missing.bin"))));
  h.SetData(bytes({1, 2, 3}));
  h.SetByte(0, 0x10);
  EXPECT_TRUE(h.Modified());
  ASSERT_TRUE(h.SaveToFile(path));
  EXPECT_FALSE(h.Modified());
  HexEditor other;
  ASSERT_TRUE(other.LoadFromFile(path));
  EXPECT_EQ(other.Data(), bytes({0x10, 2, 3}));
  EXPECT_EQ(other.FileName(), path);
}

}  // namespace
