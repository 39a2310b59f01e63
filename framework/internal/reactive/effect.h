// Effects and bindings: the observers that turn reactive values into actions.
//
// An effect runs its callback at once and again whenever something it read
// changed. A binding reads a value tracked and writes it into a target untracked,
// only when it differs from the value last written. Both are adopted by the current
// owner, which disposes them; one made with no current owner lives until it is
// disposed. Handles are shared; dropping a handle does not stop the observer.
// UI thread only.
#ifndef FRAMEWORK_INTERNAL_REACTIVE_EFFECT_H_
#define FRAMEWORK_INTERNAL_REACTIVE_EFFECT_H_

#include <type_traits>
#include <utility>

#include "framework/internal/reactive/equal.h"
#include "framework/internal/reactive/owner.h"
#include "framework/internal/reactive/runtime.h"

namespace vesk::reactive {

namespace internal {

// Runs |body| as the tracked run of |n|; raises what the body raised after the run
// ended. The queue flush that may follow is left to the caller.
template <typename F>
void runTracked(node* n, F&& body) {
  saved s = save();
  uint64_t mark = markOutside();
  begin(n);
  try {
    body();
  } catch (...) {
    end(n, s, mark, false);
    throw;
  }
  end(n, s, mark, true);
}

// The end of an observer's compute: flush if nothing holds the queue, and route a
// failure. Call inside the catch handler of the run.
inline void failRun(node* n, std::exception_ptr err) {
  maybeFlushQuietly();
  catchFailure(n, std::move(err));
}

template <typename F>
struct effectNode final : node {
  explicit effectNode(F f) : node(kind::effect), fn(std::move(f)) {}
  bool compute() override {
    ++effectRuns;
    try {
      if (inner != nullptr) disposeOwned(inner);
      // A clean-up of the last run may have disposed this effect or its owner.
      if (!(flags & kDisposed)) {
        runTracked(this, fn);
        if (status & kWaitStates) settled(this);
      }
    } catch (...) {
      failRun(this, std::current_exception());
      return true;
    }
    maybeFlush();
    return true;
  }
  F fn;
};

// Adopts a new observer and runs it once, unless its owner is disposed.
void startObserver(node* n, bool pre);

template <typename T, typename R, typename W>
struct bindingNode final : node {
  bindingNode(R r, W w) : node(kind::effect), read(std::move(r)), write(std::move(w)) {}
  bool compute() override {
    ++effectRuns;
    try {
      if (inner != nullptr) disposeOwned(inner);
      T v{};
      // A clean-up of the last run may have disposed this binding or its owner.
      if (!(flags & kDisposed)) runTracked(this, [&] { v = read(); });
      if (!(flags & kDisposed)) {
        bool changed = !wrote || !eq.present() || !eq.same(last, v);
        bool write_now = changed;
        if (status & kWaitStates) {
          write_now = changed || (status & kFailed);
          settled(this);
        }
        if (write_now) {
          wrote = true;
          last = std::move(v);
          untrackScope scope(true, true, false);
          write(std::as_const(last));
        }
      }
    } catch (...) {
      failRun(this, std::current_exception());
      return true;
    }
    maybeFlush();
    return true;
  }
  R read;
  W write;
  T last{};
  bool wrote = false;
  equality<T> eq = equality<T>::Default();
};

}  // namespace internal

class Effect {
 public:
  Effect() = default;
  explicit Effect(internal::Ref<internal::node> n) : n_(std::move(n)) {}
  // Stops the effect for good; what its last run created is disposed.
  void Dispose() const {
    if (!n_) return;
    // A clean-up may let go of this handle and every other reference.
    internal::Ref<internal::node> keep = n_;
    internal::disposeNode(keep.get());
  }
  // True when the effect ran, read nothing reactive and can never run again.
  bool Static() const;
  bool Disposed() const { return n_->flags & internal::kDisposed; }
  explicit operator bool() const { return static_cast<bool>(n_); }
  internal::node* raw() const { return n_.get(); }

 private:
  internal::Ref<internal::node> n_;
};

// Makes an effect and runs it at once, also inside a batch.
template <typename F>
Effect NewEffect(F&& fn) {
  auto n = internal::AdoptRef(new internal::effectNode<std::decay_t<F>>(std::forward<F>(fn)));
  internal::startObserver(n.get(), false);
  return Effect(std::move(n));
}

namespace internal {
// An effect that runs ahead of every ordinary observer of a flush.
template <typename F>
Effect newPreEffect(F&& fn) {
  auto n = AdoptRef(new effectNode<std::decay_t<F>>(std::forward<F>(fn)));
  startObserver(n.get(), true);
  return Effect(std::move(n));
}
}  // namespace internal

// A binding of value type T; Dispose stops it.
using Binding = Effect;

// Binds read() into write(value): write is called during Bind with the first value
// and later only with values that differ from the last one written (by the default
// equality of T, so a NaN is always written).
template <typename R, typename W>
Binding Bind(R&& read, W&& write) {
  using T = std::decay_t<decltype(read())>;
  auto n = internal::AdoptRef(new internal::bindingNode<T, std::decay_t<R>, std::decay_t<W>>(
      std::forward<R>(read), std::forward<W>(write)));
  internal::startObserver(n.get(), false);
  return Binding(std::move(n));
}

}  // namespace vesk::reactive

#endif  // FRAMEWORK_INTERNAL_REACTIVE_EFFECT_H_
