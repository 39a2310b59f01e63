// The strongest check of the programs: scenes drawn by the CPU renderer and,
// through the builder, by the general programs on lavapipe agree within 2 per
// channel on at least 99.9 % of pixels.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <utility>

#include "framework/internal/gpu/d3d11/d3d11.h"
#include "framework/internal/gpu/d3d11/testing/glslc.h"
#include "framework/internal/gpu/d3d11/testing/lavactx.h"
#include "framework/internal/gpu/d3d11/testing/lavapipe.h"
#include "framework/internal/gpu/d3d11/testing/platform.h"
#include "framework/internal/gpu/d3d11/testing/recorder.h"
#include "framework/internal/gpu/gpu.h"
#include "framework/internal/raster/raster.h"

#if defined(ORVAN_SANITIZE)
// Mesa's CPU Vulkan driver keeps a few small allocations for the life of the
// process.
extern "C" const char* __lsan_default_suppressions() { return "leak:libvulkan_lvp.so\n"; }
#endif

namespace vesk::gpu::d3d11 {
namespace {

// Leaves every other field at its default, so a scene adds radii, borders, paints or a transform
// to the returned op before pushing it.
scene::Op Fill(scene::Rect r, scene::Color c) {
  scene::Op op;
  op.Kind = scene::kOpFill;
  op.Rect = r;
  op.Color = c;
  return op;
}

// How two pictures of the same size compare. Both shares are fractions from 0 to 1, and largest is
// the greatest difference found in a single channel, on the scale of 0 to 255.
struct Agreement {
  double share = 0;
  int largest = 0;
  double drawn = 0;  // Share of pixels the scene changed from the clear colour.
};

// Compares four-byte pixels; b must be at least as long as a. A pixel's difference is that of its
// worst channel: (10, 20, 30, 255) against (12, 20, 27, 255) gives 3 and does not count as good.
// Drawn pixels are counted in b alone, as those not white. Two empty pictures give 0 / 0, which
// fails every threshold check.
Agreement Compare(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  int64_t good = 0, drawn = 0;
  int largest = 0;
  for (size_t i = 0; i + 3 < a.size(); i += 4) {
    int d = 0;
    for (size_t c = 0; c < 4; c++) d = std::max(d, std::abs(int{a[i + c]} - int{b[i + c]}));
    largest = std::max(largest, d);
    if (d <= 2) good++;
    if (b[i] != 255 || b[i + 1] != 255 || b[i + 2] != 255) drawn++;
  }
  const double n = static_cast<double>(a.size() / 4);
  return {static_cast<double>(good) / n, largest, static_cast<double>(drawn) / n};
}

// Holds one lavapipe instance for the whole suite. It is kept as a raw pointer and deleted in
// TearDownTestSuite, so that it goes away at a known point and not during the destruction of
// statics.
class Pixels : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto l = testing::Lavapipe::Open();
    ASSERT_TRUE(l) << l.error().Message();
    lava_ = std::move(*l).release();
  }
  static void TearDownTestSuite() {
    delete lava_;
    lava_ = nullptr;
  }
  static testing::Lavapipe* lava_;
};
testing::Lavapipe* Pixels::lava_ = nullptr;

// Opens a clip that must be closed by a Pop() later in the same op list. Without radii the corners
// are square; a scene may add a transform, an image or a gradient to the returned op.
scene::Op Push(scene::Rect r, scene::Quad radii = {}) {
  scene::Op op;
  op.Kind = scene::kOpPushClip;
  op.Rect = r;
  op.Radii = radii;
  return op;
}

scene::Op Pop() {
  scene::Op op;
  op.Kind = scene::kOpPopClip;
  return op;
}

// Builds either kind of shadow from one outer box. An outer shadow draws in r and casts from a box
// 6 smaller on each side: {20, 20, 70, 50} casts from {26, 26, 58, 38}. An inset one swaps the
// roles: the cast box is r, and the drawn box lies inside it, so {20, 75, 70, 45} draws in {30,
// 83, 50, 29}.
scene::Op Shadow(scene::Rect r, float blur, bool inset) {
  scene::Op op;
  op.Kind = scene::kOpShadow;
  op.Color = {10, 20, 60, 200};
  op.Blur = blur;
  op.Inset = inset;
  op.Radii = {8, 8, 8, 8};
  op.CastRadii = {8, 8, 8, 8};
  if (inset) {
    op.Cast = r;
    op.Rect = {r.X + 10, r.Y + 8, r.W - 20, r.H - 16};
  } else {
    op.Rect = r;
    op.Cast = {r.X + 6, r.Y + 6, r.W - 12, r.H - 12};
  }
  return op;
}

// A 16 x 16 picture with a different colour in every texel, for sampling.
std::shared_ptr<scene::Image> Picture() {
  std::vector<uint8_t> pix(16 * 16 * 4);
  for (int y = 0; y < 16; y++) {
    for (int x = 0; x < 16; x++) {
      // Red grows with x and green with y, so a swapped axis or a shift by one texel changes the
      // colour by 16. Blue falls from 255 to 135 across a row. Alpha stays at 255, so that
      // premultiplied and straight colour are the same here.
      uint8_t* p = &pix[static_cast<size_t>((y * 16 + x) * 4)];
      p[0] = static_cast<uint8_t>(x * 16);
      p[1] = static_cast<uint8_t>(y * 16);
      p[2] = static_cast<uint8_t>(255 - x * 8);
      p[3] = 255;
    }
  }
  return scene::Image::Make(16, 16, std::move(pix));
}

// Maps the part src of the image, in texels, onto the box r. A negative width in src walks the
// texels from right to left, which mirrors the picture.
scene::Op ImageOp(std::shared_ptr<scene::Image> img, scene::Rect r, scene::Rect src) {
  scene::Op op;
  op.Kind = scene::kOpImage;
  op.Image = std::move(img);
  op.Rect = r;
  op.Src = src;
  return op;
}

