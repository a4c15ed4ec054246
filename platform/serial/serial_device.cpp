#include "platform/serial/serial_device.h"

// The kernel's termios2 (any baud rate); <termios.h> must not be included here.
#include <asm/termbits.h>
#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/files/errors.h"
#include "platform/serial/com_registry.h"

namespace plat {
namespace {


int min_timeout(int a, int b) {
  if (a < 0) return b;
  if (b < 0) return a;
  return std::min(a, b);
}

int xioctl(int fd, unsigned long req, void* arg) {
  int r;
  do r = ::ioctl(fd, req, arg);
  while (r < 0 && errno == EINTR);
  return r;
}

int xioctl(int fd, unsigned long req, long arg) {
  int r;
  do r = ::ioctl(fd, req, arg);
  while (r < 0 && errno == EINTR);
  return r;
}

int neg_errno(int e) { return -platform_error_from_errno(e); }

SerialCounters from_icount(const serial_icounter_struct& ic) {
  SerialCounters c;
  c.rx = uint32_t(ic.rx);
  c.tx = uint32_t(ic.tx);
  c.frame = uint32_t(ic.frame);
  c.parity = uint32_t(ic.parity);
  c.overrun = uint32_t(ic.overrun);
  c.buf_overrun = uint32_t(ic.buf_overrun);
  c.brk = uint32_t(ic.brk);
  c.cts = uint32_t(ic.cts);
  c.dsr = uint32_t(ic.dsr);
  c.rng = uint32_t(ic.rng);
  c.dcd = uint32_t(ic.dcd);
  return c;
}

uint32_t ms_from_tiocm(int m) {
  uint32_t b = 0;
  if (m & TIOCM_CTS) b |= kMsCtsOn;
  if (m & TIOCM_DSR) b |= kMsDsrOn;
  if (m & TIOCM_RNG) b |= kMsRingOn;
  if (m & TIOCM_CD) b |= kMsRlsdOn;
  return b;
}

constexpr uint32_t kVirtualCable = kMsCtsOn | kMsDsrOn | kMsRlsdOn;
constexpr uint32_t kLineEvents = kEvCts | kEvDsr | kEvRlsd | kEvRing | kEvRingTe;
constexpr uint32_t kCountEvents = kEvBreak | kEvErr;

// Line-error bits for the growth of the counters from a to b.
uint32_t error_bits(const SerialCounters& a, const SerialCounters& b) {
  uint32_t e = 0;
  if (b.buf_overrun != a.buf_overrun) e |= kCeRxOver;
  if (b.overrun != a.overrun) e |= kCeOverrun;
  if (b.parity != a.parity) e |= kCeRxParity;
  if (b.frame != a.frame) e |= kCeFrame;
  if (b.brk != a.brk) e |= kCeBreak;
  return e;
}

// The framing of the tty as it is; flags and characters are the record's defaults.
SerialLineSettings settings_from_termios(const termios2& t) {
  SerialLineSettings s;
  s.baud_rate = t.c_ospeed ? t.c_ospeed : 9600;
  switch (t.c_cflag & CSIZE) {
    case CS5: s.byte_size = 5; break;
    case CS6: s.byte_size = 6; break;
    case CS7: s.byte_size = 7; break;
    default: s.byte_size = 8; break;
  }
  if (!(t.c_cflag & PARENB)) s.parity = kParityNone;
  else if (t.c_cflag & CMSPAR) s.parity = (t.c_cflag & PARODD) ? kParityMark : kParitySpace;
  else s.parity = (t.c_cflag & PARODD) ? kParityOdd : kParityEven;
  s.stop_bits = (t.c_cflag & CSTOPB) ? (s.byte_size == 5 ? kStopOneHalf : kStopTwo) : kStopOne;
  // Flow control and parity checking start off: a tty left in cooked mode has
  // IXON on, which would stop output at every 0x13 in binary data.
  return s;
}

// Raw mode with the record's line settings, over the device's current termios.
void termios_from_settings(const SerialLineSettings& s, termios2& t) {
  t.c_iflag &= ~tcflag_t(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON |
                         IXOFF | IXANY | IMAXBEL | IUCLC | INPCK | IGNPAR);
  if (s.flags & kDcbOutX) t.c_iflag |= IXON;
  if (s.flags & kDcbInX) t.c_iflag |= IXOFF;
  if (s.flags & kDcbParityCheck) t.c_iflag |= INPCK;
  t.c_oflag &= ~tcflag_t(OPOST);
  t.c_lflag &= ~tcflag_t(ECHO | ECHONL | ECHOE | ECHOK | ECHOCTL | ECHOKE | ICANON | ISIG |
                         IEXTEN | XCASE);
  t.c_cflag &= ~tcflag_t(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS | CBAUD | CIBAUD);
  t.c_cflag |= CREAD | CLOCAL | BOTHER;
  switch (s.byte_size) {
    case 5: t.c_cflag |= CS5; break;
    case 6: t.c_cflag |= CS6; break;
    case 7: t.c_cflag |= CS7; break;
    default: t.c_cflag |= CS8; break;
  }
  switch (s.parity) {
    case kParityOdd: t.c_cflag |= PARENB | PARODD; break;
    case kParityEven: t.c_cflag |= PARENB; break;
    case kParityMark: t.c_cflag |= PARENB | CMSPAR | PARODD; break;
    case kParitySpace: t.c_cflag |= PARENB | CMSPAR; break;
    default: break;
  }
  if (s.stop_bits != kStopOne) t.c_cflag |= CSTOPB;
  const uint32_t rts = s.flags & kDcbRtsControlMask;
  if ((s.flags & kDcbOutxCtsFlow) || rts == kDcbRtsHandshake) t.c_cflag |= CRTSCTS;
  t.c_ispeed = t.c_ospeed = s.baud_rate;
  // VMIN 1 makes a non-blocking read give EAGAIN when empty, so 0 means hang-up.
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  t.c_cc[VSTART] = s.xon_char;
  t.c_cc[VSTOP] = s.xoff_char;
}

}  // namespace

int com_number_from_name(const std::string& name) {
  std::string s = name;
  if (s.rfind("\\\\.\\", 0) == 0 || s.rfind("//./", 0) == 0) s = s.substr(4);
  if (s.size() < 4) return 0;
  auto up = [](char c) { return char(c >= 'a' && c <= 'z' ? c - 32 : c); };
  if (up(s[0]) != 'C' || up(s[1]) != 'O' || up(s[2]) != 'M') return 0;
  int n = 0;
  for (size_t i = 3; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return 0;
    n = n * 10 + (s[i] - '0');
    if (n > kMaxComNumber) return 0;
  }
  return n >= 1 ? n : 0;
}

SerialDevice::SerialDevice() = default;

SerialDevice::~SerialDevice() { close(); }

int SerialDevice::open(int com_number) {
  if (com_number < 1 || com_number > kMaxComNumber) return -kSerialErrNotFound;
  std::string path = ComRegistry::instance().device_path(com_number);
  if (path.empty()) return -kSerialErrNotFound;
  return open_path(path);
}

int SerialDevice::open_name(const std::string& name) {
  int n = com_number_from_name(name);
  if (n > 0) return open(n);
  return open_path(name);
}

int SerialDevice::open_path(const std::string& path) {
  std::unique_lock lk(op_mutex_);
  if (fd_ >= 0) return -kSerialErrAccessDenied;
  int fd;
  do fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    int e = errno;
    return e == EBUSY ? -kSerialErrAccessDenied : neg_errno(e);
  }
  auto fail = [fd](int result) {
    ::close(fd);
    return result;
  };
  termios2 t{};
  if (xioctl(fd, TCGETS2, &t) < 0) return fail(neg_errno(errno));
  int r;
  do r = ::flock(fd, LOCK_EX | LOCK_NB);
  while (r < 0 && errno == EINTR);
  if (r < 0) return fail(errno == EWOULDBLOCK ? -kSerialErrAccessDenied : neg_errno(errno));
  if (xioctl(fd, TIOCEXCL, 0L) < 0) return fail(neg_errno(errno));

