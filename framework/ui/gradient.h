// Gradient paints for boxes, rectangles and paths drawn by custom painting,
// and the conversions between gamma-encoded sRGB and Oklab that colour
// animation mixes in.
//
// The painter only fills the paint fields of a scene operation (its kind, the
// end colours or the stop range, and the gradient line in device pixels); the
// renderers do the interpolation. Theme colours are resolved at paint time, so
// a theme change needs no gradient rebuilt.
//
// THREAD-SAFETY: the gradient values are plain data; painting with them is UI
// thread only. toOklab and fromOklab are pure.
#ifndef FRAMEWORK_UI_GRADIENT_H_
#define FRAMEWORK_UI_GRADIENT_H_

#include <array>
#include <span>
#include <utility>
#include <vector>

#include "framework/internal/scene/scene.h"
#include "framework/style/color.h"

namespace vesk::ui {

class Painter;
struct Theme;
struct nodeExt;
struct cstyle;

class Gradient {
 public:
  virtual ~Gradient() = default;
  // Paints a node's box background with this gradient.
  virtual void paintBox(Painter& p, nodeExt* e, const cstyle& s, float x, float y, float w,
                        float h, const std::array<float, 4>& radii) const = 0;
  // Fills the operation's paint fields; answers the theme-resolved end colours
  // (both zero for a multi-stop gradient).
  virtual std::pair<style::Color, style::Color> paintOp(Painter& p, scene::Op& op) const = 0;
  // Whether any colour of the gradient is visible under |theme| (none: the
  // colours as they stand).
  virtual bool shows(const Theme* theme) const = 0;
};

struct GradientStop {
  style::Color Color;
  float At = 0;
};

// A linear gradient, built as a literal. Angle is in degrees: 0 runs upward,
// 90 rightward, 180 downward, 270 leftward. Start and End are the fractions of
// the gradient line where From and To are reached; both 0 means 0 and 1. A
// non-empty Stops makes it a multi-stop gradient, and From, To, Start and End
// are then unused.
struct LinearGradient final : Gradient {
  style::Color From;
  style::Color To;
  float Angle = 0;
  float Start = 0;
  float End = 0;
  bool Oklab = false;
  std::vector<GradientStop> Stops;

  void paintBox(Painter& p, nodeExt* e, const cstyle& s, float x, float y, float w, float h,
                const std::array<float, 4>& radii) const override;
  std::pair<style::Color, style::Color> paintOp(Painter& p, scene::Op& op) const override;
  bool shows(const Theme* theme) const override;
};

// The line of a linear gradient over a rectangle in device pixels: it runs
// through the centre in direction (s, c) (y down) with half length u, far
// enough to reach the corners' perpendiculars. A NaN or infinite angle runs
// upward.
struct gradientLine {
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  float s = 0, c = 0, u = 0;
};
gradientLine lineOf(const scene::Rect& r, float angle);
// The ends of a two-colour gradient reaching its start colour at fraction
// |start| and its end colour at |end| (both 0: 0 and 1). Ends less than half a
// device pixel apart, or reversed, become a hard edge half a pixel long.
std::array<float, 4> twoColourEnds(const gradientLine& l, float start, float end);

// Gamma-encoded sRGB (0..1 in gamut) to Oklab (L, a, b) and back. Neither
// clamps: out-of-gamut and negative values pass through, and callers clamp when
// they store 8-bit colours.
std::array<double, 3> toOklab(double r, double g, double b);
std::array<double, 3> fromOklab(double L, double a, double b);

}  // namespace vesk::ui

#endif  // FRAMEWORK_UI_GRADIENT_H_
