#include "framework/internal/gpu/damage.h"

#include <gtest/gtest.h>

#include <limits>

#include "framework/internal/gpu/gpu_testutil.h"

namespace vesk::gpu {
namespace {

using scene::IRect;
using testing::Fill;
using testing::NewScene;

IRect R(int64_t x0, int64_t y0, int64_t x1, int64_t y1) { return IRect::Of(x0, y0, x1, y1); }

std::vector<IRect> Added(std::vector<IRect> in) {
  std::vector<IRect> list;
  for (const IRect& r : in) addRect(list, r);
  return list;
}

TEST(DamageAddRect, MergesAndKeepsOrder) {
  struct Case {
    const char* name;
    std::vector<IRect> in, want;
  };
  const Case kCases[] = {
      {"gap of 7 merges", {R(0, 0, 10, 10), R(17, 0, 27, 10)}, {R(0, 0, 27, 10)}},
      {"gap of 8 stays apart", {R(0, 0, 10, 10), R(18, 0, 28, 10)}, {R(0, 0, 10, 10), R(18, 0, 28, 10)}},
      {"empty and inverted are dropped", {R(5, 5, 5, 9), R(9, 9, 1, 1)}, {}},
      {"lone one goes last", {R(0, 0, 10, 10), R(100, 0, 110, 10), R(300, 300, 310, 310)},
       {R(0, 0, 10, 10), R(100, 0, 110, 10), R(300, 300, 310, 310)}},
      // The merge result moves to the end; the scan restarts so the bridge
      // swallows both neighbours.
      {"bridge takes both", {R(0, 0, 10, 10), R(50, 0, 60, 10), R(200, 0, 210, 10), R(12, 0, 48, 10)},
       {R(200, 0, 210, 10), R(0, 0, 60, 10)}},
  };
  for (const Case& c : kCases) EXPECT_EQ(Added(c.in), c.want) << c.name;
}

TEST(DamageAddRect, NinthMergesLeastWastefulPairFirstOnTie) {
  // Eight squares 100 apart on a row and a ninth far below. Neighbours on the
  // row all waste the same, so the first pair (0, 1) must win the tie.
  std::vector<IRect> in;
  for (int i = 0; i < 8; i++) in.push_back(R(i * 100, 0, i * 100 + 10, 10));
  in.push_back(R(0, 5000, 10, 5010));
  const std::vector<IRect> got = Added(in);
  ASSERT_EQ(got.size(), 8u);
  EXPECT_EQ(got.back(), R(0, 0, 110, 10));
  EXPECT_EQ(got[0], R(200, 0, 210, 10));
  EXPECT_EQ(got[6], R(0, 5000, 10, 5010));

  // A strictly cheaper pair later in the scan wins over earlier ones.
  in.back() = R(705, 20, 715, 30);  // Close under square 7, far from the rest.
  const std::vector<IRect> got2 = Added(in);
  ASSERT_EQ(got2.size(), 8u);
  EXPECT_EQ(got2.back(), R(700, 0, 715, 30));
}

TEST(DamageAddRect, ManyRectanglesStayWithinEight) {
  std::vector<IRect> in;
  for (int i = 0; i < 100; i++) in.push_back(R((i * 37) % 1000, (i * 91) % 1000, (i * 37) % 1000 + 3, (i * 91) % 1000 + 3));
  const std::vector<IRect> got = Added(in);
  EXPECT_LE(got.size(), 8u);
  for (const IRect& r : in) {
    bool inside = false;
    for (const IRect& g : got) inside = inside || g.Contains(r);
    EXPECT_TRUE(inside);
  }
}

TEST(DamageSet, FramesAndHalves) {
  struct Case {
    const char* name;
    std::vector<IRect> damage;
    int64_t w, h;
    bool want;
    std::vector<Scissor> rects;
  };
  const int64_t big = std::numeric_limits<int64_t>::max() / 2;
  const Case kCases[] = {
      {"outside the frame", {R(200, 200, 300, 300)}, 100, 100, true, {}},
      {"exactly half redraws all", {R(0, 0, 50, 100)}, 100, 100, false, {{0, 0, 50, 100}}},
      {"one pixel less is partial", {R(0, 0, 49, 100), R(90, 1, 91, 100)}, 100, 100, true,
       {{0, 0, 49, 100}, {90, 1, 91, 100}}},
      {"one row less is partial", {R(0, 0, 50, 99)}, 100, 100, true, {{0, 0, 50, 99}}},
      {"merged neighbours count as one", {R(0, 0, 30, 100), R(35, 0, 50, 100)}, 100, 100, false,
       {{0, 0, 50, 100}}},
      {"cut to the frame", {R(-50, -50, 10, 10)}, 100, 100, true, {{0, 0, 10, 10}}},
      {"huge rectangle", {R(-big, -big, big, big)}, 100, 100, false, {{0, 0, 100, 100}}},
      {"frame of size 0", {R(0, 0, 10, 10)}, 0, 0, false, {}},
      // Negative sizes order the frame's corners: (-100, -100) to (0, 0).
      {"negative frame", {R(-10, -10, -5, -5)}, -100, -100, true, {{-10, -10, -5, -5}}},
      {"huge frame", {R(0, 0, 10, 10)}, big, big, true, {{0, 0, 10, 10}}},
  };
  for (const Case& c : kCases) {
    Part p;
    EXPECT_EQ(p.Set(c.damage, c.w, c.h), c.want) << c.name;
    EXPECT_EQ(p.Rects, c.rects) << c.name;
  }
}

TEST(DamageSet, GrowsUntilNothingNew) {
  // A chain of backdrop areas: damage touching one grows to it, and the grown
  // rectangle touches the next, and so on.
  const std::vector<IRect> areas = {R(0, 0, 100, 20), R(90, 0, 300, 20), R(290, 0, 600, 20)};
  int calls = 0;
  Part::GrowFn grow = [&](std::vector<IRect> in) {
    calls++;
    std::vector<IRect> out = in;
    for (const IRect& r : in) {
      for (const IRect& a : areas) {
        if (r.Overlaps(a)) out.push_back(a);
      }
    }
    return out;
  };
  Part p;
  const std::vector<IRect> damage = {R(5, 5, 10, 10)};
  EXPECT_TRUE(p.Set(damage, 1000, 1000, grow));
  EXPECT_EQ(p.Rects, (std::vector<Scissor>{{0, 0, 600, 20}}));
  EXPECT_EQ(calls, 4);  // Three passes widen, the fourth finds nothing new.

  // A grow function that keeps adding new pixels outside the frame does not
  // keep the loop going: everything is cut to the frame first.
  Part::GrowFn outward = [](std::vector<IRect> in) {
    for (IRect& r : in) r = R(r.Min.X - 1000, r.Min.Y, r.Max.X, r.Max.Y);
    return in;
  };
  EXPECT_TRUE(p.Set(damage, 1000, 1000, outward));
  EXPECT_EQ(p.Rects, (std::vector<Scissor>{{0, 5, 10, 10}}));
}

TEST(DamagePart, BoundsAndString) {
  Part p;
  EXPECT_EQ(p.Bounds(), Scissor{});
  p.Rects = {{10, 20, 110, 70}};
  EXPECT_EQ(p.String(), "100\u00d750 at 10,20");
  p.Rects.push_back({200, 200, 210, 210});
  EXPECT_EQ(p.Bounds(), (Scissor{10, 20, 210, 210}));
  EXPECT_EQ(p.String(), "2 rectangles of 5100 pixels in 200\u00d7190 at 10,20");
}

// A builder whose last build has the given OpStart and batch runs, without
// building: the key and bounds walks read only those.
Builder Built(std::vector<int32_t> op_start, std::vector<std::pair<int64_t, int64_t>> runs) {
  Builder b;
  b.OpStart = std::move(op_start);
  for (auto [start, count] : runs) {
    Batch& bt = b.Batches.emplace_back();
    bt.Start = start;
    bt.Count = count;
  }
  return b;
}

uint64_t Step(uint64_t h, uint64_t k) { return (h ^ k) * 1099511628211ull; }

TEST(DamagePipelines, KeysFollowBatchesInOrder) {
  // Op 0: instances 0-1, op 1: none, op 2: instances 2-4 split over two
  // batches, op 3: instance 5.
  const Builder b = Built({0, 2, 2, 5, 6}, {{0, 3}, {3, 2}, {5, 1}});
  const uint64_t k0 = 0xffffffffffffff01ull, k1 = 0x77, k2 = 0x1234;
  std::array<uint64_t, 3> ks{k0, k1, k2};
  auto key = [&](int64_t i) { return ks[static_cast<size_t>(i)]; };
  scene::Differ d;
  Pipelines p;
  p.Damage(b, key, d, {}, false);
  // The multiplication wraps in 64 bits.
  EXPECT_EQ(p.keys, (std::vector<uint64_t>{Step(0, k0), 0, Step(Step(0, k0), k1), Step(0, k2)}));
  // Batch order matters: swapped keys give another hash for op 2.
  std::swap(ks[0], ks[1]);
  p.Damage(b, key, d, {}, false);
  EXPECT_NE(p.keys[2], Step(Step(0, k0), k1));
}

TEST(DamagePipelines, ChangedKeysAddTheirOpBounds) {
  scene::Scene s = NewScene(200, 200);
  s.Ops = {Fill({0, 0, 10, 10}), Fill({50, 50, 10, 10}), Fill({100, 100, 10, 10})};
  scene::Differ d;
  d.Diff(s);
  d.Remember(s);
  d.Diff(s);  // Unchanged frame: op k stands at k before.
  const Builder b = Built({0, 1, 2, 3}, {{0, 1}, {1, 1}, {2, 1}});
  std::array<uint64_t, 3> ks{1, 2, 3};
  auto key = [&](int64_t i) { return ks[static_cast<size_t>(i)]; };
  Pipelines p;
  p.Damage(b, key, d, {}, true);
  p.Swap();
  ks[1] = 9;  // Op 1 moves to another pipeline.
  const std::vector<IRect> bounds(d.Bounds().begin(), d.Bounds().end());
  const IRect seed = R(1, 1, 2, 2);
  EXPECT_EQ(p.Damage(b, key, d, {seed}, true), (std::vector<IRect>{seed, bounds[1]}));
  // Without the add flag the keys are made but nothing is added.
  EXPECT_EQ(p.Damage(b, key, d, {seed}, false), (std::vector<IRect>{seed}));
}

TEST(DamagePipelines, NewOpsAddNothing) {
  scene::Scene s = NewScene(200, 200);
  s.Ops = {Fill({0, 0, 10, 10})};
  scene::Differ d;
  d.Diff(s);
  d.Remember(s);
  s.Ops.insert(s.Ops.begin(), Fill({100, 0, 10, 10}, {1, 2, 3, 255}));
  d.Diff(s);
  Pipelines p;
  p.last = {5};  // The old op 0 had a key nothing now matches.
  const Builder b = Built({0, 1, 2}, {{0, 2}});
  auto key = [](int64_t) { return uint64_t{7}; };
  const std::vector<IRect> got = p.Damage(b, key, d, {}, true);
  for (const IRect& r : got) {
    // Only an op with a counterpart may add its bounds.
    bool counterpart = false;
    for (int64_t k = 0; k < 2; k++) counterpart = counterpart || (d.Previous(k) >= 0 && d.Bounds()[k] == r);
    EXPECT_TRUE(counterpart);
  }
}

TEST(DamageBoundBatches, UnionsOfOpsWithInstances) {
  const std::vector<IRect> bounds = {R(0, 0, 10, 10), R(500, 500, 600, 600), R(20, 0, 30, 10),
                                     R(40, 40, 50, 50)};
  Builder b = Built({0, 2, 2, 5, 6}, {{0, 3}, {3, 2}, {5, 1}});
  b.BoundBatches(bounds);
  // Op 1 has no instances, so its bounds never count.
  EXPECT_EQ(b.batchBounds,
            (std::vector<Scissor>{{0, 0, 30, 10}, {20, 0, 30, 10}, {40, 40, 50, 50}}));
  const std::vector<IRect> short_list(bounds.begin(), bounds.begin() + 3);
  b.BoundBatches(short_list);
  EXPECT_TRUE(b.batchBounds.empty());
  Builder none;
  none.BoundBatches({});
  EXPECT_TRUE(none.batchBounds.empty());
}

TEST(DamageBoundBatches, BuildEmptiesThem) {
  scene::Scene s = NewScene(100, 100);
  s.Ops = {Fill({0, 0, 10, 10})};
  Builder b;
  b.Build(s, {});
  b.BoundBatches(std::vector<IRect>{R(0, 0, 10, 10)});
  EXPECT_EQ(b.batchBounds.size(), 1u);
  b.Build(s, {});
  EXPECT_TRUE(b.batchBounds.empty());
}

}  // namespace
}  // namespace vesk::gpu
