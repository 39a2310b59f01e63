// Plex metadata mapped into the item model, and the image and token URLs.
#include "app/internal/plex/mapping.h"

#include <limits>

#include <gtest/gtest.h>

#include "app/internal/plex/backend.h"

namespace orvan::plex {
namespace {

// Parses a JSON literal into a record. A parse error is reported without stopping the test, which
// then goes on with an empty record, so later expectations may fail as a consequence. The error is
// read only when the check fails, since the streamed message is not evaluated otherwise.
plexMetadata Meta(const char* json) {
  auto m = vesk::json::FromText<plexMetadata>(json);
  EXPECT_TRUE(m) << m.error().Message();
  return m ? *m : plexMetadata{};
}

TEST(MapPlexItem, Types) {
  struct Case {
    const char* plex;
    const char* want;
  };
  // "Show" and "EPISODE" check that letter case is ignored; the last three check the "Video"
  // fallback, including for an empty type.
  constexpr Case kCases[] = {{"movie", "Movie"},   {"Show", "Series"},     {"season", "Season"},
                             {"EPISODE", "Episode"}, {"collection", "BoxSet"}, {"artist", "Video"},
                             {"clip", "Video"},    {"", "Video"}};
  for (const auto& c : kCases) {
    plexMetadata m;
    m.Type = c.plex;
    // |m| is an lvalue, so this goes through the copying overload, while the tests that pass
    // Meta(...) directly use the moving one.
    EXPECT_EQ(mapPlexItem(m).Type, c.want) << c.plex;
  }
}

TEST(MapPlexItem, Fields) {
  // The record has no "art", an empty genre and a role text on the director, so that the fallback
  // and the two omissions show up below.
  auto item = mapPlexItem(Meta(R"j({
    "ratingKey": 42, "title": "Film", "originalTitle": "Le Film", "type": "episode",
    "summary": "S", "tagline": " T ", "year": 2020, "originallyAvailableAt": "2020-05-01",
    "contentRating": "PG", "audienceRating": 8.1, "rating": 7.5, "duration": 2400000,
    "viewOffset": 600000, "viewCount": 0, "studio": "Acme",
    "thumb": "/t", "grandparentArt": "/ga", "grandparentRatingKey": "7", "grandparentTitle": "Show",
    "grandparentThumb": "/gt", "parentRatingKey": "8", "parentTitle": "Season 1", "parentIndex": 1, "index": 3,
    "Genre": [{"tag": "Drama"}, {"tag": ""}, {"tag": "War"}],
    "Role": [{"id": 3, "tag": "Ann", "role": "Lead", "thumb": "/a"}],
    "Director": [{"id": 1, "tag": "Dee", "role": "ignored"}],
    "Writer": [{"id": 2, "tag": "Wes"}],
    "Chapter": [{"tag": "One", "startTimeOffset": 1500, "endTimeOffset": 9000, "thumb": "/c1"}]
  })j"));
  // The key is a number in the JSON yet arrives as text, unlike the quoted parent keys.
  EXPECT_EQ(item.ID, "42");
  EXPECT_EQ(item.Name, "Film");
  EXPECT_EQ(item.OriginalTitle, "Le Film");
  // The spaces survive: trimming only decides whether there is a tagline at all.
  EXPECT_EQ(item.Taglines, std::vector<std::string>{" T "});
  EXPECT_EQ(item.ProductionYear, 2020);
  EXPECT_EQ(item.PremiereDate, "2020-05-01");
  EXPECT_EQ(item.CommunityRating, 8.1);
  // 2,400,000 ms × 10,000 ticks per ms.
  EXPECT_EQ(item.RunTimeTicks, 24'000'000'000);
  EXPECT_EQ(item.UserData.PlaybackPositionTicks, 6'000'000'000);
  // 600,000 / 2,400,000 is exactly 0.25 in binary, so comparing doubles for equality holds here.
  EXPECT_EQ(item.UserData.PlayedPercentage, 25);
  // A saved position alone does not mark an item as played; only a view count above zero does.
  EXPECT_FALSE(item.UserData.Played);
  EXPECT_EQ(item.Genres, (std::vector<std::string>{"Drama", "War"}));
  ASSERT_EQ(item.Studios.size(), 1u);
  EXPECT_EQ(item.Studios[0].Name, "Acme");
  EXPECT_EQ(item.ImageTags.at("Primary"), "/t");
  EXPECT_EQ(item.BackdropImageTags, std::vector<std::string>{"/ga"});
  EXPECT_EQ(item.SeriesID, "7");
  EXPECT_EQ(item.SeriesName, "Show");
  EXPECT_EQ(item.SeriesPrimaryImageTag, "/gt");
  EXPECT_EQ(item.SeasonID, "8");
  EXPECT_EQ(item.SeasonName, "Season 1");
  EXPECT_EQ(item.ParentIndexNumber, 1);
  EXPECT_EQ(item.IndexNumber, 3);
  // People come out grouped as directors, writers, then actors, whatever the order of the JSON
  // keys. The assertion is fatal because the lines below index the list.
  ASSERT_EQ(item.People.size(), 3u);
  EXPECT_EQ(item.People[0].Type, "Director");
  // The director's "ignored" role is dropped, since only actors are mapped with one.
  EXPECT_EQ(item.People[0].Role, "");
  EXPECT_EQ(item.People[1].Type, "Writer");
  EXPECT_EQ(item.People[2].Type, "Actor");
  EXPECT_EQ(item.People[2].Role, "Lead");
  EXPECT_EQ(item.People[2].ID, "3");
  EXPECT_EQ(item.People[2].PrimaryImageTag, "/a");
  ASSERT_EQ(item.Chapters.size(), 1u);
  // 1500 ms × 10,000; the chapter's end offset has no counterpart in the result.
  EXPECT_EQ(item.Chapters[0].StartPositionTicks, 15'000'000);
  EXPECT_EQ(item.Chapters[0].Name, "One");
  EXPECT_EQ(item.Chapters[0].ImageTag, "/c1");
}

// Each row sets only the fields it is about, so the other expected values are the defaults of an
// absent field.
TEST(MapPlexItem, UserDataAndRatings) {
  struct Case {
    const char* json;
    bool played;
    int64_t play_count;
    double percent;
    int64_t unplayed;
    double rating;
    size_t taglines;
    size_t backdrops;
  };
  // Rows are positional, in the order of Case's members. The first two give 0 percent for
  // different reasons: no offset, then no duration to divide by. More viewed than existing leaves
  // (12 of 10) gives 0 unplayed rather than -2, and 4 of 10 gives 6. An audience rating of 0
  // counts as missing, so 7.5 is taken.
  const Case kCases[] = {
      {R"({"viewCount": 2, "viewOffset": 0, "duration": 100})", true, 2, 0, 0, 0, 0, 0},
      {R"({"viewOffset": 50, "duration": 0})", false, 0, 0, 0, 0, 0, 0},
      {R"({"leafCount": 10, "viewedLeafCount": 12})", false, 0, 0, 0, 0, 0, 0},
      {R"({"leafCount": 10, "viewedLeafCount": 4, "art": "/a", "grandparentArt": "/g"})", false, 0, 0, 6, 0, 0, 1},
      {R"({"audienceRating": 0, "rating": 7.5, "tagline": "   "})", false, 0, 0, 0, 7.5, 0, 0},
      // A detail reply lists the ratings' sources under "Rating", beside "rating".
      {R"({"rating": 7.5, "Rating": [{"image": "imdb://image.rating", "value": 7.8, "type": "audience"}]})", false,
       0, 0, 0, 7.5, 0, 0},
  };
  for (const auto& c : kCases) {
    auto item = mapPlexItem(Meta(c.json));
    EXPECT_EQ(item.UserData.Played, c.played) << c.json;
    EXPECT_EQ(item.UserData.PlayCount, c.play_count) << c.json;
    EXPECT_EQ(item.UserData.PlayedPercentage, c.percent) << c.json;
    EXPECT_EQ(item.UserData.UnplayedItemCount, c.unplayed) << c.json;
    EXPECT_EQ(item.CommunityRating, c.rating) << c.json;
    EXPECT_EQ(item.Taglines.size(), c.taglines) << c.json;
    // Only the number is compared: with both "art" and "grandparentArt" present there is one
    // backdrop, not two.
    EXPECT_EQ(item.BackdropImageTags.size(), c.backdrops) << c.json;
    // Holds for the whole table because no row has a "thumb"; a row with one would need its own
    // expected value.
    EXPECT_TRUE(item.ImageTags.empty());
  }
}

// Server numbers are multiplied into ticks and bit/s: they must saturate, not
// overflow (the sanitizer build would abort).
TEST(MapPlexItem, HugeNumbersSaturate) {
  // The part and the media carry no duration, so the source's run time falls back to the item's
  // huge one and has to saturate as well.
  auto item = mapPlexItem(Meta(R"j({"duration": 9223372036854775807, "viewOffset": -9223372036854775807,
      "leafCount": 2, "viewedLeafCount": -9223372036854775807,
      "Media": [{"bitrate": 9223372036854775807, "Part": [{"id": 1,
        "Stream": [{"streamType": 2, "bitrate": 9223372036854775807}]}]}]})j"));
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  EXPECT_EQ(item.RunTimeTicks, kMax);
  // A negative offset saturates at the lower end, as its sign differs from that of the factor.
  EXPECT_EQ(item.UserData.PlaybackPositionTicks, std::numeric_limits<int64_t>::min());
  // The negative offset fails the guard on the percentage, which therefore stays 0.
  EXPECT_EQ(item.UserData.PlayedPercentage, 0);
  // 2 minus -9223372036854775807 is two more than int64 can hold, so the count is held at the
  // maximum.
  EXPECT_EQ(item.UserData.UnplayedItemCount, kMax);
  ASSERT_EQ(item.MediaSources.size(), 1u);
  EXPECT_EQ(item.MediaSources[0].Bitrate, kMax);
  EXPECT_EQ(item.MediaSources[0].RunTimeTicks, kMax);
  EXPECT_EQ(item.MediaSources[0].MediaStreams[0].BitRate, kMax);
  // A product within the range comes back exact, sign included.
  EXPECT_EQ(MulSat(-5, 10), -50);
}

TEST(MapPlexItem, MediaSources) {
  // Two media of two parts each, with fields left out at different levels to drive the fallbacks.
  // In the raw literal the doubled backslashes are JSON escapes, so the file name holds single
  // ones, as does the ordinary literal in kWant.
  auto item = mapPlexItem(Meta(R"j({"duration": 9000, "Media": [
      {"bitrate": 8000, "container": "mkv", "duration": 7000, "Part": [
        {"id": 11, "key": "/library/parts/11/file.mkv", "file": "/data/Movies/Film (2020)/Film.mkv",
         "size": 123, "container": "mp4", "duration": 5000},
        {"id": 12, "file": "D:\\Movies\\Film.mkv", "container": "  "}]},
      {"Part": [{"id": 21, "file": "/"}, {"id": 22, "file": "/x/dir//"}]}]})j"));
  // Fatal on a mismatch, because the loop below indexes four entries.
  ASSERT_EQ(item.MediaSources.size(), 4u);
  struct Want {
    const char* id;
    const char* name;
    const char* container;
    int64_t ticks;
    int64_t bitrate;
  };
  // Run times come from the part (5000 ms), the media (7000 ms) and, for the last two, the item
  // (9000 ms). The blank container of part 12 yields to the media's "mkv". The bit rate is the
  // media's, so both parts of the first media share 8,000,000. The Windows path stays whole as a
  // name, and "/x/dir//" is cut to "dir".
  constexpr Want kWant[] = {{"0:0:11", "Film.mkv", "mp4", 50'000'000, 8'000'000},
                            {"0:1:12", "D:\\Movies\\Film.mkv", "mkv", 70'000'000, 8'000'000},
                            {"1:0:21", "/", "", 90'000'000, 0},
                            {"1:1:22", "dir", "", 90'000'000, 0}};
  for (size_t i = 0; i < 4; ++i) {
    const auto& s = item.MediaSources[i];
    EXPECT_EQ(s.ID, kWant[i].id);
    EXPECT_EQ(s.Name, kWant[i].name) << s.ID;
    EXPECT_EQ(s.Container, kWant[i].container) << s.ID;
    EXPECT_EQ(s.RunTimeTicks, kWant[i].ticks) << s.ID;
    EXPECT_EQ(s.Bitrate, kWant[i].bitrate) << s.ID;
    EXPECT_TRUE(s.SupportsDirectPlay && s.SupportsDirectStream && s.SupportsTranscoding);
  }
  EXPECT_EQ(item.MediaSources[0].DirectStreamUrl, "/library/parts/11/file.mkv");
  EXPECT_EQ(item.MediaSources[0].Path, "/data/Movies/Film (2020)/Film.mkv");
  EXPECT_EQ(item.MediaSources[0].Size, 123);
  // A part without a file still gets a visible name, ".".
  EXPECT_EQ(mapPlexItem(Meta(R"j({"Media": [{"Part": [{"id": 1}]}]})j")).MediaSources[0].Name, ".");
  // With no duration at any of the three levels the run time stays 0.
  EXPECT_EQ(mapPlexItem(Meta(R"j({"Media": [{"Part": [{"id": 1}]}]})j")).MediaSources[0].RunTimeTicks, 0);
}

TEST(MapPlexItem, Streams) {
  // Stream 101 has both the Dolby Vision flag and the HDR10 transfer, 201 has a blank language
  // code and an empty extended title, 301 has neither code nor tag, and 401 is of a type the
  // mapper leaves out.
  auto item = mapPlexItem(Meta(R"j({"Media": [{"Part": [{"id": 1, "Stream": [
      {"id": 101, "index": 0, "streamType": 1, "codec": "hevc", "profile": "main 10", "DOVIPresent": true,
       "colorTrc": "smpte2084", "width": 3840, "height": 2160, "bitrate": 20000},
      {"id": 102, "streamType": 1, "colorTrc": "SMPTE2084"},
      {"id": 103, "streamType": 1, "colorTrc": "arib-std-b67"},
      {"id": 201, "streamType": 2, "codec": "eac3", "channels": 6, "audioChannelLayout": "5.1(side)",
       "language": "English", "languageTag": "en", "languageCode": " ", "displayTitle": "English (EAC3 5.1)",
       "extendedDisplayTitle": "", "title": "Main", "default": true},
      {"id": 301, "streamType": 3, "codec": "srt", "key": "/library/streams/301", "forced": true,
       "language": "Deutsch", "title": "Forced"},
      {"id": 401, "streamType": 4}]}]}]})j"));
  const auto& st = item.MediaSources.at(0).MediaStreams;
  ASSERT_EQ(st.size(), 5u) << "lyrics dropped";
  EXPECT_EQ(st[0].Type, "Video");
  // The Plex "id" is used, not the "index" of 0 beside it.
  EXPECT_EQ(st[0].Index, 101);
  // The flag wins over the smpte2084 transfer of the same stream.
  EXPECT_EQ(st[0].VideoRangeType, "DOVI");
  EXPECT_EQ(st[0].VideoRange, "HDR");
  EXPECT_EQ(st[0].BitRate, 20'000'000);
  EXPECT_EQ(st[0].Profile, "main 10");
  // The transfer name is matched whatever its letter case.
  EXPECT_EQ(st[1].VideoRangeType, "HDR10");
  EXPECT_EQ(st[2].VideoRangeType, "HLG");
  EXPECT_EQ(st[3].Type, "Audio");
  // Streams without a known transfer are labelled SDR, and that includes audio.
  EXPECT_EQ(st[3].VideoRange, "SDR");
  EXPECT_EQ(st[3].VideoRangeType, "");
  // The blank code is passed over for the tag.
  EXPECT_EQ(st[3].Language, "en");
  // The language's full name is still there after the fallback pick for Language.
  EXPECT_EQ(st[3].DisplayLanguage, "English");
  EXPECT_EQ(st[3].DisplayTitle, "English (EAC3 5.1)");
  EXPECT_EQ(st[3].Channels, 6);
  EXPECT_EQ(st[3].ChannelLayout, "5.1(side)");
  EXPECT_TRUE(st[3].IsDefault);
  // A stream counts as external exactly when it has a key, which this one lacks.
  EXPECT_FALSE(st[3].IsExternal);
  EXPECT_EQ(st[4].Type, "Subtitle");
  EXPECT_TRUE(st[4].IsExternal);
  EXPECT_TRUE(st[4].IsForced);
  EXPECT_EQ(st[4].DeliveryUrl, "/library/streams/301");
  // With no code or tag, the language's name serves as Language; in the same way the plain title
  // serves as DisplayTitle below.
  EXPECT_EQ(st[4].Language, "Deutsch");
  EXPECT_EQ(st[4].DisplayTitle, "Forced");
  // The mapper leaves this optional unset, which is distinct from setting it to false.
  EXPECT_FALSE(st[4].IsTextSubtitleStream.has_value());
}

