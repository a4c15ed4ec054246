#pragma once
// Script hosts with real libtcc in two stand-in windows (a form with an output
// memo and a script area each), message boxes recorded.
#include <gtest/gtest.h>

#include <QString>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/text/gbk_qt.h"
#include "platform/ui/controls.h"
#include "script/fault_guard.h"
#include "script/handles.h"
#include "script/host_entry.h"
#include "script/host_table.h"
#include "script/script_calls.h"
#include "script/tcc_host.h"
#include "script/ui/control_factory.h"
#include "tests/support/message_box.h"
#include "tests/support/pump.h"

extern "C" {
void TestOwner();
uint32_t script_CreateComponent(uint32_t parent, const char* kind);
int script_SetProperty(uint32_t component, const char* name, uint64_t value);
int64_t script_GetProperty(uint32_t component, const char* name, char* buf, int buflen);
int script_StringsAdd(uint32_t control, const char* text);
int script_GetLineCount(uint32_t control);
int script_GetLineText(uint32_t control, int index, char* buf, int size);
int script_GetPathName(const char* text, char* buf, int size);
}

namespace scripttest {

using plat::U;
using script::Ttcc;

// What the scripts' test functions saw.
struct Seen {
  std::vector<long long> notes;
  std::vector<std::string> texts;
  std::vector<plat::Component*> owners;
  std::vector<Ttcc*> hosts;
};
Seen& seen();

struct Window {
  plat::Form form;
  plat::Memo* output;
  plat::Panel* gui;   // the second script area
  plat::Panel* ext;   // the extension area
  Ttcc* main = nullptr;
  Ttcc* pre = nullptr;
  std::vector<std::string> lines;  // output pane lines (GBK)
  int stops_after_fault = 0;
  int gui_page_shown = 0;
  std::vector<bool> placeholder;
  std::vector<QString> unavailable;
  Window() : output(new plat::Memo(&form)), gui(new plat::Panel(&form)), ext(new plat::Panel(&form)) {
    output->SetParent(&form);
    gui->SetParent(&form);
    ext->SetParent(&form);
  }
  ~Window() {
    script::ReleaseScriptHost(main);
    script::ReleaseScriptHost(pre);
  }
};

class Calls : public script::ScriptWindowCalls {
 public:
  std::vector<Window*> windows;
  Window* of(plat::Component* c) {
    for (Window* w : windows)
      if (&w->form == c) return w;
    return nullptr;
  }
  void ShowMessage(const QString& text) override { plat::ShowMessage(text); }
  void AddOutputLine(plat::Component* window, const std::string& line) override {
    if (Window* w = of(window)) w->lines.push_back(line);
  }
  plat::Component* ScriptOwnerWindow(uintptr_t address) override {
    auto inside = [address](Ttcc* h) {
      return script::HostAlive(h) && h->CodeBlock && uintptr_t(h->CodeBlock) < address &&
             address - uintptr_t(h->CodeBlock) < uintptr_t(h->CodeSize);
    };
    for (Window* w : windows)
      if (inside(w->main)) return &w->form;
    for (Window* w : windows)
      if (inside(w->pre)) return &w->form;
    return nullptr;
  }
  Ttcc* MainHost(plat::Component* window) override {
    Window* w = of(window);
    return w && script::HostAlive(w->main) ? w->main : nullptr;
  }
  Ttcc* PreHost(plat::Component* window) override {
    Window* w = of(window);
    return w && script::HostAlive(w->pre) ? w->pre : nullptr;
  }
  void StopAfterFault(plat::Component* window, Ttcc*) override {
    if (Window* w = of(window)) ++w->stops_after_fault;
  }
  plat::Component* UserGuiArea(plat::Component* window) override {
    Window* w = of(window);
    return w ? w->gui : nullptr;
  }
  plat::Component* ExtensionArea(plat::Component* window) override {
    Window* w = of(window);
    return w ? w->ext : nullptr;
  }
  void ShowUserGuiPage(plat::Component* window) override {
    if (Window* w = of(window)) ++w->gui_page_shown;
  }
  void ShowExtensionPlaceholder(plat::Component* window, bool show) override {
    if (Window* w = of(window)) w->placeholder.push_back(show);
  }
  void FeatureUnavailable(plat::Component* window, const QString& f) override {
    if (Window* w = of(window)) w->unavailable.push_back(f);
  }
};



// Registers the test functions TestNote(long long), TestText(char*),
// TestOwner() and TestRelease().
void RegisterTestFunctions();

class ScriptTest : public testing::Test {
 protected:
  void SetUp() override {
    RegisterTestFunctions();
    script::ui::RegisterControlFactory();
    seen() = Seen();
    boxes_.emplace(boxes);
    previous_ = script::SetWindowCalls(&calls);
    for (auto& w : win) calls.windows.push_back(&w);
  }
  void TearDown() override {
    script::SetWindowCalls(previous_);
    boxes_.reset();
  }

  // A new main (or pre-processing) host of window w, the old one released.
  Ttcc* NewHost(Window& w, bool pre = false) {
    Ttcc*& slot = pre ? w.pre : w.main;
    script::ReleaseScriptHost(slot);
    slot = new Ttcc;
    slot->InitScript();
    slot->OwnerWin = w.form.Id();
    return slot;
  }
  // Runs a main script in window w.
  Ttcc* Run(Window& w, const std::string& source) {
    Ttcc* h = NewHost(w);
    h->RunScript(source, false, std::string());
    return script::HostAlive(h) ? h : nullptr;
  }
  // The component of a handle noted by a script.
  static plat::Component* Noted(size_t i) {
    return i < seen().notes.size() ? script::HandleComponent(uint32_t(seen().notes[i])) : nullptr;
  }

  Window win[2];
  Calls calls;
  std::vector<QString> boxes;

 private:
  std::optional<testsupport::MessageBoxRecorder> boxes_;
  script::ScriptWindowCalls* previous_ = nullptr;
};

}  // namespace scripttest
