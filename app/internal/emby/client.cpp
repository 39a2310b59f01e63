#include "app/internal/emby/client.h"

#include <mutex>

#include <fmt/format.h>

#include "app/internal/emby/app_version.h"
#include "app/internal/emby/bitrate.h"
#include "framework/base/json_fields.h"
#include "framework/base/str_util.h"

namespace orvan::emby {

namespace {

std::string WithoutQuotes(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    if (c != '"') out += c;
  }
  return out;
}

std::string Kind(const config::ServerType& stored) {
  return stored == config::kServerJellyfin ? std::string(config::kServerJellyfin) : std::string(config::kServerEmby);
}

}  // namespace

std::string formatAuthHeader(std::string_view device_name, std::string_view device_id, std::string_view token) {
  std::string out = fmt::format(R"(MediaBrowser Client="{}", Device="{}", DeviceId="{}", Version="{}")",
                                WithoutQuotes("Orvan"), WithoutQuotes(device_name), WithoutQuotes(device_id),
                                AppVersion());
  if (!token.empty()) out += fmt::format(R"(, Token="{}")", WithoutQuotes(token));
  return out;
}

config::ServerType DetectServerType(const PublicSystemInfo* info) {
  if (info == nullptr) return std::string(config::kServerEmby);
  std::string product = vesk::ToLower(vesk::TrimSpace(info->ProductName));
  if (product.find("jellyfin") != std::string::npos) return std::string(config::kServerJellyfin);
  if (product.find("emby") != std::string::npos) return std::string(config::kServerEmby);
  std::string_view version = vesk::TrimSpace(info->Version);
  std::string_view major = version.substr(0, version.find('.'));
  if (!major.empty() && major.size() < 10 &&
      major.find_first_not_of("0123456789") == std::string_view::npos && std::stol(std::string(major)) > 9) {
    return std::string(config::kServerJellyfin);
  }
  return std::string(config::kServerEmby);
}

std::string effectivePort(const vesk::Url& u) {
  std::string port = u.Port();
  if (!port.empty()) return port;
  if (vesk::EqualFoldAscii(u.scheme, "http")) return "80";
  if (vesk::EqualFoldAscii(u.scheme, "https")) return "443";
  return "";
}

bool sameOriginURL(const vesk::Url* a, const vesk::Url* b) {
  if (a == nullptr || b == nullptr) return false;
  return vesk::EqualFoldAscii(a->scheme, b->scheme) && vesk::EqualFoldAscii(a->Hostname(), b->Hostname()) &&
         effectivePort(*a) == effectivePort(*b);
}

bool sameOriginRaw(std::string_view a, std::string_view b) {
  auto ua = vesk::Url::Parse(a);
  auto ub = vesk::Url::Parse(b);
  if (!ua || !ub) return false;
  return sameOriginURL(&*ua, &*ub);
}

bool isSafeBaseURLRedirect(std::string_view from, std::string_view to) {
  auto f = vesk::Url::Parse(from);
  auto t = vesk::Url::Parse(to);
  if (!f || !t) return false;
  if (sameOriginURL(&*f, &*t)) return true;
  return vesk::EqualFoldAscii(f->Hostname(), t->Hostname()) && vesk::EqualFoldAscii(f->scheme, "http") &&
         effectivePort(*f) == "80" && vesk::EqualFoldAscii(t->scheme, "https") && effectivePort(*t) == "443";
}

std::string BuildUserImageURL(std::string_view server, std::string_view user_id, std::string_view tag,
                              std::string_view access_token, int64_t size) {
  std::string base = config::NormalizeServerURLForType(server, "");
  if (base.empty() || user_id.empty()) return "";
  vesk::QueryValues q;
  q.Set("quality", "90");
  if (size > 0) {
    q.Set("maxWidth", fmt::format("{}", size));
    q.Set("maxHeight", fmt::format("{}", size));
  }
  if (!tag.empty()) q.Set("tag", std::string(tag));
  if (!access_token.empty()) q.Set("api_key", std::string(access_token));
  return fmt::format("{}/Users/{}/Images/Primary?{}", base, vesk::PathSegment(user_id), q.Encode());
}

std::string MovedBaseURL(std::string_view current, std::string_view final_url) {
  if (final_url.empty()) return "";
  auto u = vesk::Url::Parse(final_url);
  if (!u) return "";
  std::string path = u->path;
  if (!vesk::AsciiLower(path).ends_with("/system/info/public")) return "";
  path.resize(path.size() - 19);
  while (!path.empty() && path.back() == '/') path.pop_back();
  u->SetPath(path);
  u->raw_query.clear();
  u->force_query = false;
  u->fragment.clear();
  u->raw_fragment.clear();
  std::string candidate = u->String();
  while (!candidate.empty() && candidate.back() == '/') candidate.pop_back();
  if (candidate.empty() || candidate == current || !isSafeBaseURLRedirect(current, candidate)) return "";
  return candidate;
}

Client::Client(std::shared_ptr<vesk::HttpClient> http, Session session)
    : http_(std::move(http)), s_(std::move(session)) {}

// ---- Session ----

std::string Client::AccessToken() const {
  std::shared_lock lock(mu_);
  return s_.access_token;
}

bool Client::Authenticated() const {
  std::shared_lock lock(mu_);
  return !s_.base_url.empty() && !s_.access_token.empty() && !s_.user_id.empty();
}

std::string Client::BaseURL() const {
  std::shared_lock lock(mu_);
  return s_.base_url;
}

std::string Client::DeviceID() const {
  std::shared_lock lock(mu_);
  return s_.device_id;
}

std::string Client::UserID() const {
  std::shared_lock lock(mu_);
  return s_.user_id;
}

std::string Client::Username() const {
  std::shared_lock lock(mu_);
  return s_.username;
}

