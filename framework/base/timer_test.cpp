#include "framework/base/timer.h"

#include <atomic>
#include <cstdlib>
#include <system_error>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "framework/base/context.h"
#include "framework/base/testing/no_threads.h"

namespace vesk {
namespace {

using namespace std::chrono_literals;

bool WaitUntil(const std::function<bool()>& cond) {
  for (int i = 0; i < 1000 && !cond(); ++i) std::this_thread::sleep_for(5ms);
  return cond();
}

// A call made later with no delay runs first: the delay was waited out.
TEST(AfterDelay, RunsOnceAfterTheDelay) {
  std::atomic<int> runs{0};
  std::atomic<bool> prompt_ran_first{false};
  std::atomic<bool> prompt_ran{false};
  auto call = AfterDelay(300ms, [&] {
    prompt_ran_first = prompt_ran.load();
    ++runs;
  });
  auto prompt = AfterDelay(0ms, [&] { prompt_ran = true; });
  ASSERT_TRUE(WaitUntil([&] { return runs == 1; }));
  EXPECT_TRUE(prompt_ran_first) << "the delayed call ran before one due at once";
  EXPECT_FALSE(call.Cancel());  // already ran
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(runs, 1);
}

TEST(AfterDelay, CancelBeforeItFiresStopsItAndFreesItsCapture) {
  auto owned = std::make_shared<int>(1);
  std::weak_ptr<int> watch = owned;
  std::atomic<bool> ran{false};
  auto call = AfterDelay(1h, [&ran, owned = std::move(owned)] { ran = true; });
  EXPECT_FALSE(watch.expired());
  EXPECT_TRUE(call.Cancel());
  EXPECT_TRUE(watch.expired());
  EXPECT_FALSE(call.Cancel());  // twice is harmless
  EXPECT_FALSE(ran);
}

// A huge delay must mean "never", not wrap around into the past.
TEST(AfterDelay, HugeDelayNeverFires) {
  std::atomic<bool> ran{false};
  auto call = AfterDelay(std::chrono::steady_clock::duration::max(), [&] { ran = true; });
  std::this_thread::sleep_for(30ms);
  EXPECT_FALSE(ran);
  EXPECT_TRUE(call.Cancel());
}

TEST(AfterDelay, CancelWaitsForARunInProgress) {
  std::atomic<bool> started{false}, finished{false};
  auto call = AfterDelay(0ms, [&] {
    started = true;
    std::this_thread::sleep_for(50ms);
    finished = true;
  });
  ASSERT_TRUE(WaitUntil([&] { return started.load(); }));
  EXPECT_FALSE(call.Cancel());
  EXPECT_TRUE(finished);
}

TEST(AfterDelay, DestroyingTheHandleCancelsAndCancelFromInsideReturns) {
  std::atomic<bool> ran{false};
  { auto call = AfterDelay(20ms, [&] { ran = true; }); }
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(ran);

  // The function drops its own handle: that must not wait for itself.
  auto holder = std::make_unique<DelayedCall>();
  std::atomic<bool> assigned{false}, done{false};
  *holder = AfterDelay(0ms, [&] {
    WaitUntil([&] { return assigned.load(); });
    holder.reset();
    done = true;
  });
  assigned = true;
  EXPECT_TRUE(WaitUntil([&] { return done.load(); }));
}

TEST(AfterDelay, FiresInDeadlineOrder) {
  std::mutex mu;
  std::vector<int> order;
  auto record = [&](int i) {
    return [&, i] {
      std::lock_guard lock(mu);
      order.push_back(i);
    };
  };
  auto c = AfterDelay(60ms, record(3));
  auto a = AfterDelay(20ms, record(1));
  auto b = AfterDelay(40ms, record(2));
  ASSERT_TRUE(WaitUntil([&] {
    std::lock_guard lock(mu);
    return order.size() == 3;
  }));
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

// The timer thread is started by the first deadline or delayed call. One the
// process had no thread for was never asked for again, so from then on no
// deadline ever fired; the run goes in a fresh process, whose timer has not
// started yet.
void firstCallWithoutAThreadThenMore() {
  {
    testing::NoNewThreads none;
    if (!none.active) std::exit(0);  // Threads cannot be refused here.
    bool refused = false;
    try {
      auto call = AfterDelay(1ms, [] {});
    } catch (const std::system_error&) {
      refused = true;
    }
    if (!refused) std::exit(2);
    if (internal::DeadlineTimer::Get().Pending() != 0) std::exit(3);
  }
  std::atomic<bool> ran{false};
  auto call = AfterDelay(1ms, [&] { ran = true; });
  auto [ctx, cancel] = WithTimeout(Context::Background(), 1ms);
  const bool fired = WaitUntil([&] { return ran.load() && ctx.Done(); });
  std::exit(fired ? 0 : 4);
}

TEST(DeadlineTimer, AThreadRefusedAtTheFirstCallIsAskedForAgain) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(firstCallWithoutAThreadThenMore(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace vesk
