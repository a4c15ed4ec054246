// The window's own terminal page ("终端模式" on, its COM number on a pty
// pair): the font it draws in, whole cells (underscores and descenders), and
// GBK text from the line drawn as CJK characters two cells wide.
#include <QFontInfo>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QPalette>
#include <QPixmap>

#include "commwin/window_terminal.h"
#include "platform/ui/page_control.h"
#include "platform/ui/std_ctrls.h"
#include "platform/ui/term_canvas.h"
#include "terminal/ui/link_terminal.h"
#include "tests/commwin/window_fixture.h"
#include "tests/support/pty_pair.h"

namespace {

using namespace wintest;

constexpr QRgb kBackground = 0xFF000000;

// Pixels bright enough to be ink (antialiased edges included).
bool ink(QRgb c) { return qGray(c) > 64; }

struct Mask {
  QRect box;  // ink bounding box, relative to the area's top left
  int count = 0;
};

Mask mask_of(const QImage& img, const QRect& area) {
  Mask m;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x)
      if (x >= 0 && y >= 0 && x < img.width() && y < img.height() && ink(img.pixel(x, y))) {
        ++m.count;
        m.box |= QRect(x - area.left(), y - area.top(), 1, 1);
      }
  return m;
}

// Rows of an area that hold ink.
std::vector<int> ink_rows(const QImage& img, const QRect& area) {
  std::vector<int> rows;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x)
      if (x >= 0 && y >= 0 && x < img.width() && y < img.height() && ink(img.pixel(x, y))) {
        rows.push_back(y - area.top());
        break;
      }
  return rows;
}

