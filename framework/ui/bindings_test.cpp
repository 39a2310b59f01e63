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

// The building parent is lent to a view for the view's own run: a later run of
// an effect or watcher made there has none, so making an element fails instead
// of adding it to a box long finished.
TEST(Bindings, LaterRunsMakeNoElements) {
  struct Case {
    const char* name;
    std::function<void(reactive::Signal<int>)> make;
  };
  const Case kCases[] = {
      {"an effect", [](reactive::Signal<int> gen) { Effect([gen] { gen.Get(), Box(); }); }},
      {"a watch's compute",
       [](reactive::Signal<int> gen) {
         Watch([gen] { return gen.Get(), Box(), 0; }, [](int, int) {});
       }},
      {"a watch's apply",
       [](reactive::Signal<int> gen) { Watch([gen] { return gen.Get(); }, [](int, int) { Box(); }); }},
  };
  for (const auto& c : kCases) {
    testing::TestHost host;
    engine e{&host};
    auto gen = reactive::NewSignal(0);
    nodeID col = 0;
    e.mount([&] {
      Element el = Column();
      col = el.node();
      el.Children([&] { c.make(gen); });
    });
    auto kids = [&] {
      int n = 0;
      for (nodeID k = e.n(col).first; k; k = e.n(k).next) n++;
      return n;
    };
    ASSERT_EQ(kids(), 1) << c.name;
    std::string raised;
    try {
      gen.Set(1);
    } catch (const Misuse& m) {
      raised = m.what();
    }
    EXPECT_EQ(raised, "ui.Box made outside a view: make elements in a view, Show, For or Dynamic") << c.name;
    EXPECT_EQ(kids(), 1) << c.name;
  }
}

}  // namespace
}  // namespace vesk::ui
