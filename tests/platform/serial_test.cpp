// The serial device API on real pseudo-terminals (openpty in-process, socat pairs).
#include "platform/serial/serial_device.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "tests/platform/termios_probe.h"
#include "tests/support/bytes.h"
#include "tests/support/process.h"
#include "tests/support/temp_home.h"
#include "tests/support/scoped.h"

namespace {

using plat::SerialDevice;
using plat::SerialLineSettings;
using plat::SerialWait;

constexpr int kLong = 20000;  // generous limit for event-driven waits (ms)

// An openpty pair: the device opens the slave path, the test plays the far end on
// the master. The slave descriptor from openpty stays open for read-back.
struct Pty {
  int master = -1, slave = -1;
  std::string path;
  Pty() {
    char name[256] = {};
    if (::openpty(&master, &slave, name, nullptr, nullptr) == 0) path = name;
  }
  ~Pty() {
    close_master();
    if (slave >= 0) ::close(slave);
  }
  void close_master() {
    if (master >= 0) ::close(master);
    master = -1;
  }
};

using testsupport::RandomBytes;

// Reads exactly n bytes from a blocking descriptor (false on EOF, error or time-out).
bool read_exact(int fd, uint8_t* p, size_t n, int timeout_ms = kLong) {
  size_t got = 0;
  while (got < n) {
    pollfd pf{fd, POLLIN, 0};
    if (::poll(&pf, 1, timeout_ms) <= 0) return false;
    ssize_t r = ::read(fd, p + got, n - got);
    if (r <= 0) return false;
    got += size_t(r);
  }
  return true;
}

bool write_exact(int fd, const uint8_t* p, size_t n) {
  size_t done = 0;
  while (done < n) {
    ssize_t r = ::write(fd, p + done, n - done);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    done += size_t(r);
  }
  return true;
}

// Reads from the device until n bytes arrived, waiting in wait_readable.
bool device_read_exact(SerialDevice& d, uint8_t* p, size_t n) {
  size_t got = 0;
  while (got < n) {
    int r = d.read(p + got, n - got);
    if (r < 0) return false;
    got += size_t(r);
    if (got < n && d.wait_readable({}, kLong).kind != SerialWait::kReady) return false;
  }
  return true;
}

class SerialTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(pty.path.empty()) << "openpty failed";
    ASSERT_EQ(dev.open_path(pty.path), 0);
  }
  Pty pty;
  SerialDevice dev;
};

