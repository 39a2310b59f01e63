#include "framework/base/context.h"
#include "framework/base/deadline_timer.h"

#include <atomic>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace vesk {
namespace {

using namespace std::chrono_literals;

TEST(Context, BackgroundNeverDone) {
  Context ctx;
  EXPECT_FALSE(ctx.Done());
  EXPECT_FALSE(ctx.Err());
  EXPECT_FALSE(ctx.Deadline());
  EXPECT_TRUE(ctx.Check());
}

TEST(Context, CancelFromAnotherThreadWakesWaiter) {
  auto [ctx, cancel] = WithCancel(Context::Background());
  std::thread t([cancel = cancel] {
    std::this_thread::sleep_for(20ms);
    cancel();
  });
  // The wait's own limit lies past the hang guard: it ends in time only when
  // the cancel wakes it.
  auto waited = std::async(std::launch::async, [ctx = ctx] { return ctx.WaitFor(60s); });
  EXPECT_EQ(waited.wait_for(30s), std::future_status::ready) << "the cancel did not wake the waiter";
  EXPECT_TRUE(waited.get());
  t.join();
  ASSERT_TRUE(ctx.Err());
  EXPECT_TRUE(ctx.Err()->IsCancelled());
  EXPECT_EQ(ctx.Err()->Message(), "context canceled");
  cancel();  // twice is harmless
}

TEST(Context, DeadlineFiresHooksAndReportsDeadline) {
  auto [ctx, cancel] = WithTimeout(Context::Background(), 30ms);
  std::atomic<bool> fired{false};
  ctx.AfterCancel([&] { fired = true; });
  for (int i = 0; i < 500 && !fired; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(fired);
  EXPECT_TRUE(ctx.Done());
  EXPECT_TRUE(ctx.Err()->IsDeadline());
  EXPECT_FALSE(ctx.Err()->IsCancelled());
  EXPECT_EQ(ctx.Err()->Message(), "context deadline exceeded");
}

TEST(Context, ChildrenFollowParentAndInheritEarlierDeadline) {
  auto [parent, cancel_parent] = WithTimeout(Context::Background(), 1h);
  auto [child, cancel_child] = WithTimeout(parent, 2h);
  ASSERT_TRUE(child.Deadline());
  EXPECT_EQ(*child.Deadline(), *parent.Deadline());
  auto [grandchild, cancel_grandchild] = WithCancel(child);
  cancel_parent();
  EXPECT_TRUE(child.Done());
  EXPECT_TRUE(grandchild.Done());
  EXPECT_TRUE(grandchild.Err()->IsCancelled());
  // A child of a done context is done at once.
  auto [late, cancel_late] = WithCancel(parent);
  EXPECT_TRUE(late.Done());
}

// A wait with no practical bound (the largest duration) still waits for the
// cancel instead of returning at once.
TEST(Context, WaitForTheLongestDurationWaitsForCancel) {
  for (auto timeout : {Context::Clock::duration::max(), std::chrono::duration_cast<Context::Clock::duration>(
                                                            std::chrono::hours(24 * 365 * 200))}) {
    auto [ctx, cancel] = WithCancel(Context::Background());
    std::thread t([cancel = cancel] {
      std::this_thread::sleep_for(20ms);
      cancel();
    });
    EXPECT_TRUE(ctx.WaitFor(timeout));
    t.join();
    EXPECT_TRUE(ctx.Done());
  }
}

// A caller may check Done() while holding a lock that a hook takes. Once the
// deadline has passed, Done() says so at once, but the hooks still run on the
// timer thread, even when that thread is late (here: busy with another hook).
TEST(Context, DeadlineHooksNeverRunOnTheThreadAskingDone) {
  std::atomic<bool> blocker_running{false}, release{false};
  auto [busy, cancel_busy] = WithTimeout(Context::Background(), 5ms);
  busy.AfterCancel([&] {
    blocker_running = true;
    for (int i = 0; i < 500 && !release; ++i) std::this_thread::sleep_for(10ms);
  });
  for (int i = 0; i < 500 && !blocker_running; ++i) std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(blocker_running);

  auto [ctx, cancel] = WithTimeout(Context::Background(), 20ms);
  std::atomic<bool> ran{false};
  std::thread::id hook_thread;
  ctx.AfterCancel([&] {
    hook_thread = std::this_thread::get_id();
    ran = true;
  });
  std::this_thread::sleep_for(40ms);
  EXPECT_TRUE(ctx.Done());
  ASSERT_TRUE(ctx.Err());
  EXPECT_TRUE(ctx.Err()->IsDeadline());

  release = true;
  for (int i = 0; i < 500 && !ran; ++i) std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(ran);
  EXPECT_NE(hook_thread, std::this_thread::get_id());
  EXPECT_TRUE(ctx.Err()->IsDeadline());
}

TEST(Context, CancellingChildLeavesParent) {
  auto [parent, cancel_parent] = WithCancel(Context::Background());
  auto [child, cancel_child] = WithCancel(parent);
  cancel_child();
  EXPECT_TRUE(child.Done());
  EXPECT_FALSE(parent.Done());
}

TEST(Context, AfterCancelStopAndLateRegistration) {
  auto [ctx, cancel] = WithCancel(Context::Background());
  int runs = 0;
  auto stop = ctx.AfterCancel([&] { ++runs; });
  EXPECT_TRUE(stop());
  EXPECT_FALSE(stop());
  ctx.AfterCancel([&] { runs += 10; });
  cancel();
  EXPECT_EQ(runs, 10);
  // Registered after the end: runs at once.
  ctx.AfterCancel([&] { runs += 100; });
  EXPECT_EQ(runs, 110);
}

TEST(Context, ManyThreadsCancelAndWait) {
  for (int round = 0; round < 20; ++round) {
    auto [ctx, cancel] = WithCancel(Context::Background());
    std::atomic<int> woke{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 8; ++i) {
      waiters.emplace_back([&, ctx = ctx] {
        if (ctx.WaitFor(10s)) ++woke;
      });
    }
    std::thread canceller(cancel);
    canceller.join();
    for (auto& t : waiters) t.join();
    EXPECT_EQ(woke.load(), 8);
  }
}

// A huge timeout used to wrap around into a deadline in the past, so the
// context was done at once.
TEST(Context, HugeTimeoutMeansNoDeadline) {
  for (auto d : {Context::Clock::duration::max(), Context::Clock::duration::max() / 2}) {
    auto [ctx, cancel] = WithTimeout(Context::Background(), d);
    EXPECT_FALSE(ctx.Done());
    EXPECT_FALSE(ctx.WaitFor(1ms));
  }
  auto [past, cancel_past] = WithTimeout(Context::Background(), Context::Clock::duration::min());
  EXPECT_TRUE(past.Done());
  EXPECT_TRUE(past.Err()->IsDeadline());
}

// A cancelled timeout context used to stay queued for its deadline, holding
// its memory for an hour.
TEST(Context, CancelledTimeoutLeavesTheTimerQueue) {
  auto& timer = internal::DeadlineTimer::Get();
  const size_t before = timer.Pending();
  for (int i = 0; i < 50; ++i) {
    auto [ctx, cancel] = WithTimeout(Context::Background(), 1h);
    cancel();
  }
  auto [parent, cancel_parent] = WithCancel(Context::Background());
  for (int i = 0; i < 50; ++i) WithTimeout(parent, 1h);  // dropped at once
  {
    auto [kept, cancel_kept] = WithTimeout(parent, 1h);
    cancel_parent();
  }
  EXPECT_EQ(timer.Pending(), before);
}

// The cancel function is often all an owner keeps: the context itself went to
// the work, which may hold only a child of it. Cancelling used to do nothing
// once the last copy of the context was gone, so the child ran on and the
// hooks never ran.
TEST(Context, CancelAfterTheContextIsDroppedStillReachesChildrenAndHooks) {
  for (bool with_deadline : {false, true}) {
    auto [ctx, cancel] = with_deadline ? WithTimeout(Context::Background(), 1h) : WithCancel(Context::Background());
    auto [child, cancel_child] = WithCancel(ctx);
    auto [grandchild, cancel_grandchild] = WithTimeout(child, 2h);
    int hooks = 0;
    ctx.AfterCancel([&] { ++hooks; });
    ctx = Context();
    child = Context();
    cancel();
    EXPECT_TRUE(grandchild.Done()) << with_deadline;
    ASSERT_TRUE(grandchild.Err()) << with_deadline;
    EXPECT_TRUE(grandchild.Err()->IsCancelled()) << with_deadline;
    EXPECT_EQ(hooks, 1) << with_deadline;
    cancel();
    EXPECT_EQ(hooks, 1) << with_deadline;
  }
}

// The first Done() to see a passed deadline records it; the timer thread runs
// the cancel later. A cancel called in between used to hand the children
// "context canceled", though the deadline they share had passed for them too.
TEST(Context, ChildrenOfAContextPastItsDeadlineReportTheDeadline) {
  struct Blocker {
    std::atomic<bool> running{false}, release{false}, done{false};
  };
  auto blocker = std::make_shared<Blocker>();
  auto [busy, cancel_busy] = WithTimeout(Context::Background(), 5ms);
  busy.AfterCancel([blocker] {
    blocker->running = true;
    for (int i = 0; i < 500 && !blocker->release; ++i) std::this_thread::sleep_for(10ms);
    blocker->done = true;
  });
  for (int i = 0; i < 500 && !blocker->running; ++i) std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(blocker->running);

  auto [ctx, cancel] = WithTimeout(Context::Background(), 10ms);
  auto [child, cancel_child] = WithCancel(ctx);
  while (Context::Clock::now() < *ctx.Deadline()) std::this_thread::sleep_for(1ms);
  EXPECT_TRUE(ctx.Done());
  cancel();
  blocker->release = true;
  ASSERT_TRUE(child.Err());
  EXPECT_TRUE(child.Err()->IsDeadline());
  EXPECT_TRUE(ctx.Err()->IsDeadline());
  for (int i = 0; i < 500 && !blocker->done; ++i) std::this_thread::sleep_for(10ms);
}

}  // namespace
}  // namespace vesk
