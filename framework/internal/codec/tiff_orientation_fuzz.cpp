// EXIF blocks come from downloaded JPEGs: offsets and counts are untrusted.
// The bytes are read both as a TIFF block and as a JPEG's segments.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "framework/internal/codec/codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> block(data, size);
  const int o = vesk::codec::tiffOrientation(block);
  if (o < 0 || o > 8) std::abort();
  std::vector<uint8_t> jpeg = {0xFF, 0xD8, 0xFF, 0xE1, 0, 0, 'E', 'x', 'i', 'f', 0, 0};
  const size_t len = std::min<size_t>(size + 8, 0xFFFF);
  jpeg[4] = static_cast<uint8_t>(len >> 8);
  jpeg[5] = static_cast<uint8_t>(len);
  jpeg.insert(jpeg.end(), data, data + size);
  const int e = vesk::codec::exifOrientation(jpeg);
  if (e < 0 || e > 8) std::abort();
  return 0;
}
