/*
 * Drives the sign-in page in a test window and checks both what it shows and the App state behind
 * it. The tests mostly seed the App's observable fields, let the window settle, then look nodes up
 * by text or label and read the fields back without subscribing. Network discovery goes through a
 * replaceable function, so a test can count scans and choose their result. Mounting the page
 * starts a scan of its own, so tests that fill the service list by hand first wait for that scan
 * to end.
 */
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/internal/app/app.h"
#include "app/internal/app/testing/app_harness.h"
#include "framework/internal/platform/surface_event.h"

namespace orvan::app {
namespace {

using testing::PageWindow;
namespace key = vesk::platform::key;

void MountLogin(PageWindow& w) {
  w.Mount([](App& a) { a.loginView(); });
}

// Makes a lookup a uniqueness check: no match and two matches both give 0, which the tests treat
// as no node.
vesk::ui::nodeID Only(PageWindow&, const std::vector<vesk::ui::nodeID>& ids) {
  return ids.size() == 1 ? ids.front() : 0;
}

void ClickTab(PageWindow& w, const std::string& label) {
  // The segment's text; the control's own label is "Protocol".
  auto ids = w.WithText(label);
  // The assertion returns from this helper only, so the calling test carries on with the failure
  // recorded. It also requires the helper to return void.
  ASSERT_FALSE(ids.empty()) << label;
  w.ClickNode(ids.front());
  w.Settle();
}

TEST(LoginView, FirstStart) {
  PageWindow w;
  int scans = 0;
  // Set before mounting, because the first build starts the scan.
  w.app().discoverFn = [&scans](const vesk::Context&, const discover::Options&) {
    ++scans;
    return std::vector<discover::Service>{};
  };
  MountLogin(w);
  EXPECT_EQ(w.CountText("Orvan"), 1);
  EXPECT_EQ(w.CountText("Saved Sources"), 0);
  EXPECT_EQ(w.CountText("Sign In"), 1);
  EXPECT_EQ(w.CountText("Open Local Video…"), 1);
  EXPECT_EQ(w.CountText("Back"), 0);
  EXPECT_EQ(w.app().loginURL.Peek(), std::string(kDefaultEmbyLoginURL));
  ASSERT_TRUE(w.SettleUntil([&] { return w.app().lanScannedOnce.Peek(); }));
  EXPECT_EQ(scans, 1);
  EXPECT_EQ(w.CountText("· None found"), 1);
  EXPECT_EQ(w.CountText("Rescan"), 1);
  // A later build does not rescan by itself.
  MountLogin(w);
  // Gives a wrong second scan the chance to run before the count is read again.
  w.Settle();
  EXPECT_EQ(scans, 1);
}

TEST(LoginView, TabSwitchAdjustsTheForm) {
  const std::string emby(kDefaultEmbyLoginURL), plex(kDefaultPlexLoginURL);
  struct Case {
    std::string from, url, user;
    int to;
    std::string want_url, want_user, want_kind;
  } cases[] = {
      {"emby", emby, "ann", 3, "smb://", "ann", "smb"},
      {"emby", emby, "", 1, plex, "", "plex"},
      {"emby", emby, "", 2, "https://", "", "webdav"},
      {"webdav", "https://", "", 3, "smb://", "", "smb"},
      {"smb", "smb://", "", 1, "smb://", "", "plex"},
      {"smb", "smb://", "", 2, "smb://", "", "webdav"},
      {"plex", plex, "", 2, "https://", "", "webdav"},
      {"plex", plex, "", 3, "smb://", "", "smb"},
      {"emby", "", "", 1, plex, "", "plex"},
      {"emby", " ", "", 1, " ", "", "plex"},  // spaces are typed text
      {"emby", "http://nas:8096", "local", 4, "", "", "local"},
      {"emby", "/srv/films", "local", 4, "/srv/films", "", "local"},
      {"emby", "http://nas:8096", "locals", 4, "", "locals", "local"},
      {"plex", "http://nas:8096", "bob", 0, "http://nas:8096", "bob", "emby"},
      {"local", "/srv", "", 0, "/srv", "", "emby"},
      {"emby", emby, "", 9, emby, "", "emby"},  // out of range: Emby
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{} {} → {}", c.from, c.url, c.to));
    // A new window for each row, so nothing carries over. The page is not mounted: the switch is
    // tested on state alone.
    PageWindow w;
    App& a = w.app();
    a.loginMode.Set(c.from);
    a.loginURL.Set(c.url);
    a.loginUser.Set(c.user);
    // This and the next three fields start non-empty so that clearing them can be seen. They are
    // cleared even in the row for tab 9, where the kind stays Emby.
    a.loginPass.Set("secret");
    a.loginErr.Set("old error");
    a.lanSelectedURL.Set("http://x");
    a.switchLoginTab(c.to);
    EXPECT_EQ(a.loginMode.Peek(), c.want_kind);
    EXPECT_EQ(a.loginURL.Peek(), c.want_url);
    EXPECT_EQ(a.loginUser.Peek(), c.want_user);
    EXPECT_EQ(a.loginPass.Peek(), "");
    EXPECT_EQ(a.loginErr.Peek(), "");
    EXPECT_EQ(a.lanSelectedURL.Peek(), "");
  }
}

TEST(LoginView, LabelsAndButtonsPerKind) {
  // Order matters: the form opens on Emby, so with that row last each click really changes the
  // tab, and the busy check after the loop starts from Emby.
  struct Case {
    std::string tab, address, user, pass, primary;
    bool lan;
  } cases[] = {
      {"Plex", "Server URL", "Display Name (optional)", "X-Plex-Token (optional on LAN)", "Sign In", true},
      {"WebDAV", "WebDAV URL", "Username (optional)", "Password (optional)", "Connect", true},
      {"SMB", "SMB Server / Share URL", "Username (default: guest)", "Password (optional)", "Connect", true},
      {"Local", "Local Folder Path", "Library Name (optional)", "", "Add Folder", false},
      {"Emby / Jellyfin", "Server URL", "Username", "Password", "Sign In", true},
  };
  PageWindow w;
  MountLogin(w);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tab);
    ClickTab(w, c.tab);
    EXPECT_NE(Only(w, w.WithLabel(c.address)), 0u);
    EXPECT_NE(Only(w, w.WithLabel(c.user)), 0u);
    // An empty text means that no password label is looked up for this tab.
    if (!c.pass.empty()) {
      EXPECT_NE(Only(w, w.WithLabel(c.pass)), 0u);
    }
    EXPECT_EQ(w.CountText(c.primary), 1);
    // All rows share one window, so the zero counts also show that controls of the tab before are
    // gone.
    EXPECT_EQ(w.CountText("Nearby on Network"), c.lan ? 1 : 0);
    EXPECT_EQ(w.CountText("Browse…"), c.tab == "Local" ? 1 : 0);
    EXPECT_EQ(w.CountText("Sign in with plex.tv (Browser)"), c.tab == "Plex" ? 1 : 0);
  }
  // The busy label follows the kind.
  w.app().loginBusy.Set(true);
  w.Settle();
  EXPECT_EQ(w.CountText("Connecting…"), 1);
  ClickTab(w, "Local");  // the switch ends the busy state
  EXPECT_FALSE(w.app().loginBusy.Peek());
  // Set again because the tab switch has just cleared it.
  w.app().loginBusy.Set(true);
  w.Settle();
  EXPECT_EQ(w.CountText("Adding…"), 1);
}

