#pragma once
// Ethernet frames built byte by byte (IPv4 with TCP, UDP or ICMP, ARP) and
// capture files written with them, for the capture tests.
#include <pcap/pcap.h>

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

namespace testsupport::frames {

using Bytes = std::vector<uint8_t>;

inline void Put16(Bytes& b, size_t at, unsigned v) {
  b[at] = static_cast<uint8_t>(v >> 8);
  b[at + 1] = static_cast<uint8_t>(v);
}

inline uint16_t OnesSum(const Bytes& b, size_t from, size_t len, uint32_t sum = 0) {
  for (size_t i = 0; i < len; i += 2)
    sum += static_cast<uint32_t>(b[from + i] << 8 | (i + 1 < len ? b[from + i + 1] : 0));
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<uint16_t>(~sum);
}

inline Bytes Eth(unsigned type) {
  Bytes b = {0x00, 0xE0, 0x4C, 0x68, 0xA1, 0xF2, 0x02, 0x00, 0x00, 0x00, 0x00, 0x01};
  b.push_back(static_cast<uint8_t>(type >> 8));
  b.push_back(static_cast<uint8_t>(type));
  return b;
}

// Ethernet + IPv4 10.0.0.1 -> 10.0.0.2 (20-byte header and options bytes of
// 0x01; checksum right unless ip_sum is given) + the transport bytes.
inline Bytes IPFrame(uint8_t proto, const Bytes& transport, int options = 0, int ip_sum = -1) {
  Bytes b = Eth(0x0800);
  const size_t ip = b.size();
  const size_t hl = 20 + static_cast<size_t>(options);
  Bytes h = {static_cast<uint8_t>(0x40 | hl / 4), 0, 0, 0, 0x12, 0x34, 0x40, 0, 64, proto, 0, 0,
             10, 0, 0, 1, 10, 0, 0, 2};
  h.resize(hl, 0x01);
  b.insert(b.end(), h.begin(), h.end());
  Put16(b, ip + 2, static_cast<unsigned>(hl + transport.size()));
  Put16(b, ip + 10, ip_sum >= 0 ? static_cast<unsigned>(ip_sum) : OnesSum(b, ip, hl));
  b.insert(b.end(), transport.begin(), transport.end());
  return b;
}

// TCP 1234 -> 80, sequence 1, with the given flags, payload, acknowledgement
// and urgent pointer.
inline Bytes Tcp(uint8_t flags, const std::string& payload, uint32_t ack = 0, uint16_t urgent = 0) {
  Bytes t = {0x04, 0xD2, 0x00, 0x50, 0, 0, 0, 1,
             static_cast<uint8_t>(ack >> 24), static_cast<uint8_t>(ack >> 16),
             static_cast<uint8_t>(ack >> 8), static_cast<uint8_t>(ack),
             0x50, flags, 0x10, 0x00, 0, 0, 0, 0};
  Put16(t, 18, urgent);
  t.insert(t.end(), payload.begin(), payload.end());
  return t;
}

// UDP 5000 -> 5001; len -1: the real length.
inline Bytes Udp(const std::string& payload, int len = -1) {
  Bytes u = {0x13, 0x88, 0x13, 0x89, 0, 0, 0, 0};
  Put16(u, 4, len >= 0 ? static_cast<unsigned>(len) : 8 + static_cast<unsigned>(payload.size()));
  u.insert(u.end(), payload.begin(), payload.end());
  return u;
}

inline Bytes Arp() {
  Bytes b = Eth(0x0806);
  const Bytes a = {0, 1, 8, 0, 6, 4, 0, 1, 2, 0, 0, 0, 0, 1, 10, 0, 0, 1,
                   0, 0, 0, 0, 0, 0, 10, 0, 0, 2};
  b.insert(b.end(), a.begin(), a.end());
  return b;
}

inline Bytes Icmp() { return IPFrame(1, {8, 0, 0xF7, 0xFF, 0, 0, 0, 0}); }

struct Packet {
  Bytes bytes;
  uint32_t caplen = 0;  // 0: whole
  time_t sec = 1700000000;
};

// Writes the packets to a capture file; false when it cannot be written.
inline bool WriteCapture(const std::string& path, const std::vector<Packet>& packets, int snap = 65535) {
  pcap_t* dead = pcap_open_dead(DLT_EN10MB, snap);
  pcap_dumper_t* d = pcap_dump_open(dead, path.c_str());
  if (!d) {
    pcap_close(dead);
    return false;
  }
  for (const Packet& p : packets) {
    pcap_pkthdr h{};
    h.ts.tv_sec = p.sec;
    h.ts.tv_usec = 1234;
    h.len = static_cast<bpf_u_int32>(p.bytes.size());
    h.caplen = p.caplen ? p.caplen : h.len;
    pcap_dump(reinterpret_cast<u_char*>(d), &h, p.bytes.data());
  }
  pcap_dump_close(d);
  pcap_close(dead);
  return true;
}

// Number of packets in a capture file; -1 when it cannot be read.
inline int CountPackets(const std::string& path) {
  char err[PCAP_ERRBUF_SIZE];
  pcap_t* p = pcap_open_offline(path.c_str(), err);
  if (!p) return -1;
  int n = 0;
  pcap_pkthdr* h;
  const u_char* d;
  while (pcap_next_ex(p, &h, &d) == 1) ++n;
  pcap_close(p);
  return n;
}

}  // namespace testsupport::frames
