#include "terminal/ui/link_terminal.h"

#include <QApplication>
#include <QCursor>
#include <QDrag>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <system_error>

#include "platform/text/gbk_qt.h"

using namespace plat::term;

// ---------------------------------------------------------------------------
// TLinkByteQueue

TLinkByteQueue::TLinkByteQueue() { data_.resize(capacity_); }

void TLinkByteQueue::ensure(size_t total) {
  if (total <= capacity_) return;
  size_t cap = capacity_;
  while (cap < total) cap *= 2;
  capacity_ = cap;
  data_.resize(cap);
}

void TLinkByteQueue::Append(const void* bytes, size_t n) {
  if (n == 0) return;
  ensure(count_ + n);
  std::memcpy(data_.data() + count_, bytes, n);
  count_ += n;
}

uint8_t* TLinkByteQueue::Reserve(size_t n) {
  ensure(count_ + n);
  return data_.data() + count_;
}

void TLinkByteQueue::Commit(size_t n) { count_ = std::min(count_ + n, capacity_); }

namespace {
[[noreturn]] void short_queue(size_t queued, size_t wanted) {
  char text[128];
  std::snprintf(text, sizeof text, "Not enough data in queue (%zu bytes) to satisfy read request (%zu bytes)",
                queued, wanted);
  throw std::runtime_error(text);
}
}  // namespace

const uint8_t* TLinkByteQueue::Peek(size_t n) const {
  if (n > count_) short_queue(count_, n);
  return data_.data();
}

void TLinkByteQueue::Remove(size_t n) {
  if (n > count_) short_queue(count_, n);
  std::memmove(data_.data(), data_.data() + n, count_ - n);
  count_ -= n;
}

// ---------------------------------------------------------------------------
// The widget: hands the window system's events to the control.

class TLinkCustomTerminal::View : public plat::TermCanvas {
 public:
  explicit View(TLinkCustomTerminal* owner) : term_(owner) {}
  TLinkCustomTerminal* term_;

 protected:
  void PaintCells(const QRect& r) override {
    if (term_) term_->paintWindow(r);
  }
  void ClientResized() override {
    if (!term_ || !term_->windowCreated_) return;
    TLinkCustomTerminal& t = *term_;
    t.UpdateLayout();
    const int cols = t.Columns(), rows = t.Rows();
    if (t.firstCol_ > 1 && t.cellWidth_ * (cols - t.firstCol_ + 1) < ClientWidth())
      t.firstCol_ = std::max(1, cols - ClientWidth() / t.cellWidth_ + 1);
    if (t.firstRow_ >= 2 && t.cellHeight_ * (rows - t.firstRow_ + 1) < ClientHeight())
      t.firstRow_ = std::max(1, rows - ClientHeight() / t.cellHeight_ + 1);
    t.UpdateLayout();
    InvalidateAll();
  }
  void ScrollAction(Qt::Orientation o, int code, int pos) override {
    if (!term_) return;
    if (o == Qt::Vertical)
      term_->VScroll(code, pos);
    else
      term_->HScroll(code, pos);
  }
  void CanvasKeyDown(QKeyEvent* e) override {
    if (term_) term_->KeyDown(plat::TranslateTermKey(*e));
  }
  void CanvasKeyUp(QKeyEvent* e) override {
    if (term_ && !e->isAutoRepeat()) term_->KeyUp(plat::TranslateTermKey(*e));
  }
  static int button(Qt::MouseButton b) { return b == Qt::RightButton ? 1 : b == Qt::MiddleButton ? 2 : 0; }
  static uint8_t shiftOf(QMouseEvent* e) {
    uint8_t s = 0;
    if (e->modifiers() & Qt::ShiftModifier) s |= kShift;
    if (e->modifiers() & Qt::ControlModifier) s |= kCtrl;
    if (e->modifiers() & Qt::AltModifier) s |= kAlt;
    if (e->buttons() & Qt::LeftButton) s |= kLeft;
    if (e->buttons() & Qt::RightButton) s |= kRight;
    if (e->buttons() & Qt::MiddleButton) s |= kMiddle;
    return s;
  }
  void CanvasMouseDown(QMouseEvent* e, const QPoint& c) override {
    if (term_) term_->MouseDown(button(e->button()), shiftOf(e), c.x(), c.y());
  }
  void CanvasMouseMove(QMouseEvent* e, const QPoint& c) override {
    if (term_) term_->MouseMove(shiftOf(e), c.x(), c.y());
  }
  void CanvasMouseUp(QMouseEvent* e, const QPoint& c) override {
    if (term_) term_->MouseUp(button(e->button()), shiftOf(e), c.x(), c.y());
  }
  void CanvasDoubleClick(QMouseEvent* e, const QPoint& c) override {
    if (term_ && e->button() == Qt::LeftButton) term_->DoubleClick(c.x(), c.y());
  }
  void CanvasTextInput(const QString& text) override {
    plat::TermKey key;
    key.chars = plat::qstring_to_gbk(text);
    if (term_) term_->KeyDown(key);
  }
  void CanvasWheel(int delta) override {
    if (term_) term_->MouseWheel(delta);
  }
  void CanvasFocus(bool in) override {
    if (!term_) return;
    if (in) {
      term_->createCaret();
      term_->updateCaret();
    } else {
      DestroyCaret();
      term_->caretCreated_ = false;
    }
  }
  void showEvent(QShowEvent* e) override {
    plat::TermCanvas::showEvent(e);
    if (term_) term_->HandleNeeded();
  }
};

// ---------------------------------------------------------------------------
// TLinkCustomTerminal

TLinkCustomTerminal::TLinkCustomTerminal(plat::Component* owner) : ports::TLinkBaseComponent(owner) {
  target_ = std::make_unique<plat::MessageTarget>(
      [this](uint32_t msg, uintptr_t w, intptr_t l) { return WindowProc(msg, w, l); });
  view_ = new View(this);
  widget_ = view_;
  view_->resize(300, 200);
  view_->SetBorder(true);
  view_->SetWantAllKeys(true);
  timer_ = new QTimer(view_);
  timer_->setInterval(100);
  QObject::connect(timer_, &QTimer::timeout, view_, [this] { TimerTick(); });
  builtIn_ = std::make_unique<TLinkTTYEmulator>(nullptr, true);
  builtIn_->pairRaw(this);
  current_ = builtIn_.get();
  font_ = QFont("Terminal");
  font_.setPointSize(9);
  drawFont_ = plat::ResolveTermFont(font_);
  view_->SetBackgroundColor(plat::TermColor(color_));
  UpdateCellSize();
}

