// The serial port engine on a pty pair: receive throughput into an
// OnTriggerAvail handler on the main thread (one data trigger armed), write
// throughput, latency from a byte written at the peer to its event, CPU time
// per MB and while idle. Prints its figures; asserts nothing.
//   bench_serial [megabytes]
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

// The pty pair alone: the same writer, a reader of 256-byte chunks.
void raw_pty(size_t bytes) {
  testsupport::PtyPeer peer(185);
  int fd = ::open(peer.slave_path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  auto data = testsupport::RandomBytes(bytes, 1);
  const double t0 = wall_s();
  std::thread writer([&] { peer.Write(data.data(), data.size(), 60000); });
  size_t got = 0;
  uint8_t buf[256];
  while (got < bytes) {
    pollfd pf{fd, POLLIN, 0};
    if (::poll(&pf, 1, 5000) <= 0) break;
    for (;;) {
      ssize_t k = ::read(fd, buf, sizeof buf);
      if (k <= 0) break;
      got += size_t(k);
    }
  }
  const double t = wall_s() - t0;
  writer.join();
  std::vector<double> lat;
  for (int i = 0; i < 500; ++i) {
    const double s0 = wall_s();
    uint8_t b = 1;
    peer.Write(&b, 1);
    pollfd pf{fd, POLLIN, 0};
    ::poll(&pf, 1, 5000);
    lat.push_back((wall_s() - s0) * 1e3);
    ::read(fd, buf, sizeof buf);
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  ::close(fd);
  std::sort(lat.begin(), lat.end());
  std::printf("pty alone (for comparison): %.1f MB/s, latency median %.3f ms, 99th percentile %.3f ms\n",
              got / 1e6 / t, lat[lat.size() / 2], lat[lat.size() * 99 / 100]);
}

void receive(size_t bytes) {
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
  std::printf("receive: %.1f MB in %.3f s = %.1f MB/s, %s, %.3f CPU s per MB (%zu events of %.0f bytes on average, %d matches)\n",
              bytes / 1e6, t, bytes / 1e6 / t, same ? "no byte lost" : "DATA DIFFERS",
              c / (bytes / 1e6), calls, calls ? double(got.size()) / double(calls) : 0.0, matches);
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

void latency(int samples) {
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
    plat::pump_while([] { return true; }, 1);
  }
  std::sort(lat.begin(), lat.end());
  if (lat.empty()) return;
  std::printf("latency peer byte -> OnTriggerAvail: median %.3f ms, 99th percentile %.3f ms (%zu samples)\n",
              lat[lat.size() / 2], lat[std::min(lat.size() - 1, lat.size() * 99 / 100)], lat.size());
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
  raw_pty(mb << 20);
  receive(mb << 20);
  transmit(mb << 20, 4096);
  transmit(mb << 20, 65535);
  latency(2000);
  idle();
  return 0;
}
