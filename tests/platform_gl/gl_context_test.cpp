// Device contexts, pixel formats, contexts and frames: what a script draws
// arrives through the frame hook, each host in its own panel.
#include <libtcc.h>

#include <QWindow>

#include "script/host_entry.h"
#include "script/host_table.h"
#include "tests/platform_gl/gl_fixture.h"
#include "tests/support/pump.h"

namespace gltest {
namespace {

std::string source(uint32_t panel, const std::string& rest) {
  return "#define PANEL " + std::to_string(panel) + "u\n" + rest;
}

// A blue panel with a red quad in its upper half (GL counts rows from the bottom).
const char* kQuad =
    "void Draw(int w, int h) { glViewport(0, 0, w, h); glClearColor(0, 0, 1, 1);\n"
    "  glClear(GL_COLOR_BUFFER_BIT); glMatrixMode(GL_PROJECTION); glLoadIdentity();\n"
    "  glOrtho(0, w, 0, h, -1, 1); glMatrixMode(GL_MODELVIEW); glLoadIdentity();\n"
    "  glColor3f(1, 0, 0); glBegin(GL_QUADS); glVertex2f(w / 4, h / 2); glVertex2f(3 * w / 4, h / 2);\n"
    "  glVertex2f(3 * w / 4, h - 10); glVertex2f(w / 4, h - 10); glEnd(); SwapBuffers(dc); }\n";

TEST_F(GlTest, AFrameDrawnByAScriptArrivesThroughTheHook) {
  Panel p(160, 120);
  Ttcc* h = Run(source(p.handle(), std::string(kQuad) +
                                       "int main() { TestNote(Setup(PANEL)); Draw(160, 120);"
                                       " return 0; }"));
  ASSERT_TRUE(h);
  ASSERT_EQ(notes(), std::vector<long long>{1});
  ASSERT_EQ(frames.size(), 1u);
  const QImage& f = frames[0];
  ASSERT_EQ(f.size(), QSize(160, 120));
  EXPECT_EQ(Rgb(f, 5, 5), 0x0000FFu) << "top left: clear colour";
  EXPECT_EQ(Rgb(f, 80, 30), 0xFF0000u) << "the quad lies in the upper half";
  EXPECT_EQ(Rgb(f, 80, 90), 0x0000FFu) << "the lower half is clear";
  EXPECT_EQ(Rgb(f, 20, 30), 0x0000FFu) << "left of the quad";
}

TEST_F(GlTest, TheSurfaceFillsTheControlAndFollowsItsSize) {
  Panel p(160, 120);
  Ttcc* h = Run(source(p.handle(), std::string(kQuad) + "int main() { TestNote(Setup(PANEL)); return 0; }"));
  ASSERT_TRUE(h);
  QWindow* s = plat::gl::SurfaceOf(Global(h, "dc"));
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->size(), QSize(160, 120)) << "sized at once";
  p.panel->SetBounds(10, 10, 200, 90);
  EXPECT_TRUE(testsupport::PumpUntil([&] { return s->size() == QSize(200, 90); }, 5000))
      << s->width() << "x" << s->height();
  // The next frame has the new size.
  ASSERT_TRUE(CallFn(h, "Draw", 200, 90));
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].size(), QSize(200, 90));
  EXPECT_EQ(Rgb(frames[0], 100, 20), 0xFF0000u);
}

