// The Emby/Jellyfin broadcast, the Plex GDM search, this machine's well-known
// ports, and the HTTP checks that identify a server at a base URL.
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "app/internal/discover/probes.h"
#include "framework/base/cancel_hook.h"
#include "framework/base/http_client.h"
#include "framework/base/json_fields.h"
#include "framework/base/numbers.h"
#include "framework/base/slots.h"
#include "framework/base/str_util.h"
#include "framework/base/timer.h"
#include "framework/base/url.h"

namespace orvan::discover::internal {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kJellyfinQuery = "who is JellyfinServer?";
constexpr std::string_view kEmbyQuery = "who is EmbyServer?";
constexpr std::string_view kGDMQuery = "M-SEARCH * HTTP/1.0\r\n\r\n";
// UDP may lose a datagram, so the queries go out a second time after this delay. A server that
// hears both rounds answers twice, and the receive loops must cope with the repeat.
constexpr auto kResendDelay = 450ms;
constexpr size_t kUDPBuffer = 4096;
// Counts the confirmations started over a whole run, not those in flight: one run of
// probeEmbyJellyfinUDP starts at most 32 threads however many addresses the replies name.
// kConfirmSlots bounds how many of them do their HTTP check at the same time.
constexpr int kMaxConfirmations = 32;
constexpr int kConfirmSlots = 8;
// GDM replies are reported unchecked and name their own port: one peer answering
// from many ports must not grow the list, and the UI that shows it, without end.
constexpr size_t kMaxGDMServers = 32;
// This and kWebDAVCheckLimit are shorter than the 650 ms timeout in discoveryClient, so they are
// what ends a check against a slow host.
constexpr auto kMediaCheckLimit = 600ms;
constexpr auto kWebDAVCheckLimit = 500ms;
constexpr size_t kIdentifyBodyLimit = 32768;
constexpr size_t kWebDAVDrainLimit = 4096;

// A key the datagram leaves out stays an empty string, while one of the wrong type, such as a
// numeric Address, fails the decode. EndpointAddress is read when Address is blank.
struct udpMediaReply {
  std::string Address, ID, Name, EndpointAddress;
  static constexpr auto JsonFields() {
    using namespace vesk::json;
    return std::tuple{Field("Address", &udpMediaReply::Address), Field("Id", &udpMediaReply::ID),
                      Field("Name", &udpMediaReply::Name), Field("EndpointAddress", &udpMediaReply::EndpointAddress)};
  }
};

struct PublicInfo {
  std::string Id, ServerName, ProductName, Version;
  static constexpr auto JsonFields() {
    using namespace vesk::json;
    return std::tuple{Field("Id", &PublicInfo::Id), Field("ServerName", &PublicInfo::ServerName),
                      Field("ProductName", &PublicInfo::ProductName), Field("Version", &PublicInfo::Version)};
  }
};

// Empty strings carry meaning here: probePlexHTTP takes a blank machineIdentifier as "not Plex"
// and replaces a blank friendlyName with a default.
struct PlexContainer {
  std::string machineIdentifier, version, friendlyName;
  static constexpr auto JsonFields() {
    using namespace vesk::json;
    return std::tuple{Field("machineIdentifier", &PlexContainer::machineIdentifier),
                      Field("version", &PlexContainer::version),
                      Field("friendlyName", &PlexContainer::friendlyName)};
  }
};
// The identity answer nests its values one level down, under the key MediaContainer, so the decode
// needs this wrapper.
struct PlexIdentity {
  PlexContainer MediaContainer;
  static constexpr auto JsonFields() {
    return std::tuple{vesk::json::Field("MediaContainer", &PlexIdentity::MediaContainer)};
  }
};

std::string TrimSlashes(std::string_view s) {
  while (!s.empty() && s.back() == '/') s.remove_suffix(1);
  return std::string(s);
}

// Both sides are lowered as ASCII, so "My JellyFin" contains "jellyfin". An empty hay, such as an
// absent ProductName, simply does not match.
bool ContainsFold(std::string_view hay, std::string_view needle) {
  return vesk::AsciiLower(hay).find(vesk::AsciiLower(needle)) != std::string::npos;
}

}  // namespace

