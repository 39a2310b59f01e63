// Path data and transform lists from documents: parse, bound and flatten
// whatever comes in.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "framework/internal/svg/geom.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  vesk::svg::path p;
  vesk::svg::parsePathAt(text, p);
  (void)p.bounds();
  vesk::svg::polys out;
  p.flatten(true, out, vesk::svg::parseTransform(text));
  (void)vesk::svg::numbers(text);
  return 0;
}
