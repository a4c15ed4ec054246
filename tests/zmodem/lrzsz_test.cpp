// End to end against lrzsz's sz and rz over socat pseudo-terminal pairs:
// files of every kind both ways, escaped control bytes, the receiver's
// file-management options against existing files, cancels from every side,
// and recovery from a corrupted byte.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <unistd.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/temp_home.h"
#include "tests/zmodem/zm_support.h"
#include "tests/zmodem/zm_transfer.h"

using namespace zmtest;
using namespace zmodem;

namespace {

constexpr int kLong = 120000;

#define REQUIRE_PEERS()                                                         \
  do {                                                                          \
    if (!HaveProgram("sz") || !HaveProgram("rz") || !HaveProgram("socat"))      \
      GTEST_SKIP() << "needs sz and rz (lrzsz) and socat";                      \
  } while (0)

void WriteAll(const testsupport::TempDir& dir, const std::map<std::string, Bytes>& files) {
  for (const auto& [name, data] : files) WriteFile(dir.file(name), data);
}

void ExpectSame(const testsupport::TempDir& dir, const std::map<std::string, Bytes>& files) {
  for (const auto& [name, data] : files) {
    ASSERT_TRUE(FileExists(dir.file(name))) << name;
    Bytes got = ReadFile(dir.file(name));
    EXPECT_EQ(data.size(), got.size()) << name;
    EXPECT_TRUE(data == got) << name << " differs";
  }
}

struct Link {
  Link() : transfer(pair.a()) {}
  SocatPair pair;
  Transfer transfer;
};

}  // namespace

class SendToRz : public ::testing::TestWithParam<std::vector<std::string>> {};

TEST_P(SendToRz, EveryKindOfFileArrivesWhole) {
  REQUIRE_PEERS();
  Link link;
  ASSERT_TRUE(link.pair.ok());
  std::string why;
  ASSERT_TRUE(link.transfer.Open(&why)) << why;
  testsupport::TempDir src, dst;
  const auto files = SampleFiles();
  WriteAll(src, files);
  SetMtime(src.file("three.txt"), 1600000000);

  std::vector<std::string> argv = {"rz"};
  for (const std::string& a : GetParam()) argv.push_back(a);
  Peer rz(argv, link.pair.b(), dst.path());
  ASSERT_TRUE(rz.started());
  TLinkProtocol& p = link.transfer.proto();
  p.SetFileMask(src.path() + "/*");
  p.BeginTransmit();
  ASSERT_TRUE(link.transfer.WaitFinish(kLong));
  EXPECT_EQ(0, link.transfer.final_code);
  EXPECT_FALSE(p.IsRunning());
  ASSERT_TRUE(rz.Wait(30000));
  EXPECT_TRUE(rz.exited_ok()) << rz.Log();
  ExpectSame(dst, files);
  // The date went over as UTC and was set by rz.
  EXPECT_EQ(1600000000, Mtime(dst.file("three.txt")));
  // Status reports open and close one bracket.
  ASSERT_FALSE(link.transfer.status_options.empty());
  EXPECT_EQ(soFirst, link.transfer.status_options.front());
  EXPECT_EQ(soLast, link.transfer.status_options.back());
  EXPECT_EQ(1, link.transfer.finishes);
}

INSTANTIATE_TEST_SUITE_P(Lrzsz, SendToRz,
                         ::testing::Values(std::vector<std::string>{},
                                           std::vector<std::string>{"-e"}));

class ReceiveFromSz : public ::testing::TestWithParam<std::vector<std::string>> {};

