#pragma once
// Serial device API for the port engine: one open tty (a real UART, a USB
// adapter or a pseudo-terminal), opened exclusively by COM number, with the
// platform's device-control record held as a shadow of the termios settings,
// non-blocking reads and writes, cancellable waits, comm events, modem lines,
// line-error bits and counters, escape functions, purge and queue counts.
//
// Results: functions returning int give 0 (or a byte count) on success and the
// NEGATED platform error number on failure (platform/files/errors.h numbering:
// -2 not found, -5 in use / access denied, -6 device not open, -87 bad
// argument, -995 operation aborted by a purge, ...).
//
// Threads: every member may be called from any thread, concurrently (a read
// thread, a write thread and a status thread on one device is the intended use).
// close() may run while other threads wait: their waits end with kFailed and
// error 6 (kSerialErrInvalidHandle), which means "the device was closed".
//
// Pseudo-terminals: modem-line and error-counter ioctls fail there; the device
// then behaves as a "virtual cable": CTS, DSR and DCD on, RI off, no line errors,
// DTR/RTS/break requests succeed without effect. An open never fails for that.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <mutex>
#include <shared_mutex>
#include <span>
#include <string>

#include "platform/threads/sync.h"

namespace plat {

// ---- platform error numbers this API returns (negated) ----
constexpr int kSerialErrNotFound = 2;         // no such COM number / device path
constexpr int kSerialErrAccessDenied = 5;     // in use by another open (flock/TIOCEXCL)
constexpr int kSerialErrInvalidHandle = 6;    // device not open / closed meanwhile
constexpr int kSerialErrInvalidFunction = 1;  // escape function not available
constexpr int kSerialErrInvalidParameter = 87;
constexpr int kSerialErrOperationAborted = 995;  // a purge aborted the read or write
constexpr int kSerialErrTimeout = 1460;          // a write_all ran past its time-outs
// A vanished device (pty peer closed, USB unplugged) reports
// platform_error_from_errno(EIO or ENODEV), never 6.

// ---- device-control flag word (SerialLineSettings::flags) ----
constexpr uint32_t kDcbBinary = 0x0001;
constexpr uint32_t kDcbParityCheck = 0x0002;      // INPCK
constexpr uint32_t kDcbOutxCtsFlow = 0x0004;      // CRTSCTS
constexpr uint32_t kDcbOutxDsrFlow = 0x0008;      // kept in the shadow only
constexpr uint32_t kDcbDtrControlMask = 0x0030;
constexpr uint32_t kDcbDtrDisable = 0x0000;
constexpr uint32_t kDcbDtrEnable = 0x0010;
constexpr uint32_t kDcbDtrHandshake = 0x0020;     // DTR held on; kept in the shadow
constexpr uint32_t kDcbDsrSensitivity = 0x0040;   // kept in the shadow only
constexpr uint32_t kDcbTxContinueOnXoff = 0x0080; // kept in the shadow only
constexpr uint32_t kDcbOutX = 0x0100;             // IXON
constexpr uint32_t kDcbInX = 0x0200;              // IXOFF
constexpr uint32_t kDcbErrorChar = 0x0400;        // kept in the shadow only
constexpr uint32_t kDcbNullStrip = 0x0800;        // zero bytes dropped by read()
constexpr uint32_t kDcbRtsControlMask = 0x3000;
constexpr uint32_t kDcbRtsDisable = 0x0000;
constexpr uint32_t kDcbRtsEnable = 0x1000;
constexpr uint32_t kDcbRtsHandshake = 0x2000;     // CRTSCTS
constexpr uint32_t kDcbRtsToggle = 0x3000;        // RS-485 (TIOCSRS485 where supported)
constexpr uint32_t kDcbAbortOnError = 0x4000;     // kept in the shadow only

// Parity codes.
constexpr uint8_t kParityNone = 0, kParityOdd = 1, kParityEven = 2, kParityMark = 3,
                  kParitySpace = 4;
// Stop-bit codes. One and a half is written to Linux as two stop bits (CSTOPB,
// which a UART sends as 1.5 with 5 data bits); the shadow keeps code 1.
constexpr uint8_t kStopOne = 0, kStopOneHalf = 1, kStopTwo = 2;

// The device-control record (DCB-like), as held in the shadow.
struct SerialLineSettings {
  uint32_t baud_rate = 9600;  // any rate (termios2 / BOTHER)
  uint32_t flags = kDcbBinary | kDcbDtrEnable | kDcbRtsEnable;
  uint16_t xon_limit = 0;   // kept in the shadow (the kernel has fixed limits)
  uint16_t xoff_limit = 0;
  uint8_t byte_size = 8;    // 5..8
  uint8_t parity = kParityNone;
  uint8_t stop_bits = kStopOne;
  uint8_t xon_char = 17;    // VSTART
  uint8_t xoff_char = 19;   // VSTOP
  uint8_t error_char = 0;
  uint8_t eof_char = 0;
  uint8_t evt_char = 0;
  bool operator==(const SerialLineSettings&) const = default;
};

// Time-outs in ms, with the platform's meaning (read_timed / write_all only;
// read() and write() never block). kTimeoutMax as read_interval with both
// read totals 0 means "return at once with what has arrived".
constexpr uint32_t kTimeoutMax = 0xFFFFFFFFu;
struct SerialTimeouts {
  uint32_t read_interval = 0;
  uint32_t read_total_multiplier = 0;
  uint32_t read_total_constant = 0;
  uint32_t write_total_multiplier = 0;
  uint32_t write_total_constant = 0;
  bool operator==(const SerialTimeouts&) const = default;
};

// ---- comm event bits (set_comm_mask / wait_comm_event) ----
constexpr uint32_t kEvRxChar = 0x0001;   // characters arrived (poll)
constexpr uint32_t kEvRxFlag = 0x0002;   // accepted, never reported
constexpr uint32_t kEvTxEmpty = 0x0004;  // output queue became empty (TIOCOUTQ)
constexpr uint32_t kEvCts = 0x0008;      // modem lines: TIOCMGET polled
constexpr uint32_t kEvDsr = 0x0010;
constexpr uint32_t kEvRlsd = 0x0020;
constexpr uint32_t kEvBreak = 0x0040;    // TIOCGICOUNT polled
constexpr uint32_t kEvErr = 0x0080;      // framing, parity, overrun (TIOCGICOUNT)
constexpr uint32_t kEvRing = 0x0100;
constexpr uint32_t kEvRingTe = 0x2000;   // trailing edge of RI

// Interval (ms) at which modem lines, error counters and the output queue are
// polled while a wait watches them. A wait that watches only kEvRxChar blocks
// in poll() without a timer.
constexpr int kSerialLinePollMs = 10;

// ---- modem status bits (modem_status) ----
constexpr uint32_t kMsCtsOn = 0x10, kMsDsrOn = 0x20, kMsRingOn = 0x40, kMsRlsdOn = 0x80;

// ---- line-error bits (clear_errors) ----
constexpr uint32_t kCeRxOver = 0x01;   // buffer overrun (icount.buf_overrun)
constexpr uint32_t kCeOverrun = 0x02;  // hardware overrun
constexpr uint32_t kCeRxParity = 0x04;
constexpr uint32_t kCeFrame = 0x08;
constexpr uint32_t kCeBreak = 0x10;

// ---- escape functions ----
constexpr int kEscSetXoff = 1, kEscSetXon = 2, kEscSetRts = 3, kEscClrRts = 4,
              kEscSetDtr = 5, kEscClrDtr = 6, kEscResetDev = 7, kEscSetBreak = 8,
              kEscClrBreak = 9, kEscGetBaseAddress = 10;  // 7 and 10: -1 (kSerialErrInvalidFunction)

// ---- purge flags ----
constexpr uint32_t kPurgeTxAbort = 0x0001;  // ends a pending write_all / wait_writable (-995)
constexpr uint32_t kPurgeRxAbort = 0x0002;  // ends a pending read_timed / wait_readable (-995)
constexpr uint32_t kPurgeTxClear = 0x0004;  // TCOFLUSH
constexpr uint32_t kPurgeRxClear = 0x0008;  // TCIFLUSH

// Raw counters of the line (TIOCGICOUNT); all 0 on a virtual cable.
struct SerialCounters {
  uint32_t rx = 0, tx = 0;
  uint32_t frame = 0, parity = 0, overrun = 0, buf_overrun = 0, brk = 0;
  uint32_t cts = 0, dsr = 0, rng = 0, dcd = 0;
};

// Queue state filled by clear_errors.
constexpr uint32_t kHoldCts = 0x01;  // output held for CTS (hardware flow, CTS off)
constexpr uint32_t kHoldDsr = 0x02;  // output held for DSR (DSR flow flag, DSR off)
struct SerialQueueStatus {
  uint32_t in_queue = 0;   // FIONREAD, when counted
  uint32_t out_queue = 0;  // TIOCOUTQ
  uint32_t hold = 0;       // kHold* bits
};

// Outcome of every wait.
struct SerialWait {
  enum Kind {
    kReady,    // the device is ready / comm events are in comm_events
    kEvent,    // one of the caller's events was set (and consumed); see event_index
    kTimeout,
    kAborted,  // a purge aborted it (error = 995)
    kFailed,   // error = platform error: 6 when closed, else the device failed or
               // vanished (pty peer closed, adapter unplugged: 1117 or 2)
  };
  Kind kind = kTimeout;
  int event_index = -1;
  int error = 0;
  uint32_t comm_events = 0;  // wait_comm_event: events seen (0 when the mask was changed)
};

// COM number from a device name: "\\.\COM12", "COM12", "com12" → 12; 0 when the
// name is not of that form or the number is outside 1..256.
int com_number_from_name(const std::string& name);

class SerialDevice {
 public:
  SerialDevice();
  ~SerialDevice();  // closes
  SerialDevice(const SerialDevice&) = delete;
  SerialDevice& operator=(const SerialDevice&) = delete;

