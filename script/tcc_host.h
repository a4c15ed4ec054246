#pragma once
// The script host: one compiled C script (libtcc), its code in a block the
// host owns, the addresses of its event functions, the event bindings its code
// made, the forms it created and the compiler's messages. A host runs one
// script once; to run again the owner releases it and makes a new one.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

struct TCCState;

namespace plat {
class Component;
}

namespace script {

class Ttcc;

// The 19 event functions in slot order.
enum EventSlot {
  evRecvSerialData,
  evCapSerialData,
  evCapUdpData,
  evCapTcpData,
  evRecvUdpData,
  evRecvTcpData,
  evMainFormClose,
  evOnTerminate,
  evAnaProtocolData,
  evCommWinDbClick,
  evBeforeSend,
  evAfterSend,
  evMenuItemClick,
  evTreeNodeDbClick,
  evTreeNodeEdited,
  evHexEditorChanged,
  evDropFile,
  evDropFileFromTFtpServer,
  evDropFileToTFtpServer,
  kEventCount
};
extern const char* const kEventNames[kEventCount];

// One script function bound to one event of one component. It belongs to the
// host whose code made it; the host unbinds it before its code goes.
struct Binding {
  Ttcc* host = nullptr;
  uint64_t component = 0;  // Component::Id
  std::string event;       // the property name as the component publishes it
  void* fn = nullptr;      // the script function
  bool generic = false;    // called as fn(Sender) for any other event
  bool live = true;        // false once unbound; a running call keeps the record
  int slot = -1;
};

class Ttcc {
 public:
  static constexpr int kBindingSlots = 1024;
  static constexpr int kFormSlots = 100;

  Ttcc();
  ~Ttcc();
  Ttcc(const Ttcc&) = delete;
  Ttcc& operator=(const Ttcc&) = delete;

  // A number of this host that no other host ever has.
  const uint64_t Serial;

  // Fields.
  std::array<std::shared_ptr<Binding>, kBindingSlots> Bindings;
  uint64_t OwnerWin = 0;  // Component::Id of the window, 0 for none
  TCCState* CompilerState = nullptr;
  std::array<void*, kEventCount> EventProcs{};
  uint8_t* CodeBlock = nullptr;
  int32_t CodeSize = 0;
  std::string ErrorText;                     // GBK bytes, lines joined by CR LF
  std::array<uint64_t, kFormSlots + 1> Forms{};  // [1..100]: Component::Id or 0
  int32_t ActiveCalls = 0;
  bool ReleasePending = false;

  void InitScript();
  // Compiles text (GBK bytes); in memory mode relocates it and calls main, in
  // object mode writes objectFile.
  void RunScript(const std::string& text, bool toObject, const std::string& objectFile);
  // Compiles text and calls PreProcess(inBuf, inLen, outBuf, &outLen) once;
  // outLen holds outBuf's capacity on entry. False on every failure before it,
  // and when a fault ended it.
  bool RunPreProcessScript(const std::string& text, const void* inBuf, int32_t inLen,
                           void* outBuf, int32_t& outLen);
  // Unbinds and frees the bindings, deletes the compiler state, frees the code.
  // Raises no event; leaves Forms alone.
  void StopScript();

  plat::Component* Owner() const;

  // Event dispatch: calls the script's function when its slot is set.
  void DoRecvSerialData(const void* data, int32_t len);
  void DoCapSerialData(int32_t comNo, int32_t dir, const void* data, int32_t len);
  void DoCapUdpData(uint32_t srcIp, int32_t srcPort, uint32_t dstIp, int32_t dstPort,
                    const void* data, int32_t len);
  void DoCapTcpData(uint32_t srcIp, int32_t srcPort, uint32_t dstIp, int32_t dstPort,
                    const void* data, int32_t len);
  void DoRecvUdpData(uint32_t localIp, int32_t localPort, uint32_t peerIp, int32_t peerPort,
                     const void* data, int32_t len);
  void DoRecvTcpData(uint32_t localIp, int32_t localPort, uint32_t peerIp, int32_t peerPort,
                     const void* data, int32_t len);
  void DoMainFormClose();
  void DoOnTerminate();
  void DoAnaProtocolData(const void* data, int32_t len);
  void DoCommWinDbClick();
  void DoBeforeSend();
  void DoAfterSend();
  void DoMenuItemClick(int32_t idx);
  void DoTreeNodeDbClick(uint32_t node);
  void DoTreeNodeEdited(uint32_t node);
  void DoHexEditorChanged(uint32_t editor);
  void DoDropFile(uint32_t hwnd, const char* fileName);
  void DoDropFileFromTFtpServer(const char* fileName);
  void DoDropFileToTFtpServer(const char* fileName);

  // Calls a script function of this host's code with up to six argument words,
  // counted in ActiveCalls, guarded against faults. False when it did not run
  // to its end (no code, a fault). deferRelease: a pending release is carried
  // out from the message loop instead of at once (the caller's frame still
  // needs itself, a control's handler for instance).
  bool Call(void* fn, uint64_t a0 = 0, uint64_t a1 = 0, uint64_t a2 = 0, uint64_t a3 = 0,
            uint64_t a4 = 0, uint64_t a5 = 0, bool deferRelease = false);
  // True once a fault ended a call into this host's code: no further calls.
  bool Faulted() const { return faulted_; }

  // Bindings: a free slot for a new one (-1 when all are used; slots of
  // destroyed components come back first), and giving one back.
  int FreeBindingSlot();
  int BindingsInUse();
  void Unbind(const std::shared_ptr<Binding>& b);

  // The first free Forms slot (1..100) for the form, or 0 when all are taken.
  int AddForm(uint64_t form);
  void RemoveForm(uint64_t form);

 private:
  bool Compile(const std::string& text, bool toObject, bool pre, const std::string& objectFile);
  void Relocated();
  void DropCode();
  void Dispatch(EventSlot slot, uint64_t a0 = 0, uint64_t a1 = 0, uint64_t a2 = 0,
                uint64_t a3 = 0, uint64_t a4 = 0, uint64_t a5 = 0);
  bool faulted_ = false;
};

// What owners call to get rid of a host: stopped and freed at once when no
// call into its code is running, else marked and freed when the outermost call
// returns. The caller drops its reference in both cases.
void ReleaseScriptHost(Ttcc* host);

// Hooks of a library that keeps state per host (the OpenGL binding): a call
// into a host's code starts, a call has returned (the host may be about to
// go), a host is being freed. Any of them may be null.
struct HostHooks {
  void (*call_entered)(const Ttcc& host) = nullptr;
  void (*call_left)(const Ttcc& host) = nullptr;
  void (*released)(const Ttcc& host) = nullptr;
};
void SetHostHooks(const HostHooks& hooks);

// The compiler's error callback; user data is the host.
extern "C" void ScriptErrorHandler(void* host, const char* message);

// The host whose code block holds the address (block < address < block + size).
Ttcc* HostOfAddress(uintptr_t address);
// True while the host object exists.
bool HostAlive(const Ttcc* host);

// The number of calls into script code now on the stack, over all hosts.
int ScriptCallDepth();
// Frees the component once no call into script code is on the stack (from the
// message loop); nothing when something else frees it first.
void DeleteWhenNoScriptRuns(uint64_t component);

// The window of the current property list (Component::Id, 0 for none): set
// for the length of one CreateComponentEx call, cleared by every InitScript.
extern uint64_t g_property_list_window;

// The compiler's runtime folder (libtcc1.a and its include files).
extern const char* const kTccRuntimeDir;

}  // namespace script
