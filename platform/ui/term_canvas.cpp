#include "platform/ui/term_canvas.h"

#include <QApplication>
#include <QClipboard>
#include <QFontInfo>
#include <QFontMetrics>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>
#include <QWheelEvent>

#include "platform/text/gbk_qt.h"

namespace plat {

using namespace term;

// ---------------------------------------------------------------------------
// Keys

uint16_t TermVirtualKey(int k, Qt::KeyboardModifiers mods) {
  const bool keypad = mods & Qt::KeypadModifier;
  if (keypad) {
    if (k >= Qt::Key_0 && k <= Qt::Key_9) return uint16_t(vkNumpad0 + (k - Qt::Key_0));
    switch (k) {
      case Qt::Key_Asterisk: return vkMultiply;
      case Qt::Key_Plus: return vkAdd;
      case Qt::Key_Minus: return vkSubtract;
      case Qt::Key_Period:
      case Qt::Key_Comma: return vkDecimal;
      case Qt::Key_Slash: return vkDivide;
      default: break;
    }
  }
  if (k >= Qt::Key_A && k <= Qt::Key_Z) return uint16_t('A' + (k - Qt::Key_A));
  if (k >= Qt::Key_0 && k <= Qt::Key_9) return uint16_t('0' + (k - Qt::Key_0));
  if (k >= Qt::Key_F1 && k <= Qt::Key_F24) return uint16_t(vkF1 + (k - Qt::Key_F1));
  switch (k) {
    case Qt::Key_Backspace: return vkBack;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return vkTab;
    case Qt::Key_Clear: return vkClear;
    case Qt::Key_Return:
    case Qt::Key_Enter: return vkReturn;
    case Qt::Key_Shift: return vkShift;
    case Qt::Key_Control: return vkControl;
    case Qt::Key_Alt:
    case Qt::Key_AltGr: return vkMenu;
    case Qt::Key_Pause: return vkPause;
    case Qt::Key_CapsLock: return vkCapital;
    case Qt::Key_Escape: return vkEscape;
    case Qt::Key_Space: return vkSpace;
    case Qt::Key_PageUp: return vkPrior;
    case Qt::Key_PageDown: return vkNext;
    case Qt::Key_End: return vkEnd;
    case Qt::Key_Home: return vkHome;
    case Qt::Key_Left: return vkLeft;
    case Qt::Key_Up: return vkUp;
    case Qt::Key_Right: return vkRight;
    case Qt::Key_Down: return vkDown;
    case Qt::Key_Select: return vkSelect;
    case Qt::Key_Execute: return vkExecute;
    case Qt::Key_Print: return vkSnapshot;
    case Qt::Key_Insert: return vkInsert;
    case Qt::Key_Delete: return vkDelete;
    case Qt::Key_Help: return vkHelp;
    case Qt::Key_NumLock: return vkNumLock;
    case Qt::Key_ScrollLock: return vkScroll;
    // The punctuation keys of a US keyboard, shifted or not.
    case Qt::Key_Semicolon: case Qt::Key_Colon: return 0xBA;
    case Qt::Key_Equal: case Qt::Key_Plus: return 0xBB;
    case Qt::Key_Comma: case Qt::Key_Less: return 0xBC;
    case Qt::Key_Minus: case Qt::Key_Underscore: return 0xBD;
    case Qt::Key_Period: case Qt::Key_Greater: return 0xBE;
    case Qt::Key_Slash: case Qt::Key_Question: return 0xBF;
    case Qt::Key_QuoteLeft: case Qt::Key_AsciiTilde: return 0xC0;
    case Qt::Key_BracketLeft: case Qt::Key_BraceLeft: return 0xDB;
    case Qt::Key_Backslash: case Qt::Key_Bar: return 0xDC;
    case Qt::Key_BracketRight: case Qt::Key_BraceRight: return 0xDD;
    case Qt::Key_Apostrophe: case Qt::Key_QuoteDbl: return 0xDE;
    case Qt::Key_Exclam: return '1';
    case Qt::Key_At: return '2';
    case Qt::Key_NumberSign: return '3';
    case Qt::Key_Dollar: return '4';
    case Qt::Key_Percent: return '5';
    case Qt::Key_AsciiCircum: return '6';
    case Qt::Key_Ampersand: return '7';
    case Qt::Key_Asterisk: return '8';
    case Qt::Key_ParenLeft: return '9';
    case Qt::Key_ParenRight: return '0';
    default: return 0;
  }
}

namespace {

bool is_navigation(int k) {
  switch (k) {
    case Qt::Key_Insert: case Qt::Key_Delete: case Qt::Key_Home: case Qt::Key_End:
    case Qt::Key_PageUp: case Qt::Key_PageDown: case Qt::Key_Left: case Qt::Key_Up:
    case Qt::Key_Right: case Qt::Key_Down:
      return true;
    default:
      return false;
  }
}

// The character a key types when the event carries no text.
int control_char(int k, Qt::KeyboardModifiers mods) {
  const bool ctrl = mods & Qt::ControlModifier;
  if (ctrl && k >= Qt::Key_A && k <= Qt::Key_Z) return k - Qt::Key_A + 1;
  if (ctrl) {
    switch (k) {
      case Qt::Key_BracketLeft: return 27;
      case Qt::Key_Backslash: return 28;
      case Qt::Key_BracketRight: return 29;
      default: break;
    }
  }
  switch (k) {
    case Qt::Key_Backspace: return 8;
    case Qt::Key_Tab: return 9;
    case Qt::Key_Return:
    case Qt::Key_Enter: return 13;
    case Qt::Key_Escape: return 27;
    default: break;
  }
  if (!ctrl && k >= 0x20 && k < 0x7F) {
    int c = k;
    if (c >= 'A' && c <= 'Z' && !(mods & Qt::ShiftModifier)) c += 32;
    return c;
  }
  return -1;
}

}  // namespace

TermKey TranslateTermKey(const QKeyEvent& e) {
  TermKey key;
  const int k = e.key();
  const Qt::KeyboardModifiers mods = e.modifiers();
  key.vk = TermVirtualKey(k, mods);
  if (mods & Qt::ShiftModifier) key.shift |= kShift;
  if (mods & Qt::ControlModifier) key.shift |= kCtrl;
  if (mods & Qt::AltModifier) key.shift |= kAlt;
  key.keypad = mods & Qt::KeypadModifier;
  key.extended = (is_navigation(k) && !key.keypad) || (key.keypad && (k == Qt::Key_Enter || k == Qt::Key_Slash));
  key.repeat = e.isAutoRepeat();
  // Keys typed with Alt, and the navigation and function keys, type nothing.
  if ((mods & Qt::AltModifier) || is_navigation(k) || (k >= Qt::Key_F1 && k <= Qt::Key_F35)) return key;
  QString text = e.text();
  if (!text.isEmpty()) {
    key.chars = qstring_to_gbk(text);
  } else {
    int c = control_char(k, mods);
    if (c >= 0) key.chars.assign(1, char(c));
  }
  return key;
}

// ---------------------------------------------------------------------------
// Fonts, colours, clipboard

TermFontMetrics MeasureTermFont(const QFont& font) {
  QFontMetrics fm(font);
  TermFontMetrics m;
  m.height = fm.height();
  m.ascent = fm.ascent();
  m.externalLeading = fm.leading() > 0 ? fm.leading() : 0;
  m.averageWidth = fm.averageCharWidth();
  m.maxWidth = fm.maxWidth();
  m.fixedPitch = QFontInfo(font).fixedPitch();
  for (QChar c : QStringLiteral("_gjpqy|"))
    if (fm.inFont(c)) m.inkDescent = std::max(m.inkDescent, fm.boundingRect(c).bottom() + 1);
  return m;
}

QFont ResolveTermFont(const QFont& font) {
  QFont f(font);
  const QString family = font.family();
  QStringList families;
  if (family.compare("Terminal", Qt::CaseInsensitive) == 0 || family.compare("Fixedsys", Qt::CaseInsensitive) == 0 ||
      family.compare("Courier New", Qt::CaseInsensitive) == 0 || family.compare("Courier", Qt::CaseInsensitive) == 0) {
    families << "DejaVu Sans Mono" << "Liberation Mono" << "monospace";
  } else if (family == QString::fromUtf8("宋体") || family == QString::fromUtf8("新宋体") ||
             family.compare("SimSun", Qt::CaseInsensitive) == 0 || family.compare("NSimSun", Qt::CaseInsensitive) == 0 ||
             family == QString::fromUtf8("黑体") || family.compare("SimHei", Qt::CaseInsensitive) == 0) {
    families << "WenQuanYi Zen Hei Mono" << "Noto Sans Mono CJK SC" << "AR PL UMing CN" << "monospace";
  } else {
    families << family << "DejaVu Sans Mono" << "monospace";
  }
  f.setFamilies(families);
  f.setStyleHint(QFont::TypeWriter, font.styleStrategy());
  return f;
}

char16_t Cp437ToUnicode(uint8_t code) {
  static const char16_t low[32] = {
      0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9,
      0x2642, 0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7,
      0x25AC, 0x21A8, 0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC};
  static const char16_t high[128] = {
      0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8,
      0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2,
      0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1,
      0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD,
      0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562,
      0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534,
      0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560,
      0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
      0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393,
      0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6,
      0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0,
      0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};
  if (code < 32) return low[code];
  if (code == 127) return 0x2302;
  if (code < 128) return char16_t(code);
  return high[code - 128];
}

void TermSetClipboardText(const QString& text) {
  if (QClipboard* c = QGuiApplication::clipboard()) c->setText(text);
}

QString TermClipboardText() {
  QClipboard* c = QGuiApplication::clipboard();
  return c ? c->text() : QString();
}

void TermBeep() { QApplication::beep(); }

// ---------------------------------------------------------------------------
// TermCanvas

TermCanvas::TermCanvas(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_InputMethodEnabled);
  hbar_ = new QScrollBar(Qt::Horizontal, this);
  vbar_ = new QScrollBar(Qt::Vertical, this);
  hbar_->hide();
  vbar_->hide();
  hbar_->setFocusPolicy(Qt::NoFocus);
  vbar_->setFocusPolicy(Qt::NoFocus);
  connect(hbar_, &QScrollBar::actionTriggered, this,
          [this](int action) { scrollBarAction(Qt::Horizontal, action); });
  connect(vbar_, &QScrollBar::actionTriggered, this,
          [this](int action) { scrollBarAction(Qt::Vertical, action); });
  caretTimer_ = new QTimer(this);
  int flash = QApplication::cursorFlashTime();
  caretTimer_->setInterval(flash > 0 ? flash / 2 : 500);
  connect(caretTimer_, &QTimer::timeout, this, [this] {
    caretPhase_ = !caretPhase_;
    updateCaretArea();
  });
  relayout();
}

