#include "netsvc/stream.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/files/errors.h"

namespace netsvc {

int64_t TStream::Size() {
  int64_t here = Position();
  int64_t end = Seek(0, TSeekOrigin::soEnd);
  Seek(here, TSeekOrigin::soBeginning);
  return end;
}

void TStream::ReadBuffer(void* buffer, int64_t count) {
  auto* p = static_cast<uint8_t*>(buffer);
  while (count > 0) {
    int64_t n = Read(p, count);
    if (n <= 0) throw EReadError("Stream read error");
    p += n;
    count -= n;
  }
}

void TStream::WriteBuffer(const void* buffer, int64_t count) {
  auto* p = static_cast<const uint8_t*>(buffer);
  while (count > 0) {
    int64_t n = Write(p, count);
    if (n <= 0) throw EWriteError("Stream write error");
    p += n;
    count -= n;
  }
}

TFileStream::TFileStream(const std::string& file_name, uint32_t mode) : file_name_(file_name) {
  const bool create = (mode & 0xFF00) == fmCreate;
  const uint32_t access = mode & 0x3;
  const uint32_t share = mode & 0xF0;
  int flags = O_CLOEXEC;
  if (create)
    flags |= O_RDWR | O_CREAT;
  else if (access == fmOpenWrite)
    flags |= O_WRONLY;
  else if (access == fmOpenReadWrite)
    flags |= O_RDWR;
  else
    flags |= O_RDONLY;

  auto fail = [&](int err) {
    int number = plat::platform_error_from_errno(err);
    std::string text = plat::system_message_text(number);
    if (text.empty()) text = std::strerror(err);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
      text.pop_back();
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (create)
      throw EFCreateError("Cannot create file \"" + file_name + "\". " + text, number, text);
    throw EFOpenError("Cannot open file \"" + file_name + "\". " + text, number, text);
  };

  do {
    fd_ = ::open(file_name.c_str(), flags, 0666);
  } while (fd_ < 0 && errno == EINTR);
  if (fd_ < 0) fail(errno);

  struct stat st {};
  if (::fstat(fd_, &st) == 0 && S_ISDIR(st.st_mode)) fail(EISDIR);

  int lock = 0;
  if (share == fmShareExclusive || (share != fmShareDenyNone && (create || access != fmOpenRead)))
    lock = LOCK_EX;
  else if (share == fmShareDenyWrite)
    lock = LOCK_SH;
  if (lock) {
    int r;
    do {
      r = ::flock(fd_, lock | LOCK_NB);
    } while (r < 0 && errno == EINTR);
    if (r < 0) fail(errno);
  }
  // Emptied only once the lock is held, so a reader is never cut short.
  if (create && ::ftruncate(fd_, 0) < 0) fail(errno);
}

TFileStream::~TFileStream() {
  if (fd_ >= 0) ::close(fd_);
}

int64_t TFileStream::Read(void* buffer, int64_t count) {
  if (count <= 0) return 0;
  for (;;) {
    ssize_t n = ::read(fd_, buffer, size_t(count));
    if (n >= 0) return n;
    if (errno != EINTR) return 0;
  }
}

int64_t TFileStream::Write(const void* buffer, int64_t count) {
  if (count <= 0) return 0;
  for (;;) {
    ssize_t n = ::write(fd_, buffer, size_t(count));
    if (n >= 0) return n;
    if (errno != EINTR) return 0;
  }
}

int64_t TFileStream::Seek(int64_t offset, TSeekOrigin origin) {
  int whence = origin == TSeekOrigin::soBeginning ? SEEK_SET
               : origin == TSeekOrigin::soCurrent ? SEEK_CUR
                                                    : SEEK_END;
  off_t r = ::lseek(fd_, off_t(offset), whence);
  if (r < 0) throw EStreamError("Stream seek error");
  return int64_t(r);
}

int64_t TFileStream::Size() {
  struct stat st {};
  if (::fstat(fd_, &st) < 0) throw EStreamError("Stream size error");
  return int64_t(st.st_size);
}

int64_t TMemoryStream::Read(void* buffer, int64_t count) {
  if (count <= 0 || pos_ >= int64_t(data_.size())) return 0;
  int64_t n = std::min<int64_t>(count, int64_t(data_.size()) - pos_);
  std::memcpy(buffer, data_.data() + pos_, size_t(n));
  pos_ += n;
  return n;
}

int64_t TMemoryStream::Write(const void* buffer, int64_t count) {
  if (count <= 0) return 0;
  if (pos_ + count > int64_t(data_.size())) data_.resize(size_t(pos_ + count));
  std::memcpy(data_.data() + pos_, buffer, size_t(count));
  pos_ += count;
  return count;
}

int64_t TMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
  int64_t base = origin == TSeekOrigin::soBeginning ? 0
                 : origin == TSeekOrigin::soCurrent ? pos_
                                                      : int64_t(data_.size());
  int64_t p = base + offset;
  if (p < 0) throw EStreamError("Stream seek error");
  pos_ = p;
  return pos_;
}

}  // namespace netsvc
