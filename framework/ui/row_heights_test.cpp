/*
 * Checks offsets, lookups, averages, keys and row changes against values worked out by hand.
 * Several tests run a table of cases: With() fills a new list through set(), and the case's name
 * is printed on failure. Some tests also read ids, blocks and dirty directly, because top() and
 * height() give plausible numbers from the estimate even where a height is missing.
 */
#include "framework/ui/row_heights.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace vesk::ui {
namespace {

struct Known {
  int row;
  float h;
};

// Heights go in by the given order and pass setE()'s checks, so a case may list bad rows or
// heights. The blocks are unique_ptrs, so the result can be moved but not copied.
rowHeights With(int n, double def, std::vector<Known> known) {
  rowHeights r(n, def);
  for (const Known& k : known) r.set(k.row, k.h);
  return r;
}

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

TEST(RowHeights, Offsets) {
  struct Case {
    const char* name;
    int n;
    double def;
    std::vector<Known> known;
    int row;
    double gap, want;
  };
  // Once a height is known, def no longer counts: rows 0 and 130 at 10 and 50 make the estimate
  // 30, not 99. Row 132 then lies at 10 + 127 * 30 for the first two blocks plus 30 + 30 + 50 +
  // 30, which is 3960. In the last case 5000000 is 64 * 78125, so the end falls just past the last
  // stored block and comes from the prefix sums alone.
  const Case kCases[] = {
      {"no known heights: every row at the default", 1000, 12, {}, 7, 3, 7 * 15},
      {"known rows and the estimate between them", 1000, 99, {{0, 10}, {1, 30}}, 2, 0, 40},
      {"rows far past the known block", 1000, 99, {{0, 10}, {1, 30}}, 100, 0, 40 + 98 * 20},
      {"rows inside a later known block", 1000, 99, {{0, 10}, {130, 50}}, 132, 0, 10 + 129 * 30 + 50 + 30},
      {"the gap counts once per row before", 1000, 10, {{0, 20}}, 3, 5, 20 + 2 * 20 + 15},
      {"a row past the end is the end", 10, 10, {}, 50, 1, 110},
      {"a negative row is the start", 10, 10, {}, -5, 1, 0},
      {"a NaN height keeps the estimate", 100, 10, {{0, 20}, {1, kNaN}}, 2, 0, 40},
      {"an infinite height keeps the estimate", 100, 10, {{0, 20}, {1, kInf}}, 2, 0, 40},
      {"a negative height keeps the estimate", 100, 10, {{0, 20}, {1, -4}}, 2, 0, 40},
      {"rows outside the list are ignored", 100, 10, {{-1, 500}, {100, 500}}, 3, 0, 30},
      {"millions of rows with a few known", 5000000, 20, {{4999999, 40}, {2500000, 40}}, 5000000, 0,
       (5000000 - 2) * 40.0 + 80},
  };
  for (const auto& c : kCases) {
    rowHeights r = With(c.n, c.def, c.known);
    EXPECT_DOUBLE_EQ(r.top(c.row, c.gap), c.want) << c.name;
  }
}

TEST(RowHeights, SparseBlocks) {
  // The rows arrive out of order, yet ids has to come out ascending, as 0, 31250 and 78124, since
  // the lookups bisect it.
  rowHeights r = With(5000000, 20, {{0, 1}, {4999999, 2}, {2000000, 3}});
  EXPECT_EQ(r.ids, (std::vector<int>{0, 2000000 / 64, 4999999 / 64}));
  EXPECT_EQ(r.blocks.size(), 3u);
}

TEST(RowHeights, RowAt) {
  struct Case {
    const char* name;
    int n;
    std::vector<Known> known;
    double y, gap;
    int want;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Unknown rows start at 20 here. For y = 4003 the search settles on block 3, whose top is 3840,
  // and the walk stops at row 200, the first to end beyond y, at 4020. NaN fails both comparisons:
  // the search falls to block 0 and the walk runs to its last row, 63.
  const Case kCases[] = {
      {"a y on a row's top edge is that row", 1000, {{0, 10}, {1, 30}}, 40, 0, 2},
      {"just above the edge is the row above", 1000, {{0, 10}, {1, 30}}, 39.99, 0, 1},
      {"a gap belongs to the row above it", 1000, {}, 24, 5, 0},
      {"after the gap the next row", 1000, {}, 25, 5, 1},
      {"rows in a later block", 1000, {}, 200 * 20 + 3, 0, 200},
      {"past the end is the last row", 1000, {}, 1e12, 0, 999},
      {"before the start is row 0", 1000, {}, -50, 0, 0},
      {"NaN answers a row in range", 1000, {}, nan, 0, 63},
      {"an empty list answers 0", 0, {}, 10, 0, 0},
      {"a one-row list", 1, {}, 1e9, 0, 0},
  };
  for (const auto& c : kCases) {
    rowHeights r = With(c.n, 20, c.known);
    EXPECT_EQ(r.rowAt(c.y, c.gap), c.want) << c.name;
  }
  // Every row's top maps back to it, also when the estimate is a fraction
  // that sums and products round differently.
  struct Back {
    std::vector<Known> known;
    double gap;
  };
  // Heights 10, 10 and 11 make the estimate 31 / 3. The first set leaves block 2 empty between
  // stored ones, so both branches of rowAt()'s walk run.
  const Back kBacks[] = {
      {{{3, 40}, {70, 2}, {200, 90}}, 2},
      {{{0, 10}, {1, 10}, {2, 11}}, 0},
      {{{0, 10}, {1, 10}, {2, 11}}, 1.5},
      {{{5, 7.3f}, {130, 1.1f}}, 0.7},
  };
  for (const Back& b : kBacks) {
    rowHeights r = With(300, 15, b.known);
    for (int i = 0; i < 300; i++) EXPECT_EQ(r.rowAt(r.top(i, b.gap), b.gap), i) << i << " gap " << b.gap;
  }
}

TEST(RowHeights, Estimates) {
  rowHeights r = With(100000, 8, {});
  EXPECT_EQ(r.estimate(), 8);
  EXPECT_EQ(r.localEstimate(500), 8);
  for (int i = 0; i < 64; i++) r.set(i, 10);
  // Now only blocks 0 and 100 hold heights, 64 rows at 10 and 8 at 200, so the overall average is
  // 2240 / 72, about 31.1.
  for (int i = 64 * 100; i < 64 * 100 + 8; i++) r.set(i, 200);
  EXPECT_NEAR(r.estimate(), (64 * 10 + 8 * 200) / 72.0, 1e-9);
  // Near the tall rows their average, far from both the global one.
  EXPECT_EQ(r.localEstimate(64 * 110), 200);
  EXPECT_EQ(r.localEstimate(64 * 10), 10);
  EXPECT_NEAR(r.localEstimate(64 * 50), r.estimate(), 1e-9);
  // The window is 16 blocks either side, the upper end excluded.
  EXPECT_EQ(r.localEstimate(64 * 116), 200);
  // From block 117 the window starts at block 101, and from block 84 it ends at 99. Both miss the
  // tall rows and hold no heights, so the overall average answers.
  EXPECT_NEAR(r.localEstimate(64 * 117), r.estimate(), 1e-9);
  EXPECT_EQ(r.localEstimate(64 * 85), 200);
  EXPECT_NEAR(r.localEstimate(64 * 84), r.estimate(), 1e-9);
}

TEST(RowHeights, MeasurementKeys) {
  rowHeights r(10, 5);
  r.setE(3, 7, 40, 300);
  EXPECT_EQ(r.knownHeight(3, 7, 300), (std::pair<bool, double>{true, 40}));
  EXPECT_FALSE(r.knownHeight(3, 7, 300.001f).first);
  EXPECT_FALSE(r.knownHeight(3, 8, 300).first);
  EXPECT_FALSE(r.knownHeight(4, 7, 300).first);
  EXPECT_EQ(r.height(3), 40);
  // The same key and height again changes nothing.
  r.index();
  r.setE(3, 7, 40, 300);
  EXPECT_FALSE(r.dirty);
  r.setE(3, 7, 41, 300);
  EXPECT_TRUE(r.dirty);
  // Rows outside the list change nothing.
  r.index();
  r.setE(-1, 7, 40, 300);
  r.setE(10, 7, 40, 300);
  EXPECT_FALSE(r.dirty);
  // Shifting loses the keys but keeps the height.
  r.shift(1);
  EXPECT_FALSE(r.knownHeight(4, 7, 300).first);
  EXPECT_EQ(r.height(4), 41);
}

TEST(RowHeights, ResizeAndShift) {
  struct Case {
    const char* name;
    int n;
    std::vector<Known> known;
    int resize;  // -1: none
    int shift;
    std::vector<Known> want;  // the rows still known with their heights
    size_t wantBlocks;
  };
  const Case kCases[] = {
      {"resize to 70 keeps rows 64-69", 200, {{64, 1}, {69, 2}, {70, 3}, {127, 4}, {130, 5}}, 70, 0,
       {{64, 1}, {69, 2}}, 1},
      {"resize to 64 drops block 1", 200, {{3, 9}, {64, 1}, {69, 2}}, 64, 0, {{3, 9}}, 1},
      {"resize to 0 forgets everything", 200, {{3, 9}}, 0, 0, {}, 0},
      {"shift down", 200, {{0, 1}, {63, 2}}, -1, 2, {{2, 1}, {65, 2}}, 2},
      {"shift up drops rows before 0", 200, {{0, 1}, {5, 2}}, -1, -3, {{2, 2}}, 1},
      {"shift past the end drops them", 200, {{150, 1}, {190, 2}}, -1, 20, {{170, 1}}, 1},
      {"shift by more than the rows leaves it empty", 200, {{0, 1}, {199, 2}}, -1, 1 << 30, {}, 0},
      {"shift far up leaves it empty", 200, {{0, 1}, {199, 2}}, -1, -(1 << 30), {}, 0},
  };
  for (const auto& c : kCases) {
    rowHeights r = With(c.n, 50, c.known);
    if (c.resize >= 0) r.resize(c.resize);
    if (c.shift) r.shift(c.shift);
    std::vector<std::pair<int, float>> got, want;
    // Reads the known bits, since height() would hide a lost row behind the estimate. Blocks
    // ascend, so a case has to list its wanted rows in ascending order too.
    for (size_t k = 0; k < r.blocks.size(); k++) {
      for (int j = 0; j < 64; j++) {
        if (r.blocks[k]->known >> j & 1) got.push_back({r.ids[k] * 64 + j, r.blocks[k]->h[j]});
      }
    }
    for (const Known& k : c.want) want.push_back({k.row, k.h});
    EXPECT_EQ(got, want) << c.name;
    EXPECT_EQ(r.blocks.size(), c.wantBlocks) << c.name;
    double total = 0;
    for (const Known& k : c.want) total += k.h;
    const int n = r.n;
    EXPECT_DOUBLE_EQ(r.top(n, 0), total + double(n - int(c.want.size())) * r.estimate()) << c.name;
  }
  // Growing again after a resize does not bring the forgotten rows back.
  rowHeights r = With(200, 50, {{69, 2}, {70, 3}});
  r.resize(70);
  r.resize(200);
  // Row 69 holds the one height left, so the estimate is 2; had row 70's bit survived, this would
  // be 3.
  EXPECT_EQ(r.height(70), 2);
}

TEST(RowHeights, ClearKeepsCountAndDefault) {
  rowHeights r = With(100, 7, {{1, 30}});
  r.clear();
  EXPECT_EQ(r.n, 100);
  // Ten rows at def: the average of 30 went with the cleared height.
  EXPECT_EQ(r.top(10, 0), 70);
}

}  // namespace
}  // namespace vesk::ui
