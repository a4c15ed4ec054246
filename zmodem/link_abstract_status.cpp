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

void TLinkAbstractStatus::SetPosition(int v) {
  position_ = v;
  ApplyPosition();
}

void TLinkAbstractStatus::SetCtl3D(bool v) { ctl3d_ = v; }

void TLinkAbstractStatus::SetVisible(bool v) {
  visible_ = v;
  ApplyVisible();
}

void TLinkAbstractStatus::SetCaption(const std::string& v) {
  caption_ = v;
  ApplyCaption();
}

}  // namespace zmodem
