#pragma once
// Files of a transfer. The sender reads a file named by the user; the receiver
// writes files whose names come from the peer, so those are opened relative to
// the destination folder, one folder at a time, never through a symbolic link.
// Every operation returns 0 or a platform error number (2 not found, 5 access
// denied, 32 held by another process, 112 disk full, 1921 a symbolic link, ...).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/files/file.h"

namespace zmodem {

constexpr int kErrAccessDenied = 5;
constexpr int kErrShortWrite = 101;
constexpr int kErrNotOpen = 103;
constexpr int kErrCantResolve = 1921;  // a symbolic link where none is followed

class TransferFile {
 public:
  enum class WriteMode { Create, Append };

  TransferFile() = default;
  ~TransferFile();
  TransferFile(const TransferFile&) = delete;
  TransferFile& operator=(const TransferFile&) = delete;

  // A regular file for reading, with a shared lock (no locked writer meanwhile).
  int OpenRead(const std::string& path);
  // A file in an open folder for writing: the bytes go to a new temporary
  // file in that folder, renamed over name by Close, so an existing file
  // (or another link to its contents) is never written in place. An existing
  // name must be a regular file that no other open holds locked; it is never
  // followed when it is a symbolic link. Create starts empty; Append needs an
  // existing file and starts with a copy of it.
  int OpenWriteAt(int dir_fd, const std::string& name, WriteMode mode);
  // Closes; a file opened for writing is then renamed over its name.
  int Close();
  bool IsOpen() const { return file_.is_open(); }

  int Size(int64_t& size) const;
  int ModifiedTime(int64_t& unix_seconds) const;
  int SetModifiedTime(int64_t unix_seconds);
  // Reads up to count bytes at pos; got is what was read (fewer at the end).
  int ReadAt(int64_t pos, void* buf, size_t count, size_t& got);
  // Writes all count bytes at pos; a write that stops early gives 101 (or the
  // error the system reported, 112 for a full disk).
  int WriteAt(int64_t pos, const void* buf, size_t count);

 private:
  void Drop();

  plat::File file_;
  plat::File target_;  // the existing file under the name, locked meanwhile
  int dir_fd_ = -1;    // own copy of the folder descriptor while writing
  std::string name_, temp_name_;
};

// An open folder descriptor, closed with the object.
class FolderRef {
 public:
  FolderRef() = default;
  FolderRef(FolderRef&&) noexcept = default;
  FolderRef& operator=(FolderRef&&) noexcept = default;

  // The folder itself may be a link (the user named it); empty means ".".
  int Open(const std::string& path);
  // Descends into a sub-folder, created first when create is set; the
  // sub-folder is never followed when it is a symbolic link.
  int Descend(const std::string& name, bool create);
  int fd() const { return folder_.fd(); }

  // What lies at name in this folder, without following a link: 0 with exists
  // true (a regular file), 0 with exists false (nothing there), or an error
  // (kErrCantResolve a symbolic link, kErrAccessDenied a folder or other
  // kind).
  int Probe(const std::string& name, bool& exists, int64_t& size, int64_t& mtime) const;

 private:
  plat::File folder_;
};

// Free bytes of the file system of the current folder; -1 when unknown.
int64_t FreeBytesOfCurrentFolder();

}  // namespace zmodem
