// The window's routines behind host functions: tool panels, wave requests,
// the script's forms.
#include "commwin/mainfrm.h"
#include "commwin/script_adapter.h"
#include "platform/msg/message.h"
#include "platform/ui/forms.h"
#include "platform/ui/splitter.h"
#include "script/tcc_host.h"

namespace commwin {

void Tmainfm::ShowLeftToolPanel() { cxSplitter1->OpenSplitter(); }
void Tmainfm::HideLeftToolPanel() { cxSplitter1->CloseSplitter(); }
void Tmainfm::ShowRightToolPanel() { cxSplitter3->OpenSplitter(); }
void Tmainfm::HideRightToolPanel() { cxSplitter3->CloseSplitter(); }

void Tmainfm::RequestPlayWav(const QString& name) {
  WavFileName = name;
  plat::send_message(Handle(), PlayWavMsg);
}

void Tmainfm::DestroyScriptForms() {
  script::Ttcc* t = TccOf(MainScript.get());
  if (!t) return;
  for (int i = script::Ttcc::kFormSlots; i >= 1; --i) {
    const uint64_t id = t->Forms[size_t(i)];
    t->Forms[size_t(i)] = 0;
    if (auto* f = dynamic_cast<plat::Form*>(plat::Component::FromId(id))) {
      f->SetVisible(false);
      script::DeleteWhenNoScriptRuns(id);
    }
  }
}

}  // namespace commwin
