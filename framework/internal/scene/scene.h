// The flat per-frame display list of one window or offscreen canvas, and the
// small geometry and colour routines every reader applies the same way.
//
// THREAD-SAFETY: a Scene is written on the UI thread only. Once painting has
// finished it is read by one renderer, possibly from several worker threads at
// once without locks, so nothing in it may change while a frame is drawn.
#ifndef FRAMEWORK_INTERNAL_SCENE_SCENE_H_
#define FRAMEWORK_INTERNAL_SCENE_SCENE_H_

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "framework/internal/scene/affine.h"
#include "framework/internal/scene/effect.h"
#include "framework/internal/scene/image.h"
#include "framework/internal/scene/types.h"

namespace vesk::scene {

class Atlas;

// Op kinds.
inline constexpr uint8_t kOpFill = 0;      // Rounded rectangle with a paint and border.
inline constexpr uint8_t kOpShadow = 1;    // Outer or inner box shadow.
inline constexpr uint8_t kOpGlyphs = 2;    // Glyph run Glyphs[Start, End).
inline constexpr uint8_t kOpImage = 3;     // Image.
inline constexpr uint8_t kOpPushClip = 4;  // Push clip (shape, gradient or image mask).
inline constexpr uint8_t kOpPopClip = 5;   // Pop clip.
inline constexpr uint8_t kOpEffect = 6;    // Effect Effects[Start].
inline constexpr uint8_t kOpHole = 7;      // Clears the target within a shape.

// Paints.
inline constexpr uint8_t kPaintSolid = 0;
inline constexpr uint8_t kPaintLinear = 1;       // Color to Color2, sRGB mix.
inline constexpr uint8_t kPaintLinearOklab = 2;  // Color to Color2, Oklab mix.
inline constexpr uint8_t kPaintStripes = 3;      // Repeating stripes of Color and Color2.
inline constexpr uint8_t kPaintStops = 4;        // Linear multi-stop, sRGB.
inline constexpr uint8_t kPaintStopsOklab = 5;   // Linear multi-stop, Oklab.
inline constexpr uint8_t kPaintConic = 6;        // Conic multi-stop, sRGB.
inline constexpr uint8_t kPaintConicOklab = 7;   // Conic multi-stop, Oklab.
inline constexpr uint8_t kPaintRadial = 8;       // Radial multi-stop, sRGB.
inline constexpr uint8_t kPaintRadialOklab = 9;  // Radial multi-stop, Oklab.

// The paints whose colour varies along a gradient (all but solid and stripes).
constexpr bool IsGradientPaint(uint8_t p) {
  return p == kPaintLinear || p == kPaintLinearOklab || (p >= kPaintStops && p <= kPaintRadialOklab);
}
// The paints that take their colours from Stops.
constexpr bool HasColorStops(uint8_t p) { return p >= kPaintStops && p <= kPaintRadialOklab; }

// A gradient never uses more stops than this.
inline constexpr int64_t kMaxStops = 32;
// A continuous-curvature corner reaches this many times its radius along each edge.
inline constexpr float kContinuousReach = 1.528665f;

// A gradient stop; the stops of one gradient lie consecutively in Scene::Stops
// with non-decreasing At.
struct Stop {
  scene::Color Color;
  float At = 0;
};

// One display-list record; the same layout serves every kind, and fields a kind
// does not use are zero. See the kind constants above for which fields each uses.
struct Op {
  uint8_t Kind = 0;
  scene::Rect Rect;
  Affine Transform;
  Quad Radii{};  // Top-left, top-right, bottom-right, bottom-left.
  bool Continuous = false;
  scene::Color Color;
  uint8_t Paint = 0;
  scene::Color Color2;
  uint16_t Wide = 0;  // 1-based index into Scene::Wide, 0 for none.
  std::array<float, 4> Gradient{};
  Quad Border{};  // Top, right, bottom, left.
  scene::Color BorderColor;
  bool Dashed = false;
  bool BorderPaint = false;
  bool Inset = false;
  float Blur = 0;
  scene::Rect Cast;
  Quad CastRadii{};
  int32_t Start = 0;
  int32_t End = 0;
  std::array<int32_t, 2> Stops{};  // First and one-past-last index into Scene::Stops.
  std::shared_ptr<scene::Image> Image;
  scene::Rect Src;
  bool Grayscale = false;
  bool Pixelated = false;
  float Opacity = 0;  // 0 means fully opaque, like 1.
};

// One glyph quad.
struct Glyph {
  Affine Transform;  // The glyph's own transform, unset for ordinary text.
  float X = 0;       // Top-left corner in device pixels.
  float Y = 0;
  float W = 0;       // Quad size in the glyph's space.
  float H = 0;
  uint16_t U = 0;    // Top-left texel in the atlas.
  uint16_t V = 0;
  uint16_t UW = 0;   // Size in atlas texels.
  uint16_t VH = 0;
  scene::Color Color;
  uint16_t Wide = 0;
  bool Colored = false;   // Colour glyph, pixels in ColorAtlas.
  bool Subpixel = false;  // Per-channel coverage, pixels in ColorAtlas.
  bool Thin = false;      // Gets a constant extra contrast of 0.5.
};

// Extended-range colours of one op or glyph. Set bits: 1 Color, 2 Color2,
// 4 Border; only marked colours replace their 8-bit counterparts.
struct WideColors {
  std::array<float, 4> Color{};
  std::array<float, 4> Color2{};
  std::array<float, 4> Border{};
  uint8_t Set = 0;

