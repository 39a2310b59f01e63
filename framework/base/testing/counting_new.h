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

#include "framework/base/testing/allocation_count.h"

// The replacements pair malloc with free on purpose.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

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
