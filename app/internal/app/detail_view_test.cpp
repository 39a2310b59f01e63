// The item detail page: its pure rules as tables, and the page in the page
// window over the loader's signals, in both languages.
#include "app/internal/app/detail_view.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/internal/app/app.h"
#include "app/internal/app/state.h"
#include "app/internal/app/testing/app_harness.h"
#include "app/internal/app/testing/emby_fixture.h"
#include "app/internal/app/themes.h"
#include "framework/base/testing/image_encode.h"
#include "framework/plugins/glass/blur.h"
#include "framework/ui/engine.h"

namespace orvan::app {
namespace {

using testing::EmbyFixture;
using testing::PageWindow;
using strings = std::vector<std::string>;

// The index is the stream's own number, which the page stores and compares. It need not equal the
// stream's position in the list, so tests that expect a position and tests that expect an index
// are checking different things.
emby::MediaStream Stream(const char* type, int64_t index, const char* title, bool def = false,
                         const char* codec = "") {
  emby::MediaStream st;
  st.Type = type;
  st.Index = index;
  st.DisplayTitle = title;
  st.IsDefault = def;
  st.Codec = codec;
  return st;
}

// Only the id, name and streams are set. Container, size and default stream indexes keep their
// initial values, so a test that needs them sets them on the returned source.
emby::MediaSource Source(const char* id, const char* name, std::vector<emby::MediaStream> streams) {
  emby::MediaSource src;
  src.ID = id;
  src.Name = name;
  src.MediaStreams = std::move(streams);
  return src;
}

// The result points into the caller's vector, so that vector must outlive the pointers and must
// not grow while they are in use.
std::vector<const emby::MediaStream*> ptrs(const std::vector<emby::MediaStream>& v) {
  std::vector<const emby::MediaStream*> out;
  for (const auto& s : v) out.push_back(&s);
  return out;
}

TEST(DetailRules, PickerLabelsNeverCollide) {
  struct Case {
    const char* name;
    strings labels, reserved, want;
  };
  // Labels are handled in order against those already taken. For {"A", "A", "A #2"} the second A
  // becomes "A #2", so the source really named "A #2" must move on to "A #2 #2". In {"A #2", "A",
  // "A"} the last A finds #2 taken and gets #3. Reserved labels count as taken from the start, so
  // the first "Off" is already a repeat.
  const Case kCases[] = {
      {"repeats are counted", {"English", "English", "English"}, {}, {"English", "English #2", "English #3"}},
      {"distinct labels stay", {"A", "B"}, {}, {"A", "B"}},
      // A source named like a counted repeat must not swallow the repeat.
      {"a name that looks like a repeat", {"A", "A", "A #2"}, {}, {"A", "A #2", "A #2 #2"}},
      {"the counted name comes first", {"A #2", "A", "A"}, {}, {"A #2", "A", "A #3"}},
      // A subtitle called "Off" beside the Off entry.
      {"a subtitle named Off", {"Off", "English"}, {"Off"}, {"Off #2", "English"}},
      {"two subtitles named Off", {"Off", "Off"}, {"Off"}, {"Off #2", "Off #3"}},
      {"nothing", {}, {"Off"}, {}},
  };
  for (const Case& c : kCases) EXPECT_EQ(uniqueLabels(c.labels, c.reserved), c.want) << c.name;

  // A name of spaces counts as missing and gets a numbered label, while " 4K " is kept with its
  // outer spaces trimmed.
  const std::vector<emby::MediaSource> blank = {Source("a", "  ", {}), Source("b", "", {}), Source("c", " 4K ", {})};
  EXPECT_EQ(versionBaseLabels(blank, false), (strings{"Version 1", "Version 2", "4K"}));
  EXPECT_EQ(versionBaseLabels(blank, true), (strings{"版本 1", "版本 2", "4K"}));
  // Two sources share the id "b". The expected position is 2, so the last match wins here, and an
  // id that matches nothing falls back to position 0.
  const std::vector<emby::MediaSource> same = {Source("a", "x", {}), Source("b", "y", {}), Source("b", "z", {})};
  EXPECT_EQ(versionPreselect(same, "b"), 2u);
  EXPECT_EQ(versionPreselect(same, "nope"), 0u);
}

TEST(DetailRules, StreamPreselection) {
  // Indexes 1 to 3 sit at positions 0 to 2, and just A2 carries the default flag. The expected
  // audio value is a position in this list. The expected subtitle value is the position plus one,
  // because entry 0 of that picker is Off.
  std::vector<emby::MediaStream> audio = {Stream("Audio", 1, "A1"), Stream("Audio", 2, "A2", true),
                                          Stream("Audio", 3, "A3")};
  std::vector<emby::MediaStream> subs = {Stream("Subtitle", 4, "S1"), Stream("Subtitle", 5, "S2")};
  struct Case {
    const char* name;
    std::optional<int64_t> def_audio, def_sub;
    bool flagged_sub;
    int64_t audio_idx, sub_idx;
    size_t want_audio, want_sub;
  };
  // With source defaults 3 and 5, the flagged A2 at position 1 comes before index 3 at position 2,
  // so audio gives 1; subtitle 5 sits at position 1 and gives 2. For audio every negative choice
  // means no choice. For subtitles -2 means no choice, and the other negatives turn them off. A
  // choice of 9 names no stream and gives 0 for both, without falling back to the flagged stream.
  const Case kCases[] = {
      {"no choice: the flagged audio, no subtitle", std::nullopt, std::nullopt, false, -1, -2, 1, 0},
      {"the source's defaults (first match wins)", 3, 5, false, -1, -2, 1, 2},
      {"source default only", 1, 4, false, -1, -2, 0, 1},
      {"explicit choices", std::nullopt, std::nullopt, false, 3, 5, 2, 2},
      {"choices that name no stream", std::nullopt, std::nullopt, true, 9, 9, 0, 0},
      {"subtitles off beats a flagged one", std::nullopt, std::nullopt, true, -1, -1, 1, 0},
      {"a flagged subtitle without a choice", std::nullopt, std::nullopt, true, -1, -2, 1, 1},
      {"other negative values are off", std::nullopt, std::nullopt, true, -5, -7, 1, 0},
  };
  for (const Case& c : kCases) {
    emby::MediaSource src;
    src.DefaultAudioStreamIndex = c.def_audio;
    src.DefaultSubtitleStreamIndex = c.def_sub;
    std::vector<emby::MediaStream> s = subs;
    // The flag is set on a copy made for this row, so it cannot carry over to the next one.
    s[0].IsDefault = c.flagged_sub;
    EXPECT_EQ(audioPreselect(src, ptrs(audio), c.audio_idx), c.want_audio) << c.name;
    EXPECT_EQ(subtitlePreselect(src, ptrs(s), c.sub_idx), c.want_sub) << c.name;
  }
  // Unknown types are ignored; duplicate and negative indexes stay in order.
  emby::MediaSource src = Source("s", "", {Stream("Video", 0, "V"), Stream("Data", 1, "D"), Stream("audio", 2, "x"),
                                           Stream("Audio", -1, "N"), Stream("Audio", -1, "M")});
  // Types are matched with their exact case: the lowercase "audio" stream is left out, which is
  // why two audio streams remain and not three.
  const streamsByType st = splitStreams(src);
  EXPECT_EQ(st.video.size(), 1u);
  ASSERT_EQ(st.audio.size(), 2u);
  EXPECT_EQ(st.audio[1]->DisplayTitle, "M");
  // Both audio streams carry index -1, but -1 as a choice means no choice. Nothing is flagged and
  // the source names no default, so the first position is the answer.
  EXPECT_EQ(audioPreselect(src, st.audio, -1), 0u);
  EXPECT_TRUE(st.subtitle.empty());
  const std::vector<emby::MediaSource> two = {Source("a", "", {}), Source("b", "", {})};
  // An id that matches no source yields the first source, so a stale id still leads to something
  // to show.
  EXPECT_EQ(chosenSource(two, "missing").ID, "a");
  EXPECT_EQ(chosenSource(two, "b").ID, "b");
}

TEST(DetailRules, MediaInfoCards) {
  // The cards take the track naming as a function. This simple one makes an untitled stream show
  // up as "Track", which separates the cards' own rules from the page's naming.
  auto label = [](const emby::MediaStream& s) { return s.DisplayTitle.empty() ? std::string("Track") : s.DisplayTitle; };
  emby::MediaStream video = Stream("Video", 0, "4K DoVi", false, "hevc");
  video.Width = 3840;
  video.Height = 2160;
  video.VideoRangeType = "DOVI";
  video.VideoRange = "HDR";
  video.AverageFrameRate = 23.976;
  // This stream has both a layout and a channel count, and the next one has a count alone, so each
  // branch of the channel row has a stream that reaches it.
  emby::MediaStream a1 = Stream("Audio", 1, "English", false, "truehd");
  a1.ChannelLayout = "7.1";
  a1.Channels = 8;
  emby::MediaStream a2 = Stream("Audio", 2, "Commentary", false, "aac");
  a2.Channels = 6;
  a2.BitRate = 192000;
  // The three subtitle codecs are srt, SRT and ass. They are compared without regard to case and
  // listed once each in capitals, giving "3 tracks (SRT, ASS)": the number counts tracks, not
  // codecs.
  emby::MediaSource src = Source("s", "  ", {video, a1, a2, Stream("Audio", 3, "Dub", false, "ac3"),
                                            Stream("Subtitle", 4, "S", false, "srt"),
                                            Stream("Subtitle", 5, "S", false, "SRT"),
                                            Stream("Subtitle", 6, "S", false, "ass")});
  src.Container = "mkv";
  // A size of zero counts as unknown, so the expected rows of the file card hold no size. The
  // blank source name likewise adds no Name row.
  src.Size = 0;
  // Index 2 picks the commentary even though the English track comes first, so the audio card
  // describes the default track and not the first in the list.
  src.DefaultAudioStreamIndex = 2;
  const auto cards = mediaInfoCards(src, false, label);
  ASSERT_EQ(cards.size(), 3u);
  EXPECT_EQ(cards[0].title, "Video");
  EXPECT_EQ(cards[0].subtitle, "HEVC · " + emby::EffectiveVideoRange(video));
  using rows = std::vector<std::pair<std::string, std::string>>;
  // The rows are compared as a whole list, so their order and the absence of extra rows are
  // checked along with the texts.
  EXPECT_EQ(cards[0].rows, (rows{{"Title", "4K DoVi"},
                                 {"Codec", "HEVC"},
                                 {"Resolution", "3840 × 2160"},
                                 {"Video Range", emby::EffectiveVideoRange(video)},
                                 {"Frame Rate", "23.976 fps"}}));
  // The source's default audio, a channel count without a layout, the tracks.
  EXPECT_EQ(cards[1].subtitle, "AAC");
  EXPECT_EQ(cards[1].rows, (rows{{"Default", "Commentary"},
                                 {"Codec", "AAC"},
                                 {"Channels", "6 ch"},
                                 {"Bitrate", emby::FormatBitrate(192000)},
                                 {"Tracks", "3 audio tracks"}}));
  EXPECT_EQ(cards[2].subtitle, "MKV");
  EXPECT_EQ(cards[2].rows, (rows{{"Container", "MKV"}, {"Subtitles", "3 tracks (SRT, ASS)"}}));

  const auto zh = mediaInfoCards(src, true, label);
  EXPECT_EQ(zh[1].rows[2], (std::pair<std::string, std::string>{"声道数", "6 声道"}));
  EXPECT_EQ(zh[1].rows[4], (std::pair<std::string, std::string>{"音轨数", "3 条音轨"}));
  EXPECT_EQ(zh[2].rows[1].second, "3 条字幕 (SRT, ASS)");

  // A layout hides the channel count; a width without height, no resolution.
  emby::MediaStream wide = Stream("Video", 0, "", false, "");
  wide.Width = 1920;
  emby::MediaSource other = Source("o", "Main", {wide, a1, Stream("Subtitle", 2, "x")});
  // With no default named, the first audio track is described, and a single track adds no Tracks
  // row. One subtitle without a codec gives the singular "1 track" with no brackets, and the
  // non-blank source name now appears as a row.
  const auto more = mediaInfoCards(other, false, label);
  ASSERT_EQ(more.size(), 3u);
  EXPECT_EQ(more[0].rows, (rows{{"Title", "Track"}}));
  EXPECT_EQ(more[1].rows, (rows{{"Default", "English"}, {"Codec", "TRUEHD"}, {"Layout", "7.1"}}));
  EXPECT_EQ(more[2].rows, (rows{{"Subtitles", "1 track"}, {"Name", "Main"}}));
  // Nothing to say: no cards at all.
  EXPECT_TRUE(mediaInfoCards(Source("e", " ", {}), false, label).empty());
}

// An empty id becomes "e" plus the episode number. Season passes zero-based ids instead, so Ep(30)
// alone is "e30" while the thirtieth episode of a season is "e29". Tests that match by id must
// pass the right one.
ItemPtr Ep(int index, bool played = false, std::string id = "") {
  auto e = std::make_shared<emby::BaseItem>();
  e->ID = id.empty() ? fmt::format("e{}", index) : id;
  e->Name = fmt::format("Episode {}", index);
  e->Type = "Episode";
  e->IndexNumber = index;
  e->ParentIndexNumber = 1;
  e->UserData.Played = played;
  return e;
}

// Ids count from e0 whatever the numbering. A first index of 0 gives every episode the number 0,
// which stands for a season whose episodes carry no usable numbers.
ItemList Season(int n, int first_index = 1) {
  ItemList out;
  for (int i = 0; i < n; ++i) out.push_back(Ep(first_index > 0 ? first_index + i : 0, false, fmt::format("e{}", i)));
  return out;
}

TEST(DetailRules, EpisodePagesAndLabels) {
  struct Case {
    const char* name;
    int n;
    bool filter;
    int played;  // the first |played| episodes are watched
    // The page as the signal holds it, zero-based. It can be negative or past the end, since the
    // list may shrink after it was stored.
    int64_t stored;
    // The start and end are a half-open range of positions in the filtered list, not episode
    // numbers.
    int64_t pages, page, start, end;
  };
  // Pages are counted upwards in steps of 24: 25 episodes need two, and the second holds positions
  // 24 to 25. For 5000 there are 209, so the largest stored page is held to 208, which starts at
  // 208 × 24 = 4992. The filter leaves 20 of 30, so stored page 1 drops to 0. A list with nothing
  // in it still has one page, with the range 0 to 0.
  const Case kCases[] = {
      {"one short page", 24, false, 0, 0, 1, 0, 0, 24},
      {"25 episodes", 25, false, 0, 1, 2, 1, 24, 25},
      {"negative page", 60, false, 0, -3, 3, 0, 0, 24},
      {"page past the end", 30, false, 0, 7, 2, 1, 24, 30},
      {"huge page", 5000, false, 0, INT64_MAX, 209, 208, 4992, 5000},
      {"filter leaves one page", 30, true, 10, 1, 1, 0, 0, 20},
      {"filter hides everything", 30, true, 30, 0, 1, 0, 0, 0},
      {"empty season", 0, false, 0, 0, 1, 0, 0, 0},
  };
  for (const Case& c : kCases) {
    ItemList all = Season(c.n);
    // The watched episode keeps the id of the one it replaces, so the season still has the same
    // members.
    for (int i = 0; i < c.played; ++i) all[i] = Ep(i + 1, true, fmt::format("e{}", i));
    const episodePage p = pageEpisodes(all, c.filter, c.stored);
    // The total is the whole season before the filter: with 10 of 30 watched it stays 30 while the
    // range ends at 20.
    EXPECT_EQ(p.total, c.n) << c.name;
    EXPECT_EQ(p.pages, c.pages) << c.name;
    EXPECT_EQ(p.page, c.page) << c.name;
    EXPECT_EQ(p.start, c.start) << c.name;
    EXPECT_EQ(p.end, c.end) << c.name;
    EXPECT_LE(p.end - p.start, kEpisodesPerPage) << c.name;
  }

  struct Label {
    ItemList slice;
    int64_t start, end;
    const char* want;
  };
  // The label uses the first and last episode numbers where they are usable: 24 episodes from
  // number 3 end at 26. Episodes numbered 0, or running backwards like 5 then 2, fall back to
  // positions, so the range 24 to 48 reads 25–48. A range of one shows a single number, and an
  // empty one shows nothing.
  const Label kLabels[] = {
      {{Ep(7)}, 0, 1, "7"},
      {Season(24, 3), 0, 24, "3\u201326"},
      {Season(24, 0), 24, 48, "25\u201348"},
      {Season(1, 0), 48, 49, "49"},
      {{Ep(5), Ep(2)}, 0, 2, "1\u20132"},
      {{}, 0, 0, ""},
  };
  for (const Label& l : kLabels) EXPECT_EQ(episodeRangeLabel(l.slice, l.start, l.end), l.want) << l.want;

  const ItemList all = Season(40);
  struct Jump {
    const char* name;
    std::string next;
    bool filter;
    int64_t page;
    std::optional<int64_t> want;
  };
  // "e29" is at position 29, and 29 / 24 is 1, so from page 0 the target is page 1. A value comes
  // back only when there is somewhere else to go; with the filter on there is no target.
  const Jump kJumps[] = {
      {"on another page", "e29", false, 0, 1},
      {"already shown", "e29", false, 1, std::nullopt},
      {"filter on", "e29", true, 0, std::nullopt},
      {"not in the season", "x", false, 0, std::nullopt},
      {"no continue episode", "", false, 0, std::nullopt},
  };
  for (const Jump& j : kJumps) {
    // The episode is looked up by id: the row with id "x" has the same number 30 as a real episode
    // and still finds no page.
    const ItemPtr next = j.next.empty() ? nullptr : Ep(30, false, j.next);
    EXPECT_EQ(jumpTargetPage(all, next.get(), j.filter, j.page), j.want) << j.name;
  }
}

TEST(DetailRules, HeroPicturesAndMeasures) {
  EmbyFixture emby;
  testing::AppHarness::Options o;
  o.config_json = fmt::format(R"({{"language": "en", "active_server_id": "p1", "servers": [{}]}})",
                              emby.profileJSON("p1"));
  testing::AppHarness h(o);
  // The app owns the backend. The raw pointer is good for as long as the harness above lives, so
  // the harness is declared first.
  const emby::Backend* b = h.app().client.get();
  ASSERT_NE(b, nullptr);
  // Addresses are checked by part, because the full text also holds the server's address and query
  // values.
  auto has = [](const std::string& url, const std::string& part) { return url.find(part) != std::string::npos; };

  emby::BaseItem movie;
  movie.ID = "m1";
  movie.Type = "Movie";
  movie.ImageTags = {{"Primary", "p"}, {"Logo", "l"}};
  movie.BackdropImageTags = {"b"};
  detailLook l = detailLookFor(b, movie);
  EXPECT_TRUE(has(l.poster, "/Items/m1/Images/Primary")) << l.poster;
  EXPECT_TRUE(has(l.backdrop, "/Items/m1/Images/Backdrop")) << l.backdrop;
  EXPECT_TRUE(has(l.logo, "/Items/m1/Images/Logo")) << l.logo;
  EXPECT_EQ(l.heroHeight, 600);
  EXPECT_EQ(l.contentTop, 72);
  EXPECT_EQ(l.infoWidth, 840);
  EXPECT_EQ(l.titleSize, 34);

  // A frame as the poster: no poster, the tall hero only with a backdrop.
  movie.ImageTags = {{"Primary", "vthumb:1"}};
  l = detailLookFor(b, movie);
  EXPECT_TRUE(l.framePoster);
  EXPECT_TRUE(l.poster.empty());
  EXPECT_EQ(l.heroHeight, 620);
  EXPECT_EQ(l.contentTop, 174);
  EXPECT_EQ(l.infoWidth, 780);
  EXPECT_EQ(l.titleSize, 36);
  movie.BackdropImageTags.clear();
  // Losing the backdrop brings back the standard height and top, but the title stays at 36. The
  // title size follows the frame poster alone, while the tall hero also needs a picture behind it.
  l = detailLookFor(b, movie);
  EXPECT_TRUE(l.backdrop.empty()) << l.backdrop;
  EXPECT_EQ(l.heroHeight, 600);
  EXPECT_EQ(l.contentTop, 72);
  EXPECT_EQ(l.titleSize, 36);
  // No pictures at all: no hero, no poster address, the standard measures.
  movie.ImageTags.clear();
  l = detailLookFor(b, movie);
  EXPECT_TRUE(l.backdrop.empty() && l.poster.empty() && l.logo.empty());
  EXPECT_FALSE(l.framePoster);
  EXPECT_EQ(l.contentTop, 72);
  EXPECT_EQ(l.titleSize, 34);
  // A series poster for a season, the parent's logo.
  movie.SeriesID = "s9";
  movie.SeriesPrimaryImageTag = "sp";
  movie.ParentLogoItemID = "s9";
  movie.ParentLogoImageTag = "sl";
  l = detailLookFor(b, movie);
  EXPECT_TRUE(has(l.poster, "/Items/s9/Images/Primary")) << l.poster;
  EXPECT_TRUE(has(l.logo, "/Items/s9/Images/Logo")) << l.logo;

  // An episode whose only picture is a frame still gets it as the backdrop,
  // and never a poster or logo.
  emby::BaseItem ep;
  ep.ID = "e1";
  ep.Type = "Episode";
  // The episode has a logo tag of its own, which must not lead to a logo address. Its frame can
  // serve as a backdrop, unlike the movie's frame above, and that is why the content starts at the
  // lower 174.
  ep.ImageTags = {{"Primary", "vthumb:9"}, {"Logo", "l"}};
  l = detailLookFor(b, ep);
  EXPECT_TRUE(has(l.backdrop, "/Items/e1/Images/Primary")) << l.backdrop;
  EXPECT_TRUE(has(l.backdrop, "1920")) << l.backdrop;
  EXPECT_TRUE(l.poster.empty());
  EXPECT_TRUE(l.logo.empty());
  EXPECT_EQ(l.contentTop, 174);
  // The series backdrop beats the frame.
  ep.ParentBackdropItemID = "s1";
  ep.ParentBackdropTags = {"sb"};
  l = detailLookFor(b, ep);
  EXPECT_TRUE(has(l.backdrop, "/Items/s1/Images/Backdrop")) << l.backdrop;
  // Its own real still beats both.
  ep.ImageTags["Primary"] = "still";
  l = detailLookFor(b, ep);
  EXPECT_TRUE(has(l.backdrop, "/Items/e1/Images/Primary")) << l.backdrop;
  // Without a backend nothing is addressed.
  EXPECT_TRUE(detailLookFor(nullptr, ep).backdrop.empty());

  // An episode row's cover: its own picture, else the backdrop, else none.
  emby::BaseItem row;
  row.ID = "e2";
  row.ImageTags = {{"Primary", "own"}};
  std::string cover = episodeCoverURL(b, row);
  // The cover is asked for with bounds of 384 by 216, so a long list of rows does not fetch
  // full-size pictures.
  EXPECT_TRUE(has(cover, "/Items/e2/Images/Primary") && has(cover, "maxWidth=384") && has(cover, "maxHeight=216"))
      << cover;
  row.ImageTags.clear();
  row.ParentBackdropItemID = "s1";
  row.ParentBackdropTags = {"sb"};
  cover = episodeCoverURL(b, row);
  EXPECT_TRUE(has(cover, "/Items/s1/Images/Backdrop")) << cover;
  // The parent id is still set here. Without a tag it does not give an address, so the cover ends
  // up empty.
  row.ParentBackdropTags.clear();
  EXPECT_EQ(episodeCoverURL(b, row), "");

  // Negative offsets pull the page past its top and enlarge the picture. Positive ones shift it
  // down by 0.32 of the offset: 40 gives 12.8. The shift has a ceiling, since 1000 would otherwise
  // give 320 and not 166.4.
  EXPECT_FLOAT_EQ(heroParallax(-100).Scale, 1.08f);
  EXPECT_FLOAT_EQ(heroParallax(-36).Scale, 1.04f);
  EXPECT_FLOAT_EQ(heroParallax(-36).Y, 0);
  EXPECT_FLOAT_EQ(heroParallax(1000).Y, 166.4f);
  EXPECT_FLOAT_EQ(heroParallax(40).Y, 12.8f);
  EXPECT_FLOAT_EQ(heroParallax(40).Scale, 0);  // unset: the element's own
}

TEST(DetailRules, TextsInBothLanguages) {
  // The limit is 220 code points and is not itself long. Counting bytes would make the Chinese
  // text below, with three bytes per character, long far too early.
  EXPECT_FALSE(overviewIsLong(std::string(220, 'a')));
  EXPECT_TRUE(overviewIsLong(std::string(221, 'a')));
  std::string han;
  for (int i = 0; i < 220; ++i) han += "字";  // 660 bytes, 220 code points
  EXPECT_FALSE(overviewIsLong(han));
  EXPECT_TRUE(overviewIsLong(han + "\xff"));  // a stray byte counts once
  EXPECT_TRUE(overviewIsLong(std::string(1 << 20, 'x')));

  emby::BaseItem movie;
  movie.Type = "Movie";
  // Ticks are 100 nanoseconds, so ten million make a second. 3723 seconds is 1 hour, 2 minutes and
  // 3 seconds, the time in the expected label.
  movie.UserData.PlaybackPositionTicks = 3723LL * 10'000'000;
  // The copy keeps the saved position, so what turns its label into a plain Play is the type and
  // nothing else.
  emby::BaseItem series = movie;
  series.Type = "Series";
  emby::BaseItem far = movie;
  far.UserData.PlaybackPositionTicks = INT64_MAX;
  struct Case {
    const emby::BaseItem* item;
    const char* en;
    const char* zh;
  };
  const Case kCases[] = {
      {&movie, "Resume · 1:02:03", "继续播放 · 1:02:03"},
      {&series, "Play", "播放"},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(detailPlayLabel(*c.item, false), c.en);
    EXPECT_EQ(detailPlayLabel(*c.item, true), c.zh);
  }
  // The largest possible position has no fixed wording here. The check is that the conversion
  // still yields some text.
  EXPECT_FALSE(detailPlayLabel(far, false).empty());
  EXPECT_FALSE(detailResumable(series));

  emby::BaseItem next;
  next.Type = "Episode";
  next.ParentIndexNumber = 2;
  next.IndexNumber = 5;
  // The code comes from the same function the label uses, so this test fixes how the label is put
  // together and not how the code itself is written.
  const std::string code = emby::EpisodeCode(next);
  ASSERT_FALSE(code.empty());
  EXPECT_EQ(seriesPlayLabel(nullptr, false), "Play");
  EXPECT_EQ(seriesPlayLabel(&next, false), "Play " + code);
  EXPECT_EQ(seriesPlayLabel(&next, true), "播放 " + code);
  // Five ticks are far less than a second, yet the label changes to Resume: here any position
  // above zero counts, with no minimum time.
  next.UserData.PlaybackPositionTicks = 5;
  EXPECT_EQ(seriesPlayLabel(&next, false), "Resume " + code);
  EXPECT_EQ(seriesPlayLabel(&next, true), "继续播放 " + code);
  // This item has no numbers to build a code from. English puts the word "Episode" in its place,
  // while Chinese leaves the label without a suffix.
  emby::BaseItem bare;
  bare.UserData.PlaybackPositionTicks = 5;
  EXPECT_EQ(seriesPlayLabel(&bare, false), "Resume Episode");
  EXPECT_EQ(seriesPlayLabel(&bare, true), "继续播放");

  EXPECT_EQ(collectionCountText(0, false), "");
  EXPECT_EQ(collectionCountText(1, false), "1 title");
  EXPECT_EQ(collectionCountText(5, false), "5 titles");
  EXPECT_EQ(collectionCountText(1, true), "1 部影片");

  emby::Chapter ch;
  // The chapter number passed in is zero-based, so 2 reads as chapter 3. It matters only while the
  // chapter has no name.
  EXPECT_EQ(chapterTitle(ch, 2, false), "Chapter 3");
  EXPECT_EQ(chapterTitle(ch, 2, true), "第 3 章");
  EXPECT_EQ(chapterClock(ch), "0:00");
  ch.StartPositionTicks = 3725LL * 10'000'000;
  EXPECT_EQ(chapterClock(ch), "1:02:05");
  // A negative start is held to zero, and the largest possible one below must still give some
  // text.
  ch.StartPositionTicks = -5;
  EXPECT_EQ(chapterClock(ch), "0:00");
  ch.StartPositionTicks = INT64_MAX;
  EXPECT_FALSE(chapterClock(ch).empty());
  ch.Name = "Opening";
  EXPECT_EQ(chapterTitle(ch, 0, true), "Opening");

  // The first letter is taken after leading spaces and put in upper case. It is a whole code
  // point, not a byte, or the Chinese name would give a broken character. A name with nothing left
  // gives a question mark.
  EXPECT_EQ(personInitial("  ada"), "A");
  EXPECT_EQ(personInitial("   "), "?");
  EXPECT_EQ(personInitial(""), "?");
  EXPECT_EQ(personInitial("周润发"), "周");
}

// ---- The page in the page window.

using testing::SignedInto;

// The server must be declared before the window: members are built in the order they are declared,
// the window signs in to the server while it is being built, and it is destroyed first.
struct Page {
  EmbyFixture emby;
  PageWindow w;
  explicit Page(const std::string& lang = "en", const std::string& theme = "dark") : w(SignedInto(emby)) {
    w.SetLanguage(lang);
    w.SetTheme(theme);
  }
  App& a() { return w.app(); }
  // Mounts the page with the loader's signals as |fill| leaves them.
  void Show(const std::function<void(App&)>& fill) {
    w.harness().StepUntil([this] { return !a().homeLoading.Peek(); });
    a().currentRoute.Set(route{"detail", "x1", ""});
    a().detailLoading.Set(false);
    fill(a());
    w.Mount([](App& app) { app.detailView(); });
  }
  // Texts and labels are added up, so a control that carries the same words as both counts twice.
  // Zero means the words appear in neither form.
  int Has(const std::string& t) { return w.CountText(t) + static_cast<int>(w.WithLabel(t).size()); }
};

std::shared_ptr<emby::BaseItem> Item(const char* id, const char* name, const char* type) {
  auto it = std::make_shared<emby::BaseItem>();
  it->ID = id;
  it->Name = name;
  it->Type = type;
  return it;
}

emby::Person Person(const std::string& name, const char* type, std::string role = "") {
  emby::Person p;
  p.ID = "p-" + name;
  p.Name = name;
  p.Type = type;
  p.Role = std::move(role);
  return p;
}

TEST(DetailPage, SkeletonOverErrorOverContent) {
  struct Case {
    const char* name;
    bool loading;
    const char* err;
    bool item;
    strings want, absent;
  };
  // The first row sets loading, an error and an item together, and the second an error and an
  // item. Each row thus shows which state wins, not just how it looks alone.
  const Case kCases[] = {
      {"loading wins over an error", true, "boom", true, {"Loading details…"}, {"boom", "Heat"}},
      {"error card", false, "boom", true, {"Couldn't load this title", "boom", "Retry", "Go Back"}, {"Heat"}},
      {"content", false, "", true, {"Heat"}, {"Couldn't load this title", "Loading details…"}},
      {"nothing yet", false, "", false, {}, {"Heat", "Couldn't load this title"}},
  };
  for (const Case& c : kCases) {
    // A new page for each row keeps the signals of one case out of the next.
    Page p;
    p.Show([&](App& a) {
      a.detailLoading.Set(c.loading);
      a.detailErr.Set(c.err);
      if (c.item) a.detailItem.Set(Item("x1", "Heat", "Movie"));
    });
    for (const auto& t : c.want) EXPECT_GE(p.Has(t), 1) << c.name << ": " << t;
    for (const auto& t : c.absent) EXPECT_EQ(p.Has(t), 0) << c.name << ": " << t;
  }
  // Retry reloads the current detail route.
  Page p("zh");
  // The replies must be in place before the click, because the reload sends its requests at once.
  p.emby.server().On("GET", "/Users/u1/Items/x1").Json(EmbyFixture::Item("x1", "Heat"));
  p.emby.server().On("GET", "/Items/x1/Similar").Json({{"Items", nlohmann::json::array()}});
  p.Show([](App& a) { a.detailErr.Set("服务器错误"); });
  EXPECT_EQ(p.Has("无法加载此内容"), 1);
  EXPECT_EQ(p.w.CountText("返回"), 1);
  p.w.ClickNode(p.w.WithText("重试").at(0));
  // The reply arrives some time after the click, so the test settles the window until the item is
  // there.
  ASSERT_TRUE(p.w.SettleUntil([&] { return p.a().detailItem.Peek() != nullptr; }));
  EXPECT_EQ(p.a().detailItem.Peek()->Name, "Heat");
  // Mounting the page loads nothing by itself, so this single request is the one Retry sent.
  EXPECT_EQ(p.emby.server().RequestsTo("/Users/u1/Items/x1").size(), 1u);
}

TEST(DetailPage, HeaderTextsPerTypeAndLanguage) {
  auto movie = Item("x1", "Heat", "Movie");
  movie->ProductionYear = 1995;
  movie->CriticRating = 87;
  movie->RunTimeTicks = 170LL * 60 * 10'000'000;
  movie->UserData.PlaybackPositionTicks = 3723LL * 10'000'000;
  movie->UserData.IsFavorite = true;
  movie->Genres = {"Crime", "Drama", "Thriller", "Action"};
  movie->Taglines = {"A Los Angeles crime saga"};
  // Director types match in any case, and the blank name is skipped. That leaves four directors,
  // of whom the first three are shown, so two separators are expected. Genres are cut the same
  // way, and the fourth must be absent.
  movie->People = {Person("Michael Mann", "Director"), Person("Ann", "director"), Person(" ", "Director"),
                   Person("Bo", "Director"), Person("Cy", "DIRECTOR"), Person("Al Pacino", "Actor", "Hanna")};
  auto series = Item("x1", "Show", "Series");
  series->UserData.PlaybackPositionTicks = 50;
  series->UserData.Played = true;
  // A season number past 32 bits is shown as sent, not cut to another number.
  auto episode = Item("x1", "Pilot", "Episode");
  episode->SeriesID = "s1";
  episode->SeriesName = "Harbour Lights";
  // This is 2^32 + 2. Cut to 32 bits it would read as season 2, which is the text the cases list
  // as absent.
  episode->ParentIndexNumber = 4294967298;
  struct Case {
    const char* lang;
    std::shared_ptr<emby::BaseItem> item;
    strings want, absent;
    int separators;
  };
  // Texts are matched whole: the first row expects "Mark Watched" and rules out "Watched" at once.
  // The series row has a saved position of 50 ticks and still shows a plain Play with no button to
  // start over.
  const Case kCases[] = {
      {"en", movie,
       {"Resume · 1:02:03", "Play from Beginning", "Mark Watched", "Favorited", "1995", "87%", "Crime", "Thriller",
        "A Los Angeles crime saga", "Director:", "Michael Mann", "Ann", "Bo"},
       {"Action", "Watched"},
       2},
      {"zh", movie,
       {"继续播放 · 1:02:03", "从头播放", "标记为已看", "已收藏", "导演：", "Michael Mann", "Bo"},
       {"Resume · 1:02:03"},
       2},
      {"en", series, {"Play", "Watched", "Favorite"}, {"Play from Beginning", "Mark Watched", "Director:"}, 0},
      {"zh", series, {"播放", "已看", "收藏"}, {"从头播放"}, 0},
      {"en", episode, {"Harbour Lights", "Season 4294967298"}, {"Season 2"}, 0},
      {"zh", episode, {"第 4294967298 季"}, {"第 2 季"}, 0},
  };
  for (const Case& c : kCases) {
    Page p(c.lang);
    p.Show([&](App& a) { a.detailItem.Set(c.item); });
    const std::string name = std::string(c.lang) + " " + c.item->Type;
    for (const auto& t : c.want) EXPECT_GE(p.Has(t), 1) << name << ": " << t;
    for (const auto& t : c.absent) EXPECT_EQ(p.Has(t), 0) << name << ": " << t;
    EXPECT_EQ(p.w.CountText(std::string(c.lang) == "zh" ? "、" : ","), c.separators) << name;
  }
}

TEST(DetailPage, SeriesPlayLabelFollowsTheContinueEpisode) {
  Page p;
  p.Show([](App& a) { a.detailItem.Set(Item("x1", "Show", "Series")); });
  EXPECT_EQ(p.w.CountText("Play"), 1);
  auto next = Item("e5", "Five", "Episode");
  next->ParentIndexNumber = 1;
  next->IndexNumber = 5;
  next->UserData.PlaybackPositionTicks = 9;
  // The item is not set again here: the label must change from the continue episode's signal
  // alone, once the window has settled.
  p.a().detailNextEp.Set(next);
  p.w.Settle();
  EXPECT_EQ(p.w.CountText("Resume " + emby::EpisodeCode(*next)), 1);
}

TEST(DetailPage, OverviewTogglesAndANewRecordStartsCollapsed) {
  auto movie = Item("x1", "Heat", "Movie");
  movie->Overview = std::string(221, 'o');
  Page p;
  p.Show([&](App& a) { a.detailItem.Set(movie); });
  EXPECT_EQ(p.w.CountText("Show more"), 1);
  // The control keeps one label in both states, and just its text switches between more and less,
  // so it is found by label.
  p.w.ClickNode(p.w.WithLabel("Toggle Overview").at(0));
  p.w.Settle();
  EXPECT_EQ(p.w.CountText("Show less"), 1);
  // A toggle stores the same item with new user data as a new record.
  auto toggled = std::make_shared<emby::BaseItem>(*movie);
  toggled->UserData.Played = true;
  p.a().detailItem.Set(toggled);
  p.w.Settle();
  EXPECT_EQ(p.w.CountText("Show more"), 1);
  EXPECT_EQ(p.Has("Watched"), 1);

  auto exact = Item("x1", "Heat", "Movie");
  exact->Overview = std::string(220, 'o');
  p.a().detailItem.Set(exact);
  p.w.Settle();
  EXPECT_EQ(p.Has("Toggle Overview"), 0);

  // Bad bytes from a server are shown, not trusted.
  auto bad = Item("x1", "Bad \xff\xfe name", "Episode");
  // Each of these is a lead byte with nothing after it and counts as one character, so 300 of them
  // pass the limit of 220 and bring the toggle. The series and director names below end in the
  // middle of a character.
  bad->Overview = std::string(300, '\xc3');
  bad->SeriesID = "s1";
  bad->SeriesName = "\xe4\xb8";
  bad->People = {Person("\xf0\x9f", "Director")};
  p.a().detailItem.Set(bad);
  p.w.Settle();
  EXPECT_EQ(p.w.CountText("Show more"), 1);
}

TEST(DetailPage, StreamBarWritesOnlyWhatIsChosen) {
  auto movie = Item("x1", "Heat", "Movie");
  // The three names become "A", "A #2" and "A #2 #2" in the picker. The option "A #2" is therefore
  // src2, and src3, whose real name that is, has moved to the longer label.
  movie->MediaSources = {
      Source("src1", "A", {Stream("Video", 0, "1080p"), Stream("Audio", 1, "English", true),
                           Stream("Audio", 2, "English"), Stream("Subtitle", 3, "Off"),
                           Stream("Subtitle", 4, "English")}),
      Source("src2", "A", {Stream("Video", 0, "4K"), Stream("Audio", 1, "German")}),
      Source("src3", "A #2", {}),
  };
  Page p;
  p.Show([&](App& a) {
    a.detailItem.Set(movie);
    a.detailSourceID.Set("src1");
    // For audio -1 means that nothing was chosen. For subtitles that is -2, because -1 already
    // stands for Off.
    a.detailAudioIdx.Set(-1);
    a.detailSubIdx.Set(-2);
  });
  // Building writes nothing.
  EXPECT_EQ(p.a().detailSourceID.Peek(), "src1");
  EXPECT_EQ(p.a().detailAudioIdx.Peek(), -1);
  EXPECT_EQ(p.a().detailSubIdx.Peek(), -2);
  EXPECT_EQ(p.w.CountText("1080p"), 2);  // the bar and the media info

  // The first click opens the picker, and its options can be found once the window has settled.
  // Each option must match exactly once, or the click could land on the wrong one. A failed
  // assertion leaves this lambda but not the test around it.
  auto choose = [&](const std::string& picker, const std::string& option) {
    p.w.ClickNode(p.w.WithLabel(picker).at(0));
    p.w.Settle();
    ASSERT_EQ(p.w.WithLabel(option).size(), 1u) << picker << " " << option;
    p.w.ClickNode(p.w.WithLabel(option).at(0));
    p.w.Settle();
  };
  // The subtitle named "Off" is an option of its own and turns it on.
  choose("Subtitle Track", "Off #2");
  EXPECT_EQ(p.a().detailSubIdx.Peek(), 3);
  choose("Subtitle Track", "Off");
  EXPECT_EQ(p.a().detailSubIdx.Peek(), -1);
  choose("Audio Track", "English #2");
  EXPECT_EQ(p.a().detailAudioIdx.Peek(), 2);
  EXPECT_EQ(p.a().detailSourceID.Peek(), "src1");

  // Both versions named "A" stay choosable; a choice resets the streams.
  choose("Version", "A #2 #2");
  EXPECT_EQ(p.a().detailSourceID.Peek(), "src3");
  choose("Version", "A #2");
  EXPECT_EQ(p.a().detailSourceID.Peek(), "src2");
  // Stream indexes belong to one version, so switching must drop the audio 2 and the subtitle
  // choice made under src1 and return both to no choice.
  EXPECT_EQ(p.a().detailAudioIdx.Peek(), -1);
  EXPECT_EQ(p.a().detailSubIdx.Peek(), -2);
  EXPECT_EQ(p.w.CountText("4K"), 2);
  EXPECT_EQ(p.w.CountText("German"), 2);
  // This version has no subtitle stream, so the whole picker is gone and does not stay with a lone
  // Off entry.
  EXPECT_EQ(p.Has("Subtitle Track"), 0);
}

TEST(DetailPage, SectionsPerType) {
  auto movie = Item("x1", "Heat", "Movie");
  for (int i = 0; i < 25; ++i) movie->People.push_back(Person(fmt::format("Person {}", i), "Actor"));
  // A blank name does not remove the person: the card stays and shows the question mark as its
  // initial.
  movie->People[1].Name = "   ";
  for (int i = 0; i < 3; ++i) {
    emby::Chapter ch;
    // The starts are 0, 3725 and 7450 seconds, and 3725 seconds is 1:02:05. The third chapter has
    // no name, so its title comes from its place in the list.
    ch.StartPositionTicks = i * 3725LL * 10'000'000;
    if (i != 2) ch.Name = fmt::format("Part {}", i);
    movie->Chapters.push_back(ch);
  }
  movie->MediaSources = {Source("s", "", {Stream("Video", 0, "1080p", false, "h264")})};
  Page p;
  p.Show([&](App& a) { a.detailItem.Set(movie); });
  EXPECT_EQ(p.w.CountText("Cast & Crew"), 1);
  // Persons 0 to 17 are shown, which makes 18 cards out of 25. None has a role, so the cards show
  // the type "Actor" instead.
  EXPECT_EQ(p.w.CountText("Person 17"), 1);
  EXPECT_EQ(p.w.CountText("Person 18"), 0);
  EXPECT_EQ(p.w.CountText("?"), 1);
  EXPECT_GE(p.w.CountText("Actor"), 17);
  EXPECT_EQ(p.w.CountText("Chapters"), 1);
  EXPECT_EQ(p.w.CountText("Chapter 3"), 1);
  EXPECT_EQ(p.w.CountText("0:00"), 1);
  EXPECT_EQ(p.w.CountText("1:02:05"), 1);
  EXPECT_EQ(p.w.CountText("Media Info"), 1);
  EXPECT_EQ(p.w.CountText("H264"), 2);  // the card's subtitle and its Codec row
  EXPECT_EQ(p.w.CountText("More Like This"), 0);
  p.a().detailSimilar.Set({Item("m2", "Thief", "Movie")});
  p.w.Settle();
  EXPECT_EQ(p.w.CountText("More Like This"), 1);
  EXPECT_EQ(p.w.CountText("Episodes"), 0);

  // A box set: the count and the collection region follow the loader.
  auto box = Item("x1", "Trilogy", "BoxSet");
  Page b("zh");
  b.Show([&](App& a) { a.detailItem.Set(box); });
  EXPECT_EQ(b.w.CountText("合集为空"), 1);
  ItemList kids;
  // All five share one id and are still counted as five, so the count is the length of the list
  // and not the number of different ids.
  for (int i = 0; i < 5; ++i) kids.push_back(Item("k", "Kid", "Movie"));
  b.a().detailCollectionItems.Set(kids);
  b.w.Settle();
  EXPECT_EQ(b.w.CountText("合集内容（5）"), 1);
  EXPECT_EQ(b.w.CountText("5 部影片"), 1);
  EXPECT_EQ(b.w.CountText("合集为空"), 0);
}

// Episode rows carry the episode's name as their label.
int rowsShown(Page& p, int n) {
  // Here n is the highest episode number to look for, not the number of rows expected. Labels are
  // matched whole, or "Episode 1" would also count episodes 10 to 19.
  int rows = 0;
  for (int i = 0; i < n; ++i) rows += static_cast<int>(p.w.WithLabel(fmt::format("Episode {}", i + 1)).size());
  return rows;
}

TEST(DetailPage, EpisodesPageByTwentyFour) {
  Page p;
  ItemList season = Season(30);
  // The first eight are watched, which leaves 22 for the filter further down. The season record
  // set below carries its own count of 22.
  for (int i = 0; i < 8; ++i) season[i] = Ep(i + 1, true, fmt::format("e{}", i));
  p.Show([&](App& a) {
    a.detailItem.Set(Item("x1", "Show", "Series"));
    auto s1 = Item("sa", "Season 1", "Season");
    s1->UserData.UnplayedItemCount = 22;
    a.detailSeasons.Set({s1, Item("sb", "Season 2", "Season")});
    a.detailSeasonID.Set("sa");
    a.detailEpisodes.Set(season);
    // The continue episode is at position 29 and so on the second page, which is the reason the
    // jump button is there at first and gone after it has been used.
    a.detailNextEp.Set(season[29]);
  });
  EXPECT_EQ(rowsShown(p, 30), 24);
  EXPECT_EQ(p.w.CountText("30"), 1);
  EXPECT_EQ(p.w.CountText("22"), 1);
  EXPECT_EQ(p.Has("Episodes 1–24"), 1);
  EXPECT_EQ(p.Has("Episodes 25–30"), 1);
  EXPECT_EQ(p.w.CountText("Page 1 / 2"), 1);
  EXPECT_EQ(p.w.CountText("Showing 1–24 of 30 episodes"), 1);
  const std::string jump = "Jump to " + emby::EpisodeCode(*season[29]);
  ASSERT_EQ(p.Has(jump), 2);  // its label and its text
  p.w.ClickNode(p.w.WithLabel(jump).at(0));
  p.w.Settle();
  EXPECT_EQ(p.a().detailEpPage.Peek(), 1);
  EXPECT_EQ(rowsShown(p, 30), 6);
  EXPECT_EQ(p.Has(jump), 0);
  // The next arrow on the last page does nothing.
  p.w.ClickNode(p.w.WithLabel("Next Episodes Page").at(0));
  p.w.Settle();
  EXPECT_EQ(p.a().detailEpPage.Peek(), 1);
  // A stored page past the end shows the last one.
  p.a().detailEpPage.Set(7);
  p.w.Settle();
  EXPECT_EQ(p.w.CountText("Page 2 / 2"), 1);
  EXPECT_EQ(rowsShown(p, 30), 6);
  // The filter returns to the first page; one page left: no chips, no pager.
  p.w.ClickNode(p.w.WithLabel("Unplayed Episodes").at(0));
  p.w.Settle();
  EXPECT_TRUE(p.a().detailEpOnlyUnplayed.Peek());
  EXPECT_EQ(p.a().detailEpPage.Peek(), 0);
  EXPECT_EQ(rowsShown(p, 30), 22);
  EXPECT_EQ(p.w.CountText("Page 1 / 1"), 1);
  EXPECT_EQ(p.Has("Episodes 1–24"), 0);
  EXPECT_EQ(p.w.CountText("Showing 1–22 of 22 episodes"), 0);

  // A season chip asks for its episodes with the current continue episode;
  // while they load the skeleton stands in for the list.
  p.emby.server().On("GET", "/Shows/x1/Episodes").StallBeforeHeaders(std::chrono::seconds(1)).Json(
      {{"Items", nlohmann::json::array()}});
  p.w.ClickNode(p.w.WithLabel("Season 2").at(0));
  // These two signals are read before the window settles, so the click itself must have set them.
  EXPECT_EQ(p.a().detailSeasonID.Peek(), "sb");
  EXPECT_TRUE(p.a().detailEpisodesLoading.Peek());
  p.w.Settle(2);
  EXPECT_EQ(rowsShown(p, 30), 0);
  EXPECT_EQ(p.w.WithLabel("Loading episodes…").size(), 1u);
  EXPECT_EQ(p.w.WithLabel("Season 1").size(), 1u);  // the chips stay while the season loads
}

TEST(DetailPage, ShortAndEmptySeasons) {
  struct Case {
    const char* name;
    int n, played;
    strings want, absent;
    int rows;
  };
  // Exactly 24 episodes fill one page, so neither the filter nor the pager is drawn. An empty
  // season shows its own message, which differs from the one for a season watched to the end.
  const Case kCases[] = {
      {"24 episodes: no controls", 24, 0, {}, {"Unplayed Episodes", "Page 1 / 1", "Next Episodes Page"}, 24},
      {"empty season", 0, 0, {"No episodes available for this season."}, {"Unplayed Episodes"}, 0},
  };
  for (const Case& c : kCases) {
    Page p;
    p.Show([&](App& a) {
      a.detailItem.Set(Item("x1", "Show", "Series"));
      a.detailEpisodes.Set(Season(c.n));
    });
    EXPECT_EQ(rowsShown(p, 30), c.rows) << c.name;
    for (const auto& t : c.want) EXPECT_GE(p.Has(t), 1) << c.name << ": " << t;
    for (const auto& t : c.absent) EXPECT_EQ(p.Has(t), 0) << c.name << ": " << t;
  }
  // Everything watched under the filter.
  Page p("zh");
  ItemList all;
  // With 26 episodes the season is long enough to have its controls. They stay although the filter
  // hides every row, and the pager then reads page 1 of 1.
  for (int i = 0; i < 26; ++i) all.push_back(Ep(i + 1, true));
  p.Show([&](App& a) {
    a.detailItem.Set(Item("x1", "Show", "Series"));
    a.detailEpisodes.Set(all);
    a.detailEpOnlyUnplayed.Set(true);
  });
  EXPECT_EQ(p.w.CountText("本季所有剧集均已看完。"), 1);
  EXPECT_EQ(p.w.CountText("第 1 / 1 页"), 1);
}

TEST(DetailPage, GoldenMovieEnglishDark) {
  auto movie = Item("x1", "Heat", "Movie");
  movie->ProductionYear = 1995;
  movie->CommunityRating = 8.3;
  movie->CriticRating = 87;
  movie->OfficialRating = "R";
  movie->RunTimeTicks = 170LL * 60 * 10'000'000;
  movie->Genres = {"Crime", "Drama", "Thriller"};
  movie->Taglines = {"A Los Angeles crime saga"};
  movie->Overview = "A group of professional bank robbers start to feel the heat from police when they "
                    "unknowingly leave a clue at their latest heist.";
  movie->People = {Person("Michael Mann", "Director"), Person("Al Pacino", "Actor", "Vincent Hanna"),
                   Person("Robert De Niro", "Actor", "Neil McCauley")};
  movie->MediaSources = {Source("s1", "Theatrical", {Stream("Video", 0, "1080p H264", false, "h264"),
                                                     Stream("Audio", 1, "English 5.1", true, "ac3"),
                                                     Stream("Audio", 2, "Commentary", false, "aac"),
                                                     Stream("Subtitle", 3, "English", false, "srt")}),
                         Source("s2", "Director's Cut", {})};
  Page p("en", "dark");
  p.Show([&](App& a) {
    a.detailItem.Set(movie);
    // The chosen version is set by hand, since no loader runs here to pick one.
    a.detailSourceID.Set("s1");
  });
  p.w.Settle();
  // The window is compared with the picture kept under this name, so a deliberate change to the
  // look of this page means a new picture as well.
  EXPECT_TRUE(testing::MatchesGolden("detail_movie_en_dark", p.w.Draw()));
}

TEST(DetailPage, GoldenErrorChineseLight) {
  Page p("zh", "light");
  p.Show([](App& a) { a.detailErr.Set("服务器错误 (500)"); });
  EXPECT_TRUE(testing::MatchesGolden("detail_error_zh_light", p.w.Draw()));
}

TEST(DetailPage, GoldenSeriesChineseLight) {
  Page p("zh", "light");
  // The pictures must be on offer before the page mounts, because the first build already asks for
  // them.
  testing::ServePictures(p.emby);
  auto series = Item("s1", "长夜将尽", "Series");
  series->ImageTags = {{"Primary", "p"}};
  series->BackdropImageTags = {"b"};
  series->ProductionYear = 2019;
  series->CommunityRating = 8.8;
  series->Genres = {"剧情", "悬疑"};
  series->Overview = "这座海边小城里，三代人的秘密在那个漫长的冬天里慢慢浮出水面。";
  ItemList season = Season(30);
  for (int i = 0; i < 30; ++i) {
    auto e = std::make_shared<emby::BaseItem>(*season[i]);
    // Each episode gets a tag of its own, so its cover counts as a separate picture in the total
    // awaited below.
    e->ImageTags = {{"Primary", fmt::format("t{}", i)}};
    e->RunTimeTicks = 45LL * 60 * 10'000'000;
    e->Overview = "第" + std::to_string(i + 1) + "集的简介。";
    // Three watched episodes leave 27, the same number the season record carries. The fourth is 20
    // of 45 minutes in and is the continue episode; it lies on the first page.
    e->UserData.Played = i < 3;
    if (i == 3) e->UserData.PlaybackPositionTicks = 20LL * 60 * 10'000'000;
    season[i] = e;
  }
  p.Show([&](App& a) {
    a.detailItem.Set(series);
    auto s1 = Item("sa", "第 1 季", "Season");
    s1->UserData.UnplayedItemCount = 27;
    a.detailSeasons.Set({s1, Item("sb", "第 2 季", "Season")});
    a.detailSeasonID.Set("sa");
    a.detailEpisodes.Set(season);
    a.detailNextEp.Set(season[3]);
  });
  // The first page has 24 covers, and the poster and the backdrop make 26. Drawing before they are
  // in would compare a half-loaded page.
  ASSERT_TRUE(p.w.SettleUntil([&] { return p.a().images->Stats().MemImages >= 26; }));
  p.w.Settle();
  EXPECT_EQ(p.emby.server().RequestsTo("/Items/s1/Images/Backdrop").size(), 1u);
  EXPECT_TRUE(testing::MatchesGolden("detail_series_zh_light", p.w.Draw()));
}

// A clear logo: a transparent picture with a light mark (for the dark theme)
// or a dark one, which the header shows in place of the title.
std::string ClearLogo(bool light_mark) {
  vesk::testing::PNGDesc d;
  d.w = 360;
  d.h = 100;
  // Four bytes per pixel, all zero, make the picture fully transparent before the mark is drawn
  // into it.
  d.samples.assign(size_t(d.w) * d.h * 4, 0);
  // The mark fills rows 20 to 79 and columns 10 to 349. Every 120 columns hold 96 of colour and 24
  // of gap, so the blocks start at columns 10, 130 and 250, and the last one ends at 345.
  for (int y = 20; y < 80; ++y) {
    for (int x = 10; x < 350; ++x) {
      // Three letters' worth of blocks with gaps, so the mark's shape shows.
      if ((x - 10) % 120 >= 96) continue;
      uint8_t* px = &d.samples[(size_t(y) * d.w + x) * 4];
      px[0] = px[1] = px[2] = light_mark ? 240 : 30;
      px[3] = 255;
    }
  }
  auto png = vesk::testing::EncodePNG(d);
  // The string is built from a range and not from a C string, so zero bytes inside the PNG do not
  // cut it short.
  return std::string(png.begin(), png.end());
}

// The second page of a long season with the unplayed filter on, under a
// series header that shows its clear logo instead of the title.
TEST(DetailPage, GoldenSeriesSecondPageWithLogo) {
  struct Case {
    const char* lang;
    const char* theme;
    const char* golden;
    const char* page_text;
  };
  const Case kCases[] = {
      {"en", "dark", "detail_series_page2_en_dark", "Page 2 / 3"},
      {"zh", "light", "detail_series_page2_zh_light", "第 2 / 3 页"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.golden);
    Page p(c.lang, c.theme);
    testing::ServePictures(p.emby);
    const std::string logo = ClearLogo(std::string(c.theme) == "dark");
    // The handler keeps its own copy of the logo, so it does not depend on this variable when a
    // request arrives. The content type is then set to PNG, since the reply was made as text.
    p.emby.server().On("GET", "/Items/s1/Images/Logo").Handle([logo](const vesk::testing::RecordedRequest&) {
      vesk::testing::Reply reply = vesk::testing::Reply::Text(200, logo);
      reply.headers.Set("Content-Type", "image/png");
      return reply;
    });
    auto series = Item("s1", "Harbour Lights", "Series");
    series->ImageTags = {{"Primary", "p"}, {"Logo", "l"}};
    series->BackdropImageTags = {"b"};
    series->ProductionYear = 2019;
    series->CommunityRating = 8.4;
    ItemList season;
    // Six watched out of 60 leave 54, which need three pages of 24. The stored page set below is
    // zero-based, so 1 is the second page.
    for (int i = 0; i < 60; ++i) {
      auto e = std::make_shared<emby::BaseItem>(*Ep(i + 1, i < 6, fmt::format("e{}", i)));
      e->ImageTags = {{"Primary", fmt::format("t{}", i)}};
      e->RunTimeTicks = 45LL * 60 * 10'000'000;
      e->Overview = fmt::format("Episode {} of the season.", i + 1);
      season.push_back(e);
    }
    p.Show([&](App& a) {
      a.detailItem.Set(series);
      a.detailEpisodes.Set(season);
      a.detailEpOnlyUnplayed.Set(true);
      a.detailEpPage.Set(1);
    });
    // 54 unplayed episodes: the second page holds episodes 31–54's places 25–48.
    // The page's pictures are in, the logo among them: it stands in for the
    // title then.
    ASSERT_TRUE(p.w.SettleUntil(
        [&] { return p.a().images->Stats().MemImages >= 26 && p.w.CountText("Harbour Lights") == 0; }))
        << p.a().images->Stats().MemImages;
    p.w.Settle();
    EXPECT_EQ(p.w.CountText(c.page_text), 1);
    // Episode 31 is the first on this page and 30 the last of the page before, so the two checks
    // fix where the page begins.
    EXPECT_EQ(p.w.WithLabel("Episode 31").size(), 1u);
    EXPECT_EQ(p.w.WithLabel("Episode 30").size(), 0u);
    EXPECT_EQ(p.emby.server().RequestsTo("/Items/s1/Images/Logo").size(), 1u);
    EXPECT_TRUE(testing::MatchesGolden(c.golden, p.w.Draw()));
  }
}

TEST(DetailPage, GoldenEpisodeTallHeroEnglishDark) {
  Page p("en", "dark");
  testing::ServePictures(p.emby);
  auto ep = Item("e7", "The Long Night", "Episode");
  ep->ImageTags = {{"Primary", "vthumb:7"}};
  ep->SeriesID = "s1";
  ep->SeriesName = "Harbour Lights";
  ep->ParentIndexNumber = 2;
  ep->IndexNumber = 7;
  ep->PremiereDate = "2021-03-14T00:00:00.0000000Z";
  // The episode runs 52 minutes and 13 have been played, which gives both the "Resume · 13:00" and
  // the "39m left" expected below.
  ep->RunTimeTicks = 52LL * 60 * 10'000'000;
  ep->UserData.PlaybackPositionTicks = 13LL * 60 * 10'000'000;
  ep->Overview = "The storm reaches the harbour and an old promise is called in.";
  p.Show([&](App& a) { a.detailItem.Set(ep); });
  ASSERT_TRUE(p.w.SettleUntil([&] { return p.a().images->Stats().MemImages >= 1; }));
  p.w.Settle();
  // The frame is the backdrop at full size, and no poster is asked for.
  ASSERT_EQ(p.emby.server().RequestsTo("/Items/e7/Images/Primary").size(), 1u);
  EXPECT_EQ(p.emby.server().RequestsTo("/Items/e7/Images/Primary")[0].Query("maxWidth"), "1920");
  EXPECT_EQ(p.w.CountText("Harbour Lights"), 1);
  EXPECT_EQ(p.w.CountText("Season 2"), 1);
  EXPECT_GE(p.w.CountText("Resume · 13:00"), 1);
  EXPECT_EQ(p.w.CountText("39m left"), 1);
  EXPECT_TRUE(testing::MatchesGolden("detail_episode_en_dark", p.w.Draw()));
  // The series link opens the series.
  p.w.ClickNode(p.w.WithLabel("Harbour Lights").at(0));
  EXPECT_EQ(p.a().currentRoute.Peek().Kind, "detail");
  EXPECT_EQ(p.a().currentRoute.Peek().ID, "s1");
}

// The poster stands out from the page with a border of its own, stronger than
// the hairlines of the buttons around it, in both themes.
TEST(DetailPage, ThePosterHasItsOwnBorder) {
  Page p;
  p.Show([](App& a) { a.detailItem.Set(Item("x1", "Heat", "Movie")); });
  std::vector<vesk::ui::nodeID> posters;
  p.w.Walk([&](vesk::ui::nodeID id) {
    const vesk::scene::Rect box = p.w.Box(id);
    // The poster is found by its size of 224 by 336, and it has that frame even though this item
    // has no picture. If the size changes, this test must change with it.
    if (box.W == 224 && box.H == 336) posters.push_back(id);
  });
  ASSERT_EQ(posters.size(), 1u);
  using vesk::style::Color;
  const Color border = p.w.engine().shownStyle(posters[0]).BorderColor;
  Color light, dark;
  // The border colour holds a light and a dark value in one. Both are read here, so a single page
  // covers the two themes.
  ASSERT_TRUE(border.Pair(&light, &dark));
  EXPECT_EQ(light, rgba(20, 20, 26, 26));
  EXPECT_EQ(dark, rgba(255, 255, 255, 36));
}

// The media info section is set off from the sections above by a rule
// fainter than the borders of the cards inside it.
TEST(DetailPage, TheMediaInfoRuleIsFainterThanItsCards) {
  auto movie = Item("x1", "Heat", "Movie");
  movie->MediaSources = {Source("s", "", {Stream("Video", 0, "1080p", false, "h264")})};
  Page p;
  p.Show([&](App& a) { a.detailItem.Set(movie); });
  std::vector<vesk::ui::nodeID> ruled;
  p.w.Walk([&](vesk::ui::nodeID id) {
    // Nodes around the section report its title among their texts too, so the title alone gives
    // several matches. The border test below, a top edge of 0.5 and no bottom edge, narrows them
    // to one.
    const strings texts = p.w.Texts(id);
    if (std::find(texts.begin(), texts.end(), "Media Info") == texts.end()) return;
    const auto& st = p.w.engine().shownStyle(id);
    if (st.Borders.Top == 0.5f && st.Borders.Bottom == 0) ruled.push_back(id);
  });
  ASSERT_EQ(ruled.size(), 1u);
  using vesk::style::Color;
  Color light, dark;
  ASSERT_TRUE(p.w.engine().shownStyle(ruled[0]).BorderColor.Pair(&light, &dark));
  EXPECT_EQ(light, rgba(20, 20, 26, 13));
  EXPECT_EQ(dark, rgba(255, 255, 255, 14));
}

// The hero's lower band frosts the backdrop: no blur at the band's top edge,
// the full blur where the hero ends, and the pointer passes through to the
// header above it. Without a backdrop there is no hero to frost.
TEST(DetailPage, TheHeroFrostsItsLowerBand) {
  struct Case {
    const char* name;
    const char* type;
    const char* primary;
    bool backdrop;
    float hero;  // 0: no band
  };
  // The second row has no backdrop tag and still expects a hero, because an episode's frame serves
  // as its backdrop and brings the tall hero of 620.
  const Case kCases[] = {
      {"a movie with a backdrop", "Movie", "p", true, 600},
      {"an episode's frame", "Episode", "vthumb:3", false, 620},
      {"no pictures at all", "Movie", "", false, 0},
  };
  for (const Case& c : kCases) {
    Page p;
    auto item = Item("x1", "Heat", c.type);
    if (*c.primary) item->ImageTags = {{"Primary", c.primary}};
    if (c.backdrop) item->BackdropImageTags = {"b"};
    p.Show([&](App& a) { a.detailItem.Set(item); });
    vesk::ui::engine& e = p.w.engine();
    std::vector<vesk::ui::nodeID> frosted;
    p.w.Walk([&](vesk::ui::nodeID id) {
      // The table of extras can be shorter than the node ids and can have empty places, so both
      // are checked before the material is read. The cast gives null for a node with another
      // material or none.
      if (id < e.ext.size() && e.ext[id] && dynamic_cast<const vesk::glass::Blur*>(e.ext[id]->material.get())) {
        frosted.push_back(id);
      }
    });
    if (c.hero == 0) {
      EXPECT_TRUE(frosted.empty()) << c.name;
      continue;
    }
    ASSERT_EQ(frosted.size(), 1u) << c.name;
    const auto* blur = dynamic_cast<const vesk::glass::Blur*>(e.ext[frosted[0]]->material.get());
    EXPECT_FLOAT_EQ(blur->Radius, 20) << c.name;
    ASSERT_NE(blur->Mask, nullptr) << c.name;
    // The mask runs from fully clear to fully opaque over the band, which is what lets the blur
    // grow without a visible edge at its top.
    EXPECT_FLOAT_EQ(blur->Mask->Angle, 180) << c.name;
    EXPECT_EQ(blur->Mask->From.A, 0) << c.name;
    EXPECT_EQ(blur->Mask->To.A, 255) << c.name;
    EXPECT_TRUE(e.ext[frosted[0]]->pass) << c.name;
    const vesk::scene::Rect box = p.w.Box(frosted[0]);
    EXPECT_FLOAT_EQ(box.H, 240) << c.name;
    // The band is 240 high and ends with the hero, so it starts at 360 in the standard hero and at
    // 380 in the tall one.
    EXPECT_FLOAT_EQ(box.Y + box.H, c.hero) << c.name;
    EXPECT_FLOAT_EQ(box.W, 1280) << c.name;
  }
}

TEST(DetailPage, ScrollingAndStreamWritesRebuildNothing) {
  Page p;
  testing::ServePictures(p.emby);
  auto movie = Item("m1", "Heat", "Movie");
  movie->ImageTags = {{"Primary", "p"}};
  movie->BackdropImageTags = {"b"};
  movie->Overview = std::string(400, 'o');
  for (int i = 0; i < 30; ++i) movie->People.push_back(Person(fmt::format("P{}", i), "Actor"));
  movie->MediaSources = {Source("s1", "", {Stream("Video", 0, "1080p"), Stream("Audio", 1, "English"),
                                           Stream("Audio", 2, "German"), Stream("Subtitle", 3, "English")})};
  p.Show([&](App& a) {
    a.detailItem.Set(movie);
    a.detailSourceID.Set("s1");
  });
  // The poster and the backdrop must be in before the counters are read, or their arrival could be
  // mistaken for work caused by scrolling.
  ASSERT_TRUE(p.w.SettleUntil([&] { return p.a().images->Stats().MemImages >= 2; }));
  p.w.Settle();
  // The page must be long enough for the scroll to 40 to really move it; on a short page the
  // checks below would prove nothing.
  ASSERT_GT(p.a().pageScroll->MaxY(), 100);
  const vesk::ui::Stats before = p.w.engine().stats;
  p.a().pageScroll->ScrollTo(0, 40);
  p.w.Settle();
  p.a().pageScroll->ScrollTo(0, 0);
  p.w.Settle();
  const vesk::ui::Stats scrolled = p.w.engine().stats;
  // New frames show that the scrolling was drawn. Without this the unchanged counters after it
  // could just mean that nothing happened.
  EXPECT_GT(scrolled.Frames, before.Frames);
  EXPECT_EQ(scrolled.Made, before.Made);
  EXPECT_EQ(scrolled.Restyled, before.Restyled);

  // The player records another audio track: the pickers stay as built.
  p.a().detailAudioIdx.Set(2);
  p.a().detailSubIdx.Set(3);
  p.w.Settle();
  EXPECT_EQ(p.w.engine().stats.Made, scrolled.Made);
  EXPECT_EQ(p.w.CountText("English"), 2);  // the audio pill and the media info
  EXPECT_EQ(p.w.CountText("Off"), 1);      // the subtitle pill as built
}

}  // namespace
}  // namespace orvan::app
