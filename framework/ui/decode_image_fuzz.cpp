// Every downloaded poster goes through here: the format is chosen by signature
// and each decoder must fail cleanly, in bounded memory, on any bytes. The first
// byte picks the size limit.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "framework/ui/bitmap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const int64_t max = data[0] % 64;
  auto b = vesk::ui::DecodeBitmapScaled(std::span<const uint8_t>(data + 1, size - 1), max);
  if (!b) return 0;
  const auto& bm = **b;
  if (max > 0 && (bm.w > max || bm.h > max)) std::abort();
  if (!bm.img || bm.img->W != bm.w || bm.img->H != bm.h || !bm.img->HasPixels()) std::abort();
  return 0;
}
