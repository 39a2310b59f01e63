// One node's own box and the painting of its children, in a fixed order:
// opacity, clips, shadows, background and border, inset shadows, the custom
// draw, the text, the children (clipped and scrolled), a border that must lie
// over them, the over-paint and the focus ring. Also the box primitives every
// painter shares.
#include <algorithm>
#include <cmath>
#include <exception>
#include <tuple>

#include "framework/ui/dividers.h"
#include "framework/ui/engine.h"
#include "framework/ui/window_host.h"

namespace vesk::ui {

namespace {

scene::Color sc(const style::Color& c) { return {c.R, c.G, c.B, c.A}; }

bool finiteF(float v) { return std::isfinite(v); }
bool finiteQuad(const scene::Quad& q) {
  return finiteF(q[0]) && finiteF(q[1]) && finiteF(q[2]) && finiteF(q[3]);
}
bool finiteRectF(const scene::Rect& r) {
  return finiteF(r.X) && finiteF(r.Y) && finiteF(r.W) && finiteF(r.H);
}

// No real window reaches this far; geometry beyond it is cut off here so that
// renderers never meet coordinates they cannot convert.
constexpr scene::Rect kReach{-1e9f, -1e9f, 2e9f, 2e9f};

// Puts an op from styles or custom paint into a shape the renderers can take.
// False: the op draws nothing and is left out.
bool tame(scene::Op& op) {
  const bool clipOp = op.Kind == scene::kOpPushClip;
  bool ok = finiteRectF(op.Rect) && finiteQuad(op.Radii) && finiteQuad(op.Border) &&
            finiteF(op.Blur) && finiteF(op.Opacity);
  // Cast and CastRadii are tested for shadows alone; for other kinds a bad value there does not
  // drop the op.
  if (op.Kind == scene::kOpShadow) ok = ok && finiteRectF(op.Cast) && finiteQuad(op.CastRadii);
  if (!ok) {
    if (!clipOp) return false;
    // A clip must still be pushed so that its pop stays balanced: one that
    // shows nothing.
    op.Rect = {};
    op.Radii = {};
    return true;
  }
  // The kinds with an area are cut to kReach; the rest pass on the finiteness test alone. A fill
  // at X 5e8 with W 1e9 ends at 1.5e9, past the limit of 1e9, so it keeps X and is cut to a width
  // of about 5e8. Radii are left as they are.
  if (op.Kind == scene::kOpFill || op.Kind == scene::kOpShadow || clipOp ||
      op.Kind == scene::kOpHole) {
    const float x0 = op.Rect.X, y0 = op.Rect.Y;
    const float x1 = op.Rect.X + op.Rect.W, y1 = op.Rect.Y + op.Rect.H;
    if (x0 < kReach.X || y0 < kReach.Y || x1 > kReach.X + kReach.W || y1 > kReach.Y + kReach.H) {
      op.Rect = intersectRect(op.Rect, kReach);
      // An empty clip is kept because its pop will still come, and a pop without its push would
      // end some outer clip instead.
      if (emptyRect(op.Rect) && !clipOp) return false;
    }
  }
  return true;
}

// Pixel width of a border side; a positive border never rounds away.
float borderPx(float v, float scale) {
  // Written as a negation so that NaN gives 0 too. At scale 1 a width of 0.3 rounds to 0 and is
  // raised to 1; at scale 1.5 a width of 1.5 gives 2.25 and rounds to 2.
  if (!(v > 0)) return 0;
  return std::max(std::floor(v * scale + 0.5f), 1.0f);
}

// Per-corner values win over the single Radius as soon as one is nonzero. The set flag lets four
// explicit zeros win as well, which makes square corners possible on a style that has a Radius.
// The result is in unscaled units.
std::array<float, 4> radiiOf(const cstyle& S) {
  const auto& c = S.Corners;
  if (c.set || c.TopLeft != 0 || c.TopRight != 0 || c.BottomRight != 0 || c.BottomLeft != 0) {
    return {c.TopLeft, c.TopRight, c.BottomRight, c.BottomLeft};
  }
  return {S.Radius, S.Radius, S.Radius, S.Radius};
}

// Top, right, bottom, left.
std::array<float, 4> bordersOf(const cstyle& S) {
  // Same rule as for corners: one nonzero side, or the set flag, makes the sides replace
  // BorderWidth as a whole, so sides left at zero get no border.
  const auto& b = S.Borders;
  if (b.set || b.Top != 0 || b.Right != 0 || b.Bottom != 0 || b.Left != 0) {
    return {b.Top, b.Right, b.Bottom, b.Left};
  }
  return {S.BorderWidth, S.BorderWidth, S.BorderWidth, S.BorderWidth};
}

bool dashed(const cstyle& S) { return static_cast<uint8_t>(S.BorderStyle) == 2; }

bool clipInsetSet(const style::Inset& i) {
  return i.Top != 0 || i.Right != 0 || i.Bottom != 0 || i.Left != 0 || i.Percent || i.Radius != 0;
}

style::Color transparentFill() {
  style::Color c;
  c.set = true;
  return c;
}

}  // namespace

style::Color Painter::resolve(const style::Color& c) const {
  return e->theme ? e->theme->resolve(c) : c;
}

// The second colour of this form is passed on as the border, not as a second fill, which is what
// the fill ops need.
uint16_t Painter::wide(const style::Color& c, const style::Color* second) {
  return wide(&c, nullptr, second);
}

// Returns the value for an op's Wide field, where 0 means that the op has no wide colours. Null
// and fully transparent colours do not count, so ordinary boxes leave before the registry is
// touched.
uint16_t Painter::wide(const style::Color* fill, const style::Color* second,
                       const style::Color* border) {
  auto isWide = [](const style::Color* c) { return c && c->IsWide() && c->A != 0; };
  if (!isWide(fill) && !isWide(second) && !isWide(border)) return 0;
  // A colour given its wide components directly never told the registry.
  enableWide();
  const wideFuncs* wf = wideEnabled();
  // Without a registry the op still paints with the ordinary colour that its caller stored in it.
  return wf ? wf->paint(*this, fill, second, border) : 0;
}

bool wideRGBA(const style::Color& c, std::array<float, 4>& out) {
  // On false, out is left untouched, so the caller must not mark that slot as set.
  if (!c.IsWide() || c.A == 0) return false;
  // Components are fixed point with 8192 as 1.0, so 4096 becomes 0.5; alpha keeps its 0 to 255
  // range and is divided by 255.
  out = {c.wide[0] / 8192.0f, c.wide[1] / 8192.0f, c.wide[2] / 8192.0f, c.A / 255.0f};
  return true;
}

uint16_t wideColors(Painter& p, const style::Color* fill, const style::Color* second,
                    const style::Color* border) {
  scene::WideColors w;
  // Set has one bit per colour present: a wide fill with a wide border gives 1 + 4 = 5, and the
  // second colour's slot is then to be ignored.
  if (fill && wideRGBA(*fill, w.Color)) w.Set |= 1;
  if (second && wideRGBA(*second, w.Color2)) w.Set |= 2;
  if (border && wideRGBA(*border, w.Border)) w.Set |= 4;
  if (w.Set == 0) return 0;
  return p.s->AddWide(w);
}

// Called for ops and glyphs taken over from the previous scene: the ops from firstOp to the end
// and the last glyphs entries of the glyph list. It must run once per copied range, since
// afterwards the indexes belong to the current scene.
void copyWide(Painter& p, size_t firstOp, size_t glyphs) {
  if (!p.prev || p.prev->Wide.empty()) return;
  const auto& from = p.prev->Wide;
  // Indexes name records of the previous scene; each is entered again here.
  auto carry = [&](uint16_t& w) {
    if (w == 0) return;
    // Indexes count from 1, so 3 names from[2]. One past the end of the old table becomes 0, and
    // the op falls back to its ordinary colour.
    w = w <= from.size() ? p.s->AddWide(from[w - 1]) : 0;
  };
  for (size_t k = firstOp; k < p.s->Ops.size(); k++) carry(p.s->Ops[k].Wide);
  const size_t n = p.s->Glyphs.size();
  // The min keeps the unsigned subtraction from wrapping: with 5 glyphs in the scene and a count
  // of 8 the loop starts at 0.
  for (size_t k = n - std::min(glyphs, n); k < n; k++) carry(p.s->Glyphs[k].Wide);
}

void Painter::add(const scene::Op& op) {
  // Works on a copy because tame() may rewrite the rectangle and radii. added() then gets the op
  // as it is stored in the scene, and is not told of ops that were left out.
  scene::Op o = op;
  if (!tame(o)) return;
  s->Ops.push_back(std::move(o));
  added(s->Ops.back());
}

void Painter::Fill(float x, float y, float w, float h, float radius, style::Color color) {
  // fillRadii() takes its position and size unscaled but its radii in pixels and its colours
  // resolved, so both conversions are made here.
  const float r = radius * scale;
  fillRadii(x, y, w, h, 0, {r, r, r, r}, resolve(color), {});
}

void Painter::Border(float x, float y, float w, float h, float width, float radius,
                     style::Color color) {
  const float r = radius * scale;
  fillRadii(x, y, w, h, width, {r, r, r, r}, transparentFill(), resolve(color));
}

void Painter::Shadow(float x, float y, float w, float h, float radius, float offsetX,
                     float offsetY, float blur, float spread, style::Color color) {
  style::BoxShadow sh;
  sh.X = offsetX, sh.Y = offsetY, sh.Blur = blur, sh.Spread = spread, sh.Color = color;
  const float r = radius * scale;
  // The radii go in twice, unscaled and in pixels: boxShadow() needs the unscaled ones to add the
  // spread before scaling. It also resolves the colour itself, so sh.Color is passed as given.
  boxShadow(x, y, w, h, {radius, radius, radius, radius}, {r, r, r, r}, sh);
}

void Painter::Hole(float x, float y, float w, float h, float r0, float r1, float r2, float r3) {
  if (!(w > 0) || !(h > 0) || opacity == 0) return;
  scene::Op op;
  op.Kind = scene::kOpHole;
  op.Rect = snapRect(x, y, w, h);
  op.Radii = {r0 * scale, r1 * scale, r2 * scale, r3 * scale};
  // add() folds the painter's opacity in; setting it here as well would square it.
  add(op);
}

void Painter::Clip(float x, float y, float w, float h, float radius,
                   const std::function<void()>& fn) {
  pushClipRadii(x, y, w, h, {radius, radius, radius, radius});
  // The pop sits in a destructor so that it is also written when fn throws. An exception must not
  // leave a destructor, which would end the program, hence the catch.
  struct popper {
    Painter* p;
    ~popper() {
      try {
        p->popClip();
      } catch (...) {
      }
    }
  } pop{this};
  if (fn) fn();
}

void Painter::fillRadii(float x, float y, float w, float h, float borderWidth,
                        const std::array<float, 4>& radii, style::Color fill,
                        style::Color border) {
  scene::Op op;
  op.Kind = scene::kOpFill;
  op.Rect = snapRect(x, y, w, h);
  op.Radii = radii;
  op.Color = sc(fill);
  // A transparent border is left out altogether, so the fill reaches the edge of the box instead
  // of stopping at an unseen border.
  const bool withBorder = borderWidth > 0 && border.A != 0;
  if (withBorder) {
    const float b = borderPx(borderWidth, scale);
    op.Border = {b, b, b, b};
    op.BorderColor = sc(border);
  }
  op.Wide = wide(fill, withBorder ? &border : nullptr);
  add(op);
}

void Painter::fillStyled(const cstyle& S, float x, float y, float w, float h,
                         const std::array<float, 4>& radii, style::Color fill,
                         style::Color border) {
  const auto& b = S.Borders;
  // One solid width for all sides can take the simple path. Explicit sides, even equal ones, and
  // dashed borders need the fields filled in below.
  if (!b.set && b.Top == 0 && b.Right == 0 && b.Bottom == 0 && b.Left == 0 && !dashed(S)) {
    fillRadii(x, y, w, h, S.BorderWidth, radii, fill, border);
    return;
  }
  scene::Op op;
  op.Kind = scene::kOpFill;
  op.Rect = snapRect(x, y, w, h);
  op.Radii = radii;
  op.Color = sc(fill);
  const auto B = bordersOf(S);
  const scene::Quad px{borderPx(B[0], scale), borderPx(B[1], scale), borderPx(B[2], scale),
                       borderPx(B[3], scale)};
  // Tested on pixel widths, where any positive side counts for at least 1, so a single hairline
  // side is enough to keep the border.
  const bool withBorder = (px[0] > 0 || px[1] > 0 || px[2] > 0 || px[3] > 0) && border.A != 0;
  if (withBorder) {
    op.Border = px;
    op.BorderColor = sc(border);
    op.Dashed = dashed(S);
  }
  op.Wide = wide(fill, withBorder ? &border : nullptr);
  add(op);
}

void Painter::background(nodeID id, nodeExt* E, const cstyle& S, bool withBorder, float x,
                         float y, float w, float h, const std::array<float, 4>& R,
                         const std::array<float, 4>& Rp) {
  (void)id;
  const style::Color bc = resolve(S.BorderColor);
  // withBorder is false when paintSelf() will draw the border after the children; drawing it here
  // too would blend a translucent border twice.
  const bool drawBorder = withBorder && bordered(S) && bc.A > 0;
  if (E && E->material) {
    // A material takes the place of the Background colour. It gets the unscaled radii, while the
    // border drawn over it uses the pixel radii.
    E->material->PaintMaterial(*this, x, y, w, h, R);
    if (drawBorder) fillStyled(S, x, y, w, h, Rp, transparentFill(), bc);
    return;
  }
  // Gradient backgrounds are painted by the gradients, which are not part of
  // this build; such a box shows its plain background.
  const style::Color bg = resolve(S.Background);
  if (bg.A > 0) {
    // Fill and border go into one op, so they share the same snapped rectangle and corners.
    fillStyled(S, x, y, w, h, Rp, bg, drawBorder ? bc : style::Color{});
  } else if (drawBorder) {
    fillStyled(S, x, y, w, h, Rp, bg, bc);
  }
}

void Painter::border(const cstyle& S, float x, float y, float w, float h,
                     const std::array<float, 4>& radii, style::Color bc) {
  fillStyled(S, x, y, w, h, radii, transparentFill(), bc);
}

void Painter::boxShadow(float x, float y, float w, float h, const std::array<float, 4>& R,
                        const std::array<float, 4>& Rp, const style::BoxShadow& sh) {
  const style::Color c = resolve(sh.Color);
  if (c.A == 0) return;
  // With no blur, growth or offset the shadow would lie wholly under its own box.
  if (sh.Blur <= 0 && sh.Spread <= 0 && sh.X == 0 && sh.Y == 0) return;
  scene::Op op;
  op.Kind = scene::kOpShadow;
  if (sh.Spread != 0) {
    // Corners grow with the spread, but square ones stay square. Radius 8 with spread 4 at scale 2
    // gives 24 pixels; with spread -10 it stops at 0.
    for (int i = 0; i < 4; i++) op.Radii[i] = R[i] > 0 ? std::max(R[i] + sh.Spread, 0.0f) * scale : 0;
  } else {
    op.Radii = Rp;
  }
  // Spread is added on both sides: a width of 100 with spread 4 becomes 108 and starts 4 further
  // left, before the offset.
  op.Rect = snapRect(x + sh.X - sh.Spread, y + sh.Y - sh.Spread, w + 2 * sh.Spread,
                     h + 2 * sh.Spread);
  op.Color = sc(c);
  op.Wide = wide(c);
  op.Blur = std::max(sh.Blur, 0.0f) * scale;
  // Cast describes the box that throws the shadow, without offset, spread or blur.
  op.Cast = snapRect(x, y, w, h);
  op.CastRadii = Rp;
  add(op);
}

void Painter::insetShadow(float x, float y, float w, float h, const std::array<float, 4>& R,
                          const std::array<float, 4>& B, const style::BoxShadow& sh) {
  const style::Color c = resolve(sh.Color);
  if (c.A == 0) return;
  scene::Rect box = snapRect(x, y, w, h);
  // Radii are fitted to the outer box first, because the inner shape is derived from them and the
  // border widths.
  scene::Quad radii = scene::FitRadii(box, {R[0] * scale, R[1] * scale, R[2] * scale, R[3] * scale});
  if (B[0] > 0 || B[1] > 0 || B[2] > 0 || B[3] > 0) {
    const scene::Quad px{borderPx(B[0], scale), borderPx(B[1], scale), borderPx(B[2], scale),
                         borderPx(B[3], scale)};
    const scene::InnerShape in = scene::InnerRadii(box, radii, px);
    box = in.Rect;
    radii = in.Radii;
  }
  if (!(box.W > 0) || !(box.H > 0)) return;
  // Offsets are rounded to whole pixels, as the box already lies on the pixel grid; the spread is
  // not rounded.
  const float ox = std::floor(sh.X * scale + 0.5f), oy = std::floor(sh.Y * scale + 0.5f);
  const float sp = sh.Spread * scale;
  scene::Op op;
  op.Kind = scene::kOpShadow;
  op.Inset = true;
  // For an inset shadow Rect is the unshaded opening, so a positive spread shrinks it: 100 pixels
  // with a spread of 4 leave 92. It closes at 0 and does not turn negative.
  op.Rect = {box.X + ox + sp, box.Y + oy + sp, std::max(box.W - 2 * sp, 0.0f),
             std::max(box.H - 2 * sp, 0.0f)};
  for (int i = 0; i < 4; i++) op.Radii[i] = radii[i] > 0 ? std::max(radii[i] - sp, 0.0f) : 0;
  op.Color = sc(c);
  op.Wide = wide(c);
  op.Blur = std::max(sh.Blur, 0.0f) * scale;
  op.Cast = box;
  op.CastRadii = radii;
  add(op);
}

// Takes unscaled radii, unlike fillRadii(). It writes the op but does not itself narrow the
// painter's clip field, which callers that cull by it must do next to this call.
void Painter::pushClipRadii(float x, float y, float w, float h,
                            const std::array<float, 4>& radii) {
  scene::Op op;
  op.Kind = scene::kOpPushClip;
  op.Rect = snapRect(x, y, w, h);
  op.Radii = {radii[0] * scale, radii[1] * scale, radii[2] * scale, radii[3] * scale};
  add(op);
}

void Painter::popClip() {
  scene::Op op;
  op.Kind = scene::kOpPopClip;
  // Bypasses add() so that a pop cannot be left out. Each call must match exactly one earlier
  // push.
  s->Ops.push_back(op);
}

void Painter::focusRing(nodeID id, const cstyle& S, float x, float y, float w, float h) {
  engine& E = *e;
  if (E.focused != id || !E.focusVisible) return;
  if (E.nodes[id].flags & kTextEdit) return;
  nodeExt* X = E.ext[id].get();
  if (X) {
    // A widget that reports its own ring suppresses this one, even if the node has ring settings.
    if (auto* o = dynamic_cast<ringOwner*>(X->widget.get()); o && o->ownRing()) return;
    if (X->ring.hide) return;
  }
  const auto& c = S.Corners;
  std::array<float, 4> radii;
  if (!c.set && c.TopLeft == 0 && c.TopRight == 0 && c.BottomRight == 0 && c.BottomLeft == 0) {
    radii = {S.Radius, S.Radius, S.Radius, S.Radius};
  } else {
    radii = {c.TopLeft, c.TopRight, c.BottomRight, c.BottomLeft};
  }
  const Theme& T = *E.theme;
  const float wr = T.FocusRingWidth > 0 ? T.FocusRingWidth : 2;
  // offsetSet tells an explicit offset of 0 from none given, which would take the theme's.
  const float o = X && X->ring.offsetSet ? X->ring.offset : T.FocusRingOffset;
  // The border is drawn inward from the rectangle, so the box grows by offset plus width. Offset 2
  // and width 2 give g = 4: a 100 by 30 box gets a 108 by 38 ring, radius 6 becomes 10, and a gap
  // of 2 remains.
  const float g = o + wr;
  const float gw = w + 2 * g, gh = h + 2 * g;
  if (!(gw > 0) || !(gh > 0)) return;
  std::array<float, 4> rp;
  // A ring inside the box (negative offset) takes its corners in, down to
  // square: a negative radius would bend the corner inside out.
  for (int i = 0; i < 4; i++) rp[i] = (radii[i] > 0 ? std::max(radii[i] + g, 0.0f) : 0) * scale;
  const style::Color col = resolve(X && X->ring.color.IsSet() ? X->ring.color : T.Focus);
  fillRadii(x - g, y - g, gw, gh, wr, rp, transparentFill(), col);
}

// Returns false when the node shows nothing. Clips pushed for the node itself are counted in
// pushed and not popped here, on either result, and opacity, xf, clip, pin and the engine's theme
// stay changed; the caller has to undo all of them.
bool Painter::paintSelf(nodeID id, float x, float y, bool parentPainted, int& pushed,
                        std::array<int32_t, 3> prevBase, std::array<int32_t, 3> parentStart) {
  engine& E = *e;
  // Style records live in chunks that never move, so the reference holds.
  const cstyle& S = E.shownStyle(id);
  if (S.Invisible) return false;
  const float w = E.nodes[id].w, h = E.nodes[id].h;
  this->id = id;
  // Must come before the first colour is resolved, since resolve() reads the theme from the
  // engine.
  if (nodeExt* X = E.ext[id].get(); X && X->theme) E.theme = E.drawnScoped(X->theme);
  float f = 1;
  // A group painted apart moves into a layer when its ops turn out to overlap;
  // checked once the node is painted.
  struct groupCheck {
    Painter* p;
    nodeID id;
    float x, y;
    bool armed = false;
    sceneMark m = {};
    int unwinding = std::uncaught_exceptions();
    ~groupCheck() noexcept(false) {
      // The group check may throw, so it is skipped while an exception raised in this call is
      // passing through. Comparing with the count at entry keeps it working when painting itself
      // runs during an earlier unwinding.
      if (armed && std::uncaught_exceptions() == unwinding) p->checkGroup(id, x, y, m);
    }
  } check{this, id, x, y, false, {}};
  // When the node is being painted into its own layer, its opacity, transform, clips and grouping
  // are skipped here.
  if (layerOf != id) {
    f = S.Opacity.set ? S.Opacity.v : 1;
    // A NaN or infinite opacity hides the node instead of spreading to its children through the
    // product.
    if (!std::isfinite(f)) f = 0;
    opacity *= f;
    if (opacity <= 0) return false;
    if (auto [m, ok] = E.matrixOf(id, x, y, w, h); ok) {
      const scene::Affine before = xf;
      scene::Affine md = m;
      // The matrix is in unscaled units while xf works on pixels. Translation grows with the scale
      // and the perspective terms shrink: at scale 2, X 10 becomes 20 and G 0.001 becomes 0.0005.
      // The clip below stays unscaled and so takes m, not md.
      if (md.Set) {
        md.X *= scale;
        md.Y *= scale;
        md.G /= scale;
        md.H /= scale;
      }
      xf = before.Set ? before.Mul(md) : md;
      clip = posedClip(clip, m);
      const bool follows = !before.Set || before.Equal(pin);
      const bool moving = (E.nodes[id].flags & (kAnimating | kPosed)) == kAnimating || id == lift;
      const bool shift = m.Set && m.A == 1 && m.B == 0 && m.C == 0 && m.D == 1 && m.G == 0 && m.H == 0;
      // pin follows xf through a chain of plain shifts only. A rotation, scale or perspective
      // here, or an outer transform that differs from pin, leaves it where it was.
      if (follows && moving && shift) pin = xf;
    }
    const engine::visible v = E.visiblePart(id, x, y, w, h);
    if (v.changed) {
      // Leaves before the push, so pushed still matches the clips written.
      if (!(v.w > 0) || !(v.h > 0)) return false;
      pushClipRadii(v.x, v.y, v.w, v.h, {});
      clip = intersectRect(clip, {v.x, v.y, v.w, v.h});
      pushed++;
    }
    if (clipInsetSet(S.ClipInset)) {
      // Counted before the call, so the clip is included in the caller's count even when
      // clipSelf() returns false.
      pushed++;
      if (!clipSelf(id, S, E.ext[id].get(), x, y, w, h)) return false;
    }
    // Disabled dimming halves the opacity and is painted apart: a dimmed
    // control's label over its background needs no layer of its own.
    const float f2 = f < 1 && E.dimsItself(id) ? 2 * f : f;
    // An opacity of 0.5 that is due to dimming alone gives f2 = 1 and no group; 0.4 gives 0.8 and
    // still needs one. A node without children needs none either way.
    const bool needsGroup = f2 < 1 && E.nodes[id].first;
    if (const nodeExt* GX = E.ext[id].get(); GX && GX->fading && (!needsGroup || S.Blur > 0)) dropGroup(id);
    // A kept blur state is visited once more at blur 0, which drops it.
    const nodeExt* BX = E.ext[id].get();
    if ((S.Blur > 0 || (BX && BX->blurFx)) && paintBlur(id, x, y)) return true;
    // True means that the group has dealt with the whole node. On false the node is painted
    // directly below, and a fading one is marked first so that check can look at its ops
    // afterwards.
    if (needsGroup && paintGroup(id, x, y)) return true;
    if (const nodeExt* GX = E.ext[id].get(); needsGroup && GX && GX->fading) {
      check.m = markScene();
      check.armed = true;
    }
  }
  // Looked up again because the blur and group calls above may have changed the node's extension.
  nodeExt* X = E.ext[id].get();
  const bool hasKids = E.nodes[id].first != 0;
  const bool isText = E.nodes[id].kind == kText;
  if (hasKids || isText || (X && (X->draw || X->drawOver))) {
    const style::Color bg = resolve(S.Background);
    if (bg.A > 0 && !S.Gradient && !(X && X->material)) {
      // Recorded for what is drawn over this background. It counts as opaque only with full alpha
      // and no opacity from this node or those above it; the hole count tells which holes were
      // there already.
      under.push_back({{x, y, w, h}, holes.size(), bg.A == 255 && opacity >= 1});
    }
    opaque = covered(intersectRect(clip, {x, y, w, h}));
  }
  const std::array<float, 4> R = radiiOf(S);
  const std::array<float, 4> Rp{R[0] * scale, R[1] * scale, R[2] * scale, R[3] * scale};
  // Outer shadows precede the background so that it covers them; inset ones follow it, or it would
  // hide them.
  if (S.Shadow.Color.IsSet() && !S.Shadow.Inset) boxShadow(x, y, w, h, R, Rp, S.Shadow);
  const auto* rest = static_cast<const style::ShadowRest*>(S.Shadows);
  if (rest) {
    for (const auto& b : rest->list) {
      if (!b.Inset) boxShadow(x, y, w, h, R, Rp, b);
    }
  }
  const auto ov = static_cast<uint8_t>(S.Overflow);
  const bool clips = ov != 0 && ov != 1;
  const bool lateBorder = clips && ov != 6 && ov != 7 && hasKids && bordered(S) && !S.Gradient &&
                          !S.BorderGradient;
  background(id, X, S, !lateBorder, x, y, w, h, R, Rp);
  const std::array<float, 4> B = bordersOf(S);
  if (S.Shadow.Color.IsSet() && S.Shadow.Inset) insetShadow(x, y, w, h, R, B, S.Shadow);
  if (rest) {
    for (const auto& b : rest->list) {
      if (b.Inset) insetShadow(x, y, w, h, R, B, b);
    }
  }
  if (X && X->draw) {
    at = id;
    const size_t o1 = s->Ops.size();
    // The op count and spill counter taken before the callback let drawnInk() tell what the
    // callback added.
    const uint64_t d1 = E.spilled();
    auto fn = X->draw;  // the callback may replace itself
    fn(*this, scene::Rect{x, y, w, h});
    drawnInk(id, o1, d1, true, x, y, w, h);
  }
  if (isText) {
    const edges4 ed = edges(S);
    text(id, x + ed.l, y + ed.t);
  }
  if (E.nodes[id].first) {
    if (clips) {
      scene::Rect C{x, y, w, h};
      std::array<float, 4> cr = R;
      if (bordered(S)) {
        // Widths are rounded to pixels and turned back, so that the clip meets the border as
        // drawn: 1 at scale 1.5 is drawn 2 pixels wide, which is 1.33 units.
        const float bt = borderPx(B[0], scale) / scale, br = borderPx(B[1], scale) / scale,
                    bb = borderPx(B[2], scale) / scale, bl = borderPx(B[3], scale) / scale;
        C = {x + bl, y + bt, std::max(w - bl - br, 0.0f), std::max(h - bt - bb, 0.0f)};
        // Each corner loses the wider of its two borders: radius 8 with a top of 1 and a left of 3
        // leaves 5.
        cr = {std::max(R[0] - std::max(bt, bl), 0.0f), std::max(R[1] - std::max(bt, br), 0.0f),
              std::max(R[2] - std::max(bb, br), 0.0f), std::max(R[3] - std::max(bb, bl), 0.0f)};
      }
      // These two modes clip along one axis. The other is opened far beyond the box, and rounded
      // corners no longer apply.
      if (ov == 6) C.Y = -1000000, C.H = 2000000, cr = {};
      if (ov == 7) C.X = -1000000, C.W = 2000000, cr = {};
      pushClipRadii(C.X, C.Y, C.W, C.H, cr);
    }
    const scene::Affine xf0 = xf;
    const scene::Rect clip0 = clip;
    const float stretch0 = stretch;
    float cx = x, cy = y;
    if (clips) {
      scene::Rect open{x, y, w, h};
      if (ov == 6) open.Y = -1000000, open.H = 2000000;
      if (ov == 7) open.X = -1000000, open.W = 2000000;
      // The culling clip takes the whole box, border included, so it is no tighter than the pushed
      // clip. Both must open the same axis, or children would be culled that still show.
      clip = intersectRect(clip, open);
      if (X) {
        float sx = X->overX + X->scrollX, sy = X->overY + X->scrollY;
        // Without a transform the scroll offset is rounded to pixels: 10.3 at scale 1.5 is 15.45,
        // becomes 15 and gives back 10.
        if (!xf.Set && scale > 0) {
          sx = std::floor(sx * scale + 0.5f) / scale;
          sy = std::floor(sy * scale + 0.5f) / scale;
        }
        cx = x - sx;
        cy = y - sy;
      }
    }
    // Whatever way the visit of the children ends, the parent's transform and
    // clip come back and the children clip is popped.
    struct restore {
      Painter* p;
      scene::Affine xf;
      scene::Rect clip;
      float stretch;
      bool pop;
      ~restore() {
        p->xf = xf;
        p->clip = clip;
        p->stretch = stretch;
        if (!pop) return;
        try {
          p->popClip();
        } catch (...) {
        }
      }
    };
    {
      // Lives to the end of this block: the dividers are still under the children clip, while the
      // scrollbars and late border after it are not.
      restore back{this, xf0, clip0, stretch0, clips};
      const bool z = E.zUsed && E.zOrdered(id);
      bool kidsPainted = parentPainted;
      // A change of ordering mode means that the earlier painting of the children had another
      // order, so they are not treated as painted. E.x() may create the extension, hence the new
      // lookup.
      if (z != (X ? X->zmode : false)) {
        E.x(id).zmode = z;
        X = E.ext[id].get();
        kidsPainted = false;
      }
      if (z) {
        E.settleGroups(id);
        // zBuf is shared by all nesting levels: this node's children start at start, and deeper
        // calls append behind them and cut back to their own start. Indexing, not iterators,
        // survives the buffer growing meanwhile.
        const size_t start = E.zKids(id);
        for (size_t i = start; i < E.zBuf.size(); i++) {
          child(E.zBuf[i], clips, kidsPainted, cx, cy, prevBase, parentStart);
        }
        E.zBuf.resize(start);
      } else if (X && X->flow && X->flow->valid && !copying && std::isfinite(clip.X) &&
                 std::fabs(clip.X) < 1e30f && std::isfinite(clip.Y) && std::fabs(clip.Y) < 1e30f &&
                 std::isfinite(clip.W) && std::fabs(clip.W) < 1e30f && std::isfinite(clip.H) &&
                 std::fabs(clip.H) < 1e30f) {
        auto [lo, hi] = flowVisible(*X->flow, cx, cy);
        for (int i = lo; i < hi; i++) {
          // Fetched on each turn because painting a child may replace or shorten the flow; the
          // loop then stops instead of reading past the end.
          nodeExt* Y = E.ext[id].get();
          if (!Y || !Y->flow || static_cast<size_t>(i) >= Y->flow->spans.size()) break;
          child(Y->flow->spans[i].id, clips, kidsPainted, cx, cy, prevBase, parentStart);
        }
      } else {
        // A virtual list puts its rows at its exact scroll position; they are
        // shown at that position rounded to the pixel grid, so that scrolled
        // rows stay crisp and move by whole pixels, which lets them be copied.
        if (X && X->virt && !xf.Set && scale > 0) {
          const double v = std::get<0>(X->virt->bar());
          // With the bar at 100.4 and scale 1 this adds 0.4, so rows placed for 100.4 show as if
          // scrolled by 100. The difference is taken in double, since a float would lose the
          // fraction in long lists.
          cy += static_cast<float>(v - std::floor(v * scale + 0.5) / scale);
        }
        for (nodeID k = E.nodes[id].first; k; k = E.nodes[k].next) {
          child(k, clips, kidsPainted, cx, cy, prevBase, parentStart);
        }
      }
      if (E.rules) {
        const nodeExt* R = E.ext[id].get();
        if (R && R->rules) {
          const Rule r = R->rules->dividers;
          E.rules->dividers(*this, id, S, x, y, w, h, r);
        }
      }
    }
    if (clips && E.ext[id]) scrollbars(id, x, y, w, h, 1);
    // background() left this border out, so it is drawn now, over the children and scrollbars.
    if (lateBorder) {
      const style::Color bc = resolve(S.BorderColor);
      if (bc.A > 0) fillStyled(S, x, y, w, h, Rp, transparentFill(), bc);
    }
  }
  // The children were painted in between and may have changed this node's extension, so the old
  // pointer is not used.
  X = E.ext[id].get();
  if (X && X->drawOver) {
    at = id;
    const size_t o1 = s->Ops.size();
    const uint64_t d1 = E.spilled();
    auto fn = X->drawOver;
    fn(*this, scene::Rect{x, y, w, h});
    // The flag is true only if the node has no draw callback; with one, the call after draw has
    // already passed true.
    drawnInk(id, o1, d1, !E.ext[id]->draw, x, y, w, h);
  }
  if (E.rules) {
    const nodeExt* R = E.ext[id].get();
    if (R && R->rules && R->rules->debug) E.rules->debug(*this, id, x, y);
  }
  // Comes last so that neither the children nor the over-paint cover the ring.
  focusRing(id, S, x, y, w, h);
  return true;
}

}  // namespace vesk::ui
