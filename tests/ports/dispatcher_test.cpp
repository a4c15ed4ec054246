// The dispatcher on a real serial device (a pty): trigger scripts through the
// inject entry, handler bookkeeping, trigger handles, status and timer triggers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "platform/msg/message.h"
#include "platform/time/clock.h"
#include "ports/link_misc.h"
#include "ports/link_win32.h"
#include "tests/support/bytes.h"
#include "tests/support/pty_pair.h"
#include "tests/support/pump.h"

using namespace ports;

namespace {

constexpr int kCom = 201;

// Records what the dispatcher announces to an event handler on its thread;
// `take` decides how many announced bytes the handler reads.
struct Recorder {
  std::mutex m;
  std::vector<std::string> events;
  std::vector<uint8_t> bytes;
  TLinkBaseDispatcher* d = nullptr;
  std::function<uint32_t(uint32_t msg, uint32_t wparam)> take;
  std::vector<std::pair<uint32_t, std::string>> names;  // trigger handle → name

  void Handler(uint32_t msg, uint32_t wparam, int32_t lparam) {
    std::string e;
    if (msg == WM_TRIGGER_AVAIL) {
      e = "A" + std::to_string(wparam);
    } else if (msg == WM_TRIGGER_DATA) {
      e = "D" + name_of(wparam) + "/" + std::to_string(lparam & 0xFFFF);
    } else if (msg == WM_TRIGGER_TIMER) {
      e = "T" + name_of(wparam);
    } else if (msg == WM_TRIGGER_STATUS) {
      e = "S" + std::to_string(wparam & 7) + ":" + std::to_string(lparam & 0xFFFF);
    }
    uint32_t n = take ? take(msg, wparam) : 0;
    if (n) {
      std::vector<uint8_t> buf(n);
      if (d->ReadBytes(buf.data(), n) == int(n)) {
        std::lock_guard g(m);
        bytes.insert(bytes.end(), buf.begin(), buf.end());
      }
    }
    std::lock_guard g(m);
    events.push_back(e);
  }
  std::string name_of(uint32_t h) {
    for (auto& [handle, name] : names)
      if (handle == h) return name;
    return "?" + std::to_string(h);
  }
  void Reset() {
    std::lock_guard g(m);
    events.clear();
    bytes.clear();
    take = nullptr;
    names.clear();
  }
  std::vector<std::string> Take() {
    std::lock_guard g(m);
    std::vector<std::string> out;
    out.swap(events);
    return out;
  }
};

class DispatcherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    peer_ = std::make_unique<testsupport::PtyPeer>(kCom);
    ASSERT_NO_FATAL_FAILURE(OpenDispatcher());
    d_->AttachEventHandler(TriggerMethod<&Recorder::Handler>(&rec_));
  }
  void TearDown() override {
    d_.reset();
    peer_.reset();
  }
  // A new dispatcher on the pty, known to the recorder, no handler attached.
  void OpenDispatcher() {
    d_ = std::make_unique<TLinkWin32Dispatcher>(nullptr);
    ASSERT_EQ(0, d_->OpenPort("\\\\.\\COM" + std::to_string(kCom), 9600, ooDTROn | ooRTSOn, 4096,
                              4096, 1, 8, 0));
    rec_.d = d_.get();
  }
  void Inject(const std::string& s) {
    ASSERT_EQ(0, d_->InjectInput(s.data(), uint32_t(s.size())));
    ASSERT_TRUE(d_->WaitInputServiced(10000));
  }
  // Writes blocks of fill while the output has room; the peer reads nothing,
  // so this stops once the pty and the output buffer are full (no room for
  // 300 ms), whatever the pty holds.
  void FillOutput(uint8_t fill, size_t& written) {
    std::vector<uint8_t> block(4096, fill);
    uint64_t last_progress = plat::now_ms();
    while (written < (1u << 20) && plat::now_ms() - last_progress < 300) {
      uint32_t f = std::min<uint32_t>(d_->OutputFree(), 4096);
      if (f == 0) {
        testsupport::PumpFor(10);
        continue;
      }
      ASSERT_EQ(0, d_->WriteBytes(block.data(), f));
      written += f;
      last_progress = plat::now_ms();
    }
  }
  int Match(const std::string& name, const std::string& pattern, bool ignore_case = false) {
    int h = d_->CreateMatchTrigger(pattern.data(), uint32_t(pattern.size()), ignore_case);
    rec_.names.push_back({uint32_t(h), name});
    return h;
  }

  std::unique_ptr<testsupport::PtyPeer> peer_;
  std::unique_ptr<TLinkWin32Dispatcher> d_;
  Recorder rec_;
};

