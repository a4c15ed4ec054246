#pragma once
// The window's side of the serial monitor's library: where it lies, the
// copy-data record its messages arrive in, and the host table that hands each
// message to a window by a timed send.
#include <cstdint>
#include <string>

#include "platform/monitor/nivrel_channel.h"

namespace plat::monitor {

constexpr uint32_t WM_COPYDATA = 0x004A;
// Time a monitored program's message may wait for the window.
constexpr uint32_t kDeliverTimeoutMs = 1000;

// The copy-data record passed as lParam of WM_COPYDATA.
struct CopyDataStruct {
  uintptr_t dwData = 0;  // kind
  uint32_t cbData = 0;   // bytes at lpData
  const void* lpData = nullptr;
};

// libnivrel.so in the executable's folder (an absolute path).
std::string LibraryPath();
// nivrel-run beside it.
std::string LauncherPath();

// The table given to NivrelSetHost: deliveries go to the window's message
// target as WM_COPYDATA through plat::send_message_timeout.
const nivrel_host* Host();

}  // namespace plat::monitor