TEST_P(ReceiveFromSz, EveryKindOfFileArrivesWhole) {
  REQUIRE_PEERS();
  Link link;
  ASSERT_TRUE(link.pair.ok());
  std::string why;
  ASSERT_TRUE(link.transfer.Open(&why)) << why;
  testsupport::TempDir src, dst;
  const auto files = SampleFiles();
  WriteAll(src, files);
  SetMtime(src.file("three.txt"), 1600000000);

  TLinkProtocol& p = link.transfer.proto();
  const std::vector<std::string>& extra = GetParam();
  if (std::find(extra.begin(), extra.end(), "--start-8k") != extra.end()) p.SetZmodem8K(true);
  p.SetDestinationDirectory(dst.path());
  p.BeginReceive();
  std::vector<std::string> argv = {"sz"};
  for (const std::string& a : extra) argv.push_back(a);
  for (const auto& [name, data] : files) argv.push_back(name);
  Peer sz(argv, link.pair.b(), src.path());
  ASSERT_TRUE(sz.started());
  ASSERT_TRUE(link.transfer.WaitFinish(kLong));
  EXPECT_EQ(0, link.transfer.final_code);
  ASSERT_TRUE(sz.Wait(30000));
  EXPECT_TRUE(sz.exited_ok()) << sz.Log();
  ExpectSame(dst, files);
  EXPECT_EQ(1600000000, Mtime(dst.file("three.txt")));
  EXPECT_EQ(files.size(), link.transfer.offered.size());
  // Each file logged as started and received.
  int received = 0;
  for (uint16_t l : link.transfer.logs) received += l == lfReceiveOk;
  EXPECT_EQ(int(files.size()), received);
}

INSTANTIATE_TEST_SUITE_P(Lrzsz, ReceiveFromSz,
                         ::testing::Values(std::vector<std::string>{},
                                           std::vector<std::string>{"-e"},
                                           std::vector<std::string>{"--start-8k"}));

// ---------------------------------------------------------------- file management

namespace {

struct ManagementCase {
  const char* name;
  std::vector<std::string> sz_options;
  bool local_exists;
  enum Local { Old, ShortPrefix, SameSizeOther } local = Old;
  int64_t local_time;  // relative to the remote file's time
  bool override_option = false;
  TZmodemFileOptions our_option = zfoWriteNewer;
  bool skip_no_file = false;
  enum Want { KeepOld, Remote, Appended, Resumed, Missing } want;
};

}  // namespace

TEST(LrzszManagement, ReceivingAgainstFilesThatExist) {
  REQUIRE_PEERS();
  Link link;
  ASSERT_TRUE(link.pair.ok());
  std::string why;
  ASSERT_TRUE(link.transfer.Open(&why)) << why;
  const int64_t R = 1650000000;
  const Bytes remote = RandomBytes(3000, 21);
  const Bytes old = RandomBytes(2000, 22);
  const Bytes prefix = RandomBytes(1200, 23);
  const Bytes same_size = RandomBytes(3000, 24);
  using M = ManagementCase;
  const std::vector<M> cases = {
      {"sender names no option: protected", {}, true, M::Old, -100, false, zfoWriteNewer, false,
       M::KeepOld},
      {"-y overwrites", {"-y"}, true, M::Old, +100, false, zfoWriteNewer, false, M::Remote},
      {"-p protects", {"-p"}, true, M::Old, -100, false, zfoWriteNewer, false, M::KeepOld},
      {"-+ appends", {"-+"}, true, M::Old, 0, false, zfoWriteNewer, false, M::Appended},
      {"-n, remote newer", {"-n"}, true, M::Old, -100, false, zfoWriteNewer, false, M::Remote},
      {"-n, local newer", {"-n"}, true, M::Old, +100, false, zfoWriteNewer, false, M::KeepOld},
      {"-N, local newer but shorter", {"-N"}, true, M::Old, +100, false, zfoWriteNewer, false,
       M::Remote},
      {"-r resumes a shorter file", {"-r"}, true, M::ShortPrefix, 0, false, zfoWriteNewer, false,
       M::Resumed},
      {"override: different, same size and time", {"-y"}, true, M::SameSizeOther, 0, true,
       zfoWriteDifferent, false, M::KeepOld},
      {"override: clobber against -p", {"-p"}, true, M::Old, +100, true, zfoWriteClobber, false,
       M::Remote},
      {"-Y skips a missing file", {"-Y"}, false, M::Old, 0, false, zfoWriteNewer, false,
       M::Missing},
      {"override: skip a missing file", {"-y"}, false, M::Old, 0, true, zfoWriteClobber, true,
       M::Missing},
      {"a missing file is written", {}, false, M::Old, 0, false, zfoWriteNewer, false, M::Remote},
  };
  for (const M& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::TempDir src, dst;
    WriteFile(src.file("data.bin"), remote);
    SetMtime(src.file("data.bin"), R);
    const Bytes& local = c.local == M::Old ? old : c.local == M::ShortPrefix ? prefix : same_size;
    if (c.local_exists) {
      WriteFile(dst.file("data.bin"), local);
      SetMtime(dst.file("data.bin"), R + c.local_time);
    }
    Transfer& t = link.transfer;
    t.finished = false;
    TLinkProtocol& p = t.proto();
    p.SetZmodemOptionOverride(c.override_option);
    p.SetZmodemFileOption(c.our_option);
    p.SetZmodemSkipNoFile(c.skip_no_file);
    p.SetDestinationDirectory(dst.path());
    p.BeginReceive();
    std::vector<std::string> argv = {"sz"};
    for (const std::string& o : c.sz_options) argv.push_back(o);
    argv.push_back("data.bin");
    Peer sz(argv, link.pair.b(), src.path());
    ASSERT_TRUE(t.WaitFinish(kLong));
    EXPECT_EQ(0, t.final_code);
    ASSERT_TRUE(sz.Wait(30000));
    EXPECT_TRUE(sz.exited_ok()) << sz.Log();
    Bytes want;
    switch (c.want) {
      case M::KeepOld: want = local; break;
      case M::Remote: want = remote; break;
      case M::Appended:
        want = local;
        want.insert(want.end(), remote.begin(), remote.end());
        break;
      case M::Resumed:
        want = local;
        want.insert(want.end(), remote.begin() + long(local.size()), remote.end());
        break;
      case M::Missing: break;
    }
    if (c.want == M::Missing) {
      EXPECT_FALSE(FileExists(dst.file("data.bin")));
    } else {
      EXPECT_TRUE(want == ReadFile(dst.file("data.bin")));
    }
    if (c.want == M::Remote) {
      EXPECT_EQ(R, Mtime(dst.file("data.bin")));
    }
  }

}

