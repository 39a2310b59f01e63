#include <gtest/gtest.h>

#include <atomic>
#include <cmath>

#include "framework/internal/raster/raster_testutil.h"
#include "framework/internal/scene/atlas.h"

namespace vesk::raster {
namespace {

using testing::FillOp;
using testing::Px;
using testing::PxAt;

// A CPU effect of one constant colour; counts its Begin calls.
class constant : public scene::EffectPixels {
 public:
  explicit constant(std::array<float, 4> c, std::atomic<int>* begins) : c_(c), begins_(begins) {}
  void Begin(const scene::EffectOp&, float, float, float, float, scene::Quad) override { (*begins_)++; }
  std::array<float, 4> Color(const scene::BackdropImage*, float, float) const override { return c_; }

 private:
  std::array<float, 4> c_;
  std::atomic<int>* begins_;
};

// Returns the backdrop's sampled colour at the point.
class mirror : public scene::EffectPixels {
 public:
  void Begin(const scene::EffectOp&, float, float, float, float, scene::Quad) override {}
  std::array<float, 4> Color(const scene::BackdropImage* b, float x, float y) const override {
    if (!b) return {0, 0, 0, 0};
    const auto c = b->Sample(x, y);
    return {c[0], c[1], c[2], 1};
  }
};

struct fixture {
  scene::Scene s;
  std::atomic<int> begins{0};
  std::shared_ptr<scene::Effect> fx = std::make_shared<scene::Effect>();

