#pragma once
// Small helpers shared by the port engine, the transfer engine and the
// communication window: flag tests, 55 ms event timers, a message pump, path
// helpers and a file bound to a name.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/files/file.h"

namespace ports {

template <class F, class M>
constexpr bool HasFlag(F flags, M mask) {
  return (flags & mask) != 0;
}
template <class F, class M>
constexpr void SetFlag(F& flags, M mask) {
  flags = F(flags | mask);
}
template <class F, class M>
constexpr void ClearFlag(F& flags, M mask) {
  flags = F(flags & ~mask);
}

// The millisecond counter, 32 bits (wraps every 49.7 days).
uint32_t CurrentMs();

// Event timers count ticks of 55 ms.
constexpr int32_t kTickMs = 55;
// The longest timer: 2^31 ms in ticks.
constexpr int32_t kMaxTimerTicks = 39045157;

// Ticks since an arbitrary start, from the monotonic 64-bit clock.
int64_t CurrentTicks();

int32_t TicksFromSeconds(int32_t seconds);  // seconds * 1675 div 92
int32_t SecondsFromTicks(int32_t ticks);    // (ticks + 9) * 92 div 1675

// Start and expiry in ticks of the 64-bit clock, so a timer never misfires
// when the 32-bit millisecond counter wraps.
struct TEventTimer {
  int64_t StartTicks = 0;
  int64_t ExpireTicks = 0;
};

// Ticks above kMaxTimerTicks become kMaxTimerTicks.
void StartEventTimer(TEventTimer& timer, int32_t ticks);
// True once the current tick has passed the expiry tick.
bool EventTimerDone(const TEventTimer& timer);
int32_t EventTimerElapsed(const TEventTimer& timer);
// Ticks until expiry, never below 0.
int32_t EventTimerLeft(const TEventTimer& timer);

// Waits for the ticks (at most kMaxTimerTicks). With pump, serves the calling
// thread's messages meanwhile and stops early on a quit request; returns the
// last YieldToMessages result (0 without pump or for ticks <= 0).
uint32_t WaitTicks(int32_t ticks, bool pump);

// Handles one pending message of the calling thread: 0 when there was none,
// 18 for a quit request (which stays pending), else the message number in the
// low word and the low word of the target handle in the high word.
uint32_t YieldToMessages();

// Paths split on "\", "/" and ":".
// C:\dir\file → C:\dir, C:\file → C:\, C:file → C:, /tmp/x → /tmp, /x → /,
// a bare name → empty.
std::string ExtractDirPart(std::string_view path);
// The part after the last separator or ":", at most 255 characters.
std::string ExtractNamePart(std::string_view path);
// A copy ending in a separator (the one the path already uses, "\" for a drive
// form such as C:tmp, else "/"); an empty path or one ending in ":", "\" or "/"
// is left as it is.
std::string AppendBackslash(std::string_view path);
// True when something of that name exists.
bool PathExists(const char* path);

// A file bound to a name. Text files buffer their writes until Flush or Close
// and read by lines; data files read and write blocks at a position. Every
// operation returns 0 or a platform error number: those of the operating
// system (2 not found, 5 access denied, 32 held by another process, 112 disk
// full, ...) and 100 read beyond end of file, 101 short write, 102 not
// assigned, 103 not open, 104 not open for input, 105 not open for output.
//
// Opening for reading takes a shared lock (no one can open it for writing
// meanwhile); opening for writing or appending takes an exclusive lock. The
// locks are flock locks: they keep out every other open that locks, in this
// process or another, and nothing else.
class LinkFile {
 public:
  enum class Kind : uint8_t { Unassigned, Text, Data };
  enum class Mode : uint8_t { Closed, Input, Output };

  static constexpr int kReadPastEnd = 100;
  static constexpr int kShortWrite = 101;
  static constexpr int kNotAssigned = 102;
  static constexpr int kNotOpen = 103;
  static constexpr int kNotInput = 104;
  static constexpr int kNotOutput = 105;

  LinkFile() = default;
  ~LinkFile();
  LinkFile(const LinkFile&) = delete;
  LinkFile& operator=(const LinkFile&) = delete;

  // Binds the name (closing an open file first, errors ignored).
  void Assign(const std::string& name, Kind kind);
  const std::string& Name() const { return name_; }
  Kind FileKind() const { return kind_; }
  Mode OpenMode() const { return mode_; }
  bool IsOpen() const { return mode_ != Mode::Closed; }

  // Each open closes an open file first.
  int Reset();    // an existing file, for reading from its start
  int Rewrite();  // created or truncated, for writing
  int Append();   // an existing file, for writing at its end
  int Close();    // writes out buffered text first
  int Flush();    // writes out buffered text

  int Write(const void* data, size_t count);
  int Write(std::string_view text) { return Write(text.data(), text.size()); }
  int WriteLine(std::string_view text);  // text and CR LF

  // Reads up to count bytes; got receives the number read (fewer at the end).
  // Without got, fewer than count is 100.
  int Read(void* data, size_t count, size_t* got = nullptr);
  // A text line without its CR LF or LF; 100 at the end of the file.
  int ReadLine(std::string& line);
  bool Eof();

  // Data files.
  int Seek(int64_t position);
  int64_t Position() const { return position_; }
  int Size(int64_t& size) const;
  int ModifiedTime(int64_t& unix_seconds) const;
  int SetModifiedTime(int64_t unix_seconds);

 private:
  int open_file(plat::File::Access access, unsigned options, Mode mode, bool at_end);
  int flush_text();
  int fill_read_buffer();

  std::string name_;
  Kind kind_ = Kind::Unassigned;
  Mode mode_ = Mode::Closed;
  plat::File file_;
  int64_t position_ = 0;     // data files: the next read or write
  std::string write_buffer_;  // text files
  std::string read_buffer_;   // text files
  size_t read_pos_ = 0;
  bool read_end_ = false;
};

void AssignTextFile(LinkFile& file, const std::string& name);
void AssignDataFile(LinkFile& file, const std::string& name);

}  // namespace ports
