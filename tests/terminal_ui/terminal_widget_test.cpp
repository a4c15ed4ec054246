// The terminal control as an offscreen widget: what the VT100 and TTY
// emulators paint into its window (colours, reverse screen, line drawing,
// double width and height, blinking, GBK text two cells wide, 132 columns),
// selection and its text, copy and paste, the scroll-back view, lazy display,
// emulator switching and the capture file.
#include <gtest/gtest.h>

#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QTimer>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "platform/text/gbk_qt.h"
#include "platform/ui/term_canvas.h"
#include "terminal/ui/link_terminal.h"
#include "terminal/ui/vt100_emulator.h"
#include "tests/support/temp_home.h"
#include "tests/terminal/term_fixture.h"

using namespace plat::term;

namespace {

constexpr QRgb kSilver = 0xFFC0C0C0;
constexpr QRgb kBlack = 0xFF000000;

struct Screen {
  TLinkTerminal term;
  TLinkVT100Emulator emu;

  explicit Screen(bool vt100 = true, int width = 700, int height = 400) {
    QFont font("DejaVu Sans Mono");
    font.setPixelSize(12);
    font.setStyleStrategy(QFont::NoAntialias);  // exact colours in the pixels
    term.SetFont(font);
    term.UseLazyDisplay = false;
    if (vt100) term.SetEmulator(&emu);
    term.Widget()->resize(width, height);
    term.Widget()->show();
    term.HandleNeeded();
    Drain();
  }
  void Drain() {
    term.Timer()->stop();  // the tests tick it themselves
    while (plat::yield_to_messages() != 0) {
    }
  }
  void Write(const std::string& bytes) {
    term.WriteText(bytes);
    Drain();
  }
  QImage Shot() {
    Drain();
    term.Widget()->UpdateNow();
    return term.Widget()->Backing();
  }
  QRect Cell(int col, int row) const {
    return QRect((col - term.FirstVisibleCol()) * term.CellWidth(), (row - term.FirstVisibleRow()) * term.CellHeight(),
                 term.CellWidth(), term.CellHeight());
  }
  QPoint Center(int col, int row) const { return Cell(col, row).center(); }
  // The left button pressed at from, moved to to and released there.
  void Drag(QPoint from, QPoint to) {
    term.MouseDown(0, kLeft, from.x(), from.y());
    term.MouseMove(kLeft, to.x(), to.y());
    term.MouseUp(0, 0, to.x(), to.y());
  }
};

int Count(const QImage& img, const QRect& r, QRgb color) {
  int n = 0;
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x)
      if (x >= 0 && y >= 0 && x < img.width() && y < img.height() && img.pixel(x, y) == color) ++n;
  return n;
}

// Pixels that are not the background.
int Ink(const QImage& img, const QRect& r, QRgb background = kBlack) {
  return r.width() * r.height() - Count(img, r, background);
}

bool FullRow(const QImage& img, const QRect& r, QRgb color) {
  for (int y = r.top(); y <= r.bottom(); ++y)
    if (Count(img, QRect(r.left(), y, r.width(), 1), color) == r.width()) return true;
  return false;
}

bool FullColumn(const QImage& img, const QRect& r, QRgb color) {
  for (int x = r.left(); x <= r.right(); ++x)
    if (Count(img, QRect(x, r.top(), 1, r.height()), color) == r.height()) return true;
  return false;
}

TEST(TerminalPaint, ColoursBoldReverseAndReverseScreen) {
  Screen s;
  s.Write("\033[1;31mA\033[0mB\033[7mR\033[0m");
  QImage img = s.Shot();
  EXPECT_GT(Count(img, s.Cell(1, 1), qRgb(255, 128, 128)), 0) << "bold red is brightened";
  EXPECT_EQ(0, Count(img, s.Cell(1, 1), kSilver));
  EXPECT_GT(Count(img, s.Cell(2, 1), kSilver), 0);
  EXPECT_GT(Count(img, s.Cell(3, 1), kSilver), s.Cell(3, 1).width() * s.Cell(3, 1).height() / 2)
      << "reversed: silver ground";
  const QRect blank = s.Cell(10, 5);
  EXPECT_EQ(blank.width() * blank.height(), Count(img, blank, kBlack));

  s.Write("\033[?5h");
  img = s.Shot();
  EXPECT_EQ(blank.width() * blank.height(), Count(img, blank, kSilver)) << "reverse screen";
  EXPECT_LT(Count(img, s.Cell(3, 1), kSilver), s.Cell(3, 1).width() * s.Cell(3, 1).height() / 2);
  s.Write("\033[?5l");
  img = s.Shot();
  EXPECT_EQ(blank.width() * blank.height(), Count(img, blank, kBlack));
}

