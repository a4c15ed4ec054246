// capdecode: decodes a capture file (or a live capture) with the capture
// engine and the packet-column decoders, as the capture view shows them: per
// packet one line for every list it is in, the list's name and the row's
// cells, hidden ones too, separated by tabs.
//
//   capdecode [--header] [-q] [-t] [-f FILTER] FILE
//   capdecode [--header] [-q] [-t] [-f FILTER] -i DEVICE [-c COUNT]
//
// --header: a line of column captions per list first ("#" + list name).
// -q: no packet lines; the number of rows per list at the end.
// -t: the data cells as text (tabs and line ends made blanks) instead of
//     hexadecimal.
// Exit status: 0, 1 for a wrong command line, 2 when the source cannot be
// opened or read.
#include <QCoreApplication>
#include <QStringList>
#include <QTimer>
#include <array>
#include <cstdio>
#include <cstring>
#include <string>

#include "netsvc/packet_columns.h"
#include "netsvc/sniffer.h"

namespace {

struct Options {
  bool header = false, quiet = false, text = false;
  QString filter, file, device;
  long count = 0;
};

void Usage() {
  std::fprintf(stderr,
               "usage: capdecode [--header] [-q] [-t] [-f FILTER] FILE\n"
               "       capdecode [--header] [-q] [-t] [-f FILTER] -i DEVICE [-c COUNT]\n");
}

bool ParseArgs(const QStringList& args, Options* o) {
  for (qsizetype i = 1; i < args.size(); ++i) {
    const QString& a = args[i];
    auto value = [&](QString* out) {
      if (i + 1 >= args.size()) return false;
      *out = args[++i];
      return true;
    };
    QString v;
    if (a == QLatin1String("--header")) o->header = true;
    else if (a == QLatin1String("-q")) o->quiet = true;
    else if (a == QLatin1String("-t")) o->text = true;
    else if (a == QLatin1String("-f")) {
      if (!value(&o->filter)) return false;
    } else if (a == QLatin1String("-i")) {
      if (!value(&o->device)) return false;
    } else if (a == QLatin1String("-c")) {
      bool ok = false;
      if (!value(&v) || (o->count = v.toLong(&ok), !ok) || o->count < 0) return false;
    } else if (a.startsWith(QLatin1Char('-')) && a != QLatin1String("-")) {
      return false;
    } else if (o->file.isEmpty()) {
      o->file = a;
    } else {
      return false;
    }
  }
  return o->file.isEmpty() != o->device.isEmpty();
}

class Decoder {
 public:
  explicit Decoder(const Options& o) : o_(o) {}

  void Header() {
    if (!o_.header) return;
    for (int kind = netsvc::lvETH; kind <= netsvc::lvUDPData; ++kind) {
      QStringList captions;
      for (const netsvc::PacketColumn& c : netsvc::PacketColumns(kind)) captions << c.Caption;
      Print(QStringLiteral("#") + QLatin1String(netsvc::PacketListName(kind)), captions);
    }
  }

  void Packet(const pcap_pkthdr* h, const uint8_t* data) {
    netsvc::TSnifferMemoryItem item;
    item.Index = index_++;
    item.Header = *h;
    item.Data.assign(data, data + h->caplen);
    for (int kind : netsvc::PacketLists(item.frame())) {
      ++rows_[size_t(kind - netsvc::lvETH)];
      if (o_.quiet) continue;
      QStringList row = netsvc::PacketRow(item, kind, !o_.text, 0, 0);
      if (o_.text)
        for (QString& cell : row)
          for (QChar& ch : cell)
            if (ch == QLatin1Char('\t') || ch == QLatin1Char('\n') || ch == QLatin1Char('\r')) ch = QLatin1Char(' ');
      Print(QLatin1String(netsvc::PacketListName(kind)), row);
    }
  }

  void Summary() {
    if (!o_.quiet) return;
    for (int kind = netsvc::lvETH; kind <= netsvc::lvUDPData; ++kind)
      std::printf("%s\t%ld\n", netsvc::PacketListName(kind), rows_[size_t(kind - netsvc::lvETH)]);
  }

  long Packets() const { return index_; }

 private:
  void Print(const QString& first, const QStringList& cells) {
    QByteArray line = first.toUtf8();
    for (const QString& c : cells) line += '\t' + c.toUtf8();
    line += '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
  }

  const Options& o_;
  int index_ = 0;
  std::array<long, 8> rows_{};
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  Options o;
  if (!ParseArgs(app.arguments(), &o)) {
    Usage();
    return 1;
  }
  Decoder decoder(o);
  decoder.Header();
  netsvc::TSniffer sniffer;
  sniffer.Filter = o.filter;
  sniffer.OnCapture = [&](const pcap_pkthdr* h, const uint8_t* d) {
    if (o.count > 0 && decoder.Packets() >= o.count) return;
    decoder.Packet(h, d);
    if (!o.device.isEmpty() && o.count > 0 && decoder.Packets() >= o.count)
      QTimer::singleShot(0, &app, [] { QCoreApplication::quit(); });
  };
  if (!o.file.isEmpty()) {
    const bool ok = sniffer.LoadFromFile(o.file);
    std::fflush(stdout);
    decoder.Summary();
    if (!ok) {
      std::fprintf(stderr, "capdecode: %s\n", sniffer.ErrorText.toLocal8Bit().constData());
      return 2;
    }
    return 0;
  }
  sniffer.SetAdapterName(o.device);
  if (sniffer.AdapterIndex() < 0) {
    std::fprintf(stderr, "capdecode: %s: no such capture device\n", o.device.toLocal8Bit().constData());
    return 2;
  }
  sniffer.SnapLen = 65535;
  sniffer.ReadTimeout = 100;
  if (!sniffer.Open(true)) {
    std::fprintf(stderr, "capdecode: %s\n", sniffer.ErrorText.toLocal8Bit().constData());
    return 2;
  }
  app.exec();
  sniffer.Close();
  decoder.Summary();
  return 0;
}
