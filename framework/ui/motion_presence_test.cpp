#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "framework/internal/reactive/signal.h"
#include "framework/style/options.h"
#include "framework/ui/control.h"
#include "framework/ui/input.h"
#include "framework/ui/motion_engine.h"
#include "framework/ui/motion_fade.h"
#include "framework/ui/motion_testing.h"
#include "framework/ui/theme.h"

namespace vesk::ui {
namespace {

using testing::Window;
namespace s = style;

Transition Tween(int ms) {
  Transition t;
  t.Animation = Animation{.Duration = std::chrono::milliseconds(ms), .Ease = Linear};
  return t;
}

styleattr::Attr Fades() { return s::Of(s::Opacity(1), s::Enter(s::Opacity(0)), Animate(Tween(100))); }
styleattr::Attr FadesOut() { return s::Of(s::Opacity(1), s::Exit(s::Opacity(0)), Animate(Tween(100))); }

// The labels under |top| in tree order, leaving and retired nodes left out:
// what a row taken back shows.
std::vector<std::string> ShownLabels(engine& e, nodeID top) {
  std::vector<std::string> out;
  std::vector<nodeID> stack{top};
  while (!stack.empty()) {
    const nodeID n = stack.back();
    stack.pop_back();
    if (e.n(n).flags & (kLeaving | kRetired)) continue;
    if (e.ext[n] && !e.ext[n]->label.empty()) out.push_back(e.ext[n]->label);
    for (nodeID k = e.n(n).last; k; k = e.nodes[k].prev) stack.push_back(k);
  }
  return out;
}

TEST(Enter, FirstContentStillNewRowEntersItsChildrenDoNot) {
  auto on = reactive::NewSignal(false);
  Element first, row, inner;
  Window w([&] {
    first = Box().Style({Fades()});
    Show(on, [&] { row = Box().Style({Fades()}).Children([&] { inner = Box().Style({Fades()}); }); });
  });
  EXPECT_FALSE(w.Moving(first)) << "a window's first content never animates in";
  w.Handle([&] { on.Set(true); });
  w.Frame();
  ASSERT_TRUE(w.Moving(row));
  EXPECT_FALSE(w.Moving(inner)) << "it arrives inside a subtree that appears as a whole";
  EXPECT_EQ(w.Shown(row).Opacity.v, 0);
  w.Step(50);
  EXPECT_FLOAT_EQ(w.Shown(row).Opacity.v, 0.5f);
  w.Step(60);
  EXPECT_FALSE(w.Moving(row));
  EXPECT_FLOAT_EQ(w.Shown(row).Opacity.v, 1);
}

TEST(Exit, RowStaysUntilItsExitEndsAndFocusLeavesAtOnce) {
  auto on = reactive::NewSignal(true);
  Element row;
  Window w([&] { Show(on, [&] { row = Box().Style({FadesOut()}); }); });
  w.Handle([&] { w.e->setFocus(row.id); });
  ASSERT_EQ(w.e->focused, row.id);
  w.Handle([&] { on.Set(false); });
  ASSERT_TRUE(row.node()) << "kept while it leaves";
  EXPECT_TRUE(w.e->n(row.id).flags & kLeaving);
  EXPECT_EQ(w.e->focused, 0u);
  w.Frame();
  w.Step(50);
  EXPECT_FLOAT_EQ(w.Shown(row).Opacity.v, 0.5f);
  w.Step(60);
  EXPECT_FALSE(row.node());
  EXPECT_TRUE(w.e->moving.empty());
}

TEST(Exit, GroupWithoutExitsGoesAtOnce) {
  auto on = reactive::NewSignal(true);
  Element plain;
  Window w([&] {
    Box().Style({FadesOut()});  // some style has an exit, so removals ask the engine
    Show(on, [&] { Show(true, [&] { plain = Box().Style({s::Opacity(1), Animate(Tween(100))}); }); });
  });
  w.Handle([&] { on.Set(false); });
  EXPECT_FALSE(plain.node());
}

TEST(Exit, ReducedMotionFadesInPlace) {
  auto on = reactive::NewSignal(true);
  Element row;
  Window w([&] {
    Show(on, [&] {
      row = Box().Style({s::Opacity(1), s::Exit(s::Opacity(0), s::Y(20)), Animate(Tween(100))});
    });
  });
  w.e->reduceMotion = true;
  w.Handle([&] { on.Set(false); });
  w.Frame();
  w.Step(50);
  EXPECT_FLOAT_EQ(w.Shown(row).Opacity.v, 0.5f);
  EXPECT_EQ(w.Shown(row).Pose.Y, 0);
}

TEST(Exit, RevivedRowTurnsBackFromItsCurrentLook) {
  auto on = reactive::NewSignal(true);
  Element row;
  Window w([&] { Show(on, [&] { row = Box().Style({FadesOut()}); }); });
  w.Handle([&] { on.Set(false); });
  w.Frame();
  w.Step(50);
  ASSERT_FLOAT_EQ(w.Shown(row).Opacity.v, 0.5f);
  w.Handle([&] { w.e->motion->revive(*w.e, row.id); });
  EXPECT_FALSE(w.e->n(row.id).flags & kLeaving);
  w.Frame();
  w.Step(50);
  EXPECT_FLOAT_EQ(w.Shown(row).Opacity.v, 0.75f);
  w.Step(60);
  EXPECT_TRUE(row.node()) << "a revived row is not removed when its motion ends";
  EXPECT_FLOAT_EQ(w.Shown(row).Opacity.v, 1);
}

// A row taken back turns every part of its exit back, also what its own
// changes do not animate: an exit plays with every painted property, and
// what it moved must not go on to the exit look and jump back at the end.
TEST(Exit, RevivedRowTurnsBackPropertiesOnlyItsExitAnimates) {
  Transition fades = Tween(100);
  fades.Opacity = true;  // its own changes animate opacity only
  auto on = reactive::NewSignal(true);
  Element row;
  Window w([&] {
    Show(on, [&] { row = Box().Style({s::Opacity(1), s::Exit(s::Opacity(0), s::Y(20)), Animate(fades)}); });
  });
  w.Handle([&] { on.Set(false); });
  w.Frame();
  w.Step(50);
  ASSERT_FLOAT_EQ(w.Shown(row).Pose.Y, 10);
  w.Handle([&] { w.e->motion->revive(*w.e, row.id); });
  w.Frame();
  w.Step(50);
  EXPECT_FLOAT_EQ(w.Shown(row).Pose.Y, 5) << "on its way back, not on to the exit look";
  EXPECT_FLOAT_EQ(w.Shown(row).Opacity.v, 0.75f);
  for (int i = 0; i < 5; i++) w.Step(20);
  EXPECT_FALSE(w.Moving(row));
  EXPECT_EQ(w.Shown(row).Pose.Y, 0);
}

TEST(Exit, KeyedListBringsBackALeavingRowMidExit) {
  auto items = reactive::NewSignal(std::vector<int>{1, 2});
  std::map<int, Element> rows;
  Window w([&] {
    For(items, [](int k) { return k; }, [&](int k) { rows[k] = Box().Style({FadesOut()}); });
  });
  const Element two = rows[2];
  w.Handle([&] { items.Set({1}); });
  ASSERT_TRUE(w.e->n(two.id).flags & kLeaving);
  w.Frame();
  w.Step(50);
  w.Handle([&] { items.Set({1, 2}); });
  EXPECT_EQ(rows[2], two) << "the leaving row is reused, not rebuilt";
  EXPECT_FALSE(w.e->n(two.id).flags & kLeaving);
  w.Frame();
  w.Step(50);
  EXPECT_FLOAT_EQ(w.Shown(two).Opacity.v, 0.75f);
  w.Step(60);
  EXPECT_TRUE(two.node());
  // Emptying the list at once still lets the rows play their exits.
  w.Handle([&] { items.Set({}); });
  EXPECT_TRUE(two.node());
  EXPECT_TRUE(w.e->n(two.id).flags & kLeaving);
}

// A row whose exit keeps only some of its parts lost the others at once; taken
// back mid-exit it would show without them for good, so it is built again.
TEST(Exit, KeyedRowThatLostPartsMidExitIsBuiltAgain) {
  auto items = reactive::NewSignal(std::vector<int>{1});
  auto on = reactive::NewSignal(true);
  Element list;
  int builds = 0;
  Window w([&] {
    list = For(items, [](int k) { return k; }, [&](int) {
      builds++;
      Box().Style({FadesOut()});
      Show(on, [] { Box().Label("on"); }, [] { Box().Label("off"); });
    });
  });
  auto labels = [&] { return ShownLabels(*w.e, list.id); };
  ASSERT_EQ(labels(), std::vector<std::string>{"on"});
  w.Handle([&] { items.Set({}); });
  w.Frame();
  w.Step(50);
  w.Handle([&] { items.Set({1}); });
  EXPECT_EQ(labels(), std::vector<std::string>{"on"});
  EXPECT_EQ(builds, 2);
  w.Handle([&] { on.Set(false); });
  EXPECT_EQ(labels(), std::vector<std::string>{"off"});
}

// A part of a leaving row whose exit is shorter goes first, and the regions in
// it stop; taken back after that, the row would lack the part for good.
TEST(Exit, KeyedRowWhosePartEndedItsExitFirstIsBuiltAgain) {
  auto items = reactive::NewSignal(std::vector<int>{1});
  auto on = reactive::NewSignal(true);
  const styleattr::Attr slow = s::Of(s::Opacity(1), s::Exit(s::Opacity(0)), Animate(Tween(300)));
  Element list;
  int builds = 0;
  Window w([&] {
    list = For(items, [](int k) { return k; }, [&](int) {
      builds++;
      Box().Style({slow});
      Show(on, [] { Box().Label("on").Style({FadesOut()}); }, [] { Box().Label("off"); });
    });
  });
  auto labels = [&] { return ShownLabels(*w.e, list.id); };
  w.Handle([&] { items.Set({}); });
  w.Frame();
  w.Step(150);
  w.Step(16);  // the part in the condition went, the row still leaves
  w.Handle([&] { items.Set({1}); });
  EXPECT_EQ(labels(), std::vector<std::string>{"on"});
  EXPECT_EQ(builds, 2);
  w.Handle([&] { on.Set(false); });
  EXPECT_EQ(labels(), std::vector<std::string>{"off"});
}

// A region inside a leaving row still follows its state, so it may build
// new content into the row mid-exit; the row goes all the same once its exits
// end, instead of staying for good with that content.
TEST(Exit, LeavingRowWhoseRegionRebuildsStillGoes) {
  auto items = reactive::NewSignal(std::vector<int>{1, 2});
  auto n = reactive::NewSignal(0);
  Element list;
  Window w([&] {
    list = For(items, [](int k) { return k; }, [&](int) {
      Box();
      Dynamic([&] { Box().Label(std::to_string(n.Get())).Style({FadesOut()}); });
    });
  });
  auto rows = [&] {
    int count = 0;
    for (nodeID k = w.e->n(list.id).first; k; k = w.e->nodes[k].next) count++;
    return count;
  };
  w.Handle([&] { items.Set({1}); });
  ASSERT_EQ(rows(), 2) << "the row stays while its region's content leaves";
  w.Handle([&] { n.Set(1); });
  w.Frame();
  w.Step(150);
  w.Step(16);
  EXPECT_EQ(rows(), 1);
}

// A list inside a leaving row outlives the rows of its own that finished
// leaving first; when it changes afterwards it must not reach their node ids,
// which the window may have given to new nodes meanwhile.
TEST(Exit, ListInALeavingRowForgetsItsRowsThatWent) {
  auto outer = reactive::NewSignal(std::vector<int>{1, 2});
  auto inner = reactive::NewSignal(std::vector<int>{1, 3});
  const styleattr::Attr slow = s::Of(s::Opacity(1), s::Exit(s::Opacity(0)), Animate(Tween(300)));
  Window w([&] {
    For(outer, [](int k) { return k; }, [&](int k) {
      For(inner, [](int i) { return i; }, [&, k](int i) {
        Box().Label(fmt::format("{}:{}", k, i)).Style({i == 1 ? FadesOut() : slow});
      });
    });
  });
  w.Handle([&] { outer.Set({1}); });
  w.Frame();
  w.Step(150);
  w.Step(16);  // row 2 still leaves with 2:3, while 2:1 is gone
  w.Handle([&] { inner.Set({2}); });
  w.Frame();
  int shown = 0;
  for (nodeID id = 1; id < w.e->nodes.size(); id++) {
    const node& N = w.e->nodes[id];
    if ((N.flags & kRetired) || !w.e->ext[id] || w.e->ext[id]->label != "1:2") continue;
    shown++;
    EXPECT_FALSE(N.flags & kLeaving);
    EXPECT_NE(N.parent, 0u);
  }
  EXPECT_EQ(shown, 1);
}

// A list inside a leaving row builds a row again when its item changes; the
// row that went had the list's last exit, yet the leaving row goes all the same.
TEST(Exit, LeavingRowWhoseListRebuildsARowStillGoes) {
  auto outer = reactive::NewSignal(std::vector<int>{1, 2});
  auto inner = reactive::NewSignal(std::vector<std::pair<int, int>>{{1, 0}});
  Element list;
  Window w([&] {
    list = For(outer, [](int k) { return k; }, [&](int) {
      For(inner, [](const std::pair<int, int>& p) { return p.first; },
          [](const std::pair<int, int>& p) { Box().Label(std::to_string(p.second)).Style({FadesOut()}); });
    });
  });
  auto rows = [&] {
    int count = 0;
    for (nodeID k = w.e->n(list.id).first; k; k = w.e->nodes[k].next) count++;
    return count;
  };
  w.Handle([&] { outer.Set({1}); });
  ASSERT_EQ(rows(), 2);
  w.Handle([&] { inner.Set({{1, 1}}); });
  w.Frame();
  w.Step(16);
  EXPECT_EQ(rows(), 1);
}

// Content that a region in a row replaced plays out its exit, whether the row
// was leaving by then (its regions still follow their state) or began to leave
// only later. Taken back, the row shows what its regions hold now, not that
// replaced content next to it.
TEST(Exit, RowTakenBackShowsOnlyWhatItsRegionsHoldNow) {
  enum Kind { kRegion, kCondition, kList };
  struct Case {
    const char* name;
    Kind kind;
    bool emptied;  // the region is rebuilt with nothing in it
    bool first;    // the region changes before the row begins to leave
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"region rebuilt", kRegion, false, false, {"1"}},
      {"region rebuilt empty", kRegion, true, false, {}},
      {"condition flipped", kCondition, false, false, {"off"}},
      {"inner row gone", kList, false, false, {"i1"}},
      {"region rebuilt first", kRegion, false, true, {"1"}},
      {"condition flipped first", kCondition, false, true, {"off"}},
      {"inner row gone first", kList, false, true, {"i1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto items = reactive::NewSignal(std::vector<int>{1});
    auto n = reactive::NewSignal(0);
    auto on = reactive::NewSignal(true);
    auto inner = reactive::NewSignal(std::vector<int>{1, 2});
    Element list;
    Window w([&] {
      list = For(items, [](int k) { return k; }, [&](int) {
        if (c.kind == kCondition) {
          Show(on, [] { Box().Label("on").Style({FadesOut()}); }, [] { Box().Label("off").Style({FadesOut()}); });
        } else if (c.kind == kList) {
          For(inner, [](int i) { return i; }, [](int i) { Box().Label(fmt::format("i{}", i)).Style({FadesOut()}); });
        } else {
          Dynamic([&] {
            if (n.Get() >= 0) Box().Label(std::to_string(n.Get())).Style({FadesOut()});
          });
        }
      });
    });
    auto labels = [&] { return ShownLabels(*w.e, list.id); };
    auto change = [&] {
      w.Handle([&] {
        n.Set(c.emptied ? -1 : 1);
        on.Set(false);
        inner.Set({1});
      });
      w.Frame();
      w.Step(30);
    };
    if (c.first) change();
    w.Handle([&] { items.Set({}); });
    w.Frame();
    w.Step(30);
    if (!c.first) change();
    w.Handle([&] { items.Set({1}); });
    EXPECT_EQ(labels(), c.want);
    w.Frame();
    for (int i = 0; i < 5; i++) w.Step(50);
    EXPECT_EQ(labels(), c.want) << "once every exit ended";
  }
}

TEST(Enter, AfterExitsWaitsInvisibleThenEntersAndTakesDeferredFocus) {
  auto page = reactive::NewSignal(0);
  Element old_page, new_page;
  Transition wait = Tween(100);
  wait.AfterExits = true;
  Window w([&] {
    Show([&] { return page.Get() == 0; }, [&] { old_page = Box().Style({FadesOut()}); },
         [&] { new_page = Box().Style({s::Opacity(1), s::Enter(s::Opacity(0)), Animate(wait)}); });
  });
  w.Handle([&] { page.Set(1); });
  ASSERT_TRUE(new_page.node());
  w.Handle([&] { new_page.Focus(); });
  w.Frame();
  w.Step(50);
  EXPECT_EQ(w.Shown(new_page).Opacity.v, 0) << "waits, invisible, while the old page leaves";
  EXPECT_NE(w.e->focused, new_page.id);
  w.Step(60);
  EXPECT_FALSE(old_page.node());
  EXPECT_EQ(w.e->focused, new_page.id) << "focus follows once the entry comes in";
  EXPECT_EQ(w.e->focusAfter.id, 0u);
  w.Step(50);
  EXPECT_FLOAT_EQ(w.Shown(new_page).Opacity.v, 0.5f);
}

// A focus asked for by content that waits to enter gives way to a focus move
// made meanwhile: the user who moved on is not pulled back once it comes in. A
// move that is refused takes nothing away.
TEST(Enter, DeferredFocusGivesWayToAFocusMoveMadeMeanwhile) {
  struct Case {
    const char* name;
    bool disabled;  // the move meanwhile aims at a disabled element
    bool toNew;     // the new page ends up focused
  };
  const Case kCases[] = {
      {"a focus move elsewhere drops the deferred one", false, false},
      {"a refused focus move keeps it", true, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    auto page = reactive::NewSignal(0);
    Element old_page, new_page, other;
    Transition wait = Tween(100);
    wait.AfterExits = true;
    Window w([&] {
      other = TabStop(Box(), true).Disabled(c.disabled);
      Show([&] { return page.Get() == 0; }, [&] { old_page = Box().Style({FadesOut()}); },
           [&] { new_page = Box().Style({s::Opacity(1), s::Enter(s::Opacity(0)), Animate(wait)}); });
    });
    w.Handle([&] { page.Set(1); });
    ASSERT_TRUE(new_page.node());
    w.Handle([&] { new_page.Focus(); });
    w.Frame();
    w.Step(50);
    ASSERT_NE(w.e->focused, new_page.id) << "still waiting to enter";
    w.Handle([&] { other.Focus(); });
    w.Step(60);
    w.Step(50);
    EXPECT_FALSE(old_page.node());
    EXPECT_EQ(w.e->focused, c.toNew ? new_page.id : other.id);
  }
}

// A region built again whose old content held the focus: the old content
// gives the focus up as it leaves, and the region would give it back to the
// node in the same place, but the new content asked for it itself, and that
// request still comes through once the content enters.
TEST(Enter, DeferredFocusOutlastsTheOldContentGivingFocusUp) {
  struct Case {
    const char* name;
    bool inPlace;  // the new content has a focusable node where the old focus was
    bool outer;    // the leaving content is itself focused, else a node inside it
  };
  const Case kCases[] = {
      {"nothing stands where the old focus was", false, false},
      {"a focusable node stands where the old focus was", true, false},
      {"the leaving content itself held the focus", false, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    auto page = reactive::NewSignal(0);
    Element button, field;
    Transition wait = Tween(100);
    wait.AfterExits = true;
    Window w([&] {
      Dynamic([&] {
        if (page.Get() == 0) {
          if (c.outer) {
            button = TabStop(Box(), true).Style({FadesOut()});
          } else {
            Box().Style({FadesOut()}).Children([&] { button = TabStop(Box(), true); });
          }
          return;
        }
        Box().Style({s::Opacity(1), s::Enter(s::Opacity(0)), Animate(wait)}).Children([&] {
          if (c.inPlace) TabStop(Box(), true);
          field = TabStop(Box(), true);
          field.Focus();
        });
      });
    });
    w.Frame();
    w.Handle([&] { button.Focus(); });
    ASSERT_EQ(w.e->focused, button.id);
    w.Handle([&] { page.Set(1); });
    w.Frame();
    for (int i = 0; i < 4; i++) w.Step(50);
    EXPECT_EQ(w.e->focused, field.id);
  }
}

// New content that waits for the exits of what it replaces waits whichever
// region replaces it: a condition that flips, or a region built again, whose
// old content only starts to leave once the new one is built.
TEST(Enter, AfterExitsWaitsWhicheverRegionReplacesTheContent) {
  enum Region { kShow, kDynamic };
  struct Case {
    const char* name;
    Region region;
  };
  const Case kCases[] = {{"a condition flips", kShow}, {"a region is built again", kDynamic}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    auto page = reactive::NewSignal(0);
    Element old_page, new_page;
    Transition wait = Tween(100);
    wait.AfterExits = true;
    auto build_old = [&] { old_page = Box().Style({FadesOut()}); };
    auto build_new = [&] { new_page = Box().Style({s::Opacity(1), s::Enter(s::Opacity(0)), Animate(wait)}); };
    Window w([&] {
      if (c.region == kShow) {
        Show([&] { return page.Get() == 0; }, build_old, build_new);
      } else {
        Dynamic([&] { page.Get() == 0 ? build_old() : build_new(); });
      }
    });
    w.Handle([&] { page.Set(1); });
    ASSERT_TRUE(new_page.node());
    ASSERT_TRUE(w.e->n(old_page.id).flags & kLeaving);
    w.Frame();
    w.Step(50);
    EXPECT_EQ(w.Shown(new_page).Opacity.v, 0) << "waits, invisible, while the old page leaves";
    w.Step(60);
    EXPECT_FALSE(old_page.node());
    w.Step(50);
    EXPECT_FLOAT_EQ(w.Shown(new_page).Opacity.v, 0.5f);
  }
}

TEST(Exit, ClosedDialogStaysAsPassiveGhostUntilPanelFadedOut) {
  Element panel;
  Window w([] {});
  layer dialog;
  dialog.flags = kLayerFullWindow;
  w.Handle([&] {
    w.e->pushLayer(dialog, [&](Element root) { root.Children([&] { panel = Box().Style({Fades(), s::Exit(s::Opacity(0))}); }); });
  });
  w.Frame();
  EXPECT_TRUE(w.Moving(panel)) << "the panel inside a full-window layer enters";
  w.Step(110);
  w.Handle([&] { w.e->popLayer(dialog); });
  ASSERT_EQ(w.e->layers.size(), 1u);
  EXPECT_TRUE(w.e->layers[0].ghost);
  EXPECT_TRUE(w.e->layers[0].flags & kLayerPassive);
  w.Frame();
  w.Step(50);
  EXPECT_EQ(w.e->layers.size(), 1u);
  w.Step(60);
  EXPECT_TRUE(w.e->layers.empty());
  EXPECT_FALSE(panel.node());
}

// A menu opened from a card under a theme of its own keeps that theme while it
// fades out, also when the card goes meanwhile (the row its menu deleted).
TEST(Exit, AClosedLayerKeepsItsScopedThemeWhileItLeaves) {
  Element card, panel;
  Window w([&] { card = Box(); });
  auto own = LightTheme()->WithAccent(style::Hex("#ff0000"));
  w.e->x(card.id).theme = own;
  w.e->themed = true;
  layer menu;
  menu.anchor = card.id;
  w.Handle([&] {
    w.e->pushLayer(menu, [&](Element root) { root.Children([&] { panel = Box().Style({Fades(), s::Exit(s::Opacity(0))}); }); });
  });
  w.Frame();
  w.Step(110);
  const nodeID r = menu.root;
  ASSERT_EQ(w.e->themeOf(panel.id), own);
  w.Handle([&] { w.e->popLayer(menu); });
  ASSERT_EQ(w.e->layers.size(), 1u);
  ASSERT_TRUE(w.e->layers[0].ghost);
  w.Handle([&] { w.e->remove(card.id); });
  w.Frame();
  EXPECT_EQ(w.e->scopedTheme(r), own);
  EXPECT_EQ(w.e->themeOf(panel.id), own);
  w.Step(110);
  EXPECT_TRUE(w.e->layers.empty());
}

// However a leaving node's motion ends, its exit ends with it: a row cut short
// goes from its region, and a closed dialog's ghost goes from the stack once
// its panel has.
TEST(Exit, ExitCutShortStillRemovesTheNode) {
  enum Cut { kStopped, kThemeWhileInstant, kNoMotionRecord };
  struct Case {
    const char* name;
    Cut cut;
    bool inDialog;
  };
  const Case kCases[] = {
      {"row, motion stopped", kStopped, false},
      {"row, theme switched while the view is rebuilt", kThemeWhileInstant, false},
      {"row, motion record gone", kNoMotionRecord, false},
      {"dialog panel, motion stopped", kStopped, true},
      {"dialog panel, theme switched while the view is rebuilt", kThemeWhileInstant, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Transition t = Tween(100);
    t.Colors = true;
    const styleattr::Attr look =
        s::Of(s::Opacity(1), s::Background(roleColor(kRoleBackground)), s::Exit(s::Opacity(0)), Animate(t));
    auto on = reactive::NewSignal(true);
    Element gone_one;
    layer dialog;
    dialog.flags = kLayerFullWindow;
    Window w([&] {
      if (!c.inDialog) Show(on, [&] { gone_one = Box().Style({look}); });
    });
    if (c.inDialog) {
      w.Handle([&] { w.e->pushLayer(dialog, [&](Element root) { root.Children([&] { gone_one = Box().Style({look}); }); }); });
      w.Step(16);
      w.Handle([&] { w.e->popLayer(dialog); });
      ASSERT_EQ(w.e->layers.size(), 1u);
    } else {
      w.Handle([&] { on.Set(false); });
    }
    ASSERT_TRUE(w.e->n(gone_one.id).flags & kLeaving);
    w.Frame();
    w.Step(30);
    ASSERT_TRUE(w.Moving(gone_one));
    w.Handle([&] {
      switch (c.cut) {
        case kStopped:
          stopMotion(*w.e, gone_one.id);
          break;
        case kThemeWhileInstant:
          w.e->instant = true;
          w.e->setTheme(DarkTheme());
          break;
        case kNoMotionRecord:
          w.e->ext[gone_one.id]->motion.reset();
          break;
      }
    });
    for (int i = 0; i < 3; i++) w.Step(16);
    EXPECT_FALSE(gone_one.node());
    EXPECT_TRUE(w.e->layers.empty());
    EXPECT_TRUE(w.e->moving.empty());
  }
}

TEST(Enter, FlippedMenuMirrorsItsVerticalEnterOffset) {
  Element menu;
  Window w([] {});
  Transition flip = Tween(100);
  flip.Flip = true;
  layer popup;
  popup.place.Side = 1;       // below ...
  popup.at = {10, 90, 20, 8};  // ... an anchor at the bottom: no room, so above
  w.Handle([&] {
    w.e->pushLayer(popup, [&](Element root) {
      root.Style({s::Height(40), s::Width(30), s::Y(0), s::Enter(s::Y(-8)), s::Exit(s::Y(-8)), Animate(flip)});
      menu = root;
    });
  });
  w.Frame();
  ASSERT_EQ(w.e->layers.size(), 1u);
  ASSERT_EQ(w.e->layers[0].side, 2);
  EXPECT_FLOAT_EQ(w.Shown(menu).Pose.Y, 8);
  EXPECT_EQ(w.e->layers[0].mirrored, 2);
  style::Transform exit_pose{};
  exit_pose.Y = -8;
  EXPECT_EQ(flipPose(*w.e, menu.id, exit_pose).Y, 8);
}

}  // namespace
}  // namespace vesk::ui
