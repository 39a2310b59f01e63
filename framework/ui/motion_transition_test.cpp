/*
 * Pins the pure functions behind style transitions with tables of inputs and expected results. The
 * first tests cover the settings: the property mask, the widening for entering and leaving, and
 * the exit timing with its fallbacks. The rest cover colours and shadows, including NaN, alpha
 * above 1 and fractions past 1. One test packs colours with premultiplied() and unpacks them with
 * colorOf(), so the two must change together.
 */
#include "framework/ui/motion_transition.h"

#include <gtest/gtest.h>

#include <limits>

#include "framework/ui/motion_track.h"

namespace vesk::ui {
namespace {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;

TEST(TransitionProps, Mask) {
  struct Case {
    const char* name;
    Transition t;
    uint16_t want;
  };
  // Starts from a default Transition, so each case shows just the flags it sets.
  auto with = [](auto set) {
    Transition t;
    set(t);
    return t;
  };
  const Case cases[] = {
      {"no flags: every painted property, no move, no size", {}, 0x0fff},
      {"position only", with([](Transition& t) { t.Position = true; }), 0x1c00},
      {"width only", with([](Transition& t) { t.Width = true; }), 0x2c00},
      {"height and size", with([](Transition& t) { t.Height = t.Size = true; }), 0x2c00},
      {"colours", with([](Transition& t) { t.Colors = true; }), 0x0c07},
      {"opacity", with([](Transition& t) { t.Opacity = true; }), 0x0c08},
      {"radius", with([](Transition& t) { t.Radius = true; }), 0x0c10},
      {"shadow", with([](Transition& t) { t.Shadow = true; }), 0x0c60},
      {"clip", with([](Transition& t) { t.ClipInset = true; }), 0x0c80},
      {"pose", with([](Transition& t) { t.Pose = true; }), 0x0f00},
      {"pose and position", with([](Transition& t) { t.Pose = t.Position = true; }), 0x1f00},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    // Blur and collapse, 0xc00 together, are in each expected mask: position alone is 0x1000 +
    // 0xc00 = 0x1c00, and pose brings two bits for 0x300 + 0xc00 = 0xf00.
    EXPECT_EQ(tc.t.props(), tc.want);
  }
}

TEST(TransitionPresence, AnimatesEveryPaintedProperty) {
  Transition op;
  op.Opacity = true;
  op.Width = true;
  const auto p = op.presence();
  EXPECT_TRUE(p.Colors && p.Opacity && p.Radius && p.Shadow && p.ClipInset && p.Pose);
  EXPECT_TRUE(p.Width);
  // presence() adds the six painted groups only; of the geometry flags just the one already set is
  // on.
  EXPECT_FALSE(p.Position || p.Size || p.Height);
  // A transition that names nothing is its own presence.
  const Transition none;
  EXPECT_EQ(none.presence().props(), none.props());
}

TEST(TransitionExit, Timing) {
  struct Case {
    const char* name;
    Transition t;
    nanoseconds duration, delay;
    Easing ease;
  };
  // Arguments passed as {} are zero, which for the exit fields means falling back on the
  // animation's own timing.
  auto make = [](ui::Animation a, nanoseconds dur, Easing ease, nanoseconds delay) {
    Transition t;
    t.Animation = a;
    t.ExitDuration = dur;
    t.ExitEase = ease;
    t.ExitDelay = delay;
    return t;
  };
  const ui::Animation spring{};
  const ui::Animation delayed_tween{.Duration = milliseconds(200), .Ease = Linear, .Delay = milliseconds(30)};
  const Case cases[] = {
      {"the enter timing", make(spring, {}, nullptr, {}), {}, {}, nullptr},
      {"a spring with an exit easing becomes a tween of its settle time",
       make(spring, {}, Linear, {}), milliseconds(735), {}, Linear},
      {"an exit duration on a spring", make(spring, milliseconds(120), nullptr, {}), milliseconds(120), {}, nullptr},
      {"an exit duration on a tween keeps its easing",
       make(delayed_tween, milliseconds(90), nullptr, {}), milliseconds(90), milliseconds(30), Linear},
      {"a negative exit delay drops the delay",
       make(delayed_tween, {}, nullptr, nanoseconds(-1)), milliseconds(200), {}, Linear},
      {"an exit delay replaces the animation's",
       make(delayed_tween, {}, nullptr, milliseconds(5)), milliseconds(200), milliseconds(5), Linear},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    const auto a = tc.t.exitAnimation();
    // The 735 ms case rests on SettleTime() of the default spring, so changing that default
    // changes the number.
    EXPECT_EQ(a.Duration, tc.duration);
    EXPECT_EQ(a.Delay, tc.delay);
    EXPECT_EQ(a.Ease, tc.ease);
  }
}

TEST(ColorOf, FromTrackValues) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    double v[4];
    uint8_t r, g, b, a;
  };
  // In the third case 0.25 / 1.5 is 0.167 and rounds to 43; clamping the alpha first would give
  // 64.
  const Case cases[] = {
      {"nothing is transparent", {0, 0, 0, 0}, 0, 0, 0, 0},
      {"half red", {0.5, 0, 0, 0.5}, 255, 0, 0, 128},
      {"components are divided by the alpha before clamping", {2, -1, 0.25, 1.5}, 255, 0, 43, 255},
      {"NaN alpha is transparent", {0.5, 0.5, 0.5, nan}, 0, 0, 0, 0},
      {"NaN component is 0", {nan, 0.5, 0, 1}, 0, 128, 0, 255},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    const auto c = colorOf(tc.v, false);
    // A transparent result is still a set colour, unlike a default Color.
    EXPECT_TRUE(c.set);
    EXPECT_EQ(c.token, 0);
    EXPECT_EQ(c.R, tc.r);
    EXPECT_EQ(c.G, tc.g);
    EXPECT_EQ(c.B, tc.b);
    EXPECT_EQ(c.A, tc.a);
  }
}

