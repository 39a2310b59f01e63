/*
 * Paints a node and its subtree into a scene of their own, held by an image that is kept between
 * frames, and places that image with a single op. paintBlur picks the state and the blur of the
 * frame and hands both to paintLayer, which sizes the layer with inkMargin, redraws it if what it
 * recorded at the last drawing no longer matches, and adds the op. When no layer is placed, the
 * caller gets false, and the descendants of a layer drawn earlier are marked unpainted so that
 * they are painted afresh. The layer shares its text and glyph atlases with the window's scene, so
 * a new atlas generation also forces a redraw.
 */
#include "framework/ui/offscreen.h"

#include <algorithm>
#include <cmath>

#include "framework/internal/scene/atlas.h"
#include "framework/internal/scene/scene.h"
#include "framework/ui/bitmap.h"
#include "framework/ui/engine.h"
#include "framework/ui/style_table.h"

namespace vesk::ui {
namespace {

constexpr int kLayerMax = 8192;
constexpr int64_t kRoundTo = 64;
constexpr int kUnitOpacity = 73, kUnitPoseFirst = 74, kUnitPoseLast = 89, kUnitTransforms = 90,
              kUnitBlur = 94;

// Rounds a non-negative size up to a multiple of 64: 72 gives 135 / 64 = 2, hence 128, while 128
// stays 128.
int64_t roundUp(int64_t v) { return (v + kRoundTo - 1) / kRoundTo * kRoundTo; }

// Modes 0, 1, 6 and 7 let a child's painting show past the box on some axis.
bool showsPast(style::OverflowMode m) {
  const auto v = static_cast<uint8_t>(m);
  return v == 0 || v == 1 || v == 6 || v == 7;
}

// The set bits lie in 64-bit words: unit 73 is bit 9 of word 1.
void clearUnit(cstyle& s, int unit) { s.set[unit >> 6] &= ~(uint64_t{1} << (unit & 63)); }

// The node's style without what placing the layer applies.
cstyle lookOf(const cstyle& s) {
  // Values and set bits are both cleared, so two styles that differ in these properties alone give
  // the same copy and the kept layer stays valid.
  cstyle l = s;
  l.Pose = {};
  l.Transforms = nullptr;
  l.Opacity = {};
  l.Blur = 0;
  clearUnit(l, kUnitOpacity);
  for (int u = kUnitPoseFirst; u <= kUnitPoseLast; u++) clearUnit(l, u);
  clearUnit(l, kUnitTransforms);
  clearUnit(l, kUnitBlur);
  return l;
}

// Raises m to the largest distance by which a visible descendant passes any side of the W by H
// box. ox and oy are the parent's corner in that box's coordinates. With W = 50, a child at x 40,
// 20 wide and reaching 10, gives 40 + 20 + 10 - 50 = 20.
void walkInk(engine& e, nodeID parent, float ox, float oy, float W, float H, float& m) {
  for (nodeID k = e.nodes[parent].first; k != 0; k = e.nodes[k].next) {
    const node& K = e.nodes[k];
    if (K.flags & kHidden) continue;
    if (K.kind == kGroup) {
      // A group adds no offset: its children are placed relative to the same box as the group
      // itself.
      walkInk(e, k, ox, oy, W, H, m);
      continue;
    }
    const float cx = K.x + ox, cy = K.y + oy;
    // A child's blur counts here because it is painted inside this layer.
    const float g = layerReach(e, k, true) + 4;
    m = std::max({m, g - cx, g - cy, cx + K.w + g - W, cy + K.h + g - H});
    if (showsPast(e.style(k).Overflow)) walkInk(e, k, cx, cy, W, H, m);
  }
}

uint64_t genOf(const std::shared_ptr<scene::Atlas>& a) { return a ? a->Gen() : 0; }

}  // namespace

void effectState::release() {
  // The scene goes first, while img still leads to it. An op that still holds the image keeps it
  // alive but finds no scene in it.
  if (img) img->Scene.reset();
  img.reset();
  bmp.reset();
}

float shadowReach(const cstyle& s) {
  float r = 0;
  auto one = [&r](const style::BoxShadow& b) {
    if (b.Inset || !b.Color.IsSet()) return;
    r = std::max(r, std::abs(b.X) + std::abs(b.Y) + std::max(b.Blur, 0.0f) + std::max(b.Spread, 0.0f));
  };
  one(s.Shadow);
  if (s.Shadows) {
    for (const auto& b : static_cast<const style::ShadowRest*>(s.Shadows)->list) one(b);
  }
  // An infinite or NaN reach counts as none, so it can't spoil the layer's size.
  return std::isfinite(r) ? r : 0;
}

float layerReach(engine& e, nodeID id, bool withBlur) {
  const cstyle& s = e.shownStyle(id);
  float r = shadowReach(s);
  const style::TextShadow& t = s.TextShadow;
  if (t.color.IsSet()) r = std::max(r, std::abs(t.x) + std::abs(t.y) + 3 * std::max(t.blur, 0.0f));
  if (!withBlur) return r;
  const float b = std::max(s.Blur, 0.0f);
  return std::isfinite(b) ? r + 3 * b : r;
}

float inkMargin(engine& e, nodeID id) {
  // The node's own blur is left out, since paintLayer adds it when it places the picture.
  float m = layerReach(e, id, false) + 4;
  if (!showsPast(e.style(id).Overflow)) return m;
  const node& N = e.nodes[id];
  walkInk(e, id, 0, 0, N.w, N.h, m);
  return m;
}

void forgetPaint(engine& e, nodeID id) {
  for (nodeID k = e.nodes[id].first; k != 0; k = e.nodes[k].next) {
    forgetPaint(e, k);
    e.nodes[k].painted = false;
  }
}

bool Painter::paintLayer(nodeID id, effectState& st, float x, float y) {
  engine& E = *e;
  // Whenever no layer is placed, the descendants' last ops lie in the layer
  // and not in the window's scene: they must be painted afresh.
  struct decline {
    engine& E;
    effectState& st;
    nodeID id;
    bool placed = false;
    // Runs on each early return below. If nothing was drawn, there is no layer content to forget
    // and the subtree walk is saved.
    ~decline() {
      if (placed || !st.drawn) return;
      st.drawn = false;
      forgetPaint(E, id);
    }
  } out{E, st, id};
  if (st.blur <= 0 && !st.group) return false;
  const ui::node& N = E.nodes[id];
  const float w = N.w, h = N.h;
  float mx = inkMargin(E, id);
  // Room for the blur to fade out: a blur of 4 adds 12 to a plain margin of 4, so a box 40 wide
  // gets a layer 72 wide.
  if (st.blur > 0) mx += 3 * st.blur;
  const float my = mx;
  bool snapIt = false;
  float f = 1;
  if (st.blur <= 0 && xf.Set) {
    std::tie(snapIt, f) = layerScale(id, x, y, w, h, scale * std::max(w + 2 * mx, h + 2 * my));
  }
  const float sc = scale * f;
  // The edges snap outwards to whole pixels. At scale 1, x = 30.5, w = 40 and a margin of 16 give
  // 14 to 87, so 73 pixels.
  const double x0 = std::floor(static_cast<double>((x - mx) * sc));
  const double y0 = std::floor(static_cast<double>((y - my) * sc));
  const double x1 = std::ceil(static_cast<double>((x + w + mx) * sc));
  const double y1 = std::ceil(static_cast<double>((y + h + my) * sc));
  const double dw = x1 - x0, dh = y1 - y0;
  // Written as a negated range so that NaN fails it too; the casts below rely on finite, bounded
  // values.
  if (!(dw >= 1 && dw <= kLayerMax && dh >= 1 && dh <= kLayerMax)) return false;
  const int64_t W = static_cast<int64_t>(dw), H = static_cast<int64_t>(dh);
  const cstyle look = lookOf(E.shownStyle(id));
  const bool ring = E.focusVisible && E.focused == id;
  const float ox = x * sc - static_cast<float>(x0), oy = y * sc - static_cast<float>(y0);
  const std::array<uint64_t, 2> gens{genOf(s->MaskAtlas), genOf(s->ColorAtlas)};
  // ox and oy hold the box's corner relative to the layer, so a move by whole pixels leaves them
  // equal, while a move by half a pixel changes them and redraws.
  const bool current = st.drawn && st.atlases == gens && st.bmp && st.bmp->w == W && st.bmp->h == H &&
                       ox == st.x0 && oy == st.y0 && sc == st.scale && styleTable::equal(look, st.look) &&
                       ring == st.ring && st.theme == E.theme;
  const bool dirty = !st.freeze && (N.dirty & (kDirtyPaint | 0x40000));
  if (!current || dirty) {
    const int64_t iw = roundUp(W), ih = roundUp(H);
    if (!st.img) {
      st.img = std::make_shared<scene::Image>();
      st.img->W = iw;
      st.img->H = ih;
      st.img->Scene = std::make_shared<scene::Scene>();
      st.img->Scene->Scale = 1;
    } else if (st.img->W < W || st.img->H < H || st.img->W > W + 127 || st.img->H > H + 127) {
      // The image is resized in place, so holders of the pointer keep the same object. Fresh sizes
      // are at most 63 too large, well inside the slack of 127.
      st.img->W = iw;
      st.img->H = ih;
      st.img->BumpVersion();
      if (!st.img->Scene || !st.img->Pix.empty()) {
        const size_t want = static_cast<size_t>(iw * ih * 4);
        const size_t cap = st.img->Pix.capacity();
        // The buffer is reused if it is big enough and at most four times too big; otherwise the
        // swap really gives the old memory back.
        if (cap >= want && cap <= 4 * want) {
          st.img->Pix.assign(want, 0);
        } else {
          std::vector<uint8_t>(want, 0).swap(st.img->Pix);
        }
      }
    }
    if (!st.bmp || st.bmp->w != W || st.bmp->h != H) {
      st.bmp = std::make_shared<Bitmap>();
      st.bmp->w = W;
      st.bmp->h = H;
    }
    st.bmp->img = st.img;
    st.img->Transient = st.group ? copying : true;
    scene::Scene& L = *st.img->Scene;
    L.Reset(st.img->W, st.img->H, scene::Color{});
    // Drawn stays zero when the picture fills the whole image; the test further down uses that to
    // skip the clip.
    L.Drawn = (W != st.img->W || H != st.img->H) ? scene::IPoint{W, H} : scene::IPoint{};
    L.Scale = sc;
    L.Text = s->Text;
    L.MaskAtlas = s->MaskAtlas;
    L.ColorAtlas = s->ColorAtlas;
    Painter lp;
    lp.e = e;
    lp.s = &L;
    lp.prev = &L;
    lp.scale = sc;
    // Full opacity and an open clip keep the surroundings out of a picture that outlives this
    // frame.
    lp.opacity = 1;
    lp.clip = everywhere;
    lp.layerOf = id;
    lp.copying = copying;
    // Shifts the origin so that window pixel (x0, y0) becomes layer pixel (0, 0).
    const float px = x - static_cast<float>(x0) / sc, py = y - static_cast<float>(y0) / sc;
    if (L.Drawn.X != 0 || L.Drawn.Y != 0) {
      const scene::Rect drawn{0, 0, static_cast<float>(W) / sc, static_cast<float>(H) / sc};
      lp.clip = drawn;
      lp.Clip(drawn.X, drawn.Y, drawn.W, drawn.H, 0, [&] { lp.self(id, px, py, false, {}, {}); });
    } else {
      lp.self(id, px, py, false, {}, {});
    }
    st.img->BumpVersion();
    s->Canvases.push_back(st.img);
    st.x0 = ox;
    st.y0 = oy;
    st.scale = sc;
    st.look = look;
    st.ring = ring;
    st.theme = E.theme;
    // These generations were read before drawing, so an atlas that changes during it makes the
    // next frame redraw.
    st.atlases = gens;
    st.drawn = true;
    E.stats.Layers++;
  }
  scene::Op op;
  op.Kind = scene::kOpImage;
  // Rect and Src have the same size, so the picture maps pixel for pixel, without the rounding
  // slack.
  op.Rect = {static_cast<float>(x0), static_cast<float>(y0), static_cast<float>(W), static_cast<float>(H)};
  op.Image = st.img;
  op.Src = {0, 0, static_cast<float>(W), static_cast<float>(H)};
  op.Blur = sc * st.blur;
  if (f != 1) {
    scaledLayerOp(snapIt, f, op);
  } else {
    add(op);
  }
  out.placed = true;
  return true;
}

// Returns the plain and the wide form of a colour; both are the same if it isn't wide or has alpha
// 0. Wide channels count 8192 as 1, so 10240 gives 1.25.
std::pair<std::array<float, 4>, std::array<float, 4>> Painter::EffectColor(style::Color c) {
  c = resolve(c);
  const std::array<float, 4> plain{c.R / 255.0f, c.G / 255.0f, c.B / 255.0f, c.A / 255.0f};
  if (!c.IsWide() || c.A == 0) return {plain, plain};
  const std::array<float, 4> wide{c.wide[0] / 8192.0f, c.wide[1] / 8192.0f, c.wide[2] / 8192.0f, c.A / 255.0f};
  scene::WideColors w;
  w.Color = wide;
  w.Set = 1;
  s->AddWide(w);
  return {plain, wide};
}

bool Painter::paintBlur(nodeID id, float x, float y) {
  nodeExt& X = e->x(id);
  if (!X.blurFx) X.blurFx = std::make_shared<effectState>();
  // This copy of the pointer keeps the state alive even after blurFx is reset below.
  std::shared_ptr<effectState> st = X.blurFx;
  // An animating node shows its motion's style: the blur of this frame.
  st->blur = std::max(e->shownStyle(id).Blur, 0.0f);
  if (!std::isfinite(st->blur)) st->blur = 0;
  effectState& used = layerState(*this, st);
  if (!paintLayer(id, used, x, y)) {
    // A layer refused for its size keeps its state, as the blur is still positive.
    if (st->blur <= 0 && !copying) {
      st->release();
      if (nodeExt* again = e->ext[id].get()) again->blurFx.reset();
    }
    return false;
  }
  if (e->nodes[id].flags & kAnimating) {
    // Forces a redraw in the next frame, since the shown style changes as the motion runs.
    used.drawn = false;
    forgetPaint(*e, id);
  }
  return true;
}

}  // namespace vesk::ui
