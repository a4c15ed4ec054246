#pragma once
// Script hosts with real libtcc drawing through the OpenGL binding into
// panels of real forms on the Xvfb of the test process; frames from the hook.
#include <gtest/gtest.h>

#include <QImage>
#include <memory>
#include <string>
#include <vector>

#include "platform/gl/gl_binding.h"
#include "platform/ui/controls.h"
#include "script/tcc_host.h"

namespace gltest {

using script::Ttcc;

// What the scripts noted through TestNote(int).
std::vector<long long>& notes();

// Registers TestNote for scripts.
void RegisterTestNote();

// A form with one panel, shown.
struct Panel {
  plat::Form form;
  plat::Panel* panel;
  Panel(int width, int height);
  uint32_t handle() const;  // the panel's script handle
};

// The declarations every test script starts with.
extern const char* const kPrelude;

class GlTest : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Compiles and runs a main script; the host (kept until TearDown) or null.
  Ttcc* Run(const std::string& body);
  // Calls a function of the host's code by name.
  bool CallFn(Ttcc* host, const char* name, uint64_t a0 = 0, uint64_t a1 = 0);

  // The value of an unsigned global of the host's code.
  static uint32_t Global(Ttcc* host, const char* name);

  std::vector<QImage> frames;
  std::vector<Ttcc*> hosts;
};

// The colour at (x, y) of a frame as 0xRRGGBB.
uint32_t Rgb(const QImage& frame, int x, int y);

}  // namespace gltest
