// The port component on pseudo-terminals: integrity of both directions,
// events on the main thread, closing from inside and outside a handler under
// load, open failures, flow settings, loop-back, reopen, device loss.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "platform/msg/message.h"
#include "platform/time/clock.h"
#include "ports/link_except.h"
#include "ports/link_port.h"
#include "ports/link_win32.h"
#include "tests/support/bytes.h"
#include "tests/support/pty_pair.h"
#include "tests/support/pump.h"
#include "tests/support/scoped.h"

using namespace ports;

namespace {

using testsupport::PumpFor;
using testsupport::PumpUntil;

// The peer writes as fast as the line takes it.
struct Flood : testsupport::PtyFlood {
  explicit Flood(const testsupport::PtyPeer& peer) : PtyFlood(peer, std::string(4096, 'f')) {}
};

std::unique_ptr<TLinkComPort> MakePort(int number) {
  auto p = std::make_unique<TLinkComPort>();
  p->SetComNumber(number);
  p->SetBaud(115200);
  return p;
}

// The terminal's way: an event handler on the dispatcher thread that keeps
// the bytes of every data notification.
struct DispatcherTaker {
  TLinkBaseDispatcher* d;
  std::mutex m;
  std::vector<uint8_t> bytes;
  void Data(uint32_t msg, uint32_t w, int32_t) {
    if (msg != WM_TRIGGER_AVAIL) return;
    std::vector<uint8_t> b(w);
    if (d->ReadBytes(b.data(), w) == int(w)) {
      std::lock_guard g(m);
      bytes.insert(bytes.end(), b.begin(), b.end());
    }
  }
  std::vector<uint8_t> Bytes() {
    std::lock_guard g(m);
    return bytes;
  }
};

// The window's way: OnTriggerAvail on the main thread appending to into.
TTriggerAvailEvent AppendTo(std::vector<uint8_t>& into) {
  return [&into](TLinkCustomComPort* cp, uint16_t count) {
    size_t at = into.size();
    into.resize(at + count);
    cp->ReadBytes(into.data() + at, count);
  };
}

// One megabyte written in one go, and in bursts with pauses between them (the
// idle dispatcher thread reads some of those itself, the read thread the
// rest): every byte arrives once and in order, on the main thread.
TEST(PortIntegrity, OneMegabyteFromThePeerArrivesWholeAndInOrder) {
  for (bool bursts : {false, true}) {
    SCOPED_TRACE(bursts ? "bursts and pauses" : "one write");
    testsupport::PtyPeer peer(151);
    auto port = MakePort(151);
    auto data = testsupport::RandomBytes(1 << 20, 17);
    std::vector<uint8_t> got;
    got.reserve(data.size());
    bool off_main = false;
    const auto main_id = std::this_thread::get_id();
    port->OnTriggerAvail = [&](TLinkCustomComPort* cp, uint16_t count) {
      if (std::this_thread::get_id() != main_id) off_main = true;
      size_t at = got.size();
      got.resize(at + count);
      cp->ReadBytes(got.data() + at, count);
    };
    port->SetOpen(true);
    std::thread writer([&] {
      std::mt19937 rng(5);
      size_t at = 0;
      while (at < data.size()) {
        size_t n = bursts ? std::min(data.size() - at, size_t(1 + rng() % 6000)) : data.size();
        peer.Write(data.data() + at, n, 30000);
        at += n;
        if (bursts && rng() % 2) std::this_thread::sleep_for(std::chrono::microseconds(rng() % 400));
      }
    });
    PumpUntil([&] { return got.size() >= data.size(); }, 60000);
    writer.join();
    EXPECT_FALSE(off_main);
    ASSERT_EQ(data.size(), got.size());
    EXPECT_EQ(data, got);
  }
}

TEST(PortIntegrity, OneMegabyteToThePeerInOutputFreePieces) {
  testsupport::PtyPeer peer(152);
  auto port = MakePort(152);
  port->SetOpen(true);
  auto data = testsupport::RandomBytes(1 << 20, 23);
  std::vector<uint8_t> got;
  std::thread reader([&] { got = peer.Read(data.size(), 30000); });
  size_t sent = 0;
  const uint64_t start = plat::now_ms();
  while (sent < data.size() && plat::now_ms() - start < 60000) {
    uint32_t f = std::min<uint32_t>(port->OutputFree(), uint32_t(data.size() - sent));
    if (f == 0) {
      PumpFor(1);
      continue;
    }
    port->WriteBytes(data.data() + sent, f);
    sent += f;
  }
  reader.join();
  ASSERT_EQ(data.size(), got.size());
  EXPECT_EQ(testsupport::Hash(data.data(), data.size()), testsupport::Hash(got.data(), got.size()));
}

// The terminal's way (an event handler on the dispatcher thread) and the
// window's way (OnTriggerAvail on the main thread) read the same bytes.
TEST(PortIntegrity, EventHandlerAndWindowShareTheBytes) {
  testsupport::PtyPeer peer(153);
  auto port = MakePort(153);
  std::vector<uint8_t> by_window;
  port->OnTriggerAvail = AppendTo(by_window);
  port->SetOpen(true);
  DispatcherTaker term{port->Dispatcher(), {}, {}};
  port->Dispatcher()->AttachEventHandler(TriggerMethod<&DispatcherTaker::Data>(&term));
  auto data = testsupport::RandomBytes(200000, 29);
  std::thread writer([&] { peer.Write(data.data(), data.size()); });
  PumpUntil([&] { return by_window.size() >= data.size(); });
  writer.join();
  port->Dispatcher()->DetachEventHandler(TriggerMethod<&DispatcherTaker::Data>(&term));
  EXPECT_EQ(data, by_window);
  EXPECT_EQ(data, term.Bytes());
}

// A port whose other events are assigned but not OnTriggerAvail: the data
// notification is not sent to it, so an event handler takes the bytes while
// the main thread serves nothing; assigned again, the window reads again.
TEST(PortIntegrity, WithoutAnAvailHandlerThePortThreadIsNotWaitedFor) {
  testsupport::PtyPeer peer(158);
  auto port = MakePort(158);
  port->OnTriggerLineError = [](TLinkCustomComPort*, uint16_t, bool) {};
  port->SetOpen(true);
  DispatcherTaker taker{port->Dispatcher(), {}, {}};
  port->Dispatcher()->AttachEventHandler(TriggerMethod<&DispatcherTaker::Data>(&taker));
  auto data = testsupport::RandomBytes(200000, 31);
  std::thread writer([&] { peer.Write(data.data(), data.size()); });
  // No messages are served here: a send to this thread would hold each
  // notification for its three-second time-out.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (taker.Bytes().size() < data.size() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  writer.join();
  EXPECT_EQ(data, taker.Bytes());
  std::vector<uint8_t> by_window;
  port->OnTriggerAvail = AppendTo(by_window);
  const std::string more = "after";
  peer.Write(more.data(), more.size());
  PumpUntil([&] { return by_window.size() >= more.size(); });
  port->Dispatcher()->DetachEventHandler(TriggerMethod<&DispatcherTaker::Data>(&taker));
  EXPECT_EQ(std::string(by_window.begin(), by_window.end()), more);
}

// A handler that blocks while the peer keeps sending: nothing is lost and the
// waiting threads do not spin.
TEST(PortIntegrity, BlockedHandlerLosesNothingAndSpinsNot) {
  testsupport::PtyPeer peer(154);
  auto port = MakePort(154);
  std::vector<uint8_t> got;
  bool blocked = false;
  port->OnTriggerAvail = [&](TLinkCustomComPort* cp, uint16_t count) {
    if (!blocked) {
      blocked = true;
      std::this_thread::sleep_for(std::chrono::milliseconds(3500));
    }
    size_t at = got.size();
    got.resize(at + count);
    cp->ReadBytes(got.data() + at, count);
  };
  port->SetOpen(true);
  auto data = testsupport::RandomBytes(65536, 31);
  const double cpu0 = testsupport::ProcessCpuSeconds();
  std::thread writer([&] {
    peer.Write(data.data(), 16);
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    peer.Write(data.data() + 16, data.size() - 16);
  });
  PumpUntil([&] { return got.size() >= data.size(); }, 60000);
  writer.join();
  const double cpu = testsupport::ProcessCpuSeconds() - cpu0;
  EXPECT_EQ(data, got);
  EXPECT_LT(cpu, 2.0) << "CPU seconds while a handler blocked for 3.5 s";
}

TEST(PortClose, FromInsideOnTriggerAvailWhileThePeerFloods) {
  testsupport::PtyPeer peer(155);
  auto port = MakePort(155);
  int closes = 0;
  bool close_now = true;
  port->OnPortClose = [&](plat::Component*) { ++closes; };
  port->OnTriggerAvail = [&](TLinkCustomComPort* cp, uint16_t count) {
    std::vector<uint8_t> b(count);
    cp->ReadBytes(b.data(), count);
    if (close_now) {
      close_now = false;
      cp->SetOpen(false);
      EXPECT_EQ(psShuttingDown, cp->PortState());
      EXPECT_TRUE(cp->Open());  // until the close has finished
      cp->SetOpen(true);        // changes nothing meanwhile
    }
  };
  Flood flood(peer);
  for (int round = 0; round < 5; ++round) {
    close_now = true;
    port->SetOpen(true);
    ASSERT_TRUE(PumpUntil([&] { return port->PortState() == psClosed; }, 20000)) << round;
    EXPECT_EQ(round + 1, closes);
    EXPECT_FALSE(port->Open());
  }
}

TEST(PortClose, FromOutsideWhileThePeerFloods) {
  testsupport::PtyPeer peer(156);
  auto port = MakePort(156);
  uint64_t bytes = 0;
  port->OnTriggerAvail = [&](TLinkCustomComPort* cp, uint16_t count) {
    std::vector<uint8_t> b(count);
    cp->ReadBytes(b.data(), count);
    bytes += count;
  };
  Flood flood(peer);
  for (int round = 0; round < 5; ++round) {
    port->SetOpen(true);
    PumpUntil([&] { return bytes > 0; }, 10000);
    PumpFor(20);
    port->SetOpen(false);
    ASSERT_TRUE(PumpUntil([&] { return port->PortState() == psClosed; }, 20000)) << round;
  }
  EXPECT_GT(bytes, 0u);
}

// A port destroyed by its own handler (a window that closes itself on some
// data) leaves a dispatcher that finishes without it.
TEST(PortClose, DestroyedByItsOwnHandler) {
  testsupport::PtyPeer peer(172);
  auto port = MakePort(172);
  bool destroyed = false;
  port->OnTriggerAvail = [&port, &destroyed](TLinkCustomComPort*, uint16_t) {
    destroyed = true;
    port.reset();
  };
  port->SetOpen(true);
  {
    Flood flood(peer);
    PumpUntil([&] { return destroyed; });
    PumpFor(300);
  }
  EXPECT_TRUE(destroyed);
  // The pty is free again once the left-over dispatcher has finished.
  auto again = MakePort(172);
  PumpUntil([&] {
    try {
      again->SetOpen(true);
    } catch (const EAlreadyOpen&) {
    }
    return again->Open();
  }, 10000);
  EXPECT_TRUE(again->Open());
}

template <class E>
std::string ExpectRaise(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const E& e) {
    return e.what();
  } catch (const std::exception& e) {
    ADD_FAILURE() << "other exception: " << e.what();
    return "";
  }
  ADD_FAILURE() << "no exception";
  return "";
}

