#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "framework/internal/reactive/signal.h"
#include "framework/style/options.h"
#include "framework/ui/control.h"
#include "framework/ui/element.h"
#include "framework/ui/layout_testing.h"
#include "framework/ui/motion_engine.h"
#include "framework/ui/motion_fade.h"
#include "framework/ui/motion_testing.h"

namespace vesk::ui {
namespace {

using std::chrono::milliseconds;
using testing::Window;
namespace s = style;

Transition Tween(int ms) {
  Transition t;
  t.Animation = Animation{.Duration = milliseconds(ms), .Ease = Linear};
  return t;
}

Transition Moves(int ms) {
  Transition t = Tween(ms);
  t.Position = true;
  return t;
}

float ShownDy(Window& w, Element el) {
  const motionState* r = motionIf(*w.e, el.id);
  return r ? r->dy : 0;
}

// The vertical translation the node is painted with.
float PaintedDy(Window& w, Element el) {
  const scene::Rect b = w.e->absRect(el.id);
  auto [m, ok] = w.e->matrixOf(el.id, b.X, b.Y, b.W, b.H);
  return ok && m.Set ? m.Y : 0;
}

// Items inserted above a row push it down; it is laid out at its new place at
// once and drawn where it was, gliding down. A second insertion during the
// glide adds its offset to the running one, so the row never jumps.
TEST(LayoutMove, InsertedItemsAboveMakeARowGlideWithoutJumps) {
  auto first = reactive::NewSignal(false), second = reactive::NewSignal(false);
  Element row;
  Window w([&] {
    Column().Children([&] {
      Show(first, [&] { Box().Style({s::Height(48), s::Width(10)}); });
      Show(second, [&] { Box().Style({s::Height(48), s::Width(10)}); });
      row = Box().Style({s::Height(20), s::Width(10), Animate(Moves(200))});
    });
  });
  EXPECT_FALSE(w.Moving(row)) << "the first layout places without moving";
  w.Handle([&] { first.Set(true); });
  w.Frame();
  EXPECT_FLOAT_EQ(w.e->n(row.id).y, 48) << "layout is final at once";
  EXPECT_FLOAT_EQ(ShownDy(w, row), -48);
  EXPECT_FLOAT_EQ(PaintedDy(w, row), -48) << "drawn at its old place";
  w.Step(100);
  EXPECT_NEAR(ShownDy(w, row), -24, 0.01);
  w.Handle([&] { second.Set(true); });
  w.Frame();
  EXPECT_FLOAT_EQ(w.e->n(row.id).y, 96);
  EXPECT_NEAR(ShownDy(w, row), -72, 0.01) << "still drawn at y 24";
  w.Step(100);
  EXPECT_NEAR(ShownDy(w, row), -36, 0.01) << "the tween starts again from where the row was shown";
  w.Step(100);
  EXPECT_FLOAT_EQ(ShownDy(w, row), 0);
  EXPECT_FALSE(w.Moving(row));
  EXPECT_EQ(motionIf(*w.e, row.id)->tracks[kSlotMove], nullptr);
  EXPECT_FLOAT_EQ(PaintedDy(w, row), 0);
}

// What keeps a layout move from gliding.
TEST(LayoutMove, WhatJumps) {
  struct Case {
    const char* name;
    Transition t;
    std::function<void(Window&)> before;
    bool glides;
  };
  Transition colours = Tween(200);
  colours.Colors = true;
  const Case kCases[] = {
      {"a transition with Position glides", Moves(200), nullptr, true},
      {"a transition without Position jumps", colours, nullptr, false},
      {"under reduced motion it jumps", Moves(200), [](Window& w) { w.e->reduceMotion = true; }, false},
      {"while the window is resized it jumps", Moves(200), [](Window& w) { w.e->width += 40; }, false},
  };
  for (const auto& c : kCases) {
    auto on = reactive::NewSignal(false);
    Element row;
    Window w([&] {
      Column().Children([&] {
        Show(on, [&] { Box().Style({s::Height(30), s::Width(10)}); });
        row = Box().Style({s::Height(20), s::Width(10), Animate(c.t)});
      });
    });
    if (c.before) c.before(w);
    w.Handle([&] { on.Set(true); });
    w.Frame();
    EXPECT_FLOAT_EQ(w.e->n(row.id).y, 30) << c.name;
    EXPECT_FLOAT_EQ(ShownDy(w, row), c.glides ? -30 : 0) << c.name;
    EXPECT_EQ(w.Moving(row), c.glides) << c.name;
  }
}

// A running glide that reduced motion then cuts: the next move lands at once.
TEST(LayoutMove, ReducedMotionEndsARunningGlide) {
  Element row;
  Window w([&] { row = Box().Style({s::Height(10), s::Width(10), Animate(Moves(200))}); });
  w.Handle([&] { slide(*w.e, row.id, Moves(200).Animation, 0, -40); });
  w.Step(50);
  ASSERT_NEAR(ShownDy(w, row), -30, 0.01);
  w.e->reduceMotion = true;
  w.Handle([&] { slide(*w.e, row.id, Moves(200).Animation, 0, 10); });
  EXPECT_FLOAT_EQ(ShownDy(w, row), 0);
  EXPECT_EQ(motionIf(*w.e, row.id)->tracks[kSlotMove], nullptr);
}

// A move that comes when the running one has just run out (its time is up,
// though no frame has yet seen it land) still glides from where the node is
// drawn, as a tween or as a spring.
TEST(LayoutMove, AMoveAsTheLastOneLandsStillGlides) {
  struct Case {
    const char* name;
    Animation a;
  };
  const Case kCases[] = {
      {"tween", Moves(200).Animation},
      {"spring", Animation{}},
  };
  for (const auto& c : kCases) {
    Element row;
    Window w([&] { row = Box().Style({s::Height(10), s::Width(10), Animate(Moves(200))}); });
    w.Handle([&] { slide(*w.e, row.id, c.a, 0, -40); });
    w.Step(150);
    ASSERT_TRUE(w.Moving(row)) << c.name;
    w.host.advance(std::chrono::seconds(2));
    w.Handle([&] { slide(*w.e, row.id, c.a, 0, -30); });
    EXPECT_FLOAT_EQ(ShownDy(w, row), -30) << c.name;
    w.Step(16);
    EXPECT_TRUE(w.Moving(row)) << c.name;
    EXPECT_LT(ShownDy(w, row), -1) << c.name << ": the new move glides instead of jumping";
  }
}

// A column whose height animates lays its children out again every frame; a
// child pinned to its bottom moves with it and must not start its own glide.
TEST(LayoutMove, ChildrenOfAGrowingContainerDoNotGlide) {
  Element box, child;
  Transition grows = Moves(200);
  grows.Size = true;
  Window w([&] {
    box = Column().Style({s::Height(40), s::Width(50), s::Justify(s::Alignment(3)), s::Hover(s::Height(80)),
                          Animate(grows)})
              .Children([&] { child = Box().Style({s::Height(10), s::Width(10), Animate(Moves(200))}); });
  });
  const float y0 = w.e->n(child.id).y;
  w.Hover(box, true);
  w.Frame();
  w.Step(100);
  ASSERT_TRUE(w.Moving(box));
  EXPECT_GT(w.e->n(child.id).y, y0) << "the child follows the growing bottom";
  EXPECT_FLOAT_EQ(ShownDy(w, child), 0);
  w.Step(150);
  EXPECT_FALSE(w.Moving(box));
  EXPECT_FLOAT_EQ(ShownDy(w, child), 0) << "nor in the frame the size animation ends";
}

// Size animation per axis, laid out at every shown size or once and scaled.
TEST(SizeAnimation, AxesAndScaling) {
  struct Case {
    const char* name;
    bool size, width, height, scale;
    float laidW, laidH;        // the laid-out size half-way
    float scaleX, scaleY;      // the painted scale half-way
  };
  const Case kCases[] = {
      {"Size lays out at the shown size", true, false, false, false, 60, 30, 1, 1},
      {"Width animates the width only", false, true, false, false, 60, 40, 1, 1},
      {"Height animates the height only", false, false, true, false, 100, 30, 1, 1},
      {"ScaleContent lays out once and scales", true, false, false, true, 100, 40, 0.6f, 0.75f},
  };
  for (const auto& c : kCases) {
    Transition t = Tween(200);
    t.Size = c.size, t.Width = c.width, t.Height = c.height, t.ScaleContent = c.scale;
    Element box;
    Window w([&] {
      box = Box().Style({s::Width(20), s::Height(20), s::Hover(s::Width(100), s::Height(40)), Animate(t)});
    });
    w.Hover(box, true);
    w.Frame();
    w.Step(100);
    w.Frame();  // the tick of a frame comes before its layout
    const node& N = w.e->n(box.id);
    EXPECT_NEAR(N.w, c.laidW, 1) << c.name;
    EXPECT_NEAR(N.h, c.laidH, 1) << c.name;
    auto [m, ok] = w.e->matrixOf(box.id, 0, 0, N.w, N.h);
    EXPECT_NEAR(m.Set ? m.A : 1, c.scaleX, 0.02) << c.name;
    EXPECT_NEAR(m.Set ? m.D : 1, c.scaleY, 0.02) << c.name;
    w.Step(150);
    EXPECT_FLOAT_EQ(w.e->n(box.id).w, 100) << c.name;
    EXPECT_FLOAT_EQ(w.e->n(box.id).h, 40) << c.name;
    EXPECT_FALSE(w.Moving(box)) << c.name;
    EXPECT_FALSE(w.e->matrixOf(box.id, 0, 0, 100, 40).first.Set) << c.name << ": no transform at rest";
  }
}

// A box whose size animates takes the size it shows in its line, so the
// siblings after it and a container that fits its content move along with it;
// a box that scales its content keeps its laid-out size in the line.
TEST(SizeAnimation, TheLineFollowsTheShownSize) {
  struct Case {
    const char* name;
    bool row, scale, fit;
    float next, container;  // half-way: the sibling's main offset, the row's width
  };
  const Case kCases[] = {
      {"a width in a row", true, false, false, 60, 300},
      {"a height in a column", false, false, false, 60, 300},
      {"a row that fits its content", true, false, true, 60, 90},
      {"content scaled instead", true, true, false, 100, 300},
  };
  for (const auto& c : kCases) {
    Transition t = Tween(200);
    if (c.row) t.Width = true;
    if (!c.row) t.Height = true;
    t.ScaleContent = c.scale;
    Element line, box, next;
    Window w([&] {
      auto kids = [&] {
        if (c.row) {
          box = Box().Style({s::Width(20), s::Height(20), s::Hover(s::Width(100)), Animate(t)});
          next = Box().Style({s::Width(30), s::Height(20)});
        } else {
          box = Box().Style({s::Width(20), s::Height(20), s::Hover(s::Height(100)), Animate(t)});
          next = Box().Style({s::Width(20), s::Height(30)});
        }
      };
      if (c.fit) {
        line = Row().Style({s::AlignSelf(s::Alignment::Start)}).Children(kids);
      } else {
        line = (c.row ? Row() : Column()).Style({s::Width(300), s::Height(300)}).Children(kids);
      }
    });
    w.Hover(box, true);
    w.Frame();
    w.Step(100);
    w.Frame();
    const node& N = w.e->n(next.id);
    EXPECT_NEAR(c.row ? N.x : N.y, c.next, 1) << c.name;
    EXPECT_NEAR(w.e->n(line.id).w, c.container, 1) << c.name;
    w.Step(150);
    EXPECT_FLOAT_EQ(c.row ? w.e->n(next.id).x : w.e->n(next.id).y, 100) << c.name;
  }
}

TEST(SizeAnimation, ResizeAndReducedMotionJump) {
  struct Case {
    const char* name;
    std::function<void(Window&)> before;
  };
  const Case kCases[] = {
      {"a window resize", [](Window& w) { w.e->width += 50; }},
      {"reduced motion", [](Window& w) { w.e->reduceMotion = true; }},
      {"an instant frame", [](Window& w) { w.e->instant = true; }},
  };
  for (const auto& c : kCases) {
    Transition t = Tween(200);
    t.Size = true;
    Element box;
    Window w([&] {
      box = Box().Style({s::Width(20), s::Height(20), s::Hover(s::Width(100)), Animate(t)});
    });
    c.before(w);
    w.Hover(box, true);
    w.Frame();
    EXPECT_FLOAT_EQ(w.e->n(box.id).w, 100) << c.name;
    const motionState* r = motionIf(*w.e, box.id);
    EXPECT_TRUE(!r || !r->tracks[kSlotSize]) << c.name;
  }
}

// The pose of a layer's root grows out of its anchor unless the style names an
// origin.
TEST(NodeMatrix, LayerRootScalesAboutItsAnchor) {
  struct Case {
    const char* name;
    uint8_t side;
    bool origin;
    float fx, fy;  // the fixed point as fractions of the box
  };
  const Case kCases[] = {
      {"below the anchor: its top edge, above the anchor's centre", 1, false, 0.25f, 0},
      {"above: its bottom edge", 2, false, 0.25f, 1},
      {"after: its left edge", 3, false, 0, 0.5f},
      {"before: its right edge", 4, false, 1, 0.5f},
      {"an origin of the style wins", 1, true, 0.5f, 0.5f},
  };
  for (const auto& c : kCases) {
    Window w([] {});
    const nodeID root = w.e->alloc(kBox);
    layer l;
    l.root = root;
    l.side = c.side;
    l.at = {20, 55, 20, 10};  // centre (30, 60)
    w.e->layers.push_back(l);
    cstyle s{};
    s.Pose.Scale = 0.5f;
    if (c.origin) s.Pose.OriginX = {0.5f, true}, s.Pose.OriginY = {0.5f, true};
    // A box at (20, 50) of 40 x 20: the anchor's centre projects to (0.25, 0.5).
    auto [m, ok] = w.e->poseOf(root, s, 20, 50, 40, 20, 0, 0);
    ASSERT_TRUE(ok && m.Set) << c.name;
    const float px = 20 + c.fx * 40, py = 50 + c.fy * 20;
    const scene::PointF p = m.Point(px, py);
    EXPECT_NEAR(p.X, px, 0.001) << c.name << ": the origin stays put";
    EXPECT_NEAR(p.Y, py, 0.001) << c.name;
    EXPECT_NEAR(m.A, 0.5f, 1e-6) << c.name;
  }
}

struct PosedWin : testing::Win {
  PosedWin() { e.motion = &motionCode(); }
  nodeID Posed(nodeID parent, std::function<void(style::Transform&)> pose, float size = 20) {
    cstyle st = testing::Sized(size, size);
    pose(st.Pose);
    return Win::Box(parent, st);
  }
};

// A press lands on the content where it is drawn: through the node's own pose,
// its glide offset and its ancestors' poses.
TEST(NodeMatrix, PointerInputUndoesPosesAndGlides) {
  PosedWin w;
  const nodeID outer = w.Posed(w.e.root, [](style::Transform& p) { p.Y = 10; }, 100);
  const nodeID box = w.Posed(outer, [](style::Transform& p) { p.Rotate = 90; });
  w.Lay();
  slide(w.e, box, Moves(200).Animation, 30, 0);
  ASSERT_NEAR(motionIf(w.e, box)->dx, 30, 0.01);
  // The box at (0, 0)-(20, 20), turned a quarter clockwise about (10, 10),
  // moved 30 right by its glide and 10 down by the outer pose: its corner
  // (0, 0) is drawn at (50, 10), its corner (20, 0) at (50, 30).
  struct Case {
    float px, py, x, y;
  };
  const Case kCases[] = {{50, 10, 0, 0}, {50, 30, 20, 0}, {40, 20, 10, 10}};
  for (const auto& c : kCases) {
    auto [ok, x, y] = w.e.unposedOk(box, c.px, c.py);
    EXPECT_TRUE(ok);
    EXPECT_NEAR(x, c.x, 0.01) << c.px << "," << c.py;
    EXPECT_NEAR(y, c.y, 0.01) << c.px << "," << c.py;
  }
}

TEST(NodeMatrix, AFlattenedNodeReportsTheFailure) {
  PosedWin w;
  const nodeID outer = w.Posed(w.e.root, [](style::Transform& p) { p.X = 5; }, 100);
  const nodeID edge_on = w.Posed(outer, [](style::Transform& p) { p.RotateY = 90, p.Perspective = 100; });
  w.Lay();
  auto [ok, x, y] = w.e.unposedOk(edge_on, 15, 3);
  EXPECT_FALSE(ok);
  EXPECT_NEAR(x, 10, 0.01) << "the steps that can be undone still are";
  EXPECT_NEAR(y, 3, 0.01);
}

// Only the nearest 32 levels are undone; groups do not count as levels.
TEST(NodeMatrix, DeepNestingUndoesTheNearest32Levels) {
  PosedWin w;
  nodeID p = w.e.root;
  for (int i = 0; i < 40; i++) {
    if (i % 10 == 5) p = w.Group(p);
    p = w.Posed(p, [](style::Transform& t) { t.X = 1; });
  }
  w.Lay();
  auto [ok, x, y] = w.e.unposedOk(p, 40, 0);
  EXPECT_TRUE(ok);
  EXPECT_NEAR(x, 8, 0.01);
  EXPECT_NEAR(y, 0, 0.01);
}

}  // namespace
}  // namespace vesk::ui
