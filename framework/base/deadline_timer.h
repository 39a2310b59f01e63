// The process's one timer thread, shared by context deadlines and AfterDelay.
//
// THREAD-SAFETY: every member may be called from any thread. Queued functions
// run on the timer thread, outside its lock, one after another, so each may
// call Add and Remove.
#ifndef FRAMEWORK_BASE_DEADLINE_TIMER_H_
#define FRAMEWORK_BASE_DEADLINE_TIMER_H_

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <utility>

namespace vesk::internal {

using TimerClock = std::chrono::steady_clock;

// |base| + |d|, clamped to the clock's range instead of overflowing, so a huge
// duration means "never" rather than a time in the past.
TimerClock::time_point SaturatingAdd(TimerClock::time_point base, TimerClock::duration d);

class DeadlineTimer {
 public:
  using Key = std::pair<TimerClock::time_point, uint64_t>;

  // Created on first use and never destroyed, so nothing queued outlives it at exit.
  static DeadlineTimer& Get();

  Key Add(TimerClock::time_point when, std::function<void()> fire);
  // Drops an entry that has not been taken for running yet; true when it did.
  bool Remove(const Key& key);
  // Entries still waiting (for tests that check nothing is retained).
  size_t Pending();

 private:
  DeadlineTimer() = default;
  void Loop();

  std::mutex mu_;
  std::condition_variable cv_;  // Paired with mu_.
  // Guarded by mu_.
  std::map<Key, std::function<void()>> queue_;
  uint64_t next_id_ = 1;
  bool started_ = false;
};

}  // namespace vesk::internal

#endif  // FRAMEWORK_BASE_DEADLINE_TIMER_H_
