#pragma once
// Script handles: positive 32-bit numbers from a counter, never 0 and never
// reused, one per object, each naming a kind and the object's never-reused id
// (Component::Id for windows, forms, controls, menus and timers).
#include <cstdint>

namespace plat {
class Component;
}

namespace script {

enum class HandleKind : uint8_t {
  None = 0, Window, Form, Control, Menu, Timer, Other, Row,
  // Objects of the OpenGL binding (ids of its own registry).
  DeviceContext, GlContext, GdiObject
};
constexpr unsigned kHandleKinds = 11;

// The handle of (kind, id); the same one for the same object every time.
uint32_t MakeHandle(HandleKind kind, uint64_t id);
// Kind and id of a handle; None and 0 for a number that is no handle.
HandleKind HandleKindOf(uint32_t handle);
uint64_t HandleId(uint32_t handle);
// The live component a handle names, when its kind is in the mask (bit per
// kind; 0 = any component kind); null when dead, of another kind or no handle.
plat::Component* HandleComponent(uint32_t handle, uint32_t kinds = 0);
constexpr uint32_t KindBit(HandleKind k) { return 1u << unsigned(k); }

}  // namespace script
