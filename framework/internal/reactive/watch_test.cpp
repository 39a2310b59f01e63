/*
 * Exercises watches, which pair a compute callback that reads signals with an apply callback that
 * receives the new and the previously applied value. Most tests create signals and a watch, whose
 * first compute and apply run during creation, then write a signal and check a counter or log
 * captured by reference. Those captured locals must outlive the watch, so tests dispose handles,
 * or the root that owns them, before returning.
 */
#include "framework/internal/reactive/watch.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "framework/internal/reactive/reactive.h"

namespace vesk::reactive {
namespace {

TEST(Watch, FirstApplySeesTheDefaultAsOld) {
  auto i = NewSignal(4);
  auto t = NewSignal(std::string("x"));
  auto l = NewSignalFunc(std::vector<int>{1}, nullptr);
  // An arbitrary non-null address that is only compared, never dereferenced.
  int* some = reinterpret_cast<int*>(0x10);
  auto p = NewSignal(some);
  // Each old_* variable starts at something other than its type's default, so the expectations
  // below hold only if apply really ran and passed the default.
  int old_i = -1;
  std::string old_t = "unset";
  std::vector<int> old_l = {9};
  int* old_p = some;
  auto w1 = NewWatch([&] { return i.Get(); }, [&](int, int old) { old_i = old; });
  auto w2 = NewWatch([&] { return t.Get(); },
                     [&](const std::string&, const std::string& old) { old_t = old; });
  auto w3 = NewWatch([&] { return l.Get(); },
                     [&](const std::vector<int>&, const std::vector<int>& old) { old_l = old; },
                     nullptr);
  auto w4 = NewWatch([&] { return p.Get(); }, [&](int*, int* old) { old_p = old; });
  EXPECT_EQ(old_i, 0);
  EXPECT_EQ(old_t, "");
  EXPECT_TRUE(old_l.empty());
  EXPECT_EQ(old_p, nullptr);
  i.Set(5);
  EXPECT_EQ(old_i, 4);
  for (auto* w : {&w1, &w2, &w3, &w4}) w->Dispose();
}

TEST(Watch, ChangeAndChangeBackInOneBatchDoesNotApply) {
  auto s = NewSignal(1);
  int applies = 0;
  int computes = 0;
  auto w = NewWatch(
      [&] {
        ++computes;
        return s.Get();
      },
      [&](int, int) { ++applies; });
  Batch([&] {
    s.Set(2);
    s.Set(1);
  });
  // One compute at creation and one for the whole batch. The second yields 1 again, equal to the
  // value last applied, so apply stays at its first call.
  EXPECT_EQ(computes, 2);
  EXPECT_EQ(applies, 1);
  w.Dispose();
}

TEST(Watch, WithoutEqualityEveryRunApplies) {
  auto s = NewSignal(1);
  int applies = 0;
  // Compute returns true for 1, 2 and 3. With nullptr in place of an equality, the unchanged
  // result still reaches apply, giving one call at creation and one per Set.
  auto w = NewWatch([&] { return s.Get() > 0; }, [&](bool, bool) { ++applies; }, nullptr);
  s.Set(2);
  s.Set(3);
  EXPECT_EQ(applies, 3);
  w.Dispose();
}

TEST(Watch, AfterFailedApplyTheSameValueAppliesAgain) {
  auto s = NewSignal(1);
  std::vector<std::pair<int, int>> applied;
  bool fail = false;
  auto w = NewWatch([&] { return s.Get(); },
                    [&](int v, int old) {
                      applied.emplace_back(v, old);
                      if (fail) throw std::runtime_error("apply");
                    });
  fail = true;
  EXPECT_THROW(s.Set(2), std::runtime_error);
  fail = false;
  s.Set(1);  // Equal to last applied, but the last apply failed.
  // The attempt with 2 is logged before it throws, but 2 does not become the old value: the next
  // apply still gets 1 as old, hence {1, 1}.
  EXPECT_EQ(applied, (std::vector<std::pair<int, int>>{{1, 0}, {2, 1}, {1, 1}}));
  w.Dispose();
}

TEST(Watch, ApplyWritesOnlyQueue) {
  auto s = NewSignal(0);
  auto out = NewSignal(0);
  std::vector<std::string> log;
  auto reader = NewEffect([&] { log.push_back("reader " + std::to_string(out.Get())); });
  auto w = NewWatch([&] { return s.Get(); },
                    [&](int v, int) {
                      out.Set(v);
                      log.push_back("applied");
                    });
  // Drops the entries from the creation runs, leaving only what Set(3) causes.
  log.clear();
  s.Set(3);
  // The write to out inside apply does not run reader on the spot; "applied" is logged first.
  EXPECT_EQ(log, (std::vector<std::string>{"applied", "reader 3"}));
  w.Dispose();
  reader.Dispose();
}

TEST(Watch, StaticWhenComputeReadsNothing) {
  int applies = 0;
  auto w = NewWatch([] { return 1; }, [&](int, int) { ++applies; });
  EXPECT_TRUE(w.Static());
  EXPECT_EQ(applies, 1);
  w.Dispose();
}

TEST(Watch, InnerCreationsDisposedBeforeNextApplyAndRunAfterOuter) {
  auto s = NewSignal(0);
  auto t = NewSignal(0);
  std::vector<std::string> log;
  auto w = NewWatch([&] { return s.Get(); },
                    [&](int v, int) {
                      log.push_back("apply" + std::to_string(v));
                      // v is captured by value because the effect and its clean-up run after this
                      // apply call has returned.
                      NewEffect([&log, &t, v] {
                        log.push_back("inner" + std::to_string(v) + "/" + std::to_string(t.Get()));
                        OnCleanup([&log, v] { log.push_back("gone" + std::to_string(v)); });
                      });
                    });
  log.clear();
  Batch([&] {
    t.Set(1);
    s.Set(1);
  });
  // The outer watch runs first; its next apply disposes the old inner effect.
  EXPECT_EQ(log, (std::vector<std::string>{"gone0", "apply1", "inner1/1"}));
  log.clear();
  w.Dispose();
  EXPECT_EQ(log, (std::vector<std::string>{"gone1"}));
}

// The first run happens outside any flush: a clean-up that wrote a source between
// compute and apply flushed at once, ran the watch again inside its own run, and
// the outer apply then put back the older value for good.
TEST(Watch, CleanupWriteBeforeApplyRunsAfterIt) {
  auto s = NewSignal(0);
  std::vector<std::pair<int, int>> applied;
  auto root = NewRoot();
  root.Run([&] {
    NewWatch(
        [&] {
          int v = s.Get();
          OnCleanup([&] { s.Set(5); });
          return v;
        },
        [&](int now, int old) { applied.emplace_back(now, old); });
  });
  // The clean-up sets s to 5 before the first apply, which still receives 0; the rerun then
  // applies 5 with old 0. Its own clean-up writes 5 again, which changes nothing, so the runs end.
  EXPECT_EQ(applied, (std::vector<std::pair<int, int>>{{0, 0}, {5, 0}}));
  root.Dispose();
}

TEST(Watch, UnderDisposedOwnerNeverRuns) {
  auto root = NewRoot();
  root.Dispose();
  int calls = 0;
  root.Run([&] {
    NewWatch(
        [&] {
          ++calls;
          return 1;
        },
        [&](int, int) { ++calls; });
  });
  // Both callbacks bump the same counter, so zero shows that neither ran.
  EXPECT_EQ(calls, 0);
}

TEST(Watch, DisposedInsideComputeDoesNotApply) {
  auto s = NewSignal(0);
  // Declared ahead of NewWatch so compute can capture the handle. The first run sees v == 0 and
  // leaves it alone, as it is assigned only once NewWatch returns.
  Watch w;
  int applies = 0;
  w = NewWatch(
      [&] {
        int v = s.Get();
        if (v == 1) w.Dispose();
        return v;
      },
      [&](int, int) { ++applies; });
  s.Set(1);
  // The second compute returns 1, which differs from the applied 0, yet only the creation's apply
  // is counted.
  EXPECT_EQ(applies, 1);
}

}  // namespace
}  // namespace vesk::reactive
