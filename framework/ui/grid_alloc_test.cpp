// A grid container re-laid at another width, once its arrays have grown,
// allocates nothing: its frames, items and scratch pools are stacks reused by
// every grid of the window.
#include <gtest/gtest.h>

#include "framework/base/testing/counting_new.h"
#include "framework/ui/layout_testing.h"

namespace vesk::ui {
namespace {

using namespace testing;

TEST(GridAllocations, Relayout) {
  Win w(1000, 800);
  style::TrackList cols = style::makeTrackList(
      style::TrackRepeat::AutoFill, {style::Track{style::TrackKind::Fraction, false, 1, 224, 0}});
  style::TrackList inner_cols =
      style::makeTrackList(style::TrackRepeat::None, {style::Track{}, style::Track{}});
  cstyle g{};
  g.Columns = cols.data();
  g.Gap = 16;
  g.Height = Px(800);
  g.Overflow = style::OverflowMode::ScrollY;
  nodeID grid = w.Box(w.e.root, g);
  for (int i = 0; i < 200; i++) {
    cstyle card = Sized(0, 100);
    card.Order = static_cast<int16_t>(i % 3);
    nodeID c = w.Box(grid, card);
    if (i % 50 == 0) {
      cstyle ig{};
      ig.Columns = inner_cols.data();
      nodeID in = w.Box(c, ig);
      w.Box(in, Sized(10, 10));
      w.Box(in, Sized(20, 10));
    }
  }
  for (float width : {1300.0f, 1000.0f}) {
    w.e.width = width;
    w.Lay();
  }
  const long allocations = vesk::testing::AllocationsOf(
      [&] {
        for (float width : {1300.0f, 1000.0f}) {
          w.e.width = width;
          w.Lay();
        }
      },
      vesk::testing::CountOn::kThisThread);
  EXPECT_EQ(allocations, 0);
  EXPECT_EQ(w.N(w.N(grid).first).w, 238);
}

}  // namespace
}  // namespace vesk::ui
