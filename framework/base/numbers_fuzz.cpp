// Numbers from headers, replies and files: a text that parses is the whole
// number, and the value written back in decimal parses to itself.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "framework/base/numbers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  if (auto v = vesk::ParseInt<int64_t>(in)) {
    if (vesk::ParseInt<int64_t>(fmt::format("{}", *v)) != v) std::abort();
  } else {
    (void)v.error().Message();
  }
  if (auto v = vesk::ParseInt<uint32_t>(in, 16)) {
    if (vesk::ParseInt<uint32_t>(fmt::format("{:x}", *v), 16) != v) std::abort();
  }
  if (auto v = vesk::ParseDigits<int32_t>(in)) {
    if (*v < 0 || in.empty() || in[0] < '0' || in[0] > '9') std::abort();
  }
  if (auto v = vesk::ParseDouble(in)) {
    if (!std::isnan(*v) && vesk::ParseDouble(fmt::format("{}", *v)) != v) std::abort();
    (void)vesk::TruncInt64(*v);
  }
  size_t used = 0;
  if (auto v = vesk::ParseIntPrefix<int>(in, &used)) {
    if (used == 0 || used > in.size()) std::abort();
    if (vesk::ParseInt<int>(in.substr(0, used)) != v) std::abort();
  }
  return 0;
}
