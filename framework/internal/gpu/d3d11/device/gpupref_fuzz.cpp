// Any bytes as the registry value of the user's GPU choice: the answer never
// depends on bytes past 2,048 (such values count as none) and the parse never
// reads outside the value.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "framework/internal/gpu/d3d11/device/device.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A private copy of exactly the input's length, so that a read past it is
  // caught by the sanitiser.
  const std::vector<uint8_t> value(data, data + size);
  const bool set = vesk::gpu::d3d11::device::gpuPreferenceSet(value);
  if (size > 2048 && set) std::abort();
  return 0;
}