// What a QLabel shows for one character in a font, silver on black.
QImage label_shot(const QFont& font, const QString& text) {
  QLabel label;
  label.setFont(font);
  label.setText(text);
  label.setMargin(4);
  QPalette pal = label.palette();
  pal.setColor(QPalette::WindowText, QColor(0xC0, 0xC0, 0xC0));
  pal.setColor(QPalette::Window, Qt::black);
  label.setPalette(pal);
  label.setAutoFillBackground(true);
  label.adjustSize();
  return label.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

class TerminalPageTest : public WindowFixture {
 protected:
  void SetUp() override {
    WindowFixture::SetUp();
    w = std::make_unique<WindowHolder>();
    ASSERT_FALSE(w->window->CreationFailed());
    win = w->window;
    peer.emplace(14);
    win->cbComnum->SetText(QStringLiteral("COM14"));
    win->btnOpenClick();
    ASSERT_TRUE(win->com1->Open());
    term = commwin::WindowTerminalControl(win->LinkTerminal1());
    ASSERT_NE(term, nullptr);
    ASSERT_TRUE(win->cbTerminal->Enabled());
    win->cbTerminal->SetChecked(true);
    ASSERT_TRUE(wait_for([&] { return term->HandlerAttached(); }));
  }
  void TearDown() override {
    w.reset();
    peer.reset();
    WindowFixture::TearDown();
  }
  // Writes bytes at the far end, at the start of a fresh line, and waits
  // until they show; row_ is their row.
  void Receive(const std::string& bytes) {
    ASSERT_TRUE(peer->Write("\r\n" + bytes));
    ASSERT_TRUE(wait_for([&] {
      for (int r = 1; r <= term->Rows(); ++r)
        if (term->GetRowText(r).substr(0, bytes.size()) == bytes) {
          row_ = r;
          return true;
        }
      return false;
    }));
  }
  QImage Shot() {
    while (plat::yield_to_messages() != 0) {
    }
    term->Widget()->UpdateNow();
    return term->Widget()->Backing();
  }
  QRect Cells(int col, int row, int count = 1) const {
    return QRect((col - term->FirstVisibleCol()) * term->CellWidth(),
                 (row - term->FirstVisibleRow()) * term->CellHeight(), count * term->CellWidth(),
                 term->CellHeight());
  }

  std::unique_ptr<WindowHolder> w;
  commwin::Tmainfm* win = nullptr;
  std::optional<testsupport::PtyPeer> peer;
  TLinkTerminal* term = nullptr;
  int row_ = 1;
};

TEST_F(TerminalPageTest, DrawsInACjkMonospaceFontOfTwentyThreePixels) {
  EXPECT_EQ(term->Font().family(), U("宋体"));
  EXPECT_EQ(term->Font().pixelSize(), 23);
  const QFont& drawn = term->DrawFont();
  EXPECT_EQ(drawn.pixelSize(), 23);
  const QFontInfo info(drawn);
  const QString family = info.family();
  EXPECT_TRUE(family.contains(QStringLiteral("Mono"))) << family.toStdString();
  const QFontMetrics fm(drawn);
  EXPECT_TRUE(fm.inFont(U("你").at(0))) << family.toStdString();
  // The cell holds the whole font: ascent, descent and leading.
  EXPECT_GE(term->CellHeight(), fm.height() + std::max(0, fm.leading()));
  // Half a CJK character wide, give or take the cell's one-pixel adjustment.
  EXPECT_GE(2 * term->CellWidth(), fm.horizontalAdvance(U("你")) - 2);
  EXPECT_EQ(win->cxPc->ActivePage(), win->tsTerminal);
}

TEST_F(TerminalPageTest, UnderscoresAndDescendersAreWhole) {
  ASSERT_NO_FATAL_FAILURE(Receive("a_b gjpqy"));
  const QImage img = Shot();
  // The underscore shows.
  const Mask under = mask_of(img, Cells(2, row_));
  ASSERT_GT(under.count, 0) << "the underscore is cut off";
  EXPECT_GE(under.box.width(), term->CellWidth() / 2);
  // Each character inks the same rows as the same font in a label (the label's
  // rows counted from its text's top, the cell's from the cell's top).
  QFont f(term->DrawFont());
  f.setStretch(QFont::Unstretched);
  const QFontMetrics fm(f);
  for (int col : {2, 5, 6, 7, 8, 9}) {
    const QString ch = QString::fromLatin1(term->GetRowText(row_).substr(size_t(col - 1), 1).c_str());
    SCOPED_TRACE(ch.toStdString());
    const QImage label = label_shot(f, ch);
    const std::vector<int> want = ink_rows(label, label.rect());
    const std::vector<int> got = ink_rows(img, Cells(col, row_));
    ASSERT_FALSE(want.empty());
    ASSERT_FALSE(got.empty());
    // The same number of inked rows: nothing at the bottom is cut.
    EXPECT_NEAR(int(got.size()), int(want.size()), 1);
    EXPECT_LT(got.back(), term->CellHeight());
    // The lowest ink lies as far below the baseline as in the label.
    const int label_top = (label.height() - fm.height()) / 2;
    EXPECT_NEAR(got.back() - fm.ascent(), want.back() - label_top - fm.ascent(), 2);
  }
}

TEST_F(TerminalPageTest, GbkFromTheLineIsDrawnAsCjkCharactersTwoCellsWide) {
  const std::string text = "\xC4\xE3\xBA\xC3";  // 你好
  ASSERT_NO_FATAL_FAILURE(Receive(text + "ok"));
  // Stored as they came.
  EXPECT_EQ(term->GetRowText(row_).substr(0, 6), text + "ok");
  const QImage img = Shot();
  QFont f(term->DrawFont());
  f.setStretch(QFont::Unstretched);
  const char* glyphs[] = {"你", "好"};
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(glyphs[i]);
    const int col = 1 + 2 * i;
    const Mask got = mask_of(img, Cells(col, row_, 2));
    // Ink in both cells of the pair.
    EXPECT_GT(mask_of(img, Cells(col, row_)).count, 0);
    EXPECT_GT(mask_of(img, Cells(col + 1, row_)).count, 0);
    const QImage label = label_shot(f, U(glyphs[i]));
    const Mask want = mask_of(label, label.rect());
    ASSERT_GT(want.count, 20);
    // The same glyph: the same size of ink and about the same amount of it.
    EXPECT_NEAR(got.box.width(), want.box.width(), 2);
    EXPECT_NEAR(got.box.height(), want.box.height(), 2);
    EXPECT_NEAR(got.count, want.count, want.count / 6);
    // Wider than one cell: one character over two cells, not two glyphs.
    EXPECT_GT(got.box.width(), term->CellWidth());
  }
  // "ok" follows in the fifth and sixth cells.
  EXPECT_GT(mask_of(img, Cells(5, row_)).count, 0);
  EXPECT_GT(mask_of(img, Cells(6, row_)).count, 0);
  EXPECT_EQ(mask_of(img, Cells(7, row_)).count, 0);
}

}  // namespace
