// Watches: observers that separate reading from acting.
//
// compute() is tracked like an effect; apply(new, old) runs untracked and only when
// the equality says the value changed since the last apply that returned. The
// first run always applies, with the default value of T as old. What compute and
// apply create belongs to the watch and is disposed before the next apply and with
// the watch. Made under a disposed owner, neither function ever runs.
// UI thread only.
#ifndef FRAMEWORK_INTERNAL_REACTIVE_WATCH_H_
#define FRAMEWORK_INTERNAL_REACTIVE_WATCH_H_

#include <type_traits>
#include <utility>

#include "framework/internal/reactive/effect.h"
#include "framework/internal/reactive/equal.h"
#include "framework/internal/reactive/owner.h"

namespace vesk::reactive {

namespace internal {

template <typename T, typename C, typename A>
struct watchNode final : node {
  watchNode(C c, A a, equality<T> e)
      : node(kind::effect), computeFn(std::move(c)), apply(std::move(a)), eq(std::move(e)) {}

  bool compute() override {
    ++effectRuns;
    try {
      computeNode();
    } catch (...) {
      failRun(this, std::current_exception());
      return false;
    }
    maybeFlush();
    return true;
  }

  void computeNode() {
    T v{};
    runTracked(this, [&] { v = computeFn(); });
    if (flags & kDisposed) return;
    if (applied && eq.present() && eq.same(last, v)) {
      if (status & kWaitStates) settled(this);
      return;
    }
    applied = false;
    {
      // What the clean-ups write waits for the end of the run, as what apply
      // writes does: a flush between them could run this watch again, and the
      // apply below would then overwrite the newer value with this run's.
      applyScope scope(this);
      if (inner != nullptr) disposeOwned(inner);
      // A clean-up of the last apply may have disposed this watch or its owner.
      if (flags & kDisposed) return;
      apply(std::as_const(v), std::as_const(last));
      last = std::move(v);
      applied = true;
      if (status & kWaitStates) settled(this);
    }
  }

  // Apply runs with no observer and reads attributed to nobody, with the watch as
  // the current node so that what it creates joins the watch's inner owner.
  struct applyScope {
    explicit applyScope(node* n) noexcept
        : observer(rt.observer),
          owner(rt.owner),
          current(rt.current),
          untracking(rt.untracking),
          inBody(rt.inBody) {
      rt.observer = nullptr;
      rt.owner = n->inner;
      rt.current = n;
      rt.untracking = true;
      rt.inBody = false;
      ++rt.computing;
    }
    ~applyScope() {
      --rt.computing;
      rt.observer = observer;
      rt.owner = owner;
      rt.current = current;
      rt.untracking = untracking;
      rt.inBody = inBody;
    }
    applyScope(const applyScope&) = delete;
    applyScope& operator=(const applyScope&) = delete;
    node* observer;
    ownerRec* owner;
    node* current;
    bool untracking;
    bool inBody;
  };

  C computeFn;
  A apply;
  equality<T> eq;
  T last{};
  bool applied = false;
};

}  // namespace internal

class Watch {
 public:
  Watch() = default;
  explicit Watch(internal::Ref<internal::node> n, const bool* applied)
      : n_(std::move(n)), applied_(applied) {}
  // Stops the watch; what its last run created is disposed.
  void Dispose() const {
    if (!n_) return;
    // A clean-up may let go of this handle and every other reference.
    internal::Ref<internal::node> keep = n_;
    internal::disposeNode(keep.get());
  }
  // True when the watch applied a value, read nothing reactive and can never run
  // again.
  bool Static() const { return *applied_ && Effect(n_).Static(); }
  explicit operator bool() const { return static_cast<bool>(n_); }
  internal::node* raw() const { return n_.get(); }

 private:
  internal::Ref<internal::node> n_;
  const bool* applied_ = nullptr;
};

// A watch of compute() applying apply(new, old) when equal(last, new) is false;
// pass nullptr as |equal| to apply on every run.
template <typename C, typename A, typename Eq>
Watch NewWatch(C&& compute, A&& apply, Eq&& equal) {
  using T = std::decay_t<decltype(compute())>;
  using N = internal::watchNode<T, std::decay_t<C>, std::decay_t<A>>;
  auto* raw = new N(std::forward<C>(compute), std::forward<A>(apply),
                    internal::equality<T>::Custom(std::forward<Eq>(equal)));
  auto n = internal::AdoptRef<internal::node>(raw);
  internal::startObserver(raw, false);
  return Watch(std::move(n), &raw->applied);
}

// A watch with the default equality of its value type.
template <typename C, typename A>
Watch NewWatch(C&& compute, A&& apply) {
  using T = std::decay_t<decltype(compute())>;
  using N = internal::watchNode<T, std::decay_t<C>, std::decay_t<A>>;
  auto* raw = new N(std::forward<C>(compute), std::forward<A>(apply),
                    internal::equality<T>::Default());
  auto n = internal::AdoptRef<internal::node>(raw);
  internal::startObserver(raw, false);
  return Watch(std::move(n), &raw->applied);
}

}  // namespace vesk::reactive

#endif  // FRAMEWORK_INTERNAL_REACTIVE_WATCH_H_
