#pragma once
// The VT100 screen state: received bytes go through the VT100 parser and each
// command is carried out on the screen buffer. It keeps the VT100 modes, the
// character sets G0 and G1 and the shift state, line attributes, the LEDs and
// the runs of blinking text, and answers the host's reports (DA, DSR,
// DECREQTPARM, ENQ) through OnReply. Nothing here paints: a painter reads the
// buffer, the line attributes and the changes.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "terminal/terminal_buffer.h"
#include "terminal/terminal_screen.h"
#include "terminal/vt100_parser.h"

// Line attributes of a row.
enum : uint8_t { laNormal = 0, laDoubleHeightTop = 1, laDoubleHeightBottom = 2, laDoubleWidth = 3 };

// The serial line as DECREQTPARM reports it; the defaults stand for no line.
struct TLinkLineSettings {
  enum Parity { None, Odd, Even, Mark, Space };
  Parity parity = None;
  int dataBits = 8;
  uint32_t baud = 0;  // 0: unknown
};

class TLinkVT100Screen : public TLinkTerminalScreen {
 public:
  using ColumnsEvent = std::function<void(int columns)>;
  using RowEvent = std::function<void(int row)>;
  using LineSettingsEvent = std::function<void(TLinkLineSettings& settings)>;
  using RowQuery = std::function<int()>;

  TLinkVT100Screen();
  ~TLinkVT100Screen() override;

  using TLinkTerminalScreen::Process;
  void Process(const uint8_t* bytes, size_t count, TLinkCharSource source = csPort) override;

  // Bytes from 127 up are written as they are instead of as line drawing.
  bool DisplayUpperASCII = false;

  // ---- what is asked of whoever shows the screen ----
  // 80 or 132 columns were selected; unset, the screen sets its buffer's count.
  ColumnsEvent OnColumns;
  // A display row's line attribute changed: its whole strip is to be drawn
  // again, also beyond the buffer's columns.
  RowEvent OnLineAttrChanged;
  // The line settings for DECREQTPARM; unset, the defaults.
  LineSettingsEvent OnLineSettings;
  // The display row at the top of the view; blink runs are kept for the
  // RowCount rows from it. Unset, row 1.
  RowQuery FirstVisibleRow;
  // After every command of the parser has been carried out; the parser still
  // holds its code and arguments.
  NotifyEvent OnCommand;

  // ---- state ----
  TLinkVT100Parser& Parser() { return parser_; }
  const TLinkVT100Parser& Parser() const { return parser_; }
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
  // Runs of blinking cells on the rows from FirstVisibleRow, rebuilt after
  // every Process that changed the display.
  const std::vector<BlinkRun>& BlinkRuns() const { return blinks_; }
  bool HasBlinkingText() const { return !blinks_.empty(); }
  // The DECREQTPARM reply for a request's argument.
  std::string TerminalParameters(int argument) const;

 private:
  void execute();
  void setMode(bool on);
  void setPrivateMode(int mode, bool on);
  void selectGraphicRendition();
  void resetModes();
  void setLineAttr(uint8_t attr);
  void setColumns(int n);
  void writeDisplay(uint8_t b, bool high);
  void syncLineAttrs();
  void scrollLineAttrs(int count, int firstRow, int lastRow);
  void rebuildBlinks();

  TLinkVT100Parser parser_;
  TLinkTerminalArray lineAttrs_{1};  // one column, one row per buffer row
  std::vector<BlinkRun> blinks_;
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
