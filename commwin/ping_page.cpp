// The Ping page: a worker sends ICMP echo requests and hands one line per
// answer to the window.
#include "commwin/mainfrm.h"

namespace commwin {

class TPingIP {};

void Tmainfm::BuildPingPage() {}
void Tmainfm::BindPingEvents() {}
void Tmainfm::cxBtnStartPingClick() {}
void Tmainfm::cxBtnStopPingClick() { PingThread.reset(); }

}  // namespace commwin
