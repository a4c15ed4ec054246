#pragma once
// An open file: a move-only descriptor, closed with the object. Every call
// returns 0 or the platform error number of what failed (errors.h: 2 not
// found, 3 folder not found, 5 access denied, 32 held by another open, 112
// disk full, 1921 a symbolic link where none may be, ...); an interrupted
// system call is repeated, never reported.
//
// Share modes are flock locks taken without waiting (Linux has no mandatory
// share modes): they keep out every other open that locks, in this process or
// another, and nothing else. A refused lock is 32 and leaves the file as it
// was: truncation happens only once the lock is held.
#include <cstddef>
#include <cstdint>
#include <string>

namespace plat {

// The platform's sharing-violation error number: another open holds the lock.
constexpr int kErrorSharingViolation = 32;
// A write the system took no byte of (the run-time library's "disk write error").
constexpr int kErrorShortWrite = 101;

class File {
 public:
  enum class Access : uint8_t { Read, Write, ReadWrite };
  // Any: no lock. Read: a shared lock (other readers share the file, writers
  // are kept out). Exclusive: an exclusive lock (nobody else that locks).
  enum class Share : uint8_t { Any, Read, Exclusive };
  // Open options, combined with |.
  enum Option : unsigned {
    kCreate = 1u << 0,       // created (mode 0666 less the umask) when missing
    kTruncate = 1u << 1,     // emptied once the lock is held (with Write or ReadWrite)
    kAppend = 1u << 2,       // every write goes to the end
    kNoFollow = 1u << 3,     // a symbolic link as the last component is refused (1921)
    kRegularOnly = 1u << 4,  // anything else is refused (5); a FIFO or device is never waited on
    kNoFolder = 1u << 5,     // a folder is refused (5)
    kFolder = 1u << 6,       // a folder only, to open other files relative to (Access::Read)
    kCreateNew = 1u << 7,    // created; a name that already exists is refused (80)
  };
  // What setting the modification time does to the access time.
  enum class AccessTime : uint8_t { Keep, Now };

  File() = default;
  ~File();  // closes; a close error is lost (call close() to see it)
  File(File&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // Opens path (an open file is closed first), close-on-exec and never as a
  // controlling terminal.
  int open(const std::string& path, Access access, Share share, unsigned options = 0);
  // The same for a name relative to an open folder descriptor.
  int open_at(int folder_fd, const std::string& name, Access access, Share share,
              unsigned options = 0);
  // Closes (and so unlocks) the file; 0 when none was open.
  int close();
  bool is_open() const { return fd_ >= 0; }
  int fd() const { return fd_; }

  // Up to count bytes from the file position, in one call: got is what was
  // read, 0 at the end of the file.
  int read(void* buffer, size_t count, size_t& got);
  // All count bytes at the file position; done (when given) is what was
  // written, all of it unless the result is an error (kErrorShortWrite when
  // the system took nothing).
  int write_all(const void* data, size_t count, size_t* done = nullptr);
  // count bytes at pos, fewer only at the end of the file; got is what was read.
  int pread_all(int64_t pos, void* buffer, size_t count, size_t& got);
  // All count bytes at pos, as write_all.
  int pwrite_all(int64_t pos, const void* data, size_t count, size_t* done = nullptr);
  // Moves the file position (whence: SEEK_SET, SEEK_CUR or SEEK_END); position
  // receives the new one.
  int seek(int64_t offset, int whence, int64_t& position);
  int size(int64_t& bytes) const;
  int mtime(int64_t& unix_seconds) const;
  int set_mtime(int64_t unix_seconds, AccessTime access_time = AccessTime::Keep);

 private:
  int open_impl(int folder_fd, const char* path, Access access, Share share, unsigned options);

  int fd_ = -1;
};

}  // namespace plat
