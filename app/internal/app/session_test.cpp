// Sessions, the workspace load, routes and item user data against an Emby
// server played by the fixture server.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include <gtest/gtest.h>

#include "app/internal/app/app.h"
#include "app/internal/app/testing/app_harness.h"
#include "app/internal/app/testing/emby_fixture.h"
#include "framework/base/testing/image_encode.h"
#include "framework/base/testing/temp_dir.h"
#include "framework/ui/toast.h"

namespace orvan::app {
namespace {

using namespace std::chrono_literals;
using testing::AppHarness;
using testing::EmbyFixture;
using json = nlohmann::json;

// Starts the app on a config naming one or more fixture servers, calls its methods directly, and
// reads the outcome back with Peek on its observable fields. Answers from background requests are
// applied on the UI thread only while the harness steps, so tests wait with settle or StepUntil,
// and sleep without stepping when answers should stay queued. Fixture replies must be in place
// before the load that asks for them. To learn what a call cancelled or made stale, tests take a
// context from nextCtx or read a generation counter first and compare afterwards. Cases that need
// no server use a harness with default options.
AppHarness::Options SignedInto(const std::string& servers, const std::string& active) {
  AppHarness::Options o;
  o.config_json = fmt::format(R"({{"active_server_id": "{}", "servers": [{}]}})", active, servers);
  return o;
}

// Order and duplicates are kept, so one vector comparison checks content, order and count
// together. Entries are dereferenced unchecked and must not be null.
std::vector<std::string> ids(const ItemList& items) {
  std::vector<std::string> out;
  for (const auto& it : items) out.push_back(it->ID);
  return out;
}

std::vector<std::string> shelfIDs(const std::vector<latestShelf>& shelves) {
  std::vector<std::string> out;
  for (const auto& s : shelves) out.push_back(s.LibraryID);
  return out;
}

// Joins each toast to "title|description", so a test can match the pair exactly or just the title
// with starts_with. Without a toaster the result is empty too, so an empty list means nothing was
// shown, not that a toaster exists.
std::vector<std::string> toastTitles(AppHarness& h) {
  std::vector<std::string> out;
  vesk::ui::toaster* t = vesk::ui::toasterOf(*h.context().e);
  if (!t) return out;
  for (const auto& item : t->list.Peek()) out.push_back(item->t.Title + "|" + item->t.Description);
  return out;
}

// Waits until the "home" load has published its final shelves: every request
// it makes has been answered and posted.
bool settle(AppHarness& h, const std::function<bool()>& done) { return h.StepUntil(done, 3000); }

// Runs a whole load for each case on a fresh fixture and harness, so no views, shelves or recorded
// requests carry over from the case before.
TEST(Workspace, LibraryFilterCollectionsAndShelvesInOrder) {
  struct Case {
    const char* name;
    json views;
    int boxsets;  // collections the server has
    std::vector<std::string> want_views;
    // Library ids expected as home shelves, in order. The size is also the expected number of
    // Latest requests, so a library without a shelf must not even be asked.
    std::vector<std::string> want_shelves;
  };
  auto lib = EmbyFixture::Library;
  // Kinds must match whatever their letter case: were "BOOKS" not recognised, the second case
  // would keep b and drop only p. In the last case l is dropped as live TV, m and t stay, and the
  // total of 2 collections appends "__collections__", which gets no shelf of its own.
  const Case kCases[] = {
      {"books are dropped",
       json::array({lib("m", "Movies", "movies"), lib("t", "Shows", "tvshows"), lib("b", "Books", "books")}), 0,
       {"m", "t"}, {"m", "t"}},
      {"nothing but dropped kinds keeps them all",
       json::array({lib("b", "Books", "BOOKS"), lib("p", "Lists", "playlists")}), 0, {"b", "p"}, {"b", "p"}},
      {"a server's own collections library: no virtual view and no shelf",
       json::array({lib("m", "Movies", "movies"), lib("c", "Sets", "BoxSets")}), 3, {"m", "c"}, {"m"}},
      {"collections without a library of them get the virtual view last",
       json::array({lib("m", "Movies", "movies"), lib("l", "Live", "LiveTV"), lib("t", "Shows", "tvshows")}), 2,
       {"m", "t", "__collections__"}, {"m", "t"}},
  };
  for (const auto& c : kCases) {
    EmbyFixture emby;
    emby.Views(c.views);
    // Items is empty even when TotalRecordCount is not, so the virtual collections view has to
    // follow the total and not the items returned.
    emby.server().On("GET", "/Users/u1/Items").Json({{"Items", json::array()}, {"TotalRecordCount", c.boxsets}});
    // Each id used in the cases gets a recent item. A shelf that is absent was therefore filtered
    // out and not merely empty.
    for (const char* id : {"m", "t", "b", "p", "c", "l"}) emby.Latest(id, json::array({EmbyFixture::Item(std::string(id) + "1", "x")}));
    AppHarness h(SignedInto(emby.profileJSON("p1"), "p1"));
    App& a = h.app();
    ASSERT_TRUE(a.connected.Peek()) << c.name;
    a.loadWorkspace();
    // Read before any step: loadWorkspace itself raises the flag when there are no shelves to show
    // yet.
    EXPECT_TRUE(a.homeLoading.Peek()) << c.name;
    // Views, shelves and the loading flag are waited for in one condition, because a check made
    // after just one of them could catch the load halfway.
    ASSERT_TRUE(settle(h, [&] { return ids(a.views.Peek()) == c.want_views && !a.homeLoading.Peek() &&
                                       shelfIDs(a.homeShelves.Peek()) == c.want_shelves; }))
        << c.name << ": views " << fmt::format("{}", fmt::join(ids(a.views.Peek()), ",")) << " shelves "
        << fmt::format("{}", fmt::join(shelfIDs(a.homeShelves.Peek()), ","));
    EXPECT_EQ(a.homeErr.Peek(), "") << c.name;
    EXPECT_EQ(emby.server().RequestsTo("/Users/u1/Items/Latest").size(), c.want_shelves.size()) << c.name;
  }
}

// One library's trouble costs only its own shelf. Of a, b, c and d, b answers with an empty list
// and c with a 500, leaving a and d in view order and no gap between them.
TEST(Workspace, ShelvesSkipEmptyAndFailedLibrariesAndKeepOrder) {
  EmbyFixture emby;
  auto lib = EmbyFixture::Library;
  emby.Views(json::array({lib("a", "A", "movies"), lib("b", "B", "movies"), lib("c", "C", "movies"),
                          lib("d", "D", "movies")}));
  emby.Latest("a", json::array({EmbyFixture::Item("a1", "x")}));
  emby.Latest("b", json::array());
  emby.Latest("c", 500);
  emby.Latest("d", json::array({EmbyFixture::Item("d1", "y"), EmbyFixture::Item("d2", "z")}));
  emby.server().On("GET", "/Users/u1/Items/Resume").Json({{"Items", json::array({EmbyFixture::Item("r1", "r")})}});
  AppHarness h(SignedInto(emby.profileJSON("p1"), "p1"));
  App& a = h.app();
  a.loadWorkspace();
  // The resume row comes from a request of its own, so it is part of the condition instead of
  // being assumed to arrive with the shelves.
  ASSERT_TRUE(settle(h, [&] {
    return shelfIDs(a.homeShelves.Peek()) == std::vector<std::string>{"a", "d"} && a.homeResume.Peek().size() == 1;
  }));
  EXPECT_EQ(ids(a.homeShelves.Peek()[1].Items), (std::vector<std::string>{"d1", "d2"}));
  EXPECT_EQ(a.homeShelves.Peek()[1].LibraryName, "D");
  EXPECT_FALSE(a.homeLoading.Peek());
  // The user task: name and avatar from the server, a user without an image
  // tag loses the avatar the saved profile had.
  ASSERT_TRUE(settle(h, [&] { return a.userAvatarURL.Peek().find("avatar1") != std::string::npos; }));
  // Changed only after the first avatar has been seen, so the empty address awaited below must
  // come from the second load and not from a field that was never filled.
  emby.User({{"Id", "u1"}, {"Name", "Alice B"}});
  a.loadWorkspace();
  EXPECT_FALSE(a.homeLoading.Peek()) << "a reload over shown shelves keeps them without the loading state";
  ASSERT_TRUE(settle(h, [&] { return a.userAvatarURL.Peek().empty() && a.username.Peek() == "Alice B"; }));
}

// Twelve libraries are more than the worker limit, so workers have to take on further libraries as
// they finish, and the result must still come out in view order.
TEST(Workspace, AtMostThreeLatestRequestsAtOnce) {
  EmbyFixture emby;
  json libs = json::array();
  std::vector<std::string> want;
  for (int i = 0; i < 12; ++i) {
    // Zero-padded, so 3 gives "lib03".
    std::string id = fmt::format("lib{:02}", i);
    libs.push_back(EmbyFixture::Library(id, id, "movies"));
    emby.Latest(id, json::array({EmbyFixture::Item(id + "-1", "x")}));
    want.push_back(id);
  }
  emby.Views(libs);
  // Holding the answers makes the requests overlap. Without it a fast server could finish each one
  // before the next began, and the highest number open at once would say nothing about the limit.
  emby.HoldLatest(60ms);
  AppHarness h(SignedInto(emby.profileJSON("p1"), "p1"));
  App& a = h.app();
  a.loadWorkspace();
  ASSERT_TRUE(settle(h, [&] { return shelfIDs(a.homeShelves.Peek()) == want; }));
  // Equality checks both directions: a higher number breaks the limit, a lower one means the
  // workers did not really run side by side.
  EXPECT_EQ(emby.latestMaxOpen(), App::kLatestShelfWorkers);
  EXPECT_FALSE(a.homeLoading.Peek());
}

// A hostile views list: a thousand libraries, none with recent items. The load
// still ends with its final publication and the loading state cleared.
TEST(Workspace, AThousandLibrariesEndInOneFinalPublication) {
  EmbyFixture emby;
  json libs = json::array();
  // All have a blank name and an upper-case kind. Neither may get a library dropped, since the
  // checks below count 1000 views and 1000 requests.
  for (int i = 0; i < 1000; ++i) libs.push_back(EmbyFixture::Library(fmt::format("l{}", i), "", "MOVIES"));
  emby.Views(libs);
  AppHarness h(SignedInto(emby.profileJSON("p1"), "p1"));
  App& a = h.app();
  a.loadWorkspace();
  // The request count alone would not do: the last request is recorded on the server before its
  // answer has been applied here.
  ASSERT_TRUE(settle(h, [&] {
    return emby.server().RequestsTo("/Users/u1/Items/Latest").size() == 1000 && !a.homeLoading.Peek();
  }));
  EXPECT_EQ(a.views.Peek().size(), 1000u);
  EXPECT_TRUE(a.homeShelves.Peek().empty());
  // An upper bound only, as the answers are not held here and nothing guarantees that the full
  // number of requests overlaps.
  EXPECT_LE(emby.latestMaxOpen(), App::kLatestShelfWorkers);
}

// Shelf tasks post without waiting for each other. A list collected before a
// fuller one but posted after it must not take a shelf away again.
TEST(Workspace, AShelfListOvertakenOnItsWayDoesNotShrinkTheShelves) {
  // Signals between the test, the shelf tasks and the server's handler, which run on different
  // threads, hence atomic. held means that a task has stopped in the hook with one shelf
  // collected; release lets it go on.
  std::atomic<bool> held{false}, release{false};
  std::vector<size_t> shown;  // the shelf count of every list set
  EmbyFixture emby;
  auto lib = EmbyFixture::Library;
  emby.Views(json::array({lib("a", "A", "movies"), lib("b", "B", "movies")}));
  // "b" answers only once the task that collected "a" alone is held, so its
  // fuller list is posted first.
  emby.server().On("GET", "/Users/u1/Items/Latest").Handle([&](const vesk::testing::RecordedRequest& r) {
    const std::string id = r.Query("ParentId");
    if (id == "b") {
      // The wait is bounded, so if no task is ever held the server still answers and the test
      // fails on its checks instead of hanging.
      for (int i = 0; i < 5000 && !held; ++i) std::this_thread::sleep_for(1ms);
    }
    return vesk::testing::Reply::Json(json::array({EmbyFixture::Item(id + "1", "x")}));
  });
  AppHarness h(SignedInto(emby.profileJSON("p1"), "p1"));
  App& a = h.app();
  // Stops the first task that reports exactly one collected shelf. exchange returns the old value,
  // so the first such caller sees false and waits, while a later one sees true and returns at
  // once. The wait is bounded here too.
  a.shelvesCollectedHook = [&](size_t count) {
    if (count != 1 || held.exchange(true)) return;
    for (int i = 0; i < 5000 && !release; ++i) std::this_thread::sleep_for(1ms);
  };
  auto root = vesk::reactive::NewRoot();
  // Get subscribes the effect to the shelves, where Peek would not. It runs once on creation,
  // which records the leading 0, and again each time a list is set.
  root.Run([&] { vesk::reactive::NewEffect([&] { shown.push_back(a.homeShelves.Get().size()); }); });
  a.loadWorkspace();
  ASSERT_TRUE(settle(h, [&] { return a.homeShelves.Peek().size() == 2; }));
  // Confirms that the overtaking was really staged; two shelves could also appear without any task
  // having been held.
  ASSERT_TRUE(held);
  // Let go only once the fuller list is on screen, so the list of one shelf arrives late.
  release = true;
  // The final publication lists both again.
  ASSERT_TRUE(settle(h, [&] { return std::count(shown.begin(), shown.end(), 2u) >= 2; }))
      << fmt::format("{}", fmt::join(shown, ","));
  // 0 is the effect's first run, the first 2 the fuller list, the second 2 the final publication.
  // Had the late list been applied, a 1 would stand between them.
  EXPECT_EQ(shown, (std::vector<size_t>{0, 2, 2}));
  EXPECT_EQ(shelfIDs(a.homeShelves.Peek()), (std::vector<std::string>{"a", "b"}));
  // The effect and the hook refer to locals of this test, so neither may run after it returns.
  root.Dispose();
  a.shelvesCollectedHook = nullptr;
}

// Loads once successfully and then again with a failing views request, so there are earlier views
// that the error could wrongly wipe.
TEST(Workspace, ViewsErrorIsShownAndKeepsTheViews) {
  EmbyFixture emby;
  emby.Views(json::array({EmbyFixture::Library("m", "Movies", "movies")}));
  AppHarness h(SignedInto(emby.profileJSON("p1"), "p1"));
  App& a = h.app();
  a.loadWorkspace();
  ASSERT_TRUE(settle(h, [&] { return a.views.Peek().size() == 1 && !a.homeLoading.Peek(); }));
  emby.server().On("GET", "/Users/u1/Views").Status(500).Body("views broke");
  // A reload over shown shelves skips the loading state. With the shelves empty the second load
  // begins in that state, and the check below shows that the error path ends it.
  a.homeShelves.Set({});
  a.loadWorkspace();
  ASSERT_TRUE(settle(h, [&] { return !a.homeErr.Peek().empty(); }));
  // The server's own response text must reach the message, not just a general failure.
  EXPECT_NE(a.homeErr.Peek().find("views broke"), std::string::npos) << a.homeErr.Peek();
  EXPECT_FALSE(a.homeLoading.Peek());
  EXPECT_EQ(ids(a.views.Peek()), std::vector<std::string>{"m"});
}

// The user's answer carries the saved server list. A profile removed in the
// server manager after the load read the list, but before its answer was
// applied, must not come back into the list shown.
TEST(Workspace, AProfileRemovedWhileTheUserAnswerWaitsStaysRemoved) {
  EmbyFixture one("One"), two("Two", "u2");
  // A views error ends the load early, with no shelf requests, which keeps the number of queued
  // answers fixed.
  one.server().On("GET", "/Users/u1/Views").Status(500).Body("no views");
  AppHarness h(SignedInto(one.profileJSON("p1", "One") + "," + two.profileJSON("p2", "Two"), "p1"));
  App& a = h.app();
  // Runs whatever startup has posted, so that the pending count below belongs to this load alone.
  h.Step();
  ASSERT_EQ(h.host().pending(), 0u);
  a.loadWorkspace();
  // Nothing runs on the UI thread meanwhile: the three answers of this load
  // (network probe, views error, user) wait in the queue.
  for (int i = 0; i < 3000 && h.host().pending() < 3; ++i) std::this_thread::sleep_for(1ms);
  ASSERT_EQ(h.host().pending(), 3u);
  // p2 is not the active profile, so the session goes on and the waiting user answer is still
  // applied. Removing p1 would make that answer stale and leave the case untested.
  a.RemoveServer("p2");
  ASSERT_EQ(a.servers.Peek().size(), 1u);
  h.Step();
  // An error on display proves that the queued answers were run by the step above; otherwise the
  // unchanged list would prove nothing.
  ASSERT_FALSE(a.homeErr.Peek().empty());
  ASSERT_EQ(a.servers.Peek().size(), 1u);
  EXPECT_EQ(a.servers.Peek()[0].ID, "p1");
}

// Starts a second load while the first still waits for its views, then lets the first one's reply
// arrive last.
TEST(Workspace, ALaterLoadOrASwitchDropsEveryResultOfTheEarlierOne) {
  EmbyFixture emby;
  auto lib = EmbyFixture::Library;
  vesk::testing::Reply slow = vesk::testing::Reply::Json({{"Items", json::array({lib("old", "Old", "movies")})}});
  slow.faults.stall_before_headers = 300ms;
  vesk::testing::Reply fast = vesk::testing::Reply::Json({{"Items", json::array({lib("new", "New", "movies")})}});
  // Replies go out in the order requests arrive, so the second load must not start until the first
  // has reached the server. The wait below ensures that.
  emby.server().On("GET", "/Users/u1/Views").Sequence({slow, fast});
  // Only "old" is given a recent item, so any shelf at the end would have to come from the first
  // load.
  emby.Latest("old", json::array({EmbyFixture::Item("o1", "x")}));
  AppHarness h(SignedInto(emby.profileJSON("p1"), "p1"));
  App& a = h.app();
  a.loadWorkspace();
  // The first load's views request gets the slow reply.
  for (int i = 0; i < 2000 && emby.server().RequestsTo("/Users/u1/Views").empty(); ++i) std::this_thread::sleep_for(1ms);
  ASSERT_EQ(emby.server().RequestsTo("/Users/u1/Views").size(), 1u);
  a.loadWorkspace();
  ASSERT_TRUE(settle(h, [&] { return ids(a.views.Peek()) == std::vector<std::string>{"new"}; }));
  // Past the first load's stall: its views reply has come and gone.
  std::this_thread::sleep_for(400ms);
  // The condition is never true, so this steps until its limit and gives a late answer the chance
  // to be applied.
  h.StepUntil([] { return false; }, 50);
  EXPECT_EQ(ids(a.views.Peek()), std::vector<std::string>{"new"});
  EXPECT_TRUE(a.homeShelves.Peek().empty());
}

// Fills page state, caches and flags with leftovers of the first session, switches, and checks
// that they are gone before the new session has received an answer.
TEST(Session, SwitchInstallsTheProfileAndClearsTheOldPages) {
  EmbyFixture one("One"), two("Two", "u2");
  two.Views(json::array({EmbyFixture::Library("m2", "Films", "movies")}));
  AppHarness h(SignedInto(one.profileJSON("p1", "One") + "," + two.profileJSON("p2", "Two"), "p1"));
  App& a = h.app();
  a.langMode.Set("en");
  ASSERT_EQ(a.serverName.Peek(), "One");
  // A blank item is enough, as the test checks only that lists and fields are emptied.
  auto item = std::make_shared<const emby::BaseItem>();
  a.libItems.Set({item});
  a.libErr.Set("old error");
  a.searchQuery.Set("alien");
  a.detailItem.Set(item);
  a.history.Set({route{"search", "", "Search"}});
  a.currentRoute.Set(route{"detail", "x", ""});
  a.sidebarID.Set("search");
  a.serverMgrOpen.Set(true);
  a.addingServer.Set(true);
  a.netProbing.Set(true);
  a.rememberedAudio["series"] = 2;  // no background task touches it here
  a.libCache["k"] = libCacheEntry{};
  // These stand in for running work. After the switch, Done tells which keys belong to the
  // session: "home" and "net-probe" end, "login" lives on.
  vesk::Context home = a.nextCtx("home"), probe = a.nextCtx("net-probe"), login = a.nextCtx("login");
  // Compared for exactly one more below, so a switch that bumped a counter twice would fail as
  // well.
  const uint64_t gen = a.sessionGen.load(), cache_gen = a.libCacheGen.load();
  auto old_client = a.client;

  // The first saved profile only serves as a starting value of the right type; the loop replaces
  // it with p2.
  auto two_profile = *a.store->Snapshot().Servers.begin();
  for (const auto& p : a.store->Snapshot().Servers) {
    if (p.ID == "p2") two_profile = p;
  }
  a.SwitchServer(two_profile);
  EXPECT_EQ(a.sessionGen.load(), gen + 1);
  EXPECT_EQ(a.libCacheGen.load(), cache_gen + 1);
  EXPECT_TRUE(home.Done());
  EXPECT_TRUE(probe.Done());
  EXPECT_FALSE(login.Done()) << "the add-server keys are not the session's";
  // The client is a new object, not the old one pointed at another address.
  EXPECT_NE(a.client, old_client);
  EXPECT_EQ(a.client->BaseURL(), two.url());
  EXPECT_TRUE(a.rememberedAudio.empty());
  EXPECT_TRUE(a.libCache.empty());
  EXPECT_TRUE(a.libItems.Peek().empty());
  EXPECT_EQ(a.libErr.Peek(), "");
  EXPECT_EQ(a.searchQuery.Peek(), "");
  EXPECT_EQ(a.detailItem.Peek(), nullptr);
  EXPECT_TRUE(a.history.Peek().empty());
  EXPECT_EQ(a.currentRoute.Peek(), (route{"home", "", "Home"}));
  EXPECT_EQ(a.sidebarID.Peek(), "home");
  EXPECT_EQ(a.serverName.Peek(), "Two");
  // No step has run since the switch, so the user name and the avatar address are built from the
  // saved profile and not from a server answer.
  EXPECT_EQ(a.username.Peek(), "alice");
  EXPECT_NE(a.userAvatarURL.Peek().find("/Users/u2/Images/Primary"), std::string::npos) << a.userAvatarURL.Peek();
  EXPECT_TRUE(a.connected.Peek());
  EXPECT_FALSE(a.addingServer.Peek());
  EXPECT_FALSE(a.serverMgrOpen.Peek());
  EXPECT_TRUE(a.netProfile.Peek().IsLAN);
  EXPECT_EQ(a.store->Snapshot().ActiveServerID, "p2");
  // The new session's workspace loads.
  ASSERT_TRUE(settle(h, [&] { return ids(a.views.Peek()) == std::vector<std::string>{"m2"}; }));
  EXPECT_EQ(toastTitles(h), std::vector<std::string>{"Switched Server|Two"});
}

// The target is a local profile whose folder does not exist. Such a switch must be turned down
// before any part of the running session is touched.
TEST(Session, AFailedSwitchChangesNothing) {
  EmbyFixture one("One");
  vesk::testing::TempDir dir("orvan-switch");
  // Never created, but inside a temporary folder of this test, so the path is certain to be
  // absent.
  const std::string missing = dir.path() + "/gone";
  std::string local = fmt::format(R"({{"id": "loc", "name": "Gone", "url": "{}", "server_type": "local",
                                      "username": "", "user_id": "", "access_token": ""}})",
                                  missing);
  AppHarness h(SignedInto(one.profileJSON("p1", "One") + "," + local, "p1"));
  App& a = h.app();
  a.langMode.Set("en");
  a.serverMgrOpen.Set(true);
  auto item = std::make_shared<const emby::BaseItem>();
  a.libItems.Set({item});
  vesk::Context home = a.nextCtx("home");
  const uint64_t gen = a.sessionGen.load();
  config::ServerProfile gone;
  for (const auto& p : a.store->Snapshot().Servers) {
    if (p.ID == "loc") gone = p;
  }
  a.SwitchServer(gone);
  h.Step();
  // An unchanged counter and a live "home" context show that work already running for the current
  // session goes on undisturbed.
  EXPECT_EQ(a.sessionGen.load(), gen);
  EXPECT_FALSE(home.Done());
  EXPECT_EQ(a.libItems.Peek().size(), 1u);
  EXPECT_TRUE(a.serverMgrOpen.Peek());
  EXPECT_EQ(a.serverName.Peek(), "One");
  auto titles = toastTitles(h);
  ASSERT_EQ(titles.size(), 1u);
  // Only the title is fixed; the text after the bar gives the reason and is left open.
  EXPECT_TRUE(titles[0].starts_with("Switch Failed|")) << titles[0];
  EXPECT_EQ(a.store->Snapshot().ActiveServerID, "p1");
}

