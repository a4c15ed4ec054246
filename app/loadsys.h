#pragma once
// The capture-driver loader. This platform captures through libpcap on the
// kernel's own packet sockets: there is no capture driver to copy into a
// system folder and no kernel service to register or start, so both steps
// report that no capture driver is installed and change nothing.
#include <string>

namespace app {

// What the driver steps report.
inline constexpr const char* kNoCaptureDriverText = "本平台没有安装抓包驱动(npf)：抓包使用系统自带的libpcap";

// Registers the kernel driver at path as the service serviceName and starts it.
// Never raises; false here, with the reason in *reason when given.
bool LoadDriver(const std::string& path, const std::string& serviceName,
                std::string* reason = nullptr);

struct DriverSetup {
  bool copied = false;  // the driver file was copied into the system's driver folder
  bool loaded = false;  // and registered and started
  std::string text;     // what happened, for whoever asks
};

// The frame's start-up step: copy "npf.sys" into the system's driver folder
// when it is missing there and load it. Copies and loads nothing here.
DriverSetup InstallCaptureDriver();

}  // namespace app
