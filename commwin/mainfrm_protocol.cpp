// The protocol analysis page: the data tree whose rows hold packets, the
// analysis view showing the selected packet's bytes, and the detail tree whose
// rows name ranges of those bytes. Scripts fill the trees through host
// functions and answer a new selection in AnaProtocolData.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui/form_build.h"
#include "commwin/hex_views.h"
#include "commwin/mainfrm.h"
#include "platform/text/gbk_qt.h"
#include "platform/ui/hex_editor.h"
#include "platform/ui/menus.h"
#include "platform/ui/page_control.h"
#include "platform/ui/splitter.h"
#include "platform/ui/tree_list.h"
#include "script/handles.h"

namespace commwin {
namespace {

using plat::U;

// What a row owns: a data row its bytes, a detail row its range.
struct RowRecord {
  uint64_t id = 0;
  std::vector<uint8_t> bytes;
  int32_t start = 0, length = 0;
};

// Row ids: never reused, apart from the other rows' numbers.
uint64_t next_row_id() {
  static uint64_t n = uint64_t(1) << 40;
  return ++n;
}

RowRecord* record_of(const plat::TreeListNode* row) {
  return row ? static_cast<RowRecord*>(row->Data()) : nullptr;
}

// Whether [start, start + length) lies within n bytes, in 64 bits.
bool range_fits(int64_t start, int64_t length, int64_t n) {
  return start >= 0 && length > 0 && start + length <= n;
}

QString hex_pair(uint8_t b) {
  return QString::number(b, 16).toUpper().rightJustified(2, QLatin1Char('0'));
}

QString comma_hex(const std::vector<uint8_t>& bytes) {
  QStringList parts;
  parts.reserve(qsizetype(bytes.size()));
  for (uint8_t b : bytes) parts << hex_pair(b);
  return parts.join(QLatin1Char(','));
}

QString preview(const std::vector<uint8_t>& bytes, int32_t start, int32_t length) {
  if (!range_fits(start, length, int64_t(bytes.size()))) return QString();
  QString s;
  auto put = [&](int64_t from, int64_t to) {
    for (int64_t i = from; i < to; ++i) s += hex_pair(bytes[size_t(i)]) + QLatin1Char(' ');
  };
  if (length > 10) {
    put(start, int64_t(start) + 5);
    s += QStringLiteral("... ");
    put(int64_t(start) + length - 5, int64_t(start) + length);
  } else {
    put(start, int64_t(start) + length);
  }
  return s;
}

plat::TreeList* make_tree(Tmainfm* w, plat::Control* parent, const char* name,
                          std::initializer_list<const char*> columns) {
  auto* t = plat::build::make<plat::TreeList>(w, parent, name);
  for (const char* c : columns) t->AddColumn(U(c), 90);
  t->SetShowHeader(true);
  t->SetGridLines(true);
  t->DataDeleter = [](void* d) { delete static_cast<RowRecord*>(d); };
  return t;
}

}  // namespace

void Tmainfm::BuildProtocolPage() {
  tvPrtclData = make_tree(this, tsProtocol, "tvPrtclData", {"   数据名称", "数据内容", "备注"});
  tvPrtclData->SetBounds(0, 0, 200, 160);
  tvPrtclData->SetAlign(plat::alTop);
  cxSplitter10 = plat::build::make<plat::Splitter>(this, tsProtocol, "cxSplitter10");
  // Aligned first: a new splitter stands at the left, as high as the page.
  cxSplitter10->SetAlign(plat::alTop);
  cxSplitter10->SetBounds(0, 160, 200, 4);
  mphePtlAna = plat::build::make<plat::HexEditor>(this, tsProtocol, "mphePtlAna");
  SetupHexView(mphePtlAna, HexViewKind::Analysis);
  mphePtlAna->SetBounds(0, 164, 200, 140);
  mphePtlAna->SetAlign(plat::alTop);
  cxSplitter11 = plat::build::make<plat::Splitter>(this, tsProtocol, "cxSplitter11");
  // Aligned first: a new splitter stands at the left, as high as the page.
  cxSplitter11->SetAlign(plat::alTop);
  cxSplitter11->SetBounds(0, 304, 200, 4);
  tvPrtclDetail = make_tree(this, tsProtocol, "tvPrtclDetail",
                            {"   数据项", "位置", "长度", "内容", "备注"});
  tvPrtclDetail->SetAlign(plat::alClient);

  pmPrtclTree = new plat::PopupMenu(this);
  pmPrtclTree->Name = "pmPrtclTree";
  mniN55 = new plat::MenuItem(pmPrtclTree);
  mniN55->Name = "mniN55";
  mniN55->SetCaption(U("清空"));
  mniN55->OnClick = [this](plat::Component*) { mniN55Click(); };
  pmPrtclTree->Items()->Add(mniN55);
  tvPrtclData->SetPopupMenu(pmPrtclTree);
  tvPrtclDetail->SetPopupMenu(pmPrtclTree);

  tvPrtclData->OnChange = [this](plat::Component*) { tvPrtclDataSelectionChanged(); };
  tvPrtclDetail->OnChange = [this](plat::Component*) {
    tvPrtclDataSelectionChanged();
    tvPrtclDetailChange();
  };
  mphePtlAna->OnMouseUp = [this](plat::Component*, plat::MouseButton, plat::ShiftState, int,
                                 int) { mphePtlAnaMouseUp(); };
}

void Tmainfm::ShowProtocolPage() { cxPageControl1->SetActivePage(tsProtocol); }

uint32_t Tmainfm::ProtocolRowHandle(const plat::TreeListNode* row) const {
  const RowRecord* r = record_of(row);
  return r ? script::MakeHandle(script::HandleKind::Row, r->id) : 0;
}

plat::TreeListNode* Tmainfm::ProtocolRow(plat::TreeList* tree, uint32_t handle) const {
  if (!tree || script::HandleKindOf(handle) != script::HandleKind::Row) return nullptr;
  const uint64_t id = script::HandleId(handle);
  for (plat::TreeListNode* n : tree->AllNodes())
    if (const RowRecord* r = record_of(n); r && r->id == id) return n;
  return nullptr;
}

uint32_t Tmainfm::AddProtocolDataNode(uint32_t parent, const QString& name, const uint8_t* data,
                                      int len) {
  plat::TreeListNode* p = nullptr;
  if (parent != 0 && !(p = ProtocolRow(tvPrtclData, parent))) return 0;
  auto rec = std::make_unique<RowRecord>();
  rec->id = next_row_id();
  if (data && len > 0) rec->bytes.assign(data, data + len);
  plat::TreeListNode* row = tvPrtclData->AddChild(p);
  row->SetCaption(name);
  row->SetText(1, comma_hex(rec->bytes));
  row->SetData(rec.release());
  const uint32_t handle = ProtocolRowHandle(row);
  if (p) p->SetExpanded(true);
  // The script may clear the trees from inside the selection's event.
  if (!tvPrtclData->Selected()) tvPrtclData->SetSelected(row);
  return handle;
}

uint32_t Tmainfm::AddProtocolDetailNode(uint32_t parent, const QString& name, int start,
                                        int len) {
  plat::TreeListNode* p = nullptr;
  if (parent != 0 && !(p = ProtocolRow(tvPrtclDetail, parent))) return 0;
  QString shown;
  if (const RowRecord* data = record_of(tvPrtclData->Selected()))
    shown = preview(data->bytes, start, len);
  auto rec = std::make_unique<RowRecord>();
  rec->id = next_row_id();
  rec->start = start;
  rec->length = len;
  plat::TreeListNode* row = tvPrtclDetail->AddChild(p);
  row->SetCaption(name);
  if (len != 0) {
    row->SetText(1, QString::number(start));
    row->SetText(2, QString::number(len));
  }
  row->SetText(3, shown);
  row->SetData(rec.release());
  if (p) p->SetExpanded(true);
  return ProtocolRowHandle(row);
}

void Tmainfm::FreeTreeNodeData(plat::TreeList* tree) {
  if (!tree) return;
  for (plat::TreeListNode* n : tree->AllNodes()) {
    delete record_of(n);
    n->SetData(nullptr);
  }
}

void Tmainfm::ClearProtocolTrees() {
  FreeTreeNodeData(tvPrtclData);
  FreeTreeNodeData(tvPrtclDetail);
  LastProtocolDataRow = 0;
  tvPrtclData->Clear();
  tvPrtclDetail->Clear();
  if (mphePtlAna->DataSize() > 0) mphePtlAna->Clear();
}

void Tmainfm::mniN55Click() { ClearProtocolTrees(); }

void Tmainfm::tvPrtclDataSelectionChanged() {
  plat::TreeListNode* row = tvPrtclData->Selected();
  if (!row) return;
  const uint32_t handle = ProtocolRowHandle(row);
  if (handle != 0 && handle == LastProtocolDataRow) return;
  LastProtocolDataRow = handle;
  const RowRecord* rec = record_of(row);
  if (!rec) return;
  // A copy: the script's answer may clear the trees and free the record.
  const std::string bytes(rec->bytes.begin(), rec->bytes.end());
  mphePtlAna->SetData(QByteArray(bytes.data(), qsizetype(bytes.size())));
  mphePtlAna->Invalidate();
  FreeTreeNodeData(tvPrtclDetail);
  tvPrtclDetail->Clear();
  if (MainScript) MainScript->AnaProtocolData(bytes);
}

void Tmainfm::tvPrtclDetailChange() {
  const int size = mphePtlAna->DataSize();
  if (size <= 0) return;
  const RowRecord* rec = record_of(tvPrtclDetail->Selected());
  if (!rec) return;
  if (rec->start < 0 || rec->start >= size) return;
  mphePtlAna->SetCaretPos(rec->start);
  if (range_fits(rec->start, rec->length, size)) mphePtlAna->SetSelection(rec->start, rec->length);
}

plat::TreeListNode* Tmainfm::FindDetailRowAt(plat::TreeList* tree, int index) const {
  if (!tree) return nullptr;
  for (plat::TreeListNode* n : tree->AllNodes()) {
    const RowRecord* r = record_of(n);
    if (r && r->start <= index && int64_t(index) <= int64_t(r->start) + r->length - 1) return n;
  }
  return nullptr;
}

void Tmainfm::mphePtlAnaMouseUp() {
  if (mphePtlAna->DataSize() <= 0) return;
  const int index = mphePtlAna->CaretPos();
  if (plat::TreeListNode* row = FindDetailRowAt(tvPrtclDetail, index))
    tvPrtclDetail->SetSelected(row);
}

}  // namespace commwin
