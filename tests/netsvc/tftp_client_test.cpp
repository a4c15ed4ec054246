// The TFTP client against tftp-hpa's in.tftpd, against our own server, and
// against scripted servers.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "netsvc/net_socket.h"
#include "netsvc/net_trivial_ftp.h"
#include "netsvc/net_trivial_ftp_server.h"
#include "platform/msg/message.h"
#include "tests/netsvc/tftp_peers.h"
#include "tests/support/temp_home.h"

using namespace netsvc;
using namespace nettest;

namespace {

class ClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why = tftpd_.start(dir_.path(), work_.file("tftpd.log"));
    if (!why.empty()) GTEST_SKIP() << why;
    client_.Host = "127.0.0.1";
    client_.Port = tftpd_.port();
    client_.OnWork = [this](TNetTrivialFTP*, TWorkMode, int64_t count) {
      ++work_calls_;
      last_count_ = count;
    };
  }

  testsupport::TempDir dir_;   // served by in.tftpd
  testsupport::TempDir work_;  // ours
  TftpdServer tftpd_;
  TNetTrivialFTP client_;
  int work_calls_ = 0;
  int64_t last_count_ = 0;
};

struct SizeCase {
  size_t size;
  int requested;      // RequestedBlockSize
  int buffer_size;    // BufferSize after the transfer: the block size agreed + 4
};

// Exact multiples end in an empty block; 0 asks for no option.
const SizeCase kSizeCases[] = {
    {0, 1500, 1504},       {1000, 1500, 1504}, {3000, 1500, 1504}, {4501, 1500, 1504},
    {1024, 512, 516},      {1536, 0, 516},     {100, 8, 12},       {700, 100000, 65468},
};

TEST_F(ClientTest, GetNegotiatesTheBlockSize) {
  for (const SizeCase& c : kSizeCases) {
    SCOPED_TRACE(std::to_string(c.size) + " bytes, asking for " + std::to_string(c.requested));
    const std::string name = "g" + std::to_string(c.size) + "-" + std::to_string(c.requested);
    const Bytes content = random_bytes(c.size, uint32_t(c.size + 3));
    WriteFile(dir_.file(name), content);
    client_.RequestedBlockSize = c.requested;
    work_calls_ = 0;
    TMemoryStream out;
    client_.Get(name, out);
    EXPECT_EQ(out.Memory(), content);
    EXPECT_EQ(client_.BufferSize, c.buffer_size);
    const int block = c.buffer_size - 4;
    EXPECT_EQ(work_calls_, int(c.size / size_t(block)) + 1);  // one report per block
    EXPECT_EQ(last_count_, int64_t(c.size));
  }
}

TEST_F(ClientTest, PutNegotiatesTheBlockSize) {
  for (const SizeCase& c : kSizeCases) {
    SCOPED_TRACE(std::to_string(c.size) + " bytes, asking for " + std::to_string(c.requested));
    const std::string name = "p" + std::to_string(c.size) + "-" + std::to_string(c.requested);
    const Bytes content = random_bytes(c.size, uint32_t(c.size + 5));
    TMemoryStream in(content);
    client_.RequestedBlockSize = c.requested;
    work_calls_ = 0;
    client_.Put(in, name);
    EXPECT_EQ(client_.BufferSize, c.buffer_size);
    EXPECT_EQ(work_calls_, int(c.size / size_t(c.buffer_size - 4)) + 1);
    // in.tftpd may still be closing the file when its last ACK has gone out.
    plat::pump_while([&] { return ReadFile(dir_.file(name)).size() < c.size; }, 5000);
    EXPECT_EQ(ReadFile(dir_.file(name)), content);
  }
}

TEST_F(ClientTest, LocalFiles) {
  const Bytes content = random_bytes(70000, 11);
  WriteFile(work_.file("local"), content);
  client_.Put(work_.file("local"), "copied");
  plat::pump_while([&] { return ReadFile(dir_.file("copied")).size() < content.size(); }, 5000);
  EXPECT_EQ(ReadFile(dir_.file("copied")), content);
  client_.Get("copied", work_.file("back"));
  EXPECT_EQ(ReadFile(work_.file("back")), content);
  EXPECT_THROW(client_.Put(work_.file("no-such-file"), "x"), EFOpenError);
}

// A stream that takes at most limit bytes; writes past it fail.
class FullStream : public TMemoryStream {
 public:
  explicit FullStream(int64_t limit) : limit_(limit) {}
  int64_t Write(const void* buffer, int64_t count) override {
    const int64_t room = std::max<int64_t>(0, limit_ - Size());
    if (room == 0) return 0;
    return TMemoryStream::Write(buffer, std::min(count, room));
  }