std::string Client::ServerName() const {
  std::shared_lock lock(mu_);
  return s_.server_name;
}

std::string Client::ServerID() const {
  std::shared_lock lock(mu_);
  return s_.server_id;
}

config::ServerType Client::ServerType() const {
  std::shared_lock lock(mu_);
  return Kind(s_.server_type);
}

bool Client::IsJellyfin() const { return ServerType() == config::kServerJellyfin; }

bool Client::JellyfinLegacy() const {
  std::shared_lock lock(mu_);
  return s_.jellyfin_legacy;
}

std::shared_ptr<vesk::HttpClient> Client::HTTPClient() { return http_; }

void Client::SetSession(std::string_view base_url, std::string_view user_id, std::string_view username,
                        std::string_view access_token, std::string_view server_id, std::string_view server_name) {
  std::string normalized = base_url.empty() ? "" : config::NormalizeServerURLForType(base_url, "");
  std::unique_lock lock(mu_);
  if (!base_url.empty() && normalized != s_.base_url) {
    s_.base_url = std::move(normalized);
    s_.jellyfin_legacy = false;
  }
  s_.user_id = user_id;
  s_.username = username;
  s_.access_token = access_token;
  s_.server_id = server_id;
  s_.server_name = server_name;
}

void Client::SetServerType(const config::ServerType& kind) {
  std::string k = Kind(kind);
  std::unique_lock lock(mu_);
  if (k != s_.server_type) {
    s_.server_type = std::move(k);
    s_.jellyfin_legacy = false;
  }
}

void Client::MoveBaseURL(const std::string& to) {
  std::unique_lock lock(mu_);
  s_.base_url = to;
  s_.jellyfin_legacy = false;
}

std::shared_ptr<Backend> Client::CloneSession() {
  std::shared_lock lock(mu_);
  return std::shared_ptr<Client>(new Client(http_, s_));
}

Client::SessionSnapshot Client::sessionSnapshot() const {
  std::shared_lock lock(mu_);
  return SessionSnapshot{s_.base_url, s_.user_id, s_.access_token,
                         formatAuthHeader(s_.device_name, s_.device_id, s_.access_token), Kind(s_.server_type)};
}

std::string Client::AuthWithoutToken() const {
  std::shared_lock lock(mu_);
  return formatAuthHeader(s_.device_name, s_.device_id, "");
}

std::shared_ptr<HLSProxy> Client::NewHLSProxy() { return nullptr; }

// ---- Sign-in ----

vesk::Result<PublicSystemInfo> Client::Ping(const vesk::Context& ctx) {
  PublicSystemInfo info;
  auto r = doJSONWithFinalURL(ctx, "GET", "/System/Info/Public", {}, std::nullopt, Into(info));
  if (!r) {
    if (!r.error().html || r.error().final_url.empty()) return vesk::Fail(r.error().error);
    // A web app or proxy page answered: its address, less the web app's path,
    // may be where the server now lives.
    std::string candidate = config::NormalizeServerURLForType(r.error().final_url, config::kServerEmby);
    std::string current = BaseURL();
    if (candidate.empty() || candidate == current || !isSafeBaseURLRedirect(current, candidate)) {
      return vesk::Fail(r.error().error);
    }
    MoveBaseURL(candidate);
    info = PublicSystemInfo{};
    r = doJSONWithFinalURL(ctx, "GET", "/System/Info/Public", {}, std::nullopt, Into(info));
    if (!r) return vesk::Fail(r.error().error);
  }
  if (std::string moved = MovedBaseURL(BaseURL(), *r); !moved.empty()) MoveBaseURL(moved);
  std::string kind = DetectServerType(&info);
  {
    std::unique_lock lock(mu_);
    if (kind != s_.server_type) {
      s_.server_type = kind;
      s_.jellyfin_legacy = false;
    }
    if (!info.ServerName.empty()) s_.server_name = info.ServerName;
    if (!info.ID.empty()) s_.server_id = info.ID;
  }
  return info;
}

vesk::Result<AuthResult> Client::AuthenticateByName(const vesk::Context& ctx, std::string_view username,
                                                    std::string_view password) {
  nlohmann::ordered_json body = {{"Username", std::string(username)}, {"Pw", std::string(password)}};
  AuthResult res;
  auto r = doJSONWithFinalURL(ctx, "POST", "/Users/AuthenticateByName", {},
                              vesk::json::CompactText(body), Into(res));
  if (!r) return vesk::Fail(r.error().error);
  // A proxy or a broken server can answer 200 with a body that is no sign-in:
  // keeping it would save a server that every later call refuses.
  if (res.AccessToken.empty() || res.User.ID.empty()) {
    return vesk::Failf("emby: sign-in answer has no access token or user id");
  }
  std::unique_lock lock(mu_);
  s_.access_token = res.AccessToken;
  s_.user_id = res.User.ID;
  s_.username = res.User.Name;
  if (!res.ServerID.empty()) s_.server_id = res.ServerID;
  return res;
}

vesk::Result<UserInfo> Client::GetCurrentUser(const vesk::Context& ctx) {
  std::string user = UserID();
  if (user.empty()) return vesk::Failf("not authenticated");
  UserInfo info;
  auto r = doJSONWithFinalURL(ctx, "GET", "/Users/" + vesk::PathSegment(user), {}, std::nullopt, Into(info));
  if (!r) return vesk::Fail(r.error().error);
  return info;
}

std::string Client::UserImageURL(std::string_view user_id, std::string_view image_tag, int64_t size) const {
  std::string base, token;
  {
    std::shared_lock lock(mu_);
    base = s_.base_url;
    token = s_.access_token;
  }
  return BuildUserImageURL(base, user_id, image_tag, token, size);
}

}  // namespace orvan::emby
