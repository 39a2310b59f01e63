/*
 * Threads handed over go into a queue that one joiner thread, started with the first of them,
 * empties in order, while two counters under the same mutex tell a waiter when its share has been
 * joined.
 */
#include "app/internal/mpv/thread_reaper.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>

namespace orvan::mpv::internal {
namespace {

class Reaper {
 public:
  void Add(std::thread t) {
    // join() on a thread that is not joinable throws, which on the joiner would end the process.
    if (!t.joinable()) return;
    std::lock_guard lock(mu_);
    if (!joiner_.joinable()) joiner_ = std::thread([this] { Run(); });
    queue_.push_back(std::move(t));
    ++added_;
    changed_.notify_all();
  }

  void WaitForAll() {
    std::unique_lock lock(mu_);
    // Fixing the count now bounds the wait: with added_ at 3 it ends at the third join, even if a
    // fourth thread arrives meanwhile.
    uint64_t target = added_;
    changed_.wait(lock, [&] { return joined_ >= target; });
  }

 private:
  void Run() {
    std::unique_lock lock(mu_);
    for (;;) {
      changed_.wait(lock, [&] { return !queue_.empty(); });
      std::thread t = std::move(queue_.front());
      queue_.pop_front();
      // Joining may take long; Add must not block behind it.
      lock.unlock();
      t.join();
      lock.lock();
      ++joined_;
      changed_.notify_all();
    }
  }

  std::mutex mu_;
  std::condition_variable changed_;  // Paired with mu_.
  // Guarded by mu_.
  std::deque<std::thread> queue_;
  uint64_t added_ = 0;
  uint64_t joined_ = 0;
  std::thread joiner_;
};

// Never destroyed: the joiner may still wait on a thread when the process exits.
Reaper& TheReaper() {
  static Reaper* reaper = new Reaper();
  return *reaper;
}

}  // namespace

void JoinLater(std::thread t) { TheReaper().Add(std::move(t)); }

void WaitForReapedForTesting() { TheReaper().WaitForAll(); }

}  // namespace orvan::mpv::internal
