// The allocation counter that counting_new.h's replacements of operator new
// feed. Any file of a test binary may include this header to count; exactly one
// file includes counting_new.h to install the replacements.
#ifndef FRAMEWORK_BASE_TESTING_ALLOCATION_COUNT_H_
#define FRAMEWORK_BASE_TESTING_ALLOCATION_COUNT_H_

#include <cstdlib>
#include <new>

namespace vesk::testing {

// Allocations made while counting is on, on any thread.
struct AllocationCounter {
  long all = 0;
  long aligned = 0;
  bool counting = false;
};
inline AllocationCounter g_allocations;

// Whose allocations count. A test binary that shares the process with threads
// it does not own (a host's timers, a font loader) counts only the thread under
// test, so their work cannot be charged to it.
enum class CountOn { kAnyThread, kThisThread };

namespace internal {
inline bool g_this_thread_only = false;
inline thread_local bool t_counting_thread = false;
inline bool Counts() {
  return g_allocations.counting && (!g_this_thread_only || t_counting_thread);
}
}  // namespace internal

// Starts counting from zero; Stop returns the counts so far.
inline void StartCountingAllocations(CountOn on = CountOn::kAnyThread) {
  g_allocations.all = 0;
  g_allocations.aligned = 0;
  internal::g_this_thread_only = on == CountOn::kThisThread;
  internal::t_counting_thread = true;
  g_allocations.counting = true;
}
inline AllocationCounter StopCountingAllocations() {
  g_allocations.counting = false;
  internal::t_counting_thread = false;
  return g_allocations;
}

// The allocations |f| makes.
template <typename F>
long AllocationsOf(F&& f, CountOn on = CountOn::kAnyThread) {
  StartCountingAllocations(on);
  f();
  return StopCountingAllocations().all;
}

namespace internal {
inline void* Counted(std::size_t n) {
  if (Counts()) ++g_allocations.all;
  return std::malloc(n == 0 ? 1 : n);
}
inline void* CountedAligned(std::size_t n, std::align_val_t al) {
  if (Counts()) {
    ++g_allocations.all;
    ++g_allocations.aligned;
  }
  const auto a = static_cast<std::size_t>(al);
  return std::aligned_alloc(a, (n + a - 1) / a * a);
}
}  // namespace internal
}  // namespace vesk::testing

#endif  // FRAMEWORK_BASE_TESTING_ALLOCATION_COUNT_H_
