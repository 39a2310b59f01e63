/*
 * Exercises owners end to end: what disposal runs and in which order, how clean-up failures
 * surface, and how failures and waits in effects are routed to boundary hooks. Each test creates
 * signals, effects or memos under a root, drives them through writes or disposal, and compares a
 * log or counter with the exact expected sequence. Writes made outside any run flush before Set
 * returns, so expectations can follow a Set directly. Several tests also read the runtime's shared
 * state, because a current owner or observer left behind would leak into whatever runs next.
 * Effects made with no current owner are disposed by hand.
 */
#include "framework/internal/reactive/owner.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "framework/internal/reactive/reactive.h"

namespace vesk::reactive {
namespace {

// Clean-ups and effects are registered alternately to show that they don't share one creation
// order. Although cleanup2 is registered before effect2 exists, it runs after both effects are
// gone.
TEST(Owner, DisposesOwnedNewestFirstThenCleanupsInReverse) {
  std::vector<std::string> log;
  auto root = NewRoot();
  root.Run([&] {
    OnCleanup([&] { log.push_back("cleanup1"); });
    NewEffect([&] { OnCleanup([&] { log.push_back("effect1"); }); });
    OnCleanup([&] { log.push_back("cleanup2"); });
    NewEffect([&] { OnCleanup([&] { log.push_back("effect2"); }); });
  });
  root.Dispose();
  EXPECT_EQ(log, (std::vector<std::string>{"effect2", "effect1", "cleanup2", "cleanup1"}));
  log.clear();
  // The second Dispose must find nothing left, so the cleared log stays empty.
  root.Dispose();
  EXPECT_TRUE(log.empty());
  EXPECT_TRUE(root.Disposed());
}

// A clean-up of something the owner holds disposes the owner again (content that
// closes its own layer on the way out): the pass under way keeps its order.
TEST(Owner, DisposeFromInsideItsOwnDisposalKeepsTheOrder) {
  std::vector<std::string> log;
  auto root = NewRoot();
  root.Run([&] {
    OnCleanup([&] { log.push_back("cleanup"); });
    NewEffect([&] { OnCleanup([&] { log.push_back("effect1"); }); });
    // The root is captured by value, so the clean-up holds its own handle on the owner it
    // disposes.
    NewEffect([&, root] {
      OnCleanup([&, root] {
        log.push_back("effect2");
        // This nested call arrives while effect1 and the owner's own clean-up are still pending.
        // If it ran the clean-ups itself, "cleanup" would be logged before "effect1".
        root.Dispose();
      });
    });
  });
  root.Dispose();
  EXPECT_EQ(log, (std::vector<std::string>{"effect2", "effect1", "cleanup"}));
  EXPECT_TRUE(root.Disposed());
  EXPECT_FALSE(root.get()->disposing);
}

// The messages are numbered by when they are raised, not by registration. Clean-ups run newest
// first, so c throws "first" before b throws "second"; a still runs, and only "first" reaches the
// caller of Dispose.
TEST(Owner, CleanupFailureDoesNotStopTheRestFirstSurfaces) {
  std::vector<std::string> log;
  auto root = NewRoot();
  root.Run([&] {
    OnCleanup([&] { log.push_back("a"); });
    OnCleanup([&] {
      log.push_back("b");
      throw std::runtime_error("second");
    });
    OnCleanup([&] {
      log.push_back("c");
      throw std::runtime_error("first");
    });
    NewEffect([&] { OnCleanup([&] { log.push_back("effect"); }); });
  });
  try {
    root.Dispose();
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "first");
  }
  EXPECT_EQ(log, (std::vector<std::string>{"effect", "c", "b", "a"}));
  EXPECT_TRUE(root.Disposed());
  // Leaving through an exception must still restore the runtime's current observer, owner and
  // untracking flag.
  EXPECT_EQ(internal::rt.observer, nullptr);
  EXPECT_EQ(internal::rt.owner, nullptr);
  EXPECT_FALSE(internal::rt.untracking);
}

// Both computations would increment runs if they ever executed, so a zero count proves that
// neither construction nor a later read started them.
TEST(Owner, AdoptionIntoDisposedOwnerIsInert) {
  auto root = NewRoot();
  root.Dispose();
  int runs = 0;
  Effect e;
  Memo<int> m;
  root.Run([&] {
    e = NewEffect([&] { ++runs; });
    m = NewMemo([&] {
      ++runs;
      return 5;
    });
  });
  EXPECT_EQ(runs, 0);
  EXPECT_TRUE(e.Disposed());
  EXPECT_FALSE(e.Static());
  // Reading the inert memo yields int's zero value, not the 5 its function would return, and the
  // count checked next shows that the read didn't run it.
  EXPECT_EQ(m.Get(), 0);
  EXPECT_EQ(runs, 0);
}

TEST(OnCleanup, WithoutOwnerDroppedInsideEffectRunsBeforeNextRun) {
  int dropped = 0;
  OnCleanup([&] { ++dropped; });
  EXPECT_EQ(dropped, 0);

  auto s = NewSignal(0);
  std::vector<std::string> log;
  auto e = NewEffect([&] {
    int v = s.Get();
    log.push_back("run" + std::to_string(v));
    // The value is captured by copy, so each clean-up reports the run that registered it. Set(1)
    // therefore logs clean0b and clean0a before run1, and Dispose logs the pair of the last run.
    OnCleanup([&log, v] { log.push_back("clean" + std::to_string(v) + "a"); });
    OnCleanup([&log, v] { log.push_back("clean" + std::to_string(v) + "b"); });
  });
  s.Set(1);
  e.Dispose();
  EXPECT_EQ(log, (std::vector<std::string>{"run0", "clean0b", "clean0a", "run1", "clean1b",
                                           "clean1a"}));
}

// A root made inside another owner takes it as its enclosing owner, which sets depth and Root(),
// but isn't adopted by it. Disposing the outer root thus leaves the inner one alive until its
// creator disposes it.
TEST(Owner, RootMadeInsideIsNotDisposedWithIt) {
  auto outer = NewRoot();
  Owner inner;
  bool cleaned = false;
  outer.Run([&] {
    inner = NewRoot();
    inner.Run([&] { OnCleanup([&] { cleaned = true; }); });
  });
  EXPECT_EQ(inner.Depth(), outer.Depth() + 1);
  EXPECT_EQ(inner.Root(), outer);
  outer.Dispose();
  EXPECT_FALSE(cleaned);
  EXPECT_FALSE(inner.Disposed());
  inner.Dispose();
  EXPECT_TRUE(cleaned);
}

// Self-disposed entries are compacted only when there are enough of them and
// they make up more than half of the list.
TEST(Owner, CompactionThreshold) {
  struct Case {
    int entries;
    int disposed;
    size_t want_after;  // size of owned after one more adoption
  };
  // With 30 entries and 18 disposed, 18 exceeds half, so 12 survivors plus the new effect give 13.
  // With 40 and 17, the disposed ones are under half and stay, giving 41. With 10 and 10 all are
  // disposed but they are too few to compact, giving 11.
  constexpr Case kCases[] = {
      {30, 18, 13},
      {40, 17, 41},
      {10, 10, 11},
  };
  for (const auto& c : kCases) {
    auto root = NewRoot();
    std::vector<Effect> effects;
    root.Run([&] {
      for (int i = 0; i < c.entries; ++i) effects.push_back(NewEffect([] {}));
    });
    for (int i = 0; i < c.disposed; ++i) effects[static_cast<size_t>(i)].Dispose();
    // Disposing an effect through its own handle leaves its entry in the list; the size is
    // therefore measured after this further adoption, where compaction shows.
    root.Run([&] { NewEffect([] {}); });
    EXPECT_EQ(root.get()->owned.size(), c.want_after) << c.entries << "/" << c.disposed;
    root.Dispose();
  }
}

// The expectations sit inside the effect, so the run count is checked afterwards to prove that
// they executed. Tracking() must stay true in Within, unlike in Run, which clears the observer.
TEST(Owner, WithinChangesOnlyTheOwner) {
  auto root = NewRoot();
  auto s = NewSignal(0);
  int runs = 0;
  auto e = NewEffect([&] {
    s.Get();
    ++runs;
    root.Within([&] {
      EXPECT_TRUE(Tracking());
      EXPECT_EQ(CurrentOwner(), root);
    });
  });
  EXPECT_EQ(runs, 1);
  e.Dispose();
  root.Dispose();
}

TEST(Owner, RunRestoresOnException) {
  auto root = NewRoot();
  EXPECT_THROW(root.Run([] { throw std::runtime_error("x"); }), std::runtime_error);
  EXPECT_EQ(internal::rt.owner, nullptr);
  EXPECT_FALSE(internal::rt.inBody);
  root.Dispose();
}

// Boundaries: failure routing.
TEST(Boundary, FailAndRecover) {
  std::vector<std::string> log;
  auto root = NewRoot();
  root.SetBoundary({
      .Fail =
          [&](Node, std::exception_ptr err) {
            // An exception_ptr can't be inspected directly; rethrowing it is the way to get at the
            // message.
            try {
              std::rethrow_exception(err);
            } catch (const std::exception& e) {
              log.push_back(std::string("fail ") + e.what());
            }
          },
      .Recover = [&](Node) { log.push_back("recover"); },
      .Wait = nullptr,
      .Ready = nullptr,
  });
  auto s = NewSignal(0);
  Effect e;
  root.Run([&] {
    e = NewEffect([&] {
      if (s.Get() == 1) throw std::runtime_error("bad");
    });
  });
  s.Set(1);  // Taken by the boundary: nothing reaches the writer.
  EXPECT_EQ(log, (std::vector<std::string>{"fail bad"}));
  EXPECT_TRUE(e.raw()->status & internal::kFailed);
  s.Set(2);
  EXPECT_EQ(log, (std::vector<std::string>{"fail bad", "recover"}));
  // A completed run clears the whole group of wait and failure bits, not just the failed one.
  EXPECT_EQ(e.raw()->status & internal::kWaitStates, 0);
  root.Dispose();
}

// A failure no boundary takes reaches the writer; an AsyncError reaches it
// unwrapped.
TEST(Boundary, UnhandledFailuresReachTheWriter) {
  auto s = NewSignal(0);
  auto e = NewEffect([&] {
    // The signal is read before either throw, so the failing run still depends on it and the
    // second Set runs the effect again.
    int v = s.Get();
    if (v == 1) throw std::runtime_error("plain");
    if (v == 2) throw AsyncError(std::make_exception_ptr(std::runtime_error("inner")));
  });
  try {
    s.Set(1);
    FAIL();
  } catch (const std::runtime_error& err) {
    EXPECT_STREQ(err.what(), "plain");
  }
  try {
    s.Set(2);
    FAIL();
  } catch (const AsyncError&) {
    // AsyncError derives from std::exception, not std::runtime_error, so it needs its own handler
    // to tell a wrapper that got through from the unwrapped error expected below.
    FAIL() << "wrapper escaped";
  } catch (const std::runtime_error& err) {
    EXPECT_STREQ(err.what(), "inner");
  }
  e.Dispose();
}

// Boundaries: wait routing. A run that reads a pending memo is held and blocked,
// and the nearest Wait hears of it once; a later completed run reports Ready.
TEST(Boundary, WaitAndReady) {
  std::vector<std::string> log;
  auto root = NewRoot();
  root.SetBoundary({.Fail = nullptr,
                    .Recover = nullptr,
                    .Wait = [&](Node) { log.push_back("wait"); },
                    .Ready = [&](Node) { log.push_back("ready"); }});
  auto s = NewSignal(0);
  Effect e;
  root.Run([&] {
    auto m = NewMemo([&] {
      // Get makes the memo depend on the signal even when it then throws, so Set(2) can run it
      // again. Peek afterwards returns the value without tracking.
      if (s.Get() == 1) throw internal::notReady{};
      return s.Peek();
    });
    e = NewEffect([m] { m.Get(); });
  });
  s.Set(1);
  EXPECT_EQ(log, (std::vector<std::string>{"wait"}));
  EXPECT_TRUE(e.raw()->status & internal::kHeld);
  EXPECT_TRUE(e.raw()->status & internal::kBlocked);
  s.Set(2);
  EXPECT_EQ(log, (std::vector<std::string>{"wait", "ready"}));
  EXPECT_EQ(e.raw()->status & internal::kWaitStates, 0);
  root.Dispose();
}

// A Wait boundary below the Fail boundary blocks a failed node; a dying boundary
// is not called.
TEST(Boundary, FailBelowWaitBlocksAndDisposedBoundaryIsSilent) {
  std::vector<std::string> log;
  auto outer = NewRoot();
  outer.SetBoundary({.Fail = [&](Node, std::exception_ptr) { log.push_back("fail"); },
                     .Recover = nullptr,
                     .Wait = nullptr,
                     .Ready = nullptr});
  Owner inner;
  outer.Run([&] { inner = NewRoot(); });
  inner.SetBoundary({.Fail = nullptr,
                     .Recover = nullptr,
                     .Wait = [&](Node) { log.push_back("wait"); },
                     .Ready = nullptr});
  auto s = NewSignal(0);
  Effect e;
  inner.Run([&] {
    e = NewEffect([&] {
      if (s.Get() > 0) throw std::runtime_error("x");
    });
  });
  s.Set(1);
  EXPECT_EQ(log, (std::vector<std::string>{"wait", "fail"}));
  EXPECT_TRUE(e.raw()->status & internal::kBlocked);
  // The outer root goes first, while the inner one and its failed effect still live. Clearing the
  // log afterwards means that an entry could only come from disposing the inner root.
  outer.Dispose();
  log.clear();
  inner.Dispose();
  EXPECT_TRUE(log.empty());
}

TEST(Owner, ReleasedWithoutDisposeRunsCleanups) {
  bool cleaned = false;
  {
    // This handle is the sole reference to the root, so the end of the block releases it and
    // triggers the disposal.
    auto root = NewRoot();
    root.Run([&] {
      NewEffect([&] { OnCleanup([&] { cleaned = true; }); });
    });
  }
  EXPECT_TRUE(cleaned);
}

// An owner released while an exception unwinds runs its clean-ups but leaves the
// effects they wake queued: no flush runs inside that destructor.
TEST(Owner, ReleasedDuringUnwindDefersTheFlush) {
  // The signal and the watching effect are declared outside the try block, so both outlive the
  // root and the clean-up can still write to the signal during unwinding.
  auto s = NewSignal(0);
  int seen = 0;
  auto e = NewEffect([&] { seen = s.Get(); });
  bool cleaned = false;
  try {
    auto root = NewRoot();
    root.Run([&] {
      OnCleanup([&] {
        cleaned = true;
        s.Set(1);
      });
    });
    throw std::runtime_error("unwind");
  } catch (const std::runtime_error&) {
  }
  EXPECT_TRUE(cleaned);
  EXPECT_EQ(seen, 0);
  // The write left the effect queued; this explicit flush runs it, and seen goes from 0 to 1.
  Flush();
  EXPECT_EQ(seen, 1);
  e.Dispose();
}

}  // namespace
}  // namespace vesk::reactive
