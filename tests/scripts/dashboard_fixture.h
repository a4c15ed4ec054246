#pragma once
// The dashboard script run in the program's first window by the real host
// under Xvfb: its globals and functions found through the host's symbol
// look-up, the frames it presents, and the scene-to-pixel mapping of its
// projection.
#include <libtcc.h>

#include <QImage>
#include <QPoint>
#include <QTimer>
#include <QWindow>
#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "commwin/script_adapter.h"
#include "platform/gl/gl_binding.h"
#include "platform/ui/control.h"
#include "script/handles.h"
#include "script/tcc_host.h"
#include "script/ui/control_factory.h"
#include "tests/app/script_fixture.h"
#include "tests/scripts/script_source.h"
#include "tests/scripts/shx_files.h"
#include "tests/support/files.h"
#include "tests/support/pump.h"
#include "tests/support/xvfb.h"

namespace scripttest {

// A 24-bit BMP of w x h pixels in one colour, rows bottom first, padded.
inline Bytes SolidBmp(int w, int h, uint8_t r, uint8_t g, uint8_t b) {
  const int row = (w * 3 + 3) / 4 * 4;
  Bytes out = {'B', 'M'};
  put32(out, uint32_t(54 + row * h));
  put32(out, 0);
  put32(out, 54);
  put32(out, 40);
  put32(out, uint32_t(w));
  put32(out, uint32_t(h));
  put16(out, 1);
  put16(out, 24);
  for (int i = 0; i < 6; ++i) put32(out, 0);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) append(out, {b, g, r});
    for (int p = w * 3; p < row; ++p) out.push_back(0);
  }
  return out;
}

class DashboardTest : public apptest::ScriptAppTest {
 protected:
  void SetUp() override {
    SKIP_WITHOUT_XVFB();
    ScriptAppTest::SetUp();
    plat::gl::SetFrameHook([this](const QImage& f) {
      frame = f;
      ++frames;
    });
  }
  void TearDown() override {
    plat::gl::SetFrameHook(nullptr);
    ScriptAppTest::TearDown();
  }

  // The data files of the program folder: the texture and two small fonts
  // (digits and letters as one stroke each, two Chinese characters).
  void WriteDataFiles(bool bitmap = true, bool fonts = true) {
    std::filesystem::create_directories(Home() + "/dat");
    if (bitmap) testsupport::WriteFile(Home() + "/dat/mf.bmp", SolidBmp(4, 4, 200, 100, 50));
    if (!fonts) return;
    std::vector<Shape> chars = {{0, font_info("test", 8, 2)}};
    for (int c = 33; c < 127; ++c) chars.push_back({c, shape_data({0x40, 0x44})});
    testsupport::WriteFile(Home() + "/dat/txt.SHX", shape_font(chars));
    testsupport::WriteFile(Home() + "/dat/HZTXT.SHX",
                           big_font({{0, font_info("hz", 16, 2)},
                                     {0xCABE, shape_data({0x80, 0x84})},
                                     {0xB2A8, shape_data({0x80, 0x84})}}));
  }

  script::Ttcc* Tcc() const { return w->MainScript ? commwin::TccOf(w->MainScript.get()) : nullptr; }
  void* Symbol(const char* name) const {
    script::Ttcc* t = Tcc();
    return t && t->CompilerState ? tcc_get_symbol(t->CompilerState, name) : nullptr;
  }
  template <class T>
  T& Global(const char* name) {
    void* p = Symbol(name);
    if (!p) ADD_FAILURE() << "no global " << name;
    static T dummy{};
    return p ? *static_cast<T*>(p) : dummy;
  }
  // A script function called as the host calls it.
  void Call(const char* name, uint64_t a0 = 0, uint64_t a1 = 0, uint64_t a2 = 0, uint64_t a3 = 0,
            uint64_t a4 = 0) {
    void* fn = Symbol(name);
    ASSERT_NE(fn, nullptr) << name;
    EXPECT_TRUE(Tcc()->Call(fn, a0, a1, a2, a3, a4)) << name;
  }
  // One frame drawn by DrawGLScene.
  QImage Draw() {
    const int before = frames;
    Call("DrawGLScene");
    EXPECT_EQ(frames, before + 1) << "DrawGLScene presented no frame";
    return frame;
  }
  // The scene point ScreenToGL gives for a panel pixel.
  QPointF SceneAt(int x, int y) {
    float out[3] = {NAN, NAN, NAN};
    Call("ScreenToGL", uint64_t(uintptr_t(out)), uint32_t(x), uint32_t(y));
    return {out[0], out[1]};
  }
  plat::Control* ControlOf(const char* global) {
    return dynamic_cast<plat::Control*>(script::HandleComponent(uint32_t(Global<int>(global))));
  }

  // Runs the dashboard; step runs once inside its main loop, with the form
  // shown, and then asks the loop to end. False when step did not run.
  bool RunDashboard(const std::function<void()>& step) {
    bool ran = false;
    QTimer::singleShot(0, qApp, [&] {
      if (!Symbol("main")) return;
      plat::Control* form = ControlOf("pfm0");
      testsupport::PumpUntil([&] {
        return form && form->Widget()->window()->windowHandle() &&
               form->Widget()->window()->windowHandle()->isExposed();
      }, 10000);
      step();
      ran = true;
      Global<uint8_t>("closing") = 1;
    });
    w->RunScriptText(ScriptSource("scope_dashboard.c"));
    return ran;
  }

  // The pixel of a scene point under the current projection (viewport
  // winwidth x winheight, the globals' zoom and pan).
  QPoint PixelOf(double x, double y) {
    const double ww = Global<int>("winwidth"), wh = Global<int>("winheight");
    const double zoom = Global<double>("zoom");
    const double dx = Global<int>("mux") + Global<double>("offsetx") - Global<int>("mdx");
    const double dy = Global<int>("muy") + Global<double>("offsety") - Global<int>("mdy");
    double right, top;
    if (wh >= ww / 1.8) {
      right = 22.5 * zoom;
      top = 22.5 * wh / ww * zoom;
    } else {
      right = 10 * ww / wh * zoom;
      top = 10 * zoom;
    }
    const double sx = x + 792 * dx / ww * 0.066 * zoom, sy = y - dy * 0.066 * zoom;
    return {int(std::floor((sx + right) / (2 * right) * ww)),
            int(std::floor((top - sy) / (2 * top) * wh))};
  }
  QColor At(const QImage& image, double x, double y) { return image.pixelColor(PixelOf(x, y)); }

  QImage frame;
  int frames = 0;
};

}  // namespace scripttest
