#include "tests/script/script_fixture.h"

#include "script/host_entry.h"

namespace scripttest {

Seen& seen() {
  static Seen s;
  return s;
}

}  // namespace scripttest

SCRIPT_HOST void TestNote(long long v) { scripttest::seen().notes.push_back(v); }
SCRIPT_HOST void TestText(const char* s) { scripttest::seen().texts.push_back(s ? s : ""); }
SCRIPT_HOST void TestOwner() {
  const auto ra = uintptr_t(__builtin_return_address(0));
  scripttest::seen().owners.push_back(script::WindowCalls().ScriptOwnerWindow(ra));
  scripttest::seen().hosts.push_back(script::HostOfAddress(ra));
}
// Releases the calling host while its code runs.
SCRIPT_HOST void TestRelease() {
  script::ReleaseScriptHost(script::HostOfAddress(uintptr_t(__builtin_return_address(0))));
}

// Pumps messages for ms milliseconds (a nested loop inside script code).
SCRIPT_HOST void TestPump(int ms) { testsupport::PumpFor(ms); }
// Closes a form at once (as the user or the stop command would).
SCRIPT_HOST void TestClose(uint32_t form) {
  if (auto* f = dynamic_cast<plat::Form*>(script::HandleComponent(form))) f->Close();
}

namespace scripttest {

void RegisterTestFunctions() {
  script::RegisterHostSymbols({
      {"TestNote", reinterpret_cast<const void*>(&TestNote), false},
      {"TestText", reinterpret_cast<const void*>(&TestText), false},
      {"TestOwner", reinterpret_cast<const void*>(&TestOwner), false},
      {"TestRelease", reinterpret_cast<const void*>(&TestRelease), false},
      {"TestPump", reinterpret_cast<const void*>(&TestPump), false},
      {"TestClose", reinterpret_cast<const void*>(&TestClose), false},
  });
}

}  // namespace scripttest
