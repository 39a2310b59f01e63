// Default equality of reactive values: the value kind's own comparison, never a
// deep one.
//
// Numbers, booleans, enumerations, pointers, text and records with operator==
// compare by ==; floating point by IEEE 754, so a NaN written is always a change and
// -0 over +0 is none. Lists and records without operator== have no equality: every
// write of them is a change.
#ifndef FRAMEWORK_INTERNAL_REACTIVE_EQUAL_H_
#define FRAMEWORK_INTERNAL_REACTIVE_EQUAL_H_

#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <ranges>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace vesk::reactive {

namespace internal {

template <typename T>
struct isText : std::false_type {};
template <typename C, typename Tr, typename A>
struct isText<std::basic_string<C, Tr, A>> : std::true_type {};
template <typename C, typename Tr>
struct isText<std::basic_string_view<C, Tr>> : std::true_type {};

}  // namespace internal

// True when T compares by its own ==.
template <typename T>
inline constexpr bool kHasEquality =
    std::equality_comparable<T> && (internal::isText<T>::value || !std::ranges::range<T>);

namespace internal {

// How a signal, memo or binding decides that a new value is no change.
template <typename T>
class equality {
 public:
  // The default equality of T (none for lists).
  static equality Default() {
    equality e;
    e.mode_ = kHasEquality<T> ? kBuiltIn : kNone;
    return e;
  }
  static equality None() { return equality(); }
  template <typename F>
  static equality Custom(F&& fn) {
    equality e;
    if constexpr (!std::is_same_v<std::decay_t<F>, std::nullptr_t>) {
      auto f = std::make_unique<std::function<bool(const T&, const T&)>>(std::forward<F>(fn));
      if (*f) {
        e.custom_ = std::move(f);
        e.mode_ = kCustom;
      }
    }
    return e;
  }

  bool present() const { return mode_ != kNone; }
  // present() && same(a, b), with the built-in comparison tested first.
  bool unchanged(const T& a, const T& b) const {
    if constexpr (kHasEquality<T>) {
      if (mode_ == kBuiltIn) [[likely]] return a == b;
    }
    return mode_ == kCustom && (*custom_)(a, b);
  }
  // Only when present().
  bool same(const T& a, const T& b) const {
    if constexpr (kHasEquality<T>) {
      if (mode_ == kBuiltIn) return a == b;
    }
    return (*custom_)(a, b);
  }

 private:
  enum mode : uint8_t { kNone, kBuiltIn, kCustom };
  mode mode_ = kNone;
  // Rare, so kept out of line: the common case costs one byte.
  std::unique_ptr<std::function<bool(const T&, const T&)>> custom_;
};

}  // namespace internal

}  // namespace vesk::reactive

#endif  // FRAMEWORK_INTERNAL_REACTIVE_EQUAL_H_
