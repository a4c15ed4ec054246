#pragma once

#include <cstdint>

namespace ports {

// Paces the write thread on a device that takes data faster than its reader
// drains it: a pseudo-terminal or a virtual cable takes a block at once and
// refuses only when its buffer is full. Kept full, such a device makes its
// reader wait for the kernel's refill after every read, which costs the reader
// more than the writer gains. The pacer keeps an interval per KiB between the
// starts of two pieces: a write that finds the device full lengthens it, each
// piece taken shortens it a little, so the rate settles just under the one the
// reader keeps. A slow device (a UART) is full whatever the pace: past
// `kLimitNs` the pacer steps aside and the writer only waits for room.
class WritePacer {
 public:
  static constexpr uint32_t kPiece = 1024;    // bytes per write
  static constexpr int64_t kLimitNs = 60000;  // per KiB, about 17 MB/s
  static constexpr int64_t kCeilingNs = 4 * kLimitNs;

  // When the next piece may start (monotonic nanoseconds); 0: at once.
  int64_t next_start() const { return next_; }
  // A piece of `bytes` started at `start_ns` was taken. The interval comes
  // back slowly after a full device, so the writer stays near the reader's
  // pace and seldom has the reader wake it.
  void Written(int64_t start_ns, uint32_t bytes) {
    interval_ -= interval_ / 512;
    next_ = pacing() ? start_ns + interval_ * int64_t(bytes) / int64_t(kPiece) : 0;
  }
  // The device had no room; the next piece goes when it has.
  void Full() {
    interval_ += interval_ / 4 + 500;
    if (interval_ > kCeilingNs) interval_ = kCeilingNs;
    next_ = 0;
  }
  // Nanoseconds per KiB; 0 until the device was first full.
  int64_t interval_ns() const { return interval_; }
  bool pacing() const { return interval_ > 0 && interval_ < kLimitNs; }

 private:
  int64_t interval_ = 0;
  int64_t next_ = 0;
};

}  // namespace ports
