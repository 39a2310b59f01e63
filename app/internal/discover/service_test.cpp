/*
 * Checks how found services are cleaned up, filtered, sorted and merged, and how a whole scan
 * ends. The tests ahead of the scan hand values built on the spot to the functions and compare the
 * results. The merge test feeds reports one by one into a ScanState and counts its callbacks as
 * well as its final records, because the two numbers can differ. The scan test aims ScanWith at a
 * local peer that never answers, and ends it in three ways: by timeout, by a cancel while it
 * listens, and by a context cancelled beforehand.
 */
#include "app/internal/discover/service.h"

#include <chrono>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "app/internal/discover/probes.h"
#include "app/internal/discover/udp_peer_test.h"

namespace orvan::discover {
namespace {

using internal::IPv4;

// Takes type and URL first, since the tests always need those two, and puts them into the field
// order Service expects: ID, Name, Type, URL, Host, Version, Source. Source is fixed to "t".
Service S(std::string type, std::string url, std::string id = "", std::string name = "", std::string version = "",
          std::string host = "") {
  return Service{std::move(id), std::move(name), std::move(type), std::move(url), std::move(host), std::move(version), "t"};
}

// An empty Name falls back to the host, or to the URL when no host can be read from it, and an
// empty ID falls back to the cleaned URL.
TEST(DiscoverService, Normalize) {
  struct Case {
    Service in;
    Service want;
  };
  // The smb row shows that a Host already given is kept as it is, trailing space included, while
  // ID, Name and Version are trimmed. In the plex row the control bytes vanish but the invalid
  // byte 0xFF becomes U+FFFD. The literal "1.\x7f" "2" is split because a hex escape would
  // otherwise take in the digit 2.
  const Case kCases[] = {
      {S("emby", " http://192.168.1.5:8096// "),
       {"http://192.168.1.5:8096", "192.168.1.5:8096", "emby", "http://192.168.1.5:8096", "192.168.1.5:8096", "", "t"}},
      {S("smb", "smb://nas", " id ", " Office ", " 1.0 ", "keep "),
       {"id", "Office", "smb", "smb://nas", "keep ", "1.0", "t"}},
      {S("webdav", "not a url at all"), {"not a url at all", "not a url at all", "webdav", "not a url at all", "", "", "t"}},
      {S("plex", "http://h:1", "", "Den\x01\x1b[31m\xff", "1.\x7f" "2"), {"http://h:1", "Den[31m\xEF\xBF\xBD", "plex", "http://h:1", "h:1", "1.2", "t"}},
  };
  for (const auto& c : kCases) EXPECT_EQ(internal::normalizeService(c.in), c.want) << c.in.URL;
}

TEST(DiscoverService, CleanTextCapsAndRepairs) {
  // The limit counts bytes: 300 ASCII letters come back as 256.
  EXPECT_EQ(internal::cleanText(std::string(300, 'a')).size(), 256u);
  std::string han;
  // 100 characters of 3 bytes make 300 bytes. Only 85 whole ones fit under 256, so the cut falls
  // at 85 * 3 = 255.
  for (int i = 0; i < 100; ++i) han += "\xE5\xBD\xB1";  // 3 bytes each
  std::string cut = internal::cleanText(han);
  EXPECT_EQ(cut.size(), 255u) << "a character is never split";
  struct Case {
    const char* in;
    const char* want;
  };
  // Invalid input is replaced byte by byte, so the two-byte overlong form gives two U+FFFD and the
  // three-byte surrogate gives three. Valid control characters, tab and the two-byte C1 form among
  // them, are dropped with nothing in their place.
  constexpr Case kCases[] = {
      {"ok", "ok"},
      {"\xC0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD"},  // overlong NUL
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
      {"a\xC2\x85" "b", "ab"},  // C1 control
      {"tab\there", "tabhere"},
      {"\xF0\x9F\x8E\xAC", "\xF0\x9F\x8E\xAC"},
  };
  for (const auto& c : kCases) EXPECT_EQ(internal::cleanText(c.in), c.want) << c.in;
}

TEST(DiscoverService, LoopbackURLsAndSkippedAddresses) {
  struct Case {
    const char* url;
    bool want;
  };
  constexpr Case kCases[] = {{"http://LOCALHOST:8096", true}, {"http://[::1]:32400", true}, {"http://127.0.0.1", true},
                             {"http://127.0.0.2:8096", false}, {"http://192.168.1.5", false}, {"%%", false},
                             {"", false}};
  for (const auto& c : kCases) EXPECT_EQ(internal::isLoopbackURL(c.url), c.want) << c.url;

  struct Ip {
    uint32_t ip;
    bool skipped;
  };
  const Ip kIps[] = {{IPv4(169, 254, 10, 1), true}, {IPv4(127, 0, 0, 1), true},     {0, true},
                     {IPv4(198, 18, 0, 1), true},   {IPv4(198, 19, 255, 254), true}, {IPv4(198, 20, 0, 1), false},
                     {IPv4(192, 168, 1, 10), false}};
  for (const auto& c : kIps) EXPECT_EQ(internal::isSkippedDiscoveryIP(c.ip), c.skipped) << internal::IPv4Text(c.ip);
}

TEST(DiscoverService, InterfaceListsAndBroadcasts) {
  using internal::NetIface;
  // The full set of flags a usable LAN interface has. Rows below leave one out, or add loopback,
  // to show which list needs which flag.
  const unsigned up = internal::kIfaceUp | internal::kIfaceBroadcast | internal::kIfaceMulticast;
  std::vector<NetIface> ifaces = {
      {"docker0", 3, up, {{IPv4(172, 20, 0, 5), 0xFFFF0000}}},
      {"eth0", 2, up, {{IPv4(10, 0, 0, 2), 0xFFFFFF00}, {IPv4(169, 254, 1, 1), 0xFFFF0000}}},
      {"wlan0", 4, up, {{IPv4(192, 168, 1, 10), 0xFFFFFF00}, {IPv4(10, 0, 0, 2), 0xFFFFFF00}}},
      {"lo", 1, up | internal::kIfaceLoopback, {{IPv4(127, 0, 0, 1), 0xFF000000}}},
      {"down0", 5, internal::kIfaceMulticast | internal::kIfaceBroadcast, {{IPv4(192, 168, 9, 9), 0xFFFFFF00}}},
      {"nomcast", 6, internal::kIfaceUp | internal::kIfaceBroadcast, {{IPv4(192, 168, 7, 7), 0xFFFFFF00}}},
      {"same-subnet", 7, up, {{IPv4(192, 168, 1, 11), 0xFFFFFF00}}},
  };
  auto lan = internal::lanMulticastIfacesFrom(ifaces);
  std::vector<std::string> got;
  for (const auto& l : lan) got.push_back(l.iface + " " + internal::IPv4Text(l.ip));
  EXPECT_EQ(got, (std::vector<std::string>{"eth0 10.0.0.2", "wlan0 192.168.1.10", "same-subnet 192.168.1.11",
                                           "docker0 172.20.0.5"}));

  auto b = internal::broadcastAddrsFrom(ifaces, 7359);
  std::vector<std::string> dests;
  for (const auto& e : b) dests.push_back(internal::IPv4Text(e.ip) + ":" + std::to_string(e.port));
  EXPECT_EQ(dests, (std::vector<std::string>{"255.255.255.255:7359", "172.20.255.255:7359", "10.0.0.255:7359",
                                             "169.254.255.255:7359", "192.168.1.255:7359", "192.168.7.255:7359"}));
  // When the interfaces cannot be listed, the general broadcast address is still there to send to.
  auto none = internal::broadcastAddrsFrom(vesk::Fail(vesk::Error("no interfaces")), 32414);
  ASSERT_EQ(none.size(), 1u);
  EXPECT_EQ(none[0], (internal::Endpoint{0xFFFFFFFFu, 32414}));
}

// Kind decides first, in an order that is not alphabetical: webdav comes before smb, and "other"
// is last. Within a kind the name counts without letter case, so "alpha" precedes "Beta". The URL
// breaks ties, as between "same" and "Same".
TEST(DiscoverService, Sort) {
  std::vector<Service> list = {S("smb", "smb://a", "", "a"),         S("other", "x://", "", "a"),
                               S("plex", "http://p", "", "Beta"),    S("plex", "http://q", "", "alpha"),
                               S("emby", "http://b", "", "same"),    S("emby", "http://a", "", "Same"),
                               S("jellyfin", "http://j", "", "z"),   S("webdav", "http://w", "", "w")};
  SortServices(list);
  std::vector<std::string> urls;
  for (const auto& s : list) urls.push_back(s.URL);
  EXPECT_EQ(urls, (std::vector<std::string>{"http://a", "http://b", "http://j", "http://q", "http://p", "http://w",
                                            "smb://a", "x://"}));

  // Letter case of names beyond ASCII does not count either: "Дача" (dacha)
  // comes after "архив" (archive), "Ωmega" after "άλφα".
  list = {S("smb", "smb://d", "", "Дача"), S("smb", "smb://a", "", "архив"), S("smb", "smb://o", "", "Ωmega"),
          S("smb", "smb://l", "", "άλφα")};
  // By plain code points Ω (U+03A9) would come before ά (U+03AC), and Д (U+0414) before а
  // (U+0430). Both pairs come out the other way round only if case is folded first.
  SortServices(list);
  urls.clear();
  for (const auto& s : list) urls.push_back(s.URL);
  EXPECT_EQ(urls, (std::vector<std::string>{"smb://l", "smb://o", "smb://a", "smb://d"}));
}

// Each step is a report; |found| is the number of OnFound calls after it.
TEST(DiscoverService, Merging) {
  struct Step {
    Service in;
    // A running total, not a count for this step. It stays the same when a report is dropped or
    // merged quietly.
    int found;
  };
  struct Case {
    const char* what;
    std::vector<Step> steps;
    std::vector<Service> want;  // final list, sorted; only URL, Name, ID, Version compared
  };
  // A merge calls back again when it changes the record's URL, as when a LAN address replaces a
  // loopback one or a report with a version beats one without. Filling in a version or a better
  // name is quiet. In the webdav row the second report carries the first one's ID, but that ID is
  // merely the first one's URL, so the records stay apart.
  const Case kCases[] = {
      {"case and slashes",
       {{S("emby", "http://192.168.1.5:8096/"), 1}, {S("emby", "HTTP://192.168.1.5:8096"), 1}},
       {S("emby", "http://192.168.1.5:8096", "HTTP://192.168.1.5:8096", "192.168.1.5:8096")}},
      {"loopback then LAN",
       {{S("emby", "http://127.0.0.1:8096", "abc", "Den", "4.8"), 1}, {S("emby", "http://192.168.1.5:8096", "abc", "Den"), 2}},
       {S("emby", "http://192.168.1.5:8096", "abc", "Den", "4.8")}},
      {"LAN then loopback",
       {{S("emby", "http://192.168.1.5:8096", "abc", "Den"), 1}, {S("emby", "http://127.0.0.1:8096", "abc", "Den", "4.8"), 1}},
       {S("emby", "http://192.168.1.5:8096", "abc", "Den", "4.8")}},
      {"version wins",
       {{S("jellyfin", "http://10.0.0.1:8096", "id1", "A"), 1}, {S("jellyfin", "http://10.0.0.2:8096", "id1", "B", "10.9"), 2}},
       {S("jellyfin", "http://10.0.0.2:8096", "id1", "B", "10.9")}},
      {"instance name fills a host name",
       {{S("smb", "smb://192.168.1.30", "smb|192.168.1.30", "192.168.1.30"), 1},
        {S("smb", "smb://192.168.1.30", "smb|192.168.1.30", "Office NAS"), 1}},
       {S("smb", "smb://192.168.1.30", "smb|192.168.1.30", "Office NAS")}},
      {"id equal to url matches only by key",
       {{S("webdav", "http://a:5005", "http://a:5005"), 1}, {S("webdav", "http://b:5005", "http://a:5005"), 2}},
       {S("webdav", "http://a:5005", "http://a:5005", "a:5005"), S("webdav", "http://b:5005", "http://a:5005", "b:5005")}},
      {"no kind or url dropped", {{S("", "http://x"), 0}, {S("emby", "  "), 0}}, {}},
      {"kinds do not merge",
       {{S("emby", "http://h:1", "x"), 1}, {S("jellyfin", "http://h:1", "x"), 2}},
       {S("emby", "http://h:1", "x", "h:1"), S("jellyfin", "http://h:1", "x", "h:1")}},
  };
  for (const auto& c : kCases) {
    int found = 0;
    std::vector<Service> seen;
    // A fresh state for each case, so records from one row cannot merge with those of the next.
    internal::ScanState state([&](const Service& s) {
      ++found;
      seen.push_back(s);
    });
    for (size_t i = 0; i < c.steps.size(); ++i) {
      state.Report(c.steps[i].in);
      EXPECT_EQ(found, c.steps[i].found) << c.what << " step " << i;
    }
    auto got = state.Results();
    // Sorted so that the comparison by index does not depend on the order in which Results hands
    // out the records.
    SortServices(got);
    // Stops the test on a wrong size, because the loop below indexes both lists with the same i.
    ASSERT_EQ(got.size(), c.want.size()) << c.what;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].URL, c.want[i].URL) << c.what;
      EXPECT_EQ(got[i].ID, c.want[i].ID) << c.what;
      if (!c.want[i].Name.empty()) {
        EXPECT_EQ(got[i].Name, c.want[i].Name) << c.what;
      }
      EXPECT_EQ(got[i].Version, c.want[i].Version) << c.what;
    }
  }
  // A record with only a kind and a URL.
  internal::ScanState state(nullptr);
  // The state was built with a null callback, so this also shows that a report is stored when
  // nobody listens.
  state.Report(S("plex", "http://10.0.0.7:32400/"));
  auto got = state.Results();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].Host, "10.0.0.7:32400");
  EXPECT_EQ(got[0].Name, "10.0.0.7:32400");
  EXPECT_EQ(got[0].ID, "http://10.0.0.7:32400");
}

