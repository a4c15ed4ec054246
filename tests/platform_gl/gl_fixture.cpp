#include "tests/platform_gl/gl_fixture.h"

#include <libtcc.h>

#include "script/handles.h"
#include "script/host_entry.h"
#include "script/host_table.h"
#include "script/ui/control_factory.h"
#include "script/ui/gl_host.h"
#include "tests/support/pump.h"
#include "tests/support/xvfb.h"

SCRIPT_HOST void TestNote(long long v) { gltest::notes().push_back(v); }

namespace gltest {

std::vector<long long>& notes() {
  static std::vector<long long> n;
  return n;
}

const char* const kPrelude =
    "#include <GL/gl.h>\n"
    "#include <string.h>\n"
    "typedef struct { unsigned short nSize, nVersion; unsigned int dwFlags;\n"
    "  unsigned char iPixelType, cColorBits, cRedBits, cRedShift, cGreenBits, cGreenShift,\n"
    "  cBlueBits, cBlueShift, cAlphaBits, cAlphaShift, cAccumBits, cAccumRedBits,\n"
    "  cAccumGreenBits, cAccumBlueBits, cAccumAlphaBits, cDepthBits, cStencilBits,\n"
    "  cAuxBuffers, iLayerType, bReserved;\n"
    "  unsigned int dwLayerMask, dwVisibleMask, dwDamageMask; } PFD;\n"
    "unsigned GetDC(unsigned w); int ReleaseDC(unsigned w, unsigned dc);\n"
    "int ChoosePixelFormat(unsigned dc, PFD *p); int SetPixelFormat(unsigned dc, int f, PFD *p);\n"
    "unsigned wglCreateContext(unsigned dc); int wglMakeCurrent(unsigned dc, unsigned rc);\n"
    "int wglDeleteContext(unsigned rc); int SwapBuffers(unsigned dc);\n"
    "unsigned CreateFontA(int h, int w, int esc, int orient, int weight, unsigned italic,\n"
    "  unsigned underline, unsigned strike, unsigned charset, unsigned outprec, unsigned clipprec,\n"
    "  unsigned quality, unsigned pitch, const char *face);\n"
    "unsigned SelectObject(unsigned dc, unsigned obj); int DeleteObject(unsigned obj);\n"
    "int wglUseFontBitmapsA(unsigned dc, unsigned first, unsigned count, unsigned base);\n"
    "void TestNote(long long v);\n"
    "unsigned dc, rc;\n"
    // The set-up every drawing script makes.
    "int Setup(unsigned window) { PFD p; memset(&p, 0, sizeof p); p.nSize = sizeof p;\n"
    "  p.nVersion = 1; p.dwFlags = 0x25; p.cColorBits = 32; p.cDepthBits = 16;\n"
    "  dc = GetDC(window); if (!SetPixelFormat(dc, ChoosePixelFormat(dc, &p), &p)) return 0;\n"
    "  rc = wglCreateContext(dc); return wglMakeCurrent(dc, rc); }\n";

void RegisterTestNote() {
  script::RegisterHostSymbols({{"TestNote", reinterpret_cast<const void*>(&TestNote), false}});
}

Panel::Panel(int width, int height) : panel(new plat::Panel(&form)) {
  form.SetBounds(50, 50, width + 40, height + 40);
  panel->SetParent(&form);
  panel->SetBounds(10, 10, width, height);
  form.Show();
  testsupport::PumpUntil([&] { return form.Widget()->isVisible(); }, 5000);
}

uint32_t Panel::handle() const { return script::ui::HandleOf(panel); }

void GlTest::SetUp() {
  SKIP_WITHOUT_XVFB();
  script::ui::InstallGlHost();
  RegisterTestNote();
  notes().clear();
  plat::gl::SetFrameHook([this](const QImage& f) { frames.push_back(f); });
}

void GlTest::TearDown() {
  plat::gl::SetFrameHook(nullptr);
  for (Ttcc* h : hosts) script::ReleaseScriptHost(h);
  hosts.clear();
  testsupport::PumpFor(10);
}

Ttcc* GlTest::Run(const std::string& body) {
  auto* h = new Ttcc;
  hosts.push_back(h);
  h->RunScript(std::string(kPrelude) + body, false, std::string());
  EXPECT_TRUE(h->CodeBlock) << h->ErrorText;
  return h->CodeBlock ? h : nullptr;
}

bool GlTest::CallFn(Ttcc* host, const char* name, uint64_t a0, uint64_t a1) {
  if (!host || !host->CompilerState) return false;
  return host->Call(tcc_get_symbol(host->CompilerState, name), a0, a1);
}

uint32_t GlTest::Global(Ttcc* host, const char* name) {
  void* p = host && host->CompilerState ? tcc_get_symbol(host->CompilerState, name) : nullptr;
  return p ? *static_cast<uint32_t*>(p) : 0;
}

uint32_t Rgb(const QImage& frame, int x, int y) { return frame.pixel(x, y) & 0xFFFFFFu; }

}  // namespace gltest
