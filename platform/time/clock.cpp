#include "platform/time/clock.h"

#include <time.h>

#include <atomic>
#include <mutex>

namespace plat {
namespace {
std::mutex g_clock_mutex;
std::function<uint64_t()> g_test_clock;
std::atomic<bool> g_has_test_clock{false};
}  // namespace

uint64_t now_ms() {
  if (g_has_test_clock.load(std::memory_order_acquire)) {
    std::lock_guard lock(g_clock_mutex);
    if (g_test_clock) return g_test_clock();
  }
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u;
}

uint32_t now_ms32() { return uint32_t(now_ms()); }

void set_test_clock(std::function<uint64_t()> clock) {
  std::lock_guard lock(g_clock_mutex);
  g_test_clock = std::move(clock);
  g_has_test_clock.store(bool(g_test_clock), std::memory_order_release);
}

}  // namespace plat
