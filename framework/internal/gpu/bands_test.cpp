#include <gtest/gtest.h>

#include <cmath>

#include "framework/internal/gpu/gpu.h"
#include "framework/internal/gpu/gpu_testutil.h"

namespace vesk::gpu {

void PrintTo(const band& b, std::ostream* os) {
  *os << "{" << b.top << ".." << b.bottom << " x " << b.left << ".." << b.right << " hole "
      << b.holeL << ".." << b.holeR << "}";
}

namespace {

using testing::BuildChecked;
using testing::Fill;
using testing::NewScene;
using testing::Pop;
using testing::Push;


roundRect RR(float x, float y, float w, float h, float r) { return {x, y, w, h, {r, r, r, r}}; }

TEST(PlanBands, RingPlan) {
  Builder b;
  const roundRect outer = RR(100, 100, 300, 300, 20);
  const std::array<roundRect, 2> shapes{outer, RR(110, 110, 280, 280, 10)};
  ASSERT_TRUE(b.planBands(99, 99, 401, 401, &outer, shapes));
  const std::vector<band> want{
      {99, 112, 99, 401, 0, 0},     {112, 132, 99, 401, 120, 380}, {132, 368, 99, 401, 112, 388},
      {368, 388, 99, 401, 120, 380}, {388, 401, 99, 401, 0, 0},
  };
  EXPECT_EQ(b.Bands(), want);
  EXPECT_EQ(bandsCost(b.Bands()), 48436);
}

TEST(PlanBands, Refusals) {
  Builder b;
  // A 64 x 64 scissor is never banded.
  const roundRect small = RR(0, 0, 64, 64, 10);
  const std::array<roundRect, 1> one{small};
  EXPECT_FALSE(b.planBands(0, 0, 64, 64, &small, one));
  // Too little saving: 40-pixel borders leave a 20 x 20 hole.
  const roundRect outer = RR(100, 100, 100, 100, 20);
  const std::array<roundRect, 2> thick{outer, RR(140, 140, 20, 20, 0)};
  EXPECT_FALSE(b.planBands(99, 99, 201, 201, &outer, thick));
  // No shapes.
  EXPECT_FALSE(b.planBands(0, 0, 500, 500, &outer, {}));
  // Rows that miss the shape: banded, with nothing to draw.
  const roundRect far = RR(100, 1000, 300, 300, 20);
  const std::array<roundRect, 2> far_shapes{far, RR(110, 1010, 280, 280, 10)};
  EXPECT_TRUE(b.planBands(0, 0, 500, 500, &far, far_shapes));
  EXPECT_TRUE(b.Bands().empty());
}

TEST(PlanBands, CornersOfBillionsOfPixels) {
  // Radii from outside may be billions of pixels: each corner's square alone
  // nears the 64-bit range, and together they must still count as a saving.
  // Over a 1,000 x 1,000 frame the ring is all corner curve, and the frame
  // lies outside it.
  Builder b;
  const roundRect outer = RR(-10, -10, 6e9f, 6e9f, 3e9f);
  const std::array<roundRect, 2> shapes{outer, RR(0, 0, 6e9f - 20, 6e9f - 20, 3e9f - 10)};
  ASSERT_TRUE(b.planBands(0, 0, 1000, 1000, &outer, shapes));
  for (const band& bd : b.Bands()) {
    EXPECT_GE(bd.left, 0);
    EXPECT_LE(bd.right, 1000);
  }
}

TEST(PlanBands, CornerZonesMeet) {
  // A shape shorter than its corners: the zones meet at their mean and the
  // middle band is empty, so no band overlaps another. With one side's
  // corners far larger than the other's, the mean lies outside the corner
  // rows and must be held inside them.
  struct Case {
    const char* name;
    roundRect hole;
  };
  const Case kCases[] = {
      {"even corners", RR(0, 100, 1000, 60, 50)},
      {"square top, round bottom", {0, 100, 1000, 60, {0, 0, 60, 60}}},
      {"round top, square bottom", {0, 100, 1000, 60, {60, 60, 0, 0}}},
  };
  for (const Case& c : kCases) {
    Builder b;
    const std::array<roundRect, 1> hole{c.hole};
    ASSERT_TRUE(b.planBands(0, 0, 1000, 300, nullptr, hole)) << c.name;
    int32_t row = 0;
    for (const band& bd : b.Bands()) {
      EXPECT_EQ(bd.top, row) << c.name;
      EXPECT_GT(bd.bottom, bd.top) << c.name;
      row = bd.bottom;
    }
    EXPECT_EQ(row, 300) << c.name;
  }
}

TEST(RoundRect, Spans) {
  const roundRect r = RR(0, 0, 100, 100, 20);
  EXPECT_FALSE(r.span(-1, 0).ok);
  const auto mid = r.span(50, 0);
  EXPECT_TRUE(mid.ok);
  EXPECT_EQ(mid.left, 0);
  EXPECT_EQ(mid.right, 100);
  const auto top = r.span(0, 0);
  EXPECT_EQ(top.left, 20);
  EXPECT_EQ(top.right, 80);
  EXPECT_EQ(r.widest(0, 10, 0).left, r.span(10, 0).left);
  EXPECT_EQ(r.widest(0, 100, 0).left, 0);
  const auto n = r.narrowest(40, 60, 2);
  EXPECT_TRUE(n.ok);
  EXPECT_EQ(n.left, 2);
  // A bottom corner taller than half the shape already curves above the
  // middle, and the widest rows are above its curve.
  const roundRect deep{0, 0, 100, 100, {0, 0, 10, 90}};
  EXPECT_GT(deep.span(30, 0).left, 2);
  EXPECT_EQ(deep.widest(0, 100, 0).left, 0);
  EXPECT_EQ(deep.widest(20, 60, 0).left, deep.span(20, 0).left);
}

// Whether (px, py) lies inside |s| grown by g, the corners as true arcs.
bool InsideRounded(const roundRect& s, float px, float py, float g) {
  if (px < s.X - g || px > s.X + s.W + g || py < s.Y - g || py > s.Y + s.H + g) return false;
  for (int i = 0; i < 4; i++) {
    const float r = s.R[i];
    if (r <= 0) continue;
    const bool right = i == 1 || i == 2, bottom = i >= 2;
    const float cx = right ? s.X + s.W - r : s.X + r, cy = bottom ? s.Y + s.H - r : s.Y + r;
    const bool zone = (right ? px > cx : px < cx) && (bottom ? py > cy : py < cy);
    if (zone && std::hypot(px - cx, py - cy) > r + g) return false;
  }
  return true;
}

TEST(PlanBands, RingBandsCoverTheRing) {
  // A corner may curve past the shape's middle row: a 100-high ring with
  // bottom radii of 90 narrows from row 10 on, and its widest rows are near
  // the top. Every pixel of the ring must lie in exactly one strip.
  struct Case {
    const char* name;
    scene::Quad outer, inner;
  };
  const Case kCases[] = {
      {"even corners", {20, 20, 20, 20}, {15, 15, 15, 15}},
      {"round bottom", {0, 0, 90, 90}, {0, 0, 85, 85}},
      {"round top", {90, 90, 0, 0}, {85, 85, 0, 0}},
      {"round bottom left", {0, 10, 10, 90}, {0, 5, 5, 85}},
  };
  for (const Case& c : kCases) {
    const roundRect outer{0, 0, 400, 100, c.outer};
    const roundRect inner{5, 5, 390, 90, c.inner};
    Builder b;
    const std::array<roundRect, 2> shapes{outer, inner};
    ASSERT_TRUE(b.planBands(-2, -2, 402, 102, &outer, shapes)) << c.name;
    int missing = 0, twice = 0;
    for (int y = -2; y < 102; y++) {
      for (int x = -2; x < 402; x++) {
        const float px = x + 0.5f, py = y + 0.5f;
        int in = 0;
        for (const band& bd : b.Bands()) {
          std::array<Scissor, 2> st;
          const int n = bd.strips(st);
          for (int k = 0; k < n; k++) {
            if (x >= st[k].Left && x < st[k].Right && y >= st[k].Top && y < st[k].Bottom) in++;
          }
        }
        if (in > 1) twice++;
        if (in == 0 && InsideRounded(outer, px, py, 1) && !InsideRounded(inner, px, py, -1)) missing++;
      }
    }
    EXPECT_EQ(missing, 0) << c.name;
    EXPECT_EQ(twice, 0) << c.name;
  }
}

// Rasterises every instance's batch scissor into a per-pixel counter.
std::vector<int> Coverage(const Builder& b, int w, int h) {
  std::vector<int> count(static_cast<size_t>(w * h));
  for (const Batch& bt : b.Batches) {
    for (int64_t i = 0; i < bt.Count; i++) {
      const Scissor& s = bt.Scissor;
      for (int y = std::max(0, s.Top); y < std::min(h, s.Bottom); y++) {
        for (int x = std::max(0, s.Left); x < std::min(w, s.Right); x++) count[y * w + x]++;
      }
    }
  }
  return count;
}

// Splits must not change what is drawn: the pieces cover the clip's scissor
// (less the core, when there is one) exactly once.
TEST(Splits, PiecesCoverOnce) {
  struct Case {
    const char* name;
    scene::Op op;
    bool opaque_option;
    int64_t want_instances;  // At least this many pieces.
  };
  scene::Op ring = Fill({50, 50, 300, 300}, {0, 0, 0, 0});
  ring.Radii = {20, 20, 20, 20};
  ring.Border = {10, 10, 10, 10};
  ring.BorderColor = {255, 255, 255, 255};
  scene::Op cont_ring = ring;
  cont_ring.Continuous = true;
  scene::Op card = Fill({40, 40, 320, 320}, {255, 255, 255, 255});
  scene::Op shadow;
  shadow.Kind = scene::kOpShadow;
  shadow.Rect = {40, 40, 300, 300};
  shadow.Cast = {40, 40, 300, 300};
  shadow.CastRadii = {12, 12, 12, 12};
  shadow.Blur = 8;
  shadow.Color = {0, 0, 0, 100};
  scene::Op cont_shadow = shadow;
  cont_shadow.Continuous = true;
  const Case kCases[] = {
      {"ring bands", ring, false, 5},
      {"continuous ring around its core", cont_ring, false, 4},
      {"opaque core and surround", card, true, 5},
      {"shadow bands", shadow, false, 3},
      {"continuous shadow around its core", cont_shadow, false, 4},
  };
  for (const Case& c : kCases) {
    Builder b;
    b.Opaque = c.opaque_option;
    scene::Scene s = NewScene(400, 400);
    s.Ops = {Push({10, 10, 380, 380}), c.op, Pop()};
    BuildChecked(b, s);
    ASSERT_GE(static_cast<int64_t>(b.Instances.size()), c.want_instances) << c.name;
    const std::vector<int> count = Coverage(b, 400, 400);
    // The hole of a band plan or the core is left out; everything else of
    // the scissor (10..390) that a piece covers is covered exactly once.
    for (int y = 0; y < 400; y++) {
      for (int x = 0; x < 400; x++) {
        ASSERT_LE(count[y * 400 + x], 1) << c.name << " at " << x << "," << y;
        if (x < 10 || x >= 390 || y < 10 || y >= 390) {
          ASSERT_EQ(count[y * 400 + x], 0) << c.name << " at " << x << "," << y;
        }
      }
    }
    if (c.opaque_option) {
      // The opaque core plus its surround cover the whole scissor.
      for (int y = 10; y < 390; y++) {
        for (int x = 10; x < 390; x++) ASSERT_EQ(count[y * 400 + x], 1) << x << "," << y;
      }
      EXPECT_EQ(b.OpaqueCores, 1);
      EXPECT_TRUE(b.Batches[0].Opaque);
    }
  }
}

TEST(Splits, AroundEdgeCases) {
  Builder b;
  scene::Scene s = NewScene(100, 100);
  b.Build(s, ImageHook{});
  Instance in{};
  in.Rect = {0, 0, 100, 100};
  in.Params = {kKindBox, 0, 0, 1};
  b.addAround({}, Scissor{0, 0, 100, 100}, in);
  EXPECT_TRUE(b.Instances.empty()) << "a core over the whole scissor leaves nothing";
  b.addAround({}, Scissor{0, 20, 100, 80}, in);
  ASSERT_EQ(b.Batches.size(), 2u) << "full width: above and below only";
  EXPECT_EQ(b.Batches[0].Scissor, (Scissor{0, 0, 100, 20}));
  EXPECT_EQ(b.Batches[1].Scissor, (Scissor{0, 80, 100, 100}));
  EXPECT_FALSE(b.split);
}

TEST(Fills, RingCoreAndThresholds) {
  // Continuous ring 100 x 100, borders 10, radius 20: reach 36, inner reach 19.
  const F4 radii{-20, -20, -20, -20};
  EXPECT_EQ(ringCore(true, {0, 0, 100, 100}, radii, {10, 10, 10, 10}), (Scissor{36, 36, 64, 64}));
  // Borders that meet in the middle: no core.
  EXPECT_EQ(ringCore(true, {0, 0, 100, 100}, radii, {60, 60, 60, 60}), Scissor{});
  EXPECT_FALSE(worthSplitting({36, 36, 64, 64}, {-1, -1, 101, 101}));
  EXPECT_TRUE(worthSplitting({0, 0, 64, 64}, {0, 0, 128, 128}));
  EXPECT_FALSE(worthSplitting({0, 0, 64, 64}, {0, 0, 129, 128}));
  // In a frame two billion pixels on a side, four times a core's area is
  // past 64 bits.
  EXPECT_TRUE(worthSplitting({0, 0, 2000000000, 2000000000}, {0, 0, 2000000000, 2000000000}));
  EXPECT_FALSE(worthSplitting({0, 0, 2000000000, 400000000}, {0, 0, 2000000000, 2000000000}));

  struct Case {
    const char* name;
    float w, h;
    bool core;
  };
  // An opaque core needs 16,384 pixels and half the fill's bounds. A square
  // fill at the frame's edge occludes up to the edge: a 128 x 128 fill in a
  // 128 x 128 frame gives a 16,384-pixel core; one pixel less gives 16,256.
  const Case kCases[] = {{"16384", 128, 128, true}, {"16256", 128, 127, false}};
  for (const Case& c : kCases) {
    Builder b;
    b.Opaque = true;
    scene::Scene s = NewScene(128, 127 + (c.core ? 1 : 0));
    s.Ops = {Fill({0, 0, c.w, c.h})};
    BuildChecked(b, s);
    EXPECT_EQ(b.OpaqueCores, c.core ? 1 : 0) << c.name;
  }
  // A bordered fill with an opaque or translucent interior, a transform or a
  // gradient is never ring-split.
  scene::Op ring = Fill({0, 0, 300, 300}, {0, 0, 0, 0});
  ring.Border = {5, 5, 5, 5};
  ring.BorderColor = {255, 255, 255, 255};
  scene::Op filled = ring;
  filled.Color = {0, 0, 0, 10};
  scene::Op moved = ring;
  moved.Transform = scene::Affine::Translation(1, 0);
  scene::Op painted = ring;
  painted.Paint = scene::kPaintLinear;
  for (const scene::Op& op : {filled, moved, painted}) {
    Builder b;
    scene::Scene s = NewScene(400, 400);
    s.Ops = {op};
    BuildChecked(b, s);
    EXPECT_EQ(b.Instances.size(), 1u);
  }
  Builder b;
  scene::Scene s = NewScene(400, 400);
  s.Ops = {ring};
  BuildChecked(b, s);
  EXPECT_GT(b.Instances.size(), 1u) << "the plain ring is split";
  b.NoRingSplit = true;
  BuildChecked(b, s);
  EXPECT_EQ(b.Instances.size(), 1u);
}

TEST(Shadows, InstancesAndSplitChoice) {
  scene::Op sh;
  sh.Kind = scene::kOpShadow;
  sh.Rect = {0, 0, 10, 10};
  sh.Blur = 0.9f;
  sh.Color = {0, 0, 0, 255};
  Builder b;
  scene::Scene s = NewScene(1000, 1000);
  s.Ops = {sh};
  BuildChecked(b, s);
  EXPECT_EQ(b.Instances[0].Params, (F4{kKindShadow, 0, 0, 1})) << "sigma below 0.5 is sharp";
  s.Ops[0].Blur = 20;
  BuildChecked(b, s);
  EXPECT_EQ(b.Instances[0].Params[2], 10);
  EXPECT_EQ(b.Instances[0].UV, F4{}) << "no casting box";

  // Inner shadow: the box is Cast, the hole is Rect.
  scene::Op inner = sh;
  inner.Inset = true;
  inner.Cast = {5, 5, 50, 50};
  inner.CastRadii = {4, 4, 4, 4};
  inner.Rect = {10, 10, 20, 20};
  s.Ops = {inner};
  BuildChecked(b, s);
  ASSERT_EQ(b.Instances.size(), 1u);
  EXPECT_EQ(b.Instances[0].Rect, (F4{5, 5, 50, 50}));
  EXPECT_EQ(b.Instances[0].UV, (F4{10, 10, 20, 20}));
  EXPECT_EQ(b.Instances[0].Radii, (F4{4, 4, 4, 4}));
  EXPECT_EQ(b.Instances[0].Params[1], 1);

  // A continuous 200 x 200 casting box of radius 20 has a 16,384-pixel core;
  // with sigma 10 its bounds are 262 x 262 and it is drawn whole, with sigma 4
  // (226 x 226) around the core.
  struct Case {
    float blur;
    size_t instances;
  };
  for (const Case& c : {Case{20, 1}, Case{8, 4}}) {
    scene::Op cs = sh;
    cs.Continuous = true;
    cs.Rect = {100, 100, 200, 200};
    cs.Cast = {100, 100, 200, 200};
    cs.CastRadii = {20, 20, 20, 20};
    cs.Blur = c.blur;
    s.Ops = {cs};
    BuildChecked(b, s);
    EXPECT_EQ(b.Instances.size(), c.instances) << c.blur;
    cs.Transform = scene::Affine::Scale(2, 2);
    s.Ops = {cs};
    BuildChecked(b, s);
    EXPECT_EQ(b.Instances.size(), 1u) << "transformed shadows are never split";
  }
}

}  // namespace
}  // namespace vesk::gpu
