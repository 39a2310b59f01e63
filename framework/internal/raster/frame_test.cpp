/*
 * Checks frame planning, damage and pixel output by drawing small scenes and reading pixels back,
 * with expected numbers worked out by hand. The planning tests call planBands and fillWork
 * directly, while the renderer, layer and canvas tests draw through Render and Over. Pixels read
 * with PxAt are in BGRA order, so a red fill shows as 0, 0, 255, 255. The worker tests compare a
 * parallel picture with a serial one and count how often each part runs.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>

#include "framework/internal/raster/band.h"
#include "framework/internal/raster/raster.h"
#include "framework/internal/raster/raster_testutil.h"

namespace vesk::raster {
namespace {

using testing::FillOp;
using testing::Px;
using testing::PxAt;

scene::Scene SceneOf(int64_t w, int64_t h) {
  scene::Scene s;
  s.Width = w;
  s.Height = h;
  return s;
}

// Each want lists workers, bands, rows. The fills scene has an area of 100000 pixels, which earns
// one worker, but 500000 pixels of fill; 500000 / 131072 gives 3 workers on bands of 63 rows.
TEST(PlanBands, Table) {
  scene::Scene few = SceneOf(100, 1000);
  scene::Scene fills = SceneOf(100, 1000);
  // Five full-height fills of 100 x 1000: 500,000 px spanning every band.
  for (int i = 0; i < 5; i++) fills.Ops.push_back(FillOp({0, 0, 100, 1000}, {1, 2, 3, 255}));
  scene::Scene small = SceneOf(100, 1000);
  // These lie in rows 0 to 30, inside the first band of 63, so fillWork counts none of them.
  for (int i = 0; i < 5; i++) small.Ops.push_back(FillOp({0, 0, 100, 30}, {1, 2, 3, 255}));
  // Four ops are enough to pass the op count test in planBands, so this scene is turned down for
  // its work and not for its length.
  for (int i = 0; i < 4; i++) few.Ops.push_back(FillOp({0, 0, 10, 10}, {1, 2, 3, 255}));
  const IRect tall = IRect::Of(0, 0, 100, 1000);
  struct Case {
    const char* name;
    const scene::Scene* s;
    IRect area;
    bool hook;
    int64_t procs;
    bandPlan want;
  };
  const Case cases[] = {
      {"narrow area, one worker", &few, tall, false, 8, {1, 16, 64}},
      {"solid fills spread over bands", &fills, tall, false, 8, {3, 16, 63}},
      {"fills in one band do not count", &small, tall, false, 8, {1, 16, 64}},
      {"effect bands", &few, IRect::Of(0, 0, 1920, 1080), true, 8, {8, 68, 16}},
      {"one worker per 131072 px", &few, IRect::Of(0, 0, 1920, 1080), false, 8, {8, 17, 64}},
      {"single processor", &fills, tall, false, 1, {1, 16, 64}},
      {"area of 300000 px", &few, IRect::Of(0, 0, 600, 500), false, 8, {2, 8, 64}},
  };
  for (const Case& c : cases) {
    const bandPlan p = planBands(*c.s, c.area, 0, static_cast<int64_t>(c.s->Ops.size()), c.hook, c.procs);
    EXPECT_EQ(p.workers, c.want.workers) << c.name;
    EXPECT_EQ(p.bands, c.want.bands) << c.name;
    EXPECT_EQ(p.rows, c.want.rows) << c.name;
  }
}

// The clip halves the first fill: 50 x 1000 = 50000 pixels over 16 bands, above the 8 asked for.
// The fill after the pop has alpha 0 and adds nothing. A transform on the clip makes fillWork give
// up and return 0.
TEST(FillWork, ClipsAndTransforms) {
  scene::Scene s = SceneOf(100, 1000);
  scene::Op clip;
  clip.Kind = scene::kOpPushClip;
  clip.Rect = {0, 0, 50, 1000};
  s.Ops.push_back(clip);
  s.Ops.push_back(FillOp({0, 0, 100, 1000}, {1, 2, 3, 255}));
  scene::Op pop;
  pop.Kind = scene::kOpPopClip;
  s.Ops.push_back(pop);
  s.Ops.push_back(FillOp({0, 0, 100, 1000}, {1, 2, 3, 0}));  // Invisible: ignored.
  EXPECT_EQ(fillWork(s, IRect::Of(0, 0, 100, 1000), 4, 63, 8, 1 << 30), 50000);
  s.Ops[0].Transform = scene::Affine::Translation(1, 0);
  EXPECT_EQ(fillWork(s, IRect::Of(0, 0, 100, 1000), 4, 63, 8, 1 << 30), 0);
}

TEST(Renderer, DamageAndRedraw) {
  Renderer r;
  scene::Scene s = SceneOf(100, 100);
  s.Clear = {0, 0, 0, 255};
  s.Ops.push_back(FillOp({10, 10, 20, 20}, {255, 0, 0, 255}));
  // d views the renderer's own damage list, so after another Render it must be assigned again
  // before it is read.
  auto d = r.Render(s);
  ASSERT_EQ(d.size(), 1u);
  EXPECT_EQ(d[0], IRect::Of(0, 0, 100, 100));
  EXPECT_EQ(PxAt(r.image, 15, 15), (Px{0, 0, 255, 255}));
  EXPECT_EQ(PxAt(r.image, 50, 50), (Px{0, 0, 0, 255}));
  // Unchanged: nothing redrawn.
  EXPECT_TRUE(r.Render(s).empty());
  // A small change redraws a small rectangle.
  s.Ops[0].Color = {0, 255, 0, 255};
  d = r.Render(s);
  ASSERT_FALSE(d.empty());
  EXPECT_LT(d[0].Dx() * d[0].Dy(), 100 * 100 / 2);
  EXPECT_EQ(PxAt(r.image, 15, 15), (Px{0, 255, 0, 255}));
  // Invalidate: the next frame is whole.
  r.Invalidate();
  d = r.Render(s);
  ASSERT_EQ(d.size(), 1u);
  EXPECT_EQ(d[0], IRect::Of(0, 0, 100, 100));
  // A change covering half the frame redraws all of it.
  s.Ops.push_back(FillOp({0, 0, 100, 49}, {0, 0, 255, 255}));
  // The fill's bounds grow by 1 px to 50 rows: 5000 pixels doubled reach the 10000 of the frame.
  d = r.Render(s);
  ASSERT_EQ(d.size(), 1u);
  EXPECT_EQ(d[0], IRect::Of(0, 0, 100, 100));
  // A different size reallocates and redraws; a smaller frame keeps the memory.
  scene::Scene big = SceneOf(200, 150);
  d = r.Render(big);
  ASSERT_EQ(d.size(), 1u);
  EXPECT_EQ(d[0], IRect::Of(0, 0, 200, 150));
  EXPECT_EQ(r.image.W, 200);
  uint8_t* mem = r.image.Pix;
  scene::Scene smaller = SceneOf(50, 50);
  // 50 x 50 needs 10000 bytes and the block from 200 x 150 holds at least 120000, so the address
  // stays while the stride shrinks to 4 * 50.
  r.Render(smaller);
  EXPECT_EQ(r.image.Pix, mem);
  EXPECT_EQ(r.image.Stride, 200);
  r.Release();
  EXPECT_EQ(r.image.Pix, nullptr);
  d = r.Render(s);
  ASSERT_EQ(d.size(), 1u);
  EXPECT_EQ(PxAt(r.image, 15, 15), (Px{255, 0, 0, 255}));  // The later blue fill.
  EXPECT_EQ(PxAt(r.image, 15, 60), (Px{0, 0, 0, 255}));
}

// Damage of exactly half the frame redraws all of it; just under half does not.
TEST(Renderer, HalfFrameDamageThreshold) {
  struct Case {
    float h;  // Height of the changed fill; its bounds grow by 1 px each side.
    bool whole;
  };
  // With height 48 the bounds are 100 x 50 and 5000 * 2 reaches 10000; with 47 they are 100 x 49
  // and 9800 falls short.
  const Case cases[] = {{48, true}, {47, false}};
  for (const Case& c : cases) {
    Renderer r;
    scene::Scene s = SceneOf(100, 100);
    s.Ops.push_back(FillOp({1, 1, 98, c.h}, {255, 0, 0, 255}));
    r.Render(s);
    s.Ops[0].Color = {0, 255, 0, 255};
    const auto d = r.Render(s);
    ASSERT_EQ(d.size(), 1u) << c.h;
    EXPECT_EQ(d[0] == IRect::Of(0, 0, 100, 100), c.whole) << c.h;
  }
}

TEST(Image, RGBAAndResize) {
  Image img;
  img.Resize(2, 1);
  const uint8_t bgra[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  std::copy(bgra, bgra + 8, img.Pix);
  EXPECT_EQ(img.RGBA(), (std::vector<uint8_t>{3, 2, 1, 4, 7, 6, 5, 8}));
  img.Resize(1, 1);  // Capacity suffices: contents stay.
  EXPECT_EQ(img.Pix[0], 1);
  EXPECT_EQ(img.Stride, 4);
}

TEST(Pixels, MappedAndEmpty) {
  auto p = allocPixels(1 << 20);
  ASSERT_NE(p->b, nullptr);
  EXPECT_TRUE(p->mapped);
  EXPECT_EQ(p->b[12345], 0);
  p->b[(1 << 20) - 1] = 7;
  p->free();
  EXPECT_EQ(p->b, nullptr);
  p->free();  // A second free is harmless.
  auto e = allocPixels(0);
  EXPECT_EQ(e->b, nullptr);
  EXPECT_FALSE(e->mapped);
}

TEST(ClipStack, NonInvertibleHidesUntilPop) {
  scene::Scene s = SceneOf(20, 10);
  scene::Op push;
  push.Kind = scene::kOpPushClip;
  push.Rect = {0, 0, 20, 10};
  // A zero x scale flattens the clip to no width and has no inverse; the red fill inside it must
  // vanish while the green one after the pop shows.
  push.Transform = scene::Affine::Scale(0, 1);
  push.Transform.Set = true;
  scene::Op pop;
  pop.Kind = scene::kOpPopClip;
  s.Ops = {push, FillOp({0, 0, 10, 10}, {255, 0, 0, 255}), pop, pop,  // The extra pop is ignored.
           FillOp({10, 0, 10, 10}, {0, 255, 0, 255})};
  Image img;
  img.Resize(20, 10);
  Render(img, s);
  EXPECT_EQ(PxAt(img, 5, 5), (Px{0, 0, 0, 0}));
  EXPECT_EQ(PxAt(img, 15, 5), (Px{0, 255, 0, 255}));
}

// The clip runs from 10.5 to 30.5: columns 10 and 30 are half covered and 11 to 29 fully, which
// makes the solid span [11, 30). Half of 255 rounds to 128.
TEST(ClipStack, RectangleEdges) {
  testing::Band b(40, 4);
  scene::Op push;
  push.Kind = scene::kOpPushClip;
  push.Rect = {10.5f, 0, 20, 4};
  b.r.pushClip(push);
  const auto sp = b.r.clipSolid(1);
  EXPECT_EQ(sp.first, 11);
  EXPECT_EQ(sp.second, 30);
  EXPECT_FLOAT_EQ(b.r.clipCoverage(10, 1), 0.5f);
  EXPECT_FLOAT_EQ(b.r.clipCoverage(30, 1), 0.5f);
  EXPECT_FLOAT_EQ(b.r.clipCoverage(9, 1), 0);
  b.r.fill(FillOp({0, 0, 40, 4}, {255, 255, 255, 255}));
  EXPECT_EQ(b.at(10, 1)[3], 128);
  EXPECT_EQ(b.at(20, 1)[3], 255);
  EXPECT_EQ(b.at(31, 1)[3], 0);
  // A continuous-corner clip caches its spans and gives the same answers.
  scene::Op round;
  round.Kind = scene::kOpPushClip;
  round.Rect = {0, 0, 40, 4};
  round.Radii = {2, 2, 2, 2};
  round.Continuous = true;
  b.r.pushClip(round);
  const auto first = b.r.clipSolid(0);
  // Asked twice so that the second answer comes from the cached span.
  EXPECT_EQ(b.r.clipSolid(0), first);
  b.r.popClip();
  b.r.popClip();
  EXPECT_EQ(b.r.clipSolid(1), (std::pair<int64_t, int64_t>{0, 40}));
}

// A large frame drawn by the worker team equals the same frame drawn by one
// thread, and the pool never grows beyond 7 threads.
TEST(WorkerTeam, ParallelBandsMatchSerial) {
  scene::Scene s = SceneOf(1200, 900);
  s.Clear = {10, 20, 30, 255};
  for (int i = 0; i < 200; i++) {
    // Fractional sizes, partial alpha and mixed corner shapes make soft edges cross band borders,
    // where a split could change the rounding.
    scene::Op op = FillOp({float(i * 5 % 1100), float(i * 7 % 800), 90.5f, 60.25f},
                          {uint8_t(i), uint8_t(255 - i), 128, uint8_t(100 + i % 150)});
    op.Radii = {float(i % 20), 4, 8, 0};
    op.Continuous = i % 3 == 0;
    s.Ops.push_back(op);
  }
  Image par, ser;
  par.Resize(1200, 900);
  ser.Resize(1200, 900);
  scene::Differ diff;
  diff.Reach = 1;
  diff.Diff(s);
  drawer dp, ds;
  dp.procs = 8;
  ds.procs = 1;
  dp.draw(par, s, IRect::Of(0, 0, 1200, 900), diff.Bounds());
  ds.draw(ser, s, IRect::Of(0, 0, 1200, 900), diff.Bounds());
  EXPECT_EQ(ds.lastPlan.workers, 1);
  // 1080000 / 131072 is 8, which meets the cap of 8; the 15 bands of 64 rows are enough for that
  // many.
  EXPECT_EQ(dp.lastPlan.workers, 8);
  EXPECT_EQ(std::memcmp(par.Pix, ser.Pix, static_cast<size_t>(par.Len())), 0);
  EXPECT_LE(internal::PoolThreads(), 7);
}

// Four threads run teams at the same time. Failures are added up in bad and checked after the
// joins, so no expectation runs off the test thread. Each of the 100 parts must be hit once, and
// member numbers must stay in 0 to 7.
TEST(WorkerTeam, EveryPartOnceFromManyCallers) {
  std::vector<std::thread> callers;
  std::atomic<int> bad{0};
  for (int c = 0; c < 4; c++) {
    callers.emplace_back([&bad] {
      for (int round = 0; round < 20; round++) {
        team t;
        std::vector<std::atomic<int>> hits(100);
        std::mutex mu;
        std::set<int64_t> members;
        t.do_ = [&](int64_t m, int64_t p) {
          hits[static_cast<size_t>(p)]++;
          std::lock_guard lock(mu);
          members.insert(m);
        };
        t.run(8, 100);
        for (auto& h : hits) bad += h.load() != 1;
        for (int64_t m : members) bad += m < 0 || m >= 8;
      }
    });
  }
  for (auto& t : callers) t.join();
  EXPECT_EQ(bad.load(), 0);
  EXPECT_LE(internal::PoolThreads(), 7);
}

// A team run from inside a pool thread does its work itself instead of waiting
// on the pool.
TEST(WorkerTeam, NestedRunFromPoolThread) {
  team outer;
  std::atomic<int> inner_parts{0};
  outer.do_ = [&](int64_t, int64_t) {
    team inner;
    inner.do_ = [&](int64_t, int64_t) { inner_parts++; };
    inner.run(8, 10);
  };
  outer.run(8, 16);
  // 16 outer parts times 10 inner ones.
  EXPECT_EQ(inner_parts.load(), 160);
}

// Dropped pixels are restored on the drawing thread, once, before the bands.
TEST(Drawer, RestoresDroppedPixelsBeforeBands) {
  auto img = testing::SolidImage(4, 4, {255, 0, 0, 255});
  const std::vector<uint8_t> saved = img->Pix;
  img->Pix.clear();
  std::atomic<int> calls{0};
  std::thread::id who;
  img->Restore = [&] {
    calls++;
    who = std::this_thread::get_id();
    return saved;
  };
  // A million pixels can earn 7 workers, so many bands need the restored image, and a restore per
  // band would raise the count above 1.
  scene::Scene s = SceneOf(1000, 1000);
  scene::Op op;
  op.Kind = scene::kOpImage;
  op.Image = img;
  op.Rect = {0, 0, 1000, 1000};
  op.Src = {0, 0, 4, 4};
  s.Ops.push_back(op);
  Renderer r;
  r.Render(s);
  EXPECT_EQ(calls.load(), 1);
  EXPECT_EQ(who, std::this_thread::get_id());
  EXPECT_EQ(PxAt(r.image, 500, 500), (Px{0, 0, 255, 255}));
}

TEST(Layer, DrawsOverWithoutClearing) {
  Image img;
  img.Resize(10, 10);
  std::fill(img.Pix, img.Pix + img.Len(), 200);
  scene::Scene s = SceneOf(10, 10);
  s.Clear = {0, 0, 0, 255};
  s.Ops.push_back(FillOp({0, 0, 5, 10}, {255, 0, 0, 255}));
  Layer l;
  // The area ends at column 8. Pixel (6, 2) lies inside it but outside the fill, so keeping 200
  // shows that the clear colour was not applied.
  l.Over(img, s, {0, 0}, {8, 10});
  EXPECT_EQ(PxAt(img, 2, 2), (Px{0, 0, 255, 255}));
  EXPECT_EQ(PxAt(img, 6, 2), (Px{200, 200, 200, 200}));
}

TEST(Canvas, DrawnBeforeTheSceneShowsIt) {
  auto canvas = std::make_shared<scene::Image>();
  canvas->W = 4;
  canvas->H = 4;
  canvas->Scene = std::make_shared<scene::Scene>();
  canvas->Scene->Ops.push_back(FillOp({0, 0, 4, 4}, {0, 0, 255, 255}));
  scene::Scene s = SceneOf(8, 8);
  scene::Op op;
  op.Kind = scene::kOpImage;
  op.Image = canvas;
  op.Rect = {0, 0, 4, 4};
  op.Src = {0, 0, 4, 4};
  s.Ops.push_back(op);
  s.Canvases.push_back(canvas);
  Renderer r;
  r.Render(s);
  EXPECT_EQ(canvas->PixVersion, canvas->Version());
  ASSERT_EQ(canvas->Pix.size(), 64u);
  EXPECT_EQ(canvas->Pix[2], 255);  // RGBA order in the canvas image.
  // The canvas stores blue as its third byte while the frame stores it first, so the swap between
  // the two orders is tested both ways.
  EXPECT_EQ(PxAt(r.image, 1, 1), (Px{255, 0, 0, 255}));
}

}  // namespace
}  // namespace vesk::raster
