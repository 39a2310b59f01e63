#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include "framework/ui/paint_testing.h"

namespace vesk::ui {
namespace {

using testing::CopyScene;
using testing::Filled;
using testing::Kinds;
using testing::MonoText;
using testing::PaintWin;
using testing::Rgb;
using testing::Sized;

TEST(FramePaint, WindowCorner) {
  struct Case {
    const char* name;
    float corner;
    float scale;
    const char* kinds;  // the root's fill and one child's
    bool background;    // the root's opaque background became the scene's
  };
  const Case kCases[] = {
      {"no corner", 0, 1, "00", true},
      {"a corner clips the whole scene", 8, 1, "4005", false},
      {"at scale 2 the radius is in pixels", 8, 2, "4005", false},
      {"a corner larger than half the short side is none", 61, 1, "00", true},
  };
  for (const auto& c : kCases) {
    PaintWin w(200, 120);
    w.e.scale = c.scale;
    w.e.corners = [&] { return c.corner; };
    w.Box(w.e.root, Filled(50, 20, Rgb(255, 0, 0)));
    w.Frame();
    const scene::Scene& s = w.Painted();
    EXPECT_EQ(Kinds(s), c.kinds) << c.name;
    EXPECT_EQ(s.Background.A == 255, c.background) << c.name;
    EXPECT_EQ(s.Width, static_cast<int64_t>(200 * c.scale)) << c.name;
    if (c.kinds[0] == '4') {
      EXPECT_EQ(s.Ops[0].Radii[0], c.corner * c.scale) << c.name;
      EXPECT_FALSE(s.Ops.back().Transform.Set) << c.name;
    }
  }
}

TEST(FramePaint, CleanNodesAreCopiedAsKeptRuns) {
  PaintWin w;
  nodeID a = w.Box(w.e.root, Filled(50, 20, Rgb(255, 0, 0)));
  nodeID b = w.Box(w.e.root, Filled(60, 30, Rgb(0, 0, 255)));
  nodeID c = w.Box(w.e.root, Filled(70, 10, Rgb(0, 255, 0)));
  w.Frame();
  ASSERT_EQ(Kinds(w.Painted()), "0000");

  // Only the root repaints: its three clean children are copied back to back
  // from consecutive previous ranges, which is one kept run (which the scene
  // then extends over the equal root fill).
  w.e.stats = {};
  w.e.mark(w.e.root, kDirtyPaint);
  w.Frame();
  EXPECT_EQ(w.e.stats.Reused, 3);
  EXPECT_EQ(w.e.stats.Painted, 1);
  EXPECT_EQ(w.Painted().KeptFrom + 1, w.Painted().Frame);
  ASSERT_EQ(w.Painted().Kept.size(), 1u);
  EXPECT_EQ(w.Painted().Kept[0].At, 0);
  EXPECT_EQ(w.Painted().Kept[0].N, 4);

  // A changed node in the middle splits the run.
  w.e.stats = {};
  w.Restyle(b, Filled(60, 30, Rgb(0, 0, 100)));
  w.Frame();
  EXPECT_EQ(w.e.stats.Reused, 2);
  ASSERT_EQ(w.Painted().Kept.size(), 2u) << "a and c are kept, b was painted";
  EXPECT_EQ(w.Painted().Kept[1].At, 3);
  EXPECT_EQ(w.Painted().Kept[1].From, 3);
  EXPECT_EQ(w.N(a).opA + w.N(c).opA, 1 + 3) << "relative starts follow this scene";
}

TEST(FramePaint, FrameConditionsTurnReuseOff) {
  struct Case {
    const char* name;
    std::function<void(PaintWin&)> change;
  };
  const Case kCases[] = {
      {"resize", [](PaintWin& w) { w.e.width = 210; }},
      {"scale", [](PaintWin& w) { w.e.scale = 1.5f; }},
      {"theme", [](PaintWin& w) { w.e.setTheme(DarkTheme()); }},
      {"corner", [](PaintWin& w) { w.e.corners = [] { return 6.0f; }; }},
  };
  for (const auto& c : kCases) {
    PaintWin w;
    w.Box(w.e.root, Filled(50, 20, Rgb(255, 0, 0)));
    w.Box(w.e.root, Filled(50, 20, Rgb(0, 255, 0)));
    w.Frame();
    c.change(w);
    w.e.stats = {};
    w.e.mark(w.e.root, kDirtyPaint);
    w.Frame();
    EXPECT_EQ(w.e.stats.Reused, 0) << c.name;
    EXPECT_EQ(w.e.stats.Moved, 0) << c.name;
    EXPECT_EQ(w.Painted().KeptFrom, 0u) << c.name;
    EXPECT_TRUE(w.Painted().Kept.empty()) << c.name;
  }
}

TEST(FramePaint, MovedSubtreesAreShiftedByWholePixels) {
  struct Case {
    const char* name;
    float scale;
    float grow;  // how much the spacer above the card grows, in dips
    bool moved;
  };
  const Case kCases[] = {
      {"3 device pixels", 1, 3, true},
      {"2.5 device pixels", 1, 2.5f, false},
      {"1.5 dips at scale 2 are 3 pixels", 2, 1.5f, true},
      {"1.25 dips at scale 2 are 2.5 pixels", 2, 1.25f, false},
  };
  for (const auto& c : kCases) {
    PaintWin w;
    w.e.scale = c.scale;
    nodeID spacer = w.Box(w.e.root, Sized(10, 10));
    nodeID card = w.Box(w.e.root, Filled(80, 40, Rgb(200, 200, 200)));
    nodeID inner = w.Box(card, Filled(20, 10, Rgb(20, 20, 20)));
    w.Frame();
    const float before = w.N(inner).py;
    w.e.stats = {};
    w.Restyle(spacer, Sized(10, 10 + c.grow));
    w.Frame();
    EXPECT_EQ(w.e.stats.Moved, c.moved ? 1 : 0) << c.name;
    EXPECT_EQ(w.N(inner).py, before + c.grow) << c.name << ": descendants move with it";
    scene::Scene got;
    CopyScene(w.Painted(), got);
    w.FrameFresh();
    ASSERT_EQ(got.Ops.size(), w.Painted().Ops.size()) << c.name;
    for (size_t i = 0; i < got.Ops.size(); i++) {
      EXPECT_TRUE(scene::sameContent(got, i, w.Painted(), i)) << c.name << " op " << i;
    }
  }
}

// Frames painted with reuse hold the same ops as the same frames painted afresh.
TEST(FramePaint, ReuseEqualsFreshPaint) {
  struct Tree {
    nodeID spacer, panel, label, badge, inner, tail;
  };
  auto build = [](PaintWin& w) {
    Tree t;
    t.spacer = w.Box(w.e.root, Sized(10, 4));
    cstyle panel = Filled(150, 60, Rgb(240, 240, 250));
    panel.Overflow = style::OverflowMode::Clip;
    panel.BorderWidth = 1;
    panel.BorderColor = Rgb(90, 90, 90);
    panel.Radius = 6;
    t.panel = w.Box(w.e.root, panel);
    t.label = w.Text(t.panel, "Poster title", MonoText(12));
    cstyle badge = Filled(40, 16, Rgb(250, 120, 0));
    badge.Shadow.Blur = 4;
    badge.Shadow.Y = 2;
    badge.Shadow.Color = Rgb(0, 0, 0, 90);
    t.badge = w.Box(t.panel, badge);
    t.inner = w.Box(t.panel, Filled(30, 50, Rgb(10, 100, 200)));  // overflows the panel
    t.tail = w.Text(w.e.root, "Synopsis", MonoText(10));
    return t;
  };
  struct Case {
    const char* name;
    std::function<void(PaintWin&, const Tree&)> edit;
  };
  const Case kCases[] = {
      {"nothing changed", [](PaintWin& w, const Tree&) { w.e.mark(w.e.root, kDirtyPaint); }},
      {"a text change", [](PaintWin& w, const Tree& t) { w.e.setText(t.label, "Another title"); }},
      {"a whole-pixel move", [](PaintWin& w, const Tree& t) { w.Restyle(t.spacer, Sized(10, 7)); }},
      {"a fractional move",
       [](PaintWin& w, const Tree& t) { w.Restyle(t.spacer, Sized(10, 4.5f)); }},
      {"a clip change",
       [](PaintWin& w, const Tree& t) {
         cstyle panel = Filled(150, 45, Rgb(240, 240, 250));
         panel.Overflow = style::OverflowMode::Clip;
         panel.BorderWidth = 1;
         panel.BorderColor = Rgb(90, 90, 90);
         panel.Radius = 6;
         w.Restyle(t.panel, panel);
       }},
      {"opacity to 0",
       [](PaintWin& w, const Tree& t) {
         cstyle badge = Filled(40, 16, Rgb(250, 120, 0));
         badge.Opacity = {0, true};
         w.Restyle(t.badge, badge);
       }},
      {"opacity back to 1",
       [](PaintWin& w, const Tree& t) { w.Restyle(t.badge, Filled(40, 16, Rgb(250, 120, 0))); }},
      {"z order turned on",
       [](PaintWin& w, const Tree&) {
         w.e.zUsed = true;
         w.e.mark(w.e.root, kDirtyPaint);
       }},
      {"a theme switch", [](PaintWin& w, const Tree&) { w.e.setTheme(DarkTheme()); }},
      {"scrolled by whole pixels",
       [](PaintWin& w, const Tree& t) {
         w.X(t.panel).scrollY = 3;
         w.e.mark(t.panel, kDirtyPaint);
       }},
  };
  for (float scale : {1.0f, 2.0f}) {
    PaintWin w(200, 140);
    w.e.scale = scale;
    Tree t = build(w);
    w.Frame();
    for (const auto& c : kCases) {
      c.edit(w, t);
      w.Frame();
      scene::Scene reused;
      CopyScene(w.Painted(), reused);
      w.FrameFresh();
      const scene::Scene& fresh = w.Painted();
      ASSERT_EQ(reused.Ops.size(), fresh.Ops.size()) << c.name << " at scale " << scale;
      for (size_t i = 0; i < fresh.Ops.size(); i++) {
        EXPECT_TRUE(scene::sameContent(reused, i, fresh, i))
            << c.name << " at scale " << scale << ": op " << i;
      }
    }
  }
}

TEST(FramePaint, StaleRangesArePaintedAfresh) {
  PaintWin w;
  w.Box(w.e.root, Filled(50, 20, Rgb(255, 0, 0)));
  nodeID b = w.Box(w.e.root, Filled(60, 30, Rgb(0, 0, 255)));
  w.Frame();
  struct Case {
    const char* name;
    int32_t opA, opN, glA, glN;
  };
  const Case kCases[] = {
      {"ops past the end", 1, 50, 0, 0},
      {"a start past the end", 1000, 1, 0, 0},
      {"a negative start", -5, 1, 0, 0},
      {"glyphs past the end", 2, 1, 0, 40},
  };
  for (const auto& c : kCases) {
    node& n = w.e.nodes[b];
    n.opA = c.opA, n.opN = c.opN, n.glA = c.glA, n.glN = c.glN;
    w.e.stats = {};
    w.e.mark(w.e.root, kDirtyPaint);
    w.Frame();
    EXPECT_EQ(w.e.stats.Reused, 1) << c.name << ": the sound sibling is still copied";
    EXPECT_EQ(Kinds(w.Painted()), "000") << c.name;
    EXPECT_EQ(w.Painted().Ops[2].Color.B, 255) << c.name;
    EXPECT_EQ(w.N(b).opN, 1) << c.name << ": repainting fixed the bookkeeping";
  }
}

TEST(FramePaint, OpacityZeroPaintsNothingAndChildrenComeBackFresh) {
  PaintWin w;
  nodeID card = w.Box(w.e.root, Filled(80, 40, Rgb(200, 200, 200)));
  w.Box(card, Filled(20, 10, Rgb(20, 20, 20)));
  w.Frame();
  cstyle hidden = Filled(80, 40, Rgb(200, 200, 200));
  hidden.Opacity = {0, true};
  w.Restyle(card, hidden);
  w.Frame();
  EXPECT_EQ(Kinds(w.Painted()), "0");
  EXPECT_FALSE(w.N(card).painted);
  w.e.stats = {};
  w.Restyle(card, Filled(80, 40, Rgb(200, 200, 200)));
  w.Frame();
  EXPECT_EQ(Kinds(w.Painted()), "000");
  EXPECT_EQ(w.e.stats.Reused, 0) << "the child's old ranges are not in the previous scene";
}

TEST(FramePaint, MarksMadeWhilePaintingAreReplayed) {
  PaintWin w;
  nodeID a = w.Box(w.e.root, Filled(50, 20, Rgb(255, 0, 0)));
  int draws = 0;
  w.X(a).draw = [&](Painter& p, const scene::Rect& r) {
    draws++;
    if (draws == 1) p.e->mark(a, kDirtyRepaint);
    p.Fill(r.X, r.Y, 4, 4, 0, Rgb(0, 0, 0));
  };
  w.Frame();
  EXPECT_FALSE(w.e.painting);
  EXPECT_TRUE(w.N(a).dirty & kDirtyRepaint) << "the node step cleared it; the replay set it again";
  w.Frame();
  EXPECT_EQ(draws, 2);
  w.Frame();
  EXPECT_EQ(draws, 2) << "nothing asked for a third paint";
}

TEST(FramePaint, ThrowingCallbackRestoresThePainter) {
  PaintWin w;
  cstyle outer = Filled(100, 60, Rgb(200, 200, 200));
  outer.Overflow = style::OverflowMode::Clip;
  outer.Opacity = {0.5f, true};
  nodeID box = w.Box(w.e.root, outer);
  nodeID leaf = w.Box(box, Filled(20, 20, Rgb(0, 0, 0)));
  nodeID other = w.Box(w.e.root, Filled(20, 20, Rgb(0, 0, 0)));
  w.X(box).theme = DarkTheme();
  w.e.themed = true;
  bool fail = true;
  w.X(leaf).draw = [&](Painter& p, const scene::Rect&) {
    p.e->mark(other, kDirtyRepaint);
    if (fail) throw std::runtime_error("boom");
  };
  const auto theme = w.e.theme;
  EXPECT_THROW(w.Frame(), std::runtime_error);
  EXPECT_FALSE(w.e.painting);
  EXPECT_EQ(w.e.painter.opacity, 1);
  EXPECT_EQ(w.e.painter.clip.W, 200);
  EXPECT_EQ(w.e.theme, theme);
  EXPECT_TRUE(w.N(other).dirty & kDirtyRepaint) << "the mark made before the throw was replayed";
  int depth = 0;
  for (const auto& op : w.e.cur.Ops) {
    if (op.Kind == scene::kOpPushClip) depth++;
    if (op.Kind == scene::kOpPopClip) depth--;
  }
  EXPECT_EQ(depth, 0) << "every pushed clip was popped on the way out";

  fail = false;
  w.e.mark(w.e.root, kDirtyPaint);
  w.Frame();
  EXPECT_EQ(Kinds(w.Painted()), "004050");
}

}  // namespace
}  // namespace vesk::ui