TEST(ColorOf, RoundTripsThroughTracks) {
  const style::Color colours[] = {style::RGBA(10, 200, 30, 1), style::RGBA(255, 128, 0, 0.5f),
                                  style::RGBA(0, 0, 255, 0.2f)};
  for (const bool oklab : {false, true}) {
    for (const auto& c : colours) {
      double v[4];
      premultiplied(v, oklab, c);
      const auto back = colorOf(v, oklab);
      // Rounding to bytes and the float Oklab conversion may cost one step of 255 here; alpha
      // skips that conversion and comes back exact.
      EXPECT_NEAR(back.R, c.R, 1) << oklab;
      EXPECT_NEAR(back.G, c.G, 1) << oklab;
      EXPECT_NEAR(back.B, c.B, 1) << oklab;
      EXPECT_EQ(back.A, c.A) << oklab;
    }
  }
}

TEST(MixColor, Premultiplied) {
  // Fading to transparent keeps the colour instead of darkening toward black.
  const auto half = mixColor(0.5f, style::RGBA(255, 255, 255, 1), style::RGBA(0, 0, 0, 0));
  // The mix is 0.5 in all four values; divided by the alpha of 0.5 that is full white again.
  EXPECT_EQ(half.R, 255);
  EXPECT_EQ(half.A, 128);
  const auto mid = mixColor(0.5f, style::RGBA(255, 0, 0, 1), style::RGBA(0, 0, 255, 1));
  // Half of 255 is 127.5, which byte() rounds up to 128.
  EXPECT_EQ(mid.R, 128);
  EXPECT_EQ(mid.B, 128);
  EXPECT_EQ(mixColor(0, style::RGBA(1, 2, 3, 1), style::RGBA(9, 9, 9, 1)).G, 2);
}

TEST(MixShadows, Lists) {
  style::BoxShadow s{};
  s.X = 4;
  s.Y = 8;
  s.Blur = 10;
  s.Spread = 2;
  s.Color = style::RGBA(0, 0, 0, 1);
  s.Inset = true;
  std::vector<style::BoxShadow> out;
  // Each length goes halfway to 0, as the missing shadow has no size.
  mixShadows(out, {s}, {}, 0.5f);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].X, 2);
  EXPECT_EQ(out[0].Y, 4);
  EXPECT_EQ(out[0].Blur, 5);
  EXPECT_EQ(out[0].Spread, 1);
  EXPECT_EQ(out[0].Color.A, 128);
  EXPECT_TRUE(out[0].Inset);  // the missing partner takes the side of its shadow
  // Appends; a longer target list grows from nothing; blur never goes negative.
  style::BoxShadow t = s;
  t.Blur = 0;
  t.Inset = false;
  // At 1.5 the mix overshoots: the first blur would be 10 - 15 = -5, and the X of the second
  // shadow goes from 0 past 4 to 6.
  mixShadows(out, {s}, {t, t}, 1.5f);
  // One shadow from the first call and two from this one.
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[1].Blur, 0);
  EXPECT_FALSE(out[1].Inset);
  EXPECT_EQ(out[2].X, 6);
}

}  // namespace
}  // namespace vesk::ui
