#pragma once
// The capture calls that only the library's Windows flavour has, over the
// Linux library: an open by source text (an adapter name, "rpcap://name" or
// "file://path") and the capture mode (only plain capture exists here).
#include <pcap/pcap.h>

extern "C" {
// flags: 1 promiscuous; auth is not used (no remote capture); errbuf holds
// PCAP_ERRBUF_SIZE bytes.
pcap_t* tv_pcap_open(const char* source, int snaplen, int flags, int read_timeout, void* auth,
                     char* errbuf);
// 0 (capture) is the only mode: 0 for it, -1 for any other.
int tv_pcap_setmode(pcap_t* p, int mode);
}
