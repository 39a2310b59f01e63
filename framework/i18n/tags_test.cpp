/*
 * Pins the results of the tag functions, mostly through tables whose failures print the input.
 * Many expected values come from ICU's CLDR data and the parent table as much as from the code, so
 * a data update can change them. The last test repeats cached lookups from eight threads at once.
 */
#include "framework/i18n/tags.h"

#include <gtest/gtest.h>

#include <thread>

namespace vesk::i18n {
namespace {

// Covers both kinds of modifier: sr@cyrillic names a script and gains the likely region RS, while
// euro names none and is dropped.
TEST(Normalize, Table) {
  struct Case { const char* in; const char* want; };
  constexpr Case kCases[] = {
      {"de_CH.UTF-8", "de-CH"},
      {"de-ch", "de-CH"},
      {"  en-US  ", "en-US"},
      {"C", ""},
      {"POSIX", ""},
      {"", ""},
      {"und", ""},
      {"not a tag", ""},
      {"en-", ""},
      {"sr_RS@latin", "sr-Latn-RS"},
      {"sr@cyrillic", "sr-Cyrl-RS"},
      {"uz_UZ@cyrillic", "uz-Cyrl-UZ"},
      {"de_DE@euro", "de-DE"},
      {"zh-hant-tw", "zh-Hant-TW"},
      {"en-US-u-nu-latn", "en-US-u-nu-latn"},
      {"iw", "he"},       // deprecated code replaced
      {"in-ID", "id-ID"},
      {"i-klingon", "tlh"},  // legacy tag replaced
      // Registered codes that ICU's CLDR aliases would rename are kept.
      {"tl", "tl"},
      {"tl-PH", "tl-PH"},
      {"sh", "sh"},
      {"no", "no"},
      {"nb", "nb"},
      // ICU would write these as "en-h" and "zh-CA-chinsee-h", which read as no
      // language: the extension it cannot write is dropped instead.
      {"en-H-true", "en"},
      {"zh-ca-chinsee-H-true", "zh-CA-chinsee"},
      {"en-US-u-nu-latn-h-true", "en-US"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(Normalize(c.in), c.want) << c.in;
    // The canonical text must be a fixed point. Rejected rows are held to it too, since "" must
    // normalise to "".
    EXPECT_EQ(Normalize(Normalize(c.in)), Normalize(c.in)) << c.in;
  }
}

// These inputs are cut as plain text without parsing; in en-t-de the single t ends the tag.
TEST(StripExtensions, Table) {
  struct Case { const char* in; const char* want; };
  constexpr Case kCases[] = {
      {"de-DE-u-nu-latn", "de-DE"}, {"en-US-x-foo", "en-US"}, {"de-AT", "de-AT"},
      {"zh-Hant-TW", "zh-Hant-TW"}, {"en-t-de", "en"}, {"", ""},
  };
  for (const auto& c : kCases) EXPECT_EQ(stripExtensions(c.in), c.want) << c.in;
}

// es-MX and en-AU need the parent table, as truncation would give es and en. The az rows show the
// script rule: Latn is the likely script of az and leads to az, Arab leads to the root.
TEST(Parent, Table) {
  struct Case { const char* in; const char* want; };
  constexpr Case kCases[] = {
      {"en-AU", "en-001"}, {"en-001", "en"},       {"en", ""},
      {"es-MX", "es-419"}, {"zh-Hant", ""},         {"zh-Hant-HK", "zh-Hant"},
      {"zh-Hant-MO", "zh-Hant-HK"}, {"az-Latn", "az"}, {"az-Arab", ""},
      {"nb", "no"},        {"nn", "no"},            {"de-CH", "de"},
      {"sr-Latn", ""},     {"sr-Cyrl", "sr"},       {"de-DE-u-co-phonebk", "de"},
      {"", ""},            {"C", ""},
  };
  for (const auto& c : kCases) EXPECT_EQ(Parent(c.in), c.want) << c.in;
}

// The first entry is the tag itself without extensions, and the root is not listed, so POSIX gives
// an empty list.
TEST(Chain, Table) {
  struct Case { const char* in; std::vector<std::string> want; };
  const Case kCases[] = {
      {"en-AU-u-ca-gregory", {"en-AU", "en-001", "en"}},
      {"nb", {"nb", "no"}},
      {"zh-Hant-MO", {"zh-Hant-MO", "zh-Hant-HK", "zh-Hant"}},
      {"de-CH", {"de-CH", "de"}},
      {"es-AR", {"es-AR", "es-419", "es"}},
      {"POSIX", {}},
  };
  for (const auto& c : kCases) EXPECT_EQ(chain(c.in), c.want) << c.in;
}

// The wanted text is the supported entry exactly as passed, so en_US keeps its underscore.
// Failures print the first preferred entry, so a row needs at least one.
TEST(Match, Table) {
  struct Case { std::vector<std::string> pref, sup; const char* want; };
  const Case kCases[] = {
      {{"en-US"}, {"de", "en_US"}, "en_US"},  // returned as passed
      {{"de-CH"}, {"en", "de"}, "de"},
      {{"pt-BR"}, {"en", "pt-PT"}, "pt-PT"},
      {{"fr"}, {"en", "de"}, ""},             // unrelated: none
      {{"ja"}, {"C", "garbage!"}, ""},        // no parsable supported entry
      {{"C"}, {"en"}, ""},                    // no parsable preferred entry
      {{"nn"}, {"en", "nb"}, ""},             // a related language is only a low match
      {{"zh-TW"}, {"zh-Hans", "zh-Hant"}, "zh-Hant"},
  };
  for (const auto& c : kCases) EXPECT_EQ(Match(c.pref, c.sup), c.want) << c.pref[0];
}

// Tests both sides of each limit: 10 is still high and 11 low, 49 is still low and 50 none.
TEST(ConfidenceOfDistance, Thresholds) {
  struct Case { int distance; Confidence want; };
  constexpr Case kCases[] = {
      {0, Confidence::kExact}, {1, Confidence::kHigh}, {kHighDistance, Confidence::kHigh},
      {kHighDistance + 1, Confidence::kLow}, {kNoneDistance - 1, Confidence::kLow},
      {kNoneDistance, Confidence::kNone}, {100, Confidence::kNone},
  };
  for (const auto& c : kCases) EXPECT_EQ(ConfidenceOfDistance(c.distance), c.want) << c.distance;
}

TEST(Direction, Table) {
  struct Case { const char* in; bool rtl; };
  constexpr Case kCases[] = {
      {"ar", true}, {"he", true}, {"fa", true}, {"ur", true}, {"ks-Arab", true}, {"ar-EG", true},
      {"en", false}, {"ja", false}, {"???", false}, {"az-Latn", false}, {"az-Arab", true},
  };
  for (const auto& c : kCases) EXPECT_EQ(Direction(c.in), c.rtl) << c.in;
}

// Normalize and Match share caches across threads; a data race shows under the sanitizers.
TEST(Tags, ConcurrentCaches) {
  // i + t runs from 0 to 206, so the threads ask for nearly the same tags one step apart, mixing
  // first stores with hits. The private-use part must come back unchanged.
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < 200; ++i) {
        std::string loc = "de-x-a" + std::to_string((i + t) % 300);
        EXPECT_EQ(Normalize(loc), loc);
        // Every thread repeats this one question, so the first store in the Match cache can meet
        // lookups of the same key.
        EXPECT_EQ(Match({"de-CH"}, {"en", "de"}), "de");
      }
    });
  // A std::thread destroyed while still joinable ends the program, so all are joined before the
  // vector goes.
  for (auto& th : threads) th.join();
}

}  // namespace
}  // namespace vesk::i18n