TEST(PlexURLs, TokenOnlyOnOwnOrigin) {
  auto b = Backend::NewBackendWithStore("http://nas:32400", "d", nullptr);
  // The token holds "+" and "/" so that the expected URLs show it percent-encoded.
  b->SetSession("http://nas:32400", "u", "bob", "a+b/c", "", "");
  struct Case {
    const char* raw;
    const char* want;
  };
  // The token is added with "?" or "&" depending on whether the URL already has a query, and not
  // at all if a token parameter is present in any letter case. A different host or a different
  // scheme is another origin, so those URLs come back unchanged. An empty input stays empty.
  constexpr Case kCases[] = {
      {"library/parts/5/file.mkv", "http://nas:32400/library/parts/5/file.mkv?X-Plex-Token=a%2Bb%2Fc"},
      {"/x?y=1", "http://nas:32400/x?y=1&X-Plex-Token=a%2Bb%2Fc"},
      {"/x?X-PLEX-TOKEN=old", "http://nas:32400/x?X-PLEX-TOKEN=old"},
      {"http://nas:32400/p", "http://nas:32400/p?X-Plex-Token=a%2Bb%2Fc"},
      {"http://other:32400/p", "http://other:32400/p"},
      {"https://nas:32400/p", "https://nas:32400/p"},
      {"HTTP://nas:32400/p", "http://nas:32400/HTTP://nas:32400/p?X-Plex-Token=a%2Bb%2Fc"},
      {"", ""},
  };
  for (const auto& c : kCases) EXPECT_EQ(b->plexURLWithToken(c.raw), c.want) << c.raw;
  // Without a token the URL is still resolved against the server, but gets no parameter.
  b->SetSession("http://nas:32400", "u", "bob", "", "", "");
  EXPECT_EQ(b->plexURLWithToken("/x"), "http://nas:32400/x");
  // A backend with no server address has nothing to resolve against and gives an empty URL.
  EXPECT_EQ(Backend::NewBackendWithStore("", "d", nullptr)->plexURLWithToken("/x"), "");
}

