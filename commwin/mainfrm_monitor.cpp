// The serial monitor page: the hook library's two entry points, the events it
// sends as WM_COPYDATA, and the poll of the shared block its data records go
// through.
#include <dlfcn.h>

#include <QByteArray>
#include <algorithm>
#include <cstring>

#include "platform/ui/form_build.h"
#include "commwin/mainfrm.h"
#include "commwin/hex_views.h"
#include "platform/serial/com_registry.h"
#include "platform/text/gbk_qt.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/hex_editor.h"
#include "platform/ui/list_view.h"
#include "platform/ui/page_control.h"
#include "platform/ui/splitter.h"
#include "platform/ui/std_ctrls.h"
#include "platform/ui/timer.h"

namespace commwin {

std::string Tmainfm::MonitorLibraryPath;

namespace {

using plat::U;

constexpr int kMonitorRowsMax = 400;
constexpr int kMonitorRowsDrop = 300;
constexpr int kListedBytesMax = 256;
constexpr size_t kTextMax = NIVREL_NAME_MAX;

uint32_t le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The zero-terminated text at offset within the block: at most 256 bytes,
// never past its end.
QByteArray text_at(const uint8_t* data, uint32_t size, uint32_t offset) {
  if (!data || offset >= size) return {};
  const size_t room = std::min<size_t>(size - offset, kTextMax);
  const auto* p = reinterpret_cast<const char*>(data + offset);
  return QByteArray(p, int(strnlen(p, room)));
}

// Two upper-case digits per byte, a blank after each (or before, lead).
QString hex_pairs(const QByteArray& bytes, int limit, bool lead = false) {
  static const char digits[] = "0123456789ABCDEF";
  QString out;
  const int n = std::min<int>(int(bytes.size()), limit);
  out.reserve(n * 3);
  for (int i = 0; i < n; ++i) {
    const auto b = uint8_t(bytes[i]);
    if (lead) out += QChar(' ');
    out += QChar(digits[b >> 4]);
    out += QChar(digits[b & 15]);
    if (!lead) out += QChar(' ');
  }
  return out;
}

void close_mutex(nivrel_mutex* m) {
  nivrel_mutex_close(m);
  delete m;
}

}  // namespace

// ---------------------------------------------------------------------------
// Pages

void Tmainfm::BuildMonitorPages() {
  using plat::build::label;
  using plat::build::make;
  // Parameter page.
  label(this, pnlMonitorParam, "", U("显示方式："), 8, 10);
  combComSnifDisp = make<plat::ComboBox>(this, pnlMonitorParam, "combComSnifDisp");
  combComSnifDisp->SetBounds(80, 6, 120, 24);
  combComSnifDisp->SetStyle(plat::csDropDownList);
  combComSnifDisp->Items()->Add(U("文本显示"));
  combComSnifDisp->Items()->Add(U("十六进制显示"));
  combComSnifDisp->SetItemIndex(0);
  btnStartScMonitor =
      plat::build::button(this, pnlMonitorParam, "btnStartScMonitor", "开始监视", 216, 5, 98, 25);
  btnStopScMonitor =
      plat::build::button(this, pnlMonitorParam, "btnStopScMonitor", "停止监视", 320, 5, 98, 25);
  btnStopScMonitor->SetEnabled(false);
  const QString launcher = QString::fromStdString(plat::monitor::LauncherPath());
  auto* how = label(this, pnlMonitorParam, "lblScMonitorHow",
                    U("被监视的程序须经启动器运行：") + launcher + U(" 程序 [参数...]"), 8, 40);
  how->SetWordWrap(true);
  how->SetBounds(8, 40, 600, 34);
  auto* limits = label(this, pnlMonitorParam, "lblScMonitorLimits",
                       U("不能监视：静态链接的程序，直接发出系统调用的程序（Go、io_uring），"
                         "经标准输出库写串口的命令（shell 的 echo、printf(1)），setuid 程序和 32 位程序。"),
                       8, 76);
  limits->SetWordWrap(true);
  limits->SetBounds(8, 76, 600, 34);

  // Button page.
  cxButton5 = plat::build::button(this, tsCtrlsMonitor, "cxButton5", "开始监视", 8, 2, 98, 25);
  cxButton4 = plat::build::button(this, tsCtrlsMonitor, "cxButton4", "停止监视", 8, 30, 98, 25);
  cxButton4->SetEnabled(false);

  // Data page: the event list, the bytes of the current row beside it.
  mpheSerialMonitor = make<plat::HexEditor>(this, tsMonitorData, "mpheSerialMonitor");
  SetupHexView(mpheSerialMonitor, HexViewKind::Monitor);
  mpheSerialMonitor->SetBounds(0, 0, 470, 200);
  mpheSerialMonitor->SetAlign(plat::alRight);
  Splitter4 = make<plat::Splitter>(this, tsMonitorData, "Splitter4");
  Splitter4->SetBounds(466, 0, 4, 200);
  Splitter4->SetAlign(plat::alRight);
  Splitter4->SetResizeControl(mpheSerialMonitor);
  lvSerialSniffer = make<plat::ListView>(this, tsMonitorData, "lvSerialSniffer");
  lvSerialSniffer->SetAlign(plat::alClient);
  lvSerialSniffer->SetGridLines(true);
  lvSerialSniffer->SetRowSelect(true);
  lvSerialSniffer->AddColumn(U("事件"), 80);
  lvSerialSniffer->AddColumn(U("端口"), 110);
  lvSerialSniffer->AddColumn(U("长度"), 60);
  lvSerialSniffer->AddColumn(U("数据"), 500);

  tmrGetSerialMonitorData = new plat::Timer(this);
  tmrGetSerialMonitorData->Name = "tmrGetSerialMonitorData";
  tmrGetSerialMonitorData->SetEnabled(false);
  tmrGetSerialMonitorData->SetInterval(100);
}

void Tmainfm::BindMonitorEvents() {
  for (plat::Button* b : {btnStartScMonitor, cxButton5})
    b->OnClick = [this](plat::Component*) { btnStartScMonitorClick(); };
  for (plat::Button* b : {btnStopScMonitor, cxButton4})
    b->OnClick = [this](plat::Component*) { btnStopScMonitorClick(); };
  tmrGetSerialMonitorData->OnTimer = [this](plat::Component*) { tmrGetSerialMonitorDataTimer(); };
  lvSerialSniffer->OnChange = [this](plat::Component*, plat::ListItem* item) {
    lvSerialSnifferChange(item);
  };
}

// ---------------------------------------------------------------------------
// Start and stop

bool Tmainfm::SerialMonitorRunning() const {
  return btnStopScMonitor && btnStopScMonitor->Enabled();
}

void Tmainfm::SetMonitorButtons(bool running) {
  btnStartScMonitor->SetEnabled(!running);
  btnStopScMonitor->SetEnabled(running);
  cxButton5->SetEnabled(btnStartScMonitor->Enabled());
  cxButton4->SetEnabled(btnStopScMonitor->Enabled());
  tmrGetSerialMonitorData->SetEnabled(btnStopScMonitor->Enabled());
}

void Tmainfm::btnStartScMonitorClick() {
  ClearSerialMonitor();
  if (!MonitorLibrary) {
    const std::string path =
        MonitorLibraryPath.empty() ? plat::monitor::LibraryPath() : MonitorLibraryPath;
    MonitorLibrary = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (MonitorLibrary) {
      StartScMntProc = reinterpret_cast<nivrel_start_fn>(dlsym(MonitorLibrary, "StartScMnt"));
      StopScMntProc = reinterpret_cast<nivrel_stop_fn>(dlsym(MonitorLibrary, "StopScMnt"));
      auto set_host = reinterpret_cast<nivrel_set_host_fn>(dlsym(MonitorLibrary, "NivrelSetHost"));
      if (set_host) set_host(plat::monitor::Host());
      else StartScMntProc = nullptr;  // without a way to deliver it cannot start
    } else {
      plat::ShowMessage(U("串口监视失败，libnivrel.so不存在!"));
      StartScMntProc = nullptr;
      StopScMntProc = nullptr;
    }
  }
  if (StartScMntProc) {
    const uint32_t window = Handle();
    if (StartScMntProc(window, 0) != 0) {
      SetMonitorButtons(true);
    } else {
      plat::ShowMessage(U("串口监视失败，可能其他程序启用了该功能(code:0)!"));
      if (StopScMntProc) StopScMntProc(window);
      if (StartScMntProc(window, 0) != 0) SetMonitorButtons(true);
      else plat::ShowMessage(U("串口监视失败，可能其他程序启用了该功能(code:1)!"));
    }
  }
  SetMonitorButtons(btnStopScMonitor->Enabled());
}

void Tmainfm::btnStopScMonitorClick() {
  if (StopScMntProc) {
    if (StopScMntProc(Handle()) == 0) {
      plat::ShowMessage(U("停止监视失败!"));
      return;
    }
    SetMonitorButtons(false);
  } else {
    plat::ShowMessage(U("停止监视入口调用错!"));
  }
  if (MonitorLibrary) {
    dlclose(MonitorLibrary);
    MonitorLibrary = nullptr;
    StartScMntProc = nullptr;
    StopScMntProc = nullptr;
  }
  SetMonitorButtons(btnStopScMonitor->Enabled());
}

void Tmainfm::StopSerialMonitor() {
  if (!btnStopScMonitor) return;
  if (SerialMonitorRunning() && MonitorLibrary && StopScMntProc && StopScMntProc(Handle()) != 0) {
    SetMonitorButtons(false);
    dlclose(MonitorLibrary);
    MonitorLibrary = nullptr;
    StartScMntProc = nullptr;
    StopScMntProc = nullptr;
  }
  tmrGetSerialMonitorData->SetEnabled(false);
}

// ---------------------------------------------------------------------------
// The list

void Tmainfm::ClearSerialMonitor() {
  if (!lvSerialSniffer) return;
  lvSerialSniffer->ClearItems();
  monitor_rows_.clear();
  if (mpheSerialMonitor->DataSize() > 0) mpheSerialMonitor->Clear();
}

QByteArray Tmainfm::SerialMonitorRowBytes(int row) const {
  return row >= 0 && row < int(monitor_rows_.size()) ? monitor_rows_[size_t(row)] : QByteArray();
}

void Tmainfm::AddMonitorRow(const QString& event, const QStringList& sub_items,
                            const QByteArray& bytes) {
  // The bytes first: the row's change events show them.
  monitor_rows_.push_back(bytes);
  auto on_change = std::move(lvSerialSniffer->OnChange);
  plat::ListItem* item = lvSerialSniffer->AddItem();
  item->SetCaption(event);
  item->SetSubItems(sub_items);
  lvSerialSniffer->OnChange = std::move(on_change);
  // One change for the texts set while it was added.
  if (lvSerialSniffer->OnChange) lvSerialSniffer->OnChange(lvSerialSniffer, item);
}

void Tmainfm::lvSerialSnifferChange(plat::ListItem* item) {
  mpheSerialMonitor->Clear();
  if (item) mpheSerialMonitor->SetData(SerialMonitorRowBytes(item->Index()));
}

plat::MsgResult Tmainfm::WMCopyData(const plat::monitor::CopyDataStruct& cds) {
  if (cds.dwData > NIVREL_CANCELLED || !lvSerialSniffer) return 0;
  const auto* data = static_cast<const uint8_t*>(cds.lpData);
  const uint32_t size = data ? cds.cbData : 0;
  const QString dash = QStringLiteral("-");
  switch (cds.dwData) {
    case NIVREL_OPEN: {
      const QByteArray name = text_at(data, size, 0);
      AddMonitorRow(U("打开串口"), {plat::gbk_bytes_to_qstring(name), dash, dash}, name);
      // The answer: the port's COM number when a tag can carry it.
      const int com = plat::ComRegistry::instance().number_for_path(name.toStdString());
      return com >= 1 && com <= NIVREL_COM_MAX ? com : 0;
    }
    case NIVREL_WRITTEN:
    case NIVREL_READ: {
      const QByteArray name = text_at(data, size, 8);
      int64_t n = size >= 8 ? int32_t(le32(data + 4)) : 0;
      const int64_t held = size > NIVREL_RECORD_HEAD ? int64_t(size) - NIVREL_RECORD_HEAD : 0;
      n = std::clamp<int64_t>(n, 0, held);
      const QByteArray bytes =
          n ? QByteArray(reinterpret_cast<const char*>(data + NIVREL_RECORD_HEAD), int(n))
            : QByteArray();
      AddMonitorRow(cds.dwData == NIVREL_WRITTEN ? U("发送数据") : U("接收数据"),
                    {plat::gbk_bytes_to_qstring(name), QString::number(n),
                     hex_pairs(bytes, kListedBytesMax)},
                    bytes);
      return 1;
    }
    case NIVREL_CLOSED: {
      const QByteArray name = text_at(data, size, 8);
      AddMonitorRow(U("关闭串口"), {plat::gbk_bytes_to_qstring(name)}, name);
      return 1;
    }
    case NIVREL_PROCESS: {
      const QByteArray text = text_at(data, size, 0);
      AddMonitorRow(U("监视进程"), {dash, dash, plat::gbk_bytes_to_qstring(text)}, text);
      return 1;
    }
    case NIVREL_CANCELLED: {
      const QByteArray text = text_at(data, size, 0);
      AddMonitorRow(U("取消监视"), {dash, dash, plat::gbk_bytes_to_qstring(text)},
                    text_at(data, size, 8));
      return 1;
    }
    default:
      return 0;
  }
}

// ---------------------------------------------------------------------------
// The poll

void Tmainfm::MonitorChannelRefused(int why) {
  if (monitor_refusal_shown_) return;
  monitor_refusal_shown_ = true;
  QString text;
  if (why == NIVREL_FOREIGN)
    text = U("串口监视的共享内存或互斥量属于其他用户，已拒绝使用。");
  else if (why == NIVREL_MODE)
    text = U("串口监视的共享内存或互斥量对其他用户开放（权限不是0600），已拒绝使用。");
  else
    text = U("串口监视的共享内存或互斥量无法打开。");
  plat::ShowMessage(text);
}

void Tmainfm::tmrGetSerialMonitorDataTimer() {
  // 1. The mutex, opened (or made) once.
  if (!MonitorMutex) {
    auto* m = new nivrel_mutex{};
    const int r = nivrel_mutex_open(m);
    if (r != NIVREL_OK) {
      delete m;
      if (r != NIVREL_ABSENT) MonitorChannelRefused(r);
      return;
    }
    MonitorMutex = std::unique_ptr<nivrel_mutex, void (*)(nivrel_mutex*)>(m, close_mutex);
  }
  // 2. The block; none yet: the next tick.
  nivrel_block block{};
  const int opened = nivrel_block_open(&block, 0);
  if (opened != NIVREL_OK) {
    if (opened != NIVREL_ABSENT) MonitorChannelRefused(opened);
    return;
  }
  // 3. A holder that does not let go within 50 ms (stopped, say) is left for
  // the next tick; a dead one's lock is recovered.
  if (nivrel_mutex_lock(MonitorMutex.get(), 50) != 0) {
    nivrel_block_close(&block);
    return;
  }
  const uint32_t used = nivrel_block_used(&block);
  if (used <= 4) {
    nivrel_mutex_unlock(MonitorMutex.get());
    nivrel_block_close(&block);
    return;
  }
  // 4. Trim the list; the tab shows activity.
  if (lvSerialSniffer->ItemCount() > kMonitorRowsMax) {
    lvSerialSniffer->BeginUpdate();
    for (int i = 0; i < kMonitorRowsDrop; ++i) lvSerialSniffer->DeleteItem(0);
    lvSerialSniffer->EndUpdate();
    monitor_rows_.erase(monitor_rows_.begin(), monitor_rows_.begin() + kMonitorRowsDrop);
  }
  ColourTab(true);
  // 5. Every used byte (never past the mapping), then the block is empty.
  const size_t take = std::min<size_t>(used, block.size);
  const QByteArray copy(reinterpret_cast<const char*>(block.base), int(take));
  nivrel_block_set_used(&block, 4);
  nivrel_block_close(&block);
  nivrel_mutex_unlock(MonitorMutex.get());
  // 6. Records with the same tag in a row make one group.
  const auto* p = reinterpret_cast<const uint8_t*>(copy.constData());
  const size_t end = size_t(copy.size());
  size_t pos = 4;
  int group_tag = -1;
  QByteArray group;
  while (pos < end) {
    const uint8_t tag = p[pos];
    uint32_t len = 0;
    if (end - pos >= 5) len = le32(p + pos + 1);
    const size_t start = std::min(pos + 5, end);
    const size_t n = std::min<size_t>(len, end - start);
    if (tag != group_tag) {
      if (!group.isEmpty()) EmitMonitorGroup(uint8_t(group_tag), group);
      group.clear();
      group_tag = tag;
    }
    group.append(reinterpret_cast<const char*>(p + start), int(n));
    pos = start + n;
  }
  if (!group.isEmpty()) EmitMonitorGroup(uint8_t(group_tag), group);
}

void Tmainfm::EmitMonitorGroup(uint8_t tag, const QByteArray& bytes) {
  const bool read = (tag & 3) != 0;
  const int com = tag >> 2;
  // The list shows the first 256 bytes, as for the copy-data events (a cell
  // of a whole block's text takes the list seconds to lay out); the row keeps
  // them all.
  const QByteArray shown = bytes.left(kListedBytesMax);
  const QString text = combComSnifDisp->ItemIndex() == 1 ? hex_pairs(shown, int(shown.size()), true)
                                                         : plat::gbk_bytes_to_qstring(shown);
  AddMonitorRow(read ? U("接收数据") : U("发送数据"),
                {QStringLiteral("COM") + QString::number(com), QString::number(bytes.size()), text},
                bytes);
  lvSerialSniffer->ScrollToItem(lvSerialSniffer->ItemCount() - 1);
  if (MainScript)
    MainScript->CapSerialData(com, read ? 1 : 0, std::string(bytes.constData(), size_t(bytes.size())));
}

}  // namespace commwin
