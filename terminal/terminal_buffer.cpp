#include "terminal/terminal_buffer.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <stdexcept>

namespace {

void write_item(uint8_t* p, int itemSize, uint32_t value) {
  switch (itemSize) {
    case 1: *p = uint8_t(value); break;
    case 2: { uint16_t v = uint16_t(value); std::memcpy(p, &v, 2); break; }
    default: std::memcpy(p, &value, 4); break;
  }
}

uint32_t read_item(const uint8_t* p, int itemSize) {
  switch (itemSize) {
    case 1: return *p;
    case 2: { uint16_t v; std::memcpy(&v, p, 2); return v; }
    default: { uint32_t v; std::memcpy(&v, p, 4); return v; }
  }
}

void fill_items(uint8_t* p, size_t count, int itemSize, uint32_t value) {
  if (itemSize == 1) {
    std::memset(p, int(uint8_t(value)), count);
    return;
  }
  for (size_t i = 0; i < count; ++i) write_item(p + i * itemSize, itemSize, value);
}

uint32_t item_mask(int itemSize) {
  return itemSize == 4 ? 0xFFFFFFFFu : ((1u << (8 * itemSize)) - 1);
}

// Cells the buffer will hold at most, so that no size setter runs out of memory
// half way through its five matrices.
constexpr int64_t kMaxCells = int64_t(1) << 24;

}  // namespace

// ---------------------------------------------------------------------------
// TLinkTerminalArray

TLinkTerminalArray::TLinkTerminalArray(int itemSize)
    : itemSize_(itemSize == 2 || itemSize == 4 ? itemSize : 1) {}

int TLinkTerminalArray::stride_for(int cols) const {
  switch (itemSize_) {
    case 1: return (cols + 3) & ~3;
    case 2: return (cols + 1) & ~1;
    default: return cols;
  }
}

void TLinkTerminalArray::SetColCount(int n) {
  n = std::max(n, 0);
  if (n != cols_) resize(n, rows_);
}

void TLinkTerminalArray::SetRowCount(int n) {
  n = std::max(n, 0);
  if (n != rows_) resize(cols_, n);
}

void TLinkTerminalArray::resize(int cols, int rows) {
  if (cols == 0 || rows == 0) {
    std::vector<uint8_t>().swap(data_);
    cols_ = cols;
    rows_ = rows;
    base_ = 0;
    return;
  }
  int stride = (cols != cols_ || stride_ < 0) ? stride_for(cols) : stride_;
  if (!data_.empty() && rows == rows_ && stride == stride_) {
    // Same block: only the logical width changes. Columns that come back into
    // use are cleared so that no stale cell shows.
    for (int r = cols > cols_ ? 0 : rows_; r < rows_; ++r)
      fill_items(item(r, cols_), size_t(cols - cols_), itemSize_, default_);
    cols_ = cols;
    return;
  }
  std::vector<uint8_t> block(size_t(rows) * stride * itemSize_);
  fill_items(block.data(), size_t(rows) * stride, itemSize_, default_);
  if (!data_.empty()) {
    // Rows keep their places counted from the bottom.
    int keep = std::min(rows_, rows);
    size_t bytes = size_t(std::min(cols_, cols)) * itemSize_;
    for (int i = 0; i < keep; ++i) {
      const uint8_t* from = item(rows_ - keep + i, 0);
      uint8_t* to = block.data() + size_t(rows - keep + i) * stride * itemSize_;
      std::memcpy(to, from, bytes);
    }
  }
  data_.swap(block);
  stride_ = stride;
  cols_ = cols;
  rows_ = rows;
  base_ = 0;
}

void TLinkTerminalArray::fillRows(int firstRow, int count) {
  // At most two runs of stored rows: up to the end of the block, then from its start.
  while (count > 0) {
    int s = slot(firstRow);
    int run = std::min(count, rows_ - s);
    fill_items(data_.data() + size_t(s) * stride_ * itemSize_, size_t(run) * stride_, itemSize_, default_);
    firstRow += run;
    count -= run;
  }
}

void TLinkTerminalArray::Clear() {
  if (data_.empty()) return;
  fill_items(data_.data(), data_.size() / itemSize_, itemSize_, default_);
  base_ = 0;
}

void TLinkTerminalArray::ClearItems(int row, int firstCol, int lastCol) {
  if (data_.empty() || row < 0 || row >= rows_) return;
  firstCol = std::max(firstCol, 0);
  lastCol = std::min(lastCol, cols_ - 1);
  if (firstCol > lastCol) return;
  fill_items(item(row, firstCol), size_t(lastCol - firstCol + 1), itemSize_, default_);
}

void TLinkTerminalArray::DeleteItems(int count, int row, int col) {
  if (data_.empty() || row < 0 || row >= rows_ || col < 0 || col >= cols_ || count < 1) return;
  count = std::min(count, cols_ - col);
  int rest = cols_ - col - count;
  if (rest > 0) std::memmove(item(row, col), item(row, col + count), size_t(rest) * itemSize_);
  fill_items(item(row, cols_ - count), size_t(count), itemSize_, default_);
}