// ---------------------------------------------------------------- cancels

namespace {

// A file big enough that a transfer is still running when the test acts.
const Bytes& BigFile() {
  static const Bytes big = RandomBytes(24 << 20, 31);
  return big;
}

}  // namespace

TEST(LrzszCancel, AbortTransferEndsBothSides) {
  REQUIRE_PEERS();
  for (bool sending : {true, false}) {
    for (bool from_status_event : {true, false}) {
      SCOPED_TRACE(std::string(sending ? "sending" : "receiving") +
                   (from_status_event ? ", from a status event" : ", from the main loop"));
      Link link;
      ASSERT_TRUE(link.pair.ok());
      ASSERT_TRUE(link.transfer.Open());
      testsupport::TempDir src, dst;
      WriteFile(src.file("big.bin"), BigFile());
      SetMtime(src.file("big.bin"), 1500000000);
      TLinkProtocol& p = link.transfer.proto();
      bool asked = false;
      // Status events every tick: a fast line could otherwise carry the
      // whole file before the first one.
      p.SetStatusInterval(1);
      if (from_status_event) {
        p.OnProtocolStatus = [&](TLinkCustomProtocol* cp, uint16_t) {
          if (!asked && cp->BytesTransferred() > 65536) {
            asked = true;
            cp->AbortTransfer();
          }
        };
      }
      std::unique_ptr<Peer> peer;
      if (sending) {
        peer = std::make_unique<Peer>(std::vector<std::string>{"rz"}, link.pair.b(), dst.path());
        p.SetFileMask(src.file("big.bin"));
        p.BeginTransmit();
      } else {
        p.SetDestinationDirectory(dst.path());
        p.BeginReceive();
        peer = std::make_unique<Peer>(std::vector<std::string>{"sz", "big.bin"}, link.pair.b(),
                                      src.path());
      }
      if (!from_status_event) {
        ASSERT_TRUE(PumpUntil([&] { return p.BytesTransferred() > 65536 || link.transfer.finished; },
                              kLong));
        p.AbortTransfer();
      }
      ASSERT_TRUE(link.transfer.WaitFinish(kLong));
      EXPECT_EQ(ecCancelRequested, link.transfer.final_code);
      EXPECT_FALSE(p.IsRunning());
      // The peer saw the cancel sequence and gave up.
      ASSERT_TRUE(peer->Wait(60000));
      EXPECT_FALSE(peer->exited_ok());
      EXPECT_EQ(1, link.transfer.finishes);
      if (!sending) {
        // What arrived before the cancel stayed in the file.
        Bytes part = ReadFile(dst.file("big.bin"));
        EXPECT_GT(part.size(), 0u);
        EXPECT_LT(part.size(), BigFile().size());
        EXPECT_TRUE(std::equal(part.begin(), part.end(), BigFile().begin()));
        // A file cut short does not get the sender's date.
        EXPECT_NE(1500000000, Mtime(dst.file("big.bin")));
      }
    }
  }
}

