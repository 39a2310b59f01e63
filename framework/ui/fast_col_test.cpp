/*
 * Checks where a column of boxes puts its children and what bookkeeping the layout leaves behind.
 * Most tests are tables of cases: a case builds a small tree in a Win of its own, runs Lay and
 * reads positions, sizes and flags back from the engine's nodes. The decline test calls fastCol
 * directly instead, since it needs the state right after a refusal, before another road lays the
 * box out. Later tests look at the flow index a long column stores in its extension record and at
 * the tight flag on children.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "framework/ui/dividers.h"
#include "framework/ui/layout_testing.h"

namespace vesk::ui {
namespace {

using testing::All;
using testing::Pct;
using testing::Px;
using testing::Sized;
using testing::Win;

// One child of the column under test. The case tables fill it by position, so the order of the
// fields matters: {0, 0, 1, {}, Px(10)} is grow 1 with a maximum height of 10.
struct kidSpec {
  float w = 0, h = 0;
  float grow = 0;
  style::Length basis{}, max_h{}, min_h{};
  float pad = 0;
  bool no_shrink = false;
};

cstyle kidStyle(const kidSpec& k) {
  cstyle s = Sized(k.w, k.h);
  s.Grow = k.grow;
  s.Basis = k.basis;
  s.MaxHeight = k.max_h;
  s.MinHeight = k.min_h;
  s.NoShrink = k.no_shrink;
  if (k.pad) s.Padding = testing::Sides(k.pad, 0, k.pad, 0);
  return s;
}

// Column of the given children in a 100 x 100 box; answers the children's y and h.
TEST(FastColumn, SizesAndJustification) {
  struct Case {
    const char* name;
    style::Alignment justify;
    float gap;
    std::vector<kidSpec> kids;
    std::vector<float> want_y, want_h;
  };
  // Worked numbers for a height of 100. Space evenly: 60 of children and two gaps of 5 leave 30
  // for four slots of 7.5, so the second child starts at 7.5 + 10 + 5 + 7.5 = 30. Grow one and
  // three would give 25 and 75, but under a cap of 10 the first stops there and the other takes
  // 90. Space around: 80 free is 40 per child, half of it before the first, so 20 and then 20 + 10
  // + 40 = 70.
  const Case kCases[] = {
      {"space evenly", style::Alignment(7), 5, {{0, 10}, {0, 20}, {0, 30}}, {7.5f, 30, 62.5f}, {10, 20, 30}},
      {"grow takes the rest", {}, 0, {{0, 0, 1}, {0, 20}}, {0, 80}, {80, 20}},
      {"grow one and three, one capped at 10", {}, 0, {{0, 0, 1, {}, Px(10)}, {0, 0, 3}}, {0, 10}, {10, 90}},
      {"grow one and three", {}, 0, {{0, 0, 1}, {0, 0, 3}}, {0, 25}, {25, 75}},
      {"shrink to the automatic minimum", {}, 0, {{0, 0, 0, Px(60), {}, {}, 5}, {0, 0, 0, Px(60), {}, {}, 5}}, {0, 50}, {50, 50}},
      {"fixed heights do not shrink", {}, 0, {{0, 60}, {0, 60}}, {0, 60}, {60, 60}},
      {"centre", style::Alignment::Center, 0, {{0, 10}, {0, 20}}, {35, 45}, {10, 20}},
      {"end", style::Alignment(3), 0, {{0, 10}}, {90}, {10}},
      {"space between", style::Alignment(5), 0, {{0, 10}, {0, 10}, {0, 10}}, {0, 45, 90}, {10, 10, 10}},
      {"space around", style::Alignment(6), 0, {{0, 10}, {0, 10}}, {20, 70}, {10, 10}},
  };
  for (const auto& c : kCases) {
    Win w;
    cstyle bs = Sized(100, 100);
    bs.Justify = c.justify;
    bs.GapY = c.gap;
    bs.MarkSet(20);
    nodeID box = w.Box(w.e.root, bs);
    std::vector<nodeID> ids;
    for (const auto& k : c.kids) ids.push_back(w.Box(box, kidStyle(k)));
    w.Lay();
    for (size_t i = 0; i < ids.size(); i++) {
      EXPECT_FLOAT_EQ(w.N(ids[i]).y, c.want_y[i]) << c.name << " child " << i;
      EXPECT_FLOAT_EQ(w.N(ids[i]).h, c.want_h[i]) << c.name << " child " << i;
    }
    // Picks out the case of two fixed heights of 60: they add up to 120 in a box of 100 and must
    // raise the overflow flag on the box. The shrinking case has a basis of 60 but a height of 0,
    // so it does not match.
    if (c.kids.size() == 2 && c.kids[0].h == 60) {
      EXPECT_TRUE(w.N(box).flags & kOverflows) << c.name;
    }
  }
}

TEST(FastColumn, CrossSizeAndAlignment) {
  struct Case {
    const char* name;
    cstyle kid;
    style::Alignment box_align;
    float want_x, want_w;
  };
  cstyle fixed = Sized(40, 10);
  cstyle pct{};
  pct.Width = Pct(50);
  pct.MinWidth = Px(10);
  cstyle bounded{};
  bounded.MaxWidth = Px(30);
  cstyle self_end = Sized(40, 10);
  self_end.AlignSelf = style::Alignment(3);
  // The content width is 200: the percentage gives 100, well above its minimum of 10, the centred
  // child starts at (200 - 40) / 2 = 80 and the end-aligned one at 200 - 40 = 160. In that
  // self-alignment case AlignSelf wins over the box's centring.
  const Case kCases[] = {
      {"fixed width", fixed, {}, 0, 40},
      {"percent of the content width", pct, {}, 0, 100},
      {"stretched", cstyle{}, {}, 0, 200},
      {"stretched under a maximum", bounded, {}, 0, 30},
      {"centred", fixed, style::Alignment::Center, 80, 40},
      {"self alignment", self_end, style::Alignment::Center, 160, 40},
      {"start-aligned empty box shrinks to its edges", cstyle{}, style::Alignment::Start, 0, 0},
  };
  for (const auto& c : kCases) {
    Win w;
    cstyle bs = Sized(200, 100);
    bs.Align = c.box_align;
    nodeID box = w.Box(w.e.root, bs);
    nodeID kid = w.Box(box, c.kid);
    w.Lay();
    EXPECT_EQ(w.N(kid).x, c.want_x) << c.name;
    EXPECT_EQ(w.N(kid).w, c.want_w) << c.name;
  }
}

// Everything arrangement stores in a node, to prove a decline changed nothing.
std::vector<node> snapshot(Win& w) { return w.e.nodes; }
// Values are compared exactly, so a coordinate that had turned into NaN would count as a change.
bool same(const std::vector<node>& a, const std::vector<node>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); i++) {
    const node &x = a[i], &y = b[i];
    if (x.x != y.x || x.y != y.y || x.w != y.w || x.h != y.h || x.dirty != y.dirty || x.laid != y.laid ||
        x.deferred != y.deferred || x.tight != y.tight || x.flags != y.flags) {
      return false;
    }
  }
  return true;
}

TEST(FastColumn, DeclinesChangeNothing) {
  struct Case {
    const char* name;
    cstyle kid;
    bool group;
  };
  cstyle baseline{};
  baseline.AlignSelf = style::Alignment::Baseline;
  cstyle order{};
  order.Order = 2;
  cstyle margins{};
  margins.Margin = All(3);
  cstyle keyword_bound{};
  keyword_bound.Width = Px(20);
  keyword_bound.MaxWidth = testing::kMaxContent;
  cstyle keyword_basis{};
  keyword_basis.Basis = testing::kMinContent;
  cstyle rel{};
  rel.Top = Px(4);
  const Case kCases[] = {
      {"baseline self alignment", baseline, false}, {"order", order, false},
      {"margins", margins, false},                  {"content-keyword width bound", keyword_bound, false},
      {"content-keyword basis", keyword_basis, false}, {"relative offsets", rel, false},
      {"a group child", cstyle{}, true},
  };
  for (const auto& c : kCases) {
    Win w;
    nodeID box = w.Box(w.e.root, Sized(200, 100));
    // A child the fast column could place stands before the refused one, so a refusal that came
    // after placing had begun would show up here as laid.
    nodeID first = w.Box(box, Sized(30, 30));
    nodeID parent = c.group ? w.Group(box) : box;
    w.Box(parent, c.kid);
    nodeID abs = w.Box(box, [] {
      cstyle s = Sized(5, 5);
      s.Position = style::PositionMode::Absolute;
      return s;
    }());
    (void)abs;
    const auto before = snapshot(w);
    const size_t oof = w.e.oofBuf.size(), kids = w.e.fkBuf.size();
    const layMeta m = w.e.metaOf(box);
    // Called without a Lay first. Align 4 is stretch, and the content size equals the box size of
    // 200 x 100 because the box has no padding or border.
    fastResult r = w.e.fastCol(box, m, 4, 0, 200, 100, 0, 0, 200, 100);
    EXPECT_FALSE(r.handled) << c.name;
    EXPECT_TRUE(same(before, snapshot(w))) << c.name;
    EXPECT_EQ(w.e.fkBuf.size(), kids) << c.name;
    w.e.oofBuf.resize(oof);  // the caller cuts back what the collection appended
    EXPECT_FALSE(w.N(first).laid) << c.name;
  }
}

TEST(FastColumn, BadLengthsStayFinite) {
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    cstyle kid;
  };
  cstyle nan_h{};
  nan_h.Height = style::Length(kNaN);
  nan_h.Grow = 1;
  cstyle inf_h{};
  inf_h.Height = style::Length(INFINITY);
  cstyle inf_grow{};
  inf_grow.Grow = INFINITY;
  cstyle huge_pct{};
  huge_pct.Height = style::Length(-INFINITY);
  cstyle nan_pad{};
  nan_pad.Padding = All(kNaN);
  nan_pad.Basis = Px(1e38f);
  const Case kCases[] = {{"NaN height", nan_h}, {"infinite height", inf_h}, {"infinite grow", inf_grow},
                         {"infinite percentage", huge_pct}, {"NaN padding, enormous basis", nan_pad}};
  for (const auto& c : kCases) {
    Win w;
    nodeID box = w.Box(w.e.root, Sized(200, 100));
    nodeID kid = w.Box(box, c.kid);
    // This sibling's y builds on the height of the child before it, so a NaN or infinity that got
    // through would reach it as well.
    nodeID after = w.Box(box, Sized(10, 10));
    w.Lay();
    for (nodeID id : {kid, after}) {
      const node& n = w.N(id);
      EXPECT_TRUE(std::isfinite(n.x) && std::isfinite(n.y) && std::isfinite(n.w) && std::isfinite(n.h))
          << c.name;
    }
    // A sane style afterwards lays out correctly again.
    w.Restyle(kid, Sized(10, 20));
    w.Lay();
    // Shows that no bad value stayed behind in cached sizes: the sibling starts exactly where the
    // 20 high child ends.
    EXPECT_EQ(w.Rect(kid), (std::vector<float>{0, 0, 10, 20})) << c.name;
    EXPECT_EQ(w.N(after).y, 20) << c.name;
  }
}

TEST(FastColumn, LongColumn) {
  // At a height of 1e6 the 20000 children need just 100000, so nothing has to shrink.
  Win w(100, 1e6f);
  nodeID col = w.Box(w.e.root);
  for (int i = 0; i < 20000; i++) w.Box(col, Sized(0, 5));
  w.Lay();
  const nodeID last = w.N(col).last;
  EXPECT_EQ(w.N(last).y, 19999 * 5);
  const nodeExt* x = w.e.ext[col].get();
  ASSERT_TRUE(x && x->flow && x->flow->valid);
  EXPECT_EQ(x->flow->spans.size(), 20000u);
  // A second layout of the clean tree measures and arranges nothing.
  const auto arranged = w.e.stats.Arranged, measured = w.e.stats.Measured;
  w.Lay();
  EXPECT_EQ(w.e.stats.Arranged, arranged);
  EXPECT_EQ(w.e.stats.Measured, measured);
}

TEST(FastColumn, FlowIndexInkMargin) {
  struct Case {
    int kids;
    bool shadow;
    bool want;
    float pad;
  };
  // The index starts at 32 children, so 31 get none. Its margin is at least 32, and one child with
  // a shadow of blur 30 raises it to 46 for the whole column.
  const Case kCases[] = {{32, false, true, 32}, {32, true, true, 46}, {31, false, false, 0}};
  for (const auto& c : kCases) {
    Win w(100, 2000);
    nodeID col = w.Box(w.e.root);
    for (int i = 0; i < c.kids; i++) {
      cstyle s = Sized(0, 10);
      if (c.shadow && i == 3) {
        s.Shadow.Blur = 30;
        s.Shadow.Color = style::RGBA(0, 0, 0, 1);
      }
      w.Box(col, s);
    }
    w.Lay();
    const nodeExt* x = w.e.ext[col].get();
    const bool has = x && x->flow && x->flow->valid;
    EXPECT_EQ(has, c.want) << c.kids;
    if (has) {
      EXPECT_EQ(x->flow->pad, c.pad);
    }
  }
}

// A child that paints by hooks of its own may paint outside its box, past any
// ink margin: no column indexes it, whichever road lays the column out, so that
// painting never skips it.
TEST(FastColumn, PaintHooksKeepTheColumnUnindexed) {
  enum Road { kFast, kStream, kGeneral };
  enum Hook { kNone, kDraw, kDrawOver, kDebugRules };
  struct Case {
    const char* name;
    Road road;
    Hook hook;
    bool want;
  };
  const Case kCases[] = {
      {"fast column, plain children", kFast, kNone, true},
      {"fast column, a draw hook", kFast, kDraw, false},
      {"fast column, a draw-over hook", kFast, kDrawOver, false},
      {"fast column, debug outlines", kFast, kDebugRules, false},
      {"stream column, plain children", kStream, kNone, true},
      {"stream column, a draw-over hook", kStream, kDrawOver, false},
      {"stream column, debug outlines", kStream, kDebugRules, false},
      {"general column, plain children", kGeneral, kNone, true},
      {"general column, a draw-over hook", kGeneral, kDrawOver, false},
  };
  for (const auto& c : kCases) {
    Win w(100, 2000);
    cstyle cs{};
    // Scrolling in y leaves the height unbounded, which is what makes flexFast choose the stream
    // road.
    if (c.road == kStream) {
      cs = Sized(100, 200);
      cs.Overflow = style::OverflowMode::ScrollY;
    }
    if (c.road == kGeneral) cs.AlignContent = style::Alignment::Start;  // off both fast roads
    nodeID col = w.Box(w.e.root, cs);
    std::vector<nodeID> kids;
    // Forty is above the minimum of 32 for an index, so a missing index comes from the hook and
    // not from the count.
    for (int i = 0; i < 40; i++) kids.push_back(w.Box(col, Sized(0, 10)));
    // Asking for the extension record creates it, so even the plain cases have a child with a bare
    // one. Having a record must not cost the column its index.
    nodeExt& x = w.e.x(kids[20]);
    auto paint = [](Painter&, const scene::Rect&) {};
    switch (c.hook) {
      case kDraw: x.draw = paint; break;
      case kDrawOver: x.drawOver = paint; break;
      case kDebugRules:
        x.rules = std::make_shared<nodeRules>();
        x.rules->debug = true;
        break;
      case kNone: break;
    }
    w.Lay();
    const nodeExt* X = w.e.ext[col].get();
    EXPECT_EQ(X && X->flow && X->flow->valid, c.want) << c.name;
  }
}

// Sizes and dirt of arranged children: leaves are tight only when their size
// does not depend on content.
TEST(FastColumn, TightChildren) {
  struct Case {
    const char* name;
    cstyle kid;
    bool nested;  // the child has a child of its own
    bool tight;
  };
  // The third case takes its height from the nested 5 x 5 box, so a change in there can move the
  // column and the child cannot be tight. The fourth has the same content, but both its sizes are
  // fixed.
  const Case kCases[] = {
      {"fixed leaf", Sized(10, 10), false, true},
      {"stretched leaf in a fixed root", Sized(0, 10), false, true},
      {"natural height", Sized(10, 0), true, false},
      {"fixed box with content", Sized(10, 10), true, true},
  };
  for (const auto& c : kCases) {
    Win w;
    nodeID kid = w.Box(w.e.root, c.kid);
    if (c.nested) w.Box(kid, Sized(5, 5));
    w.Lay();
    EXPECT_EQ(w.N(kid).tight, c.tight) << c.name;
  }
}

// A child too tall for the column that its content alone keeps from shrinking
// depends on that content: it was marked tight, so when the content shrank only
// the child was laid out again, at the old height, and still overflowed.
TEST(FastColumn, ChildHeldByItsContentShrinksWithIt) {
  Win w;  // a root 300 high
  cstyle tall{};
  tall.Width = Px(10);
  // 110% of the root's 300 is 330, so the child has to shrink by 30 if its minimum allows.
  tall.Height = Pct(110);
  nodeID kid = w.Box(w.e.root, tall);
  nodeID inner = w.Box(kid, Sized(5, 400));
  w.Lay();
  EXPECT_EQ(w.N(kid).h, 330);  // its automatic minimum is its content, cut to 330
  EXPECT_FALSE(w.N(kid).tight);
  // The restyle touches the grandchild alone. As the child is not tight, the new layout reaches
  // the column, whose automatic minimum for the child is now 100, and the child shrinks to 300.
  w.Restyle(inner, Sized(5, 100));
  w.Lay();
  EXPECT_EQ(w.N(kid).h, 300);
}

}  // namespace
}  // namespace vesk::ui
