#include "zmodem/protocol_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/files/errors.h"

namespace zmodem {

namespace {

using plat::File;

int os_error() { return plat::platform_error_from_errno(errno); }
int os_error(int e) { return plat::platform_error_from_errno(e); }

static_assert(kErrShortWrite == plat::kErrorShortWrite);

}  // namespace

// ---------------------------------------------------------------- TransferFile

TransferFile::~TransferFile() = default;

int TransferFile::OpenRead(const std::string& path) {
  Close();
  if (path.empty()) return 2;
  return file_.open(path, File::Access::Read, File::Share::Read, File::kRegularOnly);
}

int TransferFile::OpenWriteAt(int dir_fd, const std::string& name, WriteMode mode) {
  Close();
  if (name.empty()) return 2;
  // Created or emptied (once the lock is ours) for Create; Append needs the file.
  const unsigned options = File::kRegularOnly | File::kNoFollow |
                           (mode == WriteMode::Create ? File::kCreate | File::kTruncate : 0u);
  return file_.open_at(dir_fd, name, File::Access::Write, File::Share::Exclusive, options);
}

int TransferFile::Close() { return file_.close(); }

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
