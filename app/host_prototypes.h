#pragma once
// The host-function prototype list of the frame window (its hidden memo).
#include <vector>

namespace app {

// The lines as the frame's memo holds them (UTF-8), empty lines included.
const std::vector<const char*>& HostPrototypeLines();

}  // namespace app
