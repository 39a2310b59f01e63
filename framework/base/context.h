// A cancellable context for background operations.
//
// THREAD-SAFETY: every member may be called from any thread. Copies share one
// state, so a copy handed to a task sees the cancel of the original.
//
// A context is done when it or any ancestor is cancelled or passes its deadline;
// Err() then says which ("context canceled", category kCancelled, or "context
// deadline exceeded", kDeadlineExceeded). Hooks registered with AfterCancel run
// once, on the thread that cancels (for a deadline, the process's timer thread):
// keep them short, and never take inside one a lock that is held around a cancel.
#ifndef FRAMEWORK_BASE_CONTEXT_H_
#define FRAMEWORK_BASE_CONTEXT_H_

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "framework/base/error.h"

namespace vesk {

namespace internal {
struct ContextState;
}

class Context {
 public:
  using Clock = std::chrono::steady_clock;

  // The root context: never done, no deadline.
  static Context Background();
  Context();  // Same as Background().

  bool Done() const;
  // Empty while not done.
  std::optional<Error> Err() const;
  // Ok while not done, else the error of Err().
  Status Check() const;
  // The earliest deadline of this context and its ancestors.
  std::optional<Clock::time_point> Deadline() const;
  // Time left until the deadline, or nullopt without one (never negative).
  std::optional<Clock::duration> Remaining() const;

  // Blocks until done or |d| has passed; returns Done().
  bool WaitFor(Clock::duration d) const;
  void Wait() const;

  // Runs |fn| once when the context is done (at once, on this thread, when it
  // already is). The returned function unregisters it and tells whether it did so
  // before |fn| started.
  std::function<bool()> AfterCancel(std::function<void()> fn) const;

 private:
  friend std::pair<Context, std::function<void()>> WithCancel(const Context&);
  friend std::pair<Context, std::function<void()>> WithDeadline(const Context&, Clock::time_point);
  explicit Context(std::shared_ptr<internal::ContextState> state) : state_(std::move(state)) {}

  std::shared_ptr<internal::ContextState> state_;
};

using CancelFunc = std::function<void()>;

// A child that is done when |parent| is, or when the returned function is called.
// Calling it more than once is harmless. The function keeps the child's state
// (and so its hooks) alive, so that it still works after every copy of the child
// is gone; a hook of the child must therefore not hold it.
std::pair<Context, CancelFunc> WithCancel(const Context& parent);
std::pair<Context, CancelFunc> WithDeadline(const Context& parent, Context::Clock::time_point deadline);
std::pair<Context, CancelFunc> WithTimeout(const Context& parent, Context::Clock::duration timeout);

// The errors a done context reports.
Error CanceledError();
Error DeadlineExceededError();

}  // namespace vesk

#endif  // FRAMEWORK_BASE_CONTEXT_H_
