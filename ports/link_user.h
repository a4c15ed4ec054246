#pragma once
// The per-port dispatcher: the dispatch buffer of received bytes, the output
// buffer, the input queue fed by the device layer, the data, timer and status
// triggers, the trigger handlers and the notification logic. Device layers
// derive from TLinkBaseDispatcher and implement its device interface.
//
// Positions in the dispatch buffer are kept as 64-bit running byte counts
// (bytes ever stored, ever consumed, ever scanned, announced up to); the
// buffer index is the count modulo the buffer size.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <typeinfo>
#include <vector>

#include "platform/msg/message.h"
#include "platform/serial/serial_device.h"
#include "platform/threads/sync.h"
#include "ports/link_misc.h"
#include "ports/link_queue.h"

namespace plat {
class Component;
}

namespace ports {

class TLinkCustomComPort;

// Trigger messages (also passed to procedure and event handlers).
constexpr uint32_t WM_TRIGGER_AVAIL = 32257;
constexpr uint32_t WM_TRIGGER_DATA = 32258;
constexpr uint32_t WM_TRIGGER_TIMER = 32259;
constexpr uint32_t WM_TRIGGER_STATUS = 32260;

// Status trigger types.
constexpr int stModem = 1;
constexpr int stLine = 2;
constexpr int stOutBuffFree = 3;
constexpr int stOutBuffUsed = 4;
constexpr int stOutSent = 5;

// Handle of the status notification that reports a lost device when no
// line-error trigger is armed (type 2 in its low bits, no trigger behind it).
constexpr uint32_t kDeviceLostStatusHandle = stLine;

// Line-error word bits.
constexpr int32_t leRxOverflow = 0x01;
constexpr int32_t leOverrun = 0x02;
constexpr int32_t leParity = 0x04;
constexpr int32_t leFraming = 0x08;
constexpr int32_t leBreak = 0x10;
constexpr int32_t leDeviceFailed = -1;

// Line-error codes that ReadLineError reports (and OnTriggerLineError carries).
constexpr int lecRxOverflow = 1, lecOverrun = 2, lecParity = 3, lecFraming = 4, lecBreak = 9;
// The device is gone: a device thread failed (an adapter pulled out, the far
// side of a pty closed).
constexpr int lecDeviceFailed = 10;

// Modem-status byte.
constexpr uint8_t msDCTS = 0x01, msDDSR = 0x02, msTERI = 0x04, msDDCD = 0x08;
constexpr uint8_t msCTS = 0x10, msDSR = 0x20, msRI = 0x40, msDCD = 0x80;

// Line event mask bits carried by status records.
constexpr uint32_t evRxChar = 0x0001, evCTS = 0x0008, evDSR = 0x0010, evRLSD = 0x0020,
                   evBreak = 0x0040, evErr = 0x0080, evRing = 0x0100, evRingTe = 0x2000;
// A device thread failed (read or write error, device gone).
constexpr uint32_t evDeviceFailed = 0x80000000u;

// Option bits of OpenPort.
constexpr int ooDTROn = 0x01, ooRTSOn = 0x02, ooDTRFlow = 0x10, ooRTSFlow = 0x20;

constexpr uint32_t kDispatchBufferSize = 8192;
constexpr int kMaxDataTriggerLength = 21;
constexpr uint32_t kWindowHandlerTimeoutMs = 3000;

// Device-state record (the platform's device-control block).
using TDeviceState = plat::SerialLineSettings;

// Queue counts filled by ReadDeviceErrors.
struct TComStat {
  uint32_t InQueue = 0;
  uint32_t OutQueue = 0;
};

// Handlers.
using TTriggerHandlerProc = void (*)(uint32_t Msg, uint32_t wParam, int32_t lParam);
struct TTriggerHandlerMethod {
  void (*Code)(void* Self, uint32_t Msg, uint32_t wParam, int32_t lParam) = nullptr;
  void* Self = nullptr;
  bool operator==(const TTriggerHandlerMethod&) const = default;
};
// TriggerMethod<&T::Handler>(obj) makes a method record for obj->Handler(Msg, wParam, lParam).
template <auto Method, class T>
TTriggerHandlerMethod TriggerMethod(T* obj) {
  TTriggerHandlerMethod m;
  m.Code = [](void* self, uint32_t msg, uint32_t w, int32_t l) {
    (static_cast<T*>(self)->*Method)(msg, w, l);
  };
  m.Self = obj;
  return m;
}

// Trigger records.
struct TDataTriggerRec {
  uint32_t Handle = 0;
  uint32_t Length = 0;       // 1..21; 0 never matches
  uint32_t State = 0;        // bytes of the pattern matched so far
  bool Matched = false;      // complete, its message not sent yet
  bool IgnoreCase = false;
  uint8_t Pattern[kMaxDataTriggerLength] = {};  // upper-cased when ignoring case
  uint8_t Fail[kMaxDataTriggerLength] = {};     // longest proper border of each prefix
  // Feeds one byte; true when a whole pattern ends at it. Overlapping
  // occurrences are all found.
  bool Feed(uint8_t c);
};

struct TTimerTriggerRec {
  uint32_t Handle = 0;
  TEventTimer Timer{};
  int32_t Ticks = 0;
  bool Active = false;
};

struct TStatusTriggerRec {
  uint32_t Handle = 0;  // allocated value OR type
  int Type = 0;
  uint16_t Value = 0;
  bool Armed = false;
  bool Fired = false;
};

// Triggers kept by a port across a reopen.
struct TSavedTriggers {
  uint32_t Threshold = 0;
  std::vector<TTimerTriggerRec> Timers;
  std::vector<TDataTriggerRec> Data;
  std::vector<TStatusTriggerRec> Status;
  bool Valid = false;
};

// Device layers implement the device interface; their destructors call
// ShutDown() first, while their overrides still exist.
class TLinkBaseDispatcher {
 public:
  explicit TLinkBaseDispatcher(TLinkCustomComPort* owner);
  virtual ~TLinkBaseDispatcher();
  TLinkBaseDispatcher(const TLinkBaseDispatcher&) = delete;
  TLinkBaseDispatcher& operator=(const TLinkBaseDispatcher&) = delete;

