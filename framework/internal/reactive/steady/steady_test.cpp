// Repeated propagation through a graph whose shape no longer changes must not
// allocate: links are confirmed in place or come from the free list, the queue's
// buckets are reused, and values are compared without copies.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "framework/internal/reactive/reactive.h"

// The replacements pair malloc with free on purpose.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {
long allocations = 0;
long aligned_allocations = 0;
bool counting = false;

// Every form of operator new is counted: the node pool takes its chunks through
// the aligned one, and a form left out would let a growing pool pass unseen.
void* Counted(std::size_t n) {
  if (counting) ++allocations;
  return std::malloc(n == 0 ? 1 : n);
}
void* CountedAligned(std::size_t n, std::align_val_t al) {
  if (counting) {
    ++allocations;
    ++aligned_allocations;
  }
  const auto a = static_cast<std::size_t>(al);
  return std::aligned_alloc(a, (n + a - 1) / a * a);
}
}  // namespace

void* operator new(std::size_t n) {
  if (void* p = Counted(n)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return Counted(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return Counted(n); }
void* operator new(std::size_t n, std::align_val_t al) {
  if (void* p = CountedAligned(n, al)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n, std::align_val_t al) { return operator new(n, al); }
void* operator new(std::size_t n, std::align_val_t al, const std::nothrow_t&) noexcept {
  return CountedAligned(n, al);
}
void* operator new[](std::size_t n, std::align_val_t al, const std::nothrow_t&) noexcept {
  return CountedAligned(n, al);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }

namespace vesk::reactive {
namespace {

// Counts the allocations of |rounds| calls of |step| after a warm-up.
template <typename F>
long AllocationsOf(F&& step, int rounds = 1000) {
  for (int i = 0; i < 10; ++i) step(i);
  allocations = 0;
  counting = true;
  for (int i = 10; i < 10 + rounds; ++i) step(i);
  counting = false;
  return allocations;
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
  aligned_allocations = 0;
  const long all = AllocationsOf([&](int i) { kept.push_back(NewSignal(i)); }, 19000);
  EXPECT_GT(all, 0);
#ifndef ORVAN_SANITIZE
  EXPECT_GT(aligned_allocations, 0);
#endif
}

}  // namespace
}  // namespace vesk::reactive
