// HTTP dates come from the conditional headers of any page's request.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "framework/base/http_date.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  const auto t = vesk::ParseHttpDate(in);
  // Whatever reads as a date reads back the same once written.
  if (t && vesk::ParseHttpDate(vesk::FormatHttpDate(*t)) != t) std::abort();
  return 0;
}