  int lines = 0;
  serial_icounter_struct ic{};
  {
    std::lock_guard sl(state_mutex_);
    fd_ = fd;
    path_ = path;
    virtual_cable_ = xioctl(fd, TIOCMGET, &lines) < 0;
    icount_supported_ = xioctl(fd, TIOCGICOUNT, &ic) == 0;
    err_base_ = ev_counts_ = icount_supported_ ? from_icount(ic) : SerialCounters{};
    ev_lines_ = virtual_cable_ ? kVirtualCable : ms_from_tiocm(lines);
    comm_mask_ = 0;
    rx_reported_ = 0;
    tx_was_busy_ = false;
    timeouts_ = SerialTimeouts{};
    dtr_ = rts_ = true;
    shadow_ = settings_from_termios(t);
    r = apply_locked(shadow_, true);
    if (r < 0) {
      fd_ = -1;
      path_.clear();
      return fail(r);
    }
  }
  close_event_.reset();
  return 0;
}

int SerialDevice::close() {
  close_event_.set();
  mask_event_.set();
  std::unique_lock lk(op_mutex_);
  if (fd_ >= 0) {
    xioctl(fd_, TIOCNXCL, 0L);
    ::close(fd_);  // drops the flock
    fd_ = -1;
  }
  path_.clear();
  close_event_.reset();
  mask_event_.reset();
  return 0;
}

