#include "zmodem/ui/link_p_stat.h"

#include <cstdio>
#include <string>

#include "platform/base/component.h"
#include "platform/text/gbk_qt.h"
#include "platform/ui/std_ctrls.h"
#include "zmodem/link_protocol.h"

namespace zmodem {

namespace {

constexpr int kPanelWidth = 449;
constexpr int kRowHeight = 17;

struct Field {
  const char* caption;
  const char* initial;
  plat::Label* TStandardDisplay::*value;
};

// The fields of panels 1 to 5, two to a row.
const std::vector<std::vector<Field>>& PanelFields() {
  using D = TStandardDisplay;
  static const std::vector<std::vector<Field>> panels = {
      {{"Protocol:", "NoProtocol", &D::psProtocol},
       {"Block check:", "NoBlockCheck", &D::psBlockCheck},
       {"File name:", "NoName", &D::psFileName},
       {"File size:", "999,999,999,999", &D::psFileSize},
       {"Block size:", "1024", &D::psBlockSize},
       {"Total Blocks:", "999,999,999,999", &D::psTotalBlocks}},
      {{"Bytes transferred:", "", &D::psBytesTransferred},
       {"Bytes remaining:", "", &D::psBytesRemaining},
       {"Blocks transferred:", "", &D::psBlocksTransferred},
       {"Blocks remaining:", "", &D::psBlocksRemaining},
       {"Block errors:", "999,999", &D::psBlockErrors},
       {"Total errors:", "999,999", &D::psTotalErrors}},
      {{"Estimated time:", "9999:99", &D::psEstimatedTime},
       {"Elapsed time:", "9999:99", &D::psElapsedTime},
       {"Remaining time:", "9999:99", &D::psRemainingTime}},
      {{"Throughput:", "99999 CPS", &D::psThroughput},
       {"Efficiency:", "100 %", &D::psEfficiency},
       {"Kermit windows:", "99/99", &D::psKermitWindows}},
      {{"Status:", "OK", &D::psStatusMsg}},
  };
  return panels;
}

plat::Label* MakeLabel(plat::Component* owner, plat::Control* parent, int left, int top,
                       const char* text) {
  auto* l = new plat::Label(owner);
  l->SetParent(parent);
  l->SetLeft(left);
  l->SetTop(top);
  l->SetCaption(plat::U(text));
  return l;
}

QString Num(int64_t v) { return QString::number(v); }

QString Formatted(const char* format, double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, format, v);
  return QString::fromLatin1(buf);
}

const char* ProtocolName(int type) {
  static const char* const names[] = {"None",   "Xmodem",  "XmodemCRC", "Xmodem1K", "Xmodem1KG",
                                      "Ymodem", "YmodemG", "Zmodem",    "Kermit",   "Ascii"};
  return type >= 0 && type <= 9 ? names[type] : "None";
}

const char* BlockCheckName(int method) {
  switch (method) {
    case 1: return "Checksum";
    case 2: return "Checksum2";
    case 3: return "Crc16";
    case 4: return "Crc32";
    case 5: return "CrcKermit";
    default: return "No check";
  }
}

}  // namespace

QString StatusTimeText(int64_t seconds) {
  const QString t = QString::number(seconds / 60) + QLatin1Char(':') +
                    QString::number(seconds % 60).rightJustified(2, QLatin1Char('0'));
  return t.rightJustified(6, QLatin1Char(' '));
}

// ---------------------------------------------------------------- window

TStandardDisplay::TStandardDisplay(plat::Component* owner) : Form(owner) {
  SetCaption(plat::U("Protocol Status"));
  SetBorderStyle(plat::bsDialog);
  int top = 4;
  const auto& fields = PanelFields();
  for (size_t i = 0; i < 6; ++i) {
    const int rows = i < fields.size() ? int(fields[i].size() + 1) / 2 : 1;
    const int height = i < fields.size() ? rows * kRowHeight + 8 : 34;
    auto* panel = new plat::Panel(this);
    panel->SetParent(this);
    panel->SetBevelOuter(plat::bvLowered);
    panel->SetCaption(QString());
    panel->SetBounds(4, top, kPanelWidth, height);
    Panels[i] = panel;
    if (i < fields.size()) {
      for (size_t k = 0; k < fields[i].size(); ++k) {
        const Field& f = fields[i][k];
        const int x = (k % 2) ? 236 : 8;
        const int y = 5 + int(k / 2) * kRowHeight;
        MakeLabel(this, panel, x, y, f.caption);
        this->*(f.value) = MakeLabel(this, panel, x + 120, y, f.initial);
      }
    } else {
      MakeLabel(this, panel, 8, 10, "Progress:");
      Meter = new TLinkMeter(this);
      Meter->SetParent(panel);
      Meter->SetBounds(64, 7, 377, 20);
      Meter->SetPosition(0);
      Meter->SetStep(10);
    }
    top += height + 4;
  }
  psCancel = new plat::Button(this);
  psCancel->SetParent(this);
  psCancel->SetCaption(plat::U("Cancel"));
  psCancel->SetBounds(4 + (kPanelWidth - 75) / 2, top, 75, 25);
  psCancel->OnClick = [this](plat::Component*) { CancelClick(); };
  SetClientWidth(kPanelWidth + 8);
  SetClientHeight(top + 25 + 6);
}

