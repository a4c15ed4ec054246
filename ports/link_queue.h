#pragma once
// Items and the queue through which the device threads hand received data and
// line events to the dispatcher thread.
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/threads/sync.h"

namespace ports {

// Base of every queued item.
class TIOBuffer {
 public:
  virtual ~TIOBuffer() = default;
  // Bytes of received data this item still holds (0 for records).
  virtual uint32_t DataBytes() const { return 0; }
  // Records that survive Clear (a lost device, a barrier).
  virtual bool KeepOnClear() const { return false; }
  // Received data rather than a record.
  virtual bool IsData() const { return false; }
  bool InUse = false;
};

// A chunk of received bytes.
class TDataBuffer : public TIOBuffer {
 public:
  // Raises ELinkException "Insufficient memory to allocate I/O buffer." when the
  // block cannot be allocated.
  explicit TDataBuffer(uint32_t capacity);
  TDataBuffer(const uint8_t* bytes, uint32_t count);  // a filled copy

  uint32_t DataBytes() const override { return Used - ReadPos; }
  bool IsData() const override { return true; }
  uint8_t* Data() { return data_.get(); }
  const uint8_t* Data() const { return data_.get(); }

  uint32_t Capacity = 0;
  uint32_t Used = 0;
  uint32_t ReadPos = 0;

 private:
  std::unique_ptr<uint8_t[]> data_;
};

// One line-event mask reported by the status thread.
class TStatusBuffer : public TIOBuffer {
 public:
  explicit TStatusBuffer(uint32_t mask) : Mask(mask) {}
  bool KeepOnClear() const override { return (Mask & 0x80000000u) != 0; }
  uint32_t Mask;
};

// A first-in first-out queue of items with its own lock, an auto-reset event
// signalled by every push and a count of the unread data bytes it holds.
class TIOQueue {
 public:
  TIOQueue() = default;
  ~TIOQueue();
  TIOQueue(const TIOQueue&) = delete;
  TIOQueue& operator=(const TIOQueue&) = delete;

  void Push(std::unique_ptr<TIOBuffer> item);
  // Appends several items with one signal.
  void PushBatch(std::vector<std::unique_ptr<TIOBuffer>>& items);
  // The first item marked in use, or nullptr when empty or the first is in use.
  TIOBuffer* Peek();
  // Clears the in-use mark of a peeked item that stays queued.
  void Release(TIOBuffer* item);
  // Removes the first item and hands it over.
  std::unique_ptr<TIOBuffer> Pop();
  // Returns at once when anything is queued, else waits for a push.
  bool WaitForItem(int timeout_ms);
  // Frees every item that is not in use.
  void Clear();

  // Copies up to count data bytes out of the chunks at the head, stopping at a
  // record (which stays queued for the dispatcher thread) or an item in use.
  uint32_t ReadData(uint8_t* dest, uint32_t count);
  // Unread data bytes in front of the first record.
  uint32_t LeadingDataBytes();

  // Spare chunks of this capacity: emptied ones are kept (up to a bound) and
  // handed out again, so a steady stream allocates nothing per chunk.
  void SetSpareCapacity(uint32_t capacity);
  // Appends n chunks of the spare capacity to out, spares first, new ones
  // after (which may raise as TDataBuffer does).
  void TakeSpares(size_t n, std::vector<std::unique_ptr<TDataBuffer>>& out);
  // Pushes the first count chunks of chunks (filled) with one signal; the
  // vector keeps the rest.
  void PushChunks(std::vector<std::unique_ptr<TDataBuffer>>& chunks, size_t count);

  uint64_t DataBytes() const;  // unread data bytes in the whole queue
  size_t Count() const;
  bool Empty() const;
  plat::Event& ItemEvent() { return event_; }

 private:
  // Under the lock: keeps an emptied chunk as a spare or frees it.
  void Recycle(std::unique_ptr<TIOBuffer> item);

  mutable std::mutex lock_;
  std::deque<std::unique_ptr<TIOBuffer>> items_;
  uint64_t data_bytes_ = 0;
  size_t records_ = 0;  // queued items that are not data
  uint32_t spare_capacity_ = 0;
  std::vector<std::unique_ptr<TDataBuffer>> spares_;
  plat::Event event_{false, false};
};

}  // namespace ports
