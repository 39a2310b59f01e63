#include "framework/ui/grid_view.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "framework/internal/platform/surface_event.h"
#include "framework/ui/testing/test_host.h"

namespace vesk::ui {
namespace {

struct Media {
  std::string id;
  std::string title;
  friend bool operator==(const Media&, const Media&) = default;
};

std::vector<Media> Library(int n, const std::string& prefix = "m") {
  std::vector<Media> out;
  for (int i = 0; i < n; i++) out.push_back({fmt::format("{}{}", prefix, i), fmt::format("Title {}", i)});
  return out;
}

using Grid = GridElement<Media, std::string>;

// A grid of 100 × 100 cells with gap 8 and padding 8 in a window whose width
// gives the grid a content width of |content| (the padding is 8 on each side).
struct Fixture {
  testing::TestHost host;
  engine e{&host};
  reactive::Signal<std::vector<Media>> items;
  Grid* g = nullptr;
  int built = 0;

  explicit Fixture(std::vector<Media> it, float content = 332, float height = 300)
      : items(reactive::NewSignal(std::move(it))) {
    e.width = content + 16;
    e.height = height;
    e.mount([&] {
      g = &GridView(items, [](const Media& m) { return m.id; }, [this](ListRow, const Media&) { built++; });
      g->CellSize(100, 100);
      g->Style({style::Height(height)});
    });
  }
  void Frame() { e.frame(host.now()); }
  void Resize(float content) {
    e.width = content + 16;
    e.mark(e.root, kDirtyLayout);
    Frame();
  }
  // Cell node of an item id, 0 when not mounted.
  nodeID Cell(const std::string& id) {
    auto it = g->cells.find(id);
    return it == g->cells.end() ? 0 : it->second->node;
  }
  // Every registered cell sits in a mounted row; no cell is parked after a pass.
  void Check(const std::string& where) {
    SCOPED_TRACE(where);
    EXPECT_TRUE(g->parked.empty());
    for (auto& [k, c] : g->cells) {
      ASSERT_TRUE(e.alive(c->node, c->gen)) << k;
      EXPECT_FALSE(c->parked) << k;
      const nodeID row = e.n(c->node).parent;
      ASSERT_NE(row, 0u) << k;
      EXPECT_EQ(e.n(row).parent, g->id) << k;
      EXPECT_EQ(g->items[size_t(c->i)].id, k);
    }
    EXPECT_GE(g->v->anchor, 0);
    EXPECT_LE(g->v->anchor, std::max(g->v->n - 1, 0));
  }
  std::vector<float> Widths(int row) {
    std::vector<float> out;
    for (auto* r : g->v->order) {
      if (r->i != row) continue;
      for (nodeID c = e.n(r->node).first; c; c = e.nodes[c].next) out.push_back(e.n(c).w);
    }
    return out;
  }
};

TEST(GridColumns, CountFromTheWidth) {
  struct Case {
    float w, gap, minW;
    int cols;
  };
  const Case kCases[] = {
      {500, 8, 120, 3},     {248, 8, 120, 2},   {247, 8, 120, 1},   {0, 8, 120, 1},      {1e30f, 8, 120, 1},
      {NAN, 8, 120, 1},     {500, 0, 0, 1},     {500, -130, 120, 1}, {500, NAN, 120, 4}, {1e28f, 0, 1, 65536},
      {1919, 8, 164, 11},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(gridColumns(c.w, c.gap, c.minW), c.cols) << c.w << " " << c.gap << " " << c.minW;
  }
}

TEST(GridView, ShortLastRowKeepsFullWidthCells) {
  Fixture f(Library(10));  // 332 + 8 over 108: 3 columns
  f.Frame();
  EXPECT_EQ(f.g->cols, 3);
  EXPECT_EQ(f.g->v->n, 4);
  const std::vector<float> full = f.Widths(0), last = f.Widths(3);
  ASSERT_EQ(full.size(), 3u);
  ASSERT_EQ(last.size(), 3u);  // one cell, two fillers
  for (float w : last) EXPECT_FLOAT_EQ(w, full[0]);
  EXPECT_EQ(f.g->cells.size(), 10u);
  f.Check("laid");
}

TEST(GridView, ColumnChangeKeepsCellsAndTheFirstShownItem) {
  Fixture f(Library(200), 440);  // 4 columns
  f.Frame();
  ASSERT_EQ(f.g->cols, 4);
  f.g->v->setRowPlace(5, 0);
  f.Frame();
  const nodeID shown = f.Cell("m20");
  ASSERT_NE(shown, 0u);
  const int before = f.built;
  f.Resize(224);  // 2 columns
  ASSERT_EQ(f.g->cols, 2);
  EXPECT_EQ(f.g->v->anchor, 10);
  // Item 20 is still first in the top row, in the same node.
  EXPECT_EQ(f.Cell("m20"), shown);
  ASSERT_NE(f.g->v->rowAtIndex(10), nullptr);
  EXPECT_EQ(f.g->v->rowAtIndex(10)->item.start, 20);
  // Every item shown now was mounted before: nothing is built.
  EXPECT_EQ(f.built - before, 0);
  f.Check("resized");
}

// An item asked to be shown just before the column count changes is shown in
// its row of the new count.
TEST(GridView, AColumnChangeKeepsTheItemAskedToBeShown) {
  struct Case {
    const char* name;
    int item;
    int row;  // -1: the selection asks for the item; else this row of 4 columns
    uint8_t align;
  };
  const Case kCases[] = {
      {"the first item of a row brought into view", 160, 40, 0},
      {"the first item of a row put at the top", 160, 40, 1},
      {"the selection's item later in its row", 163, -1, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Fixture f(Library(200), 440);  // 4 columns
    f.Frame();
    ASSERT_EQ(f.g->cols, 4);
    if (c.row >= 0) {
      f.g->v->show(c.row, c.align);
    } else {
      f.g->ch.show(c.item);
    }
    f.e.width = 224 + 16;  // 2 columns
    f.e.mark(f.e.root, kDirtyLayout);
    f.Frame();
    ASSERT_EQ(f.g->cols, 2);
    const nodeID cell = f.Cell(fmt::format("m{}", c.item));
    ASSERT_NE(cell, 0u);
    const scene::Rect grid = f.e.absRect(f.g->id), shown = f.e.absRect(cell);
    EXPECT_GE(shown.Y, grid.Y);
    EXPECT_LE(shown.Y + shown.H, grid.Y + grid.H);
  }
}

TEST(GridView, ReloadWithOneInsertionReusesEveryOtherCell) {
  Fixture f(Library(12));
  f.Frame();
  std::unordered_map<std::string, nodeID> nodes;
  for (auto& [k, c] : f.g->cells) nodes[k] = c->node;
  const int before = f.built;
  std::vector<Media> next = Library(12);
  next.insert(next.begin() + 4, Media{"new", "New"});
  f.items.Set(next);
  f.Frame();
  EXPECT_EQ(f.built - before, 1);
  for (auto& [k, n] : nodes) {
    if (f.Cell(k)) {
      EXPECT_EQ(f.Cell(k), n) << k;
    }
  }
  ASSERT_NE(f.Cell("new"), 0u);
  f.Check("reloaded");
  // A changed item is built again; a removed one goes.
  next[0].title = "Changed";
  next.pop_back();
  f.items.Set(next);
  f.Frame();
  EXPECT_NE(f.Cell("m0"), nodes["m0"]);
  EXPECT_EQ(f.Cell("m11"), 0u);
  f.Check("changed");
}

TEST(GridView, DuplicateKeysGetUnregisteredCells) {
  std::vector<Media> it = Library(6);
  it[4].id = "m1";
  it[4].title = it[1].title;
  Fixture f(it);
  f.Frame();
  EXPECT_EQ(f.g->cells.size(), 5u);
  EXPECT_EQ(f.built, 6);
  f.Check("dup");
}

// The unregistered cell of a repeated key answers presses like any other: a
// click chooses its own place in the list and a double click opens its item.
TEST(GridView, ADuplicateKeysCellTakesPresses) {
  std::vector<Media> it = Library(6);
  it[4].id = "m1";
  Fixture f(it);
  auto sel = reactive::NewSignal(std::string());
  std::vector<std::string> opened;
  f.g->Select(sel);
  f.g->OnActivate([&](const Media& m) { opened.push_back(m.title); });
  f.Frame();
  // Items 3 to 5 form the second row; its middle cell shows item 4.
  nodeID dup = 0;
  for (auto* r : f.g->v->order) {
    if (r->i == 1) dup = f.e.n(f.e.n(r->node).first).next;
  }
  ASSERT_NE(dup, 0u);
  ASSERT_NE(dup, f.Cell("m1"));
  PointerEvent ev;
  ev.Kind = 1;
  ev.Clicks = 2;
  f.e.x(dup).onPointer(ev);
  EXPECT_EQ(sel.Peek(), "m1");
  EXPECT_EQ(f.g->ch.cursor(), (std::pair<int, bool>{4, true}));
  EXPECT_EQ(opened, (std::vector<std::string>{"Title 4"}));
}

TEST(GridView, KeyboardSteps) {
  struct Case {
    int from, key, to;
  };
  // 10 items in 3 columns: rows 0-2, 3-5, 6-8, 9.
  const Case kCases[] = {
      {-1, kKeyDown, 0}, {-1, kKeyEnd, 9},  {4, kKeyLeft, 3},   {4, kKeyRight, 5}, {4, kKeyUp, 1},
      {4, kKeyDown, 7},  {7, kKeyDown, 9},  {9, kKeyDown, 12},  {8, kKeyDown, 9},  {0, kKeyHome, 0},
      {1, kKeyPageDown, 7}, {8, kKeyPageUp, 2}, {9, kKeyPageDown, 9}, {4, kKeySpace, -1},
  };
  Fixture f(Library(10), 332, 236);  // 236 - 16 = 220: two rows of 108 a page
  f.Frame();
  for (const Case& c : kCases) EXPECT_EQ(f.g->step(c.from, c.key), c.to) << c.from << " " << c.key;
}

// Up and Left from the first row keep the cursor and bring its row back into
// view, in every column: none of them hands the key on to scroll the grid.
TEST(GridView, StepsOffTheStartRevealTheCursor) {
  struct Case {
    int from;
    uint16_t key;
  };
  namespace key = platform::key;
  const Case kCases[] = {{0, key::kUp}, {1, key::kUp}, {2, key::kUp}, {0, key::kLeft}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(fmt::format("from {} key {}", c.from, c.key));
    Fixture f(Library(60), 332, 236);  // 3 columns
    auto sel = reactive::NewSignal(std::string());
    f.g->Select(sel);
    f.Frame();
    f.e.setFocus(f.g->id, true);
    f.g->ch.click(c.from, 0);
    f.Frame();
    f.g->v->setRowPlace(5, 0);
    f.Frame();
    EXPECT_TRUE(f.e.key(c.key, 0, 0, 0, false));
    f.Frame();
    EXPECT_EQ(sel.Peek(), fmt::format("m{}", c.from));
    EXPECT_EQ(f.g->v->anchor, 0);
    EXPECT_EQ(f.g->v->off, 0);
  }
}

TEST(GridView, ClicksSelectAndDoubleClickActivates) {
  Fixture f(Library(10));
  auto sel = reactive::NewSignal(std::string());
  std::vector<std::string> opened;
  f.g->Select(sel);
  f.g->OnActivate([&](const Media& m) { opened.push_back(m.id); });
  f.Frame();
  auto press = [&](const std::string& id, int button, int clicks) {
    PointerEvent ev;
    ev.Kind = 1;
    ev.Button = button;
    ev.Clicks = clicks;
    f.e.x(f.Cell(id)).onPointer(ev);
  };
  press("m3", 2, 1);
  EXPECT_EQ(sel.Peek(), "");
  press("m3", 0, 1);
  EXPECT_EQ(sel.Peek(), "m3");
  EXPECT_TRUE(opened.empty());
  press("m5", 0, 2);
  EXPECT_EQ(sel.Peek(), "m5");
  EXPECT_EQ(opened, (std::vector<std::string>{"m5"}));
  f.Frame();
  EXPECT_TRUE(f.e.n(f.Cell("m5")).state & kChecked);
  EXPECT_FALSE(f.e.n(f.Cell("m3")).state & kChecked);
  EXPECT_EQ(f.g->menuRow(), f.Cell("m5"));
  // Keys go to the selection; Enter opens the cursor's item.
  KeyEvent down;
  down.Key = kKeyDown;
  EXPECT_TRUE(f.e.x(f.g->id).onKey(down));
  EXPECT_EQ(sel.Peek(), "m8");
  KeyEvent enter;
  enter.Key = kKeyEnter;
  EXPECT_TRUE(f.e.x(f.g->id).onKey(enter));
  EXPECT_EQ(opened.back(), "m8");
}

// The change handler a click runs may rearrange the items before the double
// click's activation: the activation still gets the item that was clicked.
TEST(GridView, DoubleClickActivatesTheClickedItemAfterTheChangeHandlerMovedIt) {
  Fixture f(Library(10));
  auto sel = reactive::NewSignal(std::string());
  std::vector<std::string> opened;
  f.g->Select(sel);
  f.g->OnActivate([&](const Media& m) { opened.push_back(m.id); });
  f.e.onChange[f.g->id] = [&] {
    std::vector<Media> now = f.items.Peek();
    auto it = std::find_if(now.begin(), now.end(), [&](const Media& m) { return m.id == sel.Peek(); });
    if (it == now.end() || it == now.begin()) return;
    std::rotate(now.begin(), it, it + 1);
    f.items.Set(now);
  };
  f.Frame();
  PointerEvent ev;
  ev.Kind = 1;
  ev.Clicks = 2;
  f.e.x(f.Cell("m5")).onPointer(ev);
  ASSERT_EQ(f.g->items.front().id, "m5");
  EXPECT_EQ(opened, (std::vector<std::string>{"m5"}));
}

TEST(GridView, CellsTellTheirPositionAndTheSetSize) {
  Fixture f(Library(10));
  f.Frame();
  EXPECT_EQ(f.e.x(f.g->id).setSize, 10);
  EXPECT_EQ(f.e.x(f.Cell("m0")).posInSet, 1);
  EXPECT_EQ(f.e.x(f.Cell("m4")).posInSet, 5);
  EXPECT_EQ(f.e.x(f.Cell("m4")).setSize, 10);
  // A reload with two items in front moves every reused cell on by two.
  std::vector<Media> more = Library(10);
  more.insert(more.begin(), Media{"x", "X"});
  more.insert(more.begin(), Media{"y", "Y"});
  const nodeID m4 = f.Cell("m4");
  f.items.Set(more);
  f.Frame();
  ASSERT_EQ(f.Cell("m4"), m4);
  EXPECT_EQ(f.e.x(m4).posInSet, 7);
  EXPECT_EQ(f.e.x(m4).setSize, 12);
  EXPECT_EQ(f.e.x(f.g->id).setSize, 12);
}

TEST(GridView, CellMenuPressChoosesItsItemOrTellsItGone) {
  Fixture f(Library(10));
  auto sel = reactive::NewSignal(std::string());
  f.g->Select(sel);
  f.g->ch.set = reactive::NewKeySet<std::string>();
  f.Frame();
  f.g->ch.click(1, 0);
  f.g->ch.click(2, kModPrimary);
  const nodeID m5 = f.Cell("m5");
  // Outside the selection a menu press chooses the item alone; inside it keeps it.
  f.e.x(m5).menuPress(m5);
  EXPECT_TRUE(f.g->ch.chosen("m5"));
  EXPECT_FALSE(f.g->ch.chosen("m1"));
  f.g->ch.click(1, kModPrimary);
  f.e.x(f.Cell("m1")).menuPress(f.Cell("m1"));
  EXPECT_TRUE(f.g->ch.chosen("m5"));
  EXPECT_TRUE(f.g->ch.chosen("m1"));
  EXPECT_FALSE(f.e.menuGone);
  // An item no longer in the list has no menu.
  auto fn = f.e.x(m5).menuPress;
  std::vector<Media> fewer = Library(10);
  fewer.erase(fewer.begin() + 5);
  f.items.Set(fewer);
  fn(m5);
  EXPECT_TRUE(f.e.menuGone);
}

TEST(GridView, ContextMenuKeyOpensTheCurrentCellsMenuElseTheGrids) {
  std::vector<std::string> log;
  testing::TestHost host;
  engine e{&host};
  e.width = 348;
  e.height = 300;
  auto sel = reactive::NewSignal(std::string());
  Grid* g = nullptr;
  e.mount([&] {
    g = &GridView(
        Library(10), [](const Media& m) { return m.id; },
        [&](ListRow, const Media& m) {
          // A hidden child with a menu comes first and is skipped with its
          // subtree; the visible one is found breadth first.
          Element hidden = Box();
          e.x(hidden.id).onMenu = [&, id = m.id](bool, float, float) { log.push_back("hidden " + id); };
          e.n(hidden.id).flags |= kHidden;
          Element wrap = Box();
          in(*currentContext(), wrap.id, 0, [&] {
            e.x(Box().id).onMenu = [&, id = m.id](bool, float x, float y) {
              log.push_back(fmt::format("deep {} {} {}", id, x, y));
            };
          });
          if (m.id != "m4") {
            e.x(Box().id).onMenu = [&, id = m.id](bool, float x, float y) {
              log.push_back(fmt::format("cell {} {} {}", id, x, y));
            };
          }
        });
    g->CellSize(100, 100);
    g->Select(sel);
    g->Style({style::Height(300.0f)});
    e.x(g->id).onMenu = [&](bool, float, float) { log.push_back("grid"); };
  });
  e.frame(host.now());
  ASSERT_TRUE(e.rowMenu);
  e.setFocus(g->id, true);
  g->ch.click(1, 0);
  e.frame(host.now());
  const scene::Rect r = e.absRect(g->cells.at("m1")->node);
  EXPECT_TRUE(e.key(platform::key::kContextMenu, 0, 0, 0, false));
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0], fmt::format("cell m1 {} {}", r.X, r.Y + r.H));
  // The first level with a handler wins over deeper ones; a cell without one
  // at its top level opens the deep one.
  log.clear();
  g->ch.click(4, 0);
  e.frame(host.now());
  EXPECT_TRUE(e.key(platform::key::kContextMenu, 0, 0, 0, false));
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].rfind("deep m4", 0), 0u) << log[0];
  // Nothing chosen: the grid's own menu.
  log.clear();
  sel.Set("gone");
  e.frame(host.now());
  EXPECT_TRUE(e.key(platform::key::kContextMenu, 0, 0, 0, false));
  EXPECT_EQ(log, (std::vector<std::string>{"grid"}));
}

