#pragma once
// The script host of the communication windows: Ttcc behind the window's
// ScriptHost seam, and the window and frame calls the script host makes.
#include <memory>

#include "commwin/window_services.h"

namespace script {
class Ttcc;
}

namespace commwin {

// Registers the real script host in Services().make_script_host and the
// window calls of the script host (once per process; again after a reset).
void InstallScriptHost();
// The Ttcc behind a window's host; null for other hosts or none.
script::Ttcc* TccOf(const ScriptHost* host);

}  // namespace commwin
