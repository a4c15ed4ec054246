#include "netsvc/sniffer.h"

#include <poll.h>
#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

#include <QMetaObject>
#include <charconv>
#include <cstring>

#include "netsvc/work_trace.h"
#include "platform/capture/pcap_shims.h"

namespace netsvc {

uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
uint32_t Get32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
         static_cast<uint32_t>(p[2]) << 8 | p[3];
}

namespace {
bool Has(Frame f, int off, int len) {
  return off >= 0 && len >= 0 && static_cast<uint64_t>(off) + static_cast<uint64_t>(len) <= f.caplen;
}

bool EtherType(Frame f, uint16_t type, int* out) {
  if (!Has(f, 0, 14) || Get16(f.data + 12) != type) return false;
  *out = 14;
  return true;
}

bool IPProto(Frame f, int ip, uint8_t proto, int hdr_len, int* out) {
  if (!Has(f, ip, 20) || f.data[ip + 9] != proto) return false;
  int off = ip + IPHeaderLength(f, ip);
  if (!Has(f, off, hdr_len)) return false;
  *out = off;
  return true;
}

uint32_t Sum(const uint8_t* p, int len, uint32_t sum) {
  for (int i = 0; i + 1 < len; i += 2) sum += Get16(p + i);
  if (len & 1) sum += static_cast<uint32_t>(p[len - 1]) << 8;
  return sum;
}

uint16_t Fold(uint32_t sum) {
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<uint16_t>(~sum);
}

// Checksum of a TCP or UDP segment of len bytes at off, with the pseudo header;
// the stored checksum (at off + sum_at) counts as zero.
std::optional<uint16_t> TransportChecksum(Frame f, int ip, int off, int len, int sum_at, uint8_t proto) {
  if (len < 0 || !Has(f, off, len) || sum_at + 2 > len) return std::nullopt;
  uint32_t sum = Sum(f.data + ip + 12, 8, 0) + proto + static_cast<uint32_t>(len);
  sum = Sum(f.data + off, sum_at, sum);
  sum = Sum(f.data + off + sum_at + 2, len - sum_at - 2, sum);
  return Fold(sum);
}
}  // namespace

bool IsIP(Frame f, int* ip) { return EtherType(f, 0x0800, ip) && Has(f, 14, 20); }
bool IsARP(Frame f, int* arp) { return EtherType(f, 0x0806, arp) && Has(f, 14, 28); }

int IPHeaderLength(Frame f, int ip) {
  int ihl = 4 * (f.data[ip] & 0x0F);
  return ihl < 20 ? 20 : ihl;
}

bool IsICMP(Frame f, int ip, int* icmp) { return IPProto(f, ip, 1, 4, icmp); }
bool IsTCP(Frame f, int ip, int* tcp) { return IPProto(f, ip, 6, 20, tcp); }
bool IsUDP(Frame f, int ip, int* udp) { return IPProto(f, ip, 17, 8, udp); }

bool GetTCPData(Frame f, int ip, int tcp, int* payload, int* len) {
  int off = 4 * (f.data[tcp + 12] >> 4);
  int declared = Get16(f.data + ip + 2) - IPHeaderLength(f, ip) - off;
  *payload = tcp + off;
  int present = static_cast<int>(f.caplen) - *payload;
  *len = declared < present ? declared : present;
  if (*len < 0) *len = 0;
  return declared > 0;
}

bool GetUDPData(Frame f, int, int udp, int* payload, int* len) {
  int declared = Get16(f.data + udp + 4) - 8;
  *payload = udp + 8;
  int present = static_cast<int>(f.caplen) - *payload;
  *len = declared < present ? declared : present;
  if (*len < 0) *len = 0;
  return declared > 0;
}

QString MacToStr(const uint8_t* m) {
  static const char kDigits[] = "0123456789ABCDEF";
  char b[13];
  int n = 0;
  for (int i = 0; i < 6; ++i) {
    if (i == 3) b[n++] = '-';
    b[n++] = kDigits[m[i] >> 4];
    b[n++] = kDigits[m[i] & 0xF];
  }
  return QString::fromLatin1(b, n);
}

