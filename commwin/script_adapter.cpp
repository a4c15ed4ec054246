#include "commwin/script_adapter.h"

#include <arpa/inet.h>

#include <QCoreApplication>
#include <algorithm>
#include <QMetaObject>

#include "commwin/host_functions.h"
#include "commwin/mainfrm.h"
#include "platform/text/gbk_qt.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/ext_ctrls.h"
#include "platform/ui/forms.h"
#include "platform/ui/std_ctrls.h"
#include "script/handles.h"
#include "script/script_calls.h"
#include "script/tcc_host.h"
#include "script/ui/control_factory.h"
#include "script/ui/gl_host.h"

namespace commwin {

namespace {

uint32_t ip_word(const std::string& text) {
  in_addr a{};
  return inet_pton(AF_INET, text.c_str(), &a) == 1 ? a.s_addr : 0;
}

class TccScriptHost : public ScriptHost {
 public:
  explicit TccScriptHost(Tmainfm& window) : tcc_(new script::Ttcc) {
    tcc_->InitScript();
    tcc_->OwnerWin = window.Id();
  }
  ~TccScriptHost() override { script::ReleaseScriptHost(tcc_); }

  script::Ttcc* Tcc() const { return script::HostAlive(tcc_) ? tcc_ : nullptr; }

  void Run(const std::string& source, bool toObject, const std::string& objectFile) override {
    if (auto* t = Tcc()) t->RunScript(source, toObject, objectFile);
  }
  bool PreProcess(const std::string& source, const std::string& in, std::string& out,
                  int& out_length) override {
    auto* t = Tcc();
    if (!t) return false;
    int32_t n = out_length;
    const bool ran = t->RunPreProcessScript(source, in.data(), int32_t(in.size()), out.data(), n);
    out_length = n;
    return ran;
  }
  void RecvSerialData(const std::string& b) override {
    if (auto* t = Tcc()) t->DoRecvSerialData(b.data(), int32_t(b.size()));
  }
  void CapSerialData(int com, int dir, const std::string& b) override {
    if (auto* t = Tcc()) t->DoCapSerialData(com, dir, b.data(), int32_t(b.size()));
  }
  void CapUdpData(const std::string& s, int sp, const std::string& d, int dp,
                  const std::string& b) override {
    if (auto* t = Tcc()) t->DoCapUdpData(ip_word(s), sp, ip_word(d), dp, b.data(), int32_t(b.size()));
  }
  void CapTcpData(const std::string& s, int sp, const std::string& d, int dp,
                  const std::string& b) override {
    if (auto* t = Tcc()) t->DoCapTcpData(ip_word(s), sp, ip_word(d), dp, b.data(), int32_t(b.size()));
  }
  void RecvUdpData(const std::string& l, int lp, const std::string& p, int pp,
                   const std::string& b) override {
    if (auto* t = Tcc()) t->DoRecvUdpData(ip_word(l), lp, ip_word(p), pp, b.data(), int32_t(b.size()));
  }
  void RecvTcpData(const std::string& l, int lp, const std::string& p, int pp,
                   const std::string& b) override {
    if (auto* t = Tcc()) t->DoRecvTcpData(ip_word(l), lp, ip_word(p), pp, b.data(), int32_t(b.size()));
  }
  void MainFormClose() override {
    if (auto* t = Tcc()) t->DoMainFormClose();
  }
  void OnTerminate() override {
    if (auto* t = Tcc()) t->DoOnTerminate();
  }
  void AnaProtocolData(const std::string& b) override {
    if (auto* t = Tcc()) t->DoAnaProtocolData(b.data(), int32_t(b.size()));
  }
  void CommWinDbClick() override {
    if (auto* t = Tcc()) t->DoCommWinDbClick();
  }
  void BeforeSend() override {
    if (auto* t = Tcc()) t->DoBeforeSend();
  }
  void AfterSend() override {
    if (auto* t = Tcc()) t->DoAfterSend();
  }
  void MenuItemClick(int idx) override {
    if (auto* t = Tcc()) t->DoMenuItemClick(idx);
  }
  void TreeNodeDbClick(uint32_t node) override {
    if (auto* t = Tcc()) t->DoTreeNodeDbClick(node);
  }
  void TreeNodeEdited(uint32_t node) override {
    if (auto* t = Tcc()) t->DoTreeNodeEdited(node);
  }
  void HexEditorChanged(plat::Control* editor) override {
    if (auto* t = Tcc()) t->DoHexEditorChanged(script::ui::HandleOf(editor));
  }
  void DropFile(plat::Control* target, const std::string& name) override {
    if (auto* t = Tcc()) t->DoDropFile(script::ui::HandleOf(target), name.c_str());
  }
  void DropFileFromTFtpServer(const std::string& name) override {
    if (auto* t = Tcc()) t->DoDropFileFromTFtpServer(name.c_str());
  }
  void DropFileToTFtpServer(const std::string& name) override {
    if (auto* t = Tcc()) t->DoDropFileToTFtpServer(name.c_str());
  }
  CodeRange Code() const override {
    auto* t = Tcc();
    if (!t || !t->CodeBlock) return {};
    return {reinterpret_cast<uintptr_t>(t->CodeBlock), size_t(t->CodeSize)};
  }
  void CloseForms() override {
    auto* t = Tcc();
    if (!t) return;
    for (int i = script::Ttcc::kFormSlots; i >= 1; --i) {
      const uint64_t id = t->Forms[size_t(i)];
      if (auto* f = dynamic_cast<plat::Form*>(plat::Component::FromId(id))) f->Close();
      if (!script::HostAlive(t)) return;
    }
  }

