/*
 * Checks what the phone remote gets when it browses an Emby library: how an item becomes a card,
 * and how the home page, lists, series details and artwork are put together. The first test calls
 * the conversion directly on items it fills in. The others script an EmbyFixture server, start an
 * AppHarness whose config points at it, and step the harness until the client is signed in. Each
 * request then goes through requestTask, so it runs on a thread of its own while the test thread
 * plays the UI thread. A fixture is declared before its harness and so outlives it.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <future>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/internal/app/remote_adapter.h"
#include "app/internal/app/testing/app_harness.h"
#include "app/internal/app/testing/emby_fixture.h"
#include "framework/base/testing/no_threads.h"
#include "framework/base/testing/user_locale.h"

namespace orvan::app {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::AppHarness;
using testing::EmbyFixture;

// Run times are in ticks of 100 ns, 10,000,000 to the second, so a minute is 600,000,000. The LL
// suffix keeps the products below in 64 bits.
constexpr int64_t kMinute = 60 * 10'000'000LL;

TEST(RemoteMediaItem, SubtitleProgressAndThumbnail) {
  // The landscape field is the shape asked for and want_wide the shape the result reports. They
  // can differ: an episode's own picture is wide even where a tall tile was asked for.
  struct Case {
    const char* name;
    std::function<void(emby::BaseItem&)> fill;
    bool landscape;
    const char* want_sub;
    double want_progress;
    const char* want_thumb;
    bool want_wide;
  };
  // Minutes are rounded to the nearest: 89.6 becomes 90 and reads "1h 30m", and 59 m 40 s becomes
  // 60 and reads "1h 0m". A run time under one minute is left out before rounding counts, so 59 s
  // gives an empty subtitle and not "1m".
  const Case kCases[] = {
      {"no usable image", [](emby::BaseItem&) {}, false, "", 0, "", false},
      {"rated movie hides its run time",
       [](emby::BaseItem& i) {
         // The rating is cut to one decimal, 8.04 to "8.0". With year and rating present the 90
         // minutes are not shown.
         i.ProductionYear = 2001;
         i.CommunityRating = 8.04;
         i.RunTimeTicks = 90 * kMinute;
       },
       false, "2001 · ★ 8.0", 0, "", false},
      {"89.6 minutes", [](emby::BaseItem& i) { i.RunTimeTicks = 896 * kMinute / 10; }, false, "1h 30m", 0, "", false},
      {"59 m 40 s rounds up", [](emby::BaseItem& i) { i.RunTimeTicks = 3580 * 10'000'000LL; }, false, "1h 0m", 0, "",
       false},
      {"59 s shows nothing", [](emby::BaseItem& i) { i.RunTimeTicks = 59 * 10'000'000LL; }, false, "", 0, "", false},
      {"episode of 90 minutes",
       [](emby::BaseItem& i) {
         // The same 90 minutes read "90m" on an episode and "1h 30m" on a movie: episodes are not
         // split into hours.
         i.Type = "Episode";
         i.RunTimeTicks = 90 * kMinute;
       },
       false, "90m", 0, "", false},
      {"episode in the resume row names its series",
       [](emby::BaseItem& i) {
         // The wide shape is what brings in the series name. The next case has the same fields
         // with landscape false and expects the bare "S01E02".
         i.Type = "Episode";
         i.SeriesName = "Show";
         i.ParentIndexNumber = 1;
         i.IndexNumber = 2;
       },
       true, "Show · S01E02", 0, "", false},
      {"the same episode in a shelf does not",
       [](emby::BaseItem& i) {
         i.Type = "Episode";
         i.SeriesName = "Show";
         i.ParentIndexNumber = 1;
         i.IndexNumber = 2;
       },
       false, "S01E02", 0, "", false},
      {"folder has no subtitle",
       [](emby::BaseItem& i) {
         // The year is set to show that a folder drops it, where a movie would print it.
         i.Type = "Folder";
         i.ProductionYear = 2001;
       },
       false, "", 0, "", false},
      {"played percentage",
       [](emby::BaseItem& i) { i.UserData.PlayedPercentage = 42.5; }, false, "", 42.5, "", false},
      {"position over run time, capped",
       [](emby::BaseItem& i) {
         // 250 of 100 ticks would be 250 percent; progress stops at 100. A run time of 100 ticks
         // is far below a minute, so the subtitle stays empty.
         i.RunTimeTicks = 100;
         i.UserData.PlaybackPositionTicks = 250;
       },
       false, "", 100, "", false},
      {"poster first",
       [](emby::BaseItem& i) {
         // With both pictures present the poster wins, and the link asks for the tall size, 320 by
         // 480.
         i.ImageTags["Primary"] = "p1";
         i.BackdropImageTags = {"b1"};
       },
       false, "", 0, "/api/img?h=480&id=i1&tag=p1&type=Primary&w=320", false},
      {"series poster of an item without its own",
       [](emby::BaseItem& i) {
         // The tag belongs to the series picture, so the link must carry the series id "ser" with
         // it and not the item's own "i1".
         i.SeriesID = "ser";
         i.SeriesPrimaryImageTag = "sp";
       },
       false, "", 0, "/api/img?h=480&id=ser&tag=sp&type=Primary&w=320", false},
      {"backdrop without a poster is wide",
       [](emby::BaseItem& i) { i.BackdropImageTags = {"b1"}; }, false, "", 0,
       "/api/img?h=270&id=i1&tag=b1&type=Backdrop&w=480", true},
      {"a video frame thumbnail is wide",
       [](emby::BaseItem& i) { i.ImageTags["Primary"] = "vthumb:9"; }, false, "", 0,
       "/api/img?h=270&id=i1&tag=vthumb%3A9&type=Primary&w=480", true},
      {"episode takes its own picture",
       [](emby::BaseItem& i) {
         // An episode's Primary picture is a wide still, so the link keeps type=Primary but asks
         // for 480 by 270.
         i.Type = "Episode";
         i.ImageTags["Primary"] = "ep";
       },
       false, "", 0, "/api/img?h=270&id=i1&tag=ep&type=Primary&w=480", true},
      {"episode with a video frame takes the backdrop",
       [](emby::BaseItem& i) {
         // A "vthumb:" tag ranks below a real backdrop for an episode. The backdrop comes from the
         // parent, so id and tag are both the parent's, "ser" and "pb".
         i.Type = "Episode";
         i.ImageTags["Primary"] = "vthumb:1";
         i.ParentBackdropItemID = "ser";
         i.ParentBackdropTags = {"pb"};
       },
       false, "", 0, "/api/img?h=270&id=ser&tag=pb&type=Backdrop&w=480", true},
      {"wide tile of a movie takes its backdrop pair",
       [](emby::BaseItem& i) { i.ImageTags["Primary"] = "p1"; }, true, "", 0,
       "/api/img?h=270&id=i1&tag=p1&type=Backdrop&w=480", true},
      {"ids and tags are encoded",
       [](emby::BaseItem& i) {
         // Unescaped, the '&' and '=' of this id would end its value and start another query
         // parameter. They must come out as %26 and %3D, and the slashes of the tag as %2F.
         i.ID = "a&b=c";
         i.ImageTags["Primary"] = "t/../x";
       },
       false, "", 0, "/api/img?h=480&id=a%26b%3Dc&tag=t%2F..%2Fx&type=Primary&w=320", false},
  };
  for (const auto& c : kCases) {
    emby::BaseItem it;
    it.ID = "i1";
    it.Name = "Name";
    it.Type = "Movie";
    it.Overview = "  text \n";
    // The case runs after the defaults, so it can replace the id or the type set above. The padded
    // overview stays and must come back trimmed.
    c.fill(it);
    const remote::MediaItem m = toRemoteMediaItem(it, c.landscape);
    EXPECT_EQ(m.Subtitle, c.want_sub) << c.name;
    EXPECT_DOUBLE_EQ(m.Progress, c.want_progress) << c.name;
    EXPECT_EQ(m.ThumbURL, c.want_thumb) << c.name;
    EXPECT_EQ(m.Landscape, c.want_wide) << c.name;
    EXPECT_EQ(m.Overview, "text") << c.name;
    // The two flags must differ: a card is either played or opened, never both and never neither.
    EXPECT_NE(m.Playable, m.Browseable) << c.name;
  }
  // Without an id or without a tag there is no picture to name, and the link is empty, not half
  // filled.
  EXPECT_EQ(remoteImgProxyURL("", "Primary", "t", 1, 1), "");
  EXPECT_EQ(remoteImgProxyURL("i", "Primary", "", 1, 1), "");
}

// Builds a config with one server, "p1", which is also the active one, so the harness signs in to
// the fixture by itself. The doubled braces are fmt's escape for literal ones; the single pair
// takes the profile.
AppHarness::Options signedInto(const EmbyFixture& emby) {
  AppHarness::Options o;
  o.config_json = fmt::format(R"({{"active_server_id": "p1", "servers": [{}]}})", emby.profileJSON("p1"));
  return o;
}

// Runs |fn| on a request thread while the harness drives the UI thread.
template <typename F>
auto requestTask(AppHarness& h, F fn) {
  // launch::async is needed: a deferred task would never report ready, and the loop below would
  // step for ever. The loop gives the UI thread its turns, without which a request waiting for an
  // answer from it could not finish.
  auto f = std::async(std::launch::async, std::move(fn));
  while (f.wait_for(2ms) != std::future_status::ready) h.Step();
  // The task has ended here, so what |fn| captured by reference was alive for the whole call. An
  // exception thrown in it comes out of get.
  return f.get();
}

// Gives an item one kind of picture: a backdrop makes its card wide, a Primary picture of a
// non-episode makes it tall. The item is taken by value, so the caller's copy stays as it was.
json withThumb(json item, bool wide) {
  if (wide) {
    item["BackdropImageTags"] = json::array({"b"});
  } else {
    item["ImageTags"] = {{"Primary", "p"}};
  }
  return item;
}

// GTK gives the program the user's character classes, and under Turkish rules
// the C library's tolower leaves 'I' as it is: a "PLAYLISTS" view showed as a
// library on the phone.
TEST(RemoteBrowse, HomeLeavesOutOtherKindsInAnyCaseUnderATurkishLocale) {
  // Set before the harness starts and held until the test ends, so the request thread runs under
  // these rules too.
  vesk::testing::UserLocale tr(LC_CTYPE, "tr_TR.UTF-8");
  if (!tr.ok()) GTEST_SKIP() << "no tr_TR.UTF-8 locale";
  EmbyFixture emby("Den");
  // The three kinds to be left out each contain an 'I', the letter that Turkish rules treat apart.
  // "Movies" in mixed case must still be kept.
  emby.Views(json::array({EmbyFixture::Library("l1", "Films", "Movies"), EmbyFixture::Library("p", "Lists", "PLAYLISTS"),
                          EmbyFixture::Library("t", "TV", "LIVETV"), EmbyFixture::Library("m", "Songs", "MUSIC")}));
  AppHarness h(signedInto(emby));
  App& a = h.app();
  // Sign-in happens while the harness steps. A home asked for earlier could come back as signed
  // out.
  ASSERT_TRUE(h.StepUntil([&] { return a.client && a.client->Authenticated(); }));

  auto home = requestTask(h, [&] { return a.RemoteHome(vesk::Context::Background()); });
  ASSERT_TRUE(home) << home.error().Message();
  ASSERT_EQ(home->Libraries.size(), 1u);
  EXPECT_EQ(home->Libraries[0].ID, "l1");
}

// One signed-in session serves the home page, a home page with failing calls, a list and the
// artwork. The order matters: each part scripts its routes just before its own requests.
TEST(RemoteBrowse, HomeListsAndArtwork) {
  EmbyFixture emby("Den");
  // Six views, of which music is dropped. A view with an empty kind, "l3", is kept. That leaves l1
  // to l5.
  emby.Views(json::array({EmbyFixture::Library("l1", "Films", "movies"), EmbyFixture::Library("m", "Songs", "music"),
                          EmbyFixture::Library("l2", "Shows", "tvshows"), EmbyFixture::Library("l3", "Home", ""),
                          EmbyFixture::Library("l4", "Kids", "movies"), EmbyFixture::Library("l5", "More", "movies")}));
  emby.Latest("l1", json::array({withThumb(EmbyFixture::Item("a", "A"), false)}));
  emby.Latest("l2", 500);  // fails: its shelf is left out
  // Only "B" has a picture. Items without one have no say in the shelf's shape, so one wide
  // against no tall makes it wide.
  emby.Latest("l3", json::array({withThumb(EmbyFixture::Item("b", "B"), true), EmbyFixture::Item("c", "C")}));
  // This library has an item, yet no shelf: it is the fifth one kept, and shelves are built for
  // the first four.
  emby.Latest("l5", json::array({EmbyFixture::Item("z", "Z")}));
  // The episode has no season or episode number, so its subtitle is the series name alone, without
  // a separator or "S00E00".
  json resumed = EmbyFixture::Item("e1", "Pilot", "Episode");
  resumed["SeriesName"] = "Show";
  emby.server().On("GET", "/Users/" + emby.userID() + "/Items/Resume").Json({{"Items", {resumed}}, {"TotalRecordCount", 1}});
  AppHarness h(signedInto(emby));
  App& a = h.app();
  ASSERT_TRUE(h.StepUntil([&] { return a.client && a.client->Authenticated(); }));
  // The padding must be gone in the answer.
  a.serverName.Set("  Den  ");

  auto home = requestTask(h, [&] { return a.RemoteHome(vesk::Context::Background()); });
  ASSERT_TRUE(home) << home.error().Message();
  EXPECT_TRUE(home->Authenticated);
  EXPECT_EQ(home->ServerName, "Den");
  EXPECT_EQ(home->ServerType, "emby");
  ASSERT_EQ(home->Libraries.size(), 5u) << "music is left out";
  EXPECT_EQ(home->Libraries[1].ID, "l2");
  EXPECT_EQ(home->Libraries[1].Type, "CollectionFolder");
  ASSERT_EQ(home->Resume.size(), 1u);
  EXPECT_EQ(home->Resume[0].Subtitle, "Show");
  ASSERT_EQ(home->Latest.size(), 2u) << "the failed shelf, the empty one and the fifth library are left out";
  EXPECT_EQ(home->Latest[0].LibraryID, "l1");
  EXPECT_FALSE(home->Latest[0].Landscape);
  EXPECT_EQ(home->Latest[1].LibraryID, "l3");
  EXPECT_TRUE(home->Latest[1].Landscape) << "one wide, no tall: wide";

  // A home whose views and resume calls fail still answers.
  emby.Views(json::array()).Status(500);
  emby.server().On("GET", "/Users/" + emby.userID() + "/Items/Resume").Status(500).Body("x");
  auto bare = requestTask(h, [&] { return a.RemoteHome(vesk::Context::Background()); });
  // Failed calls give empty lists, not an error, so the phone can still show the page frame.
  ASSERT_TRUE(bare);
  EXPECT_TRUE(bare->Authenticated);
  EXPECT_TRUE(bare->Libraries.empty());
  EXPECT_TRUE(bare->Latest.empty());

  // A list: the query, the page size cut and the majority rule.
  json items = json::array();
  // The six items with pictures go in first, so they fall within the first 60 of these 206. The
  // 200 plain ones must not sway the shape, and a tie of three to three counts as wide.
  for (int i = 0; i < 3; ++i) items.push_back(withThumb(EmbyFixture::Item(fmt::format("w{}", i), "W"), true));
  for (int i = 0; i < 3; ++i) items.push_back(withThumb(EmbyFixture::Item(fmt::format("t{}", i), "T"), false));
  for (int i = 0; i < 200; ++i) items.push_back(EmbyFixture::Item(fmt::format("n{}", i), "N"));
  emby.server().On("GET", "/Users/" + emby.userID() + "/Items").Json({{"Items", items}, {"TotalRecordCount", 999}});
  // Asks for 500 items. The limit sent to the server is lowered to 60, and as the fixture ignores
  // it and returns all 206, the answer has to be cut again.
  auto list = requestTask(h, [&] { return a.RemoteList(vesk::Context::Background(), "l1", "", 0, 500); });
  ASSERT_TRUE(list) << list.error().Message();
  EXPECT_EQ(list->Items.size(), 60u) << "cut to the page size";
  // The total is the server's own count, so the phone can page on; it is not the number of items
  // returned.
  EXPECT_EQ(list->Total, 999);
  EXPECT_TRUE(list->Landscape) << "three wide and three tall: wide";
  // The list above made the latest request to this path, hence back().
  const auto req = emby.server().RequestsTo("/Users/" + emby.userID() + "/Items");
  ASSERT_FALSE(req.empty());
  EXPECT_EQ(req.back().Query("ParentId"), "l1");
  EXPECT_EQ(req.back().Query("Limit"), "60");
  EXPECT_EQ(req.back().Query("SortOrder"), "Descending");

  // Artwork: exactly 4 MiB passes, one byte more does not, nor a body declared far
  // larger (whose status still counts first); unknown kinds are refused.
  const std::string big(4 << 20, 'x');
  // The bodies are 4,194,304 bytes here, one more for "over", and 8,388,608 for "huge".
  emby.server().On("GET", "/Items/full/Images/Primary").ServeBytes(big, "image/png");
  emby.server().On("GET", "/Items/over/Images/Primary").ServeBytes(big + "y", "image/png");
  emby.server().On("GET", "/Items/huge/Images/Primary").ServeBytes(big + big, "image/png");
  emby.server().On("GET", "/Items/gone/Images/Primary").Status(404).Body("no");
  emby.server().On("GET", "/Items/lost/Images/Primary").Status(404).Body(big + big);
  // An empty want_err means the picture is expected to arrive; otherwise it is the exact error
  // message.
  struct Img {
    const char* id;
    const char* type;
    const char* want_err;
  };
  const Img kImgs[] = {{"full", "Primary", ""},
                       {"over", "Primary", "artwork exceeds size limit"},
                       {"huge", "Primary", "artwork exceeds size limit"},
                       {"gone", "Primary", "artwork HTTP 404"},
                       {"lost", "Primary", "artwork HTTP 404"},
                       {"full", "Logo", "no artwork"}};
  for (const auto& c : kImgs) {
    auto got = requestTask(h, [&] {
      return a.RemoteItemImage(vesk::Context::Background(), c.id, c.type, "tag", 320, 480);
    });
    if (!*c.want_err) {
      ASSERT_TRUE(got) << got.error().Message();
      EXPECT_EQ(got->Bytes.size(), big.size());
      EXPECT_EQ(got->ContentType, "image/png");
    } else {
      ASSERT_FALSE(got) << c.id;
      EXPECT_EQ(got.error().Message(), c.want_err);
    }
  }
}

// The home page asks for its parts on threads of its own; with none to be had
// it asks for them in turn, and still answers.
TEST(RemoteBrowse, HomeWithoutThreadsAsksInTurn) {
  EmbyFixture emby("Den");
  emby.Views(json::array({EmbyFixture::Library("l1", "Films", "movies")}));
  emby.Latest("l1", json::array({withThumb(EmbyFixture::Item("a", "A"), false)}));
  AppHarness h(signedInto(emby));
  App& a = h.app();
  ASSERT_TRUE(h.StepUntil([&] { return a.client && a.client->Authenticated(); }));

  // Asked once as usual first: the threads the process keeps for good (the
  // deadline timer's) are there by then, as in a program that has run a while.
  auto usual = requestTask(h, [&] { return a.RemoteHome(vesk::Context::Background()); });
  ASSERT_TRUE(usual) << usual.error().Message();
  bool refused = false;
  // The guard is made inside the task because requestTask itself needs a new thread to start it.
  // It is destroyed after the result is built, so it covers the whole RemoteHome call.
  auto home = requestTask(h, [&] {
    vesk::testing::NoNewThreads no_threads;
    // Written on the request thread and read after requestTask returns; the future's get orders
    // the two.
    refused = no_threads.active;
    return a.RemoteHome(vesk::Context::Background());
  });
  if (!refused) GTEST_SKIP() << "the default thread attributes cannot be changed here";
  ASSERT_TRUE(home) << home.error().Message();
  // Comparing the two answers as text covers every field written out, and the order of libraries
  // and shelves too.
  EXPECT_EQ(vesk::json::ToText(*home), vesk::json::ToText(*usual));
}

// The series page must pick a season when the phone names none. Afterwards the same session signs
// out, to show which requests still answer then.
TEST(RemoteBrowse, DetailOfASeriesAndSignedOut) {
  EmbyFixture emby;
  const std::string u = "/Users/" + emby.userID();
  emby.server().On("GET", u + "/Items/ser").Json(EmbyFixture::Item("ser", "Show", "Series"));
  json seasons = json::array({EmbyFixture::Item("s1", "Season 1", "Season"), EmbyFixture::Item("s2", "Season 2", "Season")});
  // Only the second season gets a number, which the detail must report as SeasonNum.
  seasons[1]["IndexNumber"] = 2;
  emby.server().On("GET", "/Shows/ser/Seasons").Json({{"Items", seasons}, {"TotalRecordCount", 2}});
  json resumed = EmbyFixture::Item("e9", "Nine", "Episode");
  resumed["SeriesId"] = "ser";
  // The episode in progress belongs to the second season, so the choice cannot be mistaken for
  // "take the first one".
  resumed["SeasonId"] = "s2";
  emby.server().On("GET", u + "/Items/Resume").Json({{"Items", {resumed}}, {"TotalRecordCount", 1}});
  // The season asked for is put into the episode's id: a request with SeasonId=s2 returns "ep-s2".
  // The test can thus tell which season was really fetched.
  emby.server().On("GET", "/Shows/ser/Episodes").Handle([](const vesk::testing::RecordedRequest& r) {
    json e = EmbyFixture::Item("ep-" + r.Query("SeasonId"), "Ep", "Episode");
    return vesk::testing::Reply::Json({{"Items", {e}}, {"TotalRecordCount", 1}});
  });
  AppHarness h(signedInto(emby));
  App& a = h.app();
  ASSERT_TRUE(h.StepUntil([&] { return a.client && a.client->Authenticated(); }));
  struct Case {
    const char* season;
    const char* want_season;
  };
  // With no season the one being watched is taken. A season that is named is used as it stands,
  // even "elsewhere", which is not in the series' list.
  const Case kCases[] = {{"", "s2"}, {"s1", "s1"}, {"elsewhere", "elsewhere"}};
  for (const auto& c : kCases) {
    auto got = requestTask(h, [&] { return a.RemoteDetail(vesk::Context::Background(), "ser", c.season); });
    ASSERT_TRUE(got) << got.error().Message();
    EXPECT_EQ(got->Title, "Show");
    ASSERT_EQ(got->Seasons.size(), 2u);
    EXPECT_EQ(got->Seasons[1].SeasonNum, 2);
    EXPECT_EQ(got->SeasonID, c.want_season);
    ASSERT_EQ(got->Items.size(), 1u);
    EXPECT_EQ(got->Items[0].ID, std::string("ep-") + c.want_season);
    EXPECT_TRUE(got->Landscape);
  }
  // No route exists for this id. Just the start of the message is compared, as the rest comes from
  // the failed request.
  auto missing = requestTask(h, [&] { return a.RemoteDetail(vesk::Context::Background(), "nope", ""); });
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().Message().starts_with("item not found: ")) << missing.error().Message();

  a.SignOut();
  h.Step();
  a.serverName.Set("Shown");
  auto home = requestTask(h, [&] { return a.RemoteHome(vesk::Context::Background()); });
  // Signed out, the home page is still a valid answer that says so and names the server, while a
  // list below is an error.
  ASSERT_TRUE(home);
  EXPECT_FALSE(home->Authenticated);
  EXPECT_EQ(home->ServerName, "Shown");
  auto list = requestTask(h, [&] { return a.RemoteList(vesk::Context::Background(), "", "", 0, 60); });
  ASSERT_FALSE(list);
  EXPECT_EQ(list.error().Message(), "not signed in");
}

}  // namespace
}  // namespace orvan::app