QString IPToStr(uint32_t a) {
  char b[16];
  char* p = b;
  for (int shift = 24; shift >= 0; shift -= 8) {
    p = std::to_chars(p, b + sizeof b, (a >> shift) & 0xFF).ptr;
    if (shift) *p++ = '.';
  }
  return QString::fromLatin1(b, p - b);
}

std::optional<uint16_t> IPHeaderChecksum(Frame f, int ip) {
  int len = IPHeaderLength(f, ip);
  if (!Has(f, ip, len)) return std::nullopt;
  uint32_t sum = Sum(f.data + ip, 10, 0);
  sum = Sum(f.data + ip + 12, len - 12, sum);
  return Fold(sum);
}

std::optional<uint16_t> TCPChecksum(Frame f, int ip, int tcp) {
  int len = Get16(f.data + ip + 2) - IPHeaderLength(f, ip);
  return TransportChecksum(f, ip, tcp, len, 16, 6);
}

std::optional<uint16_t> UDPChecksum(Frame f, int ip, int udp) {
  return TransportChecksum(f, ip, udp, Get16(f.data + udp + 4), 6, 17);
}

TSnifferMemoryItem* TSnifferMemory::Add(const pcap_pkthdr* h, const uint8_t* data) {
  TSnifferMemoryItem item;
  item.Index = items_.empty() ? 0 : items_.back().Index + 1;
  item.Header = *h;
  item.Data.assign(data, data + h->caplen);
  items_.push_back(std::move(item));
  return &items_.back();
}

bool TSnifferDump::Open(pcap_t* handle, const QString& file) {
  if (dump_) return false;
  if (file.isEmpty() || !handle) {
    ErrorText = QStringLiteral("Sniffer Error: Invalid file name");
    TraceLine("[Sniffer] TSnifferDump.Open (%s)", ErrorText.toLocal8Bit().constData());
    return false;
  }
  dump_ = pcap_dump_open(handle, file.toLocal8Bit().constData());
  if (!dump_) {
    ErrorText = QString::fromLocal8Bit(pcap_geterr(handle));
    TraceLine("[Sniffer] TSnifferDump.Open (%s)", ErrorText.toLocal8Bit().constData());
    return false;
  }
  return true;
}

bool TSnifferDump::Close() {
  if (!dump_) return false;
  pcap_dump_close(dump_);
  dump_ = nullptr;
  return true;
}

void TSnifferDump::Dump(const pcap_pkthdr* h, const uint8_t* data) {
  if (dump_) pcap_dump(reinterpret_cast<u_char*>(dump_), h, data);
}

bool TSnifferDump::Flush() { return dump_ && pcap_dump_flush(dump_) == 0; }

TSniffer::TSniffer() { Enumerate(); }

TSniffer::~TSniffer() { Close(); }

void TSniffer::Enumerate() {
  names_.clear();
  descriptions_.clear();
  pcap_if_t* all = nullptr;
  char err[PCAP_ERRBUF_SIZE] = "";
  if (pcap_findalldevs(&all, err) < 0) {
    ErrorText = QString::fromLocal8Bit(err);
    return;
  }
  for (pcap_if_t* d = all; d; d = d->next) {
    names_ << QString::fromLocal8Bit(d->name);
    // A device without a description shows its name.
    descriptions_ << QString::fromLocal8Bit(d->description ? d->description : d->name);
  }
  pcap_freealldevs(all);
}

void TSniffer::SetAdapterIndex(int i) {
  if (i == adapter_index_) return;
  if (i < 0 || i >= names_.size()) {
    adapter_index_ = -1;
    adapter_name_.clear();
    return;
  }
  adapter_index_ = i;
  adapter_name_ = names_[i];
  adapter_description_ = descriptions_[i];
}

void TSniffer::SetAdapterName(const QString& name) {
  if (name == adapter_name_) return;
  int i = static_cast<int>(names_.indexOf(name));
  adapter_index_ = -1;
  adapter_name_.clear();
  adapter_description_.clear();
  SetAdapterIndex(i);
}

void TSniffer::SetAdapterDescription(const QString& d) {
  if (d == adapter_description_) return;
  int i = static_cast<int>(descriptions_.indexOf(d));
  adapter_index_ = -1;
  adapter_name_.clear();
  adapter_description_.clear();
  SetAdapterIndex(i);
}

