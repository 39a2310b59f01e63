/*
 * Turns reads of a plain atomic counter into graph dependencies or reports about view bodies. All
 * of it rests on the shared |skipped|: the counter less |skipped| is the net count, and closing a
 * run or bracket moves |skipped| so that the net count falls back to where it began. Reads are
 * thus charged to the innermost run or bracket and hidden from the code around it.
 */
#include "framework/internal/reactive/outside.h"

#include <algorithm>

namespace vesk::reactive {

namespace internal {

namespace {

uint64_t counterNow() { return readCounter->load(std::memory_order_relaxed); }

void pruneRoots(outside* t) {
  std::erase_if(t->roots, [](const Ref<outsideCounter>& c) { return !c->sig; });
}

// The owner current now, made on demand for nobody.
ownerRec* ownerNow() {
  if (rt.owner != nullptr) return rt.owner;
  if (rt.current == nullptr) return nullptr;
  if (rt.current->inner != nullptr) return rt.current->inner;
  return rt.current->owner;
}

}  // namespace

node* outside::signalFor(node* n) {
  if (n->owner == nullptr) return global.raw();
  ownerRec* root = n->owner;
  while (ownerRec* up = root->Up()) root = up;
  // A root without a counter signal, or with one made for another tracker, gets a fresh one.
  if (root->out != this || !root->outSig) {
    root->out = this;
    if (root->outSig) outsideRootGone(root->outSig.get());
    root->outSig = AdoptRef(new outsideCounter());
    root->outSig->sig = NewSignal(int64_t{0});
    pruneRoots(this);
    roots.push_back(root->outSig);
  }
  return root->outSig->sig.raw();
}

void outside::bump() {
  Batch([&] {
    global.Set(global.Peek() + 1);
    // Setting a signal may release roots; walk a copy of the list.
    std::vector<Ref<outsideCounter>> list = roots;
    for (const Ref<outsideCounter>& c : list) {
      if (c->sig) c->sig.Set(c->sig.Peek() + 1);
    }
    pruneRoots(this);
  });
}

// |mark| is the net count from the start of the run. With counter 10 and |skipped| 3 it is 7;
// after two reads |skipped| becomes 12 - 7 = 5, so the enclosing code sees 7 again, even when |n|
// is disposed.
void outsideEnd(node* n, uint64_t mark) noexcept {
  uint64_t now = counterNow();
  uint64_t counted_before = now - skipped;
  skipped = now - mark;
  if (counted_before == mark) return;
  if (n->flags & kDisposed) return;
  track(tracker->signalFor(n));
}

void outsideRootGone(outsideCounter* c) noexcept { c->sig = Signal<int64_t>(); }

bodyState openBody() {
  bodyState prev = body;
  body.active = true;
  body.start = counterNow();
  body.base = body.start - skipped;
  body.claimed = 0;
  return prev;
}

void restoreBody(const bodyState& saved) noexcept { body = saved; }

// Two net reads with one claim report the body, with two claims they do not. |body| is put back
// before the callback, which may open brackets itself.
void endBody(ownerRec* o, const bodyState& saved) {
  uint64_t base = body.base;
  uint64_t claimed = body.claimed;
  body = saved;
  uint64_t now = counterNow();
  uint64_t reads = now - skipped - base;
  skipped = now - base;
  if (claimed >= reads) return;
  if (tracker->body && o != nullptr) tracker->body(Owner::From(o));
}

}  // namespace internal

std::function<void()> Outside(const std::atomic<uint64_t>* counter,
                              std::function<void(Owner)> body) {
  auto* t = new internal::outside();
  t->global = NewSignal(int64_t{0});
  t->body = std::move(body);
  internal::tracker = t;
  internal::readCounter = counter;
  internal::skipped = counter->load(std::memory_order_relaxed);
  return [t] { t->bump(); };
}

BodyMark EnterBody() {
  using namespace internal;
  BodyMark m;
  m.untracking = rt.untracking;
  m.inBody = rt.inBody;
  rt.untracking = false;
  rt.inBody = true;
  // Inside an open bracket or a running observer, reads count towards what is already running.
  if (tracker != nullptr && !body.active && rt.observer == nullptr) {
    m.prev = openBody();
    m.opened = true;
  }
  return m;
}

void ExitBody(const BodyMark& m) {
  using namespace internal;
  rt.untracking = m.untracking;
  rt.inBody = m.inBody;
  if (m.opened) endBody(ownerNow(), m.prev);
}

bool InBody() {
  using namespace internal;
  return rt.observer == nullptr && rt.inBody && !rt.untracking;
}

bool BindOutside(uint64_t stamp) {
  using namespace internal;
  // A body opened at counter 10 stamps its first read 11, so 10 or less belongs to earlier code.
  if (tracker == nullptr || !body.active || !InBody() || stamp <= body.start) return false;
  uint64_t reads = readCounter->load(std::memory_order_relaxed) - skipped - body.base;
  if (body.claimed >= reads) return false;
  ++body.claimed;
  return true;
}

}  // namespace vesk::reactive
