#pragma once
// Terminal emulators: the common base (the screen buffer it owns, the
// per-byte OnProcessChar hook with its command list, local echo and sending,
// the cursor-moved callback, the pairing with a terminal) and the plain
// teletype emulator every terminal falls back on.
#include <QFont>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/text/gbk.h"
#include "ports/link_port.h"
#include "terminal/terminal_buffer.h"

class QPainter;

class TLinkCustomTerminal;

// Writes displayable bytes into a buffer so that a two-byte GBK character
// stays in two cells of one row: a lead byte is held (also across blocks) until
// the byte after it shows whether the two form a character.
class TLinkGbkWriter {
 public:
  void Write(TLinkTerminalBuffer& buffer, uint8_t b);
  // Writes a held lead byte as it is.
  void Flush(TLinkTerminalBuffer& buffer);
  bool Pending() const { return decoder_.pending(); }
  // Whether two bytes form one GBK character.
  static bool IsPair(uint8_t lead, uint8_t trail);

 private:
  plat::GbkStreamDecoder decoder_;
  uint8_t lead_ = 0;
};

// Where a processed byte came from.
enum TLinkCharSource { csUnknown = 0, csKeyboard, csPort, csWriteChar };

enum TLinkEmuCommand {
  ecNone, ecBell, ecBackspace, ecTabHorz, ecLF, ecCR, ecBackTabHorz, ecCursorDown, ecCursorLeft,
  ecCursorRight, ecCursorUp, ecCursorPos, ecDeleteChars, ecDeleteLines, ecInsertChars,
  ecInsertLines, ecEraseAll, ecEraseChars, ecEraseFromBOW, ecEraseFromBOL, ecEraseLine,
  ecEraseScreen, ecEraseToEOL, ecEraseToEOW, ecSetHorzTabStop, ecClearHorzTabStop,
  ecClearVertTabStop, ecClearAllHorzTabStops, ecSetVertTabStop, ecClearAllVertTabStops,
  ecSetScrollRegion, ecTabVert, ecBackTabVert, ecBackColor, ecForeColor, ecAbsAddress,
  ecNoAbsAddress, ecAutoWrap, ecNoAutoWrap, ecAutoWrapDelay, ecNoAutoWrapDelay, ecInsertMode,
  ecNoInsertMode, ecNewLineMode, ecNoNewLineMode, ecScrollRegion, ecNoScrollRegion,
  ecSetCharAttr, ecAddBold, ecBoldOnly, ecRemoveBold, ecInvertBold, ecAddUnderLine,
  ecUnderlineOnly, ecRemoveUnderline, ecInvertUnderline, ecAddStrikethrough,
  ecStrikethroughOnly, ecRemoveStrikethrough, ecInvertStrikethrough, ecAddBlink, ecBlinkOnly,
  ecRemoveBlink, ecInvertBlink, ecAddReverse, ecReverseOnly, ecRemoveReverse, ecInvertReverse,
  ecAddInvisible, ecInvisibleOnly, ecRemoveInvisible, ecInvertInvisible, ecAddSelected,
  ecRemoveSelected, ecSelectedOnly, ecInvertSelected, ecRemoveAllAttr,
  ecRemoveAllAttrIgnoreSelect, ecClearAndHome, ecHome, ecCursorEOL, ecCursorBOL, ecCursorTop,
  ecCursorBottom, ecWriteString, ecColor, ecSaveCursorPos, ecRestoreCursorPos,
  ecDeviceAttributesReport, ecNEL, ecReset, ecAnswerback, ecDECALN, ecDeviceStatusReport,
  ecCursorOff, ecCursorUnderline, ecCursorBlock,
};

struct TLinkEmuCommandParamsItem {
  std::string Name;
  std::string Value;
};

class TLinkEmuCommandParams {
 public:
  TLinkEmuCommandParamsItem& Add(const std::string& name = {}, const std::string& value = {}) {
    items_.push_back({name, value});
    return items_.back();
  }
  int Count() const { return int(items_.size()); }
  TLinkEmuCommandParamsItem& Items(int i) { return items_.at(size_t(i)); }
  const TLinkEmuCommandParamsItem& Items(int i) const { return items_.at(size_t(i)); }
  void Clear() { items_.clear(); }

  // A parameter by its exact name, else the item at its position, else none.
  const TLinkEmuCommandParamsItem* Find(const std::string& name, int position) const;
  bool GetBool(const std::string& name, int position, bool def) const;
  int GetInt(const std::string& name, int position, int def) const;
  std::string GetString(const std::string& name, int position, const std::string& def) const;

 private:
  std::vector<TLinkEmuCommandParamsItem> items_;
};

struct TLinkEmuCommandListItem {
  TLinkEmuCommand Command = ecNone;
  TLinkEmuCommandParams Params;
};

