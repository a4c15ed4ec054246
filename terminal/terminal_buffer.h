#pragma once
// The terminal's screen buffer: the visible rows and the scroll-back above
// them, as five parallel matrices (characters, character sets, attribute
// flags, foreground and background colours), with the cursor, tab stops,
// scroll region and modes, and the invalid rectangles that tell the painter
// what changed.
//
// Three numberings are used:
//  - buffer rows: 0 = the oldest scroll-back row … SVRowCount − 1 = the bottom
//    display row; buffer columns 0 … ColCount − 1;
//  - display rows: 1 = the top display row … RowCount = the bottom one, 0, −1, …
//    the scroll-back rows from the newest back; columns from 1. Invalid
//    rectangles, the row getters and the scroll callback use these;
//  - user coordinates (cursor, scroll region): 1-based; with UseAbsAddress the
//    display row and column, without it counted from the scroll region's origin.
//
// Used on the main thread only.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/msg/message.h"

// Posted to the notify window once per invalidated rectangle (both parameters 0).
constexpr uint32_t TermBufferChangedMsg = 32394;

// Attribute flags of a cell.
enum : uint8_t {
  caBold = 1,
  caUnderline = 2,
  caStrikethrough = 4,
  caBlink = 8,
  caReverse = 16,
  caInvisible = 32,
  caSelected = 64,
};

// Left column, top display row, right column, bottom display row; inclusive,
// columns from 1.
struct TLinkTerminalRect {
  int32_t Left = 0;
  int32_t Top = 0;
  int32_t Right = 0;
  int32_t Bottom = 0;
  bool operator==(const TLinkTerminalRect&) const = default;
};

// A row-by-column matrix of fixed-size items (1, 2 or 4 bytes). Rows and
// columns are 0-based; every operation checks its bounds.
//
// The rows are kept as a ring: row 0 is stored at `base_`, the next ones after
// it, wrapping at the end of the block. Scrolling all rows turns the ring and
// clears the rows that come in, so its cost follows the count, not the height.
// Each row's items stay contiguous.
class TLinkTerminalArray {
 public:
  explicit TLinkTerminalArray(int itemSize);  // any size but 1, 2 or 4 becomes 1

  int ItemSize() const { return itemSize_; }
  int ColCount() const { return cols_; }
  int RowCount() const { return rows_; }
  void SetColCount(int n);
  void SetRowCount(int n);
  uint32_t DefaultItem() const { return default_; }
  void SetDefaultItem(uint32_t item) { default_ = item; }

  void Clear();
  void ClearItems(int row, int firstCol, int lastCol);
  void DeleteItems(int count, int row, int col);
  void InsertItems(int count, int row, int col);
  void WriteItems(const void* source, int count, int col, int row);
  void ReplaceItems(uint32_t oldItem, uint32_t newItem);
  // Count > 0 moves the rows up, < 0 down; the rows that scroll in get the default.
  // All rows at once only turn the ring; a part of them is moved row by row.
  void ScrollRows(int count, int firstRow, int lastRow);

  // Address of one cell; null while there is no storage or outside the matrix.
  void* GetItemPtr(int row, int col);
  const void* GetItemPtr(int row, int col) const;
  uint32_t GetItem(int row, int col) const;  // default item outside the matrix
  void SetItem(int row, int col, uint32_t item);

 private:
  int stride_for(int cols) const;
  void resize(int cols, int rows);
  void fillRows(int firstRow, int count);  // whole stored rows, from a logical row
  // Stored row of a logical one, 0 <= row < rows_.
  int slot(int row) const {
    int s = base_ + row;
    return s >= rows_ ? s - rows_ : s;
  }
  uint8_t* item(int row, int col) { return data_.data() + (size_t(slot(row)) * stride_ + col) * itemSize_; }
  const uint8_t* item(int row, int col) const {
    return data_.data() + (size_t(slot(row)) * stride_ + col) * itemSize_;
  }

  int itemSize_;
  int cols_ = 0;
  int rows_ = 0;
  int stride_ = -1;  // items per stored row; -1 until storage first exists
  int base_ = 0;     // stored row of row 0
  uint32_t default_ = 0;
  std::vector<uint8_t> data_;
};

class TLinkTerminalBuffer {
 public:
  using CursorMovedEvent = std::function<void(TLinkTerminalBuffer* sender, int row, int col)>;
  using ScrollRowsEvent =
      std::function<void(TLinkTerminalBuffer* sender, int count, int firstRow, int lastRow)>;

  explicit TLinkTerminalBuffer(bool useWideChars = false);
  ~TLinkTerminalBuffer();
  TLinkTerminalBuffer(const TLinkTerminalBuffer&) = delete;
  TLinkTerminalBuffer& operator=(const TLinkTerminalBuffer&) = delete;

  // Sizes. Each setter raises std::invalid_argument for a count below 2 (or
  // one too large to hold) and then leaves the buffer unchanged.
  int ColCount() const { return colCount_; }
  int RowCount() const { return rowCount_; }
  int SVRowCount() const { return svRowCount_; }
  void tbSetColCount(int n);
  void tbSetRowCount(int n);
  void tbSetSVRowCount(int n);

