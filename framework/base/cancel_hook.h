// Runs a function once when a context ends, for as long as the guard lives.
//
//   vesk::CancelHook wake(ctx, [lib, h] { lib->wakeup(h); });
//   ...                 // wait on the core
//   wake.Withdraw();    // from here on the core may go
//
// THREAD-SAFETY: the function runs on the thread that cancels the context (for a
// deadline, the timer thread), or at once inside the constructor when the context
// is already done. Withdraw may be called from any thread: when it returns the
// function is not running and will not run, which is what lets the owner free
// what the function touches right after. It waits for a run in progress, so never
// hold around Withdraw (or the destructor) a lock the function takes; called from
// inside the function it returns at once.
#ifndef FRAMEWORK_BASE_CANCEL_HOOK_H_
#define FRAMEWORK_BASE_CANCEL_HOOK_H_

#include <functional>
#include <memory>

#include "framework/base/context.h"

namespace vesk {

class CancelHook {
 public:
  CancelHook() = default;  // Holds no hook.
  CancelHook(const Context& ctx, std::function<void()> fn);
  ~CancelHook() { Withdraw(); }
  CancelHook(CancelHook&& other) noexcept = default;
  CancelHook& operator=(CancelHook&& other) noexcept;  // Withdraws the held hook first.
  CancelHook(const CancelHook&) = delete;
  CancelHook& operator=(const CancelHook&) = delete;

  // Idempotent. True when the function had run or was running by then.
  bool Withdraw();

 private:
  struct State;
  std::shared_ptr<State> state_;
  std::function<bool()> unhook_;
};

}  // namespace vesk

#endif  // FRAMEWORK_BASE_CANCEL_HOOK_H_
