#include <gtest/gtest.h>

#include <QEventLoop>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/msg/message.h"
#include "platform/threads/sync.h"
#include "tests/support/scoped.h"

using namespace plat;
using namespace std::chrono_literals;

namespace {

TEST(Messages, PostsArriveInFifoOrderFromSeveralThreads) {
  constexpr int kThreads = 4, kEach = 2000;
  std::vector<std::vector<int>> seen(kThreads);
  int total = 0;
  MessageTarget target([&](uint32_t msg, uintptr_t w, intptr_t l) -> MsgResult {
    EXPECT_EQ(msg, 1000u);
    seen[w].push_back(int(l));
    ++total;
    return 0;
  });
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) ASSERT_TRUE(post_message(target.handle(), 1000, t, i));
    });
  for (auto& th : threads) th.join();
  ASSERT_TRUE(pump_while([&] { return total < kThreads * kEach; }, 20000));
  for (int t = 0; t < kThreads; ++t) {
    ASSERT_EQ(seen[t].size(), size_t(kEach));
    for (int i = 0; i < kEach; ++i) ASSERT_EQ(seen[t][i], i) << "thread " << t;
  }
}

TEST(Messages, PumpingKeepsItsLimitAndTimersRunUnderAStreamOfPosts) {
  // Another thread posts without pause; every message it posts is handled.
  std::atomic<bool> stop{false};
  std::atomic<int> posted{0};
  int handled = 0;
  MessageTarget target([&](uint32_t, uintptr_t, intptr_t) -> MsgResult {
    ++handled;
    return 0;
  });
  std::thread flood([&] {
    while (!stop) {
      if (post_message(target.handle(), 1001)) ++posted;
      if (posted % 64 == 0) std::this_thread::yield();
    }
  });
  int ticks = 0;
  QTimer tick;
  QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
  tick.start(5);
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_FALSE(pump_while([] { return true; }, 300));
  const auto spent = std::chrono::steady_clock::now() - t0;
  stop = true;
  flood.join();
  tick.stop();
  EXPECT_LT(spent, 5s) << "the limit held while messages kept coming";
  EXPECT_GT(ticks, 0) << "timers still ran";
  EXPECT_GT(handled, 0);
  ASSERT_TRUE(pump_while([&] { return handled < posted; }, 20000));
}

TEST(Messages, PumpingWakesOnAnEventAndLeavesItSet) {
  // On the GUI thread and on a thread of its own: another thread sets the
  // event without any message; the wait ends and the event is not consumed.
  auto run = [] {
    Event ev(false, false);
    std::thread setter([&] {
      std::this_thread::sleep_for(20ms);
      ev.set();
    });
    Event* wake[1] = {&ev};
    const bool ended = pump_while([&] { return !ev.is_set(); }, 20000,
                                  std::span<Event* const>(wake, 1));
    setter.join();
    EXPECT_TRUE(ended);
    EXPECT_TRUE(ev.is_set());
  };
  run();
  std::thread worker(run);
  worker.join();
}

TEST(Messages, DeadHandlesDropMessagesAndAreNeverReused) {
  MsgHandle old;
  int calls = 0;
  {
    MessageTarget t([&](uint32_t, uintptr_t, intptr_t) -> MsgResult { return ++calls; });
    old = t.handle();
    EXPECT_TRUE(post_message(old, 1));
  }
  EXPECT_FALSE(is_target_alive(old));
  EXPECT_FALSE(post_message(old, 1));
  EXPECT_EQ(send_message(old, 1), 0);
  MessageTarget fresh([](uint32_t, uintptr_t, intptr_t) -> MsgResult { return 0; });
  EXPECT_NE(fresh.handle(), old);
  pump_while([] { return false; }, 50);
  EXPECT_EQ(calls, 0);
}

TEST(Messages, SendOnOwnThreadIsDirectAndHandlerCanBeReplaced) {
  MessageTarget t([](uint32_t msg, uintptr_t w, intptr_t) -> MsgResult { return msg + w; });
  EXPECT_EQ(send_message(t.handle(), 5, 2), 7);
  MsgHandler old = t.set_handler([](uint32_t, uintptr_t, intptr_t) -> MsgResult { return -1; });
  EXPECT_EQ(send_message(t.handle(), 5, 2), -1);
  EXPECT_EQ(old(1, 1, 0), 2);
}

TEST(Messages, SendTimeoutCancelsARequestThatHasNotStarted) {
  std::atomic<int> runs{0};
  MessageTarget t([&](uint32_t, uintptr_t, intptr_t) -> MsgResult { return ++runs; });
  std::optional<MsgResult> result{42};
  std::thread sender([&] { result = send_message_timeout(t.handle(), 7, 0, 0, 100); });
  // The owning thread does not serve its queue while the limit passes.
  sender.join();
  EXPECT_FALSE(result.has_value());
  pump_while([] { return false; }, 0);
  for (int i = 0; i < 20; ++i) yield_to_messages();
  EXPECT_EQ(runs.load(), 0);
}

