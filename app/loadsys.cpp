#include "app/loadsys.h"

namespace app {

bool LoadDriver(const std::string&, const std::string&, std::string* reason) {
  if (reason) *reason = kNoCaptureDriverText;
  return false;
}

DriverSetup InstallCaptureDriver() {
  DriverSetup s;
  s.text = kNoCaptureDriverText;
  return s;
}

}  // namespace app