TermCanvas::~TermCanvas() {
  while (paintDepth_ > 0) EndPaint();
}

void TermCanvas::relayout() {
  const int b = border_ ? 2 : 0;
  const int sh = hbar_->sizeHint().height();
  const int sw = vbar_->sizeHint().width();
  QRect inner = rect().adjusted(b, b, -b, -b);
  int cw = std::max(0, inner.width() - (vbarOn_ ? sw : 0));
  int ch = std::max(0, inner.height() - (hbarOn_ ? sh : 0));
  QRect client(inner.topLeft(), QSize(cw, ch));
  hbar_->setVisible(hbarOn_);
  vbar_->setVisible(vbarOn_);
  if (hbarOn_) hbar_->setGeometry(inner.left(), inner.top() + ch, cw, sh);
  if (vbarOn_) vbar_->setGeometry(inner.left() + cw, inner.top(), sw, ch);
  if (client == client_ && !backing_.isNull()) return;
  const bool sizeChanged = client.size() != client_.size() || backing_.isNull();
  client_ = client;
  if (sizeChanged) {
    while (paintDepth_ > 0) EndPaint();
    QImage old = backing_;
    backing_ = QImage(std::max(1, cw), std::max(1, ch), QImage::Format_RGB32);
    backing_.fill(background_);
    if (!old.isNull()) {
      QPainter p(&backing_);
      p.drawImage(0, 0, old);
    }
    pending_ = QRegion(ClientRect());
    update();
    ClientResized();
  } else {
    update();
  }
}

