#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/threads/sync.h"
#include "platform/time/clock.h"

using namespace plat;
using namespace std::chrono_literals;

namespace {

TEST(Events, AutoResetReleasesExactlyOneWaiter) {
  Event e(false, false);
  std::atomic<int> woken{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 4; ++i)
    waiters.emplace_back([&] {
      if (e.wait(1500)) ++woken;
    });
  std::this_thread::sleep_for(100ms);
  e.set();
  for (auto& t : waiters) t.join();
  EXPECT_EQ(woken.load(), 1);
  EXPECT_FALSE(e.is_set());
}

TEST(Events, ManualResetStaysSetUntilReset) {
  Event e(true, true);
  EXPECT_TRUE(e.wait(0));
  EXPECT_TRUE(e.wait(0));
  e.reset();
  EXPECT_FALSE(e.wait(20));
  e.set();
  e.set();
  e.reset();
  EXPECT_FALSE(e.is_set());
}

// A set that comes while the waiter is taking the previous one is never lost:
// several setters race one waiter, which must see every count without a wait
// running out. Then a reset of an unset event, and a set after a reset.
TEST(Events, RacingSetsAreNeverLost) {
  Event e(false, false);
  constexpr int kSetters = 3, kSets = 40000;
  std::atomic<int> produced{0};
  std::vector<std::thread> setters;
  for (int s = 0; s < kSetters; ++s)
    setters.emplace_back([&, s] {
      for (int i = 0; i < kSets; ++i) {
        produced.fetch_add(1, std::memory_order_relaxed);
        e.set();
        if ((i + s) % 64 == 0) std::this_thread::yield();
      }
    });
  int seen = 0;
  bool stalled = false;
  while (seen < kSetters * kSets) {
    if (!e.wait(2000)) {
      stalled = produced.load() != seen;
      break;
    }
    seen = produced.load();
  }
  for (auto& t : setters) t.join();
  EXPECT_FALSE(stalled) << "a wait ran out with " << produced.load() - seen << " unseen";
  EXPECT_EQ(seen, kSetters * kSets);
  e.reset();
  e.reset();
  EXPECT_FALSE(e.is_set());
  e.set();
  EXPECT_TRUE(e.is_set());
  e.reset();
  EXPECT_FALSE(e.wait(10));
  e.set();
  EXPECT_TRUE(e.wait(0));
}

TEST(Events, WaitAnyGivesTheIndexOrTimesOut) {
  Event a, b(true), c;
  EXPECT_EQ(wait_any({&a, &b, &c}, 10), -1);
  c.set();
  EXPECT_EQ(wait_any({&a, &b, &c}, 1000), 2);
  EXPECT_FALSE(c.is_set());
  std::thread([&] {
    std::this_thread::sleep_for(50ms);
    b.set();
  }).join();
  EXPECT_EQ(wait_any({&a, &b, &c}, 1000), 1);
  EXPECT_TRUE(b.is_set());  // manual reset: not consumed
}

TEST(Events, PollWithEventsReportsDescriptorsAfterEvents) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  Event wake;
  pollfd fd{p[0], POLLIN, 0};
  Event* evs[1] = {&wake};
  EXPECT_EQ(poll_with_events(std::span<pollfd>(&fd, 1), evs, 10), -1);
  ASSERT_EQ(write(p[1], "x", 1), 1);
  EXPECT_EQ(poll_with_events(std::span<pollfd>(&fd, 1), evs, 1000), 1);
  EXPECT_TRUE(fd.revents & POLLIN);
  wake.set();
  EXPECT_EQ(poll_with_events(std::span<pollfd>(&fd, 1), evs, 1000), 0);
  close(p[0]);
  close(p[1]);
}

TEST(Workers, StopRequestInterruptsASleep) {
  Worker w;
  std::atomic<bool> full{true};
  w.start([&](Worker& self) { full = self.sleep(60000); });
  std::this_thread::sleep_for(50ms);
  w.request_stop();
  ASSERT_TRUE(w.join(5000));
  EXPECT_FALSE(full);
  EXPECT_TRUE(w.stop_requested());
}

TEST(Workers, JoinWithTimeOutLeavesTheThreadJoinable) {
  Event go;
  Worker w;
  w.start([&](Worker&) { go.wait(); });
  EXPECT_FALSE(w.join(30));
  go.set();
  EXPECT_TRUE(w.join(5000));
  EXPECT_TRUE(w.finished());
}

TEST(Clock, TestClockReplacesAndRestores) {
  uint64_t fake = (uint64_t(1) << 32) - 5;
  set_test_clock([&] { return fake; });
  EXPECT_EQ(now_ms(), fake);
  EXPECT_EQ(now_ms32(), 0xFFFFFFFBu);
  fake += 10;
  EXPECT_EQ(now_ms32(), 5u);
  set_test_clock(nullptr);
  uint64_t a = now_ms();
  std::this_thread::sleep_for(20ms);
  EXPECT_GE(now_ms() - a, 15u);
}

}  // namespace
