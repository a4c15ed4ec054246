// The communication window's display on a real serial line: COM9 is a pty,
// the bench writes through the master side into a window whose port is open,
// once with text (line breaks, GBK Chinese mixed in) and once with random
// bytes, in each display mode. For every run it prints the bytes per second
// shown (until the window's receive counter reaches the total) and the
// longest stall of the event loop (largest gap between ticks of a 1 ms
// timer). Aim: 1 MB/s in every mode (2 MB/s in escaped mode with binary
// data), no stall over 50 ms. Prints; asserts
// nothing.
//   commwin_bench [megabytes per run, default 10] [seconds limit per run, default 120]
//                 [display mode: text, hex, escaped, "hex editor"] [data: text, binary]
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QEvent>
#include <QPlainTextEdit>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "commwin/mainfrm.h"
#include "platform/msg/message.h"
#include "platform/text/gbk.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/hex_editor.h"
#include "platform/ui/std_ctrls.h"
#include "platform/ui/text_view.h"
#include "platform/ui/timer.h"
#include "ports/link_port.h"
#include "tests/support/bytes.h"
#include "tests/support/pty_pair.h"
#include "tests/support/paint_counter.h"

namespace {

using commwin::Tmainfm;
using Clock = std::chrono::steady_clock;

constexpr int kCom = 9;

double seconds_since(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

// Lines of 8 to 120 characters, ASCII with GBK Chinese characters mixed in,
// ended by CR LF (now and then by a bare LF).
std::vector<uint8_t> text_data(size_t bytes, uint32_t seed) {
  static const char* words[] = {"数据", "接收", "串口", "发送",
                                "测试", "中文", "调试", "端口"};
  std::vector<std::string> gbk;
  for (const char* w : words) gbk.push_back(plat::gbk_encode(w));
  std::mt19937 rng(seed);
  std::vector<uint8_t> out;
  out.reserve(bytes + 256);
  while (out.size() < bytes) {
    const size_t len = 8 + rng() % 113;
    const size_t start = out.size();
    while (out.size() - start < len) {
      if (rng() % 6 == 0) {
        const std::string& w = gbk[rng() % gbk.size()];
        out.insert(out.end(), w.begin(), w.end());
      } else {
        out.push_back(uint8_t(' ' + rng() % 95));
      }
    }
    if (rng() % 10 == 0) {
      out.push_back('\n');
    } else {
      out.push_back('\r');
      out.push_back('\n');
    }
  }
  out.resize(bytes);
  return out;
}

struct Result {
  double seconds = 0;        // until the receive counter reached the total
  double shown_seconds = 0;  // until nothing was left pending for the display
  double stall_ms = 0;       // over both
  double stall_at_s = 0;     // when the longest one ended
  int stalls_over_aim = 0;   // stalls longer than 50 ms
  int received = 0;
  bool complete = false;
  // Where the main thread's time went: receive events, the time in their
  // handler, the main thread's CPU time, paints of the data views.
  int events = 0;
  double handler_s = 0;
  double handler_max_ms = 0;
  double main_cpu_s = 0;
  int paints = 0;
};

double thread_cpu_s() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// Writes everything through the master side unless stopped.
void feed(int master, const std::vector<uint8_t>& data, const std::atomic<bool>& stop) {
  size_t done = 0;
  while (done < data.size() && !stop) {
    const size_t n = std::min<size_t>(65536, data.size() - done);
    const ssize_t k = ::write(master, data.data() + done, n);
    if (k > 0) {
      done += size_t(k);
      continue;
    }
    if (k < 0 && errno != EAGAIN && errno != EINTR) return;
    pollfd pf{master, POLLOUT, 0};
    ::poll(&pf, 1, 100);
  }
}

Result run(testsupport::PtyPeer& peer, int mode, const std::vector<uint8_t>& data, int limit_s) {
  QWidget host;
  host.resize(1000, 700);
  auto* window = new Tmainfm(nullptr, &host);
  Result r;
  if (window->CreationFailed()) {
    std::printf("  the window could not be created\n");
    return r;
  }
  window->Show();
  host.show();
  const uint64_t id = window->Id();
  window->cbComnum->SetText(QStringLiteral("COM%1").arg(kCom));
  window->cbComBaud->SetText(QStringLiteral("115200"));
  window->btnOpenClick();
  if (!window->com1->Open()) {
    std::printf("  COM%d did not open\n", kCom);
  } else {
    window->cxCombDispMode->SetItemIndex(mode);
    window->btnClearClick();
    plat::pump_while([] { return true; }, 50);
    const ports::TTriggerAvailEvent handler = window->com1->OnTriggerAvail.Handler();
    window->com1->OnTriggerAvail = [&r, handler](ports::TLinkCustomComPort* cp, uint16_t n) {
      const Clock::time_point h0 = Clock::now();
      handler(cp, n);
      const double spent = seconds_since(h0);
      r.handler_s += spent;
      r.handler_max_ms = std::max(r.handler_max_ms, spent * 1e3);
      ++r.events;
    };
    testsupport::PaintCounter painted;
    for (QWidget* w : {window->mmoData->View()->viewport(), window->plusMmo->View()->viewport(),
                       static_cast<QWidget*>(window->MPHexEditor->View()->viewport())})
      w->installEventFilter(&painted);

    Clock::time_point last = Clock::now();
    double worst = 0;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(1);
    Clock::time_point t0 = Clock::now();
    QObject::connect(&tick, &QTimer::timeout, [&] {
      const Clock::time_point now = Clock::now();
      const double gap = std::chrono::duration<double, std::milli>(now - last).count();
      if (gap > worst) {
        worst = gap;
        r.stall_at_s = seconds_since(t0);
      }
      if (gap > 50.0) ++r.stalls_over_aim;
      last = now;
    });
    const int total = int(data.size());
    const int before = window->RecvCount;
    tick.start();
    last = Clock::now();
    t0 = Clock::now();
    const double cpu0 = thread_cpu_s();
    std::atomic<bool> stop{false};
    std::thread writer([&] { feed(peer.master(), data, stop); });
    r.complete = plat::pump_while([&] { return window->RecvCount - before < total; },
                                  limit_s * 1000);
    r.seconds = seconds_since(t0);
    r.received = window->RecvCount - before;
    stop = true;
    writer.join();
    // What the line timer still holds is shown at its next tick.
    plat::pump_while(
        [&] { return !window->PendingRecvLine.isEmpty() || window->tmNextLine1->Enabled(); },
        limit_s * 1000);
    r.shown_seconds = seconds_since(t0);
    r.main_cpu_s = thread_cpu_s() - cpu0;
    r.paints = painted.paints;
    tick.stop();
    r.stall_ms = worst;
    // Drain what is still under way so the next run starts clean.
    plat::pump_while([] { return true; }, 300);
    tcflush(peer.master(), TCIOFLUSH);
  }
  window->Close();
  plat::pump_while([id] { return plat::Component::Alive(id); }, 10000);
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  char home[] = "/tmp/talvero-commwin-bench-XXXXXX";
  if (!mkdtemp(home)) {
    std::perror("mkdtemp");
    return 1;
  }
  setenv("TALVERO_HOME", home, 1);
  QApplication app(argc, argv);
  const double mb = argc > 1 && std::atof(argv[1]) > 0 ? std::atof(argv[1]) : 10;
  const int limit_s = argc > 2 && std::atoi(argv[2]) > 0 ? std::atoi(argv[2]) : 120;
  plat::SetMessageBoxHook([](const QString& text, const QString&, int) {
    std::printf("  (message: %s)\n", text.toStdString().c_str());
    return plat::IDOK;
  });
  testsupport::PtyPeer peer(kCom);

  const size_t bytes = size_t(mb * 1e6);
  const std::vector<uint8_t> text = text_data(bytes, 1);
  const std::vector<uint8_t> binary = testsupport::RandomBytes(bytes, 2);
  struct Mode {
    int index;
    const char* name;
  };
  const Mode modes[] = {{commwin::dmText, "text"},
                        {commwin::dmHex, "hex"},
                        {commwin::dmEscape, "escaped"},
                        {commwin::dmMixed, "hex editor"}};
  const std::string only_mode = argc > 3 ? argv[3] : "";
  const std::string only_data = argc > 4 ? argv[4] : "";
  std::printf("commwin display on a pty (COM%d), %.1f MB per run, "
              "aim >= 1 MB/s (2 MB/s in escaped mode with binary data) and stalls <= 50 ms\n",
              kCom, mb);
  bool all_met = true;
  for (const Mode& m : modes) {
    if (!only_mode.empty() && only_mode != m.name) continue;
    for (int kind = 0; kind < 2; ++kind) {
      if (!only_data.empty() && only_data != (kind == 0 ? "text" : "binary")) continue;
      const std::vector<uint8_t>& data = kind == 0 ? text : binary;
      const Result r = run(peer, m.index, data, limit_s);
      const double rate = r.seconds > 0 ? r.received / r.seconds / 1e6 : 0;
      const double aim = m.index == commwin::dmEscape && kind == 1 ? 2.0 : 1.0;
      const bool met = r.complete && rate >= aim && r.stall_ms <= 50.0;
      all_met = all_met && met;
      std::printf("%-10s %-6s: %6.2f MB/s (%.1f of %.1f MB in %.2f s%s, all shown after %.2f s), "
                  "longest stall %7.1f ms (at %.2f s, %d over 50 ms)  %s\n",
                  m.name, kind == 0 ? "text" : "binary", rate, r.received / 1e6,
                  data.size() / 1e6, r.seconds, r.complete ? "" : ", TIME LIMIT", r.shown_seconds,
                  r.stall_ms, r.stall_at_s, r.stalls_over_aim, met ? "aim met" : "AIM MISSED");
      std::printf("%19s main thread %.2f CPU s: %d receive events of %.0f bytes on average taking "
                  "%.2f s (longest %.1f ms), %d paints of the data views\n",
                  "", r.main_cpu_s, r.events, r.events ? r.received / double(r.events) : 0.0,
                  r.handler_s, r.handler_max_ms, r.paints);
      std::fflush(stdout);
    }
  }
  std::printf("overall: %s\n", all_met ? "aim met in every mode" : "aim missed in some mode");
  std::error_code ec;
  std::filesystem::remove_all(home, ec);
  return 0;
}