void TermCanvas::resizeEvent(QResizeEvent*) { relayout(); }

QPainter* TermCanvas::BeginPaint() {
  if (paintDepth_++ == 0) {
    painter_ = std::make_unique<QPainter>(&backing_);
    clip_ = ClientRect();
    painter_->setClipRect(clip_);
  }
  return painter_.get();
}

void TermCanvas::EndPaint() {
  if (paintDepth_ == 0) return;
  if (--paintDepth_ == 0) {
    painter_.reset();
    // What was painted reaches the screen with the next paint.
    if (!painting_) update(client_);
  }
}

void TermCanvas::SetClip(const QRect& r) {
  clip_ = r.intersected(ClientRect());
  if (painter_) painter_->setClipRect(clip_);
}

void TermCanvas::InvalidateRect(const QRect& r) {
  QRect c = r.intersected(ClientRect());
  if (c.isEmpty()) return;
  pending_ += c;
  update(c.translated(client_.topLeft()));
}

void TermCanvas::ScrollContents(int dx, int dy) {
  if (dx == 0 && dy == 0) return;
  QRect all = ClientRect();
  if (std::abs(dx) >= all.width() || std::abs(dy) >= all.height()) {
    InvalidateRect(all);
    return;
  }
  QImage copy = backing_.copy();
  {
    QPainter p(&backing_);
    p.drawImage(dx, dy, copy);
  }
  // Lost pixels move with the content.
  pending_.translate(dx, dy);
  pending_ &= QRegion(all);
  QRegion opened(all);
  opened -= QRegion(all.translated(dx, dy));
  pending_ += opened;
  update(client_);
}

