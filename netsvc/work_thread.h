#pragma once
// Thread base of the capture engine: a thread created waiting, its state
// (0 ended, 1 ready, 2 opening, 3 running, 4 closing) and the error of the
// last refused request.
#include <atomic>

#include "platform/threads/sync.h"

namespace netsvc {

enum : int {
  WKERR_NOT_CLOSED_STATE = 8007,
  WKERR_NOT_OPENED_STATE = 8008,
  WKERR_WAIT_TIMEOUT = 8501,
  WKERR_ERROR_IN_SETTHREADPRIORITY = 8507,
};

class TWorkThread {
 public:
  TWorkThread();
  virtual ~TWorkThread();
  TWorkThread(const TWorkThread&) = delete;
  TWorkThread& operator=(const TWorkThread&) = delete;

  bool Open();
  bool Close();
  // 0 once the thread has ended, WKERR_WAIT_TIMEOUT when it did not end within
  // WaitTimeout / 2 (the destructor still waits for its end; no thread is
  // killed).
  int WorkWaitFor();

  int ThreadState() const { return state_; }
  int ThreadError() const { return error_; }
  int WaitTimeout = 10000;
  bool AutoResume = true;
  void Resume();

 protected:
  virtual void Run() = 0;
  bool Terminated() const { return worker_.stop_requested(); }
  virtual const char* ClassName() const { return "TWorkThread"; }

 private:
  std::atomic<int> state_{1};
  int error_ = 0;
  std::atomic<bool> started_{false};
  plat::Worker worker_;
};

}  // namespace netsvc
