// Group opacity: a translucent node with children looks as if its subtree were
// drawn first and faded once. Painting the children apart, with the opacity in
// each op, gives that picture only while no two painted shapes overlap; the
// choice between apart and a layer is made again every frame.
#include <algorithm>

#include "framework/internal/scene/scene.h"
#include "framework/ui/bitmap.h"
#include "framework/ui/engine.h"
#include "framework/ui/offscreen.h"

namespace vesk::ui {
namespace {

// Each area is compared with all stored before it, so 32 areas cost at most 496 comparisons. A
// 33rd non-empty area is taken as overlapping without being compared.
constexpr size_t kMaxRects = 32;
// Clips nested deeper than this are counted but do not narrow, so areas under them can come out
// too large, never too small.
constexpr int kMaxClipDepth = 8;

// Intersection of two rectangles. Without common area the size is zero, never negative, and the
// negated tests send a NaN extent the same way.
scene::Rect clipTo(const scene::Rect& r, const scene::Rect& c) {
  const float x0 = std::max(r.X, c.X), y0 = std::max(r.Y, c.Y);
  const float x1 = std::min(r.X + r.W, c.X + c.W), y1 = std::min(r.Y + r.H, c.Y + c.H);
  if (!(x1 > x0) || !(y1 > y0)) return {x0, y0, 0, 0};
  return {x0, y0, x1 - x0, y1 - y0};
}

scene::Rect through(const scene::Affine& t, const scene::Rect& r) { return t.Set ? t.Bounds(r) : r; }

// While painting into another scene than the window's, canvases can be listed in both, so
// markScene and takeBack look at each.
scene::Scene* windowScene(Painter& p) { return p.e->painter.s ? p.e->painter.s : p.s; }

}  // namespace

// Joins the boxes of the op's glyph run. Glyphs at x 10 and 30 with W 4 and UW 6 give x 10 and
// width 26. A run reaching outside the glyph list gives an empty rectangle.
scene::Rect glyphBounds(const scene::Scene& s, const scene::Op& op) {
  if (op.Start < 0 || op.End > static_cast<int64_t>(s.Glyphs.size())) return {};
  scene::Rect u{};
  for (int32_t i = op.Start; i < op.End; i++) {
    const scene::Glyph& g = s.Glyphs[i];
    scene::Rect q{g.X, g.Y, std::max(g.W, static_cast<float>(g.UW)), std::max(g.H, static_cast<float>(g.VH))};
    q = through(op.Transform, through(g.Transform, q));
    // The first box replaces the empty union; joining it would stretch the result to the origin.
    if (!(u.W > 0) || !(u.H > 0)) {
      u = q;
      continue;
    }
    const float x0 = std::min(u.X, q.X), y0 = std::min(u.Y, q.Y);
    const float x1 = std::max(u.X + u.W, q.X + q.W), y1 = std::max(u.Y + u.H, q.Y + q.H);
    u = {x0, y0, x1 - x0, y1 - y0};
  }
  return u;
}

// Walks the ops in paint order with a running clip and hands visit the clipped area of each op
// that paints, plus whether it needs what lies behind it. Empty areas are passed on too, and the
// walk ends once visit returns false.
void eachPainted(const scene::Scene& s, std::span<const scene::Op> ops,
                 const std::function<bool(const scene::Rect&, bool)>& visit, const scene::Rect& clipRect) {
  scene::Rect clip = clipRect;
  std::array<scene::Rect, kMaxClipDepth> saved{};
  int depth = 0;
  for (const scene::Op& op : ops) {
    scene::Rect area;
    bool backdrop = false;
    switch (op.Kind) {
      case scene::kOpPushClip:
        if (depth < kMaxClipDepth) {
          saved[depth] = clip;
          clip = clipTo(clip, through(op.Transform, op.Rect));
        }
        // Counted even when the clip was not saved, so that the matching pop restores nothing and
        // the outer pops still find their own slot.
        depth++;
        continue;
      case scene::kOpPopClip:
        depth--;
        if (depth >= 0 && depth < kMaxClipDepth) clip = saved[depth];
        // A pop without a push in this span leaves the clip alone and must not make the next push
        // index below zero.
        if (depth < 0) depth = 0;
        continue;
      case scene::kOpShadow:
        if (op.Inset) {
          area = through(op.Transform, op.Cast);
        } else {
          // A blur of 10 reaches 1.5 * 10 + 1 = 16 past the rectangle on every side.
          const float g = 1.5f * op.Blur + 1;
          area = through(op.Transform, {op.Rect.X - g, op.Rect.Y - g, op.Rect.W + 2 * g, op.Rect.H + 2 * g});
        }
        break;
      case scene::kOpGlyphs:
        area = glyphBounds(s, op);
        break;
      case scene::kOpEffect: {
        area = through(op.Transform, op.Rect);
        const scene::EffectOp* fx = s.EffectOf(op);
        backdrop = fx && fx->Effect && fx->Effect->Backdrop;
        break;
      }
      case scene::kOpHole:
        area = through(op.Transform, op.Rect);
        backdrop = true;
        break;
      default:
        area = through(op.Transform, op.Rect);
        break;
    }
    if (!visit(clipTo(area, clip), backdrop)) return;
  }
}

// Returns whether two areas overlap and whether an op samples the backdrop. The second answer
// overrides the first: overlap is then reported false, and both callers leave the group apart.
std::pair<bool, bool> overlapping(const scene::Scene& s, std::span<const scene::Op> ops, float x, float y, float w,
                                  float h) {
  std::array<scene::Rect, kMaxRects> rects;
  size_t n = 0;
  bool overlap = false, backdrop = false;
  eachPainted(
      s, ops,
      [&](const scene::Rect& a, bool back) {
        if (back) {
          backdrop = true;
          overlap = false;
          return false;
        }
        // After an overlap is found the walk still goes on, because a later op may sample the
        // backdrop and change the answer.
        if (overlap || !(a.W > 0) || !(a.H > 0)) return true;
        if (n == kMaxRects) {
          overlap = true;
          return true;
        }
        for (size_t i = 0; i < n; i++) {
          const scene::Rect& r = rects[i];
          // Strict comparisons let shapes share an edge: 0 to 10 and 10 to 20 do not overlap, 0 to
          // 10 and 9 to 19 do.
          if (a.X < r.X + r.W && a.X + a.W > r.X && a.Y < r.Y + r.H && a.Y + a.H > r.Y) {
            overlap = true;
            break;
          }
        }
        rects[n++] = a;
        return true;
      },
      {x, y, w, h});
  return {overlap, backdrop};
}

sceneMark Painter::markScene() {
  const scene::Scene* w = windowScene(*this);
  return {static_cast<int64_t>(s->Ops.size()),     static_cast<int64_t>(s->Glyphs.size()),
          static_cast<int64_t>(s->Stops.size()),   static_cast<int64_t>(s->Effects.size()),
          static_cast<int64_t>(s->Words.size()),   static_cast<int64_t>(s->Wide.size()),
          static_cast<int64_t>(s->Canvases.size()), static_cast<int64_t>(w->Canvases.size())};
}

// Cuts the lists back to from, but removes only the canvases between the two marks. Canvases added
// after to stay, which checkGroup needs for the layer it has just painted.
void Painter::takeBack(const sceneMark& from, const sceneMark& to) {
  scene::Scene& S = *s;
  // Cutting the lists drops the references the taken ops and effect draws hold.
  S.Ops.resize(static_cast<size_t>(from.ops));
  S.Glyphs.resize(static_cast<size_t>(from.glyphs));
  S.Stops.resize(static_cast<size_t>(from.stops));
  S.Effects.resize(static_cast<size_t>(from.effects));
  S.Words.resize(static_cast<size_t>(from.words));
  S.Wide.resize(static_cast<size_t>(from.wide));
  // Runs declared for copies among the taken ops would claim that what is
  // painted in their place repeats the previous frame.
  while (!S.Kept.empty() && S.Kept.back().At >= from.ops) S.Kept.pop_back();
  // A run that began before the cut is shortened: At 10 with N 5, cut at 12, keeps N 2.
  if (!S.Kept.empty() && int64_t{S.Kept.back().At} + S.Kept.back().N > from.ops) {
    S.Kept.back().N = static_cast<int32_t>(from.ops - S.Kept.back().At);
  }
  auto cut = [](std::vector<std::shared_ptr<scene::Image>>& list, int64_t a, int64_t b) {
    if (b <= a || a < 0 || static_cast<size_t>(b) > list.size()) return;
    list.erase(list.begin() + a, list.begin() + b);
  };
  cut(S.Canvases, from.canvases, to.canvases);
  scene::Scene* w = windowScene(*this);
  // When both are the same scene the first cut has done the work, and a second would remove
  // canvases that belong to others.
  if (w != s) cut(w->Canvases, from.windowCanvases, to.windowCanvases);
}

// Ends the fading state. The paint is forgotten only if the layer was drawn, and the reset comes
// last because st refers into the state.
void Painter::dropGroup(nodeID id) {
  nodeExt* X = e->ext[id].get();
  if (!X || !X->fading) return;
  effectState& st = *X->fading;
  if (st.drawn) {
    st.drawn = false;
    forgetPaint(*e, id);
  }
  st.release();
  X->fading.reset();
}

// Returns true when the group now stands in the scene as a layer, false when it is to be painted
// apart. Unless the last choice was apart, the layer is painted first and its own ops are then
// tested for overlap.
bool Painter::paintGroup(nodeID id, float x, float y) {
  nodeExt& X = e->x(id);
  if (!X.fading) {
    X.fading = std::make_shared<effectState>();
    X.fading->group = true;
  }
  // A reference of its own holds the state for the whole call, even if the node's is dropped.
  std::shared_ptr<effectState> live = X.fading;
  effectState* st = &layerState(*this, live);
  if (!st->apart) {
    const sceneMark m0 = markScene();
    if (paintLayer(id, *st, x, y)) {
      const scene::Scene& L = *st->img->Scene;
      const auto [overlap, backdrop] = overlapping(L, L.Ops, 0, 0, static_cast<float>(st->bmp->w),
                                                    static_cast<float>(st->bmp->h));
      if (overlap && !backdrop) return true;
      // The layer was not needed, so all it added is removed before the children are painted into
      // the same lists.
      takeBack(m0, markScene());
      st->apart = true;
    } else if (!copying) {
      // Without a layer the state goes as well, so the next frame starts with a fresh attempt.
      dropGroup(id);
      return false;
    }
  }
  if (st->drawn) {
    st->drawn = false;
    forgetPaint(*e, id);
  }
  st->release();
  return false;
}

// Takes the mark from before the group was painted apart, tests the ops added since, and on
// overlap swaps them for one layer op within the same frame.
void Painter::checkGroup(nodeID id, float x, float y, const sceneMark& m) {
  // A list shorter than the mark would make the span below start past its end.
  if (m.ops > static_cast<int64_t>(s->Ops.size())) return;
  const std::span<const scene::Op> since(s->Ops.data() + m.ops, s->Ops.size() - static_cast<size_t>(m.ops));
  const auto [overlap, backdrop] =
      overlapping(*s, since, clip.X * scale, clip.Y * scale, clip.W * scale, clip.H * scale);
  if (!overlap || backdrop) return;
  nodeExt& X = e->x(id);
  if (!X.fading) {
    X.fading = std::make_shared<effectState>();
    X.fading->group = true;
  }
  std::shared_ptr<effectState> live = X.fading;
  effectState* st = &layerState(*this, live);
  const sceneMark m2 = markScene();
  // The apart ops are still in place here, so if the layer fails they remain as the picture.
  if (!paintLayer(id, *st, x, y) || s->Ops.size() <= static_cast<size_t>(m2.ops)) return;
  st->apart = false;
  // The layer's op lies behind the apart ops and would be cut with them, so it is moved out first
  // and appended afterwards.
  scene::Op op = std::move(s->Ops[static_cast<size_t>(m2.ops)]);
  takeBack(m, m2);
  s->Ops.push_back(std::move(op));
}

void letGoOfLayers(nodeExt& x) {
  if (x.fading && x.fading->img) x.fading->img->Transient = true;
}

}  // namespace vesk::ui
