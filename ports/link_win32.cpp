#include "ports/link_win32.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>
#include <thread>

#include "platform/time/clock.h"
#include "ports/link_except.h"

namespace ports {

namespace {
int64_t mono_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

constexpr uint32_t kLineEventMask = plat::kEvCts | plat::kEvDsr | plat::kEvRlsd |
                                    plat::kEvBreak | plat::kEvErr | plat::kEvRing |
                                    plat::kEvRingTe;
}  // namespace

TLinkWin32Dispatcher::TLinkWin32Dispatcher(TLinkCustomComPort* owner)
    : TLinkBaseDispatcher(owner) {}

TLinkWin32Dispatcher::~TLinkWin32Dispatcher() { ShutDown(); }

// ---------------------------------------------------------------- device

intptr_t TLinkWin32Dispatcher::OpenDeviceHandle(const std::string& name, uint32_t in_size,
                                                uint32_t out_size) {
  (void)in_size;
  (void)out_size;
  int r = device_.open_name(name);
  if (r < 0) {
    SetLastError(-r);
    return -1;
  }
  return device_.native_handle() >= 0 ? device_.native_handle() : 0;
}

bool TLinkWin32Dispatcher::SetupDevice(uint32_t in_size, uint32_t out_size) {
  int r = device_.setup_queues(in_size, out_size);
  if (r < 0) {
    SetLastError(-r);
    return false;
  }
  plat::SerialTimeouts t;
  t.read_interval = plat::kTimeoutMax;
  device_.set_timeouts(t);
  return true;
}

int TLinkWin32Dispatcher::SetupBuffers(uint32_t in_size, uint32_t out_size) {
  int r = device_.setup_queues(in_size, out_size);
  return r < 0 ? r : 0;
}

int TLinkWin32Dispatcher::EscapeFunction(int func) {
  if (!device_.is_open()) return -plat::kSerialErrInvalidHandle;
  int r = device_.escape(func);
  if (r < 0) SetLastError(-r);
  return r;
}

int TLinkWin32Dispatcher::GetDeviceState(TDeviceState& state) {
  if (!device_.is_open()) return -1;
  state = device_.line_settings();
  return 0;
}

int TLinkWin32Dispatcher::SetDeviceState(const TDeviceState& state) {
  int r = device_.set_line_settings(state);
  if (r < 0) {
    SetLastError(-r);
    return r;
  }
  return 0;
}

int TLinkWin32Dispatcher::ReadModemLines() {
  uint32_t bits = 0;
  if (device_.modem_status(&bits) < 0) return -1;
  return int(bits & 0xF0);
}

int TLinkWin32Dispatcher::SetBreakState(bool on) { return device_.set_break(on); }

int32_t TLinkWin32Dispatcher::ReadDeviceErrors(TComStat& stat) {
  uint32_t errors = 0;
  plat::SerialQueueStatus qs;
  // The refresh runs for every output check of a transfer: the input count
  // comes from the read thread's queue, which holds what the device gave.
  if (device_.clear_errors(&errors, &qs, false) < 0) {
    errors = 0;
    qs = plat::SerialQueueStatus{};
  }
  stat.InQueue = uint32_t(std::min<uint64_t>(input_queue_.DataBytes(), UINT32_MAX));
  // Bytes still to go: the output buffer, the block being written and what the
  // driver holds, so a drain check never passes in the middle of a block.
  stat.OutQueue = OutputQueued() + qs.out_queue;
  return int32_t(errors);
}

int TLinkWin32Dispatcher::ReadFailed(int code) {
  (void)code;
  return 0;
}

bool TLinkWin32Dispatcher::ReadEventMask(uint32_t& mask) {
  mask = 0;
  return true;
}

int TLinkWin32Dispatcher::ServiceDevice() {
  std::this_thread::yield();
  return 0;
}

void TLinkWin32Dispatcher::ApplyRS485Mode(bool on) {
  TLinkBaseDispatcher::ApplyRS485Mode(on);
  // The driver's RTS toggle control (set with the hardware flow) does the
  // transmit switching; there is no controller base address to ask for.
}

// ---------------------------------------------------------------- buffers

int TLinkWin32Dispatcher::ReadDevice(uint8_t* buf, uint32_t count) {
  uint32_t n = input_queue_.ReadData(buf, count);
  if (reader_paused_.load() && input_queue_.DataBytes() < InputQueueLimit() / 2) queue_space_.set();
  return int(n);
}

uint32_t TLinkWin32Dispatcher::InputQueued() { return input_queue_.LeadingDataBytes(); }

int TLinkWin32Dispatcher::WriteDevice(const uint8_t* bytes, uint32_t count) {
  std::lock_guard<plat::RecursiveLock> g(output_lock_);
  if (!out_buf_ || out_size_ == 0) return 0;
  uint32_t pos = uint32_t(out_written_ % out_size_);
  uint32_t first = std::min(count, out_size_ - pos);
  std::memcpy(out_buf_.get() + pos, bytes, first);
  if (count > first) std::memcpy(out_buf_.get(), bytes + first, count - first);
  out_written_ += count;
  output_ready_.set();
  return int(count);
}

// A block goes out piece by piece: a dispatcher that waits for room hears of
// it as soon as there is enough, so the buffer is filled again before it runs dry.
void TLinkWin32Dispatcher::WakeForRoom() {
  const uint32_t level = out_free_level_.load(std::memory_order_relaxed);
  if (level == 0 || out_size_ - std::min(out_size_, OutputQueued()) < level) return;
  if (out_free_level_.exchange(0) != 0) WakeDispatcher();
}

uint32_t TLinkWin32Dispatcher::OutputQueued() {
  std::lock_guard<plat::RecursiveLock> g(output_lock_);
  return uint32_t(out_written_ - out_taken_) + inflight_.load();
}

bool TLinkWin32Dispatcher::CanWrite() const {
  return write_alive_.load() && !DeviceFailed();
}

int TLinkWin32Dispatcher::FlushDevice(int what) {
  if (what == 0) {
    {
      std::lock_guard<plat::RecursiveLock> g(output_lock_);
      out_taken_ = out_written_;
    }
    int r = device_.purge(plat::kPurgeTxAbort | plat::kPurgeTxClear);
    if (write_alive_.load() && !write_thread_.is_current()) {
      // Without the output lock: the write thread takes it to finish its block.
      flush_ack_.reset();
      flush_.set();
      flush_ack_.wait(5000);
    }
    return r == 0 ? 1 : 0;
  }
  // Not between a read and its queueing: what was read before the purge goes too.
  std::lock_guard g(read_lock_);
  int r = device_.purge(plat::kPurgeRxAbort | plat::kPurgeRxClear);
  input_queue_.Clear();
  queue_space_.set();
  return r == 0 ? 1 : 0;
}

// ---------------------------------------------------------------- threads

void TLinkWin32Dispatcher::LaunchDispatcher() {
  std::lock_guard<plat::RecursiveLock> g(trigger_lock_);
  if (running_.load()) throw ELinkException::CreateWithText("Dispatcher already started.");
  running_ = true;
  Kill = false;
  closing_ = false;
  write_alive_ = true;
  ThreadCount = 4;
  read_thread_.start([this](plat::Worker& w) { ReadThread(w); });
  disp_thread_.start([this](plat::Worker& w) { RunDispatcherThread(w); });
  write_thread_.start([this](plat::Worker& w) { WriteThread(w); });
  status_thread_.start([this](plat::Worker& w) { StatusThread(w); });
}

void TLinkWin32Dispatcher::RequestHalt() {
  Kill = true;
  status_thread_.request_stop();
  write_thread_.request_stop();
  flush_.set();
  read_thread_.request_stop();
  disp_thread_.request_stop();
  WakeDispatcher();
}

bool TLinkWin32Dispatcher::ThreadsRunning() const {
  return (read_thread_.running() && !read_thread_.finished()) ||
         (disp_thread_.running() && !disp_thread_.finished()) ||
         (write_thread_.running() && !write_thread_.finished()) ||
         (status_thread_.running() && !status_thread_.finished());
}

bool TLinkWin32Dispatcher::WaitThreads(int timeout_ms) {
  plat::Worker* all[4] = {&status_thread_, &write_thread_, &read_thread_, &disp_thread_};
  const uint64_t start = plat::now_ms();
  for (plat::Worker* w : all) {
    if (!w->running() || w->is_current()) continue;
    int left = plat::kInfinite;
    if (timeout_ms >= 0) {
      uint64_t spent = plat::now_ms() - start;
      left = spent >= uint64_t(timeout_ms) ? 0 : int(uint64_t(timeout_ms) - spent);
    }
    if (!w->join(left)) return false;
  }
  return true;
}

int TLinkWin32Dispatcher::CloseDeviceHandle() {
  if (closing_.exchange(true)) return 0;
  if (read_thread_.running() || disp_thread_.running() || write_thread_.running() ||
      status_thread_.running()) {
    Kill = true;
    status_thread_.request_stop();
    if (!status_thread_.is_current()) status_thread_.join();
    write_thread_.request_stop();
    flush_.set();
    if (!write_thread_.is_current()) write_thread_.join();
    read_thread_.request_stop();
    if (!read_thread_.is_current()) read_thread_.join();
    disp_thread_.request_stop();
    WakeDispatcher();
    if (!disp_thread_.is_current()) disp_thread_.join();
  }
  int r = 0;
  if (device_.is_open()) {
    r = device_.close() < 0 ? -1 : 0;
    if (r == 0) SetDeviceHandle(-1);
  }
  closing_ = false;
  return r;
}

void TLinkWin32Dispatcher::HaltDispatcher() {
  CloseDeviceHandle();
  running_ = false;
}

namespace {

// Takes a lock the other reader holds only for one read and queueing: a short
// wait is spent awake, not in a sleep the unlock would have to end.
void lock_reads(std::mutex& m) {
  for (int i = 0; i < 64; ++i) {
    if (m.try_lock()) return;
    std::this_thread::yield();
  }
  m.lock();
}

}  // namespace

int TLinkWin32Dispatcher::ReadOnce(int& read_error) {
  // A read of what the driver holds, queued as 256-byte chunks, which come
  // back emptied from the queue to be filled again.
  const uint64_t queued = input_queue_.DataBytes();
  if (queued >= InputQueueLimit()) return 0;
  if (rx_block_.empty()) rx_block_.resize(kReceiveBlockSize);
  const uint32_t want = uint32_t(std::min<uint64_t>(kReceiveBlockSize, InputQueueLimit() - queued));
  int n = device_.read(rx_block_.data(), want);
  if (n < 0) {
    if (n == -plat::kSerialErrOperationAborted) return 0;
    read_error = -n;
    return ecDeviceReadError;
  }
  if (n == 0) return 0;
  const size_t count = (size_t(n) + kReceiveChunkSize - 1) / kReceiveChunkSize;
  try {
    if (rx_spares_.size() < count) input_queue_.TakeSpares(count - rx_spares_.size(), rx_spares_);
  } catch (...) {
    return ecTapiNoMem;
  }
  for (size_t i = 0; i < count; ++i) {
    const uint32_t at = uint32_t(i) * kReceiveChunkSize;
    const uint32_t k = std::min<uint32_t>(kReceiveChunkSize, uint32_t(n) - at);
    std::memcpy(rx_spares_[i]->Data(), rx_block_.data() + at, k);
    rx_spares_[i]->Used = k;
    rx_spares_[i]->ReadPos = 0;
  }
  input_queue_.PushChunks(rx_spares_, count);
  return n;
}

void TLinkWin32Dispatcher::ReadThread(plat::Worker& self) {
  ThreadStarted();
  int result = 0;
  input_queue_.SetSpareCapacity(kReceiveChunkSize);
  dispatcher_reads_ = true;
  plat::Event* stop = &self.stop_event();
  for (;;) {
    if (self.stop_requested() || Kill.load()) break;
    if (input_queue_.DataBytes() >= InputQueueLimit()) {
      // Nobody takes the data: leave it with the driver (its flow control or
      // overrun counting applies) until the dispatcher has room again.
      reader_paused_ = true;
      plat::wait_any({stop, &queue_space_}, 50);
      reader_paused_ = false;
      continue;
    }
    plat::SerialWait w = device_.wait_readable({stop}, 1000);
    if (w.kind == plat::SerialWait::kEvent) break;
    if (w.kind == plat::SerialWait::kTimeout || w.kind == plat::SerialWait::kAborted) continue;
    if (w.kind == plat::SerialWait::kFailed) {
      if (w.error != plat::kSerialErrInvalidHandle) {
        SetLastError(w.error);
        result = ecDeviceReadError;
      }
      break;
    }
    // Read until the driver has nothing more, handing each block over at once.
    // A short read does not mean that: a pseudo-terminal, for one, refills
    // while it is read, and a reader that goes on reading is not woken for it.
    int error = 0;
    int r;
    do {
      lock_reads(read_lock_);
      std::lock_guard g(read_lock_, std::adopt_lock);
      r = ReadOnce(error);
    } while (r > 0 && !Kill.load() && !self.stop_requested());
    if (r >= 0) continue;
    // A device closed under the read ends the thread quietly.
    if (r == ecTapiNoMem || error != plat::kSerialErrInvalidHandle) {
      if (r == ecDeviceReadError) SetLastError(error);
      result = r;
    }
    break;
  }
  dispatcher_reads_ = false;
  ThreadFinished(result, false);
}

void TLinkWin32Dispatcher::WaitForWork(std::span<plat::Event* const> events, int timeout_ms) {
  // With nothing queued, the device is watched here as well and what arrives
  // is read at once: the hand-over from the read thread is one wake-up less
  // between a byte and its handler. Failures are the read thread's to report.
  if (!dispatcher_reads_.load() || !input_queue_.Empty()) {
    TLinkBaseDispatcher::WaitForWork(events, timeout_ms);
    return;
  }
  plat::SerialWait w = device_.wait_readable(events, timeout_ms);
  if (w.kind == plat::SerialWait::kFailed) {
    dispatcher_reads_ = false;
    return;
  }
  if (w.kind != plat::SerialWait::kReady) return;
  // One read, and only when the read thread is not at it: then its queueing
  // is waited for instead.
  if (!read_lock_.try_lock()) {
    TLinkBaseDispatcher::WaitForWork(events, timeout_ms);
    return;
  }
  std::lock_guard g(read_lock_, std::adopt_lock);
  int error = 0;
  if (ReadOnce(error) < 0) dispatcher_reads_ = false;
}

void TLinkWin32Dispatcher::StatusThread(plat::Worker& self) {
  ThreadStarted();
  int result = 0;
  if (device_.is_virtual_cable()) {
    // A virtual cable has fixed lines and no line errors: nothing to watch.
    self.stop_event().wait();
    ThreadFinished(0, false);
    return;
  }
  device_.set_comm_mask(kLineEventMask);
  plat::Event* stop = &self.stop_event();
  while (!self.stop_requested() && !Kill.load()) {
    plat::SerialWait w = device_.wait_comm_event({stop}, 1000);
    if (w.kind == plat::SerialWait::kEvent) break;
    if (w.kind == plat::SerialWait::kTimeout || w.kind == plat::SerialWait::kAborted) continue;
    if (w.kind == plat::SerialWait::kFailed) {
      if (w.error != plat::kSerialErrInvalidHandle) {
        SetLastError(w.error);
        result = ecDeviceReadError;
      }
      break;
    }
    if (w.comm_events & kLineEventMask) {
      try {
        input_queue_.Push(std::make_unique<TStatusBuffer>(w.comm_events));
      } catch (...) {
        result = ecTapiNoMem;
        break;
      }
    }
  }
  ThreadFinished(result, false);
}

void TLinkWin32Dispatcher::WriteThread(plat::Worker& self) {
  ThreadStarted();
  int result = 0;
  while (!self.stop_requested() && !Kill.load()) {
    int r = plat::wait_any({&output_ready_, &flush_, &self.stop_event()}, 1000);
    if (r == 2) break;
    if (r == 1) {
      flush_ack_.set();
      continue;
    }
    int d = Drain(self);
    if (d < 0) {
      result = d;
      break;
    }
    if (d > 0) break;
  }
  write_alive_ = false;
  inflight_ = 0;
  ThreadFinished(result, false);
}

int TLinkWin32Dispatcher::Drain(plat::Worker& self) {
  for (;;) {
    uint32_t n;
    {
      std::lock_guard<plat::RecursiveLock> g(output_lock_);
      if (!out_buf_ || out_size_ == 0) return 0;
      n = uint32_t(out_written_ - out_taken_);
      if (n == 0) return 0;
      if (block_.size() < n) block_.resize(n);
      uint32_t pos = uint32_t(out_taken_ % out_size_);
      uint32_t first = std::min(n, out_size_ - pos);
      std::memcpy(block_.data(), out_buf_.get() + pos, first);
      if (n > first) std::memcpy(block_.data() + first, out_buf_.get(), n - first);
      out_taken_ = out_written_;
      inflight_ = n;
    }
    // The buffer has room again while the block goes out: output-free
    // triggers are worth a look now, so the next block can be queued meanwhile.
    WakeDispatcher();
    uint32_t done = 0;
    while (done < n) {
      if (flush_.try_acquire()) {
        // A flush drops the rest of the block.
        inflight_ = 0;
        flush_ack_.set();
        return 0;
      }
      // The pacer's turn is at most a few tens of microseconds away: too
      // short for a sleep, so the thread yields until then.
      int64_t start = mono_ns();
      while (start < pacer_.next_start()) {
        std::this_thread::yield();
        start = mono_ns();
      }
      int k = device_.write(block_.data() + done, std::min(n - done, WritePacer::kPiece));
      if (k > 0) {
        done += uint32_t(k);
        inflight_ = n - done;
        pacer_.Written(start, uint32_t(k));
        WakeForRoom();
        continue;
      }
      if (k == 0) {
        pacer_.Full();
        plat::SerialWait w = device_.wait_writable({&flush_, &self.stop_event()}, 100);
        if (w.kind == plat::SerialWait::kEvent) {
          inflight_ = 0;
          if (w.event_index == 0) {
            flush_ack_.set();
            return 0;
          }
          return 1;
        }
        if (w.kind == plat::SerialWait::kFailed) {
          inflight_ = 0;
          if (w.error == plat::kSerialErrInvalidHandle) return 1;
          SetLastError(w.error);
          return ecDeviceWriteError;
        }
        if (w.kind == plat::SerialWait::kAborted) {
          inflight_ = 0;
          break;
        }
        continue;
      }
      inflight_ = 0;
      if (k == -plat::kSerialErrOperationAborted) break;
      if (-k == plat::kSerialErrInvalidHandle) return 1;
      SetLastError(-k);
      return ecDeviceWriteError;
    }
    inflight_ = 0;
    // Output triggers (free, used, sent) are worth a look now.
    WakeDispatcher();
  }
}

}  // namespace ports