bool SerialDevice::is_open() const {
  std::shared_lock lk(op_mutex_);
  return fd_ >= 0;
}

int SerialDevice::probe(int com_number) {
  SerialDevice d;
  int r = d.open(com_number);
  d.close();
  return r;
}

// ---------------------------------------------------------------- settings

SerialLineSettings SerialDevice::line_settings() const {
  std::lock_guard sl(state_mutex_);
  return shadow_;
}

uint32_t SerialDevice::settings_writes() const {
  std::lock_guard sl(state_mutex_);
  return settings_writes_;
}

int SerialDevice::set_line_settings(const SerialLineSettings& s) {
  std::shared_lock lk(op_mutex_);
  if (fd_ < 0) return -kSerialErrInvalidHandle;
  std::lock_guard sl(state_mutex_);
  return apply_locked(s, false);
}

int SerialDevice::apply_locked(const SerialLineSettings& s, bool force) {
  if (s.byte_size < 5 || s.byte_size > 8 || s.parity > kParitySpace || s.stop_bits > kStopTwo ||
      s.baud_rate == 0)
    return -kSerialErrInvalidParameter;
  if (!force && s == shadow_) return 0;
  termios2 t{};
  if (xioctl(fd_, TCGETS2, &t) < 0) return neg_errno(errno);
  termios_from_settings(s, t);
  if (xioctl(fd_, TCSETS2, &t) < 0) return neg_errno(errno);
  ++settings_writes_;

  const uint32_t rts = s.flags & kDcbRtsControlMask;
  const uint32_t dtr = s.flags & kDcbDtrControlMask;
  if (!virtual_cable_) {
    // DTR handshake has no driver support: the line is held on.
    int bit = TIOCM_DTR;
    xioctl(fd_, dtr == kDcbDtrDisable ? TIOCMBIC : TIOCMBIS, &bit);
    if (rts == kDcbRtsEnable || rts == kDcbRtsDisable) {
      bit = TIOCM_RTS;
      xioctl(fd_, rts == kDcbRtsDisable ? TIOCMBIC : TIOCMBIS, &bit);
    }
    const uint32_t old_rts = shadow_.flags & kDcbRtsControlMask;
    if (rts == kDcbRtsToggle || (old_rts == kDcbRtsToggle && !force)) {
      // Where the driver has RS-485 support it drives RTS around each send.
      serial_rs485 rs{};
      if (rts == kDcbRtsToggle) rs.flags = SER_RS485_ENABLED | SER_RS485_RTS_ON_SEND;
      xioctl(fd_, TIOCSRS485, &rs);
    }
  }
  dtr_ = dtr != kDcbDtrDisable;
  if (rts == kDcbRtsEnable || rts == kDcbRtsDisable) rts_ = rts == kDcbRtsEnable;
  shadow_ = s;
  return 0;
}

SerialTimeouts SerialDevice::timeouts() const {
  std::lock_guard sl(state_mutex_);
  return timeouts_;
}

int SerialDevice::set_timeouts(const SerialTimeouts& t) {
  std::shared_lock lk(op_mutex_);
  if (fd_ < 0) return -kSerialErrInvalidHandle;
  std::lock_guard sl(state_mutex_);
  timeouts_ = t;
  return 0;
}

int SerialDevice::setup_queues(uint32_t in_size, uint32_t out_size) {
  std::shared_lock lk(op_mutex_);
  if (fd_ < 0) return -kSerialErrInvalidHandle;
  if (in_size == 0 || out_size == 0) return -kSerialErrInvalidParameter;
  in_size_ = in_size;
  out_size_ = out_size;
  return 0;
}

// ---------------------------------------------------------------- data

