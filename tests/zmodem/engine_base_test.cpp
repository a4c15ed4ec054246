// The engine base without a port: file search, octal numbers and dates, the
// estimates, status brackets and final codes, the buffered file hooks, the
// file information and the receiver's management options.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "platform/msg/message.h"
#include "tests/support/bytes.h"
#include "tests/support/files.h"
#include "tests/support/temp_home.h"
#include "zmodem/link_zmodem.h"

using namespace zmodem;

namespace {

using Bytes = std::vector<uint8_t>;

using testsupport::Mtime;
using testsupport::RandomBytes;
using testsupport::ReadFile;
using testsupport::SetMtime;
using testsupport::WriteFile;

struct Record {
  Record() {
    InstallDefaultHooks(d);
    d.ShowStatus = nullptr;
    d.LogFile = nullptr;
  }
  TProtocolData d;
};

}  // namespace

TEST(ZmodemFileSearch, MaskYieldsFilesInOrderThenStops) {
  testsupport::TempDir dir;
  WriteFile(dir.file("b.txt"), {1});
  WriteFile(dir.file("a.txt"), {2});
  WriteFile(dir.file("c.dat"), {3});
  mkdir(dir.file("d.txt").c_str(), 0777);  // a folder is never a match
  Record r;
  r.d.SearchMask = dir.path() + "/*.txt";
  r.d.FindFirstPending = true;
  std::string name;
  ASSERT_TRUE(NextMatchingFile(r.d, name));
  EXPECT_EQ(dir.file("a.txt"), name);
  ASSERT_TRUE(NextMatchingFile(r.d, name));
  EXPECT_EQ(dir.file("b.txt"), name);
  EXPECT_FALSE(NextMatchingFile(r.d, name));
  EXPECT_EQ(0, r.d.ErrorCode);

  struct Case {
    std::string mask;
    int32_t error;
  };
  for (const Case& c : std::vector<Case>{{dir.path() + "/missing/*.txt", ecDirNotFound},
                                         {dir.path() + "/*.none", ecNoMatchingFiles},
                                         {"", ecNoSearchMask}}) {
    Record e;
    e.d.SearchMask = c.mask;
    e.d.FindFirstPending = true;
    EXPECT_FALSE(NextMatchingFile(e.d, name)) << c.mask;
    EXPECT_EQ(c.error, e.d.ErrorCode) << c.mask;
  }
  // "*.*" takes names without a dot as well; a plain name matches itself.
  WriteFile(dir.file("noext"), {4});
  Record all;
  all.d.SearchMask = dir.path() + "/*.*";
  all.d.FindFirstPending = true;
  int count = 0;
  while (NextMatchingFile(all.d, name)) ++count;
  EXPECT_EQ(4, count);
  Record one;
  one.d.SearchMask = dir.file("c.dat");
  one.d.FindFirstPending = true;
  ASSERT_TRUE(NextMatchingFile(one.d, name));
  EXPECT_EQ(dir.file("c.dat"), name);
}

TEST(ZmodemNumbers, OctalTextAndParsing) {
  EXPECT_EQ("000000000001", OctalText12(1));
  EXPECT_EQ("777777777777", OctalText12(0xFFFFFFFFFull));
  struct Case {
    std::string text;
    uint64_t value;
  };
  for (const Case& c : std::vector<Case>{{" 0017 ", 15},
                                         {"18", 0},
                                         {"123456701234", 0},
                                         {"000000000017", 15},
                                         {"14723456701", 014723456701},
                                         {"\t7\r\n", 7},
                                         {"0", 0},
                                         {"", 0},
                                         {"7x", 0}})
    EXPECT_EQ(c.value, ParseOctal(c.text)) << "[" << c.text << "]";
  std::mt19937_64 rng(3);
  for (int i = 0; i < 1000; ++i) {
    uint64_t v = rng() & ((1ull << 33) - 1);
    EXPECT_EQ(v, ParseOctal(OctalText12(v)));
  }
}

