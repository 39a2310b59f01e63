#include "framework/base/random.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

namespace vesk {
namespace {

TEST(RandomHex, Table) {
  for (size_t n : {0, 1, 6, 15, 16, 300}) {
    const std::string a = RandomHex(n);
    const std::optional<std::string> b = TryRandomHex(n);
    ASSERT_TRUE(b) << n;
    ASSERT_EQ(a.size(), 2 * n) << n;
    EXPECT_TRUE(std::all_of(a.begin(), a.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }))
        << a;
    // Two draws of six or more bytes alike would mean the source repeats itself.
    if (n >= 6) {
      EXPECT_NE(a, *b) << n;
    }
  }
}

TEST(RandomBytes, FillsLargeBuffersToTheEnd) {
  std::vector<unsigned char> buf(3 << 20, 0);
  RandomBytes(buf);
  // The last kilobyte all zero would mean a short read was taken for the whole.
  EXPECT_FALSE(std::all_of(buf.end() - 1024, buf.end(), [](unsigned char b) { return b == 0; }));
}

TEST(RandomBelow, StaysInRange) {
  struct Case {
    uint32_t bound;
    int draws;
  };
  constexpr Case kCases[] = {{0, 4}, {1, 4}, {2, 200}, {3, 300}, {1000000, 100}, {UINT32_MAX, 100}};
  for (const auto& c : kCases) {
    std::set<uint32_t> seen;
    for (int i = 0; i < c.draws; ++i) {
      const std::optional<uint32_t> drawn = RandomBelow(c.bound);
      ASSERT_TRUE(drawn) << c.bound;
      const uint32_t v = *drawn;
      if (c.bound == 0) {
        EXPECT_EQ(v, 0u);
      } else {
        EXPECT_LT(v, c.bound);
      }
      seen.insert(v);
    }
    // A small bound drawn hundreds of times shows every value.
    if (c.bound >= 2 && c.bound <= 3) {
      EXPECT_EQ(seen.size(), c.bound) << c.bound;
    }
  }
}

}  // namespace
}  // namespace vesk
