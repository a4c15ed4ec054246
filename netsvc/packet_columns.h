#pragma once
// Packet-column decoders: the column tables of the eight packet lists and the
// fill operations that turn one captured packet into the cell texts of a row.
// Cells of a header that was not captured whole are not filled.
#include <QString>
#include <QStringList>
#include <string>
#include <vector>

#include "netsvc/sniffer.h"

namespace netsvc {

enum PacketListKind { lvETH = 2, lvIP, lvARP, lvICMP, lvTCP, lvUDP, lvTCPData, lvUDPData };

struct PacketColumn {
  QString Caption;
  int Width = 0;
  int Tag = 0;
  int MinWidth = 0;
  int MaxWidth = 0;  // 0: no limit; hidden columns have width 0, maximum 1
};

// The layers of a list kind, in column order.
std::vector<int> PacketLayers(int kind);
// Appends the columns of one layer as the list kind shows them.
void AddPacketColumns(std::vector<PacketColumn>& columns, int kind, int layer);
std::vector<PacketColumn> PacketColumns(int kind);

// Widths from the INI section named after a list ("lvETH" ...): key "Width"+i
// for column i; -1 (or no key) keeps the width.
void LoadListViewWidths(const std::string& ini_path, const std::string& section,
                        std::vector<PacketColumn>& columns);
const char* PacketListName(int kind);

QString TCPFlagsText(uint8_t flags);

// Fill operations; each appends cells in column order.
void FillGeneralColumns(QStringList& row, const TSnifferMemoryItem& item);
void FillEthColumns(QStringList& row, Frame f);
void FillIPColumns(QStringList& row, Frame f, int ip);
void FillARPColumns(QStringList& row, Frame f, int arp);
void FillICMPColumns(QStringList& row, Frame f, int icmp);
void FillTCPColumns(QStringList& row, Frame f, int ip, int tcp);
void FillUDPColumns(QStringList& row, Frame f, int ip, int udp);
// Offsets below 0 count as 0.
void FillDataColumns(QStringList& row, const uint8_t* payload, int len, bool hex, int offset);

// The lists a packet belongs to, most general first.
std::vector<int> PacketLists(Frame f);
// The row of a packet in the list of the given kind (the packet is in it).
QStringList PacketRow(const TSnifferMemoryItem& item, int kind, bool hex, int tcp_offset,
                      int udp_offset);

}  // namespace netsvc
