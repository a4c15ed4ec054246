#pragma once
// The window-bound host functions of the script interface and the complete
// registration table (capture functions first, then every host name).
#include <string>
#include <vector>

namespace commwin {

// Adds every host function to the script host's table (once per process).
void RegisterHostFunctions();

// The host names of the table in registration order (main: without the
// capture functions; pre: the pre-processing table).
std::vector<std::string> HostFunctionNames(bool pre);

}  // namespace commwin
