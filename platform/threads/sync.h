#pragma once
// Events, waits and worker threads with the semantics the port engine relies on:
// auto-reset and manual-reset events with timed waits, wait-for-any, interruptible
// sleeps and a stop request. Events are eventfd descriptors, so a wait can also
// include a device descriptor (poll_with_events).
#include <poll.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

namespace plat {

constexpr int kInfinite = -1;

// Milliseconds of the real monotonic clock, for time-outs of waits (never the
// test clock of platform/time).
uint64_t wait_clock_ms();
// What is left of a wait of timeout_ms that began at start (wait_clock_ms);
// kInfinite for a wait without limit, 0 when the time is up.
int remaining_ms(int timeout_ms, uint64_t start);

class Event {
 public:
  explicit Event(bool manual_reset = false, bool initially_set = false);
  ~Event();
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  void set();
  void reset();
  // Waits until set or the time-out (ms, kInfinite for none) passes. An auto-reset
  // event is reset by the wait that returns true; exactly one waiter gets it.
  bool wait(int timeout_ms = kInfinite);
  // True when set, without consuming it.
  bool is_set() const;
  bool manual_reset() const { return manual_; }
  int fd() const { return fd_; }

  // Consumes an auto-reset event after poll reported it readable; false when
  // another waiter took it first. Always true for a manual-reset event that is set.
  bool try_acquire();

 private:
  // Takes the descriptor's count; clears armed_ only once it was taken.
  bool consume();

  int fd_;
  bool manual_;
  // Set by the set() that writes the descriptor, cleared after a consume took
  // the count: a set event is not written again (the one write wakes its
  // waiters), and a reset or try_acquire of an event that is not set makes
  // no system call.
  std::atomic<bool> armed_;
};

// Waits for any of the events; returns the index of the one that was set (and
// consumed, for auto-reset ones), or -1 on time-out.
int wait_any(std::span<Event* const> events, int timeout_ms = kInfinite);
int wait_any(std::initializer_list<Event*> events, int timeout_ms = kInfinite);

// The descriptors of one poll: on the stack when they fit (waits come with
// every read and every dispatcher round), else on the heap.
class PollSet {
 public:
  explicit PollSet(size_t n) : n_(n) {
    if (n > std::size(inline_)) heap_.resize(n);
  }
  PollSet(const PollSet&) = delete;
  PollSet& operator=(const PollSet&) = delete;
  std::span<pollfd> fds() { return heap_.empty() ? std::span<pollfd>(inline_, n_) : heap_; }

 private:
  size_t n_;
  pollfd inline_[8];
  std::vector<pollfd> heap_;
};

// poll() on the given descriptors plus the events; returns -1 on time-out,
// the index of an event that was set (events are checked first), or
// events.size() when one of the descriptors is ready (revents filled in).
int poll_with_events(std::span<pollfd> fds, std::span<Event* const> events,
                     int timeout_ms);

// Sleeps for ms unless the event is set first; true when the full time passed.
bool sleep_interruptible(int ms, Event& wake);

// What a join serves while it waits: requests sent to the joining thread. The
// message layer owns those requests and installs the service (platform/msg).
struct JoinService {
  Event& (*send_event)() = nullptr;  // set when a request arrives for the calling thread
  int (*serve)() = nullptr;          // serves the calling thread's pending requests
};
void install_join_service(JoinService service);

using RecursiveLock = std::recursive_mutex;
using LockGuard = std::lock_guard<std::recursive_mutex>;

// A thread with a stop request. Its body checks stop_requested() or waits on
// stop_event(); no thread is ever killed. join() from a thread that owns message
// targets serves pending sends while it waits, so a worker blocked in a send to
// that thread can finish.
class Worker {
 public:
  Worker() = default;
  ~Worker();  // requests stop and joins
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;

  void start(std::function<void(Worker&)> body);
  void request_stop();
  bool stop_requested() const { return stop_flag_.load(std::memory_order_acquire); }
  Event& stop_event() { return stop_event_; }
  // Sleeps unless a stop is requested; true when the full time passed.
  bool sleep(int ms) { return sleep_interruptible(ms, stop_event_); }
  bool running() const { return thread_.joinable(); }
  bool finished() const { return finished_event_.is_set(); }
  bool is_current() const { return thread_.get_id() == std::this_thread::get_id(); }
  std::thread::id id() const { return thread_.get_id(); }
  // Waits for the body to return; false when the time-out passed first (the
  // thread keeps running and can be joined later). Never call from the worker.
  bool join(int timeout_ms = kInfinite);

 private:
  std::thread thread_;
  std::atomic<bool> stop_flag_{false};
  Event stop_event_{true, false};
  Event finished_event_{true, false};
};

}  // namespace plat
