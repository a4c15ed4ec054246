#include "script/handles.h"

#include <unordered_map>
#include <vector>

#include "platform/base/component.h"

namespace script {

namespace {

struct Entry {
  HandleKind kind;
  uint64_t id;
};

struct Table {
  std::vector<Entry> entries;  // handle h is entries[h - 1]
  std::unordered_map<uint64_t, uint32_t> by_id[kHandleKinds];
};

Table& table() {
  static Table t;
  return t;
}

}  // namespace

uint32_t MakeHandle(HandleKind kind, uint64_t id) {
  if (kind == HandleKind::None || id == 0) return 0;
  Table& t = table();
  if (unsigned(kind) >= kHandleKinds) return 0;
  auto& ids = t.by_id[unsigned(kind)];
  if (auto it = ids.find(id); it != ids.end()) return it->second;
  if (t.entries.size() >= 0x7FFFFFFFu) return 0;  // out of numbers: no handle
  t.entries.push_back({kind, id});
  const auto h = uint32_t(t.entries.size());
  ids.emplace(id, h);
  return h;
}

HandleKind HandleKindOf(uint32_t handle) {
  const Table& t = table();
  if (handle == 0 || handle > t.entries.size()) return HandleKind::None;
  return t.entries[handle - 1].kind;
}

uint64_t HandleId(uint32_t handle) {
  const Table& t = table();
  if (handle == 0 || handle > t.entries.size()) return 0;
  return t.entries[handle - 1].id;
}

plat::Component* HandleComponent(uint32_t handle, uint32_t kinds) {
  const HandleKind k = HandleKindOf(handle);
  if (k == HandleKind::None || k == HandleKind::Row || k >= HandleKind::DeviceContext) return nullptr;
  if (kinds != 0 && !(kinds & KindBit(k))) return nullptr;
  return plat::Component::FromId(HandleId(handle));
}

}  // namespace script
