// The runtime description of a C++ value type that may cross the page bridge.
//
// TypeOf<T>() turns a C++ type into a `Type` once per process, at first use:
//
//   bool                               kBool
//   signed / unsigned integers, enums  kInt / kUint with their width
//   float, double                      kFloat
//   std::complex<F>                    kComplex
//   std::string                        kString
//   std::vector<E>                     kList of E
//   std::array<E, N>                   kArray of N E
//   std::map / std::unordered_map      kMap with the key's and element's types
//   T*, std::optional, unique_ptr,     kPointer to T
//     shared_ptr
//   records with a JSON field list     kStruct with the declared fields
//   std::any                           kInterface (examined only when encoded)
//   std::function, function pointers   kFunc
//   void*                              kRawPointer
//   a TaskChannel<T> specialisation    kTaskChannel
//   system_clock::time_point           the point-in-time type (a record that
//                                      writes itself as text and JSON)
//   std::chrono::nanoseconds           the duration type (a 64-bit integer)
//   nlohmann::json                     the raw JSON value
//
// A class writes its own form when it declares any of the member functions
// MarshalJSON, MarshalJSONTo, UnmarshalJSON, UnmarshalJSONFrom, MarshalText,
// AppendText or UnmarshalText; such a class needs no field list. A bridge
// channel or source parameter type names itself with `kBridgeMarker` and its
// element as `ValueType`. Any other type is refused at compile time.
//
// THREAD-SAFETY: TypeOf may be called from any thread. Descriptions are
// immutable once TypeOf returns and live for the whole process.
#ifndef FRAMEWORK_INTERNAL_TSGEN_TYPE_H_
#define FRAMEWORK_INTERNAL_TSGEN_TYPE_H_

#include <any>
#include <array>
#include <chrono>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "framework/base/json_fields.h"

