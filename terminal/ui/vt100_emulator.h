#pragma once
// The VT100 emulator: its VT100 screen state (vt100_screen.h) carries out what
// is received; the emulator wires the screen to its terminal and port, turns
// keys into VT100 key sequences through the keyboard map, and paints rows with
// attributes, colours, double width and height, blinking text and
// per-character-set fonts through the character-set map.
#include <QFont>
#include <cstdint>
#include <string>
#include <vector>

#include "terminal/ui/link_emulator.h"
#include "terminal/terminal_buffer.h"
#include "terminal/vt100_maps.h"
#include "terminal/vt100_parser.h"
#include "terminal/vt100_screen.h"

class TLinkVT100Emulator : public TLinkTerminalEmulator {
 public:
  explicit TLinkVT100Emulator(plat::Component* owner = nullptr);
  ~TLinkVT100Emulator() override;

  // The screen's.
  bool& DisplayUpperASCII;

  void PaintBlink(bool phase) override;
  bool HasBlinkingText() override { return screen_.HasBlinkingText(); }
  void HandleKeyDown(uint16_t& key, uint8_t shift) override;
  void HandleKeyPress(uint8_t& key) override;
  void PaintChangedRows() override;
  void PaintClipRect() override;

  // ---- state, for the window and for tests ----
  TLinkVT100Screen& Screen() const { return screen_; }
  TLinkVT100Parser& Parser() { return screen_.Parser(); }
  TLinkKeyboardMapping& KeyMap() { return keyMap_; }
  TLinkCharSetMapping& CharSetMap() { return charSetMap_; }
  bool AnsiMode() const { return screen_.AnsiMode(); }
  bool CursorKeyMode() const { return screen_.CursorKeyMode(); }
  bool KeypadMode() const { return screen_.KeypadMode(); }
  bool AutoRepeat() const { return screen_.AutoRepeat(); }
  bool Columns132() const { return screen_.Columns132(); }
  bool SmoothScroll() const { return screen_.SmoothScroll(); }
  bool ReverseScreen() const { return screen_.ReverseScreen(); }
  bool OriginMode() const { return screen_.OriginMode(); }
  bool AutoWrap() const { return screen_.AutoWrap(); }
  bool Interlace() const { return screen_.Interlace(); }
  bool InsertMode() const { return screen_.InsertMode(); }
  bool NewLineMode() const { return screen_.NewLineMode(); }
  bool ShiftOut() const { return screen_.ShiftOut(); }
  uint8_t G0() const { return screen_.G0(); }
  uint8_t G1() const { return screen_.G1(); }
  bool Led(int i) const { return screen_.Led(i); }
  // The line attribute of a display row (laNormal outside the buffer).
  uint8_t LineAttr(int row) { return screen_.LineAttr(row); }
  using BlinkRun = TLinkVT100Screen::BlinkRun;
  const std::vector<BlinkRun>& BlinkRuns() const { return screen_.BlinkRuns(); }
  // The DECREQTPARM reply for a request's argument.
  std::string TerminalParameters(int argument) const { return screen_.TerminalParameters(argument); }

 protected:
  const char* DefaultClassName() const override { return "TLinkVT100Emulator"; }
  void TerminalChanged() override;

 private:
  void sendKeyText(const std::string& text);
  void paintRow(int row, int firstCol, int lastCol, bool bufferCols, bool drawText);

  TLinkVT100Screen& screen_;  // owned by the base
  TLinkKeyboardMapping keyMap_;
  TLinkCharSetMapping charSetMap_;
  QFont font_;  // the terminal's font, for the other font names
  std::vector<uint8_t> pairMarks_;
};
