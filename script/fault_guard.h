#pragma once
// Calls into script code guarded against the script's own faults. A SIGSEGV,
// SIGBUS, SIGFPE or SIGILL whose faulting instruction lies inside a registered
// code block ends the innermost guarded call (sigsetjmp at every entry, an
// alternate signal stack); a fault anywhere else goes to the handler that was
// there before (a crash as without the guard).
#include <cstddef>
#include <cstdint>

namespace script {

struct FaultInfo {
  int signal = 0;
  uintptr_t offset = 0;  // of the faulting instruction in its block
  const void* block = nullptr;
};

// Registers and removes a block of script code.
void AddCodeBlock(const void* block, size_t size, void* owner);
void RemoveCodeBlock(const void* block);
// The owner of the block that holds the address (block < address < block + size).
void* CodeBlockOwner(uintptr_t address);

// Installs the handlers and the alternate stack (once per process, and the
// stack once per calling thread).
void InstallFaultHandlers();
// False when the signal handlers could not be ours (a sanitizer that keeps them).
bool FaultHandlersActive();

// Calls fn(a[0], ..., a[5]); false with info filled when a fault ended it.
bool GuardedCall(void* fn, const uint64_t (&a)[6], FaultInfo& info);

// "SIGSEGV" ...
const char* SignalName(int signal);

}  // namespace script
