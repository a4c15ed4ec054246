#pragma once
// The program started as a whole (start-up, frame, first window) inside a
// fresh program folder of its own, with message boxes answered and recorded.
#include <gtest/gtest.h>

#include <QApplication>
#include <QString>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/frame_fm.h"
#include "app/startup.h"
#include "commwin/mainfrm.h"
#include "tests/commwin/quiet_script_host.h"
#include "commwin/window_services.h"
#include "tests/support/message_box.h"
#include "tests/support/pump.h"
#include "tests/support/temp_home.h"
#include "platform/text/gbk_qt.h"

namespace apptest {

using plat::U;

inline bool wait_for(const std::function<bool()>& done, int limit_ms = 20000) {
  return testsupport::PumpUntil(done, limit_ms);
}

// What a script host was asked to do.
struct HostLog {
  std::vector<std::string> calls;
  std::vector<std::pair<plat::Control*, std::string>> drops;
  int Count(const std::string& call) const {
    int n = 0;
    for (const auto& c : calls) n += c == call;
    return n;
  }
};

// Stands in for the script host, which is not part of this build: it records
// the calls and owns a real block of bytes as its code.
class TestScriptHost : public wintest::QuietScriptHost {
 public:
  explicit TestScriptHost(std::shared_ptr<HostLog> log, size_t code_size = 0)
      : log_(std::move(log)), code_(code_size) {}
  ~TestScriptHost() override { log_->calls.push_back("Released"); }
  void Run(const std::string& source, bool, const std::string&) override {
    log_->calls.push_back("Run:" + source);
  }
  void OnTerminate() override { log_->calls.push_back("OnTerminate"); }
  CodeRange Code() const override {
    if (code_.empty()) return {};
    return {reinterpret_cast<uintptr_t>(code_.data()), code_.size()};
  }
  void CloseForms() override { log_->calls.push_back("CloseForms"); }
  void DropFile(plat::Control* target, const std::string& name) override {
    log_->drops.emplace_back(target, name);
  }
  void DropFileFromTFtpServer(const std::string& name) override {
    log_->calls.push_back("FromTftp:" + name);
  }
  uintptr_t CodeStart() const { return reinterpret_cast<uintptr_t>(code_.data()); }

 private:
  std::shared_ptr<HostLog> log_;
  std::vector<uint8_t> code_;
};

class AppTest : public testing::Test {
 protected:
  void SetUp() override {
    home_.emplace();
    boxes_.emplace(messages);
  }
  void TearDown() override {
    Stop();
    commwin::Services().make_script_host = nullptr;
    boxes_.reset();
    home_.reset();
  }

  // Start-up as the program runs it.
  void Start(const QStringList& arguments = {}) {
    frame = app::StartUp(arguments);
    ASSERT_NE(frame, nullptr);
    ASSERT_EQ(frame->CommWindowCount(), 1);
  }
  void Stop() {
    if (!app::frameForm) return;
    app::ShutDown();
    frame = nullptr;
  }

  const std::string& Home() const { return home_->path(); }

  // Window number n (its Tag), null when none.
  commwin::Tmainfm* Win(int n) { return frame->CommWindowByTag(n); }

  // Opens windows until count are open.
  void OpenUpTo(int count) {
    while (frame->CommWindowCount() < count) {
      const int before = frame->CommWindowCount();
      frame->NewCommWindow();
      ASSERT_EQ(frame->CommWindowCount(), before + 1);
    }
  }

  app::TframeForm* frame = nullptr;
  std::vector<QString> messages;

 private:
  std::optional<testsupport::TempHome> home_;
  std::optional<testsupport::MessageBoxRecorder> boxes_;
};

}  // namespace apptest
