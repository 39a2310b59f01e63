// The client of the Plex account service: PIN sign-in in the system browser,
// the account's servers with their addresses and tokens, and the probe that
// finds the first address answering as that very server.
//
// THREAD-SAFETY: one OAuthClient is used by one task at a time (its client id is
// made without a lock). DiscoveredServer values share nothing.
#ifndef APP_INTERNAL_PLEX_OAUTH_H_
#define APP_INTERNAL_PLEX_OAUTH_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "framework/base/context.h"
#include "framework/base/error.h"
#include "framework/base/json_fields.h"

namespace vesk {
class HttpClient;
class Headers;
}  // namespace vesk

namespace orvan::plex {

// The account service and the page where a user approves a PIN.
inline constexpr std::string_view kAccountServiceURL = "https://plex.tv";
inline constexpr std::string_view kAccountSignInPage = "https://app.plex.tv/auth";

// Reply caps: error bodies, the account record, a server's identity.
inline constexpr size_t kMaxAccountErrorBody = 2048;
inline constexpr size_t kMaxAccountUserBody = 32768;
inline constexpr size_t kMaxIdentityBody = 65536;

struct PINAuth {
  int64_t ID = 0;
  std::string Code;
  std::string AuthURL;
  std::string ClientID;
  static constexpr auto JsonFields() {
    using namespace vesk::json;
    return std::tuple{Field("id", &PINAuth::ID), Field("code", &PINAuth::Code), Field("auth_url", &PINAuth::AuthURL),
                      Field("client_id", &PINAuth::ClientID)};
  }
};

struct ServerConnection {
  std::string URI;
  bool Local = false;
  bool Relay = false;
  static constexpr auto JsonFields() {
    using namespace vesk::json;
    return std::tuple{Field("uri", &ServerConnection::URI), Field("local", &ServerConnection::Local),
                      Field("relay", &ServerConnection::Relay)};
  }
  friend bool operator==(const ServerConnection&, const ServerConnection&) = default;
};

struct DiscoveredServer {
  std::string Name;
  std::string AccountUser;
  std::string MachineID;
  std::string AccessToken;
  std::string BestURL;
  std::vector<ServerConnection> Connections;  // Local, then remote, then relays.

  // The first address of Connections whose "/identity" names MachineID (any
  // identity when MachineID is empty), exactly as listed; "" when none does.
  // Each address gets 3 s; redirects are not followed.
  std::string ProbeReachableURL(const vesk::Context& ctx) const;
};

// One resource of the account ("resources" reply).
struct plexResource {
  std::string Name;
  std::string Provides;
  std::string ClientIdentifier;
  std::string AccessToken;
  std::vector<ServerConnection> Connections;
  static constexpr auto JsonFields() {
    using namespace vesk::json;
    using S = plexResource;
    return std::tuple{Field("name", &S::Name), Field("provides", &S::Provides),
                      Field("clientIdentifier", &S::ClientIdentifier), Field("accessToken", &S::AccessToken),
                      Field("connections", &S::Connections)};
  }
};

class OAuthClient {
 public:
  // All empty: the built-in service address and a client made per request.
  OAuthClient() = default;
  OAuthClient(std::string base_url, std::shared_ptr<vesk::HttpClient> http)
      : base_url_(std::move(base_url)), http_(std::move(http)) {}

  // The client used when none is given: 15 s per request, and the redirect rule
  // of the service (stop at ten requests; credential headers stay on |base|'s
  // origin). |extra_ca_file| is trusted besides the system's CAs.
  static std::shared_ptr<vesk::HttpClient> NewAccountHTTPClient(std::string_view base,
                                                                std::string extra_ca_file = "");

  vesk::Result<PINAuth> StartPIN(const vesk::Context& ctx);
  // The account token, "" while the user has not approved.
  vesk::Result<std::string> CheckPIN(const vesk::Context& ctx, const PINAuth* pin);
  vesk::Result<std::vector<DiscoveredServer>> DiscoverServers(const vesk::Context& ctx, std::string_view token);

  // The service address without trailing "/".
  std::string base() const;
  // Made on first use, then fixed for the object's life.
  const std::string& clientID();

 private:
  std::shared_ptr<vesk::HttpClient> httpClient() const;
  void setHeaders(vesk::Headers& headers, std::string_view token);
  std::string fetchAccountUser(const vesk::Context& ctx, std::string_view token);
  std::string hostName() const;

  std::string base_url_;
  std::shared_ptr<vesk::HttpClient> http_;
  std::string client_id_;
};

}  // namespace orvan::plex

#endif  // APP_INTERNAL_PLEX_OAUTH_H_
