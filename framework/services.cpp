#include "framework/services.h"

#include <map>
#include <mutex>
#include <shared_mutex>

#include "framework/base/json_strict.h"
#include "framework/base/log.h"
#include "framework/base/misuse.h"
#include "framework/base/numbers.h"
#include "framework/base/redact.h"
#include "framework/base/task_runner.h"
#include "framework/base/utf8.h"
#include "framework/window.h"

namespace vesk {
namespace {

struct Registry {
  std::shared_mutex mu;
  // Guarded by mu.
  std::vector<service> services;
  std::map<std::string, method, std::less<>> table;
  std::function<Status(const std::string&)> client_writer;
};

Registry& registry() {
  static auto* r = new Registry;
  return *r;
}

bool HasMarker(const tsgen::Type* t, tsgen::Marker marker, tsgen::Visited& visited) {
  if (!visited.insert(t).second) return false;
  if (t->marker == marker) return true;
  // A pointer to a marked type carries the marker too.
  if (t->kind == tsgen::Kind::kPointer && t->elem->marker == marker) return true;
  switch (t->kind) {
    case tsgen::Kind::kArray:
    case tsgen::Kind::kPointer:
    case tsgen::Kind::kList:
      return HasMarker(t->elem, marker, visited);
    case tsgen::Kind::kMap:
      return HasMarker(t->key, marker, visited) || HasMarker(t->elem, marker, visited);
    case tsgen::Kind::kStruct:
      for (const tsgen::DeclaredField& f : t->fields) {
        if ((tsgen::exported(f) || tsgen::embedded(f)) && HasMarker(f.type, marker, visited)) return true;
      }
      return false;
    default:
      return false;
  }
}

}  // namespace

std::shared_ptr<Window> CallerWindow(const bridge::CallContext& ctx) { return ctx.caller.lock(); }

bool hasChannel(const tsgen::Type* t, tsgen::Visited& visited) {
  return HasMarker(t, tsgen::Marker::kChannel, visited);
}

bool hasSource(const tsgen::Type* t, tsgen::Visited& visited) {
  return HasMarker(t, tsgen::Marker::kSource, visited);
}

Status validateType(const tsgen::Type* t) {
  tsgen::Visited chans, sources, rules;
  if (hasChannel(t, chans)) return Failf("type {} holds a Channel, which can only be a parameter", t->name);
  if (hasSource(t, sources)) return Failf("type {} holds a Source, which can only be a parameter", t->name);
  return tsgen::validate(t, rules);
}

namespace internal {

Result<method> FinishMethod(method m, int result_shape) {
  const std::string full = m.service + "." + m.name;
  m.chans.assign(m.params.size(), false);
  m.sources.assign(m.params.size(), false);
  for (size_t i = 0; i < m.params.size(); ++i) {
    const tsgen::Type* p = m.params[i];
    const tsgen::Type* checked = p;
    if (p->marker == tsgen::Marker::kChannel) {
      m.chans[i] = true;
      m.streams = true;
      checked = p->elem;
    } else if (p->marker == tsgen::Marker::kSource) {
      m.sources[i] = true;
      m.hasSources = true;
      checked = p->elem;
    }
    if (Status s = validateType(checked); !s) return Wrapf(s.error(), "vesk: {}: parameter {}", full, i + 1);
  }
  if (result_shape == -1) return Failf("vesk: {}: the second result must be an error", full);
  if (result_shape == -2) return Failf("vesk: {}: methods may return at most a value and an error", full);
  if (m.result != nullptr) {
    if (Status s = validateType(m.result); !s) return Wrapf(s.error(), "vesk: {}: result", full);
  }
  return m;
}

}  // namespace internal

Status Register(service s) {
  Registry& r = registry();
  std::unique_lock lock(r.mu);
  service* target = nullptr;
  for (service& existing : r.services) {
    if (existing.name != s.name) continue;
    if (!existing.internal || !s.internal) return Failf("vesk: a service named {} is already bound", s.name);
    target = &existing;
  }
  for (const method& m : s.methods) r.table.insert_or_assign(m.service + "." + m.name, m);
  if (target != nullptr) {
    target->methods.insert(target->methods.end(), s.methods.begin(), s.methods.end());
  } else {
    r.services.push_back(std::move(s));
  }
  return Ok();
}

std::optional<method> lookupMethod(std::string_view call_name) {
  Registry& r = registry();
  std::shared_lock lock(r.mu);
  auto it = r.table.find(call_name);
  if (it == r.table.end()) return std::nullopt;
  return it->second;
}

Error notBound(std::string_view call_name) {
  constexpr std::string_view kPlugin = "plugin:";
  if (call_name.starts_with(kPlugin)) {
    std::string_view rest = call_name.substr(kPlugin.size());
    std::string_view plugin = rest.substr(0, rest.find('.'));
    // No plugins are registered, so every plugin name is unused.
    return Error(fmt::format("the {} plugin is not used: call vesk.Use with it before App.Run", plugin));
  }
  if (call_name.starts_with("vesk:window.")) {
    return Error(fmt::format(
        "{} is not bound: call vesk.BindWindowControls (the application binds the window controls "
        "itself, so that its pages can place their windows)",
        call_name));
  }
  return Error(fmt::format("method {} is not bound", call_name));
}

std::optional<refusedCall> readRefusal(std::string_view body) {
  constexpr std::string_view kHead = R"({"t":"call","id":)";
  constexpr std::string_view kKey = R"(,"k":")";
  constexpr size_t kMaxDigits = 16;
  constexpr size_t kKeyWindow = 64;
  if (body.size() <= 16 || !body.starts_with(kHead)) return std::nullopt;
  std::string_view rest = body.substr(kHead.size());
  size_t digits = 0;
  while (digits < rest.size() && digits < kMaxDigits && rest[digits] >= '0' && rest[digits] <= '9') ++digits;
  if (digits == 0) return std::nullopt;
  Result<int64_t> id = ParseDigits<int64_t>(rest.substr(0, digits));
  if (!id) return std::nullopt;
  rest.remove_prefix(digits);
  if (!rest.starts_with(kKey)) return std::nullopt;
  rest.remove_prefix(kKey.size());
  size_t close = rest.substr(0, kKeyWindow).find('"');
  if (close == std::string_view::npos) return std::nullopt;
  std::string_view key = rest.substr(0, close);
  if (key.find('\\') != std::string_view::npos) return std::nullopt;
  return refusedCall{*id, std::string(key)};
}

