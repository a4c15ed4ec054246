#pragma once
// What a communication window reaches of the subsystems built above or beside
// it: the frame window, the terminal, the script hosts, and the parts of later
// pages that the window's creation and closing touch (command tree, capture
// lists, TFTP and Ping pages, protocol component, script tree). Each is a small
// abstract interface; the subsystem that provides it registers a factory at
// start-up. A window whose service is missing leaves that feature out and says
// so where the user asks for it.
#include <QString>
#include <QStringList>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/graphics.h"

namespace plat {
class Control;
class PopupMenu;
}  // namespace plat

namespace ports {
class TLinkCustomComPort;
}  // namespace ports

namespace commwin {

class Tmainfm;

// The frame window as a communication window sees it.
class FrameHost {
 public:
  virtual ~FrameHost() = default;
  // Colours the window's tab (receive activity, pause).
  virtual void SetTabColor(Tmainfm* window, plat::TColor color) = 0;
  // The window's tab shows its mode caption.
  virtual void SetTabCaption(Tmainfm* window, const QString& caption) = 0;
  // The host-function prototype list, one "type name(params) //comment" a line.
  virtual QStringList PrototypeLines() const = 0;
  // Puts the window into slot 0 of the window table (creation).
  virtual void RegisterWindow(Tmainfm* window) = 0;
  // The window is going away; the frame drops every reference to it.
  virtual void WindowDestroyed(Tmainfm* window) = 0;
  // Points the application's message hook at the frame's handler.
  virtual void HookApplicationMessages() = 0;
  // The frame's control menu, refreshed for the window; null when none.
  virtual plat::PopupMenu* QuickMenu(Tmainfm* window) = 0;
  // "退出程序": closes the frame, which ends the program.
  virtual void CloseFrame() = 0;
  // "帮助提示".
  virtual void ShowHelp() = 0;
  // The first window runs a script named on the command line.
  virtual bool IsFirstWindow(const Tmainfm* window) const = 0;
  virtual QStringList CommandLineArguments() const = 0;
  // Targets of dropped files (the send box, the ZModem send button).
  virtual void AcceptDroppedFiles(Tmainfm* window, plat::Control* target) = 0;
  // Dropped files on the control accepted or refused (script calls).
  virtual void DragAcceptFiles(plat::Control* /*target*/, bool /*accept*/) {}

