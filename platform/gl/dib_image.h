#pragma once
// The bitmap loader of the GL auxiliary library: uncompressed 24-bit BMP files
// (rows bottom-up or, with a negative height, top-down; each row padded to 4
// bytes) as RGB rows, bottom row first, without padding.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace plat::gl {

constexpr int kMaxDibSide = 8192;

struct DibImage {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;  // width * height * 3 bytes
};

// False for anything else: other depths, compression, a truncated file, a side
// of 0 or over kMaxDibSide.
bool DecodeDib24(const uint8_t* data, size_t size, DibImage& out);

// The image record a script gets: { int sizeX, sizeY; unsigned char* data; },
// the record and data from malloc (the script frees both).
struct AuxImage {
  int32_t sizeX, sizeY;
  unsigned char* data;
};
// Null when the file cannot be read or decoded (path in UTF-8).
AuxImage* LoadAuxImage(const std::string& path);

}  // namespace plat::gl
