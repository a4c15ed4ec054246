#include <gtest/gtest.h>
#include <iconv.h>

#include <QString>
#include <algorithm>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/text/gbk.h"
#include "platform/text/gbk_qt.h"

namespace {

using plat::gbk_cut;
using plat::gbk_decode;
using plat::gbk_encode;
using plat::gbk_length;
using plat::GbkStreamDecoder;

std::string bytes(std::initializer_list<int> list) {
  std::string s;
  for (int b : list) s.push_back(char(b));
  return s;
}

std::string hex(std::string_view s) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
    out.push_back(' ');
  }
  return out;
}

// glibc's own conversion, as an outside reference; nullopt when it refuses.
std::optional<std::string> iconv_convert(const char* to, const char* from, std::string_view in) {
  iconv_t cd = iconv_open(to, from);
  if (cd == iconv_t(-1)) return std::nullopt;
  std::string out(in.size() * 4 + 16, '\0');
  char* ip = const_cast<char*>(in.data());
  size_t il = in.size();
  char* op = out.data();
  size_t ol = out.size();
  size_t r = iconv(cd, &ip, &il, &op, &ol);
  iconv_close(cd);
  if (r == size_t(-1) || il != 0) return std::nullopt;
  out.resize(out.size() - ol);
  return out;
}

std::vector<std::string> random_byte_strings(unsigned seed, int count, size_t max_len) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> len(0, int(max_len));
  // Biased towards bytes >= 0x80 so that lead and trail bytes meet often.
  std::uniform_int_distribution<int> any(0, 255), high(0x80, 0xFF), pick(0, 3);
  std::vector<std::string> out;
  for (int i = 0; i < count; ++i) {
    std::string s(size_t(len(rng)), '\0');
    for (char& c : s) c = char(pick(rng) == 0 ? any(rng) : high(rng));
    out.push_back(std::move(s));
  }
  return out;
}

const std::vector<std::string> kSystemTexts = {
    "TALVERO通讯调试工具", "串口通讯", "－－－－－程序启动:[", "发送错误:",
    "Socket客户端",       "以太网嗅探器", "参数设置",            "打开窗口时显示工具栏",
    "C语言函数速查.chm", "换行速度",     "串口监视",            "HEX 显示",
};

TEST(Gbk, SystemTextsRoundTripAndMatchIconv) {
  for (const std::string& text : kSystemTexts) {
    SCOPED_TRACE(text);
    std::string gbk = gbk_encode(text);
    auto reference = iconv_convert("GBK", "UTF-8", text);
    ASSERT_TRUE(reference.has_value());
    EXPECT_EQ(hex(gbk), hex(*reference));
    EXPECT_EQ(gbk.find('?'), std::string::npos);
    EXPECT_EQ(gbk_decode(gbk), text);
    EXPECT_EQ(gbk_length(text), gbk.size());
  }
  // Codes fixed by the code page itself.
  EXPECT_EQ(hex(gbk_encode("中文")), hex(bytes({0xD6, 0xD0, 0xCE, 0xC4})));
  EXPECT_EQ(hex(gbk_encode("€")), hex(bytes({0x80})));
  EXPECT_EQ(hex(gbk_encode("－")), hex(bytes({0xA3, 0xAD})));
  EXPECT_EQ(gbk_decode(bytes({0xB0, 0xA1})), "啊");
}

TEST(Gbk, EveryPairDecodesAsIconvDoes) {
  // Each mapped pair alone and between ASCII neighbours, so that the table
  // position and the step after a pair are both checked.
  int mapped = 0;
  for (int lead = 0x81; lead <= 0xFE; ++lead) {
    for (int trail = 0x40; trail <= 0xFE; ++trail) {
      std::string pair = bytes({lead, trail});
      auto reference = iconv_convert("UTF-8", "GBK", pair);
      if (!reference) continue;
      ++mapped;
      ASSERT_EQ(gbk_decode(pair), *reference) << hex(pair);
      ASSERT_EQ(gbk_decode("a" + pair + "b"), "a" + *reference + "b") << hex(pair);
      ASSERT_EQ(gbk_encode(*reference), pair) << hex(pair);
    }
  }
  EXPECT_GT(mapped, 21000);  // GBK has 21886 characters
}

