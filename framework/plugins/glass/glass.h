// The glass pane material: a refracting, toned pane over a blurred image of
// what lies behind it, drawn as one effect op whose program the renderers run
// (the CPU renderer through glassPixels).
//
// THREAD-SAFETY: materials paint on the UI thread; a glassPixels instance
// belongs to one drawing context, and its Color may run on several workers at
// once after Begin.
#ifndef FRAMEWORK_PLUGINS_GLASS_GLASS_H_
#define FRAMEWORK_PLUGINS_GLASS_GLASS_H_

#include <array>
#include <memory>
#include <string>
#include <string_view>

#include "framework/internal/scene/effect.h"
#include "framework/internal/scene/types.h"
#include "framework/style/color.h"
#include "framework/ui/painter.h"
#include "framework/ui/shader/shader.h"

namespace vesk::glass {

// A glass pane. Style 0 is a regular pane, 1 a clear one; a tint with alpha 0
// is no tint; Clarity runs from a heavy, strongly toned pane (0) to a light
// one (1), clamped, NaN counting as 0.
struct Glass : ui::Material, ui::materialAttacher {
  uint8_t Style = 0;
  style::Color Tint;
  bool Interactive = false;
  bool Native = false;
  float Clarity = 0;
  // The eased hover amount an interactive pane paints with.
  float hover = 0;

  std::shared_ptr<ui::Material> AttachMaterial(const ui::Element& el) override;
  void PaintMaterial(ui::Painter& p, float x, float y, float w, float h,
                     const std::array<float, 4>& radii) override;
  std::string String() const;
};

// An eased value: it restarts from where it is whenever its target changes.
struct tween {
  float from = 0, to = 0, v = 0;
  ui::Time start{};
  bool set = false;
  float at(std::chrono::nanoseconds duration, ui::Time now, bool reduceMotion, float target);
  bool moving() const { return v != to; }
};

// One element's interactive pane: grows while pressed, brightens while hovered.
class interactive final : public ui::Material, public ui::materialAttacher {
 public:
  explicit interactive(const Glass& g) : g_(g) {}
  std::shared_ptr<ui::Material> AttachMaterial(const ui::Element& el) override;
  void PaintMaterial(ui::Painter& p, float x, float y, float w, float h,
                     const std::array<float, 4>& radii) override;
  std::string String() const { return g_.String(); }

 private:
  Glass g_;
  tween grow_, hover_;
};

// The resolved pane parameters; lengths in device pixels.
struct material {
  float blur = 0, bezel = 0, refraction = 0, low = 0, high = 0, curve = 0, saturation = 0;
  std::array<float, 4> tint{}, wideTint{};
  float rim = 0, rimWidth = 1;
  float light = 1.5707964f;
};

// The pane of the smaller side |s| dips at |scale|.
material paneMaterial(bool clear, bool dark, float s, float scale, float clarity);
// Paints the pane (nothing for an empty one; an opaque fill with reduced
// transparency), with hover amount |hover|.
void paintPane(ui::Painter& p, const Glass& g, float x, float y, float w, float h,
               const std::array<float, 4>& radii, float hover);
// The effect parameters p0 to p4 of a pane.
std::array<std::array<float, 4>, 5> paneParams(const material& m);

// The refraction profile across the bezel at depth t.
float lens(float t, float bezel);
// The outward normal of the rounded rectangle's edge nearest to (px, py).
std::array<float, 2> edgeNormal(float px, float py, const scene::Rect& r, const scene::Quad& radii);

// The CPU twin of the glass program.
class glassPixels final : public scene::EffectPixels {
 public:
  void Begin(const scene::EffectOp& op, float x, float y, float w, float h,
             scene::Quad radii) override;
  std::array<float, 4> Color(const scene::BackdropImage* b, float x, float y) const override;
  // The tone curve's output for luminance l, before the output range.
  float toneOf(float l) const;

  material m;
  scene::Rect rect;
  scene::Quad radii{};
  float lx = 0, ly = 0;
  std::array<float, 1025> toneTable{};
  bool toneLinear = true;
};

// The "glass" effect record: it reads the backdrop, and draws on the CPU with
// glassPixels. Made once.
const std::shared_ptr<const scene::Effect>& glassEffect();

// The shader for a group of up to eight merged panes (uniforms Count, Rects as
// x, y, w, h per pane, Radii, Merge, Bezel, Refraction, RimWidth, Rim, Low,
// High, Tint, Light), compiled once on first call; a source that fails to
// compile throws.
const ui::shader::Shader& mergedPaneShader();
std::string_view mergedPaneSource();

}  // namespace vesk::glass

#endif  // FRAMEWORK_PLUGINS_GLASS_GLASS_H_
