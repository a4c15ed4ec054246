// The direct socket calls of platform/net on loopback: datagrams with their
// sizes and addresses, waits that an event ends, and the platform's numbers.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/net/socket.h"
#include "platform/threads/sync.h"
#include "tests/support/loopback.h"

namespace {

using plat::net::Socket;
using plat::net::WaitResult;

Socket udp_on_loopback() {
  Socket s;
  EXPECT_EQ(s.open(AF_INET, SOCK_DGRAM, IPPROTO_UDP), 0);
  EXPECT_EQ(s.bind(testsupport::Loopback(0)), 0);
  return s;
}

TEST(NetSocket, DatagramsKeepTheirSizeAndAddresses) {
  Socket a = udp_on_loopback(), b = udp_on_loopback();
  sockaddr_in a_addr{}, b_addr{};
  ASSERT_EQ(a.local_address(a_addr), 0);
  ASSERT_EQ(b.local_address(b_addr), 0);
  ASSERT_EQ(b.set_option(IPPROTO_IP, IP_PKTINFO, 1), 0);

  WaitResult w = WaitResult::Ready;
  EXPECT_EQ(b.wait_readable(0, nullptr, w), 0);
  EXPECT_EQ(w, WaitResult::TimedOut);
  size_t stored = 99, size = 99;
  char buf[16] = {};
  EXPECT_EQ(b.receive_from(buf, sizeof buf, stored, &size), plat::net::WSAEWOULDBLOCK);
  EXPECT_EQ(stored, 0u);

  ASSERT_EQ(a.send_to("0123456789", 10, b_addr), 0);
  ASSERT_EQ(b.wait_readable(plat::kInfinite, nullptr, w), 0);
  EXPECT_EQ(w, WaitResult::Ready);
  sockaddr_in from{};
  uint32_t dest = 0;
  ASSERT_EQ(b.receive_from(buf, 4, stored, &size, &from, &dest), 0);
  EXPECT_EQ(std::string(buf, stored), "0123") << "cut to the buffer";
  EXPECT_EQ(size, 10u) << "the datagram's own size";
  EXPECT_EQ(from.sin_port, a_addr.sin_port);
  EXPECT_EQ(dest, htonl(INADDR_LOOPBACK));
}

TEST(NetSocket, AnAbortEventEndsTheWaitAndStaysSet) {
  Socket s = udp_on_loopback();
  for (bool manual : {false, true}) {
    SCOPED_TRACE(manual ? "manual reset" : "auto reset");
    plat::Event abort(manual, true);
    WaitResult w = WaitResult::Ready;
    EXPECT_EQ(s.wait_readable(plat::kInfinite, &abort, w), 0);
    EXPECT_EQ(w, WaitResult::Aborted);
    EXPECT_TRUE(abort.is_set());
  }
}

// Runs call as an unprivileged user when this process is root (whose rights
// would hide the refusal); its result comes back through a pipe.
int unprivileged(const std::function<int()>& call) {
  if (geteuid() != 0) return call();
  int p[2];
  if (pipe(p) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    int r = -1;
    if (setgid(65534) == 0 && setuid(65534) == 0) r = call();
    (void)!write(p[1], &r, sizeof r);
    _exit(0);
  }
  close(p[1]);
  int r = -1;
  if (pid < 0 || read(p[0], &r, sizeof r) != sizeof r) r = -1;
  close(p[0]);
  if (pid > 0) waitpid(pid, nullptr, 0);
  return r;
}

TEST(NetSocket, ErrorsAreThePlatformsNumbers) {
  Socket held = udp_on_loopback();
  sockaddr_in held_addr{};
  ASSERT_EQ(held.local_address(held_addr), 0);
  struct Case {
    const char* what;
    std::function<int()> call;
    int expected;
  };
  const std::vector<Case> cases = {
      {"address in use",
       [&] {
         Socket s;
         s.open(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
         return s.bind(held_addr);
       },
       10048},
      {"not open", [] { return Socket().bind(testsupport::Loopback(0)); }, 10009},
      {"no such protocol family", [] { return Socket().open(12345, SOCK_DGRAM, 0); }, 10047},
      {"a raw socket without the right",
       [] { return unprivileged([] { return Socket().open(AF_INET, SOCK_RAW, IPPROTO_ICMP); }); },
       10013},
      {"an empty host name",
       [] {
         uint32_t a = 1;
         return plat::net::resolve_ipv4("", a);
       },
       11001},
      {"dotted text needs no resolver",
       [] {
         uint32_t a = 0;
         const int e = plat::net::resolve_ipv4("127.0.0.1", a);
         return e != 0 ? e : a == htonl(INADDR_LOOPBACK) ? 0 : -1;
       },
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.call(), c.expected);
  }
}

}  // namespace
