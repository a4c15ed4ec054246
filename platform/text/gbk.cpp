#include "platform/text/gbk.h"

#include <iconv.h>

#include <array>
#include <vector>

namespace plat {
namespace {

// A two-byte character is a lead byte 0x81..0xFE followed by a trail byte
// 0x40..0x7E or 0x80..0xFE. Such a pair is always taken as one unit, also when
// it has no character, so that the bytes after it stay in step.
constexpr bool is_lead(uint8_t b) { return b >= 0x81 && b <= 0xFE; }
constexpr bool is_trail(uint8_t b) { return b >= 0x40 && b <= 0xFE && b != 0x7F; }

constexpr char32_t kKeptByteBase = 0xF780;  // undecodable byte b → U+F780 + (b - 0x80)

constexpr int kLeads = 0xFE - 0x81 + 1;
constexpr int kTrails = 0xFE - 0x40 + 1;
constexpr size_t pair_index(uint8_t lead, uint8_t trail) {
  return size_t(lead - 0x81) * kTrails + size_t(trail - 0x40);
}

struct Tables {
  // Character of each single byte 0x80..0xFF (0: none).
  std::array<char16_t, 128> single{};
  // Character of each two-byte pair (0: none).
  std::vector<char16_t> pair = std::vector<char16_t>(size_t(kLeads) * kTrails, 0);
  // GBK code of each BMP character: 0 none, < 0x100 one byte, else lead << 8 | trail.
  std::vector<uint16_t> encode = std::vector<uint16_t>(0x10000, 0);

  Tables() {
    for (char32_t c = 0; c < 0x80; ++c) encode[c] = uint16_t(c);
    iconv_t cd = iconv_open("UTF-32LE", "GBK");
    if (cd == iconv_t(-1)) cd = iconv_open("UTF-32LE", "CP936");
    if (cd != iconv_t(-1)) {
      for (int b = 0x80; b <= 0xFF; ++b) {
        uint8_t byte = uint8_t(b);
        char32_t c = convert(cd, &byte, 1);
        if (c && add(c, uint16_t(b))) single[b - 0x80] = char16_t(c);
      }
      for (int lead = 0x81; lead <= 0xFE; ++lead) {
        for (int trail = 0x40; trail <= 0xFE; ++trail) {
          if (trail == 0x7F) continue;
          uint8_t bytes[2] = {uint8_t(lead), uint8_t(trail)};
          char32_t c = convert(cd, bytes, 2);
          if (c && add(c, uint16_t(lead << 8 | trail)))
            pair[pair_index(uint8_t(lead), uint8_t(trail))] = char16_t(c);
        }
      }
      iconv_close(cd);
    }
    // Kept bytes encode back to themselves.
    for (int b = 0x80; b <= 0xFF; ++b) encode[kKeptByteBase + (b - 0x80)] = uint16_t(b);
  }

  // One character of `len` bytes, or 0 when the bytes are not exactly one
  // character.
  static char32_t convert(iconv_t cd, uint8_t* in, size_t len) {
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    uint8_t le[16];
    char* ip = reinterpret_cast<char*>(in);
    char* op = reinterpret_cast<char*>(le);
    size_t il = len, ol = sizeof le;
    if (iconv(cd, &ip, &il, &op, &ol) == size_t(-1) || il != 0) return 0;
    if (sizeof le - ol != 4) return 0;
    return char32_t(le[0]) | char32_t(le[1]) << 8 | char32_t(le[2]) << 16 | char32_t(le[3]) << 24;
  }

  // Records code → character for encoding. A character outside the BMP, one in
  // the kept-byte range, or one that an earlier code already has would not come
  // back as the same bytes, so such a code counts as undecodable.
  bool add(char32_t c, uint16_t code) {
    if (c >= 0x10000 || (c >= 0xD800 && c < 0xE000)) return false;
    if (c >= kKeptByteBase && c < kKeptByteBase + 0x80) return false;
    if (encode[c] != 0) return false;
    encode[c] = code;
    return true;
  }
};

const Tables& tables() {
  static const Tables t;
  return t;
}

inline void put_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(char(c));
  } else if (c < 0x800) {
    out.push_back(char(0xC0 | (c >> 6)));
    out.push_back(char(0x80 | (c & 0x3F)));
  } else {  // every character here is in the BMP
    out.push_back(char(0xE0 | (c >> 12)));
    out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(char(0x80 | (c & 0x3F)));
  }
}

inline void put_kept(std::string& out, uint8_t b) { put_utf8(out, kKeptByteBase + (b - 0x80)); }

// Decodes a byte that is not part of a two-byte unit.
inline void decode_single(const Tables& t, std::string& out, uint8_t b) {
  if (b < 0x80) {
    out.push_back(char(b));
  } else if (char16_t c = t.single[b - 0x80]) {
    put_utf8(out, c);
  } else {
    put_kept(out, b);
  }
}

inline void decode_pair(const Tables& t, std::string& out, uint8_t lead, uint8_t trail) {
  if (char16_t c = t.pair[pair_index(lead, trail)]) {
    put_utf8(out, c);
  } else {
    put_kept(out, lead);
    if (trail < 0x80)
      out.push_back(char(trail));
    else
      put_kept(out, trail);
  }
}

