#include "netsvc/work_thread.h"

#include <chrono>

#include "netsvc/work_trace.h"

namespace netsvc {

TWorkThread::TWorkThread() = default;

TWorkThread::~TWorkThread() {
  Close();
  if (state_ == 3 || state_ == 4) WorkWaitFor();
  if (thread_.joinable()) thread_.join();
}

bool TWorkThread::Open() {
  if (state_ != 1) {
    if (!error_) error_ = WKERR_NOT_CLOSED_STATE;
    TraceLine("[WorkThread] TWorkThread.Open Error=WKERR_NOT_CLOSED_STATE");
    if (state_ == 0) {
      TraceLine("[WorkThread] **********************************************");
      TraceLine("[WorkThread] TWorkThread.Open can not use thread any more(%s)", ClassName());
      TraceLine("[WorkThread] **********************************************");
    }
    return false;
  }
  state_ = 2;
  error_ = 0;
  state_ = 3;
  if (AutoResume) Resume();
  return true;
}

void TWorkThread::Resume() {
  std::lock_guard lock(mu_);
  if (started_) return;
  started_ = true;
  thread_ = std::thread([this] { Body(); });
}

void TWorkThread::Body() {
  Run();
  std::lock_guard lock(mu_);
  state_ = 0;
  cv_.notify_all();
}

bool TWorkThread::Close() {
  if (state_ != 3) {
    if (!error_) error_ = WKERR_NOT_OPENED_STATE;
    return false;
  }
  terminated_ = true;
  state_ = 4;
  // A thread that was never resumed ends at once.
  Resume();
  return true;
}

int TWorkThread::WorkWaitFor() {
  std::unique_lock lock(mu_);
  bool ended = cv_.wait_for(lock, std::chrono::milliseconds(WaitTimeout / 2),
                            [this] { return state_ != 3 && state_ != 4; });
  if (ended) {
    lock.unlock();
    if (thread_.joinable()) thread_.join();
    return 0;
  }
  TraceLine("[WorkThread] *************************************");
  TraceLine("[WorkThread] TWorkThread.WorkWaitFor time elapsed (%s)", ClassName());
  TraceLine("[WorkThread] *************************************");
  return WKERR_WAIT_TIMEOUT;
}

}  // namespace netsvc
