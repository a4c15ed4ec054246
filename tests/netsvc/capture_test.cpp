// Capture engine and packet-column decoders: crafted frames written to capture
// files and replayed, live capture on lo, the trace sink.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <pcap/pcap.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "netsvc/packet_columns.h"
#include "netsvc/sniffer.h"
#include "netsvc/work_trace.h"
#include "platform/capture/pcap_shims.h"
#include "platform/text/gbk_qt.h"
#include "tests/support/capture_frames.h"
#include "tests/support/files.h"
#include "tests/support/pump.h"
#include "tests/support/scoped.h"
#include "tests/support/temp_home.h"
#include "tests/support/loopback.h"

using namespace netsvc;
using Bytes = std::vector<uint8_t>;

namespace {

using testsupport::frames::Eth;
using testsupport::frames::IPFrame;
using testsupport::frames::OnesSum;
using testsupport::frames::Packet;
using testsupport::frames::Put16;
using testsupport::frames::Udp;

// Sets the transport checksum at sum_at right (pseudo header included).
void FixTransportSum(Bytes& b, size_t sum_at, uint8_t proto) {
  size_t ip = 14, hl = 4 * (b[ip] & 0x0F), off = ip + hl, len = b.size() - off;
  Put16(b, off + sum_at, 0);
  Bytes pseudo(b.begin() + static_cast<long>(ip + 12), b.begin() + static_cast<long>(ip + 20));
  pseudo.push_back(0);
  pseudo.push_back(proto);
  pseudo.push_back(static_cast<uint8_t>(len >> 8));
  pseudo.push_back(static_cast<uint8_t>(len));
  pseudo.insert(pseudo.end(), b.begin() + static_cast<long>(off), b.end());
  Put16(b, off + sum_at, OnesSum(pseudo, 0, pseudo.size()));
}

// TCP 1234 -> 80 acknowledging 0xFFFFFFFF, urgent pointer 7.
Bytes Tcp(uint8_t flags, const std::string& payload) {
  return testsupport::frames::Tcp(flags, payload, 0xFFFFFFFF, 7);
}

// Writes the packets to a capture file with the given snap length.
void WriteCaptureFile(const std::string& path, const std::vector<Packet>& packets, int snap = 65535) {
  ASSERT_TRUE(testsupport::frames::WriteCapture(path, packets, snap));
}

std::vector<TSnifferMemoryItem> Replay(const std::string& path, const QString& filter = {},
                                       bool* ok = nullptr, QString* error = nullptr) {
  TSniffer s;
  s.Filter = filter;
  TSnifferMemory mem;
  s.OnCapture = [&](const pcap_pkthdr* h, const uint8_t* d) { mem.Add(h, d); };
  bool r = s.LoadFromFile(QString::fromStdString(path));
  if (ok) *ok = r;
  if (error) *error = s.ErrorText;
  EXPECT_FALSE(s.CaptureActive());
  std::vector<TSnifferMemoryItem> out;
  for (int i = 0; i < mem.Count(); ++i) out.push_back(mem.Item(i));
  return out;
}

QString Join(const QStringList& row) { return row.join(QLatin1Char('|')); }

struct DecodeCase {
  const char* name;
  Packet packet;
  std::vector<int> lists;
  int kind;          // the row checked
  const char* row;   // cells after the general four, joined by '|'
};

const char* kEth = "00E04C-68A1F2|020000-000001";

std::vector<DecodeCase> DecodeCases() {
  Bytes syn = IPFrame(6, Tcp(0x12, ""));
  FixTransportSum(syn, 16, 6);
  Bytes push = IPFrame(6, Tcp(0x18, "AB"));
  FixTransportSum(push, 16, 6);
  Bytes bad_sums = IPFrame(6, Tcp(0x10, "AB"), 0, 0x1C46);
  Put16(bad_sums, 14 + 20 + 16, 0x1111);
  Bytes udp8 = IPFrame(17, Udp(""));
  FixTransportSum(udp8, 6, 17);
  Bytes udp0 = IPFrame(17, Udp("hi"));  // stored checksum 0
  Bytes opts = IPFrame(17, Udp("xyz"), 4);
  FixTransportSum(opts, 6, 17);
  Bytes arp = Eth(0x0806);
  Bytes a = {0, 1, 8, 0, 6, 4, 0, 1, 2, 0, 0, 0, 0, 1, 10, 0, 0, 1, 0, 0, 0, 0, 0, 0, 10, 0, 0, 2};
  arp.insert(arp.end(), a.begin(), a.end());
  Bytes v6 = Eth(0x86DD);
  v6.resize(54, 0);
  Bytes short_ip = Eth(0x0800);
  short_ip.resize(16, 0x45);
  Bytes icmp = IPFrame(1, {8, 0, 0xF7, 0xFF, 0, 0, 0, 0});
  Bytes snap = IPFrame(6, Tcp(0x18, std::string(100, 'z')));
  FixTransportSum(snap, 16, 6);
  return {
      {"tcp syn no payload", {syn}, {lvETH, lvIP, lvTCP}, lvTCP, nullptr},
      {"tcp payload", {push}, {lvETH, lvIP, lvTCP, lvTCPData}, lvTCPData, nullptr},
      {"tcp wrong sums", {bad_sums}, {lvETH, lvIP, lvTCP, lvTCPData}, lvTCP, nullptr},
      {"udp length 8", {udp8}, {lvETH, lvIP, lvUDP}, lvUDP, nullptr},
      {"udp stored 0", {udp0}, {lvETH, lvIP, lvUDP, lvUDPData}, lvUDPData, nullptr},
      {"ip options", {opts}, {lvETH, lvIP, lvUDP, lvUDPData}, lvUDP, nullptr},
      {"arp", {arp}, {lvETH, lvARP}, lvARP, nullptr},
      {"ipv6", {v6}, {lvETH}, lvETH, nullptr},
      {"16-byte ip frame", {short_ip}, {lvETH}, lvETH, nullptr},
      {"icmp", {icmp}, {lvETH, lvIP, lvICMP}, lvICMP, nullptr},
      {"snap 68", {snap, 68}, {lvETH, lvIP, lvTCP, lvTCPData}, lvTCPData, nullptr},
  };
}

// Expected cells after the general four, per case (same order as above).
const std::vector<std::string> kRows = {
    std::string(kEth) + "|0800|45|0|40|4660|4000|64|06|%IP|10.0.0.1|10.0.0.2|1234|80|1|4294967295|50|12 ACK SYN|4096|%T|7|0|",
    std::string(kEth) + "|0800|45|0|42|4660|4000|64|06|%IP|10.0.0.1|10.0.0.2|1234|80|1|4294967295|50|18 ACK PSH|4096|%T|7|2|AB",
    std::string(kEth) + "|0800|45|0|42|4660|4000|64|06|1C46(%IP)|10.0.0.1|10.0.0.2|1234|80|1|4294967295|50|10 ACK|4096|1111(%T)|7|2|AB",
    std::string(kEth) + "|0800|45|0|28|4660|4000|64|11|%IP|10.0.0.1|10.0.0.2|5000|5001|8|%U|0|",
    std::string(kEth) + "|0800|45|0|30|4660|4000|64|11|%IP|10.0.0.1|10.0.0.2|5000|5001|10|0000(%U)|2|hi",
    std::string(kEth) + "|0800|46|0|35|4660|4000|64|11|%IP|10.0.0.1|10.0.0.2|5000|5001|11|%U|3|xyz",
    std::string(kEth) + "|0806|1|2048|6|4|1|020000-000001|10.0.0.1|000000-000000|10.0.0.2",
    std::string(kEth) + "|86DD",
    std::string(kEth) + "|0800",
    std::string(kEth) + "|0800|45|0|28|4660|4000|64|01|%IP|10.0.0.1|10.0.0.2|8|0|F7FF|",
    // 68 captured bytes: the TCP checksum covers uncaptured bytes (stored alone),
    // the payload cell holds the 14 captured bytes.
    std::string(kEth) + "|0800|45|0|140|4660|4000|64|06|%IP|10.0.0.1|10.0.0.2|1234|80|1|4294967295|50|18 ACK PSH|4096|%S|7|14|zzzzzzzzzzzzzz",
};

// The decode cases, written to a capture file at path in their order.
std::vector<DecodeCase> WriteDecodeCases(const std::string& path) {
  auto cases = DecodeCases();
  std::vector<Packet> packets;
  for (auto& c : cases) packets.push_back(c.packet);
  WriteCaptureFile(path, packets);
  return cases;
}

QString Hex4(unsigned v) { return QString::number(v, 16).toUpper().rightJustified(4, QLatin1Char('0')); }

}  // namespace

