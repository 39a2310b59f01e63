#include "framework/internal/text/fontpick.h"

#include <set>

#include <gtest/gtest.h>

namespace vesk::text {
namespace {

const genericFonts kFonts{
    .systemUI = {"UI One", "UI Two"},
    .sansSerif = {"Sans One"},
    .serif = {"Serif One", "Serif Two"},
    .monospace = {"Mono One", "Mono Two"},
    .lastResort = "Last",
};

familyExists installed(std::set<std::string> lower) {
  return [lower](const std::string& n) {
    std::string l;
    for (char c : n) l.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    return lower.count(l) > 0;
  };
}

TEST(PickFamily, ResolvesTheFirstEntryThatExists) {
  const auto has = installed({"arial", "ui two", "serif two", "mono two"});
  const familyAliases aliases{{"serif", "Serif"}, {"brand", "Brand Sans"}};
  struct Case {
    std::string list;
    familyPick want;
  } cases[] = {
      {"Arial, serif", {"Arial", false}},
      {"'Nowhere Font', monospace", {"Mono Two", false}},
      {"arial", {"arial", false}},  // Existence ignores case; the pick keeps the spelling.
      {"", {"UI Two", false}},
      {", ,'\" ,", {"UI Two", false}},
      {"Nowhere", {"UI Two", false}},
      {"sans-serif, Arial", {"Arial", false}},  // No sans-serif font: next entry.
      {"BRAND, Arial", {"Brand Sans", true}},
      {"serif", {"Serif Two", false}},  // An application family named Serif does not matter.
      {"Serif", {"Serif Two", false}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(pickFamily(c.list, kFonts, aliases, has), c.want) << c.list;
  }
  EXPECT_EQ(pickFamily("Nowhere", kFonts, {}, installed({})), (familyPick{"Last", false}));
}

TEST(PickFamily, AnApplicationFamilyWinsOverASystemOne) {
  const familyAliases aliases{{"arial", "Arial"}};
  EXPECT_EQ(pickFamily("arial", kFonts, aliases, installed({"arial"})),
            (familyPick{"Arial", true}));
}

TEST(FallbackSecondaries, AreTheResolvedEntriesAfterThePrimary) {
  const auto has = installed({"a", "b", "c", "serif one"});
  const familyAliases aliases{{"app", "App"}};
  struct Case {
    std::string list;
    std::vector<familyPick> want;
  } cases[] = {
      {"A", {}},
      {"A, serif, monospace", {}},
      {"A, B, C", {{"B", false}, {"C", false}}},
      {"Nowhere, B, C", {{"C", false}}},  // B is the primary, not a secondary.
      {"serif, B, serif, app", {{"B", false}, {"App", true}}},
      {"monospace, B", {}},  // No monospace font: B is the primary.
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fallbackSecondaries(c.list, kFonts, aliases, has), c.want) << c.list;
  }
}

TEST(NearestFace, FollowsCssWeightAndSlantOrder) {
  const std::vector<faceTraits> faces = {
      {300, 300, false}, {400, 400, false}, {500, 500, false},
      {700, 700, false}, {400, 400, true},  {200, 800, true},
  };
  const std::vector<faceTraits> upright(faces.begin(), faces.begin() + 4);
  struct Case {
    int64_t weight;
    bool italic;
    bool upright_only;
    int want;
  } cases[] = {
      {400, false, false, 1}, {450, false, false, 2},  // Heavier up to 500 first.
      {550, false, false, 3}, {600, false, false, 3},  // Above 500: heavier first.
      {800, false, false, 3},                          // Nothing heavier: lighter.
      {350, false, false, 0},                          // Below 400: lighter first.
      {200, false, false, 0},                          // Nothing lighter: heavier.
      {400, true, false, 4},  {650, true, false, 5},   // Inside the variable range.
      {900, true, false, 5},  {480, false, true, 2},  {900, true, true, 3},
  };
  for (const auto& c : cases) {
    const auto& set = c.upright_only ? upright : faces;
    EXPECT_EQ(nearestFace(set, c.weight, c.italic), c.want) << c.weight << " " << c.italic;
  }
  EXPECT_EQ(nearestFace({}, 400, false), -1);
}

// Text is set at normal width: a family's condensed or expanded faces are
// taken only when it has no face of normal width, narrower ones first, and
// width decides before slant and weight do.
TEST(NearestFace, NormalWidthComesBeforeSlantAndWeight) {
  const faceTraits condensed{400, 400, false, 3}, semiCondensed{400, 400, false, 4},
      normalBold{700, 700, false, 5}, normalItalic{400, 400, true, 5},
      semiExpanded{400, 400, false, 6}, expanded{400, 400, false, 7};
  struct Case {
    const char* name;
    std::vector<faceTraits> faces;
    int want;
  } cases[] = {
      {"condensed before a normal bold", {condensed, normalBold}, 1},
      {"condensed before a normal italic", {condensed, normalItalic}, 1},
      {"narrower before wider", {semiExpanded, condensed}, 1},
      {"the nearest narrower", {condensed, semiCondensed}, 1},
      {"the nearest wider", {expanded, semiExpanded}, 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(nearestFace(c.faces, 400, false), c.want) << c.name;
  }
}

}  // namespace
}  // namespace vesk::text