// One script: triggers, threshold, what the handler takes, the arrivals
// (each injected and serviced before the next) and the events expected.
struct TriggerCase {
  const char* name;
  uint32_t threshold;
  std::vector<std::pair<std::string, bool>> patterns;  // named P0, P1, ... (ignore case)
  int take;  // -1 all announced bytes, else at most this many per AVAIL
  std::vector<std::string> arrivals;
  std::vector<std::string> expected;
};

const TriggerCase kTriggerCases[] = {
    {"bytes in front of a match, handler reads all", 1, {{"rz\r", false}}, -1,
     {"abrz\r"}, {"A2", "DP0/3", "A3"}},
    {"bytes in front of a match, handler reads none", 1, {{"rz\r", false}}, 0,
     {"abrz\r"}, {"A2", "DP0/3", "A5"}},
    {"threshold above the bytes in front", 3, {{"rz\r", false}}, -1,
     {"abrz\r"}, {"DP0/3", "A5"}},
    {"plain threshold", 4, {}, -1, {"ab", "cd", "efghi"}, {"A4", "A5"}},
    {"threshold counts unread bytes", 3, {}, 0, {"ab", "c", "d"}, {"A3", "A4"}},
    {"self-overlapping pattern", 0, {{"AA", false}}, 0, {"AAAA"}, {"DP0/2", "DP0/2", "DP0/2"}},
    {"overlap with a border", 0, {{"aba", false}}, 0, {"ababa", "ba"}, {"DP0/3", "DP0/3", "DP0/3"}},
    {"pattern split across arrivals", 0, {{"rz\r", false}}, 0, {"xr", "z", "\ry"}, {"DP0/3"}},
    {"restart after a false start", 0, {{"aab", false}}, 0, {"aaab"}, {"DP0/3"}},
    {"ignore case", 0, {{"RZ", true}}, 0, {"rz-Rz-rZ-RZ"}, {"DP0/2", "DP0/2", "DP0/2", "DP0/2"}},
    {"case sensitive", 0, {{"RZ", false}}, 0, {"rz-Rz-rZ-RZ"}, {"DP0/2"}},
    {"two triggers on one byte, newest first", 0, {{"abc", false}, {"bc", false}}, 0,
     {"xabc"}, {"DP1/2", "DP0/3"}},
    {"longest match sets the bytes in front", 1, {{"abc", false}, {"bc", false}}, -1,
     {"12abc"}, {"A2", "DP1/2", "DP0/3", "A3"}},
    {"empty pattern never fires", 0, {{"", false}}, 0, {"abc"}, {}},
};

TEST_F(DispatcherTest, TriggerScripts) {
  for (const TriggerCase& c : kTriggerCases) {
    SCOPED_TRACE(c.name);
    // A fresh dispatcher state per case.
    d_.reset();
    rec_.Reset();
    ASSERT_NO_FATAL_FAILURE(OpenDispatcher());
    d_->SetAvailThreshold(c.threshold);
    for (size_t i = 0; i < c.patterns.size(); ++i)
      Match("P" + std::to_string(i), c.patterns[i].first, c.patterns[i].second);
    int take = c.take;
    rec_.take = [take](uint32_t msg, uint32_t w) -> uint32_t {
      if (msg != WM_TRIGGER_AVAIL) return 0;
      return take < 0 ? w : std::min<uint32_t>(w, uint32_t(take));
    };
    d_->AttachEventHandler(TriggerMethod<&Recorder::Handler>(&rec_));
    for (const std::string& a : c.arrivals) Inject(a);
    EXPECT_EQ(c.expected, rec_.Take());
  }
}

