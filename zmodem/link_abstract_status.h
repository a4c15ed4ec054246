#pragma once
// The status component a transfer component reports to. The status window
// derives from it and shows the reports; the transfer component calls
// UpdateDisplay for each of them on the main thread.
#include <cstdint>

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

 private:
  TLinkCustomProtocol* protocol_ = nullptr;
  uint64_t protocol_id_ = 0;
};

}  // namespace zmodem