TEST(GridView, CellSizeHasAFloor) {
  for (float v : {0.0f, -5.0f, NAN, INFINITY, -INFINITY}) {
    SCOPED_TRACE(v);
    Fixture f(Library(50));
    f.g->CellSize(v, v);
    EXPECT_EQ(f.g->minW, 1);
    EXPECT_EQ(f.g->cellH, 1);
    f.Frame();
    EXPECT_EQ(f.g->v->fixed, 1);
    KeyEvent end;
    end.Key = kKeyEnd;
    f.g->Select(reactive::NewSignal(std::string()));
    f.e.x(f.g->id).onKey(end);
    f.Frame();
    const auto [off, total, view] = f.g->v->bar();
    EXPECT_TRUE(std::isfinite(off) && std::isfinite(total)) << off << " " << total;
  }
}

TEST(GridView, OutsideAViewRaises) {
  EXPECT_THROW(GridView(std::vector<Media>{}, [](const Media& m) { return m.id; }, [](ListRow, const Media&) {}),
               std::logic_error);
}

// A long library scrolled, resized and reloaded at random: cells stay by key.
TEST(GridView, CellsStayConsistentOverARandomRun) {
  std::mt19937 rng(11);
  Fixture f(Library(10000), 1904, 1080);
  f.g->CellSize(164, 294);
  f.Frame();
  for (int step = 0; step < 150; step++) {
    const int op = int(rng() % 5);
    switch (op) {
      case 0:
        f.g->v->scrollBy(double(int(rng() % 4000)) - 2000);
        break;
      case 1:
        f.e.width = 200 + float(rng() % 1800);
        f.e.mark(f.e.root, kDirtyLayout);
        break;
      case 2: {
        std::vector<Media> it = f.items.Peek();
        if (!it.empty()) it.erase(it.begin() + long(rng() % it.size()));
        it.insert(it.begin() + long(rng() % (it.size() + 1)), Media{fmt::format("x{}", step), "x"});
        f.items.Set(it);
        break;
      }
      case 3: {
        std::vector<Media> it = f.items.Peek();
        std::shuffle(it.begin(), it.begin() + long(std::min<size_t>(it.size(), 200)), rng);
        f.items.Set(it);
        break;
      }
      case 4:
        f.g->v->show(int(rng() % size_t(std::max(f.g->v->n, 1))), uint8_t(rng() % 4));
        break;
    }
    f.Frame();
    f.Check(fmt::format("step {} op {}", step, op));
    if (HasFailure()) break;
  }
}

}  // namespace
}  // namespace vesk::ui

