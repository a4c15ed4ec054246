#pragma once
// Waits on the calling thread that keep its messages served.
#include <functional>

#include "platform/msg/message.h"

namespace testsupport {

// Serves messages until done() holds; false after limit_ms without it.
inline bool PumpUntil(const std::function<bool()>& done, int limit_ms = 30000) {
  return plat::pump_while([&] { return !done(); }, limit_ms);
}

// Serves messages for ms milliseconds.
inline void PumpFor(int ms) { plat::pump_while([] { return true; }, ms); }

}  // namespace testsupport
