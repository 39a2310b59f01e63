#include "framework/base/timer.h"

#include <thread>

namespace vesk {
namespace internal {

TimerClock::time_point SaturatingAdd(TimerClock::time_point base, TimerClock::duration d) {
  TimerClock::rep sum;
  if (__builtin_add_overflow(base.time_since_epoch().count(), d.count(), &sum)) {
    return d.count() > 0 ? TimerClock::time_point::max() : TimerClock::time_point::min();
  }
  return TimerClock::time_point(TimerClock::duration(sum));
}

DeadlineTimer& DeadlineTimer::Get() {
  static auto* timer = new DeadlineTimer;
  return *timer;
}

DeadlineTimer::Key DeadlineTimer::Add(TimerClock::time_point when, std::function<void()> fire) {
  std::function<void()> refused;  // Destroyed outside the lock, as in Remove.
  std::lock_guard lock(mu_);
  Key key{when, next_id_++};
  auto it = queue_.emplace(key, std::move(fire)).first;
  if (!started_) {
    // Lives as long as the process, like the timer object itself. Marked
    // started only once it runs, so that a thread refused now (the process out
    // of threads) is asked for again by the next Add rather than never, which
    // would leave every later deadline and delayed call waiting for good.
    try {
      std::thread([this] { Loop(); }).detach();
    } catch (...) {
      refused = std::move(it->second);  // Nothing would fire it; the caller learns so.
      queue_.erase(it);
      throw;
    }
    started_ = true;
  }
  cv_.notify_one();
  return key;
}

bool DeadlineTimer::Remove(const Key& key) {
  std::function<void()> dropped;  // Destroyed outside the lock: it may own contexts.
  std::lock_guard lock(mu_);
  auto it = queue_.find(key);
  if (it == queue_.end()) return false;
  dropped = std::move(it->second);
  queue_.erase(it);
  return true;
}

size_t DeadlineTimer::Pending() {
  std::lock_guard lock(mu_);
  return queue_.size();
}

void DeadlineTimer::Loop() {
  std::unique_lock lock(mu_);
  for (;;) {
    if (queue_.empty()) {
      cv_.wait(lock);
      continue;
    }
    auto it = queue_.begin();
    // A copy: the entry may be removed while the wait lets go of the lock.
    const TimerClock::time_point when = it->first.first;
    if (TimerClock::now() < when) {
      cv_.wait_until(lock, when);
      continue;
    }
    auto fire = std::move(it->second);
    queue_.erase(it);
    lock.unlock();
    fire();
    fire = nullptr;
    lock.lock();
  }
}

struct DelayedTask {
  std::mutex mu;
  std::condition_variable idle;  // Paired with mu; signalled when a run ends.
  // Guarded by mu.
  std::function<void()> fn;  // Empty once taken for running or cancelled.
  bool running = false;
  std::thread::id runner;

  void Run() {
    std::function<void()> f;
    {
      std::lock_guard lock(mu);
      if (!fn) return;
      f = std::move(fn);
      fn = nullptr;
      running = true;
      runner = std::this_thread::get_id();
    }
    f();
    // What the function captured goes before Cancel may return.
    f = nullptr;
    std::lock_guard lock(mu);
    running = false;
    idle.notify_all();
  }
};

}  // namespace internal

DelayedCall::DelayedCall(DelayedCall&& other) noexcept
    : task_(std::move(other.task_)), key_(other.key_) {}

DelayedCall& DelayedCall::operator=(DelayedCall&& other) noexcept {
  if (this != &other) {
    Cancel();
    task_ = std::move(other.task_);
    key_ = other.key_;
  }
  return *this;
}

bool DelayedCall::Cancel() {
  auto task = std::move(task_);
  if (!task) return false;
  if (internal::DeadlineTimer::Get().Remove(key_)) return true;
  std::function<void()> dropped;
  bool stopped;
  {
    std::unique_lock lock(task->mu);
    stopped = static_cast<bool>(task->fn);
    dropped = std::move(task->fn);
    task->fn = nullptr;
    if (task->running && task->runner != std::this_thread::get_id()) {
      task->idle.wait(lock, [&] { return !task->running; });
    }
  }
  return stopped;
}

DelayedCall AfterDelay(std::chrono::steady_clock::duration delay, std::function<void()> fn) {
  DelayedCall call;
  call.task_ = std::make_shared<internal::DelayedTask>();
  call.task_->fn = std::move(fn);
  const auto when = internal::SaturatingAdd(internal::TimerClock::now(), delay);
  call.key_ = internal::DeadlineTimer::Get().Add(when, [task = call.task_] { task->Run(); });
  return call;
}

}  // namespace vesk
