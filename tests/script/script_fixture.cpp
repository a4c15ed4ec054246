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

namespace scripttest {

void RegisterTestFunctions() {
  script::RegisterHostSymbols({
      {"TestNote", reinterpret_cast<const void*>(&TestNote), false},
      {"TestText", reinterpret_cast<const void*>(&TestText), false},
      {"TestOwner", reinterpret_cast<const void*>(&TestOwner), false},
      {"TestRelease", reinterpret_cast<const void*>(&TestRelease), false},
  });
}

}  // namespace scripttest
