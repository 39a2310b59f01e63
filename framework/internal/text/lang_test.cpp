/*
 * Tests the language rules on short rune strings, then the environment readers and their effect on
 * the FreeType engine. The pure functions run through tables of cases, with langRuns and
 * userHanRuns checked on the same input. Tests that touch the environment hold an envGuard, which
 * clears the locale variables first and puts them back at the end. The last test also needs the
 * fixture font, whose glyph ids reveal the language used for shaping.
 */
#include "framework/internal/text/lang.h"

#include <cstdlib>
#include <optional>

#include <gtest/gtest.h>

#include "framework/internal/text/freetype_linux.h"

namespace vesk::text {
namespace {

TEST(Lang, HanWritingAndLatinShapingLanguages) {
  for (const char* tag : {"zh-Hant-TW", "ZH_cn", "yue", "ja", "ko-KR", "nan"}) {
    EXPECT_TRUE(writesHan(tag)) << tag;
  }
  // "zha" and "jav" begin with listed codes but must not match, because the whole primary subtag
  // is compared.
  for (const char* tag : {"zha", "jav", "", "en", "-zh"}) EXPECT_FALSE(writesHan(tag)) << tag;
  struct Case {
    std::u32string text;
    std::string tag;
    bool want;
  } cases[] = {
      {U"abc", "tr", true},        {U"\u00e9", "en", false}, {U"\u2026", "en", true},
      {U"\u00e9", "ja", true},     {U"\u2026", "", false},   {U"abc", "ja", false},
      {U"abc", "nl-BE", true},     {U"", "pl", true},
  };
  for (const auto& c : cases) {
    std::vector<int32_t> runes(c.text.begin(), c.text.end());
    EXPECT_EQ(languageShapes(runes, c.tag), c.want) << c.tag;
  }
}

TEST(Lang, CJKCharacters) {
  struct Case {
    int32_t r;
    bool want;
  } cases[] = {{0x3002, true},  {0xFF0C, true},   {0x4E00, true}, {0x20000, true},
               {0x3042, false}, {'A', false},     {0x2E80, true}, {0xAC00, false},
               {-1, false},     {0x110000, false}};
  // The table takes in one kana, one Hangul syllable and values outside Unicode, all of which must
  // be refused.
  for (const auto& c : cases) EXPECT_EQ(isCJK(c.r), c.want) << std::hex << c.r;
}

// A span holds only its end; its start is the end of the span before it.
Span langSpan(int64_t end, std::string lang) {
  Span s;
  s.End = end;
  s.Lang = std::move(lang);
  return s;
}

TEST(Lang, RunsOfOtherLanguagesAndOfCJKWithoutOne) {
  const std::u32string latin_han = U"ab\u4e00\u4e8c";
  struct Case {
    std::string name;
    std::u32string text;
    std::string base;
    std::vector<Span> spans;
    std::vector<langRun> runs, han;
  } cases[] = {
      {"en text with Han", latin_han, "en", {}, {{2, 4, ""}}, {{2, 4, ""}}},
      {"ja text", latin_han, "ja", {}, {}, {}},
      {"untagged text", U"\u4e00a\u4e8c\u3002", "", {}, {}, {{0, 1, ""}, {2, 4, ""}}},
      {"ko span over Han", latin_han, "en", {langSpan(2, ""), langSpan(4, "ko")},
       {{2, 4, "ko"}}, {}},
      {"ko span over Latin", latin_han, "en", {langSpan(2, "ko")}, {{0, 2, "ko"}, {2, 4, ""}},
       {{2, 4, ""}}},
      {"shrunk span end counts as its start", U"abcd", "en",
       {langSpan(2, "de"), langSpan(1, "fr"), langSpan(4, "tr")}, {{0, 2, "de"}, {2, 4, "tr"}},
       {}},
      {"runes past the spans take the base", U"abc", "en", {langSpan(1, "de")}, {{0, 1, "de"}},
       {}},
  };
  // |runs| lists what differs from the base and |han| the CJK runes left without a language. In
  // "ko span over Latin" the Han at 2 and 3 lies past the span and falls back to "en", which
  // writes no Han, so {2, 4, ""} is in both.
  for (const auto& c : cases) {
    std::vector<int32_t> runes(c.text.begin(), c.text.end());
    EXPECT_EQ(langRuns(runes, c.base, c.spans), c.runs) << c.name;
    EXPECT_EQ(userHanRuns(runes, c.base, c.spans), c.han) << c.name;
  }
}

TEST(Lang, UserHanLanguageFromTheSources) {
  using list = std::vector<std::string>;
  struct Case {
    std::string base;
    std::vector<list> sources;
    std::string want;
  } cases[] = {
      {"en-US", {{}, {"en-US", "zh-Hans-CN"}}, "zh-Hans-CN"},
      {"en-US", {{"fr", "ko"}, {"zh-CN"}}, "ko"},
      {"ja-JP", {{"zh-CN"}, {"zh-CN"}}, ""},
      {"en-US", {{"en"}, {"de"}}, ""},
  };
  // The first source wins even if a later one also has a match: "ko" beats "zh-CN". A Japanese
  // base gives none whatever the sources hold.
  for (const auto& c : cases) EXPECT_EQ(resolveUserHanLanguage(c.base, c.sources), c.want);
}

// The registry's and the system's language lists arrive as NUL-separated UTF-16.
TEST(Lang, MultiStringLists) {
  using list = std::vector<std::string>;
  // Inputs with NULs inside are built with an explicit length, as a string made from the pointer
  // alone would end at the first NUL.
  struct Case {
    std::u16string units;
    list want;
  } cases[] = {
      {std::u16string(u"en-US\0zh-Hans-CN\0\0", 19), {"en-US", "zh-Hans-CN"}},
      {std::u16string(u"\0\0", 2), {}},
      {u"", {}},
      {std::u16string(u"ja\0ko", 5), {"ja", "ko"}},  // the last piece without its NUL
      {std::u16string(u"a\0\0b\0", 5), {"a", "b"}},
      {std::u16string(u"x\xD800y\0", 4), {"x\xEF\xBF\xBDy"}},      // an unpaired surrogate
      {std::u16string(u"\xD83D\xDE00\0", 3), {"\xF0\x9F\x98\x80"}},  // a pair
      {std::u16string(u"\xDC00", 1), {"\xEF\xBF\xBD"}},
  };
  for (const auto& c : cases) EXPECT_EQ(splitMultiString(c.units), c.want);
}

// Sets the locale variables for one test and restores them after.
class envGuard {
 public:
  // Records an unset variable as nullopt, apart from one set to an empty string, so that the
  // destructor can restore either state. The variables then start out unset, which keeps the
  // machine's own locale out of the results.
  envGuard() {
    for (const char* n : kNames) {
      const char* v = std::getenv(n);
      saved_.push_back(v ? std::optional<std::string>(v) : std::nullopt);
      unsetenv(n);
    }
  }
  ~envGuard() {
    for (size_t i = 0; i < std::size(kNames); ++i) {
      if (saved_[i]) {
        setenv(kNames[i], saved_[i]->c_str(), 1);
      } else {
        unsetenv(kNames[i]);
      }
    }
  }
  // saved_ is filled in this order and read back by the same index.
  static constexpr const char* kNames[] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};