TEST(PortOpen, Failures) {
  testsupport::ScopedEnv com250("TALVERO_COM250", nullptr);
  auto missing = MakePort(250);
  EXPECT_EQ("ie_BadId - Specified comport doesn't exist",
            ExpectRaise<EBadId>([&] { missing->SetOpen(true); }));
  EXPECT_FALSE(missing->Open());
  EXPECT_EQ(psClosed, missing->PortState());
  EXPECT_EQ(nullptr, missing->Dispatcher());

  testsupport::PtyPeer peer(160);
  auto first = MakePort(160);
  first->SetOpen(true);
  auto second = MakePort(160);
  EXPECT_EQ("ie_Open - device already open",
            ExpectRaise<EAlreadyOpen>([&] { second->SetOpen(true); }));
  EXPECT_FALSE(second->Open());

  TLinkComPort none;
  none.SetPromptForPort(false);
  EXPECT_EQ("The ComNumber property of the TLinkComPort has not been set",
            ExpectRaise<ENoPortSelected>([&] { none.SetOpen(true); }));
  EXPECT_FALSE(none.Open());

  TLinkComPort closed;
  closed.SetComNumber(160);
  closed.SetAutoOpen(false);
  EXPECT_EQ("ie_NOpen - device not open",
            ExpectRaise<ECommNotOpen>([&] { closed.WriteString("x"); }));
  closed.DeleteTrigger(8);  // does nothing while closed
  EXPECT_EQ(4096u, closed.OutputFree());
  EXPECT_EQ(0u, closed.InputCount());
}

