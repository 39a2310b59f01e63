// A counting semaphore whose waits give up when the caller's context ends: a
// bound on how many of a kind of work run at once.
//
//   vesk::Slots slots(8);
//   RETURN_IF_ERROR(slots.Acquire(ctx));
//   ...                 // the work
//   slots.Release();
//
// THREAD-SAFETY: every member may be called from any thread.
#ifndef FRAMEWORK_BASE_SLOTS_H_
#define FRAMEWORK_BASE_SLOTS_H_

#include <condition_variable>
#include <mutex>

#include "framework/base/context.h"
#include "framework/base/error.h"

namespace vesk {

class Slots {
 public:
  explicit Slots(int n) : free_(n) {}
  Slots(const Slots&) = delete;
  Slots& operator=(const Slots&) = delete;

  // Takes a slot, waiting until one is free. Fails with the context's error,
  // holding no slot, when |ctx| is or becomes done first.
  Status Acquire(const Context& ctx);
  // Gives back a slot taken by Acquire.
  void Release();

 private:
  std::mutex mu_;
  std::condition_variable freed_;  // Paired with mu_.
  int free_;                       // Guarded by mu_.
};

}  // namespace vesk

#endif  // FRAMEWORK_BASE_SLOTS_H_
