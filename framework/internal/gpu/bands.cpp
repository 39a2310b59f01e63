// Banding: a large ring or box shadow is drawn as one instance under several
// scissors so that the shaded area follows the shape instead of its box.
#include <algorithm>
#include <cmath>
#include <limits>

#include "framework/internal/gpu/gpu.h"

namespace vesk::gpu {
namespace {

using internal::Sat32;

constexpr int64_t kStripCost = 4096;

}  // namespace

int band::strips(std::array<Scissor, 2>& out) const {
  int n = 0;
  auto put = [&](Scissor s) {
    if (!s.Empty()) out[n++] = s;
  };
  if (holeR > holeL) {
    put({left, top, holeL, bottom});
    put({holeR, top, right, bottom});
  } else {
    put({left, top, right, bottom});
  }
  return n;
}

roundRect::spanResult roundRect::span(float y, float g) const {
  const float top = Y - g, bottom = Y + H + g;
  float l = X - g, r = X + W + g;
  if (!(y >= top) || !(y <= bottom) || !(l < r)) return {};
  // Each side takes the deeper of its two corners' insets rather than the
  // corners of the row's half: a corner may reach past the middle (a bottom
  // radius of 90 on a 100-high shape starts curving at row 10).
  const float dt = y - top, db = bottom - y;
  auto inset = [&](float rad, float d) {
    const float rr = std::max(rad + g, 0.0f);
    if (d >= rr) return 0.0f;
    return rr - std::sqrt(std::max(rr * rr - (rr - d) * (rr - d), 0.0f));
  };
  l += std::max(inset(R[0], dt), inset(R[3], db));
  r -= std::max(inset(R[1], dt), inset(R[2], db));
  return {r > l, l, r};
}

roundRect::spanResult roundRect::widest(float y0, float y1, float g) const {
  // Each side is widest where neither of its corners curves: at the row of
  // the band nearest to that stretch, which need not be the middle row when
  // the top and bottom radii differ. Both ends and the middle are tried too.
  const float top = Y - g, bottom = Y + H + g;
  auto within = [&](float v) { return std::min(std::max(v, y0), y1); };
  const float rows[] = {within(Y + H / 2),
                        y0,
                        y1,
                        within(top + std::max(R[0] + g, 0.0f)),
                        within(top + std::max(R[1] + g, 0.0f)),
                        within(bottom - std::max(R[3] + g, 0.0f)),
                        within(bottom - std::max(R[2] + g, 0.0f))};
  spanResult out;
  for (float y : rows) {
    const spanResult s = span(y, g);
    if (!s.ok) continue;
    if (!out.ok) {
      out = s;
    } else {
      out.left = std::min(out.left, s.left);
      out.right = std::max(out.right, s.right);
    }
  }
  return out;
}

roundRect::spanResult roundRect::narrowest(float y0, float y1, float g) const {
  const spanResult a = span(y0, -g), b = span(y1, -g);
  const float l = std::max(a.left, b.left), r = std::min(a.right, b.right);
  return {a.ok && b.ok && r > l, l, r};
}

int64_t bandsCost(const std::vector<band>& bands) {
  int64_t cost = 0;
  std::array<Scissor, 2> st;
  for (const band& b : bands) {
    const int n = b.strips(st);
    for (int i = 0; i < n; i++) cost += st[i].Area() + kStripCost;
  }
  return cost;
}

bool Builder::planBands(int32_t left, int32_t top, int32_t right, int32_t bottom,
                        const roundRect* outer, std::span<const roundRect> shapes) {
  bands.clear();
  const Scissor sc{left, top, right, bottom};
  const int64_t area = sc.Area();
  if (area <= kStripCost || shapes.empty()) return false;
  int64_t y0 = top, y1 = bottom;
  if (outer != nullptr) {
    y0 = std::max<int64_t>(y0, Sat32(std::floor(double{outer->Y} - 2)));
    y1 = std::min<int64_t>(y1, Sat32(std::ceil(double{outer->Y} + outer->H + 2)));
  }
  int64_t top_end = INT64_MIN, bottom_start = INT64_MAX;
  float top_r = 0, bottom_r = 0;
  for (const roundRect& s : shapes) {
    top_end = std::max<int64_t>(top_end, Sat32(std::ceil(double{s.Y} + 2)));
    bottom_start = std::min<int64_t>(bottom_start, Sat32(std::floor(double{s.Y} + s.H - 2)));
    top_r = std::max({top_r, s.R[0], s.R[1]});
    bottom_r = std::max({bottom_r, s.R[2], s.R[3]});
  }
  if (y0 >= y1) return true;

  // Saving estimate: the common interior, plus the outer shape's surround and
  // its corner squares. Radii from outside may be billions of pixels, and
  // four such squares overflow 64 bits.
  __int128 saving = 0;
  {
    Scissor in = sc;
    for (const roundRect& s : shapes) {
      in = in.Intersect(internal::PixelBox(double{s.X} + 2, double{s.Y} + 2, double{s.X} + s.W - 2,
                                           double{s.Y} + s.H - 2, true));
    }
    saving += in.Area();
    if (outer != nullptr) {
      const Scissor grown = internal::PixelBox(double{outer->X} - 2, double{outer->Y} - 2,
                                               double{outer->X} + outer->W + 2,
                                               double{outer->Y} + outer->H + 2);
      saving += area - grown.Intersect(sc).Area();
      for (float r : outer->R) {
        const double sq = (double{r} + 2) * (double{r} + 2);
        saving += sq == sq ? static_cast<__int128>(std::min(sq, 1e36)) : 0;
      }
    }
  }
  if (saving <= 8192) return false;

  int64_t a = top_end + Sat32(std::ceil(double{top_r}));
  int64_t b = bottom_start - Sat32(std::ceil(double{bottom_r}));
  // The zones meet at their mean, kept within the corner rows: a mean above
  // top_end or below bottom_start would have a corner band drawn over rows
  // another band already covers.
  if (a > b) a = b = std::clamp((a + b) / 2, top_end, std::max(top_end, bottom_start));
  auto limit = [&](int64_t v) { return std::clamp(v, y0, y1); };
  top_end = limit(top_end);
  bottom_start = limit(bottom_start);
  a = limit(a);
  b = limit(b);
  const int64_t depth = std::max(a - top_end, bottom_start - b);

  auto make = [&](std::vector<band>& out, int64_t r0, int64_t r1) {
    if (r0 >= r1) return;
    int64_t l = left, r = right;
    if (outer != nullptr) {
      const roundRect::spanResult w =
          outer->widest(static_cast<float>(r0), static_cast<float>(r1), 2);
      if (!w.ok) return;
      l = std::max<int64_t>(left, Sat32(std::floor(double{w.left})));
      r = std::min<int64_t>(right, Sat32(std::ceil(double{w.right})));
    }
    int64_t hl = 0, hr = 0;
    if (top_end <= r0 && r1 <= bottom_start) {
      float hole_l = -std::numeric_limits<float>::infinity();
      float hole_r = std::numeric_limits<float>::infinity();
      bool ok = true;
      for (const roundRect& s : shapes) {
        const roundRect::spanResult n =
            s.narrowest(static_cast<float>(r0), static_cast<float>(r1), 2);
        if (!n.ok) {
          ok = false;
          break;
        }
        hole_l = std::max(hole_l, n.left);
        hole_r = std::min(hole_r, n.right);
      }
      if (ok) {
        hl = std::max<int64_t>(Sat32(std::ceil(double{hole_l})), l);
        hr = std::min<int64_t>(Sat32(std::floor(double{hole_r})), r);
      }
    }
    if (l < r) {
      out.push_back({static_cast<int32_t>(r0), static_cast<int32_t>(r1), static_cast<int32_t>(l),
                     static_cast<int32_t>(r), static_cast<int32_t>(hl), static_cast<int32_t>(hr)});
    }
  };

  int64_t budget = area + kStripCost;
  int64_t best = INT64_MAX;
  bool result = false;
  for (int64_t t = 1; t <= 32; t *= 2) {
    if (t > 1 && depth / t < 8) break;
    bandsTry.clear();
    if (bottom_start > top_end) {
      make(bandsTry, y0, top_end);
      for (int64_t w = 0; w < t; w++) {
        make(bandsTry, top_end + w * (a - top_end) / t, top_end + (w + 1) * (a - top_end) / t);
      }
      make(bandsTry, a, b);
      for (int64_t w = 0; w < t; w++) {
        make(bandsTry, b + w * (bottom_start - b) / t, b + (w + 1) * (bottom_start - b) / t);
      }
      make(bandsTry, bottom_start, y1);
    } else {
      make(bandsTry, y0, y1);
    }
    const int64_t cost = bandsCost(bandsTry);
    if (cost < budget) {
      std::swap(bandsTry, bands);
      budget = cost;
      result = true;
    }
    if (cost >= best) break;
    best = cost;
  }
  return result;
}

void Builder::addBands(const scene::Affine& t, const Instance& in) {
  struct Guard {
    Builder& b;
    ~Guard() {
      b.split = false;
      b.splitScissor = {};
    }
  } guard{*this};
  std::array<Scissor, 2> st;
  for (size_t i = 0; i < bands.size(); i++) {
    const int n = bands[i].strips(st);
    for (int k = 0; k < n; k++) {
      split = true;
      splitScissor = st[k];
      addCut(0, t, in);
    }
  }
}

}  // namespace vesk::gpu