TEST(ZmodemNumbers, PackedDatesRoundTrip) {
  // 2024-02-29 13:45:58 as a wall clock.
  const uint32_t packed = (uint32_t((2024 - 1980) << 9 | 2 << 5 | 29) << 16) |
                          uint32_t(13 << 11 | 45 << 5 | 58 / 2);
  tm t{};
  t.tm_year = 124;
  t.tm_mon = 1;
  t.tm_mday = 29;
  t.tm_hour = 13;
  t.tm_min = 45;
  t.tm_sec = 58;
  EXPECT_EQ(int64_t(timegm(&t)), DosDateToUnix(packed));
  EXPECT_EQ(packed, UnixToDosDate(DosDateToUnix(packed)));
  // Invalid dates give 0 both ways.
  EXPECT_EQ(0, DosDateToUnix((uint32_t(44 << 9 | 13 << 5 | 1) << 16)));  // month 13
  EXPECT_EQ(0, DosDateToUnix((uint32_t(43 << 9 | 2 << 5 | 29) << 16)));  // 2023-02-29
  EXPECT_EQ(0u, UnixToDosDate(0));                                       // 1970
  std::mt19937 rng(5);
  for (int i = 0; i < 2000; ++i) {
    const uint32_t y = rng() % 128, m = 1 + rng() % 12, d = 1 + rng() % 28;
    const uint32_t h = rng() % 24, mi = rng() % 60, s = rng() % 30;
    const uint32_t p = ((y << 9 | m << 5 | d) << 16) | (h << 11 | mi << 5 | s);
    ASSERT_EQ(p, UnixToDosDate(DosDateToUnix(p))) << p;
  }
}

TEST(ZmodemNumbers, EstimatedSeconds) {
  Record r;
  r.d.CharsPerSecond = 960;
  r.d.BlockLength = 1024;
  r.d.Overhead = 20;
  r.d.TurnDelay = 0;
  EXPECT_EQ(102, EstimateSeconds(r.d, 96000));
  EXPECT_EQ(0, EstimateSeconds(r.d, 0));
  r.d.CharsPerSecond = 0;
  EXPECT_EQ(0, EstimateSeconds(r.d, 96000));
}

TEST(ZmodemRun, StatusBracketsCarryTheirOptions) {
  static std::vector<uint32_t> seen;
  seen.clear();
  Record r;
  r.d.ShowStatus = [](TProtocolData&, uint32_t options) { seen.push_back(options); };
  ShowFirstStatus(r.d);
  r.d.ShowStatus(r.d, 0);
  r.d.ShowStatus(r.d, 0);
  ShowLastStatus(r.d);
  ShowLastStatus(r.d);  // nothing open: no report
  EXPECT_EQ((std::vector<uint32_t>{1, 0, 0, 2}), seen);
  EXPECT_EQ(0, r.d.InProgress.load());
}

TEST(ZmodemRun, FinalCodesFollowTheStatusAndCloseTheBracket) {
  struct Case {
    int32_t status;
    int32_t error;
    int32_t final_code;
  };
  const std::vector<Case> cases = {
      {psFileRejected, 0, ecFileRejected},   {psCantWriteFile, 0, ecCantWriteFile},
      {psTimeout, 0, ecTimeout},             {psProtocolError, 0, ecProtocolError},
      {psCancelRequested, 0, ecCancelRequested}, {psSequenceError, 0, ecSequenceError},
      {psAbortNoCarrier, 0, ecAbortNoCarrier}, {psAbort, 0, ecProtocolAborted},
      {psOK, 0, 0},                          {psEndFile, 0, 0},
      {psCancelRequested, ecTooManyErrors, ecTooManyErrors},
  };
  for (const Case& c : cases) {
    std::vector<std::pair<uint32_t, uintptr_t>> got;
    plat::MessageTarget window([&](uint32_t msg, uintptr_t w, intptr_t) {
      got.emplace_back(msg, w);
      return plat::MsgResult(0);
    });
    Record r;
    r.d.ShowStatus = DefaultShowStatus;
    SetMsgWindow(r.d, window.handle());
    r.d.Running = true;
    ShowFirstStatus(r.d);  // left open, as a run cut short leaves it
    r.d.ProtocolStatus = c.status;
    r.d.ErrorCode = c.error;
    SignalProtocolFinish(r.d);
    plat::pump_while([&] { return got.size() < 3; }, 5000);
    ASSERT_EQ(3u, got.size());
    EXPECT_EQ(std::make_pair(WM_PROTOCOL_STATUS, uintptr_t(soFirst)), got[0]);
    EXPECT_EQ(std::make_pair(WM_PROTOCOL_STATUS, uintptr_t(soLast)), got[1]);
    EXPECT_EQ(WM_PROTOCOL_FINISH, got[2].first);
    EXPECT_EQ(c.final_code, int32_t(uint32_t(got[2].second))) << c.status;
    EXPECT_EQ(0, r.d.InProgress.load());
    EXPECT_FALSE(r.d.Running.load());
  }
}