// With every probe pointed at nothing, a scan waits out its timeout and finds
// nothing; a cancelled caller gets its answer at once.
TEST(DiscoverScan, TimeoutAndCancel) {
  // Hears the queries and answers none.
  internal::UdpPeer silent([](const std::string&) { return std::vector<std::string>{}; });
  // Empty interface and host lists, loopback destinations and the switched-off options keep real
  // devices on the LAN out of the result. Only the emby queries reach the silent peer, which
  // records them.
  internal::Targets quiet;
  quiet.ifaces = std::vector<internal::lanIface>{};
  quiet.emby_dests = {silent.endpoint()};
  quiet.gdm_group = {IPv4(127, 0, 0, 1), 9};
  quiet.gdm_broadcast = false;
  quiet.mdns_group = {IPv4(127, 0, 0, 1), 9};
  quiet.mdns_listen = false;
  quiet.wsd_group = {IPv4(127, 0, 0, 1), 9};
  quiet.local_hosts = std::vector<std::string>{};
  // Only bounds how long the test waits for a scan. A passing run is far quicker, as the first
  // scan has a timeout of 300 ms.
  constexpr auto kHangGuard = std::chrono::seconds(30);
  int found = 0;
  Options opts{std::chrono::milliseconds(300), [&](const Service&) { ++found; }};
  auto scan = std::async(std::launch::async,
                         [&] { return internal::ScanWith(vesk::Context::Background(), opts, quiet); });
  ASSERT_EQ(scan.wait_for(kHangGuard), std::future_status::ready) << "the scan outlived its timeout";
  EXPECT_TRUE(scan.get().empty());
  // A plain int is enough, because it is read after get() has returned and the scan's thread is
  // done with it.
  EXPECT_EQ(found, 0);

  // A scan whose time has not run out keeps listening after its queries went out.
  auto [caller, stop] = vesk::WithCancel(vesk::Context::Background());
  // The first scan's queries are still in the peer's list, so new ones are told apart by comparing
  // with this count.
  const size_t heard = silent.Queries().size();
  scan = std::async(std::launch::async, [&, caller = caller] {
    return internal::ScanWith(caller, Options{std::chrono::hours(1), nullptr}, quiet);
  });
  // Polls for up to 3000 * 10 ms = 30 s and stops at the first new query, so the checks below
  // start once the scan is really under way.
  for (int i = 0; i < 3000 && silent.Queries().size() == heard; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_GT(silent.Queries().size(), heard) << "the scan sent no query";
  // The timeout is an hour, so a scan that is finished now would have stopped merely because its
  // queries were sent.
  EXPECT_EQ(scan.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout)
      << "the scan ended long before its timeout";
  stop();
  ASSERT_EQ(scan.wait_for(kHangGuard), std::future_status::ready) << "the caller's cancel did not end the scan";
  EXPECT_TRUE(scan.get().empty());

  // Here the context has ended before the scan begins, whereas the cancel above had to wake a scan
  // that was already listening.
  auto [ctx, cancel] = vesk::WithCancel(vesk::Context::Background());
  cancel();
  auto list = internal::ScanWith(ctx, Options{std::chrono::seconds(30), nullptr}, quiet);
  EXPECT_TRUE(list.empty());
}

}  // namespace
}  // namespace orvan::discover