TEST(LoginView, ChineseTexts) {
  PageWindow w;
  w.SetLanguage("zh");
  // Back and Cancel belong to adding a server; a plain first start has no Back.
  w.app().addingServer.Set(true);
  MountLogin(w);
  EXPECT_EQ(w.CountText("添加服务器"), 1);
  EXPECT_EQ(w.CountText("返回"), 1);
  EXPECT_EQ(w.CountText("取消"), 1);
  EXPECT_EQ(w.CountText("登录"), 1);
  EXPECT_EQ(w.CountText("局域网服务"), 1);
  ClickTab(w, "本地");
  EXPECT_EQ(w.CountText("添加本地媒体库"), 1);
  EXPECT_EQ(w.CountText("选择…"), 1);
}

TEST(LoginView, EnterSubmitsFromEveryInputButNotWhileBusy) {
  for (const std::string label : {"Server URL", "Username", "Password"}) {
    SCOPED_TRACE(label);
    PageWindow w;
    App& a = w.app();
    // With a blank address, submitting stops at the first check and leaves an error, which proves
    // that Enter arrived without any connection being tried.
    a.loginURL.Set("");
    MountLogin(w);
    w.ClickNode(Only(w, w.WithLabel(label)));
    w.Key(key::kEnter);
    w.Settle();
    EXPECT_EQ(a.loginErr.Peek(), "Please enter a server or share URL.");
    // Emptied first, so a submit that ran despite the busy flag would put the message back.
    a.loginErr.Set("");
    a.loginBusy.Set(true);
    w.Key(key::kEnter);
    w.Settle();
    EXPECT_EQ(a.loginErr.Peek(), "");
  }
}

