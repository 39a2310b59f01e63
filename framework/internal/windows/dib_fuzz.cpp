// Bitmaps that other programs put on the clipboard or into a drag.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "framework/internal/windows/clipboard_formats.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vesk::windows;
  const auto img = dibToImage(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!img) return 0;
  if (img->width <= 0 || img->height <= 0 || static_cast<uint64_t>(img->pix.size()) > kReadLimit ||
      img->pix.size() != static_cast<size_t>(img->width * img->height * 4))
    std::abort();
  // What was read must write back and read again as the same image.
  const auto again = dibToImage(imageToDIBV5(*img));
  if (!again || again->width != img->width || again->height != img->height) std::abort();
  return 0;
}
