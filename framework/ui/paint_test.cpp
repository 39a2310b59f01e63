/*
 * Builds small node trees in a test window, paints them and compares the scene that comes out, its
 * ops, glyphs and kept runs, with what a repaint from nothing would give. The central subject is
 * reuse: a node that is not dirty has its op and glyph ranges copied from the previous scene, or
 * copied and shifted by whole device pixels, and the counters in stats tell which way a frame
 * took. Tests therefore paint once to fill the previous scene, change something, reset stats, mark
 * a node dirty and paint again. Where the picture matters, the scene is saved before FrameFresh
 * paints the same tree without reuse, and the two are compared.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <stdexcept>

#include "framework/internal/text/system.h"
#include "framework/ui/offscreen.h"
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

// Kinds gives one digit per op in paint order, so "4005" reads: push a clip, the root's fill, the
// child's fill, pop the clip. The window is 200 by 120, so a corner can be 60 at most; 61 is
// ignored and the scene stays unclipped. With a clip the root's fill may not become the scene's
// background, since that would colour the cut-off corners too.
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
    // Only the clipped cases have a radius to read. The corner is given in dips and the op holds
    // device pixels: 8 at scale 2 becomes 16.
    if (c.kinds[0] == '4') {
      EXPECT_EQ(s.Ops[0].Radii[0], c.corner * c.scale) << c.name;
      EXPECT_FALSE(s.Ops.back().Transform.Set) << c.name;
    }
  }
}

// The clear colour stands in for the root's background only while that is
// what the root shows: a root fading its background in must not show the
// final colour behind the fade.
TEST(FramePaint, AFadingRootBackgroundIsNotTheClearColour) {
  PaintWin w(200, 120);
  const cstyle from = Filled(200, 120, Rgb(255, 255, 255, 0));
  const cstyle to = Filled(200, 120, Rgb(255, 255, 255));
  w.Restyle(w.e.root, from);
  w.Frame();
  w.AnimateStyle(w.e.root, from, to, std::chrono::milliseconds(100), std::chrono::milliseconds(50));
  // These two conditions give the last check its meaning: if the animation were not running, or
  // had already reached its opaque end, a background alpha of 255 would be correct.
  ASSERT_TRUE(w.e.nodes[w.e.root].flags & kAnimating);
  ASSERT_LT(w.e.shownStyle(w.e.root).Background.A, 255);
  EXPECT_NE(w.Painted().Background.A, 255);
}

TEST(FramePaint, SceneMatchesTheSurfacePixelsAtFractionalScales) {
  // The host hands the engine the surface's pixels over its scale, as floats.
  struct Case {
    const char* name;
    int dpi;
    float w, h;  // dips; 0 takes the pixel counts over the scale
    int64_t px, py;
  };
  const Case kCases[] = {
      {"125 percent", 120, 0, 0, 1003, 999},
      {"150 percent", 144, 0, 0, 1000, 1003},
      {"175 percent", 168, 0, 0, 1004, 997},
      {"225 percent", 216, 0, 0, 1002, 1009},
      {"one pixel at 125 percent", 120, 0, 0, 1, 1},
      {"200 percent", 192, 0, 0, 1001, 999},
      {"a part of a pixel still takes a pixel", 96, 100.5f, 40.25f, 101, 41},
  };
  // 1003 pixels at 120 dpi are 802.4 dips, which a float cannot hold exactly, so multiplying by
  // 1.25 again may land a hair beside 1003. The scene must still be 1003 wide, neither 1002 nor
  // 1004. Simply rounding to the nearest pixel would not do either: 40.25 dips at scale 1 have to
  // give 41 pixels.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    PaintWin w;
    w.e.scale = static_cast<float>(c.dpi / 96.0);
    w.e.width = c.w > 0 ? c.w : static_cast<float>(static_cast<double>(c.px) * 96.0 / c.dpi);
    w.e.height = c.h > 0 ? c.h : static_cast<float>(static_cast<double>(c.py) * 96.0 / c.dpi);
    w.Box(w.e.root, Filled(50, 20, Rgb(255, 0, 0)));
    w.Frame();
    EXPECT_EQ(w.Painted().Width, c.px);
    EXPECT_EQ(w.Painted().Height, c.py);
  }
}

// The scene holds four fills: the root's at 0, then a, b and c at 1, 2 and 3. The positions
// checked below are indexes into that list.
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
  // Kept runs name ranges of an earlier scene, so they are only meaningful together with the frame
  // they refer to, here the one directly before.
  EXPECT_EQ(w.Painted().KeptFrom + 1, w.Painted().Frame);
  ASSERT_EQ(w.Painted().Kept.size(), 1u);
  EXPECT_EQ(w.Painted().Kept[0].At, 0);
  EXPECT_EQ(w.Painted().Kept[0].N, 4);

  // A changed node in the middle splits the run.
  w.e.stats = {};
  // Op 2 is the only one that differs now. Ops 0 and 1 form the first run and op 3 the second,
  // which starts at the same index in both scenes because b still paints exactly one op.
  w.Restyle(b, Filled(60, 30, Rgb(0, 0, 100)));
  w.Frame();
  EXPECT_EQ(w.e.stats.Reused, 2);
  ASSERT_EQ(w.Painted().Kept.size(), 2u) << "a and c are kept, b was painted";
  EXPECT_EQ(w.Painted().Kept[1].At, 3);
  EXPECT_EQ(w.Painted().Kept[1].From, 3);
  EXPECT_EQ(w.N(a).opA + w.N(c).opA, 1 + 3) << "relative starts follow this scene";
}

// Each change here makes the old ops useless although no child is marked dirty: sizes, scale,
// theme colours or atlas positions in them may no longer hold. Such a frame has to paint every
// node and must name no frame it kept from.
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
      {"a rebuilt mask atlas", [](PaintWin& w) { w.e.textGen[0] += 1; }},
      {"a rebuilt colour atlas", [](PaintWin& w) { w.e.textGen[1] += 1; }},
  };
  for (const auto& c : kCases) {
    PaintWin w;
    w.Box(w.e.root, Filled(50, 20, Rgb(255, 0, 0)));
    w.Box(w.e.root, Filled(50, 20, Rgb(0, 255, 0)));
    w.Frame();
    c.change(w);
    w.e.stats = {};
    // Marking the root makes sure that there is something to paint, while the two boxes stay
    // unmarked. With reuse still on they would be copied, and Reused would be 2.
    w.e.mark(w.e.root, kDirtyPaint);
    w.Frame();
    EXPECT_EQ(w.e.stats.Reused, 0) << c.name;
    EXPECT_EQ(w.e.stats.Moved, 0) << c.name;
    EXPECT_EQ(w.Painted().KeptFrom, 0u) << c.name;
    EXPECT_TRUE(w.Painted().Kept.empty()) << c.name;
  }
}

// What counts is the distance in device pixels, dips times scale: 1.5 dips at scale 2 are 3 pixels
// and may be shifted, 1.25 are 2.5 and may not. Glyphs and edges are placed for a pixel grid, so a
// shift by part of a pixel would differ from a fresh paint.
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
    // The card is shifted as one subtree, so the count is 1 and not 2, although its inner box
    // moves as well.
    EXPECT_EQ(w.e.stats.Moved, c.moved ? 1 : 0) << c.name;
    EXPECT_EQ(w.N(inner).py, before + c.grow) << c.name << ": descendants move with it";
    // Painted() shows the latest frame, so the reused scene has to be copied out before FrameFresh
    // replaces it.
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
  // The edits build on each other: one window per scale goes through the whole list, so the order
  // matters. The spacer is 7 high when the fractional move sets it to 4.5, a move of 2.5 dips: 2.5
  // pixels at scale 1 but 5 whole pixels at scale 2, so that one edit covers both paths. Opacity
  // back to 1 needs the hidden badge of the case before it, and z order stays on for the cases
  // after it.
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
      // This frame may copy from the one before, which is the fresh paint of the previous case, or
      // the first frame for the first case. A mistake in one case is therefore not carried into
      // the next.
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

// Scrolling moves the list's content by whole pixels, which reuse copies and
// shifts; the sticky headers must still land where a fresh paint puts them.
TEST(FramePaint, StickyHeadersFollowTheScroll) {
  struct Case {
    float scroll, header1, header2;  // window y of each header's fill
  };
  // The first section spans 0 to 100, the second 100 to 200, in a list 60 high.
  const Case kCases[] = {{0, 0, 100}, {30, 0, 70}, {50, 0, 50}, {90, -10, 10}, {130, -50, 0}, {10, 0, 90}};
  for (float scale : {1.0f, 2.0f}) {
    PaintWin w(100, 60);
    w.e.scale = scale;
    cstyle list = Sized(100, 60);
    list.Overflow = style::OverflowMode(3);
    nodeID l = w.Box(w.e.root, list);
    cstyle header = Filled(100, 20, Rgb(0, 0, 200));
    header.Position = style::PositionMode::Sticky;
    header.Top = testing::Px(0);
    nodeID s1 = w.Box(l, Sized(100, 100));
    w.Box(s1, header);
    w.Box(s1, Filled(100, 80, Rgb(200, 200, 200)));
    nodeID s2 = w.Box(l, Sized(100, 100));
    header.Background = Rgb(0, 200, 0);
    w.Box(s2, header);
    w.Box(s2, Filled(100, 80, Rgb(200, 200, 200)));
    w.Frame();
    for (const auto& c : kCases) {
      w.X(l).scrollY = c.scroll;
      w.e.moved++;
      w.e.mark(l, kDirtyPaint);
      w.Frame();
      scene::Scene reused;
      CopyScene(w.Painted(), reused);
      w.FrameFresh();
      const scene::Scene& fresh = w.Painted();
      const std::string at = "scrolled " + std::to_string(c.scroll) + " at scale " + std::to_string(scale);
      ASSERT_EQ(reused.Ops.size(), fresh.Ops.size()) << at;
      for (size_t i = 0; i < fresh.Ops.size(); i++) {
        EXPECT_TRUE(scene::sameContent(reused, i, fresh, i)) << at << ": op " << i;
      }
      // NaN equals nothing, so a header whose fill is missing from the scene fails its check below
      // instead of passing with a leftover value.
      float y1 = NAN, y2 = NAN;
      for (const scene::Op& op : fresh.Ops) {
        if (op.Kind != scene::kOpFill) continue;
        // The section bodies are grey with all channels at 200, so a channel of 200 alone does not
        // identify a header; red has to be 0 as well.
        if (op.Color.B == 200 && op.Color.R == 0) y1 = op.Rect.Y;
        if (op.Color.G == 200 && op.Color.R == 0) y2 = op.Rect.Y;
      }
      // A header 20 high at -20 or above lies fully outside the list and need not have an op at
      // all. The same goes for the second one at 60, the list's bottom edge.
      if (c.header1 > -20) {
        EXPECT_EQ(y1, c.header1 * scale) << at;
      }
      if (c.header2 < 60) {
        EXPECT_EQ(y2, c.header2 * scale) << at;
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
  // The scene has three ops and no glyphs, and b's sound range is the one op at 2. The last case
  // keeps that op range and breaks only the glyph range, so both have to be checked against the
  // previous scene before anything is copied.
  const Case kCases[] = {
      {"ops past the end", 1, 50, 0, 0},
      {"a start past the end", 1000, 1, 0, 0},
      {"a negative start", -5, 1, 0, 0},
      {"glyphs past the end", 2, 1, 0, 40},
  };
  for (const auto& c : kCases) {
    node& n = w.e.nodes[b];
    // Written straight into the node without marking it dirty: b still looks clean, and only the
    // range check can keep it from being copied. Each case starts from sound values again, because
    // painting b afresh in the case before recorded them anew.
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

// Nothing below a node of opacity 0 is visited, so the child keeps ranges from the frame before it
// was hidden. When the card comes back, the previous scene holds the root's fill alone, and the
// child, which nobody marked, must be painted and not copied.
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

// A callback may ask for its own next paint while it is being painted. Painting a node clears its
// dirty bits, so a mark set directly in the middle of that would be lost; it has to take effect
// after the paint is over. The first frame draws and marks, the second draws because of that mark,
// and the third finds nothing to do.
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

// The leaf throws from inside a box that has its own clip, opacity and theme, so all three differ
// from the window's at that moment. Unless they are put back on the way out, the next frame would
// start with them.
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
  // One good frame comes first, so that there is a previous scene with recorded ranges by the time
  // the failing frame runs.
  fail = false;
  w.Frame();
  fail = true;
  w.e.mark(leaf, kDirtyRepaint);
  EXPECT_THROW(w.Frame(), std::runtime_error);
  EXPECT_FALSE(w.e.painting);
  EXPECT_EQ(w.e.painter.opacity, 1);
  // The box clips to a width of 100; 200 shows that the clip from outside the box is in force
  // again.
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
  w.e.stats = {};
  w.e.mark(w.e.root, kDirtyPaint);
  w.Frame();
  // The translucent box and its child overlap, so they are drawn as one layer;
  // the box's clip lies inside it, within the layer's own clip to its drawn part.
  EXPECT_EQ(Kinds(w.Painted()), "030");
  // The layer's own scene reads: push the layer's clip, fill the box, push the box's clip, fill
  // the leaf, pop both.
  ASSERT_TRUE(w.X(box).fading && w.X(box).fading->img);
  EXPECT_EQ(Kinds(*w.X(box).fading->img->Scene), "404055");
  EXPECT_EQ(w.e.stats.Reused, 0) << "ranges recorded in the abandoned scene are not trusted";
}

}  // namespace
}  // namespace vesk::ui

namespace vesk::ui {
namespace {

// A frame that finds no room in an atlas makes room and is painted again from the start, since
// glyphs placed earlier in the pass may point at positions that no longer hold. The count of times
// room was made thus stands for the repeats: 2 at most means three passes.
TEST(FramePaint, FullAtlasesRepaintTheFrame) {
  struct Case {
    const char* name;
    float size;
    bool repeats;
  };
  const Case kCases[] = {
      {"small text fits the first atlas", 10, false},
      {"large text fills it: the frame is painted again", 90, true},
  };
  for (const auto& c : kCases) {
    text::System sys;  // atlases of its own, at their first size
    PaintWin w(1400, 300);
    w.e.textSystem = &sys;
    w.Text(w.e.root, "ABCDEFGHIJKLMNOPQRSTUVWXYZ", MonoText(c.size));
    const int64_t rooms0 = sys.rasterForTesting().rooms;
    w.Frame();
    const int64_t rooms = sys.rasterForTesting().rooms - rooms0;
    EXPECT_EQ(rooms > 0, c.repeats) << c.name;
    EXPECT_LE(rooms, 2) << c.name << ": at most three passes";
    ASSERT_EQ(Kinds(w.Painted()), "02") << c.name << ": the last pass stands, complete";
    // One glyph for each of the 26 letters: an unfinished pass would leave some out, and ops of an
    // abandoned pass left in the scene would show up in the kinds above.
    EXPECT_EQ(w.Painted().Ops[1].End - w.Painted().Ops[1].Start, 26) << c.name;
    EXPECT_EQ(w.Painted().MaskAtlas, sys.MaskAtlas()) << c.name;
    w.e.textSystem = nullptr;
  }
}

}  // namespace
}  // namespace vesk::ui

namespace vesk::ui {
namespace {

// Subpixel text needs to know that what lies behind it is opaque. A translucent panel does not
// spoil that when the window below it is opaque, because the blend of the two is opaque again; the
// same panel over a transparent window does.
TEST(FramePaint, LcdNeedsAnOpaqueBackdrop) {
  struct Case {
    const char* name;
    style::Color panel;  // behind the text
    bool lcd;
  };
  const Case kCases[] = {
      {"on an opaque panel", Rgb(250, 250, 250), true},
      {"on a translucent panel over the opaque window", Rgb(250, 250, 250, 128), true},
  };
  for (const auto& c : kCases) {
    PaintWin w;
    nodeID panel = w.Box(w.e.root, Filled(150, 40, c.panel));
    nodeID t = w.Text(panel, "Label", MonoText(12));
    w.Frame();
    EXPECT_EQ(w.N(t).lcd, c.lcd) << c.name;
  }
  // Without an opaque window background nothing is known to be opaque.
  PaintWin w;
  cstyle clear = Sized(0, 0);
  clear.Background = Rgb(0, 0, 0, 0);
  w.Restyle(w.e.root, clear);
  nodeID panel = w.Box(w.e.root, Filled(150, 40, Rgb(250, 250, 250, 128)));
  nodeID t = w.Text(panel, "Label", MonoText(12));
  w.Frame();
  EXPECT_FALSE(w.N(t).lcd);
}

// posedClip takes a clip through the inverse of a transform, into the space the node's content is
// laid out in. Under a scale of 2 the clip {10, 20, 100, 50} becomes {5, 10, 50, 25}. Where no
// finite rectangle can be given, the answer is everywhere: too large a clip only costs work, while
// too small a one would drop content that shows.
TEST(FramePaint, PosedClips) {
  const scene::Rect clip{10, 20, 100, 50};
  scene::Affine singular{0, 0, 0, 0, 5, 5, 0, 0, true, false};
  scene::Affine persp{1, 0, 0, 1, 0, 0, 0.001f, 0, true, false};
  struct Case {
    const char* name;
    scene::Rect clip;
    scene::Affine m;
    bool unbounded;
    scene::Rect want;
  };
  const Case kCases[] = {
      {"a translation moves the clip back", clip, scene::Affine::Translation(10, 20), false,
       {0, 0, 100, 50}},
      {"a scale by 2 halves it", clip, scene::Affine::Scale(2, 2), false, {5, 10, 50, 25}},
      {"everywhere stays everywhere", everywhere, scene::Affine::Scale(2, 2), true, {}},
      {"perspective cannot be inverted into a rectangle", clip, persp, true, {}},
      {"a singular transform", clip, singular, true, {}},
      {"a NaN clip", {std::nanf(""), 0, 1, 1}, scene::Affine::Scale(2, 2), true, {}},
  };
  for (const auto& c : kCases) {
    const scene::Rect r = posedClip(c.clip, c.m);
    EXPECT_EQ(isEverywhere(r), c.unbounded) << c.name;
    // An unbounded result has no expected rectangle in the table, so there is nothing to compare.
    if (c.unbounded) continue;
    EXPECT_NEAR(r.X, c.want.X, 1e-4) << c.name;
    EXPECT_NEAR(r.Y, c.want.Y, 1e-4) << c.name;
    EXPECT_NEAR(r.W, c.want.W, 1e-4) << c.name;
    EXPECT_NEAR(r.H, c.want.H, 1e-4) << c.name;
  }
}

// At 20 dips each the 60 rows are 1200 high in a window of 300. Row 12 spans 240 to 260 and shows,
// row 40 starts at 800 and does not. With a long column indexed, painting goes to the visible rows
// only, so rows that drop out of view must be told so separately.
TEST(FramePaint, FlowIndexesForgetWhatLeftTheView) {
  PaintWin w(200, 300);
  std::vector<nodeID> rows;
  for (int i = 0; i < 60; i++) rows.push_back(w.Box(w.e.root, Filled(100, 20, Rgb(i * 4, 0, 0))));
  w.Frame();
  nodeExt* X = w.e.ext[w.e.root].get();
  ASSERT_TRUE(X && X->flow && X->flow->valid) << "a long column is indexed";
  EXPECT_TRUE(w.N(rows[12]).painted);
  EXPECT_FALSE(w.N(rows[40]).painted) << "never visited";
  EXPECT_FALSE(w.N(w.e.root).whole);

  // A shorter window leaves the lower rows out of the visible range.
  w.e.height = 100;
  // Only 0 to 100 shows now. If row 12 kept its painted flag here, its ranges would point into a
  // scene that no longer holds its ops, and it could be copied from there once the window grows
  // again.
  w.Frame();
  EXPECT_TRUE(w.N(rows[2]).painted);
  EXPECT_FALSE(w.N(rows[12]).painted) << "forgotten, so it repaints when it comes back";
  w.e.height = 300;
  w.e.stats = {};
  w.Frame();
  EXPECT_TRUE(w.N(rows[12]).painted);
}

}  // namespace
}  // namespace vesk::ui

namespace vesk::ui {
namespace {

// Calls copyMoved directly on two scenes made by hand, so each reason to refuse stands alone. A
// refusal must leave the new scene untouched, because the node is then painted into that same
// scene.
TEST(FramePaint, ShiftedCopies) {
  struct Case {
    const char* name;
    std::function<void(scene::Op&, scene::Glyph&, Painter&)> set;
    float dx, dy;
    bool accepted;
  };
  const Case kCases[] = {
      {"a plain shadow moves with its cast", [](scene::Op&, scene::Glyph&, Painter&) {}, 3, 4, true},
      {"a painter transform", [](scene::Op&, scene::Glyph&, Painter& p) {
         p.xf = scene::Affine::Translation(1, 0);
       }, 3, 4, false},
      {"a transformed op", [](scene::Op& o, scene::Glyph&, Painter&) {
         o.Transform = scene::Affine::Scale(2, 2);
       }, 3, 4, false},
      {"a transformed glyph", [](scene::Op&, scene::Glyph& g, Painter&) {
         g.Transform = scene::Affine::Scale(2, 2);
       }, 3, 4, false},
      {"an effect", [](scene::Op& o, scene::Glyph&, Painter&) { o.Kind = scene::kOpEffect; }, 3, 4,
       false},
      {"a hole", [](scene::Op& o, scene::Glyph&, Painter&) { o.Kind = scene::kOpHole; }, 3, 4, false},
      {"half a pixel", [](scene::Op&, scene::Glyph&, Painter&) {}, 2.5f, 0, false},
      {"no move at all", [](scene::Op&, scene::Glyph&, Painter&) {}, 0, 0, false},
      {"a NaN move", [](scene::Op&, scene::Glyph&, Painter&) {}, std::nanf(""), 0, false},
  };
  for (const auto& c : kCases) {
    PaintWin w;
    nodeID n = w.Box(w.e.root, Sized(10, 10));
    scene::Scene prev, cur;
    scene::Op op;
    op.Kind = scene::kOpShadow;
    op.Rect = {10, 10, 20, 20};
    op.Cast = {12, 12, 16, 16};
    op.Paint = scene::kPaintLinear;
    op.Gradient = {1, 2, 3, 4};
    scene::Glyph g;
    g.X = 5, g.Y = 6;
    Painter p;
    p.e = &w.e;
    p.s = &cur;
    p.prev = &prev;
    p.scale = 1;
    // Runs before the op and glyph go into the previous scene, so that the case's change is part
    // of what is copied.
    c.set(op, g, p);
    prev.Ops.push_back(op);
    prev.Glyphs.push_back(g);
    node& N = w.e.nodes[n];
    N.opA = 0, N.opN = 1, N.glA = 0, N.glN = 1, N.stA = 0, N.stN = 0;
    EXPECT_EQ(p.copyMoved(n, c.dx, c.dy, {}), c.accepted) << c.name;
    if (!c.accepted) {
      EXPECT_TRUE(cur.Ops.empty()) << c.name;
      continue;
    }
    ASSERT_EQ(cur.Ops.size(), 1u);
    // Everything that holds a position has to move by (3, 4): the rectangle from 10, 10 to 13, 14,
    // the cast's X from 12 to 15, and both points of the gradient, (1, 2) to (4, 6) and (3, 4) to
    // (6, 8). One left behind would tear the shadow or its colours away from the shape.
    EXPECT_EQ(cur.Ops[0].Rect.X, 13) << c.name;
    EXPECT_EQ(cur.Ops[0].Rect.Y, 14) << c.name;
    EXPECT_EQ(cur.Ops[0].Cast.X, 15) << c.name;
    EXPECT_EQ(cur.Ops[0].Gradient, (std::array<float, 4>{4, 6, 6, 8})) << c.name;
    EXPECT_EQ(cur.Glyphs[0].X, 8) << c.name;
    EXPECT_EQ(cur.Glyphs[0].Y, 10) << c.name;
  }
}

}  // namespace
}  // namespace vesk::ui

namespace vesk::ui {
namespace {

TEST(FramePaint, AFrameLeftByAnExceptionIsNotCopiedFrom) {
  PaintWin w;
  nodeID a = w.Box(w.e.root, Sized(50, 20));
  w.Box(w.e.root, Filled(50, 20, Rgb(0, 200, 0)));
  nodeID c = w.Box(w.e.root, Sized(50, 20));
  int marks = 2;
  bool fail = false;
  w.X(a).draw = [&](Painter& p, const scene::Rect& r) {
    for (int i = 0; i < marks; i++) p.Fill(r.X + 4 * i, r.Y, 3, 3, 0, Rgb(200, 0, 0));
  };
  w.X(c).draw = [&](Painter&, const scene::Rect&) {
    if (fail) throw std::runtime_error("boom");
  };
  w.Frame();
  // The next frame paints a with one op fewer and copies the green box one
  // op earlier, then throws: both now describe a scene that is thrown away.
  marks = 1;
  fail = true;
  w.e.mark(a, kDirtyRepaint);
  w.e.mark(c, kDirtyRepaint);
  EXPECT_THROW(w.Frame(), std::runtime_error);
  fail = false;
  // Only c is marked, so a and the green box look clean. Before the failure the scene held the
  // root's fill at 0, a's marks at 1 and 2 and the green box at 3; the failed frame recorded the
  // box at 2. Copying by that number from the older scene would bring a's second red mark in place
  // of the green box.
  w.e.mark(c, kDirtyRepaint);
  w.Frame();
  scene::Scene got;
  CopyScene(w.Painted(), got);
  w.FrameFresh();
  ASSERT_EQ(got.Ops.size(), w.Painted().Ops.size());
  for (size_t i = 0; i < got.Ops.size(); i++) {
    EXPECT_TRUE(scene::sameContent(got, i, w.Painted(), i)) << "op " << i;
  }
}

}  // namespace
}  // namespace vesk::ui

namespace vesk::ui {
namespace {

// The ops of a node's descendants carry its opacity and transform composed into
// them; a change of either must not leave the descendants' old ops copied.
TEST(FramePaint, AParentsNewPoseOrOpacityReachesItsUnchangedChildren) {
  struct Case {
    const char* name;
    style::Transform before;
    float opacityBefore;
    std::function<void(cstyle&)> change;
  };
  style::Transform tilted{};
  tilted.Rotate = 10;
  const Case kCases[] = {
      {"rotated from upright", {}, 1, [](cstyle& s) { s.Pose.Rotate = 20; }},
      {"scaled from unscaled", {}, 1, [](cstyle& s) { s.Pose.Scale = 1.5f; }},
      {"rotated further", tilted, 1, [](cstyle& s) { s.Pose.Rotate = 25; }},
      {"the pose taken away", tilted, 1, [](cstyle& s) { s.Pose = {}; }},
      {"faded", {}, 1, [](cstyle& s) { s.Opacity = {0.5f, true}; }},
      {"faded further", {}, 0.8f, [](cstyle& s) { s.Opacity = {0.4f, true}; }},
  };
  for (const Case& c : kCases) {
    PaintWin w(300, 200);
    cstyle holder = Sized(160, 120);
    holder.Position = style::PositionMode::Absolute;
    holder.Left = testing::Px(40);
    holder.Top = testing::Px(40);
    holder.Pose = c.before;
    if (c.opacityBefore < 1) holder.Opacity = {c.opacityBefore, true};
    const nodeID h = w.Box(w.e.root, holder);
    // Children apart from each other, so that a fade paints them apart.
    w.Box(h, Filled(60, 40, Rgb(200, 0, 0)));
    cstyle second = Filled(60, 40, Rgb(0, 0, 200));
    second.Margin.Top = 20;
    w.Box(h, second);
    w.Frame();
    // Only the holder is restyled; its two children stay clean, with ranges that are valid in the
    // previous scene. Copying them would show the old pose or opacity, which the comparison of
    // drawn pixels below would reveal.
    c.change(holder);
    w.Restyle(h, holder);
    w.Frame();
    const auto kept = testing::DrawScene(w.Painted());
    w.FrameFresh();
    const auto fresh = testing::DrawScene(w.Painted());
    const auto [worst, off] = testing::CompareImages(kept, fresh, 2);
    EXPECT_EQ(off, 0) << c.name << ": worst difference " << worst;
  }
}

TEST(FramePaint, WideColoursSurviveCopies) {
  PaintWin w;
  style::Color wide = Rgb(255, 0, 0);
  wide.wide[0] = 9000;  // beyond sRGB red
  w.Box(w.e.root, Filled(50, 20, Rgb(0, 0, 255)));
  w.Box(w.e.root, Filled(50, 20, wide));
  w.Frame();
  // An op's Wide is an index counted from 1 into its scene's list of wide colours, and 0 means
  // that it has none. A copied op therefore cannot simply keep its number: the colour has to be
  // entered in the new scene's list and the index set to match.
  ASSERT_EQ(w.Painted().Ops[2].Wide, 1);
  const scene::WideColors first = w.Painted().Wide[0];
  w.e.mark(w.e.root, kDirtyPaint);  // the root repaints; both boxes are copied
  w.e.stats = {};
  w.Frame();
  ASSERT_EQ(w.e.stats.Reused, 2);
  const scene::Scene& s = w.Painted();
  ASSERT_GE(s.Ops[2].Wide, 1);
  ASSERT_LE(s.Ops[2].Wide, s.Wide.size()) << "the index points into this scene's list";
  EXPECT_TRUE(s.Wide[s.Ops[2].Wide - 1].Equal(first));
  EXPECT_EQ(s.Ops[1].Wide, 0);
}

TEST(FramePaint, ScrollingByWholePixelsShiftsTheContent) {
  PaintWin w;
  cstyle s = Filled(100, 50, Rgb(240, 240, 240));
  s.Overflow = style::OverflowMode::ScrollY;
  nodeID box = w.Box(w.e.root, s);
  nodeID kid = w.Box(box, Filled(100, 300, Rgb(200, 0, 0)));
  w.Frame();
  node& k = w.e.nodes[kid];
  // Sets the child's box by hand, far taller than the 50-high scroller, so that it fills the view
  // at each scroll position below.
  k.x = 0, k.y = 0, k.w = 100, k.h = 300;
  w.e.mark(kid, kDirtyPaint);
  w.Frame();
  struct Case {
    const char* name;
    float scroll;
    int moved;
  };
  // Each case starts from the scroll position of the one before. From 3 to 3.2 the rounded offset
  // stays 3, so the content is copied without a shift; 3.6 rounds to 4, one pixel further.
  const Case kCases[] = {
      {"a whole pixel", 3, 1},
      {"a fraction rounds to the same pixel: copied in place", 3.2f, 0},
      {"a fraction rounding to the next pixel", 3.6f, 1},
  };
  for (const auto& c : kCases) {
    w.X(box).scrollY = c.scroll;
    w.e.mark(box, kDirtyPaint);
    w.e.stats = {};
    w.Frame();
    EXPECT_EQ(w.e.stats.Moved, c.moved) << c.name;
    EXPECT_EQ(w.e.stats.Painted, 2) << c.name << ": only the scroller and the root above it";
  }
}

}  // namespace
}  // namespace vesk::ui

namespace vesk::ui {
namespace {

TEST(FramePaint, PartlyClippedAndFleetingNodes) {
  // A child of a clipping panel whose own child lies outside the panel is not
  // whole: it is copied only under the very clip it was painted under.
  PaintWin w;
  cstyle panel = Filled(100, 40, Rgb(240, 240, 240));
  panel.Overflow = style::OverflowMode::Clip;
  nodeID p = w.Box(w.e.root, panel);
  w.Box(w.e.root, Filled(100, 10, Rgb(0, 0, 0)));
  nodeID kid = w.Box(p, Filled(20, 20, Rgb(100, 100, 100)));
  nodeID grand = w.Box(kid, Filled(10, 10, Rgb(0, 0, 0)));
  w.Frame();
  // Placed by hand, so no layout runs below: the grandchild sits below the
  // panel's bottom edge.
  w.e.nodes[kid].y = 30;
  w.e.nodes[grand].y = 25;
  w.e.mark(kid, kDirtyPaint);
  w.Frame();
  ASSERT_FALSE(w.N(kid).whole);
  struct Case {
    const char* name;
    float panelH;
    int reusedKid;
  };
  // At 45 high the panel still hides the grandchild, so the child is not whole in either case. It
  // is painted again all the same: the clip differs from the recorded one, and for a node that is
  // not whole only an equal clip proves that the same parts are missing.
  const Case kCases[] = {
      {"the same clip", 40, 1},
      {"another clip", 45, 0},
  };
  for (const auto& c : kCases) {
    w.e.nodes[p].h = c.panelH;
    w.e.stats = {};
    w.e.mark(p, kDirtyPaint);
    w.Frame();
    EXPECT_EQ(w.e.stats.Reused - 1, c.reusedKid) << c.name << " (the bar below is always copied)";
    EXPECT_FALSE(w.N(kid).whole) << c.name;
  }

  // A node whose painting used transient atlas images is painted every time.
  PaintWin f;
  nodeID n = f.Box(f.e.root, Sized(20, 20));
  f.X(n).draw = [](Painter& pt, const scene::Rect&) {
    pt.textSys().mask(0x5eed, [] { return text::maskPixels{2, 2, std::vector<uint8_t>(4, 255), {}}; },
                      false);
  };
  f.Frame();
  EXPECT_TRUE(f.N(n).fleeting);
  f.e.stats = {};
  // The node itself is clean and has sound ranges, but they may refer to an atlas image that does
  // not outlast the frame. It is the root's only child, so Reused must be 0.
  f.e.mark(f.e.root, kDirtyPaint);
  f.Frame();
  EXPECT_EQ(f.e.stats.Reused, 0);
}

}  // namespace
}  // namespace vesk::ui
