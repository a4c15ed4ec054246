// A burst of datagrams on lo reaches the capture handler whole, at the
// largest snap length (live capture needs root); the capture-file writer
// refuses names it cannot write.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "netsvc/sniffer.h"
#include "tests/support/pump.h"
#include "tests/support/loopback.h"

using namespace netsvc;

TEST(SnifferBurst, EveryDatagramOfABurstArrives) {
  if (geteuid() != 0) GTEST_SKIP() << "live capture on lo needs root";
  int port = 0;
  int rx = testsupport::BoundSocket(SOCK_DGRAM, &port), tx = socket(AF_INET, SOCK_DGRAM, 0);
  ASSERT_GE(rx, 0);
  sockaddr_in a = testsupport::Loopback(port);
  for (int snap : {65535, 68}) {
    SCOPED_TRACE("snap length " + std::to_string(snap));
    TSniffer s;
    s.SetAdapterName(QStringLiteral("lo"));
    s.Filter = QStringLiteral("udp port %1").arg(ntohs(a.sin_port));
    s.SnapLen = snap;
    s.ReadTimeout = 1;
    int seen = 0;
    s.OnCapture = [&](const pcap_pkthdr*, const uint8_t*) { ++seen; };
    ASSERT_TRUE(s.Open()) << s.ErrorText.toStdString();
    const int N = 60;  // 120 ring slots on lo (each datagram is seen going out and coming in)
    for (int i = 0; i < N; ++i) sendto(tx, "burst", 5, 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
    EXPECT_TRUE(testsupport::PumpUntil([&] { return seen >= N; }, 10000)) << seen;
    EXPECT_TRUE(s.Close());
    EXPECT_EQ(seen, N);
  }
  close(rx);
  close(tx);
}

TEST(SnifferDump, OpenRefusesWhatItCannotWrite) {
  pcap_t* dead = pcap_open_dead(DLT_EN10MB, 68);
  const QString dir = QString::fromStdString(testing::TempDir());
  TSnifferDump dump;
  EXPECT_FALSE(dump.Open(dead, QString()));
  EXPECT_EQ(dump.ErrorText, QStringLiteral("Sniffer Error: Invalid file name"));
  EXPECT_FALSE(dump.Open(dead, dir + QStringLiteral("/no/such/dir/x.cap")));
  EXPECT_FALSE(dump.ErrorText.isEmpty());
  EXPECT_FALSE(dump.DumpActive());
  ASSERT_TRUE(dump.Open(dead, dir + QStringLiteral("/dump_open.cap")));
  EXPECT_FALSE(dump.Open(dead, dir + QStringLiteral("/dump_open2.cap")));  // already open
  EXPECT_TRUE(dump.Flush());
  EXPECT_TRUE(dump.Close());
  EXPECT_FALSE(dump.Close());
  pcap_close(dead);
}
