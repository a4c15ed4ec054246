// The serial port list: the "(COMn" numbers of device names, the change rule
// of a scan as a script, the order of the rows, and the window's list on this
// machine's devices.
#include <QComboBox>
#include <QFontMetrics>
#include <QStandardItemModel>

#include "commwin/port_list.h"
#include "platform/serial/com_registry.h"
#include "platform/ui/std_ctrls.h"
#include "tests/commwin/window_fixture.h"
#include "tests/support/pty_pair.h"

namespace {

using namespace wintest;
using commwin::PortArray;
using commwin::PortDevice;

TEST(PortList, ComNumberOfName) {
  const struct {
    const char* name;
    int number;
  } cases[] = {
      {"USB Serial (COM3)", 3},
      {"Prolific USB-to-Serial Comm Port (COM12)", 12},
      {"Communications Port (COM1) (COM7)", 1},  // the first "(COM"
      {"Modem (COM256)", 256},
      {"Odd (COM300)", 300},
      {"Zero (COM0)", 0},
      {"No number (COM)", 0},
      {"Letter (COMx1)", 0},
      {"Lower case (com5)", 0},
      {"Trailing (COM42", 42},
      {"Far too long (COM99999999999999)", 100000},
      {"<Unknown Device>", 0},
      {"", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(commwin::ComNumberOfName(U(c.name)), c.number) << c.name;
}

TEST(PortList, DeviceNameTakesTheFirstNameProperty) {
  EXPECT_EQ(commwin::DeviceName({"Friendly (COM2)", "desc", "Ports", "{4D36E978}"}),
            U("Friendly (COM2)"));
  EXPECT_EQ(commwin::DeviceName({"", "", "Ports", "{4D36E978}"}), U("Ports"));
  EXPECT_EQ(commwin::DeviceName({"", "", "", "{4D36E978}"}), U("{4D36E978}"));
  EXPECT_EQ(commwin::DeviceName({}), U("<Unknown Device>"));
  // A property is held to 256 bytes (GBK), cut at a character.
  const std::string long_name = std::string(255, 'x') + "中 (COM3)";
  EXPECT_EQ(commwin::DeviceName({long_name, "", "", ""}), QString(255, QLatin1Char('x')));
}

PortDevice dev(const char* name, int problem = -1) {
  PortDevice d;
  d.friendly_name = name;
  if (problem >= 0) {
    d.problem = true;
    d.problem_number = problem;
  }
  return d;
}

// A script of scans: the devices found, whether it counts as a change, and the
// first rows of the list built from the marks.
TEST(PortList, ScanChangesAsAScript) {
  struct Step {
    const char* what;
    std::vector<PortDevice> devices;
    bool changed;
    std::vector<std::string> rows;  // "COMn exist comment" of the first rows
  };
  const Step steps[] = {
      {"first scan", {dev("Communications Port (COM1)"), dev("USB Serial (COM4)", 22)}, true,
       {"COM1 是 Communications Port (COM1)", "COM4 禁用 USB Serial (COM4)", "COM2 - -",
        "COM3 - -", "COM5 - -"}},
      {"same devices again", {dev("Communications Port (COM1)"), dev("USB Serial (COM4)", 22)},
       false, {"COM1 是 Communications Port (COM1)", "COM4 禁用 USB Serial (COM4)"}},
      {"only the state changes", {dev("Communications Port (COM1)"), dev("USB Serial (COM4)")},
       true, {"COM1 是 Communications Port (COM1)", "COM4 是 USB Serial (COM4)"}},
      {"another problem", {dev("Communications Port (COM1)"), dev("USB Serial (COM4)", 10)}, true,
       {"COM1 是 Communications Port (COM1)", "COM4 故障 USB Serial (COM4)"}},
      {"renamed", {dev("Communications Port (COM1)"), dev("FT232R (COM4)", 10)}, true,
       {"COM1 是 Communications Port (COM1)", "COM4 故障 FT232R (COM4)"}},
      {"out of range and nameless devices are skipped",
       {dev("Communications Port (COM1)"), dev("FT232R (COM4)", 10), dev("Zero (COM0)"),
        dev("Big (COM300)"), dev(""), dev("Keyboard")},
       false, {"COM1 是 Communications Port (COM1)", "COM4 故障 FT232R (COM4)"}},
      {"a port goes", {dev("FT232R (COM4)", 10)}, true,
       {"COM4 故障 FT232R (COM4)", "COM1 - -", "COM2 - -"}},
      {"a port comes back", {dev("Communications Port (COM1)"), dev("FT232R (COM4)", 10)}, true,
       {"COM1 是 Communications Port (COM1)", "COM4 故障 FT232R (COM4)", "COM2 - -"}},
      {"twelve, by its friendly name",
       {dev("Communications Port (COM1)"), dev("FT232R (COM4)", 10), dev("CH340 (COM12)")}, true,
       {"COM1 是 Communications Port (COM1)", "COM4 故障 FT232R (COM4)",
        "COM12 是 CH340 (COM12)", "COM2 - -"}},
  };
  PortArray<int> present{}, state{};
  PortArray<QString> name{};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    EXPECT_EQ(commwin::ApplyPortScan(s.devices, present, state, name), s.changed);
    const std::vector<commwin::PortRow> rows = commwin::BuildPortRows(present, state, name);
    ASSERT_EQ(rows.size(), 256u);
    for (size_t i = 0; i < s.rows.size(); ++i) {
      const commwin::PortRow& r = rows[i];
      EXPECT_EQ((r.com_id + ' ' + r.exist + ' ' + r.comment).toStdString(), s.rows[i]);
    }
    EXPECT_EQ(rows.back().com_id, U("COM256"));
  }
}

TEST_F(WindowFixture, PortListOnThisMachinesDevices) {
  // A pty named by the environment stands beside whatever udev finds here.
  testsupport::PtyPeer peer(200);
  WindowHolder w;
  ASSERT_FALSE(w->CreationFailed());
  const std::vector<plat::ComPortInfo> known = plat::ComRegistry::instance().ports();
  std::vector<const plat::ComPortInfo*> present;
  for (const plat::ComPortInfo& p : known)
    if (p.present) present.push_back(&p);
  const auto& rows = w->PortListRows;
  ASSERT_EQ(rows.size(), 256u);
  ASSERT_GE(present.size(), 1u);
  for (size_t i = 0; i < present.size(); ++i) {
    SCOPED_TRACE(present[i]->name);
    EXPECT_EQ(rows[i].com_id, QStringLiteral("COM%1").arg(present[i]->number));
    EXPECT_EQ(rows[i].exist, U("是"));
    EXPECT_EQ(rows[i].comment, QString::fromStdString(present[i]->name));
    EXPECT_NE(rows[i].comment.indexOf(QStringLiteral("(COM%1)").arg(present[i]->number)), -1);
  }
  for (size_t i = present.size(); i < rows.size(); ++i) EXPECT_EQ(rows[i].exist, U("-"));
  bool pty_listed = false;
  for (const auto* p : present) pty_listed |= p->number == 200;
  EXPECT_TRUE(pty_listed);
  // The udev devices of this machine are all there.
  for (const plat::SerialDeviceEntry& d : plat::enumerate_serial_devices()) {
    const int n = plat::ComRegistry::instance().number_for_path(d.path);
    ASSERT_GT(n, 0) << d.path;
    EXPECT_EQ(w->PortPresent[size_t(n)], 1) << d.path;
  }

  // The box lists the numbers, with state and name in two more columns.
  QComboBox* box = w->cbComnum->View();
  ASSERT_EQ(box->count(), 256);
  auto* model = qobject_cast<QStandardItemModel*>(box->model());
  ASSERT_NE(model, nullptr);
  ASSERT_EQ(model->columnCount(), 3);
  EXPECT_EQ(model->horizontalHeaderItem(0)->text(), U("串口号"));
  EXPECT_EQ(model->horizontalHeaderItem(1)->text(), U("存在"));
  EXPECT_EQ(model->horizontalHeaderItem(2)->text(), U("说明"));
  EXPECT_EQ(box->itemText(0), rows[0].com_id);
  EXPECT_EQ(model->item(0, 2)->text(), rows[0].comment);
  EXPECT_EQ(model->item(255, 1)->text(), U("-"));
  EXPECT_EQ(w->cbComnum->Text(), U("COM1"));

  // Pressing on the box: the drop-down fits the longest name; without a
  // change of the devices nothing is rebuilt.
  const QStandardItem* before = model->item(0, 2);
  w->cbComnumMouseDown();
  int widest = 0;
  for (const auto* p : present)
    widest = std::max(widest, QFontMetrics(box->font()).horizontalAdvance(
                                  QString::fromStdString(p->name)));
  EXPECT_EQ(w->cbComnum->DropDownWidth(), widest + 118);
  w->cbComnumMouseDown();
  EXPECT_EQ(model->item(0, 2), before);
  EXPECT_EQ(w->cbComnum->Text(), U("COM1"));
}

}  // namespace
