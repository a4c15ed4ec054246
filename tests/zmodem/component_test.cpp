// The transfer component: defaults and setters with rules, its message
// window, the status component it reports to, starts it refuses, the line
// speed taken at every start, and setters and destruction while it runs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/msg/message.h"
#include "ports/link_except.h"
#include "tests/support/temp_home.h"
#include "tests/zmodem/zm_support.h"
#include "tests/zmodem/zm_transfer.h"

using namespace zmtest;
using namespace zmodem;

namespace {

class RecordingStatus : public TLinkAbstractStatus {
 public:
  using TLinkAbstractStatus::TLinkAbstractStatus;
  void UpdateDisplay(bool first, bool last) override { calls.emplace_back(first, last); }
  std::vector<std::pair<bool, bool>> calls;
};

}  // namespace

TEST(ZmodemComponent, DefaultsAndTheValuesZmodemBrings) {
  plat::Component owner;
  auto* status = new RecordingStatus(&owner);
  auto* port = new ports::TLinkComPort(&owner);
  auto* p = new TLinkProtocol(&owner);
  EXPECT_EQ(port, p->ComPort());
  EXPECT_EQ(status, p->StatusDisplay());
  EXPECT_EQ(p, status->Protocol());
  EXPECT_EQ(ptNoProtocol, p->ProtocolType());
  EXPECT_EQ(182, p->HandshakeWait());
  EXPECT_EQ(10, p->HandshakeRetry());
  EXPECT_EQ(1092, p->TransmitTimeout());
  EXPECT_EQ(364, p->FinishWait());
  EXPECT_EQ(0u, p->Overhead());
  EXPECT_TRUE(p->UpcaseFileNames());
  EXPECT_EQ(wfWriteRename, p->WriteFailAction());
  EXPECT_EQ("*.*", p->FileMask());
  EXPECT_EQ(zfoWriteNewer, p->ZmodemFileOption());
  EXPECT_EQ(0u, p->ZmodemFinishRetry());
  p->SetProtocolType(ptZmodem);
  EXPECT_EQ(1092, p->HandshakeWait());
  EXPECT_EQ(364, p->FinishWait());
  EXPECT_EQ(20u, p->Overhead());
  EXPECT_EQ(bcmCrc32, p->BlockCheckMethod());
  EXPECT_EQ(1024u, p->BlockLength());
  // The component's finish retry replaces the engine's own initial 3.
  EXPECT_EQ(0u, p->Data().FinishRetry);
  p->SetZmodem8K(true);
  EXPECT_EQ(8192u, p->BlockLength());
  EXPECT_NE(0u, p->Data().Flags & apZmodem8K);
  p->SetZmodem8K(false);
  EXPECT_EQ(1024u, p->BlockLength());
  EXPECT_EQ(0u, p->Data().Flags & apZmodem8K);

  // Setters with rules.
  p->SetZmodemFileOption(zfoWriteClobber);
  p->SetZmodemFileOption(zfoWriteCrc);
  EXPECT_EQ(zfoWriteClobber, p->ZmodemFileOption());
  p->SetZmodemSkipNoFile(true);
  EXPECT_EQ(zfoWriteClobber | 0x80, p->Data().FileOption);
  p->SetZmodemFileOption(zfoWriteProtect);
  EXPECT_EQ(zfoWriteProtect | 0x80, p->Data().FileOption);
  p->SetBlockCheckMethod(bcmChecksum);
  EXPECT_EQ(bcmCrc32, p->BlockCheckMethod());
  p->SetBlockCheckMethod(bcmCrc16);
  EXPECT_EQ(bcmCrc16, p->BlockCheckMethod());
  // Names are kept whole: a long mask is not cut into another one.
  const std::string mask = "/tmp/" + std::string(300, 'm') + "/*.*";
  p->SetFileMask(mask);
  EXPECT_EQ(mask, p->FileMask());
  p->SetDestinationDirectory("/data/in");
  p->SetFileName("a.bin");
  EXPECT_EQ("/data/in/a.bin", p->FileName());
  p->SetFileName("/elsewhere/b.bin");
  EXPECT_EQ("/elsewhere/b.bin", p->FileName());
  p->SetHonorDirectory(true);
  p->SetIncludeDirectory(true);
  EXPECT_EQ(apHonorDirectory | apIncludeDirectory, p->Data().Flags & 0x0F);

  // A status component that goes away is unbound.
  delete status;
  EXPECT_EQ(nullptr, p->StatusDisplay());
}