// A mask atlas with a few glyph-like shapes, and a run of them.
scene::Op MaskGlyphs(scene::Scene& s, float x, float y, scene::Color c) {
  // The atlas is made on the first call for a scene and shared by later runs in it. The coverage
  // pattern jumps between neighbouring texels, so that sampling at a wrong place shows.
  if (!s.MaskAtlas) {
    s.MaskAtlas = std::make_shared<scene::Atlas>(1, 64, 64);
    std::vector<uint8_t> g(10 * 12);
    for (int yy = 0; yy < 12; yy++) {
      for (int xx = 0; xx < 10; xx++) g[static_cast<size_t>(yy * 10 + xx)] = static_cast<uint8_t>((xx * 37 + yy * 91) % 256);
    }
    s.MaskAtlas->Put(0, 0, 10, 12, g, 10);
  }
  scene::Op op;
  op.Kind = scene::kOpGlyphs;
  // An op names its glyphs as the half-open range from Start to End in the scene's one glyph list.
  // Start therefore has to be read before the glyphs are added and End after.
  op.Start = static_cast<int32_t>(s.Glyphs.size());
  for (int i = 0; i < 5; i++) {
    scene::Glyph gl;
    // Cells are 10 wide and set 11 apart, which leaves a gap of one pixel between neighbours at
    // scale 1. U and V keep their defaults, as this atlas has a single cell.
    gl.X = x + 11 * i;
    gl.Y = y;
    gl.UW = 10;
    gl.VH = 12;
    gl.Color = c;
    s.Glyphs.push_back(gl);
  }
  op.End = static_cast<int32_t>(s.Glyphs.size());
  return op;
}

// Colour and subpixel glyphs from a colour atlas: a colour picture and a cell
// of three coverages.
scene::Op ColorGlyphs(scene::Scene& s, float x, float y, bool subpixel, scene::Color c) {
  // The atlas gets both cells on first use, whichever kind of run asks for it, so later runs of
  // either kind in the same scene need no further upload.
  if (!s.ColorAtlas) {
    s.ColorAtlas = std::make_shared<scene::Atlas>(4, 64, 64);
    std::vector<uint8_t> g(12 * 12 * 4);
    for (int yy = 0; yy < 12; yy++) {
      for (int xx = 0; xx < 12; xx++) {
        uint8_t* p = &g[static_cast<size_t>((yy * 12 + xx) * 4)];
        const uint8_t a = static_cast<uint8_t>((xx * 23 + yy * 17) % 256);
        // The colours are premultiplied, so no channel may exceed alpha. At xx = 6, yy = 2 alpha
        // is 172, and the channels are 86, 28 and 86.
        p[0] = static_cast<uint8_t>(a * xx / 12);
        p[1] = static_cast<uint8_t>(a * yy / 12);
        p[2] = static_cast<uint8_t>(a / 2);
        p[3] = a;
      }
    }
    s.ColorAtlas->Put(0, 0, 12, 12, g, 48);
    for (int yy = 0; yy < 12; yy++) {
      for (int xx = 0; xx < 12; xx++) {
        uint8_t* p = &g[static_cast<size_t>((yy * 12 + xx) * 4)];
        // Here the three channels are separate coverages, not a colour. Red and green differ by 60
        // modulo 256, so that mixing up the channels changes the result.
        p[0] = static_cast<uint8_t>((xx * 40) % 256);
        p[1] = static_cast<uint8_t>((xx * 40 + 60) % 256);
        p[2] = static_cast<uint8_t>((yy * 30 + 20) % 256);
        p[3] = 255;
      }
    }
    // Placed at x = 16, clear of the first cell, which ends at 12. The last argument is the row
    // length in bytes, 12 texels of 4 bytes.
    s.ColorAtlas->Put(16, 0, 12, 12, g, 48);
  }
  scene::Op op;
  op.Kind = scene::kOpGlyphs;
  op.Start = static_cast<int32_t>(s.Glyphs.size());
  for (int i = 0; i < 6; i++) {
    scene::Glyph gl;
    gl.X = x + 13 * i;
    gl.Y = y;
    // Chooses the cell that matches the kind of glyph: the coverages at 16 or the picture at 0.
    // Colored and Subpixel are always opposites here.
    gl.U = subpixel ? 16 : 0;
    gl.UW = 12;
    gl.VH = 12;
    gl.Colored = !subpixel;
    gl.Subpixel = subpixel;
    gl.Color = c;
    s.Glyphs.push_back(gl);
  }
  op.End = static_cast<int32_t>(s.Glyphs.size());
  return op;
}

// A custom shader effect and its CPU twin: a gradient over the op's box,
// tinted by four uniform floats.
constexpr const char* kTintSource =
    "cbuffer Tint : register(b2) { float4 k; };\n"
    "float4 effect(float2 p, Effect e) {\n"
    "  float2 uv = (p - e.rect.xy) / e.rect.zw;\n"
    "  return premul(float4(uv.x * k.x, uv.y * k.y, 0.5 * k.z, 0.8));\n"
    "}\n";

