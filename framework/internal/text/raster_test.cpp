/*
 * Exercises the glyph half of the text System through a box engine whose glyphs are plain
 * rectangles and which logs its rasterisation calls. Requests go in through glyph(), the fixture's
 * get() or AppendGlyphs, and the tests read back the image's place in its atlas, the quads, and
 * the length of the engine's log, which tells a cache hit from a fresh drawing. The first tests
 * check the shade, scale and placement arithmetic alone, the middle ones caching and room making
 * across frames, and the last ones whole layouts turned into quads. Frame order matters: EndFrame
 * advances the frame number, while BeginFrame clears what was left out.
 */
#include "framework/internal/text/raster.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>

#include "framework/internal/text/raster_testutil.h"

namespace vesk::text {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Rectangles are half open, so images that merely touch do not overlap: X 0 with W 31 and X 31
// pass. The uint16_t fields are promoted to int before the addition, so the sums cannot wrap.
bool overlap(const GlyphImage& a, const GlyphImage& b) {
  return a.X < b.X + b.W && b.X < a.X + a.W && a.Y < b.Y + b.H && b.Y < a.Y + a.H;
}

// Every pixel of |g| in |a| holds |ink|: the image really is where it says.
bool inkAt(const scene::Atlas& a, const GlyphImage& g, uint8_t ink) {
  for (int64_t y = g.Y; y < g.Y + g.H; ++y)
    for (int64_t x = g.X; x < g.X + g.W; ++x)
      if (a.Pix()[static_cast<size_t>(y * a.W() + x)] != ink) return false;
  // An image without pixels also ends up here, so callers check OK first.
  return true;
}

TEST(ShadeRule, Table) {
  struct Case {
    bool shaded, thickens;
    Shade in, want;
  };
  constexpr Case kCases[] = {
      {false, false, 2, 0}, {false, false, 5, 0}, {false, false, 4, 0},
      {false, true, 4, 4},  {true, true, 4, 4},   {true, false, 4, 3},
      {true, false, 5, 5},  {true, false, 9, 3},  {true, false, 1, 1},
      {false, true, 3, 0},
  };
  // A font that is neither shaded nor thickening gets 0 for whatever shade is asked, so one cached
  // image serves them all. Shade 4 survives where the font thickens, shaded or not; a shaded font
  // that does not thicken turns it into 3, as it does the 9.
  for (const auto& c : kCases) {
    Font f;
    f.shaded = c.shaded;
    f.thickens = c.thickens;
    EXPECT_EQ(shadeFor(f, c.in), c.want) << c.shaded << c.thickens << int(c.in);
  }
}

TEST(KeyScale, RejectsWhatCannotBeConverted) {
  struct Case {
    float scale;
    bool ok;
    uint32_t want;
  };
  const Case kCases[] = {
      {1, true, 256},     {1.5f, true, 384},  {0.001f, true, 0}, {2.25f, true, 576},
      {0, false, 0},      {-1, false, 0},     {kNaN, false, 0},  {kInf, false, 0},
      {1e30f, false, 0},  {16777216, false, 0},
  };
  // The key is the scale times 256, rounded: 1.5 gives 384, and 0.001 gives 0.256, hence a key of
  // 0 that is still accepted. 16777216 × 256 is exactly 2^32, one more than 32 bits hold, so it is
  // refused.
  for (const auto& c : kCases) {
    uint32_t got = 0;
    EXPECT_EQ(keyScale(c.scale, got), c.ok) << c.scale;
    // The table says nothing about the output of a refused scale.
    if (c.ok) {
      EXPECT_EQ(got, c.want) << c.scale;
    }
  }
}

TEST(PlaceWith, Table) {
  struct Case {
    int64_t n;
    bool round;
    double x;
    bool ok;
    int sub;
    float carry;
  };
  const Case kCases[] = {
      {4, true, 10.3, true, 1, 0},    {4, true, 10.9, true, 0, 1},
      {4, false, 10.9, true, 3, 0},   {4, true, 10.0, true, 0, 0},
      {1, true, 10.6, true, 0, 1},    {1, true, 10.4, true, 0, 0},
      {4, true, -0.3, true, 3, 0},    {6, false, 0.999, true, 5, 0},
      {4, true, std::nan(""), false, 0, 0},
      {4, true, std::numeric_limits<double>::infinity(), false, 0, 0},
  };
  // With four positions, 10.3 lies 1.2 steps into its pixel and rounds to index 1; 10.9 lies 3.6
  // steps in and rounds to 4, which wraps to index 0 with a carry of 1. Without rounding 10.9
  // stays at index 3. Negative pens count from the floor: -0.3 is 0.7 past -1, 2.8 steps, so index
  // 3 and no carry.
  for (const auto& c : kCases) {
    const placed p = placeWith(placement{c.n, c.round}, c.x);
    EXPECT_EQ(p.ok, c.ok) << c.x;
    if (!c.ok) continue;
    EXPECT_EQ(p.subX, c.sub) << c.n << " " << c.x;
    EXPECT_EQ(p.carry, c.carry) << c.n << " " << c.x;
  }
}

TEST(Origin, SnapsLikeThePlacement) {
  struct Case {
    int64_t n;
    bool round;
    float x, want;
  };
  const Case kCases[] = {
      {4, true, 10.3f, 10.25f}, {4, true, 10.9f, 11.0f}, {4, false, 10.9f, 10.75f},
      {0, true, 10.3f, 10.0f},  {0, true, 10.6f, 11.0f}, {-3, false, 10.6f, 10.0f},
  };
  // Counts below 1 coming from the engine act as one position per pixel: with 0 and rounding 10.6
  // snaps to 11, with -3 and no rounding to 10.
  for (const auto& c : kCases) {
    boxSystem b;
    b.eng->n = c.n;
    b.eng->round = c.round;
    EXPECT_FLOAT_EQ(b.sys->Origin(b.font(), false, 1, c.x), c.want) << c.n << " " << c.x;
  }
  boxSystem b;
  // With no font, or a scale that has no key, the pen comes back unchanged, not snapped.
  EXPECT_EQ(b.sys->Origin(nullptr, false, 1, 3.7f), 3.7f);
  EXPECT_EQ(b.sys->Origin(b.font(), false, kNaN, 3.7f), 3.7f);
}

TEST(GlyphCache, PlacementReachesTheEngineAndTheImage) {
  boxSystem b;
  b.eng->n = 4;
  auto f = b.font();
  const GlyphImage a = b.get(f, boxID(3, 5), 10.3f);
  ASSERT_TRUE(a.OK);
  // Left leaves out the pen's whole pixels, so the 10 of 10.3 does not show up here; the caller
  // adds it.
  EXPECT_EQ(a.Left, 1);  // The bitmap's own left.
  EXPECT_EQ(a.Top, -5);
  ASSERT_EQ(b.eng->calls.size(), 1u);
  EXPECT_FLOAT_EQ(b.eng->calls[0].offset, 0.25f);
  // Position 0 with a carry: the image moves one pixel right.
  const GlyphImage c = b.get(f, boxID(3, 5), 10.9f);
  // The key holds the position index but not the carry. Pens at 10.0 and 10.9 therefore share the
  // image for index 0, and the carry has to be added to Left for each request: 1 + 1 = 2.
  EXPECT_EQ(c.Left, 2);
  EXPECT_EQ(b.eng->calls.size(), 2u);
  // The same position again is a hit.
  EXPECT_EQ(b.get(f, boxID(3, 5), 20.27f).X, a.X);
  EXPECT_EQ(b.eng->calls.size(), 2u);
}

TEST(GlyphCache, FastSlotsNeverAnswerForAnotherKey) {
  boxSystem b;
  auto f = b.font();
  // Two glyph ids that share a slot.
  const uint32_t first = boxID(2, 2);
  uint32_t second = 0;
  // The slot is a single byte, so different ids can share one of the 256 slots. The search varies
  // the height and keeps the width; 0 serves as "none found" because box ids carry their height in
  // the ten-thousands and are never 0 here.
  for (uint32_t h = 3; h < 200 && !second; ++h)
    if (fastSlot(f.get(), boxID(2, h), 0) == fastSlot(f.get(), first, 0)) second = boxID(2, h);
  ASSERT_NE(second, 0u);
  // Alternating the two keys makes each one find the slot last filled by the other. The full key
  // must then be compared, and the miss answered from the glyph map: six requests, yet two engine
  // calls.
  for (int round = 0; round < 3; ++round) {
    EXPECT_EQ(b.get(f, first).H, 2);
    EXPECT_EQ(b.get(f, second).H, second / 10000);
  }
  EXPECT_EQ(b.eng->calls.size(), 2u);
  // Other fields of the key separate entries too: shade of a shaded font,
  // subpixel position.
  auto shaded = b.font(true);
  b.get(shaded, first, 0, 1);
  b.get(shaded, first, 0, 2);
  b.get(shaded, first, 0, 2);
  // The shaded font adds two drawings, for shades 1 and 2; the repeated shade 2 is a hit, so 2 + 2
  // = 4.
  EXPECT_EQ(b.eng->calls.size(), 4u);
}

TEST(GlyphCache, AKeyKeepsItsFontAlive) {
  boxSystem b;
  std::weak_ptr<Font> gone;
  {
    auto f = b.font();
    gone = f;
    ASSERT_TRUE(b.get(f, boxID(4, 4)).OK);
  }
  // The local pointer has gone out of scope, so the font lives on through a reference held
  // elsewhere, as glyphKey's is.
  EXPECT_FALSE(gone.expired());
  // A new font can never take the old one's address while its images are
  // cached, so it gets its own image.
  auto g = b.font();
  // lock() gives null for a dead font, which would differ from the new one trivially; the check
  // means something only together with the expiry check above.
  EXPECT_NE(g.get(), gone.lock().get());
  b.get(g, boxID(4, 4));
  EXPECT_EQ(b.eng->calls.size(), 2u);
}

TEST(GlyphCache, EmptyAndOversizedImagesAreRememberedAsMisses) {
  struct Case {
    int64_t w, h;
  };
  constexpr Case kCases[] = {{0, 5}, {5, 0}, {2049, 1}, {1, 2049}, {0, 0}};
  for (const auto& c : kCases) {
    boxSystem b;
    b.eng->sizeOf = [&](uint32_t) { return std::pair{c.w, c.h}; };
    auto f = b.font();
    // The first request reaches the engine and the answer "no image" is cached, so the next two
    // cost nothing. It must not count as a full atlas either, since making room could never help
    // such a glyph.
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(b.get(f, 7).OK) << c.w << "x" << c.h;
    EXPECT_EQ(b.eng->calls.size(), 1u) << c.w << "x" << c.h;
    EXPECT_FALSE(b.sys->Full());
    EXPECT_EQ(b.sys->MaskAtlas()->W(), 256) << "no growth for an image never stored";
  }
  // The largest image there is fits after the atlas has grown for it.
  boxSystem b;
  b.eng->sizeOf = [](uint32_t) { return std::pair<int64_t, int64_t>{2048, 1}; };
  EXPECT_TRUE(b.get(b.font(), 7).OK);
  // Images are stored with a one-pixel gap, so 2048 columns need 2049. That is one too many for an
  // atlas of 2048, and the size doubles once more to 4096.
  EXPECT_EQ(b.sys->MaskAtlas()->W(), 4096);
}

// 30 × 40 images: eight to a 45-row shelf, five shelves in 256 × 256.
struct filledAtlas : boxSystem {
  filledAtlas() {
    // Ids from 1000 up encode their own size, width in the lowest three digits and height in the
    // next three: 400010 is 10 × 400. Smaller ids are all 30 × 40.
    eng->sizeOf = [](uint32_t id) {
      return id >= 1000 ? std::pair<int64_t, int64_t>{id % 1000, id / 1000 % 1000}
                        : std::pair<int64_t, int64_t>{30, 40};
    };
    f = font();
    sys->BeginFrame();
    // Forty images fill the atlas exactly: with the gap each is 31 × 41, eight take 248 of 256
    // columns, and five shelves take 225 rows. The 31 rows left are too few for a sixth shelf. The
    // frame stays open for the test that follows.
    for (uint32_t id = 0; id < 40; ++id) imgs.push_back(get(f, id));
  }
  std::shared_ptr<Font> f;
  std::vector<GlyphImage> imgs;
};

TEST(GlyphCache, AFullAtlasLeavesGlyphsOutForTheFrame) {
  filledAtlas a;
  for (const auto& g : a.imgs) ASSERT_TRUE(g.OK);
  EXPECT_FALSE(a.sys->Full());
  EXPECT_FALSE(a.get(a.f, 40).OK);
  EXPECT_FALSE(a.get(a.f, 40).OK);
  // 40 calls filled the atlas and one more drew glyph 40 before its room was refused; the second
  // request finds it recorded as left out.
  EXPECT_EQ(a.eng->calls.size(), 41u) << "a left-out glyph is not tried again this frame";
  EXPECT_TRUE(a.sys->Full());
  EXPECT_TRUE(a.sys->MaskFull());
  EXPECT_TRUE(a.sys->GlyphsLeftOut());
  const auto& rs = a.sys->rasterForTesting();
  // The wanted area includes the gap, 31 × 41 = 1271, and is counted once although the glyph was
  // asked for twice.
  EXPECT_EQ(rs.want[0], 31 * 41);
  EXPECT_EQ(rs.wantSize[0], (scene::IPoint{31, 41}));
  EXPECT_EQ(rs.failed, 1);
  EXPECT_FALSE(rs.full[1]);
  // A new frame clears the record and tries the glyph again.
  a.sys->BeginFrame();
  EXPECT_FALSE(a.sys->Full());
  EXPECT_FALSE(a.get(a.f, 40).OK);
  EXPECT_EQ(a.eng->calls.size(), 42u);
}

TEST(GlyphCache, MakeRoomGrowsAndMovesEntries) {
  filledAtlas a;
  auto atlas = a.sys->MaskAtlas();
  const uint64_t gen = atlas->Gen();
  ASSERT_FALSE(a.get(a.f, 40).OK);
  a.sys->MakeRoom();
  EXPECT_FALSE(a.sys->Full());
  EXPECT_EQ(atlas->W(), 512);
  EXPECT_GT(atlas->Gen(), gen);
  // Painting again: every earlier glyph comes from the cache (the fast cache
  // was cleared, the entry knows its new place), and the left-out one fits.
  std::vector<GlyphImage> again;
  for (uint32_t id = 0; id <= 40; ++id) again.push_back(a.get(a.f, id));
  // 40 fills, the refused drawing of glyph 40 and its successful repeat make 42. Any more would
  // mean that a moved entry had been lost.
  EXPECT_EQ(a.eng->calls.size(), 42u);
  for (size_t i = 0; i < again.size(); ++i) {
    ASSERT_TRUE(again[i].OK) << i;
    // Comparing pixels, not just coordinates, catches an entry whose new place was recorded but
    // whose image was not moved there.
    EXPECT_TRUE(inkAt(*atlas, again[i], 200)) << i;
    for (size_t j = 0; j < i; ++j) EXPECT_FALSE(overlap(again[i], again[j])) << i << " " << j;
  }
  // A second MakeRoom in the same frame grows once more even when the wanted
  // area alone would not ask for it: a 10 × 400 image needs 401 free rows.
  ASSERT_FALSE(a.get(a.f, 400010).OK);
  // At 512 the 41 images stand sixteen to a shelf, so three shelves take 135 rows and leave 377,
  // short of the 401 needed.
  a.sys->MakeRoom();
  EXPECT_EQ(atlas->W(), 1024);
  EXPECT_TRUE(a.get(a.f, 400010).OK);
}

TEST(GlyphCache, FirstMakeRoomOfAFrameDoesNotGrowWithoutNeed) {
  filledAtlas a;
  ASSERT_FALSE(a.get(a.f, 40).OK);
  a.sys->MakeRoom();
  ASSERT_EQ(a.sys->MaskAtlas()->W(), 512);
  // This makes the next MakeRoom the first of its frame again. Without it the call would be the
  // second one and would grow the atlas to 1024, as in the test before.
  a.sys->BeginFrame();
  for (uint32_t id = 0; id <= 40; ++id) a.get(a.f, id);
  ASSERT_FALSE(a.get(a.f, 400010).OK);
  a.sys->MakeRoom();
  // Repacked at the same size; the tall image still finds no room.
  EXPECT_EQ(a.sys->MaskAtlas()->W(), 512);
  EXPECT_FALSE(a.get(a.f, 400010).OK);
  EXPECT_TRUE(a.sys->Full());
}

TEST(GlyphCache, RoomMakingKeepsRecentGlyphsForTheHorizon) {
  boxSystem b;
  auto f = b.font();
  b.sys->BeginFrame();
  b.get(f, boxID(5, 5));  // Used in frame 0.
  b.sys->EndFrame();
  b.sys->BeginFrame();
  b.get(f, boxID(6, 6));  // Used in frame 1.
  // Each EndFrame advances the frame by one, from 1 to 361. The 6 × 6 glyph is then 360 frames
  // old, exactly kGlyphHorizon and still kept, and the 5 × 5 one is 361 old.
  for (int i = 0; i < 360; ++i) b.sys->EndFrame();
  ASSERT_EQ(b.sys->frameForTesting(), 361u);
  b.sys->BeginFrame();
  ASSERT_FALSE(b.get(f, boxID(300, 10)).OK);  // Wider than the atlas.
  b.sys->MakeRoom();
  b.eng->calls.clear();
  b.get(f, boxID(6, 6));
  EXPECT_TRUE(b.eng->calls.empty()) << "used 360 frames ago: kept";
  b.get(f, boxID(5, 5));
  EXPECT_EQ(b.eng->calls.size(), 1u) << "used 361 frames ago: dropped";
}

TEST(GlyphCache, TightSpaceKeepsOnlyThisFrame) {
  boxSystem b;
  b.eng->sizeOf = [](uint32_t) { return std::pair<int64_t, int64_t>{1000, 1000}; };
  auto f = b.font();
  auto atlas = b.sys->MaskAtlas();
  b.sys->BeginFrame();
  ASSERT_TRUE(b.get(f, 1).OK);  // Grows the new atlas to 1024 at once.
  EXPECT_EQ(atlas->W(), 1024);
  // Ending the frame turns image 1 into an earlier frame's glyph, one that room making may drop
  // when space is tight.
  b.sys->EndFrame();
  b.sys->BeginFrame();
  ASSERT_FALSE(b.get(f, 2).OK);
  b.sys->MakeRoom();  // Not tight yet: both kept, grown to 2048.
  ASSERT_TRUE(b.get(f, 2).OK);
  EXPECT_EQ(atlas->W(), 2048);
  b.sys->EndFrame();
  b.sys->BeginFrame();
  // Kept, the two would need more than half of the largest the atlas may
  // take before growing: only this frame's images stay.
  ASSERT_FALSE(b.get(f, 3).OK);
  b.sys->MakeRoom();
  b.eng->calls.clear();
  EXPECT_TRUE(b.get(f, 3).OK);
  EXPECT_EQ(atlas->W(), 2048);
  b.get(f, 1);
  b.get(f, 2);
  // One call each for ids 3, 1 and 2. A glyph that finds no room is still drawn by the engine
  // first, so the count does not depend on all three fitting.
  EXPECT_EQ(b.eng->calls.size(), 3u) << "earlier frames' glyphs dropped";
}

// Two images that fit as they came but not tallest first: the 1846-row one
// took 2070 rows, leaving the 2000-row one the remaining 2026; repacked, the
// tall one's shelf takes 2250 and leaves 1846 rows, one too few.
TEST(GlyphCache, ResetWhenTheKeptEntriesCannotBeRepacked) {
  boxSystem b;
  b.eng->sizeOf = [](uint32_t id) {
    return id == 1   ? std::pair<int64_t, int64_t>{2048, 1846}
           : id == 2 ? std::pair<int64_t, int64_t>{2048, 2000}
                     : std::pair<int64_t, int64_t>{100, 100};
  };
  auto f = b.font();
  auto atlas = b.sys->MaskAtlas();
  b.sys->BeginFrame();
  ASSERT_TRUE(b.get(f, 1).OK);
  ASSERT_TRUE(b.get(f, 2).OK);
  ASSERT_EQ(atlas->W(), 4096);
  // Both large images were used in this very frame, so their age gives no reason to drop them.
  // What follows is decided by packing alone: each needs its own shelf, since 2 × 2049 columns
  // exceed 4096.
  ASSERT_FALSE(b.get(f, 3).OK);
  const uint64_t gen = atlas->Gen();
  b.sys->MakeRoom();
  EXPECT_GT(atlas->Gen(), gen);
  EXPECT_TRUE(b.sys->rasterForTesting().glyphs.empty()) << "every image of the atlas dropped";
  b.eng->calls.clear();
  EXPECT_TRUE(b.get(f, 3).OK);
  EXPECT_TRUE(b.get(f, 1).OK);
  // Image 3 was never stored and image 1 was lost in the reset, so both are drawn.
  EXPECT_EQ(b.eng->calls.size(), 2u);
}

TEST(GlyphCache, ColourAtlasGrowsBeforeItsFirstWrite) {
  struct Case {
    bool subpixel;
    bool colorFont;
    uint32_t id;
    int64_t want;
  };
  const Case kCases[] = {
      {true, false, boxID(5, 5), 256},
      {true, false, boxID(300, 10), 512},
      {false, true, boxID(5, 5), 8},
      {true, true, boxID(5, 5), 256},
  };
  // The growth to 256 follows the System's subpixel setting, not the kind of glyph: the last case
  // stores a colour glyph and still expects 256, while without subpixel the same glyph leaves the
  // atlas at 8.
  for (const auto& c : kCases) {
    boxSystem b;
    b.eng->subpixelOn = c.subpixel;
    b.sys->TextParams();
    auto f = b.font();
    f->color = c.colorFont;
    const GlyphImage g = b.get(f, c.id, 0, 0, true);
    ASSERT_TRUE(g.OK);
    EXPECT_EQ(g.Colored, c.colorFont);
    EXPECT_EQ(g.Subpixel, !c.colorFont);
    EXPECT_EQ(b.sys->ColorAtlas()->W(), c.want) << c.id;
    EXPECT_EQ(b.sys->MaskAtlas()->Version(), 0u);
    EXPECT_FALSE(b.sys->Full());
  }
}

TEST(GlyphCache, SubpixelNeedsTheEngineToRenderIt) {
  boxSystem b;
  auto f = b.font();
  const GlyphImage g = b.get(f, boxID(3, 3), 0, 0, true);
  EXPECT_FALSE(g.Subpixel);
  EXPECT_FALSE(b.eng->calls.back().subpixel);
  b.eng->subpixelOn = true;
  // The System takes over the engine's subpixel state in TextParams, so a change in the engine has
  // no effect on glyphs before this call.
  b.sys->TextParams();
  EXPECT_TRUE(b.get(f, boxID(3, 3), 0, 0, true).Subpixel);
  EXPECT_TRUE(b.eng->calls.back().subpixel);
}

TEST(GlyphCache, UnhintedRequestsUseTheUnhintedRasteriser) {
  boxSystem b;
  auto f = b.font();
  // The fifth argument asks for hinting; the two zeros after it are stroke and shadow.
  b.sys->glyph(f, boxID(3, 3), 0, false, false, 0, 0, nullptr, 1, 0);
  ASSERT_EQ(b.eng->calls.size(), 1u);
  EXPECT_TRUE(b.eng->calls[0].unhinted);
  b.get(f, boxID(3, 3));
  ASSERT_EQ(b.eng->calls.size(), 2u) << "hinted and unhinted images are apart";
  EXPECT_FALSE(b.eng->calls[1].unhinted);
}

TEST(GlyphCache, StrokesGoThroughTheRasteriser) {
  boxSystem b;
  auto f = b.font();
  std::vector<float> widths;
  strokeRasterizer r = [&](System& s, const Font&, uint32_t, Shade, bool, float, float,
                           float width) {
    widths.push_back(width);
    // The callback runs inside glyph() with the System's mutex held, and that mutex is not
    // recursive. It therefore takes its room through allocLocked, here in atlas 0, the mask atlas.
    const auto room = s.allocLocked(0, 4, 4);
    GlyphImage g;
    g.OK = room.ok;
    g.X = static_cast<uint16_t>(room.x);
    g.Y = static_cast<uint16_t>(room.y);
    g.W = g.H = 4;
    return g;
  };
  EXPECT_TRUE(b.sys->glyph(f, 1, 0, false, true, 32, 0, r, 1, 0).OK);
  EXPECT_TRUE(b.sys->glyph(f, 1, 0, false, true, 0, 17, r, 1, 0).OK);
  EXPECT_TRUE(b.sys->glyph(f, 1, 0, false, true, 32, 0, r, 1, 0).OK);
  // Stroke 32 is in sixteenths, so 2 pixels. Shadow is stored plus one, so that 0 can mean none:
  // 17 gives (17 - 1) / 16 = 1. The third request is a hit and adds no width.
  EXPECT_EQ(widths, (std::vector<float>{2, 1}));
  // Without a rasteriser an outline has no image, and is not tried again.
  EXPECT_FALSE(b.sys->glyph(f, 2, 0, false, true, 32, 0, nullptr, 1, 0).OK);
  EXPECT_FALSE(b.sys->glyph(f, 2, 0, false, true, 32, 0, nullptr, 1, 0).OK);
  EXPECT_TRUE(b.eng->calls.empty());
}

TEST(GlyphCache, BadScaleOrPenGivesNoImage) {
  const float kBad[] = {kNaN, kInf, -kInf, -2, 0, 1e30f};
  for (float s : kBad) {
    boxSystem b;
    EXPECT_FALSE(b.sys->glyph(b.font(), boxID(3, 3), 0, false, true, 0, 0, nullptr, s, 0).OK) << s;
    EXPECT_TRUE(b.eng->calls.empty());
  }
  for (float x : {kNaN, kInf, -kInf}) {
    boxSystem b;
    EXPECT_FALSE(b.get(b.font(), boxID(3, 3), x).OK) << x;
  }
}

}  // namespace
}  // namespace vesk::text