TEST(ZmodemComponent, MessageWindowTurnsSignalsIntoEvents) {
  plat::Component owner;
  auto* status = new RecordingStatus(&owner);
  auto* p = new TLinkProtocol(&owner);
  p->SetProtocolType(ptZmodem);
  std::vector<int> finishes, errors;
  std::vector<uint16_t> options;
  p->OnProtocolFinish = [&](TLinkCustomProtocol*, int c) { finishes.push_back(c); };
  p->OnProtocolError = [&](TLinkCustomProtocol*, int c) { errors.push_back(c); };
  p->OnProtocolStatus = [&](TLinkCustomProtocol*, uint16_t o) { options.push_back(o); };
  p->OnProtocolNextFile = [&](TLinkCustomProtocol*, std::string& name) { name = "next.bin"; };
  bool accept = false;
  p->OnProtocolAccept = [&](TLinkCustomProtocol*, bool& ok, std::string& name) {
    ok = accept;
    name = "changed.bin";
  };
  const plat::MsgHandle w = p->MsgWindow();
  ASSERT_NE(0u, w);
  for (uint32_t o : {soFirst, 0u, 0u, soLast})
    plat::send_message(w, WM_PROTOCOL_STATUS, o, reinterpret_cast<intptr_t>(&p->Data()));
  EXPECT_EQ((std::vector<uint16_t>{1, 0, 0, 2}), options);
  EXPECT_EQ((std::vector<std::pair<bool, bool>>{{true, false}, {false, false}, {false, false},
                                                {false, true}}),
            status->calls);
  TSignalName request;
  EXPECT_EQ(1, plat::send_message(w, WM_PROTOCOL_NEXTFILE, 0, reinterpret_cast<intptr_t>(&request)));
  EXPECT_EQ("next.bin", request.Name);
  request.Name = "offered.bin";
  p->Data().PathName = "offered.bin";
  EXPECT_EQ(0, plat::send_message(w, WM_PROTOCOL_ACCEPTFILE, 0,
                                  reinterpret_cast<intptr_t>(&request)));
  EXPECT_EQ("offered.bin", request.Name) << "a refusal leaves the name";
  accept = true;
  EXPECT_EQ(1, plat::send_message(w, WM_PROTOCOL_ACCEPTFILE, 0,
                                  reinterpret_cast<intptr_t>(&request)));
  EXPECT_EQ("changed.bin", request.Name);
  // Codes arrive as the signed low 16 bits.
  plat::post_message(w, WM_PROTOCOL_FINISH, uintptr_t(uint32_t(-6005)), 0);
  plat::send_message(w, WM_PROTOCOL_ERROR, uintptr_t(uint32_t(-3006)), 0);
  PumpUntil([&] { return !finishes.empty(); }, 5000);
  EXPECT_EQ((std::vector<int>{-6005}), finishes);
  EXPECT_EQ((std::vector<int>{-3006}), errors);
  // An unknown window gets the default answer.
  EXPECT_EQ(0, TLinkCustomProtocol::MsgHandlerProc(0xFFFFFFF0u, WM_PROTOCOL_NEXTFILE, 0,
                                                   reinterpret_cast<intptr_t>(&request)));
}

