#pragma once
// What a character-cell window needs of the window system: a widget with a
// backing-store canvas that keeps its pixels between paints, a caret, window
// scroll bars with the platform's scroll codes, key events turned into the
// platform's virtual-key codes and typed bytes, fonts with their cell metrics,
// the clipboard and the beep. The terminal control builds on it.
#include <QFont>
#include <QImage>
#include <QPointer>
#include <QRegion>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <string>

class QKeyEvent;
class QMouseEvent;
class QPainter;
class QScrollBar;
class QTimer;

namespace plat {

// Modifier and button bits of key and mouse events, as the platform numbers them.
namespace term {
constexpr uint8_t kShift = 1, kAlt = 2, kCtrl = 4, kLeft = 8, kRight = 16, kMiddle = 32,
                  kDouble = 64;

// Virtual-key codes used by the terminal.
constexpr uint16_t vkBack = 8, vkTab = 9, vkClear = 12, vkReturn = 13, vkShift = 16,
                   vkControl = 17, vkMenu = 18, vkPause = 19, vkCapital = 20, vkEscape = 27,
                   vkSpace = 32, vkPrior = 33, vkNext = 34, vkEnd = 35, vkHome = 36, vkLeft = 37,
                   vkUp = 38, vkRight = 39, vkDown = 40, vkSelect = 41, vkExecute = 43,
                   vkSnapshot = 44, vkInsert = 45, vkDelete = 46, vkHelp = 47, vkNumpad0 = 0x60,
                   vkMultiply = 0x6A, vkAdd = 0x6B, vkSeparator = 0x6C, vkSubtract = 0x6D,
                   vkDecimal = 0x6E, vkDivide = 0x6F, vkF1 = 0x70, vkNumLock = 0x90,
                   vkScroll = 0x91;

// Scroll-bar codes.
constexpr int sbLineUp = 0, sbLineDown = 1, sbPageUp = 2, sbPageDown = 3, sbThumbPosition = 4,
              sbThumbTrack = 5, sbTop = 6, sbBottom = 7;
}  // namespace term

// One key event in the platform's terms.
struct TermKey {
  uint16_t vk = 0;        // virtual-key code; 0 when the key has none
  uint8_t shift = 0;      // term::kShift, kCtrl, kAlt
  bool keypad = false;    // the key lies on the numeric keypad
  bool extended = false;  // an extended key (keypad Enter, the separate navigation block)
  bool repeat = false;    // held down: an automatic repeat
  std::string chars;      // the bytes the key types (GBK), possibly none
};
TermKey TranslateTermKey(const QKeyEvent& e);
// The virtual-key code of a Qt key (0 when there is none). Keypad keys with the
// keypad modifier give the keypad codes.
uint16_t TermVirtualKey(int qtKey, Qt::KeyboardModifiers mods);

// A font and its cell metrics as the platform's text-metric query gives them.
struct TermFontMetrics {
  int height = 0;           // ascent + descent
  int ascent = 0;
  int externalLeading = 0;
  int averageWidth = 0;
  int maxWidth = 0;
  bool fixedPitch = false;
  // Rows below the baseline that the lowest-reaching glyphs (underscore,
  // descenders) ink; some fonts reach beyond their descent.
  int inkDescent = 0;
};
TermFontMetrics MeasureTermFont(const QFont& font);
// The font to draw with for a font the system names: the platform's own font
// names ("Terminal", "宋体", "Courier New" …) are mapped onto fonts this machine has.
QFont ResolveTermFont(const QFont& font);
// A character of the IBM PC character set (code page 437) as Unicode.
char16_t Cp437ToUnicode(uint8_t code);

// Colours are 32-bit values with red in the low byte, as the platform keeps them.
inline QColor TermColor(uint32_t c) { return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)); }
inline uint32_t TermColorRef(const QColor& c) {
  return uint32_t(c.red()) | uint32_t(c.green()) << 8 | uint32_t(c.blue()) << 16;
}

void TermSetClipboardText(const QString& text);
QString TermClipboardText();
void TermBeep();

// The widget. Painting goes into a backing store of the client area (the widget
// without its scroll bars and border); paintEvent copies it to the screen and
// draws the caret over it. Areas that lost their pixels (a resize, an exposed
// strip after a scroll, an explicit invalidation) are painted by PaintCells
// inside the next paintEvent.
class TermCanvas : public QWidget {
  Q_OBJECT

 public:
  explicit TermCanvas(QWidget* parent = nullptr);
  ~TermCanvas() override;

  // The client area, in client coordinates (origin at its top left).
  QRect ClientRect() const { return QRect(QPoint(0, 0), client_.size()); }
  int ClientWidth() const { return client_.width(); }
  int ClientHeight() const { return client_.height(); }

