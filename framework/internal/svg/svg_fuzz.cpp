// Parses arbitrary bytes as a document and draws it at 24 px in both schemes,
// text through a provider of box glyphs.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "framework/internal/svg/svg.h"

namespace {

// Every character a box of 0.6 em by 1 em, its raster at most 2048 pixels wide.
class boxFonts : public vesk::svg::Fonts {
 public:
  vesk::svg::TextMetrics Measure(std::string_view s, const vesk::svg::Font& f) override {
    return {static_cast<double>(s.size()) * 0.6 * f.Size, 0.8 * f.Size, 0.2 * f.Size};
  }
  vesk::svg::Bitmap Rasterize(std::string_view s, const vesk::svg::Font& f, double, double) override {
    vesk::svg::Bitmap b;
    const double w = static_cast<double>(s.size()) * 0.6 * f.Size;
    if (!(w >= 1 && f.Size >= 1)) return b;
    b.W = static_cast<int>(std::min(w, 2048.0));
    b.H = static_cast<int>(std::min(f.Size, 2048.0));
    b.Top = -static_cast<int>(0.8 * b.H);
    b.Pix.assign(static_cast<size_t>(b.W) * static_cast<size_t>(b.H), 200);
    return b;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto doc = vesk::svg::Parse(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!doc) return 0;
  std::vector<uint8_t> pix(24 * 24 * 4, 0);
  boxFonts fonts;
  for (bool dark : {false, true}) {
    vesk::svg::DrawOptions opts;
    opts.Dark = dark;
    opts.Fonts = &fonts;
    doc->Draw({pix, 24 * 4, {0, 0, 24, 24}}, opts);
  }
  return 0;
}