TLinkCustomTerminal::~TLinkCustomTerminal() {
  SetEmulator(nullptr);
  detachFromPort();  // also attached without a window; waits for a handler call in progress
  destroyWindow();
  if (portAlive() && port_->PrimaryTerminal == this) port_->PrimaryTerminal = nullptr;
  closeCapture();
  if (view_ && widget_) {
    view_->term_ = nullptr;
    delete widget_.data();
  }
  view_ = nullptr;
  builtIn_->unpairRaw();
  builtIn_.reset();
  current_ = nullptr;
  target_.reset();
}

bool TLinkCustomTerminal::portAlive() const { return port_ && plat::Component::Alive(portId_); }

ports::TLinkCustomComPort* TLinkCustomTerminal::ComPort() const { return portAlive() ? port_ : nullptr; }

void TLinkCustomTerminal::HandleNeeded() {
  if (!windowCreated_) createWindow();
}

void TLinkCustomTerminal::createWindow() {
  windowCreated_ = true;
  if (!portAlive()) {
    port_ = nullptr;
    // The first port component of the form (it does not become that port's primary terminal).
    if (Owner())
      if (ports::TLinkCustomComPort* found = ports::FindComPort(Owner())) {
        port_ = found;
        portId_ = found->Id();
      }
  }
  if (portAlive()) {
    port_->AttachUserWindow(Handle());
    if (active_) requestAttach();
  }
  UpdateCellSize();
  if (timer_) timer_->start();
  if (Buffer()) Buffer()->SetNotifyWindow(Handle());
}

void TLinkCustomTerminal::destroyWindow() {
  if (!windowCreated_) return;
  if (portAlive()) {
    detachFromPort();
    port_->DetachUserWindow(Handle());
  } else {
    detachFromPort();
  }
  if (timer_) timer_->stop();
  if (widget_) widget_->DestroyCaret();
  caretCreated_ = false;
  windowCreated_ = false;
}

// --- messages ----------------------------------------------------------------------

plat::MsgResult TLinkCustomTerminal::WindowProc(uint32_t msg, uintptr_t wparam, intptr_t) {
  try {
    switch (msg) {
      case TermQueuedDataMsg: queuedData(wparam); return 0;
      case TermRecreateMsg: recreate(); return 0;
      case TermAttachMsg: attachPort(); return 0;
      case TermBufferChangedMsg: bufferChanged(); return 0;
      case ports::WM_PORT_OPENED:
        if (attachPending_) requestAttach();
        return 0;
      case ports::WM_PORT_CLOSED:
      case ports::WM_PORT_CLOSING:
        detachFromPort();
        return 0;
      default: return 0;
    }
  } catch (const std::exception& e) {
    plat::show_error(e.what());
  }
  return 0;
}

void TLinkCustomTerminal::requestAttach() {
  attachPending_ = true;
  plat::post_message(Handle(), TermAttachMsg, 0, 0);
}

void TLinkCustomTerminal::attachPort() {
  if (attaching_) return;
  attaching_ = true;
  struct Clear {
    bool& flag;
    ~Clear() { flag = false; }
  } clear{attaching_};
  if (!portAlive()) return;
  if (port_->Loading()) {
    plat::post_message(Handle(), TermAttachMsg, 0, 0);
    return;
  }
  if (attached_) {
    attachPending_ = active_;
    return;
  }
  if (!port_->AutoOpen() && !port_->Open()) {
    attachPending_ = active_;
    return;
  }
  attachPending_ = false;
  if (!port_->Open()) port_->SetOpen(true);
  if (active_) {
    ports::TLinkBaseDispatcher* d = port_->CurrentDispatcher();
    if (d) {
      {
        std::lock_guard<std::recursive_mutex> lock(handlerLock_);
        handlerLive_ = true;
        attachedTo_ = d;
      }
      d->AttachEventHandler(ports::TriggerMethod<&TLinkCustomTerminal::PortDataHandler>(this));
      attached_ = true;
    }
  }
  UpdateCellSize();
}

void TLinkCustomTerminal::detachFromPort() {
  if (attached_) {
    ports::TLinkBaseDispatcher* d;
    {
      // Waits while the handler runs on the dispatching thread; it does nothing afterwards.
      std::lock_guard<std::recursive_mutex> lock(handlerLock_);
      handlerLive_ = false;
      d = attachedTo_;
      attachedTo_ = nullptr;
    }
    if (portAlive() && d && port_->Dispatcher() == d)
      d->DetachEventHandler(ports::TriggerMethod<&TLinkCustomTerminal::PortDataHandler>(this));
    attached_ = false;
  }
  if (active_) attachPending_ = true;
}

void TLinkCustomTerminal::PortDataHandler(uint32_t msg, uint32_t wparam, int32_t) {
  if (msg != ports::WM_TRIGGER_AVAIL || wparam == 0) return;
  std::lock_guard<std::recursive_mutex> lock(handlerLock_);
  if (!handlerLive_ || !attachedTo_) return;
  bool read;
  {
    std::lock_guard<std::mutex> q(queueLock_);
    uint8_t* room = queue_.Reserve(wparam);
    // Only bytes that were really read join the queue.
    read = attachedTo_->ReadBytes(room, wparam) == int(wparam);
    if (read) queue_.Commit(wparam);
  }
  if (read) plat::post_message(target_->handle(), TermQueuedDataMsg, csPort, 0);
}

size_t TLinkCustomTerminal::QueuedCount() const {
  std::lock_guard<std::mutex> q(queueLock_);
  return queue_.Count();
}

