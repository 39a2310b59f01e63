#include "framework/internal/raster/team.h"

#include <algorithm>
#include <deque>
#include <system_error>
#include <thread>

namespace vesk::raster {
namespace {

// A blocking queue of shares with a fixed capacity.
class poolQueue {
 public:
  void put(share* s) {
    std::unique_lock lock(mu_);
    not_full_.wait(lock, [&] { return items_.size() < kCapacity; });
    items_.push_back(s);
    not_empty_.notify_one();
  }
  share* take() {
    std::unique_lock lock(mu_);
    not_empty_.wait(lock, [&] { return !items_.empty(); });
    share* s = items_.front();
    items_.pop_front();
    not_full_.notify_one();
    return s;
  }

 private:
  static constexpr size_t kCapacity = 8;
  std::mutex mu_;
  std::condition_variable not_full_;   // Paired with mu_.
  std::condition_variable not_empty_;  // Paired with mu_.
  std::deque<share*> items_;           // Guarded by mu_.
};

// Never destroyed: pool threads block on it for the life of the process.
poolQueue& Queue() {
  static poolQueue* q = new poolQueue;
  return *q;
}

std::atomic<int32_t> started{0};
std::mutex& HireMutex() {
  static std::mutex* mu = new std::mutex;
  return *mu;
}
thread_local bool on_pool_thread = false;

// Starts pool threads until n exist; returns how many exist (fewer when the
// system refuses more threads).
int32_t hire(int32_t n) {
  const int32_t have = started.load(std::memory_order_acquire);
  if (have >= n) return have;
  std::lock_guard lock(HireMutex());
  while (started.load(std::memory_order_relaxed) < n) {
    try {
      std::thread([] {
        on_pool_thread = true;
        help();
      }).detach();
    } catch (const std::system_error&) {
      break;
    }
    started.fetch_add(1, std::memory_order_release);
  }
  return started.load(std::memory_order_relaxed);
}

}  // namespace

void help() {
  for (;;) {
    share* s = Queue().take();
    team* t = s->t;
    t->work(s->member);
    t->done();
  }
}

void team::work(int64_t member) {
  for (;;) {
    const int64_t p = next_.fetch_add(1, std::memory_order_relaxed);
    if (p >= parts_) return;
    do_(member, p);
  }
}

void team::done() {
  std::lock_guard lock(mu_);
  if (--wg_ == 0) idle_.notify_all();
}

void team::run(int64_t count, int64_t parts) {
  parts_ = parts;
  next_.store(0, std::memory_order_relaxed);
  int64_t members = std::min(count, parts);
  members = std::clamp<int64_t>(members, 1, kMaxMembers);
  if (on_pool_thread) members = 1;  // Waiting on the pool from inside it could deadlock.
  if (members > 1) members = std::min<int64_t>(members, hire(static_cast<int32_t>(members - 1)) + 1);
  lastMembers_ = members;
  if (members > 1) {
    {
      std::lock_guard lock(mu_);
      wg_ += members - 1;
    }
    for (int64_t m = 1; m < members; m++) {
      shares_[m] = share{this, m};
      Queue().put(&shares_[m]);
    }
  }
  work(0);
  if (members > 1) {
    std::unique_lock lock(mu_);
    idle_.wait(lock, [&] { return wg_ == 0; });
  }
}

namespace internal {
int32_t PoolThreads() { return started.load(); }
}  // namespace internal

}  // namespace vesk::raster
