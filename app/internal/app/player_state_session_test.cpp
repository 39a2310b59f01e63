// The playback session against the fixture server as Emby and Jellyfin and
// with real libmpv players opened without a window.
#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/internal/app/app.h"
#include "app/internal/app/testing/app_harness.h"
#include "app/internal/app/testing/emby_fixture.h"
#include "app/internal/backend/factory.h"
#include "app/internal/emby/client.h"
#include "framework/base/testing/temp_dir.h"
#include "app/internal/mpv/player.h"
#include "app/internal/mpv/test_media_test.h"
#include "app/internal/plex/backend.h"
#include "framework/base/str_util.h"
#include "framework/base/testing/fixture_server.h"
#include "framework/ui/video/open.h"
#include "framework/ui/video/video_player.h"

namespace orvan::app {
namespace {

using namespace std::chrono_literals;
using testing::AppHarness;
using testing::EmbyFixture;
using json = nlohmann::json;

// Drives the App's playback from the choice of what to play to the last report, and reads the
// outcome from the App's state and from the requests a local fixture server recorded. The tests
// set streamOpenings to false, so playItem stops at an opening record; publishOpened or a
// hand-edited copy of that record then stands for the opened stream. After stopPlayerSession,
// WaitShutdown has to come before the reports are counted, because an asynchronous stop sends them
// in the background. The harness's Step and StepUntil let the App work off what was posted to it,
// while waitFor merely sleeps and polls for what other threads, libmpv or the server do.
AppHarness::Options SignedInto(const std::string& server) {
  AppHarness::Options o;
  o.config_json = fmt::format(R"({{"active_server_id": "p1", "servers": [{}]}})", server);
  return o;
}

// Swaps the server type inside the fixture's JSON text, so one fixture can sign in as "emby" or
// "jellyfin". The text searched for must match to the space: if it is missing, find gives npos and
// replace throws std::out_of_range.
std::string profile(const EmbyFixture& f, const char* kind) {
  std::string p = f.profileJSON("p1");
  const std::string from = R"("server_type": "emby")";
  p.replace(p.find(from), from.size(), fmt::format(R"("server_type": "{}")", kind));
  return p;
}

// Report and session routes of an Emby server.
void routeReports(EmbyFixture& f) {
  for (const char* path : {"/Sessions/Playing", "/Sessions/Playing/Progress", "/Sessions/Playing/Stopped"}) {
    f.server().On("POST", path).Status(204).Body("");
  }
  // WithoutAnOpenedStream counts the requests on this path to tell whether the stop of a transcode
  // was sent.
  f.server().On("*", "/Videos/ActiveEncodings").Status(204).Body("");
}

// Serves the same item under the plain and the per-user path, so a test does not depend on which
// of the two is asked. The item needs a string "Id", since the paths are built from it.
void routeItem(EmbyFixture& f, const json& item) {
  const std::string id = item["Id"];
  f.server().On("GET", "/Items/" + id).Json(item);
  f.server().On("GET", "/Users/" + f.userID() + "/Items/" + id).Json(item);
}

// Takes the item by value and moves it into a const shared one, so later changes to the caller's
// item do not reach lists that were already built. Fields such as UserData must be set before the
// call.
ItemPtr shared(emby::BaseItem it) { return std::make_shared<const emby::BaseItem>(std::move(it)); }

// A bare item without chapters, overview, rating, people or logo. Playing one as a movie makes the
// session fetch its details, which the enrichment and late-result tests rely on; use fullMovie
// where such a fetch would disturb the counts.
emby::BaseItem item(const std::string& id, const std::string& type = "Movie") {
  emby::BaseItem it;
  it.ID = id;
  it.Name = "Name " + id;
  it.Type = type;
  return it;
}

// A movie that needs no details: chapters, overview, rating, people and a logo.
emby::BaseItem fullMovie(const std::string& id) {
  emby::BaseItem it = item(id);
  // One chapter at tick 0. SessionStart counts exactly this one in playerChapters, so adding
  // another here changes that test.
  it.Chapters = {emby::Chapter{0, "Start", "", ""}};
  it.Overview = "An overview";
  it.CommunityRating = 7;
  it.People = {emby::Person{}};
  it.ImageTags["Logo"] = "lg";
  return it;
}

std::vector<std::string> ids(const ItemList& items) {
  std::vector<std::string> out;
  // A null entry becomes a visible "<null>", so a wrong list fails its comparison with a readable
  // message instead of crashing the test.
  for (const auto& it : items) out.push_back(it ? it->ID : "<null>");
  return out;
}

// Opens the test clip and hands it over as a shared player, the form the session record stores. On
// failure it records the error and returns null, as a fatal ASSERT is not possible in a function
// that returns a value; callers therefore assert on the result before using it.
std::shared_ptr<mpv::Player> openClip() {
  mpv::OpenOptions o;
  o.URL = mpv::testing::ColourClip();
  auto p = mpv::Player::Open(std::move(o));
  EXPECT_TRUE(p) << (p ? "" : p.error().Message());
  return p ? std::shared_ptr<mpv::Player>(std::move(*p)) : nullptr;
}

// Polls every 10 ms without stepping the harness, so it suits what other threads change, not what
// still waits for the App's own loop. The steady clock keeps the limit independent of wall clock
// changes. It also holds back answers inside server handlers, where the default limit ends a
// forgotten wait after 10 s.
bool waitFor(const std::function<bool()>& pred, std::chrono::milliseconds limit = 10s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (pred()) return true;
    std::this_thread::sleep_for(10ms);
  }
  // One last look after the deadline, so a condition that came true during the final sleep still
  // counts.
  return pred();
}

// What the opening of stream negotiation would publish: the complete record
// of the current opening one, with a real libmpv player.
std::shared_ptr<playerSession> publishOpened(App& a, std::shared_ptr<mpv::Player> p, const std::string& method = "DirectPlay") {
  // Works on a copy, so whoever holds the opening record keeps seeing it unchanged. A playback
  // must have been started first: the current record is dereferenced without a check.
  auto rec = std::make_shared<playerSession>(*a.player.Peek());
  rec->Opening = false;
  rec->StatusText.clear();
  rec->MPV = p;
  // Derived from the item, so a report can be traced to its playback: item "m1" reports as
  // "ps-m1".
  rec->PlaySessionID = "ps-" + rec->Item.ID;
  rec->PlayMethod = method;
  // The player is registered under the record's own session key. StaleCloseSparesTheNewerPlayer
  // checks that this registration survives the closes of older playbacks.
  a.storeActiveMPV(rec->SessionKey, p);
  a.player.Set(rec);
  return rec;
}

// Takes a refused command as the sign of a closed player. mpv's "ignore" command does nothing, so
// asking does not disturb a player that is still open.
bool closed(const std::shared_ptr<mpv::Player>& p) { return !p->CommandAsync({"ignore"}); }

// --- Routing ------------------------------------------------------------------

TEST(PlayRouting, ByTypeAndDetailPage) {
  // One row of the routing table. The detail page fields are what playItem finds on the page when
  // it is called. A non-empty want_route means that a page must open and no playback start; with
  // an empty one the playback fields are compared.
  struct Case {
    const char* name;
    emby::BaseItem it;
    // Detail page state.
    ItemPtr detail, next;
    ItemList episodes, collection;
    std::string source;
    // Either a route or a playback.
    std::string want_route, want_route_id, want_play;
    std::vector<std::string> want_queue;
    int64_t want_index;
    std::string want_source;
  };
  emby::BaseItem series = item("s1", "Series");
  emby::BaseItem e1 = item("e1", "Episode"), e2 = item("e2", "Episode"), e9 = item("e9", "Episode");
  // With the first episode already played and no next episode given, the series has to pick e2, at
  // index 1 of the queue. This must be set before eps copies the item.
  e1.UserData.Played = true;
  emby::BaseItem box = item("b1", "BoxSet");
  emby::BaseItem folder = item("f1", "Folder");
  emby::BaseItem movie = item("m1");
  const ItemList eps = {shared(e1), shared(e2)};
  const Case kCases[] = {
      {"series without its page", series, nullptr, nullptr, {}, {}, "", "detail", "s1", "", {}, 0, ""},
      {"series page, nothing loaded", series, shared(series), nullptr, {}, {}, "", "detail", "s1", "", {}, 0, ""},
      {"series next among episodes", series, shared(series), shared(e2), eps, {}, "", "", "", "e2", {"e1", "e2"}, 1, ""},
      {"series next not loaded", series, shared(series), shared(e9), eps, {}, "", "", "", "e9", {}, 0, ""},
      {"series picks from episodes", series, shared(series), nullptr, eps, {}, "", "", "", "e2", {"e1", "e2"}, 1, ""},
      {"folder opens a library", folder, nullptr, nullptr, {}, {}, "", "library", "f1", "", {}, 0, ""},
      {"collection without page", box, nullptr, nullptr, {}, {}, "", "detail", "b1", "", {}, 0, ""},
      {"collection picks a movie", box, shared(box), nullptr, {}, {shared(movie)}, "", "", "", "m1", {}, 0, ""},
      // The picked child is a series whose page is not open: routed again.
      {"collection picks a series", box, shared(box), nullptr, {}, {shared(series)}, "", "detail", "s1", "", {}, 0, ""},
      // A server that lists the collection among its own items: it is not a
      // child to play, or the routing would go round without end.
      {"collection lists itself", box, shared(box), nullptr, {}, {shared(box)}, "", "detail", "b1", "", {}, 0, ""},
      {"collection lists itself first", box, shared(box), nullptr, {}, {shared(box), shared(movie)}, "", "", "", "m1",
       {}, 0, ""},
      {"movie on its page", movie, shared(movie), nullptr, {}, {}, "v2", "", "", "m1", {}, 0, "v2"},
      {"movie elsewhere", movie, shared(series), nullptr, {}, {}, "v2", "", "", "m1", {}, 0, ""},
      {"episode alone", e1, nullptr, nullptr, {}, {}, "", "", "", "e1", {}, 0, ""},
  };
  for (const auto& c : kCases) {
    // A fresh App for each row, so the page state and route left by one case cannot decide the
    // next.
    AppHarness h;
    App& a = h.app();
    a.streamOpenings = false;  // these tests publish the opened playback themselves
    // The page state goes in before playItem, which chooses between route and playback from it.
    a.detailItem.Set(c.detail);
    a.detailNextEp.Set(c.next);
    a.detailEpisodes.Set(c.episodes);
    a.detailCollectionItems.Set(c.collection);
    a.detailSourceID.Set(c.source);
    a.playItem(c.it);
    auto s = a.player.Peek();
    // A row that expects a route also expects that no session record exists, so opening a page
    // cannot start a playback on the side.
    if (!c.want_route.empty()) {
      EXPECT_FALSE(s) << c.name;
      EXPECT_EQ(a.currentRoute.Peek().Kind, c.want_route) << c.name;
      EXPECT_EQ(a.currentRoute.Peek().ID, c.want_route_id) << c.name;
      continue;
    }
    ASSERT_TRUE(s) << c.name;
    EXPECT_EQ(s->Item.ID, c.want_play) << c.name;
    // The queue is filled when the episode played is among the loaded ones: e2 in {e1, e2} gives
    // both entries and index 1. With e9, which is not loaded, the queue stays empty and the index
    // is 0.
    EXPECT_EQ(ids(s->Queue), c.want_queue) << c.name;
    EXPECT_EQ(s->QueueIndex, c.want_index) << c.name;
    // The version chosen on the detail page counts only for the item that page shows. "v2" reaches
    // m1 on its own page, but is dropped when the page shows the series.
    EXPECT_EQ(s->MediaSourceID, c.want_source) << c.name;
    EXPECT_TRUE(s->Opening) << c.name;
    EXPECT_FALSE(s->Standalone) << c.name;
    // The second argument asks for a synchronous stop, so the playback is closed before the
    // harness goes away at the end of the row.
    a.stopPlayerSession(true, true);
  }
}

TEST(PlayRouting, PositionsAndQueueMoves) {
  AppHarness h;
  App& a = h.app();
  a.streamOpenings = false;  // these tests publish the opened playback themselves
  emby::BaseItem m = item("m1");
  // Both resume values are set, as a start at position 0 has to clear the percentage together with
  // the position.
  m.UserData.PlaybackPositionTicks = 5000;
  m.UserData.PlayedPercentage = 40;
  a.playItemAt(m, 0);
  ASSERT_TRUE(a.player.Peek());
  EXPECT_EQ(a.player.Peek()->Item.UserData.PlaybackPositionTicks, 0) << "position 0 starts from the beginning";
  EXPECT_EQ(a.player.Peek()->Item.UserData.PlayedPercentage, 0);

  const ItemList q = {shared(item("a")), shared(item("b")), shared(item("c"))};
  // No entry has the ID "zz", so there is no index to find and the record falls back to 0.
  a.playEpisodeWithQueue(q, item("zz"));
  EXPECT_EQ(a.player.Peek()->QueueIndex, 0) << "an unknown episode plays at index 0";
  a.playEpisodeWithQueue(q, item("c"));
  EXPECT_EQ(a.playerQueueIdx.Peek(), 2);

  // Comparing the record pointers is stricter than comparing items: a restart of the same entry
  // would publish a new record and fail here.
  auto before = a.player.Peek();
  a.playNextInQueue();  // on the last entry
  EXPECT_EQ(a.player.Peek(), before);
  a.playPrevInQueue();
  EXPECT_EQ(a.player.Peek()->Item.ID, "b");
  a.playPrevInQueue();
  EXPECT_EQ(a.player.Peek()->Item.ID, "a");
  before = a.player.Peek();
  a.playPrevInQueue();  // on the first entry
  EXPECT_EQ(a.player.Peek(), before);
  a.playNextInQueue();
  EXPECT_EQ(a.player.Peek()->Item.ID, "b");
  // With three entries the valid indices are 0 to 2, so -1 and 3 are the nearest values outside on
  // either side.
  for (int64_t bad : {int64_t{-1}, int64_t{3}}) {
    before = a.player.Peek();
    a.playQueueItem(q, bad);
    EXPECT_EQ(a.player.Peek(), before) << bad;
  }
  // An empty queue has no valid index, so even 0 must leave the current playback alone.
  a.playQueueItem({}, 0);
  EXPECT_EQ(a.player.Peek(), before);
}

// A queue move of a playback opened from files keeps its backend: the old
// record gives up the ownership before the new one takes it.
TEST(PlayRouting, StandaloneQueueMoveHandsOverTheBackend) {
  AppHarness h;
  App& a = h.app();
  a.streamOpenings = false;  // these tests publish the opened playback themselves
  auto files = emby::Client::NewClient("", "");
  files->SetServerType("local");
  const ItemList q = {shared(item("a")), shared(item("b"))};
  // Starts with a backend handed to the session instead of the App's own client, together with a
  // queue of two, so that the following move has somewhere to go.
  a.playItemWithBackend(files, true, true, "", 0, *q[0], q);
  auto first = a.player.Peek();
  ASSERT_TRUE(first && first->OwnsClient && first->Standalone);
  a.playNextInQueue();
  auto second = a.player.Peek();
  ASSERT_NE(second, first);
  EXPECT_EQ(second->Client, files);
  EXPECT_TRUE(second->Standalone);
  EXPECT_TRUE(second->OwnsClient);
  // Exactly one record may own the client after the move. Two owners would both be responsible for
  // ending it, and the stop of the first could take it away from the second.
  EXPECT_FALSE(first->OwnsClient);
  EXPECT_FALSE(second->supportsTranscodeQuality());
}

// --- Session start ------------------------------------------------------------

TEST(SessionStart, ResetsThePlayerAndPublishesAnOpeningRecord) {
  EmbyFixture emby;
  AppHarness h(SignedInto(emby.profileJSON("p1")));
  App& a = h.app();
  a.streamOpenings = false;  // these tests publish the opened playback themselves
  // Each of these is set to something other than its starting value, so a reset that playItem
  // leaves out shows up below. A new per-playback field belongs in both lists.
  a.playerErr.Set("old");
  a.playerHUD.Set(true);
  a.playerDrawer.Set(true);
  a.playerRate.Set("2.0x");
  a.playerAspect.Set("16:9");
  a.playerDeinterlace.Set(true);
  a.playerSubLoading.Set(4);
  a.playerSubTarget.Set(4);
  a.playerSeek.Set(99);
  a.playerVolume.Set(0.5);
  a.pendingSeekActive = a.pendingPausedSet = true;
  a.pendingSeekSessKey = 9;
  emby::BaseItem m = fullMovie("m1");
  m.UserData.IsFavorite = true;
  // Read before the start, because playItem raises the counter itself.
  const uint64_t seq = a.playSeq.load();
  a.playItem(m);
  auto s = a.player.Peek();
  ASSERT_TRUE(s);
  // One raise for the stop of the previous playback, one for this start.
  EXPECT_EQ(s->SessionKey, seq + 2);
  EXPECT_EQ(s->Engine, "system") << "no libmpv without a native window";
  EXPECT_EQ(s->StatusText, "Preparing stream…");
  EXPECT_TRUE(s->Opening);
  EXPECT_FALSE(s->Host);
  EXPECT_FALSE(s->MPV);
  EXPECT_EQ(a.playerErr.Peek(), "");
  EXPECT_FALSE(a.playerHUD.Peek());
  EXPECT_FALSE(a.playerDrawer.Peek());
  EXPECT_EQ(a.playerRate.Peek(), "1.0x");
  EXPECT_EQ(a.playerAspect.Peek(), "auto");
  EXPECT_FALSE(a.playerDeinterlace.Peek());
  // The two subtitle values rest at different numbers, -1 for the one loading and -2 for the
  // target. Both held 4 before, so neither can pass by chance.
  EXPECT_EQ(a.playerSubLoading.Peek(), -1);
  EXPECT_EQ(a.playerSubTarget.Peek(), -2);
  EXPECT_EQ(a.playerSeek.Peek(), 0);
  EXPECT_FALSE(a.pendingSeekActive || a.pendingPausedSet);
  EXPECT_EQ(a.pendingSeekSessKey, 0u);
  // Taken from the item's user data, so the heart is right before any details arrive.
  EXPECT_TRUE(a.playerFav.Peek());
  // The volume belongs to the user and outlives the reset: 0.5 stays, and the fresh libmpv
  // snapshot starts from it on a scale of 100, as 50.
  EXPECT_EQ(a.mpvSnap.Peek().Volume, 50);
  EXPECT_EQ(a.playerChapters.Peek().size(), 1u);
  EXPECT_NE(a.playerLogoURL.Peek().find("/Items/m1/Images/Logo"), std::string::npos) << a.playerLogoURL.Peek();
  EXPECT_EQ(a.playerItemMeta.Peek().ID, "m1");

  // The test flag makes libmpv the engine with no video window.
  a.mpvAvailable = true;
  a.forceMPVForTesting = true;
  // Set before the second start, as the status text is put into the record when playItem builds
  // it.
  a.langMode.Set("zh");
  a.playItem(m);
  EXPECT_EQ(a.player.Peek()->Engine, "libmpv");
  EXPECT_FALSE(a.player.Peek()->Host);
  EXPECT_EQ(a.player.Peek()->StatusText, "正在准备播放…");
}

TEST(SessionStart, EnrichmentByServerKind) {
  struct Case {
    const char* kind;
    bool full;  // the item needs no details
    bool want_segments_request;
  };
  // An Emby server gets a request for the item's details but none for media segments, Jellyfin
  // gets both, and a movie that is already complete gets no details request.
  constexpr Case kCases[] = {{"emby", false, false}, {"jellyfin", false, true}, {"emby", true, false}};
  for (const auto& c : kCases) {
    EmbyFixture emby;
    json full = {{"Id", "m1"},
                 {"Name", "Full"},
                 {"Type", "Movie"},
                 {"Overview", "x"},
                 {"ImageTags", {{"Logo", "L2"}}},
                 {"Chapters", json::array({{{"StartPositionTicks", 0}, {"Name", "One"}},
                                           {{"StartPositionTicks", 100000000}, {"Name", "Two"}}})}};
    routeItem(emby, full);
    // Ticks are 100 ns long, so the intro runs from 0 to 60 s. Chapter "Two" starts at 100,000,000
    // ticks, or 10 s, so the intro's end lies behind both chapters.
    emby.server().On("GET", "/MediaSegments/m1").Json({{"Items", json::array({{{"Type", "Intro"},
                                                                            {"StartTicks", 0},
                                                                            {"EndTicks", 600000000}}})}});
    // The kind replaces the server type in the profile, while the routes above are the same for
    // each row. A difference in the requests therefore comes from the client.
    AppHarness h(SignedInto(profile(emby, c.kind)));
    App& a = h.app();
    a.streamOpenings = false;  // these tests publish the opened playback themselves
    emby::BaseItem m = c.full ? fullMovie("m1") : item("m1");
    a.playItem(m);
    if (c.full) {
      // The condition is never true, so this runs for its full allowance. A check that something
      // did not happen needs that time, or it would pass before a stray request could go out.
      h.StepUntil([] { return false; }, 30);
      EXPECT_TRUE(emby.server().RequestsTo("/Items/m1").empty() &&
                  emby.server().RequestsTo("/Users/u1/Items/m1").empty())
          << c.kind << ": a complete movie fetches no details";
      continue;
    }
    // The item was handed in as "Name m1", so "Full" can only have come from the server.
    ASSERT_TRUE(h.StepUntil([&] { return a.playerItemMeta.Peek().Name == "Full"; })) << c.kind;
    EXPECT_NE(a.playerLogoURL.Peek().find("L2"), std::string::npos) << c.kind;
    if (c.want_segments_request) {
      // The intro's marks come after the fetched item's two chapters.
      ASSERT_TRUE(h.StepUntil([&] { return a.playerChapters.Peek().size() > 2; })) << c.kind;
      // The last entry carries a marker type, which tells the segment's mark from the two ordinary
      // chapters.
      EXPECT_NE(a.playerChapters.Peek().back().MarkerType, "") << c.kind;
    } else {
      // Gives segment marks that should not exist the time to appear before the two chapters are
      // counted.
      h.StepUntil([] { return false; }, 30);
      EXPECT_EQ(a.playerChapters.Peek().size(), 2u) << c.kind;
    }
    EXPECT_EQ(emby.server().RequestsTo("/MediaSegments/m1").size(), c.want_segments_request ? 1u : 0u) << c.kind;
  }
}

TEST(SessionStart, SeasonBecomesTheQueueOnlyWithoutOne) {
  EmbyFixture emby;
  json eps = {{"Items", json::array({EmbyFixture::Item("e1", "One", "Episode"), EmbyFixture::Item("e2", "Two", "Episode")})}};
  emby.server().On("GET", "/Shows/s1/Episodes").Json(eps);
  AppHarness h(SignedInto(emby.profileJSON("p1")));
  App& a = h.app();
  a.streamOpenings = false;  // these tests publish the opened playback themselves
  // A complete item turned into an episode. The series ID leads to the episodes route and the
  // season ID must turn up in its query.
  emby::BaseItem e2 = fullMovie("e2");
  e2.Type = "Episode";
  e2.SeriesID = "s1";
  e2.SeasonID = "se1";
  a.playItem(e2);
  // The season is fetched in the background, so the queue is still empty when playItem returns.
  EXPECT_TRUE(a.playerQueue.Peek().empty());
  ASSERT_TRUE(h.StepUntil([&] { return a.playerQueue.Peek().size() == 2; }));
  // The index is looked up in the fetched season: e2 is the second of e1 and e2, hence 1.
  EXPECT_EQ(a.playerQueueIdx.Peek(), 1);
  EXPECT_TRUE(a.player.Peek()->Queue.empty()) << "the record's own queue stays as handed in";
  EXPECT_EQ(emby.server().RequestsTo("/Shows/s1/Episodes").at(0).Query("SeasonId"), "se1");

  // Forgets the first playback's season request, so the final check sees just the second one's
  // traffic.
  emby.server().ClearRequests();
  const ItemList mine = {shared(e2)};
  // Even a queue of a single entry counts as given and must keep the season from being fetched.
  a.playEpisodeWithQueue(mine, e2);
  h.StepUntil([] { return false; }, 30);
  EXPECT_EQ(ids(a.playerQueue.Peek()), std::vector<std::string>{"e2"}) << "a given queue is kept";
  EXPECT_TRUE(emby.server().RequestsTo("/Shows/s1/Episodes").empty());
}

// Interleavings: results of a replaced playback change nothing.
TEST(SessionStart, LateResultsOfAnOlderPlaybackAreDropped) {
  EmbyFixture emby;
  std::atomic<bool> release{false};
  emby.server().On("GET", "/Items/slow").Handle([&](const vesk::testing::RecordedRequest&) {
    // Holds the answer until the test releases it, which lets the test replace or stop the
    // playback while the request is under way.
    waitFor([&] { return release.load(); });
    return vesk::testing::Reply::Json({{"Id", "slow"}, {"Name", "Late details"}, {"Type", "Movie"}});
  });
  emby.server().On("GET", "/Users/u1/Items/slow").Handle([&](const vesk::testing::RecordedRequest&) {
    waitFor([&] { return release.load(); });
    return vesk::testing::Reply::Json({{"Id", "slow"}, {"Name", "Late details"}, {"Type", "Movie"}});
  });
  AppHarness h(SignedInto(emby.profileJSON("p1")));
  App& a = h.app();
  a.streamOpenings = false;  // these tests publish the opened playback themselves
  a.playItem(item("slow"));
  // The request has to be at the server before the playback is replaced. Otherwise it might not be
  // sent at all, and no late answer would be tested.
  ASSERT_TRUE(waitFor([&] { return !emby.server().RequestsTo("/Items/slow").empty() ||
                                   !emby.server().RequestsTo("/Users/u1/Items/slow").empty(); }));
  // This movie is complete and fetches no details, so a change of the meta afterwards could only
  // come from the older request.
  a.playItem(fullMovie("m2"));
  release = true;
  h.StepUntil([] { return false; }, 60);
  EXPECT_EQ(a.playerItemMeta.Peek().ID, "m2");
  EXPECT_EQ(a.player.Peek()->Item.ID, "m2");

  // A stop while a late result is on its way: nothing comes back to life.
  release = false;
  a.playItem(item("slow"));
  // The first playback's request is still among those recorded, so the sum of both paths has to
  // reach two before this playback's own request is known to be waiting.
  ASSERT_TRUE(waitFor([&] { return emby.server().RequestsTo("/Items/slow").size() +
                                       emby.server().RequestsTo("/Users/u1/Items/slow").size() >= 2; }));
  a.stopPlayerSession(true, false);
  release = true;
  h.StepUntil([] { return false; }, 60);
  EXPECT_FALSE(a.player.Peek());
  EXPECT_EQ(a.playerItemMeta.Peek().ID, "slow") << "the stop leaves the meta, but the late details never arrive";
  // The name is still the one handed in, "Name slow". Comparing the ID alone would prove nothing,
  // as the late details carry the same one.
  EXPECT_NE(a.playerItemMeta.Peek().Name, "Late details");
}

// --- Stop and reports -------------------------------------------------------------

TEST(SessionStop, ReportsAndTheWatchedRuleWithARealPlayer) {
  struct Case {
    const char* kind;
    int64_t seek_ms;
    bool want_played;
  };
  constexpr Case kCases[] = {{"emby", 1000, false}, {"jellyfin", 3700, true}};
  for (const auto& c : kCases) {
    EmbyFixture emby;
    routeReports(emby);
    // The server's list names r9 while the page starts with m1. Seeing r9 later proves that the
    // list was fetched again and not just edited in place.
    emby.server().On("GET", "/Users/u1/Items/Resume").Json({{"Items", json::array({EmbyFixture::Item("r9", "R")})}});
    AppHarness h(SignedInto(profile(emby, c.kind)));
    App& a = h.app();
    a.streamOpenings = false;  // these tests publish the opened playback themselves
    emby::BaseItem m = fullMovie("m1");
    m.RunTimeTicks = 999'999'999'999;  // the player's duration wins
    a.homeResume.Set({shared(m)});
    a.playerVolume.Set(0.8);
    a.playItem(m);
    // The player is opened after playItem, because playItem first stops the previous playback and
    // publishes the record that publishOpened copies.
    auto p = openClip();
    ASSERT_TRUE(p);
    auto rec = publishOpened(a, p);
    a.reportPlaybackStart(rec);
    ASSERT_TRUE(waitFor([&] { return !emby.server().RequestsTo("/Sessions/Playing").empty(); })) << c.kind;
    const json start = emby.server().RequestsTo("/Sessions/Playing").at(0).JsonBody();
    EXPECT_EQ(start["ItemId"], "m1") << c.kind;
    EXPECT_EQ(start["PlaySessionId"], "ps-m1") << c.kind;
    // The volume of 0.8 goes out on a scale of 100.
    EXPECT_EQ(start["VolumeLevel"], 80) << c.kind;
    EXPECT_EQ(start["CanSeek"], true) << c.kind;
    // No version was chosen for this playback, and an empty source ID is left out of the body
    // instead of being sent as an empty string.
    EXPECT_FALSE(start.contains("MediaSourceId")) << c.kind;
    EXPECT_FALSE(start.contains("EventName")) << c.kind;

    // The seek needs a loaded file, and the stop needs the player's duration, so both are awaited
    // first.
    ASSERT_TRUE(waitFor([&] { return p->Snapshot().Ready && p->Snapshot().Duration > 0; })) << c.kind;
    // Paused before the seek, so the position stands still between the reading of want_pos below
    // and the stop. A playing clip would move on and break the exact comparison.
    p->Pause();
    // The table is in milliseconds and the player takes nanoseconds: 3700 becomes 3,700,000,000.
    p->Seek(c.seek_ms * 1'000'000);
    ASSERT_TRUE(waitFor([&] { return std::abs(p->Snapshot().Position - c.seek_ms * 1'000'000) < 200'000'000; }))
        << c.kind;
    // Read before the stop, which closes the player. Ticks are 100 ns, so a position of exactly 1
    // s would be 10,000,000.
    const int64_t want_pos = durationToTicks(std::chrono::nanoseconds(p->Snapshot().Position));
    a.stopPlayerSession(true, false);
    EXPECT_FALSE(a.player.Peek());
    ASSERT_TRUE(waitFor([&] { return closed(p); })) << c.kind << ": the asynchronous close ends the player";
    EXPECT_FALSE(a.activeMPVForTesting());
    // The stop returned before its report was sent. This wait covers the background work, so the
    // count below is final.
    ASSERT_TRUE(a.WaitShutdown(5s)) << c.kind;
    const auto stopped = emby.server().RequestsTo("/Sessions/Playing/Stopped");
    ASSERT_EQ(stopped.size(), 1u) << c.kind;
    const json body = stopped[0].JsonBody();
    EXPECT_EQ(body["PositionTicks"], want_pos) << c.kind;
    // Ten ticks are one microsecond, so the reported position is a whole number of microseconds.
    EXPECT_EQ(body["PositionTicks"].get<int64_t>() % 10, 0) << c.kind;
    // The stopped report differs from the start report here: it says that seeking is not possible
    // and gives volume 0, though the volume is still 0.8.
    EXPECT_EQ(body["CanSeek"], false) << c.kind;
    EXPECT_EQ(body["VolumeLevel"], 0) << c.kind;
    EXPECT_FALSE(body.contains("AudioStreamIndex")) << c.kind;
    EXPECT_FALSE(body.contains("DurationTicks")) << c.kind;
    // The pages' copy: the lists were fetched again after the report.
    ASSERT_TRUE(h.StepUntil([&] { return ids(a.homeResume.Peek()) == std::vector<std::string>{"r9"}; })) << c.kind;
    EXPECT_EQ(emby.server().RequestsTo("/Shows/NextUp").size(), 1u) << c.kind;
  }
}

TEST(SessionStop, WatchedRuleOnThePagesCopies) {
  EmbyFixture emby;
  routeReports(emby);
  // A failing list route: had the stop asked for the list, the request would be recorded and the
  // page would still have to keep what it shows.
  emby.server().On("GET", "/Users/u1/Items/Resume").Status(500).Body("down");
  AppHarness h(SignedInto(emby.profileJSON("p1")));
  App& a = h.app();
  a.streamOpenings = false;  // these tests publish the opened playback themselves
  emby::BaseItem m = fullMovie("m1");
  m.RunTimeTicks = 40'000'000;  // the clip's 4 s
  a.homeResume.Set({shared(m)});
  a.playItem(m);
  auto p = openClip();
  ASSERT_TRUE(p);
  publishOpened(a, p);
  ASSERT_TRUE(waitFor([&] { return p->Snapshot().Ready && p->Snapshot().Duration > 0; }));
  p->Pause();
  // 3.8 s of the 4 s clip is 95 %. The wait below accepts a landing beyond 3.6 s, which is 90 %,
  // and the item must count as watched from there.
  p->Seek(3'800'000'000);
  ASSERT_TRUE(waitFor([&] { return p->Snapshot().Position > 3'600'000'000; }));
  a.stopPlayerSession(false, true);
  EXPECT_TRUE(closed(p)) << "a synchronous stop closes before it returns";
  ASSERT_EQ(a.homeResume.Peek().size(), 1u);
  // The stop replaces or updates the page's copy itself, as no list is fetched here. A watched
  // item has its resume position cleared, so it shows 100 % and tick 0 instead of 95 % and
  // 38,000,000.
  const emby::UserData ud = a.homeResume.Peek()[0]->UserData;
  EXPECT_TRUE(ud.Played);
  EXPECT_EQ(ud.PlaybackPositionTicks, 0);
  EXPECT_EQ(ud.PlayedPercentage, 100);
  ASSERT_TRUE(a.WaitShutdown(5s));
  h.StepUntil([] { return false; }, 30);
  EXPECT_EQ(a.homeResume.Peek()[0]->ID, "m1") << "a synchronous stop fetches no lists; a failed one keeps it";
  EXPECT_TRUE(emby.server().RequestsTo("/Users/u1/Items/Resume").empty());
}

TEST(SessionStop, WithoutAnOpenedStream) {
  struct Case {
    const char* name;
    bool reloaded;
    std::string method, play_session;
    bool want_stopped, want_encodings;
  };
  const Case kCases[] = {
      {"opening: nothing to report", false, "", "", false, false},
      {"opening of a transcode: its stop only", false, "Transcode", "ps", false, true},
      {"reloaded: the kept start position", true, "DirectPlay", "ps", true, false},
  };
  for (const auto& c : kCases) {
    EmbyFixture emby;
    routeReports(emby);
    AppHarness h(SignedInto(emby.profileJSON("p1")));
    App& a = h.app();
    a.streamOpenings = false;  // these tests publish the opened playback themselves
    emby::BaseItem m = fullMovie("m1");
    a.homeResume.Set({shared(m)});
    a.playItem(m);
    // Changes a copy of the opening record and publishes it with no player attached. The stop then
    // has to decide from Reloaded, the method and the play session alone.
    auto rec = std::make_shared<playerSession>(*a.player.Peek());
    rec->Reloaded = c.reloaded;
    // 2 s are 20,000,000 ticks, the value looked for in the report and in the page's copy.
    rec->StartPosition = 2s;
    rec->PlayMethod = c.method;
    rec->PlaySessionID = c.play_session;
    a.player.Set(rec);
    a.stopPlayerSession(true, false);
    ASSERT_TRUE(a.WaitShutdown(5s)) << c.name;
    const auto stopped = emby.server().RequestsTo("/Sessions/Playing/Stopped");
    EXPECT_EQ(stopped.size(), c.want_stopped ? 1u : 0u) << c.name;
    if (c.want_stopped) {
      EXPECT_EQ(stopped.at(0).JsonBody()["PositionTicks"], 20'000'000) << c.name;
    }
    // The request that ends an encoding depends on the Transcode method and is separate from the
    // stopped report: the second row has the one without the other.
    EXPECT_EQ(emby.server().RequestsTo("/Videos/ActiveEncodings").size(), c.want_encodings ? 1u : 0u) << c.name;
    // The page's copy moves only together with a stopped report, so a playback given up while
    // opening leaves the old resume point.
    EXPECT_EQ(a.homeResume.Peek()[0]->UserData.PlaybackPositionTicks, c.want_stopped ? 20'000'000 : 0) << c.name;
  }
}

// A new player whose stream has not answered yet reports 0, not where it will
// start: the reports carry the start position instead of resetting the
// server's resume point, and a stop still sends its report.
TEST(SessionStop, APlayerNotYetAnsweringStandsAtTheStartPosition) {
  struct Case {
    const char* name;
    bool system_engine;
    bool reloaded;
  };
  constexpr Case kCases[] = {
      {"libmpv, first opening", false, false},
      {"libmpv, reload", false, true},
      {"system engine, first opening", true, false},
      {"system engine, reload", true, true},
  };
  for (const auto& c : kCases) {
    EmbyFixture emby;
    routeReports(emby);
    // The connection is accepted but no headers follow for five minutes, so the player exists and
    // stays not ready for the whole case.
    emby.server().On("GET", "/stalled.mkv").Body("").StallBeforeHeaders(std::chrono::minutes(5));
    AppHarness h(SignedInto(emby.profileJSON("p1")));
    App& a = h.app();
    a.streamOpenings = false;  // these tests publish the opened playback themselves
    a.progressInterval = 40ms;
    emby::BaseItem m = fullMovie("m1");
    // 10 s long, so the start position of 3 s is 30 %. With a very short runtime the watched rule
    // could apply and clear the position checked at the end.
    m.RunTimeTicks = 100'000'000;
    a.homeResume.Set({shared(m)});
    a.playItem(m);
    const std::string url = emby.server().Url("/stalled.mkv");
    std::shared_ptr<mpv::Player> mp;
    std::shared_ptr<vesk::ui::video::VideoPlayer> vp;
    auto rec = std::make_shared<playerSession>(*a.player.Peek());
    if (c.system_engine) {
      vesk::ui::video::engineOptions eo;
      // GStreamer's fakesink discards the sound, so the system engine runs without an audio
      // device.
      eo.audioSink = "fakesink";
      auto opened = vesk::ui::video::open("stalled", url, std::nullopt, eo);
      ASSERT_TRUE(opened) << opened.error().Message();
      vp = *opened;
      rec->Engine = "system";
      rec->Player = vp;
      rec->Opening = false;
      a.player.Set(rec);
    } else {
      mpv::OpenOptions o;
      o.URL = url;
      auto opened = mpv::Player::Open(std::move(o));
      ASSERT_TRUE(opened) << opened.error().Message();
      mp = std::shared_ptr<mpv::Player>(std::move(*opened));
      rec = publishOpened(a, mp);
    }
    // Changes the published record itself, as rec is the very object the App holds. It has to
    // happen before the reporter starts, or the first progress report could still carry position
    // 0.
    rec->Reloaded = c.reloaded;
    rec->StartPosition = 3s;
    a.startProgressReporter();
    ASSERT_TRUE(h.StepUntil([&] { return !emby.server().RequestsTo("/Sessions/Playing/Progress").empty(); }))
        << c.name;
    // Guards the test's premise: with a stream that had answered, the player's own position would
    // be reported and the checks below would say nothing.
    ASSERT_FALSE(mp ? mp->Snapshot().Ready : vp->Ready()) << c.name << ": the stream must not have answered";
    // 3 s as ticks. The player itself stands at 0, so this value can only come from StartPosition.
    EXPECT_EQ(emby.server().RequestsTo("/Sessions/Playing/Progress").at(0).JsonBody()["PositionTicks"], 30'000'000)
        << c.name;
    a.stopPlayerSession(true, false);
    ASSERT_TRUE(a.WaitShutdown(5s)) << c.name;
    const auto stopped = emby.server().RequestsTo("/Sessions/Playing/Stopped");
    ASSERT_EQ(stopped.size(), 1u) << c.name;
    EXPECT_EQ(stopped[0].JsonBody()["PositionTicks"], 30'000'000) << c.name;
    // The page's copy follows the same rule as the report, so the resume point shown agrees with
    // the one sent to the server.
    EXPECT_EQ(a.homeResume.Peek()[0]->UserData.PlaybackPositionTicks, 30'000'000) << c.name;
  }
}

TEST(SessionStop, StandaloneReportsButTouchesNoPages) {
  EmbyFixture emby;
  routeReports(emby);
  AppHarness h(SignedInto(emby.profileJSON("p1")));
  App& a = h.app();
  a.streamOpenings = false;  // these tests publish the opened playback themselves
  emby::BaseItem m = fullMovie("m1");
  a.homeResume.Set({shared(m)});
  // The cloned session talks to the same fixture server, so its reports can be counted there,
  // while the playback itself is marked as standalone.
  a.playItemWithBackend(a.client->CloneSession(), true, false, "", 0, m, {});
  auto rec = std::make_shared<playerSession>(*a.player.Peek());
  rec->Reloaded = true;
  rec->StartPosition = 3s;
  a.player.Set(rec);
  a.stopPlayerSession(true, false);
  ASSERT_TRUE(a.WaitShutdown(5s));
  EXPECT_EQ(emby.server().RequestsTo("/Sessions/Playing/Stopped").size(), 1u);
  // The report went out with 3 s, yet the page's item of the same ID keeps 0: a standalone
  // playback's item does not belong to the pages.
  EXPECT_EQ(a.homeResume.Peek()[0]->UserData.PlaybackPositionTicks, 0);
  EXPECT_TRUE(emby.server().RequestsTo("/Shows/NextUp").empty());
}

// A server that never answers: the report ends with its 5 s limit, and the
// shutdown wait gives up after its own limit. The stall outlasts the final
// wait, so the report can only have ended by its limit.
TEST(SessionStop, StalledServerEndsWithinTheLimit) {
  EmbyFixture emby;
  emby.server().On("POST", "/Sessions/Playing/Stopped").StallBeforeHeaders(std::chrono::minutes(5));
  AppHarness h(SignedInto(emby.profileJSON("p1")));
  App& a = h.app();
  a.streamOpenings = false;  // these tests publish the opened playback themselves
  a.playItem(fullMovie("m1"));
  auto rec = std::make_shared<playerSession>(*a.player.Peek());
  // Makes the stop send a report although no player is attached, which is what has to run into the
  // stall.
  rec->Reloaded = true;
  rec->StartPosition = 3s;
  a.player.Set(rec);
  a.stopPlayerSession(true, false);
  // 600 ms is well below the report's 5 s, so this wait must give up and say so. Giving up does
  // not end the work, and the second call goes on waiting for the same report.
  EXPECT_FALSE(a.WaitShutdown(600ms)) << "the wait did not wait for the report to the stalled server";
  EXPECT_TRUE(a.WaitShutdown(60s)) << "the report to the stalled server outlived its limit";
  // A report that ran into its limit is not sent again.
  EXPECT_EQ(emby.server().RequestsTo("/Sessions/Playing/Stopped").size(), 1u);
}

TEST(SessionReports, ProgressEveryIntervalWhileAPlayerIsAttached) {
  EmbyFixture emby;
  routeReports(emby);
  AppHarness h(SignedInto(emby.profileJSON("p1")));
  App& a = h.app();
  a.streamOpenings = false;  // these tests publish the opened playback themselves
  // Shortened before the reporter starts, so that several intervals fit into the waits of this
  // test.
  a.progressInterval = 40ms;
  a.playItem(fullMovie("m1"));
  // While the stream opens no player is attached: nothing is sent.
  a.startProgressReporter();
  EXPECT_TRUE(a.progressReporterRunningForTesting());
  h.StepUntil([] { return false; }, 40);
  EXPECT_TRUE(emby.server().RequestsTo("/Sessions/Playing/Progress").empty());
  auto p = openClip();
  ASSERT_TRUE(p);
  // The running reporter picks up the new record by itself. Starting it early is therefore
  // harmless, and it needs no restart when the stream opens.
  publishOpened(a, p);
  ASSERT_TRUE(h.StepUntil([&] { return !emby.server().RequestsTo("/Sessions/Playing/Progress").empty(); }));
  const json body = emby.server().RequestsTo("/Sessions/Playing/Progress").at(0).JsonBody();
  // The event name sets a progress report apart from the start report, which has none.
  EXPECT_EQ(body["EventName"], "TimeUpdate");
  EXPECT_EQ(body["ItemId"], "m1");
  EXPECT_EQ(body["CanSeek"], true);
  a.stopPlayerSession(true, true);
  EXPECT_FALSE(a.progressReporterRunningForTesting());
  // A report sent just before the stop may still be on its way to the server;
  // a reporter left running would send about five more in each wait below.
  h.StepUntil([] { return false; }, 200);
  // Counted after the first wait, when a report already under way has arrived. An unchanged count
  // after the second wait then means that the reporter has ended.
  const size_t n = emby.server().RequestsTo("/Sessions/Playing/Progress").size();
  h.StepUntil([] { return false; }, 200);
  EXPECT_EQ(emby.server().RequestsTo("/Sessions/Playing/Progress").size(), n) << "the stop ends the reporter";
  ASSERT_TRUE(a.WaitShutdown(5s));
}

// A stop's asynchronous close waits behind an older close on the libmpv lock;
// a start that stores its player meanwhile must keep it.
TEST(SessionStop, StaleCloseSparesTheNewerPlayer) {
  AppHarness h;
  App& a = h.app();
  a.streamOpenings = false;  // these tests publish the opened playback themselves
  a.playItem(fullMovie("a"));
  auto pa = openClip();
  ASSERT_TRUE(pa);
  publishOpened(a, pa);
  std::shared_ptr<mpv::Player> pb;
  {
    // While this scope holds the lock, none of the asynchronous closes can go ahead, which forces
    // the order a busy machine would produce only now and then. publishOpened is called with the
    // lock already held by this thread.
    auto held = a.mpvOpLockForTesting();
    a.playItem(fullMovie("b"));  // stops a: its close waits for the lock
    pb = openClip();
    ASSERT_TRUE(pb);
    // b's opening won the lock race and stored its player.
    publishOpened(a, pb);
    a.playItem(fullMovie("c"));  // stops b while a's close still waits
    auto pc = openClip();
    ASSERT_TRUE(pc);
    publishOpened(a, pc);
  }
  // The lock was released at the end of the scope, so both waiting closes run now, at a time when
  // c's player is the registered one.
  ASSERT_TRUE(waitFor([&] { return closed(pa) && closed(pb); }));
  // Taken from the current record, as the variable of the same name ended with the scope above.
  auto pc = a.player.Peek()->MPV;
  // Leaves time for a close that wrongly picked the registered player instead of its own.
  std::this_thread::sleep_for(200ms);
  EXPECT_FALSE(closed(pc)) << "an older stop closed the newest playback's player";
  EXPECT_EQ(a.activeMPVForTesting(), pc);
  a.stopPlayerSession(true, true);
  EXPECT_TRUE(closed(pc));
}

// --- Video window input -----------------------------------------------------------

TEST(VideoInput, SingleClickPausesOnlyItsOwnPlayback) {
  AppHarness h;
  App& a = h.app();
  a.streamOpenings = false;  // these tests publish the opened playback themselves
  a.playItem(fullMovie("a"));
  auto pa = openClip();
  ASSERT_TRUE(pa);
  auto ra = publishOpened(a, pa);
  // The tests below read the paused state from the snapshot, which means something only once the
  // file is loaded.
  ASSERT_TRUE(waitFor([&] { return pa->Snapshot().Ready; }));
  auto cb = a.playerHostCallbacks(false);

  cb.OnClick();
  h.Step();
  // Together with the 2 ms below this makes 211 ms: one check just before the 210 ms limit and one
  // just after. The delay exists because a first click may turn out to be half of a double click.
  h.Step(209ms);
  EXPECT_FALSE(pa->Snapshot().Paused);
  h.Step(2ms);
  EXPECT_TRUE(waitFor([&] { return pa->Snapshot().Paused; })) << "a single click pauses after 210 ms";

  // A double click never also toggles pause.
  cb.OnClick();
  h.Step();
  // Comes before the 210 ms are over and withdraws the waiting pause. The player was paused by the
  // first part, so a toggle that slipped through would set it playing.
  cb.OnDoubleClick();
  h.Step(300ms);
  // The step moves the harness's time past the limit, but libmpv carries out commands on its own
  // thread and needs real time to show an unwanted one.
  std::this_thread::sleep_for(100ms);
  EXPECT_TRUE(pa->Snapshot().Paused);

  // A click while the drawer is open only closes it.
  a.playerDrawer.Set(true);
  cb.OnClick();
  h.Step(300ms);
  EXPECT_FALSE(a.playerDrawer.Peek());
  std::this_thread::sleep_for(100ms);
  EXPECT_TRUE(pa->Snapshot().Paused);

  // A click on the old playback followed by a new one within 210 ms.
  cb.OnClick();
  h.Step();
  // Starts while the click's delay is still running. The delayed action must notice that its
  // playback is gone instead of acting on whichever is current when it fires.
  a.playItem(fullMovie("b"));
  auto pb = openClip();
  ASSERT_TRUE(pb);
  publishOpened(a, pb);
  ASSERT_TRUE(waitFor([&] { return pb->Snapshot().Ready; }));
  h.Step(300ms);
  std::this_thread::sleep_for(150ms);
  EXPECT_FALSE(pb->Snapshot().Paused) << "the old playback's click paused the new one";
  a.stopPlayerSession(true, true);
}

TEST(VideoInput, WheelStepsVolumeWithinBounds) {
  AppHarness h;
  App& a = h.app();
  a.streamOpenings = false;  // these tests publish the opened playback themselves
  auto cb = a.playerHostCallbacks(false);
  // Already at the top, so a step up has to stay at 1.0.
  a.playerVolume.Set(1.0);
  cb.OnWheel(120);
  h.Step();
  EXPECT_DOUBLE_EQ(a.playerVolume.Peek(), 1.0);
  a.playerVolume.Set(0.3);
  const int want[] = {25, 20, 15, 10, 5, 0, 0, 0};
  // Each event lowers the volume by 5 points, from 30 down to 0, and the repeated zeros check the
  // lower bound.
  for (int w : want) {
    // A very large delta, -1,048,576, still counts as one step: only its direction matters, so a
    // fast wheel cannot drop the volume at once.
    cb.OnWheel(-1 << 20);
    h.Step();
    // Rounds to the nearest whole point, since repeated subtraction may leave a value such as
    // 14.999999 where 15 is meant.
    EXPECT_EQ(static_cast<int>(std::floor(a.playerVolume.Peek() * 100 + 0.5)), w);
    EXPECT_GE(a.playerVolume.Peek(), 0.0);
  }
  // Movements: forwarded while the HUD is hidden, thinned while it shows.
  const int64_t tick = a.playerHUDTick.Peek();
  for (int i = 0; i < 5; ++i) cb.OnMouseMove();
  h.Step();
  EXPECT_EQ(a.playerHUDTick.Peek(), tick + 5);
  a.playerHUDShown = true;
  for (int i = 0; i < 50; ++i) cb.OnMouseMove();
  h.Step();
  // The five earlier moves all counted. Of these fifty at most two may, which leaves room for the
  // loop to cross from one thinning interval into the next.
  EXPECT_LE(a.playerHUDTick.Peek(), tick + 7);
}

// Moves are thinned on the wall clock: one set back must not swallow them
// while the HUD shows, or it would hide under a moving mouse.
TEST(VideoInput, MovesWhileTheHUDShowsSurviveWallClockSteps) {
  AppHarness h;
  App& a = h.app();
  a.streamOpenings = false;
  std::chrono::system_clock::time_point wall = std::chrono::system_clock::from_time_t(1'798'000'000);
  // Captures the variable by reference, so the steps added to it below are what the App reads as
  // the current time.
  a.wallClock = [&] { return wall; };
  a.playerHUDShown = true;
  struct Case {
    const char* name;
    std::chrono::system_clock::duration step;
    int64_t want_ticks;
  };
  const Case kCases[] = {
      {"set back an hour", -std::chrono::hours(1), 2},
      {"100 ms on is thinned", std::chrono::milliseconds(100), 1},
      {"a day on", std::chrono::hours(24), 2},
  };
  for (const Case& c : kCases) {
    // New callbacks for each row. The first move has to count in every row, so the expected number
    // is 2 when the second passes and 1 when it is thinned.
    auto cb = a.playerHostCallbacks(false);
    const int64_t tick = a.playerHUDTick.Peek();
    cb.OnMouseMove();
    wall += c.step;
    cb.OnMouseMove();
    h.Step();
    EXPECT_EQ(a.playerHUDTick.Peek() - tick, c.want_ticks) << c.name;
  }
}

// --- Pending values of remote commands ----------------------------------------------

TEST(RemotePending, SeekReconcile) {
  AppHarness h;
  App& a = h.app();
  a.streamOpenings = false;  // these tests publish the opened playback themselves
  auto now = std::chrono::steady_clock::time_point{} + 1h;
  a.steadyClock = [&] { return now; };
  // Built by hand without starting a playback: these functions need no more than the session key
  // and the runtime.
  playerSession s;
  s.SessionKey = 7;
  s.Item.RunTimeTicks = 1'000'000'000;  // 100 s
  struct Case {
    const char* name;
    // The seek goes from one position to the target, and after the given age the player reports
    // pos. With hold the report is not believed yet and the target is shown; with notify the
    // pending seek has ended and the reported position is shown.
    double from, target;
    std::chrono::milliseconds age;
    double pos;
    bool hold, notify;
    double want_pos;
  };
  // A short seek needs more than nearness: from 10 to 11 a report of 10.1 may still be the old
  // position, so it is held at 100 ms and accepted at 400 ms. A report of 10.3 for the target 10.5
  // is closer and has clearly left 10, so it passes early. For the far seek to 80, a report of 75
  // is near enough. After 4 s any report wins, even 12 for a target of 50.
  const Case kCases[] = {
      {"travelling", 10, 50, 100ms, 12, true, false, 50},
      {"arrived, long span", 10, 50, 100ms, 49, false, true, 49},
      {"near, short span, young", 10, 11, 100ms, 10.1, true, false, 11},
      {"near, short span, old", 10, 11, 400ms, 10.1, false, true, 10.1},
      {"very near and moved", 10, 10.5, 100ms, 10.3, false, true, 10.3},
      {"far seek, within 6 s", 10, 80, 100ms, 75, false, true, 75},
      {"deadline passed", 10, 50, 4001ms, 12, false, true, 12},
  };
  for (const auto& c : kCases) {
    // Each row starts at the same instant, so its age is measured from its own seek and not from
    // those before it.
    now = std::chrono::steady_clock::time_point{} + 1h;
    EXPECT_EQ(a.beginPendingSeek(&s, c.from, c.target), c.target) << c.name;
    now += c.age;
    const auto r = a.reconcilePendingSeek(&s, c.pos);
    EXPECT_EQ(r.hold, c.hold) << c.name;
    EXPECT_EQ(r.notify, c.notify) << c.name;
    EXPECT_DOUBLE_EQ(r.position, c.want_pos) << c.name;
    // A held row leaves its seek pending, which must not carry over into the next.
    a.clearPlaybackPendingState();
  }
  // Bad targets and other sessions.
  EXPECT_EQ(a.beginPendingSeek(&s, 0, -5), 0);
  // Comparisons with NaN are false, so a plain clamp could let it through; it has to end as 0.
  EXPECT_EQ(a.beginPendingSeek(&s, 0, std::nan("")), 0);
  EXPECT_EQ(a.beginPendingSeek(&s, 0, 1e9), 100) << "capped to the known duration";
  EXPECT_EQ(a.playerSeek.Peek(), 100);
  {
    // A libmpv report of another playback does not cap a session libmpv does
    // not play.
    mpv::Snapshot stale;
    // 30 s in nanoseconds. If this leftover report were used as the limit, the seek would stop at
    // 30 and not at the item's 100.
    stale.Duration = 30'000'000'000;
    a.mpvSnap.Set(stale);
    EXPECT_EQ(a.beginPendingSeek(&s, 0, 1e9), 100);
    a.mpvSnap.Set(mpv::Snapshot{});
  }
  // The pending seek belongs to key 7. Asking with key 8 neither holds nor notifies, and it also
  // drops the pending seek, so a value of an older playback cannot linger.
  playerSession other;
  other.SessionKey = 8;
  const auto r = a.reconcilePendingSeek(&other, 3);
  EXPECT_FALSE(r.hold || r.notify);
  EXPECT_FALSE(a.pendingSeekActive);
  EXPECT_EQ(a.reconcilePendingSeek(&s, 4).position, 4) << "nothing pending";
  a.setSyncedSeek(-1);
  EXPECT_EQ(a.playerSeek.Peek(), 0);
  // Infinity is turned into 0 like the negative value before it, so neither can reach the seek bar
  // or the remembered position.
  a.setSyncedSeek(std::numeric_limits<double>::infinity());
  EXPECT_EQ(a.lastSyncedSeek, 0);
}

TEST(RemotePending, PausedAndMutedForTwoSeconds) {
  AppHarness h;
  App& a = h.app();
  a.streamOpenings = false;  // these tests publish the opened playback themselves
  auto now = std::chrono::steady_clock::time_point{} + 1h;
  a.steadyClock = [&] { return now; };
  // The player still reports false, but the remote command's value wins for two seconds, so the
  // controls do not flicker back before the player has followed.
  a.setPendingPaused(true);
  EXPECT_TRUE(a.effectivePaused(false));
  now += 1999ms;
  EXPECT_TRUE(a.effectivePaused(false));
  now += 2ms;
  // 2001 ms after the command the report wins again. The call itself clears the pending flag,
  // which the next line checks.
  EXPECT_FALSE(a.effectivePaused(false));
  EXPECT_FALSE(a.pendingPausedSet);
  a.setPendingMuted(true);
  EXPECT_TRUE(a.effectiveMuted(true)) << "the report agrees: the pending value is forgotten";
  EXPECT_FALSE(a.pendingMutedSet);
  // The pending value was dropped as soon as the report agreed, well within its two seconds, so a
  // later report of false counts at once.
  EXPECT_FALSE(a.effectiveMuted(false));
  a.setPendingSpeed(2);
  EXPECT_TRUE(a.pendingSpeedSet);
  const int64_t calls = a.notifyRemoteCalls.load();
  a.notifyRemote();
  EXPECT_EQ(a.notifyRemoteCalls.load(), calls + 1);
}


// A local-folder source keeps the watched state in the settings store, from
// the stopped report's position and the duration it carries.
TEST(SessionStop, LocalFileSourceKeepsTheWatchedState) {
  struct Case {
    int64_t seek_ms;
    bool want_played;
  };
  // The clip lasts 4 s, so these stops lie at 25 % and 95 %.
  constexpr Case kCases[] = {{1000, false}, {3800, true}};
  for (const auto& c : kCases) {
    AppHarness h;
    App& a = h.app();
    a.streamOpenings = false;  // these tests publish the opened playback themselves
    vesk::testing::TempDir media("orvan-local");
    config::ServerProfile p;
    p.ID = "files";
    p.Name = "Files";
    p.ServerType = "local";
    p.URL = media.path();
    // The backend gets the App's own settings store, so what it writes on the stopped report can
    // be read from that store below.
    auto made = backend::NewForProfile(a.store, p);
    ASSERT_TRUE(made && *made);
    std::shared_ptr<emby::Backend> files = *made;
    // The item carries no runtime, so the duration stored later has to come from the player.
    // Nothing here puts a file into the folder; the picture comes from openClip.
    emby::BaseItem clip = item("/colour.mkv", "Movie");
    a.playItemWithBackend(files, true, true, "", 0, clip, {});
    auto pl = openClip();
    ASSERT_TRUE(pl);
    publishOpened(a, pl);
    ASSERT_TRUE(waitFor([&] { return pl->Snapshot().Ready && pl->Snapshot().Duration > 0; }));
    pl->Pause();
    pl->Seek(c.seek_ms * 1'000'000);
    ASSERT_TRUE(waitFor([&] { return std::abs(pl->Snapshot().Position - c.seek_ms * 1'000'000) < 200'000'000; }));
    a.stopPlayerSession(true, false);
    ASSERT_TRUE(a.WaitShutdown(5s));
    // Read after the wait, because the state is written by the stop's background report.
    const auto states = a.store->Snapshot().LocalMedia;
    ASSERT_EQ(states.size(), 1u) << c.seek_ms;
    const config::LocalMediaState st = states.begin()->second;
    EXPECT_EQ(st.Played, c.want_played) << c.seek_ms;
    // More than 3 s in ticks, which a missing duration of 0 could not satisfy.
    EXPECT_GT(st.DurationTicks, 30'000'000) << "the player's duration, for a file without one";
    if (!c.want_played) {
      // 1000 ms are 10,000,000 ticks, and the tolerance of 2,000,000 ticks is the same 200 ms
      // allowed for the seek above.
      EXPECT_NEAR(static_cast<double>(st.PositionTicks), c.seek_ms * 10'000.0, 2'000'000) << c.seek_ms;
    }
  }
}


// The reporter's task ticks until stopped; an App dropped without Close must
// still end it instead of waiting for it forever.
TEST(SessionReports, DroppingTheAppEndsTheReporter) {
  std::shared_ptr<App> a = App::New(nullptr, "");
  // So long that the reporter is certainly asleep between two ticks when the App goes away.
  a->progressInterval = std::chrono::hours(1);
  a->startProgressReporter();
  a->startProgressReporter();  // replaces the first one
  // Waiting for the hour-long tick would hang; a bounded wait tells it apart.
  auto dropped = std::async(std::launch::async, [&a] { a.reset(); });
  EXPECT_EQ(dropped.wait_for(60s), std::future_status::ready);
}


// A server switch while the stopped report's lists are on their way: the
// lists of the old server never reach the pages.
TEST(SessionStop, ServerSwitchBeforeTheListRefresh) {
  EmbyFixture emby;
  routeReports(emby);
  std::atomic<bool> release{false};
  emby.server().On("GET", "/Users/u1/Items/Resume").Handle([&](const vesk::testing::RecordedRequest&) {
    waitFor([&] { return release.load(); });
    return vesk::testing::Reply::Json({{"Items", json::array({EmbyFixture::Item("old", "Old server")})}});
  });
  AppHarness h(SignedInto(emby.profileJSON("p1")));
  App& a = h.app();
  a.streamOpenings = false;  // these tests publish the opened playback themselves
  a.playItem(fullMovie("m1"));
  auto rec = std::make_shared<playerSession>(*a.player.Peek());
  rec->Reloaded = true;
  rec->StartPosition = 3s;
  a.player.Set(rec);
  a.stopPlayerSession(true, false);
  // The stop is reported and the refresh already asks for the old server's list, so the switch
  // below falls between question and answer.
  ASSERT_TRUE(waitFor([&] { return !emby.server().RequestsTo("/Users/u1/Items/Resume").empty(); }));
  // Raising the session generation is the part of a server switch that matters here: results asked
  // for under the older number no longer count.
  ++a.sessionGen;
  // The new server's list is in place before the old answer is released, so an accepted late
  // answer would visibly overwrite it.
  a.homeResume.Set({shared(item("new"))});
  release = true;
  ASSERT_TRUE(a.WaitShutdown(5s));
  h.StepUntil([] { return false; }, 30);
  EXPECT_EQ(ids(a.homeResume.Peek()), std::vector<std::string>{"new"});
}

// Two playbacks stopped one after the other: the lists fetched after the first
// stop may answer last, and must not replace the ones fetched after the second.
TEST(SessionStop, ListsOfAnEarlierStopAnsweringLast) {
  struct Case {
    const char* name;
    const char* held;  // the path whose first answer is held back
  };
  constexpr Case kCases[] = {{"resume", "/Users/u1/Items/Resume"}, {"next up", "/Shows/NextUp"}};
  for (const auto& c : kCases) {
    EmbyFixture emby;
    routeReports(emby);
    std::promise<void> open;
    // A shared future can be copied into both handlers, and one set_value releases whoever waits
    // on it.
    std::shared_future<void> opened = open.get_future().share();
    // Each list names how many stops the server had been told of when asked.
    for (const char* path : {"/Users/u1/Items/Resume", "/Shows/NextUp"}) {
      // Each path has its own counter, kept alive by the handler that holds it after this loop
      // turn has ended.
      auto asked = std::make_shared<std::atomic<int>>(0);
      const bool hold = std::string(path) == c.held;
      emby.server().On("GET", path).Handle([&emby, asked, hold, opened](const vesk::testing::RecordedRequest&) {
        // The answer's content is fixed before the wait. The held answer therefore still says
        // "after-1" when it finally arrives, although two stops have been reported by then.
        const size_t stops = emby.server().RequestsTo("/Sessions/Playing/Stopped").size();
        // Only the first request to the held path waits. The second one passes it, which brings
        // the answers back in reverse order.
        if (hold && ++*asked == 1) opened.wait_for(10s);
        return vesk::testing::Reply::Json(
            {{"Items", json::array({EmbyFixture::Item(fmt::format("after-{}", stops), "")})}});
      });
    }
    AppHarness h(SignedInto(emby.profileJSON("p1")));
    App& a = h.app();
    a.streamOpenings = false;  // these tests publish the opened playback themselves
    // Plays and stops without a real player: the Reloaded flag with a start position is enough for
    // a stopped report and the list refresh that follows it.
    auto playAndStop = [&](const char* id) {
      a.playItem(fullMovie(id));
      auto rec = std::make_shared<playerSession>(*a.player.Peek());
      rec->Reloaded = true;
      rec->StartPosition = 3s;
      a.player.Set(rec);
      a.stopPlayerSession(true, false);
    };
    playAndStop("m1");
    // The first refresh must have asked before the second playback begins, or its list would
    // already name both stops.
    ASSERT_TRUE(waitFor([&] { return emby.server().RequestsTo(c.held).size() == 1; })) << c.name;
    playAndStop("m2");
    // Both lists reach the second stop's state while the first answer is still held, so the newer
    // refresh does not wait for the older one.
    ASSERT_TRUE(h.StepUntil([&] {
      return ids(a.homeResume.Peek()) == std::vector<std::string>{"after-2"} &&
             ids(a.homeNextUp.Peek()) == std::vector<std::string>{"after-2"};
    })) << c.name;
    // Lets the outdated "after-1" answer through. The lists are then checked again, as it would
    // now be the last to arrive.
    open.set_value();
    ASSERT_TRUE(a.WaitShutdown(5s)) << c.name;
    h.StepUntil([] { return false; }, 30);
    EXPECT_EQ(ids(a.homeResume.Peek()), std::vector<std::string>{"after-2"}) << c.name;
    EXPECT_EQ(ids(a.homeNextUp.Peek()), std::vector<std::string>{"after-2"}) << c.name;
  }
}

// Plex: markers of the item's metadata become segment marks of the chapters,
// and the reports are timeline calls in milliseconds.
TEST(SessionStop, PlexMarkersAndTimelineReports) {
  auto srv = vesk::testing::FixtureServer::Start();
  // Plex gives offsets in milliseconds: the intro covers the first 60 s and the commercial runs
  // from 70 s to 80 s.
  const json meta = {
      {"MediaContainer",
       {{"Metadata",
         json::array({{{"ratingKey", "9"},
                       {"type", "movie"},
                       {"title", "Nine"},
                       {"duration", 4000},
                       {"Marker", json::array({{{"id", 1}, {"type", "intro"}, {"startTimeOffset", 0},
                                                {"endTimeOffset", 60000}},
                                               {{"id", 2}, {"type", "commercial"}, {"startTimeOffset", 70000},
                                                {"endTimeOffset", 80000}}})}}})}}}};
  srv->On("GET", "/library/metadata/9").Json(meta);
  srv->On("GET", "/:/timeline").Status(200).Json(json::object());
  srv->On("GET", "/video/:/transcode/universal/stop").Status(200).Json(json::object());
  auto plex = plex::Backend::NewBackendWithStore(srv->Url(), "dev", nullptr);
  plex->SetSession(srv->Url(), "plex-bob", "bob", "tok", "mid", "Den");
  AppHarness h;
  App& a = h.app();
  a.streamOpenings = false;  // these tests publish the opened playback themselves
  // A complete item, yet the metadata is still requested, as the markers come from there.
  emby::BaseItem m = fullMovie("9");
  a.playItemWithBackend(plex, true, true, "", 0, m, {});
  // Ordinary chapters have an empty marker type, so this lists just the segment marks and skips
  // the chapter that fullMovie brings along.
  auto marks = [&] {
    std::vector<std::string> out;
    for (const auto& ch : a.playerChapters.Peek()) {
      if (!ch.MarkerType.empty()) out.push_back(ch.MarkerType);
    }
    return out;
  };
  ASSERT_TRUE(h.StepUntil([&] { return !marks().empty(); })) << "the intro marker reached the chapters";
  for (const auto& m : marks()) {
    // Compared in lower case and as a part of the name, so the check does not depend on the exact
    // spelling of the start and end marks. A mark of the commercial would fail it.
    EXPECT_NE(vesk::AsciiLower(m).find("intro"), std::string::npos) << "only the intro is a segment: " << m;
  }
  EXPECT_FALSE(srv->RequestsTo("/library/metadata/9").empty());

  auto p = openClip();
  ASSERT_TRUE(p);
  auto rec = publishOpened(a, p);
  a.reportPlaybackStart(rec);
  ASSERT_TRUE(waitFor([&] { return !srv->RequestsTo("/:/timeline").empty(); }));
  const auto start = srv->RequestsTo("/:/timeline").at(0);
  EXPECT_EQ(start.Query("state"), "playing");
  EXPECT_EQ(start.Query("ratingKey"), "9");

  ASSERT_TRUE(waitFor([&] { return p->Snapshot().Ready && p->Snapshot().Duration > 0; }));
  p->Pause();
  p->Seek(2'000'000'000);
  ASSERT_TRUE(waitFor([&] { return std::abs(p->Snapshot().Position - 2'000'000'000) < 200'000'000; }));
  // Position and duration are read before the stop closes the player, and are turned from
  // nanoseconds into the timeline's milliseconds: 2,000,000,000 gives 2000.
  const int64_t want_ms = p->Snapshot().Position / 1'000'000;
  const int64_t want_duration_ms = p->Snapshot().Duration / 1'000'000;
  a.stopPlayerSession(true, false);
  ASSERT_TRUE(a.WaitShutdown(5s));
  std::vector<vesk::testing::RecordedRequest> stopped;
  // Start and stop use the same path and differ in the state parameter, so the stopped report has
  // to be picked out.
  for (const auto& r : srv->RequestsTo("/:/timeline")) {
    if (r.Query("state") == "stopped") stopped.push_back(r);
  }
  ASSERT_EQ(stopped.size(), 1u) << "one stopped report";
  // One millisecond of room for rounding, since the report passes through another unit on its way.
  EXPECT_NEAR(std::stoll(stopped[0].Query("time")), want_ms, 1);
  EXPECT_NEAR(std::stoll(stopped[0].Query("duration")), want_duration_ms, 1) << "the player's duration, not the metadata's";
}

}  // namespace
}  // namespace orvan::app
