// Clip masks: shapes the shaders cannot evaluate are rendered on the CPU into
// alpha images kept in slots across frames, and gradient clips over plain
// rectangles become one-pixel strips stretched over the clip.
#include <algorithm>
#include <cmath>

#include "framework/internal/gpu/gpu.h"
#include "framework/internal/raster/clip_mask.h"

namespace vesk::gpu {

namespace {

// Largest move per axis, in pixels, that shiftedShapes accepts. An infinite difference passes
// Whole, so this bound is what stops it before the cast to int64_t.
constexpr double kMaxShift = 1048576;

bool Whole(double v) { return std::floor(v) == v; }

// clipTexture leaves such shapes out of the mask. The right and bottom edges are summed in double,
// so float rounding cannot make a fractional edge look whole.
bool PlainPixelRect(const scene::ClipShape& s) {
  if (s.Transform.Set || s.Paint != 0 || s.Mask != nullptr) return false;
  for (float r : s.Radii) {
    if (r != 0) return false;
  }
  const double x = s.Rect.X, y = s.Rect.Y;
  return Whole(x) && Whole(y) && Whole(x + s.Rect.W) && Whole(y + s.Rect.H);
}

scene::IRect Ordered(const Scissor& s) {
  return scene::IRect::Sorted(s.Left, s.Top, s.Right, s.Bottom);
}

scene::IRect Moved(const scene::IRect& r, int64_t dx, int64_t dy) {
  return scene::IRect::Of(r.Min.X + dx, r.Min.Y + dy, r.Max.X + dx, r.Max.Y + dy);
}

}  // namespace

// Tells whether a mask drawn for |old| also fits |now| after a whole-pixel move, and by how much.
// Equal lists match at {0, 0} even when rotated or painted; otherwise the first shape sets the
// offset and the others must have moved by exactly that. {1, 2, 30, 40} against {1, 12, 30, 40}
// gives {0, 10}. Empty lists do not match.
shift shiftedShapes(std::span<const scene::ClipShape> old, std::span<const scene::ClipShape> now) {
  if (old.size() != now.size() || old.empty()) return {};
  bool same = true;
  for (size_t i = 0; i < old.size() && same; i++) same = now[i].Same(old[i]);
  if (same) return {0, 0, true};
  const double dx = double{now[0].Rect.X} - old[0].Rect.X;
  const double dy = double{now[0].Rect.Y} - old[0].Rect.Y;
  if (!Whole(dx) || !Whole(dy) || !(std::fabs(dx) <= kMaxShift) || !(std::fabs(dy) <= kMaxShift)) {
    return {};
  }
  for (size_t i = 0; i < old.size(); i++) {
    const scene::ClipShape& o = old[i];
    const scene::ClipShape& n = now[i];
    if (o.Transform.Set || n.Transform.Set || o.Paint != 0 || n.Paint != 0 || o.Mask != nullptr ||
        n.Mask != nullptr || o.Radii != n.Radii || o.Continuous != n.Continuous ||
        o.Rect.W != n.Rect.W || o.Rect.H != n.Rect.H || double{n.Rect.X} != o.Rect.X + dx ||
        double{n.Rect.Y} != o.Rect.Y + dy) {
      return {};
    }
  }
  return {static_cast<int64_t>(dx), static_cast<int64_t>(dy), true};
}

// Intersects the shapes' bounds and rounds outward: {10.5, 20.2, 30, 40} becomes 10..41 by 20..61.
// Covering the shapes rather than just the scissor lets a later frame that shows another part of
// them use the same mask.
scene::IRect naturalMaskArea(std::span<const scene::ClipShape> shapes, const Scissor& sc,
                             const Scissor& frame) {
  const scene::IRect fallback = Ordered(sc);
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  for (size_t i = 0; i < shapes.size(); i++) {
    const scene::ClipShape& s = shapes[i];
    if (s.Transform.Set && s.Transform.HasPerspective()) return fallback;
    const scene::Rect b = s.Transform.Set ? s.Transform.Bounds(s.Rect) : s.Rect;
    const double l = b.X, t = b.Y, r = double{b.X} + b.W, bt = double{b.Y} + b.H;
    if (i == 0) {
      x0 = l, y0 = t, x1 = r, y1 = bt;
    } else {
      x0 = std::max(x0, l), y0 = std::max(y0, t), x1 = std::min(x1, r), y1 = std::min(y1, bt);
    }
  }
  // NaN bounds fail these tests too.
  if (shapes.empty() || !(x1 - x0 > 0) || !(y1 - y0 > 0)) return fallback;
  const scene::IRect box = scene::IRect::Of(internal::Floor32(x0), internal::Floor32(y0),
                                            internal::Ceil32(x1), internal::Ceil32(y1));
  if (box.Dx() <= 0 || box.Dy() <= 0 || box.Dx() > int64_t{frame.Right} - frame.Left ||
      box.Dy() > int64_t{frame.Bottom} - frame.Top) {
    return fallback;
  }
  if (!fallback.Empty() && !box.Contains(fallback)) return fallback;
  return box;
}

// Picks an area that contains |area| and keeps the old image's size where it can. A side that is
// too short doubles, limited by the frame but not below the need: for 70 x 40 and a 60 x 60 image
// the result is 120 x 60. An image with more than four times the needed pixels is not kept to its
// size.
scene::IRect maskArea(const scene::IRect& area, const scene::Image* image, const Scissor& frame) {
  if (image == nullptr || image->W <= 0 || image->H <= 0) return area;
  const int64_t iw = image->W, ih = image->H;
  const int64_t aw = area.Dx(), ah = area.Dy();
  if (aw <= 0 || ah <= 0 || 4 * aw * ah < iw * ih) return area;
  const int64_t fw = int64_t{frame.Right} - frame.Left, fh = int64_t{frame.Bottom} - frame.Top;
  int64_t w = iw, h = ih;
  if (iw < aw) w = std::max(aw, std::min(fw, 2 * iw));
  if (ih < ah) h = std::max(ah, std::min(fh, 2 * ih));
  // Slides the rectangle back from the frame's right edge; the outer max then keeps area.Max.X
  // covered. With area 980..1000, w = 30 and a frame ending at 1000, x is 970.
  const int64_t x = std::max(std::min(area.Min.X, int64_t{frame.Right} - w), area.Max.X - w);
  const int64_t y = std::max(std::min(area.Min.Y, int64_t{frame.Bottom} - h), area.Max.Y - h);
  return scene::IRect::Of(x, y, x + w, y + h);
}

uint64_t Builder::clipTexture(clip& c, std::span<const scene::ClipShape> shapes) {
  if (c.maskTexture != 0) return c.maskTexture;
  maskShapes.clear();
  for (const scene::ClipShape& s : shapes) {
    if (!PlainPixelRect(s)) maskShapes.push_back(s);
  }
  if (maskShapes.empty()) maskShapes.assign(shapes.begin(), shapes.end());
  const std::span<const scene::ClipShape> want(maskShapes);
  const scene::IRect sc = Ordered(c.scissor);

  clipMaskSlot* slot = nullptr;
  clipMaskSlot* candidate = nullptr;
  int64_t dx = 0, dy = 0;
  for (clipMaskSlot& m : maskSlots) {
    const shift sh = shiftedShapes(m.shapes, want);
    if (sh.ok) {
      // The scissor is moved back to where the slot was drawn. Matching shapes are not enough if
      // the mask lacks pixels that are now visible.
      const scene::IRect back = Moved(sc, -sh.dx, -sh.dy);
      if (back.Empty() || m.area.Contains(back)) {
        slot = &m;
        dx = sh.dx;
        dy = sh.dy;
        break;
      }
    }
    // A slot already used in this frame has m.frame == frame, so it cannot be picked for
    // overwriting while an earlier clip still relies on its pixels.
    if (candidate == nullptr && m.frame + 1 == frame && m.slot == c.maskSlot) candidate = &m;
  }
  if (slot == nullptr) {
    slot = candidate != nullptr ? candidate : &maskSlots.emplace_back();
    const Scissor& fr = stack.empty() ? c.scissor : stack.front().scissor;
    const scene::IRect natural = naturalMaskArea(want, c.scissor, fr);
    slot->area = maskArea(natural, slot->image.get(), fr);
    slot->image = raster::ClipMask(std::move(slot->image), want, slot->area.Min, slot->area.Max);
    slot->stops.clear();
    for (const scene::ClipShape& s : want) slot->stops.insert(slot->stops.end(), s.Stops.begin(), s.Stops.end());
    slot->shapes.assign(want.begin(), want.end());
    size_t at = 0;
    // The spans are pointed at slot->stops only once it is complete, since an insert can move its
    // storage.
    for (scene::ClipShape& s : slot->shapes) {
      const size_t n = s.Stops.size();
      s.Stops = n == 0 ? std::span<const scene::Stop>{}
                       : std::span<const scene::Stop>(slot->stops.data() + at, n);
      at += n;
    }
  }
  slot->frame = frame;
  slot->slot = c.maskSlot;
  // The slot keeps the position it was rendered at, so later offsets are measured from there and
  // do not add up.
  c.maskArea = Moved(slot->area, dx, dy);
  c.maskTexture = imageTexture && slot->image != nullptr ? imageTexture(*slot->image) : 0;
  return c.maskTexture;
}

// Sorts the slots newest first and spends the budget on the idle ones. The first that overspends
// goes together with all older ones; slots of the current frame neither count nor go. Five idle
// slots of 8 MiB against 32 MiB leave four.
void Builder::dropIdleMasks(int64_t budget) {
  std::sort(maskSlots.begin(), maskSlots.end(),
            [](const clipMaskSlot& a, const clipMaskSlot& b) { return a.frame > b.frame; });
  for (size_t i = 0; i < maskSlots.size(); i++) {
    const clipMaskSlot& m = maskSlots[i];
    if (m.frame == frame) continue;
    if (m.image != nullptr) budget -= static_cast<int64_t>(m.image->Pix.capacity());
    if (budget < 0) {
      maskSlots.erase(maskSlots.begin() + static_cast<ptrdiff_t>(i), maskSlots.end());
      return;
    }
  }
}

bool Builder::prepareLinearClip(Instance& in, const scene::Affine& t, clip& c) {
  float tx = 0, ty = 0;
  if (t.Set) {
    const double x = c.rect.X, y = c.rect.Y;
    if (!t.IsTranslation() || !Whole(x) || !Whole(y) || !Whole(x + c.rect.W) ||
        !Whole(y + c.rect.H)) {
      return false;
    }
    tx = t.X;
    ty = t.Y;
  }
  if (!c.gradientTried) {
    c.gradientTried = true;
    linearClipTexture(c);
  }
  if (c.gradientTexture == 0) return false;
  preparedMask = c.gradientTexture;
  // Clip is in the op's own coordinates and ClipRadii in the frame's: under a translation by (5,
  // 7) a clip at (100, 50) is stored as (95, 43).
  in.Clip = {c.rect.X - tx, c.rect.Y - ty, c.rect.W, c.rect.H};
  in.ClipRadii = c.gradientArea;
  in.Transform1[3] = 2;
  return true;
}

void Builder::linearClipTexture(clip& c) {
  const scene::ClipShape& sh = c.shape;
  const std::array<float, 4>& g = sh.Gradient;
  const bool linear = sh.Paint == 1 || sh.Paint == 2 || sh.Paint == 4 || sh.Paint == 5;
  if (!c.masks || sh.Transform.Set || sh.Mask != nullptr || !linear || !(g[0] == g[2] || g[1] == g[3])) {
    return;
  }
  for (float r : c.radii) {
    if (r != 0) return;
  }
  const Scissor& sc = c.scissor;
  const float sx = static_cast<float>(sc.Left), sy = static_cast<float>(sc.Top);
  const float sw = static_cast<float>(int64_t{sc.Right} - sc.Left);
  const float shh = static_cast<float>(int64_t{sc.Bottom} - sc.Top);
  // The strip holds this clip's gradient alone, so each clip beneath it must be opaque over the
  // whole scissor, or its shape would be lost.
  for (size_t i = 0; i + 1 < stack.size(); i++) {
    const clip& below = stack[i];
    if (&below == &c) break;
    if (below.moved || below.masks || !clipOpaqueWithin(below, sx, sy, sw, shh)) return;
  }
  clip strip;
  strip.scissor = sc;
  // Numbers from 0 up map to -2 and below, so a strip and the full mask of the same clip do not
  // compete for one slot.
  strip.maskSlot = -c.maskSlot - 2;
  std::array<scene::ClipShape, 1> one{sh};
  scene::ClipShape& s = one[0];
  const bool horizontal = g[0] != g[2];
  if (horizontal) {
    // With the cross axis zeroed, a clip that moves only vertically yields the same strip and can
    // find last frame's mask.
    strip.scissor.Top = 0;
    strip.scissor.Bottom = 1;
    s.Rect = {sx, 0, sw, 1};
    s.Gradient[1] = 0;
    s.Gradient[3] = 0;
  } else {
    strip.scissor.Left = 0;
    strip.scissor.Right = 1;
    s.Rect = {0, sy, 1, shh};
    s.Gradient[0] = 0;
    s.Gradient[2] = 0;
  }
  c.gradientTexture = clipTexture(strip, one);
  if (c.gradientTexture == 0) return;
  // Along the gradient the extent comes from the mask, which can be longer than the scissor when
  // an old image's size was kept. Across it, the strip is stretched to the scissor.
  const scene::IRect& a = strip.maskArea;
  c.gradientArea = {static_cast<float>(a.Min.X), static_cast<float>(a.Min.Y),
                    static_cast<float>(a.Dx()), static_cast<float>(a.Dy())};
  if (horizontal) {
    c.gradientArea[1] = sy;
    c.gradientArea[3] = shh;
  } else {
    c.gradientArea[0] = sx;
    c.gradientArea[2] = sw;
  }
}

}  // namespace vesk::gpu
