// display_script: frames per second of each view of scope_dashboard.c (wave,
// bars, dial, digits) and of its title line, the script compiled by libtcc
// beside the same source compiled by gcc -O2, both run by the same host over
// the same platform/gl in a window of the program. The gcc object is built by
// the build (-O2 -fPIC, GBK strings) and loaded into the host's compiler state
// with tcc_add_file through a compile hook, so its code is relocated into the
// host's block and finds its window as a compiled script does.
//   display_script [FRAMES [ROUNDS]]   (default 300 frames per view, 3 rounds)
// Starts an Xvfb of its own when DISPLAY is not set.
#include <libtcc.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/frame_fm.h"
#include "bench/stats.h"
#include "app/startup.h"
#include "commwin/mainfrm.h"
#include "commwin/script_adapter.h"
#include "platform/text/gbk.h"
#include "script/host_table.h"
#include "script/tcc_host.h"
#include "tests/support/files.h"
#include "tests/support/temp_home.h"
#include "tests/support/xvfb.h"

namespace {

bool g_add_gcc_object = false;

void add_gcc_object(TCCState* s, bool pre) {
  if (g_add_gcc_object && !pre) tcc_add_file(s, DASHBOARD_GCC_OBJECT);
}

struct Views {
  std::map<std::string, double> fps;  // view name -> frames per second
  bool ok = false;
};

// Runs the dashboard in w (text, or the gcc object when text is empty) and
// times frames of each view from inside its main's wait.
Views Measure(commwin::Tmainfm* w, const std::string& text, int frames) {
  Views out;
  QTimer timer;
  bool busy = false, done = false;
  QElapsedTimer since;
  since.start();
  QObject::connect(&timer, &QTimer::timeout, [&] {
    if (busy || done) return;
    script::Ttcc* t = commwin::TccOf(w->MainScript.get());
    if (!t || !t->CompilerState) return;
    auto sym = [t](const char* n) { return tcc_get_symbol(t->CompilerState, n); };
    auto* framecount = static_cast<unsigned*>(sym("framecount"));
    if (!framecount || *framecount < 3) {
      if (since.elapsed() > 20000) {
        done = true;
        w->MainScript->MainFormClose();
      }
      return;
    }
    busy = true;
    int* flags[4] = {static_cast<int*>(sym("dispWave")), static_cast<int*>(sym("dispHisto")),
                     static_cast<int*>(sym("dispClock")), static_cast<int*>(sym("dispDigit"))};
    void* draw = sym("DrawGLScene");
    void* title = sym("DrawFpsInfo");
    const char* names[4] = {"wave", "bars", "dial", "digits"};
    bool ok = draw && title;
    for (int* f : flags) ok = ok && f;
    for (int v = 0; ok && v < 4; ++v) {
      for (int k = 0; k < 4; ++k) *flags[k] = k == v;
      for (int i = 0; i < 10; ++i) t->Call(draw);  // warm-up
      QElapsedTimer clock;
      clock.start();
      for (int i = 0; i < frames; ++i) t->Call(draw);
      out.fps[names[v]] = frames * 1e9 / double(clock.nsecsElapsed());
    }
    if (ok) {
      for (int k = 0; k < 4; ++k) *flags[k] = k == 0;
      QElapsedTimer clock;
      clock.start();
      for (int i = 0; i < frames; ++i) t->Call(title);
      t->Call(draw);  // its swap waits for the queued drawing
      out.fps["title line"] = frames * 1e9 / double(clock.nsecsElapsed());
    }
    out.ok = ok;
    done = true;
    timer.stop();
    w->MainScript->MainFormClose();
    busy = false;
  });
  timer.start(10);
  w->RunScriptText(text);
  timer.stop();
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 300;
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  std::unique_ptr<testsupport::Xvfb> x;
  if (!std::getenv("DISPLAY")) {
    x = std::make_unique<testsupport::Xvfb>();
    if (!x->ok()) {
      std::fprintf(stderr, "display_script: no X server: %s\n", x->error().c_str());
      return 1;
    }
    setenv("DISPLAY", x->display().c_str(), 1);
  }
  setenv("QT_QPA_PLATFORM", "xcb", 1);
  QApplication application(argc, argv);
  testsupport::TempHome home;
  std::error_code ec;
  std::filesystem::create_directories(home.path() + "/dat");
  for (const char* f : {"txt.SHX", "HZTXT.SHX", "mf.bmp"})
    std::filesystem::copy_file(std::string(TALVERO_BUILD_DIR) + "/dat/" + f,
                               home.path() + "/dat/" + f, ec);
  const std::string source =
      testsupport::ReadText(std::string(TALVERO_BUILD_DIR) + "/Script/scope_dashboard.c");
  if (source.empty()) {
    std::fprintf(stderr, "display_script: Script/scope_dashboard.c was not built\n");
    return 1;
  }
  commwin::InstallScriptHost();
  script::AddCompileHook(add_gcc_object);
  app::TframeForm* frame = app::StartUp({});
  commwin::Tmainfm* w = frame ? app::mainfm() : nullptr;
  if (!w) {
    std::fprintf(stderr, "display_script: the program did not start\n");
    return 1;
  }
  // Alternating rounds, so load on the machine falls on both alike.
  std::map<std::string, std::vector<double>> tcc, gcc;
  bool ok = true;
  for (int round = 0; round < rounds && ok; ++round) {
    const Views a = Measure(w, source, frames);
    g_add_gcc_object = true;
    // The object holds everything; the text only has to compile.
    const Views b = Measure(w, "\n", frames);
    g_add_gcc_object = false;
    if (!a.ok || !b.ok) {
      std::fprintf(stderr, "display_script: the %s run did not reach its frames\n",
                   !a.ok ? "libtcc" : "gcc");
      ok = false;
    }
    for (const auto& [view, fps] : a.fps) tcc[view].push_back(fps);
    for (const auto& [view, fps] : b.fps) gcc[view].push_back(fps);
  }
  app::ShutDown();

  std::printf("scope_dashboard.c, %d frames per view, %d rounds, frames per second (median)\n",
              frames, rounds);
  std::printf("%-12s %12s %12s %8s\n", "view", "libtcc", "gcc -O2", "gcc/tcc");
  for (const char* v : {"wave", "bars", "dial", "digits", "title line"}) {
    const double a = bench::SpreadOf(tcc[v]).median, b = bench::SpreadOf(gcc[v]).median;
    std::printf("%-12s %12.1f %12.1f %8.2f\n", v, a, b, a > 0 ? b / a : 0.0);
  }
  for (const char* v : {"wave", "bars", "dial", "digits", "title line"}) {
    bench::PrintSpread((std::string("libtcc ") + v).c_str(), tcc[v], "fps", "%.1f");
    bench::PrintSpread((std::string("gcc -O2 ") + v).c_str(), gcc[v], "fps", "%.1f");
  }
  if (!ok) return 1;
  return 0;
}