void TSniffer::Fail(const char* where, const QString& text) {
  ErrorText = text;
  TraceLine("[Sniffer] TCustomSniffer.%s (%s)", where, text.toLocal8Bit().constData());
}

bool TSniffer::Open(bool start_running) {
  if (active_) {
    Fail("Open", QStringLiteral("Sniffer Error: Already open"));
    return false;
  }
  pcap_if_t* all = nullptr;
  char err[PCAP_ERRBUF_SIZE] = "";
  if (pcap_findalldevs(&all, err) < 0) {
    ErrorText = QString::fromLocal8Bit(err);
    return false;
  }
  const pcap_if_t* dev = nullptr;
  QByteArray name = adapter_name_.toLocal8Bit();
  for (pcap_if_t* d = all; d && !adapter_name_.isEmpty(); d = d->next)
    if (name == d->name) {
      dev = d;
      break;
    }
  bool ok = false;
  if (!dev)
    Fail("Open", QStringLiteral("Sniffer Error: Invalid AdapterName"));
  else if (DoOpen(adapter_name_, dev))
    ok = !CaptureEnabled || StartCaptureThread(start_running);
  pcap_freealldevs(all);
  return ok;
}

bool TSniffer::OpenRemote(const QString&, const QString&, const QString&) {
  ErrorText = QStringLiteral("Sniffer Error: remote capture not supported");
  return false;
}

bool TSniffer::DoOpen(const QString& source, const pcap_if_t* device) {
  char err[PCAP_ERRBUF_SIZE] = "";
  int flags = Flags | TV_PCAP_OPENFLAG_IMMEDIATE;
  handle_ = tv_pcap_open(source.toLocal8Bit().constData(), SnapLen, flags, ReadTimeout, nullptr, err);
  if (!handle_) {
    ErrorText = QString::fromLocal8Bit(err);
    TraceLine("[Sniffer] TCustomSniffer.DoOpen pcap_open return nil (%s)", err);
    return false;
  }
  int link = pcap_datalink(handle_);
  if (link != DLT_EN10MB) TraceLine("[Sniffer] TCustomSniffer.DoOpen pcap_datalink=%d", link);
  SourceName = source;
  if (!ProcessFilter(device)) {
    pcap_close(handle_);
    handle_ = nullptr;
    return false;
  }
  active_ = true;
  return true;
}

bool TSniffer::ProcessFilter(const pcap_if_t* device) {
  bpf_u_int32 mask = PCAP_NETMASK_UNKNOWN;
  for (const pcap_addr_t* a = device ? device->addresses : nullptr; a; a = a->next)
    if (a->addr && a->addr->sa_family == AF_INET && a->netmask) {
      mask = reinterpret_cast<const sockaddr_in*>(a->netmask)->sin_addr.s_addr;
      break;
    }
  bpf_program prog{};
  int rc = pcap_compile(handle_, &prog, Filter.toLocal8Bit().constData(), 1, mask);
  if (rc < 0) {
    ErrorText = QString::fromLocal8Bit(pcap_geterr(handle_));
    TraceLine("[Sniffer] TCustomSniffer.ProcessFilter pcap_compile return %d (%s)", rc,
              ErrorText.toLocal8Bit().constData());
    return false;
  }
  rc = pcap_setfilter(handle_, &prog);
  pcap_freecode(&prog);
  if (rc < 0) {
    ErrorText = QString::fromLocal8Bit(pcap_geterr(handle_));
    TraceLine("[Sniffer] TCustomSniffer.ProcessFilter pcap_compile %d minus (%s)", rc,
              ErrorText.toLocal8Bit().constData());
    return false;
  }
  return true;
}