  // ---- device interface (slot order) ----
  virtual int EscapeFunction(int func) = 0;
  virtual int FlushDevice(int what) = 0;  // 0 output, 1 input
  virtual int32_t ReadDeviceErrors(TComStat& stat) = 0;
  virtual int ReadFailed(int code) = 0;
  virtual int GetDeviceState(TDeviceState& state) = 0;
  virtual int ReadDevice(uint8_t* buf, uint32_t count) = 0;
  virtual int SetDeviceState(const TDeviceState& state) = 0;
  virtual int WriteDevice(const uint8_t* bytes, uint32_t count) = 0;
  virtual bool ReadEventMask(uint32_t& mask) = 0;
  virtual bool SetupDevice(uint32_t in_size, uint32_t out_size) = 0;
  virtual void DoneDispatcher();
  virtual void LaunchDispatcher() = 0;
  virtual void HaltDispatcher() = 0;
  virtual uint32_t OutputQueued() = 0;
  virtual uint32_t InputQueued() { return 0; }
  virtual intptr_t OpenDeviceHandle(const std::string& name, uint32_t in_size,
                                    uint32_t out_size) = 0;
  virtual int CloseDeviceHandle() = 0;
  virtual int ServiceDevice() = 0;
  virtual void ApplyThreadBoost(uint8_t boost);
  virtual void SetNotifyMode(int mode);

  // ---- further device hooks (defaults suit a device without them) ----
  // The four modem line states (msCTS..msDCD), or -1 when they cannot be read.
  virtual int ReadModemLines() { return msCTS | msDSR | msDCD; }
  virtual int SetBreakState(bool on) { (void)on; return 0; }
  // False once the device can no longer send (its write thread ended).
  virtual bool CanWrite() const { return true; }
  virtual void ApplyRS485Mode(bool on);
  // Driver queue sizes of an open device.
  virtual int SetupBuffers(uint32_t in_size, uint32_t out_size) {
    (void)in_size;
    (void)out_size;
    return 0;
  }
  // Asks the device layer's threads to stop without waiting for them.
  virtual void RequestHalt() { Kill = true; WakeDispatcher(); }
  // True when the device layer runs threads of its own (notifications then run
  // there, not on the thread that owns the port).
  virtual bool HasOwnThreads() const { return false; }
  // True while any of the device layer's threads still runs.
  virtual bool ThreadsRunning() const { return ThreadCount.load() > 0; }
  // Waits for the threads (serving sent messages); true when they all ended.
  virtual bool WaitThreads(int timeout_ms) { (void)timeout_ms; return !ThreadsRunning(); }

