#include "zmodem/link_abstract_status.h"

#include "platform/base/component.h"
#include "zmodem/link_protocol.h"

namespace zmodem {

TLinkAbstractStatus::TLinkAbstractStatus(plat::Component* owner) : TLinkBaseComponent(owner) {}

TLinkAbstractStatus::~TLinkAbstractStatus() {
  if (TLinkCustomProtocol* p = Protocol())
    if (p->StatusDisplay() == this) p->SetStatusDisplay(nullptr);
}

TLinkCustomProtocol* TLinkAbstractStatus::Protocol() const {
  if (!protocol_ || plat::Component::FromId(protocol_id_) != protocol_) return nullptr;
  return protocol_;
}

void TLinkAbstractStatus::SetProtocol(TLinkCustomProtocol* protocol) {
  protocol_ = protocol;
  protocol_id_ = protocol ? protocol->Id() : 0;
}

}  // namespace zmodem
