// The TFTP server against real clients (atftp, tftp-hpa) and scripted peers.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "netsvc/net_trivial_ftp_server.h"
#include "platform/msg/message.h"
#include "tests/netsvc/tftp_peers.h"
#include "tests/netsvc/tftp_server_fixture.h"
#include "tests/support/temp_home.h"

using namespace netsvc;
using namespace nettest;

namespace {

const std::string kAtftp = "/usr/bin/atftp";
const std::string kTftpHpa = "/usr/bin/tftp";
constexpr int kWait = 60000;

struct Completion {
  bool success;
  TPeerInfo peer;
  bool write;
  bool had_stream;
};

// A server on a free port of 127.0.0.1 whose handlers serve the files of one
// folder, as the server page would: names with a folder part are refused,
// reads are opened by the server itself, writes go to a stream the handler
// supplies and gets back on completion.
class ServerTest : public TftpServerFixture {
 protected:
  void SetUp() override {
    TftpServerFixture::SetUp();
    server_->OnReadFile = [this](TNetTrivialFTPServer*, std::string& name, const TPeerInfo&,
                                 bool& grant, TStream*&, bool&) {
      grant = allowed(name);
      name = root_.file(name);
    };
    server_->OnWriteFile = [this](TNetTrivialFTPServer*, std::string& name, const TPeerInfo&,
                                  bool& grant, TStream*& stream, bool& free_on_complete) {
      grant = allowed(name);
      if (!grant) return;
      stream = new TFileStream(root_.file(name), fmCreate);
      free_on_complete = false;
    };
    server_->OnTransferComplete = [this](TNetTrivialFTPServer*, bool success,
                                         const TPeerInfo& peer, TStream* stream, bool write) {
      completions_.push_back({success, peer, write, stream != nullptr});
      delete stream;
    };
    Start();
  }

  static bool allowed(const std::string& name) {
    return name.find('/') == std::string::npos && name != "refuse.bin";
  }

  bool wait_completions(size_t n) {
    return plat::pump_while([&] { return completions_.size() < n; }, kWait);
  }

  // Waits for the next packet from the server, passing over repeats of skip.
  std::optional<Bytes> next(ScriptedPeer& peer, Ipv4Endpoint* from = nullptr,
                            const Bytes* skip = nullptr) {
    for (;;) {
      auto p = peer.receive(10000, from);
      if (!p || !skip || *p != *skip) return p;
    }
  }

