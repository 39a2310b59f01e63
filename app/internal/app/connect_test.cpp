// The sign-in and add-server flows against servers and shares on loopback: the
// Emby fixture, a real smbd, local folders, the Plex account fixture over HTTPS
// and a scan function that reports from several threads.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/internal/app/app.h"
#include "app/internal/app/testing/app_harness.h"
#include "app/internal/app/testing/emby_fixture.h"
#include "app/internal/backend/factory.h"
#include "framework/base/testing/smbd_launcher.h"
#include "framework/base/testing/temp_dir.h"
#include "framework/internal/platform/headless/headless.h"
#include "framework/main_loop.h"
#include "framework/ui/toast.h"

namespace orvan::app {
namespace {

using namespace std::chrono_literals;
using testing::AppHarness;
using testing::EmbyFixture;
using vesk::testing::FixtureServer;
using vesk::testing::Reply;
using json = nlohmann::json;

std::vector<std::string> toasts(AppHarness& h) {
  std::vector<std::string> out;
  vesk::ui::toaster* t = vesk::ui::toasterOf(*h.context().e);
  if (!t) return out;
  for (const auto& item : t->list.Peek()) out.push_back(item->t.Title + "|" + item->t.Description);
  return out;
}

// A loopback port that refuses: bound but never listening.
struct RefusingPort {
  RefusingPort() {
    fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    port = ntohs(addr.sin_port);
  }
  ~RefusingPort() { close(fd); }
  int fd = -1;
  int port = 0;
};

TEST(Connect, FormValidation) {
  struct Case {
    const char *kind, *address, *user;
    const char *en, *zh;  // empty: the attempt starts
  };
  const Case kCases[] = {
      {"local", "  ", "", "Please choose or enter a local folder path.", "请选择或输入本地文件夹路径。"},
      {"emby", "", "bob", "Please enter a server or share URL.", "请输入服务器或共享地址。"},
      {"smb", " ", "", "Please enter a server or share URL.", "请输入服务器或共享地址。"},
      {"emby", "http://media.invalid:8096", " ", "Please enter a username.", "请输入用户名。"},
      {"emby", "\\\\nas\\films", "", "", ""},
      {"emby", "SMB://nas/films", "", "", ""},
      {"emby", "/srv/films", "", "", ""},
      {"webdav", "https://dav.invalid/", "", "", ""},
  };
  for (const char* lang : {"en", "zh"}) {
    for (const auto& c : kCases) {
      AppHarness h;
      App& a = h.app();
      a.langMode.Set(lang);
      a.loginMode.Set(c.kind);
      a.connectTimeout = 200ms;
      a.Connect(c.address, c.user, "");
      const std::string want = std::string(lang) == "en" ? c.en : c.zh;
      EXPECT_EQ(a.loginErr.Peek(), want) << c.kind << " " << c.address;
      EXPECT_EQ(a.loginBusy.Peek(), want.empty()) << c.kind << " " << c.address;
      if (want.empty()) a.CancelAddServer();
    }
  }
}

TEST(Connect, SignsInSavesAndInstallsTheProfile) {
  EmbyFixture emby("Den");
  emby.Views(json::array({EmbyFixture::Library("m", "Movies", "movies")}));
  AppHarness h;
  App& a = h.app();
  a.langMode.Set("en");
  a.serverMgrOpen.Set(true);
  a.lanSelectedURL.Set("x");
  a.loginPass.Set("pw");
  // Credentials written into the address fill the empty fields.
  std::string typed = emby.url();
  typed.insert(typed.find("//") + 2, "alice:pa%20ss@");
  a.Connect(typed, "", "");
  ASSERT_TRUE(a.loginBusy.Peek());
  ASSERT_TRUE(h.StepUntil([&] { return !a.loginBusy.Peek(); }));
  EXPECT_EQ(a.loginErr.Peek(), "");
  auto auth = emby.server().RequestsTo("/Users/AuthenticateByName");
  ASSERT_EQ(auth.size(), 1u);
  EXPECT_EQ(auth[0].JsonBody().value("Username", ""), "alice");
  EXPECT_EQ(auth[0].JsonBody().value("Pw", ""), "pa ss");
  auto saved = a.store->Snapshot();
  ASSERT_EQ(saved.Servers.size(), 1u);
  const auto& p = saved.Servers[0];
  EXPECT_EQ(p.Name, "Den");
  EXPECT_EQ(p.URL, emby.url());
  EXPECT_EQ(p.Username, "alice");
  EXPECT_EQ(p.UserID, "u1");
  EXPECT_EQ(p.UserImageTag, "avatar1");
  EXPECT_EQ(p.AccessToken, "tok-u1");
  EXPECT_EQ(p.ServerID, "srv-id");
  EXPECT_EQ(saved.ActiveServerID, p.ID);
  EXPECT_TRUE(a.connected.Peek());
  EXPECT_EQ(a.serverName.Peek(), "Den");
  EXPECT_FALSE(a.serverMgrOpen.Peek());
  EXPECT_EQ(a.loginPass.Peek(), "");
  EXPECT_EQ(a.lanSelectedURL.Peek(), "");
  EXPECT_EQ(toasts(h), std::vector<std::string>{"Connected to Den|Signed in as alice"});
}

TEST(Connect, FailuresNameTheAddressWithoutCredentials) {
  RefusingPort refusing;
  auto stalled = FixtureServer::Start();
  stalled->On("*", "/*").Body("late").StallBeforeHeaders(5s);
  struct Case {
    std::string address;
    const char *en, *zh;
  };
  const std::string refused_url = fmt::format("http://127.0.0.1:{}", refusing.port);
  const Case kCases[] = {
      {fmt::format("http://bob:hunter2@127.0.0.1:{}", refusing.port), "Could not reach server at %s",
       "无法连接到服务器 %s"},
      // The limit wins, whatever the error says.
      {stalled->Url(), "Connection timed out for %s", "连接服务器 %s 超时"},
  };
  for (const char* lang : {"en", "zh"}) {
    for (const auto& c : kCases) {
      AppHarness h;
      App& a = h.app();
      a.langMode.Set(lang);
      a.connectTimeout = 300ms;
      a.Connect(c.address, "bob", "");
      ASSERT_TRUE(h.StepUntil([&] { return !a.loginBusy.Peek(); }, 5000)) << c.address;
      const std::string shown = c.address.find("hunter2") != std::string::npos ? refused_url : stalled->Url();
      EXPECT_EQ(a.loginErr.Peek(), fmt::sprintf(std::string(lang) == "en" ? c.en : c.zh, shown)) << c.address;
      EXPECT_EQ(a.loginErr.Peek().find("hunter2"), std::string::npos);
      EXPECT_FALSE(a.connected.Peek());
    }
  }
}

// The SMB driver's refusal carries the category too, below its own wording.
TEST(Connect, RefusedShareIsNamedAsUnreachable) {
  RefusingPort refusing;
  AppHarness h;
  App& a = h.app();
  a.langMode.Set("en");
  a.loginMode.Set("smb");
  a.connectTimeout = 10s;
  a.Connect(fmt::format("smb://guest:pw@127.0.0.1:{}/films", refusing.port), "", "");
  ASSERT_TRUE(h.StepUntil([&] { return !a.loginBusy.Peek(); }, 10000));
  EXPECT_TRUE(a.loginErr.Peek().starts_with("Could not reach server at smb://127.0.0.1:")) << a.loginErr.Peek();
  EXPECT_EQ(a.loginErr.Peek().find("pw"), std::string::npos) << a.loginErr.Peek();
  // The category itself, not only the words.
  auto res = backend::Connect(vesk::Context::Background(), "smb",
                              fmt::format("smb://127.0.0.1:{}/films", refusing.port), "guest", "pw", a.store);
  ASSERT_TRUE(res.error.has_value());
  EXPECT_TRUE(res.error->IsConnectionRefused()) << res.error->Message();
}

TEST(Connect, LocalFolderAndLeavingTheAddServerPage) {
  vesk::testing::TempDir dir("orvan-local");
  AppHarness h;
  App& a = h.app();
  a.langMode.Set("zh");
  a.loginMode.Set("local");
  a.Connect(dir.path(), "", "");
  ASSERT_TRUE(h.StepUntil([&] { return !a.loginBusy.Peek(); }));
  EXPECT_EQ(a.loginErr.Peek(), "");
  ASSERT_TRUE(a.connected.Peek());
  const auto p = a.store->Snapshot().Servers.at(0);
  EXPECT_EQ(toasts(h), std::vector<std::string>{"已添加本地媒体库 " + p.Name + "|" + p.URL});

  // A connection attempt cut short by leaving the page writes nothing.
  auto stalled = FixtureServer::Start();
  stalled->On("*", "/*").Body("late").StallBeforeHeaders(400ms);
  a.loginMode.Set("emby");
  a.addingServer.Set(true);
  a.Connect(stalled->Url(), "bob", "pw");
  ASSERT_TRUE(stalled->WaitForRequests(1, 2s));
  a.CancelAddServer();
  EXPECT_FALSE(a.loginBusy.Peek());
  EXPECT_FALSE(a.addingServer.Peek());
  std::this_thread::sleep_for(600ms);
  h.StepUntil([] { return false; }, 50);
  EXPECT_EQ(a.loginErr.Peek(), "");
  EXPECT_TRUE(a.connected.Peek()) << "the local session stays";
}

TEST(Connect, SmbShareWithCredentialsInTheAddress) {
  vesk::testing::TempDir share("orvan-smb-share");
  auto smbd = vesk::testing::SmbdLauncher::Start({{"Films", share.path(), vesk::testing::SmbdLauncher::kUserOnly}});
  if (!smbd) GTEST_SKIP() << "smbd is not available";
  AppHarness h;
  App& a = h.app();
  a.langMode.Set("en");
  a.loginMode.Set("smb");
  const std::string address =
      fmt::format("smb://{}:{}@127.0.0.1:{}/Films", smbd->User(), smbd->Password(), smbd->port());
  a.Connect(address, "", "");
  ASSERT_TRUE(h.StepUntil([&] { return !a.loginBusy.Peek(); }, 20000));
  EXPECT_EQ(a.loginErr.Peek(), "");
  ASSERT_TRUE(a.connected.Peek());
  const auto p = a.store->Snapshot().Servers.at(0);
  EXPECT_EQ(p.URL.find(smbd->Password()), std::string::npos) << p.URL;
  EXPECT_EQ(p.Username, smbd->User());
  ASSERT_EQ(toasts(h).size(), 1u);
  EXPECT_EQ(toasts(h)[0].find(smbd->Password()), std::string::npos) << toasts(h)[0];
}

// A share the server does not have: the form says so and stays as typed.
TEST(Connect, MissingShareIsNamed) {
  vesk::testing::TempDir share("orvan-smb-share");
  auto smbd = vesk::testing::SmbdLauncher::Start({{"Films", share.path(), vesk::testing::SmbdLauncher::kUserOnly}});
  if (!smbd) GTEST_SKIP() << "smbd is not available";
  struct Case {
    std::string user, password;
  };
  const Case kCases[] = {{"", ""}, {smbd->User(), smbd->Password()}};
  for (const auto& c : kCases) {
    AppHarness h;
    App& a = h.app();
    a.langMode.Set("en");
    a.loginMode.Set("smb");
    const std::string address = fmt::format("smb://127.0.0.1:{}/Films2", smbd->port());
    a.loginURL.Set(address);
    a.loginUser.Set(c.user);
    a.loginPass.Set(c.password);
    a.Connect(address, c.user, c.password);
    ASSERT_TRUE(h.StepUntil([&] { return !a.loginBusy.Peek(); }, 20000)) << c.user;
    EXPECT_TRUE(a.loginErr.Peek().ends_with(std::string("smb open /Films2: ") + std::strerror(ENOENT)))
        << a.loginErr.Peek();
    EXPECT_FALSE(a.connected.Peek());
    EXPECT_EQ(a.loginURL.Peek(), address);
    EXPECT_EQ(a.loginPass.Peek(), c.password);
  }
}

// A sign-in answered after the user picked a saved source meanwhile: the
// answer, whatever it is, must not take the session from the source picked
// later, nor leave an error or a busy button on the sign-in page.
TEST(Connect, AnswerAfterASavedSourceWasPicked) {
  struct Case {
    const char* name;
    int status;  // of the held sign-in answer; 200 signs in
  };
  const Case kCases[] = {{"signed in", 200}, {"refused", 401}};
  for (const auto& c : kCases) {
    EmbyFixture one("One"), late("Late", "u9");
    std::promise<void> open;
    std::shared_future<void> opened = open.get_future().share();
    late.server().On("POST", "/Users/AuthenticateByName").Handle([&late, opened, status = c.status](const auto&) {
      opened.wait_for(10s);
      if (status != 200) return Reply::Text(status, "no");
      return Reply::Json({{"User", late.user()}, {"AccessToken", "tok-u9"}, {"ServerId", "late-id"}});
    });
    AppHarness::Options o;
    o.config_json = fmt::format(R"({{"active_server_id": "", "servers": [{}]}})", one.profileJSON("p1", "One"));
    AppHarness h(o);
    App& a = h.app();
    a.langMode.Set("en");
    a.connectTimeout = 10s;
    a.Connect(late.url(), "bob", "pw");
    ASSERT_TRUE(h.StepUntil([&] { return !late.server().RequestsTo("/Users/AuthenticateByName").empty(); }, 5000))
        << c.name;
    a.SwitchServer(a.store->Snapshot().Servers.at(0));
    ASSERT_EQ(a.serverName.Peek(), "One") << c.name;
    open.set_value();
    ASSERT_TRUE(h.StepUntil([&] { return !a.loginBusy.Peek(); }, 5000)) << c.name;
    h.StepUntil([] { return false; }, 20);
    EXPECT_EQ(a.serverName.Peek(), "One") << c.name;
    EXPECT_EQ(a.client->BaseURL(), one.url()) << c.name;
    EXPECT_EQ(a.store->Snapshot().ActiveServerID, "p1") << c.name;
    EXPECT_EQ(a.store->Snapshot().Servers.size(), 1u) << c.name;
    EXPECT_EQ(a.loginErr.Peek(), "") << c.name;
    EXPECT_EQ(toasts(h), std::vector<std::string>{"Switched Server|One"}) << c.name;
  }
}

discover::Service svc(const char* type, const char* url, const char* name = "n") {
  discover::Service s;
  s.Type = type;
  s.URL = url;
  s.Name = name;
  s.Source = "udp";
  return s;
}

TEST(Discovery, MergesReportsFromManyThreads) {
  AppHarness h;
  App& a = h.app();
  std::atomic<bool> late_done{false};
  vesk::Context seen;
  a.discoverFn = [&](const vesk::Context& ctx, const discover::Options& opts) {
    seen = ctx;
    std::vector<std::thread> probes;
    for (int t = 0; t < 4; ++t) {
      probes.emplace_back([&, t] {
        opts.OnFound(svc("emby", "http://10.0.0.5:8096", "first"));
        opts.OnFound(svc("smb", fmt::format("smb://nas{}", t).c_str()));
      });
    }
    for (auto& p : probes) p.join();
    opts.OnFound(svc("emby", "HTTP://10.0.0.5:8096", "later"));
    std::vector<discover::Service> all{svc("emby", "HTTP://10.0.0.5:8096", "later")};
    for (int t = 0; t < 4; ++t) all.push_back(svc("smb", fmt::format("smb://nas{}", t).c_str()));
    return all;
  };
  a.StartNetworkDiscovery();
  EXPECT_TRUE(a.lanScanning.Peek());
  ASSERT_TRUE(h.StepUntil([&] { return a.lanScannedOnce.Peek(); }));
  EXPECT_FALSE(a.lanScanning.Peek());
  ASSERT_EQ(a.lanServices.Peek().size(), 5u);
  EXPECT_EQ(a.lanServices.Peek()[0].Name, "later");

  // A scan cancelled while it runs writes nothing, also from late reports.
  a.lanServices.Set({});
  a.lanScannedOnce.Set(false);
  std::atomic<bool> release{false};
  a.discoverFn = [&](const vesk::Context& ctx, const discover::Options& opts) {
    seen = ctx;
    while (!release.load()) std::this_thread::sleep_for(1ms);
    opts.OnFound(svc("emby", "http://10.0.0.9:8096"));
    late_done = true;
    return std::vector<discover::Service>{svc("emby", "http://10.0.0.9:8096")};
  };
  a.StartNetworkDiscovery();
  a.CancelNetworkDiscovery();
  EXPECT_FALSE(a.lanScanning.Peek());
  release = true;
  ASSERT_TRUE(h.StepUntil([&] { return late_done.load(); }));
  h.StepUntil([] { return false; }, 20);
  EXPECT_TRUE(a.lanServices.Peek().empty());
  EXPECT_FALSE(a.lanScannedOnce.Peek());
}

TEST(Discovery, SelectingAFoundService) {
  struct Case {
    discover::Service s;
    const char *mode, *url;
  };
  const Case kCases[] = {
      {svc("smb", "smb://NAS"), "smb", "smb://NAS/"},
      {svc("smb", "smb://nas/films"), "smb", "smb://nas/films"},
      {svc("smb", "nas"), "smb", "nas/"},
      {svc("smb", "smb://nas/"), "smb", "smb://nas/"},
      {svc("jellyfin", "http://10.0.0.2:8096"), "emby", "http://10.0.0.2:8096"},
      {svc("webdav", "http://10.0.0.3/dav"), "webdav", "http://10.0.0.3/dav"},
      {svc("gopher", "gopher://x"), "gopher", "gopher://x"},
  };
  for (const auto& c : kCases) {
    AppHarness h;
    App& a = h.app();
    a.loginPass.Set("old");
    a.loginErr.Set("old");
    a.serverMgrOpen.Set(true);
    a.SelectDiscoveredService(c.s);
    EXPECT_EQ(a.loginMode.Peek(), c.mode) << c.s.URL;
    EXPECT_EQ(a.loginURL.Peek(), c.url) << c.s.URL;
    EXPECT_EQ(a.lanSelectedURL.Peek(), c.s.URL);
    EXPECT_EQ(a.loginPass.Peek(), "");
    EXPECT_EQ(a.loginErr.Peek(), "");
    EXPECT_FALSE(a.serverMgrOpen.Peek());
    EXPECT_TRUE(a.addingServer.Peek());
  }
}

std::vector<std::string> openedURLs() {
  std::vector<std::string> out;
  vesk::onMain([&] { out = dynamic_cast<vesk::platform::headless::Backend&>(vesk::backend()).opened; });
  return out;
}

struct PlexAccount {
  PlexAccount() : srv(FixtureServer::Start({.tls = true})) {
    srv->On("POST", "/api/v2/pins").Json({{"id", 77}, {"code", "ABCD"}});
    srv->On("GET", "/api/v2/pins/77").Json({{"authToken", nullptr}});
    srv->On("GET", "/api/v2/user").Json({{"username", "ann"}});
  }
  std::function<std::shared_ptr<plex::OAuthClient>()> factory() {
    return [this] {
      return std::make_shared<plex::OAuthClient>(srv->Url("/"),
                                                  plex::OAuthClient::NewAccountHTTPClient(srv->Url(), srv->CaFile()));
    };
  }
  std::unique_ptr<FixtureServer> srv;
};

TEST(PlexSignIn, OutcomesOfTheBrowserSignIn) {
  PlexAccount acct;
  AppHarness h;
  App& a = h.app();
  a.langMode.Set("en");
  a.plexOAuthFn = acct.factory();
  a.plexPollInterval = 20ms;
  a.plexPollWindow = 200ms;

  // The browser does not open.
  auto& backend = dynamic_cast<vesk::platform::headless::Backend&>(vesk::backend());
  vesk::onMain([&] { backend.shell_error = vesk::Error("no browser here"); });
  a.StartPlexOAuth();
  ASSERT_TRUE(h.StepUntil([&] { return !a.plexOAuthBusy.Peek(); }, 5000));
  vesk::onMain([&] { backend.shell_error.reset(); });
  EXPECT_EQ(a.loginErr.Peek(), "Could not open browser: no browser here");

  // No token in the window; a second start meanwhile does nothing.
  a.StartPlexOAuth();
  a.StartPlexOAuth();
  ASSERT_TRUE(h.StepUntil([&] { return !a.plexOAuthBusy.Peek(); }, 5000));
  EXPECT_EQ(a.loginErr.Peek(), "Plex sign-in timed out. Please try again.");
  EXPECT_EQ(acct.srv->RequestsTo("/api/v2/pins").size(), 2u);
  EXPECT_GE(acct.srv->RequestsTo("/api/v2/pins/77").size(), 2u);
  auto opened = openedURLs();
  ASSERT_FALSE(opened.empty());
  EXPECT_NE(opened.back().find("ABCD"), std::string::npos) << opened.back();

  // A poll the account service holds open ends with the window, not with the
  // client's own time limit for one request.
  acct.srv->On("GET", "/api/v2/pins/77").Json({{"authToken", nullptr}}).StallBeforeHeaders(60s);
  a.StartPlexOAuth();
  ASSERT_TRUE(h.StepUntil([&] { return !a.plexOAuthBusy.Peek(); }, 5000));
  EXPECT_EQ(a.loginErr.Peek(), "Plex sign-in timed out. Please try again.");

  // A token, but no server on the account.
  acct.srv->On("GET", "/api/v2/pins/77").Json({{"authToken", "acct-tok"}});
  acct.srv->On("GET", "/api/v2/resources").Json(json::array());
  a.StartPlexOAuth();
  ASSERT_TRUE(h.StepUntil([&] { return !a.plexOAuthBusy.Peek(); }, 5000));
  EXPECT_EQ(a.loginErr.Peek(), "No Plex Media Servers found on this account.");

  // One server that answers nowhere: listed, and choosing it says so.
  acct.srv->On("GET", "/api/v2/resources")
      .Json(json::array({{{"name", "Den"},
                          {"provides", "server"},
                          {"clientIdentifier", "mid1"},
                          {"accessToken", "st1"},
                          {"connections", json::array({{{"uri", "http://127.0.0.1:1"}, {"local", true}}})}}}));
  a.StartPlexOAuth();
  ASSERT_TRUE(h.StepUntil([&] { return !a.plexDiscovered.Peek().empty(); }, 10000));
  EXPECT_FALSE(a.plexOAuthBusy.Peek());
  ASSERT_EQ(a.plexDiscovered.Peek().size(), 1u);
  EXPECT_EQ(a.plexDiscovered.Peek()[0].BestURL, "");
  a.ConnectDiscoveredPlex(a.plexDiscovered.Peek()[0]);
  EXPECT_EQ(a.loginErr.Peek(), "Selected Plex server has no reachable address.");
  EXPECT_FALSE(a.loginBusy.Peek());

  // One server that answers: connected to without a list.
  auto den = FixtureServer::Start();
  den->On("GET", "/identity").Json({{"MediaContainer", {{"machineIdentifier", "mid1"}}}});
  acct.srv->On("GET", "/api/v2/resources")
      .Json(json::array({{{"name", "Den"},
                          {"provides", "server"},
                          {"clientIdentifier", "mid1"},
                          {"accessToken", "st1"},
                          {"connections", json::array({{{"uri", den->Url()}, {"local", true}}})}}}));
  a.plexDiscovered.Set({});
  a.StartPlexOAuth();
  ASSERT_TRUE(h.StepUntil([&] { return a.loginMode.Peek() == "plex"; }, 10000));
  EXPECT_EQ(a.loginURL.Peek(), den->Url());
  EXPECT_TRUE(a.plexDiscovered.Peek().empty());
  a.CancelAddServer();
}

}  // namespace
}  // namespace orvan::app
