// The sender and the receiver on a pseudo-terminal against scripted peers:
// the frames on the line, block sizes after ZRPOS, windows, the closing
// exchange, refused starts, and the receiver's answers to odd senders.
#include <gtest/gtest.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/temp_home.h"
#include "tests/zmodem/zm_support.h"
#include "tests/zmodem/zm_transfer.h"

using namespace zmtest;
using namespace zmodem;

namespace {

struct Scripted {
  Scripted() : t(pty.slave_path()) {}
  bool Open() { return t.Open(); }
  std::optional<Frame> Next(int ms = 10000) { return r.Next(pty.master(), ms); }
  // The next header (subpackets before it are an error).
  std::optional<Frame> Header(int ms = 10000) {
    auto f = Next(ms);
    if (f && !f->header) {
      ADD_FAILURE() << "subpacket where a header was due";
      return std::nullopt;
    }
    return f;
  }
  void Send(const Bytes& b) { EXPECT_TRUE(pty.Write(b)); }
  // Runs the script on a thread while the main thread serves messages, until
  // the script is done and, with wait_finish, the finish event arrived.
  void Run(const std::function<void()>& script, bool wait_finish = true) {
    std::atomic<bool> done{false};
    std::thread th([&] {
      script();
      done = true;
    });
    EXPECT_TRUE(PumpUntil([&] { return done.load() && (!wait_finish || t.finished); }, 90000));
    th.join();
  }
  PtyPair pty;
  Transfer t;
  FrameReader r;
};

constexpr uint8_t kFlags32 = CANFDX | CANOVIO | CANFC32;

Bytes Zrinit(uint16_t buffer, uint8_t flags) {
  return HexFrameFlags(ZRINIT, uint8_t(buffer), uint8_t(buffer >> 8), 0, flags);
}

std::string Text(const Bytes& b) { return std::string(b.begin(), b.end()); }

}  // namespace

// ---------------------------------------------------------------- sender

TEST(ZmodemSender, ThreeThousandBytesStreamedAsThePeerAsks) {
  Scripted s;
  ASSERT_TRUE(s.Open());
  testsupport::TempDir dir;
  const Bytes data = RandomBytes(3000, 1);
  WriteFile(dir.file("data.bin"), data);
  SetMtime(dir.file("data.bin"), 1600000000);
  s.t.proto().SetFileMask(dir.file("data.bin"));
  s.t.proto().BeginTransmit();
  std::vector<std::string> seen;
  s.Run([&] {
    ASSERT_TRUE(s.r.WaitText(s.pty.master(), "rz\r", 10000));
    auto f = s.Header();
    ASSERT_TRUE(f);
    EXPECT_EQ(ZRQINIT, f->type);
    EXPECT_TRUE(f->hex);
    s.Send(Zrinit(0, kFlags32));
    f = s.Header();
    ASSERT_TRUE(f);
    EXPECT_EQ(ZFILE, f->type);
    EXPECT_FALSE(f->hex);
    EXPECT_TRUE(f->crc32);
    f = s.Next();
    ASSERT_TRUE(f && !f->header);
    EXPECT_EQ(ZCRCW, f->end);
    EXPECT_EQ(std::string("data.bin\0" "3000 ", 14) + OctalText12(1600000000) + '\0',
              Text(f->data));
    s.Send(HexFrame(ZRPOS, 0));
    for (;;) {
      f = s.Next();
      ASSERT_TRUE(f);
      if (f->header) {
        seen.push_back(std::string(f->type == ZDATA ? "ZDATA " : f->type == ZEOF ? "ZEOF " : "? ") +
                       std::to_string(f->pos));
        if (f->type == ZEOF) break;
      } else {
        seen.push_back(std::to_string(f->data.size()) + char(f->end));
      }
    }
    s.Send(Zrinit(0, kFlags32));
    f = s.Header();
    ASSERT_TRUE(f);
    EXPECT_EQ(ZFIN, f->type);
    s.Send(HexFrame(ZFIN, 0));
    EXPECT_TRUE(s.r.WaitText(s.pty.master(), "OO", 10000));
  });
  EXPECT_EQ((std::vector<std::string>{"ZDATA 0", "1024i", "1024i", "952h", "ZEOF 3000"}), seen);
  EXPECT_EQ(0, s.t.final_code);
}

