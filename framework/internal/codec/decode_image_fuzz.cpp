// Every downloaded poster goes through here: the format is chosen by signature
// and each decoder must fail cleanly, in bounded memory, on any bytes. The first
// byte picks the size limit.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "framework/internal/codec/codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const int64_t max = data[0] % 64;
  auto img = vesk::codec::DecodeScaled(std::span<const uint8_t>(data + 1, size - 1), max);
  if (!img) return 0;
  const auto& im = **img;
  if (max > 0 && (im.W > max || im.H > max)) std::abort();
  if (!im.HasPixels()) std::abort();
  return 0;
}
