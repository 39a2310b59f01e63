#include "framework/ui/bindings.h"

#include <cmath>

#include <gtest/gtest.h>

#include "framework/ui/regions.h"
#include "framework/ui/testing/test_host.h"

namespace vesk::ui {
namespace {

TEST(Bindings, FormsOfValues) {
  auto s = reactive::NewSignal(std::string("a"));
  std::vector<std::string> got;
  auto set = [&](const std::string& v) { got.push_back(v); };
  auto owner = reactive::NewRoot();
  owner.Run([&] {
    bindString(std::string("const"), set);
    bindString(s, set);
    bindString([s] { return s.Get().substr(0, 1); }, set);
    bindString(42, set);
  });
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0], "const");
  EXPECT_EQ(got[1], "a");
  EXPECT_TRUE(got[3].starts_with("<"));
  got.clear();
  s.Set("ab");  // the function source reads "a" again: no second write
  EXPECT_EQ(got, std::vector<std::string>{"ab"});
  owner.Dispose();
  s.Set("z");
  EXPECT_EQ(got.size(), 1u);

  std::vector<double> nums;
  auto x = reactive::NewSignal(std::nan(""));
  bindFloat([x] { return x.Get(); }, [&](double v) { nums.push_back(v); });
  bindFloat(int16_t(-3), [&](double v) { nums.push_back(v); });
  bindFloat(7u, [&](double v) { nums.push_back(v); });
  x.Set(std::nan(""));  // NaN is never equal: written again
  EXPECT_EQ(nums.size(), 4u);
  EXPECT_EQ(nums[1], -3);
  EXPECT_EQ(nums[2], 0);
  bool flag = false;
  bindBool(true, [&](bool v) { flag = v; });
  EXPECT_TRUE(flag);
  EXPECT_THROW(bindBool(std::string("yes"), [](bool) {}), Misuse);
}

TEST(Bindings, WatchAppliesOnChangeByEquality) {
  auto n = reactive::NewSignal(1);
  std::vector<std::pair<int, int>> applied;
  auto owner = reactive::NewRoot();
  owner.Run([&] { Watch([n] { return n.Get() / 2; }, [&](int now, int old) { applied.push_back({now, old}); }); });
  n.Set(0);  // still 0
  n.Set(4);
  EXPECT_EQ(applied, (std::vector<std::pair<int, int>>{{0, 0}, {2, 0}}));
  owner.Dispose();
}

TEST(Bindings, ViewFormsRunInTheViewContext) {
  testing::TestHost host;
  engine e{&host};
  auto gen = reactive::NewSignal(0);
  std::vector<engine*> seen;
  Element label;
  int writes = 0;
  auto text = reactive::NewSignal(std::string("x"));
  e.mount([&] {
    Effect([&] {
      gen.Get();
      seen.push_back(currentContext()->e);
    });
    Dynamic([&] {
      gen.Get();
      bindString(text, [&](const std::string&) { writes++; });
    });
  });
  gen.Set(1);
  EXPECT_EQ(seen, (std::vector<engine*>{&e, &e}));
  // The old region's binding went with its owner: one write per change, not two.
  writes = 0;
  text.Set("y");
  EXPECT_EQ(writes, 1);
}

}  // namespace
}  // namespace vesk::ui
