#include "framework/base/context.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "framework/base/deadline_timer.h"

namespace vesk {
namespace internal {

struct ContextState : std::enable_shared_from_this<ContextState> {
  std::atomic<bool> done{false};
  std::optional<Context::Clock::time_point> deadline;  // Immutable after creation.
  bool cancellable = false;                            // Immutable after creation.

  std::mutex mu;
  std::condition_variable cv;  // Paired with mu; signalled when done.
  // Guarded by mu.
  std::optional<Error> err;
  uint64_t next_hook = 1;
  std::map<uint64_t, std::function<void()>> hooks;
  std::vector<std::weak_ptr<ContextState>> children;
  // The hooks and children were handed out (the end may be recorded before, by
  // MarkDeadline).
  bool finished = false;
  // The deadline's entry in the timer queue, taken out on cancel so a cancelled
  // context does not stay queued, memory and all, until its deadline.
  std::optional<DeadlineTimer::Key> timer_key;

  ~ContextState() {
    if (timer_key) DeadlineTimer::Get().Remove(*timer_key);
  }

  // Records the end, runs the hooks on this thread and cancels the children.
  void Cancel(const Error& why);
  // Records a passed deadline without running anything: a caller of Done() may
  // hold a lock that a hook takes, so the hooks wait for the timer thread.
  void MarkDeadline() {
    if (deadline && !done.load(std::memory_order_acquire) && Context::Clock::now() >= *deadline) {
      std::lock_guard lock(mu);
      if (err) return;
      err = DeadlineExceededError();
      done.store(true, std::memory_order_release);
      cv.notify_all();
    }
  }
};

void ContextState::Cancel(const Error& why) {
  std::map<uint64_t, std::function<void()>> run;
  std::vector<std::weak_ptr<ContextState>> kids;
  std::optional<DeadlineTimer::Key> key;
  std::optional<Error> end;
  {
    std::lock_guard lock(mu);
    if (finished) return;
    finished = true;
    if (!err) {
      err = why;
      done.store(true, std::memory_order_release);
      cv.notify_all();
    }
    // The recorded end, not |why|: a passed deadline noted by Done() stays the
    // reason for the children too when a cancel comes before the timer.
    end = err;
    run.swap(hooks);
    kids.swap(children);
    key = std::exchange(timer_key, std::nullopt);
  }
  if (key) DeadlineTimer::Get().Remove(*key);
  for (auto& [id, fn] : run) fn();
  for (auto& weak : kids) {
    if (auto kid = weak.lock()) kid->Cancel(*end);
  }
}

}  // namespace internal

using internal::ContextState;

Error CanceledError() { return Error(ErrorCode::kCancelled, "context canceled"); }
Error DeadlineExceededError() { return Error(ErrorCode::kDeadlineExceeded, "context deadline exceeded"); }

Context Context::Background() { return Context(); }
Context::Context() {}

bool Context::Done() const {
  if (!state_) return false;
  state_->MarkDeadline();
  return state_->done.load(std::memory_order_acquire);
}

std::optional<Error> Context::Err() const {
  if (!Done()) return std::nullopt;
  std::lock_guard lock(state_->mu);
  return state_->err;
}

Status Context::Check() const {
  if (auto e = Err()) return Fail(*e);
  return Ok();
}

std::optional<Context::Clock::time_point> Context::Deadline() const {
  if (!state_) return std::nullopt;
  return state_->deadline;
}

std::optional<Context::Clock::duration> Context::Remaining() const {
  auto d = Deadline();
  if (!d) return std::nullopt;
  return std::max(Clock::duration::zero(), *d - Clock::now());
}

bool Context::WaitFor(Clock::duration d) const {
  if (!state_) {
    std::this_thread::sleep_for(d);
    return false;
  }
  // Saturates rather than overflowing, so that "wait as long as it takes"
  // written as a huge duration does not turn into a time in the past.
  auto until = internal::SaturatingAdd(Clock::now(), d);
  if (state_->deadline) until = std::min(until, *state_->deadline);
  {
    std::unique_lock lock(state_->mu);
    state_->cv.wait_until(lock, until, [&] { return state_->done.load(std::memory_order_acquire); });
  }
  return Done();
}

void Context::Wait() const {
  if (!state_) {
    // The background context never ends; callers that wait on it block for good.
    for (;;) std::this_thread::sleep_for(std::chrono::hours(24));
  }
  while (!WaitFor(std::chrono::hours(1))) {
  }
}

std::function<bool()> Context::AfterCancel(std::function<void()> fn) const {
  if (!state_) return [] { return true; };
  uint64_t id;
  {
    std::lock_guard lock(state_->mu);
    if (!state_->err) {
      id = state_->next_hook++;
      state_->hooks.emplace(id, std::move(fn));
      std::weak_ptr<ContextState> weak = state_;
      return [weak, id]() {
        auto s = weak.lock();
        if (!s) return false;
        std::lock_guard lock(s->mu);
        return s->hooks.erase(id) > 0;
      };
    }
  }
  fn();
  return [] { return false; };
}

namespace {

std::pair<Context, CancelFunc> MakeChild(const std::shared_ptr<ContextState>& parent,
                                         std::optional<Context::Clock::time_point> deadline,
                                         std::shared_ptr<ContextState>* out) {
  auto state = std::make_shared<ContextState>();
  state->cancellable = true;
  state->deadline = deadline;
  if (parent && parent->deadline && (!deadline || *parent->deadline < *deadline)) {
    state->deadline = parent->deadline;
  }
  *out = state;
  // Held, not watched: an owner often keeps only the cancel function while the
  // work holds a child, and the cancel must still reach that child and the hooks.
  // A local copy keeps the state through the call, since a hook may destroy the
  // function itself (and its capture) while it runs.
  CancelFunc cancel = [state] {
    const std::shared_ptr<ContextState> keep = state;
    keep->Cancel(CanceledError());
  };
  return {Context(), std::move(cancel)};
}

}  // namespace

std::pair<Context, CancelFunc> WithCancel(const Context& parent) {
  return WithDeadline(parent, Context::Clock::time_point::max());
}

std::pair<Context, CancelFunc> WithDeadline(const Context& parent, Context::Clock::time_point deadline) {
  std::shared_ptr<ContextState> state;
  std::optional<Context::Clock::time_point> dl;
  if (deadline != Context::Clock::time_point::max()) dl = deadline;
  auto [unused, cancel] = MakeChild(parent.state_, dl, &state);
  Context child(state);
  if (parent.state_) {
    std::optional<Error> parent_err;
    {
      std::lock_guard lock(parent.state_->mu);
      if (parent.state_->err) {
        parent_err = parent.state_->err;
      } else {
        auto& kids = parent.state_->children;
        // Drop children that are gone so long-lived parents do not grow; only at
        // powers of two, to keep creation amortised O(1).
        if (kids.size() >= 16 && (kids.size() & (kids.size() - 1)) == 0) {
          std::erase_if(kids, [](const std::weak_ptr<ContextState>& w) { return w.expired(); });
        }
        kids.push_back(state);
      }
    }
    if (parent_err) state->Cancel(*parent_err);
  }
  if (state->deadline && !state->done.load()) {
    if (Context::Clock::now() >= *state->deadline) {
      state->Cancel(DeadlineExceededError());
    } else {
      std::weak_ptr<ContextState> weak = state;
      auto key = internal::DeadlineTimer::Get().Add(*state->deadline, [weak] {
        if (auto s = weak.lock()) s->Cancel(DeadlineExceededError());
      });
      bool finished;
      {
        std::lock_guard lock(state->mu);
        finished = state->finished;
        if (!finished) state->timer_key = key;
      }
      // Cancelled (through the parent) before the key was recorded.
      if (finished) internal::DeadlineTimer::Get().Remove(key);
    }
  }
  return {child, std::move(cancel)};
}

std::pair<Context, CancelFunc> WithTimeout(const Context& parent, Context::Clock::duration timeout) {
  return WithDeadline(parent, internal::SaturatingAdd(Context::Clock::now(), timeout));
}

}  // namespace vesk
