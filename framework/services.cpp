#include "framework/services.h"

#include <map>
#include <mutex>
#include <shared_mutex>

#include "framework/base/numbers.h"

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
  std::string out = json::CompactText(json::Json(std::string(s)));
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

}  // namespace vesk
