// Style sheets and style attributes: parse a sheet, then cascade it over a
// small fixed tree whose style attribute carries the same text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "framework/internal/svg/css.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  vesk::svg::report rep;
  vesk::svg::sheet sh;
  sh.parse(text, vesk::svg::kLight | vesk::svg::kDark, &rep);
  auto root = vesk::svg::parseXML("<svg><g class='a b'><rect id='x' class='a'/></g></svg>");
  if (!root) return 0;
  (*root)->kids[0]->kids[0]->attrs.emplace("style", text);
  vesk::svg::cascade(**root, sh, false, &rep);
  vesk::svg::cascade(**root, sh, true, &rep);
  return 0;
}