  // ---- opening and closing ----
  // Closes and waits for everything; derived destructors call it first.
  void ShutDown();
  int OpenPort(const std::string& device_name, uint32_t baud, int options, uint32_t out_size,
               uint32_t in_size, int stop_bits, int data_bits, int parity);
  int OpenSocketPort(uint32_t in_size, uint32_t out_size);
  // Closes; inside a notification or on the dispatcher thread only marks the
  // close (ClosePending), wakes the threads and returns. FinishClose completes it.
  void ClosePort();
  // Completes a marked close from the owning thread: waits up to timeout_ms for
  // the threads; true when the dispatcher is done and may be freed.
  bool FinishClose(int timeout_ms);

  // ---- line settings and lines ----
  int ApplyLineSettings(uint32_t baud, int parity, int stop_bits, int data_bits);
  void WaitOutputDrained();
  void ReadLineSettings(uint32_t& baud, int& parity, int& stop_bits, int& data_bits);
  int DriveDTR(bool on);
  int DriveRTS(bool on);
  uint8_t ReadModemStatus(uint8_t mask);
  bool CarrierPresent();
  int ReadLineError();
  bool ReadBreak();
  void SendLineBreak(int32_t ticks, bool pump);
  void RefreshLineErrors();

  // ---- received data ----
  uint32_t InputCount();
  uint32_t InputFree();
  bool HasInput();
  int LookAhead(uint32_t n);
  int ReadChar(uint8_t& c);
  int ReadBytes(void* buf, uint32_t count);
  void PurgeInput();
  // Queues a copy of the bytes as if the device had received them (loop-back
  // mode, tests). Beyond the input queue's bound they are dropped and the
  // line-error word gets leRxOverflow; the result is then ecPutBlockFail.
  int InjectInput(const void* bytes, uint32_t count);
  // Waits until everything queued before the call has been moved into the
  // dispatch buffer and scanned (serving messages meanwhile); false on time-out.
  bool WaitInputServiced(int timeout_ms);

  // ---- output ----
  int WriteBytes(const void* bytes, uint32_t count);
  int WriteChar(uint8_t c);
  uint32_t OutputUsed();
  uint32_t OutputFree();
  void PurgeOutput();
  void BufferSizes(uint32_t& in_size, uint32_t& out_size) const;

  // ---- flow control ----
  int ConfigureHardwareFlow(uint32_t full, uint32_t resume, int options);
  int ConfigureSoftwareFlow(uint32_t full, uint32_t resume, int options);
  int DisableSoftwareFlow();
  int SetFlowChars(uint8_t xon, uint8_t xoff);

  // ---- triggers ----
  void SetAvailThreshold(uint32_t count);
  uint32_t AvailThreshold() const { return threshold_.load(); }
  int CreateTimerTrigger();
  int CreateMatchTrigger(const void* pattern, uint32_t length, bool ignore_case);
  int CreateStatusTrigger(int type);
  int DeleteTrigger(uint32_t handle);
  int StartTimerTrigger(uint32_t handle, int32_t ticks, bool activate);
  int TimerTicksLeft(uint32_t handle, int32_t& ticks);
  int ArmStatusTrigger(uint32_t handle, uint16_t value, bool activate);
  void SnapshotTriggers(TSavedTriggers& saved);
  void ReloadTriggers(const TSavedTriggers& saved);
  static void FreeSavedTriggers(TSavedTriggers& saved);

  int SetUserPointer(void* p, int slot);
  int GetUserPointer(void*& p, int slot);

  // ---- handlers ----
  void AttachWindowHandler(plat::MsgHandle window);
  void DetachWindowHandler(plat::MsgHandle window);
  // The owner port's own window and whether it has a handler for the data
  // notification (WM_TRIGGER_AVAIL): one without is not sent that message, as
  // the send would wait for the port's thread only to do nothing there.
  void SetPortWindow(plat::MsgHandle window, bool wants_avail);
  void AttachProcHandler(TTriggerHandlerProc proc);
  void DetachProcHandler(TTriggerHandlerProc proc);
  void AttachEventHandler(TTriggerHandlerMethod method);
  void DetachEventHandler(TTriggerHandlerMethod method);

  // ---- service steps ----
  void ServiceTriggers();
  void ScanStatusAndTimers();
  bool ScanAllTriggers();
  bool FillDispatchBuffer();
  bool ScanDataTriggers();
  bool ScanStatusTriggers();
  bool ScanTimerTriggers();
  bool DispatchTriggerEvent(uint32_t msg, uint32_t wparam, uint32_t data);
  void UpdateModemStatus();
  void ResetStatusHits();
  // The status-hit flag of a pass: cleared before it, tested after it.
  void ClearStatusHit() {
    std::lock_guard<plat::RecursiveLock> g(trigger_lock_);
    status_hit_ = false;
  }
  bool StatusHit() {
    std::lock_guard<plat::RecursiveLock> g(trigger_lock_);
    return status_hit_;
  }
  void WakeDispatcher() { wake_.set(); }

