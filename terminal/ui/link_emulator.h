#pragma once
// Terminal emulators: the common base (the screen state it owns and paints,
// local echo and sending, the cursor-moved callback, the pairing with a
// terminal) and the plain teletype emulator every terminal falls back on. What
// the received bytes do to the screen is the screen state's (terminal_screen.h);
// an emulator wires the screen's requests to its terminal and port and paints.
#include <QFont>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ports/link_port.h"
#include "terminal/terminal_buffer.h"
#include "terminal/terminal_screen.h"

class QPainter;

class TLinkCustomTerminal;

class TLinkTerminalEmulator : public ports::TLinkBaseComponent {
 public:
  // The concrete class creates the screen.
  TLinkTerminalEmulator(plat::Component* owner, std::unique_ptr<TLinkTerminalScreen> screen, bool builtIn);
  ~TLinkTerminalEmulator() override;

  // The screen's, under the emulator's names; OnProcessChar gets the emulator
  // as its sender.
  std::string& Answerback;
  TLinkOnProcessChar& OnProcessChar;
  TLinkEmuCommandList& Commands;

  TLinkTerminalScreen& Screen() const { return *screen_; }
  TLinkTerminalBuffer* Buffer() const { return &screen_->Buffer(); }
  bool BuiltIn() const { return builtIn_; }
  TLinkCustomTerminal* Terminal() const { return terminal_; }

  // ---- virtual operations ----
  // True when the screen asks for every row, the buffer has invalid
  // rectangles or its cursor moved (asking clears the cursor-moved flag).
  virtual bool NeedsRepaint();
  virtual void SetTerminal(TLinkCustomTerminal* terminal);
  virtual void ClearScreen() { screen_->ClearScreen(); }
  virtual void ClearScreenAndHistory() { screen_->ClearScreenAndHistory(); }
  // Echoes the byte locally under half duplex, then writes it to an open port.
  void SendChar(uint8_t c, bool echo, TLinkCharSource source);
  virtual void PaintBlink(bool phase) { (void)phase; }
  virtual bool HasBlinkingText() { return false; }
  virtual void HandleKeyDown(uint16_t& key, uint8_t shift) { (void)key; (void)shift; }
  virtual void HandleKeyPress(uint8_t& key) { (void)key; }
  virtual void PaintChangedRows() {}
  // Paints the cells under the terminal canvas's clip rectangle.
  virtual void PaintClipRect() {}
  // Hands received bytes to the screen.
  virtual void ProcessBlock(const uint8_t* bytes, int count, TLinkCharSource source);

  // Runs the command list, every item in order.
  void ExecuteCommands() { screen_->ExecuteCommands(); }
  void ExecuteCommand(const TLinkEmuCommandListItem& item) { screen_->ExecuteCommand(item); }

  // The emulator paired with a terminal (none for a terminal on its own TTY).
  static TLinkTerminalEmulator* PairedWith(const TLinkCustomTerminal* terminal);

 protected:
  // A reply to the device: only while the terminal is its port's primary terminal.
  void WriteReply(const std::string& text);
  bool IsPrimaryTerminal() const;
  void Bell();
  // Installed as the buffer's OnCursorMoved.
  void CursorMoved(TLinkTerminalBuffer* sender, int row, int col);
  // Called by SetTerminal once the terminal changed.
  virtual void TerminalChanged() {}

  // ---- painting helpers shared by both emulators ----
  struct RowCells {
    const uint8_t* chars = nullptr;
    const uint8_t* sets = nullptr;
    const uint8_t* attrs = nullptr;
    const uint32_t* fores = nullptr;
    const uint32_t* backs = nullptr;
    int count = 0;
  };
  bool GetRowCells(int row, RowCells& cells) const;
  // For every cell whether it starts a GBK pair (charSet == the set that holds
  // GBK text, lead and trail in it); the pair's second cell is marked 2.
  void MarkPairs(const RowCells& cells, uint8_t gbkSet, std::vector<uint8_t>& marks) const;
  // Brightens a colour for bold text.
  static uint32_t Brighten(uint32_t color);
  // The vertical adjustment of rectangles taken from the buffer when the
  // terminal does not freeze its scroll-back.
  void AdjustForScrollBack(TLinkTerminalRect& r) const;
  // The buffer cells under the canvas's clip rectangle, adjusted for the
  // scroll-back; false when the clip is empty or the terminal has no cells.
  bool ClipCells(TLinkTerminalRect& r) const;
  // Draws characters at a fixed advance, opaque, clipped to rect.
  void DrawCells(QPainter& p, const QRect& rect, const QFont& font, const QString& text,
                 const std::vector<int>& cellsPerChar, int cellWidth, uint32_t textColor,
                 uint32_t fillColor) const;

 private:
  friend class TLinkCustomTerminal;
  // Pairing without calling back into the terminal.
  void pairRaw(TLinkCustomTerminal* terminal);
  void unpairRaw();

  std::unique_ptr<TLinkTerminalScreen> screen_;
  bool builtIn_;
  TLinkCustomTerminal* terminal_ = nullptr;
  uint64_t terminalId_ = 0;
};

// The plain teletype: printable bytes are written, BEL, BS, HT, LF and CR act,
// everything else is ignored.
class TLinkTTYEmulator : public TLinkTerminalEmulator {
 public:
  explicit TLinkTTYEmulator(plat::Component* owner = nullptr, bool builtIn = false);
  ~TLinkTTYEmulator() override;

  void HandleKeyPress(uint8_t& key) override;
  void PaintChangedRows() override;
  void PaintClipRect() override;

 protected:
  const char* DefaultClassName() const override { return "TLinkTTYEmulator"; }

 private:
  void checkColors();
  void paintRow(int row, int firstCol, int lastCol);

  std::vector<uint8_t> pairMarks_;
};
