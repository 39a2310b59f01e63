// Occlusion culling: ops completely hidden behind opaque fills drawn after
// them produce no instances.
#include <cmath>

#include "framework/internal/gpu/gpu.h"

namespace vesk::gpu {
namespace {

using internal::Sat32;

constexpr size_t kOccluders = 8;

bool Candidate(const scene::Op& op) {
  return op.Kind == scene::kOpFill && op.Paint == 0 && op.Color.A == 255 && !op.Transform.Set &&
         (op.Opacity == 0 || op.Opacity == 1);
}

Scissor visibleEdges(const Scissor& sc, float l, float t, float r, float b, float pad) {
  if (sc.Empty()) return {};
  const float x0 = l - pad, y0 = t - pad, x1 = r + pad, y1 = b + pad;
  if (!(x0 == x0) || !(y0 == y0) || !(x1 == x1) || !(y1 == y1)) return {};
  const Scissor out{std::max(internal::Floor32(x0), sc.Left),
                    std::max(internal::Floor32(y0), sc.Top),
                    std::min(internal::Ceil32(x1), sc.Right),
                    std::min(internal::Ceil32(y1), sc.Bottom)};
  if (out.Empty()) return {};
  return out;
}

// A transformed op's far sides are its largest mapped corner: the mapped box's
// corner plus its size falls tens of pixels short for a rectangle a billion
// pixels long turned a quarter, and an occluder over what is left of it would
// cull the part that lies on screen.
Scissor visibleMapped(const Scissor& sc, const scene::Op& op, const scene::Rect& r, float pad) {
  const scene::Affine::Sides e = op.Transform.SidesOf(r);
  return visibleEdges(sc, e.L, e.T, e.R, e.B, pad);
}

}  // namespace

Scissor visibleOf(const Scissor& sc, const scene::Rect& r, float pad) {
  return visibleEdges(sc, r.X, r.Y, r.X + r.W, r.Y + r.H, pad);
}

Scissor glyphsVisible(const scene::Scene& s, const scene::Op& op, const Scissor& vis) {
  if (vis.Empty() || op.Start < 0 || op.End > static_cast<int64_t>(s.Glyphs.size()) ||
      op.Start >= op.End) {
    return {};
  }
  float pad = 0;
  float l = 0, t = 0, r = 0, b = 0;
  bool first = true;
  for (int64_t i = op.Start; i < op.End; i++) {
    const scene::Glyph& g = s.Glyphs[i];
    const scene::Rect box{internal::RoundHalfAway(g.X), internal::RoundHalfAway(g.Y), static_cast<float>(g.UW),
                          static_cast<float>(g.VH)};
    scene::Affine::Sides q{box.X, box.Y, box.X + box.W, box.Y + box.H};
    if (!op.Transform.Set && !g.Transform.Set) {
      pad = std::max(pad, 1.0f);
    } else {
      const scene::Affine m = op.Transform.Mul(g.Transform);
      pad = std::max(pad, m.Set ? 3.0f : 1.0f);
      if (m.Set) q = m.SidesOf(box);
    }
    if (first) {
      l = q.L, t = q.T, r = q.R, b = q.B;
      first = false;
    } else {
      l = std::min(l, q.L), t = std::min(t, q.T);
      r = std::max(r, q.R), b = std::max(b, q.B);
    }
  }
  // From the edges themselves: as origin and size, a union a billion pixels
  // across would lose tens of pixels at its far end to the rounding.
  return visibleEdges(vis, l, t, r, b, pad);
}

Scissor Builder::occluderOf(const scene::Scene& s, const scene::Op& op, const clip& c) const {
  const Scissor& sc = c.scissor;
  if (op.Transform.Set || op.Paint != 0 || op.Color.A != 255 ||
      !(op.Opacity == 0 || op.Opacity == 1) || c.masked || c.radii != scene::Quad{0, 0, 0, 0} ||
      sc.Empty()) {
    return {};
  }
  if (Wide && op.Wide >= 1 && op.Wide <= s.Wide.size()) {
    const scene::WideColors& w = s.Wide[op.Wide - 1];
    if ((w.Set & 1) != 0 && w.Color[3] != 1) return {};
  }
  const scene::Rect& r = op.Rect;
  const scene::Quad fitted = scene::FitRadii(r, op.Radii);
  float m = 0;
  for (float v : fitted) m = std::max(m, std::fabs(v));
  if (op.Continuous) m *= 1.7f;
  const float d = 2 + m;
  int64_t left = Sat32(std::ceil(double{r.X + d})), top = Sat32(std::ceil(double{r.Y + d}));
  int64_t right = Sat32(std::floor(double{r.X + r.W - d}));
  int64_t bottom = Sat32(std::floor(double{r.Y + r.H - d}));
  const scene::Quad widths = op.BorderColor.A != 0 ? op.Border : scene::Quad{};
  float wmax = 0;
  for (float v : widths) wmax = std::max(wmax, v);
  if (wmax > 0) {
    const int64_t bw = Sat32(std::ceil(double{wmax}));
    left += bw, top += bw, right -= bw, bottom -= bw;
  }
  if (fitted == scene::Quad{0, 0, 0, 0}) {
    if (r.X <= static_cast<float>(sc.Left) && widths[3] == 0) left = sc.Left;
    if (r.Y <= static_cast<float>(sc.Top) && widths[0] == 0) top = sc.Top;
    if (r.X + r.W >= static_cast<float>(sc.Right) && widths[1] == 0) right = sc.Right;
    if (r.Y + r.H >= static_cast<float>(sc.Bottom) && widths[2] == 0) bottom = sc.Bottom;
  }
  const scene::Rect& cr = c.rect;
  left = std::max({left, int64_t{sc.Left}, int64_t{Sat32(std::ceil(double{cr.X}))}});
  top = std::max({top, int64_t{sc.Top}, int64_t{Sat32(std::ceil(double{cr.Y}))}});
  right = std::min({right, int64_t{sc.Right}, int64_t{Sat32(std::floor(double{cr.X + cr.W}))}});
  bottom = std::min({bottom, int64_t{sc.Bottom}, int64_t{Sat32(std::floor(double{cr.Y + cr.H}))}});
  // Every value now lies within the scissor's int32 range or is clamped to it.
  return {static_cast<int32_t>(std::clamp<int64_t>(left, INT32_MIN, INT32_MAX)),
          static_cast<int32_t>(std::clamp<int64_t>(top, INT32_MIN, INT32_MAX)),
          static_cast<int32_t>(std::clamp<int64_t>(right, INT32_MIN, INT32_MAX)),
          static_cast<int32_t>(std::clamp<int64_t>(bottom, INT32_MIN, INT32_MAX))};
}

void Builder::planOp(const scene::Scene& s, const scene::Op& op, const clip& c,
                     cullInfo& out) const {
  out = cullInfo{};
  const bool sized = op.Rect.W > 0 && op.Rect.H > 0;
  const float pad = op.Transform.Set ? 3.0f : 1.0f;
  switch (op.Kind) {
    case scene::kOpFill:
      if (!sized) return;
      out.vis = visibleMapped(c.scissor, op, op.Rect, pad);
      out.occ = occluderOf(s, op, c);
      return;
    case scene::kOpShadow: {
      const bool inset = op.Inset && op.Cast.W > 0 && op.Cast.H > 0;
      if (!sized && !inset) return;
      const scene::Rect base = op.Inset ? op.Cast : op.Rect;
      const float g = 1 + 2 * std::max(op.Blur, 0.0f);
      out.vis = visibleMapped(c.scissor, op,
                              {base.X - g, base.Y - g, base.W + 2 * g, base.H + 2 * g}, pad);
      return;
    }
    case scene::kOpGlyphs:
      out.vis = c.scissor;
      return;
    case scene::kOpImage:
    case scene::kOpHole:
      if (!sized) return;
      out.vis = visibleMapped(c.scissor, op, op.Rect, pad);
      return;
    case scene::kOpEffect: {
      const scene::EffectOp* e = s.EffectOf(op);
      out.barrier = e != nullptr && e->Effect != nullptr && e->Effect->Backdrop;
      return;
    }
    default:
      return;
  }
}

Scissor Builder::glyphsVisibleCached(const scene::Scene& s, int64_t j, const scene::Op& op,
                                     const Scissor& vis) {
  if (!rp.recording || j < 0 || j >= static_cast<int64_t>(rp.plan.size()) || !rp.plan[j].ok) {
    return glyphsVisible(s, op, vis);
  }
  cullCache& e = rp.plan[j];
  if (!e.glyphsOK) {
    e.glyphs = glyphsVisible(s, op, vis);
    e.glyphsOK = true;
  }
  return e.glyphs;
}

void Builder::planCull(const scene::Scene& s) {
  const size_t n = s.Ops.size();
  culled.assign(n, false);
  Culled = 0;
  if (NoCull || n < 2) return;
  bool candidate = false;
  for (const scene::Op& op : s.Ops) {
    if (Candidate(op)) {
      candidate = true;
      break;
    }
  }
  if (!candidate) return;
  // One entry an op, each written once in op order.
  plan.clear();
  planStack.clear();
  // The build pushes the same clips over the same stack, so it takes these
  // records instead of working them out again.
  auto top = [this]() -> const clip& {
    return planStack.empty() ? stack.front() : planClips[planStack.back()].c;
  };
  bool any_occ = false;
  for (size_t k = 0; k < n; k++) {
    const scene::Op& op = s.Ops[k];
    if (op.Kind == scene::kOpPushClip || op.Kind == scene::kOpPopClip) {
      if (op.Kind == scene::kOpPushClip) {
        planClips.push_back(plannedClip{static_cast<int64_t>(k), pushed(s, top(), op, static_cast<int64_t>(k))});
        planStack.push_back(planClips.size() - 1);
      } else if (!planStack.empty()) {
        planStack.pop_back();
      }
      plan.emplace_back();
      if (rp.recording) rp.plan.emplace_back();
    } else if (rp.recording) {
      const clip& c = top();
      const auto [entry, found] = cachedPlan(static_cast<int64_t>(k), c);
      if (found) {
        plan.push_back(entry.info);
        rp.plan.push_back(entry);
      } else {
        planOp(s, op, c, plan.emplace_back());
        rp.plan.push_back(cullCache{true, clipCtx{c.rect, c.radii, c.scissor}, c.masked, plan.back(), {}, false});
      }
      any_occ = any_occ || !plan.back().occ.Empty();
    } else {
      planOp(s, op, top(), plan.emplace_back());
      any_occ = any_occ || !plan.back().occ.Empty();
    }
  }
  planStack.clear();
  if (!any_occ) return;
  std::array<Scissor, kOccluders> occ{};
  std::array<int64_t, kOccluders> area{};
  size_t count = 0;
  // The box around the current occluders: an op whose visible rectangle
  // misses it can neither be reached nor covered by any of them.
  Scissor around;
  // Once all are taken, the first occluder of least area (the one a larger
  // one replaces); worked out again whenever the set changes.
  size_t min = 0;
  for (size_t i = n; i-- > 0;) {
    const cullInfo& p = plan[i];
    if (p.barrier) {
      count = 0;
      continue;
    }
    if (count > 0 && !around.Intersect(p.vis).Empty()) {
      // A label's glyphs lie within its clip: they are walked only when some
      // occluder reaches into it.
      bool reached = false;
      const bool glyphs = s.Ops[i].Kind == scene::kOpGlyphs;
      for (size_t o = 0; o < count && !reached; o++) reached = !glyphs || !occ[o].Intersect(p.vis).Empty();
      if (reached) {
        const Scissor v = glyphs ? glyphsVisibleCached(s, static_cast<int64_t>(i), s.Ops[i], p.vis) : p.vis;
        if (!v.Empty()) {
          for (size_t o = 0; o < count; o++) {
            const Scissor& c = occ[o];
            if (c.Left <= v.Left && c.Top <= v.Top && c.Right >= v.Right && c.Bottom >= v.Bottom) {
              culled[i] = true;
              Culled++;
              break;
            }
          }
        }
      }
    }
    if (!p.occ.Empty()) {
      const int64_t a = p.occ.Area();
      bool changed = false;
      if (count < kOccluders) {
        occ[count] = p.occ;
        area[count] = a;
        count++;
        changed = true;
      } else if (area[min] < a) {
        occ[min] = p.occ;
        area[min] = a;
        changed = true;
      }
      if (changed) {
        around = occ[0];
        for (size_t o = 1; o < count; o++) {
          around = {std::min(around.Left, occ[o].Left), std::min(around.Top, occ[o].Top),
                    std::max(around.Right, occ[o].Right), std::max(around.Bottom, occ[o].Bottom)};
        }
        if (count == kOccluders) {
          min = 0;
          for (size_t o = 1; o < kOccluders; o++) {
            if (area[o] < area[min]) min = o;
          }
        }
      }
    }
  }
}

}  // namespace vesk::gpu
