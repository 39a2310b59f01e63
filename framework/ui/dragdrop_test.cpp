// Drag and drop as a state machine on a real engine with the headless host:
// (events, virtual time) → (state, callbacks in order, scroll offsets), the
// source removed during a drag, the hand-over without a system drag, and the
// preview's bounds.
#include "framework/ui/dragdrop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "framework/ui/input_testing.h"
#include "framework/ui/paint_testing.h"

namespace vesk::ui {
namespace {

using namespace std::chrono_literals;
namespace ek = platform::event_kind;
using Log = std::vector<std::string>;

std::string P(float x, float y) { return std::to_string(int(x)) + "," + std::to_string(int(y)); }

struct shown : dragValue, dragShower {
  Log* log;
  explicit shown(Log* l) : log(l) {}
  void dragEnd() override { log->push_back("shown end"); }
  void dragMove(float x, float y) override { log->push_back("shown " + P(x, y)); }
  void dragPaint(Painter&) override {}
};

// A card (20, 20, 100 × 60) with a button inside at (30, 30, 20 × 20); a drop
// target at (200, 20, 100 × 60).
struct DragWin : testing::InputWin {
  Log log;
  nodeID card = 0, button = 0, target = 0;
  dragSource* src = nullptr;
  DragWin() : InputWin(400, 300) {
    cstyle filled{};
    filled.Background.R = 90, filled.Background.A = 255, filled.Background.set = true;
    card = At(e.root, 20, 20, 100, 60, filled);
    button = Button(card, 10, 10, 20, 20, &log, "button");
    e.x(button).onPress = [this](bool on) {
      if (!on) log.push_back("button up");
    };
    target = At(e.root, 200, 20, 100, 60);
    src = dragSourceOf(Element(&e, card));
    src->valueFn = [this]() -> std::shared_ptr<dragValue> { return std::make_shared<shown>(&log); };
    src->dragging = [this](bool on) { log.push_back(on ? "dragging on" : "dragging off"); };
    src->missed = [this](transfer::Point p) { log.push_back("missed " + P(float(p.X), float(p.Y))); };
    dropRecord& r = dropsOf(e).targets[target];
    r.gen = e.n(target).gen;
    valueTaker t;
    t.takes = [](const std::shared_ptr<dragValue>& v) { return dynamic_cast<shown*>(v.get()) != nullptr; };
    t.over = [this](const std::shared_ptr<dragValue>&, bool in) { log.push_back(in ? "over in" : "over out"); };
    t.move = [this](const std::shared_ptr<dragValue>&, transfer::Point p) {
      log.push_back("move " + P(float(p.X), float(p.Y)));
    };
    t.drop = [this](const std::shared_ptr<dragValue>&, transfer::Point p) {
      log.push_back("drop " + P(float(p.X), float(p.Y)));
    };
    r.values.push_back(t);
    Frame();
  }
  void Frame() {
    host.advance(16ms);
    e.frame(host.now());
  }
  int State() { return draggerOf(e)->state(); }
};

struct Step {
  char kind;  // d down, m move, u up, e Escape, f frame, x the target disabled
  float x = 0, y = 0;
  int button = 0;
};

TEST(DragDrop, StateMachine) {
  struct Case {
    const char* name;
    std::vector<Step> steps;
    int state;
    Log log;
  };
  const Case kCases[] = {
      {"a move of 3.9 px does not start a drag; the press clicks",
       {{'d', 40, 40}, {'m', 43.9f, 40}, {'u', 43.9f, 40}},
       0,
       {"button up", "button click"}},
      {"a move of 4 px starts it and cancels the press",
       {{'d', 40, 40}, {'m', 44, 40}},
       2,
       {"button up", "dragging on", "shown 44,40"}},
      {"released over nothing: a miss after the end",
       {{'d', 40, 40}, {'m', 44, 40}, {'u', 60, 150}},
       0,
       {"button up", "dragging on", "shown 44,40", "shown 60,150", "shown end", "dragging off", "missed 60,150"}},
      {"entered, moved over and dropped on the target",
       {{'d', 40, 40}, {'m', 44, 40}, {'m', 250, 50}, {'f'}, {'m', 260, 50}, {'u', 260, 50}},
       0,
       {"button up", "dragging on", "shown 44,40", "over in", "move 250,50", "shown 250,50", "move 260,50",
        "shown 260,50", "shown end", "over out", "dragging off", "drop 260,50"}},
      {"left again: told out, and a miss",
       {{'d', 40, 40}, {'m', 44, 40}, {'m', 250, 50}, {'m', 150, 200}, {'u', 150, 200}},
       0,
       {"button up", "dragging on", "shown 44,40", "over in", "move 250,50", "shown 250,50", "over out",
        "shown 150,200", "shown end", "dragging off", "missed 150,200"}},
      {"Escape ends it with no drop and no click",
       {{'d', 40, 40}, {'m', 44, 40}, {'m', 250, 50}, {'e'}, {'u', 250, 50}},
       0,
       {"button up", "dragging on", "shown 44,40", "over in", "move 250,50", "shown 250,50", "shown end",
        "over out", "dragging off"}},
      {"the right button never starts one", {{'d', 40, 40, 1}, {'m', 80, 40}, {'u', 80, 40, 1}}, 0, {}},
      {"a target disabled under the drag hears it leave and takes no drop",
       {{'d', 40, 40}, {'m', 44, 40}, {'m', 250, 50}, {'x'}, {'u', 250, 50}},
       0,
       {"button up", "dragging on", "shown 44,40", "over in", "move 250,50", "shown 250,50", "shown end", "over out",
        "dragging off", "missed 250,50"}},
  };
  for (const auto& c : kCases) {
    DragWin w;
    for (const Step& s : c.steps) {
      switch (s.kind) {
        case 'd':
          w.e.event(testing::Down(s.x, s.y, s.button));
          break;
        case 'm':
          w.e.event(testing::Ev(ek::kPointerMove, s.x, s.y));
          break;
        case 'u':
          w.e.event(testing::Up(s.x, s.y, s.button));
          break;
        case 'e':
          w.e.event(testing::KeyDown(platform::key::kEscape));
          break;
        case 'f':
          w.Frame();
          break;
        case 'x':
          w.e.n(w.target).flags |= kSelfDisabled;
          break;
      }
    }
    EXPECT_EQ(w.State(), c.state) << c.name;
    EXPECT_EQ(w.log, c.log) << c.name;
  }
}

TEST(DragDrop, ASourceRemovedDuringTheDragIsKeptUntilTheEnd) {
  DragWin w;
  w.e.event(testing::Down(40, 40));
  w.e.event(testing::Ev(ek::kPointerMove, 60, 60));
  const uint32_t gen = w.e.n(w.card).gen;
  w.e.remove(w.card);
  EXPECT_TRUE(w.e.alive(w.card, gen)) << "kept alive";
  EXPECT_EQ(w.e.n(w.card).parent, 0u) << "but detached";
  w.Frame();
  bool painted = false;
  for (const scene::Op& op : w.e.prev.Ops) {
    painted = painted || (op.Rect.X == 40 && op.Rect.Y == 40 && op.Rect.W == 100 && op.Color.R == 90);
  }
  EXPECT_TRUE(painted) << "the copy is painted at the grab offset under the pointer";
  w.e.event(testing::Up(60, 60));
  EXPECT_FALSE(w.e.alive(w.card, gen)) << "retired at the end";
  EXPECT_EQ(w.State(), 0);
}

// The pressed button removed before the drag starts leaves a press that only
// its release would end; the drag takes that release, so the drag's start ends
// the press: after the drop the pointer hovers again without another click.
TEST(DragDrop, ADragStartedAfterThePressedNodeWentEndsThePress) {
  DragWin w;
  const nodeID other = w.Button(w.e.root, 200, 150, 40, 40);
  w.Frame();
  w.e.event(testing::Down(40, 40));
  w.e.remove(w.button);
  w.e.event(testing::Ev(ek::kPointerMove, 44, 40));
  ASSERT_EQ(w.State(), 2);
  w.e.event(testing::Up(60, 120));
  ASSERT_EQ(w.State(), 0);
  w.e.event(testing::Ev(ek::kPointerMove, 210, 160));
  w.Frame();
  EXPECT_EQ(w.e.hovered, other);
}

// A target removed after the frame looked for the drag's target, and a new one
// made in its place with the freed id, is a target the drag has not entered:
// it hears the drag come in before it hears it move.
TEST(DragDrop, ANewTargetWithTheIdOfAGoneOneHearsTheDragComeIn) {
  DragWin w;
  w.e.event(testing::Down(40, 40));
  w.e.event(testing::Ev(ek::kPointerMove, 44, 40));
  w.e.event(testing::Ev(ek::kPointerMove, 250, 50));
  const nodeID old = w.target;
  bool removing = true;
  w.e.framed.push_back([&] {
    if (std::exchange(removing, false)) w.e.remove(old);
  });
  w.Frame();
  const nodeID again = w.At(w.e.root, 200, 20, 100, 60);
  ASSERT_EQ(again, old) << "the freed id is reused";
  dropRecord& r = dropsOf(w.e).targets[again];
  r = dropRecord{};
  r.gen = w.e.n(again).gen;
  valueTaker t;
  t.takes = [](const std::shared_ptr<dragValue>& v) { return v != nullptr; };
  t.over = [&w](const std::shared_ptr<dragValue>&, bool in) { w.log.push_back(in ? "again in" : "again out"); };
  t.move = [&w](const std::shared_ptr<dragValue>&, transfer::Point p) {
    w.log.push_back("again move " + P(float(p.X), float(p.Y)));
  };
  r.values.push_back(t);
  w.log.clear();
  w.Frame();  // lays the new target out and looks for the target again
  w.e.event(testing::Ev(ek::kPointerMove, 255, 50));
  EXPECT_EQ(w.log, (Log{"again in", "again move 250,50", "again move 255,50", "shown 255,50"}));
}

// Moves short of the threshold are the press's own and may take hovered nodes
// out of hover; a drag that then takes the press over hands hover back to the
// pointer once it ends, entering the node it finds under the pointer again.
TEST(DragDrop, HoverAfterADragEntersWhatThePressLeft) {
  DragWin w;
  Log hover;
  const nodeID icon = w.At(w.button, 10, 0, 10, 20);
  w.e.n(icon).flags |= kHoverTracked;
  w.e.x(icon).onHover = [&hover](bool in) { hover.push_back(in ? "in" : "out"); };
  w.Frame();
  w.e.event(testing::Ev(ek::kPointerMove, 48, 40));
  ASSERT_EQ(w.e.hovered, icon);
  w.e.event(testing::Down(48, 40));
  w.e.event(testing::Ev(ek::kPointerMove, 51, 40));  // out of the icon, short of a drag
  w.e.event(testing::Ev(ek::kPointerMove, 60, 40));
  ASSERT_EQ(w.State(), 2);
  w.e.event(testing::Ev(ek::kPointerMove, 48, 40));
  w.e.event(testing::Up(48, 40));
  ASSERT_EQ(w.State(), 0);
  EXPECT_EQ(w.e.hovered, icon);
  EXPECT_TRUE(w.e.n(icon).state & kHovered);
  EXPECT_EQ(hover, (Log{"in", "out", "in"}));
}

TEST(DragDrop, AHandOverWithoutASystemDragFails) {
  DragWin w;
  std::string err;
  w.src->data = [] { return transfer::TextData("payload"); };
  w.src->options.Done = [&](const transfer::Result& r) { err = r.Err ? r.Err->Message() : "none"; };
  w.e.event(testing::Down(40, 40));
  w.e.event(testing::Ev(ek::kPointerMove, 50, 40));
  EXPECT_EQ(err, "ui: the window drags no data");
  EXPECT_EQ(w.State(), 0) << "the drag ended";
  EXPECT_EQ(w.log, (Log{"button up", "dragging on", "shown end", "dragging off"}));
}

// A column 200 × 100 at the window's corner that scrolls what it holds.
cstyle ScrollingColumn() {
  cstyle col{};
  col.Position = style::PositionMode::Absolute;
  col.Width = testing::Px(200);
  col.Height = testing::Px(100);
  col.Overflow = style::OverflowMode(3);
  col.MarkSet(52);
  return col;
}

// A drag held in the lower edge zone of a scrolling column: 0.5 px a step per
// px of depth, at most 32 px, every 16 ms, until the end of the content.
TEST(DragDrop, EdgeScrollOfAScroller) {
  testing::InputWin w(300, 300);
  const nodeID list = w.Box(w.e.root, ScrollingColumn());
  nodeID first = 0;
  for (int i = 0; i < 10; i++) {
    const nodeID row = w.Box(list, testing::Sized(200, 30));
    if (!first) first = row;
  }
  Log log;
  dragSourceOf(Element(&w.e, first))->value = std::make_shared<shown>(&log);
  w.e.frame(w.host.now());
  w.e.event(testing::Down(10, 10));
  w.e.event(testing::Ev(ek::kPointerMove, 10, 88));  // 20 px into the 32 px zone
  std::vector<float> offsets{w.e.x(list).scrollY};
  for (int i = 0; i < 3; i++) {
    w.host.advance(16ms);
    w.host.fireDue();
    offsets.push_back(w.e.x(list).scrollY);
  }
  EXPECT_EQ(offsets, (std::vector<float>{10, 20, 30, 40}));
  w.e.event(testing::Ev(ek::kPointerMove, 10, 99));
  for (int i = 0; i < 40; i++) {
    w.host.advance(16ms);
    w.host.fireDue();
  }
  EXPECT_EQ(w.e.x(list).scrollY, 200) << "stops at the end of the content";
  EXPECT_EQ(w.host.liveWakeUps(), 0u) << "no step left once nothing moves";
}

// An edge-scroll step runs from a timer; a target it brings under the pointer
// may close the window when the drag comes in. The step still tells that
// target the move it was making, and the drag ends once the step is over.
TEST(DragDrop, AWindowClosedByATargetAnEdgeStepEnteredClosesAfterTheStep) {
  testing::InputWin w(300, 300);
  const nodeID list = w.Box(w.e.root, ScrollingColumn());
  std::vector<nodeID> rows;
  for (int i = 0; i < 10; i++) rows.push_back(w.Box(list, testing::Sized(200, 30)));
  Log log;
  dragSourceOf(Element(&w.e, rows[0]))->value = std::make_shared<shown>(&log);
  // Row 4 starts 120 down: the pointer 88 down reaches it once 40 are scrolled.
  dropRecord& r = dropsOf(w.e).targets[rows[4]];
  r.gen = w.e.n(rows[4]).gen;
  valueTaker t;
  t.takes = [](const std::shared_ptr<dragValue>& v) { return v != nullptr; };
  t.over = [&](const std::shared_ptr<dragValue>&, bool in) {
    log.push_back(in ? "over in" : "over out");
    if (in) w.e.close();
  };
  t.move = [&](const std::shared_ptr<dragValue>&, transfer::Point p) {
    log.push_back("move " + P(float(p.X), float(p.Y)));
  };
  r.values.push_back(t);
  w.e.frame(w.host.now());
  w.e.event(testing::Down(10, 10));
  w.e.event(testing::Ev(ek::kPointerMove, 10, 88));
  log.clear();
  for (int i = 0; i < 5 && !w.e.closed; i++) {
    w.host.advance(16ms);
    w.host.fireDue();
  }
  EXPECT_TRUE(w.e.closed);
  EXPECT_EQ(log, (Log{"over in", "move 10,88", "shown end", "over out"}));
  EXPECT_EQ(w.host.liveWakeUps(), 0u);
}

TEST(DragDrop, PreviewBounds) {
  struct Case {
    const char* name;
    float x, y, w, h, scale;
    float px, py;
    int pw, ph, hotX, hotY;
    bool lastClear;
  };
  const Case kCases[] = {
      {"a small box", 10, 10, 40, 20, 1, 15, 12, 40, 20, 5, 2, false},
      {"larger than 512 px: cropped from the top left", 1, 1, 700, 30, 1, 690, 5, 512, 30, 511, 4, false},
      {"partly off the window: outside samples stay clear", 580, 150, 50, 80, 1, 570, 140, 50, 80, 0, 0, true},
      {"at a surface scale of 2", 10, 10, 40, 20, 2, 30, 20, 40, 20, 20, 10, false},
  };
  for (const auto& c : kCases) {
    testing::InputWin w(600, 200);
    w.e.scale = c.scale;
    cstyle fill{};
    fill.Background.R = 200, fill.Background.A = 255, fill.Background.set = true;
    const nodeID n = w.At(w.e.root, c.x, c.y, c.w, c.h, fill);
    w.e.frame(w.host.now());
    const previewImage img = preview(w.e, n, c.px, c.py);
    EXPECT_EQ(img.w, c.pw) << c.name;
    EXPECT_EQ(img.h, c.ph) << c.name;
    EXPECT_EQ(img.hotX, c.hotX) << c.name;
    EXPECT_EQ(img.hotY, c.hotY) << c.name;
    ASSERT_EQ(img.pix.size(), size_t(c.pw) * c.ph * 4) << c.name;
    EXPECT_EQ(img.pix[0], 200) << c.name << ": red first";
    const size_t last = (size_t(c.ph - 1) * c.pw + (c.pw - 1)) * 4;
    EXPECT_EQ(img.pix[last + 3] == 0, c.lastClear) << c.name;
  }
  testing::InputWin w;
  EXPECT_EQ(preview(w.e, w.At(w.e.root, 0, 0, 0, 10), 0, 0).w, 0) << "an empty box";
}

// A virtual list of 100,000 rows of 20 px scrolled through its scroll
// handler: the drag's edge scroll stops at both ends and leaves no step behind.
TEST(DragDrop, EdgeScrollOfAVirtualListStopsAtBothEnds) {
  struct rows : virtualLayout {
    double off = 0;
    const double content = 100000.0 * 20, view = 100;
    void layout(bool) override {}
    std::pair<float, float> contentSize() override { return {200, float(content)}; }
    std::tuple<double, double, double> bar() override { return {off, content, view}; }
  };
  testing::InputWin w(300, 300);
  const nodeID list = w.At(w.e.root, 0, 0, 200, 100);
  auto v = std::make_shared<rows>();
  v->off = v->content - v->view - 20;
  w.e.x(list).virt = v;
  w.e.x(list).onScroll = [v](float, float dy) {
    const double next = std::clamp(v->off + dy, 0.0, v->content - v->view);
    const bool moved = next != v->off;
    v->off = next;
    return moved;
  };
  const nodeID row = w.At(list, 0, 0, 200, 20);
  Log log;
  dragSourceOf(Element(&w.e, row))->value = std::make_shared<shown>(&log);
  w.e.frame(w.host.now());
  w.e.event(testing::Down(10, 10));
  w.e.event(testing::Ev(ek::kPointerMove, 10, 95));  // 27 px into the zone: 13.5 a step
  std::vector<double> offs{v->content - v->view - v->off};
  for (int i = 0; i < 5; i++) {
    w.host.advance(16ms);
    w.host.fireDue();
    offs.push_back(v->content - v->view - v->off);
  }
  EXPECT_EQ(offs, (std::vector<double>{6.5, 0, 0, 0, 0, 0})) << "distance left to the end";
  EXPECT_EQ(w.host.liveWakeUps(), 0u) << "no step at the end";
  v->off = 10;
  w.e.event(testing::Ev(ek::kPointerMove, 10, 2));  // 30 px into the top zone: -15 a step
  for (int i = 0; i < 5; i++) {
    w.host.advance(16ms);
    w.host.fireDue();
  }
  EXPECT_EQ(v->off, 0);
  EXPECT_EQ(w.host.liveWakeUps(), 0u) << "no step at the start";
  w.e.event(testing::Up(10, 2));
  EXPECT_EQ(draggerOf(w.e)->state(), 0);
}

// The copy under the pointer sits at another fraction of a pixel than the card
// and is painted in the same frame: a blurred or translucent card must keep its
// own picture where it stands.
TEST(DragDrop, TheCopyLeavesTheCardsLayerAlone) {
  struct Case {
    const char* name;
    float blur, opacity;
  };
  const Case kCases[] = {{"plain", 0, 1}, {"blurred", 2, 1}, {"translucent group", 0, 0.5f}};
  for (const Case& c : kCases) {
    auto restyle = [&](DragWin& w) {
      cstyle s = w.e.styles.get(w.e.n(w.card).style);
      s.Blur = c.blur;
      if (c.opacity < 1) s.Opacity = {c.opacity, true};
      w.e.setStyle(w.card, w.St(s));
      // The button overlaps the card's own background, so a group needs a layer.
      cstyle b = w.e.styles.get(w.e.n(w.button).style);
      b.Background.G = 200, b.Background.A = 255, b.Background.set = true;
      w.e.setStyle(w.button, w.St(b));
      w.Frame();
    };
    DragWin still;
    restyle(still);
    const auto want = testing::DrawScene(still.e.prev);
    DragWin w;
    restyle(w);
    w.e.event(testing::Down(40, 40));
    w.e.event(testing::Ev(ek::kPointerMove, 150.3f, 150.6f));
    w.Frame();
    w.Frame();
    ASSERT_EQ(w.State(), 2) << c.name;
    const auto got = testing::DrawScene(w.e.prev);
    // The top-left part of the card and its blur, away from the copy.
    int worst = 0;
    for (int y = 10; y < 60; y++) {
      for (int x = 10; x < 60; x++) {
        for (int k = 0; k < 4; k++) {
          const size_t i = (static_cast<size_t>(y) * got.w + x) * 4 + k;
          worst = std::max(worst, std::abs(int(got.pix[i]) - int(want.pix[i])));
        }
      }
    }
    EXPECT_LE(worst, 2) << c.name;
    w.e.event(testing::Up(150, 150));
  }
}

}  // namespace
}  // namespace vesk::ui
