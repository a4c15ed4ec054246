// The engine on the TCP port (it runs on the main thread there) against sz
// and rz, which socat puts on a terminal behind a loopback listener.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "platform/time/clock.h"
#include "ports/link_wnport.h"
#include "tests/support/loopback.h"
#include "tests/support/temp_home.h"
#include "tests/zmodem/zm_support.h"
#include "tests/zmodem/zm_transfer.h"

using namespace zmtest;
using namespace zmodem;

namespace {

bool Listening(uint16_t port) {
  std::ifstream f("/proc/net/tcp");
  std::string line;
  char want[8];
  std::snprintf(want, sizeof want, ":%04X", port);
  while (std::getline(f, line))
    if (line.find(want) != std::string::npos && line.find(" 0A ") != std::string::npos)
      return true;
  return false;
}

// socat: a terminal at tty() on one side, a loopback listener on the other.
class TcpBridge {
 public:
  TcpBridge() : port_(uint16_t(testsupport::FreePort())) {
    tty_ = dir_.file("tty");
    peer_ = std::make_unique<Peer>(
        std::vector<std::string>{"socat", "pty,raw,echo=0,link=" + tty_,
                                 "tcp-listen:" + std::to_string(port_) +
                                     ",bind=127.0.0.1,reuseaddr"},
        "", dir_.path());
    ok_ = PumpUntil([&] { return FileExists(tty_) && Listening(port_); }, 10000);
  }
  bool ok() const { return ok_; }
  const std::string& tty() const { return tty_; }
  uint16_t port() const { return port_; }

 private:
  testsupport::TempDir dir_;
  uint16_t port_;
  std::string tty_;
  std::unique_ptr<Peer> peer_;
  bool ok_ = false;
};

std::unique_ptr<Transfer> TcpTransfer(uint16_t port) {
  auto owner = std::make_unique<plat::Component>();
  auto* p = new ports::TLinkWinsockPort(owner.get());
  p->SetDeviceLayer(ports::dlWinsock);
  p->SetWsTelnet(false);
  p->SetWsAddress("127.0.0.1");
  p->SetWsPort(std::to_string(port));
  p->SetOutSize(8192);
  p->SetInSize(8192);
  return std::make_unique<Transfer>(std::move(owner), p);
}

}  // namespace

TEST(ZmodemOverTcp, SendAndReceiveEveryKindOfFile) {
  if (!HaveProgram("sz") || !HaveProgram("rz") || !HaveProgram("socat"))
    GTEST_SKIP() << "needs sz and rz (lrzsz) and socat";
  for (bool sending : {true, false}) {
    SCOPED_TRACE(sending ? "sending" : "receiving");
    TcpBridge bridge;
    ASSERT_TRUE(bridge.ok());
    auto t = TcpTransfer(bridge.port());
    std::string why;
    ASSERT_TRUE(t->Open(&why)) << why;
    auto& port = static_cast<ports::TLinkWinsockPort&>(t->port());
    ASSERT_TRUE(PumpUntil([&] { return port.WsConnected(); }, 10000));
    testsupport::TempDir src, dst;
    const auto files = SampleFiles();
    for (const auto& [name, data] : files) WriteFile(src.file(name), data);
    TLinkProtocol& p = t->proto();
    const auto main_thread = std::this_thread::get_id();
    bool off_main = false;
    p.OnProtocolStatus = [&](TLinkCustomProtocol*, uint16_t) {
      off_main |= std::this_thread::get_id() != main_thread;
    };
    std::unique_ptr<Peer> peer;
    if (sending) {
      peer = std::make_unique<Peer>(std::vector<std::string>{"rz"}, bridge.tty(), dst.path());
      p.SetFileMask(src.path() + "/*");
      p.BeginTransmit();
    } else {
      p.SetDestinationDirectory(dst.path());
      p.BeginReceive();
      std::vector<std::string> argv = {"sz"};
      for (const auto& [name, data] : files) argv.push_back(name);
      peer = std::make_unique<Peer>(argv, bridge.tty(), src.path());
    }
    ASSERT_TRUE(t->WaitFinish(120000));
    EXPECT_EQ(0, t->final_code);
    ASSERT_TRUE(peer->Wait(30000));
    EXPECT_TRUE(peer->exited_ok()) << peer->Log();
    for (const auto& [name, data] : files) EXPECT_TRUE(data == ReadFile(dst.file(name))) << name;
    EXPECT_FALSE(off_main);
  }
}

TEST(ZmodemOverTcp, AbortTransferOnTheMainThread) {
  if (!HaveProgram("sz") || !HaveProgram("rz") || !HaveProgram("socat"))
    GTEST_SKIP() << "needs sz and rz (lrzsz) and socat";
  TcpBridge bridge;
  ASSERT_TRUE(bridge.ok());
  auto t = TcpTransfer(bridge.port());
  ASSERT_TRUE(t->Open());
  auto& port = static_cast<ports::TLinkWinsockPort&>(t->port());
  ASSERT_TRUE(PumpUntil([&] { return port.WsConnected(); }, 10000));
  testsupport::TempDir src, dst;
  WriteFile(src.file("big.bin"), RandomBytes(24 << 20, 9));
  TLinkProtocol& p = t->proto();
  // Cancelled from inside a status event, where the engine itself is on the
  // stack; one every tick, so one comes before the whole file is through.
  p.SetStatusInterval(1);
  p.OnProtocolStatus = [&](TLinkCustomProtocol* cp, uint16_t) {
    if (cp->BytesTransferred() > 65536) cp->AbortTransfer();
  };
  Peer rz({"rz"}, bridge.tty(), dst.path());
  p.SetFileMask(src.file("big.bin"));
  p.BeginTransmit();
  ASSERT_TRUE(t->WaitFinish(120000));
  EXPECT_EQ(ecCancelRequested, t->final_code);
  EXPECT_FALSE(p.IsRunning());
  ASSERT_TRUE(rz.Wait(60000));
  EXPECT_FALSE(rz.exited_ok());
}
