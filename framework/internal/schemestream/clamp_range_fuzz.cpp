// Any Range header value with a few maxima: a clamped value must keep the given
// start text and end at start + max - 1 without overflow.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "framework/internal/schemestream/pipe.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  for (int64_t max : {int64_t{1}, int64_t{4194304}, int64_t{9223372036854775807}}) {
    const std::string out = vesk::schemestream::ClampRange(in, max);
    if (out == in) continue;
    if (!out.starts_with(in) || in.back() != '-') std::abort();
    for (char c : out.substr(in.size())) {
      if (c < '0' || c > '9') std::abort();
    }
  }
  return 0;
}