void TLinkTerminalArray::InsertItems(int count, int row, int col) {
  if (data_.empty() || row < 0 || row >= rows_ || col < 0 || col >= cols_ || count < 1) return;
  count = std::min(count, cols_ - col);
  int rest = cols_ - col - count;
  if (rest > 0) std::memmove(item(row, col + count), item(row, col), size_t(rest) * itemSize_);
  fill_items(item(row, col), size_t(count), itemSize_, default_);
}

void TLinkTerminalArray::WriteItems(const void* source, int count, int col, int row) {
  if (data_.empty() || row < 0 || row >= rows_ || col < 0 || col >= cols_ || count < 1) return;
  count = std::min(count, cols_ - col);
  std::memcpy(item(row, col), source, size_t(count) * itemSize_);
}

void TLinkTerminalArray::ReplaceItems(uint32_t oldItem, uint32_t newItem) {
  if (data_.empty()) return;
  uint32_t mask = item_mask(itemSize_);
  oldItem &= mask;
  for (int r = 0; r < rows_; ++r)
    for (int c = 0; c < cols_; ++c) {
      uint8_t* p = item(r, c);
      if (read_item(p, itemSize_) == oldItem) write_item(p, itemSize_, newItem);
    }
}

void TLinkTerminalArray::ScrollRows(int count, int firstRow, int lastRow) {
  if (data_.empty() || count == 0) return;
  if (firstRow > lastRow) std::swap(firstRow, lastRow);
  firstRow = std::max(firstRow, 0);
  lastRow = std::min(lastRow, rows_ - 1);
  if (firstRow > lastRow) return;
  int64_t height = int64_t(lastRow) - firstRow + 1;
  int64_t shift = count > 0 ? int64_t(count) : -int64_t(count);
  if (shift >= height) {
    fillRows(firstRow, int(height));
    return;
  }
  int n = int(shift);
  if (height == rows_) {
    // Every row: turn the ring, then clear the rows that came round.
    if (count > 0) {
      base_ = slot(n);
      fillRows(rows_ - n, n);
    } else {
      base_ = slot(rows_ - n);
      fillRows(0, n);
    }
    return;
  }
  size_t rowBytes = size_t(cols_) * itemSize_;
  if (count > 0) {
    for (int r = firstRow; r <= lastRow - n; ++r) std::memcpy(item(r, 0), item(r + n, 0), rowBytes);
    fillRows(lastRow - n + 1, n);
  } else {
    for (int r = lastRow; r >= firstRow + n; --r) std::memcpy(item(r, 0), item(r - n, 0), rowBytes);
    fillRows(firstRow, n);
  }
}

void* TLinkTerminalArray::GetItemPtr(int row, int col) {
  return const_cast<void*>(static_cast<const TLinkTerminalArray*>(this)->GetItemPtr(row, col));
}

const void* TLinkTerminalArray::GetItemPtr(int row, int col) const {
  if (itemSize_ != 1 && itemSize_ != 2 && itemSize_ != 4)
    throw std::logic_error("TLinkTerminalArray.GetItemPtr: invalid item size");
  if (data_.empty() || row < 0 || row >= rows_ || col < 0 || col >= cols_) return nullptr;
  return item(row, col);
}

uint32_t TLinkTerminalArray::GetItem(int row, int col) const {
  const void* p = GetItemPtr(row, col);
  return p ? read_item(static_cast<const uint8_t*>(p), itemSize_) : (default_ & item_mask(itemSize_));
}

void TLinkTerminalArray::SetItem(int row, int col, uint32_t value) {
  if (void* p = GetItemPtr(row, col)) write_item(static_cast<uint8_t*>(p), itemSize_, value);
}

// ---------------------------------------------------------------------------
// TLinkTerminalBuffer

TLinkTerminalBuffer::TLinkTerminalBuffer(bool useWideChars)
    : useWideChars_(useWideChars), chars_(useWideChars ? 2 : 1) {
  chars_.SetDefaultItem(defaultCharItem());
  charSets_.SetDefaultItem(charSet_);
  attrs_.SetDefaultItem(charAttrs_);
  foreColors_.SetDefaultItem(foreColor_);
  backColors_.SetDefaultItem(backColor_);
  forEachMatrix([this](TLinkTerminalArray& m) {
    m.SetColCount(colCount_);
    m.SetRowCount(svRowCount_);
  });
  horzTabs_.assign(size_t(colCount_), false);
  vertTabs_.assign(size_t(svRowCount_), false);
  setDefaultTabStops(0);
  region_ = {0, firstDisplayRow(), colCount_, rowCount_};
  resetRequestedRegion();
  cursorRow_ = firstDisplayRow();
  cursorCol_ = 0;
  invalidateDisplay();
  cursorMoved();
}