TEST(TerminalPaint, LineDrawingCharactersJoinAcrossCells) {
  Screen s;
  s.Write("\033(0qqq\033(Bqqq\r\n\033)0\016x\017x");
  QImage img = s.Shot();
  EXPECT_TRUE(FullRow(img, s.Cell(2, 1), kSilver)) << "a horizontal line through the cell";
  EXPECT_FALSE(FullRow(img, s.Cell(5, 1), kSilver)) << "a plain q";
  EXPECT_TRUE(FullColumn(img, s.Cell(1, 2), kSilver)) << "a vertical line through the cell (G1 after SO)";
  EXPECT_FALSE(FullColumn(img, s.Cell(2, 2), kSilver)) << "a plain x";
}

TEST(TerminalPaint, DoubleWidthAndDoubleHeightRows) {
  Screen s;
  s.Write("\033[1;1H\033#6AB\033[2;1HAB\033[4;1H\033#3W\033[5;1H\033#4W\033[7;1HW");
  QImage img = s.Shot();
  EXPECT_GT(Ink(img, s.Cell(3, 1)), 0) << "B takes screen cells 3 and 4";
  EXPECT_EQ(0, Ink(img, s.Cell(3, 2)));
  EXPECT_GT(Ink(img, s.Cell(2, 4)), 0) << "the top half of a W two cells wide";
  EXPECT_GT(Ink(img, s.Cell(2, 5)), 0) << "its bottom half";
  EXPECT_EQ(0, Ink(img, s.Cell(2, 7)));
  EXPECT_NE(img.copy(s.Cell(1, 4)), img.copy(s.Cell(1, 5))) << "the two halves differ";
}

TEST(TerminalPaint, BlinkingTextFlipsEverySixTicks) {
  Screen s;
  s.Write("\033[5mK\033[0m!");
  ASSERT_GT(Ink(s.Shot(), s.Cell(1, 1)), 0);
  for (int i = 0; i < 5; ++i) s.term.TimerTick();
  EXPECT_GT(Ink(s.Shot(), s.Cell(1, 1)), 0);
  s.term.TimerTick();
  EXPECT_EQ(0, Ink(s.Shot(), s.Cell(1, 1))) << "hidden in the sixth tick";
  EXPECT_GT(Ink(s.Shot(), s.Cell(2, 1)), 0) << "text without blink stays";
  for (int i = 0; i < 6; ++i) s.term.TimerTick();
  EXPECT_GT(Ink(s.Shot(), s.Cell(1, 1)), 0);
}

TEST(TerminalPaint, GbkTextIsShownAsCharactersTwoCellsWide) {
  Screen s;
  s.emu.DisplayUpperASCII = true;
  const std::string text = termtest::Gbk("中文");
  s.Write(text.substr(0, 1));  // the lead byte alone first
  s.Write(text.substr(1) + "ok");
  EXPECT_EQ(text + "ok", termtest::RTrim(s.term.GetRowText(1)));
  QImage img = s.Shot();
  for (int col = 1; col <= 4; ++col) EXPECT_GT(Ink(img, s.Cell(col, 1)), 0) << "cell " << col;
  s.term.SelectCells(1, 1, 4, 1);
  EXPECT_EQ(QString::fromUtf8("中文"), plat::gbk_to_qstring(s.term.GetSelectionText()));
}

TEST(TerminalPaint, OneHundredThirtyTwoColumns) {
  Screen s(true, 1000, 400);
  s.Write("\033[?3h" + std::string(131, 'a') + "Z");
  EXPECT_EQ(132, s.term.Columns());
  EXPECT_EQ(std::string(131, 'a') + "Z", s.term.GetRowText(1));
  QImage img = s.Shot();
  ASSERT_GE(s.term.VisibleCols(), 132);
  EXPECT_GT(Ink(img, s.Cell(132, 1)), 0);
  s.Write("\033[?3l");
  EXPECT_EQ(80, s.term.Columns());
}

