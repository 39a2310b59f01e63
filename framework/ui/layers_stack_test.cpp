/*
 * Exercises the engine's layer stack through a test window: where a layer lands against an anchor
 * or a point, how the stack is ordered, and how presses, Escape, Tab and focus travel through it.
 * A test fills in a layer record, opens it with pushLayer and, where a rectangle matters, lays out
 * again. The record and the engine's stack entry are separate objects: the record gives the root
 * and the open state, while the chosen side, muting and waiting are read from the live entry that
 * layerOf finds by root. Placement reports and lost-anchor dismissals travel through the host's
 * post queue, so they show only after a drain.
 */
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "framework/ui/element.h"
#include "framework/ui/engine.h"
#include "framework/ui/input_testing.h"

namespace vesk::ui {
namespace {

using testing::Down;
using testing::InputWin;
using testing::KeyDown;
using testing::Up;
namespace key = platform::key;

// Open requests no layout itself, so a test that reads RootRect or the chosen side calls Lay after
// it.
struct LayerWin : InputWin {
  explicit LayerWin(float w = 400, float h = 300) : InputWin(w, h) {}
  // Opens |l| with one box of content of the given size.
  nodeID Open(layer& l, float cw, float ch, std::vector<std::string>* log = nullptr, std::string name = "") {
    // Filled in by the builder that pushLayer runs; the caller gets 0 if the builder does not run.
    nodeID content = 0;
    e.pushLayer(l, [&](Element root) {
      content = Box(root.id, testing::Sized(cw, ch));
      // A log does more than record clicks: it is what makes the content focusable and a pointer
      // target. Tests that open a layer without one get content that takes neither, and set the
      // flags themselves if they need them.
      if (log) {
        e.n(content).flags |= kFocusable | kPointerTarget;
        // The handler outlives this call, so it holds its own copy of the name. The log is held
        // only as a pointer, so the vector has to outlive the element.
        e.x(content).onClick = [log, name] { log->push_back(name + " click"); };
      }
    });
    return content;
  }
  std::vector<float> RootRect(const layer& l) { return Rect(l.root); }
};

TEST(Placement, AgainstAnAnchor) {
  struct Case {
    const char* name;
    float W, H;
    scene::Rect anchor;  // W 0 and no anchor node: a point
    bool point;
    Placement place;
    bool rtl;
    float cw, ch;
    std::vector<float> want;  // x, y, w, h
    // As the cases show, 1 is below the anchor, 2 above it, 3 after it on the right and 4 before
    // it on the left.
    uint8_t side;
  };
  // The plain case puts the top at 10 + 20 = 30. An anchor ending at 280 leaves 20 of 300, too
  // little for 50, so the layer goes above, to 260 - 50 = 210. With the anchor at 25 to 75 of 100
  // both rooms are 25, so it stays below and shrinks to 25 less the margin of 4, which is 21.
  // Right to left, the right edges meet: 200 + 80 - 100 = 180. Centred, it starts at 200 + 40 - 50
  // = 190.
  const Case kCases[] = {
      {"below the anchor", 400, 300, {10, 10, 80, 20}, false, {}, false, 100, 50, {10, 30, 100, 50}, 1},
      {"flips above near the bottom", 400, 300, {10, 260, 80, 20}, false, {}, false, 100, 50, {10, 210, 100, 50}, 2},
      {"equal rooms stay below and shrink", 400, 100, {10, 25, 80, 50}, false, {}, false, 100, 50,
       {10, 75, 100, 21}, 1},
      {"wider than the window keeps the margins", 400, 300, {10, 10, 80, 20}, false, {}, false, 500, 50,
       {4, 30, 392, 50}, 1},
      {"no margin with a negative edge margin", 400, 300, {10, 10, 80, 20}, false, {.EdgeMargin = -1}, false, 500,
       50, {0, 30, 400, 50}, 1},
      {"right to left lines up with the right edge", 400, 300, {200, 10, 80, 20}, false, {}, true, 100, 50,
       {180, 30, 100, 50}, 1},
      {"centred stays centred in right to left", 400, 300, {200, 10, 80, 20}, false, {.Align = 2}, true, 100, 50,
       {190, 30, 100, 50}, 1},
      {"after the anchor", 400, 300, {10, 10, 80, 20}, false, {.Side = 3, .Offset = 2}, false, 100, 50,
       {92, 10, 100, 50}, 3},
      {"after flips before at the right edge", 400, 300, {320, 10, 60, 20}, false, {.Side = 3}, false, 100, 50,
       {220, 10, 100, 50}, 4},
      {"sides 3 and 4 are not mirrored in right to left", 400, 300, {10, 10, 80, 20}, false, {.Side = 3}, true, 100,
       50, {90, 10, 100, 50}, 3},
      {"a point near the right edge opens to its left", 400, 300, {380, 10, 0, 0}, true, {}, false, 100, 50,
       {280, 10, 100, 50}, 1},
      {"a point opens to its right", 400, 300, {100, 10, 0, 0}, true, {}, false, 100, 50, {100, 10, 100, 50}, 1},
      {"as wide as the anchor", 400, 300, {10, 10, 150, 20}, false, {.MatchWidth = true}, false, 100, 50,
       {10, 30, 150, 50}, 1},
  };
  for (const auto& c : kCases) {
    LayerWin w(c.W, c.H);
    layer l;
    if (!c.point) {
      l.anchor = w.At(w.e.root, c.anchor.X, c.anchor.Y, c.anchor.W, c.anchor.H);
    } else {
      l.at = c.anchor;
    }
    l.place = c.place;
    // No case expects side 99, so as long as it can be read from the signal, no report has
    // arrived.
    auto placed = reactive::NewSignal(Placement{.Side = 99});
    l.placed = placed;
    w.e.rtl = c.rtl;
    // This first layout gives the anchor its box; the one after Open places the layer against that
    // box.
    w.Lay();
    w.Open(l, c.cw, c.ch);
    w.Lay();
    layer* live = w.e.layerOf(l.root);
    ASSERT_TRUE(live) << c.name;
    EXPECT_EQ(w.RootRect(l), c.want) << c.name;
    EXPECT_EQ(live->side, c.side) << c.name;
    // The chosen side reaches the layer's signal later, through the post queue.
    EXPECT_EQ(placed.Peek().Side, 99) << c.name;
    w.host.drain();
    // The report is the requested placement with only the side replaced, so the other fields have
    // to come back as they were asked for.
    Placement want = c.place;
    want.Side = c.side;
    EXPECT_EQ(placed.Peek(), want) << c.name;
    w.e.popLayer(l);
  }
}

// A record opened again remembers the side its last opening was placed on, so
// its placement signal hears of the side only when it changes.
TEST(Placement, AReopenedLayerReportsOnlyANewSide) {
  LayerWin w;
  nodeID anchor = w.At(w.e.root, 10, 260, 80, 20);
  w.Lay();
  layer l;
  l.anchor = anchor;
  struct Step {
    float anchorY;
    uint8_t told;  // 99: nothing reported
  };
  // At y 260 the anchor ends at 280 and the layer of height 50 flips above, so side 2 is told. The
  // second opening lands on side 2 again and says nothing. At y 10 there is room below, so 1 is
  // told once and then not again.
  const Step kSteps[] = {{260, 2}, {260, 99}, {10, 1}, {10, 99}};
  for (const Step& s : kSteps) {
    SCOPED_TRACE(::testing::Message() << s.anchorY << " " << int(s.told));
    cstyle st{};
    st.Position = style::PositionMode::Absolute;
    st.Left = testing::Px(10);
    st.Top = testing::Px(s.anchorY);
    st.Width = testing::Px(80);
    st.Height = testing::Px(20);
    w.Restyle(anchor, st);
    w.Lay();
    // Each opening gets a new signal. With one signal for all steps, the value left by the step
    // before could pass for a fresh report.
    auto placed = reactive::NewSignal(Placement{.Side = 99});
    l.placed = placed;
    w.Open(l, 100, 50);
    w.Lay();
    w.host.drain();
    EXPECT_EQ(placed.Peek().Side, s.told);
    w.e.popLayer(l);
  }
}

TEST(Layers, StackOrderKeepsTopmostOnTop) {
  LayerWin w;
  layer toast, menu, tip;
  toast.flags = kLayerTopmost | kLayerFullWindow;
  w.Open(toast, 10, 10);
  w.Open(menu, 10, 10);
  w.Open(tip, 10, 10);
  // The toast was opened first but ends up last in the vector, which is the top of the stack. The
  // two plain layers go in below it and keep their opening order.
  ASSERT_EQ(w.e.layers.size(), 3u);
  EXPECT_EQ(w.e.layers[0].root, menu.root);
  EXPECT_EQ(w.e.layers[1].root, tip.root);
  EXPECT_EQ(w.e.layers[2].root, toast.root);
  EXPECT_TRUE(w.e.restack);
  // Opening again or closing a closed one changes nothing.
  const nodeID r = menu.root;
  w.Open(menu, 10, 10);
  EXPECT_EQ(menu.root, r);
  layer never;
  w.e.popLayer(never);
  EXPECT_EQ(w.e.layers.size(), 3u);
  w.e.popLayer(menu);
  EXPECT_EQ(menu.root, 0u);
  // Closing sets the record's root to 0 at once, but the old node can still be looked up by its id
  // and is marked as retired. That is why the id was saved before the close.
  EXPECT_TRUE(w.e.n(r).flags & kRetired);
  EXPECT_EQ(w.e.layers.size(), 2u);
}

TEST(Layers, ModalFocusMovesInAndReturns) {
  struct Case {
    const char* name;
    // Runs while the dialog is open and changes the element that would get the focus back.
    std::function<void(LayerWin&, nodeID before)> meanwhile;
    bool returns;
  };
  const Case kCases[] = {
      {"focus returns to the element focused before", [](LayerWin&, nodeID) {}, true},
      {"not to one hidden meanwhile", [](LayerWin& w, nodeID b) { w.e.n(b).flags |= kHidden; }, false},
      {"not to one retired meanwhile", [](LayerWin& w, nodeID b) { w.e.retire(b); }, false},
  };
  for (const auto& c : kCases) {
    LayerWin w;
    nodeID before = w.Button(w.e.root, 0, 0, 50, 50);
    w.Lay();
    w.e.setFocus(before, true);
    layer dialog;
    dialog.flags = 0x17;
    std::vector<std::string> log;
    // The log is needed here even though nothing is clicked: it makes the content focusable, and
    // without that the dialog would have no element to move the focus into.
    nodeID inside = w.Open(dialog, 100, 50, &log, "ok");
    EXPECT_EQ(w.e.focused, inside) << c.name;
    EXPECT_TRUE(w.e.focusVisible) << c.name;
    c.meanwhile(w, before);
    w.e.popLayer(dialog);
    // If the earlier element can no longer take the focus, nothing is focused afterwards; no other
    // element is picked in its place.
    EXPECT_EQ(w.e.focused, c.returns ? before : 0u) << c.name;
  }
}

TEST(Layers, OutsidePresses) {
  struct Case {
    const char* name;
    uint32_t flags;
    float x, y;
    bool dismissed, reachesBelow;
  };
  // The anchor covers 10,10 to 90,30 and the layer opens below it, covering 10,30 to 110,80. So
  // 15,35 falls inside the layer, 15,15 on the anchor and 210,210 on the lower button. The first
  // two cases differ in the bit 0x8 alone, and with it the press that dismisses is not passed on.
  const Case kCases[] = {
      {"a press outside a drawn menu closes it and reaches the element", 0x14, 210, 210, true, true},
      {"a press outside a select popup closes it and goes no further", 0x1C, 210, 210, true, false},
      {"a press inside the layer leaves it open", 0x1C, 15, 35, false, false},
      {"a press on the anchor leaves it to the anchor", 0x1C, 15, 15, false, true},
      {"a modal layer swallows presses below", 0x17 & ~0x4, 210, 210, false, false},
  };
  for (const auto& c : kCases) {
    LayerWin w;
    std::vector<std::string> log;
    nodeID anchor = w.Button(w.e.root, 10, 10, 80, 20, &log, "anchor");
    w.Button(w.e.root, 200, 200, 50, 50, &log, "below");
    w.Lay();
    layer l;
    l.flags = c.flags;
    l.anchor = anchor;
    bool dismissed = false;
    // The engine only asks for the dismissal. The layer goes away because this callback pops it; a
    // callback that does nothing leaves it open.
    l.dismiss = [&] {
      dismissed = true;
      w.e.popLayer(l);
    };
    w.Open(l, 100, 50);
    w.Lay();
    w.Send(Down(c.x, c.y));
    w.Send(Up(c.x, c.y));
    EXPECT_EQ(dismissed, c.dismissed) << c.name;
    // Clicks on either button count as reaching below, so in the anchor case the entry in the log
    // is the anchor's own click.
    const bool reached = !log.empty();
    EXPECT_EQ(reached, c.reachesBelow) << c.name;
    if (l.open) w.e.popLayer(l);
  }
}

// The outside-press walk works on the stack as it was when the press came,
// but a layer that a dismissal above has closed meanwhile neither swallows the
// press nor is asked again.
TEST(Layers, OutsidePressSkipsALayerClosedByTheOneAbove) {
  LayerWin w;
  std::vector<std::string> log;
  w.Button(w.e.root, 200, 200, 50, 50, &log, "below");
  w.Lay();
  layer popup, menu;
  popup.flags = 0x1C;
  popup.at = {10, 10, 0, 0};
  menu.flags = 0x14;
  menu.at = {10, 100, 0, 0};
  int popupDismissed = 0;
  // On its own this layer would be asked by the press and would also swallow it, as the 0x1C cases
  // of OutsidePresses show. The counter tells whether it was asked at all.
  popup.dismiss = [&] {
    popupDismissed++;
    w.e.popLayer(popup);
  };
  menu.dismiss = [&] {
    w.e.popLayer(menu);
    w.e.popLayer(popup);
  };
  // The menu is opened second and so lies above the popup; the walk meets it first, and its
  // dismissal closes both.
  w.Open(popup, 50, 50);
  w.Open(menu, 50, 50);
  w.Lay();
  w.Send(Down(210, 210));
  w.Send(Up(210, 210));
  EXPECT_FALSE(menu.open);
  EXPECT_FALSE(popup.open);
  EXPECT_EQ(popupDismissed, 0);
  // The click arrives because the popup was already closed when the walk came to it. Judging it by
  // its flags alone would have stopped the press there.
  EXPECT_EQ(log, std::vector<std::string>{"below click"});
}

// An anchor moved by its pose (a lifted card, a sliding bar) shows 100 below
// its laid-out box: its layer goes below where it shows, not over it, and a
// press where it shows is the anchor's.
TEST(Layers, APosedAnchorCountsWhereItShows) {
  struct Case {
    const char* name;
    float x, y;
    bool dismissed;
  };
  const Case kCases[] = {
      {"a press on the anchor where it shows", 15, 115, false},
      {"a press where the anchor would be without its pose", 15, 15, true},
  };
  for (const auto& c : kCases) {
    LayerWin w;
    cstyle moved{};
    moved.Pose.Y = 100;
    moved.MarkSet(75);
    nodeID anchor = w.At(w.e.root, 10, 10, 80, 20, moved);
    w.e.n(anchor).flags |= kFocusable | kPointerTarget;
    w.e.frame(w.host.now());
    layer l;
    l.flags = kLayerDismissOutside;
    l.anchor = anchor;
    bool dismissed = false;
    // Sets only the flag and leaves the layer open, so the test closes it itself at the end.
    l.dismiss = [&] { dismissed = true; };
    w.Open(l, 100, 50);
    w.e.frame(w.host.now());
    // The anchor is laid out at y 10, shows at 110 and is 20 high, so the layer starts at 130.
    // Without the pose it would start at 30.
    EXPECT_EQ(w.RootRect(l), (std::vector<float>{10, 130, 100, 50})) << c.name;
    w.Send(Down(c.x, c.y));
    w.Send(Up(c.x, c.y));
    EXPECT_EQ(dismissed, c.dismissed) << c.name;
    w.e.popLayer(l);
  }
}

TEST(Layers, EscapeStopsAtAModalLayer) {
  struct Case {
    const char* name;
    uint32_t top;
    std::vector<std::string> want;
    bool inertTop = false;
  };
  const Case kCases[] = {
      {"a dialog over a menu: only the dialog closes", 0x17, {"top"}},
      {"a modal layer without Escape keeps it from the menu below", 0x03, {}},
      {"a passive tooltip takes Escape too", 0x30, {"top"}},
      {"an inert layer leaves Escape to the menu below", 0x14, {"menu"}, true},
  };
  for (const auto& c : kCases) {
    LayerWin w;
    w.Lay();
    std::vector<std::string> log;
    layer menu, top;
    menu.flags = 0x14;
    // The callbacks log without closing anything. Both layers stay in the stack, so a walk that
    // asked more than one of them would leave two entries.
    menu.dismiss = [&] { log.push_back("menu"); };
    top.flags = c.top;
    top.dismiss = [&] { log.push_back("top"); };
    w.Open(menu, 10, 10);
    w.Open(top, 10, 10);
    if (c.inertTop) {
      // Inert is ignored for input and hidden from accessibility; the node
      // itself stays shown.
      w.e.x(top.root).ignore = true;
      w.e.x(top.root).accessHidden = true;
    }
    // With nothing focused, no element's own key handling comes into it and the result depends on
    // the stack alone.
    w.e.setFocus(0);
    w.Send(KeyDown(key::kEscape));
    EXPECT_EQ(log, c.want) << c.name;
  }
}

TEST(Layers, TabOrderPutsAnchoredLayersAfterTheirAnchor) {
  LayerWin w;
  nodeID trigger = w.Button(w.e.root, 0, 0, 50, 20);
  nodeID next = w.Button(w.e.root, 0, 100, 50, 20);
  w.Lay();
  layer menu;
  menu.flags = 0x14;
  menu.anchor = trigger;
  nodeID item = w.Open(menu, 100, 20, nullptr);
  w.e.n(item).flags |= kFocusable;
  // The item was created after both buttons and lives in the layer's own tree, yet it comes
  // between them, because the layer is visited right after its anchor.
  EXPECT_EQ(w.e.focusOrder(), (std::vector<nodeID>{trigger, item, next}));
  // With a dialog open, only its elements count.
  layer dialog;
  dialog.flags = 0x17;
  std::vector<std::string> log;
  nodeID ok = w.Open(dialog, 100, 20, &log, "ok");
  EXPECT_EQ(w.e.focusOrder(), (std::vector<nodeID>{ok}));
  w.e.popLayer(dialog);
  w.e.popLayer(menu);
}

TEST(Layers, LostAnchorAsksOnceForDismissal) {
  LayerWin w;
  nodeID anchor = w.Button(w.e.root, 10, 10, 80, 20);
  w.Lay();
  layer l;
  l.anchor = anchor;
  int asked = 0;
  l.dismiss = [&] { asked++; };
  w.Open(l, 100, 50);
  w.Lay();
  const std::vector<float> placed = w.RootRect(l);
  w.e.n(anchor).flags |= kHidden;
  // Writing the hidden flag directly marks nothing as dirty. The layer's root is marked by hand so
  // that the next layout tries to place it again and finds the anchor gone.
  w.e.mark(l.root, kDirtyLayout);
  w.Lay();
  // A second layout with the anchor still hidden and the first request still queued. It must not
  // queue another one, or the drain would count two.
  w.e.mark(l.root, kDirtyLayout);
  w.Lay();
  EXPECT_EQ(asked, 0);  // posted, not run inside layout
  w.host.drain();
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(w.RootRect(l), placed);  // kept at its last place meanwhile
  w.e.popLayer(l);
}

// The dismissal of a lost anchor runs later; by then the record may have
// closed, or opened again against another anchor, and that opening must stay.
TEST(Layers, LostAnchorDismissalSparesALaterOpening) {
  struct Case {
    const char* name;
    bool close, reopen;
    int asked;
  };
  const Case kCases[] = {
      {"still open", false, false, 1},
      {"closed before it ran", true, false, 0},
      {"opened again against another anchor", true, true, 0},
  };
  for (const auto& c : kCases) {
    LayerWin w;
    nodeID gone = w.Button(w.e.root, 10, 10, 80, 20);
    nodeID next = w.Button(w.e.root, 100, 10, 80, 20);
    w.Lay();
    layer l;
    l.anchor = gone;
    int asked = 0;
    l.dismiss = [&] { asked++; };
    w.Open(l, 100, 50);
    w.Lay();
    w.e.remove(gone);
    w.e.mark(l.root, kDirtyLayout);
    w.Lay();
    if (c.close) w.e.popLayer(l);
    // The request is already in the queue at this point. The record and its callback are the same
    // for both openings, so the queued request has to tell the openings apart itself; calling the
    // callback whenever the record is open would dismiss the new one.
    if (c.reopen) {
      l.anchor = next;
      w.Open(l, 100, 50);
      w.Lay();
    }
    w.host.drain();
    EXPECT_EQ(asked, c.asked) << c.name;
    w.e.popLayer(l);
  }
}

TEST(Layers, NeverPlacedLayerWithALostAnchorWaits) {
  LayerWin w;
  nodeID anchor = w.Button(w.e.root, 10, 10, 80, 20);
  w.Lay();
  // The anchor is hidden before the layer has ever been placed, so there is no last rectangle to
  // keep it at. The live entry waits instead.
  w.e.n(anchor).flags |= kHidden;
  layer l;
  l.anchor = anchor;
  w.Open(l, 100, 50);
  w.Lay();
  EXPECT_TRUE(w.e.layerOf(l.root)->waits);
  w.e.popLayer(l);
}

TEST(Layers, HidingTheDeclaringElementMutesTheLayer) {
  LayerWin w;
  nodeID from = w.At(w.e.root, 0, 0, 100, 100);
  w.Lay();
  layer l;
  l.flags = 0x1C;
  l.from = from;
  // The generation goes with the id, so that another node using the same slot later is not taken
  // for the declaring element.
  l.fromGen = w.e.n(from).gen;
  std::vector<std::string> log;
  nodeID item = w.Open(l, 50, 50, &log, "item");
  w.e.setFocus(item);
  w.e.n(from).flags |= kHidden;
  w.e.syncLayers();
  layer* live = w.e.layerOf(l.root);
  ASSERT_TRUE(live);
  EXPECT_TRUE(live->muted);
  EXPECT_TRUE(live->flags & kLayerPassive);
  EXPECT_TRUE(w.e.n(l.root).flags & kHidden);
  EXPECT_EQ(w.e.focused, 0u);
  w.e.n(from).flags &= ~kHidden;
  w.e.syncLayers();
  live = w.e.layerOf(l.root);
  EXPECT_FALSE(live->muted);
  // Compares the whole value, not one bit: muting added kLayerPassive, and unmuting has to give
  // back exactly the flags the layer was opened with.
  EXPECT_EQ(live->flags, 0x1Cu);
  EXPECT_FALSE(w.e.n(l.root).flags & kHidden);
  w.e.popLayer(l);
}

// Muting takes the focus out of the layer, and the element losing it may open
// another layer from its focus handler while the muting is still under way.
TEST(Layers, MutingSurvivesAFocusHandlerThatOpensALayer) {
  LayerWin w;
  nodeID from = w.At(w.e.root, 0, 0, 100, 100);
  w.Lay();
  layer l, other;
  l.flags = 0x1C;
  l.from = from;
  l.fromGen = w.e.n(from).gen;
  std::vector<std::string> log;
  nodeID item = w.Open(l, 50, 50, &log, "item");
  // Losing the focus during syncLayers pushes a layer, which grows the stack while the sync is
  // still working on it.
  w.e.x(item).onFocus = [&](bool on) {
    if (!on) w.Open(other, 20, 20);
  };
  w.e.setFocus(item);
  w.e.n(from).flags |= kHidden;
  w.e.syncLayers();
  EXPECT_EQ(w.e.focused, 0u);
  EXPECT_TRUE(other.open);
  // Looked up only after the sync. The stack is a vector, so a pointer taken before the handler
  // pushed its layer could be dangling.
  layer* live = w.e.layerOf(l.root);
  ASSERT_TRUE(live);
  EXPECT_TRUE(live->muted);
  EXPECT_TRUE(w.e.n(l.root).flags & kHidden);
  EXPECT_TRUE(w.e.n(l.root).dirty & kDirtyPaint);
  w.e.popLayer(other);
  w.e.popLayer(l);
  EXPECT_TRUE(w.e.layers.empty());
}

// A toolbar keeping hidden items in its overflow: a layer anchored on such an
// item stands against the overflow button instead of being dismissed, and a
// layer declared from it stays unmuted. Only a live, shown, enabled button
// that the toolbar names, for an item it lists, stands in.
struct Overflowing : Widget, overflowHolder {
  nodeID button = 0;
  uint32_t gen = 0;
  std::vector<std::pair<nodeID, uint32_t>> over;
  std::pair<nodeID, uint32_t> overflowButton() override { return {button, gen}; }
  // The id and the generation have to match together; an entry listed under another generation of
  // the same id does not count.
  bool overflowed(nodeID id, uint32_t g) override {
    for (auto [i, k] : over) {
      if (i == id && k == g) return true;
    }
    return false;
  }
};

TEST(Layers, AnOverflowButtonStandsInForAHiddenAnchor) {
  // Says which node gets hidden: the anchor itself or the group that holds it.
  enum Hide { kItem, kGroup };
  struct Case {
    const char* name;
    Hide hide;
    bool listed, staleGen, noButton, buttonDisabled, buttonHidden, noBar;
    bool stands;
  };
  const Case kCases[] = {
      {"a listed item", kItem, true, false, false, false, false, false, true},
      {"an item hidden by the application", kItem, false, false, false, false, false, false, false},
      {"the listed item was another generation", kItem, true, true, false, false, false, false, false},
      {"the toolbar has no button", kItem, true, false, true, false, false, false, false},
      {"a disabled button", kItem, true, false, false, true, false, false, false},
      {"a hidden button", kItem, true, false, false, false, true, false, false},
      {"no toolbar around", kItem, true, false, false, false, false, true, false},
      {"the first hidden ancestor is the one listed", kGroup, true, false, false, false, false, false, true},
  };
  for (const Case& c : kCases) {
    LayerWin w;
    const nodeID bar = w.At(w.e.root, 0, 0, 300, 30);
    const nodeID group = w.At(bar, 0, 0, 100, 30);
    const nodeID item = w.Button(group, 10, 0, 40, 20);
    const nodeID button = w.Button(bar, 200, 0, 40, 20);
    auto holder = std::make_shared<Overflowing>();
    if (!c.noBar) w.e.x(bar).widget = holder;
    // The comma operator puts both assignments under the if. Without a button the holder keeps its
    // initial 0, which it then reports as its button.
    if (!c.noButton) holder->button = button, holder->gen = w.e.n(button).gen;
    const nodeID hidden = c.hide == kItem ? item : group;
    // The list gets the node that is itself hidden. For kGroup that is the parent of the anchor,
    // so looking up the item has to climb to its first hidden ancestor to find a listed node.
    if (c.listed) holder->over.push_back({hidden, w.e.n(hidden).gen + (c.staleGen ? 1 : 0)});
    if (c.buttonDisabled) w.e.n(button).flags |= kSelfDisabled;
    if (c.buttonHidden) w.e.n(button).flags |= kHidden;
    w.Lay();
    layer anchored, declared;
    anchored.anchor = item;
    int asked = 0;
    anchored.dismiss = [&] { asked++; };
    w.Open(anchored, 60, 40);
    declared.from = item;
    declared.fromGen = w.e.n(item).gen;
    w.Open(declared, 20, 20);
    w.Lay();
    w.e.n(hidden).flags |= kHidden;
    w.e.syncLayers();
    w.e.mark(anchored.root, kDirtyLayout);
    w.Lay();
    w.host.drain();
    EXPECT_EQ(w.e.overflowOf(item), c.stands ? button : 0u) << c.name;
    EXPECT_EQ(asked, c.stands ? 0 : 1) << c.name;
    EXPECT_EQ(w.e.layerOf(declared.root)->muted, !c.stands) << c.name;
    if (c.stands) {
      // The layer now stands at the button's x of 200 and no longer at the item's 10.
      EXPECT_FLOAT_EQ(w.e.layerOf(anchored.root)->at.X, w.e.absRect(button).X) << c.name;
    }
    w.e.popLayer(declared);
    w.e.popLayer(anchored);
  }
}

TEST(Layers, ExpandsFollowsItsConditionWhileTheElementLives) {
  LayerWin w;
  auto open = reactive::NewSignal<bool>(false);
  nodeID trigger = 0;
  w.e.mount([&] {
    Element el = Box();
    trigger = el.id;
    expands(el, [open] { return open.Get(); });
  });
  auto expanded = [&] { return (w.e.x(trigger).states & platform::StateExpanded) != 0; };
  EXPECT_FALSE(expanded());
  // Cleared so that a later true can only come from the signal change and not from mounting.
  w.e.accessDirty = false;
  open.Set(true);
  EXPECT_TRUE(expanded());
  EXPECT_TRUE(w.e.accessDirty) << "assistive technology hears of it";
  open.Set(false);
  EXPECT_FALSE(expanded());
  const uint32_t gen = w.e.n(trigger).gen;
  w.e.remove(trigger);
  open.Set(true);  // a retired element is left alone
  // The slot may be gone, taken by a new generation or without its extra data after the removal.
  // The state is read only if it still belongs to the removed element.
  if (trigger < w.e.nodes.size() && w.e.nodes[trigger].gen == gen && w.e.ext[trigger]) {
    EXPECT_FALSE(expanded());
  }
}

// A layer made modal by an element inside it: modal exactly while that
// element is shown, focus moving into it when it shows.
TEST(Layers, AModalElementMakesItsLayerModalWhileShown) {
  struct Step {
    const char* what;
    bool hide;
    bool modal, focusInside, pressBelowReaches;
  };
  const Step kSteps[] = {
      {"shown at open: modal, focus moved in", false, true, true, false},
      {"hidden: no longer modal", true, false, true, true},
      {"shown again: modal", false, true, true, false},
  };
  LayerWin w;
  std::vector<std::string> log;
  const nodeID below = w.Button(w.e.root, 300, 200, 50, 50, &log, "below");
  w.Lay();
  layer l;
  nodeID el = 0, inner = 0;
  w.e.pushLayer(l, [&](Element root) {
    el = w.Box(root.id, testing::Sized(100, 60));
    inner = w.Button(el, 0, 0, 20, 20);
  });
  // The modal element is set directly on the live entry; the syncLayers call that follows turns it
  // into the modal flag and moves the focus.
  w.e.layerOf(l.root)->modal = el;
  w.e.layerOf(l.root)->modalGen = w.e.n(el).gen;
  w.e.syncLayers();
  w.Lay();
  for (const Step& s : kSteps) {
    if (s.hide) {
      w.e.n(el).flags |= kHidden;
    } else {
      w.e.n(el).flags &= ~kHidden;
    }
    w.e.syncLayers();
    w.Lay();
    log.clear();
    EXPECT_EQ((w.e.layerOf(l.root)->flags & kLayerModal) != 0, s.modal) << s.what;
    EXPECT_EQ(w.e.within(w.e.focused, l.root), s.focusInside) << s.what;
    if (!s.hide) {
      EXPECT_EQ(w.e.focused, inner) << s.what;
    }
    w.Send(Down(310, 210));
    w.Send(Up(310, 210));
    EXPECT_EQ(!log.empty(), s.pressBelowReaches) << s.what;
    // A press that reaches below takes focus there, so showing again must
    // bring it back in.
    EXPECT_EQ(w.e.focused == below, s.pressBelowReaches) << s.what;
  }
  w.e.popLayer(l);
}

TEST(Layers, ShowLayerFollowsItsCondition) {
  LayerWin w;
  auto open = reactive::NewSignal<bool>(false);
  layer l;
  w.e.mount([&] {
    Context* c = currentContext();
    ShowLayer(*c, [open] { return open.Get(); }, l, [](Element) {});
  });
  EXPECT_FALSE(l.open);
  open.Set(true);
  EXPECT_TRUE(l.open);
  // The layer was declared in the context of the mounted root, so the root is its declaring
  // element.
  EXPECT_EQ(l.from, w.e.root);
  open.Set(false);
  EXPECT_FALSE(l.open);
  EXPECT_TRUE(w.e.layers.empty());
}

// The element that gets focus back may open the closing layer again from its
// focus handler: the new opening keeps its tree, and closes like any other.
TEST(Layers, ReopenedByTheFocusReturnItStaysClosable) {
  LayerWin w;
  nodeID before = w.Button(w.e.root, 0, 0, 50, 50);
  w.Lay();
  w.e.setFocus(before, true);
  layer l;
  l.flags = 0x17;
  bool reopen = false;
  w.e.x(before).onFocus = [&](bool on) {
    if (!on || !reopen) return;
    // Cleared before opening, so the handler reopens only once. Otherwise the second popLayer,
    // which also gives the focus back to this element, would open the layer again.
    reopen = false;
    w.Open(l, 100, 50);
  };
  w.Open(l, 100, 50);
  reopen = true;
  w.e.popLayer(l);
  ASSERT_TRUE(l.open);
  ASSERT_EQ(w.e.layers.size(), 1u);
  // The reopening happens while the first popLayer is still running. The record must hold the new
  // tree's root afterwards and not have it reset by the rest of that close.
  EXPECT_EQ(l.root, w.e.layers[0].root);
  EXPECT_NE(l.root, 0u);
  w.e.popLayer(l);
  EXPECT_FALSE(l.open);
  EXPECT_TRUE(w.e.layers.empty());
}

}  // namespace
}  // namespace vesk::ui