 private:
  int64_t limit_;
};

TEST_F(ClientTest, GetKeepsWhatItTookWhenTheStreamFillsOrTheTransferFails) {
  const Bytes content = random_bytes(300000, 11);
  WriteFile(dir_.file("big"), content);
  struct Case {
    const char* label;
    int64_t limit;
  };
  // Full after a few blocks, within the first written piece, and near the end.
  const Case cases[] = {{"early", 5000}, {"one piece", 70000}, {"late", 299999}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    FullStream out(c.limit);
    EXPECT_THROW(client_.Get("big", out), EWriteError);
    ASSERT_EQ(out.Size(), c.limit);
    EXPECT_TRUE(std::equal(out.Memory().begin(), out.Memory().end(), content.begin()));
  }
  // A whole file still arrives complete after failed ones.
  TMemoryStream whole;
  client_.Get("big", whole);
  EXPECT_EQ(whole.Memory(), content);
}

TEST_F(ClientTest, MissingFileRaisesFileNotFound) {
  TMemoryStream out;
  try {
    client_.Get("not-there", out);
    FAIL() << "no exception";
  } catch (const ENetTFTPFileNotFound& e) {
    EXPECT_EQ(e.ErrorCode(), 1);
    EXPECT_STREQ(e.what(), "File not found");
  }
}

// Time-outs need no server program.
// The look the client takes before it sleeps: a datagram only when one is
// waiting, with its sender, and nothing taken otherwise.
TEST(UdpSocketNow, TakesOnlyWhatIsWaiting) {
  UdpSocket a, b;
  a.open(resolve_ipv4("127.0.0.1", 0));
  b.open(resolve_ipv4("127.0.0.1", 0));
  uint8_t buf[16] = {};
  Ipv4Endpoint from;
  EXPECT_EQ(-1, a.receive_now(buf, sizeof buf, &from));
  const uint8_t hello[3] = {1, 2, 3};
  b.send_to(a.local_endpoint(), hello, sizeof hello);
  ASSERT_EQ(WaitResult::Ready, wait_readable(a.fd(), 5000, nullptr));
  EXPECT_EQ(3, a.receive_now(buf, sizeof buf, &from));
  EXPECT_EQ(b.local_endpoint(), from);
  EXPECT_EQ(3, buf[2]);
  EXPECT_EQ(-1, a.receive_now(buf, sizeof buf, &from));
}

TEST(ClientTimeout, SilentPortRaisesTimeout) {
  ScriptedPeer silent;
  TNetTrivialFTP client;
  client.Host = "127.0.0.1";
  client.Port = silent.endpoint().port;
  client.ReceiveTimeout = 300;
  TMemoryStream out;
  try {
    client.Get("x", out);
    FAIL() << "no exception";
  } catch (const ENetTFTPException& e) {
    EXPECT_STREQ(e.what(), "Timeout");
    EXPECT_EQ(e.ErrorCode(), 0);
  }
  // Put sends its request three times before it gives up.
  TMemoryStream in(Bytes(10, 1));
  EXPECT_THROW(client.Put(in, "x"), ENetTFTPException);
  int requests = 0;
  while (silent.receive(0)) ++requests;
  EXPECT_EQ(requests, 1 + 3);
}

// Up and down with our own server; 8-byte blocks make the block numbers wrap
// past 65535 on the way down.
TEST(ClientAndServer, RoundTripWithOurServer) {
  testsupport::TempDir dir;
  TNetTrivialFTPServer server;
  server.DefaultPort = 0;
  server.BindAddress = "127.0.0.1";
  server.OnReadFile = [&](TNetTrivialFTPServer*, std::string& name, const TPeerInfo&, bool&,
                          TStream*&, bool&) { name = dir.file(name); };
  server.OnWriteFile = server.OnReadFile;
  std::atomic<int> completions{0};
  server.OnTransferComplete = [&](TNetTrivialFTPServer*, bool success, const TPeerInfo&,
                                  TStream* s, bool) {
    EXPECT_TRUE(success);
    delete s;
    ++completions;
  };
  server.SetActive(true);
  // The client blocks its thread; the server's requests are served by this one.
  const Bytes content = random_bytes(65539 * 8 + 3, 8);
  std::atomic<bool> done{false};
  std::string error;
  Bytes back;
  int64_t reported = 0;
  std::thread t([&] {
    try {
      TNetTrivialFTP client;
      client.Host = "127.0.0.1";
      client.Port = server.BoundPort();
      TMemoryStream in(content);
      client.Put(in, "rt");
      // The server holds the file until its upload is complete.
      while (completions < 1) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      client.RequestedBlockSize = 8;
      client.OnWork = [&](TNetTrivialFTP*, TWorkMode, int64_t n) { reported = n; };
      TMemoryStream out;
      client.Get("rt", out);
      back = out.Memory();
    } catch (const std::exception& e) {
      error = e.what();
    }
    done = true;
  });
  plat::pump_while([&] { return !done || completions < 2; }, 120000);
  t.join();
  EXPECT_EQ(error, "");
  EXPECT_TRUE(back == content);
  EXPECT_EQ(reported, int64_t(content.size()));
  EXPECT_EQ(completions, 2);
}