TEST(PacketColumns, FramesGiveTheirListsAndCells) {
  testsupport::TempDir dir;
  auto cases = WriteDecodeCases(dir.file("f.cap"));
  bool ok = false;
  auto items = Replay(dir.file("f.cap"), {}, &ok);
  ASSERT_TRUE(ok);
  ASSERT_EQ(items.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    const auto& it = items[i];
    Frame f = it.frame();
    EXPECT_EQ(PacketLists(f), cases[i].lists);
    EXPECT_EQ(it.Data.size(), it.Header.caplen);
    QStringList row = PacketRow(it, cases[i].kind, false, 0, 0);
    ASSERT_GE(row.size(), 4);
    EXPECT_EQ(row[0], QString::number(i));
    EXPECT_EQ(row[2], QString::number(it.Header.caplen));
    EXPECT_EQ(row[3], QString::number(it.Header.len));
    QString want = QString::fromStdString(kRows[i]);
    const Bytes& b = cases[i].packet.bytes;
    if (b.size() >= 34) {
      size_t hl = 4 * (b[14] & 0x0F);
      if (hl < 20) hl = 20;
      Bytes ip(b.begin() + 14, b.begin() + 14 + static_cast<long>(hl));
      Put16(ip, 10, 0);
      want.replace(QLatin1String("%IP"), Hex4(OnesSum(ip, 0, hl)));
      Bytes fixed = b;
      if (b[23] == 6 && b.size() >= 34 + 20) {
        unsigned stored = static_cast<unsigned>(b[14 + hl + 16] << 8 | b[14 + hl + 17]);
        FixTransportSum(fixed, 16, 6);
        unsigned right = static_cast<unsigned>(fixed[14 + hl + 16] << 8 | fixed[14 + hl + 17]);
        want.replace(QLatin1String("%T"), Hex4(right));
        want.replace(QLatin1String("%S"), Hex4(stored));
      }
      if (b[23] == 17) {
        FixTransportSum(fixed, 6, 17);
        want.replace(QLatin1String("%U"), Hex4(static_cast<unsigned>(fixed[14 + hl + 6] << 8 | fixed[14 + hl + 7])));
      }
    }
    EXPECT_EQ(Join(row.mid(4)).toStdString(), want.toStdString());
  }
}

