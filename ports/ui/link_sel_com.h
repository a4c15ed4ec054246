#pragma once
// The port picker: a small dialog listing the serial ports that can be opened
// or are in use, shown when a port without a number is opened.
#include <QDialog>
#include <vector>

class QComboBox;
class QLabel;
class QPushButton;

namespace ports {

class TComSelectForm : public QDialog {
 public:
  explicit TComSelectForm(QWidget* parent = nullptr);

  // Fills the list: every port of the registry that opens or exists but is in use.
  void FormCreate();
  // The chosen port number; 0 when the list is empty.
  int SelectedComNumber() const;
  // The numbers in the list, in order.
  std::vector<int> ListedPorts() const;

  // Shows the picker modally; the chosen number, or 0 for Cancel or an empty list.
  static int ChoosePort(QWidget* parent = nullptr);

  QLabel* Label1;
  QLabel* Label2;
  QComboBox* PortsComboBox;
  QPushButton* OkBtn;
  QPushButton* CancelBtn;
};

}  // namespace ports
