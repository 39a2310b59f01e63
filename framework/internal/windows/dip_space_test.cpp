/*
 * Checks the conversions between monitor pixels and DIPs, the division helpers below them and the
 * ranking of displays, against results worked out by hand. The DipSpace tests build a space from
 * one or two made-up monitors, or none, and compare what comes back. The ranking tests need no
 * space: they pass rectangles through a callback.
 */
#include "framework/internal/windows/dip_space.h"

#include <gtest/gtest.h>

namespace vesk::windows {
namespace {

using platform::Rect;

// Work area equals bounds, so the tests read only the first half of displayDIPs.
screenDisplay display(Rect bounds, int64_t dpi) { return {bounds, bounds, dpi, 0}; }

TEST(FloorAndRound, NegativeValues) {
  struct Case {
    int64_t a, b, floor, round;
  };
  // -3 / 2 is -1.5: the floor is -2, but the half rounds up to -1. Plain C++ division truncates
  // toward zero and would give -1 / 3 a floor of 0.
  const Case kCases[] = {
      {-3, 2, -2, -1}, {3, 2, 1, 2}, {-1, 3, -1, 0}, {-2, 3, -1, -1}, {0, 7, 0, 0}, {-4, 2, -2, -2},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(floorDiv(c.a, c.b), c.floor) << c.a << "/" << c.b;
    EXPECT_EQ(roundDiv(c.a, c.b), c.round) << c.a << "/" << c.b;
  }
}

TEST(DipSpace, MixedDPIMonitors) {
  // B has twice A's DPI: its origin scales by the base, its size by its own DPI.
  dipSpace s({display({0, 0, 1920, 1080}, 96), display({1920, 0, 3840, 2160}, 192)}, 96);
  EXPECT_EQ(s.base(), 96);
  EXPECT_EQ(s.displayDIPs(1).first, (Rect{1920, 0, 1920, 1080}));
  // 960 pixels into B are 480 of its DIPs, so X is 1920 + 480.
  EXPECT_EQ(s.pointToDIP(2880, 100), (dipPoint{2400, 50}));
  EXPECT_EQ(s.rectToDIP({1920, 0, 3840, 2160}), (Rect{1920, 0, 1920, 1080}));
  const auto back = s.rectToPixels({2000, 100, 400, 300});
  EXPECT_EQ(back.display, 1);
  // The DIP offset of 80 inside B becomes 160 pixels: 1920 + 160 = 2080.
  EXPECT_EQ(back.rect, (Rect{2080, 200, 800, 600}));
}

TEST(DipSpace, GapAfterHigherDPIMonitor) {
  dipSpace s({display({0, 0, 2880, 1620}, 144), display({2880, 0, 1920, 1080}, 96)}, 96);
  EXPECT_EQ(s.displayDIPs(0).first, (Rect{0, 0, 1920, 1080}));
  // A ends at DIP 1920 and B starts at 2880, which leaves 960 DIPs that belong to no monitor.
  EXPECT_EQ(s.displayDIPs(1).first.X, 2880);
  // In the gap, nearer to B: converted on B, which takes it back onto itself.
  const auto p = s.rectToPixels({2700, 100, 100, 100});
  EXPECT_EQ(p.display, 1);
  EXPECT_EQ(p.rect, (Rect{2700, 100, 100, 100}));
  // Nearer to A, and neither display takes it back onto itself: the nearest.
  const auto q = s.rectToPixels({1930, 100, 10, 10});
  EXPECT_EQ(q.display, 0);
  // On A, 1930 × 1.5 = 2895 lies past A's last pixel, on B; on B, 1930 stays 1930, which is on A.
  EXPECT_EQ(q.rect, (Rect{2895, 150, 15, 15}));
}

TEST(DipSpace, NegativeOriginsRoundHalvesUp) {
  struct Case {
    int64_t x, dpi, want;
  };
  // The smallest DPI is the base; a second monitor at 96 would lower it.
  const Case kCases[] = {{-3, 192, -1}, {-1, 144, -1}, {-2, 192, -1}, {3, 192, 2}};
  for (const auto& c : kCases) {
    // With one monitor the base is that monitor's DPI, so 96 passed here plays no part: -3 × 96 /
    // 192 = -1.5 gives -1.
    dipSpace s({display({c.x, 0, 100, 100}, c.dpi)}, 96);
    EXPECT_EQ(s.origin(0).dipX, c.want) << c.x << " at " << c.dpi;
  }
}

TEST(DipSpace, NoDisplays) {
  dipSpace s({}, 120);
  EXPECT_EQ(s.pixelDisplay({0, 0, 10, 10}), -1);
  EXPECT_EQ(s.base(), 120);
  const auto p = s.rectToPixels({0, 0, 96, 96});
  EXPECT_EQ(p.display, -1);
  EXPECT_EQ(p.rect, (Rect{0, 0, 120, 120}));
  // An index without a display yields a zero origin at the system DPI.
  const auto o = s.origin(5);
  EXPECT_EQ(o.dpi, 120);
  EXPECT_EQ(o.dipX, 0);
}

TEST(DipSpace, UnknownDPITakesSystem) {
  dipSpace s({display({0, 0, 100, 100}, 0)}, 0);
  EXPECT_EQ(s.displays()[0].dpi, 96);
  EXPECT_EQ(s.base(), 96);
}

TEST(ByOverlap, Ranking) {
  const std::vector<Rect> displays = {{0, 0, 100, 100}, {100, 0, 100, 100}, {300, 0, 100, 100}};
  auto of = [&](int64_t i) { return displays[static_cast<size_t>(i)]; };
  struct Case {
    const char* name;
    Rect r;
    std::vector<int64_t> want;
  };
  // In the last case the gaps to display 2 are 30 and 100, squared 10900, against 13600 for
  // display 1 and 35600 for display 0.
  const Case kCases[] = {
      {"equal overlap: first enumerated", {50, 0, 100, 10}, {0, 1, 2}},
      {"larger overlap wins", {80, 0, 100, 10}, {1, 0, 2}},
      {"empty rect ranks as 1x1", {150, 50, 0, 0}, {1, 0, 2}},
      {"off screen: smallest squared gap", {260, 200, 10, 10}, {2, 1, 0}},
  };
  for (const auto& c : kCases) EXPECT_EQ(byOverlap(c.r, 3, of), c.want) << c.name;
}

TEST(ByOverlap, HugeRectanglesDoNotOverflow) {
  const std::vector<Rect> displays = {{INT32_MIN, INT32_MIN, 10, 10}, {0, 0, 100, 100}};
  auto of = [&](int64_t i) { return displays[static_cast<size_t>(i)]; };
  // The right edge, INT64_MAX / 2 + INT64_MAX, does not fit in 64 bits.
  EXPECT_EQ(byOverlap({INT64_MAX / 2, INT64_MAX / 2, INT64_MAX, INT64_MAX}, 2, of), (std::vector<int64_t>{1, 0}));
}

TEST(ScaleToDPI, RoundsAndClamps) {
  EXPECT_EQ(scaleToDPI(800, 144), 1200);
  EXPECT_EQ(scaleToDPI(46, 144), 69);
  // (120 + 48) / 96 is 1.75, floored to 1.
  EXPECT_EQ(scaleToDPI(1, 120), 1);
  EXPECT_EQ(scaleToDPI(INT64_MAX, 192), INT32_MAX);
}

}  // namespace
}  // namespace vesk::windows
