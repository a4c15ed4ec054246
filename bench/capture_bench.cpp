// Capture replay rate: writes a mixed capture file (UDP and TCP with payload,
// TCP without, ARP, ICMP), replays it through the capture engine into the
// packet memory with the sorting into the eight lists and the fill
// operations (once the most specific row per packet, once every row), and
// runs tcpdump -nr and tshark -T fields on the same file to /dev/null, in one
// run. Prints packets per second and the ratios; asserts nothing.
//   capture_bench [packets]
#include <pcap/pcap.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "netsvc/packet_columns.h"
#include "netsvc/sniffer.h"
#include "tests/support/capture_frames.h"
#include "tests/support/process.h"

namespace fr = testsupport::frames;
using Clock = std::chrono::steady_clock;

namespace {

double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

bool WriteMixed(const std::string& path, long n) {
  const std::vector<fr::Bytes> kinds = {
      fr::IPFrame(17, fr::Udp("datagram payload 0123456789")),
      fr::IPFrame(6, fr::Tcp(0x18, "GET /index.html HTTP/1.1\r\nHost: x\r\n\r\n")),
      fr::IPFrame(6, fr::Tcp(0x10, "")),
      fr::Arp(),
      fr::Icmp(),
  };
  pcap_t* dead = pcap_open_dead(DLT_EN10MB, 65535);
  pcap_dumper_t* d = pcap_dump_open(dead, path.c_str());
  if (!d) return false;
  for (long i = 0; i < n; ++i) {
    const fr::Bytes& b = kinds[size_t(i) % kinds.size()];
    pcap_pkthdr h{};
    h.ts.tv_sec = 1700000000 + i / 1000;
    h.ts.tv_usec = static_cast<suseconds_t>(i % 1000) * 1000;
    h.caplen = h.len = static_cast<bpf_u_int32>(b.size());
    pcap_dump(reinterpret_cast<u_char*>(d), &h, b.data());
  }
  pcap_dump_close(d);
  pcap_close(dead);
  return true;
}

// Runs a program with its output to /dev/null; its time in seconds, or a
// negative number when it could not run.
double RunToNull(const std::vector<std::string>& argv) {
  const auto start = Clock::now();
  const pid_t pid = testsupport::Spawn(argv, "", "");
  if (pid < 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return Seconds(start);
}

struct Replay {
  double seconds = 0;
  long packets = 0;
  size_t cells = 0;
};

// all_rows: every list's row of a packet, else only its most specific one.
Replay ReplayFile(const std::string& path, bool all_rows) {
  netsvc::TSniffer sniffer;
  netsvc::TSnifferMemory memory;
  std::vector<std::vector<int>> lists(8);
  Replay r;
  sniffer.OnCapture = [&](const pcap_pkthdr* h, const uint8_t* d) {
    memory.Add(h, d);
    const int index = memory.Count() - 1;
    const std::vector<int> kinds = netsvc::PacketLists(memory.Item(index).frame());
    for (int k : kinds) lists[size_t(k - netsvc::lvETH)].push_back(index);
    if (kinds.empty()) return;
    if (all_rows) {
      for (int k : kinds) r.cells += size_t(netsvc::PacketRow(memory.Item(index), k, false, 0, 0).size());
    } else {
      r.cells += size_t(netsvc::PacketRow(memory.Item(index), kinds.back(), false, 0, 0).size());
    }
  };
  const auto start = Clock::now();
  if (!sniffer.LoadFromFile(QString::fromStdString(path)))
    std::fprintf(stderr, "replay: %s\n", sniffer.ErrorText.toLocal8Bit().constData());
  r.seconds = Seconds(start);
  r.packets = memory.Count();
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const long n = argc > 1 ? std::atol(argv[1]) : 1000000;
  char dir_template[] = "/tmp/capture_bench.XXXXXX";
  if (!mkdtemp(dir_template)) return 1;
  const std::string dir = dir_template;
  const std::string path = dir + "/mixed.cap";
  auto start = Clock::now();
  if (!WriteMixed(path, n)) return 1;
  std::printf("wrote %ld packets (%.1f MB) in %.2f s\n", n,
              double(std::filesystem::file_size(path)) / 1e6, Seconds(start));

  const Replay specific = ReplayFile(path, false);
  const Replay all = ReplayFile(path, true);
  const double rate_specific = double(specific.packets) / specific.seconds;
  const double rate_all = double(all.packets) / all.seconds;
  std::printf("replay, most specific row: %10.0f packets/s (%ld packets, %zu cells)\n", rate_specific,
              specific.packets, specific.cells);
  std::printf("replay, every row:         %10.0f packets/s (%zu cells)\n", rate_all, all.cells);

  const double tcpdump = RunToNull({"tcpdump", "-nr", path});
  const double tshark = RunToNull({"tshark", "-r", path, "-T", "fields", "-e", "frame.number", "-e", "eth.src",
                                   "-e", "ip.src", "-e", "ip.dst", "-e", "tcp.srcport", "-e", "udp.srcport"});
  if (tcpdump > 0) {
    const double rate = double(n) / tcpdump;
    std::printf("tcpdump -nr:               %10.0f packets/s; replay/tcpdump %.2f (specific), %.2f (every row)\n",
                rate, rate_specific / rate, rate_all / rate);
  } else {
    std::printf("tcpdump: not run (missing or failed)\n");
  }
  if (tshark > 0) {
    const double rate = double(n) / tshark;
    std::printf("tshark -T fields:          %10.0f packets/s; replay/tshark %.2f (specific), %.2f (every row)\n",
                rate, rate_specific / rate, rate_all / rate);
  } else {
    std::printf("tshark: not run (missing or failed)\n");
  }
  std::filesystem::remove_all(dir);
  return 0;
}
