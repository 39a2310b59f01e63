/*
 * Supplies waits against real steady time or against a time that is stepped by hand. Each manual
 * wait records the epoch it last checked, Advance starts a new epoch, and AwaitWaiters counts the
 * waits that have caught up.
 */
#include "app/internal/remote/clock.h"

namespace orvan::remote {
namespace {

class SystemClock : public Clock {
 public:
  TimePoint Now() const override { return std::chrono::steady_clock::now(); }
  void WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, TimePoint deadline,
                 const std::function<bool()>& stop) override {
    cv.wait_until(lock, deadline, stop);
  }
};

}  // namespace

std::shared_ptr<Clock> Clock::System() {
  static const std::shared_ptr<Clock> clock = std::make_shared<SystemClock>();
  return clock;
}

Clock::TimePoint ManualClock::Now() const {
  std::lock_guard lock(mu_);
  return now_;
}

void ManualClock::WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, TimePoint deadline,
                            const std::function<bool()>& stop) {
  uint64_t id;
  {
    std::lock_guard g(mu_);
    id = next_waiter_++;
  }
  for (;;) {
    uint64_t epoch;
    {
      std::lock_guard g(mu_);
      epoch = epoch_;
      if (now_ >= deadline) break;
    }
    // Runs with mu_ released, so |stop| may itself call Now() without deadlock.
    if (stop()) break;
    {
      // Settled at |epoch|: the time it saw and |stop| both said wait on.
      std::lock_guard g(mu_);
      idle_at_[id] = epoch;
    }
    changed_.notify_all();
    // Gives up |lock| while sleeping. Advance notifies nobody, so this timeout is what gets a new
    // time noticed.
    cv.wait_for(lock, std::chrono::milliseconds(1));
  }
  std::lock_guard g(mu_);
  idle_at_.erase(id);
}

void ManualClock::Advance(Duration d) {
  std::lock_guard g(mu_);
  now_ += d;
  ++epoch_;
}

bool ManualClock::AwaitWaiters(int n, std::chrono::milliseconds timeout) {
  std::unique_lock g(mu_);
  return changed_.wait_for(g, timeout, [&] {
    int settled = 0;
    // With two waiters settled at epoch 3, an Advance to 4 drops the count to 0 until they loop
    // again.
    for (const auto& [id, epoch] : idle_at_)
      if (epoch == epoch_) ++settled;
    return settled >= n;
  });
}

}  // namespace orvan::remote
