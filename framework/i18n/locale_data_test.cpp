/*
 * Checks the built-in locale data through its public lookups, mostly with tables of locale strings
 * and expected results. The week and hour tests go from a string straight to a setting, while the
 * key tests also follow the index in the key to the record it selects. The table tests read raw
 * slots by number, so they depend on the slot layout as well as the data. The last test has
 * several threads use the lazily built records at once.
 */
#include "framework/i18n/locale_data.h"

#include <gtest/gtest.h>

#include <thread>

#include "framework/i18n/cldr_data.h"

namespace vesk::i18n {
namespace {

// Each row goes through both functions, so a row about one setting also shows that the other stays
// put: de-DE-u-fw-sun moves the first day from 1 to 0 while the hours remain 24. A value such as
// fw-xyz must leave the region's own first day in force.
TEST(WeekAndHour, Table) {
  struct Case { const char* locale; int64_t first_day, hours; };
  constexpr Case kCases[] = {
      {"en-US", 0, 12}, {"de-DE", 1, 24}, {"en-GB", 1, 24}, {"ar-EG", 6, 12}, {"en-IN", 0, 12},
      {"de-DE-u-fw-sun", 0, 24}, {"en-US-u-hc-h23", 0, 24}, {"de-u-hc-h12", 1, 12}, {"de-u-hc-h11", 1, 12},
      {"en-US-u-hc-h24", 0, 24}, {"de", 1, 24}, {"en", 0, 12}, {"fa-IR", 6, 24}, {"dv-MV", 5, 24},
      {"", 1, 24}, {"de-DE-u-fw-xyz", 1, 24}, {"hi-IN", 0, 12}, {"ja", 0, 24}, {"es-ES", 1, 24},
      {"es-BR", 0, 24},  // a language-region key wins over the region
      {"pt-BR", 0, 24},
      {"de-DE-u-ca-gregory-fw-sun", 0, 24},  // keys after other keys
      {"en-US-u-hc-h23-x-priv", 0, 24},       // private use after the extension
      {"de-DE-t-en-u-fw-sat", 6, 24},         // another extension before it
      {"ar-EG-u-fw", 6, 12},                  // a key without a value
      // Private-use subtags that read like the extension are not it.
      {"de-x-u-fw-sun", 1, 24}, {"de-DE-x-u-hc-h12", 1, 24}, {"de-u-fw-sat-x-u-fw-mon", 6, 24},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(FirstWeekday(c.locale), c.first_day) << c.locale;
    EXPECT_EQ(HourCycle(c.locale), c.hours) << c.locale;
  }
}

// Data, region and language are compared separately because they can differ in origin: xx-YY falls
// back to the en data and language but keeps the region YY.
TEST(KeyOf, Table) {
  struct Case { const char* locale; const char* data_tag; const char* region; const char* lang; bool latn; };
  constexpr Case kCases[] = {
      {"de-AT-x-foo", "de-AT", "AT", "de", false},
      {"zh-TW", "zh-Hant", "TW", "zh", false},  // tries zh-Hant-TW first, inherits zh-Hant
      {"en-XA", "en", "US", "en", false},
      {"ar-XB", "en", "US", "en", false},
      {"!!", "en", "", "en", false},
      {"ar-EG-u-nu-latn", "ar-EG", "EG", "ar", true},
      {"ar-EG-x-u-nu-latn", "ar-EG", "EG", "ar", false},
      {"de", "de", "DE", "de", false},
      {"xx-YY", "en", "YY", "en", false},
  };
  for (const auto& c : kCases) {
    LocaleKey k = keyOf(c.locale);
    EXPECT_EQ(dataAt(static_cast<size_t>(k.data)).tag, c.data_tag) << c.locale;
    EXPECT_EQ(k.region, c.region) << c.locale;
    EXPECT_EQ(k.lang, c.lang) << c.locale;
    EXPECT_EQ(k.latn, c.latn) << c.locale;
  }
}

// The committed table against facts of CLDR 48.
TEST(LocaleTable, KnownRows) {
  // A missing tag fails the expectation and then reads record 0, because EXPECT_GE does not stop
  // the test and -1 cast to size_t would index far out of range.
  auto slot = [](const char* tag, size_t s) {
    int64_t i = LocaleIndex(tag);
    EXPECT_GE(i, 0) << tag;
    return std::string(dataAt(static_cast<size_t>(i < 0 ? 0 : i)).v[s]);
  };
  EXPECT_EQ(dataAt(0).tag, "");
  EXPECT_EQ(slot("en", 216), ".");
  EXPECT_EQ(slot("en", 217), ",");
  EXPECT_EQ(slot("de", 216), ",");
  EXPECT_EQ(slot("de", 217), ".");
  EXPECT_EQ(slot("de", 225), "#,##0\u00a0%");
  EXPECT_EQ(slot("de-AT", 217), "\u00a0");
  EXPECT_EQ(slot("de-AT", 216), ",");
  EXPECT_EQ(slot("fr", 217), "\u202f");
  EXPECT_EQ(slot("hi", 224), "#,##,##0.###");
  EXPECT_EQ(slot("hi", 225), "#,##,##0%");
  EXPECT_EQ(slot("es", 237), "2");
  EXPECT_EQ(slot("pl", 237), "2");
  EXPECT_EQ(slot("en", 237), "1");
  EXPECT_EQ(slot("fa", 215), "\u06f0\u06f1\u06f2\u06f3\u06f4\u06f5\u06f6\u06f7\u06f8\u06f9");
  EXPECT_EQ(slot("fa", 216), "\u066b");
  EXPECT_EQ(slot("fa", 217), "\u066c");
  EXPECT_EQ(slot("fa", 226), "0123456789");
  EXPECT_EQ(slot("en", 226), "");
  EXPECT_EQ(slot("en", 222), "\u221e");
  EXPECT_GE(LocaleIndex("ca-ES-valencia"), 0);
  EXPECT_GE(LocaleIndex("zh-Hant-MY"), 0);
  EXPECT_EQ(LocaleIndex("zz"), -1);
  EXPECT_EQ(LocaleCount(), cldr::NumberLocales());
}

TEST(LocaleTable, ConcurrentRecords) {
  std::vector<std::thread> threads;
  std::vector<const LocaleData*> seen(8);
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([t, &seen] {
      // The parity of the index picks which of the two number systems is requested, so all threads
      // race to build the same records.
      for (size_t i = 0; i < LocaleCount(); ++i) dataAt(i).numbers(i % 2);
      // Each thread writes only its own element of a vector sized beforehand, so no lock is
      // needed.
      seen[t] = &dataAt(static_cast<size_t>(LocaleIndex("sr-Latn-BA")));
      // Thread 7 asks for multiples of 7 from 7 to 1393 that thread 0 also asks for, so the
      // threads meet on equal strings as well as different ones.
      for (int i = 0; i < 200; ++i) keyOf("de-x-k" + std::to_string((i * 7 + t) % 1500));
    });
  for (auto& th : threads) th.join();
  for (auto* p : seen) EXPECT_EQ(p, seen[0]);
}

}  // namespace
}  // namespace vesk::i18n
