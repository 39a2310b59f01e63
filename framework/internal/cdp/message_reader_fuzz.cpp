// Any bytes on the browser's side of the DevTools pipe, fed in two pieces.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "framework/internal/cdp/message_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  vesk::cdp::MessageReader r(4096);
  const size_t cut = size / 2;
  for (std::string_view piece : {in.substr(0, cut), in.substr(cut)}) {
    if (!r.Feed(piece)) return 0;
    while (auto m = r.Next()) {
      if (*m && !(**m).is_object()) std::abort();
    }
  }
  if (r.buffered() > size) std::abort();
  return 0;
}
