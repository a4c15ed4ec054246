#include "ports/link_user.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cctype>
#include <cstring>
#include <new>

#include "platform/time/clock.h"
#include "ports/link_except.h"
#include "ports/link_port.h"

namespace ports {

namespace {

constexpr size_t kMaxDispatchers = 4096;

// Slots are read without the lock (a dispatcher's threads look themselves up
// by handle); they change under it.
struct DispatcherList {
  plat::RecursiveLock lock;
  std::atomic<TLinkBaseDispatcher*> slots[kMaxDispatchers] = {};
  size_t used = 0;  // slots in use end below this
  intptr_t cache_device = -1;
  const std::type_info* cache_class = nullptr;
  TLinkBaseDispatcher* cache = nullptr;
};

DispatcherList& dispatcher_list() {
  static auto* l = new DispatcherList;
  return *l;
}

using Guard = std::lock_guard<plat::RecursiveLock>;

uint8_t upper(uint8_t c) { return (c >= 'a' && c <= 'z') ? uint8_t(c - 32) : c; }

// The rate of a last-baud value: the classic baud-rate codes and 0xFEFF.
uint32_t rate_of(uint32_t value) {
  if (value == 0xFEFF) return 115200;
  switch (value) {
    case 0xFF10: return 110;
    case 0xFF11: return 300;
    case 0xFF12: return 600;
    case 0xFF13: return 1200;
    case 0xFF14: return 2400;
    case 0xFF15: return 4800;
    case 0xFF16: return 9600;
    case 0xFF17: return 14400;
    case 0xFF18: return 19200;
    case 0xFF1B: return 38400;
    case 0xFF1F: return 56000;
    case 0xFF23: return 128000;
    case 0xFF27: return 256000;
    default: return value;
  }
}

void sleep_ms(int ms) {
  if (ms <= 0) return;
  plat::Event never;
  never.wait(ms);
}

}  // namespace

// A barrier in the input queue: signalled at the end of the pass that pops it.
class TLinkBaseDispatcher::SyncMarker : public TStatusBuffer {
 public:
  SyncMarker() : TStatusBuffer(0), done(std::make_shared<plat::Event>(true, false)) {}
  bool KeepOnClear() const override { return true; }
  std::shared_ptr<plat::Event> done;
};

// ---------------------------------------------------------------- matcher

bool TDataTriggerRec::Feed(uint8_t c) {
  if (Length == 0) return false;
  if (IgnoreCase) c = upper(c);
  uint32_t s = State;
  while (s > 0 && Pattern[s] != c) s = Fail[s - 1];
  if (Pattern[s] == c) ++s;
  if (s == Length) {
    State = Fail[Length - 1];
    return true;
  }
  State = s;
  return false;
}

// The bytes that start a pattern of any trigger, for stepping over the rest.
class TLinkBaseDispatcher::StartBytes {
 public:
  explicit StartBytes(const std::vector<std::unique_ptr<TDataTriggerRec>>& triggers) {
    for (auto& t : triggers) {
      if (!t->Length) continue;
      uint8_t c = t->Pattern[0];
      add(c);
      if (t->IgnoreCase && c >= 'A' && c <= 'Z') add(uint8_t(c + 32));
    }
  }
  // The position of the first start byte in [from, head), or head.
  uint64_t Next(const uint8_t* buf, uint64_t from, uint64_t head) const {
    while (from < head) {
      const uint64_t seg_end =
          std::min<uint64_t>(head, (from / kDispatchBufferSize + 1) * kDispatchBufferSize);
      const uint8_t* p = buf + from % kDispatchBufferSize;
      const size_t n = size_t(seg_end - from);
      size_t at = n;
      if (count_ == 1) {
        if (const void* q = std::memchr(p, only_, n)) at = size_t(static_cast<const uint8_t*>(q) - p);
      } else if (count_ > 1) {
        for (at = 0; at < n && !set_[p[at]]; ++at) {
        }
      }
      if (at < n) return from + at;
      from = seg_end;
    }
    return head;
  }

