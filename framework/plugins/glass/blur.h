// The blur and scroll-edge materials: a blurred backdrop whose strength may
// fade along a linear gradient's line, drawn as a stack of constant-blur
// layers that each fade in over their own band of total blur.
//
// THREAD-SAFETY: the values are immutable; the geometry functions are pure.
#ifndef FRAMEWORK_PLUGINS_GLASS_BLUR_H_
#define FRAMEWORK_PLUGINS_GLASS_BLUR_H_

#include <array>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "framework/internal/scene/effect.h"
#include "framework/internal/scene/types.h"
#include "framework/style/color.h"
#include "framework/ui/gradient.h"
#include "framework/ui/painter.h"

namespace vesk::glass {

// A blurred backdrop. With a mask, the blur at the mask line's start is
// Radius × From alpha / 255 and at its end Radius × To alpha / 255; only the
// mask's geometry and those two alphas are read.
struct Blur : ui::Material {
  float Radius = 0;
  const ui::LinearGradient* Mask = nullptr;

  Blur() = default;
  Blur(float radius, const ui::LinearGradient* mask = nullptr) : Radius(radius), Mask(mask) {}
  void PaintMaterial(ui::Painter& p, float x, float y, float w, float h,
                     const std::array<float, 4>& radii) override;
  std::string String() const;
};

// The band at the top or bottom of a scroll view: frosted when Hard, else a
// fade into Background (the theme's background when it is transparent).
struct ScrollEdge : ui::Material {
  bool Hard = false;
  bool Bottom = false;
  style::Color Background;

  ScrollEdge() = default;
  ScrollEdge(bool hard, bool bottom, style::Color background = {})
      : Hard(hard), Bottom(bottom), Background(background) {}
  void PaintMaterial(ui::Painter& p, float x, float y, float w, float h,
                     const std::array<float, 4>& radii) override;
  std::string String() const;
};

// One constant-blur layer; lo = -1 marks the base layer.
struct blurLevel {
  float blur = 0;
  float lo = 0;
  float hi = 0;
  friend bool operator==(const blurLevel&, const blurLevel&) = default;
};

// One blur layer operation in device pixels: its rectangle, blur radius and
// parameters p0 (mask line) and p1 (blur at the line's ends, band low and
// high); p2 to p4 stay zero for plain blur.
struct blurOp {
  scene::Rect rect;
  float blur = 0;
  std::array<std::array<float, 4>, 5> p{};
};

// The layers between total blurs a and b.
std::vector<blurLevel> blurLevels(float a, float b);
// The two-colour gradient line of (angle, start, end) over the rectangle, as
// start x, y, end x, y.
std::array<float, 4> maskLine(const scene::Rect& r, float angle, float start, float end);
// Where the total blur, e at the line's start and f at its end, exceeds lo,
// rounded outward to whole pixels and within the rectangle.
std::pair<bool, scene::Rect> blurWanted(const scene::Rect& r, float e, float f, float lo,
                                        const std::array<float, 4>& line);
// The layer operations of a blur of |radius| over the device rectangle.
void blurOps(bool square, const ui::LinearGradient* mask,
             const std::function<void(const blurOp&)>& emit, const scene::Rect& r, float radius);
// The weight of a layer at (x, y): how far the total blur there has come
// through the layer's band.
float blurWeight(const std::array<float, 4>& line, const std::array<float, 4>& band, float x,
                 float y);

// Paints a blur of |radius| dips over the rectangle (dips), faded along the
// mask's line when there is one.
void paintBlur(ui::Painter& p, const ui::LinearGradient* mask, float x, float y, float w, float h,
               float radius, const std::array<float, 4>& radii);
// Fills the rectangle (dips) with corner radii (dips) with a linear gradient.
void fillGradient(ui::Painter& p, float x, float y, float w, float h,
                  const std::array<float, 4>& radii, const ui::LinearGradient& g);

// The CPU twin of the blur layer program. Begin keeps the operation's p0 to
// p3; Color may then run on several workers at once.
class blurPixels final : public scene::EffectPixels {
 public:
  void Begin(const scene::EffectOp& op, float x, float y, float w, float h,
             scene::Quad radii) override;
  std::array<float, 4> Color(const scene::BackdropImage* b, float x, float y) const override;
  float weight(float x, float y) const;
  // The premultiplied backdrop at (x, y) with its alpha, bilinearly filtered
  // with edge texels repeated; zeros when the texels are missing.
  static std::array<float, 4> sampleRGBA(const scene::BackdropImage& b, float x, float y);

  std::array<float, 4> line{}, band{}, tone{}, color{};
};

// The "blur" effect record: it reads the backdrop, and draws on the CPU with
// blurPixels. Made once.
const std::shared_ptr<const scene::Effect>& blurEffect();

}  // namespace vesk::glass

#endif  // FRAMEWORK_PLUGINS_GLASS_BLUR_H_