bool TSniffer::LoadFromFile(const QString& path) {
  if (active_) {
    Fail("LoadFromFile", QStringLiteral("Sniffer Error: Already open"));
    return false;
  }
  if (path.isEmpty()) {
    Fail("LoadFromFile", QStringLiteral("Sniffer Error: Invalid FileName"));
    return false;
  }
  if (!DoOpen(QStringLiteral("file://") + path, nullptr)) return false;
  bool ok = true;
  if (CaptureEnabled) {
    for (;;) {
      pcap_pkthdr* h = nullptr;
      const u_char* data = nullptr;
      int rc = pcap_next_ex(handle_, &h, &data);
      if (rc == PCAP_ERROR_BREAK) break;
      if (rc == PCAP_ERROR) {
        ErrorText = QStringLiteral("Sniffer Error: pcap_next_ex return -1 (%1)")
                        .arg(QString::fromLocal8Bit(pcap_geterr(handle_)));
        TraceLine("[Sniffer] TCustomSniffer.LoadFromFile (%s)", ErrorText.toLocal8Bit().constData());
        ok = false;
        break;
      }
      if (rc > 0 && OnCapture) OnCapture(h, data);
    }
  }
  active_ = false;
  pcap_close(handle_);
  handle_ = nullptr;
  return ok;
}

bool TSniffer::StartCaptureThread(bool) {
  if (pcap_setnonblock(handle_, 1, nullptr) < 0 || pcap_get_selectable_fd(handle_) < 0) {
    ErrorText = QString::fromLocal8Bit(pcap_geterr(handle_));
    return false;
  }
  worker_.start([this](plat::Worker&) { Run(); });
  return true;
}

void TSniffer::Run() {
  pcap_t* h = handle_;
  const bool safe = ThreadSafe;
  pollfd fd{pcap_get_selectable_fd(h), POLLIN, 0};
  plat::Event* stop = &worker_.stop_event();
  while (!worker_.stop_requested()) {
    if (plat::poll_with_events({&fd, 1}, {&stop, 1}, plat::kInfinite) != 1) break;
    for (int n = 0; n < 64 && !worker_.stop_requested(); ++n) {
      pcap_pkthdr* hdr = nullptr;
      const u_char* data = nullptr;
      int rc = pcap_next_ex(h, &hdr, &data);
      if (rc == 0) break;
      if (rc < 0) {
        std::lock_guard lock(mu_);
        ErrorText = QStringLiteral("Sniffer Error: pcap_next_ex return -1");
        TraceLine("[Sniffer] TSnifferThread.Run pcap_next_ex return -1 (%s)", pcap_geterr(h));
        return;
      }
      if (!safe) {
        if (OnCapture) OnCapture(hdr, data);
        continue;
      }
      // Copies go to the main thread in batches; a full queue holds the thread.
      std::unique_lock lock(mu_);
      room_.wait(lock, [this] {
        return worker_.stop_requested() || queue_.size() < kCaptureQueueLimit;
      });
      if (worker_.stop_requested()) return;
      TSnifferMemoryItem item;
      item.Header = *hdr;
      item.Data.assign(data, data + hdr->caplen);
      queue_.push_back(std::move(item));
      if (!drain_posted_) {
        drain_posted_ = true;
        QMetaObject::invokeMethod(&context_, [this] { Deliver(); }, Qt::QueuedConnection);
      }
    }
  }
}

void TSniffer::Deliver() {
  std::deque<TSnifferMemoryItem> batch;
  {
    std::lock_guard lock(mu_);
    for (size_t i = 0; i < kCaptureBatch && !queue_.empty(); ++i) {
      batch.push_back(std::move(queue_.front()));
      queue_.pop_front();
    }
    drain_posted_ = !queue_.empty();
    if (drain_posted_)
      QMetaObject::invokeMethod(&context_, [this] { Deliver(); }, Qt::QueuedConnection);
  }
  room_.notify_all();
  for (auto& item : batch)
    if (OnCapture && active_) OnCapture(&item.Header, item.Data.data());
}

bool TSniffer::Close() {
  if (!active_) return false;
  if (worker_.running()) {
    {
      // Under the queue's lock, so a thread about to wait for room sees it.
      std::lock_guard lock(mu_);
      worker_.request_stop();
    }
    room_.notify_all();
    worker_.join();
  }
  {
    std::lock_guard lock(mu_);
    queue_.clear();
    drain_posted_ = false;
  }
  pcap_close(handle_);
  handle_ = nullptr;
  active_ = false;
  return true;
}

}  // namespace netsvc
