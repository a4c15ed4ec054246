#include "platform/capture/pcap_shims.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {
void SetError(char* errbuf, const char* text) {
  if (errbuf) snprintf(errbuf, PCAP_ERRBUF_SIZE, "%s", text);
}
}  // namespace

extern "C" pcap_t* tv_pcap_open(const char* source, int snaplen, int flags, int read_timeout,
                                void*, char* errbuf) {
  if (!source) {
    SetError(errbuf, "no source");
    return nullptr;
  }
  std::string s(source);
  if (s.rfind("file://", 0) == 0) return pcap_open_offline(s.c_str() + 7, errbuf);
  if (s.rfind("rpcap://", 0) == 0) {
    std::string rest = s.substr(8);
    // "rpcap://host/dev" names a remote host; "rpcap://dev" a local device.
    if (rest.find('/') != std::string::npos && rest[0] != '/') {
      SetError(errbuf, "remote capture not supported");
      return nullptr;
    }
    s = rest;
  }
  while (!s.empty() && (s[0] == '/' || s[0] == '\\')) s.erase(0, 1);
  pcap_t* p = pcap_create(s.c_str(), errbuf);
  if (!p) return nullptr;
  pcap_set_snaplen(p, snaplen);
  pcap_set_timeout(p, read_timeout);
  pcap_set_promisc(p, (flags & TV_PCAP_OPENFLAG_PROMISCUOUS) ? 1 : 0);
  if (flags & TV_PCAP_OPENFLAG_IMMEDIATE) {
    pcap_set_immediate_mode(p, 1);
    // Immediate mode gives every packet a ring slot of the snap length: the
    // default 2 MB holds only some 30 whole frames, and a burst overruns it.
    const long slot = (snaplen > 0 ? snaplen : 65535) + 128L;
    long size = slot * 1024;
    if (size < 2L << 20) size = 2L << 20;
    if (size > 32L << 20) size = 32L << 20;
    pcap_set_buffer_size(p, static_cast<int>(size));
  }
  int rc = pcap_activate(p);
  if (rc < 0) {
    std::string text = pcap_geterr(p);
    if (text.empty()) text = pcap_statustostr(rc);
    if (rc == PCAP_ERROR_PERM_DENIED) text += " (capture needs root or the CAP_NET_RAW capability)";
    SetError(errbuf, text.c_str());
    pcap_close(p);
    return nullptr;
  }
  if (flags & TV_PCAP_OPENFLAG_DIRECTION_IN) pcap_setdirection(p, PCAP_D_IN);
  return p;
}

extern "C" int tv_pcap_setmode(pcap_t* p, int mode) { return p && mode == 0 ? 0 : -1; }
