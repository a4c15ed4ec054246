#pragma once
// The window and frame calls the script host makes. The communication window
// implements them and registers its implementation at start-up; without one
// the host still compiles and runs scripts, shows its messages through the
// platform's error display and finds no window.
#include <QString>
#include <cstdint>
#include <string>

namespace plat {
class Component;
}

namespace script {

class Ttcc;

class ScriptWindowCalls {
 public:
  virtual ~ScriptWindowCalls() = default;
  // A modal message box with the text.
  virtual void ShowMessage(const QString& text) = 0;
  // A new line at the end of the window's script output pane (GBK bytes).
  virtual void AddOutputLine(plat::Component* window, const std::string& line) = 0;
  // The window whose main, else whose pre-processing script holds the address.
  virtual plat::Component* ScriptOwnerWindow(uintptr_t address) = 0;
  // The window's hosts; null when it has none or they are no script hosts.
  virtual Ttcc* MainHost(plat::Component* window) = 0;
  virtual Ttcc* PreHost(plat::Component* window) = 0;
  // A fault ended a call into the host's code: stop that script as the frame's
  // stop command does (from the message loop; the host may still be on the
  // stack).
  virtual void StopAfterFault(plat::Component* /*window*/, Ttcc* /*host*/) {}
  // The script areas of a window: the second area (pnlUserGui0), the extension
  // area (panel7); null while the window has none.
  virtual plat::Component* UserGuiArea(plat::Component*) { return nullptr; }
  virtual plat::Component* ExtensionArea(plat::Component*) { return nullptr; }
  // Page 1 of cxPageControl2 active, splitter cxSplitter4 closed.
  virtual void ShowUserGuiPage(plat::Component*) {}
  // A line in the window's data view saying the feature is not part of this
  // build.
  virtual void FeatureUnavailable(plat::Component*, const QString&) {}
  // The placeholder label label7 shown or hidden.
  virtual void ShowExtensionPlaceholder(plat::Component*, bool) {}
};

// The registered calls; never null (a stand-in when nothing is registered).
ScriptWindowCalls& WindowCalls();
// Registers calls (null: the stand-in); returns the previous registration.
ScriptWindowCalls* SetWindowCalls(ScriptWindowCalls* calls);

}  // namespace script
