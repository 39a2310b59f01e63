#include "framework/update_http.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gio/gio.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "framework/base/log.h"
#include "framework/base/testing/fixture_server.h"
#include "framework/base/testing/temp_dir.h"
#include "framework/internal/update/feed.h"
#include "framework/internal/update/test_writer.h"
#include "framework/update_swap.h"
#include "framework/updater.h"

namespace vesk {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using testing::FixtureServer;
using testing::RecordedRequest;
using testing::Reply;
using ::testing::HasSubstr;
using ::testing::Not;

TEST(UpdaterIsLoopback, Table) {
  struct Case {
    const char* host;
    bool want;
  };
  constexpr Case kCases[] = {
      {"localhost", true},  {"127.0.0.1", true},   {"127.0.0.2", true},    {"127.255.255.254", true},
      {"::1", true},        {"LOCALHOST", false},  {"Localhost", false},   {"localhost.", false},
      {"128.0.0.1", false}, {"example.com", false}, {"::2", false},        {"", false},
      {"10.0.0.1", false},  {"localhost.example.com", false},
  };
  for (const auto& c : kCases) EXPECT_EQ(isLoopback(c.host), c.want) << c.host;
}

TEST(UpdaterRetryAfter, Table) {
  struct Case {
    const char* value;
    std::chrono::steady_clock::duration want;
  };
  const Case kCases[] = {
      {"10", seconds(10)},
      {"120", seconds(30)},
      {"30", seconds(30)},
      {"1", seconds(1)},
      {" 5 ", seconds(5)},
      {"\t7", seconds(7)},
      {"0", seconds(0)},
      {"-1", seconds(0)},
      {"", seconds(0)},
      {"1.5", seconds(0)},
      {"5s", seconds(0)},
      {"Wed, 21 Oct 2015 07:28:00 GMT", seconds(0)},
      {"99999999999999999999", seconds(30)},
      {"0000000000000000000000002", seconds(2)},
  };
  for (const auto& c : kCases) EXPECT_EQ(retryAfter(c.value), c.want) << '"' << c.value << '"';
}

TEST(UpdaterDurationText, Table) {
  struct Case {
    std::chrono::steady_clock::duration d;
    const char* want;
  };
  const Case kCases[] = {
      {seconds(30), "30s"},         {milliseconds(1500), "1.5s"},  {milliseconds(200), "200ms"},
      {seconds(60), "1m0s"},        {seconds(3723), "1h2m3s"},     {std::chrono::microseconds(5), "5µs"},
      {std::chrono::nanoseconds(0), "0s"},
  };
  for (const auto& c : kCases) EXPECT_EQ(internal::FormatDuration(c.d), c.want);
}

TEST(UpdaterCheckRedirect, Table) {
  struct Case {
    const char* next;
    size_t via;
    const char* want_error;  // nullptr: followed
  };
  constexpr Case kCases[] = {
      {"https://example.com/a", 1, nullptr},
      {"https://example.com/a", 9, nullptr},
      {"https://example.com/a", 10, "refusing the redirect: stopped after 10"},
      {"http://127.0.0.1:8/a", 1, nullptr},
      {"http://localhost/a", 1, nullptr},
      {"http://example.com/a", 1, "refusing the redirect to http://example.com/a: updates need HTTPS"},
      {"ftp://example.com/a", 1, "refusing the redirect to ftp://example.com/a: updates need HTTPS"},
      {"http://u:secret@example.com/a", 1, "refusing the redirect to http://u:xxxxx@example.com/a: updates need HTTPS"},
  };
  for (const auto& c : kCases) {
    HttpRequest next;
    next.url = c.next;
    std::vector<HttpRequest> via(c.via);
    auto got = checkRedirect(next, via);
    if (c.want_error == nullptr) {
      EXPECT_TRUE(got.has_value()) << c.next << ": " << got.error().Message();
    } else {
      ASSERT_FALSE(got.has_value()) << c.next;
      EXPECT_EQ(got.error().Message(), c.want_error);
    }
  }
}

// Short durations so that retries, time-outs and stalls play out in a test's time.
class UpdaterHttpGet : public ::testing::Test {
 protected:
  static UpdaterHttpTimes ShortTimes() {
    UpdaterHttpTimes t;
    // Long enough for a TLS handshake on a loaded machine, short enough to
    // play three attempts out.
    t.response_timeout = seconds(2);
    t.retry_pauses = {milliseconds(20), milliseconds(60)};
    t.retry_after_cap = seconds(2);
    t.stall_limit = seconds(1);
    return t;
  }
  void SetUp() override {
    internal::SetUpdaterHttpTimesForTesting(ShortTimes());
    tls_ = FixtureServer::Start({.tls = true});
    internal::SetUpdaterTestCaForTesting(tls_->CaFile());
  }
  void TearDown() override {
    internal::SetUpdaterHttpTimesForTesting(UpdaterHttpTimes{});
    internal::SetUpdaterTestCaForTesting("");
  }
  static Result<std::string> ReadAll(update::Body& body) {
    std::string out;
    char buf[4096];
    for (;;) {
      ASSIGN_OR_RETURN(size_t n, body.Read(buf, sizeof buf));
      if (n == 0) return out;
      out.append(buf, n);
    }
  }
  static Result<std::string> Fetch(const std::string& url) {
    ASSIGN_OR_RETURN(auto body, httpGet(Context::Background(), url));
    auto text = ReadAll(*body);
    RETURN_IF_ERROR(body->Close());
    return text;
  }

