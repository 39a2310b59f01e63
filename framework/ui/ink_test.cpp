#include <gtest/gtest.h>

#include "framework/ui/dividers.h"
#include "framework/ui/paint_testing.h"

namespace vesk::ui {
namespace {

using testing::Filled;
using testing::Kinds;
using testing::PaintWin;
using testing::Rgb;
using testing::Sized;

void ExpectRect(const scene::Rect& got, const scene::Rect& want, const char* name) {
  EXPECT_EQ(got.X, want.X) << name;
  EXPECT_EQ(got.Y, want.Y) << name;
  EXPECT_EQ(got.W, want.W) << name;
  EXPECT_EQ(got.H, want.H) << name;
}

TEST(Ink, UnionIgnoresEmptyRectangles) {
  struct Case {
    const char* name;
    scene::Rect a, b, want;
  };
  const Case kCases[] = {
      {"bounding box", {0, 0, 10, 10}, {20, 5, 5, 20}, {0, 0, 25, 25}},
      {"empty second", {1, 2, 3, 4}, {50, 50, 0, 10}, {1, 2, 3, 4}},
      {"empty first", {0, 0, -1, 5}, {1, 2, 3, 4}, {1, 2, 3, 4}},
  };
  for (const auto& c : kCases) ExpectRect(unionRect(c.a, c.b), c.want, c.name);
}

TEST(Ink, OfOps) {
  auto op = [](uint8_t kind, scene::Rect r) {
    scene::Op o;
    o.Kind = kind;
    o.Rect = r;
    return o;
  };
  struct Case {
    const char* name;
    std::vector<scene::Op> ops;
    bool ok;
    scene::Rect want;
  };
  scene::Op blurred = op(scene::kOpShadow, {10, 10, 20, 20});
  blurred.Blur = 10;
  scene::Op inset = op(scene::kOpShadow, {12, 12, 6, 6});
  inset.Inset = true;
  inset.Cast = {10, 10, 10, 10};
  scene::Op moved = op(scene::kOpFill, {0, 0, 10, 10});
  moved.Transform = scene::Affine::Translation(100, 0);
  const Case kCases[] = {
      {"nothing", {}, true, {}},
      {"a fill grows by 2", {op(scene::kOpFill, {10, 10, 20, 20})}, true, {8, 8, 24, 24}},
      {"an empty fill is skipped", {op(scene::kOpFill, {10, 10, 0, 20})}, true, {}},
      {"a shadow with blur 10 reaches 18 beyond", {blurred}, true, {-8, -8, 56, 56}},
      {"an inset shadow stays in its cast", {inset}, true, {8, 8, 14, 14}},
      {"clips are ignored", {op(scene::kOpPushClip, {0, 0, 500, 500}), op(scene::kOpPopClip, {})},
       true, {}},
      {"through the transform", {moved}, true, {98, -2, 14, 14}},
      {"an image without a rectangle cannot be bounded", {op(scene::kOpImage, {})}, false, {}},
      {"an unknown kind cannot be bounded", {op(8, {0, 0, 1, 1})}, false, {}},
  };
  for (const auto& c : kCases) {
    scene::Scene s;
    s.Ops = c.ops;
    auto [ok, r] = opsInk(s, 0);
    EXPECT_EQ(ok, c.ok) << c.name;
    ExpectRect(r, c.want, c.name);
  }
  // A glyph counts its atlas size when larger than its quad.
  scene::Scene s;
  scene::Glyph g;
  g.X = 5, g.Y = 5, g.W = 4, g.H = 4, g.UW = 6, g.VH = 8;
  s.Glyphs.push_back(g);
  scene::Op run = op(scene::kOpGlyphs, {});
  run.Start = 0, run.End = 1;
  s.Ops.push_back(run);
  auto [ok, r] = opsInk(s, 0);
  EXPECT_TRUE(ok);
  ExpectRect(r, {3, 3, 10, 12}, "glyph");
}

TEST(Ink, OfNodes) {
  struct Case {
    const char* name;
    std::function<nodeID(PaintWin&)> make;
    bool ok;
    bool bounded;
    scene::Rect want;
  };
  const Case kCases[] = {
      {"a plain box grows by 4",
       [](PaintWin& w) { return w.Box(w.e.root, Filled(10, 10, Rgb(0, 0, 0))); }, true, true,
       {-4, -4, 18, 18}},
      {"blur reaches three times out",
       [](PaintWin& w) {
         cstyle s = Filled(10, 10, Rgb(0, 0, 0));
         s.Blur = 2;
         return w.Box(w.e.root, s);
       },
       true, true, {-10, -10, 30, 30}},
      {"an invisible box has no ink",
       [](PaintWin& w) {
         cstyle s = Filled(10, 10, Rgb(0, 0, 0));
         s.Invisible = true;
         return w.Box(w.e.root, s);
       },
       true, true, {}},
      {"a posed box cannot be bounded",
       [](PaintWin& w) {
         nodeID n = w.Box(w.e.root, Filled(10, 10, Rgb(0, 0, 0)));
         w.e.nodes[n].flags |= kPosed;
         return n;
       },
       true, false, everywhere},
      {"a box posed by its style cannot be bounded",
       [](PaintWin& w) {
         cstyle s = Filled(10, 10, Rgb(0, 0, 0));
         s.Pose.Rotate = 30;
         return w.Box(w.e.root, s);
       },
       true, false, everywhere},
      {"a sticky box cannot be bounded",
       [](PaintWin& w) {
         cstyle s = Filled(10, 10, Rgb(0, 0, 0));
         s.Position = style::PositionMode::Sticky;
         return w.Box(w.e.root, s);
       },
       true, false, everywhere},
      {"a group without children has none",
       [](PaintWin& w) { return w.Group(w.e.root); }, true, true, {}},
      {"a custom draw that never ran cannot be bounded yet",
       [](PaintWin& w) {
         nodeID n = w.Box(w.e.root, Filled(10, 10, Rgb(0, 0, 0)));
         w.Frame();
         w.X(n).draw = [](Painter&, const scene::Rect&) {};
         return n;
       },
       false, false, everywhere},
      {"a clipping box hides its overflowing child",
       [](PaintWin& w) {
         cstyle s = Sized(10, 10);
         s.Overflow = style::OverflowMode::Clip;
         nodeID n = w.Box(w.e.root, s);
         w.Box(n, Filled(50, 50, Rgb(0, 0, 0)));
         return n;
       },
       true, true, {-4, -4, 18, 18}},
      {"outlines drawn for debugging cannot be bounded",
       [](PaintWin& w) {
         cstyle s = Sized(10, 10);
         s.Overflow = style::OverflowMode::Clip;
         nodeID n = w.Box(w.e.root, s);
         w.Box(n, Filled(50, 50, Rgb(0, 0, 0)));  // outlined past the clip
         Dividers(Element(&w.e, n), Rule{});
         w.X(n).rules->debug = true;
         return n;
       },
       false, false, everywhere},
  };
  for (const auto& c : kCases) {
    PaintWin w;
    nodeID n = c.make(w);
    if (!w.e.ext[n] || !w.e.ext[n]->draw) w.Frame();
    auto [ok, r] = w.e.ink(n);
    EXPECT_EQ(ok, c.ok) << c.name;
    EXPECT_EQ(!isEverywhere(r), c.bounded) << c.name;
    if (c.bounded) ExpectRect(r, c.want, c.name);
  }
}

TEST(Ink, CustomDrawInk) {
  struct Case {
    const char* name;
    std::function<void(Painter&, const scene::Rect&)> draw;
    bool bounded;
    scene::Rect want;
  };
  const Case kCases[] = {
      {"what the callback drew, joined with the box",
       [](Painter& p, const scene::Rect& r) { p.Fill(r.X + 30, r.Y, 10, 10, 0, Rgb(0, 0, 0)); },
       true, {-4, -4, 46, 18}},
      {"an image without a rectangle",
       [](Painter& p, const scene::Rect&) {
         scene::Op op;
         op.Kind = scene::kOpImage;
         p.add(op);
       },
       false, {}},
      {"an op kind beyond the known ones",
       [](Painter& p, const scene::Rect&) {
         scene::Op op;
         op.Kind = 9;
         op.Rect = {0, 0, 1, 1};
         p.add(op);
       },
       false, {}},
  };
  for (const auto& c : kCases) {
    PaintWin w;
    nodeID n = w.Box(w.e.root, Filled(10, 10, Rgb(0, 0, 0)));
    w.X(n).draw = c.draw;
    w.Frame();
    auto [bounded, r] = w.e.inkOf(n);
    EXPECT_EQ(bounded, c.bounded) << c.name;
    if (c.bounded) ExpectRect(r, c.want, c.name);
  }
}

TEST(Ink, OutOfView) {
  struct Case {
    const char* name;
    scene::Rect ink;
    bool out;
  };
  const Case kCases[] = {
      {"touching the clip's edge is out", {-10, 0, 10, 10}, true},
      {"overlapping it is in", {-10, 0, 10.5f, 10}, false},
      {"empty ink is out", {0, 0, 0, 0}, true},
      {"unbounded ink is never out", everywhere, false},
  };
  for (const auto& c : kCases) {
    PaintWin w;
    nodeID n = w.Box(w.e.root, Sized(10, 10));
    w.Frame();
    w.e.inks[n] = inkCache{c.ink, static_cast<uint32_t>(w.e.paints), true};
    Painter& p = w.e.painter;
    p.clip = {0, 0, 100, 100};
    EXPECT_EQ(p.inkOutOfView(n, 0, 0), c.out) << c.name;
    p.copying = true;
    EXPECT_FALSE(p.inkOutOfView(n, 0, 0)) << c.name << ": a copy is never culled";
    p.copying = false;
  }
}

// A node just below the window is culled unless its shadow, of the box or of
// its text, is cast up into view.
TEST(Ink, ShadowsReachingIntoViewArePainted) {
  struct Case {
    const char* name;
    bool text;
    float shadowY;
    bool painted;
  };
  const Case kCases[] = {
      {"box, no shadow: culled", false, 0, false},
      {"a box shadow cast upward into view", false, -30, true},
      {"text, no shadow: culled", true, 0, false},
      {"a text shadow cast upward into view", true, -40, true},
  };
  for (const auto& c : kCases) {
    PaintWin w(200, 120);
    w.Box(w.e.root, Sized(10, 140));  // pushes the node below the window
    nodeID n;
    if (c.text) {
      cstyle s = testing::MonoText(10);
      if (c.shadowY != 0) {
        s.TextShadow.y = c.shadowY;
        s.TextShadow.color = Rgb(0, 0, 0, 120);
      }
      n = w.Text(w.e.root, "Hi", s);
    } else {
      cstyle s = Filled(50, 20, Rgb(0, 0, 0));
      if (c.shadowY != 0) {
        s.Shadow.Y = c.shadowY;
        s.Shadow.Blur = 4;
        s.Shadow.Color = Rgb(0, 0, 0, 120);
      }
      n = w.Box(w.e.root, s);
    }
    w.Frame();
    EXPECT_EQ(w.N(n).painted, c.painted) << c.name;
    if (!c.text) {
      EXPECT_EQ(Kinds(w.Painted()), c.painted ? "010" : "0") << c.name;
    }
  }
}

TEST(SelfClip, Insets) {
  struct Case {
    const char* name;
    style::Inset inset;
    const char* kinds;
    scene::Rect clip;
    float radius;
  };
  const Case kCases[] = {
      {"sides", {5, 10, 5, 10, false, {}, 0}, "04005", {10, 5, 80, 40}, 0},
      {"percent", {10, 10, 10, 10, true, {}, 0}, "04005", {10, 5, 80, 40}, 0},
      {"a radius alone rounds the own box", {0, 0, 0, 0, false, {}, 6}, "04005", {0, 0, 100, 50},
       6},
      {"50 percent on every side leaves nothing", {50, 50, 50, 50, true, {}, 0}, "045",
       {0, 0, 0, 0}, 0},
  };
  for (const auto& c : kCases) {
    PaintWin w;
    cstyle s = Filled(100, 50, Rgb(200, 200, 200));
    s.ClipInset = c.inset;
    nodeID n = w.Box(w.e.root, s);
    w.Box(n, Filled(20, 20, Rgb(0, 0, 0)));
    w.Frame();
    ASSERT_EQ(Kinds(w.Painted()), c.kinds) << c.name;
    const scene::Op& push = w.Painted().Ops[std::string(c.kinds).find('4')];
    ExpectRect(push.Rect, c.clip, c.name);
    EXPECT_EQ(push.Radii[0], c.radius) << c.name;
  }
}

TEST(SelfClip, InsetHides) {
  cstyle s{};
  s.ClipInset = {10, 10, 10, 10, false, {}, 20};
  struct Case {
    const char* name;
    float px, py;
    bool hidden;
  };
  const Case kCases[] = {
      {"the left and top edge are inside", 10, 10, false},
      {"the right edge is outside", 90, 20, true},
      {"the bottom edge is outside", 20, 40, true},
      {"in the margin", 5, 20, true},
      {"the radius does not count", 10.5f, 10.5f, false},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(insetHides(s, 0, 0, 100, 50, c.px, c.py), c.hidden) << c.name;
  }
}

}  // namespace
}  // namespace vesk::ui

namespace vesk::ui {
namespace {

TEST(Ink, CachedOncePerPaintedFrame) {
  PaintWin w;
  nodeID n = w.Box(w.e.root, Filled(10, 10, Rgb(0, 0, 0)));
  w.Frame();
  const scene::Rect marker{1, 2, 3, 4};
  struct Case {
    const char* name;
    bool dirty;
    bool sameFrame;
    bool cached;
  };
  const Case kCases[] = {
      {"clean: kept across frames", false, false, true},
      {"dirty within the frame it was computed in", true, true, true},
      {"dirty in a later frame: computed again", true, false, false},
  };
  for (const auto& c : kCases) {
    w.e.inks[n] = inkCache{marker, static_cast<uint32_t>(w.e.paints), true};
    if (!c.sameFrame) w.e.paints++;
    if (c.dirty) w.e.nodes[n].dirty |= kDirtyPaint;
    auto [bounded, r] = w.e.inkOf(n);
    EXPECT_TRUE(bounded) << c.name;
    EXPECT_EQ(sameRect(r, marker), c.cached) << c.name;
    w.e.nodes[n].dirty &= ~kDirtyPaint;
  }
}

}  // namespace
}  // namespace vesk::ui
