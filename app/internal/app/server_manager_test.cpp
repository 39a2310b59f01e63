/*
 * Checks the server manager's helpers directly and its dialog through a real App on a test host.
 * The dialog tests start from a JSON config, open the dialog through serverMgrOpen, run a frame,
 * then count texts and call click handlers by label. Since signals change the element tree and the
 * tests read that tree, a frame has to pass between setting a signal and counting. Removal gets
 * the closest look: one row asks at a time, closing forgets the question, and empty or repeated
 * IDs still work.
 */
#include "app/internal/app/server_manager.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/internal/app/app.h"
#include "app/internal/app/testing/app_harness.h"
#include "app/internal/emby/client.h"
#include "framework/ui/engine.h"
#include "framework/ui/testing/test_host.h"

namespace orvan::app {
namespace {

using testing::AppHarness;
using vesk::ui::nodeID;

// The name is built from p.ID because id has already been moved from: "a" gives "Server a".
config::ServerProfile Profile(std::string id, std::string kind, std::string user, std::string url) {
  config::ServerProfile p;
  p.ID = std::move(id);
  p.Name = "Server " + p.ID;
  p.ServerType = std::move(kind);
  p.Username = std::move(user);
  p.URL = std::move(url);
  return p;
}

TEST(ServerManager, Subtitles) {
  struct Case {
    config::ServerProfile p;
    const char* want;
  };
  const Case cases[] = {
      {Profile("a", "local", "me", "/srv/films"), "/srv/films"},
      {Profile("b", "emby", "ann", "http://nas:8096"), "ann · http://nas:8096"},
      {Profile("c", "smb", "", "smb://nas/media"), " · smb://nas/media"},
      {Profile("d", "", "bo", "http://x"), "bo · http://x"},
  };
  for (const Case& c : cases) EXPECT_EQ(serverProfileSubtitle(c.p), c.want) << c.p.ID;
  // With no backend at all, no profile is active.
  EXPECT_FALSE(isActiveProfile(nullptr, cases[1].p));
}

// The saved profile keeps the name as typed, the session the server's
// spelling; the store already takes them as one user.
TEST(ServerManager, ActiveMarkTakesTheUserNameInAnyCase) {
  struct Case {
    const char* server_user;
    const char* profile_user;
    bool want;
  };
  // The accented and Cyrillic pairs would fail if only ASCII letters were folded. The last pair
  // shows that folding case does not drop accents: "é" and "e" stay different.
  constexpr Case kCases[] = {
      {"Ann", "ann", true},
      {"élodie", "ÉLODIE", true},
      {"Ирина", "ирина", true},
      {"Ann", "Anne", false},
      {"élodie", "elodie", false},
  };
  auto client = emby::Client::NewClient("http://nas:8096", "device");
  ASSERT_TRUE(client);
  // The profile takes its address from the client itself, so the exact address comparison holds
  // and the user name alone decides each case.
  for (const Case& c : kCases) {
    client->SetSession("http://nas:8096", "u1", c.server_user, "token", "s1", "Nas");
    EXPECT_EQ(isActiveProfile(client.get(), Profile("p", "emby", c.profile_user, client->BaseURL())), c.want)
        << c.server_user << " / " << c.profile_user;
  }
}

// The main window with the dialog mounted, on the test host.
struct ManagerWin {
  // The order of these members matters: the engine is given the host's address and mounts content
  // that uses the app, so it is declared last and destroyed first.
  AppHarness h;
  vesk::ui::testing::TestHost host;
  vesk::ui::engine e{&host};
  explicit ManagerWin(std::string config = "") : h(AppHarness::Options{std::move(config), false}) {
    e.width = 1000;
    e.height = 700;
    // Mounted while serverMgrOpen is still unset by the test; each test opens the dialog
    // afterwards, as the app would.
    e.mount([this] { h.app().serverManagerDialog(); });
    Frame();
  }
  App& app() { return h.app(); }
  void Frame() { e.frame(host.now()); }
  // Visits a node before its children and siblings in order, so results come out in tree order. A
  // node ID of 0 ends the sibling chain.
  void Walk(nodeID id, const std::function<void(nodeID)>& fn) {
    fn(id);
    for (nodeID k = e.n(id).first; k != 0; k = e.n(k).next) Walk(k, fn);
  }
  // Layers are walked besides the main tree, so that content shown above the page is found too; a
  // layer without a root is skipped.
  void WalkAll(const std::function<void(nodeID)>& fn) {
    Walk(e.root, fn);
    for (const auto& l : e.layers) {
      if (l.root) Walk(l.root, fn);
    }
  }
  std::vector<std::string> Texts() {
    std::vector<std::string> out;
    WalkAll([&](nodeID id) {
      // The texts are indexed by node ID and may be shorter than the highest ID, hence the bound
      // check first.
      if (id < e.texts.size() && !e.texts[id].empty()) out.push_back(e.texts[id]);
    });
    return out;
  }
  // Counts whole texts only, so "Servers" is not found within "No saved servers yet.".
  int Count(const std::string& text) {
    auto t = Texts();
    return static_cast<int>(std::count(t.begin(), t.end(), text));
  }
  // Clicks the |nth| element labelled |label|.
  bool Click(const std::string& label, int nth = 0) {
    std::vector<nodeID> found;
    WalkAll([&](nodeID id) {
      // Elements with the label but no click handler do not count towards nth. Tree order makes
      // nth follow the rows from top to bottom.
      if (e.x(id).label == label && e.x(id).onClick) found.push_back(id);
    });
    if (static_cast<int>(found.size()) <= nth) return false;
    // The handler is copied before the call, as it may change the tree that holds it.
    auto fn = e.x(found[nth]).onClick;
    fn();
    Frame();
    return true;
  }
};

TEST(ServerManager, EmptyListStillOffersAddAndOpen) {
  ManagerWin w;
  w.app().serverMgrOpen.Set(true);
  w.Frame();
  EXPECT_EQ(w.Count("Servers"), 1);
  EXPECT_EQ(w.Count("No saved servers yet."), 1);
  EXPECT_EQ(w.Count("Add Server"), 1);
  EXPECT_EQ(w.Count("Open File…"), 1);
  EXPECT_EQ(w.Count("Done"), 1);
  // Nothing of the dialog is focused but its own placeholder.
  const nodeID f = w.e.focused;
  // Focus must rest on some element, and the buttons here carry labels, so an empty label marks
  // the placeholder of suppressDialogAutoFocus.
  ASSERT_NE(f, 0u);
  EXPECT_TRUE(w.e.x(f).label.empty());
  EXPECT_TRUE(w.Click("Done"));
  EXPECT_FALSE(w.app().serverMgrOpen.Peek());
}

TEST(ServerManager, RemovalIsConfirmedInOneRowAndForgottenOnClose) {
  // Saved profiles, none of them signed in.
  ManagerWin w(R"({"servers": [
    {"id": "p1", "name": "One", "url": "http://127.0.0.1:9", "server_type": "jellyfin", "username": "ann"},
    {"id": "p2", "name": "Two", "url": "http://127.0.0.1:10", "server_type": "plex", "username": "bob"},
    {"id": "p3", "name": "Three", "url": "http://127.0.0.1:11", "server_type": "weird", "username": "cy"}]})");
  ASSERT_EQ(w.app().servers.Peek().size(), 3u);
  w.app().serverMgrOpen.Set(true);
  w.Frame();
  EXPECT_EQ(w.Count("Connect"), 3);  // no active session: every row offers Connect
  EXPECT_EQ(w.Count("Jellyfin"), 1);
  EXPECT_EQ(w.Count("Plex"), 1);
  EXPECT_EQ(w.Count("Emby"), 1);  // an unknown kind shows as Emby
  EXPECT_EQ(w.Count("ann · http://127.0.0.1:9"), 1);

