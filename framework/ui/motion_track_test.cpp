/*
 * Checks tracks and colour packing with times handed in by hand, so expected values can be worked
 * out from the milliseconds alone. The usual test builds a track at kT0, sets a target with to()
 * and reads the public fields after advance(). Spring results are held against
 * SpringOptions::Progress and solveSpring, linear tweens against plain fractions of their length.
 * Further tests cover delays, the latch on the first step, times that do not move forward, and
 * unused values.
 */
#include "framework/ui/motion_track.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace vesk::ui {
namespace {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;

// Tracks take their times from the caller, so a fixed origin stands in for the
// engine's clock.
const Time kT0 = Time{} + std::chrono::hours(1);
// Fractions of a millisecond are cut to whole nanoseconds, so a time split into frames can be off
// by less than one.
Time At(double ms) { return kT0 + std::chrono::duration_cast<nanoseconds>(std::chrono::duration<double, std::milli>(ms)); }

// No duration, so retarget() takes the spring branch; kTween below takes the curve and covers 1%
// of its way each millisecond.
const Animation kSpring{};
const Animation kTween{.Duration = milliseconds(100), .Ease = Linear};

TEST(Track, MakeIsAtRest) {
  const double v[] = {1, 2, 3};
  const auto t = track::make(v, kT0);
  EXPECT_EQ(t.n, 3);
  EXPECT_FALSE(t.moving);
  EXPECT_FALSE(t.pending);
  EXPECT_EQ(t.value, t.target);
  EXPECT_EQ(t.value[2], 3);
  EXPECT_EQ(t.value[3], 0);
  EXPECT_EQ(t.at, kT0);
}

TEST(Track, SameTargetChangesNothing) {
  const double zero[] = {0}, one[] = {1};
  struct Case {
    const char* name;
    bool start_moving;
  };
  for (const Case tc : {Case{"at rest", false}, Case{"moving", true}}) {
    SCOPED_TRACE(tc.name);
    // At rest the track is built on the target itself; in the moving case it starts at 0 with the
    // spring already set towards 1.
    auto t = track::make(tc.start_moving ? zero : one, kT0);
    if (tc.start_moving) {
      ASSERT_TRUE(t.to(one, kT0, kSpring));
    }
    const auto before = t;
    // A different animation with the same target is still no change.
    EXPECT_EQ(t.to(one, kT0, kTween), tc.start_moving);
    // Had the tween been taken up, curve would now be true.
    EXPECT_EQ(t.curve, before.curve);
    EXPECT_EQ(t.k, before.k);
    EXPECT_EQ(t.value, before.value);
  }
}

TEST(Track, ExtraValuesAreIgnored) {
  std::vector<double> many(20, 0.0);
  auto t = track::make(many, kT0);
  EXPECT_EQ(t.n, kTrackValues);
  many[kTrackValues] = 5;  // beyond the fourteen: not a new target
  EXPECT_FALSE(t.to(many, kT0, kSpring));
}

TEST(Track, SpringMovesAndSettles) {
  const double zero[] = {0}, one[] = {1};
  auto t = track::make(zero, kT0);
  ASSERT_TRUE(t.to(one, kT0, kSpring));
  t.advance(At(250));
  // From 0 to 1 the value is the spring's progress itself, so the two can be compared directly.
  EXPECT_NEAR(t.value[0], SpringOptions{}.Progress(milliseconds(250)), 1e-12);
  EXPECT_GT(t.velocity[0], 0);
  // The result does not depend on how the time is cut into frames.
  auto u = track::make(zero, kT0);
  u.to(one, kT0, kSpring);
  // Fifteen steps of about 16.67 ms cover the same 250 ms, each starting from the position and
  // velocity the last one left.
  for (int f = 1; f <= 15; f++) u.advance(At(f * 250.0 / 15));
  EXPECT_NEAR(u.value[0], t.value[0], 1e-9);
  t.advance(At(2000));
  EXPECT_FALSE(t.moving);
  EXPECT_EQ(t.value[0], 1);
  EXPECT_EQ(t.velocity[0], 0);
}

TEST(Track, SpringStepMatchesTheSolverInEveryRegime) {
  struct Case {
    const char* name;
    SpringOptions o;
  };
  const Case cases[] = {
      {"critical", {}},
      {"over", {.Bounce = -0.7}},
      {"under", {.Bounce = 0.6}},
      {"over past the range of the damping's square", {.Damping = 1e200}},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    // The second value begins on its target and takes the early return in apply(); the others
    // start 1, 5 and 8 away, on both sides.
    const double from[] = {0, 5, -3, 0}, to[] = {1, 5, 2, -8};
    auto t = track::make(from, kT0);
    const Animation a{.Spring = tc.o};
    t.to(to, kT0, a);
    const auto p = tc.o.physics();
    t.advance(At(40));
    for (int i = 0; i < 4; i++) {
      // The solver works on the distance from the target, so the target is added back below; 0.04
      // s is the 40 ms step above.
      const auto [x, v] = solveSpring(from[i] - to[i], 0, p.m, p.k, p.c, 0.04);
      EXPECT_NEAR(t.value[i], to[i] + x, 1e-12) << i;
      EXPECT_NEAR(t.velocity[i], v, 1e-9) << i;
    }
  }
}

TEST(Track, PrecisionIsAbsolute) {
  // A move of 0.0005 is already inside the default precision: one step ends it.
  const double zero[] = {0}, small[] = {0.0005};
  auto t = track::make(zero, kT0);
  ASSERT_TRUE(t.to(small, kT0, kSpring));
  t.advance(At(1));
  EXPECT_FALSE(t.moving);
  // Exact equality holds because a settled track copies its target instead of keeping the computed
  // value.
  EXPECT_EQ(t.value[0], 0.0005);
}

TEST(Track, SpringRetargetKeepsVelocity) {
  const double zero[] = {0}, one[] = {1}, two[] = {2};
  auto t = track::make(zero, kT0);
  t.to(one, kT0, kSpring);
  t.advance(At(100));
  const double v = t.velocity[0], x = t.value[0];
  ASSERT_GT(v, 0);
  t.to(two, At(100), kSpring);
  // Exact, as to() advances by no time here and retarget() leaves the value and velocity of a
  // spring alone.
  EXPECT_EQ(t.velocity[0], v);
  EXPECT_EQ(t.value[0], x);
  EXPECT_EQ(t.target[0], 2);
}

TEST(Track, TweenRestartsFromCurrentValues) {
  const double zero[] = {0}, one[] = {1}, two[] = {2};
  auto t = track::make(zero, kT0);
  t.to(one, kT0, kSpring);
  t.advance(At(100));
  const double x = t.value[0];
  t.to(two, At(100), kTween);
  EXPECT_TRUE(t.curve);
  EXPECT_EQ(t.from[0], x);
  EXPECT_EQ(t.start, At(100));
  t.advance(At(150));
  // 50 of the 100 ms have passed, so half the remaining way is done, at a constant speed of that
  // whole way per 0.1 s.
  EXPECT_NEAR(t.value[0], x + (2 - x) * 0.5, 1e-6);
  EXPECT_NEAR(t.velocity[0], (2 - x) / 0.1, 1e-3);
  t.advance(At(200));
  EXPECT_FALSE(t.moving);
  EXPECT_EQ(t.value[0], 2);
  EXPECT_EQ(t.velocity[0], 0);
}

TEST(Track, TweenUsesEaseOutByDefault) {
  const double zero[] = {0}, ten[] = {10};
  auto t = track::make(zero, kT0);
  t.to(ten, kT0, Animation{.Duration = milliseconds(200)});
  EXPECT_EQ(t.ease, &EaseOut);
  t.advance(At(100));
  // Half the time gives 0.875 of the way, as 1 - 0.5 cubed does.
  EXPECT_NEAR(t.value[0], 8.75, 1e-6);
}

TEST(Track, TargetEqualToValuesEndsMotion) {
  const double zero[] = {0}, one[] = {1};
  auto t = track::make(zero, kT0);
  t.to(one, kT0, kSpring);
  t.advance(At(50));
  // The new target is the spot the spring is just passing, so to() stops it there although it
  // still has speed.
  const double here[] = {t.value[0]};
  EXPECT_FALSE(t.to(here, At(50), kSpring));
  EXPECT_FALSE(t.moving);
  EXPECT_EQ(t.velocity[0], 0);
}

// A value that cannot reach its target by moving takes it in the first step;
// the other values of the track move on as usual.
TEST(Track, SpringTakesANonFiniteTargetAtOnce) {
  const double inf = std::numeric_limits<double>::infinity();
  for (const double bad : {std::numeric_limits<double>::quiet_NaN(), inf, -inf}) {
    SCOPED_TRACE(bad);
    const double from[] = {0, 0}, to[] = {bad, 1};
    auto t = track::make(from, kT0);
    ASSERT_TRUE(t.to(to, kT0, kSpring));
    t.advance(At(16));
    EXPECT_TRUE(t.moving);
    // NaN compares unequal even to itself, so that case needs isnan.
    EXPECT_TRUE(std::isnan(bad) ? std::isnan(t.value[0]) : t.value[0] == bad);
    EXPECT_EQ(t.velocity[0], 0);
    EXPECT_GT(t.value[1], 0);
    // Once the value equals an infinite target their difference is NaN, and each later step puts
    // it back on the target.
    t.advance(At(2000));
    EXPECT_FALSE(t.moving) << "the finite value settles, and so the track";
    EXPECT_EQ(t.value[1], 1);
  }
}

TEST(Track, DelayedTargetWaits) {
  const double zero[] = {0}, one[] = {1}, two[] = {2}, three[] = {3};
  const Animation delayed{.Duration = milliseconds(100), .Ease = Linear, .Delay = milliseconds(200)};
  auto t = track::make(zero, kT0);
  EXPECT_TRUE(t.to(one, kT0, delayed));
  EXPECT_TRUE(t.pending);
  EXPECT_FALSE(t.moving);
  EXPECT_EQ(t.pendingAnim.Delay.count(), 0);
  t.advance(At(199));
  EXPECT_EQ(t.value[0], 0);
  // Due now: the tween starts at the due time, not at this advance.
  t.advance(At(250));
  EXPECT_FALSE(t.pending);
  // Due at 200 and read at 250: 50 of 100 ms gives 0.5.
  EXPECT_NEAR(t.value[0], 0.5, 1e-6);
  // The same pending target again is no change.
  auto u = track::make(zero, kT0);
  u.to(one, kT0, delayed);
  // The target is compared before the delay is read, so an undelayed spring to the waiting target
  // leaves the due time at 200.
  EXPECT_TRUE(u.to(one, At(10), kSpring));
  EXPECT_EQ(u.pendingAt, At(200));
  // A later change replaces the waiting one; an undelayed one drops it.
  u.to(two, At(20), delayed);
  EXPECT_EQ(u.pendingTo[0], 2);
  EXPECT_EQ(u.pendingAt, At(220));
  u.to(three, At(30), kTween);
  EXPECT_FALSE(u.pending);
  EXPECT_TRUE(u.moving);
  EXPECT_EQ(u.target[0], 3);
}

TEST(Track, DelayedTargetLeavesCurrentMotionRunning) {
  const double zero[] = {0}, one[] = {1}, two[] = {2};
  auto t = track::make(zero, kT0);
  t.to(one, kT0, kTween);
  t.to(two, At(10), Animation{.Delay = milliseconds(200)});
  t.advance(At(60));
  // The first tween runs on through the wait: 60 of its 100 ms are done.
  EXPECT_NEAR(t.value[0], 0.6, 1e-6);
  EXPECT_EQ(t.target[0], 1);
  EXPECT_TRUE(t.pending);
}

TEST(Track, LatchLimitsTheFirstStep) {
  const double zero[] = {0}, hundred[] = {100};
  const auto frame = std::chrono::duration_cast<nanoseconds>(std::chrono::duration<double, std::milli>(16.67));
  struct Case {
    const char* name;
    Animation a;
  };
  const Case cases[] = {{"spring", kSpring}, {"tween", kTween}};
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    auto t = track::make(zero, kT0);
    t.to(hundred, kT0, tc.a);
    // Set after to(), whose own advance() would clear it.
    t.latch = true;
    t.maxFirst = frame;
    // 500 ms idle less one frame of 16.67 ms shifts the track by 483.33 ms, so it moves as far as
    // ref does in one frame.
    t.advance(At(500));
    EXPECT_FALSE(t.latch);
    auto ref = track::make(zero, kT0);
    ref.to(hundred, kT0, tc.a);
    ref.advance(kT0 + frame);
    EXPECT_NEAR(t.value[0], ref.value[0], 1e-9);
    EXPECT_EQ(t.at, At(500));
    // Only the first step is limited.
    t.advance(At(510));
    ref.advance(kT0 + frame + milliseconds(10));
    EXPECT_NEAR(t.value[0], ref.value[0], 1e-9);
  }
  // A latched delay moves with the shift.
  auto d = track::make(zero, kT0);
  d.to(hundred, kT0, Animation{.Delay = milliseconds(100)});
  d.latch = true;
  d.maxFirst = frame;
  d.advance(At(50));
  EXPECT_TRUE(d.pending);
  // The shift is 50 - 16.67 = 33.33 ms, so the due time goes from 100 to 133.33.
  EXPECT_EQ(d.pendingAt, At(100) + (milliseconds(50) - frame));
}

