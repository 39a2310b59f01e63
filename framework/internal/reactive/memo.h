// Memos: lazily computed values that are cached until something they read changed.
//
// Making a memo computes nothing; the first read does, and later reads compute
// again only after a dependency's version moved. A result equal to the stored one
// keeps the version, so nothing downstream runs. Memo<T> is a shared handle; a
// memo lives while a handle, its owner or a subscribed reader holds it. A memo
// under an owner is disposed with it; a disposed memo keeps its last value.
// UI thread only.
#ifndef FRAMEWORK_INTERNAL_REACTIVE_MEMO_H_
#define FRAMEWORK_INTERNAL_REACTIVE_MEMO_H_

#include <exception>
#include <type_traits>
#include <utility>

#include <fmt/format.h>

#include "framework/internal/reactive/effect.h"
#include "framework/internal/reactive/equal.h"
#include "framework/internal/reactive/owner.h"
#include "framework/internal/reactive/signal.h"

namespace vesk::reactive {

namespace internal {

template <typename T>
struct memoNode : readerNode<T> {
  explicit memoNode(equality<T> e) : readerNode<T>(kind::memo), eq(std::move(e)) {
    this->flags = kDirty;
  }
  const T& readGet() override { return get(); }
  const T& get() {
    // A running memo goes to refresh too, which reports that it reads itself even
    // when the epoch has not moved since it was last checked.
    if ((this->flags & (kDirty | kRunning)) || this->checked != rt.epoch) {
      // The run may let go of the last handle on this memo; a reader's link, made
      // before the hold ends, keeps it from then on.
      Ref<node> keep(this);
      refreshRead();
      const T& v = currentRead();
      if (this->refs == 1) [[unlikely]] return outlive();
      return v;
    }
    return currentRead();
  }
  const T& readPeek() override {
    Ref<node> keep(this);
    refresh(this);
    if (this->refs == 1) [[unlikely]] return outlive();
    return value;
  }
  // The run let go of the last handle and no reader links the memo: it goes when
  // the read returns, so the value moves to a slot that outlives it, valid until
  // the next such read of a T.
  [[gnu::noinline]] const T& outlive() {
    static T slot{};
    slot = std::move(value);
    return slot;
  }
  const T& currentRead() {
    track(this);
    if ((this->status & kReadiness) != 0 && rt.observer != nullptr) raiseReadiness();
    return value;
  }

  // Should the refresh raise, the reader still subscribes, so that it runs again
  // once the memo's sources change.
  void refreshRead() {
    try {
      refresh(this);
    } catch (...) {
      track(this);
      throw;
    }
  }
  void raiseReadiness() {
    if ((this->status & kReadiness) == kPending) throw notReady{};
    if (const std::exception_ptr* e = asyncErrorOf(this)) std::rethrow_exception(*e);
  }

  // The memo's compute, with its function; memoImpl supplies it.
  template <typename G>
  bool computeWith(G& call) {
    ++memoRuns;
    if (this->inner != nullptr) [[unlikely]] {
      // What the clean-ups write waits for the run, as a write made inside it
      // does: a memo pulled from outside any run would otherwise flush between
      // them, and a reader woken there would run this memo a first time while
      // this run is still to come.
      struct holdQueue {
        holdQueue() noexcept { ++rt.computing; }
        ~holdQueue() { --rt.computing; }
        holdQueue(const holdQueue&) = delete;
        holdQueue& operator=(const holdQueue&) = delete;
      } hold;
      try {
        disposeOwned(this->inner);
      } catch (...) {
        this->flags |= kRaised;
        throw;
      }
      // A clean-up of the last run may have disposed this memo, which keeps its
      // value.
      if (this->flags & kDisposed) return false;
    }
    // After a refresh that raised, the next result is a change whatever the
    // equality says: readers that met the failure lost the reads they would have
    // made after this memo, and only this memo can wake them.
    bool fresh = this->version == 0 || (this->flags & kRaised);
    T v{};
    try {
      runTracked(this, [&] { v = call(); });
    } catch (...) {
      return caught();
    }
    this->flags &= ~kRaised;
    if ((this->status & kReadiness) != 0) [[unlikely]] {
      if ((this->status & kReadiness) == kErrored) forgetAsyncError(this);
      this->status &= ~kReadiness;
      value = std::move(v);
      return true;
    }
    if (!fresh && eq.unchanged(value, v)) return false;
    value = std::move(v);
    return true;
  }