  explicit fixture(std::array<float, 4> c) {
    s.Width = 40;
    s.Height = 40;
    s.Clear = {0, 0, 0, 255};
    fx->Pixels = [this, c] { return std::make_unique<constant>(c, &begins); };
  }
  scene::Op effectOp(scene::Rect r, float opacity = 0) {
    scene::EffectOp e;
    e.Effect = fx;
    scene::Op op;
    op.Kind = scene::kOpEffect;
    op.Rect = r;
    op.Start = s.AddEffect(e);
    op.Opacity = opacity;
    return op;
  }
};

TEST(Effect, OpacityAndReplacement) {
  struct Case {
    float opacity;
    Px want;
  };
  const Case cases[] = {{0, {0, 0, 255, 255}}, {1, {0, 0, 255, 255}}, {0.5f, {0, 0, 128, 255}}};
  for (const Case& c : cases) {
    fixture f({1, 0, 0, 1});
    f.s.Ops.push_back(f.effectOp({5, 5, 20, 20}, c.opacity));
    Image img;
    img.Resize(40, 40);
    Render(img, f.s);
    EXPECT_EQ(PxAt(img, 10, 10), c.want) << c.opacity;
    EXPECT_EQ(PxAt(img, 2, 2), (Px{0, 0, 0, 255})) << c.opacity;
    EXPECT_EQ(f.begins.load(), 1);
  }
}

TEST(Effect, WithoutCPUImplementationUntouched) {
  fixture f({1, 0, 0, 1});
  f.fx->Pixels = nullptr;
  f.s.Ops.push_back(FillOp({0, 0, 40, 40}, {0, 255, 0, 255}));
  f.s.Ops.push_back(f.effectOp({5, 5, 20, 20}));
  Image img;
  img.Resize(40, 40);
  Render(img, f.s);
  EXPECT_EQ(PxAt(img, 10, 10), (Px{0, 255, 0, 255}));
}

TEST(Effect, RoundedEdgesBlendAndOpsAfterDraw) {
  fixture f({1, 1, 1, 1});
  scene::Op op = f.effectOp({0, 0, 30, 30});
  op.Radii = {10, 10, 10, 10};
  op.Continuous = true;
  f.s.Ops.push_back(op);
  f.s.Ops.push_back(FillOp({28, 28, 10, 10}, {0, 0, 255, 255}));  // After the effect.
  Image img;
  img.Resize(40, 40);
  Render(img, f.s);
  EXPECT_EQ(PxAt(img, 15, 15), (Px{255, 255, 255, 255}));
  EXPECT_EQ(PxAt(img, 0, 0), (Px{0, 0, 0, 255}));
  EXPECT_EQ(PxAt(img, 35, 35), (Px{255, 0, 0, 255}));
}

TEST(Effect, BackdropSeesWhatIsBeneath) {
  scene::Scene s;
  s.Width = 40;
  s.Height = 40;
  s.Ops.push_back(FillOp({0, 0, 20, 40}, {255, 0, 0, 255}));
  s.Ops.push_back(FillOp({20, 0, 20, 40}, {0, 0, 255, 255}));
  auto fx = std::make_shared<scene::Effect>();
  fx->Backdrop = true;
  fx->Pixels = [] { return std::make_unique<mirror>(); };
  scene::EffectOp e;
  e.Effect = fx;
  scene::Op op;
  op.Kind = scene::kOpEffect;
  op.Rect = {5, 5, 30, 30};
  op.Start = s.AddEffect(e);
  s.Ops.push_back(op);
  Image img;
  img.Resize(40, 40);
  Render(img, s);
  EXPECT_EQ(PxAt(img, 10, 10), (Px{0, 0, 255, 255}));
  EXPECT_EQ(PxAt(img, 30, 10), (Px{255, 0, 0, 255}));
}

TEST(MaskedEffect, SkipsColourAndSubpixelGlyphs) {
  fixture f({0, 1, 0, 1});
  auto mask = std::make_shared<scene::Atlas>(1, 32, 32);
  std::vector<uint8_t> full(16, 255);
  mask->Put(0, 0, 4, 4, full, 4);
  f.s.MaskAtlas = mask;
  scene::Glyph g;
  g.UW = g.VH = 4;
  g.X = 10.5f;
  g.Y = 2;
  scene::Glyph colored = g;
  colored.Colored = true;
  colored.Y = 20;
  scene::Glyph neg = g;
  neg.X = -10.5f;
  scene::Glyph lost = g;  // No place: drawn nowhere, not at column 0.
  lost.X = std::nanf("");
  lost.Y = 30;
  f.s.Glyphs = {g, colored, neg, lost};
  scene::EffectOp e;
  e.Effect = f.fx;
  e.Glyphs = {0, 4};
  scene::Op op;
  op.Kind = scene::kOpEffect;
  op.Rect = {0, 0, 40, 40};
  op.Start = f.s.AddEffect(e);
  f.s.Ops.push_back(op);
  Image img;
  img.Resize(40, 40);
  Render(img, f.s);
  EXPECT_EQ(PxAt(img, 11, 3), (Px{0, 255, 0, 255}));  // 10.5 rounds to 11.
  EXPECT_EQ(PxAt(img, 10, 3), (Px{0, 0, 0, 255}));
  EXPECT_EQ(PxAt(img, 11, 21), (Px{0, 0, 0, 255}));  // The colour glyph is skipped.
  EXPECT_EQ(PxAt(img, 0, 31), (Px{0, 0, 0, 255}));
}

// An effect op outside the drawn area does not split the run: the ops around
// it are drawn in one pass and its implementation is never started.
TEST(Effect, OutsideAreaDoesNotSplit) {
  fixture f({1, 0, 0, 1});
  f.s.Ops.push_back(FillOp({0, 0, 10, 10}, {0, 255, 0, 255}));
  f.s.Ops.push_back(f.effectOp({30, 30, 5, 5}));
  scene::Differ diff;
  diff.Reach = 1;
  diff.Diff(f.s);
  Image img;
  img.Resize(40, 40);
  drawer d;
  d.draw(img, f.s, IRect::Of(0, 0, 20, 20), diff.Bounds());
  EXPECT_EQ(f.begins.load(), 0);
  EXPECT_EQ(PxAt(img, 5, 5), (Px{0, 255, 0, 255}));
}

// Ops after an effect are drawn in a new run that starts at the effect: clips
// still open there keep clipping, clips closed before it do not, and the new
// run does not clear what the first one drew.
TEST(Effect, RunsAfterAnEffectKeepTheirClips) {
  fixture f({1, 1, 1, 1});
  scene::Op closed;
  closed.Kind = scene::kOpPushClip;
  closed.Rect = {0, 0, 5, 5};
  scene::Op open;
  open.Kind = scene::kOpPushClip;
  open.Rect = {0, 0, 20, 40};
  scene::Op pop;
  pop.Kind = scene::kOpPopClip;
  f.s.Ops = {closed, pop, open, FillOp({0, 0, 40, 40}, {255, 0, 0, 255}), f.effectOp({0, 30, 40, 10}),
             FillOp({0, 0, 40, 20}, {0, 255, 0, 255}), pop};
  Image img;
  img.Resize(40, 40);
  Render(img, f.s);
  EXPECT_EQ(PxAt(img, 10, 10), (Px{0, 255, 0, 255}));  // Green inside the open clip.
  EXPECT_EQ(PxAt(img, 30, 10), (Px{0, 0, 0, 255}));    // Cleared, outside it.
  EXPECT_EQ(PxAt(img, 10, 25), (Px{0, 0, 255, 255}));  // Red below the green.
  EXPECT_EQ(PxAt(img, 10, 35), (Px{255, 255, 255, 255}));  // The effect, clipped.
  EXPECT_EQ(PxAt(img, 30, 35), (Px{0, 0, 0, 255}));
  // An effect as the last op draws over the fill beneath it and nowhere else.
  fixture g({0, 0, 1, 1});
  g.s.Ops = {FillOp({0, 0, 40, 40}, {255, 0, 0, 255}), g.effectOp({0, 0, 10, 10})};
  Image two;
  two.Resize(40, 40);
  Render(two, g.s);
  EXPECT_EQ(PxAt(two, 5, 5), (Px{255, 0, 0, 255}));
  EXPECT_EQ(PxAt(two, 20, 20), (Px{0, 0, 255, 255}));
}

}  // namespace
}  // namespace vesk::raster