TEST(PortOpen, AutoOpenOpensOnDemand) {
  testsupport::PtyPeer peer(161);
  auto port = MakePort(161);
  port->WriteString("hello");
  EXPECT_TRUE(port->Open());
  EXPECT_EQ(std::vector<uint8_t>({'h', 'e', 'l', 'l', 'o'}), peer.Read(5));
}

struct FlowCase {
  const char* name;
  uint16_t in_size;
  THWFlowOptionSet hw;
  TSWFlowOptions sw;
  uint16_t full, resume;   // set before opening (0 = leave)
  bool opens;
  uint16_t want_full, want_resume;
};

const FlowCase kFlowCases[] = {
    {"full above InSize without flow control", 4096, {}, swfNone, 5000, 0, false, 4500, 0},
    {"RTS flow corrects the limits at open", 4096, {hwfUseRTS}, swfNone, 5000, 0, true, 3686, 409},
    {"DTR flow with no limits", 4096, {hwfUseDTR}, swfNone, 0, 0, true, 3686, 409},
    {"software flow with no limits", 4096, {}, swfBoth, 0, 0, true, 3072, 1024},
    {"limits inside InSize stay", 4096, {hwfUseRTS}, swfNone, 2000, 100, true, 2000, 100},
    {"resume above full", 4096, {}, swfNone, 2000, 3000, true, 2000, 200},
};

