#pragma once
// The VT100 emulator: received bytes go through the VT100 parser, each command
// is carried out on the screen buffer; it keeps the VT100 modes, character
// sets, line attributes and blinking text, turns keys into VT100 key sequences
// through the keyboard map, and paints rows with attributes, colours, double
// width and height and per-character-set fonts through the character-set map.
#include <QFont>
#include <cstdint>
#include <string>
#include <vector>

#include "terminal/link_emulator.h"
#include "terminal/terminal_buffer.h"
#include "terminal/vt100_maps.h"
#include "terminal/vt100_parser.h"

// Line attributes of a row.
enum : uint8_t { laNormal = 0, laDoubleHeightTop = 1, laDoubleHeightBottom = 2, laDoubleWidth = 3 };

class TLinkVT100Emulator : public TLinkTerminalEmulator {
 public:
  explicit TLinkVT100Emulator(plat::Component* owner = nullptr);
  ~TLinkVT100Emulator() override;

  bool DisplayUpperASCII = false;

  bool NeedsRepaint() override;
  void ClearScreen() override;
  void ClearScreenAndHistory() override;
  void PaintBlink(bool phase) override;
  bool HasBlinkingText() override { return !blinks_.empty(); }
  void HandleKeyDown(uint16_t& key, uint8_t shift) override;
  void HandleKeyPress(uint8_t& key) override;
  void PaintChangedRows() override;
  void PaintClipRect() override;
  void ProcessBlock(const uint8_t* bytes, int count, TLinkCharSource source) override;

  // ---- state, for the window and for tests ----
  TLinkVT100Parser& Parser() { return parser_; }
  TLinkKeyboardMapping& KeyMap() { return keyMap_; }
  TLinkCharSetMapping& CharSetMap() { return charSetMap_; }
  bool AnsiMode() const { return ansi_; }
  bool CursorKeyMode() const { return cursorKeys_; }
  bool KeypadMode() const { return keypadApp_; }
  bool AutoRepeat() const { return autoRepeat_; }
  bool Columns132() const { return col132_; }
  bool SmoothScroll() const { return smoothScroll_; }
  bool ReverseScreen() const { return reverseScreen_; }
  bool OriginMode() const { return originMode_; }
  bool AutoWrap() const { return autoWrap_; }
  bool Interlace() const { return interlace_; }
  bool InsertMode() const { return insertMode_; }
  bool NewLineMode() const { return newLineMode_; }
  bool ShiftOut() const { return shiftOut_; }
  uint8_t G0() const { return g0_; }
  uint8_t G1() const { return g1_; }
  bool Led(int i) const { return i >= 0 && i < 4 && leds_[i]; }
  // The line attribute of a display row (laNormal outside the buffer).
  uint8_t LineAttr(int row);
  struct BlinkRun {
    int row;
    int first;
    int last;
  };
  const std::vector<BlinkRun>& BlinkRuns() const { return blinks_; }
  // The DECREQTPARM reply for a request's argument.
  std::string TerminalParameters(int argument) const;

 protected:
  const char* DefaultClassName() const override { return "TLinkVT100Emulator"; }
  void TerminalChanged() override;

 private:
  void execute();
  void setMode(bool on);
  void setPrivateMode(int mode, bool on);
  void selectGraphicRendition();
  void resetModes();
  void setLineAttr(uint8_t attr);
  void setColumns(int n);
  void writeDisplay(uint8_t b, bool high);
  void sendKeyText(const std::string& text);
  void syncLineAttrs();
  void scrollLineAttrs(int count, int firstRow, int lastRow);
  void rebuildBlinks();
  void invalidateRowStrip(int row);
  void paintRow(int row, int firstCol, int lastCol, bool bufferCols, bool drawText);

  TLinkVT100Parser parser_;
  TLinkKeyboardMapping keyMap_;
  TLinkCharSetMapping charSetMap_;
  TLinkTerminalArray lineAttrs_{1};  // one column, one row per buffer row
  QFont font_;                       // the terminal's font, for the other font names
  std::vector<uint8_t> pairMarks_;
  std::vector<BlinkRun> blinks_;
  bool fullRepaint_ = false;
  TLinkGbkWriter gbk_;

  bool ansi_ = true;
  bool cursorKeys_ = false;
  bool keypadApp_ = false;
  bool autoRepeat_ = true;
  bool col132_ = false;
  bool smoothScroll_ = false;
  bool reverseScreen_ = false;
  bool originMode_ = false;
  bool autoWrap_ = true;
  bool interlace_ = false;
  bool insertMode_ = false;
  bool newLineMode_ = false;
  bool shiftOut_ = false;
  uint8_t g0_ = 0;
  uint8_t g1_ = 0;
  bool leds_[4] = {false, false, false, false};
};
