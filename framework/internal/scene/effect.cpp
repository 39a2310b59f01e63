/*
 * Holds the arithmetic behind effects: packing uniform words for a shader, reading instance
 * records, comparing two uses of an effect, and planning and sampling a blurred backdrop.
 * BackdropOf picks the downscale, the blur still to apply and the pixels to read. Backdrop::Size
 * turns that area into a texel count, and BackdropImage::Sample maps a local point back into the
 * same texel grid. BlurWeight supplies the taps that BlurSpanOf sums. Nothing here keeps state
 * between calls, and the spans returned are views, so the words or program bytes behind them must
 * outlive their use.
 */
#include "framework/internal/scene/effect.h"

#include "framework/internal/scene/rounding.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace vesk::scene {
namespace {

bool SameWords(std::span<const uint32_t> a, std::span<const uint32_t> b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

}  // namespace

std::span<const uint8_t> EffectCode::CompiledFor(std::string_view source_digest) const {
  // The test for an empty Sum is separate because an empty digest would otherwise equal an empty
  // Sum and let the compiled bytes through.
  if (Compiled.Empty() || Sum.empty() || source_digest != Sum) return {};
  return Compiled.Bytes();
}

std::vector<uint8_t> ShaderLayout::Pack(std::span<const uint32_t> words) const {
  std::vector<uint8_t> out(static_cast<size_t>(std::max<int32_t>(Size, 0)), 0);
  const size_t n = std::min(words.size(), Lanes.size());
  for (size_t i = 0; i < n; i++) {
    const uint32_t w = words[i];
    if (Lanes[i] < 0) continue;  // Not a place in the buffer.
    for (int b = 0; b < 4; b++) {
      // The position is computed in 64 bits so that an offset near the int32_t maximum cannot
      // overflow. Each byte is checked on its own, so a word across the end is cut, not dropped:
      // with Size 16 and offset 14, its two low bytes land at 14 and 15. Where offsets overlap,
      // the later word wins.
      const int64_t at = static_cast<int64_t>(Lanes[i]) + b;
      if (at < 0 || at >= static_cast<int64_t>(out.size())) continue;
      out[static_cast<size_t>(at)] = static_cast<uint8_t>(w >> (8 * b));
    }
  }
  return out;
}

int64_t EffectOp::InstanceCount() const {
  // This also keeps the division below away from zero and negative record sizes.
  if (InstanceWords < 6) return 0;
  return static_cast<int64_t>(Instances.size()) / InstanceWords;
}

std::span<const uint32_t> EffectOp::InstanceData(int64_t i) const {
  if (i < 0 || i >= InstanceCount()) return {};
  // Skips the six leading words that InstanceRect reads. With 8 words per record, record 1 starts
  // at word 8, so its own data is words 14 and 15.
  return Instances.subspan(static_cast<size_t>(i * InstanceWords + 6), static_cast<size_t>(InstanceWords - 6));
}

std::optional<InstanceRectResult> EffectOp::InstanceRect(int64_t i) const {
  const int64_t per = InstanceWords;
  if (i < 0 || per < 6) return std::nullopt;
  const int64_t base = i * per;
  // Only the six leading words must fit, not the whole record. With 8 words per record and 14 in
  // total, InstanceCount is 1, yet record 1 still yields a rectangle.
  if (base + 6 > static_cast<int64_t>(Instances.size())) return std::nullopt;
  auto f = [&](int64_t k) { return std::bit_cast<float>(Instances[static_cast<size_t>(base + k)]); };
  InstanceRectResult r;
  r.Rect = {f(0), f(1), f(2), f(3)};
  r.Extra = {f(4), f(5)};
  return r;
}

bool EffectOp::Same(const EffectOp& o) const {
  // Effects match by pointer. Floats match by value, so a NaN in Blur, Params or Origin makes a
  // record differ even from itself, while the spans below are compared bit by bit.
  if (Effect != o.Effect || !(Blur == o.Blur)) return false;
  for (size_t i = 0; i < Params.size(); i++) {
    for (size_t j = 0; j < 4; j++) {
      if (!(Params[i][j] == o.Params[i][j])) return false;
    }
  }
  if (Uniforms.size() != o.Uniforms.size()) return false;
  // Only the length of a glyph range counts, so {3, 5} matches {10, 12}, and any two empty ranges
  // match. The subtraction is done in 64 bits because the ends may lie further apart than int32_t
  // can hold.
  const int64_t ga = static_cast<int64_t>(Glyphs[1]) - Glyphs[0];
  const int64_t gb = static_cast<int64_t>(o.Glyphs[1]) - o.Glyphs[0];
  const bool ea = Glyphs[1] <= Glyphs[0], eb = o.Glyphs[1] <= o.Glyphs[0];
  if (ea != eb) return false;
  if (!ea && ga != gb) return false;
  if (!(Origin[0] == o.Origin[0]) || !(Origin[1] == o.Origin[1])) return false;
  if (InstanceWords != o.InstanceWords || Instance != o.Instance) return false;
  if (!SameWords(Instances, o.Instances)) return false;
  for (size_t i = 0; i < Images.size(); i++) {
    if (Images[i] || o.Images[i]) return false;
  }
  if (!SameWords(Uniforms, o.Uniforms)) return false;
  return SameWords(WideUniforms, o.WideUniforms);
}

IPoint Backdrop::Size() const {
  if (Down <= 0) return {};
  const int64_t w = std::max<int64_t>(0, Area.Dx());
  const int64_t h = std::max<int64_t>(0, Area.Dy());
  return {(w + Down - 1) / Down, (h + Down - 1) / Down};
}

std::array<float, 3> BackdropImage::Sample(float x, float y) const {
  if (W <= 0 || H <= 0 || Down <= 0 || Pix.size() < static_cast<size_t>(W * H * 4)) {
    return {0, 0, 0};
  }
  const PointF p = Transform.Set ? Transform.Point(x, y) : PointF{x, y};
  const float down = static_cast<float>(Down);
  // Texel i has its centre at (i + 0.5) * Down from the area's corner, hence the half subtracted.
  // With the corner at 10 and Down 2, x = 13 gives u = 1, exactly texel 1.
  const float u = (p.X - static_cast<float>(Area.Min.X)) / down - 0.5f;
  const float v = (p.Y - static_cast<float>(Area.Min.Y)) / down - 0.5f;
  float x0f, y0f;
  int64_t x0, x1, y0, y1;
  // Effects sample every pixel. For points near the backdrop (|u|, |v| below
  // 2^22, which covers any real target) the floor is taken in integers; it
  // equals std::floor, the sign of a zero included.
  constexpr float kNear = 4194304.0f;
  // A NaN fails these comparisons and so takes the other branch, which keeps it out of the integer
  // cast.
  if (u > -kNear && u < kNear && v > -kNear && v < kNear) {
    auto floorOf = [](float f) {
      const int32_t i = static_cast<int32_t>(f);
      // The cast truncates towards zero, so negative fractions need one less: -0.25 truncates to
      // 0, which is greater than f, giving -1.
      return i - (static_cast<float>(i) > f);
    };
    const int32_t iu = floorOf(u), iv = floorOf(v);
    x0f = iu == 0 ? std::copysign(0.0f, u) : static_cast<float>(iu);
    y0f = iv == 0 ? std::copysign(0.0f, v) : static_cast<float>(iv);
    x0 = std::clamp<int64_t>(iu, 0, W - 1);
    x1 = std::clamp<int64_t>(int64_t{iu} + 1, 0, W - 1);
    y0 = std::clamp<int64_t>(iv, 0, H - 1);
    y1 = std::clamp<int64_t>(int64_t{iv} + 1, 0, H - 1);
  } else {
    // Indices are clamped before they are narrowed, so far-away or NaN points
    // land on the edge texels.
    const double fu = std::floor(static_cast<double>(u));
    const double fv = std::floor(static_cast<double>(v));
    x0f = static_cast<float>(fu);
    y0f = static_cast<float>(fv);
    auto clampi = [](double d, int64_t hi) -> int64_t {
      // Written as a negation so that NaN also yields 0.
      if (!(d > 0)) return 0;
      if (d >= static_cast<double>(hi)) return hi;
      return static_cast<int64_t>(d);
    };
    x0 = clampi(fu, W - 1);
    x1 = clampi(fu + 1, W - 1);
    y0 = clampi(fv, H - 1);
    y1 = clampi(fv + 1, H - 1);
  }
  // The fractions come from the unclamped floor. Beyond an edge both taps clamp to the same texel,
  // so the blend returns that texel's colour whatever the fraction.
  const float fx = u - x0f, fy = v - y0f;
  auto px = [&](int64_t cx, int64_t cy) { return &Pix[static_cast<size_t>((cy * W + cx) * 4)]; };
  const float* c00 = px(x0, y0);
  const float* c10 = px(x1, y0);
  const float* c01 = px(x0, y1);
  const float* c11 = px(x1, y1);
  std::array<float, 3> out{};
  for (int c = 0; c < 3; c++) {
    out[c] = (1 - fy) * ((1 - fx) * c00[c] + fx * c10[c]) + fy * ((1 - fx) * c01[c] + fx * c11[c]);
  }
  return out;
}

Backdrop BackdropOf(int64_t w, int64_t h, const Rect& r, float blur) {
  const float s = blur < 0 ? 0.0f : blur;
  Backdrop b;
  // Down doubles while the blur is at least 4 * Down, up to 8: a blur of 3.99 stays at 1, 4 gives
  // 2, 8 gives 4 and 16 or more gives 8.
  b.Down = 1;
  while (b.Down < 8 && s / (2.0f * static_cast<float>(b.Down)) >= 2.0f) b.Down *= 2;
  if (s == 0) {
    b.Sigma = 0;
  } else {
    const float s2 = s * s;
    const double d = static_cast<double>(b.Down);
    // Averaging a square Down pixels wide already blurs with variance Down^2 / 12, so that share
    // is taken off and the rest converted to texels. For blur 4: sqrt(16 - 4/12) / 2 = 1.979. The
    // clamp to zero covers blurs smaller than the averaging itself, such as 0.2.
    const float root = static_cast<float>(std::sqrt(std::max(static_cast<double>(s2) - d * d / 12.0, 0.0)));
    b.Sigma = root / static_cast<float>(b.Down);
  }
  b.Radius = internal::CeilInt64(3.0f * b.Sigma);
  if (b.Radius < 0) b.Radius = 0;
  // In double: an absurd blur saturates Radius, and the product must not overflow.
  const float margin =
      static_cast<float>(static_cast<double>(b.Down) * (static_cast<double>(b.Radius) + 1));
  const IRect area = IRect::Sorted(internal::FloorInt64(r.X - margin), internal::FloorInt64(r.Y - margin),
                                   internal::CeilInt64(r.X + r.W + margin),
                                   internal::CeilInt64(r.Y + r.H + margin));
  b.Area = area.Intersect(IRect::Sorted(0, 0, w, h));
  return b;
}

IRect ImageArea(int64_t w, int64_t h, const Rect& r) {
  float x = r.X, y = r.Y, rw = r.W, rh = r.H;
  if (rw < 0) {
    x += rw;
    rw = -rw;
  }
  if (rh < 0) {
    y += rh;
    rh = -rh;
  }
  // Rounds outwards so that partly covered pixels count: x = 10.5 with width 5 spans 10 to 16.
  const IRect a = IRect::Sorted(internal::FloorInt64(x), internal::FloorInt64(y),
                                internal::CeilInt64(x + rw), internal::CeilInt64(y + rh));
  return a.Intersect(IRect::Sorted(0, 0, w, h));
}

float BlurWeight(int64_t i, float sigma) {
  if (sigma <= 0) return 1;
  const float fi = static_cast<float>(i);
  // The weights are not normalised: the centre is 1, and BlurSpanOf's Total is the sum to set them
  // against.
  const float i2 = fi * fi;
  const float s2 = 2 * sigma * sigma;
  return static_cast<float>(std::exp(-static_cast<double>(i2) / static_cast<double>(s2)));
}

BlurSpan BlurSpanOf(int64_t radius, float sigma, int64_t longest, float faint, std::vector<float>* weights) {
  BlurSpan k;
  k.Radius = std::max<int64_t>(std::min(radius, longest - 1), 0);
  if (weights) weights->resize(static_cast<size_t>(k.Radius + 1));
  // The total is tested before a tap is added, so the tap that passes |faint| is still counted.
  // With sigma 0, radius 2, longest 2 and a large |faint|, each weight is 1: Radius is 1, Tail 1
  // and Total 1 + 2 + 2 = 5.
  for (int64_t i = 0; i <= radius && k.Total <= faint; i++) {
    const float wi = BlurWeight(i, sigma);
    if (i > k.Radius) {
      k.Tail += wi;
    } else if (weights) {
      (*weights)[static_cast<size_t>(i)] = wi;
    }
    k.Total += i == 0 ? wi : 2 * wi;
  }
  k.Faint = k.Total > faint;
  return k;
}

float SDRoundRect(const Rect& r, float x, float y, const Quad& radii) {
  // Used only for its sign, which picks the corner. Radii run top-left, top-right, bottom-right,
  // bottom-left, and a point on a centre line counts as right or bottom.
  const float dx = x - r.X - r.W * 0.5f, dy = y - r.Y - r.H * 0.5f;
  float rad;
  if (dx < 0 && dy < 0) {
    rad = radii[0];
  } else if (dx >= 0 && dy < 0) {
    rad = radii[1];
  } else if (dx >= 0 && dy >= 0) {
    rad = radii[2];
  } else {
    rad = radii[3];
  }
  // Measured from the nearer sides rather than from the centre: from the
  // centre, a shape some ten million pixels across had its edges moved by
  // whole pixels.
  const float qx = (dx < 0 ? r.X - x : x - (r.X + r.W)) + rad;
  const float qy = (dy < 0 ? r.Y - y : y - (r.Y + r.H)) + rad;
  const float mx = std::max(qx, 0.0f), my = std::max(qy, 0.0f);
  // The root measures from the corner arc's centre when the point lies past it on both axes; the
  // min term gives the depth inside. At a corner of radius 10, qx = qy = 10, so the result is
  // sqrt(200) - 10 = 4.14.
  return std::sqrt(mx * mx + my * my) + std::min(std::max(qx, qy), 0.0f) - rad;
}

}  // namespace vesk::scene
