// SVG text: text elements with their tspans and links compile into runs of
// one font and paint from one position; at draw time the runs are measured
// and rasterised through the caller's Fonts provider at the device scale,
// anchored, and painted through the renderer's paint.
#ifndef FRAMEWORK_INTERNAL_SVG_TEXT_H_
#define FRAMEWORK_INTERNAL_SVG_TEXT_H_

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/internal/svg/compile.h"
#include "framework/internal/svg/render.h"
#include "framework/internal/svg/svg.h"

namespace vesk::svg {

// Fonts are never rasterised larger than this many pixels; larger text is
// magnified from that size.
inline constexpr double kMaxTextPixels = 512;
// A run whose raster would exceed this many pixels is not drawn.
inline constexpr double kMaxTextRaster = 16777216;

struct textRun {
  std::string s;
  svg::Font font;  // In user units.
  double x = 0, y = 0;    // NaN when not given.
  double dx = 0, dy = 0;  // 0 when not given.
  bool absX = false, absY = false;
  uint8_t anchor = 0;    // 0 start, 1 middle, 2 end
  uint8_t baseline = 0;  // baseline code
  bool hidden = false;   // takes space, not drawn
  svg::shape shape;      // only the paint part
  int64_t chars = 0;     // characters of s, for the estimate
};

struct textNode {
  std::vector<textRun> runs;  // never empty

  // Places every run into |boxes| (one per run) with |measure| (advance,
  // ascent, depth in user units) and returns the union of their boxes.
  box layout(const std::function<TextMetrics(const textRun&)>& measure,
             std::vector<textBox>& boxes) const;
  // The compile-time measure: 0.55 em plus the letter spacing per character,
  // ascent 0.8 em, depth 0.2 em.
  static TextMetrics estimate(const textRun& r);
};

// The text hook: none when the element holds no character after white space
// is processed.
const textNode* compileText(compiler& c, const elem& e, const style& st);
textRun newTextRun(compiler& c, const style& st, double x, double y, double dx, double dy);
// Lengths separated by white space or commas, up to the first that does not
// parse, at most |max| of them.
std::vector<double> lengths(std::string_view text, double ref, size_t max = SIZE_MAX);

// The draw hook: |m| maps the node's user space to pixels.
void drawText(renderer& r, const textNode& t, const matrix& m, layer& dst, double opacity);
// Lays |b| into r.cov over the returned pixel rectangle: moved by whole pixels
// when |whole| (|placement| is then a translation), else resampled bilinearly
// through |placement|. Nothing when it lies outside the target or the
// placement cannot be inverted.
std::optional<irect> coverBitmap(renderer& r, const Bitmap& b, bool whole, const matrix& placement);

}  // namespace vesk::svg

#endif  // FRAMEWORK_INTERNAL_SVG_TEXT_H_