  std::unique_ptr<FixtureServer> tls_;
};

TEST_F(UpdaterHttpGet, FetchesOverHttpsWithItsUserAgent) {
  tls_->On("GET", "/manifest.json").Body("{}");
  auto got = Fetch(tls_->Url("/manifest.json"));
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(*got, "{}");
  EXPECT_EQ(tls_->LastRequest().Header("User-Agent"), "vesk-updater");
}

TEST_F(UpdaterHttpGet, PlainHttpOnlyToLoopback) {
  auto plain = FixtureServer::Start();
  plain->On("GET", "/m").Body("ok");
  const std::string port = std::to_string(plain->port());
  for (const std::string& url : std::vector<std::string>{plain->Url("/m"), plain->LocalhostUrl("/m")}) {
    auto got = Fetch(url);
    ASSERT_TRUE(got) << url << ": " << got.error().Message();
    EXPECT_EQ(*got, "ok");
  }
  // Nothing listens there, but they are loopback: the request is tried.
  for (const std::string& url : std::vector<std::string>{"http://127.0.0.2:" + port + "/m", "http://[::1]:" + port + "/m"}) {
    auto got = Fetch(url);
    if (!got) {
      EXPECT_THAT(got.error().Message(), Not(HasSubstr("updates need HTTPS"))) << url;
    }
  }
  const size_t before = plain->RequestCount();
  const std::vector<std::string> refused = {"http://LOCALHOST:" + port + "/m", "http://example.com/m",
                                           "ftp://127.0.0.1:" + port + "/m", "file:///etc/passwd",
                                           "http://127.0.0.1.example.com/m"};
  for (const std::string& url : refused) {
    auto got = httpGet(Context::Background(), url);
    ASSERT_FALSE(got) << url;
    EXPECT_EQ(got.error().Message(), "refusing to download " + url + ": updates need HTTPS");
  }
  // A secret in the address stays out of the message.
  auto secret = httpGet(Context::Background(), "http://example.com/m?api_key=s3cret");
  ASSERT_FALSE(secret);
  EXPECT_THAT(secret.error().Message(), Not(HasSubstr("s3cret")));
  EXPECT_EQ(plain->RequestCount(), before);
}

TEST_F(UpdaterHttpGet, StatusesAndRetries) {
  struct Case {
    std::vector<int> statuses;
    size_t want_requests;
    const char* want_error;  // nullptr: the body is fetched
  };
  const Case kCases[] = {
      {{503, 503, 200}, 3, nullptr},
      {{500, 200}, 2, nullptr},
      {{429, 502, 504}, 3, "504 Gateway Timeout"},
      {{503, 503, 503}, 3, "503 Service Unavailable"},
      {{404}, 1, "404 Not Found"},
      {{206}, 1, "206 Partial Content"},
      {{301}, 1, "301 Moved Permanently"},  // a redirect without a Location is a response
      {{501}, 1, "501 Not Implemented"},
  };
  int n = 0;
  for (const auto& c : kCases) {
    const std::string path = "/s" + std::to_string(n++);
    std::vector<Reply> replies;
    for (int s : c.statuses) replies.push_back(Reply::Text(s, s == 200 ? "body" : "busy"));
    tls_->On("GET", path).Sequence(replies);
    const std::string url = tls_->Url(path);
    auto got = Fetch(url);
    EXPECT_EQ(tls_->RequestsTo(path).size(), c.want_requests) << path;
    if (c.want_error == nullptr) {
      ASSERT_TRUE(got) << path << ": " << got.error().Message();
      EXPECT_EQ(*got, "body");
    } else {
      ASSERT_FALSE(got) << path;
      EXPECT_EQ(got.error().Message(), "GET " + url + ": " + c.want_error);
    }
  }
}

// The pause before a retry is the larger of the attempt's own and Retry-After:
// asked to wait an hour, the fetch makes no second request while the test
// looks, and is still pausing when it is cancelled.
TEST_F(UpdaterHttpGet, RetryAfterLengthensThePause) {
  UpdaterHttpTimes t = ShortTimes();
  t.retry_after_cap = std::chrono::hours(2);
  internal::SetUpdaterHttpTimesForTesting(t);
  Reply busy = Reply::Text(429, "slow down");
  busy.headers.Set("Retry-After", "3600");
  tls_->On("GET", "/busy").Sequence({busy, Reply::Text(200, "ok")});
  auto [ctx, cancel] = WithCancel(Context::Background());
  auto fetching = std::async(std::launch::async, [&, ctx = ctx] { return httpGet(ctx, tls_->Url("/busy")); });
  ASSERT_TRUE(tls_->WaitForRequests(1, seconds(30)));
  // Many times the attempt's own pause.
  EXPECT_FALSE(tls_->WaitForRequests(2, milliseconds(500))) << "the retry did not wait for Retry-After";
  cancel();
  ASSERT_EQ(fetching.wait_for(seconds(30)), std::future_status::ready) << "the cancel did not end the pause";
  auto got = fetching.get();
  ASSERT_FALSE(got);
  EXPECT_TRUE(got.error().IsCancelled()) << got.error().Message();
  EXPECT_EQ(tls_->RequestsTo("/busy").size(), 1u);
}

TEST_F(UpdaterHttpGet, NoResponseWithinTheLimitIsRetried) {
  tls_->On("GET", "/silent").Body("late").StallBeforeHeaders(seconds(10));
  const std::string url = tls_->Url("/silent");
  auto got = httpGet(Context::Background(), url);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Message(), "GET " + url + ": no response within 2s");
  EXPECT_TRUE(tls_->WaitForRequests(3, milliseconds(5000)));
  EXPECT_EQ(tls_->RequestsTo("/silent").size(), 3u);
}