TEST(TerminalPaint, TTYRepaintsInTheNewFontColourKeepingOtherColours) {
  Screen s(false);
  s.term.CurrentEmulator()->OnProcessChar = [](plat::Component*, uint8_t c, std::string&, TLinkEmuCommandList& l,
                                               TLinkCharSource) {
    if (c != 'z') return;
    auto& item = l.Add(ecForeColor);
    item.Params.Add("Color", "255");  // red
    item.Params.Add("Persistent", "false");
  };
  s.Write("abz");
  s.term.SetFontColor(0x00FF00);
  QImage img = s.Shot();
  EXPECT_GT(Count(img, s.Cell(1, 1), qRgb(0, 255, 0)), 0);
  EXPECT_GT(Count(img, s.Cell(3, 1), qRgb(255, 0, 0)), 0);
  EXPECT_EQ(0, Count(img, s.Cell(1, 1), kSilver));
}

// ---------------------------------------------------------------------------
// Selection, copy, paste

TEST(TerminalSelection, MouseSelectionTextJoinsRowsWithCrLfAndKeepsBlanks) {
  Screen s;
  plat::TermSetClipboardText("before");
  s.Write("abc\r\ndef\r\nghi");
  QPoint from = s.Center(3, 1), to = s.Center(2, 3);
  s.Drag(from, to);
  const std::string expected = "c" + std::string(77, ' ') + "\r\n" + "def" + std::string(77, ' ') + "\r\n" + "gh";
  EXPECT_EQ(expected, s.term.GetSelectionText());
  EXPECT_EQ(QString::fromStdString(expected), plat::TermClipboardText()) << "AutoCopy";
  TLinkTerminalBuffer& b = *s.term.Buffer();
  EXPECT_TRUE(b.GetLineAttrPtr(1)[2] & caSelected);
  EXPECT_FALSE(b.GetLineAttrPtr(1)[1] & caSelected);
  EXPECT_TRUE(b.GetLineAttrPtr(3)[1] & caSelected);
  EXPECT_FALSE(b.GetLineAttrPtr(3)[2] & caSelected);

  // A press inside the selection starts a drag, not a new selection.
  QPoint inside = s.Center(1, 2);
  s.term.MouseDown(0, kLeft, inside.x(), inside.y());
  s.term.MouseUp(0, 0, inside.x(), inside.y());
  EXPECT_EQ(expected, s.term.GetSelectionText());

  // Outside, a new selection starts and the old cells are unmarked.
  QPoint outside = s.Center(10, 10);
  s.term.MouseDown(0, kLeft, outside.x(), outside.y());
  EXPECT_FALSE(b.GetLineAttrPtr(1)[2] & caSelected);
  s.term.MouseUp(0, 0, outside.x(), outside.y());
  EXPECT_EQ("", s.term.GetSelectionText());
}

TEST(TerminalSelection, WithoutAutoCopyOnlyCtrlCCopiesAndEscCancels) {
  Screen s;
  s.term.AutoCopy = false;
  plat::TermSetClipboardText("before");
  s.Write("hello");
  QPoint from = s.Center(1, 1), to = s.Center(4, 1);
  s.Drag(from, to);
  EXPECT_EQ(QString("before"), plat::TermClipboardText());
  plat::TermKey ctrlC;
  ctrlC.vk = 'C';
  ctrlC.shift = kCtrl;
  ctrlC.chars = "\x03";
  s.term.KeyDown(ctrlC);
  EXPECT_EQ(QString("hell"), plat::TermClipboardText());

  s.term.MouseDown(0, kLeft, to.x() + 200, to.y());
  s.term.MouseMove(kLeft, to.x() + 300, to.y());
  plat::TermKey esc;
  esc.vk = vkEscape;
  esc.chars = "\x1b";
  s.term.KeyDown(esc);
  EXPECT_FALSE(s.term.HasSelection());
}

TEST(TerminalSelection, DoubleClickSelectsTheWord) {
  Screen s;
  int clicks = 0;
  s.term.OnDblClick = [&](plat::Component*) { ++clicks; };
  s.Write("hello world  !");
  QPoint at = s.Center(8, 1);
  s.term.DoubleClick(at.x(), at.y());
  EXPECT_EQ("world", s.term.GetSelectionText());
  EXPECT_EQ(1, clicks);
}

