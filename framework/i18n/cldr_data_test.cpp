/*
 * Pins the generated tables to known sizes, sort order and sample entries. The small lambdas
 * search a table from the front and return a value no entry uses when the key is absent, so a lost
 * key fails its comparison.
 */
#include "framework/i18n/cldr_data.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace vesk::i18n::cldr {
namespace {

// strcmp compares the text byte by byte; a plain < on the tags would compare addresses.
template <typename T>
bool SortedByTag(std::span<const T> s) {
  return std::is_sorted(s.begin(), s.end(), [](const T& a, const T& b) { return std::strcmp(a.tag, b.tag) < 0; });
}

// The committed tables against facts of CLDR 48: a regeneration from another release
// fails here.
TEST(CldrTables, Release48Facts) {
  EXPECT_EQ(CardinalKeys().size(), 224u);
  EXPECT_EQ(OrdinalKeys().size(), 108u);
  EXPECT_EQ(CardinalForms().size(), 40u);
  EXPECT_EQ(OrdinalForms().size(), 25u);
  EXPECT_EQ(ParentLocales().size(), 199u);
  EXPECT_EQ(HourCycles().size(), 276u);
  EXPECT_TRUE(SortedByTag(CardinalKeys()));
  EXPECT_TRUE(SortedByTag(OrdinalKeys()));
  EXPECT_TRUE(SortedByTag(ParentLocales()));

  // The highest numbers checked below, 39 for tzm and 24 for uk, are the last indexes of the 40
  // cardinal and 25 ordinal forms.
  auto form = [](std::span<const PluralKey> keys, const char* tag) {
    for (const auto& k : keys)
      if (std::string(k.tag) == tag) return k.form;
    return -1;
  };
  // CLDR 48 languages and their forms (numbered by their first language).
  EXPECT_EQ(form(CardinalKeys(), "und"), 0);
  EXPECT_EQ(form(CardinalKeys(), "blo"), 7);
  EXPECT_EQ(form(CardinalKeys(), "kok-Latn"), 3);
  EXPECT_EQ(form(CardinalKeys(), "pt-PT"), 10);
  EXPECT_EQ(form(CardinalKeys(), "fr"), 18);
  EXPECT_EQ(form(CardinalKeys(), "tzm"), 39);
  EXPECT_EQ(form(OrdinalKeys(), "en"), 8);
  EXPECT_EQ(form(OrdinalKeys(), "uk"), 24);
  EXPECT_EQ(form(OrdinalKeys(), "blo"), 5);

  // A missing tag gives "?" because the empty string is a real answer, as for kxv-Telu.
  auto parent = [](const char* tag) -> std::string {
    for (const auto& p : ParentLocales())
      if (std::string(p.tag) == tag) return p.parent;
    return "?";
  };
  EXPECT_EQ(parent("zh-Hant-MO"), "zh-Hant-HK");
  EXPECT_EQ(parent("hi-Latn"), "en-IN");
  EXPECT_EQ(parent("nb"), "no");
  EXPECT_EQ(parent("kxv-Telu"), "");
  EXPECT_EQ(parent("en-UA"), "en-150");

  // Days count from Sunday as 0, so 0 cannot mean "not found" and -1 does.
  auto day = [](const char* region) {
    for (const auto& w : FirstDays())
      if (std::string(w.region) == region) return w.day;
    return -1;
  };
  EXPECT_EQ(day("001"), 1);
  EXPECT_EQ(day("MV"), 5);
  EXPECT_EQ(day("EG"), 6);
  EXPECT_EQ(day("US"), 0);
  EXPECT_EQ(day("PT"), 0);

  // Keys are regions or a language with a region, and the two can differ: 001 has 'H' but en-001
  // has 'h'.
  auto hour = [](const char* key) {
    for (const auto& h : HourCycles())
      if (std::string(h.key) == key) return h.symbol;
    return '?';
  };
  EXPECT_EQ(hour("001"), 'H');
  EXPECT_EQ(hour("IN"), 'h');
  EXPECT_EQ(hour("en-001"), 'h');
  EXPECT_EQ(hour("es-ES"), 'H');

  // These sizes are tied to the locale count and not to fixed numbers: 10 locales would need 11
  // first records and a second section value of 20.
  EXPECT_EQ(NumberFirstRecord().size(), NumberLocales() + 1);
  EXPECT_EQ(NumberSections()[1], NumberLocales() * 2);
}

}  // namespace
}  // namespace vesk::i18n::cldr
