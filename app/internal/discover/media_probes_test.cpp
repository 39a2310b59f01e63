/*
 * Exercises the probes from pure parsing up to whole runs over loopback. The parser tests walk
 * tables of datagrams and compare the records built from them. The HTTP tests script a
 * FixtureServer and call one check at a time. The probe tests aim Targets at a UdpPeer that
 * answers the real query texts, run until a context deadline, and gather the reports in a
 * Collector. The last test feeds records from two routes into one ScanState and expects them to
 * merge.
 */
#include <gtest/gtest.h>

#include <set>

#include <fmt/format.h>

#include "app/internal/discover/probes.h"
#include "app/internal/discover/udp_peer_test.h"
#include "framework/base/testing/fixture_server.h"

namespace orvan::discover::internal {
namespace {

using namespace std::chrono_literals;
using vesk::testing::FixtureServer;

const uint32_t kSender = IPv4(192, 168, 1, 5);

TEST(DiscoverUDPReply, Parse) {
  struct Case {
    std::string data;
    uint32_t sender;
    bool ok;
    const char* url;
    const char* host;
    const char* kind;
  };
  // The accepted rows cover, in order, a replaced container address, the https default port, a
  // missing scheme, a blank Address that falls back to a lower-case endpointaddress key, and an
  // unknown sender that keeps its host. The refused rows cover a foreign scheme, no address, JSON
  // that is not an object, the echoed query, a wrong type, an empty host and cut-off JSON.
  const Case kCases[] = {
      {R"({"Address":"http://172.17.0.2:8096","Id":"a1","Name":"Den"})", kSender, true, "http://192.168.1.5:8096",
       "192.168.1.5:8096", "emby"},
      {R"({"Address":"https://nas.lan","Id":"a1","Name":"My JellyFin"})", kSender, true, "https://192.168.1.5:8920",
       "192.168.1.5:8920", "jellyfin"},
      {R"({"Address":"nas.lan:8096","Name":"x"})", kSender, true, "http://192.168.1.5:8096", "192.168.1.5:8096", "emby"},
      {R"(  {"address":" ","endpointaddress":"http://u:p@nas.lan/base/#frag"} )", kSender, true,
       "http://192.168.1.5:8096/base", "192.168.1.5:8096", "emby"},
      {R"({"Address":"HTTP://nas.lan:9000/"})", 0, true, "http://nas.lan:9000", "nas.lan:9000", "emby"},
      {R"({"Address":"ftp://nas.lan"})", kSender, false, "", "", ""},
      {R"({"Id":"a1","Name":"Den"})", kSender, false, "", "", ""},
      {R"(["Address"])", kSender, false, "", "", ""},
      {"who is EmbyServer?", kSender, false, "", "", ""},
      {R"({"Address":5})", kSender, false, "", "", ""},
      {R"({"Address":"http://"})", kSender, false, "", "", ""},
      {R"({"Address":"http://h)", kSender, false, "", "", ""},
  };
  for (const auto& c : kCases) {
    Service s;
    bool ok = parseEmbyJellyfinUDPPacket(c.data, c.sender, &s);
    EXPECT_EQ(ok, c.ok) << c.data;
    // A refused datagram leaves the record untouched, so its fields are compared only when the
    // parse was expected to succeed and did.
    if (!ok || !c.ok) continue;
    EXPECT_EQ(s.URL, c.url) << c.data;
    EXPECT_EQ(s.Host, c.host) << c.data;
    EXPECT_EQ(s.Type, c.kind) << c.data;
    EXPECT_EQ(s.Source, "udp");
    // The datagram has no version field; that value can come from the HTTP check alone.
    EXPECT_TRUE(s.Version.empty());
  }
}

TEST(DiscoverGDMReply, Parse) {
  const uint32_t from = IPv4(10, 0, 0, 7);
  struct Case {
    std::string data;
    std::optional<uint32_t> sender;
    bool ok;
    const char* url;
    const char* name;
    const char* id;
  };
  // The port rows sit on both sides of the limits: 65535 passes, while 0 and 65536 fail. "abc",
  // "-1" and a value too large for 32 bits fail as digits. The second row uses bare LF line ends,
  // repeats a header to show that the last one wins, and omits port and name to get the defaults.
  const Case kCases[] = {
      {"HTTP/1.0 200 OK\r\nName: Den\r\nPort: 32401\r\nResource-Identifier: xyz\r\nVersion: 1.40\r\n", from, true,
       "http://10.0.0.7:32401", "Den", "xyz"},
      {"HTTP/1.0 200 OK\nresource-identifier: a\nresource-identifier: b\n", from, true, "http://10.0.0.7:32400",
       "Plex Media Server", "b"},
      {"HTTP/1.0 200 OK\r\nPort: abc\r\n", from, false, "", "", ""},
      {"HTTP/1.0 200 OK\r\nPort: 0\r\n", from, false, "", "", ""},
      {"HTTP/1.0 200 OK\r\nPort: 65536\r\n", from, false, "", "", ""},
      {"HTTP/1.0 200 OK\r\nPort: -1\r\n", from, false, "", "", ""},
      {"HTTP/1.0 200 OK\r\nPort: 99999999999999999999\r\n", from, false, "", "", ""},
      {"HTTP/1.0 200 OK\r\nPort: 65535\r\n", from, true, "http://10.0.0.7:65535", "Plex Media Server", ""},
      {"M-SEARCH * HTTP/1.0\r\n\r\n", from, false, "", "", ""},
      {"HTTP/1.0 404 Not Found\r\n", from, false, "", "", ""},
      {"HTTP/1.0 200 OK\r\n", std::nullopt, false, "", "", ""},
  };
  for (const auto& c : kCases) {
    Service s;
    bool ok = parsePlexGDMPacket(c.data, c.sender, &s);
    EXPECT_EQ(ok, c.ok) << c.data;
    if (!ok || !c.ok) continue;
    EXPECT_EQ(s.URL, c.url) << c.data;
    EXPECT_EQ(s.Name, c.name) << c.data;
    EXPECT_EQ(s.ID, c.id) << c.data;
    EXPECT_EQ(s.Type, "plex");
    EXPECT_EQ(s.Source, "gdm");
  }
}

TEST(DiscoverHTTPChecks, EmbyJellyfinAndPlex) {
  auto server = FixtureServer::Start();
  struct Case {
    nlohmann::json info;
    int status;
    bool ok;
    const char* kind;
  };
  // The second row has no product name and a leading blank in its version, so the trimmed "10."
  // prefix alone makes it Jellyfin; the third depends on the server name. A version without ID or
  // name is not enough, a 302 is refused although its body would decode, and a numeric Id fails
  // the decode.
  const Case kCases[] = {
      {{{"Id", "e1"}, {"ServerName", "Den"}, {"ProductName", "Emby Server"}, {"Version", "4.8.10.0"}}, 200, true, "emby"},
      {{{"Id", "j1"}, {"ServerName", "Den"}, {"Version", " 10.9.11"}}, 200, true, "jellyfin"},
      {{{"Id", "j2"}, {"ServerName", "my JELLYFIN"}}, 200, true, "jellyfin"},
      {{{"Version", "4.8"}}, 200, false, ""},
      {{{"Id", "e1"}}, 302, false, ""},
      {{{"Id", 5}}, 200, false, ""},
  };
  for (const auto& c : kCases) {
    server->On("GET", "/System/Info/Public").Json(c.info).Status(c.status);
    Service s;
    // The base is passed with a trailing slash, so the request path and the reported URL both
    // depend on it being removed.
    bool ok = probeEmbyJellyfinHTTP(vesk::Context::Background(), server->Url("/"), "udp", &s);
    EXPECT_EQ(ok, c.ok) << c.info.dump();
    if (ok) {
      EXPECT_EQ(s.Type, c.kind) << c.info.dump();
      EXPECT_EQ(s.URL, server->Url()) << "trailing slash removed";
      EXPECT_EQ(s.Source, "udp");
    }
  }
  EXPECT_EQ(server->LastRequest().Header("Accept"), "application/json");
  // A body past 32 KiB is cut and fails to decode.
  server->On("GET", "/System/Info/Public").Body(R"({"Id":"e1","Pad":")" + std::string(40000, 'x') + "\"}");
  Service s;
  EXPECT_FALSE(probeEmbyJellyfinHTTP(vesk::Context::Background(), server->Url(), "udp", &s));
  // A server that stalls is given up on within its limit.
  server->On("GET", "/System/Info/Public").Json({{"Id", "e1"}}).StallBeforeHeaders(5s);
  EXPECT_FALSE(probeEmbyJellyfinHTTP(vesk::Context::Background(), server->Url(), "udp", &s));

  // friendlyName is left out, so the default name must appear.
  server->On("GET", "/identity").Json({{"MediaContainer", {{"machineIdentifier", "m1"}, {"version", "1.40"}}}});
  ASSERT_TRUE(probePlexHTTP(vesk::Context::Background(), server->Url(), "local", &s));
  EXPECT_EQ(s.ID, "m1");
  EXPECT_EQ(s.Name, "Plex Media Server");
  EXPECT_EQ(s.Version, "1.40");
  // The body decodes, but a blank identifier must not count as Plex. The check returns before
  // writing s, which still holds the earlier record.
  server->On("GET", "/identity").Json({{"MediaContainer", {{"machineIdentifier", ""}}}});
  EXPECT_FALSE(probePlexHTTP(vesk::Context::Background(), server->Url(), "local", &s));
}

TEST(DiscoverHTTPChecks, WebDAV) {
  auto server = FixtureServer::Start();
  struct Case {
    int status;
    std::vector<std::pair<std::string, std::string>> headers;
    bool ok;
  };
  // The first two rows show that an error status does not hide a WebDAV share. The third finds
  // PROPFIND in lower case, the fifth shows that a DAV header holding just a blank counts as
  // absent, and the redirect carries neither header.
  const Case kCases[] = {
      {401, {{"DAV", "1, 2"}}, true},
      {405, {{"DAV", "1"}}, true},
      {200, {{"Allow", "OPTIONS, GET, propfind"}}, true},
      {200, {{"Allow", "OPTIONS, GET"}}, false},
      {200, {{"DAV", " "}}, false},
      {301, {}, false},
  };
  for (const auto& c : kCases) {
    auto& route = server->On("OPTIONS", "/").Status(c.status).Body("x");
    for (const auto& [k, v] : c.headers) route.Header(k, v);
    Service s;
    EXPECT_EQ(probeWebDAVHTTP(vesk::Context::Background(), server->Url(), "local", &s), c.ok) << c.status;
    if (c.ok) {
      EXPECT_EQ(s.Name, "WebDAV (127.0.0.1)");
      EXPECT_EQ(s.Type, "webdav");
      EXPECT_TRUE(s.ID.empty());
    }
    server->On("OPTIONS", "/").Status(200);  // a fresh route drops the headers
  }
}

std::string UDPReply(std::string address, std::string id, std::string name) {
  return nlohmann::json{{"Address", address}, {"Id", id}, {"Name", name}}.dump();
}

// The peer answers each query with the same two replies. Two queries in two rounds make eight
// datagrams but two distinct URLs, so two confirmations and two reports are expected.
TEST(DiscoverUDPProbe, ConfirmsOnceAndFallsBack) {
  auto server = FixtureServer::Start();
  // ServerName is blank, so the check passes on the ID and the final name has to come from the
  // datagram.
  server->On("GET", "/System/Info/Public")
      .Json({{"Id", "srv1"}, {"ServerName", ""}, {"ProductName", "Jellyfin Server"}, {"Version", "10.9.1"}});
  std::string checked = fmt::format("http://10.9.9.9:{}", server->port());
  // A second server whose address nothing answers at: reported as parsed.
  UdpPeer peer([&](const std::string& q) -> std::vector<std::string> {
    if (q != "who is JellyfinServer?" && q != "who is EmbyServer?") return {};
    return {UDPReply(checked, "srv1", "Den"), UDPReply("http://x:9", "srv2", "Attic")};
  });
  Targets t;
  t.emby_dests = {peer.endpoint()};
  Collector got;
  // Has to be longer than the 450 ms resend delay, or the second round counted at the end would
  // not happen. The probe uses the whole time, as it listens until the deadline.
  auto [ctx, cancel] = vesk::WithTimeout(vesk::Context::Background(), 1500ms);
  probeEmbyJellyfinUDP(ctx, got.Func(), t);
  cancel();
  auto list = got.Take();
  ASSERT_EQ(list.size(), 2u) << "both queries and the resend start one confirmation each";
  // Confirmations run in parallel and finish in no fixed order, so the list is sorted by ID before
  // it is indexed.
  std::sort(list.begin(), list.end(), [](auto& a, auto& b) { return a.ID < b.ID; });
  EXPECT_EQ(list[0].Type, "jellyfin");
  EXPECT_EQ(list[0].Name, "Den") << "the name fills in from the datagram";
  EXPECT_EQ(list[0].Version, "10.9.1");
  EXPECT_EQ(list[0].URL, fmt::format("http://127.0.0.1:{}", server->port()));
  EXPECT_EQ(list[1].URL, "http://127.0.0.1:9");
  EXPECT_EQ(list[1].Name, "Attic");
  // The record was built from the datagram alone, which shows that the HTTP check failed and the
  // fallback was used.
  EXPECT_TRUE(list[1].Version.empty());
  EXPECT_EQ(server->RequestsTo("/System/Info/Public").size(), 1u);
  auto queries = peer.Queries();
  EXPECT_EQ(std::count(queries.begin(), queries.end(), "who is JellyfinServer?"), 2) << "one resend";
  EXPECT_EQ(std::count(queries.begin(), queries.end(), "who is EmbyServer?"), 2);
}

TEST(DiscoverUDPProbe, CapsConfirmations) {
  UdpPeer peer([](const std::string& q) -> std::vector<std::string> {
    if (q != "who is EmbyServer?") return {};
    std::vector<std::string> out;
    // Ports 1000 to 1039 give 40 distinct URLs, eight more than the limit. The resend brings the
    // same 40 again, and they must not add to the 32.
    for (int i = 0; i < 40; ++i) out.push_back(UDPReply(fmt::format("http://h:{}", 1000 + i), "", "s"));
    return out;
  });
  Targets t;
  t.emby_dests = {peer.endpoint()};
  Collector got;
  auto [ctx, cancel] = vesk::WithTimeout(vesk::Context::Background(), 1500ms);
  probeEmbyJellyfinUDP(ctx, got.Func(), t);
  cancel();
  EXPECT_EQ(got.Take().size(), 32u);
}

// What one GDM probe of a second, aimed at |peer| alone, reports.
std::vector<Service> ProbeGDM(UdpPeer& peer) {
  Targets t;
  // An empty interface list makes the probe use its fallback socket, which can reach the peer on
  // loopback. Broadcasts are off, so nothing goes to the real network.
  t.ifaces = std::vector<lanIface>{};
  t.gdm_group = peer.endpoint();
  t.gdm_broadcast = false;
  Collector got;
  auto [ctx, cancel] = vesk::WithTimeout(vesk::Context::Background(), 1000ms);
  probePlexGDM(ctx, got.Func(), t);
  cancel();
  return got.Take();
}

TEST(DiscoverGDMProbe, ReportsEveryReply) {
  UdpPeer peer([](const std::string& q) -> std::vector<std::string> {
    if (q != "M-SEARCH * HTTP/1.0\r\n\r\n") return {};
    // The second reply has no HTTP status line, so the parser drops it and the reader goes on;
    // each round yields one report.
    return {"HTTP/1.0 200 OK\r\nName: Den\r\nPort: 32401\r\nResource-Identifier: xyz\r\n", "garbage"};
  });
  auto list = ProbeGDM(peer);
  ASSERT_EQ(list.size(), 2u) << "the query and its resend, no de-duplication in the probe";
  EXPECT_EQ(list[0].URL, "http://127.0.0.1:32401");
  EXPECT_EQ(list[0].ID, "xyz");
}

// A peer that answers from many ports must not add a server for each.
TEST(DiscoverGDMProbe, CapsServers) {
  UdpPeer peer([](const std::string& q) -> std::vector<std::string> {
    if (q != "M-SEARCH * HTTP/1.0\r\n\r\n") return {};
    std::vector<std::string> out;
    for (int i = 0; i < 40; ++i) out.push_back(fmt::format("HTTP/1.0 200 OK\r\nPort: {}\r\n", 1000 + i));
    return out;
  });
  // The probe passes on repeats from servers it has admitted, so the 32 shows in the number of
  // distinct URLs and not in the number of reports.
  std::set<std::string> urls;
  for (const auto& s : ProbeGDM(peer)) urls.insert(s.URL);
  EXPECT_EQ(urls.size(), 32u);
}

// A reply longer than the receive buffer would be read cut: its port line,
// cut short, would name another port.
TEST(DiscoverGDMProbe, DropsRepliesLongerThanTheBuffer) {
  UdpPeer peer([](const std::string& q) -> std::vector<std::string> {
    if (q != "M-SEARCH * HTTP/1.0\r\n\r\n") return {};
    std::string head = "HTTP/1.0 200 OK\r\nName: Den\r\nX-Pad: ";
    // "\r\nPort: 324" ends at byte 4096, "01\r\n" lies beyond.
    std::string oversized = head + std::string(4096 - head.size() - 11, 'x') + "\r\nPort: 32401\r\n";
    return {oversized, "HTTP/1.0 200 OK\r\nName: Attic\r\nPort: 32402\r\n"};
  });
  std::set<std::string> urls;
  for (const auto& s : ProbeGDM(peer)) urls.insert(s.URL);
  // Had the cut reply been parsed, it would have given port 324, which is within the valid range
  // and would appear here as a second server. The reply that fits shows that the reader carries on
  // afterwards.
  EXPECT_EQ(urls, (std::set<std::string>{"http://127.0.0.1:32402"}));
}

// Each kind of server sits on its own port and answers just its own check, so three records also
// mean that each check went to the right port.
TEST(DiscoverLocalProbe, ChecksEachPortOfEachHost) {
  auto emby = FixtureServer::Start();
  emby->On("GET", "/System/Info/Public").Json({{"Id", "e1"}, {"ServerName", "Den"}});
  auto dav = FixtureServer::Start();
  // The share refuses access with 401 and must be found all the same.
  dav->On("OPTIONS", "/").Status(401).Header("DAV", "1");
  auto plex = FixtureServer::Start();
  plex->On("GET", "/identity").Json({{"MediaContainer", {{"machineIdentifier", "m"}, {"friendlyName", "P"}}}});
  Targets t;
  // Setting the host list keeps this machine's real interfaces out of the test.
  t.local_hosts = std::vector<std::string>{"127.0.0.1"};
  t.local_emby_port = static_cast<uint16_t>(emby->port());
  t.local_plex_port = static_cast<uint16_t>(plex->port());
  t.local_webdav_port = static_cast<uint16_t>(dav->port());
  Collector got;
  probeLocalWellKnown(vesk::Context::Background(), got.Func(), t);
  auto list = got.Take();
  ASSERT_EQ(list.size(), 3u);
  // The three checks run on separate threads, so their reports are compared as a set.
  std::set<std::string> kinds;
  for (const auto& s : list) {
    kinds.insert(s.Type);
    EXPECT_EQ(s.Source, "local");
  }
  EXPECT_EQ(kinds, (std::set<std::string>{"emby", "plex", "webdav"}));
}

// A server on this machine found on loopback and by broadcast at its LAN-side
// address ends as one record at the latter.
TEST(DiscoverScan, LoopbackAndBroadcastMerge) {
  auto emby = FixtureServer::Start();
  emby->On("GET", "/System/Info/Public").Json({{"Id", "e1"}, {"ServerName", "Den"}, {"Version", "4.8"}});
  auto lan = FixtureServer::Start({.listen_address = "127.0.0.2"});
  // Same ID as the loopback server, which is what the two records have in common, but without a
  // version, so the merge has a gap to fill.
  lan->On("GET", "/System/Info/Public").Json({{"Id", "e1"}, {"ServerName", "Den"}});
  // 127.0.0.2 stands for the LAN address; the loopback check finds 127.0.0.1.
  Targets t;
  t.ifaces = std::vector<lanIface>{};
  t.udp = t.gdm = t.mdns = t.wsd = false;
  t.local_hosts = std::vector<std::string>{"127.0.0.1"};
  t.local_emby_port = static_cast<uint16_t>(emby->port());
  // Nothing is expected to listen on this port, so of the three local checks just the Emby one
  // reports.
  t.local_plex_port = t.local_webdav_port = 9;
  std::vector<Service> found;
  ScanState state([&](const Service& s) { found.push_back(s); });
  probeLocalWellKnown(vesk::Context::Background(), [&](const Service& s) { state.Report(s); }, t);
  Service lan_rec;
  ASSERT_TRUE(probeEmbyJellyfinHTTP(vesk::Context::Background(), lan->Url(), "udp", &lan_rec));
  state.Report(lan_rec);
  auto list = state.Results();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].URL, lan->Url());
  EXPECT_EQ(list[0].Version, "4.8") << "the loopback record's version fills the gap";
  // The callback ran for both reports, the second time for the change to a server already known.
  EXPECT_EQ(found.size(), 2u);
}

}  // namespace
}  // namespace orvan::discover::internal