  testsupport::TempDir work_;
  std::vector<Completion> completions_;
};

struct ClientKind {
  const char* label;
  bool hpa;           // tftp-hpa's client, else atftp
  int block_size;     // 0: no option
};

const ClientKind kClients[] = {
    {"atftp", false, 0},
    {"atftp blksize 1500", false, 1500},
    {"tftp-hpa", true, 0},
};

std::vector<std::string> client_argv(const ClientKind& c, bool get, const std::string& remote,
                                     const std::string& local, int port) {
  if (c.hpa)
    return {kTftpHpa, "-m", "binary", "127.0.0.1", std::to_string(port), "-c", get ? "get" : "put",
            get ? remote : local, get ? local : remote};
  std::vector<std::string> a = {kAtftp, get ? "-g" : "-p", "-r", remote, "-l", local};
  if (c.block_size) {
    a.push_back("--option");
    a.push_back("blksize " + std::to_string(c.block_size));
  }
  a.push_back("127.0.0.1");
  a.push_back(std::to_string(port));
  return a;
}

bool have_clients() { return program_exists(kAtftp) && program_exists(kTftpHpa); }

const size_t kSizes[] = {0, 511, 512, 1000, 3 * 512, 3000};

TEST_F(ServerTest, DownloadsMatchByteForByte) {
  if (!have_clients()) GTEST_SKIP() << "needs atftp and tftp-hpa's tftp";
  for (size_t size : kSizes) WriteFile(root_.file("d" + std::to_string(size)), random_bytes(size, uint32_t(size)));
  size_t expected = 0;
  for (const ClientKind& c : kClients) {
    for (size_t size : kSizes) {
      SCOPED_TRACE(std::string(c.label) + ", " + std::to_string(size) + " bytes");
      const std::string name = "d" + std::to_string(size);
      const std::string out = work_.file(std::string(c.label) + "-" + name);
      Child child;
      ASSERT_TRUE(child.start(client_argv(c, true, name, out, port_), out + ".log"));
      ASSERT_TRUE(child.wait(kWait));
      EXPECT_EQ(child.exit_code(), 0) << child.log();
      ASSERT_TRUE(wait_completions(++expected));
      EXPECT_TRUE(completions_.back().success);
      EXPECT_FALSE(completions_.back().write);
      EXPECT_FALSE(completions_.back().had_stream);  // the server opened and freed it
      EXPECT_EQ(completions_.back().peer.PeerAddress, "127.0.0.1");
      EXPECT_EQ(ReadFile(out), ReadFile(root_.file(name)));
    }
  }
}

TEST_F(ServerTest, UploadsFromSeveralClientsAtOnce) {
  if (!have_clients()) GTEST_SKIP() << "needs atftp and tftp-hpa's tftp";
  // All uploads run at the same time: each ends 1.5 s after its last block.
  std::vector<Child> children;
  std::vector<std::pair<std::string, std::string>> files;  // local, remote
  for (const ClientKind& c : kClients) {
    for (size_t size : kSizes) {
      const std::string local = work_.file(std::string(c.label) + "-u" + std::to_string(size));
      std::string remote = local.substr(local.rfind('/') + 1);
      for (char& ch : remote)
        if (ch == ' ') ch = '_';
      WriteFile(local, random_bytes(size, uint32_t(size * 7 + 1)));
      children.emplace_back();
      ASSERT_TRUE(children.back().start(client_argv(c, false, remote, local, port_), local + ".log"));
      files.emplace_back(local, remote);
    }
  }
  for (size_t i = 0; i < children.size(); ++i) {
    ASSERT_TRUE(children[i].wait(kWait));
    EXPECT_EQ(children[i].exit_code(), 0) << files[i].first << "\n" << children[i].log();
  }
  ASSERT_TRUE(wait_completions(files.size()));
  for (const Completion& c : completions_) {
    EXPECT_TRUE(c.success);
    EXPECT_TRUE(c.write);
    EXPECT_TRUE(c.had_stream);  // handed back to the handler's owner
  }
  for (auto& [local, remote] : files)
    EXPECT_EQ(ReadFile(root_.file(remote)), ReadFile(local)) << remote;
}

// Over 32 MiB in 512-byte blocks the block numbers wrap past 65535. Two
// downloads (one with 1500-byte blocks) and an upload run at the same time.
TEST_F(ServerTest, LargeFileWrapsBlockNumbers) {
  if (!program_exists(kAtftp)) GTEST_SKIP() << "needs atftp";
  const size_t size = (size_t(32) << 20) + 1000;
  const Bytes original = random_bytes(size, 99);
  WriteFile(root_.file("big"), original);
  WriteFile(work_.file("big-local"), original);
  Child plain, large_blocks, up;
  ASSERT_TRUE(plain.start(client_argv(kClients[0], true, "big", work_.file("big1"), port_),
                          work_.file("big1.log")));
  ASSERT_TRUE(large_blocks.start(client_argv(kClients[1], true, "big", work_.file("big2"), port_),
                                 work_.file("big2.log")));
  ASSERT_TRUE(up.start(client_argv(kClients[0], false, "big-up", work_.file("big-local"), port_),
                       work_.file("up.log")));
  for (Child* c : {&plain, &large_blocks, &up}) {
    ASSERT_TRUE(c->wait(240000));
    EXPECT_EQ(c->exit_code(), 0) << c->log();
  }
  ASSERT_TRUE(wait_completions(3));
  for (const Completion& c : completions_) EXPECT_TRUE(c.success);
  EXPECT_TRUE(ReadFile(work_.file("big1")) == original);
  EXPECT_TRUE(ReadFile(work_.file("big2")) == original);
  EXPECT_TRUE(ReadFile(root_.file("big-up")) == original);
}

// A datagram from another port during a transfer gets ERROR 5 and changes nothing.
TEST_F(ServerTest, StrayDatagramIsAnsweredWithUnknownTransferId) {
  const Bytes content = random_bytes(1200, 5);
  WriteFile(root_.file("s"), content);
  ScriptedPeer peer, stray;
  peer.send(loopback(port_), request(TFTP_RRQ, "s", "octet"));
  Ipv4Endpoint tid;
  auto d1 = next(peer, &tid);
  ASSERT_TRUE(d1);
  ASSERT_EQ(describe(*d1), "DATA 1 (512 bytes)");
  EXPECT_NE(tid.port, port_);

  stray.send(tid, ack_packet(1));
  auto answer = stray.receive(10000);
  ASSERT_TRUE(answer);
  EXPECT_EQ(describe(*answer), "ERROR 5 \"Unknown transfer ID\"");
  // Not taken as the peer's ACK: block 1 is sent again, block 2 is not sent.
  auto again = next(peer);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *d1);

