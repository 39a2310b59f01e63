#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "framework/internal/gpu/gpu.h"
#include "framework/internal/gpu/gpu_testutil.h"

namespace vesk::gpu {
namespace {

using testing::BuildChecked;
using testing::Fill;
using testing::Glyphs;
using testing::NewScene;
using testing::Pop;
using testing::Push;

TEST(Build, EmptyAndSizelessOps) {
  Builder b;
  scene::Scene s = NewScene();
  BuildChecked(b, s);
  EXPECT_TRUE(b.Instances.empty());
  EXPECT_TRUE(b.Batches.empty());
  EXPECT_EQ(b.OpStart, std::vector<int32_t>{0});

  s.Ops = {Fill({0, 0, 0, 10}), Fill({0, 0, 10, 10})};
  BuildChecked(b, s);
  EXPECT_EQ(b.OpStart, (std::vector<int32_t>{0, 0, 1}));
}

TEST(Build, FillInstance) {
  Builder b;
  scene::Scene s = NewScene();
  scene::Op op = Fill({10, 20, 100, 100}, {255, 0, 0, 255});
  op.Continuous = true;
  op.Radii = {0, 8, 8, 0};
  op.Border = {2, 2, 2, 2};
  op.BorderColor = {0, 0, 255, 0};  // Invisible border: no widths, no inner radii.
  op.Opacity = 0.5f;
  op.Dashed = true;
  s.Ops = {op};
  BuildChecked(b, s);
  ASSERT_EQ(b.Instances.size(), 1u);
  const Instance& in = b.Instances[0];
  EXPECT_EQ(in.Rect, (F4{10, 20, 100, 100}));
  EXPECT_TRUE(std::signbit(in.Radii[0]) && in.Radii[0] == 0);
  EXPECT_EQ(in.Radii, (F4{-0.0f, -8, -8, -0.0f}));
  EXPECT_EQ(in.UV, F4{});
  EXPECT_EQ(in.Inner, F4{});
  EXPECT_EQ(in.Color, (F4{1, 0, 0, 1}));
  EXPECT_EQ(in.Params, (F4{0, 1, 0, 0.5f}));
  // Seed clip: mode 0, the seed rectangle, no radii, untransformed.
  EXPECT_EQ(in.Clip, (F4{-1000000, -1000000, 2000000, 2000000}));
  EXPECT_EQ(in.ClipRadii, F4{});
  EXPECT_EQ(in.Transform0, (F4{1, 0, 0, 0}));
  EXPECT_EQ(in.Transform1, (F4{0, 1, 0, 0}));

  s.Ops[0].BorderColor.A = 255;
  BuildChecked(b, s);
  EXPECT_EQ(b.Instances[0].UV, (F4{2, 2, 2, 2}));
  EXPECT_EQ(b.Instances[0].Inner, (F4{-0.0f, -6, -6, -0.0f}));
}

TEST(Build, WideColours) {
  Builder b;
  scene::Scene s = NewScene();
  scene::WideColors w;
  w.Color = {2, 0.5f, 0, 1};
  w.Set = 1;
  scene::Op op = Fill({0, 0, 10, 10}, {255, 0, 0, 255});
  op.Color2 = {0, 255, 0, 255};
  op.Wide = s.AddWide(w);
  s.Ops = {op};
  BuildChecked(b, s);
  EXPECT_EQ(b.Instances[0].Color, (F4{1, 0, 0, 1})) << "Wide off";
  b.Wide = true;
  BuildChecked(b, s);
  EXPECT_EQ(b.Instances[0].Color, (F4{2, 0.5f, 0, 1}));
  EXPECT_EQ(b.Instances[0].Color2, (F4{0, 1, 0, 1})) << "bit 2 not set";
  s.Ops[0].Wide = 9;  // Outside the list: the byte colours.
  BuildChecked(b, s);
  EXPECT_EQ(b.Instances[0].Color, (F4{1, 0, 0, 1}));
}

TEST(Build, StopsTable) {
  Builder b;
  scene::Scene s = NewScene();
  for (int i = 0; i < 40; i++) s.Stops.push_back({{static_cast<uint8_t>(i), 0, 0, 255}, i / 40.0f});
  scene::Op a = Fill({0, 0, 10, 10});
  a.Paint = scene::kPaintStops;
  a.Stops = {0, 40};
  scene::Op c = a;
  c.Stops = {2, 4};
  scene::Op bad = a;
  bad.Stops = {30, 41};
  s.Ops = {a, c, bad};
  BuildChecked(b, s);
  ASSERT_EQ(b.Instances.size(), 3u);
  EXPECT_EQ(b.Instances[0].Color2, (F4{0, 32, 0, 0}));
  EXPECT_EQ(b.Instances[1].Color2, (F4{32, 2, 0, 0}));
  EXPECT_EQ(b.Instances[2].Color2, F4{}) << "range past the list";
  ASSERT_EQ(b.Stops.size(), 34u * 8);
  // Stop 33 is scene stop 3: colour, position and Oklab.
  const std::array<float, 3> lab = scene::Oklab({3, 0, 0, 255});
  const float* st = &b.Stops[33 * 8];
  EXPECT_FLOAT_EQ(st[0], 3 / 255.0f);
  EXPECT_FLOAT_EQ(st[3], 1);
  EXPECT_FLOAT_EQ(st[4], 3 / 40.0f);
  EXPECT_EQ(st[5], lab[0]);
  EXPECT_EQ(b.StopsSize(), std::make_pair(int64_t{1024}, int64_t{1}));
}

TEST(Build, GlyphRuns) {
  Builder b;
  scene::Scene s = NewScene();
  s.Text.GammaRatios = {1, 2, 3, 4};
  s.Text.Contrast = 0.25f;
  s.Text.SubpixelContrast = 0.75f;
  scene::Op run = Glyphs(s, 10.5f, -10.5f, 3);
  s.Glyphs[1].Colored = true;
  s.Glyphs[1].Color = {0, 0, 0, 128};
  s.Glyphs[2].Subpixel = true;
  s.Glyphs[2].Thin = true;
  run.Color = {255, 0, 0, 255};
  run.Color2 = {0, 0, 255, 255};
  run.Paint = 3;  // Stripes are not applied to glyphs.
  s.Ops = {run};
  BuildChecked(b, s);
  ASSERT_EQ(b.Instances.size(), 3u);
  const Instance& g0 = b.Instances[0];
  EXPECT_EQ(g0.Rect, (F4{11, -11, 8, 10})) << "halves away from zero";
  EXPECT_EQ(g0.Radii, (F4{1, 2, 3, 4}));
  EXPECT_EQ(g0.Inner, (F4{0.25f, 0, 0, 0}));
  EXPECT_EQ(g0.UV, (F4{0, 0, 8 / 256.0f, 10 / 256.0f}));
  EXPECT_EQ(g0.Color, (F4{0, 0, 0, 1}));
  EXPECT_EQ(g0.Params, (F4{kKindGlyph, 0, 0, 1}));
  EXPECT_EQ(b.Instances[1].Params[0], kKindColorGlyph);
  EXPECT_EQ(b.Instances[2].Params[0], kKindSubpixelGlyph);
  EXPECT_EQ(b.Instances[2].Inner, (F4{0.75f, 0.5f, 0, 0}));

  s.Ops[0].Paint = 1;
  s.Ops[0].Opacity = 0.5f;
  BuildChecked(b, s);
  EXPECT_EQ(b.Instances[0].Color, (F4{1, 0, 0, 1}));
  EXPECT_EQ(b.Instances[0].Color2, (F4{0, 0, 1, 1}));
  EXPECT_EQ(b.Instances[0].Params, (F4{kKindGlyph, 0, 1, 0.5f}));
  EXPECT_EQ(b.Instances[1].Color, (F4{0, 0, 0, 128 / 255.0f})) << "colour glyphs keep theirs";
  EXPECT_EQ(b.Instances[2].Params[2], 1) << "subpixel glyphs take the paint";
}

// A run's glyphs of one kind, scissor and clip go into one batch; a glyph of
// another kind, a transformed glyph or a large glyph reaching past the clip
// starts a new one, and the glyph after it goes back to a batch of its own.
TEST(Build, GlyphRunBatches) {
  enum Kind { kMask, kColour, kSubpixel, kTurned, kLarge };
  struct Want {
    int64_t count;
    Class cls;
    Scissor sc;
  };
  const Scissor frame{0, 0, 1000, 1000}, clipped{100, 100, 400, 200};
  struct Case {
    const char* name;
    std::vector<Kind> glyphs;
    std::vector<Want> batches;
  };
  const std::vector<Case> cases = {
      {"kinds", {kMask, kMask, kColour, kMask},
       {{2, kClassGlyph, frame}, {1, kClassImage, frame}, {1, kClassGlyph, frame}}},
      {"transformed", {kMask, kTurned, kMask},
       {{1, kClassGlyph, frame}, {1, kClassGeneral, frame}, {1, kClassGlyph, frame}}},
      {"large", {kMask, kLarge, kMask},
       {{1, kClassGlyph, frame}, {1, kClassGlyph, clipped}, {1, kClassGlyph, frame}}},
      {"subpixel", {kSubpixel, kSubpixel, kMask},
       {{2, kClassSubpixel, frame}, {1, kClassGlyph, frame}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    scene::Scene s = NewScene();
    scene::Op run = Glyphs(s, 110, 150, static_cast<int>(c.glyphs.size()));
    for (size_t i = 0; i < c.glyphs.size(); i++) {
      scene::Glyph& g = s.Glyphs[i];
      g.Colored = c.glyphs[i] == kColour;
      g.Subpixel = c.glyphs[i] == kSubpixel;
      if (c.glyphs[i] == kTurned) g.Transform = scene::Affine::Scale(2, 2);
      if (c.glyphs[i] == kLarge) g.UW = g.VH = 120;
    }
    s.Ops = {testing::Push({100, 100, 300, 100}), run, testing::Pop()};
    Builder b;
    b.Classes = true;
    b.NoJoin = true;
    BuildChecked(b, s);
    ASSERT_EQ(b.Batches.size(), c.batches.size());
    for (size_t i = 0; i < c.batches.size(); i++) {
      SCOPED_TRACE(i);
      EXPECT_EQ(b.Batches[i].Count, c.batches[i].count);
      EXPECT_EQ(b.Batches[i].Class, c.batches[i].cls);
      EXPECT_EQ(b.Batches[i].Scissor, c.batches[i].sc);
    }
  }
}

TEST(Build, GlyphRunsOutOfRangeOrWithoutAtlas) {
  Builder b;
  scene::Scene s = NewScene();
  scene::Op run = Glyphs(s, 0, 0, 2);
  scene::Op past = run;
  past.End = 5;
  scene::Op backwards = run;
  backwards.Start = 2;
  backwards.End = 1;
  s.Ops = {past, backwards};
  BuildChecked(b, s);
  EXPECT_TRUE(b.Instances.empty());

  s.Ops = {run};
  s.Glyphs[1].UW = 0;  // Empty cell.
  s.ColorAtlas = nullptr;
  s.Glyphs[0].Colored = true;  // No colour atlas.
  BuildChecked(b, s);
  EXPECT_TRUE(b.Instances.empty());
}

TEST(Build, Images) {
  Builder b;
  scene::Scene s = NewScene();
  scene::Op op;
  op.Kind = scene::kOpImage;
  op.Rect = {0, 0, 20, 10};
  op.Image = scene::Image::Make(4, 2, std::vector<uint8_t>(32, 255));
  op.Src = {1, 0, 2, 2};
  op.Pixelated = true;
  s.Ops = {op};
  BuildChecked(b, s);
  ASSERT_EQ(b.Instances.size(), 1u);
  EXPECT_EQ(b.Instances[0].Color, (F4{1, 1, 1, 1})) << "zero colour is untinted";
  EXPECT_EQ(b.Instances[0].UV, (F4{0.25f, 0, 0.75f, 1}));
  EXPECT_EQ(b.Instances[0].Params, (F4{kKindImage, 0, 1, 1}));
  EXPECT_EQ(b.Batches[0].Image, 7u);

  s.Ops[0].Color = {255, 0, 0, 255};
  s.Ops[0].Grayscale = true;
  BuildChecked(b, s);
  EXPECT_EQ(b.Instances[0].Color, (F4{1, 0, 0, 1}));
  EXPECT_EQ(b.Instances[0].Params[1], 1);

  // A video frame whose chroma hook gives nothing is a plain image.
  s.Ops[0].Image->Surface = std::make_shared<scene::Surface>();
  s.Ops[0].Image->Surface->Matrix.m = 1;
  uint64_t chroma = 0;
  b.Chroma = [&](const scene::Image&) { return chroma; };
  BuildChecked(b, s);
  EXPECT_EQ(b.Instances[0].Params[1], 1);
  chroma = 9;
  BuildChecked(b, s);
  EXPECT_EQ(b.Instances[0].Params[1], kImageYUV + 1 + 8);
  EXPECT_EQ(b.Batches[0].Chroma, 9u);
  b.Chroma = nullptr;

  // A hook that cannot show the image leaves it out.
  auto none = [](const scene::Image&) -> uint64_t { return 0; };
  b.Build(s, ImageHook(none));
  EXPECT_TRUE(b.Instances.empty());
}

TEST(Build, BlurredImages) {
  Builder b;
  scene::Scene s = NewScene();
  scene::Op op;
  op.Kind = scene::kOpImage;
  op.Rect = {0, 0, 20, 10};
  op.Image = scene::Image::Make(64, 64, std::vector<uint8_t>(64 * 64 * 4, 255));
  op.Src = {8, 8, 1, 1};
  op.Blur = 40;
  s.Ops = {op};
  int calls = 0;
  b.BlurredImage = [&](const scene::Image&, const scene::Backdrop& bd) -> uint64_t {
    calls++;
    EXPECT_GE(bd.Size().X, 1);
    return 5;
  };
  BuildChecked(b, s);
  EXPECT_EQ(calls, 1);
  ASSERT_EQ(b.Instances.size(), 1u);
  EXPECT_EQ(b.Batches[0].Image, 5u);
  s.Ops[0].Src = {8, 8, 0, 0};
  BuildChecked(b, s);
  EXPECT_TRUE(b.Instances.empty()) << "a source of no area";
}

TEST(Build, ClipStack) {
  Builder b;
  scene::Scene s = NewScene();
  // The fill under the clip is too large to share the frame scissor.
  s.Ops = {Pop(), Push({10, 10, 100, 100}), Fill({0, 0, 500, 500}), Pop(), Fill({0, 0, 50, 50}),
           Pop()};
  BuildChecked(b, s);
  ASSERT_EQ(b.Instances.size(), 2u);
  EXPECT_EQ(b.Instances[0].Clip, (F4{10, 10, 100, 100}));
  EXPECT_EQ(b.Instances[1].Clip, (F4{-1000000, -1000000, 2000000, 2000000}));
  EXPECT_EQ(b.stack.size(), 1u);
  EXPECT_TRUE(b.clipShapes.empty());
  // Different scissors: two batches.
  ASSERT_EQ(b.Batches.size(), 2u);
  EXPECT_EQ(b.Batches[0].Scissor, (Scissor{10, 10, 110, 110}));
  EXPECT_EQ(b.Batches[1].Scissor, (Scissor{0, 0, 1000, 1000}));
}

// A clip that starts a fraction of a pixel in and runs past the clip around
// it ends on that clip's edge. Its box is kept as origin and size in floats,
// and the origin plus the rounded size can land just past the edge, which
// would widen the scissor by a whole pixel there: the inner clip's own
// rectangle does not stop the drawing at the outer edge, so a row or column
// outside the outer clip was drawn.
TEST(Build, NestedClipScissorEndsAtTheEnclosingEdge) {
  struct Case {
    const char* name;
    scene::Rect inner;
    Scissor want;
  };
  const Case kCases[] = {
      {"bottom", {10, 0.0548f, 100, 1000}, {10, 0, 110, 200}},
      {"right", {0.0959f, 10, 1000, 100}, {0, 10, 300, 110}},
      {"both", {0.1096f, 0.0822f, 1000, 1000}, {0, 0, 300, 200}},
  };
  for (const Case& c : kCases) {
    Builder b;
    scene::Scene s = NewScene(400, 400);
    s.Ops = {Push({0, 0, 300, 200}), Push(c.inner), Fill({0, 0, 400, 400}), Pop(), Pop()};
    BuildChecked(b, s);
    ASSERT_EQ(b.Batches.size(), 1u) << c.name;
    EXPECT_EQ(b.Batches[0].Scissor, c.want) << c.name;
  }
}

// A clip a billion pixels long turned a quarter ends 31 pixels in: its
// scissor reaches that end, or what it clips is cut off before it.
TEST(Build, TurnedTallClipScissorReachesItsNearEnd) {
  struct Case {
    const char* name;
    scene::Rect rect;
    scene::Affine turn;
    Scissor want;
  };
  const Case kCases[] = {
      // (x, y) goes to (31 - y, x).
      {"right", {0, 0, 100, 1e9f}, {0, 1, -1, 0, 31, 0, 0, 0, true, false}, {0, 0, 31, 40}},
      // (x, y) goes to (y, 31 - x).
      {"bottom", {0, 0, 1e9f, 100}, {0, -1, 1, 0, 0, 31, 0, 0, true, false}, {0, 0, 40, 31}},
  };
  for (const Case& c : kCases) {
    Builder b;
    scene::Scene s = NewScene(40, 40);
    scene::Op push = Push(c.rect);
    push.Transform = c.turn;
    s.Ops = {push, Fill({0, 0, 40, 40}), Pop()};
    BuildChecked(b, s);
    ASSERT_EQ(b.Batches.size(), 1u) << c.name;
    EXPECT_EQ(b.Batches[0].Scissor, c.want) << c.name;
  }
}

TEST(Build, ClipNestingDepth) {
  Builder b;
  scene::Scene s = NewScene();
  for (int i = 0; i < 5000; i++) s.Ops.push_back(Push({0, 0, 1000.0f - i * 0.1f, 1000}));
  s.Ops.push_back(Fill({0, 0, 10, 10}));
  for (int i = 0; i < 6000; i++) s.Ops.push_back(Pop());
  BuildChecked(b, s);
  EXPECT_EQ(b.Instances.size(), 1u);
  EXPECT_EQ(b.stack.size(), 1u);
}

TEST(Build, NestedTransformedClipsAreMasked) {
  Builder b;
  scene::Scene s = NewScene();
  scene::Op inner = Push({0, 0, 50, 50});
  inner.Transform = scene::Rotation(30);
  s.Ops = {Push({0, 0, 200, 200}), inner, Push({0, 0, 20, 20}), Fill({0, 0, 10, 10})};
  // Walk the pushes through pushed() to read the records.
  b.markEnclosing(s);
  clip seed;
  seed.bounds = {0, 0, 1000, 1000};
  seed.scissor = {0, 0, 1000, 1000};
  const clip outer = b.pushed(s, seed, s.Ops[0], 0);
  const clip mid = b.pushed(s, outer, s.Ops[1], 1);
  const clip in = b.pushed(s, mid, s.Ops[2], 2);
  EXPECT_FALSE(outer.masked);
  EXPECT_TRUE(mid.moved && mid.masked);
  EXPECT_TRUE(in.moved && in.masked);
  // The plain top clip stays a local rectangle over the mask of the clips
  // below it.
  BuildChecked(b, s);
  ASSERT_EQ(b.Instances.size(), 1u);
  EXPECT_EQ(b.Instances[0].Transform1[3], 2);
  EXPECT_EQ(b.Instances[0].Clip, (F4{0, 0, 20, 20}));
  ASSERT_EQ(b.Batches.size(), 1u);
  EXPECT_EQ(b.Batches[0].ClipMask, 7u);
}

TEST(Build, Holes) {
  Builder b;
  b.Classes = true;
  scene::Scene s = NewScene();
  scene::Op hole;
  hole.Kind = scene::kOpHole;
  hole.Rect = {0, 0, 10, 10};
  s.Ops = {hole, hole, Fill({0, 0, 10, 10}), hole};
  BuildChecked(b, s);
  ASSERT_EQ(b.Batches.size(), 3u);
  EXPECT_TRUE(b.Batches[0].Hole);
  EXPECT_EQ(b.Batches[0].Count, 2);
  EXPECT_FALSE(b.Batches[1].Hole);
  EXPECT_TRUE(b.Batches[2].Hole);
  EXPECT_EQ(b.Instances[0].Color, (F4{0, 0, 0, 1}));
}

TEST(Build, PushMarksCutsAndEncloses) {
  Builder b;
  scene::Scene s = NewScene();
  // The inner clip reaches into the outer clip's rounded corner.
  s.Ops = {Push({0, 0, 100, 100}, {20, 20, 20, 20}), Push({0, 0, 50, 50}), Fill({0, 0, 10, 10}),
           Pop(), Pop()};
  b.markEnclosing(s);
  EXPECT_TRUE(b.cuts[1]);
  EXPECT_TRUE(b.encloses[0]);
  EXPECT_FALSE(b.cuts[0]);
}

// Scene floats from outside can be anything; nothing may overflow a cast.
TEST(Build, HostileFloats) {
  const float kNaN = std::numeric_limits<float>::quiet_NaN();
  const float kInf = std::numeric_limits<float>::infinity();
  const float kValues[] = {kNaN, kInf, -kInf, 1e30f, -1e30f};
  for (float v : kValues) {
    Builder b;
    b.Classes = true;
    b.Opaque = true;
    scene::Scene s = NewScene();
    scene::Op f = Fill({v, 0, 2000, v}, {255, 255, 255, 255});
    f.Radii = {v, 1, 1, 1};
    f.Border = {v, 1, 1, 1};
    f.BorderColor = {1, 1, 1, 255};
    scene::Op ring = Fill({0, 0, v, 500}, {0, 0, 0, 0});
    ring.Border = {3, v, 3, 3};
    ring.BorderColor = {1, 1, 1, 255};
    scene::Op sh;
    sh.Kind = scene::kOpShadow;
    sh.Rect = {0, 0, 500, 500};
    sh.Cast = {v, 10, 300, 300};
    sh.Blur = v;
    scene::Op cont_ring = ring;
    cont_ring.Continuous = true;
    scene::Op run = Glyphs(s, v, v, 3);
    s.Ops = {Push({v, 0, v, 100}, {v, v, 0, 0}), f, ring, sh, cont_ring, run, Pop(),
             Fill({0, 0, 1000, 1000}), f, ring, sh, cont_ring, run,
             Fill({-1e30f, -1e30f, 2e30f, 2e30f})};
    BuildChecked(b, s);
  }
}

}  // namespace
}  // namespace vesk::gpu
