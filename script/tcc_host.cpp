#include "script/tcc_host.h"

#include <libtcc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QMetaObject>
#include <algorithm>
#include <csignal>
#include <cstring>
#include <unordered_set>
#include <vector>

#include "platform/base/component.h"
#include "platform/base/properties.h"
#include "platform/files/app_dir.h"
#include "platform/text/gbk_qt.h"
#include "script/fault_guard.h"
#include "script/host_table.h"
#include "script/script_calls.h"

namespace script {

uint64_t g_property_list_window = 0;

const char* const kTccRuntimeDir = "/usr/lib/x86_64-linux-gnu/tcc";

const char* const kEventNames[kEventCount] = {
    "RecvSerialData", "CapSerialData",    "CapUdpData",       "CapTcpData",
    "RecvUdpData",    "RecvTcpData",      "MainFormClose",    "OnTerminate",
    "AnaProtocolData", "CommWinDbClick",  "BeforeSend",       "AfterSend",
    "MenuItemClick",  "TreeNodeDbClick",  "TreeNodeEdited",   "HexEditorChanged",
    "DropFile",       "DropFileFromTFtpServer", "DropFileToTFtpServer"};

namespace {

std::unordered_set<const Ttcc*>& live_hosts() {
  static std::unordered_set<const Ttcc*> hosts;
  return hosts;
}

QString text_of(const char* utf8, const std::string& gbk_tail = std::string(), bool tail = false) {
  QString s = QString::fromUtf8(utf8);
  if (tail) s += QStringLiteral("\r\n") + plat::gbk_to_qstring(gbk_tail);
  return s;
}

void box(const QString& text) { WindowCalls().ShowMessage(text); }

QString fault_text(const FaultInfo& f) {
  const char* what = "非法指令";
  switch (f.signal) {
    case SIGSEGV: what = "非法内存访问"; break;
    case SIGBUS: what = "总线错误"; break;
    case SIGFPE: what = "算术错误"; break;
    default: break;
  }
  return QString::fromUtf8("C程序运行错误：%1 %2，代码偏移 0x%3")
      .arg(QString::fromLatin1(SignalName(f.signal)), QString::fromUtf8(what),
           QString::number(qulonglong(f.offset), 16));
}

int g_depth = 0;
HostHooks g_hooks;
std::vector<uint64_t>& pending_deletes() {
  static std::vector<uint64_t> ids;
  return ids;
}

void flush_deletes() {
  std::vector<uint64_t> ids;
  ids.swap(pending_deletes());
  for (uint64_t id : ids)
    if (plat::Component* c = plat::Component::FromId(id)) c->ReleaseLater();
}

void free_now(Ttcc* host) {
  host->StopScript();
  delete host;
}

}  // namespace

Ttcc::Ttcc() : Serial([] {
  static uint64_t next = 0;
  return ++next;
}()) {
  live_hosts().insert(this);
  InitScript();
}

Ttcc::~Ttcc() {
  StopScript();
  if (g_hooks.released) g_hooks.released(*this);
  live_hosts().erase(this);
}

void SetHostHooks(const HostHooks& hooks) { g_hooks = hooks; }

bool HostAlive(const Ttcc* host) { return host && live_hosts().count(host) != 0; }

void Ttcc::InitScript() {
  CodeBlock = nullptr;
  CodeSize = 0;
  for (auto& b : Bindings) b.reset();
  ErrorText.clear();
  EventProcs.fill(nullptr);
  Forms.fill(0);
  CompilerState = nullptr;
  ActiveCalls = 0;
  ReleasePending = false;
  g_property_list_window = 0;
  InstallFaultHandlers();
}

plat::Component* Ttcc::Owner() const { return plat::Component::FromId(OwnerWin); }

bool Ttcc::Compile(const std::string& text, bool toObject, bool pre,
                   const std::string& objectFile) {
  // 1. The compiler state.
  TCCState* s = tcc_new();
  if (!s) {
    box(text_of(pre ? "c script dll init error!" : "tcc dll init error!"));
    return false;
  }
  // 2. Relative file names of scripts are taken from the program folder.
  const std::string app = plat::AppDir();
  if (!app.empty() && chdir(app.c_str()) != 0) {
    // The folder stays as it was.
  }
  tcc_set_lib_path(s, kTccRuntimeDir);
  // 3-5.
  tcc_set_output_type(s, toObject ? TCC_OUTPUT_OBJ : TCC_OUTPUT_MEMORY);
  tcc_set_error_func(s, this, ScriptErrorHandler);
  tcc_define_symbol(s, "NULL", "0");
  if (toObject) tcc_define_symbol(s, "COMPILETOLIB", "");
  // 6. Host symbols, in memory mode only: an object keeps them undefined.
  if (!toObject) {
    for (const HostSymbol& h : HostTable(pre)) tcc_add_symbol(s, h.name, h.address);
  }
  // 7. Import definitions: libc and libm come from the process; OpenGL and
  // GLU as libraries; then whatever the display-script library adds.
  tcc_add_library(s, "GL");
  tcc_add_library(s, "GLU");
  RunCompileHooks(s, pre);
  // 8. Compile.
  if (tcc_compile_string(s, text.c_str()) == -1) {
    box(text_of(pre ? "预处理程序编译错误：" : "程序编译错误：", ErrorText, true));
    tcc_delete(s);
    return false;
  }
  // 9. Object mode: write the file.
  if (toObject) {
    const int r = tcc_output_file(s, objectFile.c_str());
    if (r == -1) box(text_of("程序链接错误：", ErrorText, true));
    tcc_delete(s);
    return false;
  }
  // 10. The size of the relocated code.
  const int size = tcc_relocate(s, nullptr);
  if (size == -1) {
    box(text_of(pre ? "预处理程序链接错误：" : "程序链接错误：", ErrorText, true));
    tcc_delete(s);
    return false;
  }
  // 11. A zero-filled block of our own; the relocation makes its code
  // executable.
  void* block = mmap(nullptr, size_t(size), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                     -1, 0);
  if (block == MAP_FAILED || tcc_relocate(s, block) == -1) {
    if (block != MAP_FAILED) munmap(block, size_t(size));
    box(text_of(pre ? "预处理程序链接错误：" : "程序链接错误：", ErrorText, true));
    tcc_delete(s);
    return false;
  }
  CodeBlock = static_cast<uint8_t*>(block);
  CodeSize = size;
  AddCodeBlock(CodeBlock, size_t(CodeSize), this);
  // 12. The event functions.
  for (int i = 0; i < kEventCount; ++i) EventProcs[size_t(i)] = tcc_get_symbol(s, kEventNames[i]);
  // 13. The entry point.
  if (!tcc_get_symbol(s, pre ? "PreProcess" : "main")) {
    box(text_of(pre ? "C程序错误：没有PreProcess()预处理函数!" : "C程序错误：没有main()函数!"));
    tcc_delete(s);
    DropCode();
    return false;
  }
  // 14.
  CompilerState = s;
  return true;
}

void Ttcc::DropCode() {
  EventProcs.fill(nullptr);
  if (CodeBlock) {
    RemoveCodeBlock(CodeBlock);
    munmap(CodeBlock, size_t(CodeSize));
  }
  CodeBlock = nullptr;
  CodeSize = 0;
}

void Ttcc::RunScript(const std::string& text, bool toObject, const std::string& objectFile) {
  if (!Compile(text, toObject, false, objectFile)) return;
  // 15. main, counted.
  Call(tcc_get_symbol(CompilerState, "main"));
}

bool Ttcc::RunPreProcessScript(const std::string& text, const void* inBuf, int32_t inLen,
                               void* outBuf, int32_t& outLen) {
  if (!Compile(text, false, true, std::string())) return false;
  // A PreProcess that a fault ended produced nothing to send.
  return Call(tcc_get_symbol(CompilerState, "PreProcess"), uint64_t(uintptr_t(inBuf)),
              uint64_t(uint32_t(inLen)), uint64_t(uintptr_t(outBuf)), uint64_t(uintptr_t(&outLen)));
}

void Ttcc::StopScript() {
  for (auto& b : Bindings) {
    if (b) Unbind(b);
  }
  if (CompilerState) {
    tcc_delete(CompilerState);
    CompilerState = nullptr;
  }
  DropCode();
}

bool Ttcc::Call(void* fn, uint64_t a0, uint64_t a1, uint64_t a2, uint64_t a3, uint64_t a4,
                uint64_t a5, bool deferRelease) {
  if (!fn || !CodeBlock || faulted_) return false;
  ++ActiveCalls;
  ++g_depth;
  const uint64_t args[6] = {a0, a1, a2, a3, a4, a5};
  FaultInfo info;
  if (g_hooks.call_entered) g_hooks.call_entered(*this);
  const bool ok = GuardedCall(fn, args, info);
  if (g_hooks.call_left) g_hooks.call_left(*this);
  --g_depth;
  --ActiveCalls;
  if (g_depth == 0 && !pending_deletes().empty()) flush_deletes();
  if (!ok) {
    faulted_ = true;
    box(fault_text(info));
    WindowCalls().StopAfterFault(Owner(), this);
  }
  if (ActiveCalls == 0 && ReleasePending) {
    if (deferRelease && QCoreApplication::instance()) {
      QMetaObject::invokeMethod(
          QCoreApplication::instance(), [this, serial = Serial] {
            if (HostAlive(this) && Serial == serial && ActiveCalls == 0) free_now(this);
          },
          Qt::QueuedConnection);
    } else {
      free_now(this);
    }
  }
  return ok;
}

void Ttcc::Dispatch(EventSlot slot, uint64_t a0, uint64_t a1, uint64_t a2, uint64_t a3,
                    uint64_t a4, uint64_t a5) {
  void* fn = EventProcs[size_t(slot)];
  if (!fn) return;
  Call(fn, a0, a1, a2, a3, a4, a5);
}

namespace {
uint64_t P(const void* p) { return uint64_t(uintptr_t(p)); }
uint64_t I(int32_t v) { return uint64_t(uint32_t(v)); }
}  // namespace

void Ttcc::DoRecvSerialData(const void* d, int32_t n) { Dispatch(evRecvSerialData, P(d), I(n)); }
void Ttcc::DoCapSerialData(int32_t c, int32_t dir, const void* d, int32_t n) {
  Dispatch(evCapSerialData, I(c), I(dir), P(d), I(n));
}
void Ttcc::DoCapUdpData(uint32_t s, int32_t sp, uint32_t t, int32_t tp, const void* d, int32_t n) {
  Dispatch(evCapUdpData, s, I(sp), t, I(tp), P(d), I(n));
}
void Ttcc::DoCapTcpData(uint32_t s, int32_t sp, uint32_t t, int32_t tp, const void* d, int32_t n) {
  Dispatch(evCapTcpData, s, I(sp), t, I(tp), P(d), I(n));
}
void Ttcc::DoRecvUdpData(uint32_t l, int32_t lp, uint32_t p, int32_t pp, const void* d, int32_t n) {
  Dispatch(evRecvUdpData, l, I(lp), p, I(pp), P(d), I(n));
}
void Ttcc::DoRecvTcpData(uint32_t l, int32_t lp, uint32_t p, int32_t pp, const void* d, int32_t n) {
  Dispatch(evRecvTcpData, l, I(lp), p, I(pp), P(d), I(n));
}
void Ttcc::DoMainFormClose() { Dispatch(evMainFormClose); }
void Ttcc::DoOnTerminate() { Dispatch(evOnTerminate); }
void Ttcc::DoAnaProtocolData(const void* d, int32_t n) { Dispatch(evAnaProtocolData, P(d), I(n)); }
void Ttcc::DoCommWinDbClick() { Dispatch(evCommWinDbClick); }
void Ttcc::DoBeforeSend() { Dispatch(evBeforeSend); }
void Ttcc::DoAfterSend() { Dispatch(evAfterSend); }
void Ttcc::DoMenuItemClick(int32_t idx) { Dispatch(evMenuItemClick, I(idx)); }
void Ttcc::DoTreeNodeDbClick(uint32_t node) { Dispatch(evTreeNodeDbClick, node); }
void Ttcc::DoTreeNodeEdited(uint32_t node) { Dispatch(evTreeNodeEdited, node); }
void Ttcc::DoHexEditorChanged(uint32_t editor) { Dispatch(evHexEditorChanged, editor); }
void Ttcc::DoDropFile(uint32_t hwnd, const char* f) { Dispatch(evDropFile, hwnd, P(f)); }
void Ttcc::DoDropFileFromTFtpServer(const char* f) { Dispatch(evDropFileFromTFtpServer, P(f)); }
void Ttcc::DoDropFileToTFtpServer(const char* f) { Dispatch(evDropFileToTFtpServer, P(f)); }

int Ttcc::FreeBindingSlot() {
  for (int i = 0; i < kBindingSlots; ++i) {
    auto& b = Bindings[size_t(i)];
    if (b && !plat::Component::Alive(b->component)) Unbind(b);  // its component is gone
  }
  for (int i = 0; i < kBindingSlots; ++i)
    if (!Bindings[size_t(i)]) return i;
  return -1;
}

int Ttcc::BindingsInUse() {
  FreeBindingSlot();
  return int(std::count_if(Bindings.begin(), Bindings.end(), [](const auto& b) { return bool(b); }));
}

void Ttcc::Unbind(const std::shared_ptr<Binding>& b) {
  if (!b) return;
  const std::shared_ptr<Binding> keep = b;  // b may be the slot itself
  if (keep->live) {
    keep->live = false;
    if (plat::Component* c = plat::Component::FromId(keep->component)) {
      try {
        plat::SetPropEvent(*c, keep->event, std::any());
      } catch (...) {
      }
    }
  }
  if (keep->slot >= 0 && keep->slot < kBindingSlots && Bindings[size_t(keep->slot)] == keep)
    Bindings[size_t(keep->slot)].reset();
  keep->slot = -1;
}

int Ttcc::AddForm(uint64_t form) {
  for (int i = 1; i <= kFormSlots; ++i) {
    if (Forms[size_t(i)] == 0 || !plat::Component::Alive(Forms[size_t(i)])) {
      Forms[size_t(i)] = form;
      return i;
    }
  }
  return 0;
}

void Ttcc::RemoveForm(uint64_t form) {
  for (int i = 1; i <= kFormSlots; ++i)
    if (Forms[size_t(i)] == form) Forms[size_t(i)] = 0;
}

int ScriptCallDepth() { return g_depth; }

void DeleteWhenNoScriptRuns(uint64_t component) {
  plat::Component* c = plat::Component::FromId(component);
  if (!c) return;
  if (g_depth == 0) c->ReleaseLater();
  else pending_deletes().push_back(component);
}

void ReleaseScriptHost(Ttcc* host) {
  if (!HostAlive(host)) return;
  if (host->ActiveCalls == 0) {
    free_now(host);
  } else {
    host->ReleasePending = true;
  }
}

extern "C" void ScriptErrorHandler(void* opaque, const char* message) {
  auto* host = static_cast<Ttcc*>(opaque);
  if (!HostAlive(host) || !message) return;
  const std::string line(message);
  plat::Component* window = host->Owner();
  ScriptWindowCalls& calls = WindowCalls();
  auto append = [&line](Ttcc* h) {
    if (!h) return;
    if (h->ErrorText.empty()) h->ErrorText = line;
    else h->ErrorText += "\r\n" + line;
  };
  bool reached = false;
  if (window) {
    calls.AddOutputLine(window, line);
    for (Ttcc* h : {calls.MainHost(window), calls.PreHost(window)}) {
      if (h && HostAlive(h)) {
        append(h);
        reached = reached || h == host;
      }
    }
  }
  // A host its window does not hold (yet) keeps its own messages.
  if (!reached) append(host);
}

Ttcc* HostOfAddress(uintptr_t address) {
  auto* h = static_cast<Ttcc*>(CodeBlockOwner(address));
  return HostAlive(h) ? h : nullptr;
}

}  // namespace script