namespace vesk::text {
namespace {

// A layout of hand-placed glyphs: one line per entry of |lines|, 20 units
// tall, baseline 15 units below its top.
struct handLayout {
  handLayout(const std::shared_ptr<Font>& f, std::vector<std::vector<Glyph>> lines)
      : glyphs(std::move(lines)) {
    auto& ls = l.Lines.Fresh();
    for (size_t i = 0; i < glyphs.size(); ++i) {
      for (auto& g : glyphs[i]) {
        if (!g.Font) g.Font = f.get();
        // A Y of 0 counts as not set and gets the line's baseline, so a glyph cannot be placed at
        // exactly 0 with this helper.
        if (g.Y == 0) g.Y = 20 * static_cast<float>(i) + 15;
      }
      Line ln;
      ln.Y = 20 * static_cast<float>(i);
      ln.Height = 20;
      ln.Baseline = ln.Y + 15;
      ln.Glyphs = glyphs[i];
      ls.push_back(ln);
    }
    // Glyphs refer to their font by plain pointer; AppendGlyphs draws those whose font is in this
    // list and passes over others.
    l.fonts.push_back(f);
  }
  std::vector<std::vector<Glyph>> glyphs;
  Layout l;
};

Glyph at(float x, uint32_t id = boxID(3, 5)) {
  Glyph g;
  g.ID = id;
  g.X = x;
  return g;
}

struct appended {
  std::vector<scene::Glyph> quads;
  int64_t skipped = 0;
};

appended draw(boxSystem& b, const Layout& l, float scale = 1, float clip_top = -1e9f,
              float clip_bottom = 1e9f, uint32_t color = 0xFF000000u, float dx = 0) {
  appended a;
  // The 7 comes back as each quad's Wide. The offset dx is in layout units and is applied before
  // scaling; the two zeros after the scale are the device origin, added after it.
  a.skipped = b.sys->AppendGlyphs(a.quads, l, 0, true, true, 7, dx, 0, scale, 0, 0, clip_top,
                                  clip_bottom, color);
  return a;
}

TEST(AppendGlyphs, PlacesOnThePixelGridLikeOrigin) {
  boxSystem b;
  b.eng->n = 4;
  auto f = b.font();
  handLayout h(f, {{at(10.3f), at(10.9f), at(20.0f)}});
  const appended a = draw(b, h.l);
  ASSERT_EQ(a.quads.size(), 3u);
  // Whole pixels: floor(x) + carry + the image's left (1).
  EXPECT_EQ(a.quads[0].X, 11);
  EXPECT_EQ(a.quads[1].X, 12);
  EXPECT_EQ(a.quads[2].X, 21);
  for (size_t i = 0; i < 3; ++i) {
    // Origin and AppendGlyphs must agree on the pixel: Origin turns 10.9 into 11, and the quad
    // starts at 11 + 1 = 12.
    const float o = b.sys->Origin(f, true, 1, h.glyphs[0][i].X);
    EXPECT_EQ(a.quads[i].X, std::floor(o) + 1) << i;
    // The baseline (15) plus the image's top (-5).
    EXPECT_EQ(a.quads[i].Y, 10) << i;
    EXPECT_EQ(a.quads[i].W, 3);
    EXPECT_EQ(a.quads[i].UW, 3);
    EXPECT_EQ(a.quads[i].VH, 5);
    EXPECT_EQ(a.quads[i].Wide, 7);
  }
  // Offsets 0.25, 0 (carried) and 0: two images.
  EXPECT_EQ(b.eng->calls.size(), 2u);
  EXPECT_FLOAT_EQ(b.eng->calls[0].offset, 0.25f);
}

TEST(AppendGlyphs, ScalesAndSnapsTheBaseline) {
  boxSystem b;
  auto f = b.font();
  handLayout h(f, {{at(10.3f)}});
  appended a;
  b.sys->AppendGlyphs(a.quads, h.l, 0, false, true, 0, 0, 0.3f, 1.5f, 100, 0.4f, -1e9f, 1e9f,
                      0xFF000000u);
  ASSERT_EQ(a.quads.size(), 1u);
  // Pen 10.3 × 1.5 + 100 = 115.45; baseline round((0.3 + 15) × 1.5 + 0.4) = 23.
  EXPECT_EQ(a.quads[0].X, 116);
  EXPECT_EQ(a.quads[0].Y, 18);
  EXPECT_FLOAT_EQ(b.eng->calls[0].scale, 1.5f);
}

TEST(AppendGlyphs, ClipSkipsWholeLinesOnly) {
  struct Case {
    float top, bottom;
    size_t drawn;
    int64_t skipped;
  };
  // Lines cover [0, 20), [20, 40), [40, 60).
  constexpr Case kCases[] = {
      {-1e9f, 1e9f, 3, 0}, {25, 35, 1, 2}, {19, 41, 3, 0},
      {61, 80, 0, 3},      {-10, -1, 0, 3}, {60, 60, 1, 2},
  };
  // Touching the clip is enough: at 60..60 the third line, which ends at 60, is still drawn and
  // the two others are counted as skipped.
  for (const auto& c : kCases) {
    boxSystem b;
    auto f = b.font();
    handLayout h(f, {{at(1)}, {at(1)}, {at(1)}});
    const appended a = draw(b, h.l, 1, c.top, c.bottom);
    EXPECT_EQ(a.quads.size(), c.drawn) << c.top << ".." << c.bottom;
    EXPECT_EQ(a.skipped, c.skipped) << c.top << ".." << c.bottom;
  }
}

TEST(AppendGlyphs, GlyphsFarOutsideTheClipSidesAreLeftOut) {
  // Glyphs of size 10 and advance 5 at x 0, 100, 200 and 300, the layout
  // moved by 50 (so at 50, 150, 250, 350): a glyph stays while it is within
  // 45 units of the clip.
  struct Case {
    float left, right;
    std::vector<float> drawn;  // Glyph x of the quads kept.
  } cases[] = {
      {-1e30f, 1e30f, {0, 100, 200, 300}},
      {150, 250, {100, 200}},
      {196, 204, {}},  // 150 reaches 195, 250 starts its reach at 205.
      {200, 210, {200}},
      {395, 500, {300}},
      {396, 500, {}},
      {-100, 5, {0}},
      {-100, 4.5f, {}},
  };
  // The limit itself is still inside: the last glyph, at 350, reaches 395 and stays for a clip
  // starting there but not at 396. On the other side the first, at 50, reaches down to 5 and is
  // gone when the clip ends at 4.5.
  for (const auto& c : cases) {
    boxSystem b;
    auto f = b.font();
    std::vector<Glyph> line;
    for (float x : {0.f, 100.f, 200.f, 300.f}) {
      Glyph g = at(x);
      g.Size = 10;
      g.Advance = 5;
      line.push_back(g);
    }
    handLayout h(f, {line});
    appended a;
    a.skipped = b.sys->AppendGlyphs(a.quads, h.l, 0, false, true, 0, 50, 0, 1, 0, 0, -1e9f,
                                    1e9f, 0xFF000000u, c.left, c.right);
    std::vector<float> got;
    for (const auto& q : a.quads) got.push_back(q.X - 1 - 50);  // The image's left is 1.
    EXPECT_EQ(got, c.drawn) << c.left << ".." << c.right;
    EXPECT_EQ(a.skipped, 0);  // Only whole lines count as skipped.
  }
}

TEST(AppendGlyphs, ShiftedGlyphsGetTheirOwnBaseline) {
  boxSystem b;
  auto f = b.font();
  Glyph raised = at(5);
  // Not 0, so handLayout keeps it: the glyph sits at 10.6 while its line's baseline is 15.
  raised.Y = 15 - 4.4f;  // A span raised by 4.4 units.
  handLayout h(f, {{at(1), raised}});
  const appended a = draw(b, h.l, 1);
  ASSERT_EQ(a.quads.size(), 2u);
  EXPECT_EQ(a.quads[0].Y, 15 - 5);
  EXPECT_EQ(a.quads[1].Y, 11 - 5);  // round(10.6) = 11.
}

TEST(AppendGlyphs, SkipsWhatHasNoImage) {
  boxSystem b;
  auto f = b.font();
  auto stray = b.font();  // Not held by the layout.
  Glyph object = at(2);
  object.Object = true;
  Glyph space = at(3, boxID(0, 0));
  Glyph other = at(4);
  other.Font = stray.get();
  Glyph none = at(5);
  handLayout h(f, {{object, space, other, at(6)}});
  // Added after construction because handLayout would replace a null font with its own.
  h.glyphs[0].push_back(none);
  h.glyphs[0].back().Font = nullptr;
  // The line was set up before the extra glyph existed and has to be given the longer list.
  h.l.Lines.Own()[0].Glyphs = h.glyphs[0];
  const appended a = draw(b, h.l);
  ASSERT_EQ(a.quads.size(), 1u);
  EXPECT_EQ(a.quads[0].X, 7);
}

TEST(AppendGlyphs, ColourBytesRedFirst) {
  boxSystem b;
  handLayout h(b.font(), {{at(1)}});
  const appended a = draw(b, h.l, 1, -1e9f, 1e9f, 0xFF336699u);
  ASSERT_EQ(a.quads.size(), 1u);
  // The lowest byte of the packed colour is red and the highest alpha, so 0xFF336699 starts with
  // 0x99.
  EXPECT_EQ(a.quads[0].Color, (scene::Color{0x99, 0x66, 0x33, 0xFF}));
}

TEST(AppendGlyphs, SubpixelFollowsTextParams) {
  boxSystem b;
  handLayout h(b.font(), {{at(1)}});
  EXPECT_FALSE(draw(b, h.l).quads[0].Subpixel);
  b.eng->subpixelOn = true;
  b.sys->TextParams();
  const appended a = draw(b, h.l);
  ASSERT_EQ(a.quads.size(), 1u);
  EXPECT_TRUE(a.quads[0].Subpixel);
  EXPECT_GE(b.sys->ColorAtlas()->W(), 256);
}

TEST(AppendGlyphs, BadScaleOrOffsetDrawsNothing) {
  const float kScales[] = {kNaN, kInf, 0, -1, 1e30f};
  for (float s : kScales) {
    boxSystem b;
    handLayout h(b.font(), {{at(1)}, {at(2)}});
    const appended a = draw(b, h.l, s);
    EXPECT_TRUE(a.quads.empty()) << s;
    EXPECT_TRUE(b.eng->calls.empty()) << s;
  }
  boxSystem b;
  handLayout h(b.font(), {{at(1)}});
  // A NaN offset makes every pen NaN, which has no placement, so the glyph is dropped although the
  // scale is valid.
  EXPECT_TRUE(draw(b, h.l, 1, -1e9f, 1e9f, 0xFF000000u, kNaN).quads.empty());
}

}  // namespace
}  // namespace vesk::text
