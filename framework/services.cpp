#include "framework/services.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <deque>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <unordered_set>

#include "framework/base/json_fields.h"
#include "framework/base/json_strict.h"
#include "framework/base/log.h"
#include "framework/base/misuse.h"
#include "framework/base/numbers.h"
#include "framework/base/quote.h"
#include "framework/base/redact.h"
#include "framework/base/task_runner.h"
#include "framework/base/timer.h"
#include "framework/base/utf8.h"
#include "framework/window.h"

namespace vesk {
namespace {

struct Registry {
  std::shared_mutex mu;
  // Guarded by mu.
  std::vector<service> services;
  // Shared so that a call keeps its method while a later binding replaces
  // the entry.
  std::map<std::string, std::shared_ptr<const method>, std::less<>> table;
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
  for (const method& m : s.methods) r.table.insert_or_assign(m.service + "." + m.name, std::make_shared<const method>(m));
  if (target != nullptr) {
    target->methods.insert(target->methods.end(), s.methods.begin(), s.methods.end());
  } else {
    r.services.push_back(std::move(s));
  }
  return Ok();
}

std::optional<method> lookupMethod(std::string_view call_name) {
  std::shared_ptr<const method> m = findMethod(call_name);
  if (!m) return std::nullopt;
  return *m;
}

std::shared_ptr<const method> findMethod(std::string_view call_name) {
  Registry& r = registry();
  std::shared_lock lock(r.mu);
  auto it = r.table.find(call_name);
  if (it == r.table.end()) return nullptr;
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
  // Most keys and texts need no escaping at all.
  bool plain = std::all_of(s.begin(), s.end(), [](char c) {
    return static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) < 0x80 && c != '"' && c != '\\';
  });
  if (plain) {
    std::string out;
    out.reserve(s.size() + 2);
    out.push_back('"');
    out.append(s);
    out.push_back('"');
    return out;
  }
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
// Calls queue while every worker is busy. More workers buy little: small calls
// then spend their time contending for the queue and the window's outbox.
constexpr size_t kCallThreads = 16;

}  // namespace


Result<json::Json> parseMessage(std::string_view body) {
  std::string repaired;
  if (!ValidUTF8(body)) {
    repaired = RepairUTF8(body);
    body = repaired;
  }
  if (json::HasSurrogateEscape(body)) {
    if (repaired.empty()) repaired = std::string(body);
    json::RepairLoneSurrogates(repaired);
    body = repaired;
  }
  if (json::NestsDeeperThan(body, kMaxCallDepth)) return Failf("json: nested too deeply");
  // The strict reader checks every object's member names on the parser's
  // events. A tree built through a parse callback would not do: at the end of
  // each object the parser searches the whole array or object holding it, so
  // a megabyte list of small objects took minutes.
  Result<json::Json> j = json::ParseStrictText(body);
  if (j) return j;
  // A text that is not JSON says so, even where a repeated name comes first.
  if (!json::Json::accept(body)) return Failf("json: invalid JSON text");
  return Fail(Error(j.error().Message()));
}

namespace internal {

Status finiteNumbers(const json::OrderedJson& j) {
  std::vector<const json::OrderedJson*> pending{&j};
  while (!pending.empty()) {
    const json::OrderedJson* v = pending.back();
    pending.pop_back();
    if (v->is_number_float()) {
      const double d = v->get<double>();
      if (std::isnan(d)) return Failf("json: unsupported value: NaN");
      if (std::isinf(d)) return Failf("json: unsupported value: {}", d > 0 ? "+Inf" : "-Inf");
    } else if (v->is_structured()) {
      for (const json::OrderedJson& e : *v) pending.push_back(&e);
    }
  }
  return Ok();
}

TaskRunner& callPool() {
  // Never destroyed: a bound method may still run when the process ends.
  static auto* pool = new TaskRunner(kCallThreads);
  return *pool;
}

namespace {

// Calls wait here for the pool. Few workers take them while calls are quick
// (more would spend their time contending for this queue and the window's
// outbox); another joins when the backlog grows or when every worker has been
// inside one call for kStuck, so a method that blocks does not hold up the rest.
constexpr size_t kBacklogPerWorker = 64;
constexpr auto kStuck = std::chrono::milliseconds(2);

struct callQueue {
  std::mutex mu;
  // Guarded by mu.
  std::deque<std::function<void()>> pending;
  size_t draining = 0;
  // When each worker's current call started; none while it is between calls.
  std::vector<std::optional<std::chrono::steady_clock::time_point>> since;
  std::vector<bool> claimed;
  bool check_armed = false;

