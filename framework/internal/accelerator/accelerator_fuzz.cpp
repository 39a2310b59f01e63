// Shortcut texts come from menus that plug-ins and translations supply. Whatever
// the text, the result is refused or is a canonical key that reads back as itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "framework/base/utf8.h"
#include "framework/internal/accelerator/accelerator.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  for (std::string_view platform : {"windows", "linux", "darwin"}) {
    auto got = vesk::accelerator::Parse(in, platform);
    if (!got) {
      (void)got.error().Message();
      continue;
    }
    if (got->Key.empty() || got->Modifiers > 15) std::abort();
    if (vesk::ValidUTF8(in) && !vesk::ValidUTF8(got->Key)) std::abort();
    auto again = vesk::accelerator::Parse(got->Key, platform);
    if (!again || again->Modifiers != 0 || again->Key != got->Key) std::abort();
  }
  return 0;
}