 private:
  void add(uint8_t c) {
    if (set_[c]) return;
    set_[c] = true;
    only_ = c;
    ++count_;
  }
  std::array<bool, 256> set_{};
  int count_ = 0;
  uint8_t only_ = 0;
};

// ---------------------------------------------------------------- list

plat::RecursiveLock& DispatcherListLock() { return dispatcher_list().lock; }

TLinkBaseDispatcher* DispatcherByHandle(int handle) {
  if (handle < 0 || size_t(handle) >= kMaxDispatchers) return nullptr;
  return dispatcher_list().slots[size_t(handle)].load();
}

TLinkBaseDispatcher* FindDispatcher(intptr_t device_id, const std::type_info& cls) {
  DispatcherList& l = dispatcher_list();
  Guard g(l.lock);
  if (l.cache && l.cache_device == device_id && l.cache_class && *l.cache_class == cls &&
      l.cache->DeviceHandle() == device_id)
    return l.cache;
  for (size_t i = 0; i < l.used; ++i) {
    TLinkBaseDispatcher* d = l.slots[i].load();
    if (d && d->DeviceHandle() == device_id && typeid(*d) == cls) {
      l.cache = d;
      l.cache_device = device_id;
      l.cache_class = &cls;
      return d;
    }
  }
  return nullptr;
}

// ---------------------------------------------------------------- life

TLinkBaseDispatcher::TLinkBaseDispatcher(TLinkCustomComPort* owner)
    : owner_(owner), owner_component_(owner) {
  DispatcherList& l = dispatcher_list();
  Guard g(l.lock);
  size_t i = 0;
  while (i < l.used && l.slots[i].load()) ++i;
  if (i >= kMaxDispatchers) RaiseLinkException(ecNoHandles);
  l.slots[i] = this;
  if (i == l.used) ++l.used;
  handle_ = int(i);
}

TLinkBaseDispatcher::~TLinkBaseDispatcher() {
  DispatcherList& l = dispatcher_list();
  Guard g(l.lock);
  if (handle_ >= 0 && size_t(handle_) < kMaxDispatchers && l.slots[size_t(handle_)] == this)
    l.slots[size_t(handle_)] = nullptr;
  while (l.used > 0 && !l.slots[l.used - 1].load()) --l.used;
  if (l.cache == this) {
    l.cache = nullptr;
    l.cache_device = -1;
    l.cache_class = nullptr;
  }
}

void TLinkBaseDispatcher::ShutDown() {
  if (ClosePending.load()) {
    FinishClose(plat::kInfinite);
  } else {
    ClosePort();
    if (ClosePending.load()) FinishClose(plat::kInfinite);
  }
  DoneDispatcher();
}

void TLinkBaseDispatcher::ResetOpenState(uint32_t in_size, uint32_t out_size) {
  {
    Guard gi(input_lock_);
    disp_buf_.reset(new (std::nothrow) uint8_t[kDispatchBufferSize]());
    head_ = tail_ = scan_ = notify_ = 0;
    purge_mark_ = 0;
    taken_ = max_taken_ = 0;
    in_data_notify_ = false;
  }
  {
    Guard go(output_lock_);
    out_buf_.reset(new (std::nothrow) uint8_t[out_size ? out_size : 1]());
    out_written_ = out_taken_ = 0;
  }
  buffers_ready_ = disp_buf_ && out_buf_;
  in_size_ = in_size;
  out_size_ = out_size;
  line_error_ = 0;
  output_written_ = false;
  ClosePending = false;
  last_event_mask_ = 0;
  modem_status_ = 0;
  rs485_ = false;
  base_address_ = 0;
  done_ = false;
}

int TLinkBaseDispatcher::OpenFailure() const {
  int32_t e = last_error_.load();
  if (e < 0) e = -e;
  return e != 0 ? -e : ecGeneralFailure;
}

int TLinkBaseDispatcher::OpenPort(const std::string& device_name, uint32_t baud, int options,
                                  uint32_t out_size, uint32_t in_size, int stop_bits,
                                  int data_bits, int parity) {
  ring_flag_ = false;
  PortNotifying = false;
  removal_pending_ = false;
  Kill = false;
  device_failed_ = false;
  device_loss_reported_ = false;
  DeviceName = device_name;

  intptr_t h = OpenDeviceHandle(device_name, in_size, out_size);
  if (h < 0) {
    int code = h == ecOutOfMemory ? ecOutOfMemory : OpenFailure();
    ClosePort();
    return code;
  }
  device_handle_ = h;
  if (!SetupDevice(in_size, out_size)) {
    int code = OpenFailure();
    ClosePort();
    return code;
  }
  ResetOpenState(in_size, out_size);
  if (!buffers_ready_) {
    ClosePort();
    return ecOutOfMemory;
  }
  {
    Guard g(trigger_lock_);
    GetDeviceState(dcb_);
  }
  if (options & ooDTRFlow) {
    dtr_auto_ = true;
  } else {
    dtr_auto_ = false;
    DriveDTR((options & ooDTROn) != 0);
  }
  if (options & ooRTSFlow) {
    rts_auto_ = true;
  } else {
    rts_auto_ = false;
    DriveRTS((options & ooRTSOn) != 0);
  }
  {
    Guard g(trigger_lock_);
    ClearTriggers();
  }
  ResetStatusHits();
  modem_status_ = 0;
  ReadModemStatus(0xF0);
  last_baud_ = 115200;

  int r = ApplyLineSettings(baud, parity, stop_bits, data_bits);
  if (r != 0) {
    ClosePort();
    return r;
  }
  RefreshLineErrors();
  OpenTimeMs = plat::now_ms();
  try {
    LaunchDispatcher();
  } catch (...) {
    ClosePort();
    throw;
  }
  return 0;
}

int TLinkBaseDispatcher::OpenSocketPort(uint32_t in_size, uint32_t out_size) {
  ring_flag_ = false;
  PortNotifying = false;
  removal_pending_ = false;
  Kill = false;
  device_failed_ = false;
  device_loss_reported_ = false;
  intptr_t h = OpenDeviceHandle(std::string(), in_size, out_size);
  if (h < 0) {
    int code = h == ecOutOfMemory ? ecOutOfMemory : OpenFailure();
    ClosePort();
    return code;
  }
  device_handle_ = h;
  if (!SetupDevice(in_size, out_size)) {
    TComStat st;
    int32_t e = ReadDeviceErrors(st);
    ClosePort();
    return e != 0 ? -std::abs(e) : ecGeneralFailure;
  }
  ResetOpenState(in_size, out_size);
  if (!buffers_ready_) {
    ClosePort();
    return ecOutOfMemory;
  }
  {
    Guard g(trigger_lock_);
    ClearTriggers();
  }
  ResetStatusHits();
  OpenTimeMs = plat::now_ms();
  try {
    LaunchDispatcher();
  } catch (...) {
    ClosePort();
    throw;
  }
  return 0;
}

void TLinkBaseDispatcher::ClosePort() {
  if (done_.load()) return;
  if (device_handle_.load() >= 0 && !ClosePending.load()) {
    PurgeOutput();
    PurgeInput();
  }
  if (PortNotifying.load() || OnDispatcherThread()) {
    // A handler closes its own port: nothing may wait for the running
    // notification, so only mark the close; FinishClose completes it.
    ClosePending = true;
    RequestHalt();
    return;
  }
  CloseDeviceHandle();
  DoneDispatcher();
}

bool TLinkBaseDispatcher::FinishClose(int timeout_ms) {
  if (done_.load()) return true;
  if (!WaitThreads(timeout_ms)) return false;
  CloseDeviceHandle();
  DoneDispatcher();
  return true;
}

void TLinkBaseDispatcher::DoneDispatcher() {
  if (done_.exchange(true)) return;
  // Device layers make HaltDispatcher safe to run when nothing is started.
  HaltDispatcher();
  FreeBuffers();
}

void TLinkBaseDispatcher::FreeBuffers() {
  buffers_ready_ = false;
  {
    Guard gi(input_lock_);
    disp_buf_.reset();
  }
  {
    Guard go(output_lock_);
    out_buf_.reset();
  }
}

void TLinkBaseDispatcher::ApplyThreadBoost(uint8_t boost) { thread_boost_ = boost; }

void TLinkBaseDispatcher::ApplyRS485Mode(bool on) {
  Guard g(trigger_lock_);
  rs485_ = on;
}

// ---------------------------------------------------------------- lines

int TLinkBaseDispatcher::ApplyLineSettings(uint32_t baud, int parity, int stop_bits,
                                           int data_bits) {
  TDeviceState cur;
  TDeviceState want;
  {
    Guard g(trigger_lock_);
    if (GetDeviceState(cur) != 0) return ecCommNotOpen;
    want = cur;
    want.flags |= plat::kDcbBinary | plat::kDcbTxContinueOnXoff;
    want.flags &= ~(plat::kDcbParityCheck | plat::kDcbDsrSensitivity | plat::kDcbNullStrip |
                    plat::kDcbAbortOnError);
    if (baud != 0) want.baud_rate = baud;
    if (parity != 5) want.parity = uint8_t(parity);
    if (data_bits != 9) want.byte_size = uint8_t(data_bits);
    if (stop_bits != 3) {
      int s = stop_bits == 0 ? 1 : (stop_bits > 3 ? 2 : stop_bits);
      want.stop_bits = s == 1 ? plat::kStopOne : plat::kStopTwo;
    }
    if (want.byte_size == 5) want.stop_bits = plat::kStopOneHalf;
    if (want.baud_rate == cur.baud_rate && want.parity == cur.parity &&
        want.byte_size == cur.byte_size && want.stop_bits == cur.stop_bits &&
        want.flags == cur.flags)
      return 0;
  }
  WaitOutputDrained();
  Guard g(trigger_lock_);
  TDeviceState st;
  if (GetDeviceState(st) != 0) return ecCommNotOpen;
  st.baud_rate = want.baud_rate;
  st.parity = want.parity;
  st.byte_size = want.byte_size;
  st.stop_bits = want.stop_bits;
  st.flags = want.flags;
  return WriteDeviceState(st);
}

int TLinkBaseDispatcher::WriteDeviceState(TDeviceState& st) {
  Guard g(trigger_lock_);
  if (!dtr_auto_)
    st.flags = (st.flags & ~plat::kDcbDtrControlMask) |
               (dtr_state_ ? plat::kDcbDtrEnable : plat::kDcbDtrDisable);
  if (!rts_auto_)
    st.flags = (st.flags & ~plat::kDcbRtsControlMask) |
               (rts_state_ ? plat::kDcbRtsEnable : plat::kDcbRtsDisable);
  int r = SetDeviceState(st);
  if (r == 0) dcb_ = st;
  last_baud_ = st.baud_rate;
  DriveDTR(dtr_state_);
  if (!rs485_) DriveRTS(rts_state_);
  return r;
}

void TLinkBaseDispatcher::WaitOutputDrained() {
  for (int i = 0; i < 5000 && OutputUsed() > 0; ++i) sleep_ms(2);
  TDeviceState st;
  uint32_t baud;
  {
    Guard g(trigger_lock_);
    if (GetDeviceState(st) != 0) return;
    baud = last_baud_;
  }
  uint32_t bits = uint32_t(st.byte_size) + 2;
  if (st.parity != plat::kParityNone) ++bits;
  if (st.stop_bits != plat::kStopOne) ++bits;
  uint32_t rate = rate_of(baud);
  if (rate == 0) return;
  uint64_t t = uint64_t(10000000u / rate) * bits * 18;
  if (t < 10000) t *= 2;
  sleep_ms(int(t / 10000 + (t % 10000 ? 1 : 0)));
}

void TLinkBaseDispatcher::ReadLineSettings(uint32_t& baud, int& parity, int& stop_bits,
                                           int& data_bits) {
  Guard g(trigger_lock_);
  TDeviceState st = dcb_;
  GetDeviceState(st);
  baud = st.baud_rate;
  parity = st.parity;
  stop_bits = st.stop_bits == plat::kStopOne ? 1 : 2;
  data_bits = st.byte_size;
}

int TLinkBaseDispatcher::DriveDTR(bool on) {
  Guard g(trigger_lock_);
  if (dtr_auto_) return 1;
  dtr_state_ = on;
  return EscapeFunction(on ? plat::kEscSetDtr : plat::kEscClrDtr) < 0 ? ecBadArgument : 0;
}

int TLinkBaseDispatcher::DriveRTS(bool on) {
  Guard g(trigger_lock_);
  if (rts_auto_) return 1;
  rts_state_ = on;
  return EscapeFunction(on ? plat::kEscSetRts : plat::kEscClrRts) < 0 ? ecBadArgument : 0;
}

uint8_t TLinkBaseDispatcher::ReadModemStatus(uint8_t mask) {
  Guard g(trigger_lock_);
  uint8_t cur = modem_status_.load();
  int lines = ReadModemLines();
  uint8_t line_bits = lines < 0 ? uint8_t(cur & 0xF0) : uint8_t(lines & 0xF0);
  uint8_t b = uint8_t((cur & 0x0F) | line_bits);
  if (ring_flag_) {
    b |= msTERI;
    ring_flag_ = false;
  }
  modem_status_ = uint8_t(b & mask);
  return b;
}

void TLinkBaseDispatcher::UpdateModemStatus() {
  Guard g(trigger_lock_);
  uint8_t old = modem_status_.load();
  uint8_t now = ReadModemStatus(0xFF);
  modem_status_ = uint8_t(modem_status_.load() | (((old ^ now) & 0xF0) >> 4));
}

void TLinkBaseDispatcher::SetModemLinesByte(uint8_t lines) {
  Guard g(trigger_lock_);
  modem_status_ = uint8_t((modem_status_.load() & 0x0F) | (lines & 0xF0));
}

bool TLinkBaseDispatcher::CarrierPresent() { return (ReadModemStatus(0xFF) & msDCD) != 0; }

int TLinkBaseDispatcher::ReadLineError() {
  Guard g(trigger_lock_);
  int32_t w = line_error_.load();
  if (w == leDeviceFailed) {
    line_error_ = 0;
    return lecDeviceFailed;
  }
  int code = 0;
  if (w & leRxOverflow)
    code = lecRxOverflow;
  else if (w & leOverrun)
    code = lecOverrun;
  else if (w & leParity)
    code = lecParity;
  else if (w & leFraming)
    code = lecFraming;
  else if (w & leBreak)
    code = lecBreak;
  if (code) line_error_ = w & ~0x0F;
  return code;
}

bool TLinkBaseDispatcher::ReadBreak() {
  Guard g(trigger_lock_);
  int32_t w = line_error_.load();
  if (w == leDeviceFailed || !(w & leBreak)) return false;
  line_error_ = w & ~leBreak;
  return true;
}

void TLinkBaseDispatcher::SendLineBreak(int32_t ticks, bool pump) {
  if (rs485_) DriveRTS(true);
  SetBreakState(true);
  WaitTicks(ticks, pump);
  SetBreakState(false);
  if (rs485_ && OutputUsed() == 0) DriveRTS(false);
}

void TLinkBaseDispatcher::RefreshLineErrors() {
  TComStat st;
  int32_t bits = ReadDeviceErrors(st);
  Guard g(trigger_lock_);
  com_stat_ = st;
  int32_t w = line_error_.load();
  if (w != leDeviceFailed) line_error_ = w | (bits & 0x1F);
}

// ---------------------------------------------------------------- input

bool TLinkBaseDispatcher::ReadsInsideNotify() const {
  return in_data_notify_.load() &&
         (window_phase_.load() || notify_thread_ == std::this_thread::get_id());
}

bool TLinkBaseDispatcher::WaitForeignNotify(std::unique_lock<plat::RecursiveLock>& lock) {
  // Another thread's notification is running: its handlers share the read
  // position, so wait until it has moved it.
  const uint64_t start = plat::now_ms();
  while (in_data_notify_.load() && !ReadsInsideNotify()) {
    lock.unlock();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    plat::serve_pending_sends();
    lock.lock();
    if (plat::now_ms() - start > 10000) return false;
  }
  return true;
}

uint32_t TLinkBaseDispatcher::InputCount() {
  Guard g(input_lock_);
  if (!disp_buf_) return 0;
  uint64_t unread = head_ - tail_;
  if (ReadsInsideNotify()) unread -= std::min<uint64_t>(unread, taken_);
  return uint32_t(unread);
}

uint32_t TLinkBaseDispatcher::InputFree() {
  Guard g(input_lock_);
  if (!disp_buf_) return 0;
  uint64_t free = kDispatchBufferSize - (head_ - tail_);
  if (ReadsInsideNotify()) free += taken_;
  return uint32_t(free);
}

bool TLinkBaseDispatcher::HasInput() { return InputCount() > 0; }

int TLinkBaseDispatcher::LookAhead(uint32_t n) {
  Guard g(input_lock_);
  if (!disp_buf_) return ecBufferIsEmpty;
  uint64_t base = tail_ + (ReadsInsideNotify() ? taken_ : 0);
  if (n == 0 || head_ < base || head_ - base < n) return ecBufferIsEmpty;
  return disp_buf_[(base + n - 1) % kDispatchBufferSize];
}

int TLinkBaseDispatcher::ReadChar(uint8_t& c) {
  int r = ReadBytes(&c, 1);
  return r < 0 ? r : 0;
}

int TLinkBaseDispatcher::ReadBytes(void* buf, uint32_t count) {
  if (count == 0) return 0;
  std::unique_lock<plat::RecursiveLock> lock(input_lock_);
  if (in_data_notify_.load() && !ReadsInsideNotify() && !WaitForeignNotify(lock))
    return ecBufferIsEmpty;
  if (!disp_buf_) return ecBufferIsEmpty;
  const bool inside = ReadsInsideNotify();
  const uint64_t base = tail_ + (inside ? taken_ : 0);
  if (head_ < base || head_ - base < count) return ecBufferIsEmpty;
  auto* out = static_cast<uint8_t*>(buf);
  uint32_t pos = uint32_t(base % kDispatchBufferSize);
  uint32_t first = std::min(count, kDispatchBufferSize - pos);
  std::memcpy(out, disp_buf_.get() + pos, first);
  if (count > first) std::memcpy(out + first, disp_buf_.get(), count - first);
  if (inside) {
    taken_ += count;
  } else {
    tail_ += count;
    ++progress_;
    lock.unlock();
    WakeDispatcher();
  }
  return int(count);
}

void TLinkBaseDispatcher::PurgeInput() {
  FlushDevice(1);
  {
    Guard g(input_lock_);
    if (disp_buf_) {
      if (ReadsInsideNotify()) {
        purge_in_notify_ = true;
      } else {
        tail_ = head_;
        taken_ = 0;
      }
      purge_mark_ = head_;
    }
  }
  {
    Guard g(trigger_lock_);
    for (auto& t : data_triggers_) t->State = 0;
  }
  WakeDispatcher();
}

int TLinkBaseDispatcher::InjectInput(const void* bytes, uint32_t count) {
  if (count == 0) return 0;
  if (input_queue_.DataBytes() + count > input_limit_) {
    int32_t w = line_error_.load();
    if (w != leDeviceFailed) line_error_ = w | leRxOverflow;
    return ecPutBlockFail;
  }
  std::unique_ptr<TDataBuffer> chunk;
  try {
    chunk = std::make_unique<TDataBuffer>(static_cast<const uint8_t*>(bytes), count);
  } catch (const std::exception&) {
    return ecOutOfMemory;
  }
  input_queue_.Push(std::move(chunk));
  return 0;
}

bool TLinkBaseDispatcher::WaitInputServiced(int timeout_ms) {
  if (OnDispatcherThread()) return false;
  auto marker = std::make_unique<SyncMarker>();
  std::shared_ptr<plat::Event> done = marker->done;
  input_queue_.Push(std::move(marker));
  plat::Event* wake[1] = {done.get()};
  return plat::pump_while([&] { return !done->is_set(); }, timeout_ms,
                          std::span<plat::Event* const>(wake, 1));
}

uint32_t TLinkBaseDispatcher::DispHead() const {
  Guard g(input_lock_);
  return uint32_t(head_ % kDispatchBufferSize);
}
uint32_t TLinkBaseDispatcher::DispTail() const {
  Guard g(input_lock_);
  return uint32_t(tail_ % kDispatchBufferSize);
}
bool TLinkBaseDispatcher::DispFull() const {
  Guard g(input_lock_);
  return head_ - tail_ >= kDispatchBufferSize;
}
uint64_t TLinkBaseDispatcher::BytesStored() const {
  Guard g(input_lock_);
  return head_;
}
uint64_t TLinkBaseDispatcher::BytesConsumed() const {
  Guard g(input_lock_);
  return tail_;
}

// ---------------------------------------------------------------- output

int TLinkBaseDispatcher::WriteBytes(const void* bytes, uint32_t count) {
  if (count == 0) return 0;
  if (!buffers_ready_.load()) return ecCommNotOpen;
  if (!CanWrite()) return ecPutBlockFail;
  int n;
  {
    Guard g(output_lock_);
    uint32_t queued = OutputQueued();
    uint32_t free = out_size_ > queued ? out_size_ - queued : 0;
    if (free < count) return ecBufferTooSmall;
    n = WriteDevice(static_cast<const uint8_t*>(bytes), count);
  }
  if (n <= 0) {
    RefreshLineErrors();
    return ecPutBlockFail;
  }
  output_written_ = true;
  return 0;
}

int TLinkBaseDispatcher::WriteChar(uint8_t c) { return WriteBytes(&c, 1); }

uint32_t TLinkBaseDispatcher::OutputUsed() {
  RefreshLineErrors();
  Guard g(trigger_lock_);
  return com_stat_.OutQueue;
}

uint32_t TLinkBaseDispatcher::OutputFree() {
  uint32_t used = OutputUsed();
  return out_size_ > used ? out_size_ - used : 0;
}

void TLinkBaseDispatcher::PurgeOutput() { FlushDevice(0); }

void TLinkBaseDispatcher::BufferSizes(uint32_t& in_size, uint32_t& out_size) const {
  in_size = in_size_;
  out_size = out_size_;
}

// ---------------------------------------------------------------- flow

int TLinkBaseDispatcher::ConfigureHardwareFlow(uint32_t full, uint32_t resume, int options) {
  if (resume > full || full > in_size_) return ecBadArgument;
  Guard g(trigger_lock_);
  TDeviceState st;
  if (GetDeviceState(st) != 0) return ecCommNotOpen;
  st.flags &= ~(plat::kDcbDtrControlMask | plat::kDcbRtsControlMask | plat::kDcbOutxCtsFlow |
                plat::kDcbOutxDsrFlow);
  dtr_auto_ = false;
  rts_auto_ = false;
  if (options & 0x01) {
    st.flags |= plat::kDcbDtrHandshake;
    dtr_auto_ = true;
  } else if (dtr_state_) {
    st.flags |= plat::kDcbDtrEnable;
  }
  if (options & 0x02) {
    st.flags |= plat::kDcbRtsHandshake;
    rts_auto_ = true;
  } else if (rts_state_) {
    st.flags |= plat::kDcbRtsEnable;
  }
  if (rs485_) {
    st.flags = (st.flags & ~plat::kDcbRtsControlMask) | plat::kDcbRtsToggle;
    rts_auto_ = true;
  }
  st.xoff_limit = uint16_t(in_size_ - full);
  st.xon_limit = uint16_t(resume);
  if (options & 0x04) st.flags |= plat::kDcbOutxDsrFlow;
  if (options & 0x08) st.flags |= plat::kDcbOutxCtsFlow;
  return WriteDeviceState(st);
}

int TLinkBaseDispatcher::ConfigureSoftwareFlow(uint32_t full, uint32_t resume, int options) {
  if (resume > full || full > in_size_) return ecBadArgument;
  Guard g(trigger_lock_);
  TDeviceState st;
  if (GetDeviceState(st) != 0) return ecCommNotOpen;
  if (options & 0x02) {
    st.flags |= plat::kDcbInX;
    st.xoff_limit = uint16_t(in_size_ - full);
    st.xon_limit = uint16_t(resume);
    st.xon_char = 17;
    st.xoff_char = 19;
  }
  if (options & 0x01) {
    st.flags |= plat::kDcbOutX;
    st.xon_char = 17;
    st.xoff_char = 19;
  }
  return WriteDeviceState(st);
}

int TLinkBaseDispatcher::DisableSoftwareFlow() {
  Guard g(trigger_lock_);
  TDeviceState st;
  if (GetDeviceState(st) != 0) return ecCommNotOpen;
  st.flags &= ~(plat::kDcbInX | plat::kDcbOutX);
  return WriteDeviceState(st);
}

int TLinkBaseDispatcher::SetFlowChars(uint8_t xon, uint8_t xoff) {
  Guard g(trigger_lock_);
  TDeviceState st;
  if (GetDeviceState(st) != 0) return ecCommNotOpen;
  st.xon_char = xon;
  st.xoff_char = xoff;
  return WriteDeviceState(st);
}

// ---------------------------------------------------------------- triggers

bool TLinkBaseDispatcher::HandleInUse(uint32_t v) const {
  for (auto& t : timers_)
    if (t->Handle == v) return true;
  for (auto& s : status_triggers_)
    if ((s->Handle & ~7u) == v) return true;
  for (auto& d : data_triggers_)
    if (d->Handle == v) return true;
  return false;
}

uint32_t TLinkBaseDispatcher::AllocHandle() {
  while (handle_counter_ < 4096) {
    uint32_t v = handle_counter_ * 8;
    ++handle_counter_;
    if (!HandleInUse(v)) return v;
  }
  for (uint32_t v = 8; v <= 4096; v += 8)
    if (!HandleInUse(v)) return v;
  return 0;
}

TTimerTriggerRec* TLinkBaseDispatcher::FindTimer(uint32_t h) {
  if (h < 2) return nullptr;
  for (auto& t : timers_)
    if (t->Handle == h) return t.get();
  return nullptr;
}
TStatusTriggerRec* TLinkBaseDispatcher::FindStatus(uint32_t h) {
  if (h < 2) return nullptr;
  for (auto& s : status_triggers_)
    if (s->Handle == h) return s.get();
  return nullptr;
}
TDataTriggerRec* TLinkBaseDispatcher::FindData(uint32_t h) {
  if (h < 2) return nullptr;
  for (auto& d : data_triggers_)
    if (d->Handle == h) return d.get();
  return nullptr;
}

void TLinkBaseDispatcher::ClearTriggers() {
  threshold_ = 0;
  timers_.clear();
  data_triggers_.clear();
  status_triggers_.clear();
  handle_counter_ = 1;
  any_data_trigger_ = false;
}

void TLinkBaseDispatcher::SetAvailThreshold(uint32_t count) {
  threshold_ = count;
  reannounce_ = true;
  WakeDispatcher();
}

int TLinkBaseDispatcher::CreateTimerTrigger() {
  Guard g(trigger_lock_);
  uint32_t h = AllocHandle();
  if (!h) return ecNoMoreTriggers;
  auto t = std::make_unique<TTimerTriggerRec>();
  t->Handle = h;
  timers_.push_back(std::move(t));
  return int(h);
}

int TLinkBaseDispatcher::CreateMatchTrigger(const void* pattern, uint32_t length,
                                            bool ignore_case) {
  if (length > uint32_t(kMaxDataTriggerLength)) return ecTriggerTooLong;
  Guard g(trigger_lock_);
  uint32_t h = AllocHandle();
  if (!h) return ecNoMoreTriggers;
  auto d = std::make_unique<TDataTriggerRec>();
  d->Handle = h;
  d->Length = length;
  d->IgnoreCase = ignore_case;
  const auto* p = static_cast<const uint8_t*>(pattern);
  for (uint32_t i = 0; i < length; ++i) d->Pattern[i] = ignore_case ? upper(p[i]) : p[i];
  // Borders of the pattern's prefixes, so overlapping occurrences are all found.
  if (length) {
    d->Fail[0] = 0;
    uint32_t k = 0;
    for (uint32_t i = 1; i < length; ++i) {
      while (k > 0 && d->Pattern[i] != d->Pattern[k]) k = d->Fail[k - 1];
      if (d->Pattern[i] == d->Pattern[k]) ++k;
      d->Fail[i] = uint8_t(k);
    }
  }
  data_triggers_.push_back(std::move(d));
  any_data_trigger_ = true;
  return int(h);
}

int TLinkBaseDispatcher::CreateStatusTrigger(int type) {
  if (type < 1 || type > 5) return ecBadArgument;
  Guard g(trigger_lock_);
  uint32_t h = AllocHandle();
  if (!h) return ecNoMoreTriggers;
  auto s = std::make_unique<TStatusTriggerRec>();
  s->Handle = h | uint32_t(type);
  s->Type = type;
  status_triggers_.push_back(std::move(s));
  return int(h | uint32_t(type));
}

int TLinkBaseDispatcher::DeleteTrigger(uint32_t handle) {
  Guard g(trigger_lock_);
  if (handle == 1) {
    threshold_ = 0;
    return 0;
  }
  if (handle < 2) return ecBadTriggerHandle;
  auto erase = [handle](auto& list) {
    for (auto it = list.begin(); it != list.end(); ++it)
      if ((*it)->Handle == handle) {
        list.erase(it);
        return true;
      }
    return false;
  };
  if (erase(timers_) || erase(status_triggers_)) return 0;
  if (erase(data_triggers_)) {
    any_data_trigger_ = !data_triggers_.empty();
    return 0;
  }
  return ecBadTriggerHandle;
}

int TLinkBaseDispatcher::StartTimerTrigger(uint32_t handle, int32_t ticks, bool activate) {
  {
    Guard g(trigger_lock_);
    TTimerTriggerRec* t = FindTimer(handle);
    if (!t) return ecBadTriggerHandle;
    if (activate) {
      if (ticks == 0) ticks = t->Ticks;
      t->Ticks = ticks;
      StartEventTimer(t->Timer, ticks);
      t->Active = true;
    } else {
      if (ticks != 0) t->Ticks = ticks;
      t->Active = false;
    }
  }
  WakeDispatcher();
  return 0;
}

int TLinkBaseDispatcher::TimerTicksLeft(uint32_t handle, int32_t& ticks) {
  Guard g(trigger_lock_);
  TTimerTriggerRec* t = FindTimer(handle);
  if (!t) return ecBadTriggerHandle;
  ticks = t->Active ? EventTimerLeft(t->Timer) : 0;
  return 0;
}

int TLinkBaseDispatcher::ArmStatusTrigger(uint32_t handle, uint16_t value, bool activate) {
  {
    Guard g(trigger_lock_);
    TStatusTriggerRec* s = FindStatus(handle);
    if (!s) return ecBadTriggerHandle;
    if (activate) {
      switch (s->Type) {
        case stModem: {
          uint8_t mask = uint8_t(value & 0xFF);
          uint8_t ref = uint8_t(mask & modem_status_.load());
          s->Value = uint16_t((mask << 8) | ref);
          break;
        }
        case stLine: {
          uint16_t v = 0;
          if (value & 0x01) v |= leOverrun;
          if (value & 0x02) v |= leParity;
          if (value & 0x04) v |= leFraming;
          if (value & 0x08) v |= leBreak;
          s->Value = v;
          break;
        }
        case stOutBuffFree:
          out_free_level_ = std::max<uint32_t>(value, 1);
          [[fallthrough]];
        case stOutBuffUsed:
          s->Value = value;
          break;
        default:
          break;
      }
    }
    s->Armed = activate;
  }
  WakeDispatcher();
  return 0;
}

void TLinkBaseDispatcher::SnapshotTriggers(TSavedTriggers& saved) {
  Guard g(trigger_lock_);
  FreeSavedTriggers(saved);
  saved.Threshold = threshold_.load();
  for (auto& t : timers_) saved.Timers.push_back(*t);
  for (auto& d : data_triggers_) saved.Data.push_back(*d);
  for (auto& s : status_triggers_) saved.Status.push_back(*s);
  saved.Valid = true;
}

void TLinkBaseDispatcher::ReloadTriggers(const TSavedTriggers& saved) {
  {
    Guard g(trigger_lock_);
    threshold_ = saved.Threshold;
    timers_.clear();
    data_triggers_.clear();
    status_triggers_.clear();
    for (auto& t : saved.Timers) timers_.push_back(std::make_unique<TTimerTriggerRec>(t));
    for (auto& d : saved.Data) data_triggers_.push_back(std::make_unique<TDataTriggerRec>(d));
    for (auto& s : saved.Status)
      status_triggers_.push_back(std::make_unique<TStatusTriggerRec>(s));
    any_data_trigger_ = !data_triggers_.empty();
    reannounce_ = true;
  }
  WakeDispatcher();
}

void TLinkBaseDispatcher::FreeSavedTriggers(TSavedTriggers& saved) {
  saved.Threshold = 0;
  saved.Timers.clear();
  saved.Data.clear();
  saved.Status.clear();
  saved.Valid = false;
}

int TLinkBaseDispatcher::SetUserPointer(void* p, int slot) {
  if (slot < 1 || slot > 3) return ecBadArgument;
  Guard g(trigger_lock_);
  user_slots_[slot - 1] = p;
  return 0;
}

int TLinkBaseDispatcher::GetUserPointer(void*& p, int slot) {
  if (slot < 1 || slot > 3) return ecBadArgument;
  Guard g(trigger_lock_);
  p = user_slots_[slot - 1];
  return 0;
}

// ---------------------------------------------------------------- handlers

void TLinkBaseDispatcher::HandlerAttached() {
  handler_service_needed_ = true;
  reannounce_ = true;
  WakeDispatcher();
}

void TLinkBaseDispatcher::AttachWindowHandler(plat::MsgHandle window) {
  {
    Guard g(trigger_lock_);
    windows_.push_back({window, false});
  }
  HandlerAttached();
}

void TLinkBaseDispatcher::AttachProcHandler(TTriggerHandlerProc proc) {
  {
    Guard g(trigger_lock_);
    procs_.push_back({proc, false});
  }
  HandlerAttached();
}

void TLinkBaseDispatcher::AttachEventHandler(TTriggerHandlerMethod method) {
  {
    Guard g(trigger_lock_);
    events_.push_back({method, false});
  }
  HandlerAttached();
}

template <class List, class Pred>
static bool detach_from(List& list, Pred pred, bool notifying, bool& removal_pending) {
  bool found = false;
  for (auto it = list.begin(); it != list.end();) {
    if (!it->Deleted && pred(*it)) {
      found = true;
      if (notifying) {
        it->Deleted = true;
        removal_pending = true;
        ++it;
      } else {
        it = list.erase(it);
      }
    } else {
      ++it;
    }
  }
  return found;
}

void TLinkBaseDispatcher::DetachWindowHandler(plat::MsgHandle window) {
  Guard g(trigger_lock_);
  if (detach_from(windows_, [&](const WindowRec& r) { return r.Window == window; },
                  PortNotifying.load(), removal_pending_))
    SetNotifyMode(0);
}

void TLinkBaseDispatcher::DetachProcHandler(TTriggerHandlerProc proc) {
  bool found;
  {
    Guard g(trigger_lock_);
    found = detach_from(procs_, [&](const ProcRec& r) { return r.Proc == proc; },
                        PortNotifying.load(), removal_pending_);
    if (found) SetNotifyMode(0);
  }
  if (found) WaitCallDone([&] { return calling_proc_.load() == proc; });
}

void TLinkBaseDispatcher::DetachEventHandler(TTriggerHandlerMethod method) {
  bool found;
  {
    Guard g(trigger_lock_);
    found = detach_from(events_, [&](const EventRec& r) { return r.Method == method; },
                        PortNotifying.load(), removal_pending_);
    if (found) SetNotifyMode(0);
  }
  if (found)
    WaitCallDone([&] {
      Guard g(trigger_lock_);
      return calling_method_ == method;
    });
}

void TLinkBaseDispatcher::WaitCallDone(const std::function<bool()>& calling) {
  // A detached handler that runs on another thread right now is waited for, so
  // that its object may be freed once the detach returns.
  {
    Guard g(input_lock_);
    if (notify_thread_ == std::this_thread::get_id()) return;
  }
  const uint64_t start = plat::now_ms();
  while (PortNotifying.load() && calling()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    plat::serve_pending_sends();
    if (plat::now_ms() - start > 10000) break;
  }
}

void TLinkBaseDispatcher::RemoveDeletedHandlers() {
  auto purge = [](auto& list) {
    list.erase(std::remove_if(list.begin(), list.end(), [](const auto& r) { return r.Deleted; }),
               list.end());
  };
  purge(windows_);
  purge(procs_);
  purge(events_);
}

void TLinkBaseDispatcher::SetPortWindow(plat::MsgHandle window, bool wants_avail) {
  port_window_ = window;
  port_wants_avail_ = wants_avail;
}

void TLinkBaseDispatcher::SetNotifyMode(int mode) {
  Guard g(trigger_lock_);
  size_t windows = 0;
  bool others = false;
  for (auto& w : windows_)
    if (!w.Deleted) ++windows;
  for (auto& p : procs_)
    if (!p.Deleted) others = true;
  for (auto& e : events_)
    if (!e.Deleted) others = true;
  others = others || windows > 1;
  bool was = handler_service_needed_.load();
  switch (mode) {
    case 1:
      port_handler_installed_ = true;
      handler_service_needed_ = true;
      break;
    case 2:
      port_handler_installed_ = false;
      handler_service_needed_ = others;
      break;
    default:
      handler_service_needed_ = others || port_handler_installed_.load();
      break;
  }
  if (handler_service_needed_.load() && !was) {
    reannounce_ = true;
    WakeDispatcher();
  }
}

// ---------------------------------------------------------------- service

bool TLinkBaseDispatcher::DispatchTriggerEvent(uint32_t msg, uint32_t wparam, uint32_t data) {
  if (!handler_service_needed_.load()) return true;
  {
    Guard g(trigger_lock_);
    PortNotifying = true;
  }
  const bool data_msg = msg == WM_TRIGGER_AVAIL || msg == WM_TRIGGER_DATA;
  {
    Guard g(input_lock_);
    max_taken_ = 0;
    taken_ = 0;
    purge_in_notify_ = false;
    notify_thread_ = std::this_thread::get_id();
    in_data_notify_ = data_msg;
  }
  const int32_t lparam = int32_t((uint32_t(handle_) << 16) + (data & 0xFFFFu));
  bool aborted = false;
  auto begin_call = [&] {
    Guard g(input_lock_);
    taken_ = 0;
  };
  auto end_call = [&] {
    if (ClosePending.load()) {
      aborted = true;
      return false;
    }
    Guard g(input_lock_);
    max_taken_ = std::max(max_taken_, taken_);
    taken_ = 0;
    return true;
  };
  auto report = [](const char* what) { plat::show_error(what); };

  for (size_t i = 0; !aborted; ++i) {
    TTriggerHandlerMethod m;
    {
      Guard g(trigger_lock_);
      if (i >= events_.size()) break;
      if (events_[i].Deleted) continue;
      m = events_[i].Method;
      calling_method_ = m;
    }
    begin_call();
    try {
      if (m.Code) m.Code(m.Self, msg, wparam, lparam);
    } catch (const std::exception& e) {
      report(e.what());
    } catch (...) {
      report("Link exception");
    }
    {
      Guard g(trigger_lock_);
      calling_method_ = TTriggerHandlerMethod{};
    }
    if (!end_call()) break;
  }
  for (size_t i = 0; !aborted; ++i) {
    TTriggerHandlerProc p;
    {
      Guard g(trigger_lock_);
      if (i >= procs_.size()) break;
      if (procs_[i].Deleted) continue;
      p = procs_[i].Proc;
      calling_proc_ = p;
    }
    begin_call();
    try {
      if (p) p(msg, wparam, lparam);
    } catch (const std::exception& e) {
      report(e.what());
    } catch (...) {
      report("Link exception");
    }
    calling_proc_ = nullptr;
    if (!end_call()) break;
  }
  if (!aborted) {
    bool use_windows;
    {
      Guard g(trigger_lock_);
      size_t n = 0;
      for (auto& w : windows_)
        if (!w.Deleted) ++n;
      use_windows = n > 1 || port_handler_installed_.load();
    }
    for (size_t i = 0; use_windows && !aborted; ++i) {
      plat::MsgHandle w;
      {
        Guard g(trigger_lock_);
        if (i >= windows_.size()) break;
        if (windows_[i].Deleted) continue;
        w = windows_[i].Window;
      }
      if (msg == WM_TRIGGER_AVAIL && w == port_window_.load() && !port_wants_avail_.load())
        continue;
      begin_call();
      window_phase_ = true;
      std::optional<plat::MsgResult> r =
          plat::send_message_timeout(w, msg, wparam, lparam, kWindowHandlerTimeoutMs);
      window_phase_ = false;
      if (!r && data_msg && plat::is_target_alive(w)) reannounce_ = true;
      if (!end_call()) break;
    }
  }

  bool result = true;
  {
    Guard g(input_lock_);
    if (!aborted && data_msg) {
      uint64_t unread = head_ - tail_;
      uint64_t adv = purge_in_notify_ ? unread : std::min<uint64_t>(max_taken_, unread);
      tail_ += adv;
      if (adv) ++progress_;
      if (msg == WM_TRIGGER_AVAIL) result = max_taken_ == wparam;
    }
    in_data_notify_ = false;
    taken_ = 0;
    purge_in_notify_ = false;
    notify_thread_ = std::thread::id();
  }
  {
    Guard g(trigger_lock_);
    PortNotifying = false;
    if (removal_pending_) {
      RemoveDeletedHandlers();
      removal_pending_ = false;
      SetNotifyMode(0);
    }
  }
  return aborted ? false : result;
}

bool TLinkBaseDispatcher::ReannounceWanted() {
  if (reannounce_.load()) return true;
  if (input_queue_.DataBytes() > 0) return true;
  Guard g(input_lock_);
  return head_ - tail_ >= kDispatchBufferSize;
}

bool TLinkBaseDispatcher::ScanDataTriggers() {
  uint64_t head;
  {
    Guard g(input_lock_);
    if (!disp_buf_) return false;
    head = head_;
    uint64_t pm = purge_mark_.load();
    if (scan_ < pm) scan_ = pm;
  }
  if (scan_ < head) {
    struct Hit {
      uint32_t handle;
      uint32_t length;
    };
    std::vector<Hit> hits;
    uint32_t longest = 0;
    uint64_t p_end = 0;
    {
      Guard g(trigger_lock_);
      if (!any_data_trigger_) {
        scan_ = head;
      } else {
        const uint8_t* buf = disp_buf_.get();
        // While every matcher is at rest only a pattern's first byte can move
        // one, so the scan steps over the bytes between such starts.
        StartBytes starts(data_triggers_);
        bool rest = true;
        for (auto& t : data_triggers_) rest = rest && t->State == 0;
        while (scan_ < head) {
          if (rest) {
            scan_ = starts.Next(buf, scan_, head);
            if (scan_ == head) break;
          }
          uint8_t c = buf[scan_ % kDispatchBufferSize];
          ++scan_;
          bool any = false;
          rest = true;
          for (auto& t : data_triggers_) {
            if (!t->Length) continue;
            if (!t->Matched) t->Matched = t->Feed(c);
            if (t->Matched) {
              any = true;
              longest = std::max(longest, t->Length);
            }
            rest = rest && t->State == 0;
          }
          if (any) {
            p_end = scan_;
            break;
          }
        }
        if (p_end) {
          for (size_t i = data_triggers_.size(); i-- > 0;) {
            TDataTriggerRec& t = *data_triggers_[i];
            if (t.Matched) {
              t.Matched = false;
              hits.push_back({t.Handle, t.Length});
            }
          }
        }
      }
    }
    if (!hits.empty()) {
      bool cont = true;
      uint32_t thr = threshold_.load();
      if (thr) {
        uint64_t front_end = p_end >= longest ? p_end - longest : 0;
        uint64_t front = 0;
        {
          Guard g(input_lock_);
          front = front_end > tail_ ? front_end - tail_ : 0;
        }
        if (front >= thr) {
          notify_ = std::max(notify_, front_end);
          DispatchTriggerEvent(WM_TRIGGER_AVAIL, uint32_t(front), 0);
          if (ClosePending.load()) return false;
        }
      }
      for (const Hit& h : hits) {
        if (ClosePending.load()) return false;
        {
          Guard g(trigger_lock_);
          if (!FindData(h.handle)) continue;
        }
        cont = DispatchTriggerEvent(WM_TRIGGER_DATA, h.handle, h.length);
      }
      return cont && !ClosePending.load();
    }
  }
  return AnnounceAvail();
}

bool TLinkBaseDispatcher::AnnounceAvail() {
  uint32_t thr = threshold_.load();
  if (!thr) return false;
  uint64_t head;
  uint64_t count;
  {
    Guard g(input_lock_);
    if (!disp_buf_) return false;
    head = head_;
    count = head_ - tail_;
  }
  if (count < thr) return false;
  bool fresh = notify_ != head;
  if (!fresh) {
    if (reannounced_in_pass_ || !ReannounceWanted()) return false;
    reannounced_in_pass_ = true;
  }
  notify_ = head;
  reannounce_ = false;
  return DispatchTriggerEvent(WM_TRIGGER_AVAIL, uint32_t(count), 0);
}

bool TLinkBaseDispatcher::ScanStatusTriggers() {
  bool need_out = false;
  {
    Guard g(trigger_lock_);
    for (auto& s : status_triggers_)
      if (s->Armed && !s->Fired && (s->Type == stOutBuffFree || s->Type == stOutBuffUsed))
        need_out = true;
  }
  uint32_t used = 0;
  uint32_t free = 0;
  if (need_out) {
    used = OutputUsed();
    free = out_size_ > used ? out_size_ - used : 0;
  }
  uint32_t handle = 0;
  uint32_t data = 0;
  {
    Guard g(trigger_lock_);
    for (auto& sp : status_triggers_) {
      TStatusTriggerRec& s = *sp;
      if (!s.Armed || s.Fired) continue;
      bool hit = false;
      switch (s.Type) {
        case stModem: {
          uint8_t mask = uint8_t(s.Value >> 8);
          uint8_t ref = uint8_t(s.Value & 0xFF);
          hit = ((ref ^ modem_status_.load()) & mask) != 0;
          break;
        }
        case stLine: {
          int32_t w = line_error_.load();
          hit = (int32_t(s.Value) & w) != 0;
          if (hit) {
            s.Value = uint16_t(w & 0xFFFF);
            line_trigger_fired_ = true;
          }
          break;
        }
        case stOutBuffFree:
          hit = s.Value <= free;
          data = free;
          break;
        case stOutBuffUsed:
          hit = s.Value >= used;
          data = used;
          break;
        case stOutSent:
          hit = output_written_.exchange(false);
          break;
      }
      if (hit) {
        s.Armed = false;
        s.Fired = true;
        status_hit_ = true;
        handle = s.Handle;
        if (s.Type != stOutBuffFree && s.Type != stOutBuffUsed) data = 0;
        break;
      }
    }
  }
  if (!handle) return false;
  return DispatchTriggerEvent(WM_TRIGGER_STATUS, handle, std::min<uint32_t>(data, 0xFFFF));
}

bool TLinkBaseDispatcher::ScanTimerTriggers() {
  uint32_t handle = 0;
  {
    Guard g(trigger_lock_);
    for (auto& t : timers_) {
      if (t->Active && EventTimerDone(t->Timer)) {
        t->Active = false;
        handle = t->Handle;
        break;
      }
    }
  }
  if (!handle) return false;
  return DispatchTriggerEvent(WM_TRIGGER_TIMER, handle, 0);
}

void TLinkBaseDispatcher::ResetStatusHits() {
  Guard g(trigger_lock_);
  for (auto& s : status_triggers_) s->Fired = false;
  status_hit_ = false;
}

bool TLinkBaseDispatcher::FillDispatchBuffer() {
  Guard g(input_lock_);
  if (!disp_buf_) return false;
  uint64_t scanned = std::max(scan_, purge_mark_.load());
  uint64_t low = std::min(tail_, scanned);
  uint64_t used = head_ - low;
  if (used >= kDispatchBufferSize) return true;
  uint32_t avail = InputQueued();
  if (!avail) return false;
  uint32_t free = uint32_t(kDispatchBufferSize - used);
  uint32_t take = std::min(avail, free);
  uint32_t pos = uint32_t(head_ % kDispatchBufferSize);
  uint32_t first = std::min(take, kDispatchBufferSize - pos);
  int n = ReadDevice(disp_buf_.get() + pos, first);
  if (n < 0) {
    ReadFailed(-1);
    n = 0;
  }
  head_ += uint32_t(n);
  uint64_t moved = uint32_t(n);
  if (uint32_t(n) == first && take > first) {
    int n2 = ReadDevice(disp_buf_.get(), take - first);
    if (n2 < 0) {
      ReadFailed(-1);
      n2 = 0;
    }
    head_ += uint32_t(n2);
    moved += uint32_t(n2);
  }
  if (moved) ++progress_;
  return true;
}

void TLinkBaseDispatcher::RunStatusScans() {
  while (!ClosePending.load() && ScanStatusTriggers()) {
  }
}

void TLinkBaseDispatcher::RunDataScans() {
  reannounced_in_pass_ = false;
  while (!ClosePending.load() && ScanDataTriggers()) {
  }
}

void TLinkBaseDispatcher::HandleDeviceFailure() {
  {
    Guard g(trigger_lock_);
    line_error_ = leDeviceFailed;
    line_trigger_fired_ = false;
  }
  if (!PortNotifying.load()) RunStatusScans();
  bool fired;
  {
    Guard g(trigger_lock_);
    fired = line_trigger_fired_;
  }
  // Nobody armed a line-error trigger: report the loss all the same.
  if (!fired && !device_loss_reported_ && !ClosePending.load()) {
    device_loss_reported_ = true;
    DispatchTriggerEvent(WM_TRIGGER_STATUS, kDeviceLostStatusHandle, 0);
  }
  device_loss_reported_ = true;
}

void TLinkBaseDispatcher::ServiceTriggers() {
  uint32_t mask = 0;
  std::unique_ptr<TIOBuffer> popped;
  if (TIOBuffer* head = input_queue_.Peek()) {
    if (auto* st = dynamic_cast<TStatusBuffer*>(head)) {
      mask = st->Mask;
      popped = input_queue_.Pop();
      ++progress_;
      if (auto* m = dynamic_cast<SyncMarker*>(popped.get())) pass_markers_.push_back(m->done);
    } else {
      input_queue_.Release(head);
    }
  }
  last_event_mask_ = mask;
  if (mask & (evRing | evRingTe)) {
    Guard g(trigger_lock_);
    ring_flag_ = true;
  }
  if (mask & 0x2138) {
    UpdateModemStatus();
    if (!PortNotifying.load()) RunStatusScans();
  }
  if (mask & (evBreak | evErr)) {
    RefreshLineErrors();
    if (!PortNotifying.load()) RunStatusScans();
  }
  if (mask & evDeviceFailed) HandleDeviceFailure();
  FillDispatchBuffer();
  if (!PortNotifying.load()) {
    ReadModemStatus(0xF0);
    RunStatusScans();
    RunDataScans();
  }
  bool hit;
  {
    Guard g(trigger_lock_);
    hit = status_hit_;
  }
  if (hit) ResetStatusHits();
  for (auto& m : pass_markers_) m->set();
  pass_markers_.clear();
}

void TLinkBaseDispatcher::ScanStatusAndTimers() {
  if (ClosePending.load() || PortNotifying.load()) return;
  {
    Guard g(trigger_lock_);
    status_hit_ = false;
  }
  bool r;
  do {
    r = ScanStatusTriggers();
    if (!r) r = ScanTimerTriggers();
  } while (r && !ClosePending.load());
  bool hit;
  {
    Guard g(trigger_lock_);
    hit = status_hit_;
  }
  if (hit) ResetStatusHits();
}

bool TLinkBaseDispatcher::ScanAllTriggers() {
  if (ScanTimerTriggers()) return true;
  if (ScanStatusTriggers()) return true;
  reannounced_in_pass_ = false;
  return ScanDataTriggers();
}

// ---------------------------------------------------------------- threads

int TLinkBaseDispatcher::IdleWaitMs() {
  // Timers, armed status triggers and unread bytes that wait to be announced
  // again need a look every 50 ms; everything else wakes the thread itself.
  {
    Guard g(trigger_lock_);
    for (auto& t : timers_)
      if (t->Active) return 50;
    for (auto& s : status_triggers_)
      if (s->Armed) return 50;
  }
  if (threshold_.load() && ReannounceWanted() && BytesStored() != BytesConsumed()) return 50;
  return 1000;
}

void TLinkBaseDispatcher::ThreadStarted() {}

void TLinkBaseDispatcher::ThreadFinished(int result, bool dispatcher_thread) {
  (void)dispatcher_thread;
  if (result == ecDeviceWriteError || result == ecDeviceReadError) {
    if (!device_failed_.exchange(true))
      input_queue_.Push(std::make_unique<TStatusBuffer>(evDeviceFailed));
    WakeDispatcher();
  } else if (result < 0) {
    ReportThreadResult(result);
  }
  if (ThreadCount.fetch_sub(1) == 1) running_ = false;
}

void TLinkBaseDispatcher::ReportThreadResult(int result) {
  try {
    CheckResultCode(owner_component_.load(), result);
  } catch (const std::exception& e) {
    plat::show_error(e.what());
  }
}

void TLinkBaseDispatcher::RunDispatcherThread(plat::Worker& self) {
  dispatcher_thread_id_ = std::this_thread::get_id();
  ThreadStarted();
  try {
    bool progress = true;
    while (!Kill.load() && !ClosePending.load() && !self.stop_requested()) {
      if (!progress || input_queue_.Empty()) {
        plat::Event* events[3] = {&input_queue_.ItemEvent(), &wake_, &self.stop_event()};
        WaitForWork(std::span<plat::Event* const>(events, 3), IdleWaitMs());
      }
      if (Kill.load() || ClosePending.load() || self.stop_requested()) break;
      uint64_t before = progress_.load();
      ServiceTriggers();
      ScanStatusAndTimers();
      progress = progress_.load() != before;
    }
  } catch (const std::exception& e) {
    plat::show_error(e.what());
  }
  for (auto& m : pass_markers_) m->set();
  pass_markers_.clear();
  // A close marked from a handler: let the device threads stop as well.
  if (ClosePending.load()) RequestHalt();
  ThreadFinished(0, true);
}

}  // namespace ports