// Removes the inactive profile first and the active one second, so the two outcomes can be told
// apart by the generation counter: unchanged, then one higher.
TEST(Session, RemoveAndSignOut) {
  EmbyFixture one("One"), two("Two", "u2");
  AppHarness h(SignedInto(one.profileJSON("p1", "One") + "," + two.profileJSON("p2", "Two"), "p1"));
  App& a = h.app();
  a.langMode.Set("en");
  const uint64_t gen = a.sessionGen.load();

  // Not the active one: only the list changes.
  a.RemoveServer("p2");
  EXPECT_EQ(a.servers.Peek().size(), 1u);
  EXPECT_EQ(a.sessionGen.load(), gen);
  EXPECT_EQ(a.serverName.Peek(), "One");

  // The last one: signed out, the names and the route stay.
  a.currentRoute.Set(route{"genres", "", "Genres"});
  a.history.Set({route{"home", "", "Home"}});
  a.serverMgrOpen.Set(true);
  a.RemoveServer("p1");
  EXPECT_EQ(a.sessionGen.load(), gen + 1);
  EXPECT_FALSE(a.connected.Peek());
  // After signing out there is still a client to call, with no address and no login, so it can be
  // used without a null check.
  EXPECT_EQ(a.client->BaseURL(), "");
  EXPECT_FALSE(a.client->Authenticated());
  EXPECT_TRUE(a.history.Peek().empty());
  // The page stays put when no profile is left. When another profile takes over, the route goes to
  // home instead, as RemovingTheActiveProfileMovesToTheNext checks.
  EXPECT_EQ(a.currentRoute.Peek().Kind, "genres");
  EXPECT_EQ(a.serverName.Peek(), "One");
  EXPECT_EQ(a.userAvatarURL.Peek(), "");
  EXPECT_FALSE(a.serverMgrOpen.Peek());
  EXPECT_TRUE(a.servers.Peek().empty());
  h.Step();
  EXPECT_TRUE(toastTitles(h).empty());
}

