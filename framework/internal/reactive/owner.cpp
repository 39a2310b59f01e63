/*
 * Keeps the ownership tree: disposal runs down it, while failures and waiting states climb it to a
 * boundary. An owner is either a root or the inner owner of a node, made when first needed, and Up
 * joins both kinds into one chain. Disposal passes from disposeOwner to disposeNode and on to the
 * node's inner owner, carrying on past exceptions and raising the first at the end. catchFailure
 * starts the way up, through fail or hold. The current owner, observer and node live in the shared
 * |rt|.
 */
#include "framework/internal/reactive/owner.h"

#include <unordered_map>

#include "framework/base/log.h"
#include "framework/internal/reactive/outside.h"

namespace vesk::reactive {

namespace {

std::string exceptionText(const std::exception_ptr& err) {
  try {
    std::rethrow_exception(err);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
  }
  return "unknown exception";
}

}  // namespace

AsyncError::AsyncError(std::exception_ptr err) : err_(std::move(err)) {
  // Rethrowing a null exception_ptr is undefined, so a null |err| is not asked for its text.
  if (err_) text_ = exceptionText(err_);
}

namespace internal {

namespace {

// Compaction of an owner's list waits for this many self-disposed entries.
constexpr int32_t kCompactAfter = 16;

// Saves the five runtime fields that disposal and owner scopes change.
struct scope5 {
  scope5() noexcept
      : observer(rt.observer),
        owner(rt.owner),
        current(rt.current),
        untracking(rt.untracking),
        inBody(rt.inBody) {}
  ~scope5() {
    rt.observer = observer;
    rt.owner = owner;
    rt.current = current;
    rt.untracking = untracking;
    rt.inBody = inBody;
  }
  scope5(const scope5&) = delete;
  scope5& operator=(const scope5&) = delete;
  node* observer;
  ownerRec* owner;
  node* current;
  bool untracking;
  bool inBody;
};

// The first owner upward that has |hook| decides. If it is disposed or being disposed the answer
// is null, and no boundary further out is asked.
ownerRec* nearest(node* n, std::function<void(Node)> Boundary::* hook) {
  for (ownerRec* o = n->owner; o != nullptr; o = o->Up()) {
    if (o->bound && (*o->bound).*hook) {
      if (o->disposed || o->disposing) return nullptr;
      return o;
    }
  }
  return nullptr;
}

template <typename F>
void callHook(F&& fn) {
  Untrack([&] { fn(); });
}

}  // namespace

ownerRec::ownerRec() { ++liveOwners; }

// Disposal from a destructor: batched, so that what the clean-ups wake runs
// afterwards, and only when no exception is on its way up; failures are logged.
template <typename F>
void disposeInDestructor(const char* what, F&& dispose) noexcept {
  ++rt.batch;
  try {
    dispose();
  } catch (const std::exception& e) {
    log::Printf("reactive: a clean-up failed while its {} was released: {}", what, e.what());
  } catch (...) {
    log::Printf("reactive: a clean-up failed while its {} was released", what);
  }
  --rt.batch;
  if (std::uncaught_exceptions() == 0) maybeFlushQuietly();
}

ownerRec::~ownerRec() {
  if (!disposed) {
    refs = 1;  // Keeps Release calls made during the disposal from re-entering.
    disposeInDestructor("owner", [this] { disposeOwner(this); });
  }
  if (outSig) outsideRootGone(outSig.get());
  --liveOwners;
}

ownerRec* ownerRec::Up() const {
  if (innerOf != nullptr) return innerOf->owner;
  return up.get();
}

ownerRec* currentOwner() {
  if (rt.owner != nullptr) return rt.owner;
  node* n = rt.current;
  if (n == nullptr) return nullptr;
  if (n->inner == nullptr) {
    auto* o = new ownerRec();
    o->depth = n->depth;
    o->innerOf = n;
    // An owner made for an already disposed node starts out disposed, so adopt refuses what the
    // rest of the run creates.
    o->disposed = (n->flags & kDisposed) != 0;
    n->inner = o;
  }
  rt.owner = n->inner;
  return n->inner;
}

// Gives |n| to the current owner, whose list holds a reference. With no owner the node stands
// alone and the result is still true; false means the owner is closing or disposed, and |n| comes
// back already disposed.
bool adopt(node* n) {
  ownerRec* o = currentOwner();
  if (o == nullptr) return true;
  n->depth = o->depth + 1;
  if (o->disposed || o->closing) {
    n->flags |= kDisposed;
    return false;
  }
  n->owner = o;
  // Compacts once more than half the entries are dead: 17 dead among 33 qualify (33 < 34), among
  // 34 they do not.
  if (o->dead > kCompactAfter && o->owned.size() < 2 * static_cast<size_t>(o->dead)) {
    size_t keep = 0;
    for (node* m : o->owned) {
      if (m->flags & kDisposed) {
        if (m->owner == o) m->owner = nullptr;
        m->Release();
      } else {
        o->owned[keep++] = m;
      }
    }
    o->owned.resize(keep);
    o->dead = 0;
  }
  o->owned.push_back(n);
  n->AddRef();
  return true;
}

void disposeNode(node* n) {
  if (n->flags & kDisposed) return;
  // Flagged before anything else, so a clean-up or hook that disposes this node again returns at
  // once.
  n->flags = static_cast<uint8_t>((n->flags & ~kDirty) | kDisposed);
  if (!(n->flags & kRunning)) unlinkDeps(n);
  std::exception_ptr first;
  try {
    if (n->status & kWaitStates) settled(n);
  } catch (...) {
    first = std::current_exception();
  }
  if ((n->status & kReadiness) == kErrored) forgetAsyncError(n);
  if (n->owner != nullptr && !n->owner->disposing) ++n->owner->dead;
  if (n->inner != nullptr) {
    try {
      disposeOwner(n->inner);
    } catch (...) {
      if (!first) first = std::current_exception();
    }
  }
  // Last: releasing the self reference may destroy the node.
  if (n->selfHeld) {
    n->selfHeld = false;
    n->Release();
  }
  if (first) std::rethrow_exception(first);
}

void disposeQuietly(node* n) noexcept {
  disposeInDestructor("node", [n] { disposeNode(n); });
}

void disposeOwned(ownerRec* o) {
  if (o->owned.empty() && o->cleanups.empty()) return;
  // Called again from inside its own pass (a clean-up disposing the owner that
  // holds it): the pass under way disposes the rest, in order, and a second pass
  // here would run the owner's clean-ups before the entries still to go.
  if (o->disposing) return;
  Ref<ownerRec> keep(o);
  std::exception_ptr first;
  {
    o->disposing = true;
    scope5 scope;
    rt.observer = nullptr;
    rt.owner = nullptr;
    rt.current = nullptr;
    rt.untracking = true;
    rt.inBody = false;

    std::vector<node*> list;
    // The entries are taken out first, so nodes adopted during the pass land in a fresh list that
    // this pass does not walk.
    list.swap(o->owned);
    for (size_t i = list.size(); i-- > 0;) {
      try {
        disposeNode(list[i]);
      } catch (...) {
        if (!first) first = std::current_exception();
      }
    }
    // Releasing waits until the whole list is disposed, so a clean-up can still reach a sibling
    // that was disposed before it.
    for (size_t i = list.size(); i-- > 0;) {
      node* m = list[i];
      if (m->owner == o) m->owner = nullptr;
      m->Release();
    }
    list.clear();
    if (o->owned.empty()) o->owned.swap(list);
    o->dead = 0;

    if (!o->cleanups.empty()) {
      std::vector<std::function<void()>> fns;
      fns.swap(o->cleanups);
      for (size_t i = fns.size(); i-- > 0;) {
        try {
          std::function<void()> fn = std::move(fns[i]);
          fn();
        } catch (...) {
          if (!first) first = std::current_exception();
        }
      }
      fns.clear();
      if (o->cleanups.empty()) o->cleanups.swap(fns);
    }
    o->disposing = false;
  }
  if (first) std::rethrow_exception(first);
}

// disposeOwned alone leaves the owner usable for another round. Here |closing| makes adopt refuse
// new nodes during the final pass, and |disposed| is set even when a clean-up raised, so a later
// call does nothing.
void disposeOwner(ownerRec* o) {
  if (o->disposed) return;
  // A clean-up may let go of the last handle on this owner.
  Ref<ownerRec> keep(o);
  o->closing = true;
  try {
    disposeOwned(o);
  } catch (...) {
    o->disposed = true;
    throw;
  }
  o->disposed = true;
}

bool handleError(ownerRec* o, node* n, std::exception_ptr err) {
  for (; o != nullptr; o = o->Up()) {
    if (o->bound && o->bound->Fail) {
      if (o->disposed || o->disposing) return true;
      // A copy, since a hook that calls SetBoundary would destroy the stored function while it
      // runs.
      auto hook = o->bound->Fail;
      callHook([&] { hook(Node(n), err); });
      return true;
    }
  }
  return false;
}

// The nearest Fail boundary takes the error. If a Wait boundary lies between it and the node, the
// node counts as blocked there; if Fail is nearer, or both sit on one owner, the node is
// unblocked. Without a Fail boundary the status stays as it was and the result is false.
bool fail(node* n, std::exception_ptr err) {
  ownerRec* wait = nullptr;
  for (ownerRec* o = n->owner; o != nullptr; o = o->Up()) {
    if (o->bound && o->bound->Fail) {
      n->status = static_cast<uint8_t>((n->status & ~kHeld) | kFailed);
      if (wait != nullptr && wait != o) {
        block(n);
      } else {
        unblock(n);
      }
      return handleError(o, n, std::move(err));
    }
    if (wait == nullptr && o->bound && o->bound->Wait) wait = o;
  }
  return false;
}

void hold(node* n) {
  if (n->status & kFailed) recovered(n);
  n->status |= kHeld;
  block(n);
}

// The kBlocked bit pairs the hooks: a node held in three runs in a row calls Wait once, and
// unblock calls Ready once.
void block(node* n) {
  if (n->status & kBlocked) return;
  n->status |= kBlocked;
  if (ownerRec* o = nearest(n, &Boundary::Wait)) {
    auto hook = o->bound->Wait;
    callHook([&] { hook(Node(n)); });
  }
}

void unblock(node* n) {
  if (!(n->status & kBlocked)) return;
  n->status &= ~kBlocked;
  // Looked up by Wait, not Ready, so that the boundary told to wait is the one told of the end.
  if (ownerRec* o = nearest(n, &Boundary::Wait); o != nullptr && o->bound->Ready) {
    auto hook = o->bound->Ready;
    callHook([&] { hook(Node(n)); });
  }
}

void recovered(node* n) {
  n->status &= ~kFailed;
  ownerRec* o = nullptr;
  for (ownerRec* p = n->owner; p != nullptr; p = p->Up()) {
    if (p->bound && p->bound->Fail) {
      if (!p->disposed && !p->disposing) o = p;
      break;
    }
  }
  if (o != nullptr && o->bound->Recover) {
    auto hook = o->bound->Recover;
    callHook([&] { hook(Node(n)); });
  }
}

void settled(node* n) {
  n->status &= ~kHeld;
  if (n->status & kFailed) recovered(n);
  unblock(n);
}

namespace {
// Keyed by node address, so disposeNode has to erase the entry before the address can serve
// another node.
std::unordered_map<node*, std::exception_ptr>* asyncErrors = nullptr;
}  // namespace

const std::exception_ptr* asyncErrorOf(node* n) {
  if (asyncErrors == nullptr) return nullptr;
  auto it = asyncErrors->find(n);
  return it == asyncErrors->end() ? nullptr : &it->second;
}

void storeAsyncError(node* n, std::exception_ptr err) {
  if (asyncErrors == nullptr) asyncErrors = new std::unordered_map<node*, std::exception_ptr>();
  (*asyncErrors)[n] = std::move(err);
}

void forgetAsyncError(node* n) {
  if (asyncErrors != nullptr) asyncErrors->erase(n);
}

// Sorts the exception of a run. notReady puts the node on hold; the rest goes to a Fail boundary
// or, without one, on to the caller, with an AsyncError replaced by the error it wraps.
void catchFailure(node* n, std::exception_ptr err) {
  try {
    std::rethrow_exception(err);
  } catch (const AsyncError& e) {
    // A queued node keeps kDirty for the run still to come.
    if (!(n->flags & kQueued)) n->flags &= ~kDirty;
    if (fail(n, err)) return;
    std::rethrow_exception(e.Unwrap());
  } catch (const notReady&) {
    if (!(n->flags & kQueued)) n->flags &= ~kDirty;
    hold(n);
  } catch (...) {
    if (fail(n, err)) return;
    throw;
  }
}

}  // namespace internal

void Owner::Run(const std::function<void()>& fn) const {
  using namespace internal;
  // The body may let go of this handle and of the owner, which stays current
  // until the body returns.
  Ref<ownerRec> keep = o_;
  scope5 scope;
  rt.owner = keep.get();
  rt.observer = nullptr;
  rt.current = nullptr;
  rt.untracking = false;
  rt.inBody = true;
  if (tracker == nullptr) {
    fn();
    return;
  }
  // Unlike EnterBody this opens a bracket even inside another body, so the reads are charged to
  // this owner. A body that raises is not reported.
  bodyState prev = openBody();
  try {
    fn();
  } catch (...) {
    restoreBody(prev);
    throw;
  }
  endBody(keep.get(), prev);
}

// Changes only the owner: the running observer stays, so reads in |fn| still subscribe it.
void Owner::Within(const std::function<void()>& fn) const {
  using namespace internal;
  // As in Run: the owner stays current, and alive, until |fn| returns.
  Ref<ownerRec> keep = o_;
  struct restore {
    ownerRec* owner = rt.owner;
    ~restore() { rt.owner = owner; }
  } guard;
  rt.owner = keep.get();
  fn();
}

void Owner::Dispose() const { internal::disposeOwner(o_.get()); }

Owner Owner::Root() const {
  internal::ownerRec* o = o_.get();
  while (internal::ownerRec* up = o->Up()) o = up;
  return From(o);
}

void Owner::SetBoundary(Boundary b) const {
  o_->bound = std::make_unique<Boundary>(std::move(b));
}

// The surrounding owner becomes the parent for Up and boundary lookup but does not list the new
// root, so disposing the parent does not dispose the root.
Owner NewRoot() {
  internal::ownerRec* cur = internal::currentOwner();
  auto* o = new internal::ownerRec();
  if (cur != nullptr) {
    o->up = internal::Ref<internal::ownerRec>(cur);
    o->depth = cur->depth + 1;
  }
  Owner r = Owner::From(o);
  o->Release();
  return r;
}

// No parent link, so failures inside do not reach the boundaries around the call.
Owner NewDetached() {
  auto* o = new internal::ownerRec();
  Owner r = Owner::From(o);
  o->Release();
  return r;
}

Owner CurrentOwner() {
  internal::ownerRec* o = internal::currentOwner();
  if (o == nullptr) return Owner();
  return Owner::From(o);
}

void OnCleanup(std::function<void()> fn) {
  internal::ownerRec* o = internal::currentOwner();
  // With no owner there is no disposal that could run |fn|, so it is dropped.
  if (o == nullptr) return;
  o->cleanups.push_back(std::move(fn));
}

}  // namespace vesk::reactive
