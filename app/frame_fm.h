#pragma once
// The frame window: the program's main window. It holds up to eight
// communication windows, one per tab (the window lives on its tab's page), keeps
// the table through which scripts and other parts find a window, turns the
// program's hot keys and dropped files into actions of the right window,
// mirrors the active window's connect and start buttons in its control menu,
// stops the active window's script and flushes the shared record file once a
// second. Main thread only.
//
// Window numbers: every communication window carries its number in its Tag;
// numbers run from 0 to count - 1 without gaps and equal the index of the
// window's tab.
#include <QIcon>
#include <QList>
#include <QPointer>
#include <QStringList>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "commwin/window_services.h"
#include "platform/ui/forms.h"

class QObject;

namespace commwin {
class Tmainfm;
}

namespace plat {
class Button;
class CheckBox;
class Memo;
class MenuItem;
class PageControl;
class Panel;
class PopupMenu;
class TabSheet;
class Timer;
}  // namespace plat

namespace app {

inline constexpr int kMaxCommWindows = 8;

// The program's version, shown in the frame's caption.
inline constexpr const char* kVersionNumber = TALVERO_VERSION;

// Virtual-key codes of the hot keys.
inline constexpr uint16_t kHotKeyF4 = 115, kHotKeyF5 = 116, kHotKeyF8 = 119, kHotKeyF9 = 120,
                          kHotKeyF11 = 122, kHotKeyPause = 19;

class TframeForm : public plat::Form, public commwin::FrameHost {
 public:
  // arguments: the command line without the program name (the first window
  // runs the script it names).
  explicit TframeForm(QStringList arguments = {}, plat::Component* owner = nullptr);
  ~TframeForm() override;

  // ---- start-up ----
  // The page of the design tab, where the first window is built.
  QWidget* FirstWindowHost() const;
  // Creates the first window (owned by the application, number 0) on the
  // design tab; null when its creation failed.
  commwin::Tmainfm* CreateFirstWindow();
  // The capture driver step of the creation, as it was reported.
  const std::string& CaptureDriverText() const { return driver_text_; }

  // ---- operations other parts call ----
  // Opens one more window in a new tab and shows it; nothing with eight open.
  void NewCommWindow() override;
  // Closes window n (deferred free), removes its tab, renumbers the rest.
  void CloseCommWindow(int n);
  // Brings window n to the front (the active window); nothing when none.
  void ShowCommWindow(int n);
  commwin::Tmainfm* CommWindowByTag(int n) override;
  commwin::Tmainfm* ScriptOwnerWindow(uintptr_t address) override;
  bool StopScriptAfterFault(commwin::Tmainfm* window) override;
  // The active window (most recently brought to the front).
  commwin::Tmainfm* ActiveCommWindow() override;
  int CommWindowCount() const override { return int(children_.size()); }
  // Refreshes the control menu from the active window.
  void ppmQuickPopup();

  // Slots 0 to CommWindowCount() - 1 hold the windows, most recently
  // activated first as of the last creation or close; the others are null.
  const std::array<commwin::Tmainfm*, kMaxCommWindows>& CommWindowTable() const {
    return table_;
  }
  // True while ppmNewWin was opened by "新建窗口", false by "通讯类型".
  bool NewWindowFromMenu = false;

  // ---- hot keys: only while a window of the program is active ----
  void AppActivate();
  void AppDeactivate();
  bool HotKeysRegistered() const { return hot_keys_ != nullptr; }
  // A hot key (virtual-key code) with its modifier bits (plat::ShiftState);
  // true when it was one of the frame's keys.
  bool WMHotKey(uint16_t key, uint8_t modifiers);

  // ---- dropped files ----
  // Lets c take files dropped from outside (its children drop onto it).
  void DragAcceptFiles(plat::Control* c, bool accept) override;
  bool AcceptsFiles(const plat::Control* c) const;
  // Files dropped on target, in order, names whole.
  void AppMessageDropFiles(plat::Control* target, const QStringList& files);

