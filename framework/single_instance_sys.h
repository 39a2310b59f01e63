// Internal to the single instance: the socket and lock calls of each system
// (single_instance_linux.cpp).
#ifndef FRAMEWORK_SINGLE_INSTANCE_SYS_H_
#define FRAMEWORK_SINGLE_INSTANCE_SYS_H_

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace vesk::internal {

// Listens on each path (a stale file there is removed first) and serves
// hand-offs on background threads; paths already listened on are skipped.
void startListeners(const std::vector<std::string>& paths);
// Closes every listener, waits for its threads, and removes each socket file
// that is still the one this process made.
void stopListeners();
void closeLock(int fd);

// The threads serving hand-off connections, guarded by their owner's lock.
// Each raises its done flag as its last step, and finished ones are joined as
// new ones start: a long session with many later launches would otherwise keep
// every ended thread's stack.
class servingThreads {
 public:
  void start(std::function<void()> serve) {
    std::erase_if(tasks_, [](task& t) {
      if (!t.done->load()) return false;
      t.thread.join();
      return true;
    });
    auto done = std::make_shared<std::atomic<bool>>(false);
    tasks_.push_back({std::thread([serve = std::move(serve), done] {
                        serve();
                        done->store(true);
                      }),
                      done});
  }
  // Every thread, to be joined outside the owner's lock.
  servingThreads take() {
    servingThreads out;
    out.tasks_.swap(tasks_);
    return out;
  }
  void joinAll() {
    for (task& t : tasks_) t.thread.join();
    tasks_.clear();
  }
  size_t size() const { return tasks_.size(); }

 private:
  struct task {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  std::vector<task> tasks_;
};
// The serving threads not joined yet, for tests.
size_t servingThreadsForTesting();

}  // namespace vesk::internal

#endif  // FRAMEWORK_SINGLE_INSTANCE_SYS_H_
