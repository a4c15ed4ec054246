#include "platform/files/exclusive.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/files/errors.h"

namespace plat {

int open_exclusive(const std::string& path, int flags, int mode, int* err) {
  const bool truncate = (flags & O_TRUNC) != 0;
  int fd;
  do {
    fd = ::open(path.c_str(), (flags & ~O_TRUNC) | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    if (err) *err = platform_error_from_errno(errno);
    return -1;
  }
  int r;
  do {
    r = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (r != 0 && errno == EINTR);
  if (r != 0) {
    int e = errno;
    // A file system without flock locks cannot refuse a sharer; the open stands.
    if (e != ENOLCK && e != EOPNOTSUPP && e != EINVAL) {
      ::close(fd);
      if (err) *err = e == EWOULDBLOCK ? kErrorSharingViolation : platform_error_from_errno(e);
      return -1;
    }
  }
  // As open(2) does, O_TRUNC empties only regular files.
  struct stat st;
  if (truncate && (flags & O_ACCMODE) != O_RDONLY && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
      ::ftruncate(fd, 0) != 0) {
    int e = errno;
    ::close(fd);
    if (err) *err = platform_error_from_errno(e);
    return -1;
  }
  if (err) *err = 0;
  return fd;
}

}  // namespace plat