// Every occurrence of each of one to three patterns (some ignoring case),
// overlapping ones included, against a naive search, with the input cut into
// random arrivals that run across the end of the dispatch buffer.
TEST_F(DispatcherTest, MatcherFindsEveryOccurrence) {
  std::mt19937 rng(7);
  const char alphabet[] = "abAxyz";
  auto upper = [](std::string t) {
    for (char& ch : t) ch = char(std::toupper(uint8_t(ch)));
    return t;
  };
  for (int round = 0; round < 40; ++round) {
    struct P {
      std::string name, text;
      bool ignore_case;
    };
    std::vector<P> pats;
    size_t count = 1 + rng() % 3;
    for (size_t k = 0; k < count; ++k) {
      std::string pattern;
      size_t len = 1 + rng() % 6;
      for (size_t i = 0; i < len; ++i) pattern += alphabet[rng() % 3];
      pats.push_back({"P" + std::to_string(k), pattern, rng() % 2 == 0});
    }
    std::string input;
    size_t n = 200 + rng() % 600;
    for (size_t i = 0; i < n; ++i) input += alphabet[rng() % (sizeof alphabet - 1)];

    std::vector<int> handles;
    for (auto& p : pats) handles.push_back(Match(p.name, p.text, p.ignore_case));
    size_t pos = 0;
    while (pos < input.size()) {
      size_t k = std::min(input.size() - pos, size_t(1 + rng() % 40));
      Inject(input.substr(pos, k));
      pos += k;
    }
    auto events = rec_.Take();
    for (auto& p : pats) {
      const std::string hay = p.ignore_case ? upper(input) : input;
      const std::string needle = p.ignore_case ? upper(p.text) : p.text;
      size_t expected = 0;
      for (size_t i = 0; i + needle.size() <= hay.size(); ++i)
        if (hay.compare(i, needle.size(), needle) == 0) ++expected;
      size_t fired = std::count(events.begin(), events.end(),
                                "D" + p.name + "/" + std::to_string(p.text.size()));
      EXPECT_EQ(expected, fired) << "pattern " << p.text << (p.ignore_case ? " (any case)" : "")
                                 << " in " << input;
    }
    for (int h : handles) ASSERT_EQ(0, d_->DeleteTrigger(uint32_t(h)));
    rec_.names.clear();
    d_->PurgeInput();
  }
  EXPECT_GT(d_->BytesStored(), 2u * kDispatchBufferSize);
}

// Two handlers take 3 and 5 of 8 bytes: the read position moves by 5 and the
// rest is announced again only with the next arrival.
TEST_F(DispatcherTest, HandlersShareOneReadPosition) {
  Recorder second;
  second.d = d_.get();
  second.take = [](uint32_t msg, uint32_t) -> uint32_t { return msg == WM_TRIGGER_AVAIL ? 5 : 0; };
  rec_.take = [](uint32_t msg, uint32_t) -> uint32_t { return msg == WM_TRIGGER_AVAIL ? 3 : 0; };
  d_->AttachEventHandler(TriggerMethod<&Recorder::Handler>(&second));
  d_->SetAvailThreshold(1);
  Inject("01234567");
  EXPECT_EQ((std::vector<std::string>{"A8"}), rec_.Take());
  EXPECT_EQ((std::vector<std::string>{"A8"}), second.Take());
  EXPECT_EQ(5u, d_->BytesConsumed());
  EXPECT_EQ(std::vector<uint8_t>({'0', '1', '2'}), rec_.bytes);
  EXPECT_EQ(std::vector<uint8_t>({'0', '1', '2', '3', '4'}), second.bytes);
  Inject("8");
  EXPECT_EQ((std::vector<std::string>{"A4"}), rec_.Take());
  d_->DetachEventHandler(TriggerMethod<&Recorder::Handler>(&second));
}

// Reads inside a notification take the bytes after those the handler took.
TEST_F(DispatcherTest, ReadCharInsideNotification) {
  std::vector<int> seen;
  rec_.take = [&](uint32_t msg, uint32_t w) -> uint32_t {
    if (msg != WM_TRIGGER_AVAIL) return 0;
    uint8_t a = 0, b = 0;
    seen.push_back(int(d_->InputCount()));
    EXPECT_EQ(0, d_->ReadChar(a));
    EXPECT_EQ(0, d_->ReadChar(b));
    seen.push_back(a);
    seen.push_back(b);
    seen.push_back(int(d_->InputCount()));
    seen.push_back(d_->LookAhead(1));
    (void)w;
    return 0;
  };
  d_->SetAvailThreshold(1);
  Inject("xyz");
  EXPECT_EQ((std::vector<int>{3, 'x', 'y', 1, 'z'}), seen);
  EXPECT_EQ(2u, d_->BytesConsumed());
  EXPECT_EQ(1u, d_->InputCount());
}

