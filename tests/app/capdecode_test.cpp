// capdecode: capture files decoded as the packet lists show them, its
// agreement with tshark field by field, live capture on lo, the text given
// without capture rights.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <map>

#include "platform/files/app_dir.h"
#include "tests/support/capture_frames.h"
#include "tests/support/loopback.h"

namespace fr = testsupport::frames;

namespace {

struct Result {
  int status = -1;
  QString out, err;
  QStringList lines() const { return out.split(QLatin1Char('\n'), Qt::SkipEmptyParts); }
};

Result Exec(const QString& program, const QStringList& args) {
  QProcess p;
  p.start(program, args);
  Result r;
  if (!p.waitForFinished(60000)) {
    p.kill();
    p.waitForFinished();
    return r;
  }
  r.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  r.out = QString::fromUtf8(p.readAllStandardOutput());
  r.err = QString::fromUtf8(p.readAllStandardError());
  return r;
}

Result Capdecode(const QStringList& args) { return Exec(QStringLiteral(TALVERO_CAPDECODE), args); }

std::string Fixture() {
  fr::Bytes tcp = fr::IPFrame(6, fr::Tcp(0x18, "0123456789"));
  fr::Bytes cut = fr::IPFrame(17, fr::Udp(std::string(100, 'q')));
  const std::string path = plat::app_path("capdecode.cap");
  EXPECT_TRUE(fr::WriteCapture(path, {{fr::Arp()},
                                      {fr::IPFrame(17, fr::Udp(""))},
                                      {fr::IPFrame(17, fr::Udp("hi"))},
                                      {fr::IPFrame(6, fr::Tcp(0x02, ""))},
                                      {tcp},
                                      {fr::Icmp()},
                                      {fr::Eth(0x86DD)},
                                      {cut, 68}}));
  return path;
}

// Cells of the lines of one list, by packet number.
std::map<int, QStringList> Rows(const QStringList& lines, const QString& list) {
  std::map<int, QStringList> rows;
  for (const QString& l : lines) {
    QStringList cells = l.split(QLatin1Char('\t'));
    if (cells.first() != list) continue;
    cells.removeFirst();
    rows[cells.first().toInt()] = cells;
  }
  return rows;
}

unsigned Number(const QString& s) {
  QString t = s.section(QLatin1Char('('), 0, 0);
  bool ok = false;
  unsigned v = t.startsWith(QLatin1String("0x")) ? t.mid(2).toUInt(&ok, 16) : t.toUInt(&ok, 10);
  return ok ? v : 0xFFFFFFFFu;
}

unsigned Hex(const QString& s) { return s.section(QLatin1Char('('), 0, 0).toUInt(nullptr, 16); }

// A data cell (" 41 42") as tshark writes bytes ("4142").
QString Payload(QString s) { return s.remove(QLatin1Char(' ')).toLower(); }

QString Mac(QString s) { return s.remove(QLatin1Char(':')).remove(QLatin1Char('-')).toUpper(); }

}  // namespace

TEST(Capdecode, ListsCellsHeaderAndCounts) {
  const std::string path = Fixture();
  Result r = Capdecode({QString::fromStdString(path)});
  ASSERT_EQ(r.status, 0) << r.err.toStdString();
  const QStringList lines = r.lines();
  // 8 packets: ETH 8, IP 6, ARP 1, ICMP 1, TCP 2, UDP 3, TCP data 1, UDP data 2.
  EXPECT_EQ(lines.size(), 8 + 6 + 1 + 1 + 2 + 3 + 1 + 2);
  const QStringList tcp = Rows(lines, QStringLiteral("lvTCPData"))[4];
  ASSERT_EQ(tcp.size(), 28);  // every column, hidden ones too
  EXPECT_EQ(tcp[26], QStringLiteral("10"));
  EXPECT_EQ(tcp[27], QStringLiteral(" 30 31 32 33 34 35 36 37 38 39"));
  EXPECT_EQ(tcp[22], QStringLiteral("18 ACK PSH"));
  const QStringList cut = Rows(lines, QStringLiteral("lvUDPData"))[7];
  ASSERT_EQ(cut.size(), 23);
  EXPECT_EQ(cut[2], QStringLiteral("68"));
  EXPECT_EQ(cut[3], QStringLiteral("142"));
  EXPECT_EQ(cut[21], QStringLiteral("26"));  // the captured payload bytes
  EXPECT_EQ(Rows(lines, QStringLiteral("lvARP"))[0][15], QStringLiteral("10.0.0.2"));
  // As text.
  r = Capdecode({QStringLiteral("-t"), QStringLiteral("-f"), QStringLiteral("tcp"), QString::fromStdString(path)});
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(Rows(r.lines(), QStringLiteral("lvTCPData"))[1][27], QStringLiteral("0123456789"));
  // Header and counts only.
  r = Capdecode({QStringLiteral("--header"), QStringLiteral("-q"), QString::fromStdString(path)});
  ASSERT_EQ(r.status, 0);
  const QStringList q = r.lines();
  ASSERT_EQ(q.size(), 16);
  EXPECT_TRUE(q[0].startsWith(QStringLiteral("#lvETH\t") + QString::fromUtf8("序号")));
  EXPECT_EQ(q[8], QStringLiteral("lvETH\t8"));
  EXPECT_EQ(q[15], QStringLiteral("lvUDPData\t2"));
}