std::string jsonString(std::string_view s) {
  // The base's compact writer already replaces invalid UTF-8, so its output is
  // valid UTF-8 and the two separators can only appear as these byte runs.
  return escapeSeparators(json::CompactText(json::Json(std::string(s))));
}

std::string escapeSeparators(std::string out) {
  for (size_t i = out.find("\xE2\x80"); i != std::string::npos; i = out.find("\xE2\x80", i)) {
    unsigned char last = i + 2 < out.size() ? static_cast<unsigned char>(out[i + 2]) : 0;
    if (last == 0xA8 || last == 0xA9) {
      out.replace(i, 3, last == 0xA8 ? "\\u2028" : "\\u2029");
      i += 6;
    } else {
      i += 3;
    }
  }
  return out;
}

message encodeReply(int64_t id, std::string_view key, const std::optional<std::string>& value,
                    const std::optional<Error>& err) {
  std::string head = fmt::format(R"({{"t":"reply","id":{},"k":{})", id, jsonString(key));
  if (err) return message{head + R"(,"ok":false,"e":)", jsonString(err->Message()), "}"};
  return message{head + R"(,"ok":true,"v":)", value.value_or("null"), "}"};
}

std::optional<message> refusalReply(std::string_view body, bool window_untrusted) {
  std::optional<refusedCall> call = readRefusal(body);
  if (!call) return std::nullopt;
  return encodeReply(call->id, call->key, std::nullopt,
                     Error(std::string(window_untrusted ? kUntrustedCallText : kNotAllowedCallText)));
}

Status writeClient(const std::string& target) {
  Registry& r = registry();
  std::function<Status(const std::string&)> writer;
  {
    std::shared_lock lock(r.mu);
    writer = r.client_writer;
  }
  if (!writer) return Ok();
  return writer(target);
}

namespace {

// Deeper arguments are refused before parsing: copying or decoding a value
// recurses once per level.
constexpr size_t kMaxCallDepth = 512;
// Calls queue while every worker is busy.
constexpr size_t kCallThreads = 16;

TaskRunner& callPool() {
  static auto* pool = new TaskRunner(kCallThreads);
  return *pool;
}

}  // namespace

