/*
 * Checks the drag badge's geometry and the end reach's call rules against a test host. The badge
 * cases paint into a bare scene and look at its first fill. The end reach cases drive a real
 * virtual list through scrolls and frames, where a frame runs the check and firing the host's due
 * timers then makes the deferred call. Keeping these two steps apart lets the last test retire the
 * list in between.
 */
#include "framework/ui/list_bindings.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framework/style/options.h"
#include "framework/ui/paint_testing.h"
#include "framework/ui/selection.h"
#include "framework/ui/virtual_list.h"

namespace vesk::ui {
namespace {

TEST(DragCount, BadgeBesideThePointerOrOverTheBox) {
  struct Case {
    const char* name;
    size_t count;
    std::optional<scene::Rect> box;
    bool paints;
    float x, y;
  };
  const Case kCases[] = {
      {"one item", 1, std::nullopt, false, 0, 0},
      {"twelve at the pointer", 12, std::nullopt, true, 110, 78},
      {"over a box", 3, scene::Rect{50, 40, 100, 30}, true, 150 - 9 - 2, 31},
      {"a box at the window corner", 3, scene::Rect{0, 0, 4, 4}, true, 0, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    testing::PaintWin w;
    scene::Scene s;
    s.Reset(300, 200, {});
    Painter& p = w.e.painter;
    p.e = &w.e;
    p.s = &s;
    paintDragCount(p, c.count, c.box, 100, 100);
    // The scene is destroyed before the window, so the painter must not keep pointing at it.
    p.s = nullptr;
    const scene::Op* badge = nullptr;
    for (const scene::Op& op : s.Ops) {
      if (op.Kind == scene::kOpFill && !badge) badge = &op;
    }
    ASSERT_EQ(badge != nullptr, c.paints);
    if (!badge) continue;
    EXPECT_EQ(badge->Rect.H, 18);
    EXPECT_GE(badge->Rect.W, 18);
    EXPECT_EQ(badge->Radii[0], 9);
    if (c.box) {
      // Worked out from the painted width, since the label's shaped width can push the badge past
      // its minimum of 18.
      EXPECT_NEAR(badge->Rect.X, std::max(c.box->X + c.box->W - badge->Rect.W / 2 - 2, 0.0f), 1);
    } else {
      EXPECT_EQ(badge->Rect.X, c.x);
    }
    EXPECT_NEAR(badge->Rect.Y, c.y, 1);
    const style::Color accent = w.e.theme->resolve(w.e.theme->Accent);
    EXPECT_EQ(badge->Color.R, accent.R);
    EXPECT_EQ(badge->Color.B, accent.B);
    EXPECT_FALSE(s.Glyphs.empty());
  }
}

// A 100 high list of 20 high rows shows about five at a time, and near = 2 puts the threshold at
// row 47 of 50.
struct EndFixture {
  testing::TestHost host;
  engine e{&host};
  std::shared_ptr<virtualList<int, int>> v;
  std::vector<int> calls;
  explicit EndFixture(int n) {
    e.width = 200;
    e.height = 100;
    e.mount([&] {
      auto made = newVirtual<int, int>(style::Height(100.0f), [](const int& i) { return i; });
      v = made.first;
      v->at = [](int i) { return i; };
      v->mount = [](virtualList<int, int>::row_t&) { Box().baseStyle({style::Height(20.0f)}); };
      v->setItems(n);
    });
    v->end = std::make_shared<endReach>();
    v->end->near = 2;
    v->end->fn = [this](int last) { calls.push_back(last); };
    Frame();
  }
  void Frame() {
    e.frame(host.now());
    // Makes the call that the frame's check scheduled with zero delay; without it calls would stay
    // empty.
    host.fireDue();
  }
};

TEST(EndReach, OnlyUserScrollsNearTheEndCallOncePerRowCount) {
  EndFixture f(50);
  // A reveal and keyboard scrolling reach the end without calling.
  f.v->show(49, 3);
  f.Frame();
  EXPECT_TRUE(f.calls.empty());
  f.v->scrollFor(-40);
  f.Frame();
  f.v->scrollFor(40);
  f.Frame();
  EXPECT_TRUE(f.calls.empty());
  // Scroll keys on the focused list, a page up and back to the end.
  f.e.focused = f.v->id;
  for (int k : {kKeyPageUp, kKeyEnd}) {
    KeyEvent ev;
    ev.Key = k;
    EXPECT_TRUE(scrolls(f.e).scrollKey(ev)) << k;
    f.Frame();
  }
  EXPECT_TRUE(f.v->atEnd);
  EXPECT_TRUE(f.calls.empty());
  f.e.focused = 0;
  // A wheel scroll near the end calls, once.
  f.v->scroll(0, -10);
  f.Frame();
  ASSERT_EQ(f.calls, (std::vector<int>{49}));
  // Row 49 stays in view and the count is still 50, so the earlier call keeps this one from
  // repeating.
  f.v->scroll(0, 5);
  f.Frame();
  EXPECT_EQ(f.calls.size(), 1u);
  // More rows re-arm it.
  f.v->setItems(60);
  f.Frame();
  f.v->scroll(0, 1000);
  f.Frame();
  EXPECT_EQ(f.calls, (std::vector<int>{49, 59}));
  // Leaving the end and coming back calls again.
  f.v->scroll(0, -500);
  f.Frame();
  f.v->scroll(0, 1000);
  f.Frame();
  EXPECT_EQ(f.calls, (std::vector<int>{49, 59, 59}));
}

// A call due at the next timer turn is not made once the list is gone.
TEST(EndReach, ACallDueWhenTheListGoesIsNotMade) {
  EndFixture f(50);
  f.v->scroll(0, 1000);
  // Calls the engine directly because the fixture's Frame would also fire the timer, making the
  // call before the list is retired.
  f.e.frame(f.host.now());
  f.e.retire(f.v->id);
  f.host.fireDue();
  EXPECT_TRUE(f.calls.empty());
}

}  // namespace
}  // namespace vesk::ui
