/*
 * Checks when tooltips appear, what they say and where they stand, on a window whose clock the
 * tests move by hand. Pointer moves and keys go through the engine as real events, After fires the
 * due timers, and the tests then read the tooltip state directly. Most of them use two
 * neighbouring buttons with tooltips and empty space to move away to, because moving over, leaving
 * and coming back follow different rules. Lay must run after elements are added or moved, before
 * their positions are used.
 */
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framework/internal/reactive/reactive.h"
#include "framework/ui/engine.h"
#include "framework/ui/input_testing.h"
#include "framework/ui/tooltip.h"

namespace vesk::ui {
namespace {

using namespace std::chrono_literals;
using testing::Down;
using testing::Ev;
using testing::InputWin;
using testing::KeyDown;
using testing::Up;
namespace ek = platform::event_kind;
namespace key = platform::key;

// Button a covers x 0 to 50, b 100 to 150 and plain 200 to 250, all at y 100 to 130. So (10, 110)
// rests on a, (110, 110) on b, and (300, 250) on none of them.
struct TipWin : InputWin {
  nodeID a = 0, b = 0, plain = 0;
  explicit TipWin(std::chrono::nanoseconds delay = 0ns) {
    // The theme is copied before it is changed, so a theme shared with others stays as it was. A
    // delay of zero leaves the default of 600 ms in force.
    auto t = std::make_shared<Theme>(e.theme ? *e.theme : Theme{});
    t->TooltipDelay = delay;
    t->Font = "Vesk Mono";
    t->FontSize = 10;
    e.theme = t;
    a = Button(e.root, 0, 100, 50, 30);
    b = Button(e.root, 100, 100, 50, 30);
    plain = Button(e.root, 200, 100, 50, 30);
    Tooltip(Element(&e, a), "tip a");
    Tooltip(Element(&e, b), "tip b");
    Lay();
  }
  tipState& T() { return tipsOf(e); }
  void Move(float x, float y) { Send(Ev(ek::kPointerMove, x, y)); }
  void After(std::chrono::milliseconds d) {
    host.advance(d);
    host.fireDue();
  }
  std::string Shown() {
    // The text signal keeps its last value after hiding, so shown has to be asked first.
    if (!T().shown) return "";
    return T().text.Peek();
  }
};

TEST(Tooltips, Timeline) {
  struct Step {
    const char* what;
    std::function<void(TipWin&)> act;
    std::string shown;
    bool waiting;
  };
  // The steps run in order on one window and each starts from the state the last one left, so a
  // step cannot be moved or removed alone.
  const std::vector<Step> kSteps = {
      {"resting on a waits", [](TipWin& w) { w.Move(10, 110); }, "", true},
      {"not yet at 599 ms", [](TipWin& w) { w.After(599ms); }, "", true},
      {"shown at 600 ms", [](TipWin& w) { w.After(1ms); }, "tip a", false},
      {"moving straight to b shows it at once", [](TipWin& w) { w.Move(110, 110); }, "tip b", false},
      {"leaving hides it", [](TipWin& w) { w.Move(300, 250); }, "", false},
      {"coming back within 400 ms shows at once",
       [](TipWin& w) {
         // Exactly two thirds of the 600 ms delay, the last moment that still counts as warm.
         w.After(400ms);
         w.Move(10, 110);
       },
       "tip a", false},
      {"leaving again", [](TipWin& w) { w.Move(300, 250); }, "", false},
      {"back after the warm window waits again",
       [](TipWin& w) {
         // One millisecond past the warm window, so the full delay applies again.
         w.After(401ms);
         w.Move(110, 110);
       },
       "", true},
      {"a press hides and keeps it away", [](TipWin& w) {
         // The bubble of b is up by now; the press has to take it down and mark b as dismissed.
         w.After(600ms);
         w.Send(Down(110, 110));
         w.Send(Up(110, 110));
       },
       "", false},
      {"while the pointer stays", [](TipWin& w) { w.Move(112, 112); }, "", false},
      {"until it leaves and comes back",
       [](TipWin& w) {
         w.Move(300, 250);
         // Waits out the warm window, so that the tooltip returns by the ordinary delay and not at
         // once.
         w.After(1000ms);
         w.Move(110, 110);
         w.After(600ms);
       },
       "tip b", false},
  };
  TipWin w;
  for (const auto& s : kSteps) {
    s.act(w);
    EXPECT_EQ(w.Shown(), s.shown) << s.what;
    EXPECT_EQ(w.T().waiting != 0, s.waiting) << s.what;
  }
}

TEST(Tooltips, DelaysAndWarmWindows) {
  struct Case {
    std::chrono::nanoseconds delay;
    std::chrono::milliseconds wait;
    bool shown;
  };
  const Case kCases[] = {
      {-1ns, 0ms, true},  // no delay
      {900ms, 899ms, false},
      {900ms, 900ms, true},
  };
  // Each case gets a new window, so no earlier bubble leaves a warm window behind.
  for (const auto& c : kCases) {
    TipWin w(c.delay);
    w.Move(10, 110);
    w.After(c.wait);
    EXPECT_EQ(w.T().shown != 0, c.shown) << c.delay.count();
  }
  // A delay of 900 ms gives a warm window of 600 ms.
  TipWin w(900ms);
  w.Move(10, 110);
  w.After(900ms);
  w.Move(300, 250);
  w.After(600ms);
  w.Move(110, 110);
  EXPECT_EQ(w.Shown(), "tip b");
  w.Move(300, 250);
  // Counted from leaving b just above, not from the first bubble: 601 ms is one past the window of
  // 600.
  w.After(601ms);
  w.Move(10, 110);
  EXPECT_EQ(w.Shown(), "");

  // A theme that means "never by hovering alone" with the largest delay still
  // gets its warm window: working it out overflowed.
  TipWin never(std::chrono::nanoseconds::max());
  // Focus shows the tooltip without a delay, so even this theme gets a bubble whose end can open a
  // warm window. Two thirds of the largest duration is far more than the hour that passes below.
  never.Send(KeyDown(key::kTab));
  ASSERT_EQ(never.Shown(), "tip a");
  never.Send(KeyDown(key::kEscape));
  ASSERT_EQ(never.Shown(), "");
  never.After(std::chrono::hours(1));
  never.Move(110, 110);
  EXPECT_EQ(never.Shown(), "tip b");
}

TEST(Tooltips, KeyboardFocusShowsAtOnceAndActivationHides) {
  TipWin w;
  w.Send(KeyDown(key::kTab));
  ASSERT_EQ(w.e.focused, w.a);
  EXPECT_EQ(w.Shown(), "tip a");
  w.Send(KeyDown(key::kEnter));
  EXPECT_EQ(w.Shown(), "");
  // The focus stays on a after Enter, so only this mark keeps the next update from showing the
  // bubble again.
  EXPECT_EQ(w.T().dismissed, w.a);
  // The dismissal belongs to a alone and does not hold back b.
  w.Send(KeyDown(key::kTab));
  EXPECT_EQ(w.Shown(), "tip b");
}

TEST(Tooltips, AnOpenMenuKeepsItsTriggersTooltipAway) {
  TipWin w;
  w.Move(10, 110);
  w.After(600ms);
  ASSERT_EQ(w.Shown(), "tip a");
  layer menu;
  menu.flags = 0x14;
  // The anchor ties the layer to a; it is what lets the tooltip state find the element whose
  // tooltip must go.
  menu.anchor = w.a;
  w.e.pushLayer(menu, [](Element) {});
  EXPECT_EQ(w.Shown(), "");
  // Still inside a, so the dismissal holds even after a wait longer than the delay.
  w.Move(12, 112);
  w.After(1000ms);
  EXPECT_EQ(w.Shown(), "");
  w.e.popLayer(menu);
  // Closing the menu is not enough to bring the tooltip back; the pointer has to leave a as well.
  w.Move(300, 250);
  w.After(1000ms);
  w.Move(10, 110);
  w.After(600ms);
  EXPECT_EQ(w.Shown(), "tip a");
}

TEST(Tooltips, TextChangesInPlaceAndEscapeDismisses) {
  TipWin w;
  auto text = reactive::NewSignal<std::string>("one");
  nodeID c = w.Button(w.e.root, 0, 200, 50, 30);
  // The binding made by Tooltip lives under this owner and ends with Dispose, not with the window.
  reactive::Owner o = reactive::NewDetached();
  o.Run([&] { Tooltip(Element(&w.e, c), [text] { return text.Get(); }); });
  w.Lay();
  w.Move(10, 210);
  w.After(600ms);
  ASSERT_EQ(w.Shown(), "one");
  const nodeID root = w.T().l.root;
  text.Set("two");
  EXPECT_EQ(w.Shown(), "two");
  // The same root shows that the open bubble took the new text without being built again.
  EXPECT_EQ(w.T().l.root, root);
  EXPECT_EQ(w.e.x(c).desc, "two");
  w.Send(KeyDown(key::kEscape));
  EXPECT_EQ(w.Shown(), "");
  o.Dispose();
}

// An element removed under the pointer while its tooltip shows, with the next
// one sliding into its place (a list losing a row): the next tooltip shows at
// once and stays, not hidden by the late dismissal of the removed one's.
TEST(Tooltips, RemovedElementsDismissalSparesTheNextTooltip) {
  TipWin w;
  w.Move(10, 110);
  w.After(600ms);
  ASSERT_EQ(w.Shown(), "tip a");
  w.e.frame(w.host.now());
  w.e.remove(w.a);
  cstyle s{};
  s.Position = style::PositionMode::Absolute;
  s.Left = testing::Px(0);
  s.Top = testing::Px(100);
  s.Width = testing::Px(50);
  s.Height = testing::Px(30);
  // Puts b where a was. The pointer is not moved, so the next frame has to find b under it.
  w.Restyle(w.b, s);
  w.e.frame(w.host.now());
  // Runs the work queued on the host, where a late dismissal of the removed element's bubble would
  // turn up.
  w.host.drain();
  w.e.frame(w.host.now());
  EXPECT_EQ(w.Shown(), "tip b");
  // Nothing may be marked: a leftover mark could keep b's tooltip away.
  EXPECT_EQ(w.T().dismissed, 0u);
}


// The focused element goes while its focus tooltip shows (a row deleted from
// the keyboard): the bubble goes with the frame that repairs focus, and the
// element that takes over the freed id shows its own tooltip when focused,
// not kept away as if it were the one whose bubble was dismissed.
TEST(Tooltips, FocusedElementsRemovalTakesItsTooltip) {
  TipWin w;
  w.Send(KeyDown(key::kTab));
  ASSERT_EQ(w.e.focused, w.a);
  ASSERT_EQ(w.Shown(), "tip a");
  w.e.remove(w.a);
  w.e.frame(w.host.now());
  EXPECT_EQ(w.Shown(), "");
  w.host.drain();
  w.e.frame(w.host.now());
  // Ids come back most recently freed first.
  nodeID c = 0;
  // Adds buttons until one gets the freed id. The limit of eight ends the loop if none does, and
  // the check below then fails.
  for (int i = 0; i < 8 && c != w.a; i++) c = w.Button(w.e.root, 0, 100, 50, 30);
  ASSERT_EQ(c, w.a);
  Tooltip(Element(&w.e, c), "tip c");
  w.Lay();
  ASSERT_TRUE(w.e.setFocus(c, true));
  EXPECT_EQ(w.Shown(), "tip c");
}
TEST(Tooltips, TheBubbleSitsAboveOrFlipsBelow) {
  TipWin w;
  nodeID top = w.Button(w.e.root, 150, 0, 50, 20);
  Tooltip(Element(&w.e, top), "at the top");
  w.Lay();
  w.Move(10, 110);
  w.After(600ms);
  // The bubble needs a layout pass before its position can be read.
  w.Lay();
  ASSERT_TRUE(w.T().l.root);
  EXPECT_LT(w.e.n(w.T().l.root).y + w.e.n(w.T().l.root).h, 100.5f);  // above a
  w.Move(160, 10);  // moving over: shown at once, no room above
  w.Lay();
  ASSERT_EQ(w.Shown(), "at the top");
  // The button reaches from 0 to 20, so a bubble starting at 20 or lower stands clear below it.
  EXPECT_GE(w.e.n(w.T().l.root).y, 20);
}

TEST(Tooltips, TruncatedTextOnly) {
  struct Case {
    const char* name;
    float boxW;
    bool noWrap;
    bool want;
  };
  const Case kCases[] = {
      {"a label that fits", 200, true, false},
      {"a single line wider than its box", 20, true, true},
      {"a wrapping label is not cut", 20, false, false},
  };
  for (const auto& c : kCases) {
    TipWin w;
    cstyle bs{};
    bs.Position = style::PositionMode::Absolute;
    bs.Width = testing::Px(c.boxW);
    bs.Height = testing::Px(40);
    bs.Top = testing::Px(250);
    bs.Left = testing::Px(0);
    nodeID box = w.Box(w.e.root, bs);
    cstyle ts{};
    if (c.noWrap) {
      ts.NoWrap = true;
      // The mark goes with the value: it tells the style that NoWrap was given.
      ts.MarkSet(104);
    }
    // The label has no width of its own, so being cut off is judged against the box around it.
    nodeID label = w.Text(box, "a long label text", ts);
    TooltipTruncated(Element(&w.e, box));
    w.Lay();
    EXPECT_EQ(w.e.truncated(box), c.want) << c.name;
    EXPECT_EQ(w.T().has(box), c.want) << c.name;
    // The whole text is returned whether or not it is cut off.
    EXPECT_EQ(w.e.fullText(box), "a long label text") << c.name;
    (void)label;
  }
}

}  // namespace
}  // namespace vesk::ui