TEST(LrzszCancel, KillingThePeerEndsTheRun) {
  REQUIRE_PEERS();
  for (bool sending : {true, false}) {
    SCOPED_TRACE(sending ? "sending" : "receiving");
    Link link;
    ASSERT_TRUE(link.pair.ok());
    ASSERT_TRUE(link.transfer.Open());
    testsupport::TempDir src, dst;
    WriteFile(src.file("big.bin"), BigFile());
    TLinkProtocol& p = link.transfer.proto();
    p.SetHandshakeWait(36);
    p.SetHandshakeRetry(3);
    p.SetTransmitTimeout(36);
    std::unique_ptr<Peer> peer;
    if (sending) {
      peer = std::make_unique<Peer>(std::vector<std::string>{"rz"}, link.pair.b(), dst.path());
      p.SetFileMask(src.file("big.bin"));
      p.BeginTransmit();
    } else {
      p.SetDestinationDirectory(dst.path());
      p.BeginReceive();
      peer = std::make_unique<Peer>(std::vector<std::string>{"sz", "big.bin"}, link.pair.b(),
                                    src.path());
    }
    ASSERT_TRUE(PumpUntil([&] { return p.BytesTransferred() > 65536; }, kLong));
    peer->Kill();
    ASSERT_TRUE(link.transfer.WaitFinish(kLong));
    EXPECT_NE(0, link.transfer.final_code);
    EXPECT_FALSE(p.IsRunning());
    EXPECT_EQ(1, link.transfer.finishes);
  }
}

TEST(LrzszCancel, ClosingThePortFinishesWithCancel) {
  REQUIRE_PEERS();
  struct Case {
    bool sending;
    bool from_status_event;
    bool peer;
  };
  for (const Case& c : std::vector<Case>{{true, false, true},
                                         {true, true, true},
                                         {false, false, true},
                                         {false, true, true},
                                         {false, false, false}}) {
    SCOPED_TRACE(std::string(c.sending ? "sending" : "receiving") +
                 (c.from_status_event ? ", closed from a status event" : "") +
                 (c.peer ? "" : ", no peer"));
    Link link;
    ASSERT_TRUE(link.pair.ok());
    ASSERT_TRUE(link.transfer.Open());
    testsupport::TempDir src, dst;
    WriteFile(src.file("big.bin"), BigFile());
    TLinkProtocol& p = link.transfer.proto();
    ports::TLinkCustomComPort& port = link.transfer.port();
    bool closed = false;
    p.SetStatusInterval(1);  // a status event before the whole file is through
    if (c.from_status_event) {
      p.OnProtocolStatus = [&](TLinkCustomProtocol* cp, uint16_t) {
        if (!closed && cp->BytesTransferred() > 65536) {
          closed = true;
          port.SetOpen(false);
        }
      };
    }
    std::unique_ptr<Peer> peer;
    if (c.sending) {
      if (c.peer)
        peer = std::make_unique<Peer>(std::vector<std::string>{"rz"}, link.pair.b(), dst.path());
      p.SetFileMask(src.file("big.bin"));
      p.BeginTransmit();
    } else {
      p.SetDestinationDirectory(dst.path());
      p.BeginReceive();
      if (c.peer)
        peer = std::make_unique<Peer>(std::vector<std::string>{"sz", "big.bin"}, link.pair.b(),
                                      src.path());
    }
    if (!c.from_status_event) {
      if (c.peer) {
        ASSERT_TRUE(PumpUntil([&] { return p.BytesTransferred() > 65536; }, kLong));
      } else {
        PumpFor(300);
      }
      port.SetOpen(false);
    }
    ASSERT_TRUE(link.transfer.WaitFinish(kLong));
    EXPECT_EQ(ecCancelRequested, link.transfer.final_code);
    EXPECT_FALSE(p.IsRunning());
    PumpFor(200);
    EXPECT_EQ(1, link.transfer.finishes);
    EXPECT_FALSE(port.Open());
    // The component takes a new transfer once the port is back.
    if (peer) peer->Kill();
    ASSERT_TRUE(link.transfer.Open());
    link.transfer.finished = false;
    p.OnProtocolStatus = nullptr;
    testsupport::TempDir again;
    WriteFile(src.file("small.bin"), RandomBytes(5000, 5));
    Peer sz({"sz", "small.bin"}, link.pair.b(), src.path());
    p.SetDestinationDirectory(again.path());
    p.BeginReceive();
    ASSERT_TRUE(link.transfer.WaitFinish(kLong));
    EXPECT_EQ(0, link.transfer.final_code);
    EXPECT_TRUE(RandomBytes(5000, 5) == ReadFile(again.file("small.bin")));
  }
}

