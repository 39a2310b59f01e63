/*
 * Counts how often effects rerun when they ask a Selector or a KeySet about single keys, to pin
 * down which of them a change wakes. A Set outside a batch brings effects up to date before it
 * returns, so the counts are compared right after the write. ObservedKeys gives the size of the
 * entry table, which shows whether entries leave with their readers.
 */
#include "framework/internal/reactive/selector.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "framework/internal/reactive/reactive.h"

namespace vesk::reactive {
namespace {

// Rows 0..n-1 each running an effect that asks Is(row); runs[row] counts runs.
struct Rows {
  // The effects keep `this` and increment runs from their first run on, so runs is sized before
  // the loop and a Rows must stay where it was built.
  Rows(const Selector<int>& sel, int n) : runs(static_cast<size_t>(n), 0) {
    for (int i = 0; i < n; ++i) {
      effects.push_back(NewEffect([this, sel, i] {
        sel.Is(i);
        ++runs[static_cast<size_t>(i)];
      }));
    }
  }
  ~Rows() {
    // Without this a later write of the key could run a closure whose Rows is gone.
    for (auto& e : effects) e.Dispose();
  }
  std::vector<int> runs;
  std::vector<Effect> effects;
};

TEST(Selector, MovingRerunsOnlyOldAndNewRows) {
  auto key = NewSignal(1);
  auto sel = NewSelector(key);
  Rows rows(sel, 5);
  // The pre-effect writes false to entry 1 and true to entry 3, so rows 1 and 3 go from one run to
  // two and the others stay at one.
  key.Set(3);
  EXPECT_EQ(rows.runs, (std::vector<int>{1, 2, 1, 2, 1}));
  key.Set(3);
  EXPECT_EQ(rows.runs, (std::vector<int>{1, 2, 1, 2, 1}));
  // Entry 3 turns false and wakes row 3; the write for 7 finds no entry and makes none.
  key.Set(7);  // Nobody observes 7.
  EXPECT_EQ(rows.runs, (std::vector<int>{1, 2, 1, 3, 1}));
}

TEST(Selector, UntrackedIsCreatesNoEntry) {
  auto key = NewSignal(std::string("a"));
  auto sel = NewSelector(key);
  EXPECT_TRUE(sel.Is("a"));
  EXPECT_FALSE(sel.Is("b"));
  EXPECT_EQ(sel.ObservedKeys(), 0u);
}

TEST(Selector, InsideBatchAnswersByPreviousKeyAndBackAndForthWritesNothing) {
  auto key = NewSignal(1);
  auto sel = NewSelector(key);
  Rows rows(sel, 3);
  Batch([&] {
    // The pre-effect waits for the batch to end, so Is still compares with 1. By then the source
    // is 1 again and no entry is written.
    key.Set(2);
    EXPECT_TRUE(sel.Is(1));
    key.Set(1);
  });
  EXPECT_EQ(rows.runs, (std::vector<int>{1, 1, 1}));
}

TEST(Selector, EntryLeavesWithItsLastReader) {
  auto key = NewSignal(0);
  auto sel = NewSelector(key);
  auto ask = NewSignal(true);
  auto e = NewEffect([&] {
    if (ask.Get()) sel.Is(4);
  });
  EXPECT_EQ(sel.ObservedKeys(), 1u);
  // The rerun skips Is(4), which drops the entry's only link and takes it out of the table.
  ask.Set(false);
  EXPECT_EQ(sel.ObservedKeys(), 0u);
  ask.Set(true);
  key.Set(4);
  EXPECT_EQ(sel.ObservedKeys(), 1u);
  e.Dispose();
  EXPECT_EQ(sel.ObservedKeys(), 0u);
}

// A computation that disposed its own owner and then asked: its read is recorded
// nowhere, so an entry made for it stayed in the table for good.
TEST(Selector, DisposedComputationLeavesNoEntry) {
  auto key = NewSignal(0);
  auto sel = NewSelector(key);
  auto set = NewKeySet<int>();
  // Makes 6 a member, so the Has case expects true from the key set itself, without an entry.
  set.Add(6);
  struct Case {
    const char* name;
    std::function<bool()> ask;
    std::function<size_t()> entries;
    bool want;
  };
  const Case kCases[] = {
      {"Is", [&] { return sel.Is(5); }, [&] { return sel.ObservedKeys(); }, false},
      {"Is current", [&] { return sel.Is(0); }, [&] { return sel.ObservedKeys(); }, true},
      {"Has", [&] { return set.Has(6); }, [&] { return set.ObservedKeys(); }, true},
  };
  for (const Case& c : kCases) {
    auto row = NewRoot();
    auto go = NewSignal(false);
    // Starts as the opposite of the expected answer, so an effect that never reaches ask fails the
    // check.
    bool answer = !c.want;
    row.Run([&] {
      NewEffect([&] {
        // The first run only subscribes to go; the Set below triggers the run that disposes.
        if (!go.Get()) return;
        row.Dispose();
        answer = c.ask();
      });
    });
    go.Set(true);
    EXPECT_EQ(answer, c.want) << c.name;
    EXPECT_EQ(c.entries(), 0u) << c.name;
  }
}

TEST(Selector, StopsWithItsOwner) {
  auto key = NewSignal(0);
  auto root = NewRoot();
  Selector<int> sel;
  // Run makes root the owner of the pre-effect. After Dispose nothing updates the current key, so
  // it stays 0 although the source moves to 2.
  root.Run([&] { sel = NewSelector(key); });
  root.Dispose();
  key.Set(2);
  EXPECT_TRUE(sel.Is(0));
}

TEST(Selector, FollowsAMemo) {
  auto s = NewSignal(3);
  auto m = NewMemo([&] { return s.Get() % 2; });
  auto sel = NewSelector(Reader<int>(m));
  int runs = 0;
  auto e = NewEffect([&] {
    sel.Is(0);
    ++runs;
  });
  // 5 % 2 is 1, as 3 % 2 was, so the memo does not change; 4 % 2 is 0, which turns entry 0 true.
  s.Set(5);
  EXPECT_EQ(runs, 1);
  s.Set(4);
  EXPECT_EQ(runs, 2);
  EXPECT_TRUE(sel.Is(0));
  e.Dispose();
}

TEST(KeySet, WritesAndAnnouncements) {
  auto set = NewKeySet<std::string>();
  int len_runs = 0, a_runs = 0, b_runs = 0;
  auto len = NewEffect([&] {
    set.Len();
    ++len_runs;
  });
  auto a = NewEffect([&] {
    set.Has("a");
    ++a_runs;
  });
  auto b = NewEffect([&] {
    set.Has("b");
    ++b_runs;
  });
  // The counts are running totals that include the first run of each effect at creation.
  struct Step {
    const char* name;
    std::function<bool()> op;
    bool result;
    int len, a, b;
  };
  // Replacing {c} with b and a writes two entries but notifies the whole-set signal once, so len
  // goes from 4 to 5. Duplicates collapse in the new set, so {"c", "c"} equals the members {c}.
  const Step kSteps[] = {
      {"add a", [&] { return set.Set("a", true); }, true, 2, 2, 1},
      {"add a again", [&] { return set.Set("a", true); }, false, 2, 2, 1},
      {"add c", [&] { return set.Set("c", true); }, true, 3, 2, 1},
      {"toggle a", [&] { set.Toggle("a"); return true; }, true, 4, 3, 1},
      {"replace same", [&] { set.Replace({"c", "c"}); return true; }, true, 4, 3, 1},
      {"replace b a", [&] { set.Replace({"b", "a", "b"}); return true; }, true, 5, 4, 2},
      {"replace reordered", [&] { set.Replace({"a", "b"}); return true; }, true, 5, 4, 2},
      {"clear", [&] { return set.Clear(); }, true, 6, 5, 3},
      {"clear empty", [&] { return set.Clear(); }, false, 6, 5, 3},
  };
  for (const auto& st : kSteps) {
    EXPECT_EQ(st.op(), st.result) << st.name;
    EXPECT_EQ(len_runs, st.len) << st.name;
    EXPECT_EQ(a_runs, st.a) << st.name;
    EXPECT_EQ(b_runs, st.b) << st.name;
  }
  EXPECT_EQ(set.PeekLen(), 0);
  len.Dispose();
  a.Dispose();
  b.Dispose();
  EXPECT_EQ(set.ObservedKeys(), 0u);
}

TEST(KeySet, ReadersSeeTheWholeWrite) {
  auto set = NewKeySet<int>();
  std::vector<std::pair<bool, int>> seen;
  auto e = NewEffect([&] { seen.emplace_back(set.Has(1), set.Len()); });
  // The effect reads both the entry of 1 and the whole-set version, yet the batch holds it until
  // the members are swapped. It reruns once and never sees true with a length of 0.
  set.Replace({1, 2, 3});
  EXPECT_EQ(seen, (std::vector<std::pair<bool, int>>{{false, 0}, {true, 3}}));
  EXPECT_FALSE(set.PeekHas(4));
  // Keys 2 and 3 are members without entries, since no computation asked about them.
  EXPECT_EQ(set.ObservedKeys(), 1u);
  e.Dispose();
}

}  // namespace
}  // namespace vesk::reactive