void TermCanvas::paintPending() {
  if (pending_.isEmpty() || backing_.isNull()) return;
  QRegion todo = pending_;
  pending_ = QRegion();
  painting_ = true;
  BeginPaint();
  for (const QRect& r : todo) {
    SetClip(r);
    painter_->fillRect(r, background_);
    PaintCells(r);
  }
  SetClip(ClientRect());
  EndPaint();
  painting_ = false;
}

void TermCanvas::UpdateNow() {
  paintPending();
  update(client_);
}

void TermCanvas::paintEvent(QPaintEvent* e) {
  paintPending();
  QPainter p(this);
  if (border_) {
    QRect r = rect();
    p.setPen(palette().color(QPalette::Dark));
    p.drawRect(r.adjusted(0, 0, -1, -1));
    p.setPen(palette().color(QPalette::Shadow));
    p.drawRect(r.adjusted(1, 1, -2, -2));
  }
  // The corner between two scroll bars.
  if (hbarOn_ && vbarOn_)
    p.fillRect(QRect(vbar_->x(), hbar_->y(), vbar_->width(), hbar_->height()), palette().color(QPalette::Window));
  QRect area = e->rect().intersected(client_);
  if (!area.isEmpty()) p.drawImage(area.topLeft(), backing_, area.translated(-client_.topLeft()));
  if (CaretVisible() && caretPhase_ && hasFocus()) {
    QRect c = CaretRect().translated(client_.topLeft()).intersected(client_);
    if (!c.isEmpty()) {
      p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
      p.fillRect(c, Qt::white);
    }
  }
}

void TermCanvas::updateCaretArea() {
  if (caretSize_.isValid()) update(CaretRect().translated(client_.topLeft()));
}

void TermCanvas::CreateCaret(int width, int height) {
  updateCaretArea();
  caretSize_ = QSize(std::max(1, width), std::max(1, height));
  caretShown_ = false;
}

void TermCanvas::DestroyCaret() {
  updateCaretArea();
  caretSize_ = QSize();
  caretShown_ = false;
  caretTimer_->stop();
}

void TermCanvas::SetCaretPos(int x, int y) {
  if (caretPos_ == QPoint(x, y)) return;
  updateCaretArea();
  caretPos_ = QPoint(x, y);
  caretPhase_ = true;
  updateCaretArea();
}

void TermCanvas::ShowCaret() {
  if (!caretSize_.isValid() || caretShown_) return;
  caretShown_ = true;
  caretPhase_ = true;
  caretTimer_->start();
  updateCaretArea();
}

void TermCanvas::HideCaret() {
  if (!caretShown_) return;
  caretShown_ = false;
  caretTimer_->stop();
  updateCaretArea();
}

void TermCanvas::SetScrollBarVisible(Qt::Orientation o, bool visible) {
  bool& on = o == Qt::Horizontal ? hbarOn_ : vbarOn_;
  if (on == visible) return;
  on = visible;
  relayout();
}