// ---------------------------------------------------------------- recovery

TEST(LrzszRecovery, AFlippedByteIsResentAfterZrpos) {
  REQUIRE_PEERS();
  for (bool sending : {true, false}) {
    SCOPED_TRACE(sending ? "sending" : "receiving");
    SocatPair ours, theirs;
    ASSERT_TRUE(ours.ok());
    ASSERT_TRUE(theirs.ok());
    // Our port on ours.a; the relay joins ours.b and theirs.a; the peer on theirs.b.
    Relay relay(ours.b(), theirs.a(), sending ? 300000 : -1, sending ? -1 : 300000);
    ASSERT_TRUE(relay.ok());
    Transfer t(ours.a());
    ASSERT_TRUE(t.Open());
    testsupport::TempDir src, dst;
    const Bytes data = RandomBytes(1 << 20, 41);
    WriteFile(src.file("data.bin"), data);
    TLinkProtocol& p = t.proto();
    std::unique_ptr<Peer> peer;
    if (sending) {
      peer = std::make_unique<Peer>(std::vector<std::string>{"rz"}, theirs.b(), dst.path());
      p.SetFileMask(src.file("data.bin"));
      p.BeginTransmit();
    } else {
      p.SetDestinationDirectory(dst.path());
      p.BeginReceive();
      peer = std::make_unique<Peer>(std::vector<std::string>{"sz", "data.bin"}, theirs.b(),
                                    src.path());
    }
    ASSERT_TRUE(t.WaitFinish(kLong));
    EXPECT_EQ(0, t.final_code);
    ASSERT_TRUE(peer->Wait(30000));
    EXPECT_TRUE(peer->exited_ok()) << peer->Log();
    EXPECT_EQ(1, relay.flips());
    EXPECT_TRUE(data == ReadFile(dst.file("data.bin")));
    // The bad block was seen and the data sent again from its position.
    EXPECT_GE(p.TotalErrors(), 1u);
  }
}

// ---------------------------------------------------------------- names and links

