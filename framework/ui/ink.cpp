// Ink: the rectangle a node's painting can cover, from its own top-left corner.
// A node whose box lies outside the clip is culled only when its ink does too,
// so shadows, glows and overflowing children that reach into view still paint.
// Also the self clip of ClipInset.
#include <algorithm>
#include <cmath>

#include "framework/ui/dividers.h"
#include "framework/ui/engine.h"
#include "framework/ui/offscreen.h"

namespace vesk::ui {

namespace {

constexpr uint32_t kPaintBits = 0x40044;

scene::Rect grown(const scene::Rect& r, float m) { return {r.X - m, r.Y - m, r.W + 2 * m, r.H + 2 * m}; }

struct insetSides {
  float t, r, b, l;
};
insetSides sidesOf(const style::Inset& in, float w, float h) {
  if (in.Percent) return {in.Top * h / 100, in.Right * w / 100, in.Bottom * h / 100, in.Left * w / 100};
  return {in.Top, in.Right, in.Bottom, in.Left};
}

}  // namespace

std::pair<bool, scene::Rect> engine::inkOf(nodeID id) {
  const uint32_t now = static_cast<uint32_t>(paints);
  const inkCache& c = inks[id];
  if (c.ok && (c.paint == now || !(nodes[id].dirty & kPaintBits))) {
    return {!isEverywhere(c.r), c.r};
  }
  auto [ok, r] = ink(id);
  inks[id] = inkCache{r, now, ok};
  return {!isEverywhere(r), r};
}

std::pair<bool, scene::Rect> engine::ink(nodeID id) {
  const node& N = nodes[id];
  if ((N.flags & (kAnimating | kPosed)) || N.lifted) return {true, everywhere};
  if (N.kind != kGroup && isStuck(id)) return {true, everywhere};
  scene::Rect r{};
  if (N.kind != kGroup) {
    const cstyle& S = shownStyle(id);  // live values show their motion's style
    if (S.Invisible) return {true, {}};
    // The reach of the box shadows and of the text shadow.
    float m = 3 * std::max(S.Blur, 0.0f) + layerReach(*this, id, false) + 4;
    nodeExt* X = ext[id].get();
    if (focused == id && theme) {
      const float off = X && X->ring.offsetSet ? X->ring.offset : theme->FocusRingOffset;
      const float wr = theme->FocusRingWidth > 0 ? theme->FocusRingWidth : 2;
      m = std::max(m, off + wr + 1);
    }
    if (N.kind == kText) {
      const textCache& tc = tcache[id];
      if (!tc.l) return {false, everywhere};
      if (tc.l->Width > N.w || tc.l->Height > N.h) return {true, everywhere};
      const float size = tc.l->Params.Style.Size;
      m += size > 0 ? size : 14;
    }
    r = {-m, -m, N.w + 2 * m, N.h + 2 * m};
    // Debug outlines frame the margins and every box of the subtree, past
    // any clip of the node's own.
    const bool outlined = X && X->rules && X->rules->debug && rules;
    if (X && (X->draw || X->drawOver || outlined)) {
      if (outlined || !X->drawnInk || (N.dirty & (kDirtyPaint | kDirtyRepaint))) return {false, everywhere};
      if (isEverywhere(X->drawInk)) return {true, everywhere};
      r = unionRect(r, X->drawInk);
    }
    const auto ov = static_cast<uint8_t>(S.Overflow);
    if (ov != 0 && ov != 1 && ov != 6 && ov != 7) return {true, r};
  }
  if (N.deferred) return {false, r};
  if (nodeExt* X = ext[id].get(); X && X->flow && X->flow->valid && !X->flow->spans.empty()) {
    const flowIndex& f = *X->flow;
    const float a = f.spans.front().start - f.pad, b = f.spans.back().end + f.pad;
    const float c0 = f.crossMin - f.pad, c1 = f.crossMax + f.pad;
    const scene::Rect fr = f.row ? scene::Rect{a, c0, b - a, c1 - c0} : scene::Rect{c0, a, c1 - c0, b - a};
    return {true, unionRect(r, fr)};
  }
  bool ok = true;
  for (nodeID k = nodes[id].first; k; k = nodes[k].next) {
    if (nodes[k].flags & kHidden) continue;
    auto [bounded, kr] = inkOf(k);
    const bool kok = inks[k].ok;
    if (!bounded) return {ok && kok, everywhere};
    ok = ok && kok;
    r = unionRect(r, {kr.X + nodes[k].x, kr.Y + nodes[k].y, kr.W, kr.H});
  }
  return {ok, r};
}

std::pair<bool, scene::Rect> opsInk(const scene::Scene& s, size_t first) {
  scene::Rect out{};
  auto take = [&](scene::Rect r, const scene::Affine& t, float margin) {
    if (t.Set) r = t.Bounds(r);
    out = unionRect(out, grown(r, margin));
  };
  for (size_t i = first; i < s.Ops.size(); i++) {
    const scene::Op& op = s.Ops[i];
    switch (op.Kind) {
      case scene::kOpFill:
      case scene::kOpEffect:
      case scene::kOpHole:
        if (!emptyRect(op.Rect)) take(op.Rect, op.Transform, 3 * std::max(op.Blur, 0.0f) + 2);
        break;
      case scene::kOpImage:
        if (emptyRect(op.Rect)) return {false, {}};
        take(op.Rect, op.Transform, 3 * std::max(op.Blur, 0.0f) + 2);
        break;
      case scene::kOpShadow:
        if (op.Inset) {
          take(op.Cast, op.Transform, 2);
        } else {
          take(grown(op.Rect, 1.5f * op.Blur + 1), op.Transform, 2);
        }
        break;
      case scene::kOpGlyphs: {
        if (!emptyRect(op.Rect)) take(op.Rect, op.Transform, 2);
        const int64_t a = std::max<int64_t>(op.Start, 0);
        const int64_t b = std::min<int64_t>(op.End, static_cast<int64_t>(s.Glyphs.size()));
        for (int64_t g = a; g < b; g++) {
          const scene::Glyph& gl = s.Glyphs[g];
          const scene::Rect gr{gl.X, gl.Y, std::max(gl.W, static_cast<float>(gl.UW)),
                               std::max(gl.H, static_cast<float>(gl.VH))};
          if (gl.Transform.Set) {
            take(gr, op.Transform.Mul(gl.Transform), 2);
          } else {
            take(gr, op.Transform, 2);
          }
        }
        break;
      }
      case scene::kOpPushClip:
      case scene::kOpPopClip:
        break;
      default:
        return {false, {}};
    }
  }
  return {true, out};
}

void Painter::drawnInk(nodeID id, size_t first, uint64_t spillsBefore, bool reset, float x,
                       float y, float w, float h) {
  (void)w;
  (void)h;
  nodeExt& X = e->x(id);
  if (reset) {
    X.drawInk = {};
    X.drawnInk = true;
  }
  if (isEverywhere(X.drawInk)) return;
  // Spilled paths join the spill's one image op, which is placed only at the
  // end of the pass: the ops added here do not bound them.
  if (xf.Set || e->spilled() != spillsBefore) {
    X.drawInk = everywhere;
    return;
  }
  auto [ok, r] = opsInk(*s, first);
  if (!ok) {
    X.drawInk = everywhere;
    return;
  }
  if (emptyRect(r)) return;
  X.drawInk = unionRect(X.drawInk, {r.X / scale - x, r.Y / scale - y, r.W / scale, r.H / scale});
}

bool Painter::inkOutOfView(nodeID id, float x, float y) {
  if (isEverywhere(clip) || copying) return false;
  auto [bounded, r] = e->inkOf(id);
  if (!bounded) return false;
  if (emptyRect(r)) return true;
  return emptyRect(intersectRect({r.X + x, r.Y + y, r.W, r.H}, clip));
}

bool Painter::clipSelf(nodeID id, const cstyle& S, nodeExt* X, float x, float y, float w,
                       float h) {
  (void)id;
  (void)X;
  const insetSides sd = sidesOf(S.ClipInset, w, h);
  const scene::Rect in{x + sd.l, y + sd.t, std::max(0.0f, w - sd.l - sd.r),
                       std::max(0.0f, h - sd.t - sd.b)};
  const float radius = std::max(0.0f, S.ClipInset.Radius);
  if (!(in.W > 0) || !(in.H > 0)) {
    clip = {};
    scene::Op op;
    op.Kind = scene::kOpPushClip;
    add(op);
    return false;
  }
  clip = intersectRect(clip, in);
  pushClipRadii(in.X, in.Y, in.W, in.H, {radius, radius, radius, radius});
  return clip.W > 0 && clip.H > 0;
}

bool insetHides(const cstyle& S, float x, float y, float w, float h, float px, float py) {
  const insetSides sd = sidesOf(S.ClipInset, w, h);
  const bool inX = x + sd.l <= px && px < x + sd.l + (w - sd.r - sd.l);
  const bool inY = y + sd.t <= py && py < y + sd.t + (h - sd.t - sd.b);
  return !(inX && inY);
}

}  // namespace vesk::ui
