/*
 * Resolves options into a compiled style and checks that the transition comes back intact, and
 * that fadeWith turns a panel's style into a plain opacity fade with the same timing.
 */
#include "framework/ui/motion_fade.h"

#include <gtest/gtest.h>

#include "framework/style/options.h"
#include "framework/ui/apply_style.h"

namespace vesk::ui {
namespace {

using std::chrono::milliseconds;

TEST(Animate, CarriesTheTransition) {
  Transition t;
  t.Colors = true;
  t.Animation.Duration = milliseconds(120);
  const styleattr::Attr attrs[] = {Animate(t)};
  const auto c = resolved(attrs);
  const cstyle& s = typed(c.r);
  ASSERT_NE(transitionOf(s), nullptr);
  EXPECT_TRUE(transitionOf(s)->Colors);
  EXPECT_EQ(transitionOf(s)->Animation.Duration, milliseconds(120));
  EXPECT_EQ(transitionOf(cstyle{}), nullptr);
}

TEST(FadeWith, BackdropFollowsThePanel) {
  Transition t;
  // The panel animates its pose, a group the fade must not take over.
  t.Pose = true;
  t.Animation.Duration = milliseconds(200);
  struct Case {
    const char* name;
    bool animate, enter, exit, ok;
  };
  const Case cases[] = {
      {"enter and exit", true, true, true, true},
      {"enter only", true, true, false, true},
      {"exit only", true, false, true, true},
      {"no enter or exit look", true, false, false, false},
      {"no transition", false, true, true, false},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    std::vector<styleattr::Attr> panel;
    if (tc.animate) panel.push_back(Animate(t));
    // The 0.5 here and the scale below differ on purpose from the fade's looks, so copying the
    // panel's Enter or Exit would fail the checks for opacity 0.
    if (tc.enter) panel.push_back(style::Enter(style::Opacity(0.5)));
    if (tc.exit) panel.push_back(style::Exit(style::Scale(0.9)));
    const auto pc = resolved(panel);
    const auto [opt, ok] = fadeWith(typed(pc.r));
    EXPECT_EQ(ok, tc.ok);
    if (!ok) continue;
    // The returned option is a bundle, so it is resolved like any style before its parts are read.
    const styleattr::Attr attrs[] = {opt};
    const auto fc = resolved(attrs);
    const cstyle& f = typed(fc.r);
    const Transition* ft = transitionOf(f);
    ASSERT_NE(ft, nullptr);
    EXPECT_EQ(ft->Animation.Duration, milliseconds(200));
    EXPECT_TRUE(ft->Opacity);
    EXPECT_FALSE(ft->Pose);  // only the fade, whatever the panel animates
    // Both looks are expected even when the panel has only one of them.
    ASSERT_NE(f.Enter, nullptr);
    ASSERT_NE(f.Exit, nullptr);
    EXPECT_TRUE(f.Enter->Opacity.set);
    EXPECT_EQ(f.Enter->Opacity.v, 0);
    EXPECT_EQ(f.Exit->Opacity.v, 0);
  }
}

}  // namespace
}  // namespace vesk::ui
