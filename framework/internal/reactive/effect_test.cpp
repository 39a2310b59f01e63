/*
 * Checks effects and bindings from their first run to disposal. Most tests make a signal, let the
 * observer run once while it is made, then write the signal and compare run counts or a log, which
 * works because a write outside a batch flushes before it returns. Captured locals carry the
 * results, so observers are disposed before those locals go.
 */
#include "framework/internal/reactive/effect.h"

#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "framework/internal/reactive/reactive.h"

namespace vesk::reactive {
namespace {

TEST(Effect, StaticWhenItReadsNothing) {
  auto s = NewSignal(0);
  auto quiet = NewEffect([] {});
  auto reader = NewEffect([&] { s.Get(); });
  EXPECT_TRUE(quiet.Static());
  EXPECT_FALSE(reader.Static());
  reader.Dispose();
  // Disposal also leaves no dependencies, so the kDisposed test in Static is what keeps this
  // false.
  EXPECT_FALSE(reader.Static());
  quiet.Dispose();
}

TEST(Effect, ExceptionReachesWriterAndEffectRunsAgainLater) {
  auto s = NewSignal(0);
  int runs = 0;
  auto e = NewEffect([&] {
    ++runs;
    if (s.Get() == 1) throw std::runtime_error("bad");
  });
  EXPECT_THROW(s.Set(1), std::runtime_error);
  // The failed run leaves the node dirty but still subscribed, so the next write runs it a third
  // time.
  EXPECT_TRUE(e.raw()->flags & internal::kDirty);
  s.Set(2);
  EXPECT_EQ(runs, 3);
  EXPECT_FALSE(e.raw()->flags & internal::kDirty);
  e.Dispose();
}

TEST(Effect, ConstructorRunsEvenInsideABatch) {
  int runs = 0;
  Effect e;
  Batch([&] {
    e = NewEffect([&] { ++runs; });
    // The first run is a direct compute, not a queued one, so it is counted before the batch
    // closes.
    EXPECT_EQ(runs, 1);
  });
  e.Dispose();
}

TEST(Effect, DisposeFromInsideItsOwnRun) {
  auto s = NewSignal(0);
  Effect e;
  int runs = 0;
  e = NewEffect([&] {
    ++runs;
    // The first run happens before e is assigned; it sees 0 and so never touches the empty handle.
    if (s.Get() == 1) e.Dispose();
  });
  s.Set(1);
  EXPECT_EQ(e.raw()->deps, nullptr);
  s.Set(2);
  EXPECT_EQ(runs, 2);
}

// Dropping every handle of an effect disposed during its own run must not free it
// before the run ends.
TEST(Effect, LastHandleDroppedDuringItsRun) {
  auto s = NewSignal(0);
  auto holder = std::make_unique<Effect>();
  *holder = NewEffect([&] {
    if (s.Get() == 1) {
      holder->Dispose();
      holder.reset();
    }
  });
  s.Set(1);
  EXPECT_EQ(holder, nullptr);
}

TEST(Binding, WritesOnlyRealChanges) {
  auto s = NewSignal(1);
  std::vector<int> writes;
  auto b = Bind([&] { return s.Get() / 10; }, [&](int v) { writes.push_back(v); });
  EXPECT_EQ(writes, (std::vector<int>{0}));
  // 5 / 10 is 0 again: read runs, but the result equals the last value written. 25 / 10 gives 2
  // and is written.
  s.Set(5);  // Still 0.
  EXPECT_EQ(writes, (std::vector<int>{0}));
  s.Set(25);
  EXPECT_EQ(writes, (std::vector<int>{0, 2}));
  b.Dispose();
}

TEST(Binding, EqualityByValueKind) {
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  auto f = NewSignal(kNaN);
  int float_writes = 0;
  auto bf = Bind([&] { return f.Get(); }, [&](float) { ++float_writes; });
  // NaN == NaN is false, so the binding cannot see the value as unchanged.
  f.Notify();  // Reads NaN again: written again.
  EXPECT_EQ(float_writes, 2);

  auto t = NewSignal(std::string("abc"));
  int text_writes = 0;
  // Each read builds a new string, so only a comparison by content can suppress the second write.
  auto bt = Bind([&] { return t.Get() + ""; }, [&](const std::string&) { ++text_writes; });
  t.Notify();
  EXPECT_EQ(text_writes, 1);
  bf.Dispose();
  bt.Dispose();
}

TEST(Binding, WriteIsUntrackedAndItsWritesOnlyQueue) {
  auto src = NewSignal(1);
  auto side = NewSignal(0);
  auto target = NewSignal(0);
  std::vector<std::string> log;
  auto reader = NewEffect([&] { log.push_back("target " + std::to_string(target.Get())); });
  auto b = Bind([&] { return src.Get(); },
                [&](int v) {
                  side.Get();  // Not a dependency of the binding.
                  target.Set(v);
                  log.push_back("wrote");
                });
  log.clear();
  src.Set(2);
  // The write's Set only queues the reader, which runs after the write callback has returned.
  EXPECT_EQ(log, (std::vector<std::string>{"wrote", "target 2"}));
  log.clear();
  side.Set(1);
  EXPECT_TRUE(log.empty());
  b.Dispose();
  reader.Dispose();
}

TEST(Binding, FailingWriteIsNotRepeatedForTheSameValue) {
  auto s = NewSignal(1);
  int calls = 0;
  auto b = Bind([&] { return s.Get(); },
                [&](int v) {
                  ++calls;
                  if (v == 2) throw std::runtime_error("write");
                });
  EXPECT_THROW(s.Set(2), std::runtime_error);
  // The binding stores 2 as last written before calling write, so the throw does not undo it and
  // reading 2 again is no change.
  s.Notify();
  EXPECT_EQ(calls, 2);
  s.Set(3);
  EXPECT_EQ(calls, 3);
  b.Dispose();
}

TEST(PreEffect, RunsBeforeOrdinaryEffectOfTheSameWrite) {
  auto s = NewSignal(0);
  std::vector<std::string> order;
  auto e = NewEffect([&] {
    s.Get();
    order.push_back("effect");
  });
  // Made after the ordinary effect, so running first comes from its depth of -1 and not from
  // creation order.
  auto pre = internal::newPreEffect([&] {
    s.Get();
    order.push_back("pre");
  });
  order.clear();
  s.Set(1);
  EXPECT_EQ(order, (std::vector<std::string>{"pre", "effect"}));
  e.Dispose();
  pre.Dispose();
}

}  // namespace
}  // namespace vesk::reactive
