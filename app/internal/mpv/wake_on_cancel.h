// Wakes a libmpv core when a context ends, so that a pending mpv_wait_event
// returns at once instead of at its timeout.
//
// THREAD-SAFETY: the hook runs on the cancelling thread. Withdraw is called once,
// by the owner, before the core may go; it waits for a wake-up that has already
// taken the lock, and a hook that starts after it does nothing.
#ifndef APP_INTERNAL_MPV_WAKE_ON_CANCEL_H_
#define APP_INTERNAL_MPV_WAKE_ON_CANCEL_H_

#include <functional>
#include <memory>
#include <mutex>

#include "app/internal/mpv/libmpv.h"
#include "framework/base/context.h"

namespace orvan::mpv::internal {

class WakeOnCancel {
 public:
  WakeOnCancel(const vesk::Context& ctx, const Api* lib, mpv_handle* h) : state_(std::make_shared<State>()) {
    // The hook keeps the state alive: the cancelling thread may take it before
    // Withdraw and run it after this object is gone.
    unhook_ = ctx.AfterCancel([state = state_, lib, h] {
      std::lock_guard lock(state->mu);
      if (!state->withdrawn) lib->wakeup(h);
    });
  }
  WakeOnCancel(const WakeOnCancel&) = delete;
  WakeOnCancel& operator=(const WakeOnCancel&) = delete;

  void Withdraw() {
    if (unhook_) unhook_();
    std::lock_guard lock(state_->mu);
    state_->withdrawn = true;
  }

 private:
  struct State {
    std::mutex mu;
    bool withdrawn = false;  // Guarded by mu.
  };
  std::shared_ptr<State> state_;
  std::function<bool()> unhook_;
};

}  // namespace orvan::mpv::internal

#endif  // APP_INTERNAL_MPV_WAKE_ON_CANCEL_H_