TEST(Track, StepAtOrBeforeLastTimeOnlyRecords) {
  const double zero[] = {0}, one[] = {1};
  auto t = track::make(zero, kT0);
  t.to(one, kT0, kSpring);
  t.advance(At(100));
  const auto v = t.value;
  // The clock goes back to 50 and the values stay; a following step would measure from there.
  t.step(At(50));
  EXPECT_EQ(t.value, v);
  EXPECT_EQ(t.at, At(50));
  // A never-stepped track only takes the time.
  track fresh = track::make(zero, Time{});
  fresh.to(one, Time{}, kSpring);
  // The field at is still the zero time here, so the hour and more up to At(100) does not move the
  // value.
  fresh.step(At(100));
  EXPECT_EQ(fresh.value[0], 0);
  EXPECT_EQ(fresh.at, At(100));
}

TEST(Track, ValuesBeyondNStayZero) {
  const double two[] = {0, 0}, to[] = {1, 1};
  auto t = track::make(two, kT0);
  t.to(to, kT0, kSpring);
  for (int f = 1; f <= 10; f++) t.advance(At(f * 16.0));
  // step() loops up to n, here 2, and the unused entries of the target are zero too.
  for (int i = 2; i < kTrackValues; i++) {
    EXPECT_EQ(t.value[i], 0);
    EXPECT_EQ(t.velocity[i], 0);
  }
}

