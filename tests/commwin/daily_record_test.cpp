#include "commwin/daily_record.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/files/app_dir.h"
#include "platform/text/gbk.h"
#include "tests/support/temp_home.h"
#include "tests/support/files.h"

namespace {

using namespace commwin;
namespace fs = std::filesystem;

class DailyRecordTest : public ::testing::Test {
 protected:
  DailyRecordTest()
      : rec_dir(tmp.path() + "/Rec"),
        record([this] { return rec_dir; }, [this] { return now; },
               [this](const std::string& path) {
                 opened.push_back(path);
                 opened_content.push_back(testsupport::ReadText(path));
                 plat::ShellResult r;
                 r.ok = true;
                 return r;
               }) {
    fs::create_directories(rec_dir);
    record.SetErrorHandler([this](const RecordStatus& s) { reports.push_back(s.text); });
  }

  std::string file(const std::string& name) const { return rec_dir + "/" + name + ".txt"; }
  void at(int y, int mo, int d, int h = 12, int mi = 0, int s = 0) { now = {y, mo, d, h, mi, s}; }

  testsupport::TempDir tmp;
  std::string rec_dir;
  LocalTime now{2024, 1, 5, 8, 9, 3};
  std::vector<std::string> opened, opened_content, reports;
  DailyRecord record;
};

TEST_F(DailyRecordTest, StartLineAndGbkBytesAppendedToExistingFile) {
  testsupport::WriteText(file("20240105"), "old\r\n");
  ASSERT_TRUE(record.WriteStartLine());
  ASSERT_TRUE(record.AppendText(":打开串口－COM1－9600!"));
  ASSERT_TRUE(record.Append("\xC4\xE3<-raw"));
  EXPECT_TRUE(record.Pending());
  ASSERT_TRUE(record.Flush());
  EXPECT_FALSE(record.Pending());

  const std::string start = "－－－－－程序启动:[20240105 08:09:03]－－－－－－－－－";
  EXPECT_EQ(StartLineText(now), start);
  EXPECT_EQ(SerialOpenLineText("COM1", "9600"), ":打开串口－COM1－9600!");
  const std::string expected = "old\r\n" + plat::gbk_encode(start) + "\r\n" +
                               plat::gbk_encode(":打开串口－COM1－9600!") + "\r\n" +
                               "\xC4\xE3<-raw\r\n";
  EXPECT_EQ(testsupport::ReadText(file("20240105")), expected);
  // GBK on disk: the full-width dash is A3 AD, not its UTF-8 form.
  EXPECT_EQ(expected.substr(5, 2), "\xA3\xAD");
  EXPECT_EQ(record.RecordName(), "20240105");
  EXPECT_TRUE(reports.empty());
}

TEST_F(DailyRecordTest, DayChangeStartsNewFileAndKeepsBufferedLinesInOldOne) {
  at(2024, 1, 31, 23, 59, 59);
  ASSERT_TRUE(record.Append("late"));
  at(2024, 2, 1, 0, 0, 1);
  ASSERT_TRUE(record.Append("early"));
  ASSERT_TRUE(record.Flush());
  EXPECT_EQ(testsupport::ReadText(file("20240131")), "late\r\n");
  EXPECT_EQ(testsupport::ReadText(file("20240201")), "early\r\n");
  EXPECT_EQ(record.RecordName(), "20240201");
}

// Ways to make a record file impossible to open for appending.
enum class Block { Directory, LockedByOther };

class Blocker {
 public:
  Blocker(const std::string& path, Block how) : path_(path) {
    if (how == Block::Directory) {
      fs::create_directory(path);
    } else {
      fd_ = ::open(path.c_str(), O_RDWR | O_CREAT, 0644);
      EXPECT_GE(fd_, 0);
      EXPECT_EQ(::flock(fd_, LOCK_EX), 0);
    }
  }
  ~Blocker() {
    if (fd_ >= 0) ::close(fd_);
  }