TEST(PacketColumns, KnownIPChecksumVector) {
  // A header with a published checksum of B861.
  Bytes b = Eth(0x0800);
  Bytes h = {0x45, 0x00, 0x00, 0x73, 0x00, 0x00, 0x40, 0x00, 0x40, 0x11,
             0xB8, 0x61, 0xC0, 0xA8, 0x00, 0x01, 0xC0, 0xA8, 0x00, 0xC7};
  b.insert(b.end(), h.begin(), h.end());
  Frame f{b.data(), static_cast<uint32_t>(b.size())};
  EXPECT_EQ(IPHeaderChecksum(f, 14), 0xB861);
  QStringList row;
  FillIPColumns(row, f, 14);
  EXPECT_EQ(row[7], QStringLiteral("B861"));
}

TEST(PacketColumns, DataCells) {
  const uint8_t ab[] = {0x41, 0x42, 0x00, 0x43};
  struct Case {
    int len;
    bool hex;
    int offset;
    const char* want;
  } cases[] = {
      {2, true, 0, "2| 41 42"},  {4, false, 0, "4|AB"},  {4, true, 2, "4| 00 43"},
      {2, true, 3, "2"},         {2, true, -5, "2| 41 42"}, {0, false, 0, "0|"},
  };
  for (const Case& c : cases) {
    QStringList row;
    FillDataColumns(row, ab, c.len, c.hex, c.offset);
    EXPECT_EQ(Join(row), QString::fromLatin1(c.want)) << c.len << " " << c.offset;
  }
  EXPECT_EQ(TCPFlagsText(0x12), QStringLiteral(" ACK SYN"));
  EXPECT_EQ(TCPFlagsText(0x3F), QStringLiteral(" URG ACK PSH RST SYN FIN"));
  EXPECT_EQ(TCPFlagsText(0), QString());
  const uint8_t mac[] = {0x00, 0xE0, 0x4C, 0x68, 0xA1, 0xF2};
  EXPECT_EQ(MacToStr(mac), QStringLiteral("00E04C-68A1F2"));
}

TEST(PacketColumns, TimeCellIsLocalTime) {
  struct Case {
    const char* tz;
    const char* want;
  } cases[] = {{"EST5", "21:30: 0:  1234"}, {"CST-8", "10:30: 0:  1234"}, {"IST-5:30", " 8: 0: 0:  1234"}};
  TSnifferMemoryItem item;
  item.Header.ts.tv_sec = 1700015400 - (1700015400 % 86400) + 2 * 3600 + 30 * 60;  // 02:30 UTC
  item.Header.ts.tv_usec = 1234;
  for (const Case& c : cases) {
    testsupport::ScopedEnv tz("TZ", c.tz);
    tzset();
    QStringList row;
    FillGeneralColumns(row, item);
    EXPECT_EQ(row[1], QString::fromLatin1(c.want)) << c.tz;
  }
  tzset();
}

