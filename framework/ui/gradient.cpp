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
double toGamma(double v) { return v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055; }

}  // namespace

std::array<double, 3> toOklab(double r, double g, double b) {
  return gamut::Oklab(toLinear(r), toLinear(g), toLinear(b));
}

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
  if (!Stops.empty()) return {};
  return {p.resolve(From), p.resolve(To)};
}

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
  op.Rect = snapRect(x, y, w, h);
  op.Radii = radii;
  op.Continuous = false;
  const auto [from, to] = g.paintOp(*this, op);
  op.Wide = wide(from, &to);
  add(op);
}

void Painter::linear(scene::Op& op, const LinearGradient& g) {
  // A NaN or infinite angle would put NaN into the line the renderers walk;
  // such a gradient runs upward.
  const double deg = std::isfinite(g.Angle) ? g.Angle : 0.0;
  const double theta = deg * std::numbers::pi / 180;
  const float s = static_cast<float>(std::sin(theta));
  const float c = static_cast<float>(-std::cos(theta));
  const scene::Rect& R = op.Rect;
  const float u = (std::fabs(R.W * s) + std::fabs(R.H * c)) / 2;
  const float cx = R.X + R.W / 2, cy = R.Y + R.H / 2;
  const float x0 = cx - u * s, y0 = cy - u * c;
  const float x1 = cx + u * s, y1 = cy + u * c;
  if (!g.Stops.empty()) {
    op.Paint = g.Oklab ? scene::kPaintStopsOklab : scene::kPaintStops;
    op.Stops = stops(g.Stops);
    if (u >= 0.25f) {
      op.Gradient = {x0, y0, x1, y1};
    } else {
      op.Gradient = {x0, y0, x0 + s / 2, y0 + c / 2};
    }
    return;
  }
  float start = g.Start, end = g.End;
  if (start == 0 && end == 0) end = 1;
  op.Paint = g.Oklab ? scene::kPaintLinearOklab : scene::kPaintLinear;
  op.Color = sceneColor(resolve(g.From));
  op.Color2 = sceneColor(resolve(g.To));
  const float sx = x0 + (x1 - x0) * start, sy = y0 + (y1 - y0) * start;
  const float L = std::max(1.0f, 2 * u);
  if (!(end - start >= 0.5f / L)) {
    op.Gradient = {sx, sy, sx + s / 2, sy + c / 2};
  } else {
    op.Gradient = {sx, sy, x0 + (x1 - x0) * end, y0 + (y1 - y0) * end};
  }
}

std::array<int32_t, 2> Painter::stops(std::span<const GradientStop> list) {
  const auto first = static_cast<int32_t>(s->Stops.size());
  float most = -std::numeric_limits<float>::infinity();
  const size_t n = std::min<size_t>(list.size(), scene::kMaxStops);
  for (size_t i = 0; i < n; i++) {
    most = std::max(most, list[i].At);
    s->Stops.push_back({sceneColor(resolve(list[i].Color)), most});
  }
  return {first, static_cast<int32_t>(s->Stops.size())};
}

}  // namespace vesk::ui
