// The Ping page: as root on a raw socket, without the right (uid 65534), by a
// datagram socket where net.ipv4.ping_group_range allows it, and against a
// host that never answers; the last three in child processes of this test
// program (under setpriv, in network namespaces of their own).
#include <gtest/gtest.h>
#include <limits.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/text/gbk_qt.h"
#include "platform/ui/std_ctrls.h"
#include "platform/ui/text_view.h"
#include "tests/commwin/window_fixture.h"
#include "tests/support/process.h"

using namespace wintest;
using commwin::Tmainfm;

namespace {

class PingTest : public WindowFixture {
 protected:
  // Starts a ping and waits for its end (the start button back).
  static void RunPing(WindowHolder& w, const char* host, const char* count) {
    SwitchMode(w.window, "Ping");
    w->mmoData->Clear();
    w->combPingIP->SetText(U(host));
    w->combPingCount->SetText(U(count));
    w->cxBtnStartPingClick();
    EXPECT_FALSE(w->cxBtnStartPing->Enabled());
    ASSERT_TRUE(wait_for([&] { return w->cxBtnStartPing->Enabled(); }, 60000));
  }
  static QStringList Lines(WindowHolder& w) {
    QStringList out;
    for (int i = 0; i < w->mmoData->LineCount(); ++i)
      if (!w->mmoData->Line(i).isEmpty()) out << w->mmoData->Line(i);
    return out;
  }
};

bool IsRoot() { return geteuid() == 0; }

TEST_F(PingTest, ThreeRepliesFromLoopbackAsRoot) {
  if (!IsRoot()) GTEST_SKIP() << "raw ICMP needs root or CAP_NET_RAW";
  WindowHolder w;
  RunPing(w, "127.0.0.1", "3");
  const QStringList lines = Lines(w);
  ASSERT_EQ(lines.size(), 7) << lines.join("\n").toStdString();
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(lines[2 * i], "Ping...");
    const QString reply = lines[2 * i + 1];
    EXPECT_TRUE(reply.startsWith("60 bytes from 127.0.0.1: icmp_seq=" + QString::number(3489 + i) +
                                 " ttl=")) << reply.toStdString();
    EXPECT_TRUE(reply.endsWith(" ms") && (reply.contains("time<1 ms") || reply.contains("time=")))
        << reply.toStdString();
  }
  EXPECT_EQ(lines[6], U("Ping结束。失败/总数:[0/3]"));
  EXPECT_EQ(w->lblPingState->Caption(), U("失败/总数:[0/3]"));
}

TEST_F(PingTest, StopDuringEndlessPingStillWritesTheEndLine) {
  if (!IsRoot()) GTEST_SKIP() << "raw ICMP needs root or CAP_NET_RAW";
  WindowHolder w;
  SwitchMode(w.window, "Ping");
  w->combPingIP->SetText("127.0.0.1");
  w->combPingCount->SetText(U("无限"));
  w->cxBtnStartPingClick();
  ASSERT_TRUE(wait_for([&] { return Lines(w).filter("bytes from").size() >= 2; }));
  w->cxBtnStopPingClick();
  EXPECT_TRUE(w->cxBtnStartPing->Enabled());
  EXPECT_FALSE(w->PingThread);
  const QStringList lines = Lines(w);
  ASSERT_FALSE(lines.isEmpty());
  const int total = int(lines.filter("bytes from").size());
  EXPECT_EQ(lines.back(), U("Ping结束。失败/总数:[0/") + QString::number(total) + "]");
}

TEST_F(PingTest, ACountThatIsNoNumberStartsNothing) {
  WindowHolder w;
  SwitchMode(w.window, "Ping");
  w->mmoData->Clear();
  w->combPingCount->SetText("abc");
  w->cxBtnStartPingClick();
  EXPECT_TRUE(w->cxBtnStartPing->Enabled());
  EXPECT_FALSE(w->PingThread);
  EXPECT_TRUE(Lines(w).isEmpty());
}