// A removal whose save fails still leaves the profile out of the store, which
// writes it on its next save: the list shown must follow the store, not keep
// showing a profile that is gone, and the active session moves on as usual.
TEST(Session, RemovalWhoseSaveFailsStillLeavesTheList) {
  EmbyFixture one("One"), two("Two", "u2");
  AppHarness h(SignedInto(one.profileJSON("p1", "One") + "," + two.profileJSON("p2", "Two"), "p1"));
  App& a = h.app();
  a.langMode.Set("en");
  // A folder where the file goes: the save's rename over it fails.
  std::filesystem::remove(h.configPath());
  // The subfolder turns the config path itself into a directory that is not empty, which a file
  // cannot be renamed over. The config file has to be removed first, since no directory can be
  // created below a file.
  std::filesystem::create_directories(h.configPath() + "/in-the-way");
  a.RemoveServer("p1");
  h.Step();
  auto titles = toastTitles(h);
  ASSERT_EQ(titles.size(), 1u);
  EXPECT_TRUE(titles[0].starts_with("Failed to save configuration|")) << titles[0];
  ASSERT_EQ(a.servers.Peek().size(), 1u);
  EXPECT_EQ(a.servers.Peek()[0].ID, "p2");
  EXPECT_EQ(a.store->Snapshot().Servers.size(), 1u);
  // The failed save does not stop the move to the remaining profile.
  EXPECT_EQ(a.serverName.Peek(), "Two");
}