TEST(Gbk, EveryEncodableCharacterEncodesAsIconvDoes) {
  for (char32_t c = 0x80; c < 0x10000; ++c) {
    if (c >= 0xD800 && c < 0xE000) continue;
    if (c >= 0xF780 && c < 0xF800) continue;  // kept bytes, checked elsewhere
    QString one{QChar(char16_t(c))};
    std::string utf8 = one.toStdString();
    auto reference = iconv_convert("GBK", "UTF-8", utf8);
    std::string ours = gbk_encode(utf8);
    if (reference) {
      ASSERT_EQ(hex(ours), hex(*reference)) << "U+" << std::hex << uint32_t(c);
    } else {
      ASSERT_EQ(ours, "?") << "U+" << std::hex << uint32_t(c);
    }
    ASSERT_EQ(gbk_length(utf8), ours.size());
  }
}

TEST(Gbk, EveryByteAndEveryPairSurvivesDecodeEncode) {
  for (int b = 0; b < 256; ++b) {
    std::string one = bytes({b});
    ASSERT_EQ(hex(gbk_encode(gbk_decode(one))), hex(one));
  }
  for (int a = 0; a < 256; ++a) {
    for (int b = 0; b < 256; ++b) {
      std::string two = bytes({a, b});
      ASSERT_EQ(hex(gbk_encode(gbk_decode(two))), hex(two));
    }
  }
}

TEST(Gbk, RandomByteStringsSurviveDecodeEncode) {
  for (const std::string& s : random_byte_strings(20240601, 3000, 96)) {
    std::string text = gbk_decode(s);
    ASSERT_EQ(hex(gbk_encode(text)), hex(s));
    ASSERT_EQ(gbk_length(text), s.size());
    ASSERT_TRUE(QString::fromStdString(text).toStdString() == text) << "decoded text is valid UTF-8";
  }
}

TEST(Gbk, UndecodableBytesAreKeptVisibly) {
  struct Case {
    std::string in;
    std::u32string expected;
  };
  const std::vector<Case> cases = {
      {bytes({0xFF}), U"\uF7FF"},
      {bytes({0x81}), U"\uF781"},                          // lead byte at the end
      {bytes({0x81, 0x7F}), U"\uF781\x7F"},                // 0x7F is no trail byte
      {bytes({0xB0, 0x0A, 0xB0, 0xA1}), U"\uF7B0\n啊"},    // line feed is never a trail
      {bytes({0xAA, 0xA1, 0xB0, 0xA1}), U"\uF7AA\uF7A1啊"},  // unmapped pair stays one unit
      {bytes({0x80, 0xFF, 0x41}), U"€\uF7FFA"},
      {bytes({0xA1, 0x40, 0xB0, 0xA1}), U"\uF7A1@啊"},    // unmapped pair with an ASCII trail
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(hex(c.in));
    std::string expected = QString::fromUcs4(c.expected.data(), qsizetype(c.expected.size())).toStdString();
    EXPECT_EQ(gbk_decode(c.in), expected);
    EXPECT_EQ(hex(gbk_encode(expected)), hex(c.in));
  }
}

TEST(Gbk, UnrepresentableCharactersBecomeQuestionMarks) {
  struct Case {
    std::string in;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"한", "?"},                         // Hangul is not in GBK
      {"a😀b", "a?b"},                     // outside the BMP
      {"x\xC3(y", "x?(y"},                 // broken UTF-8
      {"\xED\xA0\x80", "???"},             // an encoded surrogate
      {"\xC0\xAF", "??"},                  // an overlong slash
      {"串\xE4\xB8", "\xB4\xAE??"},        // cut-off sequence at the end
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(hex(gbk_encode(c.in)), hex(c.expected));
    EXPECT_EQ(gbk_length(c.in), c.expected.size());
  }
}

TEST(GbkStream, CharacterSplitAcrossChunksDecodesOnce) {
  GbkStreamDecoder d;
  std::string first = d.push(bytes({'A', 0xB4}));  // "A" and the lead byte of "串"
  EXPECT_EQ(first, "A");
  EXPECT_TRUE(d.pending());
  std::string second = d.push(bytes({0xAE, 'B'}));
  EXPECT_EQ(second, "串B");
  EXPECT_FALSE(d.pending());
  EXPECT_EQ(d.flush(), "");

  // A lead byte whose next byte cannot be a trail is kept on its own.
  EXPECT_EQ(d.push(bytes({0xB4})), "");
  EXPECT_EQ(d.push(bytes({'\r'})), "\uF7B4\r");
  // flush gives the pending byte back as a kept byte.
  EXPECT_EQ(d.push(bytes({'x', 0xBF})), "x");
  EXPECT_EQ(d.flush(), "\uF7BF");
  EXPECT_FALSE(d.pending());
  EXPECT_EQ(d.push(bytes({0xDA})), "");  // a lead byte waits for its partner
  EXPECT_TRUE(d.pending());
  EXPECT_EQ(d.flush(), "\uF7DA");
}

