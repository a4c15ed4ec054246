#include "ports/ui/link_sel_com.h"

#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>

#include "platform/serial/com_registry.h"
#include "platform/serial/serial_device.h"

namespace ports {

TComSelectForm::TComSelectForm(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("Select Port"));
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                 Qt::WindowCloseButtonHint);
  setFixedSize(220, 131);
  Label1 = new QLabel(QStringLiteral("The configured serial port is not valid."), this);
  Label1->setGeometry(8, 8, 204, 16);
  Label2 = new QLabel(QStringLiteral("Please choose another port."), this);
  Label2->setGeometry(8, 28, 204, 16);
  PortsComboBox = new QComboBox(this);
  PortsComboBox->setGeometry(8, 52, 204, 24);
  OkBtn = new QPushButton(QStringLiteral("OK"), this);
  OkBtn->setGeometry(40, 96, 70, 25);
  OkBtn->setDefault(true);
  CancelBtn = new QPushButton(QStringLiteral("Cancel"), this);
  CancelBtn->setGeometry(118, 96, 70, 25);
  connect(OkBtn, &QPushButton::clicked, this, &QDialog::accept);
  connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    QRect r = screen->availableGeometry();
    move(r.center() - rect().center());
  }
  FormCreate();
}

void TComSelectForm::FormCreate() {
  PortsComboBox->clear();
  for (const plat::ComPortInfo& info : plat::ComRegistry::instance().picker_list()) {
    int r = plat::SerialDevice::probe(info.number);
    if (r == 0 || r == -plat::kSerialErrAccessDenied)
      PortsComboBox->addItem(QStringLiteral("COM%1").arg(info.number), info.number);
  }
  if (PortsComboBox->count() > 0) PortsComboBox->setCurrentIndex(0);
}

int TComSelectForm::SelectedComNumber() const {
  if (PortsComboBox->currentIndex() < 0) return 0;
  // The entry's text from its fourth character on.
  return PortsComboBox->currentText().mid(3).toInt();
}

std::vector<int> TComSelectForm::ListedPorts() const {
  std::vector<int> out;
  for (int i = 0; i < PortsComboBox->count(); ++i) out.push_back(PortsComboBox->itemText(i).mid(3).toInt());
  return out;
}

int TComSelectForm::ChoosePort(QWidget* parent) {
  TComSelectForm form(parent);
  if (form.exec() != QDialog::Accepted) return 0;
  return form.SelectedComNumber();
}

}  // namespace ports