TEST(Premultiplied, Colours) {
  struct Case {
    const char* name;
    style::Color c;
    bool oklab;
    double want[4];
  };
  const Case cases[] = {
      {"unset", {}, false, {0, 0, 0, 0}},
      {"unset in oklab", {}, true, {0, 0, 0, 0}},
      {"opaque white", style::RGBA(255, 255, 255, 1), false, {1, 1, 1, 1}},
      {"half red", style::RGBA(255, 0, 0, 0.5f), false, {128 / 255.0, 0, 0, 128 / 255.0}},
      {"white in oklab", style::RGBA(255, 255, 255, 1), true, {1, 0, 0, 1}},
      {"transparent black", style::RGBA(0, 0, 0, 0), false, {0, 0, 0, 0}},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    // Filled with 9 so that an entry left unwritten fails.
    double got[4] = {9, 9, 9, 9};
    premultiplied(got, tc.oklab, tc.c);
    for (int i = 0; i < 4; i++) EXPECT_NEAR(got[i], tc.want[i], 1e-4) << i;
  }
  // Oklab red, premultiplied by half.
  double red[4];
  premultiplied(red, true, style::RGBA(255, 0, 0, 0.5f));
  // An alpha of 0.5 is held as 128; dividing by it gives back the Oklab values of opaque red.
  const double a = 128 / 255.0;
  EXPECT_NEAR(red[0] / a, 0.6280, 1e-3);
  EXPECT_NEAR(red[1] / a, 0.2249, 1e-3);
  EXPECT_NEAR(red[2] / a, 0.1258, 1e-3);
  EXPECT_NEAR(red[3], a, 1e-12);
}

}  // namespace
}  // namespace vesk::ui
