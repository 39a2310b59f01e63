// Fills hidden under opaque pictures: a placeholder drawn beneath a picture that
// covers it is overwritten pixel for pixel, so the fill leaves out the pixels
// the picture writes without reading the target.
#include <algorithm>
#include <cmath>

#include "framework/internal/raster/band.h"
#include "framework/internal/scene/clip.h"
#include "framework/internal/scene/rounding.h"

namespace vesk::raster {

using scene::internal::CeilInt64;
using scene::internal::FloorInt64;

namespace {

// How many ops after a fill are searched for its cover.
constexpr int64_t kCoverReach = 8;

bool finite(const scene::Rect& r) {
  return std::isfinite(r.X) && std::isfinite(r.Y) && std::isfinite(r.W) && std::isfinite(r.H);
}

// An image op that writes each pixel it fully covers as its own opaque colour:
// opaque pixels, full opacity, and a road (1:1 copy or bilinear) that stores
// such pixels without reading the target.
bool coversWhatItDraws(const scene::Op& op) {
  if (!op.Image || !op.Image->Opaque() || op.Image->W <= 0 || op.Image->H <= 0) return false;
  if (op.Transform.Set || op.Grayscale || op.Pixelated || op.Blur != 0) return false;
  if (!(op.Color == scene::Color{})) return false;
  if (op.Opacity != 0 && op.Opacity != 1) return false;
  if (op.Radii[0] != 0 || op.Radii[1] != 0 || op.Radii[2] != 0 || op.Radii[3] != 0) return false;
  if (!finite(op.Rect) || !finite(op.Src)) return false;
  return op.Rect.W > 0 && op.Rect.H > 0 && op.Src.W > 0 && op.Src.H > 0;
}

// A clip whose full-coverage columns clipSolid() reads from its shape alone.
bool plainClip(const scene::Scene& s, const scene::Op& op) {
  const scene::ClipShape cs = scene::ClipShapeOf(op, s.Stops);
  return !cs.Transform.Set && cs.Paint == scene::kPaintSolid && cs.Mask == nullptr;
}

}  // namespace

void findCovers(const scene::Scene& s, IRect area, std::span<const IRect> bounds, std::vector<cover>& out) {
  out.clear();
  const int64_t n = static_cast<int64_t>(s.Ops.size());
  auto drawn = [&](int64_t i) {
    if (static_cast<size_t>(i) >= bounds.size()) return true;
    const IRect& b = bounds[static_cast<size_t>(i)];
    return !b.Empty() && b.Overlaps(area);
  };
  for (int64_t i = 0; i < n; i++) {
    const scene::Op& f = s.Ops[static_cast<size_t>(i)];
    if (f.Kind != scene::kOpFill || f.Transform.Set || !drawn(i)) continue;
    cover c;
    for (int64_t k = i + 1; k < n && k <= i + kCoverReach; k++) {
      const scene::Op& op = s.Ops[static_cast<size_t>(k)];
      // Effects read what lies below them and holes clear it: a cover beyond
      // either would hide pixels something still sees.
      if (op.Kind == scene::kOpEffect || op.Kind == scene::kOpHole) break;
      if (op.Kind == scene::kOpPushClip) {
        if (c.nclips == static_cast<int32_t>(c.clips.size()) || !plainClip(s, op)) break;
        c.clips[static_cast<size_t>(c.nclips++)] = static_cast<int32_t>(k);
        continue;
      }
      if (op.Kind == scene::kOpPopClip) {
        // Popping a clip the fill was drawn under leaves its scope.
        if (c.nclips == 0) break;
        c.nclips--;
        continue;
      }
      if (op.Kind == scene::kOpImage && coversWhatItDraws(op) && drawn(k)) {
        c.image = static_cast<int32_t>(k);
        break;
      }
    }
    if (c.image < 0) continue;
    if (out.empty()) out.resize(static_cast<size_t>(n));
    out[static_cast<size_t>(i)] = c;
  }
}

coverSpans::coverSpans(const scene::Scene& s, const cover& c, IRect b) : bounds(b) {
  const scene::Op& img = s.Ops[static_cast<size_t>(c.image)];
  image = newShape(img.Rect, SignedRadii(img.Rect, img.Radii, img.Continuous));
  for (int32_t k = 0; k < c.nclips; k++) {
    const scene::ClipShape cs = scene::ClipShapeOf(s.Ops[static_cast<size_t>(c.clips[static_cast<size_t>(k)])], s.Stops);
    clipShape& e = clips[static_cast<size_t>(k)];
    e.sh = newShape(cs.Rect, SignedRadii(cs.Rect, cs.Radii, cs.Continuous));
    e.round = e.sh.round();
    e.solidX = {CeilInt64(cs.Rect.X), FloorInt64(cs.Rect.X + cs.Rect.W)};
    e.top = cs.Rect.Y;
    e.bottom = cs.Rect.Y + cs.Rect.H;
  }
  nclips = c.nclips;
}

std::pair<int64_t, int64_t> coverSpans::at(int64_t y) const {
  if (y < bounds.Min.Y || y >= bounds.Max.Y) return {0, 0};
  const float fy = static_cast<float>(y);
  auto [a, b] = image.solidSpan(fy, fy + 1);
  a = std::max(a, bounds.Min.X);
  b = std::min(b, bounds.Max.X);
  // The same columns clipSolid() finds for these clips.
  for (int32_t k = 0; k < nclips && a < b; k++) {
    const clipShape& e = clips[static_cast<size_t>(k)];
    std::pair<int64_t, int64_t> sp{0, 0};
    if (e.round) {
      sp = e.sh.solidSpan(fy, fy + 1);
    } else if (fy >= e.top && static_cast<float>(y + 1) <= e.bottom) {
      sp = {e.solidX[0], e.solidX[1]};
    }
    a = std::max(a, sp.first);
    b = std::min(b, sp.second);
  }
  if (a >= b) return {0, 0};
  return {a, b};
}

}  // namespace vesk::raster
