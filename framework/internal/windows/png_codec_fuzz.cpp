// PNG pictures that other programs put on the clipboard, and icon data.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "framework/internal/windows/png_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vesk::windows;
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  const auto img = decodePNG(in);
  if (!img) return 0;
  const auto claimed = pngHeaderSize(in);
  if (!claimed || img->width != claimed->first || img->height != claimed->second ||
      static_cast<uint64_t>(img->width) * img->height > kMaxPNGPixels ||
      img->pix.size() != static_cast<size_t>(img->width * img->height * 4))
    std::abort();
  // What was read must write and read again as the same picture.
  const auto png = encodePNG(*img);
  if (!png) std::abort();
  const auto again = decodePNG(*png);
  if (!again || !(*again == *img)) std::abort();
  return 0;
}
