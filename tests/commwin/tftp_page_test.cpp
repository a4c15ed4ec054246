// The TFTP server and client pages of a window against atftp, tftp-hpa,
// in.tftpd and scripted UDP peers.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "netsvc/net_socket.h"
#include "netsvc/net_trivial_ftp_base.h"
#include "platform/ui/ext_ctrls.h"
#include "platform/ui/list_view.h"
#include "platform/ui/std_ctrls.h"
#include "tests/commwin/window_fixture.h"
#include "tests/support/files.h"
#include "tests/support/process.h"
#include "tests/support/scoped.h"
#include "tests/support/temp_home.h"

using namespace wintest;
using commwin::Tmainfm;
namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

Bytes random_bytes(size_t n, uint32_t seed) {
  std::mt19937 g(seed);
  Bytes b(n);
  for (auto& c : b) c = uint8_t(g());
  return b;
}

// A program run to its end while the window serves its messages; its exit code.
int RunPumping(const std::vector<std::string>& argv, const std::string& err_path = {}) {
  const pid_t pid = testsupport::Spawn(argv, "", "", err_path);
  if (pid <= 0) return -1;
  int status = 0;
  bool done = false;
  wait_for([&] {
    done = waitpid(pid, &status, WNOHANG) == pid;
    return done;
  }, 60000);
  if (!done) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A UDP socket scripting one side of an exchange with the window's server.
class Peer {
 public:
  Peer() { socket_.open(netsvc::resolve_ipv4("127.0.0.1", 0)); }
  void send(const netsvc::Ipv4Endpoint& to, const Bytes& p) { socket_.send_to(to, p.data(), p.size()); }
  // The next datagram, serving the window's messages while waiting.
  std::optional<Bytes> receive(netsvc::Ipv4Endpoint* from = nullptr, int limit_ms = kWaitMs) {
    Bytes buf(2048);
    long n = -1;
    netsvc::Ipv4Endpoint f;
    wait_for([&] {
      netsvc::WaitResult wr;
      n = socket_.receive(buf.data(), buf.size(), &f, 0, nullptr, &wr);
      return n >= 0;
    }, limit_ms);
    if (n < 0) return std::nullopt;
    buf.resize(size_t(n));
    if (from) *from = f;
    return buf;
  }

 private:
  netsvc::UdpSocket socket_;
};

Bytes rrq(uint16_t op, const std::string& name) {
  Bytes b;
  b.push_back(0);
  b.push_back(uint8_t(op));
  for (char c : name + std::string(1, '\0') + "octet") b.push_back(uint8_t(c));
  b.push_back(0);
  return b;
}
Bytes ack(uint16_t block) { return {0, 4, uint8_t(block >> 8), uint8_t(block)}; }
Bytes data(uint16_t block, const Bytes& d) {
  Bytes b;
  for (uint8_t c : {uint8_t(0), uint8_t(3), uint8_t(block >> 8), uint8_t(block)}) b.push_back(c);
  for (uint8_t c : d) b.push_back(c);
  return b;
}
Bytes error_packet() { return {0, 5, 0, 0, 'x', 0}; }

class TftpPageTest : public WindowFixture {
 protected:
  void SetUp() override {
    WindowFixture::SetUp();
    port_ = FreePort(SOCK_DGRAM);
    Tmainfm::TftpServerPort = port_;
    root_ = base_.file("root");
    fs::create_directories(root_);
  }
  void TearDown() override {
    Tmainfm::TftpServerPort = 69;
    WindowFixture::TearDown();
  }
  void StartServer(WindowHolder& w) {
    SwitchMode(w.window, "TFTP服务器");
    w->edtRootDir->SetText(QString::fromStdString(root_));
    w->cxBtnStartTftpClick();
    ASSERT_TRUE(w->TftpServer);
    ASSERT_EQ(w->shp1->BrushColor(), plat::clLime);
  }
  std::string Log(WindowHolder& w) { return w->memLog->Lines()->Text().toStdString(); }
  netsvc::Ipv4Endpoint Server() const { return netsvc::resolve_ipv4("127.0.0.1", uint16_t(port_)); }

  testsupport::TempDir base_;
  std::string root_;
  int port_ = 0;
};

bool HaveClients() { return testsupport::HaveProgram("atftp") && testsupport::HaveProgram("tftp"); }

TEST_F(TftpPageTest, ServesAtftpAndTftpHpaByteForByte) {
  if (!HaveClients()) GTEST_SKIP() << "needs atftp and tftp-hpa (tools/install-deps)";
  WindowHolder w;
  StartServer(w);
  const size_t sizes[] = {0, 511, 512, 1000};
  int n = 0;
  for (bool hpa : {false, true}) {
    for (size_t size : sizes) {
      SCOPED_TRACE((hpa ? "tftp-hpa " : "atftp ") + std::to_string(size));
      const std::string name = "f" + std::to_string(++n) + ".bin";
      const Bytes content = random_bytes(size, uint32_t(n));
      testsupport::WriteFile(root_ + "/" + name, content);
      const std::string local = base_.file(name);
      const std::vector<std::string> argv =
          hpa ? std::vector<std::string>{"tftp", "-m", "binary", "127.0.0.1", std::to_string(port_),
                                         "-c", "get", name, local}
              : std::vector<std::string>{"atftp", "-g", "-r", name, "-l", local, "127.0.0.1",
                                         std::to_string(port_)};
      RunPumping(argv);
      // tftp-hpa ends with 0 after errors: the bytes decide.
      EXPECT_EQ(testsupport::ReadFile(local), content);
      EXPECT_TRUE(wait_for([&] { return w->lvTftp->ItemCount() == 0; }));
    }
  }
  const std::string log = Log(w);
  EXPECT_NE(log.find(":"), std::string::npos);
  EXPECT_NE(log.find("下载文件【f1.bin】 ..."), std::string::npos) << log;
  EXPECT_NE(log.find("传输 完成 - 传输了 1000 字节"), std::string::npos) << log;
  EXPECT_EQ(w->lblCount->Caption(), U("0"));
}

TEST_F(TftpPageTest, RefusedNamesAreLoggedAndTheClientGetsAnError) {
  if (!HaveClients()) GTEST_SKIP() << "needs atftp and tftp-hpa";
  testsupport::WriteFile(base_.file("x.txt"), random_bytes(10, 1));
  fs::create_symlink("/etc", root_ + "/etc");
  WindowHolder w;
  StartServer(w);
  for (const char* name : {"../x.txt", "..\\x.txt", "etc/hostname"}) {
    SCOPED_TRACE(name);
    Peer p;
    p.send(Server(), rrq(netsvc::TFTP_RRQ, name));
    auto e = p.receive();
    ASSERT_TRUE(e);
    EXPECT_EQ((*e)[1], netsvc::TFTP_ERROR);
    EXPECT_EQ((*e)[3], 2);  // access violation
  }
  const std::string local = base_.file("copy");
  RunPumping({"atftp", "-g", "-r", "../x.txt", "-l", local, "127.0.0.1", std::to_string(port_)});
  EXPECT_NE(testsupport::ReadFile(local), testsupport::ReadFile(base_.file("x.txt")));
  const std::string log = Log(w);
  EXPECT_NE(log.find("下载文件【x.txt】 拒绝"), std::string::npos) << log;
  EXPECT_NE(log.find("下载文件【hostname】 拒绝"), std::string::npos) << log;
  EXPECT_EQ(w->lvTftp->ItemCount(), 0);
}

TEST_F(TftpPageTest, TwoTransfersAreNumberedAndCounted) {
  testsupport::WriteFile(root_ + "/f", random_bytes(2000, 3));
  WindowHolder w;
  StartServer(w);
  Peer a, b;
  netsvc::Ipv4Endpoint ta, tb;
  a.send(Server(), rrq(netsvc::TFTP_RRQ, "f"));
  ASSERT_TRUE(a.receive(&ta));
  b.send(Server(), rrq(netsvc::TFTP_RRQ, "f"));
  ASSERT_TRUE(b.receive(&tb));
  ASSERT_EQ(w->lvTftp->ItemCount(), 2);
  EXPECT_EQ(w->lvTftp->Items(0)->Caption(), U("1"));
  EXPECT_EQ(w->lvTftp->Items(1)->Caption(), U("2"));
  EXPECT_EQ(w->lvTftp->Items(0)->SubItem(1), U("下载"));
  EXPECT_EQ(w->lvTftp->Items(0)->SubItem(3), U("2000"));
  EXPECT_EQ(w->lblCount->Caption(), U("2"));
  // The first one to its end.
  for (uint16_t block = 1; block <= 4; ++block) {
    a.send(ta, ack(block));
    if (block < 4) {
      ASSERT_TRUE(a.receive());
    }
  }
  ASSERT_TRUE(wait_for([&] { return w->lvTftp->ItemCount() == 1; }));
  EXPECT_EQ(w->lvTftp->Items(0)->Caption(), U("1"));
  EXPECT_EQ(w->lblCount->Caption(), U("1"));
  b.send(tb, error_packet());
  ASSERT_TRUE(wait_for([&] { return w->lvTftp->ItemCount() == 0; }));
  EXPECT_EQ(w->lblCount->Caption(), U("0"));
  EXPECT_NE(Log(w).find("传输 失败"), std::string::npos);
}

TEST_F(TftpPageTest, UploadsReplaceTheFileOnlyWhenComplete) {
  if (!HaveClients()) GTEST_SKIP() << "needs atftp";
  const Bytes old = random_bytes(700, 4), fresh = random_bytes(1500, 5);
  testsupport::WriteFile(root_ + "/up.bin", old);
  WindowHolder w;
  StartServer(w);
  // Broken off after one block: the old file stays, no temporary file is left.
  Peer p;
  netsvc::Ipv4Endpoint tid;
  p.send(Server(), rrq(netsvc::TFTP_WRQ, "up.bin"));
  ASSERT_TRUE(p.receive(&tid));
  EXPECT_EQ(w->lvTftp->Items(0)->SubItem(1), U("上传"));
  p.send(tid, data(1, Bytes(fresh.begin(), fresh.begin() + 512)));
  ASSERT_TRUE(p.receive());
  p.send(tid, error_packet());
  ASSERT_TRUE(wait_for([&] { return w->lvTftp->ItemCount() == 0; }));
  EXPECT_EQ(testsupport::ReadFile(root_ + "/up.bin"), old);
  EXPECT_EQ(std::distance(fs::directory_iterator(root_), fs::directory_iterator()), 1);
  // atftp's upload puts the new bytes in place.
  const std::string local = base_.file("fresh.bin");
  testsupport::WriteFile(local, fresh);
  RunPumping({"atftp", "-p", "-r", "up.bin", "-l", local, "127.0.0.1", std::to_string(port_)});
  ASSERT_TRUE(wait_for([&] { return w->lvTftp->ItemCount() == 0; }));
  EXPECT_EQ(testsupport::ReadFile(root_ + "/up.bin"), fresh);
  EXPECT_NE(Log(w).find("上传文件【up.bin】 ..."), std::string::npos);
  EXPECT_EQ(w->cxflbTftp->Items()->Count(), 1);
}

TEST_F(TftpPageTest, StopAndRestartDuringATransfer) {
  testsupport::WriteFile(root_ + "/f", random_bytes(5000, 6));
  WindowHolder w;
  StartServer(w);
  for (bool restart : {true, false}) {
    SCOPED_TRACE(restart ? "restart" : "stop");
    Peer p;
    p.send(Server(), rrq(netsvc::TFTP_RRQ, "f"));
    ASSERT_TRUE(p.receive());
    ASSERT_EQ(w->lvTftp->ItemCount(), 1);
    if (restart)
      w->cxBtnStartTftpClick();
    else
      w->cxBtnStopTftpClick();
    EXPECT_EQ(w->lvTftp->ItemCount(), 0);
    EXPECT_EQ(w->lblCount->Caption(), U("0"));
    EXPECT_EQ(bool(w->TftpServer), restart);
    EXPECT_EQ(w->shp1->BrushColor(), restart ? plat::clLime : plat::clBtnFace);
  }
}

TEST_F(TftpPageTest, ARefusedBindNamesThePortAndTheRight) {
  // The port held by a socket that shares it with nobody.
  const int taken = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(taken, 0);
  testsupport::ScopeExit close_taken([taken] { ::close(taken); });
  const sockaddr_in sa = netsvc::resolve_ipv4("0.0.0.0", uint16_t(port_)).sockaddr();
  ASSERT_EQ(::bind(taken, reinterpret_cast<const sockaddr*>(&sa), sizeof sa), 0);
  testsupport::ShownErrors errors;
  WindowHolder w;
  SwitchMode(w.window, "TFTP服务器");
  w->cxBtnStartTftpClick();
  EXPECT_FALSE(w->TftpServer);
  EXPECT_EQ(w->shp1->BrushColor(), plat::clBtnFace);
  ASSERT_TRUE(wait_for([&] { return !errors.texts.empty(); }));
  ASSERT_EQ(errors.texts.size(), 1u);
  EXPECT_NE(errors.texts[0].find(std::to_string(port_)), std::string::npos) << errors.texts[0];
  EXPECT_NE(errors.texts[0].find("端口 69"), std::string::npos);
  EXPECT_NE(errors.texts[0].find("CAP_NET_BIND_SERVICE"), std::string::npos);
}

TEST_F(TftpPageTest, AStoredRootThatIsNoFolderGivesTheDefault) {
  for (const char* stored : {"C:\\", "/", ""}) {
    SCOPED_TRACE(stored);
    remove_settings();
    testsupport::WriteText(config_ini(), std::string("[TFtpSrv]\r\nRootDir=") + stored + "\r\n");
    fs::remove_all(plat::AppDir() + "/tftp");
    WindowHolder w;
    EXPECT_EQ(w->edtRootDir->Text().toStdString(), plat::AppDir() + "/tftp");
    EXPECT_TRUE(fs::is_directory(plat::AppDir() + "/tftp"));
  }
  remove_settings();
  testsupport::WriteText(config_ini(), "[TFtpSrv]\r\nRootDir=" + root_ + "\r\n");
  testsupport::WriteFile(root_ + "/b.bin", Bytes{1});
  WindowHolder w;
  EXPECT_EQ(w->edtRootDir->Text().toStdString(), root_);
  ASSERT_EQ(w->cxflbTftp->Items()->Count(), 1);
  EXPECT_EQ(w->cxflbTftp->Items()->Get(0), U("b.bin"));
  // A new file shows in the list.
  testsupport::WriteFile(root_ + "/c.bin", Bytes{2});
  EXPECT_TRUE(wait_for([&] { return w->cxflbTftp->Items()->Count() == 2; }));
}

// The client on its worker: against in.tftpd, and against the same window's
// server after a mode switch (served on the window's own thread).
TEST_F(TftpPageTest, ClientAgainstInTftpdAndItsOwnServer) {
  testsupport::ShownErrors errors;
  const std::string srv = base_.file("srv");
  fs::create_directories(srv);
  const Bytes content = random_bytes(1000, 7);
  testsupport::WriteFile(srv + "/a.bin", content);
  WindowHolder w;
  if (testsupport::HaveProgram("in.tftpd") && geteuid() == 0) {
    const int tport = FreePort(SOCK_DGRAM);
    const pid_t pid = testsupport::Spawn({"in.tftpd", "-L", "-4", "-u", "root", "-p", "-c", "-a",
                                          "127.0.0.1:" + std::to_string(tport), "-s", srv},
                                         "", "", base_.file("tftpd.log"));
    ASSERT_GT(pid, 0);
    testsupport::ScopeExit stop([pid] { testsupport::StopProcess(pid); });
    SwitchMode(w.window, "TFTP客户端");
    w->edtHost->SetText("127.0.0.1");
    w->TrivialFTP->Port = tport;
    // Download with an empty local name: the remote's name part in AppDir.
    w->edtRemoteFile->SetText("a.bin");
    w->edtLocalFile->SetText("");
    // Ready once it answers a request for a file that is not there.
    bool ready = false;
    for (int attempt = 0; attempt < 50 && !ready; ++attempt) {
      Peer probe;
      probe.send(netsvc::resolve_ipv4("127.0.0.1", uint16_t(tport)),
                 rrq(netsvc::TFTP_RRQ, "no-such-probe"));
      ready = probe.receive(nullptr, 100).has_value();
    }
    ASSERT_TRUE(ready) << "in.tftpd did not come up";
    w->btnDownloadClick();
    EXPECT_FALSE(w->cxBtnDownload->Enabled());
    ASSERT_TRUE(wait_for([&] { return w->cxBtnDownload->Enabled(); }));
    EXPECT_EQ(testsupport::ReadFile(plat::AppDir() + "/a.bin"), content);
    // Upload with an empty remote name: the local file's name part.
    const std::string up = base_.file("up.bin");
    testsupport::WriteFile(up, content);
    w->edtLocalFile->SetText(QString::fromStdString(up));
    w->edtRemoteFile->SetText("");
    w->btnUploadClick();
    ASSERT_TRUE(wait_for([&] { return w->cxBtnUpload->Enabled(); }));
    EXPECT_TRUE(errors.texts.empty()) << errors.texts[0];
    EXPECT_EQ(testsupport::ReadFile(srv + "/up.bin"), content);
    // A failed download keeps the local file.
    const std::string keep = base_.file("keep.bin");
    testsupport::WriteFile(keep, Bytes{9, 9});
    w->edtRemoteFile->SetText("missing.bin");
    w->edtLocalFile->SetText(QString::fromStdString(keep));
    w->btnDownloadClick();
    ASSERT_TRUE(wait_for([&] { return w->cxBtnDownload->Enabled(); }));
    ASSERT_TRUE(wait_for([&] { return !errors.texts.empty(); }));
    ASSERT_EQ(errors.texts.size(), 1u);
    errors.texts.clear();
    EXPECT_EQ(testsupport::ReadFile(keep), (Bytes{9, 9}));
    EXPECT_FALSE(fs::exists(keep + ".part"));
  } else {
    ADD_FAILURE() << "in.tftpd (tftpd-hpa) and root are needed for the in.tftpd half";
  }
  // The window's own server, then the client mode.
  SwitchMode(w.window, "TFTP服务器");
  w->edtRootDir->SetText(QString::fromStdString(srv));
  w->cxBtnStartTftpClick();
  ASSERT_TRUE(w->TftpServer);
  SwitchMode(w.window, "TFTP客户端");
  w->edtHost->SetText("127.0.0.1");
  w->TrivialFTP->Port = port_;
  const std::string local = base_.file("own.bin");
  w->edtRemoteFile->SetText("a.bin");
  w->edtLocalFile->SetText(QString::fromStdString(local));
  w->btnDownloadClick();
  ASSERT_TRUE(wait_for([&] { return w->cxBtnDownload->Enabled(); }));
  EXPECT_TRUE(errors.texts.empty()) << errors.texts[0];
  EXPECT_EQ(testsupport::ReadFile(local), content);
}

}  // namespace