// The CPU counterpart of kTintSource. The two formulas must be changed together, since the tests
// hold the results against each other. Begin() stores the uniforms and the box, and Color() is
// then asked pixel by pixel.
class TintPixels : public scene::EffectPixels {
 public:
  void Begin(const scene::EffectOp& op, float x, float y, float w, float h, scene::Quad) override {
    // The uniforms arrive as 32-bit words holding the bits of floats, so they are copied bytewise
    // and not converted. With fewer than four words the remaining factors keep their earlier
    // values.
    for (size_t i = 0; i < 4 && i < op.Uniforms.size(); i++) std::memcpy(&k_[i], &op.Uniforms[i], 4);
    x_ = x, y_ = y, w_ = w, h_ = h;
  }
  std::array<float, 4> Color(const scene::BackdropImage*, float x, float y) const override {
    // Places the pixel within the box, from 0 to 1 along each axis; the box must not have a width
    // or height of zero. The shader's premul() is written out as the factor a: half way across
    // with k.x = 1, red is 0.5 * 0.8 = 0.4.
    const float u = (x - x_) / w_, v = (y - y_) / h_, a = 0.8f;
    return {u * k_[0] * a, v * k_[1] * a, 0.5f * k_[2] * a, a};
  }

 private:
  std::array<float, 4> k_{};
  float x_ = 0, y_ = 0, w_ = 1, h_ = 1;
};

std::shared_ptr<scene::Effect> TintEffect() {
  auto e = std::make_shared<scene::Effect>();
  e->Name = "tint";
  e->HLSL.Source = kTintSource;
  // The layout must match the cbuffer in the shader source: four floats at byte offsets 0, 4, 8
  // and 12, in a block of 16 bytes.
  e->Shader = std::make_shared<scene::ShaderLayout>(scene::ShaderLayout{{0, 4, 8, 12}, 16});
  e->Pixels = [] { return std::make_unique<TintPixels>(); };
  return e;
}

// A frosted panel: the blurred backdrop, lightened and tinted blue.
constexpr const char* kFrostSource =
    "float4 effect(float2 p, Effect e) {\n"
    "  float3 b = sampleBackdrop(e, p);\n"
    "  return float4(b * 0.7 + float3(0.1, 0.1, 0.25), 1.0);\n"
    "}\n";

// The CPU counterpart of kFrostSource, to be changed together with it. The result is opaque, so no
// premultiplying is needed. A white backdrop gives (0.8, 0.8, 0.95); without a backdrop the sample
// counts as black and leaves (0.1, 0.1, 0.25).
class FrostPixels : public scene::EffectPixels {
 public:
  void Begin(const scene::EffectOp&, float, float, float, float, scene::Quad) override {}
  std::array<float, 4> Color(const scene::BackdropImage* b, float x, float y) const override {
    const std::array<float, 3> c = b != nullptr ? b->Sample(x, y) : std::array<float, 3>{};
    return {c[0] * 0.7f + 0.1f, c[1] * 0.7f + 0.1f, c[2] * 0.7f + 0.25f, 1};
  }
};

std::shared_ptr<scene::Effect> FrostEffect() {
  auto e = std::make_shared<scene::Effect>();
  e->Name = "frost";
  // Asks for a backdrop, which both the shader and FrostPixels sample. The effect has no uniforms,
  // so it sets no shader layout.
  e->Backdrop = true;
  e->HLSL.Source = kFrostSource;
  e->Pixels = [] { return std::make_unique<FrostPixels>(); };
  return e;
}

// One test picture: a name for messages and a function that fills a scene already reset to its
// size and clear colour. The name is more than a label, because the partial frame test treats
// names that begin with "backdrop" differently.
struct Scene {
  const char* name;
  std::function<void(scene::Scene&)> make;
};

