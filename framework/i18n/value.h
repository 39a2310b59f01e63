// Argument values of formatted messages.
#ifndef FRAMEWORK_I18N_VALUE_H_
#define FRAMEWORK_I18N_VALUE_H_

#include <chrono>
#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>

#include "framework/base/error.h"
#include "framework/i18n/plural.h"

namespace vesk::i18n {

// A value with its own text form.
class Textual {
 public:
  virtual ~Textual() = default;
  virtual std::string String() const = 0;
};

using TimePoint = std::chrono::system_clock::time_point;

// One argument value: none, a boolean, an integer of any width, a float, a string,
// plural operands, a point in time, an error (shown by its text) or a Textual.
class Value {
 public:
  struct Float32 { float v; };
  struct ErrorText { std::string text; };
  using Storage = std::variant<std::monostate, bool, int64_t, uint64_t, Float32, double, std::string, Operands,
                               TimePoint, ErrorText, std::shared_ptr<const Textual>>;

  Value() = default;
  Value(bool b) : v_(b) {}
  template <std::signed_integral T>
    requires(!std::same_as<T, bool>)
  Value(T i) : v_(static_cast<int64_t>(i)) {}
  template <std::unsigned_integral T>
    requires(!std::same_as<T, bool>)
  Value(T u) : v_(static_cast<uint64_t>(u)) {}
  Value(float f) : v_(Float32{f}) {}
  Value(double d) : v_(d) {}
  Value(const char* s) : v_(std::string(s)) {}
  Value(std::string_view s) : v_(std::string(s)) {}
  Value(std::string s) : v_(std::move(s)) {}
  Value(const Operands& o) : v_(o) {}
  template <typename D>
  Value(std::chrono::time_point<std::chrono::system_clock, D> t)
      : v_(std::chrono::time_point_cast<TimePoint::duration>(t)) {}
  Value(const Error& e) : v_(ErrorText{e.Message()}) {}
  template <std::derived_from<Textual> T>
  Value(std::shared_ptr<T> t) : v_(std::shared_ptr<const Textual>(std::move(t))) {}

  const Storage& storage() const { return v_; }

 private:
  Storage v_;
};

struct StringHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
};
// Arguments by name.
using Args = std::unordered_map<std::string, Value, StringHash, std::equal_to<>>;

}  // namespace vesk::i18n

#endif  // FRAMEWORK_I18N_VALUE_H_
