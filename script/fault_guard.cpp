#include "script/fault_guard.h"

#include <setjmp.h>
#include <signal.h>
#include <ucontext.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace script {

namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};
constexpr int kMaxBlocks = 512;

// Read by the signal handler: plain slots written only on the main thread.
struct Block {
  std::atomic<uintptr_t> start{0};
  std::atomic<size_t> size{0};
  std::atomic<void*> owner{nullptr};
};
Block g_blocks[kMaxBlocks];

struct Entry {
  sigjmp_buf jump;
  Entry* previous;
  FaultInfo info;
};
thread_local Entry* t_top = nullptr;
thread_local bool t_stack = false;

struct sigaction g_previous[4];
bool g_installed = false;
bool g_active = false;

int signal_index(int sig) {
  for (int i = 0; i < 4; ++i)
    if (kSignals[i] == sig) return i;
  return -1;
}

// from_start: the block's first byte counts (an instruction may sit there; a
// return address never does).
const Block* find_block(uintptr_t pc, bool from_start) {
  for (const Block& b : g_blocks) {
    const uintptr_t s = b.start.load(std::memory_order_relaxed);
    if (s != 0 && (from_start ? s <= pc : s < pc) &&
        pc - s < b.size.load(std::memory_order_relaxed))
      return &b;
  }
  return nullptr;
}

void on_fault(int sig, siginfo_t* si, void* context) {
  auto* uc = static_cast<ucontext_t*>(context);
  const uintptr_t pc = uintptr_t(uc->uc_mcontext.gregs[REG_RIP]);
  Entry* e = t_top;
  if (e) {
    if (const Block* b = find_block(pc, true)) {
      e->info.signal = sig;
      e->info.block = reinterpret_cast<const void*>(b->start.load());
      e->info.offset = pc - b->start.load();
      siglongjmp(e->jump, 1);
    }
  }
  // Not a script's fault: what was there before.
  const int i = signal_index(sig);
  const struct sigaction& prev = g_previous[i];
  if (prev.sa_flags & SA_SIGINFO) {
    if (prev.sa_sigaction) {
      prev.sa_sigaction(sig, si, context);
      return;
    }
  } else if (prev.sa_handler != SIG_DFL && prev.sa_handler != SIG_IGN && prev.sa_handler) {
    prev.sa_handler(sig);
    return;
  }
  // Default: restore and return, so the instruction faults again and ends
  // the program as it would have.
  signal(sig, SIG_DFL);
}

void ensure_stack() {
  if (t_stack) return;
  t_stack = true;
  stack_t current{};
  if (sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE) && current.ss_sp)
    return;  // one is there (a sanitizer's)
  const size_t size = 64 * 1024;
  stack_t st{};
  st.ss_sp = malloc(size);  // lives as long as the thread
  st.ss_size = size;
  st.ss_flags = 0;
  if (st.ss_sp) sigaltstack(&st, nullptr);
}

}  // namespace

void AddCodeBlock(const void* block, size_t size, void* owner) {
  for (Block& b : g_blocks) {
    if (b.start.load() == 0) {
      b.size.store(size);
      b.owner.store(owner);
      b.start.store(uintptr_t(block));
      return;
    }
  }
}

void RemoveCodeBlock(const void* block) {
  for (Block& b : g_blocks) {
    if (b.start.load() == uintptr_t(block)) {
      b.start.store(0);
      b.size.store(0);
      b.owner.store(nullptr);
    }
  }
}

void* CodeBlockOwner(uintptr_t address) {
  const Block* b = find_block(address, false);
  return b ? b->owner.load() : nullptr;
}

void InstallFaultHandlers() {
  ensure_stack();
  if (g_installed) return;
  g_installed = true;
  g_active = true;
  for (int i = 0; i < 4; ++i) {
    struct sigaction sa{};
    sa.sa_sigaction = on_fault;
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
    sigemptyset(&sa.sa_mask);
    if (sigaction(kSignals[i], &sa, &g_previous[i]) != 0) g_active = false;
    struct sigaction now{};
    sigaction(kSignals[i], nullptr, &now);
    if (!(now.sa_flags & SA_SIGINFO) || now.sa_sigaction != on_fault) g_active = false;
  }
}

bool FaultHandlersActive() { return g_active; }

bool GuardedCall(void* fn, const uint64_t (&a)[6], FaultInfo& info) {
  using Fn = void (*)(uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t);
  Entry e;
  e.previous = t_top;
  t_top = &e;
  if (sigsetjmp(e.jump, 1) == 0) {
    reinterpret_cast<Fn>(fn)(a[0], a[1], a[2], a[3], a[4], a[5]);
    t_top = e.previous;
    return true;
  }
  t_top = e.previous;
  info = e.info;
  return false;
}

const char* SignalName(int signal) {
  switch (signal) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
    default: return "signal";
  }
}

}  // namespace script
