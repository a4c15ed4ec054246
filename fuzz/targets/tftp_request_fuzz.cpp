// A TFTP read or write request as it arrives from any host. Holds for any
// datagram: the parser throws only ENetTFTPIllegalOperation, it takes exactly
// the well-formed requests (opcode, zero-ended texts, a file name, a known
// mode), the block size it reports is 0 or within 8..65464 and is the last
// usable "blksize" option, and a request built again from what was read
// reads back the same.
#include <algorithm>
#include <string_view>

#include "fuzz/targets/fuzz_targets.h"
#include "netsvc/net_trivial_ftp_base.h"
#include "platform/text/gbk.h"

namespace fuzz {
namespace {

const char kPeer[] = "127.0.0.1";
constexpr int kPeerPort = 1069;

char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool same_text(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

// What the request should read as, worked out from the bytes alone.
struct Expected {
  bool request = false;    // RRQ or WRQ
  bool accepted = false;
  int block_size = 0;
  std::string_view name, mode;
};

Expected expect(std::string_view p) {
  Expected e;
  const unsigned opcode = p.size() < 2 ? 0 : unsigned(uint8_t(p[0])) << 8 | uint8_t(p[1]);
  e.request = opcode == netsvc::TFTP_RRQ || opcode == netsvc::TFTP_WRQ;
  if (!e.request) return e;
  std::string_view body = p.substr(2);
  if (!body.empty() && body.back() != '\0') return e;
  std::vector<std::string_view> texts;
  while (!body.empty()) {
    const size_t z = body.find('\0');
    texts.push_back(body.substr(0, z));
    body.remove_prefix(z + 1);
  }
  if (texts.size() < 2 || texts[0].empty()) return e;
  if (!same_text(texts[1], "octet") && !same_text(texts[1], "binary") &&
      !same_text(texts[1], "netascii"))
    return e;
  e.accepted = true;
  e.name = texts[0];
  e.mode = texts[1];
  for (size_t i = 2; i + 1 < texts.size(); i += 2) {
    if (!same_text(texts[i], "blksize")) continue;
    const std::string_view v = texts[i + 1];
    if (v.empty() || v.size() > 32 || v.find_first_not_of("0123456789") != v.npos) continue;
    long n = 0;
    for (char c : v) n = n > 100000 ? n : n * 10 + (c - '0');
    if (n < netsvc::kTftpMinBlockSize) continue;
    e.block_size = int(std::min<long>(n, netsvc::kTftpMaxBlockSize));
  }
  return e;
}

netsvc::TFTPRequest parse(const uint8_t* p, size_t n) {
  return netsvc::ParseRequest(p, n, kPeer, kPeerPort);
}

}  // namespace

void tftp_request(const uint8_t* data, size_t size) {
  const ExactBytes in(data, size);
  const Expected want = expect(std::string_view(reinterpret_cast<const char*>(data), size));
  netsvc::TFTPRequest r;
  try {
    r = parse(in.data(), in.size());
  } catch (const netsvc::ENetTFTPIllegalOperation& e) {
    FUZZ_CHECK(!want.accepted);
    if (!want.request)
      FUZZ_CHECK(e.what() == netsvc::UnexpectedOperationText(kPeer, kPeerPort));
    return;
  }
  FUZZ_CHECK(want.accepted);
  FUZZ_CHECK(r.opcode == (data[0] << 8 | data[1]));
  FUZZ_CHECK(r.file_name == want.name && r.mode == want.mode);
  FUZZ_CHECK(r.block_size == want.block_size);
  FUZZ_CHECK(r.block_size == 0 || (r.block_size >= netsvc::kTftpMinBlockSize &&
                                   r.block_size <= netsvc::kTftpMaxBlockSize));

  // The request as this program would send it: the name goes through the
  // text codec, which gives back any bytes unchanged.
  const std::vector<uint8_t> again = netsvc::MakeRequestPacket(
      r.opcode, plat::gbk_decode(r.file_name), r.mode, r.block_size);
  const ExactBytes built(again.data(), again.size());
  const netsvc::TFTPRequest back = parse(built.data(), built.size());
  FUZZ_CHECK(back.opcode == r.opcode && back.file_name == r.file_name && back.mode == r.mode);
  FUZZ_CHECK(back.block_size == r.block_size);
}

std::vector<std::string> tftp_request_seeds() {
  return {
      bytes("\0\1boot.img\0octet\0"),
      bytes("\0\2upload.bin\0NetAscii\0blksize\0001500\0"),
      bytes("\0\1f\0BINARY\0tsize\0\060\0BlkSize\0000000008\0blksize\0007\0"),
      bytes("\0\1big\0octet\0blksize\000" "99999999999999\0"),
      bytes("\0\1\xD6\xD0\xCE\xC4.txt\0octet\0blksize\0"),
      bytes("\0\1no-end\0octet"),
      bytes("\0\2\0octet\0"),
      bytes("\0\1name\0mail\0"),
      bytes("\0\3\0\1data"),
      bytes("\0"),
  };
}

}  // namespace fuzz
