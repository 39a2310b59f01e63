/*
 * Speaks to the Plex account service over HTTP and finds a usable address for each server it
 * lists. Sign-in runs in order: StartPIN gets a PIN and builds the link for the browser, CheckPIN
 * is repeated until it returns a token, DiscoverServers turns that token into servers, and
 * ProbeReachableURL tries one server's addresses. The account requests share setHeaders and the
 * lazily made client id, which is the state that ties them together. Transport failures and
 * refusals come back as errors with their text passed through RedactSecrets.
 */
#include "app/internal/plex/oauth.h"

#include <chrono>

#include <fmt/format.h>

#include "app/internal/emby/app_version.h"
#include "app/internal/emby/client.h"
#include "app/internal/plex/api_error.h"
#include "app/internal/plex/backend.h"
#include "framework/base/http_client.h"
#include "framework/base/redact.h"
#include "framework/base/str_util.h"
#include "framework/base/url.h"

namespace orvan::plex {

namespace {

using std::chrono::milliseconds;

// Used twice: given to the client as its credential headers, and removed by the redirect rule when
// a hop leaves the origin. A new header carrying a secret belongs here.
const std::vector<std::string> kCredentialHeaders = {"X-Plex-Token", "Authorization", "Referer"};

bool Is2xx(int status) { return status >= 200 && status <= 299; }

// Text that does not parse as a URL is returned whole, so error messages still name something.
std::string HostOf(std::string_view url) {
  auto u = vesk::Url::Parse(url);
  return u ? u->Hostname() : std::string(url);
}

// When redaction changes nothing the error is returned as it was; otherwise a new one is built
// from it with the cleaned text.
vesk::Error Redacted(const vesk::Error& e) {
  std::string text = vesk::RedactSecrets(e.Message());
  if (text == e.Message()) return e;
  return vesk::Error::WithText(e, std::move(text));
}

// "<host> <what> HTTP <status>: <first 2048 bytes of the body, trimmed>".
vesk::Error RefusalError(std::string_view host, std::string_view what, vesk::HttpStream& resp) {
  std::string head;
  // A failed read of the body is not reported: the status matters more, and the message then ends
  // after the colon.
  if (auto b = resp.ReadUpTo(kMaxAccountErrorBody)) head = std::move(*b);
  return vesk::Error(fmt::format("{} {} HTTP {}: {}", host, what, resp.status(),
                                 vesk::RedactSecrets(vesk::TrimSpace(head))));
}

}  // namespace

std::shared_ptr<vesk::HttpClient> OAuthClient::NewAccountHTTPClient(std::string_view base,
                                                                    std::string extra_ca_file) {
  vesk::HttpClientOptions o;
  o.timeout = milliseconds(15000);
  o.max_body_bytes = kMaxResponseBody;
  o.extra_ca_file = std::move(extra_ca_file);
  o.credential_headers = kCredentialHeaders;
  // The rule outlives this call and |base| is only a view, so the lambda captures its own strings.
  std::string origin(base);
  std::string host = HostOf(base);
  o.redirect_policy = [origin, host](vesk::HttpRequest& next,
                                     std::span<const vesk::HttpRequest> via) -> vesk::Result<vesk::RedirectAction> {
    if (via.size() >= vesk::kMaxRedirectRequests) {
      return vesk::Failf("{}: stopped after {} redirects", host, vesk::kMaxRedirectRequests);
    }
    // The redirect is still followed to another origin, only without the credential headers.
    if (!emby::sameOriginRaw(next.url, origin)) {
      for (const auto& h : kCredentialHeaders) next.headers.Del(h);
    }
    return vesk::RedirectAction::kFollow;
  };
  return std::make_shared<vesk::HttpClient>(std::move(o));
}

std::string OAuthClient::base() const {
  std::string_view b = vesk::TrimSpace(base_url_);
  // An address of nothing but white space counts as unset and selects the built-in service.
  if (b.empty()) return std::string(kAccountServiceURL);
  std::string out(base_url_);
  while (!out.empty() && out.back() == '/') out.pop_back();
  return out;
}

std::string OAuthClient::hostName() const { return HostOf(base()); }

// Without an injected client each call builds a new one, so DiscoverServers, which makes two
// requests, builds two.
std::shared_ptr<vesk::HttpClient> OAuthClient::httpClient() const {
  if (http_) return http_;
  return NewAccountHTTPClient(base());
}

// Not const, and neither is setHeaders, because the first use creates the id. Later calls return
// the same text, which keeps the header and the sign-in link in agreement.
const std::string& OAuthClient::clientID() {
  if (client_id_.empty()) client_id_ = "orvan-" + randomHex(8);
  return client_id_;
}

void OAuthClient::setHeaders(vesk::Headers& h, std::string_view token) {
  h.Set("Accept", "application/json");
  h.Set("X-Plex-Product", kProduct);
  h.Set("X-Plex-Version", emby::AppVersion());
  h.Set("X-Plex-Client-Identifier", clientID());
  h.Set("X-Plex-Platform", kPlatform);
  // An empty token leaves the header out instead of sending it blank, as the two PIN requests
  // need.
  if (!token.empty()) h.Set("X-Plex-Token", std::string(token));
}

vesk::Result<PINAuth> OAuthClient::StartPIN(const vesk::Context& ctx) {
  const std::string host = hostName();
  vesk::HttpRequest req;
  req.method = "POST";
  req.url = base() + "/api/v2/pins?strong=true";
  req.max_body_bytes = kMaxResponseBody;
  setHeaders(req.headers, "");
  auto opened = httpClient()->Open(ctx, std::move(req));
  if (!opened) return vesk::Fail(Redacted(opened.error()));
  vesk::HttpStream& resp = **opened;
  if (!Is2xx(resp.status())) return vesk::Fail(RefusalError(host, "StartPIN", resp));
  auto body = resp.ReadAll();
  if (!body) return vesk::Fail(Redacted(body.error()));
  ASSIGN_OR_RETURN(PINAuth pin, DecodedReply(vesk::json::FromText<PINAuth>(*body)));
  // CheckPIN refuses an id of 0 and the link below needs the code, so a reply lacking either is of
  // no use.
  if (pin.ID == 0 || pin.Code.empty()) return vesk::Failf("{} StartPIN returned empty id/code", host);
  vesk::QueryValues q;
  q.Set("clientID", clientID());
  q.Set("code", pin.Code);
  q.Set("context[device][product]", kProduct);
  // The web app reads the sign-in request from the fragment.
  pin.AuthURL = std::string(kAccountSignInPage) + "#?" + q.Encode();
  // PINAuth also has JSON fields for the link and the client id; setting both after decoding makes
  // sure that the local values win.
  pin.ClientID = clientID();
  return pin;
}

// An empty string is a success meaning "not approved yet", so callers have to tell it apart from
// an error. Of |pin| only the id is read.
vesk::Result<std::string> OAuthClient::CheckPIN(const vesk::Context& ctx, const PINAuth* pin) {
  if (pin == nullptr || pin->ID == 0) return vesk::Failf("invalid PIN");
  const std::string host = hostName();
  vesk::HttpRequest req;
  req.url = fmt::format("{}/api/v2/pins/{}", base(), pin->ID);
  req.max_body_bytes = kMaxResponseBody;
  setHeaders(req.headers, "");
  auto opened = httpClient()->Open(ctx, std::move(req));
  if (!opened) return vesk::Fail(Redacted(opened.error()));
  vesk::HttpStream& resp = **opened;
  if (!Is2xx(resp.status())) return vesk::Fail(RefusalError(host, "CheckPIN", resp));
  auto body = resp.ReadAll();
  if (!body) return vesk::Fail(Redacted(body.error()));
  struct Reply {
    std::string AuthToken;
    static constexpr auto JsonFields() { return std::tuple{vesk::json::Field("authToken", &Reply::AuthToken)}; }
  };
  ASSIGN_OR_RETURN(Reply r, DecodedReply(vesk::json::FromText<Reply>(*body)));
  return std::string(vesk::TrimSpace(r.AuthToken));
}

// The name is optional: a failed request, refusal, unreadable body or bad JSON gives "", and
// discovery goes on without it.
std::string OAuthClient::fetchAccountUser(const vesk::Context& ctx, std::string_view token) {
  vesk::HttpRequest req;
  req.url = base() + "/api/v2/user";
  setHeaders(req.headers, token);
  auto opened = httpClient()->Open(ctx, std::move(req));
  if (!opened || !Is2xx((*opened)->status())) return "";
  auto body = (*opened)->ReadUpTo(kMaxAccountUserBody);
  if (!body) return "";
  struct Account {
    std::string Username, Title, Email;
    static constexpr auto JsonFields() {
      using namespace vesk::json;
      return std::tuple{Field("username", &Account::Username), Field("title", &Account::Title),
                        Field("email", &Account::Email)};
    }
  };
  auto acct = vesk::json::FromText<Account>(*body);
  if (!acct) return "";
  // The first one with text wins, trimmed: user name, then title, then e-mail.
  for (const std::string* s : {&acct->Username, &acct->Title, &acct->Email}) {
    if (std::string_view t = vesk::TrimSpace(*s); !t.empty()) return std::string(t);
  }
  return "";
}

vesk::Result<std::vector<DiscoveredServer>> OAuthClient::DiscoverServers(const vesk::Context& ctx,
                                                                         std::string_view token) {
  // Trimming is only for this test; a blank token is refused before a request is made.
  if (vesk::TrimSpace(token).empty()) return vesk::Failf("empty plex account token");
  const std::string host = hostName();
  vesk::HttpRequest req;
  req.url = base() + "/api/v2/resources?includeHttps=1&includeRelay=1";
  req.max_body_bytes = kMaxResponseBody;
  // The token goes as given: one holding a line break is refused by the client
  // rather than split into a second header.
  setHeaders(req.headers, token);
  auto opened = httpClient()->Open(ctx, std::move(req));
  if (!opened) return vesk::Fail(Redacted(opened.error()));
  // Declared outside the block so that the list outlives |resp|, which must not be used once the
  // stream is released below.
  std::vector<plexResource> resources;
  {
    vesk::HttpStream& resp = **opened;
    if (!Is2xx(resp.status())) return vesk::Fail(RefusalError(host, "resources", resp));
    auto body = resp.ReadAll();
    if (!body) return vesk::Fail(Redacted(body.error()));
    ASSIGN_OR_RETURN(resources, DecodedReply(vesk::json::FromText<std::vector<plexResource>>(*body)));
  }
  opened->reset();
  const std::string user = fetchAccountUser(ctx, token);

  std::vector<DiscoveredServer> servers;
  for (auto& r : resources) {
    const std::string_view access = vesk::TrimSpace(r.AccessToken);
    // Provides is searched as lower-case text, so "client,Server" qualifies. A resource without
    // its own access token is skipped too.
    if (vesk::AsciiLower(r.Provides).find("server") == std::string::npos || access.empty()) continue;
    DiscoveredServer s;
    s.Name = r.Name;
    s.AccountUser = user;
    s.MachineID = r.ClientIdentifier;
    s.AccessToken = access;
    // Three passes keep the account's order within each group, which one swap-based sort would not
    // promise. A list of relay, remote, local comes out as local, remote, relay, and an address
    // marked both relay and local counts as a relay.
    for (int group = 0; group < 3; ++group) {
      for (const auto& c : r.Connections) {
        if (c.URI.empty()) continue;
        const int g = c.Relay ? 2 : c.Local ? 0 : 1;
        if (g == group) s.Connections.push_back(c);
      }
    }
    // Merely the first in preference order; nothing has been contacted yet. A server with no
    // usable address is still listed, with BestURL empty.
    if (!s.Connections.empty()) s.BestURL = s.Connections.front().URI;
    servers.push_back(std::move(s));
  }
  return servers;
}

std::string DiscoveredServer::ProbeReachableURL(const vesk::Context& ctx) const {
  vesk::HttpClientOptions o;
  o.timeout = milliseconds(3000);
  // A redirect is the final reply, and it does not pass.
  o.redirect_policy = vesk::NoRedirectPolicy;
  // The backend that will use the address connects directly; a proxy could not
  // tell whether it does, nor reach the server's LAN addresses.
  o.proxy = nullptr;
  vesk::HttpClient http(std::move(o));
  const std::string want(vesk::TrimSpace(MachineID));
  // Addresses are tried one after another, so the waits add up: four silent ones can take about 12
  // s. Any failure moves on to the next address.
  for (const auto& c : Connections) {
    if (c.URI.empty()) continue;
    std::string url = c.URI;
    while (!url.empty() && url.back() == '/') url.pop_back();
    vesk::HttpRequest req;
    req.url = url + "/identity";
    // No token is sent, as the address has not yet shown which server it belongs to.
    req.headers.Set("Accept", "application/json");
    auto opened = http.Open(ctx, std::move(req));
    if (!opened) continue;
    if (!Is2xx((*opened)->status())) continue;
    auto body = (*opened)->ReadUpTo(kMaxIdentityBody);
    opened->reset();
    if (!body) continue;
    auto env = vesk::json::FromText<plexEnvelope>(*body);
    if (!env) continue;
    // A reply that parses is not enough when the id is known: another server may answer at the
    // same LAN address. Ids are compared trimmed and without regard to letter case.
    if (want.empty() || vesk::EqualFoldAscii(vesk::TrimSpace(env->MediaContainer.MachineIdentifier), want)) {
      return c.URI;
    }
  }
  return "";
}

}  // namespace orvan::plex