TEST(Capdecode, WrongUseAndUnreadableSources) {
  struct Case {
    QStringList args;
    int status;
    const char* err;
  } cases[] = {
      {{}, 1, "usage:"},
      {{QStringLiteral("-z"), QStringLiteral("x")}, 1, "usage:"},
      {{QStringLiteral("a"), QStringLiteral("b")}, 1, "usage:"},
      {{QStringLiteral("-i"), QStringLiteral("lo"), QStringLiteral("-c"), QStringLiteral("x")}, 1, "usage:"},
      {{QString::fromStdString(plat::app_path("none.cap"))}, 2, "capdecode: "},
      {{QStringLiteral("-i"), QStringLiteral("no-such-device0")}, 2, "no such capture device"},
      {{QStringLiteral("-f"), QStringLiteral("(((("), QString::fromStdString(Fixture())}, 2, "capdecode: "},
  };
  for (const Case& c : cases) {
    Result r = Capdecode(c.args);
    EXPECT_EQ(r.status, c.status) << c.args.join(' ').toStdString();
    EXPECT_TRUE(r.err.contains(QString::fromUtf8(c.err))) << r.err.toStdString();
  }
}

TEST(Capdecode, AgreesWithTshark) {
  const QString tshark = QStandardPaths::findExecutable(QStringLiteral("tshark"));
  if (tshark.isEmpty()) GTEST_SKIP() << "tshark is not installed";
  const std::string path = Fixture();
  const QStringList fields = {"frame.cap_len", "frame.len", "eth.dst", "eth.src", "eth.type", "ip.len",
                              "ip.id", "ip.ttl", "ip.proto", "ip.checksum", "ip.src", "ip.dst",
                              "udp.srcport", "udp.dstport", "udp.length", "udp.checksum",
                              "tcp.srcport", "tcp.dstport", "tcp.seq_raw", "tcp.ack_raw",
                              "tcp.window_size_value", "tcp.urgent_pointer", "tcp.checksum",
                              "udp.payload", "tcp.payload"};
  QStringList args = {QStringLiteral("-r"), QString::fromStdString(path), QStringLiteral("-T"),
                      QStringLiteral("fields"), QStringLiteral("-E"), QStringLiteral("separator=/t")};
  for (const QString& f : fields) args << QStringLiteral("-e") << f;
  Result t = Exec(tshark, args);
  ASSERT_EQ(t.status, 0) << t.err.toStdString();
  Result c = Capdecode({QString::fromStdString(path)});
  ASSERT_EQ(c.status, 0);
  const auto eth = Rows(c.lines(), QStringLiteral("lvETH"));
  const auto ip = Rows(c.lines(), QStringLiteral("lvIP"));
  const auto tcp = Rows(c.lines(), QStringLiteral("lvTCP"));
  const auto udp = Rows(c.lines(), QStringLiteral("lvUDP"));
  const QStringList packets = t.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  ASSERT_EQ(packets.size(), 8);
  int compared = 0;
  for (int n = 0; n < packets.size(); ++n) {
    SCOPED_TRACE("packet " + std::to_string(n));
    const QStringList v = packets[n].split(QLatin1Char('\t'));
    ASSERT_EQ(v.size(), fields.size());
    const QStringList& e = eth.at(n);
    EXPECT_EQ(Number(e[2]), Number(v[0]));
    EXPECT_EQ(Number(e[3]), Number(v[1]));
    EXPECT_EQ(Mac(e[4]), Mac(v[2]));
    EXPECT_EQ(Mac(e[5]), Mac(v[3]));
    EXPECT_EQ(Hex(e[6]), Number(v[4]));
    if (v[10].isEmpty()) continue;
    const QStringList& i = ip.at(n);
    EXPECT_EQ(Number(i[9]), Number(v[5]));
    EXPECT_EQ(Number(i[10]), Number(v[6]));
    EXPECT_EQ(Number(i[12]), Number(v[7]));
    EXPECT_EQ(Hex(i[13]), Number(v[8]));
    EXPECT_EQ(Hex(i[14]), Number(v[9]));
    EXPECT_EQ(i[15], v[10]);
    EXPECT_EQ(i[16], v[11]);
    if (!v[12].isEmpty()) {
      const QStringList& u = udp.at(n);
      EXPECT_EQ(u[17], v[12]);
      EXPECT_EQ(u[18], v[13]);
      EXPECT_EQ(u[19], v[14]);
      EXPECT_EQ(Hex(u[20]), Number(v[15]));
      EXPECT_EQ(Payload(u[22]), v[23]);
      ++compared;
    }
    if (!v[16].isEmpty()) {
      const QStringList& p = tcp.at(n);
      EXPECT_EQ(p[17], v[16]);
      EXPECT_EQ(p[18], v[17]);
      EXPECT_EQ(p[19], v[18]);
      EXPECT_EQ(p[20], v[19]);
      EXPECT_EQ(p[23], v[20]);
      EXPECT_EQ(p[25], v[21]);
      EXPECT_EQ(Hex(p[24]), Number(v[22]));
      EXPECT_EQ(Payload(p[27]), v[24]);
      ++compared;
    }
  }
  EXPECT_EQ(compared, 5);
}

