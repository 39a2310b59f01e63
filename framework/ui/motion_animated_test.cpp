/*
 * Exercises animated values in a headless window, stepping the test host's clock by hand so that
 * each expected value can be worked out exactly. Creation runs inside Window::In, which supplies
 * the context NewAnimated reads its engine from; later moves work through the value's own handle.
 * The tests mostly use linear 100 ms tweens, so the share of time passed is the share of the
 * distance covered. Together they cover checks, retargeting, delays, keyframes, reduced motion and
 * the end of an owner or a window.
 */
#include "framework/ui/motion_animated.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "framework/base/misuse.h"
#include "framework/internal/reactive/effect.h"
#include "framework/internal/reactive/owner.h"
#include "framework/internal/reactive/signal.h"
#include "framework/ui/testing/test_host.h"

namespace vesk::ui {
namespace {

using std::chrono::milliseconds;

// A headless window whose frames are stepped by the test host's clock.
struct Window {
  testing::TestHost host;
  std::unique_ptr<engine> e = std::make_unique<engine>(&host);
  Context c;
  Window() {
    e->width = 200;
    e->height = 100;
    e->mount([] {});
    c.e = e.get();
    Frame();
  }
  // Advances the clock by |ms| and produces a frame.
  void Step(int ms) {
    host.advance(milliseconds(ms));
    Frame();
  }
  void Frame() { e->frame(host.now()); }
  // Runs fn with this window as the current context and returns its result; without the scope
  // NewAnimated would raise.
  template <typename F>
  auto In(F&& fn) {
    contextScope scope(&c);
    return fn();
  }
};

const Animation kTween{.Duration = milliseconds(100), .Ease = Linear};

TEST(Animated, CreationChecks) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  try {
    // No window context is installed yet. The value and the default animation pass their checks
    // first, so what raises is the missing engine.
    NewAnimated(0, {});
    ADD_FAILURE() << "no raise outside a window";
  } catch (const Misuse& e) {
    EXPECT_EQ(std::string(e.what()),
              "ui.NewAnimated called outside a window: make animated values while a view is made or while the "
              "window's handlers and effects run");
  }
  Window w;
  struct Case {
    float x;
    Animation a;
    std::string want;
  };
  const Case cases[] = {
      {nan, {}, "ui: animation values must be finite"},
      {std::numeric_limits<float>::infinity(), {}, "ui: animation values must be finite"},
      {0, {.Duration = milliseconds(-1)}, "ui: animation durations must not be negative"},
      {0, {.Delay = milliseconds(-1)}, "ui: animation durations must not be negative"},
      {0, {.Spring = {.Bounce = 1}}, "ui: spring Bounce must be between -1 and 1"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.want);
    w.In([&] {
      try {
        NewAnimated(tc.x, tc.a);
        ADD_FAILURE() << "no raise";
      } catch (const Misuse& e) {
        EXPECT_EQ(std::string(e.what()), tc.want);
      }
    });
  }
  // The same checks guard later moves.
  auto v = w.In([] { return NewAnimated(0, {}); });
  EXPECT_THROW(v.Set(nan), Misuse);
}

TEST(Animated, MovesFrameByFrameAndRests) {
  Window w;
  auto v = w.In([] { return NewAnimated(0, kTween); });
  EXPECT_EQ(v.Peek(), 0);
  w.In([&] { v.Set(10); });
  EXPECT_TRUE(v.state()->loop->Running());
  w.Step(50);
  // 50 of 100 ms on a linear path from 0 to 10.
  EXPECT_NEAR(v.Peek(), 5, 1e-4);
  // The same target again keeps the motion going, not restarted.
  w.In([&] { v.Set(10); });
  w.Step(25);
  // 75 of 100 ms of the first motion. Had the second Set restarted it from 5 with a full 100 ms,
  // this would be 6.25.
  EXPECT_NEAR(v.Peek(), 7.5, 1e-4);
  w.Step(25);
  EXPECT_EQ(v.Peek(), 10);
  EXPECT_FALSE(v.state()->loop->Running());
}

TEST(Animated, ReducedMotionJumpsUnlessNonMotion) {
  struct Case {
    const char* name;
    bool non_motion;
    bool jumps;
  };
  for (const Case tc : {Case{"motion jumps", false, true}, Case{"non-motion still moves", true, false}}) {
    SCOPED_TRACE(tc.name);
    Window w;
    w.e->reduceMotion = true;
    Animation a = kTween;
    a.NonMotion = tc.non_motion;
    auto v = w.In([&] { return NewAnimated(0, a); });
    w.In([&] { v.Set(4); });
    // A jump happens inside Set itself, before any frame, and leaves the loop stopped; otherwise
    // Set still shows 0 and the loop runs.
    EXPECT_EQ(v.Peek() == 4, tc.jumps);
    EXPECT_EQ(v.state()->loop->Running(), !tc.jumps);
  }
}

TEST(Animated, SpringVelocityReplacesMomentum) {
  Window w;
  auto v = w.In([] { return NewAnimated(0, {}); });
  w.In([&] { v.Animate(1, Animation{.Spring = {.Velocity = 200}}); });
  // Read before any frame, since advancing the spring would change the velocity.
  EXPECT_EQ(v.state()->tr.velocity[0], 200);
}

TEST(Animated, DelayHoldsThenMoves) {
  Window w;
  auto v = w.In([] { return NewAnimated(0, {}); });
  w.In([&] { v.Animate(1, Animation{.Duration = milliseconds(100), .Ease = Linear, .Delay = milliseconds(100)}); });
  w.Step(60);
  // 60 ms is still inside the 100 ms delay, yet the loop must keep running or the motion would
  // never begin.
  EXPECT_EQ(v.Peek(), 0);
  EXPECT_TRUE(v.state()->loop->Running());
  w.Step(90);
  // 150 ms in all: 100 of delay, then half of the tween.
  EXPECT_NEAR(v.Peek(), 0.5, 1e-4);
}

TEST(Animated, KeyframesPlayAndAreCancelled) {
  Window w;
  auto v = w.In([] { return NewAnimated(0, {}); });
  const std::vector<Keyframe> up{{milliseconds(100), 1, nullptr}, {milliseconds(0), 0, nullptr}};  // unsorted
  v.Play(up, {.Repeat = 1, .Alternate = true});
  w.Step(150);
  // The first pass took 100 ms up to 1; the alternate pass is halfway back down at 150 ms.
  EXPECT_NEAR(v.Peek(), 0.5, 1e-4);
  w.Step(100);
  EXPECT_EQ(v.Peek(), 0);  // final: the first keyframe's value
  EXPECT_FALSE(v.state()->loop->Running());
  // A later Set drops a playing sequence.
  v.Play(up, {.Repeat = -1});
  w.Step(50);
  w.In([&] { v.Set(3); });
  EXPECT_FALSE(v.state()->seq.has_value());
  EXPECT_THROW(v.Play({}, {}), Misuse);
}

TEST(Animated, MotionAfterKeyframesStartsWhereTheyWereShown) {
  struct Case {
    const char* name;
    Animation a;
    int after_ms;
    float want;
  };
  const Case cases[] = {
      {"tween", kTween, 50, 1.75f},
      {"delayed tween waits where it was shown",
       Animation{.Duration = milliseconds(100), .Ease = Linear, .Delay = milliseconds(100)}, 50, 0.5f},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    Window w;
    auto v = w.In([] { return NewAnimated(0, kTween); });
    v.Play({{milliseconds(0), 0, nullptr}, {milliseconds(100), 1, nullptr}}, {});
    w.Step(50);
    ASSERT_NEAR(v.Peek(), 0.5, 1e-4);
    w.In([&] { v.Animate(3, tc.a); });
    EXPECT_NEAR(v.Peek(), 0.5, 1e-4);
    w.Step(tc.after_ms);
    EXPECT_NEAR(v.Peek(), tc.want, 1e-4);
  }
}

TEST(Animated, KeyframesUnderReducedMotionShowTheirEnd) {
  Window w;
  auto v = w.In([] { return NewAnimated(0, {}); });
  v.Play({{milliseconds(0), 2, nullptr}, {milliseconds(100), 6, nullptr}}, {.Repeat = -1});
  // Set after Play, so it is the next step that notices it and settles on the last keyframe
  // instead of repeating.
  w.e->reduceMotion = true;
  w.Step(16);
  EXPECT_EQ(v.Peek(), 6);
  EXPECT_FALSE(v.state()->loop->Running());
}

TEST(Animated, AnimateToFollowsItsSource) {
  Window w;
  auto root = reactive::NewRoot();
  auto src = reactive::NewSignal(2.0f);
  Animated v;
  // Needs both scopes: the root owns the watch and the loop, and the window context supplies the
  // engine.
  root.Run([&] { v = w.In([&] { return AnimateTo([src] { return src.Get(); }, kTween); }); });
  EXPECT_EQ(v.Peek(), 2);
  src.Set(12.0f);
  w.Step(50);
  // Halfway from 2 to 12.
  EXPECT_NEAR(v.Peek(), 7, 1e-4);
  // Disposing the owner disposes the loop: the value no longer moves by itself.
  root.Dispose();
  EXPECT_TRUE(v.state()->loop->Gone());
}

TEST(Animated, OutlivesItsWindow) {
  auto w = std::make_unique<Window>();
  auto v = w->In([] { return NewAnimated(0, kTween); });
  auto idle = w->In([] { return NewAnimated(0, kTween); });
  w->In([&] { v.Set(5); });
  w->Step(50);
  // Destroys the engine while both values are still held.
  w.reset();
  // Neither a moving nor a resting value reaches the closed window's engine.
  v.Set(7);
  idle.Set(3);
  idle.Play({{milliseconds(0), 1, nullptr}}, {});
  EXPECT_FALSE(idle.state()->loop->Running());
  // Set(7) finds no engine and takes the track's own last time, so the value stays at the 2.5
  // reached halfway to 5.
  EXPECT_NEAR(v.Peek(), 2.5, 1e-4);
}

}  // namespace
}  // namespace vesk::ui
