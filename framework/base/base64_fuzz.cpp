// Base64 arrives in update signatures, stored secrets and browser replies. Any
// bytes survive encoding, and whatever decodes, decodes again to the same bytes
// once encoded.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "framework/base/base64.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  const std::string encoded = vesk::Base64Encode(in);
  if (encoded.size() != (size + 2) / 3 * 4) std::abort();
  auto back = vesk::Base64Decode(encoded);
  if (!back || *back != in) std::abort();
  if (auto decoded = vesk::Base64Decode(in)) {
    if (decoded->size() > size / 4 * 3) std::abort();
    auto again = vesk::Base64Decode(vesk::Base64Encode(*decoded));
    if (!again || *again != *decoded) std::abort();
  }
  return 0;
}
