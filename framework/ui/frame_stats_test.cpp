/*
 * Checks the text of the slow-frame line and of the rate report against a real engine on a test
 * host. StatsWin replaces the clock, memory and layout sources with scripted ones, so times depend
 * only on how often the clock is read. A full frame reads it six times, once in begin, once for
 * each of the four laps and once in end, which makes five steps.
 */
#include "framework/ui/frame_stats.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fmt/format.h"
#include "framework/ui/engine.h"
#include "framework/ui/testing/test_host.h"

namespace vesk::ui {
namespace {

using std::chrono::milliseconds;

struct StatsWin {
  testing::TestHost host;
  engine e{&host};
  Time t{};
  std::vector<memStats> mems;
  std::vector<uint64_t> layouts;
  explicit StatsWin(double threshold_ms, bool uncapped = false) {
    e.width = 200;
    e.height = 100;
    e.mount([] {});
    e.fstats = std::make_unique<frameStatistics>(threshold_ms);
    e.fstats->uncapped = uncapped;
    // Five steps of 2 ms make a frame of 10.0 ms: four laps of 2.0 and 2.0 left over as other. An
    // added clock reading changes the expected texts.
    e.fstats->clock = [this] { return t += milliseconds(2); };
    e.fstats->mem = [this] {
      memStats m = mems.empty() ? memStats{} : mems.front();
      // Each reading uses up one entry: the first serves begin, the second end. An empty list
      // reads as zeros.
      if (!mems.empty()) mems.erase(mems.begin());
      return m;
    };
    e.fstats->layoutsMade = [this] {
      uint64_t v = layouts.empty() ? 0 : layouts.front();
      if (!layouts.empty()) layouts.erase(layouts.begin());
      return v;
    };
  }
  void Frame() {
    // Without a dirty mark the engine would skip the frame and no statistics would run.
    e.mark(e.root, kDirtyPaint);
    e.frame(host.now());
  }
};

TEST(FrameStatsLine, ExactText) {
  struct Case {
    const char* name;
    std::string path;
    bool uncapped;
    int64_t cycles;  // collection cycles ended during the frame
    std::string want_path, want_gc;
  };
  const Case kCases[] = {
      {"CPU", "drawn on the CPU", false, 0, "drawn on the CPU", "no GC"},
      {"not shown", "", false, 0, "not shown", "no GC"},
      {"uncapped", "drawn on the CPU", true, 0, "drawn on the CPU, uncapped", "no GC"},
      {"collections", "drawn on the CPU", false, 3, "drawn on the CPU", "GC: 3 cycles ended"},
  };
  for (const auto& c : kCases) {
    StatsWin w(0, c.uncapped);
    w.host.framePathText = c.path;
    // The growth is 2048 + 512 = 2560 bytes, printed as 2.5 KB; the layouts go from 5 to 8,
    // printed as 3.
    w.mems = {{0, 1000, 0}, {0, 1000 + 2048 + 512, c.cycles}};
    w.layouts = {5, 8};
    const Stats before = w.e.stats;
    w.Frame();
    const Stats& s = w.e.stats;
    const std::string want = fmt::format(
        "vesk: frame 1 took 10.0 ms: animation 2.0, layout 2.0 ({} measured, {} arranged, {} "
        "shaped), paint 2.0 ({} painted, {} reused, {} moved), present 2.0 ({}), other 2.0; 0 "
        "bindings ran since the frame before; meanwhile the process made 0 allocations, 2.5 KB, 3 "
        "text layouts; {}",
        s.Measured - before.Measured, s.Arranged - before.Arranged, s.Shaped - before.Shaped,
        s.Painted - before.Painted, s.Reused - before.Reused, s.Moved - before.Moved, c.want_path,
        c.want_gc);
    EXPECT_EQ(w.e.fstats->lastLogged, want) << c.name;
  }
}

TEST(FrameStatsLine, ThresholdAndSkippedFrames) {
  StatsWin w(12.5);
  w.Frame();  // 10 ms: under the threshold
  EXPECT_EQ(w.e.fstats->lastLogged, "");
  // A frame with nothing to lay out or paint never reaches the end step.
  StatsWin all(0);
  all.e.frame(all.host.now());
  // The first frame does log at threshold 0, so its text is cleared to show that the second adds
  // none.
  all.e.fstats->lastLogged.clear();
  all.e.frame(all.host.now());
  EXPECT_EQ(all.e.fstats->lastLogged, "");
}

TEST(FrameStatsRate, ReportedOnlyUncappedAboutOnceASecond) {
  struct Case {
    const char* name;
    bool uncapped;
    milliseconds step;  // every clock reading advances by this
    int frames;
    std::string want;
  };
  const Case kCases[] = {
      // A frame spans five steps and starts one step after the previous end: the
      // 17th frame ends 1010 ms after the first began.
      {"uncapped", true, milliseconds(10), 30,
       "vesk: 17 frames a second, uncapped: 59.41 ms a frame"},
      {"capped", false, milliseconds(10), 30, ""},
      // Every frame takes over 250 ms: the window restarts each time.
      {"slow frames", true, milliseconds(60), 10, ""},
  };
  for (const auto& c : kCases) {
    // The huge threshold keeps the slow-frame line out, which also shows that the rate does not
    // depend on it.
    StatsWin w(1e9, c.uncapped);
    const auto step = c.step;
    w.e.fstats->clock = [&w, step] { return w.t += step; };
    // Stops at the first report. Frame n ends 60n - 10 ms after the first began, so the 17th gives
    // 1010 / 17 = 59.41 ms a frame.
    for (int i = 0; i < c.frames && w.e.fstats->lastRate.empty(); i++) w.Frame();
    EXPECT_EQ(w.e.fstats->lastRate, c.want) << c.name;
  }
}

}  // namespace
}  // namespace vesk::ui
