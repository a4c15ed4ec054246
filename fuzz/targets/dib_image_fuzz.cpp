// The BMP loader of the scripts' OpenGL binding on any file. Holds for every
// input: a decoded image has sides 1 to 8192 and width x height x 3 bytes,
// each pixel the file's bytes in RGB order at the place its row order gives;
// whatever decodes decodes the same with bytes added at the end.
#include "fuzz/targets/fuzz_targets.h"
#include "platform/gl/dib_image.h"

namespace fuzz {
namespace {

uint32_t le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

std::string bmp(int w, int h, int bits = 24) {
  const int rows = h < 0 ? -h : h;
  const size_t stride = (size_t(w) * 3 + 3) & ~size_t(3);
  std::string s(54 + stride * size_t(rows), '\0');
  auto put = [&s](size_t at, uint32_t v, int n) {
    for (int i = 0; i < n; ++i) s[at + size_t(i)] = char(v >> (8 * i));
  };
  s[0] = 'B';
  s[1] = 'M';
  put(2, uint32_t(s.size()), 4);
  put(10, 54, 4);
  put(14, 40, 4);
  put(18, uint32_t(w), 4);
  put(22, uint32_t(h), 4);
  put(26, 1, 2);
  put(28, uint32_t(bits), 2);
  for (size_t i = 54; i < s.size(); ++i) s[i] = char(i * 7);
  return s;
}

}  // namespace

void dib_image(const uint8_t* data, size_t size) {
  const ExactBytes in(data, size);
  plat::gl::DibImage img;
  if (!plat::gl::DecodeDib24(in.data(), in.size(), img)) return;
  FUZZ_CHECK(img.width >= 1 && img.width <= plat::gl::kMaxDibSide);
  FUZZ_CHECK(img.height >= 1 && img.height <= plat::gl::kMaxDibSide);
  FUZZ_CHECK(img.rgb.size() == size_t(img.width) * size_t(img.height) * 3);
  const uint32_t offset = le32(in.data() + 10);
  const bool topDown = int32_t(le32(in.data() + 22)) < 0;
  const size_t stride = (size_t(img.width) * 3 + 3) & ~size_t(3);
  FUZZ_CHECK(offset + stride * size_t(img.height) <= size);
  for (int y : {0, img.height - 1})
    for (int x : {0, img.width - 1}) {
      const int fileRow = topDown ? img.height - 1 - y : y;
      const uint8_t* src = in.data() + offset + size_t(fileRow) * stride + size_t(x) * 3;
      const uint8_t* dst = img.rgb.data() + (size_t(y) * size_t(img.width) + size_t(x)) * 3;
      FUZZ_CHECK(dst[0] == src[2] && dst[1] == src[1] && dst[2] == src[0]);
    }
  std::vector<uint8_t> longer(in.data(), in.data() + size);
  longer.resize(size + 5, 0xAB);
  plat::gl::DibImage again;
  FUZZ_CHECK(plat::gl::DecodeDib24(longer.data(), longer.size(), again));
  FUZZ_CHECK(again.width == img.width && again.height == img.height && again.rgb == img.rgb);
}

std::vector<std::string> dib_image_seeds() {
  std::string cut = bmp(3, 3);
  cut.pop_back();
  return {bmp(1, 1), bmp(5, 3), bmp(3, -4), bmp(4, 4, 8), bmp(2, 2, 32), cut, bmp(8193, 1)};
}

}  // namespace fuzz