namespace {

// One read of the device, with hang-up detection and null stripping.
int raw_read(int fd, void* buf, size_t n, bool strip_nulls, size_t* consumed) {
  *consumed = 0;
  if (n == 0) return 0;
  ssize_t r;
  do r = ::read(fd, buf, n);
  while (r < 0 && errno == EINTR);
  if (r < 0) {
    if (errno == EAGAIN) return 0;
    return -platform_error_from_errno(errno);
  }
  if (r == 0) return -platform_error_from_errno(EIO);  // hung up
  *consumed = size_t(r);
  if (!strip_nulls) return int(r);
  auto* p = static_cast<uint8_t*>(buf);
  auto* end = std::remove(p, p + r, uint8_t(0));
  return int(end - p);
}

}  // namespace

int SerialDevice::read(void* buf, size_t n) {
  std::shared_lock lk(op_mutex_);
  if (fd_ < 0) return -kSerialErrInvalidHandle;
  bool strip;
  {
    std::lock_guard sl(state_mutex_);
    strip = shadow_.flags & kDcbNullStrip;
  }
  size_t got = 0;
  size_t total = 0;
  auto* p = static_cast<uint8_t*>(buf);
  // Null stripping can shrink a read; read on until the buffer is full or empty.
  for (;;) {
    size_t consumed;
    int r = raw_read(fd_, p + total, n - total, strip, &consumed);
    if (r < 0) {
      if (total > 0) break;
      return r;
    }
    got += consumed;
    total += size_t(r);
    if (!strip || consumed == 0 || total == n) break;
  }
  if (got > 0) {
    {
      std::lock_guard sl(state_mutex_);
      rx_reported_ -= uint32_t(std::min<size_t>(got, rx_reported_));
    }
    read_event_.set();
  }
  return int(total);
}

int SerialDevice::read_timed(void* buf, size_t n, Event* cancel) {
  std::shared_lock lk(op_mutex_);
  if (fd_ < 0) return -kSerialErrInvalidHandle;
  SerialTimeouts to;
  {
    std::lock_guard sl(state_mutex_);
    to = timeouts_;
  }
  lk.unlock();  // read() and wait_io() lock for themselves
  const uint64_t abort_gen = abort_generation(false);
  auto* p = static_cast<uint8_t*>(buf);
  size_t got = 0;
  auto step = [&]() -> int {
    int r = read(p + got, n - got);
    if (r > 0) got += size_t(r);
    return r;
  };
  int r = step();
  if (r < 0) return r;
  if (got >= n) return int(got);

  const bool interval_max = to.read_interval == kTimeoutMax;
  if (interval_max && to.read_total_multiplier == 0 && to.read_total_constant == 0)
    return int(got);
  // "Return at once with what is there, else wait for the first byte."
  const bool first_byte_only = interval_max && to.read_total_multiplier == kTimeoutMax &&
                               to.read_total_constant > 0 && to.read_total_constant < kTimeoutMax;
  if (first_byte_only && got > 0) return int(got);
  int total = kInfinite;
  if (first_byte_only) {
    total = int(std::min<uint64_t>(to.read_total_constant, 0x7FFFFFFF));
  } else if (to.read_total_multiplier || to.read_total_constant) {
    uint64_t t = uint64_t(to.read_total_multiplier) * n + to.read_total_constant;
    total = int(std::min<uint64_t>(t, 0x7FFFFFFF));
  }
  const int interval = (to.read_interval == 0 || interval_max) ? kInfinite
                                                               : int(std::min<uint32_t>(to.read_interval, 0x7FFFFFFF));
  const uint64_t start = wait_clock_ms();
  uint64_t last_byte = start;
  Event* ev[1] = {cancel};
  std::span<Event* const> events(ev, cancel ? 1 : 0);
  while (got < n) {
    int wait = remaining_ms(total, start);
    if (interval >= 0 && got > 0) wait = min_timeout(wait, remaining_ms(interval, last_byte));
    if (wait == 0) break;
    SerialWait w = wait_io(POLLIN, events, wait, false, abort_gen);
    if (w.kind == SerialWait::kEvent) break;
    if (w.kind == SerialWait::kAborted) return -kSerialErrOperationAborted;
    if (w.kind == SerialWait::kFailed) return got ? int(got) : -w.error;
    if (w.kind == SerialWait::kTimeout) continue;
    size_t before = got;
    r = step();
    if (r < 0) return got ? int(got) : r;
    if (got > before) last_byte = wait_clock_ms();
    if (first_byte_only && got > 0) break;
  }
  return int(got);
}