  // Look-ups of the frame for the script host and the host functions. A frame
  // without a window table answers none.
  // The window whose main script, else whose pre-processing script, holds the
  // code address (ScriptHost::Code); null for an address outside every script.
  virtual Tmainfm* ScriptOwnerWindow(uintptr_t /*address*/) { return nullptr; }
  // The window whose number (Tag) is n; null when no window has it.
  virtual Tmainfm* CommWindowByTag(int /*n*/) { return nullptr; }
  // The frame's active window.
  virtual Tmainfm* ActiveCommWindow() { return nullptr; }
  // Opens one more window (nothing with eight open).
  virtual void NewCommWindow() {}
  // Number of windows.
  virtual int CommWindowCount() const { return 0; }
  // The stop command's work on a window's main script without its
  // OnTerminate (a fault ended the script): forms closed, extension area
  // cleared, host released. False when the frame does not do it.
  virtual bool StopScriptAfterFault(Tmainfm* /*window*/) { return false; }
};

// The window's VT100 terminal.
class TerminalPane {
 public:
  virtual ~TerminalPane() = default;
  // The control shown on the terminal page of the data views.
  virtual plat::Control* View() = 0;
  virtual void Clear() = 0;
  // Shows bytes (GBK) as if they came from the line.
  virtual void WriteBytes(const std::string& bytes) = 0;
  // Redraws every row (row count raised by one and set back).
  virtual void RedrawAll() = 0;
  // The selected text (GBK bytes), dragged onto the frame's tabs.
  virtual std::string SelectionText() const { return {}; }
  // Binds the terminal to a port (its data go to the screen, keys to the
  // port); nullptr releases it. False when this terminal cannot be bound: the
  // window then shows that port's data in its data view.
  virtual bool BindPort(ports::TLinkCustomComPort*) { return false; }
};

// One script host object of a window (main or pre-processing script). Freeing
// the object is its release: a host whose code is still on the stack keeps
// its code until the outermost call into it has returned.
class ScriptHost {
 public:
  virtual ~ScriptHost() = default;
  // Compiles and runs text (GBK bytes); toObject writes objectFile instead of
  // running. Failures are reported by the host itself.
  virtual void Run(const std::string& source, bool toObject, const std::string& objectFile) = 0;
  // Compiles text and calls its PreProcess(in, n, out, &outLen) once; false
  // when it did not run. out holds outLen bytes on entry (zero-filled).
  virtual bool PreProcess(const std::string& source, const std::string& in, std::string& out,
                          int& out_length) = 0;
  // The script's events, in the host's slot order. Addresses are IPv4 texts
  // here ("192.168.1.2"); data are bytes valid during the call.
  virtual void RecvSerialData(const std::string& bytes) = 0;
  virtual void CapSerialData(int /*comNo*/, int /*dir*/, const std::string& /*bytes*/) {}
  virtual void CapUdpData(const std::string& /*src_ip*/, int /*src_port*/,
                          const std::string& /*dst_ip*/, int /*dst_port*/,
                          const std::string& /*bytes*/) {}
  virtual void CapTcpData(const std::string& /*src_ip*/, int /*src_port*/,
                          const std::string& /*dst_ip*/, int /*dst_port*/,
                          const std::string& /*bytes*/) {}
  virtual void RecvUdpData(const std::string& local_ip, int local_port,
                           const std::string& peer_ip, int peer_port,
                           const std::string& bytes) = 0;
  virtual void RecvTcpData(const std::string& local_ip, int local_port,
                           const std::string& peer_ip, int peer_port,
                           const std::string& bytes) = 0;
  virtual void MainFormClose() = 0;
  // The stop command's event alone (the frame's N6Click raises it); the
  // window's replacing a host releases it without this event.
  virtual void OnTerminate() = 0;
  virtual void AnaProtocolData(const std::string& /*bytes*/) {}
  virtual void CommWinDbClick() {}
  virtual void BeforeSend() = 0;
  virtual void AfterSend() = 0;
  virtual void MenuItemClick(int /*idx*/) {}
  // node: the row's script handle.
  virtual void TreeNodeDbClick(uint32_t /*node*/) {}
  virtual void TreeNodeEdited(uint32_t /*node*/) {}
  virtual void HexEditorChanged(plat::Control* /*editor*/) {}
  // Events the frame raises. target: the control the files were dropped on;
  // file names are GBK bytes.
  virtual void DropFile(plat::Control* /*target*/, const std::string& /*fileName*/) {}
  virtual void DropFileFromTFtpServer(const std::string& /*fileName*/) {}
  virtual void DropFileToTFtpServer(const std::string& /*fileName*/) {}

  // The script's code in memory. The frame finds the window of a calling
  // script by testing block < address < block + size over all main hosts, then
  // all pre-processing hosts; a host without code has a null block and size 0.
  struct CodeRange {
    uintptr_t block = 0;
    size_t size = 0;
  };
  virtual CodeRange Code() const { return {}; }
  // Closes the forms the script created, slots 100 down to 1 (stop command).
  virtual void CloseForms() {}
};

// A piece of a later page that takes part in the window's life cycle (command
// tree, capture lists, script tree, TFTP and Ping pages, protocol component).
class WindowPart {
 public:
  virtual ~WindowPart() = default;
  // Called in the window's creation at the step the part belongs to.
  virtual void Create(Tmainfm& window) = 0;
  virtual void Show(Tmainfm&) {}
  virtual void CloseQuery(Tmainfm&) {}
  virtual void Close(Tmainfm&) {}
  // "清除内容".
  virtual void ClearContents(Tmainfm&) {}
};

// Where in the creation a part runs (the steps of the window's creation).
enum class PartStep {
  Early,          // after the state fields are reset (capture lists, protocol trees)
  CommandTree,    // the command tree from Command.xml
  ScriptTree,     // the script tree and the extension inspector
  NetworkPages,   // the server address boxes and the network pages
};

struct WindowServices {
  FrameHost* frame = nullptr;
  std::function<std::unique_ptr<TerminalPane>(Tmainfm&)> make_terminal;
  // pre: the pre-processing host rather than the main one.
  std::function<std::unique_ptr<ScriptHost>(Tmainfm&, bool pre)> make_script_host;
  struct PartFactory {
    PartStep step;
    std::string name;
    std::function<std::unique_ptr<WindowPart>(Tmainfm&)> make;
  };
  std::vector<PartFactory> parts;
};

// The process's registry; subsystems fill it at start-up, before the first
// window is created.
WindowServices& Services();

// Text shown where a feature's subsystem is not part of this build.
QString NotAvailableText(const QString& feature);

}  // namespace commwin
