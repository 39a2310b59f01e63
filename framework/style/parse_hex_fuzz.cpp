// Colour text comes from themes and settings: ParseHex must answer every input
// with a whole colour or the error, never crash or read past the text.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "framework/style/color.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto c = vesk::style::ParseHex(text);
  if (c && !c->IsSet()) __builtin_trap();
  return 0;
}
