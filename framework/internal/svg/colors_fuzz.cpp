// Colour and paint values as they come from documents and style sheets.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "framework/internal/svg/style.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)vesk::svg::parseColor(text);
  (void)vesk::svg::parsePaint(text);
  (void)vesk::svg::parseDashes(text, 100);
  (void)vesk::svg::parseFontSize(text, 16);
  (void)vesk::svg::parseAspect(text);
  return 0;
}
