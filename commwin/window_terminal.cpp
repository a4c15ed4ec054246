#include "commwin/window_terminal.h"

#include "commwin/mainfrm.h"
#include "platform/text/gbk_qt.h"
#include "platform/ui/control.h"
#include "platform/ui/term_canvas.h"
#include "terminal/ui/link_terminal.h"
#include "terminal/ui/vt100_emulator.h"

namespace commwin {
namespace {

class WindowTerminal : public TerminalPane {
 public:
  explicit WindowTerminal(Tmainfm& window) {
    emulator_ = std::make_unique<TLinkVT100Emulator>();
    emulator_->Name = "LinkVT100Emulator1";
    terminal_ = std::make_unique<TLinkTerminal>();
    terminal_->Name = "LinkTerminal1";
    terminal_->SetRows(64);
    terminal_->SetScrollbackRows(1000);
    terminal_->SetScrollback(true);
    terminal_->UseLazyDisplay = false;
    terminal_->SetLazyByteDelay(100);
    terminal_->SetCursorType(ctUnderline);
    terminal_->AutoCopy = false;
    terminal_->SetColor(0);
    // "宋体", GB2312, height -23 pixels, fixed pitch, silver.
    QFont font(plat::U("宋体"));
    font.setPixelSize(23);
    font.setFixedPitch(true);
    terminal_->SetFont(font);
    terminal_->SetFontColor(0xC0C0C0);
    emulator_->DisplayUpperASCII = true;
    terminal_->SetEmulator(emulator_.get());
    view_ = new plat::WidgetControl(&window, terminal_->Widget());
    view_->Name = "LinkTerminal1";
    view_id_ = view_->Id();
  }
  ~WindowTerminal() override {
    // The terminal goes first: it frees its widget, which takes the control
    // around it along.
    terminal_.reset();
    emulator_.reset();
  }

  plat::Control* View() override {
    return plat::Component::Alive(view_id_) ? view_ : nullptr;
  }
  void Clear() override { terminal_->ClearScreen(); }
  void WriteBytes(const std::string& bytes) override { terminal_->WriteText(bytes); }
  void RedrawAll() override {
    const int rows = terminal_->Rows();
    terminal_->SetRows(rows + 1);
    terminal_->SetRows(rows);
  }
  TLinkTerminal* Control() const { return terminal_.get(); }
  std::string SelectionText() const override { return terminal_->GetSelectionText(); }
  bool BindPort(ports::TLinkCustomComPort* port) override {
    if (terminal_->ComPort() != port) terminal_->SetComPort(port);
    return true;
  }

 private:
  std::unique_ptr<TLinkVT100Emulator> emulator_;
  std::unique_ptr<TLinkTerminal> terminal_;
  plat::Control* view_ = nullptr;
  uint64_t view_id_ = 0;
};

}  // namespace

TLinkTerminal* WindowTerminalControl(TerminalPane* pane) {
  auto* t = dynamic_cast<WindowTerminal*>(pane);
  return t ? t->Control() : nullptr;
}

std::unique_ptr<TerminalPane> MakeWindowTerminal(Tmainfm& window) {
  return std::make_unique<WindowTerminal>(window);
}

}  // namespace commwin
