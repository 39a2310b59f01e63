/*
 * Checks the conversions between styles and track values, the rebuilding of the shown style, and
 * the reuse of pooled tracks. The show tests place resting tracks straight into a record's slots
 * and call show by hand, so no window or clock is involved. Several call show twice on one record,
 * changing a track, a flag or the computed style in between, to prove that nothing stale carries
 * over.
 */
#include "framework/ui/motion_state.h"

#include <gtest/gtest.h>

#include <limits>

#include "framework/ui/theme.h"

namespace vesk::ui {
namespace {

// An hour past the default Time, so tracks made here do not carry the default value.
const Time kT0 = Time{} + std::chrono::hours(1);

// A track resting on |values| in |slot| of |m|, taken from |pool|.
void Put(trackPool& pool, motionState& m, int slot, std::initializer_list<double> values, bool oklab = false) {
  // The record's own pool member stays unset in these tests, so its destructor gives nothing back
  // and the local pool frees the tracks.
  track* t = pool.take();
  *t = track::make(std::vector<double>(values), kT0, oklab);
  m.tracks[slot] = t;
}

TEST(SlotValues, ReadsStyles) {
  cstyle s{};
  s.Background = style::RGBA(255, 0, 0, 0.5f);
  s.Radius = 6;
  s.Pose.X = 3;
  s.Blur = 2;
  s.Collapse = true;
  s.ClipInset.Left = 4;
  s.ClipInset.Radius = 1;
  // One buffer serves every call below and is overwritten from index 0, so each check must follow
  // its own call.
  double v[14] = {};
  EXPECT_EQ(slotValues(nullptr, kSlotBackground, s, v, false), 4);
  // Alpha 0.5 is held as the byte 128, and full red premultiplied by it is also 128/255.
  EXPECT_NEAR(v[0], 128 / 255.0, 1e-9);
  EXPECT_NEAR(v[3], 128 / 255.0, 1e-9);
  EXPECT_EQ(slotValues(nullptr, kSlotOpacity, s, v, false), 1);
  EXPECT_EQ(v[0], 1);  // no opacity set reads as fully opaque
  EXPECT_EQ(slotValues(nullptr, kSlotRadius, s, v, false), 4);
  EXPECT_EQ(v[0], 6);
  EXPECT_EQ(v[3], 6);
  // Once corners are present they replace the Radius of 6 set above.
  s.Corners = style::Round({1, 2, 3, 4});
  slotValues(nullptr, kSlotRadius, s, v, false);
  EXPECT_EQ(v[1], 2);
  EXPECT_EQ(v[3], 4);
  EXPECT_EQ(slotValues(nullptr, kSlotPose, s, v, false), 14);
  EXPECT_EQ(v[0], 3);
  EXPECT_EQ(v[4], 1);  // unset scales read as 1
  EXPECT_EQ(v[6], 1);
  EXPECT_EQ(v[7], 1);
  EXPECT_EQ(slotValues(nullptr, kSlotClip, s, v, false), 5);
  EXPECT_EQ(v[3], 4);
  EXPECT_EQ(v[4], 1);
  EXPECT_EQ(slotValues(nullptr, kSlotBlur, s, v, false), 1);
  EXPECT_EQ(v[0], 2);
  EXPECT_EQ(slotValues(nullptr, kSlotCollapse, s, v, false), 1);
  // Collapse reads inverted: 0 is collapsed and 1 is fully open.
  EXPECT_EQ(v[0], 0);
  for (int slot : {kSlotShadows, kSlotTransforms, kSlotMove, kSlotSize, kSlotScroll, kSlotFade})
    EXPECT_EQ(slotValues(nullptr, slot, s, v, false), 0) << slot;
}

TEST(MotionShow, WritesTracksIntoTheShownStyle) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  trackPool pool;
  cstyle computed{};
  computed.Radius = 2;
  computed.Pose.Perspective = 0;
  computed.Shadow.Inset = true;
  motionState m;
  // Premultiplied red 0.5 at alpha 0.5 divides back to full red, hence 255 with alpha 128 below.
  Put(pool, m, kSlotBackground, {0.5, 0, 0, 0.5});
  Put(pool, m, kSlotOpacity, {nan});
  Put(pool, m, kSlotRadius, {5, 5, 5, 5});
  // The blur of -3 must show as 0, and Inset must come from the computed style because the eight
  // values do not carry it.
  Put(pool, m, kSlotShadow, {1, 2, -3, 4, 0, 0, 0, 1});
  Put(pool, m, kSlotBlur, {-1});
  // Each dimension is clamped by itself: -5 becomes 0 while 20 passes through.
  Put(pool, m, kSlotSize, {-5, 20});
  m.show(computed);
  EXPECT_EQ(m.style.Background.R, 255);
  EXPECT_EQ(m.style.Background.A, 128);
  EXPECT_EQ(m.style.Opacity.v, 0);  // NaN shows a defined number
  EXPECT_TRUE(m.style.Opacity.set);
  // Four equal radii over a style using Radius stay a Radius.
  EXPECT_EQ(m.style.Radius, 5);
  EXPECT_FALSE(m.style.Corners.set);
  EXPECT_EQ(m.style.Shadow.Blur, 0);
  EXPECT_TRUE(m.style.Shadow.Inset);
  EXPECT_EQ(m.style.Blur, 0);
  EXPECT_EQ(m.w, 0);
  EXPECT_EQ(m.h, 20);
  // With no move or collapse track, the offsets are zero and the node counts as fully open.
  EXPECT_EQ(m.dx, 0);
  EXPECT_EQ(m.collapse, 1);
  // Unequal radii, or a computed style with corners, show corners.
  *m.tracks[kSlotRadius] = track::make(std::vector<double>{1, 2, 3, 4}, kT0);
  m.show(computed);
  EXPECT_TRUE(m.style.Corners.set);
  EXPECT_EQ(m.style.Corners.BottomLeft, 4);
}

TEST(MotionShow, ClipInPercentKeepsItsUnit) {
  trackPool pool;
  cstyle computed{};  // no inset: the motion is toward nothing
  motionState m;
  m.clipPercent = true;
  // The track is the same for both shows, so clipPercent alone decides the unit.
  Put(pool, m, kSlotClip, {10, 0, 0, 0, 0});
  m.show(computed);
  EXPECT_TRUE(m.style.ClipInset.Percent);
  m.clipPercent = false;
  m.show(computed);
  EXPECT_FALSE(m.style.ClipInset.Percent);
}

TEST(MotionShow, PoseKeepsOriginAndComputedPerspective) {
  trackPool pool;
  cstyle computed{};
  computed.Pose.OriginX = {0.25f, true, {}};
  computed.Pose.Perspective = 300;
  motionState m;
  // Index 4 is the scale, 5 the rotation and 13 the perspective, in the order slotValues writes
  // them.
  Put(pool, m, kSlotPose, {7, 0, 0, 0, 2, 45, 1, 1, 0, 0, 0, 0, 0, 100});
  m.show(computed);
  EXPECT_EQ(m.style.Pose.X, 7);
  EXPECT_EQ(m.style.Pose.Scale, 2);
  EXPECT_EQ(m.style.Pose.Rotate, 45);
  EXPECT_EQ(m.style.Pose.Perspective, 300);
  // The origin is not among the fourteen track values, so it has to survive from the computed
  // style.
  EXPECT_EQ(m.style.Pose.OriginX.v, 0.25f);
  EXPECT_TRUE(m.style.IsSet(74));
  // With no computed perspective, the track's 100 comes through.
  computed.Pose.Perspective = 0;
  m.show(computed);
  EXPECT_EQ(m.style.Pose.Perspective, 100);
}

TEST(MotionShow, GeometryLiveAndHeld) {
  trackPool pool;
  cstyle computed{};
  computed.Collapse = true;
  computed.Opacity = {0.8f, true, {}};
  motionState m;
  // Shown before any track exists, so the collapse comes from the computed style alone.
  m.show(computed);
  EXPECT_EQ(m.collapse, 0);  // no collapse track: the computed state
  Put(pool, m, kSlotMove, {3, -4});
  // Out of range on purpose: 1.5 must be clamped to a collapse of 1.
  Put(pool, m, kSlotCollapse, {1.5});
  m.live = std::make_unique<liveValues>();
  // The live opacity multiplies the computed one: 0.8 times 0.5 gives the 0.4 expected below.
  m.live->faded = true;
  m.live->opacity = 0.5f;
  m.show(computed);
  EXPECT_EQ(m.dx, 3);
  EXPECT_EQ(m.dy, -4);
  EXPECT_EQ(m.collapse, 1);
  EXPECT_FLOAT_EQ(m.style.Opacity.v, 0.4f);
  // The live fade is still in place, so this also shows that held overrides it.
  m.held = true;
  m.show(computed);
  EXPECT_EQ(m.style.Opacity.v, 0);
}

TEST(MotionShow, ShadowListMix) {
  trackPool pool;
  motionState m;
  m.shadows = std::make_unique<shadowMix>();
  style::BoxShadow s{};
  s.X = 10;
  s.Color = style::RGBA(0, 0, 0, 1);
  // The other end of the mix stays empty, so the shadow heads for nothing and halfway its X of 10
  // is 5.
  m.shadows->from = {s};
  Put(pool, m, kSlotShadows, {0.5});
  m.show(cstyle{});
  ASSERT_NE(m.style.Shadows, nullptr);
  const auto* list = static_cast<const style::ShadowRest*>(m.style.Shadows);
  ASSERT_EQ(list->list.size(), 1u);
  EXPECT_EQ(list->list[0].X, 5);
  m.show(cstyle{});  // the shown list is rebuilt, not appended to
  EXPECT_EQ(m.shadows->shown.size(), 1u);
}

TEST(ResolvedShadows, AppendsWithColours) {
  // Starting with one element tells appending from replacing: a null list leaves 1, and two
  // shadows make 3.
  std::vector<style::BoxShadow> out(1);
  resolvedShadows(nullptr, out, nullptr);
  EXPECT_EQ(out.size(), 1u);
  style::BoxShadow s{};
  s.X = 2;
  s.Color = style::RGBA(1, 2, 3, 1);
  const style::ShadowRest list({s, s});
  resolvedShadows(nullptr, out, &list);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[2].X, 2);
  EXPECT_EQ(out[2].Color, s.Color);
  // A theme token becomes the theme's concrete colour.
  const auto theme = LightTheme();
  style::BoxShadow tok{};
  tok.Color = roleColor(kRoleText);
  const style::ShadowRest themed({tok});
  resolvedShadows(theme.get(), out, &themed);
  EXPECT_EQ(out.back().Color, theme->resolve(tok.Color));
  // The resolved colour must no longer name a token, or it would still depend on the theme.
  EXPECT_EQ(out.back().Color.token, 0);
}