namespace {

struct Entry {
  int64_t size;
  int64_t ctime_ns;
  int64_t mtime_ns;
  uint64_t links;
  Bytes data;
  // The status-change time moves with the link count alone when the
  // destination's link to a file is replaced; contents and times stay.
  bool SameAs(const Entry& o) const {
    return size == o.size && mtime_ns == o.mtime_ns && data == o.data &&
           (links != o.links || ctime_ns == o.ctime_ns);
  }
};

// Every entry beneath root except the destination, by path, without following
// links: size, status-change time and contents of each file.
std::map<std::string, Entry> Snapshot(const std::string& root, const std::string& skip) {
  std::map<std::string, Entry> out;
  namespace fs = std::filesystem;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    const std::string p = it->path().string();
    if (p == skip) {
      it.disable_recursion_pending();
      continue;
    }
    // The peer's own log beside its folder is not part of the fixture.
    if (it->path().extension() == ".log" && it->path().filename().string().rfind("sz-", 0) == 0)
      continue;
    struct stat st {};
    if (lstat(p.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      out[p] = Entry{0, 0, 0, 0, {}};  // a new entry in a folder shows as a new path
      continue;
    }
    Entry e{int64_t(st.st_size), int64_t(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec,
            int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec, uint64_t(st.st_nlink),
            {}};
    if (S_ISREG(st.st_mode)) e.data = ReadFile(p);
    out[p] = e;
  }
  return out;
}

struct NameCase {
  const char* name;
  std::vector<std::string> sz_args;  // run in root/src/deep
  const char* in_dst;                 // what stands in the destination first: "symlink",
                                      // "hard", "dangling" or ""
  const char* dst_name;               // the destination entry for in_dst
  bool lands;                         // the new bytes arrive under dst_name
};

}  // namespace

TEST(LrzszNames, NothingOutsideTheDestinationChanges) {
  REQUIRE_PEERS();
  Link link;
  ASSERT_TRUE(link.pair.ok());
  std::string why;
  ASSERT_TRUE(link.transfer.Open(&why)) << why;
  const Bytes fresh = RandomBytes(1500, 41);
  const Bytes kept = RandomBytes(700, 42);
  const std::vector<NameCase> cases = {
      {"a parent name", {"-f", "../x.txt"}, "", "", false},
      {"an absolute name", {"-f", "@ABS@"}, "", "", false},
      {"a backslash parent name", {"-f", "..\\x.txt"}, "", "", false},
      {"a backslash absolute name", {"-f", "\\tmp\\x.txt"}, "", "", false},
      {"a symlink in the file's place", {"-y", "t.txt"}, "symlink", "t.txt", false},
      {"a hard link in the file's place", {"-y", "t.txt"}, "hard", "t.txt", true},
      {"a dangling symlink in the file's place", {"-y", "t.txt"}, "dangling", "t.txt", false},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::TempDir root;
    for (const char* d : {"src", "src/deep", "outside", "dst"})
      ASSERT_EQ(0, mkdir(root.file(d).c_str(), 0755));
    const std::string dst = root.file("dst");
    WriteFile(root.file("x.txt"), kept);
    WriteFile(root.file("src/x.txt"), fresh);
    WriteFile(root.file("src/deep/t.txt"), fresh);
    WriteFile(root.file("src/deep/..\\x.txt"), fresh);
    WriteFile(root.file("src/deep/\\tmp\\x.txt"), fresh);
    WriteFile(root.file("outside/t.txt"), kept);
    const std::string inside = dst + "/" + c.dst_name;
    const std::string kind = c.in_dst;
    if (kind == "symlink") {
      ASSERT_EQ(0, symlink(root.file("outside/t.txt").c_str(), inside.c_str()));
    } else if (kind == "hard") {
      ASSERT_EQ(0, ::link(root.file("outside/t.txt").c_str(), inside.c_str()));
    } else if (kind == "dangling") {
      ASSERT_EQ(0, symlink(root.file("outside/none.txt").c_str(), inside.c_str()));
    }
    std::vector<std::string> argv = {"sz"};
    for (std::string a : c.sz_args) argv.push_back(a == "@ABS@" ? root.file("src/x.txt") : a);
    const auto before = Snapshot(root.path(), dst);

    Transfer& t = link.transfer;
    t.finished = false;
    TLinkProtocol& p = t.proto();
    p.SetDestinationDirectory(dst);
    p.BeginReceive();
    Peer sz(argv, link.pair.b(), root.file("src/deep"));
    ASSERT_TRUE(t.WaitFinish(kLong));
    ASSERT_TRUE(sz.Wait(30000));

    const auto after = Snapshot(root.path(), dst);
    EXPECT_EQ(before.size(), after.size());
    for (const auto& [path, e] : before) {
      auto it = after.find(path);
      ASSERT_NE(it, after.end()) << path << " vanished";
      EXPECT_TRUE(e.SameAs(it->second)) << path << " changed";
    }
    for (const auto& [path, e] : after) EXPECT_TRUE(before.count(path)) << path << " appeared";
    if (c.lands) {
      struct stat st {};
      ASSERT_EQ(0, lstat(inside.c_str(), &st));
      EXPECT_TRUE(S_ISREG(st.st_mode));
      EXPECT_EQ(1u, st.st_nlink);
      EXPECT_TRUE(fresh == ReadFile(inside));
    }
    // No temporary file is left behind.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dst))
      EXPECT_EQ(std::string::npos, entry.path().filename().string().find(".part"))
          << entry.path();
  }
}
