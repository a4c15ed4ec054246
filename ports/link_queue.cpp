#include "ports/link_queue.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "ports/link_except.h"

namespace ports {

namespace {
// Spare chunks kept at most (256 KiB of 256-byte chunks).
constexpr size_t kMaxSpares = 1024;

std::unique_ptr<uint8_t[]> alloc_block(uint32_t n) {
  uint8_t* p = new (std::nothrow) uint8_t[n ? n : 1]();
  if (!p) throw ELinkException::CreateWithText("Insufficient memory to allocate I/O buffer.");
  return std::unique_ptr<uint8_t[]>(p);
}
}  // namespace

TDataBuffer::TDataBuffer(uint32_t capacity) : Capacity(capacity), data_(alloc_block(capacity)) {}

TDataBuffer::TDataBuffer(const uint8_t* bytes, uint32_t count)
    : Capacity(count), Used(count), data_(alloc_block(count)) {
  if (count) std::memcpy(data_.get(), bytes, count);
}

TIOQueue::~TIOQueue() = default;

void TIOQueue::Push(std::unique_ptr<TIOBuffer> item) {
  {
    std::lock_guard g(lock_);
    data_bytes_ += item->DataBytes();
    if (!item->IsData()) ++records_;
    items_.push_back(std::move(item));
  }
  event_.set();
}

void TIOQueue::PushBatch(std::vector<std::unique_ptr<TIOBuffer>>& items) {
  if (items.empty()) return;
  {
    std::lock_guard g(lock_);
    for (auto& item : items) {
      data_bytes_ += item->DataBytes();
      if (!item->IsData()) ++records_;
      items_.push_back(std::move(item));
    }
  }
  items.clear();
  event_.set();
}

TIOBuffer* TIOQueue::Peek() {
  std::lock_guard g(lock_);
  if (items_.empty() || items_.front()->InUse) return nullptr;
  items_.front()->InUse = true;
  return items_.front().get();
}

void TIOQueue::Release(TIOBuffer* item) {
  std::lock_guard g(lock_);
  if (item) item->InUse = false;
}

std::unique_ptr<TIOBuffer> TIOQueue::Pop() {
  std::lock_guard g(lock_);
  if (items_.empty()) return nullptr;
  std::unique_ptr<TIOBuffer> item = std::move(items_.front());
  items_.pop_front();
  data_bytes_ -= item->DataBytes();
  if (!item->IsData()) --records_;
  item->InUse = false;
  return item;
}

bool TIOQueue::WaitForItem(int timeout_ms) {
  if (!Empty()) return true;
  return event_.wait(timeout_ms);
}

void TIOQueue::Clear() {
  std::lock_guard g(lock_);
  std::deque<std::unique_ptr<TIOBuffer>> kept;
  for (auto& item : items_) {
    if (item->InUse || item->KeepOnClear()) {
      kept.push_back(std::move(item));
    } else {
      data_bytes_ -= item->DataBytes();
      if (!item->IsData()) --records_;
      Recycle(std::move(item));
    }
  }
  items_.swap(kept);
}

uint32_t TIOQueue::ReadData(uint8_t* dest, uint32_t count) {
  std::lock_guard g(lock_);
  uint32_t done = 0;
  while (done < count && !items_.empty()) {
    TIOBuffer* head = items_.front().get();
    if (!head->IsData() || head->InUse) break;
    auto* chunk = static_cast<TDataBuffer*>(head);
    uint32_t n = std::min(count - done, chunk->DataBytes());
    std::memcpy(dest + done, chunk->Data() + chunk->ReadPos, n);
    chunk->ReadPos += n;
    done += n;
    data_bytes_ -= n;
    if (chunk->DataBytes() == 0) {
      std::unique_ptr<TIOBuffer> emptied = std::move(items_.front());
      items_.pop_front();
      Recycle(std::move(emptied));
    }
  }
  return done;
}

uint32_t TIOQueue::LeadingDataBytes() {
  std::lock_guard g(lock_);
  if (items_.empty() || items_.front()->InUse) return 0;
  // Only data queued: no need to walk it (a peeked item is always the first).
  if (records_ == 0) return uint32_t(std::min<uint64_t>(data_bytes_, 0x7FFFFFFF));
  uint64_t n = 0;
  for (auto& item : items_) {
    if (!item->IsData() || item->InUse) break;
    n += item->DataBytes();
    if (n >= 0x7FFFFFFF) break;
  }
  return uint32_t(std::min<uint64_t>(n, 0x7FFFFFFF));
}

void TIOQueue::Recycle(std::unique_ptr<TIOBuffer> item) {
  if (!item || !item->IsData() || spares_.size() >= kMaxSpares) return;
  auto* chunk = static_cast<TDataBuffer*>(item.get());
  if (spare_capacity_ == 0 || chunk->Capacity != spare_capacity_) return;
  chunk->Used = 0;
  chunk->ReadPos = 0;
  chunk->InUse = false;
  item.release();
  spares_.emplace_back(chunk);
}

void TIOQueue::SetSpareCapacity(uint32_t capacity) {
  std::lock_guard g(lock_);
  if (capacity != spare_capacity_) spares_.clear();
  spare_capacity_ = capacity;
}

void TIOQueue::TakeSpares(size_t n, std::vector<std::unique_ptr<TDataBuffer>>& out) {
  uint32_t capacity;
  {
    std::lock_guard g(lock_);
    capacity = spare_capacity_;
    while (n > 0 && !spares_.empty()) {
      out.push_back(std::move(spares_.back()));
      spares_.pop_back();
      --n;
    }
  }
  for (; n > 0; --n) out.push_back(std::make_unique<TDataBuffer>(capacity));
}

void TIOQueue::PushChunks(std::vector<std::unique_ptr<TDataBuffer>>& chunks, size_t count) {
  count = std::min(count, chunks.size());
  if (count == 0) return;
  {
    std::lock_guard g(lock_);
    for (size_t i = 0; i < count; ++i) {
      data_bytes_ += chunks[i]->DataBytes();
      items_.push_back(std::move(chunks[i]));
    }
  }
  chunks.erase(chunks.begin(), chunks.begin() + std::ptrdiff_t(count));
  event_.set();
}

uint64_t TIOQueue::DataBytes() const {
  std::lock_guard g(lock_);
  return data_bytes_;
}

size_t TIOQueue::Count() const {
  std::lock_guard g(lock_);
  return items_.size();
}

bool TIOQueue::Empty() const {
  std::lock_guard g(lock_);
  return items_.empty();
}

}  // namespace ports