TEST(Session, RemovingTheActiveProfileMovesToTheNext) {
  EmbyFixture one("One"), two("Two", "u2");
  // No profile carries the active id: the first saved one counts as active.
  AppHarness h(SignedInto(one.profileJSON("p1", "One") + "," + two.profileJSON("p2", "Two"), "nobody"));
  App& a = h.app();
  ASSERT_EQ(a.serverName.Peek(), "One");
  const uint64_t gen = a.sessionGen.load();
  a.currentRoute.Set(route{"search", "", "Search"});
  // The stored active id is "nobody", so comparing ids alone would take p1 for an inactive
  // profile. The removal must go by the profile in use and still end its session.
  a.RemoveServer("p1");
  EXPECT_EQ(a.sessionGen.load(), gen + 1);
  EXPECT_TRUE(a.connected.Peek());
  EXPECT_EQ(a.serverName.Peek(), "Two");
  EXPECT_EQ(a.currentRoute.Peek().Kind, "home");
  EXPECT_EQ(a.client->BaseURL(), two.url());
}

// A switch empties the decoded images of the old server; a sign-out keeps them.
TEST(Session, ImageMemoryGoesWithASwitchOnly) {
  EmbyFixture one("One"), two("Two", "u2");
  vesk::testing::PNGDesc desc;
  desc.w = desc.h = 2;
  desc.samples.assign(16, 0x80);
  auto png = vesk::testing::EncodePNG(desc);
  one.server().On("GET", "/img.png").ServeBytes(std::string(png.begin(), png.end()), "image/png");
  AppHarness h(SignedInto(one.profileJSON("p1", "One") + "," + two.profileJSON("p2", "Two"), "p1"));
  App& a = h.app();
  // Loads the picture and expects exactly one image in memory. A failed ASSERT leaves only this
  // lambda, so the test body carries on after it.
  auto load = [&] {
    ASSERT_TRUE(a.images->Load(vesk::Context::Background(), one.server().Url("/img.png"), 64));
    ASSERT_EQ(a.images->Stats().MemImages, 1);
  };
  load();
  config::ServerProfile p2;
  for (const auto& p : a.store->Snapshot().Servers) {
    if (p.ID == "p2") p2 = p;
  }
  ASSERT_TRUE(a.applyConnectedProfile(p2));
  EXPECT_EQ(a.images->Stats().MemImages, 0);
  // Puts an image back so that the sign-out has something to keep. The full address is passed in,
  // so it still loads from the first server although the second is now active.
  load();
  a.SignOut();
  EXPECT_EQ(a.images->Stats().MemImages, 1);
}