// A full dispatch buffer leaves the rest queued; nothing is lost or reordered
// once a handler reads again, even though no further byte arrives.
TEST_F(DispatcherTest, FullBufferKeepsTheRestQueued) {
  auto data = testsupport::RandomBytes(20000, 3);
  std::atomic<bool> reading{false};
  rec_.take = [&](uint32_t msg, uint32_t w) -> uint32_t {
    return reading.load() && msg == WM_TRIGGER_AVAIL ? w : 0;
  };
  d_->SetAvailThreshold(1);
  ASSERT_EQ(0, d_->InjectInput(data.data(), uint32_t(data.size())));
  plat::pump_while([&] { return !d_->DispFull(); }, 10000);
  EXPECT_TRUE(d_->DispFull());
  plat::pump_while([] { return true; }, 200);
  EXPECT_EQ(kDispatchBufferSize, d_->BytesStored());
  // Now read everything announced; re-announcements bring the rest although
  // nothing new arrives.
  reading = true;
  plat::pump_while([&] { std::lock_guard g(rec_.m); return rec_.bytes.size() < data.size(); }, 20000);
  std::lock_guard g(rec_.m);
  EXPECT_EQ(data, rec_.bytes);
}

TEST_F(DispatcherTest, TriggerHandlesAndResults) {
  std::string long_pattern(22, 'x');
  EXPECT_EQ(-5002, d_->CreateMatchTrigger(long_pattern.data(), 22, false));
  EXPECT_EQ(8, d_->CreateMatchTrigger(long_pattern.data(), 21, false));
  EXPECT_EQ(16, d_->CreateTimerTrigger());
  EXPECT_EQ(24 | stOutBuffFree, d_->CreateStatusTrigger(stOutBuffFree));
  EXPECT_EQ(-1002, d_->CreateStatusTrigger(6));
  EXPECT_EQ(-1002, d_->CreateStatusTrigger(0));
  EXPECT_EQ(-5003, d_->DeleteTrigger(999));
  EXPECT_EQ(-5003, d_->DeleteTrigger(24));  // the status trigger is 24|3
  EXPECT_EQ(-5003, d_->StartTimerTrigger(8, 18, true));  // not a timer
  EXPECT_EQ(-5003, d_->ArmStatusTrigger(16, 0, true));   // not a status trigger
  d_->SetAvailThreshold(5);
  EXPECT_EQ(0, d_->DeleteTrigger(1));
  EXPECT_EQ(0u, d_->AvailThreshold());
  EXPECT_EQ(0, d_->DeleteTrigger(16));
  EXPECT_EQ(-5003, d_->DeleteTrigger(16));
  void* p = nullptr;
  int x = 0;
  EXPECT_EQ(-1002, d_->SetUserPointer(&x, 4));
  EXPECT_EQ(0, d_->SetUserPointer(&x, 3));
  EXPECT_EQ(0, d_->GetUserPointer(p, 3));
  EXPECT_EQ(&x, p);
  EXPECT_EQ(d_.get(), DispatcherByHandle(d_->Handle()));
  EXPECT_EQ(d_.get(), FindDispatcher(d_->DeviceHandle(), typeid(TLinkWin32Dispatcher)));
  EXPECT_EQ(nullptr, FindDispatcher(d_->DeviceHandle(), typeid(TLinkBaseDispatcher)));
}

TEST_F(DispatcherTest, OutputFreeStatusTriggerFiresOncePerArming) {
  int h = d_->CreateStatusTrigger(stOutBuffFree);
  ASSERT_GT(h, 0);
  ASSERT_EQ(0, d_->ArmStatusTrigger(uint32_t(h), 100, true));
  plat::pump_while([&] { std::lock_guard g(rec_.m); return rec_.events.empty(); }, 10000);
  EXPECT_EQ((std::vector<std::string>{"S3:4096"}), rec_.Take());
  // Not again until armed again.
  ASSERT_TRUE(d_->WaitInputServiced(10000));
  ASSERT_TRUE(d_->WaitInputServiced(10000));
  EXPECT_TRUE(rec_.Take().empty());
  ASSERT_EQ(0, d_->ArmStatusTrigger(uint32_t(h), 5000, true));  // more than the buffer
  ASSERT_TRUE(d_->WaitInputServiced(10000));
  EXPECT_TRUE(rec_.Take().empty());
}

