#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "framework/internal/raster/raster_testutil.h"

namespace vesk::raster {
namespace {

using testing::Band;
using testing::FillOp;
using testing::Px;

scene::Op ShadowOp(scene::Rect r, float blur) {
  scene::Op op;
  op.Kind = scene::kOpShadow;
  op.Rect = r;
  op.Color = {0, 0, 0, 255};
  op.Blur = blur;
  return op;
}

// A shadow below half a pixel of sigma without a casting box is the plain fill.
TEST(Shadow, SharpWithoutCastIsAFill) {
  Band a(40, 40), b(40, 40);
  scene::Op op = ShadowOp({5.3f, 6.7f, 20.2f, 15.5f}, 0.9f);
  op.Radii = {6, 6, 2, 0};
  op.Continuous = true;
  op.Color = {10, 200, 30, 180};
  op.Opacity = 0.7f;
  a.r.shadow(op);
  scene::Op f = FillOp(op.Rect, op.Color);
  f.Radii = op.Radii;
  f.Continuous = true;
  f.Opacity = op.Opacity;
  b.r.fill(f);
  EXPECT_EQ(std::memcmp(a.img.Pix, b.img.Pix, static_cast<size_t>(a.img.Len())), 0);
}

TEST(Shadow, BlurredStaysInReachAndOffTheCaster) {
  Band b(120, 120);
  scene::Op op = ShadowOp({30, 30, 60, 60}, 10);  // sigma 5: reach 15.
  op.Radii = {8, 8, 8, 8};
  op.Cast = {30, 30, 60, 60};
  op.CastRadii = {8, 8, 8, 8};
  b.fillAll({1, 2, 3, 4});
  b.r.shadow(op);
  for (int y = 0; y < 120; y++) {
    for (int x = 0; x < 120; x++) {
      const bool reach = x >= 15 && x < 105 && y >= 15 && y < 105;
      if (!reach) {
        EXPECT_EQ(b.at(x, y), (Px{1, 2, 3, 4})) << x << "," << y;
      }
    }
  }
  // Under the caster's solid interior nothing is painted.
  EXPECT_EQ(b.at(60, 60), (Px{1, 2, 3, 4}));
  EXPECT_EQ(b.at(60, 31), (Px{1, 2, 3, 4}));
  // Just outside the caster the shadow is dark.
  EXPECT_GT(b.at(60, 28)[3], 64);
}

// A caster reaching far past the target (beyond 32-bit columns) casts just as
// one ending right after it.
TEST(Shadow, CasterFarPastTheTarget) {
  Band near(80, 60), far(80, 60);
  scene::Op op = ShadowOp({10, 10, 30, 30}, 10);
  op.Radii = {8, 8, 8, 8};
  op.Cast = {20, 20, 100, 20};
  near.r.shadow(op);
  op.Cast.W = 3e9f;
  far.r.shadow(op);
  EXPECT_EQ(std::memcmp(near.img.Pix, far.img.Pix, static_cast<size_t>(near.img.Len())), 0);
  EXPECT_GT(near.at(15, 25)[3], 0);
}

TEST(Shadow, InteriorSpanCoverage) {
  // Far inside a large shadow every row sums to 0.99863: an opaque colour
  // still quantises to alpha 255.
  Band b(200, 200);
  b.r.shadow(ShadowOp({20, 20, 160, 160}, 20));
  EXPECT_EQ(b.at(100, 100), (Px{0, 0, 0, 255}));
  // A shadow lower than 6 sigma never reaches 255.
  Band c(200, 100);
  c.r.shadow(ShadowOp({20, 40, 160, 20}, 20));
  uint8_t most = 0;
  for (int y = 0; y < 100; y++) most = std::max(most, c.at(100, y)[3]);
  EXPECT_LT(most, 255);
  EXPECT_GT(most, 0);
}

// Near a corner a shadow looks the same however far the box's opposite sides
// lie: the shadow of a list's background tens of millions of pixels tall or
// wide still fades at its edges and rounds its corners.
TEST(Shadow, FarSidesLeaveNearEdgesAlone) {
  struct Case {
    float w, h;
    bool inset;
  };
  const Case kCases[] = {{40, 3e7f, false}, {40, 1e9f, false}, {1e9f, 100, false},
                         {1e9f, 1e9f, false}, {40, 1e9f, true}, {1e9f, 1e9f, true}};
  auto draw = [](float w, float h, bool inset) {
    auto b = std::make_unique<Band>(24, 24);
    scene::Op op = ShadowOp({6, 8, w, h}, 6);
    op.Radii = {4, 4, 4, 4};
    if (inset) {
      op.Inset = true;
      op.Cast = {0, 0, 24, 24};
      b->r.insetShadow(op);
    } else {
      b->r.shadow(op);
    }
    return b;
  };
  for (const Case& c : kCases) {
    const auto want = draw(40, 100, c.inset);
    const auto got = draw(c.w, c.h, c.inset);
    for (int y = 0; y < 24; y++) {
      for (int x = 0; x < 24; x++) {
        ASSERT_NEAR(got->at(x, y)[3], want->at(x, y)[3], 1)
            << c.w << "x" << c.h << (c.inset ? " inset" : "") << " at " << x << "," << y;
      }
    }
  }
}

TEST(InsetShadow, EmptyHoleFillsCaster) {
  Band b(30, 30);
  scene::Op op = ShadowOp({0, 0, 0, 0}, 6);
  op.Inset = true;
  op.Cast = {5, 5, 20, 20};
  op.Color = {0, 0, 255, 255};
  b.r.insetShadow(op);
  EXPECT_EQ(b.at(15, 15), (Px{255, 0, 0, 255}));
  EXPECT_EQ(b.at(5, 5), (Px{255, 0, 0, 255}));
  EXPECT_EQ(b.at(4, 15), (Px{0, 0, 0, 0}));
}

TEST(InsetShadow, BlurredEdgeDarkensTowardsTheCaster) {
  Band b(60, 60);
  scene::Op op = ShadowOp({10, 10, 40, 40}, 8);
  op.Inset = true;
  op.Cast = {5, 5, 50, 50};
  b.r.insetShadow(op);
  EXPECT_GT(b.at(6, 30)[3], b.at(12, 30)[3]);
  EXPECT_EQ(b.at(30, 30)[3], 0);   // Deep inside the hole.
  EXPECT_EQ(b.at(2, 30)[3], 0);    // Outside the caster.
}

TEST(Hole, OpacityTable) {
  struct Case {
    float opacity;
    Px want;
  };
  const Case cases[] = {{1, {0, 0, 0, 0}}, {0, {0, 0, 0, 0}}, {0.5f, {100, 50, 128, 128}}};
  for (const Case& c : cases) {
    Band b(10, 10);
    b.fillAll({200, 100, 255, 255});
    scene::Op op;
    op.Kind = scene::kOpHole;
    op.Rect = {2, 2, 6, 6};
    op.Opacity = c.opacity;
    b.r.hole(op);
    EXPECT_EQ(b.at(4, 4), c.want) << c.opacity;
    EXPECT_EQ(b.at(0, 0), (Px{200, 100, 255, 255})) << c.opacity;
  }
}

}  // namespace
}  // namespace vesk::raster
