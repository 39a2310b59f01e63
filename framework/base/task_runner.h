// A bounded pool of worker threads for background work that may block (network
// requests, file scans). Threads are made on demand up to the limit and stay
// until the runner is destroyed.
//
// A thread that waits for a task it posted never waits on work stuck in the
// queue behind itself: Task::Wait runs a task that no worker has started yet
// on the waiting thread instead.
//
// THREAD-SAFETY: Post and every Task member may be called from any thread,
// including from inside a task; TaskRunner::Wait from any thread but its workers. Destroying the runner runs what is still queued,
// joins every worker and waits for the tasks that waiters run; it must not
// happen on one of its own workers.
#ifndef FRAMEWORK_BASE_TASK_RUNNER_H_
#define FRAMEWORK_BASE_TASK_RUNNER_H_

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace vesk {

namespace internal {
struct taskState;
}  // namespace internal

// One posted task. Copies share the task; an empty Task is already done.
class Task {
 public:
  Task() = default;
  explicit Task(std::shared_ptr<internal::taskState> st) : st_(std::move(st)) {}
  bool Done() const;
  // Returns once the task has run; runs it here when no worker has taken it yet.
  void Wait() const;

 private:
  std::shared_ptr<internal::taskState> st_;
};

class TaskRunner {
 public:
  // At most |max_threads| workers (at least one).
  explicit TaskRunner(size_t max_threads);
  ~TaskRunner();
  TaskRunner(const TaskRunner&) = delete;
  TaskRunner& operator=(const TaskRunner&) = delete;

  Task Post(std::function<void()> fn);
  // Returns once every task posted before the call has run (and any posted
  // meanwhile); runs the ones still queued on the calling thread.
  void Wait();
  size_t Threads() const;

 private:
  void workerLoop();

  const size_t max_threads_;
  mutable std::mutex mu_;
  std::condition_variable work_;  // Paired with mu_: a task was queued or the runner stops.
  std::condition_variable idle_;  // Paired with mu_: running_ and queue_ may have emptied.
  // Guarded by mu_.
  std::deque<std::shared_ptr<internal::taskState>> queue_;
  std::vector<std::thread> threads_;
  size_t idle_threads_ = 0;
  size_t unfinished_ = 0;
  bool stopping_ = false;
};

}  // namespace vesk

#endif  // FRAMEWORK_BASE_TASK_RUNNER_H_