// The depth bits of the descriptor: with them a nearer quad drawn first stays
// in front of a farther one drawn over it.
TEST_F(GlTest, TheDescriptorsDepthBitsGiveADepthBuffer) {
  struct Case {
    int depth;
    uint32_t overlap;
  };
  for (const Case& c : {Case{24, 0xFF0000u}, Case{16, 0xFF0000u}, Case{0, 0x0000FFu}}) {
    SCOPED_TRACE(c.depth);
    frames.clear();
    Panel p(64, 64);
    Ttcc* h = Run(source(p.handle(),
        "int main() { PFD f; memset(&f, 0, sizeof f); f.nSize = sizeof f; f.dwFlags = 0x25;\n"
        "  f.cColorBits = 32; f.cDepthBits = " + std::to_string(c.depth) + ";\n"
        "  dc = GetDC(PANEL); SetPixelFormat(dc, ChoosePixelFormat(dc, &f), &f);\n"
        "  rc = wglCreateContext(dc); wglMakeCurrent(dc, rc); glViewport(0, 0, 64, 64);\n"
        "  glClearColor(0, 0, 0, 1); glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);\n"
        "  glEnable(GL_DEPTH_TEST); glDepthFunc(GL_LESS); glMatrixMode(GL_PROJECTION); glLoadIdentity();\n"
        "  glOrtho(0, 64, 0, 64, -10, 10); glMatrixMode(GL_MODELVIEW); glLoadIdentity();\n"
        "  glColor3f(1, 0, 0); glBegin(GL_QUADS); glVertex3f(0, 0, 5); glVertex3f(40, 0, 5);\n"
        "  glVertex3f(40, 40, 5); glVertex3f(0, 40, 5); glEnd();\n"
        "  glColor3f(0, 0, 1); glBegin(GL_QUADS); glVertex3f(20, 20, -5); glVertex3f(64, 20, -5);\n"
        "  glVertex3f(64, 64, -5); glVertex3f(20, 64, -5); glEnd(); SwapBuffers(dc); return 0; }\n"));
    ASSERT_TRUE(h);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(Rgb(frames[0], 30, 33), c.overlap) << "the overlap";
    EXPECT_EQ(Rgb(frames[0], 10, 53), 0xFF0000u);
    EXPECT_EQ(Rgb(frames[0], 53, 10), 0x0000FFu);
  }
}

// The other host's function, called from inside the first host's code.
Ttcc* g_other = nullptr;
SCRIPT_HOST void TestCallOther() {
  if (g_other && g_other->CompilerState) g_other->Call(tcc_get_symbol(g_other->CompilerState, "Paint"));
}

TEST_F(GlTest, TwoHostsDrawIntoTheirOwnPanelsAcrossANestedCall) {
  script::RegisterHostSymbols({{"TestCallOther", reinterpret_cast<const void*>(&TestCallOther), false}});
  Panel a(100, 80), b(120, 90);
  Ttcc* hb = Run(source(b.handle(),
                        "int main() { return !Setup(PANEL); }\n"
                        "void Paint() { glViewport(0, 0, 120, 90); glClearColor(0, 1, 0, 1);"
                        " glClear(GL_COLOR_BUFFER_BIT); SwapBuffers(dc); }\n"));
  ASSERT_TRUE(hb);
  g_other = hb;
  // a's context is current when b's main has just run: a makes its own current
  // and draws after b drew in between.
  Ttcc* ha = Run(source(a.handle(),
                        "void TestCallOther(void);\n"
                        "int main() { if (!Setup(PANEL)) return 1; glViewport(0, 0, 100, 80);"
                        " glClearColor(1, 0, 0, 1); glClear(GL_COLOR_BUFFER_BIT);"
                        " TestCallOther(); glClear(GL_COLOR_BUFFER_BIT); SwapBuffers(dc); return 0; }\n"
                        "void Paint() { glClearColor(1, 1, 0, 1); glClear(GL_COLOR_BUFFER_BIT); SwapBuffers(dc); }\n"));
  ASSERT_TRUE(ha);
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0].size(), QSize(120, 90));
  EXPECT_EQ(Rgb(frames[0], 60, 45), 0x00FF00u) << "b drew into b's panel";
  EXPECT_EQ(frames[1].size(), QSize(100, 80));
  EXPECT_EQ(Rgb(frames[1], 50, 40), 0xFF0000u) << "a's context came back after the nested call";
  // Entries from outside: each host's current context is made current again.
  frames.clear();
  ASSERT_TRUE(CallFn(ha, "Paint"));
  ASSERT_TRUE(CallFn(hb, "Paint"));
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0].size(), QSize(100, 80));
  EXPECT_EQ(Rgb(frames[0], 10, 10), 0xFFFF00u);
  EXPECT_EQ(frames[1].size(), QSize(120, 90));
  EXPECT_EQ(Rgb(frames[1], 10, 10), 0x00FF00u);
  g_other = nullptr;
}

}  // namespace
}  // namespace gltest
