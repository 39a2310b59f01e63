#include "app/internal/mpv/wake_on_cancel.h"

#include <atomic>
#include <future>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

namespace orvan::mpv::internal {
namespace {

std::atomic<int> g_wakeups{0};
void CountWakeup(mpv_handle*) { g_wakeups.fetch_add(1); }

mpv_handle* FakeHandle() { return reinterpret_cast<mpv_handle*>(uintptr_t{0x10}); }

TEST(WakeOnCancel, CancelBeforeWithdrawalWakesOnce) {
  g_wakeups = 0;
  Api api;
  api.wakeup = &CountWakeup;
  auto [ctx, cancel] = vesk::WithCancel(vesk::Context::Background());
  WakeOnCancel wake(ctx, &api, FakeHandle());
  cancel();
  wake.Withdraw();
  EXPECT_EQ(g_wakeups.load(), 1);
}

// The cancelling thread has taken the hook but not yet run it when the owner
// withdraws and lets the object (and the core) go: the late hook must touch
// neither.
TEST(WakeOnCancel, HookStartingAfterWithdrawalDoesNothing) {
  g_wakeups = 0;
  Api api;
  api.wakeup = &CountWakeup;
  auto [ctx, cancel] = vesk::WithCancel(vesk::Context::Background());
  std::promise<void> entered;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  // Registered first, so it runs first and holds the cancel half-way.
  ctx.AfterCancel([&entered, released] {
    entered.set_value();
    released.wait();
  });
  auto wake = std::make_unique<WakeOnCancel>(ctx, &api, FakeHandle());
  std::thread canceller([cancel = cancel] { cancel(); });
  entered.get_future().wait();
  wake->Withdraw();
  wake.reset();
  release.set_value();
  canceller.join();
  EXPECT_EQ(g_wakeups.load(), 0);
}

}  // namespace
}  // namespace orvan::mpv::internal
