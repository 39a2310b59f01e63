// The stroker turns flattened polygons into the outline of their stroke, and
// dash cuts polygons into dashes first. Both work in the path's user units.
//
// The outline is a set of small closed polygons, one per segment, join, cap and
// dot, each turned to a non-negative signed area, so their union under the
// non-zero rule is the stroke and overlaps never cancel.
#ifndef FRAMEWORK_INTERNAL_SVG_STROKE_H_
#define FRAMEWORK_INTERNAL_SVG_STROKE_H_

#include <cstdint>
#include <span>
#include <vector>

#include "framework/internal/svg/geom.h"

namespace vesk::svg {

// Past this many outline points the rest of a stroke is dropped.
inline constexpr size_t kMaxOutlinePoints = 2'097'152;
// The dash budget the renderer gives one stroked shape.
inline constexpr int kMaxDashes = 65'536;

// The renderer owns one and sets every field but pts before each stroke.
struct stroker {
  double hw = 0.5;     // half the stroke width
  uint8_t join = 0;    // 0 miter, 1 round, 2 bevel
  uint8_t cap = 0;     // 0 butt, 1 round, 2 square
  double miter = 4;    // at least 1
  double tol = 0.1;    // allowed deviation of round pieces, user units
  polys* out = nullptr;
  std::vector<point> pts;  // scratch, reused between strokes

  void stroke(const polys& in);
  void polygon(std::span<const point> points);
  void finish();
  void segment(point a, point b);
  void joinAt(point p0, point p1, point p2);
  void capAt(point e, point nb);
  void dot(point p);
  void wedge(point c, point v, double sweep);

 private:
  bool full() const { return out->pts.size() >= kMaxOutlinePoints; }
};

// Appends the dashes of every polygon of in to out as open polygons. dashes is
// non-empty, even in length, without negative entries and with a positive sum;
// budget bounds the number of drawn dashes.
void dash(const polys& in, std::span<const double> dashes, polys& out, int budget, double offset);

}  // namespace vesk::svg

#endif  // FRAMEWORK_INTERNAL_SVG_STROKE_H_