TEST(PortOpen, BufferLimitsTable) {
  testsupport::PtyPeer peer(162);
  for (const FlowCase& c : kFlowCases) {
    SCOPED_TRACE(c.name);
    auto port = MakePort(162);
    port->SetInSize(c.in_size);
    if (c.full) port->SetBufferFull(c.full);
    if (c.resume) port->SetBufferResume(c.resume);
    port->SetHWFlowOptions(c.hw);
    port->SetSWFlowOptions(c.sw);
    if (c.opens) {
      port->SetOpen(true);
      EXPECT_TRUE(port->Open());
      EXPECT_EQ(c.want_full, port->BufferFull());
      EXPECT_EQ(c.want_resume, port->BufferResume());
      uint32_t in, out;
      port->Dispatcher()->BufferSizes(in, out);
      EXPECT_EQ(c.in_size, in);
      const plat::SerialLineSettings st =
          static_cast<TLinkWin32Dispatcher*>(port->Dispatcher())->Device().line_settings();
      if (c.hw.Contains(hwfUseRTS)) {
        EXPECT_EQ(plat::kDcbRtsHandshake, st.flags & plat::kDcbRtsControlMask);
      }
      if (c.sw == swfBoth) {
        EXPECT_TRUE(st.flags & plat::kDcbInX);
        EXPECT_TRUE(st.flags & plat::kDcbOutX);
      }
    } else {
      EXPECT_EQ(c.want_full, port->BufferFull());
      EXPECT_EQ("Bad argument passed to function",
                ExpectRaise<EBadArgument>([&] { port->SetOpen(true); }));
      EXPECT_FALSE(port->Open());
      EXPECT_EQ(nullptr, port->Dispatcher());
    }
  }
}