TEST(PacketColumns, ColumnTables) {
  struct Case {
    int kind;
    int count, visible;
  } cases[] = {{lvETH, 7, 7},    {lvIP, 17, 14},  {lvARP, 16, 13},     {lvICMP, 21, 10},
               {lvTCP, 28, 17},  {lvUDP, 23, 12}, {lvTCPData, 28, 7}, {lvUDPData, 23, 7}};
  for (const Case& c : cases) {
    auto cols = PacketColumns(c.kind);
    int visible = 0;
    for (const auto& col : cols) {
      if (col.Width > 0) ++visible;
      else EXPECT_EQ(col.MaxWidth, 1);
    }
    EXPECT_EQ(static_cast<int>(cols.size()), c.count) << c.kind;
    EXPECT_EQ(visible, c.visible) << c.kind;
  }
  auto tcp = PacketColumns(lvTCP);
  EXPECT_EQ(tcp[17].Caption, plat::U("源端口"));
  EXPECT_EQ(tcp[17].Width, 60);
  EXPECT_EQ(tcp[17].Tag, 50);
}

TEST(PacketColumns, WidthsFromTheSettingsFile) {
  testsupport::TempDir dir;
  testsupport::WriteText(dir.file("config.ini"),
                         "[lvUDP]\nWidth0=77\nWidth1=-1\nWidth4=0\n[lvTCP]\nWidth0=5\n");
  auto cols = PacketColumns(lvUDP);
  LoadListViewWidths(dir.file("config.ini"), PacketListName(lvUDP), cols);
  EXPECT_EQ(cols[0].Width, 77);
  EXPECT_EQ(cols[1].Width, 100);  // -1 keeps
  EXPECT_EQ(cols[2].Width, 50);   // no key keeps
  EXPECT_EQ(cols[4].Width, 0);
  EXPECT_STREQ(PacketListName(lvUDPData), "lvUDPData");
}

TEST(Sniffer, FileFiltersAndErrors) {
  testsupport::TempDir dir;
  auto cases = WriteDecodeCases(dir.file("f.cap"));
  bool ok = false;
  QString err;
  EXPECT_EQ(Replay(dir.file("f.cap"), QStringLiteral("udp"), &ok).size(), 3u);
  EXPECT_TRUE(ok);
  EXPECT_TRUE(Replay(dir.file("f.cap"), QStringLiteral("udp and and"), &ok, &err).empty());
  EXPECT_FALSE(ok);
  EXPECT_FALSE(err.isEmpty());
  Replay(std::string(), {}, &ok, &err);
  EXPECT_FALSE(ok);
  EXPECT_EQ(err, QStringLiteral("Sniffer Error: Invalid FileName"));
  Replay(dir.file("missing.cap"), {}, &ok, &err);
  EXPECT_FALSE(ok);
  EXPECT_FALSE(err.isEmpty());
  // A file cut inside its last packet: false, the packets read stay.
  Bytes whole = testsupport::ReadFile(dir.file("f.cap"));
  whole.resize(whole.size() - 10);
  testsupport::WriteFile(dir.file("cut.cap"), whole);
  auto items = Replay(dir.file("cut.cap"), {}, &ok, &err);
  EXPECT_FALSE(ok);
  EXPECT_TRUE(err.startsWith(QStringLiteral("Sniffer Error: pcap_next_ex return -1")));
  EXPECT_EQ(items.size(), cases.size() - 1);

  TSniffer s;
  EXPECT_FALSE(s.OpenRemote(QStringLiteral("h"), {}, {}));
  EXPECT_EQ(s.ErrorText, QStringLiteral("Sniffer Error: remote capture not supported"));
  s.SetAdapterIndex(-1);
  EXPECT_FALSE(s.Open());
  EXPECT_EQ(s.ErrorText, QStringLiteral("Sniffer Error: Invalid AdapterName"));
  s.SetAdapterName(QStringLiteral("lo"));
  if (s.AdapterIndex() >= 0) {
    EXPECT_FALSE(s.AdapterDescription().isEmpty());  // a device without one shows its name
  }
}

