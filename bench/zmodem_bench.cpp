// ZModem throughput over a socat pseudo-terminal pair: this engine sending a
// 20 MiB file to rz and receiving it from sz, and sz sending it to rz over the
// same kind of pair. Prints the rates and their ratios; asserts nothing.
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/msg/message.h"
#include "platform/time/clock.h"
#include "platform/base/component.h"
#include "ports/link_port.h"
#include "tests/support/bytes.h"
#include "tests/support/files.h"
#include "tests/support/process.h"
#include "zmodem/link_protocol.h"

namespace {

constexpr size_t kSize = 20u << 20;

using testsupport::HaveProgram;
using testsupport::SocatPair;
using testsupport::Spawn;

// Waits for a child while serving messages; false after limit_ms.
bool wait_child(pid_t pid, int limit_ms, int* status = nullptr) {
  int st = 0;
  bool done = plat::pump_while([&] { return waitpid(pid, &st, WNOHANG) != pid; }, limit_ms);
  if (status) *status = st;
  return done;
}

int64_t size_of(const std::string& p) {
  struct stat st {};
  return stat(p.c_str(), &st) == 0 ? int64_t(st.st_size) : -1;
}

// Serves messages until the file has all its bytes; the time it took from t0.
double until_complete(const std::string& path, uint64_t t0, int limit_ms) {
  plat::pump_while([&] { return size_of(path) < int64_t(kSize); }, limit_ms);
  return double(plat::now_ms() - t0) / 1000.0;
}

double mib_per_s(double seconds) { return seconds > 0 ? double(kSize) / (1 << 20) / seconds : 0; }

struct Ours {
  explicit Ours(const std::string& tty) {
    static int next = 240;
    const int com = next++;
    setenv(("TALVERO_COM" + std::to_string(com)).c_str(), tty.c_str(), 1);
    port = new ports::TLinkComPort(&owner);
    port->SetComNumber(com);
    port->SetBaud(115200);
    port->SetOutSize(16384);
    port->SetInSize(16384);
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

bool same_file(const std::string& a, const std::string& b) {
  std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
  std::istreambuf_iterator<char> ea, eb;
  return std::equal(std::istreambuf_iterator<char>(fa), ea, std::istreambuf_iterator<char>(fb), eb);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (!HaveProgram("sz") || !HaveProgram("rz") || !HaveProgram("socat")) {
    std::printf("zmodem_bench: needs sz and rz (lrzsz) and socat; nothing measured\n");
    return 0;
  }
  std::string root = (std::filesystem::temp_directory_path() / "talvero-zbench-XXXXXX").string();
  if (!mkdtemp(root.data())) return 1;
  setenv("TALVERO_HOME", root.c_str(), 1);
  const std::string src = root + "/src", dst1 = root + "/dst1", dst2 = root + "/dst2",
                    dst3 = root + "/dst3";
  for (const std::string& d : {src, dst1, dst2, dst3}) std::filesystem::create_directories(d);
  testsupport::WriteFile(src + "/big.bin", testsupport::RandomBytes(kSize, 7));
  std::printf("file: %zu bytes over socat pseudo-terminal pairs\n", kSize);

  // This engine sending to rz.
  double send_s = 0;
  {
    SocatPair pair;
    Ours ours(pair.a());
    pid_t rz = Spawn({"rz"}, dst1, pair.b());
    const uint64_t t0 = plat::now_ms();
    ours.proto->SetFileMask(src + "/big.bin");
    ours.proto->BeginTransmit();
    send_s = until_complete(dst1 + "/big.bin", t0, 600000);
    plat::pump_while([&] { return !ours.finished; }, 600000);
    wait_child(rz, 60000);
    std::printf("engine -> rz : %7.2f MiB/s  (%.2f s to the file's end, %.2f s to the finish, code %d, %s)\n",
                mib_per_s(send_s), send_s, double(ours.finish_ms - t0) / 1000.0, ours.final_code,
                same_file(src + "/big.bin", dst1 + "/big.bin") ? "same" : "DIFFERS");
  }
  // This engine receiving from sz.
  double recv_s = 0;
  {
    SocatPair pair;
    Ours ours(pair.a());
    ours.proto->SetDestinationDirectory(dst2);
    const uint64_t t0 = plat::now_ms();
    ours.proto->BeginReceive();
    pid_t sz = Spawn({"sz", "big.bin"}, src, pair.b());
    recv_s = until_complete(dst2 + "/big.bin", t0, 600000);
    plat::pump_while([&] { return !ours.finished; }, 600000);
    wait_child(sz, 60000);
    std::printf("sz -> engine : %7.2f MiB/s  (%.2f s to the file's end, code %d, %s)\n",
                mib_per_s(recv_s), recv_s, ours.final_code,
                same_file(src + "/big.bin", dst2 + "/big.bin") ? "same" : "DIFFERS");
  }
  // sz to rz for comparison.
  double ref_s = 0;
  {
    SocatPair pair;
    pid_t rz = Spawn({"rz"}, dst3, pair.b());
    const uint64_t t0 = plat::now_ms();
    pid_t sz = Spawn({"sz", "big.bin"}, src, pair.a());
    ref_s = until_complete(dst3 + "/big.bin", t0, 600000);
    wait_child(rz, 60000);
    wait_child(sz, 60000);
    std::printf("sz -> rz     : %7.2f MiB/s  (%.2f s to the file's end, %s)\n", mib_per_s(ref_s), ref_s,
                same_file(src + "/big.bin", dst3 + "/big.bin") ? "same" : "DIFFERS");
  }
  if (ref_s > 0) {
    std::printf("ratio engine send / sz->rz    : %.2f\n", ref_s / send_s);
    std::printf("ratio engine receive / sz->rz : %.2f\n", ref_s / recv_s);
  }
  std::filesystem::remove_all(root);
  return 0;
}
