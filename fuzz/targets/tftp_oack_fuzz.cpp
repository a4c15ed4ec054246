// A server's option acknowledgement as the client reads it. The first two
// bytes are the block size the client asked for (0xFFFF: a negative value),
// the rest is the OACK. Holds for any input: the parser throws only
// ENetTFTPOptionNegotiationFailed; what it accepts ends in a zero byte (or
// has no options) and still reads the same with one more zero; a block size
// it returns is within 8..asked and names the option, and the OACK this
// program would send for it reads back the same, while asking for less
// refuses it.
#include <string_view>

#include "fuzz/targets/fuzz_targets.h"
#include "netsvc/net_trivial_ftp_base.h"

namespace fuzz {
namespace {

// The block size read, or -1 when refused.
int read_oack(const uint8_t* p, size_t n, int asked) {
  const ExactBytes in(p, n);
  try {
    return netsvc::ParseOACK(in.data(), in.size(), asked);
  } catch (const netsvc::ENetTFTPOptionNegotiationFailed&) {
    return -1;
  }
}

bool names_block_size(std::string_view s) {
  std::string lower(s);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return lower.find(std::string_view("blksize\0", 8)) != std::string::npos;
}

}  // namespace

void tftp_oack(const uint8_t* data, size_t size) {
  if (size < 2) return;
  int asked = data[0] << 8 | data[1];
  if (asked == 0xFFFF) asked = -1;
  const uint8_t* p = data + 2;
  const size_t n = size - 2;

  const int got = read_oack(p, n, asked);
  if (got < 0) return;
  FUZZ_CHECK(n <= 2 || p[n - 1] == 0);
  std::vector<uint8_t> longer(p, p + n);
  longer.push_back(0);
  if (n > 2) FUZZ_CHECK(read_oack(longer.data(), longer.size(), asked) == got);
  if (got == 0) return;
  FUZZ_CHECK(asked > 0 && got >= netsvc::kTftpMinBlockSize && got <= asked);
  FUZZ_CHECK(names_block_size(std::string_view(reinterpret_cast<const char*>(p), n)));

  const std::vector<uint8_t> sent = netsvc::MakeOackPacket(got);
  FUZZ_CHECK(read_oack(sent.data(), sent.size(), asked) == got);
  FUZZ_CHECK(read_oack(sent.data(), sent.size(), got) == got);
  FUZZ_CHECK(read_oack(sent.data(), sent.size(), got - 1) == -1);
}

std::vector<std::string> tftp_oack_seeds() {
  // Block size asked for, then the packet.
  return {
      bytes("\x05\xDC\0\6blksize\0001500\0"),
      bytes("\x05\xDC\0\6BLKSIZE\000512\0\0"),
      bytes("\x05\xDC\0\6"),
      bytes("\x00\x08\0\6blksize\0008\0"),
      bytes("\x05\xDC\0\6blksize\0001501\0"),
      bytes("\x05\xDC\0\6blksize\0\0"),
      bytes("\x05\xDC\0\6tsize\0\061\0"),
      bytes("\x00\x00\0\6blksize\000512\0"),
      bytes("\xFF\xFF\0\6blksize\000512\0"),
      bytes("\x05\xDC\0\6blksize\0001500"),
      bytes("\x05\xDC\0\0\0\0"),
  };
}

}  // namespace fuzz
