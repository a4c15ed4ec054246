// The file information subpacket of a ZFILE as the receiver reads it: name,
// zero byte, then size and octal date separated by blanks. Holds for any
// input: nothing past the subpacket's length is read (the rest of the buffer
// is filled two ways and must not matter); a name longer than 255 bytes is
// refused, any other is the bytes up to the first zero and its components
// are what lies between the separators; the size is never negative; the
// components kept for a file's place are never empty, ".", ".." and hold no
// separator; and the information this program's sender builds from what was
// read reads back the same.
#include <algorithm>
#include <cstring>

#include "fuzz/targets/fuzz_targets.h"
#include "zmodem/link_zmodem.h"

namespace fuzz {
namespace {

using namespace zmodem;

// The data buffer of a record without 8K blocks.
constexpr size_t kBuffer = 1024;

// Parses the bytes as DataBuffer; the buffer past them is filled with fill.
int parse(const uint8_t* p, size_t n, uint8_t fill, TFileInfo& info) {
  TProtocolData d;
  FUZZ_CHECK(InitZmodemData(d) == 0 && d.DataBufferSize == kBuffer);
  const size_t kept = std::min<size_t>(n, d.DataBufferSize);
  std::memset(d.DataBuffer.get(), fill, d.DataBufferSize);
  if (kept) std::memcpy(d.DataBuffer.get(), p, kept);
  d.DataLength = uint32_t(std::min<size_t>(n, UINT32_MAX));
  return ParseFileInfo(d, info);
}

bool same(const TFileInfo& a, const TFileInfo& b) {
  return a.Name == b.Name && a.Parts == b.Parts && a.Size == b.Size && a.HasDate == b.HasDate &&
         (!a.HasDate || a.Date == b.Date);
}

void check_kept(const std::vector<std::string>& parts) {
  for (bool honor : {false, true}) {
    std::vector<std::string> kept;
    if (!SafeNameParts(parts, honor, kept)) continue;
    FUZZ_CHECK(!kept.empty());
    if (!honor) FUZZ_CHECK(kept.size() == 1);
    for (const std::string& k : kept) {
      FUZZ_CHECK(!k.empty() && k != "." && k != "..");
      FUZZ_CHECK(k.find_first_of(std::string("/\\\0", 3)) == std::string::npos);
    }
  }
}

}  // namespace

void zmodem_file_info(const uint8_t* data, size_t size) {
  TFileInfo info;
  const int rc = parse(data, size, 0, info);
  TFileInfo other;
  FUZZ_CHECK(parse(data, size, '7', other) == rc);

  const size_t n = std::min(size, kBuffer);
  const size_t name_len = size_t(std::find(data, data + n, uint8_t(0)) - data);
  if (name_len > kMaxReceivedName) {
    FUZZ_CHECK(rc == ecNameTooLong);
    return;
  }
  FUZZ_CHECK(rc == 0 && same(info, other));
  FUZZ_CHECK(info.Name == std::string(reinterpret_cast<const char*>(data), name_len));
  std::string joined;
  for (size_t i = 0; i < info.Parts.size(); ++i) joined += (i ? "/" : "") + info.Parts[i];
  std::string slashed = info.Name;
  std::replace(slashed.begin(), slashed.end(), '\\', '/');
  FUZZ_CHECK(joined == slashed);
  FUZZ_CHECK(info.Size >= 0);
  FUZZ_CHECK(!info.HasDate || (info.Date > 0 && info.Date < (int64_t(1) << 33)));
  check_kept(info.Parts);

  // What the sender would send for this file, with its folders and case.
  TProtocolData d;
  FUZZ_CHECK(InitZmodemData(d) == 0);
  d.Flags |= apIncludeDirectory;
  d.UpcaseFileNames = false;
  d.PathName = info.Name;
  d.FileSize = info.Size;
  d.HasFileDate = info.HasDate;
  d.FileDate = info.Date;
  if (!BuildFileInfo(d)) {
    FUZZ_CHECK(info.Name.empty());
    return;
  }
  FUZZ_CHECK(d.DataLength <= d.DataBufferSize);
  TFileInfo back;
  FUZZ_CHECK(parse(d.DataBuffer.get(), d.DataLength, 0, back) == 0);
  FUZZ_CHECK(back.Name == slashed && back.Parts == info.Parts && back.Size == info.Size);
  FUZZ_CHECK(back.HasDate == info.HasDate && (!info.HasDate || back.Date == info.Date));
}

std::vector<std::string> zmodem_file_info_seeds() {
  return {
      bytes("report.txt\000123 14350377123 100644 0 1 123\0"),
      bytes("DIR/SUB/FILE.BIN\0004096\0"),
      bytes("c:\\temp\\..\\x\0\061 0\0"),
      bytes("../../etc/passwd\000" "10 777777777777\0"),
      bytes("name-without-size\0"),
      bytes("./\0" "99999999999999999999999 123abc\0"),
      bytes("\0" "100 1\0"),
      "no zero byte at all",
      std::string(300, 'n') + bytes("\0" "1\0"),
      bytes("a//b\\\\c/\0" "-5 -1\0"),
  };
}

}  // namespace fuzz
