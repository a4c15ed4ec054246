#pragma once
// Message targets: the stand-in for windows that receive messages.
//
// A target belongs to the thread that created it and has an integer handle that
// is never reused while the process runs. Messages posted to it are handled on
// that thread in FIFO order; posting to a dead handle does nothing. On the Qt
// GUI thread the main event loop and every nested loop (modal dialogs,
// processEvents, pump_while) serve the queue; other threads serve theirs with
// yield_to_messages, pump_while or serve_pending_sends.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

namespace plat {

class Event;

using MsgHandle = uint32_t;
using MsgResult = intptr_t;
using MsgHandler = std::function<MsgResult(uint32_t msg, uintptr_t wparam, intptr_t lparam)>;

// yield_to_messages' result for a quit request.
constexpr uint32_t kQuitMessage = 18;

class MessageTarget {
 public:
  explicit MessageTarget(MsgHandler handler);
  ~MessageTarget();  // on the owning thread; later messages to the handle are dropped
  MessageTarget(const MessageTarget&) = delete;
  MessageTarget& operator=(const MessageTarget&) = delete;

  MsgHandle handle() const { return handle_; }
  // Replaces the handler (a replaceable window procedure); returns the old one.
  MsgHandler set_handler(MsgHandler handler);

 private:
  MsgHandle handle_;
};

// From any thread; false when the handle is dead.
bool post_message(MsgHandle target, uint32_t msg, uintptr_t wparam = 0, intptr_t lparam = 0);

// On the target's own thread: a direct call. From another thread: waits without
// a limit until the target's thread has handled it. A dead handle gives 0.
MsgResult send_message(MsgHandle target, uint32_t msg, uintptr_t wparam = 0, intptr_t lparam = 0);

// Like send_message with a time limit. A request that has not started when the
// limit passes is cancelled (its handler never runs) and nothing is returned; one
// that has started is waited for and its result returned. A dead handle gives
// nothing.
std::optional<MsgResult> send_message_timeout(MsgHandle target, uint32_t msg, uintptr_t wparam,
                                              intptr_t lparam, uint32_t timeout_ms);

bool is_target_alive(MsgHandle target);

// Handles one pending message of the calling thread (sent requests first). Returns
// 0 when there was none, kQuitMessage when a quit is pending (it stays pending so
// the main loop still ends), else the message number in the low word and the low
// word of the target handle in the high word. On the Qt GUI thread, when no
// message of ours is pending, Qt's own pending events are processed once.
uint32_t yield_to_messages();

// Serves messages of the calling thread while pred() holds, for at most limit_ms
// (kInfinite: no limit). True when pred() became false, false on time-out.
// Every message, Qt event or set event of wake_on (not consumed) ends a round of
// the wait, after which pred() is looked at again (an event of wake_on that
// stays set while pred() holds makes the wait spin).
bool pump_while(const std::function<bool()>& pred, int limit_ms);
bool pump_while(const std::function<bool()>& pred, int limit_ms, std::span<Event* const> wake_on);

// Serves only the sent requests pending for the calling thread; returns how many.
int serve_pending_sends();

// Requests the end of the calling thread's message loop (the Qt main loop on the
// GUI thread); yield_to_messages reports kQuitMessage from then on.
void post_quit(int exit_code);
bool quit_pending();

// An eventfd-backed event set whenever a message or request arrives for the
// calling thread (used to wait for messages together with other events).
Event& thread_message_event();
// Set only when a sent request arrives for the calling thread (joins wait on it).
Event& thread_send_event();

// The application's error display: posted to the GUI thread from any thread.
// The program sets a display that shows a message box (plat::ShowErrorBox in
// platform/ui); without one the text goes to stderr.
void show_error(const std::string& text);
void set_error_display(std::function<void(const std::string&)> display);

}  // namespace plat