// The list shared by both fixtures. A make function may run several times, on a fresh scene each
// time, and it runs after this function has returned, so the lambdas capture by value. Everything
// is laid out for a scene of 200 x 130.
std::vector<Scene> Scenes() {
  std::vector<Scene> out;
  out.push_back({"coloured clear", [](scene::Scene& s) {
                   // Replaces the white clear colour set by Reset(). Every pixel then counts as
                   // drawn in Compare(), which measures against white.
                   s.Clear = scene::Color{200, 60, 20, 255};
                   s.Ops.push_back(Fill({20, 20, 60, 40}, {20, 60, 200, 255}));
                 }});
  out.push_back({"solid fills", [](scene::Scene& s) {
                   s.Ops.push_back(Fill({10, 10, 100, 60}, {200, 30, 40, 255}));
                   // The edges fall between pixels, at 50.5 and 40.25, which tests partial
                   // coverage, and the translucent colour tests blending over the first fill.
                   s.Ops.push_back(Fill({50.5f, 40.25f, 80, 50}, {20, 120, 240, 160}));
                 }});
  out.push_back({"rounded", [](scene::Scene& s) {
                   scene::Op op = Fill({20, 20, 150, 90}, {30, 160, 90, 255});
                   // Four different radii, one of them 0, show whether each corner gets its own.
                   op.Radii = {12, 4, 30, 0};
                   s.Ops.push_back(op);
                 }});
  out.push_back({"border", [](scene::Scene& s) {
                   scene::Op op = Fill({20, 20, 150, 90}, {250, 250, 250, 255});
                   op.Radii = {10, 10, 10, 10};
                   // A different width on every side makes a mix-up of the sides visible, and the
                   // inner corners are no longer circular.
                   op.Border = {2, 4, 6, 1};
                   op.BorderColor = {20, 20, 20, 255};
                   s.Ops.push_back(op);
                 }});
  out.push_back({"dashed border", [](scene::Scene& s) {
                   scene::Op op = Fill({20, 20, 150, 90}, {250, 250, 250, 255});
                   // One side has no border at all, so the dashes must leave it out.
                   op.Border = {3, 3, 0, 3};
                   op.BorderColor = {200, 20, 20, 255};
                   op.Dashed = true;
                   s.Ops.push_back(op);
                 }});
  out.push_back({"stripes", [](scene::Scene& s) {
                   scene::Op op = Fill({10, 10, 180, 100}, {255, 200, 0, 255});
                   op.Paint = scene::kPaintStripes;
                   op.Color2 = {40, 40, 40, 255};
                   // The first two numbers are a unit vector at 45 degrees, as 0.7071 squared
                   // twice adds up to 1.
                   op.Gradient = {0.7071f, 0.7071f, 6, 14};
                   s.Ops.push_back(op);
                 }});
  const std::pair<const char*, uint8_t> kPaints[] = {
      {"two-colour sRGB", scene::kPaintLinear}, {"two-colour Oklab", scene::kPaintLinearOklab},
      {"stops sRGB", scene::kPaintStops},        {"stops Oklab", scene::kPaintStopsOklab},
      {"conic", scene::kPaintConic},             {"radial Oklab", scene::kPaintRadialOklab}};
  for (const auto& [name, paint] : kPaints) {
    const uint8_t pt = paint;
    out.push_back({name, [pt](scene::Scene& s) {
                     // Uneven positions and a translucent middle stop test both the search for the
                     // right pair of stops and the blending of alpha between them.
                     s.Stops = {{{255, 0, 0, 255}, 0}, {{0, 200, 0, 128}, 0.4f}, {{0, 0, 255, 255}, 1}};
                     scene::Op op = Fill({10, 10, 180, 100}, {255, 0, 0, 255});
                     op.Paint = pt;
                     op.Color2 = {0, 0, 255, 200};
                     // Set for the two-colour paints too. Every op carries both the stops and a
                     // second colour, so one body serves all six paints.
                     op.Stops = {0, 3};
                     // The numbers mean different things by paint, and the comparison relies on
                     // the order of the paint constants. From kPaintConic on, they begin with the
                     // centre of the box: 10 + 180 / 2 = 100 and 10 + 100 / 2 = 60. For the linear
                     // ones they are its two opposite corners, (10, 10) and (190, 110).
                     op.Gradient = pt >= scene::kPaintConic ? std::array<float, 4>{100, 60, pt >= 8 ? 90.0f : 0.5f, 0}
                                                            : std::array<float, 4>{10, 10, 190, 110};
                     s.Ops.push_back(op);
                   }});
  }
  out.push_back({"sharp and blurred shadows", [](scene::Scene& s) {
                   // Outer shadows above and inset ones below, with the sharp case on the left and
                   // the blurred one on the right. The boxes are far enough apart to stay
                   // distinct.
                   s.Ops.push_back(Shadow({20, 20, 70, 50}, 0, false));
                   s.Ops.push_back(Shadow({110, 20, 70, 50}, 12, false));
                   s.Ops.push_back(Shadow({20, 75, 70, 45}, 0, true));
                   s.Ops.push_back(Shadow({110, 75, 70, 45}, 10, true));
                 }});
  out.push_back({"mask glyphs", [](scene::Scene& s) {
                   s.Ops.push_back(MaskGlyphs(s, 20, 20, {20, 20, 20, 255}));
                   // The fraction in 20.4 puts the glyphs between pixels, while the first run sits
                   // on whole ones.
                   s.Ops.push_back(MaskGlyphs(s, 20.4f, 60, {230, 60, 30, 255}));
                 }});
  out.push_back({"colour and subpixel glyphs", [](scene::Scene& s) {
                   s.Text.SubpixelContrast = 0.5f;
                   s.Ops.push_back(ColorGlyphs(s, 10, 10, false, {0, 0, 0, 200}));
                   // Dark and light text are both drawn because the contrast setting above may act
                   // on them differently.
                   s.Ops.push_back(ColorGlyphs(s, 10, 40, true, {20, 20, 120, 255}));
                   s.Ops.push_back(ColorGlyphs(s, 10, 70, true, {220, 200, 20, 255}));
                 }});
  out.push_back({"scaled and rotated glyphs", [](scene::Scene& s) {
                   scene::Op a = MaskGlyphs(s, 20, 20, {20, 20, 20, 255});
                   // The transform is set on the op and not on the glyphs, so the cells have to be
                   // resampled. A scale of 1.04 is close enough to 1 that skipping the resampling
                   // would be easy to miss by eye.
                   a.Transform = scene::Affine::Scale(1.04f, 1.04f);
                   s.Ops.push_back(a);
                   scene::Op b = MaskGlyphs(s, 40, 60, {120, 20, 20, 255});
                   b.Transform = scene::Rotation(8);
                   s.Ops.push_back(b);
                 }});
  out.push_back({"perspective", [](scene::Scene& s) {
                   scene::Op op = Fill({40, 20, 120, 80}, {40, 140, 60, 255});
                   op.Radii = {10, 10, 10, 10};
                   op.Transform.Set = true;
                   op.Transform.A = 1;
                   op.Transform.D = 1;
                   // A and D keep the scale at 1, so the distortion comes from G and H alone.
                   op.Transform.G = 0.002f;
                   op.Transform.H = 0.001f;
                   s.Ops.push_back(op);
                 }});
  // The kernel of 300 is longer than the backdrop's lines, so its far taps read
  // the ends; the last two are far wider still: every texel is the mean of its
  // line's ends, without walking the kernel.
  const std::pair<const char*, float> blurs[] = {{"backdrop effect, no blur", 0.0f},
                                                 {"backdrop blur 6", 6.0f},
                                                 {"backdrop blur 24", 24.0f},
                                                 {"backdrop blur 300", 300.0f},
                                                 {"backdrop blur 1e8", 1e8f},
                                                 {"backdrop blur infinite", INFINITY}};
  for (const auto& [name, blur] : blurs) {
    out.push_back({name, [blur](scene::Scene& s) {
                     // The effect is static and so the same object for all six blurs and for every
                     // scene made later. RendererPixels keeps compiled programs by the effect's
                     // address: the program is compiled once per renderer, and an address cannot
                     // be reused by another effect.
                     static const std::shared_ptr<scene::Effect> effect = FrostEffect();
                     // Stripes over the whole scene give the blur sharp edges to work on, also
                     // outside the effect's own box.
                     scene::Op stripes = Fill({0, 0, 200, 130}, {255, 200, 0, 255});
                     stripes.Paint = scene::kPaintStripes;
                     stripes.Color2 = {40, 40, 160, 255};
                     stripes.Gradient = {0.7071f, 0.7071f, 5, 12};
                     s.Ops.push_back(stripes);
                     scene::EffectOp rec;
                     rec.Effect = effect;
                     rec.Blur = blur;
                     scene::Op op;
                     op.Kind = scene::kOpEffect;
                     op.Rect = {30.5f, 25, 130, 80};
                     op.Radii = {16, 16, 16, 16};
                     // The op refers to its record by index, so Start is taken before the record
                     // is appended.
                     op.Start = static_cast<int32_t>(s.Effects.size());
                     s.Effects.push_back(rec);
                     s.Ops.push_back(op);
                   }});
  }
  out.push_back({"custom effect", [](scene::Scene& s) {
                   static const std::shared_ptr<scene::Effect> effect = TintEffect();
                   static const std::array<float, 4> k = {1.0f, 0.6f, 0.9f, 0};
                   // Static, like the effect, because the scene is drawn after this lambda has
                   // returned and its record may still refer to these words. The floats are stored
                   // as their bits, which TintPixels::Begin() copies back.
                   static std::array<uint32_t, 4> words;
                   std::memcpy(words.data(), k.data(), 16);
                   scene::EffectOp rec;
                   rec.Effect = effect;
                   rec.Uniforms = words;
                   scene::Op op;
                   op.Kind = scene::kOpEffect;
                   op.Rect = {20.5f, 15, 150, 95};
                   op.Radii = {14, 14, 14, 14};
                   op.Start = static_cast<int32_t>(s.Effects.size());
                   s.Effects.push_back(rec);
                   s.Ops.push_back(op);
                 }});
  out.push_back({"continuous corners", [](scene::Scene& s) {
                   scene::Op op = Fill({20, 20, 150, 90}, {30, 160, 90, 255});
                   op.Radii = {30, 12, 30, 0};
                   op.Continuous = true;
                   s.Ops.push_back(op);
                   // A small ring on top, with equal radii and a border, tests the inner edge of
                   // the continuous shape as well as the outer one.
                   scene::Op ring = Fill({30.5f, 30, 60, 40}, {250, 250, 250, 255});
                   ring.Radii = {16, 16, 16, 16};
                   ring.Continuous = true;
                   ring.Border = {3, 3, 3, 3};
                   ring.BorderColor = {10, 10, 10, 255};
                   s.Ops.push_back(ring);
                 }});
  out.push_back({"NV12 frames of odd size", [](scene::Scene& s) {
                   for (int k = 0; k < 2; k++) {
                     auto img = std::make_shared<scene::Image>();
                     img->W = 33;
                     img->H = 21;
                     auto sf = std::make_shared<scene::Surface>();
                     sf->Matrix.m = static_cast<uint8_t>(k == 0 ? 1 : 3);  // BT.709 limited; BT.601 full.
                     sf->Planes[0].Stride = 36;
                     sf->Planes[0].Pix.resize(36 * 21);
                     for (int y = 0; y < 21; y++) {
                       // Luma runs from 16 to 235. Rows are 36 bytes apart though only 33 are
                       // used, so reading without the stride would slant the picture.
                       for (int x = 0; x < 33; x++) sf->Planes[0].Pix[static_cast<size_t>(y * 36 + x)] = static_cast<uint8_t>(16 + (x * 7 + y * 5) % 220);
                     }
                     sf->Planes[1].Stride = 36;
                     // Chroma has half the size, rounded up: 33 x 21 gives 17 x 11 pairs. Each
                     // pair takes two bytes, so 34 of the 36 bytes in a row are used.
                     sf->Planes[1].Pix.resize(36 * 11);
                     for (int y = 0; y < 11; y++) {
                       for (int x = 0; x < 17; x++) {
                         // The first byte of a pair rises along x from 60 to 188, the second falls
                         // along y from 200 to 110. Swapped bytes or axes would change the colours
                         // plainly.
                         sf->Planes[1].Pix[static_cast<size_t>(y * 36 + 2 * x)] = static_cast<uint8_t>(60 + x * 8);
                         sf->Planes[1].Pix[static_cast<size_t>(y * 36 + 2 * x + 1)] = static_cast<uint8_t>(200 - y * 9);
                       }
                     }
                     img->Surface = sf;
                     // The two frames stand side by side, at x = 10 and x = 105, and differ in
                     // their matrix and in the grey conversion.
                     scene::Op op = ImageOp(img, {10.0f + 95 * k, 10, 90, 60}, {0, 0, 33, 21});
                     op.Grayscale = k == 1;
                     s.Ops.push_back(op);
                   }
                 }});
  out.push_back({"holes", [](scene::Scene& s) {
                   // The holes need something beneath them, or there would be nothing to cut.
                   s.Ops.push_back(Fill({10, 10, 180, 110}, {200, 60, 60, 255}));
                   scene::Op hole;
                   hole.Kind = scene::kOpHole;
                   hole.Rect = {30.5f, 25, 80, 50};
                   hole.Radii = {12, 12, 12, 12};
                   s.Ops.push_back(hole);
                   // The same op is changed and pushed again, this time with square corners on
                   // whole pixels.
                   hole.Rect = {120, 60, 50, 40};
                   hole.Radii = {};
                   s.Ops.push_back(hole);
                 }});
  out.push_back({"images", [](scene::Scene& s) {
                   auto img = Picture();
                   s.Ops.push_back(ImageOp(img, {10, 10, 60, 60}, {0, 0, 16, 16}));
                   // Takes an inner part of the picture, so that texels beyond the source box must
                   // not show at the edges.
                   scene::Op grey = ImageOp(img, {80, 10, 48, 48}, {2, 2, 12, 12});
                   grey.Grayscale = true;
                   s.Ops.push_back(grey);
                   // Eight texels over 50 pixels make blocks of 6.25 pixels, so the block edges do
                   // not all fall on whole pixels.
                   scene::Op px = ImageOp(img, {140, 10, 50, 50}, {0, 0, 8, 8});
                   px.Pixelated = true;
                   s.Ops.push_back(px);
                   // The source starts at the right edge, 16, and runs 16 to the left, which
                   // mirrors the picture. The tint, with its own alpha, and the rounded corners
                   // apply on top.
                   scene::Op flipped = ImageOp(img, {10, 75, 60, 40}, {16, 0, -16, 16});
                   flipped.Color = {255, 128, 128, 200};
                   flipped.Radii = {10, 10, 10, 10};
                   s.Ops.push_back(flipped);
                 }});
  out.push_back({"rotated", [](scene::Scene& s) {
                   scene::Op op = Fill({60, 30, 80, 60}, {90, 40, 200, 255});
                   op.Transform = scene::Rotation(20);
                   op.Radii = {6, 6, 6, 6};
                   s.Ops.push_back(op);
                 }});
  out.push_back({"rounded clip", [](scene::Scene& s) {
                   s.Ops.push_back(Push({20.5f, 15, 160, 100}, {20, 20, 20, 20}));
                   // The fill covers the whole scene, so the visible shape comes from the clip
                   // alone. The other clip scenes work the same way.
                   s.Ops.push_back(Fill({0, 0, 200, 130}, {40, 90, 200, 255}));
                   s.Ops.push_back(Pop());
                 }});
  out.push_back({"rotated clip mask", [](scene::Scene& s) {
                   scene::Op push = Push({60, 20, 80, 80}, {10, 10, 10, 10});
                   // Only the clip is turned; the fill inside it keeps its upright axes.
                   push.Transform = scene::Rotation(15);
                   s.Ops.push_back(push);
                   s.Ops.push_back(Fill({0, 0, 200, 130}, {200, 90, 40, 255}));
                   s.Ops.push_back(Pop());
                 }});
  out.push_back({"image-masked clip", [](scene::Scene& s) {
                   scene::Op push = Push({30, 20, 140, 90}, {12, 12, 12, 12});
                   push.Image = Picture();
                   push.Src = {0, 0, 16, 16};
                   s.Ops.push_back(push);
                   s.Ops.push_back(Fill({0, 0, 200, 130}, {30, 120, 60, 255}));
                   s.Ops.push_back(Pop());
                 }});
  out.push_back({"gradient clip", [](scene::Scene& s) {
                   scene::Op push = Push({20, 20, 160, 90});
                   push.Paint = scene::kPaintLinear;
                   push.Color = {255, 255, 255, 255};
                   push.Color2 = {255, 255, 255, 0};
                   // The clip fades from left to right: full at x = 20, about half at x = 100 and
                   // nothing at x = 180.
                   push.Gradient = {20, 0, 180, 0};
                   s.Ops.push_back(push);
                   s.Ops.push_back(Fill({0, 0, 200, 130}, {30, 30, 30, 255}));
                   s.Ops.push_back(Pop());
                 }});
  return out;
}