TEST(GbkStream, AnySplitDecodesAsTheWhole) {
  std::vector<std::string> inputs;
  for (const std::string& t : kSystemTexts) inputs.push_back(gbk_encode(t));
  for (const std::string& s : random_byte_strings(7, 300, 40)) inputs.push_back(s);
  for (const std::string& s : inputs) {
    const std::string whole = gbk_decode(s);
    // Every split into two chunks.
    for (size_t cut = 0; cut <= s.size(); ++cut) {
      GbkStreamDecoder d;
      std::string got = d.push(std::string_view(s).substr(0, cut));
      got += d.push(std::string_view(s).substr(cut));
      got += d.flush();
      ASSERT_EQ(got, whole) << hex(s) << " cut at " << cut;
    }
    // One byte at a time.
    GbkStreamDecoder d;
    std::string got;
    for (char c : s) got += d.push(std::string_view(&c, 1));
    got += d.flush();
    ASSERT_EQ(got, whole) << hex(s);
  }
}

TEST(GbkCut, CutsOnlyAtCharacterBoundaries) {
  struct Case {
    std::string in;
    size_t max;
    size_t expected;
  };
  const std::string a_chuan_b = bytes({'A', 0xB4, 0xAE, 'B'});  // "A串B"
  const std::string chuan_kou = bytes({0xB4, 0xAE, 0xBF, 0xDA});  // "串口"
  // 0xAE 0xB4 is one character here although "串" ends in 0xAE: only a scan
  // from the start tells which byte leads.
  const std::string shifted = bytes({0xAE, 0xB4, 0xAE, 0xB4, 0xAE});
  const std::vector<Case> cases = {
      {a_chuan_b, 0, 0}, {a_chuan_b, 1, 1}, {a_chuan_b, 2, 1},  {a_chuan_b, 3, 3},
      {a_chuan_b, 4, 4}, {a_chuan_b, 9, 4}, {chuan_kou, 1, 0},  {chuan_kou, 3, 2},
      {shifted, 1, 0},   {shifted, 2, 2},   {shifted, 3, 2},    {shifted, 4, 4},
      {shifted, 5, 5},   {bytes({0xFF, 0xB4, 0xAE}), 2, 1},     {bytes({0xB4, 0x0A}), 1, 1},
      {bytes({0x81, 0x7F, 0x41}), 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(hex(c.in) + " max " + std::to_string(c.max));
    EXPECT_EQ(gbk_cut(c.in, c.max).size(), c.expected);
  }
}

TEST(GbkCut, NeverSplitsARandomString) {
  for (const std::string& s : random_byte_strings(99, 400, 48)) {
    const std::string whole = gbk_decode(s);
    for (size_t max = 0; max <= s.size() + 1; ++max) {
      std::string_view cut = gbk_cut(s, max);
      ASSERT_LE(cut.size(), max);
      ASSERT_EQ(cut.data(), s.data());
      // A unit is at most two bytes, so the cut is short of max by one at most.
      ASSERT_GE(cut.size() + 1, std::min(max, s.size()));
      ASSERT_EQ(gbk_decode(cut) + gbk_decode(std::string_view(s).substr(cut.size())), whole)
          << hex(s) << " max " << max;
    }
  }
}

TEST(GbkQt, QStringCarriesTextAndKeptBytes) {
  for (const std::string& text : kSystemTexts) {
    QString q = QString::fromStdString(text);
    std::string gbk = plat::qstring_to_gbk(q);
    EXPECT_EQ(gbk, gbk_encode(text));
    EXPECT_EQ(plat::gbk_to_qstring(gbk), q);
    EXPECT_EQ(plat::gbk_bytes_to_qstring(plat::qstring_to_gbk_bytes(q)), q);
  }
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(char(b));
  EXPECT_EQ(hex(plat::qstring_to_gbk(plat::gbk_to_qstring(all))), hex(all));
  EXPECT_EQ(plat::qstring_to_gbk(QString::fromUtf8("한")), "?");
}

}  // namespace