TEST(TerminalSelection, SelectionRowsThatScrollOutOfTheBufferAreDropped) {
  Screen s;
  s.term.SetScrollbackRows(30);
  s.Write("one\r\ntwo\r\nthree");
  QPoint from = s.Center(2, 1), to = s.Center(4, 3);
  s.term.MouseDown(0, kLeft, from.x(), from.y());
  s.term.MouseMove(kLeft, to.x(), to.y());  // still selecting while the screen scrolls
  s.Write("\033[24;1H" + std::string(8, '\n'));
  const int first = s.term.Buffer()->FirstRowNumber();
  ASSERT_EQ(-5, first);
  EXPECT_TRUE(s.term.HasSelection());
  EXPECT_EQ(first, s.term.SelectionRect().Top);
  EXPECT_EQ(1, s.term.SelectionRect().Left);
  EXPECT_EQ(first, s.term.SelectionRect().Bottom);
  EXPECT_EQ("thre", s.term.GetSelectionText());
  s.Write(std::string(10, '\n'));
  EXPECT_FALSE(s.term.HasSelection());
  EXPECT_EQ("", s.term.GetSelectionText());
  s.term.MouseMove(kLeft, to.x(), to.y());
  s.term.MouseUp(0, 0, to.x(), to.y());
}

TEST(TerminalSelection, PasteReachesTheScreenOnlyWhenAsked) {
  Screen s;
  plat::TermSetClipboardText(QString::fromUtf8("粘贴 ok"));
  s.term.Paste();
  s.Drain();
  EXPECT_EQ("", termtest::RTrim(s.term.GetRowText(1)));
  s.emu.DisplayUpperASCII = true;
  s.term.PasteToScreen = true;
  s.term.Paste();
  s.Drain();
  EXPECT_EQ(termtest::Gbk("粘贴 ok"), termtest::RTrim(s.term.GetRowText(1)));
}

// ---------------------------------------------------------------------------
// View, timer, properties

TEST(TerminalView, WheelScrollsBackAndTheNextCursorMoveReturns) {
  Screen s;
  std::string lines;
  for (int i = 1; i <= 60; ++i) lines += "line " + std::to_string(i) + "\r\n";
  s.Write(lines);
  ASSERT_EQ(1, s.term.FirstVisibleRow());
  ASSERT_GE(s.term.FullyVisibleRows(), 24);
  s.term.MouseWheel(120);
  EXPECT_TRUE(s.term.Scrollback());
  EXPECT_EQ(-4, s.term.FirstVisibleRow());
  QImage img = s.Shot();
  EXPECT_GT(Ink(img, s.Cell(1, -4)), 0) << "a scroll-back row is shown";
  for (int i = 0; i < 100; ++i) s.term.MouseWheel(120);
  EXPECT_EQ(s.term.Rows() - s.term.ScrollbackRows() + 1, s.term.FirstVisibleRow());
  s.term.MouseWheel(-120);
  EXPECT_EQ(s.term.Rows() - s.term.ScrollbackRows() + 6, s.term.FirstVisibleRow());
  s.Write("x");
  EXPECT_EQ(s.term.Rows(), s.term.FirstVisibleRow() + s.term.FullyVisibleRows() - 1)
      << "FollowCursor: the cursor's row is the last one in view";
}

TEST(TerminalView, LazyDisplayPaintsOnTheTimer) {
  Screen s;
  s.term.UseLazyDisplay = true;
  s.Write("abc");
  EXPECT_EQ(0, Ink(s.Shot(), s.Cell(1, 1)));
  s.term.TimerTick();
  EXPECT_EQ(0, Ink(s.Shot(), s.Cell(1, 1))) << "100 ms are not more than LazyTimeDelay";
  s.term.TimerTick();
  EXPECT_GT(Ink(s.Shot(), s.Cell(1, 1)), 0);
  s.Write("\r\n" + std::string(300, 'y'));
  EXPECT_EQ(0, Ink(s.Shot(), s.Cell(1, 2)));
  s.term.TimerTick();
  EXPECT_GT(Ink(s.Shot(), s.Cell(1, 2)), 0) << "more than LazyByteDelay bytes arrived";
}

