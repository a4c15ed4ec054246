#pragma once
// The status component a transfer component reports to. The status window
// derives from it and shows the reports; the transfer component calls
// UpdateDisplay for each of them on the main thread. Position, Ctl3D, Visible
// and Caption are stored here and applied to the window of a derived kind
// when it has one.
#include <cstdint>
#include <string>

#include "ports/link_port.h"

namespace zmodem {

class TLinkCustomProtocol;

class TLinkAbstractStatus : public ports::TLinkBaseComponent {
 public:
  explicit TLinkAbstractStatus(plat::Component* owner = nullptr);
  ~TLinkAbstractStatus() override;

  // The transfer component shown (nullptr when none or when it is gone).
  TLinkCustomProtocol* Protocol() const;
  virtual void SetProtocol(TLinkCustomProtocol* protocol);
  // One status report: first shows, last hides, any other refreshes.
  virtual void UpdateDisplay(bool first, bool last) = 0;

  // The window's placement (a form position: 0 is "as designed").
  int Position() const { return position_; }
  void SetPosition(int v);
  // Stored only.
  bool Ctl3D() const { return ctl3d_; }
  void SetCtl3D(bool v);
  bool Visible() const { return visible_; }
  void SetVisible(bool v);
  const std::string& Caption() const { return caption_; }
  void SetCaption(const std::string& v);

 protected:
  // Make and free the window; nothing here.
  virtual void CreateDisplay() {}
  virtual void DestroyDisplay() {}
  // Give a stored value to the window; nothing here.
  virtual void ApplyPosition() {}
  virtual void ApplyVisible() {}
  virtual void ApplyCaption() {}

 private:
  TLinkCustomProtocol* protocol_ = nullptr;
  uint64_t protocol_id_ = 0;
  int position_ = 0;
  bool ctl3d_ = true;
  bool visible_ = false;
  std::string caption_ = "Protocol Status";
};

}  // namespace zmodem
