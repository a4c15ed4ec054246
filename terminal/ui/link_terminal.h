#pragma once
// The terminal control: takes the bytes a port receives (through a byte queue
// filled on the port's dispatching thread), hands them to its emulator on the
// main thread, has the emulator paint the screen buffer into its window, sends
// keystrokes to the port through the emulator, and offers a scroll-back view,
// mouse selection, copying, pasting and a capture file.
#include <QFont>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/msg/message.h"
#include "platform/ui/term_canvas.h"
#include "ports/link_port.h"
#include "terminal/ui/link_emulator.h"

// Window messages of the terminal.
constexpr uint32_t TermQueuedDataMsg = 32327;
constexpr uint32_t TermRecreateMsg = 32333;
constexpr uint32_t TermAttachMsg = 32393;
// TermBufferChangedMsg (32394) is declared with the screen buffer.

// Bytes between the port handler and the window, held contiguously from the
// start of one growable block. Not locked: the terminal holds its lock.
class TLinkByteQueue {
 public:
  TLinkByteQueue();
  void Append(const void* bytes, size_t n);
  // Room for n bytes at the end; Commit(n) then makes them part of the queue.
  uint8_t* Reserve(size_t n);
  void Commit(size_t n);
  size_t Count() const { return count_; }
  size_t Capacity() const { return capacity_; }
  // The first n bytes; std::runtime_error when fewer are queued.
  const uint8_t* Peek(size_t n) const;
  void Remove(size_t n);
  void Clear() { count_ = 0; }

 private:
  void ensure(size_t total);
  std::vector<uint8_t> data_;
  size_t count_ = 0;
  size_t capacity_ = 64;  // nominal: a multiple of 64, doubled when short
};

enum TLinkCaptureMode { cmOff = 0, cmOn, cmAppend };
// TLinkCursorType is declared with the screen state.
enum TLinkBorderStyle { bsNone = 0, bsSingle };

using TLinkTerminalCursorMovedEvent =
    std::function<void(plat::Component* aSender, int aRow, int aCol)>;
using TLinkTerminalKeyEvent = std::function<void(plat::Component* Sender, uint16_t& Key, uint8_t Shift)>;
using TLinkTerminalKeyPressEvent = std::function<void(plat::Component* Sender, char& Key)>;
using TLinkTerminalMouseEvent =
    std::function<void(plat::Component* Sender, int Button, uint8_t Shift, int X, int Y)>;
using TLinkTerminalMouseMoveEvent =
    std::function<void(plat::Component* Sender, uint8_t Shift, int X, int Y)>;
using TLinkTerminalNotifyEvent = std::function<void(plat::Component* Sender)>;

class TLinkCustomTerminal : public ports::TLinkBaseComponent {
 public:
  explicit TLinkCustomTerminal(plat::Component* owner = nullptr);
  ~TLinkCustomTerminal() override;

  // The widget (created with the control; placed by whoever shows it).
  plat::TermCanvas* Widget() const { return widget_; }
  // Creates the window side when it does not exist yet (also done on first show).
  void HandleNeeded();
  bool HandleAllocated() const { return windowCreated_; }
  plat::MsgHandle Handle() const { return target_ ? target_->handle() : 0; }

  // ---- properties ----
  bool Active() const { return active_; }
  void SetActive(bool on);
  bool AutoCopy = true;
  bool AutoScrollback() const { return autoScrollback_; }
  void SetAutoScrollback(bool on);
  int BlinkTime() const { return blinkTime_; }
  void SetBlinkTime(int ms);
  TLinkBorderStyle BorderStyle() const { return borderStyle_; }
  void SetBorderStyle(TLinkBorderStyle style);
  TLinkCaptureMode Capture() const { return capture_; }
  void SetCapture(TLinkCaptureMode mode);
  const std::string& CaptureFile() const { return captureFile_; }
  void SetCaptureFile(const std::string& name);
  int Columns() const;
  void SetColumns(int n);
  ports::TLinkCustomComPort* ComPort() const;
  void SetComPort(ports::TLinkCustomComPort* port);
  TLinkCursorType CursorType() const { return cursorType_; }
  void SetCursorType(TLinkCursorType type);
  // The assigned emulator; none while the built-in TTY emulator is current.
  TLinkTerminalEmulator* Emulator() const;
  void SetEmulator(TLinkTerminalEmulator* emulator);
  bool FollowCursor() const { return followCursor_; }
  void SetFollowCursor(bool on);
  bool FreezeScrollBack = true;
  bool HalfDuplex = false;
  bool HideScrollbars() const { return hideScrollbars_; }
  void SetHideScrollbars(bool on);
  int LazyByteDelay() const { return lazyByteDelay_; }
  void SetLazyByteDelay(int n);
  int LazyTimeDelay() const { return lazyTimeDelay_; }
  void SetLazyTimeDelay(int ms);
  bool MouseSelect() const { return mouseSelect_; }
  void SetMouseSelect(bool on);
  bool PasteToPort = false;
  bool PasteToScreen = false;
  int Rows() const;
  void SetRows(int n);
  int ScrollbackRows() const;
  void SetScrollbackRows(int n);
  bool Scrollback() const { return scrollback_; }
  void SetScrollback(bool on);
  bool UseLazyDisplay = true;
  bool WantAllKeys() const { return wantAllKeys_; }
  void SetWantAllKeys(bool on);

