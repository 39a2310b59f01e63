// The time the remote server's tickers and its PIN window read, injected so that
// tests step time instead of sleeping.
//
// THREAD-SAFETY: every member may be called from any thread.
#ifndef APP_INTERNAL_REMOTE_CLOCK_H_
#define APP_INTERNAL_REMOTE_CLOCK_H_

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace orvan::remote {

class Clock {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  using Duration = std::chrono::steady_clock::duration;

  virtual ~Clock() = default;
  virtual TimePoint Now() const = 0;
  // Blocks on |cv| (with |lock| held on entry and exit) until |stop| holds or the
  // clock reaches |deadline|. |cv| must be notified, under |lock|'s mutex,
  // whenever |stop| may have changed.
  virtual void WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, TimePoint deadline,
                         const std::function<bool()>& stop) = 0;

  // The steady clock of the process.
  static std::shared_ptr<Clock> System();
};

// A clock that moves only when told. Waiters look at it again every millisecond
// of real time, so Advance needs no access to their locks.
class ManualClock : public Clock {
 public:
  TimePoint Now() const override;
  void WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, TimePoint deadline,
                 const std::function<bool()>& stop) override;

  void Advance(Duration d);
  // Blocks (at most |timeout| of real time) until |n| waiters have looked at the
  // clock since the last Advance and gone back to waiting. False on timeout.
  bool AwaitWaiters(int n, std::chrono::milliseconds timeout = std::chrono::seconds(10));

 private:
  mutable std::mutex mu_;
  std::condition_variable changed_;  // Paired with mu_.
  // Guarded by mu_.
  TimePoint now_{std::chrono::hours(1)};
  uint64_t epoch_ = 0;
  uint64_t next_waiter_ = 0;
  std::map<uint64_t, uint64_t> idle_at_;  // waiter -> epoch it last settled at
};

}  // namespace orvan::remote

#endif  // APP_INTERNAL_REMOTE_CLOCK_H_