TLinkTerminalBuffer::~TLinkTerminalBuffer() = default;

void TLinkTerminalBuffer::checkSize(int64_t cells, const char* setter) const {
  if (cells > kMaxCells)
    throw std::invalid_argument(std::string("TLinkTerminalBuffer.") + setter + ": new count too large");
}

void TLinkTerminalBuffer::setDefaultTabStops(int fromCol) {
  for (int c = 0; c < colCount_; c += 8)
    if (c >= fromCol) horzTabs_[size_t(c)] = true;
}

void TLinkTerminalBuffer::resetRequestedRegion() {
  requestedTop_ = firstDisplayRow();
  requestedBottom_ = svRowCount_ - 1;
}

// --- change notification ---------------------------------------------------

void TLinkTerminalBuffer::cursorMoved() {
  cursorMovedFlag_ = true;
  if (OnCursorMoved) OnCursorMoved(this, GetCursorRow(), GetCursorCol());
}

void TLinkTerminalBuffer::setCursor(int bufferRow, int bufferCol) {
  if (bufferRow == cursorRow_ && bufferCol == cursorCol_) return;
  cursorRow_ = bufferRow;
  cursorCol_ = bufferCol;
  cursorMoved();
}

bool TLinkTerminalBuffer::HasCursorMoved() {
  bool moved = cursorMovedFlag_;
  cursorMovedFlag_ = false;
  return moved;
}

void TLinkTerminalBuffer::invalidate(int left, int top, int right, int bottom) {
  // The painter only ever takes the bounding box, so a new rectangle is
  // merged into it at once.
  if (invalid_) {
    invalid_->Left = std::min(invalid_->Left, left);
    invalid_->Top = std::min(invalid_->Top, top);
    invalid_->Right = std::max(invalid_->Right, right);
    invalid_->Bottom = std::max(invalid_->Bottom, bottom);
  } else {
    invalid_ = TLinkTerminalRect{left, top, right, bottom};
  }
  NotifyChanged(0);
}

void TLinkTerminalBuffer::NotifyChanged(intptr_t lparam) {
  if (!notifyWindow_ || notifyPosted_) return;
  notifyPosted_ = plat::post_message(notifyWindow_, TermBufferChangedMsg, 0, lparam);
}

void TLinkTerminalBuffer::invalidateBufferRows(int firstRow, int lastRow) {
  invalidate(1, BufferToDisplayRow(firstRow), colCount_, BufferToDisplayRow(lastRow));
}

void TLinkTerminalBuffer::invalidateDisplay() { invalidate(1, 1, colCount_, rowCount_); }

bool TLinkTerminalBuffer::GetInvalidRect(TLinkTerminalRect& rect) {
  if (!invalid_) return false;
  rect = *invalid_;
  invalid_.reset();
  return true;
}

void TLinkTerminalBuffer::scrollRows(int count, int firstRow, int lastRow) {
  if (count == 0) return;
  int64_t sum = int64_t(scrolledRows_) + count;
  sum = std::clamp<int64_t>(sum, std::numeric_limits<int32_t>::min(),
                            std::numeric_limits<int32_t>::max());
  scrolledRows_ = int32_t(sum);
  forEachMatrix([&](TLinkTerminalArray& m) { m.ScrollRows(count, firstRow, lastRow); });
  if (OnScrollRows) OnScrollRows(this, count, BufferToDisplayRow(firstRow), BufferToDisplayRow(lastRow));
}

// One line up at the region's last row: the region's rows, or without a scroll
// region the whole buffer so that the top display row enters the scroll-back.
void TLinkTerminalBuffer::scrollAtBottom() {
  scrollRows(1, useScrollRegion_ ? regionFirstRow() : 0, regionLastRow());
  invalidateBufferRows(regionFirstRow(), regionLastRow());
}

// --- sizes -----------------------------------------------------------------

void TLinkTerminalBuffer::tbSetColCount(int n) {
  if (n == colCount_) return;
  if (n < 2) throw std::invalid_argument("TLinkTerminalBuffer.tbSetColCount: new count too small");
  checkSize(int64_t(n) * svRowCount_, "tbSetColCount");
  int old = colCount_;
  horzTabs_.resize(size_t(n), false);
  colCount_ = n;
  if (n > old) setDefaultTabStops(old);
  pendingWrap_ = false;
  if (svRowCount_ > 0) {
    forEachMatrix([n](TLinkTerminalArray& m) { m.SetColCount(n); });
    region_.cols = n;
    invalidateDisplay();
    if (useScrollRegion_)
      SetUseScrollRegion(false);
    else
      setCursor(firstDisplayRow(), 0);
  }
  region_.cols = n;
  cursorCol_ = std::min(cursorCol_, n - 1);
}

