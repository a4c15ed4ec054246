#pragma once
// COM numbers for serial devices.
//
//  - /dev/ttyS<k> is COM<k+1> (placeholder 8250 ports without hardware are not
//    listed as present).
//  - Every other serial tty (ttyUSB, ttyACM, ...) gets the lowest free number
//    from 3 up, remembered by its stable id (/dev/serial/by-id/..., else
//    /dev/serial/by-path/..., else the device path) in AppDir()/comports.ini:
//        [Ports]
//        COM3=/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A9XYZ-if00-port0
//    A user may edit the file; a value may also be a plain device path. Numbers
//    in the file stay reserved while their device is absent.
//  - TALVERO_COM<n>=<path> in the environment overrides an entry (read at every
//    lookup).
//
// Enumeration is libudev (subsystem "tty" with a parent device); the numbering
// itself is apply_devices(), which takes a plain device list. A hot-plug monitor
// refreshes the table and calls the listeners (on the thread that serves it: the
// main thread with enable_hotplug()). All members are thread-safe.
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace plat {

constexpr int kMaxComNumber = 256;

// One serial device as enumeration finds it.
struct SerialDeviceEntry {
  std::string path;       // /dev/ttyUSB0
  std::string stable_id;  // by-id or by-path link; empty when there is none
  std::string model;      // udev ID_MODEL_FROM_DATABASE, ID_MODEL or ID_SERIAL (may be empty)
  std::string driver;     // kernel driver of the parent (ftdi_sio, cdc_acm, serial8250, ...)
};

// One COM number as the port list and the port picker show it.
struct ComPortInfo {
  int number = 0;              // 1..256
  std::string name;            // "USB Serial (COM3)", "Communications Port (COM1)", ...
  std::string path;            // device path ("" when absent and only remembered)
  std::string stable_id;       // remembered id (comports.ini value), or the path
  bool present = false;        // the device exists now
  int state = 0;               // 0 working (Linux has no disabled or failed state)
  bool from_environment = false;  // TALVERO_COM<n>
};

class ComRegistry {
 public:
  // The process-wide registry (first use enumerates the devices).
  static ComRegistry& instance();

  // An empty registry: nothing enumerated until refresh() or apply_devices().
  ComRegistry();
  ~ComRegistry();
  ComRegistry(const ComRegistry&) = delete;
  ComRegistry& operator=(const ComRegistry&) = delete;

  // Enumerates with libudev and applies the result; true when the table changed.
  bool refresh();
  // Numbers the given devices (comports.ini is read, and rewritten when new
  // devices got numbers); true when the table changed. The pure numbering step,
  // used by refresh() and by tests with a made-up device list.
  bool apply_devices(const std::vector<SerialDeviceEntry>& devices);

  // Device path for COM<number>: TALVERO_COM<n> first, then the table (one
  // refresh when the number is unknown and the table came from udev); "" when
  // the number has no device.
  std::string device_path(int number);
  // COM number of a device path (or of a link to it), 0 when none.
  int number_for_path(const std::string& path);

  // Every known number (present devices, remembered ones, environment
  // overrides) in ascending order.
  std::vector<ComPortInfo> ports();
  // The port picker's list: the present ports in ascending order.
  std::vector<ComPortInfo> picker_list();

  // Listeners run after a refresh that changed the table.
  int add_listener(std::function<void()> fn);
  void remove_listener(int id);

  // Hot-plug: a udev monitor for tty devices. monitor_fd() is its descriptor
  // (-1 when udev is unavailable); when it is readable call
  // process_monitor_events(), which refreshes and calls listeners on a change.
  // enable_hotplug() does that on the Qt main thread with a QSocketNotifier.
  int monitor_fd();
  void process_monitor_events();
  void enable_hotplug();

  // Path of comports.ini (AppDir()/comports.ini).
  static std::string ini_path();
  // Friendly name of a device: model (underscores as blanks) or a name by
  // driver ("USB Serial", "USB Serial Device", "Communications Port") + " (COMn)".
  static std::string friendly_name(const SerialDeviceEntry& dev, int number);

 private:
  struct Impl;
  std::unique_ptr<Impl> d_;
};

// Enumerates serial ttys with libudev (subsystem tty with a parent device;
// virtual consoles and 8250 placeholders are skipped). Empty without udev.
std::vector<SerialDeviceEntry> enumerate_serial_devices();

}  // namespace plat