// Every scene with the general programs, then with every class set of the
// class table (batches their set holds go to the class programs).
TEST_F(Pixels, AgreeWithTheCPURenderer) {
  // The value 0 comes first and leaves the class programs off. The others are bit masks, some with
  // one bit and some combined.
  const uint32_t kSets[] = {0, 0x02, 0x40, 0x08, 0x0a, 0x10, 0x20, 0x12, 0x22, 0x04, 0x7e};
  for (const Scene& c : Scenes()) {
    scene::Scene s;
    s.Reset(200, 130, scene::Color{255, 255, 255, 255});
    c.make(s);
    raster::Image cpu;
    cpu.Resize(s.Width, s.Height);
    // The CPU picture is made once per scene and serves as the reference for every set.
    raster::Render(cpu, s);
    const std::vector<uint8_t> want(cpu.Pix, cpu.Pix + cpu.Len());
    std::vector<testing::TextureSource> images;
    // Gives each pair of image and plane a handle that is its place in the list plus one, so the
    // first texture is 1 and 0 is never handed out. Asking again for the same pair gives the same
    // handle. Draw() gets the same list to find the textures by.
    auto handle = [&](const scene::Image& img, int plane) -> uint64_t {
      for (size_t i = 0; i < images.size(); i++) {
        if (images[i].image == &img && images[i].plane == plane) return i + 1;
      }
      images.push_back({&img, plane});
      return images.size();
    };
    // A video frame's image texture is its luma plane.
    auto hook = [&](const scene::Image& img) { return handle(img, img.Surface != nullptr ? 0 : -1); };
    for (uint32_t set : kSets) {
      // Clip masks belong to the builder: handles start afresh with each.
      images.clear();
      Builder b;
      // Switched on together with a nonzero set, so that building and drawing agree on whether
      // class programs are in use.
      b.Classes = set != 0;
      b.Chroma = [&](const scene::Image& img) { return handle(img, 1); };
      b.Build(s, ImageHook(hook));
      auto got = lava_->Draw(b, s, images, set);
      ASSERT_TRUE(got) << c.name << ": " << got.error().Message();
      const Agreement ag = Compare(*got, want);
      std::printf("%s, set %#x: %.4f%% within 2, largest difference %d (%.1f%% drawn)\n", c.name, set,
                  100 * ag.share, ag.largest, 100 * ag.drawn);
      // The scene has 200 * 130 = 26000 pixels: at most 26 may be off by more than 2, and more
      // than 520 must differ from white.
      EXPECT_GE(ag.share, 0.999) << c.name << ", set " << set;
      EXPECT_GT(ag.drawn, 0.02) << c.name << ": a scene that draws little proves little";
    }
  }
}