void TLinkTerminalBuffer::tbSetRowCount(int n) {
  if (n == rowCount_ || n > svRowCount_) return;
  if (n < 2) throw std::invalid_argument("TLinkTerminalBuffer.tbSetRowCount: new count too small");
  if (useScrollRegion_) SetUseScrollRegion(false);
  pendingWrap_ = false;
  rowCount_ = n;
  region_.row = svRowCount_ - n;
  region_.rows = n;
  resetRequestedRegion();
  if (cursorRow_ < region_.row) setCursor(region_.row, cursorCol_);
  invalidateDisplay();
}

void TLinkTerminalBuffer::tbSetSVRowCount(int n) {
  if (n == svRowCount_) return;
  if (n < 2) throw std::invalid_argument("TLinkTerminalBuffer.tbSetSVRowCount: new count too small");
  checkSize(int64_t(n) * colCount_, "tbSetSVRowCount");
  if (useScrollRegion_) SetUseScrollRegion(false);
  pendingWrap_ = false;
  int old = svRowCount_;
  if (n < rowCount_) {
    rowCount_ = n;
    region_.rows = n;
  }
  region_.row = n - rowCount_;
  svRowCount_ = n;
  resetRequestedRegion();
  // The vertical tab stops follow their rows, counted from the bottom.
  std::vector<bool> tabs(size_t(n), false);
  int keep = std::min(old, n);
  for (int i = 0; i < keep; ++i) tabs[size_t(n - keep + i)] = vertTabs_[size_t(old - keep + i)];
  vertTabs_.swap(tabs);
  int row = std::clamp(cursorRow_ + (n - old), firstDisplayRow(), n - 1);
  if (colCount_ > 0) {
    forEachMatrix([n](TLinkTerminalArray& m) { m.SetRowCount(n); });
    invalidateDisplay();
  }
  // The buffer row changes while the user row stays; report it all the same.
  cursorRow_ = -1;
  setCursor(row, cursorCol_);
}

// --- cursor ----------------------------------------------------------------

int TLinkTerminalBuffer::GetCursorRow() const {
  return useAbsAddress_ ? BufferToDisplayRow(cursorRow_) : cursorRow_ - regionFirstRow() + 1;
}

int TLinkTerminalBuffer::GetCursorCol() const {
  return useAbsAddress_ ? cursorCol_ + 1 : cursorCol_ - regionFirstCol() + 1;
}

void TLinkTerminalBuffer::SetCursorRow(int row) {
  pendingWrap_ = false;
  if (row == GetCursorRow()) return;
  int64_t origin = useAbsAddress_ ? firstDisplayRow() : regionFirstRow();
  int64_t lo = useAbsAddress_ ? firstDisplayRow() : regionFirstRow();
  int64_t hi = useAbsAddress_ ? svRowCount_ - 1 : regionLastRow();
  int64_t target = std::clamp<int64_t>(origin + row - 1, lo, hi);
  setCursor(int(target), cursorCol_);
}

void TLinkTerminalBuffer::SetCursorCol(int col) {
  pendingWrap_ = false;
  if (col == GetCursorCol()) return;
  int64_t origin = useAbsAddress_ ? 0 : regionFirstCol();
  int64_t target = std::clamp<int64_t>(origin + col - 1, 0, colCount_ - 1);
  setCursor(cursorRow_, int(target));
}

void TLinkTerminalBuffer::SetCursorPosition(int row, int col) {
  SetCursorRow(row);
  SetCursorCol(col);
}

int TLinkTerminalBuffer::GetOriginRow() const { return BufferToDisplayRow(regionFirstRow()); }

int TLinkTerminalBuffer::GetOriginCol() const { return regionFirstCol() + 1; }

void TLinkTerminalBuffer::MoveCursorRight(bool wrap, bool scroll) {
  pendingWrap_ = false;
  if (cursorCol_ < regionLastCol()) {
    setCursor(cursorRow_, cursorCol_ + 1);
    return;
  }
  if (!wrap) return;
  if (cursorRow_ != regionLastRow()) {
    // Above the region's last row (or below the region, down to the bottom).
    if (cursorRow_ < svRowCount_ - 1) setCursor(cursorRow_ + 1, regionFirstCol());
    return;
  }
  if (!scroll) return;
  scrollAtBottom();
  setCursor(cursorRow_, regionFirstCol());
}

void TLinkTerminalBuffer::MoveCursorLeft(bool wrap, bool scroll) {
  pendingWrap_ = false;
  if (cursorCol_ > regionFirstCol()) {
    setCursor(cursorRow_, cursorCol_ - 1);
    return;
  }
  if (!wrap) return;
  if (cursorRow_ != regionFirstRow()) {
    if (cursorRow_ > firstDisplayRow()) setCursor(cursorRow_ - 1, regionLastCol());
    return;
  }
  if (!scroll) return;
  scrollRows(-1, regionFirstRow(), regionLastRow());
  invalidateBufferRows(regionFirstRow(), regionLastRow());
  setCursor(cursorRow_, regionLastCol());
}

