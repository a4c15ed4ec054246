#include "commwin/daily_record.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <utility>
#include <vector>

#include "platform/files/app_dir.h"
#include "platform/files/errors.h"
#include "platform/files/file.h"
#include "platform/text/gbk.h"

namespace commwin {
namespace {

constexpr int kNotFound = 2;        // platform "file not found"
constexpr int kDiskFull = 112;      // platform "disk full": lines had to be dropped
constexpr int kMaxBackup = 100000;  // highest "_bak" number tried

std::string two(int v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02d", v % 100);
  return buf;
}

std::string describe(int error, const std::string& what) {
  std::string sys = plat::system_message_text(error);
  for (char& c : sys)
    if (c == '\r' || c == '\n') c = ' ';
  while (!sys.empty() && sys.back() == ' ') sys.pop_back();
  if (sys.empty()) sys = "错误 " + std::to_string(error);
  return what + ": " + sys;
}

int errno_error() { return plat::platform_error_from_errno(errno); }

// Renames from to to unless to exists: 0, EEXIST when it exists, else errno.
int rename_no_replace(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // The file system cannot refuse to replace: check first.
  struct stat st {};
  if (::lstat(to.c_str(), &st) == 0) return EEXIST;
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

}  // namespace

LocalTime LocalNow() {
  const time_t now = ::time(nullptr);
  struct tm tm {};
  ::localtime_r(&now, &tm);
  LocalTime t;
  t.year = tm.tm_year + 1900;
  t.month = tm.tm_mon + 1;
  t.day = tm.tm_mday;
  t.hour = tm.tm_hour;
  t.minute = tm.tm_min;
  t.second = tm.tm_sec;
  return t;
}

std::string RecordDate(const LocalTime& t) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d%02d%02d", t.year % 10000, t.month % 100, t.day % 100);
  return buf;
}

std::string StartLineText(const LocalTime& t) {
  return "－－－－－程序启动:[" + RecordDate(t) + " " + two(t.hour) + ":" + two(t.minute) + ":" +
         two(t.second) + "]－－－－－－－－－";
}

std::string SerialOpenLineText(std::string_view port_name, std::string_view baud_text) {
  std::string s = ":打开串口－";
  s.append(port_name).append("－").append(baud_text).append("!");
  return s;
}

std::string SerialCloseLineText() { return ":关闭串口!"; }

// ---- DailyRecord ----

DailyRecord::DailyRecord(DirSource dir, Clock clock, Opener opener)
    : dir_(std::move(dir)), clock_(std::move(clock)), opener_(std::move(opener)) {
  if (!clock_) clock_ = LocalNow;
  if (!opener_) opener_ = plat::open_with_associated;
  on_error_ = [](const RecordStatus& s) { std::fprintf(stderr, "talvero: %s\n", s.text.c_str()); };
}

DailyRecord::~DailyRecord() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!unwritten_.empty() && !file_.IsOpen()) open_locked(clock_());
  const RecordStatus s = close_locked();
  // No handler here: what it refers to may be gone at exit.
  if (!unwritten_.empty())
    std::fprintf(stderr, "talvero: %zu bytes of records not written: %s\n", unwritten_.size(),
                 (s ? last_failure_ : s).text.c_str());
}

void DailyRecord::SetErrorHandler(ErrorHandler handler) {
  std::lock_guard<std::mutex> lock(mutex_);
  on_error_ = std::move(handler);
}

template <class F>
RecordStatus DailyRecord::locked(F&& body) {
  RecordStatus result;
  std::vector<RecordStatus> reports;
  ErrorHandler handler;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    result = body();
    reports.swap(reports_);
    handler = on_error_;
  }
  // Outside the lock, so a handler may record or flush itself.
  if (handler)
    for (const RecordStatus& r : reports) handler(r);
  return result;
}

RecordStatus DailyRecord::Append(std::string_view gbk_line) {
  return locked([&] { return append_locked(gbk_line); });
}

RecordStatus DailyRecord::AppendText(std::string_view utf8_line) {
  return Append(plat::gbk_encode(utf8_line));
}

RecordStatus DailyRecord::WriteStartLine() { return AppendText(StartLineText(clock_())); }

RecordStatus DailyRecord::Flush() {
  return locked([&] {
    if (unwritten_.empty()) return RecordStatus{};
    if (!file_.IsOpen()) {
      const RecordStatus s = open_locked(clock_());
      if (!s) return s;
    }
    return write_out_locked();
  });
}

bool DailyRecord::Pending() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return !unwritten_.empty();
}

RecordStatus DailyRecord::Close() {
  return locked([&] {
    RecordStatus s = close_locked();
    name_.clear();
    open_failed_ = false;
    return s;
  });
}

RecordStatus DailyRecord::View() {
  std::string path;
  RecordStatus s = locked([&] {
    if (name_.empty()) return RecordStatus{kNotFound, kNoRecordText};
    if (file_.IsOpen()) write_out_locked();  // a failure is reported; the file opens anyway
    path = path_of(name_);
    return RecordStatus{};
  });
  if (!s) return s;
  const plat::ShellResult r = opener_(path);
  if (r) return {};
  return failure(r.error ? r.error : kNotFound, path + ": " + r.text);
}