  Bytes received(d1->begin() + 4, d1->end());
  for (uint16_t block = 1;; ++block) {
    peer.send(tid, ack_packet(block));
    if (received.size() == content.size()) break;
    Bytes prev = data_packet(block, {});
    auto d = next(peer);
    ASSERT_TRUE(d);
    ASSERT_EQ(opcode_of(*d), TFTP_DATA);
    ASSERT_EQ(block_of(*d), block + 1) << describe(*d);
    received.insert(received.end(), d->begin() + 4, d->end());
  }
  ASSERT_TRUE(wait_completions(1));
  EXPECT_TRUE(completions_[0].success);
  EXPECT_EQ(received, content);
}

// What a request gets: a table of datagrams sent to the server's port and the
// first packet that comes back ("" for none).
TEST_F(ServerTest, RequestsAreAnsweredAsTheyDeserve) {
  WriteFile(root_.file("f"), random_bytes(3000, 1));
  WriteFile(root_.file("refuse.bin"), random_bytes(10, 1));
  std::filesystem::create_directory(root_.file("adir"));
  ScriptedPeer peer;
  const std::string me = "127.0.0.1:" + std::to_string(peer.endpoint().port);
  struct Case {
    const char* label;
    Bytes datagram;
    std::string reply;
  };
  const Case cases[] = {
      {"one byte", Bytes{0}, ""},
      {"an ERROR", error_packet(0, "x"), ""},
      {"DATA to the server port", data_packet(1, Bytes(10, 1)),
       "ERROR 4 \"Unexpected operation from " + me + "\""},
      {"ACK to the server port", ack_packet(0), "ERROR 4 \"Unexpected operation from " + me + "\""},
      {"unknown opcode", Bytes{0, 9, 'a', 0}, "ERROR 4 \"Unexpected operation from " + me + "\""},
      {"name without end", Bytes{0, 1, 'f'}, "ERROR 4 \"Malformed request\""},
      {"no mode", Bytes{0, 1, 'f', 0}, "ERROR 4 \"Malformed request\""},
      {"mode without end", Bytes{0, 1, 'f', 0, 'o', 'c'}, "ERROR 4 \"Malformed request\""},
      {"empty name", request(TFTP_RRQ, "", "octet"), "ERROR 4 \"Malformed request\""},
      {"mode mail", request(TFTP_RRQ, "f", "mail"), "ERROR 4 \"Unsupported transfer mode: \"mail\"\""},
      {"missing file", request(TFTP_RRQ, "nothing", "octet"),
       "ERROR 1 \"The system cannot find the file specified.\""},
      {"refused", request(TFTP_RRQ, "refuse.bin", "octet"), "ERROR 2 \"Access to refuse.bin denied\""},
      // Open failures tell the reason, never the server's path.
      {"folder read", request(TFTP_RRQ, "adir", "octet"), "ERROR 1 \"Access is denied.\""},
      {"folder written", request(TFTP_WRQ, "adir", "octet"), "ERROR 3 \"Access is denied.\""},
      {"folder part", request(TFTP_RRQ, "../f", "octet"), "ERROR 2 \"Access to ../f denied\""},
      {"refused upload", request(TFTP_WRQ, "a/b", "octet"), "ERROR 2 \"Access to a/b denied\""},
      {"mode in capitals", request(TFTP_RRQ, "f", "OCTET"), "DATA 1 (512 bytes)"},
      {"netascii", request(TFTP_RRQ, "f", "netascii"), "DATA 1 (512 bytes)"},
      {"blksize 1500", request(TFTP_RRQ, "f", "octet", {"blksize", "1500"}), "OACKblksize|1500||"},
      {"blksize in capitals", request(TFTP_RRQ, "f", "octet", {"BLKSIZE", "1500"}), "OACKblksize|1500||"},
      {"blksize below 512", request(TFTP_RRQ, "f", "octet", {"blksize", "100"}), "OACKblksize|100||"},
      {"blksize 8", request(TFTP_RRQ, "f", "octet", {"blksize", "8"}), "OACKblksize|8||"},
      {"blksize too large", request(TFTP_RRQ, "f", "octet", {"blksize", "99999999999999999999"}),
       "OACKblksize|65464||"},
      {"blksize below 8", request(TFTP_RRQ, "f", "octet", {"blksize", "7"}), "DATA 1 (512 bytes)"},
      {"blksize not a number", request(TFTP_RRQ, "f", "octet", {"blksize", "12x"}), "DATA 1 (512 bytes)"},
      {"blksize without value", request(TFTP_RRQ, "f", "octet", {"blksize"}), "DATA 1 (512 bytes)"},
      {"other options left out", request(TFTP_RRQ, "f", "octet", {"tsize", "0", "blksize", "1024"}),
       "OACKblksize|1024||"},
      {"upload with blksize", request(TFTP_WRQ, "w", "octet", {"blksize", "600"}), "OACKblksize|600||"},
      {"upload", request(TFTP_WRQ, "w2", "octet"), "ACK 0"},
  };
  size_t transfers = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    peer.send(loopback(port_), c.datagram);
    // A request for a missing file follows each case: its answer must be the
    // next packet when the case itself gets none.
    if (c.reply.empty()) peer.send(loopback(port_), request(TFTP_RRQ, "probe", "octet"));
    Ipv4Endpoint from;
    auto p = next(peer, &from);
    ASSERT_TRUE(p);
    if (c.reply.empty()) {
      EXPECT_EQ(describe(*p), "ERROR 1 \"The system cannot find the file specified.\"");
      continue;
    }
    EXPECT_EQ(describe(*p), c.reply);
    if (opcode_of(*p) != TFTP_ERROR) {
      // A transfer started: end it from this side.
      EXPECT_NE(from.port, port_);
      peer.send(from, error_packet(0, "enough"));
      ++transfers;
      // Its identifier is free again only once it has ended: a request while
      // it runs is a repeat and starts nothing.
      ASSERT_TRUE(wait_completions(transfers));
    }
  }
  ASSERT_TRUE(wait_completions(transfers));
  for (const Completion& c : completions_) EXPECT_FALSE(c.success);
}

