#include "platform/threads/sync.h"

#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <vector>

namespace plat {

namespace {
JoinService g_join_service;
}

void install_join_service(JoinService service) { g_join_service = service; }

uint64_t wait_clock_ms() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u;
}

int remaining_ms(int timeout_ms, uint64_t start) {
  if (timeout_ms < 0) return kInfinite;
  uint64_t spent = wait_clock_ms() - start;
  return spent >= uint64_t(timeout_ms) ? 0 : int(uint64_t(timeout_ms) - spent);
}

namespace {

int poll_retry(pollfd* fds, size_t n, int timeout_ms, uint64_t start, int total) {
  for (;;) {
    int r = ::poll(fds, nfds_t(n), timeout_ms);
    if (r >= 0 || errno != EINTR) return r;
    timeout_ms = remaining_ms(total, start);
  }
}

}  // namespace

Event::Event(bool manual_reset, bool initially_set)
    : fd_(::eventfd(initially_set ? 1 : 0, EFD_NONBLOCK | EFD_CLOEXEC)),
      manual_(manual_reset),
      armed_(initially_set) {
  if (fd_ < 0) throw std::runtime_error("eventfd failed");
}

Event::~Event() { ::close(fd_); }

void Event::set() {
  // Ordered after what the setter did before, for the consume that clears it.
  if (armed_.exchange(true, std::memory_order_acq_rel)) return;
  uint64_t one = 1;
  while (::write(fd_, &one, sizeof one) < 0 && errno == EINTR) {
  }
}

bool Event::consume() {
  // Not armed means no count and no write on its way: nothing to take.
  if (!armed_.load(std::memory_order_acquire)) return false;
  uint64_t v;
  for (;;) {
    if (::read(fd_, &v, sizeof v) == sizeof v) {
      // A set() that found the mark still up is seen by the caller from here.
      armed_.exchange(false, std::memory_order_acq_rel);
      return true;
    }
    if (errno != EINTR) return false;
  }
}

void Event::reset() { consume(); }

bool Event::is_set() const {
  pollfd p{fd_, POLLIN, 0};
  return ::poll(&p, 1, 0) > 0 && (p.revents & POLLIN);
}

bool Event::try_acquire() {
  if (manual_) return is_set();
  return consume();
}

bool Event::wait(int timeout_ms) {
  Event* self = this;
  return wait_any(std::span<Event* const>(&self, 1), timeout_ms) == 0;
}

int poll_with_events(std::span<pollfd> fds, std::span<Event* const> events, int timeout_ms) {
  const uint64_t start = wait_clock_ms();
  PollSet set(events.size() + fds.size());
  std::span<pollfd> all = set.fds();
  for (;;) {
    for (size_t i = 0; i < events.size(); ++i) all[i] = {events[i]->fd(), POLLIN, 0};
    for (size_t i = 0; i < fds.size(); ++i) all[events.size() + i] = {fds[i].fd, fds[i].events, 0};
    int r = poll_retry(all.data(), all.size(), remaining_ms(timeout_ms, start), start, timeout_ms);
    if (r < 0) return -1;
    if (r == 0) return -1;
    for (size_t i = 0; i < events.size(); ++i)
      if ((all[i].revents & POLLIN) && events[i]->try_acquire()) return int(i);
    bool fd_ready = false;
    for (size_t i = 0; i < fds.size(); ++i) {
      fds[i].revents = all[events.size() + i].revents;
      if (fds[i].revents) fd_ready = true;
    }
    if (fd_ready) return int(events.size());
    // Another waiter took the event; wait on for the rest of the time.
    if (remaining_ms(timeout_ms, start) == 0) return -1;
  }
}

int wait_any(std::span<Event* const> events, int timeout_ms) {
  return poll_with_events({}, events, timeout_ms);
}

int wait_any(std::initializer_list<Event*> events, int timeout_ms) {
  return wait_any(std::span<Event* const>(events.begin(), events.size()), timeout_ms);
}

bool sleep_interruptible(int ms, Event& wake) {
  if (wake.manual_reset()) return !wake.wait(ms);
  // An auto-reset wake stays set for whoever waits on it next.
  if (!wake.wait(ms)) return true;
  wake.set();
  return false;
}

Worker::~Worker() {
  request_stop();
  join();
}

void Worker::start(std::function<void(Worker&)> body) {
  if (thread_.joinable()) throw std::logic_error("worker already started");
  stop_flag_.store(false, std::memory_order_release);
  stop_event_.reset();
  finished_event_.reset();
  thread_ = std::thread([this, body = std::move(body)] {
    body(*this);
    finished_event_.set();
  });
}

void Worker::request_stop() {
  stop_flag_.store(true, std::memory_order_release);
  stop_event_.set();
}

bool Worker::join(int timeout_ms) {
  if (!thread_.joinable()) return true;
  if (is_current()) throw std::logic_error("a worker cannot join itself");
  const uint64_t start = wait_clock_ms();
  const JoinService service = g_join_service;
  Event* events[2] = {&finished_event_, service.send_event ? &service.send_event() : nullptr};
  const size_t count = events[1] ? 2 : 1;
  for (;;) {
    int r = wait_any(std::span<Event* const>(events, count), remaining_ms(timeout_ms, start));
    if (r == 0) break;
    if (r < 0) return false;
    service.serve();
  }
  thread_.join();
  return true;
}

}  // namespace plat
