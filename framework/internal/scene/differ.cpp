#include "framework/internal/scene/differ.h"

#include <algorithm>
#include <cmath>

#include "framework/internal/scene/compare.h"
#include "framework/internal/scene/rounding.h"

namespace vesk::scene {
namespace {

using internal::ValidRange;

constexpr int64_t kNear = 8;         // Damage this close to an entry joins it.
constexpr size_t kMaxDamage = 8;     // More entries collapse into their bounds.

// The far sides from the mapped corners: see SidesOf.
IRect Grow(const Affine& t, const Rect& rect, float r) {
  const Affine::Sides b = t.SidesOf(rect);
  return IRect::Sorted(internal::FloorInt64(b.L - r), internal::FloorInt64(b.T - r),
                       internal::CeilInt64(b.R + r), internal::CeilInt64(b.B + r));
}

bool SameText(const TextParams& a, const TextParams& b) {
  for (int i = 0; i < 4; i++) {
    if (!(a.GammaRatios[i] == b.GammaRatios[i])) return false;
  }
  return a.Contrast == b.Contrast && a.SubpixelContrast == b.SubpixelContrast;
}

// The atlas rectangle of a glyph, in wide integers.
IRect GlyphRect(const Glyph& g) {
  return IRect::Of(g.U, g.V, static_cast<int64_t>(g.U) + g.UW, static_cast<int64_t>(g.V) + g.VH);
}

// Subpixel glyphs live in the colour atlas as colour glyphs do.
bool InColorAtlas(const Glyph& g) { return g.Colored || g.Subpixel; }

bool Touched(const Glyph& g, std::span<const IRect> mask, std::span<const IRect> color) {
  const IRect r = GlyphRect(g);
  for (const IRect& c : InColorAtlas(g) ? color : mask) {
    if (c.Overlaps(r)) return true;
  }
  return false;
}

bool AnyTouched(std::span<const Glyph> gs, std::span<const IRect> mask, std::span<const IRect> color) {
  for (const Glyph& g : gs) {
    if (Touched(g, mask, color)) return true;
  }
  return false;
}

}  // namespace

void Differ::addRect(std::vector<IRect>& list, const IRect& r) {
  if (r.Empty()) return;
  for (IRect& e : list) {
    if (e.Inset(-kNear).Overlaps(r)) {
      e = e.Union(r);
      return;
    }
  }
  list.push_back(r);
  if (list.size() > kMaxDamage) {
    IRect u;
    for (const IRect& e : list) u = u.Union(e);
    list.assign(1, u);
  }
}

DiffResult Differ::Diff(const Scene& s) {
  diffs_++;
  const int64_t ops = static_cast<int64_t>(s.Ops.size());
  const bool same_frame = s.Frame != 0 && s.Frame == frame_ && ops == count_;
  keptMode_ = valid_ && s.Frame != 0 && ((s.KeptFrom != 0 && s.KeptFrom == frame_) || same_frame) &&
              static_cast<int64_t>(raw_.size()) == count_;
  if (keptMode_) {
    from_.resize(static_cast<size_t>(ops));
    if (same_frame) {
      for (int64_t i = 0; i < ops; i++) from_[static_cast<size_t>(i)] = static_cast<int32_t>(i);
    } else {
      mapKept(s);
    }
  }
  opBounds(s);
  pre_ = suf_ = n_ = 0;
  m_ = ops;
  kept_.clear();
  damage_.clear();
  compared_ = false;

  if (!valid_ || s.Width != w_ || s.Height != h_ || s.Clear != clear_ || !SameText(s.Text, text_)) {
    keptMode_ = false;
    return {};
  }
  bool undetermined = false;
  auto changes = [&](const std::shared_ptr<Atlas>& now, const atlasMark& then, std::vector<IRect>& out) {
    out.clear();
    if (!now && !then.atlas) return;
    if (!now || now != then.atlas) {
      undetermined = true;
      return;
    }
    AtlasChanges c = now->Changes(then.gen, then.version);
    if (c.all) {
      undetermined = true;
      return;
    }
    out = std::move(c.rects);
  };
  changes(s.MaskAtlas, mask_, mask_changes_);
  changes(s.ColorAtlas, color_, color_changes_);
  if (undetermined) {
    keptMode_ = false;
    return {};
  }
  if (keptMode_) {
    diffKept(s, mask_changes_, color_changes_);
    return {damage_, true};
  }
  if (!stored_) return {};

  n_ = count_;
  compared_ = true;
  const int64_t n = n_, m = m_;
  while (pre_ < n && pre_ < m && same(pre_, s, pre_, mask_changes_, color_changes_)) pre_++;
  while (suf_ < n - pre_ && suf_ < m - pre_ &&
         same(n - 1 - suf_, s, m - 1 - suf_, mask_changes_, color_changes_)) {
    suf_++;
  }
  // An op equal in every field, bounds included, is still drawn differently
  // when it moved into a clip or out of one that is more than its rectangle
  // (rounded, turned, masked or painted): it must be under the counterpart of
  // the push it was under before. A push that changed itself is redrawn over
  // all it holds, so what lies in it needs no more. The prefix has the same
  // pushes and pops at the same places, so its ops are under the same clips.
  auto under_same = [&](int64_t was, int64_t is, int64_t shift, auto&& push_redrawn) {
    const int32_t a = under_[static_cast<size_t>(was)], b = under2_[static_cast<size_t>(is)];
    if (b < 0) return a < 0;
    if (b < pre_) return a == b;
    return push_redrawn(b) || a == b + shift;
  };
  if (n == m) {
    // Every op keeps its index, so the matched tail is answered in kept_ too,
    // op by op in order: a push's answer is known before the ops it holds.
    const int64_t tail = n - suf_;
    suf_ = 0;
    for (int64_t j = pre_; j < n; j++) {
      const bool eq = (j >= tail || same(j, s, j, mask_changes_, color_changes_)) &&
                      under_same(j, j, 0, [&](int64_t b) { return !kept_[static_cast<size_t>(b - pre_)]; });
      kept_.push_back(eq);
      if (!eq) {
        addRect(damage_, bounds_[static_cast<size_t>(j)]);
        addRect(damage_, next_[static_cast<size_t>(j)]);
      }
    }
  } else {
    // The changed middle is redrawn whole; a tail op under another clip than
    // before ends the tail after it.
    for (int64_t j = m - suf_; j < m; j++) {
      const int64_t tail = m - suf_;
      if (!under_same(j + n - m, j, n - m, [&](int64_t b) { return b < tail; })) suf_ = m - 1 - j;
    }
    for (int64_t j = pre_; j < n - suf_; j++) addRect(damage_, bounds_[static_cast<size_t>(j)]);
    for (int64_t j = pre_; j < m - suf_; j++) addRect(damage_, next_[static_cast<size_t>(j)]);
  }
  return {damage_, true};
}

UnchangedResult Differ::Unchanged(int64_t i) const {
  if (i < 0) return {};
  if (keptMode_) {
    if (i < static_cast<int64_t>(from_.size()) && from_[static_cast<size_t>(i)] >= 0 &&
        i < static_cast<int64_t>(unchanged_.size())) {
      return {from_[static_cast<size_t>(i)], unchanged_[static_cast<size_t>(i)] != 0};
    }
    return {};
  }
  if (i < pre_) return {i, true};
  if (m_ - suf_ <= i && i < m_) return {i + n_ - m_, true};
  if (m_ == n_ && i < m_ && i >= pre_ && i - pre_ < static_cast<int64_t>(kept_.size())) {
    return {i, kept_[static_cast<size_t>(i - pre_)] != 0};
  }
  return {};
}

int64_t Differ::Previous(int64_t i) const {
  if (i < 0) return -1;
  if (keptMode_) {
    if (i < static_cast<int64_t>(from_.size()) && from_[static_cast<size_t>(i)] >= 0) {
      return from_[static_cast<size_t>(i)];
    }
    return -1;
  }
  if (i < pre_) return i;
  if (m_ - suf_ <= i && i < m_) return i + n_ - m_;
  if (m_ == n_ && i < m_) return i;
  return -1;
}

void Differ::mapKept(const Scene& s) {
  std::fill(from_.begin(), from_.end(), -1);
  const int64_t ops = static_cast<int64_t>(s.Ops.size());
  int64_t end_new = 0, end_old = 0;
  for (const KeptRun& r : s.Kept) {
    // 64-bit sums: a run near the 32-bit limit must not wrap into validity.
    const int64_t at_end = static_cast<int64_t>(r.At) + r.N;
    const int64_t from_end = static_cast<int64_t>(r.From) + r.N;
    if (r.N < 1 || r.At < end_new || r.From < end_old || at_end > ops || from_end > count_) continue;
    for (int32_t k = 0; k < r.N; k++) from_[static_cast<size_t>(r.At + k)] = r.From + k;
    end_new = at_end;
    end_old = from_end;
  }
}

IRect Differ::glyphBounds(std::span<const Glyph> glyphs, const Affine& t) const {
  IRect out;
  float x0 = 3.4028235e38f, y0 = 3.4028235e38f, x1 = -3.4028235e38f, y1 = -3.4028235e38f;
  for (const Glyph& g : glyphs) {
    // The texel size first: a NaN quad size must not hide the texels drawn.
    const float w = std::max(static_cast<float>(g.UW), g.W);
    const float h = std::max(static_cast<float>(g.VH), g.H);
    if (g.Transform.Set || t.Set) {
      // A transformed glyph is drawn from its rounded position, up to half a
      // unit away, which the transform may scale past the reach: the box
      // holds both positions.
      const float rx = std::round(g.X), ry = std::round(g.Y);
      const float bx = std::min(g.X, rx), by = std::min(g.Y, ry);
      const Rect box{bx, by, std::max(g.X, rx) + w - bx, std::max(g.Y, ry) + h - by};
      // Each glyph by itself: a box around glyphs far apart, mapped as one,
      // would lose its near end to the rounding of its far one.
      const Affine gt = g.Transform.Set ? t.Mul(g.Transform) : t;
      out = out.Union(Grow(gt, box, gt.Set ? Reach + 3 : Reach));
      continue;
    }
    x0 = std::min(x0, g.X);
    y0 = std::min(y0, g.Y);
    x1 = std::max(x1, g.X + w);
    y1 = std::max(y1, g.Y + h);
  }
  // From the corners themselves: as a width and height, a glyph far away
  // would round the edge at the other end by as much as its own distance's
  // precision, and cut off glyphs near the frame.
  if (x0 <= x1) {
    out = out.Union(IRect::Sorted(internal::FloorInt64(x0 - Reach), internal::FloorInt64(y0 - Reach),
                                  internal::CeilInt64(x1 + Reach), internal::CeilInt64(y1 + Reach)));
  }
  return out;
}

IRect Differ::rawBounds(const Scene& s, int64_t i) const {
  const Op& op = s.Ops[static_cast<size_t>(i)];
  const Affine& t = op.Transform;
  const float reach = t.Set ? Reach + 3 : Reach;
  switch (op.Kind) {
    case kOpFill:
    case kOpImage:
    case kOpHole:
    case kOpPushClip:
      return Grow(t, op.Rect, reach);
    case kOpEffect: {
      // Text drawn with an effect fills its glyphs' coverage wherever the
      // glyphs lie, so they count beside the rectangle, which need not hold
      // them. In kept mode the old op's bounds stand, as for glyph runs.
      const std::span<const Glyph> glyphs = s.GlyphsOf(op);
      if (glyphs.empty()) return Grow(t, op.Rect, reach);
      if (keptMode_ && i < static_cast<int64_t>(from_.size()) && from_[static_cast<size_t>(i)] >= 0) {
        return raw_[static_cast<size_t>(from_[static_cast<size_t>(i)])];
      }
      return Grow(t, op.Rect, reach).Union(glyphBounds(glyphs, t));
    }
    case kOpShadow: {
      if (op.Inset) return Grow(t, op.Cast, reach);
      // Both renderers draw a shadow whose blur is not positive (NaN too)
      // sharp over its whole rectangle.
      const float blur = op.Blur > 0 ? op.Blur : 0.0f;
      const float e = 1.5f * blur + 1;
      const Rect wide{op.Rect.X - e, op.Rect.Y - e, op.Rect.W + 2 * e, op.Rect.H + 2 * e};
      return Grow(t, wide, reach);
    }
    case kOpGlyphs: {
      if (keptMode_ && i < static_cast<int64_t>(from_.size()) && from_[static_cast<size_t>(i)] >= 0) {
        return raw_[static_cast<size_t>(from_[static_cast<size_t>(i)])];
      }
      // An invalid range draws nothing, so it has no bounds.
      if (!ValidRange(op.Start, op.End, static_cast<int64_t>(s.Glyphs.size()))) return {};
      return glyphBounds(s.GlyphsOf(op), t);
    }
    default:
      return {};
  }
}

void Differ::opBounds(const Scene& s) {
  const size_t n = s.Ops.size();
  IRect clip = IRect::Sorted(0, 0, s.Width, s.Height);
  clips_.clear();
  pushes_.clear();
  corners_.Reset();
  encloses2_.assign(n, 0);
  under2_.clear();
  rawNext_.clear();
  next_.clear();
  for (size_t i = 0; i < n; i++) {
    const Op& op = s.Ops[i];
    const IRect raw = rawBounds(s, static_cast<int64_t>(i));
    bool corner_hit = false;
    under2_.push_back(pushes_.empty() || op.Kind == kOpPopClip ? -1 : static_cast<int32_t>(pushes_.back()));
    if (op.Kind == kOpPushClip) {
      clips_.push_back(clip);
      pushes_.push_back(static_cast<int64_t>(i));
      clip = clip.Intersect(raw);
      corner_hit = corners_.Push(op) >= 0;
    } else if (op.Kind == kOpPopClip) {
      if (!clips_.empty()) {
        clip = clips_.back();
        clips_.pop_back();
        pushes_.pop_back();
        if (!corners_.open.empty()) corners_.open.pop_back();
      }
    }
    // The innermost open push other than this op itself.
    const size_t below = op.Kind == kOpPushClip ? 1 : 0;
    if (pushes_.size() > below && op.Kind != kOpPopClip) {
      const size_t top = pushes_.size() - 1 - below;
      if (!encloses2_[static_cast<size_t>(pushes_[top])] && (corner_hit || Reshaped(s, op))) {
        for (size_t k = top + 1; k-- > 0;) {
          uint8_t& flag = encloses2_[static_cast<size_t>(pushes_[k])];
          if (flag) break;
          flag = 1;
        }
      }
    }
    rawNext_.push_back(raw);
    next_.push_back(raw.Intersect(clip));
  }
}

bool Differ::same(int64_t i, const Scene& s, int64_t j, std::span<const IRect> mask_changes,
                  std::span<const IRect> color_changes) const {
  // An op equal in every field shows another part of itself once the clips
  // around it changed (it moved into another clip, or out of one), so its
  // clipped bounds must match as well, as in kept mode.
  if (bounds_[static_cast<size_t>(i)] != next_[static_cast<size_t>(j)]) return false;
  const Op& a = ops_[static_cast<size_t>(i)];
  const Op& b = s.Ops[static_cast<size_t>(j)];
  const int64_t n_old_glyphs = static_cast<int64_t>(glyphs_.size());
  const int64_t n_new_glyphs = static_cast<int64_t>(s.Glyphs.size());
  const int64_t n_old_effects = static_cast<int64_t>(effects_.size());
  const int64_t n_new_effects = static_cast<int64_t>(s.Effects.size());
  int64_t as = 0, ae = 0, bs = 0, be = 0;
  if (a.Kind == kOpGlyphs && b.Kind == kOpGlyphs) {
    as = a.Start;
    ae = a.End;
    bs = b.Start;
    be = b.End;
  } else if (a.Kind == kOpEffect && b.Kind == kOpEffect && a.Start >= 0 && a.Start < n_old_effects &&
             b.Start >= 0 && b.Start < n_new_effects) {
    as = effects_[static_cast<size_t>(a.Start)].Glyphs[0];
    ae = effects_[static_cast<size_t>(a.Start)].Glyphs[1];
    bs = s.Effects[static_cast<size_t>(b.Start)].Glyphs[0];
    be = s.Effects[static_cast<size_t>(b.Start)].Glyphs[1];
  }
  // Ranges outside their glyph lists make the ops differ rather than be read.
  if (!ValidRange(as, ae, n_old_glyphs) || !ValidRange(bs, be, n_new_glyphs)) return false;
  if (a.Kind == kOpPushClip && encloses_[static_cast<size_t>(i)] != encloses2_[static_cast<size_t>(j)]) {
    return false;
  }
  if (!internal::SameStops(stops_, a.Stops, s.Stops, b.Stops)) return false;
  if (!internal::SameOpFields(a, b)) return false;
  if (Wide) {
    if ((a.Wide == 0) != (b.Wide == 0)) return false;
    if (a.Wide != 0) {
      const WideColors* x = internal::WideAt(wide_, a.Wide);
      const WideColors* y = internal::WideAt(s.Wide, b.Wide);
      if (x == nullptr || y == nullptr || !x->Equal(*y)) return false;
    }
  }
  if (ae - as != be - bs) return false;
  const bool atlas_changed = !mask_changes.empty() || !color_changes.empty();
  for (int64_t k = 0; k < ae - as; k++) {
    const Glyph& g = glyphs_[static_cast<size_t>(as + k)];
    const Glyph& h = s.Glyphs[static_cast<size_t>(bs + k)];
    if (!internal::SameGlyphFields(g, h)) return false;
    if (Wide && (g.Wide != h.Wide || g.Wide != 0)) {
      if (g.Wide == 0) return false;
      const WideColors* x = internal::WideAt(wide_, g.Wide);
      const WideColors* y = internal::WideAt(s.Wide, h.Wide);
      if (x == nullptr || y == nullptr || !x->Equal(*y)) return false;
    }
    if (atlas_changed && Touched(h, mask_changes, color_changes)) return false;
  }
  if ((b.Kind == kOpImage || b.Kind == kOpPushClip) && b.Image &&
      versions_[static_cast<size_t>(i)] != b.Image->Version()) {
    return false;
  }
  if (b.Kind == kOpEffect) {
    if (a.Start < 0 || a.Start >= n_old_effects || b.Start < 0 || b.Start >= n_new_effects) return false;
    if (!effects_[static_cast<size_t>(a.Start)].Same(s.Effects[static_cast<size_t>(b.Start)])) return false;
  }
  return true;
}

bool Differ::keptSame(const Scene& s, int64_t i, int64_t j, std::span<const IRect> mask_changes,
                      std::span<const IRect> color_changes) const {
  const Op& op = s.Ops[static_cast<size_t>(i)];
  const bool no_changes = mask_changes.empty() && color_changes.empty();
  auto image_ok = [&] { return !op.Image || versions_[static_cast<size_t>(j)] == op.Image->Version(); };
  switch (op.Kind) {
    case kOpGlyphs:
      return no_changes || !AnyTouched(s.GlyphsOf(op), mask_changes, color_changes);
    case kOpPushClip:
      return encloses_[static_cast<size_t>(j)] == encloses2_[static_cast<size_t>(i)] && image_ok();
    case kOpImage:
      return image_ok();
    case kOpEffect:
      return no_changes || s.EffectOf(op) == nullptr ||
             !AnyTouched(s.GlyphsOf(op), mask_changes, color_changes);
    default:
      return true;
  }
}

void Differ::diffKept(const Scene& s, std::span<const IRect> mask_changes,
                      std::span<const IRect> color_changes) {
  const size_t n = s.Ops.size();
  unchanged_.assign(n, 0);
  used_.assign(static_cast<size_t>(count_), 0);
  damage_.clear();
  bool identical = static_cast<int64_t>(n) == count_;
  for (size_t i = 0; i < n; i++) {
    const int32_t j = from_[i];
    // Under the counterpart of the push the old op was under, or under a push
    // that is redrawn over all it holds (see Diff).
    const int32_t up = j >= 0 ? under2_[i] : -1;
    const bool same_clips = j >= 0 && (up < 0 ? under_[static_cast<size_t>(j)] < 0
                                              : !unchanged_[static_cast<size_t>(up)] ||
                                                    from_[static_cast<size_t>(up)] == under_[static_cast<size_t>(j)]);
    const bool ok = same_clips && next_[i] == bounds_[static_cast<size_t>(j)] &&
                    keptSame(s, static_cast<int64_t>(i), j, mask_changes, color_changes);
    if (ok) {
      unchanged_[i] = 1;
      used_[static_cast<size_t>(j)] = 1;
    } else {
      addRect(damage_, next_[i]);
    }
    identical = identical && ok && j == static_cast<int32_t>(i);
  }
  for (size_t j = 0; j < used_.size(); j++) {
    if (!used_[j]) addRect(damage_, bounds_[j]);
  }
  if (identical) frame_ = s.Frame;
}

std::vector<IRect> Differ::AddBackdrops(const Scene& s, std::vector<IRect> damage) const {
  if (s.Effects.empty() || damage.empty()) return damage;
  // Every pass only widens the list, so it settles; the bound guards the loop
  // against a list that keeps changing shape without growing.
  const size_t max_passes = 16 + 4 * s.Ops.size();
  for (size_t pass = 0;; pass++) {
    if (pass == max_passes) {
      IRect u;
      for (const IRect& e : damage) u = u.Union(e);
      damage.assign(1, u);
      return damage;
    }
    bool changed = false;
    const size_t n = std::min(s.Ops.size(), next_.size());
    for (size_t i = 0; i < n; i++) {
      const Op& op = s.Ops[i];
      const EffectOp* rec = s.EffectOf(op);
      if (rec == nullptr || next_[i].Empty() || !rec->Effect || !rec->Effect->Backdrop) continue;
      const IRect area = s.BackdropOf(op.Transform.Bounds(op.Rect), rec->Blur, s.Width, s.Height).Area;
      const IRect u = area.Union(next_[i]);
      for (const IRect& e : damage) {
        if (e.Overlaps(u) && !e.Contains(u)) {
          addRect(damage, u);
          changed = true;
          break;
        }
      }
    }
    for (size_t j = 0; j < damage.size(); j++) {
      for (size_t k = j + 1; k < damage.size();) {
        if (damage[j].Overlaps(damage[k])) {
          damage[j] = damage[j].Union(damage[k]);
          damage.erase(damage.begin() + static_cast<std::ptrdiff_t>(k));
          changed = true;
          k = j + 1;
        } else {
          k++;
        }
      }
    }
    if (!changed) return damage;
  }
}

void Differ::Remember(const Scene& s) {
  const int64_t ops = static_cast<int64_t>(s.Ops.size());
  if (static_cast<int64_t>(next_.size()) != ops) {
    // Not preceded by a Diff of this scene: compute its bounds here, so that
    // every per-op array matches the op count the next Diff relies on.
    keptMode_ = false;
    opBounds(s);
  }
  remembers_++;
  valid_ = true;
  w_ = s.Width;
  h_ = s.Height;
  clear_ = s.Clear;
  text_ = s.Text;
  frame_ = s.Frame;
  count_ = ops;
  std::swap(raw_, rawNext_);
  stored_ = s.Frame == 0 || s.KeptFrom == 0;
  const bool compared = compared_;
  compared_ = false;
  if (stored_ && compared && n_ == ops && m_ == ops && static_cast<int64_t>(ops_.size()) == ops) {
    // The Diff just compared this scene op by op with the remembered one. The
    // ops it found equal differ at most in the fields it does not compare;
    // copying only those (and the changed ops whole) spares a full copy of
    // every op each frame. Likewise the glyphs of an equal op that kept its
    // place in the list are equal already; without wide colours (whose
    // indices the comparison does not match) only the glyphs of changed or
    // moved ranges are copied. Glyphs no op refers to are never compared.
    const bool glyphs_kept = !Wide && glyphs_.size() == s.Glyphs.size();
    if (!glyphs_kept) glyphs_.assign(s.Glyphs.begin(), s.Glyphs.end());
    auto range = [](const Op& op, std::span<const EffectOp> effects) -> std::pair<int64_t, int64_t> {
      if (op.Kind == kOpGlyphs) return {op.Start, op.End};
      if (op.Kind == kOpEffect && op.Start >= 0 && op.Start < static_cast<int64_t>(effects.size())) {
        const EffectOp& e = effects[static_cast<size_t>(op.Start)];
        return {e.Glyphs[0], e.Glyphs[1]};
      }
      return {0, 0};
    };
    const int64_t nglyphs = static_cast<int64_t>(s.Glyphs.size());
    for (int64_t i = 0; i < ops; i++) {
      Op& a = ops_[static_cast<size_t>(i)];
      const Op& b = s.Ops[static_cast<size_t>(i)];
      const bool changed = i >= pre_ && i < ops - suf_ && !kept_[static_cast<size_t>(i - pre_)];
      if (glyphs_kept) {
        const auto [bs, be] = range(b, s.Effects);
        if (bs < be && ValidRange(bs, be, nglyphs) && (changed || range(a, effects_) != std::pair{bs, be})) {
          std::copy(s.Glyphs.begin() + bs, s.Glyphs.begin() + be, glyphs_.begin() + bs);
        }
      }
      if (changed) {
        a = b;
        continue;
      }
      a.Start = b.Start;
      a.End = b.End;
      a.Stops = b.Stops;
      a.Wide = b.Wide;
    }
  } else if (stored_) {
    ops_.assign(s.Ops.begin(), s.Ops.end());
    glyphs_.assign(s.Glyphs.begin(), s.Glyphs.end());
  }
  if (stored_) {
    stops_.assign(s.Stops.begin(), s.Stops.end());
    wide_.clear();
    if (Wide) wide_.assign(s.Wide.begin(), s.Wide.end());
    effects_.assign(s.Effects.begin(), s.Effects.end());
    words_.clear();
    struct Offs {
      size_t u, w, in;
    };
    std::vector<Offs> offs;
    offs.reserve(effects_.size());
    for (const EffectOp& e : s.Effects) {
      Offs o{words_.size(), 0, 0};
      words_.insert(words_.end(), e.Uniforms.begin(), e.Uniforms.end());
      o.w = words_.size();
      words_.insert(words_.end(), e.WideUniforms.begin(), e.WideUniforms.end());
      o.in = words_.size();
      words_.insert(words_.end(), e.Instances.begin(), e.Instances.end());
      offs.push_back(o);
    }
    for (size_t k = 0; k < effects_.size(); k++) {
      EffectOp& c = effects_[k];
      const EffectOp& e = s.Effects[k];
      c.Uniforms = std::span<const uint32_t>(words_.data() + offs[k].u, e.Uniforms.size());
      c.WideUniforms = e.WideUniforms.data() != nullptr
                           ? std::span<const uint32_t>(words_.data() + offs[k].w, e.WideUniforms.size())
                           : std::span<const uint32_t>();
      c.Instances = e.Instances.data() != nullptr
                        ? std::span<const uint32_t>(words_.data() + offs[k].in, e.Instances.size())
                        : std::span<const uint32_t>();
    }
  } else {
    ops_.clear();
    glyphs_.clear();
    stops_.clear();
    wide_.clear();
    effects_.clear();
    words_.clear();
  }
  std::swap(bounds_, next_);
  std::swap(encloses_, encloses2_);
  std::swap(under_, under2_);
  versions_.resize(static_cast<size_t>(ops));
  for (int64_t i = 0; i < ops; i++) {
    const auto& img = s.Ops[static_cast<size_t>(i)].Image;
    versions_[static_cast<size_t>(i)] = img ? img->Version() : 0;
  }
  mask_ = {s.MaskAtlas, s.MaskAtlas ? s.MaskAtlas->Gen() : 0, s.MaskAtlas ? s.MaskAtlas->Version() : 0};
  color_ = {s.ColorAtlas, s.ColorAtlas ? s.ColorAtlas->Gen() : 0, s.ColorAtlas ? s.ColorAtlas->Version() : 0};
}

void Differ::Release() {
  const float reach = Reach;
  const bool wide = Wide;
  const uint64_t diffs = diffs_, remembers = remembers_;
  valid_ = false;
  w_ = h_ = 0;
  clear_ = {};
  text_ = {};
  for (auto* v : {&bounds_, &next_, &damage_, &clips_, &raw_, &rawNext_, &mask_changes_, &color_changes_}) {
    v->clear();
  }
  ops_.clear();
  glyphs_.clear();
  stops_.clear();
  effects_.clear();
  wide_.clear();
  words_.clear();
  encloses_.clear();
  encloses2_.clear();
  under_.clear();
  under2_.clear();
  pushes_.clear();
  corners_.Reset();
  versions_.clear();
  mask_ = {};
  color_ = {};
  pre_ = suf_ = n_ = m_ = 0;
  kept_.clear();
  compared_ = false;
  frame_ = 0;
  count_ = 0;
  stored_ = false;
  keptMode_ = false;
  from_.clear();
  unchanged_.clear();
  used_.clear();
  Reach = reach;
  Wide = wide;
  diffs_ = diffs + 1;
  remembers_ = remembers + 1;
}

}  // namespace vesk::scene
