// ZModem throughput over pseudo-terminal pairs: this engine sending a file to
// rz and receiving it from sz, beside sz sending it to rz over the same kind
// of pair, in alternating rounds (the order turns each round). The file is
// large enough for transfers of several seconds; the rate counts until the
// file has all its bytes. A bare reader that answers sz's handshake and drops
// the data shows what sz and the pair can deliver at all, so what any
// receiver can reach. Prints min / median / max and the ratios of the
// medians; asserts nothing.
//   zmodem_bench [MiB, default 128] [rounds, default 5] [socat]
// A pair is one pseudo-terminal: end a is its slave, which the engine opens,
// end b its master, where the peer program runs; sz -> rz runs both ways, rz
// on a beside the engine's receiving and on b beside its sending. With
// "socat" a pair is two pseudo-terminals joined by socat, which carries less
// than either side can send or take, so that every transfer runs at socat's
// pace.
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/stats.h"
#include "platform/msg/message.h"
#include "platform/time/clock.h"
#include "platform/base/component.h"
#include "ports/link_port.h"
#include "tests/support/bytes.h"
#include "tests/support/files.h"
#include "tests/support/process.h"
#include "tests/support/pty_pair.h"
#include "zmodem/link_protocol.h"
#include "zmodem/link_zmodem.h"

namespace {

size_t kSize = 128u << 20;

using testsupport::HaveProgram;
using testsupport::SocatPair;
using testsupport::Spawn;

bool g_socat = false;

// A line between two programs: end a has a path to open (this engine, rz or
// the bare reader), a peer program is started on end b.
class Line {
 public:
  Line() {
    if (g_socat) {
      socat_ = std::make_unique<SocatPair>();
      a_ = socat_->a();
    } else {
      pty_ = std::make_unique<testsupport::PtyPair>(false);
      a_ = pty_->slave_path();
    }
  }
  ~Line() {
    stop_ = true;
    if (keeper_.joinable()) keeper_.join();
  }
  Line(const Line&) = delete;
  Line& operator=(const Line&) = delete;

  const std::string& a() const { return a_; }