TEST(ZmodemFileHooks, ReadWindowFollowsEveryReposition) {
  testsupport::TempDir dir;
  const Bytes data = RandomBytes(30000, 11);
  WriteFile(dir.file("src.bin"), data);
  Record r;
  r.d.PathName = dir.file("src.bin");
  DefaultPrepareReading(r.d);
  ASSERT_EQ(0, r.d.ErrorCode);
  ASSERT_EQ(30000, r.d.FileSize);
  // Positions as a sender meets them: forward, back below the window (a
  // ZRPOS), far ahead, and the end.
  struct Step {
    int64_t pos;
    uint32_t count;
  };
  const std::vector<Step> steps = {{0, 1024},     {1024, 1024}, {8000, 1024}, {8500, 512},
                                   {500, 1024},   {100, 256},   {20000, 8192}, {7, 1},
                                   {29500, 1024}, {29999, 1024}, {30000, 1024}};
  Bytes buf(8192);
  for (const Step& s : steps) {
    r.d.FilePos = s.pos;
    uint32_t count = s.count;
    const bool last = DefaultReadBlock(r.d, buf.data(), count);
    const int64_t want = std::max<int64_t>(0, std::min<int64_t>(s.count, 30000 - s.pos));
    ASSERT_EQ(uint32_t(want), count) << s.pos;
    EXPECT_EQ(s.pos + int64_t(s.count) >= 30000, last) << s.pos;
    EXPECT_EQ(0, std::memcmp(buf.data(), data.data() + s.pos, count)) << "at " << s.pos;
  }
  DefaultFinishReading(r.d);
  EXPECT_FALSE(r.d.FileOpen);
}

TEST(ZmodemFileHooks, FilesBeyondThirtyTwoBitsAreRefused) {
  testsupport::TempDir dir;
  const std::string path = dir.file("huge.bin");
  {
    std::ofstream f(path, std::ios::binary);
  }
  ASSERT_EQ(0, truncate(path.c_str(), 0x100000001ll));
  Record r;
  r.d.PathName = path;
  DefaultPrepareReading(r.d);
  EXPECT_EQ(ecFileTooLarge, r.d.ErrorCode);
  EXPECT_FALSE(r.d.FileOpen);
  Record ok;
  ASSERT_EQ(0, truncate(path.c_str(), 0xFFFFFFFFll));
  ok.d.PathName = path;
  DefaultPrepareReading(ok.d);
  EXPECT_EQ(0, ok.d.ErrorCode);
  EXPECT_EQ(0xFFFFFFFFll, ok.d.FileSize);
}

TEST(ZmodemFileInfo, SentInformationHasTheStandardForm) {
  testsupport::TempDir dir;
  Bytes buf;
  Record r;
  ASSERT_EQ(0, InitZmodemData(r.d));
  r.d.PathName = dir.path() + "/sub\\data.bin";
  r.d.FileSize = 3000;
  r.d.HasFileDate = true;
  r.d.FileDate = 1700000000;
  r.d.UpcaseFileNames = false;
  ASSERT_TRUE(BuildFileInfo(r.d));
  std::string want = std::string("data.bin") + '\0' + "3000 " + OctalText12(1700000000) + '\0';
  EXPECT_EQ(want, std::string(reinterpret_cast<char*>(r.d.DataBuffer.get()), r.d.DataLength));
  // Upper case touches the name sent only; no date, no date field.
  r.d.UpcaseFileNames = true;
  r.d.HasFileDate = false;
  ASSERT_TRUE(BuildFileInfo(r.d));
  EXPECT_EQ(std::string("DATA.BIN") + '\0' + "3000",
            std::string(reinterpret_cast<char*>(r.d.DataBuffer.get()), r.d.DataLength));
  EXPECT_EQ(dir.path() + "/sub\\data.bin", r.d.PathName);
  r.d.Flags |= apIncludeDirectory;
  r.d.UpcaseFileNames = false;
  ASSERT_TRUE(BuildFileInfo(r.d));
  EXPECT_EQ(dir.path() + "/sub/data.bin",
            std::string(reinterpret_cast<char*>(r.d.DataBuffer.get())));
  // A name that does not fit is refused, not cut.
  r.d.PathName = std::string(2000, 'n');
  EXPECT_FALSE(BuildFileInfo(r.d));
}