class TLinkEmuCommandList {
 public:
  TLinkEmuCommandListItem& Add(TLinkEmuCommand command = ecNone) {
    items_.push_back({});
    items_.back().Command = command;
    return items_.back();
  }
  int Count() const { return int(items_.size()); }
  TLinkEmuCommandListItem& Items(int i) { return items_.at(size_t(i)); }
  const TLinkEmuCommandListItem& Items(int i) const { return items_.at(size_t(i)); }
  void Clear() { items_.clear(); }

 private:
  std::vector<TLinkEmuCommandListItem> items_;
};

// Fired once per byte before it is interpreted; ReplaceWith may be changed to
// any bytes (empty drops the byte); Commands run right after the event.
using TLinkOnProcessChar =
    std::function<void(plat::Component* Sender, uint8_t Character, std::string& ReplaceWith,
                       TLinkEmuCommandList& Commands, TLinkCharSource CharSource)>;

class TLinkTerminalEmulator : public ports::TLinkBaseComponent {
 public:
  // The concrete class creates the buffer (always without wide characters).
  TLinkTerminalEmulator(plat::Component* owner, std::unique_ptr<TLinkTerminalBuffer> buffer,
                        bool builtIn);
  ~TLinkTerminalEmulator() override;

  std::string Answerback = "LINKterm";
  TLinkOnProcessChar OnProcessChar;
  TLinkEmuCommandList Commands;

  TLinkTerminalBuffer* Buffer() const { return buffer_.get(); }
  bool BuiltIn() const { return builtIn_; }
  TLinkCustomTerminal* Terminal() const { return terminal_; }

  // ---- virtual operations ----
  // True when the buffer has invalid rectangles or its cursor moved (asking
  // clears the cursor-moved flag).
  virtual bool NeedsRepaint();
  virtual void SetTerminal(TLinkCustomTerminal* terminal);
  virtual void ClearScreen() {}
  virtual void ClearScreenAndHistory() {}
  // Echoes the byte locally under half duplex, then writes it to an open port.
  void SendChar(uint8_t c, bool echo, TLinkCharSource source);
  virtual void PaintBlink(bool phase) { (void)phase; }
  virtual bool HasBlinkingText() { return false; }
  virtual void HandleKeyDown(uint16_t& key, uint8_t shift) { (void)key; (void)shift; }
  virtual void HandleKeyPress(uint8_t& key) { (void)key; }
  virtual void PaintChangedRows() {}
  // Paints the cells under the terminal canvas's clip rectangle.
  virtual void PaintClipRect() {}
  virtual void ProcessBlock(const uint8_t* bytes, int count, TLinkCharSource source) {
    (void)bytes;
    (void)count;
    (void)source;
  }

  // Runs the command list, every item in order.
  void ExecuteCommands();
  void ExecuteCommand(const TLinkEmuCommandListItem& item);

  // The emulator paired with a terminal (none for a terminal on its own TTY).
  static TLinkTerminalEmulator* PairedWith(const TLinkCustomTerminal* terminal);

 protected:
  // OnProcessChar for one byte: ReplaceWith starts as the byte; the handler's
  // commands are executed before the result is returned.
  std::string ProcessCharHook(uint8_t c, TLinkCharSource source);
  // A reply to the device: only while the terminal is its port's primary terminal.
  void WriteReply(const std::string& text);
  bool IsPrimaryTerminal() const;
  void FillScreenWithE();
  void SaveCursor();
  void RestoreCursor();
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
  // Draws characters at a fixed advance, opaque, clipped to rect.
  void DrawCells(QPainter& p, const QRect& rect, const QFont& font, const QString& text,
                 const std::vector<int>& cellsPerChar, int cellWidth, uint32_t textColor,
                 uint32_t fillColor) const;

  struct SavedCursor {
    uint8_t attrs = 0;
    uint32_t back = 0;
    uint8_t charSet = 0;
    int col = 1;
    uint32_t fore = 0xC0C0C0;
    int row = 1;
  } saved_;

 private:
  friend class TLinkCustomTerminal;
  // Pairing without calling back into the terminal.
  void pairRaw(TLinkCustomTerminal* terminal);
  void unpairRaw();

  std::unique_ptr<TLinkTerminalBuffer> buffer_;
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

  bool NeedsRepaint() override;
  void ClearScreen() override;
  void ClearScreenAndHistory() override;
  void HandleKeyPress(uint8_t& key) override;
  void PaintChangedRows() override;
  void PaintClipRect() override;
  void ProcessBlock(const uint8_t* bytes, int count, TLinkCharSource source) override;

 protected:
  const char* DefaultClassName() const override { return "TLinkTTYEmulator"; }

 private:
  void checkColors();
  void paintRow(int row, int firstCol, int lastCol);

  std::vector<uint8_t> pairMarks_;
  bool fullRepaint_ = false;
  TLinkGbkWriter gbk_;
};
