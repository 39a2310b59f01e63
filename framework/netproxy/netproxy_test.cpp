#include "framework/netproxy/netproxy.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>

#include "framework/base/context.h"
#include "framework/base/testing/fixture_server.h"
#include "framework/base/testing/temp_dir.h"
#include "framework/netproxy/rules.h"

// GCC 12 reports a false -Wrestrict on short string building (its bug 105329).
#pragma GCC diagnostic ignored "-Wrestrict"

namespace vesk::netproxy::internal {
namespace {

// The desktop settings of this binary live in a private keyfile, chosen before
// GLib first looks at them; the proxy variables of the caller's shell would
// otherwise win over them.
testing::TempDir& ConfigHome() {
  static testing::TempDir* dir = [] {
    auto* d = new testing::TempDir("vesk-netproxy");
    setenv("XDG_CONFIG_HOME", d->path().c_str(), 1);
    setenv("GSETTINGS_BACKEND", "keyfile", 1);
    for (const char* v : {"HTTP_PROXY", "http_proxy", "HTTPS_PROXY", "https_proxy", "ALL_PROXY", "all_proxy",
                          "NO_PROXY", "no_proxy"})
      unsetenv(v);
    return d;
  }();
  return *dir;
}
[[maybe_unused]] const bool kConfigured = (ConfigHome(), true);

Url U(const char* text) {
  auto u = Url::Parse(text);
  EXPECT_TRUE(u.has_value()) << text;
  return u.value_or(Url{});
}

std::string Show(const ProxyUrl& p) { return p ? *p : "direct"; }

TEST(MatchGlob, Table) {
  struct Case {
    const char* pattern;
    const char* text;
    bool want;
  };
  constexpr Case kCases[] = {
      {"example.org", "example.org", true},
      {"example.org", "www.example.org", false},
      {"*", "", true},
      {"*", "anything.at.all", true},
      {"*.corp", "a.b.corp", true},
      {"*.corp", "corp", false},
      {"a*", "a", true},
      {"*a", "a", true},
      {"a*b", "ab", true},
      {"a*b", "axxb", true},
      {"a*b", "axxbc", false},
      {"a*b*c", "abc", true},
      {"a*b*c", "acb", false},
      {"a*b*c", "abcbc", true},
      {"a*bc*bc", "abcbc", true},
      {"a*bc*bc", "abc", false},
      {"*ab*ab*", "abab", true},
      {"*ab*ab*", "aab", false},
      {"**", "x", true},
      {"a**b", "ab", true},
      {"*x*y*z*", "axbyczd", true},
      {"*x*y*z*", "azbycxd", false},
      {"*.*.*", "a.b", false},
      {"*.*.*", "a.b.c", true},
      {"h*llo*w*rld", "hello world", true},
      {"*aa*aa", "aaa", false},
      {"*aa*aa", "aaaa", true},
      // Many stars against a long text: answers at once rather than after an
      // exponential search.
      {"*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false},
      {"*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", true},
  };
  for (const auto& c : kCases) EXPECT_EQ(MatchGlob(c.pattern, c.text), c.want) << c.pattern << " ~ " << c.text;
}

TEST(IsLoopback, Table) {
  struct Case {
    const char* host;
    bool want;
  };
  constexpr Case kCases[] = {
      {"localhost", true},  {"LocalHost", true}, {"app.localhost", true}, {"127.0.0.2", true},
      {"::1", true},        {"[::1]", true},     {"localhost.org", false}, {"128.0.0.1", false},
      {"example.org", false}, {"", false},
  };
  for (const auto& c : kCases) EXPECT_EQ(IsLoopback(c.host), c.want) << c.host;
}

TEST(ProxyURL, Table) {
  struct Case {
    const char* text;
    const char* want;  // "direct" when none
    bool direct;
  };
  constexpr Case kCases[] = {
      {"http://p:8080", "http://p:8080", false},
      {" HTTP://P:8080/path?q=1 ", "http://P:8080", false},
      {"socks://s:1080", "socks5://s:1080", false},
      {"socks5h://s:1080", "socks5h://s:1080", false},
      {"https://u:pw@p:443", "https://u:pw@p:443", false},
      {"http://[2001:db8::1]:3128", "http://[2001:db8::1]:3128", false},
      {"direct://", "direct", true},
      {"DIRECT", "direct", true},
      {"ftp://p:21", "direct", false},
      {"http://", "direct", false},
      {"http://:8080", "direct", false},
      {"http://p:0", "direct", false},
      {"http://p:70000", "direct", false},
      {"not a url at all", "direct", false},
  };
  for (const auto& c : kCases) {
    ParsedProxy got = ProxyURL(c.text);
    EXPECT_EQ(Show(got.proxy), c.want) << c.text;
    EXPECT_EQ(got.direct, c.direct) << c.text;
  }
}

TEST(WinProxy, PicksTheEntryOfTheScheme) {
  struct Case {
    const char* list;
    const char* scheme;
    const char* want;
  };
  constexpr Case kCases[] = {
      {"http=a:1;https=b:2;socks=c:3", "http", "http://a:1"},
      {"http=a:1;https=b:2;socks=c:3", "https", "http://b:2"},
      {"http=a:1;https=b:2;socks=c:3", "ftp", "socks5://c:3"},
      {"a:1 socks=c:3", "https", "http://a:1"},
      {"socks=c:3 a:1", "https", "http://a:1"},
      {"HTTPS=b:2", "https", "http://b:2"},
      {"direct://", "http", "direct"},
      {"direct", "http", "direct"},
      {"direct:// a:1", "http", "http://a:1"},
      {"http=ftp://x:1;http=b:2", "http", "http://b:2"},
      {"http=direct://;http=b:2", "http", "http://b:2"},
      {"ftp://x:1\tb:2", "http", "http://b:2"},
      {"http=:1;b:2", "http", "http://b:2"},
      {"http=a:99999", "http", "direct"},
      {"gopher=g:70", "http", "direct"},
      {"", "http", "direct"},
      {";;  ;", "http", "direct"},
  };
  for (const auto& c : kCases) EXPECT_EQ(Show(WinProxy(c.list, c.scheme)), c.want) << c.list << " / " << c.scheme;
}

TEST(WinBypassed, Table) {
  struct Case {
    const char* bypass;
    const char* host;
    bool want;
  };
  constexpr Case kCases[] = {
      {"<local>", "intranet", true},
      {"<local>", "intra.net", false},
      {"<local>", "10.1.2.3", false},
      {"<local>", "::1", false},
      {"<other>", "intranet", false},
      {"*.corp;10.0.0.0/8", "a.b.corp", true},
      {"*.corp;10.0.0.0/8", "10.1.2.3", true},
      {"*.corp;10.0.0.0/8", "11.1.2.3", false},
      {"10.0.0.0/8", "::ffff:10.1.2.3", true},
      {"10.0.0.0/8", "a10.corp", false},
      {"10.0.0.0/99", "10.1.2.3", false},
      {"10.0.0.0/", "10.1.2.3", false},
      {"10.0.0.0/-8", "10.1.2.3", false},
      {"10.0.0.0/x", "10.1.2.3", false},
      {"nonsense/8", "10.1.2.3", false},
      {"fd00::/8", "fd12::1", true},
      {"fd00::/8", "10.1.2.3", false},
      {"[fd00::]/8", "fd12::1", true},
      {".corp", "x.corp", true},
      {".corp", "corp", false},
      {"example.org:443", "example.org", true},
      {"http://example.org", "example.org", true},
      {"example.org", "Example.ORG.", true},
      {"EXAMPLE.org", "example.org", true},
      {"example.org", "www.example.org", false},
      {"[2001:db8::1]", "2001:db8::1", true},
      {"[2001:db8::1]:8080", "2001:db8::1", true},
      {"2001:db8::1", "2001:db8::1", true},
      {"*", "anything", true},
      {"*", "", false},
      {"a.org b.org\tc.org\r\nd.org", "c.org", true},
  };
  for (const auto& c : kCases) EXPECT_EQ(WinBypassed(c.bypass, c.host), c.want) << c.bypass << " / " << c.host;
}

TEST(WinStatic, EmptyListOrBypassIsDirect) {
  EXPECT_EQ(Show(WinStatic("", "", U("http://a.org/x"))), "direct");
  EXPECT_EQ(Show(WinStatic("p:1", "a.org", U("http://a.org:8080/x"))), "direct");
  EXPECT_EQ(Show(WinStatic("p:1", "b.org", U("http://a.org:8080/x"))), "http://p:1");
}

// GNOME's hosts to ignore mean what the desktop's own programs take them for:
// a name covers the names under it, a port narrows an entry to URLs that name it.
TEST(GnomeIgnored, Table) {
  struct Case {
    const char* entry;
    const char* url;
    bool want;
  };
  constexpr Case kCases[] = {
      {"corp.example", "http://corp.example/", true},
      {"corp.example", "http://nas.corp.example/", true},
      {"corp.example", "http://a.b.corp.example:8096/", true},
      {"corp.example", "http://notcorp.example/", false},
      {"corp.example", "http://corp.example.org/", false},
      {"*.corp.example", "http://corp.example/", true},
      {"*.corp.example", "http://nas.corp.example/", true},
      {".corp.example", "http://corp.example/", true},
      {".corp.example", "http://nas.corp.example/", true},
      {"Corp.Example", "https://NAS.corp.EXAMPLE/", true},
      {" corp.example ", "http://nas.corp.example/", true},
      {"nas.lan:8096", "http://nas.lan:8096/", true},
      {"nas.lan:8096", "http://nas.lan:8920/", false},
      {"nas.lan:8096", "http://nas.lan/", false},
      {"[fd00::1]:8096", "http://[fd00::1]:8096/", true},
      {"[fd00::1]:8096", "http://[fd00::1]:80/", false},
      {"192.168.1.5", "http://192.168.1.5:32400/", true},
      {"192.168.1.5", "http://192.168.1.50/", false},
      {"192.168.1.5:8080", "http://192.168.1.5:8080/", true},
      {"192.168.1.5:8080", "http://192.168.1.5/", false},
      {"1.5", "http://192.168.1.5/", false},
      {"fd00::1", "http://[fd00:0::1]/", true},
      {"192.168.0.0/16", "http://192.168.7.7/", true},
      {"192.168.0.0/16", "http://192.169.7.7/", false},
      {"fe80::/10", "http://[fe80::2]/", true},
      {"192.168.0.0/16", "http://host.lan/", false},
      {"*", "http://anything/", false},
      {"", "http://corp.example/", false},
      {"*.", "http://corp.example/", false},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(GnomeIgnored({c.entry}, U(c.url)), c.want) << '"' << c.entry << "\" / " << c.url;
  EXPECT_TRUE(GnomeIgnored({"localhost", "corp.example"}, U("http://nas.corp.example/")));
  EXPECT_FALSE(GnomeIgnored({}, U("http://corp.example/")));
}

struct FakeSystem {
  std::map<std::string, ProxyUrl> answers;  // by "scheme://host"
  int calls = 0;
  ProxyUrl operator()(const Url& url) {
    ++calls;
    EXPECT_EQ(url.path, "/");
    auto it = answers.find(url.scheme + "://" + url.host);
    return it == answers.end() ? std::nullopt : it->second;
  }
};

TEST(Cache, KeepsAnswersForFiveSeconds) {
  FakeSystem sys;
  sys.answers["http://a.org"] = "http://p:1";
  Cache::Clock::time_point now{};
  Cache cache([&](const Url& u) { return sys(u); }, [&] { return now; });
  EXPECT_EQ(Show(cache.Get("http", "a.org")), "http://p:1");
  now += std::chrono::milliseconds(4999);
  EXPECT_EQ(Show(cache.Get("http", "a.org")), "http://p:1");
  EXPECT_EQ(sys.calls, 1);
  // Direct answers are cached as well.
  EXPECT_EQ(Show(cache.Get("http", "b.org")), "direct");
  EXPECT_EQ(Show(cache.Get("http", "b.org")), "direct");
  EXPECT_EQ(sys.calls, 2);
  // Scheme and port are part of the key.
  cache.Get("https", "a.org");
  cache.Get("http", "a.org:8080");
  EXPECT_EQ(sys.calls, 4);
  now += std::chrono::milliseconds(1);
  sys.answers["http://a.org"] = "http://q:2";
  EXPECT_EQ(Show(cache.Get("http", "a.org")), "http://q:2");
  EXPECT_EQ(sys.calls, 5);
}

TEST(Cache, FlushesWholeAtTheLimit) {
  FakeSystem sys;
  Cache::Clock::time_point now{};
  Cache cache([&](const Url& u) { return sys(u); }, [&] { return now; });
  for (int i = 0; i < 256; ++i) cache.Get("http", "h" + std::to_string(i));
  EXPECT_EQ(cache.Size(), 256u);
  cache.Get("http", "h256");
  EXPECT_EQ(cache.Size(), 1u);
  cache.Get("http", "h0");
  EXPECT_EQ(sys.calls, 258);
}

struct Env {
  std::map<std::string, std::string> vars;
  int reads = 0;
  std::string operator()(const char* name) {
    ++reads;
    auto it = vars.find(name);
    return it == vars.end() ? std::string() : it->second;
  }
};

TEST(Resolver, VariablesDecideOnEveryCall) {
  FakeSystem sys;
  sys.answers["http://a.org"] = "http://system:1";
  sys.answers["http://localhost:8080"] = "http://system:1";
  Env env;
  Resolver r([&](const Url& u) { return sys(u); }, [] { return Cache::Clock::time_point{}; },
             [&](const char* n) { return env(n); });
  EXPECT_EQ(r.Proxy(U("http://a.org/x")).value(), "http://system:1");
  // ALL_PROXY only selects the branch: nothing names a proxy for http.
  env.vars["ALL_PROXY"] = "socks5://all:9";
  EXPECT_EQ(r.Proxy(U("http://a.org/x")).value(), "");
  EXPECT_EQ(sys.calls, 1);
  // The values themselves were read at that first use.
  env.vars["HTTP_PROXY"] = "http://late:1";
  EXPECT_EQ(r.Proxy(U("http://a.org/x")).value(), "");
  env.vars.clear();
  EXPECT_EQ(r.Proxy(U("http://a.org/x")).value(), "http://system:1");
  // Loopback is never asked about.
  EXPECT_EQ(r.Proxy(U("http://localhost:8080/")).value(), "");
  EXPECT_EQ(r.Proxy(U("http://127.0.0.2/")).value(), "");
  EXPECT_EQ(r.Proxy(U("http://x.localhost/")).value(), "");
  EXPECT_EQ(sys.calls, 1);
}

TEST(Resolver, VariablesNameTheProxy) {
  Env env;
  env.vars["HTTP_PROXY"] = "http://upper:1";
  env.vars["http_proxy"] = "http://lower:1";
  env.vars["https_proxy"] = "secure:2";
  env.vars["no_proxy"] = "skip.org";
  FakeSystem sys;
  Resolver r([&](const Url& u) { return sys(u); }, [] { return Cache::Clock::time_point{}; },
             [&](const char* n) { return env(n); });
  EXPECT_EQ(r.Proxy(U("http://a.org/")).value(), "http://upper:1");
  EXPECT_EQ(r.Proxy(U("https://a.org/")).value(), "http://secure:2");
  EXPECT_EQ(r.Proxy(U("http://skip.org/")).value(), "");
  EXPECT_EQ(r.Proxy(U("http://localhost/")).value(), "");
  EXPECT_EQ(sys.calls, 0);
}

TEST(Resolver, MalformedVariableIsAnError) {
  Env env;
  env.vars["http_proxy"] = "http://";
  Resolver r([](const Url&) { return ProxyUrl(); }, [] { return Cache::Clock::time_point{}; },
             [&](const char* n) { return env(n); });
  auto got = r.Proxy(U("http://a.org/"));
  ASSERT_FALSE(got.has_value());
  EXPECT_NE(got.error().Message().find("invalid proxy address"), std::string::npos) << got.error().Message();
}

// The desktop settings, written as the settings tool would.
class DesktopProxy : public ::testing::Test {
 protected:
  void SetUp() override {
    settings_ = g_settings_new("org.gnome.system.proxy");
    for (const char* child : {"http", "https", "socks"}) {
      GSettings* c = g_settings_get_child(settings_, child);
      g_settings_set_string(c, "host", "");
      g_settings_set_int(c, "port", 0);
      g_object_unref(c);
    }
    const gchar* none[] = {nullptr};
    g_settings_set_strv(settings_, "ignore-hosts", none);
    g_settings_set_string(settings_, "mode", "none");
    g_settings_sync();
  }
  void TearDown() override { g_object_unref(settings_); }
  void SetHost(const char* child, const char* host, int port) {
    GSettings* c = g_settings_get_child(settings_, child);
    g_settings_set_string(c, "host", host);
    g_settings_set_int(c, "port", port);
    g_object_unref(c);
    g_settings_sync();
  }
  GSettings* settings_ = nullptr;
};

TEST_F(DesktopProxy, ModesAndLists) {
  SetHost("http", "hp", 3128);
  SetHost("https", "sp", 3129);
  SetHost("socks", "so", 1080);
  const gchar* ignore[] = {"localhost", "*.corp", "10.0.0.0/8", nullptr};
  g_settings_set_strv(settings_, "ignore-hosts", ignore);
  EXPECT_EQ(Show(System(U("http://a.org/"))), "direct");  // mode none
  g_settings_set_string(settings_, "mode", "manual");
  EXPECT_EQ(Show(System(U("http://a.org/"))), "http://hp:3128");
  EXPECT_EQ(Show(System(U("https://a.org/"))), "http://sp:3129");
  EXPECT_EQ(Show(System(U("ftp://a.org/"))), "socks5://so:1080");
  EXPECT_EQ(Show(System(U("http://x.corp/"))), "direct");
  EXPECT_EQ(Show(System(U("http://10.9.9.9/"))), "direct");
  // No script engine here: detection finds nothing and the manual list holds.
  g_settings_set_string(settings_, "mode", "auto");
  EXPECT_EQ(Show(System(U("http://a.org/"))), "http://hp:3128");
  g_settings_set_string(settings_, "mode", "manual");
  SetHost("http", "", 0);
  SetHost("https", "", 0);
  EXPECT_EQ(Show(System(U("http://a.org/"))), "socks5://so:1080");
  SetHost("socks", "", 0);
  EXPECT_EQ(Show(System(U("http://a.org/"))), "direct");
  SetHost("http", "2001:db8::7", 8080);
  EXPECT_EQ(Show(System(U("http://a.org/"))), "http://[2001:db8::7]:8080");
}

TEST_F(DesktopProxy, IgnoredHostsAsTheDesktopMeansThem) {
  SetHost("http", "hp", 3128);
  const gchar* ignore[] = {"corp.example", "*.lan", "media.home:8096", nullptr};
  g_settings_set_strv(settings_, "ignore-hosts", ignore);
  g_settings_set_string(settings_, "mode", "manual");
  g_settings_sync();
  struct Case {
    const char* url;
    const char* want;
  };
  constexpr Case kCases[] = {
      {"http://nas.corp.example/", "direct"},
      {"http://lan/", "direct"},
      {"http://media.home:8096/", "direct"},
      {"http://media.home/", "http://hp:3128"},
      {"http://films.example/", "http://hp:3128"},
  };
  for (const auto& c : kCases) EXPECT_EQ(Show(System(U(c.url))), c.want) << c.url;
}

// An HTTP client on the shared transport sends a request for a name that does
// not exist through the desktop's proxy, in absolute form, without looking the
// name up.
TEST_F(DesktopProxy, SharedTransportGoesThroughTheProxy) {
  auto server = testing::FixtureServer::Start();
  server->On("GET", "/x").Body("through the proxy");
  Url at = U(server->Url("/").c_str());
  SetHost("http", "127.0.0.1", std::stoi(at.Port()));
  g_settings_set_string(settings_, "mode", "manual");
  g_settings_sync();
  auto resp = TransportClient().Get(Context::Background(), "http://media.test/x");
  ASSERT_TRUE(resp.has_value()) << resp.error().Message();
  EXPECT_EQ(resp->body, "through the proxy");
  EXPECT_EQ(server->LastRequest().target, "http://media.test/x");
  // A loopback destination is reached directly, proxy or not.
  auto direct = TransportClient().Get(Context::Background(), server->Url("/x"));
  ASSERT_TRUE(direct.has_value()) << direct.error().Message();
  EXPECT_EQ(server->LastRequest().target, "/x");
}

}  // namespace
}  // namespace vesk::netproxy::internal