  // Colour of the window and of the font (32-bit colours, red in the low byte).
  uint32_t Color() const { return color_; }
  void SetColor(uint32_t color);
  const QFont& Font() const { return font_; }
  void SetFont(const QFont& font);
  uint32_t FontColor() const { return fontColor_; }
  void SetFontColor(uint32_t color);
  // The font that is drawn with (the named font mapped onto this machine's fonts).
  const QFont& DrawFont() const { return drawFont_; }
  // A font narrowed, when it has to be, to the cell width.
  QFont FitFont(const QFont& font) const;

  // ---- events ----
  TLinkTerminalCursorMovedEvent OnCursorMoved;
  TLinkTerminalNotifyEvent OnClick;
  TLinkTerminalNotifyEvent OnDblClick;
  TLinkTerminalKeyEvent OnKeyDown;
  TLinkTerminalKeyPressEvent OnKeyPress;
  TLinkTerminalKeyEvent OnKeyUp;
  TLinkTerminalMouseEvent OnMouseDown;
  TLinkTerminalMouseMoveEvent OnMouseMove;
  TLinkTerminalMouseEvent OnMouseUp;

  // ---- operations ----
  void WriteText(const std::string& bytes);
  void WriteCharacter(uint8_t c);
  void ClearScreen();
  void ClearScreenAndHistory();
  void CopySelection();
  std::string GetSelectionText() const;  // GBK bytes, rows joined by CR LF
  std::string GetRowText(int row) const;
  void Paste();
  void ClearSelection();
  bool HasSelection() const { return haveSelection_; }
  // Selection rectangle: left column, top row, right column, bottom row
  // (rows as display row numbers).
  TLinkTerminalRect SelectionRect() const { return selection_; }
  // Marks a selection from (col1, row1) to (col2, row2) in reading order, as
  // a mouse drag between these cells would.
  void SelectCells(int col1, int row1, int col2, int row2);

  // ---- what the emulators use ----
  TLinkTerminalEmulator* CurrentEmulator() const { return current_; }
  TLinkTerminalBuffer* Buffer() const { return current_ ? current_->Buffer() : nullptr; }
  int CellWidth() const { return cellWidth_; }
  int CellHeight() const { return cellHeight_; }
  int FontAscent() const { return fontAscent_; }
  int FontHeight() const { return fontHeight_; }
  int FirstVisibleCol() const { return firstCol_; }
  int FirstVisibleRow() const { return firstRow_; }
  int VisibleCols() const { return visibleCols_; }
  int VisibleRows() const { return visibleRows_; }
  int FullyVisibleCols() const { return fullCols_; }
  int FullyVisibleRows() const { return fullRows_; }
  int VertScrollPos() const { return firstRow_ - 1; }
  void SetFirstVisibleCol(int col);
  void SetFirstVisibleRow(int row);
  // The cell area in client pixels.
  QRect CellArea() const { return cellArea_; }
  QPainter* CanvasPainter() const;
  QRect CanvasClip() const;
  // Marks a row's strip of the window for painting again.
  void InvalidateRowStrip(int row);
  void ScrollToCursor();
  void UpdateScrollbarsForCursor(int row, int col);
  void CursorMovedNotify(TLinkTerminalBuffer* sender, int row, int col);

  // ---- the window's steps, public for the emulators and for tests ----
  plat::MsgResult WindowProc(uint32_t msg, uintptr_t wparam, intptr_t lparam);
  void TimerTick();
  // The 100 ms timer behind TimerTick (running while the window exists).
  QTimer* Timer() const { return timer_.data(); }
  bool BlinkPhase() const { return blinkPhase_; }
  void PaintChangedRows();
  void UpdateCellSize();
  void UpdateLayout();
  void VScroll(int code, int pos);
  void HScroll(int code, int pos);
  void MouseWheel(int delta);
  // Keys in the platform's terms (the widget translates Qt's).
  void KeyDown(const plat::TermKey& key);
  void KeyUp(const plat::TermKey& key);
  void MouseDown(int button, uint8_t shift, int x, int y);
  void MouseMove(uint8_t shift, int x, int y);
  void MouseUp(int button, uint8_t shift, int x, int y);
  void DoubleClick(int x, int y);

