#include "framework/internal/reactive/memo.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

#include "framework/internal/reactive/reactive.h"

namespace vesk::reactive {
namespace {

TEST(Memo, LazyAndCachedWithinAnEpoch) {
  auto s = NewSignal(1);
  auto other = NewSignal(0);
  int runs = 0;
  auto m = NewMemo([&] {
    ++runs;
    return s.Get() * 2;
  });
  EXPECT_EQ(runs, 0);
  EXPECT_EQ(m.Get(), 2);
  EXPECT_EQ(m.Get(), 2);
  EXPECT_EQ(runs, 1);
  other.Set(1);  // Unrelated: the next read only checks versions.
  EXPECT_EQ(m.Get(), 2);
  EXPECT_EQ(runs, 1);
  s.Set(2);  // No subscribers: not recomputed by the write.
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(m.Peek(), 4);
  EXPECT_EQ(runs, 2);
}

TEST(Memo, FirstRunIsAChangeEvenForTheZeroValue) {
  auto m = NewMemo([] { return 0; });
  EXPECT_EQ(m.Get(), 0);
  EXPECT_EQ(m.raw()->version, 1u);
}

TEST(Memo, EqualResultKeepsVersionAndReadersStill) {
  auto s = NewSignal(1);
  auto parity = NewMemo([&] { return s.Get() % 2; });
  int runs = 0;
  auto e = NewEffect([&] {
    parity.Get();
    ++runs;
  });
  uint64_t version = parity.raw()->version;
  s.Set(3);
  EXPECT_EQ(parity.raw()->version, version);
  EXPECT_EQ(runs, 1);
  s.Set(4);
  EXPECT_EQ(runs, 2);
  e.Dispose();
}

TEST(Memo, ReadsItselfRaises) {
  Memo<int> m;
  m = NewMemo([&] { return m.Get() + 1; });
  try {
    m.Get();
    FAIL();
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "reactive: a memo reads itself");
  }
  // Through another memo as well.
  Memo<int> a, b;
  a = NewMemo([&] { return b.Get(); });
  b = NewMemo([&] { return a.Get(); });
  EXPECT_THROW(a.Get(), std::logic_error);
  EXPECT_EQ(internal::rt.computing, 0);
  EXPECT_EQ(internal::rt.observer, nullptr);
}

TEST(Memo, FailureReachesReaderAndReaderRunsAgainLater) {
  auto s = NewSignal(0);
  auto m = NewMemo([&] {
    if (s.Get() == 1) throw std::runtime_error("bad");
    return s.Peek();
  });
  int seen = -1;
  auto e = NewEffect([&] { seen = m.Get(); });
  EXPECT_THROW(s.Set(1), std::runtime_error);
  s.Set(2);
  EXPECT_EQ(seen, 2);
  e.Dispose();
}

// A reader whose read of a memo raised runs again once the memo computes, also when
// the memo comes back with the value it had before it failed: the failed run of the
// reader dropped what it would have read after the memo, so only the memo can wake
// it, and an equal result woke nobody. The failure may also come from a memo that
// the one read depends on, found while checking it.
TEST(Memo, ReaderOfAFailedMemoRunsAgainWhenItReturnsItsOldValue) {
  struct Case {
    const char* name;
    // Read m through a memo of it.
    bool through;
    // Makes an observer that reads m, then t, and stores m * 100 + t in |seen|.
    std::function<void(Memo<int> m, Signal<int> t, int& seen)> make;
  };
  const Case kCases[] = {
      {"effect", false,
       [](Memo<int> m, Signal<int> t, int& seen) {
         NewEffect([m, t, &seen] { seen = m.Get() * 100 + t.Get(); });
       }},
      {"binding", false,
       [](Memo<int> m, Signal<int> t, int& seen) {
         Bind([m, t] { return m.Get() * 100 + t.Get(); }, [&seen](int v) { seen = v; });
       }},
      {"watch", false,
       [](Memo<int> m, Signal<int> t, int& seen) {
         NewWatch([m, t] { return m.Get() * 100 + t.Get(); }, [&seen](int v, int) { seen = v; });
       }},
      {"effect through a memo", true,
       [](Memo<int> m, Signal<int> t, int& seen) {
         NewEffect([m, t, &seen] { seen = m.Get() * 100 + t.Get(); });
       }},
  };
  for (const Case& c : kCases) {
    auto s = NewSignal(0);
    auto t = NewSignal(0);
    auto failing = NewMemo([s] {
      if (s.Get() == 1) throw std::runtime_error("bad");
      return 5;
    });
    Memo<int> m = failing;
    if (c.through) m = NewMemo([failing] { return failing.Get(); });
    int seen = -1;
    auto root = NewRoot();
    root.Run([&] { c.make(m, t, seen); });
    EXPECT_EQ(seen, 500) << c.name;
    EXPECT_THROW(s.Set(1), std::runtime_error) << c.name;
    // The reader runs and its read of m raises; its read of t is lost.
    EXPECT_THROW(t.Set(1), std::runtime_error) << c.name;
    s.Set(0);
    EXPECT_EQ(seen, 501) << c.name;
    root.Dispose();
  }
}

// The same when what raised is a clean-up of the memo's last run, which its next
// run calls first: the reader runs ahead of the memo (it sits in a lower bucket) and
// meets the failure when it pulls the memo.
TEST(Memo, ReaderOfAMemoWhoseCleanUpRaisedRunsAgain) {
  auto s = NewSignal(0);
  auto t = NewSignal(0);
  bool armed = false;
  auto root = NewRoot();
  Owner deep;
  root.Run([&] { deep = NewRoot(); });
  Memo<int> m;
  deep.Run([&] {
    m = NewMemo([&] {
      OnCleanup([&] {
        if (armed) throw std::runtime_error("bad");
      });
      s.Get();
      return 5;
    });
  });
  int seen = -1;
  root.Run([&] { NewEffect([&] { seen = m.Get() * 100 + t.Get(); }); });
  EXPECT_EQ(seen, 500);
  EXPECT_THROW(Batch([&] {
                 armed = true;
                 s.Set(1);
                 t.Set(1);
               }),
               std::runtime_error);
  armed = false;
  s.Set(2);
  EXPECT_EQ(seen, 501);
  root.Dispose();
  deep.Dispose();
}

// A run that writes and then raises, outside any other run: the observers it woke
// were left queued until some unrelated write.
TEST(Memo, RunThatRaisesStillRunsWhatItWoke) {
  auto x = NewSignal(0);
  auto out = NewSignal(0);
  int seen = -1;
  auto e = NewEffect([&] { seen = out.Get(); });
  auto m = NewMemo([&] {
    int v = x.Get();
    out.Set(v + 10);
    if (v == 1) throw std::runtime_error("bad");
    return v;
  });
  EXPECT_EQ(m.Peek(), 0);
  EXPECT_EQ(seen, 10);
  x.Set(1);
  EXPECT_THROW(m.Peek(), std::runtime_error);
  EXPECT_EQ(seen, 11);
  EXPECT_EQ(internal::rt.queueLen, 0);
  e.Dispose();
}

// An observer that raised leaves the rest of the flush queued. A read from outside
// then finds a source of the memo stale, and recomputing it flushes that rest,
// which here runs the memo itself with other dependencies.
TEST(Memo, CheckSurvivesTheFlushThatRefreshingASourceStarts) {
  // With a reader the flush runs the memo; without one it only marks it dirty, and
  // the check must not then call the memo current with its old value.
  for (bool with_reader : {true, false}) {
    SCOPED_TRACE(with_reader ? "with a reader" : "without a reader");
    auto x = NewSignal(0);
    auto wide = NewSignal(true);
    auto thrower = NewEffect([&] {
      if (x.Get() == 1) throw std::runtime_error("thrower");
    });
    auto narrower = NewEffect([&] { wide.Set(x.Get() == 0); });
    auto zero = NewMemo([&] { return x.Get() * 0; });
    auto m = NewMemo([&] { return wide.Get() ? zero.Get() + 1 : -1; });
    int seen = 0;
    Effect e;
    if (with_reader) e = NewEffect([&] { seen = m.Get(); });
    EXPECT_EQ(m.Peek(), 1);
    EXPECT_THROW(x.Set(1), std::runtime_error);
    ASSERT_GT(internal::rt.queueLen, 0);
    EXPECT_EQ(m.Peek(), -1);
    if (with_reader) {
      EXPECT_EQ(seen, -1);
    }
    EXPECT_EQ(internal::rt.queueLen, 0);
    EXPECT_FALSE(m.raw()->flags & internal::kDirty);
    for (Effect* f : {&thrower, &narrower, &e}) f->Dispose();
  }
}

TEST(Memo, ReadinessTransitions) {
  auto s = NewSignal(0);
  auto err1 = std::make_exception_ptr(AsyncError(std::make_exception_ptr(std::runtime_error("e1"))));
  auto err2 = std::make_exception_ptr(AsyncError(std::make_exception_ptr(std::runtime_error("e2"))));
  // Mode: 0 value 5, 1 pending, 2 errored with err1, 3 errored with err2.
  auto m = NewMemoFunc(
      [&]() -> int {
        switch (s.Get()) {
          case 1:
            throw internal::notReady{};
          case 2:
          case 12:
            std::rethrow_exception(err1);
          case 3:
            std::rethrow_exception(err2);
        }
        return 5;
      },
      [](int, int) { return true; });  // Everything equal: only readiness changes count.
  struct Step {
    int mode;
    bool change;
    uint8_t readiness;
  };
  const Step kSteps[] = {
      {0, true, 0},   // first run
      {1, true, internal::kPending},
      {0, true, 0},  // pending to ready is a change, whatever the equality says
      {2, true, internal::kErrored},
      {12, false, internal::kErrored},  // the same AsyncError again
      {3, true, internal::kErrored},    // another one
      {1, true, internal::kPending},
      {0, true, 0},
  };
  for (const auto& st : kSteps) {
    s.Set(st.mode);
    uint64_t v = m.raw()->version;
    EXPECT_EQ(m.Peek(), 5) << st.mode;  // Outside computations: last good value, no raise.
    EXPECT_EQ(m.raw()->version != v, st.change) << st.mode;
    EXPECT_EQ(m.raw()->status & internal::kReadiness, st.readiness) << st.mode;
    EXPECT_EQ(internal::asyncErrorOf(m.raw()) != nullptr, st.readiness == internal::kErrored);
  }
}

TEST(Memo, PendingTravelsAlongChainsAndOutsideReadersGetLastGood) {
  auto s = NewSignal(0);
  auto a = NewMemo([&] {
    if (s.Get() == 1) throw internal::notReady{};
    return s.Peek() + 1;
  });
  auto b = NewMemo([&] { return a.Get() * 10; });
  EXPECT_EQ(b.Get(), 10);
  s.Set(1);
  EXPECT_EQ(b.Get(), 10);
  EXPECT_EQ(b.raw()->status & internal::kReadiness, internal::kPending);
  s.Set(2);
  EXPECT_EQ(b.Get(), 30);
}

// A memo pulled from outside any run, whose last run left a clean-up that writes:
// what the write wakes must wait for the new run, or it reads the memo in between
// and the memo's function runs twice, keeping what both runs made.
TEST(Memo, CleanupWritesWaitForTheRun) {
  auto s = NewSignal(0);
  auto t = NewSignal(0);
  int runs = 0;
  int live = 0;
  auto m = NewMemo([&] {
    ++runs;
    ++live;
    OnCleanup([&] {
      --live;
      t.Set(t.Peek() + 1);
    });
    return s.Get();
  });
  int seen = -1;
  auto e = NewEffect([&] {
    t.Get();
    seen = m.Peek();
  });
  ASSERT_EQ(runs, 1);
  s.Set(1);  // The memo has no reader: only marked.
  EXPECT_EQ(m.Peek(), 1);
  EXPECT_EQ(runs, 2);
  EXPECT_EQ(live, 1);
  EXPECT_EQ(seen, 1);
  e.Dispose();
}

TEST(Memo, SetOverridesUntilDependencyChanges) {
  auto s = NewSignal(1);
  int runs = 0;
  auto m = NewMemo([&] {
    ++runs;
    return s.Get();
  });
  int seen = 0;
  auto e = NewEffect([&] { seen = m.Get(); });
  m.Set(99);
  EXPECT_EQ(seen, 99);
  EXPECT_EQ(m.Get(), 99);
  EXPECT_EQ(runs, 1);
  uint64_t v = m.raw()->version;
  m.Set(99);  // Equal while ready: nothing.
  EXPECT_EQ(m.raw()->version, v);
  s.Set(2);
  EXPECT_EQ(seen, 2);
  EXPECT_EQ(runs, 2);
  e.Dispose();
}

TEST(Memo, SetWhilePendingStoresAndClears) {
  auto s = NewSignal(1);
  auto m = NewMemo([&]() -> int {
    if (s.Get() == 1) throw internal::notReady{};
    return 0;
  });
  m.Peek();
  ASSERT_EQ(m.raw()->status & internal::kReadiness, internal::kPending);
  m.Set(0);  // Equal to the stored zero, but the readiness is not 0.
  EXPECT_EQ(m.raw()->status & internal::kReadiness, 0);
}

TEST(Memo, DisposedMemoKeepsValueSetWakesNobody) {
  auto root = NewRoot();
  auto s = NewSignal(3);
  Memo<int> m;
  root.Run([&] { m = NewMemo([&] { return s.Get(); }); });
  int seen = 0;
  auto e = NewEffect([&] { seen = m.Get(); });
  EXPECT_EQ(seen, 3);
  root.Dispose();
  s.Set(4);
  EXPECT_EQ(m.Get(), 3);
  m.Set(8);
  EXPECT_EQ(m.Peek(), 8);
  EXPECT_EQ(seen, 3);
  e.Dispose();
}

TEST(Memo, FormatsItsValue) {
  auto s = NewSignal(2);
  auto m = NewMemo([&] { return s.Get() * 1.5; });
  EXPECT_EQ(fmt::format("{:.1f}", m), "3.0");
}

TEST(Memo, DiamondRunsEachOnce) {
  auto s = NewSignal(1);
  int runs_a = 0, runs_b = 0, runs_c = 0, runs_e = 0;
  auto a = NewMemo([&] {
    ++runs_a;
    return s.Get() + 1;
  });
  auto b = NewMemo([&] {
    ++runs_b;
    return s.Get() * 2;
  });
  auto c = NewMemo([&] {
    ++runs_c;
    return a.Get() + b.Get();
  });
  int seen = 0;
  auto e = NewEffect([&] {
    ++runs_e;
    seen = c.Get();
  });
  s.Set(2);
  EXPECT_EQ(seen, 7);
  EXPECT_EQ(runs_a, 2);
  EXPECT_EQ(runs_b, 2);
  EXPECT_EQ(runs_c, 2);
  EXPECT_EQ(runs_e, 2);
  e.Dispose();
}

}  // namespace
}  // namespace vesk::reactive