void TLinkTerminalBuffer::MoveCursorDown(bool scroll) {
  pendingWrap_ = false;
  if (cursorRow_ < regionLastRow()) {
    setCursor(cursorRow_ + 1, cursorCol_);
  } else if (cursorRow_ == regionLastRow()) {
    if (scroll) scrollAtBottom();
  } else if (cursorRow_ < svRowCount_ - 1) {
    setCursor(cursorRow_ + 1, cursorCol_);  // below the region
  }
}

void TLinkTerminalBuffer::MoveCursorUp(bool scroll) {
  pendingWrap_ = false;
  if (cursorRow_ > regionFirstRow()) {
    setCursor(cursorRow_ - 1, cursorCol_);
  } else if (cursorRow_ == regionFirstRow()) {
    if (scroll) {
      scrollRows(-1, regionFirstRow(), regionLastRow());
      invalidateBufferRows(regionFirstRow(), regionLastRow());
    }
  } else if (cursorRow_ > firstDisplayRow()) {
    setCursor(cursorRow_ - 1, cursorCol_);  // above the region
  }
}

namespace {

// Moves `from` by up to `count` steps towards `limit` (never past it).
int step_towards(int from, int64_t count, int limit) {
  count = std::max<int64_t>(count, 1);
  if (from < limit) return int(std::min<int64_t>(int64_t(from) + count, limit));
  return int(std::max<int64_t>(int64_t(from) - count, limit));
}

}  // namespace

void TLinkTerminalBuffer::MoveCursorUpBy(int count) {
  pendingWrap_ = false;
  if (cursorRow_ > regionFirstRow())
    setCursor(step_towards(cursorRow_, count, regionFirstRow()), cursorCol_);
  else if (cursorRow_ < regionFirstRow() && cursorRow_ > firstDisplayRow())
    setCursor(step_towards(cursorRow_, count, firstDisplayRow()), cursorCol_);
}

void TLinkTerminalBuffer::MoveCursorDownBy(int count) {
  pendingWrap_ = false;
  if (cursorRow_ < regionLastRow())
    setCursor(step_towards(cursorRow_, count, regionLastRow()), cursorCol_);
  else if (cursorRow_ > regionLastRow() && cursorRow_ < svRowCount_ - 1)
    setCursor(step_towards(cursorRow_, count, svRowCount_ - 1), cursorCol_);
}

void TLinkTerminalBuffer::MoveCursorLeftBy(int count) {
  pendingWrap_ = false;
  if (cursorCol_ > regionFirstCol())
    setCursor(cursorRow_, step_towards(cursorCol_, count, regionFirstCol()));
}

void TLinkTerminalBuffer::MoveCursorRightBy(int count) {
  pendingWrap_ = false;
  if (cursorCol_ < regionLastCol())
    setCursor(cursorRow_, step_towards(cursorCol_, count, regionLastCol()));
}

// --- control functions -----------------------------------------------------

void TLinkTerminalBuffer::DoBackspace() {
  pendingWrap_ = false;
  if (cursorCol_ > regionFirstCol()) setCursor(cursorRow_, cursorCol_ - 1);
}

void TLinkTerminalBuffer::DoCarriageReturn() {
  pendingWrap_ = false;
  setCursor(cursorRow_, regionFirstCol());
}

void TLinkTerminalBuffer::DoLineFeed() {
  if (useNewLineMode_) DoCarriageReturn();
  MoveCursorDown(true);
}

void TLinkTerminalBuffer::DoHorzTab() {
  pendingWrap_ = false;
  int target = regionLastCol();
  for (int c = cursorCol_ + 1; c < regionLastCol(); ++c)
    if (horzTabs_[size_t(c)]) {
      target = c;
      break;
    }
  setCursor(cursorRow_, std::max(target, cursorCol_));
}

void TLinkTerminalBuffer::DoBackHorzTab() {
  int target = regionFirstCol();
  for (int c = cursorCol_ - 1; c > regionFirstCol(); --c)
    if (horzTabs_[size_t(c)]) {
      target = c;
      break;
    }
  setCursor(cursorRow_, std::min(target, cursorCol_));
}

void TLinkTerminalBuffer::DoVertTab() {
  pendingWrap_ = false;
  int limit = cursorRow_ <= regionLastRow() ? regionLastRow() : svRowCount_ - 1;
  int target = limit;
  for (int r = cursorRow_ + 1; r < limit; ++r)
    if (vertTabs_[size_t(r)]) {
      target = r;
      break;
    }
  setCursor(std::max(target, cursorRow_), cursorCol_);
}

void TLinkTerminalBuffer::DoBackVertTab() {
  pendingWrap_ = false;
  int limit = cursorRow_ >= regionFirstRow() ? regionFirstRow() : firstDisplayRow();
  int target = limit;
  for (int r = cursorRow_ - 1; r > limit; --r)
    if (vertTabs_[size_t(r)]) {
      target = r;
      break;
    }
  setCursor(std::min(target, cursorRow_), cursorCol_);
}

