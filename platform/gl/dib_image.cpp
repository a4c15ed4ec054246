#include "platform/gl/dib_image.h"

#include <cstdlib>
#include <cstring>

#include "platform/files/atomic_file.h"

namespace plat::gl {

namespace {

uint32_t u32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint16_t u16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

constexpr size_t kFileHeader = 14, kInfoHeader = 40;

}  // namespace

bool DecodeDib24(const uint8_t* data, size_t size, DibImage& out) {
  if (!data || size < kFileHeader + kInfoHeader || data[0] != 'B' || data[1] != 'M') return false;
  const uint32_t offset = u32(data + 10);
  const uint8_t* info = data + kFileHeader;
  const uint32_t infoSize = u32(info);
  if (infoSize < kInfoHeader || infoSize > size - kFileHeader) return false;
  const auto width = int32_t(u32(info + 4));
  const auto height = int32_t(u32(info + 8));
  if (u16(info + 12) != 1 || u16(info + 14) != 24 || u32(info + 16) != 0) return false;
  if (width <= 0 || width > kMaxDibSide || height == 0 || height < -kMaxDibSide ||
      height > kMaxDibSide)
    return false;
  const bool topDown = height < 0;
  const int rows = topDown ? -height : height;
  const size_t stride = (size_t(width) * 3 + 3) & ~size_t(3);
  if (offset > size || (size - offset) / stride < size_t(rows)) return false;
  out.width = width;
  out.height = rows;
  out.rgb.assign(size_t(width) * size_t(rows) * 3, 0);
  for (int y = 0; y < rows; ++y) {
    const uint8_t* src = data + offset + size_t(topDown ? rows - 1 - y : y) * stride;
    uint8_t* dst = out.rgb.data() + size_t(y) * size_t(width) * 3;
    for (int x = 0; x < width; ++x) {
      dst[3 * x] = src[3 * x + 2];
      dst[3 * x + 1] = src[3 * x + 1];
      dst[3 * x + 2] = src[3 * x];
    }
  }
  return true;
}

AuxImage* LoadAuxImage(const std::string& path) {
  std::string bytes;
  if (path.empty() || !read_file(path, bytes)) return nullptr;
  DibImage img;
  if (!DecodeDib24(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), img)) return nullptr;
  auto* rec = static_cast<AuxImage*>(std::malloc(sizeof(AuxImage)));
  auto* pixels = static_cast<unsigned char*>(std::malloc(img.rgb.size()));
  if (!rec || !pixels) {
    std::free(rec);
    std::free(pixels);
    return nullptr;
  }
  std::memcpy(pixels, img.rgb.data(), img.rgb.size());
  rec->sizeX = img.width;
  rec->sizeY = img.height;
  rec->data = pixels;
  return rec;
}

}  // namespace plat::gl
