#include "script/host_table.h"

#include <pcap/pcap.h>

#include <algorithm>
#include <cstring>

#include "platform/capture/pcap_shims.h"
#include "script/host_entry.h"
#include "script/setup_di.h"

// GetPathName(classText, buf, size): the device path of the last present
// device of the interface class, copy rule A; an empty text when none.
SCRIPT_HOST int script_GetPathName(const char* text, char* buf, int size) {
  return script::Boundary(0, [&] {
    std::string path;
    script::Guid guid;
    if (text && script::ParseGuidText(text, guid)) script::GetDevicePathByGuid(guid, path);
    return script::CopyRuleA(path, buf, size);
  });
}

namespace script {

namespace {

std::vector<HostSymbol>& registered() {
  static std::vector<HostSymbol> table = {
      {"GetPathName", reinterpret_cast<const void*>(&script_GetPathName), false},
  };
  return table;
}

std::vector<CompileHook>& hooks() {
  static std::vector<CompileHook> list;
  return list;
}

#define CAP(name) {#name, reinterpret_cast<const void*>(&name), true}

}  // namespace

const std::vector<HostSymbol>& CaptureSymbols() {
  static const std::vector<HostSymbol> table = {
      CAP(pcap_findalldevs),
      CAP(pcap_freealldevs),
      CAP(pcap_open_live),
      {"pcap_open", reinterpret_cast<const void*>(&tv_pcap_open), true},
      CAP(pcap_close),
      CAP(pcap_loop),
      CAP(pcap_next_ex),
      CAP(pcap_lookupnet),
      CAP(pcap_compile),
      CAP(pcap_setfilter),
      CAP(pcap_geterr),
      CAP(pcap_dump_open),
      CAP(pcap_dump),
      CAP(pcap_sendpacket),
      {"pcap_setmode", reinterpret_cast<const void*>(&tv_pcap_setmode), true},
      CAP(pcap_datalink),
  };
  return table;
}

void RegisterHostSymbols(const std::vector<HostSymbol>& symbols) {
  auto& t = registered();
  for (const HostSymbol& s : symbols) {
    auto it = std::find_if(t.begin(), t.end(),
                           [&](const HostSymbol& h) { return strcmp(h.name, s.name) == 0; });
    if (it != t.end()) *it = s;
    else t.push_back(s);
  }
}

std::vector<HostSymbol> HostTable(bool pre) {
  std::vector<HostSymbol> out;
  if (!pre) out = CaptureSymbols();
  for (const HostSymbol& s : registered())
    if (!pre || !s.main_only) out.push_back(s);
  return out;
}

void AddCompileHook(CompileHook hook) {
  if (std::find(hooks().begin(), hooks().end(), hook) == hooks().end()) hooks().push_back(hook);
}

void RunCompileHooks(TCCState* s, bool pre) {
  for (CompileHook h : hooks()) h(s, pre);
}

}  // namespace script