TLinkCustomProtocol* TStandardDisplay::Protocol() const {
  if (!protocol_ || plat::Component::FromId(protocol_id_) != protocol_) return nullptr;
  return protocol_;
}

void TStandardDisplay::SetProtocol(TLinkCustomProtocol* protocol) {
  protocol_ = protocol;
  protocol_id_ = protocol ? protocol->Id() : 0;
}

void TStandardDisplay::UpdateValues(TLinkCustomProtocol* p) {
  if (!p) return;
  psProtocol->SetCaption(plat::U(ProtocolName(int(p->ProtocolType()))));
  psBlockCheck->SetCaption(plat::U(BlockCheckName(int(p->BlockCheckMethod()))));

  const std::string& path = p->FileName();
  const size_t slash = path.find_last_of('/');
  QString name = QString::fromStdString(slash == std::string::npos ? path : path.substr(slash + 1));
  if (name.size() > 18) name = name.left(18) + QStringLiteral("...");
  psFileName->SetCaption(name);

  // A block size of 0 counts no blocks.
  const int64_t size = p->FileSize();
  const int64_t block = p->BlockLength();
  const int64_t sent = p->BytesTransferred();
  const int64_t remaining = p->BytesRemaining();
  psFileSize->SetCaption(Num(size));
  psBlockSize->SetCaption(Num(block));
  psTotalBlocks->SetCaption(Num(block ? size / block : 0));
  psBytesTransferred->SetCaption(Num(sent));
  psBytesRemaining->SetCaption(Num(remaining));
  psBlocksTransferred->SetCaption(Num(block ? sent / block : 0));
  psBlocksRemaining->SetCaption(Num(block ? (remaining + block - 1) / block : 0));
  psBlockErrors->SetCaption(Num(p->BlockErrors()));
  psTotalErrors->SetCaption(Num(p->TotalErrors()));

  const int64_t ticks = p->ElapsedTicks();
  psEstimatedTime->SetCaption(StatusTimeText(p->EstimateTransferSecs(size)));
  psElapsedTime->SetCaption(StatusTimeText((ticks + 9) * 92 / 1675));
  psRemainingTime->SetCaption(StatusTimeText(p->EstimateTransferSecs(remaining)));

  const double throughput =
      ticks > 0 ? double(sent - p->InitialPosition()) / (double(ticks) / 18.2) : 0.0;
  psThroughput->SetCaption(Formatted("%5.0f CPS", throughput));
  const uint32_t line = p->ActualBPS();
  const double efficiency =
      line / 10 != 0 ? throughput / double(line / 10) * 100.0 : 0.0;
  psEfficiency->SetCaption(Formatted("%3.0f", efficiency) + QLatin1Char('%'));
  psKermitWindows->SetCaption(QStringLiteral("0"));
  psStatusMsg->SetCaption(QString::fromStdString(p->StatusMsg(p->ProtocolStatus())));

  Meter->SetMin(0);
  Meter->SetMax(100);
  Meter->SetPosition(size != 0 ? int(double(sent) * 100.0 / double(size) + 0.5) : 0);
}

void TStandardDisplay::CancelClick() {
  if (TLinkCustomProtocol* p = Protocol()) p->AbortTransfer();
}

// ---------------------------------------------------------------- component

TLinkProtocolStatus::TLinkProtocolStatus(plat::Component* owner) : TLinkAbstractStatus(owner) {
  CreateDisplay();
  SetPosition(int(display_->Position()));
  SetVisible(display_->Visible());
  SetCaption(display_->Caption().toStdString());
  SetCaption("Protocol Status");
}

TLinkProtocolStatus::~TLinkProtocolStatus() { DestroyDisplay(); }

void TLinkProtocolStatus::CreateDisplay() {
  display_ = std::make_unique<TStandardDisplay>();
  display_->SetProtocol(Protocol());
  display_->SetCaption(QString::fromStdString(Caption()));
}

void TLinkProtocolStatus::DestroyDisplay() { display_.reset(); }

void TLinkProtocolStatus::ApplyPosition() {
  if (display_) display_->SetPosition(plat::TPosition(Position()));
}

void TLinkProtocolStatus::ApplyVisible() {
  if (display_) display_->SetVisible(Visible());
}

void TLinkProtocolStatus::ApplyCaption() {
  if (display_) display_->SetCaption(QString::fromStdString(Caption()));
}

void TLinkProtocolStatus::UpdateDisplay(bool first, bool last) {
  if (!display_) return;
  if (last) {
    SetVisible(false);
    return;
  }
  if (first) {
    display_->SetProtocol(Protocol());
    SetVisible(true);
  }
  display_->UpdateValues(Protocol());
  display_->Repaint();
}

}  // namespace zmodem