// The client is built on the first call, and the language makes that initialisation safe when
// several check threads arrive together. It is never deleted, so the reference stays valid until
// the process ends.
vesk::HttpClient& discoveryClient() {
  static vesk::HttpClient* client = [] {
    vesk::HttpClientOptions o;
    o.timeout = 650ms;
    o.connect_timeout = 350ms;
    o.tls_handshake_timeout = 400ms;
    o.proxy = nullptr;
    // A redirect comes back as the response itself. The media checks then reject it because its
    // status is not 200, and a reported URL is never identified by what some other address
    // answered.
    o.redirect_policy = vesk::NoRedirectPolicy;
    o.max_idle_conns = 16;
    o.max_idle_conns_per_host = 16;
    o.idle_conn_timeout = 5s;
    return new vesk::HttpClient(std::move(o));
  }();
  return *client;
}

// Builds a record from one datagram, with the packet's sender as host in place of the one the text
// claims. A sender of 0 means unknown and keeps the advertised host. out is written on success
// alone, so a false return leaves it as it was.
bool parseEmbyJellyfinUDPPacket(std::string_view data, uint32_t sender, Service* out) {
  std::string_view text = vesk::TrimSpace(data);
  if (!text.starts_with("{")) return false;
  auto reply = vesk::json::FromText<udpMediaReply>(text);
  if (!reply) return false;
  std::string addr(vesk::TrimSpace(reply->Address));
  if (addr.empty()) addr = std::string(vesk::TrimSpace(reply->EndpointAddress));
  if (addr.empty()) return false;
  // Without a scheme, "nas.lan:8096" would not parse as host and port, so plain http is assumed.
  if (addr.find("://") == std::string::npos) addr = "http://" + addr;
  auto u = vesk::Url::Parse(addr);
  if (!u || u->host.empty() || u->Hostname().empty()) return false;
  std::string scheme = vesk::AsciiLower(u->scheme);
  if (scheme != "http" && scheme != "https") return false;
  u->ClearUser();
  u->fragment.clear();
  u->raw_fragment.clear();
  u->scheme = scheme;
  if (sender != 0) {
    std::string port = u->Port();
    if (port.empty()) port = scheme == "https" ? "8920" : "8096";
    u->host = IPv4Text(sender) + ":" + port;
  }
  Service s;
  s.ID = reply->ID;
  s.Name = reply->Name;
  // The name is all the datagram offers to tell the two apart, so a Jellyfin server named "Den" is
  // "emby" here. The HTTP check decides again from more fields.
  s.Type = ContainsFold(reply->Name, "jellyfin") ? "jellyfin" : "emby";
  s.URL = TrimSlashes(u->String());
  s.Host = u->host;
  s.Source = "udp";
  *out = std::move(s);
  return true;
}

// The reply names a port but its host is taken from the packet's source, so without a sender there
// is no URL to build and the reply is refused.
bool parsePlexGDMPacket(std::string_view data, std::optional<uint32_t> sender, Service* out) {
  if (!sender) return false;
  if (!data.starts_with("HTTP/1.") || data.find("200") == std::string_view::npos) return false;
  std::map<std::string, std::string> headers;
  std::string_view rest = data;
  while (!rest.empty()) {
    size_t nl = rest.find('\n');
    // Trimming removes the "\r", so CRLF and bare LF replies read alike. The split is at the first
    // colon, which lets a value contain more of them. Names are lowered, and when one repeats the
    // last value wins.
    std::string_view line = vesk::TrimSpace(rest.substr(0, nl));
    rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
    size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    headers[vesk::AsciiLower(vesk::TrimSpace(line.substr(0, colon)))] = std::string(vesk::TrimSpace(line.substr(colon + 1)));
  }
  std::string port = headers.contains("port") ? headers["port"] : "32400";
  // The port goes into a URL: anything but 1..65535 drops the reply.
  auto p = vesk::ParseDigits<uint32_t>(port);
  if (!p || *p < 1 || *p > 65535) return false;
  std::string host = IPv4Text(*sender) + ":" + std::to_string(*p);
  Service s;
  s.Type = "plex";
  s.Source = "gdm";
  // operator[] yields an empty string for an absent header, so a reply without an identifier or
  // version is still accepted.
  s.ID = headers["resource-identifier"];
  s.Name = headers.contains("name") ? headers["name"] : "Plex Media Server";
  s.URL = "http://" + host;
  s.Host = host;
  s.Version = headers["version"];
  *out = std::move(s);
  return true;
}