  // ---- handlers ----
  void cxTabSheet1Show(plat::TabSheet* sheet);
  // The tab's close button: closes the active window unless it is the last.
  void cxPageControl1CanClose();
  void cxPageControl1DragOver(plat::Component* source, bool& accept);
  // point: in the tab control's coordinates.
  void cxPageControl1DragDrop(plat::Component* source, QPoint point);
  void cxCbTopmostClick();
  void cxButton20Click();
  void cxButton1Click();
  void cxButton2Click();
  void N14Click(plat::MenuItem* item);
  void btn1Click() { N6Click(); }
  // Stops the active window's script.
  void N6Click();
  // N6Click's work on one window; terminate: raise the script's OnTerminate.
  void StopScript(commwin::Tmainfm* w, bool terminate);
  void mniN18Click();
  void miLayoutModeClick();
  void miTerminalModeClick();
  void Timer1Timer();

  // Set by start-up: the frame has closed (ends the message loop).
  std::function<void()> OnFrameClosed;
  // How a failed record flush is reported (once per run of failures); a
  // message box by default.
  std::function<void(const QString&)> OnRecordFailure;

  // ---- FrameHost ----
  void SetTabColor(commwin::Tmainfm* window, plat::TColor color) override;
  void SetTabCaption(commwin::Tmainfm* window, const QString& caption) override;
  QStringList PrototypeLines() const override;
  void RegisterWindow(commwin::Tmainfm* window) override;
  void WindowDestroyed(commwin::Tmainfm* window) override;
  void HookApplicationMessages() override;
  plat::PopupMenu* QuickMenu(commwin::Tmainfm* window) override;
  void CloseFrame() override;
  void ShowHelp() override;
  bool IsFirstWindow(const commwin::Tmainfm* window) const override;
  QStringList CommandLineArguments() const override { return arguments_; }
  void AcceptDroppedFiles(commwin::Tmainfm* window, plat::Control* target) override;

  // ---- parts ----
  plat::Panel* Panel1 = nullptr;
  plat::PageControl* cxPageControl1 = nullptr;
  plat::TabSheet* cxTabSheet1 = nullptr;
  plat::Button* cxButton20 = nullptr;  // "控制菜单"
  plat::CheckBox* cxCbTopmost = nullptr;
  plat::Button* cxButton1 = nullptr;   // "新建窗口"
  plat::Button* cxButton2 = nullptr;   // "通讯类型"
  plat::Button* btn1 = nullptr;        // "终止脚本"
  plat::Memo* Memo1 = nullptr;         // host-function prototype list
  plat::PopupMenu* ppmQuick = nullptr;
  plat::PopupMenu* ppmNewWin = nullptr;
  plat::Timer* Timer1 = nullptr;
  QList<QIcon> ImageList1;
  plat::MenuItem *miTerminalMode = nullptr, *mniN18 = nullptr, *miLayoutMode = nullptr;
  // The tab of a window (the page holding it), null when none.
  plat::TabSheet* TabOf(const commwin::Tmainfm* window) const;

 private:
  void BuildControls();
  void BuildQuickMenu();
  void BuildNewWindowMenu();
  void FormCreate();
  void FormShow();
  void FormClose();
  void RebuildTable();
  commwin::Tmainfm* Child(size_t i) const;
  void BringToFront(commwin::Tmainfm* w);
  void RemoveChild(commwin::Tmainfm* w);
  void DropTab(plat::TabSheet* tab, uint64_t window_id);
  plat::TabSheet* NewTab();
  void UpdateCloseButton();
  void ApplyTabImages();
  void PopupBelow(plat::Button* b);
  void RefreshQuickMenu(commwin::Tmainfm* w);
  // Runs fn on the active window when there is one.
  void OnActive(const std::function<void(commwin::Tmainfm&)>& fn);

  QStringList arguments_;
  // The windows, most recently brought to the front first (Component ids).
  std::vector<uint64_t> children_;
  std::array<commwin::Tmainfm*, kMaxCommWindows> table_{};
  uint64_t first_window_id_ = 0;
  uint64_t activated_ = 0;  // the window last activated
  bool creating_first_ = false;
  std::string driver_text_;
  // Controls that take dropped files (Component ids).
  std::set<uint64_t> drop_targets_;
  std::unique_ptr<QObject> drop_filter_;
  std::unique_ptr<QObject> hot_keys_;
  std::unique_ptr<QObject> ctx_;
  bool record_failing_ = false;
  bool closing_ = false;
};

// The process's frame window, null until start-up made it.
extern TframeForm* frameForm;

}  // namespace app