int SerialDevice::write(const void* data, size_t n) {
  std::shared_lock lk(op_mutex_);
  if (fd_ < 0) return -kSerialErrInvalidHandle;
  if (n == 0) return 0;
  ssize_t r;
  do r = ::write(fd_, data, n);
  while (r < 0 && errno == EINTR);
  if (r < 0) {
    if (errno == EAGAIN) return 0;
    return neg_errno(errno);
  }
  if (r > 0) {
    std::lock_guard sl(state_mutex_);
    tx_was_busy_ = true;
  }
  return int(r);
}

int SerialDevice::write_all(const void* data, size_t n, Event* cancel) {
  SerialTimeouts to = timeouts();
  int total = kInfinite;
  if (to.write_total_multiplier || to.write_total_constant) {
    uint64_t t = uint64_t(to.write_total_multiplier) * n + to.write_total_constant;
    total = int(std::min<uint64_t>(t, 0x7FFFFFFF));
  }
  const uint64_t start = wait_clock_ms();
  const auto* p = static_cast<const uint8_t*>(data);
  size_t done = 0;
  Event* ev[1] = {cancel};
  std::span<Event* const> events(ev, cancel ? 1 : 0);
  // An abort that comes between two device writes still ends this one.
  const uint64_t abort_gen = abort_generation(true);
  while (done < n) {
    int r = write(p + done, n - done);
    if (r < 0) return r;
    done += size_t(r);
    if (done == n) break;
    int wait = remaining_ms(total, start);
    if (wait == 0) return int(done);
    SerialWait w = wait_io(POLLOUT, events, wait, true, abort_gen);
    if (w.kind == SerialWait::kEvent) return int(done);
    if (w.kind == SerialWait::kAborted) return -kSerialErrOperationAborted;
    if (w.kind == SerialWait::kFailed) return -w.error;
    if (w.kind == SerialWait::kTimeout && remaining_ms(total, start) == 0) return int(done);
  }
  return int(done);
}

// ---------------------------------------------------------------- waits

uint64_t SerialDevice::abort_generation(bool tx) const {
  std::lock_guard sl(state_mutex_);
  return tx ? tx_abort_gen_ : rx_abort_gen_;
}

SerialWait SerialDevice::wait_readable(std::span<Event* const> events, int timeout_ms) {
  return wait_io(POLLIN, events, timeout_ms, false, abort_generation(false));
}

SerialWait SerialDevice::wait_writable(std::span<Event* const> events, int timeout_ms) {
  return wait_io(POLLOUT, events, timeout_ms, true, abort_generation(true));
}

SerialWait SerialDevice::wait_readable(std::initializer_list<Event*> events, int timeout_ms) {
  return wait_readable(std::span<Event* const>(events.begin(), events.size()), timeout_ms);
}

SerialWait SerialDevice::wait_writable(std::initializer_list<Event*> events, int timeout_ms) {
  return wait_writable(std::span<Event* const>(events.begin(), events.size()), timeout_ms);
}

namespace {

SerialWait failed(int error) {
  SerialWait w;
  w.kind = SerialWait::kFailed;
  w.error = error;
  return w;
}

SerialWait kind_only(SerialWait::Kind k) {
  SerialWait w;
  w.kind = k;
  if (k == SerialWait::kAborted) w.error = kSerialErrOperationAborted;
  return w;
}

// Polls [close, own..., caller events..., device]; returns the poll result
// with EINTR retried.
int poll_all(std::span<pollfd> fds, int timeout_ms) {
  const uint64_t start = wait_clock_ms();
  for (;;) {
    int r = ::poll(fds.data(), nfds_t(fds.size()), timeout_ms);
    if (r >= 0 || errno != EINTR) return r;
    timeout_ms = remaining_ms(timeout_ms, start);
  }
}

}  // namespace

