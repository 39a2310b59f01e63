// Layout runs whenever a grid is measured or arranged: once the pools have
// grown, a layout (nested grids included) allocates nothing.
#include <gtest/gtest.h>

#include "framework/base/testing/counting_new.h"
#include "framework/internal/gridlayout/table_host_testing.h"

namespace vesk::gridlayout {
namespace {

using namespace testing;

TEST(Allocations, WarmLayouts) {
  Container inner;
  inner.cols = {Fr(1, 20)};
  inner.colsRepeat = 2;
  inner.flow = 3;
  for (int i = 0; i < 50; i++) {
    Cell c;
    c.h = 5;
    c.cspan = i % 3;
    inner.cells.push_back(c);
  }
  Container outer;
  outer.cols = {Auto(), Fr(1, 0, 0, true), Pct(20)};
  outer.autoRows = {Auto(10)};
  outer.justify = 5;
  outer.gapX = 4;
  for (int i = 0; i < 30; i++) {
    Cell c;
    c.minW = float(i), c.maxW = float(2 * i), c.h = 7;
    c.align = i % 4 == 0 ? 8 : 0;
    c.baseline = 3;
    // Items 0, 7, 14, 21 and 28 hold grid 2, so nested layouts run on the shared scratch while the
    // outer one is still in progress.
    if (i % 7 == 0) c.nest = 2;
    outer.cells.push_back(c);
  }
  TableHost h;
  h.grids[1] = outer;
  h.grids[2] = inner;
  for (bool arrange : {true, false}) {
    // This uncounted run brings the pools to their working size, and it is repeated for each value
    // of arrange because the two modes may need different room.
    layout(h, 1, arrange, 600, kIndefinite);
    const long allocations = vesk::testing::AllocationsOf(
        [&] {
          layout(h, 1, arrange, 600, kIndefinite);
          // A narrower pass with a definite height changes the track sizes, and must still fit the
          // pools as they stand.
          layout(h, 1, arrange, 500, 900);
        },
        vesk::testing::CountOn::kThisThread);
    EXPECT_EQ(allocations, 0) << arrange;
  }
}

}  // namespace
}  // namespace vesk::gridlayout
