/*
 * Plays style transitions in a test Window whose clock moves only when told to, and checks the
 * shown style, the list of moving nodes and the requests for frames. Most tests build a small
 * tree, change a hover, press, signal or theme state, call Frame so the tracks start at the
 * current time, then Step forward and compare with a value worked out by hand. Others call
 * animateWith, animateShadows or the engine's tick directly, to look at single slots or at what a
 * tick leaves behind before anything is painted.
 */
#include "framework/ui/motion_engine.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <memory>

#include "framework/internal/reactive/signal.h"
#include "framework/style/options.h"
#include "framework/ui/control.h"
#include "framework/ui/element.h"
#include "framework/ui/motion_fade.h"
#include "framework/ui/motion_testing.h"
#include "framework/ui/text_node.h"

namespace vesk::ui {
namespace {

using std::chrono::milliseconds;
using testing::Window;
namespace s = style;

const style::Color kRed = style::RGBA(255, 0, 0, 1), kBlue = style::RGBA(0, 0, 255, 1);

// Linear easing keeps the expected values simple arithmetic: after 100 of 200 ms a value is
// exactly half-way. No property group is picked here, and opacity, scale and background still fall
// under the transition in the tests below.
Transition Tween(int ms) {
  Transition t;
  t.Animation = Animation{.Duration = milliseconds(ms), .Ease = Linear};
  return t;
}

Transition ColorsTween(int ms) {
  Transition t = Tween(ms);
  t.Colors = true;
  return t;
}

TEST(StyleTransition, HoverColourTweensAndRetargetsFromTheShownColour) {
  Element box;
  Window w([&] {
    box = Box().Style({s::Width(50), s::Height(20), s::Background(kRed), s::Hover(s::Background(kBlue)),
                       Animate(ColorsTween(200))});
  });
  ASSERT_NE(w.e->motion, nullptr) << "the first transition installs the engine";
  w.Hover(box, true);
  // Draws once without moving the clock, so the 100 ms step that follows counts in full. The first
  // frame after a change advances by one frame interval at most.
  w.Frame();
  EXPECT_TRUE(w.Moving(box));
  const int asked = w.host.frameRequests;
  w.Step(100);
  EXPECT_GT(w.host.frameRequests, asked) << "frames are asked for while something moves";
  // Half of the 200 ms has passed: 255 * 0.5 = 127.5, shown as 128 in both channels.
  EXPECT_EQ(w.Shown(box).Background.R, 128);
  EXPECT_EQ(w.Shown(box).Background.B, 128);
  // Leaving hover half-way turns back from the half-way colour.
  w.Hover(box, false);
  w.Frame();
  // The way back is a new 200 ms tween from the shown 128, so after 100 ms red is half-way from
  // 128 to 255, about 192, and blue half-way from 128 to 0, which is 64.
  w.Step(100);
  EXPECT_NEAR(w.Shown(box).Background.R, 192, 1);
  EXPECT_NEAR(w.Shown(box).Background.B, 64, 1);
  w.Step(100);
  // 200 ms after the turn the tween is over, and the colour must be exactly the resting one, not a
  // rounded neighbour.
  EXPECT_EQ(w.Shown(box).Background, kRed);
  EXPECT_FALSE(w.Moving(box));
  EXPECT_TRUE(w.e->moving.empty());
  EXPECT_FALSE(w.e->moves());
  const int idle = w.host.frameRequests;
  w.Step(10);
  EXPECT_EQ(w.host.frameRequests, idle) << "the window stops asking for frames";
}

// A change made from an input event after a long idle spell must not jump
// straight to its end in its first frame.
// A style value that is not a finite number cannot be sprung to: the element
// shows it at once and the window stops drawing frames for it.
TEST(StyleTransition, SpringToANonFiniteValueEnds) {
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* name;
    styleattr::Attr hovered;
  };
  const Case kCases[] = {
      {"opacity NaN", s::Hover(s::Opacity(nan))},
      {"offset NaN", s::Hover(s::Y(nan))},
      {"offset infinite", s::Hover(s::Y(inf))},
      {"scale infinite", s::Hover(s::Scale(inf))},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Element box;
    Window w([&] {
      box = Box().Style({s::Width(50), s::Height(20), s::Opacity(1), c.hovered, Animate(Transition{})});
    });
    w.Hover(box, true);
    w.Frame();
    // A track does start for such a target; the two short steps that follow have to end it, long
    // before an ordinary animation would be done.
    ASSERT_TRUE(w.Moving(box));
    w.Step(16);
    w.Step(16);
    EXPECT_FALSE(w.Moving(box));
    EXPECT_FALSE(w.e->moves());
    const int idle = w.host.frameRequests;
    w.Step(16);
    EXPECT_EQ(w.host.frameRequests, idle);
  }
}

TEST(StyleTransition, FirstFrameAdvancesAtMostOneFrameInterval) {
  Element box;
  Window w([&] {
    box = Box().Style({s::Background(kRed), s::Hover(s::Background(kBlue)), Animate(ColorsTween(200))});
  });
  w.Hover(box, true);
  // There is no Frame between the hover and this step, so the 150 ms go by before the first drawn
  // frame. Counted in full they would give a blue of 255 * 0.75, about 191.
  w.Step(150);
  // One frame interval of 16.7 ms out of 200 ms: 8 %.
  EXPECT_NEAR(w.Shown(box).Background.B, 21, 1);
}

TEST(StyleTransition, ReducedMotionJumpsPoseButFadesColour) {
  Element box;
  Window w([&] {
    box = Box().Style({s::Background(kRed), s::Scale(1), s::Hover(s::Scale(2), s::Background(kBlue)),
                       Animate(Tween(200))});
  });
  w.e->reduceMotion = true;
  w.Hover(box, true);
  w.Frame();
  // No time has passed since the hover, so a scale of 2 here can only come from a jump, while the
  // background is still to run its 200 ms.
  EXPECT_EQ(w.Shown(box).Pose.Scale, 2);
  w.Step(100);
  EXPECT_EQ(w.Shown(box).Background.B, 128);
  EXPECT_EQ(w.Shown(box).Pose.Scale, 2);
}

TEST(StyleTransition, InstantFrameJumpsAndStopsRunningMotion) {
  Element box;
  Window w([&] {
    box = Box().Style({s::Opacity(1), s::Hover(s::Opacity(0.5)), s::Pressed(s::Opacity(0.2)), Animate(Tween(200))});
  });
  w.Hover(box, true);
  w.Frame();
  w.Step(50);
  // At 50 of 200 ms the opacity is near 0.875, so the press below meets a track that is really
  // running.
  ASSERT_TRUE(w.Moving(box));
  w.e->instant = true;
  // Hover stays on, so both looks apply and the pressed 0.2 wins over the hovered 0.5. No Frame or
  // Step follows: the checks need the jump to be complete when Handle returns.
  w.Handle([&] { w.e->setState(box.id, kPressed, true); });
  EXPECT_FALSE(w.Moving(box));
  EXPECT_TRUE(w.e->moving.empty()) << "a stopped node leaves the list at once";
  EXPECT_FLOAT_EQ(w.Shown(box).Opacity.v, 0.2f);
}

// The painted glyphs carry the colour shown this frame, whether the text node
// animates its own colour or inherits it from an animating box.
TEST(StyleTransition, TextPaintsItsShownColour) {
  struct Case {
    const char* name;
    bool onText;
  };
  const Case kCases[] = {{"the text node's own colour", true}, {"a colour inherited from its box", false}};
  for (const auto& c : kCases) {
    Element host, label;
    // The array behind an initializer_list lives as long as the list it initialises, so look is
    // still valid when the Window callback reads it.
    const std::initializer_list<styleattr::Attr> look = {s::TextColor(kRed), s::Hover(s::TextColor(kBlue)),
                                                         Animate(ColorsTween(200))};
    Window w([&] {
      host = Box().Style({s::FontSize(12)}).Children([&] { label = Text("Hello"); });
      (c.onText ? label : host).Style(look);
    });
    // The hover goes to the node that carries the look. In the second case that is the box, and
    // the label has no transition of its own.
    const Element hovered = c.onText ? label : host;
    w.Hover(hovered, true);
    w.Frame();
    w.Step(100);
    ASSERT_TRUE(w.Moving(hovered)) << c.name;
    // Reads the drawn scene instead of the shown style, so glyphs that kept an earlier colour fail
    // the test.
    const scene::Scene& sc = w.e->prev;
    ASSERT_FALSE(sc.Glyphs.empty()) << c.name;
    EXPECT_NEAR(sc.Glyphs[0].Color.R, 128, 1) << c.name;
    EXPECT_NEAR(sc.Glyphs[0].Color.B, 128, 1) << c.name;
  }
}

TEST(StyleTransition, NewNodeWithoutEnterStartsNothing) {
  auto on = reactive::NewSignal(false);
  Element box;
  Window w([&] {
    Show(on, [&] { box = Box().Style({s::Opacity(0.5), Animate(Tween(100))}); });
  });
  w.Handle([&] { on.Set(true); });
  w.Frame();
  // Without this the empty moving list below would also pass if Show had built nothing.
  ASSERT_TRUE(box.node());
  EXPECT_FALSE(w.Moving(box));
  EXPECT_TRUE(w.e->moving.empty());
}

// Changes that cannot be interpolated jump: their slot gets no track.
TEST(AnimateWith, WhichSlotsStart) {
  auto px = [](float v) {
    style::Inset in{};
    in.Top = v;
    return in;
  };
  // The same number as px but in percent, so the unit alone decides the case. Going from percent
  // to an all-zero inset still starts, since zero is the same length in either unit.
  auto pct = [&](float v) {
    style::Inset in = px(v);
    in.Percent = true;
    return in;
  };
  auto shadow = [](bool inset) {
    style::BoxShadow b{};
    b.Y = 4;
    b.Blur = 8;
    b.Color = style::RGBA(0, 0, 0, 0.5f);
    b.Inset = inset;
    return b;
  };
  struct Case {
    const char* name;
    std::function<void(cstyle&, cstyle&)> set;
    int slot;
    bool starts;
  };
  const Case kCases[] = {
      {"pixels to pixels", [&](cstyle& a, cstyle& b) { a.ClipInset = px(10), b.ClipInset = px(20); }, kSlotClip, true},
      {"pixels to percent", [&](cstyle& a, cstyle& b) { a.ClipInset = px(10), b.ClipInset = pct(10); }, kSlotClip,
       false},
      {"percent to none", [&](cstyle& a, cstyle&) { a.ClipInset = pct(10); }, kSlotClip, true},
      {"box shadow grows", [&](cstyle& a, cstyle& b) { a.Shadow = shadow(false), b.Shadow = shadow(false), b.Shadow.Y = 8; },
       kSlotShadow, true},
      {"equal colours", [&](cstyle& a, cstyle& b) { a.Background = b.Background = kRed; }, kSlotBackground, false},
      {"colours differ", [&](cstyle& a, cstyle& b) { a.Background = kRed, b.Background = kBlue; }, kSlotBackground,
       true},
      {"blur", [&](cstyle& a, cstyle& b) { a.Blur = 0, b.Blur = 4; }, kSlotBlur, true},
      {"collapse", [&](cstyle&, cstyle& b) { b.Collapse = true; }, kSlotCollapse, true},
  };
  for (const auto& c : kCases) {
    Element box;
    Window w([&] { box = Box().Style({s::Width(10)}); });
    // Both styles begin as copies of the box's own, so they differ only in the fields the case
    // sets.
    cstyle from = w.e->style(box.id), to = from;
    c.set(from, to);
    w.Handle([&] { animateWith(*w.e, box.id, &from, to, Tween(100), Tween(100).Animation); });
    const motionState* r = motionIf(*w.e, box.id);
    // A node for which nothing started may have no motion state, so null counts as not started.
    EXPECT_EQ(r && r->tracks[c.slot], c.starts) << c.name;
  }
}

TEST(AnimateShadows, InsetChangeJumpsOtherChangesMix) {
  // The raw pointer carries a reference that AdoptRef takes over below. The styles get bare
  // pointers, so from_list and to_list have to outlive the animateShadows call.
  auto list = [](std::vector<style::BoxShadow> l) { return new style::ShadowRest(std::move(l)); };
  style::BoxShadow outer{}, inner{};
  outer.Y = 4;
  outer.Color = style::RGBA(0, 0, 0, 1);
  inner = outer;
  inner.Inset = true;
  struct Case {
    const char* name;
    std::vector<style::BoxShadow> from, to;
    bool starts;
  };
  const Case kCases[] = {
      {"one to none", {outer}, {}, true},
      {"outer to inner", {outer}, {inner}, false},
      {"the same list", {outer}, {outer}, false},
  };
  for (const auto& c : kCases) {
    Element box;
    Window w([&] { box = Box().Style({s::Width(10)}); });
    // Two objects are made even for the same list, so that case passes only if entries are
    // compared, not pointers. An empty case list still gives a ShadowRest, with no entries.
    auto from_list = styleattr::AdoptRef<const style::ShadowRest>(list(c.from));
    auto to_list = styleattr::AdoptRef<const style::ShadowRest>(list(c.to));
    cstyle from = w.e->style(box.id), to = from;
    from.Shadows = from_list.get();
    to.Shadows = to_list.get();
    motionState* r = nullptr;
    bool started = false;
    w.Handle([&] { started = animateShadows(*w.e, box.id, r, &from, to, w.e->time(), Tween(100).Animation); });
    EXPECT_EQ(started, c.starts) << c.name;
  }
}

TEST(MotionTick, EndedSizeAnimationWritesTheSize) {
  Transition sizes = Tween(100);
  sizes.Size = true;
  Element box;
  Window w([&] {
    box = Box().Style({s::Width(10), s::Height(10), s::Hover(s::Width(40), s::Height(30)), Animate(sizes)});
  });
  w.Hover(box, true);
  w.Frame();
  ASSERT_NE(motionIf(*w.e, box.id)->tracks[kSlotSize], nullptr);
  w.Step(50);
  EXPECT_TRUE(w.Moving(box));
  // 50 + 60 = 110 ms is past the 100 ms tween. The tick is then called on its own, so the checks
  // see what it writes itself, without a frame's help.
  w.host.advance(milliseconds(60));
  const Time end = w.host.now();
  w.e->motion->tick(*w.e, end);
  EXPECT_FLOAT_EQ(w.e->n(box.id).w, 40);
  EXPECT_FLOAT_EQ(w.e->n(box.id).h, 30);
  EXPECT_EQ(motionIf(*w.e, box.id)->sizedAt, end);
  EXPECT_EQ(motionIf(*w.e, box.id)->tracks[kSlotSize], nullptr);
  EXPECT_FALSE(w.Moving(box));
}

TEST(MotionTick, DeadNodeWithReusedIdIsDroppedWithoutTouchingTheNewNode) {
  auto on = reactive::NewSignal(true);
  Element a, b;
  Window w([&] {
    Show(on, [&] { a = Box().Style({s::Opacity(1), s::Hover(s::Opacity(0)), Animate(Tween(100))}); },
         [&] { b = Box().Style({s::Opacity(1)}); });
  });
  w.Hover(a, true);
  w.Frame();
  ASSERT_TRUE(w.Moving(a));
  // Ids are reused, so an id alone does not tell the old node from a new one in its place.
  const nodeID old_id = a.id;
  w.Handle([&] { on.Set(false); });
  w.Frame();  // recycles a's id
  w.Handle([&] { on.Set(true); });
  w.Handle([&] { on.Set(false); });
  w.Step(10);
  EXPECT_TRUE(w.e->moving.empty());
  // Getting the same id again is likely but not promised, so this check applies only when it
  // happens; the opacity check after it holds either way.
  if (b.id == old_id) {
    EXPECT_FALSE(w.Moving(b));
  }
  EXPECT_FLOAT_EQ(w.Shown(b).Opacity.v, 1);
}

TEST(MotionTick, MovedCountsOncePerTickWithWork) {
  Element x, y;
  Window w([&] {
    x = Box().Style({s::Opacity(1), s::Hover(s::Opacity(0)), Animate(Tween(100))});
    y = Box().Style({s::Opacity(1), s::Hover(s::Opacity(0)), Animate(Tween(100))});
  });
  w.Hover(x, true);
  // Sets the hover bit on the engine directly, leaving x hovered as well, so both nodes start in
  // the same frame.
  w.Handle([&] { w.e->setState(y.id, kHovered, true); });
  // Read after both changes, so it spans just the one Frame: two nodes move, yet the count goes up
  // by one.
  const uint32_t before = w.e->moved;
  w.Frame();
  EXPECT_EQ(w.e->moved, before + 1);
  EXPECT_EQ(w.e->moving.size(), 2u);
  EXPECT_EQ(w.e->moving[0].id, x.id) << "the list keeps the order nodes started in";
  w.Step(200);
  EXPECT_TRUE(w.e->moving.empty());
  const uint32_t idle = w.e->moved;
  w.Step(10);
  EXPECT_EQ(w.e->moved, idle);
}

// A node drawn into a group-fade layer of its own only needs re-compositing
// while just its opacity moves; any other slot repaints its subtree, as does
// an opacity change of a node painted apart.
TEST(MotionTick, LayeredNodeFadingIsOnlyRecomposited) {
  struct Case {
    const char* name;
    bool overlapping;  // a grandchild over the box: the fade is drawn into a layer
    bool colour;       // the background moves too
    bool repaintOnly;
  };
  const Case kCases[] = {
      {"layered, opacity only", true, false, true},
      {"layered, background too", true, true, false},
      {"painted apart", false, false, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Transition t = Tween(100);
    // Both groups are on in each case, so the hover look alone decides which slots move.
    t.Opacity = true;
    t.Colors = true;
    Element box, kid;
    Window w([&] {
      box = Box()
                .Style({s::Width(60), s::Height(40), s::Opacity(0.5f), s::Background(kRed),
                        c.colour ? s::Hover(s::Opacity(0.25f), s::Background(kBlue)) : s::Hover(s::Opacity(0.25f)),
                        Animate(t)})
                .Children([&] {
                  kid = Box().Style({s::Width(40), s::Height(40)}).Children([&] {
                    // A second background over the box's own: fading each by itself would let the
                    // red show through the blue, so the two are combined in a layer first. Without
                    // it the box has one background to fade.
                    if (c.overlapping) Box().Style({s::Width(20), s::Height(20), s::Background(kBlue)});
                  });
                });
    });
    w.Step(16);
    ASSERT_EQ(w.e->layered(box.id), c.overlapping);
    w.Hover(box, true);
    w.Step(16);
    ASSERT_TRUE(w.Moving(box));
    w.host.advance(milliseconds(16));
    // Ticks without painting, so the dirty bits can be read as the tick left them. A recomposited
    // box has kDirtyRepaint set while its child's kDirtyPaint stays clear.
    w.e->motion->tick(*w.e, w.host.now());
    EXPECT_EQ((w.e->n(box.id).dirty & kDirtyRepaint) != 0, c.repaintOnly);
    EXPECT_EQ((w.e->n(kid.id).dirty & kDirtyPaint) == 0, c.repaintOnly);
    w.Frame();
    // About 32 of 100 ms have run, which puts the opacity near 0.42; only the range is checked.
    EXPECT_LT(w.Shown(box).Opacity.v, 0.5f);
    EXPECT_GT(w.Shown(box).Opacity.v, 0.25f);
  }
}

TEST(ThemeFade, TokenColoursFadeLiteralOnesDoNot) {
  Element token, literal;
  Window w([&] {
    token = Box().Style({s::Background(roleColor(kRoleBackground)), Animate(ColorsTween(200))});
    literal = Box().Style({s::Background(kRed), Animate(ColorsTween(200))});
  });
  // Has to be read before setTheme, since the same token resolves to another colour afterwards.
  const style::Color light = w.e->theme->resolve(roleColor(kRoleBackground));
  w.Handle([&] { w.e->setTheme(DarkTheme()); });
  const style::Color dark = w.e->theme->resolve(roleColor(kRoleBackground));
  ASSERT_NE(light, dark);
  EXPECT_FALSE(w.Moving(literal));
  ASSERT_TRUE(w.Moving(token));
  w.Frame();
  ASSERT_TRUE(w.Moving(token));
  EXPECT_EQ(w.Shown(token).Background, light);
  w.Step(100);
  EXPECT_NEAR(w.Shown(token).Background.R, (light.R + dark.R) / 2.0, 1);
  w.Step(100);
  EXPECT_FALSE(w.Moving(token));
  // During the fade the shown colour is a plain one; at rest it may be the token again, so it is
  // resolved before comparing.
  EXPECT_EQ(w.e->theme->resolve(w.Shown(token).Background), dark);
}

// A box with several shadows keeps all but the first in a list of its own; a
// token colour there fades on a theme switch like the first shadow's does.
TEST(ThemeFade, TokenColoursOfAShadowListFade) {
  Transition t = Tween(200);
  t.Shadow = true;
  // Its literal colour is the same in both themes, so the box can be moving only because of the
  // token in the second shadow.
  const style::BoxShadow first{.X = 0, .Y = 1, .Blur = 2, .Spread = 0, .Color = kRed};
  const style::BoxShadow second{.X = 0, .Y = 4, .Blur = 8, .Spread = 0, .Color = roleColor(kRoleBackground)};
  Element box;
  Window w([&] { box = Box().Style({s::Width(10), s::Height(10), s::Shadow(first, second), Animate(t)}); });
  // Fetches the shown list anew on each call, as it can differ from frame to frame. A missing list
  // or a length other than one gives a default Color instead of a bad read.
  auto listed = [&] {
    const auto* l = static_cast<const style::ShadowRest*>(w.Shown(box).Shadows);
    return l && l->list.size() == 1 ? w.e->theme->resolve(l->list[0].Color) : style::Color{};
  };
  const style::Color light = w.e->theme->resolve(roleColor(kRoleBackground));
  w.Handle([&] { w.e->setTheme(DarkTheme()); });
  const style::Color dark = w.e->theme->resolve(roleColor(kRoleBackground));
  ASSERT_NE(light, dark);
  ASSERT_TRUE(w.Moving(box));
  w.Frame();
  EXPECT_EQ(listed(), light);
  w.Step(100);
  EXPECT_NEAR(listed().R, (light.R + dark.R) / 2.0, 1);
  w.Step(100);
  EXPECT_FALSE(w.Moving(box));
  EXPECT_EQ(listed(), dark);
}

}  // namespace
}  // namespace vesk::ui