TEST(PortSettings, SetterRules) {
  TLinkComPort p;
  p.SetInSize(50000);
  p.SetBufferFull(40960);
  p.SetBufferResume(9000);
  EXPECT_EQ(40960, p.BufferFull());
  EXPECT_EQ(9000, p.BufferResume());
  p.SetInSize(4096);
  p.SetBufferFull(4096);
  p.SetBufferResume(9000);
  EXPECT_EQ(409, p.BufferResume());

  p.SetHWFlowOptions({hwfUseRTS, hwfRequireDSR});
  p.SetRS485Mode(true);
  EXPECT_EQ((THWFlowOptionSet{hwfRequireDSR}), p.HWFlowOptions());
  EXPECT_FALSE(p.RTS());
  EXPECT_EQ("v1.00", p.Version());
}

// Settings made while open reach the device.
TEST(PortSettings, LineSettingsWhileOpen) {
  testsupport::PtyPeer peer(163);
  auto port = MakePort(163);
  port->SetOpen(true);
  auto* d = static_cast<TLinkWin32Dispatcher*>(port->Dispatcher());
  EXPECT_EQ(115200u, d->Device().line_settings().baud_rate);
  port->SetBaud(9600);
  port->SetParity(pEven);
  port->SetDataBits(7);
  port->SetStopBits(2);
  plat::SerialLineSettings st = d->Device().line_settings();
  EXPECT_EQ(9600u, st.baud_rate);
  EXPECT_EQ(plat::kParityEven, st.parity);
  EXPECT_EQ(7, st.byte_size);
  EXPECT_EQ(plat::kStopTwo, st.stop_bits);
  port->SetRS485Mode(true);
  EXPECT_EQ(plat::kDcbRtsToggle, d->Device().line_settings().flags & plat::kDcbRtsControlMask);
  port->SetRS485Mode(false);
  EXPECT_NE(plat::kDcbRtsToggle, d->Device().line_settings().flags & plat::kDcbRtsControlMask);
  port->SetXOnChar(1);
  port->SetXOffChar(2);
  st = d->Device().line_settings();
  EXPECT_EQ(1, st.xon_char);
  EXPECT_EQ(2, st.xoff_char);
}

TEST(PortLoopback, WrittenBytesComeBackAsReceived) {
  testsupport::PtyPeer peer(164);
  auto port = MakePort(164);
  port->LoopbackMode = true;
  std::vector<uint16_t> counts;
  std::string got;
  port->OnTriggerAvail = [&](TLinkCustomComPort* cp, uint16_t count) {
    counts.push_back(count);
    std::string b(count, '\0');
    cp->ReadBytes(b.data(), count);
    got += b;
  };
  port->SetOpen(true);
  port->WriteString("hi");
  PumpUntil([&] { return !counts.empty(); });
  EXPECT_EQ(std::vector<uint16_t>{2}, counts);
  EXPECT_EQ("hi", got);
  port->WriteReply("\x1b[?1;2c");
  PumpFor(100);
  EXPECT_EQ(0, peer.Pending());  // nothing went to the line
}