  // Painting into the backing store. Begin and End nest; the painter exists
  // between them. SetClip limits what is drawn; ClipRect reads it back.
  QPainter* BeginPaint();
  void EndPaint();
  QPainter* Painter() const { return painter_.get(); }
  void SetClip(const QRect& r);
  QRect ClipRect() const { return clip_; }
  // The backing store itself (what the window shows, without the caret).
  const QImage& Backing() const { return backing_; }

  // Marks client pixels as lost: they are painted again by PaintCells.
  void InvalidateRect(const QRect& r);
  void InvalidateAll() { InvalidateRect(ClientRect()); }
  // Moves the client area's pixels by dx, dy; the strips that open are invalidated.
  void ScrollContents(int dx, int dy);
  // Paints the lost pixels now instead of in the next paintEvent.
  void UpdateNow();

  // Caret (a box the system inverts; it blinks while the widget has the focus).
  void CreateCaret(int width, int height);
  void DestroyCaret();
  bool CaretCreated() const { return caretSize_.isValid(); }
  void SetCaretPos(int x, int y);
  void ShowCaret();
  void HideCaret();
  bool CaretVisible() const { return caretSize_.isValid() && caretShown_; }
  QRect CaretRect() const { return QRect(caretPos_, caretSize_); }

  // Window scroll bars.
  void SetScrollBarVisible(Qt::Orientation o, bool visible);
  bool ScrollBarVisible(Qt::Orientation o) const;
  void SetScrollRange(Qt::Orientation o, int min, int max, int page);
  void SetScrollPos(Qt::Orientation o, int pos);
  int ScrollPos(Qt::Orientation o) const;
  QScrollBar* ScrollBar(Qt::Orientation o) const;

  // A border around the client area (a sunken edge, 2 pixels).
  void SetBorder(bool on);
  bool Border() const { return border_; }
  void SetBackgroundColor(const QColor& c);

  // With it, Tab and Backtab and every shortcut reach the key handlers.
  void SetWantAllKeys(bool on) { wantAllKeys_ = on; }

 protected:
  // Paints the cells under r (client coordinates); the painter is active and clipped to r.
  virtual void PaintCells(const QRect& r) { (void)r; }
  virtual void ClientResized() {}
  virtual void ScrollAction(Qt::Orientation o, int code, int pos) { (void)o; (void)code; (void)pos; }
  virtual void CanvasKeyDown(QKeyEvent* e) { (void)e; }
  virtual void CanvasKeyUp(QKeyEvent* e) { (void)e; }
  virtual void CanvasMouseDown(QMouseEvent* e, const QPoint& client) { (void)e; (void)client; }
  virtual void CanvasMouseMove(QMouseEvent* e, const QPoint& client) { (void)e; (void)client; }
  virtual void CanvasMouseUp(QMouseEvent* e, const QPoint& client) { (void)e; (void)client; }
  virtual void CanvasDoubleClick(QMouseEvent* e, const QPoint& client) { (void)e; (void)client; }
  virtual void CanvasWheel(int delta) { (void)delta; }
  virtual void CanvasFocus(bool in) { (void)in; }
  // Text committed by an input method.
  virtual void CanvasTextInput(const QString& text) { (void)text; }

  // Client coordinates of a widget position.
  QPoint ToClient(const QPoint& widgetPos) const { return widgetPos - client_.topLeft(); }

  bool event(QEvent* e) override;
  void paintEvent(QPaintEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void keyReleaseEvent(QKeyEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void wheelEvent(QWheelEvent* e) override;
  void focusInEvent(QFocusEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;
  bool focusNextPrevChild(bool next) override;
  void inputMethodEvent(QInputMethodEvent* e) override;
  QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

 private:
  void relayout();
  void paintPending();
  void scrollBarAction(Qt::Orientation o, int action);
  void updateCaretArea();

  QRect client_;  // in widget coordinates
  QImage backing_;
  std::unique_ptr<QPainter> painter_;
  int paintDepth_ = 0;
  QRect clip_;
  QRegion pending_;  // client pixels to paint again
  QRegion dirty_;    // client pixels painted since the last update
  bool painting_ = false;
  QColor background_ = Qt::black;

  QSize caretSize_;
  QPoint caretPos_;
  bool caretShown_ = false;
  bool caretPhase_ = true;
  QTimer* caretTimer_ = nullptr;

  QScrollBar* hbar_ = nullptr;
  QScrollBar* vbar_ = nullptr;
  bool hbarOn_ = false;
  bool vbarOn_ = false;
  bool border_ = false;
  bool wantAllKeys_ = false;
};

}  // namespace plat
