#include "framework/internal/text/freetype_linux.h"

#include FT_MULTIPLE_MASTERS_H

#include <gtest/gtest.h>

#include "framework/base/files.h"
#include "framework/base/log.h"
#include "framework/base/paths.h"
#include "framework/base/testing/allocation_count.h"
#include "framework/base/testing/temp_dir.h"
#include "framework/internal/text/stub.h"
#include "framework/internal/text/testing/fonts.h"

namespace vesk::text {
namespace {

std::unique_ptr<ftEngine> newEngine() {
  auto e = ftEngine::make();
  EXPECT_TRUE(e.has_value()) << (e ? "" : e.error().Message());
  return e ? std::move(*e) : nullptr;
}

Style style(std::string family, float size = 20, int64_t weight = 400, bool italic = false) {
  Style s;
  s.Family = std::move(family);
  s.Size = size;
  s.Weight = weight;
  s.Italic = italic;
  return s;
}

std::string styleName(FT_Face f) { return f && f->style_name ? f->style_name : "(none)"; }

TEST(FreeTypeFamilies, GenericAndNamedPicksOnTheHermeticSet) {
  auto e = newEngine();
  struct Case {
    std::string list;
    familyPick want;
  } cases[] = {
      {"Arial, serif", {"DejaVu Serif", false}},  // No Arial here.
      {"Liberation Sans, serif", {"Liberation Sans", false}},
      {"'Nowhere Font', monospace", {"DejaVu Sans Mono", false}},
      {"", {"DejaVu Sans", false}},
      {" , '' ,", {"DejaVu Sans", false}},
      {"liberation serif", {"liberation serif", false}},
      {"sans-serif", {"DejaVu Sans", false}},
      {"system-ui", {"DejaVu Sans", false}},
      {"Vesk Box", {"Vesk Box", false}},
  };
  for (const auto& c : cases) EXPECT_EQ(e->family(c.list), c.want) << c.list;
}

TEST(FreeTypeFamilies, ExistenceIsTheExactFamilyNameInAnyCase) {
  auto e = newEngine();
  struct Case {
    std::string name;
    bool want;
  } cases[] = {
      {"DejaVu Sans", true}, {"dejavu sans", true}, {"DEJAVU SANS MONO", true},
      {"DejaVu", false},  // fontconfig would substitute; a listing does not.
      {"DejaVuSans", false}, {"Nowhere", false},   {"WenQuanYi Micro Hei", true},
      {"Noto Color Emoji", true},
  };
  for (const auto& c : cases) EXPECT_EQ(e->hasSystem(c.name), c.want) << c.name;
}

TEST(FreeTypeFamilies, ThePickCacheEmptiesAt256) {
  auto e = newEngine();
  const familyPick first = e->family("Liberation Mono, x0");
  for (int i = 1; i < 256; ++i) e->family(fmt::format("Liberation Mono, x{}", i));
  EXPECT_EQ(e->pickCount(), 256u);
  e->family("Liberation Mono, x256");
  EXPECT_EQ(e->pickCount(), 1u);
  EXPECT_EQ(e->family("Liberation Mono, x0"), first);
  EXPECT_EQ(e->family("Liberation Mono, x0").name, "Liberation Mono");
}

TEST(FreeTypeMatching, NearestWeightAndSlantInsideAFamily) {
  auto e = newEngine();
  struct Case {
    int64_t weight;
    bool italic;
    std::string want;
  } cases[] = {
      {400, false, "Regular"}, {700, false, "Bold"},   {600, false, "Bold"},
      {300, false, "Regular"}, {900, false, "Bold"},   {400, true, "Italic"},
      {700, true, "Italic"},
  };
  for (const auto& c : cases) {
    ftFace f = e->face("Vesk Box", false, c.weight, c.italic);
    EXPECT_EQ(styleName(f.face), c.want) << c.weight << " " << c.italic;
    EXPECT_FALSE(f.axis);
  }
  EXPECT_EQ(e->face("Nowhere", false, 400, false).face, nullptr);
  // The null answer is kept too.
  EXPECT_EQ(e->face("Nowhere", false, 400, false).face, nullptr);
}

float wght(FT_Face f) {
  FT_Fixed c[4] = {};
  if (FT_Get_Var_Design_Coordinates(f, 1, c) != 0) return -1;
  return static_cast<float>(c[0]) / 65536.f;
}

TEST(FreeTypeMatching, AVariableFaceBecomesAnInstanceInsideItsRange) {
  auto e = newEngine();
  const ftFace base = e->face("Vesk Var", false, 950, false);
  ASSERT_NE(base.face, nullptr);
  struct Case {
    int64_t weight;
    bool axis;
    float wght;
  } cases[] = {{650, true, 650}, {400, false, 400}, {950, false, 400}, {100, true, 100}};
  for (const auto& c : cases) {
    ftFace f = e->face("Vesk Var", false, c.weight, false);
    ASSERT_NE(f.face, nullptr);
    EXPECT_EQ(f.axis, c.axis) << c.weight;
    EXPECT_EQ(wght(f.face), c.wght) << c.weight;
    EXPECT_EQ(f.face == base.face, !c.axis) << c.weight;
  }
  // The instance draws wider: its A advance is unchanged but the outline grows.
  auto bounds = [](FT_Face f) {
    FT_Set_Char_Size(f, 0, 100 * 64, 72, 72);
    FT_Load_Char(f, 'A', FT_LOAD_NO_HINTING);
    return f->glyph->metrics.width;
  };
  EXPECT_GT(bounds(e->face("Vesk Var", false, 900, false).face), bounds(base.face));
}

TEST(FreeTypeFonts, MetricsComeFromTheFaceScaledToTheSize) {
  auto e = newEngine();
  auto f = e->font(style("Vesk Box", 20));
  ASSERT_TRUE(f);
  EXPECT_FLOAT_EQ(f->Size, 20);
  EXPECT_FLOAT_EQ(f->Ascent, 16);
  EXPECT_FLOAT_EQ(f->Descent, 4);
  EXPECT_FLOAT_EQ(f->LineGap, 2);
  EXPECT_FLOAT_EQ(f->underlineTop, -2.4f);
  EXPECT_FLOAT_EQ(f->underlineThick, 0.8f);
  EXPECT_FLOAT_EQ(f->strikeTop, 6);
  EXPECT_FLOAT_EQ(f->strikeThick, 1.2f);
  EXPECT_FALSE(f->color);
  EXPECT_FALSE(f->thin);
  EXPECT_NE(f->native, 0u);
  EXPECT_FALSE(f->data);

  // Weight and size defaults: 0 is 400, 1200 is 999, a size of 0 is 14.
  EXPECT_EQ(e->font(style("Vesk Box", 0, 0)), e->font(style("Vesk Box", 14, 400)));
  EXPECT_EQ(e->font(style("Vesk Box", 20, 1200)), e->font(style("Vesk Box", 20, 999)));
  EXPECT_FLOAT_EQ(e->font(style("Vesk Box", 0))->Size, 14);
}

TEST(FreeTypeFonts, ThinByTheSystemFamilyName) {
  auto e = newEngine();
  auto rod = e->font(style("Rod", 20));
  ASSERT_TRUE(rod);
  EXPECT_TRUE(rod->thin);
  EXPECT_TRUE(e->font(style("rod", 20))->thin);
  ASSERT_TRUE(e->registerFont(testing::FontBytes("Rod.ttf"), ""));
  auto app = e->font(style("Rod", 20));
  EXPECT_NE(app->native, rod->native);
  EXPECT_FALSE(app->thin);  // The same file as an application font.
}

TEST(FreeTypeFonts, OneRecordPerFaceSizeAndVariant) {
  auto e = newEngine();
  auto a = e->font(style("Vesk Color", 20));
  ASSERT_TRUE(a);
  EXPECT_TRUE(a->color);
  EXPECT_EQ(e->font(style("Vesk Color", 20)), a);
  EXPECT_NE(e->font(style("Vesk Color", 21)), a);
  FT_Face face = reinterpret_cast<FT_Face>(a->native);
  auto text = e->fontOf(face, true, false, 20);
  auto cell = e->fontOf(face, false, true, 20);
  EXPECT_NE(text, a);
  EXPECT_NE(cell, a);
  EXPECT_NE(cell, text);
  EXPECT_FALSE(text->color);
  EXPECT_TRUE(cell->data);
  EXPECT_EQ(e->fontCount(), 4);
  EXPECT_TRUE(e->font(style("Noto Color Emoji", 20))->color);
}

TEST(FreeTypeFonts, ForgottenFontsStayUsableAndAreReleasedOnce) {
  auto e = newEngine();
  auto old = e->font(style("Vesk Box", 20));
  e->forgetFonts();
  EXPECT_EQ(e->fontCount(), 0);
  auto fresh = e->font(style("Vesk Box", 20));
  EXPECT_NE(fresh, old);
  EXPECT_EQ(fresh->native, old->native);  // Faces are kept.
  EXPECT_FLOAT_EQ(old->Ascent, 16);
  old.reset();
  e->releaseFonts();  // Drops the old Font's reference; the face stays open for fresh.
  FT_Face face = reinterpret_cast<FT_Face>(fresh->native);
  EXPECT_EQ(FT_Load_Char(face, 'A', FT_LOAD_NO_HINTING), 0);
}

TEST(FreeTypeFallback, ChainsHoldTheSecondariesInListOrder) {
  auto e = newEngine();
  using chain = std::vector<familyPick>;
  EXPECT_EQ(e->fallback("Vesk Box"), nullptr);
  EXPECT_EQ(e->fallback("Vesk Box, serif, monospace"), nullptr);
  ASSERT_NE(e->fallback("Vesk Box, DejaVu Serif, Liberation Mono"), nullptr);
  EXPECT_EQ(*e->fallback("Vesk Box, DejaVu Serif, Liberation Mono"),
            (chain{{"DejaVu Serif", false}, {"Liberation Mono", false}}));
  EXPECT_EQ(*e->fallback("Nowhere, Liberation Mono, DejaVu Serif"),
            (chain{{"DejaVu Serif", false}}));
}

TEST(FreeTypeFallback, AClusterGoesToTheFirstFaceCoveringIt) {
  auto e = newEngine();
  const textFormat* f = e->format(style("Vesk Box, Liberation Sans"));
  ASSERT_NE(f, nullptr);
  auto family = [&](std::vector<int32_t> cluster, std::string lang) {
    FT_Face face = e->fallbackFace(*f, lang, cluster, 400, false);
    return face ? std::string(face->family_name) : "(none)";
  };
  EXPECT_EQ(family({'A'}, ""), "Vesk Box");
  EXPECT_EQ(family({'Z'}, ""), "Liberation Sans");  // Vesk Box has no Z.
  EXPECT_EQ(family({0x4E8C}, "zh-CN"), "WenQuanYi Micro Hei");
  EXPECT_EQ(family({0x1F970}, ""), "Noto Color Emoji");  // DejaVu Sans has older emoji.
  EXPECT_EQ(family({0x10FFFD}, ""), "(none)");

  // Remembered picks answer for their rune and language only: a format whose
  // own faces cover the rune still takes them, and a fresh engine agrees.
  const textFormat* box = e->format(style("Vesk Box"));
  ASSERT_NE(box, nullptr);
  const std::vector<int32_t> z = {'Z'};
  FT_Face boxZ = e->fallbackFace(*box, "", z, 400, false);
  ASSERT_NE(boxZ, nullptr);
  EXPECT_STRNE(boxZ->family_name, "Liberation Sans");
  EXPECT_EQ(family({'Z'}, ""), "Liberation Sans");
  auto other = newEngine();
  const textFormat* otherBox = other->format(style("Vesk Box"));
  FT_Face freshZ = other->fallbackFace(*otherBox, "", z, 400, false);
  ASSERT_NE(freshZ, nullptr);
  EXPECT_STREQ(boxZ->family_name, freshZ->family_name);
  EXPECT_EQ(family({0x4E8C}, "zh-CN"), "WenQuanYi Micro Hei");
  EXPECT_EQ(family({0x10FFFD}, ""), "(none)");
}

// A Han character that the style's family lacks is shown in a font made for
// the text's language however the tag is spelled; several fixture fonts
// carry U+4E00, so a language the system's sorting did not recognise would
// put one of them first.
TEST(FreeTypeFallback, HanTakesTheLanguagesFontInAnySpellingOfTheTag) {
  auto e = newEngine();
  const textFormat* f = e->format(style("Liberation Sans"));
  ASSERT_NE(f, nullptr);
  const std::vector<int32_t> cluster = {0x4E00};
  for (std::string lang : {"zh-CN", "ZH_cn", "zh_TW", "zh-Hant_TW", "JA_jp"}) {
    FT_Face face = e->fallbackFace(*f, lang, cluster, 400, false);
    ASSERT_NE(face, nullptr) << lang;
    EXPECT_STREQ(face->family_name, "WenQuanYi Micro Hei") << lang;
  }
}

// Arabic or Cyrillic in a Vesk Box style falls back to a system family, in
// the face of it nearest to the style's weight and slant, as the style's own
// family would be matched; each weight and slant keeps its own remembered
// pick. (DejaVu Sans has Arabic in its upright faces only.)
TEST(FreeTypeFallback, TheSystemsPickHasTheStylesWeightAndSlant) {
  auto e = newEngine();
  const textFormat* f = e->format(style("Vesk Box"));
  ASSERT_NE(f, nullptr);
  struct Case {
    int32_t rune;
    const char* lang;
    int64_t weight;
    bool italic;
    bool bold, slanted;  // The face's own style.
  } cases[] = {
      {0x0639, "ar", 400, false, false, false}, {0x0639, "ar", 700, false, true, false},
      {0x0639, "ar", 400, false, false, false}, {0x0416, "ru", 400, false, false, false},
      {0x0416, "ru", 700, false, true, false},  {0x0416, "ru", 400, true, false, true},
      {0x0416, "ru", 700, true, true, true},    {0x0416, "ru", 400, false, false, false},
  };
  std::map<int32_t, std::string> family;
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.rune << " " << c.weight << (c.italic ? " italic" : ""));
    const std::vector<int32_t> cluster = {c.rune};
    FT_Face face = e->fallbackFace(*f, c.lang, cluster, c.weight, c.italic);
    ASSERT_NE(face, nullptr);
    const std::string& first = family.emplace(c.rune, face->family_name).first->second;
    EXPECT_EQ(face->family_name, first);
    EXPECT_EQ((face->style_flags & FT_STYLE_FLAG_BOLD) != 0, c.bold) << styleName(face);
    EXPECT_EQ((face->style_flags & FT_STYLE_FLAG_ITALIC) != 0, c.slanted) << styleName(face);
  }
}

