/*
 * Checks For and Show by mounting a view once, then setting signals and reading the node tree
 * straight after. For is judged by row labels, build counts and the engine's move counter, which
 * together tell a reused row from a rebuilt or relinked one. Show is judged by what its group
 * holds after the condition changes. Owners are covered too: hiding a list must run the cleanups
 * of its rows.
 */
#include "framework/ui/control.h"

#include <string>

#include <gtest/gtest.h>

#include "framework/ui/testing/test_host.h"

namespace vesk::ui {
namespace {

// The key picks the row and the whole item decides its reuse: a changed v under the same key fails
// == and rebuilds the row.
struct Item {
  std::string key;
  int v = 0;
  friend bool operator==(const Item&, const Item&) = default;
};

struct Window {
  testing::TestHost host;
  engine e{&host};
  std::vector<nodeID> Kids(nodeID p) {
    std::vector<nodeID> out;
    for (nodeID k = e.n(p).first; k; k = e.nodes[k].next) out.push_back(k);
    return out;
  }
  // The label of each row's first box.
  std::vector<std::string> Rows(nodeID list) {
    std::vector<std::string> out;
    for (nodeID r : Kids(list)) {
      // A row is itself a group node, so its label sits on the first child; "?" marks a row with
      // no child or no extension.
      nodeID b = e.n(r).first;
      out.push_back(b && e.ext[b] ? e.ext[b]->label : "?");
    }
    return out;
  }
};

TEST(For, RowsFollowTheItems) {
  Window w;
  auto items = reactive::NewSignal(std::vector<Item>{});
  Element list;
  int builds = 0;
  w.e.mount([&] {
    list = For(items, [](const Item& it) { return it.key; }, [&](const Item& it) {
      builds++;
      Box().Label(fmt::format("{}{}", it.key, it.v));
    });
  });
  struct Step {
    const char* name;
    std::vector<Item> items;
    std::vector<std::string> rows;
    int builds;  // new builds in this step
    int64_t moves;
  };
  // Steps build on each other, each starting from the rows the last one left. Moves are counted
  // from the back: turning a b c d into d c b a moves a to the end, then b before a, then c before
  // b, and d already stands right, so 3. New rows are appended and not counted.
  const Step kSteps[] = {
      {"first", {{"a", 1}, {"b", 1}, {"a", 2}}, {"a1", "b1"}, 2, 0},
      {"unchanged", {{"a", 1}, {"b", 1}}, {"a1", "b1"}, 0, 0},
      {"item changed", {{"a", 1}, {"b", 2}}, {"a1", "b2"}, 1, 0},
      {"grow", {{"a", 1}, {"b", 2}, {"c", 1}, {"d", 1}}, {"a1", "b2", "c1", "d1"}, 2, 0},
      {"reverse", {{"d", 1}, {"c", 1}, {"b", 2}, {"a", 1}}, {"d1", "c1", "b2", "a1"}, 0, 3},
      {"remove one", {{"d", 1}, {"b", 2}, {"a", 1}}, {"d1", "b2", "a1"}, 0, 0},
      {"swap two", {{"a", 1}, {"b", 2}, {"d", 1}}, {"a1", "b2", "d1"}, 0, 2},
      {"clear", {}, {}, 0, 0},
      {"again", {{"x", 1}}, {"x1"}, 1, 0},
  };
  for (const auto& s : kSteps) {
    int before = builds;
    // Moved and builds run on for the whole test, so a step is measured by the difference.
    int64_t moved = w.e.stats.Moved;
    items.Set(s.items);
    EXPECT_EQ(w.Rows(list.id), s.rows) << s.name;
    EXPECT_EQ(builds - before, s.builds) << s.name;
    EXPECT_EQ(w.e.stats.Moved - moved, s.moves) << s.name;
  }
}

// Rows moved among their siblings must still get the list laid out again.
TEST(For, ReorderingAsksForLayout) {
  const std::vector<std::vector<Item>> kOrders = {
      {{"c"}, {"b"}, {"a"}},  // reverse
      {{"b"}, {"a"}, {"c"}},  // swap two
      {{"a"}, {"c"}},         // remove one
  };
  for (const auto& order : kOrders) {
    Window w;
    w.e.width = w.e.height = 50;
    auto items = reactive::NewSignal(std::vector<Item>{{"a"}, {"b"}, {"c"}});
    Element list;
    w.e.mount([&] { list = For(items, [](const Item& it) { return it.key; }, [](const Item&) { Box(); }); });
    // Clears the marks left by mounting, so that whatever is dirty later comes from the new order.
    w.e.frame(w.host.now());
    ASSERT_FALSE(w.e.dirty());
    items.Set(order);
    // Reordering links rows without marking them one by one; the list is marked once at the end.
    // Dropping "b" moves no row, so there the mark has to come from the removal.
    EXPECT_TRUE(w.e.n(list.id).dirty & kDirtyLayout) << order.size();
    EXPECT_TRUE(w.e.dirty());
  }
}

TEST(For, RowsAreReusedWithTheirState) {
  Window w;
  auto items = reactive::NewSignal(std::vector<Item>{{"a", 1}, {"b", 1}});
  Element list;
  w.e.mount([&] {
    list = For(items, [](const Item& it) { return it.key; }, [](const Item&) { Box(); });
  });
  auto before = w.Kids(list.id);
  items.Set({{"b", 1}, {"a", 1}});
  auto after = w.Kids(list.id);
  // Comparing ids, not labels, proves that the same nodes were relinked and not built again.
  EXPECT_EQ(after, (std::vector<nodeID>{before[1], before[0]}));
  // Emptying retires every row at once.
  items.Set({});
  EXPECT_TRUE(w.Kids(list.id).empty());
  for (nodeID r : before) EXPECT_TRUE(w.e.n(r).flags & kRetired);
  // The emptying path cuts a row's links before retiring it.
  EXPECT_EQ(w.e.n(before[0]).parent, 0u);
}

TEST(For, PlainListsApplyOnceAndRowOwnersEnd) {
  Window w;
  int cleanups = 0;
  auto show = reactive::NewSignal(true);
  Element list;
  w.e.mount([&] {
    Show(show, [&] {
      // A plain vector is applied during the build with no watch behind it; the rows still end
      // with the branch that holds the list.
      list = For(std::vector<int>{3, 1, 2}, [](int v) { return v; },
                 [&](int v) {
                   Box().Label(std::to_string(v));
                   reactive::OnCleanup([&] { cleanups++; });
                 });
    });
  });
  EXPECT_EQ(w.Rows(list.id), (std::vector<std::string>{"3", "1", "2"}));
  show.Set(false);
  EXPECT_EQ(cleanups, 3);
  EXPECT_EQ(list.node(), 0u);
}

TEST(Show, Branches) {
  Window w;
  auto on = reactive::NewSignal(false);
  auto n = reactive::NewSignal(0);
  Element plain, withElse, fixed;
  int then_builds = 0;
  w.e.mount([&] {
    plain = Show(on, [&] { Box(); });
    // A function condition is read through a memo, so n going from 2 to 3 yields true again and
    // the branch stays as built.
    withElse = Show([n] { return n.Get() > 1; }, [&] {
      then_builds++;
      Box().Label("big");
    }, [] { Box().Label("small"); });
    fixed = Show(true, [] { Box(); });
  });
  auto labels = [&](nodeID g) {
    std::vector<std::string> out;
    for (nodeID k : w.Kids(g)) out.push_back(w.e.ext[k] ? w.e.ext[k]->label : "");
    return out;
  };
  // With no second branch the group stays in the tree, empty.
  EXPECT_TRUE(w.Kids(plain.id).empty());
  EXPECT_EQ(labels(withElse.id), std::vector<std::string>{"small"});
  EXPECT_EQ(w.Kids(fixed.id).size(), 1u);
  on.Set(true);
  EXPECT_EQ(w.Kids(plain.id).size(), 1u);
  n.Set(2);
  n.Set(3);  // the bool does not change: no rebuild
  EXPECT_EQ(then_builds, 1);
  EXPECT_EQ(labels(withElse.id), std::vector<std::string>{"big"});
  n.Set(0);
  EXPECT_EQ(labels(withElse.id), std::vector<std::string>{"small"});
  // A condition that is not a bool fails as a conversion.
  Window v;
  // An int is neither callable nor a signal, so it reaches the constant path, where the conversion
  // throws out of mount.
  EXPECT_THROW(v.e.mount([] { Show(1, [] {}); }), Misuse);
}

}  // namespace
}  // namespace vesk::ui
