/*
 * Checks the grid engine from its single steps up to whole layouts, mostly with tables of named
 * cases run through one loop. The step tests call the internal functions on hand-built tracks and
 * items, in the order a layout needs them: repeat expansion, placement, track sizing, then
 * offsets. The layout tests describe grids as plain data in a TableHost, run them by id, and read
 * back the boxes, sizes and call counts the host recorded. Several tests also require the scratch
 * pools to be empty afterwards, since nested layouts share them.
 */
#include "framework/internal/gridlayout/gridlayout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "framework/internal/gridlayout/table_host_testing.h"

namespace vesk::gridlayout {
namespace {

using namespace testing;

// Boxes are compared as text. %g keeps six significant digits, so float noise in a width such as
// 247.2 disappears and the wanted boxes can be written as short exact strings.
std::string str(const Box& b) {
  char s[96];
  snprintf(s, sizeof s, "%g,%g %gx%g", b.X, b.Y, b.W, b.H);
  return s;
}
std::vector<std::string> strs(const std::vector<Box>& v) {
  std::vector<std::string> out;
  for (const Box& b : v) out.push_back(str(b));
  return out;
}

TEST(RepeatExpansion, Counts) {
  struct Case {
    const char* name;
    std::vector<Track> list;
    float avail, gap;
    size_t want;
  };
  // The wanted counts agree with (avail + gap) / (size + gap) rounded down and then held between 1
  // and kMaxTracks. The first case gives 1016 / 240 = 4.23, so 4 columns; the second gives 1010 /
  // 110 = 9.18, so 9. A negative gap larger than the track makes the divisor negative, and the
  // lower bound of 1 applies.
  const Case kCases[] = {
      {"fraction with a 224 minimum, gap 16, in 1000", {Fr(1, 224)}, 1000, 16, 4},
      {"fixed 100, gap 10, in 1000", {Fixed(100)}, 1000, 10, 9},
      {"only the first track repeats", {Fixed(100), Fixed(5)}, 250, 0, 2},
      {"indefinite space repeats once", {Fixed(100)}, kIndefinite, 0, 1},
      {"a track of no size repeats once", {Auto()}, 1000, 0, 1},
      {"an auto track counts by its maximum", {Auto(0, 300)}, 1000, 0, 3},
      {"a percentage of a definite size", {Pct(25)}, 400, 0, 4},
      {"a percentage of an indefinite size counts by its minimum",
       {Track{kPercent, 25, 50, 0, false}}, kIndefinite, 0, 1},
      {"less room than one track still makes one", {Fixed(300)}, 100, 0, 1},
      {"a tiny track is cut to the track limit", {Fixed(0.001f)}, 1000, 0, size_t(kMaxTracks)},
      {"a huge space is cut to the track limit", {Fixed(1)}, 1e29f, 0, size_t(kMaxTracks)},
      {"a negative gap larger than the track", {Fixed(10)}, 1000, -20, 1},
  };
  for (const auto& c : kCases) {
    Scratch sc;
    std::vector<Track> v = c.list;
    const Tracks out = internal::expandRepeat(sc, Tracks{&v, 0, v.size()}, c.avail, c.gap);
    EXPECT_EQ(out.size(), c.want) << c.name;
    // Comparing the value of the first track shows that the listed track itself was repeated, not
    // merely that the count is right.
    EXPECT_EQ(out[0].V, c.list[0].V) << c.name;
  }
}

// Serves as both input and result. As input, col and row are 1-based with 0 for auto, and spans
// may be 0 or negative; as a result, they are 0-based cells with spans of at least 1.
struct Placed {
  int64_t col, row, cspan, rspan;
  friend bool operator==(const Placed&, const Placed&) = default;
};

TEST(Placement, Cells) {
  struct Case {
    const char* name;
    size_t cols, rows;
    uint8_t flow;
    std::vector<Placed> in;  // 1-based lines (0 auto) and spans as given
    std::vector<Placed> want;
    // Total columns and rows that place returns, implicit ones included. Row flow reports at least
    // one column, but may report no rows when there are neither items nor explicit rows.
    int64_t wantC, wantR;
  };
  const Case kCases[] = {
      {"sparse row flow leaves the hole after a wide item", 3, 0, 0,
       {{0, 0, 2, 0}, {0, 0, 2, 0}, {0, 0, 1, 0}},
       {{0, 0, 2, 1}, {0, 1, 2, 1}, {2, 1, 1, 1}}, 3, 2},
      {"dense row flow fills it", 3, 0, 3,
       {{0, 0, 2, 0}, {0, 0, 2, 0}, {0, 0, 1, 0}},
       {{0, 0, 2, 1}, {0, 1, 2, 1}, {2, 0, 1, 1}}, 3, 2},
      {"sparse flow never goes back before a placed item", 3, 0, 0,
       {{2, 1, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}},
       {{1, 0, 1, 1}, {0, 0, 1, 1}, {2, 0, 1, 1}}, 3, 1},
      {"a row-locked item in a full row overlaps the last columns", 3, 0, 0,
       {{1, 1, 3, 0}, {0, 1, 2, 0}},
       {{0, 0, 3, 1}, {1, 0, 2, 1}}, 3, 1},
      {"a row-locked item takes the first free columns", 3, 0, 0,
       {{1, 1, 1, 0}, {0, 1, 1, 0}},
       {{0, 0, 1, 1}, {1, 0, 1, 1}}, 3, 1},
      {"a start past the explicit columns adds implicit ones", 3, 0, 0,
       {{5, 0, 2, 0}}, {{4, 0, 2, 1}}, 6, 1},
      {"an auto item wider than the explicit columns widens the grid", 2, 0, 0,
       {{0, 0, 4, 0}}, {{0, 0, 4, 1}}, 4, 1},
      {"a negative span reaches the end of the explicit columns", 4, 0, 0,
       {{2, 1, -1, 0}}, {{1, 0, 3, 1}}, 4, 1},
      {"explicit items may overlap", 2, 0, 0,
       {{1, 1, 2, 0}, {2, 1, 0, 0}}, {{0, 0, 2, 1}, {1, 0, 1, 1}}, 2, 1},
      {"a column-locked item in row flow goes below what is taken", 2, 0, 0,
       {{0, 0, 0, 0}, {0, 0, 0, 0}, {1, 0, 0, 0}},
       {{0, 0, 1, 1}, {1, 0, 1, 1}, {0, 1, 1, 1}}, 2, 2},
      {"no items and no rows make no rows", 2, 0, 0, {}, {}, 2, 0},
      {"explicit rows stay without items", 2, 3, 0, {}, {}, 2, 3},
      {"an explicit row span over auto items", 2, 0, 0,
       {{0, 0, 0, 2}, {0, 0, 0, 0}, {0, 0, 0, 0}},
       {{0, 0, 1, 2}, {1, 0, 1, 1}, {1, 1, 1, 1}}, 2, 2},
      {"column flow fills columns top to bottom", 0, 2, 2,
       {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}},
       {{0, 0, 1, 1}, {0, 1, 1, 1}, {1, 0, 1, 1}}, 2, 2},
      {"a column-locked item in column flow extends the rows", 1, 2, 2,
       {{1, 1, 0, 2}, {1, 0, 0, 0}},
       {{0, 0, 1, 2}, {0, 2, 1, 1}}, 1, 3},
      {"sparse column flow leaves the hole, dense fills it", 0, 3, 2,
       {{0, 0, 0, 2}, {0, 0, 0, 2}, {0, 0, 0, 1}},
       {{0, 0, 1, 2}, {1, 0, 1, 2}, {1, 2, 1, 1}}, 2, 3},
      {"dense column flow", 0, 3, 4,
       {{0, 0, 0, 2}, {0, 0, 0, 2}, {0, 0, 0, 1}},
       {{0, 0, 1, 2}, {1, 0, 1, 2}, {0, 2, 1, 1}}, 2, 3},
      {"a row-locked item in column flow moves right", 0, 2, 2,
       {{1, 1, 0, 0}, {0, 1, 0, 0}},
       {{0, 0, 1, 1}, {1, 0, 1, 1}}, 2, 2},
      {"a far line is cut to the track limit", 1, 0, 0,
       {{30000, 0, 0, 0}}, {{kMaxTracks - 1, 0, 1, 1}}, kMaxTracks, 1},
      {"far lines on both axes stay within the track limit", 1, 0, 0,
       {{30000, 30000, 0, 0}, {0, 0, 0, 0}}, {{kMaxTracks - 1, kMaxTracks - 1, 1, 1}, {0, 0, 1, 1}},
       kMaxTracks, kMaxTracks},
      {"far lines in column flow", 1, 1, 2,
       {{30000, 30000, 0, 0}, {0, 0, 0, 0}}, {{kMaxTracks - 1, kMaxTracks - 1, 1, 1}, {0, 0, 1, 1}},
       kMaxTracks, kMaxTracks},
      {"a huge span is cut to the track limit", 1, 0, 0,
       {{0, 0, 1 << 30, 0}}, {{0, 0, kMaxTracks, 1}}, kMaxTracks, 1},
  };
  for (const auto& c : kCases) {
    Scratch sc;
    // Placement reads how many explicit tracks there are, not their sizes, so the 10 is arbitrary.
    std::vector<Track> cols(c.cols, Fixed(10)), rows(c.rows, Fixed(10));
    Grid g;
    g.Cols = {&cols, 0, cols.size()};
    g.Rows = {&rows, 0, rows.size()};
    g.Flow = c.flow;
    std::vector<Item> items;
    for (const Placed& p : c.in) {
      Item it;
      it.Col = p.col, it.Row = p.row, it.ColSpan = p.cspan, it.RowSpan = p.rspan;
      items.push_back(it);
    }
    // The items are rewritten in place: starts turn from 1-based lines into 0-based cells and
    // spans are normalised. That is why the results are read back from the same vector, in the
    // given order.
    const auto [C, R] = internal::place(sc, g, items, 0, items.size());
    std::vector<Placed> got;
    for (const Item& it : items) got.push_back({it.Col, it.Row, it.ColSpan, it.RowSpan});
    EXPECT_EQ(got, c.want) << c.name;
    EXPECT_EQ(C, c.wantC) << c.name;
    EXPECT_EQ(R, c.wantR) << c.name;
    // The occupancy pool must return to the length it had on entry, which is 0 for a fresh
    // Scratch. Cells left behind would pile up over later layouts.
    EXPECT_TRUE(sc.occ.empty()) << c.name;
  }
}

// Column-locked items that each extend the rows of a wide column-flow grid.
TEST(Placement, GrowingRowsStayCheap) {
  // The grid starts with one row and a stride of 1. Item 0 makes it 3000 columns wide, then 3999
  // items stack up in column 0 and end at row 3998. The stride doubles from 1 to 4096, so the wide
  // storage is re-laid 12 times instead of once for each added row.
  Scratch sc;
  std::vector<Track> rows(1, Fixed(10));
  Grid g;
  g.Rows = {&rows, 0, 1};
  g.Flow = 2;
  std::vector<Item> items(4000);
  items[0].Col = 3000;
  for (size_t i = 1; i < items.size(); i++) items[i].Col = 1;
  const auto [C, R] = internal::place(sc, g, items, 0, items.size());
  EXPECT_EQ(C, 3000);
  EXPECT_EQ(R, 3999);
  EXPECT_EQ(items.back().Row, 3998);
  EXPECT_TRUE(sc.occ.empty());
}

// Thousands of auto cards with arbitrary spans and orders place without
// overlapping one another and give the occupancy cells back.
TEST(Placement, ManyCardsDoNotOverlap) {
  // The flows are sparse row, dense row, sparse column and dense column, in this order.
  for (uint8_t flow : {0, 3, 2, 4}) {
    Scratch sc;
    std::vector<Track> cols(5, Fixed(10)), rows(5, Fixed(10));
    Grid g;
    g.Cols = {&cols, 0, cols.size()};
    g.Rows = {&rows, 0, rows.size()};
    g.Flow = flow;
    std::vector<Item> items(3000);
    for (size_t i = 0; i < items.size(); i++) {
      items[i].ColSpan = int64_t(i % 3);
      // Spans of 0 and 1 both normalise to 1, so no item here is taller than one row. With no
      // locked items either, flow 0 takes the short path in place that moves a cursor and never
      // touches the occupancy grid, while the other three flows search that grid.
      items[i].RowSpan = int64_t(i % 2);
    }
    const auto [C, R] = internal::place(sc, g, items, 0, items.size());
    std::vector<uint8_t> seen(size_t(C * R), 0);
    for (const Item& it : items) {
      for (int64_t r = it.Row; r < it.Row + it.RowSpan; r++) {
        for (int64_t c = it.Col; c < it.Col + it.ColSpan; c++) {
          // This has to be an ASSERT: an item outside the returned C by R area would otherwise
          // index past the end of seen.
          ASSERT_TRUE(c < C && r < R) << int(flow);
          // The postfix increment yields the count before this visit, so the first item on a cell
          // sees 0 and a second one sees 1 and fails.
          EXPECT_EQ(seen[size_t(r * C + c)]++, 0) << int(flow) << " " << r << "," << c;
        }
      }
    }
    EXPECT_TRUE(sc.occ.empty());
  }
}

TEST(TrackSizing, Sizes) {
  struct Case {
    const char* name;
    std::vector<Track> tracks;
    float avail, gap;
    bool stretch;
    // Each entry reads as first track, span, min-content and max-content. Their order matters
    // among spanning items, because each one builds on the sizes left by those before it.
    std::vector<contrib> cs;
    std::vector<float> want;
    // One byte per track, where 0 marks a collapsed track; left empty, it is passed as null and no
    // track is collapsed.
    std::vector<uint8_t> mask = {};
  };
  // Two content-minimum fractions in 400 with gap 10 would get 195 each; the first needs 300 and
  // is frozen there, leaving 90 for the other. Two auto tracks in 600 grow to 100 and 200, then
  // split the remaining 300 equally into 250 and 350. Spanning items in given order: 90 over three
  // tracks gives 30 each, then 100 over the first two lacks 40, so they become 50, 50 and 30.
  const Case kCases[] = {
      {"a fraction never goes below its minimum", {Fr(1, 224)}, 100, 0, true, {}, {224}},
      {"leftover beyond the minima is shared by factor", {Fr(1, 100), Fr(3)}, 500, 0, true, {},
       {125, 375}},
      {"a content minimum freezes its column", {Fr(1, 0, 0, true), Fr(1, 0, 0, true)}, 400, 10, true,
       {{0, 1, 300, 300}}, {300, 90}},
      {"half a fraction takes half the leftover", {Fr(0.5f)}, 400, 0, true, {}, {200}},
      {"half a fraction in indefinite space is its item's width", {Fr(0.5f)}, kIndefinite, 0, true,
       {{0, 1, 40, 100}}, {100}},
      {"auto tracks grow to max-content, then stretch equally", {Auto(), Auto()}, 600, 0, true,
       {{0, 1, 50, 100}, {1, 1, 50, 200}}, {250, 350}},
      {"without stretch auto tracks stop at max-content", {Auto(), Auto()}, 600, 0, false,
       {{0, 1, 50, 100}, {1, 1, 50, 200}}, {100, 200}},
      {"auto tracks share too little space equally", {Auto(), Auto()}, 160, 0, true,
       {{0, 1, 50, 100}, {1, 1, 50, 200}}, {80, 80}},
      {"a maximum caps maximising and stretching", {Auto(0, 100), Auto()}, 500, 0, true,
       {{0, 1, 50, 300}, {1, 1, 10, 10}}, {100, 400}},
      {"a min-content above the maximum still raises the base", {Auto(0, 100), Auto()}, 500, 0, true,
       {{0, 1, 150, 150}, {1, 1, 10, 10}}, {150, 350}},
      {"stretch stops at every track's maximum", {Auto(0, 100), Auto(0, 50)}, 500, 0, true,
       {{0, 1, 10, 10}, {1, 1, 10, 10}}, {100, 50}},
      {"a spanning item over a fraction leaves auto tracks alone", {Auto(), Fr(1)}, 400, 0, true,
       {{0, 2, 300, 300}}, {0, 400}},
      {"a spanning item over a fraction sets the fr size when indefinite", {Auto(), Fr(1)},
       kIndefinite, 0, true, {{0, 2, 300, 300}}, {0, 300}},
      {"a spanning item's share goes on top of its raised base", {Auto(), Auto()}, kIndefinite, 10,
       true, {{0, 2, 110, 210}}, {150, 150}},
      {"a spanning item's max-content spreads over its auto tracks", {Auto(), Auto()}, kIndefinite,
       10, true, {{0, 2, 0, 210}}, {100, 100}},
      {"single-track items come before spanning ones", {Auto(), Auto()}, kIndefinite, 0, true,
       {{0, 2, 0, 100}, {0, 1, 0, 80}}, {90, 10}},
      {"spanning items are taken in the order given, not by span", {Auto(), Auto(), Auto()},
       kIndefinite, 0, true, {{0, 3, 0, 90}, {0, 2, 0, 100}}, {50, 50, 30}},
      {"indefinite: every other track at its growth limit",
       {Fixed(50), Auto(), Pct(10), Auto(0, 30)}, kIndefinite, 0, true,
       {{1, 1, 20, 80}, {2, 1, 5, 60}, {3, 1, 10, 90}}, {50, 80, 60, 30}},
      {"a definite percentage", {Pct(25), Auto()}, 400, 0, false, {}, {100, 0}},
      {"a fixed track is clamped, the minimum winning", {Track{kFixed, 10, 40, 20, false}}, 400, 0,
       false, {}, {40}},
      {"an unknown kind is a fixed track", {Track{9, 70, 0, 0, false}}, 400, 0, true, {}, {70}},
      {"a fraction maximum freezes it", {Fr(1, 0, 50), Fr(1)}, 400, 0, true, {}, {50, 350}},
      {"collapsed tracks stay 0", {Fixed(100), Fixed(100), Fixed(100)}, 400, 10, true, {},
       {100, 0, 100}, {1, 0, 1}},
      {"zero fractions in indefinite space stay finite", {Fr(0), Auto()}, kIndefinite, 0, true,
       {{0, 1, 10, 50}}, {0, 0}},
      {"a content minimum from a spanning item over fractions",
       {Fr(1, 0, 0, true), Fr(1, 0, 0, true)}, 100, 0, true, {{0, 2, 400, 400}}, {200, 200}},
      {"content minimum on a fixed track does not double it", {Fixed(80), Fr(1, 0, 0, true)}, 400,
       0, true, {{1, 1, 100, 100}}, {80, 320}},
  };
  for (const auto& c : kCases) {
    std::vector<Track> t = c.tracks;
    // Filling with -1 makes a size that was never written fail, since every wanted size is 0 or
    // more. The limits array is working room for the sizing and is not checked.
    std::vector<float> sizes(t.size(), -1), limits(t.size(), -1);
    internal::sizeTracks(Tracks{&t, 0, t.size()}, Tracks{}, t.size(), c.stretch, c.avail, c.gap,
                         c.cs.data(), c.cs.size(), c.mask.empty() ? nullptr : c.mask.data(),
                         sizes.data(), limits.data());
    // A want list of the wrong length stops the test here, before the loop below could read past
    // its end.
    ASSERT_EQ(sizes.size(), c.want.size()) << c.name;
    for (size_t i = 0; i < sizes.size(); i++) {
      EXPECT_NEAR(sizes[i], c.want[i], 0.01) << c.name << " track " << i;
    }
  }
}

TEST(TrackSizing, ImplicitTracksFollowThePattern) {
  std::vector<Track> expl = {Fixed(10)}, pat = {Fixed(20), Fixed(30)};
  const Tracks t{&expl, 0, 1}, p{&pat, 0, 2};
  const float want[] = {10, 20, 30, 20};
  // Past the one explicit track the pattern repeats from its start: index 1 takes 20, index 2
  // takes 30 and index 3 wraps round to 20.
  for (size_t i = 0; i < 4; i++) EXPECT_EQ(internal::trackAt(t, p, i).V, want[i]) << i;
  // Without a pattern, an implicit track is auto.
  EXPECT_EQ(internal::trackAt(t, Tracks{}, 3).Kind, kAuto);
}

TEST(TrackPlacement, Distribution) {
  struct Case {
    const char* name;
    std::vector<float> sizes;
    std::vector<uint8_t> mask;
    // The codes are 1 start, 2 center, 3 end, 4 stretch, 5 space-between, 6 space-around and 7
    // space-evenly.
    uint8_t dist;
    float avail;
    std::vector<float> want;
    // The tracks plus the gaps between uncollapsed ones, without the space that distribution adds,
    // so space-between still reports 210 here.
    float wantUsed;
  };
  // Two tracks of 100 with the gap of 10 use 210 of 500 and leave 290. Space-around puts 290 / 4 =
  // 72.5 before the first track and twice that between the two, so the second starts at 72.5 + 110
  // + 145 = 327.5. Space-evenly uses thirds of 96.67, which puts the second at 303.33. With 610
  // used of 500 nothing is left to share and the tracks start at 0.
  const Case kCases[] = {
      {"start", {100, 100}, {}, 1, 500, {0, 110}, 210},
      {"stretch distributes nothing", {100, 100}, {}, 4, 500, {0, 110}, 210},
      {"center", {100, 100}, {}, 2, 500, {145, 255}, 210},
      {"end", {100, 100}, {}, 3, 500, {290, 400}, 210},
      {"space-between", {100, 100}, {}, 5, 500, {0, 400}, 210},
      {"space-between with one track adds nothing", {100}, {}, 5, 500, {0}, 100},
      {"space-around", {100, 100}, {}, 6, 500, {72.5f, 327.5f}, 210},
      {"space-evenly", {100, 100}, {}, 7, 500, {96.6667f, 303.3333f}, 210},
      {"indefinite space distributes nothing", {100, 100}, {}, 2, kIndefinite, {0, 110}, 210},
      {"no free space", {300, 300}, {}, 2, 500, {0, 310}, 610},
      {"a collapsed track takes no gap", {100, 0, 100}, {1, 0, 1}, 1, 500, {0, 110, 110}, 210},
  };
  for (const auto& c : kCases) {
    std::vector<float> off(c.sizes.size());
    const auto [used, u] = internal::placeTracks(c.sizes.data(), c.mask.empty() ? nullptr : c.mask.data(),
                                                 c.sizes.size(), c.dist, 10, c.avail, off.data());
    EXPECT_NEAR(used, c.wantUsed, 0.01) << c.name;
    for (size_t i = 0; i < off.size(); i++) EXPECT_NEAR(off[i], c.want[i], 0.01) << c.name << " " << i;
  }
}

// A card fills the width of its cell and has a fixed height, so its box shows the column width
// directly. Its content widths stay at their defaults.
Cell Card(float h) {
  Cell c;
  c.h = h;
  c.flags = kFillW | kFixedH;
  c.fixedH = h;
  return c;
}

TEST(Layout, Boxes) {
  struct Case {
    const char* name;
    Container grid;
    float w, h;
    std::vector<std::string> want;
    float wantW, wantH;
  };
  // At 1000 wide, four columns fit and each gets (1000 - 48) / 4 = 238, so the fifth card wraps to
  // y = 100 + 16. At 1300 five fit, each (1300 - 64) / 5 = 247.2 wide.
  Container cards;
  cards.cols = {Fr(1, 224)};
  cards.colsRepeat = 1;
  cards.gapX = cards.gapY = 16;
  cards.cells = {Card(100), Card(100), Card(100), Card(100), Card(100)};

  // Nine columns of 100 with gap 10 fit in 1000 and use 980. With colsRepeat 2 the seven empty
  // ones collapse with their gaps, leaving 210 to centre at (1000 - 210) / 2 = 395. With
  // colsRepeat 1 all nine stay and the cards start at 10.
  Container fit;
  fit.cols = {Fixed(100)};
  fit.colsRepeat = 2;
  fit.gapX = 10;
  fit.justify = 2;
  fit.cells = {Card(20), Card(20)};
  Container fill = fit;
  fill.colsRepeat = 1;

  // The row's shared baseline is 30, taken from b, so a with baseline 10 moves down by 20. The
  // item s spans two rows and stays at the top: with the shared baseline it would have moved down
  // by 25.
  Container baseline;
  baseline.cols = {Fixed(100), Fixed(100), Fixed(100)};
  Cell a = Card(20), b = Card(40), s = Card(10);
  a.align = b.align = s.align = 8;
  a.baseline = 10, b.baseline = 30, s.baseline = 5;
  s.rspan = 2;
  baseline.cells = {a, b, s};

  // The 200 left over becomes 100 more between neighbouring columns. The wide item covers two
  // columns and the enlarged space between them, 100 + 100 + 100 = 300, and the last column starts
  // at 400.
  Container between;
  between.cols = {Fixed(100), Fixed(100), Fixed(100)};
  between.justify = 5;
  Cell wide = Card(10);
  wide.cspan = 2;
  between.cells = {wide, Card(10)};

  // The cells are 100 by 50. The centred 40 by 20 item lands at 30,15 in the first cell, and the
  // end-aligned one at 200 - 40 = 160 and 100 - 20 = 80.
  Container aligned;
  aligned.cols = {Fixed(100), Fixed(100)};
  aligned.rows = {Fixed(50), Fixed(50)};
  Cell centre;
  centre.minW = centre.maxW = 40;
  centre.h = 20;
  centre.justify = 2, centre.align = 2;
  Cell end = centre;
  end.justify = 3, end.align = 3;
  end.col = 2, end.row = 2;
  Cell fill_h;
  fill_h.flags = kFillH;
  // The filled height wins over this value: the wanted box is 50 high, as tall as the row.
  fill_h.fixedH = 4;
  fill_h.minW = 10, fill_h.maxW = 10;
  fill_h.justify = 1;
  fill_h.col = 2, fill_h.row = 1;
  aligned.cells = {centre, end, fill_h};

  Container fixed_w;
  fixed_w.cols = {Auto(), Auto()};
  Cell fw;
  fw.flags = kFixedW;
  fw.fixedW = 70;
  fw.minW = 500, fw.maxW = 500;  // ignored: the width is fixed
  fw.h = 10;
  Cell text;
  text.minW = 30, text.maxW = 90;
  text.h = 10;
  fixed_w.cells = {fw, text};

  const Case kCases[] = {
      {"auto-fill cards at 1000", cards, 1000, kIndefinite,
       {"0,0 238x100", "254,0 238x100", "508,0 238x100", "762,0 238x100", "0,116 238x100"}, 1000, 216},
      {"auto-fill cards at 1300", cards, 1300, kIndefinite,
       {"0,0 247.2x100", "263.2,0 247.2x100", "526.4,0 247.2x100", "789.6,0 247.2x100",
        "1052.8,0 247.2x100"},
       1300, 100},
      {"auto-fit collapses the uncovered repetitions and their gaps", fit, 1000, kIndefinite,
       {"395,0 100x20", "505,0 100x20"}, 210, 20},
      {"auto-fill keeps them", fill, 1000, kIndefinite, {"10,0 100x20", "120,0 100x20"}, 980, 20},
      {"baseline items share the row's largest baseline", baseline, 400, kIndefinite,
       {"0,20 100x20", "100,0 100x40", "200,0 100x10"}, 300, 40},
      {"space-between widens a spanning item's cell", between, 500, kIndefinite,
       {"0,0 300x10", "400,0 100x10"}, 300, 10},
      {"alignment in the cell and a filled height", aligned, 300, 200,
       {"30,15 40x20", "160,80 40x20", "100,0 10x50"}, 200, 100},
      {"a fixed width contributes itself", fixed_w, kIndefinite, kIndefinite,
       {"0,0 70x10", "70,0 90x10"}, 160, 10},
  };
  for (const auto& c : kCases) {
    TableHost h;
    h.grids[1] = c.grid;
    const auto [w, ht] = layout(h, 1, true, c.w, c.h);
    EXPECT_NEAR(w, c.wantW, 0.01) << c.name;
    EXPECT_NEAR(ht, c.wantH, 0.01) << c.name;
    // Boxes are compared in item order, so a box handed over for the wrong item fails as well.
    EXPECT_EQ(strs(h.boxes[1]), c.want) << c.name;
    EXPECT_EQ(h.ends, 1) << c.name;
  }
}

// Measuring never stretches auto tracks nor distributes space, and hands over no
// boxes.
TEST(Layout, MeasuringActsAsStart) {
  Container g;
  g.cols = {Auto(), Auto()};
  Cell a;
  a.minW = 20, a.maxW = 50, a.h = 10;
  g.cells = {a, a};
  for (bool arrange : {false, true}) {
    TableHost h;
    h.grids[1] = g;
    const auto [w, ht] = layout(h, 1, arrange, 400, kIndefinite);
    // Both columns have a max-content of 50. Measuring reports their sum of 100, while arranging
    // stretches them over the full 400.
    EXPECT_EQ(w, arrange ? 400 : 100) << arrange;
    EXPECT_EQ(ht, 10) << arrange;
    EXPECT_EQ(h.arranges, arrange ? 1 : 0);
  }
}

// A track that takes no content ignores a content minimum, so a measured grid
// is as tall as the arranged one.
TEST(Layout, MeasuringAndArrangingAgreeOnTracksWithoutContent) {
  struct Case {
    const char* name;
    Track row;
    float wantH;
  };
  const Case kCases[] = {
      {"a fixed row", Track{kFixed, 30, 0, 0, true}, 30},
      {"a row of an unknown kind", Track{9, 30, 0, 0, true}, 30},
      {"a percentage row of a definite height", Track{kPercent, 10, 0, 0, true}, 20},
  };
  for (const auto& c : kCases) {
    for (bool arrange : {false, true}) {
      Container g;
      g.cols = {Fixed(50)};
      g.rows = {c.row};
      // Start on both axes keeps the arranged pass from stretching or moving tracks, so both
      // passes can be held to the same height.
      g.justify = g.alignContent = 1;
      Cell tall;
      // Taller than each of the rows, so a row that wrongly honoured its content minimum would
      // come out at 90. The percentage row is 10 percent of the definite height 200, which is 20.
      tall.h = 90;
      g.cells = {tall};
      TableHost h;
      h.grids[1] = g;
      EXPECT_EQ(layout(h, 1, arrange, 400, 200).second, c.wantH) << c.name << " arrange " << arrange;
    }
  }
}

TEST(Layout, ContentMeasurementOnlyWhereTracksNeedIt) {
  struct Case {
    const char* name;
    std::vector<Track> cols;
    float w;
    // How many item widths the engine asks the host for. A measurement can be costly in a real
    // host, so columns whose size does not depend on content should ask for none.
    int wantIntrinsics;
    std::vector<float> wantCols;
  };
  // The content-minimum row shares 410 as 205 each, freezes the first column at 300 and leaves
  // 110. In indefinite space there is nothing to share, so one fraction becomes the widest item,
  // 300, for both columns. In the last row the item in the fixed column is not measured, and the
  // auto column stretches to 400 - 10 = 390.
  const Case kCases[] = {
      {"fixed columns measure nothing", {Fixed(50), Fixed(60)}, 400, 0, {50, 60}},
      {"plain fractions measure nothing", {Fr(1), Fr(1)}, 410, 0, {205, 205}},
      {"content-minimum fractions measure", {Fr(1, 0, 0, true), Fr(1, 0, 0, true)}, 410, 2, {300, 110}},
      {"fractions in indefinite space measure", {Fr(1), Fr(1)}, kIndefinite, 2, {300, 300}},
      {"auto columns measure", {Auto(), Fixed(10)}, 400, 1, {390, 10}},
  };
  for (const auto& c : kCases) {
    Container g;
    g.cols = c.cols;
    Cell big;
    big.minW = 300, big.maxW = 300, big.h = 10;
    Cell small;
    small.minW = 0, small.maxW = 0, small.h = 10;
    g.cells = {big, small};
    TableHost h;
    h.grids[1] = g;
    layout(h, 1, true, c.w, kIndefinite);
    EXPECT_EQ(h.intrinsics, c.wantIntrinsics) << c.name;
    EXPECT_EQ(h.colSizes[1], c.wantCols) << c.name;
  }
}

// A grid inside an item runs on the same pools while the outer layout still
// holds its ranges; the nested grid makes the pools grow (and move).
TEST(Layout, NestedGridsShareThePools) {
  Container inner;
  inner.cols = {Fr(1), Fr(1)};
  for (int i = 0; i < 2000; i++) inner.cells.push_back(Card(5));

  Container outer;
  outer.cols = {Auto(), Auto(), Auto()};
  outer.gapX = 10;
  for (int i = 0; i < 6; i++) {
    Cell c;
    c.minW = 10.0f * float(i + 1), c.maxW = c.minW;
    c.h = 7;
    outer.cells.push_back(c);
  }

  TableHost plain;
  plain.grids[1] = outer;
  layout(plain, 1, true, kIndefinite, kIndefinite);

  // The plain run is already done, so the two runs differ just in the nested grid held by items 1
  // and 4.
  outer.cells[1].nest = 2;
  outer.cells[4].nest = 2;
  TableHost nested;
  nested.grids[1] = outer;
  nested.grids[2] = inner;
  layout(nested, 1, true, kIndefinite, kIndefinite);

  // Equal boxes show that the outer layout still found its own values after the nested runs. A raw
  // pointer into a pool, kept across a nested call, would dangle once that pool reallocates.
  EXPECT_EQ(strs(nested.boxes[1]), strs(plain.boxes[1]));
  EXPECT_EQ(nested.begins, nested.ends);
  // 2000 cards in two columns make 1000 rows, which shows that the nested grid really was laid
  // out.
  EXPECT_EQ(nested.rowSizes[2].size(), 1000u);
  // Both the outer and the nested layouts must have given back their ranges; a leftover would make
  // the shared pools grow with each layout.
  EXPECT_TRUE(nested.sc.f.empty());
  EXPECT_TRUE(nested.sc.cs.empty());
  EXPECT_TRUE(nested.sc.boxes.empty());
  EXPECT_TRUE(nested.sc.tracks.empty());
  EXPECT_TRUE(nested.items.empty());
}

TEST(Layout, AnExceptionStillEndsTheFrame) {
  Container g;
  g.cols = {Auto()};
  g.colsRepeat = 2;
  Cell c;
  c.maxW = 10;
  g.cells = {c};
  TableHost h;
  h.grids[1] = g;
  h.throwOnWidth = 0;
  EXPECT_THROW(layout(h, 1, true, 100, 100), std::runtime_error);
  // The end call and the release of the pool ranges have to happen while the exception unwinds,
  // since no normal return is reached. Otherwise the frame would stay open and the next layout
  // would start on stale ranges.
  EXPECT_EQ(h.ends, 1);
  EXPECT_TRUE(h.frames.empty());
  EXPECT_TRUE(h.sc.f.empty());
  EXPECT_TRUE(h.sc.used.empty());
  EXPECT_TRUE(h.sc.tracks.empty());
}

// Measured, so auto tracks keep their content size.
TEST(Layout, EmptyGrids) {
  struct Case {
    const char* name;
    Container g;
    float wantW, wantH;
  };
  Container none;
  Container rows;
  rows.rows = {Fixed(30), Fixed(20)};
  rows.gapY = 5;
  Container cols;
  cols.cols = {Fixed(30), Fixed(20)};
  cols.flow = 2;
  // The second grid is 30 + 5 + 20 = 55 high without any item. In the third, column flow starts
  // its occupancy grid with at least one row, and that row is auto and empty, so it adds no height
  // to the 50 wide columns.
  const Case kCases[] = {
      {"no tracks, no items: one auto column, no rows", none, 0, 0},
      {"explicit rows stay", rows, 0, 55},
      {"column flow keeps one row", cols, 50, 0},
  };
  for (const auto& c : kCases) {
    TableHost h;
    h.grids[1] = c.g;
    const auto [w, ht] = layout(h, 1, false, 300, 300);
    EXPECT_EQ(w, c.wantW) << c.name;
    EXPECT_EQ(ht, c.wantH) << c.name;
  }
}

// The hook is shared by the whole process, so its former value is saved first and put back at the
// end. The checks are EXPECTs, which carry on after a failure, so the last line still restores it.
TEST(Link, StoresLayoutOnce) {
  const LayoutFn before = LayoutHook();
  SetLayoutHook(nullptr);
  Link();
  EXPECT_EQ(LayoutHook(), &layout);
  auto other = [](Host&, uint32_t, bool, float, float) { return std::pair{1.0f, 2.0f}; };
  SetLayoutHook(other);
  // A hook that is already set must survive: Link fills in layout when the hook is null and leaves
  // another function alone.
  Link();
  // The lambda captures nothing and so converts to a plain function pointer; the cast makes that
  // conversion explicit for the comparison.
  EXPECT_EQ(LayoutHook(), static_cast<LayoutFn>(other));
  SetLayoutHook(before);
}

}  // namespace
}  // namespace vesk::gridlayout
