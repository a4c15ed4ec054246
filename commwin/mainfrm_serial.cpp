// The serial page: the port list, opening and closing the port with its
// number, baud rate, parity, data and stop bits, and the modem lines.
#include <QComboBox>
#include <QFontMetrics>
#include <QLineEdit>
#include <QStringList>
#include <algorithm>

#include "commwin/daily_record.h"
#include "commwin/mainfrm.h"
#include "commwin/port_list.h"
#include "commwin/str_convert.h"
#include "platform/base/exception.h"
#include "platform/serial/com_registry.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/ext_ctrls.h"
#include "platform/ui/std_ctrls.h"
#include "platform/text/gbk_qt.h"
#include "ports/link_port.h"

namespace commwin {
namespace {

using plat::U;

const char* const kParityTexts[] = {"无", "奇", "偶", "标记", "空格"};

}  // namespace

bool Tmainfm::ScanPortDevices(bool all_classes) {
  // One device source serves both scans here: the COM registry (udev), read
  // afresh.
  (void)all_classes;
  plat::ComRegistry::instance().refresh();
  return ApplyPortScan(SystemPortDevices(), PortPresent, PortState, PortName);
}

int Tmainfm::CountRegistryPorts() const { return SystemRegistryPortCount(); }

void Tmainfm::RefreshPortList() {
  if (port_list_refreshing_) return;
  port_list_refreshing_ = true;
  struct Done {
    bool& flag;
    ~Done() { flag = false; }
  } done{port_list_refreshing_};
  const PortArray<int> kept = PortPresent;
  if (!ScanPortDevices(false) && PortListOpen) return;
  int present = 0;
  for (size_t n = 1; n <= size_t(kPortListMax); ++n) present += PortPresent[n] ? 1 : 0;
  if (present != CountRegistryPorts()) {
    PortPresent = kept;
    if (!ScanPortDevices(true) && PortListOpen) return;
  }
  PortListRows = BuildPortRows(PortPresent, PortState, PortName);
  PortListOpen = true;
  BindPortList();
}

void Tmainfm::BindPortList() {
  // Rebinding the list keeps the text and is no change of the port.
  const bool was = suppress_com_change_;
  suppress_com_change_ = true;
  const QString text = cbComnum->Text();
  QStringList items;
  for (const PortRow& r : PortListRows) items << r.com_id;
  cbComnum->Items()->Assign(items);
  FillPortListView(cbComnum->View(), PortListRows);
  cbComnum->SetText(text);
  suppress_com_change_ = was;
  UpdateSerialControls();
}

void Tmainfm::cbComnumMouseDown() {
  RefreshPortList();
  const QFontMetrics fm(cbComnum->View()->font());
  int widest = 0;
  for (size_t n = 1; n <= size_t(kPortListMax); ++n)
    if (PortPresent[n]) widest = std::max(widest, fm.horizontalAdvance(PortName[n]));
  cbComnum->SetDropDownWidth(widest + 118);
  cbComnum->View()->update();
}

void Tmainfm::UpdateSerialControls() {
  if (!lblComName) return;
  const QString t = cbComnum->Text().trimmed();
  bool ok = false;
  const int n = t.mid(3).toInt(&ok);
  const QString name = ok && n >= 1 && n <= plat::kMaxComNumber && PortPresent[size_t(n)]
                           ? PortName[size_t(n)]
                           : U("-");
  const bool changed = lblComName->Caption() != name;
  lblComName->SetCaption(name);
  lblComName->SetHint(name);
  // The device name is shown whole: the page makes room for it.
  if (changed) FitParamStrip();
}

void Tmainfm::CheckSerialNumbers() const {
  CheckedNumber(cbComnum->Text(), kComPortField);
  CheckedNumber(cbComBaud->Text(), kBaudField);
}

bool Tmainfm::PortOpenRoutine() {
  const int number = CheckedNumber(cbComnum->Text(), kComPortField);
  const int baud = CheckedNumber(cbComBaud->Text(), kBaudField);
  ports::TParity parity = ports::pNone;
  const QString p = cbComparity->Text();
  bool known = false;
  for (int i = 0; i < 5; ++i) {
    if (p == U(kParityTexts[i])) {
      parity = ports::TParity(i);
      known = true;
    }
  }
  if (!known) plat::ShowMessage(U("奇偶校验设置错误!"));
  try {
    com1->SetComNumber(number);
    com1->SetBaud(uint32_t(baud));
    com1->SetParity(parity);
    com1->SetDataBits(cbComDataBits->Text().toInt());
    com1->SetStopBits(cbComStopBits->Text().toInt());
    if (!com1->Open()) com1->SetOpen(true);
  } catch (const std::exception&) {
    return false;
  }
  return com1->Open();
}

void Tmainfm::btnOpenClick() {
  bool opened = false;
  try {
    opened = PortOpenRoutine();
  } catch (const std::exception& e) {
    // A port or baud text that is not a number: nothing is opened.
    ShowSendError(e);
    return;
  }
  if (!opened) {
    plat::ShowMessage(U("打开串口失败，串口已被打开或没有该设备!"));
    return;
  }
  shpSerial->SetBrushColor(plat::clLime);
  lblComnum->SetColor(plat::clLime);
  lblComnum->SetTransparent(false);
  cxBtnOpenSerial->SetEnabled(false);
  cxBtnCloseSerial->SetEnabled(true);
  ProxyOpenButtons(true);
  com1->SetRTS(cxCbRts->Checked());
  com1->SetDTR(cxCbDTR->Checked());
  com1->LoopbackMode = cbLoopback->Checked();
  ArmLineErrorTrigger();
  ZmodemSerialOpened(true);
  AppendRecordText(SerialOpenLineText(cbComnum->Text().toStdString(),
                                      cbComBaud->Text().toStdString()));
}

void Tmainfm::ArmLineErrorTrigger() {
  // Line errors and a failed device (an adapter pulled out) are reported by an
  // armed line-error trigger only.
  try {
    if (line_error_trigger_ <= 0) line_error_trigger_ = com1->CreateStatusTrigger(2);
    if (line_error_trigger_ > 0) com1->ArmStatusTrigger(uint16_t(line_error_trigger_), 0x0F, true);
  } catch (const std::exception&) {
    line_error_trigger_ = 0;
  }
}

void Tmainfm::cxBtnCloseSerialClick() {
  if (!com1->Open()) return;
  cxBtnOpenSerial->SetEnabled(true);
  cxBtnCloseSerial->SetEnabled(false);
  ProxyOpenButtons(false);
  line_error_trigger_ = 0;
  ZmodemSerialOpened(false);
  try {
    com1->SetOpen(false);
  } catch (const std::exception& e) {
    ShowSendError(e);
  }
  lblComnum->SetColor(plat::clBtnFace);
  shpSerial->SetBrushColor(plat::clBtnFace);
  AppendRecordText(SerialCloseLineText());
}

void Tmainfm::ComSettingChanged() {
  if (suppress_com_change_ || !com1->Open()) return;
  // A number that is not valid leaves the open port as it is.
  try {
    CheckSerialNumbers();
  } catch (const std::exception& e) {
    ShowSendError(e);
    // The boxes show what the open port still uses.
    suppress_com_change_ = true;
    if (!IsValidNumber(cbComnum->Text(), kComPortField))
      cbComnum->SetText(QStringLiteral("COM%1").arg(com1->ComNumber()));
    if (!IsValidNumber(cbComBaud->Text(), kBaudField))
      cbComBaud->SetText(QString::number(com1->Baud()));
    suppress_com_change_ = false;
    return;
  }
  cxBtnCloseSerialClick();
  btnOpenClick();
}

void Tmainfm::cbComnumChange() {
  UpdateSerialControls();
  ComSettingChanged();
}

void Tmainfm::cbComBaudChange() { ComSettingChanged(); }

void Tmainfm::ApplyWhenEditDone(plat::ComboBox* box, void (Tmainfm::*apply)()) {
  QLineEdit* edit = box->View()->lineEdit();
  box->OnChange = [this, box, apply](plat::Component*) {
    // Typing only marks the box; a text set by the program applies at once.
    if (std::find(edits_pending_.begin(), edits_pending_.end(), box) == edits_pending_.end())
      (this->*apply)();
  };
  if (!edit) return;
  auto done = [this, box, apply] {
    auto at = std::find(edits_pending_.begin(), edits_pending_.end(), box);
    if (at == edits_pending_.end()) return;
    edits_pending_.erase(at);
    (this->*apply)();
  };
  QObject::connect(edit, &QLineEdit::textEdited, edit, [this, box] {
    if (std::find(edits_pending_.begin(), edits_pending_.end(), box) == edits_pending_.end())
      edits_pending_.push_back(box);
  });
  QObject::connect(edit, &QLineEdit::editingFinished, edit, done);
  QObject::connect(box->View(), &QComboBox::activated, edit, done);
}
void Tmainfm::cbComparityChange() { ComSettingChanged(); }

void Tmainfm::cxCbRtsClick() {
  if (com1->Open()) com1->SetRTS(cxCbRts->Checked());
}

void Tmainfm::cxCbDTRClick() {
  if (com1->Open()) com1->SetDTR(cxCbDTR->Checked());
}

void Tmainfm::ReopenPort() {
  if (!com1->Open()) return;
  try {
    com1->SetOpen(false);
    com1->SetOpen(true);
  } catch (const std::exception& e) {
    ShowSendError(e);
  }
}

int Tmainfm::SetParityIndex(int value) {
  if (!cxRbSerial->Checked() || value < 0 || value > 4) return 0;
  try {
    com1->SetParity(ports::TParity(value));
  } catch (const std::exception&) {
    return 0;
  }
  suppress_com_change_ = true;
  cbComparity->SetText(U(kParityTexts[value]));
  suppress_com_change_ = false;
  if (value == 3) cbComparityChange();
  return 1;
}

}  // namespace commwin
