// Replaces every form of the global operator new with one that counts, for the
// test binaries that prove a steady-state path allocates nothing. Every form is
// counted: a pool that takes its chunks through the aligned or the nothrow form
// would otherwise grow unseen.
//
// It defines the replacements, so include it in exactly one file of a test
// binary, and give that binary its own package: the replacements apply to the
// whole program.
#ifndef FRAMEWORK_BASE_TESTING_COUNTING_NEW_H_
#define FRAMEWORK_BASE_TESTING_COUNTING_NEW_H_

#include <cstdlib>
#include <new>

// The replacements pair malloc with free on purpose.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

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

void* operator new(std::size_t n) {
  if (void* p = vesk::testing::internal::Counted(n)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return vesk::testing::internal::Counted(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return vesk::testing::internal::Counted(n); }
void* operator new(std::size_t n, std::align_val_t al) {
  if (void* p = vesk::testing::internal::CountedAligned(n, al)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n, std::align_val_t al) { return operator new(n, al); }
void* operator new(std::size_t n, std::align_val_t al, const std::nothrow_t&) noexcept {
  return vesk::testing::internal::CountedAligned(n, al);
}
void* operator new[](std::size_t n, std::align_val_t al, const std::nothrow_t&) noexcept {
  return vesk::testing::internal::CountedAligned(n, al);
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

#endif  // FRAMEWORK_BASE_TESTING_COUNTING_NEW_H_
