#include "zmodem/protocol_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>

#include "platform/files/errors.h"

namespace zmodem {

namespace {

int os_error() { return plat::platform_error_from_errno(errno); }
int os_error(int e) { return plat::platform_error_from_errno(e); }

int lock_or_fail(int fd, int how) {
  while (flock(fd, how | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    return os_error();
  }
  return 0;
}

}  // namespace

// ---------------------------------------------------------------- TransferFile

TransferFile::~TransferFile() { Close(); }

int TransferFile::OpenRead(const std::string& path) {
  Close();
  if (path.empty()) return 2;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return os_error();
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    int e = S_ISDIR(st.st_mode) ? 5 : os_error();
    ::close(fd);
    return e ? e : 5;
  }
  int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  if (int e = lock_or_fail(fd, LOCK_SH)) {
    ::close(fd);
    return e;
  }
  fd_ = fd;
  return 0;
}

int TransferFile::OpenWriteAt(int dir_fd, const std::string& name, WriteMode mode) {
  Close();
  if (name.empty()) return 2;
  int flags = O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK;
  if (mode == WriteMode::Create) flags |= O_CREAT;
  int fd = ::openat(dir_fd, name.c_str(), flags, 0666);
  if (fd < 0) return os_error();
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return 5;
  }
  int fl = fcntl(fd, F_GETFL);
  if (fl >= 0) fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
  if (int e = lock_or_fail(fd, LOCK_EX)) {
    ::close(fd);
    return e;
  }
  // Truncate only once the lock is ours.
  if (mode == WriteMode::Create && ftruncate(fd, 0) != 0) {
    int e = os_error();
    ::close(fd);
    return e;
  }
  fd_ = fd;
  return 0;
}

int TransferFile::Close() {
  if (fd_ < 0) return 0;
  int r = ::close(fd_) == 0 ? 0 : os_error();
  fd_ = -1;
  return r;
}

int TransferFile::Size(int64_t& size) const {
  size = 0;
  if (fd_ < 0) return kErrNotOpen;
  struct stat st {};
  if (fstat(fd_, &st) != 0) return os_error();
  size = int64_t(st.st_size);
  return 0;
}

int TransferFile::ModifiedTime(int64_t& unix_seconds) const {
  unix_seconds = 0;
  if (fd_ < 0) return kErrNotOpen;
  struct stat st {};
  if (fstat(fd_, &st) != 0) return os_error();
  unix_seconds = int64_t(st.st_mtim.tv_sec);
  return 0;
}

int TransferFile::SetModifiedTime(int64_t unix_seconds) {
  if (fd_ < 0) return kErrNotOpen;
  timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = time_t(unix_seconds);
  times[1].tv_nsec = 0;
  return futimens(fd_, times) == 0 ? 0 : os_error();
}

int TransferFile::ReadAt(int64_t pos, void* buf, size_t count, size_t& got) {
  got = 0;
  if (fd_ < 0) return kErrNotOpen;
  auto* p = static_cast<uint8_t*>(buf);
  while (got < count) {
    ssize_t k = ::pread(fd_, p + got, count - got, off_t(pos + int64_t(got)));
    if (k > 0) {
      got += size_t(k);
      continue;
    }
    if (k == 0) break;
    if (errno == EINTR) continue;
    return os_error();
  }
  return 0;
}

int TransferFile::WriteAt(int64_t pos, const void* buf, size_t count) {
  if (fd_ < 0) return kErrNotOpen;
  const auto* p = static_cast<const uint8_t*>(buf);
  size_t done = 0;
  while (done < count) {
    ssize_t k = ::pwrite(fd_, p + done, count - done, off_t(pos + int64_t(done)));
    if (k > 0) {
      done += size_t(k);
      continue;
    }
    if (k < 0 && errno == EINTR) continue;
    if (k < 0) return os_error();
    return kErrShortWrite;
  }
  return 0;
}

// ---------------------------------------------------------------- FolderRef

FolderRef::~FolderRef() {
  if (fd_ >= 0) ::close(fd_);
}

FolderRef& FolderRef::operator=(FolderRef&& o) noexcept {
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = o.fd_;
    o.fd_ = -1;
  }
  return *this;
}

int FolderRef::Open(const std::string& path) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = ::open(path.empty() ? "." : path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  return fd_ < 0 ? os_error() : 0;
}

int FolderRef::Descend(const std::string& name, bool create) {
  if (fd_ < 0) return kErrNotOpen;
  if (name.empty() || name == "." || name == "..") return 5;
  int fd = ::openat(fd_, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT && create) {
    if (mkdirat(fd_, name.c_str(), 0777) != 0 && errno != EEXIST) return os_error();
    fd = ::openat(fd_, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  }
  if (fd < 0) {
    // A link in place of the folder reads as "not a folder" with O_NOFOLLOW.
    int e = errno;
    struct stat st {};
    if (fstatat(fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
      return os_error(ELOOP);
    return os_error(e);
  }
  ::close(fd_);
  fd_ = fd;
  return 0;
}

int FolderRef::Probe(const std::string& name, bool& exists, int64_t& size, int64_t& mtime) const {
  exists = false;
  size = 0;
  mtime = 0;
  if (fd_ < 0) return kErrNotOpen;
  struct stat st {};
  if (fstatat(fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return 0;
    return os_error();
  }
  if (S_ISLNK(st.st_mode)) return os_error(ELOOP);
  if (!S_ISREG(st.st_mode)) return 5;
  exists = true;
  size = int64_t(st.st_size);
  mtime = int64_t(st.st_mtim.tv_sec);
  return 0;
}

int64_t FreeBytesOfCurrentFolder() {
  struct statvfs vs {};
  if (statvfs(".", &vs) != 0) return -1;
  return int64_t(vs.f_bavail) * int64_t(vs.f_frsize);
}

}  // namespace zmodem