TEST(TerminalView, SwitchingTheEmulatorKeepsTheCounts) {
  Screen s;
  s.term.SetRows(30);
  s.term.SetScrollbackRows(500);
  s.term.SetColumns(100);
  ASSERT_EQ(&s.emu, s.term.Emulator());
  EXPECT_EQ(&s.term, s.emu.Terminal());
  s.term.SetEmulator(nullptr);
  EXPECT_EQ(nullptr, s.term.Emulator());
  EXPECT_EQ(nullptr, s.emu.Terminal());
  EXPECT_EQ(30, s.term.Rows());
  EXPECT_EQ(500, s.term.ScrollbackRows());
  EXPECT_EQ(100, s.term.Columns());
  s.emu.SetTerminal(&s.term);  // pairing from the emulator's side
  EXPECT_EQ(&s.emu, s.term.Emulator());
  EXPECT_EQ(30, s.emu.Buffer()->RowCount());
}

TEST(TerminalView, PropertyLimits) {
  Screen s;
  s.term.SetLazyTimeDelay(2000);
  EXPECT_EQ(100, s.term.LazyTimeDelay());
  s.term.SetLazyByteDelay(0);
  EXPECT_EQ(200, s.term.LazyByteDelay());
  s.term.SetLazyByteDelay(1024);
  EXPECT_EQ(1024, s.term.LazyByteDelay());
  s.term.SetBlinkTime(100);
  EXPECT_EQ(250, s.term.BlinkTime());
  s.term.SetBlinkTime(-5);
  EXPECT_EQ(0, s.term.BlinkTime());
}

TEST(TerminalView, CaptureFileReceivesTheRawBytes) {
  Screen s;
  testsupport::TempDir dir;
  auto read = [](const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  };
  s.term.SetCaptureFile(dir.file("cap.bin"));
  s.term.SetCapture(cmOn);
  s.Write("ab\033[1mc");
  s.term.SetCapture(cmOff);
  EXPECT_EQ("ab\033[1mc", read(dir.file("cap.bin")));
  s.term.SetCapture(cmAppend);
  EXPECT_EQ(cmOn, s.term.Capture());
  s.Write("d");
  s.term.SetCapture(cmOff);
  EXPECT_EQ("ab\033[1mcd", read(dir.file("cap.bin")));
  s.term.SetCaptureFile(dir.file("missing/cap.bin"));
  EXPECT_THROW(s.term.SetCapture(cmOn), std::system_error);
  EXPECT_EQ(cmOff, s.term.Capture());
}

TEST(TerminalView, TheWidgetMayBeFreedBeforeTheControl) {
  TLinkVT100Emulator emu;
  auto term = std::make_unique<TLinkTerminal>();
  term->SetEmulator(&emu);
  term->Widget()->show();
  term->HandleNeeded();
  term->WriteText("abc");
  delete term->Widget();  // a parent freed it
  EXPECT_EQ(nullptr, term->Widget());
  term->WriteText("def");
  while (plat::yield_to_messages() != 0) {
  }
  EXPECT_EQ("abcdef", termtest::RTrim(term->GetRowText(1)));
  term.reset();
  EXPECT_EQ(nullptr, emu.Terminal());
}

}  // namespace

namespace {

// The cell holds the whole font, leading included, and what its underscore
// and descenders ink below the baseline, whatever the font.
TEST(TerminalPaint, CellsHoldTheWholeFont) {
  struct Case {
    const char* family;
    int points;  // 0: pixels
    int pixels;
  };
  const Case cases[] = {{"Terminal", 9, 0}, {"DejaVu Sans Mono", 0, 12}, {"DejaVu Sans Mono", 0, 23},
                        {"宋体", 0, 23}, {"Courier New", 0, 17}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.family) + " " + std::to_string(c.points ? c.points : c.pixels));
    Screen s;
    QFont font(QString::fromUtf8(c.family));
    if (c.points)
      font.setPointSize(c.points);
    else
      font.setPixelSize(c.pixels);
    s.term.SetFont(font);
    const QFontMetrics fm(s.term.DrawFont());
    EXPECT_GE(s.term.CellHeight(), fm.height() + std::max(0, fm.leading()));
    EXPECT_GE(s.term.CellHeight(), fm.ascent() + fm.boundingRect(QLatin1Char('_')).bottom() + 1);
    s.Write("\033[2J\033[Ha_b");
    const QImage img = s.Shot();
    EXPECT_GT(Ink(img, s.Cell(2, 1)), 0) << "the underscore is cut off";
  }
}

}  // namespace
