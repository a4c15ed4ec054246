#pragma once
// The screen state of a terminal, without any painting: the screen buffer, the
// per-byte OnProcessChar hook with its command list, the commands carried out
// on the buffer, the saved cursor, and what is asked of whoever shows the
// screen (bell, replies to the host, the terminal's colours and cursor) through
// callbacks. The plain teletype screen every terminal falls back on lives here
// too. It can be driven on its own: Process bytes, then read the buffer.
//
// Used on one thread at a time (the main thread when a terminal shows it).
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text/gbk.h"
#include "terminal/terminal_buffer.h"

namespace plat {
class Component;
}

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

// The cursor's shape in the terminal's window.
enum TLinkCursorType { ctNone = 0, ctUnderline, ctBlock };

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

// What a reply to the host answers.
enum TLinkReplyKind {
  rkAnswerback,            // the answerback command of the command list
  rkEnquiry,               // the answerback, for ENQ from the host
  rkDeviceAttributes,      // DA
  rkDeviceStatus,          // DSR
  rkTerminalParameters,    // DECREQTPARM
};

// The cursor position and look that DECSC and the save command keep.
struct TLinkSavedCursor {
  uint8_t attrs = 0;
  uint32_t back = 0;
  uint8_t charSet = 0;
  int col = 1;
  uint32_t fore = 0xC0C0C0;
  int row = 1;
};

class TLinkTerminalScreen {
 public:
  using ReplyEvent = std::function<void(TLinkReplyKind kind, const std::string& text)>;
  using ColorEvent = std::function<void(uint32_t color)>;
  using CursorTypeEvent = std::function<void(TLinkCursorType type)>;
  using NotifyEvent = std::function<void()>;

  TLinkTerminalScreen();  // a buffer without wide characters
  virtual ~TLinkTerminalScreen();
  TLinkTerminalScreen(const TLinkTerminalScreen&) = delete;
  TLinkTerminalScreen& operator=(const TLinkTerminalScreen&) = delete;

  TLinkTerminalBuffer& Buffer() { return buffer_; }
  const TLinkTerminalBuffer& Buffer() const { return buffer_; }

  // Received bytes, in order; a sequence may end in a later call.
  virtual void Process(const uint8_t* bytes, size_t count, TLinkCharSource source = csPort) = 0;
  void Process(std::string_view bytes, TLinkCharSource source = csPort) {
    Process(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), source);
  }

  // ---- the per-byte hook ----
  std::string Answerback = "LINKterm";
  TLinkOnProcessChar OnProcessChar;
  plat::Component* Sender = nullptr;  // passed to OnProcessChar
  TLinkEmuCommandList Commands;
  // Runs the command list, every item in order.
  void ExecuteCommands();
  void ExecuteCommand(const TLinkEmuCommandListItem& item);

  // ---- what is asked of whoever shows the screen; unset, nothing happens ----
  NotifyEvent OnBell;
  ReplyEvent OnReply;
  // The colour commands marked persistent also set the terminal's colours.
  ColorEvent OnFontColor;
  ColorEvent OnBackColor;
  CursorTypeEvent OnCursorType;

  // ---- state ----
  void ClearScreen() { buffer_.ClearScreen(); }
  void ClearScreenAndHistory() { buffer_.ClearAllRows(); }
  void SaveCursor();
  void RestoreCursor();
  const TLinkSavedCursor& SavedCursor() const { return saved_; }
  void FillScreenWithE();

  // ---- changes, for whoever shows the screen ----
  // The changed cells are the buffer's invalid rectangles (GetInvalidRect).
  // Beyond them every row may have to be drawn again (a new look of the whole
  // screen); taking the request clears it.
  void RequestFullRepaint() { fullRepaint_ = true; }
  bool FullRepaintPending() const { return fullRepaint_; }
  bool TakeFullRepaint() {
    const bool was = fullRepaint_;
    fullRepaint_ = false;
    return was;
  }
  // True when every row, changed cells or the cursor's moving ask for a paint
  // (asking clears the cursor-moved flag, unless every row is asked for).
  bool NeedsRepaint();

 protected:
  // Feeds each byte to feed, through OnProcessChar when it is set: the
  // replacement bytes instead, after the handler's commands have run.
  template <typename Feed>
  void forEachByte(const uint8_t* bytes, size_t count, TLinkCharSource source, Feed&& feed);
  void reply(TLinkReplyKind kind, const std::string& text) {
    if (OnReply) OnReply(kind, text);
  }
  void bell() {
    if (OnBell) OnBell();
  }
  void deviceAttributes(int type);
  void deviceStatus(int type);

 private:
  TLinkTerminalBuffer buffer_;
  TLinkSavedCursor saved_;
  bool fullRepaint_ = false;
};

template <typename Feed>
void TLinkTerminalScreen::forEachByte(const uint8_t* bytes, size_t count, TLinkCharSource source,
                                      Feed&& feed) {
  for (size_t i = 0; i < count; ++i) {
    const uint8_t c = bytes[i];
    Commands.Clear();
    if (!OnProcessChar) {
      feed(c);
      continue;
    }
    std::string replace(1, char(c));
    OnProcessChar(Sender, c, replace, Commands, source);
    ExecuteCommands();
    for (char ch : replace) feed(uint8_t(ch));
  }
}

// The plain teletype: printable bytes are written, BEL, BS, HT, LF and CR act,
// everything else is ignored.
class TLinkTTYScreen : public TLinkTerminalScreen {
 public:
  using TLinkTerminalScreen::Process;
  void Process(const uint8_t* bytes, size_t count, TLinkCharSource source = csPort) override;

 private:
  TLinkGbkWriter gbk_;
};
