#include "netsvc/transfer.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>

#include "platform/files/errors.h"

namespace netsvc {
namespace {

[[noreturn]] void raise_open(const std::string& name, int number, bool create) {
  std::string text = plat::system_message_text(number);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
    text.pop_back();
  if (create) throw EFCreateError("Cannot create file \"" + name + "\". " + text, number, text);
  throw EFOpenError("Cannot open file \"" + name + "\". " + text, number, text);
}

std::atomic<unsigned> temp_counter{0};

}  // namespace

std::pair<plat::File, std::string> TProgressStream::OpenInPlace(const TftpRootPlace& place,
                                                                bool write) {
  plat::File f;
  if (!write) {
    const int n = f.open_at(place.folder_fd(), place.leaf(), plat::File::Access::Read,
                            plat::File::Share::Read,
                            plat::File::kNoFollow | plat::File::kRegularOnly);
    if (n != 0) raise_open(place.full_path(), n, false);
    return {std::move(f), std::string()};
  }
  for (int attempt = 0;; ++attempt) {
    const std::string name = "." + place.leaf() + "." + std::to_string(::getpid()) + "." +
                             std::to_string(temp_counter.fetch_add(1)) + ".part";
    struct stat st{};
    if (::fstatat(place.folder_fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && attempt < 8)
      continue;
    const int n = f.open_at(place.folder_fd(), name, plat::File::Access::ReadWrite,
                            plat::File::Share::Exclusive,
                            plat::File::kCreate | plat::File::kTruncate | plat::File::kNoFollow |
                                plat::File::kRegularOnly);
    if (n != 0) raise_open(place.full_path(), n, true);
    return {std::move(f), name};
  }
}

TProgressStream::TProgressStream(const std::string& file_name, uint32_t mode)
    : TFileStream(file_name, mode) {}

TProgressStream::TProgressStream(TftpRootPlace place, bool write)
    : TProgressStream(std::move(place), OpenInPlace(place, write)) {}

TProgressStream::TProgressStream(TftpRootPlace&& place, std::pair<plat::File, std::string> opened)
    : TFileStream(place.full_path(), std::move(opened.first)),
      place_(std::move(place)),
      temp_(std::move(opened.second)) {}

TProgressStream::~TProgressStream() {
  sched_yield();
  CloseFile();
  if (!temp_.empty()) ::unlinkat(place_.folder_fd(), temp_.c_str(), 0);
}

int64_t TProgressStream::Read(void* buffer, int64_t count) {
  const int64_t n = TFileStream::Read(buffer, count);
  total_.fetch_add(n, std::memory_order_relaxed);
  Signal();
  return n;
}

int64_t TProgressStream::Write(const void* buffer, int64_t count) {
  const int64_t n = TFileStream::Write(buffer, count);
  total_.fetch_add(n, std::memory_order_relaxed);
  Signal();
  return n;
}

void TProgressStream::Signal() {
  // Signals collapse until the waiter takes them: the event is set only when
  // it is not pending already, which spares a system call per block.
  if (!signalled_.exchange(true, std::memory_order_acq_rel)) event_.set();
}

void TProgressStream::ClearSignal() { signalled_.store(false, std::memory_order_release); }

bool TProgressStream::Commit() {
  if (temp_.empty()) return true;
  if (::renameat(place_.folder_fd(), temp_.c_str(), place_.folder_fd(), place_.leaf().c_str()) !=
      0)
    return false;
  temp_.clear();
  return true;
}

TWaitThread::TWaitThread(plat::MsgHandle target, TProgressStream* stream) {
  worker_.start([this, target, stream](plat::Worker&) {
    try {
      for (;;) {
        if (plat::wait_any({&stream->ProgressEvent(), &stop_}) != 0) return;
        stream->ClearSignal();
        plat::send_message(target, TransferProgressMsg, 0, 0);
      }
    } catch (...) {
      // The display of the progress stops; the transfer goes on.
    }
  });
}

TWaitThread::~TWaitThread() {
  stop_.set();
  worker_.join();
}

}  // namespace netsvc
