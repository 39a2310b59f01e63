#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "framework/internal/raster/raster_testutil.h"

namespace vesk::raster {
namespace {

using testing::Band;
using testing::FillOp;
using testing::Px;

TEST(Transformed, NonInvertibleDrawsNothing) {
  Band b(20, 20);
  scene::Op op = FillOp({0, 0, 10, 10}, {255, 255, 255, 255});
  op.Transform = scene::Affine{0, 0, 0, 0, 5, 5, 0, 0, true, false};
  b.r.transformed(op, nullptr, nullptr);
  for (int y = 0; y < 20; y++)
    for (int x = 0; x < 20; x++) ASSERT_EQ(b.at(x, y), (Px{0, 0, 0, 0}));
}

TEST(Transformed, RotatedFillEdgesInSixteenths) {
  Band b(80, 80);
  scene::Op op = FillOp({-20, -20, 40, 40}, {255, 255, 255, 255});
  op.Transform = scene::Rotation(45).Mul(scene::Affine::Scale(1, 1));
  op.Transform.X = 40;
  op.Transform.Y = 40;
  b.r.transformed(op, nullptr, nullptr);
  EXPECT_EQ(b.at(40, 40), (Px{255, 255, 255, 255}));
  EXPECT_EQ(b.at(2, 2), (Px{0, 0, 0, 0}));
  int partial = 0;
  for (int y = 0; y < 80; y++) {
    for (int x = 0; x < 80; x++) {
      const uint8_t a = b.at(x, y)[3];
      if (a == 0 || a == 255) continue;
      partial++;
      // Coverage comes in steps of 1/16.
      const float cov = a / 255.0f * 16;
      EXPECT_NEAR(cov, std::round(cov), 0.05f) << x << "," << y;
    }
  }
  EXPECT_GT(partial, 50);
}

// Under perspective, pixels whose local point lies behind the eye stay
// untouched even when the shape test says inside.
TEST(Transformed, PerspectiveBehindEyeUntouched) {
  Band b(40, 40);
  b.fillAll({9, 9, 9, 9});
  scene::Op op = FillOp({-1000, -1000, 2000, 2000}, {255, 255, 255, 255});
  op.Transform = scene::Affine{1, 0, 0, 1, 0, 0, 0.05f, 0, true, false};
  b.r.transformed(op, nullptr, nullptr);
  const scene::Affine inv = *op.Transform.Inverse();
  int behind = 0;
  for (int y = 0; y < 40; y++) {
    for (int x = 0; x < 40; x++) {
      const scene::PointF p = inv.Point(x + 0.5f, y + 0.5f);
      if (PerspectiveW(op.Transform, p.X, p.Y) <= 0) {
        behind++;
        EXPECT_EQ(b.at(x, y), (Px{9, 9, 9, 9})) << x << "," << y;
      }
    }
  }
  (void)behind;
  EXPECT_EQ(b.at(5, 5), (Px{255, 255, 255, 255}));
}

TEST(Transformed, ShadowSharpnessAndCaster) {
  struct Case {
    float blur;
    bool sharp;
  };
  const Case cases[] = {{0, true}, {0.9f, true}, {1, false}};
  for (const Case& c : cases) {
    Band b(60, 60);
    scene::Op op;
    op.Kind = scene::kOpShadow;
    op.Rect = {10, 10, 30, 30};
    op.Color = {0, 0, 0, 255};
    op.Blur = c.blur;
    op.Cast = {15, 15, 20, 20};
    op.Transform = scene::Affine::Translation(0.25f, 0);
    b.fillAll({7, 7, 7, 7});
    b.r.transformed(op, nullptr, nullptr);
    EXPECT_EQ(b.at(25, 25), (Px{7, 7, 7, 7})) << c.blur;  // Inside the caster: untouched.
    const uint8_t outside = b.at(25, 9)[3];
    if (c.sharp) {
      EXPECT_EQ(outside, 7) << c.blur;  // Beyond the sharp edge.
      EXPECT_EQ(b.at(25, 12)[3], 255) << c.blur;
    } else {
      EXPECT_GT(outside, 7) << c.blur;
    }
  }
}

// A blur that is not positive, NaN included, draws the shadow sharp over its
// whole rectangle, moved or not: a moved one matches the unmoved one drawn
// one pixel over.
TEST(Transformed, NonPositiveBlurDrawsLikeTheUnmovedShadow) {
  struct Case {
    float blur;
    bool inset;
    bool cast;
  };
  const float nan = std::nanf("");
  const Case kCases[] = {{-5, false, false}, {-5, false, true}, {nan, false, false},
                         {nan, false, true}, {-5, true, true},  {nan, true, true}};
  for (const Case& c : kCases) {
    scene::Op op;
    op.Kind = scene::kOpShadow;
    op.Color = {0, 0, 0, 255};
    op.Blur = c.blur;
    op.Inset = c.inset;
    op.Rect = c.inset ? scene::Rect{20, 20, 20, 20} : scene::Rect{10, 10, 30, 30};
    if (c.cast) op.Cast = c.inset ? scene::Rect{10, 10, 40, 40} : scene::Rect{15, 15, 20, 20};
    Band moved(60, 60), still(60, 60);
    moved.fillAll({7, 7, 7, 7});
    still.fillAll({7, 7, 7, 7});
    op.Transform = scene::Affine::Translation(1, 0);
    moved.r.transformed(op, nullptr, nullptr);
    scene::Op plain = op;
    plain.Transform = {};
    plain.Rect.X += 1;
    plain.Cast.X += 1;
    if (c.inset) {
      still.r.insetShadow(plain);
    } else {
      still.r.shadow(plain);
    }
    for (int y = 0; y < 60; y++) {
      for (int x = 0; x < 60; x++) {
        ASSERT_EQ(moved.at(x, y), still.at(x, y))
            << "blur " << c.blur << " inset " << c.inset << " cast " << c.cast << " at " << x
            << "," << y;
      }
    }
  }
}

// Near a corner a moved blurred shadow looks the same however far the box's
// opposite sides lie, as the shadow of a scrolled list's background.
TEST(Transformed, ShadowFarSidesLeaveNearEdgesAlone) {
  struct Case {
    float w, h;
    bool inset;
  };
  const Case kCases[] = {{40, 3e7f, false}, {40, 1e9f, false}, {1e9f, 100, false},
                         {1e9f, 1e9f, false}, {40, 1e9f, true}, {1e9f, 1e9f, true}};
  auto draw = [](float w, float h, bool inset) {
    auto b = std::make_unique<Band>(24, 24);
    scene::Op op;
    op.Kind = scene::kOpShadow;
    op.Rect = {6, 8, w, h};
    op.Radii = {4, 4, 4, 4};
    op.Color = {0, 0, 0, 255};
    op.Blur = 6;
    op.Inset = inset;
    if (inset) op.Cast = {-1, -1, 26, 26};
    op.Transform = scene::Affine::Translation(0.25f, 0);
    b->r.transformed(op, nullptr, nullptr);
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

// A rectangle a billion pixels long turned a quarter, its near end on screen:
// drawn itself or as a clip, it covers every column up to that end.
TEST(Transformed, TurnedTallShapeReachesItsNearEnd) {
  // (x, y) goes to (31 - y, x): x runs from 31 - 1e9 to 31.
  const scene::Affine quarter{0, 1, -1, 0, 31, 0, 0, 0, true, false};
  const scene::Rect tall{0, 0, 100, 1e9f};
  struct Case {
    const char* name;
    bool clip;  // The tall rectangle clips a plain fill instead of being one.
  };
  const Case cases[] = {{"fill", false}, {"clip", true}};
  for (const Case& c : cases) {
    scene::Scene s;
    s.Width = 40;
    s.Height = 40;
    if (c.clip) {
      scene::Op push;
      push.Kind = scene::kOpPushClip;
      push.Rect = tall;
      push.Transform = quarter;
      scene::Op pop;
      pop.Kind = scene::kOpPopClip;
      s.Ops = {push, FillOp({0, 0, 40, 40}, {255, 0, 0, 255}), pop};
    } else {
      scene::Op fill = FillOp(tall, {255, 0, 0, 255});
      fill.Transform = quarter;
      s.Ops = {fill};
    }
    Image img;
    img.Resize(40, 40);
    Render(img, s);
    for (int x = 0; x < 31; x++) ASSERT_EQ(testing::PxAt(img, x, 5), (Px{0, 0, 255, 255})) << c.name << " at " << x;
    EXPECT_EQ(testing::PxAt(img, 35, 5), (Px{0, 0, 0, 0})) << c.name;
  }
}

TEST(Transformed, InsetEmptyRectFillsCaster) {
  Band b(30, 30);
  scene::Op op;
  op.Kind = scene::kOpShadow;
  op.Inset = true;
  op.Cast = {5, 5, 10, 10};
  op.Color = {255, 0, 0, 255};
  op.Transform = scene::Affine::Scale(1.5f, 1.5f);
  b.r.transformed(op, nullptr, nullptr);
  EXPECT_EQ(b.at(15, 15), (Px{0, 0, 255, 255}));
  EXPECT_EQ(b.at(5, 5), (Px{0, 0, 0, 0}));
}

TEST(Transformed, HoleHalvesEveryByte) {
  Band b(20, 20);
  b.fillAll({200, 100, 255, 255});
  scene::Op op;
  op.Kind = scene::kOpHole;
  op.Rect = {0, 0, 10, 10};
  op.Opacity = 0.5f;
  op.Transform = scene::Affine::Scale(2, 2);
  b.r.transformed(op, nullptr, nullptr);
  EXPECT_EQ(b.at(10, 10), (Px{100, 50, 128, 128}));
}

TEST(Transformed, ImagesAndEffectsWithoutHook) {
  // A scaled axis-aligned image (fast path) equals the per-pixel result.
  std::vector<uint8_t> pix;
  for (int i = 0; i < 16; i++) {
    const uint8_t v = static_cast<uint8_t>(i * 16);
    pix.insert(pix.end(), {v, uint8_t(255 - v), 0, 255});
  }
  scene::Op op;
  op.Kind = scene::kOpImage;
  op.Image = scene::Image::Make(4, 4, std::move(pix));
  op.Rect = {0, 0, 4, 4};
  op.Src = {0, 0, 4, 4};
  op.Transform = scene::Affine::Scale(5, 5);
  Band fast(20, 20), slow(20, 20);
  fast.r.transformed(op, nullptr, nullptr);
  scene::Op tilted = op;
  tilted.Transform.B = 1e-9f;  // Not axis-aligned: per-pixel sampling.
  slow.r.transformed(tilted, nullptr, nullptr);
  for (int y = 2; y < 18; y++)
    for (int x = 2; x < 18; x++)
      for (int k = 0; k < 4; k++) EXPECT_NEAR(fast.at(x, y)[k], slow.at(x, y)[k], 1) << x << "," << y;
  // Rounded radii cut the image.
  Band round(20, 20);
  op.Radii = {2, 2, 2, 2};
  round.r.transformed(op, nullptr, nullptr);
  EXPECT_EQ(round.at(0, 0)[3], 0);
  EXPECT_EQ(round.at(10, 10)[3], 255);
  // An effect op without a hook draws nothing.
  Band e(20, 20);
  scene::Op eff;
  eff.Kind = scene::kOpEffect;
  eff.Rect = {0, 0, 10, 10};
  eff.Transform = scene::Affine::Scale(2, 2);
  e.r.transformed(eff, nullptr, nullptr);
  EXPECT_EQ(e.at(5, 5), (Px{0, 0, 0, 0}));
}

// A moved rectangle's edges and corners measure the same however far its
// opposite sides lie: a translated clip or hole over a list's content tens of
// millions of pixels tall keeps its edges where they are.
TEST(Transformed, CoverageOfFarSidedShapes) {
  const scene::Affine t = scene::Affine::Translation(0.25f, 0.5f);
  const scene::Affine inverse = *t.Inverse();
  struct Case {
    float w, h, radius;
  };
  const Case kCases[] = {{12, 1e9f, 0}, {1e9f, 12, 0}, {12, 3e7f, 4}, {1e9f, 1e9f, 4}};
  for (const Case& c : kCases) {
    const scene::Quad radii{c.radius, c.radius, c.radius, c.radius};
    const shape want = newShape({2.25f, 3, std::min(c.w, 100.0f), std::min(c.h, 100.0f)}, radii);
    const shape got = newShape({2.25f, 3, c.w, c.h}, radii);
    for (int y = 0; y < 30; y++) {
      for (int x = 0; x < 8; x++) {
        ASSERT_FLOAT_EQ(transformedCoverage(got, t, inverse, x + 0.5f, y + 0.5f),
                        transformedCoverage(want, t, inverse, x + 0.5f, y + 0.5f))
            << c.w << "x" << c.h << " radius " << c.radius << " at " << x << "," << y;
      }
    }
  }
}

TEST(Transformed, DashedBorderUnderRotation) {
  Band b(60, 60);
  scene::Op op = FillOp({-20, -20, 40, 40}, {0, 0, 0, 0});
  op.Border = {3, 3, 3, 3};
  op.BorderColor = {255, 255, 255, 255};
  op.Dashed = true;
  op.Transform = scene::Rotation(90);
  op.Transform.X = 30;
  op.Transform.Y = 30;
  b.r.transformed(op, nullptr, nullptr);
  // Along one edge dashes alternate with gaps.
  int on = 0, off = 0;
  for (int y = 12; y < 48; y++) (b.at(11, y)[3] > 200 ? on : off)++;
  EXPECT_GT(on, 5);
  EXPECT_GT(off, 5);
}

TEST(TransformedCover, SolidInterior) {
  const shape s = newShape({0, 0, 100, 100}, {10, 10, 10, 10});
  const scene::Affine t = scene::Rotation(30);
  const transformedCover c = newTransformedCover(s, t, *t.Inverse());
  EXPECT_GT(c.solid.W, 0);
  EXPECT_FLOAT_EQ(c.at(0, 0, 50, 50), 1);
  // Perspective: no solid rectangle.
  scene::Affine p = t;
  p.G = 0.001f;
  EXPECT_EQ(newTransformedCover(s, p, *p.Inverse()).solid.W, 0);
}


}  // namespace
}  // namespace vesk::raster

namespace vesk::raster {
namespace {

// A solid fill under a uniform scale and translation takes the plain fill's
// road; it must draw what the transformed road draws. That road samples
// coverage in sixteenths, so single edge pixels may differ by about two
// steps; the totals must agree.
TEST(Transformed, UniformScaleDrawsLikeTheTransformedRoad) {
  struct Case {
    const char* name;
    scene::Rect r;
    float radius, border, k, tx, ty;
  };
  const Case kCases[] = {
      {"a ring drawn at eight times its size", {0, 0, 240, 240}, 120, 26, 0.0833333f, 3.3f, 2.6f},
      {"a rounded box scaled up", {0, 0, 20, 12}, 4, 0, 2, 5, 7},
      {"a bordered box scaled down at a fraction", {0, 0, 60, 40}, 10, 6, 0.5f, 10.25f, 3.75f},
  };
  for (const auto& c : kCases) {
    auto draw = [&](float skew) {
      scene::Scene s;
      s.Reset(48, 48, scene::Color{});
      scene::Op op = testing::FillOp(c.r, {200, 40, 40, 255});
      op.Radii = {c.radius, c.radius, c.radius, c.radius};
      if (c.border > 0) {
        op.Border = {c.border, c.border, c.border, c.border};
        op.BorderColor = {20, 20, 220, 255};
      }
      op.Transform = scene::Affine{c.k, 0, 0, c.k * skew, c.tx, c.ty, 0, 0, true, false};
      s.Ops.push_back(op);
      Image img;
      img.Resize(48, 48);
      Render(img, s);
      return img.RGBA();
    };
    const auto got = draw(1), want = draw(1.000001f);
    int worst = 0;
    int64_t sum_got = 0, sum_want = 0;
    for (size_t i = 0; i < got.size(); i++) {
      worst = std::max(worst, std::abs(int(got[i]) - int(want[i])));
      sum_got += got[i];
      sum_want += want[i];
    }
    EXPECT_LE(worst, 40) << c.name;
    EXPECT_GT(sum_got, 0) << c.name;
    EXPECT_NEAR(static_cast<double>(sum_got), static_cast<double>(sum_want), 0.01 * sum_want)
        << c.name;
  }
}


// An image under a uniform scale and translation (a parallax shift, a grown
// backdrop) takes the plain image road; it must draw what the transformed road
// draws, rounded corners included.
TEST(Transformed, UniformlyScaledImageDrawsLikeTheTransformedRoad) {
  struct Case {
    const char* name;
    scene::Rect r;
    float radius, k, tx, ty;
  };
  const Case kCases[] = {
      {"shifted down by a fraction", {0, 0, 40, 30}, 0, 1, 3, 7.36f},
      {"grown about its corner", {0, 0, 40, 30}, 0, 1.08f, -1.6f, -1.2f},
      {"rounded and scaled down", {4, 2, 60, 50}, 9, 0.5f, 10.25f, 3.75f},
  };
  std::vector<uint8_t> pix(16 * 12 * 4);
  for (size_t i = 0; i < 16 * 12; i++) {
    pix[i * 4 + 0] = static_cast<uint8_t>(i * 37);
    pix[i * 4 + 1] = static_cast<uint8_t>(i * 11 + 40);
    pix[i * 4 + 2] = static_cast<uint8_t>(255 - i);
    pix[i * 4 + 3] = 255;
  }
  const std::shared_ptr<scene::Image> picture = scene::Image::Make(16, 12, std::move(pix));
  for (const auto& c : kCases) {
    auto draw = [&](float skew) {
      scene::Scene s;
      s.Reset(64, 64, scene::Color{});
      scene::Op op;
      op.Kind = scene::kOpImage;
      op.Image = picture;
      op.Rect = c.r;
      op.Src = {0, 0, 16, 12};
      op.Radii = {c.radius, c.radius, c.radius, c.radius};
      op.Transform = scene::Affine{c.k, 0, 0, c.k * skew, c.tx, c.ty, 0, 0, true, false};
      s.Ops.push_back(op);
      Image img;
      img.Resize(64, 64);
      Render(img, s);
      return img.RGBA();
    };
    const auto got = draw(1), want = draw(1.000001f);
    int worst = 0, differing = 0;
    int64_t sum_got = 0, sum_want = 0;
    for (size_t i = 0; i < got.size(); i++) {
      const int d = std::abs(int(got[i]) - int(want[i]));
      worst = std::max(worst, d);
      differing += d > 8;
      sum_got += got[i];
      sum_want += want[i];
    }
    EXPECT_GT(sum_got, 0) << c.name;
    // Edge pixels: the transformed road's coverage comes in sixteenths.
    EXPECT_LE(worst, 48) << c.name;
    EXPECT_LE(differing, static_cast<int>(got.size() / 50)) << c.name;
    EXPECT_NEAR(static_cast<double>(sum_got), static_cast<double>(sum_want), 0.01 * sum_want) << c.name;
  }
}

}  // namespace
}  // namespace vesk::raster