bool TermCanvas::ScrollBarVisible(Qt::Orientation o) const { return o == Qt::Horizontal ? hbarOn_ : vbarOn_; }

QScrollBar* TermCanvas::ScrollBar(Qt::Orientation o) const { return o == Qt::Horizontal ? hbar_ : vbar_; }

void TermCanvas::SetScrollRange(Qt::Orientation o, int min, int max, int page) {
  QScrollBar* bar = ScrollBar(o);
  page = std::max(1, page);
  // The platform's range includes the page; Qt's maximum is the last first position.
  bar->setRange(min, std::max(min, max - page + 1));
  bar->setPageStep(page);
  bar->setSingleStep(1);
}

void TermCanvas::SetScrollPos(Qt::Orientation o, int pos) {
  QScrollBar* bar = ScrollBar(o);
  bar->setSliderPosition(pos);
  bar->setValue(pos);
}

int TermCanvas::ScrollPos(Qt::Orientation o) const { return ScrollBar(o)->value(); }

void TermCanvas::scrollBarAction(Qt::Orientation o, int action) {
  QScrollBar* bar = ScrollBar(o);
  switch (action) {
    case QAbstractSlider::SliderSingleStepSub: ScrollAction(o, sbLineUp, 0); break;
    case QAbstractSlider::SliderSingleStepAdd: ScrollAction(o, sbLineDown, 0); break;
    case QAbstractSlider::SliderPageStepSub: ScrollAction(o, sbPageUp, 0); break;
    case QAbstractSlider::SliderPageStepAdd: ScrollAction(o, sbPageDown, 0); break;
    case QAbstractSlider::SliderToMinimum: ScrollAction(o, sbTop, 0); break;
    case QAbstractSlider::SliderToMaximum: ScrollAction(o, sbBottom, 0); break;
    case QAbstractSlider::SliderMove: ScrollAction(o, sbThumbTrack, bar->sliderPosition()); break;
    default: break;
  }
}

void TermCanvas::SetBorder(bool on) {
  if (border_ == on) return;
  border_ = on;
  relayout();
  update();
}

void TermCanvas::SetBackgroundColor(const QColor& c) { background_ = c; }

bool TermCanvas::event(QEvent* e) {
  if (e->type() == QEvent::ShortcutOverride && wantAllKeys_ && hasFocus()) {
    e->accept();
    return true;
  }
  return QWidget::event(e);
}

bool TermCanvas::focusNextPrevChild(bool next) {
  if (wantAllKeys_) return false;
  return QWidget::focusNextPrevChild(next);
}

void TermCanvas::keyPressEvent(QKeyEvent* e) { CanvasKeyDown(e); }

void TermCanvas::inputMethodEvent(QInputMethodEvent* e) {
  if (!e->commitString().isEmpty()) CanvasTextInput(e->commitString());
  e->accept();
}

QVariant TermCanvas::inputMethodQuery(Qt::InputMethodQuery query) const {
  if (query == Qt::ImCursorRectangle) return QRect(CaretRect().translated(client_.topLeft()));
  return QWidget::inputMethodQuery(query);
}
void TermCanvas::keyReleaseEvent(QKeyEvent* e) { CanvasKeyUp(e); }

void TermCanvas::mousePressEvent(QMouseEvent* e) { CanvasMouseDown(e, ToClient(e->position().toPoint())); }
void TermCanvas::mouseMoveEvent(QMouseEvent* e) { CanvasMouseMove(e, ToClient(e->position().toPoint())); }
void TermCanvas::mouseReleaseEvent(QMouseEvent* e) { CanvasMouseUp(e, ToClient(e->position().toPoint())); }
void TermCanvas::mouseDoubleClickEvent(QMouseEvent* e) {
  CanvasDoubleClick(e, ToClient(e->position().toPoint()));
}

void TermCanvas::wheelEvent(QWheelEvent* e) {
  int delta = e->angleDelta().y();
  if (delta != 0) CanvasWheel(delta);
  e->accept();
}

void TermCanvas::focusInEvent(QFocusEvent*) {
  CanvasFocus(true);
  updateCaretArea();
}

void TermCanvas::focusOutEvent(QFocusEvent*) {
  CanvasFocus(false);
  updateCaretArea();
}

}  // namespace plat