 private:
  script::Ttcc* tcc_;
};

Tmainfm* window_of(plat::Component* c) { return dynamic_cast<Tmainfm*>(c); }

class ScriptTreePart : public WindowPart {
 public:
  void Create(Tmainfm& w) override { w.SpeedButton6Click(); }
};

class WindowScriptCalls : public script::ScriptWindowCalls {
 public:
  void ShowMessage(const QString& text) override { plat::ShowMessage(text); }
  void AddOutputLine(plat::Component* window, const std::string& line) override {
    if (Tmainfm* w = window_of(window); w && w->mmoLuaOutput)
      w->mmoLuaOutput->Lines()->Add(plat::gbk_to_qstring(line));
  }
  plat::Component* ScriptOwnerWindow(uintptr_t address) override {
    if (FrameHost* frame = Services().frame) {
      if (Tmainfm* w = frame->ScriptOwnerWindow(address)) return w;
    }
    // A window outside a frame's table (no frame): the host's own window.
    if (script::Ttcc* h = script::HostOfAddress(address)) {
      Tmainfm* w = window_of(h->Owner());
      if (w && (TccOf(w->MainScript.get()) == h || TccOf(w->PreScript.get()) == h)) return w;
    }
    return nullptr;
  }
  script::Ttcc* MainHost(plat::Component* window) override {
    Tmainfm* w = window_of(window);
    return w ? TccOf(w->MainScript.get()) : nullptr;
  }
  script::Ttcc* PreHost(plat::Component* window) override {
    Tmainfm* w = window_of(window);
    return w ? TccOf(w->PreScript.get()) : nullptr;
  }
  void StopAfterFault(plat::Component* window, script::Ttcc* host) override {
    if (!window) return;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [id = window->Id(), serial = host->Serial] {
          Tmainfm* w = window_of(plat::Component::FromId(id));
          if (!w) return;
          auto is = [serial](const ScriptHost* h) {
            script::Ttcc* t = TccOf(h);
            return t && t->Serial == serial;
          };
          if (w->MainScript && is(w->MainScript.get())) {
            if (FrameHost* frame = Services().frame; frame && frame->StopScriptAfterFault(w)) return;
            w->MainScript->CloseForms();
            if (!plat::Component::Alive(id)) return;
            w->MainScript.reset();
          } else if (w->PreScript && is(w->PreScript.get())) {
            w->PreScript.reset();
          }
        },
        Qt::QueuedConnection);
  }
  plat::Component* UserGuiArea(plat::Component* window) override {
    Tmainfm* w = window_of(window);
    return w ? w->pnlUserGui0 : nullptr;
  }
  plat::Component* ExtensionArea(plat::Component* window) override {
    Tmainfm* w = window_of(window);
    return w ? w->panel7 : nullptr;
  }
  void ShowUserGuiPage(plat::Component* window) override {
    if (Tmainfm* w = window_of(window)) w->ShowUserGuiPage();
  }
  void ShowExtensionPlaceholder(plat::Component* window, bool show) override {
    if (Tmainfm* w = window_of(window); w && w->label7) w->label7->SetVisible(show);
  }
  void FeatureUnavailable(plat::Component* window, const QString& feature) override {
    if (Tmainfm* w = window_of(window)) w->DisplayLine(NotAvailableText(feature));
  }
};

}  // namespace

script::Ttcc* TccOf(const ScriptHost* host) {
  auto* h = dynamic_cast<const TccScriptHost*>(host);
  return h ? h->Tcc() : nullptr;
}

void InstallScriptHost() {
  static WindowScriptCalls calls;
  script::SetWindowCalls(&calls);
  RegisterHostFunctions();
  script::ui::InstallGlHost();
  // The script tree is filled at its step of the window's creation.
  auto& parts = Services().parts;
  if (std::none_of(parts.begin(), parts.end(), [](const auto& p) { return p.name == "script tree"; }))
    parts.push_back({PartStep::ScriptTree, "script tree",
                                [](Tmainfm&) -> std::unique_ptr<WindowPart> {
                                  return std::make_unique<ScriptTreePart>();
                                }});
  Services().make_script_host = [](Tmainfm& window, bool) -> std::unique_ptr<ScriptHost> {
    return std::make_unique<TccScriptHost>(window);
  };
}

}  // namespace commwin
