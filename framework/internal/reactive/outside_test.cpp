/*
 * Checks which computations a bump runs again, which view bodies are reported, and when a root
 * leaves the tracker's list. The counter, the tracker and the reports are shared by all the tests
 * here, so the fixture clears the reports before each one, and the test of the root list compares
 * sizes before and after.
 */
#include "framework/internal/reactive/outside.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "framework/internal/reactive/reactive.h"

namespace vesk::reactive {
namespace {

// A stand-in for the locale read counter of the text lookups.
std::atomic<uint64_t> locale_reads{0};
// Returns the count including this read, so a read inside a body gets a stamp above the body's
// start, as BindOutside requires.
uint64_t ReadLocale() { return locale_reads.fetch_add(1) + 1; }

std::vector<Owner>& reported() {
  static std::vector<Owner> list;
  return list;
}

// The tracker stays installed once made, as in the program.
std::function<void()>& bump() {
  static std::function<void()> fn =
      Outside(&locale_reads, [](Owner o) { reported().push_back(o); });
  return fn;
}

class OutsideTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Called for its side effect: the first call installs the tracker.
    bump();
    reported().clear();
  }
};

TEST_F(OutsideTest, EffectThatReadsRunsAgainAfterBumpUntrackedReadDoesNot) {
  auto root = NewRoot();
  int reader_runs = 0, untracked_runs = 0;
  root.Run([&] {
    NewEffect([&] {
      ++reader_runs;
      ReadLocale();
    });
    NewEffect([&] {
      ++untracked_runs;
      Untrack([] { ReadLocale(); });
    });
  });
  bump()();
  EXPECT_EQ(reader_runs, 2);
  EXPECT_EQ(untracked_runs, 1);
  root.Dispose();
}

// The memo's run ends by taking its read out of the effect's count, so only the memo subscribes to
// the root's counter signal.
TEST_F(OutsideTest, MemoTakesTheReadFromTheEffect) {
  auto root = NewRoot();
  int effect_runs = 0, memo_runs = 0;
  Effect e;
  root.Run([&] {
    auto m = NewMemo([&] {
      ++memo_runs;
      ReadLocale();
      return 1;
    });
    e = NewEffect([&, m] {
      ++effect_runs;
      m.Get();
    });
  });
  // The effect's only dependency is the memo.
  ASSERT_NE(e.raw()->deps, nullptr);
  EXPECT_EQ(e.raw()->deps->nextDep, nullptr);
  bump()();
  EXPECT_EQ(memo_runs, 2);
  EXPECT_EQ(effect_runs, 1);  // The memo's value did not change.
  root.Dispose();
}

TEST_F(OutsideTest, UnownedComputationSubscribesToGlobal) {
  int runs = 0;
  // With no root to carry a counter signal, the effect depends on the tracker's global one.
  auto e = NewEffect([&] {
    ++runs;
    ReadLocale();
  });
  EXPECT_EQ(e.raw()->deps->src, internal::tracker->global.raw());
  bump()();
  EXPECT_EQ(runs, 2);
  e.Dispose();
}

TEST_F(OutsideTest, BodyReportedUnlessEveryReadIsBound) {
  struct Case {
    const char* name;
    int reads;
    int bound;
    bool reported;
  };
  constexpr Case kCases[] = {
      {"two reads one bound", 2, 1, true},
      {"two reads both bound", 2, 2, false},
      {"no reads", 0, 0, false},
      {"one unbound", 1, 0, true},
  };
  for (const auto& c : kCases) {
    reported().clear();
    auto root = NewRoot();
    // Run brackets the body itself. It is reported when claims fall short of reads, as 1 of 2 does
    // and 0 of 0 does not.
    root.Run([&] {
      std::vector<uint64_t> stamps;
      for (int i = 0; i < c.reads; ++i) stamps.push_back(ReadLocale());
      for (int i = 0; i < c.bound; ++i) EXPECT_TRUE(BindOutside(stamps[static_cast<size_t>(i)]));
    });
    EXPECT_EQ(reported().size(), c.reported ? 1u : 0u) << c.name;
    if (c.reported && !reported().empty()) {
      EXPECT_EQ(reported()[0], root) << c.name;
    }
    root.Dispose();
  }
}

TEST_F(OutsideTest, EnterExitBodyAndInBody) {
  EXPECT_FALSE(InBody());
  auto root = NewRoot();
  // Within sets the owner but opens no bracket, so the one from EnterBody counts the read.
  root.Within([&] {
    BodyMark mark = EnterBody();
    EXPECT_TRUE(InBody());
    ReadLocale();
    ExitBody(mark);
  });
  EXPECT_FALSE(InBody());
  ASSERT_EQ(reported().size(), 1u);
  EXPECT_EQ(reported()[0], root);
  // A stale stamp is not claimed.
  root.Run([&] { EXPECT_FALSE(BindOutside(0)); });
  root.Dispose();
}

TEST_F(OutsideTest, GoneRootIsDroppedFromTheList) {
  size_t before;
  {
    auto root = NewRoot();
    root.Run([&] { NewEffect([] { ReadLocale(); }); });
    before = internal::tracker->roots.size();
    // Disposal alone keeps the counter signal, which goes with the record when |root| leaves the
    // block. Adding this root pruned older dead entries, so the bump drops exactly one.
    root.Dispose();
  }
  bump()();
  EXPECT_EQ(internal::tracker->roots.size(), before - 1);
}

TEST_F(OutsideTest, ReadsInsideAnInnerRunAreNotSeenByTheOuter) {
  auto root = NewRoot();
  int outer_runs = 0;
  root.Run([&] {
    NewEffect([&] {
      ++outer_runs;
      auto m = NewMemo([] {
        ReadLocale();
        return 0;
      });
      m.Get();
    });
  });
  bump()();
  // The inner memo re-runs, the outer effect does not.
  EXPECT_EQ(outer_runs, 1);
  root.Dispose();
}

// A body that reads the source unbound, then disposes and lets go of the owner
// it runs under: it is still reported, with that owner.
TEST_F(OutsideTest, BodyThatReleasesItsOwnerIsReported) {
  // On the heap so that the body can destroy the handle Run was called on; Run's own reference
  // keeps the record alive for the report.
  auto holder = std::make_unique<Owner>(NewRoot());
  holder->Run([&] {
    ReadLocale();
    holder->Dispose();
    holder.reset();
  });
  EXPECT_EQ(holder, nullptr);
  ASSERT_EQ(reported().size(), 1u);
  EXPECT_TRUE(reported()[0].Disposed());
  reported().clear();
}

}  // namespace
}  // namespace vesk::reactive