TEST(ZmodemComponent, StartsThatDoNotRun) {
  // No protocol selected: nothing happens and nothing is raised.
  {
    plat::Component owner;
    auto* p = new TLinkProtocol(&owner);
    bool finished = false;
    p->OnProtocolFinish = [&](TLinkCustomProtocol*, int) { finished = true; };
    EXPECT_NO_THROW(p->BeginTransmit());
    PumpFor(100);
    EXPECT_FALSE(finished);
  }
  // No port: EPortNotAssigned.
  {
    plat::Component owner;
    auto* p = new TLinkProtocol(&owner);
    p->SetProtocolType(ptZmodem);
    EXPECT_THROW(p->BeginReceive(), ports::EPortNotAssigned);
  }
  // A closed port: the run finishes at once with -103.
  {
    PtyPair pty;
    Transfer t(pty.slave_path());
    t.port().SetAutoOpen(false);
    t.proto().BeginTransmit();
    ASSERT_TRUE(t.WaitFinish(5000));
    EXPECT_EQ(ecNotOpen, t.final_code);
    EXPECT_FALSE(t.proto().IsRunning());
  }
}

TEST(ZmodemComponent, LineSpeedIsTakenAtEveryStart) {
  PtyPair pty;
  Transfer t(pty.slave_path());
  ASSERT_TRUE(t.Open());
  struct Case {
    uint32_t baud;
    ports::TParity parity;
    uint32_t cps;
  };
  for (const Case& c : std::vector<Case>{{9600, ports::pNone, 960},
                                         {115200, ports::pNone, 11520},
                                         {115200, ports::pEven, 10472}}) {
    t.port().SetBaud(c.baud);
    t.port().SetParity(c.parity);
    t.finished = false;
    t.proto().BeginReceive();
    EXPECT_EQ(c.cps, t.proto().Data().CharsPerSecond) << c.baud;
    EXPECT_EQ(c.cps * 10, t.proto().ActualBPS());
    t.proto().AbortTransfer();
    ASSERT_TRUE(t.WaitFinish(10000));
  }
}

TEST(ZmodemComponent, WhileRunningAndWhenDestroyed) {
  if (!HaveProgram("rz") || !HaveProgram("socat")) GTEST_SKIP() << "needs rz (lrzsz) and socat";
  SocatPair pair;
  ASSERT_TRUE(pair.ok());
  auto t = std::make_unique<Transfer>(pair.a());
  ASSERT_TRUE(t->Open());
  testsupport::TempDir src, dst;
  WriteFile(src.file("big.bin"), RandomBytes(16 << 20, 51));
  Peer rz({"rz"}, pair.b(), dst.path());
  TLinkProtocol* p = &t->proto();
  p->SetFileMask(src.file("big.bin"));
  p->BeginTransmit();
  ASSERT_TRUE(PumpUntil([&] { return p->BytesTransferred() > 65536; }, 60000));
  // Setters that would free the buffers in use refuse.
  p->SetZmodem8K(true);
  EXPECT_FALSE(p->Zmodem8K());
  EXPECT_EQ(1024u, p->Data().DataBufferSize);
  p->SetProtocolType(ptNoProtocol);
  EXPECT_EQ(ptZmodem, p->ProtocolType());
  // A second start while it runs changes nothing.
  p->BeginReceive();
  EXPECT_EQ(ZmodemTransmitHandler, p->Data().HandlerProc);
  // Destroyed while it runs: the handler is gone from the port and slot 1 is clear.
  ports::TLinkBaseDispatcher* d = t->port().Dispatcher();
  ASSERT_NE(nullptr, d);
  delete p;
  void* slot = reinterpret_cast<void*>(1);
  ASSERT_EQ(0, d->GetUserPointer(slot, 1));
  EXPECT_EQ(nullptr, slot);
  // The port goes on working without it.
  PumpFor(300);
  EXPECT_TRUE(t->port().Open());
  EXPECT_EQ(0, t->port().WriteBytes("x", 1));
  rz.Kill();
}
