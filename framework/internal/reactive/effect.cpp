/*
 * Starts new observers under the current owner and tells whether one can never run again.
 */
#include "framework/internal/reactive/effect.h"

namespace vesk::reactive {

namespace internal {

void startObserver(node* n, bool pre) {
  if (!adopt(n)) return;
  // With no owner to keep it, the node holds a reference to itself.
  if (n->owner == nullptr) {
    n->selfHeld = true;
    n->AddRef();
  }
  if (pre) n->depth = -1;
  n->compute();
}

}  // namespace internal

bool Effect::Static() const {
  using namespace internal;
  const node* n = n_.get();
  return n->run != 0 && n->deps == nullptr && !(n->flags & (kDirty | kDisposed)) &&
         !(n->status & kWaitStates);
}

}  // namespace vesk::reactive
