/*
 * Checks how keys compare, how an engine reports and stores duplicate sibling keys, and how the
 * settings parsers and the edit command table answer. Tests that count log lines hold a Logged,
 * which collects them while it lives.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framework/base/log.h"
#include "framework/ui/element.h"
#include "framework/ui/package.h"
#include "framework/ui/testing/test_host.h"

namespace vesk::ui {
namespace {

// Has no ==, so keys holding it never compare equal.
struct NoEq {
  int v;
};

TEST(Keys, SameKey) {
  struct Case {
    elementKey a, b;
    bool same;
  };
  const Case kCases[] = {
      {elementKey::Of(1), elementKey::Of(1), true},
      {elementKey::Of(1), elementKey::Of(2), false},
      {elementKey::Of(1), elementKey::Of(int64_t{1}), false},  // print alike, differ in type
      {elementKey::Of(std::string("1")), elementKey::Of(1), false},
      {elementKey::Of(std::string("a\xff")), elementKey::Of(std::string("a\xff")), true},
      {elementKey::Of(NoEq{1}), elementKey::Of(NoEq{1}), false},
      {elementKey{}, elementKey{}, false},
  };
  for (size_t i = 0; i < std::size(kCases); i++) {
    EXPECT_EQ(sameKey(kCases[i].a, kCases[i].b), kCases[i].same) << i;
  }
  // Both sides share one stored value, yet without == a key does not even match itself.
  elementKey self = elementKey::Of(NoEq{3});
  EXPECT_FALSE(sameKey(self, self));
}

// The sink captures this object's address, so it must not be copied or moved; the destructor
// replaces the sink before the lines are destroyed.
struct Logged {
  std::vector<std::string> lines;
  Logged() {
    log::SetSinkForTesting([this](std::string_view l) { lines.emplace_back(l); });
  }
  ~Logged() { log::SetSinkForTesting(nullptr); }
};

TEST(Keys, DuplicateSiblingsAreLoggedAndStored) {
  testing::TestHost host;
  engine e{&host};
  Logged log;
  Element a, b, inKeyed, c;
  e.mount([&] {
    a = Box().Key(7);
    // A keyless plain group is transparent.
    nodeID g = e.alloc(kGroup);
    e.insert(e.root, g, 0);
    Element(&e, g).Children([&] { b = Box().Key(7); });
    // A keyed group is not.
    nodeID kg = e.alloc(kGroup);
    e.insert(e.root, kg, 0);
    Element(&e, kg).Key(std::string("group")).Children([&] { inKeyed = Box().Key(7); });
    c = Box().Key(std::string("7"));
  });
  // Four keys print as 7 but only b is reported: it meets a through the plain group, while inKeyed
  // sits under the keyed group and c holds a string, not an int.
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_NE(log.lines[0].find("ui: key 7 given twice under one parent, the second at "), std::string::npos);
  EXPECT_NE(log.lines[0].find("keys_test.cpp:"), std::string::npos);
  // The reported duplicate keeps its key all the same.
  EXPECT_NE(e.nodeKey(b.id).get<int>(), nullptr);
  // Removing a key that is not there changes nothing; recycling drops the entry.
  c.Key(nullptr).Key(nullptr);
  EXPECT_FALSE(e.nodeKey(c.id));
  e.remove(a.id);
  e.recycle();
  EXPECT_FALSE(e.nodeKey(a.id));
}

TEST(Keys, RebuiltRegionMayReuseOldKeys) {
  testing::TestHost host;
  engine e{&host};
  Logged log;
  nodeID region = 0;
  e.mount([&] {
    region = e.alloc(kGroup);
    e.insert(e.root, region, 0);
    Element(&e, region).Key(1).Children([&] { Box().Key(5); });
  });
  // The old child still holds key 5 under this region; with the region marked as being replaced,
  // the new child takes the same key without a report.
  e.replacing = region;
  Element fresh;
  in(e.ctx, region, 0, [&] {
    fresh = Box();
    e.building = fresh.id;
    fresh.Key(5);
  });
  EXPECT_TRUE(log.lines.empty());
}

TEST(PackageTables, Settings) {
  struct Stats {
    const char* in;
    bool on;
    double ms;
    bool logs;
  };
  // Case and surrounding spaces do not matter. A negative, non-finite or unreadable value still
  // turns the statistics on, with 8 ms and one logged line: "-3" gives 8, while "12.5" is kept as
  // it is. "1e400" overflows a double and ends the same way as "inf".
  const Stats kStats[] = {
      {"", false, 0, false},  {" OFF ", false, 0, false}, {"0", false, 0, false},
      {"Yes", true, 8, false}, {"all", true, 0, false},    {"12.5", true, 12.5, false},
      {"-3", true, 8, true},   {"fast", true, 8, true},
      {" ALL ", true, 0, false}, {"nan", true, 8, true}, {"inf", true, 8, true},
      {"-inf", true, 8, true}, {"1e400", true, 8, true},
  };
  for (const auto& c : kStats) {
    Logged log;
    frameStats s = frameStatsSetting(c.in);
    EXPECT_EQ(s.on, c.on) << c.in;
    EXPECT_EQ(s.thresholdMs, c.ms) << c.in;
    EXPECT_EQ(log.lines.size(), c.logs ? 1u : 0u) << c.in;
  }
  struct Access {
    const char* in;
    bool check, whole;
  };
  // Matching is exact here, unlike the setting above: " 1" and "WHOLE" set neither flag.
  const Access kAccess[] = {{"1", true, false}, {"whole", false, true}, {" 1", false, false},
                            {"WHOLE", false, false}, {"", false, false}};
  for (const auto& c : kAccess) {
    EXPECT_EQ(accessSetting(c.in).check, c.check) << c.in;
    EXPECT_EQ(accessSetting(c.in).whole, c.whole) << c.in;
  }
  const auto& cmds = tables().editCommands;
  EXPECT_EQ(cmds.at("redo").Key, 75);
  EXPECT_EQ(cmds.at("redo").Mods, 3u);
  EXPECT_EQ(cmds.at("resetZoom").Key, 40);
  EXPECT_TRUE(tables().dark->Dark);
}

}  // namespace
}  // namespace vesk::ui
