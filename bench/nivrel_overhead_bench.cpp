// What the serial monitor's hook costs a monitored program: dd writes 100,000
// blocks of 64 bytes to a pty (COM7), once plain and once with libnivrel.so
// preloaded while a monitoring window polls the shared block. Prints both
// times and their ratio; asserts nothing.
//   nivrel_overhead [writes, default 100000]
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QWidget>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "commwin/mainfrm.h"
#include "platform/msg/message.h"
#include "platform/text/gbk_qt.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/list_view.h"
#include "platform/ui/std_ctrls.h"
#include "tests/support/pty_pair.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Runs dd to the terminal, preloaded or not, serving the window meanwhile;
// the seconds it took, or -1.
double run_dd(const std::string& tty, int writes, bool preload) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, "LD_PRELOAD=", 11) != 0) env.emplace_back(*e);
  if (preload) env.push_back(std::string("LD_PRELOAD=") + NIVREL_LIBRARY);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  const std::string of = "of=" + tty, count = "count=" + std::to_string(writes);
  std::vector<std::string> argv = {"dd", "if=/dev/zero", of, "bs=64", count, "status=none"};
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  const auto t0 = Clock::now();
  pid_t pid = -1;
  if (posix_spawnp(&pid, "dd", nullptr, nullptr, args.data(), envp.data()) != 0) return -1;
  int st = 0;
  plat::pump_while([&] { return waitpid(pid, &st, WNOHANG) != pid; }, 600000);
  const double s = std::chrono::duration<double>(Clock::now() - t0).count();
  return WIFEXITED(st) && WEXITSTATUS(st) == 0 ? s : -1;
}

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  char home[] = "/tmp/talvero-nivrel-bench-XXXXXX";
  if (!mkdtemp(home)) {
    std::perror("mkdtemp");
    return 1;
  }
  setenv("TALVERO_HOME", home, 1);
  QApplication app(argc, argv);
  const int writes = argc > 1 && std::atoi(argv[1]) > 0 ? std::atoi(argv[1]) : 100000;
  plat::SetMessageBoxHook([](const QString& text, const QString&, int) {
    std::printf("  (message: %s)\n", text.toStdString().c_str());
    return plat::IDOK;
  });
  testsupport::PtyPair pty;
  setenv("TALVERO_COM7", pty.slave_path().c_str(), 1);
  // The far end drains what dd writes.
  std::atomic<bool> stop{false};
  std::atomic<long long> drained{0};
  std::thread drain([&] {
    char buf[65536];
    while (!stop) {
      const ssize_t n = read(pty.master(), buf, sizeof buf);
      if (n > 0) drained += n;
      else std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });

  QWidget host;
  host.resize(1000, 700);
  commwin::Tmainfm::MonitorLibraryPath = NIVREL_LIBRARY;
  auto* window = new commwin::Tmainfm(nullptr, &host);
  window->Show();
  host.show();
  window->cxCombMode->SetItemIndex(window->cxCombMode->Items()->IndexOf(plat::U("串口监视")));
  window->btnStartScMonitorClick();
  if (!window->SerialMonitorRunning()) {
    std::printf("the monitor did not start\n");
    return 1;
  }
  std::printf("dd: %d writes of 64 bytes to a pty (COM7)\n", writes);
  const double plain = run_dd(pty.slave_path(), writes, false);
  std::printf("  plain:     %.3f s\n", plain);
  const double hooked = run_dd(pty.slave_path(), writes, true);
  // What was still in the block.
  plat::pump_while([] { return true; }, 300);
  std::printf("  preloaded: %.3f s (window polling, %d rows listed)\n", hooked,
              window->lvSerialSniffer->ItemCount());
  if (plain > 0 && hooked > 0) std::printf("  ratio:     %.2f\n", hooked / plain);
  window->btnStopScMonitorClick();
  window->Close();
  plat::pump_while([] { return true; }, 200);
  stop = true;
  drain.join();
  std::printf("  bytes drained at the far end: %lld\n", drained.load());
  return 0;
}