void TLinkTerminalBuffer::DoHorzTabs(int count) {
  // Every tab moves at least one column until the last one is reached.
  count = std::clamp(count, 1, colCount_);
  for (int i = 0; i < count; ++i) {
    int before = cursorCol_;
    DoHorzTab();
    if (cursorCol_ == before) break;
  }
}

void TLinkTerminalBuffer::DoVertTabs(int count) {
  count = std::clamp(count, 1, svRowCount_);
  for (int i = 0; i < count; ++i) {
    int before = cursorRow_;
    DoVertTab();
    if (cursorRow_ == before) break;
  }
}

// --- writing ---------------------------------------------------------------

void TLinkTerminalBuffer::WriteChar(uint16_t ch) {
  if (pendingWrap_) MoveCursorRight(useAutoWrap_, true);
  int row = cursorRow_, col = cursorCol_;
  if (useInsertMode_) forEachMatrix([&](TLinkTerminalArray& m) { m.InsertItems(1, row, col); });
  chars_.SetItem(row, col, useWideChars_ ? ch : uint8_t(ch));
  charSets_.SetItem(row, col, charSet_);
  attrs_.SetItem(row, col, charAttrs_);
  foreColors_.SetItem(row, col, foreColor_);
  backColors_.SetItem(row, col, backColor_);
  // In insert mode the rest of the row moved as well.
  int display = BufferToDisplayRow(row);
  invalidate(col + 1, display, useInsertMode_ ? colCount_ : col + 1, display);
  if (useAutoWrapDelay_ && col == regionLastCol())
    pendingWrap_ = true;
  else
    MoveCursorRight(useAutoWrap_, true);
}

void TLinkTerminalBuffer::WriteString(std::string_view s) {
  for (char c : s) WriteChar(uint8_t(c));
}

// --- erasing ---------------------------------------------------------------

void TLinkTerminalBuffer::clearCells(int row, int firstCol, int lastCol) {
  forEachMatrix([&](TLinkTerminalArray& m) { m.ClearItems(row, firstCol, lastCol); });
}

void TLinkTerminalBuffer::EraseChars(int n) {
  pendingWrap_ = false;
  if (n < 1) return;
  int lastRow = cursorRow_ <= regionLastRow() ? regionLastRow() : cursorRow_;
  int64_t remaining = n;
  int col = cursorCol_;
  for (int row = cursorRow_; remaining > 0 && row <= lastRow; ++row) {
    int count = int(std::min<int64_t>(remaining, regionLastCol() - col + 1));
    clearCells(row, col, col + count - 1);
    int display = BufferToDisplayRow(row);
    invalidate(col + 1, display, col + count, display);
    remaining -= count;
    col = regionFirstCol();
  }
}

void TLinkTerminalBuffer::EraseToEOL() {
  pendingWrap_ = false;
  clearCells(cursorRow_, cursorCol_, regionLastCol());
  int display = BufferToDisplayRow(cursorRow_);
  invalidate(cursorCol_ + 1, display, regionLastCol() + 1, display);
}

void TLinkTerminalBuffer::EraseFromBOL() {
  pendingWrap_ = false;
  clearCells(cursorRow_, regionFirstCol(), cursorCol_);
  int display = BufferToDisplayRow(cursorRow_);
  invalidate(regionFirstCol() + 1, display, cursorCol_ + 1, display);
}

void TLinkTerminalBuffer::EraseLine() {
  pendingWrap_ = false;
  clearCells(cursorRow_, regionFirstCol(), regionLastCol());
  int display = BufferToDisplayRow(cursorRow_);
  invalidate(regionFirstCol() + 1, display, regionLastCol() + 1, display);
}

void TLinkTerminalBuffer::EraseToEOW() {
  pendingWrap_ = false;
  clearCells(cursorRow_, cursorCol_, colCount_ - 1);
  int display = BufferToDisplayRow(cursorRow_);
  invalidate(cursorCol_ + 1, display, colCount_, display);
  int below = svRowCount_ - 1 - cursorRow_;
  if (below > 0) {
    scrollRows(below, cursorRow_ + 1, svRowCount_ - 1);
    invalidateBufferRows(cursorRow_ + 1, svRowCount_ - 1);
  }
}

void TLinkTerminalBuffer::EraseFromBOW() {
  pendingWrap_ = false;
  clearCells(cursorRow_, 0, cursorCol_);
  int display = BufferToDisplayRow(cursorRow_);
  invalidate(1, display, cursorCol_ + 1, display);
  int above = cursorRow_ - firstDisplayRow();
  if (above > 0) {
    scrollRows(above, firstDisplayRow(), cursorRow_ - 1);
    invalidateBufferRows(firstDisplayRow(), cursorRow_ - 1);
  }
}

