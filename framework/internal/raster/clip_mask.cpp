/*
 * Turns a stack of clip shapes into black pixels whose alpha is the product of the clips'
 * coverages. ClipMask sizes the buffer and offers the stack to linearClipMask, which multiplies
 * one factor per column by one per row. When that refuses, rasterClipMask prepares each shape once
 * and clipMasker::row works out the pixels, on several threads for large areas. Gradients, and on
 * the raster path mask images, enter as an alpha taken from clipMasking. Either path writes every
 * byte of the area, so the buffer's earlier contents do not matter.
 */
#include "framework/internal/raster/clip_mask.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

#include "framework/internal/raster/band.h"
#include "framework/internal/scene/rounding.h"

namespace vesk::raster {

using scene::internal::CeilInt64;
using scene::internal::FloorInt64;

namespace {

inline uint8_t Byte(float c) { return q(c); }

// One clip prepared for row(). The half-open box x0..x1, y0..y1 bounds the device pixels it may
// touch; |valid| is false when its transform has no inverse, which empties the whole mask.
struct maskClip {
  shape sh;
  Affine transform;
  Affine inverse;
  bool valid = true;
  clipMasking mask;
  bool masked = false;
  int64_t x0 = 0, x1 = 0, y0 = 0, y1 = 0;
};

// Shared by all workers of a run. The fields are filled before the first row() and only read from
// then on, and row r writes only its own 4 * w bytes, so rows need no lock and no order.
struct clipMasker {
  scene::Image* dst = nullptr;
  scene::IRect area;
  std::vector<maskClip> clips;
  bool transformed = false;

