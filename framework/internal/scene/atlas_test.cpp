#include "framework/internal/scene/atlas.h"

#include <vector>

#include <gtest/gtest.h>

namespace vesk::scene {
namespace {

TEST(Atlas, ShelfPacking) {
  Atlas a(1, 1024, 1024);
  struct Step {
    int64_t w, h;
    int64_t x, y;  // Expected place.
  };
  // 10 x 10 opens a shelf of 12 rows (q = 4); heights 9 to 13 share it; a
  // 10 x 3 (allowed heights 4 to 7) opens a shelf of 4; 100 x 100 one of 108.
  const Step kSteps[] = {
      {10, 10, 0, 0}, {10, 10, 11, 0}, {10, 9, 22, 0}, {10, 8, 33, 0},
      {10, 3, 0, 12}, {100, 100, 0, 16}, {5, 3, 11, 12}, {1, 90, 101, 16},
  };
  for (const Step& s : kSteps) {
    const AllocResult r = a.alloc(false, s.w, s.h);
    ASSERT_TRUE(r.ok) << s.w << "x" << s.h;
    EXPECT_EQ(r.x, s.x) << s.w << "x" << s.h;
    EXPECT_EQ(r.y, s.y) << s.w << "x" << s.h;
  }
  // The 108-row shelf ends at 16 + 108: the next new shelf starts there.
  EXPECT_EQ(a.alloc(false, 10, 30).y, 124);
}

TEST(Atlas, AllocLimits) {
  Atlas a(1, 64, 64);
  struct Case {
    int64_t w, h;
    bool ok;
  };
  const Case kCases[] = {{63, 10, true}, {64, 10, false}, {10, 64, false}, {-1, 4, false}, {4, -3, false}};
  for (const Case& c : kCases) EXPECT_EQ(a.alloc(false, c.w, c.h).ok, c.ok) << c.w << "x" << c.h;
  // A full row of shelves leaves no band for more.
  Atlas b(1, 16, 16);
  EXPECT_TRUE(b.alloc(false, 3, 14).ok);
  EXPECT_FALSE(b.alloc(false, 3, 2).ok) << "a shelf of 16 rows took the whole band";
}

TEST(Atlas, TransientShelvesFromTheBottom) {
  Atlas a(1, 64, 64);
  const AllocResult t = a.alloc(true, 10, 10);
  ASSERT_TRUE(t.ok);
  EXPECT_EQ(t.y, 64 - 12);
  const AllocResult p = a.alloc(false, 10, 10);
  EXPECT_EQ(p.y, 0);
  // Dropping transient shelves frees their rows again.
  a.DropTransient();
  EXPECT_EQ(a.alloc(true, 10, 10).y, 64 - 12);
}

TEST(Atlas, PutClearsGapsAndLogs) {
  Atlas a(1, 8, 8);
  std::vector<uint8_t> ones(64, 1);
  ASSERT_TRUE(a.Put(0, 0, 8, 8, ones, 8));
  std::vector<uint8_t> nines(9, 9);
  ASSERT_TRUE(a.Put(2, 2, 3, 3, nines, 3));
  const auto& pix = a.Pix();
  EXPECT_EQ(pix[2 * 8 + 2], 9);
  EXPECT_EQ(pix[2 * 8 + 5], 0) << "gap column after the image";
  EXPECT_EQ(pix[5 * 8 + 2], 0) << "gap row below the image";
  EXPECT_EQ(pix[5 * 8 + 5], 0) << "gap corner";
  EXPECT_EQ(pix[5 * 8 + 6], 1);
  EXPECT_EQ(pix[2 * 8 + 6], 1);
  const AtlasChanges c = a.Changes(a.Gen(), a.Version() - 1);
  ASSERT_EQ(c.rects.size(), 1u);
  EXPECT_EQ(c.rects[0], IRect::Of(2, 2, 6, 6));

  // At the right and bottom edges nothing is cleared and the log stays inside.
  ASSERT_TRUE(a.Put(5, 5, 3, 3, nines, 3));
  EXPECT_EQ(a.Changes(a.Gen(), a.Version() - 1).rects[0], IRect::Of(5, 5, 8, 8));
  EXPECT_EQ(pix[4 * 8 + 6], 1) << "the row above is untouched";
}

TEST(Atlas, PutRefusesWhatDoesNotFit) {
  Atlas a(4, 16, 16);
  std::vector<uint8_t> px(4 * 4 * 4, 7);
  struct Case {
    const char* name;
    int64_t x, y, w, h, stride;
    size_t len;
    bool ok;
  };
  const Case kCases[] = {
      {"fits", 0, 0, 4, 4, 16, px.size(), true},
      {"past the right edge", 13, 0, 4, 4, 16, px.size(), false},
      {"past the bottom edge", 0, 13, 4, 4, 16, px.size(), false},
      {"negative x", -1, 0, 4, 4, 16, px.size(), false},
      {"source too short", 0, 0, 4, 4, 16, px.size() - 1, false},
      {"stride shorter than a row", 0, 0, 4, 4, 15, px.size(), false},
      {"last row may be short of stride", 0, 0, 3, 4, 16, 3 * 16 + 12, true},
  };
  for (const Case& c : kCases) {
    const uint64_t v = a.Version();
    EXPECT_EQ(a.Put(c.x, c.y, c.w, c.h, std::span<const uint8_t>(px.data(), c.len), c.stride), c.ok) << c.name;
    EXPECT_EQ(a.Version(), c.ok ? v + 1 : v) << c.name;
  }
}

TEST(Atlas, Changes) {
  Atlas a(1, 256, 256);
  const uint64_t gen = a.Gen(), v0 = a.Version();
  EXPECT_TRUE(a.Changes(gen, v0).rects.empty());
  EXPECT_FALSE(a.Changes(gen, v0).all);
  EXPECT_TRUE(a.Changes(gen + 5, v0).all) << "other generation";
  std::vector<uint8_t> px(4, 1);
  for (int i = 0; i < 3; i++) a.Put(i * 10, 0, 2, 2, px, 2);
  AtlasChanges c = a.Changes(gen, v0);
  EXPECT_FALSE(c.all);
  ASSERT_EQ(c.rects.size(), 3u);
  // More than 32 rectangles come back as their union.
  for (int i = 0; i < 40; i++) a.Put(i * 5, 100, 2, 2, px, 2);
  c = a.Changes(gen, v0);
  ASSERT_EQ(c.rects.size(), 1u);
  EXPECT_EQ(c.rects[0], IRect::Of(0, 0, 198, 103));
  // After 600 puts the oldest were dropped from the log: everything.
  Atlas b(1, 256, 256);
  const uint64_t bv = b.Version();
  for (int i = 0; i < 600; i++) b.Put(i % 200, 0, 1, 1, px, 1);
  EXPECT_TRUE(b.Changes(b.Gen(), bv).all);
  EXPECT_FALSE(b.Changes(b.Gen(), b.Version() - 10).all);
  EXPECT_EQ(b.Changes(b.Gen(), b.Version() - 10).rects.size(), 10u);
}

TEST(Atlas, Grow) {
  Atlas a(1, 4096, 2048);
  ASSERT_TRUE(a.alloc(false, 10, 10).ok);
  std::vector<uint8_t> px(100, 5);
  ASSERT_TRUE(a.Put(0, 0, 10, 10, px, 10));
  ASSERT_TRUE(a.alloc(true, 10, 10).ok);
  const uint64_t gen = a.Gen();
  ASSERT_TRUE(a.Grow());
  EXPECT_EQ(a.W(), 4096);
  EXPECT_EQ(a.H(), 4096);
  EXPECT_EQ(a.Gen(), gen + 1);
  EXPECT_EQ(a.Pix()[9 * 4096 + 9], 5) << "persistent rows keep their place";
  EXPECT_TRUE(a.Changes(gen, 0).all);
  EXPECT_FALSE(a.Grow());
  // Transient shelves are gone: a new one starts at the new bottom edge.
  EXPECT_EQ(a.alloc(true, 10, 10).y, 4096 - 12);

  Atlas s(4, 8, 4);
  std::vector<uint8_t> q(4 * 3 * 2, 9);
  ASSERT_TRUE(s.alloc(false, 3, 2).ok);
  ASSERT_TRUE(s.Put(5, 0, 3, 2, q, 12));
  ASSERT_TRUE(s.Grow());
  EXPECT_EQ(s.W(), 16);
  EXPECT_EQ(s.Pix()[(1 * 16 + 7) * 4], 9) << "rows are copied with the new stride";
  EXPECT_EQ(s.Pix()[(1 * 16 + 8) * 4], 0);
  // An existing shelf gains the added width.
  EXPECT_EQ(s.alloc(false, 10, 2).y, 0);
}

TEST(Atlas, Repack) {
  Atlas a(1, 32, 32);
  std::vector<uint8_t> px(64);
  for (size_t i = 0; i < px.size(); i++) px[i] = static_cast<uint8_t>(i + 1);
  // Two blocks in use, placed badly.
  ASSERT_TRUE(a.Put(20, 20, 4, 4, px, 4));
  ASSERT_TRUE(a.Put(0, 10, 8, 2, px, 8));
  const IRect in[] = {IRect::Of(0, 10, 8, 12), IRect::Of(20, 20, 24, 24)};
  const uint64_t gen = a.Gen();
  const RepackResult r = a.Repack(in);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(a.Gen(), gen + 1);
  // The taller block goes first.
  EXPECT_EQ(r.corners[1], (IPoint{0, 0}));
  EXPECT_EQ(r.corners[0], (IPoint{0, 8}));
  EXPECT_EQ(a.Pix()[0], 1);
  EXPECT_EQ(a.Pix()[3 * 32 + 3], 16);
  EXPECT_EQ(a.Pix()[8 * 32 + 7], 8);
  EXPECT_EQ(a.Pix()[20 * 32 + 20], 0) << "old places are cleared";

  // Blocks that no longer fit leave everything as it was.
  const std::vector<uint8_t> before = a.Pix();
  const uint64_t g2 = a.Gen();
  const IRect big[] = {IRect::Of(0, 0, 20, 20), IRect::Of(0, 0, 20, 20)};
  EXPECT_FALSE(a.Repack(big).ok);
  EXPECT_EQ(a.Pix(), before);
  EXPECT_EQ(a.Gen(), g2);
  const IRect outside[] = {IRect::Of(30, 30, 40, 40)};
  EXPECT_FALSE(a.Repack(outside).ok);
}

TEST(Atlas, Reset) {
  Atlas a(1, 16, 16);
  std::vector<uint8_t> px(4, 3);
  a.alloc(false, 2, 2);
  a.Put(0, 0, 2, 2, px, 2);
  const uint64_t gen = a.Gen();
  a.Reset();
  EXPECT_EQ(a.Gen(), gen + 1);
  EXPECT_EQ(a.Pix()[0], 0);
  EXPECT_EQ(a.alloc(false, 2, 2).x, 0);
}

// Clearing touches only the rows that were written, so every way of writing
// must widen them: pixels left anywhere after a repack, a reset or a grow
// would show through neighbouring slots.
TEST(Atlas, ClearsEverythingWritten) {
  auto zeroOutside = [](const Atlas& a, std::initializer_list<IRect> keep) {
    for (int64_t y = 0; y < a.H(); y++) {
      for (int64_t x = 0; x < a.W(); x++) {
        bool in = false;
        for (const IRect& r : keep) in |= x >= r.Min.X && x < r.Max.X && y >= r.Min.Y && y < r.Max.Y;
        if (!in && a.Pix()[static_cast<size_t>((y * a.W() + x) * a.BPP())] != 0) return false;
      }
    }
    return true;
  };
  std::vector<uint8_t> px(64, 7);
  {
    // A dropped transient image at the bottom, a persistent one at the top.
    Atlas a(1, 32, 32);
    ASSERT_TRUE(a.Put(0, 28, 4, 3, px, 4));
    a.DropTransient();
    ASSERT_TRUE(a.Put(0, 0, 4, 4, px, 4));
    const IRect in[] = {IRect::Of(0, 0, 4, 4)};
    ASSERT_TRUE(a.Repack(in).ok);
    EXPECT_TRUE(zeroOutside(a, {IRect::Of(0, 0, 4, 4)}));
    // What the repack placed is cleared by the next one.
    const IRect none[] = {IRect::Of(0, 0, 0, 0)};
    ASSERT_TRUE(a.Repack(std::span<const IRect>(none, 0)).ok);
    EXPECT_TRUE(zeroOutside(a, {}));
  }
  {
    // Reset after writes at both ends.
    Atlas a(4, 16, 16);
    ASSERT_TRUE(a.Put(2, 14, 2, 1, px, 8));
    ASSERT_TRUE(a.Put(3, 1, 2, 2, px, 8));
    a.Reset();
    EXPECT_TRUE(zeroOutside(a, {}));
  }
  {
    // Rows copied by a grow are cleared by a later repack.
    Atlas a(1, 8, 8);
    ASSERT_TRUE(a.alloc(false, 3, 3).ok);
    ASSERT_TRUE(a.Put(0, 0, 3, 3, px, 3));
    ASSERT_TRUE(a.Grow(2));
    EXPECT_EQ(a.W(), 32);
    EXPECT_EQ(a.Pix()[2 * 32 + 2], 7);
    ASSERT_TRUE(a.Repack(std::span<const IRect>()).ok);
    EXPECT_TRUE(zeroOutside(a, {}));
  }
}

TEST(Atlas, GrowInOneStepMatchesGrowingTwice) {
  std::vector<uint8_t> px(12, 4);
  Atlas once(1, 512, 256), twice(1, 512, 256);
  for (Atlas* a : {&once, &twice}) {
    ASSERT_TRUE(a->alloc(false, 4, 3).ok);
    ASSERT_TRUE(a->Put(1, 0, 4, 3, px, 4));
  }
  ASSERT_TRUE(once.Grow(2));
  ASSERT_TRUE(twice.Grow());
  ASSERT_TRUE(twice.Grow());
  EXPECT_EQ(once.W(), twice.W());
  EXPECT_EQ(once.H(), twice.H());
  EXPECT_EQ(once.Pix(), twice.Pix());
  EXPECT_EQ(once.alloc(false, 8, 2).x, twice.alloc(false, 8, 2).x);
  // Past the largest side it stops there.
  Atlas big(1, 2048, 1024);
  ASSERT_TRUE(big.Grow(5));
  EXPECT_EQ(big.W(), kMaxAtlasSize);
  EXPECT_EQ(big.H(), kMaxAtlasSize);
  EXPECT_FALSE(big.Grow(1));
}

}  // namespace
}  // namespace vesk::scene