TEST(PortReopen, TriggersSurviveAComNumberChange) {
  testsupport::PtyPeer a(165), b(166);
  auto port = MakePort(165);
  std::vector<uint16_t> fired;
  port->OnTriggerData = [&](TLinkCustomComPort*, uint16_t h) { fired.push_back(h); };
  port->SetOpen(true);
  int h = port->CreateMatchTrigger("OK\r", false);
  ASSERT_GT(h, 0);
  ASSERT_TRUE(a.Write("xOK\r"));
  PumpUntil([&] { return fired.size() == 1; });
  port->SetComNumber(166);
  EXPECT_TRUE(port->Open());
  EXPECT_EQ(166, port->ComNumber());
  ASSERT_TRUE(b.Write("OK\r"));
  PumpUntil([&] { return fired.size() == 2; });
  EXPECT_EQ(std::vector<uint16_t>({uint16_t(h), uint16_t(h)}), fired);
  // Closing and opening again keeps them too.
  port->SetOpen(false);
  port->SetOpen(true);
  ASSERT_TRUE(b.Write("OK\r"));
  PumpUntil([&] { return fired.size() == 3; });
  EXPECT_EQ(3u, fired.size());
}

TEST(PortDeviceLoss, ReportedAsLineErrorTenAndWritesFail) {
  testsupport::PtyPeer peer(167);
  auto port = MakePort(167);
  std::vector<std::pair<int, bool>> errors;
  port->OnTriggerLineError = [&](TLinkCustomComPort*, uint16_t e, bool brk) {
    errors.push_back({e, brk});
  };
  port->SetOpen(true);
  peer.CloseMaster();
  PumpUntil([&] { return !errors.empty(); });
  // The hung-up device stays readable for poll: no thread may keep waking on it.
  const double cpu0 = testsupport::ProcessCpuSeconds();
  testsupport::PumpFor(500);
  EXPECT_LT(testsupport::ProcessCpuSeconds() - cpu0, 0.25) << "CPU seconds in 0.5 s after the loss";
  ASSERT_EQ(1u, errors.size());
  EXPECT_EQ(10, errors[0].first);
  EXPECT_FALSE(errors[0].second);
  PumpUntil([&] { return !port->Dispatcher()->CanWrite(); }, 5000);
  EXPECT_EQ("Failed to put entire block",
            ExpectRaise<EPutBlockFail>([&] { port->WriteString("x"); }));
  port->SetOpen(false);
  EXPECT_FALSE(port->Open());
}

TEST(PortTriggers, TimerAndStatusEventsOnTheMainThread) {
  testsupport::PtyPeer peer(168);
  auto port = MakePort(168);
  std::vector<std::string> seen;
  port->OnTriggerTimer = [&](TLinkCustomComPort*, uint16_t h) { seen.push_back("T" + std::to_string(h)); };
  port->OnTriggerStatus = [&](TLinkCustomComPort*, uint16_t h) { seen.push_back("S" + std::to_string(h)); };
  port->OnTriggerOutbuffFree = [&](plat::Component*) { seen.push_back("free"); };
  port->OnTriggerOutSent = [&](plat::Component*) { seen.push_back("sent"); };
  port->SetOpen(true);
  int t = port->CreateTimerTrigger();
  port->StartTimerTrigger(uint16_t(t), 18, true);
  PumpUntil([&] { return !seen.empty(); });
  EXPECT_EQ(std::vector<std::string>{"T" + std::to_string(t)}, seen);
  seen.clear();
  int f = port->CreateStatusTrigger(stOutBuffFree);
  port->ArmStatusTrigger(uint16_t(f), 10, true);
  PumpUntil([&] { return seen.size() >= 2; });
  EXPECT_EQ((std::vector<std::string>{"S" + std::to_string(f), "free"}), seen);
  seen.clear();
  int s = port->CreateStatusTrigger(stOutSent);
  port->ArmStatusTrigger(uint16_t(s), 0, true);
  port->WriteString("abc");
  PumpUntil([&] { return seen.size() >= 2; });
  EXPECT_EQ((std::vector<std::string>{"S" + std::to_string(s), "sent"}), seen);
  EXPECT_EQ("Data trigger too long",
            ExpectRaise<ETriggerTooLong>([&] { port->CreateMatchTrigger(std::string(22, 'x'), false); }));
  EXPECT_EQ("Bad argument passed to function",
            ExpectRaise<EBadArgument>([&] { port->CreateStatusTrigger(6); }));
  EXPECT_EQ("Bad trigger handle", ExpectRaise<EBadTriggerHandle>([&] { port->DeleteTrigger(999); }));
}