TEST(Capdecode, LiveOnLoopback) {
  if (geteuid() != 0) GTEST_SKIP() << "live capture on lo needs root";
  int port = 0;
  int rx = testsupport::BoundSocket(SOCK_DGRAM, &port), tx = socket(AF_INET, SOCK_DGRAM, 0);
  ASSERT_GE(rx, 0);
  sockaddr_in a = testsupport::Loopback(port);
  QProcess p;
  p.start(QStringLiteral(TALVERO_CAPDECODE),
          {QStringLiteral("-t"), QStringLiteral("-i"), QStringLiteral("lo"), QStringLiteral("-c"), QStringLiteral("3"),
           QStringLiteral("-f"), QStringLiteral("udp port %1").arg(ntohs(a.sin_port))});
  ASSERT_TRUE(p.waitForStarted());
  // Datagrams until it has seen three (it starts capturing at some point).
  for (int i = 0; i < 400 && !p.waitForFinished(50); ++i)
    sendto(tx, "live", 4, 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
  if (p.state() != QProcess::NotRunning) {
    p.kill();
    p.waitForFinished();
  }
  close(rx);
  close(tx);
  EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
  const QStringList lines = QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  const auto data = Rows(lines, QStringLiteral("lvUDPData"));
  ASSERT_EQ(data.size(), 3u);
  EXPECT_EQ(data.at(0).last(), QStringLiteral("live"));
}

TEST(Capdecode, WithoutRightsTheTextSaysWhy) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run as uid 65534";
  const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
  if (setpriv.isEmpty()) GTEST_SKIP() << "setpriv is not installed";
  Result r = Exec(setpriv, {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"), QStringLiteral("--clear-groups"),
                         QStringLiteral(TALVERO_CAPDECODE), QStringLiteral("-i"), QStringLiteral("lo"),
                         QStringLiteral("-c"), QStringLiteral("1")});
  EXPECT_EQ(r.status, 2) << r.err.toStdString();
  EXPECT_TRUE(r.err.contains(QStringLiteral("(capture needs root or the CAP_NET_RAW capability)"))) << r.err.toStdString();
}