TEST(LoginView, AddingAServer) {
  PageWindow w(testing::AppHarness::Options{
      R"({"language": "en", "servers": [{"id": "a", "name": "Home", "server_type": "emby", "url": "http://10.0.0.2:8096", "username": "ann"}, {"id": "b", "name": "Films", "server_type": "local", "url": "/srv/films", "username": ""}]})",
      true});
  App& a = w.app();
  MountLogin(w);
  EXPECT_EQ(w.CountText("Saved Sources"), 1);
  EXPECT_EQ(w.CountText("ann · http://10.0.0.2:8096"), 1);
  EXPECT_EQ(w.CountText("/srv/films"), 1);
  // The local entry has no user name, so its line is the bare path; joining the two parts
  // regardless would leave a leading separator.
  EXPECT_EQ(w.CountText(" · /srv/films"), 0);

  a.addingServer.Set(true);
  w.Settle();
  EXPECT_EQ(w.CountText("Saved Sources"), 0);
  EXPECT_EQ(w.CountText("Add Server"), 1);
  EXPECT_EQ(w.CountText("Cancel"), 1);
  for (const std::string leave : {"Back", "Cancel"}) {
    SCOPED_TRACE(leave);
    // Set on each pass, since leaving by Back in the first one ends the adding state and Cancel
    // needs it again.
    a.addingServer.Set(true);
    a.loginErr.Set("x");
    a.lanSelectedURL.Set("http://y");
    w.Settle();
    auto ids = w.WithText(leave);
    ASSERT_FALSE(ids.empty());
    w.ClickNode(ids.front());
    w.Settle();
    EXPECT_FALSE(a.addingServer.Peek());
    EXPECT_EQ(a.loginErr.Peek(), "");
    EXPECT_EQ(a.lanSelectedURL.Peek(), "");
  }
}

discover::Service Svc(std::string name, std::string type, std::string url, std::string version = "") {
  discover::Service s;
  s.ID = type + ":" + url;
  s.Name = std::move(name);
  s.Type = std::move(type);
  s.URL = std::move(url);
  s.Host = "192.168.1.9";
  s.Version = std::move(version);
  s.Source = "test";
  return s;
}