  // Numberings.
  int DisplayToBufferRow(int displayRow) const { return displayRow - 1 + firstDisplayRow(); }
  int BufferToDisplayRow(int bufferRow) const { return bufferRow - firstDisplayRow() + 1; }
  // Display row number of the oldest scroll-back row (1 − scroll-back rows).
  int FirstRowNumber() const { return BufferToDisplayRow(0); }

  // Cursor, in user coordinates. The setters clamp: the row into the display
  // (with UseAbsAddress) or into the scroll region (without it), never into the
  // scroll-back; the column into the row.
  int GetCursorRow() const;
  int GetCursorCol() const;
  void SetCursorRow(int row);
  void SetCursorCol(int col);
  void SetCursorPosition(int row, int col);
  int GetOriginRow() const;  // the scroll region's first row as a display row
  int GetOriginCol() const;
  int CursorBufferRow() const { return cursorRow_; }
  int CursorBufferCol() const { return cursorCol_; }

  // One step; see the notes in the source for the wrap and scroll cases.
  void MoveCursorUp(bool scroll);
  void MoveCursorDown(bool scroll);
  void MoveCursorLeft(bool wrap, bool scroll);
  void MoveCursorRight(bool wrap, bool scroll);
  // Count steps without wrapping or scrolling, in one move (a count below 1 is
  // one step): what n single steps would do, at the cost of one.
  void MoveCursorUpBy(int count);
  void MoveCursorDownBy(int count);
  void MoveCursorLeftBy(int count);
  void MoveCursorRightBy(int count);

  // Control functions.
  void DoBackspace();
  void DoCarriageReturn();
  void DoLineFeed();
  void DoHorzTab();
  void DoBackHorzTab();
  void DoVertTab();
  void DoBackVertTab();
  // Count tabs (a count below 1 is one); counts beyond what can still move the
  // cursor cost nothing.
  void DoHorzTabs(int count);
  void DoVertTabs(int count);

  // Writing.
  void WriteChar(uint16_t ch);
  void WriteString(std::string_view s);

  // Erasing: cells take the matrices' default items.
  void EraseChars(int n);
  void EraseToEOL();
  void EraseFromBOL();
  void EraseLine();
  void EraseToEOW();
  void EraseFromBOW();
  void ClearScreen();
  void ClearAllRows();

  void InsertChars(int n);
  void DeleteChars(int n);
  void InsertLines(int n);
  void DeleteLines(int n);

  // Tab stops at the cursor.
  void SetHorzTabStop();
  void ClearHorzTabStop();
  void ClearAllHorzTabStops();
  void SetVertTabStop();
  void ClearVertTabStop();
  void ClearAllVertTabStops();
  bool HasHorzTabStop(int col) const;  // 1-based column

  // Scroll region (user rows).
  void SetScrollRegion(int top, int bottom);
  bool UseScrollRegion() const { return useScrollRegion_; }
  void SetUseScrollRegion(bool on);

  // Modes.
  bool UseAbsAddress() const { return useAbsAddress_; }
  void SetUseAbsAddress(bool on) { useAbsAddress_ = on; }
  bool UseAutoWrap() const { return useAutoWrap_; }
  void SetUseAutoWrap(bool on) { useAutoWrap_ = on; }
  bool UseAutoWrapDelay() const { return useAutoWrapDelay_; }
  void SetUseAutoWrapDelay(bool on) { useAutoWrapDelay_ = on; }
  bool UseInsertMode() const { return useInsertMode_; }
  void SetUseInsertMode(bool on) { useInsertMode_ = on; }
  bool UseNewLineMode() const { return useNewLineMode_; }
  void SetUseNewLineMode(bool on) { useNewLineMode_ = on; }
  bool UseWideChars() const { return useWideChars_; }
  bool PendingWrap() const { return pendingWrap_; }

  // Current look; each also becomes its matrix's default item.
  uint8_t GetCharAttrs() const { return charAttrs_; }
  void SetCharAttrs(uint8_t attrs);
  uint32_t GetForeColor() const { return foreColor_; }
  void SetForeColor(uint32_t color);
  uint32_t GetBackColor() const { return backColor_; }
  void SetBackColor(uint32_t color);
  uint8_t GetCharSet() const { return charSet_; }
  void SetCharSet(uint8_t set);
  // Defaults.
  uint8_t GetDefChar() const { return defChar_; }
  void SetDefChar(uint8_t ch);
  uint32_t GetDefForeColor() const { return defForeColor_; }
  uint32_t GetDefBackColor() const { return defBackColor_; }
  // Recolour every cell holding the old default colour, then keep the new one.
  void SetDefForeColor(uint32_t color);
  void SetDefBackColor(uint32_t color);

  void Reset();