bool probeEmbyJellyfinHTTP(const vesk::Context& ctx, std::string_view base, std::string_view source, Service* out) {
  auto [c, cancel] = vesk::WithTimeout(ctx, kMediaCheckLimit);
  vesk::HttpRequest req;
  req.url = TrimSlashes(base) + "/System/Info/Public";
  req.headers.Set("Accept", "application/json");
  req.max_body_bytes = kIdentifyBodyLimit;
  auto stream = discoveryClient().Open(c, std::move(req));
  if (!stream || (*stream)->status() != 200) return false;
  auto body = (*stream)->ReadUpTo(kIdentifyBodyLimit);
  (*stream)->Close();
  cancel();
  if (!body) return false;
  auto info = vesk::json::FromText<PublicInfo>(*body);
  // Unrelated JSON objects decode too, with the fields left empty, so an ID or a name is required
  // before the answer counts as a media server.
  if (!info || (info->Id.empty() && info->ServerName.empty())) return false;
  std::string version(vesk::TrimSpace(info->Version));
  bool jellyfin = ContainsFold(info->ProductName, "jellyfin") || ContainsFold(info->ServerName, "jellyfin") ||
                  version.starts_with("10.") || version.starts_with("11.") || version.starts_with("12.");
  Service s;
  s.ID = info->Id;
  s.Name = info->ServerName;
  s.Type = jellyfin ? "jellyfin" : "emby";
  s.URL = TrimSlashes(base);
  s.Version = info->Version;
  s.Source = std::string(source);
  *out = std::move(s);
  return true;
}

bool probePlexHTTP(const vesk::Context& ctx, std::string_view base, std::string_view source, Service* out) {
  auto [c, cancel] = vesk::WithTimeout(ctx, kMediaCheckLimit);
  vesk::HttpRequest req;
  req.url = TrimSlashes(base) + "/identity";
  req.headers.Set("Accept", "application/json");
  auto stream = discoveryClient().Open(c, std::move(req));
  if (!stream || (*stream)->status() != 200) return false;
  auto body = (*stream)->ReadUpTo(kIdentifyBodyLimit);
  (*stream)->Close();
  cancel();
  if (!body) return false;
  auto id = vesk::json::FromText<PlexIdentity>(*body);
  if (!id || id->MediaContainer.machineIdentifier.empty()) return false;
  Service s;
  s.Type = "plex";
  s.ID = id->MediaContainer.machineIdentifier;
  s.Name = id->MediaContainer.friendlyName.empty() ? "Plex Media Server" : id->MediaContainer.friendlyName;
  s.URL = TrimSlashes(base);
  s.Version = id->MediaContainer.version;
  s.Source = std::string(source);
  *out = std::move(s);
  return true;
}

// The status code is not looked at: a share that answers 401 or 405 still shows itself through its
// DAV or Allow header, so one that wants a login is found as well.
bool probeWebDAVHTTP(const vesk::Context& ctx, std::string_view base, std::string_view source, Service* out) {
  auto [c, cancel] = vesk::WithTimeout(ctx, kWebDAVCheckLimit);
  vesk::HttpRequest req;
  req.method = "OPTIONS";
  req.url = TrimSlashes(base) + "/";
  auto stream = discoveryClient().Open(c, std::move(req));
  if (!stream) return false;
  (void)(*stream)->ReadUpTo(kWebDAVDrainLimit);
  bool dav = !vesk::TrimSpace((*stream)->headers().Get("DAV")).empty() ||
             vesk::ToUpper((*stream)->headers().Get("Allow")).find("PROPFIND") != std::string::npos;
  (*stream)->Close();
  cancel();
  if (!dav) return false;
  Service s;
  s.Type = "webdav";
  auto u = vesk::Url::Parse(base);
  s.Name = u && !u->Hostname().empty() ? "WebDAV (" + u->Hostname() + ")" : "WebDAV";
  s.URL = TrimSlashes(base);
  s.Source = std::string(source);
  *out = std::move(s);
  return true;
}

