// Carrying changing values into elements, and the view forms of the reactive
// primitives. A constant calls the setter once; a function, Signal or Memo makes
// a binding owned by the current owner, which calls the setter now and whenever
// the read value changes by ==.
#ifndef FRAMEWORK_UI_BINDINGS_H_
#define FRAMEWORK_UI_BINDINGS_H_

#include <any>
#include <concepts>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>

#include "framework/internal/reactive/reactive.h"
#include "framework/ui/element.h"

namespace vesk::ui {

namespace internal {

template <typename V, typename T>
concept sourceOf = std::same_as<std::decay_t<V>, reactive::Signal<T>> ||
                   std::same_as<std::decay_t<V>, reactive::Memo<T>> ||
                   (std::invocable<V> && std::convertible_to<std::invoke_result_t<V>, T>);

// The view context current now, kept for bodies that run later; null outside views.
inline std::shared_ptr<Context> viewContext() {
  Context* c = currentContext();
  if (!c->e) return nullptr;
  return std::make_shared<Context>(*c);
}

// The building parent is lent for the view's own run only, which the first run
// of a body made there is part of: later runs keep the window but make no
// elements, so one made there fails as outside a view instead of landing in a
// box whose building ended long ago.
inline void endBuilding(Context& c) {
  c.parent = 0;
  c.before = 0;
}

}  // namespace internal

// A function, Signal or Memo of T becomes a binding; a T calls set once; any
// other value does nothing.
template <typename T, typename V, typename S>
void bindValue(V&& v, S set) {
  using D = std::decay_t<V>;
  if constexpr (std::same_as<D, reactive::Signal<T>> || std::same_as<D, reactive::Memo<T>>) {
    D src = v;
    reactive::Bind([src] { return T(src.Get()); }, std::move(set));
  } else if constexpr (std::invocable<D> && std::convertible_to<std::invoke_result_t<D>, T>) {
    reactive::Bind([fn = D(std::forward<V>(v))] { return T(fn()); }, std::move(set));
  } else if constexpr (std::convertible_to<V, T>) {
    set(T(std::forward<V>(v)));
  }
}

template <typename V, typename S>
void bindString(V&& v, S set) {
  if constexpr (internal::sourceOf<V, std::string>) {
    bindValue<std::string>(std::forward<V>(v), std::move(set));
  } else if constexpr (std::convertible_to<V, std::string>) {
    // No translation hook is installed: a string is set once.
    set(std::string(std::forward<V>(v)));
  } else {
    set(anyString(std::any(std::forward<V>(v))));
  }
}

template <typename V, typename S>
void bindBool(V&& v, S set) {
  if constexpr (std::same_as<std::decay_t<V>, bool>) {
    set(bool(v));
  } else if constexpr (internal::sourceOf<V, bool>) {
    bindValue<bool>(std::forward<V>(v), std::move(set));
  } else {
    set(anyBool(std::any(std::forward<V>(v))));
  }
}

template <typename V, typename S>
void bindFloat(V&& v, S set) {
  if constexpr (std::same_as<std::decay_t<V>, double>) {
    set(double(v));
  } else if constexpr (std::invocable<std::decay_t<V>>) {
    bindValue<double>(std::forward<V>(v), std::move(set));
  } else {
    set(anyFloat(std::any(std::forward<V>(v))));
  }
}

// An effect whose body runs with the view's context current.
template <typename F>
reactive::Effect Effect(F fn) {
  auto c = internal::viewContext();
  if (!c) return reactive::NewEffect(std::move(fn));
  reactive::Effect made = reactive::NewEffect([c, fn = std::move(fn)] {
    contextScope in(c.get());
    fn();
  });
  internal::endBuilding(*c);
  return made;
}

// A watcher with the given equality (nullptr: every computation applies); compute
// and apply run with the view's context current.
template <typename C, typename A, typename Eq>
reactive::Watch watch(C compute, A apply, Eq equal) {
  using T = std::decay_t<decltype(compute())>;
  auto c = internal::viewContext();
  if (!c) return reactive::NewWatch(std::move(compute), std::move(apply), std::move(equal));
  reactive::Watch made = reactive::NewWatch(
      [c, compute = std::move(compute)]() -> T {
        contextScope in(c.get());
        return compute();
      },
      [c, apply = std::move(apply)](const T& now, const T& old) {
        contextScope in(c.get());
        apply(now, old);
      },
      std::move(equal));
  internal::endBuilding(*c);
  return made;
}

// A watcher whose equality is == (so a NaN applies every time).
template <typename C, typename A>
reactive::Watch Watch(C compute, A apply) {
  using T = std::decay_t<decltype(compute())>;
  return watch(std::move(compute), std::move(apply), [](const T& a, const T& b) { return a == b; });
}

// A signal that notifies only when a set value differs by ==.
template <typename T>
  requires std::equality_comparable<T>
reactive::Signal<T> NewSignal(T v) {
  return reactive::NewSignalFunc(std::move(v), [](const T& a, const T& b) { return a == b; });
}

template <typename F>
auto untracked(F&& fn) -> decltype(fn()) {
  return reactive::Untrack(std::forward<F>(fn));
}

}  // namespace vesk::ui

#endif  // FRAMEWORK_UI_BINDINGS_H_
