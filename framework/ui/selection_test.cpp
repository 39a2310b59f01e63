#include "framework/ui/selection.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framework/ui/testing/test_host.h"

namespace vesk::ui {
namespace {

using std::chrono::milliseconds;

// A list of labelled rows whose keys are the labels.
struct Fixture {
  testing::TestHost host;
  engine e{&host};
  std::vector<std::string> rows;
  choice<std::string> c;
  int told = 0;
  std::vector<int> shown;

  explicit Fixture(std::vector<std::string> r, bool multi) : rows(std::move(r)) {
    e.mount([] {});
    e.onChange[e.root] = [this] { told++; };
    c.e = &e;
    c.owner = e.root;
    c.count = [this] { return int(rows.size()); };
    c.key = [this](int i) { return rows[size_t(i)]; };
    c.label = [this](int i) { return rows[size_t(i)]; };
    c.show = [this](int i) { shown.push_back(i); };
    c.step = [this](int from, int key) {
      const int n = int(rows.size());
      switch (key) {
        case kKeyUp:
        case kKeyLeft:
          return from < 0 ? 0 : from - 1;
        case kKeyDown:
        case kKeyRight:
          return from < 0 ? 0 : from + 1;
        case kKeyHome:
          return 0;
        case kKeyEnd:
          return n - 1;
        default:
          return -1;
      }
    };
    c.sel = reactive::NewSignal(std::string());
    if (multi) c.set = reactive::NewKeySet<std::string>();
  }
  std::vector<std::string> Chosen() {
    std::vector<std::string> out;
    for (const std::string& r : rows) {
      if (c.chosen(r)) out.push_back(r);
    }
    return out;
  }
  bool Key(int k, uint32_t mods = 0) { return c.keyDown(k, 0, 0, mods, false); }
};

TEST(Selection, Clicks) {
  using V = std::vector<std::string>;
  struct Case {
    const char* name;
    V before;  // chosen with clicks on these rows, pivot at the last
    int row;
    uint32_t mods;
    V chosen;
    int lead;
    int told;
  };
  const Case kCases[] = {
      {"plain", {"b"}, 3, 0, {"d"}, 3, 1},
      {"plain on the only chosen", {"b"}, 1, 0, {"b"}, 1, 0},
      {"ctrl on chosen removes", {"b", "+c"}, 2, kModCtrl, {"b"}, 2, 1},
      {"ctrl adds", {"b"}, 4, kModCtrl, {"b", "e"}, 4, 1},
      {"shift range drops the rest", {"a", "+e", "+c"}, 1, kModShift, {"b", "c"}, 1, 1},
      {"ctrl shift range keeps the rest", {"a", "+e", "+c"}, 1, kModShift | kModCtrl, {"a", "b", "c", "e"}, 1, 1},
      {"shift inside the range", {"b", "+c", "+d"}, 2, kModShift | kModCtrl, {"b", "c", "d"}, 2, 0},
  };
  for (const Case& t : kCases) {
    SCOPED_TRACE(t.name);
    Fixture f({"a", "b", "c", "d", "e"}, true);
    for (const std::string& b : t.before) {
      const bool add = b[0] == '+';
      const std::string k = add ? b.substr(1) : b;
      const int i = int(std::find(f.rows.begin(), f.rows.end(), k) - f.rows.begin());
      f.c.click(i, add ? kModCtrl : 0);
    }
    f.told = 0;
    f.c.click(t.row, t.mods);
    EXPECT_EQ(f.Chosen(), t.chosen);
    EXPECT_EQ(f.c.cursor(), std::make_pair(t.lead, true));
    EXPECT_EQ(f.told, t.told);
  }
}

TEST(Selection, ShiftClickWithoutPivotChoosesAlone) {
  Fixture f({"a", "b", "c"}, true);
  f.c.click(2, kModShift);
  EXPECT_EQ(f.Chosen(), (std::vector<std::string>{"c"}));
  // The pivot's key leaves the data: an extension is a plain choice.
  f.rows = {"x", "y", "z", "w"};
  f.c.click(1, kModShift);
  EXPECT_EQ(f.Chosen(), (std::vector<std::string>{"y"}));
}

TEST(Selection, MenuPress) {
  Fixture f({"a", "b", "c", "d"}, true);
  f.c.click(0, 0);
  f.c.click(2, kModCtrl);
  f.told = 0;
  f.c.menuPress(2);  // chosen: kept
  EXPECT_EQ(f.Chosen(), (std::vector<std::string>{"a", "c"}));
  EXPECT_EQ(f.told, 0);
  f.c.menuPress(3);
  EXPECT_EQ(f.Chosen(), (std::vector<std::string>{"d"}));
  EXPECT_EQ(f.told, 1);
  f.c.keepOnMenu = true;
  f.c.menuPress(1);
  EXPECT_EQ(f.Chosen(), (std::vector<std::string>{"d"}));
  f.c.menuPress(99);
}

TEST(Selection, SelectAllTellsOnlyWhenSomethingChanged) {
  Fixture f({"a", "b", "c"}, true);
  f.c.skip = [](int i) { return i == 1; };
  EXPECT_TRUE(f.Key(kKeyA, kModCtrl));
  EXPECT_EQ(f.Chosen(), (std::vector<std::string>{"a", "c"}));
  EXPECT_EQ(f.told, 1);
  EXPECT_TRUE(f.Key(kKeyA, kModCtrl));
  EXPECT_EQ(f.told, 1);
}

TEST(Selection, NavigationKeys) {
  struct Case {
    const char* name;
    int key;
    uint32_t mods;
    bool rtl;
    bool used;
    int lead;
    std::vector<std::string> chosen;
  };
  // Starting from c chosen alone.
  const Case kCases[] = {
      {"down", kKeyDown, 0, false, true, 3, {"d"}},
      {"up", kKeyUp, 0, false, true, 1, {"b"}},
      {"right", kKeyRight, 0, false, true, 3, {"d"}},
      {"right in rtl goes left", kKeyRight, 0, true, true, 1, {"b"}},
      {"left in rtl goes right", kKeyLeft, 0, true, true, 3, {"d"}},
      {"shift end extends", kKeyEnd, kModShift, false, true, 4, {"c", "d", "e"}},
      {"ctrl down moves the lead only", kKeyDown, kModCtrl, false, true, 3, {"c"}},
      {"alt down is not used", kKeyDown, kModAlt, false, false, 2, {"c"}},
      {"shift with a key that does not navigate", kKeyEnter, kModShift, false, false, 2, {"c"}},
  };
  for (const Case& t : kCases) {
    SCOPED_TRACE(t.name);
    Fixture f({"a", "b", "c", "d", "e"}, true);
    f.c.rightToLeft = [&] { return t.rtl; };
    f.c.click(2, 0);
    EXPECT_EQ(f.Key(t.key, t.mods), t.used);
    EXPECT_EQ(f.c.cursor().first, t.lead);
    EXPECT_EQ(f.Chosen(), t.chosen);
  }
}

TEST(Selection, StepOutsideTheRowsRevealsTheCursor) {
  Fixture f({"a", "b"}, false);
  f.c.click(1, 0);
  f.shown.clear();
  EXPECT_TRUE(f.Key(kKeyDown));
  EXPECT_EQ(f.shown, (std::vector<int>{1}));
  EXPECT_EQ(f.c.sel->Peek(), "b");
}

TEST(Selection, SingleSelectionTellsOnChangeOnly) {
  Fixture f({"a", "b", "c"}, false);
  f.c.click(1, 0);
  EXPECT_EQ(f.told, 1);
  f.c.click(1, 0);
  EXPECT_EQ(f.told, 1);
  f.Key(kKeyDown);
  EXPECT_EQ(f.told, 2);
  EXPECT_EQ(f.c.sel->Peek(), "c");
  // Ctrl+A and Ctrl+Space need multiple selection.
  EXPECT_FALSE(f.Key(kKeyA, kModCtrl));
}

TEST(Selection, LeadAndPivotFollowTheirKeysAfterReorder) {
  Fixture f({"a", "b", "c", "d", "e"}, true);
  f.c.click(1, 0);                // pivot b
  f.c.click(3, kModShift);        // lead d
  f.rows = {"e", "d", "c", "b", "a"};
  EXPECT_EQ(f.c.cursor(), std::make_pair(1, true));
  EXPECT_EQ(f.c.pivotAt(), 3);
  f.c.click(0, kModShift);  // from the pivot b (now 3) to e (0)
  EXPECT_EQ(f.Chosen(), (std::vector<std::string>{"e", "d", "c", "b"}));
}

TEST(Selection, MissedLeadIsRememberedPerGeneration) {
  Fixture f({"a", "b"}, false);
  uint32_t g = 1;
  int looks = 0;
  f.c.gen = [&] { return g; };
  f.c.appSel = true;
  f.c.key = [&](int i) {
    looks++;
    return f.rows[size_t(i)];
  };
  f.c.sel->Set("zz");
  EXPECT_FALSE(f.c.cursor().second);
  const int first = looks;
  EXPECT_FALSE(f.c.cursor().second);
  EXPECT_EQ(looks, first);  // no second search in the same generation
  g = 2;
  f.rows = {"a", "zz"};
  EXPECT_EQ(f.c.cursor(), std::make_pair(1, true));
}

TEST(Selection, TypeAhead) {
  struct Press {
    int key;
    int64_t after_ms;  // since the previous press
    bool used;
    int lead;
  };
  struct Case {
    const char* name;
    std::vector<Press> presses;
  };
  const int b = kKeyA + 1, o = kKeyA + 14, e = kKeyA + 4;
  const Case kCases[] = {
      {"one letter steps and wraps", {{b, 0, true, 1}, {b, 100, true, 3}, {b, 100, true, 4}, {b, 100, true, 1}}},
      {"two letters find the prefix from the cursor", {{b, 0, true, 1}, {o, 500, true, 4}}},
      {"a pause starts anew", {{b, 0, true, 1}, {o, 1001, true, 1}}},
      {"a space after a pause is not used", {{b, 0, true, 1}, {kKeySpace, 1500, false, 1}}},
      {"bytes beyond ASCII are not folded", {{e, 0, true, 0}}},
      {"no match still uses the key", {{kKeyA + 25, 0, true, 0}}},
  };
  for (const Case& t : kCases) {
    SCOPED_TRACE(t.name);
    Fixture f({"apple", "Banana", "cherry", "berry", "BOB", "\xc3\x89" "clair", "date"}, false);
    f.host.advance(milliseconds(100000));
    f.c.click(0, 0);
    for (const Press& p : t.presses) {
      f.host.advance(milliseconds(p.after_ms));
      EXPECT_EQ(f.Key(p.key), p.used);
      EXPECT_EQ(f.c.cursor().first, p.lead);
    }
  }
}

TEST(Selection, TypeAheadOffAndModifiers) {
  Fixture f({"apple", "banana"}, false);
  f.c.click(0, 0);
  EXPECT_FALSE(f.Key(kKeyA + 1, kModCtrl | kModShift));
  f.c.noTypeAhead = true;
  EXPECT_FALSE(f.Key(kKeyA + 1));
  f.c.noTypeAhead = false;
  EXPECT_TRUE(f.Key(kKeyA + 1, kModShift));
  EXPECT_EQ(f.c.cursor().first, 1);
}

TEST(Selection, TypeAheadLeavesShortcutsAlone) {
  Fixture f({"apple", "banana"}, false);
  f.c.click(0, 0);
  bool on = true;
  int ran = 0;
  shortcut sc;
  sc.key = uint16_t(kKeyA + 1);
  sc.fn = [&] { ran++; };
  sc.when = [&] { return on; };
  f.e.addShortcut(sc);
  EXPECT_FALSE(f.Key(kKeyA + 1));
  EXPECT_EQ(f.c.cursor().first, 0);
  EXPECT_TRUE(f.c.typed.empty());
  // A shortcut whose condition does not hold takes nothing.
  on = false;
  EXPECT_TRUE(f.Key(kKeyA + 1));
  EXPECT_EQ(f.c.cursor().first, 1);
  EXPECT_EQ(ran, 0);
}

TEST(Selection, EnterActivatesAndCtrlSpaceToggles) {
  Fixture f({"a", "b"}, true);
  int ran = -1;
  f.c.activate = [&](int i) { ran = i; };
  EXPECT_FALSE(f.Key(kKeyEnter));  // no cursor yet
  f.c.click(1, 0);
  EXPECT_TRUE(f.Key(kKeyEnter));
  EXPECT_EQ(ran, 1);
  EXPECT_TRUE(f.Key(kKeySpace, kModCtrl));
  EXPECT_TRUE(f.Chosen().empty());
  f.rows.clear();
  EXPECT_FALSE(f.Key(kKeyDown));
}

TEST(Selection, ChosenWakesOnlyTheCellsThatFlip) {
  Fixture f({"a", "b", "c"}, false);
  f.c.selector = reactive::NewSelector(*f.c.sel);
  auto focus = reactive::NewSignal(false);
  std::vector<nodeID> cells;
  std::vector<int> writes(3);
  auto root = reactive::NewRoot();
  root.Run([&] {
    for (int i = 0; i < 3; i++) {
      const nodeID id = f.e.alloc(kBox);
      f.e.insert(f.e.root, id, 0);
      cells.push_back(id);
      const std::string k = f.rows[size_t(i)];
      bindChosen<std::string>(
          f.e, id, k,
          [&, i](const std::string& key) {
            writes[size_t(i)]++;
            return f.c.chosen(key);
          },
          focus, nullptr);
    }
  });
  writes = {0, 0, 0};
  f.c.click(1, 0);
  EXPECT_EQ(writes, (std::vector<int>{0, 1, 0}));
  EXPECT_TRUE(f.e.n(cells[1]).state & kChecked);
  EXPECT_TRUE(f.e.x(cells[1]).selected);
  f.c.click(2, 0);
  EXPECT_EQ(writes, (std::vector<int>{0, 2, 1}));
  EXPECT_FALSE(f.e.n(cells[1]).state & kChecked);
  root.Dispose();
}

}  // namespace
}  // namespace vesk::ui
