// COM numbering: ttyS defaults, numbers from 3 up remembered in comports.ini,
// user edits of the file and TALVERO_COM overrides.
#include "platform/serial/com_registry.h"

#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/files/ini.h"
#include "tests/support/scoped.h"

namespace {

using plat::ComPortInfo;
using plat::ComRegistry;
using plat::SerialDeviceEntry;

// Each test starts with no comports.ini in the temporary TALVERO_HOME.
class ComRegistryTest : public ::testing::Test {
 protected:
  void SetUp() override { std::remove(ComRegistry::ini_path().c_str()); }
  void TearDown() override { std::remove(ComRegistry::ini_path().c_str()); }

  static std::string saved(int n) {
    plat::IniFile ini(ComRegistry::ini_path());
    return ini.ReadString("Ports", "COM" + std::to_string(n));
  }
  static ComPortInfo port(ComRegistry& r, int n) {
    for (auto& p : r.ports())
      if (p.number == n) return p;
    return {};
  }
};

const SerialDeviceEntry kTtyS0{"/dev/ttyS0", "", "", "serial"};
const SerialDeviceEntry kTtyS3{"/dev/ttyS3", "", "", "serial"};
const SerialDeviceEntry kFtdi{"/dev/ttyUSB0", "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1-if00-port0",
                              "FT232R_USB_UART", "ftdi_sio"};
const SerialDeviceEntry kCh340{"/dev/ttyUSB1", "/dev/serial/by-path/pci-0000:00:14.0-usb-0:2:1.0-port0",
                               "", "ch341-uart"};
const SerialDeviceEntry kAcm{"/dev/ttyACM0", "/dev/serial/by-id/usb-Arduino_Uno_7543-if00", "",
                             "cdc_acm"};

TEST_F(ComRegistryTest, NumbersFromThreeUpAreRememberedAcrossRuns) {
  {
    ComRegistry r;
    EXPECT_TRUE(r.apply_devices({kFtdi, kTtyS0, kCh340}));
    EXPECT_EQ(r.device_path(1), "/dev/ttyS0");
    EXPECT_EQ(r.device_path(3), kFtdi.path);
    EXPECT_EQ(r.device_path(4), kCh340.path);
    EXPECT_EQ(r.device_path(2), "");
    EXPECT_EQ(saved(3), kFtdi.stable_id);
    EXPECT_EQ(saved(4), kCh340.stable_id);
    EXPECT_EQ(saved(1), "");  // ttyS numbers follow from the name alone
    EXPECT_FALSE(r.apply_devices({kFtdi, kTtyS0, kCh340}));  // nothing changed
  }
  // A later run: the FTDI adapter is absent and its number stays reserved; the
  // adapter now on ttyUSB0 is still the CH340 by its id; a new device gets 5.
  ComRegistry r;
  SerialDeviceEntry ch340_moved = kCh340;
  ch340_moved.path = "/dev/ttyUSB0";
  r.apply_devices({ch340_moved, kAcm});
  EXPECT_EQ(r.device_path(3), "");
  EXPECT_EQ(r.device_path(4), "/dev/ttyUSB0");
  EXPECT_EQ(r.device_path(5), kAcm.path);
  EXPECT_EQ(saved(5), kAcm.stable_id);
  ComPortInfo absent = port(r, 3);
  EXPECT_EQ(absent.number, 3);
  EXPECT_FALSE(absent.present);
  EXPECT_EQ(absent.stable_id, kFtdi.stable_id);
  // The picker lists only what is present, in ascending order.
  auto picks = r.picker_list();
  ASSERT_EQ(picks.size(), 2u);
  EXPECT_EQ(picks[0].number, 4);
  EXPECT_EQ(picks[1].number, 5);
  EXPECT_EQ(r.number_for_path(kAcm.path), 5);
  // It comes back under its old number.
  EXPECT_TRUE(r.apply_devices({ch340_moved, kAcm, kFtdi}));
  EXPECT_EQ(r.device_path(3), kFtdi.path);
}

TEST_F(ComRegistryTest, TtySNumbersAreFixedAndSkippedByTheFreeSearch) {
  ComRegistry r;
  r.apply_devices({kTtyS3, kTtyS0, kFtdi, kAcm});
  EXPECT_EQ(r.device_path(1), "/dev/ttyS0");
  EXPECT_EQ(r.device_path(4), "/dev/ttyS3");
  EXPECT_EQ(r.device_path(3), kAcm.path);  // devices are numbered in path order
  EXPECT_EQ(r.device_path(5), kFtdi.path);
}

TEST_F(ComRegistryTest, UserEditsOfTheFileAreHonoured) {
  {
    plat::IniFile ini(ComRegistry::ini_path());
    ini.WriteString("Ports", "com9", kAcm.stable_id);  // any case
    ini.WriteString("Ports", "COM1", kFtdi.path);      // a plain path over a ttyS default
    ini.WriteString("Ports", "COMX", "/dev/ttyUSB7");  // not a number: ignored
    ASSERT_TRUE(ini.UpdateFile());
  }
  ComRegistry r;
  r.apply_devices({kTtyS0, kFtdi, kAcm, kCh340});
  EXPECT_EQ(r.device_path(9), kAcm.path);
  EXPECT_EQ(r.device_path(1), kFtdi.path);
  EXPECT_EQ(r.device_path(3), kCh340.path);  // lowest free from 3
  EXPECT_EQ(r.number_for_path("/dev/ttyS0"), 0);  // its number went to the FTDI adapter
}

TEST_F(ComRegistryTest, EnvironmentOverridesAnEntry) {
  char name[256] = {};
  int m = -1, s = -1;
  ASSERT_EQ(::openpty(&m, &s, name, nullptr, nullptr), 0);
  ComRegistry r;
  r.apply_devices({kFtdi});
  ASSERT_EQ(r.device_path(3), kFtdi.path);
  {
    testsupport::ScopedEnv com3("TALVERO_COM3", name);
    testsupport::ScopedEnv com200("TALVERO_COM200", "/dev/talvero-absent");
    EXPECT_EQ(r.device_path(3), name);
    EXPECT_EQ(r.number_for_path(name), 3);
    ComPortInfo p = port(r, 3);
    EXPECT_TRUE(p.from_environment);
    EXPECT_TRUE(p.present);
    EXPECT_EQ(p.name, "Pseudo Terminal (COM3)");
    ComPortInfo absent = port(r, 200);
    EXPECT_TRUE(absent.from_environment);
    EXPECT_FALSE(absent.present);
  }
  EXPECT_EQ(r.device_path(3), kFtdi.path);
  EXPECT_EQ(saved(3), kFtdi.stable_id);  // the override never reaches the file
  ::close(m);
  ::close(s);
}

TEST_F(ComRegistryTest, FriendlyNames) {
  struct Case {
    SerialDeviceEntry dev;
    int n;
    const char* name;
  };
  const Case cases[] = {
      {kFtdi, 3, "FT232R USB UART (COM3)"},
      {kCh340, 4, "USB Serial (COM4)"},
      {kAcm, 5, "USB Serial Device (COM5)"},
      {kTtyS0, 1, "Communications Port (COM1)"},
      {{"/dev/ttyAMA0", "", "", "uart-pl011"}, 6, "uart-pl011 (COM6)"},
      {{"/dev/rfcomm0", "", "", ""}, 7, "Serial Port (COM7)"},
  };
  for (const Case& c : cases) EXPECT_EQ(ComRegistry::friendly_name(c.dev, c.n), c.name);
  ComRegistry r;
  r.apply_devices({kFtdi});
  EXPECT_EQ(port(r, 3).name, "FT232R USB UART (COM3)");
}

TEST_F(ComRegistryTest, UdevEnumerationGivesDeviceNodes) {
  // No USB adapters here; whatever the real enumeration finds are tty nodes, and
  // a refresh numbers them within range.
  for (const auto& dev : plat::enumerate_serial_devices()) EXPECT_EQ(dev.path.rfind("/dev/tty", 0), 0u);
  ComRegistry r;
  r.refresh();
  for (const auto& p : r.ports()) EXPECT_TRUE(p.number >= 1 && p.number <= plat::kMaxComNumber);
}

}  // namespace
