/*
 * Checks title bar insets and drag regions on an engine with a small fixed scene, then the window
 * host's side of both through a surface connection. BarWin takes the host type as a parameter, so
 * the same scene runs with and without window control. Most tests send presses or queries at fixed
 * points and compare the host's counters.
 */
#include "framework/ui/titlebar.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framework/ui/bindings.h"
#include "framework/ui/element.h"
#include "framework/ui/input_testing.h"
#include "framework/ui/window_host.h"

namespace vesk::ui {
namespace {

using testing::Down;
using testing::Ev;
using testing::Px;
using testing::TitleBarTestHost;
using testing::Up;
namespace ek = platform::event_kind;

// The region covers x 0 to 400 and y 0 to 40, with the button at x 10 to 60 and y 10 to 30 inside
// it. The list starts at y 100 and its own region fills y 100 to 140. The engine points at host
// and the click handler captures this, so a BarWin must stay where it was built.
template <typename H>
struct BarWin {
  H host;
  engine e{&host};
  std::vector<std::string> log;
  nodeID region = 0, button = 0, list = 0, inList = 0;
  BarWin() {
    e.width = 400;
    e.height = 300;
    e.mount([] {});
    region = At(e.root, 0, 0, 400, 40);
    button = At(region, 10, 10, 50, 20);
    e.n(button).flags |= kFocusable | kPointerTarget;
    e.x(button).onClick = [this] { log.push_back("click"); };
    Element(&e, region).DragWindow();
    cstyle s{};
    s.Overflow = style::OverflowMode::ScrollY;
    s.MarkSet(52);
    list = At(e.root, 0, 100, 200, 100, s);
    inList = At(list, 0, 0, 200, 40);
    Element(&e, inList).DragWindow();
    // Positions are given as styles, so a frame has to lay them out before presses can hit
    // anything.
    e.frame(host.now());
  }
  // Coordinates are relative to the parent: a child at 0,0 of the list sits at y 100 in the
  // window.
  nodeID At(nodeID parent, float x, float y, float w, float h, cstyle s = {}) {
    s.Position = style::PositionMode::Absolute;
    s.Left = Px(x);
    s.Top = Px(y);
    s.Width = Px(w);
    s.Height = Px(h);
    nodeID id = e.alloc(kBox);
    e.insert(parent, id, 0);
    e.setStyle(id, e.styles.internp(s));
    return id;
  }
  void Press(float x, float y, int clicks = 1) {
    e.event(Down(x, y, 0, clicks));
    e.event(Up(x, y));
  }
};

TEST(TitleBarReader, FollowsTheHostThroughTheZoom) {
  BarWin<TitleBarTestHost> w;
  w.host.bar = {32, 0, 138, 32, 0, 0};
  w.e.zoom = std::make_unique<zoomState>();
  // Set before the first read, because the insets are scaled when the signal is made: 32 / 1.25 =
  // 25.6 and 138 / 1.25 = 110.4.
  w.e.zoom->z = 1.25f;
  Context c{&w.e, w.e.root, 0, w.e.slot, w.e.serial};
  auto read = c.TitleBar();
  EXPECT_FLOAT_EQ(read().Height, 25.6f);
  EXPECT_FLOAT_EQ(read().Right, 110.4f);
  int runs = 0;
  // An effect runs once when created, so the count is already 1 before the host reports anything.
  reactive::NewEffect([&] {
    read();
    runs++;
  });
  w.host.SetTitleBar({32, 0, 138, 32, 0, 0});  // equal: nobody is told
  EXPECT_EQ(runs, 1);
  w.host.SetTitleBar({40, 0, 92, 40, 0, 0});
  EXPECT_EQ(runs, 2);
  EXPECT_FLOAT_EQ(read().Height, 32);
  EXPECT_FLOAT_EQ(c.TitleBar()().Right, 92 / 1.25f);  // later readers share the signal
}

TEST(TitleBarReader, ZerosWithoutTheCapability) {
  BarWin<testing::TestHost> w;
  Context c{&w.e, w.e.root, 0, w.e.slot, w.e.serial};
  EXPECT_EQ(c.TitleBar()(), TitleBar{});
  // A default context has no engine and takes the early return; the line above has an engine whose
  // host lacks the capability. Both read zeros.
  EXPECT_EQ(Context{}.TitleBar()(), TitleBar{});
}

// Presses → (clicks, window moves, double-click actions).
TEST(DragRegions, PressRouting) {
  struct Case {
    const char* name;
    float x, y;
    int clicks;
    bool disable;
    int wantClicks, wantDrags, wantDoubles;
  };
  const Case kCases[] = {
      {"the button clicks", 20, 20, 1, false, 1, 0, 0},
      {"beside it moves", 200, 20, 1, false, 0, 1, 0},
      {"double click", 200, 20, 2, false, 0, 0, 1},
      {"triple click moves", 200, 20, 3, false, 0, 1, 0},
      {"disabled region", 200, 20, 1, true, 0, 0, 0},
      {"non-overflowing list moves", 100, 120, 1, false, 0, 1, 0},
  };
  for (const Case& c : kCases) {
    BarWin<TitleBarTestHost> w;
    if (c.disable) {
      Element(&w.e, w.region).Disabled(true);
      // The frame applies the disabled state before the press arrives.
      w.e.frame(w.host.now());
    }
    w.Press(c.x, c.y, c.clicks);
    EXPECT_EQ(static_cast<int>(w.log.size()), c.wantClicks) << c.name;
    EXPECT_EQ(w.host.drags, c.wantDrags) << c.name;
    EXPECT_EQ(w.host.doubleClicks, c.wantDoubles) << c.name;
  }
  BarWin<testing::TestHost> plain;  // no window control: nothing to do, nothing breaks
  plain.Press(200, 20, 2);
  EXPECT_TRUE(plain.log.empty());
}

TEST(DragRegions, DragRegionAtAndTheTouchQuery) {
  BarWin<TitleBarTestHost> w;
  struct Case {
    float x, y;
    bool want;
  };
  const Case kCases[] = {{200, 20, true}, {20, 20, false}, {100, 120, true}, {300, 250, false}, {-5, -5, false}};
  for (const Case& c : kCases) {
    EXPECT_EQ(dragRegionAt(w.e, c.x, c.y), c.want) << c.x << "," << c.y;
    // The event's answer is the query handler's result, so it has to agree with the direct call at
    // each point.
    EXPECT_EQ(w.e.event(Ev(ek::kDragAreaQuery, c.x, c.y)), c.want) << c.x << "," << c.y;
  }
  // The list now holds more than it shows: it scrolls, so no drag there.
  w.e.x(w.list).contentH = 400;
  // A content height of 400 against a list height of 100 makes the list overflow, which refuses
  // the region inside it even though that region was found first.
  EXPECT_FALSE(dragRegionAt(w.e, 100, 120));
  w.Press(100, 120);
  EXPECT_EQ(w.host.drags, 0);
}

TEST(DragRegions, RegisteredDoubleClickHandlerWins) {
  BarWin<TitleBarTestHost> w;
  int ran = 0;
  // The entry carries the node's current generation; without it the action would be taken for one
  // of an earlier node.
  w.e.winCtl->doubles[w.region] = {w.e.n(w.region).gen, [&] { ran++; }};
  w.Press(200, 20, 2);
  EXPECT_EQ(ran, 1);
  EXPECT_EQ(w.host.doubleClicks, 0);
  w.e.winCtl->doubles[w.region].gen++;  // stale: the window's action again
  w.Press(200, 20, 2);
  EXPECT_EQ(w.host.doubleClicks, 1);
}

// The window host answers both capabilities through its content connection;
// callbacks the window did not set give zeros or do nothing.
TEST(TitleBarHosts, WindowHostGoesThroughTheConnection) {
  auto conn = std::make_shared<surface::Conn>();
  windowHost h(conn);
  // No callback is set on the connection yet, so these three calls cover the empty case.
  EXPECT_EQ(h.titleBar(), TitleBar{});
  h.startDrag();
  h.titleBarDoubleClicked();
  int drags = 0, doubles = 0, told = 0;
  conn->TitleBar = [] {
    platform::TitleBar b;
    b.Height = 32;
    b.Right = 138;
    b.Bottom = 32;
    return b;
  };
  conn->StartDrag = [&] { drags++; };
  conn->TitleBarDoubleClicked = [&] { doubles++; };
  h.watchTitleBar([&] { told++; });
  EXPECT_EQ(h.titleBar(), (TitleBar{32, 0, 138, 32, 0, 0}));
  h.startDrag();
  h.titleBarDoubleClicked();
  // watchTitleBar has to install this callback on the connection; calling it stands for the window
  // reporting new geometry.
  ASSERT_TRUE(conn->TitleBarChanged);
  conn->TitleBarChanged();
  EXPECT_EQ(drags, 1);
  EXPECT_EQ(doubles, 1);
  EXPECT_EQ(told, 1);
}

}  // namespace
}  // namespace vesk::ui
