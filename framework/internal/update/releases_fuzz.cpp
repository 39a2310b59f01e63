/*
 * Feeds the raw input to DecodeReleases and ignores whether it decodes; a rejected body is no
 * failure.
 */
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "framework/internal/update/feed.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view body(reinterpret_cast<const char*>(data), size);
  (void)vesk::update::internal::DecodeReleases(body);
  return 0;
}
