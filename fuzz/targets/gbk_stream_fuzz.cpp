// The GBK codec on received bytes: whole-buffer decoding is lossless, the
// streaming decoder gives the same text for any split of the input, and a cut
// at a character boundary decodes to a prefix of the whole text.
#include <algorithm>

#include "fuzz/targets/fuzz_targets.h"
#include "platform/text/gbk.h"

namespace fuzz {

void gbk_stream(const uint8_t* data, size_t size) {
  if (size < 1) return;
  const uint8_t split = data[0];  // chooses the chunk sizes
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);

  const std::string whole = plat::gbk_decode(bytes);
  FUZZ_CHECK(plat::gbk_encode(whole) == bytes);
  FUZZ_CHECK(plat::gbk_length(whole) == bytes.size());

  plat::GbkStreamDecoder decoder;
  std::string streamed;
  size_t pos = 0;
  for (unsigned k = 0; pos < bytes.size(); ++k) {
    const size_t chunk = std::min<size_t>(bytes.size() - pos, 1 + (split * (k + 1)) % 9);
    streamed += decoder.push(bytes.substr(pos, chunk));
    pos += chunk;
  }
  streamed += decoder.flush();
  FUZZ_CHECK(!decoder.pending());
  FUZZ_CHECK(streamed == whole);

  for (size_t max : {size_t(0), size_t(1), size_t(split), bytes.size() / 2, bytes.size() - 1}) {
    if (max > bytes.size()) continue;
    const std::string_view cut = plat::gbk_cut(bytes, max);
    FUZZ_CHECK(cut.size() <= max && cut.data() == bytes.data());
    FUZZ_CHECK(cut.size() + 1 >= max);  // characters are at most two bytes
    const std::string part = plat::gbk_decode(cut);
    FUZZ_CHECK(whole.compare(0, part.size(), part) == 0);
  }

  // Encoding takes any bytes as UTF-8, valid or not.
  (void)plat::gbk_encode(bytes);
  (void)plat::gbk_length(bytes);
}

std::vector<std::string> gbk_stream_seeds() {
  return {
      std::string("\x03") + "plain ascii",
      std::string("\x01") + "\xD6\xD0\xCE\xC4\xB2\xE2\xCA\xD4",    // two-byte characters
      std::string("\x02") + "\x81\x30\x81\x30\xA1\xA1\xFF\x80\x7F",  // four-byte, odd bytes
      std::string("\x05") + "ab\xD6",                                // lead byte at the end
      bytes("\x07\0\xD6\0\xD6\xD0"),
  };
}

}  // namespace fuzz