  // The two ends of one pseudo-terminal share its modes, and a program on the
  // master that sets its own (sz and rz do) sets them for the slave: sz's
  // IXON and BRKINT put the slave's line discipline on its byte-by-byte path,
  // which carries a fifth of what the raw path does. On a serial line or a
  // socat pair each end keeps its own, so the modes end a's program set are
  // put back once the peer has changed them, as rz itself does on a's side.
  void KeepModesOfA() {
    if (!pty_) return;
    const int slave = pty_->slave();
    termios mine{};
    if (tcgetattr(slave, &mine) != 0) return;
    keeper_ = std::thread([this, slave, mine] {
      while (!stop_) {
        termios now{};
        if (tcgetattr(slave, &now) != 0) return;
        if (now.c_iflag != mine.c_iflag || now.c_oflag != mine.c_oflag ||
            now.c_lflag != mine.c_lflag) {
          now.c_iflag = mine.c_iflag;
          now.c_oflag = mine.c_oflag;
          now.c_lflag = mine.c_lflag;
          std::memcpy(now.c_cc, mine.c_cc, sizeof now.c_cc);
          tcsetattr(slave, TCSANOW, &now);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
  }

  pid_t SpawnOnB(const std::vector<std::string>& argv, const std::string& cwd) const {
    if (socat_) return Spawn(argv, cwd, socat_->b());
    return testsupport::SpawnOnDescriptor(argv, cwd, pty_->master());
  }

 private:
  std::unique_ptr<SocatPair> socat_;
  std::unique_ptr<testsupport::PtyPair> pty_;
  std::string a_;
  std::thread keeper_;
  std::atomic<bool> stop_{false};
};

// Waits for a child while serving messages; false after limit_ms.
bool wait_child(pid_t pid, int limit_ms, int* status = nullptr) {
  int st = 0;
  bool done = plat::pump_while([&] { return waitpid(pid, &st, WNOHANG) != pid; }, limit_ms);
  if (status) *status = st;
  return done;
}

// Gives a child limit_ms to end by itself, then stops it; true when it ended itself.
bool end_child(pid_t pid, int limit_ms) {
  const bool ended = wait_child(pid, limit_ms);
  if (!ended) testsupport::StopProcess(pid);
  return ended;
}

int64_t size_of(const std::string& p) {
  struct stat st {};
  return stat(p.c_str(), &st) == 0 ? int64_t(st.st_size) : -1;
}

// Serves messages until the file has all its bytes; the time it took from t0.
// The copy is looked at every 2 ms from a timer of the main thread's loop: a
// look after every event (a pumped wait's) would load the thread that runs the
// engine's handlers, as the program's own loop does not.
double until_complete(const std::string& path, uint64_t t0, int limit_ms) {
  if (size_of(path) < int64_t(kSize)) {
    QEventLoop loop;
    QTimer look;
    look.setTimerType(Qt::PreciseTimer);
    QObject::connect(&look, &QTimer::timeout, [&] {
      if (size_of(path) >= int64_t(kSize) || plat::now_ms() - t0 >= uint64_t(limit_ms)) loop.quit();
    });
    look.start(2);
    loop.exec();
  }
  return double(plat::now_ms() - t0) / 1000.0;
}

// TMPDIR when set, else /dev/shm when it is there (the transfer's speed, not
// the disk's write-back, is measured), else the system's temporary folder.
std::filesystem::path scratch_root() {
  const char* t = getenv("TMPDIR");
  if (t && *t) return t;
  std::error_code ec;
  if (std::filesystem::is_directory("/dev/shm", ec)) return "/dev/shm";
  return std::filesystem::temp_directory_path();
}

double mib_per_s(double seconds) { return seconds > 0 ? double(kSize) / (1 << 20) / seconds : 0; }

// CPU seconds another process has used so far; -1 when it is gone.
double cpu_of(pid_t pid) {
  clockid_t clock;
  timespec ts{};
  if (clock_getcpuclockid(pid, &clock) != 0 || clock_gettime(clock, &ts) != 0) return -1;
  return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

struct Ours {
  explicit Ours(const std::string& tty) {
    static int next = 240;
    const int com = next++;
    setenv(("TALVERO_COM" + std::to_string(com)).c_str(), tty.c_str(), 1);
    port = new ports::TLinkComPort(&owner);
    port->SetComNumber(com);
    port->SetBaud(115200);
    // The communication window's buffer sizes.
    port->SetInSize(65000);
    port->SetOutSize(48000);
    proto = new zmodem::TLinkProtocol(&owner);
    proto->SetProtocolType(zmodem::ptZmodem);
    proto->SetUpcaseFileNames(false);
    proto->SetFinishWait(36);
    proto->OnProtocolFinish = [this](zmodem::TLinkCustomProtocol*, int code) {
      finished = true;
      final_code = code;
      finish_ms = plat::now_ms();
    };
    port->SetOpen(true);
  }
  plat::Component owner;
  ports::TLinkComPort* port = nullptr;
  zmodem::TLinkProtocol* proto = nullptr;
  bool finished = false;
  int final_code = 1;
  uint64_t finish_ms = 0;
};

// A hexadecimal header as this engine builds it.
std::string hex_header(uint8_t type, uint8_t zp0, uint8_t zp1, uint8_t zp2, uint8_t zp3) {
  zmodem::TProtocolData d;
  d.TxHeader[0] = zp0;
  d.TxHeader[1] = zp1;
  d.TxHeader[2] = zp2;
  d.TxHeader[3] = zp3;
  uint8_t buf[64];
  return std::string(reinterpret_cast<const char*>(buf), zmodem::BuildHexHeader(d, type, buf));
}

// sz into a reader that answers ZRQINIT with rz's ZRINIT and the file's
// header with ZRPOS 0, then drops the data until sz's ZEOF header. MiB/s to
// that header, 0 when it never came.
double bare_reader(const std::string& src) {
  using namespace zmodem;
  Line line;
  const int fd = ::open(line.a().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return 0;
  testsupport::SetRaw(fd);
  line.KeepModesOfA();
  const std::string zrinit = hex_header(ZRINIT, 0, 0, 0, 0x23);
  const std::string zrpos = hex_header(ZRPOS, 0, 0, 0, 0);
  auto send = [fd](const std::string& h) { testsupport::WriteAll(fd, h.data(), h.size(), 5000); };
  const uint64_t t0 = plat::now_ms();
  pid_t sz = line.SpawnOnB({"sz", "big.bin"}, src);
  // A ZDLE on the wire is always a prefix (data escapes ZDLE itself), so
  // ZDLE "B00" is a hexadecimal ZRQINIT, ZDLE "A"/"C" and a type a binary
  // header, ZDLE "k" the end of the file header's subpacket.
  enum { kHandshake, kFileInfo, kData, kDone } phase = kHandshake;
  std::vector<uint8_t> buf(65536 + 3);
  size_t carry = 0;
  uint64_t end_ms = 0;
  while (phase != kDone && plat::now_ms() - t0 < 600000) {
    pollfd pf{fd, POLLIN, 0};
    if (::poll(&pf, 1, 100) < 0) break;
    const ssize_t k = ::read(fd, buf.data() + carry, buf.size() - carry);
    if (k <= 0) continue;
    const size_t n = carry + size_t(k);
    // Every pattern is looked at once: the last three bytes wait for the next read.
    for (size_t i = 0; i + 3 < n && phase != kDone; ++i) {
      if (buf[i] != ZDLE) continue;
      const uint8_t c = buf[i + 1], type = buf[i + 2];
      const bool binary = c == ZBIN || c == ZBIN32;
      if (phase == kHandshake && c == ZHEX && type == '0' && buf[i + 3] == '0') {
        send(zrinit);
      } else if (phase == kHandshake && binary && type == ZFILE) {
        phase = kFileInfo;
      } else if (phase == kFileInfo && c == ZCRCW) {
        send(zrpos);
        phase = kData;
      } else if (phase == kData && binary && type == ZEOF) {
        end_ms = plat::now_ms();
        phase = kDone;
      }
    }
    carry = std::min<size_t>(3, n);
    std::memmove(buf.data(), buf.data() + n - carry, carry);
  }
  testsupport::StopProcess(sz);
  ::close(fd);
  const double s = end_ms ? double(end_ms - t0) / 1000.0 : 0;
  std::printf("  sz -> bare   : %7.2f MiB/s  (%.2f s to the ZEOF header%s)\n", mib_per_s(s), s,
              end_ms ? "" : ", NEVER CAME");
  return mib_per_s(s);
}

bool same_file(const std::string& a, const std::string& b) {
  std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
  std::vector<char> ba(1 << 20), bb(1 << 20);
  for (;;) {
    fa.read(ba.data(), std::streamsize(ba.size()));
    fb.read(bb.data(), std::streamsize(bb.size()));
    if (fa.gcount() != fb.gcount()) return false;
    if (fa.gcount() == 0) return fa.eof() && fb.eof();
    if (std::memcmp(ba.data(), bb.data(), size_t(fa.gcount())) != 0) return false;
  }
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  g_socat = argc > 3 && std::string(argv[3]) == "socat";
  if (!HaveProgram("sz") || !HaveProgram("rz") || (g_socat && !HaveProgram("socat"))) {
    std::printf("zmodem_bench: needs sz and rz (lrzsz)%s; nothing measured\n",
                g_socat ? " and socat" : "");
    return 0;
  }
  std::string root = (scratch_root() / "talvero-zbench-XXXXXX").string();
  if (!mkdtemp(root.data())) return 1;
  setenv("TALVERO_HOME", root.c_str(), 1);
  const std::string src = root + "/src", dst1 = root + "/dst1", dst2 = root + "/dst2",
                    dst3 = root + "/dst3";
  for (const std::string& d : {src, dst1, dst2, dst3}) std::filesystem::create_directories(d);
  if (argc > 1 && std::atoi(argv[1]) > 0) kSize = size_t(std::atoi(argv[1])) << 20;
  const int rounds = argc > 2 && std::atoi(argv[2]) > 0 ? std::atoi(argv[2]) : 5;
  testsupport::WriteFile(src + "/big.bin", testsupport::RandomBytes(kSize, 7));
  std::printf("file: %zu bytes over %s, %d rounds\n", kSize,
              g_socat ? "two pseudo-terminals joined by socat" : "one pseudo-terminal pair", rounds);

  // The receiving side's CPU seconds up to the file's end, a round's figure.
  std::vector<double> cpu_engine_recv, cpu_rz_from_engine, cpu_rz_on_a, cpu_rz_on_b;
  // Waits for dst's copy, the engine's finish and the peer's exit, and prints
  // the times. MiB/s, 0 when the copy differs.
  auto engine_result = [&](Ours& ours, pid_t peer, const char* peer_name, const char* label,
                           const std::string& dst, uint64_t t0, auto receiver_cpu,
                           std::vector<double>& cpus) {
    const double s = until_complete(dst + "/big.bin", t0, 600000);
    const double cpu = receiver_cpu();
    cpus.push_back(cpu);
    plat::pump_while([&] { return !ours.finished; }, 600000);
    const double fin = double(ours.finish_ms - t0) / 1000.0;
    wait_child(peer, 60000);
    const double exited = double(plat::now_ms() - t0) / 1000.0;
    const bool same = same_file(src + "/big.bin", dst + "/big.bin");
    std::printf("  %s : %7.2f MiB/s  (%.2f s to the file's end, %.2f s to the finish, "
                "%.2f s to %s's exit, code %d, %s; receiver %.2f CPU s)\n",
                label, mib_per_s(s), s, fin, exited, peer_name, ours.final_code,
                same ? "same" : "DIFFERS", cpu);
    return same ? mib_per_s(s) : 0.0;
  };
  // This engine sending to rz. MiB/s, 0 when the copy differs.
  auto engine_send = [&] {
    std::filesystem::remove(dst1 + "/big.bin");
    Line line;
    Ours ours(line.a());
    line.KeepModesOfA();
    pid_t rz = line.SpawnOnB({"rz"}, dst1);
    const uint64_t t0 = plat::now_ms();
    ours.proto->SetFileMask(src + "/big.bin");
    ours.proto->BeginTransmit();
    return engine_result(ours, rz, "rz", "engine -> rz", dst1, t0, [&] { return cpu_of(rz); },
                         cpu_rz_from_engine);
  };
  // This engine receiving from sz.
  auto engine_receive = [&] {
    std::filesystem::remove(dst2 + "/big.bin");
    Line line;
    Ours ours(line.a());
    ours.proto->SetDestinationDirectory(dst2);
    const uint64_t t0 = plat::now_ms();
    const double cpu0 = testsupport::ProcessCpuSeconds();
    ours.proto->BeginReceive();
    line.KeepModesOfA();
    pid_t sz = line.SpawnOnB({"sz", "big.bin"}, src);
    return engine_result(ours, sz, "sz", "sz -> engine", dst2, t0,
                         [&] { return testsupport::ProcessCpuSeconds() - cpu0; }, cpu_engine_recv);
  };
  // sz to rz for comparison, rz on end a (where the engine receives) or on end
  // b (where rz takes what the engine sends).
  auto reference = [&](bool rz_on_a) {
    std::filesystem::remove(dst3 + "/big.bin");
    Line line;
    pid_t rz = rz_on_a ? Spawn({"rz"}, dst3, line.a()) : line.SpawnOnB({"rz"}, dst3);
    const uint64_t t0 = plat::now_ms();
    pid_t sz = rz_on_a ? line.SpawnOnB({"sz", "big.bin"}, src) : Spawn({"sz", "big.bin"}, src, line.a());
    const double s = until_complete(dst3 + "/big.bin", t0, 600000);
    const double cpu = cpu_of(rz);
    (rz_on_a ? cpu_rz_on_a : cpu_rz_on_b).push_back(cpu);
    // Once the file is whole the pair has half a second to end its session,
    // then it is stopped: sz flushes its line as it exits, which on one
    // pseudo-terminal often drops the closing "OO", and the pair would wait
    // out a three-second time-out that the figure leaves out anyway.
    const bool rz_ended = end_child(rz, 500);
    const double rz_exit = double(plat::now_ms() - t0) / 1000.0;
    const bool sz_ended = end_child(sz, 500);
    const double exited = double(plat::now_ms() - t0) / 1000.0;
    const bool same = same_file(src + "/big.bin", dst3 + "/big.bin");
    std::printf("  sz -> rz (%c) : %7.2f MiB/s  (%.2f s to the file's end, %.2f s to rz's %s, "
                "%.2f s to sz's %s, %s; receiver %.2f CPU s)\n",
                rz_on_a ? 'a' : 'b', mib_per_s(s), s, rz_exit, rz_ended ? "exit" : "stop", exited,
                sz_ended ? "exit" : "stop", same ? "same" : "DIFFERS", cpu);
    return same ? mib_per_s(s) : 0.0;
  };
  std::vector<double> send, recv, ref_a, ref_b, bare;
  for (int r = 0; r < rounds; ++r) {
    std::printf("round %d\n", r + 1);
    for (int k = 0; k < 5; ++k) {
      switch ((k + r) % 5) {
        case 0: ref_a.push_back(reference(true)); break;
        case 1: send.push_back(engine_send()); break;
        case 2: recv.push_back(engine_receive()); break;
        case 3: bare.push_back(bare_reader(src)); break;
        default: ref_b.push_back(reference(false)); break;
      }
      std::fflush(stdout);
    }
  }
  std::printf("\nZModem, %zu MiB, %d rounds\n", kSize >> 20, rounds);
  bench::PrintSpread("engine -> rz (rz on b)", send, "MiB/s");
  bench::PrintSpread("sz -> rz (rz on b)", ref_b, "MiB/s");
  bench::PrintSpread("sz -> engine (on a)", recv, "MiB/s");
  bench::PrintSpread("sz -> rz (rz on a)", ref_a, "MiB/s");
  bench::PrintSpread("sz -> bare reader (on a)", bare, "MiB/s");
  std::printf("ratio of medians, engine send / sz->rz (b)    : %.2f   (aim >= 1.00)\n",
              bench::MedianRatio(send, ref_b));
  std::printf("ratio of medians, engine receive / sz->rz (a) : %.2f   (aim >= 1.00)\n",
              bench::MedianRatio(recv, ref_a));
  std::printf("ratio of medians, engine receive / bare       : %.2f   (what sz and the pair deliver)\n",
              bench::MedianRatio(recv, bare));
  std::printf("ratio of medians, sz->rz (a) / bare           : %.2f\n", bench::MedianRatio(ref_a, bare));
  bench::PrintSpread("round by round, engine send / sz->rz (b)", bench::RoundRatios(send, ref_b), "");
  bench::PrintSpread("round by round, engine receive / sz->rz (a)", bench::RoundRatios(recv, ref_a), "");
  bench::PrintSpread("receiver CPU to the file's end, engine from sz", cpu_engine_recv, "s");
  bench::PrintSpread("receiver CPU to the file's end, rz (a) from sz", cpu_rz_on_a, "s");
  bench::PrintSpread("receiver CPU to the file's end, rz (b) from sz", cpu_rz_on_b, "s");
  bench::PrintSpread("receiver CPU to the file's end, rz (b) from engine", cpu_rz_from_engine, "s");
  std::filesystem::remove_all(root);
  return 0;
}
