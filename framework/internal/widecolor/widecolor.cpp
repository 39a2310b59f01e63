/*
 * Pairs the first Made with the registered hook: whichever call comes second finds the other's
 * mark under the lock and enables the hook.
 */
#include "framework/internal/widecolor/widecolor.h"

namespace vesk::widecolor {

namespace internal {

void enableHook(Hook* hook) { hook->EnableWide(); }

void Switch::Register(Hook* hook) {
  bool made;
  {
    std::lock_guard lock(mu_);
    hook_ = hook;
    made = made_;
  }
  if (made && hook != nullptr) enableHook(hook);
}

void Switch::Made() {
  Hook* hook;
  {
    std::lock_guard lock(mu_);
    // Later calls stop here, so the hook is not enabled again.
    if (made_) return;
    made_ = true;
    hook = hook_;
  }
  if (hook != nullptr) enableHook(hook);
}

}  // namespace internal

namespace {
internal::Switch& process() {
  static internal::Switch s;
  return s;
}
}  // namespace

void Register(Hook* hook) { process().Register(hook); }
void Made() { process().Made(); }

}  // namespace vesk::widecolor
