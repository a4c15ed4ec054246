// ZModem through the communication window over socat pseudo-terminal pairs:
// sz into the window's automatic receive ("ZMODEM接收", the status window
// shown) and the window's ZmodemSendFile to rz, beside sz to rz on a like
// pair. Prints the rates and their ratios; asserts nothing. The received file
// stays in $TALVERO_HOME/infile.
//   zmodem_window_bench [FILE]   (default: 20 MiB of random bytes)
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QWidget>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "commwin/mainfrm.h"
#include "platform/files/app_dir.h"
#include "platform/msg/message.h"
#include "platform/time/clock.h"
#include "platform/ui/std_ctrls.h"
#include "ports/link_port.h"
#include "tests/support/bytes.h"
#include "tests/support/files.h"
#include "tests/support/process.h"
#include "zmodem/link_protocol.h"

namespace {

constexpr size_t kDefaultSize = 20u << 20;
constexpr int kLimitMs = 600000;

using testsupport::HaveProgram;
using testsupport::SocatPair;
using testsupport::Spawn;

int64_t size_of(const std::string& p) {
  struct stat st {};
  return stat(p.c_str(), &st) == 0 ? int64_t(st.st_size) : -1;
}

bool wait_child(pid_t pid, int limit_ms) {
  int st = 0;
  return plat::pump_while([&] { return waitpid(pid, &st, WNOHANG) != pid; }, limit_ms);
}

bool same_file(const std::string& a, const std::string& b) {
  std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
  std::istreambuf_iterator<char> ea, eb;
  return std::equal(std::istreambuf_iterator<char>(fa), ea, std::istreambuf_iterator<char>(fb), eb);
}

double mib_per_s(int64_t bytes, double seconds) {
  return seconds > 0 ? double(bytes) / (1 << 20) / seconds : 0;
}

double since(uint64_t t0) { return double(plat::now_ms() - t0) / 1000.0; }

// A window in a host widget, its port on tty as COM number com.
struct Window {
  Window(const std::string& tty, int com) {
    setenv(("TALVERO_COM" + std::to_string(com)).c_str(), tty.c_str(), 1);
    host.resize(1000, 700);
    w = new commwin::Tmainfm(nullptr, &host);
    w->Show();
    host.show();
    w->cbComnum->SetText(QStringLiteral("COM%1").arg(com));
    w->cbComBaud->SetText(QStringLiteral("115200"));
    w->btnOpenClick();
  }
  ~Window() {
    const uint64_t id = w->Id();
    w->Close();
    plat::pump_while([id] { return plat::Component::Alive(id); }, 10000);
  }
  QWidget host;
  commwin::Tmainfm* w = nullptr;
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (!HaveProgram("sz") || !HaveProgram("rz") || !HaveProgram("socat")) {
    std::printf("zmodem_window_bench: needs sz and rz (lrzsz) and socat; nothing measured\n");
    return 0;
  }
  std::string root = (std::filesystem::temp_directory_path() / "talvero-zwbench-XXXXXX").string();
  if (!mkdtemp(root.data())) return 1;
  if (!getenv("TALVERO_HOME")) setenv("TALVERO_HOME", (root + "/home").c_str(), 1);
  const std::string src = root + "/src", dst_send = root + "/dst_send",
                    dst_ref = root + "/dst_ref";
  for (const std::string& d : {src, dst_send, dst_ref}) std::filesystem::create_directories(d);
  std::string file;
  if (argc > 1) {
    file = std::filesystem::absolute(argv[1]).string();
  } else {
    file = src + "/big.bin";
    testsupport::WriteFile(file, testsupport::RandomBytes(kDefaultSize, 7));
  }
  const std::string name = std::filesystem::path(file).filename().string();
  const std::string folder = std::filesystem::path(file).parent_path().string();
  const int64_t size = size_of(file);
  if (size < 0) {
    std::printf("zmodem_window_bench: %s: no such file\n", file.c_str());
    return 1;
  }
  const std::string infile = plat::AppDir() + "/infile";
  std::printf("file: %s, %lld bytes over socat pseudo-terminal pairs\n", file.c_str(),
              static_cast<long long>(size));

  // sz into the window's automatic receive.
  double recv_s = 0;
  {
    SocatPair pair;
    Window win(pair.a(), 231);
    if (!win.w->com1->Open()) {
      std::printf("the window's port did not open\n");
      return 1;
    }
    std::filesystem::remove(infile + "/" + name);
    win.w->cxCbZmdmRecv->SetChecked(true);
    const uint64_t t0 = plat::now_ms();
    pid_t sz = Spawn({"sz", name}, folder, pair.b());
    plat::pump_while([&] { return size_of(infile + "/" + name) < size; }, kLimitMs);
    recv_s = since(t0);
    wait_child(sz, 60000);
    plat::pump_while([&] { return win.w->LinkProtocol1->IsRunning(); }, 60000);
    std::printf("sz -> window receive : %7.2f MiB/s  (%.2f s to the file's end, %s)\n",
                mib_per_s(size, recv_s), recv_s,
                same_file(file, infile + "/" + name) ? "same" : "DIFFERS");
  }
  // The window's ZmodemSendFile to rz.
  double send_s = 0;
  {
    SocatPair pair;
    Window win(pair.a(), 232);
    pid_t rz = Spawn({"rz"}, dst_send, pair.b());
    const uint64_t t0 = plat::now_ms();
    win.w->ZmodemSendFile(QString::fromStdString(file), true);
    const double finish_s = since(t0);
    wait_child(rz, 60000);
    send_s = finish_s;
    std::printf("window send -> rz    : %7.2f MiB/s  (%.2f s to the finish, %s)\n",
                mib_per_s(size, send_s), send_s,
                same_file(file, dst_send + "/" + name) ? "same" : "DIFFERS");
  }
  // sz to rz for comparison.
  double ref_s = 0;
  {
    SocatPair pair;
    pid_t rz = Spawn({"rz"}, dst_ref, pair.b());
    const uint64_t t0 = plat::now_ms();
    pid_t sz = Spawn({"sz", name}, folder, pair.a());
    plat::pump_while([&] { return size_of(dst_ref + "/" + name) < size; }, kLimitMs);
    ref_s = since(t0);
    wait_child(rz, 60000);
    wait_child(sz, 60000);
    std::printf("sz -> rz             : %7.2f MiB/s  (%.2f s to the file's end, %s)\n",
                mib_per_s(size, ref_s), ref_s,
                same_file(file, dst_ref + "/" + name) ? "same" : "DIFFERS");
  }
  if (ref_s > 0 && recv_s > 0 && send_s > 0) {
    std::printf("ratio window receive / sz->rz : %.2f\n", ref_s / recv_s);
    std::printf("ratio window send / sz->rz    : %.2f\n", ref_s / send_s);
  }
  std::printf("received file kept in %s\n", infile.c_str());
  std::filesystem::remove_all(src);
  std::filesystem::remove_all(dst_send);
  std::filesystem::remove_all(dst_ref);
  return 0;
}