// Languages come from the text's own tags: every new one sorts the system's
// fonts again, and what is kept for them must stay bounded however many a
// document names.
TEST(FreeTypeFallback, SortedFontsAreKeptForBoundedLanguages) {
  auto e = newEngine();
  const textFormat* f = e->format(style("Vesk Box"));
  ASSERT_NE(f, nullptr);
  const std::vector<int32_t> cluster = {0x0416};
  FT_Face first = e->fallbackFace(*f, "ru", cluster, 400, false);
  ASSERT_NE(first, nullptr);
  size_t most = 0;
  for (int i = 0; i < 300; ++i) {
    const std::string lang = "ru-x-" + std::to_string(i);
    FT_Face face = e->fallbackFace(*f, lang, cluster, 400, false);
    ASSERT_NE(face, nullptr) << lang;
    EXPECT_STREQ(face->family_name, first->family_name) << lang;
    most = std::max(most, e->sortedCount());
  }
  EXPECT_LE(most, 64u);
  EXPECT_EQ(e->fallbackFace(*f, "ru", cluster, 400, false), first);
  EXPECT_EQ(e->fallbackFace(*f, "ru", std::vector<int32_t>{0x0416, 0x0301}, 400, false)->family_name,
            std::string(first->family_name));
}

TEST(FreeTypeFormats, KeyedByStyleAndEmptiedAt256) {
  auto e = newEngine();
  const textFormat* f = e->format(style("Vesk Box, Liberation Sans"));
  EXPECT_EQ(f->family, (familyPick{"Vesk Box", false}));
  EXPECT_NE(f->primary.face, nullptr);
  ASSERT_NE(f->chain, nullptr);
  EXPECT_EQ(e->format(style("Vesk Box, Liberation Sans")), f);
  for (int i = 1; i < 256; ++i) e->format(style("Vesk Box", static_cast<float>(i)));
  EXPECT_EQ(e->formatCount(), 256u);
  e->format(style("Vesk Box", 300));
  EXPECT_EQ(e->formatCount(), 1u);
  EXPECT_EQ(e->format(style("Vesk Box"))->lang, e->locale());
  Style ja = style("Vesk Box");
  ja.Lang = "ja";
  EXPECT_EQ(e->format(ja)->lang, "ja");
}