TEST_F(ServerTest, NegotiatedBlockSizeIsUsed) {
  const Bytes content = random_bytes(250, 3);
  WriteFile(root_.file("f"), content);
  ScriptedPeer peer;
  peer.send(loopback(port_), request(TFTP_RRQ, "f", "octet", {"blksize", "100"}));
  Ipv4Endpoint tid;
  auto oack = next(peer, &tid);
  ASSERT_TRUE(oack);
  ASSERT_EQ(describe(*oack), "OACKblksize|100||");
  Bytes got;
  for (uint16_t block = 0; block < 3; ++block) {
    peer.send(tid, ack_packet(block));
    auto d = next(peer);
    ASSERT_TRUE(d);
    EXPECT_EQ(describe(*d), "DATA " + std::to_string(block + 1) + " (" +
                                std::to_string(block < 2 ? 100 : 50) + " bytes)");
    got.insert(got.end(), d->begin() + 4, d->end());
  }
  peer.send(tid, ack_packet(3));
  ASSERT_TRUE(wait_completions(1));
  EXPECT_TRUE(completions_[0].success);
  EXPECT_EQ(got, content);
}

// The final block is sent three times without its ACK, then the transfer fails.
TEST_F(ServerTest, UnacknowledgedLastBlockFailsAfterThreeSends) {
  WriteFile(root_.file("short"), random_bytes(100, 2));
  ScriptedPeer peer;
  peer.send(loopback(port_), request(TFTP_RRQ, "short", "octet"));
  std::vector<std::string> seen;
  while (seen.size() < 4) {
    auto p = peer.receive(10000);
    ASSERT_TRUE(p) << "after " << seen.size() << " packets";
    seen.push_back(describe(*p));
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"DATA 1 (100 bytes)", "DATA 1 (100 bytes)",
                                            "DATA 1 (100 bytes)", "ERROR 4 \"Timeout\""}));
  ASSERT_TRUE(wait_completions(1));
  EXPECT_FALSE(completions_[0].success);
}