TEST_F(DispatcherTest, TimerTriggerFiresAndRestarts) {
  int h = d_->CreateTimerTrigger();
  rec_.names.push_back({uint32_t(h), "T"});
  ASSERT_EQ(0, d_->StartTimerTrigger(uint32_t(h), 18, true));
  int32_t left = -1;
  ASSERT_EQ(0, d_->TimerTicksLeft(uint32_t(h), left));
  EXPECT_GE(left, 16);
  EXPECT_LE(left, 18);
  plat::pump_while([&] { std::lock_guard g(rec_.m); return rec_.events.empty(); }, 20000);
  EXPECT_EQ((std::vector<std::string>{"TT"}), rec_.Take());
  ASSERT_EQ(0, d_->TimerTicksLeft(uint32_t(h), left));
  EXPECT_EQ(0, left);
  // Zero ticks restart it with the ticks of the last start.
  ASSERT_EQ(0, d_->StartTimerTrigger(uint32_t(h), 0, true));
  ASSERT_EQ(0, d_->TimerTicksLeft(uint32_t(h), left));
  EXPECT_GE(left, 16);
  plat::pump_while([&] { std::lock_guard g(rec_.m); return rec_.events.empty(); }, 20000);
  EXPECT_EQ((std::vector<std::string>{"TT"}), rec_.Take());
}

// Waits until OutputFree has not changed for 300 ms; returns it.
uint32_t SettledOutputFree(TLinkBaseDispatcher& d) {
  uint32_t last = d.OutputFree();
  uint64_t since = plat::now_ms();
  const uint64_t start = since;
  while (plat::now_ms() - since < 300 && plat::now_ms() - start < 10000) {
    plat::pump_while([] { return true; }, 10);
    uint32_t now = d.OutputFree();
    if (now != last) {
      last = now;
      since = plat::now_ms();
    }
  }
  return last;
}

TEST_F(DispatcherTest, WriteBytesFitsTheFreeSpaceOrNothing) {
  // The peer does not read: the pty fills, then the output buffer.
  std::vector<uint8_t> block(4096, 'a');
  for (int i = 0; i < 64; ++i) {
    uint32_t f = SettledOutputFree(*d_);
    if (f == 0) break;
    ASSERT_EQ(0, d_->WriteBytes(block.data(), f));
  }
  ASSERT_EQ(0u, SettledOutputFree(*d_));
  EXPECT_EQ(-3006, d_->WriteBytes(block.data(), 1));
  EXPECT_EQ(0, d_->WriteBytes(block.data(), 0));
  // The peer takes some: exactly that much fits again, one byte more does not.
  ASSERT_EQ(1000u, peer_->Read(1000).size());
  uint32_t f = SettledOutputFree(*d_);
  ASSERT_GT(f, 0u);
  EXPECT_EQ(-3006, d_->WriteBytes(block.data(), f + 1));
  EXPECT_EQ(0, d_->WriteBytes(block.data(), f));
  EXPECT_EQ(0u, d_->OutputFree());
}

TEST_F(DispatcherTest, LineSettingsTouchTheDeviceOnlyWhenChanged) {
  plat::SerialDevice& dev = d_->Device();
  uint32_t writes = dev.settings_writes();
  EXPECT_EQ(0, d_->ApplyLineSettings(9600, 0, 1, 8));
  EXPECT_EQ(writes, dev.settings_writes());
  EXPECT_EQ(0, d_->ApplyLineSettings(0, 5, 3, 9));  // keep everything
  EXPECT_EQ(writes, dev.settings_writes());
  EXPECT_EQ(0, d_->ApplyLineSettings(57600, 2, 2, 7));
  EXPECT_GT(dev.settings_writes(), writes);
  uint32_t baud;
  int parity, stop, data;
  d_->ReadLineSettings(baud, parity, stop, data);
  EXPECT_EQ(57600u, baud);
  EXPECT_EQ(2, parity);
  EXPECT_EQ(2, stop);
  EXPECT_EQ(7, data);
  EXPECT_EQ(0, d_->ApplyLineSettings(0, 5, 3, 5));  // five data bits: one and a half
  EXPECT_EQ(plat::kStopOneHalf, dev.line_settings().stop_bits);
  uint32_t in, out;
  d_->BufferSizes(in, out);
  EXPECT_EQ(4096u, in);
  EXPECT_EQ(4096u, out);
}

