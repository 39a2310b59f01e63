#include "framework/base/task_runner.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include <gtest/gtest.h>

namespace vesk {
namespace {

// A gate the test opens once; tasks wait on it.
struct Gate {
  std::mutex mu;
  std::condition_variable cv;
  bool open = false;
  void Open() {
    {
      std::lock_guard lock(mu);
      open = true;
    }
    cv.notify_all();
  }
  void Pass() {
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return open; });
  }
};

TEST(TaskRunner, NeverMoreThreadsThanTheLimit) {
  TaskRunner runner(3);
  Gate gate;
  std::mutex mu;
  std::set<std::thread::id> ids;
  for (int i = 0; i < 20; ++i) {
    runner.Post([&] {
      gate.Pass();
      std::lock_guard lock(mu);
      ids.insert(std::this_thread::get_id());
    });
  }
  EXPECT_LE(runner.Threads(), 3u);
  gate.Open();
  runner.Wait();
  // Wait runs what no worker has started on the waiting thread itself.
  ids.erase(std::this_thread::get_id());
  EXPECT_LE(ids.size(), 3u);
  EXPECT_LE(runner.Threads(), 3u);
}

// With one thread, a task waiting for a task it posted would wait forever if
// the waiter did not run the queued one itself.
TEST(TaskRunner, WaitingForAQueuedTaskRunsItOnTheWaiter) {
  TaskRunner runner(1);
  std::atomic<int> inner_runs{0};
  std::thread::id outer_id, inner_id;
  runner.Post([&] {
        outer_id = std::this_thread::get_id();
        Task inner = runner.Post([&] {
          inner_id = std::this_thread::get_id();
          inner_runs++;
        });
        inner.Wait();
        EXPECT_TRUE(inner.Done());
      })
      .Wait();
  runner.Wait();
  EXPECT_EQ(inner_runs.load(), 1);  // claimed once, never run twice
  EXPECT_EQ(inner_id, outer_id);
}

TEST(TaskRunner, WaitReturnsAfterEveryTaskAndDestructionRunsTheQueue) {
  std::atomic<int> runs{0};
  {
    TaskRunner runner(2);
    for (int i = 0; i < 50; ++i) runner.Post([&] { runs++; });
    runner.Wait();
    EXPECT_EQ(runs.load(), 50);
    for (int i = 0; i < 50; ++i) runner.Post([&] { runs++; });
  }
  EXPECT_EQ(runs.load(), 100);
  EXPECT_TRUE(Task().Done());
  Task().Wait();  // an empty task is done
}

// Tasks that post tasks while the runner is being destroyed make new workers;
// the destructor must join those too, not walk a list that grows under it.
TEST(TaskRunner, DestructionWhileTasksPostMoreWorkers) {
  for (int round = 0; round < 20; ++round) {
    std::atomic<int> runs{0};
    Gate gate;
    TaskRunner* runner_of = nullptr;
    std::function<void(int)> spawn = [&](int depth) {
      runs++;
      if (depth == 0) return;
      for (int i = 0; i < 2; ++i) runner_of->Post([&spawn, depth] { spawn(depth - 1); });
    };
    std::thread opener;
    {
      TaskRunner runner(32);
      runner_of = &runner;
      runner.Post([&] {
        gate.Pass();
        spawn(6);
      });
      opener = std::thread([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        gate.Open();
      });
      // The destructor starts while the first task is held at the gate.
    }
    opener.join();
    EXPECT_EQ(runs.load(), 127) << round;
  }
}

// A task that another thread took from the queue through Task::Wait runs on
// that thread, not on a worker. The destructor used to return as soon as the
// workers were joined, with that task still running and about to report its
// end to the freed runner.
TEST(TaskRunner, DestructionWaitsForATaskRunningOnAWaiter) {
  auto runner = std::make_unique<TaskRunner>(1);
  Gate taken;
  std::mutex mu;
  std::condition_variable cv;
  bool destroyed = false;
  bool ran_past_destruction = false;
  // Holds the only worker until the waiter has taken the second task.
  runner->Post([&] { taken.Pass(); });
  Task task = runner->Post([&] {
    taken.Open();
    std::unique_lock lock(mu);
    // Bounded, so a correct destructor that waits for this task goes on.
    ran_past_destruction = cv.wait_for(lock, std::chrono::milliseconds(300), [&] { return destroyed; });
  });
  std::thread waiter([task] { task.Wait(); });
  taken.Pass();
  runner.reset();
  {
    std::lock_guard lock(mu);
    destroyed = true;
  }
  cv.notify_all();
  waiter.join();
  EXPECT_FALSE(ran_past_destruction);
  EXPECT_TRUE(task.Done());
}

// Such a task may post more while the runner is being destroyed, when every
// worker has left and no new one may start: what it posts still runs, and the
// destructor returns only after.
TEST(TaskRunner, DestructionRunsWhatATaskOnAWaiterPosts) {
  auto runner = std::make_unique<TaskRunner>(1);
  TaskRunner* raw = runner.get();
  Gate taken;
  std::mutex mu;
  std::condition_variable cv;
  bool destroyed = false;
  std::atomic<bool> posted_ran{false};
  bool ran_before_return = false;
  runner->Post([&] { taken.Pass(); });
  Task task = runner->Post([&] {
    taken.Open();
    {
      // Gives the destructor time to join the worker; bounded, since it waits
      // for this task.
      std::unique_lock lock(mu);
      cv.wait_for(lock, std::chrono::milliseconds(300), [&] { return destroyed; });
    }
    raw->Post([&] { posted_ran = true; });
  });
  std::thread waiter([task] { task.Wait(); });
  taken.Pass();
  runner.reset();
  ran_before_return = posted_ran;
  {
    std::lock_guard lock(mu);
    destroyed = true;
  }
  cv.notify_all();
  waiter.join();
  EXPECT_TRUE(ran_before_return);
}

}  // namespace
}  // namespace vesk
