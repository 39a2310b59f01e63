/*
 * Checks how clips and transforms end up in built instances, starting from the helpers. The first
 * tests call the corner and intersection functions on hand-made clips, and the Prepare tests build
 * small scenes and read the first instance's fields. The last test extends the builder's clip
 * stack by hand, so the order of its pushes and pops decides what each check sees.
 */
#include <gtest/gtest.h>

#include "framework/internal/gpu/gpu.h"
#include "framework/internal/gpu/gpu_testutil.h"

namespace vesk::gpu {
namespace {

using testing::BuildChecked;
using testing::Fill;
using testing::NewScene;
using testing::Pop;
using testing::Push;

// Only the rectangle and radii are set; the helpers under test read nothing else of a clip.
clip Rounded(scene::Rect r, scene::Quad radii) {
  clip c;
  c.rect = r;
  c.radii = radii;
  return c;
}

TEST(IntersectAnalyticClip, Table) {
  struct Case {
    const char* name;
    scene::Rect square;
    clip q;
    bool ok;
    scene::Rect rect;
    scene::Quad radii;
  };
  // Radius 10 gives corner squares 11 wide. A left edge at 20 clears both left corners, whose
  // radii become 0, while one at 5 runs through them and fails.
  const Case kCases[] = {
      {"left edge cuts two corners", {20, -10, 300, 300}, Rounded({0, 0, 200, 100}, {10, 10, 10, 10}),
       true, {20, 0, 180, 100}, {0, 10, 10, 0}},
      {"edges share a pixel column", {10.3f, -10, 300, 300},
       Rounded({10.6f, 0, 200, 100}, {10, 10, 10, 10}), false, {}, {}},
      {"less than a pixel", {0, 0, 0.5f, 100}, Rounded({0, 0, 200, 100}, {10, 10, 10, 10}), false,
       {}, {}},
      {"cut through a corner curve", {5, -10, 300, 300},
       Rounded({0, 0, 200, 100}, {10, 10, 10, 10}), false, {}, {}},
      {"square inside all corners", {-10, -10, 300, 300},
       Rounded({0, 0, 200, 100}, {10, 10, 10, 10}), true, {0, 0, 200, 100}, {10, 10, 10, 10}},
      {"corner larger than half", {-10, -10, 300, 300}, Rounded({0, 0, 200, 20}, {15, 0, 0, 0}),
       false, {}, {}},
  };
  for (const Case& c : kCases) {
    const auto [got, ok] = intersectAnalyticClip(c.square, c.q);
    EXPECT_EQ(ok, c.ok) << c.name;
    // A failed intersection returns an empty clip, so its fields are compared only when success
    // was both expected and reported.
    if (!ok || !c.ok) continue;
    EXPECT_EQ(got.rect.X, c.rect.X) << c.name;
    EXPECT_EQ(got.rect.Y, c.rect.Y) << c.name;
    EXPECT_EQ(got.rect.W, c.rect.W) << c.name;
    EXPECT_EQ(got.rect.H, c.rect.H) << c.name;
    EXPECT_EQ(got.radii, c.radii) << c.name;
  }
}

TEST(ClipCornerBounds, CircularAndContinuous) {
  // Clockwise from the top left: circular 10, square, continuous 10 (written as -10) and circular
  // 4. The last has a side of 5 and so starts at y = 50 - 5 = 45.
  const auto sq = clipCornerBounds(Rounded({0, 0, 100, 50}, {10, 0, -10, 4}));
  EXPECT_EQ(sq[0].W, 11);
  EXPECT_EQ(sq[1].W, 0) << "square corner";
  EXPECT_FLOAT_EQ(sq[2].W, 10 * scene::kContinuousReach + 1);
  EXPECT_FLOAT_EQ(sq[2].X, 100 - sq[2].W);
  EXPECT_FLOAT_EQ(sq[2].Y, 50 - sq[2].W);
  EXPECT_EQ(sq[3].X, 0);
  EXPECT_EQ(sq[3].Y, 45);
  const clip c = Rounded({0, 0, 100, 50}, {10, 10, 10, 10});
  // The rectangle spans 11 to 89, exactly between the left and right corner squares. Moved to 10
  // it overlaps the left ones by one pixel.
  EXPECT_TRUE(clipOpaqueWithin(c, 11, 0, 78, 50));
  EXPECT_FALSE(clipOpaqueWithin(c, 10, 0, 78, 50));
  EXPECT_FALSE(clipOpaqueWithin(c, 11, 0, 90, 50)) << "outside the rectangle";
}

// Clip modes as prepare chooses them, read from the built instance.
TEST(Prepare, Modes) {
  scene::Op rotated = Fill({10, 10, 20, 20});
  rotated.Transform = scene::Rotation(30);
  scene::Op cont_push = Push({0.5f, 0.5f, 100, 100}, {8, 8, 8, 8});
  cont_push.Continuous = true;
  scene::Op singular = Fill({10, 10, 20, 20});
  singular.Transform = scene::Affine::Collapsed();
  struct Case {
    const char* name;
    std::vector<scene::Op> ops;
    bool drawn;
    F4 clip, radii;
    // The expected Transform1[3]; cases that leave it out expect 0, the analytic form.
    float mode = 0;
  };
  // With no push, the instance carries the huge seed rectangle. The continuous clip runs from 0.5
  // to 100.5, and its mask covers the whole pixels around that, 0 to 101.
  const Case kCases[] = {
      {"seed", {Fill({0, 0, 10, 10})}, true, {-1000000, -1000000, 2000000, 2000000}, {}},
      // The clip encloses rotated content, so it is masked, yet one analytic
      // rounded rectangle serves.
      {"rotated in rounded", {Push({0.5f, 0.5f, 100, 100}, {8, 8, 8, 8}), rotated, Pop()}, true,
       {0.5f, 0.5f, 100, 100}, {8, 8, 8, 8}},
      // Continuous corners never take the analytic path: a mask over the
      // clip's pixels.
      {"rotated in continuous", {cont_push, rotated, Pop()}, true, {0, 0, 101, 101}, {}, 1},
      {"singular transform", {singular}, false, {}, {}},
      {"empty scissor", {Push({5000, 0, 10, 10}), Fill({0, 0, 10, 10}), Pop()}, false, {}, {}},
  };
  for (const Case& c : kCases) {
    Builder b;
    scene::Scene s = NewScene();
    s.Ops = c.ops;
    BuildChecked(b, s);
    const bool has_draw = !b.Instances.empty();
    EXPECT_EQ(has_draw, c.drawn) << c.name;
    // Instances[0] does not exist when nothing was drawn, so the field checks must be skipped.
    if (!has_draw || !c.drawn) continue;
    EXPECT_EQ(b.Instances[0].Transform1[3], c.mode) << c.name;
    EXPECT_EQ(b.Instances[0].Clip, c.clip) << c.name;
    EXPECT_EQ(b.Instances[0].ClipRadii, c.radii) << c.name;
  }
}

TEST(Prepare, TransformRows) {
  Builder b;
  scene::Scene s = NewScene();
  scene::Op op = Fill({0, 0, 10, 10});
  // The six affine values all differ, so a swapped field shows up: 2, 4, 6 belong in the first row
  // and 3, 5, 7 in the second.
  op.Transform = scene::Affine{2, 3, 4, 5, 6, 7, 0.001f, 0.002f, true, true};
  s.Ops = {op};
  BuildChecked(b, s);
  ASSERT_EQ(b.Instances.size(), 1u);
  EXPECT_EQ(b.Instances[0].Transform0, (F4{2, 4, 6, 1}));
  EXPECT_EQ(b.Instances[0].Transform1, (F4{3, 5, 7, 0}));
  EXPECT_EQ(b.Instances[0].Transform2, (F4{0.001f, 0.002f, 1, 0}));
}

TEST(AnalyticClip, Stack) {
  Builder b;
  scene::Scene s = NewScene();
  b.Build(s, ImageHook{});
  // Seed alone: the top scissor, square.
  auto [seed, ok] = b.analyticClip();
  EXPECT_TRUE(ok);
  // The seed lies on whole pixels and is skipped, so the width is that of the scissor, not the
  // seed's 2000000.
  EXPECT_EQ(seed.rect.W, 1000);
  EXPECT_EQ(seed.radii, scene::Quad{});

  b.markEnclosing(s);
  // The new clip is derived from the current top but not stacked by this call; the test pushes it
  // itself.
  const clip rounded = b.pushed(s, b.stack.back(), Push({0, 0, 200, 100}, {10, 10, 10, 10}), -1);
  b.stack.push_back(rounded);
  // The fractional left edge matters: on whole pixels this clip would be skipped and the rounded
  // one returned unchanged.
  const clip square = b.pushed(s, b.stack.back(), Push({20.5f, -10, 300, 300}), -1);
  b.stack.push_back(square);
  auto [both, ok2] = b.analyticClip();
  EXPECT_TRUE(ok2);
  EXPECT_EQ(both.rect.X, 20.5f);
  EXPECT_EQ(both.radii, (scene::Quad{0, 10, 10, 0}));

  // Two fractional square clips cannot be one rectangle.
  b.stack.push_back(b.pushed(s, b.stack.back(), Push({10.5f, 0.5f, 100, 50}), -1));
  EXPECT_FALSE(b.analyticClip().second);
  // Removed again, so that the next failure comes from the continuous corner and not from the two
  // square clips.
  b.stack.pop_back();
  // A continuous corner anywhere fails.
  scene::Op cont = Push({0, 0, 50, 50}, {4, 4, 4, 4});
  cont.Continuous = true;
  b.stack.push_back(b.pushed(s, b.stack.back(), cont, -1));
  EXPECT_FALSE(b.analyticClip().second);
}

}  // namespace
}  // namespace vesk::gpu
