#include "ports/link_misc.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <thread>

#include "platform/files/errors.h"
#include "platform/msg/message.h"
#include "platform/threads/sync.h"
#include "platform/time/clock.h"

namespace ports {
namespace {

int32_t clamp32(int64_t v) {
  return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

bool is_separator(char c) { return c == '\\' || c == '/'; }

size_t last_split(std::string_view path) { return path.find_last_of(":\\/"); }

int last_os_error() { return plat::platform_error_from_errno(errno); }

}  // namespace

uint32_t CurrentMs() { return plat::now_ms32(); }

int64_t CurrentTicks() { return int64_t(plat::now_ms() / uint64_t(kTickMs)); }

int32_t TicksFromSeconds(int32_t seconds) { return clamp32(int64_t(seconds) * 1675 / 92); }

int32_t SecondsFromTicks(int32_t ticks) { return clamp32((int64_t(ticks) + 9) * 92 / 1675); }

void StartEventTimer(TEventTimer& timer, int32_t ticks) {
  ticks = std::min(ticks, kMaxTimerTicks);
  timer.StartTicks = CurrentTicks();
  timer.ExpireTicks = timer.StartTicks + ticks;
}

bool EventTimerDone(const TEventTimer& timer) { return CurrentTicks() > timer.ExpireTicks; }

int32_t EventTimerElapsed(const TEventTimer& timer) {
  return clamp32(CurrentTicks() - timer.StartTicks);
}

int32_t EventTimerLeft(const TEventTimer& timer) {
  return clamp32(std::max<int64_t>(0, timer.ExpireTicks - CurrentTicks()));
}

uint32_t YieldToMessages() { return plat::yield_to_messages(); }

uint32_t WaitTicks(int32_t ticks, bool pump) {
  if (ticks <= 0) return 0;
  TEventTimer timer;
  StartEventTimer(timer, ticks);
  uint32_t result = 0;
  // The timer is done once the clock reaches the start of the tick after expiry.
  const uint64_t done_ms = uint64_t(timer.ExpireTicks + 1) * uint64_t(kTickMs);
  constexpr uint64_t kSliceMs = 10;
  while (!EventTimerDone(timer)) {
    const uint64_t now = plat::now_ms();
    const int slice = int(std::clamp<uint64_t>(done_ms > now ? done_ms - now : 1, 1, kSliceMs));
    if (pump) {
      result = YieldToMessages();
      if (result == plat::kQuitMessage) break;
      if (result == 0) plat::thread_message_event().wait(slice);
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(slice));
    }
  }
  return result;
}

std::string ExtractDirPart(std::string_view path) {
  const size_t pos = last_split(path);
  if (pos == std::string_view::npos) return {};
  if (pos == 0) return std::string(path.substr(0, 1));
  if (path[pos] == ':' || path[pos - 1] == ':') return std::string(path.substr(0, pos + 1));
  return std::string(path.substr(0, pos));
}

std::string ExtractNamePart(std::string_view path) {
  const size_t pos = last_split(path);
  std::string_view name = pos == std::string_view::npos ? path : path.substr(pos + 1);
  return std::string(name.substr(0, 255));
}

std::string AppendBackslash(std::string_view path) {
  std::string out(path);
  if (out.empty()) return out;
  const char last = out.back();
  if (last == ':' || is_separator(last)) return out;
  const size_t sep = out.find_last_of("\\/");
  if (sep != std::string::npos)
    out.push_back(out[sep]);
  else
    out.push_back(out.find(':') != std::string::npos ? '\\' : '/');
  return out;
}

bool PathExists(const char* path) {
  if (!path || !*path) return false;
  struct stat st {};
  return ::stat(path, &st) == 0;
}

// ---- LinkFile ----

LinkFile::~LinkFile() {
  if (IsOpen()) Close();
}

void LinkFile::Assign(const std::string& name, Kind kind) {
  if (IsOpen()) Close();
  name_ = name;
  kind_ = kind;
}

int LinkFile::open_file(int flags, int lock, Mode mode, bool at_end) {
  if (kind_ == Kind::Unassigned) return kNotAssigned;
  if (IsOpen()) Close();
  const bool truncate = (flags & O_TRUNC) != 0;
  const int fd = ::open(name_.c_str(), (flags & ~O_TRUNC) | O_CLOEXEC, 0666);
  if (fd < 0) {
    // A missing folder is "path not found", a missing file in a folder "file not found".
    const int err = errno;
    const size_t slash = name_.rfind('/');
    if (err == ENOENT && slash != std::string::npos && slash > 0 &&
        !PathExists(name_.substr(0, slash).c_str()))
      return plat::platform_error_from_errno(ENOTDIR);
    return plat::platform_error_from_errno(err);
  }
  // Lock before truncating, so a file held by another process stays whole.
  if (::flock(fd, lock | LOCK_NB) != 0) {
    const int err = last_os_error();  // EWOULDBLOCK: held by another process (32)
    ::close(fd);
    return err;
  }
  if (truncate && ::ftruncate(fd, 0) != 0) {
    const int err = last_os_error();
    ::close(fd);
    return err;
  }
  position_ = 0;
  if (at_end) {
    const off_t end = ::lseek(fd, 0, SEEK_END);
    if (end < 0) {
      const int err = last_os_error();
      ::close(fd);
      return err;
    }
    position_ = end;
  }
  fd_ = fd;
  mode_ = mode;
  write_buffer_.clear();
  read_buffer_.clear();
  read_pos_ = 0;
  read_end_ = false;
  return 0;
}

int LinkFile::Reset() { return open_file(O_RDONLY, LOCK_SH, Mode::Input, false); }

int LinkFile::Rewrite() {
  const int access = kind_ == Kind::Data ? O_RDWR : O_WRONLY;
  return open_file(access | O_CREAT | O_TRUNC, LOCK_EX, Mode::Output, false);
}

int LinkFile::Append() {
  if (kind_ == Kind::Text) return open_file(O_WRONLY | O_APPEND, LOCK_EX, Mode::Output, true);
  return open_file(O_RDWR, LOCK_EX, Mode::Output, true);
}

int LinkFile::flush_text() {
  size_t done = 0;
  while (done < write_buffer_.size()) {
    const ssize_t n = ::write(fd_, write_buffer_.data() + done, write_buffer_.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = last_os_error();
      write_buffer_.erase(0, done);
      return err;
    }
    if (n == 0) {
      write_buffer_.erase(0, done);
      return kShortWrite;
    }
    done += size_t(n);
  }
  write_buffer_.clear();
  return 0;
}

int LinkFile::Flush() {
  if (!IsOpen()) return kNotOpen;
  if (mode_ != Mode::Output) return 0;
  return flush_text();
}

int LinkFile::Close() {
  if (!IsOpen()) return kNotOpen;
  int result = mode_ == Mode::Output ? flush_text() : 0;
  if (::close(fd_) != 0 && result == 0) result = last_os_error();
  fd_ = -1;
  mode_ = Mode::Closed;
  write_buffer_.clear();
  read_buffer_.clear();
  return result;
}

int LinkFile::Write(const void* data, size_t count) {
  if (!IsOpen()) return kNotOpen;
  if (mode_ != Mode::Output) return kNotOutput;
  if (kind_ == Kind::Text) {
    write_buffer_.append(static_cast<const char*>(data), count);
    return write_buffer_.size() >= 4096 ? flush_text() : 0;
  }
  const char* p = static_cast<const char*>(data);
  size_t done = 0;
  while (done < count) {
    const ssize_t n = ::pwrite(fd_, p + done, count - done, off_t(position_));
    if (n < 0) {
      if (errno == EINTR) continue;
      return last_os_error();
    }
    if (n == 0) return kShortWrite;
    done += size_t(n);
    position_ += n;
  }
  return 0;
}

int LinkFile::WriteLine(std::string_view text) {
  if (int r = Write(text); r != 0) return r;
  return Write("\r\n", 2);
}

int LinkFile::fill_read_buffer() {
  if (read_pos_ > 0) {
    read_buffer_.erase(0, read_pos_);
    read_pos_ = 0;
  }
  char chunk[4096];
  for (;;) {
    const ssize_t n = ::read(fd_, chunk, sizeof chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      return last_os_error();
    }
    if (n == 0) read_end_ = true;
    read_buffer_.append(chunk, size_t(n));
    return 0;
  }
}

int LinkFile::Read(void* data, size_t count, size_t* got) {
  if (got) *got = 0;
  if (!IsOpen()) return kNotOpen;
  if (mode_ != Mode::Input) return kNotInput;
  char* out = static_cast<char*>(data);
  size_t done = 0;
  if (kind_ == Kind::Text) {
    while (done < count) {
      if (read_pos_ == read_buffer_.size()) {
        if (read_end_) break;
        if (int r = fill_read_buffer(); r != 0) return r;
        continue;
      }
      const size_t n = std::min(count - done, read_buffer_.size() - read_pos_);
      std::memcpy(out + done, read_buffer_.data() + read_pos_, n);
      read_pos_ += n;
      done += n;
    }
  } else {
    while (done < count) {
      const ssize_t n = ::pread(fd_, out + done, count - done, off_t(position_));
      if (n < 0) {
        if (errno == EINTR) continue;
        if (got) *got = done;
        return last_os_error();
      }
      if (n == 0) break;
      done += size_t(n);
      position_ += n;
    }
  }
  if (got) {
    *got = done;
    return 0;
  }
  return done < count ? kReadPastEnd : 0;
}

int LinkFile::ReadLine(std::string& line) {
  line.clear();
  if (!IsOpen()) return kNotOpen;
  if (mode_ != Mode::Input) return kNotInput;
  if (kind_ != Kind::Text) return kNotInput;
  for (;;) {
    const size_t lf = read_buffer_.find('\n', read_pos_);
    if (lf != std::string::npos) {
      line.assign(read_buffer_, read_pos_, lf - read_pos_);
      read_pos_ = lf + 1;
      break;
    }
    if (read_end_) {
      if (read_pos_ == read_buffer_.size()) return kReadPastEnd;
      line.assign(read_buffer_, read_pos_);
      read_pos_ = read_buffer_.size();
      break;
    }
    if (int r = fill_read_buffer(); r != 0) return r;
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return 0;
}

bool LinkFile::Eof() {
  if (mode_ != Mode::Input) return true;
  if (kind_ == Kind::Data) {
    int64_t size = 0;
    return Size(size) != 0 || position_ >= size;
  }
  while (read_pos_ == read_buffer_.size() && !read_end_)
    if (fill_read_buffer() != 0) return true;
  return read_pos_ == read_buffer_.size();
}

int LinkFile::Seek(int64_t position) {
  if (!IsOpen()) return kNotOpen;
  if (kind_ != Kind::Data || position < 0) return plat::platform_error_from_errno(EINVAL);
  position_ = position;
  return 0;
}

int LinkFile::Size(int64_t& size) const {
  size = 0;
  if (!IsOpen()) return kNotOpen;
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return last_os_error();
  size = int64_t(st.st_size) + int64_t(write_buffer_.size());
  return 0;
}

int LinkFile::ModifiedTime(int64_t& unix_seconds) const {
  unix_seconds = 0;
  if (!IsOpen()) return kNotOpen;
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return last_os_error();
  unix_seconds = int64_t(st.st_mtim.tv_sec);
  return 0;
}

int LinkFile::SetModifiedTime(int64_t unix_seconds) {
  if (!IsOpen()) return kNotOpen;
  if (mode_ == Mode::Output && kind_ == Kind::Text) {
    if (int r = flush_text(); r != 0) return r;
  }
  timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_NOW;
  times[1].tv_sec = time_t(unix_seconds);
  times[1].tv_nsec = 0;
  if (::futimens(fd_, times) != 0) return last_os_error();
  return 0;
}

void AssignTextFile(LinkFile& file, const std::string& name) {
  file.Assign(name, LinkFile::Kind::Text);
}

void AssignDataFile(LinkFile& file, const std::string& name) {
  file.Assign(name, LinkFile::Kind::Data);
}

}  // namespace ports