RecordStatus DailyRecord::Rotate() {
  return locked([&] {
    const LocalTime now = clock_();
    const std::string name = base_name(now);
    RecordStatus closed = close_locked();
    open_failed_ = false;
    name_ = name;
    dir_in_use_ = dir_();
    const std::string from = path_of(name);
    RecordStatus result;
    int k = 1;
    for (; k <= kMaxBackup; ++k) {
      const std::string to = dir_in_use_ + "/" + name + "_bak" + std::to_string(k) + ".txt";
      const int e = rename_no_replace(from, to);
      if (e == 0) break;
      if (e != EEXIST) {
        errno = e;
        result = failure(errno_error(), "转存记录 " + from);
        break;
      }
    }
    if (k > kMaxBackup) result = {kNotFound, "转存记录 " + from + ": 没有空闲的备份文件名"};
    name_.clear();
    return result ? closed : result;
  });
}

RecordStatus DailyRecord::OpenFolder() {
  std::string dir;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    dir = dir_();
  }
  plat::ensure_dir(dir);
  const plat::ShellResult r = opener_(dir);
  if (r) return {};
  return failure(r.error ? r.error : kNotFound, dir + ": " + r.text);
}

std::string DailyRecord::RecordName() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return name_;
}

int DailyRecord::RecordSuffix() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return suffix_;
}

std::string DailyRecord::RecordPath() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return name_.empty() ? std::string() : path_of(name_);
}

std::string DailyRecord::RecDir() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return dir_();
}

std::string DailyRecord::base_name(const LocalTime& t) const {
  std::string name = RecordDate(t);
  if (suffix_ != 0) name += "-" + std::to_string(suffix_);
  return name;
}

std::string DailyRecord::path_of(const std::string& name) const {
  return dir_in_use_ + "/" + name + ".txt";
}

RecordStatus DailyRecord::append_locked(std::string_view line) {
  const LocalTime now = clock_();
  const std::string base = base_name(now);
  if (base != name_) {
    // A new day: what is buffered goes to the old file first.
    close_locked();
    name_.clear();
    open_failed_ = false;
  }
  unwritten_.append(line).append("\r\n");
  trim_unwritten();
  if (!file_.IsOpen()) {
    if (open_failed_) return last_failure_;  // retried by Flush
    const RecordStatus s = open_locked(now);
    if (!s) return s;
  }
  if (unwritten_.size() >= kFlushAt) return write_out_locked();
  return {};
}

int DailyRecord::try_open(const std::string& name) {
  const std::string path = path_of(name);
  // Create the file when it is missing; an existing one keeps its content. A
  // failure here shows in the Append that follows.
  plat::File().open(path, plat::File::Access::Write, plat::File::Share::Any, plat::File::kCreate);
  ports::AssignDataFile(file_, path);
  return file_.Append();
}

RecordStatus DailyRecord::open_locked(const LocalTime& now) {
  dir_in_use_ = dir_();
  plat::ensure_dir(dir_in_use_);
  const std::string date = RecordDate(now);
  const std::string first = base_name(now);
  int error = try_open(first);
  if (error == 0) {
    name_ = first;
    open_failed_ = false;
    return {};
  }
  const std::string first_path = path_of(first);
  file_.Close();
  for (int k = 1; k <= kMaxSuffix; ++k) {
    if (k == suffix_) continue;  // that one just failed
    const std::string name = date + "-" + std::to_string(k);
    if (try_open(name) == 0) {
      name_ = name;
      suffix_ = k;
      open_failed_ = false;
      return {};
    }
    file_.Close();
  }
  name_ = first;
  open_failed_ = true;
  last_failure_ = fail(error, "打开记录文件失败 " + first_path);
  return last_failure_;
}

RecordStatus DailyRecord::write_out_locked() {
  if (unwritten_.empty()) return {};
  if (!file_.IsOpen()) return open_failed_ ? last_failure_ : RecordStatus{kNotFound, "记录文件未打开"};
  const int64_t before = file_.Position();
  const int error = file_.Write(unwritten_.data(), unwritten_.size());
  const int64_t written = file_.Position() - before;
  if (written > 0) unwritten_.erase(0, size_t(written));
  if (error != 0) return fail(error, "写记录文件失败 " + file_.Name());
  failing_ = false;
  if (dropped_ != 0) {
    const uint64_t lost = dropped_;
    dropped_ = 0;
    fail(kDiskFull, "记录文件写入失败期间丢失了 " + std::to_string(lost) + " 字节记录");
    failing_ = false;
  }
  return {};
}

RecordStatus DailyRecord::close_locked() {
  if (!file_.IsOpen()) return {};
  RecordStatus s = write_out_locked();
  const int error = file_.Close();
  if (s && error != 0) s = fail(error, "关闭记录文件失败 " + file_.Name());
  return s;
}

RecordStatus DailyRecord::failure(int error, const std::string& what) {
  return {error, describe(error, what)};
}

RecordStatus DailyRecord::fail(int error, const std::string& what) {
  RecordStatus s = failure(error, what);
  if (!failing_) reports_.push_back(s);  // once per run of failures
  failing_ = true;
  return s;
}

void DailyRecord::trim_unwritten() {
  if (unwritten_.size() <= kMaxUnwritten) return;
  // Drop whole lines from the front.
  size_t cut = unwritten_.find("\r\n", unwritten_.size() - kMaxUnwritten);
  cut = cut == std::string::npos ? unwritten_.size() : cut + 2;
  unwritten_.erase(0, cut);
  dropped_ += cut;
}

// ---- the process's record ----

DailyRecord& SharedRecord() {
  static DailyRecord record([] { return plat::AppDir() + "/Rec"; }, LocalNow);
  return record;
}

RecordStatus AppendRecord(std::string_view gbk_line) { return SharedRecord().Append(gbk_line); }
RecordStatus AppendRecordText(std::string_view utf8_line) {
  return SharedRecord().AppendText(utf8_line);
}
RecordStatus FlushRecords() { return SharedRecord().Flush(); }
bool RecordsPending() { return SharedRecord().Pending(); }

}  // namespace commwin
