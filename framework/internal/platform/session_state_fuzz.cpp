// Saved page session state of any length.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "framework/internal/platform/page_sessions.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  const auto s = vesk::platform::decodeSessionState(in);
  if (!s.ok && (!s.Backend.empty() || !s.URL.empty() || !s.State.empty())) std::abort();
  if (s.ok && s.Backend.size() + s.URL.size() + s.State.size() + 15 != size) std::abort();
  return 0;
}
