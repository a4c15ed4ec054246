#include "ports/link_misc.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/msg/message.h"
#include "platform/time/clock.h"
#include "tests/support/temp_home.h"

namespace {

using namespace ports;

TEST(LinkMisc, Flags) {
  EXPECT_TRUE(HasFlag(0b1010u, 0b0010u));
  EXPECT_FALSE(HasFlag(0b1010u, 0b0101u));
  uint16_t flags = 0x0100;
  SetFlag(flags, 0x0003);
  EXPECT_EQ(flags, 0x0103);
  ClearFlag(flags, 0x0101);
  EXPECT_EQ(flags, 0x0002);
}

TEST(LinkMisc, TickConversions) {
  const int32_t seconds_to_ticks[][2] = {{0, 0}, {1, 18}, {60, 1092}, {3600, 65543}};
  for (const auto& c : seconds_to_ticks) EXPECT_EQ(TicksFromSeconds(c[0]), c[1]) << c[0];
  const int32_t ticks_to_seconds[][2] = {{0, 0}, {18, 1}, {1092, 60}, {9, 0}, {10, 1}};
  for (const auto& c : ticks_to_seconds) EXPECT_EQ(SecondsFromTicks(c[0]), c[1]) << c[0];
}

// A clock the test moves by hand.
class InjectedClock : public testing::Test {
 protected:
  void SetUp() override {
    plat::set_test_clock([this] { return now_.load(); });
  }
  void TearDown() override { plat::set_test_clock({}); }
  void set(uint64_t ms) { now_ = ms; }
  void advance(uint64_t ms) { now_ += ms; }

