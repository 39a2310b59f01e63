#include <gtest/gtest.h>

#include "framework/internal/text/raster_testutil.h"

namespace vesk::text {
namespace {

// A maker of a w × h mask of 9s that counts its calls.
struct maker {
  int64_t w = 20, h = 20;
  int calls = 0;
  size_t bytes = SIZE_MAX;  // Fewer pixels than w × h when set.
  maskMaker fn() {
    return [this] {
      calls++;
      maskPixels m{w, h, {}, {}};
      m.pix.assign(bytes != SIZE_MAX ? bytes : static_cast<size_t>(std::max<int64_t>(0, w * h)), 9);
      return m;
    };
  }
};

bool isPersistent(const System& s, uint64_t k) { return s.rasterForTesting().masks.count(k) > 0; }
bool isTransient(const System& s, uint64_t k) { return s.rasterForTesting().transient.count(k) > 0; }

TEST(MaskCache, RecurringMasksBecomePersistent) {
  struct Case {
    int gap;  // Frames between the two requests.
    bool persistent;
  };
  constexpr Case kCases[] = {{1, true}, {7, true}, {8, true}, {9, false}, {20, false}};
  for (const auto& c : kCases) {
    boxSystem b;
    maker m;
    b.sys->BeginFrame();
    const GlyphImage first = b.sys->mask(1, m.fn(), true);
    ASSERT_TRUE(first.OK);
    EXPECT_TRUE(isTransient(*b.sys, 1));
    EXPECT_EQ(first.W, 20);
    EXPECT_EQ(first.Left, 0);
    for (int i = 0; i < c.gap; ++i) {
      b.sys->EndFrame();
      b.sys->BeginFrame();
    }
    ASSERT_TRUE(b.sys->mask(1, m.fn(), true).OK);
    EXPECT_EQ(isPersistent(*b.sys, 1), c.persistent) << c.gap;
    EXPECT_EQ(isTransient(*b.sys, 1), !c.persistent) << c.gap;
    EXPECT_EQ(m.calls, 2);
    // Persistent masks are served without making them again.
    b.sys->EndFrame();
    b.sys->BeginFrame();
    b.sys->mask(1, m.fn(), true);
    EXPECT_EQ(m.calls, c.persistent ? 2 : 3) << c.gap;
  }
}

TEST(MaskCache, ATransientMaskIsMadeOncePerFrame) {
  boxSystem b;
  maker m;
  b.sys->BeginFrame();
  const uint64_t before = b.sys->TransientUses();
  const GlyphImage a = b.sys->mask(5, m.fn(), true);
  const GlyphImage c = b.sys->mask(5, m.fn(), true);
  EXPECT_EQ(m.calls, 1);
  EXPECT_EQ(a.X, c.X);
  EXPECT_EQ(a.Y, c.Y);
  EXPECT_EQ(b.sys->TransientUses() - before, 2u);
  // Transient images sit at the bottom of the atlas and go with the frame.
  EXPECT_GT(a.Y, 128);
  b.sys->BeginFrame();
  EXPECT_FALSE(isTransient(*b.sys, 5));
}

TEST(MaskCache, MasksThatCannotBeStored) {
  struct Case {
    const char* name;
    int64_t w, h;
    size_t bytes;
  };
  const Case kCases[] = {
      {"zero width", 0, 5, SIZE_MAX},  {"negative height", 5, -1, SIZE_MAX},
      {"short pixels", 10, 10, 99},    {"no pixels", 10, 10, 0},
      {"wider than any atlas", 5000, 1, SIZE_MAX},
  };
  for (const auto& c : kCases) {
    boxSystem b;
    maker m{c.w, c.h, 0, c.bytes};
    b.sys->BeginFrame();
    EXPECT_FALSE(b.sys->mask(1, m.fn(), false).OK) << c.name;
    EXPECT_FALSE(b.sys->Full()) << c.name;
    EXPECT_EQ(b.sys->MaskAtlas()->W(), 256) << c.name;
  }
  // Pixels missing count as no room: reported when asked.
  boxSystem b;
  maker m{10, 10, 0, 50};
  b.sys->BeginFrame();
  EXPECT_FALSE(b.sys->mask(1, m.fn(), true).OK);
  EXPECT_TRUE(b.sys->MaskFull());
  EXPECT_FALSE(b.sys->GlyphsLeftOut()) << "masks never mark glyphs left out";
  EXPECT_FALSE(b.sys->mask(1, m.fn(), true).OK);
  EXPECT_EQ(m.calls, 1) << "left out for the rest of the frame";
}

// A maker whose size is given beforehand is not run once the atlas has no
// room for it: the full atlas is reported just as after making it. A size that
// turns out different from the one given is placed as made.
TEST(MaskCache, KnownSizesSkipMakersWithoutRoom) {
  boxSystem b;
  b.sys->BeginFrame();
  maker fill{200, 200};
  ASSERT_TRUE(b.sys->mask(1, fill.fn(), true, 200, 200).OK);
  maker late{120, 120};
  EXPECT_FALSE(b.sys->mask(2, late.fn(), true, 120, 120).OK);
  EXPECT_EQ(late.calls, 0) << "no room: not drawn";
  EXPECT_TRUE(b.sys->MaskFull());
  EXPECT_FALSE(b.sys->mask(2, late.fn(), true, 120, 120).OK);
  EXPECT_EQ(late.calls, 0);
  maker other{10, 6};
  const GlyphImage g = b.sys->mask(3, other.fn(), true, 4, 4);
  ASSERT_TRUE(g.OK);
  EXPECT_EQ(other.calls, 1);
  EXPECT_EQ(g.W, 10);
  EXPECT_EQ(g.H, 6);
  // Pixels the maker keeps itself are read in place.
  std::vector<uint8_t> kept(12, 7);
  const GlyphImage v = b.sys->mask(4, [&kept] {
    maskPixels m{4, 3, {}, {}};
    m.view = kept;
    return m;
  }, true, 4, 3);
  ASSERT_TRUE(v.OK);
  const auto& pix = b.sys->MaskAtlas()->Pix();
  EXPECT_EQ(pix[static_cast<size_t>(v.Y) * static_cast<size_t>(b.sys->MaskAtlas()->W()) + v.X + 3], 7);
}

// The persistent shelves run out while a transient shelf still has room: a
// recurring mask is left out until MakeRoom has run, then falls back to the
// transient area.
TEST(MaskCache, RecurringMaskFallsBackToTransientAfterMakeRoom) {
  boxSystem b;
  auto f = b.font();
  maker tall{20, 50};
  maker m{20, 38};
  maker second{20, 38};
  b.sys->BeginFrame();
  ASSERT_TRUE(b.sys->mask(9, m.fn(), true).OK);  // Seen: recurs from now on.
  b.sys->EndFrame();

  b.sys->BeginFrame();
  ASSERT_TRUE(b.get(f, boxID(1, 100)).OK);  // A 108-row shelf.
  ASSERT_TRUE(b.get(f, boxID(1, 60)).OK);   // A 63-row shelf.
  ASSERT_TRUE(b.sys->mask(2, tall.fn(), false).OK);  // 54 transient rows.
  ASSERT_FALSE(b.sys->mask(9, m.fn(), false).OK);
  EXPECT_FALSE(b.sys->Full()) << "no report asked";
  ASSERT_FALSE(b.sys->mask(9, m.fn(), true).OK);
  EXPECT_TRUE(b.sys->MaskFull());
  const int made = m.calls;
  EXPECT_FALSE(b.sys->mask(9, m.fn(), true).OK);
  EXPECT_EQ(m.calls, made) << "left out: not made again";

  b.sys->MakeRoom();
  EXPECT_FALSE(isTransient(*b.sys, 2));
  ASSERT_TRUE(b.sys->mask(3, second.fn(), true).OK);  // A 40-row transient shelf.
  ASSERT_TRUE(b.get(f, boxID(3, 20)).OK);             // Rows down to 21 free.
  const GlyphImage g = b.sys->mask(9, m.fn(), true);
  ASSERT_TRUE(g.OK);
  EXPECT_TRUE(isTransient(*b.sys, 9));
  EXPECT_FALSE(isPersistent(*b.sys, 9));
  EXPECT_FALSE(b.sys->Full());
}

TEST(MaskCache, UnkeepLetsRoomMakingDropTheMask) {
  boxSystem b;
  maker m;
  for (int i = 0; i < 2; ++i) {
    b.sys->BeginFrame();
    b.sys->mask(4, m.fn(), true);
    b.sys->EndFrame();
  }
  b.sys->BeginFrame();
  b.sys->mask(4, m.fn(), true);
  ASSERT_TRUE(isPersistent(*b.sys, 4));
  ASSERT_EQ(m.calls, 2);
  const uint64_t keys[] = {4, 77};
  b.sys->Unkeep(keys);
  ASSERT_FALSE(b.get(b.font(), boxID(300, 2)).OK);  // Wider than the atlas.
  b.sys->MakeRoom();
  EXPECT_FALSE(isPersistent(*b.sys, 4));
  // Made again, and still counted as recurring: straight to the persistent shelves.
  b.sys->mask(4, m.fn(), true);
  EXPECT_EQ(m.calls, 3);
  EXPECT_TRUE(isPersistent(*b.sys, 4));
}

TEST(MaskCache, MasksSurviveRoomMakingOnlyWhenUsedThisFrame) {
  boxSystem b;
  maker m;
  maker other;
  for (int i = 0; i < 2; ++i) {
    b.sys->BeginFrame();
    b.sys->mask(1, m.fn(), true);
    b.sys->mask(2, other.fn(), true);
    b.sys->EndFrame();
  }
  b.sys->BeginFrame();
  const GlyphImage before = b.sys->mask(1, m.fn(), true);
  ASSERT_FALSE(b.get(b.font(), boxID(300, 2)).OK);
  b.sys->MakeRoom();
  EXPECT_TRUE(isPersistent(*b.sys, 1));
  EXPECT_FALSE(isPersistent(*b.sys, 2));
  const GlyphImage after = b.sys->mask(1, m.fn(), true);
  EXPECT_EQ(after.W, before.W);
  EXPECT_EQ(m.calls, 2);
  const auto& atlas = *b.sys->MaskAtlas();
  EXPECT_EQ(atlas.Pix()[static_cast<size_t>(after.Y * atlas.W() + after.X)], 9);
}

#if !defined(NDEBUG) || defined(ORVAN_SANITIZE)
TEST(MaskCacheDeathTest, AMakerMayNotCallBackIntoTheSystem) {
  boxSystem b;
  EXPECT_DEATH(b.sys->mask(1,
                           [&] {
                             b.sys->Baseline(1);
                             return maskPixels{};
                           },
                           true),
               "mask maker called back");
}
#endif

}  // namespace
}  // namespace vesk::text