void TLinkTerminalBuffer::ClearScreen() {
  pendingWrap_ = false;
  scrollRows(rowCount_, 0, svRowCount_ - 1);
  invalidateDisplay();
}

void TLinkTerminalBuffer::ClearAllRows() {
  pendingWrap_ = false;
  forEachMatrix([](TLinkTerminalArray& m) { m.Clear(); });
  SetCursorPosition(1, 1);
  invalidate(1, BufferToDisplayRow(cursorRow_), colCount_, rowCount_);
}

void TLinkTerminalBuffer::InsertChars(int n) {
  pendingWrap_ = false;
  n = std::min(n, regionLastCol() - cursorCol_ + 1);
  if (n < 1) return;
  forEachMatrix([&](TLinkTerminalArray& m) { m.InsertItems(n, cursorRow_, cursorCol_); });
  int display = BufferToDisplayRow(cursorRow_);
  invalidate(cursorCol_ + 1, display, regionLastCol() + 1, display);
}

void TLinkTerminalBuffer::DeleteChars(int n) {
  pendingWrap_ = false;
  n = std::min(n, regionLastCol() - cursorCol_ + 1);
  if (n < 1) return;
  forEachMatrix([&](TLinkTerminalArray& m) { m.DeleteItems(n, cursorRow_, cursorCol_); });
  int display = BufferToDisplayRow(cursorRow_);
  invalidate(cursorCol_ + 1, display, regionLastCol() + 1, display);
}

void TLinkTerminalBuffer::InsertLines(int n) {
  pendingWrap_ = false;
  // Lines are inserted only inside the scroll region, at most its height.
  if (cursorRow_ < regionFirstRow() || cursorRow_ > regionLastRow()) return;
  n = std::min(n, regionLastRow() - cursorRow_ + 1);
  if (n < 1) return;
  scrollRows(-n, cursorRow_, regionLastRow());
  invalidate(regionFirstCol() + 1, BufferToDisplayRow(cursorRow_), regionLastCol() + 1,
             BufferToDisplayRow(regionLastRow()));
}

void TLinkTerminalBuffer::DeleteLines(int n) {
  pendingWrap_ = false;
  if (cursorRow_ < regionFirstRow() || cursorRow_ > regionLastRow()) return;
  n = std::min(n, regionLastRow() - cursorRow_ + 1);
  if (n < 1) return;
  scrollRows(n, cursorRow_, regionLastRow());
  invalidate(regionFirstCol() + 1, BufferToDisplayRow(cursorRow_), regionLastCol() + 1,
             BufferToDisplayRow(regionLastRow()));
}

// --- tab stops ---------------------------------------------------------------

void TLinkTerminalBuffer::SetHorzTabStop() { horzTabs_[size_t(cursorCol_)] = true; }
void TLinkTerminalBuffer::ClearHorzTabStop() { horzTabs_[size_t(cursorCol_)] = false; }
void TLinkTerminalBuffer::ClearAllHorzTabStops() { std::fill(horzTabs_.begin(), horzTabs_.end(), false); }
void TLinkTerminalBuffer::SetVertTabStop() { vertTabs_[size_t(cursorRow_)] = true; }
void TLinkTerminalBuffer::ClearVertTabStop() { vertTabs_[size_t(cursorRow_)] = false; }
void TLinkTerminalBuffer::ClearAllVertTabStops() { std::fill(vertTabs_.begin(), vertTabs_.end(), false); }

bool TLinkTerminalBuffer::HasHorzTabStop(int col) const {
  return col >= 1 && col <= colCount_ && horzTabs_[size_t(col - 1)];
}

// --- scroll region -----------------------------------------------------------

void TLinkTerminalBuffer::SetScrollRegion(int top, int bottom) {
  if (top > bottom) std::swap(top, bottom);
  top = std::clamp(top, 1, rowCount_);
  bottom = std::clamp(bottom, 1, rowCount_);
  // A region must keep two rows after clamping.
  if (bottom - top < 1) return;
  requestedTop_ = DisplayToBufferRow(top);
  requestedBottom_ = DisplayToBufferRow(bottom);
  pendingWrap_ = false;
  if (useScrollRegion_) SetUseScrollRegion(false);
  if (!(top == 1 && bottom == rowCount_)) SetUseScrollRegion(true);
}

void TLinkTerminalBuffer::SetUseScrollRegion(bool on) {
  if (on == useScrollRegion_) return;
  useScrollRegion_ = on;
  pendingWrap_ = false;
  if (on) {
    // The requested rows, kept inside the display.
    int top = std::clamp(requestedTop_, firstDisplayRow(), svRowCount_ - 1);
    int bottom = std::clamp(requestedBottom_, top, svRowCount_ - 1);
    region_ = {0, top, colCount_, bottom - top + 1};
  } else {
    region_ = {0, firstDisplayRow(), colCount_, rowCount_};
  }
  setCursor(regionFirstRow(), regionFirstCol());
}

