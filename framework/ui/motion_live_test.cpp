/*
 * Checks the arithmetic of live values on plain structs, without a window or an engine. It covers
 * how overPose combines two poses, how apply lays the factor and pose over a style, and when store
 * reports a change.
 */
#include "framework/ui/motion_live.h"

#include <gtest/gtest.h>

#include <limits>

namespace vesk::ui {
namespace {

// The pose fields the cases vary; the rest stay zero.
style::Transform P(float x = 0, float scale = 0, float rotate = 0) {
  style::Transform t{};
  t.X = x;
  t.Scale = scale;
  t.Rotate = rotate;
  return t;
}

// Zero stands for an unset scale on either side, so a lone scale is kept as it is: 3 over an unset
// base gives 3, not 0. Only when both are given do they multiply, as in 2 times 0.5.
TEST(OverPose, Combines) {
  struct Case {
    const char* name;
    style::Transform base, overlay;
    float x, scale, rotate;
  };
  const Case cases[] = {
      {"offsets add, scale kept", P(5, 2), P(10), 15, 2, 0},
      {"scales multiply", P(5, 2), P(0, 0.5f), 5, 1, 0},
      {"a zero live scale leaves the computed one", P(0, 2), P(1, 0), 1, 2, 0},
      {"an unset base scale takes the live one", P(), P(0, 3), 0, 3, 0},
      {"angles add", P(0, 0, 10), P(0, 0, 20), 0, 0, 30},
      {"the zero overlay is the base", P(4, 2, 9), P(), 4, 2, 9},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    const auto r = overPose(tc.base, tc.overlay);
    EXPECT_EQ(r.X, tc.x);
    EXPECT_EQ(r.Scale, tc.scale);
    EXPECT_EQ(r.Rotate, tc.rotate);
  }
  // Origins and perspective replace only when given.
  style::Transform base = P();
  base.OriginX = {0.25f, true, {}};
  base.Perspective = 100;
  // This overlay moves X only: its origin is not marked as set and its perspective is 0, so both
  // come from the base.
  const auto kept = overPose(base, P(1));
  EXPECT_EQ(kept.OriginX.v, 0.25f);
  EXPECT_EQ(kept.Perspective, 100);
  style::Transform over = P();
  over.OriginX = {0.75f, true, {}};
  over.Perspective = 50;
  const auto taken = overPose(base, over);
  EXPECT_EQ(taken.OriginX.v, 0.75f);
  EXPECT_EQ(taken.Perspective, 50);
}

TEST(LiveValues, OpacityOverComputedStyle) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* name;
    style::Fraction base;
    float live, want;
  };
  const Case cases[] = {
      {"factor of the computed opacity", {0.8f, true, {}}, 0.5f, 0.4f},
      {"clamped high", {0.8f, true, {}}, 2, 1},
      {"clamped low", {0.8f, true, {}}, -1, 0},
      {"unset computed opacity counts as 1", {}, 0.3f, 0.3f},
      {"NaN shows a defined number", {0.8f, true, {}}, nan, 0},
      {"infinity clamps", {0.5f, true, {}}, inf, 1},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    liveValues lv;
    // Without this flag apply would leave the style's opacity untouched.
    lv.faded = true;
    lv.baseOpacity = tc.base;
    lv.opacity = tc.live;
    cstyle shown{};
    lv.apply(shown);
    EXPECT_FLOAT_EQ(shown.Opacity.v, tc.want);
    // Holds for the unset base too: a live factor always yields a given opacity.
    EXPECT_TRUE(shown.Opacity.set);
  }
}

TEST(LiveValues, PoseAndUnmountedParts) {
  liveValues lv;
  lv.basePose = P(5, 2);
  cstyle shown{};
  // Differs from the base X of 5 on purpose: the result of 15 below shows that apply starts from
  // basePose and not from what the style already holds, which would give 109.
  shown.Pose = P(99);
  shown.Opacity = {0.7f, true, {}};
  lv.apply(shown);  // nothing mounted: nothing changes
  EXPECT_EQ(shown.Pose.X, 99);
  EXPECT_EQ(shown.Opacity.v, 0.7f);
  lv.posed = true;
  ASSERT_TRUE(lv.store(kLiveX, 10));
  lv.apply(shown);
  EXPECT_EQ(shown.Pose.X, 15);
  EXPECT_EQ(shown.Pose.Scale, 2);
  // Posing the element does not touch its opacity, because faded is still false.
  EXPECT_EQ(shown.Opacity.v, 0.7f);
}

TEST(LiveValues, StoreReportsChanges) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  liveValues lv;
  EXPECT_FALSE(lv.store(kLiveOpacity, 1));  // already 1
  EXPECT_TRUE(lv.store(kLiveOpacity, 0.5f));
  EXPECT_FALSE(lv.store(kLiveOpacity, 0.5f));
  EXPECT_TRUE(lv.store(kLiveOpacity, nan));
  EXPECT_TRUE(lv.store(kLiveOpacity, nan));  // NaN is always a change
  EXPECT_TRUE(lv.store(kLiveY, 3));
  EXPECT_TRUE(lv.store(kLiveScale, 2));
  EXPECT_TRUE(lv.store(kLiveRotate, 45));
  EXPECT_EQ(lv.pose.Y, 3);
  EXPECT_EQ(lv.pose.Scale, 2);
  EXPECT_EQ(lv.pose.Rotate, 45);
  // A part number outside the known five reports no change.
  EXPECT_FALSE(lv.store(9, 1));
}

}  // namespace
}  // namespace vesk::ui