TEST_F(UpdaterHttpGet, Redirects) {
  auto plain = FixtureServer::Start();
  plain->On("GET", "/file").Body("plain");
  tls_->On("GET", "/file").Body("secure");
  struct Case {
    std::string location_or_chain;
    int hops;  // > 0: a chain of this many redirects to "/file"
    const char* want_body;
    const char* want_error;
  };
  const Case kCases[] = {
      {plain->Url("/file"), 0, "plain", nullptr},
      {"http://example.com/file", 0, nullptr, "refusing the redirect to http://example.com/file: updates need HTTPS"},
      {"/chain9", 9, "secure", nullptr},
      {"/chain10", 10, nullptr, "refusing the redirect: stopped after 10"},
  };
  int n = 0;
  for (const auto& c : kCases) {
    std::string path = "/r" + std::to_string(n++);
    if (c.hops > 0) {
      tls_->RedirectChain(c.location_or_chain, c.hops, "/file");
      path = c.location_or_chain + "/0";
    } else {
      tls_->On("GET", path).Redirect(302, c.location_or_chain);
    }
    tls_->ClearRequests();
    auto got = Fetch(tls_->Url(path));
    if (c.want_body != nullptr) {
      ASSERT_TRUE(got) << path << ": " << got.error().Message();
      EXPECT_EQ(*got, c.want_body);
    } else {
      ASSERT_FALSE(got) << path;
      EXPECT_THAT(got.error().Message(), HasSubstr(c.want_error));
      // Refused once, not retried.
      EXPECT_EQ(tls_->RequestsTo(path).size(), 1u) << path;
    }
  }
}