  // Opens COM<number> through the ComRegistry (TALVERO_COM<n> overrides first).
  // 0, or -2 (not mapped / no such device), -5 (in use), another -error.
  int open(int com_number);
  // Opens "\\.\COMn" / "COMn" by number, anything else as a path.
  int open_name(const std::string& name);
  // Opens a device path: O_RDWR|O_NOCTTY|O_NONBLOCK, flock(LOCK_EX|LOCK_NB) and
  // TIOCEXCL; the tty is put in raw mode keeping its rate and framing (data
  // bits, parity, stop bits), with flow control off, DTR and RTS on, comm mask
  // 0 and all time-outs 0; the shadow describes that state. A path that is not
  // a tty is refused (-1).
  int open_path(const std::string& path);
  // Ends every wait in progress (kFailed, error 6), then closes. Always 0.
  int close();
  bool is_open() const;
  const std::string& path() const { return path_; }
  int native_handle() const { return fd_; }  // -1 when closed; for diagnostics only
  // True when the modem-line ioctls are unsupported (pseudo-terminal).
  bool is_virtual_cable() const { return virtual_cable_; }

  // Tests the number the way the port picker does: 0 when it opens (closed at
  // once), otherwise the negated error (-5: exists but in use).
  static int probe(int com_number);

  // ---- line settings ----
  // The shadow; no device call.
  SerialLineSettings line_settings() const;
  // Validates (byte size 5..8, parity 0..4, stop bits 0..2, baud > 0), then
  // writes termios2 (BOTHER), DTR/RTS per their control fields and RS-485 mode,
  // and updates the shadow. Settings equal to the shadow: 0 with no device call.
  // -87 for invalid values; -error when the device refuses them.
  int set_line_settings(const SerialLineSettings& s);
  // Times the settings were actually written to the device (tests).
  uint32_t settings_writes() const;