namespace vesk::ui {
namespace {

TEST(GridReorder, DraggedItemsFollowTheSelection) {
  Fixture f(Library(10));
  f.g->ch.set = reactive::NewKeySet<std::string>();
  for (const char* k : {"m7", "m2", "m5"}) f.g->ch.set->Set(k, true);
  f.Frame();
  EXPECT_EQ(f.g->dragFor(3)->items, (std::vector<int>{3}));
  EXPECT_EQ(f.g->dragFor(5)->items, (std::vector<int>{2, 5, 7}));
}

TEST(GridReorder, DropPlaces) {
  // 3 columns of 100-wide cells with gap 8 at (8, 8) inside the grid.
  struct Case {
    const char* name;
    float x, y;
    bool rtl;
    int to, near;
    bool after;
  };
  const Case kCases[] = {
      {"left half of the first cell", 20, 20, false, 0, 0, false},
      {"right half of the first cell", 90, 20, false, 1, 0, true},
      {"second row, middle cell", 130, 130, false, 4, 4, false},
      {"past the last column", 345, 20, false, 3, 2, true},
      {"below the last row", 20, 1000, false, 10, 9, true},
      {"short last row past its end", 300, 340, false, 10, 9, true},
      {"right to left: the right edge is the first cell", 320, 20, true, 0, 0, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Fixture f(Library(10), 332, 500);
    f.e.rtl = c.rtl;
    f.Frame();
    auto [to, near, after] = f.g->dropAt(c.x, c.y);
    EXPECT_EQ(to, c.to);
    EXPECT_EQ(near, c.near);
    EXPECT_EQ(after, c.after);
  }
}

TEST(GridReorder, DropMovesTheDraggedItemsWhereTheyAreNow) {
  // The list may change while a drag runs (a reload, another view's edit): the
  // drop moves the items that were picked up, wherever they now are, and none
  // that took their old places.
  struct Case {
    const char* name;
    std::vector<const char*> chosen;
    int from;
    std::vector<const char*> removed;
    std::vector<int> moved;  // empty: no reorder
  };
  const Case kCases[] = {
      {"unchanged list", {}, 5, {}, {5}},
      {"an item before it left", {}, 5, {"m2"}, {4}},
      {"the dragged item left", {}, 5, {"m5"}, {}},
      {"the dragged item left and the list shrank", {}, 9, {"m9", "m8"}, {}},
      {"one of a chosen three left", {"m2", "m5", "m7"}, 5, {"m5"}, {2, 6}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Fixture f(Library(10), 332, 500);
    std::vector<std::vector<int>> calls;
    f.g->Reorder([&](const std::vector<int>& moved, int) { calls.push_back(moved); });
    if (!c.chosen.empty()) {
      f.g->ch.set = reactive::NewKeySet<std::string>();
      for (const char* k : c.chosen) f.g->ch.set->Set(k, true);
    }
    f.Frame();
    std::shared_ptr<dragValue> d = f.g->dragFor(c.from);
    std::vector<Media> now;
    for (const Media& m : f.items.Get()) {
      if (std::find(c.removed.begin(), c.removed.end(), m.id) == c.removed.end()) now.push_back(m);
    }
    f.items.Set(now);
    f.Frame();
    auto& takers = dropsOf(f.e).targets[f.g->id].values;
    ASSERT_FALSE(takers.empty());
    ASSERT_TRUE(takers.back().accepts(d));
    takers.back().drop(d, transfer::Point{20, 20});
    if (c.moved.empty()) {
      EXPECT_TRUE(calls.empty());
    } else {
      ASSERT_EQ(calls.size(), 1u);
      EXPECT_EQ(calls[0], c.moved);
    }
  }
}

TEST(GridReorder, ADragOutlivesItsGrid) {
  // The view holding the grid may be rebuilt while the drag runs; the drag
  // still paints every frame and then has no insertion line to show.
  Fixture f(Library(10), 332, 500);
  f.Frame();
  std::shared_ptr<itemDrag> d = f.g->dragFor(0);
  ASSERT_NE(d->line(20, 20)[2], 0);
  f.e.remove(f.g->id);
  f.g = nullptr;
  f.Frame();
  EXPECT_EQ(d->line(20, 20)[2], 0);
}

TEST(GridReorder, APressOnAMultiSelectionWaitsForItsRelease) {
  // Each step: kind (1 press, 3 release, 4 cancel), the item, the modifiers.
  struct Step {
    int kind;
    const char* id;
    uint32_t mods;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::vector<const char*> chosen;
  };
  const Case kCases[] = {
      {"a press keeps the selection", {{1, "m2", 0}}, {"m2", "m5"}},
      {"its release selects that item alone", {{1, "m2", 0}, {3, "m2", 0}}, {"m2"}},
      {"a cancelled press changes nothing", {{1, "m2", 0}, {4, "m2", 0}, {3, "m2", 0}}, {"m2", "m5"}},
      // The held cell went away before its release reached it: the next press
      // is a press of its own, and its release must not undo it.
      {"a later toggle stays after its release", {{1, "m2", 0}, {1, "m7", kModPrimary}, {3, "m7", 0}},
       {"m2", "m5", "m7"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Fixture f(Library(10));
    f.g->Reorder([](const std::vector<int>&, int) {});
    f.g->ch.set = reactive::NewKeySet<std::string>();
    f.g->Select(reactive::NewSignal(std::string()));
    f.Frame();
    f.g->ch.set->Set("m2", true);
    f.g->ch.set->Set("m5", true);
    for (const Step& s : c.steps) {
      PointerEvent ev;
      ev.Kind = s.kind;
      ev.Button = 0;
      ev.Clicks = 1;
      ev.Mods = s.mods;
      f.e.x(f.Cell(s.id)).onPointer(ev);
    }
    std::vector<const char*> chosen;
    for (const Media& m : f.g->items) {
      if (f.g->ch.set->PeekHas(m.id)) chosen.push_back(m.id.c_str());
    }
    ASSERT_EQ(chosen.size(), c.chosen.size());
    for (size_t i = 0; i < chosen.size(); i++) EXPECT_STREQ(chosen[i], c.chosen[i]);
  }
}

TEST(GridReorder, OnlyTheGridADragCameFromTakesIt) {
  // A grid made after the first went away may get its node id; a drag begun
  // on the first is not one of its own.
  Fixture f(Library(10), 332, 500);
  f.Frame();
  std::shared_ptr<itemDrag> d = f.g->dragFor(0);
  const nodeID old = f.g->id, parent = f.e.n(old).parent;
  Context ctx = f.g->ctx;
  f.e.remove(old);
  f.g = nullptr;
  f.Frame();
  auto others = reactive::NewSignal(Library(10, "o"));
  std::vector<std::vector<int>> calls;
  Grid* other = nullptr;
  in(ctx, parent, 0, [&] {
    other = &GridView(others, [](const Media& m) { return m.id; }, [](ListRow, const Media&) {});
    other->Reorder([&](const std::vector<int>& moved, int) { calls.push_back(moved); });
  });
  ASSERT_EQ(other->id, old);  // the case that matters: the id is taken again
  f.Frame();
  auto& takers = dropsOf(f.e).targets[other->id].values;
  ASSERT_FALSE(takers.empty());
  EXPECT_FALSE(takers.back().accepts(d));
  EXPECT_TRUE(takers.back().accepts(other->dragFor(0)));
  takers.back().drop(d, transfer::Point{20, 20});
  EXPECT_TRUE(calls.empty());
}

TEST(GridReorder, InsertionLines) {
  Fixture f(Library(10), 332, 500);
  f.Frame();
  auto [line, clip] = f.g->lineAt(90, 20);  // after cell 0
  EXPECT_FLOAT_EQ(line.X, 8 + (332.0f - 16) / 3 + 8 - 4 - 1);  // centred in the gap after it
  EXPECT_FLOAT_EQ(line.Y, 8 + 4);
  EXPECT_FLOAT_EQ(line.W, 2);
  EXPECT_FLOAT_EQ(line.H, 92);
  EXPECT_EQ(clip.W, f.e.n(f.g->id).w);
  f.g->CellSize(100, 6);
  f.Frame();
  EXPECT_FLOAT_EQ(f.g->lineAt(20, 10).first.H, 2);
  // An empty grid, and one with no width, give defined answers.
  f.items.Set({});
  f.Frame();
  EXPECT_EQ(f.g->lineAt(20, 10).first.W, 0);
  Fixture narrow(Library(4), 0, 300);
  narrow.Frame();
  auto [to, near, after] = narrow.g->dropAt(50, 20);
  EXPECT_GE(to, 0);
  EXPECT_LE(to, 4);
  (void)near;
  (void)after;
}

}  // namespace
}  // namespace vesk::ui
