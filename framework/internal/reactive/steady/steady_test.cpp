// Repeated propagation through a graph whose shape no longer changes must not
// allocate: links are confirmed in place or come from the free list, the queue's
// buckets are reused, and values are compared without copies.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/internal/reactive/reactive.h"

#include "framework/base/testing/counting_new.h"

namespace vesk::reactive {
namespace {

// Counts the allocations of |rounds| calls of |step| after a warm-up.
template <typename F>
long AllocationsOf(F&& step, int rounds = 1000) {
  for (int i = 0; i < 10; ++i) step(i);
  vesk::testing::StartCountingAllocations();
  for (int i = 10; i < 10 + rounds; ++i) step(i);
  return vesk::testing::StopCountingAllocations().all;
}

TEST(Steady, PropagationAllocatesNothing) {
  auto root = NewRoot();
  auto a = NewSignal(0);
  auto b = NewSignal(0);
  auto flag = NewSignal(false);
  auto text = NewSignal(std::string("short"));
  auto key = NewSignal(0);
  auto set = NewKeySet<int>();
  set.Add(3);
  int sink = 0;
  std::string text_sink;
  root.Run([&] {
    // Chain, diamond and fan-out.
    Memo<int> prev = NewMemo([a] { return a.Get(); });
    for (int i = 0; i < 50; ++i) prev = NewMemo([prev] { return prev.Get() + 1; });
    auto left = NewMemo([a] { return a.Get() * 2; });
    auto right = NewMemo([a] { return a.Get() * 3; });
    auto sum = NewMemo([left, right] { return left.Get() + right.Get(); });
    for (int i = 0; i < 20; ++i) NewEffect([&sink, prev, sum] { sink += prev.Get() + sum.Get(); });
    // Reads that come and go between runs.
    NewEffect([&sink, a, b, flag] {
      if (flag.Get()) sink += a.Get();
      sink += b.Get();
    });
    // A binding, a watch, selector rows and set rows.
    Bind([text] { return text.Get(); }, [&text_sink](const std::string& v) { text_sink = v; });
    NewWatch([a] { return a.Get() % 3; }, [&sink](int v, int) { sink += v; });
    auto sel = NewSelector(key);
    for (int i = 0; i < 8; ++i) NewEffect([&sink, sel, i] { sink += sel.Is(i); });
    for (int i = 0; i < 8; ++i) NewEffect([&sink, set, i] { sink += set.Has(i) + set.Len(); });
  });

  EXPECT_EQ(AllocationsOf([&](int i) {
              a.Set(i);
              Batch([&] {
                b.Set(i);
                flag.Set(i % 2 == 0);
              });
              text.Set(i % 2 ? "odd" : "even");
              key.Set(i % 8);
              Handle([&] { a.Set(a.Peek() + 1000); });
            }),
            0);
  root.Dispose();
}

TEST(Steady, RunsAndReadsWithoutChangeAllocateNothing) {
  auto s = NewSignal(1);
  auto m = NewMemo([s] { return s.Get() * 2; });
  EXPECT_EQ(AllocationsOf([&](int i) {
              s.Set(i);
              (void)m.Get();
              (void)m.Peek();
              Untrack([&] { return s.Get(); });
              s.Set(s.Peek());  // Equal: nothing.
            }),
            0);
}

// Guards the counter itself: a value that needs the heap is counted, and so is
// a node pool that has to grow.
TEST(Steady, CounterSeesAllocations) {
  EXPECT_GT(AllocationsOf([](int) { (void)NewSignal(std::string(100, 'x')); }, 10), 0);

  std::vector<Signal<int>> kept;
  kept.reserve(20000);
  const long all = AllocationsOf([&](int i) { kept.push_back(NewSignal(i)); }, 19000);
  EXPECT_GT(all, 0);
#ifndef ORVAN_SANITIZE
  EXPECT_GT(vesk::testing::g_allocations.aligned, 0);
#endif
}

}  // namespace
}  // namespace vesk::reactive
