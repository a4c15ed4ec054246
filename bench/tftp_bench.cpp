// Download rate of a 100 MB file with blksize 1428, in one run. The client:
// this engine's Get from tftp-hpa's in.tftpd beside atftp's get from the same
// daemon, in alternating rounds (min / median / max, ratio of the medians).
// The server: to atftp from a communication window's TFTP server page
// (progress rows and "显示标题进度" on), from the bare server engine, and from
// in.tftpd. Prints the rates and their ratios; asserts nothing.
//   tftp_bench [size in MB] [block size] [client rounds, default 5]
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <QApplication>
#include <QWidget>

#include "bench/stats.h"
#include "commwin/mainfrm.h"
#include "netsvc/net_socket.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/std_ctrls.h"
#include "netsvc/net_trivial_ftp.h"
#include "netsvc/net_trivial_ftp_server.h"
#include "platform/msg/message.h"
#include "tests/support/process.h"

namespace {

// Waits for the child while serving this thread's messages (our server hands
// its requests to this thread). The exit code, or -1.
int wait_child(pid_t pid) {
  int status = 0;
  plat::pump_while([&] { return ::waitpid(pid, &status, WNOHANG) == 0; }, plat::kInfinite);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int free_port() {
  netsvc::UdpSocket s;
  s.open(netsvc::resolve_ipv4("127.0.0.1", 0));
  return s.local_endpoint().port;
}

// Seconds for one atftp download, or a negative number when it failed.
double download(int port, const std::string& out, int block_size) {
  std::filesystem::remove(out);
  auto t0 = std::chrono::steady_clock::now();
  pid_t pid = testsupport::Spawn({"/usr/bin/atftp", "--option", "blksize " + std::to_string(block_size),
                                  "-g", "-r", "bench.bin", "-l", out, "127.0.0.1", std::to_string(port)},
                                 "", "");
  if (pid < 0 || wait_child(pid) != 0) return -1;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Seconds for one download by this engine's client, or a negative number.
double client_download(int port, const std::string& out, int block_size) {
  std::filesystem::remove(out);
  auto t0 = std::chrono::steady_clock::now();
  try {
    netsvc::TNetTrivialFTP client;
    client.Host = "127.0.0.1";
    client.Port = port;
    client.RequestedBlockSize = block_size;
    client.Get("bench.bin", out);
  } catch (const std::exception& e) {
    std::printf("  (client: %s)\n", e.what());
    return -1;
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

bool same_size(const std::string& a, const std::string& b) {
  std::error_code ec;
  return std::filesystem::file_size(a, ec) == std::filesystem::file_size(b, ec) && !ec;
}

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  char home[] = "/tmp/talvero-tftp-bench-home-XXXXXX";
  if (!::mkdtemp(home)) return 1;
  setenv("TALVERO_HOME", home, 1);
  QApplication app(argc, argv);
  plat::SetMessageBoxHook([](const QString& text, const QString&, int) {
    std::printf("  (message: %s)\n", text.toStdString().c_str());
    return plat::IDOK;
  });
  const long mb = argc > 1 ? std::atol(argv[1]) : 100;
  const int block_size = argc > 2 ? std::atoi(argv[2]) : 1428;
  const int rounds = argc > 3 && std::atoi(argv[3]) > 0 ? std::atoi(argv[3]) : 5;
  if (::access("/usr/bin/atftp", X_OK) != 0) {
    std::printf("atftp is not installed; nothing measured\n");
    return 0;
  }

  char tmpl[] = "/tmp/tftp-bench-XXXXXX";
  if (!::mkdtemp(tmpl)) return 1;
  const std::string dir = tmpl;
  ::chmod(dir.c_str(), 0755);
  const std::string file = dir + "/bench.bin";
  {
    std::FILE* f = std::fopen(file.c_str(), "wb");
    std::mt19937_64 rng(1);
    std::vector<uint64_t> chunk(1 << 17);
    for (long done = 0; done < mb; ++done) {
      for (auto& v : chunk) v = rng();
      std::fwrite(chunk.data(), 1, chunk.size() * 8, f);
    }
    std::fclose(f);
  }
  const double bytes = double(mb) * 1024 * 1024;
  std::printf("file: %ld MiB, atftp blksize %d, loopback\n", mb, block_size);

  double theirs = -1;
  std::vector<double> client_rates, atftp_rates;
  if (::access("/usr/sbin/in.tftpd", X_OK) == 0) {
    const int port = free_port();
    std::vector<std::string> args = {"/usr/sbin/in.tftpd", "-L", "-4", "-p",
                                     "-a", "127.0.0.1:" + std::to_string(port)};
    if (::geteuid() == 0) {
      args.push_back("-u");
      args.push_back("root");
    }
    args.push_back("-s");
    args.push_back(dir);
    pid_t tftpd = testsupport::Spawn(args, "", "");
    if (tftpd > 0) {
      ::usleep(300000);
      // The client against atftp, alternating, the anchor first every other round.
      for (int r = 0; r < rounds; ++r) {
        for (int k = 0; k < 2; ++k) {
          const bool anchor = (k == 0) == (r % 2 == 0);
          const std::string out = dir + (anchor ? "/atftp.out" : "/client.out");
          const double s = anchor ? download(port, out, block_size)
                                  : client_download(port, out, block_size);
          const double mbs = s > 0 && same_size(file, out) ? bytes / s / 1e6 : 0;
          (anchor ? atftp_rates : client_rates).push_back(mbs);
          std::printf("  round %d: %-28s %8.2f MB/s\n", r + 1,
                      anchor ? "atftp get <- in.tftpd" : "client Get <- in.tftpd", mbs);
          std::fflush(stdout);
        }
      }
      theirs = download(port, dir + "/theirs.out", block_size);
      if (theirs > 0 && !same_size(file, dir + "/theirs.out")) theirs = -1;
      testsupport::StopProcess(tftpd);
    }
  }

  double ours = -1;
  {
    netsvc::TNetTrivialFTPServer server;
    server.DefaultPort = 0;
    server.BindAddress = "127.0.0.1";
    server.OnReadFile = [&](netsvc::TNetTrivialFTPServer*, std::string& name,
                            const netsvc::TPeerInfo&, bool& grant, netsvc::TStream*&, bool&) {
      grant = name == "bench.bin";
      name = dir + "/" + name;
    };
    server.SetActive(true);
    ours = download(server.BoundPort(), dir + "/ours.out", block_size);
    if (ours > 0 && !same_size(file, dir + "/ours.out")) ours = -1;
  }

  // The window's server page, with its progress rows and the tab caption.
  double page = -1;
  {
    QWidget host;
    host.resize(1000, 700);
    auto* window = new commwin::Tmainfm(nullptr, &host);
    if (!window->CreationFailed()) {
      window->Show();
      host.show();
      const uint64_t id = window->Id();
      window->cxCombMode->SetItemIndex(window->cxCombMode->Items()->IndexOf(
          QString::fromUtf8("TFTP服务器")));
      window->edtRootDir->SetText(QString::fromStdString(dir));
      window->cxCbDispPro->SetChecked(true);
      commwin::Tmainfm::TftpServerPort = free_port();
      window->cxBtnStartTftpClick();
      if (window->TftpServer) {
        page = download(commwin::Tmainfm::TftpServerPort, dir + "/page.out", block_size);
        if (page > 0 && !same_size(file, dir + "/page.out")) page = -1;
      }
      window->Close();
      plat::pump_while([id] { return plat::Component::Alive(id); }, 10000);
    }
  }

  auto rate = [&](const char* who, double s) {
    if (s > 0)
      std::printf("%-28s %8.2f s  %8.2f MB/s\n", who, s, bytes / s / 1e6);
    else
      std::printf("%-28s failed or not run\n", who);
  };
  rate("server page -> atftp", page);
  rate("bare server -> atftp", ours);
  rate("in.tftpd -> atftp", theirs);
  if (page > 0 && ours > 0)
    std::printf("ratio (page rate / bare engine rate): %.3f\n", ours / page);
  if (ours > 0 && theirs > 0)
    std::printf("ratio (bare engine rate / in.tftpd rate): %.3f\n", theirs / ours);
  if (page > 0 && theirs > 0)
    std::printf("ratio (page rate / in.tftpd rate): %.3f\n", theirs / page);
  if (!client_rates.empty()) {
    std::printf("\nTFTP client Get from in.tftpd, blksize %d, %ld MiB\n", block_size, mb);
    bench::PrintSpread("client Get", client_rates, "MB/s");
    bench::PrintSpread("atftp get", atftp_rates, "MB/s");
    std::printf("ratio of medians (client / atftp): %.2f   (aim >= 1.00)\n",
                bench::MedianRatio(client_rates, atftp_rates));
  }
  std::filesystem::remove_all(dir);
  std::filesystem::remove_all(home);
  return 0;
}