std::string repairUTF8(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  for (size_t i = 0; i < in.size();) {
    unsigned char c = static_cast<unsigned char>(in[i]);
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
      ++i;
      continue;
    }
    int width = 1;
    int cp = DecodeUTF8(in, i, &width);
    if (cp < 0) {
      AppendUTF8(out, 0xFFFD);
    } else {
      out.append(in.substr(i, static_cast<size_t>(width)));
    }
    i += static_cast<size_t>(width);
  }
  return out;
}

namespace {

bool TooDeep(std::string_view text) {
  size_t depth = 0;
  bool in_string = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxCallDepth) return true;
    } else if (c == ']' || c == '}') {
      if (depth > 0) --depth;
    }
  }
  return false;
}

Status ReadInt64(const json::Json& v, std::string_view key, int64_t& out) {
  if (v.is_null()) return Ok();
  if (v.is_number_integer() && !v.is_number_unsigned()) {
    out = v.get<int64_t>();
    return Ok();
  }
  if (v.is_number_unsigned() && v.get<uint64_t>() <= static_cast<uint64_t>(INT64_MAX)) {
    out = static_cast<int64_t>(v.get<uint64_t>());
    return Ok();
  }
  return Failf("json: {}: want a 64-bit integer, got {}", key, json::internal::TypeName(v));
}

Status ReadText(json::Json& v, std::string_view key, std::string& out) {
  if (v.is_null()) return Ok();
  if (!v.is_string()) return Failf("json: {}: want text, got {}", key, json::internal::TypeName(v));
  out = std::move(*v.get_ptr<std::string*>());
  return Ok();
}

}  // namespace

Result<callMessage> decodeCall(std::string_view body) {
  std::string text = repairUTF8(body);
  if (TooDeep(text)) return Failf("json: nested too deeply");
  ASSIGN_OR_RETURN(json::Json j, json::ParseStrictText(text));
  if (!j.is_object()) return Failf("json: want an object, got {}", json::internal::TypeName(j));
  callMessage m;
  // Keys match exactly: "ID" or "Id" is not "id".
  for (auto& [key, v] : j.items()) {
    if (key == "id") {
      RETURN_IF_ERROR(ReadInt64(v, key, m.ID));
    } else if (key == "k") {
      RETURN_IF_ERROR(ReadText(v, key, m.K));
    } else if (key == "m") {
      RETURN_IF_ERROR(ReadText(v, key, m.M));
    } else if (key == "a") {
      if (v.is_null()) continue;
      if (!v.is_array()) return Failf("json: a: want a list, got {}", json::internal::TypeName(v));
      m.A.reserve(v.size());
      for (json::Json& e : v) m.A.push_back(std::move(e));
    } else if (key == "cancel") {
      if (v.is_null()) continue;
      if (!v.is_boolean()) return Failf("json: cancel: want a boolean, got {}", json::internal::TypeName(v));
      m.C = v.get<bool>();
    }
  }
  return m;
}

namespace internal {

Error invalidArgument(size_t index, const Error& cause) {
  return Error::Wrap(cause, fmt::format("invalid argument {}", index + 1));
}

int64_t streamId(const rawValue* raw) {
  if (raw == nullptr) return 0;
  if (raw->is_number_integer() && !raw->is_number_unsigned()) return raw->get<int64_t>();
  if (raw->is_number_unsigned()) {
    uint64_t u = raw->get<uint64_t>();
    return u <= static_cast<uint64_t>(INT64_MAX) ? static_cast<int64_t>(u) : 0;
  }
  return 0;
}

std::shared_ptr<vesk::channel> makeChannel(callEnv& env, int64_t id) {
  std::shared_ptr<vesk::channel> c;
  if (env.window != nullptr && env.page != nullptr) {
    c = env.window->newChannel(*env.page, env.ctx.ctx, env.stream_cancel, id, env.key);
  } else {
    c = std::make_shared<vesk::channel>(std::weak_ptr<Window>(), id, env.key, env.ctx.ctx, env.stream_cancel);
    c->watch();
  }
  env.channels.push_back(c);
  return c;
}

}  // namespace internal