void TLinkCustomTerminal::WriteText(const std::string& bytes) {
  {
    std::lock_guard<std::mutex> q(queueLock_);
    queue_.Append(bytes.data(), bytes.size());
  }
  plat::post_message(Handle(), TermQueuedDataMsg, csWriteChar, 0);
}

void TLinkCustomTerminal::WriteCharacter(uint8_t c) { WriteText(std::string(1, char(c))); }

void TLinkCustomTerminal::queuedData(uintptr_t source) {
  std::vector<uint8_t> bytes;
  {
    std::lock_guard<std::mutex> q(queueLock_);
    const size_t n = queue_.Count();
    if (n < 1) return;  // an earlier message took them
    bytes.assign(queue_.Peek(n), queue_.Peek(n) + n);
    queue_.Remove(n);
  }
  if (capture_ == cmOn && captureStream_) {
    std::fwrite(bytes.data(), 1, bytes.size(), captureStream_);
    std::fflush(captureStream_);
  }
  current_->ProcessBlock(bytes.data(), int(bytes.size()), TLinkCharSource(source));
  if (!UseLazyDisplay && current_->NeedsRepaint()) PaintChangedRows();
  bytesSincePaint_ += int(std::min<size_t>(bytes.size(), 1u << 30));
}

void TLinkCustomTerminal::bufferChanged() {
  TLinkTerminalBuffer* b = Buffer();
  if (!b) return;
  b->ChangesNotified();
  const int32_t count = b->ScrolledRows();
  if (count != 0) {
    selection_.Top -= count;
    selection_.Bottom -= count;
    anchorRow_ -= count;
    const int first = b->FirstRowNumber(), last = b->RowCount();
    // Rows that left the buffer are gone from the selection as well.
    if (selection_.Bottom < first) {
      haveSelection_ = false;
      selection_ = {};
    } else if (selection_.Top < first) {
      selection_.Top = first;
      selection_.Left = 1;
    }
    anchorRow_ = std::clamp(anchorRow_, first, last);
    if (selecting_ && haveSelection_) {
      int lo = std::max(std::min(selection_.Bottom - count, selection_.Bottom), first);
      int hi = std::min(std::max(selection_.Bottom - count, selection_.Bottom), last);
      for (int row = lo; row <= hi; ++row) {
        if (row < selection_.Top || row > selection_.Bottom) continue;
        int c1 = row == selection_.Top ? selection_.Left : 1;
        int c2 = row == selection_.Bottom ? selection_.Right : b->ColCount();
        markSelection(row, c1, c2, true);
      }
    }
    b->SetScrolledRows(0);
  }
  if (!UseLazyDisplay) PaintChangedRows();
}

// --- painting ------------------------------------------------------------------------

QPainter* TLinkCustomTerminal::CanvasPainter() const { return widget_ ? widget_->Painter() : nullptr; }

QRect TLinkCustomTerminal::CanvasClip() const { return widget_ ? widget_->ClipRect() : QRect(); }

void TLinkCustomTerminal::paintWindow(const QRect& clip) {
  // The canvas has filled the clip with Color; the cells are the emulator's.
  QRect cells = clip.intersected(cellArea_);
  if (cells.isEmpty() || !current_) return;
  widget_->SetClip(cells);
  current_->PaintClipRect();
  widget_->SetClip(clip);
}

void TLinkCustomTerminal::PaintChangedRows() {
  if (!current_) return;
  if (!widget_ || !windowCreated_) {
    current_->PaintChangedRows();  // nothing to draw on; the changes are taken all the same
    return;
  }
  widget_->HideCaret();
  widget_->BeginPaint();
  widget_->SetClip(cellArea_);
  try {
    current_->PaintChangedRows();
  } catch (...) {
    widget_->EndPaint();
    updateCaret();
    throw;
  }
  widget_->EndPaint();
  updateCaret();
}

void TLinkCustomTerminal::InvalidateRowStrip(int row) {
  if (!widget_ || !windowCreated_) return;
  const int y = (row - firstRow_) * cellHeight_;
  widget_->InvalidateRect(QRect(0, y, std::max(cellArea_.width(), widget_->ClientWidth()), cellHeight_));
}

// --- cells and layout ----------------------------------------------------------------

void TLinkCustomTerminal::UpdateCellSize() {
  drawFont_ = plat::ResolveTermFont(font_);
  plat::TermFontMetrics m = plat::MeasureTermFont(drawFont_);
  // The whole font height, leading included, and at least what its glyphs
  // ink below the baseline: nothing of a character is cut.
  fontHeight_ = std::max(m.height + m.externalLeading, m.ascent + m.inkDescent);
  fontWidth_ = m.averageWidth;
  if (m.fixedPitch && m.maxWidth > m.averageWidth) fontWidth_ += (m.maxWidth - m.averageWidth) / 2;
  fontAscent_ = m.ascent;
  cellWidth_ = std::max(1, fontWidth_ + kWidthAdjust);
  cellHeight_ = std::max(1, fontHeight_);
  drawFont_ = FitFont(drawFont_);
  if (windowCreated_ && widget_) {
    UpdateLayout();
    if (caretCreated_) {
      createCaret();
      updateCaret();
    }
    widget_->InvalidateAll();
  }
}

QFont TLinkCustomTerminal::FitFont(const QFont& font) const {
  // Scalable fonts advance further than the cell's width: their characters are
  // narrowed to fit, so that they do not run into the next cell.
  QFont f(font);
  f.setStretch(QFont::Unstretched);
  const int advance = QFontMetrics(f).horizontalAdvance(QLatin1Char('M'));
  if (advance > cellWidth_) f.setStretch(std::max(1, 100 * cellWidth_ / advance));
  return f;
}

bool TLinkCustomTerminal::scrollbackAllowed() const { return !vbarWanted_ || scrollback_; }

