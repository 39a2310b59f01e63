#include "framework/base/cancel_hook.h"

#include <atomic>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

namespace vesk {
namespace {

using namespace std::chrono_literals;

TEST(CancelHook, RunsOnceOnCancel) {
  auto [ctx, cancel] = WithCancel(Context::Background());
  int runs = 0;
  CancelHook hook(ctx, [&] { ++runs; });
  cancel();
  cancel();
  EXPECT_EQ(runs, 1);
  EXPECT_TRUE(hook.Withdraw());
}

TEST(CancelHook, RunsAtOnceOnADoneContext) {
  auto [ctx, cancel] = WithCancel(Context::Background());
  cancel();
  int runs = 0;
  CancelHook hook(ctx, [&] { ++runs; });
  EXPECT_EQ(runs, 1);
}

TEST(CancelHook, WithdrawnHookNeverRunsAndDropsItsCapture) {
  auto [ctx, cancel] = WithCancel(Context::Background());
  auto owned = std::make_shared<int>(1);
  std::weak_ptr<int> watch = owned;
  bool ran = false;
  {
    CancelHook hook(ctx, [&ran, owned = std::move(owned)] { ran = true; });
    EXPECT_FALSE(hook.Withdraw());
  }
  EXPECT_TRUE(watch.expired());
  cancel();
  EXPECT_FALSE(ran);
}

// The guarantee owners rely on: once Withdraw returns, the hook is not in the
// middle of touching what the owner is about to free.
TEST(CancelHook, WithdrawWaitsForARunningHook) {
  auto [ctx, cancel] = WithCancel(Context::Background());
  std::atomic<bool> started{false}, finished{false};
  CancelHook hook(ctx, [&] {
    started = true;
    std::this_thread::sleep_for(50ms);
    finished = true;
  });
  std::thread canceller([cancel = cancel] { cancel(); });
  for (int i = 0; i < 1000 && !started; ++i) std::this_thread::sleep_for(1ms);
  ASSERT_TRUE(started);
  EXPECT_TRUE(hook.Withdraw());
  EXPECT_TRUE(finished);
  canceller.join();
}

TEST(CancelHook, HookMayDestroyItsOwnGuard) {
  auto [ctx, cancel] = WithCancel(Context::Background());
  auto hook = std::make_unique<CancelHook>();
  bool ran = false;
  *hook = CancelHook(ctx, [&] {
    hook.reset();
    ran = true;
  });
  cancel();
  EXPECT_TRUE(ran);
  EXPECT_FALSE(hook);
}

// Many cancels racing many withdrawals: under ASan a hook that outlives its
// guard's promise shows as a use of freed memory.
TEST(CancelHook, RacingCancelAndWithdraw) {
  for (int i = 0; i < 200; ++i) {
    auto [ctx, cancel] = WithCancel(Context::Background());
    auto target = std::make_unique<int>(0);
    CancelHook hook(ctx, [p = target.get()] { ++*p; });
    std::thread t([cancel = cancel] { cancel(); });
    hook.Withdraw();
    target.reset();
    t.join();
  }
}

}  // namespace
}  // namespace vesk