TEST(Sniffer, TraceLineIsOneDatagram) {
  int fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(kTracePort);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    GTEST_SKIP() << "port 8908 is in use";
  }
  TraceLine("[Sniffer] x=%d", 5);
  char want[64];
  snprintf(want, sizeof want, "%08X [Sniffer] x=5", static_cast<unsigned>(gettid()));
  // Other test programs may trace meanwhile: their lines carry other ids.
  timeval limit{10, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  std::string got;
  for (;;) {
    char buf[256];
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    got.assign(buf, static_cast<size_t>(n));
    if (got.compare(0, 9, want, 9) == 0) break;
  }
  close(fd);
  EXPECT_EQ(got, want);
}

TEST(Sniffer, LiveUdpOnLoopback) {
  if (geteuid() != 0) GTEST_SKIP() << "live capture on lo needs root";
  int port = 0;
  int rx = testsupport::BoundSocket(SOCK_DGRAM, &port);
  ASSERT_GE(rx, 0);
  sockaddr_in a = testsupport::Loopback(port);

  testsupport::TempDir dir;
  TSniffer s;
  s.SetAdapterName(QStringLiteral("lo"));
  ASSERT_GE(s.AdapterIndex(), 0);
  s.Filter = QStringLiteral("udp port %1").arg(port);
  s.ReadTimeout = 100;
  TSnifferMemory mem;
  TSnifferDump dump;
  s.OnCapture = [&](const pcap_pkthdr* h, const uint8_t* d) {
    mem.Add(h, d);
    dump.Dump(h, d);
  };
  ASSERT_TRUE(s.Open()) << s.ErrorText.toStdString();
  ASSERT_TRUE(dump.Open(s.CaptureHandle(), QString::fromStdString(dir.file("live.cap"))));
  EXPECT_FALSE(s.Open());
  EXPECT_EQ(s.ErrorText, QStringLiteral("Sniffer Error: Already open"));
  const int N = 5;
  int tx = socket(AF_INET, SOCK_DGRAM, 0);
  for (int i = 0; i < N; ++i) {
    std::string msg = "pkt" + std::to_string(i);
    sendto(tx, msg.data(), msg.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
  }
  close(tx);
  close(rx);
  EXPECT_TRUE(testsupport::PumpUntil([&] { return mem.Count() >= N; }));
  EXPECT_TRUE(s.Close());
  EXPECT_FALSE(s.Close());
  dump.Close();
  ASSERT_EQ(mem.Count(), N);
  for (int i = 0; i < N; ++i) {
    QStringList row = PacketRow(mem.Item(i), lvUDPData, false, 0, 0);
    ASSERT_GE(row.size(), 2);
    EXPECT_EQ(row.last(), QStringLiteral("pkt%1").arg(i));
    EXPECT_EQ(row[row.size() - 5], QString::number(port));
  }
  EXPECT_EQ(Replay(dir.file("live.cap")).size(), static_cast<size_t>(N));
}

TEST(Sniffer, CloseReturnsWithoutTraffic) {
  if (geteuid() != 0) GTEST_SKIP() << "live capture on lo needs root";
  for (bool safe : {true, false}) {
    TSniffer s;
    s.SetAdapterName(QStringLiteral("lo"));
    s.Filter = QStringLiteral("udp port 9");
    s.ReadTimeout = 0;
    s.ThreadSafe = safe;
    ASSERT_TRUE(s.Open()) << s.ErrorText.toStdString();
    EXPECT_TRUE(s.Close());
    EXPECT_FALSE(s.CaptureActive());
  }
}

TEST(Sniffer, WithoutRightsTheTextSaysWhy) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to drop to uid 65534";
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  pid_t pid = fork();
  if (pid == 0) {
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
    char err[PCAP_ERRBUF_SIZE] = "";
    pcap_t* h = tv_pcap_open("lo", 68, 1, 100, nullptr, err);
    (void)!write(p[1], err, strlen(err));
    _exit(h ? 1 : 0);
  }
  close(p[1]);
  std::string text;
  char buf[512];
  ssize_t n;
  while ((n = read(p[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
  close(p[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_NE(text.find(" (capture needs root or the CAP_NET_RAW capability)"), std::string::npos) << text;
  char err[PCAP_ERRBUF_SIZE] = "";
  EXPECT_EQ(tv_pcap_open("rpcap://host/", 68, 1, 100, nullptr, err), nullptr);
  EXPECT_STREQ(err, "remote capture not supported");
  EXPECT_EQ(tv_pcap_setmode(nullptr, 0), -1);
}