 private:
  std::vector<std::optional<std::string>> saved_;
};

TEST(Lang, TheUsersLanguagesComeFromTheEnvironment) {
  struct Case {
    std::vector<std::pair<const char*, std::string>> vars;
    std::string locale, han;
  } cases[] = {
      {{}, "en-US", ""},
      {{{"LANG", "C"}}, "en-US", ""},
      {{{"LANG", "de_DE.UTF-8"}, {"LANGUAGE", "de:zh_TW:ja"}}, "de-DE", "zh-TW"},
      {{{"LANG", "en_GB.UTF-8"}, {"LC_MESSAGES", "ko_KR.UTF-8"}}, "ko-KR", ""},
      {{{"LC_ALL", "fr_FR"}, {"LANG", "zh_CN.UTF-8"}}, "fr-FR", "zh-CN"},
      {{{"LANGUAGE", "::" + std::string(3000, ':') + "yue"}}, "en-US", "yue"},
  };
  // The guard is made anew for each case, so no variable leaks into the next. With LC_MESSAGES set
  // to Korean the locale itself writes Han and no separate Han language results. With a French
  // LC_ALL the Chinese LANG still supplies one.
  for (const auto& c : cases) {
    envGuard guard;
    for (const auto& [name, value] : c.vars) setenv(name, value.c_str(), 1);
    EXPECT_EQ(userLocale(), c.locale);
    EXPECT_EQ(userHanLanguage(), c.han) << c.locale;
  }
  // The engine reads it once.
  envGuard guard;
  setenv("LANGUAGE", "zh_HK", 1);
  auto e = ftEngine::make();
  ASSERT_TRUE(e);
  EXPECT_EQ((*e)->userHan(), "zh-HK");
  setenv("LANGUAGE", "ja", 1);
  // Changing the variable after the engine was made must not change its answer.
  EXPECT_EQ((*e)->userHan(), "zh-HK");
}

// Han characters in English text, for a user with no Han language, are shaped
// in the user's locale, not in whatever the process's C locale says. The
// fixture's U+4E00 takes another form under Turkish only.
TEST(Lang, HanWithoutALanguageIsShapedInTheUsersLocale) {
  const std::vector<int32_t> runes = {'a', 0x4E00};
  Style s;
  s.Family = "Vesk Box";
  s.Size = 10;
  // Flattens lines and runs into one list of glyph ids in the order shape returns them.
  auto glyphs = [&](ftEngine& e, const Style& st) {
    std::vector<uint32_t> ids;
    for (const auto& l : e.shape(runes, st, {}, 0, false, false)) {
      for (const auto& r : l.runs) {
        for (const Glyph& g : r.glyphs) ids.push_back(g.ID);
      }
    }
    return ids;
  };
  struct Case {
    const char* lang;
    bool turned;
  } cases[] = {{"tr_TR.UTF-8", true}, {"en_US.UTF-8", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lang);
    envGuard guard;
    setenv("LANG", c.lang, 1);
    auto e = ftEngine::make();
    ASSERT_TRUE(e);
    // If the user had a Han language, U+4E00 could be shaped in that one and the locale would go
    // untested.
    ASSERT_EQ((*e)->userHan(), "");
    Style ja = s;
    ja.Lang = "ja";
    const auto jan = glyphs(**e, ja);  // "a" in its Japanese form
    s.Lang = "en";
    const auto got = glyphs(**e, s);
    ASSERT_EQ(got.size(), 2u);
    ASSERT_EQ(jan.size(), 2u);
    // Under the Turkish locale U+4E00 must come out as the same glyph that "a" takes in Japanese,
    // and under the English one it must not. The text itself is tagged "en" both times, so the
    // difference comes from LANG.
    EXPECT_EQ(got[1] == jan[0], c.turned) << got[1];
  }
}

}  // namespace
}  // namespace vesk::text
