// Handles: another owner's, stale and made-up ones do nothing; a host's
// objects go with it; fonts become display lists that draw QPainter's glyphs.
#include <QGuiApplication>
#include <QOpenGLContext>
#include <QPainter>
#include <QWindow>
#include <fstream>
#include <functional>
#include <sstream>

#include <libtcc.h>

#include <QPointer>

#include "platform/gl/gl_fonts.h"
#include "script/host_entry.h"
#include "script/host_table.h"
#include "script/ui/gl_host.h"
#include "tests/platform_gl/gl_fixture.h"
#include "tests/support/process.h"
#include "tests/support/pump.h"
#include "tests/support/temp_home.h"

namespace gltest {
namespace {

namespace gl = plat::gl;

std::string source(uint32_t panel, const std::string& rest) {
  return "#define PANEL " + std::to_string(panel) + "u\n" + rest;
}

gl::PixelFormatDescriptor pfd() {
  gl::PixelFormatDescriptor p{};
  p.nSize = sizeof p;
  p.nVersion = 1;
  p.dwFlags = 0x25;
  p.cColorBits = 32;
  p.cDepthBits = 16;
  return p;
}

struct Objects {
  uint32_t window = 0, dc = 0, ctx = 0, font = 0;
};

// Every call that takes a handle, each with the failure value 0.
struct HandleCall {
  const char* name;
  std::function<long long(uint64_t owner, const Objects& o)> call;
};

const std::vector<HandleCall>& handle_calls() {
  static const std::vector<HandleCall> calls = {
      {"ChoosePixelFormat", [](uint64_t w, const Objects& o) { auto p = pfd(); return gl::ChoosePixelFormat(w, o.dc, &p); }},
      {"SetPixelFormat", [](uint64_t w, const Objects& o) { auto p = pfd(); return gl::SetPixelFormat(w, o.dc, 1, &p); }},
      {"wglCreateContext", [](uint64_t w, const Objects& o) { return gl::CreateContext(w, o.dc); }},
      {"wglMakeCurrent", [](uint64_t w, const Objects& o) { return gl::MakeCurrent(w, o.dc, o.ctx); }},
      {"SwapBuffers", [](uint64_t w, const Objects& o) { return gl::SwapBuffers(w, o.dc); }},
      {"SelectObject", [](uint64_t w, const Objects& o) { return gl::SelectObject(w, o.dc, o.font); }},
      {"wglUseFontBitmapsA", [](uint64_t w, const Objects& o) { return gl::UseFontBitmaps(w, o.dc, 32, 4, 1); }},
      {"DeleteObject", [](uint64_t w, const Objects& o) { return gl::DeleteObject(w, o.font); }},
      {"wglDeleteContext", [](uint64_t w, const Objects& o) { return gl::DeleteContext(w, o.ctx); }},
      {"ReleaseDC", [](uint64_t w, const Objects& o) { return gl::ReleaseDC(w, o.window, o.dc); }},
  };
  return calls;
}

void expect_all_fail(uint64_t owner, const Objects& o, const char* what) {
  for (const HandleCall& c : handle_calls()) EXPECT_EQ(c.call(owner, o), 0) << what << ": " << c.name;
}

TEST_F(GlTest, ForeignStaleAndMadeUpHandlesDoNothing) {
  Panel p(80, 60);
  const uint64_t me = 0, other = 991;
  Objects o;
  o.window = p.handle();
  o.dc = gl::GetDC(me, o.window);
  ASSERT_NE(o.dc, 0u);
  auto f = pfd();
  ASSERT_EQ(gl::SetPixelFormat(me, o.dc, gl::ChoosePixelFormat(me, o.dc, &f), &f), 1);
  o.ctx = gl::CreateContext(me, o.dc);
  ASSERT_NE(o.ctx, 0u);
  gl::FontRequest r;
  r.height = -12;
  o.font = gl::CreateFont(me, r);
  ASSERT_NE(o.font, 0u);
  const int owned = gl::OwnedObjects(me);
  EXPECT_EQ(owned, 4) << "device context, its font, context, font";

  expect_all_fail(other, o, "another owner");
  EXPECT_EQ(gl::MakeCurrent(other, 0, 0), 1) << "none current is always possible";
  EXPECT_EQ(gl::OwnedObjects(me), owned) << "nothing of the owner changed";
  ASSERT_NE(gl::SurfaceOf(o.dc), nullptr);

  Objects madeUp{o.window, 0x7FFFFF00u, 0x7FFFFF01u, 0x7FFFFF02u};
  expect_all_fail(me, madeUp, "no handles");
  Objects crossed{o.window, o.ctx, o.font, o.dc};  // each handle of another kind
  expect_all_fail(me, crossed, "handles of other kinds");
  EXPECT_EQ(gl::GetDC(me, 0x7FFFFF00u), 0u);
  EXPECT_EQ(gl::GetDC(me, o.dc), 0u) << "a device context is no window";

  EXPECT_EQ(gl::DeleteObject(me, o.font), 1);
  EXPECT_EQ(gl::DeleteContext(me, o.ctx), 1);
  EXPECT_EQ(gl::ReleaseDC(me, o.window, o.dc), 1);
  EXPECT_EQ(gl::OwnedObjects(me), 0);
  expect_all_fail(me, o, "stale handles");
  testsupport::PumpFor(10);
  EXPECT_EQ(gl::SurfaceOf(o.dc), nullptr);
}

const char* kObjects =
    "unsigned font, old;\n"
    "int main() { TestNote(Setup(PANEL)); font = CreateFontA(-14, 0, 0, 0, 400, 0, 0, 0, 0, 4, 0, 4, 0,"
    " \"Sans\"); old = SelectObject(dc, font); TestNote(font && old); return 0; }\n"
    "void Again() { TestNote(SelectObject(dc, old) == font); }\n";

TEST_F(GlTest, EverythingAHostOwnsGoesWithIt) {
  Panel p(80, 60);
  Ttcc* h = Run(source(p.handle(), kObjects));
  ASSERT_TRUE(h);
  ASSERT_EQ(notes(), (std::vector<long long>{1, 1}));
  const uint64_t serial = h->Serial;
  const uint32_t dc = Global(h, "dc"), font = Global(h, "font"), old = Global(h, "old");
  EXPECT_EQ(gl::OwnedObjects(serial), 4);
  EXPECT_NE(QOpenGLContext::currentContext(), nullptr);
  QPointer<QWindow> surface = gl::SurfaceOf(dc);
  ASSERT_TRUE(surface);

  hosts.erase(std::find(hosts.begin(), hosts.end(), h));
  script::ReleaseScriptHost(h);
  EXPECT_EQ(gl::OwnedObjects(serial), 0);
  EXPECT_EQ(QOpenGLContext::currentContext(), nullptr) << "its current context went too";
  EXPECT_EQ(gl::SelectObject(serial, dc, font), 0u);
  EXPECT_EQ(gl::SelectObject(serial, dc, old), 0u);
  EXPECT_TRUE(testsupport::PumpUntil([&] { return surface.isNull(); }, 5000)) << "the native window went";
}

Ttcc* g_release_target = nullptr;
SCRIPT_HOST void TestReleaseMe() { script::ReleaseScriptHost(g_release_target); }

TEST_F(GlTest, AHostReleasedWhileItsCodeRunsGoesWhenTheCallReturns) {
  script::RegisterHostSymbols({{"TestReleaseMe", reinterpret_cast<const void*>(&TestReleaseMe), false}});
  Panel p(80, 60);
  Ttcc* h = Run(source(p.handle(), std::string(kObjects) + "void TestReleaseMe(void);\n"
                                                           "void Bye() { TestReleaseMe(); Again(); }\n"));
  ASSERT_TRUE(h);
  const uint64_t serial = h->Serial;
  hosts.erase(std::find(hosts.begin(), hosts.end(), h));
  g_release_target = h;
  notes().clear();
  h->Call(tcc_get_symbol(h->CompilerState, "Bye"));
  g_release_target = nullptr;
  EXPECT_EQ(notes(), std::vector<long long>{1}) << "its objects lived until its code returned";
  EXPECT_FALSE(script::HostAlive(h));
  EXPECT_EQ(gl::OwnedObjects(serial), 0);
}

// The control goes while its context is current: later drawing and swaps of
// the script reach nothing, and its release still frees everything.
TEST_F(GlTest, AControlGoneUnderACurrentContextLeavesNothingToDrawInto) {
  auto p = std::make_unique<Panel>(80, 60);
  Ttcc* h = Run(source(p->handle(),
                       "int main() { return !Setup(PANEL); }\n"
                       "void Draw() { glClearColor(1, 0, 0, 1); glClear(GL_COLOR_BUFFER_BIT);"
                       " TestNote(SwapBuffers(dc)); TestNote(wglMakeCurrent(dc, rc)); }\n"));
  ASSERT_TRUE(h);
  const uint32_t dc = Global(h, "dc");
  p.reset();
  testsupport::PumpFor(10);
  EXPECT_EQ(gl::SurfaceOf(dc), nullptr);
  EXPECT_EQ(QOpenGLContext::currentContext(), nullptr) << "Qt let go of the window's context";
  EXPECT_TRUE(CallFn(h, "Draw"));
  EXPECT_EQ(notes(), (std::vector<long long>{0, 0}));
  EXPECT_TRUE(frames.empty());
  EXPECT_EQ(gl::OwnedObjects(h->Serial), 3) << "device context, its font, context";
  const uint64_t serial = h->Serial;
  hosts.clear();
  script::ReleaseScriptHost(h);
  EXPECT_EQ(gl::OwnedObjects(serial), 0);
}

// The glyphs of the lists are those QPainter draws, on the baseline at the
// raster position, each moving it by its advance.
TEST_F(GlTest, FontListsDrawQPaintersGlyphsAtTheirAdvance) {
  Panel p(160, 120);
  Ttcc* h = Run(source(p.handle(),
                       "int main() { if (!Setup(PANEL)) return 1;\n"
                       "  unsigned f = CreateFontA(-16, 0, 0, 0, 700, 0, 0, 0, 0, 4, 0, 4, 0, \"Bodoni MT Black\");\n"
                       "  unsigned old = SelectObject(dc, f); unsigned base = glGenLists(96);\n"
                       "  TestNote(wglUseFontBitmapsA(dc, 32, 96, base));\n"
                       "  TestNote(glIsList(base) && glIsList(base + 95));\n"
                       "  TestNote(SelectObject(dc, old) == f); TestNote(DeleteObject(f));\n"
                       "  glViewport(0, 0, 160, 120); glClearColor(0, 0, 0, 1); glClear(GL_COLOR_BUFFER_BIT);\n"
                       "  glMatrixMode(GL_PROJECTION); glLoadIdentity(); glOrtho(0, 160, 0, 120, -1, 1);\n"
                       "  glMatrixMode(GL_MODELVIEW); glLoadIdentity(); glColor3f(1, 1, 1);\n"
                       "  glRasterPos2i(10, 60); glListBase(base - 32); glCallLists(5, GL_UNSIGNED_BYTE, \"W g_j\");\n"
                       "  int pos[4]; glGetIntegerv(GL_CURRENT_RASTER_POSITION, pos); TestNote(pos[0]);\n"
                       "  SwapBuffers(dc); return 0; }\n"));
  ASSERT_TRUE(h);
  gl::FontRequest r;
  r.height = -16;
  r.weight = 700;
  r.outPrecision = 4;
  r.quality = 4;
  r.face = QStringLiteral("Bodoni MT Black");
  const QFont font = gl::FontFromRequest(r);
  EXPECT_FALSE(QFontInfo(font).family().isEmpty()) << "fontconfig gave a face";
  const QFontMetrics fm(font);
  const QString text = QStringLiteral("W g_j");
  // Each glyph thresholded on its own; glBitmap ORs them.
  int x = 10;
  std::vector<std::vector<bool>> want(120, std::vector<bool>(160, false));
  for (QChar c : text) {
    QImage glyph(160, 120, QImage::Format_Grayscale8);
    glyph.fill(0);
    QPainter painter(&glyph);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(x, 60, QString(c));
    painter.end();
    for (int yy = 0; yy < 120; ++yy)
      for (int xx = 0; xx < 160; ++xx)
        if (qGray(glyph.pixel(xx, yy)) >= 128) want[size_t(yy)][size_t(xx)] = true;
    x += fm.horizontalAdvance(QString(c));
  }
  ASSERT_EQ(notes(), (std::vector<long long>{1, 1, 1, 1, x}));
  ASSERT_EQ(frames.size(), 1u);
  int lit = 0, differ = 0;
  for (int yy = 0; yy < 120; ++yy)
    for (int xx = 0; xx < 160; ++xx) {
      const bool got = Rgb(frames[0], xx, yy) == 0xFFFFFFu;
      lit += got;
      differ += want[size_t(yy)][size_t(xx)] != got;
    }
  EXPECT_GT(lit, 40);
  EXPECT_EQ(differ, 0);
}

// Qt's offscreen platform has no OpenGL: no context, and nothing breaks. Runs
// itself again on that platform.
TEST(GlOffscreen, NoContextAndNothingBreaks) {
  if (QGuiApplication::platformName() != QStringLiteral("offscreen")) {
    testsupport::TempDir dir;
    const std::string report = dir.file("report.json");
    char self[4096] = {};
    ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
      if (strncmp(*e, "DISPLAY=", 8) != 0) env.push_back(*e);  // offscreen finds GLX through it
    env.push_back("TALVERO_GL_TEST_OFFSCREEN=1");
    const pid_t pid = testsupport::Spawn({self, "--gtest_filter=GlOffscreen.*", "--gtest_output=json:" + report},
                                         "", "", dir.file("err.txt"), env);
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << testsupport::ReadText(dir.file("err.txt"));
    const std::string json = testsupport::ReadText(report);
    EXPECT_NE(json.find("\"tests\": 1,"), std::string::npos) << json;
    EXPECT_NE(json.find("\"failures\": 0,"), std::string::npos) << json;
    return;
  }
  script::ui::InstallGlHost();
  RegisterTestNote();
  notes().clear();
  Panel p(80, 60);
  const uint32_t dc = gl::GetDC(0, p.handle());
  ASSERT_NE(dc, 0u);
  auto f = pfd();
  EXPECT_EQ(gl::SetPixelFormat(0, dc, gl::ChoosePixelFormat(0, dc, &f), &f), 1);
  EXPECT_EQ(gl::CreateContext(0, dc), 0u);
  EXPECT_EQ(gl::SwapBuffers(0, dc), 0);
  Ttcc* h = new Ttcc;
  h->RunScript(std::string(kPrelude) + source(p.handle(),
                   "int main() { TestNote(Setup(PANEL)); TestNote(rc); glClear(GL_COLOR_BUFFER_BIT);"
                   " TestNote(SwapBuffers(dc)); return 0; }"), false, std::string());
  EXPECT_TRUE(h->CodeBlock) << h->ErrorText;
  EXPECT_EQ(notes(), (std::vector<long long>{1, 0, 0})) << "(dc, 0) is none current";
  script::ReleaseScriptHost(h);
  gl::ReleaseOwner(0);
}

}  // namespace
}  // namespace gltest
