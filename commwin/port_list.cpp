// The serial port list: device names, the "(COMn" numbers in them, the marks
// of a scan and the three-column list of the port box.
#include "commwin/port_list.h"

#include <QComboBox>
#include <QHeaderView>
#include <QStandardItemModel>
#include <QTreeView>
#include <algorithm>

#include "platform/serial/com_registry.h"
#include "platform/text/gbk.h"
#include "platform/text/gbk_qt.h"

namespace commwin {
namespace {

using plat::U;

// A name property as a buffer of 257 bytes holds it.
QString property_text(const std::string& utf8) {
  const std::string gbk = plat::gbk_encode(utf8);
  return plat::gbk_to_qstring(plat::gbk_cut(gbk, 256));
}

}  // namespace

QString DeviceName(const PortDevice& device) {
  for (const std::string* p :
       {&device.friendly_name, &device.description, &device.class_name, &device.class_guid}) {
    const QString text = property_text(*p);
    if (!text.isEmpty()) return text;
  }
  return QStringLiteral("<Unknown Device>");
}

int ComNumberOfName(const QString& name) {
  const qsizetype at = name.indexOf(QStringLiteral("(COM"));
  if (at < 0) return 0;
  int n = 0;
  bool any = false;
  for (qsizetype i = at + 4; i < name.size(); ++i) {
    const QChar c = name.at(i);
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) break;
    any = true;
    // Far beyond the list's range stays beyond it.
    n = std::min(n * 10 + (c.unicode() - '0'), 100000);
  }
  return any ? n : 0;
}

bool ApplyPortScan(const std::vector<PortDevice>& devices, PortArray<int>& present,
                   PortArray<int>& state, PortArray<QString>& name) {
  const PortArray<int> old_present = present;
  const PortArray<int> old_state = state;
  present.fill(0);
  bool changed = false;
  for (const PortDevice& d : devices) {
    const QString text = DeviceName(d);
    const int n = ComNumberOfName(text);
    if (n < 1 || n > kPortListMax) continue;
    present[size_t(n)] = 1;
    int st = 0;
    if (d.status_known && d.problem) st = d.problem_number == 22 ? 1 : 2;
    state[size_t(n)] = st;
    if (text != name[size_t(n)]) changed = true;
    name[size_t(n)] = text;
  }
  for (size_t n = 1; n <= size_t(kPortListMax); ++n) {
    if (present[n] != old_present[n]) changed = true;
    // A port that only changed its state (working to disabled) is a change too.
    else if (present[n] && state[n] != old_state[n]) changed = true;
  }
  return changed;
}

std::vector<PortRow> BuildPortRows(const PortArray<int>& present, const PortArray<int>& state,
                                   const PortArray<QString>& name) {
  std::vector<PortRow> rows;
  rows.reserve(size_t(kPortListMax));
  for (size_t n = 1; n <= size_t(kPortListMax); ++n) {
    if (!present[n]) continue;
    const QString exist = state[n] == 0 ? U("是") : state[n] == 1 ? U("禁用") : U("故障");
    rows.push_back({QStringLiteral("COM%1").arg(n), exist, name[n]});
  }
  for (size_t n = 1; n <= size_t(kPortListMax); ++n)
    if (!present[n]) rows.push_back({QStringLiteral("COM%1").arg(n), U("-"), U("-")});
  return rows;
}

std::vector<PortDevice> SystemPortDevices() {
  std::vector<PortDevice> out;
  for (const plat::ComPortInfo& p : plat::ComRegistry::instance().ports()) {
    if (!p.present) continue;
    PortDevice d;
    d.friendly_name = p.name;
    d.problem = p.state != 0;
    d.problem_number = p.state == 1 ? 22 : p.state;
    out.push_back(std::move(d));
  }
  return out;
}

int SystemRegistryPortCount() {
  int n = 0;
  for (const plat::ComPortInfo& p : plat::ComRegistry::instance().ports())
    if (p.present) ++n;
  return n;
}

void SetupPortListView(QComboBox* box) {
  auto* view = new QTreeView(box);
  view->setRootIsDecorated(false);
  view->setItemsExpandable(false);
  view->setUniformRowHeights(true);
  view->setAllColumnsShowFocus(true);
  view->setEditTriggers(QAbstractItemView::NoEditTriggers);
  box->setView(view);
  view->header()->setStretchLastSection(true);
  view->header()->setSectionsMovable(false);
}

void FillPortListView(QComboBox* box, const std::vector<PortRow>& rows) {
  auto* model = qobject_cast<QStandardItemModel*>(box->model());
  if (!model) return;
  model->setColumnCount(3);
  model->setHorizontalHeaderLabels({U("串口号"), U("存在"), U("说明")});
  const int n = std::min(model->rowCount(), int(rows.size()));
  for (int r = 0; r < n; ++r) {
    auto* exist = new QStandardItem(rows[size_t(r)].exist);
    exist->setTextAlignment(Qt::AlignCenter);
    exist->setEditable(false);
    auto* comment = new QStandardItem(rows[size_t(r)].comment);
    comment->setEditable(false);
    model->setItem(r, 1, exist);
    model->setItem(r, 2, comment);
  }
  if (auto* view = qobject_cast<QTreeView*>(box->view())) {
    view->setColumnWidth(0, 50);
    view->setColumnWidth(1, 40);
  }
}

}  // namespace commwin
