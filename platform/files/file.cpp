#include "platform/files/file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/files/errors.h"

namespace plat {
namespace {

constexpr int kErrorAccessDenied = 5;

int os_error() { return platform_error_from_errno(errno); }

int open_flags(File::Access access, unsigned options) {
  int flags = O_CLOEXEC | O_NOCTTY;
  if (options & File::kFolder)
    flags |= O_RDONLY | O_DIRECTORY;
  else if (access == File::Access::Write)
    flags |= O_WRONLY;
  else if (access == File::Access::ReadWrite)
    flags |= O_RDWR;
  else
    flags |= O_RDONLY;
  if (options & File::kCreate) flags |= O_CREAT;
  if (options & File::kCreateNew) flags |= O_CREAT | O_EXCL;
  if (options & File::kAppend) flags |= O_APPEND;
  if (options & File::kNoFollow) flags |= O_NOFOLLOW;
  // A FIFO without a writer, or a device, is refused rather than waited on.
  if (options & File::kRegularOnly) flags |= O_NONBLOCK;
  return flags;
}

// Calls write_some(bytes written so far) until count bytes are written:
// interruptions are repeated, a call that takes nothing is kErrorShortWrite.
template <class WriteSome>
int write_loop(size_t count, size_t* done, WriteSome write_some) {
  size_t written = 0;
  int result = 0;
  while (written < count) {
    const ssize_t n = write_some(written);
    if (n > 0) {
      written += size_t(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    result = n < 0 ? os_error() : kErrorShortWrite;
    break;
  }
  if (done) *done = written;
  return result;
}

}  // namespace

File::~File() { close(); }

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

int File::open(const std::string& path, Access access, Share share, unsigned options) {
  return open_impl(AT_FDCWD, path.c_str(), access, share, options);
}

int File::open_at(int folder_fd, const std::string& name, Access access, Share share,
                  unsigned options) {
  return open_impl(folder_fd, name.c_str(), access, share, options);
}

int File::open_impl(int folder_fd, const char* path, Access access, Share share,
                    unsigned options) {
  close();
  const int flags = open_flags(access, options);
  int fd;
  do {
    fd = ::openat(folder_fd, path, flags, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return os_error();
  auto fail = [fd](int number) {
    ::close(fd);
    return number;
  };

  if (options & (kRegularOnly | kNoFolder)) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return fail(os_error());
    if ((options & kRegularOnly) && !S_ISREG(st.st_mode)) return fail(kErrorAccessDenied);
    if ((options & kNoFolder) && S_ISDIR(st.st_mode))
      return fail(platform_error_from_errno(EISDIR));
  }
  if (flags & O_NONBLOCK) {
    const int fl = ::fcntl(fd, F_GETFL);
    if (fl >= 0) ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
  }

  if (share != Share::Any) {
    const int how = (share == Share::Read ? LOCK_SH : LOCK_EX) | LOCK_NB;
    int r;
    do {
      r = ::flock(fd, how);
    } while (r != 0 && errno == EINTR);
    if (r != 0) return fail(os_error());  // EWOULDBLOCK: kErrorSharingViolation
  }
  // Only now, so a refused open never empties the holder's file.
  if ((options & kTruncate) && access != Access::Read) {
    int r;
    do {
      r = ::ftruncate(fd, 0);
    } while (r != 0 && errno == EINTR);
    if (r != 0) return fail(os_error());
  }
  fd_ = fd;
  return 0;
}

int File::close() {
  if (fd_ < 0) return 0;
  const int r = ::close(fd_);
  fd_ = -1;
  return r == 0 ? 0 : os_error();
}

int File::read(void* buffer, size_t count, size_t& got) {
  got = 0;
  for (;;) {
    const ssize_t n = ::read(fd_, buffer, count);
    if (n >= 0) {
      got = size_t(n);
      return 0;
    }
    if (errno != EINTR) return os_error();
  }
}

int File::write_all(const void* data, size_t count, size_t* done) {
  return write_loop(count, done, [&](size_t written) {
    return ::write(fd_, static_cast<const char*>(data) + written, count - written);
  });
}

int File::pread_all(int64_t pos, void* buffer, size_t count, size_t& got) {
  char* p = static_cast<char*>(buffer);
  got = 0;
  while (got < count) {
    const ssize_t n = ::pread(fd_, p + got, count - got, off_t(pos + int64_t(got)));
    if (n > 0) {
      got += size_t(n);
      continue;
    }
    if (n == 0) break;
    if (errno != EINTR) return os_error();
  }
  return 0;
}

int File::pwrite_all(int64_t pos, const void* data, size_t count, size_t* done) {
  return write_loop(count, done, [&](size_t written) {
    return ::pwrite(fd_, static_cast<const char*>(data) + written, count - written,
                    off_t(pos + int64_t(written)));
  });
}

int File::seek(int64_t offset, int whence, int64_t& position) {
  const off_t r = ::lseek(fd_, off_t(offset), whence);
  if (r < 0) return os_error();
  position = int64_t(r);
  return 0;
}

int File::size(int64_t& bytes) const {
  bytes = 0;
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return os_error();
  bytes = int64_t(st.st_size);
  return 0;
}

int File::mtime(int64_t& unix_seconds) const {
  unix_seconds = 0;
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return os_error();
  unix_seconds = int64_t(st.st_mtim.tv_sec);
  return 0;
}

int File::set_mtime(int64_t unix_seconds, AccessTime access_time) {
  timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = access_time == AccessTime::Now ? UTIME_NOW : UTIME_OMIT;
  times[1].tv_sec = time_t(unix_seconds);
  times[1].tv_nsec = 0;
  return ::futimens(fd_, times) == 0 ? 0 : os_error();
}

}  // namespace plat