// The renderer's own drawFrame with its calls carried out on lavapipe: the
// textures, canvases, backdrops, blurs and planes it makes, the state it binds
// and the draws it issues.
class RendererPixels : public ::testing::Test {
 protected:
  // The context and the compiled shaders are made once and shared by the tests of the suite, while
  // each test gets a renderer of its own in SetUp().
  static void SetUpTestSuite() {
    auto c = testing::LavapipeContext::Open();
    ASSERT_TRUE(c) << c.error().Message();
    ctx_ = std::move(*c).release();
    code_ = new shaders;
    const Status st = shaderCode(*code_, testing::GlslcCompile);
    ASSERT_TRUE(st) << st.error().Message();
  }
  static void TearDownTestSuite() {
    delete ctx_;
    ctx_ = nullptr;
    delete code_;
    code_ = nullptr;
  }
  void SetUp() override {
    ASSERT_NE(ctx_, nullptr);
    // All the substitutes must be in place before Renderer::New() below, which may already use
    // them.
    device::SetPlatform(&platform_);
    sharedCalls c;
    c.context = [](device::Handle, device::Handle) { return testing::forwardTo(*ctx_); };
    // Hands out a copy of the shaders compiled for the suite, so a new renderer compiles nothing
    // again.
    c.shaderSource = [](shaders& s) {
      s = *code_;
      return Ok();
    };
    c.removed = [](const sharedDevice&) { return false; };
    setSharedCalls(c);
    // Resizing and presenting report success without doing anything. The tests read the drawn
    // picture from the context instead.
    setResizeCall([](Object, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) { return kOK; });
    setPresentCall([](Object, uint32_t, uint32_t, const presentParameters*) { return kOK; });
    setPeriodCall([] { return int64_t{16'666'666}; });
    // Timers and invalidation do nothing, so a frame is drawn only when a test asks for one.
    windowCalls w;
    w.setTimer = [](uint64_t, uint32_t, uint32_t) {};
    w.killTimer = [](uint64_t, uint32_t) {};
    w.invalidate = [](uint64_t) {};
    setWindowCalls(w);
    Result<std::unique_ptr<Renderer>> r = Renderer::New(0x5150, false, false);
    ASSERT_TRUE(r) << r.error().Message();
    r_ = std::move(*r);
  }
  void TearDown() override {
    // The renderer goes first, while the substitutes it was made with still stand; what it
    // releases must reach the same context. Only then are the calls put back.
    r_.reset();
    setSharedCalls({});
    setResizeCall(nullptr);
    setPresentCall(nullptr);
    setPeriodCall(nullptr);
    setWindowCalls({});
    device::SetPlatform(nullptr);
  }