TEST(ZmodemFileInfo, ReceivedInformationIsReadWithinItsLength) {
  Record r;
  ASSERT_EQ(0, InitZmodemData(r.d));
  auto put = [&](const std::string& s, size_t length) {
    std::memset(r.d.DataBuffer.get(), 'Z', r.d.DataBufferSize);
    std::memcpy(r.d.DataBuffer.get(), s.data(), s.size());
    r.d.DataLength = uint32_t(length);
  };
  TFileInfo info;
  put(std::string("data.bin\0" "3000 14723456701 100644 0 1 3000\0", 42), 42);
  ASSERT_EQ(0, ParseFileInfo(r.d, info));
  EXPECT_EQ("data.bin", info.Name);
  EXPECT_EQ(3000, info.Size);
  EXPECT_TRUE(info.HasDate);
  EXPECT_EQ(014723456701, info.Date);
  // Bytes beyond the received length are never read (the buffer holds "Z").
  put(std::string("a\0" "12", 4), 4);
  ASSERT_EQ(0, ParseFileInfo(r.d, info));
  EXPECT_EQ(12, info.Size);
  EXPECT_FALSE(info.HasDate);
  put("abc", 3);  // no zero byte at all
  ASSERT_EQ(0, ParseFileInfo(r.d, info));
  EXPECT_EQ("abc", info.Name);
  EXPECT_EQ(0, info.Size);
  // Sizes are 64-bit; a number too large for them is no size.
  put(std::string("big\0" "8589934592", 14), 14);
  ASSERT_EQ(0, ParseFileInfo(r.d, info));
  EXPECT_EQ(8589934592ll, info.Size);
  put(std::string("big\0" "99999999999999999999", 24), 24);
  ASSERT_EQ(0, ParseFileInfo(r.d, info));
  EXPECT_EQ(0, info.Size);
  // A name longer than a file name can be is an error.
  put(std::string(255, 'n') + std::string("\0" "1", 2), 257);
  EXPECT_EQ(0, ParseFileInfo(r.d, info));
  put(std::string(256, 'n') + std::string("\0" "1", 2), 258);
  EXPECT_EQ(ecNameTooLong, ParseFileInfo(r.d, info));
}

