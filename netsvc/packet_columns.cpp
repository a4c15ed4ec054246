#include "netsvc/packet_columns.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "platform/files/ini.h"
#include "platform/text/gbk_qt.h"

namespace netsvc {

namespace {
struct ColumnDef {
  const char* caption;
  int width, tag;
};

struct LayerDef {
  std::vector<ColumnDef> columns;
};

const std::vector<LayerDef>& Layers() {
  static const std::vector<LayerDef> layers = {
      {},
      {{{"序号", 50, 50}, {"时间", 100, 100}, {"捕获", 50, 50}, {"长度", 50, 50}}},
      {{{"目的MAC", 100, 100}, {"源Mac", 100, 100}, {"Protocol(x)", 50, 50}}},
      {{{"VerLen(x)", 50, 50}, {"Service", 50, 50}, {"Len", 50, 50}, {"Ident", 50, 50},
        {"FlagOff(x)", 50, 50}, {"TimeLive", 50, 50}, {"Protocol(x)", 50, 50},
        {"Checksum(x)", 50, 50}, {"源IP", 120, 100}, {"目的IP", 120, 100}}},
      {{{"HardwareType", 50, 50}, {"ProtocolType", 50, 50}, {"HLen", 50, 50}, {"PLen", 50, 50},
        {"Operation", 50, 50}, {"SenderHA", 100, 100}, {"SenderIP", 100, 100},
        {"TargetHA", 100, 100}, {"TargetIP", 100, 100}}},
      {{{"Type", 50, 50}, {"Code", 50, 50}, {"Checksum(x)", 50, 50}, {"Data", 100, 100}}},
      {{{"源端口", 60, 50}, {"目的端口", 70, 70}, {"Seq", 100, 100}, {"Ack", 100, 100},
        {"Off_Rsvd(x)", 50, 50}, {"Rsvd_Flags(x)", 50, 50}, {"Window", 50, 50},
        {"Checksum(x)", 50, 50}, {"UrgPoint", 50, 50}}},
      {{{"源端口", 60, 50}, {"目的端口", 70, 70}, {"长度", 50, 50}, {"校验", 50, 50}}},
      {{{"长度", 45, 100}, {"数据", 800, 100}}},
      {{{"长度", 45, 100}, {"数据", 800, 50}}},
  };
  return layers;
}

bool Hidden(int kind, int layer, int col) {
  switch (layer) {
    case 1: return col >= 1 && (kind == lvTCPData || kind == lvUDPData);
    case 2: return kind != lvETH;
    case 3: return col < 8 && kind != lvIP;
    case 6: return col >= 2 && kind != lvTCP;
    case 7: return col >= 2 && kind != lvUDP;
    default: return false;
  }
}

// Cells are made from a character buffer: one allocation each.
QString Dec(unsigned v) {
  char b[12];
  const auto r = std::to_chars(b, b + sizeof b, v);
  return QString::fromLatin1(b, r.ptr - b);
}

int HexTo(char* out, unsigned v, int digits) {
  static const char kDigits[] = "0123456789ABCDEF";
  char tmp[8];
  int n = 0;
  do {
    tmp[n++] = kDigits[v & 0xF];
    v >>= 4;
  } while (v);
  int len = 0;
  for (int i = n; i < digits; ++i) out[len++] = '0';
  while (n) out[len++] = tmp[--n];
  return len;
}

QString Hex(unsigned v, int digits) {
  char b[16];
  return QString::fromLatin1(b, HexTo(b, v, digits));
}

// Local time of a second, the last one remembered per thread (with the zone
// it was computed for).
void LocalTime(time_t t, tm* out) {
  thread_local time_t last = -1;
  thread_local tm last_tm{};
  thread_local std::string last_zone;
  const char* z = getenv("TZ");
  const char* zone = z ? z : "";
  if (t != last || last_zone != zone) {
    localtime_r(&t, &last_tm);
    last = t;
    last_zone = zone;
  }
  *out = last_tm;
}

QString Checked(uint16_t stored, std::optional<uint16_t> computed) {
  char b[16];
  int n = HexTo(b, stored, 4);
  if (computed && *computed != stored) {
    b[n++] = '(';
    n += HexTo(b + n, *computed, 4);
    b[n++] = ')';
  }
  return QString::fromLatin1(b, n);
}

bool Has(Frame f, int off, int len) {
  return off >= 0 && static_cast<uint64_t>(off) + static_cast<uint64_t>(len) <= f.caplen;
}
}  // namespace

std::vector<int> PacketLayers(int kind) {
  switch (kind) {
    case lvETH: return {1, 2};
    case lvIP: return {1, 2, 3};
    case lvARP: return {1, 2, 4};
    case lvICMP: return {1, 2, 3, 5};
    case lvTCP:
    case lvTCPData: return {1, 2, 3, 6, 8};
    case lvUDP:
    case lvUDPData: return {1, 2, 3, 7, 9};
    default: return {};
  }
}

void AddPacketColumns(std::vector<PacketColumn>& columns, int kind, int layer) {
  if (layer < 1 || layer >= static_cast<int>(Layers().size())) return;
  const auto& defs = Layers()[static_cast<size_t>(layer)].columns;
  for (size_t i = 0; i < defs.size(); ++i) {
    PacketColumn c;
    c.Caption = plat::U(defs[i].caption);
    c.Width = Hidden(kind, layer, static_cast<int>(i)) ? 0 : defs[i].width;
    c.Tag = defs[i].tag;
    columns.push_back(c);
  }
  for (auto& c : columns)
    if (c.Width == 0) {
      c.MaxWidth = 1;
      c.MinWidth = 0;
    }
}

std::vector<PacketColumn> PacketColumns(int kind) {
  std::vector<PacketColumn> cols;
  for (int layer : PacketLayers(kind)) AddPacketColumns(cols, kind, layer);
  return cols;
}

void LoadListViewWidths(const std::string& ini_path, const std::string& section,
                        std::vector<PacketColumn>& columns) {
  plat::IniFile ini(ini_path);
  for (size_t i = 0; i < columns.size(); ++i) {
    int w = ini.ReadInteger(section, "Width" + std::to_string(i), -1);
    if (w != -1) columns[i].Width = w;
  }
}

const char* PacketListName(int kind) {
  static const char* const names[] = {"lvETH", "lvIP",     "lvARP",     "lvICMP",
                                      "lvTCP", "lvUDP", "lvTCPData", "lvUDPData"};
  return kind >= lvETH && kind <= lvUDPData ? names[kind - lvETH] : "";
}

namespace {
int FlagsTo(char* out, uint8_t f) {
  static const std::pair<uint8_t, const char*> bits[] = {
      {0x20, " URG"}, {0x10, " ACK"}, {0x08, " PSH"}, {0x04, " RST"}, {0x02, " SYN"}, {0x01, " FIN"}};
  int n = 0;
  for (const auto& [bit, text] : bits)
    if (f & bit) {
      std::memcpy(out + n, text, 4);
      n += 4;
    }
  return n;
}
}  // namespace

QString TCPFlagsText(uint8_t f) {
  char b[32];
  return QString::fromLatin1(b, FlagsTo(b, f));
}

void FillGeneralColumns(QStringList& row, const TSnifferMemoryItem& item) {
  row << Dec(static_cast<unsigned>(item.Index));
  tm local{};
  LocalTime(static_cast<time_t>(item.Header.ts.tv_sec), &local);
  char b[48];
  const int n = std::snprintf(b, sizeof b, "%2d:%2d:%2d:%6d", local.tm_hour, local.tm_min, local.tm_sec,
                              static_cast<int>(item.Header.ts.tv_usec));
  row << QString::fromLatin1(b, n);
  row << Dec(item.Header.caplen) << Dec(item.Header.len);
}

void FillEthColumns(QStringList& row, Frame f) {
  if (!Has(f, 0, 14)) return;
  row << MacToStr(f.data) << MacToStr(f.data + 6) << Hex(Get16(f.data + 12), 4);
}

void FillIPColumns(QStringList& row, Frame f, int ip) {
  const uint8_t* p = f.data + ip;
  row << Hex(p[0], 2) << Dec(p[1]) << Dec(Get16(p + 2))
      << Dec(Get16(p + 4)) << Hex(Get16(p + 6), 2) << Dec(p[8])
      << Hex(p[9], 2) << Checked(Get16(p + 10), IPHeaderChecksum(f, ip)) << IPToStr(Get32(p + 12))
      << IPToStr(Get32(p + 16));
}

void FillARPColumns(QStringList& row, Frame f, int arp) {
  const uint8_t* p = f.data + arp;
  row << Dec(Get16(p)) << Dec(Get16(p + 2)) << Dec(p[4])
      << Dec(p[5]) << Dec(Get16(p + 6)) << MacToStr(p + 8)
      << IPToStr(Get32(p + 14)) << MacToStr(p + 18) << IPToStr(Get32(p + 24));
}

void FillICMPColumns(QStringList& row, Frame f, int icmp) {
  const uint8_t* p = f.data + icmp;
  row << Dec(p[0]) << Dec(p[1]) << Hex(Get16(p + 2), 4) << QString();
}

void FillTCPColumns(QStringList& row, Frame f, int ip, int tcp) {
  const uint8_t* p = f.data + tcp;
  char flags[40];
  int n = HexTo(flags, p[13], 2);
  n += FlagsTo(flags + n, p[13]);
  row << Dec(Get16(p)) << Dec(Get16(p + 2)) << Dec(Get32(p + 4)) << Dec(Get32(p + 8)) << Hex(p[12], 2)
      << QString::fromLatin1(flags, n) << Dec(Get16(p + 14))
      << Checked(Get16(p + 16), TCPChecksum(f, ip, tcp)) << Dec(Get16(p + 18));
}

void FillUDPColumns(QStringList& row, Frame f, int ip, int udp) {
  const uint8_t* p = f.data + udp;
  row << Dec(Get16(p)) << Dec(Get16(p + 2)) << Dec(Get16(p + 4))
      << Checked(Get16(p + 6), UDPChecksum(f, ip, udp));
}

void FillDataColumns(QStringList& row, const uint8_t* payload, int len, bool hex, int offset) {
  if (offset < 0) offset = 0;
  row << Dec(static_cast<unsigned>(len < 0 ? 0 : len));
  if (len < offset) return;
  QString s;
  if (hex) {
    static const char kDigits[] = "0123456789ABCDEF";
    s.resize(3 * (len - offset));
    QChar* out = s.data();
    for (int i = offset; i < len; ++i) {
      *out++ = QLatin1Char(' ');
      *out++ = QLatin1Char(kDigits[payload[i] >> 4]);
      *out++ = QLatin1Char(kDigits[payload[i] & 0xF]);
    }
  } else {
    int end = offset;
    while (end < len && payload[end]) ++end;
    s = QString::fromLatin1(reinterpret_cast<const char*>(payload + offset), end - offset);
  }
  row << s;
}

std::vector<int> PacketLists(Frame f) {
  std::vector<int> lists;
  if (!Has(f, 0, 14)) return lists;
  lists.push_back(lvETH);
  int ip = 0, arp = 0, sub = 0, payload = 0, len = 0;
  if (IsARP(f, &arp)) lists.push_back(lvARP);
  if (!IsIP(f, &ip)) return lists;
  lists.push_back(lvIP);
  if (IsICMP(f, ip, &sub)) lists.push_back(lvICMP);
  if (IsTCP(f, ip, &sub)) {
    lists.push_back(lvTCP);
    if (GetTCPData(f, ip, sub, &payload, &len)) lists.push_back(lvTCPData);
  }
  if (IsUDP(f, ip, &sub)) {
    lists.push_back(lvUDP);
    if (GetUDPData(f, ip, sub, &payload, &len)) lists.push_back(lvUDPData);
  }
  return lists;
}

QStringList PacketRow(const TSnifferMemoryItem& item, int kind, bool hex, int tcp_offset,
                      int udp_offset) {
  Frame f = item.frame();
  QStringList row;
  row.reserve(32);
  FillGeneralColumns(row, item);
  FillEthColumns(row, f);
  int ip = 0, sub = 0, payload = 0, len = 0;
  if (kind == lvARP) {
    if (IsARP(f, &sub)) FillARPColumns(row, f, sub);
    return row;
  }
  if (kind == lvETH || !IsIP(f, &ip)) return row;
  FillIPColumns(row, f, ip);
  if (kind == lvICMP && IsICMP(f, ip, &sub)) FillICMPColumns(row, f, sub);
  if ((kind == lvTCP || kind == lvTCPData) && IsTCP(f, ip, &sub)) {
    FillTCPColumns(row, f, ip, sub);
    GetTCPData(f, ip, sub, &payload, &len);
    FillDataColumns(row, f.data + payload, len, hex, tcp_offset);
  }
  if ((kind == lvUDP || kind == lvUDPData) && IsUDP(f, ip, &sub)) {
    FillUDPColumns(row, f, ip, sub);
    GetUDPData(f, ip, sub, &payload, &len);
    FillDataColumns(row, f.data + payload, len, hex, udp_offset);
  }
  return row;
}

}  // namespace netsvc