// Decodes whole units of p[0..n); returns the number of bytes used, which is n
// or n - 1 when the last byte is a lead byte that needs the next byte to decide.
size_t decode_into(const Tables& t, std::string& out, const uint8_t* p, size_t n, bool at_end) {
  size_t i = 0;
  while (i < n) {
    uint8_t b = p[i];
    if (b < 0x80) {
      out.push_back(char(b));
      ++i;
    } else if (is_lead(b)) {
      if (i + 1 == n) {
        if (!at_end) return i;
        put_kept(out, b);
        ++i;
      } else if (is_trail(p[i + 1])) {
        decode_pair(t, out, b, p[i + 1]);
        i += 2;
      } else {
        decode_single(t, out, b);
        ++i;
      }
    } else {
      decode_single(t, out, b);
      ++i;
    }
  }
  return i;
}

// Next code point of UTF-8 text; an invalid sequence yields U+FFFD (no GBK code)
// and skips one byte.
inline char32_t next_code_point(std::string_view s, size_t& i) {
  auto byte = [&](size_t k) { return uint8_t(s[k]); };
  uint8_t b = byte(i);
  if (b < 0x80) {
    ++i;
    return b;
  }
  int len;
  char32_t c;
  if (b >= 0xC2 && b <= 0xDF) {
    len = 2;
    c = b & 0x1F;
  } else if (b >= 0xE0 && b <= 0xEF) {
    len = 3;
    c = b & 0x0F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    len = 4;
    c = b & 0x07;
  } else {
    ++i;
    return 0xFFFD;
  }
  if (i + size_t(len) > s.size()) {
    ++i;
    return 0xFFFD;
  }
  for (int k = 1; k < len; ++k) {
    uint8_t cb = byte(i + size_t(k));
    if ((cb & 0xC0) != 0x80) {
      ++i;
      return 0xFFFD;
    }
    c = c << 6 | (cb & 0x3F);
  }
  // Overlong forms, surrogates and values past U+10FFFF are invalid.
  if ((len == 3 && c < 0x800) || (len == 4 && (c < 0x10000 || c > 0x10FFFF)) ||
      (c >= 0xD800 && c < 0xE000)) {
    ++i;
    return 0xFFFD;
  }
  i += size_t(len);
  return c;
}

inline uint16_t code_of(const Tables& t, char32_t c) { return c < 0x10000 ? t.encode[c] : 0; }

}  // namespace

std::string gbk_encode(std::string_view utf8) {
  const Tables& t = tables();
  std::string out;
  out.reserve(utf8.size());
  size_t i = 0;
  while (i < utf8.size()) {
    uint8_t b = uint8_t(utf8[i]);
    if (b < 0x80) {
      out.push_back(char(b));
      ++i;
      continue;
    }
    uint16_t code = code_of(t, next_code_point(utf8, i));
    if (code == 0) {
      out.push_back('?');
    } else if (code < 0x100) {
      out.push_back(char(code));
    } else {
      out.push_back(char(code >> 8));
      out.push_back(char(code & 0xFF));
    }
  }
  return out;
}

std::string gbk_decode(std::string_view gbk) {
  const Tables& t = tables();
  std::string out;
  out.reserve(gbk.size() + gbk.size() / 2);
  decode_into(t, out, reinterpret_cast<const uint8_t*>(gbk.data()), gbk.size(), true);
  return out;
}

size_t gbk_length(std::string_view utf8) {
  const Tables& t = tables();
  size_t n = 0;
  size_t i = 0;
  while (i < utf8.size()) {
    if (uint8_t(utf8[i]) < 0x80) {
      ++n;
      ++i;
      continue;
    }
    uint16_t code = code_of(t, next_code_point(utf8, i));
    n += code >= 0x100 ? 2 : 1;
  }
  return n;
}

std::string_view gbk_cut(std::string_view gbk, size_t max_bytes) {
  if (max_bytes >= gbk.size()) return gbk;
  // Boundaries are only known from the start: a byte >= 0x81 can be a lead
  // byte or a trail byte depending on what precedes it.
  size_t i = 0;
  while (i < max_bytes) {
    uint8_t b = uint8_t(gbk[i]);
    size_t unit = (is_lead(b) && i + 1 < gbk.size() && is_trail(uint8_t(gbk[i + 1]))) ? 2 : 1;
    if (i + unit > max_bytes) break;
    i += unit;
  }
  return gbk.substr(0, i);
}

std::string GbkStreamDecoder::push(const uint8_t* data, size_t len) {
  const Tables& t = tables();
  std::string out;
  if (len == 0) return out;
  out.reserve(len + len / 2 + 3);
  if (has_lead_) {
    has_lead_ = false;
    if (is_trail(data[0])) {
      decode_pair(t, out, lead_, data[0]);
      ++data;
      --len;
    } else {
      put_kept(out, lead_);
    }
  }
  size_t used = decode_into(t, out, data, len, false);
  if (used < len) {
    lead_ = data[used];
    has_lead_ = true;
  }
  return out;
}

std::string GbkStreamDecoder::flush() {
  std::string out;
  if (has_lead_) {
    put_kept(out, lead_);
    has_lead_ = false;
  }
  return out;
}

}  // namespace plat