TEST(ZmodemFileInfo, ReceivedNamesStayInsideTheDestination) {
  struct Case {
    std::vector<std::string> parts;
    bool honor;
    bool accepted;
    std::vector<std::string> kept;
  };
  const std::vector<Case> cases = {
      {{"dir", "sub", "a.txt"}, false, true, {"a.txt"}},
      {{"dir", "sub", "a.txt"}, true, true, {"dir", "sub", "a.txt"}},
      {{"..", "..", "etc", "passwd"}, false, true, {"passwd"}},
      {{"..", "..", "etc", "passwd"}, true, false, {}},
      {{"", "etc", "passwd"}, true, true, {"etc", "passwd"}},
      {{"a", ".", "b"}, true, false, {}},
      {{""}, false, false, {}},
      {{"."}, false, false, {}},
      {{".."}, false, false, {}},
      {{"dir", ""}, true, false, {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> kept;
    EXPECT_EQ(c.accepted, SafeNameParts(c.parts, c.honor, kept));
    if (c.accepted) {
      EXPECT_EQ(c.kept, kept);
    }
  }
}

TEST(ZmodemFileHooks, ManagementOptionsAgainstAnExistingFile) {
  // Remote file: 3000 bytes dated T; the local file's size and date vary.
  const int64_t T = 1700000000;
  struct Case {
    const char* name;
    uint8_t option;
    uint8_t conversion;
    bool local;
    int64_t local_size;
    int64_t local_time;
    int32_t status;       // psOK when written
    int64_t start;        // FilePos when written
    int64_t base;         // FileOffsetBase when written
  };
  const std::vector<Case> cases = {
      {"clobber", zfoWriteClobber, 0, true, 5000, T + 100, psOK, 0, 0},
      {"protect", zfoWriteProtect, 0, true, 10, T - 100, psCantWriteFile, 0, 0},
      {"newer, remote newer", zfoWriteNewer, 0, true, 10, T - 2, psOK, 0, 0},
      {"newer, remote one second newer", zfoWriteNewer, 0, true, 10, T - 1, psCantWriteFile, 0, 0},
      {"newer or longer, longer", zfoWriteNewerLonger, 0, true, 10, T + 100, psOK, 0, 0},
      {"newer or longer, neither", zfoWriteNewerLonger, 0, true, 3000, T, psCantWriteFile, 0, 0},
      {"append", zfoWriteAppend, 0, true, 700, T, psOK, 0, 700},
      {"different, same", zfoWriteDifferent, 0, true, 3000, T + 1, psCantWriteFile, 0, 0},
      {"different, other size", zfoWriteDifferent, 0, true, 2999, T, psOK, 0, 0},
      {"resume a shorter file", zfoWriteProtect, ZCRESUM, true, 1200, T, psOK, 1200, 0},
      {"resume a complete file", zfoWriteProtect, ZCRESUM, true, 3000, T, psCantWriteFile, 0, 0},
      {"missing file", zfoWriteProtect, 0, false, 0, 0, psOK, 0, 0},
      {"missing file, skip", uint8_t(zfoWriteClobber | kSkipNoFile), 0, false, 0, 0,
       psFileDoesntExist, 0, 0},
  };
  for (const Case& c : cases) {
    testsupport::TempDir dir;
    const std::string path = dir.file("data.bin");
    const Bytes old = RandomBytes(size_t(c.local_size), 1);
    if (c.local) {
      WriteFile(path, old);
      SetMtime(path, c.local_time);
    }
    Record r;
    ASSERT_EQ(0, InitZmodemData(r.d));
    r.d.ShowStatus = nullptr;
    r.d.LogFile = nullptr;
    r.d.FileSize = 3000;
    r.d.FileDate = T;
    r.d.HasFileDate = true;
    r.d.RxFileOption = c.option;
    r.d.ConversionOption = c.conversion;
    r.d.ProtocolStatus = psOK;
    ASSERT_EQ(0, r.d.WorkFolder.Open(dir.path()));
    r.d.WorkName = "data.bin";
    ZmodemPrepareWriting(r.d);
    EXPECT_EQ(0, r.d.ErrorCode) << c.name;
    EXPECT_EQ(c.status, r.d.ProtocolStatus) << c.name;
    EXPECT_EQ(c.status == psOK, r.d.FileOpen) << c.name;
    if (!r.d.FileOpen) {
      if (c.local) {
        EXPECT_EQ(old, ReadFile(path)) << c.name;
      }
      continue;
    }
    EXPECT_EQ(c.start, r.d.FilePos) << c.name;
    EXPECT_EQ(c.base, r.d.FileOffsetBase) << c.name;
    // Write the rest of the remote file through the window and close it.
    const Bytes remote = RandomBytes(3000, 2);
    while (r.d.FilePos < 3000) {
      uint32_t n = uint32_t(std::min<int64_t>(1024, 3000 - r.d.FilePos));
      ASSERT_FALSE(DefaultWriteBlock(r.d, remote.data() + r.d.FilePos, n)) << c.name;
      r.d.FilePos += n;
    }
    ZmodemFinishWriting(r.d);
    Bytes want;
    if (c.base > 0) {
      want = old;
      want.insert(want.end(), remote.begin(), remote.end());
    } else if (c.start > 0) {
      want.assign(old.begin(), old.begin() + c.start);
      want.insert(want.end(), remote.begin() + c.start, remote.end());
    } else {
      want = remote;
    }
    EXPECT_EQ(want, ReadFile(path)) << c.name;
    EXPECT_EQ(T, Mtime(path)) << c.name;
  }
}

TEST(ZmodemFileHooks, NeverWritesThroughALink) {
  testsupport::TempDir dir;
  testsupport::TempDir outside;
  WriteFile(outside.file("target"), {1, 2, 3});
  ASSERT_EQ(0, symlink(outside.file("target").c_str(), dir.file("data.bin").c_str()));
  Record r;
  ASSERT_EQ(0, InitZmodemData(r.d));
  r.d.ShowStatus = nullptr;
  r.d.FileSize = 3;
  r.d.RxFileOption = zfoWriteClobber;
  ASSERT_EQ(0, r.d.WorkFolder.Open(dir.path()));
  r.d.WorkName = "data.bin";
  ZmodemPrepareWriting(r.d);
  EXPECT_FALSE(r.d.FileOpen);
  EXPECT_EQ(psCantWriteFile, r.d.ProtocolStatus);
  EXPECT_EQ((Bytes{1, 2, 3}), ReadFile(outside.file("target")));
  // A linked folder on the way down is refused as well.
  ASSERT_EQ(0, symlink(outside.path().c_str(), dir.file("sub").c_str()));
  FolderRef folder;
  ASSERT_EQ(0, folder.Open(dir.path()));
  EXPECT_EQ(1921, folder.Descend("sub", true));
}
