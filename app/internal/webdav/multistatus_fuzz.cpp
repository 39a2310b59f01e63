// PROPFIND answers and Content-Range headers come from any server; none may
// crash the decoders.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "app/internal/webdav/multistatus.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)orvan::webdav::internal::decodeMultistatus(text);
  (void)orvan::webdav::internal::parseContentRange(text);
  (void)orvan::webdav::internal::ParseHttpDate(text);
  return 0;
}
