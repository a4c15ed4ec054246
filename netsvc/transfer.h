#pragma once
// Progress of one TFTP transfer: the file stream the server reads or writes,
// which counts the bytes moved and signals an event after each Read and Write,
// and the thread that waits on that event and sends TransferProgressMsg to a
// message target on the main thread.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "netsvc/stream.h"
#include "netsvc/tftp_root.h"
#include "platform/msg/message.h"
#include "platform/threads/sync.h"

namespace netsvc {

constexpr uint32_t TransferProgressMsg = 0x8888;

class TProgressStream : public TFileStream {
 public:
  // Opens file_name with the given mode (throws EFOpenError).
  TProgressStream(const std::string& file_name, uint32_t mode);
  // A file beneath the served root (throws EFOpenError). For reading the file
  // is opened shared (writers kept out); for writing a temporary file beside
  // it is created, which Commit puts in place and which is removed otherwise.
  TProgressStream(TftpRootPlace place, bool write);
  ~TProgressStream() override;

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;

  int64_t Total() const { return total_.load(std::memory_order_relaxed); }
  plat::Event& ProgressEvent() { return event_; }
  // The waiter took the event: the next Read or Write sets it again.
  void ClearSignal();
  // Renames the temporary file over the target; false (and the target is as
  // it was) when that fails. Nothing to do for a file opened for reading.
  bool Commit();

 private:
  TProgressStream(TftpRootPlace&& place, std::pair<plat::File, std::string> opened);
  // The file to read, or the temporary file to write and its name.
  static std::pair<plat::File, std::string> OpenInPlace(const TftpRootPlace& place, bool write);

  void Signal();

  std::atomic<int64_t> total_{0};
  std::atomic<bool> signalled_{false};
  plat::Event event_{false, false};
  TftpRootPlace place_;
  std::string temp_;  // the temporary file's name in place_'s folder, while it exists
};

// Waits for the stream's event (or its stop event) and sends
// TransferProgressMsg to target after each; stops and joins on destruction.
// The join serves a pending send when it runs on the target's thread.
class TWaitThread {
 public:
  TWaitThread(plat::MsgHandle target, TProgressStream* stream);
  ~TWaitThread();
  TWaitThread(const TWaitThread&) = delete;
  TWaitThread& operator=(const TWaitThread&) = delete;

 private:
  plat::Event stop_{false, false};
  plat::Worker worker_;
};

}  // namespace netsvc