size_t thread_count() {
  return size_t(std::distance(std::filesystem::directory_iterator("/proc/self/task"),
                              std::filesystem::directory_iterator()));
}

// A finished transfer, successful or not, no longer counts and leaves no
// thread running.
TEST_F(ServerTest, FinishedTransfersLeaveNoThreadBehind) {
  WriteFile(root_.file("small"), random_bytes(100, 5));
  const size_t threads = thread_count();
  for (bool acked : {true, false, true}) {
    SCOPED_TRACE(acked ? "acknowledged" : "ended by the peer");
    ScriptedPeer peer;
    peer.send(loopback(port_), request(TFTP_RRQ, "small", "octet"));
    Ipv4Endpoint tid;
    auto d = next(peer, &tid);
    ASSERT_TRUE(d);
    ASSERT_EQ(describe(*d), "DATA 1 (100 bytes)");
    peer.send(tid, acked ? ack_packet(1) : error_packet(0, "stop"));
    const size_t n = completions_.size() + 1;
    ASSERT_TRUE(wait_completions(n));
    EXPECT_EQ(completions_.back().success, acked);
  }
  EXPECT_TRUE(plat::pump_while(
      [&] { return server_->TransferCount() != 0 || thread_count() > threads; }, kWait))
      << server_->TransferCount() << " transfers, " << thread_count() << " threads, " << threads
      << " before";
}

// Uploads take only the next block: a gap is never written, a repeat is
// acknowledged again, and the last block is done only when it is in sequence.
TEST_F(ServerTest, UploadAcceptsOnlyTheNextBlock) {
  ScriptedPeer peer;
  peer.send(loopback(port_), request(TFTP_WRQ, "up", "octet"));
  Ipv4Endpoint tid;
  auto a0 = next(peer, &tid);
  ASSERT_TRUE(a0);
  ASSERT_EQ(describe(*a0), "ACK 0");
  const Bytes b1 = random_bytes(512, 1), b2 = random_bytes(10, 2), gap = random_bytes(20, 3);
  peer.send(tid, data_packet(2, gap));  // short and out of sequence
  peer.send(tid, data_packet(1, b1));
  auto a = next(peer, nullptr, &*a0);
  ASSERT_TRUE(a);
  EXPECT_EQ(describe(*a), "ACK 1");
  peer.send(tid, data_packet(1, b1));  // a repeat: acknowledged again, not written again
  a = next(peer);
  ASSERT_TRUE(a);
  EXPECT_EQ(describe(*a), "ACK 1");
  peer.send(tid, data_packet(2, b2));
  a = next(peer, nullptr, &*a);
  ASSERT_TRUE(a);
  EXPECT_EQ(describe(*a), "ACK 2");
  peer.send(tid, data_packet(2, b2));  // the final ACK was "lost"
  a = next(peer);
  ASSERT_TRUE(a);
  EXPECT_EQ(describe(*a), "ACK 2");
  ASSERT_TRUE(wait_completions(1));
  EXPECT_TRUE(completions_[0].success);
  Bytes expected = b1;
  expected.insert(expected.end(), b2.begin(), b2.end());
  EXPECT_EQ(ReadFile(root_.file("up")), expected);
}

TEST_F(ServerTest, DestroyingTheServerEndsRunningTransfers) {
  WriteFile(root_.file("f"), random_bytes(5000, 4));
  ScriptedPeer peer;
  peer.send(loopback(port_), request(TFTP_RRQ, "f", "octet"));
  ASSERT_TRUE(next(peer));
  EXPECT_EQ(server_->TransferCount(), 1);
  server_.reset();
  ASSERT_EQ(completions_.size(), 1u);  // delivered before the destructor returned
  EXPECT_FALSE(completions_[0].success);
  auto p = next(peer);
  ASSERT_TRUE(p);
  if (opcode_of(*p) == TFTP_DATA) p = next(peer, nullptr, &*p);
  ASSERT_TRUE(p);
  EXPECT_EQ(describe(*p), "ERROR 0 \"Operation aborted\"");
}