// The counter goes up even when there was nothing to clear.
TEST(Session, ClearLibCacheCountsAndBumps) {
  AppHarness h;
  App& a = h.app();
  const uint64_t g = a.libCacheGen.load();
  EXPECT_EQ(a.clearLibCache(), 0);
  EXPECT_EQ(a.libCacheGen.load(), g + 1);
  a.libCache["a"] = {};
  a.libCache["b"] = {};
  a.genresCache["all"] = {};
  // Two library entries and one genre entry are dropped, but the result is 2: the genre cache is
  // emptied without being counted.
  EXPECT_EQ(a.clearLibCache(), 2);
  EXPECT_TRUE(a.genresCache.empty());
}

TEST(Routes, HistoryBackAndLoaders) {
  EmbyFixture emby;
  AppHarness h(SignedInto(emby.profileJSON("p1"), "p1"));
  App& a = h.app();
  // Moved away from the defaults so that the reset done by navigate can be seen.
  a.pageScroll->ScrollTo(0, 500);
  a.underTop.Set(true);

  // The last argument asks for the route being left to be remembered, here home.
  a.navigate("genres", "", "Genres", true);
  EXPECT_EQ(a.history.Peek(), (std::vector<route>{{"home", "", "Home"}}));
  EXPECT_EQ(a.sidebarID.Peek(), "genres");
  EXPECT_FALSE(a.underTop.Peek());
  EXPECT_EQ(a.pageScroll->Y(), 0);
  EXPECT_TRUE(a.genresLoading.Peek());
  // A push to the current route adds nothing but loads again.
  vesk::Context before = a.nextCtx("genres");
  // navigate starts the page's load under the same key, which ends the context taken just before.
  // That is how the test sees that a load began.
  a.navigate("genres", "", "Genres", true);
  EXPECT_TRUE(before.Done());
  EXPECT_EQ(a.history.Peek().size(), 1u);

  a.navigate("library", "lib7", "Movies", true);
  EXPECT_EQ(a.sidebarID.Peek(), "lib:lib7");
  EXPECT_TRUE(a.libLoading.Peek());
  // Set by hand to show that moving to another page drops the favourites filter.
  a.libOnlyFav.Set(true);
  a.navigate("favorites", "", "Favorites", true);
  EXPECT_FALSE(a.libOnlyFav.Peek());
  EXPECT_EQ(a.sidebarID.Peek(), "favorites");

  // History now holds home, genres and library, and is taken from the back. Going back does not
  // push the page left behind, so three calls end at home with nothing remembered.
  a.goBack();
  EXPECT_EQ(a.currentRoute.Peek(), (route{"library", "lib7", "Movies"}));
  a.goBack();
  EXPECT_EQ(a.currentRoute.Peek().Kind, "genres");
  a.goBack();
  EXPECT_EQ(a.currentRoute.Peek().Kind, "home");
  EXPECT_TRUE(a.history.Peek().empty());
  a.goBack();  // home with no history: nothing
  EXPECT_EQ(a.currentRoute.Peek().Kind, "home");
  // Without the push, history stays empty although the page is no longer home, which is the
  // starting point for the next call.
  a.navigate("search", "", "Search", false);
  a.goBack();  // elsewhere with no history: home, remembering nothing
  EXPECT_EQ(a.currentRoute.Peek().Kind, "home");
  EXPECT_TRUE(a.history.Peek().empty());

  // Going from home through details 0 to 39 pushes home and then 0 to 38, 40 routes in all. The
  // oldest are trimmed, leaving 6 to 38, which is 33 entries or kHistoryKeep + 1.
  for (int i = 0; i < 40; ++i) a.navigate("detail", std::to_string(i), "", true);
  ASSERT_EQ(a.history.Peek().size(), App::kHistoryKeep + 1);
  EXPECT_EQ(a.history.Peek().front().ID, "6");
  EXPECT_EQ(a.history.Peek().back().ID, "38");
}

