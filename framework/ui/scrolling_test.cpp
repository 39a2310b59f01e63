/*
 * Checks how keys, wheel notches, scrollbars, snapping and scroll states move a scroller, with a
 * test host whose clock moves when a test advances it. Calls such as scrollKey and barPress change
 * the offset at once, while a wheel notch sets a target that glideWheels approaches over time. A
 * request made through a ScrollState waits for the engine's frame, which applies it and publishes
 * the resulting place, so those tests run a frame before they look. The default scroller is 300
 * high with content of 1000, so its offset runs from 0 to 700.
 */
#include "framework/ui/scrolling.h"

#include <chrono>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "framework/style/options.h"
#include "framework/ui/input_testing.h"
#include "framework/ui/motion_engine.h"
#include "framework/ui/selection.h"
#include "framework/ui/virtual_list.h"

namespace vesk::ui {
namespace {

using std::chrono::milliseconds;
using testing::InputWin;

// A vertical scroller of 100 × |h| at (0, 0) holding content |content| high.
struct Scroller {
  InputWin w;
  nodeID sc = 0;
  explicit Scroller(float h = 300, float content = 1000, style::OverflowMode mode = style::OverflowMode::ScrollY)
      : w(400, 400) {
    cstyle s{};
    s.Overflow = mode;
    sc = w.At(w.e.root, 0, 0, 100, h, s);
    w.Box(sc, testing::Sized(100, content));
    w.Lay();
    // Set after Lay, so the scroll range follows from this value: with the defaults 1000 − 300 =
    // 700, the end offset many cases expect.
    w.e.x(sc).contentH = content;
  }
  scrollSystem& S() { return *w.e.scrollSys; }
  float Y() { return w.e.x(sc).scrollY; }
};

KeyEvent Key(int k, uint32_t mods = 0) {
  KeyEvent ev;
  ev.Key = k;
  ev.Mods = mods;
  return ev;
}

// Checks the mapping from key to step alone, without a scroller. A step is given in pixels (dx,
// dy), in pages whose size depends on the view, or as an edge, -1 for the start and 1 for the end.
TEST(ScrollKeys, Table) {
  struct Case {
    int key;
    uint32_t mods;
    bool ok;
    int edge;
    float dx, dy, pages;
  };
  // Ctrl is accepted with Home and End but refused with an arrow; Shift turns Space into a page
  // back but is refused with Page Down and End.
  const Case kCases[] = {
      {kKeyDown, 0, true, 0, 0, 40, 0},          {kKeyUp, 0, true, 0, 0, -40, 0},
      {kKeyRight, 0, true, 0, 40, 0, 0},         {kKeyLeft, 0, true, 0, -40, 0, 0},
      {kKeyPageDown, 0, true, 0, 0, 0, 1},       {kKeySpace, 0, true, 0, 0, 0, 1},
      {kKeyPageUp, 0, true, 0, 0, 0, -1},        {kKeySpace, kModShift, true, 0, 0, 0, -1},
      {kKeyHome, 0, true, -1, 0, 0, 0},          {kKeyHome, kModCtrl, true, -1, 0, 0, 0},
      {kKeyEnd, kModCtrl, true, 1, 0, 0, 0},     {kKeyDown, kModCtrl, false, 0, 0, 0, 0},
      {kKeyPageDown, kModShift, false, 0, 0, 0, 0}, {kKeyEnd, kModShift, false, 0, 0, 0, 0},
      {kKeyEnter, 0, false, 0, 0, 0, 0},
  };
  for (const Case& c : kCases) {
    const scrollKeyStep s = scrollKeyDelta(Key(c.key, c.mods));
    EXPECT_EQ(s.ok, c.ok) << c.key << " " << c.mods;
    // A refused key has no step, so its other fields are not compared.
    if (!c.ok) continue;
    EXPECT_EQ(s.edge, c.edge);
    EXPECT_EQ(s.dx, c.dx);
    EXPECT_EQ(s.dy, c.dy);
    EXPECT_EQ(s.pages, c.pages);
  }
}

// The two page cases fit a page of the view less 40, but at least half the view: 300 gives 260,
// and 60 gives 30 rather than 20. A key that cannot move the offset, such as Down at 700, returns
// false.
TEST(ScrollKeys, PagesEdgesAndTheEnd) {
  struct Case {
    float h;
    int key;
    float from, to;
    bool used;
  };
  const Case kCases[] = {
      {300, kKeyPageDown, 0, 260, true}, {60, kKeyPageDown, 0, 30, true}, {300, kKeyEnd, 0, 700, true},
      {300, kKeyHome, 500, 0, true},     {300, kKeyDown, 700, 700, false}, {300, kKeyUp, 0, 0, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(fmt::format("h {} key {}", c.h, c.key));
    Scroller s(c.h);
    // The start offset is written straight into the node, so only the key moves it afterwards.
    // Focus is what selects this scroller, as no pointer is set.
    s.w.e.x(s.sc).scrollY = c.from;
    s.w.e.focused = s.sc;
    EXPECT_EQ(s.S().scrollKey(Key(c.key)), c.used);
    EXPECT_EQ(s.Y(), c.to);
  }
}

TEST(ScrollKeys, ScrollerUnderThePointerWhenNothingFocusedScrolls) {
  Scroller s;
  // Nothing is focused, so the target has to come from the pointer; (50, 50) lies inside the 100 ×
  // 300 scroller.
  s.w.e.pointerIn = true;
  s.w.e.pointer = {50, 50};
  EXPECT_TRUE(s.S().scrollKey(Key(kKeyDown)));
  EXPECT_EQ(s.Y(), 40);
}

// Notches of 100 at 0, 20 and 40 ms share one entry in wheels and add up to a target of 300. Each
// notch restarts the time, so the glide ends 150 ms after the last: at 189 ms it is still short,
// at 191 ms it has arrived and its entry is gone.
TEST(WheelGlide, NotchesAddUpAndEndOnTime) {
  Scroller s;
  auto& host = s.w.host;
  for (int i = 0; i < 3; i++) {
    s.S().wheelScroll(s.sc, 0, 100);
    host.advance(milliseconds(20));
    s.S().glideWheels(host.now());
  }
  EXPECT_LT(s.Y(), 300);
  EXPECT_EQ(s.S().wheels.size(), 1u);
  host.advance(milliseconds(129));  // 149 ms after the last notch
  s.S().glideWheels(host.now());
  EXPECT_LT(s.Y(), 300);
  EXPECT_EQ(s.S().wheels.size(), 1u);
  host.advance(milliseconds(2));
  s.S().glideWheels(host.now());
  EXPECT_FLOAT_EQ(s.Y(), 300);
  EXPECT_TRUE(s.S().wheels.empty());
}

// A notch against the motion drops what was left of the old glide: the target becomes the present
// offset − 30, not 100 − 30 = 70.
TEST(WheelGlide, ReversalStartsFromThePresentOffset) {
  Scroller s;
  auto& host = s.w.host;
  s.S().wheelScroll(s.sc, 0, 100);
  host.advance(milliseconds(50));
  s.S().glideWheels(host.now());
  const float at = s.Y();
  ASSERT_GT(at, 0);
  ASSERT_LT(at, 100);
  s.S().wheelScroll(s.sc, 0, -30);
  host.advance(milliseconds(200));
  s.S().glideWheels(host.now());
  EXPECT_FLOAT_EQ(s.Y(), at - 30);
}

TEST(WheelGlide, StopsWhenAStepMovesNothingAndFollowsOutsideScrolls) {
  Scroller s;
  auto& host = s.w.host;
  // Only 10 px remain before the end at 700, so the notch is clamped. The next step moves nothing,
  // and the glide ends at 110 ms instead of lasting its full 150.
  s.w.e.x(s.sc).scrollY = 690;
  s.S().wheelScroll(s.sc, 0, 100);
  host.advance(milliseconds(100));
  s.S().glideWheels(host.now());
  EXPECT_EQ(s.Y(), 700);
  host.advance(milliseconds(10));
  s.S().glideWheels(host.now());
  EXPECT_TRUE(s.S().wheels.empty());
  // A scroll from outside mid-glide moves the target with it.
  s.w.e.x(s.sc).scrollY = 0;
  s.S().wheelScroll(s.sc, 0, 100);
  host.advance(milliseconds(10));
  s.S().glideWheels(host.now());
  // The glide keeps the distance it still had to go, so it ends at 100 from the notch plus 200
  // from outside, 300.
  s.w.e.x(s.sc).scrollY += 200;
  host.advance(milliseconds(200));
  s.S().glideWheels(host.now());
  EXPECT_FLOAT_EQ(s.Y(), 300);
  // Deltas that are not numbers glide nowhere.
  s.S().wheelScroll(s.sc, NAN, INFINITY);
  host.advance(milliseconds(200));
  s.S().glideWheels(host.now());
  EXPECT_FLOAT_EQ(s.Y(), 300);
}

TEST(ScrollbarStyle, ThemeDefaults) {
  for (auto theme : {LightTheme(), DarkTheme()}) {
    const ScrollbarStyle r = Resolve({}, theme.get());
    EXPECT_EQ(r.ThumbWidth, 6);
    EXPECT_EQ(r.TrackWidth, 12);
    EXPECT_EQ(r.Radius, 3);
    EXPECT_EQ(r.MinLength, 24);
    // The track has no colour unless one is given, and hover and press fall back to the colour of
    // the resting thumb.
    EXPECT_FALSE(r.Track.set);
    EXPECT_EQ(r.Thumb, theme->resolve(theme->Scrollbar));
    EXPECT_EQ(r.Hover, r.Thumb);
    EXPECT_EQ(r.Active, r.Thumb);
  }
  // Square gives a radius of 0 only while no radius is set; an explicit 5 wins over it. A thumb
  // wider than its track is cut to the track, here from 20 to 10.
  ScrollbarStyle own;
  own.Square = true;
  EXPECT_EQ(Resolve(own, nullptr).Radius, 0);
  own.Radius = 5;
  EXPECT_EQ(Resolve(own, nullptr).Radius, 5);
  own = {};
  own.ThumbWidth = 20;
  own.TrackWidth = 10;
  EXPECT_EQ(Resolve(own, nullptr).ThumbWidth, 10);
}

TEST(ScrollbarGeometry, VerticalBar) {
  struct Case {
    const char* name;
    float h, content, off;
    bool bar;
    float thumbY, thumbH;
  };
  // The thumb runs in the track less 2 px at each end, 296 of 300, and its length is that × view /
  // content: 296 × 300 / 900 = 98.67. At the full offset of 600 it starts at 2 + 296 − 98.67 =
  // 199.33. It stops shrinking at 24, unless the track has less room: 20 − 4 = 16. An overflow of
  // exactly 0.5 px shows no bar.
  const Case kCases[] = {
      {"exactly 0.5 over", 300, 300.5f, 0, false, 0, 0},
      {"0.51 over", 300, 300.51f, 0, true, 2, 300 * 296 / 300.51f},
      {"a third", 300, 900, 0, true, 2, 296.0f / 3},
      {"scrolled to the end", 300, 900, 600, true, 2 + 296 - 296.0f / 3, 296.0f / 3},
      {"very long content", 300, 1e7f, 0, true, 2, 24},
      {"a short track", 20, 1e7f, 0, true, 2, 16},
      {"view 0", 0, 100, 0, false, 0, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Scroller s(c.h, c.content);
    s.w.e.x(s.sc).contentH = c.content;
    s.w.e.x(s.sc).scrollY = c.off;
    const scrollGeometry g = s.S().barGeometry(s.sc, 0, 0, 100, c.h);
    EXPECT_EQ(g.vertical, c.bar);
    EXPECT_FALSE(g.horizontal);
    if (!c.bar) continue;
    EXPECT_EQ(g.vTrack.X, 88);
    EXPECT_EQ(g.vTrack.W, 12);
    EXPECT_EQ(g.v.X, 91);  // centred: 3 from each side
    EXPECT_EQ(g.v.W, 6);
    EXPECT_NEAR(g.v.Y, c.thumbY, 1e-3);
    EXPECT_NEAR(g.v.H, c.thumbH, 1e-3);
  }
}

TEST(ScrollbarGeometry, BothBarsLeaveTheCornerAndRightToLeftMovesThem) {
  for (bool rtl : {false, true}) {
    SCOPED_TRACE(rtl);
    Scroller s(300, 1000, style::OverflowMode::Scroll);
    s.w.e.x(s.sc).contentW = 500;
    s.w.e.rtl = rtl;
    const scrollGeometry g = s.S().barGeometry(s.sc, 0, 0, 100, 300);
    ASSERT_TRUE(g.vertical && g.horizontal);
    // Each track gives up 9 px at the corner, less than the 12 px width of a track. Right to left
    // puts the vertical track at x 0, so the horizontal one loses its left end and starts at 9.
    EXPECT_EQ(g.vTrack.H, 300 - 9);
    EXPECT_EQ(g.hTrack.W, 100 - 9);
    EXPECT_EQ(g.vTrack.X, rtl ? 0 : 88);
    EXPECT_EQ(g.hTrack.X, rtl ? 9 : 0);
    EXPECT_EQ(g.hTrack.Y, 288);
  }
}

// A box of negative size must not yield negative lengths, and content of 1e30 must not turn the
// thumb's position into infinity or NaN.
TEST(ScrollbarGeometry, DegenerateBoxesGiveEmptyBars) {
  Scroller s(300, 1e30f);
  const scrollGeometry g = s.S().barGeometry(s.sc, 0, 0, -50, -50);
  EXPECT_GE(g.vTrack.H, 0);
  EXPECT_GE(g.v.H, 0);
  EXPECT_TRUE(std::isfinite(g.v.Y));
}

TEST(Scrollbars, HiddenBarsTakeNothingAndEndTheDrag) {
  Scroller s;
  // Bars show for the scroller under the pointer. Setting this first means that the later false
  // from barsShown can only come from hiding them.
  s.w.e.under = s.sc;
  ASSERT_TRUE(s.S().barsShown(s.sc));
  Element el(&s.w.e, s.sc);
  // The drag is planted by hand with the node's present generation, so it counts as live until
  // Scrollbars(el, false) ends it.
  s.S().drag = {s.sc, s.w.e.n(s.sc).gen, false, 0, 0, 100, 700};
  Scrollbars(el, false);
  EXPECT_FALSE(s.S().dragging());
  EXPECT_FALSE(s.S().barsShown(s.sc));
  EXPECT_FALSE(s.S().barGeometry(s.sc, 0, 0, 100, 300).vertical);
  EXPECT_FALSE(s.S().barPress(95, 150));
  Scrollbars(el, true);
  EXPECT_TRUE(s.S().barGeometry(s.sc, 0, 0, 100, 300).vertical);
  // Shown only under the pointer or while dragged.
  s.w.e.under = 0;
  EXPECT_FALSE(s.S().barsShown(s.sc));
}

TEST(Scrollbars, TrackPressPagesOnceAndTheThumbDrags) {
  Scroller s;
  s.w.e.under = s.sc;
  s.w.e.pointerIn = true;
  // The thumb is 2 to 90.67 in a 300-high track; below it pages down.
  EXPECT_TRUE(s.S().barPress(95, 200));
  // A press on the track moves by 270, nine tenths of the view, where Page Down moves by 260.
  EXPECT_FLOAT_EQ(s.Y(), 270);
  EXPECT_FALSE(s.S().dragging());
  EXPECT_TRUE(s.S().barPress(95, 50));  // above the thumb now at 2 + 270 × 0.303
  EXPECT_FLOAT_EQ(s.Y(), 0);
  // A press on the thumb starts a drag; the travel maps onto the range.
  ASSERT_TRUE(s.S().barPress(95, 10));
  ASSERT_TRUE(s.S().dragging());
  // The thumb is 296 × 300 / 1000 = 88.8 long, which leaves 207.2 to travel. Moving by half of
  // that, 103.6, gives half of the 700 range.
  const float travel = s.S().drag.travel;
  s.S().dragBar(95, 10 + travel / 2);
  EXPECT_NEAR(s.Y(), 350, 0.01);
  // Far beyond either end the offset is clamped, and the drag goes on until endBarDrag.
  s.S().dragBar(95, 10000);
  EXPECT_FLOAT_EQ(s.Y(), 700);
  s.S().dragBar(95, -10000);
  EXPECT_FLOAT_EQ(s.Y(), 0);
  s.S().endBarDrag();
  EXPECT_FALSE(s.S().dragging());
  // A drag whose node dies is cleared at the next move.
  ASSERT_TRUE(s.S().barPress(95, 10));
  s.w.e.remove(s.sc);
  s.S().dragBar(95, 50);
  EXPECT_FALSE(s.S().dragging());
}

TEST(ScrollState, RequestsClampAndNaNIsRefused) {
  Scroller s;
  auto st = NewScrollState();
  // NaN is refused at the call, even before the state is bound, while an offset out of range is
  // accepted and clamped when the frame applies it.
  EXPECT_THROW(st->ScrollTo(NAN, 0), std::logic_error);
  TrackScroll(Element(&s.w.e, s.sc), st);
  st->ScrollTo(0, 5000);
  s.w.e.frame(s.w.host.now());
  EXPECT_EQ(s.Y(), 700);
  EXPECT_EQ(st->place.Peek().y, 700);
  EXPECT_EQ(st->place.Peek().maxY, 700);
  // A place that does not change wakes nobody.
  int runs = 0;
  auto root = reactive::NewRoot();
  // The effect runs once on creation and depends on the place through Y(). The next request asks
  // for 700, where the scroller already stands, so the count stays at 1.
  root.Run([&] { reactive::NewEffect([&] { (void)st->Y(); runs++; }); });
  st->ScrollTo(0, 700);
  s.w.e.frame(s.w.host.now());
  EXPECT_EQ(runs, 1);
  // The effect writes to runs by reference, so it is disposed of before runs goes out of scope.
  root.Dispose();
}

TEST(ScrollState, ARebuiltScrollerReturnsToItsPlace) {
  auto st = NewScrollState();
  {
    // This scroller and its engine end with the block and only the state outlives them. Binding
    // the state to a new scroller turns its last place into a request for the next frame.
    Scroller s;
    TrackScroll(Element(&s.w.e, s.sc), st);
    st->ScrollTo(0, 250);
    s.w.e.frame(s.w.host.now());
    ASSERT_EQ(st->place.Peek().y, 250);
  }
  Scroller again;
  TrackScroll(Element(&again.w.e, again.sc), st);
  again.w.e.frame(again.w.host.now());
  EXPECT_EQ(again.Y(), 250);
  // A state at (0, 0) asks for nothing.
  auto zero = NewScrollState();
  TrackScroll(Element(&again.w.e, again.sc), zero);
  EXPECT_FALSE(zero->want);
}

// The key identifies a row in the list, and h is the height its mounted box gets.
struct Row {
  std::string key;
  int h = 20;
  friend bool operator==(const Row&, const Row&) = default;
};

TEST(ScrollState, AVirtualListRebuiltShowsTheSameTopRow) {
  auto st = NewScrollState();
  std::vector<Row> rows;
  // Heights repeat as 20, 30, 40, so row 120 starts at 40 × 90 = 3600.
  for (int i = 0; i < 500; i++) rows.push_back({fmt::format("r{}", i), 20 + (i % 3) * 10});
  auto build = [&](testing::TestHost& host, engine& e, std::shared_ptr<virtualList<Row, std::string>>& v,
                   const std::vector<Row>& items) {
    (void)host;
    e.width = 200;
    e.height = 100;
    e.mount([&] {
      auto made = newVirtual<Row, std::string>(style::Height(100.0f), [](const Row& r) { return r.key; });
      v = made.first;
      // Rows are read through a reference, so the vector passed to build must outlive the list.
      v->at = [&items](int i) { return items[size_t(i)]; };
      v->mount = [](virtualList<Row, std::string>::row_t& r) { Box().baseStyle({style::Height(float(r.item.h))}); };
      v->setItems(int(items.size()));
      TrackScroll(made.second, st);
    });
  };
  {
    testing::TestHost host;
    engine e{&host};
    std::shared_ptr<virtualList<Row, std::string>> v;
    build(host, e, v, rows);
    e.frame(host.now());
    // Puts the view 7 px into row 120; the frame that follows publishes this to the state.
    v->setRowPlace(120, 7);
    e.frame(host.now());
    ASSERT_EQ(st->row.i, 120);
  }
  // Heights differ now: the pixel offset would land elsewhere; the row does not.
  std::vector<Row> taller = rows;
  // At 35 px a row, the old pixel offset of 3607 would fall in row 103, since 103 × 35 = 3605.
  for (Row& r : taller) r.h = 35;
  testing::TestHost host;
  engine e{&host};
  std::shared_ptr<virtualList<Row, std::string>> v;
  build(host, e, v, taller);
  e.frame(host.now());
  EXPECT_EQ(v->anchor, 120);
  EXPECT_DOUBLE_EQ(v->off, 7);
}

// A list built again while a frame runs, after that frame's requests were
// applied, waits for the next frame to be restored: publishing the new list's
// place meanwhile leaves the row it is to show alone.
TEST(ScrollState, AVirtualListRebuiltDuringAFrameShowsTheSameTopRow) {
  auto st = NewScrollState();
  std::vector<Row> rows;
  for (int i = 0; i < 500; i++) rows.push_back({fmt::format("r{}", i), 20 + (i % 3) * 10});
  testing::TestHost host;
  engine e{&host};
  e.width = 200;
  e.height = 100;
  std::shared_ptr<virtualList<Row, std::string>> v;
  Element list;
  Context view;
  auto build = [&] {
    auto made = newVirtual<Row, std::string>(style::Height(100.0f), [](const Row& r) { return r.key; });
    v = made.first;
    list = made.second;
    v->at = [&rows](int i) { return rows[size_t(i)]; };
    v->mount = [](virtualList<Row, std::string>::row_t& r) { Box().baseStyle({style::Height(float(r.item.h))}); };
    v->setItems(int(rows.size()));
    TrackScroll(list, st);
  };
  e.mount([&] {
    // The hook below runs outside this mount, so it needs a copy of the context to build the list
    // again under the root.
    view = *currentContext();
    build();
  });
  e.frame(host.now());
  v->setRowPlace(120, 7);
  e.frame(host.now());
  ASSERT_EQ(st->row.i, 120);
  e.beforeLayout.push_back([&] {
    e.remove(list.id);
    in(view, e.root, 0, build);
  });
  // Nothing has changed since the last frame, so the mark asks for the one in which the hook runs.
  // The first frame rebuilds the list and the second restores its row.
  e.mark(e.root, kDirtyPaint);
  e.frame(host.now());
  e.frame(host.now());
  EXPECT_EQ(v->anchor, 120);
  EXPECT_DOUBLE_EQ(v->off, 7);
  EXPECT_EQ(st->row.i, 120);
}

// Linear easing keeps the expected offsets simple: 100 ms into 200, a scroll from 0 to 600 is at
// 300.
Animation Over(milliseconds d) {
  Animation a;
  a.Duration = d;
  a.Ease = Linear;
  return a;
}

TEST(ScrollState, AnimatedScrollToEasesAndPublishesScrolling) {
  Scroller s;
  auto& host = s.w.host;
  auto st = NewScrollState();
  TrackScroll(Element(&s.w.e, s.sc), st);
  s.w.e.frame(host.now());
  st->ScrollTo(0, 600, {Over(milliseconds(200))});
  // This frame applies the request and starts the slide at the present time, so scrolling is
  // already true although no distance is covered yet.
  s.w.e.frame(host.now());
  EXPECT_EQ(s.Y(), 0);
  EXPECT_TRUE(st->scrolling.Peek());
  host.advance(milliseconds(100));
  s.w.e.frame(host.now());
  EXPECT_NEAR(s.Y(), 300, 0.01);
  EXPECT_NEAR(st->place.Peek().y, 300, 0.01);
  EXPECT_TRUE(st->scrolling.Peek());
  host.advance(milliseconds(100));
  s.w.e.frame(host.now());
  EXPECT_FLOAT_EQ(s.Y(), 600);
  // Published after the frame in which it ends.
  EXPECT_FALSE(st->scrolling.Peek());
  EXPECT_EQ(scrollSlide(s.w.e, s.sc), nullptr);
}

// Stopping a scroller's style motion (a restyle cut, a jump) leaves its
// scroll animation running to its end.
TEST(ScrollState, AnimatedScrollOutlivesAStopOfTheStyleMotion) {
  Scroller s;
  auto& host = s.w.host;
  s.w.e.frame(host.now());
  scrolls(s.w.e).scrollTo(s.sc, {Over(milliseconds(200))}, 0, 600);
  s.w.e.frame(host.now());
  host.advance(milliseconds(100));
  s.w.e.frame(host.now());
  EXPECT_NEAR(s.Y(), 300, 0.01);
  stopMotion(s.w.e, s.sc);
  // The slide must still be there after the stop: 150 ms in, it reaches 600 × 150 / 200 = 450.
  ASSERT_NE(scrollSlide(s.w.e, s.sc), nullptr);
  host.advance(milliseconds(50));
  s.w.e.frame(host.now());
  EXPECT_NEAR(s.Y(), 450, 0.01);
  host.advance(milliseconds(50));
  s.w.e.frame(host.now());
  EXPECT_FLOAT_EQ(s.Y(), 600);
  EXPECT_EQ(scrollSlide(s.w.e, s.sc), nullptr);
  // With the slide over nothing moves this node any longer, so its animating flag has to be
  // cleared as well.
  EXPECT_FALSE(s.w.e.n(s.sc).flags & kAnimating);
}

TEST(ScrollState, ScrollToJumpsWithoutAnimationUnderReducedMotionAndInInstantFrames) {
  // Only plain leaves the offset at 0 and sets up a slide for later frames. Reduced motion, an
  // instant frame and an empty animation list each reach 400 within the call and leave no slide
  // behind.
  enum Mode { plain, reduced, instant, none };
  for (Mode m : {plain, reduced, instant, none}) {
    Scroller s;
    auto& e = s.w.e;
    e.reduceMotion = m == reduced;
    std::vector<Animation> a;
    if (m != none) a.push_back(Over(milliseconds(200)));
    e.instant = m == instant;
    scrolls(e).scrollTo(s.sc, a, 0, 400);
    if (m == plain) {
      EXPECT_EQ(s.Y(), 0);
      EXPECT_NE(scrollSlide(e, s.sc), nullptr);
    } else {
      EXPECT_EQ(s.Y(), 400) << m;
      EXPECT_EQ(scrollSlide(e, s.sc), nullptr) << m;
    }
  }
}

TEST(ScrollState, AWheelNotchAThumbDragOrAKeyStopsTheAnimation) {
  enum By { wheel, thumb, key };
  for (By by : {wheel, thumb, key}) {
    SCOPED_TRACE(by);
    Scroller s;
    auto& host = s.w.host;
    auto& e = s.w.e;
    s.S().scrollTo(s.sc, {Over(milliseconds(200))}, 0, 600);
    host.advance(milliseconds(100));
    e.frame(host.now());
    const float at = s.Y();
    ASSERT_NEAR(at, 300, 0.01);
    // What the input itself adds to the offset: 50 for the notch, 40 for the key, and nothing for
    // the thumb, since pressing it only starts a drag.
    float moved = 0;
    if (by == wheel) {
      s.S().wheelScroll(s.sc, 0, 50);
      moved = 50;
    } else if (by == thumb) {
      e.under = s.sc;
      e.pointerIn = true;
      const scrollGeometry g = s.S().barGeometry(s.sc, 0, 0, 100, 300);
      ASSERT_TRUE(s.S().barPress(95, g.v.Y + 1));
      ASSERT_TRUE(s.S().dragging());
    } else {
      e.pointerIn = true;
      e.pointer = {50, 50};
      ASSERT_TRUE(s.S().scrollKey(Key(kKeyDown)));
      moved = 40;
    }
    EXPECT_EQ(scrollSlide(e, s.sc), nullptr);
    // This outlasts both the 100 ms the slide had left and the 150 ms glide of the notch, so a
    // slide that survived would show up as an offset of 600.
    host.advance(milliseconds(300));
    e.frame(host.now());
    EXPECT_FLOAT_EQ(s.Y(), at + moved);
  }
}

// Records what the scroll services tell a snap engine; takes notches when told.
class recordingSnap final : public snapEngine {
 public:
  bool takes = false;
  std::vector<std::string> log;
  // Returning true claims the step, and the scroll services then leave the offset alone.
  bool notch(nodeID, float dx, float dy) override {
    log.push_back(fmt::format("notch {} {}", dx, dy));
    return takes;
  }
  void scrolled(nodeID) override { log.push_back("scrolled"); }
  void halt(nodeID) override { log.push_back("halt"); }
  void laid() override { log.push_back("laid"); }
};

TEST(ScrollSnap, HooksAreToldOfKeysPagesDragsAndProgrammaticScrolls) {
  Scroller s;
  auto& e = s.w.e;
  auto snap = std::make_shared<recordingSnap>();
  e.snap = snap;
  e.pointerIn = true;
  e.pointer = {50, 50};
  e.under = s.sc;
  // A node without snap state is scrolled by the services and they tell.
  EXPECT_TRUE(s.S().scrollKey(Key(kKeyDown)));
  EXPECT_EQ(s.Y(), 40);
  EXPECT_EQ(snap->log, (std::vector<std::string>{"scrolled"}));
  snap->log.clear();
  // With snap state the engine may take the step.
  e.x(s.sc).snap = true;
  // The engine now claims the steps, so the offset stays at 40 while the log shows what was asked
  // for: 40 by the key and a page of 270 by the track.
  snap->takes = true;
  EXPECT_TRUE(s.S().scrollKey(Key(kKeyDown)));
  EXPECT_EQ(s.Y(), 40);
  EXPECT_TRUE(s.S().barPress(95, 250));  // below the thumb: one page
  EXPECT_EQ(s.Y(), 40);
  EXPECT_EQ(snap->log, (std::vector<std::string>{"notch 0 40", "notch 0 270"}));
  snap->log.clear();
  // A thumb drag ends with a scrolled; a programmatic scroll halts snapping.
  snap->takes = false;
  // Asked for afresh, because the thumb's position depends on the offset, now 40.
  const scrollGeometry g = s.S().barGeometry(s.sc, 0, 0, 100, 300);
  ASSERT_TRUE(s.S().barPress(95, g.v.Y + 1));
  // The drag reports one scrolled when it ends, even though the thumb never moved. The scrollTo
  // after it reports halt and no scrolled.
  s.S().endBarDrag();
  s.S().scrollTo(s.sc, {}, 0, 100);
  EXPECT_EQ(s.Y(), 100);
  EXPECT_EQ(snap->log, (std::vector<std::string>{"scrolled", "halt"}));
  snap->log.clear();
  // Settled after the frame's first layout pass.
  e.mark(s.sc, kDirtyLayout);
  e.frame(s.w.host.now());
  EXPECT_EQ(snap->log, (std::vector<std::string>{"laid"}));
}

TEST(ScrollState, BoundTwiceKeepsTheLaterElement) {
  Scroller s;
  cstyle sc{};
  sc.Overflow = style::OverflowMode::ScrollY;
  const nodeID other = s.w.At(s.w.e.root, 100, 0, 100, 100, sc);
  s.w.Lay();
  auto st = NewScrollState();
  TrackScroll(Element(&s.w.e, s.sc), st);
  // A state follows one element at a time: this binding replaces the first, and the engine lists
  // the state once.
  TrackScroll(Element(&s.w.e, other), st);
  s.w.e.frame(s.w.host.now());
  EXPECT_EQ(st->el.id, other);
  EXPECT_EQ(s.S().states.size(), 1u);
  // Its element gone, the state is unbound at the next sync.
  s.w.e.remove(other);
  s.S().sync(true);
  EXPECT_EQ(st->el.id, 0u);
  EXPECT_TRUE(s.S().states.empty());
}

// A page moved to a new window before the old one closes keeps its state: the
// old window still lists the state until its next frame, but no longer holds it.
TEST(ScrollState, ClosingAWindowLeavesAStateBoundInAnother) {
  Scroller from, to;
  auto st = NewScrollState();
  TrackScroll(Element(&from.w.e, from.sc), st);
  from.w.e.frame(from.w.host.now());
  TrackScroll(Element(&to.w.e, to.sc), st);
  // Closing lets go only of states whose element belongs to this engine. The element of st is in
  // the other window by now, so it must stay bound.
  from.w.e.close();
  EXPECT_EQ(st->el.eng(), &to.w.e);
  st->ScrollTo(0, 120);
  to.w.e.frame(to.w.host.now());
  EXPECT_EQ(to.Y(), 120);
  EXPECT_EQ(st->place.Peek().y, 120);
  // A state the closing window still holds is let go.
  auto held = NewScrollState();
  TrackScroll(Element(&to.w.e, to.sc), held);
  to.w.e.close();
  EXPECT_EQ(held->el.id, 0u);
}

// Applying a request runs application code, which may bind further states:
// the rows a restored list mounts. Those are kept for the frames that follow.
TEST(ScrollState, AStateBoundWhileApplyingIsKept) {
  auto st = NewScrollState();
  // A list of shelves, each a sideways scroller with its own state.
  std::vector<std::shared_ptr<ScrollState>> shelves(200);
  auto build = [&](engine& e, std::shared_ptr<virtualList<Row, std::string>>& v, const std::vector<Row>& items) {
    // Each build starts with new, unbound states, so what shelf 121 reports at the end comes from
    // the second window alone.
    for (auto& shelf : shelves) shelf = NewScrollState();
    e.width = 200;
    e.height = 100;
    e.mount([&] {
      auto made = newVirtual<Row, std::string>(style::Height(100.0f), [](const Row& r) { return r.key; });
      v = made.first;
      v->at = [&items](int i) { return items[size_t(i)]; };
      v->mount = [&shelves](virtualList<Row, std::string>::row_t& r) {
        Element shelf = Box().baseStyle({style::Height(20.0f), style::Overflow(style::OverflowMode::ScrollX)});
        in(*currentContext(), shelf.id, 0, [] { Box().baseStyle({style::Width(500.0f), style::Height(20.0f)}); });
        // The key carries the shelf's index: r121 without its first letter gives 121. Keys run
        // from r0 to r199, which matches the 200 states.
        TrackScroll(shelf, shelves[size_t(std::stoi(r.item.key.substr(1)))]);
      };
      v->setItems(int(items.size()));
      TrackScroll(made.second, st);
    });
  };
  std::vector<Row> rows;
  for (int i = 0; i < 200; i++) rows.push_back({fmt::format("r{}", i), 20});
  {
    testing::TestHost host;
    engine e{&host};
    std::shared_ptr<virtualList<Row, std::string>> v;
    build(e, v, rows);
    e.frame(host.now());
    v->setRowPlace(120, 0);
    e.frame(host.now());
    ASSERT_EQ(st->row.i, 120);
  }
  testing::TestHost host;
  engine e{&host};
  std::shared_ptr<virtualList<Row, std::string>> v;
  build(e, v, rows);
  // Applying the list's request mounts the rows from 120 on and binds their shelves while states
  // are being worked through. At 20 px each, five rows fill the 100 px view, so row 121 is among
  // them.
  e.frame(host.now());
  ASSERT_EQ(v->anchor, 120);
  ASSERT_TRUE(shelves[121]->el.node());
  // This frame publishes the shelf's range: content 500 wide in a view of 200 leaves 300.
  e.frame(host.now());
  EXPECT_EQ(shelves[121]->MaxX(), 300);
}

}  // namespace
}  // namespace vesk::ui