// --- look ------------------------------------------------------------------

void TLinkTerminalBuffer::SetCharAttrs(uint8_t attrs) {
  charAttrs_ = attrs;
  attrs_.SetDefaultItem(attrs);
}

void TLinkTerminalBuffer::SetForeColor(uint32_t color) {
  foreColor_ = color;
  foreColors_.SetDefaultItem(color);
}

void TLinkTerminalBuffer::SetBackColor(uint32_t color) {
  backColor_ = color;
  backColors_.SetDefaultItem(color);
}

void TLinkTerminalBuffer::SetCharSet(uint8_t set) {
  charSet_ = set;
  charSets_.SetDefaultItem(set);
}

void TLinkTerminalBuffer::SetDefChar(uint8_t ch) {
  defChar_ = ch;
  chars_.SetDefaultItem(ch);
}

void TLinkTerminalBuffer::SetDefForeColor(uint32_t color) {
  foreColors_.ReplaceItems(defForeColor_, color);
  defForeColor_ = color;
}

void TLinkTerminalBuffer::SetDefBackColor(uint32_t color) {
  backColors_.ReplaceItems(defBackColor_, color);
  defBackColor_ = color;
}

void TLinkTerminalBuffer::Reset() {
  SetCharAttrs(defCharAttrs_);
  SetForeColor(defForeColor_);
  SetBackColor(defBackColor_);
  SetCharSet(defCharSet_);
  chars_.SetDefaultItem(defaultCharItem());
  forEachMatrix([](TLinkTerminalArray& m) { m.Clear(); });
  ClearAllHorzTabStops();
  ClearAllVertTabStops();
  setDefaultTabStops(0);
  useAbsAddress_ = true;
  useAutoWrap_ = true;
  useAutoWrapDelay_ = true;
  useInsertMode_ = false;
  useNewLineMode_ = false;
  SetUseScrollRegion(false);
  resetRequestedRegion();
  pendingWrap_ = false;
  SetCursorPosition(1, 1);
  invalidateDisplay();
}

// --- reading -----------------------------------------------------------------

namespace {

// Buffer row of a display row, or -1 outside the buffer.
int checked_row(int64_t displayRow, int firstDisplayRow, int svRowCount) {
  int64_t row = displayRow - 1 + firstDisplayRow;
  return row >= 0 && row < svRowCount ? int(row) : -1;
}

}  // namespace

const void* TLinkTerminalBuffer::GetLineCharPtr(int row) const {
  int r = checked_row(row, firstDisplayRow(), svRowCount_);
  return r < 0 ? nullptr : chars_.GetItemPtr(r, 0);
}

const uint8_t* TLinkTerminalBuffer::GetLineCharSetPtr(int row) const {
  int r = checked_row(row, firstDisplayRow(), svRowCount_);
  return r < 0 ? nullptr : static_cast<const uint8_t*>(charSets_.GetItemPtr(r, 0));
}

const uint8_t* TLinkTerminalBuffer::GetLineAttrPtr(int row) const {
  int r = checked_row(row, firstDisplayRow(), svRowCount_);
  return r < 0 ? nullptr : static_cast<const uint8_t*>(attrs_.GetItemPtr(r, 0));
}

const uint32_t* TLinkTerminalBuffer::GetLineForeColorPtr(int row) const {
  int r = checked_row(row, firstDisplayRow(), svRowCount_);
  return r < 0 ? nullptr : static_cast<const uint32_t*>(foreColors_.GetItemPtr(r, 0));
}

const uint32_t* TLinkTerminalBuffer::GetLineBackColorPtr(int row) const {
  int r = checked_row(row, firstDisplayRow(), svRowCount_);
  return r < 0 ? nullptr : static_cast<const uint32_t*>(backColors_.GetItemPtr(r, 0));
}

std::string TLinkTerminalBuffer::GetRowText(int row) const {
  int r = checked_row(row, firstDisplayRow(), svRowCount_);
  if (r < 0) return {};
  std::string text(size_t(colCount_), ' ');
  for (int c = 0; c < colCount_; ++c) text[size_t(c)] = char(uint8_t(chars_.GetItem(r, c)));
  return text;
}

bool TLinkTerminalBuffer::ChangeAttrFlags(int row, int firstCol, int lastCol, uint8_t flags, bool set) {
  int r = checked_row(row, firstDisplayRow(), svRowCount_);
  firstCol = std::max(firstCol, 1);
  lastCol = std::min(lastCol, colCount_);
  if (r < 0 || firstCol > lastCol) return false;
  for (int c = firstCol - 1; c < lastCol; ++c) {
    uint8_t a = uint8_t(attrs_.GetItem(r, c));
    attrs_.SetItem(r, c, set ? (a | flags) : (a & ~flags));
  }
  return true;
}