callOutcome call(const method& m, Window* window, const pageContext* page, const bridge::CallContext& ctx,
                 const std::string& key, std::vector<rawValue>& args) {
  callEnv env;
  env.window = window;
  env.page = page;
  env.ctx = ctx;
  env.key = key;
  env.args = &args;
  if (m.streams) {
    auto [stream, cancel] = WithCancel(ctx.ctx);
    env.ctx.ctx = stream;
    env.stream_cancel = cancel;
  }
  callOutcome out;
  std::optional<std::string> panic;
  if (!m.fn) {
    out.err = Error(fmt::format("vesk: {}.{}: its types cannot be read or written here", m.service, m.name));
  } else {
    try {
      out = m.fn(env);
    } catch (const std::exception& e) {
      panic = e.what();
    } catch (...) {
      panic = "unknown exception";
    }
  }
  if (panic) {
    log::Printf("vesk: panic in {}.{}: {}\n{}", m.service, m.name, RedactSecrets(*panic), internal::taskStack());
    out = {std::nullopt, Error(fmt::format("panic: {}", *panic))};
  }
  // The end messages go out before the reply.
  for (const auto& c : env.channels) c->close(vesk::channel::kByFramework);
  if (env.stream_cancel) env.stream_cancel();
  return out;
}

std::optional<message> runCall(Window* window, const pageContext* page, std::string_view body) {
  Result<callMessage> msg = decodeCall(body);
  if (!msg) {
    log::Printf("vesk: malformed call from window {}: {}", window ? window->ID() : 0,
                RedactSecrets(msg.error()).Message());
    return std::nullopt;
  }
  bridge::CallContext ctx;
  if (page != nullptr) ctx = {page->ctx, page->caller, page->page_window};
  CancelFunc cancel;
  const bool cancellable = msg->C && page != nullptr;
  if (cancellable) {
    auto [child, fn] = WithCancel(page->ctx);
    ctx.ctx = child;
    cancel = fn;
    if (window != nullptr) window->addCancel(msg->ID, msg->K, cancel);
  }
  callOutcome out;
  if (std::optional<method> m = lookupMethod(msg->M)) {
    out = call(*m, window, page, ctx, msg->K, msg->A);
  } else {
    out.err = notBound(msg->M);
  }
  message reply = encodeReply(msg->ID, msg->K, out.value, out.err);
  if (window != nullptr) window->enqueue(false, reply.head, reply.value, reply.tail);
  if (cancellable) {
    if (window != nullptr) window->removeCancel(msg->ID, msg->K);
    cancel();
  }
  return reply;
}

void handleCall(const std::shared_ptr<Window>& window, const pageContext& page, std::string body, bool trusted) {
  if (!trusted) return refuseCall(window.get(), body);
  callPool().Post([window, page, body = std::move(body)] { runCall(window.get(), &page, body); });
}

void refuseCall(Window* window, std::string_view body) {
  std::optional<message> reply = refusalReply(body, window->untrusted());
  if (reply) window->enqueue(false, std::move(reply->head), std::move(reply->value), std::move(reply->tail));
}

void bindTitleBarControls() {
  static std::once_flag once;
  std::call_once(once, [] {
    using Ctx = const bridge::CallContext&;
    auto on = [](Ctx c, auto op) {
      if (std::shared_ptr<Window> w = CallerWindow(c)) op(*w);
    };
    Status st = bindFuncs(
        "vesk:window",
        std::pair{std::string_view("Minimize"), [on](Ctx c) { on(c, [](Window& w) { w.Minimize(); }); }},
        std::pair{std::string_view("Maximize"), [on](Ctx c) { on(c, [](Window& w) { w.Maximize(); }); }},
        std::pair{std::string_view("Unmaximize"), [on](Ctx c) { on(c, [](Window& w) { w.Unmaximize(); }); }},
        std::pair{std::string_view("ToggleMaximize"), [on](Ctx c) { on(c, [](Window& w) { w.ToggleMaximize(); }); }},
        std::pair{std::string_view("IsMaximized"),
                  [](Ctx c) {
                    std::shared_ptr<Window> w = CallerWindow(c);
                    return w ? w->IsMaximized() : false;
                  }},
        std::pair{std::string_view("ToggleFullScreen"),
                  [on](Ctx c) { on(c, [](Window& w) { w.ToggleFullScreen(); }); }},
        std::pair{std::string_view("Close"), [on](Ctx c) { on(c, [](Window& w) { w.Close(); }); }},
        std::pair{std::string_view("SetTitle"),
                  [on](Ctx c, std::string title) { on(c, [&](Window& w) { w.SetTitle(title); }); }});
    if (!st) throw Misuse(st.error().Message());
  });
}

}  // namespace vesk
