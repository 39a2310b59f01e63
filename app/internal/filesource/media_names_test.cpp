/*
 * Checks the name functions against tables of names and expected results, one table per function
 * or group. The matching tests wrap their names in entries under one made-up folder, so no share
 * is needed and a returned path can be rebuilt from the name. The rows pin the edges of each rule:
 * letter case beyond ASCII, word boundaries, digit counts, listing order and names that are not
 * UTF-8. Failure messages carry the name, or for artwork the first name of the listing, to point
 * at the row.
 */
#include "app/internal/filesource/media_names.h"

#include <gtest/gtest.h>

#include "framework/base/utf8.h"

namespace orvan::filesource::internal {
namespace {

// The path is the fixed folder plus the name, which the path expectations below rely on. The entry
// is a plain file of size 1 without a modification time.
Entry File(std::string name) { return Entry{"/Films/" + name, name, false, 1, std::nullopt}; }

TEST(MediaFileKinds, Table) {
  struct Case {
    const char* name;
    bool video, subtitle, image;
  };
  // "mkv" has no dot and so no extension, while ".mp4" is nothing but extension and still counts
  // as a video. In "/a.b/file" the dot belongs to the folder.
  constexpr Case kCases[] = {
      {"Movie.MKV", true, false, false}, {"mkv", false, false, false},
      {"archive.tar.gz", false, false, false}, {".mp4", true, false, false},
      {"/a.b/file", false, false, false}, {"dir/clip.DivX", true, false, false},
      {"x.Srt", false, true, false}, {"x.sub", false, true, false},
      {"poster.JPEG", false, false, true}, {"a.webp", false, false, true},
      {"a.gif", false, false, false}, {"", false, false, false},
      // Capitals beyond ASCII fold too: a Turkish keyboard's capital of "i" is
      // "İ", so "film.avi" typed in capitals is "FİLM.AVİ".
      {"FİLM.AVİ", true, false, false}, {"KLİP.DİVX", true, false, false},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(IsVideoFile(c.name), c.video) << c.name;
    EXPECT_EQ(IsSubtitleFile(c.name), c.subtitle) << c.name;
    EXPECT_EQ(IsImageFile(c.name), c.image) << c.name;
  }
  auto exts = VideoExtensions();
  ASSERT_EQ(exts.size(), 20u);
  EXPECT_EQ(exts.front(), "mp4");
  EXPECT_EQ(exts.back(), "divx");
  // Changing the returned list must not show up in the next call, which holds because each call
  // builds its own vector.
  exts[0] = "changed";
  EXPECT_EQ(VideoExtensions()[0], "mp4");
}

TEST(isHiddenName, Table) {
  struct Case {
    const char* name;
    bool hidden;
  };
  // The lower-case "$recycle.bin" row pins the exact comparison of that name, and "a.b" shows that
  // a dot hides an entry just at the front.
  constexpr Case kCases[] = {{"", true},          {".git", true},   {"@eaDir", true},
                             {"$RECYCLE.BIN", true}, {"System Volume Information", true},
                             {"$recycle.bin", false}, {"Movies", false}, {"a.b", false}};
  for (const auto& c : kCases) EXPECT_EQ(isHiddenName(c.name), c.hidden) << c.name;
}

TEST(cleanTitleText, Table) {
  struct Case {
    const char* in;
    const char* want;
  };
  // The hyphen in "Spider-Man" is not a separator here, although it is one in subtitle tags. A
  // text of nothing but separators comes out empty.
  constexpr Case kCases[] = {{"The.Matrix", "The Matrix"}, {"a__b  c", "a b c"}, {"Spider-Man", "Spider-Man"},
                             {" ._. ", ""},                {"x\t.y", "x y"},
                             // No-break and ideographic spaces are blanks too.
                             {"Le\u00a0Fabuleux.\u00a0Destin", "Le Fabuleux Destin"},
                             {"\u3000名字\u3000\u3000电影\u3000", "名字 电影"}};
  for (const auto& c : kCases) EXPECT_EQ(cleanTitleText(c.in), c.want) << c.in;
}

TEST(parseMediaFilename, Table) {
  struct Case {
    const char* name;
    ParsedMediaName want;
  };
  // The expected values are title, year, season, episode, episode flag and series name, in that
  // order. A hyphen is no word character, so "Show-S10E100-End" holds a mark, and the hyphens stay
  // in "Show-" and "-End". "The.Matrix.1999" loses its year because ".1999" is taken as the
  // extension, whereas "Movie (2010)" has no dot and keeps it. "Film 2100" has no year, since a
  // year must start with 19 or 20.
  const Case kCases[] = {
      {"The.Matrix.1999.1080p.mkv", {"The Matrix", 1999, 0, 0, false, ""}},
      {"Movie (2010).mkv", {"Movie", 2010, 0, 0, false, ""}},
      {"2012.mkv", {"2012", 0, 0, 0, false, ""}},
      {"Blade.Runner.2049.2017.mkv", {"Blade Runner", 2049, 0, 0, false, ""}},
      {"Film [1987].avi", {"Film", 1987, 0, 0, false, ""}},
      {"Film 2100.avi", {"Film 2100", 0, 0, 0, false, ""}},
      {"Film.19999.avi", {"Film 19999", 0, 0, 0, false, ""}},
      {"(1999).mkv", {"(1999)", 1999, 0, 0, false, ""}},
      {"Show.Name.S01E02.Pilot.mkv", {"Pilot", 0, 1, 2, true, "Show Name"}},
      {"Show.Name.s1e2.mkv", {"Show Name", 0, 1, 2, true, "Show Name"}},
      {"S01E02.mkv", {"S01E02", 0, 1, 2, true, ""}},
      {"ShowS01E02.mkv", {"ShowS01E02", 0, 0, 0, false, ""}},
      {"Show S01E1234.mkv", {"Show S01E1234", 0, 0, 0, false, ""}},
      {"Show S123E01.mkv", {"Show S123E01", 0, 0, 0, false, ""}},
      {"Show_S01E02_x.mkv", {"Show S01E02 x", 0, 0, 0, false, ""}},
      {"Show-S10E100-End.mkv", {"-End", 0, 10, 100, true, "Show-"}},
      {"Show S02E03 1999.mkv", {"1999", 0, 2, 3, true, "Show"}},
      {"The.Matrix.1999", {"The Matrix", 0, 0, 0, false, ""}},
      {"Movie (2010)", {"Movie", 2010, 0, 0, false, ""}},
      {"..._", {"", 0, 0, 0, false, ""}},
      {"Le\u00a0Fabuleux\u00a0Destin.2001.mkv", {"Le Fabuleux Destin", 2001, 0, 0, false, ""}},
  };
  for (const auto& c : kCases) EXPECT_EQ(parseMediaFilename(c.name), c.want) << c.name;
}

TEST(matchSidecarSubtitles, Table) {
  struct Case {
    const char* name;
    bool matched;
    const char* language;
    const char* title;
    const char* codec;
  };
  // The last three columns are not read for unmatched rows. "xx" and "forced" are in no language
  // row, so the first word of the tag serves as the language; in "movie.Part2.de.vtt" the known
  // word "de" wins over the first word "part2".
  const Case kCases[] = {
      {"Movie.srt", true, "und", "SRT", "srt"},
      {"Movie.en.srt", true, "eng", "EN · SRT", "srt"},
      {"Movie.en.forced.srt", true, "eng", "EN.FORCED · SRT", "srt"},
      {"Movie_chs.ass", true, "chi", "CHS · ASS", "ass"},
      {"Movie.en.chi.srt", true, "chi", "EN.CHI · SRT", "srt"},
      {"Movie.xx.srt", true, "xx", "XX · SRT", "srt"},
      {"Movie.EN.SRT", true, "eng", "EN · SRT", "srt"},
      {"Movie.forced.srt", true, "forced", "FORCED · SRT", "srt"},
      {"movie.Part2.de.vtt", true, "deu", "PART2.DE · VTT", "vtt"},
      {"Movie-en.srt", false, "", "", ""},
      {"Movie en.srt", false, "", "", ""},
      {"Other.srt", false, "", "", ""},
      {"Movies.srt", false, "", "", ""},
      {"Movie.en.txt", false, "", "", ""},
  };
  Entry video = File("Movie.mkv");
  for (const auto& c : kCases) {
    auto got = matchSidecarSubtitles(video, {File(c.name)});
    // Asserts instead of expecting, because the lines below index the first result and an empty
    // list would be read out of range. A failure here ends the whole test, not just this row.
    ASSERT_EQ(got.size(), c.matched ? 1u : 0u) << c.name;
    if (!c.matched) continue;
    EXPECT_EQ(got[0].Language, c.language) << c.name;
    EXPECT_EQ(got[0].Title, c.title) << c.name;
    EXPECT_EQ(got[0].Codec, c.codec) << c.name;
    EXPECT_EQ(got[0].Entry.Path, "/Films/" + std::string(c.name));
  }
  // Letters beyond ASCII fold too, as in the names of films and series that
  // are not in English.
  const struct {
    const char* video;
    const char* name;
    const char* language;
    const char* title;
  } kFolded[] = {
      {"Amélie.mkv", "AMÉLIE.fr.srt", "fra", "FR · SRT"},
      {"ЖЕНИТЬБА.avi", "Женитьба_ru.ass", "ru", "RU · ASS"},
      {"Ωmega.S01E02.mkv", "ωMEGA.s01e02.srt", "und", "SRT"},
  };
  // Both names are lower-cased before they are compared, so it does not matter which of the two is
  // in capitals. "ru" is in no language row and is returned as it stands.
  for (const auto& c : kFolded) {
    auto got = matchSidecarSubtitles(File(c.video), {File(c.name)});
    ASSERT_EQ(got.size(), 1u) << c.name;
    EXPECT_EQ(got[0].Language, c.language) << c.name;
    EXPECT_EQ(got[0].Title, c.title) << c.name;
  }
  // Bytes that are not UTF-8 (names written in a legacy code page) stay
  // themselves: "Caf\xe8" is another name than "Caf\xe9", not the same one.
  const struct {
    const char* name;
    bool matched;
  } kLegacy[] = {
      {"Caf\xe8.srt", false}, {"Caf\xe9.en.srt", true}, {"CAF\xe9.srt", true}, {"\xff.srt", false},
      {"Caf\xe9.\xe8.srt", true}, {"Caf\xe9.x\xff.en.srt", true},
  };
  // In "CAF\xe9.srt" the ASCII letters fold around the kept byte, so it matches. In
  // "Caf\xe9.\xe8.srt" the stray byte is the whole tag and would become the language, which is why
  // the text is checked below.
  for (const auto& c : kLegacy) {
    auto got = matchSidecarSubtitles(File("Caf\xe9.mkv"), {File(c.name)});
    ASSERT_EQ(got.size(), c.matched ? 1u : 0u) << c.name;
    // The language and label are shown and sent on as text: well-formed.
    for (const auto& sub : got) {
      EXPECT_TRUE(vesk::ValidUTF8(sub.Language)) << c.name;
      EXPECT_TRUE(vesk::ValidUTF8(sub.Title)) << c.name;
    }
  }
  // Listing order is kept and folders are not subtitles.
  Entry folder{"/Films/Movie.srt", "Movie.srt", true, 0, std::nullopt};
  // The "b" entry is listed before "a", so a sorted result would fail. The folder bears the
  // video's exact stem and is left out for its kind alone.
  auto both = matchSidecarSubtitles(video, {File("Movie.b.srt"), folder, File("Movie.a.srt")});
  ASSERT_EQ(both.size(), 2u);
  EXPECT_EQ(both[0].Entry.Name, "Movie.b.srt");
  EXPECT_EQ(both[1].Entry.Name, "Movie.a.srt");
}

TEST(findFolderArtwork, Table) {
  struct Case {
    std::vector<const char*> names;
    const char* video;
    const char* poster;
    const char* backdrop;
  };
  // The first two rows hold the same pictures in both orders, and the video's own poster wins each
  // time. "folder.jpg" beats "cover.png" by being listed first. With an empty video name
  // "Movie.jpg" counts for nothing, and "thumb.jpg" is no known artwork name. The last row keeps
  // two legacy bytes apart: the poster belongs to another name, the fanart to this one.
  const Case kCases[] = {
      {{"poster.jpg", "Movie-poster.png"}, "Movie.mkv", "Movie-poster.png", ""},
      {{"Movie-poster.png", "poster.jpg"}, "Movie.mkv", "Movie-poster.png", ""},
      {{"folder.jpg", "cover.png"}, "Movie.mkv", "folder.jpg", ""},
      {{"Movie-fanart.jpg", "fanart.jpg"}, "Movie.mkv", "", "Movie-fanart.jpg"},
      {{"fanart.jpg", "Movie-backdrop.jpg"}, "Movie.mkv", "", "Movie-backdrop.jpg"},
      {{"backdrop.webp", "thumb.jpg"}, "Movie.mkv", "", "backdrop.webp"},
      {{"movie.JPG", "MOVIE-POSTER.jpg"}, "Movie.mkv", "MOVIE-POSTER.jpg", ""},
      {{"Movie.jpg", "Movie-poster.txt"}, "", "", ""},
      {{"cover.png", "Movie-poster.png"}, "", "cover.png", ""},
      {{"ÉMILE-fanart.png", "émile-POSTER.jpg"}, "Émile.mkv", "émile-POSTER.jpg", "ÉMILE-fanart.png"},
      {{"Caf\xe8-poster.jpg", "CAF\xe9-fanart.jpg"}, "Caf\xe9.mkv", "", "CAF\xe9-fanart.jpg"},
  };
  for (const auto& c : kCases) {
    std::vector<Entry> listing;
    for (const char* n : c.names) listing.push_back(File(n));
    auto art = findFolderArtwork(listing, c.video);
    // An empty expectation stays empty, meaning no artwork; putting the folder in front of it
    // would ask for a path that is not there.
    auto path = [](const char* n) { return *n ? "/Films/" + std::string(n) : std::string(); };
    EXPECT_EQ(art.Poster, path(c.poster)) << c.names[0];
    EXPECT_EQ(art.Backdrop, path(c.backdrop)) << c.names[0];
  }
}

}  // namespace
}  // namespace orvan::filesource::internal