TEST(LoginView, DiscoveredServers) {
  PageWindow w;
  App& a = w.app();
  MountLogin(w);
  ASSERT_TRUE(w.SettleUntil([&] { return !a.lanScanning.Peek(); }));
  // Only the flag is raised here; no scan runs, so the busy look holds until the flag is lowered.
  a.lanScanning.Set(true);
  w.Settle();
  EXPECT_EQ(w.CountText("Scanning…"), 1);
  EXPECT_EQ(w.CountText("· None found"), 0) << "only when idle";
  EXPECT_EQ(w.WithLabel("Scanning").size(), 1u);
  // Covers an entry with a version, one of another kind, one sharing the first one's address, and
  // a 500-character name.
  a.lanServices.Set({Svc("Den", "jellyfin", "http://192.168.1.9:8096", "10.9"),
                     Svc("Den files", "smb", "smb://192.168.1.9"), Svc("Same", "emby", "http://192.168.1.9:8096"),
                     Svc(std::string(500, 'N'), "webdav", "https://192.168.1.9:5006/dav")});
  a.lanScanning.Set(false);
  w.Settle();
  EXPECT_EQ(w.CountText("Rescan"), 1);
  EXPECT_EQ(w.CountText("· None found"), 0);
  // Only the first entry has a version; "Same" has the same address but no suffix, hence a count
  // of one.
  EXPECT_EQ(w.CountText("http://192.168.1.9:8096 · v10.9"), 1);
  EXPECT_EQ(w.CountText("smb://192.168.1.9"), 1);
  EXPECT_EQ(w.CountText("Use"), 4);

  // A Jellyfin entry on the Emby tab: the tab stays, the row is marked, and so
  // is the other entry with the same address.
  w.ClickNode(Only(w, w.WithLabel("Den")));
  w.Settle();
  EXPECT_EQ(a.loginMode.Peek(), "emby");
  EXPECT_EQ(a.loginURL.Peek(), "http://192.168.1.9:8096");
  EXPECT_EQ(w.CountText("Selected"), 2);

  // An SMB entry moves the tab; the switch then clears the mark but keeps the
  // kind and the address.
  w.ClickNode(Only(w, w.WithLabel("Den files")));
  w.Settle();
  EXPECT_EQ(a.loginMode.Peek(), "smb");
  EXPECT_EQ(a.loginURL.Peek(), "smb://192.168.1.9/");
  EXPECT_EQ(a.lanSelectedURL.Peek(), "");
  EXPECT_EQ(w.CountText("Selected"), 0);
  // Chosen again while on the SMB tab it stays marked, though the form has the
  // added "/".
  w.ClickNode(Only(w, w.WithLabel("Den files")));
  w.Settle();
  EXPECT_EQ(a.loginURL.Peek(), "smb://192.168.1.9/");
  EXPECT_EQ(w.CountText("Selected"), 1);

  // Rescan runs the scan again; an empty result empties the list at the end.
  int scans = 0;
  a.discoverFn = [&scans](const vesk::Context&, const discover::Options&) {
    ++scans;
    return std::vector<discover::Service>{};
  };
  w.ClickNode(Only(w, w.WithLabel("Rescan")));
  // Both conditions are needed. The count rises inside the function, before its result reaches the
  // list, and the flag alone could be read as idle before the scan has begun.
  ASSERT_TRUE(w.SettleUntil([&] { return scans == 1 && !a.lanScanning.Peek(); }));
  w.Settle();
  EXPECT_EQ(w.CountText("Use"), 0);
  EXPECT_EQ(w.CountText("· None found"), 1);
}

TEST(LoginView, HundredsOfDiscoveredEntries) {
  PageWindow w;
  App& a = w.app();
  MountLogin(w);
  // The first scan's end would replace the list.
  ASSERT_TRUE(w.SettleUntil([&] { return !a.lanScanning.Peek(); }));
  std::vector<discover::Service> many;
  for (int i = 0; i < 400; ++i) many.push_back(Svc(fmt::format("srv{}", i), "emby", fmt::format("http://10.0.{}.{}:8096", i / 250, i % 250)));
  a.lanServices.Set(many);
  w.Settle();
  // Checking the first and the last entry shows that the list is not cut short.
  EXPECT_EQ(w.WithLabel("srv0").size(), 1u);
  EXPECT_EQ(w.WithLabel("srv399").size(), 1u);
  // The form must still be there, exactly once, beside the long list.
  EXPECT_NE(Only(w, w.WithLabel("Server URL")), 0u);
}

}  // namespace
}  // namespace orvan::app
