// Signals: the writable source cells of the graph, and the Reader interface.
//
// Signal<T> is a shared handle; copies refer to the same cell. A signal lives as
// long as a handle or a subscribed computation holds it. Get inside a running
// computation subscribes it; Set of a different value marks the subscribers and,
// outside a batch and outside any run, brings them up to date before it returns.
// The references Get and Peek return stay valid until the value is next written.
// UI thread only.
#ifndef FRAMEWORK_INTERNAL_REACTIVE_SIGNAL_H_
#define FRAMEWORK_INTERNAL_REACTIVE_SIGNAL_H_

#include <utility>

#include <fmt/format.h>

#include "framework/internal/reactive/equal.h"
#include "framework/internal/reactive/ref.h"
#include "framework/internal/reactive/runtime.h"

namespace vesk::reactive {

namespace internal {

// A node with a value of T that can be read tracked and untracked.
template <typename T>
struct readerNode : node {
  using node::node;
  virtual const T& readGet() = 0;
  virtual const T& readPeek() = 0;
};

template <typename T>
struct signalNode : readerNode<T> {
  signalNode(T v, equality<T> eq)
      : readerNode<T>(kind::signal), value(std::move(v)), eq(std::move(eq)) {}
  const T& readGet() override {
    track(this);
    return value;
  }
  const T& readPeek() override { return value; }
  void set(T v) {
    if (eq.unchanged(value, v)) return;
    value = std::move(v);
    changed(this);
  }

  T value;
  equality<T> eq;
};

}  // namespace internal

// The read side of a signal or a memo.
template <typename T>
class Reader {
 public:
  Reader() = default;
  explicit Reader(internal::Ref<internal::readerNode<T>> n) : n_(std::move(n)) {}
  const T& Get() const { return n_->readGet(); }
  const T& Peek() const { return n_->readPeek(); }
  explicit operator bool() const { return static_cast<bool>(n_); }

 private:
  internal::Ref<internal::readerNode<T>> n_;
};

template <typename T>
class Signal {
 public:
  Signal() = default;

  // The tracked read.
  const T& Get() const {
    internal::track(n_.get());
    return n_->value;
  }
  // The value, with no effect on the graph.
  const T& Peek() const { return n_->value; }
  // Stores |value| unless the equality calls it unchanged, and announces it.
  void Set(T value) const { n_->set(std::move(value)); }
  // Stores fn(current value); the read is not tracked.
  template <typename F>
  void Update(F&& fn) const {
    n_->set(fn(std::as_const(n_->value)));
  }
  // Announces a change without storing a value.
  void Notify() const { internal::changed(n_.get()); }
  // Declares that computations are expected to write this signal.
  void OwnedWrite() const { n_->status |= internal::kOwnedWrite; }

  operator Reader<T>() const { return Reader<T>(internal::Ref<internal::readerNode<T>>(n_)); }
  explicit operator bool() const { return static_cast<bool>(n_); }
  friend bool operator==(const Signal& a, const Signal& b) { return a.n_ == b.n_; }
  internal::signalNode<T>* raw() const { return n_.get(); }

  static Signal Wrap(internal::Ref<internal::signalNode<T>> n) {
    Signal s;
    s.n_ = std::move(n);
    return s;
  }

 private:
  internal::Ref<internal::signalNode<T>> n_;
};

// A signal holding |value| with the default equality of T.
template <typename T>
Signal<std::decay_t<T>> NewSignal(T&& value) {
  using V = std::decay_t<T>;
  return Signal<V>::Wrap(internal::AdoptRef(
      new internal::signalNode<V>(std::forward<T>(value), internal::equality<V>::Default())));
}
inline Signal<std::string> NewSignal(const char* value) { return NewSignal(std::string(value)); }

// A signal with the given equality; nullptr (or an empty function) makes every
// Set a change.
template <typename T, typename Eq>
Signal<T> NewSignalFunc(T value, Eq&& equal) {
  return Signal<T>::Wrap(internal::AdoptRef(new internal::signalNode<T>(
      std::move(value), internal::equality<T>::Custom(std::forward<Eq>(equal)))));
}

}  // namespace vesk::reactive

// Formats the value, read as Get reads it, with the caller's format specifier.
template <typename T, typename Char>
struct fmt::formatter<vesk::reactive::Signal<T>, Char> : fmt::formatter<T, Char> {
  template <typename Ctx>
  auto format(const vesk::reactive::Signal<T>& s, Ctx& ctx) const -> decltype(ctx.out()) {
    return fmt::formatter<T, Char>::format(s.Get(), ctx);
  }
};

#endif  // FRAMEWORK_INTERNAL_REACTIVE_SIGNAL_H_
