// Delayed work on the process's timer thread.
//
//   auto call = vesk::AfterDelay(10s, [this] { ReapIdle(); });
//   ...
//   call.Cancel();  // ReapIdle is neither running nor going to run now.
//
// THREAD-SAFETY: AfterDelay and every member of DelayedCall may be called from any
// thread. The function runs on the timer thread, which also fires every context
// deadline: keep it short and hand heavy work to a pool. Cancel (and so the
// destructor and move-assignment) waits for a run in progress, so never hold
// around it a lock the function takes; called from inside the function itself,
// it returns at once.
#ifndef FRAMEWORK_BASE_TIMER_H_
#define FRAMEWORK_BASE_TIMER_H_

#include <chrono>
#include <functional>
#include <memory>

#include "framework/base/deadline_timer.h"

namespace vesk {

namespace internal {
struct DelayedTask;
}

// A pending call made by AfterDelay. Destroying it cancels the call.
class DelayedCall {
 public:
  DelayedCall() = default;  // Holds no call.
  ~DelayedCall() { Cancel(); }
  DelayedCall(DelayedCall&& other) noexcept;
  DelayedCall& operator=(DelayedCall&& other) noexcept;  // Cancels the held call first.
  DelayedCall(const DelayedCall&) = delete;
  DelayedCall& operator=(const DelayedCall&) = delete;

  // After it returns the function does not run and is not running (unless called
  // from inside it). True when the call was stopped before it started; false when
  // it had started or finished, or nothing was held. The function and what it
  // captured are destroyed before Cancel returns.
  bool Cancel();

 private:
  friend DelayedCall AfterDelay(std::chrono::steady_clock::duration, std::function<void()>);

  std::shared_ptr<internal::DelayedTask> task_;
  internal::DeadlineTimer::Key key_{};
};

// Runs |fn| once on the timer thread after |delay| (at once for zero or less; a
// delay too large for the clock means never).
[[nodiscard]] DelayedCall AfterDelay(std::chrono::steady_clock::duration delay, std::function<void()> fn);

}  // namespace vesk

#endif  // FRAMEWORK_BASE_TIMER_H_
