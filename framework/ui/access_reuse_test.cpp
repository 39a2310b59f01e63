#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/ui/access.h"
#include "framework/ui/element.h"
#include "framework/ui/input_testing.h"
#include "framework/ui/package.h"

namespace vesk::ui {
namespace {

namespace p = platform;

// Counts how often the walk described its node.
class Counted : public Widget, public accessDescriber {
 public:
  void describe(p::AccessNode& n) override {
    calls++;
    if (nan) n.Now = std::nan("");
  }
  int calls = 0;
  bool nan = false;
};

// Three panels of three labelled rows, each row counting its descriptions.
struct ReuseWin : testing::InputWin {
  nodeID panels[3] = {};
  nodeID rows[3][3] = {};
  std::shared_ptr<Counted> counts[3][3];
  ReuseWin() : InputWin(400, 300) {
    e.access = true;
    for (int i = 0; i < 3; i++) {
      panels[i] = At(e.root, float(i) * 120, 0, 110, 200);
      e.x(panels[i]).label = std::string("panel");
      for (int j = 0; j < 3; j++) {
        rows[i][j] = At(panels[i], 0, float(j) * 30, 100, 20);
        e.x(rows[i][j]).label = std::string("row");
        e.n(rows[i][j]).flags |= kFocusable;
        counts[i][j] = std::make_shared<Counted>();
        e.x(rows[i][j]).widget = counts[i][j];
      }
    }
    Lay();
    e.tellAccess();
  }
  // Which rows the last update described afresh, row by row.
  std::vector<int> Update() {
    int before[3][3];
    for (int i = 0; i < 3; i++)
      for (int j = 0; j < 3; j++) before[i][j] = counts[i][j]->calls;
    Lay();
    e.tellAccess();
    // With the check on, a reusing update also builds every shown node once whole.
    const int checked = tables().access.check && e.accessCopies ? 1 : 0;
    std::vector<int> fresh;
    for (int i = 0; i < 3; i++)
      for (int j = 0; j < 3; j++) {
        const int whole = (e.n(rows[i][j]).flags & kHidden) ? 0 : checked;
        fresh.push_back(counts[i][j]->calls - before[i][j] - whole);
      }
    return fresh;
  }
  // The sent tree must equal one made whole.
  void ExpectWhole(const char* name) {
    AccessTree whole;
    e.accessTreeIn(whole, false);
    if (host.adjustAccess) host.adjustAccess(whole);
    const AccessTree& sent = e.accessTold;
    ASSERT_EQ(sent.Nodes.size(), whole.Nodes.size()) << name;
    for (size_t i = 0; i < whole.Nodes.size(); i++) {
      EXPECT_TRUE(p::SameAccessNode(sent.Nodes[i], whole.Nodes[i]))
          << name << " node " << i << "\n" << p::FormatAccessNode(sent.Nodes[i]) << "\n"
          << p::FormatAccessNode(whole.Nodes[i]);
    }
    EXPECT_EQ(sent.Focus, whole.Focus) << name;
  }
};

using Fresh = std::vector<int>;

TEST(AccessReuse, WhatIsDescribedAfresh) {
  struct Case {
    const char* name;
    std::function<void(ReuseWin&)> change;
    Fresh want;
  };
  const Case kCases[] = {
      {"nothing", [](ReuseWin&) {}, {0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"one label deep in a panel",
       [](ReuseWin& w) {
         w.e.x(w.rows[1][2]).label = std::string("changed");
         w.e.mark(w.rows[1][2], kDirtyAccess);
       },
       {0, 0, 0, 0, 0, 1, 0, 0, 0}},
      {"scrolling a panel moves its rows",
       [](ReuseWin& w) {
         w.e.x(w.panels[0]).scrollY = 5;
         w.e.mark(w.panels[0], kDirtyPaint);
       },
       {1, 1, 1, 0, 0, 0, 0, 0, 0}},
      {"the window resized", [](ReuseWin& w) { w.e.width = 390; }, {1, 1, 1, 1, 1, 1, 1, 1, 1}},
      {"an overlay opened",
       [](ReuseWin& w) {
         layer l;
         w.e.pushLayer(l, nullptr);
       },
       {1, 1, 1, 1, 1, 1, 1, 1, 1}},
      {"focus moved", [](ReuseWin& w) { w.e.setFocus(w.rows[2][0]); }, {1, 1, 1, 1, 1, 1, 1, 1, 1}},
  };
  for (const auto& c : kCases) {
    ReuseWin w;
    w.Update();  // the first reusing update
    c.change(w);
    EXPECT_EQ(w.Update(), c.want) << c.name;
    w.ExpectWhole(c.name);
  }
}

// The walk builds in the sent tree's storage: subtrees that land elsewhere
// move there, nodes written over sent ones that are still needed move aside
// first. Every case must end equal to a whole build, and be sent.
TEST(AccessReuse, CopiesThatMove) {
  struct Case {
    const char* name;
    std::function<void(ReuseWin&)> change;
    Fresh want;
  };
  const Case kCases[] = {
      {"a node appears before the later panels",
       [](ReuseWin& w) {
         nodeID extra = w.At(w.panels[0], 0, 100, 100, 20);
         w.e.x(extra).label = std::string("extra");
         w.e.mark(extra, kDirtyAccess);
       },
       {0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"a row is hidden, so what follows moves up",
       [](ReuseWin& w) {
         w.e.n(w.rows[0][1]).flags |= kHidden;
         w.e.mark(w.rows[0][1], kDirtyAccess);
       },
       {0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"the first panel stops being a node: its rows hang from nothing",
       [](ReuseWin& w) {
         w.e.x(w.panels[0]).label.clear();
         w.e.mark(w.panels[0], kDirtyAccess);
       },
       {0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"the last panel moves first",
       [](ReuseWin& w) {
         w.e.unlink(w.panels[2]);
         w.e.insert(w.e.root, w.panels[2], w.panels[0]);
       },
       {0, 0, 0, 0, 0, 0, 1, 1, 1}},
  };
  for (const auto& c : kCases) {
    ReuseWin w;
    w.Update();
    const size_t sent = w.host.accessTrees.size();
    c.change(w);
    EXPECT_EQ(w.Update(), c.want) << c.name;
    EXPECT_EQ(w.host.accessTrees.size(), sent + 1) << c.name;
    w.ExpectWhole(c.name);
    // And the moved ranges, with the parents recorded for them, can be
    // copied again.
    w.e.x(w.rows[1][0]).label = std::string("again");
    w.e.mark(w.rows[1][0], kDirtyAccess);
    EXPECT_EQ(w.Update(), (Fresh{0, 0, 0, 1, 0, 0, 0, 0, 0})) << c.name;
    w.ExpectWhole(c.name);
    w.e.x(w.rows[0][2]).label = std::string("again");
    w.e.mark(w.rows[0][2], kDirtyAccess);
    EXPECT_EQ(w.Update(), (Fresh{0, 0, 1, 0, 0, 0, 0, 0, 0})) << c.name;
    w.ExpectWhole(c.name);
  }
}

// Only changed nodes are compared with the sent ones, so a change that ends
// as it was sends nothing, and one that differs anywhere sends the tree.
TEST(AccessReuse, ChangesThatEndAsSent) {
  ReuseWin w;
  w.Update();
  const size_t sent = w.host.accessTrees.size();
  w.e.mark(w.rows[2][2], kDirtyAccess);  // marked, nothing changed
  EXPECT_EQ(w.Update(), (Fresh{0, 0, 0, 0, 0, 0, 0, 0, 1}));
  EXPECT_EQ(w.host.accessTrees.size(), sent);
  w.e.x(w.rows[2][2]).label = std::string("row ");
  w.e.mark(w.rows[2][2], kDirtyAccess);
  w.Update();
  ASSERT_EQ(w.host.accessTrees.size(), sent + 1);
  w.e.x(w.rows[2][2]).label = std::string("row");
  w.e.mark(w.rows[2][2], kDirtyAccess);
  w.Update();
  ASSERT_EQ(w.host.accessTrees.size(), sent + 2);
  EXPECT_EQ(w.host.accessTrees.back().Nodes.back().Label, "row");
  w.ExpectWhole("changed back");
}

// A tab whose numbers became its own, equal to the ones it was given, keeps
// them when it is copied later, also when that whole build went unsent.
TEST(AccessReuse, OwnPositionsEqualToTheGivenOnesStayOwn) {
  testing::InputWin w(400, 300);
  w.e.access = true;
  const nodeID list = w.At(w.e.root, 0, 0, 400, 40);
  w.e.x(list).role = p::RoleTabList;
  std::vector<nodeID> tabs;
  for (int i = 0; i < 3; i++) {
    tabs.push_back(w.At(list, float(i) * 50, 0, 40, 20));
    w.e.x(tabs.back()).role = p::RoleTab;
    w.e.x(tabs.back()).label = std::string("tab");
  }
  auto update = [&] {
    w.Lay();
    w.e.tellAccess();
  };
  update();
  update();
  // Its own numbers, as the walk gave them; an empty overlay makes this walk
  // whole, and its tree equals the one sent.
  Element(&w.e, tabs[0]).prop([](accessProps& a) {
    a.place[0] = 1;
    a.place[1] = 3;
    a.has |= kPropPlace;
  });
  layer l;
  w.e.pushLayer(l, nullptr);
  update();
  // A fourth tab: the list is described again, the first tab copied.
  tabs.push_back(w.At(list, 150, 0, 40, 20));
  w.e.x(tabs.back()).role = p::RoleTab;
  update();
  ASSERT_FALSE(w.host.accessTrees.empty());
  const AccessTree& t = w.host.accessTrees.back();
  ASSERT_EQ(t.Nodes.size(), 5u);
  EXPECT_EQ(t.Nodes[1].ID, tabs[0]);
  EXPECT_EQ(t.Nodes[1].PosInSet, 1);
  EXPECT_EQ(t.Nodes[1].SetSize, 3) << "the tab's own set size";
  EXPECT_EQ(t.Nodes[4].PosInSet, 4);
  EXPECT_EQ(t.Nodes[4].SetSize, 4);
}

// What a cell reports can depend on a container above its row: when that
// container changes its role, or stops being a node or becomes one, the cells
// below are described again, though the row or plain box between stands where
// it stood.
TEST(AccessReuse, RoleChangeAboveTheParentReachesTheCells) {
  struct Case {
    const char* name;
    p::AccessRole from, to;  // 0 without a label: no node of its own
    p::AccessRole between;   // the row's role, 0 for a plain box
    bool readOnly;           // the cell's read-only state, forced on by its properties, after the change
  };
  const Case kCases[] = {
      {"table becomes grid", p::RoleTable, p::RoleGrid, p::RoleRow, true},
      {"grid becomes table", p::RoleGrid, p::RoleTable, p::RoleRow, false},
      {"grid becomes a plain box", p::RoleGrid, 0, 0, false},
      {"plain box becomes a grid", 0, p::RoleGrid, 0, true},
  };
  for (const auto& c : kCases) {
    testing::InputWin w(400, 300);
    w.e.access = true;
    const nodeID table = w.At(w.e.root, 0, 0, 300, 100);
    w.e.x(table).role = c.from;
    const nodeID row = w.At(table, 0, 0, 300, 20);
    w.e.x(row).role = c.between;
    const nodeID cell = w.At(row, 0, 0, 100, 20);
    w.e.x(cell).role = p::RoleCell;
    w.e.x(cell).label = std::string("cell");
    Element(&w.e, cell).prop([](accessProps& a) {
      a.set |= p::StateReadOnly;
      a.on |= p::StateReadOnly;
    });
    auto update = [&] {
      w.Lay();
      w.e.tellAccess();
    };
    update();
    update();
    w.e.x(table).role = c.to;
    w.e.mark(table, kDirtyAccess);
    update();
    ASSERT_FALSE(w.host.accessTrees.empty()) << c.name;
    const AccessTree& t = w.host.accessTrees.back();
    const p::AccessNode* n = nullptr;
    for (const auto& k : t.Nodes) {
      if (k.ID == cell) n = &k;
    }
    ASSERT_NE(n, nullptr) << c.name;
    EXPECT_EQ((n->States & p::StateReadOnly) != 0, c.readOnly) << c.name;
  }
}

// A node moved under other ancestors reads a new context from them, though it
// is not marked itself and shows where it showed: it is described afresh,
// not copied from where it stood.
TEST(AccessReuse, NodeMovedUnderOtherAncestors) {
  struct Case {
    const char* name;
    p::AccessRole from, to;  // the roles of the old and the new container
    bool ignoring;           // the new container ignores input
    bool boxed;              // the cell sits in a plain box, which is what moves
  };
  const Case kCases[] = {
      {"cell moved from a grid into a table", p::RoleGrid, p::RoleTable, false, false},
      {"cell moved from a table into a grid", p::RoleTable, p::RoleGrid, false, false},
      {"focusable moved into a subtree that ignores input", p::RoleTable, p::RoleTable, true, false},
      {"plain box holding a cell moved from a grid into a table", p::RoleGrid, p::RoleTable, false, true},
  };
  for (const auto& c : kCases) {
    testing::InputWin w(400, 300);
    w.e.access = true;
    // Both containers cover the same place, so the moved cell keeps its box.
    auto container = [&](p::AccessRole role) {
      const nodeID t = w.At(w.e.root, 0, 0, 300, 100);
      w.e.x(t).role = role;
      const nodeID row = w.At(t, 0, 0, 300, 20);
      w.e.x(row).role = p::RoleRow;
      return row;
    };
    const nodeID to = container(c.to);
    const nodeID stays = w.At(to, 0, 0, 100, 20);
    w.e.x(stays).role = p::RoleCell;
    w.e.x(stays).label = std::string("stays");
    const nodeID from = container(c.from);
    const nodeID box = c.boxed ? w.At(from, 0, 0, 300, 20) : from;
    const nodeID cell = w.At(box, 100, 0, 100, 20);
    w.e.x(cell).role = p::RoleCell;
    w.e.x(cell).label = std::string("moves");
    w.e.n(cell).flags |= kFocusable;
    Element(&w.e, cell).prop([](accessProps& a) {
      a.set |= p::StateReadOnly;
      a.on |= p::StateReadOnly;
    });
    if (c.ignoring) Element(&w.e, w.e.n(to).parent).IgnoreInput(true);
    auto update = [&] {
      w.Lay();
      w.e.tellAccess();
    };
    update();
    update();
    const nodeID moved = c.boxed ? box : cell;
    w.e.unlink(moved);
    w.e.insert(to, moved, 0);
    update();
    ASSERT_TRUE(w.e.accessCopies) << c.name;
    AccessTree whole;
    w.e.accessTreeIn(whole, false);
    const AccessTree& sent = w.e.accessTold;
    ASSERT_EQ(sent.Nodes.size(), whole.Nodes.size()) << c.name;
    for (size_t i = 0; i < whole.Nodes.size(); i++) {
      EXPECT_TRUE(p::SameAccessNode(sent.Nodes[i], whole.Nodes[i]))
          << c.name << " node " << i << "\n" << p::FormatAccessNode(sent.Nodes[i]) << "\n"
          << p::FormatAccessNode(whole.Nodes[i]);
    }
  }
}

// Focus inside a subtree keeps it from being copied, even when the shape of
// the window did not change.
TEST(AccessReuse, FocusedSubtreeIsDescribed) {
  ReuseWin w;
  w.e.setFocus(w.rows[2][0]);
  w.Update();
  w.e.x(w.rows[0][0]).label = std::string("x");
  w.e.mark(w.rows[0][0], kDirtyAccess);
  // The focused row is described again; its siblings are still copied.
  EXPECT_EQ(w.Update(), (Fresh{1, 0, 0, 0, 0, 0, 1, 0, 0}));
  w.ExpectWhole("focus inside");
}

// A node that holds a NaN never equals itself, so its tree goes out every time;
// a tree that differs only by an announcement goes out too.
TEST(AccessReuse, WhatIsSent) {
  ReuseWin w;
  const size_t sent = w.host.accessTrees.size();
  w.Update();
  EXPECT_EQ(w.host.accessTrees.size(), sent);
  w.e.said.push_back("Saved");
  w.Update();
  ASSERT_EQ(w.host.accessTrees.size(), sent + 1);
  EXPECT_EQ(w.host.accessTrees.back().Announcements, (std::vector<std::string>{"Saved"}));
  w.Update();
  EXPECT_EQ(w.host.accessTrees.size(), sent + 1);  // announcements belong to one update
  w.counts[0][0]->nan = true;
  w.e.mark(w.rows[0][0], kDirtyAccess);
  w.Update();
  w.Update();
  EXPECT_EQ(w.host.accessTrees.size(), sent + 3);
}

// Copied nodes come from the adjusted sent tree: a selected tab in a copied
// subtree must not count as a difference.
TEST(AccessReuse, CheckComparesAdjustedTrees) {
  ReuseWin w;
  w.host.adjustAccess = [](AccessTree& t) {
    for (auto& n : t.Nodes) {
      if (n.Role == p::RoleTab && (n.States & p::StateSelected)) {
        n.States = (n.States & ~p::StateSelected) | p::StateChecked;
      }
    }
  };
  w.e.x(w.rows[1][1]).role = p::RoleTab;
  w.e.x(w.rows[1][1]).states |= p::StateSelected;
  w.e.mark(w.rows[1][1], kDirtyAccess);
  w.Update();
  w.Update();
  w.e.x(w.rows[0][0]).label = std::string("x");
  w.e.mark(w.rows[0][0], kDirtyAccess);
  AccessTree t;
  w.e.accessTreeIn(t, true);
  ASSERT_TRUE(w.e.accessCopies);
  w.e.checkAccessTree(t);  // returns: no difference
  const p::AccessNode* tab = nullptr;
  for (const auto& n : t.Nodes) {
    if (n.ID == w.rows[1][1]) tab = &n;
  }
  ASSERT_NE(tab, nullptr);
  EXPECT_TRUE(tab->States & p::StateChecked);  // copied from the adjusted tree
}

TEST(AccessReuseDeathTest, CheckStopsAtTheFirstDifference) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ReuseWin w;
  w.Update();
  AccessTree t;
  w.e.accessTreeIn(t, true);
  ASSERT_TRUE(w.e.accessCopies);
  t.Nodes[2].Label = std::string("wrong");
  EXPECT_DEATH(w.e.checkAccessTree(t),
               "VESK_CHECK_ACCESS: \\(focus 0, 0; announced \\[\\], \\[\\]\\) the tree taken from the last "
               "\\(12 nodes\\) differs from it made whole \\(12\\) at node 2:\n\\{ID:[0-9]+ Parent:0 Role:0 "
               "Label:\"wrong\"");
}

}  // namespace
}  // namespace vesk::ui