SerialWait SerialDevice::wait_io(short events, std::span<Event* const> extra, int timeout_ms,
                                 bool tx, uint64_t gen) {
  std::shared_lock lk(op_mutex_);
  if (fd_ < 0) return failed(kSerialErrInvalidHandle);
  Event& abort_event = tx ? tx_abort_ : rx_abort_;
  const uint64_t& gen_ref = tx ? tx_abort_gen_ : rx_abort_gen_;
  // A purge counts from the generation the caller started with; the event only wakes.
  abort_event.reset();
  const uint64_t start = wait_clock_ms();
  plat::PollSet set(3 + extra.size());
  std::span<pollfd> fds = set.fds();
  for (;;) {
    {
      std::lock_guard sl(state_mutex_);
      if (gen_ref != gen) return kind_only(SerialWait::kAborted);
    }
    fds[0] = {close_event_.fd(), POLLIN, 0};
    fds[1] = {abort_event.fd(), POLLIN, 0};
    for (size_t i = 0; i < extra.size(); ++i) fds[2 + i] = {extra[i]->fd(), POLLIN, 0};
    pollfd& dev = fds.back();
    dev = {fd_, events, 0};
    int r = poll_all(fds, remaining_ms(timeout_ms, start));
    if (r < 0) return failed(platform_error_from_errno(errno));
    if (fds[0].revents) return failed(kSerialErrInvalidHandle);
    if (fds[1].revents) {
      abort_event.try_acquire();
      continue;
    }
    for (size_t i = 0; i < extra.size(); ++i) {
      if ((fds[2 + i].revents & POLLIN) && extra[i]->try_acquire()) {
        SerialWait w;
        w.kind = SerialWait::kEvent;
        w.event_index = int(i);
        return w;
      }
    }
    if (dev.revents & (POLLERR | POLLHUP | POLLNVAL)) return failed(platform_error_from_errno(EIO));
    if (dev.revents & events) return kind_only(SerialWait::kReady);
    if (remaining_ms(timeout_ms, start) == 0) return kind_only(SerialWait::kTimeout);
  }
}

// ---------------------------------------------------------------- comm events

int SerialDevice::set_comm_mask(uint32_t mask) {
  std::shared_lock lk(op_mutex_);
  if (fd_ < 0) return -kSerialErrInvalidHandle;
  {
    std::lock_guard sl(state_mutex_);
    comm_mask_ = mask;
    ++mask_gen_;
  }
  mask_event_.set();
  return 0;
}

uint32_t SerialDevice::comm_mask() const {
  std::lock_guard sl(state_mutex_);
  return comm_mask_;
}

SerialWait SerialDevice::wait_comm_event(std::initializer_list<Event*> events, int timeout_ms) {
  return wait_comm_event(std::span<Event* const>(events.begin(), events.size()), timeout_ms);
}

