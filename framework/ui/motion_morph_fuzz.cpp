// Texts reach a morphing label from media servers: titles and synopses of any
// length and any bytes. Pairing two of them must stay within its table bound,
// pair only equal clusters, give each old glyph at most one partner, and every
// glyph it emits must carry finite numbers; the rolling difference and the
// number reading of a counter must accept anything.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "framework/internal/text/stub.h"
#include "framework/internal/text/system.h"
#include "framework/ui/motion_content.h"
#include "framework/ui/motion_morph.h"

namespace {

std::shared_ptr<const vesk::text::Layout> lay(vesk::text::System& sys, std::string_view t, float width) {
  vesk::text::Params p;
  p.Text = std::string(t);
  p.Style.Size = 10;
  p.Width = width;
  return sys.Layout(p);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  static vesk::text::System sys([] { return std::make_unique<vesk::text::stubEngine>(); });
  const float width = static_cast<float>(data[0]) * 2;
  const float t = static_cast<float>(data[1]) / 255;
  std::string_view in(reinterpret_cast<const char*>(data + 2), size - 2);
  const size_t cut = in.find('\0');
  const std::string_view a = in.substr(0, cut), b = cut == std::string_view::npos ? "" : in.substr(cut + 1);

  std::vector<bool> ca, cb;
  vesk::ui::rollingDiff(a, b, ca, cb);
  (void)vesk::ui::readNumber(a);

  vesk::ui::morphPairs m;
  auto colour = [](int64_t) { return vesk::style::Color{}; };
  vesk::ui::glyphsOf(lay(sys, a, width).get(), colour, m.from, 0, 0);
  m.pair(lay(sys, b, width));
  const size_t n = m.curC.size(), k = m.from.glyphs.size();
  if (m.lcs.size() > vesk::ui::kMorphTableMax + n + k + 1) __builtin_trap();
  std::vector<uint8_t> seen(k, 0);
  for (size_t j = 0; j < n; j++) {
    const int32_t p = m.pairs[j];
    if (p < 0) continue;
    if (static_cast<size_t>(p) >= k || seen[p]++ || !m.taken[p]) __builtin_trap();
    const vesk::ui::morphGlyph& g = m.from.glyphs[p];
    const auto runes = m.from.runesOf(g);
    if (!g.hasRunes || static_cast<int64_t>(runes.size()) != m.curC[j].n) __builtin_trap();
    for (size_t i = 0; i < runes.size(); i++)
      if (runes[i] != m.cur->Runes[m.curC[j].at + i]) __builtin_trap();
  }
  m.each(colour,
         [](const vesk::ui::morphDraw& d) {
           if (!std::isfinite(d.x) || !std::isfinite(d.y) || !std::isfinite(d.scale) || !std::isfinite(d.opacity))
             __builtin_trap();
         },
         0, 0, t);
  vesk::ui::morphGlyphs snap;
  m.shown(colour, snap, 0, 0, t);
  return 0;
}
