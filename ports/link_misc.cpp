#include "ports/link_misc.h"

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

int LinkFile::open_file(plat::File::Access access, unsigned options, Mode mode, bool at_end) {
  if (kind_ == Kind::Unassigned) return kNotAssigned;
  if (IsOpen()) Close();
  // Readers share the file; a writer holds it alone.
  const plat::File::Share share =
      mode == Mode::Input ? plat::File::Share::Read : plat::File::Share::Exclusive;
  if (const int err = file_.open(name_, access, share, options); err != 0) {
    // A missing folder is "path not found", a missing file in a folder "file not found".
    const size_t slash = name_.rfind('/');
    const bool not_found = err == plat::platform_error_from_errno(ENOENT);
    if (not_found && slash != std::string::npos && slash > 0 &&
        !PathExists(name_.substr(0, slash).c_str()))
      return plat::platform_error_from_errno(ENOTDIR);
    return err;
  }
  position_ = 0;
  if (at_end) {
    if (const int err = file_.seek(0, SEEK_END, position_); err != 0) {
      file_.close();
      position_ = 0;
      return err;
    }
  }
  mode_ = mode;
  write_buffer_.clear();
  read_buffer_.clear();
  read_pos_ = 0;
  read_end_ = false;
  return 0;
}

int LinkFile::Reset() { return open_file(plat::File::Access::Read, 0, Mode::Input, false); }

int LinkFile::Rewrite() {
  const auto access =
      kind_ == Kind::Data ? plat::File::Access::ReadWrite : plat::File::Access::Write;
  return open_file(access, plat::File::kCreate | plat::File::kTruncate, Mode::Output, false);
}

int LinkFile::Append() {
  if (kind_ == Kind::Text)
    return open_file(plat::File::Access::Write, plat::File::kAppend, Mode::Output, true);
  return open_file(plat::File::Access::ReadWrite, 0, Mode::Output, true);
}

int LinkFile::flush_text() {
  size_t done = 0;
  const int err = file_.write_all(write_buffer_.data(), write_buffer_.size(), &done);
  write_buffer_.erase(0, done);
  return err;
}

int LinkFile::Flush() {
  if (!IsOpen()) return kNotOpen;
  if (mode_ != Mode::Output) return 0;
  return flush_text();
}

int LinkFile::Close() {
  if (!IsOpen()) return kNotOpen;
  int result = mode_ == Mode::Output ? flush_text() : 0;
  if (const int err = file_.close(); err != 0 && result == 0) result = err;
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
  size_t done = 0;
  const int err = file_.pwrite_all(position_, data, count, &done);
  position_ += int64_t(done);
  return err;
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
  size_t n = 0;
  if (const int err = file_.read(chunk, sizeof chunk, n); err != 0) return err;
  if (n == 0) read_end_ = true;
  read_buffer_.append(chunk, n);
  return 0;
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
    const int err = file_.pread_all(position_, out, count, done);
    position_ += int64_t(done);
    if (err != 0) {
      if (got) *got = done;
      return err;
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
  if (const int err = file_.size(size); err != 0) return err;
  size += int64_t(write_buffer_.size());
  return 0;
}

int LinkFile::ModifiedTime(int64_t& unix_seconds) const {
  unix_seconds = 0;
  if (!IsOpen()) return kNotOpen;
  return file_.mtime(unix_seconds);
}

int LinkFile::SetModifiedTime(int64_t unix_seconds) {
  if (!IsOpen()) return kNotOpen;
  if (mode_ == Mode::Output && kind_ == Kind::Text) {
    if (int r = flush_text(); r != 0) return r;
  }
  return file_.set_mtime(unix_seconds, plat::File::AccessTime::Now);
}

void AssignTextFile(LinkFile& file, const std::string& name) {
  file.Assign(name, LinkFile::Kind::Text);
}

void AssignDataFile(LinkFile& file, const std::string& name) {
  file.Assign(name, LinkFile::Kind::Data);
}

}  // namespace ports