  // Thread hooks for the device layer's threads.
  void ThreadStarted();
  void ThreadFinished(int result, bool dispatcher_thread);
  // Body of the dispatcher thread.
  void RunDispatcherThread(plat::Worker& self);
  // The dispatcher thread's wait for work (one of the events, or the time-out);
  // a device layer may watch its device in the same wait.
  virtual void WaitForWork(std::span<plat::Event* const> events, int timeout_ms) {
    plat::wait_any(events, timeout_ms);
  }

  // ---- identity and state ----
  TLinkCustomComPort* Owner() const { return owner_.load(); }
  // Forgets the owner port (which is going away before this dispatcher).
  void DetachOwner() {
    owner_ = nullptr;
    owner_component_ = nullptr;
  }
  int Handle() const { return handle_; }
  intptr_t DeviceHandle() const { return device_handle_; }
  std::string DeviceName;
  int32_t LastError() const { return last_error_.load(); }
  void SetLastError(int32_t e) { last_error_.store(e); }
  int32_t LineErrorWord() const { return line_error_.load(); }
  uint8_t ModemStatusByte() const { return modem_status_.load(); }
  uint32_t Flags = 0;  // UseEventWord's value 4 lives here
  uint64_t OpenTimeMs = 0;

  // Dispatch-buffer state (for tests and diagnostics).
  uint32_t DispHead() const;
  uint32_t DispTail() const;
  bool DispFull() const;
  // Bytes ever stored into / consumed from the dispatch buffer.
  uint64_t BytesStored() const;
  uint64_t BytesConsumed() const;

  std::atomic<bool> PortNotifying{false};
  std::atomic<bool> ClosePending{false};
  std::atomic<bool> Kill{false};
  std::atomic<int> ThreadCount{0};

 protected:
  // Applies a device state with the DTR and RTS fields of the line states.
  int WriteDeviceState(TDeviceState& state);
  bool OnDispatcherThread() const {
    return dispatcher_thread_id_.load() == std::this_thread::get_id();
  }
  void SetDeviceHandle(intptr_t h) { device_handle_ = h; }
  // Queue bound for received data (bytes); the read thread waits above it.
  uint64_t InputQueueLimit() const { return input_limit_; }
  void ReportThreadResult(int result);
  void SetModemLinesByte(uint8_t lines);
  bool DeviceFailed() const { return device_failed_.load(); }
  bool BuffersReady() const { return buffers_ready_.load(); }

  std::atomic<TLinkCustomComPort*> owner_;
  std::atomic<plat::Component*> owner_component_;
  int handle_ = -1;
  std::atomic<intptr_t> device_handle_{-1};
  std::atomic<int32_t> last_error_{0};

  // Line state (TriggerLock).
  TDeviceState dcb_{};
  uint32_t last_baud_ = 115200;
  bool dtr_state_ = false, dtr_auto_ = false;
  bool rts_state_ = false, rts_auto_ = false;
  bool rs485_ = false;
  uint16_t base_address_ = 0;
  std::atomic<int32_t> line_error_{0};
  std::atomic<uint8_t> modem_status_{0};
  bool ring_flag_ = false;
  uint32_t last_event_mask_ = 0;
  uint32_t in_size_ = 0, out_size_ = 0;
  uint8_t thread_boost_ = 0;
  TComStat com_stat_{};

  // Output buffer (OutputLock): a ring of out_size_ bytes with running counts.
  std::unique_ptr<uint8_t[]> out_buf_;
  uint64_t out_written_ = 0;  // bytes ever put in
  uint64_t out_taken_ = 0;    // bytes ever taken out by the device layer
  std::atomic<bool> output_written_{false};
  // The level of an armed output-free trigger, 0 when none waits: the device
  // layer wakes the dispatcher once it has made that much room.
  std::atomic<uint32_t> out_free_level_{0};

  // Input queue from the device layer.
  TIOQueue input_queue_;
  uint64_t input_limit_ = 1u << 20;

  plat::RecursiveLock trigger_lock_;
  plat::RecursiveLock output_lock_;
  mutable plat::RecursiveLock input_lock_;

