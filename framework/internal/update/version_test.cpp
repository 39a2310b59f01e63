/*
 * Pins the version order and the release note rules built on it, mostly through tables of inputs
 * and wanted results. The Compare table is run in both directions, while the other tests call the
 * internal helpers directly. No state is shared between the tests, so a new case is just another
 * row or line.
 */
#include "framework/internal/update/version.h"

#include <gtest/gtest.h>

namespace vesk::update {
namespace {

// Compare promises a sign and no magnitude, so results are reduced to -1, 0 or 1 before they meet
// the table.
int Sign(int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

TEST(Compare, Table) {
  struct Case {
    const char* a;
    const char* b;
    int want;
  };
  constexpr Case kCases[] = {
      {"v1.2.0", "1.2.0", 0},
      {"1.2.0+build.7", "1.2.0", 0},
      {"V1.2.0", "1.2.0", 1},  // a capital V stays and is not numeric
      {"1.10.0", "1.9.0", 1},
      {"1.02", "1.2", 0},
      {"1.0", "1.0.0", -1},
      {"1.x", "1.9", 1},
      {"1.2.0-rc.1", "1.2.0", -1},
      {"1.2.0-rc.2", "1.2.0-rc.10", -1},
      {"1.2.0-1", "1.2.0-alpha", -1},
      {"1.2.0-rc", "1.2.0-rc.1", -1},
      {"1.2.0-", "1.2.0", 0},
      {"", "0", -1},
      {"", "a", -1},
      {"", "", 0},
      {"1..2", "1.0.2", -1},
      {"1..2", "1", 1},
      {"99999999999999999999999.1", "99999999999999999999998.9", 1},
      {"000", "0", 0},
      {"vv1", "v1", 1},
      {"1.2.0-rc.1+x-y", "1.2.0-rc.1", 0},
      {"abc", "abd", -1},
      {"ab", "abc", -1},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(Sign(Compare(c.a, c.b)), c.want) << c.a << " vs " << c.b;
    // Swapping the arguments must flip the sign, so a row needs to be listed in one direction
    // only.
    EXPECT_EQ(Sign(Compare(c.b, c.a)), -c.want) << c.b << " vs " << c.a;
  }
}

TEST(ReleaseVersion, Table) {
  struct Case {
    const char* v;
    bool want;
  };
  constexpr Case kCases[] = {
      {"1.2", true},          {"v1.2.0", true},    {"1.2.0-rc.1", true}, {"1.2.0+build.5", true},
      {"1.2.0-01.x-y", true}, {"1", false},        {"1.x", false},       {"1.2.0-", false},
      {"1.2.0-rc..1", false}, {"1.2.0-rc_1", false}, {"1.2.0+", false},  {"1..2", false},
      {"V1.2", false},        {"", false},         {".1", false},
  };
  for (const auto& c : kCases) EXPECT_EQ(internal::releaseVersion(c.v), c.want) << c.v;
}

TEST(EarlierRelease, PrereleaseNotesOnlyForPrereleaseOffers) {
  EXPECT_TRUE(internal::earlierRelease("1.2.0", "1.3.0"));
  EXPECT_FALSE(internal::earlierRelease("1.2.0-rc.1", "1.3.0"));
  EXPECT_TRUE(internal::earlierRelease("1.2.0-rc.1", "1.3.0-rc.2"));
  EXPECT_TRUE(internal::earlierRelease("1.2.0+b-1", "1.3.0"));  // a "-" in the build part is no prerelease
  EXPECT_FALSE(internal::earlierRelease("1.3.0", "1.3.0"));
  // "2" sorts below "3.0" but has no dot, so it is not a well-formed release.
  EXPECT_FALSE(internal::earlierRelease("2", "3.0"));
}

TEST(RecentReleaseNotes, SortedStableDeduplicatedAndCapped) {
  // "1.3" and "v1.3" compare equal; the stable sort keeps "b" ahead of "c", and the first of the
  // pair survives.
  std::vector<ReleaseNote> in = {{"1.1", "a"}, {"1.3", "b"}, {"v1.3", "c"}, {"1.2", "d"}};
  std::vector<ReleaseNote> want = {{"1.3", "b"}, {"1.2", "d"}, {"1.1", "a"}};
  EXPECT_EQ(internal::recentReleaseNotes(in), want);

  std::vector<ReleaseNote> many;
  // Input runs upwards from 1.0 to 1.29, so the cap must apply after sorting: the 20 highest are
  // 1.29 down to 1.10.
  for (int i = 0; i < 30; ++i) many.push_back({"1." + std::to_string(i), "n"});
  auto got = internal::recentReleaseNotes(many);
  ASSERT_EQ(got.size(), 20u);
  EXPECT_EQ(got.front().Version, "1.29");
  EXPECT_EQ(got.back().Version, "1.10");
}

}  // namespace
}  // namespace vesk::update
