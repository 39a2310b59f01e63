// The engine-neutral steps of glyph images: shrinking a supersampled image
// with a box filter, turning three-channel subpixel coverage into the four
// bytes the mask atlas takes, compositing the layers of a colour glyph, and
// deciding which clusters of a colour font show as emoji.
#ifndef FRAMEWORK_INTERNAL_TEXT_GLYPHS_H_
#define FRAMEWORK_INTERNAL_TEXT_GLYPHS_H_

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "framework/internal/text/engine.h"

namespace vesk::text {

// Em sizes past kMaxGlyphEm give no glyph image, nor do images past
// kMaxGlyphSide pixels a side: the glyph cache keeps nothing that large, and a
// font's outlines may reach far beyond its em, so one image could ask for
// gigabytes.
inline constexpr float kMaxGlyphEm = 2048;
inline constexpr int64_t kMaxGlyphSide = 4096;
// A colour glyph whose layers together cover more pixels than the largest
// image holds gives none: a font may stack 65535 layers inside that image, and
// each is rasterised. Ordinary glyphs stay far below it at any size the glyph
// cache keeps (2048 a side): their layers would have to cover the whole image
// four times over.
inline constexpr int64_t kMaxLayersArea = kMaxGlyphSide * kMaxGlyphSide;

// Halves away from zero.
float roundAway(float v);

// The factor an unhinted glyph of em size |em| is drawn at and shrunk by: a
// font that asks for whole pixel sizes is drawn at twice its size, rounded to
// a whole pixel size, and shrunk back by the returned factor (em ÷ that
// size); every other font, and sizes too small to round to 1, give 1.
float supersampleFactor(float em, bool integer_ppem);

// |b| resampled by |s| (new pixels per old) with a box filter and cropped to
// its ink; 4 channels for a subpixel or colour image, else 1. A factor of 1 or
// an empty image returns |b| as it is; no ink, or a result wider or taller
// than kMaxGlyphSide before cropping, gives the empty bitmap. The
// colour flag is kept only when |keep_color|.
bitmap scaleCoverage(const bitmap& b, float s, bool keep_color = false);

// Whether an image of |w| × |h| pixels at (|left|, |top|) stays within
// kMaxGlyphSide a side once scaleCoverage resamples it by |s| (as it is, for
// a factor scaleCoverage leaves alone): known from the box alone, so an image
// that would be refused need not be read.
bool scaledFits(int64_t left, int64_t top, int64_t w, int64_t h, float s);

// n pixels of red, green and blue coverage (3n bytes, blue first when |bgr|)
// as 4n bytes: each channel pulled towards the pixel's mean by the level (0
// grey, 1 full colour fringes; limited to 0..1), then the mean.
void subpixelPixels(const uint8_t* rgb, size_t n, bool bgr, float level, uint8_t* out);

// One colour layer: grey coverage over a rectangle and a straight colour.
struct layer {
  int64_t left = 0, top = 0, right = 0, bottom = 0;
  std::vector<uint8_t> alpha;   // (right - left) × (bottom - top) bytes.
  std::array<float, 4> color{};  // Red, green, blue, alpha in 0..1.
};

// The layers drawn in order, source over, into premultiplied RGBA covering
// their union; the empty bitmap for no layers, or for a union wider or taller
// than kMaxGlyphSide.
bitmap compositeLayers(std::span<const layer> layers);

// One layer drawn source over into |canvas|, a premultiplied RGBA image
// that holds the layer's rectangle; compositeLayers draws each layer so.
void drawLayer(bitmap& canvas, const layer& l);

// Whether a cluster of a colour font shows as emoji: the first variation
// selector decides (U+FE0E text, U+FE0F emoji); without one, a regional
// indicator or an East Asian Wide first character does.
bool emojiCluster(std::u16string_view cluster);

}  // namespace vesk::text

#endif  // FRAMEWORK_INTERNAL_TEXT_GLYPHS_H_
