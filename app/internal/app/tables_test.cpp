/*
 * Checks what tables() holds and how the genre lookups behave against literals written out here.
 * Colours are compared as strings: Text and Side turn one into a form such as "#e0483b/255", so a
 * failed expectation prints both values readably. Several tests fill a local Case table and loop
 * over it, adding the row's name or input to the message to show which row failed. The tests only
 * read the tables, so none depends on another having run first.
 */
#include "app/internal/app/tables.h"

#include <algorithm>
#include <limits>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/internal/app/app.h"
#include "framework/base/misuse.h"
#include "framework/ui/theme.h"

namespace orvan::app {
namespace {

using vesk::style::Color;

// Channels print as two hex digits each and alpha as a decimal after the slash, so "#14141a/15" is
// a nearly clear dark colour with alpha 15 of 255.
std::string Text(const Color& c) { return fmt::format("#{:02x}{:02x}{:02x}/{}", c.R, c.G, c.B, c.A); }

// Pair fills both sides and returns true for a light/dark pair. For a plain colour it returns
// false and the same text stands for either theme, which lets one table hold both kinds.
std::string Side(const Color& pair, bool dark) {
  Color l, d;
  if (!pair.Pair(&l, &d)) return Text(pair);
  return Text(dark ? d : l);
}

// The values the views were designed with; the derived ones catch a mix done
// in the wrong space or rounded the wrong way.
TEST(Tables, ColoursMatchTheirHexValues) {
  const appTables& t = tables();
  struct Case {
    const char* name;
    Color got;
    const char* light;
    const char* dark;
  };
  // Fixed colours carry the same text in both columns, and the loop uses that equality to decide
  // whether Themed() must be false. A new row for a plain colour therefore has to repeat its value
  // exactly.
  const Case cases[] = {
      {"brandRed", t.brandRed, "#e0483b/255", "#e0483b/255"},
      {"brandCoral", t.brandCoral, "#f4664f/255", "#f4664f/255"},
      {"favoriteColor", t.favoriteColor, "#ff7a5c/255", "#ff7a5c/255"},
      {"starColor", t.starColor, "#fbbf24/255", "#fbbf24/255"},
      {"accentPillHover", t.accentPillHover, "#e45e53/255", "#f57864/255"},
      {"pillHover", t.pillHover, "#e4e4e4/255", "#333335/255"},
      {"segmentTrackBg", t.segmentTrackBg, "#14141a/15", "#ffffff/20"},
      {"segmentThumbBg", t.segmentThumbBg, "#ffffff/255", "#ffffff/56"},
      {"segmentThumbEdge", t.segmentThumbEdge, "#14141a/33", "#ffffff/33"},
      {"popupBg", t.popupBg, "#ffffff/255", "#1e1e22/255"},
      {"popupBorder", t.popupBorder, "#14141a/23", "#ffffff/20"},
      {"sidebarGlass", t.sidebarGlass, "#f1f1f3/173", "#17171b/214"},
      {"dividerColor", t.dividerColor, "#14141a/13", "#ffffff/14"},
      {"panelBg", t.panelBg, "#ffffff/255", "#161618/255"},
      {"formCardBg", t.formCardBg, "#f5f4f2/255", "#1d1d21/255"},
      {"panelBorder", t.panelBorder, "#14141a/18", "#ffffff/15"},
      {"sectionLine", t.sectionLine, "#14141a/14", "#ffffff/11"},
      {"panelShadow", t.panelShadow, "#14141a/10", "#000000/0"},
      {"settingsBg", t.settingsBg, "#fafaf9/255", "#111113/255"},
      {"heroButtonBg", t.heroButtonBg, "#ffffff/107", "#18181c/92"},
      {"posterBorder", t.posterBorder, "#14141a/26", "#ffffff/36"},
      {"shimmerBase", t.shimmerBase, "#14141a/15", "#ffffff/17"},
      {"shimmerHighlight", t.shimmerHighlight, "#14141a/5", "#ffffff/34"},
      {"overlayWhite", t.overlayWhite, "#ffffff/255", "#ffffff/255"},
      {"overlayTextSoft", t.overlayTextSoft, "#ffffff/194", "#ffffff/194"},
      {"cardChipBg", t.cardChipBg, "#111113/184", "#111113/184"},
      {"playerChipBg", t.playerChipBg, "#0e0e11/133", "#0e0e11/133"},
  };
  for (const Case& c : cases) {
    // Both sides are compared even for a plain colour; Side then returns the same string twice.
    EXPECT_EQ(Side(c.got, false), c.light) << c.name;
    EXPECT_EQ(Side(c.got, true), c.dark) << c.name;
    // A pair of equal sides is that colour itself, not a token.
    EXPECT_EQ(c.got.Themed(), std::string(c.light) != c.dark) << c.name;
  }
}

// Each channel is a + (b - a) * t, plus 0.5, cut to a whole number. In the first row, blue goes
// from 59 to 59 + 196 * 0.12 = 82.52; adding the half gives 83.02, so 83, which is 0x53. Cutting
// without the half would give 0x52 and fail the row.
TEST(Tables, MixChannelsRoundsAfterAddingAHalf) {
  struct Case {
    const char* a;
    const char* b;
    float t;
    const char* want;
  };
  // In the overshoot rows the alpha runs between 20 and 255: at 1.003 it comes to 20 + 235 * 1.003
  // = 255.7, and with the half added it no longer fits a byte. The expected answer is the full end
  // colour, not a wrapped channel. A NaN share must give the first colour.
  const Case cases[] = {
      {"#e0483b", "#ffffff", 0.12f, "#e45e53/255"},
      {"#f0f0f0", "#000000", 0.05f, "#e4e4e4/255"},
      {"#212123", "#ffffff", 0.08f, "#333335/255"},
      {"#000000", "#ffffff", 0, "#000000/255"},
      {"#000000", "#ffffff", 1, "#ffffff/255"},
      // 127.5 rounds up.
      {"#000000", "#ffffff", 0.5f, "#808080/255"},
      // A switch's spring runs a little past either end, where a channel
      // would land beyond 255.
      {"#00000014", "#ffffff", 1.003f, "#ffffff/255"},
      {"#ffffff", "#00000014", -0.003f, "#ffffff/255"},
      {"#000000", "#ffffff", std::numeric_limits<float>::quiet_NaN(), "#000000/255"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Text(mixChannels(vesk::style::Hex(c.a), vesk::style::Hex(c.b), c.t)), c.want) << c.a << " " << c.t;
  }
}

// One stored token has to give two answers: the colour in the table stays the same and the theme
// that resolves it picks the side. Code that resolved popupBg early and kept the result would stop
// following a theme change.
TEST(Tables, PairsFollowTheThemeAtPaintTime) {
  const appTables& t = tables();
  auto light = vesk::ui::LightTheme();
  auto dark = vesk::ui::DarkTheme();
  EXPECT_EQ(Text(light->resolve(t.popupBg)), "#ffffff/255");
  EXPECT_EQ(Text(dark->resolve(t.popupBg)), "#1e1e22/255");
}

TEST(Tables, GradientsAndTransitions) {
  const appTables& t = tables();
  struct Case {
    const char* name;
    // A reference, so a row compares the gradient in the tables themselves and not a copy of it.
    const vesk::ui::LinearGradient& g;
    float angle;
    std::vector<std::string> stops;  // colour@position
  };
  // Flattens the stops to "colour@position" strings, so one vector comparison covers their number,
  // order, colours and positions. The g format keeps six significant digits, so a position prints
  // as 0.55 without the tail of its binary value.
  auto stops = [](const vesk::ui::LinearGradient& g) {
    std::vector<std::string> out;
    for (const auto& s : g.Stops) out.push_back(fmt::format("{}@{:g}", Text(s.Color), s.At));
    return out;
  };
  const Case cases[] = {
      {"genreCardFallback", t.genreCardFallback, 145, {"#1f1f24/255@0", "#141417/255@1"}},
      {"genreCardScrim", t.genreCardScrim, 180, {"#0c0c0e/10@0", "#0c0c0e/41@0.55", "#0c0c0e/133@1"}},
      {"genreHeroScrimLight", t.genreHeroScrimLight, 180, {"#fafafa/140@0", "#fafafa/214@0.58", "#fafafa/255@1"}},
      {"brandTile", t.brandTile, 160, {"#ff9466/255@0", "#f0304f/255@1"}},
      {"detailScrimDarkV",
       t.detailScrimDarkV,
       180,
       {"#111113/107@0", "#111113/56@0.22", "#111113/112@0.54", "#111113/214@0.78", "#111113/247@0.92",
        "#111113/255@1"}},
      {"detailScrimLightH",
       t.detailScrimLightH,
       90,
       {"#fafafa/224@0", "#fafafa/168@0.42", "#fafafa/61@0.75", "#fafafa/20@1"}},
      {"shelfFadeDarkEnd", t.shelfFadeDarkEnd, 270, {"#111113/255@0", "#111113/0@1"}},
      {"playerScrim", t.playerScrim, 180, {"#0a0a0c/143@0", "#0a0a0c/56@0.65", "#0a0a0c/0@1"}},
      {"drawerBgDeep", t.drawerBgDeep, 180, {"#0a0a0c/143@0", "#060608/173@1"}},
      {"progressScrim", t.progressScrim, 180, {"#000000/0@0", "#000000/140@1"}},
  };
  for (const Case& c : cases) {
    // The angle is compared exactly, without a tolerance, so it must be a value that a float holds
    // exactly, as these whole degrees are.
    EXPECT_EQ(c.g.Angle, c.angle) << c.name;
    EXPECT_EQ(stops(c.g), c.stops) << c.name;
  }
  // This fade is described by its From and To colours and has no stop list, so it cannot go
  // through the stops helper above. It runs from clear black to opaque black.
  EXPECT_TRUE(t.detailFade.Stops.empty());
  EXPECT_EQ(Text(t.detailFade.From), "#000000/0");
  EXPECT_EQ(Text(t.detailFade.To), "#000000/255");

  // These four share one spring and all animate the pose. They differ in which other properties
  // they cover, which the checks below the loop tell apart.
  for (const auto* tr : {&t.buttonTransition, &t.pillTransition, &t.cardTransition, &t.fadeTransition}) {
    EXPECT_EQ(tr->Animation.Spring.Duration, std::chrono::milliseconds(500));
    EXPECT_EQ(tr->Animation.Spring.Bounce, 0.15);
    EXPECT_TRUE(tr->Pose);
  }
  EXPECT_EQ(t.buttonTransition.props(), t.pillTransition.props());
  EXPECT_TRUE(t.cardTransition.Shadow && !t.cardTransition.Colors);
  EXPECT_TRUE(t.fadeTransition.Opacity && !t.fadeTransition.Colors);
  // This one is timed by the animation's own Duration and not by the spring's, and it covers
  // colours without moving anything.
  EXPECT_EQ(t.colorTransition.Animation.Duration, std::chrono::milliseconds(120));
  EXPECT_TRUE(t.colorTransition.Colors && !t.colorTransition.Pose);
}

TEST(Tables, IconsParseAndTheTwoLeftChevronsMatch) {
  const appTables& t = tables();
  auto files = internal::iconFilesForTesting();
  // Adding or removing an icon means changing this count as well.
  ASSERT_EQ(files.size(), 49u);
  for (const auto& [name, bytes] : files) {
    const std::string text(bytes.begin(), bytes.end());
    EXPECT_NE(text.find("viewBox=\"0 0 24 24\""), std::string::npos) << name;
    // The other icons must take their colour from currentColor. The brand mark is exempt because
    // it brings its own strokes, checked at the end of this test.
    if (name != "brandMark") {
      EXPECT_NE(text.find("currentColor"), std::string::npos) << name;
    }
  }
  // Both must be non-null before the size checks below dereference one of them.
  ASSERT_TRUE(t.iconChevronLeft && t.iconPageLeft);
  EXPECT_EQ(t.iconChevronLeft->w, 24);
  EXPECT_EQ(t.iconChevronLeft->h, 24);
  auto file = [&](const char* n) {
    auto it = std::find_if(files.begin(), files.end(), [&](const auto& f) { return f.first == n; });
    return std::string(it->second.begin(), it->second.end());
  };
  // Compares the source bytes, so even a difference that draws the same picture, such as spacing
  // in the markup, fails here.
  EXPECT_EQ(file("iconChevronLeft"), file("iconPageLeft"));
  // The brand mark is its own document: white strokes, 2.64 wide, masked gaps.
  const std::string brand = file("brandMark");
  EXPECT_NE(brand.find("stroke=\"#fff\""), std::string::npos);
  EXPECT_NE(brand.find("stroke-width=\"2.64\""), std::string::npos);
  EXPECT_NE(brand.find("stroke-width=\"3.72\""), std::string::npos);
}

TEST(Tables, BadgesLoadInOrderAndAMissingOneStops) {
  const appTables& t = tables();
  // With equal counts and each listed name found, the set has no room for an unlisted badge, as
  // long as the listed names are distinct.
  ASSERT_EQ(t.badges.size(), std::size(kBadgeFiles));
  for (std::string_view f : kBadgeFiles) EXPECT_TRUE(t.badges.contains(f)) << f;
  // A try block instead of EXPECT_THROW, because the exact message is checked too. FAIL covers the
  // case where nothing is thrown.
  try {
    mustLoadBadgeSVG("dts_x_imax.svg");
    FAIL() << "no error";
  } catch (const vesk::Misuse& e) {
    EXPECT_EQ(std::string(e.what()),
              "missing embedded badge svg dts_x_imax.svg: open assets/badges/dts_x_imax.svg: file does not exist");
  }
  ASSERT_TRUE(embeddedFile("assets/icon.png").has_value());
  const auto png = *embeddedFile("assets/icon.png");
  // The length is checked before a byte is read. A PNG file opens with an eight-byte signature
  // whose second byte is the letter P, so index 1 tells a PNG from other content.
  ASSERT_GT(png.size(), 8u);
  EXPECT_EQ(png[1], 'P');
}

// Shows only that each bundle has its op set; what the op does when applied is not compared.
TEST(Tables, BundlesHoldTheirOptions) {
  const appTables& t = tables();
  EXPECT_TRUE(t.fillParent.op != nullptr);
  EXPECT_TRUE(t.coverParent.op != nullptr);
  EXPECT_TRUE(t.panelStyle.op != nullptr);
}

TEST(Genres, CatalogueAndLookups) {
  const appTables& t = tables();
  // Fatal on a mismatch, because the loop and the lookups by position below index the list up to
  // 23.
  ASSERT_EQ(t.genres.size(), 24u);
  const char* keys[] = {"action",   "scifi",    "fantasy", "adventure", "action_adventure", "scifi_fantasy",
                        "animation", "drama",    "comedy",  "crime",     "thriller",         "mystery",
                        "horror",   "romance",  "family",  "children",  "documentary",      "war",
                        "history",  "music",    "western", "biography", "sport",            "reality"};
  // The order is part of the expectation, not just the set of keys: position 15 is "children",
  // shown in English as "Kids & Family", and 16 is "documentary".
  for (size_t i = 0; i < 24; ++i) EXPECT_EQ(t.genres[i].Key, keys[i]);
  EXPECT_EQ(t.genres[15].NameEN, "Kids & Family");
  EXPECT_EQ(t.genres[16].NameZH, "纪录片");
  for (const genreSpec& g : t.genres) {
    EXPECT_GE(g.Aliases.size(), 2u) << g.Key;
    EXPECT_LE(g.Aliases.size(), 6u) << g.Key;
  }

  struct Case {
    const char* raw;
    const char* key;
    bool found;
    const char* shown;
  };
  // Matching ignores case and outer spaces and accepts aliases in more than one script. An unknown
  // name is not an error: "  Film Noir " gives found = false, the key "custom:" plus the
  // normalized "film noir", and a display name that is trimmed but keeps its capitals. Empty input
  // follows the same path and ends as the bare "custom:" key.
  const Case cases[] = {
      {"Science Fiction", "scifi", true, "Sci-Fi"},
      {"  SCIENCE fiction\t", "scifi", true, "Sci-Fi"},
      {"Anime", "animation", true, "Animation"},
      {"動畫", "animation", true, "Animation"},
      {"Kids", "children", true, "Kids & Family"},
      {"war & politics", "war", true, "War"},
      {"Reality TV", "reality", true, "Reality"},
      {"action_adventure", "action_adventure", true, "Action & Adventure"},
      {"  Film Noir ", "custom:film noir", false, "Film Noir"},
      {"100%", "custom:100%", false, "100%"},
      {"", "custom:", false, ""},
  };
  for (const Case& c : cases) {
    auto [g, found] = lookupGenreSpec(c.raw);
    EXPECT_EQ(found, c.found) << c.raw;
    EXPECT_EQ(g.Key, c.key) << c.raw;
    EXPECT_EQ(g.NameEN, c.shown) << c.raw;
  }
}

// Inner spaces and punctuation survive, text without letter case comes back unchanged, and input
// made only of spaces becomes empty.
TEST(Genres, NormalizeTrimsAndLowersOnlyLetters) {
  EXPECT_EQ(App::normalizeGenreKey("  Sci-Fi & Fantasy \n"), "sci-fi & fantasy");
  EXPECT_EQ(App::normalizeGenreKey("紀錄片"), "紀錄片");
  EXPECT_EQ(App::normalizeGenreKey("   "), "");
}

}  // namespace
}  // namespace orvan::app
