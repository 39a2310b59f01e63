/*
 * Turns gradients into fill operations of the scene. fillGradient prepares the operation and hands
 * it to the gradient's paintOp, which for a linear gradient calls back into Painter::linear to
 * fill in the line and the colours. lineOf finds the line across the box, and twoColourEnds or
 * stops places the colours along it. Theme colours are resolved on the way, so the scene holds
 * plain ones.
 */
#include "framework/ui/gradient.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "framework/internal/gamut/gamut.h"
#include "framework/ui/engine.h"
#include "framework/ui/painter.h"
#include "framework/ui/theme.h"

namespace vesk::ui {

namespace {

scene::Color sceneColor(const style::Color& c) { return {c.R, c.G, c.B, c.A}; }

style::Color resolved(const Theme* t, const style::Color& c) { return t ? t->resolve(c) : c; }

// The standard transfer function. Unlike the wide-colour one it is not
// mirrored: a negative value takes the linear branch.
double toLinear(double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); }
// A colour outside sRGB can arrive here with a negative channel. The power would make that NaN,
// while the linear branch turns -0.01 into -0.1292.
double toGamma(double v) { return v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055; }

}  // namespace

std::array<double, 3> toOklab(double r, double g, double b) {
  return gamut::Oklab(toLinear(r), toLinear(g), toLinear(b));
}

// Nothing is clamped, so channels may fall outside 0 to 1.
std::array<double, 3> fromOklab(double L, double a, double b) {
  const auto rgb = gamut::LinearSRGB(L, a, b);
  return {toGamma(rgb[0]), toGamma(rgb[1]), toGamma(rgb[2])};
}

void LinearGradient::paintBox(Painter& p, nodeExt*, const cstyle&, float x, float y, float w,
                              float h, const std::array<float, 4>& radii) const {
  p.fillGradient(*this, x, y, w, h, radii);
}

std::pair<style::Color, style::Color> LinearGradient::paintOp(Painter& p, scene::Op& op) const {
  p.linear(op, *this);
  // With stops the colours are already in the scene, so the pair returned is left at its defaults.
  if (!Stops.empty()) return {};
  return {p.resolve(From), p.resolve(To)};
}

// True when at least one colour has some alpha once resolved. As in linear, a stop list overrides
// From and To.
bool LinearGradient::shows(const Theme* theme) const {
  if (!Stops.empty()) {
    return std::any_of(Stops.begin(), Stops.end(),
                       [&](const GradientStop& s) { return resolved(theme, s.Color).A != 0; });
  }
  return resolved(theme, From).A != 0 || resolved(theme, To).A != 0;
}

void Painter::FillGradient(const Gradient& g, float x, float y, float w, float h, float radius) {
  const float r = radius * scale;
  fillGradient(g, x, y, w, h, {r, r, r, r});
}

void Painter::fillGradient(const Gradient& g, float x, float y, float w, float h,
                           const std::array<float, 4>& radii) {
  scene::Op op;
  op.Kind = scene::kOpFill;
  // Must be set before paintOp, because linear lays its line across op.Rect, the snapped box.
  op.Rect = snapRect(x, y, w, h);
  op.Radii = radii;
  op.Continuous = false;
  const auto [from, to] = g.paintOp(*this, op);
  op.Wide = wide(&from, &to, nullptr);
  add(op);
}

gradientLine lineOf(const scene::Rect& R, float angle) {
  // A NaN or infinite angle would put NaN into the line the renderers walk.
  const double deg = std::isfinite(angle) ? angle : 0.0;
  const double theta = deg * std::numbers::pi / 180;
  gradientLine l;
  // (s, c) is a unit vector with y pointing down: 0 degrees runs upwards and 90 to the right.
  l.s = static_cast<float>(std::sin(theta));
  l.c = static_cast<float>(-std::cos(theta));
  // Half the line's length, chosen so that its ends are level with the box's corners. A 200 by 100
  // box at 90 degrees gives 100, so the line runs from its left edge to its right.
  l.u = (std::fabs(R.W * l.s) + std::fabs(R.H * l.c)) / 2;
  const float cx = R.X + R.W / 2, cy = R.Y + R.H / 2;
  l.x0 = cx - l.u * l.s;
  l.y0 = cy - l.u * l.c;
  l.x1 = cx + l.u * l.s;
  l.y1 = cy + l.u * l.c;
  return l;
}

std::array<float, 4> twoColourEnds(const gradientLine& l, float start, float end) {
  // Both at zero stands for unset and means the whole line.
  if (start == 0 && end == 0) end = 1;
  const float sx = l.x0 + (l.x1 - l.x0) * start, sy = l.y0 + (l.y1 - l.y0) * start;
  const float L = std::max(1.0f, 2 * l.u);
  // A span under half a pixel becomes a half-pixel line, which draws a sharp edge. On a 200-pixel
  // line that is anything below 0.0025. The negated test also catches a reversed or NaN span.
  if (!(end - start >= 0.5f / L)) return {sx, sy, sx + l.s / 2, sy + l.c / 2};
  return {sx, sy, l.x0 + (l.x1 - l.x0) * end, l.y0 + (l.y1 - l.y0) * end};
}

void Painter::linear(scene::Op& op, const LinearGradient& g) {
  const gradientLine l = lineOf(op.Rect, g.Angle);
  if (!g.Stops.empty()) {
    op.Paint = g.Oklab ? scene::kPaintStopsOklab : scene::kPaintStops;
    op.Stops = stops(g.Stops);
    // Below this the line is shorter than half a pixel, so a half-pixel one keeps its direction
    // and avoids zero length. Start and End play no part when there are stops.
    if (l.u >= 0.25f) {
      op.Gradient = {l.x0, l.y0, l.x1, l.y1};
    } else {
      op.Gradient = {l.x0, l.y0, l.x0 + l.s / 2, l.y0 + l.c / 2};
    }
    return;
  }
  op.Paint = g.Oklab ? scene::kPaintLinearOklab : scene::kPaintLinear;
  op.Color = sceneColor(resolve(g.From));
  op.Color2 = sceneColor(resolve(g.To));
  op.Gradient = twoColourEnds(l, g.Start, g.End);
}

std::array<int32_t, 2> Painter::stops(std::span<const GradientStop> list) {
  const auto first = static_cast<int32_t>(s->Stops.size());
  float most = -std::numeric_limits<float>::infinity();
  const size_t n = std::min<size_t>(list.size(), scene::kMaxStops);
  for (size_t i = 0; i < n; i++) {
    // Positions never go back: 0, 0.6, 0.4 is stored as 0, 0.6, 0.6.
    most = std::max(most, list[i].At);
    s->Stops.push_back({sceneColor(resolve(list[i].Color)), most});
  }
  // A half-open index range into the stop list that the whole scene shares; stops beyond kMaxStops
  // are dropped.
  return {first, static_cast<int32_t>(s->Stops.size())};
}

}  // namespace vesk::ui