TEST(ZmodemSender, WindowsAndSmallerBlocksAfterZrpos) {
  Scripted s;
  ASSERT_TRUE(s.Open());
  testsupport::TempDir dir;
  const Bytes data = RandomBytes(10000, 2);
  WriteFile(dir.file("data.bin"), data);
  s.t.proto().SetFileMask(dir.file("data.bin"));
  s.t.proto().BeginTransmit();
  std::vector<std::string> seen;
  Bytes assembled(data.size());
  bool quiet_before_ack = false;
  s.Run([&] {
    auto f = s.Header();
    ASSERT_TRUE(f && f->type == ZRQINIT);
    s.Send(Zrinit(2048, kFlags32));
    f = s.Header();
    ASSERT_TRUE(f && f->type == ZFILE);
    f = s.Next();
    ASSERT_TRUE(f && !f->header);
    s.Send(HexFrame(ZRPOS, 0));
    uint32_t pos = 0;
    bool repositioned = false;
    for (;;) {
      f = s.Next();
      ASSERT_TRUE(f);
      if (f->header) {
        seen.push_back((f->type == ZDATA ? "ZDATA " : "ZEOF ") + std::to_string(f->pos));
        pos = f->pos;
        if (f->type == ZEOF) break;
        continue;
      }
      ASSERT_TRUE(f->good);
      ASSERT_LE(pos + f->data.size(), assembled.size());
      std::copy(f->data.begin(), f->data.end(), assembled.begin() + pos);
      pos += uint32_t(f->data.size());
      seen.push_back(std::to_string(f->data.size()) + char(f->end));
      if (f->end == ZCRCW) {
        if (!repositioned) {
          // The sender waits for the acknowledgement of a full window.
          quiet_before_ack = !s.Next(400);
          repositioned = true;
          s.Send(HexFrame(ZRPOS, 1024));
        } else {
          s.Send(HexFrame(ZACK, pos));
        }
      }
    }
    s.Send(Zrinit(2048, kFlags32));
    f = s.Header();
    ASSERT_TRUE(f && f->type == ZFIN);
    s.Send(HexFrame(ZFIN, 0));
  });
  EXPECT_TRUE(quiet_before_ack);
  const std::vector<std::string> head = {"ZDATA 0", "1024i", "1024k",   "ZDATA 1024", "512i",
                                         "512i",    "512i",  "512k",    "ZDATA 3072", "1024i",
                                         "1024k",   "ZDATA 5120"};
  ASSERT_GE(seen.size(), head.size());
  EXPECT_EQ(head, std::vector<std::string>(seen.begin(), seen.begin() + long(head.size())));
  EXPECT_EQ("ZEOF 10000", seen.back());
  EXPECT_TRUE(data == assembled);
  EXPECT_EQ(0, s.t.final_code);
}

TEST(ZmodemSender, PositionsBeyondTheFileAreClamped) {
  Scripted s;
  ASSERT_TRUE(s.Open());
  testsupport::TempDir dir;
  WriteFile(dir.file("a.bin"), RandomBytes(3000, 6));
  s.t.proto().SetFileMask(dir.file("a.bin"));
  s.t.proto().BeginTransmit();
  std::vector<std::string> seen;
  s.Run([&] {
    auto f = s.Header();
    ASSERT_TRUE(f && f->type == ZRQINIT);
    s.Send(Zrinit(0, kFlags32));
    ASSERT_TRUE((f = s.Header()) && f->type == ZFILE);
    ASSERT_TRUE((f = s.Next()) && !f->header);
    s.Send(HexFrame(ZRPOS, 999999));
    for (;;) {
      f = s.Next();
      ASSERT_TRUE(f);
      seen.push_back(f->header ? std::to_string(f->type) + "@" + std::to_string(f->pos)
                               : std::to_string(f->data.size()) + char(f->end));
      if (f->header && f->type == ZEOF) break;
    }
    s.Send(Zrinit(0, kFlags32));
    ASSERT_TRUE((f = s.Header()) && f->type == ZFIN);
    s.Send(HexFrame(ZFIN, 0));
  });
  EXPECT_EQ((std::vector<std::string>{std::to_string(ZDATA) + "@3000", "0h",
                                      std::to_string(ZEOF) + "@3000"}),
            seen);
  EXPECT_EQ(0, s.t.final_code);
}