  SerialTimeouts timeouts() const;
  int set_timeouts(const SerialTimeouts& t);  // always 0 while open

  // Driver queue sizes: Linux has fixed tty buffers, so they are only stored.
  int setup_queues(uint32_t in_size, uint32_t out_size);
  uint32_t in_queue_size() const { return in_size_; }
  uint32_t out_queue_size() const { return out_size_; }

  // ---- data ----
  // Non-blocking: bytes read (0 when nothing is waiting) or -error. A hung-up
  // device (EOF, EIO, ENODEV) gives the error of a lost device.
  int read(void* buf, size_t n);
  // Blocking read by the time-outs (cancel: optional event that ends it early
  // with what was read). Bytes read or -error (-995 after kPurgeRxAbort).
  int read_timed(void* buf, size_t n, Event* cancel = nullptr);
  // Non-blocking: bytes taken by the driver (0 when its buffer is full) or -error.
  int write(const void* data, size_t n);
  // Writes all of it, waiting for room; bytes written (fewer when cancel was set
  // or the write time-outs ran out) or -error (-995 after kPurgeTxAbort).
  int write_all(const void* data, size_t n, Event* cancel = nullptr);

  // Waits until input is waiting / the driver takes output, one of the events
  // is set, the time-out (ms, kInfinite) passes, a purge aborts it or the device
  // fails or closes.
  SerialWait wait_readable(std::span<Event* const> events, int timeout_ms);
  SerialWait wait_writable(std::span<Event* const> events, int timeout_ms);
  SerialWait wait_readable(std::initializer_list<Event*> events, int timeout_ms);
  SerialWait wait_writable(std::initializer_list<Event*> events, int timeout_ms);

