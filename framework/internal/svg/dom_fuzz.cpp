// Whole documents through the XML tokenizer and the element tree.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "framework/internal/svg/dom.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto root = vesk::svg::parseXML(std::string_view(reinterpret_cast<const char*>(data), size));
  if (root) {
    vesk::svg::report rep;
    vesk::svg::reportElems(**root, &rep);
  }
  return 0;
}