  // With p1 asking, its Connect button gives way to Delete and Cancel, which leaves two of the
  // three.
  ASSERT_TRUE(w.Click("Remove Server", 0));
  EXPECT_EQ(w.Count("Delete"), 1);
  EXPECT_EQ(w.Count("Connect"), 2);
  // Another row's bin moves the confirmation there.
  ASSERT_TRUE(w.Click("Remove Server", 1));
  // The row that asks has no bin, so index 1 counted only the bins of p2 and p3 and hit p3. A
  // Delete count of still one shows that p1 stopped asking.
  EXPECT_EQ(w.Count("Delete"), 1);
  EXPECT_EQ(w.Count("Connect"), 2);
  ASSERT_TRUE(w.Click("Cancel"));
  EXPECT_EQ(w.Count("Delete"), 0);
  EXPECT_EQ(w.Count("Connect"), 3);

  ASSERT_TRUE(w.Click("Remove Server", 2));
  EXPECT_EQ(w.Count("Delete"), 1);
  w.app().serverMgrOpen.Set(false);
  // A frame runs while the dialog is closed, so the reopening is a real change and not two
  // settings seen as none.
  w.Frame();
  w.app().serverMgrOpen.Set(true);
  w.Frame();
  EXPECT_EQ(w.Count("Delete"), 0);
  EXPECT_EQ(w.Count("Connect"), 3);

