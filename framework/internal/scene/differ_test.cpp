#include "framework/internal/scene/differ.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <array>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

namespace vesk::scene {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

Op Fill(float x, float y, float w = 10, float h = 10) {
  Op op;
  op.Kind = kOpFill;
  op.Rect = {x, y, w, h};
  op.Color = {10, 20, 30, 255};
  return op;
}

// The bounds of Fill(x, y, w, h) with a reach of 1.
IRect FillBounds(float x, float y, float w = 10, float h = 10) {
  return IRect::Of(static_cast<int64_t>(x) - 1, static_cast<int64_t>(y) - 1, static_cast<int64_t>(x + w) + 1,
                   static_cast<int64_t>(y + h) + 1);
}

// A 1000 x 1000 scene of fills in a row at (10 + 30 i, 10).
void Row(Scene& s, int n) {
  s.Reset(1000, 1000, {});
  for (int i = 0; i < n; i++) s.Ops.push_back(Fill(10 + 30.0f * i, 10));
}

std::vector<IRect> Damage(const DiffResult& r) { return {r.damage.begin(), r.damage.end()}; }

// Diffs and remembers |s|, returning the diff's result.
std::pair<bool, std::vector<IRect>> Frame(Differ& d, const Scene& s) {
  const DiffResult r = d.Diff(s);
  std::pair<bool, std::vector<IRect>> out{r.ok, Damage(r)};
  d.Remember(s);
  return out;
}

class DifferTest : public ::testing::Test {
 protected:
  DifferTest() { d_.Reach = 1; }
  Differ d_;
};

TEST_F(DifferTest, FirstFrameIsAFullRedraw) {
  Scene s;
  Row(s, 3);
  const DiffResult r = d_.Diff(s);
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(r.damage.empty());
  EXPECT_FALSE(d_.Unchanged(0).ok);
  ASSERT_EQ(d_.Bounds().size(), 3u);
  EXPECT_EQ(d_.Bounds()[1], FillBounds(40, 10));
}

TEST_F(DifferTest, IdenticalFramesHaveNoDamage) {
  Scene a, b;
  Row(a, 5);
  Row(b, 5);
  Frame(d_, a);
  const auto [ok, damage] = Frame(d_, b);
  EXPECT_TRUE(ok);
  EXPECT_TRUE(damage.empty());
  for (int64_t i = 0; i < 5; i++) {
    const UnchangedResult u = d_.Unchanged(i);
    EXPECT_TRUE(u.ok) << i;
    EXPECT_EQ(u.index, i);
  }
}

TEST_F(DifferTest, ChangedOpDamagesOldAndNewBounds) {
  struct Case {
    const char* name;
    Op changed;
    std::vector<IRect> want;
  };
  Op recolored = Fill(70, 10);
  recolored.Color.R = 99;
  const Case kCases[] = {
      {"recoloured in place", recolored, {FillBounds(70, 10)}},
      {"moved a little: one merged rectangle", Fill(75, 10), {FillBounds(70, 10).Union(FillBounds(75, 10))}},
      {"moved within 8 pixels", Fill(70, 25), {IRect::Of(69, 9, 81, 36)}},
      {"moved far: two rectangles", Fill(70, 500), {FillBounds(70, 10), FillBounds(70, 500)}},
  };
  for (const Case& c : kCases) {
    Differ d;
    d.Reach = 1;
    Scene a, b;
    Row(a, 5);
    Row(b, 5);
    b.Ops[2] = c.changed;
    Frame(d, a);
    const auto [ok, damage] = Frame(d, b);
    EXPECT_TRUE(ok) << c.name;
    EXPECT_EQ(damage, c.want) << c.name;
  }
}

TEST_F(DifferTest, ChangedOpUnchangedMapping) {
  Scene a, b;
  Row(a, 5);
  Row(b, 5);
  b.Ops[2].Color.G = 1;
  Frame(d_, a);
  d_.Diff(b);
  const bool want[] = {true, true, false, true, true};
  for (int64_t i = 0; i < 5; i++) {
    EXPECT_EQ(d_.Unchanged(i).ok, want[i]) << i;
    EXPECT_EQ(d_.Unchanged(i).index, i) << i;
  }
  EXPECT_FALSE(d_.Unchanged(5).ok);
  EXPECT_FALSE(d_.Unchanged(-1).ok);
}

TEST_F(DifferTest, InsertedOpDamagesOnlyItself) {
  Scene a, b;
  Row(a, 5);
  Row(b, 5);
  b.Ops.insert(b.Ops.begin() + 2, Fill(500, 500));
  Frame(d_, a);
  const DiffResult r = d_.Diff(b);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(Damage(r), (std::vector<IRect>{FillBounds(500, 500)}));
  struct Case {
    int64_t i;
    bool ok;
    int64_t from;
  };
  const Case kCases[] = {{0, true, 0}, {1, true, 1}, {2, false, 0},
                         {3, true, 2}, {5, true, 4}, {6, false, 0}};
  for (const Case& c : kCases) {
    EXPECT_EQ(d_.Unchanged(c.i).ok, c.ok) << c.i;
    EXPECT_EQ(d_.Unchanged(c.i).index, c.from) << c.i;
  }
  // A removed op damages only its old bounds.
  d_.Remember(b);
  Scene c;
  Row(c, 5);
  c.Ops.erase(c.Ops.begin());
  EXPECT_EQ(Frame(d_, b).second.size(), 0u);
  const auto [ok, damage] = Frame(d_, c);
  EXPECT_TRUE(ok);
  EXPECT_EQ(damage.front(), FillBounds(10, 10));
}

TEST(AddRect, Merging) {
  // Nine rectangles 100 pixels apart collapse into their bounds at the ninth.
  Differ d;
  d.Reach = 0;
  Scene a, b;
  a.Reset(2000, 100, {});
  for (int i = 0; i < 9; i++) a.Ops.push_back(Fill(100.0f * i, 0));
  b.Reset(2000, 100, {});
  for (int i = 0; i < 9; i++) {
    b.Ops.push_back(Fill(100.0f * i, 0));
    b.Ops.back().Color.B = 1;
  }
  Frame(d, a);
  EXPECT_EQ(Frame(d, b).second, (std::vector<IRect>{IRect::Of(0, 0, 810, 10)}));

  // Eight stay apart.
  Differ e;
  Scene c, f;
  c.Reset(2000, 100, {});
  f.Reset(2000, 100, {});
  for (int i = 0; i < 8; i++) {
    c.Ops.push_back(Fill(100.0f * i, 0));
    f.Ops.push_back(Fill(100.0f * i, 0));
    f.Ops.back().Color.B = 1;
  }
  Frame(e, c);
  EXPECT_EQ(Frame(e, f).second.size(), 8u);

  // 5 pixels apart merges; a rectangle merged into the first entry is not
  // merged again with later entries.
  Differ g;
  Scene p, q;
  p.Reset(1000, 100, {});
  p.Ops = {Fill(0, 0), Fill(100, 0), Fill(15, 0, 80, 10)};
  q.Reset(1000, 100, {});
  q.Ops = p.Ops;
  for (Op& op : q.Ops) op.Color.A = 1;
  Frame(g, p);
  EXPECT_EQ(Frame(g, q).second, (std::vector<IRect>{IRect::Of(0, 0, 95, 10), IRect::Of(100, 0, 110, 10)}));
}

TEST_F(DifferTest, FullRedrawWhenTheFrameSetupChanges) {
  auto atlas = std::make_shared<Atlas>(1, 64, 64);
  struct Case {
    const char* name;
    void (*edit)(Scene& s, const std::shared_ptr<Atlas>& atlas);
  };
  const Case kCases[] = {
      {"size", [](Scene& s, const std::shared_ptr<Atlas>&) { s.Width = 999; }},
      {"clear colour", [](Scene& s, const std::shared_ptr<Atlas>&) { s.Clear.A = 1; }},
      {"gamma ratio", [](Scene& s, const std::shared_ptr<Atlas>&) { s.Text.GammaRatios[3] = 0.5f; }},
      {"contrast", [](Scene& s, const std::shared_ptr<Atlas>&) { s.Text.SubpixelContrast = 2; }},
      {"NaN contrast", [](Scene& s, const std::shared_ptr<Atlas>&) { s.Text.Contrast = kNaN; }},
      {"atlas reset", [](Scene&, const std::shared_ptr<Atlas>& a) { a->Reset(); }},
      {"atlas grown", [](Scene&, const std::shared_ptr<Atlas>& a) { a->Grow(); }},
      {"atlas replaced",
       [](Scene& s, const std::shared_ptr<Atlas>&) { s.MaskAtlas = std::make_shared<Atlas>(1, 64, 64); }},
      {"atlas dropped", [](Scene& s, const std::shared_ptr<Atlas>&) { s.MaskAtlas = nullptr; }},
      {"colour atlas appears",
       [](Scene& s, const std::shared_ptr<Atlas>&) { s.ColorAtlas = std::make_shared<Atlas>(4, 64, 64); }},
  };
  for (const Case& c : kCases) {
    Differ d;
    d.Reach = 1;
    Scene a, b;
    Row(a, 3);
    Row(b, 3);
    a.MaskAtlas = atlas;
    b.MaskAtlas = atlas;
    Frame(d, a);
    c.edit(b, atlas);
    const DiffResult r = d.Diff(b);
    EXPECT_FALSE(r.ok) << c.name;
    EXPECT_TRUE(r.damage.empty()) << c.name;
    EXPECT_FALSE(d.Unchanged(0).ok) << c.name;
  }
}

TEST(Differ, AtlasChangesDamageOnlyGlyphsOnThem) {
  // In full mode and in kept mode alike.
  for (bool kept : {false, true}) {
    Differ d_;
    d_.Reach = 1;
    auto mask = std::make_shared<Atlas>(1, 64, 64);
    auto color = std::make_shared<Atlas>(4, 64, 64);
    auto build = [&](Scene& s) {
      s.Reset(500, 500, {});
      s.MaskAtlas = mask;
      s.ColorAtlas = color;
      s.Glyphs.clear();
      auto glyph = [](float x, uint16_t u, bool colored, bool subpixel) {
        Glyph g;
        g.X = x;
        g.Y = 10;
        g.W = g.UW = 8;
        g.H = g.VH = 8;
        g.U = u;
        g.V = 0;
        g.Colored = colored;
        g.Subpixel = subpixel;
        return g;
      };
      s.Glyphs = {glyph(10, 0, false, false), glyph(100, 20, false, false), glyph(200, 0, true, false),
                  glyph(300, 40, false, true)};
      for (int32_t i = 0; i < 4; i++) {
        Op op;
        op.Kind = kOpGlyphs;
        op.Start = i;
        op.End = i + 1;
        s.Ops.push_back(op);
      }
      s.Ops.push_back(Fill(400, 400));
    };
    Scene a, b;
    build(a);
    build(b);
    if (kept) {
      a.Frame = 1;
      b.Frame = 2;
      b.KeptFrom = 1;
      b.Kept = {{0, 0, 5}};
    }
    Frame(d_, a);
    // Rewrite mask texels under glyph 0 and colour texels under glyph 3.
    std::vector<uint8_t> px(4 * 4 * 4, 1);
    ASSERT_TRUE(mask->Put(2, 2, 4, 4, px, 4));
    ASSERT_TRUE(color->Put(42, 2, 4, 4, px, 16));
    const DiffResult r = d_.Diff(b);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(d_.KeptMode(), kept);
    const std::vector<IRect> want = {IRect::Of(9, 9, 19, 19), IRect::Of(299, 9, 309, 19)};
    EXPECT_EQ(Damage(r), want);
    EXPECT_FALSE(d_.Unchanged(0).ok);
    EXPECT_TRUE(d_.Unchanged(1).ok);
    EXPECT_TRUE(d_.Unchanged(2).ok) << "colour glyph elsewhere in the colour atlas";
    EXPECT_FALSE(d_.Unchanged(3).ok) << "subpixel glyphs live in the colour atlas";
  }
}

TEST_F(DifferTest, NaNFieldsAreDamagedEveryFrame) {
  const auto field = {+[](Op& o) { o.Opacity = kNaN; }, +[](Op& o) { o.Radii[2] = kNaN; },
                      +[](Op& o) { o.Blur = kNaN; }, +[](Op& o) { o.Gradient[1] = kNaN; }};
  for (auto edit : field) {
    Differ d;
    d.Reach = 1;
    Scene s;
    Row(s, 3);
    edit(s.Ops[1]);
    Frame(d, s);
    for (int frame = 0; frame < 3; frame++) {
      const auto [ok, damage] = Frame(d, s);
      EXPECT_TRUE(ok);
      EXPECT_FALSE(damage.empty()) << frame;
      EXPECT_FALSE(d.Unchanged(1).ok);
    }
  }
}

TEST_F(DifferTest, ImageVersionAndEffectImages) {
  auto img = Image::Make(4, 4, std::vector<uint8_t>(64));
  auto fx = std::make_shared<const Effect>();
  auto build = [&](Scene& s) {
    s.Reset(500, 500, {});
    Op image = Fill(10, 10);
    image.Kind = kOpImage;
    image.Image = img;
    s.Ops.push_back(image);
    EffectOp e;
    e.Effect = fx;
    e.Images[1] = img;
    s.AddEffect(e);
    Op effect = Fill(100, 10);
    effect.Kind = kOpEffect;
    effect.Start = 0;
    s.Ops.push_back(effect);
    s.Ops.push_back(Fill(200, 10));
  };
  Scene a, b, c;
  build(a);
  build(b);
  build(c);
  Frame(d_, a);
  EXPECT_EQ(Frame(d_, b).second, (std::vector<IRect>{FillBounds(100, 10)})) << "effect with an image";
  img->BumpVersion();
  EXPECT_EQ(Frame(d_, c).second, (std::vector<IRect>{FillBounds(10, 10), FillBounds(100, 10)}));
}

TEST_F(DifferTest, GlyphRangesOutsideTheListAreNotRead) {
  Scene a, b;
  for (Scene* s : {&a, &b}) {
    s->Reset(100, 100, {});
    s->Glyphs.resize(2);
    Op op;
    op.Kind = kOpGlyphs;
    op.Start = 1;
    op.End = 50;
    s->Ops.push_back(op);
    op.Start = -4;
    op.End = 1;
    s->Ops.push_back(op);
  }
  Frame(d_, a);
  const auto [ok, damage] = Frame(d_, b);
  EXPECT_TRUE(ok);
  EXPECT_TRUE(damage.empty()) << "nothing is drawn, so nothing is damaged";
  EXPECT_FALSE(d_.Unchanged(0).ok);
  EXPECT_TRUE(d_.Bounds()[0].Empty());
}

TEST_F(DifferTest, BoundsFollowReachTransformsAndClips) {
  Scene s;
  s.Reset(100, 100, {});
  Op shadow = Fill(10, 10);
  shadow.Kind = kOpShadow;
  shadow.Blur = 2;  // widened by 1.5 x 2 + 1 = 4
  s.Ops.push_back(shadow);
  Op inset = shadow;
  inset.Inset = true;
  inset.Cast = {50, 50, 5, 5};
  s.Ops.push_back(inset);
  Op moved = Fill(10, 10);
  moved.Transform = Affine::Translation(0.5f, 0);
  s.Ops.push_back(moved);  // transformed: reach 1 + 3
  Op clip = Fill(0, 0, 20, 20);
  clip.Kind = kOpPushClip;
  s.Ops.push_back(clip);
  s.Ops.push_back(Fill(15, 15, 30, 30));
  Op pop;
  pop.Kind = kOpPopClip;
  s.Ops.push_back(pop);
  s.Ops.push_back(pop);  // nothing open: changes nothing
  s.Ops.push_back(Fill(90, 90, 30, 30));
  d_.Diff(s);
  const std::vector<IRect> want = {
      IRect::Of(5, 5, 25, 25),
      IRect::Of(49, 49, 56, 56),
      IRect::Of(6, 6, 25, 24),
      IRect::Of(0, 0, 21, 21),
      IRect::Of(14, 14, 21, 21),
      IRect{},
      IRect{},
      IRect::Of(89, 89, 100, 100),
  };
  EXPECT_EQ(std::vector<IRect>(d_.Bounds().begin(), d_.Bounds().end()), want);
}

// Both renderers draw a shadow whose blur is not positive as a sharp one over
// its whole rectangle, so its bounds must hold that rectangle: an op with
// empty bounds is never drawn at all, and one with smaller bounds is not
// redrawn where it shows.
TEST_F(DifferTest, ShadowWithoutPositiveBlurIsBoundedAsSharp) {
  const float kBlurs[] = {0, -4, kNaN};
  for (float blur : kBlurs) {
    Scene s;
    s.Reset(100, 100, {});
    Op shadow = Fill(20, 20, 10, 10);
    shadow.Kind = kOpShadow;
    shadow.Blur = blur;
    s.Ops.push_back(shadow);
    shadow.Cast = {22, 22, 6, 6};  // with the box that casts it cut out
    s.Ops.push_back(shadow);
    d_.Diff(s);
    // Widened by 1 for the sharp edge and by the reach of 1.
    const IRect want = IRect::Of(18, 18, 32, 32);
    EXPECT_EQ(d_.Bounds()[0], want) << "blur " << blur;
    EXPECT_EQ(d_.Bounds()[1], want) << "blur " << blur << " with a cast box";
  }
}

TEST_F(DifferTest, GlyphRunBounds) {
  Scene s;
  s.Reset(1000, 1000, {});
  Glyph g;
  g.X = 10.5f;
  g.Y = 20;
  g.W = 4;
  g.UW = 6;  // the larger of W and UW counts
  g.H = g.VH = 8;
  Glyph h = g;
  h.X = 40;
  Glyph t = g;
  t.Transform = Affine::Translation(100, 0);
  s.Glyphs = {g, h, t};
  Op run;
  run.Kind = kOpGlyphs;
  run.Start = 0;
  run.End = 2;
  s.Ops.push_back(run);
  run.End = 3;
  s.Ops.push_back(run);
  d_.Diff(s);
  EXPECT_EQ(d_.Bounds()[0], IRect::Of(9, 19, 47, 29));
  EXPECT_EQ(d_.Bounds()[1], IRect::Of(9, 19, 47, 29).Union(IRect::Of(106, 16, 121, 32)));
  // A NaN quad size still leaves the texels, which are what is drawn.
  for (Glyph& k : s.Glyphs) {
    k.W = std::nanf("");
    k.H = std::nanf("");
  }
  Differ fresh;
  fresh.Reach = 1;
  fresh.Diff(s);
  EXPECT_EQ(fresh.Bounds()[0], IRect::Of(9, 19, 47, 29));
  EXPECT_EQ(fresh.Bounds()[1], IRect::Of(9, 19, 47, 29).Union(IRect::Of(106, 16, 121, 32)));
}

// Text drawn with an effect is drawn where its glyphs are, whatever the op's
// rectangle (often the element box, which overhanging or overflowing text
// leaves): damage and the bands that trust the bounds would leave the glyphs
// outside the rectangle stale, or never draw them.
TEST_F(DifferTest, GlyphMaskedEffectBoundsHoldItsGlyphs) {
  struct Case {
    const char* name;
    Affine op_transform;
    Affine glyph_transform;
    bool kept;  // Diffed in kept mode, the op repeating the remembered one.
  };
  const Case kCases[] = {
      {"plain", {}, {}, false},
      {"turned glyph", {}, Rotation(30), false},
      {"moved op", Affine::Translation(0, 40), {}, false},
      {"kept", {}, {}, true},
  };
  for (const Case& c : kCases) {
    Scene s;
    s.Reset(1000, 1000, {});
    Glyph g;
    g.X = 300;
    g.Y = 200;
    g.W = g.UW = 12;
    g.H = g.VH = 16;
    g.Transform = c.glyph_transform;
    s.Glyphs = {g};
    EffectOp e;
    e.Effect = std::make_shared<Effect>();
    e.Glyphs = {0, 1};
    Op op;
    op.Kind = kOpEffect;
    op.Rect = {10, 10, 50, 20};
    op.Transform = c.op_transform;
    op.Start = s.AddEffect(e);
    s.Ops.push_back(op);
    Differ d;
    d.Reach = 1;
    if (c.kept) {
      s.Frame = 7;
      d.Diff(s);
      d.Remember(s);
      s.Frame = 8;
      s.KeptFrom = 7;
      s.Kept = {{0, 0, 1}};
    }
    d.Diff(s);
    ASSERT_EQ(d.KeptMode(), c.kept) << c.name;
    // The glyph's texels as drawn, and the op's own rectangle.
    auto pixels = [](const Rect& r) {
      return IRect::Of(static_cast<int64_t>(std::floor(r.X)), static_cast<int64_t>(std::floor(r.Y)),
                       static_cast<int64_t>(std::ceil(r.X + r.W)), static_cast<int64_t>(std::ceil(r.Y + r.H)));
    };
    const Affine t = c.op_transform.Mul(c.glyph_transform);
    EXPECT_TRUE(d.Bounds()[0].Contains(pixels(t.Bounds({g.X, g.Y, g.W, g.H})))) << c.name;
    EXPECT_TRUE(d.Bounds()[0].Contains(pixels(c.op_transform.Bounds(op.Rect)))) << c.name;
  }
}

// Transformed glyphs are drawn from their rounded positions; under a large
// scale that half unit outgrows the reach, and bands or damage that trust the
// bounds would lose the glyph's first rows and columns.
TEST_F(DifferTest, MagnifiedGlyphBoundsHoldTheRoundedPosition) {
  struct Case {
    const char* name;
    bool own;  // The scale is the glyph's own transform, else the op's.
    float x, y;
  };
  const Case cases[] = {
      {"op transform, rounds down", false, 3.45f, 3.45f},
      {"op transform, rounds up", false, 3.55f, 3.55f},
      {"glyph transform, rounds down", true, 3.45f, 3.45f},
      {"glyph transform, rounds up", true, 3.55f, 3.55f},
  };
  for (const Case& c : cases) {
    Scene s;
    s.Reset(1000, 1000, {});
    Glyph g;
    g.X = c.x;
    g.Y = c.y;
    g.W = g.UW = 8;
    g.H = g.VH = 8;
    Op run;
    run.Kind = kOpGlyphs;
    run.Start = 0;
    run.End = 1;
    (c.own ? g.Transform : run.Transform) = Affine::Scale(20, 20);
    s.Glyphs = {g};
    s.Ops.push_back(run);
    Differ d;
    d.Reach = 1;
    d.Diff(s);
    const int64_t gx = static_cast<int64_t>(std::round(c.x)), gy = static_cast<int64_t>(std::round(c.y));
    const IRect drawn = IRect::Of(20 * gx, 20 * gy, 20 * (gx + 8), 20 * (gy + 8));
    EXPECT_TRUE(d.Bounds()[0].Contains(drawn)) << c.name;
  }
}

// A glyph far away in the same run only widens the run's bounds: they still
// hold the glyphs near the frame, rather than lose their last rows or columns
// to the precision of the far coordinate.
TEST_F(DifferTest, FarGlyphKeepsTheNearOnesInBounds) {
  struct Case {
    const char* name;
    float x, y;  // The far glyph.
    Affine t;    // The run's transform.
  };
  const Case cases[] = {
      {"far above", 150, -3e9f, {}},
      {"very far above", 150, -1e30f, {}},
      {"far left", -3e9f, 300, {}},
      {"far above, moved", 150, -3e9f, Affine::Translation(5, 7)},
      {"far left, scaled", -3e9f, 300, Affine::Scale(2, 2)},
  };
  for (const Case& c : cases) {
    Scene s;
    s.Reset(1000, 1000, {});
    Glyph near;
    near.X = 100.3f;
    near.Y = 300.7f;
    near.W = near.UW = 8;
    near.H = near.VH = 8;
    Glyph far = near;
    far.X = c.x;
    far.Y = c.y;
    s.Glyphs = {near, far};
    Op alone;
    alone.Kind = kOpGlyphs;
    alone.Start = 0;
    alone.End = 1;
    alone.Transform = c.t;
    Op both = alone;
    both.End = 2;
    s.Ops = {alone, both};
    Differ d;
    d.Reach = 1;
    d.Diff(s);
    ASSERT_FALSE(d.Bounds()[0].Empty()) << c.name;
    EXPECT_TRUE(d.Bounds()[1].Contains(d.Bounds()[0])) << c.name;
  }
}

// A shape a billion pixels long under a rotation or skew has its near end on
// screen; its bounds must reach that end, or a partial redraw there leaves it
// out.
TEST_F(DifferTest, TurnedTallShapeKeepsItsNearEndInBounds) {
  struct Case {
    const char* name;
    uint8_t kind;
  };
  const Case cases[] = {
      {"fill", kOpFill},
      {"image", kOpImage},
      {"hole", kOpHole},
      {"clip", kOpPushClip},
  };
  for (const Case& c : cases) {
    Scene s;
    s.Reset(1000, 1000, {});
    Op op = Fill(0, 0, 100, 1e9f);
    op.Kind = c.kind;
    // Turned a quarter: (x, y) goes to (31 - y, x), so x runs from 31 - 1e9 to 31.
    op.Transform = {0, 1, -1, 0, 31, 0, 0, 0, true, false};
    s.Ops = {op};
    Differ d;
    d.Reach = 1;
    d.Diff(s);
    ASSERT_EQ(d.Bounds().size(), 1u) << c.name;
    EXPECT_GE(d.Bounds()[0].Max.X, 31) << c.name;
  }
}

TEST_F(DifferTest, BackdropEffectsWidenDamage) {
  auto glass = std::make_shared<Effect>();
  glass->Backdrop = true;
  Scene s;
  s.Reset(1000, 1000, {});
  EffectOp e;
  e.Effect = glass;
  e.Blur = 0;
  s.AddEffect(e);
  auto effect = [](float x, float y) {
    Op op = Fill(x, y, 100, 100);
    op.Kind = kOpEffect;
    op.Start = 0;
    return op;
  };
  s.Ops = {effect(100, 100), effect(195, 100), effect(600, 600)};
  d_.Diff(s);
  // Damage touching the first effect spreads to its backdrop and output, then
  // on to the second, which that area overlaps; the far one stays out.
  const std::vector<IRect> got = d_.AddBackdrops(s, {IRect::Of(90, 150, 110, 160)});
  EXPECT_EQ(got, (std::vector<IRect>{IRect::Of(90, 99, 296, 201)}));
  // Damage elsewhere leaves the list alone; an empty list stays empty.
  EXPECT_EQ(d_.AddBackdrops(s, {IRect::Of(0, 0, 5, 5)}), (std::vector<IRect>{IRect::Of(0, 0, 5, 5)}));
  EXPECT_TRUE(d_.AddBackdrops(s, {}).empty());
  // Effects that do not read the backdrop do not widen anything.
  glass->Backdrop = false;
  EXPECT_EQ(d_.AddBackdrops(s, {IRect::Of(90, 150, 110, 160)}),
            (std::vector<IRect>{IRect::Of(90, 150, 110, 160)}));
}

// Where every op stood before, changed or not: what per-op state of the last
// frame (a renderer's pipeline keys) is compared against.
TEST_F(DifferTest, PreviousIndexOfEveryOp) {
  Scene a, b, c, k;
  Row(a, 5);
  Frame(d_, a);
  Row(b, 5);
  b.Ops[2].Color.G = 1;
  d_.Diff(b);
  for (int64_t i = 0; i < 5; i++) EXPECT_EQ(d_.Previous(i), i) << "same length, op " << i;
  EXPECT_EQ(d_.Previous(5), -1);
  EXPECT_EQ(d_.Previous(-1), -1);
  d_.Remember(b);
  Row(c, 5);
  c.Ops[2].Color.G = 1;
  c.Ops.insert(c.Ops.begin() + 2, Fill(500, 500));
  d_.Diff(c);
  const int64_t want[] = {0, 1, -1, 2, 3, 4};
  for (int64_t i = 0; i < 6; i++) EXPECT_EQ(d_.Previous(i), want[i]) << "inserted, op " << i;
  d_.Remember(c);
  Row(k, 6);
  k.Frame = 200;
  Frame(d_, k);
  Scene m;
  Row(m, 6);
  m.Frame = 201;
  m.KeptFrom = 200;
  m.Ops[1].Color.R = 5;
  m.Kept = {{0, 0, 1}, {2, 3, 2}};
  d_.Diff(m);
  ASSERT_TRUE(d_.KeptMode());
  const int64_t kept[] = {0, -1, 3, 4, -1, -1};
  for (int64_t i = 0; i < 6; i++) EXPECT_EQ(d_.Previous(i), kept[i]) << "kept, op " << i;
}

TEST_F(DifferTest, KeptMode) {
  Scene a, b;
  Row(a, 6);
  a.Frame = 100;
  Frame(d_, a);
  Row(b, 6);
  b.Frame = 101;
  b.KeptFrom = 100;
  b.Ops[3].Color.R = 77;
  b.Ops[4] = Fill(130, 400);
  b.Kept = {{0, 0, 3}, {5, 5, 1}};
  const DiffResult r = d_.Diff(b);
  ASSERT_TRUE(r.ok);
  EXPECT_TRUE(d_.KeptMode());
  // The two new ops, then the old op 4 that no new op repeats (old op 3 joins
  // the first rectangle).
  const std::vector<IRect> want = {FillBounds(100, 10), FillBounds(130, 400), FillBounds(130, 10)};
  EXPECT_EQ(Damage(r), want);
  const bool unchanged[] = {true, true, true, false, false, true};
  for (int64_t i = 0; i < 6; i++) EXPECT_EQ(d_.Unchanged(i).ok, unchanged[i]) << i;
  d_.Remember(b);

  // A frame that repeats every op takes the new number without a Remember, so
  // the next one can still be diffed in kept mode.
  Scene c;
  Row(c, 6);
  c.Ops[3] = b.Ops[3];
  c.Ops[4] = b.Ops[4];
  c.Frame = 102;
  c.KeptFrom = 101;
  c.Kept = {{0, 0, 6}};
  EXPECT_TRUE(d_.Diff(c).damage.empty());
  Scene e;
  Row(e, 6);
  e.Ops[3] = b.Ops[3];
  e.Ops[4] = b.Ops[4];
  e.Frame = 103;
  e.KeptFrom = 102;
  e.Kept = {{0, 0, 6}};
  const DiffResult r2 = d_.Diff(e);
  EXPECT_TRUE(r2.ok);
  EXPECT_TRUE(d_.KeptMode());
}

TEST_F(DifferTest, KeptModeChecksImagesAndDroppedOps) {
  auto img = Image::Make(1, 1, std::vector<uint8_t>(4));
  Scene a, b;
  Row(a, 3);
  a.Ops[0].Kind = kOpImage;
  a.Ops[0].Image = img;
  a.Frame = 7;
  Frame(d_, a);
  Row(b, 2);
  b.Ops[0] = a.Ops[0];
  b.Frame = 8;
  b.KeptFrom = 7;
  b.Kept = {{0, 0, 2}, {1, 5, 9}};  // the second run is invalid and skipped
  img->BumpVersion();
  const DiffResult r = d_.Diff(b);
  ASSERT_TRUE(r.ok);
  EXPECT_TRUE(d_.KeptMode());
  // The image changed version, and old op 2 is no longer drawn.
  EXPECT_EQ(Damage(r), (std::vector<IRect>{FillBounds(10, 10), FillBounds(70, 10)}));
}

TEST_F(DifferTest, UncopiedFrameNeedsKeptMode) {
  Scene a, b;
  Row(a, 3);
  a.Frame = 5;
  a.KeptFrom = 4;  // both numbers: the ops are not copied
  Frame(d_, a);
  Row(b, 3);
  b.Frame = 6;
  b.KeptFrom = 3;  // does not name the remembered frame
  EXPECT_FALSE(d_.Diff(b).ok);
  b.KeptFrom = 5;
  EXPECT_TRUE(d_.Diff(b).ok);
}

TEST_F(DifferTest, InvalidateReleaseAndCounters) {
  Scene a;
  Row(a, 3);
  Frame(d_, a);
  EXPECT_EQ(d_.Diffs(), 1u);
  EXPECT_EQ(d_.Remembers(), 1u);
  d_.Invalidate();
  EXPECT_FALSE(d_.Diff(a).ok);
  d_.Remember(a);
  EXPECT_TRUE(d_.Diff(a).ok);
  d_.Wide = true;
  d_.Release();
  EXPECT_EQ(d_.Diffs(), 4u);
  EXPECT_EQ(d_.Remembers(), 3u);
  EXPECT_EQ(d_.Reach, 1);
  EXPECT_TRUE(d_.Wide);
  EXPECT_FALSE(d_.Diff(a).ok);
}

TEST_F(DifferTest, ReleaseDropsImageReferences) {
  auto img = Image::Make(1, 1, std::vector<uint8_t>(4));
  {
    Scene a;
    Row(a, 1);
    a.Ops[0].Image = img;
    Frame(d_, a);
  }
  EXPECT_GT(img.use_count(), 1);
  d_.Release();
  EXPECT_EQ(img.use_count(), 1);
}

TEST_F(DifferTest, WideColours) {
  auto build = [](Scene& s, float red) {
    Row(s, 2);
    s.Wide = {{{red, 0, 0, 1}, {}, {}, 1}};
    s.Ops[1].Wide = 1;
  };
  for (bool wide : {false, true}) {
    Differ d;
    d.Reach = 1;
    d.Wide = wide;
    Scene a, b;
    build(a, 1.5f);
    build(b, 2.5f);
    Frame(d, a);
    EXPECT_EQ(Frame(d, b).second.empty(), !wide) << wide;
  }
}

// An effect record's words are copied on Remember: reusing the scene's storage
// for the next frame does not change what was remembered.
TEST_F(DifferTest, RememberedEffectWordsAreCopies) {
  auto fx = std::make_shared<const Effect>();
  Scene s;
  auto build = [&](uint32_t word) {
    s.Reset(200, 200, {});
    const uint32_t w[] = {word, 2, 3};
    EffectOp e;
    e.Effect = fx;
    e.Uniforms = w;
    s.AddEffect(e);
    Op op = Fill(10, 10);
    op.Kind = kOpEffect;
    s.Ops.push_back(op);
  };
  build(1);
  Frame(d_, s);
  build(1);
  EXPECT_TRUE(Frame(d_, s).second.empty());
  build(9);
  EXPECT_EQ(Frame(d_, s).second, (std::vector<IRect>{FillBounds(10, 10)}));
}

TEST_F(DifferTest, ClipEnclosingFlagsCompare) {
  auto build = [](Scene& s, bool rotate_inner) {
    s.Reset(500, 500, {});
    Op clip = Fill(0, 0, 100, 100);
    clip.Kind = kOpPushClip;
    clip.Radii = {20, 20, 20, 20};
    s.Ops.push_back(clip);
    Op inner = Fill(50, 50, 10, 10);
    if (rotate_inner) inner.Transform = Rotation(45);
    s.Ops.push_back(inner);
    Op pop;
    pop.Kind = kOpPopClip;
    s.Ops.push_back(pop);
  };
  Scene a, b;
  build(a, false);
  build(b, true);
  Frame(d_, a);
  d_.Diff(b);
  // The clip itself is equal but now encloses content that needs shape
  // clipping, so it counts as changed.
  EXPECT_FALSE(d_.Unchanged(0).ok);
  EXPECT_FALSE(d_.Unchanged(1).ok);
  EXPECT_TRUE(d_.Unchanged(2).ok);
}

// Whether every pixel of |r| lies in one of the damage rectangles.
bool Covered(const std::vector<IRect>& damage, const IRect& r) {
  for (int64_t y = r.Min.Y; y < r.Max.Y; y++) {
    for (int64_t x = r.Min.X; x < r.Max.X; x++) {
      const IRect px = IRect::Of(x, y, x + 1, y + 1);
      if (std::none_of(damage.begin(), damage.end(), [&](const IRect& d) { return d.Contains(px); })) {
        return false;
      }
    }
  }
  return true;
}

// An op equal in every field is still redrawn when the clips around it
// changed: what it showed before and what it shows now both need drawing.
TEST_F(DifferTest, OpUnderOtherClipsIsDamaged) {
  auto clip = [](float x, float y, float w, float h) {
    Op op = Fill(x, y, w, h);
    op.Kind = kOpPushClip;
    return op;
  };
  Op pop;
  pop.Kind = kOpPopClip;
  const Op moved = Fill(10, 30, 50, 20);
  struct Case {
    const char* name;
    std::vector<Op> before, after;
    int64_t was, is;  // Index of |moved| in |before| and in |after|.
  };
  const Case kCases[] = {
      // The op leaves the first clip for a new one opened after it: the
      // common tail holds it and the pop.
      {"moved into a clip opened after it",
       {clip(0, 0, 100, 100), Fill(10, 10), moved, pop},
       {clip(0, 0, 100, 100), Fill(10, 10), pop, clip(0, 40, 100, 60), moved, pop},
       2, 4},
      {"moved out of a clip opened after it",
       {clip(0, 0, 100, 100), Fill(10, 10), pop, clip(0, 40, 100, 60), moved, pop},
       {clip(0, 0, 100, 100), Fill(10, 10), moved, pop},
       4, 2},
      // Same place in the list, but the clip now closes before it.
      {"left its clip in place",
       {clip(0, 0, 100, 40), Fill(150, 150), moved, pop},
       {clip(0, 0, 100, 40), pop, moved, Fill(150, 150)},
       2, 2},
  };
  for (const Case& c : kCases) {
    Differ d;
    d.Reach = 1;
    Scene a, b;
    a.Reset(200, 200, {});
    a.Ops = c.before;
    b.Reset(200, 200, {});
    b.Ops = c.after;
    d.Diff(a);
    const IRect was = d.Bounds()[static_cast<size_t>(c.was)];
    d.Remember(a);
    const DiffResult r = d.Diff(b);
    ASSERT_TRUE(r.ok) << c.name;
    const IRect is = d.Bounds()[static_cast<size_t>(c.is)];
    ASSERT_NE(was, is) << c.name << ": the clips show different parts of the op";
    EXPECT_TRUE(Covered(Damage(r), was)) << c.name << ": where it was";
    EXPECT_TRUE(Covered(Damage(r), is)) << c.name << ": where it is";
    EXPECT_FALSE(d.Unchanged(c.is).ok) << c.name;
  }
}

// A clip that is more than its rectangle (rounded, turned, masked or painted
// with a gradient) changes how an op inside that rectangle is drawn, though
// the op's clipped bounds stay the same: an op that leaves such a clip in
// place, the clip closing before it now, is redrawn in both modes.
TEST(Differ, OpLeavingAShapedClipIsDamaged) {
  auto mask = Image::Make(1, 1, std::vector<uint8_t>(4, 255));
  auto clip = [](Op op) {
    op.Kind = kOpPushClip;
    return op;
  };
  Op rounded = clip(Fill(0, 0, 100, 100));
  rounded.Radii = {30, 30, 30, 30};
  Op turned = clip(Fill(0, 0, 100, 100));
  turned.Transform = Rotation(10);
  Op masked = clip(Fill(0, 0, 100, 100));
  masked.Image = mask;
  masked.Src = {0, 0, 1, 1};
  Op gradient = clip(Fill(0, 0, 100, 100));
  gradient.Paint = kPaintLinear;
  gradient.Color2 = {0, 0, 0, 0};
  gradient.Gradient = {0, 0, 100, 0};
  struct Case {
    const char* name;
    Op clip;
    Op inside;  // Lies within the clip's bounds, where its shape matters.
  };
  const Case kCases[] = {
      {"rounded corner", rounded, Fill(0, 0, 10, 10)},
      {"turned clip", turned, Fill(85, 2, 10, 6)},
      {"mask image", masked, Fill(40, 40)},
      {"gradient mask", gradient, Fill(40, 40)},
  };
  Op pop;
  pop.Kind = kOpPopClip;
  const Op other = Fill(150, 150);
  for (const Case& c : kCases) {
    for (const bool kept : {false, true}) {
      Differ d;
      d.Reach = 1;
      Scene a, b;
      a.Reset(200, 200, {});
      a.Ops = {c.clip, other, c.inside, pop, Fill(120, 10)};
      b.Reset(200, 200, {});
      b.Ops = {c.clip, pop, c.inside, other, Fill(120, 10)};
      if (kept) {
        a.Frame = 1;
        b.Frame = 2;
        b.KeptFrom = 1;
        b.KeepSame(&a);
      }
      d.Diff(a);
      const IRect was = d.Bounds()[2];
      d.Remember(a);
      const DiffResult r = d.Diff(b);
      ASSERT_TRUE(r.ok) << c.name;
      ASSERT_EQ(d.KeptMode(), kept) << c.name;
      ASSERT_EQ(d.Bounds()[2], was) << c.name << ": the clip's rectangle holds the op";
      EXPECT_TRUE(Covered(Damage(r), was)) << c.name << (kept ? ", kept mode" : ", full mode");
      EXPECT_FALSE(d.Unchanged(2).ok) << c.name << (kept ? ", kept mode" : ", full mode");
    }
  }
}

// A differ that has remembered a whole history of frames must see every
// change exactly as one that remembered only the previous frame: what it
// keeps of earlier frames (ops and glyphs it found equal) must not leak into
// later diffs.
TEST(Differ, HistoryDiffsLikeAFreshDiffer) {
  // Three glyph runs of four glyphs, an effect op with glyphs and a fill; the
  // steps change glyphs, move ranges and change ops.
  auto glyph = [](float x, uint8_t shade) {
    Glyph g;
    g.X = x;
    g.Y = 50;
    g.W = g.UW = 6;
    g.H = g.VH = 8;
    g.Color = {shade, shade, shade, 255};
    return g;
  };
  struct Content {
    std::vector<Glyph> glyphs;
    std::vector<std::array<int32_t, 2>> runs;  // Ranges of the three runs.
    uint8_t fill = 10;
  };
  Content base;
  for (int i = 0; i < 12; i++) base.glyphs.push_back(glyph(20.0f * i, 100));
  base.runs = {{0, 4}, {4, 8}, {8, 12}};
  std::vector<std::pair<const char*, std::function<void(Content&)>>> steps = {
      {"unchanged", [](Content&) {}},
      {"glyph of run 2 recoloured", [](Content& f) { f.glyphs[5].Color.R = 7; }},
      {"recoloured back", [](Content& f) { f.glyphs[5].Color.R = 100; }},
      {"run 1 moved behind a new glyph", [&](Content& f) {
         f.glyphs.insert(f.glyphs.begin(), glyph(500, 1));
         f.runs = {{1, 5}, {5, 9}, {9, 13}};
       }},
      {"moved run's glyph changed", [](Content& f) { f.glyphs[2].X = 21; }},
      {"fill changed", [](Content& f) { f.fill = 11; }},
      {"last run shrunk", [](Content& f) { f.runs[2] = {9, 12}; }},
      {"new glyph moves again", [](Content& f) { f.glyphs[0].X = 600; }},
      {"unchanged again", [](Content&) {}},
      {"glyph list swapped halves", [](Content& f) {
         std::rotate(f.glyphs.begin(), f.glyphs.begin() + 5, f.glyphs.end());
         f.runs = {{9, 13}, {0, 4}, {4, 7}};
       }},
      {"unchanged after the swap", [](Content&) {}},
      {"glyph of a moved run changed", [](Content& f) { f.glyphs[10].Y = 51; }},
      {"glyph of the moved effect changed", [](Content& f) { f.glyphs[5].Color.G = 3; }},
  };
  auto build = [](const Content& f, Scene& s) {
    s.Reset(1000, 1000, {});
    s.Glyphs = f.glyphs;
    for (int r = 0; r < 2; r++) {
      Op op;
      op.Kind = kOpGlyphs;
      op.Start = f.runs[static_cast<size_t>(r)][0];
      op.End = f.runs[static_cast<size_t>(r)][1];
      s.Ops.push_back(op);
    }
    EffectOp e;
    e.Effect = std::make_shared<Effect>();
    e.Glyphs = f.runs[2];
    Op fx;
    fx.Kind = kOpEffect;
    fx.Rect = {0, 40, 300, 30};
    fx.Start = s.AddEffect(e);
    s.Ops.push_back(fx);
    Op fill = Fill(10, 200);
    fill.Color.R = f.fill;
    s.Ops.push_back(fill);
  };
  Differ kept;
  kept.Reach = 1;
  Content now = base, before = base;
  Scene s, prev;
  build(now, s);
  Frame(kept, s);
  for (const auto& [name, step] : steps) {
    before = now;
    step(now);
    build(before, prev);
    build(now, s);
    Differ fresh;
    fresh.Reach = 1;
    Frame(fresh, prev);
    const auto want = Frame(fresh, s);
    const auto got = Frame(kept, s);
    EXPECT_EQ(got.first, want.first) << name;
    EXPECT_EQ(got.second, want.second) << name;
  }
}

}  // namespace
}  // namespace vesk::scene
