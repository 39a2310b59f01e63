#include "framework/internal/gridlayout/gridlayout.h"

#include <atomic>

namespace vesk::gridlayout {

namespace {
std::atomic<LinkFn>& hook() {
  static std::atomic<LinkFn> h{nullptr};
  return h;
}
}  // namespace

void SetLinkHook(LinkFn fn) { hook().store(fn, std::memory_order_release); }
LinkFn LinkHook() { return hook().load(std::memory_order_acquire); }
void Link() {
  if (LinkFn fn = LinkHook()) fn();
}

}  // namespace vesk::gridlayout