  std::atomic<bool> running_{false};
  std::atomic<std::thread::id> dispatcher_thread_id_{};

 private:
  struct WindowRec {
    plat::MsgHandle Window;
    bool Deleted;
  };
  struct ProcRec {
    TTriggerHandlerProc Proc;
    bool Deleted;
  };
  struct EventRec {
    TTriggerHandlerMethod Method;
    bool Deleted;
  };
  class SyncMarker;
  class StartBytes;

  uint32_t AllocHandle();
  bool HandleInUse(uint32_t value) const;
  TTimerTriggerRec* FindTimer(uint32_t handle);
  TStatusTriggerRec* FindStatus(uint32_t handle);
  TDataTriggerRec* FindData(uint32_t handle);
  void ClearTriggers();
  void RemoveDeletedHandlers();
  void RecomputeNotifyNeeded();
  bool ReadsInsideNotify() const;
  bool WaitForeignNotify(std::unique_lock<plat::RecursiveLock>& lock);
  bool AnnounceAvail();
  bool ReannounceWanted();
  void ResetOpenState(uint32_t in_size, uint32_t out_size);
  int OpenFailure() const;
  void HandlerAttached();
  void WaitCallDone(const std::function<bool()>& calling);
  void HandleDeviceFailure();
  void FreeBuffers();
  void RunStatusScans();
  void RunDataScans();
  int IdleWaitMs();

  // Dispatch buffer (InputLock).
  std::unique_ptr<uint8_t[]> disp_buf_;
  uint64_t head_ = 0;   // bytes ever stored
  uint64_t tail_ = 0;   // bytes ever consumed
  uint64_t scan_ = 0;   // bytes seen by the data triggers (dispatcher thread)
  uint64_t notify_ = 0; // head at the last data-available announcement
  std::atomic<uint64_t> purge_mark_{0};  // the scan skips up to here
  uint32_t taken_ = 0;     // bytes the current handler took
  uint32_t max_taken_ = 0; // most bytes any handler of this notification took
  std::atomic<bool> in_data_notify_{false};
  std::atomic<bool> window_phase_{false};
  std::thread::id notify_thread_{};
  std::atomic<bool> reannounce_{false};  // a later pass announces unread bytes again
  bool purge_in_notify_ = false;
  bool reannounced_in_pass_ = false;
  std::atomic<uint64_t> progress_{0};

  // Triggers (TriggerLock).
  std::atomic<uint32_t> threshold_{0};
  std::vector<std::unique_ptr<TTimerTriggerRec>> timers_;
  std::vector<std::unique_ptr<TDataTriggerRec>> data_triggers_;
  std::vector<std::unique_ptr<TStatusTriggerRec>> status_triggers_;
  uint32_t handle_counter_ = 1;
  bool status_hit_ = false;
  bool any_data_trigger_ = false;

  // Handlers (TriggerLock).
  std::vector<WindowRec> windows_;
  std::vector<ProcRec> procs_;
  std::vector<EventRec> events_;
  std::atomic<bool> port_handler_installed_{false};
  std::atomic<plat::MsgHandle> port_window_{0};
  std::atomic<bool> port_wants_avail_{true};
  std::atomic<bool> handler_service_needed_{false};
  bool removal_pending_ = false;
  TTriggerHandlerMethod calling_method_{};                  // the event handler running now
  std::atomic<TTriggerHandlerProc> calling_proc_{nullptr};  // the procedure running now

  void* user_slots_[3] = {nullptr, nullptr, nullptr};

  std::atomic<bool> device_failed_{false};  // a failure record was queued
  bool device_loss_reported_ = false;
  bool line_trigger_fired_ = false;
  std::vector<std::shared_ptr<plat::Event>> pass_markers_;
  std::atomic<bool> done_{false};  // DoneDispatcher ran
  std::atomic<bool> buffers_ready_{false};
  plat::Event wake_{false, false};
};

// ---- the process-wide dispatcher list ----
// Held while dispatchers are added or removed and while FindDispatcher looks.
plat::RecursiveLock& DispatcherListLock();
// The dispatcher with that Handle, or nullptr; without a lock, so a handler on
// a dispatcher's own thread can find it (dispatchers are freed only on the
// thread that owns their port, after their threads have ended).
TLinkBaseDispatcher* DispatcherByHandle(int handle);
// The dispatcher of that device handle and exact class, or nullptr.
TLinkBaseDispatcher* FindDispatcher(intptr_t device_id, const std::type_info& cls);

}  // namespace ports