void TLinkCustomTerminal::UpdateLayout() {
  if (inLayout_) return;
  inLayout_ = true;
  struct Clear {
    bool& flag;
    ~Clear() { flag = false; }
  } clear{inLayout_};
  const int W = widget_ ? widget_->ClientWidth() : 0, H = widget_ ? widget_->ClientHeight() : 0;
  const int cols = Columns(), rows = Rows();
  visibleCols_ = std::max(0, std::min((W + cellWidth_ - 1) / cellWidth_, cols - firstCol_ + 1));
  fullCols_ = std::max(0, std::min(W / cellWidth_, cols - firstCol_ + 1));
  visibleRows_ = std::max(0, std::min((H + cellHeight_ - 1) / cellHeight_, rows - firstRow_ + 1));
  fullRows_ = std::max(0, std::min(H / cellHeight_, rows - firstRow_ + 1));
  if (!windowCreated_ || !widget_) return;
  const bool h = !hideScrollbars_ && fullCols_ < cols;
  if (h != hbarWanted_) {
    hbarWanted_ = h;
    plat::post_message(Handle(), TermRecreateMsg, 0, 0);
    return;
  }
  const bool v = !hideScrollbars_ && fullRows_ < rows;
  if (v && !vbarWanted_) {
    vbarWanted_ = true;
    if (rows >= ScrollbackRows()) plat::post_message(Handle(), TermRecreateMsg, 0, 0);
  } else if (!v && vbarWanted_) {
    vbarWanted_ = false;
    plat::post_message(Handle(), TermRecreateMsg, 0, 0);
  }
  cellArea_ = QRect(0, 0, std::min(W, cellWidth_ * visibleCols_), std::min(H, cellHeight_ * visibleRows_));
  rebuildBars();
}

void TLinkCustomTerminal::rebuildBars() {
  if (!widget_ || !windowCreated_) return;
  const int cols = Columns(), rows = Rows();
  widget_->SetScrollRange(Qt::Horizontal, 0, cols - 1, fullCols_);
  widget_->SetScrollPos(Qt::Horizontal, firstCol_ - 1);
  const int vmin = scrollbackAllowed() ? rows - ScrollbackRows() : 0;
  widget_->SetScrollRange(Qt::Vertical, vmin, rows - 1, fullRows_);
  widget_->SetScrollPos(Qt::Vertical, firstRow_ - 1);
  const bool hOn = hbarWanted_ || (hideScrollbars_ && cursorBeyondCols_);
  const bool vRange = rows - 1 - vmin + 1 > std::max(1, fullRows_);
  const bool vOn = vbarWanted_ || (!hideScrollbars_ && vRange) || (hideScrollbars_ && cursorBeyondRows_);
  // Showing or hiding a bar changes the client area: done from the message.
  if (hOn != widget_->ScrollBarVisible(Qt::Horizontal) || vOn != widget_->ScrollBarVisible(Qt::Vertical))
    plat::post_message(Handle(), TermRecreateMsg, 0, 0);
}

void TLinkCustomTerminal::recreate() {
  if (!widget_ || !windowCreated_) return;
  const int rows = Rows();
  const int vmin = scrollbackAllowed() ? rows - ScrollbackRows() : 0;
  const bool hOn = hbarWanted_ || (hideScrollbars_ && cursorBeyondCols_);
  const bool vOn = vbarWanted_ || (!hideScrollbars_ && rows - vmin > std::max(1, fullRows_)) ||
                   (hideScrollbars_ && cursorBeyondRows_);
  widget_->SetScrollBarVisible(Qt::Horizontal, hOn);
  widget_->SetScrollBarVisible(Qt::Vertical, vOn);
  UpdateLayout();
  widget_->InvalidateAll();
}

void TLinkCustomTerminal::SetFirstVisibleCol(int col) {
  const int W = widget_ ? widget_->ClientWidth() : 0;
  const int maxFirst = std::max(1, Columns() - W / cellWidth_ + 1);
  col = std::clamp(col, 1, maxFirst);
  if (col == firstCol_) return;
  const int old = firstCol_;
  firstCol_ = col;
  if (widget_ && windowCreated_) widget_->ScrollContents(cellWidth_ * (old - col), 0);
  UpdateLayout();
}

void TLinkCustomTerminal::SetFirstVisibleRow(int row) {
  const int H = widget_ ? widget_->ClientHeight() : 0;
  const int lo = scrollbackAllowed() ? Rows() - ScrollbackRows() + 1 : 1;
  const int hi = std::max(lo, std::max(1, Rows() - H / cellHeight_ + 1));
  row = std::clamp(row, lo, hi);
  if (row == firstRow_) return;
  const int old = firstRow_;
  firstRow_ = row;
  if (widget_ && windowCreated_) widget_->ScrollContents(0, cellHeight_ * (old - row));
  UpdateLayout();
  updateCaret();
}

void TLinkCustomTerminal::VScroll(int code, int pos) {
  SetScrollback(true);
  switch (code) {
    case sbLineUp: SetFirstVisibleRow(firstRow_ - 1); break;
    case sbLineDown: SetFirstVisibleRow(firstRow_ + 1); break;
    case sbPageUp: SetFirstVisibleRow(firstRow_ - std::max(1, fullRows_)); break;
    case sbPageDown: SetFirstVisibleRow(firstRow_ + std::max(1, fullRows_)); break;
    case sbThumbPosition:
    case sbThumbTrack: SetFirstVisibleRow(pos + 1); break;
    case sbTop: SetFirstVisibleRow(INT32_MIN / 2); break;
    case sbBottom: SetFirstVisibleRow(INT32_MAX / 2); break;
    default: break;
  }
}

void TLinkCustomTerminal::HScroll(int code, int pos) {
  switch (code) {
    case sbLineUp: SetFirstVisibleCol(firstCol_ - 1); break;
    case sbLineDown: SetFirstVisibleCol(firstCol_ + 1); break;
    case sbPageUp: SetFirstVisibleCol(firstCol_ - std::max(1, fullCols_)); break;
    case sbPageDown: SetFirstVisibleCol(firstCol_ + std::max(1, fullCols_)); break;
    case sbThumbPosition:
    case sbThumbTrack: SetFirstVisibleCol(pos + 1); break;
    case sbTop: SetFirstVisibleCol(1); break;
    case sbBottom: SetFirstVisibleCol(INT32_MAX / 2); break;
    default: break;
  }
}

void TLinkCustomTerminal::MouseWheel(int delta) {
  for (int i = 0; i < 5; ++i) VScroll(delta > 0 ? sbLineUp : sbLineDown, 0);
}

