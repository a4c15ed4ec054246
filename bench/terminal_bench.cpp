// A flood of short lines into the terminal: text lines of 4 to 40 characters
// ended by CR LF, fed in 4 KB blocks through the VT100 emulator, through the
// VT100 screen state on its own, and written straight into the screen buffer,
// each with a scroll-back of several sizes.
// After every block the invalid rectangles and the scroll counter are taken,
// as the terminal window does. For every run it prints the lines and megabytes
// per second. A run stops early at its time limit and reports what it fed.
// Prints; asserts nothing.
//   terminal_bench [megabytes per run, default 20] [seconds limit per run, default 30]
//                  [scroll-back rows, comma-separated, default 200,10000,100000]
#include <QApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "terminal/terminal_buffer.h"
#include "terminal/ui/vt100_emulator.h"
#include "terminal/vt100_screen.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

std::string text_lines(size_t bytes, uint32_t seed, size_t& lines) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> length(4, 40), letter(0, 61);
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::string out;
  out.reserve(bytes + 64);
  lines = 0;
  while (out.size() < bytes) {
    int n = length(rng);
    for (int i = 0; i < n; ++i) out += kLetters[letter(rng)];
    out += "\r\n";
    ++lines;
  }
  return out;
}

void drain(TLinkTerminalBuffer& b) {
  TLinkTerminalRect r;
  while (b.GetInvalidRect(r)) {
  }
  b.SetScrolledRows(0);
}

struct Result {
  size_t bytes = 0;
  size_t lines = 0;
  double seconds = 0;
  bool stopped = false;
};

constexpr size_t kBlock = 4096;

template <typename Feed>
Result run(const std::string& data, double limit, TLinkTerminalBuffer& b, Feed feed) {
  Result res;
  const Clock::time_point t0 = Clock::now();
  for (size_t at = 0; at < data.size(); at += kBlock) {
    const size_t n = std::min(kBlock, data.size() - at);
    feed(data.data() + at, n);
    drain(b);
    res.bytes += n;
    res.lines += size_t(std::count(data.begin() + long(at), data.begin() + long(at + n), '\n'));
    if (seconds_since(t0) > limit) {
      res.stopped = res.bytes < data.size();
      break;
    }
  }
  res.seconds = seconds_since(t0);
  return res;
}

void print(const char* path, int svRows, const Result& r) {
  const double s = std::max(r.seconds, 1e-9);
  std::printf("%-9s scroll-back %7d: %9zu lines in %7.2f s = %11.0f lines/s, %7.2f MB/s%s\n", path,
              svRows, r.lines, r.seconds, double(r.lines) / s, double(r.bytes) / s / 1e6,
              r.stopped ? "  (time limit)" : "");
  std::fflush(stdout);
}

// Rows for the buffer: the scroll-back rows count above the 24 display rows.
void size_buffer(TLinkTerminalBuffer& b, int svRows) {
  b.tbSetColCount(80);
  b.tbSetSVRowCount(svRows + 24);
  b.tbSetRowCount(24);
  drain(b);
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const double megabytes = argc > 1 ? std::atof(argv[1]) : 20;
  const double limit = argc > 2 ? std::atof(argv[2]) : 30;
  std::vector<int> sizes;
  for (std::string list = argc > 3 ? argv[3] : "200,10000,100000"; !list.empty();) {
    size_t comma = list.find(',');
    sizes.push_back(std::max(2, std::atoi(list.substr(0, comma).c_str())));
    list = comma == std::string::npos ? "" : list.substr(comma + 1);
  }

  size_t lines = 0;
  const std::string data = text_lines(size_t(megabytes * 1e6), 1, lines);
  std::printf("%.1f MB, %zu lines of 4 to 40 characters, 80 x 24 screen, limit %.0f s a run\n",
              double(data.size()) / 1e6, lines, limit);

  for (int svRows : sizes) {
    {
      TLinkVT100Emulator emu;
      TLinkTerminalBuffer& b = *emu.Buffer();
      size_buffer(b, svRows);
      print("emulator", svRows, run(data, limit, b, [&](const char* p, size_t n) {
              emu.ProcessBlock(reinterpret_cast<const uint8_t*>(p), int(n), csPort);
            }));
    }
    {
      TLinkVT100Screen screen;
      TLinkTerminalBuffer& b = screen.Buffer();
      size_buffer(b, svRows);
      print("screen", svRows, run(data, limit, b, [&](const char* p, size_t n) {
              screen.Process(reinterpret_cast<const uint8_t*>(p), n);
            }));
    }
    {
      TLinkTerminalBuffer b;
      size_buffer(b, svRows);
      print("buffer", svRows, run(data, limit, b, [&](const char* p, size_t n) {
              for (size_t i = 0; i < n; ++i) {
                const char c = p[i];
                if (c == '\r')
                  b.DoCarriageReturn();
                else if (c == '\n')
                  b.DoLineFeed();
                else
                  b.WriteChar(uint8_t(c));
              }
            }));
    }
  }
  return 0;
}