TEST(Routes, HomeLoadsOnlyWhenEmptyAndIdle) {
  EmbyFixture emby;
  AppHarness h(SignedInto(emby.profileJSON("p1"), "p1"));
  App& a = h.app();
  struct Case {
    bool shelves, loading, loads;
  };
  const Case kCases[] = {{false, false, true}, {true, false, false}, {false, true, false}};
  for (const auto& c : kCases) {
    a.homeShelves.Set(c.shelves ? std::vector<latestShelf>{latestShelf{"l", "L", {}}} : std::vector<latestShelf>{});
    a.homeLoading.Set(c.loading);
    // A home load takes a new context under this key and so ends this one; Done after navigate
    // therefore says whether a load started.
    vesk::Context home = a.nextCtx("home");
    a.navigate("home", "", "Home", true);
    EXPECT_EQ(home.Done(), c.loads) << c.shelves << c.loading;
  }
}

TEST(Routes, OpenItemSearchAndPersonSearch) {
  AppHarness h;
  App& a = h.app();
  emby::BaseItem folder;
  folder.ID = "f1";
  folder.Name = "Home Videos";
  folder.Type = "Folder";
  // A folder opens as a library page named after it, while the series below opens as a detail page
  // and leaves the sidebar on the folder it was opened from.
  a.openItem(folder);
  EXPECT_EQ(a.currentRoute.Peek(), (route{"library", "f1", "Home Videos"}));
  EXPECT_EQ(a.sidebarID.Peek(), "lib:f1");
  emby::BaseItem series;
  series.ID = "s1";
  series.Type = "Series";
  a.openItem(series);
  EXPECT_EQ(a.currentRoute.Peek(), (route{"detail", "s1", ""}));
  EXPECT_EQ(a.sidebarID.Peek(), "lib:f1");
  emby::BaseItem nothing;
  // An item without an id leads nowhere, so the route stays on s1.
  a.openItem(nothing);
  EXPECT_EQ(a.currentRoute.Peek().ID, "s1");

  // Leftovers of an earlier search that would narrow the results for the person; opening a person
  // search has to reset both.
  a.searchGenre.Set("Drama");
  a.searchFilter.Set("movie");
  emby::Person p;
  // The spaces must be trimmed before the id is used, both as the query text and as the person id.
  p.ID = " 42 ";
  a.openPersonSearch(p);
  EXPECT_EQ(a.searchQuery.Peek(), "42");
  EXPECT_TRUE(a.searchSkipDeb);
  EXPECT_EQ(a.searchPersonID.Peek(), "42");
  EXPECT_EQ(a.searchGenre.Peek(), "");
  EXPECT_EQ(a.searchFilter.Peek(), "all");
  EXPECT_EQ(a.currentRoute.Peek().Kind, "search");
  const size_t depth = a.history.Peek().size();
  // Lowered by hand, so that the call below would be seen raising it again.
  a.searchSkipDeb = false;
  a.openPersonSearch(p);  // the same query: the flag stays down
  EXPECT_FALSE(a.searchSkipDeb);
  EXPECT_EQ(a.history.Peek().size(), depth) << "on the search page the search runs again";
  emby::Person blank;
  blank.Name = "  ";
  a.searchPersonID.Set("keep");
  // Neither an id nor a name other than spaces is left to search for, so the call returns without
  // touching the fields.
  a.openPersonSearch(blank);
  EXPECT_EQ(a.searchPersonID.Peek(), "keep");
}