TEST(ZmodemSender, ClosingExchangeAnsweredOrNot) {
  for (bool answer : {true, false}) {
    SCOPED_TRACE(answer ? "peer answers ZFIN" : "peer stays silent");
    Scripted s;
    ASSERT_TRUE(s.Open());
    s.t.proto().SetFinishWait(18);
    testsupport::TempDir dir;
    WriteFile(dir.file("a.bin"), RandomBytes(10, 3));
    s.t.proto().SetFileMask(dir.file("a.bin"));
    s.t.proto().BeginTransmit();
    bool got_oo = false;
    s.Run([&] {
      auto f = s.Header();
      ASSERT_TRUE(f && f->type == ZRQINIT);
      s.Send(Zrinit(0, kFlags32));
      ASSERT_TRUE((f = s.Header()) && f->type == ZFILE);
      ASSERT_TRUE((f = s.Next()) && !f->header);
      s.Send(HexFrame(ZRPOS, 0));
      do {
        f = s.Next();
        ASSERT_TRUE(f);
      } while (!(f->header && f->type == ZEOF));
      s.Send(Zrinit(0, kFlags32));
      ASSERT_TRUE((f = s.Header()) && f->type == ZFIN);
      if (answer) {
        s.Send(HexFrame(ZFIN, 0));
        got_oo = s.r.WaitText(s.pty.master(), "OO", 10000);
      }
    });
    EXPECT_EQ(answer, got_oo);
    // A receiver that took the file and stays silent at the end still
    // makes a good run.
    EXPECT_EQ(0, s.t.final_code);
  }
}

TEST(ZmodemSender, SkippedFileAndNextOne) {
  Scripted s;
  ASSERT_TRUE(s.Open());
  testsupport::TempDir dir;
  WriteFile(dir.file("a.bin"), RandomBytes(100, 4));
  WriteFile(dir.file("b.bin"), RandomBytes(200, 5));
  s.t.proto().SetFileMask(dir.path() + "/*.bin");
  s.t.proto().BeginTransmit();
  std::vector<std::string> names;
  s.Run([&] {
    auto f = s.Header();
    ASSERT_TRUE(f && f->type == ZRQINIT);
    s.Send(Zrinit(0, kFlags32));
    for (int file = 0; file < 2; ++file) {
      ASSERT_TRUE((f = s.Header()) && f->type == ZFILE);
      ASSERT_TRUE((f = s.Next()) && !f->header);
      names.push_back(Text(f->data).c_str());
      if (file == 0) {
        s.Send(HexFrame(ZSKIP, 0));
        continue;
      }
      s.Send(HexFrame(ZRPOS, 0));
      do {
        f = s.Next();
        ASSERT_TRUE(f);
      } while (!(f->header && f->type == ZEOF));
      s.Send(Zrinit(0, kFlags32));
    }
    ASSERT_TRUE((f = s.Header()) && f->type == ZFIN);
    s.Send(HexFrame(ZFIN, 0));
  });
  EXPECT_EQ((std::vector<std::string>{"a.bin", "b.bin"}), names);
  EXPECT_EQ(0, s.t.final_code);
  EXPECT_EQ((std::vector<uint16_t>{lfTransmitStart, lfTransmitSkip, lfTransmitStart,
                                   lfTransmitOk}),
            s.t.logs);
}

TEST(ZmodemSender, RefusedStarts) {
  // No file matches: the handshake and the closing exchange, then -6003.
  {
    Scripted s;
    ASSERT_TRUE(s.Open());
    testsupport::TempDir dir;
    s.t.proto().SetFileMask(dir.path() + "/*.none");
    s.t.proto().BeginTransmit();
    s.Run([&] {
      auto f = s.Header();
      ASSERT_TRUE(f && f->type == ZRQINIT);
      s.Send(Zrinit(0, kFlags32));
      ASSERT_TRUE((f = s.Header()) && f->type == ZFIN);
      s.Send(HexFrame(ZFIN, 0));
    });
    EXPECT_EQ(ecNoMatchingFiles, s.t.final_code);
  }
  // An output buffer that cannot take the worst escaped block and a header.
  for (uint16_t size : {uint16_t(2000), uint16_t(RequiredOutputBuffer(1024) - 1)}) {
    Scripted s;
    s.t.port().SetOutSize(size);
    ASSERT_TRUE(s.Open());
    testsupport::TempDir dir;
    WriteFile(dir.file("a.bin"), {1});
    s.t.proto().SetFileMask(dir.file("a.bin"));
    s.t.proto().BeginTransmit();
    ASSERT_TRUE(s.t.WaitFinish(10000));
    EXPECT_EQ(ecBufferTooSmall, s.t.final_code) << size;
    EXPECT_FALSE(s.Next(300)) << "nothing goes on the line";
  }
  // A file that positions of 32 bits cannot carry: refused with an error.
  {
    Scripted s;
    ASSERT_TRUE(s.Open());
    testsupport::TempDir dir;
    { WriteFile(dir.file("huge.bin"), {}); }
    ASSERT_EQ(0, truncate(dir.file("huge.bin").c_str(), 0x100000001ll));
    s.t.proto().SetFileMask(dir.file("huge.bin"));
    s.t.proto().BeginTransmit();
    bool cancelled = false;
    s.Run([&] {
      auto f = s.Header();
      ASSERT_TRUE(f && f->type == ZRQINIT);
      s.Send(Zrinit(0, kFlags32));
      f = s.Header();
      cancelled = f && f->type == 0xFF;
    });
    EXPECT_TRUE(cancelled) << "the receiver gets the cancel sequence";
    EXPECT_EQ(ecFileTooLarge, s.t.final_code);
    EXPECT_EQ((std::vector<int>{ecFileTooLarge}), s.t.errors);
  }
}

