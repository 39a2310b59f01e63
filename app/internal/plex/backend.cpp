// The Plex backend's session, its HTTP client and the request core.
#include "app/internal/plex/backend.h"

#include <atomic>
#include <chrono>
#include <mutex>

#include <fmt/format.h>
#include <openssl/sha.h>

#include "app/internal/config/servertype.h"
#include "app/internal/emby/app_version.h"
#include "app/internal/emby/client.h"
#include "app/internal/plex/api_error.h"
#include "framework/base/http_client.h"
#include "framework/base/random.h"
#include "framework/base/redact.h"
#include "framework/base/str_util.h"

namespace orvan::plex {

namespace {

using std::chrono::milliseconds;

// Atomic because backends may be built on one thread while another swaps the source. Null, the
// initial value, selects HostName.
std::atomic<std::string (*)()> g_host_name_source{nullptr};

std::string DeviceName() {
  // Loaded once, so the null test and the call see the same pointer even if the source is replaced
  // in between. An empty host name falls back to kProduct, so the device headers always carry a
  // value.
  auto source = g_host_name_source.load();
  std::string host = source ? source() : HostName();
  return host.empty() ? kProduct : host;
}

// Credential headers never follow a redirect to another origin.
const std::vector<std::string> kCredentialHeaders = {"X-Plex-Token", "Authorization", "Referer"};

// Runs before each followed redirect and may edit the next request in place. |via| holds the
// requests already made and must not be empty, since its first entry is the origin to compare
// with.
vesk::Result<vesk::RedirectAction> RedirectPolicy(vesk::HttpRequest& next, std::span<const vesk::HttpRequest> via) {
  if (via.size() >= vesk::kMaxRedirectRequests) {
    return vesk::Failf("plex: stopped after {} redirects", vesk::kMaxRedirectRequests);
  }
  // The chain's first request was made from the base address of the backend
  // that sent it; clones share this client, so that is the address to compare.
  if (!emby::sameOriginRaw(next.url, via.front().url)) {
    for (const auto& h : kCredentialHeaders) next.headers.Del(h);
  }
  return vesk::RedirectAction::kFollow;
}

// Called once per NewBackendWithStore; clones reuse the resulting client and thus its connection
// pool, limits and redirect policy.
std::shared_ptr<vesk::HttpClient> NewHTTPClient() {
  vesk::HttpClientOptions o;
  o.max_idle_conns = 64;
  o.max_idle_conns_per_host = 16;
  o.idle_conn_timeout = milliseconds(90000);
  o.proxy = nullptr;  // Media servers are reached directly.
  o.timeout = milliseconds(25000);
  o.redirect_policy = RedirectPolicy;
  o.credential_headers = kCredentialHeaders;
  o.user_agent = "";
  o.max_body_bytes = kMaxResponseBody;
  return std::make_shared<vesk::HttpClient>(std::move(o));
}

bool Is2xx(int status) { return status >= 200 && status <= 299; }

// Transport failures name the URL; whatever it carries must not reach a screen.
vesk::Error Redacted(const vesk::Error& e) {
  // An error whose text holds nothing to redact is returned as it came; otherwise only the text is
  // replaced, with the original error passed along.
  std::string text = vesk::RedactSecrets(e.Message());
  if (text == e.Message()) return e;
  return vesk::Error::WithText(e, std::move(text));
}

}  // namespace

namespace internal {
// Affects only backends built afterwards: the name is read once in NewBackendWithStore and then
// kept in the session, which clones copy.
void SetHostNameSourceForTesting(std::string (*source)()) { g_host_name_source.store(source); }
}  // namespace internal

std::string randomHex(size_t n) { return vesk::RandomHex(n); }

Backend::Backend(std::shared_ptr<vesk::HttpClient> http, std::shared_ptr<config::Store> store, Session session)
    : http_(std::move(http)), store_(std::move(store)), s_(std::move(session)) {}

std::shared_ptr<Backend> Backend::NewBackendWithStore(std::string_view server_address, std::string_view device_id,
                                                      std::shared_ptr<config::Store> store) {
  Session s;
  // Twelve random bytes make an identifier of 24 hex digits. It goes out as
  // X-Plex-Client-Identifier, so a caller that wants to stay the same client across runs must pass
  // its saved id.
  s.device_id = device_id.empty() ? randomHex(12) : std::string(device_id);
  s.device_name = DeviceName();
  s.base_url = config::NormalizeServerURLForType(server_address, "");
  return std::shared_ptr<Backend>(new Backend(NewHTTPClient(), std::move(store), std::move(s)));
}

void Backend::SetSession(std::string_view base_url, std::string_view user_id, std::string_view username,
                         std::string_view access_token, std::string_view server_id, std::string_view server_name) {
  // Normalized before the lock is taken, so readers are held up only for the assignments.
  std::string normalized = config::NormalizeServerURLForType(base_url, "");
  // One exclusive hold covers all six fields, so endpoint() sees either the old address and token
  // or the new ones. The device id and name are left as they are.
  std::unique_lock lock(mu_);
  s_.base_url = std::move(normalized);
  s_.user_id = user_id;
  s_.username = username;
  s_.access_token = access_token;
  s_.server_id = server_id;
  s_.server_name = server_name;
}

std::shared_ptr<emby::Backend> Backend::CloneSession() {
  std::shared_lock lock(mu_);
  // The session is copied under the lock, so later sign-ins or SetSession calls on either object
  // don't reach the other. The HTTP client and the store are shared.
  return std::shared_ptr<Backend>(new Backend(http_, store_, s_));
}

vesk::Status Backend::Close() {
  if (http_) http_->CloseIdleConnections();
  return vesk::Ok();
}

std::string Backend::AccessToken() const {
  std::shared_lock lock(mu_);
  return s_.access_token;
}
bool Backend::Authenticated() const {
  std::shared_lock lock(mu_);
  // A token is not required, because a server may accept requests without one. Signing in with
  // both name and token empty stores the user id "plex-Plex", and that alone counts as signed in.
  return !s_.base_url.empty() && (!s_.access_token.empty() || !s_.user_id.empty());
}
std::string Backend::BaseURL() const {
  std::shared_lock lock(mu_);
  return s_.base_url;
}
std::string Backend::DeviceID() const {
  std::shared_lock lock(mu_);
  return s_.device_id;
}
std::string Backend::ServerName() const {
  std::shared_lock lock(mu_);
  return s_.server_name;
}
std::string Backend::ServerID() const {
  std::shared_lock lock(mu_);
  return s_.server_id;
}
std::string Backend::UserID() const {
  std::shared_lock lock(mu_);
  return s_.user_id;
}
std::string Backend::Username() const {
  std::shared_lock lock(mu_);
  return s_.username;
}
config::ServerType Backend::ServerType() const { return std::string(config::kServerPlex); }
bool Backend::IsJellyfin() const { return false; }
void Backend::SetServerType(const config::ServerType&) {}
std::shared_ptr<vesk::HttpClient> Backend::HTTPClient() { return http_; }
// There is no proxy for this backend, so callers must be ready for null.
std::shared_ptr<emby::HLSProxy> Backend::NewHLSProxy() { return nullptr; }

int64_t Backend::CachedDuration(std::string_view item_id) const {
  std::shared_lock lock(mu_);
  auto it = s_.dur_cache.find(std::string(item_id));
  return it == s_.dur_cache.end() ? 0 : it->second;
}

Backend::Endpoint Backend::endpoint() const {
  std::shared_lock lock(mu_);
  return {s_.base_url, s_.access_token};
}

// AccessToken releases its lock before headersWith takes its own; a thread must not lock a
// std::shared_mutex it already holds.
std::unordered_map<std::string, std::string> Backend::plexHeaders() const { return headersWith(AccessToken()); }

// The token is a parameter so that doJSONImpl can send the one read together with the base
// address, not whatever the session holds by now.
std::unordered_map<std::string, std::string> Backend::headersWith(const std::string& token) const {
  std::shared_lock lock(mu_);
  std::unordered_map<std::string, std::string> h = {
      {"Accept", "application/json"},
      {"X-Plex-Product", kProduct},
      {"X-Plex-Version", emby::AppVersion()},
      {"X-Plex-Client-Identifier", s_.device_id},
      {"X-Plex-Device", s_.device_name},
      {"X-Plex-Device-Name", s_.device_name},
      {"X-Plex-Platform", kPlatform},
  };
  if (!token.empty()) h.emplace("X-Plex-Token", token);
  return h;
}

std::string Backend::favNamespace() const {
  std::shared_lock lock(mu_);
  // Server id, address and user name are read under one hold, so the namespace never mixes two
  // sessions.
  return config::LocalMediaNamespace(config::kServerPlex, s_.server_id, s_.base_url, s_.username);
}

vesk::Status Backend::doJSON(const vesk::Context& ctx, std::string_view method, std::string_view path,
                             const vesk::QueryValues* query) {
  // The null decoder becomes an empty std::function, which doJSONImpl takes as the order to
  // discard the body.
  return doJSONImpl(ctx, method, path, query, nullptr);
}

vesk::Status Backend::doJSONImpl(const vesk::Context& ctx, std::string_view method, std::string_view path,
                                 const vesk::QueryValues* query, const BodyDecoder& decode) {
  // A snapshot for the whole request: a SetSession during the transfer changes neither its address
  // nor its token, and no lock is held while waiting.
  const Endpoint ep = endpoint();
  if (ep.base_url.empty()) return vesk::Failf("plex: server URL not configured");

  vesk::HttpRequest req;
  req.method = method;
  req.url = ep.base_url;
  req.url += path;
  if (query != nullptr && !query->empty()) {
    // A path may bring its own query: "/a?x=1" with the query y=2 ends as "/a?x=1&y=2", while "/a"
    // ends as "/a?y=2".
    req.url += req.url.find('?') == std::string::npos ? '?' : '&';
    req.url += query->Encode();
  }
  for (auto& [name, value] : headersWith(ep.access_token)) req.headers.Set(name, value);

  auto opened = http_->Open(ctx, std::move(req));
  if (!opened) return vesk::Fail(Redacted(opened.error()));
  vesk::HttpStream& resp = **opened;  // Closed when |opened| goes out of scope.
  const int status = resp.status();
  if (Is2xx(status)) {
    if (decode) {
      auto body = resp.ReadAll();
      if (!body) return vesk::Fail(Redacted(body.error()));
      return decode(std::move(*body));
    }
    // The body is still read to its end, so a transfer that breaks off after a 2xx status is
    // reported as a failure.
    auto st = resp.WriteTo([](std::string_view) { return vesk::Ok(); });
    if (!st) return vesk::Fail(Redacted(st.error()));
    return vesk::Ok();
  }
  std::string head;
  // Best effort: if the error body can't be read, the text stays empty and the failure is just
  // "plex HTTP 500", still with its status and category.
  if (auto b = resp.ReadUpTo(kMaxErrorBody)) head = std::move(*b);
  return vesk::Fail(plex::ToError(emby::APIError{status, vesk::RedactSecrets(vesk::TrimSpace(head))}));
}

vesk::Result<emby::PublicSystemInfo> Backend::Ping(const vesk::Context& ctx) {
  plexEnvelope identity;
  RETURN_IF_ERROR(doJSON(ctx, "GET", "/identity", nullptr, &identity));
  const plexContainer& id = identity.MediaContainer;
  // A reply can decode and yet come from some other service; one of the two fields must be present
  // before the server is accepted as Plex.
  if (id.MachineIdentifier.empty() && id.Version.empty()) {
    return vesk::Failf("plex: unexpected /identity response");
  }
  emby::PublicSystemInfo info;
  info.ProductName = "Plex Media Server";
  info.ServerName = "Plex";
  info.Version = id.Version;
  info.ID = id.MachineIdentifier;

  plexEnvelope root;
  // Optional: "/" may be refused, for instance without a valid token, and Ping still succeeds with
  // the values from /identity and the name "Plex". Only non-empty fields replace those.
  if (doJSON(ctx, "GET", "/", nullptr, &root)) {
    const plexContainer& r = root.MediaContainer;
    if (!r.FriendlyName.empty()) info.ServerName = r.FriendlyName;
    if (!r.MachineIdentifier.empty()) info.ID = r.MachineIdentifier;
    if (!r.Version.empty()) info.Version = r.Version;
  }
  std::unique_lock lock(mu_);
  // An id learned earlier is kept when this reply has none; the name is always replaced.
  if (!info.ID.empty()) s_.server_id = info.ID;
  s_.server_name = info.ServerName;
  return info;
}

vesk::Result<emby::AuthResult> Backend::AuthenticateByName(const vesk::Context& ctx, std::string_view username,
                                                           std::string_view token) {
  std::string user(vesk::TrimSpace(username));
  const std::string tok(vesk::TrimSpace(token));
  if (user.empty() && !tok.empty()) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(tok.data()), tok.size(), digest);
    // The first four digest bytes give a repeatable name without showing the token: 0a ff 00 3c
    // becomes "Plex-0aff003c". The name should stay stable, since favNamespace is built from it.
    user = fmt::format("Plex-{:02x}{:02x}{:02x}{:02x}", digest[0], digest[1], digest[2], digest[3]);
  } else if (user.empty()) {
    user = "Plex";
  }
  {
    std::unique_lock lock(mu_);
    // Stored before the first request because doJSON takes its token from the session. The block
    // ends the exclusive hold first; endpoint() would otherwise block on the same mutex.
    s_.access_token = tok;
  }
  plexEnvelope root;
  if (auto st = doJSON(ctx, "GET", "/", nullptr, &root); !st) {
    return vesk::Wrapf(st.error(), "plex auth failed");
  }
  // Checks that the token also opens the libraries; the list itself is discarded. The user and
  // server fields are written only once both requests have succeeded.
  if (auto st = doJSON(ctx, "GET", "/library/sections", nullptr); !st) {
    return vesk::Wrapf(st.error(), "plex library access failed");
  }
  emby::AuthResult out;
  {
    std::unique_lock lock(mu_);
    s_.user_id = "plex-" + user;
    s_.username = user;
    s_.server_id = root.MediaContainer.MachineIdentifier;
    s_.server_name = root.MediaContainer.FriendlyName.empty() ? "Plex" : root.MediaContainer.FriendlyName;
    out.User.ID = s_.user_id;
  }
  out.User.Name = user;
  out.AccessToken = tok;
  out.ServerID = root.MediaContainer.MachineIdentifier;
  return out;
}

vesk::Result<emby::UserInfo> Backend::GetCurrentUser(const vesk::Context& ctx) {
  // The request only proves that the server still accepts the session. The user comes from the
  // stored fields, with placeholders when they are empty.
  RETURN_IF_ERROR(doJSON(ctx, "GET", "/", nullptr));
  std::shared_lock lock(mu_);
  emby::UserInfo u;
  u.ID = s_.user_id.empty() ? "plex-user" : s_.user_id;
  u.Name = s_.username.empty() ? "Plex" : s_.username;
  return u;
}

}  // namespace orvan::plex
