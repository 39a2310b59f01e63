// The request core of the Emby/Jellyfin client and its HTTP client.
#include <algorithm>
#include <chrono>

#include <fmt/format.h>

#include "app/internal/emby/api_error.h"
#include "app/internal/emby/client.h"
#include "framework/base/http_client.h"
#include "framework/base/str_util.h"

namespace orvan::emby {

namespace {

using std::chrono::milliseconds;

std::shared_ptr<vesk::HttpClient> NewHTTPClient() {
  vesk::HttpClientOptions o;
  o.connect_timeout = milliseconds(8000);
  o.keep_alive = milliseconds(30000);
  o.max_idle_conns = 96;
  o.max_idle_conns_per_host = 32;
  o.idle_conn_timeout = milliseconds(90000);
  o.tls_handshake_timeout = milliseconds(8000);
  o.response_header_timeout = milliseconds(15000);
  o.http2 = true;
  o.proxy = nullptr;  // Media servers are reached directly.
  o.timeout = milliseconds(25000);
  o.redirect_policy = vesk::IdempotentCrossOriginPolicy;
  o.credential_headers = {"Authorization", "X-Emby-Authorization", "X-Emby-Token", "Referer"};
  o.user_agent = "";
  // A reply is read into memory; a server (or something posing as one) must not
  // make it grow without bound.
  o.max_body_bytes = kMaxResponseBody;
  return std::make_shared<vesk::HttpClient>(std::move(o));
}

void AddAuthHeaders(vesk::Headers& h, const Client::SessionSnapshot& snap) {
  h.Add(snap.kind == config::kServerJellyfin ? "Authorization" : "X-Emby-Authorization", snap.auth);
  if (!snap.token.empty()) h.Add("X-Emby-Token", snap.token);
}

bool Is2xx(int status) { return status >= 200 && status <= 299; }

// The session token taken out of a server's error message. Servers and proxies
// echo requests in error bodies in more forms than the key=value pairs the
// redactor knows (a header list, a JSON dump, a page title); the token itself is
// known here, so every copy of it goes, as sent and as a query escapes it.
// |cut| says the text is the head of a longer body: its end may then hold the
// first part of a copy that the cut split.
std::string WithoutToken(std::string text, std::string_view token, bool cut) {
  if (token.empty()) return text;
  auto scrub = [&text](const std::string& form) {
    for (size_t at = text.find(form); at != std::string::npos; at = text.find(form, at + 8)) {
      text.replace(at, form.size(), "REDACTED");
    }
  };
  auto scrub_tail = [&text](std::string_view form) {
    for (size_t n = std::min(text.size(), form.size() - 1); n > 0; --n) {
      if (std::string_view(text).substr(text.size() - n) == form.substr(0, n)) {
        text.replace(text.size() - n, n, "REDACTED");
        return;
      }
    }
  };
  const std::string escaped = vesk::QueryEscape(token);
  scrub(std::string(token));
  if (escaped != token) scrub(escaped);
  if (cut) {
    scrub_tail(token);
    if (escaped != token) scrub_tail(escaped);
  }
  return text;
}

vesk::Status Discard(vesk::HttpStream& s) {
  return s.WriteTo([](std::string_view) { return vesk::Ok(); });
}

}  // namespace

std::shared_ptr<Client> Client::NewClient(std::string_view server_address, std::string_view device_id) {
  Session s;
  s.device_name = DefaultDeviceName();
  s.device_id = device_id.empty() ? "vesk-emby-" + s.device_name : std::string(device_id);
  s.base_url = config::NormalizeServerURLForType(server_address, "");
  return std::shared_ptr<Client>(new Client(NewHTTPClient(), std::move(s)));
}

vesk::Status Client::Close() {
  if (http_) http_->CloseIdleConnections();
  return vesk::Ok();
}

std::expected<std::string, Client::CallError> Client::doJSONWithFinalURL(const vesk::Context& ctx,
                                                                         std::string_view method,
                                                                         std::string_view path,
                                                                         const vesk::QueryValues& query,
                                                                         const std::optional<std::string>& body,
                                                                         const Decoder& out) {
  const SessionSnapshot snap = sessionSnapshot();
  if (snap.base_url.empty()) return std::unexpected(CallError(vesk::Error("media server URL is not configured")));

  vesk::HttpRequest req;
  req.method = method;
  req.url = snap.base_url;
  req.url += path;
  if (!query.empty()) req.url += "?" + query.Encode();
  req.headers.Add("Accept", "application/json");
  AddAuthHeaders(req.headers, snap);
  if (body) {
    req.headers.Add("Content-Type", "application/json");
    req.body = *body;
  }

  auto opened = http_->Open(ctx, std::move(req));
  if (!opened) return std::unexpected(CallError(std::move(opened).error()));
  vesk::HttpStream& resp = **opened;
  const std::string final_url = resp.final_url();
  const int status = resp.status();
  auto fail = [&](vesk::Error e) { return std::unexpected(CallError(std::move(e), final_url)); };

  if (Is2xx(status) && out && status != 204) {
    if (vesk::AsciiLower(resp.headers().Get("Content-Type")).find("text/html") != std::string::npos) {
      (void)resp.ReadUpTo(kMaxErrorBody);
      return std::unexpected(CallError(HTMLResponseError(status), final_url, 0, true));
    }
    auto text = resp.ReadAll();
    if (!text) return fail(std::move(text).error());
    if (vesk::TrimSpace(*text).starts_with("<")) {
      return std::unexpected(CallError(HTMLResponseError(status), final_url, 0, true));
    }
    if (auto st = out(std::move(*text)); !st) return fail(std::move(st).error());
    return final_url;
  }
  if (Is2xx(status)) {
    // Read only so that the connection can be used again: the status is the
    // answer, and the server has done what was asked whether or not the rest of
    // the body arrives.
    (void)Discard(resp);
    return final_url;
  }
  std::string head;
  if (auto b = resp.ReadUpTo(kMaxErrorBody)) head = std::move(*b);
  // Before the message is cut to length, so that no piece of the token is left.
  const bool cut = head.size() >= static_cast<size_t>(kMaxErrorBody);
  head = WithoutToken(std::move(head), snap.token, cut);
  APIError api{status, sanitizeHTTPErrorBody(resp.headers().Get("Content-Type"), status, head)};
  return std::unexpected(CallError(ToError(api), final_url, status));
}

std::expected<void, Client::CallError> Client::doUserJSON(const vesk::Context& ctx, std::string_view method,
                                                          std::string_view user_id, std::string_view new_path,
                                                          std::string_view legacy_path,
                                                          const vesk::QueryValues& query,
                                                          const std::optional<std::string>& body,
                                                          const Decoder& out) {
  bool use_new;
  std::string base_url;
  {
    std::shared_lock lock(mu_);
    use_new = s_.server_type == config::kServerJellyfin && !s_.jellyfin_legacy;
    base_url = s_.base_url;
  }
  if (!use_new) {
    auto r = doJSONWithFinalURL(ctx, method, legacy_path, query, body, out);
    if (!r) return std::unexpected(std::move(r).error());
    return {};
  }
  vesk::QueryValues with_user = query;
  with_user.Set("userId", std::string(user_id));
  auto r = doJSONWithFinalURL(ctx, method, new_path, with_user, body, out);
  if (r) return {};
  if (r.error().api_status != 404 && r.error().api_status != 405) return std::unexpected(std::move(r).error());
  // Older Jellyfin servers know only the layout with the user in the path.
  auto legacy = doJSONWithFinalURL(ctx, method, legacy_path, query, body, out);
  if (!legacy) return std::unexpected(std::move(r).error());
  {
    // The answers came from the session as it was; one that moved to another
    // address or kind meanwhile has not been asked.
    std::unique_lock lock(mu_);
    if (s_.base_url == base_url && s_.server_type == config::kServerJellyfin) s_.jellyfin_legacy = true;
  }
  return {};
}

vesk::Result<Client::BitrateSample> Client::runBitrateSample(const vesk::Context& ctx, int64_t size) {
  const SessionSnapshot snap = sessionSnapshot();
  if (snap.base_url.empty()) return vesk::Failf("emby: server URL not configured");
  auto [sample_ctx, cancel] = vesk::WithTimeout(ctx, std::chrono::seconds(3));
  struct CancelOnExit {
    vesk::CancelFunc& f;
    ~CancelOnExit() { f(); }
  } cancel_on_exit{cancel};

  vesk::QueryValues q;
  q.Set("Size", fmt::format("{}", size));
  if (!snap.token.empty()) q.Set("api_key", snap.token);
  vesk::HttpRequest req;
  req.url = snap.base_url + "/Playback/BitrateTest?" + q.Encode();
  AddAuthHeaders(req.headers, snap);

  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  ASSIGN_OR_RETURN(auto resp, http_->Open(sample_ctx, std::move(req)));
  const auto latency = Clock::now() - start;
  if (!Is2xx(resp->status())) {
    (void)Discard(*resp);
    return vesk::Failf("bitrate test HTTP {}", resp->status());
  }
  const auto read_start = Clock::now();
  int64_t bytes = 0;
  auto st = resp->WriteTo([&bytes](std::string_view piece) {
    bytes += static_cast<int64_t>(piece.size());
    return vesk::Ok();
  });
  if (!st) return vesk::Wrapf(st.error(), "bitrate test read failed");
  if (bytes == 0) return vesk::Wrapf(vesk::Error("empty body"), "bitrate test read failed");
  auto elapsed = Clock::now() - read_start;
  // A body that arrives in one piece says little about the link; time the whole
  // exchange then.
  if (elapsed < std::chrono::milliseconds(5)) elapsed = Clock::now() - start;
  if (elapsed <= Clock::duration::zero()) elapsed = std::chrono::milliseconds(1);
  const double secs = std::chrono::duration<double>(elapsed).count();
  return BitrateSample{static_cast<int64_t>(static_cast<double>(bytes) * 8.0 / secs),
                       std::chrono::duration_cast<std::chrono::nanoseconds>(latency)};
}

}  // namespace orvan::emby
