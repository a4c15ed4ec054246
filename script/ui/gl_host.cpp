#include "script/ui/gl_host.h"

#include <vector>

#include "platform/gl/dib_image.h"
#include "platform/gl/gl_binding.h"
#include "platform/text/gbk.h"
#include "platform/text/gbk_qt.h"
#include "platform/ui/control.h"
#include "script/handles.h"
#include "script/host_entry.h"
#include "script/host_table.h"
#include "script/tcc_host.h"

namespace gl = plat::gl;
using script::Boundary;

namespace {

// The host whose code called (its number), 0 for a caller outside script code.
uint64_t owner_of(uintptr_t ra) {
  const script::Ttcc* h = script::HostOfAddress(ra);
  return h ? h->Serial : 0;
}

class Adapter : public gl::GlHost {
 public:
  uint32_t HandleFor(gl::ObjectKind kind, uint64_t id) override {
    script::HandleKind k = script::HandleKind::GdiObject;
    if (kind == gl::ObjectKind::DeviceContext) k = script::HandleKind::DeviceContext;
    else if (kind == gl::ObjectKind::Context) k = script::HandleKind::GlContext;
    return script::MakeHandle(k, id);
  }
  plat::Control* ControlOfWindow(uint32_t window) override {
    using script::HandleKind;
    using script::KindBit;
    return dynamic_cast<plat::Control*>(script::HandleComponent(
        window, KindBit(HandleKind::Window) | KindBit(HandleKind::Form) | KindBit(HandleKind::Control)));
  }
};

// The hosts whose code is on the stack, innermost last.
std::vector<uint64_t>& running() {
  static std::vector<uint64_t> stack;
  return stack;
}

void call_entered(const script::Ttcc& h) {
  running().push_back(h.Serial);
  gl::EnterOwner(h.Serial);
}

void call_left(const script::Ttcc&) {
  if (!running().empty()) running().pop_back();
  if (!running().empty()) gl::EnterOwner(running().back());
}

void released(const script::Ttcc& h) { gl::ReleaseOwner(h.Serial); }

}  // namespace

#define RA uintptr_t(__builtin_return_address(0))

SCRIPT_HOST uint32_t script_GetDC(uint32_t window) {
  const auto ra = RA;
  return Boundary(0u, [&] { return gl::GetDC(owner_of(ra), window); });
}

SCRIPT_HOST int script_ReleaseDC(uint32_t window, uint32_t dc) {
  const auto ra = RA;
  return Boundary(0, [&] { return gl::ReleaseDC(owner_of(ra), window, dc); });
}

SCRIPT_HOST int script_ChoosePixelFormat(uint32_t dc, const gl::PixelFormatDescriptor* pfd) {
  const auto ra = RA;
  return Boundary(0, [&] { return gl::ChoosePixelFormat(owner_of(ra), dc, pfd); });
}

SCRIPT_HOST int script_SetPixelFormat(uint32_t dc, int format, const gl::PixelFormatDescriptor* pfd) {
  const auto ra = RA;
  return Boundary(0, [&] { return gl::SetPixelFormat(owner_of(ra), dc, format, pfd); });
}

SCRIPT_HOST uint32_t script_wglCreateContext(uint32_t dc) {
  const auto ra = RA;
  return Boundary(0u, [&] { return gl::CreateContext(owner_of(ra), dc); });
}

SCRIPT_HOST int script_wglMakeCurrent(uint32_t dc, uint32_t context) {
  const auto ra = RA;
  return Boundary(0, [&] { return gl::MakeCurrent(owner_of(ra), dc, context); });
}

SCRIPT_HOST int script_wglDeleteContext(uint32_t context) {
  const auto ra = RA;
  return Boundary(0, [&] { return gl::DeleteContext(owner_of(ra), context); });
}

SCRIPT_HOST int script_SwapBuffers(uint32_t dc) {
  const auto ra = RA;
  return Boundary(0, [&] { return gl::SwapBuffers(owner_of(ra), dc); });
}

SCRIPT_HOST uint32_t script_CreateFontA(int height, int width, int escapement, int orientation,
                                        int weight, uint32_t italic, uint32_t underline,
                                        uint32_t strikeOut, uint32_t charSet, uint32_t outPrecision,
                                        uint32_t clipPrecision, uint32_t quality,
                                        uint32_t pitchAndFamily, const char* face) {
  const auto ra = RA;
  return Boundary(0u, [&] {
    gl::FontRequest r;
    r.height = height;
    r.width = width;
    r.escapement = escapement;
    r.orientation = orientation;
    r.weight = weight;
    r.italic = italic != 0;
    r.underline = underline != 0;
    r.strikeOut = strikeOut != 0;
    r.charSet = charSet;
    r.outPrecision = outPrecision;
    r.clipPrecision = clipPrecision;
    r.quality = quality;
    r.pitchAndFamily = pitchAndFamily;
    if (face) r.face = plat::gbk_to_qstring(face);
    return gl::CreateFont(owner_of(ra), r);
  });
}

SCRIPT_HOST uint32_t script_SelectObject(uint32_t dc, uint32_t object) {
  const auto ra = RA;
  return Boundary(0u, [&] { return gl::SelectObject(owner_of(ra), dc, object); });
}

SCRIPT_HOST int script_DeleteObject(uint32_t object) {
  const auto ra = RA;
  return Boundary(0, [&] { return gl::DeleteObject(owner_of(ra), object); });
}

SCRIPT_HOST int script_wglUseFontBitmapsA(uint32_t dc, uint32_t first, uint32_t count,
                                          uint32_t listBase) {
  const auto ra = RA;
  return Boundary(0, [&] { return gl::UseFontBitmaps(owner_of(ra), dc, first, count, listBase); });
}

// The file name is GBK, relative names from the working folder.
SCRIPT_HOST gl::AuxImage* script_auxDIBImageLoadA(const char* fileName) {
  return Boundary(static_cast<gl::AuxImage*>(nullptr), [&]() -> gl::AuxImage* {
    if (!fileName) return nullptr;
    return gl::LoadAuxImage(plat::gbk_decode(std::string(fileName)));
  });
}

namespace script::ui {

#define GLHOST(name) {#name, reinterpret_cast<const void*>(&script_##name), true}

void InstallGlHost() {
  static Adapter adapter;
  static bool done = false;
  if (done) return;
  done = true;
  gl::SetGlHost(&adapter);
  script::HostHooks hooks;
  hooks.call_entered = call_entered;
  hooks.call_left = call_left;
  hooks.released = released;
  script::SetHostHooks(hooks);
  script::RegisterHostSymbols({
      GLHOST(GetDC),
      GLHOST(ReleaseDC),
      GLHOST(ChoosePixelFormat),
      GLHOST(SetPixelFormat),
      GLHOST(wglCreateContext),
      GLHOST(wglMakeCurrent),
      GLHOST(wglDeleteContext),
      GLHOST(SwapBuffers),
      GLHOST(CreateFontA),
      GLHOST(SelectObject),
      GLHOST(DeleteObject),
      GLHOST(wglUseFontBitmapsA),
      GLHOST(auxDIBImageLoadA),
  });
}

}  // namespace script::ui
