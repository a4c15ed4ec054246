#pragma once
// The capture calls that only the library's Windows flavour has, over the
// Linux library: an open by source text (an adapter name, "rpcap://name" or
// "file://path") and the capture mode (only plain capture exists here).
#include <pcap/pcap.h>

// Open flags.
#define TV_PCAP_OPENFLAG_PROMISCUOUS 1
#define TV_PCAP_OPENFLAG_DIRECTION_IN 8
#define TV_PCAP_OPENFLAG_IMMEDIATE 16

extern "C" {
// "file://path" replays a file; a device name (or "rpcap://name") opens a live
// capture: snap length, time-out, the flags above, then activation. A remote
// host fails with "remote capture not supported"; a refused activation gives
// the library's text with a note on the rights it needs. auth is not used;
// errbuf holds PCAP_ERRBUF_SIZE bytes.
pcap_t* tv_pcap_open(const char* source, int snaplen, int flags, int read_timeout, void* auth,
                     char* errbuf);
// 0 (capture) is the only mode: 0 for it, -1 for any other.
int tv_pcap_setmode(pcap_t* p, int mode);
}