// ---------------------------------------------------------------- receiver

namespace {

// A scripted sender: offers a file and feeds what the test says.
struct ScriptedSender : Scripted {
  // Announces a file and returns the receiver's answer to it.
  std::optional<Frame> Offer(const std::string& info, uint8_t management = 0) {
    // The receiver asks for a file on its own.
    auto f = Header();
    if (!f || f->type != ZRINIT) {
      ADD_FAILURE() << "no ZRINIT";
      return std::nullopt;
    }
    Send(BinFrameFlags(ZFILE, 0, 0, management, 0, true));
    Send(DataFrame(Bytes(info.begin(), info.end()), ZCRCW, true));
    return Answer();
  }
  // The next header other than a repeated ZRINIT.
  std::optional<Frame> Answer() {
    for (;;) {
      auto f = Header();
      if (!f || f->type != ZRINIT) return f;
    }
  }
  // Sends the whole file from pos in 1024-byte subpackets, then ZEOF.
  void SendData(const Bytes& data, uint32_t pos) {
    Send(BinFrame(ZDATA, pos, true));
    while (pos < data.size()) {
      uint32_t n = uint32_t(std::min<size_t>(1024, data.size() - pos));
      Bytes block(data.begin() + pos, data.begin() + pos + n);
      pos += n;
      Send(DataFrame(block, pos == data.size() ? ZCRCE : ZCRCG, true));
    }
    if (data.size() == pos && data.empty()) Send(DataFrame({}, ZCRCE, true));
    Send(BinFrame(ZEOF, pos, true));
  }
  // The end of a session: ZFIN, the receiver's ZFIN, "OO".
  void Finish() {
    auto f = Header();
    if (f && f->type == ZRINIT) {
      Send(HexFrame(ZFIN, 0));
      f = Header();
    }
    EXPECT_TRUE(f && f->type == ZFIN);
    Send(Bytes{'O', 'O'});
  }
};

std::string Info(const std::string& name, size_t size) {
  return name + '\0' + std::to_string(size) + " 14723456701 100644" + '\0';
}

}  // namespace

