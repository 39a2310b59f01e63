// Browse calls against a scripted server: what is asked and what comes back.
#include <limits>

#include <gtest/gtest.h>

#include "app/internal/emby/client.h"
#include "framework/base/testing/fixture_server.h"

namespace orvan::emby {
namespace {

using vesk::testing::FixtureServer;
using vesk::testing::RecordedRequest;

const vesk::Context kCtx = vesk::Context::Background();
const nlohmann::json kEmptyPage = {{"Items", nlohmann::json::array()}, {"TotalRecordCount", 0}};

std::shared_ptr<Client> ClientFor(const FixtureServer& srv, const char* kind) {
  auto c = Client::NewClient(srv.Url(), "dev");
  c->SetServerType(kind);
  c->SetSession("", "u1", "bob", "tok", "", "");
  return c;
}

// The limits a shelf asks for when the caller's is too small.
TEST(Library, DefaultLimits) {
  auto srv = FixtureServer::Start();
  srv->On("GET", "/*").Json(kEmptyPage);
  srv->On("GET", "/Users/u1/Items/Latest").Json(nlohmann::json::array());
  auto c = ClientFor(*srv, "emby");
  struct Case {
    const char* name;
    std::function<bool()> call;
    const char* path;
    const char* limit;
  };
  const Case kCases[] = {
      {"resume 5", [&] { return c->GetResumeItems(kCtx, 5).has_value(); }, "/Users/u1/Items/Resume", "12"},
      {"resume 30", [&] { return c->GetResumeItems(kCtx, 30).has_value(); }, "/Users/u1/Items/Resume", "30"},
      {"latest 0", [&] { return c->GetLatest(kCtx, "", 0).has_value(); }, "/Users/u1/Items/Latest", "16"},
      {"similar 3", [&] { return c->GetSimilar(kCtx, "i1", 3).has_value(); }, "/Items/i1/Similar", "10"},
      {"next up 0", [&] { return c->GetNextUp(kCtx, 0).has_value(); }, "/Shows/NextUp", "12"},
      {"items 0", [&] { return c->GetItems(kCtx, LibraryQuery{}).has_value(); }, "/Users/u1/Items", "200"},
      {"persons 0", [&] { return c->SearchPersons(kCtx, " ann ", 0).has_value(); }, "/Persons", "12"},
      {"persons 5", [&] { return c->SearchPersons(kCtx, "ann", 5).has_value(); }, "/Persons", "5"},
  };
  for (const auto& t : kCases) {
    ASSERT_TRUE(t.call()) << t.name;
    RecordedRequest r = srv->LastRequest();
    EXPECT_EQ(r.path, t.path) << t.name;
    EXPECT_EQ(r.Query("Limit"), t.limit) << t.name;
  }
  EXPECT_EQ(srv->LastRequest().Query("SearchTerm"), "ann");
  EXPECT_EQ(srv->LastRequest().Query("UserId"), "u1");
}

// Jellyfin is asked on the layout without the user in the path, Emby on the one
// with it.
TEST(Library, UserScopedPaths) {
  struct Case {
    const char* kind;
    const char* call;
    const char* path;
    bool user_key;
  };
  constexpr Case kCases[] = {
      {"jellyfin", "views", "/UserViews", true},       {"emby", "views", "/Users/u1/Views", false},
      {"jellyfin", "resume", "/UserItems/Resume", true}, {"emby", "resume", "/Users/u1/Items/Resume", false},
      {"jellyfin", "latest", "/Items/Latest", true},   {"emby", "latest", "/Users/u1/Items/Latest", false},
      {"jellyfin", "items", "/Items", true},           {"emby", "items", "/Users/u1/Items", false},
      {"jellyfin", "item", "/Items/i%2F1", true},      {"emby", "item", "/Users/u1/Items/i%2F1", false},
  };
  for (const auto& t : kCases) {
    auto srv = FixtureServer::Start();
    srv->On("GET", "/*").Json(kEmptyPage);
    srv->On("GET", "/Items/Latest").Json(nlohmann::json::array());
    srv->On("GET", "/Users/u1/Items/Latest").Json(nlohmann::json::array());
    auto c = ClientFor(*srv, t.kind);
    const std::string call = t.call;
    bool ok = call == "views"    ? c->GetViews(kCtx).has_value()
              : call == "resume" ? c->GetResumeItems(kCtx, 0).has_value()
              : call == "latest" ? c->GetLatest(kCtx, "", 0).has_value()
              : call == "items"  ? c->GetItems(kCtx, {}).has_value()
                                 : c->GetItem(kCtx, "i/1").has_value();
    ASSERT_TRUE(ok) << t.kind << " " << t.call;
    ASSERT_EQ(srv->RequestCount(), 1u) << t.kind << " " << t.call;
    EXPECT_EQ(srv->LastRequest().path, t.path) << t.kind << " " << t.call;
    EXPECT_EQ(srv->LastRequest().Query("userId"), t.user_key ? "u1" : "") << t.kind << " " << t.call;
  }
}

TEST(Library, EmptyItemsQueryKeys) {
  auto srv = FixtureServer::Start();
  srv->On("GET", "/Items").Json({{"Items", {{{"Id", "a"}}, {{"Id", "b"}}}}, {"TotalRecordCount", 42},
                                 {"StartIndex", 0}});
  auto c = ClientFor(*srv, "jellyfin");
  auto page = c->GetItems(kCtx, LibraryQuery{});
  ASSERT_TRUE(page) << page.error().Message();
  EXPECT_EQ(page->Items.size(), 2u);
  EXPECT_EQ(page->TotalRecordCount, 42);
  EXPECT_EQ(srv->LastRequest().raw_query,
            "EnableImageTypes=Primary%2CBackdrop%2CThumb&Fields=PrimaryImageAspectRatio%2CProductionYear%2C"
            "CommunityRating%2COfficialRating%2CChildCount%2CRecursiveItemCount&ImageTypeLimit=1&"
            "IncludeItemTypes=Movie%2CSeries&Limit=200&Recursive=true&SortBy=SortName&SortOrder=Ascending&userId=u1");
}

TEST(Library, FavouriteAndPlayedEndpoints) {
  struct Case {
    const char* kind;
    bool favourite;  // else played
    bool set;
    const char* method;
    const char* path;
    const char* query;
  };
  constexpr Case kCases[] = {
      {"jellyfin", true, true, "POST", "/UserFavoriteItems/i%201", "userId=u1"},
      {"jellyfin", true, false, "DELETE", "/UserFavoriteItems/i%201", "userId=u1"},
      {"emby", true, true, "POST", "/Users/u1/FavoriteItems/i%201", ""},
      {"emby", true, false, "DELETE", "/Users/u1/FavoriteItems/i%201", ""},
      {"jellyfin", false, true, "POST", "/UserPlayedItems/i%201", "userId=u1"},
      {"emby", false, false, "DELETE", "/Users/u1/PlayedItems/i%201", ""},
  };
  for (const auto& t : kCases) {
    auto srv = FixtureServer::Start();
    srv->On("*", "/*").Json({{"IsFavorite", true}});
    auto c = ClientFor(*srv, t.kind);
    auto st = t.favourite ? c->SetFavorite(kCtx, "i 1", t.set) : c->SetPlayed(kCtx, "i 1", t.set);
    ASSERT_TRUE(st) << st.error().Message();
    ASSERT_EQ(srv->RequestCount(), 1u);
    RecordedRequest r = srv->LastRequest();
    EXPECT_EQ(r.method, t.method) << t.kind << t.path;
    EXPECT_EQ(r.path, t.path) << t.kind;
    EXPECT_EQ(r.raw_query, t.query) << t.kind << t.path;
    EXPECT_EQ(r.body, "") << "no body is sent";
  }
}

// An id of "." or ".." from a server stays one segment: otherwise removing
// item ".." from the favourites would send DELETE /Users/u1, and a user id
// ".." would ask for every item instead of the user's.
TEST(Library, DotIdsStayInTheirSegment) {
  struct Case {
    const char* kind;
    const char* user;
    std::function<bool(Client&)> call;
    const char* method;
    const char* path;
  };
  const Case kCases[] = {
      {"emby", "u1", [](Client& c) { return c.SetFavorite(kCtx, "..", false).has_value(); }, "DELETE",
       "/Users/u1/FavoriteItems/%2E%2E"},
      {"jellyfin", "u1", [](Client& c) { return c.SetPlayed(kCtx, ".", true).has_value(); }, "POST",
       "/UserPlayedItems/%2E"},
      {"emby", "u1", [](Client& c) { return c.GetItem(kCtx, "..").has_value(); }, "GET", "/Users/u1/Items/%2E%2E"},
      {"emby", "u1", [](Client& c) { return c.GetSimilar(kCtx, "..", 0).has_value(); }, "GET",
       "/Items/%2E%2E/Similar"},
      {"emby", "u1", [](Client& c) { return c.GetSeasons(kCtx, "..").has_value(); }, "GET", "/Shows/%2E%2E/Seasons"},
      {"emby", "..", [](Client& c) { return c.GetItems(kCtx, {}).has_value(); }, "GET", "/Users/%2E%2E/Items"},
      {"emby", "..", [](Client& c) { return c.GetCurrentUser(kCtx).has_value(); }, "GET", "/Users/%2E%2E"},
      {"emby", "u1", [](Client& c) { return c.GetPlaybackInfo(kCtx, "..", 0).has_value(); }, "POST",
       "/Items/%2E%2E/PlaybackInfo"},
      // Only a whole segment of dots can climb.
      {"emby", "u1", [](Client& c) { return c.GetItem(kCtx, "...").has_value(); }, "GET", "/Users/u1/Items/..."},
  };
  for (const auto& t : kCases) {
    auto srv = FixtureServer::Start();
    srv->On("*", "/*").Json(kEmptyPage);
    auto c = Client::NewClient(srv->Url(), "dev");
    c->SetServerType(t.kind);
    c->SetSession("", t.user, "bob", "tok", "", "");
    ASSERT_TRUE(t.call(*c)) << t.path;
    ASSERT_EQ(srv->RequestCount(), 1u) << t.path;
    EXPECT_EQ(srv->LastRequest().method, t.method) << t.path;
    EXPECT_EQ(srv->LastRequest().path, t.path);
  }
}

TEST(Library, SeriesShelvesKeepTheirSeries) {
  auto srv = FixtureServer::Start();
  const nlohmann::json page = {
      {"Items", {{{"Id", "e1"}, {"SeriesId", "s1"}}, {{"Id", "e2"}, {"SeriesId", "s2"}}, {{"Id", "e3"}, {"SeriesId", "s1"}}}}};
  srv->On("GET", "/Users/u1/Items/Resume").Json(page);
  srv->On("GET", "/Shows/NextUp").Json(page);
  auto c = ClientFor(*srv, "emby");
  for (auto call : {&Client::GetSeriesResume, &Client::GetSeriesNextUp}) {
    auto items = (c.get()->*call)(kCtx, "s1");
    ASSERT_TRUE(items) << items.error().Message();
    ASSERT_EQ(items->size(), 2u);
    EXPECT_EQ((*items)[0].ID, "e1");
    EXPECT_EQ((*items)[1].ID, "e3");
    auto none = (c.get()->*call)(kCtx, "");
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().Message(), "not authenticated");
  }
  EXPECT_EQ(srv->RequestsTo("/Users/u1/Items/Resume").at(0).Query("ParentId"), "s1");
  EXPECT_EQ(srv->RequestsTo("/Shows/NextUp").at(0).Query("SeriesId"), "s1");
  EXPECT_EQ(srv->RequestsTo("/Shows/NextUp").at(0).Query("Limit"), "5");
}

TEST(Library, SignedOut) {
  auto srv = FixtureServer::Start();
  auto c = Client::NewClient(srv->Url(), "dev");
  EXPECT_EQ(c->GetViews(kCtx).error().Message(), "not authenticated");
  EXPECT_EQ(c->GetItems(kCtx, {}).error().Message(), "not authenticated");
  EXPECT_EQ(c->SetFavorite(kCtx, "i", true).error().Message(), "not authenticated");
  EXPECT_EQ(c->GetEpisodes(kCtx, "s", "").error().Message(), "not authenticated");
  auto people = c->SearchPersons(kCtx, "ann", 5);
  ASSERT_TRUE(people);
  EXPECT_TRUE(people->empty());
  EXPECT_EQ(srv->RequestCount(), 0u);
  // Signed in, a blank term asks nothing either.
  c->SetSession("", "u1", "bob", "tok", "", "");
  EXPECT_TRUE(c->SearchPersons(kCtx, "  ", 5)->empty());
  EXPECT_EQ(srv->RequestCount(), 0u);
}

TEST(Library, PlainPathQueries) {
  auto srv = FixtureServer::Start();
  srv->On("GET", "/*").Json(kEmptyPage);
  auto c = ClientFor(*srv, "jellyfin");
  ASSERT_TRUE(c->GetGenres(kCtx, "p1", {}));
  EXPECT_EQ(srv->LastRequest().path, "/Genres");
  EXPECT_EQ(srv->LastRequest().Query("IncludeItemTypes"), "Movie,Series");
  EXPECT_EQ(srv->LastRequest().Query("ParentId"), "p1");
  EXPECT_EQ(srv->LastRequest().Query("UserId"), "u1");
  ASSERT_TRUE(c->GetGenres(kCtx, "", {"Episode", "Movie"}));
  EXPECT_EQ(srv->LastRequest().Query("IncludeItemTypes"), "Episode,Movie");
  ASSERT_TRUE(c->GetEpisodes(kCtx, "s/1", "se1"));
  EXPECT_EQ(srv->LastRequest().path, "/Shows/s%2F1/Episodes");
  EXPECT_EQ(srv->LastRequest().Query("SeasonId"), "se1");
  ASSERT_TRUE(c->GetSeasons(kCtx, "s1"));
  EXPECT_EQ(srv->LastRequest().path, "/Shows/s1/Seasons");
  EXPECT_EQ(srv->LastRequest().Query("EnableImageTypes"), "Primary,Backdrop");
}

TEST(Library, LatestIsAnArray) {
  auto srv = FixtureServer::Start();
  srv->On("GET", "/Items/Latest").Json({{{"Id", "n1"}, {"Name", "New"}}});
  auto c = ClientFor(*srv, "jellyfin");
  auto items = c->GetLatest(kCtx, "lib", 20);
  ASSERT_TRUE(items) << items.error().Message();
  ASSERT_EQ(items->size(), 1u);
  EXPECT_EQ(srv->LastRequest().Query("ParentId"), "lib");
  EXPECT_EQ(srv->LastRequest().Query("userId"), "u1");
}

TEST(MediaSegments, FromServerOrIntroSkipper) {
  struct Case {
    const char* name;
    int segments_status;  // 0: the segment list answers
    nlohmann::json skipper;  // null: the plug-in is missing
    std::vector<MediaSegment> want;
    bool fails;
  };
  const Case kCases[] = {
      {"segment list", 0, nullptr, {MediaSegment{"m1", "i1", "Intro", 10, 20}}, false},
      {"intro skipper", 404,
       {{"Introduction", {{"IntroStart", 30.5}, {"IntroEnd", 90}}},
        {"Credits", {{"IntroStart", 1300}, {"IntroEnd", 0}}},
        {"Recap", "ignored"}},
       {MediaSegment{"", "i1", "Intro", 305'000'000, 900'000'000},
        MediaSegment{"", "i1", "Outro", 13'000'000'000, 0}},
       false},
      {"five seconds is too short", 405,
       {{"Introduction", {{"IntroStart", 10}, {"IntroEnd", 15}}}, {"Credits", {{"IntroStart", 0}, {"IntroEnd", 9}}}},
       {},
       false},
      // Seconds beyond any tick count hold at its ends instead of wrapping.
      {"huge seconds", 404,
       {{"Introduction", {{"IntroStart", -1e300}, {"IntroEnd", 1e300}}}, {"Credits", {{"IntroStart", 1e19}}}},
       {MediaSegment{"", "i1", "Intro", std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max()},
        MediaSegment{"", "i1", "Outro", std::numeric_limits<int64_t>::max(), 0}},
       false},
      {"no plug-in", 404, nullptr, {}, false},
      {"other failure", 500, nullptr, {}, true},
  };
  for (const auto& t : kCases) {
    auto srv = FixtureServer::Start();
    if (t.segments_status == 0) {
      srv->On("GET", "/MediaSegments/i1")
          .Json({{"Items", {{{"Id", "m1"}, {"ItemId", "i1"}, {"Type", "Intro"}, {"StartTicks", 10}, {"EndTicks", 20}}}}});
    } else {
      srv->On("GET", "/MediaSegments/i1").Status(t.segments_status).Body("");
    }
    if (!t.skipper.is_null()) srv->On("GET", "/Episode/i1/IntroSkipperSegments").Json(t.skipper);
    auto c = ClientFor(*srv, "jellyfin");
    auto got = c->GetMediaSegments(kCtx, "i1");
    if (t.fails) {
      EXPECT_FALSE(got) << t.name;
      continue;
    }
    ASSERT_TRUE(got) << t.name << ": " << got.error().Message();
    ASSERT_EQ(got->size(), t.want.size()) << t.name;
    for (size_t i = 0; i < t.want.size(); ++i) {
      EXPECT_EQ((*got)[i].ID, t.want[i].ID) << t.name;
      EXPECT_EQ((*got)[i].ItemID, t.want[i].ItemID) << t.name;
      EXPECT_EQ((*got)[i].Type, t.want[i].Type) << t.name;
      EXPECT_EQ((*got)[i].StartTicks, t.want[i].StartTicks) << t.name;
      EXPECT_EQ((*got)[i].EndTicks, t.want[i].EndTicks) << t.name;
    }
  }
  // Emby has no segments: nothing is asked.
  auto srv = FixtureServer::Start();
  auto emby = ClientFor(*srv, "emby");
  auto none = emby->GetMediaSegments(kCtx, "i1");
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  EXPECT_EQ(srv->RequestCount(), 0u);
}

TEST(Library, ItemDetailsDecode) {
  auto srv = FixtureServer::Start();
  srv->On("GET", "/Users/u1/Items/i1")
      .Json({{"Id", "i1"},
             {"Name", "Film"},
             {"people", {{{"Id", 12345}, {"Name", "Ann"}, {"Type", "Director"}}}},
             {"MediaSources",
              {{{"Id", "ms1"}, {"Container", "mkv"}, {"DefaultAudioStreamIndex", 1}, {"Bitrate", 8000000}}}},
             {"UserData", {{"IsFavorite", true}}},
             {"Unknown", {1, 2, 3}}});
  auto c = ClientFor(*srv, "emby");
  auto item = c->GetItem(kCtx, "i1");
  ASSERT_TRUE(item) << item.error().Message();
  EXPECT_EQ(item->People.at(0).ID, "12345");
  EXPECT_EQ(item->MediaSources.at(0).DefaultAudioStreamIndex, 1);
  EXPECT_TRUE(item->UserData.IsFavorite);
}

}  // namespace
}  // namespace orvan::emby