TEST_F(UpdaterHttpGet, BodyWatch) {
  const std::string data(20000, 'x');
  struct Case {
    const char* name;
    size_t stall_after;       // 0: none
    size_t close_after;       // 0: none
    int64_t bytes_per_second;  // 0: unthrottled
    const char* want_error;   // nullptr: the whole body arrives; "": some other failure
  };
  const Case kCases[] = {
      {"stops", 10000, 0, 0, "the download stalled: the connection sent nothing"},
      // A byte every 100 ms is slow but never a stall of a second.
      {"trickles", 0, 0, 10, nullptr},
      {"ends early", 0, 10000, 0, ""},
  };
  for (const auto& c : kCases) {
    const std::string path = std::string("/") + c.name;
    auto& route = tls_->On("GET", path);
    const std::string body = c.bytes_per_second > 0 ? data.substr(0, 12) : data;
    route.Body(body);
    if (c.stall_after) route.StallAfter(c.stall_after, seconds(20));
    if (c.close_after) route.CloseAfter(c.close_after);
    if (c.bytes_per_second) route.Throttle(c.bytes_per_second);
    auto got = Fetch(tls_->Url(path));
    if (c.want_error == nullptr) {
      ASSERT_TRUE(got) << c.name << ": " << got.error().Message();
      EXPECT_EQ(*got, body);
    } else {
      ASSERT_FALSE(got) << c.name;
      if (*c.want_error != '\0') {
        EXPECT_EQ(got.error().Message(), c.want_error) << c.name;
      } else {
        EXPECT_THAT(got.error().Message(), Not(HasSubstr("stalled"))) << c.name;
      }
    }
  }
}

TEST_F(UpdaterHttpGet, CancelDuringAPauseReturnsAtOnce) {
  UpdaterHttpTimes t = ShortTimes();
  // Far beyond the hang guard: only the cancel can end the pause in time.
  t.retry_pauses = {std::chrono::hours(1), std::chrono::hours(1)};
  internal::SetUpdaterHttpTimesForTesting(t);
  tls_->On("GET", "/busy").Status(503).Body("busy");
  auto [ctx, cancel] = WithCancel(Context::Background());
  auto fetching = std::async(std::launch::async, [&, ctx = ctx] { return httpGet(ctx, tls_->Url("/busy")); });
  ASSERT_TRUE(tls_->WaitForRequests(1, seconds(30)));
  cancel();
  ASSERT_EQ(fetching.wait_for(seconds(30)), std::future_status::ready) << "the cancel did not end the pause";
  auto got = fetching.get();
  ASSERT_FALSE(got);
  EXPECT_TRUE(got.error().IsCancelled()) << got.error().Message();
  EXPECT_EQ(tls_->RequestsTo("/busy").size(), 1u);
}

TEST_F(UpdaterHttpGet, CloseWhileReadingEndsTheWatch) {
  tls_->On("GET", "/big").Body(std::string(100000, 'y')).StallAfter(100, seconds(20));
  auto body = httpGet(Context::Background(), tls_->Url("/big"));
  ASSERT_TRUE(body) << body.error().Message();
  char buf[10];
  ASSERT_TRUE((*body)->Read(buf, sizeof buf));
  EXPECT_TRUE((*body)->Close());
  // A read after Close fails rather than blocking on the stalled server.
  EXPECT_FALSE((*body)->Read(buf, sizeof buf));
}

