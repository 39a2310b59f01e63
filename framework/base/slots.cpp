#include "framework/base/slots.h"

#include "framework/base/cancel_hook.h"

namespace vesk {

Status Slots::Acquire(const Context& ctx) {
  CancelHook wake(ctx, [this] {
    std::lock_guard lock(mu_);
    freed_.notify_all();
  });
  std::unique_lock lock(mu_);
  freed_.wait(lock, [&] { return free_ > 0 || ctx.Done(); });
  const bool got = free_ > 0 && !ctx.Done();
  if (got) --free_;
  lock.unlock();
  // The hook takes mu_: withdrawn only once it is let go.
  wake.Withdraw();
  if (!got) return Fail(*ctx.Err());
  return Ok();
}

void Slots::Release() {
  {
    std::lock_guard lock(mu_);
    ++free_;
  }
  freed_.notify_all();
}

}  // namespace vesk
