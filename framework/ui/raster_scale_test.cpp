/*
 * Checks how the scale of a transform becomes the factor at which text and layers are rasterized.
 * The first tests cover the pure functions: rounding to a bucket and measuring the stretch of a
 * transform. The next ones drive rasterScale and glyphSpaceAt on a real painter, raising the
 * engine's paint counter by hand so that each call counts as a new paint and the watches can tell
 * a moving scale from a resting one. The last tests cover where scaled layers land and how a
 * baseline correction fades over frames.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "framework/internal/text/system.h"
#include "framework/ui/paint_testing.h"

namespace vesk::ui {
namespace {

using testing::Filled;
using testing::PaintWin;
using testing::Rgb;

// The wanted values are powers of 2^(1/8), and the input goes to the nearest one on a logarithmic
// scale. For 1.5, log2 is 0.585, times 8 is 4.68, which rounds to 5, and 2^(5/8) is 1.5422. For
// 0.99 the product is about -0.12, so the bucket is 1.
TEST(RasterScale, Buckets) {
  struct Case {
    float s, want;
  };
  const Case kCases[] = {
      {1, 1},           {1.05f, 1.0905077f}, {1.0952f, 1.0905077f}, {1.5f, 1.5422108f},
      {2, 2},           {0.99f, 1},          {0.5f, 0.5f},          {3, 3.0844217f},
  };
  for (const auto& c : kCases) EXPECT_NEAR(scaleBucket(c.s), c.want, 1e-5) << c.s;
  struct Flat {
    float s;
    bool unscaled;
  };
  // The band that counts as unscaled is narrow: 1.003 and 0.996 are inside it, 1.005 and 0.99 are
  // not.
  const Flat kFlat[] = {{1, true}, {1.003f, true}, {0.996f, true}, {1.005f, false}, {0.99f, false}};
  for (const auto& c : kFlat) EXPECT_EQ(unscaled(c.s), c.unscaled) << c.s;
}

TEST(RasterScale, TransformStretch) {
  const float r = std::numbers::sqrt2_v<float> / 2;
  scene::Affine rot{r, r, -r, r, 0, 0, 0, 0, true, false};
  // With 0.01 as the perspective term for x, the divisor at x = -100 is 1 + 0.01 * -100 = 0. The
  // stretch has no finite value there, so the expected answer falls back to 1, as it does for NaN.
  scene::Affine eye{1, 0, 0, 1, 0, 0, 0.01f, 0, true, false};
  scene::Affine bad{std::numeric_limits<float>::quiet_NaN(), 0, 0, 1, 0, 0, 0, 0, true, false};
  struct Case {
    const char* name;
    scene::Affine t;
    float x, y, want;
  };
  const Case kCases[] = {
      {"no transform", {}, 0, 0, 1},
      {"uniform 2", scene::Affine::Scale(2, 2), 5, 5, 2},
      {"the larger axis", scene::Affine::Scale(3, 0.5f), 0, 0, 3},
      {"a 45 degree rotation does not stretch", rot, 10, 10, 1},
      {"at the eye plane", eye, -100, 0, 1},
      {"NaN", bad, 0, 0, 1},
  };
  for (const auto& c : kCases) EXPECT_NEAR(transformScale(c.t, c.x, c.y), c.want, 1e-5) << c.name;
}

TEST(RasterScale, AnimationUsesBucketsThenTheExactScale) {
  PaintWin w;
  nodeID n = w.Box(w.e.root, Filled(10, 10, Rgb(0, 0, 0)));
  w.Frame();
  Painter& p = w.e.painter;
  scaleWatch W;
  W.last = 1;  // painted before
  struct Step {
    float wanted;
    bool settled;
    float factor;
    bool marks;
  };
  // The moving steps expect the bucket at or above the wanted scale: 1.6 gives 2^(6/8) = 1.6818
  // and not the nearer 1.5422. At 2 the bucket is already exact, so even the unsettled step asks
  // for no further paint. The same value in the next paint counts as settled.
  const Step kSteps[] = {
      {1.08f, false, 1.0905077f, true}, {1.15f, false, 1.1892071f, true},
      {1.6f, false, 1.6817929f, true},  {2, false, 2, false},
      {2, true, 2, false},              {2, true, 2, false},
  };
  for (size_t i = 0; i < std::size(kSteps); i++) {
    const Step& s = kSteps[i];
    w.e.paints++;
    // Clearing the flags first makes the check below see just what this call marked.
    w.e.nodes[n].dirty = 0;
    auto [settled, f] = p.rasterScale(n, kDirtyPaint, &W, s.wanted, 8, {0, 0});
    EXPECT_EQ(settled, s.settled) << "step " << i;
    EXPECT_NEAR(f, s.factor, 1e-5) << "step " << i;
    EXPECT_EQ((w.e.nodes[n].dirty & kDirtyPaint) != 0, s.marks) << "step " << i;
  }
}

TEST(RasterScale, Limits) {
  PaintWin w;
  nodeID n = w.Box(w.e.root, Filled(10, 10, Rgb(0, 0, 0)));
  w.Frame();
  Painter& p = w.e.painter;
  struct Case {
    const char* name;
    float wanted, limit;
    bool settled;
    float factor;
  };
  const Case kCases[] = {
      {"100-dip text under a resting 6 stops at 512 pixels per em", 6, 512.0f / 100, false, 5.12f},
      {"never above 8", 20, 512.0f / 14, false, 8},
      {"never below 0.125", 0.01f, 8, true, 0.125f},
      {"a rested 0.99 is exact", 0.99f, 8, true, 0.99f},
  };
  for (const auto& c : kCases) {
    scaleWatch W;
    // The watch starts as if this scale had been painted before, raised to the lower bound of
    // 0.125. That lets 0.01 count as settled at 0.125, while the two cases cut by an upper limit
    // are expected to stay unsettled.
    W.last = c.wanted < 0.125f ? 0.125f : c.wanted;
    W.paint = 0;
    w.e.paints++;
    auto [settled, f] = p.rasterScale(n, kDirtyPaint, &W, c.wanted, c.limit, {0, 0});
    EXPECT_EQ(settled, c.settled) << c.name;
    EXPECT_NEAR(f, c.factor, 1e-5) << c.name;
  }
}

TEST(RasterScale, GlyphSpaces) {
  PaintWin w;
  nodeID n = w.Box(w.e.root, Filled(10, 10, Rgb(0, 0, 0)));
  w.Frame();
  Painter& p = w.e.painter;
  // The painter is used outside a paint here, so its current node, scale and transform are set by
  // hand.
  p.id = n;
  p.scale = 1;

  p.xf = {};
  glyphSpace g = p.glyphSpaceAt(5, 5, 14);
  EXPECT_EQ(g.factor, 1);
  EXPECT_FALSE(w.X(n).scales) << "no transform makes no watches";

  // A resting uniform scale with only a translation besides places glyphs in
  // device pixels.
  p.xf = {2, 0, 0, 2, 30, 40, 0, 0, true, false};
  // Direct placement takes three paints: the first sees the scale change from 1 to 2, the second
  // sees it rest, and the third finds that the paint before was settled as well.
  w.e.paints++;
  g = p.glyphSpaceAt(5, 5, 14);
  ASSERT_TRUE(w.X(n).scales);
  EXPECT_FALSE(g.direct) << "the scale changed from 1";
  w.e.paints++;
  g = p.glyphSpaceAt(5, 5, 14);
  EXPECT_FALSE(g.direct) << "settled, but the paint before was not";
  w.e.paints++;
  g = p.glyphSpaceAt(5, 5, 14);
  EXPECT_EQ(g.factor, 2);
  EXPECT_EQ(g.scale, 2);
  EXPECT_TRUE(g.direct);
  EXPECT_EQ(g.offX, 30);
  EXPECT_EQ(g.offY, 40);

  // A copy (the drag image) makes no watches and marks nothing.
  nodeID m = w.Box(w.e.root, Filled(10, 10, Rgb(0, 0, 0)));
  w.Frame();
  p.id = m;
  p.copying = true;
  p.xf = scene::Affine::Scale(1.5f, 1.5f);
  w.e.nodes[m].dirty = 0;
  g = p.glyphSpaceAt(5, 5, 14);
  EXPECT_FALSE(w.X(m).scales);
  EXPECT_EQ(w.e.nodes[m].dirty & kDirtyPaint, 0u);
  p.copying = false;
}

TEST(RasterScale, ScaledLayersLandOnPixels) {
  PaintWin w;
  nodeID n = w.Box(w.e.root, Filled(10, 10, Rgb(0, 0, 0)));
  w.Frame();
  Painter& p = w.e.painter;
  scene::Scene s;
  p.s = &s;
  p.opacity = 1;
  p.xf = {2, 0, 0, 2, 10.3f, 20.6f, 0, 0, true, false};
  scene::Op img;
  img.Kind = scene::kOpImage;
  img.Rect = {4, 6, 20, 20};
  p.scaledLayerOp(true, 2, img);
  ASSERT_EQ(s.Ops.size(), 1u);
  // The rectangle is already in scaled units, so just the translation is added before rounding: 4
  // + 10.3 = 14.3 gives 14, and 6 + 20.6 = 26.6 gives 27.
  EXPECT_EQ(s.Ops[0].Rect.X, 14);
  EXPECT_EQ(s.Ops[0].Rect.Y, 27);
  EXPECT_FALSE(s.Ops[0].Transform.Set) << "drawn 1:1 with the transform suspended";
  EXPECT_TRUE(p.xf.Set);

  p.scaledLayerOp(false, 2, img);
  ASSERT_EQ(s.Ops.size(), 2u);
  EXPECT_EQ(s.Ops[1].Transform.A, 1) << "a scale by 1/2 composed with the painter's 2";
  (void)n;
  p.xf = {};
}

}  // namespace
}  // namespace vesk::ui

namespace vesk::ui {
namespace {

TEST(RasterScale, BaselinesEaseAtMostAFifthOfAPixel) {
  text::System& sys = text::System::Shared();
  const float y = 10.5f;
  const float snap = sys.Baseline(y) - y;
  ASSERT_NE(snap, 0) << "a baseline between pixels is snapped";
  scaleWatches w;
  // NaN stands for an offset without a value yet, so the first frame has to start from the full
  // snap and not from 0.
  w.text.offs = {std::numeric_limits<float>::quiet_NaN()};
  glyphSpace g;
  g.baseScale = 1;
  g.watches = &w;
  g.slot = 0;
  g.moving = true;  // while moving the target is no correction at all
  float prev = snap;
  for (int frame = 0; frame < 5; frame++) {
    // Reset for each frame, so that the flag checked below comes from this call to settle alone.
    w.text.unsettled = false;
    g.settle(sys, y);
    const float now = w.text.offs[0];
    EXPECT_LE(std::fabs(now - prev), 0.2f + 1e-6f) << "frame " << frame;
    EXPECT_EQ(w.text.unsettled, now != 0) << "frame " << frame;
    prev = now;
  }
  EXPECT_EQ(prev, 0) << "reached within |snap| / 0.2 frames";
  // Without watches the snapped place is taken at once.
  glyphSpace plain;
  plain.baseScale = 1;
  plain.settle(sys, y);
  EXPECT_NEAR(plain.baseShift, 0, 1e-6);
}

}  // namespace
}  // namespace vesk::ui
