#include "framework/base/cancel_hook.h"

#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

namespace vesk {

struct CancelHook::State {
  std::mutex mu;
  std::condition_variable idle;  // Paired with mu; signalled when a run ends.
  // Guarded by mu.
  std::function<void()> fn;  // Empty once taken for running or withdrawn.
  bool ran = false;
  bool running = false;
  std::thread::id runner;
};

CancelHook::CancelHook(const Context& ctx, std::function<void()> fn) : state_(std::make_shared<State>()) {
  state_->fn = std::move(fn);
  // The hook holds the state: the cancelling thread may take it just before
  // Withdraw and run it after this guard is gone.
  unhook_ = ctx.AfterCancel([state = state_] {
    std::function<void()> f;
    {
      std::lock_guard lock(state->mu);
      if (!state->fn) return;
      f = std::move(state->fn);
      state->fn = nullptr;
      state->ran = true;
      state->running = true;
      state->runner = std::this_thread::get_id();
    }
    // Outside the lock, so that the function may withdraw its own guard.
    f();
    f = nullptr;
    std::lock_guard lock(state->mu);
    state->running = false;
    state->idle.notify_all();
  });
}

CancelHook& CancelHook::operator=(CancelHook&& other) noexcept {
  if (this != &other) {
    Withdraw();
    state_ = std::move(other.state_);
    unhook_ = std::move(other.unhook_);
  }
  return *this;
}

bool CancelHook::Withdraw() {
  auto state = std::move(state_);
  auto unhook = std::move(unhook_);
  if (!state) return false;
  if (unhook) unhook();
  std::function<void()> dropped;
  std::unique_lock lock(state->mu);
  dropped = std::move(state->fn);
  state->fn = nullptr;
  if (state->running && state->runner != std::this_thread::get_id()) {
    state->idle.wait(lock, [&] { return !state->running; });
  }
  return state->ran;
}

}  // namespace vesk
