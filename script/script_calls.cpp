#include "script/script_calls.h"

#include "platform/base/component.h"

namespace script {

namespace {

// Without a window: messages go to standard error, no window is found.
class NoWindowCalls : public ScriptWindowCalls {
 public:
  void ShowMessage(const QString& text) override {
    fprintf(stderr, "%s\n", text.toUtf8().constData());
  }
  void AddOutputLine(plat::Component*, const std::string&) override {}
  plat::Component* ScriptOwnerWindow(uintptr_t) override { return nullptr; }
  Ttcc* MainHost(plat::Component*) override { return nullptr; }
  Ttcc* PreHost(plat::Component*) override { return nullptr; }
};

NoWindowCalls g_none;
ScriptWindowCalls* g_calls = nullptr;

}  // namespace

ScriptWindowCalls& WindowCalls() { return g_calls ? *g_calls : g_none; }

ScriptWindowCalls* SetWindowCalls(ScriptWindowCalls* calls) {
  ScriptWindowCalls* previous = g_calls;
  g_calls = calls;
  return previous;
}

}  // namespace script
