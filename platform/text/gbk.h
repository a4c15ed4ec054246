#pragma once
// The one text codec: GBK (code page 936) at every boundary, UTF-8 inside.
// Decoding is lossless: a byte that does not decode is kept as a private-use
// character (U+F780 + byte - 0x80) and encodes back to the same byte, so any
// byte sequence survives decode then encode.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace plat {

// UTF-8 text → GBK bytes. A character GBK cannot represent becomes '?'.
std::string gbk_encode(std::string_view utf8);

// GBK bytes → UTF-8 text (lossless, see above).
std::string gbk_decode(std::string_view gbk);
inline std::string gbk_decode(const uint8_t* data, size_t len) {
  return gbk_decode(std::string_view(reinterpret_cast<const char*>(data), len));
}

// Number of GBK bytes of a UTF-8 text.
size_t gbk_length(std::string_view utf8);

// The longest prefix of GBK bytes, at most max_bytes long, that ends on a
// character boundary.
std::string_view gbk_cut(std::string_view gbk, size_t max_bytes);

// Decodes GBK that arrives in chunks: a lead byte at the end of one chunk pairs
// with the first byte of the next.
class GbkStreamDecoder {
 public:
  std::string push(const uint8_t* data, size_t len);
  std::string push(std::string_view bytes) {
    return push(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  }
  // Returns a pending lead byte as an undecodable byte and clears it.
  std::string flush();
  bool pending() const { return has_lead_; }

 private:
  bool has_lead_ = false;
  uint8_t lead_ = 0;
};

}  // namespace plat
