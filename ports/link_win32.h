#pragma once
// The serial device layer: a dispatcher that drives one serial device with a
// read thread (received bytes into the input queue in 256-byte chunks), a write
// thread (the output buffer to the device), a status thread (line events into
// the input queue) and the dispatcher thread, which also reads while it idles.
#include <atomic>
#include <mutex>
#include <span>
#include <vector>

#include "platform/serial/serial_device.h"
#include "platform/threads/sync.h"
#include "ports/link_user.h"
#include "ports/write_pacer.h"

namespace ports {

constexpr uint32_t kReceiveChunkSize = 256;
// The most read from the driver at once.
constexpr uint32_t kReceiveBlockSize = 65536;

class TLinkWin32Dispatcher : public TLinkBaseDispatcher {
 public:
  explicit TLinkWin32Dispatcher(TLinkCustomComPort* owner);
  ~TLinkWin32Dispatcher() override;

  int EscapeFunction(int func) override;
  int FlushDevice(int what) override;
  int32_t ReadDeviceErrors(TComStat& stat) override;
  int ReadFailed(int code) override;
  int GetDeviceState(TDeviceState& state) override;
  int ReadDevice(uint8_t* buf, uint32_t count) override;
  int SetDeviceState(const TDeviceState& state) override;
  int WriteDevice(const uint8_t* bytes, uint32_t count) override;
  bool ReadEventMask(uint32_t& mask) override;
  bool SetupDevice(uint32_t in_size, uint32_t out_size) override;
  void LaunchDispatcher() override;
  void HaltDispatcher() override;
  uint32_t OutputQueued() override;
  uint32_t InputQueued() override;
  intptr_t OpenDeviceHandle(const std::string& name, uint32_t in_size,
                            uint32_t out_size) override;
  int CloseDeviceHandle() override;
  int ServiceDevice() override;

  int ReadModemLines() override;
  int SetBreakState(bool on) override;
  bool CanWrite() const override;
  void ApplyRS485Mode(bool on) override;
  int SetupBuffers(uint32_t in_size, uint32_t out_size) override;
  void RequestHalt() override;
  bool HasOwnThreads() const override { return true; }
  bool ThreadsRunning() const override;
  bool WaitThreads(int timeout_ms) override;

  plat::SerialDevice& Device() { return device_; }

 private:
  void ReadThread(plat::Worker& self);
  // One read from the driver into the input queue, under read_lock_: the
  // bytes read (0 when there were none or the queue is full), ecTapiNoMem, or
  // ecDeviceReadError with the platform's error in read_error.
  int ReadOnce(int& read_error);
  void WaitForWork(std::span<plat::Event* const> events, int timeout_ms) override;
  void WriteThread(plat::Worker& self);
  void StatusThread(plat::Worker& self);
  // Writes everything pending, in pieces the pacer spaces out: 0 when done,
  // 1 when the thread should end quietly, ecDeviceWriteError on a device
  // failure.
  int Drain(plat::Worker& self);
  void WakeForRoom();

  plat::SerialDevice device_;
  plat::Worker read_thread_;
  plat::Worker disp_thread_;
  plat::Worker write_thread_;
  plat::Worker status_thread_;
  plat::Event output_ready_{false, false};
  plat::Event flush_{false, false};
  plat::Event flush_ack_{false, false};
  plat::Event queue_space_{false, false};
  std::atomic<uint32_t> inflight_{0};  // bytes of the block being written
  std::atomic<bool> write_alive_{false};
  std::atomic<bool> closing_{false};
  std::atomic<bool> reader_paused_{false};
  // Read and queue as one step, by whichever thread reads (the read thread, or
  // the dispatcher thread while it idles), so bytes are queued in their order.
  std::mutex read_lock_;
  std::vector<uint8_t> rx_block_;                        // read_lock_
  std::vector<std::unique_ptr<TDataBuffer>> rx_spares_;  // read_lock_
  // The dispatcher thread watches the device while it idles, until a read of
  // its own fails or the read thread ends.
  std::atomic<bool> dispatcher_reads_{false};
  std::vector<uint8_t> block_;
  WritePacer pacer_;  // the write thread's own
};

}  // namespace ports
