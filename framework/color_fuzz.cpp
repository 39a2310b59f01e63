// Colour strings come from pages and menus.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "framework/window.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  (void)vesk::parseColor(in);
  (void)vesk::parseBackground(in);
  return 0;
}
