#pragma once
// The program started with its real script host: scripts run in the first
// window, and the lines they printed into its output pane.
#include <QStringList>
#include <string>

#include "commwin/script_adapter.h"
#include "platform/ui/syn_memo.h"
#include "tests/app/app_fixture.h"

namespace apptest {

class ScriptAppTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    commwin::InstallScriptHost();
    Start();
    w = app::mainfm();
    ASSERT_NE(w, nullptr);
  }
  // Runs prologue, globals and then main's body in the window; the lines of
  // its output pane.
  QStringList RunMain(const char* prologue, const std::string& body, const std::string& globals) {
    w->mmoLuaOutput->Lines()->Clear();
    w->RunScriptText(std::string(prologue) + globals + "int main(){" + body + " return 0; }\n");
    return Output();
  }
  QStringList Output() const {
    QStringList out;
    for (int i = 0; i < w->mmoLuaOutput->Lines()->Count(); ++i)
      out << w->mmoLuaOutput->Lines()->Get(i);
    return out;
  }
  commwin::Tmainfm* w = nullptr;
};

}  // namespace apptest
