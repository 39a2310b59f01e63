// Retry-After values come from any server the updater asks.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "framework/update_http.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  const auto pause = vesk::retryAfter(in);
  if (pause < std::chrono::steady_clock::duration::zero() || pause > std::chrono::seconds(30)) std::abort();
  return 0;
}