TEST(SlotValues, ResolvesThemeTokens) {
  const auto theme = LightTheme();
  cstyle s{};
  s.TextColor = roleColor(kRoleText);
  double v[4], want[4];
  slotValues(theme.get(), kSlotTextColor, s, v, false);
  premultiplied(want, false, theme->resolve(s.TextColor));
  for (int i = 0; i < 4; i++) EXPECT_EQ(v[i], want[i]) << i;
  // Guards against a hollow match, where both arrays are equal because all values are zero.
  EXPECT_GT(v[3], 0);
}

TEST(HasTokens, ThemedColours) {
  const style::Color tok = roleColor(kRoleText);
  struct Case {
    const char* name;
    void (*set)(cstyle&, const style::Color&);
    bool want;
  };
  // Each case sets one field on a fresh style, so a colour that hasTokens forgot to test fails
  // under its own name.
  const Case cases[] = {
      {"plain colours", [](cstyle& s, const style::Color&) { s.Background = style::RGBA(1, 2, 3, 1); }, false},
      {"background", [](cstyle& s, const style::Color& c) { s.Background = c; }, true},
      {"border", [](cstyle& s, const style::Color& c) { s.BorderColor = c; }, true},
      {"text", [](cstyle& s, const style::Color& c) { s.TextColor = c; }, true},
      {"shadow", [](cstyle& s, const style::Color& c) { s.Shadow.Color = c; }, true},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    cstyle s{};
    tc.set(s, tok);
    EXPECT_EQ(hasTokens(s), tc.want);
  }
  // The further shadows hang off a pointer, so this case is built apart, with a list that outlives
  // the check.
  style::BoxShadow b{};
  b.Color = tok;
  const style::ShadowRest list({b});
  cstyle s{};
  s.Shadows = &list;
  EXPECT_TRUE(hasTokens(s));
}

TEST(TrackPool, ReusesTracks) {
  trackPool pool;
  track* a = pool.take();
  // Dirties the track before it goes back, so the later check proves that take resets it.
  a->moving = true;
  pool.give(a);
  EXPECT_EQ(pool.idle(), 1u);
  track* b = pool.take();
  // The same address shows that the idle track was reused and no new one allocated.
  EXPECT_EQ(b, a);
  EXPECT_FALSE(b->moving);  // handed out fresh
  EXPECT_EQ(pool.idle(), 0u);
}

}  // namespace
}  // namespace vesk::ui
