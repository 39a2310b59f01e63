// The drawer's info tab: its text rules, then the body in a stand-in of the
// drawer's body box, in both languages, from the session's item and then from
// the details the Emby client fetched from the fixture server.
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/internal/app/app.h"
#include "app/internal/app/player_drawer_tabs.h"
#include "app/internal/app/testing/app_harness.h"
#include "app/internal/app/testing/drawer_body.h"
#include "app/internal/app/testing/emby_fixture.h"
#include "framework/base/context.h"

namespace orvan::app {
namespace {

using testing::DrawerBody;
using testing::EmbyFixture;
using testing::PageWindow;
using testing::SignedInto;

// Fills only the two fields the credit rules read; a name of spaces or an odd type spelling passes
// through unchanged, which the cast tests rely on.
emby::Person P(const std::string& name, const std::string& type) {
  emby::Person p;
  p.Name = name;
  p.Type = type;
  return p;
}

// The limit is in bytes and the result may be shorter than it: a character that would cross the
// limit is dropped whole.
TEST(CutAtCharBoundary, NeverSplitsACharacter) {
  struct Case {
    const char* in;
    size_t n;
    const char* want;
  };
  // With four full-width digits and a limit of 10, three characters fill 9 bytes and the fourth
  // would end at byte 12, so the cut falls at 9. The stray-byte literal is written in two pieces
  // because a hex escape takes in every hex digit after it, so the c, d, e and f that follow would
  // join the escape.
  const Case kCases[] = {
      {"2021-03-04T00:00:00Z", 10, "2021-03-04"},
      {"short", 10, "short"},
      {"", 10, ""},
      {"2021-03-0中", 10, "2021-03-0"},       // the 3-byte character would cross the cut
      {"２０２１-03-04", 10, "２０２"},        // full-width digits are 3 bytes each
      {"ab\xff\xfe" "cdefghij", 10, "ab\xff\xfe" "cdefgh"},  // stray bytes count as one each
      {"abc", 0, ""},
  };
  for (const Case& c : kCases) EXPECT_EQ(cutAtCharBoundary(c.in, c.n), c.want) << c.in;
}

TEST(InfoRules, DateTaglineCastAndJoin) {
  struct DateCase {
    const char* name;
    const char* type;
    const char* premiere;
    int64_t year;
    const char* want;
  };
  // An episode needs at least ten bytes of premiere date to show it: "2021-03-0" has nine and
  // gives way to the year. The row ending in two Chinese characters has 15 bytes, so it passes
  // that length test, and the cut then backs up to byte 9.
  const DateCase kDates[] = {
      {"episode: the calendar date", "Episode", "2021-03-04T00:00:00.0000000Z", 2020, "2021-03-04"},
      {"episode with 9 bytes: the year", "Episode", "2021-03-0", 2020, "2020"},
      {"movie: the year, not the date", "Movie", "2021-03-04T00:00:00Z", 2019, "2019"},
      {"nothing", "Movie", "", 0, ""},
      {"negative year", "Movie", "", -5, ""},
      {"episode with a cut inside a character", "Episode", "2021-03-0中文", 0, "2021-03-0"},
  };
  for (const DateCase& c : kDates) {
    emby::BaseItem it;
    it.Type = c.type;
    it.PremiereDate = c.premiere;
    it.ProductionYear = c.year;
    EXPECT_EQ(infoDateText(it), c.want) << c.name;
  }

  emby::BaseItem it;
  EXPECT_EQ(infoTagline(it), "");
  // The ideographic space U+3000 counts as blank here, just like the tab and the ASCII space.
  it.Taglines = {" \t\u3000", "Later"};
  EXPECT_EQ(infoTagline(it), "") << "a blank first tagline hides the later ones";
  it.Taglines = {"  Be seen.  ", "Later"};
  EXPECT_EQ(infoTagline(it), "Be seen.");

  // A3, A6 and A9 get a lower-case type. A3 and A6 are in the expected cast, so the type is
  // matched without regard to case.
  for (int i = 1; i <= 10; ++i) it.People.push_back(P(fmt::format("A{}", i), i % 3 == 0 ? "actor" : "Actor"));
  // An actor with a blank name must not use up one of the six places, and the director put in
  // front of it must be passed over as well.
  it.People.insert(it.People.begin(), P("  ", "Actor"));
  it.People.insert(it.People.begin(), P("Dee", "Director"));
  EXPECT_EQ(infoCast(it), (std::vector<std::string>{"A1", "A2", "A3", "A4", "A5", "A6"}));
  // The flag picks the separator: a comma and a space for false, the Chinese enumeration comma for
  // true.
  EXPECT_EQ(joinNames({"A", "B", "C"}, false), "A, B, C");
  EXPECT_EQ(joinNames({"A", "B", "C"}, true), "A、B、C");
  EXPECT_EQ(joinNames({}, true), "");
}

// Sets the engine and the item and leaves every other field of the session at its default.
std::shared_ptr<playerSession> SessionOf(emby::BaseItem item) {
  auto s = std::make_shared<playerSession>();
  s->Engine = "libmpv";
  s->Item = std::move(item);
  return s;
}

// The base that each case edits. Season 2 and episode 5 give the code S02E05; overview, ratings,
// genres and people stay unset, so whatever a case expects of them comes from its own edit.
emby::BaseItem Episode() {
  emby::BaseItem e;
  e.ID = "e5";
  e.Type = "Episode";
  e.Name = "Pilot";
  e.SeriesName = "The Show";
  e.ParentIndexNumber = 2;
  e.IndexNumber = 5;
  return e;
}

// One window with its language. The language is set in the constructor, before Mount builds the
// tab, so the labels are built in it from the start.
struct InfoTab {
  PageWindow w;
  explicit InfoTab(const std::string& lang, testing::AppHarness::Options o = {}) : w(std::move(o)) {
    w.SetLanguage(lang);
  }
  void Mount(std::shared_ptr<playerSession> s) {
    w.Mount([&](App& a) { DrawerBody([&] { a.drawerInfoTab(s); }); });
  }
  // Counts whole texts, not substrings: the first case below finds "S02E05 · Pilot" once and
  // "Pilot" zero times in the same tab.
  int Has(const std::string& t) { return w.CountText(t); }
};

TEST(DrawerInfoTab, BlocksAndTheirConditions) {
  // Each fill edits a fresh Episode(); every string in present must then show exactly once and
  // every string in absent not at all.
  struct Case {
    const char* name;
    const char* lang;
    std::function<void(emby::BaseItem&)> fill;
    std::vector<std::string> present, absent;
  };
  const Case kCases[] = {
      {"an episode: series, code and name", "en", [](emby::BaseItem&) {},
       {"The Show", "S02E05 · Pilot", "OVERVIEW", "No overview available."}, {"Pilot"}},
      {"an episode without a season", "en", [](emby::BaseItem& e) { e.ParentIndexNumber = 0; },
       {"E05 · Pilot"}, {"S02E05 · Pilot"}},
      {"a movie: the name alone, no series line", "en",
       [](emby::BaseItem& e) {
         e.Type = "Movie";
         e.ProductionYear = 1999;
         e.PremiereDate = "1999-03-31T00:00:00Z";
       },
       {"Pilot", "1999"}, {"The Show", "1999-03-31"}},
      {"ratings", "en",
       [](emby::BaseItem& e) {
         // One decimal for the community rating, so 7.26 rounds to 7.3; the critic rating is a
         // whole percentage.
         e.CommunityRating = 7.26;
         e.CriticRating = 87;
       },
       {"7.3", "87%"}, {}},
      {"zero ratings are left out", "en",
       [](emby::BaseItem& e) {
         e.CommunityRating = 0;
         e.CriticRating = 0;
       },
       {}, {"0.0", "0%"}},
      {"non-finite ratings are left out", "en",
       [](emby::BaseItem& e) {
         // The absent strings are the forms in which a formatter prints such values, so a rating
         // that slipped through would be found.
         e.CommunityRating = std::numeric_limits<double>::quiet_NaN();
         e.CriticRating = std::numeric_limits<double>::infinity();
       },
       {}, {"nan", "inf%", "inf"}},
      {"ratings past their scale stay short", "en",
       [](emby::BaseItem& e) {
         // Both values are held to the top of their scales, 10 and 100, which keeps the text a few
         // characters long.
         e.CommunityRating = 1e300;
         e.CriticRating = 4e9;
       },
       {"10.0", "100%"}, {}},
      {"date, runtime and age rating", "en",
       [](emby::BaseItem& e) {
         e.PremiereDate = "2021-03-04T00:00:00.0000000Z";
         e.ProductionYear = 2020;
         // A tick is 100 ns, so a second has 10,000,000 of them. The LL suffix matters: 47 minutes
         // come to 28,200,000,000 ticks, more than 32 bits hold.
         e.RunTimeTicks = 47 * 60 * 10'000'000LL;
         e.OfficialRating = "TV-14";
       },
       {"2021-03-04", "47m", "TV-14"}, {"2020"}},
      {"seven genres show five", "en",
       [](emby::BaseItem& e) { e.Genres = {"G1", "G2", "G3", "G4", "G5", "G6", "G7"}; },
       {"G1", "G2", "G3", "G4", "G5"}, {"G6", "G7"}},
      {"the first tagline, trimmed", "en", [](emby::BaseItem& e) { e.Taglines = {"  Be seen. ", "Later"}; },
       {"Be seen."}, {"Later"}},
      {"a blank first tagline hides the rest", "en", [](emby::BaseItem& e) { e.Taglines = {"   ", "Later"}; }, {},
       {"Later"}},
      {"an overview, trimmed", "en", [](emby::BaseItem& e) { e.Overview = "\n  It begins.  "; }, {"It begins."},
       {"No overview available."}},
      {"credits", "en",
       [](emby::BaseItem& e) {
         // Four directors and ten actors go past the limits of three and six, and the upper-case
         // type of A2 must still count as an actor.
         for (const char* d : {"D1", "D2", "D3", "D4"}) e.People.push_back(P(d, "Director"));
         for (int i = 1; i <= 10; ++i) e.People.push_back(P(fmt::format("A{}", i), i == 2 ? "ACTOR" : "Actor"));
       },
       {"Director: D1, D2, D3", "Cast: A1, A2, A3, A4, A5, A6"}, {}},
      {"cast only", "en", [](emby::BaseItem& e) { e.People = {P("Solo", "Actor"), P("Guest", "GuestStar")}; },
       {"Cast: Solo"}, {"Director: "}},
      {"chinese", "zh",
       [](emby::BaseItem& e) {
         e.People = {P("甲", "Director"), P("乙", "Director"), P("丙", "Actor"), P("丁", "Actor")};
       },
       {"剧情简介", "暂无简介。", "导演：甲、乙", "主演：丙、丁", "S02E05 · Pilot"}, {"OVERVIEW"}},
  };
  for (const Case& c : kCases) {
    // A new window for every case, so the counts never include text left from an earlier one.
    InfoTab t(c.lang);
    emby::BaseItem e = Episode();
    c.fill(e);
    t.Mount(SessionOf(e));
    for (const std::string& s : c.present) EXPECT_EQ(t.Has(s), 1) << c.name << ": " << s;
    for (const std::string& s : c.absent) EXPECT_EQ(t.Has(s), 0) << c.name << ": " << s;
  }
}

// Outside bytes of any length build without harm.
TEST(DrawerInfoTab, AnyBytesAndLengths) {
  InfoTab t("en");
  emby::BaseItem e = Episode();
  // The tail is one byte that UTF-8 never uses and one lead byte with no continuation. The series
  // name below is a three-byte character missing its last byte.
  e.Name = std::string(20000, 'x') + "\xff\xc3";
  e.SeriesName = "\xe4\xb8";
  e.Overview = std::string(100000, '\xe4');
  e.Genres = {std::string(5000, 'g'), "\x80"};
  e.Taglines = {"\xc0\xaf"};
  // Four three-byte characters make 12 bytes, enough for the date rule. Byte 10 falls inside the
  // fourth character, so three remain.
  e.PremiereDate = "\xe4\xb8\xad\xe4\xb8\xad\xe4\xb8\xad\xe4\xb8\xad";
  e.OfficialRating = std::string(3000, 'R');
  t.Mount(SessionOf(e));
  EXPECT_EQ(t.Has("\xe4\xb8\xad\xe4\xb8\xad\xe4\xb8\xad"), 1) << "the date is cut back to whole characters";
}

// The session's item shows until the details arrive; the body is then built
// from the details the client fetched.
TEST(DrawerInfoTab, SessionItemUntilTheDetailsArrive) {
  EmbyFixture emby;
  emby.server()
      .On("GET", "/Users/u1/Items/e5")
      .Json({{"Id", "e5"},
             {"Name", "Pilot"},
             {"Type", "Episode"},
             {"SeriesName", "The Show"},
             {"ParentIndexNumber", 2},
             {"IndexNumber", 5},
             {"Overview", "Fetched overview."},
             {"Genres", {"Drama"}},
             {"CommunityRating", 8.4}});
  InfoTab t("en", SignedInto(emby));
  t.Mount(SessionOf(Episode()));
  // The placeholder shows that the body was built from the session's item, which has no overview.
  EXPECT_EQ(t.Has("No overview available."), 1);
  EXPECT_EQ(t.Has("Drama"), 0);
  auto details = t.w.app().client->GetItem(vesk::Context::Background(), "e5");
  ASSERT_TRUE(details) << details.error().Message();
  // Publishing the details through the signal is what makes the mounted tab rebuild; Settle must
  // run before the counts so that the new body is in place.
  t.w.app().playerItemMeta.Set(*details);
  t.w.Settle();
  EXPECT_EQ(t.Has("Fetched overview."), 1);
  EXPECT_EQ(t.Has("Drama"), 1);
  EXPECT_EQ(t.Has("8.4"), 1);
  EXPECT_EQ(t.Has("No overview available."), 0);
}

}  // namespace
}  // namespace orvan::app