  // ---- comm events ----
  // Sets the watched events; a wait in progress returns kReady with
  // comm_events 0 (so mask 0 ends a status thread's wait). Always 0 while open.
  int set_comm_mask(uint32_t mask);
  uint32_t comm_mask() const;
  // Waits for a watched event. kEvRxChar is reported when characters arrived
  // that were not reported before (data left unread is not reported again until
  // a read or more data); modem-line changes, breaks, line errors and tx-empty
  // are found by polling every kSerialLinePollMs while those bits are watched.
  // Changes that happened while no wait ran are reported by the next wait.
  // With mask 0 it waits only for a mask change, the events, the time-out or a
  // close. One waiter at a time.
  SerialWait wait_comm_event(std::span<Event* const> events, int timeout_ms);
  SerialWait wait_comm_event(std::initializer_list<Event*> events, int timeout_ms);

  // ---- lines and errors ----
  // kMs* bits; the virtual cable gives CTS|DSR|RLSD. 0 or -error.
  int modem_status(uint32_t* bits);
  // Line-error bits (kCe*) since the last call, then cleared; fills the queue
  // status when given, its input count only with `count_input` (FIONREAD locks
  // the terminal against a write under way). 0 or -error (the device failed).
  int clear_errors(uint32_t* errors, SerialQueueStatus* status = nullptr, bool count_input = true);
  int counters(SerialCounters* c);  // raw TIOCGICOUNT, zeros on a virtual cable
  // kEsc* function: 0 or -error (-1 for kEscResetDev and kEscGetBaseAddress).
  int escape(int function);
  int set_dtr(bool on);
  int set_rts(bool on);
  int set_break(bool on);
  bool dtr() const { return dtr_; }  // last requested output line states
  bool rts() const { return rts_; }

  // kPurge* flags: 0 or -error.
  int purge(uint32_t flags);
  // FIONREAD / TIOCOUTQ; -error on failure.
  int input_queued();
  int output_queued();

 private:
  int apply_locked(const SerialLineSettings& s, bool force);
  int lines_modify(int bits, bool on);
  uint64_t abort_generation(bool tx) const;
  SerialWait wait_io(short events, std::span<Event* const> extra, int timeout_ms, bool tx,
                     uint64_t abort_gen);

  mutable std::shared_mutex op_mutex_;  // shared: operations; exclusive: open/close
  mutable std::mutex state_mutex_;      // shadow, timeouts, mask, snapshots
  int fd_ = -1;
  std::string path_;
  std::atomic<bool> virtual_cable_{false};
  bool icount_supported_ = false;
  std::atomic<bool> dtr_{true};
  std::atomic<bool> rts_{true};
  std::atomic<uint32_t> in_size_{4096};
  std::atomic<uint32_t> out_size_{4096};
  SerialLineSettings shadow_;
  SerialTimeouts timeouts_;
  uint32_t settings_writes_ = 0;
  uint32_t comm_mask_ = 0;
  // Snapshots for clear_errors (errors since the last call).
  SerialCounters err_base_;
  // Comm-event state (modem lines, counters, rx and tx bookkeeping).
  uint32_t ev_lines_ = 0;
  SerialCounters ev_counts_;
  uint32_t rx_reported_ = 0;  // reported bytes not read yet
  bool tx_was_busy_ = false;
  uint64_t mask_gen_ = 0;      // set_comm_mask calls
  uint64_t tx_abort_gen_ = 0;  // purges with kPurgeTxAbort
  uint64_t rx_abort_gen_ = 0;
  Event close_event_{true, false};  // set while closing: every wait ends
  Event mask_event_{false, false};  // set_comm_mask wakes the comm wait
  Event read_event_{false, false};  // a read consumed bytes
  Event tx_abort_{false, false};
  Event rx_abort_{false, false};
};

}  // namespace plat