void TLinkCustomTerminal::ScrollToCursor() {
  TLinkTerminalBuffer* b = Buffer();
  if (!b) return;
  const int row = b->BufferToDisplayRow(b->CursorBufferRow());
  const int col = b->CursorBufferCol() + 1;
  if (col < firstCol_)
    SetFirstVisibleCol(col);
  else if (fullCols_ > 0 && col >= firstCol_ + fullCols_)
    SetFirstVisibleCol(col - fullCols_ + 1);
  if (row < firstRow_)
    SetFirstVisibleRow(row);
  else if (fullRows_ > 0 && row >= firstRow_ + fullRows_)
    SetFirstVisibleRow(row - fullRows_ + 1);
}

void TLinkCustomTerminal::UpdateScrollbarsForCursor(int row, int col) {
  TLinkTerminalBuffer* b = Buffer();
  if (!b) return;
  if (!b->UseAbsAddress()) {
    row += b->GetOriginRow() - 1;
    col += b->GetOriginCol() - 1;
  }
  const bool cols = col < firstCol_ || col >= firstCol_ + fullCols_;
  const bool rows = row < firstRow_ || row >= firstRow_ + fullRows_;
  if (cols == cursorBeyondCols_ && rows == cursorBeyondRows_) return;
  cursorBeyondCols_ = cols;
  cursorBeyondRows_ = rows;
  rebuildBars();
}

void TLinkCustomTerminal::CursorMovedNotify(TLinkTerminalBuffer*, int row, int col) {
  if (!UseLazyDisplay && windowCreated_ && Buffer()) Buffer()->NotifyChanged(1);
  if (followCursor_) ScrollToCursor();
  if (hideScrollbars_) UpdateScrollbarsForCursor(row, col);
  if (OnCursorMoved) OnCursorMoved(this, row, col);
}

// --- caret ---------------------------------------------------------------------------

void TLinkCustomTerminal::createCaret() {
  if (!widget_) return;
  switch (cursorType_) {
    case ctNone:
      widget_->DestroyCaret();
      caretCreated_ = false;
      return;
    case ctUnderline: widget_->CreateCaret(cellWidth_, 2); break;
    case ctBlock: widget_->CreateCaret(cellWidth_, cellHeight_); break;
  }
  caretCreated_ = true;
}

void TLinkCustomTerminal::updateCaret() {
  if (!widget_ || !caretCreated_ || !widget_->hasFocus() || !Buffer()) return;
  TLinkTerminalBuffer* b = Buffer();
  int row = b->GetCursorRow(), col = b->GetCursorCol();
  if (!b->UseAbsAddress()) {
    row += b->GetOriginRow() - 1;
    col += b->GetOriginCol() - 1;
  }
  int x = cellWidth_ * (col - firstCol_);
  int y = cellHeight_ * (row - firstRow_);
  if (cursorType_ == ctUnderline) y += cellHeight_ - 2;
  if (x >= 0 && y >= 0 && x < widget_->ClientWidth() && y < widget_->ClientHeight()) {
    widget_->SetCaretPos(x, y);
    widget_->ShowCaret();
  } else {
    widget_->HideCaret();
  }
}

// --- timer ---------------------------------------------------------------------------

void TLinkCustomTerminal::TimerTick() {
  if (!current_) return;
  if (selecting_ && widget_) {
    QPoint p = widget_->mapFromGlobal(QCursor::pos());
    const int x = p.x(), y = p.y();
    if (x < 0 && hbarWanted_) HScroll(sbLineUp, 0);
    if (x >= widget_->ClientWidth() && hbarWanted_) HScroll(sbLineDown, 0);
    if (y < 0) VScroll(sbLineUp, 0);
    if (y >= widget_->ClientHeight()) VScroll(sbLineDown, 0);
    MouseMove(kLeft, x, y);
  }
  if (blinkTime_ > 0) {
    blinkElapsed_ += 100;
    if (blinkElapsed_ > blinkTime_) {
      blinkPhase_ = !blinkPhase_;
      blinkElapsed_ = 0;
      if (current_->HasBlinkingText() && widget_ && windowCreated_) {
        widget_->HideCaret();
        widget_->BeginPaint();
        widget_->SetClip(cellArea_);
        current_->PaintBlink(blinkPhase_);
        widget_->EndPaint();
        updateCaret();
      }
    }
  }
  if (UseLazyDisplay) {
    lazyElapsed_ += 100;
    if ((lazyElapsed_ > lazyTimeDelay_ || bytesSincePaint_ > lazyByteDelay_) && current_->NeedsRepaint()) {
      PaintChangedRows();
      lazyElapsed_ = 0;
      bytesSincePaint_ = 0;
    }
  }
}

// --- selection -----------------------------------------------------------------------

void TLinkCustomTerminal::markSelection(int row, int firstCol, int lastCol, bool set) {
  TLinkTerminalBuffer* b = Buffer();
  if (!b || !b->ChangeAttrFlags(row, firstCol, lastCol, caSelected, set)) return;
  InvalidateRowStrip(row);
}

void TLinkCustomTerminal::unmarkSelection() {
  TLinkTerminalBuffer* b = Buffer();
  if (!b || !haveSelection_) return;
  const int top = std::max(selection_.Top, b->FirstRowNumber());
  const int bottom = std::min(selection_.Bottom, b->RowCount());
  for (int row = top; row <= bottom; ++row) {
    int c1 = row == selection_.Top ? selection_.Left : 1;
    int c2 = row == selection_.Bottom ? selection_.Right : b->ColCount();
    markSelection(row, c1, c2, false);
  }
}

void TLinkCustomTerminal::ClearSelection() {
  unmarkSelection();
  selection_ = {};
  haveSelection_ = false;
  selecting_ = false;
}

