/*
 * Keeps one mutex-guarded list of threads, pruned at each start and emptied by the final join. A
 * task sets its flag last; the next runInBackground moves flagged entries out under the lock and
 * joins them after releasing it, so a join holds up no other caller. joinBackgroundTasks takes
 * whatever is left.
 */
#include "framework/base/background.h"

#include <atomic>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

namespace vesk {

namespace {

struct task {
  std::thread thread;
  std::atomic<bool> done{false};
};

struct registry {
  std::mutex mu;
  std::list<std::unique_ptr<task>> tasks;  // Guarded by mu.
};

// Never destroyed: a task may still run while the process exits.
registry& Tasks() {
  static registry* r = new registry;
  return *r;
}

std::list<std::unique_ptr<task>> TakeFinished(bool all) {
  registry& r = Tasks();
  std::list<std::unique_ptr<task>> out;
  std::lock_guard lock(r.mu);
  for (auto it = r.tasks.begin(); it != r.tasks.end();) {
    if (all || (*it)->done.load()) {
      out.push_back(std::move(*it));
      it = r.tasks.erase(it);
    } else {
      ++it;
    }
  }
  return out;
}

}  // namespace

void runInBackground(std::function<void()> fn) {
  for (auto& t : TakeFinished(false)) t->thread.join();
  auto t = std::make_unique<task>();
  task* raw = t.get();
  {
    registry& r = Tasks();
    // Held until the thread is assigned: a short task may set done first, and another caller must
    // not take the entry before then.
    std::lock_guard lock(r.mu);
    r.tasks.push_back(std::move(t));
    try {
      raw->thread = std::thread([raw, fn = std::move(fn)] {
        fn();
        raw->done.store(true);
      });
    } catch (...) {
      r.tasks.pop_back();
      throw;
    }
  }
}

void joinBackgroundTasks() {
  for (auto& t : TakeFinished(true)) {
    if (t->thread.joinable() && t->thread.get_id() != std::this_thread::get_id()) t->thread.join();
  }
}

}  // namespace vesk