TEST(FreeTypeStart, NoFontsMeansTheStubAndOneLogLine) {
  vesk::testing::TempDir dir("vesk-nofonts");
  const std::string conf = JoinPath(dir.path(), "fonts.conf");
  ASSERT_TRUE(files::WriteFileAtomic(
      conf, "<?xml version=\"1.0\"?>\n<fontconfig><dir>" + JoinPath(dir.path(), "empty") +
                "</dir><cachedir>" + JoinPath(dir.path(), "cache") +
                "</cachedir></fontconfig>\n"));
  std::vector<std::string> lines;
  log::SetSinkForTesting([&](std::string_view l) { lines.emplace_back(l); });
  auto eng = freetypeOrStub(conf);
  log::SetSinkForTesting(nullptr);
  EXPECT_NE(dynamic_cast<stubEngine*>(eng.get()), nullptr);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("vesk: fontconfig finds no fonts: text will not show"),
            std::string::npos)
      << lines[0];

  auto real = freetypeOrStub(testing::FontsConf());
  EXPECT_NE(dynamic_cast<ftEngine*>(real.get()), nullptr);
}

std::vector<uint8_t> bytes(std::string_view file) { return testing::FontBytes(file); }

TEST(FreeTypeAppFonts, BadBytesFailAndChangeNothing) {
  auto e = newEngine();
  std::vector<uint8_t> box = bytes("VeskBox-Regular.ttf");
  std::vector<uint8_t> random(512);
  for (size_t i = 0; i < random.size(); ++i) random[i] = static_cast<uint8_t>(i * 151 + 7);
  // A collection header claiming many faces, each pointing past the end.
  std::vector<uint8_t> ttc = {'t', 't', 'c', 'f', 0, 1, 0, 0, 0, 0, 0x10, 0};
  ttc.resize(ttc.size() + 4 * 0x1000, 0xEE);
  const std::string not_font = "vesk: cannot add font: not a font DirectWrite reads";
  struct Case {
    std::string name;
    std::vector<uint8_t> data;
    std::string want;
  } cases[] = {
      {"empty", {}, "vesk: no font data"},
      {"truncated", std::vector<uint8_t>(box.begin(), box.begin() + 100), not_font},
      {"random", random, not_font},
      {"collection", ttc, not_font},
      {"no name table", bytes("../VeskNoNames.ttf"), not_font},
  };
  const familyPick before = e->family("Vesk No Names, Brand");
  for (const auto& c : cases) {
    for (std::string given : {"", "Brand"}) {
      auto st = e->registerFont(c.data, given);
      ASSERT_FALSE(st.has_value()) << c.name;
      EXPECT_EQ(st.error().Message(), c.want) << c.name;
    }
  }
  EXPECT_EQ(e->family("Vesk No Names, Brand"), before);
  EXPECT_TRUE(e->registeredNames().empty());
}

TEST(FreeTypeAppFonts, OwnNamesWinOverInstalledFamilies) {
  auto e = newEngine();
  EXPECT_EQ(e->family("vesk box"), (familyPick{"vesk box", false}));
  const textFormat* sys = e->format(style("Vesk Box"));
  std::vector<uint8_t> bold = bytes("VeskBox-Bold.ttf");
  ASSERT_TRUE(e->registerFont(bold, ""));
  // The caller's buffer may go as soon as the call returns.
  std::fill(bold.begin(), bold.end(), 0);
  bold.clear();
  bold.shrink_to_fit();
  for (std::string spelling : {"Vesk Box", "VESK BOX", "vesk box"}) {
    EXPECT_EQ(e->family(spelling), (familyPick{"Vesk Box", true})) << spelling;
  }
  // Only the registered face answers in the application family.
  ftFace f = e->face("Vesk Box", true, 400, false);
  EXPECT_EQ(styleName(f.face), "Bold");
  auto font = e->font(style("Vesk Box", 20, 400));
  ASSERT_TRUE(font);
  EXPECT_FLOAT_EQ(font->Ascent, 16);
  EXPECT_EQ(FT_Load_Char(reinterpret_cast<FT_Face>(font->native), 'A', 0), 0);
  // Cached system formats stay; the style now resolves to the application family.
  EXPECT_TRUE(e->format(style("Vesk Box"))->family.custom);
  EXPECT_FALSE(sys->family.custom);
  EXPECT_EQ(e->registeredNames(), std::vector<std::string>{"Vesk Box"});
  EXPECT_EQ(e->family("serif").name, "DejaVu Serif");
}

