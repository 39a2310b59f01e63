/*
 * Exercises the reactive graph through its public calls and reads back the outcome from link
 * lists, run counters, event logs and the global runtime record. An effect runs once when it is
 * made, which subscribes it to what it read, so tests clear their logs or count that first run
 * before the write under test. A write outside a batch or run flushes before Set returns, so the
 * expectations can follow it directly. The runtime record and its queue are shared by the whole
 * process, so tests dispose the effects they make and some check that a failure left the queue
 * empty.
 */
#include "framework/internal/reactive/runtime.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "framework/internal/reactive/reactive.h"

namespace vesk::reactive {
namespace {

using internal::kind;

// Walks the dependency list from its head. Call it between runs: while a node runs, links its
// current run has not confirmed are still in the list and would be counted.
size_t depCount(const internal::node* n) {
  size_t c = 0;
  for (auto* l = n->deps; l != nullptr; l = l->nextDep) ++c;
  return c;
}

TEST(KindString, Table) {
  struct Case {
    int k;
    const char* want;
  };
  // The enum has uint8_t as its fixed underlying type, so casting 7 or 255 is well defined and
  // reaches the numeric fallback.
  constexpr Case kCases[] = {
      {0, "signal"}, {1, "memo"}, {2, "effect"}, {3, "async"}, {7, "kind(7)"}, {255, "kind(255)"},
  };
  for (const auto& c : kCases) EXPECT_EQ(internal::String(static_cast<kind>(c.k)), c.want) << c.k;
}

// Repeated reads must not pile up links; A, B, A with nobody else reading A
// confirms the first A link instead of making a third.
TEST(Track, LinksPerReadPattern) {
  auto a = NewSignal(1);
  auto b = NewSignal(2);
  struct Case {
    const char* name;
    std::vector<int> reads;  // 0 = a, 1 = b
    size_t want;
  };
  // In "same twice" the second read stops early in track, because the tail link already points at
  // the source. In "a b a" the tail is b when a is read again, so the earlier a link has to be
  // found to stay at 2.
  const Case kCases[] = {
      {"same twice", {0, 0}, 1},
      {"a b a", {0, 1, 0}, 2},
      {"b only", {1}, 1},
      {"nothing", {}, 0},
  };
  for (const auto& c : kCases) {
    auto e = NewEffect([&] {
      for (int r : c.reads) (r == 0 ? a : b).Get();
    });
    EXPECT_EQ(depCount(e.raw()), c.want) << c.name;
    e.Dispose();
  }
}

TEST(Track, SecondLinkWhenAnotherReaderSubscribedBetween) {
  auto a = NewSignal(1);
  auto b = NewSignal(2);
  Effect other;
  auto e = NewEffect([&] {
    a.Get();
    // Made between the two reads of a, and only in the first run, so another observer's link to a
    // follows the first one from e. The later read of a then gets a link of its own: a, b, a makes
    // 3.
    if (!other) other = NewEffect([&] { a.Get(); });
    b.Get();
    a.Get();
  });
  EXPECT_EQ(depCount(e.raw()), 3u);
  // Later runs confirm the same links in place.
  uint64_t made = ReadStats().links_made;
  // The rerun meets its old links in the same order, so track only refreshes their version and
  // run, and the counter of links made stands still.
  a.Set(5);
  EXPECT_EQ(ReadStats().links_made, made);
  EXPECT_EQ(depCount(e.raw()), 3u);
  e.Dispose();
  other.Dispose();
}

// Dropping a read removes its link and tells the source once that it lost its
// last reader.
TEST(Track, StaleLinkDroppedAndUnwatchedOnce) {
  struct watched final : internal::signalNode<int> {
    // The hook is called only for nodes with hasUnwatched set, so overriding unwatched alone would
    // leave calls at 0.
    watched() : internal::signalNode<int>(0, internal::equality<int>::Default()) { hasUnwatched = true; }
    void unwatched() override { ++calls; }
    int calls = 0;
  };
  auto raw = internal::AdoptRef(new watched());
  auto a = Signal<int>::Wrap(internal::Ref<internal::signalNode<int>>(raw.get()));
  auto b = NewSignal(0);
  auto use_a = NewSignal(true);
  auto e = NewEffect([&] {
    if (use_a.Get()) a.Get();
    b.Get();
  });
  EXPECT_EQ(depCount(e.raw()), 3u);
  // The rerun reads use_a and b, leaving the link to a unconfirmed. It is dropped as the run ends,
  // which takes the last subscriber from a and calls the hook.
  use_a.Set(false);
  EXPECT_EQ(depCount(e.raw()), 2u);
  EXPECT_EQ(raw->calls, 1);
  EXPECT_EQ(raw->subs, nullptr);
  b.Set(1);
  EXPECT_EQ(raw->calls, 1);
  // Disposal removes the links e still has; a is no longer among them, so the count must stay at
  // 1.
  e.Dispose();
  EXPECT_EQ(raw->calls, 1);
}

TEST(Batch, DefersUntilOutermostEnds) {
  auto s = NewSignal(0);
  int runs = 0;
  auto e = NewEffect([&] {
    s.Get();
    ++runs;
  });
  Batch([&] {
    s.Set(1);
    // Ending the inner batch takes the depth from 2 to 1, which does not flush. The three writes
    // therefore cost one run, and runs goes from 1 to 2.
    Batch([&] { s.Set(2); });
    EXPECT_EQ(runs, 1);
    s.Set(3);
  });
  EXPECT_EQ(runs, 2);
  Handle([&] {
    s.Set(4);
    s.Set(5);
    EXPECT_EQ(runs, 2);
  });
  EXPECT_EQ(runs, 3);
  e.Dispose();
}

TEST(Batch, FlushInsideBatchRunsAtOnce) {
  auto s = NewSignal(0);
  int seen = -1;
  auto e = NewEffect([&] { seen = s.Get(); });
  Batch([&] {
    s.Set(7);
    EXPECT_EQ(seen, 0);
    // An explicit Flush ignores the batch depth; only a run or a flush in progress holds it back.
    Flush();
    EXPECT_EQ(seen, 7);
  });
  e.Dispose();
}

TEST(Batch, RestoresOnExceptionAndStillFlushes) {
  auto s = NewSignal(0);
  int seen = -1;
  auto e = NewEffect([&] { seen = s.Get(); });
  // The batch flushes while handling the exception and rethrows afterwards, so seen is already 3
  // when the exception arrives here.
  EXPECT_THROW(Batch([&] {
                 s.Set(3);
                 throw std::runtime_error("boom");
               }),
               std::runtime_error);
  EXPECT_EQ(internal::rt.batch, 0);
  EXPECT_EQ(seen, 3);
  // The scope that Handle opens lies inside its try block, so the observer and the untracking flag
  // are restored before the catch clause flushes.
  EXPECT_THROW(Handle([&] { throw std::runtime_error("boom"); }), std::runtime_error);
  EXPECT_EQ(internal::rt.batch, 0);
  EXPECT_FALSE(internal::rt.untracking);
  EXPECT_EQ(internal::rt.observer, nullptr);
  e.Dispose();
}

// A batch that unwinds while its final flush fails too keeps the first exception
// and leaves the runtime usable.
TEST(Batch, FailingFlushDuringUnwindKeepsFirstException) {
  auto s = NewSignal(0);
  auto e = NewEffect([&] {
    if (s.Get() == 1) throw std::logic_error("effect");
  });
  try {
    Batch([&] {
      s.Set(1);
      throw std::runtime_error("body");
    });
    // The logic_error of the effect would not match the handler below, so letting it replace the
    // first exception fails the test too.
    FAIL();
  } catch (const std::runtime_error& err) {
    EXPECT_STREQ(err.what(), "body");
  }
  EXPECT_FALSE(Flushing());
  s.Set(2);
  e.Dispose();
}

TEST(Run, WriteInsideRunQueuesUntilRunEnds) {
  auto a = NewSignal(0);
  auto b = NewSignal(0);
  std::vector<std::string> log;
  auto reader = NewEffect([&] { log.push_back("reader " + std::to_string(b.Get())); });
  auto writer = NewEffect([&] {
    // With a at 1 this writes 10 to b. The reader is only queued, since a run is in progress, and
    // so logs after "writer done".
    b.Set(a.Get() * 10);
    log.push_back("writer done");
  });
  log.clear();
  a.Set(1);
  EXPECT_EQ(log, (std::vector<std::string>{"writer done", "reader 10"}));
  reader.Dispose();
  writer.Dispose();
}

TEST(Run, EffectWritingWhatItReadRunsAgain) {
  auto s = NewSignal(0);
  int runs = 0;
  auto e = NewEffect([&] {
    ++runs;
    int v = s.Get();
    // The runs see 0, 1, 2 and 3; the first three write the next value and the last writes
    // nothing, which gives 4 runs.
    if (v < 3) s.Set(v + 1);
  });
  EXPECT_EQ(s.Peek(), 3);
  EXPECT_EQ(runs, 4);
  e.Dispose();
}

TEST(Queue, PreEffectsFirstThenByDepth) {
  auto s = NewSignal(0);
  std::vector<std::string> order;
  auto root = NewRoot();
  Owner deep;
  root.Run([&] {
    // Depth 1 and depth 2 effects, made in that order, plus an unowned one.
    NewEffect([&] {
      s.Get();
      order.push_back("depth1");
    });
    deep = NewRoot();
  });
  deep.Run([&] {
    auto inner = NewRoot();
    inner.Run([&] {
      NewEffect([&] {
        s.Get();
        order.push_back("depth3");
      });
    });
    // Ties the nested root to deep, so disposing deep disposes it as well. The handle is captured
    // by value because the cleanup outlives this body.
    OnCleanup([inner] { inner.Dispose(); });
  });
  auto pre = internal::newPreEffect([&] {
    s.Get();
    order.push_back("pre");
  });
  auto unowned = NewEffect([&] {
    s.Get();
    order.push_back("unowned");
  });
  order.clear();
  s.Set(1);
  // Creation order was depth1, depth3, pre, unowned, so the expected order cannot come from
  // subscription order alone.
  EXPECT_EQ(order, (std::vector<std::string>{"pre", "unowned", "depth1", "depth3"}));
  pre.Dispose();
  unowned.Dispose();
  deep.Dispose();
  root.Dispose();
}

TEST(Queue, EqualDepthRunsInSubscriptionOrder) {
  auto s = NewSignal(0);
  std::string order;
  std::vector<Effect> effects;
  for (char c : std::string("abcde")) {
    // The character is captured by value because the loop variable is gone when the effect runs
    // again.
    effects.push_back(NewEffect([&, c] {
      s.Get();
      order += c;
    }));
  }
  order.clear();
  s.Set(1);
  EXPECT_EQ(order, "abcde");
  for (auto& e : effects) e.Dispose();
}

// A memo that changes passes the change to its readers through the queue: a
// reader must wait behind what was queued before it, and a pre-effect reader
// still goes first. Catches a drain that runs a memo's reader out of turn.
TEST(Queue, MemoReadersRunInQueueOrder) {
  using Build = void (*)(Signal<int>, std::string&, std::vector<Effect>&);
  struct Case {
    const char* name;
    Build build;
    const char* want;
  };
  const Case kCases[] = {
      {"chain alone",
       [](Signal<int> s, std::string& log, std::vector<Effect>& keep) {
         auto m1 = NewMemo([s, &log] { log += "1"; return s.Get(); });
         auto m2 = NewMemo([m1, &log] { log += "2"; return m1.Get(); });
         keep.push_back(NewEffect([m2, &log] { m2.Get(); log += "E"; }));
       },
       "12E"},
      {"effect on the source subscribed after the memo",
       [](Signal<int> s, std::string& log, std::vector<Effect>& keep) {
         // The write queues the memo, then F. The memo changes and queues E behind F, hence "1FE".
         auto m = NewMemo([s, &log] { log += "1"; return s.Get(); });
         keep.push_back(NewEffect([m, &log] { m.Get(); log += "E"; }));
         keep.push_back(NewEffect([s, &log] { s.Get(); log += "F"; }));
       },
       "1FE"},
      {"effect on the source subscribed before the memo",
       [](Signal<int> s, std::string& log, std::vector<Effect>& keep) {
         keep.push_back(NewEffect([s, &log] { s.Get(); log += "F"; }));
         auto m = NewMemo([s, &log] { log += "1"; return s.Get(); });
         keep.push_back(NewEffect([m, &log] { m.Get(); log += "E"; }));
       },
       "F1E"},
      {"chain behind an effect",
       [](Signal<int> s, std::string& log, std::vector<Effect>& keep) {
         // Only m1 and F are queued by the write. Once m1 has changed, m2 joins behind F, and E
         // joins after m2 has run: "1F2E".
         auto m1 = NewMemo([s, &log] { log += "1"; return s.Get(); });
         auto m2 = NewMemo([m1, &log] { log += "2"; return m1.Get(); });
         keep.push_back(NewEffect([m2, &log] { m2.Get(); log += "E"; }));
         keep.push_back(NewEffect([s, &log] { s.Get(); log += "F"; }));
       },
       "1F2E"},
      {"pre-effect reader ahead of a waiting effect",
       [](Signal<int> s, std::string& log, std::vector<Effect>& keep) {
         // P is queued only after the memo has run, when F is already waiting, yet it goes first.
         auto m = NewMemo([s, &log] { log += "1"; return s.Get(); });
         keep.push_back(internal::newPreEffect([m, &log] { m.Get(); log += "P"; }));
         keep.push_back(NewEffect([s, &log] { s.Get(); log += "F"; }));
       },
       "1PF"},
  };
  for (const auto& c : kCases) {
    auto s = NewSignal(0);
    std::string log;
    std::vector<Effect> keep;
    c.build(s, log, keep);
    log.clear();
    s.Set(1);
    EXPECT_EQ(log, c.want) << c.name;
    for (auto& e : keep) e.Dispose();
  }
}

TEST(Queue, RerunLimitStopsAndNextWriteRunsNormally) {
  auto a = NewSignal(0);
  auto b = NewSignal(0);
  auto other = NewSignal(0);
  auto ea = NewEffect([&] {
    // Each effect writes a larger value than it read: 100 in a gives 101 in b, then 102 in a. No
    // write repeats a value, so only the rerun limit ends the cycle. At 0 both stay quiet while
    // being made.
    if (int v = a.Get(); v > 0) b.Set(v + 1);
  });
  auto eb = NewEffect([&] {
    if (int v = b.Get(); v > 0) a.Set(v + 1);
  });
  int other_runs = 0;
  auto eo = NewEffect([&] {
    other.Get();
    ++other_runs;
  });
  try {
    a.Set(100);
    FAIL() << "no exception";
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "reactive: effects keep waking each other");
  }
  EXPECT_FALSE(Flushing());
  EXPECT_EQ(internal::rt.queueLen, 0);
  ea.Dispose();
  eb.Dispose();
  other.Set(1);
  EXPECT_EQ(other_runs, 2);
  eo.Dispose();
}

// A memo that writes what it reads marks itself again from each run: with a
// reader it went back into the queue each time, and the flush never ended.
TEST(Queue, MemoThatWritesWhatItReadsStopsAtTheRerunLimit) {
  auto s = NewSignal(0);
  auto m = NewMemo([&] {
    int v = s.Get();
    if (v > 0 && v < 50000) s.Set(v + 1);  // Bounded, so that a missing limit fails.
    // The constant result gives the reader no change to react to, so the repetition comes from the
    // memo's own write alone.
    return 0;
  });
  auto reader = NewEffect([&] { m.Get(); });
  try {
    s.Set(1);
    FAIL() << "no exception";
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "reactive: effects keep waking each other");
  }
  // Reaching 50000 would mean that the bound in the memo ended the loop, not the limit.
  EXPECT_LT(s.Peek(), 50000);
  EXPECT_EQ(internal::rt.queueLen, 0);
  reader.Dispose();
}

