#include "framework/base/task_runner.h"

#include <algorithm>
#include <utility>

namespace vesk {

namespace internal {

// A task is claimed exactly once, by a worker or by a waiter, under mu.
struct taskState {
  std::mutex mu;
  std::condition_variable done_cv;  // Paired with mu.
  // Guarded by mu.
  std::function<void()> fn;
  bool claimed = false;
  bool done = false;
  // Called after the task ran, with the runner's own bookkeeping.
  std::function<void()> finished;

  // Takes the function when nobody has; the caller then runs it.
  std::function<void()> claim() {
    std::lock_guard lock(mu);
    if (claimed) return nullptr;
    claimed = true;
    return std::move(fn);
  }
  void finish() {
    std::function<void()> f;
    {
      std::lock_guard lock(mu);
      done = true;
      f = std::move(finished);
    }
    done_cv.notify_all();
    if (f) f();
  }
};

}  // namespace internal

bool Task::Done() const {
  if (!st_) return true;
  std::lock_guard lock(st_->mu);
  return st_->done;
}

void Task::Wait() const {
  if (!st_) return;
  if (auto fn = st_->claim()) {
    fn();
    st_->finish();
    return;
  }
  std::unique_lock lock(st_->mu);
  st_->done_cv.wait(lock, [&] { return st_->done; });
}

TaskRunner::TaskRunner(size_t max_threads) : max_threads_(std::max<size_t>(max_threads, 1)) {}

TaskRunner::~TaskRunner() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  work_.notify_all();
  // Workers empty the queue before they leave, so nothing posted is lost. A task
  // still running may post and so add a worker: take each one out under the
  // lock (the list may grow and move meanwhile) and join it outside.
  //
  // A task a waiter took through Task::Wait runs on that thread and reports its
  // end here when it returns, so the runner stays until then. It may post more
  // meanwhile: a new worker is joined like the others, and what no worker is
  // left for (the list is full) runs on this thread.
  for (size_t i = 0;;) {
    std::thread t;
    std::shared_ptr<internal::taskState> st;
    {
      std::unique_lock lock(mu_);
      idle_.wait(lock, [&] { return i < threads_.size() || unfinished_ == 0 || !queue_.empty(); });
      if (i < threads_.size()) {
        t = std::move(threads_[i++]);
      } else if (!queue_.empty()) {
        st = std::move(queue_.front());
        queue_.pop_front();
      } else {
        break;
      }
    }
    if (t.joinable()) {
      t.join();
    } else if (auto fn = st->claim()) {
      fn();
      st->finish();
    }
  }
}

Task TaskRunner::Post(std::function<void()> fn) {
  auto st = std::make_shared<internal::taskState>();
  st->fn = std::move(fn);
  st->finished = [this] {
    std::lock_guard lock(mu_);
    if (--unfinished_ == 0) idle_.notify_all();
  };
  bool stopping;
  {
    std::lock_guard lock(mu_);
    stopping = stopping_;
    ++unfinished_;
    queue_.push_back(st);
    if (queue_.size() > idle_threads_ && threads_.size() < max_threads_) {
      threads_.emplace_back([this] { workerLoop(); });
    }
  }
  work_.notify_one();
  // The destructor, once its workers are joined, waits for these itself.
  if (stopping) idle_.notify_all();
  return Task(std::move(st));
}

void TaskRunner::Wait() {
  std::deque<std::shared_ptr<internal::taskState>> queued;
  {
    std::lock_guard lock(mu_);
    queued = queue_;
  }
  // What no worker has started yet runs here, so a task may wait for the runner.
  for (const auto& st : queued) Task(st).Wait();
  std::unique_lock lock(mu_);
  idle_.wait(lock, [&] { return unfinished_ == 0; });
}

size_t TaskRunner::Threads() const {
  std::lock_guard lock(mu_);
  return threads_.size();
}

void TaskRunner::workerLoop() {
  std::unique_lock lock(mu_);
  for (;;) {
    if (queue_.empty()) {
      if (stopping_) return;
      ++idle_threads_;
      work_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
      --idle_threads_;
      continue;
    }
    auto st = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    if (auto fn = st->claim()) {
      fn();
      st->finish();
    }
    st.reset();
    lock.lock();
  }
}

}  // namespace vesk
