// BMP headers declare sizes, offsets and palettes that the data may not hold.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "framework/internal/codec/codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto p = vesk::codec::decodeBMP(std::span<const uint8_t>(data, size));
  if (!p) return 0;
  const auto& pic = **p;
  const int64_t w = pic.max_x - pic.min_x, h = pic.max_y - pic.min_y;
  if (w <= 0 || h <= 0 || static_cast<int64_t>(pic.pix.size()) != w * h * 4) std::abort();
  return 0;
}
