// Parses arbitrary bytes as a document and draws it at 24 px in both schemes.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "framework/internal/svg/svg.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto doc = vesk::svg::Parse(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!doc) return 0;
  std::vector<uint8_t> pix(24 * 24 * 4, 0);
  for (bool dark : {false, true}) {
    vesk::svg::DrawOptions opts;
    opts.Dark = dark;
    doc->Draw({pix, 24 * 4, {0, 0, 24, 24}}, opts);
  }
  return 0;
}