  std::mutex timer_mu;
  // Guarded by timer_mu. Two slots, so a check that arms the next one never
  // replaces (and so waits for) itself.
  DelayedCall check[2];
  size_t next_check = 0;
};

callQueue& calls() {
  static auto* q = [] {
    auto* c = new callQueue;
    c->since.resize(kCallThreads);
    c->claimed.resize(kCallThreads);
    return c;
  }();
  return *q;
}

void drainCalls(size_t slot);

// Under q.mu: starts a worker when one may join; reports whether it did.
bool maybeStart(callQueue& q) {
  if (q.draining >= kCallThreads || q.pending.empty()) return false;
  bool join = q.draining == 0 || q.pending.size() > kBacklogPerWorker * q.draining;
  if (!join) {
    auto now = std::chrono::steady_clock::now();
    join = true;
    for (size_t i = 0; i < kCallThreads; ++i) {
      if (q.claimed[i] && (!q.since[i] || now - *q.since[i] < kStuck)) join = false;
    }
  }
  if (!join) return false;
  size_t slot = 0;
  while (q.claimed[slot]) ++slot;
  q.claimed[slot] = true;
  ++q.draining;
  callPool().Post([slot] { drainCalls(slot); });
  return true;
}

void scheduleCheck(callQueue& q, size_t running);

// Looks again after kStuck while calls wait. A worker that took its call after
// the check was armed may still be too young to count as stuck when it runs,
// so a check that starts nobody while calls wait arms the next one itself:
// otherwise those calls would wait for good behind blocked workers.
void armCheck(callQueue& q) {
  {
    std::lock_guard lock(q.mu);
    if (q.check_armed || q.pending.empty()) return;
    q.check_armed = true;
  }
  scheduleCheck(q, 2);
}

// |running| is the slot of the check calling this, or 2 for none. Only one
// check is armed at a time (check_armed), so the other slot holds a call that
// has ended or is about to.
void scheduleCheck(callQueue& q, size_t running) {
  std::lock_guard lock(q.timer_mu);
  size_t slot = q.next_check;
  if (slot == running) slot ^= 1;
  q.next_check = slot ^ 1;
  q.check[slot] = AfterDelay(kStuck, [&q, slot] {
    bool again = false;
    {
      std::lock_guard lock(q.mu);
      q.check_armed = false;
      if (!maybeStart(q) && !q.pending.empty() && q.draining < kCallThreads) {
        q.check_armed = true;
        again = true;
      }
    }
    if (again) scheduleCheck(q, slot);
  });
}

void drainCalls(size_t slot) {
  callQueue& q = calls();
  for (;;) {
    std::function<void()> next;
    bool more = false;
    {
      std::lock_guard lock(q.mu);
      if (q.pending.empty()) {
        q.since[slot].reset();
        q.claimed[slot] = false;
        --q.draining;
        return;
      }
      next = std::move(q.pending.front());
      q.pending.pop_front();
      q.since[slot] = std::chrono::steady_clock::now();
      more = !q.pending.empty();
    }
    if (more) armCheck(q);
    next();
    std::lock_guard lock(q.mu);
    q.since[slot].reset();
  }
}

}  // namespace

void postCall(std::function<void()> fn) {
  callQueue& q = calls();
  bool started = false;
  {
    std::lock_guard lock(q.mu);
    q.pending.push_back(std::move(fn));
    started = maybeStart(q);
  }
  if (!started) armCheck(q);
}

Error invalidArgument(size_t index, const Error& cause) {
  return Error::Wrap(cause, fmt::format("invalid argument {}", index + 1));
}

int64_t streamId(const rawValue* raw) {
  if (raw == nullptr) return 0;
  return rawInteger(*raw).value_or(0);
}

Result<json::Json> rawJson(const rawValue& raw) { return parseMessage(raw); }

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
    // The page may show the reply, so it gets no more of the text than the log.
    out = {std::nullopt, Error(fmt::format("panic: {}", RedactSecrets(*panic)))};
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
  uint64_t ticket = 0;
  const bool cancellable = msg->C && page != nullptr;
  if (cancellable) {
    auto [child, fn] = WithCancel(page->ctx);
    ctx.ctx = child;
    cancel = fn;
    if (window != nullptr) ticket = window->addCancel(msg->ID, msg->K, cancel, page->generation);
  }
  callOutcome out;
  if (std::shared_ptr<const method> m = findMethod(msg->M)) {
    out = call(*m, window, page, ctx, msg->K, msg->A);
  } else {
    out.err = notBound(msg->M);
  }
  message reply = encodeReply(msg->ID, msg->K, out.value, out.err);
  if (window != nullptr) window->enqueue(false, reply.head, reply.value, reply.tail);
  if (cancellable) {
    if (window != nullptr) window->removeCancel(msg->ID, msg->K, ticket);
    cancel();
  }
  return reply;
}

void handleCall(const std::shared_ptr<Window>& window, const pageContext& page, std::string body, bool trusted) {
  if (!trusted) return refuseCall(window.get(), body);
  internal::postCall([window, page, body = std::move(body)] { runCall(window.get(), &page, body); });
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
