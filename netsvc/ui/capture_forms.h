#pragma once
// The capture dialogs: the open dialog "打开监听" (source and parameters), the
// capturing window "抓包中..." (counters of a live capture and its stop
// button), and the remote-adapter, option and packet-field dialogs, which no
// control of this program opens. One instance of each for the process.
//
// The dialogs reach the communication windows through CaptureWindows, which
// the program registers at start-up.
#include <QString>
#include <array>
#include <cstdint>
#include <functional>

#include <pcap/pcap.h>

#include "platform/ui/forms.h"

namespace plat {
class Button;
class CheckBox;
class ComboBox;
class Edit;
class Label;
class ListBox;
class ListView;
class PageControl;
class Panel;
class SpeedButton;
class TabSheet;
class Timer;
}  // namespace plat

namespace netsvc {

class TSniffer;

// The communication windows as the capture dialogs see them.
class CaptureWindows {
 public:
  virtual ~CaptureWindows() = default;
  // The capture component of the active communication window; null for none.
  virtual TSniffer* ActiveSniffer() = 0;
  // Stops the capture of the window whose component id is given (the window
  // that started it); nothing when that window is gone.
  virtual void StopCapture(uint64_t window_id) = 0;
};
void SetCaptureWindows(CaptureWindows* windows);
CaptureWindows* GetCaptureWindows();

// The integer of an edit's text as the platform converts it (decimal, or
// hexadecimal after "$" or "0x"); false for anything else.
bool ParseInteger(const QString& text, int* value);

class TOpenForm : public plat::Form {
 public:
  explicit TOpenForm(plat::Component* owner = nullptr);

  // Shows the dialog modally on the given page (0 adapter, 2 file) with the
  // adapters of sniffer (the active window's when null); the modal result.
  int Execute(int page, TSniffer* sniffer = nullptr);
  // The steps of the showing (Execute runs them before the dialog appears).
  void LoadControls(TSniffer* sniffer);
  void UpdateControls();
  // "确定": stores and saves the settings; false (nothing stored) when a
  // number is not valid, after its error was shown.
  bool StoreSettings();
  void sbtFileNameClick();

  plat::PageControl* pcOpen = nullptr;
  plat::TabSheet *tsAdapter = nullptr, *tsRemote = nullptr, *tsFile = nullptr;
  plat::ComboBox* cbxAdapter = nullptr;
  plat::Edit *edHost = nullptr, *edUserName = nullptr, *edPassword = nullptr;
  plat::Edit* edFileName = nullptr;
  plat::SpeedButton* sbtFileName = nullptr;
  plat::ComboBox* cbxFilter = nullptr;
  plat::Edit *edFlags = nullptr, *edReadTimeout = nullptr, *edSnapLen = nullptr;
  plat::CheckBox* chkThreadSafe = nullptr;
  plat::Button *btnOK = nullptr, *btnCancel = nullptr;
};

class TCapturingForm : public plat::Form {
 public:
  enum Counter { cETH, cIP, cARP, cICMP, cTCP, cUDP, cTCPData, cUDPData, kCounters };

  explicit TCapturingForm(plat::Component* owner = nullptr);

  void ResetCounters();
  void ShowCounters();
  void CountPacket(const pcap_pkthdr* header, const uint8_t* frame);
  uint32_t Count(Counter c) const { return counters_[c]; }
  // Shown topmost for the capture of the window with this component id;
  // "停止" stops that window's capture.
  void ShowFor(uint64_t window_id);
  uint64_t CaptureOwner() const { return owner_id_; }
  void btnStopClick();

  std::array<plat::Label*, kCounters> Labels{};
  plat::Label *lblETH = nullptr, *lblIP = nullptr, *lblARP = nullptr, *lblICMP = nullptr,
              *lblTCP = nullptr, *lblUDP = nullptr, *lblTCPData = nullptr, *lblUDPData = nullptr;
  plat::Button* btnStop = nullptr;
  plat::Timer* tmrView = nullptr;

 private:
  std::array<uint32_t, kCounters> counters_{};
  uint64_t owner_id_ = 0;
};

class TRemoteAdapterForm : public plat::Form {
 public:
  explicit TRemoteAdapterForm(plat::Component* owner = nullptr);
  plat::ListBox* lbRemoteAdapter = nullptr;
  plat::Button* btnOK = nullptr;
  plat::CheckBox* chkDontShowJustOne = nullptr;
};

class TOptionForm : public plat::Form {
 public:
  explicit TOptionForm(plat::Component* owner = nullptr);
  plat::Edit *edTCPDataOffset = nullptr, *edUDPDataOffset = nullptr;
  plat::Button *btnOK = nullptr, *btnCancel = nullptr;
};

class TPacketFieldForm : public plat::Form {
 public:
  explicit TPacketFieldForm(plat::Component* owner = nullptr);
  plat::Button *btnOK = nullptr, *btnCancel = nullptr;
  plat::Panel* pnlMain = nullptr;
  plat::ListView* ListView = nullptr;  // the list view it edits
};

// The process' instances; null until created.
extern TOpenForm* OpenForm;
extern TCapturingForm* CapturingForm;
extern TRemoteAdapterForm* RemoteAdapterForm;
extern TOptionForm* OptionForm;
extern TPacketFieldForm* PacketFieldForm;
// Each creates its instance when missing and returns it.
TCapturingForm* CreateCapturingForm();
TRemoteAdapterForm* CreateRemoteAdapterForm();
TOpenForm* CreateOpenForm();
TOptionForm* CreateOptionForm();
TPacketFieldForm* CreatePacketFieldForm();
// Frees the five (end of the program).
void FreeCaptureDialogs();

}  // namespace netsvc
