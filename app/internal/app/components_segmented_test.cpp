// Segmented controls: the painters' divider and thumb rectangles, and when the
// change callback runs.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/internal/app/app.h"
#include "app/internal/app/components.h"
#include "app/internal/app/testing/app_harness.h"

namespace orvan::app {
namespace {

using testing::PageWindow;
using rects = std::vector<segmentRect>;

// Segments start 2 in from the track's edge, so the thumb's left is 2 + 50 × v, and the 1-wide
// divider after segment i is centred on 2 + 50 × (i + 1): x 51.5, then 101.5. Resting on 2 of 4,
// the thumb spans 102 to 152 and hides the dividers at both its edges, which leaves the one at
// 51.5.
TEST(SegmentedGeometry, DividersSkipTheThumbAndItsNeighbours) {
  struct Case {
    const char* name;
    int n;
    float v;
    rects dividers;
    segmentRect thumb;
  };
  // Segments of 50 on a track at (0, 0), 28 high.
  const Case kCases[] = {
      {"rest on 0", 3, 0, {{101.5f, 6, 1, 16}}, {2, 2, 50, 24}},
      {"rest on 1 hides both edges", 3, 1, {}, {52, 2, 50, 24}},
      {"mid-flight between 0 and 1", 3, 0.5f, {}, {27, 2, 50, 24}},
      {"rest on 2 of 4 keeps the far-left edge", 4, 2, {{51.5f, 6, 1, 16}}, {102, 2, 50, 24}},
      {"an index past the end is not clamped", 3, 5, {{51.5f, 6, 1, 16}, {101.5f, 6, 1, 16}}, {252, 2, 50, 24}},
  };
  for (const Case& c : kCases) {
    segmentGeometry g = segmentedGeometry(c.n, 50, c.v, 0, 0, 28);
    EXPECT_EQ(g.dividers, c.dividers) << c.name;
    EXPECT_EQ(g.thumb, c.thumb) << c.name;
  }
  // No options: no dividers and a thumb of no width.
  segmentGeometry none = segmentedGeometry(0, 0, 0, 10, 10, 28);
  EXPECT_TRUE(none.dividers.empty());
  EXPECT_EQ(none.thumb.w, 0);
}

// Here the segments bring their own x and width, and mid-flight both blend: x (2 + 42) / 2 = 22,
// width (40 + 60) / 2 = 50. An index out of range clamps the thumb to the first or last segment,
// yet both dividers stay. In the last case segment 1 would run from 30 to 70 on a track of 50, so
// x is pulled back to 50 - 2 - 40 = 8.
TEST(SegmentedGeometry, FillVariantClampsAndInterpolates) {
  struct Case {
    const char* name;
    std::vector<float> xs, ws;
    float v, w;
    segmentRect thumb;
    size_t dividers;
  };
  const Case kCases[] = {
      {"at rest", {2, 52, 102}, {50, 50, 50}, 1, 154, {52, 2, 50, 26}, 0},
      {"index above the range", {2, 52, 102}, {50, 50, 50}, 7, 154, {102, 2, 50, 26}, 2},
      {"index below the range", {2, 52, 102}, {50, 50, 50}, -3, 154, {2, 2, 50, 26}, 2},
      {"widths blend mid-flight", {2, 42, 102}, {40, 60, 50}, 0.5f, 154, {22, 2, 50, 26}, 0},
      {"held on the track", {2, 30}, {28, 40}, 1, 50, {8, 2, 40, 26}, 0},
  };
  for (const Case& c : kCases) {
    segmentGeometry g = segmentedFillGeometry(c.xs.data(), c.ws.data(), static_cast<int>(c.xs.size()), c.v, 0, 0,
                                              c.w, 30);
    EXPECT_EQ(g.thumb, c.thumb) << c.name;
    EXPECT_EQ(g.dividers.size(), c.dividers) << c.name;
  }
  EXPECT_EQ(segmentedFillGeometry(nullptr, nullptr, 0, 0, 0, 0, 100, 30).thumb.w, 0);
}

TEST(SegmentedControl, OnChangeRunsOnlyForLaterDifferentValues) {
  PageWindow w;
  auto selected = vesk::reactive::NewSignal(1);
  std::vector<int> calls;
  w.Mount([&](App&) {
    segmentedControl(selected, "Type", [&](int i) { calls.push_back(i); }, {"All", "Movies", "Series"});
    segmentedControlFill(selected, "Kind", [&](int i) { calls.push_back(10 + i); }, {"A", "B"});
    segmentedControlFill(selected, "None", nullptr, {});
  });
  EXPECT_TRUE(calls.empty());
  selected.Set(1);
  w.Settle();
  EXPECT_TRUE(calls.empty());
  // Both controls follow the one signal, and the 10 added by the second tells its calls apart.
  // Index 2 is past the end of its two options, yet its callback still runs, after the first
  // control's.
  selected.Set(2);
  w.Settle();
  EXPECT_EQ(calls, (std::vector<int>{2, 12}));
  EXPECT_EQ(w.WithLabel("None").size(), 0u);
  ASSERT_EQ(w.WithLabel("Type").size(), 1u);
  ASSERT_EQ(w.WithLabel("Kind").size(), 1u);
  EXPECT_EQ(w.Box(w.WithLabel("Kind")[0]).W, 1280);
}

}  // namespace
}  // namespace orvan::app
