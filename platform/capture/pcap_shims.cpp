#include "platform/capture/pcap_shims.h"

#include <cstdio>
#include <cstring>
#include <string>

extern "C" pcap_t* tv_pcap_open(const char* source, int snaplen, int flags, int read_timeout,
                                void*, char* errbuf) {
  if (!source) {
    if (errbuf) snprintf(errbuf, PCAP_ERRBUF_SIZE, "no source");
    return nullptr;
  }
  std::string s(source);
  if (s.rfind("file://", 0) == 0) return pcap_open_offline(s.c_str() + 7, errbuf);
  if (s.rfind("rpcap://", 0) == 0) s.erase(0, 8);
  while (!s.empty() && (s[0] == '/' || s[0] == '\\')) s.erase(0, 1);
  return pcap_open_live(s.c_str(), snaplen, flags & 1, read_timeout, errbuf);
}

extern "C" int tv_pcap_setmode(pcap_t* p, int mode) { return p && mode == 0 ? 0 : -1; }
