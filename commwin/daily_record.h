#pragma once
// The daily record file: one text file per day under AppDir()/Rec, shared by
// every communication window of the process, GBK lines ended by CR LF.
//
// Lines are buffered and written out by Flush (the frame window calls
// FlushRecords every second), when the buffer grows large, at a day change and
// when the file is closed. A line that cannot be written stays buffered and is
// retried; failures are reported through the results and the error handler.
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/desktop.h"
#include "ports/link_misc.h"

namespace commwin {

struct LocalTime {
  int year = 2000, month = 1, day = 1;
  int hour = 0, minute = 0, second = 0;
};

// The local time now, from the system clock.
LocalTime LocalNow();

// "YYYYMMDD".
std::string RecordDate(const LocalTime& t);

// Texts of the lines other units write (UTF-8).
std::string StartLineText(const LocalTime& t);  // "－－－－－程序启动:[YYYYMMDD HH:MM:SS]－－－－－－－－－"
std::string SerialOpenLineText(std::string_view port_name, std::string_view baud_text);
std::string SerialCloseLineText();

inline constexpr const char* kNoRecordText = "没有记录!";

// Outcome of a record operation. error is a platform error number (0 = ok).
struct RecordStatus {
  int error = 0;
  std::string text;  // what went wrong, for the user
  explicit operator bool() const { return error == 0; }
};

class DailyRecord {
 public:
  using Clock = std::function<LocalTime()>;
  using DirSource = std::function<std::string()>;
  using Opener = std::function<plat::ShellResult(const std::string&)>;
  using ErrorHandler = std::function<void(const RecordStatus&)>;

  // Largest buffer kept while the file cannot be written; older lines beyond
  // it are dropped (and reported).
  static constexpr size_t kMaxUnwritten = 4u << 20;
  // The buffer is written out once it holds this much.
  static constexpr size_t kFlushAt = 4096;
  // Fallback numbers tried after the day's name: "-1" to "-99".
  static constexpr int kMaxSuffix = 99;

  // dir gives the record folder (asked whenever a file is assigned); clock the
  // local time; opener opens a file or folder with its associated program.
  DailyRecord(DirSource dir, Clock clock, Opener opener = {});
  ~DailyRecord();
  DailyRecord(const DailyRecord&) = delete;
  DailyRecord& operator=(const DailyRecord&) = delete;

  // Appends one line (GBK bytes, without line end) to the day's file. The line
  // is kept even when the result is a failure: it is written once the file
  // can be opened or written again (Flush retries).
  RecordStatus Append(std::string_view gbk_line);
  // The same for UTF-8 text.
  RecordStatus AppendText(std::string_view utf8_line);
  // The start line of a window with the current time.
  RecordStatus WriteStartLine();

  // Writes out buffered lines (retries the open when no file could be opened).
  RecordStatus Flush();
  // True while lines wait to be written.
  bool Pending() const;

  // "查看记录": flushes and opens the current record file; kNoRecordText when
  // no file is assigned yet.
  RecordStatus View();
  // "转存记录": closes today's file and renames it to name + "_bak" + k + ".txt"
  // with the lowest free k; the next line starts a fresh file.
  RecordStatus Rotate();
  // "打开记录目录": opens the record folder.
  RecordStatus OpenFolder();

  // Flushes and closes the file; the next line opens it again.
  RecordStatus Close();

  // Called when writing the record starts failing (once until a write succeeds
  // again) and when lines had to be dropped; default: a warning on stderr.
  // Failures of View, Rotate and OpenFolder are only returned.
  void SetErrorHandler(ErrorHandler handler);

  std::string RecordName() const;   // base name of the assigned file, "" for none
  int RecordSuffix() const;         // fallback number in use, 0 for none
  std::string RecordPath() const;   // full path of the assigned file, "" for none
  std::string RecDir() const;

 private:
  std::string base_name(const LocalTime& t) const;
  std::string path_of(const std::string& name) const;
  RecordStatus append_locked(std::string_view line);
  RecordStatus open_locked(const LocalTime& now);
  int try_open(const std::string& name);
  RecordStatus write_out_locked();
  RecordStatus close_locked();
  // A failure of a user command, returned to the caller only.
  static RecordStatus failure(int error, const std::string& what);
  // A failure of writing: returned and handed to the error handler once per
  // run of failures.
  RecordStatus fail(int error, const std::string& what);
  void trim_unwritten();
  template <class F>
  RecordStatus locked(F&& body);

  mutable std::mutex mutex_;
  DirSource dir_;
  Clock clock_;
  Opener opener_;
  ErrorHandler on_error_;

  ports::LinkFile file_;
  std::string dir_in_use_;  // folder of the assigned file
  std::string name_;        // RecordName
  int suffix_ = 0;          // RecordSuffix
  bool open_failed_ = false;   // no name could be opened; Flush retries
  RecordStatus last_failure_;  // why
  bool failing_ = false;       // reported once until a write succeeds again
  std::vector<RecordStatus> reports_;  // to hand to the error handler
  std::string unwritten_;   // accepted lines not yet in the file
  uint64_t dropped_ = 0;    // bytes dropped from a full buffer, not yet reported
};

// The process's record, under AppDir()/Rec.
DailyRecord& SharedRecord();

// Shortcuts on SharedRecord().
RecordStatus AppendRecord(std::string_view gbk_line);
RecordStatus AppendRecordText(std::string_view utf8_line);
RecordStatus FlushRecords();
bool RecordsPending();

}  // namespace commwin
