#pragma once
// The serial port list of the port box: what a scan of the devices finds, the
// marks it leaves per port number, and the rows of the list.
#include <QString>
#include <array>
#include <string>
#include <vector>

class QComboBox;

namespace commwin {

constexpr int kPortListMax = 256;

// One device as the device scan sees it.
struct PortDevice {
  // Name properties, tried in this order for the device name.
  std::string friendly_name, description, class_name, class_guid;
  bool status_known = true;  // the device's status could be asked
  bool problem = false;      // the device has a problem
  int problem_number = 0;    // 22: disabled
};

// Marks of a scan, indexed by port number 1..256 (0 unused): present (1 or
// 0), state (0 working, 1 disabled, 2 another problem) and device name.
template <class T>
using PortArray = std::array<T, kPortListMax + 1>;

// The first non-empty name property, or "<Unknown Device>". Each property is
// held to 256 bytes.
QString DeviceName(const PortDevice& device);

// The port number after the first "(COM" of a name; 0 when there is none or
// it is not a number.
int ComNumberOfName(const QString& name);

// Applies one scan: the marks of every listed port are set from the devices
// (in their order); true when a port appeared or went, or a port's name or
// state changed.
bool ApplyPortScan(const std::vector<PortDevice>& devices, PortArray<int>& present,
                   PortArray<int>& state, PortArray<QString>& name);

// The rows of the list: present ports in ascending order, then every other
// number from 1 to 256.
struct PortRow {
  QString com_id, exist, comment;
};
std::vector<PortRow> BuildPortRows(const PortArray<int>& present, const PortArray<int>& state,
                                   const PortArray<QString>& name);

// The devices of this system's serial ports (the COM registry, udev-backed).
std::vector<PortDevice> SystemPortDevices();
// Ports of the system's serial-port map.
int SystemRegistryPortCount();

// Makes a combo box show three columns ("串口号", "存在", "说明"), and fills
// it with rows, keeping its text.
void SetupPortListView(QComboBox* box);
void FillPortListView(QComboBox* box, const std::vector<PortRow>& rows);

}  // namespace commwin