TEST_F(SerialTest, OpenIsExclusiveAndErrorsArePlatformNumbers) {
  EXPECT_TRUE(dev.is_virtual_cable());
  SerialDevice second;
  EXPECT_EQ(second.open_path(pty.path), -plat::kSerialErrAccessDenied);
  if (geteuid() != 0) {  // root ignores TIOCEXCL; the flock above still holds
    int fd = ::open(pty.path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    EXPECT_LT(fd, 0);
    EXPECT_EQ(errno, EBUSY);
    if (fd >= 0) ::close(fd);
  }
  dev.close();
  EXPECT_FALSE(dev.is_open());
  EXPECT_EQ(second.open_path(pty.path), 0);

  SerialDevice missing;
  EXPECT_EQ(missing.open_path("/dev/talvero-no-such-tty"), -plat::kSerialErrNotFound);
  EXPECT_EQ(missing.open(0), -plat::kSerialErrNotFound);
  EXPECT_EQ(missing.open(257), -plat::kSerialErrNotFound);
  // A file that is not a tty is refused, and stays usable by others.
  testsupport::TempDir dir;
  std::string file = dir.file("plain");
  ::close(::open(file.c_str(), O_CREAT | O_WRONLY, 0600));
  EXPECT_LT(missing.open_path(file), 0);
  EXPECT_FALSE(missing.is_open());
}

TEST_F(SerialTest, OpenByComNumberThroughEnvironment) {
  dev.close();
  testsupport::ScopedEnv com77("TALVERO_COM77", pty.path);
  SerialDevice a;
  EXPECT_EQ(a.open(77), 0);
  EXPECT_EQ(a.path(), pty.path);
  a.close();
  EXPECT_EQ(a.open_name("\\\\.\\COM77"), 0);
  EXPECT_EQ(SerialDevice::probe(77), -plat::kSerialErrAccessDenied);  // held by a
  a.close();
  EXPECT_EQ(SerialDevice::probe(77), 0);
  EXPECT_EQ(plat::com_number_from_name("\\\\.\\COM12"), 12);
  EXPECT_EQ(plat::com_number_from_name("com3"), 3);
  EXPECT_EQ(plat::com_number_from_name("COM0"), 0);
  EXPECT_EQ(plat::com_number_from_name("COM300"), 0);
  EXPECT_EQ(plat::com_number_from_name("/dev/ttyUSB0"), 0);
}

TEST_F(SerialTest, LineSettingsReadBackFromTheKernel) {
  struct Case {
    uint32_t baud;
    uint8_t bits, parity, stop;
    bool parodd, cmspar, cstopb;
  };
  const Case cases[] = {
      {9600, 8, plat::kParityEven, plat::kStopOne, false, false, false},
      {19200, 8, plat::kParityMark, plat::kStopOne, true, true, false},
      {4800, 7, plat::kParitySpace, plat::kStopTwo, false, true, true},
      {256000, 8, plat::kParityNone, plat::kStopOne, false, false, false},
      {1200, 5, plat::kParityOdd, plat::kStopOneHalf, true, false, true},
      {123457, 6, plat::kParityNone, plat::kStopTwo, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.baud);
    SerialLineSettings s = dev.line_settings();
    s.baud_rate = c.baud;
    s.byte_size = c.bits;
    s.parity = c.parity;
    s.stop_bits = c.stop;
    ASSERT_EQ(dev.set_line_settings(s), 0);
    testsupport::ProbedTermios t;
    ASSERT_TRUE(testsupport::probe_termios(pty.slave, &t));
    EXPECT_EQ(t.ospeed, c.baud);
    EXPECT_EQ(t.ispeed, c.baud);
    // The pty driver forces CS8 and clears PARENB on every set; the rest of the
    // framing (stop bits, odd and stick parity) and the rate stay as written.
    EXPECT_EQ(t.data_bits, 8);
    EXPECT_FALSE(t.parenb);
    EXPECT_EQ(t.parodd, c.parodd);
    EXPECT_EQ(t.cmspar, c.cmspar);
    EXPECT_EQ(t.cstopb, c.cstopb);
    EXPECT_FALSE(t.icanon || t.echo || t.opost);  // raw
    EXPECT_EQ(dev.line_settings(), s);            // 1.5 stays 1.5 in the shadow
  }

  // Flow control: hardware and XON/XOFF with their characters.
  SerialLineSettings s = dev.line_settings();
  s.flags = plat::kDcbBinary | plat::kDcbOutxCtsFlow | plat::kDcbRtsHandshake | plat::kDcbOutX |
            plat::kDcbInX | plat::kDcbDtrEnable;
  s.xon_char = 0x21;
  s.xoff_char = 0x22;
  ASSERT_EQ(dev.set_line_settings(s), 0);
  testsupport::ProbedTermios t;
  ASSERT_TRUE(testsupport::probe_termios(pty.slave, &t));
  EXPECT_TRUE(t.crtscts && t.ixon && t.ixoff);
  EXPECT_EQ(t.vstart, 0x21);
  EXPECT_EQ(t.vstop, 0x22);
  s.flags = plat::kDcbBinary | plat::kDcbDtrEnable | plat::kDcbRtsEnable;
  ASSERT_EQ(dev.set_line_settings(s), 0);
  ASSERT_TRUE(testsupport::probe_termios(pty.slave, &t));
  EXPECT_FALSE(t.crtscts || t.ixon || t.ixoff);

  // Values the record cannot hold are refused and leave the shadow alone.
  const SerialLineSettings before = dev.line_settings();
  using Edit = void (*)(SerialLineSettings&);
  for (Edit bad : {+[](SerialLineSettings& x) { x.byte_size = 4; },
                    +[](SerialLineSettings& x) { x.byte_size = 9; },
                    +[](SerialLineSettings& x) { x.parity = 5; },
                    +[](SerialLineSettings& x) { x.stop_bits = 3; },
                    +[](SerialLineSettings& x) { x.baud_rate = 0; }}) {
    SerialLineSettings x = before;
    bad(x);
    EXPECT_EQ(dev.set_line_settings(x), -plat::kSerialErrInvalidParameter);
    EXPECT_EQ(dev.line_settings(), before);
  }
}

TEST_F(SerialTest, UnchangedSettingsMakeNoDeviceCall) {
  SerialLineSettings s = dev.line_settings();
  s.baud_rate = 57600;
  ASSERT_EQ(dev.set_line_settings(s), 0);
  const uint32_t writes = dev.settings_writes();
  // Change the tty behind the device's back: an unchanged apply must not repair it.
  ASSERT_TRUE(testsupport::set_termios_speed(pty.slave, 1200));
  ASSERT_EQ(dev.set_line_settings(s), 0);
  EXPECT_EQ(dev.settings_writes(), writes);
  testsupport::ProbedTermios t;
  ASSERT_TRUE(testsupport::probe_termios(pty.slave, &t));
  EXPECT_EQ(t.ospeed, 1200u);
  // Any changed field writes the whole record again.
  s.xoff_limit = 100;
  ASSERT_EQ(dev.set_line_settings(s), 0);
  EXPECT_EQ(dev.settings_writes(), writes + 1);
  ASSERT_TRUE(testsupport::probe_termios(pty.slave, &t));
  EXPECT_EQ(t.ospeed, 57600u);
}

TEST_F(SerialTest, MegabyteBothWaysCompleteAndInOrder) {
  const size_t n = 1 << 20;
  const auto out = RandomBytes(n, 1);
  const auto in = RandomBytes(n, 2);
  std::vector<uint8_t> at_master(n), at_device(n);
  std::atomic<bool> master_ok{false}, master_wrote{false};
  // The far end reads and writes at the same time as the device does.
  std::thread reader([&] { master_ok = read_exact(pty.master, at_master.data(), n); });
  std::thread writer([&] { master_wrote = write_exact(pty.master, in.data(), n); });
  int written = -1;
  std::thread dev_writer([&] { written = dev.write_all(out.data(), n); });
  EXPECT_TRUE(device_read_exact(dev, at_device.data(), n));
  dev_writer.join();
  writer.join();
  reader.join();
  EXPECT_EQ(written, int(n));
  EXPECT_TRUE(master_ok);
  EXPECT_TRUE(master_wrote);
  EXPECT_TRUE(at_master == out);
  EXPECT_TRUE(at_device == in);
}

TEST_F(SerialTest, RxCharWaitWakesOnDataOnEventsAndOnMaskChange) {
  ASSERT_EQ(dev.set_comm_mask(plat::kEvRxChar), 0);
  plat::Event wake;
  SerialWait w;
  std::thread t([&] { w = dev.wait_comm_event({&wake}, kLong); });
  ASSERT_TRUE(write_exact(pty.master, reinterpret_cast<const uint8_t*>("ab"), 2));
  t.join();
  EXPECT_EQ(w.kind, SerialWait::kReady);
  EXPECT_EQ(w.comm_events, plat::kEvRxChar);

  // The unread bytes were reported: the next wait blocks until the wake event.
  t = std::thread([&] { w = dev.wait_comm_event({&wake}, kLong); });
  wake.set();
  t.join();
  EXPECT_EQ(w.kind, SerialWait::kEvent);
  EXPECT_EQ(w.event_index, 0);

  // New bytes behind the unread ones are reported again.
  t = std::thread([&] { w = dev.wait_comm_event({}, kLong); });
  ASSERT_TRUE(write_exact(pty.master, reinterpret_cast<const uint8_t*>("c"), 1));
  t.join();
  EXPECT_EQ(w.comm_events, plat::kEvRxChar);
  uint8_t buf[8];
  ASSERT_TRUE(device_read_exact(dev, buf, 3));
  EXPECT_EQ(std::memcmp(buf, "abc", 3), 0);

  // Changing the mask ends a wait with no events; mask 0 as a close does. (A
  // change before the wait began does not count, so keep changing it.)
  std::atomic<bool> ended{false};
  t = std::thread([&] {
    w = dev.wait_comm_event({}, kLong);
    ended = true;
  });
  while (!ended) {
    EXPECT_EQ(dev.set_comm_mask(0), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  t.join();
  EXPECT_EQ(w.kind, SerialWait::kReady);
  EXPECT_EQ(w.comm_events, 0u);

  // The status thread's whole mask on an idle virtual cable reports nothing.
  ASSERT_EQ(dev.set_comm_mask(0x01F9), 0);
  w = dev.wait_comm_event({}, 150);
  EXPECT_EQ(w.kind, SerialWait::kTimeout);
  EXPECT_EQ(w.comm_events, 0u);

  // close() from another thread ends a wait with the invalid-handle error.
  t = std::thread([&] { w = dev.wait_comm_event({}, kLong); });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  dev.close();
  t.join();
  EXPECT_EQ(w.kind, SerialWait::kFailed);
  EXPECT_EQ(w.error, plat::kSerialErrInvalidHandle);
}

TEST_F(SerialTest, ClosedPeerIsReportedAsLostDevice) {
  ASSERT_EQ(dev.set_comm_mask(0x01F9), 0);
  SerialWait w;
  std::thread t([&] { w = dev.wait_comm_event({}, kLong); });
  pty.close_master();
  t.join();
  // Either the hang-up itself or the read that follows it reports the loss.
  if (w.kind == SerialWait::kReady) {
    uint8_t b;
    int r = dev.read(&b, 1);
    EXPECT_LT(r, 0);
    EXPECT_NE(r, -plat::kSerialErrInvalidHandle);
    w = dev.wait_comm_event({}, kLong);
  }
  EXPECT_EQ(w.kind, SerialWait::kFailed);
  EXPECT_NE(w.error, 0);
  EXPECT_NE(w.error, plat::kSerialErrInvalidHandle);
  uint8_t b;
  int r = dev.read(&b, 1);
  EXPECT_LT(r, 0);
  EXPECT_NE(r, -plat::kSerialErrInvalidHandle);
  EXPECT_EQ(dev.wait_readable({}, kLong).kind, SerialWait::kFailed);
  EXPECT_LT(dev.write("x", 1), 0);
}

TEST_F(SerialTest, PurgeAbortsAPendingWriteAndLaterWritesGoOut) {
  const size_t n = 1 << 20;
  const auto block = RandomBytes(n, 3);
  int result = 0;
  std::thread t([&] { result = dev.write_all(block.data(), n); });
  // Nobody reads the master: once bytes arrive there the write has begun, and it
  // cannot finish (the pty holds some kilobytes at most).
  pollfd pf{pty.master, POLLIN, 0};
  ASSERT_EQ(::poll(&pf, 1, kLong), 1);
  ASSERT_EQ(dev.purge(plat::kPurgeTxAbort | plat::kPurgeTxClear), 0);
  t.join();
  EXPECT_EQ(result, -plat::kSerialErrOperationAborted);

  // Drain the far end while the next block goes out; it arrives whole and last.
  std::vector<uint8_t> got;
  std::atomic<bool> done{false};
  std::thread reader([&] {
    uint8_t buf[4096];
    while (!done) {
      pollfd pf{pty.master, POLLIN, 0};
      if (::poll(&pf, 1, 50) <= 0) continue;
      ssize_t r = ::read(pty.master, buf, sizeof buf);
      if (r <= 0) break;
      got.insert(got.end(), buf, buf + r);
    }
  });
  const std::string tail = "after the purge";
  EXPECT_EQ(dev.write_all(tail.data(), tail.size()), int(tail.size()));
  for (int i = 0; i < kLong / 10; ++i) {
    if (dev.output_queued() == 0) {
      // Give the reader the bytes already in the master's buffer.
      pollfd pf{pty.master, POLLIN, 0};
      if (::poll(&pf, 1, 0) == 0) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  done = true;
  reader.join();
  ASSERT_GE(got.size(), tail.size());
  EXPECT_LT(got.size(), n + tail.size());
  EXPECT_EQ(std::string(got.end() - tail.size(), got.end()), tail);
}

TEST_F(SerialTest, VirtualCableLinesErrorsAndQueues) {
  uint32_t ms = 0;
  ASSERT_EQ(dev.modem_status(&ms), 0);
  EXPECT_EQ(ms, plat::kMsCtsOn | plat::kMsDsrOn | plat::kMsRlsdOn);
  for (int f : {plat::kEscSetDtr, plat::kEscClrDtr, plat::kEscSetRts, plat::kEscClrRts,
                plat::kEscSetBreak, plat::kEscClrBreak, plat::kEscSetXoff, plat::kEscSetXon})
    EXPECT_EQ(dev.escape(f), 0) << f;
  EXPECT_FALSE(dev.rts());
  EXPECT_EQ(dev.escape(plat::kEscGetBaseAddress), -plat::kSerialErrInvalidFunction);
  EXPECT_EQ(dev.setup_queues(64, 64), 0);

  ASSERT_TRUE(write_exact(pty.master, reinterpret_cast<const uint8_t*>("0123456789"), 10));
  while (dev.input_queued() < 10) ASSERT_EQ(dev.wait_readable({}, kLong).kind, SerialWait::kReady);
  uint32_t errors = 0xFF;
  plat::SerialQueueStatus st;
  ASSERT_EQ(dev.clear_errors(&errors, &st), 0);
  EXPECT_EQ(errors, 0u);
  EXPECT_EQ(st.in_queue, 10u);
  plat::SerialCounters c;
  ASSERT_EQ(dev.counters(&c), 0);
  EXPECT_EQ(c.frame + c.parity + c.overrun + c.brk, 0u);

  ASSERT_EQ(dev.purge(plat::kPurgeRxClear), 0);
  EXPECT_EQ(dev.input_queued(), 0);
}

TEST_F(SerialTest, TimedReadsFollowTheTimeouts) {
  uint8_t buf[16];
  // Interval "max" with zero totals: return at once with what is there.
  plat::SerialTimeouts to;
  to.read_interval = plat::kTimeoutMax;
  ASSERT_EQ(dev.set_timeouts(to), 0);
  EXPECT_EQ(dev.read_timed(buf, sizeof buf), 0);

  // No time-outs: wait until all requested bytes arrived, across two writes.
  ASSERT_EQ(dev.set_timeouts(plat::SerialTimeouts{}), 0);
  int r = -1;
  std::thread t([&] { r = dev.read_timed(buf, 5); });
  ASSERT_TRUE(write_exact(pty.master, reinterpret_cast<const uint8_t*>("he"), 2));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(write_exact(pty.master, reinterpret_cast<const uint8_t*>("llo"), 3));
  t.join();
  ASSERT_EQ(r, 5);
  EXPECT_EQ(std::memcmp(buf, "hello", 5), 0);

  // A total time-out returns what has arrived; a purge aborts a pending read.
  to = {};
  to.read_total_constant = 100;
  ASSERT_EQ(dev.set_timeouts(to), 0);
  ASSERT_TRUE(write_exact(pty.master, reinterpret_cast<const uint8_t*>("xy"), 2));
  EXPECT_EQ(dev.read_timed(buf, sizeof buf), 2);
  ASSERT_EQ(dev.set_timeouts(plat::SerialTimeouts{}), 0);
  t = std::thread([&] { r = dev.read_timed(buf, sizeof buf); });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_EQ(dev.purge(plat::kPurgeRxAbort), 0);
  t.join();
  EXPECT_EQ(r, -plat::kSerialErrOperationAborted);
}

// Two devices on the two ends of a socat pty pair, opened by COM number.
TEST(SerialSocatTest, TwoDevicesTalkOverASocatPair) {
  if (!testsupport::HaveProgram("socat")) GTEST_SKIP() << "socat is not installed";
  testsupport::SocatPair pair;
  ASSERT_TRUE(pair.ok());
  SerialDevice da, db;
  {
    testsupport::ScopedEnv com91("TALVERO_COM91", pair.a()), com92("TALVERO_COM92", pair.b());
    ASSERT_EQ(da.open(91), 0);
    ASSERT_EQ(db.open(92), 0);
  }
  SerialLineSettings s = da.line_settings();
  s.baud_rate = 115200;
  s.parity = plat::kParityEven;
  EXPECT_EQ(da.set_line_settings(s), 0);
  EXPECT_EQ(db.set_line_settings(s), 0);
  plat::SerialTimeouts to;
  to.write_total_constant = kLong;  // a stalled pair fails instead of hanging
  EXPECT_EQ(da.set_timeouts(to), 0);
  const auto block = RandomBytes(64 * 1024, 4);
  std::vector<uint8_t> got(block.size());
  int w = -1;
  std::thread t([&] { w = da.write_all(block.data(), block.size()); });
  EXPECT_TRUE(device_read_exact(db, got.data(), got.size()));
  t.join();
  EXPECT_EQ(w, int(block.size()));
  EXPECT_TRUE(got == block);
}

}  // namespace