TEST_F(PingTest, ModeSwitchAndCloseStopThePing) {
  if (!IsRoot()) GTEST_SKIP() << "raw ICMP needs root or CAP_NET_RAW";
  WindowHolder w;
  SwitchMode(w.window, "Ping");
  w->combPingIP->SetText("127.0.0.1");
  w->combPingCount->SetText(U("无限"));
  w->cxBtnStartPingClick();
  ASSERT_TRUE(wait_for([&] { return !Lines(w).filter("bytes from").isEmpty(); }));
  SwitchMode(w.window, "串口通讯");
  EXPECT_FALSE(w->PingThread);
  EXPECT_TRUE(Lines(w).back().startsWith(U("Ping结束。")));
  SwitchMode(w.window, "Ping");
  w->cxBtnStartPingClick();
  ASSERT_TRUE(wait_for([&] { return w->PingThread != nullptr; }));
  w.Close();
  EXPECT_FALSE(w.Alive());
}

// The children: run by the tests below, never on their own.
TEST_F(PingTest, DISABLED_Child) {
  const char* mode = std::getenv("TALVERO_PING_CHILD");
  ASSERT_NE(mode, nullptr);
  WindowHolder w;
  const std::string m = mode;
  if (m == "rights") {
    RunPing(w, "127.0.0.1", "1");
    EXPECT_EQ(Lines(w), (QStringList{"Ping...",
                                     U("Ping error: 需要root或CAP_NET_RAW权限(或net.ipv4.ping_group_range包含本用户组)"),
                                     U("Ping结束。失败/总数:[0/0]")}));
  } else if (m == "dgram") {
    RunPing(w, "127.0.0.1", "3");
    const QStringList lines = Lines(w);
    EXPECT_EQ(lines.filter("bytes from 127.0.0.1: icmp_seq=").size(), 3) << lines.join("\n").toStdString();
    EXPECT_EQ(lines.back(), U("Ping结束。失败/总数:[0/3]"));
  } else if (m == "silent") {
    RunPing(w, "10.9.9.2", "1");
    EXPECT_EQ(Lines(w), (QStringList{"Ping...", "Ping error!", U("Ping结束。失败/总数:[1/1]")}));
    EXPECT_EQ(w->lblPingState->Caption(), U("失败/总数:[1/1]"));
  } else {
    FAIL() << "unknown child " << m;
  }
}

std::string SelfPath() {
  char buf[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, size_t(n)) : std::string();
}

// Runs argv to its end; its exit code (-1 when it could not run).
int Run(const std::vector<std::string>& argv, const std::string& log) {
  const pid_t pid = testsupport::Spawn(argv, "", "", log);
  if (pid <= 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string ReadLog(const std::string& path) {
  const auto bytes = testsupport::ReadFile(path);
  return std::string(bytes.begin(), bytes.end());
}

// A child in its own network namespace; pre is a shell script run first (as root).
void RunChild(const std::string& mode, const std::string& pre, bool as_nobody) {
  if (!IsRoot()) GTEST_SKIP() << "needs root to set the child up";
  const std::string self = SelfPath();
  const std::string log = "/tmp/talvero-ping-child-" + std::to_string(getpid()) + "-" + mode + ".log";
  if (Run({"unshare", "-n", "true"}, log) != 0)
    GTEST_SKIP() << "unshare -n is not permitted here: " << ReadLog(log);
  std::string script = "set -e; ip link set lo up; " + pre + " exec ";
  if (as_nobody) script += "setpriv --reuid 65534 --regid 65534 --clear-groups ";
  script += "env TALVERO_PING_CHILD=" + mode + " QT_QPA_PLATFORM=offscreen \"$0\" "
            "--gtest_also_run_disabled_tests --gtest_filter=PingTest.DISABLED_Child";
  const int rc = Run({"unshare", "-n", "sh", "-c", script, self}, log);
  EXPECT_EQ(rc, 0) << ReadLog(log);
  unlink(log.c_str());
}

TEST(PingChildren, WithoutTheRightTheLineSaysWhy) {
  // ping_group_range "1 0" (the default) refuses datagram sockets too.
  RunChild("rights", "sysctl -qw net.ipv4.ping_group_range='1 0';", true);
}

TEST(PingChildren, ADatagramSocketWhereTheGroupRangeAllowsIt) {
  RunChild("dgram", "sysctl -qw net.ipv4.ping_group_range='0 2147483647';", true);
}

TEST(PingChildren, AHostThatNeverAnswers) {
  // A veth pair whose peer end has no address: nothing answers 10.9.9.2.
  RunChild("silent",
           "ip link add v0 type veth peer name v1; ip addr add 10.9.9.1/24 dev v0; "
           "ip link set v0 up; ip link set v1 up;",
           false);
}

}  // namespace