// New line settings wait until the block being written has left.
TEST_F(DispatcherTest, LineSettingsWaitForTheBlockInFlight) {
  size_t written = 0;
  ASSERT_NO_FATAL_FAILURE(FillOutput('q', written));
  ASSERT_GT(written, 12000u);  // more than the pty holds
  ASSERT_GT(d_->OutputUsed(), 0u);
  std::atomic<bool> done{false};
  std::thread t([&] {
    d_->ApplyLineSettings(38400, 0, 1, 8);
    done = true;
  });
  plat::Event e;
  e.wait(300);
  EXPECT_FALSE(done.load());  // the peer has not read yet
  auto got = peer_->Read(written);
  t.join();
  EXPECT_TRUE(done.load());
  EXPECT_EQ(written, got.size());
  EXPECT_EQ(0u, d_->OutputUsed());
}

TEST_F(DispatcherTest, PurgeOutputDropsAPendingWrite) {
  d_.reset();
  d_ = std::make_unique<TLinkWin32Dispatcher>(nullptr);
  ASSERT_EQ(0, d_->OpenPort("\\\\.\\COM" + std::to_string(kCom), 9600, ooDTROn | ooRTSOn, 49152,
                            4096, 1, 8, 0));
  auto data = testsupport::RandomBytes(40960, 11);
  ASSERT_EQ(0, d_->WriteBytes(data.data(), uint32_t(data.size())));
  // The pty takes what it holds; the rest of the block stays with the writer.
  plat::pump_while([&] { return peer_->Pending() <= 0; }, 5000);
  plat::pump_while([] { return true; }, 200);
  EXPECT_GT(d_->OutputUsed(), 0u);
  d_->PurgeOutput();
  EXPECT_EQ(0u, d_->OutputUsed());
  const std::string tail = "END";
  ASSERT_EQ(0, d_->WriteBytes(tail.data(), 3));
  // The peer gets a prefix of the block, then the later write.
  std::vector<uint8_t> got;
  plat::pump_while([&] {
    auto more = peer_->Read(65536, 50);
    got.insert(got.end(), more.begin(), more.end());
    return got.size() < 3 || std::string(got.end() - 3, got.end()) != tail;
  }, 10000);
  ASSERT_GE(got.size(), 3u);
  EXPECT_EQ(tail, std::string(got.end() - 3, got.end()));
  size_t prefix = got.size() - 3;
  EXPECT_LT(prefix, data.size());
  EXPECT_TRUE(std::equal(got.begin(), got.begin() + long(prefix), data.begin()));
}

TEST_F(DispatcherTest, PurgeInputDiscardsUnreadBytes) {
  d_->SetAvailThreshold(100);
  Inject("0123456789");
  EXPECT_EQ(10u, d_->InputCount());
  d_->PurgeInput();
  EXPECT_EQ(0u, d_->InputCount());
  uint8_t c;
  EXPECT_EQ(-3007, d_->ReadChar(c));
  Inject("ab");
  EXPECT_EQ(2u, d_->InputCount());
}

// The receive path from the device itself: bytes from the peer come through
// the read thread in order.
TEST_F(DispatcherTest, BytesFromTheDeviceArriveInOrder) {
  rec_.take = [](uint32_t msg, uint32_t w) -> uint32_t { return msg == WM_TRIGGER_AVAIL ? w : 0; };
  d_->SetAvailThreshold(1);
  auto data = testsupport::RandomBytes(100000, 5);
  std::thread writer([&] { peer_->Write(data.data(), data.size()); });
  plat::pump_while([&] { std::lock_guard g(rec_.m); return rec_.bytes.size() < data.size(); }, 30000);
  writer.join();
  std::lock_guard g(rec_.m);
  EXPECT_EQ(data, rec_.bytes);
}

