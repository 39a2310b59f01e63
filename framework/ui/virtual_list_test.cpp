#include "framework/ui/virtual_list.h"

#include <map>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "framework/style/options.h"
#include "framework/ui/input_testing.h"
#include "framework/ui/motion_engine.h"
#include "framework/ui/motion_fade.h"
#include "framework/ui/testing/test_host.h"

namespace vesk::ui {
namespace {

struct Item {
  std::string key;
  int lines = 1;  // the row is 20 high per line
  friend bool operator==(const Item&, const Item&) = default;
};

using List = virtualList<Item, std::string>;

std::vector<Item> Items(int n, int lines = 1) {
  std::vector<Item> out;
  for (int i = 0; i < n; i++) out.push_back({fmt::format("k{}", i), lines});
  return out;
}

// A window of 200 × 100 whose root holds one list filling it.
struct Fixture {
  testing::TestHost host;
  engine e{&host};
  std::vector<Item> items;
  std::shared_ptr<List> v;
  Element list;
  int mounts = 0;

  explicit Fixture(std::vector<Item> it, float fixed = 0, styleattr::Attr look = style::Height(100.0f))
      : items(std::move(it)) {
    e.width = 200;
    e.height = 100;
    e.mount([&] {
      auto made = newVirtual<Item, std::string>(look, [](const Item& i) { return i.key; });
      v = made.first;
      list = made.second;
      v->fixed = fixed;
      v->at = [this](int i) { return items[size_t(i)]; };
      v->mount = [this](List::row_t& r) {
        mounts++;
        Box().baseStyle({style::Height(float(20 * r.item.lines))});
      };
      v->setItems(int(items.size()));
    });
  }
  void Frame() { e.frame(host.now()); }
  void Set(std::vector<Item> it) {
    items = std::move(it);
    v->setItems(int(items.size()));
  }
  // Keys of the container's children in child order.
  std::vector<std::string> Kids() {
    std::vector<std::string> out;
    for (nodeID k = e.n(list.id).first; k; k = e.nodes[k].next) {
      const std::string* s = e.nodeKey(k).get<std::string>();
      out.push_back(s ? *s : "?");
    }
    return out;
  }
  // The list's invariants after a pass.
  void Check(const std::string& where) {
    SCOPED_TRACE(where);
    EXPECT_GE(v->anchor, 0);
    EXPECT_LE(v->anchor, std::max(v->n - 1, 0));
    EXPECT_GE(v->off, 0);
    std::vector<nodeID> kids;
    for (nodeID k = e.n(list.id).first; k; k = e.nodes[k].next) kids.push_back(k);
    ASSERT_EQ(kids.size(), v->rows.size());
    ASSERT_EQ(kids.size(), v->order.size());
    for (size_t i = 0; i < kids.size(); i++) {
      EXPECT_EQ(v->order[i]->node, kids[i]) << i;
      if (i > 0) {
        EXPECT_LT(v->order[i - 1]->i, v->order[i]->i);
      }
      auto it = v->rows.find(v->order[i]->key);
      ASSERT_NE(it, v->rows.end());
      EXPECT_EQ(it->second.get(), v->order[i]);
    }
  }
  float Y(const std::string& key) {
    auto it = v->rows.find(key);
    return it == v->rows.end() ? -1e9f : e.n(it->second->node).y;
  }
};

TEST(VirtualList, FixedGeometry) {
  Fixture f(Items(10), 120);
  f.Frame();
  f.v->gap = 8;
  EXPECT_EQ(f.v->top(10), 1280);
  EXPECT_EQ(f.v->total(), 1272);
  struct Case {
    double y;
    int row;
  };
  const Case kCases[] = {{0, 0}, {127.9, 0}, {128, 1}, {-50, 0}, {1e30, 9}, {1e300, 9}, {NAN, 0}, {-INFINITY, 0}};
  for (const Case& c : kCases) EXPECT_EQ(f.v->rowAt(c.y), c.row) << c.y;
}

TEST(VirtualList, EmptyListPlacesNothing) {
  Fixture f({});
  f.Frame();
  EXPECT_EQ(f.v->anchor, 0);
  EXPECT_EQ(f.v->off, 0);
  EXPECT_EQ(f.v->contentSize().second, 0);
  EXPECT_TRUE(f.v->atEnd);
  EXPECT_TRUE(f.Kids().empty());
  EXPECT_FALSE(f.v->scrollBy(10));
  f.Check("empty");
}

TEST(VirtualList, MountsTheViewportAndOverscanOnly) {
  Fixture f(Items(1000));
  f.Frame();
  // Five rows of 20 fill 100; two more below as overscan.
  EXPECT_EQ(f.Kids(), (std::vector<std::string>{"k0", "k1", "k2", "k3", "k4", "k5", "k6"}));
  EXPECT_EQ(f.v->first, 0);
  EXPECT_EQ(f.v->last, 5);
  EXPECT_FALSE(f.v->atEnd);
  f.Check("top");
  ASSERT_TRUE(f.v->scrollBy(50));
  f.Frame();
  EXPECT_EQ(f.v->anchor, 2);
  EXPECT_DOUBLE_EQ(f.v->off, 10);
  // Two rows above the anchor, k7 partly visible, two below the bottom.
  EXPECT_EQ(f.Kids(), (std::vector<std::string>{"k0", "k1", "k2", "k3", "k4", "k5", "k6", "k7", "k8", "k9"}));
  EXPECT_EQ(f.v->last, 8);
  EXPECT_EQ(f.Y("k2"), -10);
  f.Check("scrolled");
}

TEST(VirtualList, EndsAndTop) {
  Fixture f(Items(10));
  f.Frame();
  // Past the end the last row's bottom comes back to the viewport bottom.
  ASSERT_TRUE(f.v->scrollBy(150));
  f.Frame();
  EXPECT_TRUE(f.v->atEnd);
  EXPECT_NEAR(f.Y("k9") + 20, 100, 0.01);
  EXPECT_FALSE(f.v->scrollBy(5));
  f.Check("end");
  ASSERT_TRUE(f.v->scrollBy(-1000));
  f.Frame();
  EXPECT_EQ(f.v->anchor, 0);
  EXPECT_EQ(f.v->off, 0);
  const auto before = std::make_pair(f.v->anchor, f.v->off);
  EXPECT_FALSE(f.v->scrollBy(-5));
  EXPECT_EQ(std::make_pair(f.v->anchor, f.v->off), before);
  // Deltas that are not numbers move nothing.
  EXPECT_FALSE(f.v->scrollBy(NAN));
  EXPECT_FALSE(f.v->scrollBy(INFINITY));
}

TEST(VirtualList, JustifyWhenAllRowsFit) {
  struct Case {
    style::Alignment justify;
    float top;
  };
  const Case kCases[] = {{style::Alignment::Center, 20}, {style::Alignment::End, 40},
                         {style::Alignment::Start, 0}, {style::Alignment::SpaceBetween, 0}};
  for (const Case& c : kCases) {
    Fixture f(Items(3), 0, style::Of(style::Height(100.0f), style::Justify(c.justify)));
    f.Frame();
    EXPECT_EQ(f.Y("k0"), c.top) << int(c.justify);
    EXPECT_TRUE(f.v->atEnd);
  }
}

TEST(VirtualList, AnchorFollowsItsKeyAcrossInserts) {
  for (bool keep : {false, true}) {
    SCOPED_TRACE(keep);
    Fixture f(Items(100));
    f.v->keepOffset = keep;
    f.Frame();
    f.v->scrollBy(205);  // row 10, 5 below its top
    f.Frame();
    ASSERT_EQ(f.v->anchor, 10);
    std::vector<Item> more = {{"n0", 1}, {"n1", 1}, {"n2", 1}};
    for (const Item& it : f.items) more.push_back(it);
    f.Set(more);
    f.Frame();
    EXPECT_EQ(f.v->anchor, keep ? 10 : 13);
    EXPECT_DOUBLE_EQ(f.v->off, 5);
    f.Check("inserted");
  }
}

TEST(VirtualList, FarMovedKeyIsNotFollowed) {
  Fixture f(Items(3000));
  f.Frame();
  f.v->scrollBy(20 * 5);
  f.Frame();
  ASSERT_EQ(f.v->anchor, 5);
  // k5 moves to the end, 2994 rows away: the anchor keeps its index.
  std::vector<Item> moved;
  for (const Item& it : f.items) {
    if (it.key != "k5") moved.push_back(it);
  }
  moved.push_back({"k5", 1});
  f.Set(moved);
  f.Frame();
  EXPECT_EQ(f.v->anchor, 5);
  f.Check("moved");
}

TEST(VirtualList, DuplicateKeyShowsNothingAtItsSecondIndex) {
  Fixture f({{"a", 1}, {"b", 1}, {"a", 2}, {"c", 1}});
  f.Frame();
  EXPECT_EQ(f.Kids(), (std::vector<std::string>{"a", "b", "c"}));
  // The duplicate takes no room: c sits right under b.
  EXPECT_EQ(f.Y("c"), 40);
  f.Check("dup");
}

TEST(VirtualList, FocusedRowStaysMounted) {
  Fixture f(Items(1000));
  f.Frame();
  const nodeID held = f.v->rows.at("k1")->node;
  const nodeID inner = f.e.n(held).first;
  f.e.focused = inner;
  f.v->scrollBy(2000);
  f.Frame();
  ASSERT_TRUE(f.v->rows.count("k1"));
  EXPECT_EQ(f.v->rows.at("k1")->node, held);
  EXPECT_EQ(f.Y("k1"), 20.0f - 2000.0f);
  f.Check("focused");
  f.e.focused = 0;
  f.v->scrollBy(1);
  f.Frame();
  EXPECT_FALSE(f.v->rows.count("k1"));
  f.Check("released");
}

// A focused row that a reorder moved is told its new index like any other.
TEST(VirtualList, AFocusedRowThatMovesIsToldItsNewIndex) {
  Fixture f(Items(10));
  std::map<std::string, int> told;
  f.v->same = [](const Item& a, const Item& b) { return a == b; };
  f.v->placed = [&](List::row_t& r) { told[r.key] = r.i; };
  f.Frame();
  f.e.focused = f.e.n(f.v->rows.at("k2")->node).first;
  std::vector<Item> swapped = f.items;
  std::swap(swapped[2], swapped[3]);
  f.Set(swapped);
  f.Frame();
  EXPECT_EQ(told["k2"], 3);
  EXPECT_EQ(told["k3"], 2);
  f.Check("swapped");
}

// A focused list whose cursor stands on a mounted row tells assistive
// technology that row as the focus.
TEST(VirtualList, TheCursorRowStandsForTheFocus) {
  struct Case {
    const char* name;
    int cursor;  // -1: no cursor
    bool ok;
    const char* want;  // key of the row that has the focus, or "" for the list
  };
  constexpr Case kCases[] = {
      {"cursor on a mounted row", 2, true, "k2"},
      {"no cursor", -1, true, ""},
      {"cursor without a place", 2, false, ""},
      {"cursor on a row not mounted", 900, true, ""},
  };
  for (const Case& c : kCases) {
    Fixture f(Items(1000));
    f.e.access = true;
    if (c.cursor >= 0) f.v->cursor = [c] { return std::pair<int, bool>{c.cursor, c.ok}; };
    f.e.n(f.list.id).flags |= kFocusable;
    f.Frame();
    f.e.setFocus(f.list.id);
    f.e.tellAccess();
    ASSERT_FALSE(f.host.accessTrees.empty()) << c.name;
    const uint64_t want = *c.want ? f.v->rows.at(c.want)->node : f.list.id;
    EXPECT_EQ(f.host.accessTrees.back().Focus, want) << c.name;
  }
}

TEST(VirtualList, LongJumpToTheEndRevealsTheLastRow) {
  Fixture f(Items(1000));
  f.Frame();
  ASSERT_TRUE(f.v->scrollBy(19950));  // past 4 viewports, within 0.5 of the end
  EXPECT_EQ(f.v->want, 999);
  f.Frame();
  EXPECT_TRUE(f.v->atEnd);
  EXPECT_NEAR(f.Y("k999") + 20, 100, 0.01);
  f.Check("end");
  // A long jump elsewhere moves straight to the row under the target.
  ASSERT_TRUE(f.v->scrollBy(-10010));
  EXPECT_EQ(f.v->want, -1);
  EXPECT_EQ(f.v->anchor, 494);
  EXPECT_DOUBLE_EQ(f.v->off, 10);
}

TEST(VirtualList, RevealNearest) {
  struct Case {
    const char* name;
    int row;
    int anchor;  // after the reveal
    double off;
  };
  // The list starts at row 10 with off 10: rows 10 (partly) to 15 show.
  const Case kCases[] = {
      {"fully visible", 12, 10, 10},
      {"partly above", 10, 10, 0},
      {"above", 3, 3, 0},
      {"partly below", 15, 11, 0},
      {"below", 30, 26, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Fixture f(Items(100));
    f.Frame();
    f.v->scrollBy(210);
    f.Frame();
    f.v->show(c.row, 0);
    f.Frame();
    EXPECT_EQ(f.v->anchor, c.anchor);
    EXPECT_DOUBLE_EQ(f.v->off, c.off);
    f.Check(c.name);
  }
}

TEST(VirtualList, TallRowWithVisibleTopAlignsByItsBottom) {
  std::vector<Item> it = Items(20);
  it[5].lines = 8;  // 160, taller than the viewport
  Fixture f(it);
  f.Frame();
  f.v->scrollBy(60);  // rows 3.. ; row 5's top at 40
  f.Frame();
  f.v->show(5, 0);
  f.Frame();
  EXPECT_NEAR(f.Y("k5") + 160, 100, 0.01);
}

TEST(VirtualList, AlignedReveals) {
  struct Case {
    uint8_t align;
    int row;
    int anchor;
    double off;
  };
  const Case kCases[] = {{1, 50, 50, 0}, {3, 50, 46, 0}, {2, 50, 48, 0}, {3, 2, 0, 0}, {1, 99, 95, 0}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(fmt::format("align {} row {}", c.align, c.row));
    Fixture f(Items(100));
    f.Frame();
    f.v->show(c.row, c.align);
    f.Frame();
    EXPECT_EQ(f.v->anchor, c.anchor);
    EXPECT_DOUBLE_EQ(f.v->off, c.off);
    // A reveal of an index outside the rows is dropped.
    f.v->show(100, 1);
    f.Frame();
    EXPECT_EQ(f.v->want, -1);
    EXPECT_EQ(f.v->anchor, c.anchor);
  }
}

TEST(VirtualList, UnmeasuredRowsAreEstimatedFromMeasuredOnes) {
  Fixture f(Items(1000, 2));  // 40 high each
  f.Frame();
  // Seen rows are measured; the rest take their mean.
  EXPECT_DOUBLE_EQ(f.v->total(), 40.0 * 1000);
}

// Rows removed above the anchor shift the measured heights with their rows,
// the last ones included.
TEST(VirtualList, MeasuredHeightsFollowTheirRowsWhenRowsAboveGo) {
  std::vector<Item> items = Items(40);
  for (int i = 30; i < 40; i++) items[size_t(i)].lines = 3;  // 60 high
  Fixture f(items);
  f.Frame();
  // Down to the end a little at a time, so every row is measured.
  for (int i = 0; i < 100 && !f.v->atEnd; i++) {
    f.v->scrollBy(50);
    f.Frame();
  }
  ASSERT_TRUE(f.v->atEnd);
  // Asked for its range (a scroll key, the bars) before its next pass.
  f.Set(std::vector<Item>(f.items.begin() + 10, f.items.end()));
  f.v->bar();
  f.Frame();
  for (int i = 0; i < 30; i++) EXPECT_EQ(f.v->hs.height(i), i < 20 ? 20 : 60) << i;
  EXPECT_TRUE(f.v->atEnd);
  f.Check("removed above");
}

TEST(VirtualList, UpwardWalkIsCappedAndGoesOnAtTheNextTimerTurn) {
  Fixture f(Items(10000));
  f.Frame();
  f.v->setRowPlace(9000, 0);
  f.Frame();
  ASSERT_EQ(f.v->anchor, 9000);
  // A negative offset of 5000 rows walks up 4096 rows in one pass.
  f.v->off = -20.0 * 5000;
  f.e.mark(f.list.id, kArrangeBits);
  f.Frame();
  EXPECT_EQ(f.v->anchor, 9000 - 4096);
  EXPECT_DOUBLE_EQ(f.v->upLeft, 20.0 * (5000 - 4096));
  f.Check("capped");
  f.host.fireDue();
  f.Frame();
  EXPECT_EQ(f.v->anchor, 4000);
  EXPECT_EQ(f.v->upLeft, 0);
  f.Check("resumed");
}

TEST(VirtualList, RowsAreDroppedAndRetiredNotPooled) {
  Fixture f(Items(100));
  f.Frame();
  const nodeID first = f.v->rows.at("k0")->node;
  std::vector<std::string> dropped;
  f.v->dropped = [&](List::row_t& r) { dropped.push_back(r.key); };
  f.v->scrollBy(400);
  f.Frame();
  std::sort(dropped.begin(), dropped.end());
  EXPECT_EQ(dropped, (std::vector<std::string>{"k0", "k1", "k2", "k3", "k4", "k5", "k6"}));
  EXPECT_FALSE(f.v->rows.count("k0"));
  // The node went with its row; rows made later get nodes of their own.
  EXPECT_NE(f.e.n(first).parent, f.list.id);
  f.Check("dropped");
}

TEST(VirtualList, ChangedItemsRebuildUnlessSameSaysTheyMatch) {
  for (bool with_same : {false, true}) {
    SCOPED_TRACE(with_same);
    Fixture f(Items(10));
    if (with_same) f.v->same = [](const Item& a, const Item& b) { return a.key == b.key; };
    f.Frame();
    const int before = f.mounts;
    f.Set(Items(10));
    f.Frame();
    EXPECT_EQ(f.mounts - before, with_same ? 0 : 7);
    f.Check("rebuilt");
  }
}

TEST(VirtualList, ListOwnerDisposalDisposesRowOwners) {
  testing::TestHost host;
  engine e{&host};
  e.width = 200;
  e.height = 100;
  std::shared_ptr<List> v;
  std::vector<Item> items = Items(10);
  int cleaned = 0;
  auto root = reactive::NewRoot();
  e.mount([&] {
    root.Run([&] {
      v = newVirtual<Item, std::string>(style::Height(100.0f), [](const Item& i) { return i.key; }).first;
    });
  });
  v->at = [&](int i) { return items[size_t(i)]; };
  v->mount = [&](List::row_t&) {
    reactive::OnCleanup([&] { cleaned++; });
    Box().baseStyle({style::Height(20.0f)});
  };
  v->setItems(10);
  e.frame(host.now());
  ASSERT_EQ(v->rows.size(), 7u);
  root.Dispose();
  EXPECT_EQ(cleaned, 7);
}

// A row whose content removes the list (its view goes and the container is
// retired) ends the pass: no row is made for a list that is gone, and every
// row made before is cleaned up with it.
TEST(VirtualList, ARowThatRemovesTheListEndsThePass) {
  testing::TestHost host;
  engine e{&host};
  e.width = 200;
  e.height = 100;
  std::shared_ptr<List> v;
  Element list;
  std::vector<Item> items = Items(10);
  int made = 0, cleaned = 0;
  auto root = reactive::NewRoot();
  e.mount([&] {
    root.Run([&] {
      std::tie(v, list) = newVirtual<Item, std::string>(style::Height(100.0f), [](const Item& i) { return i.key; });
    });
  });
  v->at = [&](int i) { return items[size_t(i)]; };
  v->mount = [&](List::row_t& r) {
    made++;
    reactive::OnCleanup([&] { cleaned++; });
    Box().baseStyle({style::Height(20.0f)});
    if (r.key == "k2") {
      root.Dispose();
      e.retire(list.id);
    }
  };
  v->setItems(10);
  e.frame(host.now());
  EXPECT_EQ(made, 3);
  EXPECT_EQ(cleaned, made);
  for (auto& [key, r] : v->rows) {
    EXPECT_FALSE(e.alive(r->node, r->nodeGen)) << key;
  }
  e.frame(host.now());
  EXPECT_EQ(made, 3);
}

TEST(VirtualList, RowChangesInsideThePassAskNoNewPass) {
  Fixture f(Items(20));
  f.Frame();
  // Outside the pass a row's layout dirt becomes a re-arrangement of the list.
  const nodeID row = f.v->rows.at("k1")->node;
  f.e.mark(f.e.n(row).first, kDirtyLayout);
  EXPECT_TRUE(f.e.n(f.list.id).dirty & kDirtyRewindow);
  EXPECT_FALSE(f.e.n(f.list.id).dirty & kDirtyLayout);
  f.Frame();
  EXPECT_FALSE(f.e.n(f.list.id).dirty & kDirtyRewindow);
  // Inside it (windowing names the list) it does not.
  f.e.windowing = f.list.id;
  f.e.mark(f.e.n(row).first, kDirtyLayout);
  f.e.windowing = 0;
  EXPECT_FALSE(f.e.n(f.list.id).dirty & kDirtyRewindow);
}

// A seeded random run of scrolls, resizes, inserts, removals, reorders, reveals
// and focus moves over rows of one to four lines; the invariants hold after each.
// Seeded steps of every kind, the invariants checked after each; with |motion|
// rows slide, the end is followed with a glide-in, scrolls animate and the clock
// moves between steps.
void RandomRun(bool motion) {
  SCOPED_TRACE(motion);
  std::mt19937 rng(7);
  std::vector<Item> items;
  for (int i = 0; i < 3000; i++) items.push_back({fmt::format("k{}", i), 1 + int(rng() % 4)});
  Fixture f(items);
  Animation a;
  a.Duration = std::chrono::milliseconds(120);
  if (motion) {
    f.e.motion = &motionCode();
    f.v->move = a;
    f.v->follow = true;
    f.v->glide = a;
    f.v->same = [](const Item& x, const Item& y) { return x == y; };
  }
  f.Frame();
  int next = 3000;
  for (int step = 0; step < 400; step++) {
    const int op = int(rng() % (motion ? 9 : 8));
    const int n = int(f.items.size());
    switch (op) {
      case 0:
        f.v->scrollBy(double(int(rng() % 2000)) - 1000);
        break;
      case 1:
        f.v->scrollBy(double(int(rng() % 200000)) - 100000);
        break;
      case 2:
        f.e.width = 100 + float(rng() % 300);
        f.e.height = 50 + float(rng() % 300);
        f.e.mark(f.e.root, kDirtyLayout);
        break;
      case 3: {
        std::vector<Item> it = f.items;
        const int at = n ? int(rng() % size_t(n + 1)) : 0;
        const int k = 1 + int(rng() % 50);
        for (int i = 0; i < k; i++) it.insert(it.begin() + at, {fmt::format("k{}", next++), 1 + int(rng() % 4)});
        f.Set(it);
        break;
      }
      case 4: {
        std::vector<Item> it = f.items;
        if (!it.empty()) {
          const int at = int(rng() % it.size());
          const int k = std::min<int>(1 + int(rng() % 100), int(it.size()) - at);
          it.erase(it.begin() + at, it.begin() + at + k);
        }
        f.Set(it);
        break;
      }
      case 5: {
        std::vector<Item> it = f.items;
        if (it.size() > 2) {
          const size_t a = rng() % it.size(), b = rng() % it.size();
          std::swap(it[a], it[b]);
          // An occasional duplicate key.
          if (rng() % 4 == 0) it[rng() % it.size()].key = it[rng() % it.size()].key;
        }
        f.Set(it);
        break;
      }
      case 6:
        f.v->show(n ? int(rng() % size_t(n)) : 0, uint8_t(rng() % 4));
        break;
      case 7:
        if (!f.v->order.empty()) {
          f.e.focused = f.v->order[rng() % f.v->order.size()]->node;
        } else {
          f.e.focused = 0;
        }
        break;
      case 8:
        scrolls(f.e).scrollTo(f.list.id, {a}, 0, float(rng() % 100000));
        break;
    }
    f.Frame();
    f.host.fireDue();
    if (motion) f.host.advance(std::chrono::milliseconds(rng() % 80));
    f.Frame();
    f.Check(fmt::format("step {} op {}", step, op));
    if (::testing::Test::HasFailure()) break;
  }
}

TEST(VirtualList, InvariantsHoldOverARandomRun) {
  RandomRun(false);
  RandomRun(true);
}

}  // namespace
}  // namespace vesk::ui

namespace vesk::ui {
namespace {

TEST(VirtualListOptions, StickyHeaderIsPinnedAndPushedUp) {
  struct Case {
    double to;  // scroll position
    const char* stuck;
    float y;
  };
  // Rows of 20 with a header every 10 rows, a viewport of 100.
  const Case kCases[] = {{300, "k10", 0}, {350, "k10", 0}, {390, "k10", -10}, {400, "k20", 0}, {0, "k0", 0}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.to);
    Fixture f(Items(100));
    f.v->header = [](int i) { return i % 10 == 0; };
    f.Frame();
    f.v->setRowPlace(0, 0);
    f.Frame();
    f.v->scrollBy(c.to);
    f.Frame();
    ASSERT_NE(f.v->stuck, nullptr);
    EXPECT_EQ(f.v->stuck->key, c.stuck);
    EXPECT_EQ(f.Y(c.stuck), c.y);
    EXPECT_EQ(f.Kids().back(), c.stuck);
    EXPECT_EQ(f.e.n(f.list.id).last, f.v->stuck->node);
  }
}

// A row revealed in a list with sticky headers shows below the header pinned
// over it, not under it: the header above the row covers the viewport top.
TEST(VirtualListOptions, RevealedRowsClearTheStickyHeader) {
  struct Case {
    const char* name;
    int from;  // the first row before the reveal
    int row;
    uint8_t align;
    int anchor;  // after the reveal; -1 unchanged
    float y;     // the revealed row's top; -1 unchanged
  };
  // Rows of 20 with a header 30 high every 10 rows, a viewport of 100.
  const Case kCases[] = {
      {"start", 0, 25, 1, 23, 30},
      {"start right below the header", 0, 21, 1, 20, 30},
      {"nearest, above", 40, 25, 0, 23, 30},
      {"nearest, partly under the header", 21, 22, 0, 20, 30},
      {"nearest, visible below the header", 21, 23, 0, -1, -1},
      {"a header itself", 0, 30, 1, 30, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Fixture f(Items(100));
    f.v->header = [](int i) { return i % 10 == 0; };
    f.v->mount = [&f](List::row_t& r) {
      f.mounts++;
      Box().baseStyle({style::Height(r.i % 10 == 0 ? 30.0f : 20.0f)});
    };
    f.Frame();
    f.v->setRowPlace(c.from, 0);
    f.Frame();
    const std::string row = fmt::format("k{}", c.row);
    const int anchor = f.v->anchor;
    const float y = f.Y(row);
    f.v->show(c.row, c.align);
    f.Frame();
    ASSERT_NE(f.v->stuck, nullptr);
    EXPECT_EQ(f.v->anchor, c.anchor < 0 ? anchor : c.anchor);
    EXPECT_EQ(f.Y(row), c.y < 0 ? y : c.y);
    if (f.v->stuck->key != row) {
      EXPECT_GE(f.Y(row), f.Y(f.v->stuck->key) + f.e.n(f.v->stuck->node).h);
    }
  }
}

// The anchor row shrinks under the viewport top (its item changed and it is
// built again lower): the first row still on screen takes over as the anchor,
// and its header is the one pinned, not one pushed wholly out of view.
TEST(VirtualListOptions, AnchorRowThatShrankAwayHandsOverToTheFirstShownRow) {
  std::vector<Item> items = Items(20);
  items[0].lines = 3;  // 60 high, then 20
  Fixture f(items);
  f.v->header = [](int i) { return i % 2 == 0; };
  f.Frame();
  f.v->scrollBy(50);
  f.Frame();
  ASSERT_EQ(f.v->anchor, 0);
  items[0].lines = 1;
  f.Set(items);
  f.Frame();
  EXPECT_EQ(f.v->anchor, 2);
  EXPECT_EQ(f.v->off, 10);
  EXPECT_EQ(f.v->first, 2);
  ASSERT_NE(f.v->stuck, nullptr);
  EXPECT_EQ(f.v->stuck->key, "k2");
  EXPECT_EQ(f.Y("k2"), 0);
}

TEST(VirtualListOptions, HeldPointStaysWhenRowsAboveGrow) {
  Fixture f(Items(100));
  f.v->hold = [&f]() { return std::tuple<int, float, bool>{int(std::find_if(f.items.begin(), f.items.end(), [](const Item& i) { return i.key == "k12"; }) - f.items.begin()), 5.0f, true}; };
  f.Frame();
  f.v->scrollBy(200);  // k12 at 40
  f.Frame();
  f.Frame();
  ASSERT_TRUE(f.v->held.ok);
  const float before = f.Y("k12");
  std::vector<Item> grown = f.items;
  grown[10].lines = 3;
  grown[11].lines = 2;
  f.Set(grown);
  f.Frame();
  EXPECT_EQ(f.Y("k12"), before);
  f.Check("held");
}

TEST(VirtualListOptions, FollowingTheEndKeepsAppendedRowsInView) {
  Fixture f(Items(20));
  f.v->follow = true;
  f.Frame();
  f.v->scrollBy(1000);
  f.Frame();
  ASSERT_TRUE(f.v->following);
  std::vector<Item> more = Items(30);
  f.Set(more);
  f.Frame();
  EXPECT_TRUE(f.v->atEnd);
  EXPECT_NEAR(f.Y("k29") + 20, 100, 0.01);
  // Scrolled away from the end, appends leave the place alone.
  f.v->scrollBy(-100);
  f.Frame();
  EXPECT_FALSE(f.v->following);
  const int anchor = f.v->anchor;
  f.Set(Items(40));
  f.Frame();
  EXPECT_EQ(f.v->anchor, anchor);
}

TEST(VirtualListOptions, CoverRangeLeavesRowsUnmountedButKeepsFocus) {
  Fixture f(Items(100));
  f.v->whileShown = [](int, float) { return true; };
  f.v->coverFor = [&f] {
    f.v->cover[0] = 0;
    f.v->cover[1] = 50;
  };
  f.Frame();
  // Rows 0-2 touch [0, 50]; the rest of the viewport stays unmounted.
  EXPECT_EQ(f.Kids(), (std::vector<std::string>{"k0", "k1", "k2"}));
  f.Check("cover");
  // A focused row outside the range stays.
  f.v->cover[1] = 200;
  f.v->coverFor = [&f] {
    f.v->cover[0] = 0;
    f.v->cover[1] = 200;
  };
  f.e.mark(f.list.id, kArrangeBits);
  f.Frame();
  const nodeID row4 = f.v->rows.at("k4")->node;
  f.e.focused = row4;
  f.v->coverFor = [&f] {
    f.v->cover[0] = 0;
    f.v->cover[1] = 50;
  };
  f.e.mark(f.list.id, kArrangeBits);
  f.Frame();
  ASSERT_TRUE(f.v->rows.count("k4"));
  EXPECT_EQ(f.v->rows.at("k4")->node, row4);
  f.Check("focused");
}

}  // namespace
}  // namespace vesk::ui

namespace vesk::ui {
namespace {

TEST(VirtualListOptions, KeptRowsStayMountedAtTheirPlace) {
  Fixture f(Items(100));
  f.v->keep = [] { return std::vector<int>{50, -3, 1000}; };
  f.Frame();
  ASSERT_TRUE(f.v->rows.count("k50"));
  EXPECT_EQ(f.Y("k50"), 1000);
  f.Check("kept");
}

}  // namespace
}  // namespace vesk::ui

namespace vesk::ui {
namespace {

// Revealing an element inside a row (a focus move, an accessibility action)
// scrolls the list by its rows, both ways, and leaves a shown row alone.
TEST(VirtualList, ElementsInRowsAreRevealedByTheList) {
  struct Case {
    const char* name;
    double from;  // scroll position before the reveal
    const char* row;
    int anchor;  // after the reveal
    double off;
  };
  // Rows of 20 in a viewport of 100: at 10 rows k0 (partly) to k5 (partly) show.
  const Case kCases[] = {
      {"partly below", 10, "k5", 1, 0},
      {"partly above", 10, "k0", 0, 0},
      {"below, in the overscan", 0, "k6", 2, 0},
      {"shown", 10, "k3", 0, 10},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Fixture f(Items(100));
    f.Frame();
    f.v->scrollBy(c.from);
    f.Frame();
    ASSERT_TRUE(f.v->rows.count(c.row));
    const nodeID inner = f.e.n(f.v->rows.at(c.row)->node).first;
    f.e.reveal(inner);
    f.Frame();
    EXPECT_EQ(f.v->anchor, c.anchor);
    EXPECT_DOUBLE_EQ(f.v->off, c.off);
    f.Check(c.name);
  }
  // Sideways too, when the rows are wider than the list.
  Fixture f(Items(50));
  f.v->side = std::make_shared<sideScroll>();
  f.v->side->rowW = 500;
  f.v->mount = [](List::row_t&) {
    Element row = Box().baseStyle({style::Direction(style::Axis::Row), style::Height(20.0f)});
    in(*currentContext(), row.id, 0, [] {
      Box().baseStyle({style::Width(300.0f)});
      Box().baseStyle({style::Width(100.0f)});
    });
  };
  f.Frame();
  const nodeID row = f.e.n(f.v->rows.at("k1")->node).first;
  const nodeID far = f.e.n(f.e.n(row).first).next;
  ASSERT_EQ(f.e.absRect(far).X, 300);
  f.e.reveal(far);
  EXPECT_EQ(f.v->side->sx, 200);
}

// In a padded list (the grid's look) the rows show between the paddings: a
// revealed element lands exactly on the edge of that band, not a padding off.
TEST(VirtualList, ElementsInAPaddedListLandOnTheEdgeOfItsRows) {
  struct Case {
    const char* name;
    double from;  // scroll position before the reveal
    const char* row;
    float top;  // the row's top in the list's box after the reveal
  };
  // A box of 100 with padding 8: rows of 20 show from 8 to 92.
  const Case kCases[] = {
      {"partly below", 10, "k4", 72},
      {"partly above", 10, "k0", 8},
      {"below, in the overscan", 0, "k5", 72},
      {"shown on the bottom edge", 16, "k4", 72},
      {"shown on the top edge", 20, "k1", 8},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Fixture f(Items(100), 0, style::Of(style::Height(100.0f), style::Padding(8.0f)));
    f.Frame();
    ASSERT_EQ(f.v->h, 84);
    f.v->scrollBy(c.from);
    f.Frame();
    ASSERT_TRUE(f.v->rows.count(c.row));
    f.e.reveal(f.e.n(f.v->rows.at(c.row)->node).first);
    f.Frame();
    EXPECT_EQ(f.Y(c.row), c.top);
    f.Check(c.name);
  }
}

TEST(SideScroll, OffsetRevealAndFollowers) {
  Fixture f(Items(50), 0, style::Height(100.0f));
  f.e.width = 600;
  f.v->side = std::make_shared<sideScroll>();
  f.v->side->rowW = 900;
  int told = 0;
  f.v->side->moved = [&] { told++; };
  f.Frame();
  EXPECT_EQ(f.e.n(f.v->rows.at("k0")->node).w, 900);
  EXPECT_FALSE(f.v->side->by(*f.v, -10));
  EXPECT_TRUE(f.v->side->by(*f.v, 5000));
  f.Frame();
  EXPECT_EQ(f.v->side->sx, 300);
  EXPECT_EQ(f.e.n(f.v->rows.at("k0")->node).x, -300);
  EXPECT_EQ(told, 1);
  EXPECT_EQ(std::get<0>(f.v->barX()), 300);
  // A span left of the visible part scrolls exactly to its start.
  f.v->revealX(-100, 50);
  EXPECT_EQ(f.v->side->sx, 200);
  // A span wider than the view that ends beyond it goes only as far as its start.
  f.v->revealX(500, 800);
  EXPECT_EQ(f.v->side->sx, 300);
  // Right to left, a positive delta decreases the offset.
  f.e.rtl = true;
  EXPECT_TRUE(f.v->side->by(*f.v, 50));
  EXPECT_EQ(f.v->side->sx, 250);
  // Shift turns a vertical wheel sideways.
  f.e.rtl = false;
  f.e.mods = 1;
  EXPECT_TRUE(f.v->scroll(0, 20));
  EXPECT_EQ(f.v->side->sx, 270);
  EXPECT_EQ(f.v->anchor, 0);
}

// Shift turns a wheel sideways, not a press or drag on the vertical bar.
TEST(SideScroll, TheVerticalBarScrollsDownWithShiftHeld) {
  struct Case {
    const char* name;
    float pressY, dragY;  // dragY 0: a press on the track, no drag
  };
  const Case kCases[] = {
      {"a track press below the thumb", 80, 0},
      {"a thumb drag", 5, 40},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Fixture f(Items(50), 20);
    f.v->side = std::make_shared<sideScroll>();
    f.v->side->rowW = 500;
    f.Frame();
    scrollSystem& S = scrolls(f.e);
    f.e.under = f.list.id;
    f.e.pointerIn = true;
    f.e.mods = kModShiftBit;
    ASSERT_TRUE(S.barPress(195, c.pressY));
    if (c.dragY != 0) {
      ASSERT_TRUE(S.dragging());
      S.dragBar(195, c.dragY);
      S.endBarDrag();
    }
    f.Frame();
    EXPECT_EQ(f.v->side->sx, 0);
    EXPECT_GT(std::get<0>(f.v->bar()), 0);
    EXPECT_EQ(f.e.mods, kModShiftBit);
  }
}

}  // namespace
}  // namespace vesk::ui

namespace vesk::ui {
namespace {

using std::chrono::milliseconds;

Animation Linearly(milliseconds d) {
  Animation a;
  a.Duration = d;
  a.Ease = Linear;
  return a;
}

// The vertical slide offset a row is shown with now.
float Slid(Fixture& f, const std::string& key) {
  auto it = f.v->rows.find(key);
  if (it == f.v->rows.end()) return -1e9f;
  const motionState* r = motionIf(f.e, it->second->node);
  return r && r->tracks[kSlotMove] ? float(r->tracks[kSlotMove]->value[1]) : 0;
}

// Rows fade in when the list's data changed after it was laid out; rows that
// only come into view, and the list's first rows, appear as they are.
TEST(VirtualListMotion, RowsEnterOnlyAfterADataChange) {
  Fixture f(Items(40));
  Transition t;
  t.Animation = Linearly(milliseconds(100));
  f.v->mount = [&](List::row_t& r) {
    Box().Style({style::Height(float(20 * r.item.lines)), style::Opacity(1), style::Enter(style::Opacity(0)),
                 Animate(t)});
  };
  f.v->same = [](const Item& a, const Item& b) { return a == b; };
  // The box a row mounted, under the row's own node.
  auto box = [&](const std::string& key) -> nodeID {
    auto it = f.v->rows.find(key);
    return it == f.v->rows.end() ? 0 : f.e.n(it->second->node).first;
  };
  auto entering = [&](const std::string& key) {
    const nodeID b = box(key);
    return b && (f.e.n(b).flags & kAnimating) && f.e.shownStyle(b).Opacity.v < 1;
  };
  f.Frame();
  ASSERT_NE(f.e.motion, nullptr);
  EXPECT_FALSE(entering("k0")) << "the window's first rows";
  f.host.advance(milliseconds(16));
  f.Frame();
  f.v->scrollBy(300);
  f.Frame();
  ASSERT_NE(f.v->rows.find("k17"), f.v->rows.end());
  EXPECT_FALSE(entering("k17")) << "scrolled into view";
  std::vector<Item> it = Items(40);
  it.insert(it.begin() + 17, Item{"new", 1});
  f.Set(it);
  f.Frame();
  EXPECT_TRUE(entering("new"));
  EXPECT_FALSE(entering("k16")) << "kept rows do not enter again";
  f.host.advance(milliseconds(120));
  f.Frame();
  EXPECT_FALSE(entering("new"));
  ASSERT_NE(box("new"), 0u);
  EXPECT_FLOAT_EQ(f.e.shownStyle(box("new")).Opacity.v, 1);
}

TEST(VirtualListMotion, MovedRowsSlideAndNewRowsBesideThemMoveIn) {
  for (bool reduced : {false, true}) {
    SCOPED_TRACE(reduced);
    Fixture f(Items(10));
    f.e.motion = &motionCode();
    f.e.reduceMotion = reduced;
    f.v->move = Linearly(milliseconds(200));
    f.v->same = [](const Item& a, const Item& b) { return a == b; };
    f.Frame();
    std::vector<Item> it = Items(10);
    it.insert(it.begin() + 1, Item{"new", 1});
    f.Set(it);
    f.Frame();
    f.Check("inserted");
    EXPECT_EQ(f.Y("k1"), 40);
    if (reduced) {
      EXPECT_EQ(Slid(f, "k1"), 0);
      EXPECT_EQ(Slid(f, "new"), 0);
      continue;
    }
    // Shown where they were, gliding to their places.
    EXPECT_FLOAT_EQ(Slid(f, "k1"), -20);
    EXPECT_FLOAT_EQ(Slid(f, "k4"), -20);
    EXPECT_FLOAT_EQ(Slid(f, "new"), -20);
    EXPECT_EQ(Slid(f, "k0"), 0);
    f.host.advance(milliseconds(100));
    f.Frame();
    EXPECT_NEAR(Slid(f, "k1"), -10, 0.01);
    f.host.advance(milliseconds(100));
    f.Frame();
    EXPECT_EQ(Slid(f, "k1"), 0);
    EXPECT_EQ(Slid(f, "new"), 0);
    // Placed again in the same generation: nothing slides.
    f.v->scrollBy(10);
    f.Frame();
    EXPECT_EQ(Slid(f, "k2"), 0);
  }
}

// A row collapsing or expanding is shown, and takes the pointer, only over the
// height it takes in the list now, though its box keeps its full height: the
// row below shows and is pressed where the row no longer reaches.
TEST(VirtualListMotion, CollapsingRowsShowOnlyTheHeightTheyTake) {
  for (bool collapsing : {true, false}) {
    SCOPED_TRACE(collapsing ? "collapsing" : "expanding");
    Fixture f(Items(10));
    f.e.motion = &motionCode();
    f.Frame();
    const nodeID row = f.v->rows.at("k1")->node;
    const nodeID below = f.v->rows.at("k2")->node;
    cstyle from = f.e.style(row), to = from;
    (collapsing ? to : from).Collapse = true;
    Transition t;
    t.Animation = Linearly(milliseconds(100));
    f.e.handle([&] { animateWith(f.e, row, &from, to, t, t.Animation); });
    f.Frame();
    f.host.advance(milliseconds(50));
    f.Frame();
    const float taken = f.Y("k2") - f.Y("k1");
    ASSERT_GT(taken, 0);
    ASSERT_LT(taken, 20);
    const node& n = f.e.n(row);
    ASSERT_EQ(n.h, 20);
    const auto v = f.e.visiblePart(row, n.x, n.y, n.w, n.h);
    EXPECT_TRUE(v.changed);
    EXPECT_EQ(v.w, n.w);
    EXPECT_EQ(v.h, taken);
    const scene::Rect box = f.e.absRect(row);
    nodeID hit = f.e.deepHit(box.X + 5, box.Y + 19);
    while (hit && hit != below && hit != row) hit = f.e.n(hit).parent;
    EXPECT_EQ(hit, below);
  }
}

// A row that keeps the motion record of an earlier collapse or colour fade and
// is then expanded or collapsed without a motion takes its whole height or
// none at once.
TEST(VirtualListMotion, RowCollapsedAtOnceAfterAMotionTakesAllOrNothing) {
  struct Case {
    const char* name;
    bool animate_collapse;  // the earlier motion: a collapse, else a colour change
    bool collapse_after;
    float want_taken;
  };
  const Case kCases[] = {
      {"expanded after a collapse ended", true, false, 20},
      {"collapsed after a colour change ended", false, true, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Fixture f(Items(10));
    f.e.motion = &motionCode();
    f.Frame();
    const nodeID row = f.v->rows.at("k1")->node;
    cstyle open = f.e.style(row);
    cstyle shut = open, red = open;
    shut.Collapse = true;
    red.Background = style::RGBA(255, 0, 0, 1);
    cstyle& to = c.animate_collapse ? shut : red;
    Transition t;
    t.Animation = Linearly(milliseconds(100));
    f.e.handle([&] {
      f.e.setStyle(row, f.e.styles.internp(to));
      animateWith(f.e, row, &open, to, t, t.Animation);
    });
    f.Frame();
    f.host.advance(milliseconds(150));
    f.Frame();
    f.host.advance(milliseconds(20));
    f.e.handle([&] { f.e.setStyle(row, f.e.styles.internp(c.collapse_after ? shut : open)); });
    f.Frame();
    EXPECT_EQ(f.Y("k2") - f.Y("k1"), c.want_taken);
  }
}

// A list of 20 rows of 20 in a 100-high viewport, followed at its end with a
// 300 ms linear glide-in.
struct Following : Fixture {
  Following() : Fixture(Items(20)) {
    v->follow = true;
    v->glide = Linearly(milliseconds(300));
    Frame();
    v->scrollBy(1000);
    Frame();
    // A pass while following notes where the end is; frames come apart in time.
    host.advance(milliseconds(16));
    v->setItems(v->n);
    Frame();
    host.advance(milliseconds(16));
  }
  float Bottom() { return Y(fmt::format("k{}", items.size() - 1)) + 20; }
  double Lag() { return v->lagAt(e.time()); }
};

TEST(VirtualListMotion, AppendedRowsGlideInWhileFollowing) {
  Following f;
  ASSERT_TRUE(f.v->following);
  ASSERT_NEAR(f.Bottom(), 100, 0.01);
  f.Set(Items(22));
  f.Frame();
  f.Check("appended");
  // The new rows start below the end by their height and glide up.
  EXPECT_NEAR(f.Bottom(), 140, 0.01);
  EXPECT_TRUE(f.e.needsFrame());
  f.host.advance(milliseconds(150));
  f.Frame();
  EXPECT_NEAR(f.Bottom(), 120, 0.01);
  f.host.advance(milliseconds(150));
  f.Frame();
  EXPECT_NEAR(f.Bottom(), 100, 0.01);
  EXPECT_EQ(f.v->lagFrom, 0);
  EXPECT_TRUE(f.v->following);
  // More rows than the viewport holds glide at most one viewport.
  f.Set(Items(40));
  f.Frame();
  EXPECT_NEAR(f.Lag(), 100, 0.01);
}

TEST(VirtualListMotion, ADownwardScrollEatsIntoTheGlide) {
  struct Case {
    int added;
    double scroll, lag;
  };
  for (const Case& c : {Case{3, 50, 10}, Case{2, 50, 0}}) {
    SCOPED_TRACE(c.added);
    Following f;
    f.Set(Items(20 + c.added));
    f.Frame();
    ASSERT_NEAR(f.Lag(), 20.0 * c.added, 0.01);
    EXPECT_EQ(f.v->notch(0, 30), (std::pair<float, float>{0, 30}));
    EXPECT_TRUE(f.v->scrollBy(c.scroll));
    EXPECT_NEAR(f.Lag(), c.lag, 0.01);
    // Restarted from now.
    EXPECT_EQ(f.v->glideAt, f.host.now());
  }
}

TEST(VirtualListMotion, UnderReducedMotionAppendedRowsAppearAtOnce) {
  Following f;
  f.e.reduceMotion = true;
  f.Set(Items(23));
  f.Frame();
  EXPECT_NEAR(f.Bottom(), 100, 0.01);
  EXPECT_EQ(f.v->lagFrom, 0);
}

TEST(VirtualListMotion, AnimatedScrollMovesWithDataChangesAndLandsOnItsRow) {
  Fixture f(Items(100), 20);
  f.Frame();
  scrollSystem& S = scrolls(f.e);
  S.scrollTo(f.list.id, {Linearly(milliseconds(100))}, 0, 400);
  track* k = scrollSlide(f.e, f.list.id);
  ASSERT_NE(k, nullptr);
  f.v->land = k;
  f.v->landRow = 50;
  f.v->landKey = "k50";
  f.v->landAlign = 1;
  f.host.advance(milliseconds(50));
  f.Frame();
  ASSERT_NEAR(std::get<0>(f.v->bar()), 200, 0.01);
  // Five rows above the anchor: the place follows its key and the animation
  // moves by the same distance, so nothing jumps.
  std::vector<Item> it = Items(100);
  for (int i = 0; i < 5; i++) it.insert(it.begin(), Item{fmt::format("top{}", i), 1});
  f.Set(it);
  f.Frame();
  EXPECT_NEAR(std::get<0>(f.v->bar()), 300, 0.01);
  EXPECT_NEAR(k->target[1], 500, 0.01);
  EXPECT_EQ(f.v->landRow, 55);
  f.host.advance(milliseconds(50));
  f.Frame();
  EXPECT_EQ(scrollSlide(f.e, f.list.id), nullptr);
  // Landed: the row is revealed at the top.
  EXPECT_EQ(f.v->anchor, 55);
  EXPECT_EQ(f.v->off, 0);
  EXPECT_EQ(f.v->land, nullptr);
  f.Check("landed");
}

TEST(VirtualListMotion, AProgrammaticRevealOrAWheelTakesOverTheAnimation) {
  for (bool wheel : {false, true}) {
    SCOPED_TRACE(wheel);
    Fixture f(Items(100), 20);
    f.Frame();
    scrollSystem& S = scrolls(f.e);
    S.scrollTo(f.list.id, {Linearly(milliseconds(100))}, 0, 400);
    f.v->land = scrollSlide(f.e, f.list.id);
    f.v->landRow = 50;
    f.v->landKey = "k50";
    f.host.advance(milliseconds(50));
    f.Frame();
    if (wheel) {
      EXPECT_TRUE(f.v->scroll(0, 10));
    } else {
      f.v->show(3, 1);
    }
    EXPECT_EQ(scrollSlide(f.e, f.list.id), nullptr);
    if (!wheel) {
      EXPECT_EQ(f.v->land, nullptr);
    }
    f.host.advance(milliseconds(100));
    f.Frame();
    EXPECT_EQ(f.v->anchor, wheel ? 10 : 3);
  }
}

TEST(VirtualListMotion, WheelNotchesGlideAndPreciseDeltasJump) {
  for (bool precise : {false, true}) {
    SCOPED_TRACE(precise);
    Fixture f(Items(100), 20);
    scrolls(f.e);
    f.Frame();
    EXPECT_TRUE(f.e.scroll(precise, 50, 50, 0, 100));
    EXPECT_EQ(std::get<0>(f.v->bar()), precise ? 100 : 0);
    f.host.advance(milliseconds(75));
    f.Frame();
    if (!precise) {
      const double at = std::get<0>(f.v->bar());
      EXPECT_GT(at, 50);
      EXPECT_LT(at, 100);
    }
    f.host.advance(milliseconds(100));
    f.Frame();
    f.Frame();
    EXPECT_NEAR(std::get<0>(f.v->bar()), 100, 0.01);
    // At the top a notch up is not the list's: it bubbles on.
    f.v->setRowPlace(0, 0);
    f.Frame();
    EXPECT_FALSE(f.e.scroll(precise, 50, 50, 0, -100));
  }
}

// A reveal, a restored place or a touch-pad scroll made while a wheel glide
// runs ends the glide: what is left of it does not carry the list on.
TEST(VirtualListMotion, AScrollOfItsOwnEndsARunningWheelGlide) {
  struct Case {
    const char* name;
    std::function<void(Fixture&)> take;
    int anchor;  // once the glide's time is up
  };
  const Case kCases[] = {
      {"reveal", [](Fixture& f) { f.v->show(80, 1); }, 80},
      {"row place", [](Fixture& f) { f.v->setRowPlace(30, 0); }, 30},
      {"touch pad", [](Fixture& f) { EXPECT_TRUE(f.e.scroll(true, 50, 50, 0, 20)); }, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Fixture f(Items(100), 20);
    scrolls(f.e);
    f.Frame();
    ASSERT_TRUE(f.e.scroll(false, 50, 50, 0, 1000));
    f.host.advance(milliseconds(10));
    f.Frame();
    // The touch pad moves on from where the glide has got to.
    const int from = f.v->anchor;
    c.take(f);
    for (int i = 0; i < 4; i++) {
      f.host.advance(milliseconds(50));
      f.Frame();
    }
    EXPECT_TRUE(scrolls(f.e).wheels.empty());
    EXPECT_EQ(f.v->anchor, c.anchor ? c.anchor : from + 1);
  }
}

// A list whose wheel the application handles gets every wheel through its
// handler; notches must not glide the list behind the application's back.
TEST(VirtualListMotion, AnApplicationScrollHandlerTakesNotchesToo) {
  for (bool precise : {false, true}) {
    SCOPED_TRACE(precise);
    Fixture f(Items(100), 20);
    scrolls(f.e);
    f.Frame();
    std::vector<float> got;
    f.list.OnScroll([&](const ScrollEvent& ev) {
      got.push_back(ev.DY);
      return true;
    });
    EXPECT_TRUE(f.e.event(testing::Wheel(50, 50, 0, 100, precise)));
    EXPECT_EQ(got, std::vector<float>{100});
    EXPECT_TRUE(scrolls(f.e).wheels.empty());
    f.host.advance(milliseconds(200));
    f.Frame();
    EXPECT_EQ(std::get<0>(f.v->bar()), 0);
  }
}

TEST(VirtualListOptions, AtEndSignalIsPublishedOncePerChange) {
  Fixture f(Items(100), 20);
  auto sig = reactive::NewSignal(false);
  f.v->atEndSig = sig;
  int runs = 0;
  auto root = reactive::NewRoot();
  root.Run([&] { reactive::NewEffect([&] { (void)sig.Get(); runs++; }); });
  f.Frame();
  EXPECT_FALSE(sig.Peek());
  f.v->scrollBy(100000);
  f.Frame();
  f.Frame();
  EXPECT_TRUE(sig.Peek());
  EXPECT_EQ(runs, 2);
  f.v->scrollBy(-50);
  f.Frame();
  EXPECT_FALSE(sig.Peek());
  EXPECT_EQ(runs, 3);
  root.Dispose();
}

}  // namespace
}  // namespace vesk::ui