  // Rows for the painter, by display row number (scroll-back rows ≤ 0): the
  // first of ColCount cells, or null outside the buffer.
  const void* GetLineCharPtr(int row) const;  // 1 or 2 bytes a cell (UseWideChars)
  const uint8_t* GetLineCharSetPtr(int row) const;
  const uint8_t* GetLineAttrPtr(int row) const;
  const uint32_t* GetLineForeColorPtr(int row) const;
  const uint32_t* GetLineBackColorPtr(int row) const;
  // The ColCount characters of a display row (low bytes with wide characters);
  // empty outside the buffer.
  std::string GetRowText(int row) const;
  // Sets (or clears) attribute flags of a row's cells, clamped to the buffer;
  // false when nothing of it exists. Invalidates nothing.
  bool ChangeAttrFlags(int row, int firstCol, int lastCol, uint8_t flags, bool set);

  // Change queries.
  bool HasCursorMoved();  // returns the cursor-moved flag and clears it
  bool HasDisplayChanged() const { return invalid_.has_value(); }
  // Takes the bounding box of what changed since the last call; false when
  // nothing did.
  bool GetInvalidRect(TLinkTerminalRect& rect);
  // Rectangles waiting (changes are merged as they come: 0 or 1).
  int InvalidRectCount() const { return invalid_ ? 1 : 0; }

  // Running sum of the counts of every block scroll, saturating at the 32-bit
  // limits; the terminal control reads and resets it.
  int32_t ScrolledRows() const { return scrolledRows_; }
  void SetScrolledRows(int32_t n) { scrolledRows_ = n; }

  void SetNotifyWindow(plat::MsgHandle handle) {
    notifyWindow_ = handle;
    notifyPosted_ = false;
  }
  void ClearNotifyWindow() { notifyWindow_ = 0; }
  plat::MsgHandle NotifyWindow() const { return notifyWindow_; }
  // Posts TermBufferChangedMsg to the notify window unless one is still on its
  // way: one message stands for every change until the window has taken it
  // (ChangesNotified), so a burst of writes does not flood the window's queue.
  void NotifyChanged(intptr_t lparam = 0);
  void ChangesNotified() { notifyPosted_ = false; }

  CursorMovedEvent OnCursorMoved;
  ScrollRowsEvent OnScrollRows;

 private:
  struct Region {
    int col = 0;
    int row = 0;
    int cols = 0;
    int rows = 0;
  };

  int firstDisplayRow() const { return svRowCount_ - rowCount_; }
  int regionFirstRow() const { return region_.row; }
  int regionLastRow() const { return region_.row + region_.rows - 1; }
  int regionFirstCol() const { return region_.col; }
  int regionLastCol() const { return region_.col + region_.cols - 1; }

  template <typename F>
  void forEachMatrix(F f) {
    f(chars_);
    f(charSets_);
    f(attrs_);
    f(foreColors_);
    f(backColors_);
  }
  void setCursor(int bufferRow, int bufferCol);
  void cursorMoved();
  void scrollRows(int count, int firstRow, int lastRow);
  void scrollAtBottom();
  void invalidate(int left, int top, int right, int bottom);  // display coordinates
  void invalidateBufferRows(int firstRow, int lastRow);       // all columns
  void invalidateDisplay();
  void clearCells(int row, int firstCol, int lastCol);  // buffer coordinates
  void setDefaultTabStops(int fromCol);
  void resetRequestedRegion();
  void checkSize(int64_t cells, const char* setter) const;
  uint32_t defaultCharItem() const { return useWideChars_ ? defWideChar_ : defChar_; }

  uint8_t charAttrs_ = 0;
  uint32_t backColor_ = 0;
  bool pendingWrap_ = false;
  uint8_t charSet_ = 0;
  int colCount_ = 80;
  int cursorCol_ = 0;
  bool cursorMovedFlag_ = false;
  int cursorRow_ = 0;
  uint8_t defChar_ = 32;
  uint8_t defCharAttrs_ = 0;
  uint8_t defCharSet_ = 0;
  uint32_t defBackColor_ = 0;
  uint32_t defForeColor_ = 0xC0C0C0;
  uint16_t defWideChar_ = 32;
  Region region_;
  uint32_t foreColor_ = 0xC0C0C0;
  std::vector<bool> horzTabs_;
  std::optional<TLinkTerminalRect> invalid_;  // bounding box of the changes
  int rowCount_ = 24;
  int requestedTop_ = 0;     // buffer rows of the requested scroll region
  int requestedBottom_ = 0;
  int svRowCount_ = 200;
  bool useAbsAddress_ = true;
  bool useAutoWrap_ = true;
  bool useAutoWrapDelay_ = true;
  bool useInsertMode_ = false;
  bool useNewLineMode_ = false;
  bool useScrollRegion_ = false;
  bool useWideChars_;
  std::vector<bool> vertTabs_;
  TLinkTerminalArray chars_;
  TLinkTerminalArray charSets_{1};
  TLinkTerminalArray attrs_{1};
  TLinkTerminalArray foreColors_{4};
  TLinkTerminalArray backColors_{4};
  plat::MsgHandle notifyWindow_ = 0;
  bool notifyPosted_ = false;
  int32_t scrolledRows_ = 0;
};