// Changes go in through edit before the record is handed out, because items in the app's lists are
// shared and are replaced by changed copies, not altered in place. A null edit is skipped.
ItemPtr itemWith(const std::string& id, std::function<void(emby::BaseItem&)> edit = nullptr) {
  auto it = std::make_shared<emby::BaseItem>();
  it->ID = id;
  it->Name = "Item " + id;
  if (edit) edit(*it);
  return it;
}

TEST(UserData, SyncReachesEveryCopyAndOnlyThose) {
  AppHarness h;
  App& a = h.app();
  ItemPtr x = itemWith("x"), y = itemWith("y");
  a.detailItem.Set(x);
  a.homeResume.Set({y});
  // The three shelves cover a mix of both items, one without x, and one with x alone.
  a.homeShelves.Set({latestShelf{"l1", "L1", {y, x}}, latestShelf{"l2", "L2", {y}}, latestShelf{"l3", "L3", {x}}});
  a.searchItems.Set({x});
  a.libItems.Set({y});
  a.views.Set({x});
  a.searchPeople.Set({x});
  // Lists compare by pointer, so equality later means that the very same records are still there
  // and not equal copies.
  const ItemList l2_before = a.homeShelves.Peek()[1].Items;
  a.libCache["k"] = {};
  a.syncItemUserData("x", [](emby::UserData& u) { u.IsFavorite = true; });
  EXPECT_TRUE(a.detailItem.Peek()->UserData.IsFavorite);
  EXPECT_FALSE(x->UserData.IsFavorite) << "copies change, the shared record does not";
  EXPECT_TRUE(a.homeShelves.Peek()[0].Items[1]->UserData.IsFavorite);
  EXPECT_EQ(a.homeShelves.Peek()[0].Items[0], y) << "an unmatched item keeps its record";
  EXPECT_EQ(a.homeShelves.Peek()[1].Items, l2_before);
  EXPECT_TRUE(a.homeShelves.Peek()[2].Items[0]->UserData.IsFavorite);
  EXPECT_TRUE(a.searchItems.Peek()[0]->UserData.IsFavorite);
  // The view and people lists hold x as well but are left out of the update, so they keep the old
  // record.
  EXPECT_EQ(a.views.Peek()[0], x);
  EXPECT_EQ(a.searchPeople.Peek()[0], x);
  EXPECT_EQ(a.libItems.Peek()[0], y);
  EXPECT_TRUE(a.libCache.empty());
  // An id shown nowhere still drops the library cache.
  a.libCache["k"] = {};
  a.syncItemUserData("nowhere", [](emby::UserData& u) { u.Played = true; });
  EXPECT_TRUE(a.libCache.empty());
}

TEST(UserData, NextEpisodeFollowsTheEpisodeList) {
  AppHarness h;
  App& a = h.app();
  // A position above zero also sets a percentage, so both signs of progress agree in these
  // episodes.
  auto ep = [](const char* id, bool played, int64_t pos) {
    return itemWith(id, [&](emby::BaseItem& e) {
      e.Type = "Episode";
      e.UserData.Played = played;
      e.UserData.PlaybackPositionTicks = pos;
      e.UserData.PlayedPercentage = pos > 0 ? 30 : 0;
    });
  };
  auto watched = [](emby::UserData& u) {
    u.Played = true;
    u.PlaybackPositionTicks = 0;
    u.PlayedPercentage = 0;
  };
  // Marking the next episode watched moves the button on.
  a.detailEpisodes.Set({ep("e1", true, 0), ep("e2", false, 0), ep("e3", false, 0)});
  // The button holds a record of its own with the same id as the list's e2, so both have to follow
  // the change.
  a.detailNextEp.Set(ep("e2", false, 0));
  // e1 and e2 are now watched and nothing has a position, so the first unplayed episode, e3, is
  // next.
  a.syncItemUserData("e2", watched);
  ASSERT_NE(a.detailNextEp.Peek(), nullptr);
  EXPECT_EQ(a.detailNextEp.Peek()->ID, "e3");
  EXPECT_TRUE(a.detailEpisodes.Peek()[1]->UserData.Played);
  // A position reached makes that episode the target.
  a.syncItemUserData("e1", [](emby::UserData& u) { u.PlaybackPositionTicks = 500; });
  // e1 is still marked as played, yet its new position outranks the unplayed e3.
  EXPECT_EQ(a.detailNextEp.Peek()->ID, "e1");
  // Another episode without a position leaves a pointed-at target alone.
  a.syncItemUserData("e3", [](emby::UserData& u) { u.IsFavorite = true; });
  EXPECT_EQ(a.detailNextEp.Peek()->ID, "e1");
  // Not in the list: the button's own copy changes.
  a.detailEpisodes.Set({});
  a.detailNextEp.Set(ep("e9", false, 100));
  a.syncItemUserData("e9", [](emby::UserData& u) { u.IsFavorite = true; });
  EXPECT_TRUE(a.detailNextEp.Peek()->UserData.IsFavorite);

  struct Pick {
    const char* name;
    ItemList eps;
    const char* want;
  };
  // Takes position and percentage separately, so that a case can have one without the other.
  // Played stays false.
  auto lastPlayed = [](const char* id, const char* when, int64_t pos, double pct) {
    return itemWith(id, [&](emby::BaseItem& e) {
      e.UserData.LastPlayedDate = when;
      e.UserData.PlaybackPositionTicks = pos;
      e.UserData.PlayedPercentage = pct;
    });
  };
  // In the dated case all three are partly played: a and c by position, b by percentage alone. b
  // wins on its March date, even though c has the largest position.
  const Pick kPicks[] = {
      {"empty", {}, ""},
      {"latest partly played",
       {lastPlayed("a", "2024-01-01T00:00:00Z", 5, 0), lastPlayed("b", "2024-03-01T00:00:00Z", 0, 40),
        lastPlayed("c", "2024-02-01T00:00:00Z", 9, 0)},
       "b"},
      {"a NaN percentage is no progress",
       {itemWith("a",
                 [](emby::BaseItem& e) {
                   e.UserData.Played = true;
                   // NaN compares false with any number, so a test for "greater than zero" ignores
                   // it. Were it taken for progress, a would be chosen although it is already
                   // watched.
                   e.UserData.PlayedPercentage = std::nan("");
                 }),
        ep("b", false, 0)},
       "b"},
      {"first unplayed", {ep("a", true, 0), ep("b", false, 0), ep("c", false, 0)}, "b"},
      {"all watched: the first", {ep("a", true, 0), ep("b", true, 0)}, "a"},
  };
  for (const auto& c : kPicks) {
    // An empty list gives null, written here as an empty id.
    ItemPtr got = App::pickNextEpisode(c.eps);
    EXPECT_EQ(got ? got->ID : "", c.want) << c.name;
  }
}