SerialWait SerialDevice::wait_comm_event(std::span<Event* const> extra, int timeout_ms) {
  std::shared_lock lk(op_mutex_);
  if (fd_ < 0) return failed(kSerialErrInvalidHandle);
  mask_event_.reset();
  uint64_t gen;
  {
    std::lock_guard sl(state_mutex_);
    gen = mask_gen_;
  }
  const uint64_t start = wait_clock_ms();
  // [close, mask, read, caller events..., device]
  plat::PollSet set(4 + extra.size());
  std::span<pollfd> fds = set.fds();
  for (;;) {
    uint32_t found = 0;
    bool periodic = false;
    bool rx_waiting = false;  // unread bytes that were already reported
    uint32_t mask;
    {
      std::lock_guard sl(state_mutex_);
      if (mask_gen_ != gen) return kind_only(SerialWait::kReady);
      mask = comm_mask_;
      if (mask & kEvRxChar) {
        int inq = 0;
        if (xioctl(fd_, FIONREAD, &inq) < 0) return failed(platform_error_from_errno(errno));
        // Reads take their bytes off rx_reported_, so more than that is new.
        if (inq > 0 && uint32_t(inq) > rx_reported_) {
          found |= kEvRxChar;
          rx_reported_ = uint32_t(inq);
        } else if (inq > 0) {
          rx_waiting = true;
          periodic = true;
        } else {
          rx_reported_ = 0;
        }
      }
      if ((mask & kLineEvents) && !virtual_cable_) {
        int m = 0;
        if (xioctl(fd_, TIOCMGET, &m) < 0) return failed(platform_error_from_errno(errno));
        uint32_t now = ms_from_tiocm(m);
        uint32_t diff = now ^ ev_lines_;
        if (diff & kMsCtsOn) found |= kEvCts;
        if (diff & kMsDsrOn) found |= kEvDsr;
        if (diff & kMsRlsdOn) found |= kEvRlsd;
        if ((diff & kMsRingOn) && (now & kMsRingOn)) found |= kEvRing;
        if ((diff & kMsRingOn) && !(now & kMsRingOn)) found |= kEvRingTe;
        ev_lines_ = now;
        periodic = true;
      }
      if ((mask & kCountEvents) && icount_supported_) {
        serial_icounter_struct ic{};
        if (xioctl(fd_, TIOCGICOUNT, &ic) < 0) return failed(platform_error_from_errno(errno));
        SerialCounters now = from_icount(ic);
        uint32_t e = error_bits(ev_counts_, now);
        if (e & kCeBreak) found |= kEvBreak;
        if (e & ~kCeBreak) found |= kEvErr;
        ev_counts_ = now;
        periodic = true;
      }
      if (mask & kEvTxEmpty) {
        int outq = 0;
        if (xioctl(fd_, TIOCOUTQ, &outq) < 0) return failed(platform_error_from_errno(errno));
        if (outq == 0 && tx_was_busy_) found |= kEvTxEmpty;
        tx_was_busy_ = outq > 0;
        if (outq > 0) periodic = true;
      }
    }
    found &= mask;
    if (found) {
      SerialWait w;
      w.kind = SerialWait::kReady;
      w.comm_events = found;
      return w;
    }
    int wait = remaining_ms(timeout_ms, start);
    if (wait == 0) return kind_only(SerialWait::kTimeout);
    if (periodic) wait = min_timeout(wait, kSerialLinePollMs);
    fds[0] = {close_event_.fd(), POLLIN, 0};
    fds[1] = {mask_event_.fd(), POLLIN, 0};
    fds[2] = {rx_waiting ? read_event_.fd() : -1, POLLIN, 0};
    for (size_t i = 0; i < extra.size(); ++i) fds[3 + i] = {extra[i]->fd(), POLLIN, 0};
    pollfd& dev = fds.back();
    dev = {fd_, short((mask & kEvRxChar) && !rx_waiting ? POLLIN : 0), 0};
    int r = poll_all(fds, wait);
    if (r < 0) return failed(platform_error_from_errno(errno));
    if (fds[0].revents) return failed(kSerialErrInvalidHandle);
    if (fds[1].revents) mask_event_.try_acquire();
    if (fds[2].revents) read_event_.try_acquire();
    for (size_t i = 0; i < extra.size(); ++i) {
      if ((fds[3 + i].revents & POLLIN) && extra[i]->try_acquire()) {
        SerialWait w;
        w.kind = SerialWait::kEvent;
        w.event_index = int(i);
        return w;
      }
    }
    if (dev.revents & (POLLERR | POLLHUP | POLLNVAL)) return failed(platform_error_from_errno(EIO));
  }
}

// ---------------------------------------------------------------- lines and errors

int SerialDevice::modem_status(uint32_t* bits) {
  std::shared_lock lk(op_mutex_);
  if (fd_ < 0) return -kSerialErrInvalidHandle;
  if (virtual_cable_) {
    *bits = kVirtualCable;
    return 0;
  }
  int m = 0;
  if (xioctl(fd_, TIOCMGET, &m) < 0) return neg_errno(errno);
  *bits = ms_from_tiocm(m);
  return 0;
}

int SerialDevice::clear_errors(uint32_t* errors, SerialQueueStatus* status, bool count_input) {
  std::shared_lock lk(op_mutex_);
  if (fd_ < 0) return -kSerialErrInvalidHandle;
  int inq = 0, outq = 0;
  if (status && count_input && xioctl(fd_, FIONREAD, &inq) < 0) return neg_errno(errno);
  if (xioctl(fd_, TIOCOUTQ, &outq) < 0) return neg_errno(errno);
  uint32_t e = 0;
  uint32_t flags;
  {
    std::lock_guard sl(state_mutex_);
    flags = shadow_.flags;
    if (icount_supported_) {
      serial_icounter_struct ic{};
      if (xioctl(fd_, TIOCGICOUNT, &ic) < 0) return neg_errno(errno);
      SerialCounters now = from_icount(ic);
      e = error_bits(err_base_, now);
      err_base_ = now;
    }
  }
  if (errors) *errors = e;
  if (status) {
    status->in_queue = uint32_t(inq);
    status->out_queue = uint32_t(outq);
    status->hold = 0;
    if (!virtual_cable_ && (flags & (kDcbOutxCtsFlow | kDcbOutxDsrFlow))) {
      int m = 0;
      if (xioctl(fd_, TIOCMGET, &m) == 0) {
        if ((flags & kDcbOutxCtsFlow) && !(m & TIOCM_CTS)) status->hold |= kHoldCts;
        if ((flags & kDcbOutxDsrFlow) && !(m & TIOCM_DSR)) status->hold |= kHoldDsr;
      }
    }
  }
  return 0;
}

