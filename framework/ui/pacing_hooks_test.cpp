#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "framework/ui/engine.h"
#include "framework/ui/paint_testing.h"
#include "framework/ui/scrolling.h"

namespace vesk::ui {
namespace {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;
using testing::Filled;
using testing::PaintWin;
using testing::Rgb;

TEST(FrameInterval, FromTheRefreshRate) {
  struct Case {
    float hz;
    int64_t want_ns;
  };
  const Case kCases[] = {
      {144, 6'944'444}, {60, 16'666'666}, {0, 16'666'666}, {-5, 16'666'666}, {NAN, 16'666'666},
  };
  for (const auto& c : kCases) {
    PaintWin w;
    w.host.refreshRateValue = c.hz;
    EXPECT_EQ(w.e.frameInterval().count(), c.want_ns) << c.hz;
  }
}

// A window with custom-painted boxes whose paint callbacks the test supplies.
struct PacedWin : PaintWin {
  std::vector<nodeID> boxes;
  std::vector<std::function<void(Painter&)>> paints;
  explicit PacedWin(float hz, int count = 1) {
    host.refreshRateValue = hz;
    paints.resize(count);
    for (int i = 0; i < count; i++) {
      nodeID b = Box(e.root, Filled(40, 20, Rgb(255, 0, 0)));
      boxes.push_back(b);
      X(b).draw = [this, i](Painter& p, const scene::Rect&) {
        if (paints[i]) paints[i](p);
      };
    }
    Frame();
  }
  void Repaint() {
    for (nodeID b : boxes) e.mark(b, kDirtyRepaint);
    Frame();
  }
};

TEST(AnimationFrameRate, TimersAndToldRates) {
  struct Case {
    const char* name;
    float hz;                 // the display; 0 unknown
    std::vector<float> asks;  // rates asked by the first box, in one paint
    bool other_plain;         // a second box asks for the next frame
    int64_t want_timer_ns;    // 0: no paced timer
    std::vector<float> want_told;
  };
  const Case kCases[] = {
      {"unknown display", 0, {10}, false, 100'000'000, {10}},
      {"half the display", 60, {30}, false, 25'000'000, {30}},
      {"a third of the display", 60, {20}, false, 41'666'666, {20}},
      {"too close to the display", 60, {50}, false, 0, {}},
      {"zero is the next frame", 60, {0}, false, 0, {}},
      {"NaN is the next frame", 60, {NAN}, false, 0, {}},
      {"infinite is the next frame", 0, {INFINITY}, false, 0, {}},
      {"two asks, one timer, the higher rate", 60, {20, 30}, false, 41'666'666, {30}},
      {"a plain repaint elsewhere lifts the cap", 60, {30}, true, 25'000'000, {}},
  };
  for (const auto& c : kCases) {
    PacedWin w(c.hz, 2);
    bool asked = false;
    w.paints[0] = [&](Painter& p) {
      if (asked) return;
      for (float f : c.asks) p.AnimationFrameRate(f);
      asked = true;
    };
    bool plain = false;
    w.paints[1] = [&](Painter& p) {
      if (c.other_plain && !plain) p.AnimationFrame();
      plain = true;
    };
    const Time t0 = w.host.now();
    w.Repaint();
    if (c.want_timer_ns) {
      ASSERT_EQ(w.e.timers.size(), 1u) << c.name;
      EXPECT_EQ((w.e.timers[0]->at - t0).count(), c.want_timer_ns) << c.name;
    } else {
      EXPECT_TRUE(w.e.timers.empty()) << c.name;
      EXPECT_FALSE(w.e.nextPaint.empty()) << c.name;
    }
    EXPECT_EQ(w.host.frameRates, c.want_told) << c.name;
  }
}

TEST(AnimationFrameRate, PacedTimerRepaintsAndKeepsTheCap) {
  PacedWin w(60);
  int draws = 0;
  w.paints[0] = [&](Painter& p) {
    draws++;
    p.AnimationFrameRate(30);
  };
  w.Repaint();
  ASSERT_EQ(w.host.frameRates, (std::vector<float>{30}));
  // The timer's own mark does not lift the cap.
  w.host.advance(milliseconds(25));
  w.host.fireDue();
  EXPECT_EQ(w.host.frameRates, (std::vector<float>{30}));
  w.Frame();
  EXPECT_EQ(draws, 2);
  EXPECT_EQ(w.host.frameRates, (std::vector<float>{30}));  // unchanged: not told again
  // Any other wake outside a frame lifts it at once.
  w.paints[0] = nullptr;
  w.e.mark(w.e.root, kDirtyPaint);
  EXPECT_EQ(w.host.frameRates, (std::vector<float>{30, 0}));
}

// A wheel glide moves the window as much as a frame loop does: a paced element
// repainting under it must not cap the surface below the display's rate.
TEST(AnimationFrameRate, AWheelGlideKeepsTheCapOff) {
  PacedWin w(60);
  w.paints[0] = [](Painter& p) { p.AnimationFrameRate(30); };
  cstyle s = testing::Sized(100, 50);
  s.Overflow = style::OverflowMode::ScrollY;
  const nodeID sc = w.Box(w.e.root, s);
  w.Box(sc, testing::Sized(100, 1000));
  w.Repaint();
  w.e.x(sc).contentH = 1000;
  ASSERT_EQ(w.host.frameRates, (std::vector<float>{30}));
  scrolls(w.e).wheelScroll(sc, 0, 100);
  w.host.advance(milliseconds(25));
  w.host.fireDue();
  w.Frame();
  ASSERT_FALSE(scrolls(w.e).wheels.empty());
  // The wheel's wake lifted the cap, and the glide's frame does not set it again.
  EXPECT_EQ(w.host.frameRates, (std::vector<float>{30, 0}));
}

// Every animated element asks for the display's rate, which a host may have to
// ask its display server for: one read a paint, and the next paint reads a
// changed rate.
TEST(AnimationFrameRate, TheDisplayRateIsReadOncePerPaint) {
  PacedWin w(60, 4);
  for (auto& fn : w.paints) fn = [](Painter& p) { p.AnimationFrameRate(30); };
  w.Repaint();
  EXPECT_EQ(w.host.refreshRateReads, 1);
  ASSERT_EQ(w.e.timers.size(), 4u);
  w.host.refreshRateValue = 120;
  w.host.advance(milliseconds(25));
  w.host.fireDue();
  const Time t0 = w.host.now();
  w.Frame();
  EXPECT_EQ(w.host.refreshRateReads, 2);
  // A quarter of 120 Hz: repainted after three and a half periods.
  ASSERT_EQ(w.e.timers.size(), 4u);
  for (const auto& t : w.e.timers) EXPECT_EQ((t->at - t0).count(), 29'166'666);
}

TEST(AnimationFrameRate, RemovedNodeTimerDoesNothing) {
  PacedWin w(60);
  w.paints[0] = [](Painter& p) { p.AnimationFrameRate(20); };
  w.Repaint();
  w.paints[0] = nullptr;
  w.e.remove(w.boxes[0]);
  w.Frame();
  const int before = w.host.frameRequests;
  w.host.advance(milliseconds(50));
  w.host.fireDue();
  EXPECT_EQ(w.host.frameRequests, before);
}

}  // namespace
}  // namespace vesk::ui
