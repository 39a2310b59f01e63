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

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <unordered_map>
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
#include "framework/base/json_fields.h"
#include "framework/bridge_json.h"
#include "framework/channel.h"
#include "framework/internal/tsgen/rules.h"
#include "framework/internal/tsgen/type.h"

namespace vesk {

class Window;
struct pageContext;

namespace bridge {

// A channel parameter of a bound method: values the method streams to the
// page while the call runs. Send waits while the page lags behind and fails
// once the page closed the channel or the call's context ended.
template <class T>
class Channel {
 public:
  static constexpr tsgen::Marker kBridgeMarker = tsgen::Marker::kChannel;
  using ValueType = T;
  static const tsgen::Type* valueType() { return tsgen::TypeOf<T>(); }
  void init(std::shared_ptr<vesk::channel> c) { c_ = std::move(c); }
  Status Send(const T& v);
  bool Closed() const { return !c_ || c_->closed(); }

 private:
  std::shared_ptr<vesk::channel> c_;
};

// The framework side of a page source; no hooks are installed in this
// program, so no call can bind one.
class source;

// A source parameter: values the page streams to the method.
template <class T>
class Source {
 public:
  static constexpr tsgen::Marker kBridgeMarker = tsgen::Marker::kSource;
  using ValueType = T;
  static const tsgen::Type* valueType() { return tsgen::TypeOf<T>(); }
  void init(std::shared_ptr<source> s) { s_ = std::move(s); }

