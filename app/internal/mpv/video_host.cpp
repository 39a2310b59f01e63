#include "app/internal/mpv/video_host.h"

#include <cmath>

namespace orvan::mpv {

int RoundHalfAway(double v) { return ClampToPixel(std::round(v)); }

PxRect BoundsToPixels(float x, float y, float w, float h, double scale) {
  PxRect r{RoundHalfAway(x * scale), RoundHalfAway(y * scale), RoundHalfAway(w * scale), RoundHalfAway(h * scale)};
  if (r.w <= 0) r.w = 1;
  if (r.h <= 0) r.h = 1;
  return r;
}

std::vector<PxCutout> CutoutsToPixels(const std::vector<CutoutDIP>& cutouts, double scale, int origin_x,
                                      int origin_y) {
  std::vector<PxCutout> out;
  if (!std::isfinite(scale)) return out;
  for (const auto& c : cutouts) {
    if (!c.Finite() || !(c.W > 1 && c.H > 1)) continue;
    PxCutout p;
    p.x1 = ClampToPixel(std::floor(c.X * scale)) - origin_x;
    p.y1 = ClampToPixel(std::floor(c.Y * scale)) - origin_y;
    p.x2 = ClampToPixel(std::ceil((static_cast<double>(c.X) + c.W) * scale)) - origin_x;
    p.y2 = ClampToPixel(std::ceil((static_cast<double>(c.Y) + c.H) * scale)) - origin_y;
    p.ell = RoundHalfAway(2.0 * c.Radius * scale);
    if (p.x1 < p.x2 && p.y1 < p.y2) out.push_back(p);
  }
  return out;
}

double ScaleFromDpi(int dpi) { return dpi >= 96 ? dpi / 96.0 : 1.0; }

int PickCaptionButtons(const std::vector<CaptionCandidate>& children) {
  if (children.empty()) return -1;
  if (children.size() == 1) return 0;
  int best = -1;
  for (size_t i = 0; i < children.size(); ++i) {
    const auto& c = children[i];
    if (!c.rect_known) continue;
    if (best < 0) {
      best = static_cast<int>(i);
      continue;
    }
    const auto& b = children[best];
    int ch = c.bottom - c.top, bh = b.bottom - b.top;
    if (ch > bh || (ch == bh && c.left > b.left)) best = static_cast<int>(i);
  }
  return best < 0 ? 0 : best;
}

std::optional<VideoHost::ShapeUpdate> VideoHost::TakeCutouts(const std::vector<CutoutDIP>& cutouts) {
  internal::HostState& st = *st_;
  if (st.underlay) return std::nullopt;
  const double s = Scale();
  std::lock_guard lock(st.mu);
  if (st.destroyed || st.window == 0) return std::nullopt;
  std::vector<PxCutout> holes = CutoutsToPixels(cutouts, s, st.last.x, st.last.y);
  if (holes == st.last_cutouts && st.has_region == !holes.empty()) return std::nullopt;
  st.last_cutouts = holes;
  st.has_region = !holes.empty();
  if (st.last.w > 1 && st.last.h > 1) ++st.region_calls;
  return ShapeUpdate{st.window, st.last, std::move(holes)};
}

int VideoHost::GeometryCallsForTesting() const {
  std::lock_guard lock(st_->mu);
  return st_->geometry_calls;
}

int VideoHost::RegionCallsForTesting() const {
  std::lock_guard lock(st_->mu);
  return st_->region_calls;
}

std::vector<PxCutout> VideoHost::CutoutsForTesting() const {
  std::lock_guard lock(st_->mu);
  return st_->last_cutouts;
}

int64_t VideoHost::WID() const {
  std::lock_guard lock(st_->mu);
  return st_->window;
}

double VideoHost::Scale() const { return WindowScale(st_->parent); }

}  // namespace orvan::mpv