// A handler that holds the dispatcher thread does not hold the reading: while
// it waits, the peer writes far more than the pty holds and the read thread
// takes it into the queue; every byte arrives in order once it returns.
TEST_F(DispatcherTest, AHeldDispatcherDoesNotHoldTheReading) {
  std::atomic<bool> hold{false}, held{false}, release{false};
  rec_.take = [&](uint32_t msg, uint32_t w) -> uint32_t {
    if (msg != WM_TRIGGER_AVAIL) return 0;
    if (hold.load()) {
      held = true;
      while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return w;
  };
  d_->SetAvailThreshold(1);
  auto data = testsupport::RandomBytes(400000, 9);
  // A trickle first: data flows and the dispatcher reads it while it idles.
  size_t sent = 0;
  for (; sent < 100; ++sent) {
    ASSERT_TRUE(peer_->Write(data.data() + sent, 1));
    testsupport::PumpFor(2);
  }
  hold = true;
  ASSERT_TRUE(peer_->Write(data.data() + sent++, 1));
  plat::pump_while([&] { return !held.load(); }, 10000);
  std::thread writer([&] { peer_->Write(data.data() + sent, data.size() - sent); });
  plat::pump_while([&] { return d_->InputQueued() < 300000; }, 10000);
  EXPECT_GE(d_->InputQueued(), 300000u);
  release = true;
  writer.join();
  plat::pump_while([&] { std::lock_guard g(rec_.m); return rec_.bytes.size() < data.size(); }, 30000);
  std::lock_guard g(rec_.m);
  EXPECT_EQ(data, rec_.bytes);
}

// A lost device reaches the handlers as line error 10 even without a trigger.
TEST_F(DispatcherTest, DeviceLossIsReported) {
  rec_.take = [](uint32_t msg, uint32_t w) -> uint32_t { return msg == WM_TRIGGER_AVAIL ? w : 0; };
  d_->SetAvailThreshold(1);
  ASSERT_TRUE(peer_->Write("last"));
  plat::pump_while([&] { std::lock_guard g(rec_.m); return rec_.bytes.size() < 4; }, 10000);
  peer_->CloseMaster();
  plat::pump_while([&] {
    std::lock_guard g(rec_.m);
    return std::find(rec_.events.begin(), rec_.events.end(), "S2:0") == rec_.events.end();
  }, 10000);
  auto events = rec_.Take();
  EXPECT_EQ("S2:0", events.back());
  EXPECT_EQ(10, d_->ReadLineError());
  EXPECT_EQ(0, d_->ReadLineError());
  EXPECT_EQ(std::vector<uint8_t>({'l', 'a', 's', 't'}), rec_.bytes);
  plat::pump_while([&] { return d_->CanWrite(); }, 5000);
  EXPECT_EQ(-3004, d_->WriteChar('x'));
}

TEST_F(DispatcherTest, ArmedLineErrorTriggerTakesTheLoss) {
  int h = d_->CreateStatusTrigger(stLine);
  ASSERT_EQ(0, d_->ArmStatusTrigger(uint32_t(h), 0x0F, true));
  peer_->CloseMaster();
  plat::pump_while([&] { std::lock_guard g(rec_.m); return rec_.events.empty(); }, 10000);
  EXPECT_EQ((std::vector<std::string>{"S2:0"}), rec_.Take());
  EXPECT_EQ(10, d_->ReadLineError());
}

// Inject beyond the input queue's bound: dropped, with the overflow bit.
TEST_F(DispatcherTest, InputQueueIsBounded) {
  std::vector<uint8_t> big((2u << 20), 'z');
  EXPECT_EQ(-3004, d_->InjectInput(big.data(), uint32_t(big.size())));
  EXPECT_EQ(1, d_->ReadLineError());
}

// Closing from inside a handler on the dispatcher thread never waits for
// itself; FinishClose completes it later.
TEST_F(DispatcherTest, CloseFromAHandlerOnTheDispatcherThread) {
  std::atomic<int> calls{0};
  rec_.take = [&](uint32_t msg, uint32_t) -> uint32_t {
    if (msg == WM_TRIGGER_AVAIL && calls++ == 0) d_->ClosePort();
    return 0;
  };
  Recorder second;
  second.d = d_.get();
  d_->AttachEventHandler(TriggerMethod<&Recorder::Handler>(&second));
  d_->SetAvailThreshold(1);
  ASSERT_EQ(0, d_->InjectInput("abc", 3));
  plat::pump_while([&] { return calls.load() == 0; }, 10000);
  EXPECT_TRUE(d_->FinishClose(10000));
  EXPECT_EQ(1, calls.load());
  EXPECT_TRUE(second.Take().empty());  // the remaining handler was not called
  EXPECT_EQ(0u, d_->BytesConsumed());
  d_->DoneDispatcher();
  d_->DoneDispatcher();
}

// Bytes that arrived while nobody listened are announced once a handler
// attaches, without waiting for more.
TEST_F(DispatcherTest, BytesBeforeTheFirstHandlerAreAnnounced) {
  d_.reset();
  rec_.Reset();
  ASSERT_NO_FATAL_FAILURE(OpenDispatcher());
  d_->SetAvailThreshold(1);
  Inject("early");
  rec_.take = [](uint32_t msg, uint32_t w) -> uint32_t { return msg == WM_TRIGGER_AVAIL ? w : 0; };
  d_->AttachEventHandler(TriggerMethod<&Recorder::Handler>(&rec_));
  plat::pump_while([&] { std::lock_guard g(rec_.m); return rec_.events.empty(); }, 10000);
  EXPECT_EQ((std::vector<std::string>{"A5"}), rec_.Take());
  EXPECT_EQ(std::vector<uint8_t>({'e', 'a', 'r', 'l', 'y'}), rec_.bytes);
}

// The transfer engine's way in: a procedure handler that finds its dispatcher
// by the handle in lParam and its data in user slot 1.
struct ProcState {
  std::atomic<int> calls{0};
  std::string got;
};
void TransferProc(uint32_t msg, uint32_t wparam, int32_t lparam) {
  TLinkBaseDispatcher* d = DispatcherByHandle(int(uint32_t(lparam) >> 16));
  if (!d) return;
  void* p = nullptr;
  if (d->GetUserPointer(p, 1) != 0 || !p) return;
  auto* st = static_cast<ProcState*>(p);
  if (msg == WM_TRIGGER_AVAIL) {
    std::string b(wparam, '\0');
    if (d->ReadBytes(b.data(), wparam) == int(wparam)) st->got += b;
  }
  ++st->calls;
}

TEST_F(DispatcherTest, ProcedureHandlerWithUserSlot) {
  ProcState st;
  ASSERT_EQ(0, d_->SetUserPointer(&st, 1));
  d_->AttachProcHandler(&TransferProc);
  d_->SetAvailThreshold(1);
  Inject("zmodem");
  EXPECT_EQ("zmodem", st.got);
  d_->DetachProcHandler(&TransferProc);
  int calls = st.calls.load();
  Inject("more");
  EXPECT_EQ(calls, st.calls.load());
}

// Modem-status triggers: a device whose lines the test sets.
class LinesDispatcher : public TLinkWin32Dispatcher {
 public:
  using TLinkWin32Dispatcher::TLinkWin32Dispatcher;
  ~LinesDispatcher() override { ShutDown(); }
  int ReadModemLines() override { return lines.load(); }
  std::atomic<int> lines{msCTS | msDSR | msDCD};
};

TEST_F(DispatcherTest, ModemStatusTriggerFiresOnACarrierDrop) {
  d_.reset();
  rec_.Reset();
  auto* lines = new LinesDispatcher(nullptr);
  d_.reset(lines);
  ASSERT_EQ(0, d_->OpenPort("\\\\.\\COM" + std::to_string(kCom), 9600, ooDTROn | ooRTSOn, 4096,
                            4096, 1, 8, 0));
  rec_.d = d_.get();
  d_->AttachEventHandler(TriggerMethod<&Recorder::Handler>(&rec_));
  EXPECT_TRUE(d_->CarrierPresent());
  int h = d_->CreateStatusTrigger(stModem);
  ASSERT_EQ(0, d_->ArmStatusTrigger(uint32_t(h), msDCD, true));
  ASSERT_TRUE(d_->WaitInputServiced(10000));
  EXPECT_TRUE(rec_.Take().empty());  // nothing changed
  lines->lines = msCTS | msDSR;
  plat::pump_while([&] { std::lock_guard g(rec_.m); return rec_.events.empty(); }, 10000);
  EXPECT_EQ((std::vector<std::string>{"S1:0"}), rec_.Take());
  EXPECT_FALSE(d_->CarrierPresent());
}

// Output-used triggers fire once the output has drained to the level.
TEST_F(DispatcherTest, OutputUsedTriggerFiresWhenDrained) {
  size_t written = 0;
  ASSERT_NO_FATAL_FAILURE(FillOutput('u', written));
  ASSERT_GT(d_->OutputUsed(), 0u);  // the peer has not read: output waits
  int h = d_->CreateStatusTrigger(stOutBuffUsed);
  ASSERT_EQ(0, d_->ArmStatusTrigger(uint32_t(h), 0, true));
  ASSERT_TRUE(d_->WaitInputServiced(10000));
  ASSERT_TRUE(d_->WaitInputServiced(10000));
  EXPECT_TRUE(rec_.Take().empty());
  auto got = peer_->Read(written);
  EXPECT_EQ(written, got.size());
  plat::pump_while([&] { std::lock_guard g(rec_.m); return rec_.events.empty(); }, 10000);
  EXPECT_EQ((std::vector<std::string>{"S4:0"}), rec_.Take());
}

}  // namespace