 private:
  std::string path_;
  int fd_ = -1;
};

TEST_F(DailyRecordTest, FallbackNamesAndSuffixKeptOnLaterDays) {
  for (Block how : {Block::Directory, Block::LockedByOther}) {
    SCOPED_TRACE(how == Block::Directory ? "directory" : "locked");
    fs::remove_all(rec_dir);
    DailyRecord rec([this] { return rec_dir; }, [this] { return now; });
    rec.SetErrorHandler([this](const RecordStatus& s) { reports.push_back(s.text); });
    fs::create_directories(rec_dir);
    at(2024, 3, 1);
    Blocker b1(file("20240301"), how);
    ASSERT_TRUE(rec.Append("one"));
    ASSERT_TRUE(rec.Append("two"));
    EXPECT_EQ(rec.RecordSuffix(), 1);
    // Next day the suffix stays; when that name is blocked too, the next number
    // of the same day is taken.
    at(2024, 3, 2);
    ASSERT_TRUE(rec.Append("three"));
    at(2024, 3, 3);
    Blocker b2(file("20240303-1"), how);
    ASSERT_TRUE(rec.Append("four"));
    ASSERT_TRUE(rec.Append("five"));
    ASSERT_TRUE(rec.Flush());
    EXPECT_EQ(testsupport::ReadText(file("20240301-1")), "one\r\ntwo\r\n");
    EXPECT_EQ(testsupport::ReadText(file("20240302-1")), "three\r\n");
    EXPECT_EQ(testsupport::ReadText(file("20240303-2")), "four\r\nfive\r\n");
    EXPECT_EQ(rec.RecordSuffix(), 2);
    EXPECT_EQ(rec.RecordName(), "20240303-2");
    EXPECT_FALSE(fs::exists(file("20240303-1-1")));
  }
  EXPECT_TRUE(reports.empty());
}

TEST_F(DailyRecordTest, UnopenableFolderReportsOnceAndLosesNothing) {
  fs::remove_all(rec_dir);
  testsupport::WriteText(rec_dir, "not a folder");
  EXPECT_FALSE(record.Append("first"));
  EXPECT_FALSE(record.Append("second"));
  EXPECT_FALSE(record.Flush());
  EXPECT_TRUE(record.Pending());
  EXPECT_EQ(reports.size(), 1u);

  fs::remove(rec_dir);
  ASSERT_TRUE(record.Flush());
  EXPECT_FALSE(record.Pending());
  EXPECT_EQ(testsupport::ReadText(file("20240105")), "first\r\nsecond\r\n");
  ASSERT_TRUE(record.Append("third"));
  ASSERT_TRUE(record.Flush());
  EXPECT_EQ(testsupport::ReadText(file("20240105")), "first\r\nsecond\r\nthird\r\n");
}

TEST_F(DailyRecordTest, RotateMovesFileToNextFreeBackupName) {
  at(2024, 1, 1);
  ASSERT_TRUE(record.Append("kept"));
  ASSERT_TRUE(record.Flush());
  testsupport::WriteText(file("20240101_bak1"), "older");
  ASSERT_TRUE(record.Append("buffered"));
  ASSERT_TRUE(record.Rotate());
  EXPECT_EQ(record.RecordName(), "");
  EXPECT_EQ(testsupport::ReadText(file("20240101_bak1")), "older");
  EXPECT_EQ(testsupport::ReadText(file("20240101_bak2")), "kept\r\nbuffered\r\n");
  EXPECT_FALSE(fs::exists(file("20240101")));

  ASSERT_TRUE(record.Append("fresh"));
  ASSERT_TRUE(record.Flush());
  EXPECT_EQ(testsupport::ReadText(file("20240101")), "fresh\r\n");

  // Nothing to move: reported, not passed off as done.
  ASSERT_TRUE(record.Rotate());
  const RecordStatus missing = record.Rotate();
  EXPECT_FALSE(missing);
  EXPECT_NE(missing.text.find("20240101.txt"), std::string::npos) << missing.text;
}

TEST_F(DailyRecordTest, ViewFlushesAndOpensCurrentFile) {
  const RecordStatus none = record.View();
  EXPECT_FALSE(none);
  EXPECT_EQ(none.text, "没有记录!");
  EXPECT_TRUE(opened.empty());

  ASSERT_TRUE(record.Append("seen"));
  ASSERT_TRUE(record.View());
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], file("20240105"));
  EXPECT_EQ(opened_content[0], "seen\r\n");

  ASSERT_TRUE(record.OpenFolder());
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_EQ(opened[1], rec_dir);
}

TEST_F(DailyRecordTest, ConcurrentWritersKeepLinesWhole) {
  constexpr int kLines = 400;
  auto writer = [this](char tag) {
    for (int i = 0; i < kLines; ++i) record.Append(std::string(40, tag) + std::to_string(i));
  };
  std::thread a(writer, 'a'), b(writer, 'b');
  for (int i = 0; i < 20; ++i) record.Flush();
  a.join();
  b.join();
  ASSERT_TRUE(record.Flush());
  std::istringstream in(testsupport::ReadText(file("20240105")));
  std::string line;
  int count[2] = {0, 0};
  while (std::getline(in, line)) {
    ASSERT_FALSE(line.empty());
    ASSERT_EQ(line.back(), '\r');
    const char tag = line[0];
    ASSERT_TRUE(tag == 'a' || tag == 'b');
    ASSERT_EQ(line.substr(0, 40), std::string(40, tag));
    EXPECT_EQ(line.substr(40, line.size() - 41), std::to_string(count[tag - 'a']++));
  }
  EXPECT_EQ(count[0], kLines);
  EXPECT_EQ(count[1], kLines);
}

TEST(SharedRecord, WritesUnderAppDirRec) {
  ASSERT_TRUE(AppendRecordText("shared line"));
  EXPECT_TRUE(RecordsPending());
  ASSERT_TRUE(FlushRecords());
  EXPECT_FALSE(RecordsPending());
  const std::string path = SharedRecord().RecordPath();
  EXPECT_EQ(path.rfind(plat::AppDir() + "/Rec/", 0), 0u) << path;
  const std::string content = testsupport::ReadText(path);
  EXPECT_NE(content.find("shared line\r\n"), std::string::npos);
  EXPECT_TRUE(SharedRecord().Close());
}

}  // namespace