  void row(int64_t r) {
    const int64_t w = area.Dx();
    const int64_t Y = area.Min.Y + r;
    uint8_t* bytes = dst->Pix.data() + 4 * w * r;
    int64_t lo = area.Min.X, hi = area.Max.X, s0 = lo, s1 = hi;
    for (const maskClip& c : clips) {
      // The mask is an intersection, so one clip that misses this row clears all of it. An empty
      // stack leaves s0..s1 at the full width and the row comes out opaque.
      if (!c.valid || Y < c.y0 || Y >= c.y1) {
        std::memset(bytes, 0, static_cast<size_t>(4 * w));
        return;
      }
      lo = std::max(lo, c.x0);
      hi = std::min(hi, c.x1);
      // Only plain clips narrow s0..s1, the columns they all cover fully. Transformed or masked
      // clips are evaluated pixel by pixel.
      if (!c.transform.Set && !c.masked) {
        const auto sp = c.sh.solidSpan(static_cast<float>(Y), static_cast<float>(Y + 1));
        s0 = std::max(s0, sp.first);
        s1 = std::min(s1, sp.second);
      }
    }
    if (lo >= hi) {
      std::memset(bytes, 0, static_cast<size_t>(4 * w));
      return;
    }
    std::memset(bytes, 0, static_cast<size_t>(4 * (lo - area.Min.X)));
    std::memset(bytes + 4 * (hi - area.Min.X), 0, static_cast<size_t>(4 * (area.Max.X - hi)));
    for (int64_t x = lo; x < hi; x++) {
      uint8_t* p = bytes + 4 * (x - area.Min.X);
      if (x >= s0 && x < s1 && !transformed) {
        for (int64_t k = x; k < s1; k++) {
          uint8_t* pk = bytes + 4 * (k - area.Min.X);
          pk[0] = pk[1] = pk[2] = 0;
          pk[3] = 255;
        }
        // The loop's own x++ then resumes at s1.
        x = s1 - 1;
        continue;
      }
      float c = 1;
      const float cx = x + 0.5f, cy = Y + 0.5f;
      for (const maskClip& k : clips) {
        // Within s0..s1 a plain clip would contribute a factor of 1, so it is skipped; outside, it
        // may have an edge here.
        if (k.transform.Set || k.masked || x < s0 || x >= s1) {
          c *= transformedCoverage(k.sh, k.transform, k.inverse, cx, cy);
        }
        if (k.masked && c > 0) c *= k.mask.atFrame(k.transform, k.inverse, k.valid, cx, cy);
        // The negated test also stops on a NaN product, which is then stored as 0.
        if (!(c > 0)) break;
      }
      p[0] = p[1] = p[2] = 0;
      p[3] = c > 0 ? Byte(c) : 0;
    }
  }
};

// A clip on the separable path. |rect| stays in the clip's own coordinates and x, y hold its
// translation; |masked| means a gradient here, since mask images are refused beforehand.
struct linearClip {
  scene::Rect rect;
  float x = 0, y = 0;
  clipMasking mask;
  bool masked = false;
  bool horizontal = false;
  bool moved = false;
};

}  // namespace

// Collects what scales a clip's coverage: its paint, set up as a fill of its rectangle, and its
// mask image stretched over that rectangle. A null or zero-sized image is left out, and at() then
// returns the paint's alpha alone.
clipMasking newClipMasking(const scene::ClipShape& s) {
  clipMasking m;
  if (s.Paint != scene::kPaintSolid) {
    scene::Op op;
    op.Kind = scene::kOpFill;
    op.Rect = s.Rect;
    op.Paint = s.Paint;
    op.Gradient = s.Gradient;
    op.Color = s.Color;
    op.Color2 = s.Color2;
    if (scene::HasColorStops(s.Paint)) op.Stops = {0, static_cast<int32_t>(s.Stops.size())};
    m.paint = newPainter(op, s.Stops, 1);
    m.painted = true;
  }
  if (s.Mask && s.Mask->W > 0 && s.Mask->H > 0) {
    m.img = s.Mask;
    m.src = s.MaskSrc;
    m.dst = s.Rect;
  }
  return m;
}

float clipMasking::at(float u, float v) const {
  float a = 1;
  if (painted && paint.paint != scene::kPaintSolid) a = paint.at(u, v)[3];
  if (!img) return a;
  if (!(dst.W > 0) || !(dst.H > 0)) return 0;
  if (u < dst.X || v < dst.Y || u >= dst.X + dst.W || v >= dst.Y + dst.H) return 0;
  // A negative source size mirrors the image, while the sampling window needs its low corner. With
  // src.X 2, src.W -2 and a dst 20 wide from 0, u = 2.5 samples at 2.5 * -2 / 20 + 2 = 1.75 in the
  // window 0..2.
  const float wx = src.W < 0 ? src.X + src.W : src.X;
  const float wy = src.H < 0 ? src.Y + src.H : src.Y;
  return a * sample(*img, (u - dst.X) * src.W / dst.W + src.X, (v - dst.Y) * src.H / dst.H + src.Y,
                    wx, wy, std::fabs(src.W), std::fabs(src.H))[3];
}

float clipMasking::atFrame(const Affine& t, const Affine& inverse, bool valid, float x,
                           float y) const {
  if (!t.Set) return at(x, y);
  if (!valid) return 0;
  const scene::PointF p = inverse.Point(x, y);
  // The inverse yields a position even for points behind the perspective's horizon, so the sign of
  // w has to drop them.
  if (HasPerspective(t) && PerspectiveW(t, p.X, p.Y) <= 0) return 0;
  return at(p.X, p.Y);
}

// Overlap, from 0 to 1, of the pixel centred at |p| with the clip along one axis. For a moved clip
// a partial overlap becomes a count of four samples: with start 2.3, offset 0 and p 2.5 the
// overlap is 0.7, the samples are 2.125, 2.375, 2.625 and 2.875, and the three inside give 0.75.
float linearClipCoverage(bool moved, float p, float start, float size, float offset) {
  const float f = p - offset - 0.5f, e = p - offset + 0.5f;
  const float cov = std::max(0.0f, std::min(e, start + size) - std::max(f, start));
  if (moved && cov != 0 && (f < start || start + size < e)) {
    // Each sample is tested against the two sides, not by its distance from the
    // middle: for a clip some ten million pixels across that distance holds no
    // fraction of a pixel, and samples just outside an edge counted as inside.
    int n = 0;
    for (int i = 0; i < 4; i++) {
      const float s = p - offset - 0.5f + (i + 0.5f) * 0.25f;
      if (s >= start && s <= start + size) n++;
    }
    return 0.25f * n;
  }
  return cov;
}

// Every refusal comes before the first write, so the caller can pass the same image on to
// rasterClipMask. |image.Pix| must already hold 4 * w * h bytes.
bool linearClipMask(scene::Image& image, std::span<const scene::ClipShape> shapes,
                    scene::IPoint min, scene::IPoint max) {
  if (min.X >= max.X || min.Y >= max.Y) return false;
  bool anyPainted = false;
  for (const scene::ClipShape& s : shapes) {
    const Affine& t = s.Transform;
    if (t.Set && !(t.A == 1 && t.D == 1 && t.B == 0 && t.C == 0 && t.G == 0 && t.H == 0)) return false;
    if (s.Radii[0] != 0 || s.Radii[1] != 0 || s.Radii[2] != 0 || s.Radii[3] != 0) return false;
    if (s.Mask || !(s.Rect.W > 0) || !(s.Rect.H > 0)) return false;
    if (!(s.Paint == scene::kPaintSolid || s.Paint == scene::kPaintLinear || s.Paint == scene::kPaintLinearOklab ||
          s.Paint == scene::kPaintStops || s.Paint == scene::kPaintStopsOklab))
      return false;
    if (s.Paint != scene::kPaintSolid) {
      anyPainted = true;
      // A gradient that changes along both axes does not split into a column factor times a row
      // factor.
      if (s.Gradient[0] != s.Gradient[2] && s.Gradient[1] != s.Gradient[3]) return false;
    }
  }
  if (!anyPainted) return false;
  const int64_t w = max.X - min.X, h = max.Y - min.Y;
  std::vector<linearClip> lc;
  lc.reserve(shapes.size());
  int64_t lo = min.X, hi = max.X;
  bool anyHorizontal = false;
  for (const scene::ClipShape& s : shapes) {
    linearClip c;
    c.rect = s.Rect;
    if (s.Transform.Set) {
      c.x = s.Transform.X;
      c.y = s.Transform.Y;
    }
    c.mask = newClipMasking(s);
    c.masked = s.Paint != scene::kPaintSolid;
    c.horizontal = s.Gradient[0] != s.Gradient[2];
    c.moved = s.Transform.Set;
    // lo..hi shrinks to the columns wholly inside every clip: a left edge at 2.25 and a width of
    // 12 give 3..14.
    lo = std::max(lo, CeilInt64(s.Rect.X + c.x));
    hi = std::min(hi, FloorInt64(s.Rect.X + s.Rect.W + c.x));
    anyHorizontal = anyHorizontal || (c.masked && c.horizontal);
    lc.push_back(std::move(c));
  }
  std::vector<float> col(static_cast<size_t>(w));
  for (int64_t j = 0; j < w; j++) {
    const float p = min.X + j + 0.5f;
    float v = 1;
    for (const linearClip& c : lc) {
      v *= linearClipCoverage(c.moved, p, c.rect.X, c.rect.W, c.x);
      if (c.masked && c.horizontal) v *= c.mask.at(p - c.x, 0);
    }
    col[j] = v;
  }
  const int64_t s0 = std::clamp<int64_t>(lo - min.X, 0, w);
  const int64_t s1 = std::clamp<int64_t>(hi - min.X, s0, w);
  // No product of coverages and alphas is -1, so the first row never takes the copy branch, which
  // reads the row above.
  float prev = -1;
  const size_t rowBytes = static_cast<size_t>(4 * w);
  for (int64_t j = 0; j < h; j++) {
    const float qy = min.Y + j + 0.5f;
    float g = 1;
    for (const linearClip& c : lc) {
      g *= linearClipCoverage(c.moved, qy, c.rect.Y, c.rect.H, c.y);
      if (c.masked && !c.horizontal) g *= c.mask.at(0, qy - c.y);
    }
    uint8_t* rowp = image.Pix.data() + rowBytes * j;
    if (g == prev) {
      std::memcpy(rowp, rowp - rowBytes, rowBytes);
    } else if (g == 0) {
      std::memset(rowp, 0, rowBytes);
    } else {
      const uint8_t full = Byte(g);
      for (int64_t k = 0; k < w; k++) {
        uint8_t* p = rowp + 4 * k;
        p[0] = p[1] = p[2] = 0;
        // Without a horizontal gradient col[k] is 1 across s0..s1, so the byte rounded once for
        // the row serves there.
        p[3] = (anyHorizontal || k < s0 || k >= s1) ? Byte(col[k] * g) : full;
      }
    }
    prev = g;
  }
  return true;
}

int64_t rasterClipMask(scene::Image& image, std::span<const scene::ClipShape> shapes,
                       scene::IPoint min, scene::IPoint max) {
  clipMasker m;
  m.dst = &image;
  m.area = scene::IRect{min, max};
  for (const scene::ClipShape& s : shapes) {
    maskClip c;
    c.sh = newShape(s.Rect, SignedRadii(s.Rect, s.Radii, s.Continuous));
    c.transform = s.Transform;
    const auto inv = s.Transform.Inverse();
    c.valid = inv.has_value();
    c.inverse = inv.value_or(Affine{});
    c.mask = newClipMasking(s);
    c.masked = s.Paint != scene::kPaintSolid || s.Mask != nullptr;
    if (HasPerspective(s.Transform)) {
      // No box is worked out under perspective; these limits leave every pixel to the coverage
      // test.
      c.x0 = c.y0 = INT64_MIN;
      c.x1 = c.y1 = INT64_MAX;
    } else {
      // Sides are used rather than an origin and a size: for a clip from 31 - 1e9 to 31, a float
      // left edge plus the width gives 0 and loses the near end.
      const scene::Affine::Sides b = s.Transform.SidesOf(s.Rect);
      c.x0 = FloorInt64(b.L) - 3;
      c.x1 = CeilInt64(b.R) + 3;
      c.y0 = FloorInt64(b.T) - 3;
      c.y1 = CeilInt64(b.B) + 3;
    }
    // A single transformed or masked clip turns off the opaque run in row() for the whole stack.
    m.transformed = m.transformed || s.Transform.Set || c.masked;
    m.clips.push_back(std::move(c));
  }
  const int64_t w = max.X - min.X, h = max.Y - min.Y;
  if (w <= 0 || h <= 0) return 0;
  // One worker per 131072 pixels, up to 8: 1000 x 600 allows 600000 / 131072 = 4, and areas below
  // 262144 pixels stay on this thread.
  const int64_t workers =
      std::max<int64_t>(1, std::min<int64_t>({UsableProcessors(), (w * h) / 131072, 8}));
  if (workers > 1) {
    team t;
    t.do_ = [&m](int64_t, int64_t r) { m.row(r); };
    t.run(workers, h);
    return t.lastMembers();
  }
  for (int64_t r = 0; r < h; r++) m.row(r);
  return 1;
}

std::shared_ptr<scene::Image> ClipMask(std::shared_ptr<scene::Image> image,
                                       std::span<const scene::ClipShape> shapes, scene::IPoint min,
                                       scene::IPoint max) {
  const int64_t w = std::max<int64_t>(0, max.X - min.X), h = std::max<int64_t>(0, max.Y - min.Y);
  const size_t n = static_cast<size_t>(4 * w * h);
  if (!image) {
    image = std::make_shared<scene::Image>();
    image->W = w;
    image->H = h;
    image->Pix.assign(n, 0);
  } else if (image->W != w || image->H != h) {
    image->W = w;
    image->H = h;
    // resize() does not give memory back, so a buffer that would be less than a quarter used is
    // replaced. At a capacity of 1600 bytes, 400 are kept in place and 396 get a fresh vector.
    if (image->Pix.capacity() < n || n < image->Pix.capacity() / 4) {
      std::vector<uint8_t> fresh(n);
      image->Pix.swap(fresh);
    } else {
      image->Pix.resize(n);
    }
    image->BumpVersion();
  } else if (image->Pix.size() != n) {
    image->Pix.assign(n, 0);  // Someone cut the buffer; make it whole again.
  }
  if (!linearClipMask(*image, shapes, min, max)) rasterClipMask(*image, shapes, min, max);
  image->BumpVersion();
  return image;
}

}  // namespace vesk::raster