TEST(UserData, PlayingItemUpdatesThePlayer) {
  AppHarness h;
  App& a = h.app();
  auto session = std::make_shared<playerSession>();
  session->Item.ID = "x";
  a.player.Set(session);
  a.syncItemUserData("x", [](emby::UserData& u) { u.IsFavorite = true; });
  EXPECT_TRUE(a.playerFav.Peek());
  // The playing session's item is changed in place, so the pointer held by the test sees it. The
  // item lists get new copies instead.
  EXPECT_TRUE(session->Item.UserData.IsFavorite);
  a.player.Set(nullptr);
}

TEST(UserData, TogglesSendThenPropagateOrReport) {
  EmbyFixture emby;
  AppHarness h(SignedInto(emby.profileJSON("p1"), "p1"));
  App& a = h.app();
  a.langMode.Set("en");
  ItemPtr x = itemWith("x", [](emby::BaseItem& e) {
    e.UserData.PlaybackPositionTicks = 77;
    e.UserData.Played = true;
  });
  a.libItems.Set({x});
  // The toggle sends the opposite of the state in the record it is given. Later calls therefore
  // pass the record now in the list, since x itself is never updated.
  a.toggleFavorite(*x);
  ASSERT_TRUE(h.StepUntil([&] { return a.libItems.Peek()[0]->UserData.IsFavorite; }));
  EXPECT_EQ(emby.server().RequestsTo("/Users/u1/FavoriteItems/x").at(0).method, "POST");
  // Marking unwatched keeps the position.
  a.togglePlayed(*a.libItems.Peek()[0]);
  ASSERT_TRUE(h.StepUntil([&] { return !a.libItems.Peek()[0]->UserData.Played; }));
  // An exact match, as the fixture item began with 77 ticks.
  EXPECT_EQ(a.libItems.Peek()[0]->UserData.PlaybackPositionTicks, 77);
  EXPECT_EQ(emby.server().RequestsTo("/Users/u1/PlayedItems/x").at(0).method, "DELETE");
  EXPECT_EQ(toastTitles(h), (std::vector<std::string>{"Added to Favorites|Item x", "Marked as Unwatched|Item x"}));

  // A refusal changes nothing and says why.
  emby.server().On("POST", "/Users/u1/PlayedItems/*").Status(403).Body("not yours");
  // The item is unwatched by now, so this toggle asks to mark it as watched and sends the POST
  // that the server refuses.
  a.togglePlayed(*a.libItems.Peek()[0]);
  // Two toasts are already up, so the third is the refusal.
  ASSERT_TRUE(h.StepUntil([&] { return toastTitles(h).size() == 3; }));
  EXPECT_TRUE(toastTitles(h)[2].starts_with("Action failed|")) << toastTitles(h)[2];
  EXPECT_FALSE(a.libItems.Peek()[0]->UserData.Played);
}

TEST(UserData, AToggleFinishingAfterASwitchIsDropped) {
  EmbyFixture one("One"), two("Two", "u2");
  one.server().On("POST", "/Users/u1/FavoriteItems/*").Json({{"IsFavorite", true}}).StallBeforeHeaders(300ms);
  AppHarness h(SignedInto(one.profileJSON("p1", "One") + "," + two.profileJSON("p2", "Two"), "p1"));
  App& a = h.app();
  ItemPtr x = itemWith("x");
  a.toggleFavorite(*x);
  // The switch must come after the request has reached the first server, or there would be no late
  // answer to drop.
  for (int i = 0; i < 2000 && one.server().RequestsTo("/Users/u1/FavoriteItems/x").empty(); ++i) {
    std::this_thread::sleep_for(1ms);
  }
  config::ServerProfile p2;
  for (const auto& p : a.store->Snapshot().Servers) {
    if (p.ID == "p2") p2 = p;
  }
  // Called directly instead of through SwitchServer, which shows a toast of its own and would
  // spoil the check for none at the end.
  ASSERT_TRUE(a.applyConnectedProfile(p2));
  // The new session shows an item with the same id, so an answer wrongly applied would be visible.
  a.libItems.Set({x});
  std::this_thread::sleep_for(400ms);  // past the stalled reply
  h.StepUntil([] { return false; }, 50);
  EXPECT_FALSE(a.libItems.Peek()[0]->UserData.IsFavorite);
  EXPECT_TRUE(toastTitles(h).empty());
  EXPECT_EQ(one.server().RequestsTo("/Users/u1/FavoriteItems/x").size(), 1u) << "sent on the session it was made for";
}

}  // namespace
}  // namespace orvan::app