// Blocks until ctx ends, because servers may answer at any moment up to then. Confirmation threads
// call report, so it must accept concurrent calls.
void probeEmbyJellyfinUDP(const vesk::Context& ctx, const ReportFunc& report, const Targets& t) {
  auto sock = UdpSocket::Open(0, 0, UdpOptions::Broadcast());
  if (!sock) return;
  UdpSocket* s = sock->get();
  // The deadline passed to Recv ends the loop on time; this hook covers a cancel that comes
  // earlier, by closing the socket so that Recv fails.
  vesk::CancelHook closer(ctx, [s] { s->Close(); });
  std::vector<Endpoint> dests = t.emby_dests.empty() ? broadcastAddrs(t.emby_port) : t.emby_dests;
  auto send_all = [s, dests] {
    for (const auto& d : dests) {
      s->SendTo(kJellyfinQuery, d);
      s->SendTo(kEmbyQuery, d);
    }
  };
  send_all();
  vesk::DelayedCall resend = vesk::AfterDelay(kResendDelay, [ctx, send_all] {
    if (!ctx.Done()) send_all();
  });

  vesk::Slots slots(kConfirmSlots);
  std::vector<std::thread> confirmations;
  std::set<std::string> seen;
  std::vector<char> buf(kUDPBuffer);
  for (;;) {
    Endpoint from;
    auto n = s->Recv(buf.data(), buf.size(), &from, ctx.Deadline());
    if (!n) break;
    Service parsed;
    if (!parseEmbyJellyfinUDPPacket(std::string_view(buf.data(), *n), from.ip, &parsed)) continue;
    std::string key = vesk::AsciiLower(parsed.URL);
    // A server may answer both queries in both rounds, so up to four equal replies are expected
    // and one confirmation is started. The key is stored only when a thread starts.
    if (seen.contains(key) || static_cast<int>(confirmations.size()) >= kMaxConfirmations) continue;
    seen.insert(key);
    // parsed is copied because the loop moves on to the next datagram. ctx, report and slots are
    // borrowed by reference, which is why every thread is joined before this function returns.
    confirmations.emplace_back([&ctx, &report, &slots, parsed] {
      // A failed Acquire took no slot, so leaving without Release keeps the count right.
      if (!slots.Acquire(ctx)) return;
      Service checked;
      if (probeEmbyJellyfinHTTP(ctx, parsed.URL, "udp", &checked)) {
        // The HTTP answer takes precedence, and the datagram fills in just the ID or name it left
        // blank.
        if (checked.ID.empty()) checked.ID = parsed.ID;
        if (checked.Name.empty()) checked.Name = parsed.Name;
        if (!ctx.Done()) report(checked);
      } else if (!ctx.Done()) {
        // A server that answered the broadcast but failed the HTTP check is still reported, with
        // what its datagram said.
        report(parsed);
      }
      slots.Release();
    });
  }
  // The resend and the hook both hold the raw socket pointer, so both are called off before the
  // socket is closed and destroyed.
  resend.Cancel();
  for (auto& c : confirmations) c.join();
  closer.Withdraw();
  s->Close();
}