  // Effects are compiled by the system's compiler, which Linux lacks: their
  // programs come from glslc here.
  void compileEffects(const scene::Scene& s) {
    // Puts the programs straight into the renderer's own table, under the effect's address, where
    // drawFrame() is to find them. Effects already there are skipped, so drawing a scene twice
    // compiles nothing more.
    for (const scene::EffectOp& e : s.Effects) {
      if (e.Effect == nullptr || r_->effects.contains(e.Effect.get())) continue;
      Result<Bytes> code = testing::GlslcCompile(EffectSource(e.Effect->HLSL.Source), "effectps", "ps_4_0");
      ASSERT_TRUE(code) << code.error().Message();
      Object ps = 0;
      ASSERT_EQ(ctx_->CreatePixelShader(*code, &ps), kOK);
      r_->effects[e.Effect.get()] = ps;
    }
  }

  // Draws |s| and reads the back buffer.
  std::vector<uint8_t> draw(const scene::Scene& s) {
    compileEffects(s);
    Result<bool> drawn = r_->drawFrame(s);
    EXPECT_TRUE(drawn) << drawn.error().Message();
    // drawFrame() can succeed although a forwarded call went wrong, so the context is asked
    // separately for a failure.
    const Status failed = ctx_->Failure();
    EXPECT_TRUE(failed) << failed.error().Message();
    Result<std::vector<uint8_t>> got = ctx_->Read(r_->rtv);
    EXPECT_TRUE(got) << got.error().Message();
    // A failed read gives an empty picture, which the size check in Expect() then reports too.
    return got ? *got : std::vector<uint8_t>{};
  }

  static std::vector<uint8_t> cpu(const scene::Scene& s) {
    raster::Image out;
    out.Resize(s.Width, s.Height);
    raster::Render(out, s);
    return std::vector<uint8_t>(out.Pix, out.Pix + out.Len());
  }

  static testing::LavapipeContext* ctx_;
  static shaders* code_;
  testing::countingPlatform platform_;
  std::unique_ptr<Renderer> r_;
};
testing::LavapipeContext* RendererPixels::ctx_ = nullptr;
shaders* RendererPixels::code_ = nullptr;

void Expect(const char* name, const std::vector<uint8_t>& got, const std::vector<uint8_t>& want, double share = 0.999) {
  // Must come before Compare(), which indexes both pictures by the size of the first. The
  // assertion leaves only this function; the calling test goes on.
  ASSERT_EQ(got.size(), want.size()) << name;
  const Agreement ag = Compare(got, want);
  std::printf("%s: %.4f%% within 2, largest difference %d (%.1f%% drawn)\n", name, 100 * ag.share, ag.largest,
              100 * ag.drawn);
  EXPECT_GE(ag.share, share) << name;
}