// Without handlers the server opens nothing the peer names.
TEST(ServerWithoutHandlers, RefusesEveryRequest) {
  testsupport::TempDir dir;
  WriteFile(dir.file("f"), random_bytes(10, 1));
  TNetTrivialFTPServer server;
  server.DefaultPort = 0;
  server.BindAddress = "127.0.0.1";
  server.SetActive(true);
  ScriptedPeer peer;
  for (uint16_t op : {TFTP_RRQ, TFTP_WRQ}) {
    peer.send(loopback(server.BoundPort()), request(op, dir.file("f"), "octet"));
    auto p = peer.receive(10000);
    ASSERT_TRUE(p);
    EXPECT_EQ(describe(*p), "ERROR 2 \"Access to " + dir.file("f") + " denied\"");
  }
  EXPECT_EQ(ReadFile(dir.file("f")).size(), 10u);
}

}  // namespace

// Reads and writes share one way through the handlers: an open failure, by
// the handler or by the server, tells the reason (code 1 for a read, 3 for a
// write) but not the server's path, and a refusal frees the handler's stream
// only when the server was to free it.
TEST(ServerWithHandlers, OpenFailuresAndRefusalsInBothDirections) {
  struct Counted : TMemoryStream {
    explicit Counted(int& deleted) : deleted_(deleted) {}
    ~Counted() override { ++deleted_; }
    int& deleted_;
  };
  enum Act { HandlerOpens, ServerOpens, RefuseFreed, RefuseKept };
  testsupport::TempDir dir;
  const std::string missing = dir.file("no-such-folder/f");
  Act act = HandlerOpens;
  int deleted = 0;
  std::unique_ptr<TStream> kept;
  int completions = 0;
  auto handler = [&](bool write) {
    return [&, write](TNetTrivialFTPServer*, std::string& name, const TPeerInfo&, bool& grant,
                      TStream*& stream, bool& free_on_complete) {
      switch (act) {
        case HandlerOpens:
          stream = new TFileStream(missing, write ? fmCreate : fmOpenRead);
          break;
        case ServerOpens:
          name = missing;
          break;
        case RefuseFreed:
        case RefuseKept:
          stream = new Counted(deleted);
          free_on_complete = act == RefuseFreed;
          if (!free_on_complete) kept.reset(stream);
          grant = false;
          break;
      }
    };
  };
  TNetTrivialFTPServer server;
  server.DefaultPort = 0;
  server.BindAddress = "127.0.0.1";
  server.OnReadFile = handler(false);
  server.OnWriteFile = handler(true);
  server.OnTransferComplete = [&](TNetTrivialFTPServer*, bool, const TPeerInfo&, TStream* s,
                                  bool) {
    ++completions;
    delete s;
  };
  server.SetActive(true);
  ScriptedPeer peer;
  struct Case {
    Act act;
    uint16_t op;
    uint16_t code;
  };
  const Case cases[] = {
      {HandlerOpens, TFTP_RRQ, 1}, {HandlerOpens, TFTP_WRQ, 3}, {ServerOpens, TFTP_RRQ, 1},
      {ServerOpens, TFTP_WRQ, 3},  {RefuseFreed, TFTP_RRQ, 2},  {RefuseFreed, TFTP_WRQ, 2},
      {RefuseKept, TFTP_RRQ, 2},   {RefuseKept, TFTP_WRQ, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(int(c.act)) + (c.op == TFTP_RRQ ? " read" : " write"));
    act = c.act;
    const int before = deleted;
    peer.send(loopback(server.BoundPort()), request(c.op, "f", "octet"));
    auto p = peer.receive(10000);
    ASSERT_TRUE(p);
    ASSERT_EQ(opcode_of(*p), TFTP_ERROR) << describe(*p);
    EXPECT_EQ(block_of(*p), c.code) << describe(*p);
    EXPECT_EQ(error_text_of(*p).find(dir.path()), std::string::npos) << describe(*p);
    if (c.code == 2) {
      EXPECT_EQ(error_text_of(*p), "Access to f denied");
    }
    EXPECT_EQ(deleted - before, c.act == RefuseFreed ? 1 : 0);
    EXPECT_EQ(kept != nullptr, c.act == RefuseKept);
    kept.reset();
  }
  EXPECT_EQ(completions, 0);  // nothing was granted
  EXPECT_FALSE(std::filesystem::exists(missing));
}
