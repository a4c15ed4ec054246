#pragma once
// Capture engine: live capture from a local device on a thread of its own,
// replay of capture files, capture-file writing, and the header helpers.
// Every header read is bounded by the captured length.
#include <pcap/pcap.h>

#include <QObject>
#include <QString>
#include <QStringList>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/threads/sync.h"

namespace netsvc {

// A captured frame: its bytes (starting with the Ethernet header) and how many
// of them were captured.
struct Frame {
  const uint8_t* data = nullptr;
  uint32_t caplen = 0;
};

uint16_t Get16(const uint8_t* p);
uint32_t Get32(const uint8_t* p);

// Offsets into the frame; each is set only when the whole header was captured.
bool IsIP(Frame f, int* ip);
bool IsARP(Frame f, int* arp);
int IPHeaderLength(Frame f, int ip);  // 4 x IHL, at least 20
bool IsICMP(Frame f, int ip, int* icmp);
bool IsTCP(Frame f, int ip, int* tcp);
bool IsUDP(Frame f, int ip, int* udp);
// Payload offset and length bounded by the captured bytes; true when the
// header-declared length is positive.
bool GetTCPData(Frame f, int ip, int tcp, int* payload, int* len);
bool GetUDPData(Frame f, int ip, int udp, int* payload, int* len);
QString MacToStr(const uint8_t* mac);
QString IPToStr(uint32_t host_order);
// Computed checksums; none when the bytes they cover were not all captured.
std::optional<uint16_t> IPHeaderChecksum(Frame f, int ip);
std::optional<uint16_t> TCPChecksum(Frame f, int ip, int tcp);
std::optional<uint16_t> UDPChecksum(Frame f, int ip, int udp);

// Captured packets in arrival order, each a copy of header and captured bytes.
struct TSnifferMemoryItem {
  int Index = 0;
  pcap_pkthdr Header{};
  std::vector<uint8_t> Data;
  Frame frame() const { return {Data.data(), static_cast<uint32_t>(Data.size())}; }
};

class TSnifferMemory {
 public:
  void Clear() { items_.clear(); }
  TSnifferMemoryItem* Add(const pcap_pkthdr* h, const uint8_t* data);
  int Count() const { return static_cast<int>(items_.size()); }
  const TSnifferMemoryItem& Item(int i) const { return items_[static_cast<size_t>(i)]; }

 private:
  std::deque<TSnifferMemoryItem> items_;
};

class TSnifferDump {
 public:
  ~TSnifferDump() { Close(); }
  bool Open(pcap_t* handle, const QString& file);
  bool Close();
  void Dump(const pcap_pkthdr* h, const uint8_t* data);
  bool Flush();
  bool DumpActive() const { return dump_ != nullptr; }
  QString ErrorText;

 private:
  pcap_dumper_t* dump_ = nullptr;
};

using TOnCaptureEvent = std::function<void(const pcap_pkthdr*, const uint8_t*)>;

class TSniffer {
 public:
  TSniffer();
  ~TSniffer();
  TSniffer(const TSniffer&) = delete;
  TSniffer& operator=(const TSniffer&) = delete;

  void SetAdapterIndex(int i);
  void SetAdapterName(const QString& name);
  void SetAdapterDescription(const QString& d);
  int AdapterIndex() const { return adapter_index_; }
  QString AdapterName() const { return adapter_name_; }
  QString AdapterDescription() const { return adapter_description_; }
  const QStringList& AdapterNames() const { return names_; }
  const QStringList& AdapterDescriptions() const { return descriptions_; }

  bool Open(bool start_running = true);
  bool OpenRemote(const QString& host, const QString& user, const QString& password);
  bool LoadFromFile(const QString& path);
  bool Close();
  bool CaptureActive() const { return active_; }
  pcap_t* CaptureHandle() const { return handle_; }
  // Packets delivered by the capture thread and not yet handed on (tests).
  bool DoOpen(const QString& source, const pcap_if_t* device);
  bool ProcessFilter(const pcap_if_t* device);
  bool StartCaptureThread(bool start_running);

  QString Filter;
  int Flags = 1;
  int ReadTimeout = 1;
  int SnapLen = 65535;
  bool ThreadSafe = true;
  bool CaptureEnabled = true;
  QString ErrorText;
  QString SourceName;
  TOnCaptureEvent OnCapture;

 private:
  void Enumerate();
  void Run();
  void Deliver();
  void Fail(const char* where, const QString& text);

  int adapter_index_ = -1;
  QString adapter_name_, adapter_description_;
  QStringList names_, descriptions_;
  bool active_ = false;
  pcap_t* handle_ = nullptr;
  QObject context_;

  plat::Worker worker_;
  std::mutex mu_;
  std::condition_variable room_;
  std::deque<TSnifferMemoryItem> queue_;
  bool drain_posted_ = false;
};

constexpr size_t kCaptureQueueLimit = 4096;
constexpr size_t kCaptureBatch = 256;

}  // namespace netsvc