TEST(ZmodemReceiver, ResynchronisesOnWrongPositionsAndBadBlocks) {
  ScriptedSender s;
  ASSERT_TRUE(s.Open());
  testsupport::TempDir dst;
  s.t.proto().SetDestinationDirectory(dst.path());
  s.t.proto().BeginReceive();
  const Bytes data = RandomBytes(2500, 7);
  std::vector<std::string> answers;
  s.Run([&] {
    auto f = s.Offer(Info("data.bin", data.size()));
    ASSERT_TRUE(f && f->type == ZRPOS);
    EXPECT_EQ(0u, f->pos);
    // A ZEOF right after the receiver's ZRPOS is dropped.
    s.Send(BinFrame(ZEOF, 0, true));
    // A ZDATA at a position the receiver does not have: ZRPOS with its own.
    s.Send(BinFrame(ZDATA, 100, true));
    f = s.Header();
    ASSERT_TRUE(f);
    answers.push_back(std::to_string(f->type) + "@" + std::to_string(f->pos));
    // A block longer than the block size: an error, and ZRPOS again.
    s.Send(BinFrame(ZDATA, 0, true));
    s.Send(DataFrame(RandomBytes(1025, 8), ZCRCG, true));
    f = s.Header();
    ASSERT_TRUE(f);
    answers.push_back(std::to_string(f->type) + "@" + std::to_string(f->pos));
    // A good first block, then one with a bad check: ZRPOS at 1024.
    s.Send(BinFrame(ZDATA, 0, true));
    s.Send(DataFrame(Bytes(data.begin(), data.begin() + 1024), ZCRCG, true));
    s.Send(DataFrame(Bytes(data.begin() + 1024, data.begin() + 2048), ZCRCG, true, true));
    f = s.Header();
    ASSERT_TRUE(f);
    answers.push_back(std::to_string(f->type) + "@" + std::to_string(f->pos));
    s.SendData(data, 1024);
    s.Finish();
  });
  const std::string zrpos = std::to_string(ZRPOS);
  EXPECT_EQ((std::vector<std::string>{zrpos + "@0", zrpos + "@0", zrpos + "@1024"}), answers);
  EXPECT_EQ(0, s.t.final_code);
  EXPECT_TRUE(data == ReadFile(dst.file("data.bin")));
  EXPECT_EQ(014723456701, Mtime(dst.file("data.bin")));
}

TEST(ZmodemReceiver, NamesFromThePeerStayInTheDestination) {
  struct Case {
    std::string sent;
    bool honor;
    std::string stored;  // empty: refused with ZSKIP
  };
  const std::vector<Case> cases = {
      {"../../x.bin", false, "x.bin"},
      {"dir\\sub/a.txt", false, "a.txt"},
      {"sub/dir/a.txt", true, "sub/dir/a.txt"},
      {"/etc/a.txt", true, "etc/a.txt"},
      {"../a.txt", true, ""},
      {"dir/", false, ""},
      {"..", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sent);
    ScriptedSender s;
    ASSERT_TRUE(s.Open());
    testsupport::TempDir dst;
    s.t.proto().SetDestinationDirectory(dst.path());
    s.t.proto().SetHonorDirectory(c.honor);
    s.t.proto().BeginReceive();
    const Bytes data = RandomBytes(100, 9);
    s.Run([&] {
      auto f = s.Offer(Info(c.sent, data.size()));
      ASSERT_TRUE(f);
      if (c.stored.empty()) {
        EXPECT_EQ(ZSKIP, f->type);
        s.Send(HexFrame(ZFIN, 0));
        f = s.Header();
        EXPECT_TRUE(f && f->type == ZFIN);
        s.Send(Bytes{'O', 'O'});
        return;
      }
      ASSERT_EQ(ZRPOS, f->type);
      s.SendData(data, 0);
      s.Finish();
    });
    EXPECT_EQ(0, s.t.final_code);
    if (!c.stored.empty()) {
      EXPECT_TRUE(data == ReadFile(dst.file(c.stored)));
    }
    // Nothing was written outside the destination.
    EXPECT_FALSE(FileExists(dst.path() + "/../x.bin"));
    EXPECT_FALSE(FileExists(dst.path() + "/../a.txt"));
  }
}

TEST(ZmodemReceiver, OverLongNamesAreAnError) {
  ScriptedSender s;
  ASSERT_TRUE(s.Open());
  testsupport::TempDir dst;
  s.t.proto().SetDestinationDirectory(dst.path());
  s.t.proto().BeginReceive();
  bool cancelled = false;
  s.Run([&] {
    auto f = s.Offer(Info(std::string(300, 'n'), 10));
    cancelled = f && f->type == 0xFF;
  });
  EXPECT_TRUE(cancelled);
  EXPECT_EQ(ecNameTooLong, s.t.final_code);
}

