/*
 * Checks operand parsing, its error message, and the plural categories chosen for a range of
 * locales. The category tables feed parsed text straight into the lookup, so a parsing mistake can
 * also show up there as a wrong category.
 */
#include "framework/i18n/plural.h"

#include <gtest/gtest.h>

namespace vesk::i18n {
namespace {

// Reports a parse failure and carries on with zero operands, so one bad entry does not stop the
// rest of a table.
Operands Ops(const char* s) {
  auto o = parseOperands(s);
  EXPECT_TRUE(o.has_value()) << s;
  return o.value_or(Operands{});
}

TEST(ParseOperands, Valid) {
  struct Case { const char* in; Operands want; };
  // Expected values are in the order I, V, W, F, T, C. For 1.50 there are two visible digits worth
  // 50, and one digit worth 5 without the trailing zero. 1e100 ends in more than 18 zeros, so only
  // the 10^18 marker is left.
  const Case kCases[] = {
      {"5", {5, 0, 0, 0, 0, 0}},
      {"-5", {5, 0, 0, 0, 0, 0}},
      {"+5", {5, 0, 0, 0, 0, 0}},
      {"1.50", {1, 2, 1, 50, 5, 0}},
      {".5", {0, 1, 1, 5, 5, 0}},
      {" 1.0 ", {1, 1, 0, 0, 0, 0}},
      {"1.5c3", {1500, 0, 0, 0, 0, 3}},
      {"1c6", {1000000, 0, 0, 0, 0, 6}},
      {"1.2345e2", {123, 2, 2, 45, 45, 2}},
      {"2e+1", {20, 0, 0, 0, 0, 1}},
      {"1e100", {1000000000000000000ULL, 0, 0, 0, 0, 100}},
      // Beyond 18 digits: the last 18 plus 10^18.
      {"1234567890123456789001", {1000000000000000000ULL + 567890123456789001ULL, 0, 0, 0, 0, 0}},
  };
  for (const auto& c : kCases) EXPECT_EQ(Ops(c.in), c.want) << c.in;
}

TEST(ParseOperands, Invalid) {
  // Covers an exponent just over the limit of 100, a dot without digits after it, a sign alone, a
  // negative exponent and an exponent with no number before it.
  constexpr const char* kCases[] = {"1e101", "abc", "1.", "", "-", "1.2.3", "1e-1", "1ex", "+-1", "1 2", "e5"};
  for (const char* c : kCases) {
    auto o = parseOperands(c);
    // An assertion, not an expectation, because the next line reads the error, which exists only
    // on failure.
    ASSERT_FALSE(o.has_value()) << c;
    EXPECT_EQ(o.error().Message(), std::string("i18n: \"") + c + "\" is not a decimal number");
  }
}

TEST(PluralCategory, Table) {
  struct Case { const char* locale; const char* num; const char* want; };
  // In English 1.0 is "other" although its value is 1, because visible fraction digits count. The
  // 22-digit number ending in 001 is "one" in Russian, which goes by remainders, but "other" in
  // English, where the integer must equal 1. An unparsable or empty locale gives "other".
  constexpr Case kCases[] = {
      {"en", "1", "one"}, {"en", "1.0", "other"}, {"en", "0", "other"}, {"en", "2", "other"},
      {"fr", "0", "one"}, {"fr", "1", "one"}, {"fr", "1.5", "one"}, {"fr", "1000000", "many"},
      {"fr", "1c6", "many"}, {"fr", "2", "other"}, {"fr-CA", "1000000", "many"},
      {"ru", "21", "one"}, {"ru", "22", "few"}, {"ru", "25", "many"}, {"ru", "11", "many"},
      {"ru", "1.5", "other"}, {"ru", "1234567890123456789001", "one"},
      {"en", "1234567890123456789001", "other"},
      {"ar", "0", "zero"}, {"ar", "2", "two"}, {"ar", "103", "few"}, {"ar", "111", "many"},
      {"ar", "100", "other"},
      {"pt", "0", "one"}, {"pt-BR", "0", "one"}, {"pt-PT", "0", "other"}, {"pt-PT", "1", "one"},
      {"ja", "1", "other"}, {"not a locale", "1", "other"}, {"", "1", "other"},
      {"de-DE-u-nu-latn", "1", "one"}, {"cy", "6", "many"}, {"tl", "4", "other"}, {"fil", "5", "one"},
      {"sh", "21", "one"}, {"pl", "22", "few"}, {"pl", "25", "many"},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(String(PluralCategory(c.locale, Ops(c.num))), c.want) << c.locale << " " << c.num;
}

TEST(OrdinalCategory, Table) {
  struct Case { const char* locale; const char* num; const char* want; };
  // English goes by the last digit, except that 11, 12 and 13 are "other" while 21, 22 and 23
  // follow 1, 2 and 3.
  constexpr Case kCases[] = {
      {"en", "1", "one"}, {"en", "2", "two"}, {"en", "3", "few"}, {"en", "4", "other"},
      {"en", "11", "other"}, {"en", "12", "other"}, {"en", "13", "other"},
      {"en", "21", "one"}, {"en", "22", "two"}, {"en", "23", "few"},
      {"fr", "1", "one"}, {"fr", "2", "other"}, {"it", "8", "many"}, {"sv", "1", "one"}, {"sv", "11", "other"},
      {"de", "1", "other"},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(String(OrdinalCategory(c.locale, Ops(c.num))), c.want) << c.locale << " " << c.num;
}

TEST(Plural, Names) {
  // The value 9 is outside the six categories and must not be used as an index into the names.
  EXPECT_EQ(String(static_cast<Plural>(9)), "other");
  EXPECT_EQ(ParsePlural("few"), std::make_pair(Plural::kFew, true));
  EXPECT_FALSE(ParsePlural("several").second);
}

}  // namespace
}  // namespace vesk::i18n