  // Field by field, floats by value.
  bool Equal(const WideColors& o) const;
};

// Text gamma and contrast for one frame.
struct TextParams {
  std::array<float, 4> GammaRatios{};
  float Contrast = 0;
  float SubpixelContrast = 0;
};

// A run of ops of a new scene that repeats a run of ops of the previous scene.
struct KeptRun {
  int32_t At = 0;    // First op in the new scene.
  int32_t From = 0;  // First op in the previous scene.
  int32_t N = 0;     // Number of ops.
};

struct Scene {
  Scene() = default;
  // Effect records view Words, so a scene is moved (which keeps its buffers)
  // but never copied.
  Scene(const Scene&) = delete;
  Scene& operator=(const Scene&) = delete;
  Scene(Scene&&) = default;
  Scene& operator=(Scene&&) = default;

  int64_t Width = 0;
  int64_t Height = 0;
  float Scale = 0;
  float Zoom = 0;
  Color Clear;
  Color Background;
  std::vector<Op> Ops;
  std::vector<Glyph> Glyphs;
  std::vector<Stop> Stops;
  std::vector<EffectOp> Effects;
  std::vector<uint32_t> Words;
  std::vector<WideColors> Wide;
  TextParams Text;
  std::shared_ptr<Atlas> MaskAtlas;
  std::shared_ptr<Atlas> ColorAtlas;
  std::vector<std::shared_ptr<scene::Image>> Canvases;
  IPoint Drawn;
  uint64_t Frame = 0;
  uint64_t KeptFrom = 0;
  std::vector<KeptRun> Kept;
  std::vector<KeptRun> keptSpare;

  // Starts a new frame: sets the size and clear colour, drops every reference
  // and empties the per-frame arrays (keeping their storage). Scale, Zoom,
  // Background, Text, the atlases and keptSpare are left as they are.
  void Reset(int64_t width, int64_t height, Color clear);

  // Appends an effect record, copying the words its Uniforms, WideUniforms and
  // Instances view into Words and pointing the record at them (absent views
  // stay absent). Returns the record's index for the op's Start.
  int32_t AddEffect(EffectOp op);

  // The 1-based index of |w| for an op's or glyph's Wide field: the last
  // entry's when it equals |w|, 0 once 65,535 entries are held, else a new one.
  uint16_t AddWide(const WideColors& w);

  // The stops of |op|: Stops[s, min(s + 32, e)) for a valid range, else none.
  std::span<const Stop> StopsOf(const Op& op) const;
  // The glyphs of a glyph run, or of an effect op's record; empty when the op
  // has none or its range does not lie within Glyphs.
  std::span<const Glyph> GlyphsOf(const Op& op) const;
  // The effect record of an effect op, or null when Start does not index one.
  const EffectOp* EffectOf(const Op& op) const;

  // Calls |f| once for every canvas image the scene can show, each after the
  // canvases it shows itself.
  void EachCanvas(const std::function<void(const std::shared_ptr<scene::Image>&)>& f) const;

  // BackdropOf with the target limited to Drawn when that is not (0, 0).
  Backdrop BackdropOf(const scene::Rect& area, float blur, int64_t width, int64_t height) const;

  // Checks the declared runs in Kept against |prev| (may be null), drops those
  // that cannot hold and extends them over further equal ops.
  void KeepSame(const Scene* prev);
  // Filters Kept in place to a valid run list against |prev_ops| old ops.
  std::span<const KeptRun> validKept(int64_t prev_ops);
};

// Whether op |i| of scene |a| (the previous one) and op |j| of scene |b| draw the
// same thing, wide colours included and atlases, versions and clips ignored.
bool sameContent(const Scene& a, int64_t i, const Scene& b, int64_t j);

// Corner radii fitted to |r|: all four shrink by one factor until every edge
// holds its two corners; negative and NaN radii become 0.
Quad FitRadii(const Rect& r, const Quad& radii);

struct InnerShape {
  scene::Rect Rect;
  Quad Radii{};
};
// The inner edge of a border: the rectangle less the border widths (top, right,
// bottom, left) and radii reduced by the adjacent widths. A negative radius (the
// continuous-corner mark) makes all four results negative.
InnerShape InnerRadii(const Rect& r, const Quad& radii, const Quad& border);

// The four text alpha-correction ratios for display gamma |gamma|.
std::array<float, 4> GammaRatios(float gamma);
// Corrected coverage of grayscale text of colour (r, g, b).
float TextCoverage(float alpha, float k1, float k0, const std::array<float, 3>& color,
                   const std::array<float, 4>& ratios);
// Corrected per-channel coverage of subpixel text.
std::array<float, 3> SubpixelCoverage(float k1, float k0, const std::array<float, 3>& alpha,
                                      const std::array<float, 3>& color,
                                      const std::array<float, 4>& ratios);
// L, a, b of an 8-bit sRGB colour (alpha ignored).
std::array<float, 3> Oklab(Color c);

// Scratch storage of a pass that would bake pure translations into op geometry.
// No such pass is installed, so Fold returns its argument.
struct TranslationFolder {
  using FoldFunc = const Scene& (*)(TranslationFolder& folder, const Scene& s);
  // Installs the process-wide fold pass (null for none). Call before rendering.
  static void SetFoldFunc(FoldFunc f);

  const Scene& Fold(const Scene& s);

  Scene s;
  std::vector<Op> ops;
  std::vector<Glyph> glyphs;
};

}  // namespace vesk::scene

#endif  // FRAMEWORK_INTERNAL_SCENE_SCENE_H_