void TLinkCustomTerminal::setSelection(int col1, int row1, int col2, int row2) {
  if (row2 < row1 || (row2 == row1 && col2 < col1)) {
    std::swap(col1, col2);
    std::swap(row1, row2);
  }
  TLinkTerminalRect next{col1, row1, col2, row2};
  if (haveSelection_ && next == selection_) return;
  unmarkSelection();
  selection_ = next;
  haveSelection_ = true;
  TLinkTerminalBuffer* b = Buffer();
  const int top = std::max(row1, b->FirstRowNumber()), bottom = std::min(row2, b->RowCount());
  for (int row = top; row <= bottom; ++row) {
    int c1 = row == row1 ? col1 : 1;
    int c2 = row == row2 ? col2 : b->ColCount();
    markSelection(row, c1, c2, true);
  }
  if (!UseLazyDisplay && widget_) widget_->update();
}

void TLinkCustomTerminal::SelectCells(int col1, int row1, int col2, int row2) {
  if (!Buffer()) return;
  if (haveSelection_) unmarkSelection();
  haveSelection_ = false;
  anchorCol_ = col1;
  anchorRow_ = row1;
  setSelection(col1, row1, col2, row2);
}

QPoint TLinkCustomTerminal::cellAt(int x, int y) const {
  auto floorDiv = [](int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); };
  return QPoint(floorDiv(x, cellWidth_) + firstCol_, floorDiv(y, cellHeight_) + firstRow_);
}

void TLinkCustomTerminal::selectTo(int col, int row) {
  TLinkTerminalBuffer* b = Buffer();
  col = std::clamp(col, 1, b->ColCount());
  row = std::clamp(row, b->FirstRowNumber(), b->RowCount());
  setSelection(anchorCol_, anchorRow_, col, row);
}

std::string TLinkCustomTerminal::GetSelectionText() const {
  TLinkTerminalBuffer* b = Buffer();
  if (!b || !haveSelection_) return {};
  std::string text;
  for (int row = selection_.Top; row <= selection_.Bottom; ++row) {
    std::string line = b->GetRowText(row);
    int c1 = row == selection_.Top ? selection_.Left : 1;
    int c2 = row == selection_.Bottom ? selection_.Right : int(line.size());
    c1 = std::max(c1, 1);
    c2 = std::min(c2, int(line.size()));
    if (row > selection_.Top) text += "\r\n";
    if (c1 <= c2) text += line.substr(size_t(c1 - 1), size_t(c2 - c1 + 1));
  }
  return text;
}

std::string TLinkCustomTerminal::GetRowText(int row) const {
  TLinkTerminalBuffer* b = Buffer();
  return b ? b->GetRowText(row) : std::string();
}

void TLinkCustomTerminal::CopySelection() { plat::TermSetClipboardText(plat::gbk_to_qstring(GetSelectionText())); }

void TLinkCustomTerminal::Paste() {
  const std::string bytes = plat::qstring_to_gbk(plat::TermClipboardText());
  if (bytes.empty()) return;
  ports::TLinkCustomComPort* port = ComPort();
  if (PasteToScreen && PasteToPort && port) {
    for (char c : bytes) {
      WriteCharacter(uint8_t(c));
      port->WriteChar(c);
    }
    return;
  }
  if (PasteToScreen) WriteText(bytes);
  if (PasteToPort && port) port->WriteString(bytes);
}

// --- mouse ---------------------------------------------------------------------------

void TLinkCustomTerminal::MouseDown(int button, uint8_t shift, int x, int y) {
  if (button == 0 && Buffer()) {
    if (widget_) widget_->setFocus(Qt::MouseFocusReason);
    const int cx = std::clamp(x, 0, std::max(0, cellArea_.width() - 1));
    const int cy = std::clamp(y, 0, std::max(0, cellArea_.height() - 1));
    const QPoint cell = cellAt(cx, cy);
    // Inside the selection as it is shown: in reading order from its start to its end.
    const bool inside = haveSelection_ && cell.y() >= selection_.Top && cell.y() <= selection_.Bottom &&
                        (cell.y() > selection_.Top || cell.x() >= selection_.Left) &&
                        (cell.y() < selection_.Bottom || cell.x() <= selection_.Right);
    if (inside) {
      dragging_ = true;
      pressPos_ = QPoint(x, y);
      if (widget_) widget_->setCursor(Qt::DragCopyCursor);
    } else if (mouseSelect_) {
      if (haveSelection_) unmarkSelection();
      haveSelection_ = false;
      selection_ = {cell.x(), cell.y(), cell.x(), cell.y()};
      anchorCol_ = cell.x();
      anchorRow_ = cell.y();
      selecting_ = true;
    }
  }
  if (OnMouseDown) OnMouseDown(this, button, shift, x, y);
}

void TLinkCustomTerminal::MouseMove(uint8_t shift, int x, int y) {
  lastMouse_ = QPoint(x, y);
  if (dragging_ && widget_ && (QPoint(x, y) - pressPos_).manhattanLength() >= QApplication::startDragDistance()) {
    dragging_ = false;
    widget_->unsetCursor();
    // The selection as text; the frame window takes drops of it.
    auto* drag = new QDrag(widget_);
    auto* mime = new QMimeData;
    mime->setText(plat::gbk_to_qstring(GetSelectionText()));
    mime->setData("application/x-talvero-terminal", QByteArray::number(qulonglong(Id())));
    drag->setMimeData(mime);
    drag->exec(Qt::CopyAction);
  } else if (selecting_ && mouseSelect_ && Buffer()) {
    const QPoint cell = cellAt(x, y);
    selectTo(cell.x(), cell.y());
  }
  if (OnMouseMove) OnMouseMove(this, shift, x, y);
}

void TLinkCustomTerminal::MouseUp(int button, uint8_t shift, int x, int y) {
  if (button == 0) {
    if (dragging_) {
      dragging_ = false;
      if (widget_) widget_->unsetCursor();
    }
    if (selecting_) {
      if (mouseSelect_ && AutoCopy && haveSelection_) CopySelection();
      selecting_ = false;
    }
  }
  if (OnMouseUp) OnMouseUp(this, button, shift, x, y);
}

