// Any bytes as a cache file: a file the cache accepts is exactly the bytes on
// disk and a whole DXBC container; everything else is refused without a crash.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>

#include "framework/base/testing/temp_dir.h"
#include "framework/internal/gpu/d3d11/effectcache.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static vesk::testing::TempDir dir("vesk-effect-fuzz");
  const std::string path = dir.path() + "/x.dxbc";
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  const std::span<const uint8_t> in(data, size);
  const auto got = vesk::gpu::d3d11::readEffectCode(path);
  if (got.has_value() != vesk::gpu::d3d11::dxbcValid(in)) std::abort();
  if (got && !std::equal(got->begin(), got->end(), in.begin(), in.end())) std::abort();
  return 0;
}