TEST(PortEvents, HandlerErrorsArePostedAndThePortGoesOn) {
  testsupport::PtyPeer peer(169);
  auto port = MakePort(169);
  testsupport::ShownErrors shown;
  int calls = 0;
  port->OnTriggerAvail = [&](TLinkCustomComPort* cp, uint16_t count) {
    std::string b(count, '\0');
    cp->ReadBytes(b.data(), count);
    if (++calls == 1) throw std::runtime_error("handler failed");
  };
  port->SetOpen(true);
  ASSERT_TRUE(peer.Write("a"));
  PumpUntil([&] { return !shown.texts.empty(); });
  ASSERT_TRUE(peer.Write("b"));
  PumpUntil([&] { return calls >= 2; });
  EXPECT_EQ(std::vector<std::string>{"handler failed"}, shown.texts);
  EXPECT_GE(calls, 2);
}

TEST(PortUsers, OpenedClosingClosedInOrder) {
  testsupport::PtyPeer peer(170);
  auto port = MakePort(170);
  std::vector<std::string> log;
  plat::MessageTarget window([&](uint32_t msg, uintptr_t, intptr_t) {
    log.push_back("w" + std::to_string(msg));
    return plat::MsgResult(0);
  });
  struct User {
    std::vector<std::string>* log;
    void Kind(TLinkCustomComPort*, int kind) { log->push_back("c" + std::to_string(kind)); }
  } user{&log};
  port->AttachUserWindow(window.handle());
  port->AttachUserCallback(PortUserCallback<&User::Kind>(&user));
  port->OnPortOpen = [&](plat::Component*) { log.push_back("open"); };
  port->OnPortClose = [&](plat::Component*) { log.push_back("close"); };
  port->SetOpen(true);
  port->SetOpen(false);
  // Users hear it newest first.
  EXPECT_EQ((std::vector<std::string>{"c0", "w32264", "open", "c1", "w32266", "c2", "w32265",
                                      "close"}),
            log);
  log.clear();
  port->DetachUserWindow(window.handle());
  port->DetachUserCallback(PortUserCallback<&User::Kind>(&user));
  port->SetOpen(true);
  port->SetOpen(false);
  EXPECT_EQ((std::vector<std::string>{"open", "close"}), log);
}

// The TCP port replaces the port window's procedure and hands on what it
// does not handle itself.
TEST(PortWindow, ReplacedProcedurePassesMessagesOn) {
  testsupport::PtyPeer peer(171);
  auto port = MakePort(171);
  std::string got;
  port->OnTriggerAvail = [&](TLinkCustomComPort* cp, uint16_t count) {
    std::string b(count, '\0');
    cp->ReadBytes(b.data(), count);
    got += b;
  };
  port->SetOpen(true);
  ASSERT_NE(0u, port->ComWindow());
  int seen = 0;
  plat::MsgHandler previous;
  previous = port->ComWindowTarget()->set_handler([&](uint32_t msg, uintptr_t w, intptr_t l) {
    if (msg == WM_TRIGGER_AVAIL) ++seen;
    return previous(msg, w, l);
  });
  ASSERT_TRUE(peer.Write("via the new procedure"));
  PumpUntil([&] { return got.size() >= 21; });
  EXPECT_EQ("via the new procedure", got);
  EXPECT_GT(seen, 0);
}

TEST(PortSearch, FindComPortDepthFirst) {
  plat::Component form;
  auto* panel = new plat::Component(&form);
  auto* inner = new TLinkComPort(panel);
  auto* later = new TLinkComPort(&form);
  // The port inside the first child comes before the later direct one.
  EXPECT_EQ(inner, FindComPort(&form));
  delete inner;
  EXPECT_EQ(later, FindComPort(&form));
  plat::Component empty;
  EXPECT_EQ(nullptr, FindComPort(&empty));
  EXPECT_EQ(nullptr, FindComPort(nullptr));
}

}  // namespace
