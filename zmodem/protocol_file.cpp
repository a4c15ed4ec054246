#include "zmodem/protocol_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>
#include <utility>
#include <vector>

#include "platform/files/errors.h"

namespace zmodem {

namespace {

using plat::File;

int os_error() { return plat::platform_error_from_errno(errno); }
int os_error(int e) { return plat::platform_error_from_errno(e); }

static_assert(kErrShortWrite == plat::kErrorShortWrite);

}  // namespace

// ---------------------------------------------------------------- TransferFile

TransferFile::~TransferFile() { Close(); }

int TransferFile::OpenRead(const std::string& path) {
  Close();
  if (path.empty()) return 2;
  return file_.open(path, File::Access::Read, File::Share::Read, File::kRegularOnly);
}

int TransferFile::OpenWriteAt(int dir_fd, const std::string& name, WriteMode mode) {
  Close();
  if (name.empty()) return 2;
  // The existing file: checked, locked against other writers, copied for Append.
  int e = target_.open_at(dir_fd, name, File::Access::Read, File::Share::Exclusive,
                          File::kRegularOnly | File::kNoFollow);
  const bool exists = e == 0;
  if (!exists && (e != os_error(ENOENT) || mode == WriteMode::Append)) return e;
  dir_fd_ = fcntl(dir_fd, F_DUPFD_CLOEXEC, 0);
  if (dir_fd_ < 0) {
    e = os_error();
    Drop();
    return e;
  }
  std::random_device rd;
  for (int attempt = 0;; ++attempt) {
    char temp[32];
    std::snprintf(temp, sizeof temp, ".tlv%08x.part", unsigned(rd()));
    e = file_.open_at(dir_fd_, temp, File::Access::Write, File::Share::Exclusive,
                      File::kCreateNew | File::kRegularOnly | File::kNoFollow);
    if (e == 0) {
      temp_name_ = temp;
      break;
    }
    if (e == os_error(EEXIST) && attempt < 100) continue;
    Drop();
    return e;
  }
  name_ = name;
  if (exists) {
    struct stat st {};
    if (fstat(target_.fd(), &st) == 0) fchmod(file_.fd(), st.st_mode & 0777);
    if (mode == WriteMode::Append) {
      std::vector<char> buf(1 << 16);
      for (int64_t pos = 0;;) {
        size_t got = 0;
        e = target_.pread_all(pos, buf.data(), buf.size(), got);
        if (e == 0 && got > 0) e = file_.pwrite_all(pos, buf.data(), got);
        if (e != 0) {
          file_.close();
          unlinkat(dir_fd_, temp_name_.c_str(), 0);
          Drop();
          return e;
        }
        if (got == 0) break;
        pos += int64_t(got);
      }
    }
  }
  return 0;
}

int TransferFile::Close() {
  int e = file_.close();
  if (dir_fd_ >= 0 && !temp_name_.empty()) {
    if (renameat(dir_fd_, temp_name_.c_str(), dir_fd_, name_.c_str()) != 0) {
      if (e == 0) e = os_error();
      unlinkat(dir_fd_, temp_name_.c_str(), 0);
    }
  }
  Drop();
  return e;
}

void TransferFile::Drop() {
  target_.close();
  if (dir_fd_ >= 0) ::close(dir_fd_);
  dir_fd_ = -1;
  name_.clear();
  temp_name_.clear();
}

int TransferFile::Size(int64_t& size) const {
  size = 0;
  if (!IsOpen()) return kErrNotOpen;
  return file_.size(size);
}

int TransferFile::ModifiedTime(int64_t& unix_seconds) const {
  unix_seconds = 0;
  if (!IsOpen()) return kErrNotOpen;
  return file_.mtime(unix_seconds);
}

int TransferFile::SetModifiedTime(int64_t unix_seconds) {
  if (!IsOpen()) return kErrNotOpen;
  return file_.set_mtime(unix_seconds, File::AccessTime::Keep);
}

int TransferFile::ReadAt(int64_t pos, void* buf, size_t count, size_t& got) {
  got = 0;
  if (!IsOpen()) return kErrNotOpen;
  return file_.pread_all(pos, buf, count, got);
}

int TransferFile::WriteAt(int64_t pos, const void* buf, size_t count) {
  if (!IsOpen()) return kErrNotOpen;
  return file_.pwrite_all(pos, buf, count);
}

// ---------------------------------------------------------------- FolderRef

int FolderRef::Open(const std::string& path) {
  return folder_.open(path.empty() ? "." : path, File::Access::Read, File::Share::Any,
                      File::kFolder);
}

int FolderRef::Descend(const std::string& name, bool create) {
  if (!folder_.is_open()) return kErrNotOpen;
  if (name.empty() || name == "." || name == "..") return 5;
  File sub;
  int e = sub.open_at(fd(), name, File::Access::Read, File::Share::Any,
                      File::kFolder | File::kNoFollow);
  if (e == os_error(ENOENT) && create) {
    if (mkdirat(fd(), name.c_str(), 0777) != 0 && errno != EEXIST) return os_error();
    e = sub.open_at(fd(), name, File::Access::Read, File::Share::Any,
                    File::kFolder | File::kNoFollow);
  }
  if (e != 0) {
    // A link in place of the folder reads as "not a folder" with O_NOFOLLOW.
    struct stat st {};
    if (fstatat(fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
      return os_error(ELOOP);
    return e;
  }
  folder_ = std::move(sub);
  return 0;
}

int FolderRef::Probe(const std::string& name, bool& exists, int64_t& size, int64_t& mtime) const {
  exists = false;
  size = 0;
  mtime = 0;
  if (!folder_.is_open()) return kErrNotOpen;
  struct stat st {};
  if (fstatat(fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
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
