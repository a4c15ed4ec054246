// The TFTP server under a hostile peer: repeated requests start nothing, the
// number of transfers is bounded, and a burst of requests at a low descriptor
// limit leaves the server serving.
#include <gtest/gtest.h>
#include <sys/resource.h>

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

constexpr int kWait = 60000;

// A server on a free port of 127.0.0.1 serving the files of one folder.
class GuardTest : public TftpServerFixture {
 protected:
  void SetUp() override {
    TftpServerFixture::SetUp();
    server_->OnReadFile = [this](TNetTrivialFTPServer*, std::string& name, const TPeerInfo&,
                                 bool& grant, TStream*&, bool&) {
      ++requests_;
      grant = name != "refuse.bin";
      name = root_.file(name);
    };
    server_->OnTransferComplete = [this](TNetTrivialFTPServer*, bool, const TPeerInfo&,
                                         TStream* stream, bool) {
      ++completions_;
      delete stream;
    };
    server_->OnLog = [this](TNetTrivialFTPServer*, const std::string& line) {
      log_.push_back(line);
    };
  }
  // The answer to a refused request from a peer of its own: every request
  // sent before it has been handled.
  void Settle() {
    ScriptedPeer p;
    p.send(loopback(port_), request(TFTP_RRQ, "refuse.bin", "octet"));
    auto e = p.receive(10000);
    ASSERT_TRUE(e);
    EXPECT_EQ(describe(*e), "ERROR 2 \"Access to refuse.bin denied\"");
  }

  int requests_ = 0;
  size_t completions_ = 0;
  std::vector<std::string> log_;
};

TEST_F(GuardTest, ARepeatedRequestOfARunningTransferStartsNothing) {
  Start();
  WriteFile(root_.file("f"), random_bytes(2000, 1));
  ScriptedPeer peer;
  peer.send(loopback(port_), request(TFTP_RRQ, "f", "octet"));
  Ipv4Endpoint tid;
  auto d = peer.receive(10000, &tid);
  ASSERT_TRUE(d);
  ASSERT_EQ(describe(*d), "DATA 1 (512 bytes)");
  peer.send(loopback(port_), request(TFTP_RRQ, "f", "octet"));  // the same identifier
  Settle();
  EXPECT_EQ(requests_, 2);  // the first and the refused one
  EXPECT_EQ(server_->TransferCount(), 1);
  // The running transfer goes on to its end.
  for (uint16_t block = 1;; ++block) {
    peer.send(tid, ack_packet(block));
    if (block == 4) break;
    auto p = peer.receive(10000);
    ASSERT_TRUE(p);
    if (opcode_of(*p) == TFTP_DATA && block_of(*p) == block) {  // a resend
      --block;
      continue;
    }
    ASSERT_EQ(block_of(*p), block + 1);
  }
  ASSERT_TRUE(plat::pump_while([&] { return completions_ < 1; }, kWait));
  EXPECT_EQ(completions_, 1u);
}

TEST_F(GuardTest, RequestsBeyondTheLimitAreRefusedAndLogged) {
  server_->MaxTransfers = 2;
  Start();
  WriteFile(root_.file("f"), random_bytes(2000, 1));
  std::vector<std::unique_ptr<ScriptedPeer>> peers;
  for (int i = 0; i < 3; ++i) {
    peers.push_back(std::make_unique<ScriptedPeer>());
    peers.back()->send(loopback(port_), request(TFTP_RRQ, "f", "octet"));
    auto p = peers.back()->receive(10000);
    ASSERT_TRUE(p);
    if (i < 2)
      EXPECT_EQ(describe(*p), "DATA 1 (512 bytes)");
    else
      EXPECT_EQ(describe(*p),
                "ERROR 0 \"Too many transfers running (at most 2), try again later\"");
  }
  EXPECT_EQ(requests_, 2);
  ASSERT_EQ(log_.size(), 1u);
  EXPECT_NE(log_[0].find("refused: 2 transfers are running"), std::string::npos) << log_[0];
}

// 1000 read requests from 1000 ports at once, with this process held to 256
// descriptors: the server neither aborts nor stops serving, and with the bound
// scaled to the limit (a transfer holds about five descriptors) it never runs
// out of them.
TEST_F(GuardTest, ABurstAtALowDescriptorLimitLeavesTheServerServing) {
  const std::string python = "/usr/bin/python3", atftp = "/usr/bin/atftp";
  if (!program_exists(python) || !program_exists(atftp))
    GTEST_SKIP() << "needs " << python << " and " << atftp;
  server_->MaxTransfers = 32;
  Start();
  const Bytes content = random_bytes(3000, 7);
  WriteFile(root_.file("f"), content);
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &old), 0);
  rlimit low = old;
  low.rlim_cur = 256;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
  struct Restore {
    rlimit r;
    ~Restore() { setrlimit(RLIMIT_NOFILE, &r); }
  } restore{old};
  // The burst's ports stay bound until its transfers have timed out: freed at
  // once, they would be handed to other programs' new sockets (other tests
  // running beside this one), which would take the server's late data and
  // refusals for their own peers' answers.
  const std::string script =
      "import resource,socket,time\n"
      "hard=resource.getrlimit(resource.RLIMIT_NOFILE)[1]\n"
      "resource.setrlimit(resource.RLIMIT_NOFILE,(hard,hard))\n"
      "socks=[]\n"
      "for i in range(1000):\n"
      "  s=socket.socket(socket.AF_INET,socket.SOCK_DGRAM)\n"
      "  s.sendto(b'\\x00\\x01f\\x00octet\\x00',('127.0.0.1'," +
      std::to_string(port_) +
      "))\n"
      "  socks.append(s)\n"
      "print('sent',flush=True)\n"
      "time.sleep(600)\n";
  Child burst;
  ASSERT_TRUE(burst.start({python, "-c", script}, root_.file("burst.log")));
  ASSERT_TRUE(plat::pump_while(
      [&] { return burst.log().find("sent") == std::string::npos && !burst.finished(); }, kWait));
  ASSERT_NE(burst.log().find("sent"), std::string::npos) << burst.log();
  // The burst's transfers time out (their peers never answer); then a real client.
  ASSERT_TRUE(plat::pump_while([&] { return server_->TransferCount() != 0; }, kWait));
  burst.kill_and_wait();
  EXPECT_LE(requests_, 1000);
  EXPECT_GE(requests_, 1);
  Child get;
  const std::string local = root_.file("copy");
  ASSERT_TRUE(get.start({atftp, "-g", "-r", "f", "-l", local, "127.0.0.1", std::to_string(port_)},
                        root_.file("atftp.log")));
  ASSERT_TRUE(get.wait(kWait)) << get.log();
  EXPECT_EQ(ReadFile(local), content) << get.log();
  ASSERT_TRUE(plat::pump_while([&] { return completions_ < size_t(requests_); }, kWait));
  EXPECT_LE(requests_, 1000);
  // The requests beyond the bound were refused and logged.
  EXPECT_FALSE(log_.empty());
}

}  // namespace
