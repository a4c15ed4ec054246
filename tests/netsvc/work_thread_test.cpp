// The capture thread base: its states and the errors of refused requests.
#include "netsvc/work_thread.h"

#include <gtest/gtest.h>

#include <atomic>

namespace {

class Worker : public netsvc::TWorkThread {
 public:
  std::atomic<bool> hold{false};
  std::atomic<int> runs{0};

 protected:
  void Run() override {
    ++runs;
    while (!Terminated() || hold) std::this_thread::yield();
  }
};

}  // namespace

TEST(WorkThread, StatesAndErrors) {
  Worker w;
  EXPECT_EQ(w.ThreadState(), 1);
  EXPECT_FALSE(w.Close());
  EXPECT_EQ(w.ThreadError(), netsvc::WKERR_NOT_OPENED_STATE);
  EXPECT_TRUE(w.Open());
  EXPECT_EQ(w.ThreadError(), 0);
  EXPECT_EQ(w.ThreadState(), 3);
  EXPECT_FALSE(w.Open());
  EXPECT_EQ(w.ThreadError(), netsvc::WKERR_NOT_CLOSED_STATE);
  EXPECT_TRUE(w.Close());
  EXPECT_EQ(w.WorkWaitFor(), 0);
  EXPECT_EQ(w.ThreadState(), 0);
  EXPECT_EQ(w.runs, 1);
  EXPECT_FALSE(w.Open());  // an ended thread cannot be used again
}

TEST(WorkThread, NotResumedUntilAsked) {
  Worker w;
  w.AutoResume = false;
  EXPECT_TRUE(w.Open());
  EXPECT_EQ(w.runs, 0);
  w.Resume();
  EXPECT_TRUE(w.Close());
  EXPECT_EQ(w.WorkWaitFor(), 0);
  EXPECT_EQ(w.runs, 1);
}

TEST(WorkThread, WaitGivesUpOnAThreadThatDoesNotEnd) {
  Worker w;
  w.WaitTimeout = 2;
  w.hold = true;
  EXPECT_TRUE(w.Open());
  EXPECT_TRUE(w.Close());
  EXPECT_EQ(w.WorkWaitFor(), netsvc::WKERR_WAIT_TIMEOUT);
  w.hold = false;
  w.WaitTimeout = 10000;
  EXPECT_EQ(w.WorkWaitFor(), 0);
}
