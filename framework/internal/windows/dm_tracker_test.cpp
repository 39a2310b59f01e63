/*
 * Drives the tracker through scripted touch-pad gestures and compares a short text form of each
 * answer, then checks the step values, the scale comparison and the ticker period on their own. A
 * script runs in order on one tracker, because what a step yields depends on the statuses and
 * transforms before it.
 */
#include "framework/internal/windows/dm_tracker.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace vesk::windows {
namespace {

// One step of a gesture script: a status change (current, previous) or a
// content transform, and what it must give.
struct Step {
  // Selects which fields count; the helpers below zero those of the other kind.
  bool is_status;
  int current, previous;       // status
  float scale, x, y;           // content
  std::string want;            // "g<gesture> p<phase>", "reset", "ended", "reset ended" or ""
};

// Feeds one step to the tracker and renders its answer. Offsets and ratio are left out here and
// have a test of their own.
std::string run(dmTracker& t, const Step& s) {
  if (s.is_status) {
    const auto r = t.status(s.current, s.previous);
    if (r.reset && r.ended) return "reset ended";
    if (r.reset) return "reset";
    return r.ended ? "ended" : "";
  }
  const auto c = t.content(s.scale, s.x, s.y);
  // Without a gesture there is nothing to send, so the phase is not looked at.
  if (c.gesture == kDMNone) return "";
  char buf[16];
  std::snprintf(buf, sizeof(buf), "g%d p%d", c.gesture, c.phase);
  return buf;
}

Step status(int current, int previous, const char* want) { return {true, current, previous, 0, 0, 0, want}; }
Step content(float scale, float x, float y, const char* want) { return {false, 0, 0, scale, x, y, want}; }

TEST(DMTracker, GestureScripts) {
  struct Script {
    const char* name;
    std::vector<Step> steps;
  };
  // In the first script the closing transform equals the identity that ready has just restored, so
  // it sends nothing. In the pinch script only the first zoom step has phase 3, as it releases the
  // held pan. Rejected transforms are not stored: the 1, 0 move after them still opens a pan with
  // phase 1.
  const Script kScripts[] = {
      {"pan lifted without inertia",
       {status(kDMRunning, kDMEnabled, ""), content(1, 0, -5, "g1 p1"), content(1, 0, -9, "g1 p2"),
        content(1, 0, -12, "g1 p2"), status(kDMReady, kDMRunning, "reset ended"), content(1, 0, 0, "")}},
      {"flick: one phase 3 when inertia begins, then momentum",
       {status(kDMRunning, kDMEnabled, ""), content(1, 10, 0, "g1 p1"), content(1, 20, 0, "g1 p2"),
        status(kDMInertiaStatus, kDMRunning, "ended"), content(1, 30, 0, "g2 p0"), content(1, 35, 0, "g2 p0"),
        status(kDMReady, kDMInertiaStatus, "reset")}},
      {"pan turning into a pinch ends the scroll first",
       {status(kDMRunning, kDMEnabled, ""), content(1, 4, 0, "g1 p1"), content(1.5f, 4, 0, "g3 p3"),
        content(1.5f, 8, 0, "g3 p0"), content(2, 8, 0, "g3 p0")}},
      {"identical transforms send once",
       {content(1, 3, 3, "g1 p1"), content(1, 3, 3, ""), content(1.000001f, 3, 3, "")}},
      {"a zero scale, NaN or infinity is no step",
       {content(0, 5, 5, ""), content(NAN, 5, 5, ""), content(1, INFINITY, 0, ""), content(1, 0, -INFINITY, ""),
        content(INFINITY, 0, 0, ""), content(1, 1, 0, "g1 p1")}},
      {"a new gesture during inertia starts afresh",
       {status(kDMRunning, kDMEnabled, ""), content(1, 5, 0, "g1 p1"), status(kDMInertiaStatus, kDMRunning, "ended"),
        content(1, 9, 0, "g2 p0"), status(kDMRunning, kDMInertiaStatus, ""), content(1, 12, 0, "g1 p1")}},
      {"a zoom stays a zoom while only the translation changes",
       {content(1.2f, 0, 0, "g3 p0"), content(1.2f, 5, 0, "g3 p0")}},
      {"unchanged status does nothing",
       {content(1, 1, 1, "g1 p1"), status(kDMRunning, kDMRunning, ""), status(kDMReady, kDMReady, "")}},
      {"ready at rest needs no reset", {status(kDMReady, kDMRunning, "")}},
  };
  for (const auto& sc : kScripts) {
    // A fresh tracker keeps one script's gesture and transform out of the next.
    dmTracker t;
    for (size_t i = 0; i < sc.steps.size(); ++i) EXPECT_EQ(run(t, sc.steps[i]), sc.steps[i].want) << sc.name << " step " << i;
  }
}

TEST(DMTracker, StepsAreDifferencesAndRatios) {
  dmTracker t;
  auto a = t.content(1, 10, -4);
  EXPECT_EQ(a.dx, 10);
  EXPECT_EQ(a.dy, -4);
  auto b = t.content(2, 12, -4);
  EXPECT_EQ(b.dx, 2);
  // The ratio is taken against the last transform, not against identity: 2 / 1 here, then 3 / 2 =
  // 1.5 below.
  EXPECT_EQ(b.ratio, 2);
  auto c = t.content(3, 12, -4);
  EXPECT_FLOAT_EQ(c.ratio, 1.5f);
  // Ready clears the zoom and the translation of 12, -4 together.
  t.status(kDMReady, kDMRunning);
  EXPECT_EQ(t.scale, 1);
  EXPECT_EQ(t.x, 0);
  EXPECT_EQ(t.gesture, kDMNone);
}

TEST(DMSame, RelativeTolerance) {
  struct Case {
    float a, b;
    bool want;
  };
  // Near zero the tolerance is 0.00001 × 0.00001 = 1e-10, so 1e-11 passes. For 1000 it is 0.01,
  // which admits a difference of 0.005.
  const Case kCases[] = {
      {1, 1, true},          {1, 1.000005f, true}, {1, 1.0001f, false}, {0, 0, true},
      {0, 1e-11f, true},     {0, 1e-4f, false},    {1000, 1000.005f, true}, {-1, 1, false},
  };
  for (const auto& c : kCases) EXPECT_EQ(dmSame(c.a, c.b), c.want) << c.a << " " << c.b;
}

TEST(DMTickNanos, DisplayPacedWithinItsRange) {
  struct Case {
    double hz;
    int64_t want;
  };
  // Both limits belong to the range, while 29.9 falls back. Fractions are cut: 1e9 / 144 =
  // 6944444.4 gives 6944444.
  const Case kCases[] = {{144, 6'944'444}, {60, 16'666'666}, {30, 33'333'333}, {500, 2'000'000},
                         {0, 16'666'666},  {1000, 16'666'666}, {29.9, 16'666'666}, {NAN, 16'666'666},
                         {-60, 16'666'666}};
  for (const auto& c : kCases) EXPECT_EQ(dmTickNanos(c.hz), c.want) << c.hz;
}

}  // namespace
}  // namespace vesk::windows
