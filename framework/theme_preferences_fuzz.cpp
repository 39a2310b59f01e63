// Theme preferences come back from web pages.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "framework/modules.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  auto parse_color = [](std::string_view s) -> vesk::Result<vesk::ThemeColor> {
    // Accepts seven bytes starting with '#' without looking at the digits, so both the colour and
    // the error path are easy to reach.
    if (s.size() == 7 && s[0] == '#') return vesk::ThemeColor{1, 2, 3, 255};
    return vesk::Failf("vesk: invalid colour");
  };
  auto r = vesk::ParseThemePreferencesJSON(in, parse_color);
  // Writes accepted preferences back, to exercise the serializer as well.
  if (r) (void)vesk::ThemePreferencesJSON(*r);
  return 0;
}
