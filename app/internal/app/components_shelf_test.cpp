// The horizontal shelf on a page: arrows only for overflowing rows, clamped
// arrow steps, the first card under the title, and both See All targets.
#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/internal/app/app.h"
#include "app/internal/app/testing/app_harness.h"
#include "app/internal/app/themes.h"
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

// The arrows are the neutral pills of the palette, not the subtle fill of rows
// and fields, and each dims while its way is at the end of the row.
TEST(HorizontalShelf, ArrowsAreNeutralPillsDimmedAtTheirEnd) {
  PageWindow w;
  w.Mount([](App& a) { a.horizontalShelf("Latest", nullptr, [] { Cards(10); }, 5000); });
  const vesk::ui::nodeID left = w.WithLabel("Scroll Left").at(0);
  const vesk::ui::nodeID right = w.WithLabel("Scroll Right").at(0);
  struct Want {
    const char* at;
    float left, right;
  };
  for (const vesk::ui::nodeID id : {left, right}) EXPECT_EQ(w.engine().style(id).Background, appColors().card);
  for (const Want& want : {Want{"start", 0.32f, 1}, Want{"end", 1, 0.32f}}) {
    EXPECT_FLOAT_EQ(w.engine().shownStyle(left).Opacity.v, want.left) << want.at;
    EXPECT_FLOAT_EQ(w.engine().shownStyle(right).Opacity.v, want.right) << want.at;
    w.ClickNode(right);
    w.Settle();
  }
  w.HoverNode(left);
  w.Settle();
  EXPECT_EQ(w.engine().shownStyle(left).Background, appColors().fillBg);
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

// A title longer than the shelf gives way to the controls, so the arrows and
// See All stay on the page; the title button of a shelf with See All kept its
// whole text width and pushed them past the window's edge.
TEST(HorizontalShelf, LongTitleLeavesTheControlsOnThePage) {
  std::string title;
  for (int i = 0; i < 60; ++i) title += "A very long library name ";
  for (const bool see_all : {false, true}) {
    SCOPED_TRACE(see_all ? "with See All" : "without See All");
    PageWindow w;
    w.Mount([&](App& a) {
      a.horizontalShelf(title, see_all ? std::function<void()>([] {}) : nullptr, [] { Cards(20); }, 500);
    });
    std::vector<std::string> controls = {"Scroll Left", "Scroll Right"};
    if (see_all) controls.push_back("See All");
    for (const std::string& label : controls) {
      ASSERT_EQ(w.WithLabel(label).size(), 1u) << label;
      const auto box = w.Box(w.WithLabel(label)[0]);
      EXPECT_GE(box.X, 0) << label;
      EXPECT_LE(box.X + box.W, 1280.5f) << label;
    }
    ASSERT_EQ(w.WithText(title).size(), 1u);
    EXPECT_LT(w.Box(w.WithText(title)[0]).W, 1280);
  }
}

}  // namespace
}  // namespace orvan::app