TEST(ZmodemReceiver, AcceptEventRenamesOrRefuses) {
  for (bool accept : {true, false}) {
    SCOPED_TRACE(accept ? "renamed" : "refused");
    ScriptedSender s;
    ASSERT_TRUE(s.Open());
    testsupport::TempDir dst;
    s.t.proto().SetDestinationDirectory(dst.path());
    s.t.proto().OnProtocolAccept = [&](TLinkCustomProtocol*, bool& ok, std::string& name) {
      EXPECT_EQ(dst.file("offered.bin"), name);
      ok = accept;
      name = dst.file("renamed.bin");
    };
    s.t.proto().BeginReceive();
    const Bytes data = RandomBytes(300, 10);
    s.Run([&] {
      auto f = s.Offer(Info("offered.bin", data.size()));
      ASSERT_TRUE(f);
      if (!accept) {
        EXPECT_EQ(ZSKIP, f->type);
        s.Send(HexFrame(ZFIN, 0));
        EXPECT_TRUE((f = s.Header()) && f->type == ZFIN);
        s.Send(Bytes{'O', 'O'});
        return;
      }
      ASSERT_EQ(ZRPOS, f->type);
      s.SendData(data, 0);
      s.Finish();
    });
    EXPECT_EQ(0, s.t.final_code);
    EXPECT_FALSE(FileExists(dst.file("offered.bin")));
    EXPECT_EQ(accept, FileExists(dst.file("renamed.bin")));
    if (accept) {
      EXPECT_TRUE(data == ReadFile(dst.file("renamed.bin")));
    }
    EXPECT_EQ(accept ? lfReceiveOk : lfReceiveSkip, s.t.logs.back());
  }
}

TEST(ZmodemReceiver, FreeSpaceCommandsAndAttention) {
  ScriptedSender s;
  ASSERT_TRUE(s.Open());
  testsupport::TempDir dst;
  s.t.proto().SetDestinationDirectory(dst.path());
  s.t.proto().BeginReceive();
  uint32_t free_reported = 0;
  bool nak = false;
  std::string before_zrpos;
  const Bytes data = RandomBytes(2048, 11);
  s.Run([&] {
    auto f = s.Header();
    ASSERT_TRUE(f && f->type == ZRINIT);
    EXPECT_EQ(kReceiverFlags, f->zp[3]);
    s.Send(HexFrame(ZFREECNT, 0));
    f = s.Answer();
    ASSERT_TRUE(f && f->type == ZACK);
    free_reported = f->pos;
    s.Send(HexFrame(ZCOMMAND, 0));
    s.Send(DataFrame(Bytes{'t', 'o', 'u', 'c', 'h', ' ', 'x', 0}, ZCRCW, false));
    f = s.Answer();
    nak = f && f->type == ZNAK;
    // A long attention first, then a short one: only "AT" is kept.
    s.Send(HexFrame(ZSINIT, 0));
    s.Send(DataFrame(Bytes(40, 'X'), ZCRCW, false));
    ASSERT_TRUE((f = s.Answer()) && f->type == ZACK);
    s.Send(HexFrame(ZSINIT, 0));
    s.Send(DataFrame(Bytes{'A', 'T', 0}, ZCRCW, false));
    ASSERT_TRUE((f = s.Answer()) && f->type == ZACK);
    s.Send(BinFrameFlags(ZFILE, 0, 0, 0, 0, true));
    const std::string info = Info("data.bin", data.size());
    s.Send(DataFrame(Bytes(info.begin(), info.end()), ZCRCW, true));
    ASSERT_TRUE((f = s.Answer()) && f->type == ZRPOS);
    s.r.Loose().clear();
    s.Send(BinFrame(ZDATA, 0, true));
    s.Send(DataFrame(Bytes(data.begin(), data.begin() + 1024), ZCRCG, true, true));
    f = s.Answer();
    ASSERT_TRUE(f && f->type == ZRPOS);
    // What came between the two ZRPOS headers, without the ends of
    // hexadecimal headers.
    for (uint8_t b : s.r.Loose())
      if (b != 0x0D && b != 0x8A && b != 0x11) before_zrpos.push_back(char(b));
    s.SendData(data, 0);
    s.Finish();
  });
  struct statvfs vs {};
  ASSERT_EQ(0, statvfs(".", &vs));
  const uint64_t free_now = uint64_t(vs.f_bavail) * vs.f_frsize;
  const uint64_t expected = std::min<uint64_t>(free_now, 0xFFFFFFFFull);
  // Saturated, not the low 32 bits; the disk may move a little meanwhile.
  if (free_now > 0xFFFFFFFFull) {
    EXPECT_EQ(0xFFFFFFFFu, free_reported);
  } else {
    EXPECT_NEAR(double(expected), double(free_reported), 64.0 * 1024 * 1024);
  }
  EXPECT_TRUE(nak);
  EXPECT_FALSE(FileExists("x"));
  EXPECT_EQ("AT", before_zrpos);
  EXPECT_EQ(0, s.t.final_code);
  EXPECT_TRUE(data == ReadFile(dst.file("data.bin")));
}