void probePlexGDM(const vesk::Context& ctx, const ReportFunc& report, const Targets& t) {
  std::vector<std::unique_ptr<UdpSocket>> socks;
  for (const auto& li : t.Ifaces()) {
    auto s = listenMulticastSendUDP(li.ip);
    if (s) socks.push_back(std::move(*s));
  }
  // With no usable interface socket, one unbound socket still sends the search by whatever route
  // the system picks.
  if (socks.empty()) {
    auto s = UdpSocket::Open(0, 0, UdpOptions::Broadcast());
    if (!s) return;
    socks.push_back(std::move(*s));
  }
  std::vector<UdpSocket*> raw;
  for (auto& s : socks) raw.push_back(s.get());
  vesk::CancelHook closer(ctx, [raw] {
    for (auto* s : raw) s->Close();
  });
  std::vector<Endpoint> broadcasts;
  if (t.gdm_broadcast) broadcasts = t.gdm_broadcasts.empty() ? broadcastAddrs(t.gdm_group.port) : t.gdm_broadcasts;
  Endpoint group = t.gdm_group;
  auto send_all = [raw, broadcasts, group] {
    // The group query leaves through each interface's socket. The broadcasts go out once, through
    // the first socket, since repeating them on the others would multiply the replies.
    for (auto* s : raw) s->SendTo(kGDMQuery, group);
    for (const auto& b : broadcasts) raw.front()->SendTo(kGDMQuery, b);
  };
  send_all();
  vesk::DelayedCall resend = vesk::AfterDelay(kResendDelay, [ctx, send_all] {
    if (!ctx.Done()) send_all();
  });
  std::mutex mu;
  std::set<std::string> servers;  // Guarded by mu.
  // Returns true for a URL already admitted even when the set is full, so repeats from known
  // servers still pass; it is the 33rd distinct URL that is refused. There is one reader thread
  // per socket, hence the lock.
  auto admit = [&mu, &servers](const Service& s) {
    std::lock_guard lock(mu);
    std::string key = vesk::AsciiLower(s.URL);
    if (servers.contains(key)) return true;
    if (servers.size() >= kMaxGDMServers) return false;
    servers.insert(std::move(key));
    return true;
  };
  std::vector<std::thread> readers;
  for (auto* s : raw) {
    readers.emplace_back([&ctx, &report, &admit, s] {
      std::vector<char> buf(kUDPBuffer);
      for (;;) {
        Endpoint from;
        auto n = s->Recv(buf.data(), buf.size(), &from, ctx.Deadline());
        if (!n) return;
        Service parsed;
        if (parsePlexGDMPacket(std::string_view(buf.data(), *n), from.ip, &parsed) && admit(parsed)) report(parsed);
      }
    });
  }
  // Readers stop when Recv fails, at the deadline or after the hook closes the sockets. They
  // borrow admit, mu and servers from this frame, so they must end first.
  for (auto& r : readers) r.join();
  resend.Cancel();
  closer.Withdraw();
}

void probeLocalWellKnown(const vesk::Context& ctx, const ReportFunc& report, const Targets& t) {
  std::vector<std::string> hosts;
  // A list that is set replaces the search for addresses altogether, and an empty one means no
  // checks.
  if (t.local_hosts) {
    hosts = *t.local_hosts;
  } else {
    hosts.push_back("127.0.0.1");
    if (auto ifaces = vesk::ListInterfaces()) {
      for (const auto& iface : *ifaces) {
        if ((iface.flags & kIfaceUp) == 0) continue;
        for (const auto& a : iface.addrs) {
          uint32_t b = (a.ip >> 16) & 255;
          if ((a.ip >> 24) == 100 && b >= 64 && b <= 127) hosts.push_back(IPv4Text(a.ip));
        }
      }
    }
  }
  // Three threads per host run side by side, each under its check's own time limit, so the wait
  // does not grow as the sum of the checks. report is called from these threads.
  std::vector<std::thread> checks;
  for (const auto& h : hosts) {
    std::string emby = fmt::format("http://{}:{}", h, t.local_emby_port);
    std::string plex = fmt::format("http://{}:{}", h, t.local_plex_port);
    std::string dav = fmt::format("http://{}:{}", h, t.local_webdav_port);
    checks.emplace_back([&ctx, &report, emby] {
      Service s;
      if (probeEmbyJellyfinHTTP(ctx, emby, "local", &s)) report(s);
    });
    checks.emplace_back([&ctx, &report, plex] {
      Service s;
      if (probePlexHTTP(ctx, plex, "local", &s)) report(s);
    });
    checks.emplace_back([&ctx, &report, dav] {
      Service s;
      if (probeWebDAVHTTP(ctx, dav, "local", &s)) report(s);
    });
  }
  for (auto& c : checks) c.join();
}

}  // namespace orvan::discover::internal
