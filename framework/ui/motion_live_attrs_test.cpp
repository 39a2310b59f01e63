/*
 * Checks live opacity and pose attributes end to end, in test windows. Each test mounts elements
 * with a live source, and most then change that source or the hover state and read back the shown
 * style. Tests of timed values call Frame after the change and then Step by milliseconds, using
 * linear easing so the expected values are simple fractions. Others look at paint marks, engine
 * counters, the node's matrix or the list of elements an animated value paints.
 */
#include "framework/ui/motion_live_attrs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "framework/base/misuse.h"
#include "framework/internal/reactive/signal.h"
#include "framework/style/options.h"
#include "framework/ui/control.h"
#include "framework/ui/motion_engine.h"
#include "framework/ui/motion_fade.h"
#include "framework/ui/motion_testing.h"

namespace vesk::ui {
namespace {

using testing::Window;
namespace s = style;

// With a computed opacity of 0.8 the products are 0.4, 1.6 and -0.8; the last two are clamped to 1
// and 0.
TEST(LiveOpacity, FactorOverComputedOpacityIsClamped) {
  struct Case {
    float live, want;
  };
  const Case kCases[] = {{0.5f, 0.4f}, {2, 1}, {-1, 0}};
  for (const auto& c : kCases) {
    Element box;
    Window w([&] { box = Box().Style({s::Opacity(0.8), LiveOpacity(c.live)}); });
    EXPECT_FLOAT_EQ(w.Shown(box).Opacity.v, c.want) << c.live;
  }
}

TEST(LiveOpacity, SignalChangesRepaintWithoutRestyling) {
  auto o = reactive::NewSignal(1.0f);
  Element box;
  Window w([&] { box = Box().Style({s::Width(10), s::Height(10), LiveOpacity(o)}); });
  // Taken after the window is built, so the first style and layout pass is not counted against the
  // signal change.
  const int64_t restyled = w.e->stats.Restyled, measured = w.e->stats.Measured;
  w.Handle([&] { o.Set(0.25f); });
  EXPECT_FLOAT_EQ(w.Shown(box).Opacity.v, 0.25f);
  // Read before Frame, while the mark from the change is still pending.
  EXPECT_TRUE(w.e->n(box.id).dirty & kDirtyPaint);
  w.Frame();
  EXPECT_EQ(w.e->stats.Restyled, restyled);
  EXPECT_EQ(w.e->stats.Measured, measured);
}

// A bound function may hand in NaN; it is a change and shows a defined opacity.
TEST(LiveOpacity, NaNFromAFunctionShowsDefined) {
  float v = 1;
  // The function reads v, a plain float nothing can observe; reading this signal as well is what
  // makes it run again.
  auto tick = reactive::NewSignal(0);
  Element box;
  Window w([&] {
    box = Box().Style({LiveOpacity([&] {
      tick.Get();
      return v;
    })});
  });
  v = std::numeric_limits<float>::quiet_NaN();
  w.Handle([&] { tick.Set(1); });
  EXPECT_EQ(w.Shown(box).Opacity.v, 0);
}

// The shown style of a node with live values follows each new computed style,
// also when the node's transition does not animate the change.
TEST(LiveOpacity, KeepsOverANewComputedStyle) {
  // Animates position only, so the hover's opacity change has to reach the shown style without a
  // track.
  Transition moves_only;
  moves_only.Position = true;
  moves_only.Animation = Animation{.Duration = std::chrono::milliseconds(100)};
  const styleattr::Attr kCases[] = {styleattr::Attr{}, Animate(moves_only)};
  for (const auto& extra : kCases) {
    Element box;
    Window w([&] { box = Box().Style({s::Opacity(1), s::Hover(s::Opacity(0.5)), extra, LiveOpacity(0.5)}); });
    w.Hover(box, true);
    EXPECT_FALSE(w.Moving(box));
    // The hover style computes 0.5 and the live factor halves it to 0.25; 0.5 here would mean one
    // of the two was lost.
    EXPECT_FLOAT_EQ(w.Shown(box).Opacity.v, 0.25f) << (extra.empty() ? "no transition" : "a transition");
  }
}

// The computed pose has Y 5 and scale 2, so a live Y of 10 gives 15 and a live scale of 0.5 gives
// 1. A live scale of 0 means not given and does not collapse the element.
TEST(LivePose, OverlaysTheComputedPose) {
  struct Case {
    const char* name;
    float y, scale;
    float want_y, want_scale;
  };
  const Case kCases[] = {
      {"offsets add", 10, 0, 15, 2},
      {"scales multiply", 0, 0.5f, 5, 1},
      {"a zero scale leaves the computed one", 1, 0, 6, 2},
  };
  for (const auto& c : kCases) {
    style::Transform live{};
    live.Y = c.y;
    live.Scale = c.scale;
    Element box;
    Window w([&] { box = Box().Style({s::Y(5), s::Scale(2), LivePose(live)}); });
    EXPECT_FLOAT_EQ(w.Shown(box).Pose.Y, c.want_y) << c.name;
    EXPECT_FLOAT_EQ(w.Shown(box).Pose.Scale, c.want_scale) << c.name;
    EXPECT_TRUE(w.e->n(box.id).flags & kPosed) << c.name;
  }
}

// Painting and hit testing take the node's matrix: it must carry the live pose
// also in a window where nothing has a transition.
TEST(LivePose, MovesTheMatrixWithoutAnyTransition) {
  style::Transform live{};
  live.Y = 7;
  Element box;
  Window w([&] { box = Box().Style({s::Width(10), s::Height(10), LivePose(live)}); });
  // Guards the premise: with no motion engine in the window, the pose can reach the matrix only
  // through the live values.
  ASSERT_EQ(w.e->motion, nullptr);
  auto [m, ok] = w.e->matrixOf(box.id, 0, 0, 10, 10);
  ASSERT_TRUE(ok);
  EXPECT_FLOAT_EQ(m.Point(0, 0).Y, 7);
}

TEST(LivePose, NonFiniteFromAFunctionShowsDefined) {
  auto y = reactive::NewSignal(1.0f);
  Element box;
  Window w([&] {
    box = Box().Style({s::Width(10), s::Height(10), LivePose([&] {
                         style::Transform t{};
                         t.Y = y.Get();
                         return t;
                       })});
  });
  // A pose from a function replaces the live pose whole, without passing through store, so
  // non-finite numbers have to be dealt with when the pose is laid over the style.
  for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
    w.Handle([&] { y.Set(bad); });
    EXPECT_EQ(w.Shown(box).Pose.Y, 0) << bad;
    const scene::Affine m = w.e->matrixOf(box.id, 0, 0, 10, 10).first;
    EXPECT_TRUE(std::isfinite(m.Point(0, 0).Y)) << bad;
  }
}

TEST(LivePose, AnimatedMembersPaintTheirParts) {
  Element box;
  Animated x;
  Window w([&] {
    x = NewAnimated(0, Animation{.Duration = std::chrono::milliseconds(100), .Ease = Linear});
    box = Box().Style({LivePose(AnimatedPose{.X = x, .Y = {}, .Scale = {}, .Rotate = {}})});
  });
  // Starts a 100 ms tween from 0 to 20; 50 ms in, X stands at 10.
  w.Handle([&] { x.Set(20); });
  w.Frame();
  w.Step(50);
  EXPECT_FLOAT_EQ(w.Shown(box).Pose.X, 10);
}

TEST(LiveOpacity, AnimatedValueForgetsRemovedElements) {
  auto on = reactive::NewSignal(true);
  Element a, b;
  Animated v;
  Window w([&] {
    v = NewAnimated(1, Animation{.Duration = std::chrono::milliseconds(100), .Ease = Linear});
    Show(on, [&] { a = Box().Style({LiveOpacity(v)}); });
    b = Box().Style({LiveOpacity(v)});
  });
  // Both elements were registered when they mounted.
  EXPECT_EQ(v.state()->refs.size(), 2u);
  w.Handle([&] { on.Set(false); });
  // The removed element's entry may linger until the value next changes; telling the elements of
  // the new value is what sweeps it out.
  w.Handle([&] { v.Set(0); });
  w.Frame();
  w.Step(50);
  EXPECT_FLOAT_EQ(w.Shown(b).Opacity.v, 0.5f);
  // Only b is left, and the value still reached it: halfway from 1 to 0 it showed 0.5.
  EXPECT_EQ(v.state()->refs.size(), 1u);
}

// A view often makes an animated value and hands it straight to the style:
// the element is then its only holder, and it must keep following its source.
TEST(LiveValues, AnimatedValuesHeldOnlyByTheirElementKeepMoving) {
  auto on = reactive::NewSignal(false);
  const Animation tween{.Duration = std::chrono::milliseconds(100), .Ease = Linear};
  Element faded, posed;
  Window w([&] {
    auto src = [on] { return on.Get() ? 1.0f : 0.0f; };
    // No handle is kept outside the attribute, so the tween can only go on if the element holds
    // the value.
    faded = Box().Style({LiveOpacity(AnimateTo(src, tween))});
    posed = Box().Style({LivePose(AnimatedPose{.X = AnimateTo([on] { return on.Get() ? 20.0f : 0.0f; }, tween),
                                               .Y = {}, .Scale = {}, .Rotate = {}})});
  });
  // The value starts at its source's current result, 0, without animating towards it.
  EXPECT_FLOAT_EQ(w.Shown(faded).Opacity.v, 0);
  w.Handle([&] { on.Set(true); });
  w.Frame();
  w.Step(50);
  EXPECT_FLOAT_EQ(w.Shown(faded).Opacity.v, 0.5f);
  EXPECT_FLOAT_EQ(w.Shown(posed).Pose.X, 10);
  // 110 ms in total, past the 100 ms tween, so both values rest exactly on their targets.
  w.Step(60);
  EXPECT_FLOAT_EQ(w.Shown(faded).Opacity.v, 1);
  EXPECT_FLOAT_EQ(w.Shown(posed).Pose.X, 20);
}

TEST(LiveOpacity, AnimatedValueOfAnotherWindowRaises) {
  Animated v;
  Window first([&] { v = NewAnimated(1, Animation{}); });
  try {
    // The attribute mounts while the second window is being built, so the exception leaves through
    // the Window constructor.
    Window second([&] { Box().Style({LiveOpacity(v)}); });
    ADD_FAILURE() << "no raise";
  } catch (const Misuse& e) {
    EXPECT_EQ(std::string(e.what()), "ui: an animated value painting an element of another window");
  }
}

TEST(LiveValues, MovingNodeAppliesLiveOpacityToItsShownStyle) {
  Transition t;
  t.Animation = Animation{.Duration = std::chrono::milliseconds(100), .Ease = Linear};
  Element box;
  Window w([&] { box = Box().Style({s::Opacity(1), s::Hover(s::Opacity(0)), Animate(t), LiveOpacity(0.5)}); });
  w.Hover(box, true);
  w.Frame();
  w.Step(50);
  // Halfway through, the transition itself shows 0.5, and the live factor of 0.5 makes that 0.25.
  EXPECT_FLOAT_EQ(w.Shown(box).Opacity.v, 0.25f);
  w.Step(60);
  EXPECT_FALSE(w.Moving(box));
  // At rest the computed opacity is 0, and no factor can lift it.
  EXPECT_FLOAT_EQ(w.Shown(box).Opacity.v, 0);
}

}  // namespace
}  // namespace vesk::ui
