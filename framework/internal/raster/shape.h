// Rounded rectangles with circular or continuous-curvature corners: their
// analytic pixel coverage, the inset of a corner at a depth, and the columns of
// a row band that a shape covers fully. Pure functions of their inputs; any
// number of band workers may call them at once.
#ifndef FRAMEWORK_INTERNAL_RASTER_SHAPE_H_
#define FRAMEWORK_INTERNAL_RASTER_SHAPE_H_

#include <array>
#include <cstdint>
#include <utility>

#include "framework/internal/scene/scene.h"

namespace vesk::raster {

// The extent of a continuous corner along each edge, in radii.
inline constexpr float kContExtent = 1.528665f;

// One continuous-curvature corner.
struct contCorner {
  float r = 0;    // Radius.
  float e = 0;    // Extent along each edge: 1.528665 r.
  float eff = 0;  // Extent actually used, between r and e.
  float cx = 0;   // Missing room along the horizontal edge, 0..1.
  float cy = 0;   // Missing room along the vertical edge, 0..1.

  // Signed distance (negative inside) of the point whose inward distances from
  // the corner's vertical and horizontal edge are x and y.
  float dist(float x, float y) const;
  // How far the boundary is pulled in from the side edge at depth d below the
  // corner's horizontal edge: an estimate and a bound that lies inside.
  std::pair<float, float> inset(float d) const;
};

// r: the radius; rh, rv: the radii of the horizontal and vertical neighbour;
// w, h: the shape's size.
contCorner newContCorner(float r, float rh, float rv, float w, float h);

// A rounded rectangle. Radii are fitted and non-negative once built.
struct shape {
  scene::Rect r;
  std::array<float, 4> radii{};  // Top-left, top-right, bottom-right, bottom-left.
  bool continuous = false;
  std::array<contCorner, 4> corners{};  // Continuous shapes only.

  // Coverage of the pixel centred at (x, y), 0..1.
  float coverage(float x, float y) const;
  // Columns [a, b) fully inside for every y in [y0, y1]; (0, 0) when none.
  std::pair<int64_t, int64_t> solidSpan(float y0, float y1) const;
  // Inset of corner i (0..3) at depth d.
  float inset(int i, float d) const;
  // Whether (x, y) lies in a corner square, and its signed distance.
  std::pair<bool, float> contDist(float x, float y) const;
  float contCoverage(float x, float y) const;
  // Signed distance for the transformed path: the rounded-box distance of
  // SDRoundRect (measured from the nearer sides), or contDist for continuous
  // corners.
  float signedDistance(float x, float y) const;
  bool round() const { return radii[0] != 0 || radii[1] != 0 || radii[2] != 0 || radii[3] != 0; }
};

// Radii as fitted, with the continuous mark: all four negated marks continuous
// corners (a negated zero counts as non-negative).
shape newShape(const scene::Rect& r, const std::array<float, 4>& radii);

// Fits radii against r and negates them when continuous is set: the form that
// newShape expects.
std::array<float, 4> SignedRadii(const scene::Rect& r, const std::array<float, 4>& radii,
                                 bool continuous);

// The exact overlap of the pixel centred at (x, y) with an axis-aligned box.
inline float BoxOverlap(const scene::Rect& r, float x, float y) {
  float w = std::min(r.X + r.W, x + 0.5f) - std::max(r.X, x - 0.5f);
  float h = std::min(r.Y + r.H, y + 0.5f) - std::max(r.Y, y - 0.5f);
  w = w < 0 ? 0 : (w > 1 ? 1 : w);
  h = h < 0 ? 0 : (h > 1 ? 1 : h);
  return w * h;
}

}  // namespace vesk::raster

#endif  // FRAMEWORK_INTERNAL_RASTER_SHAPE_H_
