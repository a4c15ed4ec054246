#pragma once
// Display scripts run in a window of the started program through its real
// script host. Their main keeps waiting until the display closes, so a test
// acts through steps that run from the message loop while main waits; after
// the last step the display is closed as the window does it. Frames come from
// the OpenGL binding's hook, globals through the host's symbol look-up.
#include <gtest/gtest.h>
#include <libtcc.h>

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QImage>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "commwin/mainfrm.h"
#include "commwin/script_adapter.h"
#include "platform/gl/gl_binding.h"
#include "platform/text/gbk_qt.h"
#include "platform/ui/syn_memo.h"
#include "platform/ui/control.h"
#include "script/handles.h"
#include "script/tcc_host.h"
#include "tests/app/app_fixture.h"
#include "tests/support/files.h"

namespace scripttest {

using plat::U;

// The script as the build converted it into Script/ (GBK bytes).
inline std::string BuiltScript(const std::string& name) {
  return testsupport::ReadText(std::string(TALVERO_BUILD_DIR) + "/Script/" + name + ".c");
}

// A 64x64 24-bit BMP (bottom row first) of two colours in 8-pixel squares.
inline std::string TestBmp() {
  const int n = 64, row = n * 3, size = 54 + row * n;
  std::string b(size_t(size), '\0');
  auto put32 = [&](int at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[size_t(at + i)] = char((v >> (8 * i)) & 0xFF);
  };
  b[0] = 'B';
  b[1] = 'M';
  put32(2, uint32_t(size));
  put32(10, 54);
  put32(14, 40);
  put32(18, uint32_t(n));
  put32(22, uint32_t(n));
  b[26] = 1;
  b[28] = 24;
  put32(34, uint32_t(row * n));
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      const bool light = ((x / 8) + (y / 8)) % 2 == 0;
      char* p = &b[size_t(54 + y * row + x * 3)];
      p[0] = char(light ? 0xFF : 0x40);  // blue, green, red
      p[1] = char(light ? 0xFF : 0x40);
      p[2] = char(light ? 0xFF : 0x00);
    }
  return b;
}

// Steps run from the message loop while the script's main waits: each is
// called until it returns true; one that takes longer than the limit fails the
// test and ends the run. After the last, finish runs (it closes the display).
class ScriptSteps {
 public:
  using Step = std::function<bool()>;
  void Add(const std::string& name, Step step) { steps_.push_back({name, std::move(step)}); }

  // Runs text in w; returns when its main has returned.
  void Run(commwin::Tmainfm* w, const std::string& text, std::function<void()> finish,
           int limit_ms = 20000) {
    QTimer timer;
    QElapsedTimer since;
    size_t at = 0;
    bool busy = false, finished = false;
    since.start();
    QObject::connect(&timer, &QTimer::timeout, [&] {
      if (busy || finished) return;
      busy = true;
      if (at < steps_.size()) {
        if (steps_[at].step()) {
          ++at;
          since.restart();
        } else if (since.elapsed() > limit_ms) {
          ADD_FAILURE() << "step \"" << steps_[at].name << "\" did not finish";
          at = steps_.size() + 1;
        }
      }
      if (at >= steps_.size()) {
        finished = true;
        timer.stop();
        done_ = at == steps_.size();
        finish();
      }
      busy = false;
    });
    timer.start(5);
    w->RunScriptText(text);
    timer.stop();
    if (!finished) ADD_FAILURE() << "main returned before the steps ran";
  }
  bool AllDone() const { return done_; }

 private:
  struct Named {
    std::string name;
    Step step;
  };
  std::vector<Named> steps_;
  bool done_ = false;
};

// The program with the real script host, a texture in its folder, and the
// frames the scripts present.
class DisplayScriptTest : public apptest::AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    commwin::InstallScriptHost();
    // The shape fonts the build wrote, and a texture of the test's own.
    std::filesystem::create_directories(Home() + "/dat");
    std::error_code ec;
    for (const char* font : {"txt.SHX", "HZTXT.SHX"})
      std::filesystem::copy_file(std::string(TALVERO_BUILD_DIR) + "/dat/" + font,
                                 Home() + "/dat/" + font, ec);
    testsupport::WriteText(Home() + "/dat/mf.bmp", TestBmp());
    plat::gl::SetFrameHook([this](const QImage& f) {
      last = f;
      ++frames;
      if (on_frame) on_frame(f);
    });
  }
  void TearDown() override {
    plat::gl::SetFrameHook(nullptr);
    AppTest::TearDown();
  }

  // A global of the script running in window w (null before it runs).
  template <class T>
  T* Global(commwin::Tmainfm* win, const char* name) {
    script::Ttcc* t = win && win->MainScript ? commwin::TccOf(win->MainScript.get()) : nullptr;
    if (!t || !t->CompilerState) return nullptr;
    return static_cast<T*>(tcc_get_symbol(t->CompilerState, name));
  }

  static QStringList OutputOf(commwin::Tmainfm* win) {
    QStringList out;
    for (int i = 0; i < win->mmoLuaOutput->Lines()->Count(); ++i)
      out << win->mmoLuaOutput->Lines()->Get(i);
    return out;
  }

  // The widget of the display form the script in win made (its pfm0).
  QWidget* FormOf(commwin::Tmainfm* win) {
    const uint32_t* h = Global<uint32_t>(win, "pfm0");
    auto* c = h ? dynamic_cast<plat::Control*>(script::HandleComponent(*h)) : nullptr;
    return c ? c->Widget() : nullptr;
  }

  // A step that is done once the display in win shows and has presented a
  // frame since.
  ScriptSteps::Step Ready(commwin::Tmainfm* win) {
    auto first = std::make_shared<int>(-1);
    return [this, win, first] {
      QWidget* form = FormOf(win);
      if (!form || !form->isVisible()) return false;
      if (*first < 0) *first = frames;
      return frames > *first + 1;
    };
  }

  // Clicks the visible button of that caption (within one form when given) as
  // the user does.
  static bool Click(const char* caption, QWidget* within = nullptr) {
    for (QWidget* wd : QApplication::allWidgets()) {
      auto* b = qobject_cast<QAbstractButton*>(wd);
      if (b && b->isVisible() && b->text() == U(caption) && (!within || within->isAncestorOf(b))) {
        b->click();
        return true;
      }
    }
    return false;
  }

  QImage last;
  int frames = 0;
  std::function<void(const QImage&)> on_frame;
};

}  // namespace scripttest