// The release feed resolved and the manifest fetched over the updater's GET,
// with the release host's API played by the TLS fixture server.
TEST_F(UpdaterHttpGet, ReleaseFeedOverTheUpdatersGet) {
  tls_->On("GET", "/repos/o/r/releases")
      .Json(nlohmann::json::array({{{"tag_name", "v2.0.0-beta.1"}, {"prerelease", true}, {"draft", false}},
                                   {{"tag_name", "v1.9.0"}, {"prerelease", false}, {"draft", false}}}));
  tls_->On("GET", "/o/r/releases/download/v1.9.0/m.json").Body("{\"version\":\"1.9.0\"}");
  update::SetFeedOrigins({tls_->Url(), tls_->Url()});
  auto resolved = update::ResolveFeed(Context::Background(), tls_->Url("/o/r/releases/download/v{version}/m.json"),
                                      httpGet);
  update::SetFeedOrigins({});
  ASSERT_TRUE(resolved) << resolved.error().Message();
  EXPECT_EQ(*resolved, tls_->Url("/o/r/releases/download/v1.9.0/m.json"));
  EXPECT_EQ(tls_->RequestsTo("/repos/o/r/releases").at(0).Header("User-Agent"), "vesk-updater");
  auto manifest = Fetch(*resolved);
  ASSERT_TRUE(manifest) << manifest.error().Message();
  EXPECT_EQ(*manifest, "{\"version\":\"1.9.0\"}");
}

// The whole path over TLS as a release is served: the manifest read through the
// feed source, the offer checked, then the delta installed, or the archive after
// a delta the server cannot give.
// With no proxy variable set, the updater goes through the proxy of the
// desktop's settings, as the application's other requests do.
TEST_F(UpdaterHttpGet, GoesThroughTheDesktopProxy) {
  for (const char* v : {"HTTP_PROXY", "http_proxy", "HTTPS_PROXY", "https_proxy", "ALL_PROXY", "all_proxy",
                        "NO_PROXY", "no_proxy"})
    unsetenv(v);
  // Settings of this process alone, chosen before GLib first looks at them.
  setenv("GSETTINGS_BACKEND", "memory", 1);
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  GSettingsSchema* schema =
      source != nullptr ? g_settings_schema_source_lookup(source, "org.gnome.system.proxy", TRUE) : nullptr;
  if (schema == nullptr) GTEST_SKIP() << "the desktop proxy settings are not installed";
  g_settings_schema_unref(schema);

  auto proxy = FixtureServer::Start();
  GSettings* settings = g_settings_new("org.gnome.system.proxy");
  GSettings* https = g_settings_get_child(settings, "https");
  g_settings_set_string(https, "host", "127.0.0.1");
  g_settings_set_int(https, "port", proxy->port());
  const gchar* none[] = {nullptr};
  g_settings_set_strv(settings, "ignore-hosts", none);
  g_settings_set_string(settings, "mode", "manual");
  // An address that keeps a request on this machine should the proxy be passed
  // by; the proxy refuses the tunnel, so the fetch fails either way.
  auto got = httpGet(Context::Background(), "https://0.0.0.0/manifest.json");
  g_settings_set_string(settings, "mode", "none");
  g_object_unref(https);
  g_object_unref(settings);
  EXPECT_FALSE(got);
  ASSERT_GE(proxy->RequestCount(), 1u);
  EXPECT_EQ(proxy->LastRequest().method, "CONNECT");
  EXPECT_EQ(proxy->LastRequest().target, "0.0.0.0:443");
}