TEST(AfterFlush, OutsideRunsAtOnceInsideAfterQueueEmpties) {
  std::vector<std::string> log;
  AfterFlush([&] { log.push_back("now"); });
  EXPECT_EQ(log, (std::vector<std::string>{"now"}));

  auto s = NewSignal(0);
  auto t = NewSignal(0);
  log.clear();
  auto e1 = NewEffect([&] {
    if (s.Get() == 0) return;
    AfterFlush([&] {
      log.push_back("after1");
      t.Set(1);  // Its effect runs before the flush ends.
    });
    AfterFlush([&] { log.push_back("after2"); });
    log.push_back("e1");
  });
  auto e2 = NewEffect([&] {
    if (t.Get() != 0) log.push_back("e2");
  });
  s.Set(1);
  // The write to t in after1 only queues e2, as the flush is still going on. The callback already
  // waiting, after2, runs before the queue is drained again.
  EXPECT_EQ(log, (std::vector<std::string>{"e1", "after1", "after2", "e2"}));
  EXPECT_FALSE(Flushing());
  e1.Dispose();
  e2.Dispose();
}

TEST(Untrack, ReadsInsideAreNotDependencies) {
  auto a = NewSignal(1);
  auto b = NewSignal(2);
  int runs = 0;
  auto e = NewEffect([&] {
    ++runs;
    a.Get();
    float f = Untrack([&] { return static_cast<float>(b.Get()); });
    bool t = Untrack([&] { return Tracking(); });
    EXPECT_FALSE(t);
    // Leaving Untrack puts the observer back, so reads later in the same run are recorded again.
    EXPECT_TRUE(Tracking());
    (void)f;
  });
  b.Set(3);
  EXPECT_EQ(runs, 1);
  a.Set(2);
  EXPECT_EQ(runs, 2);
  EXPECT_FALSE(Tracking());
  e.Dispose();
}

TEST(Stats, CountsObserverAndMemoRuns) {
  auto s = NewSignal(0);
  auto m = NewMemo([&] { return s.Get() + 1; });
  auto e = NewEffect([&] { m.Get(); });
  // Taken after the first runs, so the differences cover the write alone: m goes from 1 to 2 and
  // wakes e once.
  Stats before = ReadStats();
  s.Set(1);
  Stats after = ReadStats();
  EXPECT_EQ(after.effect_runs - before.effect_runs, 1u);
  EXPECT_EQ(after.memo_runs - before.memo_runs, 1u);
  e.Dispose();
}

}  // namespace
}  // namespace vesk::reactive