  std::atomic<uint64_t> now_{1000000};
};

TEST_F(InjectedClock, TimerLengthIsLimited) {
  TEventTimer timer;
  StartEventTimer(timer, 50000000);
  EXPECT_EQ(timer.ExpireTicks - timer.StartTicks, kMaxTimerTicks);
  EXPECT_EQ(EventTimerLeft(timer), 39045157);
  EXPECT_EQ(EventTimerElapsed(timer), 0);
  advance(uint64_t(kMaxTimerTicks) * 55);  // exactly at the expiry tick
  EXPECT_FALSE(EventTimerDone(timer));
  EXPECT_EQ(EventTimerLeft(timer), 0);
  advance(55);
  EXPECT_TRUE(EventTimerDone(timer));
  EXPECT_EQ(EventTimerElapsed(timer), kMaxTimerTicks + 1);
  EXPECT_EQ(EventTimerLeft(timer), 0);
}

TEST_F(InjectedClock, TimersAcrossTheCounterWrap) {
  const uint64_t wrap = uint64_t(1) << 32;
  set(wrap - 1000);
  TEventTimer short_timer;
  StartEventTimer(short_timer, 100);
  TEventTimer long_timer;
  StartEventTimer(long_timer, TicksFromSeconds(3600));

  set(wrap + 100);
  ASSERT_LT(CurrentMs(), 1000u);  // the 32-bit counter has wrapped
  const int32_t elapsed = int32_t((wrap + 100) / 55 - (wrap - 1000) / 55);
  EXPECT_EQ(EventTimerElapsed(short_timer), elapsed);
  EXPECT_EQ(EventTimerLeft(short_timer), 100 - elapsed);
  EXPECT_FALSE(EventTimerDone(short_timer));
  EXPECT_FALSE(EventTimerDone(long_timer));
  EXPECT_EQ(EventTimerLeft(long_timer), TicksFromSeconds(3600) - elapsed);

  set(wrap - 1000 + 101 * 55);
  EXPECT_TRUE(EventTimerDone(short_timer));
  EXPECT_EQ(EventTimerLeft(short_timer), 0);
  EXPECT_FALSE(EventTimerDone(long_timer));

  set(wrap - 1000 + uint64_t(TicksFromSeconds(3600) + 1) * 55);
  EXPECT_TRUE(EventTimerDone(long_timer));
}

TEST(LinkMisc, WaitTicks) {
  EXPECT_EQ(WaitTicks(0, false), 0u);
  EXPECT_EQ(WaitTicks(-5, true), 0u);
  const int64_t before = CurrentTicks();
  EXPECT_EQ(WaitTicks(2, false), 0u);
  EXPECT_GE(CurrentTicks(), before + 3);
}

TEST(LinkMisc, PumpedWaitServesMessagesAndEndsOnQuit) {
  std::atomic<int> handled{0};
  std::atomic<uint32_t> quit_result{0};
  std::thread worker([&] {
    plat::MessageTarget target([&](uint32_t msg, uintptr_t, intptr_t) -> plat::MsgResult {
      if (msg == 1234) ++handled;
      return 0;
    });
    plat::post_message(target.handle(), 1234);
    plat::post_message(target.handle(), 1234);
    WaitTicks(2, true);
    plat::post_quit(0);
    // A quit ends even a long wait at once.
    quit_result = WaitTicks(kMaxTimerTicks, true);
  });
  worker.join();
  EXPECT_EQ(handled.load(), 2);
  EXPECT_EQ(quit_result.load(), plat::kQuitMessage);
}

TEST(LinkMisc, PathHelpers) {
  const char* dir_cases[][2] = {
      {"C:\\dir\\file", "C:\\dir"}, {"C:\\file", "C:\\"}, {"C:file", "C:"}, {"file", ""},
      {"", ""}, {"\\file", "\\"}, {"/tmp/x", "/tmp"}, {"/x", "/"}, {"/a/b/c.txt", "/a/b"},
      {"rel/x", "rel"}, {"C:/x", "C:/"}, {"a\\b/c", "a\\b"},
  };
  for (const auto& c : dir_cases) EXPECT_EQ(ExtractDirPart(c[0]), c[1]) << c[0];

  const char* name_cases[][2] = {
      {"C:\\dir\\file", "file"}, {"C:file", "file"}, {"/tmp/x", "x"},
      {"name", "name"},          {"C:\\dir\\", ""},  {"a\\b/c", "c"},
  };
  for (const auto& c : name_cases) EXPECT_EQ(ExtractNamePart(c[0]), c[1]) << c[0];
  EXPECT_EQ(ExtractNamePart("/d/" + std::string(300, 'n')), std::string(255, 'n'));

  const char* append_cases[][2] = {
      {"C:", "C:"},         {"C:\\tmp\\", "C:\\tmp\\"}, {"C:\\tmp", "C:\\tmp\\"}, {"", ""},
      {"/tmp", "/tmp/"},    {"/tmp/", "/tmp/"},         {"C:tmp", "C:tmp\\"},     {"rec", "rec/"},
  };
  for (const auto& c : append_cases) EXPECT_EQ(AppendBackslash(c[0]), c[1]) << c[0];
}

std::string file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(LinkMisc, TextFileRoundTrip) {
  testsupport::TempDir dir;
  const std::string path = dir.file("20240101.txt");
  EXPECT_FALSE(PathExists(path.c_str()));
  EXPECT_FALSE(PathExists(nullptr));

  LinkFile f;
  EXPECT_EQ(f.Rewrite(), LinkFile::kNotAssigned);
  AssignTextFile(f, path);
  EXPECT_EQ(f.Close(), LinkFile::kNotOpen);
  EXPECT_EQ(f.Append(), 2);  // appending needs an existing file
  ASSERT_EQ(f.Rewrite(), 0);
  EXPECT_TRUE(PathExists(path.c_str()));
  EXPECT_EQ(f.WriteLine("第一行 alpha"), 0);
  EXPECT_EQ(file_bytes(path), "");  // buffered until flushed
  EXPECT_EQ(f.Flush(), 0);
  EXPECT_EQ(file_bytes(path), "第一行 alpha\r\n");
  EXPECT_EQ(f.Close(), 0);

  ASSERT_EQ(f.Append(), 0);
  EXPECT_EQ(f.Write("beta"), 0);
  EXPECT_EQ(f.Close(), 0);
  EXPECT_EQ(file_bytes(path), "第一行 alpha\r\nbeta");

  ASSERT_EQ(f.Reset(), 0);
  EXPECT_EQ(f.Write("x"), LinkFile::kNotOutput);
  std::string line;
  EXPECT_EQ(f.ReadLine(line), 0);
  EXPECT_EQ(line, "第一行 alpha");
  EXPECT_FALSE(f.Eof());
  EXPECT_EQ(f.ReadLine(line), 0);
  EXPECT_EQ(line, "beta");
  EXPECT_TRUE(f.Eof());
  EXPECT_EQ(f.ReadLine(line), LinkFile::kReadPastEnd);
  EXPECT_EQ(f.Close(), 0);
}

TEST(LinkMisc, DataFileRoundTrip) {
  testsupport::TempDir dir;
  const std::string path = dir.file("block.bin");
  LinkFile f;
  AssignDataFile(f, path);
  EXPECT_EQ(f.Reset(), 2);
  ASSERT_EQ(f.Rewrite(), 0);
  std::string data(10000, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = char(i * 7);
  EXPECT_EQ(f.Write(data.data(), data.size()), 0);
  EXPECT_EQ(f.Seek(5), 0);
  EXPECT_EQ(f.Write("XY"), 0);
  EXPECT_EQ(f.Position(), 7);
  EXPECT_EQ(f.SetModifiedTime(1700000000), 0);
  char buf[4];
  EXPECT_EQ(f.Read(buf, 4), LinkFile::kNotInput);
  EXPECT_EQ(f.Close(), 0);
  data[5] = 'X';
  data[6] = 'Y';
  EXPECT_EQ(file_bytes(path), data);

  ASSERT_EQ(f.Reset(), 0);
  int64_t size = 0, mtime = 0;
  EXPECT_EQ(f.Size(size), 0);
  EXPECT_EQ(size, 10000);
  EXPECT_EQ(f.ModifiedTime(mtime), 0);
  EXPECT_EQ(mtime, 1700000000);
  EXPECT_EQ(f.Seek(4), 0);
  EXPECT_EQ(f.Read(buf, 4), 0);
  EXPECT_EQ(std::string(buf, 4), data.substr(4, 4));
  EXPECT_EQ(f.Seek(9998), 0);
  size_t got = 99;
  EXPECT_EQ(f.Read(buf, 4, &got), 0);
  EXPECT_EQ(got, 2u);
  EXPECT_TRUE(f.Eof());
  EXPECT_EQ(f.Seek(9999), 0);
  EXPECT_EQ(f.Read(buf, 4), LinkFile::kReadPastEnd);
  EXPECT_EQ(f.Close(), 0);

  // Appending continues at the end.
  ASSERT_EQ(f.Append(), 0);
  EXPECT_EQ(f.Position(), 10000);
  EXPECT_EQ(f.Write("END"), 0);
  EXPECT_EQ(f.Close(), 0);
  EXPECT_EQ(file_bytes(path).substr(10000), "END");
}

TEST(LinkMisc, FileErrorsAndLocks) {
  testsupport::TempDir dir;
  LinkFile f;
  AssignTextFile(f, dir.file("no-such-folder/x.txt"));
  EXPECT_EQ(f.Rewrite(), 3);
  AssignTextFile(f, dir.file("missing.txt"));
  EXPECT_EQ(f.Reset(), 2);

  // A file open for writing cannot be opened again for writing or reading.
  const std::string path = dir.file("day.txt");
  LinkFile writer, other;
  AssignTextFile(writer, path);
  AssignTextFile(other, path);
  ASSERT_EQ(writer.Rewrite(), 0);
  EXPECT_EQ(other.Append(), 32);
  EXPECT_EQ(other.Reset(), 32);
  EXPECT_EQ(writer.Close(), 0);
  // Readers share the file but keep writers out.
  LinkFile reader;
  AssignTextFile(reader, path);
  ASSERT_EQ(reader.Reset(), 0);
  EXPECT_EQ(other.Reset(), 0);
  EXPECT_EQ(writer.Append(), 32);
  EXPECT_EQ(writer.Rewrite(), 32);
  EXPECT_EQ(other.Close(), 0);
  EXPECT_EQ(reader.Close(), 0);
  EXPECT_EQ(writer.Append(), 0);

  if (geteuid() != 0) {
    const std::string ro = dir.file("ro.txt");
    std::ofstream(ro) << "x";
    chmod(ro.c_str(), 0444);
    LinkFile r;
    AssignTextFile(r, ro);
    EXPECT_EQ(r.Append(), 5);
  }
}

}  // namespace