TEST(FreeTypeAppFonts, EveryFaceOfACollection) {
  auto e = newEngine();
  ASSERT_TRUE(e->registerFont(bytes("../VeskBox.ttc"), "Boxes"));
  EXPECT_EQ(styleName(e->face("Boxes", true, 400, false).face), "Regular");
  EXPECT_EQ(styleName(e->face("Boxes", true, 700, false).face), "Bold");
  EXPECT_EQ(styleName(e->face("Vesk Box", true, 700, false).face), "Bold");
}

// A condensed face registered first does not stand in for the family's
// normal-width face, whatever the weight or slant asked for; alone, it is
// the family's face.
TEST(FreeTypeAppFonts, NormalWidthFacesWinOverCondensedOnes) {
  auto e = newEngine();
  ASSERT_TRUE(e->registerFont(bytes("../VeskBox-Condensed.ttf"), "Narrow Only"));
  ASSERT_TRUE(e->registerFont(bytes("../VeskBox-Condensed.ttf"), ""));
  ASSERT_TRUE(e->registerFont(bytes("VeskBox-Regular.ttf"), ""));
  struct Case {
    std::string family;
    int64_t weight;
    bool italic;
    std::string want;
  } cases[] = {
      {"Vesk Box", 400, false, "Regular"},
      {"Vesk Box", 700, false, "Regular"},
      {"Vesk Box", 400, true, "Regular"},
      {"Narrow Only", 400, false, "Condensed"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(styleName(e->face(c.family, true, c.weight, c.italic).face), c.want)
        << c.family << " " << c.weight << (c.italic ? " italic" : "");
  }
}

TEST(FreeTypeAppFonts, GivenNamesJoinOneFamilyAndKeepOwnNames) {
  auto e = newEngine();
  ASSERT_TRUE(e->registerFont(bytes("VeskVar.ttf"), "Brand"));
  ASSERT_TRUE(e->registerFont(bytes("VeskBox-Italic.ttf"), "BRAND"));
  EXPECT_EQ(e->family("brand"), (familyPick{"Brand", true}));
  EXPECT_EQ(e->family("Vesk Var"), (familyPick{"Vesk Var", true}));
  EXPECT_EQ(styleName(e->face("Brand", true, 400, true).face), "Italic");
  ftFace upright = e->face("Brand", true, 400, false);
  ASSERT_NE(upright.face, nullptr);
  EXPECT_STREQ(upright.face->family_name, "Vesk Var");
  // The variable face keeps its axis under the given name.
  EXPECT_TRUE(e->face("Brand", true, 650, false).axis);
  // A name equal to the font's own in another case is its own name.
  ASSERT_TRUE(e->registerFont(bytes("VeskColor.ttf"), "vesk color"));
  EXPECT_EQ(e->family("VESK COLOR"), (familyPick{"Vesk Color", true}));
  EXPECT_EQ(e->registeredNames(), (std::vector<std::string>{"Brand", "BRAND", "vesk color"}));
}

// Text shaped often enough for the fast paths to trust what they learned
// takes the face a later registration adds to its family, whether the family
// is the style's own or backs it up: what they learned holds the fonts of the
// family as it was.
TEST(FreeTypeAppFonts, TrustedFastPathsTakeANewlyRegisteredFace) {
  std::string para;
  while (para.size() < 70) para += "AVAV ";
  struct Case {
    const char* path;
    std::string family, text;
    float width;
  } cases[] = {
      {"ascii", "Vesk App", "AV", 0},
      {"whole paragraph", "Vesk App", para, 200},
      {"ascii from the backing family", "Vesk No Space, Vesk App", " ", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto e = newEngine();
    ASSERT_TRUE(e->registerFont(bytes("VeskBox-Bold.ttf"), "Vesk App"));
    const std::vector<int32_t> runes(c.text.begin(), c.text.end());
    const Style s = style(c.family, 20, 400);
    for (int i = 0; i < 40; ++i) ASSERT_FALSE(e->shape(runes, s, {}, c.width, false, false).empty());
    ASSERT_TRUE(e->registerFont(bytes("VeskBox-Regular.ttf"), "Vesk App"));
    const FT_Face regular = e->face("Vesk App", true, 400, false).face;
    ASSERT_EQ(styleName(regular), "Regular");
    auto lines = e->shape(runes, s, {}, c.width, false, false);
    ASSERT_FALSE(lines.empty());
    for (const auto& line : lines) {
      for (const auto& run : line.runs) {
        ASSERT_TRUE(run.font);
        EXPECT_EQ(reinterpret_cast<FT_Face>(run.font->native), regular)
            << styleName(reinterpret_cast<FT_Face>(run.font->native));
      }
    }
  }
}

TEST(FreeTypeAppFonts, AClaimedOwnNameDropsOtherFontsOut) {
  auto e = newEngine();
  ASSERT_TRUE(e->registerFont(bytes("VeskBox-Regular.ttf"), ""));
  ASSERT_TRUE(e->registerFont(bytes("VeskBox-Bold.ttf"), "Other"));
  // The bold face's own name belongs to the first registration.
  EXPECT_EQ(styleName(e->face("Vesk Box", true, 700, false).face), "Regular");
  EXPECT_EQ(styleName(e->face("Other", true, 700, false).face), "Bold");
  // Registering the same bytes again shares the kept copy.
  ASSERT_TRUE(e->registerFont(bytes("VeskBox-Regular.ttf"), ""));
  EXPECT_EQ(styleName(e->face("Vesk Box", true, 400, false).face), "Regular");
}

// |font| with every name record moved to the language |mac| on the
// Macintosh platform and |windows| on the Windows one.
std::vector<uint8_t> namesInLanguage(std::vector<uint8_t> font, uint16_t mac, uint16_t windows) {
  auto u16 = [&](size_t at) { return static_cast<uint16_t>(font.at(at) << 8 | font.at(at + 1)); };
  auto u32 = [&](size_t at) { return static_cast<uint32_t>(u16(at)) << 16 | u16(at + 2); };
  auto put = [&](size_t at, uint16_t v) {
    font.at(at) = static_cast<uint8_t>(v >> 8);
    font.at(at + 1) = static_cast<uint8_t>(v);
  };
  for (size_t t = 0; t < u16(4); ++t) {
    const size_t rec = 12 + 16 * t;
    if (std::string(font.begin() + static_cast<ptrdiff_t>(rec), font.begin() + static_cast<ptrdiff_t>(rec + 4)) != "name")
      continue;
    const size_t name = u32(rec + 8);
    for (size_t i = 0; i < u16(name + 2); ++i) {
      const size_t r = name + 6 + 12 * i;
      if (u16(r) == 1) put(r + 4, mac);
      if (u16(r) == 3) put(r + 4, windows);
    }
  }
  return font;
}

// A font is known by its English names when it has them, else by the first
// name it gives in any language.
TEST(FreeTypeAppFonts, FontsWithoutEnglishNamesKeepTheirOwn) {
  struct Case {
    uint16_t mac, windows;
  } cases[] = {
      {0, 0x0409},   // English on both platforms.
      {11, 0x0409},  // Japanese on the Macintosh, US English on Windows.
      {0, 0x0411},   // English on the Macintosh, Japanese on Windows.
      {11, 0x0411},  // Japanese only.
      {11, 0x0407},  // Japanese and German.
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.mac << " " << c.windows);
    auto e = newEngine();
    auto st = e->registerFont(namesInLanguage(bytes("VeskBox-Bold.ttf"), c.mac, c.windows), "");
    ASSERT_TRUE(st.has_value()) << st.error().Message();
    EXPECT_EQ(e->registeredNames(), std::vector<std::string>{"Vesk Box"});
    EXPECT_EQ(e->family("vesk box"), (familyPick{"Vesk Box", true}));
    EXPECT_EQ(styleName(e->face("Vesk Box", true, 400, false).face), "Bold");
  }
}

uint32_t glyphOf(const Font& f, uint32_t c) {
  return FT_Get_Char_Index(reinterpret_cast<FT_Face>(f.native), c);
}

TEST(FreeTypeGlyphs, GreyCoverageOfABox) {
  auto e = newEngine();
  auto f = e->font(style("Vesk Box", 20));
  const uint32_t a = glyphOf(*f, 'A');
  bitmap b = e->glyph(*f, a, 1, 0, 0, false);
  EXPECT_EQ(std::tie(b.left, b.top, b.w, b.h), std::tuple(2, -14, 8, 14));
  EXPECT_FALSE(b.subpixel || b.color);
  ASSERT_EQ(b.pix.size(), 8u * 14u);
  EXPECT_TRUE(std::all_of(b.pix.begin(), b.pix.end(), [](uint8_t v) { return v == 255; }));
  // Half a pixel along the baseline shares the edge columns.
  bitmap off = e->glyph(*f, a, 1, 0.5f, 0, false);
  EXPECT_EQ(off.w, 9);
  EXPECT_NEAR(off.pix[0], 128, 16);
  // Twice the scale, twice the box.
  bitmap big = e->glyph(*f, a, 2, 0, 0, false);
  EXPECT_EQ(std::tie(big.left, big.top, big.w, big.h), std::tuple(4, -28, 16, 28));
}

TEST(FreeTypeGlyphs, NoImageForBadRequests) {
  auto e = newEngine();
  auto f = e->font(style("Vesk Box", 20));
  const uint32_t a = glyphOf(*f, 'A');
  struct Case {
    std::string name;
    uint32_t id;
    float scale, x;
  } cases[] = {
      {"space", glyphOf(*f, ' '), 1, 0},
      {"past the glyph count", 5000, 1, 0},
      {"NaN scale", a, NAN, 0},
      {"negative scale", a, -1, 0},
      {"zero scale", a, 0, 0},
      {"infinite scale", a, INFINITY, 0},
      {"enormous scale", a, 1e30f, 0},
      {"thousands of pixels", a, 500, 0},
      {"tiny", a, 1e-6f, 0},
      {"NaN offset", a, 1, NAN},
      {"enormous offset", a, 1, 1e12f},
  };
  for (const auto& c : cases) {
    for (bool unhinted : {false, true}) {
      bitmap b = unhinted ? e->unhintedGlyph(*f, c.id, c.scale, c.x, 0, true)
                          : e->glyph(*f, c.id, c.scale, c.x, 0, false);
      EXPECT_EQ(b.w * b.h, 0) << c.name;
      EXPECT_TRUE(b.pix.empty()) << c.name;
    }
  }
  // The largest allowed size still draws.
  EXPECT_GT(e->glyph(*f, a, 100, 0, 0, false).w, 0);
}

TEST(FreeTypeGlyphs, SubpixelImagesByTheLevelAndPixelOrder) {
  auto e = newEngine();
  auto f = e->font(style("Vesk Box", 20));
  const uint32_t a = glyphOf(*f, 'A');
  // Subpixels need an LCD setting and the request's permission.
  EXPECT_FALSE(e->glyph(*f, a, 1, 0.3f, 0, true).subpixel);
  e->setFontRendering("rgb", "", "");
  EXPECT_FALSE(e->glyph(*f, a, 1, 0.3f, 0, false).subpixel);
  bitmap rgb = e->glyph(*f, a, 1, 0.3f, 0, true);
  ASSERT_TRUE(rgb.subpixel);
  ASSERT_EQ(rgb.pix.size(), static_cast<size_t>(rgb.w * rgb.h * 4));
  e->setFontRendering("bgr", "", "");
  bitmap bgr = e->glyph(*f, a, 1, 0.3f, 0, true);
  ASSERT_EQ(bgr.pix.size(), rgb.pix.size());
  bool fringe = false;
  for (size_t i = 0; i < rgb.pix.size(); i += 4) {
    EXPECT_EQ(rgb.pix[i], bgr.pix[i + 2]);
    EXPECT_EQ(rgb.pix[i + 3], bgr.pix[i + 3]);
    fringe = fringe || rgb.pix[i] != rgb.pix[i + 2];
  }
  EXPECT_TRUE(fringe);
  e->setFontRendering("rgb", "", "0");
  bitmap flat = e->glyph(*f, a, 1, 0.3f, 0, true);
  for (size_t i = 0; i < flat.pix.size(); i += 4) {
    EXPECT_EQ(flat.pix[i], flat.pix[i + 1]);
    EXPECT_EQ(flat.pix[i + 1], flat.pix[i + 2]);
  }
  e->setFontRendering("none", "", "");
  bitmap mono = e->glyph(*f, a, 1, 0.3f, 0, true);
  EXPECT_FALSE(mono.subpixel);
  EXPECT_TRUE(std::all_of(mono.pix.begin(), mono.pix.end(), [](uint8_t v) { return v == 0 || v == 255; }));
}

TEST(FreeTypeGlyphs, UnhintedWholePixelFontsAreSupersampled) {
  auto e = newEngine();
  auto whole = e->font(style("Vesk Whole", 11.3f));
  auto box = e->font(style("Vesk Box", 11.3f));
  const uint32_t a = glyphOf(*whole, 'A');
  // Hinted requests never look at the flag.
  EXPECT_GT(e->glyph(*whole, a, 1, 0, 0, false).w, 0);
  EXPECT_FALSE(whole->checkedPPEM);
  bitmap w = e->unhintedGlyph(*whole, a, 1, 0.25f, 0, false);
  bitmap b = e->unhintedGlyph(*box, a, 1, 0.25f, 0, false);
  EXPECT_TRUE(whole->checkedPPEM && whole->integerPPEM);
  EXPECT_TRUE(box->checkedPPEM && !box->integerPPEM);
  // Drawn at 23 pixels and shrunk, the box covers what the direct one does:
  // the same place give or take the faint edge pixels of the shrink, and the
  // same ink; left unshrunk it would hold four times as much.
  ASSERT_GT(w.w, 0);
  EXPECT_NEAR(w.left, b.left, 1);
  EXPECT_NEAR(w.top, b.top, 1);
  EXPECT_NEAR(w.w, b.w, 2);
  EXPECT_NEAR(w.h, b.h, 2);
  auto ink = [](const bitmap& m) {
    double sum = 0;
    for (uint8_t v : m.pix) sum += v;
    return sum;
  };
  EXPECT_NEAR(ink(w) / ink(b), 1, 0.05);
}

// Embedded strikes come in 1, 2, 4 and 8 bits a pixel; every depth draws its
// levels spread over the whole coverage range.
TEST(FreeTypeGlyphs, EmbeddedGreyStrikesOfEveryDepth) {
  auto e = newEngine();
  ASSERT_TRUE(e->registerFont(testing::FontBytes("../VeskGreyStrikes.ttf"), ""));
  const std::vector<uint8_t> ramp{0, 85, 170, 255, 255, 170, 85, 0};
  struct Case {
    int bits;
    float ppem;
    std::vector<uint8_t> pix;
  } cases[] = {
      {1, 20, {0, 255, 255, 255, 255, 255, 255, 0}},
      {2, 21, ramp},
      {4, 22, ramp},
      {8, 23, ramp},
  };
  for (const auto& c : cases) {
    auto f = e->font(style("Vesk Grey Strikes", c.ppem));
    ASSERT_TRUE(f) << c.bits;
    const uint32_t a = glyphOf(*f, 'A');
    for (bool unhinted : {false, true}) {
      SCOPED_TRACE(::testing::Message() << c.bits << " bits, unhinted " << unhinted);
      const bitmap b = unhinted ? e->unhintedGlyph(*f, a, 1, 0, 0, false) : e->glyph(*f, a, 1, 0, 0, false);
      EXPECT_EQ(std::tie(b.left, b.top, b.w, b.h), std::tuple(1, -10, 4, 2));
      EXPECT_FALSE(b.color || b.subpixel);
      EXPECT_EQ(b.pix, c.pix);
    }
  }
}

// Without antialiasing every glyph is grid-fitted: an image asked for
// unhinted is the hinted one, neither drawn larger nor left unfitted.
TEST(FreeTypeGlyphs, AliasedGlyphsAreHintedAlsoWhenAskedUnhinted) {
  auto e = newEngine();
  e->setFontRendering("none", "", "");
  struct Case {
    std::string family;
    uint32_t c;
  } cases[] = {{"DejaVu Sans", 'a'}, {"DejaVu Serif", 'g'}, {"Vesk Whole", 'A'}};
  for (const auto& c : cases) {
    auto f = e->font(style(c.family, 11.3f));
    ASSERT_TRUE(f) << c.family;
    const uint32_t id = glyphOf(*f, c.c);
    const bitmap hinted = e->glyph(*f, id, 1, 0, 0, false);
    const bitmap unhinted = e->unhintedGlyph(*f, id, 1, 0, 0, false);
    ASSERT_GT(hinted.w, 0) << c.family;
    EXPECT_EQ(std::tie(unhinted.left, unhinted.top, unhinted.w, unhinted.h),
              std::tie(hinted.left, hinted.top, hinted.w, hinted.h))
        << c.family;
    EXPECT_EQ(unhinted.pix, hinted.pix) << c.family;
  }
}

TEST(FreeTypeGlyphs, ColourLayersAndTheirTextForm) {
  auto e = newEngine();
  auto f = e->font(style("Vesk Color", 20));
  const uint32_t a = glyphOf(*f, 'A');
  bitmap b = e->glyph(*f, a, 1, 0, 0, false);
  ASSERT_TRUE(b.color);
  EXPECT_EQ(std::tie(b.left, b.top, b.w, b.h), std::tuple(2, -14, 8, 14));
  auto px = [&](int64_t x, int64_t y) {
    const uint8_t* p = &b.pix[static_cast<size_t>((y * b.w + x) * 4)];
    return std::vector<uint8_t>(p, p + 4);
  };
  EXPECT_EQ(px(0, 0), (std::vector<uint8_t>{0, 0, 0, 255}));    // The text-colour layer.
  EXPECT_EQ(px(0, 13), (std::vector<uint8_t>{255, 0, 0, 255}));  // The palette layer.
  EXPECT_EQ(px(0, 7), (std::vector<uint8_t>{0, 0, 0, 255}));     // Drawn later, on top.
  // The text variant of the same face draws plain coverage.
  auto text = e->fontOf(reinterpret_cast<FT_Face>(f->native), true, false, 20);
  bitmap plain = e->glyph(*text, a, 1, 0, 0, false);
  EXPECT_FALSE(plain.color);
  EXPECT_GT(plain.w, 0);
}

// A font may give a glyph 65535 layers, each as large as the largest image:
// far more than memory holds if all were kept until the last is drawn. The
// layers are drawn as they come, so many cost no more than two.
TEST(FreeTypeGlyphs, ColourLayersAreDrawnAsTheyCome) {
  auto e = newEngine();
  ASSERT_TRUE(e->registerFont(testing::FontBytes("../VeskLayers.ttf"), ""));
  auto f = e->font(style("Vesk Layers", 200));
  ASSERT_TRUE(f && f->color);
  const uint32_t two = glyphOf(*f, 'A'), many = glyphOf(*f, 'V');
  bitmap a = e->glyph(*f, two, 1, 0, 0, false), v = e->glyph(*f, many, 1, 0, 0, false);
  auto allocations = [&](uint32_t id, bitmap& out) {
    return vesk::testing::AllocationsOf([&] { out = e->glyph(*f, id, 1, 0, 0, false); },
                                        vesk::testing::CountOn::kThisThread);
  };
  const long for_two = allocations(two, a);
  EXPECT_LE(allocations(many, v), for_two);
  // Both end with the blue layer on top of the whole box.
  for (const bitmap* b : {&a, &v}) {
    ASSERT_TRUE(b->color);
    EXPECT_EQ(std::tie(b->left, b->top, b->w, b->h), std::tuple(0, -160, 200, 200));
    for (size_t i = 0; i < b->pix.size(); i += 4) {
      ASSERT_EQ((std::array{b->pix[i], b->pix[i + 1], b->pix[i + 2], b->pix[i + 3]}),
                (std::array<uint8_t, 4>{0, 0, 255, 255}))
          << i / 4;
    }
  }
  // Layers spread wider than the largest image give none; closer, they draw.
  const uint32_t apart = glyphOf(*f, 'W');
  struct Case {
    float size;
    int64_t w;
  } cases[] = {{100, 3010}, {200, 0}};
  for (const auto& c : cases) {
    auto sized = e->font(style("Vesk Layers", c.size));
    const bitmap b = e->glyph(*sized, apart, 1, 0, 0, false);
    EXPECT_EQ(b.w, c.w) << c.size;
    EXPECT_EQ(b.pix.size(), static_cast<size_t>(b.w * b.h * 4)) << c.size;
  }
}

// Layers stacked inside one image are each rasterised, so many large ones
// cost far more than the image: past the pixels of the largest image in all,
// the glyph has none.
TEST(FreeTypeGlyphs, ColourLayersCoveringTooMuchInAllGiveNone) {
  auto e = newEngine();
  ASSERT_TRUE(e->registerFont(testing::FontBytes("../VeskLayers.ttf"), ""));
  struct Case {
    char32_t c;
    float size;
    int64_t side;  // 0 for none.
  } cases[] = {
      {'A', 300, 300},  // Two layers.
      {'V', 255, 255},  // 256 layers of 255 × 255, just inside.
      {'V', 300, 0},    // 256 of 300 × 300.
  };
  for (const auto& c : cases) {
    auto f = e->font(style("Vesk Layers", c.size));
    ASSERT_TRUE(f && f->color);
    const bitmap b = e->glyph(*f, glyphOf(*f, c.c), 1, 0, 0, false);
    const auto label = std::string(1, static_cast<char>(c.c)) + " at " + std::to_string(int(c.size));
    EXPECT_EQ(std::tuple(b.w, b.h), std::tuple(c.side, c.side)) << label;
    EXPECT_EQ(b.color, c.side > 0) << label;
  }
}

// Every layer is loaded twice and rasterised once, whatever its size: tiny
// layers of many points each pass the area limits, yet could make one glyph
// cost seconds. Past a bound on the outline points of all its layers, the
// glyph has none.
TEST(FreeTypeGlyphs, ColourLayersWithTooManyPointsInAllGiveNone) {
  auto e = newEngine();
  ASSERT_TRUE(e->registerFont(testing::FontBytes("../VeskLayers.ttf"), ""));
  auto f = e->font(style("Vesk Layers", 200));
  ASSERT_TRUE(f && f->color);
  struct Case {
    char32_t c;
    bool drawn;
  } cases[] = {
      {'B', true},   // 3495 layers of 300 points, just inside.
      {'C', false},  // One layer more.
  };
  for (const auto& c : cases) {
    const bitmap b = e->glyph(*f, glyphOf(*f, c.c), 1, 0, 0, false);
    const auto label = std::string(1, static_cast<char>(c.c));
    EXPECT_EQ(b.w > 0 && b.h > 0, c.drawn) << label;
    EXPECT_EQ(b.color, c.drawn) << label;
    EXPECT_EQ(b.pix.size(), static_cast<size_t>(b.w * b.h * 4)) << label;
  }
}

TEST(FreeTypeGlyphs, ColourBitmapEmojiScaledToTheEm) {
  auto e = newEngine();
  auto f = e->font(style("Noto Color Emoji", 20));
  ASSERT_TRUE(f && f->color);
  const uint32_t id = glyphOf(*f, 0x1F600);
  ASSERT_NE(id, 0u);
  for (float scale : {1.f, 2.f}) {
    bitmap b = e->glyph(*f, id, scale, 0, 0, false);
    ASSERT_TRUE(b.color) << scale;
    EXPECT_GT(b.w, 16 * scale);
    EXPECT_LT(b.w, 30 * scale);
    EXPECT_LT(b.top, -10 * scale);
    bool opaque = false;
    for (size_t i = 0; i < b.pix.size(); i += 4) {
      const uint8_t alpha = b.pix[i + 3];
      opaque = opaque || alpha == 255;
      ASSERT_LE(b.pix[i], alpha);  // Premultiplied.
      ASSERT_LE(b.pix[i + 1], alpha);
      ASSERT_LE(b.pix[i + 2], alpha);
    }
    EXPECT_TRUE(opaque);
  }
}

// A strike's image may be far larger than its em says. One that would come
// out larger than the largest glyph image is refused at any scale, and before
// its pixels are copied.
TEST(FreeTypeGlyphs, ColourStrikesPastTheLargestImageGiveNone) {
  auto e = newEngine();
  ASSERT_TRUE(e->registerFont(testing::FontBytes("../VeskWideStrike.ttf"), ""));
  struct Case {
    char32_t c;
    float size;
    int64_t w, h;  // 0 for none.
  } cases[] = {
      {'A', 20, 16, 16},   // Ordinary, at the strike's own size.
      {'A', 40, 32, 32},   // Scaled up.
      {'V', 20, 0, 0},     // Too wide as it is.
      {'V', 10, 2049, 1},  // Shrunk to fit.
      {'W', 20, 3000, 1},  // Fits as it is.
      {'W', 40, 0, 0},     // Too wide once scaled.
  };
  for (const auto& c : cases) {
    auto f = e->font(style("Vesk Wide Strike", c.size));
    ASSERT_TRUE(f && f->color) << c.size;
    const uint32_t id = glyphOf(*f, c.c);
    ASSERT_NE(id, 0u);
    bitmap b;
    const long allocations = vesk::testing::AllocationsOf([&] { b = e->glyph(*f, id, 1, 0, 0, false); },
                                                          vesk::testing::CountOn::kThisThread);
    const auto label = std::string(1, static_cast<char>(c.c)) + " at " + std::to_string(int(c.size));
    EXPECT_EQ(std::tuple(b.w, b.h), std::tuple(c.w, c.h)) << label;
    EXPECT_EQ(b.pix.size(), static_cast<size_t>(b.w * b.h * 4)) << label;
    if (c.w == 0) {
      EXPECT_EQ(allocations, 0) << label;
    } else {
      EXPECT_TRUE(b.color) << label;
    }
  }
}

TEST(FreeTypeGlyphs, PlainPresentationInAColourFont) {
  auto e = newEngine();
  auto color = e->font(style("Vesk Color", 20));
  shapedRun run{color, 0, 1, {}};
  const int32_t heart[] = {0x2764};
  auto [cell, id] = e->textGlyph(heart, 7, true, 30, run);
  ASSERT_TRUE(cell);
  EXPECT_TRUE(cell->data);  // A cell font, centring the symbol.
  EXPECT_FALSE(cell->color);
  auto plain = e->font(style("DejaVu Sans", 20));
  EXPECT_EQ(cell->native, plain->native);
  EXPECT_EQ(id, glyphOf(*plain, 0x2764));
  bitmap shifted = e->glyph(*cell, id, 1, 0, 0, false);
  bitmap direct = e->glyph(*plain, id, 1, 0, 0, false);
  EXPECT_GT(shifted.left, direct.left);
  // Not the only glyph: the run's own face without colour.
  auto [text, same] = e->textGlyph(heart, 7, false, 30, run);
  EXPECT_EQ(same, 7u);
  EXPECT_EQ(text->native, color->native);
  EXPECT_FALSE(text->color);
}

// Text-default emoji (a hot pepper, an eye: no selector, not wide) that no
// symbol font has are drawn from the colour bitmap face: it has no outlines,
// so a plain form of it would be no image at all.
TEST(FreeTypeGlyphs, PlainPresentationOfABitmapOnlyFaceKeepsItsImage) {
  auto e = newEngine();
  auto emoji = e->font(style("Noto Color Emoji", 20));
  ASSERT_TRUE(emoji && emoji->color);
  shapedRun run{emoji, 0, 1, {}};
  struct Case {
    int32_t rune;
    bool alone;
  };
  constexpr Case kCases[] = {{0x1F336, true}, {0x1F336, false}, {0x1F441, true}};
  for (const auto& c : kCases) {
    const int32_t cluster[] = {c.rune};
    const uint32_t id = glyphOf(*emoji, static_cast<uint32_t>(c.rune));
    ASSERT_NE(id, 0u) << c.rune;
    auto [f, got] = e->textGlyph(cluster, id, c.alone, 25, run);
    ASSERT_TRUE(f) << c.rune;
    const bitmap b = e->glyph(*f, got, 1, 0, 0, false);
    EXPECT_GT(b.w, 0) << c.rune << " alone " << c.alone;
    EXPECT_GT(b.h, 0) << c.rune << " alone " << c.alone;
  }
}

TEST(FreeTypeRendering, ParametersAndPositionsFollowTheSettings) {
  auto e = newEngine();
  auto f = e->font(style("Vesk Box", 20));
  struct Case {
    std::string aa, hint, level;
    bool zero, subpixel;
    int64_t plain, lcd;  // positions without and with a subpixel request
  } cases[] = {
      {"", "", "", false, false, 4, 4},          {"gray", "slight", "1", false, false, 4, 4},
      {"none", "", "", true, false, 1, 1},       {"rgb", "", "", false, true, 4, 6},
      {"bgr", "none", "0.5", false, true, 4, 6}, {"rgb", "full", "", false, true, 1, 1},
      {"bogus", "bogus", "bogus", false, false, 4, 4},
  };
  for (const auto& c : cases) {
    e->setFontRendering(c.aa, c.hint, c.level);
    auto [p, sub] = e->textParams();
    EXPECT_EQ(sub, c.subpixel) << c.aa;
    if (c.zero) {
      EXPECT_EQ(p.GammaRatios, (std::array<float, 4>{}));
      EXPECT_EQ(p.Contrast, 0);
    } else {
      EXPECT_EQ(p.GammaRatios, scene::GammaRatios(1.8f));
      EXPECT_EQ(p.Contrast, 1);
      EXPECT_EQ(p.SubpixelContrast, 0.5f);
    }
    EXPECT_EQ(e->positions(*f, 1, false), (std::pair<int64_t, bool>(c.plain, true))) << c.aa << c.hint;
    EXPECT_EQ(e->positions(*f, 1, true), (std::pair<int64_t, bool>(c.lcd, true))) << c.aa << c.hint;
  }
  EXPECT_EQ(e->baseline(-10.5f), -11);
}

TEST(FreeTypeRendering, DecorationsUseEachFontsOwnLines) {
  auto e = newEngine();
  auto box = e->font(style("Vesk Box", 20));
  auto sans = e->font(style("DejaVu Sans", 20));
  std::vector<Glyph> glyphs(2);
  glyphs[0].Font = box.get();
  glyphs[0].Advance = 10;
  glyphs[1].Font = sans.get();
  glyphs[1].X = 10;
  glyphs[1].Advance = 10;
  Line line;
  line.Baseline = 16;
  line.Glyphs = glyphs;
  decoRange r;
  r.line = &line;
  r.j = 1;
  r.scale = 1;
  auto strokes = e->decorate(r);
  ASSERT_EQ(strokes.size(), 2u);
  // Vesk Box: underline top 2.4 below the baseline, 0.8 thick.
  EXPECT_EQ(strokes[0].Top, 18);
  EXPECT_EQ(strokes[0].Bottom, 18.75f);
  EXPECT_EQ(strokes[1].X0, 10);
  EXPECT_EQ(strokes[1].X1, 20);
}

// A font that gives no underline or strike-through (tables missing, or lines
// 0 units thick) is still underlined and struck through: below the baseline
// and across the letters, where the font has a position keeping it.
TEST(FreeTypeRendering, FontsWithoutLinesStillGetThem) {
  struct Case {
    const char* family;
    const char* file;  // Registered from bytes; none: installed.
    Decoration kind;
    float top;  // The stroke's top the font's own position gives; NaN: none.
  } cases[] = {
      {"Vesk Box", nullptr, 0, 18},
      {"Vesk Box", nullptr, 1, 10},
      {"Vesk No Lines", "../VeskNoLines.ttf", 0, NAN},
      {"Vesk No Lines", "../VeskNoLines.ttf", 1, NAN},
      {"Vesk Flat Lines", "../VeskFlatLines.ttf", 0, 18},
      {"Vesk Flat Lines", "../VeskFlatLines.ttf", 1, 10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.family << " kind " << int{c.kind});
    auto e = newEngine();
    if (c.file) {
      ASSERT_TRUE(e->registerFont(testing::FontBytes(c.file), ""));
    }
    auto f = e->font(style(c.family, 20));
    ASSERT_TRUE(f);
    ASSERT_EQ(styleName(reinterpret_cast<FT_Face>(f->native)), "Regular");
    std::vector<Glyph> glyphs(1);
    glyphs[0].Font = f.get();
    glyphs[0].Advance = 12;
    Line line;
    line.Baseline = 16;
    line.Glyphs = glyphs;
    decoRange r;
    r.line = &line;
    r.scale = 1;
    r.d = c.kind;
    auto strokes = e->decorate(r);
    ASSERT_EQ(strokes.size(), 1u);
    const Stroke& s = strokes[0];
    EXPECT_LT(s.Top, s.Bottom);  // Something to draw.
    if (c.kind == 0) {
      EXPECT_GT(s.Top, line.Baseline);
      EXPECT_LT(s.Bottom, line.Baseline + f->Descent);
    } else {
      EXPECT_LT(s.Bottom, line.Baseline);
      EXPECT_GT(s.Top, line.Baseline - f->Ascent);
    }
    if (!std::isnan(c.top)) {
      EXPECT_EQ(s.Top, c.top);
    }
  }
}

}  // namespace
}  // namespace vesk::text
