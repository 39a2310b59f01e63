/*
 * Drives buttons, the scroll box and the progress bar through a test window and checks their
 * styles, roles, input handling and painted fills. The button tests read resolved styles and nodes
 * straight from the engine. The progress bar tests mount a bar on a signal, paint a frame and pick
 * the fill out of the recorded drawing operations by its colour and height.
 */
#include "framework/ui/button.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framework/style/options.h"
#include "framework/ui/input_testing.h"
#include "framework/ui/paint_testing.h"
#include "framework/ui/progress.h"
#include "framework/ui/widget.h"

namespace vesk::ui {
namespace {

using namespace std::chrono_literals;
using testing::KeyDown;
using testing::Win;
namespace key = platform::key;

// Walks the sibling chain in order; a node id of 0 ends it, so a node without children gives an
// empty list.
std::vector<nodeID> Kids(engine& e, nodeID id) {
  std::vector<nodeID> out;
  for (nodeID k = e.n(id).first; k; k = e.n(k).next) out.push_back(k);
  return out;
}

TEST(ButtonBase, FocusableButtonActivatedByEnterSpaceAndClick) {
  Win w;
  Element b;
  int clicks = 0;
  w.e.mount([&] { b = ButtonBase().OnClick([&] { clicks++; }).Style({style::Width(50), style::Height(20)}); });
  w.e.frame(w.host.now());
  EXPECT_TRUE(w.e.n(b.id).flags & kFocusable);
  EXPECT_EQ(w.e.x(b.id).role, 2);
  EXPECT_EQ(w.e.style(b.id).Direction, style::Axis::Row);
  EXPECT_EQ(w.e.style(b.id).Justify, style::Alignment::Center);
  w.e.setFocus(b.id);
  w.e.event(KeyDown(key::kEnter));
  w.e.event(KeyDown(key::kSpace));
  w.e.event(testing::KeyUp(key::kSpace));
  // The point (10, 10) lies inside the 50 x 20 button. Enter, Space and the pointer press each
  // give one click, which makes 3.
  w.e.event(testing::Down(10, 10));
  w.e.event(testing::Up(10, 10));
  EXPECT_EQ(clicks, 3);
}

TEST(Button, LabelChildAndLook) {
  Win w;
  Element plain, named;
  w.e.mount([&] {
    plain = Button("");
    named = Button("Play");
  });
  EXPECT_TRUE(Kids(w.e, plain.id).empty());
  auto kids = Kids(w.e, named.id);
  ASSERT_EQ(kids.size(), 1u);
  EXPECT_EQ(w.e.texts[kids[0]], "Play");
  EXPECT_TRUE(w.e.style(kids[0]).NoWrap);
  EXPECT_EQ(w.e.x(named.id).label, "Play");
  EXPECT_EQ(w.e.x(named.id).role, 2);
  const cstyle& s = w.e.style(named.id);
  EXPECT_EQ(s.Background.token, 2);
  EXPECT_EQ(s.BorderColor.token, 5);
  EXPECT_EQ(s.Gap, 6);
  EXPECT_EQ(s.Padding.Left, 14);
  EXPECT_EQ(s.Padding.Top, 6);
}

// The hover and pressed looks name theme roles, so each theme paints its own.
TEST(Button, HoverAndPressedBackgroundsFollowTheTheme) {
  Win w;
  Element b;
  w.e.mount([&] { b = Button("Go"); });
  w.e.setState(b.id, kHovered, true);
  EXPECT_EQ(w.e.style(b.id).Background.token, 3);
  // The hovered state is still set here, so this also shows that the pressed background wins over
  // the hover one.
  w.e.setState(b.id, kPressed, true);
  EXPECT_EQ(w.e.style(b.id).Background.token, 4);
  for (uint8_t role : {3, 4}) {
    EXPECT_NE(LightTheme()->token(role), DarkTheme()->token(role)) << int(role);
  }
}

TEST(ScrollView, ScrollsVerticallyAsAPane) {
  Win w;
  Element v;
  w.e.mount([&] { v = ScrollView(); });
  EXPECT_EQ(w.e.style(v.id).Overflow, style::OverflowMode::ScrollY);
  EXPECT_EQ(w.e.x(v.id).role, 12);
}

// A 300 x 40 window with one bar 200 wide. The constructor paints the first frame, so fills can be
// read at once.
struct BarWin : testing::PaintWin {
  reactive::Signal<double> p = reactive::NewSignal<double>(0);
  Element bar;
  BarWin(double v, bool rtl = false, bool reverse = false) : PaintWin(300, 40) {
    // The value and the direction are set before mounting, so the bar is built with them already
    // in place.
    p.Set(v);
    e.rtl = rtl;
    e.mount([&] {
      bar = ProgressBar([this] { return p.Get(); });
      bar.Style({style::Width(200), style::TextColor(testing::Rgb(10, 200, 30))});
    });
    if (reverse) {
      // The style is copied, changed and interned again, so the stored style the bar was using is
      // not edited.
      cstyle s = e.style(bar.id);
      s.Reverse = true;
      s.MarkSet(1);
      e.setStyle(bar.id, e.styles.internp(s));
    }
    Frame();
  }
  // The fills painted in the bar's text colour: x and width.
  std::vector<std::pair<float, float>> Fills() {
    std::vector<std::pair<float, float>> out;
    for (const auto& op : Painted().Ops) {
      // The bar's text colour is (10, 200, 30) and a fill is 6 high; matching on both leaves out
      // the track and everything else in the window.
      if (op.Color.G == 200 && op.Color.R == 10 && op.Rect.H == 6) out.push_back({op.Rect.X, op.Rect.W});
    }
    return out;
  }
};

// Widths are shares of the 200 wide bar: 0.01 would give 2 and is raised to 6, while 1.7 stops at
// 200. Growing from the right, 0.25 gives 50 starting at 200 - 50 = 150.
TEST(ProgressBar, FillGeometry) {
  struct Case {
    const char* name;
    double v;
    bool rtl, reverse;
    std::vector<std::pair<float, float>> want;
  };
  const std::vector<Case> kCases = {
      {"tiny value fills the minimum", 0.01, false, false, {{0, 6}}},
      {"half", 0.5, false, false, {{0, 100}}},
      {"above one fills", 1.7, false, false, {{0, 200}}},
      {"zero shows the track only", 0, false, false, {}},
      {"NaN shows the track only", std::numeric_limits<double>::quiet_NaN(), false, false, {}},
      {"right to left grows from the right", 0.25, true, false, {{150, 50}}},
      {"reverse in right to left grows from the left", 0.25, true, true, {{0, 50}}},
      {"reverse alone grows from the right", 0.25, false, true, {{150, 50}}},
  };
  for (const Case& c : kCases) {
    BarWin w(c.v, c.rtl, c.reverse);
    const scene::Rect r = w.e.absRect(w.bar.id);
    auto got = w.Fills();
    // Fills come in window coordinates; taking off the bar's left edge makes them relative to the
    // bar.
    for (auto& f : got) f.first -= r.X;
    EXPECT_EQ(got, c.want) << c.name;
  }
}

TEST(ProgressBar, AccessibleRange) {
  struct Case {
    double v, now;
  };
  // NaN is reported as 0 and every negative value as -1. A value above one is reported unchanged,
  // although its painted fill stops at the full width.
  const Case kCases[] = {{0.4, 0.4}, {std::numeric_limits<double>::quiet_NaN(), 0}, {-1, -1}, {-0.5, -1}, {1.5, 1.5}};
  for (const Case& c : kCases) {
    BarWin w(c.v);
    const nodeExt& x = w.e.x(w.bar.id);
    EXPECT_EQ(x.role, 8);
    EXPECT_TRUE(x.ranged);
    EXPECT_EQ(x.min, 0);
    EXPECT_EQ(x.max, 1);
    EXPECT_EQ(x.now, c.now) << c.v;
  }
}

// The sweep moves with the frame clock and keeps asking for frames.
TEST(ProgressBar, IndeterminateSweep) {
  BarWin w(-1);
  const scene::Rect r = w.e.absRect(w.bar.id);
  auto at = [&](int64_t ms_in_cycle) {
    const int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(w.host.clock.time_since_epoch()).count();
    // Goes to the start of the next 1400 ms cycle and then adds the offset, so the clock moves
    // forward even when a later call asks for an earlier phase, as 350 after 700 does.
    const int64_t to = now - now % 1400 + 1400 + ms_in_cycle;
    w.host.advance(std::chrono::milliseconds(to - now));
    w.Frame();
    auto f = w.Fills();
    // NaN equals nothing, so a frame without a fill fails the comparison instead of reading an
    // empty list.
    return f.empty() ? std::numeric_limits<float>::quiet_NaN() : f.back().first - r.X;
  };
  // d = 60 wide; left edge = -60 + 260 × phase.
  EXPECT_FLOAT_EQ(at(0), -60);
  EXPECT_FLOAT_EQ(at(700), 70);
  // 350 of 1400 ms is a phase of 0.25, and -60 + 260 * 0.25 = 5.
  EXPECT_FLOAT_EQ(at(350), 5);
  EXPECT_FALSE(w.e.nextPaint.empty());
}

}  // namespace
}  // namespace vesk::ui
