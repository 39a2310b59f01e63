/*
 * Checks the slider's arithmetic alone, then whole sliders mounted in a test window and driven by
 * synthetic key and pointer events. The fixture mounts one slider, runs a frame and gives it the
 * focus; the tests then send events and read back the signal, the handled result and the runs of
 * the change handler. The later tests cover unusable bounds, the range published for accessibility
 * and the texts of the raised errors.
 */
#include "framework/ui/slider.h"

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framework/style/options.h"
#include "framework/ui/input_testing.h"

namespace vesk::ui {
namespace {

using testing::Down;
using testing::KeyDown;
using testing::Win;
namespace key = platform::key;
namespace mod = platform::modifier;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Calls snap directly, without the clamping that propose does first. That is why -1.25 may give
// -1.5 although lo is 0: -1.25 / 0.5 is -2.5, which rounds away from zero to -3 steps. In the row
// with lo 0.05, 0.91 / 0.05 is 18.2, so 18 steps from 0.05 give 0.95.
TEST(Snap, Table) {
  struct Case {
    double v, lo, hi, step, want;
  };
  const Case kCases[] = {
      {0.37, 0, 1, 0, 0.37},        // no step: unchanged
      {0.30000000000000004, 0, 1, 0.1, 0.3},
      {1.2, 0, 1, 0.4, 0.8},        // above the top: one step back
      {0.25, 0, 1, 0.5, 0.5},       // half away from zero
      {-1.25, 0, 1, 0.5, -1.5},
      {7, 0, 10, 3, 6},
      {0.96, 0.05, 1, 0.05, 0.95},  // the grid starts at lo
      {5, 0, 10, kNaN, 5},          // a step that is no number leaves v
  };
  // Compared exactly, because removing the last bits of float noise is part of the contract.
  for (const Case& c : kCases) EXPECT_EQ(snap(c.v, c.lo, c.hi, c.step), c.want) << c.v << " step " << c.step;
}

TEST(Decimals, Table) {
  struct Case {
    double x;
    int want;
  };
  // Zero prints as 0e+00 and needs no digits; infinity and NaN leave before anything is printed.
  const Case kCases[] = {{0.05, 2}, {0.1, 1}, {2.5, 1}, {100, 0}, {0.125, 3}, {-0.25, 2}, {0, 0}, {kInf, 0}, {kNaN, 0}};
  for (const Case& c : kCases) EXPECT_EQ(decimals(c.x), c.want) << c.x;
}

// The minimum is handed over as a plain number and the maximum as a function, so each mounted
// slider takes both of those paths through bindBound. The start value and the text direction are
// in place before the mount.
struct SliderWin : Win {
  reactive::Signal<double> v = reactive::NewSignal<double>(0);
  Element el;
  int changes = 0;
  SliderWin(double lo, std::function<double()> hi, SliderOptions o, double start, float w = 200, float h = 10,
            bool rtl = false) {
    v.Set(start);
    e.rtl = rtl;
    e.mount([&] {
      el = SliderBase(v, lo, hi, o);
      el.Style({style::Width(w), style::Height(h)});
    });
    // The element's id exists only after the mount, so the counter is hooked up here; it counts
    // changes made as user edits, not the v.Set above.
    e.onChange[el.id] = [this] { changes++; };
    // The frame lays the element out, which the pointer rows need for its position and size. Focus
    // comes last so that key events reach the slider.
    e.frame(host.now());
    e.setFocus(el.id);
  }
  bool Key(platform::Key k, platform::Modifiers m = 0) { return e.event(KeyDown(k, m)); }
};

// Keys and presses → (value, handled, change handler ran).
TEST(SliderBase, KeysAndPointer) {
  struct Case {
    const char* name;
    double lo;
    double hi;
    SliderOptions o;
    double start;
    std::vector<platform::Key> keys;  // empty: a press at (px, py)
    float px, py;
    double want;
    bool handled;
    bool changed;
    bool rtl = false;
    float w = 200, h = 10;
    platform::Modifiers mods = 0;
    float moveTo = -1;  // a drag after the press, when not negative
  };
  const double kD = 1e-6;  // pointer positions are floats
  // Some rows by their numbers: the rtl press at 2 of 200 gives 0.01, mirrored to 0.99. The drag
  // to 250 gives 1.25, clamped to 1, then 1 / 0.4 rounds to 3 steps or 1.2, and one step back is
  // 0.8. In the box 0.5 wide, a press at 0.25 is divided by 1 and not by 0.5, so it stays 0.25.
  const Case kCases[] = {
      {"right by a hundredth", 0, 1, {}, 0.5, {key::kRight}, 0, 0, 0.51, true, true},
      {"up by a hundredth", 0, 1, {}, 0.5, {key::kUp}, 0, 0, 0.51, true, true},
      {"down by a hundredth", 0, 1, {}, 0.5, {key::kDown}, 0, 0, 0.49, true, true},
      {"page up by a tenth", 0, 1, {}, 0.5, {key::kPageUp}, 0, 0, 0.6, true, true},
      {"page down by a tenth", 0, 1, {}, 0.5, {key::kPageDown}, 0, 0, 0.4, true, true},
      {"home", 0, 1, {}, 0.5, {key::kHome}, 0, 0, 0, true, true},
      {"end", 0, 1, {}, 0.5, {key::kEnd}, 0, 0, 1, true, true},
      {"clamped, not snapped", 0, 1, {}, 0.995, {key::kRight}, 0, 0, 1, true, true},
      {"home at the minimum still handled", 0, 1, {}, 0, {key::kHome}, 0, 0, 0, true, false},
      {"tenths add up exactly", 0, 1, {0, 0.1, 0}, 0, {key::kRight, key::kRight, key::kRight}, 0, 0, 0.3, true, true},
      {"end on the last whole step", 0, 1, {0, 0.4, 0}, 0, {key::kEnd}, 0, 0, 0.8, true, true},
      {"large step rounded to steps", 0, 10, {0, 0.3, 0}, 0, {key::kPageUp}, 0, 0, 0.9, true, true},
      {"large step at least one step", 0, 10, {0, 3, 0}, 0, {key::kPageUp}, 0, 0, 3, true, true},
      {"own large step", 0, 10, {0, 0, 2.5}, 0, {key::kPageUp}, 0, 0, 2.5, true, true},
      {"other key", 0, 1, {}, 0.5, {key::kA}, 0, 0, 0.5, false, false},
      {"shift declines", 0, 1, {}, 0.5, {key::kRight}, 0, 0, 0.5, false, false, false, 200, 10, mod::kShift},
      {"right to left swaps arrows", 0, 1, {}, 0.5, {key::kLeft}, 0, 0, 0.51, true, true, true},
      {"vertical keeps arrows", 0, 1, {2, 0, 0}, 0.5, {key::kLeft}, 0, 0, 0.49, true, true, true, 10, 100},
      {"press at a quarter", 0, 1, {}, 0, {}, 50, 5, 0.25, true, true},
      {"drag past the end snapped back", 0, 1, {0, 0.4, 0}, 0, {}, 100, 5, 0.8, true, true, false, 200, 10, 0, 250},
      {"press near the left in rtl", 0, 1, {}, 0, {}, 2, 5, 0.99, true, true, true},
      {"vertical press at the top", 0, 1, {2, 0, 0}, 0, {}, 5, 0, 1, true, true, false, 10, 100},
      {"vertical press near the bottom", 0, 1, {2, 0, 0}, 0.5, {}, 5, 99, 0.01, true, true, false, 10, 100},
      {"narrow box divides by one", 0, 1, {}, 0, {}, 0.25f, 0, 0.25, true, true, false, 0.5f, 10},
  };
  for (const Case& c : kCases) {
    SliderWin w(c.lo, [hi = c.hi] { return hi; }, c.o, c.start, c.w, c.h, c.rtl);
    // Press rows never update this, so they must expect true.
    bool handled = true;
    if (c.keys.empty()) {
      // The table's positions are relative to the element, while events carry window positions.
      const scene::Rect r = w.e.absRect(w.el.id);
      w.e.event(Down(r.X + c.px, r.Y + c.py));
      if (c.moveTo >= 0) w.e.event(testing::Ev(platform::event_kind::kPointerMove, r.X + c.moveTo, r.Y + c.py));
    } else {
      // The key is sent before handled is looked at; the other order would stop sending keys after
      // the first one declined.
      for (auto k : c.keys) handled = w.Key(k, c.mods) && handled;
    }
    EXPECT_NEAR(w.v.Peek(), c.want, kD) << c.name;
    EXPECT_EQ(handled, c.handled) << c.name;
    // Only whether the handler ran counts, since a row with several keys may run it several times.
    // Home at the minimum is handled yet changes nothing.
    EXPECT_EQ(w.changes > 0, c.changed) << c.name;
  }
  // Exactness, not nearness: three tenths are 0.3.
  SliderWin w(0, [] { return 1.0; }, {0, 0.1, 0}, 0);
  // The third press proposes 0.2 + 0.1, which is 0.30000000000000004 in doubles until snap cleans
  // it.
  for (int i = 0; i < 3; i++) w.Key(key::kRight);
  EXPECT_EQ(w.v.Peek(), 0.3);
}

// Bounds that are not known yet never put a non-finite value in the signal.
TEST(SliderBase, NonFiniteAndInvertedBounds) {
  struct Case {
    const char* name;
    double lo;
    double hi;
    platform::Key k;
    double want;
  };
  // End proposes the bound itself, and the other keys add a share of a span that is NaN or
  // infinite, so propose drops the result and 0.5 stays. With the bounds inverted the span is -4,
  // Right proposes 0.5 - 0.04 = 0.46, and the lower bound, applied last, lifts it to 5.
  const Case kCases[] = {
      {"NaN maximum, End", 0, kNaN, key::kEnd, 0.5},
      {"NaN maximum, Right", 0, kNaN, key::kRight, 0.5},
      {"infinite maximum, End", 0, kInf, key::kEnd, 0.5},
      {"infinite maximum, PageUp", 0, kInf, key::kPageUp, 0.5},
      {"maximum below minimum", 5, 1, key::kRight, 5},
  };
  for (const Case& c : kCases) {
    SliderWin w(c.lo, [hi = c.hi] { return hi; }, {}, 0.5);
    // The key counts as handled even when the proposal was dropped.
    EXPECT_TRUE(w.Key(c.k)) << c.name;
    EXPECT_TRUE(std::isfinite(w.v.Peek())) << c.name;
    EXPECT_EQ(w.v.Peek(), c.want) << c.name;
  }
  SliderWin w(0, [] { return 1.0; }, {}, 0.5);
  w.e.event(Down(kNaN, 5));
  EXPECT_EQ(w.v.Peek(), 0.5);
}

TEST(SliderBase, MaximumFollowsItsSourceAndTheRangeIsPublished) {
  reactive::Signal<double> top = reactive::NewSignal<double>(1);
  // The maximum reads a signal inside a function, so a later top.Set has to reach the slider
  // without a new mount.
  SliderWin w(0, [top] { return top.Get(); }, {2, 0.25, 0}, 0.5);
  const nodeExt& x = w.e.x(w.el.id);
  EXPECT_TRUE(x.ranged && x.control);
  EXPECT_EQ(x.role, 7);
  platform::AccessNode told;
  ASSERT_TRUE(x.props);
  // Orientation and step are reported through the element's props, while the range and the current
  // value are fields that publish fills in.
  x.props->describe(told);
  EXPECT_TRUE(told.States & platform::StateVertical);
  EXPECT_EQ(told.Step, 0.25);
  EXPECT_EQ(x.max, 1);
  EXPECT_EQ(x.now, 0.5);
  top.Set(4);
  EXPECT_EQ(w.e.x(w.el.id).max, 4);
  // End must use the new bound of 4; the 0.25 grid contains it, so no step back follows.
  w.Key(key::kEnd);
  EXPECT_EQ(w.v.Peek(), 4);
  EXPECT_EQ(w.e.x(w.el.id).now, 4);
  w.v.Set(2);  // a write elsewhere is published too
  EXPECT_EQ(w.e.x(w.el.id).now, 2);
}

TEST(SliderBase, MisuseTexts) {
  Win w;
  reactive::Signal<double> v = reactive::NewSignal<double>(0);
  std::vector<std::string> got;
  // The errors are caught inside the mount callback, so one mount can try all three calls.
  // newSlider raises each of them before it adds an element.
  w.e.mount([&] {
    try {
      SliderBase(v, 0.0, 1.0, SliderOptions{}, SliderOptions{});
    } catch (const Misuse& m) {
      got.push_back(m.what());
    }
    try {
      SliderBase(v, 0.0, 1.0, SliderOptions{0, -1, 0});
    } catch (const Misuse& m) {
      got.push_back(m.what());
    }
    try {
      SliderBase(v, 0.0, 1.0, SliderOptions{0, 0, -1});
    } catch (const Misuse& m) {
      got.push_back(m.what());
    }
  });
  EXPECT_EQ(got, (std::vector<std::string>{"ui: SliderBase takes at most one SliderOptions",
                                           "ui: SliderBase's Step and LargeStep must not be negative",
                                           "ui: SliderBase's Step and LargeStep must not be negative"}));
}

}  // namespace
}  // namespace vesk::ui