// A client running on its own thread against a scripted server.
class ScriptedServerTest : public ::testing::Test {
 protected:
  void Start(std::function<void(TNetTrivialFTP&)> body) {
    client_.Host = "127.0.0.1";
    client_.Port = server_.endpoint().port;
    client_.RequestedBlockSize = 0;
    client_.ReceiveTimeout = 10000;
    thread_ = std::thread([this, body] {
      try {
        body(client_);
      } catch (const std::exception& e) {
        error_ = e.what();
      }
      done_ = true;
    });
  }
  void TearDown() override {
    if (thread_.joinable()) thread_.join();
  }
  // The next packet at a scripted socket, described.
  static std::string next(ScriptedPeer& p, Ipv4Endpoint* from = nullptr) {
    auto b = p.receive(10000, from);
    return b ? describe(*b) : "nothing";
  }

  ScriptedPeer server_;
  TNetTrivialFTP client_;
  std::thread thread_;
  std::atomic<bool> done_{false};
  std::string error_;
};

TEST_F(ScriptedServerTest, GetTakesOnlyTheServerAndOnlyTheNextBlock) {
  TMemoryStream out;
  Start([&](TNetTrivialFTP& c) { c.Get("f", out); });
  Ipv4Endpoint client;
  auto rrq = server_.receive(10000, &client);
  ASSERT_TRUE(rrq);
  EXPECT_EQ(*rrq, request(TFTP_RRQ, "f", "octet"));

  ScriptedPeer other_host("127.0.0.2"), tid, stray;
  const Bytes b1(512, 'a'), b2(512, 'b'), b3(10, 'c');
  other_host.send(client, data_packet(1, b1));
  EXPECT_EQ(next(other_host), "ERROR 5 \"Unknown transfer ID\"");
  tid.send(client, data_packet(1, b1));
  EXPECT_EQ(next(tid), "ACK 1");
  stray.send(client, data_packet(2, b2));
  EXPECT_EQ(next(stray), "ERROR 5 \"Unknown transfer ID\"");
  tid.send(client, data_packet(3, b3));  // a gap: neither written nor acknowledged
  tid.send(client, data_packet(1, b1));  // a repeat: acknowledged again
  EXPECT_EQ(next(tid), "ACK 1");
  tid.send(client, data_packet(2, b2));
  EXPECT_EQ(next(tid), "ACK 2");
  tid.send(client, data_packet(3, b3));
  EXPECT_EQ(next(tid), "ACK 3");
  thread_.join();
  EXPECT_EQ(error_, "");
  Bytes expected = b1;
  expected.insert(expected.end(), b2.begin(), b2.end());
  expected.insert(expected.end(), b3.begin(), b3.end());
  EXPECT_EQ(out.Memory(), expected);
  EXPECT_EQ(client_.PeerPort(), tid.endpoint().port);
}

TEST_F(ScriptedServerTest, PutResendsOnTimeOutNotOnRepeatedAcks) {
  const Bytes content = random_bytes(600, 4);
  TMemoryStream in(content);
  client_.ReceiveTimeout = 500;
  Start([&](TNetTrivialFTP& c) {
    c.ReceiveTimeout = 500;
    c.Put(in, "f");
  });
  Ipv4Endpoint client;
  auto wrq = server_.receive(10000, &client);
  ASSERT_TRUE(wrq);
  EXPECT_EQ(*wrq, request(TFTP_WRQ, "f", "octet"));
  ScriptedPeer tid;
  tid.send(client, ack_packet(0));
  EXPECT_EQ(next(tid), "DATA 1 (512 bytes)");
  // A repeated ACK 0 must not send block 1 again: the next packet is block 2.
  tid.send(client, ack_packet(0));
  tid.send(client, ack_packet(1));
  EXPECT_EQ(next(tid), "DATA 2 (88 bytes)");
  // Without the last ACK the last block goes out again, and Put keeps waiting.
  EXPECT_EQ(next(tid), "DATA 2 (88 bytes)");
  EXPECT_FALSE(done_);
  tid.send(client, ack_packet(2));
  thread_.join();
  EXPECT_EQ(error_, "");
}

