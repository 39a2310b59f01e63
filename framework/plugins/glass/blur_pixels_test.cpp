/*
 * Checks the CPU version of the blur effect, from single texels up to a rendered scene. sampleRGBA
 * is tested alone on a two-texel backdrop, then Begin and Color are run on the same backdrop to
 * isolate tone, colour and band weight. Begin has to come before Color, which works from the
 * parameters stored there. The last test sends the layers of blurOps through a scene and the
 * software renderer, so the parameter layout is exercised end to end.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "framework/internal/raster/raster_testutil.h"
#include "framework/plugins/glass/blur.h"

namespace vesk::glass {
namespace {

using raster::testing::FillOp;
using raster::testing::Px;
using raster::testing::PxAt;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// A 2 × 1 backdrop: opaque red, then half-transparent blue (premultiplied).
scene::BackdropImage TwoTexels() {
  scene::BackdropImage b;
  b.Area = scene::IRect::Of(0, 0, 2, 1);
  b.W = 2;
  b.H = 1;
  b.Pix = {1, 0, 0, 1, 0, 0, 0.5f, 0.5f};
  return b;
}

TEST(BlurPixels, SampleRGBA) {
  const auto b = TwoTexels();
  struct Case {
    const char* name;
    float x, y;
    std::array<float, 4> want;
  };
  // Texel centres lie at half coordinates, so x = 1 is midway between 0.5 and 1.5 and gives the
  // mean of both: red 0.5, blue 0.25, alpha 0.75. Points outside are clamped to the nearest edge
  // texel.
  const Case kCases[] = {
      {"a texel centre", 0.5f, 0.5f, {1, 0, 0, 1}},
      {"between the two", 1, 0.5f, {0.5f, 0, 0.25f, 0.75f}},
      {"past the right edge repeats it", 9, 0.5f, {0, 0, 0.5f, 0.5f}},
      {"above and left repeat the corner", -4, -4, {1, 0, 0, 1}},
      {"NaN lands on an edge texel", kNaN, kNaN, {1, 0, 0, 1}},
  };
  for (const auto& c : kCases) {
    const auto got = blurPixels::sampleRGBA(b, c.x, c.y);
    for (int i = 0; i < 4; i++) EXPECT_FLOAT_EQ(got[i], c.want[i]) << c.name << " [" << i << "]";
  }
  // With no texels there is no edge to clamp to, so the sampler has to return zeros without
  // reading Pix.
  scene::BackdropImage empty;
  EXPECT_EQ(blurPixels::sampleRGBA(empty, 0, 0), (std::array<float, 4>{}));
}

TEST(BlurPixels, ToneColourAndWeight) {
  const auto b = TwoTexels();
  struct Case {
    const char* name;
    std::array<float, 4> line, band, tone, color;
    std::array<float, 4> want;  // at (0.5, 0.5), the red texel
  };
  const float l = 0.2126f;
  // The first tone value is added to a saturation of 1: 0 changes nothing and −1 leaves only
  // luminance. In the last case the blur is 16 in a band from 15 to 19, so the weight is (16 − 15)
  // / 4 = 0.25; it scales alpha as well, because colours are premultiplied.
  const Case kCases[] = {
      {"plain layer passes the backdrop", {}, {5, 5, -1, 0}, {}, {}, {1, 0, 0, 1}},
      {"no saturation leaves the luminance", {}, {5, 5, -1, 0}, {-1, 0, 0, 0}, {}, {l, l, l, 1}},
      {"an offset is clamped to the alpha", {}, {5, 5, -1, 0}, {0, 0.5f, 0, 0}, {}, {1, 0.5f, 0.5f, 1}},
      {"colour amount mixes towards the colour", {}, {5, 5, -1, 0}, {0, 0, 0.5f, 0}, {0, 1, 0, 1},
       {0.5f, 0.5f, 0, 1}},
      {"a point before the band is transparent", {0, 0, 100, 0}, {0, 20, 10, 20}, {}, {},
       {0, 0, 0, 0}},
      {"a quarter into the band scales the colour", {}, {16, 16, 15, 19}, {}, {},
       {0.25f, 0, 0, 0.25f}},
  };
  for (const auto& c : kCases) {
    blurPixels px;
    scene::EffectOp op;
    op.Params = {c.line, c.band, c.tone, c.color, {}};
    px.Begin(op, 0, 0, 2, 1, {});
    const auto got = px.Color(&b, 0.5f, 0.5f);
    for (int i = 0; i < 4; i++) EXPECT_NEAR(got[i], c.want[i], 1e-5f) << c.name << " [" << i << "]";
  }
  blurPixels px;
  EXPECT_EQ(px.Color(nullptr, 0, 0), (std::array<float, 4>{})) << "no backdrop";
}

TEST(BlurPixels, InTheRenderer) {
  // Red on the left half, blue on the right, under one blur layer.
  auto render = [](const std::array<float, 4>& tone) {
    scene::Scene s;
    s.Width = 64;
    s.Height = 16;
    s.Clear = {0, 0, 0, 255};
    s.Ops.push_back(FillOp({0, 0, 32, 16}, {255, 0, 0, 255}));
    s.Ops.push_back(FillOp({32, 0, 32, 16}, {0, 0, 255, 255}));
    std::vector<blurOp> ops;
    // Without a mask there is one layer, so a single effect carries the whole blur of 3.
    blurOps(true, nullptr, [&](const blurOp& o) { ops.push_back(o); }, {0, 0, 64, 16}, 3);
    EXPECT_EQ(ops.size(), 1u);
    for (const auto& o : ops) {
      scene::EffectOp e;
      e.Effect = blurEffect();
      e.Blur = o.blur;
      e.Params = o.p;
      // Replaces only the tone, keeping the line and band that blurOps computed.
      e.Params[2] = tone;
      scene::Op op;
      op.Kind = scene::kOpEffect;
      op.Rect = o.rect;
      op.Blur = o.blur;
      op.Start = s.AddEffect(e);
      s.Ops.push_back(op);
    }
    raster::Image img;
    img.Resize(64, 16);
    raster::Render(img, s);
    return img;
  };
  const auto img = render({});
  // Bytes are in blue, green, red, alpha order, so this is pure red. The column is 28 pixels from
  // the colour edge, over nine times the blur radius.
  EXPECT_EQ(PxAt(img, 4, 8), (Px{0, 0, 255, 255})) << "far from the edge the colour stays";
  EXPECT_EQ(PxAt(img, 60, 8), (Px{255, 0, 0, 255}));
  const Px mid = PxAt(img, 32, 8);
  EXPECT_GT(mid[0], 40) << "the edge is blurred: blue comes in";
  EXPECT_GT(mid[2], 40) << "and red stays";

  const auto grey = render({-1, 0, 0, 0});
  const Px g = PxAt(grey, 4, 8);
  // Equal channels prove the saturation is gone; the bounds below rule out plain black and white.
  EXPECT_EQ(g[0], g[1]);
  EXPECT_EQ(g[1], g[2]);
  EXPECT_GT(g[0], 0);
  EXPECT_LT(g[0], 255);
}

}  // namespace
}  // namespace vesk::glass
