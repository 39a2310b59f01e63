// Bound services: named groups of C++ callables a page calls by name
// ("service.method"), with the rules that decide at bind time which parameter
// and result types may cross the bridge.
//
// A bound callable may take `const bridge::CallContext&` first; its other
// parameters and its value result must pass validateType. Results: nothing, a
// value, `Error` or `Status` (the error flag alone), `Result<T>` or
// `std::tuple<T, Error>` (a value and an error).
//
// THREAD-SAFETY: the registry is process-wide and guarded by one reader-writer
// lock: registering takes it for writing, lookups and writeClient for reading.
// Services live for the whole process.
#ifndef FRAMEWORK_SERVICES_H_
#define FRAMEWORK_SERVICES_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "framework/base/context.h"
#include "framework/base/error.h"
#include "framework/internal/tsgen/rules.h"
#include "framework/internal/tsgen/type.h"

namespace vesk {

class Window;

namespace bridge {

// What a bound method runs under: it ends when the page navigates, the window
// goes away or the page cancels the call; it carries the calling window.
struct CallContext {
  Context ctx;
  std::weak_ptr<Window> caller;
  Window* page_window = nullptr;
};

}  // namespace bridge

// The window that received the call, or null once it is gone.
std::shared_ptr<Window> CallerWindow(const bridge::CallContext& ctx);

struct method {
  std::string service, name;
  bool ctx = false;
  std::vector<const tsgen::Type*> params;
  bool variadic = false;  // C++ callables have fixed arity; kept for the record.
  std::vector<bool> chans;
  bool streams = false;
  std::vector<bool> sources;
  bool hasSources = false;
  const tsgen::Type* result = nullptr;
  bool hasErr = false;
  const void* pc = nullptr;
};

struct service {
  std::string name;
  const tsgen::Type* typ = nullptr;
  std::vector<method> methods;
  bool internal = false;
};

// Whether a value of this type may cross the bridge.
Status validateType(const tsgen::Type* t);
bool hasChannel(const tsgen::Type* t, tsgen::Visited& visited);
bool hasSource(const tsgen::Type* t, tsgen::Visited& visited);

Status Register(service s);
std::optional<method> lookupMethod(std::string_view call_name);
Error notBound(std::string_view call_name);

// The id and page key of a call from a document that may not call, read from
// the body's first bytes alone (nothing is decoded): `{"t":"call","id":`, at
// most 16 digits, `,"k":"`, then a key of at most 63 bytes without a backslash
// up to its closing quote. Any other body gets no reply.
struct refusedCall {
  int64_t id = 0;
  std::string key;
};
std::optional<refusedCall> readRefusal(std::string_view body);

// The failure texts of refused calls, for an untrusted window and for a
// document whose origin is not among the trusted ones.
inline constexpr std::string_view kUntrustedCallText =
    "this page is untrusted (PageOptions.Untrusted) and may not call the application's bound methods";
inline constexpr std::string_view kNotAllowedCallText =
    "this page is not allowed to call the application's bound methods (see PageOptions.TrustedOrigins)";

// One outgoing page message: its text is head + value + tail.
struct message {
  std::string head, value, tail;
  std::string text() const { return head + value + tail; }
};

// A JSON string of |s| with minimal escaping; invalid UTF-8 becomes U+FFFD, and
// U+2028 and U+2029 are escaped, since the text is evaluated as script.
std::string jsonString(std::string_view s);

// The reply to call |id| of page key |key|: a success carrying |value| (JSON
// text; absent for a method without a value result) or, when |err| is set, a
// failure with its text only.
message encodeReply(int64_t id, std::string_view key, const std::optional<std::string>& value,
                    const std::optional<Error>& err);

// The failure reply for a call from a document that may not call, or nothing
// when the body does not pass readRefusal.
std::optional<message> refusalReply(std::string_view body, bool window_untrusted);

// Runs the registered client writer for |target|; without one, nothing happens.
Status writeClient(const std::string& target);

namespace internal {

template <class F>
struct Signature : Signature<decltype(&F::operator())> {};
template <class R, class... A>
struct Signature<R (*)(A...)> {
  using Result = R;
  using Params = std::tuple<A...>;
};
template <class R, class... A>
struct Signature<R(A...)> : Signature<R (*)(A...)> {};
template <class C, class R, class... A>
struct Signature<R (C::*)(A...) const> : Signature<R (*)(A...)> {};
template <class C, class R, class... A>
struct Signature<R (C::*)(A...)> : Signature<R (*)(A...)> {};

template <class T>
struct ResultShape {
  // 0: no value result, 1: a value; -1: a second result that is not an error,
  // -2: more than two results.
  static constexpr int kShape = 1;
  static constexpr bool kErr = false;
  using Value = T;
};
template <>
struct ResultShape<void> {
  static constexpr int kShape = 0;
  static constexpr bool kErr = false;
  using Value = void;
};
template <>
struct ResultShape<Error> {
  static constexpr int kShape = 0;
  static constexpr bool kErr = true;
  using Value = void;
};
template <>
struct ResultShape<Status> : ResultShape<Error> {};
template <class T>
struct ResultShape<Result<T>> {
  static constexpr int kShape = 1;
  static constexpr bool kErr = true;
  using Value = T;
};
template <class T, class E>
struct ResultShape<std::tuple<T, E>> {
  static constexpr int kShape = std::is_same_v<E, Error> ? 1 : -1;
  static constexpr bool kErr = true;
  using Value = T;
};
template <class... T>
  requires(sizeof...(T) > 2)
struct ResultShape<std::tuple<T...>> {
  static constexpr int kShape = -2;
  static constexpr bool kErr = false;
  using Value = void;
};

template <class P>
constexpr bool IsCallContext = std::is_same_v<P, const bridge::CallContext&>;

// The parameter list after an optional leading call context.
template <class Tuple>
struct AfterContext {
  using Params = Tuple;
  static constexpr bool kCtx = false;
};
template <class First, class... Rest>
  requires IsCallContext<First>
struct AfterContext<std::tuple<First, Rest...>> {
  using Params = std::tuple<Rest...>;
  static constexpr bool kCtx = true;
};

template <class P>
const tsgen::Type* ParamType() {
  return tsgen::TypeOf<std::remove_cvref_t<P>>();
}

template <class Tuple, size_t... I>
std::vector<const tsgen::Type*> ParamTypes(std::index_sequence<I...>) {
  return {ParamType<std::tuple_element_t<I, Tuple>>()...};
}

// Fills |m| from the shape of the callable; the checks that give errors run in
// FinishMethod.
Result<method> FinishMethod(method m, int result_shape);

}  // namespace internal

template <class F>
Result<method> newMethod(std::string_view service_name, std::string_view method_name, const F& fn) {
  using Sig = internal::Signature<std::remove_cvref_t<std::decay_t<F>>>;
  using After = internal::AfterContext<typename Sig::Params>;
  using Shape = internal::ResultShape<typename Sig::Result>;
  method m;
  m.service = std::string(service_name);
  m.name = std::string(method_name);
  m.ctx = After::kCtx;
  m.params = internal::ParamTypes<typename After::Params>(
      std::make_index_sequence<std::tuple_size_v<typename After::Params>>{});
  m.hasErr = Shape::kErr;
  if constexpr (Shape::kShape == 1) m.result = tsgen::TypeOf<std::remove_cvref_t<typename Shape::Value>>();
  if constexpr (std::is_pointer_v<std::decay_t<F>>) m.pc = reinterpret_cast<const void*>(fn);
  (void)fn;
  return internal::FinishMethod(std::move(m), Shape::kShape);
}

// Binds an internal service made of (method name, callable) pairs. The first
// binding error is returned and then nothing is registered.
template <class... F>
Status bindFuncs(std::string_view service_name, std::pair<std::string_view, F>... fns) {
  service s{std::string(service_name), nullptr, {}, true};
  std::optional<Error> first;
  auto add = [&](std::string_view name, const auto& fn) {
    if (first) return;
    Result<method> m = newMethod(service_name, name, fn);
    if (!m) {
      first = m.error();
      return;
    }
    s.methods.push_back(std::move(*m));
  };
  (add(fns.first, fns.second), ...);
  if (first) return Fail(*first);
  return Register(std::move(s));
}

}  // namespace vesk

#endif  // FRAMEWORK_SERVICES_H_