namespace vesk::tsgen {

enum class Kind {
  kBool,
  kInt,
  kUint,
  kFloat,
  kComplex,
  kString,
  kList,
  kArray,
  kMap,
  kStruct,
  kPointer,
  kInterface,
  kFunc,
  kTaskChannel,
  kRawPointer,
};

// The marshaling forms a type may implement, as a bit set.
enum Method : unsigned {
  kMarshalJSON = 1u << 0,
  kMarshalJSONTo = 1u << 1,
  kUnmarshalJSON = 1u << 2,
  kUnmarshalJSONFrom = 1u << 3,
  kMarshalText = 1u << 4,
  kAppendText = 1u << 5,
  kUnmarshalText = 1u << 6,
};

// The types the rules know by identity.
enum class Builtin { kNone, kTime, kDuration, kRawJson, kByte };

// What a bridge parameter type stands for.
enum class Marker { kNone, kChannel, kSource };

struct Type;

// One declared member of a record, as its field list gives it.
struct DeclaredField {
  std::string name;  // The declared C++ name.
  std::string tag;   // The "json" tag text, empty when none.
  bool anonymous = false;
  const Type* type = nullptr;
};

struct Type {
  Kind kind = Kind::kInterface;
  // The type in C++ notation ("std::vector<int32_t>", "ns::Person").
  std::string name;
  // Defined by the program rather than composed from others (records, enums,
  // the known library types). Pointers are never named.
  bool named = false;
  int bits = 0;                  // Integers, floats and complex numbers.
  const Type* elem = nullptr;    // Lists, arrays, maps, pointers, task channels, markers.
  const Type* key = nullptr;     // Maps.
  size_t len = 0;                // Arrays.
  unsigned methods = 0;          // Method bits, the ones reached through a pointer included.
  Builtin builtin = Builtin::kNone;
  Marker marker = Marker::kNone;
  std::vector<DeclaredField> fields;  // Records, in declaration order.
};

// Specialise with `static constexpr bool value = true` for an inter-task channel
// type (a queue between threads), which can never cross the bridge.
template <class T>
struct TaskChannel : std::false_type {};

namespace internal {

// Finds or makes the description under |key|; a new one is filled by |fill|
// before any other thread can see it. A record (|early|) is entered before it
// is filled, so that a record reaching itself gets the same, partly filled,
// object back; it has set everything others copy from it (name, methods) before
// it looks at its members. A composed type copies its parts' names and methods,
// so it is entered only once complete: one reached again through a record while
// it is being made is made anew there, and the first one finished is kept.
const Type* Describe(const void* key, void (*fill)(Type&), bool early);

template <class T>
inline constexpr char kKey = 0;

template <class T>
constexpr std::string_view RawName() {
  std::string_view s = __PRETTY_FUNCTION__;
  size_t b = s.find("T = ");
  if (b == std::string_view::npos) return "?";
  b += 4;
  size_t e = s.find_first_of(";]", b);
  return s.substr(b, e - b);
}

template <class T>
const Type* Lookup();

template <class T>
struct IsVector : std::false_type {};
template <class E, class A>
struct IsVector<std::vector<E, A>> : std::true_type {
  using Elem = E;
};
template <class T>
struct IsArray : std::false_type {};
template <class E, size_t N>
struct IsArray<std::array<E, N>> : std::true_type {
  using Elem = E;
  static constexpr size_t kLen = N;
};
template <class T>
struct IsMap : std::false_type {};
template <class K, class V, class C, class A>
struct IsMap<std::map<K, V, C, A>> : std::true_type {
  using Key = K;
  using Elem = V;
  static constexpr std::string_view kName = "std::map";
};
template <class K, class V, class H, class E, class A>
struct IsMap<std::unordered_map<K, V, H, E, A>> : std::true_type {
  using Key = K;
  using Elem = V;
  static constexpr std::string_view kName = "std::unordered_map";
};
template <class T>
struct IsPointer : std::false_type {};
template <class E>
struct IsPointer<E*> : std::true_type {
  using Elem = E;
};
template <class E>
struct IsPointer<std::optional<E>> : std::true_type {
  using Elem = E;
};
template <class E, class D>
struct IsPointer<std::unique_ptr<E, D>> : std::true_type {
  using Elem = E;
};
template <class E>
struct IsPointer<std::shared_ptr<E>> : std::true_type {
  using Elem = E;
};
template <class T>
struct IsFunction : std::is_function<std::remove_pointer_t<T>> {};
template <class S>
struct IsFunction<std::function<S>> : std::true_type {};
template <class T>
struct IsComplex : std::false_type {};
template <class F>
struct IsComplex<std::complex<F>> : std::true_type {};
template <class T>
struct IsDuration : std::false_type {};
template <class R, class P>
struct IsDuration<std::chrono::duration<R, P>> : std::true_type {};
template <class T>
struct IsTimePoint : std::false_type {};
template <class C, class D>
struct IsTimePoint<std::chrono::time_point<C, D>> : std::true_type {};

template <class T>
constexpr unsigned MethodsOf() {
  unsigned m = 0;
  if constexpr (std::is_class_v<T>) {
    if constexpr (requires { &T::MarshalJSON; }) m |= kMarshalJSON;
    if constexpr (requires { &T::MarshalJSONTo; }) m |= kMarshalJSONTo;
    if constexpr (requires { &T::UnmarshalJSON; }) m |= kUnmarshalJSON;
    if constexpr (requires { &T::UnmarshalJSONFrom; }) m |= kUnmarshalJSONFrom;
    if constexpr (requires { &T::MarshalText; }) m |= kMarshalText;
    if constexpr (requires { &T::AppendText; }) m |= kAppendText;
    if constexpr (requires { &T::UnmarshalText; }) m |= kUnmarshalText;
  }
  return m;
}

template <class T>
concept BridgeMarked = requires {
  { T::kBridgeMarker } -> std::convertible_to<Marker>;
  typename T::ValueType;
};

std::string IntName(bool is_signed, int bits);

template <class F>
void AddFields(Type& t) {
  constexpr auto list = F::JsonFields();
  std::apply(
      [&t](const auto&... f) {
        (t.fields.push_back(DeclaredField{std::string(f.name.empty() ? f.key : f.name), std::string(f.tag),
                                          f.anonymous,
                                          Lookup<typename std::remove_cvref_t<decltype(f)>::Member>()}),
         ...);
      },
      list);
}

template <class T>
void Fill(Type& t) {
  if constexpr (std::is_same_v<T, bool>) {
    t.kind = Kind::kBool;
    t.name = "bool";
  } else if constexpr (std::is_same_v<T, std::chrono::nanoseconds>) {
    // Nanoseconds, an integer on the wire.
    t.kind = Kind::kInt;
    t.bits = 64;
    t.name = "std::chrono::nanoseconds";
    t.named = true;
    t.builtin = Builtin::kDuration;
  } else if constexpr (IsDuration<T>::value) {
    static_assert(sizeof(T) == 0, "vesk::tsgen: durations cross the bridge as std::chrono::nanoseconds");
  } else if constexpr (std::is_same_v<T, std::chrono::system_clock::time_point>) {
    t.kind = Kind::kStruct;
    t.name = "std::chrono::system_clock::time_point";
    t.named = true;
    t.builtin = Builtin::kTime;
    t.methods = kMarshalJSON | kUnmarshalJSON | kMarshalText | kAppendText | kUnmarshalText;
  } else if constexpr (IsTimePoint<T>::value) {
    static_assert(sizeof(T) == 0,
                  "vesk::tsgen: points in time cross the bridge as std::chrono::system_clock::time_point");
  } else if constexpr (std::is_same_v<T, nlohmann::json>) {
    t.kind = Kind::kInterface;
    t.name = "nlohmann::json";
    t.named = true;
    t.builtin = Builtin::kRawJson;
    t.methods = kMarshalJSON | kUnmarshalJSON;
  } else if constexpr (std::is_enum_v<T>) {
    using U = std::underlying_type_t<T>;
    t.kind = std::is_signed_v<U> ? Kind::kInt : Kind::kUint;
    t.bits = static_cast<int>(sizeof(U) * 8);
    t.name = std::string(RawName<T>());
    t.named = true;
  } else if constexpr (std::is_integral_v<T>) {
    t.kind = std::is_signed_v<T> ? Kind::kInt : Kind::kUint;
    t.bits = static_cast<int>(sizeof(T) * 8);
    t.name = IntName(std::is_signed_v<T>, t.bits);
    if constexpr (std::is_same_v<T, uint8_t>) t.builtin = Builtin::kByte;
  } else if constexpr (std::is_floating_point_v<T>) {
    t.kind = Kind::kFloat;
    t.bits = static_cast<int>(sizeof(T) * 8);
    t.name = std::string(RawName<T>());
  } else if constexpr (IsComplex<T>::value) {
    t.kind = Kind::kComplex;
    t.bits = static_cast<int>(sizeof(T) * 8);
    t.name = "std::complex<" + std::string(RawName<typename T::value_type>()) + ">";
  } else if constexpr (std::is_same_v<T, std::string>) {
    t.kind = Kind::kString;
    t.name = "std::string";
  } else if constexpr (std::is_same_v<T, std::any>) {
    t.kind = Kind::kInterface;
    t.name = "std::any";
    t.named = true;
  } else if constexpr (std::is_same_v<T, void*> || std::is_same_v<T, const void*>) {
    t.kind = Kind::kRawPointer;
    t.name = std::string(RawName<T>());
  } else if constexpr (IsFunction<T>::value) {
    t.kind = Kind::kFunc;
    t.name = std::string(RawName<T>());
  } else if constexpr (TaskChannel<T>::value) {
    t.kind = Kind::kTaskChannel;
    t.name = std::string(RawName<T>());
    t.named = true;
  } else if constexpr (IsVector<T>::value) {
    t.kind = Kind::kList;
    t.elem = Lookup<typename IsVector<T>::Elem>();
    t.name = "std::vector<" + t.elem->name + ">";
  } else if constexpr (IsArray<T>::value) {
    t.kind = Kind::kArray;
    t.len = IsArray<T>::kLen;
    t.elem = Lookup<typename IsArray<T>::Elem>();
    t.name = "std::array<" + t.elem->name + ", " + std::to_string(t.len) + ">";
  } else if constexpr (IsMap<T>::value) {
    t.kind = Kind::kMap;
    t.key = Lookup<typename IsMap<T>::Key>();
    t.elem = Lookup<typename IsMap<T>::Elem>();
    t.name = std::string(IsMap<T>::kName) + "<" + t.key->name + ", " + t.elem->name + ">";
  } else if constexpr (IsPointer<T>::value) {
    using E = typename IsPointer<T>::Elem;
    t.kind = Kind::kPointer;
    t.elem = Lookup<E>();
    // A pointer reaches every member function of what it points to.
    t.methods = t.elem->methods;
    if constexpr (std::is_pointer_v<T>) {
      t.name = t.elem->name + "*";
    } else {
      std::string_view raw = RawName<T>();
      t.name = std::string(raw.substr(0, raw.find('<'))) + "<" + t.elem->name + ">";
    }
  } else if constexpr (BridgeMarked<T>) {
    t.kind = Kind::kStruct;
    t.name = std::string(RawName<T>());
    t.named = true;
    t.marker = T::kBridgeMarker;
    t.elem = Lookup<typename T::ValueType>();
  } else if constexpr (json::Record<T> || MethodsOf<T>() != 0) {
    t.kind = Kind::kStruct;
    t.name = std::string(RawName<T>());
    t.named = true;
    t.methods = MethodsOf<T>();
    if constexpr (json::Record<T>) AddFields<T>(t);
  } else {
    static_assert(sizeof(T) == 0,
                  "vesk::tsgen: this type has no bridge description; give it a JsonFields list or "
                  "its own marshaling methods");
  }
}

template <class T>
const Type* Lookup() {
  using U = std::remove_cv_t<T>;
  constexpr bool composed = IsVector<U>::value || IsArray<U>::value || IsMap<U>::value || IsPointer<U>::value;
  return Describe(&kKey<U>, &Fill<U>, !composed);
}

}  // namespace internal

template <class T>
const Type* TypeOf() {
  static const Type* const type = internal::Lookup<T>();
  return type;
}

}  // namespace vesk::tsgen

#endif  // FRAMEWORK_INTERNAL_TSGEN_TYPE_H_
