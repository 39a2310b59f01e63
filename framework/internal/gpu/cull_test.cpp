/*
 * Checks which ops a build culls, and that leaving them out does not alter the image. Each row of
 * the table makes its own scene; one test compares the builder's flags and count with the row,
 * another renders the scene with and without the culled ops and compares pixels. The rest cover
 * the early returns, the limit on kept occluders and the rounding of visibleOf. Ops are listed in
 * paint order, so a cover comes after what it hides.
 */
#include <gtest/gtest.h>

#include "framework/internal/gpu/gpu.h"
#include "framework/internal/gpu/gpu_testutil.h"
#include "framework/internal/raster/raster.h"

namespace vesk::gpu {
namespace {

using testing::BuildChecked;
using testing::Fill;
using testing::Glyphs;
using testing::NewScene;
using testing::Pop;
using testing::Push;

constexpr scene::Color kOpaque{10, 20, 30, 255};

std::vector<bool> CulledOf(Builder& b, const scene::Scene& s) {
  BuildChecked(b, s);
  std::vector<bool> out(b.culled.begin(), b.culled.end());
  return out;
}

// Blur widens the visible box by 1 + 2 * blur on each side, before the usual pad of 1: a blur of 4
// adds 10 in all.
scene::Op Shadow(scene::Rect r, float blur) {
  scene::Op op;
  op.Kind = scene::kOpShadow;
  op.Rect = r;
  op.Blur = blur;
  op.Color = {0, 0, 0, 128};
  return op;
}

scene::Op Hole(scene::Rect r) {
  scene::Op op;
  op.Kind = scene::kOpHole;
  op.Rect = r;
  return op;
}

std::shared_ptr<scene::Effect> BackdropEffect(bool backdrop) {
  auto e = std::make_shared<scene::Effect>();
  e->Name = "fx";
  e->Backdrop = backdrop;
  return e;
}

// The planner gives an effect no visible rectangle, so the op itself is never culled; its backdrop
// flag only decides whether the walk drops the occluders found so far.
scene::Op EffectOp(scene::Scene& s, bool backdrop) {
  scene::EffectOp rec;
  rec.Effect = BackdropEffect(backdrop);
  scene::Op op;
  op.Kind = scene::kOpEffect;
  op.Rect = {0, 0, 50, 50};
  op.Start = s.AddEffect(std::move(rec));
  return op;
}

// make runs before Ops is assigned and may add glyphs or effects to s, which the returned ops
// refer to by index.
scene::Scene SceneOf(int64_t w, int64_t h, std::vector<scene::Op> (*make)(scene::Scene&)) {
  scene::Scene s = NewScene(w, h);
  s.Ops = make(s);
  return s;
}

// make is a plain function pointer, so a row's lambda cannot capture. want holds one flag an op,
// in paint order, clip ops included.
struct Case {
  const char* name;
  std::vector<scene::Op> (*make)(scene::Scene&);
  std::vector<bool> want;
};

const Case kCases[] = {
    {"cover culls everything but clips and effects",
     [](scene::Scene& s) {
       // The cover hides (0, 0, 98, 98): its left and top lie on the frame edge and keep it, the
       // other two sides step back 2. Clip and effect ops have an empty visible rectangle, so
       // nothing can cover them.
       scene::Op img;
       img.Kind = scene::kOpImage;
       img.Rect = {10, 10, 20, 20};
       img.Src = {0, 0, 1, 1};
       img.Image = scene::Image::Make(1, 1, {255, 0, 0, 255});
       return std::vector<scene::Op>{Fill({5, 5, 50, 50}, {255, 0, 0, 255}), Shadow({10, 10, 30, 30}, 4),
                                     img, Hole({0, 0, 10, 10}), Glyphs(s, 20, 20, 3),
                                     EffectOp(s, false), Push({0, 0, 50, 50}), Pop(),
                                     Fill({0, 0, 100, 100}, kOpaque)};
     },
     {true, true, true, true, true, false, false, false, false}},
    {"rounded occluder shrinks by 2 + radius",
     [](scene::Scene&) {
       // The first fill, padded by 1, spans 12 to 88 and just fits; the second spans 11 to 89 and
       // misses by a pixel on each side.
       scene::Op cover = Fill({0, 0, 100, 100}, kOpaque);
       cover.Radii = {10, 10, 10, 10};
       // Occludes (12, 12, 88, 88).
       return std::vector<scene::Op>{Fill({13, 13, 74, 74}), Fill({12, 12, 76, 76}), cover};
     },
     {true, false, false}},
    {"continuous corners reach 1.7 times the radius",
     [](scene::Scene&) {
       // The reach is 10 * 1.7 = 17, and 2 more gives 19. The second fill would fit under the
       // plain rounded cover above, so it tells the two shapes apart.
       scene::Op cover = Fill({0, 0, 100, 100}, kOpaque);
       cover.Radii = {10, 10, 10, 10};
       cover.Continuous = true;
       // Occludes (19, 19, 81, 81).
       return std::vector<scene::Op>{Fill({20, 20, 60, 60}), Fill({13, 13, 74, 74}), cover};
     },
     {true, false, false}},
    {"border band is not covered",
     [](scene::Scene&) {
       scene::Op cover = Fill({0, 0, 100, 100}, kOpaque);
       // The widest band counts for the right and bottom too, though they have none: 100 - 2 - 5 =
       // 93.
       cover.Border = {4.5f, 0, 0, 0};
       cover.BorderColor = {255, 255, 255, 255};
       // d = 2, border ceil 5: interior (7, 7, 93, 93); equal edges still cull.
       return std::vector<scene::Op>{Fill({8, 8, 84, 84}), Fill({7, 7, 86, 86}), cover};
     },
     {true, false, false}},
    {"square corners past the frame reach the scissor",
     [](scene::Scene&) {
       return std::vector<scene::Op>{Fill({0, 0, 100, 100}), Fill({-10, -10, 120, 120}, kOpaque)};
     },
     {true, false}},
    {"translucent, painted, faded, transformed or rounded-clipped never occlude",
     [](scene::Scene&) {
       scene::Op faded = Fill({0, 0, 100, 100}, kOpaque);
       faded.Opacity = 0.5f;
       scene::Op painted = Fill({0, 0, 100, 100}, kOpaque);
       painted.Paint = scene::kPaintLinear;
       scene::Op moved = Fill({0, 0, 100, 100}, kOpaque);
       moved.Transform = scene::Affine::Translation(1, 1);
       // Candidate ignores clips, so the fill under the rounded clip gets the plan past its early
       // return and occluderOf has to turn it down.
       return std::vector<scene::Op>{Fill({40, 40, 10, 10}),
                                     Fill({0, 0, 100, 100}, {1, 2, 3, 254}),
                                     faded,
                                     painted,
                                     moved,
                                     Push({0, 0, 100, 100}, {4, 4, 4, 4}),
                                     Fill({0, 0, 100, 100}, kOpaque),
                                     Pop()};
     },
     {false, false, false, false, false, false, false, false}},
    {"backdrop effect is a barrier",
     [](scene::Scene& s) {
       // Walking back from the cover, the effect empties the occluder set before the first fill is
       // reached, because the backdrop still needs that fill.
       return std::vector<scene::Op>{Fill({10, 10, 10, 10}), EffectOp(s, true),
                                     Fill({0, 0, 100, 100}, kOpaque)};
     },
     {false, false, false}},
    {"effect without backdrop is no barrier",
     [](scene::Scene& s) {
       return std::vector<scene::Op>{Fill({10, 10, 10, 10}), EffectOp(s, false),
                                     Fill({0, 0, 100, 100}, kOpaque)};
     },
     {true, false, false}},
    {"visible rectangle one pixel larger survives",
     [](scene::Scene&) {
       // The cover occludes (0, 0, 102, 102); a fill at (1, 1, 100, 100) has
       // exactly that visible rectangle.
       return std::vector<scene::Op>{Fill({1, 1, 100, 100}), Fill({1, 1, 100.5f, 100}),
                                     Fill({0, 0, 104, 104}, kOpaque), Fill({200, 0, 50, 50})};
     },
     {true, false, false, false}},
    {"shadow blur reaching outside survives",
     [](scene::Scene&) {
       // Padded, the first shadow spans 34 to 56 and fits. The second reaches 50 + 61 + 1 = 112,
       // past the cover's right edge at 98.
       return std::vector<scene::Op>{Shadow({40, 40, 10, 10}, 2), Shadow({40, 40, 10, 10}, 30),
                                     Fill({0, 0, 100, 100}, kOpaque)};
     },
     {true, false, false}},
    {"glyph runs by their quads",
     [](scene::Scene& s) {
       return std::vector<scene::Op>{Glyphs(s, 10, 10, 3), Glyphs(s, 95, 10, 1),
                                     Fill({0, 0, 100, 100}, kOpaque)};
     },
     {true, false, false}},
    // A billion pixels long and turned a quarter, the fill ends 31 pixels in;
    // the cover hides only its first 8 columns or rows.
    {"turned tall fill reaches past a narrow cover on the right",
     [](scene::Scene&) {
       // Floats near a billion are 64 apart, so origin plus size would put the right edge at 0
       // rather than 31; with the pad of 3 it would seem to fit inside the cover's 8 columns.
       scene::Op tall = Fill({0, 0, 100, 1e9f});
       // (x, y) goes to (31 - y, x).
       tall.Transform = {0, 1, -1, 0, 31, 0, 0, 0, true, false};
       return std::vector<scene::Op>{tall, Fill({0, 0, 10, 200}, kOpaque)};
     },
     {false, false}},
    {"turned tall fill reaches past a narrow cover at the bottom",
     [](scene::Scene&) {
       scene::Op tall = Fill({0, 0, 1e9f, 100});
       // (x, y) goes to (y, 31 - x).
       tall.Transform = {0, -1, 1, 0, 0, 31, 0, 0, true, false};
       return std::vector<scene::Op>{tall, Fill({0, 0, 300, 10}, kOpaque)};
     },
     {false, false}},
    // The union of glyphs a billion pixels apart, or of one glyph scaled that
    // long and turned a quarter, ends at 31.
    {"glyph run spread a billion pixels wide reaches past a narrow cover",
     [](scene::Scene& s) {
       scene::Op run = Glyphs(s, 14, 10, 2);
       // Only the first glyph moves, so the second still sets the run's right edge.
       s.Glyphs[run.Start].X = -1e9f;
       return std::vector<scene::Op>{run, Fill({0, 0, 10, 200}, kOpaque)};
     },
     {false, false}},
    {"glyph scaled a billion pixels long and turned reaches past a narrow cover",
     [](scene::Scene& s) {
       scene::Op run = Glyphs(s, 0, 0, 1);
       // (x, y) goes to (31 - 1e8 y, 1e8 x); the glyph is 10 high.
       run.Transform = {0, 1e8f, -1e8f, 0, 31, 0, 0, 0, true, false};
       return std::vector<scene::Op>{run, Fill({0, 0, 10, 200}, kOpaque)};
     },
     {false, false}},
};

TEST(Cull, PlanTable) {
  for (const Case& c : kCases) {
    Builder b;
    const scene::Scene s = SceneOf(300, 200, c.make);
    EXPECT_EQ(CulledOf(b, s), c.want) << c.name;
    int64_t n = 0;
    for (bool x : c.want) n += x;
    EXPECT_EQ(b.Culled, n) << c.name;
  }
}

TEST(Cull, NothingToPlan) {
  Builder b;
  scene::Scene s = NewScene(100, 100);
  // A single op returns before any planning, yet the flags are still sized to the scene.
  s.Ops = {Fill({0, 0, 100, 100}, kOpaque)};
  EXPECT_EQ(CulledOf(b, s), std::vector<bool>{false});
  s.Ops = {Fill({10, 10, 10, 10}), Fill({0, 0, 100, 100}, kOpaque)};
  b.NoCull = true;
  EXPECT_EQ(CulledOf(b, s), (std::vector<bool>{false, false}));
  EXPECT_EQ(b.Culled, 0);
}

TEST(Cull, OccluderSetKeepsTheLargest) {
  // Nine disjoint opaque occluders drawn last: the set holds eight, and the
  // smallest gives way only to a larger newcomer.
  Builder b;
  scene::Scene s = NewScene(2000, 200);
  // Under: one small fill under each of the eight large occluders and one
  // under the small occluder.
  std::vector<scene::Op> ops;
  ops.push_back(Fill({1855, 5, 5, 5}));  // Under the small occluder.
  for (int i = 0; i < 8; i++) ops.push_back(Fill({i * 200.0f + 50, 50, 5, 5}));
  // The small occluder is drawn first of the covers, so the walk meets it last.
  ops.push_back(Fill({1850, 0, 20, 20}, kOpaque));
  // Each large one hides at least 146 by 148 pixels, the small one 16 by 18, so once the set is
  // full the small one is refused.
  for (int i = 0; i < 8; i++) ops.push_back(Fill({i * 200.0f, 0, 150, 150}, kOpaque));
  s.Ops = ops;
  const std::vector<bool> got = CulledOf(b, s);
  for (int i = 1; i <= 8; i++) EXPECT_TRUE(got[i]) << i;
  EXPECT_FALSE(got[0]) << "the smaller newcomer is not kept against eight larger";

  // Drawn after the large ones, the small occluder enters the set first and
  // the eighth large one replaces it.
  std::vector<scene::Op> ops2;
  ops2.push_back(Fill({1855, 5, 5, 5}));
  for (int i = 0; i < 8; i++) ops2.push_back(Fill({i * 200.0f, 0, 150, 150}, kOpaque));
  ops2.push_back(Fill({1850, 0, 20, 20}, kOpaque));
  s.Ops = ops2;
  EXPECT_FALSE(CulledOf(b, s)[0]);
  // With only eight occluders the small one stays.
  ops2.erase(ops2.begin() + 1);
  // Seven large ones and the small one now fill the set exactly, and nothing is replaced.
  s.Ops = ops2;
  EXPECT_TRUE(CulledOf(b, s)[0]);
}

// What the plan culls must not change the picture.
TEST(Cull, MatchesTheCPURenderer) {
  for (const Case& c : kCases) {
    Builder b;
    const scene::Scene s = SceneOf(300, 200, c.make);
    BuildChecked(b, s);
    scene::Scene kept = SceneOf(300, 200, c.make);
    std::vector<scene::Op> ops;
    for (size_t i = 0; i < kept.Ops.size(); i++) {
      // Clip ops are never flagged, so pushes and pops stay paired in the shorter list. Glyphs and
      // effects stay whole, so the indices in the remaining ops still hold.
      if (!b.culled[i]) ops.push_back(kept.Ops[i]);
    }
    kept.Ops = ops;
    raster::Image full, less;
    full.Resize(s.Width, s.Height);
    less.Resize(s.Width, s.Height);
    raster::Render(full, s);
    raster::Render(less, kept);
    EXPECT_EQ(full.RGBA(), less.RGBA()) << c.name;
  }
}

// Edges round outward after the pad: 10.5 - 1 goes down to 9 and 15.5 + 1 up to 17. A box outside
// the scissor, an empty scissor and a NaN edge all give the empty default, while a huge box is cut
// to the scissor.
TEST(VisibleOf, Table) {
  struct Case {
    Scissor sc;
    scene::Rect r;
    float pad;
    Scissor want;
  };
  const float kNaN = std::numeric_limits<float>::quiet_NaN();
  const Case kCases[] = {
      {{0, 0, 100, 100}, {10.5f, 10.5f, 5, 5}, 1, {9, 9, 17, 17}},
      {{0, 0, 100, 100}, {-50, -50, 500, 500}, 1, {0, 0, 100, 100}},
      {{0, 0, 100, 100}, {200, 0, 5, 5}, 1, {}},
      {{}, {0, 0, 5, 5}, 1, {}},
      {{0, 0, 100, 100}, {kNaN, 0, 5, 5}, 1, {}},
      {{0, 0, 100, 100}, {-1e30f, -1e30f, 2e30f, 2e30f}, 3, {0, 0, 100, 100}},
  };
  for (const Case& c : kCases) EXPECT_EQ(visibleOf(c.sc, c.r, c.pad), c.want) << c.r.X;
}

}  // namespace
}  // namespace vesk::gpu