int SerialDevice::counters(SerialCounters* c) {
  std::shared_lock lk(op_mutex_);
  if (fd_ < 0) return -kSerialErrInvalidHandle;
  *c = SerialCounters{};
  if (!icount_supported_) return 0;
  serial_icounter_struct ic{};
  if (xioctl(fd_, TIOCGICOUNT, &ic) < 0) return neg_errno(errno);
  *c = from_icount(ic);
  return 0;
}

int SerialDevice::lines_modify(int bits, bool on) {
  if (fd_ < 0) return -kSerialErrInvalidHandle;
  if (virtual_cable_) return 0;
  if (xioctl(fd_, on ? TIOCMBIS : TIOCMBIC, &bits) < 0) return neg_errno(errno);
  return 0;
}

int SerialDevice::set_dtr(bool on) {
  std::shared_lock lk(op_mutex_);
  int r = lines_modify(TIOCM_DTR, on);
  if (r == 0) dtr_ = on;
  return r;
}

int SerialDevice::set_rts(bool on) {
  std::shared_lock lk(op_mutex_);
  int r = lines_modify(TIOCM_RTS, on);
  if (r == 0) rts_ = on;
  return r;
}

int SerialDevice::set_break(bool on) {
  std::shared_lock lk(op_mutex_);
  if (fd_ < 0) return -kSerialErrInvalidHandle;
  if (xioctl(fd_, on ? TIOCSBRK : TIOCCBRK, 0L) < 0) {
    if (virtual_cable_) return 0;
    return neg_errno(errno);
  }
  return 0;
}

int SerialDevice::escape(int function) {
  switch (function) {
    case kEscSetRts: return set_rts(true);
    case kEscClrRts: return set_rts(false);
    case kEscSetDtr: return set_dtr(true);
    case kEscClrDtr: return set_dtr(false);
    case kEscSetBreak: return set_break(true);
    case kEscClrBreak: return set_break(false);
    case kEscSetXoff:
    case kEscSetXon: {
      std::shared_lock lk(op_mutex_);
      if (fd_ < 0) return -kSerialErrInvalidHandle;
      if (xioctl(fd_, TCXONC, long(function == kEscSetXoff ? TCOOFF : TCOON)) < 0)
        return neg_errno(errno);
      return 0;
    }
    default: {
      std::shared_lock lk(op_mutex_);
      if (fd_ < 0) return -kSerialErrInvalidHandle;
      return -kSerialErrInvalidFunction;
    }
  }
}

int SerialDevice::purge(uint32_t flags) {
  std::shared_lock lk(op_mutex_);
  if (fd_ < 0) return -kSerialErrInvalidHandle;
  if (flags & ~(kPurgeTxAbort | kPurgeRxAbort | kPurgeTxClear | kPurgeRxClear))
    return -kSerialErrInvalidParameter;
  {
    std::lock_guard sl(state_mutex_);
    if (flags & kPurgeTxAbort) ++tx_abort_gen_;
    if (flags & kPurgeRxAbort) ++rx_abort_gen_;
  }
  if (flags & kPurgeTxAbort) tx_abort_.set();
  if (flags & kPurgeRxAbort) rx_abort_.set();
  if ((flags & kPurgeTxClear) && xioctl(fd_, TCFLSH, long(TCOFLUSH)) < 0) return neg_errno(errno);
  if (flags & kPurgeRxClear) {
    if (xioctl(fd_, TCFLSH, long(TCIFLUSH)) < 0) return neg_errno(errno);
    std::lock_guard sl(state_mutex_);
    rx_reported_ = 0;
  }
  return 0;
}

int SerialDevice::input_queued() {
  std::shared_lock lk(op_mutex_);
  if (fd_ < 0) return -kSerialErrInvalidHandle;
  int n = 0;
  if (xioctl(fd_, FIONREAD, &n) < 0) return neg_errno(errno);
  return n;
}

int SerialDevice::output_queued() {
  std::shared_lock lk(op_mutex_);
  if (fd_ < 0) return -kSerialErrInvalidHandle;
  int n = 0;
  if (xioctl(fd_, TIOCOUTQ, &n) < 0) return neg_errno(errno);
  return n;
}

}  // namespace plat
