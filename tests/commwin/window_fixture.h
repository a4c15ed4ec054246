#pragma once
// A communication window in a host widget with a frame that records what the
// window tells it, message boxes captured, fresh settings files; and socat as
// the real peer of the network modes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QWidget>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "commwin/daily_record.h"
#include "commwin/mainfrm.h"
#include "platform/files/app_dir.h"
#include "platform/text/gbk.h"
#include "platform/text/gbk_qt.h"
#include "platform/ui/std_ctrls.h"
#include "ports/link_port.h"
#include "tests/support/loopback.h"
#include "tests/support/message_box.h"
#include "tests/support/pump.h"

namespace wintest {

using plat::U;

constexpr int kWaitMs = 20000;

inline bool wait_for(const std::function<bool()>& done, int limit_ms = kWaitMs) {
  return testsupport::PumpUntil(done, limit_ms);
}

// The frame as the window sees it: records what the window tells it.
class RecordingFrame : public commwin::FrameHost {
 public:
  std::vector<QString> captions;
  std::vector<plat::TColor> colours;
  int colour_calls = 0;
  std::vector<commwin::Tmainfm*> registered;
  // What the frame answers about itself.
  QStringList prototype_lines;
  bool first_window = false;

  void SetTabColor(commwin::Tmainfm*, plat::TColor c) override {
    colours.push_back(c);
    ++colour_calls;
  }
  void SetTabCaption(commwin::Tmainfm*, const QString& c) override { captions.push_back(c); }
  QStringList PrototypeLines() const override { return prototype_lines; }
  void RegisterWindow(commwin::Tmainfm* w) override { registered.push_back(w); }
  void WindowDestroyed(commwin::Tmainfm* w) override { std::erase(registered, w); }
  void HookApplicationMessages() override {}
  plat::PopupMenu* QuickMenu(commwin::Tmainfm*) override { return nullptr; }
  void CloseFrame() override {}
  void ShowHelp() override {}
  bool IsFirstWindow(const commwin::Tmainfm*) const override { return first_window; }
  QStringList CommandLineArguments() const override { return {}; }
  void AcceptDroppedFiles(commwin::Tmainfm*, plat::Control*) override {}
};

inline std::string config_ini() { return plat::AppDir() + "/config.ini"; }
inline std::string config_bin() { return plat::AppDir() + "/config.bin"; }

// The shared record file as it is once flushed (GBK decoded); empty when none.
inline std::string RecordText() {
  commwin::FlushRecords();
  QFile f(QString::fromStdString(commwin::SharedRecord().RecordPath()));
  if (!f.open(QIODevice::ReadOnly)) return {};
  return plat::gbk_decode(f.readAll().toStdString());
}

inline void remove_settings() {
  std::error_code ec;
  std::filesystem::remove_all(config_ini(), ec);
  std::filesystem::remove_all(config_bin(), ec);
}

// A window and its host; closing waits until it is gone.
class WindowHolder {
 public:
  WindowHolder() {
    host.resize(1000, 700);
    window = new commwin::Tmainfm(nullptr, &host);
    id = window->Id();
    if (!window->CreationFailed()) {
      window->Show();
      host.show();
    }
  }
  ~WindowHolder() { Close(); }
  bool Alive() const { return plat::Component::Alive(id); }
  void Close() {
    if (!Alive()) return;
    window->Close();
    wait_for([this] { return !Alive(); }, 5000);
  }
  commwin::Tmainfm* operator->() const { return window; }

  QWidget host;
  commwin::Tmainfm* window = nullptr;
  uint64_t id = 0;
};

class WindowFixture : public testing::Test {
 protected:
  void SetUp() override {
    remove_settings();
    commwin::Services().frame = &frame;
    boxes_.emplace(messages);
  }
  void TearDown() override {
    boxes_.reset();
    commwin::Services().frame = nullptr;
  }
  // Switches the mode as the mode box does.
  static void SwitchMode(commwin::Tmainfm* w, const char* caption) {
    w->cxCombMode->SetItemIndex(w->cxCombMode->Items()->IndexOf(U(caption)));
    ASSERT_EQ(w->ModeCaption, U(caption));
  }

  // Opens w's serial port on COM number com at 115200 as "打开串口" does; the
  // last box names the reason when it fails.
  void OpenSerial(commwin::Tmainfm* w, int com) {
    w->cbComnum->SetText(QStringLiteral("COM%1").arg(com));
    w->cbComBaud->SetText(QStringLiteral("115200"));
    w->btnOpenClick();
    ASSERT_TRUE(w->com1->Open()) << (messages.empty() ? "" : messages.back().toStdString());
  }

  RecordingFrame frame;
  std::vector<QString> messages;

 private:
  std::optional<testsupport::MessageBoxRecorder> boxes_;
};

using testsupport::FreePort;

inline bool have_socat() { return ::access("/usr/bin/socat", X_OK) == 0; }

// socat with its standard input and output as one end: what the test writes
// goes to the socket, what arrives is collected.
class Socat {
 public:
  explicit Socat(const QStringList& args) {
    proc_.setProgram(QStringLiteral("/usr/bin/socat"));
    proc_.setArguments(QStringList{QStringLiteral("-d"), QStringLiteral("-d")} + args);
    QObject::connect(&proc_, &QProcess::readyReadStandardOutput,
                     [this] { out_ += proc_.readAllStandardOutput(); });
    QObject::connect(&proc_, &QProcess::readyReadStandardError,
                     [this] { err_ += proc_.readAllStandardError(); });
    proc_.start();
  }
  ~Socat() {
    if (proc_.state() != QProcess::NotRunning) {
      proc_.kill();
      proc_.waitForFinished(5000);
    }
  }
  bool Started() { return proc_.waitForStarted(5000); }
  // socat reports its listening socket (-d -d).
  bool WaitListening() {
    return wait_for([this] { return err_.contains("listening on"); });
  }
  void Write(const QByteArray& b) { proc_.write(b); }
  void CloseInput() { proc_.closeWriteChannel(); }
  // Waits until at least n bytes have arrived.
  bool WaitOutput(qsizetype n) {
    return wait_for([this, n] { return out_.size() >= n; });
  }
  bool WaitFinished() {
    return wait_for([this] { return proc_.state() == QProcess::NotRunning; });
  }
  QByteArray& Output() { return out_; }
  const QByteArray& Errors() const { return err_; }

 private:
  QProcess proc_;
  QByteArray out_, err_;
};

// socat listening on a free TCP port of 127.0.0.1.
class SocatTcpServer : public Socat {
 public:
  SocatTcpServer() : SocatTcpServer(FreePort()) {}
  const int port;

 private:
  explicit SocatTcpServer(int p)
      : Socat({QStringLiteral("TCP-LISTEN:%1,bind=127.0.0.1,reuseaddr").arg(p),
               QStringLiteral("STDIO")}),
        port(p) {}
};

// Once the server listens, the window's TCP client connects to it.
inline void ConnectClientTo(commwin::Tmainfm* w, SocatTcpServer& server) {
  ASSERT_TRUE(server.Started());
  ASSERT_TRUE(server.WaitListening());
  w->combSktCltIP->SetText(QStringLiteral("127.0.0.1"));
  w->combSktCltPort->SetText(QString::number(server.port));
  w->cxBtnSktCltConnectClick();
}

}  // namespace wintest
