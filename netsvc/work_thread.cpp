#include "netsvc/work_thread.h"

#include "netsvc/work_trace.h"

namespace netsvc {

TWorkThread::TWorkThread() = default;

TWorkThread::~TWorkThread() {
  Close();
  if (state_ == 3 || state_ == 4) WorkWaitFor();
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
  if (started_.exchange(true)) return;
  worker_.start([this](plat::Worker&) {
    Run();
    state_ = 0;
  });
}

bool TWorkThread::Close() {
  if (state_ != 3) {
    if (!error_) error_ = WKERR_NOT_OPENED_STATE;
    return false;
  }
  state_ = 4;
  // A thread that was never resumed ends at once (the stop is requested after
  // the start, which clears it).
  Resume();
  worker_.request_stop();
  return true;
}

int TWorkThread::WorkWaitFor() {
  // A thread not started has ended unless it was opened.
  if (worker_.running() ? worker_.join(WaitTimeout / 2) : state_ != 3) return 0;
  TraceLine("[WorkThread] *************************************");
  TraceLine("[WorkThread] TWorkThread.WorkWaitFor time elapsed (%s)", ClassName());
  TraceLine("[WorkThread] *************************************");
  return WKERR_WAIT_TIMEOUT;
}

}  // namespace netsvc
