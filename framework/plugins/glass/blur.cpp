/*
 * Draws backdrop blur and scroll-edge bands through a painter. A blur request in dips is snapped
 * to device pixels, split into constant-blur layers by total blur, and emitted weakest band first,
 * since each layer's radius assumes the earlier ones are already beneath it. Each emitted
 * operation carries the mask line and its band, from which the CPU pixel code works out a weight
 * per point. The frosted edge reuses the same effect with a single full-weight layer plus toning,
 * while the soft edge is a plain gradient fill. With reduced transparency on, both materials fall
 * back to a flat fill.
 */
#include "framework/plugins/glass/blur.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "framework/internal/scene/scene.h"
#include "framework/plugins/glass/programs.h"
#include "framework/ui/engine.h"
#include "framework/ui/path.h"

namespace vesk::glass {

namespace {

// Maps 0..255 to a rounded percentage: 255 gives 100, and 128 gives 50.2, printed as 50.
int percent(uint8_t a) { return static_cast<int>(std::lround(a / 2.55)); }

const ui::Theme& themeOf(const ui::Painter& p) {
  // The static pointer keeps the fallback theme alive, so the returned reference stays valid after
  // the call.
  static const std::shared_ptr<const ui::Theme> fallback = ui::LightTheme();
  return p.e && p.e->theme ? *p.e->theme : *fallback;
}

bool reducedTransparency(const ui::Painter& p) { return p.e && p.e->prefs.ReduceTransparency; }

float luminance(float r, float g, float b) { return 0.2126f * r + 0.7152f * g + 0.0722f * b; }

}  // namespace

std::string Blur::String() const {
  // fmt's {} on a float is the shortest text that reads back as the same float.
  std::string s = fmt::format("blur({})", Radius);
  // Mask is a raw pointer followed both here and when painting, so the gradient must outlive this
  // material.
  if (Mask) s += fmt::format(" mask({}%→{}% {}°)", percent(Mask->From.A), percent(Mask->To.A), Mask->Angle);
  return s;
}

std::string ScrollEdge::String() const {
  // Background is left out, so two edges that differ only in colour print alike.
  std::string s = Hard ? "scroll-edge hard" : "scroll-edge soft";
  if (Bottom) s += " bottom";
  return s;
}

// Expects a <= b. For a = 3, b = 10 the radii are 5 and 10, as 2.5 falls below 3. The result is a
// base {3, -1, 0}, then {4, 3, 5} because 5² - 3² = 4², then {8.66, 5, 10}. Bands meet end to end,
// so one layer reaches full weight where the next begins.
std::vector<blurLevel> blurLevels(float a, float b) {
  std::vector<blurLevel> out;
  // Halving never brings an infinite radius down to 2.
  if (!std::isfinite(b)) return out;
  const float c = a > 0 ? a : 0;
  if (!(b > c)) {
    // With equal ends one base layer is enough; with both at zero the list stays empty and nothing
    // is drawn.
    if (c > 0) out.push_back({c, -1, 0});
    return out;
  }
  std::vector<float> radii{b};
  for (float x = b; x > 2;) {
    x /= 2;
    if (!(x > c)) break;
    radii.push_back(x);
  }
  // A band of -1 to 0 gives any non-negative blur a weight of at least 1, so the base layer covers
  // the whole shape.
  if (c > 0) out.push_back({c, -1, 0});
  float p = c;
  for (auto it = radii.rbegin(); it != radii.rend(); ++it) {
    const float r = *it;
    // Squared in double: past about 1.8e19 a float square is infinite, and the
    // difference of two such squares is NaN, a layer the renderers draw unblurred.
    const double d = static_cast<double>(r) * r - static_cast<double>(p) * p;
    out.push_back({static_cast<float>(std::sqrt(d)), p, r});
    p = r;
  }
  return out;
}

std::array<float, 4> maskLine(const scene::Rect& R, float angle, float start, float end) {
  return ui::twoColourEnds(ui::lineOf(R, angle), start, end);
}

// Clips the rectangle to a half-plane and returns the bounds of what is left. With a line from (0,
// 0) to (0, 100), e = 0, f = 8 and lo = 4, the limit is halfway along, so a 100 by 100 rectangle
// at the origin yields its lower half, y from 50 to 100.
std::pair<bool, scene::Rect> blurWanted(const scene::Rect& r, float e, float f, float lo,
                                        const std::array<float, 4>& line) {
  if (e == f) return {e > lo, e > lo ? r : scene::Rect{}};
  const double dx = line[2] - line[0], dy = line[3] - line[1];
  const double D2 = dx * dx + dy * dy;
  if (!(D2 > 0)) return {false, {}};
  // k is the projection onto the line's direction, scaled by its length, at which the blur equals
  // lo.
  const double k = line[0] * dx + line[1] * dy + (static_cast<double>(lo) - e) / (f - e) * D2;
  // When the blur falls along the line, the wanted side is the one nearer the start, so the test
  // flips.
  const double sign = e < f ? 1 : -1;
  // g > 0 inside the half-plane where the blur exceeds lo.
  auto g = [&](double x, double y) { return sign * (x * dx + y * dy - k); };
  const std::array<std::array<double, 2>, 4> P = {{{r.X, r.Y},
                                                   {r.X + r.W, r.Y},
                                                   {r.X + r.W, r.Y + r.H},
                                                   {r.X, r.Y + r.H}}};
  bool any = false;
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  auto keep = [&](double x, double y) {
    if (!any) {
      x0 = x1 = x;
      y0 = y1 = y;
      any = true;
      return;
    }
    x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
  };
  for (size_t i = 0; i < 4; i++) {
    const auto& a = P[i];
    const auto& b = P[(i + 1) % 4];
    const double ga = g(a[0], a[1]), gb = g(b[0], b[1]);
    if (ga > 0) keep(a[0], a[1]);
    // One end is above zero and the other is not, so ga - gb cannot be zero and t stays within
    // 0..1.
    if ((ga > 0) != (gb > 0)) {
      const double t = ga / (ga - gb);
      keep(a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t);
    }
  }
  if (!any) return {false, {}};
  const double X0 = std::max<double>(std::floor(x0), r.X), Y0 = std::max<double>(std::floor(y0), r.Y);
  const double X1 = std::min<double>(std::ceil(x1), r.X + r.W);
  const double Y1 = std::min<double>(std::ceil(y1), r.Y + r.H);
  if (!(X1 > X0) || !(Y1 > Y0)) return {false, {}};
  return {true,
          {static_cast<float>(X0), static_cast<float>(Y0), static_cast<float>(X1 - X0),
           static_cast<float>(Y1 - Y0)}};
}

void blurOps(bool square, const ui::LinearGradient* mask,
             const std::function<void(const blurOp&)>& emit, const scene::Rect& r, float radius) {
  // The negated comparisons also reject NaN sizes and radii.
  if (!(r.W > 0) || !(r.H > 0) || !(radius > 0) || !std::isfinite(radius)) return;
  std::array<float, 4> line{};
  // Without a mask both ends are equal, so blurLevels returns a single base layer.
  float e = radius, f = radius;
  if (mask) {
    line = maskLine(r, mask->Angle, mask->Start, mask->End);
    // In double: the product overflows a float long before the radius does.
    e = static_cast<float>(mask->From.A * static_cast<double>(radius) / 255);
    f = static_cast<float>(mask->To.A * static_cast<double>(radius) / 255);
  }
  // The levels need the smaller blur first, while e and f keep the line's order for the parameters
  // below.
  for (const auto& l : blurLevels(std::min(e, f), std::max(e, f))) {
    blurOp op;
    op.rect = r;
    // Only square shapes are cropped: the corner radii are applied to the emitted rectangle, so a
    // cropped one would be rounded at the wrong places.
    if (square && l.lo >= 0) {
      auto [found, wanted] = blurWanted(r, e, f, l.lo, line);
      if (!found) continue;
      op.rect = wanted;
    }
    op.blur = l.blur;
    // The line comes from the full rectangle, so cropping a layer does not shift the fade.
    op.p[0] = line;
    op.p[1] = {e, f, l.lo, l.hi};
    emit(op);
  }
}

float blurWeight(const std::array<float, 4>& line, const std::array<float, 4>& band, float x,
                 float y) {
  const float dx = line[2] - line[0], dy = line[3] - line[1];
  const float L = dx * dx + dy * dy;
  float tau = 0;
  // Points beyond the line's ends take the end values. A zero-length line, as in an unmasked blur,
  // leaves tau at 0 and uses band[0] everywhere.
  if (L > 0) tau = std::clamp(((x - line[0]) * dx + (y - line[1]) * dy) / std::max(L, 0.0001f), 0.0f, 1.0f);
  const float blur = band[0] * (1 - tau) + band[1] * tau;
  // For band {0, 8, 4, 8} at tau 0.75 the blur is 6, so the weight is (6 - 4) / (8 - 4) = 0.5.
  const float w = (blur - band[2]) / (band[3] - band[2]);
  // Written as a negation so that a NaN weight also becomes 0.
  if (!(w > 0)) return 0;
  return std::min(w, 1.0f);
}

void blurPixels::Begin(const scene::EffectOp& op, float, float, float, float, scene::Quad) {
  line = op.Params[0];
  band = op.Params[1];
  tone = op.Params[2];
  color = op.Params[3];
}

float blurPixels::weight(float x, float y) const { return blurWeight(line, band, x, y); }

std::array<float, 4> blurPixels::sampleRGBA(const scene::BackdropImage& b, float x, float y) {
  if (b.W <= 0 || b.H <= 0 || b.Down <= 0 || b.Pix.size() < static_cast<size_t>(b.W * b.H * 4)) {
    return {};
  }
  const scene::PointF p = b.Transform.Set ? b.Transform.Point(x, y) : scene::PointF{x, y};
  const double down = static_cast<double>(b.Down);
  // Subtracting half a texel puts whole numbers on texel centres: with Down 2 and Area.Min.X 10,
  // p.X 13 gives u = 1, exactly texel 1.
  const double u = (p.X - static_cast<double>(b.Area.Min.X)) / down - 0.5;
  const double v = (p.Y - static_cast<double>(b.Area.Min.Y)) / down - 0.5;
  // Indices are clamped before they are narrowed: far-away and NaN points land
  // on the edge texels.
  auto index = [](double f, int64_t n) -> int64_t {
    if (!(f > 0)) return 0;
    if (f >= static_cast<double>(n - 1)) return n - 1;
    return static_cast<int64_t>(f);
  };
  const double fu = std::floor(u), fv = std::floor(v);
  double tx = u - fu, ty = v - fv;
  // An infinite coordinate minus its own floor is NaN, which would spread through the blend.
  if (!std::isfinite(tx)) tx = 0;
  if (!std::isfinite(ty)) ty = 0;
  const int64_t x0 = index(fu, b.W), x1 = index(fu + 1, b.W);
  const int64_t y0 = index(fv, b.H), y1 = index(fv + 1, b.H);
  auto at = [&](int64_t X, int64_t Y, int c) { return b.Pix[(Y * b.W + X) * 4 + c]; };
  std::array<float, 4> out{};
  for (int c = 0; c < 4; c++) {
    const double top = at(x0, y0, c) * (1 - tx) + at(x1, y0, c) * tx;
    const double bottom = at(x0, y1, c) * (1 - tx) + at(x1, y1, c) * tx;
    out[c] = static_cast<float>(top * (1 - ty) + bottom * ty);
  }
  return out;
}

std::array<float, 4> blurPixels::Color(const scene::BackdropImage* b, float x, float y) const {
  const float w = weight(x, y);
  if (!(w > 0) || !b) return {};
  std::array<float, 4> c = sampleRGBA(*b, x, y);
  const float a = c[3];
  const float l = 0.2126f * c[0] + 0.7152f * c[1] + 0.0722f * c[2];
  for (int i = 0; i < 3; i++) {
    // Colours are premultiplied, so the lift is scaled by alpha and the result is capped at alpha.
    // tone[0] stretches each channel away from the luminance; a zero tone leaves the backdrop as
    // sampled.
    c[i] = std::clamp(l + (c[i] - l) * (1 + tone[0]) + tone[1] * a, 0.0f, std::max(a, 0.0f));
  }
  for (int i = 0; i < 4; i++) c[i] += (color[i] - c[i]) * tone[2];
  // Alpha is scaled along with the colour, which keeps the result premultiplied.
  for (float& v : c) v *= w;
  return c;
}

const std::shared_ptr<const scene::Effect>& blurEffect() {
  static const std::shared_ptr<const scene::Effect> e = [] {
    auto r = std::make_shared<scene::Effect>();
    r->Name = "blur";
    r->Backdrop = true;
    // No Direct3D bytecode is built here: Compiled and Sum stay empty and the
    // renderer compiles the source.
    r->HLSL.Source = blurHLSL();
    r->GLSL = blurGLSL();
    r->SPIRV.Source = blurGLSL();
    // Begin stores per-operation state in the object, so each call hands out a new one.
    r->Pixels = [] { return std::unique_ptr<scene::EffectPixels>(new blurPixels()); };
    return std::shared_ptr<const scene::Effect>(std::move(r));
  }();
  return e;
}

void Blur::PaintMaterial(ui::Painter& p, float x, float y, float w, float h,
                         const std::array<float, 4>& radii) {
  paintBlur(p, Mask, x, y, w, h, Radius, radii);
}

void paintBlur(ui::Painter& p, const ui::LinearGradient* mask, float x, float y, float w, float h,
               float radius, const std::array<float, 4>& radii) {
  if (!(w > 0) || !(h > 0)) return;
  if (reducedTransparency(p)) {
    p.FillRadii(x, y, w, h, radii, themeOf(p).Background);
    return;
  }
  const float k = p.scale;
  // Both edges are rounded rather than the width, so boxes sharing an edge still meet. At scale
  // 1.5, x = 1 and w = 3 give edges 2 and 6, a width of 4, where rounding 4.5 alone would give 5.
  const float x0 = std::round(x * k), y0 = std::round(y * k);
  const float x1 = std::round((x + w) * k), y1 = std::round((y + h) * k);
  const bool square = radii[0] == 0 && radii[1] == 0 && radii[2] == 0 && radii[3] == 0;
  const auto emit = [&p, &radii, k](const blurOp& op) {
    // The rectangle goes back to dips for the painter, but the blur and the parameters stay in
    // device pixels.
    p.Effect(blurEffect(), op.rect.X / k, op.rect.Y / k, op.rect.W / k, op.rect.H / k, op.blur, radii, op.p);
  };
  blurOps(square, mask, emit, {x0, y0, x1 - x0, y1 - y0}, radius * k);
}

void fillGradient(ui::Painter& p, float x, float y, float w, float h,
                  const std::array<float, 4>& radii, const ui::LinearGradient& g) {
  if (radii[0] == radii[1] && radii[1] == radii[2] && radii[2] == radii[3]) {
    p.FillGradient(g, x, y, w, h, radii[0]);
    return;
  }
  // Fitted as the renderers fit the corners of every other box: radii that
  // overrun a side would bend the path back past it, outside the element.
  const scene::Quad fit = scene::FitRadii({x, y, w, h}, radii);
  // Quarter circles as cubics whose control points lie 0.5523 r from the ends.
  constexpr float c = 0.5523f;
  const float tl = fit[0], tr = fit[1], br = fit[2], bl = fit[3];
  ui::Path path;
  // Runs from the top edge through the right, bottom and left sides. A zero radius shrinks its
  // curve to a point, leaving a square corner.
  path.MoveTo(x + tl, y);
  path.LineTo(x + w - tr, y);
  path.CubeTo(x + w - tr + c * tr, y, x + w, y + tr - c * tr, x + w, y + tr);
  path.LineTo(x + w, y + h - br);
  path.CubeTo(x + w, y + h - br + c * br, x + w - br + c * br, y + h, x + w - br, y + h);
  path.LineTo(x + bl, y + h);
  path.CubeTo(x + bl - c * bl, y + h, x, y + h - bl + c * bl, x, y + h - bl);
  path.LineTo(x, y + tl);
  path.CubeTo(x, y + tl - c * tl, x + tl - c * tl, y, x + tl, y);
  path.Close();
  p.FillPathGradient(path, g);
}

void ScrollEdge::PaintMaterial(ui::Painter& p, float x, float y, float w, float h,
                               const std::array<float, 4>& radii) {
  if (!(w > 0) || !(h > 0)) return;
  const ui::Theme& th = themeOf(p);
  // An alpha of 0 means no colour was chosen, so the theme's background is used.
  const style::Color col = p.resolve(Background.A != 0 ? Background : th.Background);
  if (reducedTransparency(p)) {
    style::Color opaque = col;
    opaque.A = 255;
    p.FillRadii(x, y, w, h, radii, opaque);
    return;
  }
  if (Hard) {
    const float r = col.R / 255.0f, g = col.G / 255.0f, b = col.B / 255.0f;
    const float l = luminance(r, g, b);
    // Draws each channel slightly towards the luminance and lifts it by 0.03: mid grey 0.5 becomes
    // 0.53.
    auto tone = [l](float ch) { return std::clamp((ch - l) * 0.947f + l + 0.03f, 0.0f, 1.0f); };
    const float blur = 6.4f * p.scale;
    std::array<std::array<float, 4>, 5> params{};
    // Equal ends and a band of -1 to 0 give full weight everywhere, so params[0] can stay zero.
    params[1] = {blur, blur, -1, 0};
    // blurPixels::Color reads these as a 1.25 stretch away from luminance, a 0.03 lift and an
    // 82.45% mix towards params[3].
    params[2] = {0.25f, 0.03f, 0.8245f, 0};
    params[3] = {tone(r), tone(g), tone(b), 1};
    p.Effect(blurEffect(), x, y, w, h, blur, radii, params);
    // One device pixel, at least half a dip; a thicker line is fainter.
    const float t = std::max(0.5f, 1 / p.scale);
    style::Color line = th.Dark ? style::RGBA(255, 255, 255, 18 / 255.0f) : style::RGBA(0, 0, 0, 26 / 255.0f);
    line = line.Alpha(0.5f / t);
    // The line sits just outside the band, above a bottom edge and below a top one.
    p.Fill(x, Bottom ? y - t : y + h, w, t, 0, line);
    return;
  }
  ui::LinearGradient g;
  g.From = col.Alpha(0.85f);
  // Both ends come from the same colour, so the fade changes opacity rather than hue.
  g.To = col.Alpha(0);
  g.Angle = Bottom ? 0 : 180;
  fillGradient(p, x, y, w, h, radii, g);
}

}  // namespace vesk::glass