TEST_F(UpdaterHttpGet, CheckAndInstallOverHttps) {
  struct Case {
    std::string name;
    bool deltaServed;
    std::string wantProgram;
  };
  const std::vector<Case> cases = {
      {"delta from the running version", true, "delta program"},
      {"missing delta falls back to the archive", false, "new program"},
  };
  for (const Case& c : cases) {
    vesk::testing::TempDir tmp{"vesk-tls-install"};
    const std::string install = tmp.path() + "/app";
    std::filesystem::create_directories(install);
    std::ofstream(install + "/orvan") << "old program";
    std::ofstream(install + "/data.txt") << "old data";
    updateSettings settings;
    settings.identifier = "org.example.orvan";
    setUpdateSettingsForTest(settings);
    std::vector<std::string> logs;
    log::SetSinkForTesting([&logs](std::string_view line) { logs.emplace_back(line); });

    update::testing::RunKeys keys;
    const std::string archive = update::testing::PackFiles({{"orvan", "new program"}, {"data.txt", "new data"}});
    const std::string delta = update::testing::PackDelta(
        "1.0.0", "2.0.0", {{"orvan", "delta program", ""}, {"data.txt", "old data", "data.txt"}});
    auto server = FixtureServer::Start({.tls = true});
    internal::SetUpdaterTestCaForTesting(server->CaFile());
    auto& archiveRoute = server->On("GET", "/orvan-2.0.0.tar.gz").ServeBytes(archive);
    if (c.deltaServed) server->On("GET", "/orvan-1.0.0-2.0.0.delta").ServeBytes(delta);
    const nlohmann::json manifest = {
        {"version", "2.0.0"},
        {"notes", "faster"},
        {"url", server->Url("/orvan-2.0.0.tar.gz")},
        {"size", archive.size()},
        {"signature2", keys.SignFile(archive, {"org.example.orvan", "archive", "windows-amd64", "2.0.0", ""})},
        {"deltas",
         nlohmann::json::array({{{"from", "1.0.0"},
                                 {"url", server->Url("/orvan-1.0.0-2.0.0.delta")},
                                 {"size", delta.size()},
                                 {"signature2", keys.SignFile(delta, {"org.example.orvan", "delta", "windows-amd64",
                                                                      "2.0.0", "1.0.0"})}}})}};
    server->On("GET", "/update.json").Json(manifest);

    auto source = std::make_shared<feedSource>(server->Url("/update.json"));
    auto offer = checkUpdate(Context::Background(), source, keys.PubText(), "1.0.0", false);
    ASSERT_TRUE(offer) << c.name << ": " << offer.error().Message();
    ASSERT_TRUE(offer->has_value()) << c.name;
    EXPECT_EQ((*offer)->Version, "2.0.0") << c.name;
    EXPECT_EQ((*offer)->Notes, "faster") << c.name;
    std::shared_ptr<UpdateSource> src = source;
    Status s = installUpdate(
        Context::Background(), [src](const Context& ctx, const std::string& url) { return src->Open(ctx, url); },
        keys.PubText(), "1.0.0", install, (*offer)->manifest, {});
    ASSERT_TRUE(s) << c.name << ": " << s.error().Message();
    std::ifstream in(install + "/orvan");
    std::string program((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(program, c.wantProgram) << c.name;
    EXPECT_EQ(archiveRoute.Hits(), c.deltaServed ? 0 : 1) << c.name;
    bool fellBack = false;
    for (const std::string& l : logs) fellBack = fellBack || l.find("delta update failed") != std::string::npos;
    EXPECT_EQ(fellBack, !c.deltaServed) << c.name;
    for (const RecordedRequest& r : server->Requests()) EXPECT_EQ(r.Header("User-Agent"), "vesk-updater") << r.path;
    EXPECT_EQ(tmp.List(), std::vector<std::string>{"app"}) << c.name << ": no work folder is left";
    log::SetSinkForTesting(nullptr);
    setUpdateSettingsForTest({});
  }
}

TEST(UpdaterProgressReader, ReportsFirstLastAndAtTheTotal) {
  // Chunks handed out by the wrapped stream; -1 is a failed read.
  struct Case {
    const char* name;
    std::vector<int> chunks;
    int64_t total;
    std::vector<std::pair<int64_t, int64_t>> want;
  };
  const Case kCases[] = {
      {"to the end", {10, 10, 10, 0}, 30, {{10, 30}, {30, 30}, {30, 30}}},
      {"fails", {5, 5, -1}, 30, {{5, 30}, {10, 30}}},
      {"unknown total", {4, 4, 0}, 0, {{4, 0}, {8, 0}, {8, 0}}},
      {"first read ends", {0}, 30, {{0, 30}}},
  };
  UpdaterHttpTimes t;
  t.progress_interval = std::chrono::hours(1);
  internal::SetUpdaterHttpTimesForTesting(t);
  for (const auto& c : kCases) {
    size_t next = 0;
    std::vector<std::pair<int64_t, int64_t>> got;
    progressReader reader(
        [&](char*, size_t) -> Result<size_t> {
          int v = c.chunks[next++];
          if (v < 0) return Failf("read failed");
          return static_cast<size_t>(v);
        },
        c.total, [&](int64_t done, int64_t total) { got.emplace_back(done, total); });
    char buf[64];
    while (next < c.chunks.size()) (void)reader.Read(buf, sizeof buf);
    EXPECT_EQ(got, c.want) << c.name;
  }
  internal::SetUpdaterHttpTimesForTesting(UpdaterHttpTimes{});
}

}  // namespace
}  // namespace vesk