void TLinkCustomTerminal::DoubleClick(int x, int y) {
  TLinkTerminalBuffer* b = Buffer();
  if (b) {
    const QPoint cell = cellAt(std::max(0, x), std::max(0, y));
    const int row = std::clamp(cell.y(), b->FirstRowNumber(), b->RowCount());
    const std::string line = b->GetRowText(row);
    const int n = int(line.size());
    int col = std::clamp(cell.x(), 1, n);
    auto blank = [&](int c) { return line[size_t(c - 1)] == ' '; };
    int left = col, right = col;
    if (!blank(col)) {
      while (left > 1 && !blank(left - 1)) --left;
      while (right < n && !blank(right + 1)) ++right;
    }
    selecting_ = false;
    SelectCells(left, row, right, row);
  }
  if (OnDblClick) OnDblClick(this);
}

// --- keys ----------------------------------------------------------------------------

void TLinkCustomTerminal::KeyDown(const plat::TermKey& key) {
  try {
    uint16_t vk = key.vk;
    const uint8_t shift = key.shift;
    if (vk == vkEscape && selecting_) {
      ClearSelection();
      return;
    }
    if ((vk == 'C' || vk == vkInsert) && shift == kCtrl && haveSelection_) {
      CopySelection();
      return;
    }
    if (vk == vkShift || vk == vkControl || vk == vkMenu) {
      if (OnKeyDown) OnKeyDown(this, vk, shift);
      return;
    }
    if (key.keypad && !key.extended) {
      // The keypad with NumLock off reports the navigation keys: they stay keypad keys.
      switch (vk) {
        case vkClear: vk = vkNumpad0 + 5; break;
        case vkPrior: vk = vkNumpad0 + 9; break;
        case vkNext: vk = vkNumpad0 + 3; break;
        case vkEnd: vk = vkNumpad0 + 1; break;
        case vkHome: vk = vkNumpad0 + 7; break;
        case vkLeft: vk = vkNumpad0 + 4; break;
        case vkUp: vk = vkNumpad0 + 8; break;
        case vkRight: vk = vkNumpad0 + 6; break;
        case vkDown: vk = vkNumpad0 + 2; break;
        case vkInsert: vk = vkNumpad0 + 0; break;
        case vkDelete: vk = vkDecimal; break;
        default: break;
      }
    }
    if (key.keypad && key.extended && vk == vkReturn) vk = vkExecute;
    const uint16_t repeat = key.repeat ? 0x8000 : 0;
    if (wantAllKeys_ && vk) {
      uint16_t k = uint16_t(vk | repeat);
      current_->HandleKeyDown(k, shift);
      if (k == 0) return;
    }
    const bool hadCode = vk != 0;  // keys of typed text alone (an input method) have none
    if (OnKeyDown) OnKeyDown(this, vk, shift);
    if (hadCode && vk == 0) return;
    if (!wantAllKeys_ && vk) {
      uint16_t k = uint16_t(vk | repeat);
      current_->HandleKeyDown(k, shift);
      if (k == 0) return;
    }
    for (char ch : key.chars) {
      char c = ch;
      if (OnKeyPress) OnKeyPress(this, c);
      if (c == 0) continue;
      uint8_t k = uint8_t(c);
      current_->HandleKeyPress(k);
    }
    if (!UseLazyDisplay && current_->NeedsRepaint()) PaintChangedRows();
  } catch (const std::exception& e) {
    plat::show_error(e.what());
  }
}

void TLinkCustomTerminal::KeyUp(const plat::TermKey& key) {
  uint16_t vk = key.vk;
  if (OnKeyUp) OnKeyUp(this, vk, key.shift);
}

// --- properties ----------------------------------------------------------------------

void TLinkCustomTerminal::SetActive(bool on) {
  if (on == active_) return;
  attachPending_ = false;
  active_ = on;
  if (portAlive()) {
    if (on)
      requestAttach();
    else
      detachFromPort();
  } else if (on) {
    attachPending_ = true;
  }
}

void TLinkCustomTerminal::SetComPort(ports::TLinkCustomComPort* port) {
  if (port == ComPort() && port) return;
  if (!port && !port_) return;
  if (!windowCreated_) {
    if (portAlive() && port_->PrimaryTerminal == this) port_->PrimaryTerminal = nullptr;
    port_ = port;
    portId_ = port ? port->Id() : 0;
    if (port && !port->PrimaryTerminal) port->PrimaryTerminal = this;
    return;
  }
  if (portAlive()) {
    detachFromPort();
    port_->DetachUserWindow(Handle());
    if (port_->PrimaryTerminal == this) port_->PrimaryTerminal = nullptr;
  }
  attached_ = false;
  port_ = port;
  portId_ = port ? port->Id() : 0;
  if (port) {
    port->AttachUserWindow(Handle());
    if (!port->PrimaryTerminal) port->PrimaryTerminal = this;
    if (active_) requestAttach();
  }
}

void TLinkCustomTerminal::Notification(plat::Component* component, bool inserted) {
  ports::TLinkBaseComponent::Notification(component, inserted);
  if (inserted) return;
  if (current_ && component == current_ && current_ != builtIn_.get()) SetEmulator(nullptr);
  if (component == port_) {
    // The port is going away: forget it without touching it.
    active_ = false;
    attachPending_ = false;
    {
      std::lock_guard<std::recursive_mutex> lock(handlerLock_);
      handlerLive_ = false;
      attachedTo_ = nullptr;
    }
    attached_ = false;
    port_ = nullptr;
    portId_ = 0;
  }
}

void TLinkCustomTerminal::SetAutoScrollback(bool on) {
  autoScrollback_ = on;
  UpdateLayout();
}

void TLinkCustomTerminal::SetBlinkTime(int ms) {
  if (ms <= 0)
    blinkTime_ = 0;
  else
    blinkTime_ = std::max(ms, 250);
}

void TLinkCustomTerminal::SetBorderStyle(TLinkBorderStyle style) {
  if (style == borderStyle_) return;
  borderStyle_ = style;
  if (widget_) widget_->SetBorder(style == bsSingle);
}

void TLinkCustomTerminal::closeCapture() {
  if (captureStream_) std::fclose(captureStream_);
  captureStream_ = nullptr;
}

