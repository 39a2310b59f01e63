/*
 * Paints a glass pane and provides the effect that draws it, with shader sources for the GPU and
 * glassPixels for the CPU. PaintMaterial leads to paintPane, which picks a material by size, theme
 * and clarity, adjusts it for contrast, hover and tint, and packs it with paneParams for the
 * painter. glassPixels::Begin unpacks the same layout, and Color then computes one pixel at a
 * time. The interactive variant feeds eased press and hover values into the same path. With
 * reduced transparency a solid fill is painted instead.
 */
#include "framework/plugins/glass/glass.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "framework/plugins/glass/programs.h"
#include "framework/ui/element.h"
#include "framework/ui/engine.h"
#include "framework/ui/materials.h"

namespace vesk::glass {

namespace {

constexpr float kPi = 3.14159265358979f;

// The result refers to the engine's own theme or to a static fallback, so it should be used at
// once and not kept past a theme change.
const ui::Theme& themeOf(const ui::Painter& p) {
  static const std::shared_ptr<const ui::Theme> fallback = ui::LightTheme();
  return p.e && p.e->theme ? *p.e->theme : *fallback;
}

ui::Preferences prefsOf(const ui::Painter& p) { return p.e ? p.e->prefs : ui::Preferences{}; }

// Three pane values for clarity 0, 0.5 and 1.
struct paneTone {
  float t0, t1, t2;
  // Two straight pieces that meet at e = 0.5. For 10, 5 and 2, clarity 0.25 gives 7.5 and 0.75
  // gives 3.5. Values outside 0 to 1 would extrapolate, so the caller clamps.
  float at(float e) const { return e <= 0.5f ? t0 + (t1 - t0) * 2 * e : t1 + (t2 - t1) * 2 * (e - 0.5f); }
};

void opaqueFallback(ui::Painter& p, const Glass& g, float x, float y, float w, float h,
                    const std::array<float, 4>& radii) {
  const ui::Theme& th = themeOf(p);
  style::Color base = p.resolve(g.Style == 1 ? th.Background : th.Surface);
  if (g.Tint.A != 0) {
    // The tint's alpha is already the weight of the mix; mixing the alphas too
    // would let the backdrop show through a fill meant to hide it.
    const uint8_t a = base.A;
    // A tint with alpha 128 weighs 0.502 × 0.88 = 0.44; even an opaque tint leaves 12% of the base
    // colour.
    base = base.Mix(p.resolve(g.Tint), g.Tint.A / 255.0f * 0.88f);
    base.A = a;
  }
  p.FillRadii(x, y, w, h, radii, base);
  if (prefsOf(p).HighContrast) {
    // The border takes a single radius, so the largest corner stands for all four.
    const float r = std::max({radii[0], radii[1], radii[2], radii[3]});
    p.Border(x, y, w, h, 1, r, th.Border);
  }
}

}  // namespace

std::string Glass::String() const {
  std::string s = "glass";
  if (Style == 1) s += " clear";
  if (Tint.A != 0) s += fmt::format(" tint(#{:02x}{:02x}{:02x}{:02x})", Tint.R, Tint.G, Tint.B, Tint.A);
  if (Native) s += " native";
  if (Interactive) s += " interactive";
  // fmt's {} on a float is the shortest text that reads back as the same float.
  if (Clarity > 0) s += fmt::format(" clarity({})", Clarity);
  return s;
}

// Each attachment gets its own copy, so elements sharing one Glass value don't share press and
// hover animations.
std::shared_ptr<ui::Material> Glass::AttachMaterial(const ui::Element& el) {
  if (Native) el.NativeGlass(ui::NativeGlassSpec{Style == 1 ? 1 : 0, Tint});
  if (Interactive) return std::make_shared<interactive>(*this);
  return std::make_shared<Glass>(*this);
}

void Glass::PaintMaterial(ui::Painter& p, float x, float y, float w, float h,
                          const std::array<float, 4>& radii) {
  // The platform draws the pane from the spec passed on in AttachMaterial; painting here too would
  // cover it. Without platform support the pane is painted like any other.
  if (Native && p.NativeGlassSupported()) return;
  paintPane(p, *this, x, y, w, h, radii, hover);
}

// Returns the eased value for now and restarts whenever the target changes. The first call and
// reduced motion jump straight to the target. The curve is a cubic ease-out: 75 ms into 150 ms
// from 0 to 1, b is 0.5 and the value 1 − 0.125 = 0.875.
float tween::at(std::chrono::nanoseconds duration, ui::Time now, bool reduceMotion, float target) {
  if (!set || reduceMotion) {
    from = to = v = target;
    start = now;
    set = true;
    return target;
  }
  if (target != to) {
    // Starts from the value last returned, so reversing midway doesn't jump.
    from = v;
    to = target;
    start = now;
  }
  float b = 1;
  if (duration.count() > 0) {
    // Divided as doubles because nanosecond counts such as 150,000,000 exceed what a float holds
    // exactly.
    b = static_cast<float>(static_cast<double>((now - start).count()) / static_cast<double>(duration.count()));
    b = std::clamp(b, 0.0f, 1.0f);
  }
  const float k = 1 - b;
  v = from + (to - from) * (1 - k * k * k);
  if (b >= 1) from = v = to;
  return v;
}

std::shared_ptr<ui::Material> interactive::AttachMaterial(const ui::Element& el) {
  return g_.AttachMaterial(el);
}

void interactive::PaintMaterial(ui::Painter& p, float x, float y, float w, float h,
                                const std::array<float, 4>& radii) {
  const bool pressed = p.Pressed();
  bool hovered = false;
  ui::engine* e = p.e;
  const ui::nodeID id = p.id;
  // With no engine or node, or while copying, element state is neither read nor changed and no
  // further frame is requested.
  const bool live = e && id != 0 && !p.copying;
  if (live) {
    e->x(id).paintStates = true;
    e->n(id).flags |= ui::kHoverTracked;
    hovered = (e->n(id).state & ui::kHovered) != 0;
  }
  const ui::Time now = p.Now();
  const bool reduce = e && e->reduceMotion;
  const float grow = grow_.at(std::chrono::milliseconds(150), now, reduce, pressed ? 1.0f : 0.0f);
  const float hover = hover_.at(std::chrono::milliseconds(120), now, reduce, hovered ? 1.0f : 0.0f);
  // Nothing else is sure to repaint the element while it eases, so it queues itself for the next
  // frame until both values have settled.
  if (live && (grow_.moving() || hover_.moving())) {
    e->nextPaint.emplace_back(id, e->n(id).gen);
    e->frameAhead();
  }
  const float d = 0.45f * grow;
  std::array<float, 4> r = radii;
  for (float& v : r) {
    // Square corners stay square; rounded ones grow with the outline. Fully pressed, the pane
    // gains 2.2 in width and 0.9 in height around the same centre.
    if (v > 0) v += d;
  }
  paintPane(p, g_, x - 1.1f * grow, y - d, w + 2.2f * grow, h + 2 * d, r, hover);
}

// Derives the look from the shorter side s, in unscaled units; lengths such as bezel and blur are
// multiplied by scale here. Clarity takes effect gradually between s = 100 and 200. At s = 150 the
// smoothstep h is 0.5, so with clarity 1 the bezel is 36 + 12 × 0.5 = 42.
material paneMaterial(bool clear, bool dark, float s, float scale, float clarity) {
  material m;
  // std::clamp passes NaN through, so it is caught first and counts as 0.
  const float e = std::isnan(clarity) ? 0.0f : std::clamp(clarity, 0.0f, 1.0f);
  const float h0 = std::clamp((s - 100) / 100, 0.0f, 1.0f);
  const float h = h0 * h0 * (3 - 2 * h0);
  // Small panes keep the heavy pane's values whatever their clarity.
  auto value = [&](paneTone t) { return t.t0 + (t.at(e) - t.t0) * h; };
  // Half the shorter side is the limit, so bezels from opposite edges don't overlap: a pane of 60
  // gets 30, not 36.
  m.bezel = std::min(value({36, 48, 48}), s / 2) * scale;
  m.refraction = 1.6f * m.bezel;
  m.rim = value({0.35f, 0.5f, 0.5f});
  if (clear) {
    m.blur = 1 * scale;
    m.low = 0.125f;
    m.high = 1.082f;
    m.curve = 1;
    m.saturation = 1;
    return m;
  }
  // Blur grows with size up to a cap: 3.5 at s = 100, while at 400 with clarity 0 the 14 is cut to
  // 10.
  m.blur = std::min(std::max(0.035f * s, 1.0f), value({10, 5, 2})) * scale;
  if (dark) {
    m.low = value({0.15f, 0.15f, 0.1f});
    m.high = value({0.51f, 0.6f, 0.85f});
    m.curve = 2;
    m.saturation = 2.2f;
  } else {
    m.low = value({0.541f, 0.35f, 0.2f});
    m.high = 1;
    m.curve = 1.2f;
    m.saturation = 1;
  }
  return m;
}

// Begin reads these by position, so a change of order has to be made in both places and in the
// shaders. The light goes in as cosine and sine, which saves computing them for each pixel.
std::array<std::array<float, 4>, 5> paneParams(const material& m) {
  return {{{m.bezel, m.refraction, m.rim, m.rimWidth},
           m.tint,
           {m.low, m.high, m.curve, m.saturation},
           {std::cos(m.light), std::sin(m.light), 0, 0},
           m.wideTint}};
}

void paintPane(ui::Painter& p, const Glass& g, float x, float y, float w, float h,
               const std::array<float, 4>& radii, float hover) {
  // Written as a negation so that NaN sizes are rejected too.
  if (!(w > 0) || !(h > 0)) return;
  const ui::Preferences prefs = prefsOf(p);
  if (prefs.ReduceTransparency) {
    opaqueFallback(p, g, x, y, w, h, radii);
    return;
  }
  material m = paneMaterial(g.Style == 1, themeOf(p).Dark, std::min(w, h), p.scale, g.Clarity);
  if (prefs.HighContrast) {
    m.rim = std::min(m.rim + 0.15f, 1.0f);
    m.rimWidth = std::max(m.rimWidth, 1.5f);
  }
  const float u = hover;
  if (u > 0) {
    m.rim = std::min(m.rim + 0.18f * u, 1.0f);
    m.low = std::min(m.low + 0.02f * u, 1.0f);
    m.high = std::min(m.high + 0.02f * u, 1.0f);
  }
  if (g.Tint.A != 0) {
    auto [plain, wide] = p.EffectColor(g.Tint);
    // The tint's strength is 0.88 at rest and 0.968 at full hover.
    const float k = 0.88f * (1 + 0.1f * u);
    plain[3] = std::min(plain[3] * k, 1.0f);
    wide[3] = std::min(wide[3] * k, 1.0f);
    m.tint = plain;
    m.wideTint = wide;
  }
  p.Effect(glassEffect(), x, y, w, h, m.blur, radii, paneParams(m));
}

float lens(float t, float bezel) {
  if (!(bezel > 0) || t >= bezel) return 0;
  const float u = 1 - std::max(t, 0.0f) / bezel;
  const float u2 = u * u;
  const float v = 1 - u2 * u2;
  const float A = std::pow(v, 0.75f), B = u2 * u;
  const float n = std::sqrt(A * A + B * B);
  // Also catches a NaN depth, which passes the first check.
  if (!(n > 0)) return 0;
  const float c = A / n, s = B / n;
  const float st = s / 1.5f, ct = std::sqrt(1 - st * st);
  return ((s * ct - c * st) / (c * ct + s * st)) / 1.118034f;
}

// Unit vector pointing outward from the nearest edge, or zero at the exact centre. Corners turn
// over 1.5 times their radius, up to half the shorter side, so a radius of 20 bends the normal
// across 30. Beyond the corner zones the closer side decides.
std::array<float, 2> edgeNormal(float px, float py, const scene::Rect& rc, const scene::Quad& radii) {
  const float hx = rc.W / 2, hy = rc.H / 2;
  const float qx = px - rc.X - hx, qy = py - rc.Y - hy;
  float r = qx < 0 ? (qy < 0 ? radii[0] : radii[3]) : (qy < 0 ? radii[1] : radii[2]);
  r = std::min(1.5f * r, std::min(hx, hy));
  const float ax = std::abs(qx) - (hx - r), ay = std::abs(qy) - (hy - r);
  auto sign = [](float v) { return v > 0 ? 1.0f : v < 0 ? -1.0f : 0.0f; };
  if (ax > 0 || ay > 0) {
    const float mx = std::max(ax, 0.0f), my = std::max(ay, 0.0f);
    const float l = std::sqrt(mx * mx + my * my);
    if (!(l > 0)) return {0, 0};
    return {sign(qx) * mx / l, sign(qy) * my / l};
  }
  if (ax > ay) return {sign(qx), 0};
  return {0, sign(qy)};
}

void glassPixels::Begin(const scene::EffectOp& op, float x, float y, float w, float h,
                        scene::Quad r) {
  m = material{};
  m.blur = op.Blur;
  m.bezel = op.Params[0][0];
  m.refraction = op.Params[0][1];
  m.rim = op.Params[0][2];
  m.rimWidth = op.Params[0][3];
  m.tint = op.Params[1];
  m.low = op.Params[2][0];
  m.high = op.Params[2][1];
  m.curve = op.Params[2][2];
  m.saturation = op.Params[2][3];
  m.wideTint = {};
  m.light = 0;
  lx = op.Params[3][0];
  ly = op.Params[3][1];
  rect = {x, y, w, h};
  radii = r;
  toneLinear = m.curve == 1;
  if (toneLinear) return;
  // Tabulates 1 − (1 − l)^curve at 1025 points, so pixels need no power function; a curve of 2
  // maps 0.5 to 0.75.
  for (int i = 0; i <= 1024; i++) {
    toneTable[static_cast<size_t>(i)] = 1 - std::pow(1 - i / 1024.0f, m.curve);
  }
}

float glassPixels::toneOf(float l) const {
  if (toneLinear) return l;
  const float f = 1024 * l;
  // The cap keeps idx + 1 inside the table: l = 1 gives slot 1023 with fraction 1, the last entry.
  // Needs l from 0 to 1, which Color ensures.
  const int idx = std::min(static_cast<int>(f), 1023);
  const float a = toneTable[static_cast<size_t>(idx)], b = toneTable[static_cast<size_t>(idx) + 1];
  return a + (b - a) * (f - static_cast<float>(idx));
}

std::array<float, 4> glassPixels::Color(const scene::BackdropImage* b, float x, float y) const {
  const float t = std::max(-scene::SDRoundRect(rect, x, y, radii), 0.0f);
  // The normal is used only by the bezel and the rim, so it is skipped deeper inside.
  const bool nearEdge = t < m.bezel || t < 3 * m.rimWidth;
  const std::array<float, 2> n = nearEdge ? edgeNormal(x, y, rect, radii) : std::array<float, 2>{0, 0};
  float sx = x, sy = y;
  if (t < m.bezel) {
    const float k = m.refraction * lens(t, m.bezel);
    // The normal points outward, so subtracting samples further inside the pane: at the outline a
    // bezel of 36 shifts by 1.6 × 36 = 57.6.
    sx -= n[0] * k;
    sy -= n[1] * k;
  }
  std::array<float, 3> c = b ? b->Sample(sx, sy) : std::array<float, 3>{};
  float l = 0.2126f * c[0] + 0.7152f * c[1] + 0.0722f * c[2];
  l = std::clamp(l, 0.0f, 1.0f);
  const float tp = m.low + (m.high - m.low) * toneOf(l);
  const float k = (m.high - m.low) * m.saturation;
  // Luminance sets the new level and the difference from it keeps the hue, scaled by the same
  // range and the saturation.
  for (float& ch : c) ch = std::clamp(tp + (ch - l) * k, 0.0f, 1.0f);
  for (int i = 0; i < 3; i++) c[i] += (m.tint[i] - c[i]) * m.tint[3];
  // At three rim widths the falloff is exp(−9), about 0.0001, so the cut-off can't be seen.
  if (m.rim > 0 && t < 3 * m.rimWidth) {
    const float q = t / m.rimWidth;
    const float a = m.rim * std::exp(-q * q);
    // The absolute value lights the edge facing the light and the opposite one alike, while edges
    // parallel to the light are darkened.
    const float L = std::abs(n[0] * lx + n[1] * ly);
    for (float& ch : c) ch += (L - ch) * a;
  }
  return {c[0], c[1], c[2], 1};
}

// Built once on first use; later calls return the same object, so panes share one effect.
const std::shared_ptr<const scene::Effect>& glassEffect() {
  static const std::shared_ptr<const scene::Effect> e = [] {
    auto r = std::make_shared<scene::Effect>();
    r->Name = "glass";
    r->Backdrop = true;
    // No Direct3D bytecode is built here: Compiled and Sum stay empty and the
    // renderer compiles the source.
    r->HLSL.Source = glassHLSL();
    r->GLSL = glassGLSL();
    r->SPIRV.Source = glassGLSL();
    // Each call makes a new object, because Begin stores the state of one operation in it.
    r->Pixels = [] { return std::unique_ptr<scene::EffectPixels>(new glassPixels()); };
    return std::shared_ptr<const scene::Effect>(std::move(r));
  }();
  return e;
}

}  // namespace vesk::glass