  // A run that raised, called in the handler: a not-ready signal or an AsyncError
  // becomes the memo's state; anything else goes on to whoever refreshed the memo.
  // Out of line, so that the run that returns carries none of this.
  [[gnu::noinline]] bool caught() {
    std::exception_ptr err = std::current_exception();
    bool errored = false;
    try {
      std::rethrow_exception(err);
    } catch (const AsyncError&) {
      errored = true;
    } catch (const notReady&) {
    } catch (...) {
      this->flags |= kRaised;
      throw;
    }
    if (!(this->flags & kQueued)) this->flags &= ~kDirty;
    uint8_t readiness = this->status & kReadiness;
    if (errored) {
      this->status = static_cast<uint8_t>((this->status & ~kReadiness) | kErrored);
      if (readiness == kErrored) {
        const std::exception_ptr* old = asyncErrorOf(this);
        if (old != nullptr && *old == err) return false;
      }
      storeAsyncError(this, std::move(err));
      return true;
    }
    if (readiness == kErrored) forgetAsyncError(this);
    this->status = static_cast<uint8_t>((this->status & ~kReadiness) | kPending);
    return readiness != kPending;
  }

  void set(T v) {
    Ref<node> keep(this);
    try {
      refresh(this);
    } catch (...) {
    }
    uint8_t readiness = this->status & kReadiness;
    if (readiness == 0 && eq.present() && eq.same(value, v)) return;
    value = std::move(v);
    if (this->flags & kDisposed) return;
    // Every reader is marked below.
    this->flags &= ~kRaised;
    if (readiness == kErrored) forgetAsyncError(this);
    this->status &= ~kReadiness;
    this->flags &= ~kDirty;
    ++this->version;
    ++rt.epoch;
    this->checked = rt.epoch;
    for (link* l = this->subs; l != nullptr; l = l->nextSub) mark(l->obs);
    maybeFlush();
  }

  T value{};
  equality<T> eq;
};

template <typename T, typename F>
struct memoImpl final : memoNode<T> {
  memoImpl(F f, equality<T> e) : memoNode<T>(std::move(e)), fn(std::move(f)) {}
  bool compute() override { return this->computeWith(fn); }
  F fn;
};

}  // namespace internal

template <typename T>
class Memo {
 public:
  Memo() = default;

  // Brings the memo up to date and tracks the read; inside a computation, a value
  // that is not ready or failed asynchronously raises.
  const T& Get() const { return n_->get(); }
  // Brings the memo up to date without tracking.
  const T& Peek() const { return n_->readPeek(); }
  // Overrides the value until a dependency changes.
  void Set(T value) const { n_->set(std::move(value)); }

  operator Reader<T>() const { return Reader<T>(internal::Ref<internal::readerNode<T>>(n_)); }
  explicit operator bool() const { return static_cast<bool>(n_); }
  internal::memoNode<T>* raw() const { return n_.get(); }

  static Memo Wrap(internal::Ref<internal::memoNode<T>> n) {
    Memo m;
    m.n_ = std::move(n);
    return m;
  }

 private:
  internal::Ref<internal::memoNode<T>> n_;
};

namespace internal {
template <typename T, typename F>
Memo<T> newMemo(F&& fn, equality<T> eq) {
  auto n = AdoptRef<memoNode<T>>(new memoImpl<T, std::decay_t<F>>(std::forward<F>(fn), std::move(eq)));
  adopt(n.get());
  return Memo<T>::Wrap(std::move(n));
}
}  // namespace internal

// A memo of fn() with the default equality of its value type.
template <typename F>
auto NewMemo(F&& fn) -> Memo<std::decay_t<decltype(fn())>> {
  using T = std::decay_t<decltype(fn())>;
  return internal::newMemo<T>(std::forward<F>(fn), internal::equality<T>::Default());
}

// A memo with the given equality; nullptr makes every completed run a change.
template <typename F, typename Eq>
auto NewMemoFunc(F&& fn, Eq&& equal) -> Memo<std::decay_t<decltype(fn())>> {
  using T = std::decay_t<decltype(fn())>;
  return internal::newMemo<T>(std::forward<F>(fn),
                              internal::equality<T>::Custom(std::forward<Eq>(equal)));
}

}  // namespace vesk::reactive

template <typename T, typename Char>
struct fmt::formatter<vesk::reactive::Memo<T>, Char> : fmt::formatter<T, Char> {
  template <typename Ctx>
  auto format(const vesk::reactive::Memo<T>& m, Ctx& ctx) const -> decltype(ctx.out()) {
    return fmt::formatter<T, Char>::format(m.Get(), ctx);
  }
};

#endif  // FRAMEWORK_INTERNAL_REACTIVE_MEMO_H_
