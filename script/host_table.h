#pragma once
// The host symbols registered with the compiler before a script compiles:
// name, address, and whether only main scripts get it (pre-processing scripts
// get the rest). Folders that provide host functions add their entries at
// start-up; a later entry of the same name replaces the earlier one.
#include <string>
#include <vector>

struct TCCState;

namespace script {

struct HostSymbol {
  const char* name;
  const void* address;
  bool main_only;
};

void RegisterHostSymbols(const std::vector<HostSymbol>& symbols);
// The table in registration order, for a main script or a pre-processing one.
std::vector<HostSymbol> HostTable(bool pre);
// The capture functions (main scripts only), first in the main table.
const std::vector<HostSymbol>& CaptureSymbols();

// A step of every compile after the host symbols (a display-script library
// adding libraries or symbols of its own).
using CompileHook = void (*)(TCCState* s, bool pre);
void AddCompileHook(CompileHook hook);
void RunCompileHooks(TCCState* s, bool pre);

}  // namespace script