 private:
  std::shared_ptr<source> s_;
};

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

struct callEnv;
struct callOutcome {
  // The value result as JSON text; none without a value result.
  std::optional<std::string> value;
  std::optional<Error> err;
};

struct method {
  std::string service, name;
  // The type-erased callable: builds the arguments from |env| and runs.
  std::function<callOutcome(callEnv& env)> fn;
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
// The same without a copy, for dispatch.
std::shared_ptr<const method> findMethod(std::string_view call_name);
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
// |text| (valid UTF-8) with U+2028 and U+2029 written as escapes.
std::string escapeSeparators(std::string text);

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

// One argument of a call: its JSON text as the page sent it, decoded only
// for its parameter.
using rawValue = std::string;

// A decoded call message.
struct callMessage {
  int64_t ID = 0;
  std::string K, M;
  std::vector<rawValue> A;
  bool C = false;
};
// Reads one page message as the bridge does: invalid UTF-8 repaired first, a
// member name repeated in any object or nesting past 512 levels refused.
Result<json::Json> parseMessage(std::string_view body);

// Reads a call body: one JSON object, member names case-sensitive, a repeated
// member invalid, invalid UTF-8 repaired to U+FFFD, integers within int64.
Result<callMessage> decodeCall(std::string_view body);

// What a call's arguments are made from.
struct callEnv {
  Window* window = nullptr;
  const pageContext* page = nullptr;
  bridge::CallContext ctx;
  std::string key;
  std::vector<rawValue>* args = nullptr;
  // Made for this call; closed by the framework when it returns.
  std::vector<std::shared_ptr<vesk::channel>> channels;
  // The stream context of a method with channels, and its cancel.
  CancelFunc stream_cancel;
};

// Runs |m| for one call: arguments from |args|, a C++ exception out of the
// method turned into the failure "panic: <what>", channels closed (their end
// messages queued) before it returns.
callOutcome call(const method& m, Window* window, const pageContext* page, const bridge::CallContext& ctx,
                 const std::string& key, std::vector<rawValue>& args);

// Handles a call body of a trusted document on the bridge's task pool; the
// reply is queued on |window| (not held for the document).
void handleCall(const std::shared_ptr<Window>& window, const pageContext& page, std::string body, bool trusted);
// Answers a call from a document that may not call, from the body's prefix.
void refuseCall(Window* window, std::string_view body);
// handleCall's work on the calling thread; returns the reply, or none for a
// malformed body.
std::optional<message> runCall(Window* window, const pageContext* page, std::string_view body);

// Binds "vesk:window" once per process; raises when binding fails.
void bindTitleBarControls();

class TaskRunner;

namespace internal {
// The bounded pool every call runs on, and the queue that feeds it: |fn| runs
// on the pool once a worker is free.
TaskRunner& callPool();
void postCall(std::function<void()> fn);

// The calling task's stack, one frame a line, for panic reports.
std::string taskStack();

// Fails with "json: unsupported value: NaN" (or +Inf, -Inf) when |j| holds a
// number JSON cannot write, which the writer would turn into null.
Status finiteNumbers(const json::OrderedJson& j);

// The text of one result or event value as the bridge writes it.
template <class T>
Result<std::string> encodeValue(const T& v) {
  try {
    json::OrderedJson j = json::EncodeValue(v);
    RETURN_IF_ERROR(finiteNumbers(j));
    return escapeSeparators(json::internal::DumpText(j, -1));
  } catch (const std::exception& e) {
    return Failf("{}", e.what());
  }
}
}  // namespace internal

template <class T>
Status bridge::Channel<T>::Send(const T& v) {
  if (!c_) return Failf("vesk: the channel is closed");
  ASSIGN_OR_RETURN(std::string text, internal::encodeValue(v));
  return c_->send(std::move(text));
}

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
  // Error has no empty state: std::optional<Error> is the error that may be
  // absent; a plain Error always fails the call.
  static constexpr int kShape = std::is_same_v<E, Error> || std::is_same_v<E, std::optional<Error>> ? 1 : -1;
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

// "invalid argument %d: %w" for the parameter at |index| (from 0).
Error invalidArgument(size_t index, const Error& cause);
// The value of a raw argument that is a plain JSON integer within int64.
std::optional<int64_t> rawInteger(std::string_view raw);
// The document of a raw argument.
Result<json::Json> rawJson(const rawValue& raw);
// The id a channel or source argument carries; 0 when absent or unreadable.
int64_t streamId(const rawValue* raw);
std::shared_ptr<vesk::channel> makeChannel(callEnv& env, int64_t id);

// The types the bridge reads (Decodable) and writes (Encodable); a method
// whose parameters or value result fall outside gets no invoker and fails
// every call.
template <class T, bool kRead>
struct Codable
    : std::bool_constant<std::is_arithmetic_v<T> || std::is_same_v<T, std::string> ||
                         std::is_same_v<T, json::Json> || std::is_same_v<T, std::chrono::nanoseconds> ||
                         std::is_same_v<T, std::chrono::system_clock::time_point> ||
                         (json::Record<T> && !json::SelfCoded<T>) ||
                         (json::SelfCoded<T> && (json::Record<T> || (kRead ? json::internal::ReadsOwn<T>
                                                                          : json::internal::WritesOwnJSON<T> ||
                                                                                json::internal::WritesOwnText<T>)))> {
};
template <class T, bool kRead>
struct Codable<std::optional<T>, kRead> : Codable<T, kRead> {};
template <class T, bool kRead>
struct Codable<std::unique_ptr<T>, kRead> : Codable<T, kRead> {};
template <class T, bool kRead>
struct Codable<std::shared_ptr<T>, kRead> : Codable<T, kRead> {};
// A plain pointer has no owner for a value read from the page.
template <class T, bool kRead>
struct Codable<T*, kRead> : std::bool_constant<!kRead && Codable<std::remove_const_t<T>, kRead>::value> {};
template <class T, bool kRead>
struct Codable<std::vector<T>, kRead> : Codable<T, kRead> {};
template <class T, size_t N, bool kRead>
struct Codable<std::array<T, N>, kRead> : Codable<T, kRead> {};
template <class T, bool kRead>
struct Codable<std::map<std::string, T>, kRead> : Codable<T, kRead> {};
template <class T, bool kRead>
struct Codable<std::unordered_map<std::string, T>, kRead> : Codable<T, kRead> {};
template <json::internal::IntegerKey K, class T, bool kRead>
struct Codable<std::map<K, T>, kRead> : Codable<T, kRead> {};
template <json::internal::IntegerKey K, class T, bool kRead>
struct Codable<std::unordered_map<K, T>, kRead> : Codable<T, kRead> {};
// Keys written as text: numbers, points in time, classes that write
// themselves as text.
template <json::TextKey K, class T, class C, class A, bool kRead>
struct Codable<std::map<K, T, C, A>, kRead> : Codable<T, kRead> {};
template <json::TextKey K, class T, class H, class E, class A, bool kRead>
struct Codable<std::unordered_map<K, T, H, E, A>, kRead> : Codable<T, kRead> {};
template <class T>
using Decodable = Codable<T, true>;
template <class T>
using Encodable = Codable<T, false>;
template <class Tuple>
struct AllCodable;
template <class... P>
struct AllCodable<std::tuple<P...>>
    : std::bool_constant<((Decodable<std::remove_cvref_t<P>>::value ||
                           tsgen::internal::BridgeMarked<std::remove_cvref_t<P>>) &&
                          ...)> {};
template <class V>
constexpr bool CodableResult = std::is_void_v<V> || Encodable<std::remove_cvref_t<V>>::value;

template <class T>
struct IsResult : std::false_type {};
template <class T>
struct IsResult<Result<T>> : std::true_type {};
template <class T>
struct IsPair : std::false_type {};
template <class T, class E>
struct IsPair<std::tuple<T, E>> : std::true_type {};

template <class T>
callOutcome valueOutcome(const T& v) {
  if constexpr (std::is_integral_v<T> && !std::is_same_v<T, bool>) {
    return {std::to_string(v), std::nullopt};
  } else if constexpr (std::is_same_v<T, bool>) {
    return {std::string(v ? "true" : "false"), std::nullopt};
  } else {
    Result<std::string> text = encodeValue(v);
    if (!text) return {std::nullopt, Error::Wrap(text.error(), "cannot encode result")};
    return {std::move(*text), std::nullopt};
  }
}

// Runs |f| and turns its result into the call's outcome.
template <class R, class Fn>
callOutcome shapeOutcome(Fn&& f) {
  if constexpr (std::is_void_v<R>) {
    f();
    return {};
  } else if constexpr (std::is_same_v<R, Error>) {
    return {std::nullopt, f()};
  } else if constexpr (std::is_same_v<R, Status>) {
    Status s = f();
    if (!s) return {std::nullopt, s.error()};
    return {};
  } else if constexpr (IsResult<R>::value) {
    R r = f();
    if (!r) return {std::nullopt, r.error()};
    return valueOutcome(*r);
  } else if constexpr (IsPair<R>::value) {
    R r = f();
    const auto& e = std::get<1>(r);
    if constexpr (std::is_same_v<std::remove_cvref_t<decltype(e)>, Error>) {
      return {std::nullopt, e};
    } else {
      if (e) return {std::nullopt, *e};
      return valueOutcome(std::get<0>(r));
    }
  } else {
    return valueOutcome(f());
  }
}

// Makes a new value of |T| from the page's JSON.
template <class T>
Result<T> decodeArg(const rawValue& raw, size_t index) {
  if constexpr (std::is_integral_v<T> && !std::is_same_v<T, bool>) {
    // Most arguments are plain integers: no document for them.
    if (std::optional<int64_t> n = rawInteger(raw)) {
      if (std::in_range<T>(*n)) return static_cast<T>(*n);
    }
  }
  Result<json::Json> doc = rawJson(raw);
  if (!doc) return std::unexpected(invalidArgument(index, doc.error()));
  T v{};
  // Keys match as written: a page's "id" never fills a field spelled "ID".
  if (Status st = json::Decode(std::move(*doc), v, json::DecodeOptions{.exact_keys = true}); !st)
    return std::unexpected(invalidArgument(index, st.error()));
  return v;
}

template <class P>
Result<P> buildArg(callEnv& env, size_t i) {
  const rawValue* raw = i < env.args->size() ? &(*env.args)[i] : nullptr;
  if constexpr (tsgen::internal::BridgeMarked<P>) {
    if constexpr (P::kBridgeMarker == tsgen::Marker::kChannel) {
      int64_t id = streamId(raw);
      if (id <= 0) return Failf("invalid argument {}: not a Channel", i + 1);
      P v{};
      if constexpr (requires { v.init(std::shared_ptr<vesk::channel>()); }) v.init(makeChannel(env, id));
      return v;
    } else {
      // No source hooks are installed, so no source can be made.
      return Failf("invalid argument {}: not a Source", i + 1);
    }
  } else {
    if (raw == nullptr) return P{};
    return decodeArg<P>(*raw, i);
  }
}

template <class P>
void fillArg(std::optional<P>& slot, callEnv& env, size_t i, std::optional<Error>& err) {
  if (err) return;
  Result<P> r = buildArg<P>(env, i);
  if (!r) {
    err = r.error();
    return;
  }
  slot.emplace(std::move(*r));
}

template <class Params, class R, bool kCtx, class F, size_t... I>
callOutcome invokeWith(const F& fn, callEnv& env, std::index_sequence<I...>) {
  std::tuple<std::optional<std::remove_cvref_t<std::tuple_element_t<I, Params>>>...> values;
  std::optional<Error> err;
  (fillArg(std::get<I>(values), env, I, err), ...);
  if (err) return {std::nullopt, *err};
  return shapeOutcome<R>([&]() -> decltype(auto) {
    if constexpr (kCtx) {
      return fn(static_cast<const bridge::CallContext&>(env.ctx),
                std::forward<std::tuple_element_t<I, Params>>(*std::get<I>(values))...);
    } else {
      // Values move into by-value parameters: a unique_ptr has no copy.
      return fn(std::forward<std::tuple_element_t<I, Params>>(*std::get<I>(values))...);
    }
  });
}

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
  if constexpr (Shape::kShape >= 0 && internal::AllCodable<typename After::Params>::value &&
                internal::CodableResult<typename Shape::Value>) {
    using Params = typename After::Params;
    m.fn = [fn = std::decay_t<F>(fn)](callEnv& env) {
      return internal::invokeWith<Params, typename Sig::Result, After::kCtx>(
          fn, env, std::make_index_sequence<std::tuple_size_v<Params>>{});
    };
  }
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
