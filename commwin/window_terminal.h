#pragma once
// The window's terminal LinkTerminal1 with its VT100 emulator
// LinkVT100Emulator1, as the window uses it when no other terminal is
// registered: shown on the terminal page, bound to the serial or the Telnet
// port.
#include <memory>

class TLinkTerminal;

#include "commwin/window_services.h"

namespace commwin {

std::unique_ptr<TerminalPane> MakeWindowTerminal(Tmainfm& window);

// The terminal control of a pane made here; null for any other pane.
TLinkTerminal* WindowTerminalControl(TerminalPane* pane);

}  // namespace commwin