void TLinkCustomTerminal::openCapture(bool append) {
  if (captureFile_.empty()) captureFile_ = "LINKTERM.CAP";
  std::FILE* f = std::fopen(captureFile_.c_str(), append ? "ab" : "wb");
  if (!f) throw std::system_error(errno, std::generic_category(), captureFile_);
  captureStream_ = f;
}

void TLinkCustomTerminal::SetCapture(TLinkCaptureMode mode) {
  if (mode == capture_ || (mode == cmAppend && capture_ == cmOn)) return;
  if (capture_ == cmOn) {
    closeCapture();
    capture_ = cmOff;
  }
  if (mode == cmOff) return;
  openCapture(mode == cmAppend);
  capture_ = cmOn;
}

void TLinkCustomTerminal::SetCaptureFile(const std::string& name) {
  const std::string next = name.empty() ? std::string("LINKTERM.CAP") : name;
  if (next == captureFile_) return;
  if (capture_ == cmOn) {
    closeCapture();
    capture_ = cmOff;
    captureFile_ = next;
    openCapture(false);
    capture_ = cmOn;
    return;
  }
  captureFile_ = next;
}

int TLinkCustomTerminal::Columns() const { return Buffer() ? Buffer()->ColCount() : 0; }
int TLinkCustomTerminal::Rows() const { return Buffer() ? Buffer()->RowCount() : 0; }
int TLinkCustomTerminal::ScrollbackRows() const { return Buffer() ? Buffer()->SVRowCount() : 0; }

void TLinkCustomTerminal::SetColumns(int n) {
  if (n <= 0 || !Buffer() || n == Columns()) return;
  Buffer()->tbSetColCount(n);
  firstCol_ = 1;
  firstRow_ = 1;
  UpdateLayout();
  if (widget_) widget_->InvalidateAll();
}

void TLinkCustomTerminal::SetRows(int n) {
  if (n <= 0 || !Buffer() || n == Rows()) return;
  Buffer()->tbSetRowCount(n);
  UpdateLayout();
  if (widget_) widget_->InvalidateAll();
}

void TLinkCustomTerminal::SetScrollbackRows(int n) {
  if (n <= 0 || !Buffer()) return;
  Buffer()->tbSetSVRowCount(n);
  UpdateLayout();
  if (widget_) widget_->InvalidateAll();
}

void TLinkCustomTerminal::SetCursorType(TLinkCursorType type) {
  if (type == cursorType_) return;
  cursorType_ = type;
  if (widget_ && widget_->hasFocus()) {
    createCaret();
    updateCaret();
  }
}

TLinkTerminalEmulator* TLinkCustomTerminal::Emulator() const {
  return current_ == builtIn_.get() ? nullptr : current_;
}

void TLinkCustomTerminal::setCurrent(TLinkTerminalEmulator* emulator) {
  current_ = emulator;
  if (windowCreated_ && current_) current_->Buffer()->SetNotifyWindow(Handle());
}

void TLinkCustomTerminal::SetEmulator(TLinkTerminalEmulator* emulator) {
  if (!Buffer() || emulator == Emulator()) return;
  const bool timing = timer_ && timer_->isActive();
  if (timer_) timer_->stop();
  TLinkTerminalBuffer* old = Buffer();
  const int sv = old->SVRowCount(), rows = old->RowCount(), cols = old->ColCount();
  if (TLinkTerminalEmulator* assigned = Emulator()) {
    assigned->Buffer()->ClearNotifyWindow();
    assigned->unpairRaw();
  }
  if (emulator && emulator->Terminal() && emulator->Terminal() != this)
    emulator->Terminal()->SetEmulator(nullptr);  // taken away from its other terminal
  haveSelection_ = false;
  selecting_ = false;
  selection_ = {};
  setCurrent(emulator ? emulator : builtIn_.get());
  if (emulator) emulator->pairRaw(this);
  TLinkTerminalBuffer* b = Buffer();
  b->tbSetSVRowCount(sv);
  b->tbSetRowCount(rows);
  b->tbSetColCount(cols);
  b->SetScrolledRows(0);
  firstCol_ = std::min(firstCol_, cols);
  UpdateLayout();
  if (widget_) widget_->InvalidateAll();
  if (timer_ && (timing || windowCreated_)) timer_->start();
}

void TLinkCustomTerminal::SetFollowCursor(bool on) {
  followCursor_ = on;
  if (on) ScrollToCursor();
}

void TLinkCustomTerminal::SetHideScrollbars(bool on) {
  if (on == hideScrollbars_) return;
  hideScrollbars_ = on;
  UpdateLayout();
  rebuildBars();
}

void TLinkCustomTerminal::SetLazyByteDelay(int n) {
  if (n >= 1 && n <= 1024) lazyByteDelay_ = n;
}

void TLinkCustomTerminal::SetLazyTimeDelay(int ms) {
  if (ms >= 1 && ms <= 1000) lazyTimeDelay_ = ms;
}

void TLinkCustomTerminal::SetMouseSelect(bool on) {
  selecting_ = false;
  mouseSelect_ = on;
  if (!on) ClearSelection();
}

void TLinkCustomTerminal::SetScrollback(bool on) {
  if (on == scrollback_) return;
  scrollback_ = on;
  UpdateLayout();
}

void TLinkCustomTerminal::SetWantAllKeys(bool on) {
  wantAllKeys_ = on;
  if (widget_) widget_->SetWantAllKeys(on);
}

void TLinkCustomTerminal::SetColor(uint32_t color) {
  if (color == color_) return;
  color_ = color;
  if (widget_) {
    widget_->SetBackgroundColor(plat::TermColor(color));
    widget_->InvalidateAll();
  }
}

void TLinkCustomTerminal::SetFontColor(uint32_t color) {
  if (color == fontColor_) return;
  fontColor_ = color;
  if (widget_) widget_->InvalidateAll();
}

void TLinkCustomTerminal::SetFont(const QFont& font) {
  font_ = font;
  UpdateCellSize();
  if (current_) current_->TerminalChanged();
}

void TLinkCustomTerminal::ClearScreen() {
  if (current_) current_->ClearScreen();
}

void TLinkCustomTerminal::ClearScreenAndHistory() {
  if (current_) current_->ClearScreenAndHistory();
}
