// Any bytes as a downloaded image: decoded, scaled, blurred and made into a
// logo set without reading or writing out of bounds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "app/internal/imgcache/logo.h"
#include "app/internal/imgcache/nrgba.h"
#include "framework/internal/codec/codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto pic = vesk::codec::decodeImage(std::span<const uint8_t>(data, size));
  if (!pic) return 0;
  auto img = orvan::imgcache::scaleToNRGBA(**pic, 48);
  if (img.Pix.size() != static_cast<size_t>(img.Stride * img.h)) std::abort();
  orvan::imgcache::blurNRGBAEdgeClamped(&img, 4);
  (void)orvan::imgcache::BuildLogoSet(pic->get(), 40);
  return 0;
}
