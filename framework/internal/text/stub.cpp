/*
 * Lays text out by arithmetic alone, without reading any font file. shape gets a font from the
 * per-size table, then fills glyphs, one run and one line from scratch_, each level pointing at
 * the one below it.
 */
#include "framework/internal/text/stub.h"

#include <cmath>

namespace vesk::text {

float stubEngine::baseline(float y) { return std::round(y); }

std::vector<Stroke> stubEngine::decorate(const decoRange&) { return {}; }

// Size is the whole key, so styles that differ only in family, weight or slant share one Font.
std::shared_ptr<Font> stubEngine::font(const Style& s) {
  const float size = s.FontSize();
  auto& f = fonts_[size];
  if (!f) {
    f = std::make_shared<Font>();
    f->Size = size;
    f->Ascent = 0.8f * size;
    f->Descent = 0.2f * size;
  }
  return f;
}

bitmap stubEngine::glyph(const Font&, uint32_t, float, float, Shade, bool) { return {}; }

std::pair<int64_t, bool> stubEngine::positions(const Font&, float, bool) { return {1, true}; }

Status stubEngine::registerFont(std::span<const uint8_t>, std::string_view) {
  return Failf(ErrorCode::kOther, "vesk: this system has no text engine to add fonts to");
}

void stubEngine::resetScratch() { text::resetScratch(scratch_); }

// Spans, width and word breaking are ignored, so the line covers all the runes. At size 20 each
// advance is 10 and the third rune sits at X = 20. Right-to-left text keeps this order and is only
// flagged.
std::span<shapedLine> stubEngine::shape(std::span<const int32_t> runes, const Style& style,
                                        std::span<const Span>, float, bool rtl, bool) {
  auto f = font(style);
  const float size = f->Size;
  const auto n = static_cast<int64_t>(runes.size());
  auto glyphs = scratch_.glyphs.take(runes.size());
  for (int64_t i = 0; i < n; ++i) {
    Glyph& g = glyphs[static_cast<size_t>(i)];
    g.Font = f.get();
    g.Cluster = i;
    g.ID = 0;
    g.X = static_cast<float>(i) * size * 0.5f;
    g.Y = 0;
    g.Advance = size * 0.5f;
    g.RTL = rtl;
  }
  auto run = scratch_.runs.take(1);
  // The glyphs hold raw pointers to the font; the run and fonts_ keep it alive.
  run[0] = shapedRun{std::move(f), 0, n, glyphs};
  auto line = scratch_.lines.take(1);
  line[0] = shapedLine{0, n, run, 0};
  return line;
}

std::pair<scene::TextParams, bool> stubEngine::textParams() { return {scene::TextParams{}, false}; }

#if !defined(__linux__) && !defined(_WIN32)
// Linux and Windows have engines of their own (freetype_linux.cpp, dwrite_win.cpp).
std::unique_ptr<engine> newPlatformEngine() { return std::make_unique<stubEngine>(); }
#endif

}  // namespace vesk::text