TEST(PlexURLs, Images) {
  auto b = Backend::NewBackendWithStore("http://nas:32400", "d", nullptr);
  b->SetSession("http://nas:32400", "u", "bob", "tok", "", "");
  const std::string transcode = "http://nas:32400/photo/:/transcode?";
  struct Case {
    int64_t w, h;
    const char* want;
  };
  // A dimension of 0 takes the value of the other, so 300 × 0 asks for 300 × 300. The query is
  // compared as text, so the parameters have to stay in alphabetical order.
  const Case kCases[] = {
      {300, 0, "X-Plex-Token=tok&height=300&minSize=1&upscale=1&url=%2Flibrary%2Fthumb%2F1&width=300"},
      {0, 450, "X-Plex-Token=tok&height=450&minSize=1&upscale=1&url=%2Flibrary%2Fthumb%2F1&width=450"},
      {300, 450, "X-Plex-Token=tok&height=450&minSize=1&upscale=1&url=%2Flibrary%2Fthumb%2F1&width=300"},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(b->ImageURL("9", "Primary", "/library/thumb/1", c.w, c.h), transcode + c.want) << c.w << "x" << c.h;
  // With both sizes 0 the image is addressed directly instead of through the transcoder.
  EXPECT_EQ(b->ImageURL("9", "Primary", "/library/thumb/1", 0, 0),
            "http://nas:32400/library/thumb/1?X-Plex-Token=tok");
  EXPECT_EQ(b->ImageURL("9", "Primary", "", 300, 0), "");
  EXPECT_EQ(b->ChapterImageURL("9", 2, "/c", 0, 0), "http://nas:32400/c?X-Plex-Token=tok");
  // An absolute avatar address elsewhere is returned as it is, without token or size.
  EXPECT_EQ(b->UserImageURL("u", "https://plex.tv/users/1/avatar", 80), "https://plex.tv/users/1/avatar");
  EXPECT_EQ(b->UserImageURL("u", "", 80), "");
  // rfind with position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(b->UserImageURL("u", "/a", 80).rfind(transcode, 0), 0u);
  b->SetSession("http://nas:32400", "u", "bob", "", "", "");
  EXPECT_EQ(b->ImageURL("9", "", "/t", 10, 10).find("X-Plex-Token"), std::string::npos);
}

}  // namespace
}  // namespace orvan::plex