TEST(Messages, SendTimeoutWaitsForAHandlerThatHasStarted) {
  std::atomic<bool> started{false};
  MessageTarget t([&](uint32_t, uintptr_t w, intptr_t) -> MsgResult {
    started = true;
    std::this_thread::sleep_for(300ms);
    return MsgResult(w * 2);
  });
  std::optional<MsgResult> result;
  std::atomic<bool> done{false};
  std::thread sender([&] {
    result = send_message_timeout(t.handle(), 7, 21, 0, 50);
    done = true;
  });
  ASSERT_TRUE(pump_while([&] { return !done; }, 10000));
  sender.join();
  EXPECT_TRUE(started);
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(*result, 42);
}

// A modal dialog runs a nested event loop of this kind.
TEST(Messages, RequestsAreServedInsideANestedLoop) {
  MessageTarget t([](uint32_t, uintptr_t w, intptr_t) -> MsgResult { return MsgResult(w + 1); });
  std::optional<MsgResult> result;
  QEventLoop loop;
  std::thread sender;
  QTimer::singleShot(0, &loop, [&] {
    sender = std::thread([&] {
      result = send_message_timeout(t.handle(), 1, 9, 0, 10000);
      QMetaObject::invokeMethod(&loop, [&] { loop.quit(); }, Qt::QueuedConnection);
    });
  });
  loop.exec();
  sender.join();
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(*result, 10);
}

TEST(Messages, JoinServesAPendingSendOfTheWorker) {
  MessageTarget t([](uint32_t, uintptr_t w, intptr_t) -> MsgResult { return MsgResult(w); });
  MsgResult got = 0;
  Worker worker;
  worker.start([&](Worker&) { got = send_message(t.handle(), 1, 77); });
  ASSERT_TRUE(worker.join(10000));
  EXPECT_EQ(got, 77);
}

TEST(Messages, SendersToEachOtherDoNotDeadlock) {
  // A worker owns a target; each side sends to the other while its own send waits.
  std::atomic<MsgHandle> worker_target{0};
  MessageTarget main_target([&](uint32_t, uintptr_t w, intptr_t) -> MsgResult {
    return send_message(worker_target, 2, w) + 1;
  });
  Worker worker;
  MsgResult got = 0;
  worker.start([&](Worker&) {
    MessageTarget own([](uint32_t, uintptr_t w, intptr_t) -> MsgResult { return MsgResult(w * 10); });
    worker_target = own.handle();
    got = send_message(main_target.handle(), 1, 4);
  });
  ASSERT_TRUE(worker.join(10000));
  EXPECT_EQ(got, 41);
}

TEST(Messages, YieldHandlesOneMessageAndReportsIt) {
  Worker worker;
  std::vector<uint32_t> codes;
  std::vector<int> handled;
  worker.start([&](Worker&) {
    MessageTarget t([&](uint32_t msg, uintptr_t, intptr_t) -> MsgResult {
      handled.push_back(int(msg));
      return 0;
    });
    post_message(t.handle(), 0x123);
    post_message(t.handle(), 0x124);
    codes.push_back(yield_to_messages());
    codes.push_back(yield_to_messages());
    codes.push_back(yield_to_messages());
    post_quit(3);
    codes.push_back(yield_to_messages());
    codes.push_back(yield_to_messages());
    codes.push_back(t.handle() & 0xFFFF);
  });
  ASSERT_TRUE(worker.join(10000));
  ASSERT_EQ(codes.size(), 6u);
  EXPECT_EQ(codes[0], 0x123u | (codes[5] << 16));
  EXPECT_EQ(codes[1], 0x124u | (codes[5] << 16));
  EXPECT_EQ(codes[2], 0u);
  EXPECT_EQ(codes[3], kQuitMessage);
  EXPECT_EQ(codes[4], kQuitMessage);
  EXPECT_EQ(handled, (std::vector<int>{0x123, 0x124}));
}

TEST(Messages, ErrorsFromAnyThreadReachTheDisplayOnTheGuiThread) {
  std::thread::id shown_on;
  testsupport::ShownErrors shown([&](const std::string&) { shown_on = std::this_thread::get_id(); });
  std::thread([] { show_error("端口打开失败"); }).join();
  pump_while([&] { return shown.texts.empty(); }, 5000);
  ASSERT_EQ(shown.texts.size(), 1u);
  EXPECT_EQ(shown.texts[0], "端口打开失败");
  EXPECT_EQ(shown_on, std::this_thread::get_id());
}

}  // namespace
