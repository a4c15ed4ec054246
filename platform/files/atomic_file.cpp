#include "platform/files/atomic_file.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>

#include "platform/files/errors.h"

namespace plat {
namespace {

bool fail(int* err, int e) {
  if (err) *err = platform_error_from_errno(e);
  return false;
}

bool write_all(int fd, const char* p, size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (w == 0) {
      errno = EIO;
      return false;
    }
    p += w;
    n -= size_t(w);
  }
  return true;
}

// The file a write to path lands in: the target of a symbolic link.
std::string write_target(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    if (char* real = realpath(path.c_str(), nullptr)) {
      std::string r = real;
      free(real);
      return r;
    }
  }
  return path;
}

void sync_dir(const std::string& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

bool atomic_write_file(const std::string& path, std::string_view bytes, int* err) {
  if (path.empty()) return fail(err, ENOENT);
  const std::string target = write_target(path);
  const size_t slash = target.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : target.substr(0, slash));
  const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  if (base.empty()) return fail(err, EISDIR);

  struct stat old;
  const bool had_old = ::stat(target.c_str(), &old) == 0;
  if (had_old && S_ISDIR(old.st_mode)) return fail(err, EISDIR);

  // A fresh name in the same folder, so the rename stays on one file system.
  static std::atomic<unsigned> counter{0};
  std::string tmp;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    char suffix[48];
    std::snprintf(suffix, sizeof suffix, ".tmp%ld.%u", long(getpid()), counter.fetch_add(1));
    tmp = (dir == "/" ? "/" : dir + "/") + "." + base + suffix;
    fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) return fail(err, errno);
  }
  if (fd < 0) return fail(err, EEXIST);

  auto abandon = [&](int e) {
    ::close(fd);
    ::unlink(tmp.c_str());
    return fail(err, e);
  };
  if (had_old) {
    if (::fchown(fd, old.st_uid, old.st_gid) != 0) {
      // Only the owner's own files can keep their owner; the mode still follows.
    }
    ::fchmod(fd, old.st_mode & 07777);
  }
  if (!write_all(fd, bytes.data(), bytes.size())) return abandon(errno);
  if (::fsync(fd) != 0) return abandon(errno);
  if (::close(fd) != 0) {
    int e = errno;
    ::unlink(tmp.c_str());
    return fail(err, e);
  }
  if (::rename(tmp.c_str(), target.c_str()) != 0) {
    int e = errno;
    ::unlink(tmp.c_str());
    return fail(err, e);
  }
  sync_dir(dir);
  if (err) *err = 0;
  return true;
}

bool read_file(const std::string& path, std::string& out, int* err) {
  out.clear();
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(err, errno);
  struct stat st;
  if (::fstat(fd, &st) == 0) {
    if (S_ISDIR(st.st_mode)) {
      ::close(fd);
      return fail(err, EISDIR);
    }
    if (st.st_size > 0) out.reserve(size_t(st.st_size));
  }
  char buf[65536];
  for (;;) {
    ssize_t r = ::read(fd, buf, sizeof buf);
    if (r < 0) {
      if (errno == EINTR) continue;
      int e = errno;
      ::close(fd);
      out.clear();
      return fail(err, e);
    }
    if (r == 0) break;
    out.append(buf, size_t(r));
  }
  ::close(fd);
  if (err) *err = 0;
  return true;
}

}  // namespace plat