  // The port data handler (the dispatching thread for a serial port).
  void PortDataHandler(uint32_t msg, uint32_t wparam, int32_t lparam);
  bool HandlerAttached() const { return attached_; }
  bool AttachPending() const { return attachPending_; }
  // Bytes waiting in the byte queue.
  size_t QueuedCount() const;

  void Notification(plat::Component* component, bool inserted) override;

 protected:
  const char* DefaultClassName() const override { return "TLinkCustomTerminal"; }

 private:
  class View;
  friend class View;

  void createWindow();
  void destroyWindow();
  void requestAttach();
  void attachPort();
  void detachFromPort();
  void queuedData(uintptr_t source);
  void bufferChanged();
  void paintWindow(const QRect& clip);
  void recreate();
  void updateCaret();
  void createCaret();
  void rebuildBars();
  bool scrollbackAllowed() const;
  void markSelection(int row, int firstCol, int lastCol, bool set);
  void unmarkSelection();
  void setSelection(int col1, int row1, int col2, int row2);
  void selectTo(int col, int row);
  QPoint cellAt(int x, int y) const;
  void closeCapture();
  void openCapture(bool append);
  void setCurrent(TLinkTerminalEmulator* emulator);
  bool portAlive() const;

  QPointer<plat::TermCanvas> widget_;
  View* view_ = nullptr;
  std::unique_ptr<plat::MessageTarget> target_;
  QPointer<QTimer> timer_;  // a child of the widget, which may go first
  bool windowCreated_ = false;

  // Byte queue and its lock; the handler's lock keeps a detach waiting while
  // the handler runs on the dispatching thread.
  TLinkByteQueue queue_;
  mutable std::mutex queueLock_;
  std::recursive_mutex handlerLock_;
  bool handlerLive_ = false;  // under handlerLock_

  std::FILE* captureStream_ = nullptr;
  std::unique_ptr<TLinkTTYEmulator> builtIn_;
  TLinkTerminalEmulator* current_ = nullptr;

  // Properties.
  bool active_ = true;
  bool autoScrollback_ = true;
  int blinkTime_ = 500;
  TLinkBorderStyle borderStyle_ = bsSingle;
  TLinkCaptureMode capture_ = cmOff;
  std::string captureFile_ = "LINKTERM.CAP";
  ports::TLinkCustomComPort* port_ = nullptr;
  uint64_t portId_ = 0;
  TLinkCursorType cursorType_ = ctBlock;
  bool followCursor_ = true;
  bool hideScrollbars_ = false;
  int lazyByteDelay_ = 200;
  int lazyTimeDelay_ = 100;
  bool mouseSelect_ = true;
  bool scrollback_ = false;
  bool wantAllKeys_ = true;
  uint32_t color_ = 0;
  QFont font_;
  QFont drawFont_;
  uint32_t fontColor_ = 0xC0C0C0;

  // Cells and view.
  int fontWidth_ = 8;
  int fontHeight_ = 12;
  int fontAscent_ = 10;
  int cellWidth_ = 7;
  int cellHeight_ = 9;
  static constexpr int kWidthAdjust = -1;
  int firstCol_ = 1;
  int firstRow_ = 1;
  int visibleCols_ = 0;
  int visibleRows_ = 0;
  int fullCols_ = 0;
  int fullRows_ = 0;
  QRect cellArea_;
  bool hbarWanted_ = false;
  bool vbarWanted_ = false;
  bool cursorBeyondCols_ = false;
  bool cursorBeyondRows_ = false;
  bool inLayout_ = false;

  // Caret.
  bool caretCreated_ = false;
  bool caretShown_ = false;

  // Selection.
  int anchorCol_ = 0;
  int anchorRow_ = 0;
  TLinkTerminalRect selection_{};
  bool haveSelection_ = false;
  bool selecting_ = false;
  bool dragging_ = false;
  QPoint pressPos_;

  // Timer state.
  int blinkElapsed_ = 0;
  bool blinkPhase_ = true;
  int lazyElapsed_ = 0;
  int bytesSincePaint_ = 0;
  QPoint lastMouse_;

  // Attach state.
  bool attachPending_ = false;
  bool attaching_ = false;
  bool attached_ = false;
  ports::TLinkBaseDispatcher* attachedTo_ = nullptr;
};

class TLinkTerminal : public TLinkCustomTerminal {
 public:
  using TLinkCustomTerminal::TLinkCustomTerminal;

 protected:
  const char* DefaultClassName() const override { return "TLinkTerminal"; }
};