  // Delete removes through the session and the rows follow.
  ASSERT_TRUE(w.Click("Remove Server", 1));
  // No row was asking, so all three bins were there and index 1 was p2, the Plex profile whose
  // badge must be gone below.
  ASSERT_TRUE(w.Click("Delete"));
  EXPECT_TRUE(w.h.StepUntil([&] {
    w.Frame();
    return w.app().servers.Peek().size() == 2;
  }));
  w.Frame();
  EXPECT_EQ(w.Count("Plex"), 0);
  EXPECT_EQ(w.Count("Delete"), 0);
}

// A hand-edited file may give a profile no id or give two profiles one id; the
// store keeps them as written. The bin still asks in its own row alone, and
// Delete then removes what the store holds under that id.
TEST(ServerManager, RemovalOfProfilesWithAnEmptyOrRepeatedID) {
  struct Case {
    const char* name;
    int row;
    std::vector<std::string> left;
  };
  // Each case gives the row whose bin is clicked and the IDs left afterwards, in their stored
  // order. Either "dup" row takes both "dup" profiles with it, while the empty ID removes only its
  // own profile.
  const Case cases[] = {
      {"empty id", 0, {"dup", "dup", "p4"}},
      {"first of a repeated id", 1, {"", "p4"}},
      {"second of a repeated id", 2, {"", "p4"}},
  };
  for (const Case& c : cases) {
    ManagerWin w(R"({"servers": [
      {"id": "", "name": "None", "url": "http://127.0.0.1:9", "server_type": "emby", "username": "ann"},
      {"id": "dup", "name": "Dup A", "url": "http://127.0.0.1:10", "server_type": "emby", "username": "bob"},
      {"id": "dup", "name": "Dup B", "url": "http://127.0.0.1:11", "server_type": "emby", "username": "cy"},
      {"id": "p4", "name": "Four", "url": "http://127.0.0.1:12", "server_type": "emby", "username": "di"}]})");
    ASSERT_EQ(w.app().servers.Peek().size(), 4u) << c.name;
    w.app().serverMgrOpen.Set(true);
    w.Frame();
    // No row asks yet, so the index among the bins equals the row number.
    ASSERT_TRUE(w.Click("Remove Server", c.row)) << c.name;
    EXPECT_EQ(w.Count("Delete"), 1) << c.name;
    // Four rows less the one asking: a second "dup" row reacting to the same question would leave
    // only two.
    EXPECT_EQ(w.Count("Connect"), 3) << c.name;
    ASSERT_TRUE(w.Click("Delete")) << c.name;
    w.Frame();
    std::vector<std::string> left;
    for (const config::ServerProfile& p : w.app().servers.Peek()) left.push_back(p.ID);
    EXPECT_EQ(left, c.left) << c.name;
    EXPECT_EQ(w.Count("Delete"), 0) << c.name;
  }
}

TEST(ServerManager, OpenFileClosesTheDialogFirst) {
  ManagerWin w;
  w.app().serverMgrOpen.Set(true);
  w.Frame();
  ASSERT_TRUE(w.Click("Open File…"));
  EXPECT_FALSE(w.app().serverMgrOpen.Peek());
  // Lets the app run on for a moment after the click, so work started by opening the file dialog
  // is exercised too.
  w.h.Step(std::chrono::milliseconds(10));
}

TEST(ServerManager, ChineseTexts) {
  ManagerWin w;
  // The language changes after the dialog was mounted, so the texts must follow the setting and
  // not the state at mounting.
  w.app().SetLanguageMode("zh");
  w.app().serverMgrOpen.Set(true);
  w.Frame();
  EXPECT_EQ(w.Count("暂无已保存的服务器。"), 1);
  EXPECT_EQ(w.Count("添加服务器"), 1);
}

}  // namespace
}  // namespace orvan::app
