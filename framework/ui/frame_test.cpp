#include <cmath>
#include <cstdlib>
#include <stdexcept>

#include <gtest/gtest.h>

#include "framework/style/options.h"
#include "framework/ui/element.h"
#include "framework/ui/engine.h"
#include "framework/ui/package.h"
#include "framework/ui/testing/test_host.h"

namespace vesk::ui {
namespace {

struct Window {
  testing::TestHost host;
  engine e{&host};
  Window() {
    e.width = 200;
    e.height = 100;
    e.mount([] {});
  }
  void Frame() { e.frame(host.now()); }
};

TEST(Frame, FirstFrameRunsAndQuietFramesSkip) {
  Window w;
  w.Frame();
  EXPECT_EQ(w.e.stats.Frames, 1);
  EXPECT_EQ(w.host.presents, 1);
  EXPECT_EQ(w.host.presentedWidth, 200);
  EXPECT_EQ(w.host.presentedBackground, (scene::Color{255, 255, 255, 255}));
  w.Frame();
  EXPECT_EQ(w.e.stats.Frames, 1);
  EXPECT_EQ(w.host.presents, 1);
}

TEST(Frame, WhatMakesAFrameRun) {
  struct Case {
    const char* name;
    std::function<void(engine&)> change;
    bool runs;
  };
  const Case kCases[] = {
      {"paint", [](engine& e) { e.mark(e.root, kDirtyPaint); }, true},
      {"text only", [](engine& e) { e.mark(e.root, kDirtyText); }, false},
      {"access only", [](engine& e) { e.mark(e.root, kDirtyAccess); }, false},
      {"resize", [](engine& e) { e.width = 300; }, true},
      {"NaN width", [](engine& e) { e.width = std::nanf(""); }, true},
      {"restack", [](engine& e) { e.restack = true; }, true},
      {"before layout", [](engine& e) { e.beforeLayout.push_back([] {}); }, true},
      {"tight boundary queued", [](engine& e) { e.tightDirty.push_back(e.root); }, true},
  };
  for (const auto& c : kCases) {
    Window w;
    w.Frame();
    c.change(w.e);
    w.Frame();
    EXPECT_EQ(w.e.stats.Frames, c.runs ? 2 : 1) << c.name;
    if (c.runs) {
      // NaN stays different from itself, so that one keeps asking.
      if (std::string(c.name) != "NaN width") {
        EXPECT_FALSE(w.e.needsFrame()) << c.name;
      }
    }
  }
}

// A layout's scratch list grown for a long run of children goes after two
// frames that did not need it, whether they ran in full or were skipped.
TEST(Frame, AGrownScratchListGoesAfterTwoQuietFrames) {
  struct Case {
    const char* name;
    bool full[2];  // each frame after the grown one runs in full, or skips
  };
  const Case kCases[] = {
      {"two full frames", {true, true}},
      {"two skipped frames", {false, false}},
      {"a skipped then a full frame", {false, true}},
  };
  for (const auto& c : kCases) {
    Window w;
    w.Frame();
    w.e.kidsBuf.reserve(100);
    for (bool full : c.full) {
      if (full) w.e.mark(w.e.root, kDirtyPaint);
      const int64_t frames = w.e.stats.Frames;
      w.Frame();
      ASSERT_EQ(w.e.stats.Frames, frames + (full ? 1 : 0)) << c.name;
    }
    EXPECT_EQ(w.e.kidsBuf.capacity(), 0u) << c.name;
  }
}

TEST(Frame, WakeDuringAFrameWaitsForItsEnd) {
  Window w;
  w.e.beforeLayout.push_back([&w] {
    w.e.mark(w.e.root, kDirtyPaint);
    // A callback registered now runs in the next frame.
    w.e.beforeLayout.push_back([] {});
  });
  int before = w.host.frameRequests;
  w.Frame();
  // The mark during the frame asked nothing; the end asked once.
  EXPECT_EQ(w.host.frameRequests, before + 1);
  EXPECT_EQ(w.e.beforeLayout.size(), 1u);
  EXPECT_TRUE(w.e.asked);
  w.Frame();
  EXPECT_TRUE(w.e.beforeLayout.empty());
  EXPECT_EQ(w.e.stats.Frames, 2);
}

TEST(Frame, OccludedWindowHoldsItsFrames) {
  Window w;
  w.host.occludedOn = true;
  w.e.beforeLayout.push_back([&w] { w.e.beforeLayout.push_back([] {}); });
  int before = w.host.frameRequests;
  w.Frame();
  EXPECT_TRUE(w.e.held);
  EXPECT_EQ(w.host.frameRequests, before);
}

TEST(Frame, FrameAheadNeedsTheCapability) {
  struct Case {
    bool on, occluded;
    int requests;
  };
  const Case kCases[] = {{false, false, 0}, {true, false, 1}, {true, true, 0}};
  for (const auto& c : kCases) {
    Window w;
    w.host.frameAheadOn = c.on;
    w.host.occludedOn = c.occluded;
    // Work still pending after paint asks for the next frame ahead.
    w.e.beforeLayout.push_back([&w] { w.e.beforeLayout.push_back([] {}); });
    w.host.frameRequests = 0;
    w.Frame();
    EXPECT_EQ(w.host.frameRequests, c.requests + (c.occluded ? 0 : 1)) << c.on << c.occluded;
  }
}

TEST(Frame, ErrorsPassThroughAndStateRecovers) {
  Window w;
  size_t depth = contextDepth();
  w.e.beforeLayout.push_back([] { throw std::runtime_error("boom"); });
  EXPECT_THROW(w.Frame(), std::runtime_error);
  EXPECT_EQ(contextDepth(), depth);
  EXPECT_FALSE(w.e.inFrame);
  // Paint never ran, so the end step asked for the frame that finishes it.
  EXPECT_TRUE(w.e.asked);
  EXPECT_EQ(currentContext()->e, nullptr);
  w.Frame();
  EXPECT_EQ(w.host.presents, 1);
  // A throwing handler restores the context too.
  EXPECT_THROW(w.e.handle([] { throw std::runtime_error("x"); }), std::runtime_error);
  EXPECT_EQ(contextDepth(), depth);
}

TEST(Frame, ClosedAndClosingEngines) {
  Window w;
  w.e.closing = true;
  int before = w.host.frameRequests;
  w.e.mark(w.e.root, kDirtyPaint);
  EXPECT_EQ(w.host.frameRequests, before);
  w.Frame();
  EXPECT_TRUE(w.e.closed);
  EXPECT_EQ(w.host.presents, 0);
  w.Frame();
  EXPECT_EQ(w.e.stats.Frames, 1);
}

TEST(Frame, RetiredIdsRecycleAtFrameEnd) {
  Window w;
  nodeID k = w.e.alloc(kBox);
  w.e.insert(w.e.root, k, 0);
  w.Frame();
  w.e.remove(k);
  EXPECT_EQ(w.e.alloc(kBox), k + 1);
  w.Frame();
  EXPECT_EQ(w.e.alloc(kBox), k);
}

TEST(Frame, FocusGoneReturnsToTheScopeNode) {
  Window w;
  nodeID a = w.e.alloc(kBox), b = w.e.alloc(kBox);
  w.e.insert(w.e.root, a, 0);
  w.e.insert(w.e.root, b, 0);
  w.e.scopeFocus = a;
  w.e.scopeFocusGen = w.e.n(a).gen;
  w.e.setFocus(b);
  EXPECT_EQ(w.e.focusOutside(a), 0u);
  EXPECT_EQ(w.e.focusOutside(b), a);
  w.e.remove(b);
  EXPECT_TRUE(w.e.focusLost);
  w.Frame();
  EXPECT_EQ(w.e.focused, a);
  // Without a live scope node focus stays clear and the callbacks hear (0, 0).
  std::vector<std::pair<nodeID, nodeID>> heard;
  // A callback may register another while the loss is told, ahead of the
  // callbacks still to hear it.
  int later = 0;
  w.e.focusMoved.push_back([&](nodeID, nodeID) {
    if (!later++) w.e.focusMoved.push_back([&](nodeID, nodeID) { later += 10; });
  });
  w.e.focusMoved.push_back([&](nodeID f, nodeID t) { heard.push_back({f, t}); });
  w.e.focusMoved.shrink_to_fit();  // so that registering moves the list
  w.e.remove(a);
  w.Frame();
  EXPECT_EQ(w.e.focused, 0u);
  EXPECT_EQ(heard.back(), std::make_pair(nodeID{0}, nodeID{0}));
  EXPECT_GE(later, 1);
}

TEST(NewEngine, RootFollowsTheThemeRoles) {
  testing::TestHost host;
  engine e(&host);
  const uint32_t before = e.n(e.root).style;
  const cstyle& s = e.styles.get(before);
  EXPECT_EQ(s.Width, style::Percent(100));
  EXPECT_EQ(s.Height, style::Percent(100));
  EXPECT_EQ(s.Background.token, kRoleBackground);
  EXPECT_EQ(s.TextColor.token, kRoleText);
  EXPECT_EQ(e.theme->resolve(s.Background), e.theme->Background);
  // The tokens resolve against whatever theme is drawn: no restyle on a switch.
  e.setTheme(DarkTheme());
  EXPECT_EQ(e.n(e.root).style, before);
  EXPECT_EQ(e.theme->resolve(s.Background), DarkTheme()->Background);
}

// The view is rebuilt on a locale change only when its body read the locale.
TEST(Mount, LocaleChangesRebuildViewsThatReadIt) {
  struct Case {
    const char* name;
    int read;  // 0 never, 1 in the body, 2 inside a binding only
    int builds;
  };
  const Case kCases[] = {{"never read", 0, 1}, {"read in the body", 1, 2}, {"read by a binding", 2, 1}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    testing::TestHost host;
    engine e(&host);
    int builds = 0;
    Element label;
    e.mount([&] {
      builds++;
      label = Box();
      if (c.read == 1) label.Label(Locale(*currentContext()));
      if (c.read == 2) label.Label([] { return Locale(*currentContext()); });
    });
    const Element first = label;
    host.localeText = "fr";
    e.changed(e.localeSig);
    EXPECT_EQ(builds, c.builds);
    if (c.read != 0) {
      EXPECT_EQ(e.x(label.id).label, "fr");
    }
    // A rebuild replaces the old nodes; otherwise they stay.
    EXPECT_EQ(first.node() != 0, c.builds == 1);
  }
}

TEST(Mount, RebuildPutsFocusBackAtTheSamePlace) {
  for (bool visible : {false, true}) {
    testing::TestHost host;
    engine e(&host);
    std::vector<Element> made;
    e.mount([&] {
      (void)Locale(*currentContext());
      Box().Children([&] {
        for (int i = 0; i < 2; i++) {
          Element el = Box();
          e.n(el.id).flags |= kFocusable;
          made.push_back(el);
        }
      });
    });
    ASSERT_TRUE(e.setFocus(made[1].id, visible));
    e.width = e.height = 10;
    e.frame(host.now());
    ASSERT_FALSE(e.asked);
    host.frameRequests = 0;
    host.localeText = "de";
    e.changed(e.localeSig);
    ASSERT_EQ(made.size(), 4u);
    EXPECT_EQ(made[1].node(), 0u);
    EXPECT_EQ(e.focused, made[3].id);
    EXPECT_EQ(e.focusVisible, visible);
    EXPECT_TRUE(e.instant);  // the rebuild does not animate
    EXPECT_EQ(host.frameRequests, 1);
  }
}

TEST(FrameStats, LogsFramesOverTheThreshold) {
  struct Case {
    const char* name;
    double threshold_ms;
    bool logged;
  };
  const Case kCases[] = {{"slow", 8, true}, {"every frame", 0, true}, {"fast enough", 100, false}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Window w;
    auto t = Time{};
    w.e.fstats = std::make_unique<frameStatistics>(c.threshold_ms);
    // Every reading of the clock is 2 ms after the previous one.
    w.e.fstats->clock = [&t] { return t += std::chrono::milliseconds(2); };
    w.Frame();
    const auto& laps = w.e.fstats->laps;
    for (int i = 0; i < frameStatistics::kLaps; i++) EXPECT_EQ(laps[i], std::chrono::milliseconds(2)) << i;
    EXPECT_EQ(!w.e.fstats->lastLogged.empty(), c.logged);
    if (c.logged) {
      EXPECT_NE(w.e.fstats->lastLogged.find("took 10.0 ms: animation 2.0, layout 2.0"),
                std::string::npos)
          << w.e.fstats->lastLogged;
      EXPECT_NE(w.e.fstats->lastLogged.find("present 2.0 (drawn on the CPU), other 2.0;"),
                std::string::npos)
          << w.e.fstats->lastLogged;
    }
    // A skipped frame logs nothing.
    w.e.fstats->lastLogged.clear();
    w.Frame();
    EXPECT_EQ(w.e.fstats->lastLogged, "");
  }
}

TEST(FrameStats, SwitchedOnAfterStart) {
  if (tables().stats.on) GTEST_SKIP() << "statistics are on for the whole process";
  ::setenv("VESK_FRAME_STATS", "all", 1);
  auto on = newFrameStats();
  ::unsetenv("VESK_FRAME_STATS");
  EXPECT_NE(on, nullptr);
  EXPECT_EQ(newFrameStats(), nullptr);
}

}  // namespace
}  // namespace vesk::ui
