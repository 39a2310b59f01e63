// The horizontal shelf on a page: arrows only for overflowing rows, clamped
// arrow steps, the first card under the title, and both See All targets.
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/internal/app/app.h"
#include "app/internal/app/testing/app_harness.h"
#include "framework/style/options.h"
#include "framework/ui/element.h"

namespace orvan::app {
namespace {

namespace s = vesk::style;
using testing::PageWindow;

void Cards(int n) {
  for (int i = 0; i < n; ++i) {
    vesk::ui::Box().Label(fmt::format("card{}", i)).Style({s::Width(200), s::Height(100), s::NoShrink(true)});
  }
}

TEST(HorizontalShelf, ArrowsStepClampedFromWhereTheRowIs) {
  PageWindow w;
  w.Mount([](App& a) { a.horizontalShelf("Latest", nullptr, [] { Cards(10); }, 500); });
  ASSERT_EQ(w.WithLabel("Scroll Left").size(), 1u);
  ASSERT_EQ(w.WithLabel("Scroll Right").size(), 1u);
  EXPECT_EQ(w.CountText("See All"), 0);
  const vesk::ui::nodeID first = w.WithLabel("card0")[0];
  const float x0 = w.Box(first).X;
  // The first card starts under the title.
  EXPECT_FLOAT_EQ(x0, w.Box(w.WithText("Latest")[0]).X);
  // Ten cards of 200 with gaps of 18 overflow the 1280 row by 882.
  const float max_x = 10 * 200 + 9 * 18 - 1280;
  struct Step {
    const char* arrow;
    float offset;
  };
  const Step kSteps[] = {{"Scroll Left", 0}, {"Scroll Right", 500}, {"Scroll Right", max_x}, {"Scroll Right", max_x},
                         {"Scroll Left", max_x - 500}, {"Scroll Left", 0}};
  for (const Step& st : kSteps) {
    w.ClickNode(w.WithLabel(st.arrow)[0]);
    w.Settle();
    EXPECT_NEAR(x0 - w.Box(first).X, st.offset, 0.5f) << st.arrow;
  }
}

TEST(HorizontalShelf, FittingRowHasNoArrowsAndSeeAllRunsFromBothPlaces) {
  PageWindow w;
  int calls = 0;
  w.Mount([&](App& a) { a.horizontalShelf("Cast", [&] { ++calls; }, [] { Cards(2); }, 480); });
  EXPECT_TRUE(w.WithLabel("Scroll Left").empty());
  EXPECT_TRUE(w.WithLabel("Scroll Right").empty());
  ASSERT_EQ(w.WithLabel("See All").size(), 1u);
  w.ClickNode(w.WithLabel("See All")[0]);
  w.ClickNode(w.WithLabel("Cast")[0]);
  w.Settle();
  EXPECT_EQ(calls, 2);
}

}  // namespace
}  // namespace orvan::app
