#pragma once
// The status window of a transfer: protocol, file, sizes, blocks, errors,
// times, throughput, efficiency, status message, a meter and Cancel.
// TLinkProtocolStatus is the status component that shows it: at the first
// report of a transfer it shows the window, at the last it hides it, and it
// refreshes the values for every report between.
#include <QString>
#include <cstdint>
#include <memory>

#include "platform/ui/forms.h"
#include "zmodem/link_abstract_status.h"
#include "zmodem/ui/link_meter.h"

namespace plat {
class Button;
class Label;
class Panel;
}  // namespace plat

namespace zmodem {

class TLinkCustomProtocol;

// Seconds as minutes ":" two-digit seconds, blanks in front to 6 characters.
QString StatusTimeText(int64_t seconds);

class TStandardDisplay : public plat::Form {
 public:
  explicit TStandardDisplay(plat::Component* owner = nullptr);

  TLinkCustomProtocol* Protocol() const;
  void SetProtocol(TLinkCustomProtocol* protocol);
  // Shows the values of the protocol component.
  void UpdateValues(TLinkCustomProtocol* protocol);
  // Cancels the protocol's running transfer.
  void CancelClick();

  plat::Panel* Panels[6] = {};
  plat::Label *psProtocol = nullptr, *psBlockCheck = nullptr, *psFileName = nullptr,
              *psFileSize = nullptr, *psBlockSize = nullptr, *psTotalBlocks = nullptr,
              *psBytesTransferred = nullptr, *psBytesRemaining = nullptr,
              *psBlocksTransferred = nullptr, *psBlocksRemaining = nullptr,
              *psBlockErrors = nullptr, *psTotalErrors = nullptr, *psEstimatedTime = nullptr,
              *psElapsedTime = nullptr, *psRemainingTime = nullptr, *psThroughput = nullptr,
              *psEfficiency = nullptr, *psKermitWindows = nullptr, *psStatusMsg = nullptr;
  TLinkMeter* Meter = nullptr;
  plat::Button* psCancel = nullptr;

 protected:
  const char* DefaultClassName() const override { return "TStandardDisplay"; }

 private:
  TLinkCustomProtocol* protocol_ = nullptr;
  uint64_t protocol_id_ = 0;
};

class TLinkProtocolStatus : public TLinkAbstractStatus {
 public:
  explicit TLinkProtocolStatus(plat::Component* owner = nullptr);
  ~TLinkProtocolStatus() override;

  TStandardDisplay* DisplayForm() const { return display_.get(); }
  void UpdateDisplay(bool first, bool last) override;

 protected:
  const char* DefaultClassName() const override { return "TLinkProtocolStatus"; }
  void CreateDisplay() override;
  void DestroyDisplay() override;
  void ApplyPosition() override;
  void ApplyVisible() override;
  void ApplyCaption() override;

 private:
  std::unique_ptr<TStandardDisplay> display_;
};

}  // namespace zmodem