// Every scene whole, then drawn again over itself as a partial frame after a
// small change, as presenting leaves the back buffer held.
TEST_F(RendererPixels, WholeAndPartialFramesAgreeWithTheCPURenderer) {
  for (const Scene& c : Scenes()) {
    SCOPED_TRACE(c.name);
    scene::Scene s;
    s.Reset(200, 130, scene::Color{255, 255, 255, 255});
    c.make(s);
    Expect(c.name, draw(s), cpu(s));
    EXPECT_EQ(r_->p->redrew, redrawn::kWhole);
    // Declares that the back buffer still holds the frame just drawn. That is what a partial frame
    // builds on, as it leaves the pixels outside the change alone.
    r_->p->held = true;
    // The change covers 30 * 20 = 600 of 26000 pixels, small enough to be worth a partial frame.
    s.Ops.push_back(Fill({150, 100, 30, 20}, {20, 160, 90, 255}));
    const std::vector<uint8_t> partial = draw(s);
    // A change under a blurred backdrop widens to the effect reading it,
    // which leaves too little to gain from a partial frame.
    if (!std::string_view(c.name).starts_with("backdrop")) {
      EXPECT_EQ(r_->p->redrew, redrawn::kPart);
    }
    // The reference is the whole changed scene, so the check also covers the part that was not
    // redrawn and would show stale pixels there.
    Expect((std::string(c.name) + ", partial").c_str(), partial, cpu(s));
  }
}

// What only the renderer makes: canvases drawn into their own targets (one
// drawing a canvas of its own, one with its own atlas), and blurred copies of
// images.
TEST_F(RendererPixels, CanvasesAndBlurredImagesAgreeWithTheCPURenderer) {
  // Makes an image whose content is a scene of its own. The scene is cleared to transparent, so
  // whatever is not filled lets the ground beneath show through.
  const auto canvas = [](int64_t w, int64_t h, std::function<void(scene::Scene&)> fill) {
    auto im = std::make_shared<scene::Image>();
    im->W = w;
    im->H = h;
    im->Scene = std::make_shared<scene::Scene>();
    im->Scene->Reset(w, h, scene::Color{0, 0, 0, 0});
    fill(*im->Scene);
    return im;
  };
  struct row {
    const char* name;
    std::function<void(scene::Scene&)> make;
    double share;
  };
  const row rows[] = {
      {"canvas",
       [&](scene::Scene& s) {
         auto c = canvas(60, 40, [](scene::Scene& cs) {
           cs.Ops.push_back(Fill({0, 0, 60, 40}, {30, 60, 200, 255}));
           scene::Op round = Fill({10, 8, 40, 24}, {240, 200, 40, 255});
           round.Radii = {8, 8, 8, 8};
           cs.Ops.push_back(round);
         });
         // One canvas is drawn twice, first at its own size and then enlarged by 1.5 to 90 x 60,
         // which needs sampling between its pixels.
         s.Ops.push_back(ImageOp(c, {20, 20, 60, 40}, {0, 0, 60, 40}));
         s.Ops.push_back(ImageOp(c, {100, 30, 90, 60}, {0, 0, 60, 40}));
       },
       0.999},
      {"canvas in a canvas, with its own glyphs",
       [&](scene::Scene& s) {
         auto inner = canvas(24, 24, [](scene::Scene& cs) { cs.Ops.push_back(Fill({4, 4, 16, 16}, {200, 40, 40, 255})); });
         auto outer = canvas(80, 50, [&](scene::Scene& cs) {
           cs.Ops.push_back(Fill({0, 0, 80, 50}, {220, 230, 240, 255}));
           cs.Ops.push_back(ImageOp(inner, {50, 10, 24, 24}, {0, 0, 24, 24}));
           // The canvas scene has no atlas yet, so this call makes one for it. The outer scene
           // gets another below, and the two must not be confused.
           cs.Ops.push_back(MaskGlyphs(cs, 4, 30, {20, 20, 20, 255}));
         });
         s.Ops.push_back(MaskGlyphs(s, 110, 100, {60, 20, 120, 255}));
         s.Ops.push_back(ImageOp(outer, {10, 10, 80, 50}, {0, 0, 80, 50}));
       },
       0.999},
      {"blurred images",
       [](scene::Scene& s) {
         auto img = Picture();
         scene::Op soft = ImageOp(img, {10, 10, 80, 80}, {0, 0, 16, 16});
         soft.Blur = 1.5f;
         s.Ops.push_back(soft);
         // Blurs just the middle 8 x 8 texels of the picture.
         scene::Op part = ImageOp(img, {110, 10, 80, 80}, {4, 4, 8, 8});
         part.Blur = 3;
         s.Ops.push_back(part);
         // The square picture is stretched to 160 x 30, so the blur meets a different scale along
         // each axis.
         scene::Op shrunk = ImageOp(img, {20, 95, 160, 30}, {0, 0, 16, 16});
         shrunk.Blur = 12;
         s.Ops.push_back(shrunk);
         // Spread far past its edges, an image fades to nothing.
         scene::Op gone = ImageOp(img, {120, 20, 40, 40}, {0, 0, 16, 16});
         gone.Blur = 1e9f;
         s.Ops.push_back(gone);
       },
       0.999},
  };
  for (const row& rw : rows) {
    SCOPED_TRACE(rw.name);
    scene::Scene s;
    s.Reset(200, 130, scene::Color{255, 255, 255, 255});
    rw.make(s);
    Expect(rw.name, draw(s), cpu(s), rw.share);
    // Drawn again unchanged and whole: the canvases and blurs are reused.
    Expect(rw.name, draw(s), cpu(s), rw.share);
    // Compares two truths, so it checks both ways: blurred images must leave used above 0, and the
    // canvas rows must not.
    EXPECT_EQ(r_->used > 0, std::string_view(rw.name).starts_with("blurred"));
    if (std::string_view(rw.name).starts_with("canvas")) {
      EXPECT_FALSE(r_->canvases.empty());
    }
  }
}

}  // namespace
}  // namespace vesk::gpu::d3d11