TEST_F(ScriptedServerTest, ErrorPacketsRaiseTheirClass) {
  const std::pair<uint16_t, const char*> codes[] = {
      {0, "ENetTFTPException"},          {1, "ENetTFTPFileNotFound"},
      {2, "ENetTFTPAccessViolation"},    {3, "ENetTFTPAllocationExceeded"},
      {4, "ENetTFTPIllegalOperation"},   {5, "ENetTFTPUnknownTransferID"},
      {6, "ENetTFTPFileAlreadyExists"},  {7, "ENetTFTPNoSuchUser"},
      {8, "ENetTFTPOptionNegotiationFailed"}, {9, "ENetTFTPException"},
  };
  for (auto [code, cls] : codes) {
    SCOPED_TRACE(cls);
    std::string raised;
    uint16_t raised_code = 0xFFFF;
    std::string text;
    done_ = false;
    Start([&](TNetTrivialFTP& c) {
      TMemoryStream out;
      try {
        c.Get("f", out);
      } catch (const ENetTFTPException& e) {
        text = e.what();
        raised_code = e.ErrorCode();
        raised = dynamic_cast<const ENetTFTPFileNotFound*>(&e)            ? "ENetTFTPFileNotFound"
                 : dynamic_cast<const ENetTFTPAccessViolation*>(&e)       ? "ENetTFTPAccessViolation"
                 : dynamic_cast<const ENetTFTPAllocationExceeded*>(&e)    ? "ENetTFTPAllocationExceeded"
                 : dynamic_cast<const ENetTFTPIllegalOperation*>(&e)      ? "ENetTFTPIllegalOperation"
                 : dynamic_cast<const ENetTFTPUnknownTransferID*>(&e)     ? "ENetTFTPUnknownTransferID"
                 : dynamic_cast<const ENetTFTPFileAlreadyExists*>(&e)     ? "ENetTFTPFileAlreadyExists"
                 : dynamic_cast<const ENetTFTPNoSuchUser*>(&e)            ? "ENetTFTPNoSuchUser"
                 : dynamic_cast<const ENetTFTPOptionNegotiationFailed*>(&e) ? "ENetTFTPOptionNegotiationFailed"
                                                                          : "ENetTFTPException";
      }
    });
    Ipv4Endpoint client;
    ASSERT_TRUE(server_.receive(10000, &client));
    server_.send(client, error_packet(code, "text " + std::to_string(code)));
    thread_.join();
    EXPECT_EQ(raised, cls);
    EXPECT_EQ(raised_code, code);
    EXPECT_EQ(text, "text " + std::to_string(code));
  }
}

// An OACK naming more than was asked for, or an option not asked for, is refused.
TEST_F(ScriptedServerTest, BadOptionAcknowledgementIsRefused) {
  const std::vector<std::string> oacks[] = {{"blksize", "2000"}, {"blksize", "4"}, {"tsize", "5"}};
  for (const auto& options : oacks) {
    SCOPED_TRACE(options[0] + " " + options[1]);
    std::string error;
    done_ = false;
    Start([&](TNetTrivialFTP& c) {
      c.RequestedBlockSize = 1500;
      TMemoryStream out;
      try {
        c.Get("f", out);
      } catch (const ENetTFTPOptionNegotiationFailed& e) {
        error = "refused";
      }
    });
    Ipv4Endpoint client;
    ASSERT_TRUE(server_.receive(10000, &client));
    ScriptedPeer tid;
    Bytes oack = {0, TFTP_OACK};
    for (const std::string& o : options) {
      oack.insert(oack.end(), o.begin(), o.end());
      oack.push_back(0);
    }
    tid.send(client, oack);
    auto answer = tid.receive(10000);
    ASSERT_TRUE(answer);
    EXPECT_EQ(opcode_of(*answer), TFTP_ERROR);
    EXPECT_EQ(block_of(*answer), 8);
    thread_.join();
    EXPECT_EQ(error, "refused");
  }
}

}  // namespace
