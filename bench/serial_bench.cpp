// The serial port engine on a pty pair: receive throughput into an
// OnTriggerAvail handler on the main thread (one data trigger armed) beside a
// plain reader of 64 KiB reads on the same kind of pair, latency from a byte
// written at the peer to its event beside the bare pty's one-way time (the two
// alternate, several rounds), write throughput, CPU time per MB and while
// idle. Prints its figures; asserts nothing.
//   bench_serial [megabytes] [rounds]
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <QCoreApplication>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "bench/stats.h"
#include "platform/msg/message.h"
#include "platform/time/clock.h"
#include "ports/link_port.h"
#include "tests/support/bytes.h"
#include "tests/support/pty_pair.h"
#include "tests/support/pump.h"

using namespace ports;

namespace {

double wall_s() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

using testsupport::PumpUntil;

std::unique_ptr<TLinkComPort> make_port(int number, uint16_t out_size = 4096) {
  auto p = std::make_unique<TLinkComPort>();
  p->SetComNumber(number);
  p->SetBaud(115200);
  p->SetOutSize(out_size);
  return p;
}

// The pty pair alone: the same writer, a plain reader of 64 KiB reads. MB/s.
double raw_receive(size_t bytes) {
  testsupport::PtyPeer peer(185);
  int fd = ::open(peer.slave_path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  auto data = testsupport::RandomBytes(bytes, 1);
  const double t0 = wall_s();
  std::thread writer([&] { peer.Write(data.data(), data.size(), 60000); });
  size_t got = 0;
  std::vector<uint8_t> buf(65536);
  while (got < bytes) {
    pollfd pf{fd, POLLIN, 0};
    if (::poll(&pf, 1, 5000) <= 0) break;
    for (;;) {
      ssize_t k = ::read(fd, buf.data(), buf.size());
      if (k <= 0) break;
      got += size_t(k);
    }
  }
  const double t = wall_s() - t0;
  writer.join();
  ::close(fd);
  return got == bytes ? got / 1e6 / t : 0;
}

// Bare pty one way: a byte written at the master until poll reports it at the
// slave. Milliseconds per sample.
std::vector<double> raw_latency(int samples) {
  testsupport::PtyPeer peer(186);
  int fd = ::open(peer.slave_path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  std::vector<double> lat;
  uint8_t buf[256];
  for (int i = 0; i < samples; ++i) {
    const double s0 = wall_s();
    uint8_t b = 1;
    peer.Write(&b, 1);
    pollfd pf{fd, POLLIN, 0};
    ::poll(&pf, 1, 5000);
    lat.push_back((wall_s() - s0) * 1e3);
    while (::read(fd, buf, sizeof buf) > 0) {
    }
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  ::close(fd);
  return lat;
}

struct Received {
  double rate = 0;  // MB/s, 0 when bytes were lost
  double cpu_per_mb = 0;
  double events_per_mb = 0;
};

Received receive(size_t bytes) {
  testsupport::PtyPeer peer(181);
  auto port = make_port(181);
  auto data = testsupport::RandomBytes(bytes, 1);
  std::vector<uint8_t> got;
  got.reserve(bytes);
  int matches = 0;
  size_t calls = 0;
  port->OnTriggerAvail = [&](TLinkCustomComPort* cp, uint16_t count) {
    ++calls;
    size_t at = got.size();
    got.resize(at + count);
    cp->ReadBytes(got.data() + at, count);
  };
  port->OnTriggerData = [&](TLinkCustomComPort*, uint16_t) { ++matches; };
  port->SetOpen(true);
  port->CreateMatchTrigger("\x7e\x13rz\r\x01", false);
  const double c0 = testsupport::ProcessCpuSeconds();
  const double t0 = wall_s();
  std::thread writer([&] { peer.Write(data.data(), data.size(), 60000); });
  PumpUntil([&] { return got.size() >= bytes; }, 120000);
  const double t = wall_s() - t0;
  const double c = testsupport::ProcessCpuSeconds() - c0;
  writer.join();
  bool same = got.size() == bytes &&
              testsupport::Hash(got.data(), got.size()) == testsupport::Hash(data.data(), data.size());
  Received r;
  r.rate = same ? bytes / 1e6 / t : 0;
  r.cpu_per_mb = c / (bytes / 1e6);
  r.events_per_mb = double(calls) / (bytes / 1e6);
  std::printf("  receive: %.1f MB in %.3f s = %.1f MB/s, %s, %.3f CPU s per MB (%zu events of %.0f bytes on average, %d matches)\n",
              bytes / 1e6, t, bytes / 1e6 / t, same ? "no byte lost" : "DATA DIFFERS",
              r.cpu_per_mb, calls, calls ? double(got.size()) / double(calls) : 0.0, matches);
  return r;
}

void transmit(size_t bytes, uint16_t out_size) {
  testsupport::PtyPeer peer(182);
  auto port = make_port(182, out_size);
  auto data = testsupport::RandomBytes(bytes, 2);
  size_t sent = 0;
  int trigger = 0;
  auto push = [&] {
    while (sent < bytes) {
      uint32_t f = std::min<uint32_t>(port->OutputFree(), uint32_t(bytes - sent));
      if (f == 0) break;
      port->WriteBytes(data.data() + sent, f);
      sent += f;
    }
    if (sent < bytes) port->ArmStatusTrigger(uint16_t(trigger), uint16_t(out_size / 2), true);
  };
  port->OnTriggerOutbuffFree = [&](plat::Component*) { push(); };
  port->SetOpen(true);
  trigger = port->CreateStatusTrigger(stOutBuffFree);
  std::vector<uint8_t> got;
  const double c0 = testsupport::ProcessCpuSeconds();
  const double t0 = wall_s();
  std::thread reader([&] { got = peer.Read(bytes, 60000); });
  push();
  PumpUntil([&] { return sent >= bytes; }, 120000);
  reader.join();
  const double t = wall_s() - t0;
  const double c = testsupport::ProcessCpuSeconds() - c0;
  bool same = got.size() == bytes &&
              testsupport::Hash(got.data(), got.size()) == testsupport::Hash(data.data(), data.size());
  std::printf("write (OutSize %u): %.1f MB in %.3f s = %.1f MB/s, %s, %.3f CPU s per MB\n",
              unsigned(out_size), bytes / 1e6, t, bytes / 1e6 / t,
              same ? "no byte lost" : "DATA DIFFERS", c / (bytes / 1e6));
}

std::vector<double> latency(int samples) {
  testsupport::PtyPeer peer(183);
  auto port = make_port(183);
  std::atomic<double> sent_at{0};
  std::vector<double> lat;
  port->OnTriggerAvail = [&](TLinkCustomComPort* cp, uint16_t count) {
    double now = wall_s();
    std::vector<uint8_t> b(count);
    cp->ReadBytes(b.data(), count);
    lat.push_back((now - sent_at.load()) * 1e3);
  };
  port->SetOpen(true);
  for (int i = 0; i < samples; ++i) {
    size_t before = lat.size();
    sent_at = wall_s();
    uint8_t b = uint8_t(i);
    peer.Write(&b, 1);
    PumpUntil([&] { return lat.size() > before; }, 5000);
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  return lat;
}

void idle() {
  testsupport::PtyPeer peer(184);
  auto port = make_port(184);
  port->OnTriggerAvail = [&](TLinkCustomComPort*, uint16_t) {};
  port->SetOpen(true);
  plat::pump_while([] { return true; }, 200);
  // The main thread sleeps: what is used is used by the port's own threads.
  const double c0 = testsupport::ProcessCpuSeconds();
  const double t0 = wall_s();
  std::this_thread::sleep_for(std::chrono::seconds(5));
  std::printf("idle open port: %.4f CPU s over %.1f s\n", testsupport::ProcessCpuSeconds() - c0,
              wall_s() - t0);
}

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QCoreApplication app(argc, argv);
  size_t mb = argc > 1 ? size_t(std::atoi(argv[1])) : 64;
  if (mb == 0) mb = 64;
  int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
  if (rounds <= 0) rounds = 5;
  const int samples = 1000;
  std::vector<double> ours, plain, cpu, events, lat_med, lat_p99, raw_med, raw_p99;
  for (int r = 0; r < rounds; ++r) {
    // The two alternate: the anchor first in every other round.
    std::printf("round %d\n", r + 1);
    for (int k = 0; k < 2; ++k) {
      if ((k == 0) == (r % 2 == 0)) {
        plain.push_back(raw_receive(mb << 20));
        std::printf("  plain reader, 64 KiB reads: %.1f MB/s\n", plain.back());
        std::vector<double> l = raw_latency(samples);
        raw_med.push_back(bench::Quantile(l, 0.5));
        raw_p99.push_back(bench::Quantile(l, 0.99));
        std::printf("  bare pty one way: median %.3f ms, 99th percentile %.3f ms\n", raw_med.back(),
                    raw_p99.back());
      } else {
        Received got = receive(mb << 20);
        ours.push_back(got.rate);
        cpu.push_back(got.cpu_per_mb);
        events.push_back(got.events_per_mb);
        std::vector<double> l = latency(samples);
        lat_med.push_back(bench::Quantile(l, 0.5));
        lat_p99.push_back(bench::Quantile(l, 0.99));
        std::printf("  peer byte -> OnTriggerAvail: median %.3f ms, 99th percentile %.3f ms\n",
                    lat_med.back(), lat_p99.back());
      }
      std::fflush(stdout);
    }
  }
  std::printf("\nserial receive, %zu MiB over a pty pair, %d rounds\n", mb, rounds);
  bench::PrintSpread("receive into OnTriggerAvail", ours, "MB/s", "%.1f");
  bench::PrintSpread("plain reader, 64 KiB reads", plain, "MB/s", "%.1f");
  std::printf("ratio of medians (engine / plain reader): %.2f   (aim >= 0.80)\n",
              bench::MedianRatio(ours, plain));
  bench::PrintSpread("receive CPU per MB", cpu, "s", "%.4f");
  bench::PrintSpread("receive events per MB", events, "", "%.0f");
  bench::PrintSpread("latency median, peer byte -> OnTriggerAvail", lat_med, "ms", "%.3f");
  bench::PrintSpread("latency median, bare pty one way", raw_med, "ms", "%.3f");
  bench::PrintSpread("latency p99, peer byte -> OnTriggerAvail", lat_p99, "ms", "%.3f");
  bench::PrintSpread("latency p99, bare pty one way", raw_p99, "ms", "%.3f");
  std::printf("ratio of medians, latency median: %.2f x (aim <= 2.5), p99: %.2f x (aim <= 3)\n",
              bench::MedianRatio(lat_med, raw_med), bench::MedianRatio(lat_p99, raw_p99));
  std::printf("\n");
  transmit(mb << 20, 4096);
  transmit(mb << 20, 65535);
  idle();
  return 0;
}
