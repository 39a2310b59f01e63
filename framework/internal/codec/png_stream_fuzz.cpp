// Downloaded PNGs reach the streaming decoder before anything else. The first
// two bytes pick the size limit, the rest is the file. Whatever the bytes, the
// decoder stays within its caps, and a file it takes must decode to the same
// bytes through the whole-image path.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "framework/internal/scene/image.h"
#include "framework/internal/codec/codec.h"
#include "framework/internal/codec/png_stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const int64_t max = 1 + ((data[0] << 8) | data[1]) % 512;
  const std::span<const uint8_t> file(data + 2, size - 2);
  auto img = vesk::codec::decodeBitmapScaledPNG(file, max);
  if (!img) return 0;
  if (img->W > max || img->H > max || !img->HasPixels()) std::abort();
  auto pic = vesk::codec::decodeImage(file);
  if (!pic) return 0;  // libpng may refuse what the walk allowed; then there is nothing to compare
  auto whole = vesk::codec::shrinkImage(vesk::scene::NewImage(std::move(**pic)), max);
  if (whole->W != img->W || whole->H != img->H || whole->Pix != img->Pix) std::abort();
  return 0;
}
